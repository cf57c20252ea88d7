/*
 * IXStream (see FileStream.h): opening, reading, writing, positioning, sizes, copies, locks
 * and file times, each failure written into the stream's CXError in one fixed order: state 3
 * and origin, system code and text, detail lines, message id with the display name, and
 * EIT_SRCFILE.  Line reading is in FileStreamLines.cpp.
 */
#include "FileStream.h"

#include "PathHelpers.h"

#include <cstdlib>
#include <cstring>
#include <new>

/* Each deliverable defines its descriptor; a program without one (a test) leaves it null. */
extern const STComponentDesc gstComponentDesc __attribute__((weak));

const STComponentDesc *GetLibraryComponentDesc()
{
    // The symbol is weak, so its address is null in a program that does not define it; callers
    // pass that null on as the descriptor.
    return &gstComponentDesc;
}

namespace {

constexpr DWORD kCopyChunk = 65536;
// Nothing is cut at this length now: it is the longest text that VPrintfW and VPrintfA format on
// the stack before turning to malloc.
constexpr DWORD kFormatLimit = 1025; // what one formatted write used to be cut at

/* The stream's own file helpers: delete a file without reporting (a failed copy's leftovers). */
void DeleteQuietly(const WCHAR *pszPath)
{
    DeleteFileW(pszPath);
}

} // namespace

// Reads seven little-endian words in the order year, month, day, hour, minute, second,
// milliseconds. Going byte by byte needs no alignment of the fields; the bytes E8 07, for example,
// give the year 2024.
void DateTimeFieldsToSystemTime(const void *pFields, SYSTEMTIME *pst)
{
    const BYTE *pb = static_cast<const BYTE *>(pFields);
    WORD aw[7];
    for (int i = 0; i < 7; ++i)
        aw[i] = static_cast<WORD>(pb[2 * i] | (pb[2 * i + 1] << 8));
    pst->wYear = aw[0];
    pst->wMonth = aw[1];
    // The fields carry no day of the week, and SystemTimeToFileTime ignores this member.
    pst->wDayOfWeek = 0;
    pst->wDay = aw[2];
    pst->wHour = aw[3];
    pst->wMinute = aw[4];
    pst->wSecond = aw[5];
    pst->wMilliseconds = aw[6];
}

// The inverse of DateTimeFieldsToSystemTime: fills 14 bytes, low byte first, and drops the day of
// the week.
void SystemTimeToDateTimeFields(const SYSTEMTIME *pst, void *pFields)
{
    const WORD aw[7] = {pst->wYear, pst->wMonth, pst->wDay, pst->wHour, pst->wMinute, pst->wSecond, pst->wMilliseconds};
    BYTE *pb = static_cast<BYTE *>(pFields);
    for (int i = 0; i < 7; ++i) {
        pb[2 * i] = static_cast<BYTE>(aw[i]);
        pb[2 * i + 1] = static_cast<BYTE>(aw[i] >> 8);
    }
}

/* ---- Construction and the failure record ------------------------------------------------- */

void IXStream::CreateError()
{
    m_nRefCount = 0;
    // When memory is short the pointer stays null and the stream works without a failure record,
    // which is why the methods test m_pError before using it.
    m_pError = new (std::nothrow) CXError(GetLibraryComponentDesc());
    if (m_pError != nullptr)
        m_pError->AddRef();
}

// A display name equal to m_szPath means that no separate name exists. That pointer comparison
// decides ownership throughout: any other value is a malloc'd block that the stream must free.
IXStream::IXStream() : m_hFile(INVALID_HANDLE_VALUE), m_pszDisplayName(m_szPath)
{
    CreateError();
    m_szPath[0] = 0;
}

IXStream::~IXStream()
{
    if (IsOpen())
        CloseHandle(m_hFile);
    free(m_pTextLine);
    if (m_pszDisplayName != m_szPath)
        free(m_pszDisplayName);
    // Gives back the one reference taken in CreateError, so the error outlives the stream if
    // someone else holds a reference to it.
    if (m_pError != nullptr)
        m_pError->Release();
}

void IXStream::ClearError()
{
    if (m_pError != nullptr && m_pError->GetState() != ERROR_STATE_CLEAR)
        m_pError->Reset();
}

