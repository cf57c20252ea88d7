/*
 * The operations through command streams against the fake context: the file list with its
 * directories and counts, all record keys of a file across packets, records read (opcode 4),
 * written (3, 4), deleted (5) and sent with their description (6, 10), the per-file positions,
 * record keys of every kind set up by opcode 3, and every operation ended by a context that
 * throws.  Packets are compared byte for byte, context calls by their log.
 */
#include "FakeContext.h"
#include "SyncSession.h"
#include "SyncTypeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace kpsynctest;

namespace {

// Feeds byte streams of opcodes to the type's data handler and compares the packets that come
// back, the fake context's call log and the fake files. Run passes a stream on and pulls the
// answer; the handler parses the opcodes, which set names, description, key and values, and an
// execute mark runs the selected operation on the context. What the opcodes set stays in the
// handler between streams, so tests that need a fresh start send the open command again. SetUp
// writes the data directory, creates the type, opens it and fills in the files, in that order.
class SyncOperationsTest : public testing::Test {
protected:
    void SetUp() override
    {
        UsePrivateDeviceRoot();
        KpCtl_ResetRegistry();
        // The real directories let the file list tests tell an existing directory inside the data
        // directory from a missing one.
        CreateDirectoryW(u"\\Data", nullptr);
        CreateDirectoryW(u"\\Data\\Sub", nullptr);
        SetDataDirectory(u"\\Data");
        IReplObjHandler *pHandler = nullptr;
        ASSERT_TRUE(bSyncInitObjType(u"Contacts", &pHandler, 0));
        pHandler->Release();
        ASSERT_TRUE(m_session.Control(SYNC_CONTROL_OPEN));
        // Drops the calls made by the open, so that each log starts with the operation under test.
        m_vm.state.calls.clear();

        // Clients gets the identifier bytes A0 to AF and three records at positions 100 to 102
        // with the keys 1 to 3. In an item, the numbers are type and size, and the true marks the
        // key.
        FakeFile clients;
        for (int i = 0; i < 16; ++i)
            clients.abIdentifier[i] = BYTE(0xA0 + i);
        clients.items = {{u"IDClients", 1, 8, true}, {u"Name", 16, 40}};
        clients.nCount = 3;
        for (int i = 0; i < 3; ++i)
            clients.records.push_back({DWORD(100 + i), Key8(i + 1), {}});
        m_vm.state.files["Clients"] = clients;
        FakeFile orders;
        orders.items = {{u"IDOrders", 28, 4, true}};
        // A count of 0 on a file that exists and has a key: the file list has to close it again.
        orders.nCount = 0;
        m_vm.state.files["Orders"] = orders;
        FakeFile notes;
        // Notes has no key item, for the operations that need one. Its count is set apart from its
        // records: it says 5 while the file holds none.
        notes.items = {{u"Text", 16, 40}};
        notes.nCount = 5;
        m_vm.state.files["Notes"] = notes;
    }
    void TearDown() override { bSyncInitObjType(nullptr, nullptr, 0); }

    static void SetDataDirectory(const char16_t *pszDirectory)
    {
        HKEY h = nullptr;
        DWORD dwDisposition = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Windows CE Services\\Synchronization\\Objects\\Contacts\\SYNC_ZP",
                                  0, nullptr, 0, 0, nullptr, &h, &dwDisposition),
                  ERROR_SUCCESS);
        DWORD cb = DWORD((std::char_traits<char16_t>::length(pszDirectory) + 1) * 2);
        RegSetValueExW(h, u"RepFicPocket", 0, REG_SZ, reinterpret_cast<const BYTE *>(pszDirectory), cb);
        RegCloseKey(h);
    }

    // The eight key bytes, lowest first: 5000 is 0x1388 and becomes 88 13 00 00 00 00 00 00.
    static std::vector<BYTE> Key8(uint64_t v)
    {
        std::vector<BYTE> b(8);
        for (int i = 0; i < 8; ++i)
            b[i] = BYTE(v >> (8 * i));
        return b;
    }

    /* The packets of one stream, pulled until the first word is 0. */
    std::vector<Bytes> Run(const Bytes &stream)
    {
        // The answer of SetData is not checked here, so a stream that goes wrong shows in the
        // packets alone.
        m_session.SetData(stream);
        return m_session.Pull(20);
    }

    // Lists the context's calls in order, each followed by a semicolon. An empty result means that
    // the context was not touched since the log was last cleared.
    std::string Calls(const char *pszPrefixes = nullptr) const
    {
        std::string s;
        for (const std::string &c : m_vm.state.calls)
            s += c + ";";
        return s;
    }

    // The handler is a member of the type and lives as long as the list does. The lookup needs the
    // type to be listed, which SetUp sees to.
    CXSyncDataHandler &Handler() { return gpSyncTypeList->Find(u"Contacts")->m_handler; }

    FakeVm m_vm;
    Session m_session{u"Contacts"};
};

Stream FileEntry(const std::string &file, const std::string &directory, uint32_t dwKind)
{
    // One entry of operation 1: the file, a second string left empty, the directory (empty for the
    // default one) and the kind of key expected.
    return Stream().Framed(file).Framed("").Framed(directory).U32(dwKind);
}

Bytes Id(BYTE first) /* the Clients identifier, or zeros */
{
    // For 0xA0 this gives A0 to AF as set up for Clients; for 0 it gives the sixteen zeros
    // answered when a file has no identifier to report.
    Bytes b(16);
    for (int i = 0; i < 16; ++i)
        b[i] = first ? BYTE(first + i) : 0;
    return b;
}

} // namespace

