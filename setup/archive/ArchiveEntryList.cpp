/*
 * The table of contents of an archive and its records' stream form; see ArchiveEntryList.h.
 */
#include "ArchiveEntryList.h"

#include "ArchiveNameHash.h"
#include "FileOps.h"
#include "Md5.h"

#include <kpcrt.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Handed to the record array by the list's constructor. When an append finds the array full, Add
// rebuilds the whole index, so growing in small steps would make long lists slow to build.
constexpr DWORD RECORD_GROWTH = 1024;

// Lowest byte first, whatever the order of the machine: 0x12345678 is stored as 78 56 34 12.
void PutU32(BYTE *pb, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        pb[i] = static_cast<BYTE>(v >> (8 * i));
}

// The top byte is widened to an unsigned type before its shift; as a plain int, a value of 0x80 or
// more would be shifted into the sign bit.
DWORD GetU32(const BYTE *pb) { return pb[0] | (pb[1] << 8) | (pb[2] << 16) | (static_cast<DWORD>(pb[3]) << 24); }

// Eight bytes, low half first, the order in which Deserialize reads them.
void PutFileTime(BYTE *pb, const FILETIME &ft)
{
    PutU32(pb, ft.dwLowDateTime);
    PutU32(pb + 4, ft.dwHighDateTime);
}

void ClearStamp(STDateTimeFields *p) { std::memset(p, 0, sizeof *p); }

} // namespace

/* ---- Records ----------------------------------------------------------------------------------- */

CXArchiveFileInfo::CXArchiveFileInfo()
{
    ClearStamp(&m_creation);
    ClearStamp(&m_write);
    ClearStamp(&m_access);
    std::memset(m_abDigest, 0, sizeof m_abDigest);
    m_szName[0] = 0;
}

// Runs the zeroing constructor first, because Set leaves a stamp alone when its pointer is null.
CXArchiveFileInfo::CXArchiveFileInfo(const WCHAR *pszName, UINT64 nSize, UINT64 nPackedSize,
                                     const STDateTimeFields *pCreation, const STDateTimeFields *pWrite,
                                     const STDateTimeFields *pAccess, DWORD dwAttributes, DWORD bProtected,
                                     BYTE bSpare, BYTE bKind)
    : CXArchiveFileInfo()
{
    Set(pszName, nSize, nPackedSize, pCreation, pWrite, pAccess, dwAttributes, bProtected, bSpare, bKind);
}

// A null stamp keeps the value the record already has, and the digest is not touched;
// SetProtection has to follow for a protected record.
void CXArchiveFileInfo::Set(const WCHAR *pszName, UINT64 nSize, UINT64 nPackedSize, const STDateTimeFields *pCreation,
                            const STDateTimeFields *pWrite, const STDateTimeFields *pAccess, DWORD dwAttributes,
                            DWORD bProtected, BYTE bSpare, BYTE bKind)
{
    SetName(pszName);
    m_nSize = nSize;
    m_nPackedSize = nPackedSize;
    if (pCreation)
        std::memcpy(&m_creation, pCreation, sizeof m_creation);
    if (pWrite)
        std::memcpy(&m_write, pWrite, sizeof m_write);
    if (pAccess)
        std::memcpy(&m_access, pAccess, sizeof m_access);
    m_dwAttributes = dwAttributes;
    m_bProtected = bProtected;
    m_bSpare = bSpare;
    m_bKind = bKind;
}

// Null gives an empty name, and a name longer than ARCHIVE_NAME_CHARS is cut there, with the
// terminator in the element after it. The list's index keys point at this buffer, so a record in
// the list must be renamed through CXArchiveEntryList::Rename.
void CXArchiveFileInfo::SetName(const WCHAR *pszName)
{
    int n = 0;
    for (; pszName != nullptr && pszName[n] != 0 && n < ARCHIVE_NAME_CHARS; ++n)
        m_szName[n] = pszName[n];
    m_szName[n] = 0;
}

// There is no flag for directories: a record counts as one if its packed size is 0 and its name is
// empty or ends in a backslash. "sub\" with packed size 0 is a directory; "a.txt" with 0 is an
// empty file.
BOOL CXArchiveFileInfo::IsDirectory() const
{
    if (m_nPackedSize != 0)
        return FALSE;
    const size_t n = wcslen(m_szName);
    return n == 0 || m_szName[n - 1] == u'\\';
}

