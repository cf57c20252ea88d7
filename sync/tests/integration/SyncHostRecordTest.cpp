/*
 * Writes, reads and deletes of records played through synchost.exe against the provider and the
 * stand-in machine's database on a device root of the test's own, each data file then read by
 * Python's sqlite3: a write stores the values sent for it in the record and the file they were
 * sent for, or answers tag 16; a negative key of a signed item finds its record; a second
 * program on the same file makes the provider wait, then answer a failure, never "no such
 * record"; keys stay unique; the key list walks 10^4 and 10^5 records in linear time.  The
 * decimal that pQueryProxy(102) hands out reads texts past 38 places as Python's decimal does.
 */
#include "../SyncStream.h"
#include "../SyncTempTree.h"
#include "FileFaultWalk.h"
#include "PythonOracle.h"
#include "kpctl.h"
#include "kpsync.h"
#include "vmvalue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kpsynctest::Bytes;
using kpsynctest::Stream;

/* The analysis of the test's files: Clients keyed by a 4-byte identifier, Notes by an 8-byte
 * one, and three files keyed by a signed integer item of 1, 2 and 4 bytes. */
const char kAnalysis[] = "file Clients 000102030405060708090A0B0C0D0E0F\n"
                         "item Id 28 4 1 key\n"
                         "item Name 16 40 1\n"
                         "file Notes 101112131415161718191A1B1C1D1E1F\n"
                         "item Id 1 8 1 key\n"
                         "item Text 16 40 1\n"
                         "file Int8s 202122232425262728292A2B2C2D2E2F\n"
                         "item K 6 1 1 key\n"
                         "item V 16 20 1\n"
                         "file Int16s 303132333435363738393A3B3C3D3E3F\n"
                         "item K 7 2 1 key\n"
                         "item V 16 20 1\n"
                         "file Int32s 404142434445464748494A4B4C4D4E4F\n"
                         "item K 8 4 1 key\n"
                         "item V 16 20 1\n"
                         "file Codes 505152535455565758595A5B5C5D5E5F\n"
                         "item Code 16 20 1 key\n"
                         "item N 14 4 1\n";

class SyncHostRecordTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::error_code ec;
        m_tree.reset(new kpsynctest::TempTree("kp_sync_host", fs::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp"));
        ASSERT_FALSE(m_tree->Path().empty());
        const fs::path root(m_tree->Path()), build(KP_SYNC_DEVICE_DIR);
        fs::create_directories(root / "Windows");
        fs::create_directories(root / "Data");
        fs::copy_file(build / "Windows" / "kp180vm.dll", root / "Windows" / "kp180vm.dll");
        fs::copy_file(build / "Windows" / "KPSync180.dll", root / "Windows" / "KPSync180.dll");
        std::ofstream(root / "Data" / "Host.txt", std::ios::binary) << kAnalysis;
        ASSERT_NE(KpCtl_GetDeviceRoot(m_szOldRoot, sizeof m_szOldRoot), 0u);
        KpCtl_SetDeviceRoot(m_tree->Path().c_str());
        SetTypeValue(u"AnalysePocket", u"\\Data\\Host.txt");
        SetTypeValue(u"RepFicPocket", u"\\Data");
    }
    void TearDown() override { KpCtl_SetDeviceRoot(m_szOldRoot); }

    static void SetTypeValue(const char16_t *pszValue, const char16_t *pszText)
    {
        const char16_t *pszKey = u"Windows CE Services\\Synchronization\\Objects\\Contacts\\SYNC_ZP";
        HKEY h = nullptr;
        DWORD dw = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, nullptr, 0, 0, nullptr, &h, &dw), ERROR_SUCCESS);
        DWORD cb = static_cast<DWORD>((std::char_traits<char16_t>::length(pszText) + 1) * 2);
        ASSERT_EQ(RegSetValueExW(h, pszValue, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszText), cb), ERROR_SUCCESS);
        RegCloseKey(h);
    }

    std::string DataFile(const std::string &name) const { return m_tree->Path() + "/Data/" + name + ".db"; }

    /* Runs Python on a data file: the script gets the path as sys.argv[1]. */
    std::string Sql(const std::string &file, const std::string &script)
    {
        std::string out;
        EXPECT_TRUE(kptest::RunPython("import sqlite3,sys\nc=sqlite3.connect(open(sys.argv[1]).read())\n" + script,
                                      DataFile(file), out))
            << script;
        return out;
    }

    /* Clients holds records Id 1..8 named r1..r8, as another program wrote them. */
    void FillClients()
    {
        Sql("Clients", "c.execute('CREATE TABLE records (\"_position\" INTEGER, \"Id\" INTEGER, \"Name\" TEXT)')\n"
                       "c.execute('CREATE TABLE _positions (first INTEGER, second INTEGER)')\n"
                       "c.executemany('INSERT INTO records VALUES (0, ?, ?)', [(i, \"r%d\" % i) for i in range(1, 9)])\n"
                       "c.commit()\n");
    }

    /* Starts synchost.exe on a script; its pid, the output in a file of ours. */
    pid_t Start(const std::string &script, std::string &outPath, const std::vector<std::string> &extra = {})
    {
        char szScript[] = "/tmp/kp_hostrec_scriptXXXXXX";
        char szOut[] = "/tmp/kp_hostrec_outXXXXXX";
        int fdScript = mkstemp(szScript);
        int fdOut = mkstemp(szOut);
        if (fdScript < 0 || fdOut < 0)
            return -1;
        bool bOk = write(fdScript, script.data(), script.size()) == static_cast<ssize_t>(script.size());
        close(fdScript);
        m_scripts.push_back(szScript);
        outPath = szOut;
        std::string host = std::string(KP_SYNC_DEVICE_DIR) + "/Windows/synchost.exe";
        std::string root = "KP_DEVICE_ROOT=" + m_tree->Path();
        const char *argv[] = {host.c_str(), szScript, nullptr};
        std::vector<const char *> env = {root.c_str()};
        for (const std::string &e : extra)
            env.push_back(e.c_str());
        for (char **p = environ; *p; ++p)
            if (std::strncmp(*p, "KP_DEVICE_ROOT=", 15) != 0 &&
                (extra.empty() || (std::strncmp(*p, "LD_PRELOAD=", 11) != 0 && std::strncmp(*p, "KP_FAULT_", 9) != 0 &&
                                   std::strncmp(*p, "ASAN_OPTIONS=", 13) != 0)))
                env.push_back(*p);
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fdOut, 1);
        pid_t pid = -1;
        if (!bOk || posix_spawn(&pid, host.c_str(), &actions, nullptr, const_cast<char **>(argv),
                                const_cast<char **>(env.data())) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fdOut);
        return pid;
    }
    /* Waits for a host; its output, and the CPU seconds it used in *pdCpu. */
    std::string Finish(pid_t pid, const std::string &outPath, double *pdCpu = nullptr)
    {
        int status = -1;
        struct rusage usage = {};
        EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (pdCpu)
            *pdCpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        std::ifstream in(outPath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        unlink(outPath.c_str());
        return text.str();
    }
    /* Plays command streams (one "data" and "pull" each) after an open; the packets' bytes. */
    std::vector<std::string> Play(const std::vector<Bytes> &streams, double *pdCpu = nullptr)
    {
        std::string out;
        const pid_t pid = Start(Script(streams), out);
        EXPECT_GT(pid, 0);
        return Packets(pid > 0 ? Finish(pid, out, pdCpu) : std::string());
    }
    static std::string Script(const std::vector<Bytes> &streams)
    {
        std::string script = "type Contacts\ncontrol 1\n";
        for (const Bytes &b : streams)
            script += "data " + synchostHex(b) + "\npull\n";
        return script + "control 2\nend\n";
    }
    static std::string synchostHex(const Bytes &b)
    {
        static const char kDigits[] = "0123456789abcdef";
        std::string s;
        for (uint8_t c : b) {
            s += kDigits[c >> 4];
            s += kDigits[c & 15];
        }
        return s;
    }
    /* The packets of an output, each as the hex of its bytes after the "more" word. */
    static std::vector<std::string> Packets(const std::string &output)
    {
        std::vector<std::string> packets;
        std::istringstream in(output);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("packet ", 0) == 0)
                packets.push_back(line.substr(7 + 4));
        return packets;
    }

    std::unique_ptr<kpsynctest::TempTree> m_tree;
    char m_szOldRoot[4096] = {};
    std::vector<std::string> m_scripts;

public:
    ~SyncHostRecordTest() override
    {
        for (const std::string &s : m_scripts)
            unlink(s.c_str());
    }
};

std::string Hex(const Bytes &b)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += kDigits[c >> 4];
        s += kDigits[c & 15];
    }
    return s;
}

Bytes Le(uint64_t v, int n)
{
    Bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

/* Clients commands: names, the description (Id, Name), a key, the values of a record. */
Stream &ClientNames(Stream &s) { return s.U16(1).Framed("Clients").Framed("Id").U16(1).U32(4); }
Stream &ClientDescription(Stream &s)
{
    return s.U16(2).U32(2).Framed("Clients").Framed("Id").U32(28).U32(1).Framed("Name").U32(16).U32(1);
}
Stream &ClientKey(Stream &s, uint32_t dwPosition, uint32_t dwId) { return s.U16(3).U32(dwPosition).U32(dwId); }
Stream &ClientValues(Stream &s, uint32_t dwId, const std::string &name)
{
    return s.U16(4).U32(1).Value(8, Le(dwId, 4)).U32(1).TextValue(name);
}

const char kClientRows[] = "print(list(c.execute('SELECT \"Id\", \"Name\" FROM records ORDER BY rowid')))\n";

std::string Rows(int nSkipped, const char *pszChanged = nullptr, int nChanged = 0)
{
    std::string s = "[";
    for (int i = 1; i <= 8; ++i) {
        if (i == nSkipped)
            continue;
        s += std::string(s.size() > 1 ? ", " : "") + "(" + std::to_string(i) + ", '" +
             (i == nChanged ? std::string(pszChanged) : "r" + std::to_string(i)) + "')";
    }
    return s + "]\n";
}

} // namespace

