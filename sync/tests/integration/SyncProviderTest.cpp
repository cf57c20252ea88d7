/*
 * The provider with the stand-in machine's own factory and database context: the desktop opens
 * a type's database (paths from the registry), reads the status, closes; type names compare
 * through the machine's text service; records written by command streams land in the data
 * files as sent (Python's sqlite3 reads them back) and are sent back with their description;
 * a key list costs the database a seek a record, whatever keys the records share.
 */
#include "../SyncStream.h"
#include "PythonOracle.h"
#include "SyncDevice.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

using namespace kpsyncitest;

namespace {

class SyncProviderTest : public testing::Test {
protected:
    void SetUp() override
    {
        DeviceRoot();
        KpCtl_ResetRegistry();
        ASSERT_TRUE(m_vm.Load(u"\\Windows\\kp180vm.dll"));
        ASSERT_TRUE(m_sync.Bind(m_vm.hVM));
        m_sync.ResetSync();
        m_vm.ClearLogs();
        WriteDeviceFile("Data/Clients.txt", "file Clients 00112233445566778899AABBCCDDEEFF\nitem Id 28 4 1 key\n");
        WriteDeviceFile("Data/Bad.txt", "file Clients 00112233445566778899AABBCCDDEEFF\nitem Id 99 4 1 key\n");
        SetValue(u"T\u00e2ches", u"AnalysePocket", u"\\Data\\Clients.txt");
        SetValue(u"T\u00e2ches", u"RepFicPocket", u"\\Data");
        SetValue(u"Contacts", u"Analyse", u"\\Data\\Bad.txt");
        SetValue(u"Contacts", u"RepFicPocket", u"\\Data");
        ASSERT_TRUE(m_provider.Load());
    }
    void TearDown() override
    {
        m_provider.Unload();
        EXPECT_EQ(m_sync.LiveContexts(), 0);
        m_vm.Unload();
    }

    static void SetValue(const char16_t *pszType, const char16_t *pszValue, const char16_t *pszText)
    {
        std::u16string key = std::u16string(u"Windows CE Services\\Synchronization\\Objects\\") + pszType + u"\\SYNC_ZP";
        HKEY h = nullptr;
        DWORD dw = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, 0, nullptr, &h, &dw), ERROR_SUCCESS);
        DWORD cb = static_cast<DWORD>((std::char_traits<char16_t>::length(pszText) + 1) * 2);
        ASSERT_EQ(RegSetValueExW(h, pszValue, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszText), cb), ERROR_SUCCESS);
        RegCloseKey(h);
    }

    IReplObjHandler *Init(const char16_t *pszType)
    {
        IReplObjHandler *p = nullptr;
        EXPECT_TRUE(m_provider.InitObjType(pszType, &p, 0));
        return p;
    }

    SyncRequest Request(const char16_t *pszType, BOOL fSet, DWORD uCode, void *pData, DWORD cb)
    {
        SyncRequest r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.szObjType, pszType, (std::char_traits<char16_t>::length(pszType) + 1) * 2);
        r.fSet = fSet;
        r.uCode = uCode;
        r.lpData = pData;
        r.cbData = cb;
        return r;
    }
    BOOL Control(const char16_t *pszType, DWORD dwCommand)
    {
        SyncRequest r = Request(pszType, TRUE, SYNC_CODE_CONTROL, &dwCommand, 4);
        return m_provider.SyncData(&r);
    }
    /* One stream, then packets until the first word is 0. */
    std::vector<std::vector<BYTE>> Exchange(const char16_t *pszType, std::vector<BYTE> stream)
    {
        SyncRequest r = Request(pszType, TRUE, SYNC_CODE_DATA, stream.data(), DWORD(stream.size()));
        EXPECT_TRUE(m_provider.SyncData(&r));
        std::vector<std::vector<BYTE>> packets;
        for (int i = 0; i < 20; ++i) {
            SyncRequest size = Request(pszType, FALSE, SYNC_CODE_DATA, nullptr, 0);
            if (!m_provider.SyncData(&size))
                break;
            std::vector<BYTE> b(size.cbData ? size.cbData : 1);
            SyncRequest fetch = Request(pszType, FALSE, SYNC_CODE_DATA, b.data(), size.cbData);
            if (!m_provider.SyncData(&fetch))
                break;
            b.resize(fetch.cbData);
            packets.push_back(b);
            if (b.size() < 2 || b[0] != 1)
                break;
        }
        return packets;
    }
    std::vector<BYTE> Status(const char16_t *pszType)
    {
        std::vector<BYTE> b(1024);
        SyncRequest r = Request(pszType, FALSE, SYNC_CODE_CONTROL, b.data(), 1024);
        if (!m_provider.SyncData(&r))
            return {};
        b.resize(r.cbData);
        return b;
    }
    std::string ContextLog()
    {
        std::vector<char> log(m_sync.GetContextLog(nullptr, 0) + 1);
        m_sync.GetContextLog(log.data(), log.size());
        return log.data();
    }
    int FactoryRequests()
    {
        return m_vm.GetFactoryLog(nullptr, 0);
    }
    /* Runs SQL on a type's data file (a path under the device root) between a close and an open
     * of the type, as another program sharing the file would: triggers that make the database
     * refuse what the provider asks of it.  False when a step fails. */
    bool ChangeDataFile(const char16_t *pszType, const std::string &file, const std::string &sql)
    {
        std::string out;
        return Control(pszType, SYNC_CONTROL_CLOSE) &&
               kptest::RunPython("import sqlite3,sys\n"
                                 "path, sql = open(sys.argv[1]).read().split('\\n', 1)\n"
                                 "c = sqlite3.connect(path)\n"
                                 "c.executescript(sql)\n"
                                 "c.commit()\n",
                                 DeviceRoot() + "/" + file + "\n" + sql, out) &&
               Control(pszType, SYNC_CONTROL_OPEN);
    }

    KpVmControl m_vm;
    KpVmSyncControl m_sync;
    Provider m_provider;
};

std::vector<BYTE> Bytes(std::initializer_list<BYTE> l) { return std::vector<BYTE>(l); }

} // namespace

