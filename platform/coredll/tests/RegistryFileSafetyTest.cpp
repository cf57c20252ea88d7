/*
 * The registry's file under hostile conditions: links and special files planted at the names
 * the store uses, files too large, too deep or with names too long to be a registry, and trees
 * that would be written back far larger than they were read.  Whatever is planted, nothing
 * outside the device root is read, created or written, no call blocks, and a damaged file
 * gives the empty registry of the damaged-file rule.  Each test runs on a scratch device root.
 */
#include "helpers/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

namespace {

class RegistryFileSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_LT(KpCtl_GetDeviceRoot(m_szOldRoot, sizeof m_szOldRoot), sizeof m_szOldRoot);
        m_outside = kpt::MakeTempDir("kpt_regout");
        m_root = kpt::MakeTempDir("kpt_regsafe");
        ASSERT_FALSE(m_root.empty());
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
        KpCtl_ResetRegistry();
        m_file = m_root + "/Windows/registry.txt";
    }

    void TearDown() override
    {
        KpCtl_ResetRegistry();
        KpCtl_SetDeviceRoot(m_szOldRoot);
        kpt::RemoveTree(m_root);
        kpt::RemoveTree(m_outside);
    }

    static void WriteFile(const std::string &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    static bool IsLink(const std::string &path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    static bool Exists(const std::string &path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }

    static LONG CreateAndClose(const char16_t *pszPath)
    {
        HKEY hKey = nullptr;
        LONG l = RegCreateKeyExW(HKEY_CURRENT_USER, pszPath, 0, nullptr, 0, 0, nullptr, &hKey, nullptr);
        if (l == ERROR_SUCCESS)
            RegCloseKey(hKey);
        return l;
    }

    static bool KeyExists(const char16_t *pszPath)
    {
        HKEY hKey = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, pszPath, 0, 0, &hKey) != ERROR_SUCCESS)
            return false;
        RegCloseKey(hKey);
        return true;
    }

    char m_szOldRoot[4096];
    std::string m_root;
    std::string m_outside;
    std::string m_file;
};

TEST_F(RegistryFileSafetyTest, LinksAtTheStoresNamesAreNeverFollowed)
{
    std::string dir = m_root + "/Windows";
    // The lock file: its target would be created outside the root.
    unlink((dir + "/registry.lock").c_str());
    ASSERT_EQ(symlink((m_outside + "/lock-target").c_str(), (dir + "/registry.lock").c_str()), 0);
    // The temporary file of a save, under the name an earlier store used: written through, it
    // would carry the whole registry out of the root.
    ASSERT_EQ(symlink((m_outside + "/tmp-target").c_str(), (m_file + ".tmp." + std::to_string(getpid())).c_str()),
              0);
    for (int i = 0; i < 8; ++i) {
        std::string name = m_file + ".tmp." + std::to_string(getpid()) + "." + std::to_string(i);
        ASSERT_EQ(symlink((m_outside + "/tmp-target").c_str(), name.c_str()), 0);
    }
    EXPECT_EQ(CreateAndClose(u"Inside"), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(u"Inside"));
    EXPECT_FALSE(Exists(m_outside + "/lock-target"));
    EXPECT_FALSE(Exists(m_outside + "/tmp-target"));
    EXPECT_FALSE(IsLink(m_file));
    EXPECT_NE(kpt::ReadHostFile(m_file).find("\"Inside\""), std::string::npos);
}

TEST_F(RegistryFileSafetyTest, ALinkAtTheRegistryFileIsADamagedFile)
{
    WriteFile(m_outside + "/registry.txt", "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"Outside\"\n");
    KpCtl_ResetRegistry();
    ASSERT_EQ(symlink((m_outside + "/registry.txt").c_str(), m_file.c_str()), 0);
    EXPECT_FALSE(KeyExists(u"Outside"));
    EXPECT_TRUE(IsLink(m_file + ".bad")); // the link itself is kept aside
    EXPECT_EQ(CreateAndClose(u"After"), ERROR_SUCCESS);
    EXPECT_FALSE(IsLink(m_file));
    EXPECT_EQ(kpt::ReadHostFile(m_outside + "/registry.txt"),
              "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"Outside\"\n");
}

TEST_F(RegistryFileSafetyTest, ALinkToAnEndlessDeviceIsNotRead)
{
    KpCtl_ResetRegistry();
    ASSERT_EQ(symlink("/dev/zero", m_file.c_str()), 0);
    EXPECT_FALSE(KeyExists(u"Anything"));
    EXPECT_EQ(CreateAndClose(u"After"), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(u"After"));
}