/* A key seek between a record's values and their write: a read of another record, a read of the
 * record itself, a delete of another record.  Each moves the database's record buffer; the write
 * stores nothing and answers tag 16, and the file keeps every record as it was (the delete
 * done).  With only other names and another key between, the values go to record 5, with the
 * position sent with its key. */
TEST_F(SyncHostRecordTest, AWriteStoresTheValuesSentForItsRecordOrAnswersAFailure)
{
    struct Case {
        const char *pszWhat;
        int nBetweenOperation; /* 0: none */
        uint32_t dwBetweenKey;
        const char *pszRows;
        bool bWritten;
    } const kaCases[] = {
        {"a read of record 7", 6, 7, nullptr, false},
        {"a read of record 5 itself", 6, 5, nullptr, false},
        {"a delete of record 8", 5, 8, nullptr, false},
        {"only names and another key", 0, 7, nullptr, true},
    };
    for (const Case &c : kaCases) {
        fs::remove(DataFile("Clients"));
        FillClients();
        Stream s;
        ClientNames(s);
        ClientDescription(s);
        ClientKey(s, 0x55, 5);
        ClientValues(s, 5, "five-new");
        ClientNames(s);
        ClientKey(s, 0, c.dwBetweenKey);
        if (c.nBetweenOperation)
            s.Select(uint16_t(c.nBetweenOperation), 1).Execute();
        s.Select(4, 2).Execute();
        const std::vector<std::string> packets = Play({s.bytes()});
        ASSERT_EQ(packets.size(), 1u) << c.pszWhat;
        const std::string rows = Sql("Clients", kClientRows);
        if (c.bWritten) {
            EXPECT_EQ(packets[0], "") << c.pszWhat;
            EXPECT_EQ(rows, Rows(0, "five-new", 5)) << c.pszWhat;
            EXPECT_EQ(Sql("Clients", "print(list(c.execute('SELECT _position FROM records WHERE \"Id\" = 5')))\n"),
                      "[(85,)]\n")
                << c.pszWhat;
        } else {
            ASSERT_GE(packets[0].size(), 16u) << c.pszWhat;
            EXPECT_EQ(packets[0].substr(packets[0].size() - 16), "0200000010000500") << c.pszWhat;
            EXPECT_EQ(rows, Rows(c.nBetweenOperation == 5 ? 8 : 0)) << c.pszWhat;
        }
    }
}

/* Values read for Clients and a write that follows names for Notes: nothing is written to
 * either file, and the write answers tag 16. */
TEST_F(SyncHostRecordTest, AWriteAfterNamesForAnotherFileWritesNothing)
{
    FillClients();
    Stream s;
    ClientNames(s);
    ClientDescription(s);
    ClientKey(s, 0, 1000);
    s.U16(4).U32(0xFFFFFFFFu).U32(1).TextValue("cX");
    s.U16(1).Framed("Notes").Framed("Id").U16(2).U32(8).Select(4, 3).ExecuteEnd();
    const std::vector<std::string> packets = Play({s.bytes()});
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], "0300000010000500");
    EXPECT_EQ(Sql("Clients", kClientRows), Rows(0));
    EXPECT_EQ(Sql("Notes", "n = c.execute(\"SELECT count(*) FROM sqlite_master WHERE name = 'records'\").fetchone()[0]\n"
                           "print(c.execute('SELECT count(*) FROM records').fetchone()[0] if n else 0)\n"),
              "0\n");
}

/* Negative keys of signed items of 1, 2 and 4 bytes: written twice, one record holds the second
 * values; the read sends it back; the delete deletes it. */
TEST_F(SyncHostRecordTest, ANegativeKeyOfASignedItemFindsItsRecord)
{
    struct Case {
        const char *pszFile;
        uint16_t wType;
        int nBytes;
        int64_t nKey;
    } const kaCases[] = {
        {"Int8s", 6, 1, -5},
        {"Int16s", 7, 2, -300},
        {"Int32s", 8, 4, -5},
    };
    for (const Case &c : kaCases) {
        const Bytes key = Le(uint64_t(c.nKey), c.nBytes);
        auto names = [&](Stream &s) { s.U16(1).Framed(c.pszFile).Framed("K").U16(4).U32(uint32_t(c.nBytes)); };
        auto write = [&](const std::string &v, uint32_t dwParameter) {
            Stream s;
            names(s);
            s.U16(2).U32(2).Framed(c.pszFile).Framed("K").U32(c.wType).U32(1).Framed("V").U32(16).U32(1);
            s.U16(3).U32(0).Value(c.wType, key);
            s.U16(4).U32(1).Value(c.wType, key).U32(1).TextValue(v).Select(3, dwParameter).ExecuteEnd();
            return s.bytes();
        };
        Stream read, remove;
        names(read);
        read.U16(3).U32(0).Value(c.wType, key).Select(6, 7).ExecuteEnd();
        names(remove);
        remove.U16(3).U32(0).Value(c.wType, key).Select(5, 8).ExecuteEnd();
        const std::vector<std::string> packets = Play({write("a", 1), write("b", 2), read.bytes(), remove.bytes()});
        ASSERT_EQ(packets.size(), 4u) << c.pszFile;
        EXPECT_EQ(packets[0], "") << c.pszFile;
        EXPECT_EQ(packets[1], "") << c.pszFile;
        /* The read: parameter, tag 0, the description (tag 2), tag 4 and the record. */
        EXPECT_EQ(packets[2].substr(0, 16), "0700000000000200") << c.pszFile;
        EXPECT_NE(packets[2].find("62000000"), std::string::npos) << c.pszFile << ": the value \"b\" sent back";
        EXPECT_EQ(packets[3], "") << c.pszFile;
        EXPECT_EQ(Sql(c.pszFile, "print(list(c.execute('SELECT K, V FROM records')))\n"), "[]\n") << c.pszFile;
    }
    /* Between the second write and the delete, the one record: read back after a fresh run. */
    for (const Case &c : kaCases) {
        const Bytes key = Le(uint64_t(c.nKey), c.nBytes);
        Stream s;
        s.U16(1).Framed(c.pszFile).Framed("K").U16(4).U32(uint32_t(c.nBytes));
        s.U16(2).U32(2).Framed(c.pszFile).Framed("K").U32(c.wType).U32(1).Framed("V").U32(16).U32(1);
        s.U16(3).U32(0).Value(c.wType, key).U16(4).U32(1).Value(c.wType, key).U32(1).TextValue("c").Select(3, 1)
            .ExecuteEnd();
        Play({s.bytes(), s.bytes()});
        EXPECT_EQ(Sql(c.pszFile, "print(list(c.execute('SELECT K, V FROM records')))\n"),
                  "[(" + std::to_string(c.nKey) + ", 'c')]\n")
            << c.pszFile;
    }
}