// Starts the record and does not reset it: the operations call ClearError on entry, so that
// details of an earlier failure do not mix with this one. The caller passes the system code, since
// the calls made here could change the last error.
void IXStream::BeginFailure(DWORD dwSystemCode)
{
    if (m_pError == nullptr)
        return;
    m_pError->SetState(ERROR_STATE_SYSTEM);
    m_pError->SetOrigin(GetLibraryComponentDesc(), TRUE);
    m_pError->SetSystemErrorNoArgs(dwSystemCode);
    m_pError->AppendDetailF(u"##(IXStream)-Handle=<%p>##", m_hFile);
}

void IXStream::EndFailure(DWORD dwMessageId)
{
    if (m_pError == nullptr)
        return;
    // Id 0 adds no message. LockRange and UnlockRange use that because they push their own, with
    // offset and length as further inserts.
    if (dwMessageId != 0)
        m_pError->PushMessageById(GetLibraryComponentDesc(), dwMessageId, m_pszDisplayName);
    m_pError->SetInfo(EIT_SRCFILE, m_pszDisplayName);
}

// Also records an exact read that merely came up short. The system code is then 0, and the asked
// and read counts in the detail line are what explain the failure.
void IXStream::FailRead(DWORD dwSystemCode, BOOL bExact, DWORD cbAsked, DWORD cbRead)
{
    BeginFailure(dwSystemCode);
    if (m_pError != nullptr) {
        m_pError->AppendDetailF(u"##(IXStream)-bExact=<%d>##", bExact ? 1 : 0);
        m_pError->AppendDetailF(u"##(IXStream)-A lire=<%u>, lu=<%u>##", cbAsked, cbRead);
    }
    EndFailure(MSG_STREAM_READ);
}

/* ---- Open and close ------------------------------------------------------------------------ */

PFN_STREAM_OPEN_TRACE gpfnStreamOpenTrace = nullptr;

BOOL IXStream::Open(const WCHAR *pszPath, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags,
                    DWORD *pdwCreated)
{
    ClearError();
    if (pdwCreated != nullptr)
        *pdwCreated = 0;
    // Stays 0 for the other creation modes, whose failures are then recorded without a message id.
    DWORD dwMessage = 0;
    if (dwCreation == CREATE_ALWAYS)
        dwMessage = MSG_STREAM_CREATE_ALWAYS;
    else if (dwCreation == OPEN_EXISTING)
        dwMessage = MSG_STREAM_OPEN_EXISTING;
    else if (dwCreation == OPEN_ALWAYS)
        dwMessage = MSG_STREAM_OPEN_ALWAYS;
    // A null or empty path, or m_szPath itself as Reopen passes it, keeps the stored path and
    // skips the conversion.
    if (pszPath != nullptr && pszPath != m_szPath && pszPath[0] != 0) {
        // Made absolute aside, so that a path that fails leaves the previous one for Reopen.
        WCHAR szAbsolute[MAX_PATH + 1];
        int cch = nMakeAbsolutePath(pszPath, MAX_PATH, szAbsolute);
        if (cch <= 0 || cch > MAX_PATH) {
            BeginFailure(ERROR_FILENAME_EXCED_RANGE);
            EndFailure(dwMessage);
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return FALSE;
        }
        memcpy(m_szPath, szAbsolute, (cch + 1) * sizeof(WCHAR));
    }
    // Kept for the access detail that Write adds to its failure record.
    m_dwAccess = dwAccess;
    // Read once, so that the calls before and after the open go to the same function even if the
    // global changes in between.
    PFN_STREAM_OPEN_TRACE pfnTrace = gpfnStreamOpenTrace;
    if (pfnTrace != nullptr)
        pfnTrace(m_szPath, dwAccess, dwShare, dwCreation, dwFlags, FALSE, 0);
    // The flag is dropped only when it stands alone; combined with others it is passed on
    // unchanged.
    if (dwFlags == FILE_FLAG_SEQUENTIAL_SCAN)
        dwFlags = 0;
    ForgetCr();
    HANDLE h;
    // OPEN_ALWAYS is done in two steps, first opening an existing file and then creating a missing
    // one, so that pdwCreated can tell the two cases apart.
    if (dwCreation != OPEN_ALWAYS) {
        h = CreateFileW(m_szPath, dwAccess, dwShare, nullptr, dwCreation, dwFlags, nullptr);
    } else {
        h = CreateFileW(m_szPath, dwAccess, dwShare, nullptr, OPEN_EXISTING, dwFlags, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // CreateFileW leaves this code when OPEN_ALWAYS finds an existing file; the split call
            // has to set it itself to look the same to the caller.
            SetLastError(ERROR_ALREADY_EXISTS);
        } else {
            DWORD dwFirst = GetLastError();
            // Only a file that is not there is created; any other refusal stands.
            h = dwFirst == ERROR_FILE_NOT_FOUND
                    ? CreateFileW(m_szPath, dwAccess, dwShare, nullptr, OPEN_ALWAYS, dwFlags, nullptr)
                    : INVALID_HANDLE_VALUE;
            if (h == INVALID_HANDLE_VALUE && dwFirst != ERROR_FILE_NOT_FOUND)
                SetLastError(dwFirst);
            if (h != INVALID_HANDLE_VALUE && pdwCreated != nullptr)
                *pdwCreated = 1;
        }
    }
    if (pfnTrace != nullptr) {
        // The trace function may change the last error, which the failure branch below still has
        // to read.
        DWORD dwSaved = GetLastError();
        pfnTrace(m_szPath, dwAccess, dwShare, dwCreation, dwFlags, TRUE,
                 h == INVALID_HANDLE_VALUE ? -1 : static_cast<int>(reinterpret_cast<INT_PTR>(h)));
        SetLastError(dwSaved);
    }
    if (h == INVALID_HANDLE_VALUE) {
        DWORD dwError = GetLastError();
        BeginFailure(dwError);
        EndFailure(dwMessage);
        SetLastError(dwError);
        return FALSE;
    }
    m_hFile = h;
    // CREATE_ALWAYS counts as created even when it emptied a file that already existed.
    if (dwCreation == CREATE_ALWAYS && pdwCreated != nullptr)
        *pdwCreated = 1;
    // m_nPosition mirrors the system's file pointer, and ReadAt and WriteAt skip the seek when it
    // matches. Code that moves the pointer of m_hFile must therefore update it too.
    m_nPosition = 0;
    return TRUE;
}