// Returns 1 when attributes and times were read, 0 when the file opened but one of them could not
// be had, and 2 when it could not be opened. The list's callers refuse only 0, so after 2 the
// record is still added, with zeroed stamps.
int CXArchiveFileInfo::FromFile(const WCHAR *pszPath, const WCHAR *pszName, UINT64 nPackedSize)
{
    SetName(pszName);
    m_nPackedSize = nPackedSize;
    const INT64 nFileSize = nGetFileSize(pszPath, nullptr);
    // The condition covers both tests: a packed size of 0 or an unreadable file size gives 0.
    // Otherwise the low 32 bits are kept, the width of the field in the stream.
    m_nSize = nPackedSize == 0 || nFileSize < 0 ? 0 : static_cast<DWORD>(nFileSize);
    const DWORD dwAttributes = GetFileAttributesW(pszPath);
    const BOOL bAttributes = dwAttributes != INVALID_FILE_ATTRIBUTES;
    m_dwAttributes = bAttributes ? dwAttributes : 0;
    ClearStamp(&m_creation);
    ClearStamp(&m_write);
    ClearStamp(&m_access);
    OSVERSIONINFOW version;
    std::memset(&version, 0, sizeof version);
    // GetVersionExW requires the structure's size to be filled in before the call.
    version.dwOSVersionInfoSize = sizeof version;
    // Platform 1 is the Windows 95 family.
    const BOOL b9x = GetVersionExW(&version) && version.dwPlatformId == 1;
    IXStream *pStream = new (std::nothrow) IXStream;
    if (pStream == nullptr)
        return 2;
    // Windows opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, and directories reach this
    // method too. The 95 family gets a different flag.
    if (!pStream->Open(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                       b9x ? FILE_FLAG_RANDOM_ACCESS : FILE_FLAG_BACKUP_SEMANTICS)) {
        pStream->Release();
        return 2;
    }
    // The order here is creation, access, write, unlike the creation, write, access used elsewhere
    // in this code. Without attributes the call is skipped and the stamps stay zero.
    const BOOL bStamps = bAttributes && pStream->GetFileTimes(&m_creation, &m_access, &m_write);
    pStream->Release();
    return bAttributes && bStamps ? 1 : 0;
}

// Writes 16 bytes to pbDigest. A null password and an empty one give the same digest, that of no
// input.
void CXArchiveFileInfo::PasswordDigest(const WCHAR *pszPassword, BYTE *pbDigest)
{
    CXMd5 md5;
    const WCHAR *psz = pszPassword ? pszPassword : u"";
    const int n = static_cast<int>(wcslen(psz));
    BOOL bDone = FALSE;
    if (n > 0) {
        /* Text that survives code page 1252 is digested as those bytes, other text as UTF-16LE. */
        char *pb = static_cast<char *>(std::malloc(static_cast<size_t>(n) * 2 + 1));
        WCHAR *pw = static_cast<WCHAR *>(std::malloc((static_cast<size_t>(n) + 1) * sizeof(WCHAR)));
        if (pb != nullptr && pw != nullptr) {
            // Converting there and back finds characters that code page 1252 lacks. The euro sign
            // U+20AC becomes the byte 80 and returns unchanged, so one byte is digested; U+0141
            // returns as something else, so the text is digested as UTF-16LE, with 41 01 for that
            // character.
            const int cb = WideCharToMultiByte(1252, 0, psz, n, pb, n * 2, nullptr, nullptr);
            const int cw = cb > 0 ? MultiByteToWideChar(1252, 0, pb, cb, pw, n) : 0;
            if (cw == n && std::memcmp(pw, psz, static_cast<size_t>(n) * sizeof(WCHAR)) == 0) {
                md5.Update(pb, static_cast<size_t>(cb));
                bDone = TRUE;
            }
        }
        std::free(pb);
        std::free(pw);
        if (!bDone) {
            BYTE ab[2];
            // Split by hand, low byte first, so the digest does not depend on the machine's byte
            // order.
            for (int i = 0; i < n; ++i) {
                ab[0] = static_cast<BYTE>(psz[i]);
                ab[1] = static_cast<BYTE>(psz[i] >> 8);
                md5.Update(ab, 2);
            }
        }
    }
    md5.Final(pbDigest);
}