TEST_F(SyncProviderTest, OpenStatusAndCloseThroughTheMachine)
{
    IReplObjHandler *pContacts = Init(u"Contacts");
    IReplObjHandler *pTasks = Init(u"T\u00e2ches");
    ASSERT_TRUE(pContacts && pTasks);

    /* "taches" is the second type (the machine's text service ignores the mark). */
    EXPECT_TRUE(Control(u"taches", SYNC_CONTROL_OPEN));
    EXPECT_EQ(Status(u"taches"), Bytes({1, 0, 0, 0}));
    EXPECT_EQ(Status(u"Contacts"), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(Control(u"T\u00e2ches", SYNC_CONTROL_OPEN));
    EXPECT_EQ(FactoryRequests(), 1) << "one context for two opens";
    STVmFactoryCall call{};
    ASSERT_EQ(m_vm.GetFactoryLog(&call, 1), 1);
    EXPECT_EQ(call.nSlot, 14);
    EXPECT_EQ(call.dwClass, 72u);
    EXPECT_EQ(call.dwModule, 7u);
    EXPECT_EQ(call.dwVersion, 7667806u);
    EXPECT_EQ(call.dwFourth, 1u);
    EXPECT_EQ(call.dwCallerModule, 427u);
    EXPECT_EQ(std::u16string(call.szName), u"ZPContextExtended");
    EXPECT_EQ(m_sync.LiveContexts(), 1);
    EXPECT_EQ(ContextLog(), "102 \\Data\\Clients.txt 0\n126 ? \\Data\\\n102 \\Data\\Clients.txt 0\n126 ? \\Data\\\n");

    m_sync.ResetSync();
    EXPECT_TRUE(Control(u"taches", SYNC_CONTROL_CLOSE));
    EXPECT_EQ(ContextLog(), "58 0\n6\n");
    EXPECT_EQ(m_sync.LiveContexts(), 0);

    /* A damaged analysis: the status carries the context's message and details. */
    EXPECT_TRUE(Control(u"Contacts", SYNC_CONTROL_OPEN));
    std::vector<BYTE> status = Status(u"Contacts");
    ASSERT_GT(status.size(), 6u);
    EXPECT_EQ(std::vector<BYTE>(status.begin(), status.begin() + 4), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    std::u16string text;
    for (size_t i = 4; i + 1 < status.size(); i += 2)
        text += static_cast<char16_t>(status[i] | (status[i + 1] << 8));
    EXPECT_EQ(text, u"The analysis \"\\Data\\Bad.txt\" is damaged.\r\n\\Data\\Bad.txt, line 2: unknown item type \"99\"" +
                        std::u16string(1, u'\0'));

    /* Releasing the list closes what is still open. */
    m_sync.ResetSync();
    EXPECT_TRUE(m_provider.InitObjType(nullptr, nullptr, 0));
    EXPECT_EQ(ContextLog(), "58 0\n6\n");
    EXPECT_EQ(m_sync.LiveContexts(), 0);
    EXPECT_FALSE(Control(u"Contacts", SYNC_CONTROL_OPEN)) << "no list any more";
    EXPECT_EQ(pContacts->Release(), 0u);
    EXPECT_EQ(pTasks->Release(), 0u);
}

TEST_F(SyncProviderTest, RecordsLandInTheDataFilesAsSentAndComeBack)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/People.txt", "file People 00112233445566778899AABBCCDDEEFF\n"
                                       "item Id 28 4 1 key\n"
                                       "item Name 16 50 1\n"
                                       "item Age 8 4 1\n"
                                       "item Total 12 8 1\n"
                                       "item Phone 16 20 2\n"
                                       "item Notes 16 100 1 skipped\n");
    SetValue(u"People", u"AnalysePocket", u"\\Data\\People.txt");
    SetValue(u"People", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pPeople = Init(u"People");
    ASSERT_NE(pPeople, nullptr);
    ASSERT_TRUE(Control(u"People", SYNC_CONTROL_OPEN));
    KpCtl_ClearDebugLog();

    const double dTotal = 12.5;
    kpsynctest::Bytes total(8);
    std::memcpy(total.data(), &dTotal, 8);
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("People").Framed("Id").U16(1).U32(4).bytes();
    const kpsynctest::Bytes kDescription = Stream().U32(5).Framed("People").Framed("Id").U32(28).U32(1)
                                               .Framed("Name").U32(16).U32(1).Framed("Age").U32(8).U32(1)
                                               .Framed("Total").U32(12).U32(1).Framed("Phone").U32(16).U32(2)
                                               .bytes();
    /* Two adds: the identifier is left null for the database to number; the second has no name. */
    for (const char *pszName : {"Zoe", ""}) {
        Stream values;
        values.U16(4).U32(0xFFFFFFFFu);
        if (*pszName)
            values.U32(1).TextValue(pszName);
        else
            values.U32(0xFFFFFFFFu);
        values.U32(1).Value(8, {32, 0, 0, 0}).U32(1).Value(12, total).U32(1).TextValue("555").TextValue("556");
        std::vector<std::vector<BYTE>> packets =
            Exchange(u"People", Stream().Append(kNames).U16(2).Append(kDescription).U16(3).U32(0x77).U32(0)
                                    .Append(values.bytes()).Select(3, 1).ExecuteEnd().bytes());
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(kpsynctest::Hex(packets[0]), "00 00") << "a write that works answers nothing";
    }
    std::string out;
    ASSERT_TRUE(kptest::RunPython(
        "import sqlite3,sys\n"
        "c=sqlite3.connect(open(sys.argv[1]).read())\n"
        "for r in c.execute('SELECT \"Id\",\"Name\",\"Age\",\"Total\",\"Phone#00\",\"Phone#01\" FROM records ORDER BY \"Id\"'):\n"
        "  print(r)\n",
        DeviceRoot() + "/Data/People.db", out));
    EXPECT_EQ(out, "(1, 'Zoe', 32, 12.5, '555', '556')\n(2, None, 32, 12.5, '555', '556')\n");

    /* Each record comes back with the position stored for it; the description only once. */
    const kpsynctest::Bytes kTail = Stream().U32(1).Value(8, {32, 0, 0, 0}).U32(1).Value(12, total).U32(1)
                                        .TextValue("555").TextValue("556").bytes();
    std::vector<std::vector<BYTE>> packets = Exchange(
        u"People", Stream().Append(kNames).U16(3).U32(0).U32(1).Select(6, 2).ExecuteEnd().U16(3).U32(0).U32(2)
                       .Select(10, 3).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(kpsynctest::Hex(packets[0]),
              kpsynctest::Hex(Stream().U16(0).U32(2).U16(0).U16(2).Append(kDescription).U16(4).U32(0x77).U32(1)
                                  .Value(8, {1, 0, 0, 0}).U32(1).TextValue("Zoe").Append(kTail).U16(5)
                                  .U32(3).U16(0).U16(4).U32(0x77).U32(1).Value(8, {2, 0, 0, 0}).U32(0xFFFFFFFFu)
                                  .Append(kTail).U16(5).bytes()));
    std::u16string log(KpCtl_GetDebugLog(nullptr, 0), u'\0');
    log.resize(KpCtl_GetDebugLog(&log[0], log.size()));
    EXPECT_NE(log.find(u"Deserialise Fichier : People 5 rubriques\n"), std::u16string::npos);
    EXPECT_NE(log.find(u"Serialise Fichier : People 6 rubriques\n"), std::u16string::npos);
    EXPECT_TRUE(Control(u"People", SYNC_CONTROL_CLOSE));
    pPeople->Release();
}

TEST_F(SyncProviderTest, DecimalsCrossIntoTheDataFilesInTheirStoredForm)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Prices.txt", "file Prices 00112233445566778899AABBCCDDEEFF\n"
                                       "item Id 28 4 1 key\n"
                                       "item Amount 13 18 1\n");
    SetValue(u"Prices", u"AnalysePocket", u"\\Data\\Prices.txt");
    SetValue(u"Prices", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pPrices = Init(u"Prices");
    ASSERT_NE(pPrices, nullptr);
    ASSERT_TRUE(Control(u"Prices", SYNC_CONTROL_OPEN));

    /* 123.45 of precision 5 and -1 of precision 38: precision, scale, then the 16-byte value. */
    kpsynctest::Bytes small(18, 0), minusOne(18, 0xFF);
    small[0] = 5, small[1] = 2, small[2] = 0x39, small[3] = 0x30;
    minusOne[0] = 38, minusOne[1] = 0;
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Prices").Framed("Id").U16(1).U32(4).bytes();
    const kpsynctest::Bytes kDescription =
        Stream().U32(2).Framed("Prices").Framed("Id").U32(28).U32(1).Framed("Amount").U32(13).U32(1).bytes();
    for (const kpsynctest::Bytes *pAmount : {&small, &minusOne}) {
        Stream values;
        values.U16(4).U32(0xFFFFFFFFu).U32(1).Value(13, *pAmount);
        std::vector<std::vector<BYTE>> packets =
            Exchange(u"Prices", Stream().Append(kNames).U16(2).Append(kDescription).U16(3).U32(0x77).U32(0)
                                    .Append(values.bytes()).Select(3, 1).ExecuteEnd().bytes());
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(kpsynctest::Hex(packets[0]), "00 00") << "a write that works answers nothing";
    }
    std::string out;
    ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                  "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                  "for r in c.execute('SELECT \"Id\",\"Amount\" FROM records ORDER BY \"Id\"'):\n"
                                  "  print(r[0], type(r[1]).__name__, r[1].hex() if r[1] is not None else None)\n",
                                  DeviceRoot() + "/Data/Prices.db", out));
    EXPECT_EQ(out, "1 bytes 05023930" + std::string(28, '0') + "\n2 bytes 2600" + std::string(32, 'f') + "\n");

    /* And back to the desktop in the same 18 bytes. */
    std::vector<std::vector<BYTE>> packets =
        Exchange(u"Prices", Stream().Append(kNames).U16(3).U32(0).U32(1).Select(6, 2).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(kpsynctest::Hex(packets[0]),
              kpsynctest::Hex(Stream().U16(0).U32(2).U16(0).U16(2).Append(kDescription).U16(4).U32(0x77).U32(1)
                                  .Value(8, {1, 0, 0, 0}).U32(1).Value(13, small).U16(5).bytes()));
    EXPECT_TRUE(Control(u"Prices", SYNC_CONTROL_CLOSE));
    pPrices->Release();
}

/* Decimals the decimal's rules refuse (a precision or scale above 38, a value too large for
 * its precision) never reach the data file: the write answers the failure, the file keeps only
 * the records whose decimals fit. */
TEST_F(SyncProviderTest, RefusedDecimalsAreAnsweredAsFailuresAndNotWritten)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Amounts.txt", "file Amounts 00112233445566778899AABBCCDDEEFF\n"
                                       "item Id 28 4 1 key\n"
                                       "item Amount 13 18 1\n");
    SetValue(u"Amounts", u"AnalysePocket", u"\\Data\\Amounts.txt");
    SetValue(u"Amounts", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pAmounts = Init(u"Amounts");
    ASSERT_NE(pAmounts, nullptr);
    ASSERT_TRUE(Control(u"Amounts", SYNC_CONTROL_OPEN));
    auto stored = [](BYTE bPrecision, BYTE bScale, __int128 v) {
        kpsynctest::Bytes b(18);
        b[0] = bPrecision, b[1] = bScale;
        std::memcpy(&b[2], &v, 16);
        return b;
    };
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Amounts").Framed("Id").U16(1).U32(4).bytes();
    const kpsynctest::Bytes kDescription =
        Stream().U32(2).Framed("Amounts").Framed("Id").U32(28).U32(1).Framed("Amount").U32(13).U32(1).bytes();
    const struct {
        const char *pszWhat;
        kpsynctest::Bytes amount;
        bool bStored;
    } kaCases[] = {
        {"precision 39", stored(39, 0, 12345), false},
        {"scale 39", stored(5, 39, 12345), false},
        {"precision 255", stored(255, 2, 12345), false},
        {"precision 0 holding 5", stored(0, 0, 5), false},
        {"precision 2 holding 128", stored(2, 0, 128), false},
        {"precision 1 holding 2^127 - 1", stored(1, 0, ~(__int128(1) << 127)), false},
        {"precision 2 holding 127", stored(2, 0, 127), true},
        {"precision 38 holding -1", stored(38, 0, -1), true},
    };
    std::string expected;
    int nId = 0;
    for (const auto &c : kaCases) {
        Stream values;
        values.U16(4).U32(0xFFFFFFFFu).U32(1).Value(13, c.amount);
        std::vector<std::vector<BYTE>> packets =
            Exchange(u"Amounts", Stream().Append(kNames).U16(2).Append(kDescription).U16(3).U32(0x77).U32(0)
                                    .Append(values.bytes()).Select(3, 9).ExecuteEnd().bytes());
        ASSERT_EQ(packets.size(), 1u) << c.pszWhat;
        EXPECT_EQ(kpsynctest::Hex(packets[0]),
                  c.bStored ? "00 00"
                            : kpsynctest::Hex(Stream().U16(0).U32(9).U16(16).U16(7)
                                                  .Framed("A value of the record is not one its type can hold.")
                                                  .U16(5).bytes()))
            << c.pszWhat;
        if (c.bStored)
            expected += std::to_string(++nId) + " " + kpsynctest::Hex(c.amount) + "\n";
    }
    std::string out;
    ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                  "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                  "for r in c.execute('SELECT \"Id\",\"Amount\" FROM records ORDER BY \"Id\"'):\n"
                                  "  print(r[0], ' '.join('%02X' % b for b in r[1]))\n",
                                  DeviceRoot() + "/Data/Amounts.db", out));
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(Control(u"Amounts", SYNC_CONTROL_CLOSE));
    pAmounts->Release();
}

/* A value the database refuses for its item (text into a byte buffer, a byte buffer into a
 * date, an element the item does not have) is not dropped from a record that is then written
 * without it: the write answers the failure, and the data file keeps only the whole record. */
TEST_F(SyncProviderTest, AValueTheDatabaseRefusesFailsTheWriteOfItsRecord)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Scans.txt", "file Scans 00112233445566778899AABBCCDDEEFF\n"
                                     "item Id 28 4 1 key\n"
                                     "item Day 24 8 1\n"
                                     "item Scan 18 100 1\n");
    SetValue(u"Scans", u"AnalysePocket", u"\\Data\\Scans.txt");
    SetValue(u"Scans", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pScans = Init(u"Scans");
    ASSERT_NE(pScans, nullptr);
    ASSERT_TRUE(Control(u"Scans", SYNC_CONTROL_OPEN));
    auto ascii = [](const std::string &s) { return kpsynctest::Bytes(s.begin(), s.end()); };
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Scans").Framed("Id").U16(1).U32(4).bytes();
    const kpsynctest::Bytes kDay = ascii("20240131");
    const kpsynctest::Bytes kScan = {0, 1, 2, 0xFF, 0};
    const kpsynctest::Bytes kDayValue = Stream().Value(24, kDay).bytes();
    const kpsynctest::Bytes kScanValue = Stream().Value(28, kScan).bytes();
    const struct {
        const char *pszWhat;
        kpsynctest::Bytes day;
        uint32_t dwScanElements;
        kpsynctest::Bytes scan;
        bool bStored;
        const char *pszReason; /* the database's text for a refused write */
    } kaCases[] = {
        {"text into a byte buffer", kDayValue, 1, Stream().TextValue("abc").bytes(), false,
         "The item \"Scan\" does not hold text."},
        {"a byte buffer into a date", kScanValue, 1, kScanValue, false,
         "The item \"Day\" and the value differ in kind (decimal)."},
        {"an element the item lacks", kDayValue, 2, Stream().Append(kScanValue).Append(kScanValue).bytes(), false,
         "Element 1 of the item \"Scan\" does not exist."},
        {"a byte buffer into a byte buffer", kDayValue, 1, kScanValue, true, ""},
    };
    std::string expected;
    int nId = 0;
    for (const auto &c : kaCases) {
        const kpsynctest::Bytes kDescription = Stream().U32(3).Framed("Scans").Framed("Id").U32(28).U32(1)
                                                   .Framed("Day").U32(24).U32(1)
                                                   .Framed("Scan").U32(18).U32(c.dwScanElements).bytes();
        Stream values;
        values.U16(4).U32(0xFFFFFFFFu).U32(1).Append(c.day).U32(1).Append(c.scan);
        std::vector<std::vector<BYTE>> packets =
            Exchange(u"Scans", Stream().Append(kNames).U16(2).Append(kDescription).U16(3).U32(0x77).U32(0)
                                   .Append(values.bytes()).Select(3, 9).ExecuteEnd().bytes());
        ASSERT_EQ(packets.size(), 1u) << c.pszWhat;
        EXPECT_EQ(kpsynctest::Hex(packets[0]),
                  c.bStored ? "00 00"
                            : kpsynctest::Hex(Stream().U16(0).U32(9).U16(16).U16(7).Framed(c.pszReason)
                                                  .U16(5).bytes()))
            << c.pszWhat;
        if (c.bStored)
            expected += std::to_string(++nId) + " 20240131 " + kpsynctest::Hex(kScan) + "\n";
    }
    std::string out;
    ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                  "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                  "for r in c.execute('SELECT \"Id\",\"Day\",\"Scan\" FROM records ORDER BY \"Id\"'):\n"
                                  "  print(r[0], r[1], r[2] and ' '.join('%02X' % b for b in r[2]))\n",
                                  DeviceRoot() + "/Data/Scans.db", out));
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(Control(u"Scans", SYNC_CONTROL_CLOSE));
    pScans->Release();
}

