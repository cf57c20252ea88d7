/*
 * CXMemStream: a stream over a block of memory with the file stream's interface.  The archive
 * reader attaches one to the caller's output buffer, opens it for writing on that buffer and
 * inflates an entry into it; a stream opened with "create" owns storage that grows as it is
 * written.  It lives with the support library so that any deliverable (the online component
 * hands the XML manager its text through one) can use it without linking the setup library.
 *
 * States: 0 closed, 1 attached to a caller buffer, 2 created (own storage), 3 opened on the
 * attached buffer.  Mode bits: read, write, opened on the attached buffer, owns its storage,
 * may grow when a seek passes the end.  Failures answer 0 and leave the stream's error alone.
 *
 * Sizes and positions stay within 4 GB - 1 and are computed in 64 bits, so a seek never wraps.
 * A failed reallocation keeps the old storage.  A caller's buffer is never freed or
 * reallocated: attaching forgets any "own storage" mark, and creating drops an attached buffer
 * before taking storage of its own.  Operations a memory block has no use for (locks, end of
 * file, flushing) answer 1 and do nothing; those that need a file (line reading, copies to
 * and from files) answer 0.
 */
#ifndef KP_MEMSTREAM_H
#define KP_MEMSTREAM_H

#include "FileStream.h"
#include "StreamHolder.h"

#include <windows.h>

enum : BYTE {
    MEMSTREAM_CLOSED = 0,
    MEMSTREAM_ATTACHED = 1,
    MEMSTREAM_CREATED = 2,
    MEMSTREAM_OPEN_ATTACHED = 3,
};

enum : BYTE {
    MEMSTREAM_READ = 0x01,
    MEMSTREAM_WRITE = 0x02,
    MEMSTREAM_ON_ATTACHED = 0x04,
    MEMSTREAM_OWNS = 0x08,
    MEMSTREAM_GROW_ON_SEEK = 0x10,
};

class CXMemStream : public IXStream {
public:
    CXMemStream();
    ~CXMemStream() override;

    /* Creation 2 (create: own, empty storage) or 3 (open the attached buffer, only while
     * attached); access must be GENERIC_READ, GENERIC_WRITE or both.  Share and flags are
     * ignored.  *pdwCreated: 1 for creation 2, else 0. */
    BOOL Open(const WCHAR *pszName, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags,
              DWORD *pdwCreated = nullptr) override;
    /* State 0; the storage and the name stay. */
    BOOL Close() override;
    BOOL Reopen(DWORD, DWORD, DWORD, DWORD) override { return TRUE; }
    /* Past the end: own storage grows; an attached buffer takes what fits when a count pointer
     * is given, else nothing (0). */
    BOOL Write(const void *pv, DWORD n, DWORD *pcbWritten = nullptr) override;
    BOOL WriteAt(UINT64 nPosition, const void *pv, DWORD n, DWORD *pcbWritten = nullptr) override;
    BOOL Read(void *pv, DWORD n, DWORD *pcbRead = nullptr) override;
    BOOL ReadAt(UINT64 nPosition, void *pv, DWORD n, DWORD *pcbRead = nullptr) override;
    /* Origin 0 from the start, 1 from the position, 2 back from the end whatever the offset's
     * sign.  A target below 0 fails; one past the end fails unless growth on seek is set. */
    BOOL Seek(INT64 nDistance, DWORD dwOrigin) override;
    INT64 GetSize() override { return m_nSize; }
    /* Moves to the end and answers the size. */
    INT64 SeekToEnd() override;
    BOOL Flush() override { return TRUE; }
    BOOL SetEnd(INT64, DWORD) override { return TRUE; }
    BOOL GrowBy(DWORD) override { return TRUE; }
    BOOL ReadLineW(WCHAR *, int, int *, DWORD) override { return FALSE; }
    BOOL ReadLineA(char *, int, int *, DWORD) override { return FALSE; }
    BOOL CopyTo(IXStream *, INT64) override { return TRUE; }
    BOOL LockRange(UINT64, UINT64) override { return TRUE; }
    BOOL UnlockRange(UINT64, UINT64) override { return TRUE; }
    BOOL RawLock(UINT64, UINT64) override { return TRUE; }
    BOOL RawUnlock(UINT64, UINT64) override { return TRUE; }
    WCHAR *NameBuffer() override;
    UINT64 GetPosition() override { return m_nPosition; }
    BOOL IsOpen() override { return m_nState == MEMSTREAM_CREATED || m_nState == MEMSTREAM_OPEN_ATTACHED; }
    BOOL SetName(const WCHAR *) override { return TRUE; }
    DWORD GetAccess() override;
    const WCHAR *ReadTextLine(WCHAR *, int, CXWideBuffer *, const WCHAR *) override { return nullptr; }
    BOOL SetSize(UINT64) override { return FALSE; }
    BOOL CopyToFile(const WCHAR *, UINT64, INT64) override { return FALSE; }
    BOOL AppendFromFile(const WCHAR *, UINT64, INT64) override { return FALSE; }
    WCHAR *GetName() override { return NameBuffer(); }

    /* Only while closed: drops own storage, then works on the caller's buffer (state 1). */
    BOOL Attach(void *pBuffer, DWORD cbSize);
    BYTE *GetBase() const { return m_pBase; }
    void FreeOwnStorage();
    /* Relative 1: size + n; relative 0: n.  Size 0 frees the storage.  0 when memory is
     * refused (the old storage and size stay), when the size would pass 4 GB - 1 or for
     * another relative value. */
    BOOL Resize(INT64 n, int nRelative);
    /* Only when open on own storage: allows or forbids growth on a seek past the end. */
    BOOL SetGrowOnSeek(BOOL bGrow);

    BYTE GetState() const { return m_nState; }
    BYTE GetMode() const { return m_nMode; }

private:
    BOOL CopyName(const WCHAR *pszName);

    BYTE m_nState = MEMSTREAM_CLOSED;
    BYTE m_nMode = 0;
    BYTE *m_pBase = nullptr;
    DWORD m_nPosition = 0;
    DWORD m_nSize = 0;
    WCHAR *m_pszName = nullptr;
};

#endif /* KP_MEMSTREAM_H */