// The kind must be nonzero for a protected record and is forced to 0 for any other, because the
// stream has no separate flag: Deserialize works out m_bProtected from the kind.
void CXArchiveFileInfo::SetProtection(DWORD bProtected, BYTE bKind, const WCHAR *pszPassword)
{
    m_bProtected = bProtected;
    if (!bProtected) {
        m_bKind = 0;
        std::memset(m_abDigest, 0, sizeof m_abDigest);
        return;
    }
    m_bKind = bKind;
    PasswordDigest(pszPassword, m_abDigest);
}

BOOL CXArchiveFileInfo::CheckPassword(const WCHAR *pszPassword) const
{
    BYTE ab[16];
    PasswordDigest(pszPassword, ab);
    return std::memcmp(ab, m_abDigest, sizeof ab) == 0;
}

// Takes one byte for each character of the name, which agrees with Serialize where the ANSI code
// page is a single-byte one. "a.txt" adds 5 to the fixed part and the tail.
DWORD CXArchiveFileInfo::GetSerializedSize() const
{
    return ARCHIVE_RECORD_FIXED + static_cast<DWORD>(wcslen(m_szName)) + ARCHIVE_RECORD_TAIL;
}

// Returns 0 on success, 1 if the name cannot be expressed in the ANSI code page, and 5 if a time
// cannot be converted or a write fails. The name and times are converted before the first write,
// so a failure there leaves the stream as it was.
DWORD CXArchiveFileInfo::Serialize(IXStream *pStream) const
{
    const int n = static_cast<int>(wcslen(m_szName));
    // Room for two bytes a character, as double-byte code pages need.
    char szName[ARCHIVE_NAME_CHARS * 2 + 1];
    BOOL bUsedDefault = FALSE;
    const int cb = n == 0 ? 0 : WideCharToMultiByte(CP_ACP, 0, m_szName, n, szName, sizeof szName - 1, "?", &bUsedDefault);
    if (n != 0 && cb <= 0)
        return 1;
    // A "?" in the result stands for a character that could not be converted. Windows does not
    // allow it in file names, so a genuine name is not refused by this.
    if (std::memchr(szName, '?', static_cast<size_t>(cb)) != nullptr)
        return 1;
    BYTE abHead[ARCHIVE_RECORD_FIXED];
    FILETIME aft[3];
    const STDateTimeFields *apStamps[3] = {&m_creation, &m_write, &m_access};
    for (int i = 0; i < 3; ++i)
        if (!bLocalSystemTimeToFileTime(apStamps[i], &aft[i]))
            return 5;
    // The length counts the whole record, its own four bytes included; Deserialize subtracts the
    // fixed part to find how much follows.
    PutU32(abHead, ARCHIVE_RECORD_FIXED + static_cast<DWORD>(cb) + ARCHIVE_RECORD_TAIL);
    PutU32(abHead + 4, static_cast<DWORD>(m_nSize));
    PutU32(abHead + 8, static_cast<DWORD>(m_nPackedSize));
    PutFileTime(abHead + 12, aft[0]);
    PutFileTime(abHead + 20, aft[1]);
    PutFileTime(abHead + 28, aft[2]);
    PutU32(abHead + 36, m_dwAttributes);
    BYTE abTail[ARCHIVE_RECORD_TAIL];
    // The zero in abTail[0] also ends the name: Deserialize looks for it to tell where the name
    // stops and the tail begins.
    std::memset(abTail, 0, sizeof abTail);
    abTail[1] = m_bSpare;
    abTail[2] = m_bKind;
    /* abTail[3..18]: the digest's place, written as zeros. */
    if (!pStream->Write(abHead, sizeof abHead) || (cb > 0 && !pStream->Write(szName, static_cast<DWORD>(cb))) ||
        !pStream->Write(abTail, sizeof abTail))
        return 5;
    return 0;
}