TEST_F(RegistryFileSafetyTest, SpecialFilesAtTheStoresNamesNeverBlock)
{
    const char *names[] = {"registry.txt", "registry.lock"};
    for (const char *pszName : names) {
        SCOPED_TRACE(pszName);
        KpCtl_ResetRegistry();
        std::string fifo = m_root + "/Windows/" + pszName;
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        // Should the call wait on the FIFO, a writer that comes and goes after a while releases
        // it, so that the test fails instead of hanging.
        std::atomic<bool> fDone{false};
        std::thread rescue([&] {
            for (int i = 0; i < 50 && !fDone; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!fDone) {
                int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    close(fd);
            }
        });
        auto start = std::chrono::steady_clock::now();
        LONG l = CreateAndClose(u"After");
        auto elapsed = std::chrono::steady_clock::now() - start;
        fDone = true;
        rescue.join();
        EXPECT_EQ(l, ERROR_SUCCESS);
        EXPECT_LT(elapsed, std::chrono::seconds(4));
        EXPECT_TRUE(KeyExists(u"After"));
        unlink(fifo.c_str());
        unlink((m_file + ".bad").c_str());
    }
}

TEST_F(RegistryFileSafetyTest, FilesBeyondTheRegistrysLimitsAreDamaged)
{
    auto deep = [](size_t nLevels, size_t cchName) {
        std::string text = "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\"";
        for (size_t i = 0; i < nLevels; ++i)
            text += " \"" + std::string(cchName, static_cast<char>('a' + i % 26)) + "\"";
        return text + "\n";
    };
    struct Case {
        const char *pszWhat;
        std::string text;
        bool fDamaged;
    } cases[] = {
        {"512 levels", deep(512, 1), false},
        {"513 levels", deep(513, 1), true},
        {"10000 levels", deep(10000, 1), true},
        {"a name of 255 characters", deep(1, 255), false},
        {"a name of 256 characters", deep(1, 256), true},
        // 132 KB read, but more than 16 MB once every key is written with its whole path.
        {"512 levels of 255 characters", deep(512, 255), true},
        {"larger than 16 MB", "KP-REGISTRY 1\n" + std::string(16u << 20, '#') + "\n", true},
        // Names no function could name: a NUL inside, raw or escaped.
        {"a NUL in a key name", std::string("KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"a\0b\"\n", 44), true},
        {"an escaped NUL in a key name", "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"a\\x00b\"\n", true},
        {"a NUL in a value name",
         "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"k\"\nvalue \"v\\x00w\" dword 0x00000001\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        KpCtl_ResetRegistry();
        unlink((m_file + ".bad").c_str());
        WriteFile(m_file, c.text);
        DWORD cSubKeys = 9;
        EXPECT_EQ(RegQueryInfoKeyW(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, &cSubKeys, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(cSubKeys, c.fDamaged ? 0u : 1u);
        EXPECT_EQ(Exists(m_file + ".bad"), c.fDamaged);
        // A save of what was loaded reads back the same.
        EXPECT_EQ(CreateAndClose(u"After"), ERROR_SUCCESS);
        EXPECT_TRUE(KeyExists(u"After"));
    }
}

TEST_F(RegistryFileSafetyTest, KeysDeeperThanTheFileCarriesAreRefused)
{
    std::u16string path;
    for (int i = 0; i < 512; ++i)
        path += i == 0 ? u"k" : u"\\k";
    EXPECT_EQ(CreateAndClose(path.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(CreateAndClose((path + u"\\k").c_str()), ERROR_INVALID_PARAMETER);
    // The deepest key survives a reload from the file (a rename changes its identity).
    ASSERT_EQ(rename(m_file.c_str(), (m_file + ".moved").c_str()), 0);
    ASSERT_EQ(rename((m_file + ".moved").c_str(), m_file.c_str()), 0);
    EXPECT_TRUE(KeyExists(path.c_str()));
}

/* Processor time of this process, user and system, in seconds.  The bounds below hold the
 * work itself: wall time stretches with whatever else the machine runs. */
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TEST_F(RegistryFileSafetyTest, ManySiblingsLoadInLinearTime)
{
    std::string text = "KP-REGISTRY 1\n";
    for (int i = 0; i < 100000; ++i)
        text += "key \"HKEY_CURRENT_USER\" \"k" + std::to_string(i) + "\"\nvalue \"v\" dword 0x00000001\n";
    WriteFile(m_file, text);
    const double dStart = ProcessCpuSeconds();
    EXPECT_TRUE(KeyExists(u"k99999"));
    EXPECT_LT(ProcessCpuSeconds() - dStart, 60.0);
}

} // namespace
