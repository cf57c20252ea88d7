/*
 * The archive object: open, table of contents, and extraction to a file or to memory with
 * progress reports.  See ZipArchive.h for the result codes and what an extraction may write.
 */
#include "ZipArchive.h"

#include "ByteString.h"
#include "FileOps.h"
#include "FileSystem.h"
#include "SetupStreamUtil.h"

#include <kpcrt.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr DWORD SHARE_READ_WRITE = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD ZIP_VOLUME_SIZE = 1433600;
const WCHAR kProductCaption[] = u"Corvan Mobile";

/* Decimal digits of n, nothing for 0. */
int AppendDecimal(WCHAR *psz, UINT64 n)
{
    // A zero size leaves its column in the entry line empty. The tabs FormatEntryLine writes
    // around it still keep the later columns in place.
    if (n == 0)
        return 0;
    // The largest UINT64 has 20 decimal digits, so 24 places suffice.
    WCHAR digits[24];
    int k = 0;
    while (n != 0) {
        digits[k++] = static_cast<WCHAR>(u'0' + n % 10);
        n /= 10;
    }
    // The division yields the lowest digit first, so they are copied backwards: 305 is collected
    // as 5, 0, 3 and written as "305". No terminator is written; the caller goes on at the
    // returned count.
    for (int i = 0; i < k; ++i)
        psz[i] = digits[k - 1 - i];
    return k;
}

/* n as exactly nWidth digits. */
int AppendFixed(WCHAR *psz, DWORD n, int nWidth)
{
    // Filling from the right gives leading zeros, so 7 in two places becomes "07". Digits beyond
    // nWidth are dropped: 123 in two places becomes "23".
    for (int i = nWidth - 1; i >= 0; --i) {
        psz[i] = static_cast<WCHAR>(u'0' + n % 10);
        n /= 10;
    }
    return nWidth;
}

// Writes 14 digits without separators or terminator: 5 March 2024, 07:08:09 becomes
// "20240305070809". The fixed widths make such stamps sort by time as plain text.
int AppendStamp(WCHAR *psz, const STDateTimeFields &t)
{
    int n = AppendFixed(psz, t.wYear, 4);
    n += AppendFixed(psz + n, t.wMonth, 2);
    n += AppendFixed(psz + n, t.wDay, 2);
    n += AppendFixed(psz + n, t.wHour, 2);
    n += AppendFixed(psz + n, t.wMinute, 2);
    n += AppendFixed(psz + n, t.wSecond, 2);
    return n;
}

} // namespace

/* ---- The shared part ---------------------------------------------------------------------------- */

CXArchive::CXArchive() : m_pVolume(new IXStream) { InitializeCriticalSection(&m_lock); }

// The derived destructor runs first, so for a CXZipArchive its Close has already emptied the table
// and shut the stream. The test here covers a stream that is still open, and the reference taken
// in the constructor is given up last.
CXArchive::~CXArchive()
{
    DeleteCriticalSection(&m_lock);
    if (m_pVolume->IsOpen())
        m_pVolume->Close();
    m_pVolume->Release();
}

// A critical section lets the same thread enter again, but each Lock needs its own Unlock from
// that thread. The methods in this file don't take the lock themselves, so a caller sharing the
// object between threads has to hold it around the whole sequence, such as an index lookup and the
// reads that use the index.
BOOL CXArchive::Lock()
{
    EnterCriticalSection(&m_lock);
    return TRUE;
}

void CXArchive::Unlock() { LeaveCriticalSection(&m_lock); }

DWORD CXArchive::GetFileCount() const { return m_entries.GetFileCount(); }

// The returned pointer leads into the record array itself, so it is good only until the table
// changes; Close or another open ends its life.
const WCHAR *CXArchive::GetEntryName(int i) const
{
    if (i < 0 || static_cast<DWORD>(i) >= m_entries.GetRecordCount())
        return nullptr;
    return Record(i)->GetName();
}

// Unlike GetEntryName, the getters from here to IsEntryProtected do not test the index: i must be
// at least 0 and below the record count.
UINT64 CXArchive::GetEntrySize(int i) const { return Record(i)->m_nSize; }
UINT64 CXArchive::GetEntryPackedSize(int i) const { return Record(i)->m_nPackedSize; }