// Returns FALSE for a short read or lengths that do not fit. The stream is not moved back and the
// record may be half filled, so the caller should discard it.
BOOL CXArchiveFileInfo::Deserialize(IXStream *pStream)
{
    BYTE abHead[ARCHIVE_RECORD_FIXED];
    DWORD cb = 0;
    // A read may succeed with fewer bytes than asked for at the end of the stream, so the count is
    // checked as well.
    if (!pStream->Read(abHead, 4, &cb) || cb != 4)
        return FALSE;
    const DWORD nLength = GetU32(abHead);
    // Without this test the subtraction for cbRest could wrap round to a huge unsigned number.
    if (nLength < ARCHIVE_RECORD_FIXED)
        return FALSE;
    if (!pStream->Read(abHead + 4, ARCHIVE_RECORD_FIXED - 4, &cb) || cb != ARCHIVE_RECORD_FIXED - 4)
        return FALSE;
    m_nSize = GetU32(abHead + 4);
    m_nPackedSize = GetU32(abHead + 8);
    STDateTimeFields *apStamps[3] = {&m_creation, &m_write, &m_access};
    for (int i = 0; i < 3; ++i) {
        FILETIME ft;
        ft.dwLowDateTime = GetU32(abHead + 12 + 8 * i);
        ft.dwHighDateTime = GetU32(abHead + 16 + 8 * i);
        // A time that cannot be converted is left blank and does not make the record invalid.
        if (!bFileTimeToLocalSystemTime(&ft, apStamps[i]))
            ClearStamp(apStamps[i]);
    }
    m_dwAttributes = GetU32(abHead + 36);
    const DWORD cbRest = nLength - ARCHIVE_RECORD_FIXED;
    /* The rest holds a name of at most 260 bytes and the 19-byte tail: anything longer is not a
     * record this list wrote. */
    BYTE abRest[ARCHIVE_NAME_CHARS + ARCHIVE_RECORD_TAIL];
    // Must come before the read, as cbRest comes from the stream and abRest has a fixed size.
    if (cbRest > sizeof abRest)
        return FALSE;
    if (cbRest > 0 && (!pStream->Read(abRest, cbRest, &cb) || cb != cbRest))
        return FALSE;
    // For "a.txt" cbRest is 24: the zero is found at 5, and the 19 bytes from there on are the
    // tail. A zero anywhere else fails the check below.
    const BYTE *pbZero = static_cast<const BYTE *>(std::memchr(abRest, 0, cbRest));
    DWORD cbName = cbRest;
    // With no zero at all, the rest is taken as a bare name without a tail, and the protection
    // fields keep what the object already held.
    if (pbZero != nullptr) {
        cbName = static_cast<DWORD>(pbZero - abRest);
        if (cbRest - cbName != ARCHIVE_RECORD_TAIL)
            return FALSE;
        m_bSpare = pbZero[1];
        m_bKind = pbZero[2];
        m_bProtected = m_bKind != 0;
        std::memcpy(m_abDigest, pbZero + 3, sizeof m_abDigest);
    }
    // Matters for a record without a tail, whose name may fill all 279 bytes of the buffer; with a
    // tail it cannot exceed 260.
    if (cbName > ARCHIVE_NAME_CHARS)
        cbName = ARCHIVE_NAME_CHARS;
    const int n = cbName == 0 ? 0
                              : MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char *>(abRest),
                                                    static_cast<int>(cbName), m_szName, ARCHIVE_NAME_CHARS);
    // An explicit length was passed, so the conversion adds no terminator. A failed conversion
    // leaves an empty name.
    m_szName[n > 0 ? n : 0] = 0;
    return TRUE;
}

/* ---- Name maps --------------------------------------------------------------------------------- */

int CXArchiveNameCompare(const WCHAR *a, const WCHAR *b) { return wcscmp(a ? a : u"", b ? b : u"") == 0; }
// Nonzero means equal, the reverse of what _wcsicmp returns. Null is treated as an empty name.
int CXArchiveNameCompareNoCase(const WCHAR *a, const WCHAR *b) { return _wcsicmp(a ? a : u"", b ? b : u"") == 0; }

// Keys are addresses of name text cast to integers; hashing and comparing follow the address to
// the text. A stored key is therefore good only while that text stays in place and unchanged.
DWORD CXArchiveNameMapExact::Hash(UINT_PTR key) const
{
    return nHashArchiveName(reinterpret_cast<const WCHAR *>(key));
}
int CXArchiveNameMapExact::KeysEqual(UINT_PTR storedKey, UINT_PTR key) const
{
    return CXArchiveNameCompare(reinterpret_cast<const WCHAR *>(storedKey), reinterpret_cast<const WCHAR *>(key));
}
// Names that KeysEqual takes as equal must hash alike, so the hash has to ignore case just as the
// comparison does.
DWORD CXArchiveNameMapNoCase::Hash(UINT_PTR key) const
{
    return nHashArchiveNameNoCase(reinterpret_cast<const WCHAR *>(key));
}
int CXArchiveNameMapNoCase::KeysEqual(UINT_PTR storedKey, UINT_PTR key) const
{
    return CXArchiveNameCompareNoCase(reinterpret_cast<const WCHAR *>(storedKey),
                                      reinterpret_cast<const WCHAR *>(key));
}

