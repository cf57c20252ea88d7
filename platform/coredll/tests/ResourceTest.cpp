/*
 * Module resources: kpt_res.dll carries a compiled resource script (modules/kpt_res.rc) that
 * these tests read back through FindResourceW, LoadResource, SizeofResource and LoadStringW,
 * read from its file with GetFileVersionInfoW without loading it, damage in copies, and patch
 * with the launcher patch tool.  Exact last errors are part of every expectation.
 */
#include <kpctl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Host directory behind the device's root: the device path \VersionTest\text.dll is the host file
// DeviceRoot() + "/VersionTest/text.dll". Tests write files through the host path and open them
// through the device path.
std::string DeviceRoot()
{
    char sz[4096];
    size_t n = KpCtl_GetDeviceRoot(sz, sizeof sz);
    return std::string(sz, n);
}

// A file that can't be opened gives an empty vector and no error, so callers check for emptiness
// or compare the size.
std::vector<uint8_t> ReadHostFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An existing file is replaced. A cb of 0 still creates the file, which is how empty.dll comes
// about.
void WriteHostFile(const std::string &path, const void *pv, size_t cb)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(pv), static_cast<std::streamsize>(cb));
}

void WriteHostFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    WriteHostFile(path, bytes.data(), bytes.size());
}

/* Runs a command line through the shell; the exit status, or -1. */
int RunShell(const std::string &command)
{
    // The tools' messages are dropped because many runs are meant to fail. Callers compare with
    // exactly 1, so a command the shell can't find (127) or a shell ended by a signal (-1) doesn't
    // count as a refusal.
    int status = system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Offset of the resource blob in a module file: its magic appears once, in the blob. */
size_t BlobOffset(const std::vector<uint8_t> &file)
{
    // The array holds nine bytes with its terminator, but eight are compared. The result 0 means
    // not found; a real blob can't start there, since a module file begins with its own header.
    static const char kMagic[] = "KPRSRC\r\n";
    for (size_t i = 0; i + 8 <= file.size(); ++i) {
        if (memcmp(file.data() + i, kMagic, 8) == 0)
            return i;
    }
    return 0;
}

// Writes the lowest byte first, whatever the host's order: 0xFFFFFF00 becomes 00 FF FF FF. The
// four bytes from off on must already exist, as the vector isn't grown.
void PutU32(std::vector<uint8_t> &bytes, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The top byte is widened to unsigned before the shift, because a value of 0x80 or more moved up
// by 24 would not fit a signed int.
uint32_t GetU32(const uint8_t *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t GetU64(const uint8_t *p)
{
    return GetU32(p) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}

// Assembles 16-bit units from single bytes, so the text may start at an odd address. It stops at
// the first zero unit, which the data must contain.
std::u16string WideAt(const uint8_t *p)
{
    std::u16string text;
    for (; p[0] != 0 || p[1] != 0; p += 2)
        text.push_back(static_cast<char16_t>(p[0] | (p[1] << 8)));
    return text;
}

// Holds one module with resources and one without, loaded anew for every test, so that a lookup in
// either can be compared.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hRes = LoadLibraryW(u"\\Windows\\kpt_res.dll");
        // A fatal failure in SetUp skips the test body, so the tests can use both handles without
        // checking them again.
        ASSERT_NE(m_hRes, nullptr) << GetLastError();
        m_hPlain = LoadLibraryW(u"\\Windows\\kpt_plain.dll");
        ASSERT_NE(m_hPlain, nullptr) << GetLastError();
    }
    void TearDown() override
    {
        FreeLibrary(m_hRes);
        FreeLibrary(m_hPlain);
    }
    HMODULE m_hRes = nullptr;
    HMODULE m_hPlain = nullptr;
};

TEST_F(ResourceTest, FindResourceByIdNameAndLanguage)
{
    struct Case {
        LPCWSTR pszType;
        LPCWSTR pszName;
        DWORD cbExpected; // 0: not found
        DWORD dwError;
    };
    // Type names match without regard to case, and "#124" is the same as the number 124, just as
    // "#10" is RT_RCDATA. "#12x" is no number and is looked up as a name. "INFOEX" shows that a
    // prefix doesn't match. An unknown type and an unknown name under a known type have different
    // errors.
    const Case cases[] = {
        {u"INFOEXE", MAKEINTRESOURCEW(124), 4304, 0},
        {u"infoexe", MAKEINTRESOURCEW(125), 20480, 0},
        {u"INFOEXE", u"#124", 4304, 0},
        {u"FILEPATH", MAKEINTRESOURCEW(109), 1056, 0},
        {u"FRAMEWORK", MAKEINTRESOURCEW(134), 1056, 0},
        {u"FRAMEWORK", u"idr_Avertissement", 256, 0},
        {u"CEUX", u"HI_RES_AWARE", 4, 0},
        {RT_RCDATA, MAKEINTRESOURCEW(7), 11, 0},
        {u"#10", MAKEINTRESOURCEW(8), 11, 0},
        {u"INFOEXE", MAKEINTRESOURCEW(126), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {u"INFOEXE", u"#12x", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {u"NOSUCHTYPE", MAKEINTRESOURCEW(1), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {u"INFOEX", MAKEINTRESOURCEW(124), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {u"INFOEXE", nullptr, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SetLastError(0);
        HRSRC h = FindResourceW(m_hRes, c.pszName, c.pszType);
        if (c.cbExpected == 0) {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(GetLastError(), c.dwError);
            continue;
        }
        ASSERT_NE(h, nullptr) << GetLastError();
        EXPECT_EQ(SizeofResource(m_hRes, h), c.cbExpected);
        // LockResource must give a usable address for what LoadResource returned, so both steps
        // are checked in one expression.
        EXPECT_NE(LockResource(LoadResource(m_hRes, h)), nullptr);
    }

    // RCDATA 7 exists in more than one language: the lookup without a language in the next test
    // gets "raw data", while 1033 gets "English". A language that is absent (1031) is an error of
    // its own and doesn't fall back to another entry.
    HRSRC h = FindResourceExW(m_hRes, RT_RCDATA, MAKEINTRESOURCEW(7), 1033);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t *>(LoadResource(m_hRes, h))), u"English");
    SetLastError(0);
    EXPECT_EQ(FindResourceExW(m_hRes, RT_RCDATA, MAKEINTRESOURCEW(7), 1031), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST_F(ResourceTest, DataAsTheScriptLaidItOut)
{
    HRSRC h = FindResourceW(m_hRes, MAKEINTRESOURCEW(7), RT_RCDATA);
    ASSERT_NE(h, nullptr);
    // The literal is "raw data" (8 bytes) and then 0, 1 and 2, which makes 11. A string comparison
    // would stop at the zero, hence memcmp with the length.
    EXPECT_EQ(memcmp(LoadResource(m_hRes, h), "raw data\0\1\2", 11), 0);

    h = FindResourceW(m_hRes, MAKEINTRESOURCEW(8), RT_RCDATA);
    ASSERT_NE(h, nullptr);
    const uint8_t expected[] = {4, 3, 2, 1, 2, 0, 0xE9, 0, 0xFF, 0, 0x7F};
    // Eleven bytes, an odd number: the reported size is that of the data and includes no padding.
    ASSERT_EQ(SizeofResource(m_hRes, h), sizeof expected);
    EXPECT_EQ(memcmp(LoadResource(m_hRes, h), expected, sizeof expected), 0);

    h = FindResourceW(m_hRes, MAKEINTRESOURCEW(124), u"INFOEXE");
    ASSERT_NE(h, nullptr);
    const uint8_t *p = static_cast<const uint8_t *>(LoadResource(m_hRes, h));
    // In the unpatched module the first eight bytes are zero and the text follows at offset 8. The
    // patch tool later writes a file offset into those eight bytes and must leave the text as it
    // is.
    EXPECT_EQ(GetU64(p), 0u);
    EXPECT_EQ(WideAt(p + 8), u"kp180vm.dll");
    // Offset 4303 is the last byte of the 4304-byte slot; reading it as zero shows that the slot
    // is filled to its full size.
    EXPECT_EQ(p[4303], 0);

    h = FindResourceW(m_hRes, MAKEINTRESOURCEW(132), u"FRAMEWORK");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WideAt(static_cast<const uint8_t *>(LoadResource(m_hRes, h))),
              u"Recherche et installation du framework Corvan.");
}

TEST_F(ResourceTest, ModulesWithoutResourcesAndForeignHandles)
{
    SetLastError(0);
    // The same type and name are found in kpt_res.dll, so the error tells of a module with no
    // resource data at all, which differs from a missing type.
    EXPECT_EQ(FindResourceW(m_hPlain, MAKEINTRESOURCEW(124), u"INFOEXE"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));

    // The test program itself carries no resources.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));

    int dummy = 0;
    SetLastError(0);
    // The address of a local variable is not that of a loaded module, and must be refused as a
    // handle before it is read as one.
    EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(&dummy), MAKEINTRESOURCEW(1), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // An HRSRC of one module is not an entry of another, nor is any other address.
    HRSRC h = FindResourceW(m_hRes, MAKEINTRESOURCEW(124), u"INFOEXE");
    ASSERT_NE(h, nullptr);
    SetLastError(0);
    EXPECT_EQ(SizeofResource(m_hPlain, h), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
    SetLastError(0);
    // Four bytes past a valid entry is still inside the resource data, but it is not the start of
    // an entry, so a range check alone would not be enough to refuse it.
    EXPECT_EQ(LoadResource(m_hRes, reinterpret_cast<HRSRC>(reinterpret_cast<uint8_t *>(h) + 4)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // FreeResource answers FALSE on success, as in Win32, so this is the good outcome.
    EXPECT_FALSE(FreeResource(LoadResource(m_hRes, h)));
}

TEST_F(ResourceTest, LoadStringCopiesTerminatesAndTruncates)
{
    struct Case {
        UINT uID;
        int cchBuffer;
        int nExpected;
        const char16_t *pszExpected;
        DWORD dwError; // checked when nExpected is 0
    };
    // Strings are kept in blocks of 16 ids: 0 and 1 are in the first block, 17 in the second, 40
    // in the third. Ids 2, 5 and 16 are empty places in blocks that exist and give an empty text.
    // Id 100 belongs to the seventh block (100 / 16 + 1), which is absent, hence the error. A
    // buffer of 5 takes four characters and the terminator; a buffer of 1 takes the terminator
    // alone and returns 0.
    const Case cases[] = {
        {0, 64, 4, u"Zéro", 0},
        {1, 64, 15, u"Premier message", 0},
        {1, 5, 4, u"Prem", 0},
        {1, 1, 0, u"", 0},
        {17, 64, 18, u"Dix-sept: \"cité\"\r\n", 0},
        {40, 64, 32, u"Quarante, dans le troisième bloc", 0},
        {5, 64, 0, u"", 0},
        {2, 64, 0, u"", 0},
        {16, 64, 0, u"", 0},
        {100, 64, 0, u"", ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const Case &c : cases) {
        WCHAR sz[64];
        // The question mark would show through if a call that returns 0 left the buffer without a
        // terminator.
        sz[0] = u'?';
        SetLastError(0);
        int n = LoadStringW(m_hRes, c.uID, sz, c.cchBuffer);
        EXPECT_EQ(n, c.nExpected) << c.uID;
        EXPECT_EQ(std::u16string(sz), c.pszExpected) << c.uID;
        // Rows with a result of 0 and no error named are empty texts or a truncation to nothing;
        // their last error is left open.
        if (c.nExpected == 0 && c.dwError != 0) {
            EXPECT_EQ(GetLastError(), c.dwError) << c.uID;
        }
    }

    // A buffer size of 0 answers a read-only pointer to the unterminated text.
    const WCHAR *psz = nullptr;
    EXPECT_EQ(LoadStringW(m_hRes, 1, reinterpret_cast<LPWSTR>(&psz), 0), 15);
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(std::u16string(psz, 15), u"Premier message");

    // A module without a string table, like the launcher, has no string at all.
    WCHAR sz[8] = u"x";
    SetLastError(0);
    // FindResourceW reports ERROR_RESOURCE_DATA_NOT_FOUND for this same module, but LoadStringW
    // reports the missing name. The buffer is emptied even so.
    EXPECT_EQ(LoadStringW(m_hPlain, 1, sz, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(sz[0], 0);
    SetLastError(0);
    EXPECT_EQ(LoadStringW(m_hRes, 1, nullptr, 8), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

/* The version block of kpt_res.dll, read from the file. */
std::vector<uint8_t> VersionBlockOf(LPCWSTR pszFile)
{
    // Starts at a value other than 0 so that the check below proves the call wrote the zero
    // itself.
    DWORD dwHandle = 7;
    DWORD cb = GetFileVersionInfoSizeW(pszFile, &dwHandle);
    EXPECT_EQ(dwHandle, 0u);
    std::vector<uint8_t> block(cb);
    // An empty vector stands for either failure, no size or no data. The size is tested first so
    // that no copy into an empty buffer is attempted.
    if (cb == 0 || !GetFileVersionInfoW(pszFile, 0, cb, block.data()))
        block.clear();
    return block;
}

std::u16string QueryText(const std::vector<uint8_t> &block, LPCWSTR pszPath, UINT *pcch = nullptr)
{
    LPVOID pv = nullptr;
    UINT cch = 0;
    if (!VerQueryValueW(block.data(), pszPath, &pv, &cch))
        return u"<none>";
    if (pcch != nullptr)
        *pcch = cch;
    return std::u16string(static_cast<const char16_t *>(pv));
}

TEST(VersionInfoTest, ReadsTheVersionBlockWithoutLoading)
{
    // The file name is in capitals here and in small letters elsewhere, so the lookup of the file
    // has to ignore case.
    std::vector<uint8_t> block = VersionBlockOf(u"\\Windows\\KPT_RES.DLL");
    ASSERT_FALSE(block.empty()) << GetLastError();
    // Shows that reading the block loaded nothing. A reference to kpt_res.dll left open by an
    // earlier test in the same process would make this fail.
    EXPECT_EQ(GetModuleHandleW(u"kpt_res.dll"), nullptr);

    VS_FIXEDFILEINFO *pFixed = nullptr;
    UINT cb = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID *>(&pFixed), &cb));
    ASSERT_EQ(cb, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(pFixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(pFixed->dwFileVersionMS, 0x00120000u);
    EXPECT_EQ(pFixed->dwFileVersionLS, 0x00020000u);
    EXPECT_EQ(pFixed->dwProductVersionMS, 0x00120000u);

    LPVOID pv = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &pv, &cb));
    ASSERT_EQ(cb, 4u);
    // The pair is a language and a code page, read byte by byte as 16-bit numbers. Written in hex
    // one after the other, 040C and 04B0 form the name of the string table in the paths below.
    const uint8_t *pPair = static_cast<const uint8_t *>(pv);
    EXPECT_EQ(pPair[0] | (pPair[1] << 8), 0x040C);
    EXPECT_EQ(pPair[2] | (pPair[3] << 8), 0x04B0);

    struct Case {
        LPCWSTR pszPath;
        const char16_t *pszExpected;
        UINT cch;
    };
    // Lengths count characters with the terminator: "18.0" gives 5. Keys match without regard to
    // case and the leading backslash may be left out. Refused are a table of another language, a
    // key cut short (VersionV) and a path that stops at the table, which has no value of its own.
    const Case cases[] = {
        {u"\\StringFileInfo\\040C04B0\\VersionVI", u"06F180036f", 11},
        {u"\\StringFileInfo\\040c04b0\\productname", u"Dockmate180", 12},
        {u"\\StringFileInfo\\040C04B0\\FileDescription", u"Centre de contrôle des applications mobiles", 44},
        {u"\\StringFileInfo\\040C04B0\\KVVersion", u"18.0", 5},
        {u"StringFileInfo\\040C04B0\\FileVersion", u"18.0.2.0FAB", 12},
        {u"\\StringFileInfo\\040904E4\\VersionVI", u"<none>", 0},
        {u"\\StringFileInfo\\040C04B0\\VersionV", u"<none>", 0},
        {u"\\StringFileInfo\\040C04B0", u"<none>", 0},
    };
    for (const Case &c : cases) {
        UINT cch = 0;
        EXPECT_EQ(QueryText(block, c.pszPath, &cch), c.pszExpected);
        EXPECT_EQ(cch, c.cch);
    }

    // A copy cut short answers what it holds and never reads past it.
    std::vector<uint8_t> shortCopy(64);
    ASSERT_TRUE(GetFileVersionInfoW(u"\\Windows\\kpt_res.dll", 0, 64, shortCopy.data()));
    EXPECT_EQ(QueryText(shortCopy, u"\\StringFileInfo\\040C04B0\\VersionVI"), u"<none>");

    // Copies of every size into buffers of exactly that size: every query stays inside the copy
    // (the sanitizer build checks the reads); a buffer too small for the block's header, which
    // could not carry the cut length, is refused.
    DWORD cbBlock = GetFileVersionInfoSizeW(u"\\Windows\\kpt_res.dll", nullptr);
    // Makes sure that the loop runs through sizes on both sides of the 6-byte limit.
    ASSERT_GT(cbBlock, 6u);
    for (DWORD cb = 1; cb <= cbBlock; ++cb) {
        SCOPED_TRACE(cb);
        std::unique_ptr<uint8_t[]> pCopy(new uint8_t[cb]);
        SetLastError(0xDEADBEEF);
        BOOL bCopied = GetFileVersionInfoW(u"\\Windows\\kpt_res.dll", 0, cb, pCopy.get());
        // The block's header is three 16-bit words, the first of them its length. With 5 bytes the
        // copy is refused, with 6 it succeeds, though it can't hold a value yet.
        if (cb < 6) {
            EXPECT_FALSE(bCopied);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            continue;
        }
        ASSERT_TRUE(bCopied);
        for (const char16_t *pszPath : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040C04B0\\FileVersion",
                                        u"\\StringFileInfo\\040C04B0\\VersionVI"}) {
            void *pv = nullptr;
            UINT uLen = 0;
            // A query may fail on a cut copy. If it succeeds, the value must begin inside the
            // copy, or right at its end when nothing is left of it.
            if (VerQueryValueW(pCopy.get(), pszPath, &pv, &uLen) && pv != nullptr) {
                const uint8_t *p = static_cast<const uint8_t *>(pv);
                EXPECT_GE(p, pCopy.get());
                EXPECT_LE(p, pCopy.get() + cb);
            }
        }
    }
}

TEST(VersionInfoTest, BadFilesAreRefusedCleanly)
{
    std::string dir = DeviceRoot() + "/VersionTest";
    mkdir(dir.c_str(), 0700);
    std::vector<uint8_t> good = ReadHostFile(DeviceRoot() + "/Windows/kpt_res.dll");
    ASSERT_FALSE(good.empty());
    size_t offBlob = BlobOffset(good);
    ASSERT_NE(offBlob, 0u);

    // The file ends 100 bytes into the blob, so the module file itself is incomplete and the error
    // is one of format. The other damaged copies keep their full length and fail on the blob's
    // contents with ERROR_INVALID_DATA.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + offBlob + 100);
    std::vector<uint8_t> badMagic = good;
    badMagic[offBlob] = 'X';
    std::vector<uint8_t> beyond = good;
    // The blob has a 20-byte header followed by entries, and the data offset is 12 bytes into an
    // entry, thus at 32 for the first one. The new value points far past the blob and is close to
    // the 32-bit limit, where adding a size could wrap.
    PutU32(beyond, offBlob + 20 + 12, 0xFFFFFF00u); // first entry's data offset
    std::vector<uint8_t> hugeCount = good;
    // The entry count is at offset 12. At 20 bytes an entry, 0x10000000 of them need 0x140000000
    // bytes, which 32-bit arithmetic would cut to 0x40000000.
    PutU32(hugeCount, offBlob + 12, 0x10000000u);
    std::vector<uint8_t> longBlob = good;
    PutU32(longBlob, offBlob + 16, 0x7FFFFFFFu); // more than the anchor symbol holds
    const char text[] = "not a module at all";

    WriteHostFile(dir + "/truncated.dll", truncated);
    WriteHostFile(dir + "/badmagic.dll", badMagic);
    WriteHostFile(dir + "/beyond.dll", beyond);
    WriteHostFile(dir + "/hugecount.dll", hugeCount);
    WriteHostFile(dir + "/longblob.dll", longBlob);
    WriteHostFile(dir + "/text.dll", text, sizeof text);
    WriteHostFile(dir + "/empty.dll", text, 0);

    struct Case {
        LPCWSTR pszFile;
        DWORD dwError;
    };
    // A directory is answered like a missing file. What is no complete module is a bad format, a
    // module with a damaged blob is invalid data, and a sound module with no blob has no resource
    // data.
    const Case cases[] = {
        {u"\\VersionTest\\missing.dll", ERROR_FILE_NOT_FOUND},
        {u"\\VersionTest", ERROR_FILE_NOT_FOUND},
        {u"\\VersionTest\\text.dll", ERROR_BAD_EXE_FORMAT},
        {u"\\VersionTest\\empty.dll", ERROR_BAD_EXE_FORMAT},
        {u"\\VersionTest\\truncated.dll", ERROR_BAD_EXE_FORMAT},
        {u"\\VersionTest\\badmagic.dll", ERROR_INVALID_DATA},
        {u"\\VersionTest\\beyond.dll", ERROR_INVALID_DATA},
        {u"\\VersionTest\\hugecount.dll", ERROR_INVALID_DATA},
        {u"\\VersionTest\\longblob.dll", ERROR_INVALID_DATA},
        {u"\\Windows\\kpt_plain.dll", ERROR_RESOURCE_DATA_NOT_FOUND},
        {u"\\Windows\\coredll.dll", ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const Case &c : cases) {
        SetLastError(0);
        DWORD dwHandle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeW(c.pszFile, &dwHandle), 0u);
        EXPECT_EQ(GetLastError(), c.dwError);
        // Sixteen bytes are more than the 6 the header needs, so the error for a small buffer
        // can't hide the one of the file. Both functions must report the same error.
        uint8_t buffer[16];
        SetLastError(0);
        EXPECT_FALSE(GetFileVersionInfoW(c.pszFile, 0, sizeof buffer, buffer));
        EXPECT_EQ(GetLastError(), c.dwError);
    }

    // A loaded module whose blob does not hold together has no resources to offer.
    WriteHostFile(dir + "/kpt_badres.dll", badMagic);
    // Loading doesn't look at the blob, so the damaged copy loads; the damage shows at the first
    // lookup.
    HMODULE h = LoadLibraryW(u"\\VersionTest\\kpt_badres.dll");
    ASSERT_NE(h, nullptr) << GetLastError();
    SetLastError(0);
    EXPECT_EQ(FindResourceW(h, MAKEINTRESOURCEW(124), u"INFOEXE"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
    WCHAR sz[8];
    EXPECT_EQ(LoadStringW(h, 1, sz, 8), 0);
    FreeLibrary(h);
}

TEST(ResourceCompilerTest, RefusesBadScripts)
{
    std::string dir = DeviceRoot() + "/RcTest";
    mkdir(dir.c_str(), 0700);
    // The first script needs 4 + 1 bytes in a slot of 4. The others cover text and ids, a missing
    // input file, a version number of three parts, a value outside a block and an unknown word.
    const char *scripts[] = {
        "resource INFOEXE 124 slot 4 u32 1 u8 2\n", // larger than its slot
        "resource INFOEXE 124 wtext \"open\n",     // unterminated text
        "string 1 \"a\"\nstring 1 \"b\"\n",          // repeated id
        "resource RCDATA 1 file \"missing.bin\"\n",
        "resource RCDATA 0 u8 1\n",                  // ids start at 1
        "version\n fileversion 1.2.3\nend\n",
        "version\n value Key \"no block\"\nend\n",
        "frobnicate\n",
    };
    for (const char *pszScript : scripts) {
        WriteHostFile(dir + "/bad.rc", pszScript, strlen(pszScript));
        // The path of the compiler is a macro joined to the literals at compile time, so the build
        // has to define it as a string.
        EXPECT_EQ(RunShell(std::string("/usr/bin/python3 " KP_RESOURCE_COMPILER_PATH " ") + dir + "/bad.rc -o " + dir +
                      "/bad.cpp"),
                  1)
            << pszScript;
    }
    // The counterpart of the first bad script: a 4-byte value fills a 4-byte slot exactly and is
    // accepted.
    const char good[] = "resource INFOEXE 124 slot 4 u32 1\n";
    WriteHostFile(dir + "/good.rc", good, strlen(good));
    EXPECT_EQ(RunShell(std::string("/usr/bin/python3 " KP_RESOURCE_COMPILER_PATH " ") + dir + "/good.rc --bin " + dir +
                  "/good.bin"),
              0);
    // The sum is 64 bytes: the 20-byte header and one 20-byte entry, then 24 bytes for the name
    // and the data. INFOEXE takes 14 of these as seven 16-bit units.
    EXPECT_EQ(ReadHostFile(dir + "/good.bin").size(), 20u + 20u + 2u + 14u + 8u);
}

/* The patch tool fills a copy of kpt_res.dll as the desktop tools fill a launcher, and the
 * patched copy, loaded, reads back what was written; the appended data lies where the
 * description says. */
class PatchToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One folder per test: the tests of this fixture may run at the same time.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The result of mkdir is ignored, since the folder may remain from an earlier run or have
        // been made by a test running beside this one.
        mkdir((DeviceRoot() + "/PatchTest").c_str(), 0700);
        m_dir = DeviceRoot() + "/PatchTest/" + name;
        mkdir(m_dir.c_str(), 0700);
        m_device = u"\\PatchTest\\";
        // Test names are plain identifiers, so widening one character at a time gives the right
        // device path.
        for (char c : name)
            m_device.push_back(static_cast<char16_t>(c));
        // The default input of Patch; a test assigns another path to patch a different file.
        m_launcher = DeviceRoot() + "/Windows/kpt_res.dll";
    }
    // Output goes to the test's own folder. The arguments reach the shell as they are, so a value
    // with a space or a backslash needs quotes, as '\My Documents' below.
    int Patch(const std::string &out, const std::string &args)
    {
        return RunShell(std::string("/usr/bin/python3 " KP_PATCH_TOOL_PATH " ") + m_launcher + " " + m_dir + "/" + out +
                   " " + args);
    }
    std::string m_dir;
    std::u16string m_device; // m_dir as a device path
    std::string m_launcher;
};

TEST_F(PatchToolTest, FillsSlotsAndAppendsData)
{
    // The filler is not zero, so that the zero read at offset 703 later must come from the slot
    // and not from the list.
    std::vector<uint8_t> modules(703, 0x5A);
    memcpy(modules.data(), "***VRL list***", 14);
    WriteHostFile(m_dir + "/modules.bin", modules);
    // Longer than 65536 bytes, so a size or offset kept in 16 bits would be caught. The pattern
    // changes from byte to byte, so data shifted by a few bytes doesn't compare equal.
    std::vector<uint8_t> app(68830);
    for (size_t i = 0; i < app.size(); ++i)
        app[i] = static_cast<uint8_t>(i * 7);
    WriteHostFile(m_dir + "/app.kvl", app);
    const char ext[] = "external blb";
    // Twelve characters and the terminator make 13 bytes; the splash below is written without its
    // terminator, as 4.
    WriteHostFile(m_dir + "/ext.bin", ext, 13);
    const char splash[] = "PNG?";
    WriteHostFile(m_dir + "/splash.png", splash, 4);

    ASSERT_EQ(Patch("Appli.dll", "--module-list " + m_dir + "/modules.bin --app " + m_dir + "/app.kvl --external " +
                                     m_dir + "/ext.bin --splash " + m_dir + "/splash.png --wide 1618=Dockmate.KPP" +
                                     " --u32 1614=1 --u32 4280=18 --slot FILEPATH/109='\\My Documents' " +
                                     "--slot framework/134=Question"),
              0);

    std::vector<uint8_t> original = ReadHostFile(m_launcher);
    std::vector<uint8_t> patched = ReadHostFile(m_dir + "/Appli.dll");
    // Just the application, the external data and the splash are appended. The module list and the
    // slots are written in place and add nothing to the length.
    ASSERT_EQ(patched.size(), original.size() + app.size() + 13 + 4);

    HMODULE h = LoadLibraryW((m_device + u"\\Appli.dll").c_str());
    ASSERT_NE(h, nullptr) << GetLastError();
    HRSRC hDesc = FindResourceW(h, MAKEINTRESOURCEW(124), u"INFOEXE");
    ASSERT_NE(hDesc, nullptr);
    ASSERT_EQ(SizeofResource(h, hDesc), 4304u);
    const uint8_t *pDesc = static_cast<const uint8_t *>(LoadResource(h, hDesc));
    // Places are counted from the start of the file, not of the description. The application lies
    // at the original size, the external data 68830 bytes later and the splash another 13 after
    // that. The place of the external data is recorded twice, at offsets 0 and 1586.
    uint64_t offApp = GetU64(pDesc + 1574);
    EXPECT_EQ(offApp, original.size());
    EXPECT_EQ(GetU32(pDesc + 1582), app.size());
    EXPECT_EQ(GetU64(pDesc + 0), original.size() + app.size());
    EXPECT_EQ(GetU64(pDesc + 1586), original.size() + app.size());
    EXPECT_EQ(GetU32(pDesc + 1606), 13u);
    EXPECT_EQ(GetU64(pDesc + 2140), original.size() + app.size() + 13);
    EXPECT_EQ(GetU32(pDesc + 2148), 4u);
    // The list has a slot of 20480 bytes, so its true length of 703 has to be recorded here in the
    // description.
    EXPECT_EQ(GetU32(pDesc + 1602), 703u);
    EXPECT_EQ(GetU32(pDesc + 1614), 1u);
    EXPECT_EQ(GetU32(pDesc + 4280), 18u);
    EXPECT_EQ(WideAt(pDesc + 8), u"kp180vm.dll"); // kept from the launcher's own description
    EXPECT_EQ(WideAt(pDesc + 1618), u"Dockmate.KPP");
    EXPECT_EQ(memcmp(patched.data() + offApp, app.data(), app.size()), 0);
    EXPECT_EQ(memcmp(patched.data() + GetU64(pDesc), ext, 13), 0);
    EXPECT_EQ(memcmp(patched.data() + GetU64(pDesc + 2140), splash, 4), 0);

    HRSRC hList = FindResourceW(h, MAKEINTRESOURCEW(125), u"INFOEXE");
    ASSERT_NE(hList, nullptr);
    EXPECT_EQ(SizeofResource(h, hList), 20480u);
    const uint8_t *pList = static_cast<const uint8_t *>(LoadResource(h, hList));
    EXPECT_EQ(memcmp(pList, modules.data(), modules.size()), 0);
    // The byte right after the list: the rest of the slot is not left with other data.
    EXPECT_EQ(pList[703], 0);

    HRSRC hPath = FindResourceW(h, MAKEINTRESOURCEW(109), u"FILEPATH");
    ASSERT_NE(hPath, nullptr);
    EXPECT_EQ(WideAt(static_cast<const uint8_t *>(LoadResource(h, hPath))), u"\\My Documents");
    HRSRC hQuestion = FindResourceW(h, MAKEINTRESOURCEW(134), u"FRAMEWORK");
    ASSERT_NE(hQuestion, nullptr);
    EXPECT_EQ(WideAt(static_cast<const uint8_t *>(LoadResource(h, hQuestion))), u"Question");
    FreeLibrary(h);

    // The version block still reads from the patched file, and patching the patched copy
    // again replaces its appended data instead of adding to it.
    EXPECT_NE(GetFileVersionInfoSizeW((m_device + u"\\Appli.dll").c_str(), nullptr), 0u);
    m_launcher = m_dir + "/Appli.dll";
    // The new application is the 13-byte ext.bin. Had the old data been kept, the file would be
    // larger by the 68847 bytes appended before.
    ASSERT_EQ(Patch("Again.dll", "--app " + m_dir + "/ext.bin"), 0);
    std::vector<uint8_t> again = ReadHostFile(m_dir + "/Again.dll");
    EXPECT_EQ(again.size(), original.size() + 13);
}

/* A program reads its own resources through the null module handle; a patched copy of it,
 * with data appended after its image, still starts and reads what was filled in. */
TEST_F(PatchToolTest, PatchedProgramReadsItsOwnSlots)
{
    // An executable in place of the library, since the null module handle stands for the running
    // program.
    m_launcher = DeviceRoot() + "/Windows/kpt_resexe.exe";
    const char app[] = "application library";
    WriteHostFile(m_dir + "/app.kvl", app, sizeof app);
    ASSERT_EQ(Patch("Appli.exe", "--slot FILEPATH/109=Chemin --app " + m_dir + "/app.kvl"), 0);
    FILE *pipe = popen((m_dir + "/Appli.exe").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char sz[128] = {};
    // One byte is kept back from the buffer, and the text is built from the count read. The pipe
    // is read before pclose, which then waits for the program and gives its exit status.
    size_t cb = fread(sz, 1, sizeof sz - 1, pipe);
    int status = pclose(pipe);
    // The first part is string 1 of the string table, the second the text put into the slot by the
    // patch.
    EXPECT_EQ(std::string(sz, cb), "Premier message|Chemin\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<uint8_t> patched = ReadHostFile(m_dir + "/Appli.exe");
    ASSERT_GE(patched.size(), sizeof app);
    // The application is the sole data appended, so it must be the very end of the file.
    EXPECT_EQ(memcmp(patched.data() + patched.size() - sizeof app, app, sizeof app), 0);
}

/* The readable module list: marker, version, records sized as the version asks, end flag. */
TEST_F(PatchToolTest, BuildsTheModuleListFromText)
{
    struct Case {
        const char *pszVersion;
        uint32_t cbExpected;
    };
    // The list starts with 18 bytes and ends with a flag byte. For 0x5800 a record is a flag, the
    // name with its terminator and 4 more bytes: 1 + 12 + 4 = 17 for kp180vm.dll, and 18 for the
    // longer name. The two later versions add 4 bytes a record each, so the totals are 54, 62 and
    // 70.
    const Case cases[] = {{"0x5800", 18 + 17 + 18 + 1}, {"0x5801", 18 + 21 + 22 + 1}, {"0x5901", 18 + 25 + 26 + 1}};
    for (const Case &c : cases) {
        std::string text = std::string("# two records\nversion ") + c.pszVersion +
                           "\nmodule kp180vm.dll 0x27 0\nmodule kp180obj.dll 0x05 1 2458 1\n";
        WriteHostFile(m_dir + "/modules.txt", text.data(), text.size());
        // One file per case: a module once loaded is not read again from a replaced file.
        std::string name = std::string("List") + c.pszVersion + ".dll";
        ASSERT_EQ(Patch(name, "--module-list-text " + m_dir + "/modules.txt"), 0) << c.pszVersion;
        std::u16string device = m_device + u"\\List";
        for (const char *p = c.pszVersion; *p != 0; ++p)
            device.push_back(static_cast<char16_t>(*p));
        HMODULE h = LoadLibraryW((device + u".dll").c_str());
        ASSERT_NE(h, nullptr);
        const uint8_t *pDesc = static_cast<const uint8_t *>(LoadResource(h, FindResourceW(h, MAKEINTRESOURCEW(124), u"INFOEXE")));
        const uint8_t *pList = static_cast<const uint8_t *>(LoadResource(h, FindResourceW(h, MAKEINTRESOURCEW(125), u"INFOEXE")));
        ASSERT_NE(pDesc, nullptr);
        ASSERT_NE(pList, nullptr);
        // Offset 1602 must give the length of the built list, not of the text it was built from.
        EXPECT_EQ(GetU32(pDesc + 1602), c.cbExpected) << c.pszVersion;
        EXPECT_EQ(memcmp(pList, "***VRL list***", 14), 0);
        EXPECT_EQ(pList[14] | (pList[15] << 8), int(strtol(c.pszVersion, nullptr, 16)));
        EXPECT_EQ(pList[16] | (pList[17] << 8), 1);
        EXPECT_EQ(pList[18], 0x27);
        // Compares 12 bytes, which takes in the terminator of the 11-character name.
        EXPECT_EQ(memcmp(pList + 19, "kp180vm.dll", 12), 0);
        EXPECT_EQ(pList[c.cbExpected - 1], 0x80);
        if (strcmp(c.pszVersion, "0x5901") == 0) {
            // The longest record, compared whole: the flag 0x05, the name in 13 bytes, then the
            // numbers lowest byte first. 2458 is 0x099A and so appears as 9A 09 00 00. That makes
            // 26 bytes, starting at 18 + 25 = 43.
            const uint8_t second[] = {0x05, 'k', 'p', '1', '8', '0', 'o', 'b', 'j', '.', 'd', 'l', 'l', 0,
                                      1,    0,   1,   0,   0x9A, 0x09, 0, 0, 1, 0, 0, 0};
            EXPECT_EQ(memcmp(pList + 18 + 25, second, sizeof second), 0);
        }
        FreeLibrary(h);
    }
    // A version not among the three above, a record flag of 0x80 (the value that closes the list),
    // a record with too few numbers and an unknown word.
    const char *bad[] = {"version 0x5902\n", "module a.dll 0x80 1\n", "module a.dll 1\n", "frob\n"};
    for (const char *pszText : bad) {
        WriteHostFile(m_dir + "/bad.txt", pszText, strlen(pszText));
        EXPECT_EQ(Patch("Bad.dll", "--module-list-text " + m_dir + "/bad.txt"), 1) << pszText;
    }
}

TEST_F(PatchToolTest, RefusesWhatDoesNotFit)
{
    // One byte more than the 20480-byte slot of the module list, as 4305 below is one more than
    // the 4304 of the description.
    std::vector<uint8_t> big(20481, 1);
    WriteHostFile(m_dir + "/big.bin", big);
    std::vector<uint8_t> longDesc(4305, 1);
    WriteHostFile(m_dir + "/desc.bin", longDesc);
    // At two bytes a character this text fills the 1056-byte slot by itself and leaves no room for
    // the terminator.
    std::string longText(528, 'x');
    const char notElf[] = "plain text";
    WriteHostFile(m_dir + "/text.dll", notElf, sizeof notElf);
    struct Case {
        std::string out;
        std::string args;
    };
    // In the e.dll row a 4-byte value at 4302 would end at 4306, past the description's 4304. The
    // g.dll row puts the 20481-byte file into a slot of 256 bytes.
    const Case cases[] = {
        {"a.dll", "--module-list " + m_dir + "/big.bin"},
        {"b.dll", "--description " + m_dir + "/desc.bin"},
        {"c.dll", "--slot FILEPATH/110=" + longText},
        {"d.dll", "--slot NOSUCH/1=x"},
        {"e.dll", "--u32 4302=1"},
        {"f.dll", "--app " + m_dir + "/missing.bin"},
        {"g.dll", "--slot-file FRAMEWORK/IDR_AVERTISSEMENT=" + m_dir + "/big.bin"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Patch(c.out, c.args), 1) << c.args;
        struct stat st;
        // A refusal must leave no output behind, not even a partly written module.
        EXPECT_NE(stat((m_dir + "/" + c.out).c_str(), &st), 0) << c.args;
    }
    m_launcher = m_dir + "/text.dll";
    // There is nothing to fill in here, so the refusal comes from the input, which is no module.
    EXPECT_EQ(Patch("h.dll", ""), 1);
    // A text of 527 characters and its terminator fill a 1056-byte slot exactly.
    m_launcher = DeviceRoot() + "/Windows/kpt_res.dll";
    EXPECT_EQ(Patch("i.dll", "--slot FILEPATH/110=" + longText.substr(1)), 0);
}

} // namespace