/* A delete the database refuses (here a trigger of the data file) is answered as a failed write
 * is, with tag 16, and the record stays; a delete that works and one of a record that is not
 * there answer nothing, as before. */
TEST_F(SyncProviderTest, ADeleteTheDatabaseRefusesIsAnsweredAsAFailure)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Bins.txt", "file Bins 00112233445566778899AABBCCDDEEFF\n"
                                    "item Id 28 4 1 key\n"
                                    "item Name 16 50 1\n");
    SetValue(u"Bins", u"AnalysePocket", u"\\Data\\Bins.txt");
    SetValue(u"Bins", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pBins = Init(u"Bins");
    ASSERT_NE(pBins, nullptr);
    ASSERT_TRUE(Control(u"Bins", SYNC_CONTROL_OPEN));
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Bins").Framed("Id").U16(1).U32(4).bytes();
    const kpsynctest::Bytes kDescription =
        Stream().U32(2).Framed("Bins").Framed("Id").U32(28).U32(1).Framed("Name").U32(16).U32(1).bytes();
    for (const char *pszName : {"kept", "gone"}) {
        Stream values;
        values.U16(4).U32(0xFFFFFFFFu).U32(1).TextValue(pszName);
        std::vector<std::vector<BYTE>> packets =
            Exchange(u"Bins", Stream().Append(kNames).U16(2).Append(kDescription).U16(3).U32(0x77).U32(0)
                                  .Append(values.bytes()).Select(3, 1).ExecuteEnd().bytes());
        ASSERT_EQ(packets.size(), 1u);
        ASSERT_EQ(kpsynctest::Hex(packets[0]), "00 00") << pszName;
    }
    ASSERT_TRUE(ChangeDataFile(u"Bins", "Data/Bins.db",
                               "CREATE TRIGGER keep BEFORE DELETE ON records WHEN OLD.\"Name\" = 'kept' "
                               "BEGIN SELECT RAISE(ABORT, 'kept'); END;"));

    std::vector<std::vector<BYTE>> packets =
        Exchange(u"Bins", Stream().Append(kNames).U16(3).U32(0).U32(1).Select(5, 7).ExecuteEnd()
                              .U16(3).U32(0).U32(2).Select(5, 8).ExecuteEnd()
                              .U16(3).U32(0).U32(9).Select(5, 9).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    /* The database's reason follows: the trigger's message. */
    EXPECT_EQ(kpsynctest::Hex(packets[0]),
              kpsynctest::Hex(Stream().U16(0).U32(7).U16(16).U16(7)
                                  .Framed("The data file \"Bins\" refused to delete the record.\r\nkept").U16(5).bytes()));
    ASSERT_TRUE(Control(u"Bins", SYNC_CONTROL_CLOSE));
    std::string out;
    ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                  "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                  "for r in c.execute('SELECT \"Id\",\"Name\" FROM records ORDER BY \"Id\"'):\n"
                                  "  print(r[0], r[1])\n",
                                  DeviceRoot() + "/Data/Bins.db", out));
    EXPECT_EQ(out, "1 kept\n");
    pBins->Release();
}

/* A record written whose position the database then refuses (a trigger of the data file) is
 * answered as a refused write, with the database's text: the desktop would otherwise take the
 * record for stored with its position, and read it back as one the device made.  An added
 * record is taken back, so that the desktop's next try adds it once; a modified one keeps its
 * values, which the next try writes again. */
TEST_F(SyncProviderTest, ARecordWhosePositionTheDatabaseRefusesIsAnsweredAsAFailure)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Pins.txt", "file Pins 00112233445566778899AABBCCDDEEFF\n"
                                    "item Id 28 4 1 key\n"
                                    "item Name 16 50 1\n");
    SetValue(u"Pins", u"AnalysePocket", u"\\Data\\Pins.txt");
    SetValue(u"Pins", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pPins = Init(u"Pins");
    ASSERT_NE(pPins, nullptr);
    ASSERT_TRUE(Control(u"Pins", SYNC_CONTROL_OPEN));
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Pins").Framed("Id").U16(1).U32(4).bytes();
    const kpsynctest::Bytes kDescription =
        Stream().U32(2).Framed("Pins").Framed("Id").U32(28).U32(1).Framed("Name").U32(16).U32(1).bytes();
    auto write = [&](uint32_t dwId, const char *pszName, uint32_t dwSelect) {
        Stream values;
        values.U16(4);
        if (dwId)
            values.U32(1).Value(8, {BYTE(dwId), 0, 0, 0});
        else
            values.U32(0xFFFFFFFFu);
        values.U32(1).TextValue(pszName);
        /* u16 3, the record's position, its key (the identifier; 0 for a new record) */
        std::vector<std::vector<BYTE>> packets =
            Exchange(u"Pins", Stream().Append(kNames).U16(2).Append(kDescription).U16(3).U32(0x77).U32(dwId)
                                  .Append(values.bytes()).Select(3, dwSelect).ExecuteEnd().bytes());
        return packets.size() == 1 ? kpsynctest::Hex(packets[0]) : std::string("<packets>");
    };
    ASSERT_EQ(write(0, "first", 1), "00 00");
    ASSERT_TRUE(ChangeDataFile(u"Pins", "Data/Pins.db",
                               "CREATE TRIGGER pinned BEFORE UPDATE OF \"_position\" ON records "
                               "BEGIN SELECT RAISE(ABORT, 'no position'); END;"));

    const std::string refused = kpsynctest::Hex(Stream().U16(0).U32(2).U16(16).U16(7).bytes());
    EXPECT_EQ(write(0, "second", 2).substr(0, refused.size()), refused) << "an add";
    EXPECT_EQ(write(1, "renamed", 2).substr(0, refused.size()), refused) << "a modify";
    ASSERT_TRUE(Control(u"Pins", SYNC_CONTROL_CLOSE));
    std::string out;
    ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                  "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                  "for r in c.execute('SELECT \"Id\",\"Name\",\"_position\" FROM records ORDER BY \"Id\"'):\n"
                                  "  print(r[0], r[1], r[2])\n",
                                  DeviceRoot() + "/Data/Pins.db", out));
    EXPECT_EQ(out, "1 renamed 119\n") << "the refused add is not left behind";
    pPins->Release();
}

/* Positions the database will not store (a trigger of the data file keeps the pair it holds, or
 * refuses the new one, or the file is not one of the type's) are answered as a refused write is, once for the operation;
 * positions that are stored answer nothing, as before. */
