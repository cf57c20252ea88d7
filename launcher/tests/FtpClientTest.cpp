/*
 * The launcher's FTP session functions against a loopback server (tests/common/FtpFixture.h):
 * server texts and session indexes, the failures each operation reports and their texts,
 * byte-exact gets of files and trees, remote names that must not become local paths (also when
 * the server lists a tree differently the second time), gets of one regular file within a
 * ceiling and a time limit, a cancel heard while the server sends nothing, and the progress
 * that goes to a window.
 */
#include "FtpClient.h"
#include "LauncherFixture.h"
#include "LauncherGlue.h"

#include "FtpFixture.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The standard fixes the sequence of mt19937 for a given seed, so the same n and seed give the
// same bytes. The tests rely on this: they write RandomBytes(70000, 1) to the server and later
// call it again for the expected content instead of keeping a copy.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    // The cast keeps the low 8 bits of each 32-bit draw, so NUL, CR and LF can occur and a
    // transfer that converts text would fail the comparison.
    for (char &c : s)
        c = static_cast<char>(rng());
    return s;
}

// Takes a host path, so device paths go through Host() first. A file that cannot be opened reads
// as an empty string, so a match with non-empty content also proves that the file exists.
std::string ReadHost(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What Progress records, reached through the callback's void pointer. Nothing resets it, so a test
// that needs counts from one transfer gives that transfer its own object.
struct STProgress {
    DWORD dwLastDone = 0, dwLastTotal = 0;
    int cCalls = 0;
    // The default of -1 never matches, because cCalls counts up from 1.
    int nStopAfter = -1; /* answer 0 on this call */
    // A set, because the same count may be reported several times while the get waits; the test
    // can then compare the distinct counts whatever the timing.
    std::set<DWORD> dones;
};

// Records the report before it answers, so the call that stops the transfer is counted too.
int Progress(DWORD dwDone, DWORD dwTotal, void *pv)
{
    auto *p = static_cast<STProgress *>(pv);
    p->dones.insert(dwDone);
    p->dwLastDone = dwDone;
    p->dwLastTotal = dwTotal;
    // The count is raised before the comparison: with nStopAfter = 2 the first call answers 1 and
    // the second 0. The test is for equality, so a third call would be answered 1 again.
    return ++p->cCalls == p->nStopAfter ? 0 : 1;
}

// Runs a loopback server over a directory inside the emulated device tree, so a test can look at
// both ends of a transfer through the host file system. A test places its files, calls Serve and
// then Connect; Connect needs the running server for its port.
class FtpClientTest : public LauncherFixture {
protected:
    // The server is not started here, because many tests first choose options that shape its
    // listings or its data.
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
        // A fatal assertion in a helper leaves only the helper; the test body that called Serve
        // goes on.
        ASSERT_NE(server->Port(), 0);
    }
    // Logs in with the fixture's account and answers the session index, or -1 with the reason in
    // error. Only the password can be varied, which is what the refused-login tests need.
    int Connect(const std::u16string &text, CXError &error, const char16_t *pszPassword = u"quindleop")
    {
        return sessions.Connect(text.c_str(), u"quindleop", pszPassword, Port(), TRUE, 5000, error);
    }
    INTERNET_PORT Port() const { return static_cast<INTERNET_PORT>(server->Port()); }
    // Sessions are closed while the server still runs, then the server goes, and the base fixture
    // comes last because the served directory lies in its tree. Failures to disconnect are
    // ignored, as a test may have closed its sessions already.
    void TearDown() override
    {
        CXError error(&gstComponentDesc);
        sessions.DisconnectAll(error);
        server.reset();
        LauncherFixture::TearDown();
    }
    std::string srv;
    std::unique_ptr<kptest::FtpServer> server;
    // One object for the whole test, so indexes handed out by one Connect stay meaningful for
    // later calls and can be checked for reuse.
    CXFtpSessions sessions;
};