/* A key of another type than the file's key item names no record: the text "5" (its bytes the
 * number 53 of a 2-byte integer) sent to delete, modify or read a record of Int32s answers a
 * failure, and records 5 and 53 stay as they were.  An integer of another width still finds
 * its record. */
TEST_F(SyncHostRecordTest, AKeyOfAnotherTypeThanTheKeyItemNamesNoRecord)
{
    Sql("Int32s", "c.execute('CREATE TABLE records (\"_position\" INTEGER, \"K\" INTEGER, \"V\" TEXT)')\n"
                  "c.execute('CREATE TABLE _positions (first INTEGER, second INTEGER)')\n"
                  "c.executemany('INSERT INTO records VALUES (0, ?, ?)', [(5, 'five'), (53, 'fifty-three')])\n"
                  "c.commit()\n");
    auto names = [](Stream &s) -> Stream & { return s.U16(1).Framed("Int32s").Framed("K").U16(4).U32(4); };
    struct Case {
        const char *pszWhat;
        uint32_t dwOperation;
        const char *pszAnswer; /* after the parameter */
    } const kaCases[] = {
        {"delete", 5, "10000700"},
        {"modify", 3, "10000700"},
        {"read", 6, "10000500"},
    };
    std::vector<Bytes> streams;
    for (const Case &c : kaCases) {
        Stream s;
        names(s).U16(3).U32(0).TextValue("5");
        if (c.dwOperation == 3) {
            s.U16(2).U32(2).Framed("Int32s").Framed("K").U32(8).U32(1).Framed("V").U32(16).U32(1);
            s.U16(4).U32(1).Value(8, Le(53, 4)).U32(1).TextValue("changed");
        }
        s.Select(uint16_t(c.dwOperation), c.dwOperation).ExecuteEnd();
        streams.push_back(s.bytes());
    }
    Stream same;
    names(same).U16(3).U32(0).Value(7, Le(53, 2)).Select(6, 6).ExecuteEnd();
    streams.push_back(same.bytes());
    const std::vector<std::string> packets = Play(streams);
    ASSERT_EQ(packets.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        const std::string expected = Hex(Le(kaCases[i].dwOperation, 4)) + kaCases[i].pszAnswer;
        EXPECT_EQ(packets[i].substr(0, expected.size()), expected) << kaCases[i].pszWhat;
    }
    EXPECT_NE(packets[3].find(Hex(Stream().TextValue("fifty-three").bytes()).substr(20)), std::string::npos)
        << packets[3];
    EXPECT_EQ(Sql("Int32s", "print(list(c.execute('SELECT K, V FROM records ORDER BY K')))\n"),
              "[(5, 'five'), (53, 'fifty-three')]\n");
}

/* Keys stay unique and values come back as written: a modify that gives a record another
 * record's text key, an add with an identifier that exists, a text holding U+FFFF or U+FFFE, a
 * type-14 item given 3,000,000,000 (it goes out sign-extended): each answers tag 16 and leaves
 * the file as it was. */
