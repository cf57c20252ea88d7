/*
 * The operations through command streams against the fake context: the file list with its
 * directories and counts, all record keys of a file across packets, deleting by key, the
 * per-file positions, record keys set up by opcode 3, and every operation ended by a context
 * that throws.  Packets are compared byte for byte, context calls by their log.
 */
#include "FakeContext.h"
#include "SyncSession.h"
#include "SyncTypeList.h"

#include <gtest/gtest.h>

using namespace kpsynctest;

namespace {

class SyncOperationsTest : public testing::Test {
protected:
    void SetUp() override
    {
        UsePrivateDeviceRoot();
        KpCtl_ResetRegistry();
        CreateDirectoryW(u"\\Data", nullptr);
        CreateDirectoryW(u"\\Data\\Sub", nullptr);
        SetDataDirectory(u"\\Data");
        IReplObjHandler *pHandler = nullptr;
        ASSERT_TRUE(bSyncInitObjType(u"Contacts", &pHandler, 0));
        pHandler->Release();
        ASSERT_TRUE(m_session.Control(SYNC_CONTROL_OPEN));
        m_vm.state.calls.clear();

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
        orders.nCount = 0;
        m_vm.state.files["Orders"] = orders;
        FakeFile notes;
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
        m_session.SetData(stream);
        return m_session.Pull(20);
    }

    std::string Calls(const char *pszPrefixes = nullptr) const
    {
        std::string s;
        for (const std::string &c : m_vm.state.calls)
            s += c + ";";
        return s;
    }

    CXSyncDataHandler &Handler() { return gpSyncTypeList->Find(u"Contacts")->m_handler; }

    FakeVm m_vm;
    Session m_session{u"Contacts"};
};

Stream FileEntry(const std::string &file, const std::string &directory, uint32_t dwKind)
{
    return Stream().Framed(file).Framed("").Framed(directory).U32(dwKind);
}

Bytes Id(BYTE first) /* the Clients identifier, or zeros */
{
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
    for (const Case &c : kaCases) {
        m_vm.state.calls.clear();
        std::vector<Bytes> packets = Run(Stream().Select(1, 0x77).ExecuteEnd().U32(1).Append(c.entry.bytes()).bytes());
        Bytes expected = Stream().U16(0).U32(0x77).U16(0).U16(6).Append(c.answer).U16(5).bytes();
        ASSERT_EQ(packets.size(), 1u) << c.pszWhat;
        EXPECT_EQ(Hex(packets[0]), Hex(expected)) << c.pszWhat;
        EXPECT_EQ(Calls(), c.pszCalls) << c.pszWhat;
    }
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
    EXPECT_EQ(packets[0].size(), 3910u);
    EXPECT_EQ(Hex(Bytes(packets[0].begin(), packets[0].begin() + 10)), "01 00 09 00 00 00 00 00 06 00");
    EXPECT_EQ(packets[1].size(), 104u);
    EXPECT_EQ(Hex(Bytes(packets[1].begin(), packets[1].begin() + 2)), "00 00");
    EXPECT_EQ(Hex(Bytes(packets[1].end() - 2, packets[1].end())), "05 00");

    /* 400 records keyed by type 1: 324 keys of 12 bytes, then 76 and the end mark, in key
     * order with their stored positions. */
    FakeFile &clients = m_vm.state.files["Clients"];
    clients.records.clear();
    for (int i = 0; i < 400; ++i)
        clients.records.push_back({DWORD(1000 + i), Key8(5000 + i), {}});
    packets = Run(Stream().Select(2, 4).U16(1).Framed("Clients").Framed("IDClients").U16(2).U32(8).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].size(), 3906u);
    EXPECT_EQ(packets[1].size(), 916u);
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
    m_vm.state.files["Clients"].records.clear();
    std::vector<Bytes> packets =
        Run(Stream().Select(2, 3).U16(1).Framed("Clients").Framed("IDClients").U16(2).U32(8).ExecuteEnd().bytes());
    EXPECT_EQ(Hex(packets[0]), "00 00 03 00 00 00 00 00 06 00 00 00 00 00 00 00 00 00 05 00");
    /* No usable key: a total of 0 and no record read. */
    m_vm.state.calls.clear();
    packets = Run(Stream().Select(2, 3).U16(1).Framed("Notes").Framed("Text").U16(4).U32(40).ExecuteEnd().bytes());
    EXPECT_EQ(Hex(packets[0]), "00 00 03 00 00 00 00 00 06 00 00 00 00 00 00 00 00 00 05 00");
    EXPECT_EQ(Calls(), "261 Notes;");
}