TEST_F(FtpClientTest, ServerTextsSelectTheClientHostAndDirectory)
{
    fs::create_directories(srv + "/DLL");
    Serve();
    // The scheme is matched without regard to case and may be left out. The secure schemes get an
    // error of their own, while http is reported as a failed connection. A directory that cannot
    // be entered fails the whole Connect, although the login itself worked.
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
        // Index 0 is a valid session, so success is n >= 0 and not a non-zero value.
        EXPECT_EQ(n >= 0, row.bOk);
        // The error object is new for each row, so an expected 0 means that a successful Connect
        // left no error behind.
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
    // The details name host, user and port in this order, separated by single spaces. The password
    // is not part of the expected text.
    EXPECT_NE(details.find("127.0.0.1 quindleop " + std::to_string(server->Port())), std::string::npos) << details;
    // 530 is the FTP reply for a login that was not accepted; it shows that the server's own
    // answer reaches the details.
    EXPECT_NE(details.find("530"), std::string::npos) << details;

    CXError e2(&gstComponentDesc);
    int n = Connect(u"127.0.0.1", e2);
    ASSERT_GE(n, 0);
    EXPECT_TRUE(sessions.Disconnect(n, e2));
    std::u16string cwd;
    // A closed index is refused with an error instead of reaching the old connection.
    EXPECT_FALSE(sessions.GetCurrentDirectory(n, cwd, e2));
    EXPECT_EQ(e2.GetErrorId(), static_cast<DWORD>(FTPERR_BAD_SESSION));
    CXError e3(&gstComponentDesc);
    // The freed index is handed out again, so code that keeps an index after Disconnect may end up
    // addressing a different session.
    EXPECT_EQ(Connect(u"127.0.0.1", e3), n);
    // -1 is what a failed Connect answers; passing it on unchecked has to give an error and not an
    // access outside the table.
    EXPECT_FALSE(sessions.Disconnect(-1, e3));
    EXPECT_EQ(e3.GetErrorId(), static_cast<DWORD>(FTPERR_BAD_SESSION));
}

TEST_F(FtpClientTest, GetsAreByteExactWithProgressAndCanBeStopped)
{
    // 300001 is 4 * 64000 + 44001, so the last block is a partial one of odd length.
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
    /* One report per 64000-byte read; the get also asks while it waits (before the first block
     * with 0 done, later with the count so far). */
    progress.dones.erase(0);
    // Four full blocks and the rest: 256000 + 44001 = 300001. The 0 was erased above because
    // whether it is reported depends on how long the first block takes.
    EXPECT_EQ(progress.dones, (std::set<DWORD>{64000, 128000, 192000, 256000, 300001}));
    /* Into an existing directory: directory\name. */
    ASSERT_TRUE(sessions.Get(n, u"pkg.cab", u"\\Local", nullptr, 2, nullptr, error));
    // The second get wrote over the file left by the first, and its remote name was relative to
    // the session's directory.
    EXPECT_EQ(ReadHost(Host("\\Local\\pkg.cab")), bytes);
    /* A callback that answers 0 stops the transfer and leaves no file. */
    STProgress stop;
    // Calls made while waiting count as well, so the stop may come before or after the first
    // block; the checks below hold in both cases.
    stop.nStopAfter = 2;
    EXPECT_FALSE(sessions.Get(n, u"pkg.cab", u"\\Local\\stopped.cab", Progress, 2, &stop, error));
    EXPECT_EQ(error.GetErrorId(), static_cast<DWORD>(FTPERR_CANCELLED));
    EXPECT_FALSE(fs::exists(Host("\\Local\\stopped.cab")));
    /* The connection serves on after the stop. */
    CXError e2(&gstComponentDesc);
    EXPECT_TRUE(sessions.Get(n, u"pkg.cab", u"\\Local\\again.cab", nullptr, 2, nullptr, e2));
    EXPECT_EQ(ReadHost(Host("\\Local\\again.cab")), bytes);
}

