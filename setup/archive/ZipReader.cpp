/*
 * The ZIP reader: end-record search, directory load, entry selection, local-header check and
 * the entry's bytes, stored or inflated, decrypted and checked.  See ZipReader.h for the layout
 * read and the rules that keep outside numbers from steering allocations, seeks or output.
 */
#include "ZipReader.h"

#include "ArchiveNameHash.h"
#include "FileSystem.h"

#include <kpcrt.h>

#include <isa-l/crc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr DWORD SIG_LOCAL = 0x04034B50;
constexpr DWORD SIG_CENTRAL = 0x02014B50;
constexpr DWORD SIG_END = 0x06054B50;
constexpr DWORD SIG_ZIP64_END = 0x06064B50;
constexpr DWORD SIG_ZIP64_LOCATOR = 0x07064B50;
constexpr DWORD CENTRAL_FIXED = 46;
constexpr DWORD LOCAL_FIXED = 30;
constexpr DWORD END_FIXED = 22;
constexpr DWORD ZIP64_END_FIXED = 56;
constexpr DWORD ZIP64_LOCATOR_SIZE = 20;
constexpr DWORD END_SEARCH = 65535 + END_FIXED;
constexpr DWORD MARK32 = 0xFFFFFFFFu;
constexpr DWORD FLAG_ENCRYPTED = 0x0001;
constexpr DWORD FLAG_DESCRIPTOR = 0x0008;
constexpr DWORD FLAG_UTF8 = 0x0800;
constexpr DWORD HOST_DOS = 0;
constexpr DWORD HOST_UNIX = 3;
constexpr DWORD CRYPT_HEADER = 12;

DWORD U16(const BYTE *pb) { return pb[0] | (static_cast<DWORD>(pb[1]) << 8); }
DWORD U32(const BYTE *pb) { return U16(pb) | (U16(pb + 2) << 16); }

/* Key words of the name index: the name text inside the record array. */
DWORD HashIndexKey(UINT_PTR key) { return nHashArchiveNameNoCase(reinterpret_cast<const WCHAR *>(key)); }
int CompareIndexKeys(UINT_PTR storedKey, UINT_PTR key)
{
    const WCHAR *a = reinterpret_cast<const WCHAR *>(storedKey);
    const WCHAR *b = reinterpret_cast<const WCHAR *>(key);
    return _wcsicmp(a ? a : u"", b ? b : u"");
}

/* The ZIP64 extended-information block (ID 1) of an extra field: its data and data size, or
 * null.  Blocks are walked in order, each bounded by the field; one running past the field
 * ends the walk. */
const BYTE *FindZip64Block(const BYTE *pbExtra, DWORD cbExtra, DWORD *pcbData)
{
    DWORD nPos = 0;
    while (nPos + 4 <= cbExtra) {
        const DWORD nId = U16(pbExtra + nPos);
        const DWORD cbData = U16(pbExtra + nPos + 2);
        if (nPos + 4 + cbData > cbExtra)
            return nullptr;
        if (nId == 0x0001) {
            *pcbData = cbData;
            return pbExtra + nPos + 4;
        }
        nPos += 4 + cbData;
    }
    return nullptr;
}

/* An 8-bit name into UTF-16: UTF-8 when flagged, else the OEM code page.  0 when it does not
 * fit in ZIP_NAME_CHARS - 1 characters, is empty, or holds a NUL. */
BOOL ConvertName(const BYTE *pbName, DWORD cbName, BOOL bUtf8, WCHAR *pszOut)
{
    pszOut[0] = 0;
    if (cbName == 0 || std::memchr(pbName, 0, cbName) != nullptr)
        return FALSE;
    /* Both code pages give ASCII bytes as they are: most names need no converter. */
    DWORD i = 0;
    while (i < cbName && pbName[i] < 0x80)
        ++i;
    if (i == cbName) {
        if (cbName > ZIP_NAME_CHARS - 1)
            return FALSE;
        for (i = 0; i < cbName; ++i)
            pszOut[i] = pbName[i];
        pszOut[cbName] = 0;
        return TRUE;
    }
    const int n = MultiByteToWideChar(bUtf8 ? CP_UTF8 : CP_OEMCP, bUtf8 ? 0 : MB_PRECOMPOSED,
                                      reinterpret_cast<const char *>(pbName), static_cast<int>(cbName), pszOut,
                                      ZIP_NAME_CHARS - 1);
    if (n <= 0) {
        pszOut[0] = 0;
        return FALSE;
    }
    pszOut[n] = 0;
    for (int i = 0; i < n; ++i)
        if (pszOut[i] == 0)
            return FALSE;
    return TRUE;
}

void FormatVolumeSuffix(CXWideBuffer &out, DWORD nVolume)
{
    /* ".z%02d": at least two digits. */
    WCHAR sz[16];
    WCHAR digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<WCHAR>(u'0' + nVolume % 10);
        nVolume /= 10;
    } while (nVolume != 0);
    if (n < 2)
        digits[n++] = u'0';
    int k = 0;
    sz[k++] = u'.';
    sz[k++] = u'z';
    while (n > 0)
        sz[k++] = digits[--n];
    sz[k] = 0;
    out.Assign(sz);
}

} // namespace

CXZipNameIndex::CXZipNameIndex() : CXHashTable(7)
{
    SetHashFunction(HashIndexKey);
    SetCompareFunction(CompareIndexKeys);
}

CXZipReader::CXZipReader() : m_records(sizeof(STZipCentralRecord), 1024, 0)
{
    m_pCrcTable = get_crc_table();
    Reset();
}

CXZipReader::~CXZipReader()
{
    CloseEntry(TRUE);
    delete m_pState;
    std::free(m_pszConverted);
    std::free(m_pNames);
}

DWORD CXZipReader::PoolName(const WCHAR *pszName, DWORD cch)
{
    if (m_cNames + cch + 1 > m_cNamesCapacity) {
        const size_t cNew = (m_cNames + cch + 1) * 2;
        auto *pNew = static_cast<WCHAR *>(std::realloc(m_pNames, cNew * sizeof(WCHAR)));
        if (pNew == nullptr)
            return 0;
        m_pNames = pNew;
        m_cNamesCapacity = cNew;
    }
    const size_t nOffset = m_cNames;
    std::memcpy(m_pNames + nOffset, pszName, cch * sizeof(WCHAR));
    m_pNames[nOffset + cch] = 0;
    m_cNames += cch + 1;
    return static_cast<DWORD>(nOffset);
}

void CXZipReader::Reset()
{
    CloseEntry(TRUE);
    m_nForceZip64 = 0;
    m_bMultiDisk = 0;
    m_nLevel = 6;
    std::memset(m_abRecord, 0, sizeof m_abRecord);
    m_nRecordIndex = 0;
    m_nThisDisk = m_nDirectoryDisk = 0;
    m_nEntriesHere = m_nTotalEntries = m_nDirectorySize = m_nDirectoryOffset = 0;
    m_nCommentLength = 0;
    m_nRecordPosition = 0;
    m_comment.Clear();
    m_password.Clear();
    m_adwKeys[0] = m_adwKeys[1] = m_adwKeys[2] = 0;
    m_nEndPosition = m_nBytesInFront = m_nDirectoryPosition = 0;
    m_nFileSize = 0;
    m_nCursor = 0;
    m_records.Empty();
    m_index.RemoveAll(7);
    m_cNames = 0;
    PoolName(u"", 0);
    m_pCurrent = nullptr;
    m_currentName.Clear();
    m_path.Clear();
    m_volumeName.Clear();
    m_nReaderOption = 0;
    m_bOnlyOne = FALSE;
    m_szOnlyAsGiven[0] = m_szOnlySlash[0] = m_szOnlyBackslash[0] = 0;
}

