/*
 * The synchronisation jobs of the growth benchmark (driven by bench_growth, see GrowthBench.cpp),
 * each through the provider KPSync180.dll loaded and called as the desktop-synchronisation
 * service calls it (LoadLibraryW, "InitObjType", "SyncData": synchost.exe's player), on a device
 * root of the job's own whose data file "People" holds an identifier, a name, an age, a total
 * and a telephone number:
 *   sync-apply   N records coming from the desktop, in one command stream, each added to the
 *                data file with the position the desktop gave it (Python's sqlite3 doing the same
 *                rows on a file of the same table and key index is the peer: per record, the key
 *                looked for, the next identifier taken, the key checked unique and the row
 *                inserted with its position, in a transaction of its own, as the provider
 *                commits each record it acknowledges)
 *   sync-send    the desktop's key list of a data file of N records (every key and position in
 *                key order, across packets), then every record asked for by its key and sent
 *                back with the file's description (Python's sqlite3 on the same data file is the
 *                peer: the keys and positions selected in key order, then each row selected by
 *                its key)
 * The data file of sync-send is written before the run with SQLite, in the table the provider's
 * database made when the file was first opened, as an application on the device fills it.
 */
#include "GrowthJob.h"
#include "SyncHostScript.h"
#include "SyncStream.h"
#include "kpctl.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kpsynctest::Bytes;
using kpsynctest::Stream;

const char kAnalysis[] = "file People 00112233445566778899AABBCCDDEEFF\n"
                         "item Id 28 4 1 key\n"
                         "item Name 16 50 1\n"
                         "item Age 8 4 1\n"
                         "item Total 12 8 1\n"
                         "item Phone 16 20 1\n";

/* The record i (from 1) as both sides see it. */
std::string Name(long i) { return "name" + std::to_string(i); }
uint32_t Age(long i) { return static_cast<uint32_t>(18 + i % 70); }
double Total(long i) { return static_cast<double>(i) + 0.25; }
std::string Phone(long i) { return "555-" + std::to_string(100000 + i); }
uint32_t Position(long i) { return static_cast<uint32_t>(0x10000 + i); }

Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes Le64(double d)
{
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
}

Bytes Names() { return Stream().U16(1).Framed("People").Framed("Id").U16(1).U32(4).bytes(); }

Bytes Description()
{
    return Stream().U32(5).Framed("People").Framed("Id").U32(28).U32(1).Framed("Name").U32(16).U32(1)
        .Framed("Age").U32(8).U32(1).Framed("Total").U32(12).U32(1).Framed("Phone").U32(16).U32(1).bytes();
}

/* The file list (operation 1, its entries after the execute opcode): "People", kind 1. */
Bytes FileList() { return Stream().Select(1, 1).ExecuteEnd().U32(1).Framed("People").U8(0).U8(0).U32(1).bytes(); }

/* The build's device image: the provider and the machine it loads. */
fs::path DeviceImage()
{
    char sz[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", sz, sizeof sz - 1);
    const fs::path exe(std::string(sz, n > 0 ? static_cast<size_t>(n) : 0));
    return exe.parent_path().parent_path() / "device";
}

/* A device root in dir: \Windows with the provider and the machine, \Data with the analysis. */
bool bPrepareDevice(const std::string &dir)
{
    const fs::path root = fs::path(dir) / "device";
    std::error_code ec;
    fs::create_directories(root / "Windows", ec);
    fs::create_directories(root / "Data", ec);
    for (const char *pszModule : {"kp180vm.dll", "KPSync180.dll"})
        if (!fs::copy_file(DeviceImage() / "Windows" / pszModule, root / "Windows" / pszModule,
                           fs::copy_options::overwrite_existing, ec))
            return false;
    std::ofstream(root / "Data" / "People.txt", std::ios::binary) << kAnalysis;
    return fs::exists(root / "Data" / "People.txt");
}

bool bSetTypeValue(const char16_t *pszValue, const char16_t *pszText)
{
    HKEY h = nullptr;
    DWORD dw = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Windows CE Services\\Synchronization\\Objects\\People\\SYNC_ZP", 0,
                        nullptr, 0, 0, nullptr, &h, &dw) != ERROR_SUCCESS)
        return false;
    const DWORD cb = static_cast<DWORD>((std::char_traits<char16_t>::length(pszText) + 1) * 2);
    const bool bOk = RegSetValueExW(h, pszValue, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszText), cb) == ERROR_SUCCESS;
    RegCloseKey(h);
    return bOk;
}