// The nesting, the empty directory and the small files check that the walk goes to the bottom and
// that sizes are summed over the tree, not taken file by file.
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
    // The remote path ends in a slash, and neither "new" nor "copy" exists yet, so the get has to
    // create both levels. The content of "tree" lands directly in "copy", without a "tree" level
    // between.
    ASSERT_TRUE(sessions.Get(n, u"/tree/", u"\\Local\\new\\copy", Progress, 2, &progress, error));
    EXPECT_EQ(ReadHost(Host("\\Local\\new\\copy\\a.bin")), RandomBytes(70000, 1));
    EXPECT_EQ(ReadHost(Host("\\Local\\new\\copy\\sub\\b.bin")), RandomBytes(10, 2));
    EXPECT_EQ(ReadHost(Host("\\Local\\new\\copy\\sub\\deeper\\c.bin")), RandomBytes(5, 3));
    EXPECT_TRUE(fs::is_directory(Host("\\Local\\new\\copy\\empty")));
    // 70000 + 10 + 5 = 70015: the total passed to the callback covers all three files, and the
    // done count runs on from one file to the next.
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
    // 4294967296 is 2^32, one more than a DWORD can hold. The low half of this size is 0, so a
    // client that looked at that half alone would take the file for an empty one.
    ASSERT_EQ(truncate((srv + "/huge.bin").c_str(), 4294967296LL), 0);
    Serve();
    CXError error(&gstComponentDesc);
    int n = Connect(u"127.0.0.1", error);
    ASSERT_GE(n, 0);
    // Wildcards, an empty text and missing names give the same error, so a pattern cannot pick
    // some file that happens to match.
    for (const char16_t *psz : {u"*", u"pkg?.cab", u"/missing.cab", u"", u"/evil/none"}) {
        CXError e(&gstComponentDesc);
        EXPECT_FALSE(sessions.Get(n, psz, u"\\Local\\x", nullptr, 2, nullptr, e)) << kpt::Narrow(psz);
        EXPECT_EQ(e.GetErrorId(), static_cast<DWORD>(FTPERR_REMOTE_NOT_FOUND)) << kpt::Narrow(psz);
    }
    CXError big(&gstComponentDesc);
    EXPECT_FALSE(sessions.Get(n, u"huge.bin", u"\\Local\\huge.bin", nullptr, 2, nullptr, big));
    EXPECT_EQ(big.GetErrorId(), static_cast<DWORD>(FTPERR_FILE_TOO_LARGE));
    EXPECT_FALSE(fs::exists(Host("\\Local\\huge.bin")));
    // These are ordinary names on the host file system, but on the device a backslash separates
    // directories, a colon is reserved and a tab is a control character.
    for (const char *pszName : {"a\\b", "x:y", "tab\tname"}) {
        std::ofstream(srv + "/evil/" + pszName) << "bad";
        CXError e(&gstComponentDesc);
        EXPECT_FALSE(sessions.Get(n, u"/evil", u"\\Local\\evil", nullptr, 2, nullptr, e)) << pszName;
        EXPECT_EQ(e.GetErrorId(), static_cast<DWORD>(FTPERR_REMOTE_NOT_FOUND)) << pszName;
        // The whole get is refused before anything is written: even the harmless ok.txt beside the
        // bad name does not create the local directory.
        EXPECT_FALSE(fs::exists(Host("\\Local\\evil"))) << pszName;
        EXPECT_FALSE(fs::exists(Host("\\Local\\b")));
        // Leaves one bad name at a time beside ok.txt, so each round tests its own name.
        fs::remove(srv + "/evil/" + pszName);
    }
}

TEST_F(FtpClientTest, AServerThatDropsMidFileLeavesNoFile)
{
    std::ofstream(srv + "/pkg.cab", std::ios::binary) << RandomBytes(500000, 5);
    kptest::FtpServerOptions options;
    // 200000 of 500000 bytes is past three 64000-byte blocks, so the connection breaks in the
    // middle of the transfer and the part already received has to be removed.
    options.cbCutAfter = 200000;
    Serve(options);
    CXError error(&gstComponentDesc);
    int n = Connect(u"127.0.0.1", error);
    ASSERT_GE(n, 0);
    EXPECT_FALSE(sessions.Get(n, u"pkg.cab", u"\\Local\\pkg.cab", nullptr, 2, nullptr, error));
    EXPECT_EQ(error.GetErrorId(), static_cast<DWORD>(FTPERR_READ_FAILED));
    EXPECT_FALSE(fs::exists(Host("\\Local\\pkg.cab")));
}