TEST_F(SyncHostRecordTest, WritesThatWouldDuplicateAKeyOrChangeAValueAreRefused)
{
    FillClients();
    auto code = [](Stream &s, const std::string &key, uint16_t wType, const Bytes &n, uint32_t dwParameter,
                   const Bytes &text = Bytes()) {
        s.U16(1).Framed("Codes").Framed("Code").U16(4).U32(20);
        s.U16(2).U32(2).Framed("Codes").Framed("Code").U32(16).U32(1).Framed("N").U32(14).U32(1);
        s.U16(3).U32(0).TextValue(key).U16(4).U32(1);
        if (text.empty())
            s.TextValue(key);
        else
            s.Value(16, text);
        s.U32(1).Value(wType, n).Select(3, dwParameter).ExecuteEnd();
    };
    Stream setup, rename, bigger, ffff, fffe;
    code(setup, "A", 14, Le(1, 8), 1);
    code(setup, "B", 14, Le(2, 8), 2);
    /* Record B renamed to A: its key names record A then. */
    rename.U16(1).Framed("Codes").Framed("Code").U16(4).U32(20);
    rename.U16(2).U32(1).Framed("Codes").Framed("Code").U32(16).U32(1);
    rename.U16(3).U32(0).TextValue("B").U16(4).U32(1).TextValue("A").Select(4, 3).ExecuteEnd();
    code(bigger, "C", 14, Le(3000000000u, 8), 4);
    code(ffff, "D", 14, Le(4, 8), 5, Bytes{'D', 0, 0xFF, 0xFF, 0, 0});
    code(fffe, "E", 14, Le(5, 8), 6, Bytes{'E', 0, 0xFE, 0xFF, 0, 0});
    Stream add;
    ClientNames(add);
    ClientDescription(add);
    ClientKey(add, 0, 1000);
    ClientValues(add, 3, "three-again");
    add.Select(3, 7).ExecuteEnd();
    const std::vector<std::string> packets =
        Play({setup.bytes(), rename.bytes(), bigger.bytes(), ffff.bytes(), fffe.bytes(), add.bytes()});
    ASSERT_EQ(packets.size(), 6u);
    EXPECT_EQ(packets[0], "");
    for (size_t i = 1; i < packets.size(); ++i) {
        const std::string parameter = Hex(Le(i + 2, 4));
        /* Each refusal carries the database's reason (tag 7 and a text), as a refused write does. */
        EXPECT_EQ(packets[i].substr(0, 16), parameter + "10000700") << i << ": " << packets[i];
        EXPECT_GT(packets[i].size(), 40u) << i << ": " << packets[i];
        EXPECT_EQ(packets[i].substr(packets[i].size() - 4), "0500") << i;
    }
    EXPECT_EQ(Sql("Codes", "print(list(c.execute('SELECT Code, N FROM records ORDER BY rowid')))\n"),
              "[('A', 1), ('B', 2)]\n");
    EXPECT_EQ(Sql("Clients", kClientRows), Rows(0));
}

/* A second program holds the data file's lock.  For a moment: the provider waits for it, and
 * the delete, the modify and the add all land.  For longer than the wait: each answers tag 16
 * with the database's "locked" error, and the file is as it was once the lock goes. */
TEST_F(SyncHostRecordTest, ASecondProgramOnTheDataFileMakesTheProviderWaitThenFail)
{
    struct Case {
        const char *pszWhat;
        int nHoldSeconds;
        bool bLanded;
    } const kaCases[] = {
        {"a lock held for a moment", 1, true},
        {"a lock held past the waits of all three", 18, false},
    };
    for (const Case &c : kaCases) {
        fs::remove(DataFile("Clients"));
        FillClients();
        /* The other program: takes the file's exclusive lock, says so, holds it, lets go. */
        const std::string holder = "/usr/bin/python3 -c \"import sqlite3,sys,time\n"
                                   "c=sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                   "c.execute('BEGIN EXCLUSIVE')\n"
                                   "print('locked', flush=True)\n"
                                   "time.sleep(" + std::to_string(c.nHoldSeconds) + ")\n"
                                   "c.execute('COMMIT')\n\" '" + DataFile("Clients") + "'";
        FILE *pHolder = popen(holder.c_str(), "r");
        ASSERT_NE(pHolder, nullptr);
        char szLine[32] = {};
        ASSERT_NE(std::fgets(szLine, sizeof szLine, pHolder), nullptr);
        ASSERT_EQ(std::string(szLine), "locked\n");
        Stream remove, modify, add;
        ClientNames(remove);
        ClientKey(remove, 0, 2).Select(5, 1).ExecuteEnd();
        ClientNames(modify);
        ClientDescription(modify);
        ClientKey(modify, 0, 4);
        ClientValues(modify, 4, "four-new").Select(4, 2).ExecuteEnd();
        ClientNames(add);
        ClientDescription(add);
        ClientKey(add, 0, 1000);
        add.U16(4).U32(0xFFFFFFFFu).U32(1).TextValue("nine").Select(3, 3).ExecuteEnd();
        const std::vector<std::string> packets = Play({remove.bytes(), modify.bytes(), add.bytes()});
        pclose(pHolder);
        ASSERT_EQ(packets.size(), 3u) << c.pszWhat;
        const std::string rows = Sql("Clients", kClientRows);
        if (c.bLanded) {
            for (const std::string &p : packets)
                EXPECT_EQ(p, "") << c.pszWhat;
            EXPECT_EQ(rows, "[(1, 'r1'), (3, 'r3'), (4, 'four-new'), (5, 'r5'), (6, 'r6'), (7, 'r7'), (8, 'r8'), "
                            "(9, 'nine')]\n")
                << c.pszWhat;
            continue;
        }
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].substr(0, 16), Hex(Le(i + 1, 4)) + "10000700") << c.pszWhat << " " << i;
            /* "database is locked" in the text's UTF-8 */
            EXPECT_NE(packets[i].find(Hex(Bytes{'l', 'o', 'c', 'k', 'e', 'd'})), std::string::npos) << c.pszWhat << " " << i;
        }
        EXPECT_EQ(rows, Rows(0)) << c.pszWhat;
    }
}

