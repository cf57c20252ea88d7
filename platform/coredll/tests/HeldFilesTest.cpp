/*
 * Files the device holds: the registry file, a file another process holds, a running program
 * and a file this process holds.  Every way of writing one (each opening that writes or
 * truncates, delete, move away, itself or with its folder, a replacing move or copy onto it)
 * fails with the sharing error and leaves its bytes as they were, read back from the host;
 * reading it stays open.  Once the holder lets go (its process killed, its holds let go) the
 * file is an ordinary file again.
 */
#include "helpers/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Answer {
    BOOL fOk;
    DWORD dwError;
};

Answer Opened(HANDLE h)
{
    DWORD dwError = GetLastError();
    if (h == INVALID_HANDLE_VALUE)
        return {FALSE, dwError};
    CloseHandle(h);
    return {TRUE, dwError};
}

Answer Done(BOOL fOk) { return {fOk, fOk ? 0 : GetLastError()}; }

/* One way to change the file at a device path; the sibling "\other" exists beside it. */
struct Write {
    const char *pszName;
    std::function<Answer(const std::u16string &)> run;
};

const std::vector<Write> &Writes()
{
    static const std::vector<Write> s_writes = {
        {"open for writing",
         [](const std::u16string &p) {
             return Opened(CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
         }},
        {"create always (truncates)",
         [](const std::u16string &p) {
             return Opened(CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
         }},
        {"truncate existing",
         [](const std::u16string &p) {
             return Opened(CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr));
         }},
        {"open always for writing",
         [](const std::u16string &p) {
             return Opened(CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
         }},
        {"delete", [](const std::u16string &p) { return Done(DeleteFileW(p.c_str())); }},
        {"move away", [](const std::u16string &p) { return Done(MoveFileW(p.c_str(), u"\\moved")); }},
        {"replacing move onto",
         [](const std::u16string &p) { return Done(MoveFileExW(u"\\other", p.c_str(), MOVEFILE_REPLACE_EXISTING)); }},
        {"copy onto", [](const std::u16string &p) { return Done(CopyFileW(u"\\other", p.c_str(), FALSE)); }},
    };
    return s_writes;
}

class HeldFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_LT(KpCtl_GetDeviceRoot(m_szImage, sizeof m_szImage), sizeof m_szImage);
        m_root = kpt::MakeTempDir("kpt_held");
        ASSERT_FALSE(m_root.empty());
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
        std::filesystem::create_directories(m_root + "/Windows");
    }

    void TearDown() override
    {
        if (m_pi.hProcess != nullptr)
            kpt::EndChild(m_pi);
        KpCtl_SetDeviceRoot(m_szImage);
        kpt::RemoveTree(m_root);
    }

    std::string Host(const std::u16string &device) const
    {
        char sz[4096];
        size_t n = KpCtl_HostPath(device.c_str(), sz, sizeof sz);
        return n > 0 && n < sizeof sz ? std::string(sz, n) : std::string();
    }

    void Put(const std::string &host, const std::string &bytes) const
    {
        std::ofstream(host, std::ios::binary) << bytes;
    }

    void CopyFromImage(const char *pszName) const
    {
        std::filesystem::copy_file(std::string(m_szImage) + "/Windows/" + pszName, m_root + "/Windows/" + pszName);
    }

    /* Every write of the table fails with 32 and leaves the file's bytes; reading still works. */
    void ExpectHeld(const std::u16string &path, const char *pszWhat) const
    {
        const std::string host = Host(path);
        const std::string before = kpt::ReadHostFile(host);
        ASSERT_FALSE(before.empty()) << pszWhat;
        for (const Write &write : Writes()) {
            Put(m_root + "/other", "the other file");
            SetLastError(0xDEADBEEF);
            Answer answer = write.run(path);
            EXPECT_FALSE(answer.fOk) << pszWhat << ": " << write.pszName;
            EXPECT_EQ(answer.dwError, DWORD(ERROR_SHARING_VIOLATION)) << pszWhat << ": " << write.pszName;
            EXPECT_EQ(kpt::ReadHostFile(host), before) << pszWhat << ": " << write.pszName;
            EXPECT_EQ(kpt::ReadHostFile(m_root + "/other"), "the other file") << pszWhat << ": " << write.pszName;
            EXPECT_FALSE(std::filesystem::exists(m_root + "/moved")) << pszWhat << ": " << write.pszName;
        }
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << pszWhat << ": reading";
        CloseHandle(h);
        EXPECT_TRUE(CopyFileW(path.c_str(), u"\\copy", FALSE)) << pszWhat << ": copying it elsewhere";
        EXPECT_EQ(kpt::ReadHostFile(m_root + "/copy"), before) << pszWhat;
    }

    /* The file takes a write again. */
    void ExpectFree(const std::u16string &path, const char *pszWhat) const
    {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << pszWhat << ": " << GetLastError();
        CloseHandle(h);
        EXPECT_EQ(kpt::ReadHostFile(Host(path)), "") << pszWhat;
    }

    void StartChild(const std::string &mode, const std::map<std::string, std::string> &vars)
    {
        std::string out = m_root + "/" + mode + ".out";
        unlink(out.c_str()); // an earlier child's report must not be taken for this one's
        std::map<std::string, std::string> all = vars;
        all["KPT_OUT"] = out;
        ASSERT_TRUE(kpt::StartChild(mode, all, nullptr, &m_pi));
        ASSERT_TRUE(kpt::WaitForFile(out));
    }

    char m_szImage[4096];
    std::string m_root;
    PROCESS_INFORMATION m_pi = {};
};

