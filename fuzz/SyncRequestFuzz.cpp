/*
 * Fuzzes the provider's SyncData exchange: the input is a sequence of requests (control, data,
 * size, fetch, status, pull) played against one object type whose database context is an
 * in-process fake.  Operation 2 is replaced by one that suspends for a whole packet, so that
 * resumption is reached too.  Checks: no answer is written beyond the buffer it was given (guard
 * bytes after every buffer), an answer that is written fits the size reported, a size request
 * and its fetch agree, and pulling ends within the packets that the input can fill.
 *
 *   request := u8 kind, operands
 *     0 control: u8 n, n bytes (n < 8)          1 data: u16 n, n bytes
 *     2 size                                    3 fetch: u16 capacity
 *     4 status: u8 capacity                     5 pull
 */
#include "FakeContext.h"
#include "FuzzCheck.h"
#include "SyncComponent.h"
#include "SyncDataHandler.h"
#include "SyncHostScript.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kGuard = 0xA7;

int SuspendingOperation(CXSyncDataHandler &h)
{
    if (h.m_dwResumeState == 0) {
        for (int i = 0; i < 3900; ++i)
            h.m_output.WriteU8(0x5A);
        h.m_dwResumeState = 1;
        return 1;
    }
    h.m_output.WriteU8(1);
    h.m_dwResumeState = 0;
    return 1;
}

struct Setup {
    Setup()
    {
        static PFN_SYNC_OPERATION aTable[SYNC_OPERATION_COUNT] = {};
        aTable[2] = SuspendingOperation;
        SetSyncOperationTable(aTable);
        IReplObjHandler *p = nullptr;
        bSyncInitObjType(u"Contacts", &p, 0);
        if (p)
            p->Release();
    }
    kpsynctest::FakeVm vm;
};

class Cursor {
public:
    Cursor(const uint8_t *p, size_t n) : m_p(p), m_n(n) {}
    bool More() const { return m_i < m_n; }
    uint8_t U8() { return m_i < m_n ? m_p[m_i++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    std::vector<uint8_t> Take(size_t n)
    {
        n = n < m_n - m_i ? n : m_n - m_i;
        std::vector<uint8_t> b(m_p + m_i, m_p + m_i + n);
        m_i += n;
        return b;
    }

private:
    const uint8_t *m_p;
    size_t m_n;
    size_t m_i = 0;
};

/* A get into cb bytes followed by guard bytes; the answer's reported size in *pcbAnswer. */
BOOL GuardedGet(synchost::Player &player, DWORD uCode, DWORD cb, std::vector<uint8_t> &answer, DWORD *pcbAnswer)
{
    std::vector<uint8_t> buffer(cb + 16, kGuard);
    SyncRequest r = player.Request(FALSE, uCode, buffer.data(), cb);
    BOOL b = bSyncData(&r);
    for (size_t i = cb; i < buffer.size(); ++i)
        KP_FUZZ_CHECK(buffer[i] == kGuard);
    *pcbAnswer = r.cbData;
    if (b)
        KP_FUZZ_CHECK(r.cbData <= cb);
    answer.assign(buffer.begin(), buffer.begin() + (b ? r.cbData : 0));
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup setup;
    setup.vm.state.calls.clear(); /* the fake's log would otherwise grow with every input */
    synchost::Player player(bSyncInitObjType, bSyncData);
    /* Each input starts from a reset handler and a closed database. */
    player.Set(SYNC_CODE_CONTROL, {2, 0, 0, 0});
    size_t cbSent = 0;
    Cursor in(data, size);
    while (in.More()) {
        std::vector<uint8_t> answer;
        DWORD cb = 0;
        switch (in.U8() % 6) {
        case 0:
            player.Set(SYNC_CODE_CONTROL, in.Take(in.U8() % 8));
            break;
        case 1: {
            std::vector<uint8_t> b = in.Take(in.U16());
            cbSent += b.size();
            player.Set(SYNC_CODE_DATA, b);
            break;
        }
        case 2: {
            SyncRequest r = player.Request(FALSE, SYNC_CODE_DATA, nullptr, 0);
            KP_FUZZ_CHECK(bSyncData(&r));
            DWORD cbSize = r.cbData;
            /* A second size request answers the same packet. */
            r = player.Request(FALSE, SYNC_CODE_DATA, nullptr, 0);
            KP_FUZZ_CHECK(bSyncData(&r) && r.cbData == cbSize);
            break;
        }
        case 3:
            GuardedGet(player, SYNC_CODE_DATA, in.U16(), answer, &cb);
            break;
        case 4:
            GuardedGet(player, SYNC_CODE_CONTROL, in.U8(), answer, &cb);
            break;
        case 5: {
            /* Every packet but the last holds 3900 bytes or more of what was sent or of the
             * suspending operation's answers, so pulling ends. */
            int nMax = static_cast<int>(cbSent / 2 + 4);
            int nPackets = 0;
            bool bEnded = false;
            while (nPackets < nMax && !bEnded) {
                SyncRequest r = player.Request(FALSE, SYNC_CODE_DATA, nullptr, 0);
                KP_FUZZ_CHECK(bSyncData(&r));
                DWORD cbSize = r.cbData;
                KP_FUZZ_CHECK(GuardedGet(player, SYNC_CODE_DATA, cbSize, answer, &cb));
                KP_FUZZ_CHECK(answer.size() == cbSize && cbSize >= 2);
                bEnded = answer[0] == 0 && answer[1] == 0;
                KP_FUZZ_CHECK(bEnded || (answer[0] == 1 && answer[1] == 0));
                ++nPackets;
            }
            KP_FUZZ_CHECK(bEnded);
            break;
        }
        }
    }
    return 0;
}