// The stamp is copied into the caller's structure, so it outlives the table. pOut must not be
// null; it is also the return value.
STDateTimeFields *CXArchive::GetEntryCreationTime(int i, STDateTimeFields *pOut) const
{
    std::memcpy(pOut, &Record(i)->m_creation, sizeof *pOut);
    return pOut;
}

STDateTimeFields *CXArchive::GetEntryAccessTime(int i, STDateTimeFields *pOut) const
{
    std::memcpy(pOut, &Record(i)->m_access, sizeof *pOut);
    return pOut;
}

STDateTimeFields *CXArchive::GetEntryWriteTime(int i, STDateTimeFields *pOut) const
{
    std::memcpy(pOut, &Record(i)->m_write, sizeof *pOut);
    return pOut;
}

DWORD CXArchive::GetEntryAttributes(int i) const { return Record(i)->m_dwAttributes; }
BOOL CXArchive::IsEntryProtected(int i) const { return Record(i)->m_bProtected != 0; }

/* line := name TAB size TAB packed TAB creation TAB last-write TAB last-access TAB attributes
 *         TAB ("+" | "N") */
DWORD CXArchive::FormatEntryLine(int i, CXWideBuffer *pOutput) const
{
    // The bound is the file count, where GetEntryName uses the record count. On 1, pOutput is left
    // as it was.
    if (i < 0 || static_cast<DWORD>(i) >= GetFileCount())
        return 1;
    const CXArchiveFileInfo *pRecord = Record(i);
    // The 160 extra places cover everything after the name: 7 tabs, two sizes of up to 20 digits,
    // three stamps of 14, 4 letters, the protection sign and the terminator, 95 in all.
    WCHAR sz[ARCHIVE_NAME_CHARS + 160];
    int n = 0;
    for (const WCHAR *p = pRecord->GetName(); *p != 0; ++p)
        sz[n++] = *p;
    sz[n++] = u'\t';
    n += AppendDecimal(sz + n, pRecord->m_nSize);
    sz[n++] = u'\t';
    n += AppendDecimal(sz + n, pRecord->m_nPackedSize);
    sz[n++] = u'\t';
    n += AppendStamp(sz + n, pRecord->m_creation);
    sz[n++] = u'\t';
    n += AppendStamp(sz + n, pRecord->m_write);
    sz[n++] = u'\t';
    n += AppendStamp(sz + n, pRecord->m_access);
    sz[n++] = u'\t';
    // The order of this table is the order of the letters in the line: a hidden, read-only file
    // gives "HR". Other attributes have no letter, so the column may be empty.
    const struct {
        DWORD dwBit;
        WCHAR c;
    } aLetters[] = {{FILE_ATTRIBUTE_ARCHIVE, u'A'}, {FILE_ATTRIBUTE_HIDDEN, u'H'}, {FILE_ATTRIBUTE_READONLY, u'R'},
                    {FILE_ATTRIBUTE_SYSTEM, u'S'}};
    for (const auto &letter : aLetters)
        if (pRecord->m_dwAttributes & letter.dwBit)
            sz[n++] = letter.c;
    sz[n++] = u'\t';
    sz[n++] = pRecord->m_bProtected ? u'+' : u'N';
    sz[n] = 0;
    pOutput->Assign(sz);
    return 0;
}

/* ---- The ZIP archive ------------------------------------------------------------------------------ */

CXZipArchive::CXZipArchive()
{
    m_bUpdateMode = 1;
    m_nVolumeSize = ZIP_VOLUME_SIZE;
    m_nVolumeCount = 1;
    m_nKind = 1;
    m_nResult = 0;
    m_nOffset = 0;
    // Reader and archive work on one stream, so closing m_pVolume also takes the data away from
    // the reader.
    m_reader.SetStream(m_pVolume);
}

CXZipArchive::~CXZipArchive() { Close(); }

// May be called repeatedly, and on an archive that was never opened: the destructor and OpenTable
// both rely on that. The reader's entry is closed while the stream is still open, before the
// volume goes.
void CXZipArchive::Close()
{
    m_entries.Clear();
    m_reader.CloseEntry(TRUE);
    if (!m_bHeldElsewhere)
        OpenCurrentVolume(FALSE);
    // In update mode OpenCurrentVolume(FALSE) closes the stream only when the range lock is held.
    // A stream that OpenTable opened without a lock is closed here.
    if (m_pVolume->IsOpen())
        m_pVolume->Close();
    m_bOpened = 0;
}