template <typename T>
T Entry(HMODULE h, const char *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

/* The service's side: the provider loaded from the job's device root, the type "People" open. */
class Desktop {
public:
    explicit Desktop(const std::string &dir)
    {
        if (!KpCtl_SetDeviceRoot((dir + "/device").c_str()) ||
            !bSetTypeValue(u"AnalysePocket", u"\\Data\\People.txt") || !bSetTypeValue(u"RepFicPocket", u"\\Data"))
            return;
        m_h = LoadLibraryW(u"\\Windows\\KPSync180.dll");
        auto pfnInit = m_h ? Entry<PFN_INITOBJTYPE>(m_h, "InitObjType") : nullptr;
        auto pfnSyncData = m_h ? Entry<PFN_SYNCDATA>(m_h, "SyncData") : nullptr;
        if (!pfnInit || !pfnSyncData)
            return;
        m_pPlayer = new synchost::Player(pfnInit, pfnSyncData);
        const uint32_t dwOpen = SYNC_CONTROL_OPEN;
        m_bOpen = m_pPlayer->Type(u"People") &&
                  m_pPlayer->Set(SYNC_CODE_CONTROL, Bytes(reinterpret_cast<const uint8_t *>(&dwOpen),
                                                          reinterpret_cast<const uint8_t *>(&dwOpen) + 4));
    }
    ~Desktop()
    {
        if (m_pPlayer && m_bOpen) {
            const uint32_t dwClose = SYNC_CONTROL_CLOSE;
            m_pPlayer->Set(SYNC_CODE_CONTROL, Bytes(reinterpret_cast<const uint8_t *>(&dwClose),
                                                    reinterpret_cast<const uint8_t *>(&dwClose) + 4));
        }
        if (m_pPlayer)
            m_pPlayer->End();
        delete m_pPlayer;
        if (m_h)
            FreeLibrary(m_h);
    }
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    bool bOpen() const { return m_bOpen; }

    /* One stream, then its answer: every packet's bytes after the "more" word, joined; false
     * when a request fails. */
    bool bExchange(const Bytes &stream, Bytes &answer, long &nPackets)
    {
        answer.clear();
        nPackets = 0;
        if (!m_pPlayer->Set(SYNC_CODE_DATA, stream))
            return false;
        bool bShort = false;
        nPackets = m_pPlayer->Pull(
            [&](const Bytes &packet) {
                if (packet.size() < 2)
                    bShort = true;
                else
                    answer.insert(answer.end(), packet.begin() + 2, packet.end());
            },
            1 << 30);
        return !bShort && nPackets > 0;
    }

private:
    HMODULE m_h = nullptr;
    synchost::Player *m_pPlayer = nullptr;
    bool m_bOpen = false;
};

/* ---- sync-apply ---------------------------------------------------------------------------- */

/* The record's values as the desktop sends them; the identifier null, for the device to give. */
void AppendValues(Stream &s, long i)
{
    s.U16(4).U32(0xFFFFFFFFu).U32(1).TextValue(Name(i)).U32(1).Value(8, Le32(Age(i))).U32(1)
        .Value(12, Le64(Total(i))).U32(1).TextValue(Phone(i));
}

/* The answer to "send record i" (operation 6, parameter i), the description with the first. */
void AppendSentRecord(Stream &s, long i, bool bDescribed)
{
    s.U32(static_cast<uint32_t>(i)).U16(0);
    if (!bDescribed)
        s.U16(2).Append(Description());
    s.U16(4).U32(Position(i)).U32(1).Value(8, Le32(static_cast<uint32_t>(i))).U32(1).TextValue(Name(i)).U32(1)
        .Value(8, Le32(Age(i))).U32(1).Value(12, Le64(Total(i))).U32(1).TextValue(Phone(i)).U16(5);
}

bool bPrepareApply(const std::string &dir, long n)
{
    if (!bPrepareDevice(dir))
        return false;
    Stream s;
    s.Append(Names()).U16(2).Append(Description());
    for (long i = 1; i <= n; ++i) {
        s.U16(3).U32(Position(i)).U32(0); /* key 0: no such record, an add */
        AppendValues(s, i);
        s.Select(3, static_cast<uint32_t>(i)).ExecuteEnd();
    }
    std::ofstream out(dir + "/stream.bin", std::ios::binary);
    out.write(reinterpret_cast<const char *>(s.bytes().data()), static_cast<std::streamsize>(s.bytes().size()));
    return static_cast<bool>(out);
}

/* Before each run of sync-apply: the data file the last run filled is gone, so that every run
 * adds its N records to a file the provider makes anew, as the first run does. */
bool bSetUpApply(const std::string &dir, long)
{
    std::error_code ec;
    fs::remove(fs::path(dir) / "device" / "Data" / "People.db", ec);
    return !fs::exists(fs::path(dir) / "device" / "Data" / "People.db");
}

/* The N records written (a write that works answers nothing), then checked through the provider:
 * the file list counts N records, and the last comes back with the identifier the device gave it
 * and the values and position the desktop sent. */
bool bRunApply(const std::string &dir, long n)
{
    std::ifstream in(dir + "/stream.bin", std::ios::binary);
    const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Desktop desktop(dir);
    Bytes answer;
    long nPackets = 0;
    if (!desktop.bOpen() || !desktop.bExchange(stream, answer, nPackets) || nPackets != 1 || !answer.empty())
        return false;
    const Bytes list = FileList();
    const Bytes kIdentifier = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const Bytes counted = Stream().U32(1).U16(0).U16(6).U32(static_cast<uint32_t>(n)).Append(kIdentifier).U16(5).bytes();
    if (!desktop.bExchange(list, answer, nPackets) || answer != counted)
        return false;
    Stream last, expected;
    last.Append(Names()).U16(3).U32(0).U32(static_cast<uint32_t>(n)).Select(6, static_cast<uint32_t>(n)).ExecuteEnd();
    AppendSentRecord(expected, n, false);
    return desktop.bExchange(last.bytes(), answer, nPackets) && answer == expected.bytes();
}

/* ---- sync-send ----------------------------------------------------------------------------- */

/* N records in the data file, through SQLite in one transaction, after the provider's database
 * made the file's table (the file list opens it). */
bool bPrepareSend(const std::string &dir, long n)
{
    if (!bPrepareDevice(dir))
        return false;
    {
        Desktop desktop(dir);
        Bytes answer;
        long nPackets = 0;
        const Bytes list = FileList();
        if (!desktop.bOpen() || !desktop.bExchange(list, answer, nPackets))
            return false;
    }
    sqlite3 *pDb = nullptr;
    if (sqlite3_open((dir + "/device/Data/People.db").c_str(), &pDb) != SQLITE_OK) {
        sqlite3_close(pDb);
        return false;
    }
    sqlite3_stmt *pInsert = nullptr;
    bool bOk = sqlite3_exec(pDb, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(pDb,
                                  "INSERT INTO records (\"_position\", \"Id\", \"Name\", \"Age\", \"Total\", \"Phone\") "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                  -1, &pInsert, nullptr) == SQLITE_OK;
    for (long i = 1; bOk && i <= n; ++i) {
        const std::string name = Name(i), phone = Phone(i);
        sqlite3_bind_int64(pInsert, 1, Position(i));
        sqlite3_bind_int64(pInsert, 2, i);
        sqlite3_bind_text(pInsert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(pInsert, 4, Age(i));
        sqlite3_bind_double(pInsert, 5, Total(i));
        sqlite3_bind_text(pInsert, 6, phone.c_str(), -1, SQLITE_TRANSIENT);
        bOk = sqlite3_step(pInsert) == SQLITE_DONE && sqlite3_reset(pInsert) == SQLITE_OK;
    }
    sqlite3_finalize(pInsert);
    bOk = bOk && sqlite3_exec(pDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(pDb);
    return bOk;
}

/* Every key (kind 1: the position, then the 4-byte identifier) in key order with its position,
 * the total first; then every record by its key, each answer exactly as sent. */
bool bRunSend(const std::string &dir, long n)
{
    Desktop desktop(dir);
    Bytes answer;
    long nPackets = 0;
    if (!desktop.bOpen() ||
        !desktop.bExchange(Stream().Append(Names()).Select(2, 1).ExecuteEnd().bytes(), answer, nPackets))
        return false;
    Stream keys;
    keys.U32(1).U16(0).U16(6).U32(static_cast<uint32_t>(n)).U32(0);
    for (long i = 1; i <= n; ++i)
        keys.U32(Position(i)).U32(static_cast<uint32_t>(i));
    keys.U16(5);
    if (answer != keys.bytes())
        return false;
    Stream asks, expected;
    asks.Append(Names());
    for (long i = 1; i <= n; ++i) {
        asks.U16(3).U32(0).U32(static_cast<uint32_t>(i)).Select(6, static_cast<uint32_t>(i)).ExecuteEnd();
        AppendSentRecord(expected, i, i > 1);
    }
    return desktop.bExchange(asks.bytes(), answer, nPackets) && answer == expected.bytes();
}

const kpgrowth::STJob kJobs[] = {
    {"sync-apply", bPrepareApply, bRunApply, bSetUpApply},
    {"sync-send", bPrepareSend, bRunSend},
};

} // namespace

int main(int argc, char **argv) { return kpgrowth::nJobMain(argc, argv, kJobs, sizeof kJobs / sizeof kJobs[0]); }