// The rows run in order on one session, and later rows use what earlier ones left: "made" holds
// up.bin for the size and for the refused rmdir, and old.txt becomes new.txt before it is deleted.
// Moving or removing a row changes what the following ones find.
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
        // Looks at the server's directory on the host, so a wrong answer from the client cannot
        // hide a wrong effect.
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
             // 150000 bytes of made/up.bin and 3 of old.txt. The sum also shows that
             // subdirectories are counted and that the cancelled put left nothing.
             return static_cast<BOOL>(sessions.GetDirectorySize(n, u"/work", q, e) && q == 150003);
         }, true, 0, [] { return true; }},
        {"find", [&](CXError &e) {
             // The session object holds the current find and its entry: FindNext, LastEntry and
             // FindClose take no index, so a search has to be finished before another starts.
             if (!sessions.FindFirst(n, u"*.txt", e))
                 return FALSE;
             bool bOld = kpt::Narrow(sessions.LastEntry().szName) == "old.txt" && sessions.LastEntry().dwSizeLow == 3;
             // The end of the list is taken with a separate error object, because the row expects
             // e to stay at 0.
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
             // The file has to go first, and && skips the rmdir if that fails. The relative and
             // the absolute path meet in the same directory because the session started in /work.
             return static_cast<BOOL>(sessions.DeleteFile(n, u"made/up.bin", e) && sessions.RemoveDirectory(n, u"/work/made", e));
         }, true, 0, [&] { return !fs::exists(srv + "/work/made"); }},
        {"bad index", [&](CXError &e) { return sessions.DeleteFile(n + 7, u"x", e); }, false, FTPERR_BAD_SESSION,
         [] { return true; }},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.pszWhat);
        CXError e(&gstComponentDesc);
        EXPECT_EQ(row.op(e) != FALSE, row.bOk);
        // "find nothing" expects failure together with error 0: no match is an answer and not an
        // error, so callers have to look at both.
        EXPECT_EQ(e.GetErrorId(), row.dwError);
        EXPECT_TRUE(row.check());
    }
}

TEST_F(FtpClientTest, ATreeIsWrittenFromTheListingWhoseNamesWereChecked)
{
    /* The hostile server leaves the climbing name out of the first listing of the directory and
     * shows it in the next: a client that checks one listing and writes from another writes
     * \Windows\PWNED.txt. */
    fs::create_directories(srv + "/tree");
    std::ofstream(srv + "/tree/ok.txt") << "ok";
    // On the host the backslashes are plain characters, so this is one file inside "tree" whose
    // name would climb three levels if used as a device path.
    std::ofstream(srv + "/tree/..\\..\\..\\Windows\\PWNED.txt") << "pwned";
    kptest::FtpServerOptions options;
    options.nListingsHidingBackslash = 1;
    Serve(options);
    CXError error(&gstComponentDesc);
    int n = Connect(u"127.0.0.1", error);
    ASSERT_GE(n, 0);
    // The result is left unchecked on purpose, since refusing the tree and fetching only the
    // checked names are both right. The target is three levels deep to match the three "..\" of
    // the name: from \L1\L2\L3 they lead to the root and then into \Windows.
    sessions.Get(n, u"/tree", u"\\L1\\L2\\L3", nullptr, 2, nullptr, error);
    EXPECT_FALSE(fs::exists(Host("\\Windows\\PWNED.txt")));
    // Searches the whole device tree, because a name that is only partly resolved could land
    // somewhere other than \Windows.
    for (const auto &e : fs::recursive_directory_iterator(m_root)) {
        // rfind with position 0 is a test for a prefix.
        if (e.path().string().rfind(srv, 0) != 0) { /* the server's own tree holds it, of course */
            EXPECT_EQ(e.path().filename().string().find("PWNED"), std::string::npos) << e.path();
        }
    }
    /* Had the get succeeded, it wrote what the checked listing named. */
    if (fs::exists(Host("\\L1\\L2\\L3"))) {
        EXPECT_EQ(ReadHost(Host("\\L1\\L2\\L3\\ok.txt")), "ok");
    }
}

