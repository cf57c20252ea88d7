/*
 * The launcher's FTP session functions against a loopback server (tests/common/FtpFixture.h):
 * server texts and session indexes, the failures each operation reports, byte-exact gets of
 * files and trees, and remote names that must not become local paths.
 */
#include "FtpClient.h"
#include "LauncherFixture.h"
#include "LauncherGlue.h"

#include "FtpFixture.h"

#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(rng());
    return s;
}

std::string ReadHost(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct STProgress {
    DWORD dwLastDone = 0, dwLastTotal = 0;
    int cCalls = 0;
    int nStopAfter = -1; /* answer 0 on this call */
};

int Progress(DWORD dwDone, DWORD dwTotal, void *pv)
{
    auto *p = static_cast<STProgress *>(pv);
    p->dwLastDone = dwDone;
    p->dwLastTotal = dwTotal;
    return ++p->cCalls == p->nStopAfter ? 0 : 1;
}

class FtpClientTest : public LauncherFixture {
protected:
    void SetUp() override
    {
        LauncherFixture::SetUp();
        srv = Host("\\Srv");
        fs::create_directories(srv);
        MakeDir("\\Local");
    }
    void Serve(const kptest::FtpServerOptions &options = {})
    {
        server.reset(new kptest::FtpServer(srv, options));
        ASSERT_NE(server->Port(), 0);
    }
    int Connect(const std::u16string &text, CXError &error, const char16_t *pszPassword = u"quindleop")
    {
        return sessions.Connect(text.c_str(), u"quindleop", pszPassword, Port(), TRUE, 5000, error);
    }
    INTERNET_PORT Port() const { return static_cast<INTERNET_PORT>(server->Port()); }
    void TearDown() override
    {
        CXError error(&gstComponentDesc);
        sessions.DisconnectAll(error);
        server.reset();
        LauncherFixture::TearDown();
    }
    std::string srv;
    std::unique_ptr<kptest::FtpServer> server;
    CXFtpSessions sessions;
};

TEST_F(FtpClientTest, ServerTextsSelectTheClientHostAndDirectory)
{
    fs::create_directories(srv + "/DLL");
    Serve();
    struct {
        const char16_t *pszText;
        bool bOk;
        DWORD dwError;
    } rows[] = {{u"ftp://127.0.0.1/DLL", true, 0},   {u"FTP://127.0.0.1", true, 0},
                {u"127.0.0.1/DLL", true, 0},         {u"ftps://127.0.0.1/DLL", false, FTPERR_NO_CLIENT},
                {u"ftpes://127.0.0.1", false, FTPERR_NO_CLIENT}, {u"sftp://127.0.0.1", false, FTPERR_NO_CLIENT},
                {u"http://127.0.0.1/DLL", false, FTPERR_CONNECTION_FAILED},
                {u"ftp://127.0.0.1/missing", false, FTPERR_CHDIR_FAILED}};
    for (const auto &row : rows) {
        SCOPED_TRACE(kpt::Narrow(row.pszText));
        CXError error(&gstComponentDesc);
        int n = Connect(row.pszText, error);
        EXPECT_EQ(n >= 0, row.bOk);
        EXPECT_EQ(error.GetErrorId(), row.dwError);
        if (n < 0)
            continue;
        std::u16string cwd;
        EXPECT_TRUE(sessions.GetCurrentDirectory(n, cwd, error));
        std::u16string text = row.pszText;
        EXPECT_EQ(kpt::Narrow(cwd), text.find(u"/DLL") != std::u16string::npos ? "/DLL" : "/");
        EXPECT_TRUE(sessions.Disconnect(n, error));
    }
}

TEST_F(FtpClientTest, RefusedLoginAndDisconnectedIndexes)
{
    Serve();
    CXError error(&gstComponentDesc);
    EXPECT_EQ(Connect(u"127.0.0.1", error, u"wrong"), -1);
    EXPECT_EQ(error.GetErrorId(), static_cast<DWORD>(FTPERR_LOGIN_REFUSED));
    std::string details = kpt::Narrow(error.GetDetailsText());
    EXPECT_NE(details.find("127.0.0.1 quindleop " + std::to_string(server->Port())), std::string::npos) << details;
    EXPECT_NE(details.find("530"), std::string::npos) << details;

    CXError e2(&gstComponentDesc);
    int n = Connect(u"127.0.0.1", e2);
    ASSERT_GE(n, 0);
    EXPECT_TRUE(sessions.Disconnect(n, e2));
    std::u16string cwd;
    EXPECT_FALSE(sessions.GetCurrentDirectory(n, cwd, e2));
    EXPECT_EQ(e2.GetErrorId(), static_cast<DWORD>(FTPERR_BAD_SESSION));
    CXError e3(&gstComponentDesc);
    EXPECT_EQ(Connect(u"127.0.0.1", e3), n);
    EXPECT_FALSE(sessions.Disconnect(-1, e3));
    EXPECT_EQ(e3.GetErrorId(), static_cast<DWORD>(FTPERR_BAD_SESSION));
}

TEST_F(FtpClientTest, GetsAreByteExactWithProgressAndCanBeStopped)
{
    std::string bytes = RandomBytes(300001, 4);
    std::ofstream(srv + "/pkg.cab", std::ios::binary) << bytes;
    Serve();
    CXError error(&gstComponentDesc);
    int n = Connect(u"127.0.0.1", error);
    ASSERT_GE(n, 0);
    STProgress progress;
    ASSERT_TRUE(sessions.Get(n, u"/pkg.cab", u"\\Local\\pkg.cab", Progress, 2, &progress, error));
    EXPECT_EQ(ReadHost(Host("\\Local\\pkg.cab")), bytes);
    EXPECT_EQ(progress.dwLastDone, 300001u);
    EXPECT_EQ(progress.dwLastTotal, 300001u);
    EXPECT_EQ(progress.cCalls, 5); /* 64000-byte reads */
    /* Into an existing directory: directory\name. */
    ASSERT_TRUE(sessions.Get(n, u"pkg.cab", u"\\Local", nullptr, 2, nullptr, error));
    EXPECT_EQ(ReadHost(Host("\\Local\\pkg.cab")), bytes);
    /* A callback that answers 0 stops the transfer and leaves no file. */
    STProgress stop;
    stop.nStopAfter = 2;
    EXPECT_FALSE(sessions.Get(n, u"pkg.cab", u"\\Local\\stopped.cab", Progress, 2, &stop, error));
    EXPECT_EQ(error.GetErrorId(), static_cast<DWORD>(FTPERR_CANCELLED));
    EXPECT_FALSE(fs::exists(Host("\\Local\\stopped.cab")));
    /* The connection serves on after the stop. */
    CXError e2(&gstComponentDesc);
    EXPECT_TRUE(sessions.Get(n, u"pkg.cab", u"\\Local\\again.cab", nullptr, 2, nullptr, e2));
    EXPECT_EQ(ReadHost(Host("\\Local\\again.cab")), bytes);
}

TEST_F(FtpClientTest, GetOfADirectoryBuildsTheTree)
{
    fs::create_directories(srv + "/tree/sub/deeper");
    fs::create_directories(srv + "/tree/empty");
    std::ofstream(srv + "/tree/a.bin", std::ios::binary) << RandomBytes(70000, 1);
    std::ofstream(srv + "/tree/sub/b.bin", std::ios::binary) << RandomBytes(10, 2);
    std::ofstream(srv + "/tree/sub/deeper/c.bin", std::ios::binary) << RandomBytes(5, 3);
    Serve();
    CXError error(&gstComponentDesc);
    int n = Connect(u"127.0.0.1", error);
    ASSERT_GE(n, 0);
    STProgress progress;
    ASSERT_TRUE(sessions.Get(n, u"/tree/", u"\\Local\\new\\copy", Progress, 2, &progress, error));
    EXPECT_EQ(ReadHost(Host("\\Local\\new\\copy\\a.bin")), RandomBytes(70000, 1));
    EXPECT_EQ(ReadHost(Host("\\Local\\new\\copy\\sub\\b.bin")), RandomBytes(10, 2));
    EXPECT_EQ(ReadHost(Host("\\Local\\new\\copy\\sub\\deeper\\c.bin")), RandomBytes(5, 3));
    EXPECT_TRUE(fs::is_directory(Host("\\Local\\new\\copy\\empty")));
    EXPECT_EQ(progress.dwLastTotal, 70015u);
    EXPECT_EQ(progress.dwLastDone, 70015u);
    UINT64 qwSize = 0;
    EXPECT_TRUE(sessions.GetDirectorySize(n, u"/tree", qwSize, error));
    EXPECT_EQ(qwSize, 70015u);
}

TEST_F(FtpClientTest, BadRemotePathsAndNamesWriteNothing)
{
    fs::create_directories(srv + "/evil");
    std::ofstream(srv + "/evil/ok.txt") << "ok";
    truncate((srv + "/huge.bin").c_str(), 0); /* created below */
    std::ofstream(srv + "/huge.bin").close();
    ASSERT_EQ(truncate((srv + "/huge.bin").c_str(), 4294967296LL), 0);
    Serve();
    CXError error(&gstComponentDesc);
    int n = Connect(u"127.0.0.1", error);
    ASSERT_GE(n, 0);
    for (const char16_t *psz : {u"*", u"pkg?.cab", u"/missing.cab", u"", u"/evil/none"}) {
        CXError e(&gstComponentDesc);
        EXPECT_FALSE(sessions.Get(n, psz, u"\\Local\\x", nullptr, 2, nullptr, e)) << kpt::Narrow(psz);
        EXPECT_EQ(e.GetErrorId(), static_cast<DWORD>(FTPERR_REMOTE_NOT_FOUND)) << kpt::Narrow(psz);
    }
    CXError big(&gstComponentDesc);
    EXPECT_FALSE(sessions.Get(n, u"huge.bin", u"\\Local\\huge.bin", nullptr, 2, nullptr, big));
    EXPECT_EQ(big.GetErrorId(), static_cast<DWORD>(FTPERR_FILE_TOO_LARGE));
    EXPECT_FALSE(fs::exists(Host("\\Local\\huge.bin")));
    for (const char *pszName : {"a\\b", "x:y", "tab\tname"}) {
        std::ofstream(srv + "/evil/" + pszName) << "bad";
        CXError e(&gstComponentDesc);
        EXPECT_FALSE(sessions.Get(n, u"/evil", u"\\Local\\evil", nullptr, 2, nullptr, e)) << pszName;
        EXPECT_EQ(e.GetErrorId(), static_cast<DWORD>(FTPERR_REMOTE_NOT_FOUND)) << pszName;
        EXPECT_FALSE(fs::exists(Host("\\Local\\evil"))) << pszName;
        EXPECT_FALSE(fs::exists(Host("\\Local\\b")));
        fs::remove(srv + "/evil/" + pszName);
    }
}

TEST_F(FtpClientTest, AServerThatDropsMidFileLeavesNoFile)
{
    std::ofstream(srv + "/pkg.cab", std::ios::binary) << RandomBytes(500000, 5);
    kptest::FtpServerOptions options;
    options.cbCutAfter = 200000;
    Serve(options);
    CXError error(&gstComponentDesc);
    int n = Connect(u"127.0.0.1", error);
    ASSERT_GE(n, 0);
    EXPECT_FALSE(sessions.Get(n, u"pkg.cab", u"\\Local\\pkg.cab", nullptr, 2, nullptr, error));
    EXPECT_EQ(error.GetErrorId(), static_cast<DWORD>(FTPERR_READ_FAILED));
    EXPECT_FALSE(fs::exists(Host("\\Local\\pkg.cab")));
}

TEST_F(FtpClientTest, TheOtherOperations)
{
    fs::create_directories(srv + "/work");
    std::ofstream(srv + "/work/old.txt") << "old";
    PutFile("\\Local\\up.bin", RandomBytes(150000, 6));
    Serve();
    CXError error(&gstComponentDesc);
    int n = Connect(u"127.0.0.1/work", error);
    ASSERT_GE(n, 0);
    STProgress stop;
    stop.nStopAfter = 1;
    struct {
        const char *pszWhat;
        std::function<BOOL(CXError &)> op;
        bool bOk;
        DWORD dwError;
        std::function<bool()> check;
    } rows[] = {
        {"mkdir", [&](CXError &e) { return sessions.CreateDirectory(n, u"made", e); }, true, 0,
         [&] { return fs::is_directory(srv + "/work/made"); }},
        {"mkdir again", [&](CXError &e) { return sessions.CreateDirectory(n, u"made", e); }, false, FTPERR_MKDIR_FAILED,
         [] { return true; }},
        {"put", [&](CXError &e) { return sessions.Put(n, u"\\Local\\up.bin", u"made/up.bin", nullptr, 2, nullptr, e); },
         true, 0, [&] { return ReadHost(srv + "/work/made/up.bin") == RandomBytes(150000, 6); }},
        {"cancelled put", [&](CXError &e) { return sessions.Put(n, u"\\Local\\up.bin", u"half.bin", Progress, 2, &stop, e); },
         false, FTPERR_CANCELLED, [&] { return !fs::exists(srv + "/work/half.bin"); }},
        {"put of a missing file", [&](CXError &e) { return sessions.Put(n, u"\\Local\\none", u"none", nullptr, 2, nullptr, e); },
         false, FTPERR_NOT_CREATED, [&] { return !fs::exists(srv + "/work/none"); }},
        {"size", [&](CXError &e) {
             UINT64 q = 0;
             return static_cast<BOOL>(sessions.GetDirectorySize(n, u"/work", q, e) && q == 150003);
         }, true, 0, [] { return true; }},
        {"find", [&](CXError &e) {
             if (!sessions.FindFirst(n, u"*.txt", e))
                 return FALSE;
             bool bOld = kpt::Narrow(sessions.LastEntry().szName) == "old.txt" && sessions.LastEntry().dwSizeLow == 3;
             CXError e2(&gstComponentDesc);
             BOOL bMore = sessions.FindNext(e2);
             sessions.FindClose();
             return static_cast<BOOL>(bOld && !bMore);
         }, true, 0, [] { return true; }},
        {"find nothing", [&](CXError &e) { return sessions.FindFirst(n, u"*.none", e); }, false, 0, [] { return true; }},
        {"rename", [&](CXError &e) { return sessions.RenameFile(n, u"old.txt", u"new.txt", e); }, true, 0,
         [&] { return fs::exists(srv + "/work/new.txt") && !fs::exists(srv + "/work/old.txt"); }},
        {"rename missing", [&](CXError &e) { return sessions.RenameFile(n, u"old.txt", u"x.txt", e); }, false,
         FTPERR_RENAME_FAILED, [] { return true; }},
        {"delete", [&](CXError &e) { return sessions.DeleteFile(n, u"new.txt", e); }, true, 0,
         [&] { return !fs::exists(srv + "/work/new.txt"); }},
        {"delete missing", [&](CXError &e) { return sessions.DeleteFile(n, u"new.txt", e); }, false, FTPERR_DELETE_FAILED,
         [] { return true; }},
        {"rmdir not empty", [&](CXError &e) { return sessions.RemoveDirectory(n, u"made", e); }, false, FTPERR_RMDIR_FAILED,
         [] { return true; }},
        {"rmdir", [&](CXError &e) {
             return static_cast<BOOL>(sessions.DeleteFile(n, u"made/up.bin", e) && sessions.RemoveDirectory(n, u"/work/made", e));
         }, true, 0, [&] { return !fs::exists(srv + "/work/made"); }},
        {"bad index", [&](CXError &e) { return sessions.DeleteFile(n + 7, u"x", e); }, false, FTPERR_BAD_SESSION,
         [] { return true; }},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.pszWhat);
        CXError e(&gstComponentDesc);
        EXPECT_EQ(row.op(e) != FALSE, row.bOk);
        EXPECT_EQ(e.GetErrorId(), row.dwError);
        EXPECT_TRUE(row.check());
    }
}

} // namespace