/* Two hosts adding 100 records each to one file at once: every add answered success, 200
 * records with 200 different identifiers. */
TEST_F(SyncHostRecordTest, TwoHostsAddingAtOnceEachGetTheirRecords)
{
    FillClients();
    Sql("Clients", "c.execute('DELETE FROM records')\nc.commit()\n");
    std::vector<Bytes> streams[2];
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 100; ++i) {
            Stream s;
            ClientNames(s);
            ClientDescription(s);
            ClientKey(s, 0, 100000);
            s.U16(4).U32(0xFFFFFFFFu).U32(1).TextValue("h" + std::to_string(h) + "-" + std::to_string(i));
            s.Select(3, uint32_t(i)).ExecuteEnd();
            streams[h].push_back(s.bytes());
        }
    std::string outs[2];
    const pid_t a = Start(Script(streams[0]), outs[0]);
    const pid_t b = Start(Script(streams[1]), outs[1]);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (const std::string &packet : Packets(Finish(a, outs[0])))
        EXPECT_EQ(packet, "");
    for (const std::string &packet : Packets(Finish(b, outs[1])))
        EXPECT_EQ(packet, "");
    EXPECT_EQ(Sql("Clients", "print(c.execute('SELECT count(*), count(DISTINCT \"Id\"), count(DISTINCT \"Name\") FROM records').fetchone())\n"),
              "(200, 200, 200)\n");
}

/* The key list of 10^4 and of 10^5 records, in key order across packets: the host's processor
 * time grows about tenfold (a walk that sorted the file at each step would grow a hundredfold). */
TEST_F(SyncHostRecordTest, TheKeyListGrowsLinearlyWithTheRecords)
{
    double adCpu[2] = {};
    const int anCount[2] = {10000, 100000};
    for (int r = 0; r < 2; ++r) {
        fs::remove(DataFile("Clients"));
        FillClients();
        Sql("Clients", "c.execute('DELETE FROM records')\n"
                       "c.executemany('INSERT INTO records VALUES (?, ?, ?)', [(i, (i * 7919) % " +
                           std::to_string(anCount[r]) + " + 1, 'n') for i in range(" + std::to_string(anCount[r]) +
                           ")])\nc.commit()\n");
        Stream s;
        ClientNames(s);
        s.Select(2, 9).ExecuteEnd();
        /* The idle run's cost apart: the same host with an empty stream. */
        double dIdle = 0;
        Play({Stream().Select(7, 1).ExecuteEnd().bytes()}, &dIdle);
        const std::vector<std::string> packets = Play({s.bytes()}, &adCpu[r]);
        adCpu[r] -= dIdle;
        std::string all;
        for (const std::string &p : packets)
            all += p;
        /* parameter, tags 0 and 6, the total, then per record its position and identifier. */
        ASSERT_EQ(all.size(), size_t(2 * (4 + 4 + 8 + 8 * anCount[r] + 2))) << anCount[r];
        EXPECT_EQ(all.substr(0, 32), "0900000000000600" + Hex(Le(uint64_t(anCount[r]), 8)));
        bool bOrdered = true;
        for (int i = 0; i < anCount[r]; ++i)
            bOrdered = bOrdered && all.substr(32 + 16 * size_t(i) + 8, 8) == Hex(Le(uint64_t(i + 1), 4));
        EXPECT_TRUE(bOrdered) << anCount[r];
    }
    std::printf("key list: 10^4 records %.2f s, 10^5 records %.2f s of processor time\n", adCpu[0], adCpu[1]);
    EXPECT_LT(adCpu[1], 25 * (adCpu[0] > 0.05 ? adCpu[0] : 0.05));
}

/* Texts past 38 decimal places, parsed by the decimal the provider hands out (pQueryProxy(102)),
 * against Python's decimal: the number is the text's, rounded half away from zero to 38 places
 * with the inexact flag when a dropped digit was not 0, or refused. */