// With bOpen FALSE both branches release the volume instead of opening it. The mode comes from bit
// 0 of the flags given to OpenTable.
BOOL CXZipArchive::OpenCurrentVolume(BOOL bOpen) { return m_bUpdateMode ? OpenForUpdate(bOpen) : OpenVolume(bOpen); }

BOOL CXZipArchive::OpenVolume(BOOL bOpen)
{
    // Closing a stream that is not open counts as success.
    if (!bOpen)
        return m_pVolume->IsOpen() ? m_pVolume->Close() : TRUE;
    if (!m_pVolume->Open(m_path.Text(), GENERIC_READ, SHARE_READ_WRITE, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS))
        return FALSE;
    m_bUpdateMode = 0;
    return TRUE;
}

BOOL CXZipArchive::OpenForUpdate(BOOL bOpen)
{
    // Without the lock there is nothing to undo here, and an open stream is left open for Close to
    // deal with.
    if (!bOpen) {
        if (m_bLocked) {
            // The range is unlocked first because unlocking needs the handle that the next line
            // closes.
            m_pVolume->UnlockRange(1, 1);
            m_pVolume->Close();
            m_bLocked = 0;
        }
        return TRUE;
    }
    // If the file cannot be opened for writing, for instance because it is read-only, it is opened
    // for reading alone and the call goes on.
    if (!m_pVolume->Open(m_path.Text(), GENERIC_READ | GENERIC_WRITE, SHARE_READ_WRITE, OPEN_EXISTING,
                         FILE_FLAG_RANDOM_ACCESS) &&
        !m_pVolume->Open(m_path.Text(), GENERIC_READ, SHARE_READ_WRITE, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS))
        return FALSE;
    m_pVolume->LockRange(1, 1);
    m_bLocked = 1;
    return TRUE;
}

DWORD CXZipArchive::Open(const WCHAR *pszPath, DWORD dwFlags, UINT64 nOffset)
{
    return OpenTable(pszPath, dwFlags, nOffset, nullptr);
}

DWORD CXZipArchive::OpenForEntry(const WCHAR *pszPath, const WCHAR *pszEntry)
{
    // A null name must stop here, because OpenTable takes a null pszOnly as a request for the
    // whole table. An archive already open stays open in this case.
    if (pszEntry == nullptr)
        return Finish(ARCHIVE_NO_RECORD);
    return OpenTable(pszPath, 0, 0, pszEntry);
}

DWORD CXZipArchive::OpenTable(const WCHAR *pszPath, DWORD dwFlags, UINT64 nOffset, const WCHAR *pszOnly)
{
    // Both tests are needed: an open that failed with ARCHIVE_INVALID leaves the stream open while
    // m_bOpened is still 0.
    if (m_pVolume->IsOpen() || m_bOpened)
        Close();
    // The path is kept because BuildEntryList and OpenCurrentVolume open the file again by it.
    m_path.Assign(pszPath);
    // Bit 0 only chooses which function OpenCurrentVolume calls later. The table itself is read
    // through a stream opened for reading.
    m_bUpdateMode = dwFlags & 1;
    if (pszPath == nullptr ||
        !m_pVolume->Open(pszPath, GENERIC_READ, SHARE_READ_WRITE, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS))
        return Finish(ARCHIVE_CANNOT_OPEN);
    m_nOffset = nOffset;
    // The reader needs the base offset before it opens the archive on the next statement.
    m_reader.SetBaseOffset(nOffset);
    if ((pszOnly != nullptr ? m_reader.OpenArchiveForEntry(pszPath, pszOnly) : m_reader.OpenArchive(pszPath)) != ZIP_OK)
        return Finish(ARCHIVE_INVALID);
    m_bHeldElsewhere = 0;
    m_nVolumeCount = m_reader.GetVolumeCount();
    const UINT64 nFileSize = m_reader.GetFileSize();
    // The ceiling grows with the archive file's size. Where the product would exceed 64 bits it
    // stays at the largest UINT64; a wrapped product could be tiny and would turn good entries
    // away.
    m_nExpansionCeiling = nFileSize > UINT64(-1) / ARCHIVE_EXPANSION_RATIO ? UINT64(-1)
                                                                            : nFileSize * ARCHIVE_EXPANSION_RATIO;
    m_nExpanded = 0;
    // Must be set before the next line, since BuildEntryList answers ARCHIVE_NOT_OPEN without it.
    m_bOpened = 1;
    return Finish(BuildEntryList());
}