BOOL IXStream::Close()
{
    // A stream that is not open, or a handle that cannot be closed, answers FALSE and leaves all
    // members as they were.
    if (!IsOpen() || !CloseHandle(m_hFile))
        return FALSE;
    m_hFile = INVALID_HANDLE_VALUE;
    m_nPosition = 0;
    m_dwAccess = 0;
    if (m_pszDisplayName != m_szPath)
        free(m_pszDisplayName);
    // The name given by SetName lasts only until the close; m_szPath is kept, so that Reopen can
    // still use it.
    m_pszDisplayName = m_szPath;
    ForgetCr();
    return TRUE;
}

BOOL IXStream::Reopen(DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags)
{
    // The result is not looked at, so a stream that is already closed can be reopened as well.
    Close();
    return Open(m_szPath, dwAccess, dwShare, dwCreation, dwFlags, nullptr);
}

BOOL IXStream::SetName(const WCHAR *pszName)
{
    if (m_pszDisplayName != m_szPath)
        free(m_pszDisplayName);
    // Falls back to the path before allocating, so that a null name or a failed malloc leaves a
    // valid display name and no pointer to the freed block.
    m_pszDisplayName = m_szPath;
    if (pszName == nullptr)
        return TRUE;
    size_t cb = (wcslen(pszName) + 1) * sizeof(WCHAR);
    WCHAR *psz = static_cast<WCHAR *>(malloc(cb));
    if (psz == nullptr)
        return FALSE;
    memcpy(psz, pszName, cb);
    m_pszDisplayName = psz;
    return TRUE;
}

/* ---- Reading and writing ---------------------------------------------------------------------- */

BOOL IXStream::Write(const void *pv, DWORD n, DWORD *pcbWritten)
{
    ClearError();
    if (pcbWritten != nullptr)
        *pcbWritten = 0;
    // Writing nothing succeeds without touching the file, so an empty formatted text is no
    // failure.
    if (n == 0)
        return TRUE;
    ForgetCr();
    DWORD cb = 0;
    BOOL bOk = WriteFile(m_hFile, pv, n, &cb, nullptr);
    // Advanced even when the call failed, by the bytes it reports as written, to stay level with
    // the file pointer.
    m_nPosition += cb;
    if (pcbWritten != nullptr)
        *pcbWritten = cb;
    if (!bOk) {
        BeginFailure(GetLastError());
        if (m_pError != nullptr)
            m_pError->AppendDetailF(u"##(IXStream)-Access=<%x>##", m_dwAccess);
        EndFailure(MSG_STREAM_WRITE);
    }
    return bOk;
}