TEST_F(SyncProviderTest, PositionsTheDatabaseRefusesAreAnsweredAsAFailure)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Marks.txt", "file Marks 00112233445566778899AABBCCDDEEFF\n"
                                     "item Id 28 4 1 key\n");
    SetValue(u"Marks", u"AnalysePocket", u"\\Data\\Marks.txt");
    SetValue(u"Marks", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pMarks = Init(u"Marks");
    ASSERT_NE(pMarks, nullptr);
    ASSERT_TRUE(Control(u"Marks", SYNC_CONTROL_OPEN));
    auto positions = [](const char *pszFile, uint32_t dwFirst, uint32_t dwSecond) {
        return Stream().Framed(pszFile).U32(dwFirst).U32(0).U32(dwSecond).U32(0).bytes();
    };
    std::vector<std::vector<BYTE>> packets =
        Exchange(u"Marks", Stream().Select(9, 4).Execute().U32(1).Append(positions("Marks", 5, 6)).bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(kpsynctest::Hex(packets[0]), "00 00") << "stored positions answer nothing";
    ASSERT_TRUE(ChangeDataFile(u"Marks", "Data/Marks.db",
                               "CREATE TRIGGER keep BEFORE DELETE ON _positions WHEN OLD.first = 5 "
                               "BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
    const struct {
        const char *pszWhat;
        kpsynctest::Bytes entries;
        uint32_t dwFirst, dwSecond; /* what the file holds afterwards */
    } kaCases[] = {
        {"refused by the file", Stream().U32(1).Append(positions("Marks", 7, 8)).bytes(), 5, 6},
        {"a file the type lacks", Stream().U32(1).Append(positions("Nowhere", 1, 2)).bytes(), 5, 6},
    };
    for (const auto &c : kaCases) {
        packets = Exchange(u"Marks", Stream().Select(9, 4).Execute().Append(c.entries).bytes());
        ASSERT_EQ(packets.size(), 1u) << c.pszWhat;
        /* Tag 16, then the context's error text (tag 7), then the end mark. */
        const std::string hex = kpsynctest::Hex(packets[0]);
        EXPECT_EQ(hex.substr(0, 29), kpsynctest::Hex(Stream().U16(0).U32(4).U16(16).U16(7).bytes())) << c.pszWhat;
        EXPECT_EQ(hex.substr(hex.size() < 5 ? 0 : hex.size() - 5), "05 00") << c.pszWhat;
        packets = Exchange(u"Marks", Stream().Select(8, 3).Execute().U32(1).Append(positions("Marks", 0, 0)).bytes());
        ASSERT_EQ(packets.size(), 1u) << c.pszWhat;
        EXPECT_EQ(kpsynctest::Hex(packets[0]),
                  kpsynctest::Hex(Stream().U16(0).U32(3).U16(0).U16(6).U32(c.dwFirst).U32(0).U32(c.dwSecond).U32(0)
                                      .U16(5).bytes()))
            << c.pszWhat;
    }
    /* The pair that was there goes only with the new one stored: a new pair refused as it is
       stored (the delete now free to run) leaves the old one. */
    ASSERT_TRUE(ChangeDataFile(u"Marks", "Data/Marks.db",
                               "DROP TRIGGER keep; CREATE TRIGGER nine BEFORE INSERT ON _positions "
                               "WHEN NEW.first = 9 BEGIN SELECT RAISE(ABORT, 'no nine'); END;"));
    packets = Exchange(u"Marks", Stream().Select(9, 4).Execute().U32(1).Append(positions("Marks", 9, 10)).bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(kpsynctest::Hex(packets[0]).substr(0, 29),
              kpsynctest::Hex(Stream().U16(0).U32(4).U16(16).U16(7).bytes()));
    packets = Exchange(u"Marks", Stream().Select(8, 3).Execute().U32(1).Append(positions("Marks", 0, 0)).bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(kpsynctest::Hex(packets[0]),
              kpsynctest::Hex(Stream().U16(0).U32(3).U16(0).U16(6).U32(5).U32(0).U32(6).U32(0).U16(5).bytes()));
    EXPECT_TRUE(Control(u"Marks", SYNC_CONTROL_CLOSE));
    pMarks->Release();
}

/* Dates, times, currency and byte buffers sent by the desktop land in the data file as they were
 * sent (a short time completed with "0") and come back in the same forms. */
TEST_F(SyncProviderTest, DatesTimesCurrencyAndBytesLandAsSentAndComeBack)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Visits.txt", "file Visits 00112233445566778899AABBCCDDEEFF\n"
                                       "item Id 28 4 1 key\n"
                                       "item Day 24 8 1\n"
                                       "item Hour 25 9 1\n"
                                       "item Fee 10 10 1\n"
                                       "item Scan 18 100 1\n");
    SetValue(u"Visits", u"AnalysePocket", u"\\Data\\Visits.txt");
    SetValue(u"Visits", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pVisits = Init(u"Visits");
    ASSERT_NE(pVisits, nullptr);
    ASSERT_TRUE(Control(u"Visits", SYNC_CONTROL_OPEN));
    auto ascii = [](const std::string &s) { return kpsynctest::Bytes(s.begin(), s.end()); };
    const kpsynctest::Bytes kFee = {0x10, 0x27, 0, 0, 0, 0, 0, 0, 0, 0x80}; /* all ten bytes carried */
    const kpsynctest::Bytes kScan = {0, 1, 2, 0xFF, 0};
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Visits").Framed("Id").U16(1).U32(4).bytes();
    const kpsynctest::Bytes kDescription = Stream().U32(5).Framed("Visits").Framed("Id").U32(28).U32(1)
                                               .Framed("Day").U32(24).U32(1).Framed("Hour").U32(25).U32(1)
                                               .Framed("Fee").U32(10).U32(1).Framed("Scan").U32(18).U32(1).bytes();
    Stream values;
    values.U16(4).U32(0xFFFFFFFFu).U32(1).Value(24, ascii("20240131")).U32(1).Value(25, ascii("1230"))
        .U32(1).Value(10, kFee).U32(1).Value(28, kScan);
    std::vector<std::vector<BYTE>> packets =
        Exchange(u"Visits", Stream().Append(kNames).U16(2).Append(kDescription).U16(3).U32(0x77).U32(0)
                                .Append(values.bytes()).Select(3, 1).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(kpsynctest::Hex(packets[0]), "00 00") << "a write that works answers nothing";
    std::string out;
    ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                  "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                  "for r in c.execute('SELECT \"Day\",\"Hour\",\"Fee\",\"Scan\" FROM records'):\n"
                                  "  print(r[0], r[1], r[2].hex(), r[3].hex())\n",
                                  DeviceRoot() + "/Data/Visits.db", out));
    EXPECT_EQ(out, "20240131 123000000 10270000000000000080 000102ff00\n");

    packets = Exchange(u"Visits", Stream().Append(kNames).U16(3).U32(0).U32(1).Select(6, 2).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(kpsynctest::Hex(packets[0]),
              kpsynctest::Hex(Stream().U16(0).U32(2).U16(0).U16(2).Append(kDescription).U16(4).U32(0x77).U32(1)
                                  .Value(8, {1, 0, 0, 0}).U32(1).Value(24, ascii("20240131")).U32(1)
                                  .Value(25, ascii("123000000")).U32(1).Value(10, kFee).U32(1).Value(28, kScan)
                                  .U16(5).bytes()));
    EXPECT_TRUE(Control(u"Visits", SYNC_CONTROL_CLOSE));
    pVisits->Release();
}

TEST_F(SyncProviderTest, ATextAn8BitTextAndADecimalMakeTheRoundTrip)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Notes.txt", "file Notes 00112233445566778899AABBCCDDEEFF\n"
                                      "item Id 28 4 1 key\n"
                                      "item Title 16 50 1\n"
                                      "item Code 19 20 1\n"
                                      "item Amount 13 18 1\n");
    SetValue(u"Notes", u"AnalysePocket", u"\\Data\\Notes.txt");
    SetValue(u"Notes", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pNotes = Init(u"Notes");
    ASSERT_NE(pNotes, nullptr);
    ASSERT_TRUE(Control(u"Notes", SYNC_CONTROL_OPEN));

    kpsynctest::Bytes amount(18, 0);
    amount[0] = 5, amount[1] = 2, amount[2] = 0x39, amount[3] = 0x30;
    /* "café" in code page 1252 with its terminator, and an empty 8-bit text (its terminator). */
    const kpsynctest::Bytes kCafe = {'c', 'a', 'f', 0xE9, 0}, kEmpty = {0};
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Notes").Framed("Id").U16(1).U32(4).bytes();
    const kpsynctest::Bytes kDescription = Stream().U32(4).Framed("Notes").Framed("Id").U32(28).U32(1)
                                               .Framed("Title").U32(16).U32(1).Framed("Code").U32(19).U32(1)
                                               .Framed("Amount").U32(13).U32(1).bytes();
    for (const kpsynctest::Bytes *pCode : {&kCafe, &kEmpty}) {
        Stream values;
        values.U16(4).U32(0xFFFFFFFFu).U32(1).TextValue("Menu").U32(1).Value(19, *pCode).U32(1).Value(13, amount);
        std::vector<std::vector<BYTE>> packets =
            Exchange(u"Notes", Stream().Append(kNames).U16(2).Append(kDescription).U16(3).U32(0x77).U32(0)
                                   .Append(values.bytes()).Select(3, 1).ExecuteEnd().bytes());
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(kpsynctest::Hex(packets[0]), "00 00") << "a write that works answers nothing";
    }
    /* The 8-bit text lands as its bytes, without terminator and whatever their code page. */
    std::string out;
    ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                  "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                  "for r in c.execute('SELECT \"Title\",\"Code\",\"Amount\" FROM records ORDER BY \"Id\"'):\n"
                                  "  print(r[0], r[1].hex(), r[2].hex())\n",
                                  DeviceRoot() + "/Data/Notes.db", out));
    const std::string kAmountHex = "05023930" + std::string(28, '0');
    EXPECT_EQ(out, "Menu 636166e9 " + kAmountHex + "\nMenu  " + kAmountHex + "\n");

    /* Both records come back as they were sent. */
    std::vector<std::vector<BYTE>> packets = Exchange(
        u"Notes", Stream().Append(kNames).U16(3).U32(0).U32(1).Select(6, 2).ExecuteEnd().U16(3).U32(0).U32(2)
                      .Select(10, 3).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(kpsynctest::Hex(packets[0]),
              kpsynctest::Hex(Stream().U16(0).U32(2).U16(0).U16(2).Append(kDescription).U16(4).U32(0x77).U32(1)
                                  .Value(8, {1, 0, 0, 0}).U32(1).TextValue("Menu").U32(1).Value(19, kCafe).U32(1)
                                  .Value(13, amount).U16(5).U32(3).U16(0).U16(4).U32(0x77).U32(1)
                                  .Value(8, {2, 0, 0, 0}).U32(1).TextValue("Menu").U32(1).Value(19, kEmpty).U32(1)
                                  .Value(13, amount).U16(5).bytes()));
    EXPECT_TRUE(Control(u"Notes", SYNC_CONTROL_CLOSE));
    pNotes->Release();
}

TEST_F(SyncProviderTest, AStartAfterTheLastStopAsksTheProvidersServicesInOrder)
{
    /* The attach made the component object; the last stop releases it, so the next start binds
     * the machine again: the provider's build asks 7 (without a factory), 1, 5, 2, 3, 4, 8, 14
     * and none of the services its attach takes itself. */
    const std::vector<INT_PTR> kWithFactory = {1, 5, 2, 3, 4, 8, 14};
    const std::vector<INT_PTR> kWithoutFactory = {7, 1, 5, 2, 3, 4, 8, 14};
    for (BOOL bFactory : {TRUE, FALSE}) {
        SCOPED_TRACE(bFactory ? "with a factory" : "without a factory");
        ASSERT_EQ(m_vm.Start(m_provider.h, 12, 0, 0, bFactory), 1);
        ASSERT_EQ(m_vm.Send(m_provider.h, EXECUTION_STOP, 0, 0), 1);
        m_vm.ClearLogs();
        ASSERT_EQ(m_vm.Start(m_provider.h, 12, 0, 0, bFactory), 1);
        std::vector<STVmExecutionCall> log(256);
        log.resize(size_t(m_vm.GetExecutionLog(log.data(), int(log.size()))));
        std::vector<INT_PTR> asked;
        for (const STVmExecutionCall &call : log)
            if (call.nCode == EXECUTION_GET_SERVICE)
                asked.push_back(call.p);
        EXPECT_EQ(asked, bFactory ? kWithFactory : kWithoutFactory);
        ASSERT_EQ(m_vm.Send(m_provider.h, EXECUTION_STOP, 0, 0), 1);
    }
    /* The provider still answers after its object was made again. */
    ASSERT_EQ(m_vm.Start(m_provider.h, 12, 0, 0, TRUE), 1);
    IReplObjHandler *pTasks = Init(u"T\u00e2ches");
    ASSERT_NE(pTasks, nullptr);
    EXPECT_TRUE(Control(u"T\u00e2ches", SYNC_CONTROL_OPEN));
    EXPECT_EQ(Status(u"T\u00e2ches"), Bytes({1, 0, 0, 0}));
    EXPECT_TRUE(Control(u"T\u00e2ches", SYNC_CONTROL_CLOSE));
    pTasks->Release();
}

/* Each value a data file holds, written by the desktop into an item of its own, reads back as it
 * was sent; a value the file would give back as another one (an integer wider than its item, a
 * fraction in an integer item, a real that is not a number, a text with half a character pair)
 * is refused with its record, which is then not there to read. */
TEST_F(SyncProviderTest, EachValueReadsBackAsWrittenOrItsRecordIsRefused)
{
    using kpsynctest::Stream;
    auto le = [](uint64_t v, int n) {
        kpsynctest::Bytes b;
        for (int i = 0; i < n; ++i)
            b.push_back(BYTE(v >> (8 * i)));
        return b;
    };
    auto real8 = [](double d) {
        kpsynctest::Bytes b(8);
        std::memcpy(b.data(), &d, 8);
        return b;
    };
    auto real4 = [](float f) {
        kpsynctest::Bytes b(4);
        std::memcpy(b.data(), &f, 4);
        return b;
    };
    auto text = [](const std::u16string &s) {
        kpsynctest::Bytes b;
        for (char16_t c : s) {
            b.push_back(BYTE(c));
            b.push_back(BYTE(c >> 8));
        }
        b.push_back(0);
        b.push_back(0);
        return b;
    };
    auto ascii = [](const std::string &s) { return kpsynctest::Bytes(s.begin(), s.end()); };
    const struct {
        const char *pszWhat;
        int nItemType, nSize;
        uint16_t wValueType;
        kpsynctest::Bytes payload;
        bool bStored;
    } kaCases[] = {
        {"text with accents, CR LF, NUL and a euro", 16, 50, 16,
         text(u"\u00e9\r\n" + std::u16string(1, u'\0') + u"x\u20ac"), true},
        {"empty text", 16, 50, 16, text(u""), true},
        {"a character pair", 16, 50, 16, text(u"\xD83D\xDE00"), true},
        {"a high surrogate before a letter", 16, 50, 16, text(u"\xD800" u"A"), false},
        {"a high surrogate at the end", 16, 50, 16, text(u"A\xD800"), false},
        {"a low surrogate alone", 16, 50, 16, text(u"\xDC00" u"A"), false},
        {"int8 minimum", 6, 1, 6, le(0x80, 1), true},
        {"uint8 maximum", 2, 1, 2, le(0xFF, 1), true},
        {"int16 minimum", 7, 2, 7, le(0x8000, 2), true},
        {"uint16 maximum", 3, 2, 3, le(0xFFFF, 2), true},
        {"int32 minimum", 8, 4, 8, le(0x80000000u, 4), true},
        {"uint32 maximum", 4, 4, 4, le(0xFFFFFFFFu, 4), true},
        {"int64 minimum", 9, 8, 9, le(0x8000000000000000ull, 8), true},
        {"uint64 maximum", 5, 8, 5, le(~0ull, 8), true},
        {"2^40 into an int32 item", 8, 4, 9, le(1ull << 40, 8), false},
        {"256 into a uint8 item", 2, 1, 8, le(256, 4), false},
        {"12.5 into an int32 item", 8, 4, 12, real8(12.5), false},
        {"largest double", 12, 8, 12, real8(1.7976931348623157e308), true},
        {"minus infinity", 12, 8, 12, real8(-HUGE_VAL), true},
        {"a double that is not a number", 12, 8, 12, real8(std::nan("")), false},
        {"largest float", 11, 4, 11, real4(3.4028235e38f), true},
        {"a float that is not a number", 11, 4, 11, real4(std::nanf("")), false},
        {"empty byte buffer", 18, 100, 28, {}, true},
        {"byte buffer of zeros", 18, 100, 28, {0, 0, 0}, true},
        {"8-bit text with a NUL", 19, 20, 19, {'a', 0, 'b', 0}, true},
        {"date of zeros", 24, 8, 24, ascii("00000000"), true},
        {"29 February of a leap year", 24, 8, 24, ascii("20240229"), true},
        {"15 October 1582", 24, 8, 24, ascii("15821015"), true},
        {"30 February", 24, 8, 24, ascii("20240230"), false},
        {"29 February of 2023", 24, 8, 24, ascii("20230229"), false},
        {"10 October 1582, a day dropped", 24, 8, 24, ascii("15821010"), false},
        {"month 13", 24, 8, 24, ascii("20241301"), false},
        {"letters for a date", 24, 8, 24, ascii("abcdefgh"), false},
        {"an 8-bit date of 31 April", 24, 8, 128, ascii("20240431"), false},
        {"last time of a day", 25, 9, 25, ascii("235959999"), true},
        {"25 hours", 25, 9, 25, ascii("250000000"), false},
        {"61 seconds", 25, 9, 25, ascii("235961000"), false},
        {"letters for a time", 25, 9, 25, ascii("abcdefghi"), false},
        {"an 8-bit time of 24 hours", 25, 9, 129, ascii("240000000"), false},
        {"currency of all ones", 10, 10, 10, kpsynctest::Bytes(10, 0xFF), true},
    };
    int nCase = 0;
    for (const auto &c : kaCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string name = "Round" + std::to_string(nCase++);
        const std::u16string type(name.begin(), name.end());
        WriteDeviceFile("Data/" + name + ".txt", "file " + name + " 00112233445566778899AABBCCDDEEFF\n"
                                                 "item Id 28 4 1 key\nitem V " + std::to_string(c.nItemType) + " " +
                                                 std::to_string(c.nSize) + " 1\n");
        SetValue(type.c_str(), u"AnalysePocket", (u"\\Data\\" + type + u".txt").c_str());
        SetValue(type.c_str(), u"RepFicPocket", u"\\Data");
        IReplObjHandler *pType = Init(type.c_str());
        ASSERT_NE(pType, nullptr);
        ASSERT_TRUE(Control(type.c_str(), SYNC_CONTROL_OPEN));
        const kpsynctest::Bytes kNames = Stream().U16(1).Framed(name).Framed("Id").U16(1).U32(4).bytes();
        const kpsynctest::Bytes kDescription = Stream().U32(2).Framed(name).Framed("Id").U32(28).U32(1).Framed("V")
                                                   .U32(c.nItemType).U32(1).bytes();
        std::vector<std::vector<BYTE>> packets =
            Exchange(type.c_str(), Stream().Append(kNames).U16(2).Append(kDescription).U16(3).U32(0x77).U32(0)
                                       .U16(4).U32(0xFFFFFFFFu).U32(1).Value(c.wValueType, c.payload)
                                       .Select(3, 1).ExecuteEnd().bytes());
        ASSERT_EQ(packets.size(), 1u);
        /* A refusal says why: the database's text, or for a date or time that does not exist
         * the provider's. */
        const std::string answer = kpsynctest::Hex(packets[0]);
        const bool bDateOrTime = c.wValueType == 24 || c.wValueType == 25 || c.wValueType == 128 ||
                                 c.wValueType == 129;
        if (c.bStored)
            EXPECT_EQ(answer, "00 00");
        else if (bDateOrTime)
            EXPECT_EQ(answer, kpsynctest::Hex(Stream().U16(0).U32(1).U16(16).U16(7)
                                                  .Framed("A date or time of the record does not exist.").U16(5).bytes()));
        else
            EXPECT_TRUE(answer.rfind(kpsynctest::Hex(Stream().U16(0).U32(1).U16(16).U16(7).bytes()), 0) == 0 &&
                        answer.size() > 60)
                << answer;

        packets = Exchange(type.c_str(), Stream().Append(kNames).U16(3).U32(0).U32(1).Select(6, 2).ExecuteEnd().bytes());
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(kpsynctest::Hex(packets[0]),
                  kpsynctest::Hex(c.bStored ? Stream().U16(0).U32(2).U16(0).U16(2).Append(kDescription).U16(4)
                                                  .U32(0x77).U32(1).Value(8, {1, 0, 0, 0}).U32(1)
                                                  .Value(c.wValueType, c.payload).U16(5).bytes()
                                            : Stream().U16(0).U32(2).U16(16).U16(5).bytes()));
        EXPECT_TRUE(Control(type.c_str(), SYNC_CONTROL_CLOSE));
        pType->Release();
    }
}

/* A record the desktop modifies keeps what it does not send: the items its description leaves
 * out (skipped ones) hold what the data file held, not what the record written before held. */
TEST_F(SyncProviderTest, AModifyKeepsTheItemsTheDesktopDoesNotSend)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Cards.txt", "file Cards 00112233445566778899AABBCCDDEEFF\n"
                                      "item Id 28 4 1 key\n"
                                      "item Name 16 50 1\n"
                                      "item Secret 16 50 1 skipped\n");
    SetValue(u"Cards", u"AnalysePocket", u"\\Data\\Cards.txt");
    SetValue(u"Cards", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pCards = Init(u"Cards");
    ASSERT_NE(pCards, nullptr);
    ASSERT_TRUE(Control(u"Cards", SYNC_CONTROL_OPEN));
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Cards").Framed("Id").U16(1).U32(4).bytes();
    const kpsynctest::Bytes kDescription =
        Stream().U32(2).Framed("Cards").Framed("Id").U32(28).U32(1).Framed("Name").U32(16).U32(1).bytes();
    auto write = [&](uint32_t dwId, const char *pszName) {
        Stream values;
        values.U16(4);
        if (dwId)
            values.U32(1).Value(8, {BYTE(dwId), 0, 0, 0});
        else
            values.U32(0xFFFFFFFFu);
        values.U32(1).TextValue(pszName);
        std::vector<std::vector<BYTE>> packets =
            Exchange(u"Cards", Stream().Append(kNames).U16(2).Append(kDescription).U16(3).U32(0x77).U32(dwId)
                                   .Append(values.bytes()).Select(3, 1).ExecuteEnd().bytes());
        return packets.size() == 1 ? kpsynctest::Hex(packets[0]) : std::string("<packets>");
    };
    ASSERT_EQ(write(0, "one"), "00 00");
    ASSERT_EQ(write(0, "two"), "00 00");
    /* What the device alone holds: a secret for each record. */
    ASSERT_TRUE(ChangeDataFile(u"Cards", "Data/Cards.db", "UPDATE records SET \"Secret\" = 's' || \"Id\";"));
    /* A modify of the second record, then one of the first right after it. */
    EXPECT_EQ(write(2, "two again"), "00 00");
    EXPECT_EQ(write(1, "one again"), "00 00");
    ASSERT_TRUE(Control(u"Cards", SYNC_CONTROL_CLOSE));
    std::string out;
    ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                  "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                  "for r in c.execute('SELECT \"Id\",\"Name\",\"Secret\" FROM records ORDER BY \"Id\"'):\n"
                                  "  print(r[0], r[1], r[2])\n",
                                  DeviceRoot() + "/Data/Cards.db", out));
    EXPECT_EQ(out, "1 one again s1\n2 two again s2\n");
    pCards->Release();
}