DWORD CXZipArchive::BuildEntryList()
{
    if (!m_bOpened)
        return ARCHIVE_NOT_OPEN;
    m_entries.Clear();
    BOOL bOpenedHere = FALSE;
    // The stream may have been closed since the table was last read. It is then opened just for
    // this walk and closed again, so the caller finds it as it was.
    if (!m_pVolume->IsOpen()) {
        if (!m_pVolume->Open(m_path.Text(), GENERIC_READ, SHARE_READ_WRITE, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS))
            return ARCHIVE_FILE_FAILED;
        bOpenedHere = TRUE;
    }
    WCHAR szFolder[MAX_PATH + 1];
    WCHAR szFile[MAX_PATH + 1];
    CXArchiveFileInfo record;
    // The reader's count includes entries skipped below, so the room may exceed the need.
    // Reserving once avoids moving the array, and re-entering all names in the index, while
    // records are added.
    m_entries.Reserve(m_reader.GetRecordCount());
    for (DWORD r = m_reader.GoToFirstEntry(); r == ZIP_OK; r = m_reader.GoToEntry(FALSE)) {
        const WCHAR *pszName = m_reader.GetCurrentName();
        if (pszName == nullptr || pszName[0] == 0)
            continue;
        // Only the part after the last separator is used: "docs/a.txt" leaves "a.txt", while
        // "docs/" leaves nothing and is skipped below. The record keeps the full name.
        if (wcspbrk(pszName, u"\\/") != nullptr)
            AppendPathDirectory(pszName, szFolder, szFile);
        else
            wcscpy(szFile, pszName);
        /* A directory entry: its name ends with a separator. */
        if (szFile[0] == 0)
            continue;
        const STZipDateFields *pDate = m_reader.GetCurrentDate();
        // The reader supplies one date per entry, and it serves as creation, write and access time
        // alike.
        STDateTimeFields stamp = {static_cast<WORD>(pDate->nYear),   static_cast<WORD>(pDate->nMonth),
                                  static_cast<WORD>(pDate->nDay),    static_cast<WORD>(pDate->nHour),
                                  static_cast<WORD>(pDate->nMinute), static_cast<WORD>(pDate->nSecond),
                                  0};
        const BOOL bEncrypted = m_reader.IsCurrentEncrypted();
        /* The record is made here rather than by AddEntry, whose other branch would read a file
         * named by the archive. */
        record.Set(pszName, m_reader.GetCurrentSize(), m_reader.GetCurrentPackedSize(), &stamp, &stamp, &stamp,
                   m_reader.GetCurrentAttributes(), bEncrypted, 0, 0);
        // The digest comes from the password the reader holds at this moment. A later SetPassword
        // changes the reader but not the records already listed.
        record.SetProtection(bEncrypted, 2, m_reader.GetPassword());
        m_entries.Add(record);
    }
    if (bOpenedHere)
        m_pVolume->Close();
    return ARCHIVE_OK;
}

// On ARCHIVE_OK the entry stays open in the reader, and the caller must see that it is closed on
// every path. The record is the one found in the table, for comparison with what the reader found.
DWORD CXZipArchive::OpenEntryForReading(const WCHAR *pszEntry, BOOL bExactNames, const CXArchiveFileInfo &record)
{
    if (m_reader.LocateEntry(pszEntry, bExactNames) != ZIP_OK)
        return ARCHIVE_NO_ENTRY;
    const DWORD n = m_reader.OpenEntry();
    // A wrong password has its own code so that a caller can tell it from a damaged archive.
    if (n != ZIP_OK)
        return n == ZIP_BAD_PASSWORD ? ARCHIVE_BAD_PASSWORD : ARCHIVE_INVALID;
    /* Two entries can list under one name (case aside, or "d/a" beside a literal "d\a"), and
     * the reader's search need not land on the one the table found: the bytes of one entry cut
     * or padded to the other's size are neither entry, so such a pair is refused. */
    if (m_reader.GetCurrentSize() != record.m_nSize || m_reader.GetCurrentPackedSize() != record.m_nPackedSize) {
        m_reader.CloseEntry(TRUE);
        return ARCHIVE_INVALID;
    }
    return ARCHIVE_OK;
}