TEST_F(HeldFilesTest, TheRegistryFileIsTheSystems)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Held", 0, nullptr, 0, 0, nullptr, &hKey, nullptr), 0);
    DWORD dw = 42;
    ASSERT_EQ(RegSetValueExW(hKey, u"Answer", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dw), 4), 0);
    ExpectHeld(u"\\Windows\\registry.txt", "registry");
    ExpectHeld(u"\\WINDOWS\\REGISTRY.TXT", "registry in capitals");
    /* Nor does it move with its folder. */
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(MoveFileW(u"\\Windows", u"\\Old"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(std::filesystem::exists(m_root + "/Windows/registry.txt"));
    /* The registry itself still writes its file, and reads what it wrote. */
    dw = 43;
    ASSERT_EQ(RegSetValueExW(hKey, u"Answer", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dw), 4), 0);
    DWORD dwRead = 0, cb = 4, dwType = 0;
    ASSERT_EQ(RegQueryValueExW(hKey, u"Answer", nullptr, &dwType, reinterpret_cast<BYTE *>(&dwRead), &cb), 0);
    EXPECT_EQ(dwRead, 43u);
    RegCloseKey(hKey);
}

TEST_F(HeldFilesTest, AnotherProcesssHoldEndsWithIt)
{
    Put(m_root + "/store.db", "the store's bytes");
    std::filesystem::create_directories(m_root + "/Data/Deep");
    Put(m_root + "/Data/Deep/kept.db", "kept");
    CopyFromImage("kpt_child.exe");
    StartChild("hold", {{"KPT_HOST", Host(u"\\store.db")}});
    ASSERT_EQ(kpt::ReadHostFile(m_root + "/hold.out"), "held");
    ExpectHeld(u"\\store.db", "held by a child");
    ExpectHeld(u"\\STORE.DB", "held by a child, named in capitals");
    kpt::EndChild(m_pi);
    ExpectFree(u"\\store.db", "after the child died");

    /* A folder holding a held file, at any depth, does not move; a folder beside it does. */
    StartChild("hold", {{"KPT_HOST", Host(u"\\Data\\Deep\\kept.db")}});
    std::filesystem::create_directories(m_root + "/Dat");
    for (const char16_t *pszFolder : {u"\\Data", u"\\data\\deep"}) {
        SetLastError(0xDEADBEEF);
        EXPECT_FALSE(MoveFileW(pszFolder, u"\\Moved"));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    }
    EXPECT_TRUE(MoveFileW(u"\\Dat", u"\\Dat2")) << GetLastError();
    EXPECT_EQ(kpt::ReadHostFile(m_root + "/Data/Deep/kept.db"), "kept");
    kpt::EndChild(m_pi);
    EXPECT_TRUE(MoveFileW(u"\\Data", u"\\Moved")) << GetLastError();
    EXPECT_EQ(kpt::ReadHostFile(m_root + "/Moved/Deep/kept.db"), "kept");
}

TEST_F(HeldFilesTest, ARunningProgramIsHeld)
{
    CopyFromImage("kpt_child.exe");
    /* The child holds its own file from its start, before its report. */
    Put(m_root + "/dummy", "x");
    StartChild("hold", {{"KPT_HOST", Host(u"\\dummy")}});
    ExpectHeld(u"\\Windows\\kpt_child.exe", "running program");
    kpt::EndChild(m_pi);
    EXPECT_TRUE(DeleteFileW(u"\\Windows\\kpt_child.exe")) << GetLastError();
}

TEST_F(HeldFilesTest, HoldsAreCountedAndAMissingFileIsMadeFreely)
{
    Put(m_root + "/mine.txt", "mine");
    const std::string host = Host(u"\\mine.txt");
    ASSERT_TRUE(KpCtl_HoldFile(host.c_str()));
    ASSERT_TRUE(KpCtl_HoldFile(host.c_str()));
    KpCtl_LetGoFile(host.c_str());
    ExpectHeld(u"\\mine.txt", "held twice, let go once");
    KpCtl_LetGoFile(host.c_str());
    ExpectFree(u"\\mine.txt", "let go twice");
    KpCtl_LetGoFile(host.c_str()); // one too many changes nothing

    /* A hold of a path with no file yet keeps nobody from making it. */
    const std::string absent = Host(u"\\later.txt");
    ASSERT_TRUE(KpCtl_HoldFile(absent.c_str()));
    HANDLE h = CreateFileW(u"\\later.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    KpCtl_LetGoFile(absent.c_str());
    SetLastError(0xDEADBEEF);
    EXPECT_FALSE(KpCtl_HoldFile(""));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

} // namespace