TEST_F(SyncHostRecordTest, DecimalTextsPastThirtyEightPlacesReadAsPythonsDecimalRoundsThem)
{
    HMODULE h = LoadLibraryW(u"\\Windows\\KPSync180.dll");
    ASSERT_NE(h, nullptr);
    typedef void *(*PFN_QUERY)(int);
    auto pfnQuery = reinterpret_cast<PFN_QUERY>(reinterpret_cast<void (*)()>(GetProcAddressA(h, "pQueryProxy")));
    ASSERT_NE(pfnQuery, nullptr);
    auto *pProxy = static_cast<IXDecimalProxy *>(pfnQuery(102));
    ASSERT_NE(pProxy, nullptr);
    const std::vector<std::string> texts = {
        "1E-40", "1E-39", "1E-77", "0." + std::string(39, '0') + "1", "5E-39", "0.5E-38", "-5E-39", "123.45E-37",
        "1." + std::string(44, '0'), "-1." + std::string(44, '0'), "0." + std::string(37, '0') + "15",
        "0." + std::string(37, '0') + "149999", "-0." + std::string(37, '0') + "25", "9." + std::string(40, '9'),
        "1.5E-38", "12345678901234567890.123456789012345678901", "1E-1000", "0.1E+2", "1.5", "-12,5E-2",
        "170141183460469231731687303715884105727E-38", "1" + std::string(39, '0'), "0." + std::string(60, '3')};
    std::string lines;
    for (const std::string &text : texts) {
        IXDecimal38 *p = pProxy->Allocate(nullptr, 0, 0);
        ASSERT_NE(p, nullptr);
        std::u16string wide(text.begin(), text.end());
        const int nFlags = p->Parse(wide.c_str());
        BYTE ab[18];
        p->WriteStored(ab);
        unsigned __int128 u = 0;
        for (int i = 15; i >= 0; --i)
            u = (u << 8) | ab[2 + i];
        const bool bNegative = (ab[17] & 0x80) != 0;
        if (bNegative)
            u = ~u + 1;
        std::string digits;
        do {
            digits.insert(digits.begin(), char('0' + int(u % 10)));
            u /= 10;
        } while (u);
        lines += text + " " + std::to_string(nFlags) + " " + (bNegative ? "-" : "") + digits + "E-" +
                 std::to_string(int(ab[1])) + "\n";
        pProxy->Free(p);
    }
    std::string out;
    ASSERT_TRUE(kptest::RunPython(
        "import sys\n"
        "from decimal import Decimal, ROUND_HALF_UP, localcontext\n"
        "bad = []\n"
        "for line in open(sys.argv[1]).read().splitlines():\n"
        "    text, flags, got = line.split(' ')\n"
        "    flags = int(flags)\n"
        "    with localcontext() as ctx:\n"
        "        ctx.prec = 3000\n"
        "        ctx.Emin = -99999\n"
        "        exact = Decimal(text.replace(',', '.'))\n"
        "        want = exact.quantize(Decimal('1E-38'), rounding=ROUND_HALF_UP) if exact.as_tuple().exponent < -38 else exact\n"
        "        fits = abs(want.scaleb(-want.as_tuple().exponent if want.as_tuple().exponent < 0 else 0)) < 2 ** 127\n"
        "        if flags & 2:\n"
        "            if fits:\n"
        "                bad.append('%s refused, Python reads %s' % (text, want))\n"
        "            continue\n"
        "        if Decimal(got) != want or bool(flags & 1) != (want != exact):\n"
        "            bad.append('%s gave %s flags %d, Python %s (exact %s)' % (text, got, flags, want, exact))\n"
        "print('\\n'.join(bad))\n",
        lines, out));
    EXPECT_EQ(out, "\n") << lines;
    FreeLibrary(h);
}

/* A record that cannot be read: its command is answered with tag 16 and the reason.  A value
 * record whose header is too short for it, within a record whose end is known: the commands
 * after it run (the write answers tag 16 and stores nothing, the read of record 3 sends it).
 * A record that runs past the end of the stream: the stream ends after that answer. */
TEST_F(SyncHostRecordTest, ARecordThatCannotBeReadIsAnsweredAndTheStreamGoesOnWhenItCan)
{
    FillClients();
    auto reason = [](const std::string &text) { return Hex(Stream().U16(16).U16(7).Framed(text).U16(5).bytes()); };
    Stream intact;
    ClientNames(intact);
    ClientDescription(intact);
    ClientKey(intact, 0, 5);
    intact.Select(4, 0x21);
    intact.U16(4).U32(1).U16(0x8001).U32(2).U16(2).U32(1).TextValue("bad");
    intact.Execute();
    ClientKey(intact, 0, 3).Select(6, 0x22).Execute();
    Stream cut;
    ClientNames(cut);
    ClientDescription(cut);
    ClientKey(cut, 0, 6);
    cut.Select(4, 0x23).U16(4).U32(1).U16(0x8001).U32(400).U16(4).U16(8);
    const std::vector<std::string> packets = Play({intact.bytes(), cut.bytes()});
    ASSERT_EQ(packets.size(), 2u);
    const std::string unreadable = "21000000" + reason("A value of the record cannot be read.");
    ASSERT_EQ(packets[0].substr(0, unreadable.size()), unreadable) << packets[0];
    const std::string write = "21000000" + reason("A value of the record cannot be read.");
    ASSERT_EQ(packets[0].substr(unreadable.size(), write.size()), write) << packets[0];
    const std::string read = packets[0].substr(unreadable.size() + write.size());
    EXPECT_EQ(read.substr(0, 12), "220000000000") << read;
    EXPECT_NE(read.find(Hex(Stream().TextValue("r3").bytes()).substr(20)), std::string::npos) << read;
    EXPECT_EQ(packets[1], "23000000" + reason("The record's values run past the end of the stream."));
    EXPECT_EQ(Sql("Clients", kClientRows), Rows(0));
}