/* ---- The list ---------------------------------------------------------------------------------- */

CXArchiveEntryList::CXArchiveEntryList() : m_records(sizeof(CXArchiveFileInfo), RECORD_GROWTH, 0), m_index(43) {}

// The index holds addresses inside the records, so the two are emptied together.
void CXArchiveEntryList::Clear()
{
    m_records.Empty();
    m_nRecordCount = 0;
    m_nFileCount = 0;
    m_index.RemoveAll();
}

// Growing may move the records, which would leave the index pointing at their old place; hence the
// rebuild.
void CXArchiveEntryList::Reserve(int n)
{
    if (n <= m_records.GetCapacity())
        return;
    m_records.EnsureCapacity(n);
    RebuildIndex();
}

// The first counter takes directories too, the second leaves them out.
void CXArchiveEntryList::Count(const CXArchiveFileInfo &record)
{
    ++m_nRecordCount;
    if (!record.IsDirectory())
        ++m_nFileCount;
}

BOOL CXArchiveEntryList::Add(const CXArchiveFileInfo &record)
{
    // Must be asked before the append, which may move a full array and so spoil every key in the
    // index.
    const BOOL bFull = m_records.GetCount() == m_records.GetCapacity();
    if (m_records.Append(&record) == nullptr)
        return FALSE;
    if (bFull) {
        // The rebuild already counts and indexes the new record; going on to Count would count it
        // twice.
        RebuildIndex();
        return TRUE;
    }
    Count(record);
    const int i = m_records.GetCount() - 1;
    // The key is the name inside the stored copy. The argument's name will not do, as callers such
    // as AddNew pass a local record.
    m_index.Insert(reinterpret_cast<UINT_PTR>(GetRecord(i)->GetName()), static_cast<UINT_PTR>(i));
    return TRUE;
}

// If both sizes are 0 and the two names match without regard to case, the second is also used as a
// path on disk, and attributes and times come from there. Otherwise the values passed in are used
// under the second name.
BOOL CXArchiveEntryList::AddEntry(const WCHAR *pszFirst, const WCHAR *pszSecond, UINT64 nPackedSize, UINT64 nSize,
                                  const STDateTimeFields *pCreation, const STDateTimeFields *pWrite,
                                  const STDateTimeFields *pAccess, DWORD dwAttributes, DWORD bProtected,
                                  const WCHAR *pszPassword)
{
    CXArchiveFileInfo record;
    if (nPackedSize == 0 && nSize == 0 && pszFirst != nullptr && pszSecond != nullptr &&
        _wcsicmp(pszFirst, pszSecond) == 0) {
        if (record.FromFile(pszSecond, pszFirst, 0) == 0)
            return FALSE;
    } else {
        record.Set(pszSecond, nSize, nPackedSize, pCreation, pWrite, pAccess, dwAttributes, bProtected, 0, 0);
        // Replaces the kind 0 given to Set: 2 for a protected entry, 0 again for any other.
        record.SetProtection(bProtected, 2, pszPassword);
    }
    return Add(record);
}

BOOL CXArchiveEntryList::AddFromFile(const WCHAR *pszPath, const WCHAR *pszName, UINT64 nPackedSize, DWORD bProtected,
                                     const WCHAR *pszPassword)
{
    CXArchiveFileInfo record;
    if (record.FromFile(pszPath, pszName, nPackedSize) == 0)
        return FALSE;
    record.SetProtection(bProtected, 2, pszPassword);
    return Add(record);
}

// For an entry with no file behind it: the three stamps are the present local time in whole
// seconds.
BOOL CXArchiveEntryList::AddNew(const WCHAR *pszName, UINT64 nPackedSize, UINT64 nSize, DWORD dwAttributes,
                                DWORD bProtected, const WCHAR *pszPassword)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    st.wMilliseconds = 0;
    STDateTimeFields now;
    SystemTimeToDateTimeFields(&st, &now);
    CXArchiveFileInfo record;
    record.Set(pszName, nSize, nPackedSize, &now, &now, &now, dwAttributes, bProtected, 0, 0);
    record.SetProtection(bProtected, 2, pszPassword);
    return Add(record);
}