BOOL IXStream::WriteAt(UINT64 nPosition, const void *pv, DWORD n, DWORD *pcbWritten)
{
    if (nPosition != m_nPosition && !Seek(static_cast<INT64>(nPosition), FILE_BEGIN))
        return FALSE;
    return Write(pv, n, pcbWritten);
}

// A null pcbRead asks for an exact read. With 40 bytes left and 100 asked, the call fails without
// pcbRead, but with it returns TRUE and a count of 40.
BOOL IXStream::Read(void *pv, DWORD n, DWORD *pcbRead)
{
    ClearError();
    DWORD cbTotal = 0;
    DWORD cb = 0;
    BOOL bOk = ReadFile(m_hFile, pv, n, &cb, nullptr);
    cbTotal += cb;
    // Only the two pending codes are tried again, each time for the remaining bytes behind those
    // already received.
    while (!bOk && cbTotal < n && (GetLastError() == ERROR_IO_PENDING || GetLastError() == ERROR_SIGNAL_PENDING)) {
        cb = 0;
        bOk = ReadFile(m_hFile, static_cast<BYTE *>(pv) + cbTotal, n - cbTotal, &cb, nullptr);
        cbTotal += cb;
    }
    // Taken at once, before the recording calls can replace it; a short read that the system
    // called successful has code 0.
    DWORD dwError = bOk ? 0 : GetLastError();
    m_nPosition += cbTotal;
    if (pcbRead != nullptr)
        *pcbRead = cbTotal;
    if (bOk && (pcbRead != nullptr || cbTotal == n))
        return TRUE;
    FailRead(dwError, pcbRead == nullptr, n, cbTotal);
    return FALSE;
}

BOOL IXStream::ReadAt(UINT64 nPosition, void *pv, DWORD n, DWORD *pcbRead)
{
    if (nPosition != m_nPosition && !Seek(static_cast<INT64>(nPosition), FILE_BEGIN))
        return FALSE;
    return Read(pv, n, pcbRead);
}

/* ---- Positions and sizes ------------------------------------------------------------------------ */

BOOL IXStream::Seek(INT64 nDistance, DWORD dwOrigin)
{
    ClearError();
    // The distance is split into two halves for SetFilePointer: -1 gives a high part of -1 and a
    // low part of 0xFFFFFFFF, which together are -1 again in 64 bits.
    LONG lHigh = static_cast<LONG>(static_cast<UINT64>(nDistance) >> 32);
    // 0xFFFFFFFF is also a valid low half of a position, so only the last error tells a failure
    // apart, and a stale code must be cleared first.
    SetLastError(NO_ERROR);
    DWORD dwLow = SetFilePointer(m_hFile, static_cast<LONG>(nDistance), &lHigh, dwOrigin);
    DWORD dwError = GetLastError();
    if (dwLow == INVALID_SET_FILE_POINTER && dwError != NO_ERROR) {
        BeginFailure(dwError);
        EndFailure(MSG_STREAM_SEEK);
        return FALSE;
    }
    m_nPosition = (static_cast<UINT64>(static_cast<DWORD>(lHigh)) << 32) | dwLow;
    return TRUE;
}

// Measures by seeking to the end and back, so the position is unchanged on success. A failed seek
// gives -1 and leaves its record in the error.
INT64 IXStream::GetSize()
{
    UINT64 nKept = m_nPosition;
    if (!Seek(0, FILE_END))
        return -1;
    INT64 nSize = static_cast<INT64>(m_nPosition);
    if (!Seek(static_cast<INT64>(nKept), FILE_BEGIN))
        return -1;
    return nSize;
}

INT64 IXStream::SeekToEnd()
{
    return Seek(0, FILE_END) ? static_cast<INT64>(m_nPosition) : -1;
}

BOOL IXStream::Flush()
{
    ClearError();
    if (FlushFileBuffers(m_hFile))
        return TRUE;
    BeginFailure(GetLastError());
    EndFailure(MSG_STREAM_FLUSH);
    return FALSE;
}