/* Whether a stored name can be the wanted entry's in any of the ways an entry is looked up: the
 * reader's index and its path comparisons (with either separator), and the archive table's
 * case-blind comparison of the name as it lists it (backslashes). */
BOOL CXZipReader::bIsWantedName(const WCHAR *pszStored) const
{
    if (_wcsicmp(pszStored, m_szOnlySlash) == 0 || kpsetup::bSamePath(pszStored, m_szOnlySlash) ||
        kpsetup::bSamePath(pszStored, m_szOnlyBackslash))
        return TRUE;
    WCHAR szListed[ZIP_NAME_CHARS];
    size_t i = 0;
    for (; pszStored[i] != 0 && i + 1 < ZIP_NAME_CHARS; ++i)
        szListed[i] = pszStored[i] == u'/' ? u'\\' : pszStored[i];
    szListed[i] = 0;
    return _wcsicmp(szListed, m_szOnlyAsGiven) == 0;
}

/* ---- Reading primitives ------------------------------------------------------------------- */

BOOL CXZipReader::FillRecordBuffer(DWORD n)
{
    m_nRecordIndex = 0;
    if (n > sizeof m_abRecord || m_pStream == nullptr)
        return FALSE;
    DWORD cb = 0;
    return m_pStream->Read(m_abRecord, n, &cb) && cb == n;
}

BOOL CXZipReader::FillRecordBufferAt(UINT64 nPosition, DWORD n)
{
    /* Entries are mostly read in file order, each local header where the data before it
     * ended: the stream is there already and a seek would be a system call for nothing. */
    if (m_pStream == nullptr ||
        (m_pStream->GetPosition() != nPosition && !m_pStream->Seek(static_cast<INT64>(nPosition), FILE_BEGIN)))
        return FALSE;
    return FillRecordBuffer(n);
}

DWORD CXZipReader::ReadU16()
{
    const DWORD v = U16(m_abRecord + m_nRecordIndex);
    m_nRecordIndex += 2;
    return v;
}

DWORD CXZipReader::ReadU32()
{
    const DWORD v = U32(m_abRecord + m_nRecordIndex);
    m_nRecordIndex += 4;
    return v;
}

UINT64 CXZipReader::ReadU64()
{
    const UINT64 v = DecodeU64(m_abRecord + m_nRecordIndex);
    m_nRecordIndex += 8;
    return v;
}

UINT64 CXZipReader::DecodeU64(const BYTE *pb) { return U32(pb) | (static_cast<UINT64>(U32(pb + 4)) << 32); }

/* ---- The directory -------------------------------------------------------------------------- */

DWORD CXZipReader::OpenArchive(const WCHAR *pszPath)
{
    Reset();
    m_path.Assign(pszPath);
    if (m_pStream == nullptr)
        return ZIP_INVALID;
    const DWORD nEnd = FindEndRecord();
    if (nEnd != ZIP_OK)
        return nEnd;
    return ReadAllEntries();
}

DWORD CXZipReader::OpenArchiveForEntry(const WCHAR *pszPath, const WCHAR *pszName)
{
    Reset();
    m_path.Assign(pszPath);
    if (m_pStream == nullptr || pszName == nullptr)
        return ZIP_INVALID;
    const size_t cch = wcslen(pszName);
    if (cch >= ZIP_NAME_CHARS)
        return ZIP_INVALID;
    for (size_t i = 0; i <= cch; ++i) {
        m_szOnlyAsGiven[i] = pszName[i];
        m_szOnlySlash[i] = pszName[i] == u'\\' ? u'/' : pszName[i];
        m_szOnlyBackslash[i] = pszName[i] == u'/' ? u'\\' : pszName[i];
    }
    m_bOnlyOne = TRUE;
    const DWORD nEnd = FindEndRecord();
    if (nEnd != ZIP_OK)
        return nEnd;
    return ReadAllEntries();
}

/* end-search := the last 65,535 + 22 bytes, scanned backwards for "PK\5\6"; the first
 * candidate whose directory checks out is the end record. */
DWORD CXZipReader::FindEndRecord()
{
    if (m_pStream == nullptr)
        return ZIP_INVALID;
    const INT64 nSize = m_pStream->SeekToEnd();
    if (nSize < 4)
        return ZIP_INVALID;
    const UINT64 nFileSize = static_cast<UINT64>(nSize);
    m_nFileSize = nFileSize;
    const DWORD cbTail = nFileSize < END_SEARCH ? static_cast<DWORD>(nFileSize) : END_SEARCH;
    const UINT64 nTailStart = nFileSize - cbTail;
    BYTE *pbTail = static_cast<BYTE *>(std::malloc(cbTail));
    if (pbTail == nullptr)
        return ZIP_INVALID;
    DWORD cbRead = 0;
    if (!m_pStream->Seek(static_cast<INT64>(nTailStart), FILE_BEGIN) || !m_pStream->Read(pbTail, cbTail, &cbRead) ||
        cbRead != cbTail) {
        std::free(pbTail);
        return ZIP_INVALID;
    }
    DWORD nAnswer = ZIP_INVALID;
    for (DWORD i = cbTail - 4 + 1; i-- > 0;) {
        if (pbTail[i] != 0x50 || pbTail[i + 1] != 0x4B || pbTail[i + 2] != 0x05 || pbTail[i + 3] != 0x06)
            continue;
        const DWORD nTry = TryEndRecord(nTailStart + i, nFileSize);
        if (nTry == ZIP_OK) {
            nAnswer = ZIP_OK;
            break;
        }
        if (nTry == ZIP_SHORT_READ)
            nAnswer = ZIP_SHORT_READ;
    }
    std::free(pbTail);
    return nAnswer;
}

/* end := "PK\5\6" disk cd-disk entries-here entries cd-size cd-offset comment-length comment
 * zip64-locator := "PK\6\7" disk(4) zip64-end-offset(8) disks(4)
 * zip64-end := "PK\6\6" size(8) made-by(2) needed(2) disk(4) cd-disk(4) entries-here(8)
 *              entries(8) cd-size(8) cd-offset(8) */