TEST_F(SyncOperationsTest, OpenFileListAnswersCountsAndIdentifiers)
{
    struct Case {
        const char *pszWhat;
        Stream entry;
        Bytes answer;
        const char *pszCalls;
    } const kaCases[] = {
        {"keyed by type 1, kind 2 expected", FileEntry("Clients", "", 2),
         Stream().U32(3).Append(Id(0xA0)).bytes(), "222 Clients ;101 Clients ;261 Clients;132 Clients;"},
        {"kind 4 expected of a type-1 key", FileEntry("Clients", "", 4), Stream().U32(0).Append(Id(0xA0)).bytes(),
         "222 Clients ;101 Clients ;261 Clients;57 Clients;"},
        {"count below 1 closes the file", FileEntry("Orders", "", 1), Stream().U32(0).Append(Id(0)).bytes(),
         "222 Orders ;101 Orders ;261 Orders;132 Orders;57 Orders;"},
        {"unknown file", FileEntry("Nothing", "", 4), Stream().U32(0).Append(Id(0)).bytes(),
         "222 Nothing ;101 Nothing ;261 Nothing;57 Nothing;"},
        {"inside and existing", FileEntry("Clients", "\\Data\\Sub", 2), Stream().U32(3).Append(Id(0xA0)).bytes(),
         "27 Clients \\Data\\Sub;222 Clients ;101 Clients ;261 Clients;132 Clients;"},
        {"inside and missing", FileEntry("Clients", "\\Data\\Missing", 2), Stream().U32(3).Append(Id(0xA0)).bytes(),
         "222 Clients ;101 Clients ;261 Clients;132 Clients;"},
        {"outside", FileEntry("Clients", "\\Windows", 2), Stream().U32(0).Append(Id(0)).bytes(), ""},
        {".. leaving it", FileEntry("Clients", "\\Data\\..\\Windows", 2), Stream().U32(0).Append(Id(0)).bytes(), ""},
        {"a sibling sharing its prefix", FileEntry("Clients", "\\DataSibling", 2),
         Stream().U32(0).Append(Id(0)).bytes(), ""},
    };
    // A kind that does not fit the key closes the file with call 57 and answers count 0, but the
    // identifier is still sent. A missing directory inside the data directory just leaves out call
    // 27. A directory outside is refused before the context is called at all; "\Data\..\Windows"
    // and "\DataSibling" show that a comparison of leading characters would not do.
    for (const Case &c : kaCases) {
        m_vm.state.calls.clear();
        std::vector<Bytes> packets = Run(Stream().Select(1, 0x77).ExecuteEnd().U32(1).Append(c.entry.bytes()).bytes());
        // The usual answer: first word 0 as no packet follows, the parameter given to Select, tag
        // 0 for success (16 for a failure), tag 6 before the data and 5 as the end mark.
        Bytes expected = Stream().U16(0).U32(0x77).U16(0).U16(6).Append(c.answer).U16(5).bytes();
        ASSERT_EQ(packets.size(), 1u) << c.pszWhat;
        EXPECT_EQ(Hex(packets[0]), Hex(expected)) << c.pszWhat;
        EXPECT_EQ(Calls(), c.pszCalls) << c.pszWhat;
    }
    // When the context says the file cannot be opened, the operation stops after call 101: no
    // description is asked for, and count and identifier are zeros.
    m_vm.state.nCanOpenAnswer = 0;
    m_vm.state.calls.clear();
    std::vector<Bytes> packets = Run(Stream().Select(1, 1).ExecuteEnd().U32(1).Append(FileEntry("Clients", "", 2).bytes()).bytes());
    EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(1).U16(0).U16(6).U32(0).Append(Id(0)).U16(5).bytes()));
    EXPECT_EQ(Calls(), "222 Clients ;101 Clients ;");
}

TEST_F(SyncOperationsTest, LongAnswersContinueInTheNextPacket)
{
    /* 200 entries: 195 fill the first packet past 3900 bytes, 5 follow with the end mark. */
    Stream s;
    s.Select(1, 9).ExecuteEnd().U32(200);
    for (int i = 0; i < 200; ++i)
        s.Append(FileEntry("Clients", "", 2).bytes());
    std::vector<Bytes> packets = Run(s.bytes());
    ASSERT_EQ(packets.size(), 2u);
    // Each answer takes 20 bytes after a 10-byte head. 194 of them reach 3890, still below 3900,
    // so one more goes in: 10 + 195 * 20 = 3910. The first word 1 announces another packet.
    EXPECT_EQ(packets[0].size(), 3910u);
    EXPECT_EQ(Hex(Bytes(packets[0].begin(), packets[0].begin() + 10)), "01 00 09 00 00 00 00 00 06 00");
    // The rest has no head again, just its first word, 5 answers and the end mark: 2 + 5 * 20 + 2
    // = 104.
    EXPECT_EQ(packets[1].size(), 104u);
    EXPECT_EQ(Hex(Bytes(packets[1].begin(), packets[1].begin() + 2)), "00 00");
    EXPECT_EQ(Hex(Bytes(packets[1].end() - 2, packets[1].end())), "05 00");

    /* 400 records keyed by type 1: 324 keys of 12 bytes, then 76 and the end mark, in key
     * order with their stored positions. */
    FakeFile &clients = m_vm.state.files["Clients"];
    clients.records.clear();
    for (int i = 0; i < 400; ++i)
        clients.records.push_back({DWORD(1000 + i), Key8(5000 + i), {}});
    // Select stands before the names here, which works because the operation does not run until
    // the execute mark.
    packets = Run(Stream().Select(2, 4).U16(1).Framed("Clients").Framed("IDClients").U16(2).U32(8).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 2u);
    // The head is 18 bytes, as the total 400 (90 01 00 00) and a zero follow tag 6. 323 keys end
    // at 3894, below 3900, so a 324th goes in: 18 + 324 * 12 = 3906. The other 76 give 2 + 76 * 12
    // + 2 = 916.
    EXPECT_EQ(packets[0].size(), 3906u);
    EXPECT_EQ(packets[1].size(), 916u);
    // Takes off the head of the first packet and the first word and end mark of the second, so
    // that the keys of both lie in one row and can be checked by index across the break.
    Bytes all(packets[0].begin() + 18, packets[0].end());
    all.insert(all.end(), packets[1].begin() + 2, packets[1].end() - 2);
    ASSERT_EQ(all.size(), 400u * 12);
    for (int i = 0; i < 400; ++i) {
        Bytes expected = Stream().U32(1000 + i).Append(Key8(5000 + i)).bytes();
        ASSERT_EQ(Hex(Bytes(all.begin() + 12 * i, all.begin() + 12 * i + 12)), Hex(expected)) << i;
    }
    EXPECT_EQ(Hex(Bytes(packets[0].begin(), packets[0].begin() + 18)),
              "01 00 04 00 00 00 00 00 06 00 90 01 00 00 00 00 00 00");
}

TEST_F(SyncOperationsTest, ReadAllRecordsOfEmptyAndKeylessFiles)
{
    // The count of Clients is still 3, so the total of 0 in the answer follows the records that
    // are there and not that count.
    m_vm.state.files["Clients"].records.clear();
    std::vector<Bytes> packets =
        Run(Stream().Select(2, 3).U16(1).Framed("Clients").Framed("IDClients").U16(2).U32(8).ExecuteEnd().bytes());
    EXPECT_EQ(Hex(packets[0]), "00 00 03 00 00 00 00 00 06 00 00 00 00 00 00 00 00 00 05 00");
    /* No usable key: a total of 0 and no record read. */
    m_vm.state.calls.clear();
    packets = Run(Stream().Select(2, 3).U16(1).Framed("Notes").Framed("Text").U16(4).U32(40).ExecuteEnd().bytes());
    EXPECT_EQ(Hex(packets[0]), "00 00 03 00 00 00 00 00 06 00 00 00 00 00 00 00 00 00 05 00");
    // The description alone shows that no item is a key, so the file is not searched or read.
    EXPECT_EQ(Calls(), "261 Notes;");
}