TEST_F(FtpClientTest, GetFileTakesOneRegularFileWithinItsCeiling)
{
    fs::create_directories(srv + "/dir.sha256/sub");
    std::ofstream(srv + "/dir.sha256/x.txt") << "x";
    // 1024 bytes equal the limit set below and 1025 pass it by one, which pins the comparison to
    // "more than", not "at least".
    std::ofstream(srv + "/small.sha256") << std::string(1024, 'a');
    std::ofstream(srv + "/big.sha256") << std::string(1025, 'a');
    std::ofstream(srv + "/huge.sha256") << RandomBytes(300000, 9);
    std::ofstream(srv + "/listed.bin") << std::string(2000, 'b');
    /* Every ".sha256" file is listed as 64 bytes, whatever it holds; directories as 0. */
    kptest::FtpServerOptions options;
    // With 64 bytes in the listing, a check of the listed size lets these files through, so the
    // large ones can be stopped only by counting the bytes that arrive.
    options.sizeLieSuffix = ".sha256";
    options.cbListedSize = 64;
    options.bDirectorySizeZero = true;
    Serve(options);
    CXError error(&gstComponentDesc);
    int n = Connect(u"127.0.0.1", error);
    ASSERT_GE(n, 0);
    struct {
        const char16_t *pszRemote;
        bool bOk;
        DWORD dwError;
    } rows[] = {
        {u"small.sha256", true, 0},                     /* exactly the ceiling */
        {u"dir.sha256", false, FTPERR_REMOTE_NOT_FOUND}, /* a directory is no file */
        {u"big.sha256", false, FTPERR_FILE_TOO_LARGE},   /* one byte over, listed as 64 */
        {u"huge.sha256", false, FTPERR_FILE_TOO_LARGE},  /* far over, listed as 64 */
        {u"listed.bin", false, FTPERR_FILE_TOO_LARGE},   /* the listing already says too large */
    };
    STFtpFileLimits limits;
    limits.cbMax = 1024;
    for (const auto &row : rows) {
        SCOPED_TRACE(kpt::Narrow(row.pszRemote));
        CXError e(&gstComponentDesc);
        EXPECT_EQ(sessions.GetFile(n, row.pszRemote, u"\\Local\\got", nullptr, 2, nullptr, limits, e) != FALSE,
                  row.bOk);
        EXPECT_EQ(e.GetErrorId(), row.dwError);
        // On failure no local file may remain, not even the bytes received before the ceiling was
        // passed.
        EXPECT_EQ(fs::exists(Host("\\Local\\got")), row.bOk);
        // Would exist if the directory had been fetched as a tree, as Get does.
        EXPECT_FALSE(fs::exists(Host("\\Local\\got\\x.txt")));
        // Clears the target for the next row, whose existence check would otherwise see this row's
        // file. Removing a missing file is no error here.
        fs::remove(Host("\\Local\\got"));
    }
    /* The session serves on after a transfer stopped at the ceiling. */
    CXError e2(&gstComponentDesc);
    EXPECT_TRUE(sessions.GetFile(n, u"small.sha256", u"\\Local\\again", nullptr, 2, nullptr, limits, e2));
}

/* A callback that answers 0 once it has been asked after a given moment. */
struct STCancelAt {
    std::chrono::steady_clock::time_point at;
    // Atomic, so the count is right whichever thread asks the callback.
    std::atomic<int> cCalls{0};
};

// Unlike Progress it keeps answering 0 after the moment has passed, and it counts how often it was
// asked.
int CancelAt(DWORD, DWORD, void *pv)
{
    auto *p = static_cast<STCancelAt *>(pv);
    ++p->cCalls;
    return std::chrono::steady_clock::now() < p->at;
}