DWORD CXZipReader::TryEndRecord(UINT64 nPosition, UINT64 nFileSize)
{
    if (nPosition + END_FIXED > nFileSize || !FillRecordBufferAt(nPosition, END_FIXED))
        return ZIP_SHORT_READ;
    ReadU32();
    const DWORD nThisDisk = ReadU16();
    const DWORD nDirectoryDisk = ReadU16();
    UINT64 nEntriesHere = ReadU16();
    UINT64 nTotal = ReadU16();
    UINT64 nDirectorySize = ReadU32();
    UINT64 nDirectoryOffset = ReadU32();
    const DWORD nCommentLength = ReadU16();
    UINT64 nEndPosition = nPosition;
    /* A directory that starts on another disk is another volume's: not readable here. */
    if (nDirectoryDisk != nThisDisk)
        return ZIP_INVALID;

    BOOL bZip64 = nDirectoryOffset == MARK32;
    BOOL bLocator = FALSE;
    if (nPosition >= ZIP64_LOCATOR_SIZE && FillRecordBufferAt(nPosition - ZIP64_LOCATOR_SIZE, ZIP64_LOCATOR_SIZE))
        bLocator = ReadU32() == SIG_ZIP64_LOCATOR;
    if (!bZip64 && bLocator && (nEntriesHere == 0xFFFF || nTotal == 0xFFFF || nDirectorySize == MARK32))
        bZip64 = TRUE;
    if (bZip64) {
        if (!bLocator)
            return ZIP_INVALID;
        m_nRecordIndex = 4;
        ReadU32();
        const UINT64 nRecordOffset = ReadU64();
        /* The locator's offset counts from the archive's start; with bytes in front of the
         * archive (a stub added without fixing offsets) the record is still the one right
         * before the locator. */
        const UINT64 nLocator = nPosition - ZIP64_LOCATOR_SIZE;
        UINT64 anTry[2] = {nRecordOffset, nLocator >= ZIP64_END_FIXED ? nLocator - ZIP64_END_FIXED : MARK32};
        BOOL bFound = FALSE;
        for (UINT64 nTry : anTry) {
            if (nTry > nLocator || nLocator - nTry < ZIP64_END_FIXED || !FillRecordBufferAt(nTry, ZIP64_END_FIXED))
                continue;
            if (ReadU32() != SIG_ZIP64_END)
                continue;
            const UINT64 nRecordSize = ReadU64();
            if (nRecordSize > nLocator || nLocator - nRecordSize < 12 || nLocator - nRecordSize - 12 != nTry)
                continue;
            ReadU16();
            ReadU16();
            ReadU32();
            ReadU32();
            nEntriesHere = ReadU64();
            nTotal = ReadU64();
            nDirectorySize = ReadU64();
            nDirectoryOffset = ReadU64();
            nEndPosition = nTry;
            bFound = TRUE;
            break;
        }
        if (!bFound)
            return ZIP_INVALID;
    }

    /* The directory must lie before the end records and hold the entries it announces. */
    if (nTotal > nDirectorySize / CENTRAL_FIXED)
        return ZIP_INVALID;
    if (nDirectoryOffset > nEndPosition || nDirectorySize > nEndPosition - nDirectoryOffset)
        return ZIP_INVALID;
    const UINT64 nInFront = nEndPosition - (nDirectoryOffset + nDirectorySize);
    if (nDirectorySize != 0) {
        if (!FillRecordBufferAt(nInFront + nDirectoryOffset, 4) || ReadU32() != SIG_CENTRAL)
            return ZIP_INVALID;
    }

    m_nThisDisk = nThisDisk;
    m_nDirectoryDisk = nDirectoryDisk;
    m_nEntriesHere = nEntriesHere;
    m_nTotalEntries = nTotal;
    m_nDirectorySize = nDirectorySize;
    m_nDirectoryOffset = nDirectoryOffset;
    m_nCommentLength = nCommentLength;
    m_nEndPosition = nEndPosition;
    m_nBytesInFront = nInFront;
    m_bMultiDisk = !(nEntriesHere == nTotal && nThisDisk == 0 && nDirectoryDisk == 0);

    m_comment.Clear();
    const UINT64 nCommentAvailable = nFileSize - (nPosition + END_FIXED);
    const DWORD cbComment = nCommentLength < nCommentAvailable ? nCommentLength : static_cast<DWORD>(nCommentAvailable);
    if (cbComment != 0) {
        char *pszComment = static_cast<char *>(std::calloc(cbComment + 1, 1));
        DWORD cb = 0;
        if (pszComment != nullptr && m_pStream->Seek(static_cast<INT64>(nPosition + END_FIXED), FILE_BEGIN) &&
            m_pStream->Read(pszComment, cbComment, &cb))
            m_comment.AssignAnsi(pszComment, static_cast<int>(cb), 1252);
        std::free(pszComment);
    }
    return ZIP_OK;
}

/* The directory is read front to back through a window that always holds a whole record (or
 * the rest of the directory, when less is left), so that reading it costs no memory in
 * proportion to its size; what grows with the entries is the records kept. */
class CXDirectoryWindow {
public:
    /* The largest record: the fixed part and three fields of at most 65,535 bytes. */
    static constexpr size_t kcbMaxRecord = 46 + 3 * 65535;
    static constexpr size_t kcbWindow = 4 * kcbMaxRecord;

    CXDirectoryWindow(IXStream *pStream, UINT64 nSize) : m_pStream(pStream), m_nSize(nSize) {}
    ~CXDirectoryWindow() { std::free(m_pb); }
    CXDirectoryWindow(const CXDirectoryWindow &) = delete;
    CXDirectoryWindow &operator=(const CXDirectoryWindow &) = delete;

    /* Positions the stream at the directory's first byte; false when it cannot. */
    bool bStart(UINT64 nPosition)
    {
        m_nHave = m_nPos = 0;
        m_nRead = 0;
        if (m_pb == nullptr)
            m_pb = static_cast<BYTE *>(std::malloc(kcbWindow));
        return m_pb != nullptr && m_pStream->Seek(static_cast<INT64>(nPosition), FILE_BEGIN);
    }
    /* The bytes from the current record on, at least a whole record's worth when the directory
     * has them; false when a read fails. */
    bool bFill()
    {
        if (m_nHave - m_nPos >= kcbMaxRecord || m_nRead == m_nSize)
            return true;
        std::memmove(m_pb, m_pb + m_nPos, m_nHave - m_nPos);
        m_nHave -= m_nPos;
        m_nPos = 0;
        const UINT64 nLeft = m_nSize - m_nRead;
        const DWORD cbStep = static_cast<DWORD>(std::min<UINT64>(nLeft, kcbWindow - m_nHave));
        DWORD cb = 0;
        if (!m_pStream->Read(m_pb + m_nHave, cbStep, &cb) || cb != cbStep)
            return false;
        m_nHave += cb;
        m_nRead += cb;
        return true;
    }
    const BYTE *pbRecord() const { return m_pb + m_nPos; }
    DWORD cbLeft() const { return static_cast<DWORD>(m_nHave - m_nPos); }
    /* The record's offset from the directory's start. */
    UINT64 nOffset() const { return m_nRead - (m_nHave - m_nPos); }
    void Skip(DWORD cb) { m_nPos += cb; }

private:
    IXStream *m_pStream;
    UINT64 m_nSize;
    BYTE *m_pb = nullptr;
    size_t m_nHave = 0; /* bytes in the window */
    size_t m_nPos = 0;  /* the current record's first byte in the window */
    UINT64 m_nRead = 0; /* bytes of the directory read into the window so far */
};

DWORD CXZipReader::ReadAllEntries()
{
    m_nDirectoryPosition = m_nDirectoryOffset;
    if (m_nDirectorySize == 0)
        return ZIP_OK;
    CXDirectoryWindow window(m_pStream, m_nDirectorySize);
    if (!window.bStart(m_nBytesInFront + m_nDirectoryOffset))
        return ZIP_INVALID;
    if (!m_bOnlyOne)
        m_records.EnsureCapacity(static_cast<int>(m_nTotalEntries));
    DWORD nAnswer = ZIP_OK;
    STZipCentralRecord record;
    for (UINT64 i = 0; nAnswer == ZIP_OK && i < m_nTotalEntries; ++i) {
        DWORD cbRecord = 0;
        BOOL bWanted = TRUE;
        if (!window.bFill()) {
            nAnswer = ZIP_INVALID;
            break;
        }
        m_nRecordPosition = m_nDirectoryOffset + window.nOffset();
        if (ReadCentralRecord(window.pbRecord(), window.cbLeft(), &record, &cbRecord, m_bOnlyOne ? &bWanted : nullptr) !=
            ZIP_OK) {
            nAnswer = ZIP_INVALID;
            break;
        }
        /* Names that differ from the wanted one only in case or separators are all kept, so
         * that the selection among them is the whole directory's; more of them than a table
         * of one entry needs is a directory made to be ambiguous. */
        if (bWanted && ((m_bOnlyOne && m_records.GetCount() >= kMaxSameNames) || m_records.Append(&record) == nullptr))
            nAnswer = ZIP_INVALID;
        window.Skip(cbRecord);
    }
    BuildIndex();
    if (nAnswer == ZIP_OK && !(m_bOnlyOne ? SetDataLimitsFromDirectory(window) : SetDataLimits()))
        nAnswer = ZIP_INVALID;
    return nAnswer;
}