TEST_F(SyncOperationsTest, DeleteFindsByKeyAndAnswersNothing)
{
    // Opcode 3 stands before the execute mark and carries position 0 and the key; operation 5
    // deletes the record that this key finds.
    auto stream = [](uint64_t key) {
        return Stream().U16(1).Framed("Clients").Framed("IDClients").U16(2).U32(8).U16(3).U32(0).Append(Key8(key))
            .Select(5, 1).ExecuteEnd().bytes();
    };
    std::vector<Bytes> packets = Run(stream(2));
    EXPECT_EQ(Hex(packets[0]), "00 00");
    // Key 2 belonged to position 101, so the record at 102 has moved up to index 1.
    ASSERT_EQ(m_vm.state.files["Clients"].records.size(), 2u);
    EXPECT_EQ(m_vm.state.files["Clients"].records[1].dwPosition, 102u);
    EXPECT_EQ(Calls(), "119 Clients;94 Clients IDClients 8;20 Clients IDClients;128 Clients;118 1;");
    m_vm.state.calls.clear();
    packets = Run(stream(9));
    EXPECT_EQ(Hex(packets[0]), "00 00");
    EXPECT_EQ(m_vm.state.files["Clients"].records.size(), 2u);
    // Where the key is not found, call 265 stands in place of the delete, 128. Calls 119 and 118
    // enclose the work in both cases, so the file's position is saved and put back even if nothing
    // was deleted.
    EXPECT_EQ(Calls(), "119 Clients;94 Clients IDClients 8;20 Clients IDClients;265;118 1;");
    /* Without an opcode 3 there is no key: nothing is looked up. */
    ASSERT_TRUE(m_session.Control(SYNC_CONTROL_OPEN));
    m_vm.state.calls.clear();
    packets = Run(Stream().U16(1).Framed("Clients").Framed("IDClients").U16(2).U32(8).Select(5, 1).ExecuteEnd().bytes());
    EXPECT_EQ(Hex(packets[0]), "00 00");
    EXPECT_EQ(Calls(), "");
}

TEST_F(SyncOperationsTest, OpcodeThreeKeepsOrReplacesItsKeyObject)
{
    auto names = [](uint16_t kind, uint32_t size) {
        return Stream().U16(1).Framed("Clients").Framed("IDClients").U16(kind).U32(size);
    };
    // There is no execute mark: opcode 3 takes effect while it is parsed, so the key object can be
    // looked at without running an operation.
    Run(names(2, 8).U16(3).U32(7).Append(Key8(1)).bytes());
    CXSyncRecordKey *pFirst = Handler().m_pRecordKey;
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->Kind(), 2u);
    EXPECT_EQ(pFirst->m_dwPosition, 7u);
    Run(names(2, 8).U16(3).U32(8).Append(Key8(2)).bytes());
    EXPECT_EQ(Handler().m_pRecordKey, pFirst) << "same kind and size: the object serves again";
    EXPECT_EQ(pFirst->m_dwPosition, 8u);
    // Another kind and size need another object. From here on the test reads the handler's pointer
    // anew and leaves pFirst alone.
    Run(names(1, 4).U16(3).U32(9).U32(0x01020304).bytes());
    ASSERT_NE(Handler().m_pRecordKey, nullptr);
    EXPECT_EQ(Handler().m_pRecordKey->Kind(), 1u);
    EXPECT_EQ(Handler().m_pRecordKey->KeySize(), 4u);

    /* A kind without an object, or a key cut by input end: the parse ends, nothing after it
     * runs, and the key object stays as it was. */
    CXSyncRecordKey *pKept = Handler().m_pRecordKey;
    const Bytes kaBad[] = {
        names(3, 8).U16(3).U32(1).Append(Key8(1)).Select(8, 1).ExecuteEnd().U32(0).bytes(),
        names(1, 4).U16(3).U32(1).U16(7).bytes(),
        names(2, 8).U16(3).U32(1).U32(5).bytes(),
    };
    // Kind 3 has no key object, the second stream brings 2 of 4 key bytes, the third 4 of 8. The
    // operation 8 after the first bad key would answer with its parameter if it ran, so the bare
    // 00 00 shows that it did not.
    for (const Bytes &b : kaBad) {
        std::vector<Bytes> packets = Run(b);
        EXPECT_EQ(Hex(packets[0]), "00 00");
        EXPECT_EQ(Handler().m_pRecordKey, pKept);
    }
}

TEST_F(SyncOperationsTest, PositionsAreReadAndWrittenOnlyWhenTheyDiffer)
{
    m_vm.state.files["Clients"].qwFirst = 11;
    m_vm.state.files["Clients"].qwSecond = 22;
    // Each position travels as two 32-bit halves, low half first. The request's own values, 1 and
    // 1 for Clients, do not matter to operation 8, which answers the stored 11 and 22. One name is
    // framed and the other is plain; both forms are read.
    std::vector<Bytes> packets = Run(Stream().Select(8, 2).ExecuteEnd().U32(2).Framed("Clients").U32(1).U32(0).U32(1).U32(0)
                                         .Ansi("Orders").U32(0).U32(0).U32(0).U32(0).bytes());
    EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(2).U16(0).U16(6).U32(11).U32(0).U32(22).U32(0).U32(0).U32(0)
                                       .U32(0).U32(0).U16(5).bytes()));
    m_vm.state.calls.clear();
    packets = Run(Stream().Select(9, 3).ExecuteEnd().U32(2).Framed("Clients").U32(11).U32(0).U32(22).U32(0)
                      .Framed("Orders").U32(5).U32(0).U32(6).U32(0).bytes());
    EXPECT_EQ(Hex(packets[0]), "00 00");
    // Both files are read with call 381, but just Orders is written with 380: Clients was sent the
    // 11 and 22 it already holds.
    EXPECT_EQ(Calls(), "381 Clients;381 Orders;380 Orders 5 6;");
    EXPECT_EQ(m_vm.state.files["Orders"].qwSecond, 6u);
}

TEST_F(SyncOperationsTest, BadStreamsEndThePullAndReadNothingPastTheBytes)
{
    struct Case {
        const char *pszWhat;
        Bytes stream;
        const char *pszFirstPacket;
    } const kaCases[] = {
        {"a count of 10^6 entries with 20 bytes left",
         Stream().Select(1, 1).ExecuteEnd().U32(1000000).Append(Bytes(20, 0)).bytes(), "00 00"},
        {"an entry cut inside its string",
         Stream().Select(1, 1).ExecuteEnd().U32(1).Framed("Clients").Cut(21), "00 00 01 00 00 00 00 00 06 00 05 00"},
        {"a position count of 0xFFFFFFFF", Stream().Select(8, 1).ExecuteEnd().U32(0xFFFFFFFFu).bytes(),
         "00 00 01 00 00 00 00 00 06 00 05 00"},
        {"a position entry cut", Stream().Select(9, 1).ExecuteEnd().U32(1).Framed("Clients").U32(1).bytes(), "00 00"},
    };
    // Two of these streams answer nothing, the other two a head and an end mark with no entry
    // between them. In each case the damage is noticed before the context is called, hence the
    // empty log.
    for (const Case &c : kaCases) {
        m_vm.state.calls.clear();
        std::vector<Bytes> packets = Run(c.stream);
        ASSERT_EQ(packets.size(), 1u) << c.pszWhat;
        EXPECT_EQ(Hex(packets[0]), c.pszFirstPacket) << c.pszWhat;
        EXPECT_EQ(Calls(), "") << c.pszWhat;
    }
}