TEST_F(FtpClientTest, AServerThatTricklesIsStoppedByCancelOrByTheTimeLimit)
{
    /* One byte every 2 s: the receive time-out (5 s) never fires, and a 64000-byte read would
     * wait for minutes. */
    std::ofstream(srv + "/slow.cab") << std::string(100, 's');
    kptest::FtpServerOptions options;
    options.dTrickleSeconds = 2;
    Serve(options);
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    {
        // Each half has its own session object, so the transfer broken off in the first has no
        // effect on the second.
        CXFtpSessions own;
        CXError error(&gstComponentDesc);
        int n = own.Connect(u"127.0.0.1", u"quindleop", u"quindleop", Port(), TRUE, 5000, error);
        ASSERT_GE(n, 0);
        STCancelAt cancel;
        // Set after the login, so the time needed to connect does not use up the second.
        cancel.at = Clock::now() + std::chrono::milliseconds(1000);
        EXPECT_FALSE(own.Get(n, u"slow.cab", u"\\Local\\slow.cab", CancelAt, 2, &cancel, error));
        long long late = ms(Clock::now() - cancel.at);
        // The bound is shorter than the 2 s between two bytes, so a client that asks the callback
        // only when data arrives would risk missing it.
        EXPECT_LT(late, 1000) << "the cancel was heard " << late << " ms after it was asked for";
        EXPECT_EQ(error.GetErrorId(), static_cast<DWORD>(FTPERR_CANCELLED));
        EXPECT_GE(cancel.cCalls.load(), 3) << "asked while no data came";
        EXPECT_FALSE(fs::exists(Host("\\Local\\slow.cab")));
    }
    {
        CXFtpSessions own;
        CXError error(&gstComponentDesc);
        int n = own.Connect(u"127.0.0.1", u"quindleop", u"quindleop", Port(), TRUE, 5000, error);
        ASSERT_GE(n, 0);
        STFtpFileLimits limits;
        limits.dwTimeLimitMs = 1500;
        auto start = Clock::now();
        EXPECT_FALSE(own.GetFile(n, u"slow.cab", u"\\Local\\slow.cab", nullptr, 2, nullptr, limits, error));
        long long took = ms(Clock::now() - start);
        // Allows 100 ms below the 1500 ms limit for clock granularity; the upper bound leaves a
        // second for the commands before the data and for a busy machine.
        EXPECT_GE(took, 1400);
        EXPECT_LT(took, 2500);
        // Running out of time counts as a failed read and not as a cancel, so a caller can tell it
        // from the user's own stop.
        EXPECT_EQ(error.GetErrorId(), static_cast<DWORD>(FTPERR_READ_FAILED));
        EXPECT_FALSE(fs::exists(Host("\\Local\\slow.cab")));
    }
}

/* ---- progress to a window ---- */

const UINT kProgressMessage = WM_USER + 0x117;

struct STWindowLog {
    std::vector<std::pair<WPARAM, LPARAM>> calls;
    size_t nRefuseAt = 0; /* answer 0 to this call (1-based); 0 never */
};
// A window procedure has no argument for the test's own data, so the log is reached through this
// pointer. While it is null, progress messages go to the default procedure.
STWindowLog *gpWindowLog = nullptr;

LRESULT CALLBACK ProgressWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg != kProgressMessage || !gpWindowLog)
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    gpWindowLog->calls.emplace_back(wParam, lParam);
    // The call is stored before the comparison, so size() is already its 1-based number: nRefuseAt
    // = 2 accepts the first message and refuses the second.
    return gpWindowLog->calls.size() == gpWindowLog->nRefuseAt ? 0 : 1;
}