/* The data limits of the records kept for one entry, as SetDataLimits sets them from every
 * record's offset: a second pass over the directory, which keeps nothing but the limits. */
BOOL CXZipReader::SetDataLimitsFromDirectory(CXDirectoryWindow &window)
{
    const int n = m_records.GetCount();
    if (n == 0)
        return TRUE;
    int anSame[kMaxSameNames] = {};
    for (int k = 0; k < n; ++k)
        static_cast<STZipCentralRecord *>(m_records.PtrAt(k))->nDataLimit = m_nDirectoryOffset;
    if (!window.bStart(m_nBytesInFront + m_nDirectoryOffset))
        return FALSE;
    STZipCentralRecord record;
    for (UINT64 i = 0; i < m_nTotalEntries; ++i) {
        DWORD cbRecord = 0;
        BOOL bWanted = FALSE; /* offsets only: no name is read */
        if (!window.bFill() ||
            ReadCentralRecord(window.pbRecord(), window.cbLeft(), &record, &cbRecord, &bWanted, TRUE) != ZIP_OK)
            return FALSE;
        window.Skip(cbRecord);
        for (int k = 0; k < n; ++k) {
            auto *pKept = static_cast<STZipCentralRecord *>(m_records.PtrAt(k));
            if (record.nHeaderOffset == pKept->nHeaderOffset)
                ++anSame[k];
            else if (record.nHeaderOffset > pKept->nHeaderOffset && record.nHeaderOffset < pKept->nDataLimit)
                pKept->nDataLimit = record.nHeaderOffset;
        }
    }
    /* A local header belongs to one record only. */
    for (int k = 0; k < n; ++k) {
        auto *pKept = static_cast<STZipCentralRecord *>(m_records.PtrAt(k));
        if (anSame[k] > 1)
            pKept->nDataLimit = pKept->nHeaderOffset;
    }
    return TRUE;
}

/* The standard check against overlapped entries: walked from the last local header in file
 * order to the first, each record's data may run up to the header that follows it, the last
 * one's up to the central directory.  A local header belongs to one record only: records
 * naming the same one get a limit at that header, so neither opens. */
BOOL CXZipReader::SetDataLimits()
{
    struct STOrder {
        UINT64 nOffset;
        int i;
    };
    const int n = m_records.GetCount();
    if (n == 0)
        return TRUE;
    auto *pOrder = static_cast<STOrder *>(std::malloc(sizeof(STOrder) * static_cast<size_t>(n)));
    if (pOrder == nullptr)
        return FALSE;
    for (int i = 0; i < n; ++i)
        pOrder[i] = {static_cast<const STZipCentralRecord *>(m_records.PtrAt(i))->nHeaderOffset, i};
    std::sort(pOrder, pOrder + n, [](const STOrder &a, const STOrder &b) { return a.nOffset < b.nOffset; });
    UINT64 nNext = m_nDirectoryOffset;
    for (int k = n; k-- > 0;) {
        auto *pRecord = static_cast<STZipCentralRecord *>(m_records.PtrAt(pOrder[k].i));
        const UINT64 nOffset = pOrder[k].nOffset;
        const BOOL bShared =
            (k + 1 < n && pOrder[k + 1].nOffset == nOffset) || (k > 0 && pOrder[k - 1].nOffset == nOffset);
        pRecord->nDataLimit = bShared ? nOffset : (nNext < m_nDirectoryOffset ? nNext : m_nDirectoryOffset);
        nNext = nOffset;
    }
    std::free(pOrder);
    return TRUE;
}

/* central := "PK\1\2" made-by needed flags method time-date crc packed size name-len extra-len
 *            comment-len disk-start internal external local-offset name extra comment */
DWORD CXZipReader::ReadCentralRecord(const BYTE *pb, DWORD cbLeft, STZipCentralRecord *pRecord, DWORD *pcbRecord,
                                     BOOL *pbWanted, BOOL bNoName)
{
    std::memset(pRecord, 0, sizeof *pRecord);
    if (cbLeft < CENTRAL_FIXED || U32(pb) != SIG_CENTRAL)
        return ZIP_INVALID;
    pRecord->nVersionMadeBy = U16(pb + 4);
    pRecord->nVersionNeeded = U16(pb + 6);
    pRecord->nFlags = U16(pb + 8);
    pRecord->bEncrypted = (pRecord->nFlags & FLAG_ENCRYPTED) != 0;
    pRecord->bUtf8 = (pRecord->nFlags & FLAG_UTF8) != 0;
    pRecord->nMethod = U16(pb + 10);
    pRecord->dwDosDateTime = U32(pb + 12);
    DosDateToFields(pRecord->dwDosDateTime, &pRecord->date);
    pRecord->dwCrc = U32(pb + 16);
    const DWORD nPacked32 = U32(pb + 20);
    const DWORD nSize32 = U32(pb + 24);
    pRecord->nPackedSize = nPacked32;
    pRecord->nSize = nSize32;
    pRecord->nNameLength = U16(pb + 28);
    pRecord->nExtraLength = U16(pb + 30);
    pRecord->nCommentLength = U16(pb + 32);
    pRecord->nDiskStart = U16(pb + 34);
    pRecord->nInternalAttributes = U16(pb + 36);
    const DWORD dwExternal = U32(pb + 38);
    const DWORD nOffset32 = U32(pb + 42);
    pRecord->nHeaderOffset = nOffset32;
    const UINT64 cbRecord = static_cast<UINT64>(CENTRAL_FIXED) + pRecord->nNameLength + pRecord->nExtraLength +
                            pRecord->nCommentLength;
    if (cbRecord > cbLeft)
        return ZIP_INVALID;
    *pcbRecord = static_cast<DWORD>(cbRecord);

    const DWORD nHost = pRecord->nVersionMadeBy >> 8;
    if (nHost == HOST_DOS)
        pRecord->dwAttributes = dwExternal;
    else if (nHost == HOST_UNIX) {
        pRecord->dwAttributes = (dwExternal & (1u << 23)) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
        pRecord->dwUnixType = (dwExternal >> 16) & 0xF000;
    }

    WCHAR szName[ZIP_NAME_CHARS];
    pRecord->bNamed = !bNoName && ConvertName(pb + CENTRAL_FIXED, pRecord->nNameLength, pRecord->bUtf8, szName);
    if (pbWanted != nullptr)
        *pbWanted = pRecord->bNamed && bIsWantedName(szName);
    if (pRecord->bNamed && (pbWanted == nullptr || *pbWanted)) {
        pRecord->nNameOffset = PoolName(szName, static_cast<DWORD>(wcslen(szName)));
        pRecord->bNamed = pRecord->nNameOffset != 0;
    }

    const BYTE *pbExtra = pb + CENTRAL_FIXED + pRecord->nNameLength;
    const BOOL bSizeMarked = nSize32 == MARK32;
    const BOOL bPackedMarked = nPacked32 == MARK32;
    const BOOL bOffsetMarked = nOffset32 == MARK32;
    DWORD cbData = 0;
    const BYTE *pbZip64 = nullptr;
    if (pRecord->nExtraLength != 0 &&
        (pRecord->nVersionNeeded == 45 || bSizeMarked || bPackedMarked || bOffsetMarked))
        pbZip64 = FindZip64Block(pbExtra, pRecord->nExtraLength, &cbData);
    if (pbZip64 != nullptr) {
        UINT64 ax[3];
        BOOL ab[3];
        for (int i = 0; i < 3; ++i) {
            ax[i] = cbData >= static_cast<DWORD>(8 * (i + 1)) ? DecodeU64(pbZip64 + 8 * i) : MARK32;
            ab[i] = ax[i] != MARK32;
        }
        if (bSizeMarked) {
            pRecord->nSize = ax[0];
            if (bPackedMarked && ab[1]) {
                pRecord->nPackedSize = ax[1];
                if (bOffsetMarked && ab[2])
                    pRecord->nHeaderOffset = ax[2];
            } else if (bOffsetMarked && ab[1])
                pRecord->nHeaderOffset = ax[1];
        } else if (bPackedMarked && ab[0]) {
            pRecord->nPackedSize = ax[0];
            if (bOffsetMarked && ab[1])
                pRecord->nHeaderOffset = ax[1];
        } else if (bOffsetMarked && ab[0])
            pRecord->nHeaderOffset = ax[0];
        if (cbData >= 28)
            pRecord->nDiskStart = U32(pbZip64 + 24);
    }
    return ZIP_OK;
}