/* A file keyed by a text item (of UTF-16 or 8-bit characters): the record the desktop names by
 * its key is the one modified, read and deleted, whatever the text holds (nothing, a NUL inside,
 * accents). */
TEST_F(SyncProviderTest, ATextKeyNamesItsRecordWhateverItHolds)
{
    using kpsynctest::Stream;
    auto text16 = [](const std::u16string &s) {
        kpsynctest::Bytes b;
        for (char16_t c : s) {
            b.push_back(BYTE(c));
            b.push_back(BYTE(c >> 8));
        }
        b.push_back(0);
        b.push_back(0);
        return Stream().Value(16, b).bytes();
    };
    auto text8 = [](const std::string &s) {
        kpsynctest::Bytes b(s.begin(), s.end());
        b.push_back(0);
        return Stream().Value(19, b).bytes();
    };
    const std::string kNul(1, '\0');
    const struct {
        const char *pszFile;
        int nKeyType;
        std::vector<kpsynctest::Bytes> keys;
        const char *pszStored; /* the keys as Python reads them from the data file */
    } kaFiles[] = {
        {"Codes", 16, {text16(u""), text16(u"a" + std::u16string(1, u'\0') + u"b"), text16(u"a"), text16(u"\u00e9t\u00e9")},
         "'' second\n'a\\x00b' second\n'a' second\n'\\xe9t\\xe9' second\n"},
        {"Codes8", 19, {text8(""), text8("a" + kNul + "b"), text8("a"), text8("\xE9t\xE9")},
         "b'' second\nb'a\\x00b' second\nb'a' second\nb'\\xe9t\\xe9' second\n"},
    };
    for (const auto &f : kaFiles) {
        SCOPED_TRACE(f.pszFile);
        const std::string file = f.pszFile;
        const std::u16string type(file.begin(), file.end());
        WriteDeviceFile("Data/" + file + ".txt", "file " + file + " 00112233445566778899AABBCCDDEEFF\n"
                                                 "item Code " + std::to_string(f.nKeyType) + " 20 1 key\n"
                                                 "item Name 16 50 1\n");
        SetValue(type.c_str(), u"AnalysePocket", (u"\\Data\\" + type + u".txt").c_str());
        SetValue(type.c_str(), u"RepFicPocket", u"\\Data");
        IReplObjHandler *pType = Init(type.c_str());
        ASSERT_NE(pType, nullptr);
        ASSERT_TRUE(Control(type.c_str(), SYNC_CONTROL_OPEN));
        const kpsynctest::Bytes kNames = Stream().U16(1).Framed(file).Framed("Code").U16(4).U32(26).bytes();
        const kpsynctest::Bytes kDescription = Stream().U32(2).Framed(file).Framed("Code").U32(f.nKeyType).U32(1)
                                                   .Framed("Name").U32(16).U32(1).bytes();
        auto write = [&](const kpsynctest::Bytes &key, const char *pszName) {
            std::vector<std::vector<BYTE>> packets =
                Exchange(type.c_str(), Stream().Append(kNames).U16(2).Append(kDescription).U16(3).U32(0x77)
                                           .Append(key).U16(4).U32(1).Append(key).U32(1).TextValue(pszName)
                                           .Select(3, 1).ExecuteEnd().bytes());
            return packets.size() == 1 ? kpsynctest::Hex(packets[0]) : std::string("<packets>");
        };
        auto read = [&](const kpsynctest::Bytes &key) {
            std::vector<std::vector<BYTE>> packets = Exchange(
                type.c_str(), Stream().Append(kNames).U16(3).U32(0).Append(key).Select(10, 2).ExecuteEnd().bytes());
            return packets.size() == 1 ? kpsynctest::Hex(packets[0]) : std::string("<packets>");
        };
        for (const kpsynctest::Bytes &key : f.keys) {
            SCOPED_TRACE(kpsynctest::Hex(key));
            ASSERT_EQ(write(key, "first"), "00 00");
            EXPECT_EQ(write(key, "second"), "00 00") << "a modify";
            /* The record after the description (sent with the first record only). */
            const std::string record = kpsynctest::Hex(
                Stream().U16(4).U32(0x77).U32(1).Append(key).U32(1).TextValue("second").U16(5).bytes());
            const std::string hex = read(key);
            EXPECT_EQ(hex.size() < record.size() ? hex : hex.substr(hex.size() - record.size()), record);
        }
        ASSERT_TRUE(Control(type.c_str(), SYNC_CONTROL_CLOSE));
        std::string out;
        ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                      "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                      "for r in c.execute('SELECT \"Code\",\"Name\" FROM records ORDER BY rowid'):\n"
                                      "  print(ascii(r[0]), r[1])\n",
                                      DeviceRoot() + "/Data/" + file + ".db", out));
        EXPECT_EQ(out, f.pszStored);
        /* Each deleted by its key, and then not found. */
        ASSERT_TRUE(Control(type.c_str(), SYNC_CONTROL_OPEN));
        for (const kpsynctest::Bytes &key : f.keys) {
            SCOPED_TRACE(kpsynctest::Hex(key));
            std::vector<std::vector<BYTE>> packets = Exchange(
                type.c_str(), Stream().Append(kNames).U16(3).U32(0).Append(key).Select(5, 3).ExecuteEnd().bytes());
            ASSERT_EQ(packets.size(), 1u);
            EXPECT_EQ(kpsynctest::Hex(packets[0]), "00 00");
            EXPECT_EQ(read(key), kpsynctest::Hex(Stream().U16(0).U32(2).U16(16).U16(5).bytes())) << "deleted";
        }
        EXPECT_TRUE(Control(type.c_str(), SYNC_CONTROL_CLOSE));
        pType->Release();
    }
}