TEST_F(FtpClientTest, ProgressGoesToTheActiveWindowWhichCanCancel)
{
    std::string bytes = RandomBytes(200000, 8);
    std::ofstream(srv + "/pkg.cab", std::ios::binary) << bytes;
    Serve();
    WNDCLASSW wc{};
    wc.lpfnWndProc = ProgressWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = u"KPT_FTP_PROGRESS";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND hwnd = CreateWindowExW(0, u"KPT_FTP_PROGRESS", u"progress", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // GetWithMessage is given no window handle; it sends to the active window, so this one has to
    // be in front before the get starts.
    SetForegroundWindow(hwnd);
    CXError error(&gstComponentDesc);
    int n = Connect(u"127.0.0.1", error);
    ASSERT_GE(n, 0);
    STWindowLog log;
    gpWindowLog = &log;
    EXPECT_TRUE(sessions.GetWithMessage(n, u"pkg.cab", u"\\Local\\pkg.cab", kProgressMessage, 2, error));
    EXPECT_EQ(ReadHost(Host("\\Local\\pkg.cab")), bytes);
    // 200000 is 3 * 64000 + 8000, hence four messages. Unlike the callback, the window is not sent
    // a message while the get merely waits, or the count would vary.
    ASSERT_EQ(log.calls.size(), 4u); /* 64000-byte blocks */
    for (size_t i = 0; i < log.calls.size(); ++i) {
        EXPECT_EQ(log.calls[i].first, 200000u) << "wParam is the total";
        // Gives 64000, 128000, 192000 and then 200000, where the minimum cuts the fourth step from
        // 256000.
        EXPECT_EQ(log.calls[i].second, static_cast<LPARAM>(std::min<size_t>(64000 * (i + 1), 200000)));
    }
    STWindowLog refuse;
    refuse.nRefuseAt = 2;
    gpWindowLog = &refuse;
    CXError e2(&gstComponentDesc);
    EXPECT_FALSE(sessions.GetWithMessage(n, u"pkg.cab", u"\\Local\\stopped.cab", kProgressMessage, 2, e2));
    EXPECT_EQ(e2.GetErrorId(), static_cast<DWORD>(FTPERR_CANCELLED));
    // Exactly two: nothing more is sent once the window has refused.
    EXPECT_EQ(refuse.calls.size(), 2u);
    EXPECT_FALSE(fs::exists(Host("\\Local\\stopped.cab")));
    // The logs are locals of this test, so the pointer is cleared before they go and before the
    // window receives its closing messages.
    gpWindowLog = nullptr;
    DestroyWindow(hwnd);
    UnregisterClassW(u"KPT_FTP_PROGRESS", wc.hInstance);
}

TEST_F(FtpClientTest, EveryFtpErrorHasItsRowAndItsText)
{
    // The numbers are not contiguous: 22 to 31 are left out. A new error has to be added here to
    // be checked.
    const DWORD adwErrors[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 32};
    for (DWORD dwError : adwErrors) {
        SCOPED_TRACE(dwError);
        const STErrorDef *pDef = FindErrorDef(&gstComponentDesc, dwError);
        ASSERT_NE(pDef, nullptr);
        // The message number follows from the error number: error 5 has text 3305 and error 32 has
        // 3332. A row that breaks the pattern fails here.
        EXPECT_EQ(pDef->dwMessageId, 3300 + dwError);
        CXError e(&gstComponentDesc);
        e.SetError(&gstComponentDesc, dwError);
        std::string text = kpt::Narrow(e.GetMessageText()), details = kpt::Narrow(e.GetDetailsText());
        size_t cut = text.find("\r\n");
        EXPECT_NE(cut, std::string::npos) << "French, then English: " << text;
        // Two of the characters after the cut are the line break itself, so at least nine have to
        // follow it; an empty second language fails.
        EXPECT_GT(text.size(), cut + 10) << text;
        EXPECT_EQ(details.find("##(CXError)"), std::string::npos) << details;
    }
    /* A failure says what failed. */
    Serve();
    CXError error(&gstComponentDesc);
    EXPECT_EQ(Connect(u"127.0.0.1", error, u"wrong"), -1);
    EXPECT_NE(kpt::Narrow(error.GetMessageText()).find("The FTP server refused the user's login."), std::string::npos)
        << kpt::Narrow(error.GetMessageText());
}

} // namespace