void CXZipReader::BuildIndex()
{
    m_index.RemoveAll(static_cast<DWORD>(m_records.GetCount()) + 7);
    for (int i = 0; i < m_records.GetCount(); ++i) {
        auto *pRecord = static_cast<STZipCentralRecord *>(m_records.PtrAt(i));
        if (pRecord->bNamed)
            m_index.Insert(reinterpret_cast<UINT_PTR>(RecordName(pRecord)), static_cast<UINT_PTR>(i));
    }
}

void CXZipReader::DosDateToFields(DWORD dwDosDateTime, STZipDateFields *pFields)
{
    const DWORD dwDate = dwDosDateTime >> 16;
    const DWORD dwTime = dwDosDateTime & 0xFFFF;
    pFields->nDay = dwDate & 0x1F;
    pFields->nMonth = (dwDate >> 5) & 0x0F;
    pFields->nYear = (dwDate >> 9) + 1980;
    pFields->nSecond = 2 * (dwTime & 0x1F);
    pFields->nMinute = (dwTime >> 5) & 0x3F;
    pFields->nHour = dwTime >> 11;
}

/* ---- Selecting an entry ---------------------------------------------------------------------- */

DWORD CXZipReader::GoToEntry(BOOL bFirst)
{
    m_nCursor = bFirst ? 1 : m_nCursor + 1;
    if (m_nCursor > static_cast<DWORD>(m_records.GetCount())) {
        m_nCursor = 0;
        return ZIP_END_OF_ENTRIES;
    }
    m_pCurrent = static_cast<STZipCentralRecord *>(m_records.PtrAt(static_cast<int>(m_nCursor - 1)));
    return ZIP_OK;
}

DWORD CXZipReader::LocateEntry(const WCHAR *pszName, BOOL bExactNames)
{
    if (pszName == nullptr)
        return ZIP_SHORT_READ;
    WCHAR szName[ZIP_NAME_CHARS];
    const size_t n = wcslen(pszName);
    if (n >= ZIP_NAME_CHARS)
        return ZIP_SHORT_READ;
    for (size_t i = 0; i <= n; ++i)
        szName[i] = pszName[i] == u'\\' ? u'/' : pszName[i];
    UINT_PTR nIndex = 0;
    if (m_index.Find(reinterpret_cast<UINT_PTR>(szName), &nIndex, nullptr)) {
        m_pCurrent = static_cast<STZipCentralRecord *>(m_records.PtrAt(static_cast<int>(nIndex)));
        return ZIP_OK;
    }
    for (int nPass = 0; nPass < 2; ++nPass) {
        for (int i = 0; i < m_records.GetCount(); ++i) {
            auto *pRecord = static_cast<STZipCentralRecord *>(m_records.PtrAt(i));
            if (!pRecord->bNamed)
                continue;
            const WCHAR *pszStored = RecordName(pRecord);
            if (bExactNames ? wcscmp(pszStored, szName) == 0 : kpsetup::bSamePath(pszStored, szName)) {
                m_pCurrent = pRecord;
                return ZIP_OK;
            }
        }
        for (size_t i = 0; i < n; ++i)
            if (szName[i] == u'/')
                szName[i] = u'\\';
    }
    return ZIP_SHORT_READ;
}

const WCHAR *CXZipReader::GetCurrentName()
{
    if (m_pCurrent == nullptr)
        return nullptr;
    m_currentName.Assign(RecordName(m_pCurrent));
    WCHAR *psz = m_currentName.Pointer();
    for (; psz != nullptr && *psz != 0; ++psz)
        if (*psz == u'/')
            *psz = u'\\';
    return m_currentName.Text();
}

UINT64 CXZipReader::GetCurrentSize() const { return m_pCurrent ? m_pCurrent->nSize : 0; }

UINT64 CXZipReader::GetCurrentPackedSize() const
{
    if (m_pCurrent == nullptr)
        return 0;
    if (m_pCurrent->bEncrypted)
        return m_pCurrent->nPackedSize >= CRYPT_HEADER ? m_pCurrent->nPackedSize - CRYPT_HEADER : 0;
    return m_pCurrent->nPackedSize;
}

const STZipDateFields *CXZipReader::GetCurrentDate() const { return m_pCurrent ? &m_pCurrent->date : nullptr; }
DWORD CXZipReader::GetCurrentAttributes() const { return m_pCurrent ? m_pCurrent->dwAttributes : 0; }
BOOL CXZipReader::IsCurrentEncrypted() const { return m_pCurrent ? m_pCurrent->bEncrypted : FALSE; }
UINT64 CXZipReader::GetCurrentHeaderOffset() const { return m_pCurrent ? m_pCurrent->nHeaderOffset : 0; }
DWORD CXZipReader::GetCurrentDiskStart() const { return m_pCurrent ? m_pCurrent->nDiskStart : 0; }

BYTE CXZipReader::GetVolumeCount() const
{
    return m_bMultiDisk ? static_cast<BYTE>(m_nThisDisk + 1) : static_cast<BYTE>(1);
}

/* ---- Reading an entry -------------------------------------------------------------------------- */

/* local := "PK\3\4" needed flags method time-date crc packed size name-len extra-len name extra
 *          [encryption header] */