TEST_F(SyncOperationsTest, AContextThatThrowsEndsTheOperation)
{
    // Names and a key for record 1, put in front of the operations that need a key.
    const Bytes kKeyed = Stream().U16(1).Framed("Clients").Framed("IDClients").U16(2).U32(8).U16(3).U32(0)
                             .Append(Key8(1)).bytes();
    struct Case {
        const char *pszWhat;
        int nSlot;
        Bytes stream;
        const char *pszPacket;
    } const kaCases[] = {
        {"operation 1", 132, Stream().Select(1, 1).ExecuteEnd().U32(2).Append(FileEntry("Clients", "", 2).bytes())
                                 .Append(FileEntry("Clients", "", 2).bytes()).bytes(),
         "00 00 01 00 00 00 00 00 06 00 05 00"},
        {"operation 2", 92, Stream().Append(kKeyed).Select(2, 1).ExecuteEnd().bytes(),
         "00 00 01 00 00 00 00 00 06 00 03 00 00 00 00 00 00 00 05 00"},
        {"operation 5", 94, Stream().Append(kKeyed).Select(5, 1).ExecuteEnd().bytes(), "00 00"},
        {"operation 8", 381, Stream().Select(8, 1).ExecuteEnd().U32(1).Framed("Clients").U32(0).U32(0).U32(0).U32(0)
                                 .bytes(),
         "00 00 01 00 00 00 00 00 06 00 05 00"},
        {"operation 9", 380, Stream().Select(9, 1).ExecuteEnd().U32(1).Framed("Clients").U32(1).U32(0).U32(0).U32(0)
                                 .bytes(),
         "00 00"},
    };
    // What was written before the throw stays in the packet: operation 1 has its head and no
    // entry, operation 2 also its total of 3. The end mark still closes both, so the desktop gets
    // a complete packet. Operations 5 and 9 answer nothing in any case.
    for (const Case &c : kaCases) {
        m_vm.state.nThrowAtSlot = c.nSlot;
        std::vector<Bytes> packets = Run(c.stream);
        ASSERT_EQ(packets.size(), 1u) << c.pszWhat;
        EXPECT_EQ(Hex(packets[0]), c.pszPacket) << c.pszWhat;
    }
}

TEST_F(SyncOperationsTest, NewDataEndsASuspendedFileList)
{
    Stream s;
    s.Select(1, 9).ExecuteEnd().U32(200);
    for (int i = 0; i < 200; ++i)
        s.Append(FileEntry("Clients", "", 2).bytes());
    // Run would pull every packet, so the stream is set and one packet taken by hand; the first
    // word 1 then shows that 5 entries are still waiting.
    m_session.SetData(s.bytes());
    Bytes first = m_session.Packet();
    ASSERT_EQ(first.size(), 3910u);
    EXPECT_EQ(first[0], 1);
    /* The desktop sends a new stream instead of pulling: its bytes are commands, not entries. */
    std::vector<Bytes> packets = Run(Stream().Select(7, 0x55).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Hex(packets[0]), "00 00 55 00 00 00");
}

TEST_F(SyncOperationsTest, DescriptionsAreReadAndWritten)
{
    /* Opcode 2 replaces the handler's description; the parse goes on after it. */
    Stream s;
    // Opcode 2 holds the number of items, the file's name, then name, type and element count for
    // each item. A string may come framed or plain.
    s.U16(2).U32(3).Framed("Clients").Framed("IDClients").U32(1).U32(1).Ansi("Name").U32(16).U32(1)
        .Framed("Phones").U32(16).U32(3).Select(7, 0x21).ExecuteEnd();
    std::vector<Bytes> packets = Run(s.bytes());
    EXPECT_EQ(Hex(packets[0]), "00 00 21 00 00 00");
    // Refers to the description inside the handler, so it has to be checked before another stream
    // replaces it.
    const CXSyncFileDescription &d = Handler().m_description;
    EXPECT_EQ(Narrow(d.m_fileName.Text()), "Clients");
    ASSERT_EQ(d.nCount(), 3);
    EXPECT_EQ(Narrow(d.Entry(1)->m_name.Text()), "Name");
    EXPECT_EQ(d.Entry(2)->m_dwType, 16u);
    EXPECT_EQ(d.Entry(2)->m_dwElements, 3u);

    /* A count the bytes cannot hold, an element count of 0xFFFFFFFF entries, a cut entry: the
     * parse ends there and nothing after it runs. */
    const Bytes kaBad[] = {
        Stream().U16(2).U32(0xFFFFFFFFu).Framed("Clients").Select(7, 1).ExecuteEnd().bytes(),
        Stream().U16(2).U32(1000000).Append(Bytes(20, 0)).bytes(),
        Stream().U16(2).U32(1).Framed("Clients").Framed("Name").U32(16).Select(7, 1).ExecuteEnd().Cut(40),
    };
    for (const Bytes &b : kaBad) {
        packets = Run(b);
        // In the first stream an operation 7 with parameter 1 follows the bad count. Had the parse
        // gone on, the packet would hold that parameter after the first word.
        EXPECT_EQ(Hex(packets[0]), "00 00") << Hex(b);
    }

    /* Written from the database's description: three items, the skipped one left out, the
     * count written last. */
    m_vm.state.files["Clients"].items = {{u"IDClients", 1, 8, true}, {u"Hidden", 16, 10, false, true},
                                         {u"Phones", 16, 20, false, false, 3}};
    IXZPContext *pContext = gpSyncTypeList->Find(u"Contacts")->m_pContext;
    CXBinaryBuffer out;
    // The count stands at the front but is known when the items are done: three are looked at and
    // Hidden is left out, which gives 2.
    ASSERT_TRUE(WriteFileDescription(pContext, u"Clients", out));
    Bytes written(out.pbData(), out.pbData() + out.dwUsedSize());
    Bytes expected = Stream().U32(2).Framed("Clients").Framed("IDClients").U32(1).U32(1).Framed("Phones").U32(16)
                         .U32(3).bytes();
    EXPECT_EQ(Hex(written), Hex(expected));
    // After the count is filled in, the write position must be back at the end, or the next thing
    // written would overwrite the description.
    EXPECT_EQ(out.dwTell(), out.dwUsedSize());
    CXBinaryBuffer none;
    // An unknown file must leave the buffer empty, because the caller's packet would otherwise
    // hold half a description.
    EXPECT_FALSE(WriteFileDescription(pContext, u"Nothing", none));
    EXPECT_EQ(none.dwUsedSize(), 0u);
}