/* The provider's writes and deletes under a data file that fails (ENOSPC, EIO) or is killed at
 * each of its creates, writes, fsyncs, truncates, unlinks and closes: a modify of record 5, an
 * add of record 100 and a delete of record 8, each its own stream.  After each point the file
 * passes sqlite3's integrity check and keeps records 1 to 7; an answer of success has its effect
 * and a refusal carries its text (tag 7); and the same streams played again clean answer
 * success and leave the three changes made once. */
TEST_F(SyncHostRecordTest, WritesAndDeletesCutAtAnyCallOfTheDataFileAreAnsweredAndFinishedByARerun)
{
    Stream modify, add, remove;
    ClientNames(modify);
    ClientDescription(modify);
    ClientKey(modify, 0, 5);
    ClientValues(modify, 5, "five-new").Select(3, 1).ExecuteEnd();
    ClientNames(add);
    ClientDescription(add);
    ClientKey(add, 0, 100);
    ClientValues(add, 100, "hundred").Select(3, 2).ExecuteEnd();
    ClientNames(remove);
    ClientKey(remove, 0, 8).Select(5, 3).ExecuteEnd();
    const std::string script = Script({modify.bytes(), add.bytes(), remove.bytes()});
    const std::string dataDir = m_tree->Path() + "/Data";
    const std::string runtime = kptest::FaultWalkSanitizerRuntime();
    auto play = [&](const kptest::FaultPoint *pPoint, const std::string &log, int *pnStatus) {
        std::vector<std::string> env = {"LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + KP_FAULT_LIBRARY,
                                        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                        "KP_FAULT_ROOT=" + dataDir, "KP_FAULT_THIS_PROCESS=1"};
        if (!log.empty())
            env.push_back("KP_FAULT_LOG=" + log);
        if (pPoint) {
            env.push_back("KP_FAULT_KIND=" + pPoint->kind);
            env.push_back("KP_FAULT_AT=" + std::to_string(pPoint->n));
            env.push_back("KP_FAULT_ACTION=" + pPoint->action);
            if (!pPoint->error.empty())
                env.push_back("KP_FAULT_ERRNO=" + pPoint->error);
        }
        std::string out;
        const pid_t pid = Start(script, out, env);
        EXPECT_GT(pid, 0);
        *pnStatus = -1;
        waitpid(pid, pnStatus, 0);
        std::ifstream in(out, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        unlink(out.c_str());
        return Packets(text.str());
    };
    const char kState[] = "print(c.execute('PRAGMA integrity_check').fetchone()[0])\n"
                          "ids = [r[0] for r in c.execute('SELECT \"Id\" FROM records')]\n"
                          "print(all(i in ids for i in range(1, 8)))\n"
                          "print(list(c.execute('SELECT \"Name\" FROM records WHERE \"Id\" = 5')))\n"
                          "print(ids.count(100), ids.count(8))\n";
    auto fresh = [&]() {
        fs::remove(DataFile("Clients"));
        fs::remove(DataFile("Clients") + "-journal");
        FillClients();
    };
    fresh();
    const std::string log = m_tree->Path() + "/calls.log";
    int nStatus = 0;
    ASSERT_EQ(play(nullptr, log, &nStatus), std::vector<std::string>({"", "", ""})) << "the clean run";
    const std::vector<kptest::FaultPoint> points = kptest::FaultWalkPoints(
        kptest::FaultWalkCounts(log), {"create", "write", "fsync", "truncate", "unlink", "close"}, 6);
    ASSERT_FALSE(points.empty());
    std::cout << "[ walk     ] sync writes: " << points.size() << " points (" << kptest::FaultWalkSizes(points) << ")"
              << std::endl;
    const std::string done = "ok\nTrue\n[('five-new',)]\n1 0\n";
    for (const kptest::FaultPoint &point : points) {
        SCOPED_TRACE(point.Name());
        fresh();
        const std::vector<std::string> packets = play(&point, "", &nStatus);
        const std::string state = Sql("Clients", kState);
        EXPECT_EQ(state.substr(0, 8), "ok\nTrue\n") << state;
        if (point.action == "fail") {
            EXPECT_EQ(packets.size(), 3u) << "a host that was not killed answers every stream";
        }
        for (size_t i = 0; i < packets.size(); ++i) {
            if (packets[i].empty())
                continue; /* success: its effect is checked once the rerun has run */
            /* A refusal: tag 16 with the reason (tag 7). */
            EXPECT_NE(packets[i].find("10000700"), std::string::npos) << i << ": " << packets[i];
        }
        if (packets.size() >= 1 && packets[0].empty()) {
            EXPECT_NE(state.find("five-new"), std::string::npos) << "the modify answered done";
        }
        if (packets.size() >= 2 && packets[1].empty()) {
            EXPECT_NE(state.find("\n1 "), std::string::npos) << "the add answered done: " << state;
        }
        if (packets.size() >= 3 && packets[2].empty()) {
            EXPECT_EQ(state.substr(state.size() - 2), "0\n") << "the delete answered done: " << state;
        }
        const std::vector<std::string> rerun = play(nullptr, "", &nStatus);
        ASSERT_EQ(rerun.size(), 3u);
        EXPECT_EQ(rerun[0], "");
        EXPECT_EQ(rerun[1], "");
        EXPECT_EQ(Sql("Clients", kState), done);
    }
}
