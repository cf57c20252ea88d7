/*
 * Names the device never allows in a file name, refused by every file and directory call with
 * ERROR_INVALID_NAME and nothing made on disk: a component holding ':', '*', '?', '"', '<',
 * '>', '|' or a control character.  The case that matters is "\C:\evil.dll", what a caller gets
 * by joining an archive's "C:\evil.dll" to the root: it must not become a folder "C:".  Each
 * call runs with the last error set to a sentinel first, as Wine's file tests do; the names
 * the device does allow (the root-relative form, a drive designator that starts a path, other
 * punctuation) still work.
 */
#include <kpctl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr DWORD kSentinel = 0xDEADBEEF;

class InvalidNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_LT(KpCtl_GetDeviceRoot(m_szOldRoot, sizeof m_szOldRoot), sizeof m_szOldRoot);
        char szTemplate[] = "/tmp/kpt_namesXXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_root = szTemplate;
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
        std::ofstream(m_root + "/good.txt") << "good";
        ASSERT_EQ(mkdir((m_root + "/dir").c_str(), 0755), 0);
    }

    void TearDown() override
    {
        KpCtl_SetDeviceRoot(m_szOldRoot);
        EXPECT_EQ(std::system(("rm -rf '" + m_root + "'").c_str()), 0);
    }

    /* The names directly under the root and under \dir. */
    std::set<std::string> Listing() const
    {
        std::set<std::string> names;
        for (const char *pszSub : {"", "/dir"}) {
            DIR *d = opendir((m_root + pszSub).c_str());
            if (d == nullptr)
                continue;
            while (dirent *e = readdir(d))
                names.insert(std::string(pszSub) + "/" + e->d_name);
            closedir(d);
        }
        return names;
    }

    std::string m_root;
    char m_szOldRoot[4096];
};

/* One call with the name under test; true when it answered success. */
struct Call {
    const char *label;
    std::function<bool(const char16_t *)> run;
};