namespace {

/* People: an identifier key, a name, a skipped item and two phone numbers per record. */
FakeFile PeopleFile()
{
    FakeFile people;
    // The fourth member marks the key, the fifth an item to be skipped, the sixth gives the number
    // of elements, so Phones holds two values per record.
    people.items = {{u"IDPeople", 1, 8, true}, {u"Name", 16, 40}, {u"Hidden", 16, 10, false, true},
                    {u"Phones", 16, 20, false, false, 2}};
    people.nCount = 1;
    FakeRecord r;
    r.dwPosition = 0x42;
    r.key = Bytes{5, 0, 0, 0, 0, 0, 0, 0};
    // Values are kept in the form in which they travel, by item and element. Hidden has a text so
    // that it would show up in a packet if it were sent, and a null item is a name in nulls and
    // not an empty value.
    r.values.elements[u"IDPeople"][0] = Stream().Value(9, r.key).bytes();
    r.values.elements[u"Hidden"][0] = Stream().TextValue("secret").bytes();
    r.values.elements[u"Phones"][0] = Stream().TextValue("555").bytes();
    r.values.elements[u"Phones"][1] = Stream().TextValue("556").bytes();
    r.values.nulls.insert(u"Name");
    people.records.push_back(r);
    return people;
}

Stream PeopleNames(const std::string &file = "People")
{
    // Opcode 1 with the file, its key item, kind 2 and 8 key bytes. The file name can be changed
    // to try another spelling of it.
    return Stream().U16(1).Framed(file).Framed("IDPeople").U16(2).U32(8);
}

/* The description the desktop sends for People (the skipped item is not in it). */
Stream PeopleDescription()
{
    return Stream().U16(2).U32(3).Framed("People").Framed("IDPeople").U32(1).U32(1).Framed("Name").U32(16).U32(1)
        .Framed("Phones").U32(16).U32(2);
}

Stream Key(uint32_t dwPosition, uint64_t qwKey)
{
    // Opcode 3 takes the position before the key; the key bytes are written lowest first, as they
    // are in the fake records.
    Bytes b(8);
    for (int i = 0; i < 8; ++i)
        b[i] = BYTE(qwKey >> (8 * i));
    return Stream().U16(3).U32(dwPosition).Append(b);
}

std::u16string DebugLog()
{
    // The first call, without a buffer, returns the length; the second fills the text, which is
    // then cut to what was really copied.
    size_t cch = KpCtl_GetDebugLog(nullptr, 0);
    std::u16string text(cch, u'\0');
    text.resize(KpCtl_GetDebugLog(&text[0], cch));
    return text;
}

} // namespace

TEST_F(SyncOperationsTest, RecordsAreAddedThenModifiedByKey)
{
    m_vm.state.files["People"] = PeopleFile();
    KpCtl_ClearDebugLog();
    /* Key 7 is not in the file: opcode 4 clears the buffer, and the write adds. */
    Bytes add = PeopleNames().Append(PeopleDescription().bytes()).Append(Key(0x55, 7).bytes())
                    .U16(4).U32(1).Value(9, {7, 0, 0, 0, 0, 0, 0, 0}).U32(1).TextValue("Ann")
                    .U32(1).TextValue("601").TextValue("602").Select(3, 0x31).ExecuteEnd().bytes();
    std::vector<Bytes> packets = Run(add);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Hex(packets[0]), "00 00") << "a write that works answers nothing";
    // Call 265 follows the search that found nothing, and 110 clears the record buffer. Each item
    // is then looked up once with 260 and each element set with 582, so Phones has two. Call 16
    // adds the record, and 118 puts the position back last.
    EXPECT_EQ(Calls(), "119 People;94 People IDPeople 8;20 People IDPeople;265;110 People *;"
                       "260 People IDPeople;582 People IDPeople 0;260 People Name;582 People Name 0;"
                       "260 People Phones;582 People Phones 0;582 People Phones 1;"
                       "16 People 1152;403 People 2;118 1;");
    EXPECT_EQ(DebugLog(), u"Deserialise Fichier : People 3 rubriques\n");
    // This is a reference, so the checks after the second stream see the file as it is by then.
    const FakeFile &people = m_vm.state.files["People"];
    ASSERT_EQ(people.records.size(), 2u);
    const FakeRecord &added = people.records[1];
    // The position sent with opcode 3 is stored with the new record.
    EXPECT_EQ(added.dwPosition, 0x55u);
    EXPECT_EQ(Hex(added.key), "07 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(added.values.elements.at(u"Name").at(0)), Hex(Stream().TextValue("Ann").bytes()));
    EXPECT_EQ(Hex(added.values.elements.at(u"Phones").at(1)), Hex(Stream().TextValue("602").bytes()));

    /* Now found: the write modifies it; position 0 is not stored; a null item is marked. */
    m_vm.state.calls.clear();
    // This time operation 4 is selected and the record is modified, while operation 3 added one
    // above. What decides is whether opcode 3 found the key, not the number of the operation.
    Bytes modify = PeopleNames().Append(PeopleDescription().bytes()).Append(Key(0, 7).bytes())
                       .U16(4).U32(1).Value(9, {7, 0, 0, 0, 0, 0, 0, 0}).U32(0xFFFFFFFFu)
                       .U32(1).TextValue("701").TextValue("702").Select(4, 0x32).ExecuteEnd().bytes();
    packets = Run(modify);
    EXPECT_EQ(Hex(packets[0]), "00 00");
    // The key was found, so there is no 265 and no 110: the values go over the record as read.
    // Name is null and gets its 260 but no 582, and call 97 modifies where 16 would add.
    EXPECT_EQ(Calls(), "119 People;94 People IDPeople 8;20 People IDPeople;"
                       "260 People IDPeople;582 People IDPeople 0;260 People Name;"
                       "260 People Phones;582 People Phones 0;582 People Phones 1;97 People;118 1;");
    ASSERT_EQ(people.records.size(), 2u);
    EXPECT_EQ(people.records[1].dwPosition, 0x55u);
    EXPECT_EQ(people.records[1].values.nulls.count(u"Name"), 1u);
    EXPECT_EQ(Hex(people.records[1].values.elements.at(u"Phones").at(0)), Hex(Stream().TextValue("701").bytes()));
}