/* A write runs on the record the stream's values prepared, once: a second execute of it, in the
 * same stream or in a later one that sends no values, is answered as a write with nothing
 * prepared and writes nothing, instead of writing those values again over whatever record is
 * current then. */
TEST_F(SyncProviderTest, AWriteWithoutNewValuesWritesNothingAgain)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Slots.txt", "file Slots 00112233445566778899AABBCCDDEEFF\n"
                                      "item Id 28 4 1 key\n"
                                      "item Name 16 50 1\n");
    SetValue(u"Slots", u"AnalysePocket", u"\\Data\\Slots.txt");
    SetValue(u"Slots", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pSlots = Init(u"Slots");
    ASSERT_NE(pSlots, nullptr);
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Slots").Framed("Id").U16(1).U32(4).bytes();
    const kpsynctest::Bytes kDescription =
        Stream().U32(2).Framed("Slots").Framed("Id").U32(28).U32(1).Framed("Name").U32(16).U32(1).bytes();
    auto prepared = [&](uint32_t dwId, const char *pszName) {
        Stream s;
        s.Append(kNames).U16(2).Append(kDescription).U16(3).U32(0x77).U32(dwId).U16(4);
        if (dwId)
            s.U32(1).Value(8, {BYTE(dwId), 0, 0, 0});
        else
            s.U32(0xFFFFFFFFu);
        s.U32(1).TextValue(pszName);
        return s.bytes();
    };
    const std::string kNothingPrepared = kpsynctest::Hex(Stream().U16(0).U32(9).U16(16).U16(5).bytes());
    const struct {
        const char *pszWhat;
        kpsynctest::Bytes first, again; /* again: a later stream, or none when first holds both */
        const char *pszStored;
    } kaCases[] = {
        {"an add, executed twice in one stream",
         Stream().Append(prepared(0, "new")).Select(3, 1).Execute().Select(3, 9).Execute().bytes(), {},
         "1 one\n2 two\n3 new\n"},
        {"a modify, executed twice in one stream",
         Stream().Append(prepared(1, "one again")).Select(4, 1).Execute().Select(4, 9).Execute().bytes(), {},
         "1 one again\n2 two\n"},
        {"an add, then a stream with no values",
         Stream().Append(prepared(0, "new")).Select(3, 1).ExecuteEnd().bytes(),
         Stream().Append(kNames).U16(3).U32(0x77).U32(0).Select(3, 9).ExecuteEnd().bytes(), "1 one\n2 two\n3 new\n"},
        {"a modify, then a stream with no values",
         Stream().Append(prepared(2, "two again")).Select(3, 1).ExecuteEnd().bytes(),
         Stream().Select(3, 9).ExecuteEnd().bytes(), "1 one\n2 two again\n"},
    };
    for (const auto &c : kaCases) {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_TRUE(Control(u"Slots", SYNC_CONTROL_OPEN));
        for (const char *pszName : {"one", "two"}) {
            std::vector<std::vector<BYTE>> packets =
                Exchange(u"Slots", Stream().Append(prepared(0, pszName)).Select(3, 1).ExecuteEnd().bytes());
            ASSERT_EQ(packets.size(), 1u);
            ASSERT_EQ(kpsynctest::Hex(packets[0]), "00 00");
        }
        std::vector<std::vector<BYTE>> packets = Exchange(u"Slots", c.first);
        ASSERT_EQ(packets.size(), 1u);
        if (!c.again.empty()) {
            EXPECT_EQ(kpsynctest::Hex(packets[0]), "00 00");
            packets = Exchange(u"Slots", c.again);
            ASSERT_EQ(packets.size(), 1u);
        }
        EXPECT_EQ(kpsynctest::Hex(packets[0]), kNothingPrepared);
        ASSERT_TRUE(Control(u"Slots", SYNC_CONTROL_CLOSE));
        std::string out;
        ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                      "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                      "for r in c.execute('SELECT \"Id\",\"Name\" FROM records ORDER BY rowid'):\n"
                                      "  print(r[0], r[1])\n"
                                      "c.execute('DELETE FROM records')\n"
                                      "c.commit()\n",
                                      DeviceRoot() + "/Data/Slots.db", out));
        EXPECT_EQ(out, c.pszStored);
    }
    pSlots->Release();
}

/* Values read for one file are not written as a record of another: a stream whose description
 * names another file than its names command (or a description left from an earlier stream for
 * another file) answers the write as a failure and writes nothing in either file. */