// Without a window, or with one already gone at the start, the work goes on unreported.
// SendMessageW returns only after the window has handled the message, and a window destroyed
// meanwhile makes the answer FALSE, which callers treat as cancel. The message's own result is not
// looked at.
BOOL CXZipArchive::ReportProgress(HWND hwnd, int nPercent, LPARAM lParam)
{
    if (hwnd == nullptr || !IsWindow(hwnd))
        return TRUE;
    SendMessageW(hwnd, WM_ARCHIVE_PROGRESS, static_cast<WPARAM>(nPercent), lParam);
    return IsWindow(hwnd) ? TRUE : FALSE;
}

// Expects an entry open in the reader and closes it on every path, so callers must not close it
// again. At most nSize bytes reach pOutput, and *pnDelivered tells how many; a shorter entry can
// still give ARCHIVE_OK, so the caller compares the count.
DWORD CXZipArchive::CopyEntryData(UINT64 *pnDelivered, UINT64 nSize, IXStream *pOutput, HWND hwnd, LPARAM lParam)
{
    *pnDelivered = 0;
    BYTE *pbBuffer = static_cast<BYTE *>(std::malloc(ARCHIVE_COPY_BLOCK));
    if (pbBuffer == nullptr) {
        m_reader.CloseEntry(TRUE);
        return ARCHIVE_NO_MEMORY;
    }
    DWORD nAnswer = ARCHIVE_OK;
    for (;;) {
        DWORD n = 0;
        if (!m_reader.ReadEntry(pbBuffer, ARCHIVE_COPY_BLOCK, &n)) {
            nAnswer = ARCHIVE_READ_FAILED;
            break;
        }
        if (n > 0) {
            *pnDelivered += n;
            // Bytes beyond the listed size are cut off. With nSize 100, 90 delivered and a block
            // of 30, the sum 120 is 20 too many, so 10 are written and the count stays at 100. A
            // further block is cut to 0, which ends the loop below.
            if (*pnDelivered > nSize) {
                n -= static_cast<DWORD>(*pnDelivered - nSize);
                *pnDelivered = nSize;
            }
            DWORD cbWritten = 0;
            // A write that takes fewer bytes than asked counts as failed, even if the stream
            // reports success.
            if (!pOutput->Write(pbBuffer, n, &cbWritten) || cbWritten != n) {
                nAnswer = ARCHIVE_FILE_FAILED;
                break;
            }
        }
        // An empty entry counts as complete, which avoids dividing by zero. Multiplying first
        // keeps the fraction: 50 of 200 gives 5000 / 200 = 25, where 50 / 200 would give 0.
        const int nPercent = nSize == 0 ? 100 : static_cast<int>(static_cast<INT64>(*pnDelivered * 100) /
                                                                   static_cast<INT64>(nSize));
        if (!ReportProgress(hwnd, nPercent, lParam)) {
            nAnswer = ARCHIVE_CANCELLED;
            break;
        }
        // Tested after the report, so the last, empty read also gives the window a chance to
        // cancel.
        if (n == 0)
            break;
    }
    std::free(pbBuffer);
    // The first error is the answer, so the result of this close is ignored.
    if (nAnswer != ARCHIVE_OK) {
        m_reader.CloseEntry(TRUE);
        return nAnswer;
    }
    // The close can still fail after all bytes were read, so the copy counts as good only once it
    // returns ZIP_OK.
    if (m_reader.CloseEntry(TRUE) != ZIP_OK)
        return ARCHIVE_READ_FAILED;
    if (!ReportProgress(hwnd, 100, lParam))
        return ARCHIVE_CANCELLED;
    return ARCHIVE_OK;
}