DWORD CXZipReader::CheckLocalHeader(DWORD *pcbNameExtra, UINT64 *pnLocalExtraOffset, DWORD *pnLocalExtraSize)
{
    STZipCentralRecord *pRecord = m_pCurrent;
    const UINT64 nHeader = m_nBytesInFront + pRecord->nHeaderOffset;
    /* One read takes the fixed part, the name and the extra field at the lengths the directory
     * gives them and, for an entry not encrypted, as much of its data as the input block holds:
     * a small entry costs one read instead of three.  Local lengths that differ are read on
     * (or the data read from its place later); only the entry's own bytes are ever kept. */
    m_cbPreloaded = 0;
    BYTE *pbBlock = m_pState != nullptr ? m_pState->abInput : m_abRecord;
    const DWORD cbBlock = m_pState != nullptr ? ZIP_INPUT_BLOCK : static_cast<DWORD>(sizeof m_abRecord);
    UINT64 nWant = static_cast<UINT64>(LOCAL_FIXED) + pRecord->nNameLength + pRecord->nExtraLength;
    if (!pRecord->bEncrypted && m_pState != nullptr)
        nWant += pRecord->nPackedSize;
    const DWORD cbWant = nWant < cbBlock ? static_cast<DWORD>(nWant) : cbBlock;
    DWORD cbBlockRead = 0;
    if (m_pStream == nullptr ||
        (m_pStream->GetPosition() != nHeader && !m_pStream->Seek(static_cast<INT64>(nHeader), FILE_BEGIN)) ||
        !m_pStream->Read(pbBlock, cbWant, &cbBlockRead) || cbBlockRead < LOCAL_FIXED)
        return ZIP_SHORT_READ;
    if (pbBlock != m_abRecord)
        std::memcpy(m_abRecord, pbBlock, LOCAL_FIXED);
    m_nRecordIndex = 0;
    if (ReadU32() != SIG_LOCAL)
        return ZIP_INVALID;
    const DWORD nNeeded = ReadU16();
    const DWORD nFlags = ReadU16();
    const DWORD nMethod = ReadU16();
    ReadU32();
    const DWORD dwCrc = ReadU32();
    const DWORD nPacked32 = ReadU32();
    const DWORD nSize32 = ReadU32();
    const DWORD nNameLength = ReadU16();
    const DWORD nExtraLength = ReadU16();
    if (nMethod != pRecord->nMethod || (nMethod != 0 && nMethod != 8))
        return ZIP_INVALID;
    if (!(nFlags & FLAG_DESCRIPTOR) && dwCrc != pRecord->dwCrc)
        return ZIP_INVALID;
    if (nNameLength != pRecord->nNameLength)
        return ZIP_INVALID;
    *pnLocalExtraOffset = pRecord->nHeaderOffset + LOCAL_FIXED + nNameLength;
    *pnLocalExtraSize = nExtraLength;
    DWORD cbNameExtra = nNameLength + nExtraLength;

    const DWORD cbField = nNameLength + nExtraLength;
    const DWORD cbHave = cbBlockRead - LOCAL_FIXED; // of the name and extra field and beyond
    const BYTE *pbField = pbBlock + LOCAL_FIXED;
    BYTE *pbOwned = nullptr;
    DWORD cb = 0;
    DWORD nAnswer = ZIP_OK;
    if (cbHave < cbField) {
        pbOwned = static_cast<BYTE *>(std::malloc(cbField + 1));
        if (pbOwned == nullptr)
            return ZIP_INVALID;
        std::memcpy(pbOwned, pbField, cbHave);
        if (!m_pStream->Read(pbOwned + cbHave, cbField - cbHave, &cb) || cb != cbField - cbHave)
            nAnswer = ZIP_INVALID;
        pbField = pbOwned;
    }
    if (nAnswer == ZIP_OK) {
        WCHAR szLocal[ZIP_NAME_CHARS];
        ConvertName(pbField, nNameLength, (nFlags & FLAG_UTF8) != 0, szLocal);
        if (_wcsnicmp(szLocal, RecordName(pRecord), nNameLength) != 0)
            nAnswer = ZIP_INVALID;
    }
    UINT64 nLocalPacked = nPacked32;
    UINT64 nLocalSize = nSize32;
    if (nAnswer == ZIP_OK && nExtraLength != 0 && (nNeeded == 45 || nSize32 == MARK32 || nPacked32 == MARK32)) {
        DWORD cbData = 0;
        const BYTE *pbZip64 = FindZip64Block(pbField + nNameLength, nExtraLength, &cbData);
        if (pbZip64 != nullptr) {
            if (nSize32 == MARK32 && cbData >= 8)
                nLocalSize = DecodeU64(pbZip64);
            if (nPacked32 == MARK32 && cbData >= 16)
                nLocalPacked = DecodeU64(pbZip64 + 8);
        }
    }
    std::free(pbOwned);
    if (nAnswer != ZIP_OK)
        return nAnswer;
    if (pRecord->bEncrypted) {
        BYTE abHeader[CRYPT_HEADER];
        if (!m_pStream->ReadAt(nHeader + LOCAL_FIXED + cbField, abHeader, CRYPT_HEADER, &cb) || cb != CRYPT_HEADER)
            return ZIP_INVALID;
        for (DWORD i = 0; i < CRYPT_HEADER; ++i)
            pRecord->awCryptHeader[i] = abHeader[i];
        cbNameExtra += CRYPT_HEADER;
    }
    if (!(nFlags & FLAG_DESCRIPTOR) && nNeeded != 45 && nLocalPacked != pRecord->nPackedSize)
        return ZIP_INVALID;
    if (!(nFlags & FLAG_DESCRIPTOR) && nLocalSize != pRecord->nSize)
        return ZIP_INVALID;
    if (!pRecord->bEncrypted && pbBlock != m_abRecord && cbHave > cbField) {
        const UINT64 nData = cbHave - cbField;
        m_nPreloadAt = LOCAL_FIXED + cbField;
        m_cbPreloaded = static_cast<DWORD>(nData < pRecord->nPackedSize ? nData : pRecord->nPackedSize);
    }
    *pcbNameExtra = cbNameExtra;
    return ZIP_OK;
}

/* The entry's data must end before the next local header in file order (before the central
 * directory for the last), and its declared size must be one its packed bytes can give. */
BOOL CXZipReader::CheckEntryBounds(const STZipCentralRecord *pRecord, UINT64 nDataStart) const
{
    UINT64 nPacked = pRecord->nPackedSize;
    if (pRecord->bEncrypted) {
        if (nPacked < CRYPT_HEADER)
            return FALSE;
        nPacked -= CRYPT_HEADER;
    }
    const UINT64 nLimit = m_nBytesInFront + pRecord->nDataLimit;
    if (nDataStart > nLimit || nPacked > nLimit - nDataStart)
        return FALSE;
    if (pRecord->nMethod == 0)
        return nPacked == pRecord->nSize;
    return pRecord->nSize <= nPacked * ZIP_DEFLATE_MAX_RATIO;
}

BOOL CXZipReader::EnsureState()
{
    if (m_pState == nullptr)
        m_pState = new (std::nothrow) STZipReadState;
    return m_pState != nullptr;
}

DWORD CXZipReader::OpenEntry()
{
    if (m_pCurrent == nullptr)
        return ZIP_NO_CURRENT;
    if (IsEntryOpen())
        CloseEntry(TRUE);
    const STZipCentralRecord *pRecord = m_pCurrent;
    /* Another volume's offsets are not this entry's data; a link's data is its target, and a
     * Unix directory, device, FIFO or socket has no file data at all. */
    if (pRecord->nDiskStart != m_nThisDisk ||
        (pRecord->dwUnixType != 0 && pRecord->dwUnixType != ZIP_UNIX_TYPE_REGULAR))
        return ZIP_INVALID;
    /* The local header itself must lie before the central directory. */
    if (pRecord->nHeaderOffset > m_nDirectoryOffset || m_nDirectoryOffset - pRecord->nHeaderOffset < LOCAL_FIXED)
        return ZIP_INVALID;
    DWORD cbNameExtra = 0;
    UINT64 nExtraOffset = 0;
    DWORD cbExtra = 0;
    EnsureState(); // its input block takes the header's read; a failure is answered below
    const DWORD nCheck = CheckLocalHeader(&cbNameExtra, &nExtraOffset, &cbExtra);
    if (nCheck != ZIP_OK)
        return nCheck;
    const UINT64 nData = pRecord->nHeaderOffset + LOCAL_FIXED + cbNameExtra;
    if (!CheckEntryBounds(pRecord, m_nBytesInFront + nData))
        return ZIP_INVALID;
    if (!EnsureState())
        return ZIP_INVALID;
    STZipReadState *pState = m_pState;
    pState->nLocalExtraOffset = nExtraOffset;
    pState->nLocalExtraSize = cbExtra;
    pState->bEncrypted = pRecord->bEncrypted;
    pState->bInflateReady = FALSE;
    pState->bStreamEnded = FALSE;
    pState->bRaw = FALSE;
    pState->bOpen = FALSE;

    if (pRecord->bEncrypted) {
        InitCryptKeys(m_password.Text());
        BYTE abHeader[CRYPT_HEADER];
        for (DWORD i = 0; i < CRYPT_HEADER; ++i)
            abHeader[i] = static_cast<BYTE>(pRecord->awCryptHeader[i]);
        const BYTE bCheck = (pRecord->nFlags & FLAG_DESCRIPTOR) ? static_cast<BYTE>(pRecord->dwDosDateTime >> 8)
                                                                : static_cast<BYTE>(pRecord->dwCrc >> 24);
        if (!CheckCryptHeader(abHeader, bCheck))
            return ZIP_BAD_PASSWORD;
    }
    pState->dwExpectedCrc = pRecord->dwCrc;
    pState->dwRunningCrc = 0;
    pState->nMethod = pRecord->nMethod;
    pState->nBytesInFront = m_nBytesInFront;
    if (pRecord->nMethod == 8) {
        /* Raw deflate, no checksum of its own: the CRC-32 is taken over what is delivered. */
        isal_inflate_init(&pState->inflater);
        pState->inflater.crc_flag = ISAL_DEFLATE;
        pState->bInflateReady = TRUE;
    }
    pState->nPackedLeft = pRecord->nPackedSize - (pRecord->bEncrypted ? CRYPT_HEADER : 0);
    pState->nSizeLeft = pRecord->nSize;
    pState->nNextPacked = nData;
    pState->pbNextIn = pState->abInput;
    pState->cbAvailIn = 0;
    if (m_cbPreloaded > 0) { // the data the header's read brought
        pState->pbNextIn = pState->abInput + m_nPreloadAt;
        pState->cbAvailIn = m_cbPreloaded;
        pState->nNextPacked += m_cbPreloaded;
        pState->nPackedLeft -= m_cbPreloaded;
    }
    pState->bOpen = TRUE;
    return ZIP_OK;
}

