/*
 * The Internet library against a live server (tests/common/FtpFixture.h): what it logs, one
 * login for many operations, the same entries from MLSD and LIST, the error codes of each kind
 * of failure with the server's reply, and byte-exact reads that never mistake a broken transfer
 * for the end of the file.
 */
#include <wininet.h>

#include "FtpFixture.h"
#include "kpctl.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Widens byte by byte without decoding, so the text must be ASCII.
std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The reverse of W: it keeps the low byte of each unit up to the terminator, so it too is exact
// for ASCII only. The pointer must not be null.
std::string Narrow(const WCHAR *p)
{
    std::string s;
    for (; *p; ++p)
        s += static_cast<char>(*p);
    return s;
}

// The buffer holds 1,048,576 characters. The smaller of the returned count and the buffer size is
// used, so a larger count cannot stretch the string with characters that were never filled in.
std::string DebugLog()
{
    std::u16string buf(1 << 20, u'\0');
    size_t n = KpCtl_GetDebugLog(&buf[0], buf.size());
    buf.resize(std::min(n, buf.size()));
    return std::string(buf.begin(), buf.end());
}

// Gives an empty string when the call fails, so a test comparing the first four characters with a
// reply code then fails on the comparison. cch goes in as the capacity in characters, not bytes.
std::string LastResponse()
{
    WCHAR sz[1024];
    DWORD dwError = 0, cch = 1024;
    if (!InternetGetLastResponseInfoW(&dwError, sz, &cch))
        return "";
    return Narrow(sz);
}

// The same seed gives the same bytes again, so a test can write a file and later recompute its
// expected content instead of keeping it. The bytes may be of any value, line breaks and zeros
// included, which is what makes a text-mode change visible.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(rng());
    return s;
}