DWORD CXZipArchive::ExtractToFile(const WCHAR *pszEntry, const WCHAR *pszDestination, DWORD, HWND hwnd, LPARAM lParam,
                                  DWORD dwFlags)
{
    if ((dwFlags & ARCHIVE_EXTRACT_REPLACE) && pszDestination != nullptr && pszDestination[0] != 0) {
        const DWORD dwOld = GetFileAttributesW(pszDestination);
        // A folder of that name is left alone; for a file entry, the final move then fails on it.
        if (dwOld != INVALID_FILE_ATTRIBUTES && !(dwOld & FILE_ATTRIBUTE_DIRECTORY))
            bForceDeleteFile(pszDestination, nullptr);
    }
    if (!m_bOpened)
        return Finish(ARCHIVE_NOT_OPEN);
    const int i = m_entries.IndexOf(pszEntry);
    if (i < 0)
        return Finish(ARCHIVE_NO_RECORD);
    // A copy rather than a pointer, because the record is still needed after progress messages
    // have gone out, and their handler might change the table.
    const CXArchiveFileInfo record = *Record(i);
    const UINT64 nSize = record.m_nSize;

    // BuildEntryList leaves out names ending in a separator, so this branch is for an empty entry
    // that its attributes mark as a folder.
    if (nSize == 0 && (record.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (pszDestination == nullptr || pszDestination[0] == 0)
            return Finish(ARCHIVE_OK);
        if (!kpsetup::bCreateDirectoryTree(pszDestination, nullptr))
            return Finish(ARCHIVE_FILE_FAILED);
        // The stamps are set if possible: a failed allocation or open is passed over, while
        // failing to create the folder or set its attributes decides the answer. Windows gives a
        // handle to a folder only with FILE_FLAG_BACKUP_SEMANTICS.
        IXStream *pDirectory = new (std::nothrow) IXStream;
        if (pDirectory != nullptr) {
            if (pDirectory->Open(pszDestination, GENERIC_READ | GENERIC_WRITE, SHARE_READ_WRITE, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS)) {
                pDirectory->SetFileTimes(&record.m_creation, &record.m_access, &record.m_write);
                pDirectory->Close();
            }
            pDirectory->Release();
        }
        if (!bSetFileAttributes(pszDestination, record.m_dwAttributes, nullptr))
            return Finish(ARCHIVE_FILE_FAILED);
        return Finish(ARCHIVE_OK);
    }

    // Tested on the listed size. OpenEntryForReading then insists that the reader's size is the
    // same, so the limit applies to the entry really read.
    if (!FitsExpansionCeiling(nSize))
        return Finish(ARCHIVE_INVALID);
    /* The entry is selected and checked before anything is created. */
    const DWORD nOpen = OpenEntryForReading(pszEntry, (dwFlags & ARCHIVE_EXTRACT_EXACT_NAMES) != 0, record);
    if (nOpen != ARCHIVE_OK)
        return Finish(nOpen);
    return Finish(ExtractThroughTemporary(record, pszDestination, hwnd, lParam));
}

// Takes over the entry that OpenEntryForReading left open, and each return below has closed it,
// directly or through CopyEntryData.
DWORD CXZipArchive::ExtractThroughTemporary(const CXArchiveFileInfo &record, const WCHAR *pszDestination, HWND hwnd,
                                            LPARAM lParam)
{
    /* A destination that cannot take the bytes (a folder, or a read-only file: flag 0x40 has
     * removed such a file already) is found when the temporary file is to replace it, and the
     * temporary file goes: asking first would cost every extraction a path lookup. */
    if (pszDestination == nullptr || pszDestination[0] == 0) {
        m_reader.CloseEntry(TRUE);
        return ARCHIVE_FILE_FAILED;
    }
    /* temporary := the destination's folder "kpz" hex ".tmp", created new (never an existing
     * file opened again: a file truncated and written is flushed at its close by some file
     * systems, which costs a disk write per entry). */
    const size_t cchDestination = wcslen(pszDestination);
    // The folder part keeps its separator: "C:\out\a.txt" gives the 7 characters "C:\out\", and
    // the temporary name is appended directly.
    size_t cchFolder = cchDestination;
    while (cchFolder > 0 && pszDestination[cchFolder - 1] != u'\\' && pszDestination[cchFolder - 1] != u'/')
        --cchFolder;
    WCHAR szTemporary[MAX_PATH + 1];
    constexpr size_t cchName = 3 + 8 + 4; // "kpz" hex ".tmp"
    // The 1 allows for the separator put in when there is no folder part. A folder of 244
    // characters just passes: 244 + 15 + terminator = 260 places out of 261.
    if (cchFolder + 1 + cchName > MAX_PATH) {
        m_reader.CloseEntry(TRUE);
        return ARCHIVE_FILE_FAILED;
    }
    if (cchFolder == 0)
        szTemporary[cchFolder++] = u'\\';
    else
        std::memcpy(szTemporary, pszDestination, cchFolder * sizeof(WCHAR));
    IXStream *pOutput = new (std::nothrow) IXStream;
    if (pOutput == nullptr) {
        m_reader.CloseEntry(TRUE);
        return ARCHIVE_NO_MEMORY;
    }
    // One counter for all extractions in the process; the interlocked increment gives concurrent
    // threads different numbers. The tick count makes a clash with names from an earlier run less
    // likely.
    static LONG s_nTemporary = static_cast<LONG>(GetTickCount());
    BOOL bCreated = FALSE;
    for (int nTry = 0; nTry < 16 && !bCreated; ++nTry) {
        DWORD n = static_cast<DWORD>(InterlockedIncrement(&s_nTemporary));
        WCHAR *p = szTemporary + cchFolder;
        *p++ = u'k';
        *p++ = u'p';
        *p++ = u'z';
        // Filled from the last place, one hex digit per four bits: 0x1A2B gives "kpz00001A2B.tmp".
        for (int i = 7; i >= 0; --i, n >>= 4)
            p[i] = static_cast<WCHAR>(u"0123456789ABCDEF"[n & 0xF]);
        wcscpy(p + 8, u".tmp");
        bCreated = pOutput->Open(szTemporary, GENERIC_WRITE, SHARE_READ_WRITE, CREATE_NEW, FILE_FLAG_RANDOM_ACCESS);
        // Only a name already taken is worth another number. Other errors, such as a missing
        // folder, would come back on each try.
        if (!bCreated && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (!bCreated) {
        m_reader.CloseEntry(TRUE);
        pOutput->Release();
        return ARCHIVE_FILE_FAILED;
    }
    const UINT64 nSize = record.m_nSize;
    UINT64 nDelivered = 0;
    DWORD nAnswer = ARCHIVE_OK;
    // An empty entry has nothing to copy, but its close is still checked and the window still gets
    // its 100 percent.
    if (nSize == 0) {
        if (m_reader.CloseEntry(TRUE) != ZIP_OK)
            nAnswer = ARCHIVE_READ_FAILED;
        else if (!ReportProgress(hwnd, 100, lParam))
            nAnswer = ARCHIVE_CANCELLED;
    } else
        nAnswer = CopyEntryData(&nDelivered, nSize, pOutput, hwnd, lParam);
    // CopyEntryData never counts above nSize, so a difference here means the entry was shorter
    // than listed.
    if (nAnswer == ARCHIVE_OK && nDelivered != nSize)
        nAnswer = ARCHIVE_INVALID;
    // Set after the last write, which would otherwise change the write time, and before the close,
    // while there is a handle.
    if (nAnswer == ARCHIVE_OK)
        pOutput->SetFileTimes(&record.m_creation, &record.m_access, &record.m_write);
    /* A close the system answers with an error may have lost what was written. */
    if (!pOutput->Close() && nAnswer == ARCHIVE_OK)
        nAnswer = ARCHIVE_FILE_FAILED;
    pOutput->Release();
    // The stream had to be closed first, as it was opened without delete sharing. The temporary
    // file lies in the destination's folder, so this is a rename: the destination gets the
    // complete file or stays untouched by this step.
    if (nAnswer == ARCHIVE_OK && !MoveFileExW(szTemporary, pszDestination, MOVEFILE_REPLACE_EXISTING))
        nAnswer = ARCHIVE_FILE_FAILED;
    if (nAnswer != ARCHIVE_OK) {
        DeleteFileW(szTemporary);
        return nAnswer;
    }
    // Only completed files count towards the total for this archive.
    m_nExpanded += nDelivered;
    /* A file just made has the archive attribute and no other: only other attributes need the
     * call (which costs a path lookup). */
    if ((record.m_dwAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL)) != 0)
        bSetFileAttributes(pszDestination, record.m_dwAttributes, nullptr);
    return ARCHIVE_OK;
}

DWORD CXZipArchive::ExtractToMemory(const WCHAR *pszEntry, CXSharedString *pOutput, DWORD, HWND hwnd, LPARAM lParam)
{
    if (!m_bOpened)
        return Finish(ARCHIVE_NOT_OPEN);
    const int i = m_entries.IndexOf(pszEntry);
    if (i < 0)
        return Finish(ARCHIVE_NO_RECORD);
    // A reference is enough here: it is last used before the copy begins to send progress
    // messages, and nSize is kept separately.
    const CXArchiveFileInfo &record = *Record(i);
    const UINT64 nSize = record.m_nSize;
    // Tested before nSize is narrowed to int and DWORD for the buffer below.
    if (nSize >= ARCHIVE_MEMORY_LIMIT)
        return Finish(ARCHIVE_NO_MEMORY);
    if (!FitsExpansionCeiling(nSize))
        return Finish(ARCHIVE_INVALID);
    /* Checked by the reader before a byte of memory is sized for it. */
    const DWORD nOpen = OpenEntryForReading(pszEntry, FALSE, record);
    if (nOpen != ARCHIVE_OK)
        return Finish(nOpen);
    // ResizeRaw answers 0 on success. The entry is already open at this point, so each failure
    // from here to the copy has to close it.
    if (pOutput == nullptr || CXByteString::ResizeRaw(*pOutput, static_cast<int>(nSize)) != 0) {
        m_reader.CloseEntry(TRUE);
        return Finish(ARCHIVE_NO_MEMORY);
    }
    if (nSize == 0)
        return Finish(m_reader.CloseEntry(TRUE) == ZIP_OK ? ARCHIVE_OK : ARCHIVE_READ_FAILED);
    // The stream writes straight into the string's buffer, so pOutput must not be resized until
    // the stream is closed. CopyEntryData's cut at nSize keeps the writes within it.
    CXMemStream *pMemory = new (std::nothrow) CXMemStream;
    if (pMemory == nullptr || !pMemory->Attach(pOutput->pbBuffer(), static_cast<DWORD>(nSize))) {
        if (pMemory != nullptr)
            pMemory->Release();
        m_reader.CloseEntry(TRUE);
        return Finish(ARCHIVE_NO_MEMORY);
    }
    if (!pMemory->Open(u"ZIP", GENERIC_WRITE, SHARE_READ_WRITE, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS)) {
        pMemory->Release();
        m_reader.CloseEntry(TRUE);
        return Finish(ARCHIVE_FILE_FAILED);
    }
    UINT64 nDelivered = 0;
    const DWORD nAnswer = CopyEntryData(&nDelivered, nSize, pMemory, hwnd, lParam);
    pMemory->Close();
    pMemory->Release();
    // On failure pOutput keeps its new length and whatever bytes arrived; its contents count only
    // after ARCHIVE_OK.
    if (nAnswer != ARCHIVE_OK)
        return Finish(nAnswer);
    // Here a short entry is counted too, since its bytes were delivered before the sizes are
    // compared.
    m_nExpanded += nDelivered;
    return Finish(nDelivered == nSize ? ARCHIVE_OK : ARCHIVE_INVALID);
}

DWORD CXZipArchive::SetPassword(const WCHAR *pszText)
{
    m_reader.SetPassword(pszText);
    return 0;
}

DWORD CXZipArchive::GetPassword(CXSharedString *pOut)
{
    if (pOut != nullptr)
        pOut->AssignText(m_reader.GetPassword());
    return 0;
}

DWORD CXZipArchive::SetCompressionLevel(DWORD nLevel)
{
    return m_reader.SetCompressionLevel(nLevel) ? DWORD{0} : DWORD{ARCHIVE_BAD_LEVEL};
}

DWORD CXZipArchive::GetCompressionLevel(DWORD *pnLevel)
{
    if (pnLevel != nullptr)
        *pnLevel = m_reader.GetCompressionLevel();
    return 0;
}

DWORD CXZipArchive::SetForceZip64(DWORD nValue)
{
    // The former value is returned so that a caller can put it back afterwards.
    const DWORD nOld = m_nOptions;
    m_nOptions = nValue;
    m_reader.SetForceZip64(nValue);
    return nOld;
}

BOOL CXZipArchive::ShowQuestion(const CXError *pError)
{
    const WCHAR *pszText = pError != nullptr ? pError->GetMessageText() : u"";
    // TRUE only for OK; Cancel, closing the box or a box that could not be shown all give FALSE.
    return MessageBoxW(GetForegroundWindow(), pszText, kProductCaption, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}
