/*
 * CXStreamHolder: a stream member that costs nothing until a file is really opened.
 *
 * It holds one reference to an inner IXStream and forwards each stream operation to it.  It
 * creates the inner stream itself on first use (Open, SetName) or takes one that the caller
 * attaches; Close keeps a stream it created for the next Open but lets go of an attached one.
 * The holder adds no error reporting of its own: failures are the inner stream's.
 */
#ifndef KP_STREAMHOLDER_H
#define KP_STREAMHOLDER_H

#include "FileStream.h"

class CXStreamHolder {
public:
    CXStreamHolder() = default;
    explicit CXStreamHolder(IXStream *pStream);
    virtual ~CXStreamHolder();
    CXStreamHolder(const CXStreamHolder &) = delete;
    CXStreamHolder &operator=(const CXStreamHolder &) = delete;

    virtual BOOL Open(const WCHAR *pszPath, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags,
                      DWORD *pdwCreated = nullptr);
    virtual BOOL Close();
    virtual BOOL Reopen(DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags);
    virtual BOOL Write(const void *pv, DWORD n, DWORD *pcbWritten = nullptr);
    virtual BOOL WriteAt(UINT64 nPosition, const void *pv, DWORD n, DWORD *pcbWritten = nullptr);
    virtual BOOL Read(void *pv, DWORD n, DWORD *pcbRead = nullptr);
    virtual BOOL ReadAt(UINT64 nPosition, void *pv, DWORD n, DWORD *pcbRead = nullptr);
    virtual BOOL Seek(INT64 nDistance, DWORD dwOrigin);
    virtual INT64 GetSize();
    virtual INT64 SeekToEnd();
    virtual BOOL Flush();
    virtual BOOL SetEnd(INT64 nPosition, DWORD dwFromEnd);
    virtual BOOL GrowBy(DWORD n);
    BOOL PrintfW(const WCHAR *pszFormat, ...);
    BOOL PrintfA(const char *pszFormat, ...);
    virtual BOOL VPrintfW(const WCHAR *pszFormat, va_list args);
    virtual BOOL VPrintfA(const char *pszFormat, va_list args);
    virtual BOOL ReadLineW(WCHAR *pszBuffer, int cchCapacity, int *pbTruncated, DWORD dwFlags);
    virtual BOOL ReadLineA(char *pszBuffer, int cchCapacity, int *pbTruncated, DWORD dwFlags);
    /* Copies through holder operations, so both ends may be holders; an explicit count must be
     * supplied whole. */
    virtual BOOL CopyTo(CXStreamHolder *pDest, INT64 nCount);
    virtual BOOL LockRange(UINT64 nOffset, UINT64 nLength);
    virtual BOOL UnlockRange(UINT64 nOffset, UINT64 nLength);
    virtual BOOL RawLock(UINT64 nOffset, UINT64 nLength);
    virtual BOOL RawUnlock(UINT64 nOffset, UINT64 nLength);
    virtual WCHAR *NameBuffer();
    virtual UINT64 GetPosition();
    virtual BOOL IsOpen();
    virtual CXError *GetError();
    /* Releases the inner stream; answers what its Release answered, 0 without one. */
    virtual LONG DetachStream();
    /* A new stream with a reference count of 0; null when memory fails. */
    virtual IXStream *CreateStream();
    virtual CXError *GetError2();
    virtual BOOL ReadLineWDefault(WCHAR *pszBuffer, int cchCapacity, int *pbTruncated);
    virtual DWORD GetAccess();

    LONG AttachStream(IXStream *pStream);
    BOOL CreateInnerStream();
    IXStream *GetAttachedStream() const { return m_bCreatedHere ? nullptr : m_pStream; }
    BOOL WriteLineW(const WCHAR *pszText);
    BOOL SetName(const WCHAR *pszName);
    /* The setup library's names of the two: create and attach an inner stream (0 when none was
     * made); create one when there is none, then name it. */
    BOOL CreateAndAttach() { return CreateInnerStream(); }
    BOOL SetNameCreating(const WCHAR *pszName) { return SetName(pszName); }

    IXStream *GetStream() const { return m_pStream; }
    BOOL IsCreatedHere() const { return m_bCreatedHere; }

private:
    BOOL EnsureStream();

    IXStream *m_pStream = nullptr;
    BOOL m_bCreatedHere = FALSE;
};

#endif /* KP_STREAMHOLDER_H */
