/*
 * Device paths to host paths: components found without case (ASCII and Latin-1), missing ones
 * kept as given, ".." held at the root, and symbolic links refused rather than followed.  Each
 * test lays out a small device root of its own.
 */
#include <kpctl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The device root is a setting that outlives a test, so SetUp records the one in force, points it
// at a fresh temporary tree, and TearDown puts the old one back before removing the tree.
class DevicePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // KpCtl_GetDeviceRoot answers at least the buffer size when the root does not fit, and
        // TearDown could not restore a root that was not wholly saved.
        ASSERT_LT(KpCtl_GetDeviceRoot(m_szOldRoot, sizeof m_szOldRoot), sizeof m_szOldRoot);
        char szTemplate[] = "/tmp/kpt_devXXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_root = szTemplate;
        mkdir((m_root + "/Windows").c_str(), 0755);
        std::ofstream(m_root + "/Windows/Win.INI") << "[x]\n";
        mkdir((m_root + "/Dossier \xC3\x89t\xC3\xA9").c_str(), 0755); // "Dossier Été"
        symlink("/tmp", (m_root + "/link").c_str());
        // This link leads back to the very folder it lies in, so a refusal here shows that a link
        // is refused even when its target is inside the root.
        symlink("../Windows", (m_root + "/Windows/inner").c_str());
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
        char szRoot[4096];
        KpCtl_GetDeviceRoot(szRoot, sizeof szRoot);
        m_root = szRoot; // canonical form
    }

    void TearDown() override
    {
        KpCtl_SetDeviceRoot(m_szOldRoot);
        std::string command = "rm -rf '" + m_root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    char m_szOldRoot[4096];
    std::string m_root;
};

TEST_F(DevicePathTest, MapsDevicePathsUnderTheRoot)
{
    struct Case {
        const char16_t *pszDevice;
        const char *pszHost; // under the root; null when the mapping must fail
        DWORD dwError;
    } cases[] = {
        {u"\\windows\\WIN.ini", "/Windows/Win.INI", 0},
        {u"Windows/win.ini", "/Windows/Win.INI", 0},
        {u"\\WINDOWS\\new\\File.txt", "/Windows/new/File.txt", 0},
        {u"\\dossier \u00C9T\u00C9\\a", "/Dossier \xC3\x89t\xC3\xA9/a", 0},
        {u"\\..\\..\\Windows\\.\\win.ini", "/Windows/Win.INI", 0},
        {u"\\Windows\\..\\..\\..\\etc\\passwd", "/etc/passwd", 0},
        {u"\\", "", 0},
        {u"\\link", nullptr, ERROR_FILE_NOT_FOUND},
        {u"\\LINK\\passwd", nullptr, ERROR_PATH_NOT_FOUND},
        {u"\\Windows\\inner\\win.ini", nullptr, ERROR_PATH_NOT_FOUND},
        {u"\\Windows\\inner\\..\\win.ini", "/Windows/Win.INI", 0},
    };
    // A link as the last component fails with ERROR_FILE_NOT_FOUND, one on the way with
    // ERROR_PATH_NOT_FOUND. In \Windows\inner\..\win.ini the ".." cancels the link by name before
    // it is looked at, so the path maps to /Windows/Win.INI.
    for (const Case &c : cases) {
        char sz[4096];
        SetLastError(0);
        size_t n = KpCtl_HostPath(c.pszDevice, sz, sizeof sz);
        if (c.pszHost == nullptr) {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(GetLastError(), c.dwError);
            continue;
        }
        std::string expected = m_root + c.pszHost;
        if (expected.empty())
            expected = "/";
        // On success n is the length without the terminator, so exactly n characters are compared.
        EXPECT_EQ(std::string(sz, n), expected);
    }
}

TEST_F(DevicePathTest, ShortBufferGetsTheSizeNeeded)
{
    std::string expected = m_root + "/Windows/Win.INI";
    char sz[8];
    // When the buffer is too small the answer counts the terminator as well, hence the + 1; a
    // caller can pass null and 0 first, then allocate just that much.
    EXPECT_EQ(KpCtl_HostPath(u"\\windows\\win.ini", sz, sizeof sz), expected.size() + 1);
    EXPECT_EQ(KpCtl_HostPath(u"\\windows\\win.ini", nullptr, 0), expected.size() + 1);
    EXPECT_EQ(KpCtl_GetDeviceRoot(sz, sizeof sz), m_root.size() + 1);
}

TEST_F(DevicePathTest, RootMustBeADirectory)
{
    SetLastError(0);
    EXPECT_FALSE(KpCtl_SetDeviceRoot((m_root + "/missing").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // An existing path is not enough: a regular file is turned down as a root too.
    EXPECT_FALSE(KpCtl_SetDeviceRoot((m_root + "/Windows/Win.INI").c_str()));
    EXPECT_FALSE(KpCtl_SetDeviceRoot(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

} // namespace