TEST_F(SyncOperationsTest, DeleteFindsByKeyAndAnswersNothing)
{
    auto stream = [](uint64_t key) {
        return Stream().U16(1).Framed("Clients").Framed("IDClients").U16(2).U32(8).U16(3).U32(0).Append(Key8(key))
            .Select(5, 1).ExecuteEnd().bytes();
    };
    std::vector<Bytes> packets = Run(stream(2));
    EXPECT_EQ(Hex(packets[0]), "00 00");
    ASSERT_EQ(m_vm.state.files["Clients"].records.size(), 2u);
    EXPECT_EQ(m_vm.state.files["Clients"].records[1].dwPosition, 102u);
    EXPECT_EQ(Calls(), "119 Clients;94 Clients IDClients 8;20 Clients IDClients;128 Clients;118 1;");
    m_vm.state.calls.clear();
    packets = Run(stream(9));
    EXPECT_EQ(Hex(packets[0]), "00 00");
    EXPECT_EQ(m_vm.state.files["Clients"].records.size(), 2u);
    EXPECT_EQ(Calls(), "119 Clients;94 Clients IDClients 8;20 Clients IDClients;118 1;");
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
    Run(names(2, 8).U16(3).U32(7).Append(Key8(1)).bytes());
    CXSyncRecordKey *pFirst = Handler().m_pRecordKey;
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->Kind(), 2u);
    EXPECT_EQ(pFirst->m_dwPosition, 7u);
    Run(names(2, 8).U16(3).U32(8).Append(Key8(2)).bytes());
    EXPECT_EQ(Handler().m_pRecordKey, pFirst) << "same kind and size: the object serves again";
    EXPECT_EQ(pFirst->m_dwPosition, 8u);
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
    std::vector<Bytes> packets = Run(Stream().Select(8, 2).ExecuteEnd().U32(2).Framed("Clients").U32(1).U32(0).U32(1).U32(0)
                                         .Ansi("Orders").U32(0).U32(0).U32(0).U32(0).bytes());
    EXPECT_EQ(Hex(packets[0]), Hex(Stream().U16(0).U32(2).U16(0).U16(6).U32(11).U32(0).U32(22).U32(0).U32(0).U32(0)
                                       .U32(0).U32(0).U16(5).bytes()));
    m_vm.state.calls.clear();
    packets = Run(Stream().Select(9, 3).ExecuteEnd().U32(2).Framed("Clients").U32(11).U32(0).U32(22).U32(0)
                      .Framed("Orders").U32(5).U32(0).U32(6).U32(0).bytes());
    EXPECT_EQ(Hex(packets[0]), "00 00");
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
    s.U16(2).U32(3).Framed("Clients").Framed("IDClients").U32(1).U32(1).Ansi("Name").U32(16).U32(1)
        .Framed("Phones").U32(16).U32(3).Select(7, 0x21).ExecuteEnd();
    std::vector<Bytes> packets = Run(s.bytes());
    EXPECT_EQ(Hex(packets[0]), "00 00 21 00 00 00");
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
        EXPECT_EQ(Hex(packets[0]), "00 00") << Hex(b);
    }

    /* Written from the database's description: three items, the skipped one left out, the
     * count written last. */
    m_vm.state.files["Clients"].items = {{u"IDClients", 1, 8, true}, {u"Hidden", 16, 10, false, true},
                                         {u"Phones", 16, 20, false, false, 3}};
    IXZPContext *pContext = gpSyncTypeList->Find(u"Contacts")->m_pContext;
    CXBinaryBuffer out;
    ASSERT_TRUE(WriteFileDescription(pContext, u"Clients", out));
    Bytes written(out.pbData(), out.pbData() + out.dwUsedSize());
    Bytes expected = Stream().U32(2).Framed("Clients").Framed("IDClients").U32(1).U32(1).Framed("Phones").U32(16)
                         .U32(3).bytes();
    EXPECT_EQ(Hex(written), Hex(expected));
    EXPECT_EQ(out.dwTell(), out.dwUsedSize());
    CXBinaryBuffer none;
    EXPECT_FALSE(WriteFileDescription(pContext, u"Nothing", none));
    EXPECT_EQ(none.dwUsedSize(), 0u);
}
