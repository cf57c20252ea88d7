/*
 * Test helpers for the exchange: command streams built word by word, and a session that talks
 * to the provider's entry bodies as the desktop does (set data, then size request and fetch
 * until the "more" word is 0).  The fuzz target and the host program's tests build the same
 * requests.
 */
#ifndef KP_SYNC_TESTS_SYNCSESSION_H
#define KP_SYNC_TESTS_SYNCSESSION_H

#include "SyncComponent.h"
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

typedef std::vector<uint8_t> Bytes;

/* A command stream or an expected packet, written little-endian. */
class Stream {
public:
    Stream &U8(uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    Stream &U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    Stream &U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    /* A FramedString of ASCII text (the empty byte for ""). */
    Stream &Framed(const std::string &s)
    {
        if (s.empty())
            return U8(0);
        static const uint8_t kStart[] = {0xFF, 0xCE, 0x88, 0xF1}, kEnd[] = {0xFE, 0xED, 0x98, 0xE1};
        m_bytes.insert(m_bytes.end(), kStart, kStart + 4);
        U32(static_cast<uint32_t>(s.size() + 13));
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        U8(0);
        m_bytes.insert(m_bytes.end(), kEnd, kEnd + 4);
        return *this;
    }
    /* A NUL-terminated code-page-1252 text. */
    Stream &Ansi(const std::string &s)
    {
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return U8(0);
    }
    /* A value record: marker, length, header size 4, type word, payload. */
    Stream &Value(uint16_t wType, const Bytes &payload)
    {
        U16(0x8001).U32(static_cast<uint32_t>(4 + payload.size())).U16(4).U16(wType);
        m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    /* A UTF-16 text value (16) of ASCII text, with its terminator. */
    Stream &TextValue(const std::string &s)
    {
        Bytes b;
        for (char c : s) {
            b.push_back(static_cast<uint8_t>(c));
            b.push_back(0);
        }
        b.push_back(0);
        b.push_back(0);
        return Value(16, b);
    }
    /* Command helpers. */
    Stream &Select(uint16_t op, uint32_t param) { return U16(0).U16(op).U32(param); }
    Stream &ExecuteEnd() { return U16(5); }
    Stream &Execute() { return U16(6); }
    Stream &Append(const Bytes &b)
    {
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    const Bytes &bytes() const { return m_bytes; }
    Bytes Cut(size_t n) const { return Bytes(m_bytes.begin(), m_bytes.begin() + std::min(n, m_bytes.size())); }

private:
    Bytes m_bytes;
};

inline std::string Hex(const Bytes &b)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i)
            s += ' ';
        s += kDigits[b[i] >> 4];
        s += kDigits[b[i] & 15];
    }
    return s;
}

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