BOOL IXStream::SetEnd(INT64 nPosition, DWORD dwFromEnd)
{
    ClearError();
    // Only 0 (from the start) and 1 (from the end) are accepted; other values fail without a
    // record.
    if (dwFromEnd > 1)
        return FALSE;
    // SetEndOfFile cuts or extends at the current file pointer, so the seek must come first; the
    // position stays at the new end.
    if (!Seek(nPosition, dwFromEnd == 1 ? FILE_END : FILE_BEGIN))
        return FALSE;
    ForgetCr();
    if (SetEndOfFile(m_hFile))
        return TRUE;
    BeginFailure(GetLastError());
    EndFailure(MSG_STREAM_SET_END);
    return FALSE;
}

BOOL IXStream::SetSize(UINT64 nSize)
{
    // The old size tells whether the byte at nSize - 1 is new (a zero) or stored (kept).
    INT64 nOld = GetSize();
    if (nOld < 0 || !SetEnd(static_cast<INT64>(nSize), 0))
        return FALSE;
    // A file that shrank or kept its size is finished. One that grew from 10 to 100 gets a zero
    // written at offset 99, so in both cases the position ends at nSize.
    if (nSize == 0 || static_cast<UINT64>(nOld) >= nSize)
        return TRUE;
    const BYTE bZero = 0;
    return WriteAt(nSize - 1, &bZero, 1, nullptr);
}

BOOL IXStream::GrowBy(DWORD n)
{
    if (n == 0)
        return TRUE;
    // One byte short of the growth, because the write supplies the last one: with 10 bytes and n
    // of 5 the zero goes to offset 14 and the size becomes 15.
    if (!Seek(static_cast<INT64>(n) - 1, FILE_END))
        return FALSE;
    const BYTE bZero = 0;
    return Write(&bZero, 1, nullptr);
}

/* ---- Formatted output ---------------------------------------------------------------------------- */

BOOL IXStream::VPrintfW(const WCHAR *pszFormat, va_list args)
{
    // Measured first and formatted whole: nothing is cut (the device cut at 1,025 characters).
    WCHAR szSmall[kFormatLimit + 1];
    // The arguments are walked twice, for measuring and for formatting. A va_list cannot be reused
    // after a pass, so each pass gets its own copy.
    va_list copy;
    va_copy(copy, args);
    int cch = _vscwprintf(pszFormat, copy);
    va_end(copy);
    if (cch < 0)
        return FALSE;
    WCHAR *psz = cch <= static_cast<int>(kFormatLimit) ? szSmall : static_cast<WCHAR *>(malloc((cch + 1) * sizeof(WCHAR)));
    if (psz == nullptr)
        return FALSE;
    va_copy(copy, args);
    _vsnwprintf(psz, cch + 1, pszFormat, copy);
    va_end(copy);
    psz[cch] = 0;
    // Only the characters are written, two bytes each, without the NUL.
    BOOL bOk = Write(psz, static_cast<DWORD>(cch) * sizeof(WCHAR), nullptr);
    if (psz != szSmall)
        free(psz);
    return bOk;
}

BOOL IXStream::PrintfW(const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    BOOL bOk = VPrintfW(pszFormat, args);
    va_end(args);
    return bOk;
}

BOOL IXStream::VPrintfA(const char *pszFormat, va_list args)
{
    char szSmall[kFormatLimit + 1];
    va_list copy;
    va_copy(copy, args);
    int cch = _vscprintf(pszFormat, copy);
    va_end(copy);
    if (cch < 0)
        return FALSE;
    // A text of 1,025 characters still fits on the stack with its NUL; one of 1,026 is allocated
    // and freed after the write.
    char *psz = cch <= static_cast<int>(kFormatLimit) ? szSmall : static_cast<char *>(malloc(cch + 1));
    if (psz == nullptr)
        return FALSE;
    va_copy(copy, args);
    _vsnprintf(psz, cch + 1, pszFormat, copy);
    va_end(copy);
    psz[cch] = 0;
    BOOL bOk = Write(psz, static_cast<DWORD>(cch), nullptr);
    if (psz != szSmall)
        free(psz);
    return bOk;
}

BOOL IXStream::PrintfA(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    BOOL bOk = VPrintfA(pszFormat, args);
    va_end(args);
    return bOk;
}

/* ---- Copies ---------------------------------------------------------------------------------------- */