TEST_F(SyncProviderTest, ValuesDescribedForAnotherFileAreNotWrittenAsARecordOfThisOne)
{
    using kpsynctest::Stream;
    for (const char *pszFile : {"Left", "Right"}) {
        const std::string file = pszFile;
        const std::u16string type(file.begin(), file.end());
        WriteDeviceFile("Data/" + file + ".txt", "file " + file + " 00112233445566778899AABBCCDDEEFF\n"
                                                 "item Id 28 4 1 key\nitem Name 16 50 1\n");
        SetValue(type.c_str(), u"AnalysePocket", u"\\Data\\Both.txt");
        SetValue(type.c_str(), u"RepFicPocket", u"\\Data");
    }
    WriteDeviceFile("Data/Both.txt", "file Left 00112233445566778899AABBCCDDEEFF\n"
                                     "item Id 28 4 1 key\nitem Name 16 50 1\n"
                                     "file Right 00112233445566778899AABBCCDDEEFE\n"
                                     "item Id 28 4 1 key\nitem Name 16 50 1\n");
    IReplObjHandler *pLeft = Init(u"Left");
    ASSERT_NE(pLeft, nullptr);
    ASSERT_TRUE(Control(u"Left", SYNC_CONTROL_OPEN));
    auto names = [](const char *pszFile) { return Stream().U16(1).Framed(pszFile).Framed("Id").U16(1).U32(4).bytes(); };
    auto description = [](const char *pszFile) {
        return Stream().U16(2).U32(2).Framed(pszFile).Framed("Id").U32(28).U32(1).Framed("Name").U32(16).U32(1).bytes();
    };
    const kpsynctest::Bytes kValues = Stream().U16(4).U32(0xFFFFFFFFu).U32(1).TextValue("lost").bytes();
    const std::string kRefused = kpsynctest::Hex(Stream().U16(0).U32(1).U16(16).U16(5).bytes());
    std::vector<std::vector<BYTE>> packets =
        Exchange(u"Left", Stream().Append(names("Left")).Append(description("Right")).U16(3).U32(0x77).U32(0)
                              .Append(kValues).Select(3, 1).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(kpsynctest::Hex(packets[0]), kRefused) << "a description of another file";
    /* The description stays with the handler: a later stream for the other file has none. */
    packets = Exchange(u"Left", Stream().Append(names("Right")).Append(description("Right")).U16(3).U32(0x77).U32(0)
                                    .Append(kValues).Select(3, 1).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(kpsynctest::Hex(packets[0]), "00 00") << "a record of the file described";
    packets = Exchange(u"Left", Stream().Append(names("Left")).U16(3).U32(0x77).U32(0).Append(kValues)
                                    .Select(3, 1).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(kpsynctest::Hex(packets[0]), kRefused) << "a description left from the other file";
    ASSERT_TRUE(Control(u"Left", SYNC_CONTROL_CLOSE));
    std::string out;
    ASSERT_TRUE(kptest::RunPython("import sqlite3,sys,os\n"
                                  "for f in open(sys.argv[1]).read().split(';'):\n"
                                  "  if os.path.exists(f):\n"
                                  "    c=sqlite3.connect(f)\n"
                                  "    for r in c.execute('SELECT \"Id\",\"Name\" FROM records ORDER BY rowid'):\n"
                                  "      print(os.path.basename(f), r[0], r[1])\n",
                                  DeviceRoot() + "/Data/Left.db;" + DeviceRoot() + "/Data/Right.db", out));
    EXPECT_EQ(out, "Right.db 1 lost\n");
    pLeft->Release();
}

/* Records another program stored in a data file with values their items cannot hold (a number
 * in a byte buffer or a text item, bytes in a text item, a text or a fraction in an integer
 * item, an integer wider than its item) are answered as unreadable records (tag 16) and not
 * sent, instead of a number handed out as a buffer's pointer (a crash) or values other than
 * stored; the values the items hold come back as stored. */
TEST_F(SyncProviderTest, ValuesAnotherProgramStoredThatTheirItemsCannotHoldAreNotSent)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Foreign.txt", "file Foreign 00112233445566778899AABBCCDDEEFF\n"
                                        "item Id 28 4 1 key\n"
                                        "item N 8 4 1\n"
                                        "item B 2 1 1\n"
                                        "item T 16 50 1\n"
                                        "item S 18 10 1\n"
                                        "item R 12 8 1\n");
    SetValue(u"Foreign", u"AnalysePocket", u"\\Data\\Foreign.txt");
    SetValue(u"Foreign", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pForeign = Init(u"Foreign");
    ASSERT_NE(pForeign, nullptr);
    ASSERT_TRUE(Control(u"Foreign", SYNC_CONTROL_OPEN));
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Foreign").Framed("Id").U16(1).U32(4).bytes();
    /* One record the provider writes, so that the data file exists. */
    std::vector<std::vector<BYTE>> packets = Exchange(
        u"Foreign", Stream().Append(kNames).U16(2).U32(1).Framed("Foreign").Framed("Id").U32(28).U32(1).U16(3).U32(0)
                        .U32(0).U16(4).U32(0xFFFFFFFFu).Select(3, 1).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(kpsynctest::Hex(packets[0]), "00 00");
    const struct {
        const char *pszWhat;
        const char *pszColumn, *pszSql; /* the value another program stores */
        kpsynctest::Bytes sent;         /* empty: the record is not sent */
    } kaCases[] = {
        {"a number in a byte buffer", "S", "7", {}},
        {"a number in a text item after its affinity", "T", "5", Stream().TextValue("5").bytes()},
        {"bytes in a text item", "T", "x'6100'", {}},
        {"a text in an integer item", "N", "'abc'", {}},
        {"a fraction in an integer item", "N", "12.5", {}},
        {"a whole real in an integer item", "N", "12.0", Stream().Value(8, {12, 0, 0, 0}).bytes()},
        {"300 in a one-byte item", "B", "300", {}},
        {"255 in a one-byte item", "B", "255", Stream().Value(2, {0xFF}).bytes()},
        {"a text in a byte buffer", "S", "'abc'", {}},
        {"an integer in a real item", "R", "3", Stream().Value(12, {0, 0, 0, 0, 0, 0, 8, 0x40}).bytes()},
    };
    uint32_t dwId = 1;
    for (const auto &c : kaCases) {
        SCOPED_TRACE(c.pszWhat);
        ++dwId;
        ASSERT_TRUE(ChangeDataFile(u"Foreign", "Data/Foreign.db",
                                   "INSERT INTO records (\"Id\", \"" + std::string(c.pszColumn) + "\") VALUES (" +
                                       std::to_string(dwId) + ", " + c.pszSql + ");"));
        packets = Exchange(u"Foreign", Stream().Append(kNames).U16(3).U32(0).U32(dwId).Select(6, 2).ExecuteEnd().bytes());
        ASSERT_EQ(packets.size(), 1u);
        const std::string hex = kpsynctest::Hex(packets[0]);
        if (c.sent.empty()) {
            EXPECT_EQ(hex, kpsynctest::Hex(Stream().U16(0).U32(2).U16(16).U16(5).bytes()));
            continue;
        }
        /* The record after the description: the identifier, then each item null but this one. */
        Stream record;
        record.U16(4).U32(0).U32(1).Value(8, {BYTE(dwId), 0, 0, 0});
        for (const char *pszItem : {"N", "B", "T", "S", "R"}) {
            if (std::string(pszItem) == c.pszColumn)
                record.U32(1).Append(c.sent);
            else
                record.U32(0xFFFFFFFFu);
        }
        const std::string expected = kpsynctest::Hex(record.U16(5).bytes());
        EXPECT_EQ(hex.size() < expected.size() ? hex : hex.substr(hex.size() - expected.size()), expected);
    }
    EXPECT_TRUE(Control(u"Foreign", SYNC_CONTROL_CLOSE));
    pForeign->Release();
}

/* Another program left what the database cannot hand out as it is: a key that is not a number,
 * a record position that is not a number of 32 bits, positions that are not numbers.  The key
 * list, the record and the positions are answered as failures (tag 16, and for the list and the
 * positions tag 7 with the database's text), never with a 0 made up in their place: a position
 * of 0 marks a record the device made, positions of 0 a file never synchronised.  Positions the
 * file cannot give are stored whatever they are. */
TEST_F(SyncProviderTest, KeysAndPositionsTheDatabaseCannotReadAreAnsweredAsFailures)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Keys.txt", "file Keys 00112233445566778899AABBCCDDEEFF\n"
                                     "item Id 28 4 1 key\n"
                                     "item Name 16 20 1\n");
    SetValue(u"Keys", u"AnalysePocket", u"\\Data\\Keys.txt");
    SetValue(u"Keys", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pKeys = Init(u"Keys");
    ASSERT_NE(pKeys, nullptr);
    ASSERT_TRUE(Control(u"Keys", SYNC_CONTROL_OPEN));
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Keys").Framed("Id").U16(1).U32(4).bytes();
    /* One record the provider writes, so that the data file exists. */
    std::vector<std::vector<BYTE>> packets = Exchange(
        u"Keys", Stream().Append(kNames).U16(2).U32(1).Framed("Keys").Framed("Id").U32(28).U32(1).U16(3).U32(0)
                     .U32(0).U16(4).U32(0xFFFFFFFFu).Select(3, 1).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(kpsynctest::Hex(packets[0]), "00 00");
    const std::string kRefused = kpsynctest::Hex(Stream().U16(0).U32(7).U16(16).U16(7).bytes());
    const std::string kSecondNotSent = kpsynctest::Hex(Stream().U16(0).U32(8).U16(16).U16(5).bytes());
    const struct {
        const char *pszWhat;
        const char *pszSql;     /* what another program did to records 1 (position 7) and 2 (8) */
        uint32_t dwSecond;      /* the second record's position as listed; 0: the list refused */
        bool bPositionsRefused; /* positions 5 and 6 not given */
    } kaCases[] = {
        {"nothing", "", 8, false},
        {"the highest position", "UPDATE records SET _position = 4294967295 WHERE Id = 2;", 0xFFFFFFFFu, false},
        {"a key that is a text", "UPDATE records SET Id = 'two' WHERE Id = 2;", 0, false},
        {"a position that is a text", "UPDATE records SET _position = 'eight' WHERE Id = 2;", 0, false},
        {"a negative position", "UPDATE records SET _position = -8 WHERE Id = 2;", 0, false},
        {"a position past 32 bits", "UPDATE records SET _position = 4294967304 WHERE Id = 2;", 0, false},
        {"a position that is a fraction", "UPDATE records SET _position = 8.5 WHERE Id = 2;", 0, false},
        {"positions that are texts", "UPDATE _positions SET first = 'five', second = 'six';", 8, true},
    };
    for (const auto &c : kaCases) {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_TRUE(ChangeDataFile(u"Keys", "Data/Keys.db",
                                   "DELETE FROM records; INSERT INTO records (_position, Id, Name) VALUES "
                                   "(7, 1, 'one'), (8, 2, 'two'); DELETE FROM _positions; "
                                   "INSERT INTO _positions VALUES (5, 6);" + std::string(c.pszSql)));
        /* The key list: parameter, tags 0 and 6, the total, per record its position and key. */
        packets = Exchange(u"Keys", Stream().Append(kNames).Select(2, 7).ExecuteEnd().bytes());
        ASSERT_EQ(packets.size(), 1u);
        std::string hex = kpsynctest::Hex(packets[0]);
        if (c.dwSecond) {
            EXPECT_EQ(hex, kpsynctest::Hex(Stream().U16(0).U32(7).U16(0).U16(6).U32(2).U32(0).U32(7).U32(1)
                                               .U32(c.dwSecond).U32(2).U16(5).bytes()));
        } else {
            EXPECT_EQ(hex.substr(0, kRefused.size()), kRefused);
            EXPECT_EQ(hex.substr(hex.size() - 5), "05 00");
        }
        /* The second record with its description: its position first, or not sent. */
        packets = Exchange(u"Keys", Stream().Append(kNames).U16(3).U32(0).U32(2).Select(6, 8).ExecuteEnd().bytes());
        ASSERT_EQ(packets.size(), 1u);
        hex = kpsynctest::Hex(packets[0]);
        if (c.dwSecond) {
            EXPECT_NE(hex.find(kpsynctest::Hex(Stream().U16(4).U32(c.dwSecond).U32(1).bytes())), std::string::npos);
        } else if (std::string(c.pszWhat) != "a key that is a text") {
            EXPECT_EQ(hex, kSecondNotSent);
        }
        /* The file's positions. */
        packets = Exchange(u"Keys", Stream().Select(8, 9).Execute().U32(1).Framed("Keys").U32(0).U32(0).U32(0).U32(0)
                                        .bytes());
        ASSERT_EQ(packets.size(), 1u);
        hex = kpsynctest::Hex(packets[0]);
        if (c.bPositionsRefused) {
            EXPECT_EQ(hex.substr(0, 29), kpsynctest::Hex(Stream().U16(0).U32(9).U16(16).U16(7).bytes()));
            EXPECT_EQ(hex.substr(hex.size() - 5), "05 00");
        } else {
            EXPECT_EQ(hex, kpsynctest::Hex(Stream().U16(0).U32(9).U16(0).U16(6).U32(5).U32(0).U32(6).U32(0).U16(5)
                                               .bytes()));
        }
    }
    /* Positions of 0 and 0 over positions that cannot be read are stored, not taken as there. */
    packets = Exchange(u"Keys", Stream().Select(9, 4).Execute().U32(1).Framed("Keys").U32(0).U32(0).U32(0).U32(0)
                                    .bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(kpsynctest::Hex(packets[0]), "00 00");
    ASSERT_TRUE(Control(u"Keys", SYNC_CONTROL_CLOSE));
    std::string out;
    ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                  "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                  "print(list(c.execute('SELECT first, second FROM _positions')))\n",
                                  DeviceRoot() + "/Data/Keys.db", out));
    EXPECT_EQ(out, "[(0, 0)]\n");
    pKeys->Release();
}

/* Another program takes the data file's lock past the database's wait: between two packets of
 * a key list, the list ends with the failure (tag 16, tag 7 and the database's "locked" text)
 * after the keys already sent, where it ended as if it were whole; a key list asked for then
 * cannot count the file and answers the failure alone, where it gave a total of 0 and no key;
 * the positions answer the failure, where they gave 0 and 0. */
TEST_F(SyncProviderTest, AKeyListOrPositionsALockedFileCannotGiveAreAnsweredAsFailures)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Walk.txt", "file Walk 00112233445566778899AABBCCDDEEFF\n"
                                     "item Id 28 4 1 key\n");
    SetValue(u"Walk", u"AnalysePocket", u"\\Data\\Walk.txt");
    SetValue(u"Walk", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pWalk = Init(u"Walk");
    ASSERT_NE(pWalk, nullptr);
    ASSERT_TRUE(Control(u"Walk", SYNC_CONTROL_OPEN));
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Walk").Framed("Id").U16(1).U32(4).bytes();
    std::vector<std::vector<BYTE>> packets = Exchange(
        u"Walk", Stream().Append(kNames).U16(2).U32(1).Framed("Walk").Framed("Id").U32(28).U32(1).U16(3).U32(0)
                     .U32(0).U16(4).U32(0xFFFFFFFFu).Select(3, 1).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_TRUE(ChangeDataFile(u"Walk", "Data/Walk.db",
                               "DELETE FROM records; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < 1000) INSERT INTO records (_position, Id) SELECT i, i FROM n;"));
    auto packet = [&]() {
        SyncRequest size = Request(u"Walk", FALSE, SYNC_CODE_DATA, nullptr, 0);
        EXPECT_TRUE(m_provider.SyncData(&size));
        std::vector<BYTE> b(size.cbData ? size.cbData : 1);
        SyncRequest fetch = Request(u"Walk", FALSE, SYNC_CODE_DATA, b.data(), size.cbData);
        EXPECT_TRUE(m_provider.SyncData(&fetch));
        b.resize(fetch.cbData);
        return b;
    };
    kpsynctest::Bytes stream = Stream().Append(kNames).Select(2, 3).ExecuteEnd().bytes();
    SyncRequest r = Request(u"Walk", TRUE, SYNC_CODE_DATA, stream.data(), DWORD(stream.size()));
    ASSERT_TRUE(m_provider.SyncData(&r));
    const std::vector<BYTE> first = packet();
    ASSERT_GT(first.size(), 3900u);
    ASSERT_EQ(first[0], 1);
    const size_t nSent = (first.size() - 2 - 4 - 4 - 8) / 8;

    const std::string holder = "/usr/bin/python3 -c \"import sqlite3,sys,time\n"
                               "c=sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                               "c.execute('BEGIN EXCLUSIVE')\n"
                               "print('locked', flush=True)\n"
                               "time.sleep(18)\n"
                               "c.execute('COMMIT')\n\" '" + DeviceRoot() + "/Data/Walk.db'";
    FILE *pHolder = popen(holder.c_str(), "r");
    ASSERT_NE(pHolder, nullptr);
    char szLine[32] = {};
    ASSERT_NE(std::fgets(szLine, sizeof szLine, pHolder), nullptr);
    ASSERT_EQ(std::string(szLine), "locked\n");
    const std::string kLocked = kpsynctest::Hex(kpsynctest::Bytes{'l', 'o', 'c', 'k', 'e', 'd'});

    const std::string second = kpsynctest::Hex(packet());
    EXPECT_EQ(second.substr(0, 17), kpsynctest::Hex(Stream().U16(0).U16(16).U16(7).bytes())) << nSent;
    EXPECT_NE(second.find(kLocked), std::string::npos);
    EXPECT_EQ(second.substr(second.size() - 5), "05 00");

    packets = Exchange(u"Walk", Stream().Append(kNames).Select(2, 4).ExecuteEnd().bytes());
    ASSERT_EQ(packets.size(), 1u);
    std::string hex = kpsynctest::Hex(packets[0]);
    EXPECT_EQ(hex.substr(0, 29), kpsynctest::Hex(Stream().U16(0).U32(4).U16(16).U16(7).bytes()));
    EXPECT_NE(hex.find(kLocked), std::string::npos);

    packets = Exchange(u"Walk", Stream().Select(8, 5).Execute().U32(1).Framed("Walk").U32(0).U32(0).U32(0).U32(0)
                                    .bytes());
    ASSERT_EQ(packets.size(), 1u);
    hex = kpsynctest::Hex(packets[0]);
    EXPECT_EQ(hex.substr(0, 29), kpsynctest::Hex(Stream().U16(0).U32(5).U16(16).U16(7).bytes()));
    EXPECT_NE(hex.find(kLocked), std::string::npos);
    pclose(pHolder);
    ASSERT_TRUE(Control(u"Walk", SYNC_CONTROL_CLOSE));
    pWalk->Release();
}

namespace {

/* SQLite's steps on every connection the process opens from now on (the machine's data files
 * too: it uses the same library), through a progress handler called at each step. */
uint64_t g_qwSqliteSteps = 0;

int CountStep(void *)
{
    ++g_qwSqliteSteps;
    return 0;
}

int WatchConnection(sqlite3 *pDb, const char **, const sqlite3_api_routines *)
{
    sqlite3_progress_handler(pDb, 1, CountStep, nullptr);
    return SQLITE_OK;
}

} // namespace

/* Records whose key another program left null (or gave one value) are listed one seek each: the
 * key list took a step over every earlier record of the same key for each record, so that its
 * work grew with the square of their number.  The list is checked whole against SQLite's own
 * order (Python's sqlite3), and its database steps (counted, not timed) must grow with the
 * records, not faster. */
TEST_F(SyncProviderTest, AKeyListOverRecordsSharingAKeyStepsOnceARecord)
{
    using kpsynctest::Stream;
    WriteDeviceFile("Data/Notes.txt", "file Notes 00112233445566778899AABBCCDDEEFF\n"
                                      "item Id 28 4 1 key\n"
                                      "item Text 16 20 1\n");
    SetValue(u"Notes", u"AnalysePocket", u"\\Data\\Notes.txt");
    SetValue(u"Notes", u"RepFicPocket", u"\\Data");
    IReplObjHandler *pNotes = Init(u"Notes");
    ASSERT_NE(pNotes, nullptr);
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(WatchConnection)), SQLITE_OK);
    ASSERT_TRUE(Control(u"Notes", SYNC_CONTROL_OPEN));
    const kpsynctest::Bytes kNames = Stream().U16(1).Framed("Notes").Framed("Id").U16(1).U32(4).bytes();
    /* The file list opens the data file, which makes its table. */
    std::vector<std::vector<BYTE>> packets =
        Exchange(u"Notes", Stream().Select(1, 1).ExecuteEnd().U32(1).Framed("Notes").U8(0).U8(0).U32(1).bytes());
    ASSERT_EQ(packets.size(), 1u);
    const struct {
        const char *pszWhat;
        const char *pszKey; /* record i's key, in SQL */
    } kaCases[] = {
        {"a null key", "NULL"},
        {"one key", "3"},
        {"keys and nulls mixed", "CASE WHEN i % 4 = 0 THEN NULL ELSE (i * 7) % 5 END"},
    };
    for (const auto &c : kaCases) {
        SCOPED_TRACE(c.pszWhat);
        uint64_t aqwSteps[2] = {};
        const uint32_t adwCount[2] = {150, 450};
        for (int k = 0; k < 2; ++k) {
            const std::string count = std::to_string(adwCount[k]);
            ASSERT_TRUE(ChangeDataFile(u"Notes", "Data/Notes.db",
                                       "DELETE FROM records; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                       "FROM n WHERE i < " + count + ") INSERT INTO records (_position, Id, Text) "
                                       "SELECT i, " + c.pszKey + ", 'note' FROM n; INSERT INTO records (_position, "
                                       "Id, Text) VALUES (7, 9, 'last');"));
            g_qwSqliteSteps = 0;
            packets = Exchange(u"Notes", Stream().Append(kNames).Select(2, 5).ExecuteEnd().bytes());
            aqwSteps[k] = g_qwSqliteSteps;
            /* Parameter, tags 0 and 6, the total, per record its position and key (a null one as
             * 0), in the order SQLite itself gives by key, ties by row. */
            std::string order;
            ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                          "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                          "for p,k in c.execute('SELECT _position, Id FROM records ORDER BY Id, rowid'):\n"
                                          "  print(p, k or 0)\n",
                                          DeviceRoot() + "/Data/Notes.db", order));
            Stream expected;
            expected.U16(0).U32(5).U16(0).U16(6).U32(adwCount[k] + 1).U32(0);
            std::istringstream lines(order);
            for (uint32_t dwPosition = 0, dwKey = 0; lines >> dwPosition >> dwKey;)
                expected.U32(dwPosition).U32(dwKey);
            expected.U16(5);
            ASSERT_EQ(packets.size(), 1u);
            EXPECT_EQ(kpsynctest::Hex(packets[0]), kpsynctest::Hex(expected.bytes()));
        }
        /* Three times the records: about three times the steps (nine where each step rescanned). */
        EXPECT_LT(aqwSteps[1], aqwSteps[0] * 4) << aqwSteps[0] << " steps, then " << aqwSteps[1];
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(WatchConnection));
    EXPECT_TRUE(Control(u"Notes", SYNC_CONTROL_CLOSE));
    pNotes->Release();
}
