/*
 * Fuzz target: the setup library's ZIP reader and archive object.  The input is read as an
 * archive by a CXZipReader bound to a memory stream over it: every entry is walked, located by
 * its name and read through OpenEntry/ReadEntry/CloseEntry into a fixed buffer.  An input that
 * opens is also laid down as a device file and opened by a CXZipArchive, whose table of
 * contents is walked and whose entries declaring at most 1 MB are extracted to memory, and
 * those of at most 64 KB to a device file as well.  Invariants: no entry delivers more than its
 * declared size; an extraction that succeeds gives exactly the declared size (a file: a regular
 * file of that size); a failed extraction to a file leaves nothing at its destination and no
 * temporary file beside it.  The archive opened for one entry (OpenForEntry) answers for the
 * first entries' names as the whole archive does.
 */
#include "FuzzCheck.h"
#include "FuzzDevice.h"
#include "MemStream.h"
#include "SetupStringAllocator.h"
#include "ZipArchive.h"
#include "ZipReader.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

/* Enough to reach every state of an entry; more only costs time. */
constexpr UINT64 kReadLimit = 1u << 20;
/* Extractions to a file, which cost a few system calls each, for the smaller entries only. */
constexpr UINT64 kFileLimit = 1u << 16;

void ReadEveryEntry(CXZipReader &reader)
{
    static BYTE abBuffer[4096];
    for (DWORD r = reader.GoToFirstEntry(); r == ZIP_OK; r = reader.GoToEntry(FALSE)) {
        /* A name stored with "\\" mixed with "/" is not found by its listed form: such names are skipped. */
        const WCHAR *pszName = reader.GetCurrentName();
        const STZipCentralRecord *pRecord = reader.GetCurrentRecord();
        if (pszName != nullptr && pszName[0] != 0 && wcschr(reader.RecordName(pRecord), u'\\') == nullptr) {
            std::vector<WCHAR> name(pszName, pszName + wcslen(pszName) + 1);
            KP_FUZZ_CHECK(reader.LocateEntry(name.data(), FALSE) == ZIP_OK);
        }
        if (reader.OpenEntry() != ZIP_OK)
            continue;
        const UINT64 nDeclared = reader.GetCurrentSize();
        UINT64 nDelivered = 0;
        DWORD n = 0;
        while (nDelivered < kReadLimit && reader.ReadEntry(abBuffer, sizeof abBuffer, &n) && n > 0)
            nDelivered += n;
        KP_FUZZ_CHECK(nDelivered <= nDeclared);
        reader.CloseEntry(TRUE);
    }
}

/* The first entries' names, the archive opened for each of them only: an extraction to memory
 * that succeeds gives its table's size, and a name listed once gives what the whole archive
 * gives for it (a name listed twice, case aside, may give either entry). */
