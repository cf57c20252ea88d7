/*
 * Test helpers for the exchange: a session that talks to the provider's entry bodies as the
 * desktop does (set data, then size request and fetch until the "more" word is 0).  The fuzz target and the host program's tests build the same
 * requests.
 */
#ifndef KP_SYNC_TESTS_SYNCSESSION_H
#define KP_SYNC_TESTS_SYNCSESSION_H

#include "SyncComponent.h"
#include "SyncStream.h"
#include "SyncTempTree.h"
#include "kpctl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace kpsynctest {

/* The desktop's side of one object type. */
class Session {
public:
    explicit Session(const char16_t *pszType = u"Contacts") : m_type(pszType) {}

    SyncRequest Request(BOOL fSet, DWORD uCode, void *pData, DWORD cb) const
    {
        SyncRequest r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.szObjType, m_type.c_str(), (m_type.size() + 1) * sizeof(WCHAR));
        r.fSet = fSet;
        r.uCode = uCode;
        r.lpData = pData;
        r.cbData = cb;
        return r;
    }
    BOOL SetData(const Bytes &b)
    {
        SyncRequest r = Request(TRUE, SYNC_CODE_DATA, const_cast<uint8_t *>(b.data()), static_cast<DWORD>(b.size()));
        return bSyncData(&r);
    }
    BOOL Control(uint32_t dwCommand)
    {
        uint8_t ab[4];
        std::memcpy(ab, &dwCommand, 4);
        SyncRequest r = Request(TRUE, SYNC_CODE_CONTROL, ab, 4);
        return bSyncData(&r);
    }
    /* Size request: the size, or -1 when the call answers FALSE. */
    long SizeRequest()
    {
        SyncRequest r = Request(FALSE, SYNC_CODE_DATA, nullptr, 0);
        return bSyncData(&r) ? static_cast<long>(r.cbData) : -1;
    }
    /* Fetch into a buffer of cb bytes; the packet (empty when the call answers FALSE). */
    Bytes Fetch(DWORD cb, DWORD *pcbAnswer = nullptr, BOOL *pbResult = nullptr)
    {
        Bytes b(cb ? cb : 1);
        SyncRequest r = Request(FALSE, SYNC_CODE_DATA, b.data(), cb);
        BOOL bOk = bSyncData(&r);
        if (pcbAnswer)
            *pcbAnswer = r.cbData;
        if (pbResult)
            *pbResult = bOk;
        if (!bOk)
            return Bytes();
        b.resize(r.cbData);
        return b;
    }
    /* One packet: size request, then the fetch of that size. */
    Bytes Packet()
    {
        long n = SizeRequest();
        if (n < 0)
            return Bytes();
        return Fetch(static_cast<DWORD>(n));
    }
    /* Packets until the first word is 0 (at most nMax). */
    std::vector<Bytes> Pull(int nMax = 100)
    {
        std::vector<Bytes> packets;
        for (int i = 0; i < nMax; ++i) {
            Bytes b = Packet();
            packets.push_back(b);
            if (b.size() < 2 || b[0] != 1)
                break;
        }
        return packets;
    }
    Bytes Status(DWORD cb = 1024, BOOL *pbResult = nullptr, DWORD *pcbAnswer = nullptr)
    {
        Bytes b(cb ? cb : 1);
        SyncRequest r = Request(FALSE, SYNC_CODE_CONTROL, b.data(), cb);
        BOOL bOk = bSyncData(&r);
        if (pbResult)
            *pbResult = bOk;
        if (pcbAnswer)
            *pcbAnswer = r.cbData;
        b.resize(bOk ? r.cbData : 0);
        return b;
    }

private:
    std::u16string m_type;
};

/* A device root of the test's own, so that registry and files do not meet other programs'. */
inline void UsePrivateDeviceRoot()
{
    static TempTree s_tree("kp_sync_test");
    static std::string s_root;
    if (s_root.empty()) {
        s_root = s_tree.Path().empty() ? "/tmp" : s_tree.Path();
        std::string windows = s_root + "/Windows";
        mkdir(windows.c_str(), 0700);
    }
    KpCtl_SetDeviceRoot(s_root.c_str());
}

} // namespace kpsynctest

#endif /* KP_SYNC_TESTS_SYNCSESSION_H */