BOOL CXZipReader::FillInput()
{
    STZipReadState *pState = m_pState;
    const DWORD n = pState->nPackedLeft < ZIP_INPUT_BLOCK ? static_cast<DWORD>(pState->nPackedLeft) : ZIP_INPUT_BLOCK;
    DWORD cb = 0;
    if (!m_pStream->ReadAt(pState->nBytesInFront + pState->nNextPacked, pState->abInput, n, &cb) || cb == 0)
        return FALSE;
    if (pState->bEncrypted)
        DecryptBuffer(pState->abInput, cb);
    pState->nNextPacked += cb;
    pState->nPackedLeft -= cb;
    pState->pbNextIn = pState->abInput;
    pState->cbAvailIn = cb;
    return TRUE;
}

/* One step of the inflater from the input left into nRoom bytes at pbOut: 1 when it went
 * well, with what it made; 0 on a damaged stream, or on one that stops short of its end (no
 * input left and nothing more to give). */
BOOL CXZipReader::InflateStep(BYTE *pbOut, DWORD nRoom, DWORD *pnMade)
{
    STZipReadState *pState = m_pState;
    inflate_state &is = pState->inflater;
    is.next_in = const_cast<BYTE *>(pState->pbNextIn);
    is.avail_in = pState->cbAvailIn;
    is.next_out = pbOut;
    is.avail_out = nRoom;
    const int r = isal_inflate(&is);
    const DWORD nUsed = pState->cbAvailIn - is.avail_in;
    *pnMade = nRoom - is.avail_out;
    pState->pbNextIn += nUsed;
    pState->cbAvailIn = is.avail_in;
    if (r != ISAL_DECOMP_OK)
        return FALSE;
    if (is.block_state == ISAL_BLOCK_FINISH) {
        pState->bStreamEnded = TRUE;
        return TRUE;
    }
    /* No step forward: with input left the stream is stuck, without any it is cut short. */
    if (nUsed == 0 && *pnMade == 0 && (pState->cbAvailIn != 0 || pState->nPackedLeft == 0))
        return FALSE;
    return TRUE;
}

BOOL CXZipReader::ReadEntry(void *pBuffer, DWORD cbLength, DWORD *pcbRead)
{
    if (pcbRead != nullptr)
        *pcbRead = 0;
    if (!IsEntryOpen())
        return FALSE;
    if (cbLength == 0)
        return TRUE;
    STZipReadState *pState = m_pState;
    BYTE *pbOut = static_cast<BYTE *>(pBuffer);
    DWORD nRoom = pState->nSizeLeft < cbLength ? static_cast<DWORD>(pState->nSizeLeft) : cbLength;
    DWORD nDelivered = 0;
    while (nRoom > 0 && !pState->bStreamEnded) {
        if (pState->cbAvailIn == 0 && pState->nPackedLeft > 0 && !FillInput())
            return FALSE;
        DWORD nMade = 0;
        if (pState->nMethod == 0) {
            if (pState->cbAvailIn == 0)
                break;
            nMade = pState->cbAvailIn < nRoom ? pState->cbAvailIn : nRoom;
            std::memcpy(pbOut + nDelivered, pState->pbNextIn, nMade);
            pState->pbNextIn += nMade;
            pState->cbAvailIn -= nMade;
        } else if (!pState->bInflateReady || !InflateStep(pbOut + nDelivered, nRoom, &nMade))
            return FALSE;
        pState->dwRunningCrc = crc32_gzip_refl(pState->dwRunningCrc, pbOut + nDelivered, nMade);
        pState->nSizeLeft -= nMade;
        nDelivered += nMade;
        nRoom -= nMade;
    }
    /* The declared size is all there is: a stream that would go on, or that has not ended, is
     * not this entry. */
    if (pState->nMethod != 0 && pState->nSizeLeft == 0 && !pState->bStreamEnded) {
        while (!pState->bStreamEnded) {
            if (pState->cbAvailIn == 0 && pState->nPackedLeft > 0 && !FillInput())
                return FALSE;
            BYTE bSpare = 0;
            DWORD nMade = 0;
            if (!InflateStep(&bSpare, 1, &nMade) || nMade != 0)
                return FALSE;
        }
    }
    if (pcbRead != nullptr)
        *pcbRead = nDelivered;
    return TRUE;
}

DWORD CXZipReader::CloseEntry(BOOL bCheckCrc)
{
    if (!bCheckCrc || !IsEntryOpen())
        return ZIP_OK;
    STZipReadState *pState = m_pState;
    const DWORD nAnswer =
        pState->nSizeLeft == 0 && pState->dwRunningCrc != pState->dwExpectedCrc ? ZIP_BAD_CRC : ZIP_OK;
    pState->bInflateReady = FALSE;
    pState->bOpen = FALSE;
    return nAnswer;
}

/* ---- Options ----------------------------------------------------------------------------------- */

BOOL CXZipReader::SetPassword(const WCHAR *pszText)
{
    m_password.Assign(pszText);
    return TRUE;
}

BOOL CXZipReader::SetCompressionLevel(DWORD nLevel)
{
    if (nLevel > 9)
        return FALSE;
    m_nLevel = nLevel;
    return TRUE;
}

DWORD CXZipReader::SetForceZip64(DWORD nValue)
{
    const DWORD nOld = m_nForceZip64;
    m_nForceZip64 = nValue;
    return nOld;
}

/* ---- Traditional encryption ------------------------------------------------------------------ */

void CXZipReader::UpdateCryptKeys(BYTE c)
{
    auto step = [this](DWORD k, BYTE b) { return static_cast<DWORD>(m_pCrcTable[(k ^ b) & 0xFF]) ^ (k >> 8); };
    m_adwKeys[0] = step(m_adwKeys[0], c);
    m_adwKeys[1] = (m_adwKeys[1] + (m_adwKeys[0] & 0xFF)) * 134775813u + 1;
    m_adwKeys[2] = step(m_adwKeys[2], static_cast<BYTE>(m_adwKeys[1] >> 24));
}

void CXZipReader::InitCryptKeys(const WCHAR *pszPassword)
{
    m_adwKeys[0] = 0x12345678;
    m_adwKeys[1] = 0x23456789;
    m_adwKeys[2] = 0x34567890;
    for (const WCHAR *p = pszPassword; p != nullptr && *p != 0; ++p)
        UpdateCryptKeys(static_cast<BYTE>(*p & 0xFF));
}