void CompareOpenedForOneEntry(CXZipArchive &whole)
{
    for (DWORD i = 0; i < whole.GetEntries().GetRecordCount() && i < 4; ++i) {
        const WCHAR *pszName = whole.GetEntryName(static_cast<int>(i));
        if (whole.GetEntrySize(static_cast<int>(i)) > kReadLimit)
            continue;
        int nListed = 0;
        for (DWORD k = 0; k < whole.GetEntries().GetRecordCount(); ++k)
            nListed += _wcsicmp(whole.GetEntryName(static_cast<int>(k)), pszName) == 0;
        CXZipArchive one;
        if (one.OpenForEntry(u"\\fuzz.zip", pszName) != ARCHIVE_OK) {
            KP_FUZZ_CHECK(nListed > 1 || whole.GetReader().GetRecordCount() > CXZipReader::kMaxSameNames);
            continue;
        }
        const int iOne = one.FindEntry(pszName);
        KP_FUZZ_CHECK(iOne >= 0);
        CXSharedString fromOne, fromWhole;
        const DWORD nOne = one.ExtractToMemory(pszName, &fromOne, 0, nullptr, 0);
        if (nOne == ARCHIVE_OK && iOne >= 0)
            KP_FUZZ_CHECK((fromOne.bIsNull() ? 0 : fromOne.cbLength()) == one.GetEntrySize(iOne));
        if (nListed != 1)
            continue;
        CXZipArchive again;
        KP_FUZZ_CHECK(again.Open(u"\\fuzz.zip", 0, 0) == ARCHIVE_OK);
        const DWORD nWhole = again.ExtractToMemory(pszName, &fromWhole, 0, nullptr, 0);
        KP_FUZZ_CHECK(nOne == nWhole);
        if (nOne == ARCHIVE_OK && nWhole == ARCHIVE_OK) {
            const DWORD cb = fromOne.bIsNull() ? 0 : fromOne.cbLength();
            KP_FUZZ_CHECK(cb == (fromWhole.bIsNull() ? 0 : fromWhole.cbLength()));
            KP_FUZZ_CHECK(cb == 0 || std::memcmp(fromOne.pbGet(), fromWhole.pbGet(), cb) == 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool s_bReady = [] {
        RouteSetupStringAllocator();
        kpfuzz::DeviceRoot();
        return true;
    }();
    (void)s_bReady;
    if (size > (16u << 20))
        return 0;
    std::vector<BYTE> bytes(data, data + size);
    CXMemStream *pMemory = new CXMemStream;
    BOOL bOpened = FALSE;
    if (pMemory->Attach(bytes.empty() ? nullptr : bytes.data(), static_cast<DWORD>(bytes.size())) &&
        pMemory->Open(u"fuzz.zip", GENERIC_READ, 0, MEMSTREAM_OPEN_ATTACHED, 0)) {
        CXZipReader reader;
        reader.SetStream(pMemory);
        if (reader.OpenArchive(u"fuzz.zip") == ZIP_OK) {
            bOpened = TRUE;
            ReadEveryEntry(reader);
            reader.SetPassword(u"secret");
            ReadEveryEntry(reader);
        }
        reader.SetStream(nullptr);
    }
    pMemory->Release();
    if (!bOpened)
        return 0;

    kpfuzz::PutDeviceFile("fuzz.zip", data, size);
    CXZipArchive archive;
    if (archive.Open(u"\\fuzz.zip", 0, 0) != ARCHIVE_OK)
        return 0;
    for (DWORD i = 0; i < archive.GetEntries().GetRecordCount(); ++i) {
        const WCHAR *pszName = archive.GetEntryName(static_cast<int>(i));
        const UINT64 nSize = archive.GetEntrySize(static_cast<int>(i));
        CXWideBuffer line;
        archive.FormatEntryLine(static_cast<int>(i), &line);
        if (nSize > kReadLimit)
            continue;
        CXSharedString out;
        if (archive.ExtractToMemory(pszName, &out, 0, nullptr, 0) == ARCHIVE_OK)
            KP_FUZZ_CHECK((out.bIsNull() ? 0 : out.cbLength()) == nSize);
        if (nSize > kFileLimit || (archive.GetEntryAttributes(static_cast<int>(i)) & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        SetFileAttributesW(u"\\out.bin", FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(u"\\out.bin");
        const DWORD nFile = archive.ExtractToFile(pszName, u"\\out.bin", 0, nullptr, 0, 0);
        const DWORD dwAttributes = GetFileAttributesW(u"\\out.bin");
        if (nFile == ARCHIVE_OK) {
            KP_FUZZ_CHECK(dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY));
            HANDLE h = CreateFileW(u"\\out.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            KP_FUZZ_CHECK(h != INVALID_HANDLE_VALUE);
            DWORD dwHigh = 0;
            KP_FUZZ_CHECK(GetFileSize(h, &dwHigh) == nSize && dwHigh == 0);
            CloseHandle(h);
        } else
            KP_FUZZ_CHECK(dwAttributes == INVALID_FILE_ATTRIBUTES);
        WIN32_FIND_DATAW found;
        HANDLE hFind = FindFirstFileW(u"\\kpz*.tmp", &found);
        KP_FUZZ_CHECK(hFind == INVALID_HANDLE_VALUE);
        if (hFind != INVALID_HANDLE_VALUE)
            FindClose(hFind);
    }
    CompareOpenedForOneEntry(archive);
    return 0;
}
