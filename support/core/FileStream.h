/*
 * IXStream: the support library's file object.
 *
 * A reference-counted wrapper around one file handle with a 64-bit position that the object
 * keeps itself (GetPosition needs no system call, WriteAt and ReadAt seek only when the
 * position differs), exact-length reads and writes, formatted output, line reading in three
 * styles, range copies between streams and files, and a CXError that every failing operation
 * fills: the system code and text, detail lines "##(IXStream)-Name=<value>##", a message id
 * with the display name as parameter, and EIT_SRCFILE.  Paths are made absolute before a file
 * is opened.  The device leaves some table slots of the class unused; they are not kept here.
 *
 * STDateTimeFields, the seven 16-bit date-time fields that the file times use, is declared
 * here too: it may lie unaligned in callers' records, so it is read and written field by field.
 */
#ifndef KP_FILESTREAM_H
#define KP_FILESTREAM_H

#include "Error.h"
#include "RefCounted.h"

#include <windows.h>

#include <cstdarg>

class CXWideBuffer;

/* Year, month, day, hour, minute, second, millisecond: a SYSTEMTIME without its day of the
 * week, in local time. */
struct STDateTimeFields {
    WORD wYear;
    WORD wMonth;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

/* Field-by-field copies between a possibly unaligned record and a SYSTEMTIME. */
void DateTimeFieldsToSystemTime(const void *pFields, SYSTEMTIME *pst);
void SystemTimeToDateTimeFields(const SYSTEMTIME *pst, void *pFields);

/* Message ids of the stream's failures (texts in the component's message block). */
enum : DWORD {
    MSG_STREAM_FLUSH = 28001,
    MSG_STREAM_OPEN_ALWAYS = 28002,
    MSG_STREAM_READ = 28003,
    MSG_STREAM_SET_END = 28004,
    MSG_STREAM_SEEK = 28005,
    MSG_STREAM_WRITE = 28008,
    MSG_STREAM_OPEN_EXISTING = 28139,
    MSG_STREAM_CREATE_ALWAYS = 28140,
    MSG_STREAM_LOCK = 28145,
    MSG_STREAM_UNLOCK = 28146,
};

/* The descriptor of the component that carries this copy of the library (null when it
 * defines none): the origin of every error the library raises. */
const STComponentDesc *GetLibraryComponentDesc();

/* A library that traces its file openings sets this hook (per library, like every global of
 * this library): IXStream::Open calls it before opening, with the full path and the four
 * numbers as the caller passed them (bDone FALSE), and after, with the handle as an integer,
 * -1 on failure (bDone TRUE).  Null: no trace. */
typedef void (*PFN_STREAM_OPEN_TRACE)(const WCHAR *pszPath, DWORD dwAccess, DWORD dwShare, DWORD dwCreation,
                                      DWORD dwFlags, BOOL bDone, int nHandle);
extern PFN_STREAM_OPEN_TRACE gpfnStreamOpenTrace;

class IXStream : public CXRefCounted {
public:
    IXStream();
    ~IXStream() override;
    IXStream(const IXStream &) = delete;
    IXStream &operator=(const IXStream &) = delete;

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
    virtual BOOL VPrintfW(const WCHAR *pszFormat, va_list args);
    BOOL PrintfA(const char *pszFormat, ...);
    virtual BOOL VPrintfA(const char *pszFormat, va_list args);
    /* One line into a caller buffer (capacity in characters, terminator included); flag bit 0
     * asks for CR LF as the only line end. */
    virtual BOOL ReadLineW(WCHAR *pszBuffer, int cchCapacity, int *pbTruncated, DWORD dwFlags);
    virtual BOOL ReadLineA(char *pszBuffer, int cchCapacity, int *pbTruncated, DWORD dwFlags);
    /* A negative count copies the rest of this stream; an explicit count must be supplied. */
    virtual BOOL CopyTo(IXStream *pDest, INT64 nCount);
    virtual BOOL LockRange(UINT64 nOffset, UINT64 nLength);
    virtual BOOL UnlockRange(UINT64 nOffset, UINT64 nLength);
    virtual BOOL RawLock(UINT64 nOffset, UINT64 nLength);
    virtual BOOL RawUnlock(UINT64 nOffset, UINT64 nLength);
    virtual WCHAR *NameBuffer() { return m_szPath; }
    virtual UINT64 GetPosition() { return m_nPosition; }
    virtual BOOL IsOpen() { return m_hFile != INVALID_HANDLE_VALUE; }
    virtual CXError *GetError() { return m_pError; }
    virtual CXError *GetError2() { return m_pError; }
    virtual BOOL SetName(const WCHAR *pszName);
    virtual DWORD GetAccess() { return m_dwAccess; }
    /* One line of UTF-16 text through the stream's 64 KB buffer; lines that do not fit the
     * caller's buffer go to the overflow.  Null at the end of the data or on a failure. */
    virtual const WCHAR *ReadTextLine(WCHAR *pszBuffer, int cchCapacity, CXWideBuffer *pOverflow,
                                      const WCHAR *pszSeparator);
    virtual BOOL SetSize(UINT64 nSize);
    virtual BOOL CopyToFile(const WCHAR *pszPath, UINT64 nFrom, INT64 nCount);
    virtual BOOL AppendFromFile(const WCHAR *pszPath, UINT64 nFrom, INT64 nCount);
    virtual WCHAR *GetName() { return m_szPath; }