BOOL IXStream::CopyRange(IXStream *pDest, INT64 nCount)
{
    // An explicit count must be supplied whole: its reads are exact, so a source that ends
    // early fails with the read's record.  The rest of the stream is read with a count.
    const bool bExplicit = nCount >= 0;
    if (!bExplicit) {
        INT64 nSize = GetSize();
        if (nSize < 0)
            return FALSE;
        // A position at or beyond the end leaves nothing to copy, which counts as success.
        nCount = nSize > static_cast<INT64>(m_nPosition) ? nSize - static_cast<INT64>(m_nPosition) : 0;
    }
    if (nCount == 0)
        return TRUE;
    BYTE *pb = static_cast<BYTE *>(malloc(kCopyChunk));
    if (pb == nullptr)
        return FALSE;
    BOOL bOk = TRUE;
    while (nCount > 0 && bOk) {
        // A count of 100,000 is copied as 65,536 and then 34,464 bytes.
        DWORD cbWant = nCount < static_cast<INT64>(kCopyChunk) ? static_cast<DWORD>(nCount) : kCopyChunk;
        DWORD cbGot = 0;
        bOk = bExplicit ? Read(pb, cbWant, nullptr) : Read(pb, cbWant, &cbGot);
        // An exact read gives no count, but its success means that the whole chunk arrived.
        if (bExplicit)
            cbGot = bOk ? cbWant : 0;
        if (bOk && cbGot > 0)
            bOk = pDest->Write(pb, cbGot, nullptr);
        nCount -= cbGot;
        // Reached without an error when the source ended earlier than GetSize had measured; what
        // was copied until then stands.
        if (cbGot < cbWant)
            break;
    }
    free(pb);
    return bOk;
}

BOOL IXStream::CopyTo(IXStream *pDest, INT64 nCount)
{
    if (pDest == nullptr)
        return FALSE;
    // Both streams work from their current positions, and a negative count copies up to the end of
    // this one.
    return CopyRange(pDest, nCount);
}

BOOL IXStream::CopyToFile(const WCHAR *pszPath, UINT64 nFrom, INT64 nCount)
{
    if (!Seek(static_cast<INT64>(nFrom), FILE_BEGIN))
        return FALSE;
    IXStream target;
    if (!target.Open(pszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS,
                     FILE_FLAG_RANDOM_ACCESS))
        return FALSE;
    BOOL bOk = CopyRange(&target, nCount);
    if (!bOk) {
        // The target was opened without FILE_SHARE_DELETE, so its handle must be closed before the
        // partial file can be deleted.
        target.Close();
        DeleteQuietly(target.NameBuffer());
    }
    return bOk;
}

BOOL IXStream::AppendFromFile(const WCHAR *pszPath, UINT64 nFrom, INT64 nCount)
{
    if (SeekToEnd() < 0)
        return FALSE;
    IXStream source;
    if (!source.Open(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                     FILE_FLAG_RANDOM_ACCESS))
        return FALSE;
    if (!source.Seek(static_cast<INT64>(nFrom), FILE_BEGIN))
        return FALSE;
    BOOL bOk = source.CopyRange(this, nCount);
    // A failed write is already in this stream's record, because CopyRange writes through it. A
    // failed read is recorded only in the local source, so it must be copied before that is
    // destroyed.
    if (!bOk && m_pError != nullptr && source.GetError() != nullptr && source.GetError()->GetState() != ERROR_STATE_CLEAR)
        m_pError->CopyFrom(*source.GetError()); // the source's read is what failed
    return bOk;
}

/* ---- Locks ------------------------------------------------------------------------------------------ */

BOOL IXStream::RawLock(UINT64, UINT64)
{
    return TRUE;
}

BOOL IXStream::RawUnlock(UINT64, UINT64)
{
    return TRUE;
}

BOOL IXStream::LockRange(UINT64 nOffset, UINT64 nLength)
{
    ClearError();
    if (RawLock(nOffset, nLength))
        return TRUE;
    // The message is pushed between the two halves of the record, and EndFailure then adds only
    // the file name.
    BeginFailure(GetLastError());
    if (m_pError != nullptr)
        m_pError->PushMessageById(GetLibraryComponentDesc(), MSG_STREAM_LOCK, m_pszDisplayName,
                                  static_cast<DWORD>(nOffset), static_cast<DWORD>(nLength));
    EndFailure(0);
    return FALSE;
}

