/*
 * Fuzzes the provider's command streams after an open: the input is one command stream, sent
 * in one or two pieces, against an object type whose database context is the tests' fake with
 * two data files (one keyed by an 8-byte identifier with records, one by a 4-byte identifier),
 * pulled until the first word is 0.  Checks: pulling ends within the packets the input and the
 * files can fill, every packet starts with its "more" word, and no answer goes past the size
 * reported (the session's fetch compares them).
 *
 *   input := u8 split, stream bytes
 */
#include "FakeContext.h"
#include "FuzzCheck.h"
#include "SyncComponent.h"
#include "SyncSession.h"

#include <cstdint>
#include <vector>

namespace {

struct Setup {
    Setup()
    {
        kpsynctest::UsePrivateDeviceRoot();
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
    clients.nCount = 40;
    for (int i = 0; i < 40; ++i) {
        std::vector<BYTE> key(8, 0);
        key[0] = BYTE(i + 1);
        clients.records.push_back({DWORD(i), key});
    }
    state.files["Clients"] = clients;
    kpsynctest::FakeFile orders;
    orders.items = {{u"IDOrders", 28, 4, true}, {u"Date", 24, 8}};
    orders.nCount = 3;
    for (int i = 0; i < 3; ++i)
        orders.records.push_back({DWORD(i), std::vector<BYTE>{BYTE(i), 0, 0, 0}});
    state.files["Orders"] = orders;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    if (size < 1)
        return 0;
    setup.vm.state.calls.clear();
    static const int kaSlots[16] = {92, 94, 95, 98, 101, 119, 132, 222, 260, 261, 380, 381, 403, 27, 57, 118};
    setup.vm.state.nThrowAtSlot = data[0] >= 0xF0 ? kaSlots[data[0] % 16] : -1;
    FillFiles(setup.vm.state);
    kpsynctest::Session session(u"Contacts");
    session.Control(SYNC_CONTROL_OPEN);
    size_t nSplit = 1 + (size > 1 ? data[0] % (size - 1) : 0);
    kpsynctest::Bytes first(data + 1, data + nSplit), second(data + nSplit, data + size);
    session.SetData(first);
    session.SetData(second);
    /* Every packet carries at least 3900 bytes of answers or ends the pull; the answers are
     * bounded by the input and the records of the two files. */
    size_t nMaxPackets = 4 + size / 8 + 40;
    std::vector<kpsynctest::Bytes> packets = session.Pull(int(nMaxPackets) + 1);
    KP_FUZZ_CHECK(packets.size() <= nMaxPackets);
    for (const kpsynctest::Bytes &p : packets)
        KP_FUZZ_CHECK(p.size() >= 2 && p[1] == 0 && p[0] <= 1);
    KP_FUZZ_CHECK(packets.back()[0] == 0);
    session.Control(SYNC_CONTROL_CLOSE);
    return 0;
}