BYTE CXZipReader::CryptMask() const
{
    const DWORD t = (m_adwKeys[2] & 0xFFFF) | 2;
    return static_cast<BYTE>((t * (t ^ 1)) >> 8);
}

BYTE CXZipReader::DecryptByte(BYTE c)
{
    const BYTE bPlain = c ^ CryptMask();
    UpdateCryptKeys(bPlain);
    return bPlain;
}

BYTE CXZipReader::EncryptByte(BYTE c)
{
    const BYTE bMask = CryptMask();
    UpdateCryptKeys(c);
    return c ^ bMask;
}

void CXZipReader::DecryptBuffer(BYTE *pb, DWORD n)
{
    for (DWORD i = 0; i < n; ++i)
        pb[i] = DecryptByte(pb[i]);
}

void CXZipReader::EncryptBuffer(BYTE *pb, DWORD n)
{
    for (DWORD i = 0; i < n; ++i)
        pb[i] = EncryptByte(pb[i]);
}

BOOL CXZipReader::CheckCryptHeader(const BYTE *pbHeader, BYTE bCheck)
{
    BYTE bLast = 0;
    for (DWORD i = 0; i < CRYPT_HEADER; ++i)
        bLast = DecryptByte(pbHeader[i]);
    return bLast == bCheck;
}

void CXZipReader::MakeCryptHeader(DWORD dwCrc, BYTE *pbHeader)
{
    InitCryptKeys(m_password.Text());
    std::srand(GetTickCount());
    for (int i = 0; i < 10; ++i) {
        const int r = std::rand();
        BYTE c = static_cast<BYTE>(r >> 6);
        if (c == 0)
            c = static_cast<BYTE>(r);
        pbHeader[i] = EncryptByte(c);
    }
    pbHeader[10] = EncryptByte(static_cast<BYTE>(dwCrc >> 16));
    pbHeader[11] = EncryptByte(static_cast<BYTE>(dwCrc >> 24));
}

/* ---- Present for archive writing and split sets ---------------------------------------------- */

const WCHAR *CXZipReader::GetVolumeName(int n)
{
    DWORD nVolume = 0;
    BOOL bLast = FALSE;
    if (n == -1) {
        const DWORD nDisk = m_pCurrent ? m_pCurrent->nDiskStart : 0;
        bLast = nDisk == m_nDirectoryDisk;
        nVolume = nDisk + 1;
    } else {
        bLast = n < 0 || static_cast<DWORD>(n) >= m_nDirectoryDisk;
        nVolume = static_cast<DWORD>(n) + 1;
    }
    if (bLast)
        m_volumeName.Assign(u".zip");
    else
        FormatVolumeSuffix(m_volumeName, nVolume);
    return m_volumeName.Text();
}

BOOL CXZipReader::IsZipFile(const WCHAR *pszPath)
{
    IXStream *pOld = m_pStream;
    IXStream *pStream = new (std::nothrow) IXStream;
    if (pStream == nullptr)
        return FALSE;
    BOOL bZip = FALSE;
    if (pStream->Open(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                      FILE_FLAG_RANDOM_ACCESS)) {
        m_pStream = pStream;
        Reset();
        bZip = FindEndRecord() == ZIP_OK;
        pStream->Close();
    }
    m_pStream = pOld;
    pStream->Release();
    return bZip;
}

const char *CXZipReader::ConvertNameCodePage(const char *pszName, BOOL bToOem)
{
    std::free(m_pszConverted);
    m_pszConverted = nullptr;
    if (pszName == nullptr)
        return nullptr;
    const size_t n = std::strlen(pszName);
    m_pszConverted = static_cast<char *>(std::malloc(n + 1));
    if (m_pszConverted == nullptr)
        return nullptr;
    const UINT uFrom = bToOem ? CP_ACP : CP_OEMCP;
    const UINT uTo = bToOem ? CP_OEMCP : CP_ACP;
    for (size_t i = 0; i < n; ++i) {
        const char c = pszName[i];
        m_pszConverted[i] = c;
        if (static_cast<BYTE>(c) == 0x80)
            continue;
        WCHAR w = 0;
        char out = '?';
        if (MultiByteToWideChar(uFrom, 0, &c, 1, &w, 1) == 1 && WideCharToMultiByte(uTo, 0, &w, 1, &out, 1, "?", nullptr) == 1)
            m_pszConverted[i] = out;
    }
    m_pszConverted[n] = 0;
    return m_pszConverted;
}

void CXZipReader::EncodeU64(UINT64 n, BYTE *pb)
{
    for (int i = 0; i < 8; ++i)
        pb[i] = static_cast<BYTE>(n >> (8 * i));
}

DWORD CXZipReader::EncodeDosDate(const STZipDateFields *pFields)
{
    DWORD nYear = pFields->nYear;
    if (nYear >= 1980)
        nYear -= 1980;
    else if (nYear > 80)
        nYear -= 80;
    const DWORD dwDate = (nYear << 9) | ((pFields->nMonth + 1) << 5) | pFields->nDay;
    const DWORD dwTime = (pFields->nHour << 11) | (pFields->nMinute << 5) | (pFields->nSecond / 2);
    return ((dwDate & 0xFFFF) << 16) | (dwTime & 0xFFFF);
}

DWORD CXZipReader::GetFileDosDate(const WCHAR *pszPath)
{
    WCHAR szPath[MAX_PATH + 1];
    if (pszPath == nullptr || wcslen(pszPath) > MAX_PATH)
        return 0;
    wcscpy(szPath, pszPath);
    kpsetup::nStripTrailingSeparators(szPath);
    IXStream *pStream = new (std::nothrow) IXStream;
    if (pStream == nullptr)
        return 0;
    DWORD dw = 0;
    STDateTimeFields write;
    if (pStream->Open(szPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS) &&
        pStream->GetFileTimes(nullptr, nullptr, &write)) {
        STZipDateFields fields = {write.wSecond, write.wMinute, write.wHour, write.wDay,
                                  static_cast<DWORD>(write.wMonth - 1), write.wYear};
        dw = EncodeDosDate(&fields);
    }
    pStream->Release();
    return dw;
}

DWORD CXZipReader::GetLocalHeaderSize(const STZipCentralRecord *pRecord) const
{
    const UINT64 k4G = 0x100000000ull;
    DWORD n = LOCAL_FIXED + pRecord->nNameLength;
    if (pRecord->nSize >= k4G || pRecord->nPackedSize >= k4G || pRecord->nHeaderOffset >= k4G || m_nForceZip64 == 1)
        n += 20;
    if (pRecord->bEncrypted)
        n += CRYPT_HEADER;
    return n;
}

DWORD CXZipReader::PrepareZip64Extra(STZipCentralRecord *pRecord, BYTE *pbExtra) const
{
    const UINT64 k4G = 0x100000000ull;
    if (pRecord->nSize >= k4G || pRecord->nPackedSize >= k4G || pRecord->nHeaderOffset >= k4G ||
        m_nForceZip64 == 1) {
        pbExtra[0] = 0x01;
        pbExtra[1] = 0x00;
        pbExtra[2] = 24;
        pbExtra[3] = 0;
        EncodeU64(pRecord->nSize, pbExtra + 4);
        EncodeU64(pRecord->nPackedSize, pbExtra + 12);
        EncodeU64(pRecord->nHeaderOffset, pbExtra + 20);
        pRecord->nExtraLength = 28;
    }
    return CENTRAL_FIXED + pRecord->nNameLength + pRecord->nExtraLength + pRecord->nCommentLength;
}