BOOL IXStream::UnlockRange(UINT64 nOffset, UINT64 nLength)
{
    ClearError();
    if (RawUnlock(nOffset, nLength))
        return TRUE;
    BeginFailure(GetLastError());
    if (m_pError != nullptr)
        m_pError->PushMessageById(GetLibraryComponentDesc(), MSG_STREAM_UNLOCK, m_pszDisplayName,
                                  static_cast<DWORD>(nOffset), static_cast<DWORD>(nLength));
    EndFailure(0);
    return FALSE;
}

/* ---- File times and retries ------------------------------------------------------------------------- */

BOOL IXStream::SetFileTime(const FILETIME *pftCreation, const FILETIME *pftAccess, const FILETIME *pftWrite)
{
    // The leading :: selects the Windows function; without it the method would call itself.
    return ::SetFileTime(m_hFile, pftCreation, pftAccess, pftWrite);
}

BOOL IXStream::SetFileTimes(const void *pCreation, const void *pAccess, const void *pWrite)
{
    FILETIME aft[3];
    const void *apFields[3] = {pCreation, pAccess, pWrite};
    // All given times are converted from local time to UTC before any is set, so one invalid date
    // leaves the file's times untouched. A null entry is skipped here and passed on as null, which
    // keeps that time.
    for (int i = 0; i < 3; ++i) {
        if (apFields[i] == nullptr)
            continue;
        SYSTEMTIME st;
        FILETIME ftLocal;
        DateTimeFieldsToSystemTime(apFields[i], &st);
        if (!SystemTimeToFileTime(&st, &ftLocal) || !LocalFileTimeToFileTime(&ftLocal, &aft[i]))
            return FALSE;
    }
    return SetFileTime(pCreation ? &aft[0] : nullptr, pAccess ? &aft[1] : nullptr, pWrite ? &aft[2] : nullptr);
}

BOOL IXStream::GetFileTimes(void *pCreation, void *pAccess, void *pWrite)
{
    FILETIME aft[3];
    if (!::GetFileTime(m_hFile, &aft[0], &aft[1], &aft[2]))
        return FALSE;
    void *apFields[3] = {pCreation, pAccess, pWrite};
    // The times are converted and stored one by one, so after a failed conversion the earlier
    // outputs may already be filled.
    for (int i = 0; i < 3; ++i) {
        if (apFields[i] == nullptr)
            continue;
        FILETIME ftLocal;
        SYSTEMTIME st;
        if (!FileTimeToLocalFileTime(&aft[i], &ftLocal) || !FileTimeToSystemTime(&ftLocal, &st))
            return FALSE;
        SystemTimeToDateTimeFields(&st, apFields[i]);
    }
    return TRUE;
}

// Opens for exclusive use (share mode 0) and repeats while another holder is in the way. n is the
// number of attempts in count mode, otherwise the waiting time in milliseconds; at least one
// attempt is made in either mode.
BOOL IXStream::OpenWithRetry(IXStream *pStream, const WCHAR *pszPath, BOOL bCountMode, DWORD n, DWORD dwAccess,
                             DWORD dwCreation, DWORD dwFlags, DWORD *pdwCreated, DWORD dwPauseMs)
{
    if (pStream == nullptr)
        return FALSE;
    const DWORD dwStart = GetTickCount();
    for (;;) {
        if (pStream->Open(pszPath, dwAccess, 0, dwCreation, dwFlags, pdwCreated))
            return TRUE;
        CXError *pError = pStream->GetError();
        DWORD dwCode = pError != nullptr ? pError->GetSystemCode() : GetLastError();
        // Only these two refusals can pass with time; anything else, such as a missing path, ends
        // the loop at once.
        if (dwCode != ERROR_SHARING_VIOLATION && dwCode != ERROR_LOCK_VIOLATION)
            return FALSE;
        if (bCountMode) {
            // With n of 3 the file is tried three times; 0 and 1 both allow a single attempt.
            if (n <= 1) // this attempt was the last one allowed
                return FALSE;
            --n;
            Sleep(0);
            continue;
        }
        DWORD dwNow = GetTickCount();
        // Checked after an attempt: with n of 1,000 and a pause of 300, tries fall at roughly 0,
        // 300, 600, 900 and 1,200 ms, and the last gives up. A tick count that wrapped round to a
        // smaller value also ends the wait.
        if (dwNow < dwStart || dwNow - dwStart > n)
            return FALSE;
        Sleep(dwPauseMs);
    }
}