// The stream is a temporary that is destroyed, and so flushed and closed, at the end of the
// statement; the server therefore finds the complete file once this returns.
void WriteFile(const fs::path &p, const std::string &bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Gives each test an empty server root under a new temporary directory, and closes the handles
// that the test leaves in hSession and hConnect. Other handles are the test's own to close.
class WinInetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/kpt_wininetXXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "srv");
    }
    void TearDown() override
    {
        // The connection is closed before the session it was made from. A test that closes
        // hConnect itself must set it to null, or it would be closed a second time here. Server
        // objects are locals of the test bodies and are already destroyed at this point.
        if (hConnect)
            InternetCloseHandle(hConnect);
        if (hSession)
            InternetCloseHandle(hSession);
        fs::remove_all(root);
    }
    // Opens the session on the first call and reuses it afterwards. The caller decides where the
    // returned handle is kept; only one stored in hConnect is closed by TearDown.
    HINTERNET Connect(int nPort, const char *pszUser = "quindleop", const char *pszPassword = "quindleop",
                      DWORD dwTimeout = 5000)
    {
        if (!hSession)
            hSession = InternetOpenW(u"Corvan 18.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        // The timeouts are set on the shared session before every connect, so a short one, such as
        // the 200 ms in ErrorTable, lasts only until the next Connect puts 5000 back.
        for (DWORD opt : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
            InternetSetOptionW(hSession, opt, &dwTimeout, sizeof dwTimeout);
        return InternetConnectW(hSession, u"127.0.0.1", static_cast<INTERNET_PORT>(nPort), W(pszUser).c_str(),
                                W(pszPassword).c_str(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    }
    // Returns the bytes received and sets dwError to 0 only if the end of the file was reached.
    // After a failed read it returns what came before the failure along with the error, so callers
    // must look at both.
    std::string ReadAll(HINTERNET hConn, const char *pszName, DWORD &dwError)
    {
        dwError = 0;
        HINTERNET h = FtpOpenFileW(hConn, W(pszName).c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        if (!h) {
            dwError = GetLastError();
            return "";
        }
        std::string out;
        // Files larger than the buffer take several reads: 1,000,000 bytes need at least 16 that
        // bring data, and one more to report the end.
        std::vector<char> buf(64000);
        for (;;) {
            DWORD cb = 0;
            // A failed call and a successful call with zero bytes are different outcomes: the
            // first is a broken transfer, the second the end of the file.
            if (!InternetReadFile(h, buf.data(), 64000, &cb)) {
                dwError = GetLastError();
                break;
            }
            if (cb == 0)
                break;
            out.append(buf.data(), cb);
        }
        // The error was saved before this call, which could replace the last error. Without the
        // close the connection would stay busy, and the next operation on it would fail with
        // 12110.
        InternetCloseHandle(h);
        return out;
    }
    fs::path root;
    HINTERNET hSession = nullptr, hConnect = nullptr;
};

TEST_F(WinInetTest, LogsWhatItGotButNeverThePassword)
{
    kptest::FtpServer server((root / "srv").string());
    ASSERT_NE(server.Port(), 0);
    // Drops what earlier calls logged, so that the searches below find lines of this test.
    KpCtl_ClearDebugLog();
    hConnect = Connect(server.Port());
    ASSERT_NE(hConnect, nullptr) << GetLastError();
    DWORD dwTimeout = 5000;
    // Connect sets these options on the session only. Setting them again on the connection
    // produces the "handle=connect" lines looked for below.
    for (DWORD opt : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        EXPECT_TRUE(InternetSetOptionW(hConnect, opt, &dwTimeout, sizeof dwTimeout));
    // A refused login with a password that appears nowhere else, so finding that text in the log
    // could only mean the password was written there.
    HINTERNET hRefused = Connect(server.Port(), "quindleop", "pw-never-logged");
    EXPECT_EQ(hRefused, nullptr);
    std::string log = DebugLog();
    EXPECT_NE(log.find("agent=\"Corvan 18.0\" access=1"), std::string::npos) << log;
    EXPECT_NE(log.find("host=\"127.0.0.1\" port=" + std::to_string(server.Port()) + " user=\"quindleop\""),
              std::string::npos);
    // 0x8000000 is INTERNET_FLAG_PASSIVE, which Connect passes.
    EXPECT_NE(log.find("flags=0x8000000"), std::string::npos);
    // Options 2, 5 and 6 are the connect, send and receive timeouts.
    for (const char *opt : {"option=2 value=5000", "option=5 value=5000", "option=6 value=5000"})
        EXPECT_NE(log.find(std::string("handle=connect ") + opt), std::string::npos) << opt;
    EXPECT_EQ(log.find("pw-never-logged"), std::string::npos);
}

TEST_F(WinInetTest, OneLoginServesATree)
{
    WriteFile(root / "srv/tree/a.bin", RandomBytes(1000, 1));
    WriteFile(root / "srv/tree/sub/b.bin", RandomBytes(70000, 2));
    WriteFile(root / "srv/tree/sub/c.txt", "hello\n");
    std::string log = (root / "commands.log").string();
    kptest::FtpServerOptions options;
    options.commandLog = log;
    kptest::FtpServer server((root / "srv").string(), options);
    hConnect = Connect(server.Port());
    ASSERT_NE(hConnect, nullptr) << GetLastError();
    // A relative name, resolved from the login directory. The server's root is srv, so the
    // directory reads back as "/tree" and not as a path on the local disk.
    ASSERT_TRUE(FtpSetCurrentDirectoryW(hConnect, u"tree"));
    WCHAR szDir[MAX_PATH];
    DWORD cch = MAX_PATH;
    ASSERT_TRUE(FtpGetCurrentDirectoryW(hConnect, szDir, &cch));
    EXPECT_EQ(Narrow(szDir), "/tree");
    DWORD dwError;
    EXPECT_EQ(ReadAll(hConnect, "a.bin", dwError), RandomBytes(1000, 1));
    ASSERT_TRUE(FtpSetCurrentDirectoryW(hConnect, u"sub"));
    WIN32_FIND_DATAW fd;
    HINTERNET hFind = FtpFindFirstFileW(hConnect, u"*", &fd, 0, 0);
    ASSERT_NE(hFind, nullptr);
    // Starts at 1 because FtpFindFirstFileW has already delivered the first entry in fd; b.bin and
    // c.txt then make 2.
    int cEntries = 1;
    while (InternetFindNextFileW(hFind, &fd))
        ++cEntries;
    // Tells a finished listing from a failed one. It is read before the handle is closed, since
    // the close may change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    InternetCloseHandle(hFind);
    EXPECT_EQ(cEntries, 2);
    // 70000 bytes exceed the 64000-byte buffer, so this read has to continue over more than one
    // call.
    EXPECT_EQ(ReadAll(hConnect, "b.bin", dwError), RandomBytes(70000, 2));
    EXPECT_EQ(ReadAll(hConnect, "/tree/sub/c.txt", dwError), "hello\n");
    // Counted after directory changes, a listing and three downloads: a library that logged in
    // again for any of them would show more than one.
    EXPECT_EQ(kptest::CountCommands(log, "USER"), 1);
    EXPECT_EQ(kptest::CountCommands(log, "PASS"), 1);
}

// What both listing forms can tell about an entry. Times are kept in whole minutes because a LIST
// line has no seconds.
struct STEntry {
    DWORD dwAttributes;
    uint64_t qwSize;
    uint64_t qwMinute;
    bool operator==(const STEntry &o) const
    {
        return dwAttributes == o.dwAttributes && qwSize == o.qwSize && qwMinute == o.qwMinute;
    }
};

// Keyed by name, so the order in which a server lists its entries does not affect a comparison. A
// search that finds nothing gives an empty map.
std::map<std::string, STEntry> ListAll(HINTERNET hConn, const char16_t *pszPattern)
{
    std::map<std::string, STEntry> out;
    WIN32_FIND_DATAW fd;
    HINTERNET h = FtpFindFirstFileW(hConn, pszPattern, &fd, 0, 0);
    if (!h)
        return out;
    do {
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined. The result counts 100 ns units, and 60 s of 10,000,000 units each gives the
        // divisor 600000000.
        uint64_t ft = (static_cast<uint64_t>(fd.ftLastWriteTime.dwHighDateTime) << 32) | fd.ftLastWriteTime.dwLowDateTime;
        // Other attribute bits are masked off, leaving just whether the entry is a directory.
        out[Narrow(fd.cFileName)] = {fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY,
                                     (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow,
                                     ft / 600000000u};
    } while (InternetFindNextFileW(h, &fd));
    InternetCloseHandle(h);
    return out;
}

TEST_F(WinInetTest, MlsdAndListGiveTheSameEntries)
{
    WriteFile(root / "srv/d/one.txt", "1");
    WriteFile(root / "srv/d/with blank.bin", RandomBytes(12345, 3));
    WriteFile(root / "srv/d/two.txt", "22");
    fs::create_directories(root / "srv/d/dir");
    /* An old file: LIST then shows a year instead of a time. */
    WriteFile(root / "srv/d/old.txt", "old");
    // Both stamps, access and modification, are 2000-01-01 00:00 UTC. Midnight matters: a LIST
    // line with a year has no time of day, so any other hour would make the two forms disagree.
    struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
    utimensat(AT_FDCWD, (root / "srv/d/old.txt").c_str(), times, 0);
    // Two servers over the same directory, one with MLSD turned off, so a difference between the
    // maps comes from the listing form and not from the files.
    kptest::FtpServer mlsd((root / "srv").string());
    kptest::FtpServerOptions options;
    options.bNoMlsd = true;
    kptest::FtpServer list((root / "srv").string(), options);
    hConnect = Connect(mlsd.Port());
    HINTERNET hList = Connect(list.Port());
    ASSERT_NE(hConnect, nullptr);
    ASSERT_NE(hList, nullptr);
    auto a = ListAll(hConnect, u"/d/*");
    auto b = ListAll(hList, u"/d/*");
    EXPECT_EQ(a.size(), 5u);
    EXPECT_TRUE(a == b);
    // Indexing a missing name would insert a zeroed entry, so these lookups come after the size
    // and equality checks.
    EXPECT_EQ(a["with blank.bin"].qwSize, 12345u);
    EXPECT_EQ(a["dir"].dwAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    /* 2000-01-01 00:00 UTC in minutes since 1601. */
    EXPECT_EQ(a["old.txt"].qwMinute, 125911584000000000ull / 600000000u);
    // The pattern must also be applied to a LIST result: "two.txt" fits, "one.txt" does not.
    auto c = ListAll(hList, u"/d/t*.txt");
    EXPECT_EQ(c.size(), 1u);
    EXPECT_EQ(c.count("two.txt"), 1u);
    InternetCloseHandle(hList);
}

/* A loopback port held by fd: listening (connections wait, nothing answers) or only bound
 * (connections are refused).  A bound socket keeps the port its own, where a closed one would
 * let another test process, run beside this one by ctest, take it meanwhile. */
int ListenerPort(int &fd, bool bListen)
{
    // The descriptor is handed to the caller, who must close it once the port is no longer needed.
    fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves port 0, which asks the system for a free port at bind;
    // getsockname then tells which one it chose.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    if (bListen)
        listen(fd, 4);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

TEST_F(WinInetTest, ErrorTable)
{
    WriteFile(root / "srv/f.txt", "x");
    kptest::FtpServer server((root / "srv").string());
    /* Refused login. */
    EXPECT_EQ(Connect(server.Port(), "quindleop", "wrong"), nullptr);
    // The last error is read right after the failed call, before another library call can change
    // it. 12015 is a login failure.
    EXPECT_EQ(GetLastError(), 12015u);
    // Three digits and a blank start the final line of an FTP reply.
    EXPECT_EQ(LastResponse().substr(0, 4), "530 ");
    /* Closed port. */
    int fd;
    int nClosed = ListenerPort(fd, false);
    EXPECT_EQ(Connect(nClosed), nullptr);
    EXPECT_EQ(GetLastError(), 12029u);
    close(fd);
    /* A listener that never greets. */
    int nSilent = ListenerPort(fd, true);
    auto t0 = std::chrono::steady_clock::now();
    // The system completes the TCP handshake for a listening socket, so the connect itself
    // succeeds and the wait is for the greeting.
    EXPECT_EQ(Connect(nSilent, "quindleop", "quindleop", 200), nullptr);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(GetLastError(), 12002u);
    // The lower bound leaves some slack below the 200 ms asked for; the upper one stays under the
    // default of 5000, so it shows that the short timeout was the one in force.
    EXPECT_GE(ms, 150);
    EXPECT_LT(ms, 3000);
    close(fd);
    /* A host that is no name: no lookup. */
    EXPECT_EQ(InternetConnectW(hSession, u"http:", 21, u"u", u"p", INTERNET_SERVICE_FTP, 0, 0), nullptr);
    // This call uses the session that the earlier Connect calls opened, so it cannot come first.
    EXPECT_EQ(GetLastError(), 12007u);

    hConnect = Connect(server.Port());
    ASSERT_NE(hConnect, nullptr);
    /* A missing file: the server's refusal and its reply. */
    EXPECT_EQ(FtpOpenFileW(hConnect, u"missing.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0), nullptr);
    EXPECT_EQ(GetLastError(), 12003u);
    EXPECT_EQ(LastResponse().substr(0, 4), "550 ");
    EXPECT_FALSE(FtpSetCurrentDirectoryW(hConnect, u"/nowhere"));
    EXPECT_EQ(GetLastError(), 12003u);
    /* A name with a line break: nothing is sent. */
    EXPECT_FALSE(FtpDeleteFileW(hConnect, u"f.txt\nDELE f.txt"));
    EXPECT_EQ(GetLastError(), 87u);
    // The embedded second command would have deleted this very file, so its presence shows that
    // neither line was carried out.
    EXPECT_TRUE(fs::exists(root / "srv/f.txt"));
    /* Another operation while a file is open. */
    HINTERNET hFile = FtpOpenFileW(hConnect, u"f.txt", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(hFile, nullptr);
    EXPECT_FALSE(FtpDeleteFileW(hConnect, u"f.txt"));
    EXPECT_EQ(GetLastError(), 12110u);
    EXPECT_EQ(FtpOpenFileW(hConnect, u"f.txt", GENERIC_READ, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), 12110u);
    InternetCloseHandle(hFile);
    // The same delete that was refused with 12110 now succeeds, so closing the file has freed the
    // connection.
    EXPECT_TRUE(FtpDeleteFileW(hConnect, u"f.txt"));
    EXPECT_FALSE(fs::exists(root / "srv/f.txt"));
}

TEST_F(WinInetTest, ReadsAreByteExactAndABrokenTransferIsNoEnd)
{
    std::string bytes = RandomBytes(1000000, 7);
    WriteFile(root / "srv/big.bin", bytes);
    {
        // The block ends this server's life before the second one starts. The session in the
        // fixture carries on.
        kptest::FtpServer server((root / "srv").string());
        hConnect = Connect(server.Port());
        ASSERT_NE(hConnect, nullptr);
        DWORD dwError;
        EXPECT_EQ(ReadAll(hConnect, "big.bin", dwError), bytes);
        EXPECT_EQ(dwError, 0u);
        InternetCloseHandle(hConnect);
        hConnect = nullptr;
    }
    kptest::FtpServerOptions options;
    options.cbCutAfter = 300000;
    kptest::FtpServer cut((root / "srv").string(), options);
    hConnect = Connect(cut.Port());
    ASSERT_NE(hConnect, nullptr);
    DWORD dwError;
    std::string got = ReadAll(hConnect, "big.bin", dwError);
    EXPECT_EQ(dwError, 12030u);
    // Fewer than the 300000 bytes sent may arrive before the break is noticed, so the count is
    // bounded and not exact.
    EXPECT_LE(got.size(), 300000u);
}

TEST_F(WinInetTest, WritesCreateDirectoriesRenameAndRemove)
{
    kptest::FtpServer server((root / "srv").string());
    hConnect = Connect(server.Port());
    ASSERT_NE(hConnect, nullptr);
    ASSERT_TRUE(FtpCreateDirectoryW(hConnect, u"up"));
    HINTERNET h = FtpOpenFileW(hConnect, u"up/new.bin", GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(h, nullptr) << GetLastError();
    std::string bytes = RandomBytes(200000, 9);
    // 200000 bytes go out as three pieces of 64000 and a last one of 8000.
    for (size_t at = 0; at < bytes.size(); at += 64000) {
        DWORD cb = 0, cbWant = static_cast<DWORD>(std::min<size_t>(64000, bytes.size() - at));
        ASSERT_TRUE(InternetWriteFile(h, bytes.data() + at, cbWant, &cb));
        EXPECT_EQ(cb, cbWant);
    }
    // The file is compared on disk straight afterwards, so the close has to return only when the
    // server has stored the whole upload.
    EXPECT_TRUE(InternetCloseHandle(h));
    std::ifstream in(root / "srv/up/new.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    EXPECT_TRUE(FtpRenameFileW(hConnect, u"up/new.bin", u"up/moved.bin"));
    EXPECT_TRUE(fs::exists(root / "srv/up/moved.bin"));
    // The directory still holds moved.bin, so the server refuses; once the file is deleted, the
    // same call succeeds.
    EXPECT_FALSE(FtpRemoveDirectoryW(hConnect, u"up"));
    EXPECT_EQ(GetLastError(), 12003u);
    EXPECT_TRUE(FtpDeleteFileW(hConnect, u"up/moved.bin"));
    EXPECT_TRUE(FtpRemoveDirectoryW(hConnect, u"up"));
    EXPECT_FALSE(fs::exists(root / "srv/up"));
}

/* A read that waits on a server sending one byte every 2 s, run on a thread of its own: when
 * it ended, and with which last error. */
struct STWaitingRead {
    // Must be joined before the object goes, since destroying a running std::thread ends the
    // program. ended and dwError are not atomic and may be read only after that join.
    std::thread thread;
    std::atomic<bool> bEnded{false};
    std::chrono::steady_clock::time_point ended;
    DWORD dwError = 0;
    // The thread writes through this, so the object must stay in place until it has been joined.
    void Start(HINTERNET hFile)
    {
        thread = std::thread([this, hFile] {
            std::vector<char> buf(64000);
            for (;;) {
                DWORD cb = 0;
                if (!InternetReadFile(hFile, buf.data(), 64000, &cb)) {
                    // The last error belongs to the calling thread, so it has to be fetched here
                    // and not by the test after the join.
                    dwError = GetLastError();
                    break;
                }
                if (cb == 0)
                    break;
            }
            // Taken on the reading thread itself, so the time the test needs for joining is not
            // counted.
            ended = std::chrono::steady_clock::now();
            bEnded = true;
        });
    }
};

TEST_F(WinInetTest, ClosingAHandleFromAnotherThreadStopsTheCallWaitingOnIt)
{
    WriteFile(root / "srv/slow.bin", std::string(200, 's'));
    kptest::FtpServerOptions options;
    // At 2 s a byte the 200 bytes would take about 400 s, so the read cannot reach the end of the
    // file by itself while the test runs.
    options.dTrickleSeconds = 2;
    kptest::FtpServer server((root / "srv").string(), options);
    hConnect = Connect(server.Port());
    ASSERT_NE(hConnect, nullptr);
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    /* Closing the file: the read ends at once with 12017; the value is dead from then on. */
    {
        HINTERNET hFile = FtpOpenFileW(hConnect, u"slow.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        ASSERT_NE(hFile, nullptr) << GetLastError();
        STWaitingRead read;
        read.Start(hFile);
        // Gives the other thread time to get into its read before the handle is closed under it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto closed = Clock::now();
        EXPECT_TRUE(InternetCloseHandle(hFile));
        read.thread.join();
        // The limit is well below the 2 s between bytes, so a close that had to sit out a full gap
        // would be caught.
        EXPECT_LT(ms(read.ended - closed), 500);
        // Two codes are right: a read that was waiting is cancelled, while a thread caught between
        // two reads finds the handle already dead on its next call.
        EXPECT_TRUE(read.dwError == ERROR_INTERNET_OPERATION_CANCELLED || read.dwError == ERROR_INVALID_HANDLE)
            << read.dwError;
        // Cleared first, so that the error checked below must come from this second close.
        SetLastError(0);
        EXPECT_FALSE(InternetCloseHandle(hFile));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    /* Closing the connection stops its file's read; the file's handle stays for its owner. */
    {
        // Opening the file again also shows that the connection can be used after the cancelled
        // transfer.
        HINTERNET hFile = FtpOpenFileW(hConnect, u"slow.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        ASSERT_NE(hFile, nullptr) << GetLastError();
        STWaitingRead read;
        read.Start(hFile);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto closed = Clock::now();
        EXPECT_TRUE(InternetCloseHandle(hConnect));
        read.thread.join();
        EXPECT_LT(ms(read.ended - closed), 500);
        // Only the cancelled code is right here, because the file's own handle has not been closed
        // and is still valid.
        EXPECT_EQ(read.dwError, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
        EXPECT_TRUE(InternetCloseHandle(hFile));
        EXPECT_FALSE(InternetCloseHandle(hConnect));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(FtpSetCurrentDirectoryW(hConnect, u"/"));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        // Already closed, so TearDown must not close it again.
        hConnect = nullptr;
    }
}

} // namespace