// Returns -1 for null or an unknown name. The position holds until a removal or
// MoveDirectoriesLast shifts the records.
int CXArchiveEntryList::IndexOf(const WCHAR *pszName) const
{
    UINT_PTR nIndex = 0;
    if (pszName == nullptr || !m_index.Find(reinterpret_cast<UINT_PTR>(pszName), &nIndex, nullptr))
        return -1;
    return static_cast<int>(nIndex);
}

BOOL CXArchiveEntryList::Rename(int i, const WCHAR *pszName)
{
    if (i < 0 || i >= m_records.GetCount())
        return FALSE;
    CXArchiveFileInfo *pRecord = GetRecord(i);
    // The old key has to go while its text is still intact; after SetName the map would hash the
    // new name and miss the entry.
    m_index.Remove(reinterpret_cast<UINT_PTR>(pRecord->GetName()));
    pRecord->SetName(pszName);
    m_index.Insert(reinterpret_cast<UINT_PTR>(pRecord->GetName()), static_cast<UINT_PTR>(i));
    return TRUE;
}

void CXArchiveEntryList::RemoveAt(int i)
{
    if (i < 0 || i >= m_records.GetCount())
        return;
    // Taken out of the index before the record's memory is reused by its successors.
    m_index.Remove(reinterpret_cast<UINT_PTR>(GetRecord(i)->GetName()));
    m_records.RemoveAt(i, 1);
    // Later records have moved down by one, so their keys and stored positions are both out of
    // date.
    RebuildIndex();
}

void CXArchiveEntryList::MoveDirectoriesLast()
{
    /* Room for one more, so that an append below never moves the array mid-walk. */
    m_records.EnsureCapacity(m_records.GetCount() + 1);
    const int nCount = m_records.GetCount();
    for (int i = nCount - 1; i >= 1; --i) {
        if (!GetRecord(i)->IsDirectory())
            continue;
        // A copy, so that the append does not read from the array it is changing.
        CXArchiveFileInfo record = *GetRecord(i);
        // If the append fails, nothing has been removed yet, so no record is lost; the rebuild
        // still runs.
        if (m_records.Append(&record) == nullptr)
            break;
        m_records.RemoveAt(i, 1);
    }
    RebuildIndex();
}

// Needed after whatever moves or shifts records. The counters are recomputed along with the keys,
// so they must start from zero.
void CXArchiveEntryList::RebuildIndex()
{
    m_index.RemoveAll();
    m_nRecordCount = 0;
    m_nFileCount = 0;
    for (int i = 0; i < m_records.GetCount(); ++i) {
        Count(*GetRecord(i));
        m_index.Insert(reinterpret_cast<UINT_PTR>(GetRecord(i)->GetName()), static_cast<UINT_PTR>(i));
    }
}

DWORD CXArchiveEntryList::GetSerializedSize() const
{
    // The four bytes are the record count that Serialize writes first.
    DWORD n = 4;
    for (int i = 0; i < m_records.GetCount(); ++i)
        n += GetRecord(i)->GetSerializedSize();
    return n;
}

// Stops at the first record that fails and passes on its code; by then the count and the earlier
// records are in the stream.
DWORD CXArchiveEntryList::Serialize(IXStream *pStream) const
{
    BYTE ab[4];
    PutU32(ab, static_cast<DWORD>(m_records.GetCount()));
    if (!pStream->Write(ab, 4))
        return 5;
    for (int i = 0; i < m_records.GetCount(); ++i) {
        const DWORD n = GetRecord(i)->Serialize(pStream);
        if (n != 0)
            return n;
    }
    return 0;
}

// Adds to the records already held, so call Clear first to replace them. Appending to the array
// directly, not through Add, leaves the index stale during the loop and builds it once at the end.
BOOL CXArchiveEntryList::Deserialize(IXStream *pStream)
{
    BYTE ab[4];
    DWORD cb = 0;
    if (!pStream->Read(ab, 4, &cb) || cb != 4)
        return FALSE;
    // The count is not used to reserve memory; if it exceeds what the stream holds, the first
    // short read ends the loop.
    const DWORD n = GetU32(ab);
    for (DWORD i = 0; i < n; ++i) {
        CXArchiveFileInfo record;
        if (!record.Deserialize(pStream) || m_records.Append(&record) == nullptr) {
            /* The records read so far stay; the index must not keep names of a moved array. */
            RebuildIndex();
            return FALSE;
        }
    }
    RebuildIndex();
    return TRUE;
}