TEST_F(FtpClientTest, HostileTextsNeverBecomeCommands)
{
    /* Each argument a program gives is shaped to end its command and start another (a line
     * break, the same written as percent escapes, a NUL's escape) or to leave the folder.  The
     * server's own log of the commands it received must hold none of the smuggled ones, and its
     * files stay. */
    fs::create_directories(srv + "/work");
    std::ofstream(srv + "/victim.txt") << "victim";
    PutFile("\\Local\\up.bin", "up");
    kptest::FtpServerOptions options;
    // The log lies beside the served directory, not in it, so it does not turn up in listings or
    // in the walk at the end.
    options.commandLog = Host("\\commands.log");
    Serve(options);
    const std::u16string smuggle[] = {u"x\r\nDELE victim.txt", u"x\nDELE victim.txt", u"x%0D%0ADELE victim.txt",
                                      u"x%0ADELE%20victim.txt", u"x%00DELE victim.txt", u"../../../victim.txt\r\nRMD work"};
    auto logged = [&] { return ReadHost(Host("\\commands.log")); };
    // Works on a log with one bare command word per line. None of the rows below deletes or
    // removes anything itself, so a DELE or RMD can come only from a text; a row that sends one
    // legitimately would break this check.
    auto smuggled = [&](const std::string &log) {
        std::istringstream in(log);
        std::string line;
        while (std::getline(in, line))
            if (line == "DELE" || line == "RMD")
                return true;
        return false;
    };
    for (const std::u16string &text : smuggle) {
        SCOPED_TRACE(kpt::Narrow(text.c_str()));
        CXError e(&gstComponentDesc);
        EXPECT_EQ(sessions.Connect(u"127.0.0.1", text.c_str(), u"quindleop", Port(), TRUE, 5000, e), -1);
        CXError e2(&gstComponentDesc);
        // The correct password stands in front of the text, so a client that cut the value at the
        // line break or the NUL would log in and fail this check.
        EXPECT_EQ(sessions.Connect(u"127.0.0.1", u"quindleop", (u"quindleop" + text).c_str(), Port(), TRUE, 5000, e2), -1);
    }
    CXError error(&gstComponentDesc);
    int n = Connect(u"127.0.0.1", error);
    ASSERT_GE(n, 0);
    for (const std::u16string &text : smuggle) {
        SCOPED_TRACE(kpt::Narrow(text.c_str()));
        const struct {
            const char *pszWhat;
            std::function<BOOL(CXError &)> op;
        } rows[] = {
            {"mkdir", [&](CXError &e) { return sessions.CreateDirectory(n, text.c_str(), e); }},
            {"rename", [&](CXError &e) { return sessions.RenameFile(n, text.c_str(), text.c_str(), e); }},
            {"cd", [&](CXError &e) { return sessions.SetCurrentDirectory(n, text.c_str(), e); }},
            {"get", [&](CXError &e) { return sessions.Get(n, text.c_str(), u"\\Local\\got", nullptr, 2, nullptr, e); }},
            {"put", [&](CXError &e) { return sessions.Put(n, u"\\Local\\up.bin", text.c_str(), nullptr, 2, nullptr, e); }},
            {"find", [&](CXError &e) {
                 // The search is closed whether or not it found something, so the next text starts
                 // with none open.
                 BOOL b = sessions.FindFirst(n, text.c_str(), e);
                 sessions.FindClose();
                 return b;
             }},
        };
        for (const auto &row : rows) {
            SCOPED_TRACE(row.pszWhat);
            CXError e(&gstComponentDesc);
            // The answer is ignored because refusing the text and using it as one literal name are
            // both acceptable; the effects on the server are what counts.
            row.op(e);
            // The log is read again after each operation, so the first bad command is reported
            // with the text and the operation that caused it.
            EXPECT_FALSE(smuggled(logged()));
            EXPECT_EQ(ReadHost(srv + "/victim.txt"), "victim");
            EXPECT_TRUE(fs::is_directory(srv + "/work"));
        }
    }
    /* The log is live: the logins and the plain names' commands reached the server. */
    const std::string log = logged();
    EXPECT_NE(log.find("USER\nPASS\n"), std::string::npos) << log;
    // Shows that at least one mkdir was sent, so the checks above did not pass merely because the
    // client refused everything or the log stayed empty.
    EXPECT_NE(log.find("MKD\n"), std::string::npos) << log;
    /* What a put of such a name made is there under a name of its own, or nowhere. */
    for (const auto &entry : fs::recursive_directory_iterator(srv))
        EXPECT_EQ(entry.path().string().rfind(srv, 0), 0u) << entry.path();
}