TEST_F(SyncOperationsTest, AFailedWriteAnswersTheContextsError)
{
    m_vm.state.files["People"] = PeopleFile();
    m_vm.state.nWriteAnswer = 0;
    m_vm.state.message = u"Refused";
    struct Case {
        const char16_t *pszDetails;
        bool bHasError;
        Bytes answer;
    } const kaCases[] = {
        {u"Duplicate", true, Stream().U16(16).U16(7).Framed("Refused\r\nDuplicate").bytes()},
        {u"", true, Stream().U16(16).U16(7).Framed("Refused").bytes()},
        {u"Duplicate", false, Stream().U16(16).bytes()},
    };
    // The reason follows tag 16 as tag 7 with the message, and the details after a line break if
    // there are any. If the context reports no error, tag 16 stands alone, even though message and
    // details are set.
    for (const Case &c : kaCases) {
        m_vm.state.details = c.pszDetails;
        m_vm.state.bHasError = c.bHasError;
        m_vm.state.calls.clear();
        // Key 8 is not in the file, so the write tries to add, and the fake refuses it. The two
        // 0xFFFFFFFF are the null items Name and Phones.
        Bytes stream = PeopleNames().Append(PeopleDescription().bytes()).Append(Key(9, 8).bytes()).U16(4)
                           .U32(1).Value(9, {8, 0, 0, 0, 0, 0, 0, 0}).U32(0xFFFFFFFFu).U32(0xFFFFFFFFu)
                           .Select(3, 0x33).ExecuteEnd().bytes();
        std::vector<Bytes> packets = Run(stream);
        EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(0x33).Append(c.answer).U16(5).bytes()));
        EXPECT_EQ(m_vm.state.calls.back(), "118 1") << "the saved position comes back after a failed write";
        EXPECT_EQ(m_vm.state.files["People"].records.size(), 1u);
    }
}

/* A decimal whose stored form the decimal refuses (a precision or scale above 38, a value too
 * large for its precision) makes its record unwritable: the write answers the failure (16),
 * nothing is added or modified, and the stream stays in step, so that the next record of the
 * same stream is written. */
TEST_F(SyncOperationsTest, ARecordWithARefusedDecimalIsNotWrittenAndAnswersTheFailure)
{
    // The stored form is 18 bytes: precision, scale, then the 16 bytes of the value as they lie in
    // memory.
    auto stored = [](BYTE bPrecision, BYTE bScale, __int128 v) {
        Bytes b(18);
        b[0] = bPrecision, b[1] = bScale;
        std::memcpy(&b[2], &v, 16);
        return b;
    };
    // Every bit except the sign bit is set, which is the largest signed 128-bit value.
    const __int128 kMax = ~(__int128(1) << 127);
    struct Case {
        const char *pszWhat;
        Bytes decimal;
        bool bWritten;
    } const kaCases[] = {
        {"precision 39", stored(39, 0, 12345), false},
        {"scale 39", stored(5, 39, 12345), false},
        {"precision 255", stored(255, 0, 1), false},
        {"scale 255", stored(5, 255, 1), false},
        {"precision 0 holding 5", stored(0, 0, 5), false},
        {"precision 2 holding 128", stored(2, 0, 128), false},
        {"precision 1 holding 2^127 - 1", stored(1, 0, kMax), false},
        {"precision 2 holding 127", stored(2, 0, 127), true},
        {"precision 38 holding 2^127 - 1", stored(38, 0, kMax), true},
        {"precision 0 holding 0", stored(0, 0, 0), true},
    };
    // The limit is not the count of decimal digits: precision 2 takes 127 and refuses 128, though
    // both have three digits. Precision 38 takes the largest value there is, and precision 0 takes
    // just the 0 of these cases.
    for (const Case &c : kaCases) {
        // A new file for each case, so that the counts below start from one record: 3 if both
        // records are added, 2 if one is refused.
        m_vm.state.files["People"] = PeopleFile();
        m_vm.state.calls.clear();
        /* The refused record (key 7), then a good one (key 8) in the same stream. */
        Bytes stream = PeopleNames().Append(PeopleDescription().bytes()).Append(Key(0x55, 7).bytes())
                           .U16(4).U32(1).Value(9, {7, 0, 0, 0, 0, 0, 0, 0}).U32(1).Value(13, c.decimal)
                           .U32(1).TextValue("601").TextValue("602").Select(3, 0x31).Execute()
                           .Append(Key(0x56, 8).bytes()).U16(4).U32(1).Value(9, {8, 0, 0, 0, 0, 0, 0, 0})
                           .U32(1).TextValue("Bob").U32(0xFFFFFFFFu).Select(3, 0x32).Execute().bytes();
        std::vector<Bytes> packets = Run(stream);
        ASSERT_EQ(packets.size(), 1u) << c.pszWhat;
        const FakeFile &people = m_vm.state.files["People"];
        if (c.bWritten) {
            EXPECT_EQ(Hex(packets[0]), "00 00") << c.pszWhat;
            EXPECT_EQ(people.records.size(), 3u) << c.pszWhat;
        } else {
            // The answer belongs to the first write, parameter 0x31. The second one, 0x32, works
            // and so adds nothing to the packet.
            EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(0x31).U16(16).U16(7)
                                               .Framed("A value of the record is not one its type can hold.")
                                               .U16(5).bytes()))
                << c.pszWhat;
            ASSERT_EQ(people.records.size(), 2u) << c.pszWhat << ": only the good record is added";
            EXPECT_EQ(Hex(people.records[1].key), "08 00 00 00 00 00 00 00") << c.pszWhat;
            EXPECT_EQ(Calls().find("582 People Phones"), std::string::npos)
                << c.pszWhat << ": nothing after the refused value reaches the record buffer";
            // Call 16 appears once, for key 8. The refused record is not handed to the context to
            // be added.
            EXPECT_EQ(std::count(m_vm.state.calls.begin(), m_vm.state.calls.end(), "16 People 1152"), 1)
                << c.pszWhat;
        }
    }
}

TEST_F(SyncOperationsTest, RecordsAreSentWithTheirDescriptionOnce)
{
    m_vm.state.files["People"] = PeopleFile();
    KpCtl_ClearDebugLog();
    // Three items are described although the file has four, because Hidden is skipped. The record
    // has to leave it out as well, since the desktop matches values to items by their order.
    const Bytes kDescription = Stream().U16(2).U32(3).Framed("People").Framed("IDPeople").U32(1).U32(1)
                                   .Framed("Name").U32(16).U32(1).Framed("Phones").U32(16).U32(2).bytes();
    // Opcode 4, the position 0x42, then the items in the order of the description: a 1 before the
    // values, 0xFFFFFFFF alone for the null Name, and one 1 before both phones.
    const Bytes kRecord = Stream().U16(4).U32(0x42).U32(1).Value(9, {5, 0, 0, 0, 0, 0, 0, 0}).U32(0xFFFFFFFFu)
                              .U32(1).TextValue("555").TextValue("556").bytes();
    std::vector<Bytes> packets = Run(PeopleNames().Append(Key(0, 5).bytes()).Select(6, 0x61).ExecuteEnd().bytes());
    EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(0x61).U16(0).Append(kDescription).Append(kRecord).U16(5)
                                       .bytes()));
    // The log counts all 4 items of the file, Hidden included, while the description sent says 3.
    EXPECT_EQ(DebugLog(), u"Serialise Fichier : People 4 rubriques\n");

    /* The same file named in other case: described already. */
    packets = Run(PeopleNames("PEOPLE").Append(Key(0, 5).bytes()).Select(10, 0x62).ExecuteEnd().bytes());
    EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(0x62).U16(0).Append(kRecord).U16(5).bytes()));

    /* A key not found answers tag 16 alone; the description it took back is sent next time. */
    ASSERT_TRUE(m_session.Control(SYNC_CONTROL_OPEN));
    packets = Run(PeopleNames().Append(Key(0, 99).bytes()).Select(6, 0x63).ExecuteEnd().bytes());
    EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(0x63).U16(16).U16(5).bytes()));
    packets = Run(PeopleNames().Append(Key(0, 5).bytes()).Select(6, 0x64).ExecuteEnd().bytes());
    EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(0x64).U16(0).Append(kDescription).Append(kRecord).U16(5)
                                       .bytes()));
    /* A file without a description: tag 2 with nothing, the record's position alone. */
    m_vm.state.files["People"].bDescribed = false;
    ASSERT_TRUE(m_session.Control(SYNC_CONTROL_OPEN));
    packets = Run(PeopleNames().Append(Key(0, 5).bytes()).Select(6, 0x65).ExecuteEnd().bytes());
    EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(0x65).U16(0).U16(2).U16(4).U32(0x42).U16(5).bytes()));
}