    BOOL SetFileTime(const FILETIME *pftCreation, const FILETIME *pftAccess, const FILETIME *pftWrite);
    BOOL SetFileTimes(const void *pCreation, const void *pAccess, const void *pWrite);
    BOOL GetFileTimes(void *pCreation, void *pAccess, void *pWrite);
    /* Opens exclusively, retrying while another handle holds the file (32 or 33): bCountMode
     * counts attempts, else n is a time limit in milliseconds with dwPauseMs between attempts
     * (the setup library's build waits a second). */
    static BOOL OpenWithRetry(IXStream *pStream, const WCHAR *pszPath, BOOL bCountMode, DWORD n, DWORD dwAccess,
                              DWORD dwCreation, DWORD dwFlags, DWORD *pdwCreated = nullptr, DWORD dwPauseMs = 100);

    HANDLE GetHandle() const { return m_hFile; }
    const WCHAR *GetDisplayName() const { return m_pszDisplayName; }

private:
    void CreateError();
    void ClearError();
    /* The failure record: state, origin, system code and text, the handle line. */
    void BeginFailure(DWORD dwSystemCode);
    /* The message (0: none) with the display name, and EIT_SRCFILE. */
    void EndFailure(DWORD dwMessageId);
    void FailRead(DWORD dwSystemCode, BOOL bExact, DWORD cbAsked, DWORD cbRead);
    BOOL CopyRange(IXStream *pDest, INT64 nCount);
    /* The file offset of the next CR character (of cbUnit bytes) at or after nFrom,
     * UINT64_MAX when none is left.  Cached, so that reading the lines of a file without CR
     * stays linear; the position is left where it was. */
    BOOL FindNextCr(UINT64 nFrom, DWORD cbUnit, UINT64 &nCr);
    void ForgetCr() { m_bCrKnown = FALSE; }
    template <class T> BOOL ReadLineT(T *pszBuffer, int cchCapacity, int *pbTruncated, DWORD dwFlags);
    /* Reads up to 65,536 bytes behind cchCarry characters kept at the block's start. */
    BOOL LoadTextBlock(int cchCarry, DWORD &cbRead);

    CXError *m_pError = nullptr;
    WCHAR m_szPath[MAX_PATH + 1];
    HANDLE m_hFile;
    UINT64 m_nPosition = 0;
    BYTE *m_pTextLine = nullptr;   // the text-line buffer: 65,536 bytes of data and a terminator
    WCHAR *m_pTextCursor = nullptr; // the next unread character in it
    WCHAR *m_pTextEnd = nullptr;    // the end of the loaded data
    UINT64 m_nTextBlockEnd = 0;     // the file offset just after the loaded data
    DWORD m_dwAccess = 0;
    WCHAR *m_pszDisplayName;
    BOOL m_bCrKnown = FALSE;
    DWORD m_cbCrUnit = 1;
    UINT64 m_nCrFrom = 0; // no CR lies in [m_nCrFrom, m_nCrAt)
    UINT64 m_nCrAt = 0;   // the CR found, or UINT64_MAX
};

#endif /* KP_FILESTREAM_H */
