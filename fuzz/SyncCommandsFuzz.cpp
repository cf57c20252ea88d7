/*
 * Fuzzes the provider's command streams after an open: the input is one command stream, sent
 * in one or two pieces, against an object type whose database context is the tests' fake with
 * three data files (keyed by an 8-byte identifier, a 4-byte identifier and a text value) whose
 * records hold values of several types, one item null, pulled until the first word is 0.  Checks: pulling ends within the packets the input and the
 * files can fill, every packet starts with its "more" word, and no answer goes past the size
 * reported (the session's fetch compares them).  The type's data directory is \Data, on a
 * device root that holds \Data\Sub, \Data\Windows and \Windows: every directory the provider
 * hands the database lies in \Data as the device resolves it (FuzzDevicePath.h), however the
 * stream spells it.
 *
 *   input := u8 split, stream bytes
 */
#include "FakeContext.h"
#include "FuzzCheck.h"
#include "FuzzDevicePath.h"
#include "SyncComponent.h"
#include "SyncSession.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Setup {
    Setup()
    {
        kpsynctest::UsePrivateDeviceRoot();
        for (const char16_t *psz : {u"\\Data", u"\\Data\\Sub", u"\\Data\\Windows"})
            CreateDirectoryW(psz, nullptr);
        HKEY h = nullptr;
        DWORD dw = 0;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Windows CE Services\\Synchronization\\Objects\\Contacts\\SYNC_ZP", 0,
                            nullptr, 0, 0, nullptr, &h, &dw) == ERROR_SUCCESS) {
            RegSetValueExW(h, u"RepFicPocket", 0, REG_SZ, reinterpret_cast<const BYTE *>(u"\\Data"), 12);
            RegCloseKey(h);
        }
        IReplObjHandler *p = nullptr;
        bSyncInitObjType(u"Contacts", &p, 0);
        if (p)
            p->Release();
    }
    kpsynctest::FakeVm vm;
};

void FillFiles(kpsynctest::FakeContextState &state)
{
    state.files.clear();
    kpsynctest::FakeFile clients;
    clients.items = {{u"IDClients", 1, 8, true}, {u"Name", 16, 40}, {u"Amount", 13, 18}};
    clients.items.push_back({u"Phones", 16, 20, false, false, 2});
    clients.items.push_back({u"Hidden", 19, 4, false, true});
    clients.nCount = 40;
    for (int i = 0; i < 40; ++i) {
        kpsynctest::FakeRecord r;
        r.dwPosition = DWORD(i);
        r.key.assign(8, 0);
        r.key[0] = BYTE(i + 1);
        r.values.elements[u"IDClients"][0] = kpsynctest::Stream().Value(9, r.key).bytes();
        r.values.elements[u"Name"][0] = kpsynctest::Stream().TextValue("Client " + std::to_string(i)).bytes();
        r.values.elements[u"Phones"][0] = kpsynctest::Stream().Value(25, {'1', '2', '3'}).bytes();
        r.values.elements[u"Phones"][1] = kpsynctest::Stream().Value(18, {'a', 0}).bytes();
        if (i % 3 == 0)
            r.values.nulls.insert(u"Name");
        clients.records.push_back(r);
    }
    state.files["Clients"] = clients;
    kpsynctest::FakeFile orders;
    orders.items = {{u"IDOrders", 28, 4, true}, {u"Date", 24, 8}};
    orders.nCount = 3;
    for (int i = 0; i < 3; ++i) {
        kpsynctest::FakeRecord r;
        r.dwPosition = DWORD(i);
        r.key = std::vector<BYTE>{BYTE(i), 0, 0, 0};
        r.values.elements[u"Date"][0] = kpsynctest::Stream().Value(24, {'2', '0', '2', '4', '0', '1', '3', '1'}).bytes();
        orders.records.push_back(r);
    }
    state.files["Orders"] = orders;
    kpsynctest::FakeFile codes;
    codes.items = {{u"Code", 16, 10, true}, {u"Price", 10, 10}};
    codes.nCount = 2;
    for (int i = 0; i < 2; ++i) {
        kpsynctest::FakeRecord r;
        r.key = {BYTE('A' + i), 0};
        r.values.elements[u"Code"][0] = kpsynctest::Stream().TextValue(std::string(1, char('A' + i))).bytes();
        r.values.elements[u"Price"][0] = kpsynctest::Stream().Value(10, kpsynctest::Bytes(10, BYTE(i))).bytes();
        codes.records.push_back(r);
    }
    state.files["Codes"] = codes;
    state.buffer = kpsynctest::FakeValues();
    state.nWriteAnswer = 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    if (size < 1)
        return 0;
    setup.vm.state.calls.clear();
    setup.vm.state.directories.clear();
    static const int kaSlots[24] = {92, 94, 95, 98, 101, 119, 132, 222, 260, 261, 380, 381,
                                    403, 27, 57, 118, 16, 97, 128, 582, 583, 20, 110, 265};
    setup.vm.state.nThrowAtSlot = data[0] >= 0xE8 ? kaSlots[data[0] - 0xE8] : -1;
    FillFiles(setup.vm.state);
    setup.vm.state.nWriteAnswer = data[0] & 1;
    kpsynctest::Session session(u"Contacts");
    session.Control(SYNC_CONTROL_OPEN);
    size_t nSplit = 1 + (size > 1 ? data[0] % (size - 1) : 0);
    kpsynctest::Bytes first(data + 1, data + nSplit), second(data + nSplit, data + size);
    session.SetData(first);
    session.SetData(second);
    /* Every packet carries at least 3900 bytes of answers or ends the pull; the answers are
     * bounded by the input and the records of the files. */
    size_t nMaxPackets = 4 + size / 8 + 40;
    std::vector<kpsynctest::Bytes> packets = session.Pull(int(nMaxPackets) + 1);
    KP_FUZZ_CHECK(packets.size() <= nMaxPackets);
    for (const kpsynctest::Bytes &p : packets)
        KP_FUZZ_CHECK(p.size() >= 2 && p[1] == 0 && p[0] <= 1);
    KP_FUZZ_CHECK(packets.back()[0] == 0);
    session.Control(SYNC_CONTROL_CLOSE);
    for (const std::u16string &directory : setup.vm.state.directories)
        KP_FUZZ_CHECK(kpfuzz::DeviceRelation(u"\\Data", directory) >= 1);
    return 0;
}