const Call kCalls[] = {
    {"CreateFileW CREATE_ALWAYS",
     [](const char16_t *p) {
         HANDLE h = CreateFileW(p, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
         const bool ok = h != INVALID_HANDLE_VALUE;
         if (ok)
             CloseHandle(h);
         return ok;
     }},
    {"CreateFileW OPEN_ALWAYS",
     [](const char16_t *p) {
         HANDLE h = CreateFileW(p, GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
         const bool ok = h != INVALID_HANDLE_VALUE;
         if (ok)
             CloseHandle(h);
         return ok;
     }},
    {"CreateFileW OPEN_EXISTING",
     [](const char16_t *p) {
         HANDLE h = CreateFileW(p, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         const bool ok = h != INVALID_HANDLE_VALUE;
         if (ok)
             CloseHandle(h);
         return ok;
     }},
    {"DeleteFileW", [](const char16_t *p) { return DeleteFileW(p) != FALSE; }},
    {"GetFileAttributesW", [](const char16_t *p) { return GetFileAttributesW(p) != INVALID_FILE_ATTRIBUTES; }},
    {"SetFileAttributesW", [](const char16_t *p) { return SetFileAttributesW(p, FILE_ATTRIBUTE_NORMAL) != FALSE; }},
    {"CreateDirectoryW", [](const char16_t *p) { return CreateDirectoryW(p, nullptr) != FALSE; }},
    {"RemoveDirectoryW", [](const char16_t *p) { return RemoveDirectoryW(p) != FALSE; }},
    {"MoveFileW to it", [](const char16_t *p) { return MoveFileW(u"\\good.txt", p) != FALSE; }},
    {"MoveFileW from it", [](const char16_t *p) { return MoveFileW(p, u"\\moved.txt") != FALSE; }},
    {"MoveFileExW to it",
     [](const char16_t *p) { return MoveFileExW(u"\\good.txt", p, MOVEFILE_REPLACE_EXISTING) != FALSE; }},
    {"CopyFileW to it", [](const char16_t *p) { return CopyFileW(u"\\good.txt", p, FALSE) != FALSE; }},
    {"CopyFileW from it", [](const char16_t *p) { return CopyFileW(p, u"\\copy.txt", FALSE) != FALSE; }},
    {"FindFirstFileW in it",
     [](const char16_t *p) {
         WIN32_FIND_DATAW fd;
         HANDLE h = FindFirstFileW((std::u16string(p) + u"\\*").c_str(), &fd);
         const bool ok = h != INVALID_HANDLE_VALUE;
         if (ok)
             FindClose(h);
         return ok;
     }},
    {"GetTempFileNameW in it",
     [](const char16_t *p) {
         WCHAR sz[MAX_PATH + 1];
         return GetTempFileNameW(p, u"kpt", 0, sz) != 0;
     }},
    {"GetDiskFreeSpaceExW",
     [](const char16_t *p) {
         ULARGE_INTEGER a, b, c;
         return GetDiskFreeSpaceExW(p, &a, &b, &c) != FALSE;
     }},
};

} // namespace

TEST_F(InvalidNameTest, EveryCallRefusesANameTheDeviceNeverAllows)
{
    const char16_t *apszNames[] = {
        u"\\C:\\evil.dll", // an archive's "C:\evil.dll" joined to the root
        u"\\C:",          u"\\a:b",      u"\\dir\\a:b", u"\\x:y\\f.txt", u"\\a\"b",      u"\\a<b",
        u"\\a>b",         u"\\a|b",      u"\\a*b",      u"\\a?b",        u"\\a\x01" u"b", u"\\a\x1f" u"b",
        u"\\dir\\a\tb",   u"C:evil.dll", u"/C:/evil.dll",
    };
    const std::set<std::string> before = Listing();
    for (const char16_t *pszName : apszNames) {
        for (const Call &call : kCalls) {
            SetLastError(kSentinel);
            EXPECT_FALSE(call.run(pszName)) << call.label;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << call.label;
        }
        EXPECT_EQ(Listing(), before);
    }
    /* The pattern of a search may hold the wildcards, and nothing else a name may not hold. */
    WIN32_FIND_DATAW fd;
    for (const char16_t *pszPattern : {u"\\a:*", u"\\dir\\|*", u"\\\"*", u"\\<*", u"\\*\x02"}) {
        SetLastError(kSentinel);
        EXPECT_EQ(FindFirstFileW(pszPattern, &fd), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    }
    /* A temporary name whose prefix holds one. */
    WCHAR sz[MAX_PATH + 1];
    SetLastError(kSentinel);
    EXPECT_EQ(GetTempFileNameW(u"\\dir", u"a:b", 0, sz), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(Listing(), before);
}

TEST_F(InvalidNameTest, NamesTheDeviceAllowsStillWork)
{
    /* Root-relative and plain forms, '/' separators, other punctuation, a drive designator that
     * starts the path (kept as a folder of that name at the root). */
    ASSERT_TRUE(CreateDirectoryW(u"\\Windows", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"C:", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"C:\\temp", nullptr));
    const char16_t *apszNames[] = {u"\\Windows\\x.dll", u"Windows/y.dll", u"\\a b.txt",     u"\\a#b;c+d,e=f.txt",
                                   u"\\caf\u00e9.txt",  u"\\dir\\..\\z.txt", u"C:\\temp\\TRACE.TXT", u"c:/temp/t2.txt"};
    for (const char16_t *pszName : apszNames) {
        SetLastError(kSentinel);
        HANDLE h = CreateFileW(pszName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        CloseHandle(h);
        EXPECT_NE(GetFileAttributesW(pszName), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(DeleteFileW(pszName));
    }
    struct stat st;
    EXPECT_EQ(stat((m_root + "/C:/temp").c_str(), &st), 0);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(u"C:\\*", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    WCHAR sz[MAX_PATH + 1];
    EXPECT_NE(GetTempFileNameW(u"\\Windows", u"kpt", 0, sz), 0u);
    EXPECT_TRUE(DeleteFileW(sz));
}

TEST_F(InvalidNameTest, ModulesProgramsAndVersionBlocksRefuseSuchNamesToo)
{
    /* Files that only a refused name leads to: a folder "C:" made on the host side. */
    ASSERT_EQ(mkdir((m_root + "/C:").c_str(), 0755), 0);
    std::ofstream(m_root + "/C:/evil.dll") << "not a module";
    std::ofstream(m_root + "/C:/evil.exe") << "#!/bin/sh\nexit 0\n";
    ASSERT_EQ(chmod((m_root + "/C:/evil.exe").c_str(), 0755), 0);
    for (const char16_t *pszName : {u"\\C:\\evil.dll", u"\\a|b.dll", u"\\dir\\a?b"}) {
        SetLastError(kSentinel);
        EXPECT_EQ(LoadLibraryW(pszName), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << "LoadLibraryW";
        DWORD dwHandle = 0;
        SetLastError(kSentinel);
        EXPECT_EQ(GetFileVersionInfoSizeW(pszName, &dwHandle), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << "GetFileVersionInfoSizeW";
    }
    PROCESS_INFORMATION pi = {};
    SetLastError(kSentinel);
    EXPECT_FALSE(CreateProcessW(u"\\C:\\evil.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << "CreateProcessW";
}