/* A record holding a value the context cannot read (here the second phone, gone from the
 * record) is not sent: it would reach the desktop empty and be stored so over what the desktop
 * holds.  Tag 16 alone answers, as for a key not found, and the description it took back goes
 * with the next record. */
TEST_F(SyncOperationsTest, ARecordWithAValueThatCannotBeReadIsNotSent)
{
    m_vm.state.files["People"] = PeopleFile();
    // The description still promises two phones, so the second one is asked for and cannot be
    // read.
    m_vm.state.files["People"].records[0].values.elements[u"Phones"].erase(1);
    std::vector<Bytes> packets = Run(PeopleNames().Append(Key(0, 5).bytes()).Select(6, 0x71).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(0x71).U16(16).U16(5).bytes()));
    // The log proves that the missing phone was really asked for, so the failure comes from the
    // value and not from the search for the key.
    EXPECT_NE(Calls().find("583 People Phones 1"), std::string::npos);

    m_vm.state.files["People"] = PeopleFile();
    const Bytes kDescription = Stream().U16(2).U32(3).Framed("People").Framed("IDPeople").U32(1).U32(1)
                                   .Framed("Name").U32(16).U32(1).Framed("Phones").U32(16).U32(2).bytes();
    const Bytes kRecord = Stream().U16(4).U32(0x42).U32(1).Value(9, {5, 0, 0, 0, 0, 0, 0, 0}).U32(0xFFFFFFFFu)
                              .U32(1).TextValue("555").TextValue("556").bytes();
    // The database was not opened again in between. The description is sent now because the failed
    // record took it back and did not count it as sent.
    packets = Run(PeopleNames().Append(Key(0, 5).bytes()).Select(6, 0x72).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(0x72).U16(0).Append(kDescription).Append(kRecord).U16(5)
                                       .bytes()));
}

TEST_F(SyncOperationsTest, ValueKeysTravelAsValueRecords)
{
    FakeFile codes;
    codes.items = {{u"Code", 16, 10, true}, {u"Label", 16, 40}};
    codes.nCount = 2;
    for (const char *psz : {"A1", "B2"}) {
        FakeRecord r;
        r.dwPosition = psz[0];
        // The key is the text in UTF-16, so "A1" is 41 00 31 00, and the position is the code of
        // the first letter, 65 for "A1".
        r.key = Bytes{BYTE(psz[0]), 0, BYTE(psz[1]), 0};
        r.values.elements[u"Code"][0] = Stream().TextValue(psz).bytes();
        codes.records.push_back(r);
    }
    m_vm.state.files["Codes"] = codes;
    Stream names = Stream().U16(1).Framed("Codes").Framed("Code").U16(4).U32(10);

    /* Operation 2: each key is its position and a value record. */
    std::vector<Bytes> packets = Run(Stream(names).Select(2, 0x21).ExecuteEnd().bytes());
    // The head and the total of 2 are those of the fixed-size keys; after each position comes a
    // whole value record instead of bare key bytes.
    EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(0x21).U16(0).U16(6).U32(2).U32(0).U32('A').TextValue("A1")
                                       .U32('B').TextValue("B2").U16(5).bytes()));

    /* Opcode 3 reads a value key, searched with its UTF-16 bytes; every opcode 3 makes a new
     * object of this kind. */
    Run(Stream(names).U16(3).U32(0).TextValue("B2").bytes());
    CXSyncRecordKey *pFirst = Handler().m_pRecordKey;
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->Kind(), 4u);
    // The size for the search is the two UTF-16 characters, 4 bytes. The size in the stream is
    // another one, because position and value record count there.
    EXPECT_EQ(pFirst->KeySize(), 4u);
    EXPECT_EQ(pFirst->StreamSize(), 16u);
    m_vm.state.calls.clear();
    packets = Run(Stream(names).U16(3).U32(0).TextValue("B2").Select(5, 1).ExecuteEnd().bytes());
    // Just the address of pFirst is compared, as the object may be gone. The check needs the new
    // object to be made before the old one is released, or both could get the same address.
    EXPECT_NE(Handler().m_pRecordKey, pFirst);
    EXPECT_EQ(Hex(packets[0]), "00 00");
    /* The description first: the key's type is checked against the key item's. */
    EXPECT_EQ(Calls(), "261 Codes;119 Codes;94 Codes Code 4;20 Codes Code;128 Codes;118 1;");
    ASSERT_EQ(m_vm.state.files["Codes"].records.size(), 1u);

    /* Kinds 1 and 2 travel as 8 and 12 bytes. */
    CXSyncRecordKey *pKind1 = CreateRecordObject(1, 4), *pKind2 = CreateRecordObject(2, 8);
    CXBinaryBuffer out;
    pKind1->Write(out);
    EXPECT_EQ(out.dwUsedSize(), 8u);
    pKind2->Write(out);
    EXPECT_EQ(out.dwUsedSize(), 20u);
    pKind1->Release();
    pKind2->Release();
    // There is no object for kind 3, which is why opcode 3 ends the parse when the names ask for
    // that kind.
    EXPECT_EQ(CreateRecordObject(3, 8), nullptr);
}

/* A record that runs past the stream is answered (parameter, tag 16, tag 7 and the reason, end
 * mark) before the parse ends. */
TEST_F(SyncOperationsTest, BadRecordStreamsEndTheParse)
{
    // The parameter in this answer is 0 because the parse ends inside the record, before it comes
    // to the Select behind it.
    static const char kCutAnswer[] = "00 00 00 00 00 00 10 00 07 00 FF CE 88 F1 40 00 00 00 54 68 65 20 72 65 63 6F 72 64 27 73 20 76 61 6C 75 65 73 20 72 75 6E 20 70 61 73 74 20 74 68 65 20 65 6E 64 20 6F 66 20 74 68 65 20 73 74 72 65 61 6D 2E 00 FE ED 98 E1 05 00";
    m_vm.state.files["People"] = PeopleFile();
    // Key 7 is not in People, so opcode 4 starts from a cleared buffer: calls 265 and 110 stand in
    // the logs of the cases that use this.
    const Bytes kPrepared = PeopleNames().Append(PeopleDescription().bytes()).Append(Key(0, 7).bytes()).bytes();
    // The cut keeps 34 bytes after kPrepared: the opcode (2), the word before the key (4), the
    // key's value (18), the word before Name (4) and 6 bytes of its text. So the key is set with
    // 582, and Name is looked up but never set.
    struct Case {
        const char *pszWhat;
        Bytes stream;
        const char *pszPacket;
        const char *pszCalls;
    } const kaCases[] = {
        {"opcode 4 and a write without opcode 3: found nothing, tag 16, nothing written",
         PeopleNames().Append(PeopleDescription().bytes()).U16(4).U32(0xFFFFFFFFu).U32(0xFFFFFFFFu)
             .U32(0xFFFFFFFFu).Select(3, 1).ExecuteEnd().bytes(),
         "00 00 01 00 00 00 10 00 05 00",
         "110 People *;260 People IDPeople;260 People Name;260 People Phones;"},
        {"a record cut inside a value",
         Stream().Append(kPrepared).U16(4).U32(1).Value(9, {7, 0, 0, 0, 0, 0, 0, 0}).U32(1).TextValue("Ann")
             .Select(3, 1).ExecuteEnd().Cut(kPrepared.size() + 2 + 4 + 18 + 4 + 6),
         kCutAnswer, "119 People;94 People IDPeople 8;20 People IDPeople;265;110 People *;260 People IDPeople;"
                  "582 People IDPeople 0;260 People Name;"},
        {"an element count of 0xFFFFFFFF",
         PeopleNames().U16(2).U32(1).Framed("People").Framed("Phones").U32(16).U32(0xFFFFFFFFu).Append(Key(0, 7).bytes())
             .U16(4).U32(1).TextValue("1").Select(3, 1).ExecuteEnd().bytes(),
         kCutAnswer, "119 People;94 People IDPeople 8;20 People IDPeople;265;110 People *;260 People Phones;"},
        {"an item the analysis lacks: its values are read and dropped",
         PeopleNames().U16(2).U32(2).Framed("People").Framed("Ghost").U32(16).U32(1).Framed("Name").U32(16).U32(1)
             .Append(Key(0, 7).bytes()).U16(4).U32(1).TextValue("boo").U32(1).TextValue("Ann").Select(7, 1)
             .ExecuteEnd().bytes(),
         "00 00 01 00 00 00", "119 People;94 People IDPeople 8;20 People IDPeople;265;110 People *;260 People Ghost;"
                  "260 People Name;582 People Name 0;"},
    };
    for (const Case &c : kaCases) {
        // Opening again clears the names, description and key of the case before; the first case
        // relies on having no key. It comes before the log is cleared, so that the calls of the
        // open are not compared.
        ASSERT_TRUE(m_session.Control(SYNC_CONTROL_OPEN));
        m_vm.state.calls.clear();
        std::vector<Bytes> packets = Run(c.stream);
        ASSERT_EQ(packets.size(), 1u) << c.pszWhat;
        EXPECT_EQ(Hex(packets[0]), c.pszPacket) << c.pszWhat;
        // The item Ghost is looked up with 260 and gets no 582, while Name after it is set as
        // usual: its values were read past, and the stream stayed in step.
        EXPECT_EQ(Calls(), c.pszCalls) << c.pszWhat;
        EXPECT_EQ(m_vm.state.files["People"].records.size(), 1u) << c.pszWhat;
    }
}

TEST_F(SyncOperationsTest, AContextThatThrowsEndsARecordOperation)
{
    // Key 5 is in the file, so a write after this modifies with call 97. The case that has to
    // reach call 16 uses key 6 instead, which is not there.
    const Bytes kPrepared = PeopleNames().Append(PeopleDescription().bytes()).Append(Key(0, 5).bytes()).bytes();
    const Bytes kValues = Stream().U16(4).U32(1).Value(9, {5, 0, 0, 0, 0, 0, 0, 0}).U32(0xFFFFFFFFu)
                              .U32(0xFFFFFFFFu).bytes();
    struct Case {
        const char *pszWhat;
        int nSlot;
        Bytes stream;
        const char *pszPacket;
    } const kaCases[] = {
        {"opcode 4", 582, Stream().Append(kPrepared).Append(kValues).Select(3, 1).ExecuteEnd().bytes(), "00 00"},
        {"operation 3 (modify): a failed write", 97,
         Stream().Append(kPrepared).Append(kValues).Select(3, 1).ExecuteEnd().bytes(), "00 00 01 00 00 00 10 00 05 00"},
        {"operation 4 (add): a failed write", 16,
         Stream().Append(PeopleNames().bytes()).Append(PeopleDescription().bytes()).Append(Key(0, 6).bytes())
             .Append(kValues).Select(4, 1).ExecuteEnd().bytes(),
         "00 00 01 00 00 00 10 00 05 00"},
        {"operation 6", 583, Stream().Append(kPrepared).Select(6, 1).ExecuteEnd().Select(7, 2).ExecuteEnd().bytes(),
         "00 00 01 00 00 00 00 00 02 00"},
    };
    for (const Case &c : kaCases) {
        // File and handler both start anew, so neither a changed record nor a description already
        // sent carries over to the next case.
        m_vm.state.files["People"] = PeopleFile();
        ASSERT_TRUE(m_session.Control(SYNC_CONTROL_OPEN));
        m_vm.state.nThrowAtSlot = c.nSlot;
        std::vector<Bytes> packets = Run(c.stream);
        ASSERT_EQ(packets.size(), 1u) << c.pszWhat;
        // Just the start is compared, because operation 6 throws at its first value when the
        // description, tag 2, is already in the packet and stays there.
        EXPECT_EQ(Hex(packets[0]).substr(0, std::string(c.pszPacket).size()), c.pszPacket) << c.pszWhat;
        if (packets[0].size() > 2) {
            // Five characters of the hex text are the last two bytes, the end mark. A packet of 2
            // bytes is the bare first word and has none.
            EXPECT_EQ(Hex(packets[0]).substr(Hex(packets[0]).size() - 5), "05 00") << c.pszWhat;
        }
        // A throw in the middle of an add must not leave a new record behind, so the file still
        // has the one it started with.
        EXPECT_EQ(m_vm.state.files["People"].records.size(), 1u) << c.pszWhat;
    }
}
