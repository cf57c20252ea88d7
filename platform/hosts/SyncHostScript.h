/*
 * The desktop side of a synchronisation conversation, as a script of requests played against a
 * provider's "InitObjType" and "SyncData".  The host program, the provider's tests and its fuzz
 * target build their requests here, so that all three speak to the provider alike.
 *
 *   script  := line*
 *   line    := "type" name        InitObjType(name): the type of the requests that follow
 *            | "control" u32      set, code 3, the command as 4 bytes
 *            | "control-raw" hex  set, code 3, the bytes as given
 *            | "status"           get, code 3, into a 4096-byte buffer
 *            | "data" hex         set, code 0, the bytes
 *            | "datafile" path    set, code 0, the bytes of a host file
 *            | "size"             get, code 0, no buffer
 *            | "fetch" n          get, code 0, a buffer of n bytes
 *            | "pull"             size and fetch until the first word is 0 (at most 10000 packets)
 *            | "release"          releases the handlers InitObjType gave
 *            | "end"              InitObjType(null)
 *            | "#" comment | blank
 *
 * Every request prints one line: the request's name, the call's result, and the size and bytes
 * of an answer, in hexadecimal; "pull" prints one "packet" line per packet.  No support-library
 * code is used: the host is the desktop, not the device.
 */
#ifndef KP_HOSTS_SYNCHOSTSCRIPT_H
#define KP_HOSTS_SYNCHOSTSCRIPT_H

#include "kpsync.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace synchost {

typedef std::vector<uint8_t> Bytes;

inline std::string Hex(const uint8_t *pb, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[pb[i] >> 4];
        s += kDigits[pb[i] & 15];
    }
    return s;
}

/* Hex digits (spaces allowed) to bytes; false on anything else or an odd count. */
inline bool ParseHex(const std::string &text, Bytes &out)
{
    out.clear();
    int nHigh = -1;
    for (char c : text) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -2;
        if (c == ' ' || c == '\t')
            continue;
        if (v < 0)
            return false;
        if (nHigh < 0) {
            nHigh = v;
        } else {
            out.push_back(static_cast<uint8_t>(nHigh * 16 + v));
            nHigh = -1;
        }
    }
    return nHigh < 0;
}

/* One conversation with a provider. */
class Player {
public:
    Player(PFN_INITOBJTYPE pfnInit, PFN_SYNCDATA pfnSyncData) : m_pfnInit(pfnInit), m_pfnSyncData(pfnSyncData) {}
    ~Player() { Release(); }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    BOOL Type(const std::u16string &name)
    {
        m_type = name;
        IReplObjHandler *p = nullptr;
        BOOL b = m_pfnInit(m_type.c_str(), &p, 0);
        if (b && p)
            m_handlers.push_back(p);
        return b;
    }
    void Release()
    {
        for (IReplObjHandler *p : m_handlers)
            p->Release();
        m_handlers.clear();
    }
    BOOL End() { return m_pfnInit(nullptr, nullptr, 0); }

    SyncRequest Request(BOOL fSet, DWORD uCode, void *pData, DWORD cb) const
    {
        SyncRequest r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.szObjType, m_type.c_str(), m_type.size() * sizeof(WCHAR));
        r.fSet = fSet;
        r.uCode = uCode;
        r.lpData = pData;
        r.cbData = cb;
        return r;
    }
    BOOL Set(DWORD uCode, const Bytes &b)
    {
        SyncRequest r = Request(TRUE, uCode, b.empty() ? nullptr : const_cast<uint8_t *>(b.data()),
                                static_cast<DWORD>(b.size()));
        return m_pfnSyncData(&r);
    }
    /* A get into a buffer of cb bytes (none when bNoBuffer); the answer's size in *pcb. */
    BOOL Get(DWORD uCode, bool bNoBuffer, DWORD cb, Bytes &answer, DWORD *pcb)
    {
        /* The buffer the desktop offers, untouched until the provider writes into it: a large
         * offer costs only what the answer fills.  One the heap refuses is not offered. */
        answer.clear();
        *pcb = 0;
        std::unique_ptr<uint8_t[]> buffer(bNoBuffer ? nullptr : new (std::nothrow) uint8_t[cb ? cb : 1]);
        if (!bNoBuffer && !buffer)
            return FALSE;
        SyncRequest r = Request(FALSE, uCode, buffer.get(), bNoBuffer ? 0 : cb);
        BOOL b = m_pfnSyncData(&r);
        *pcb = r.cbData;
        if (b && buffer && r.cbData <= cb)
            answer.assign(buffer.get(), buffer.get() + r.cbData);
        return b;
    }
    /* Size then fetch until the first word is not 1; each packet is handed to onPacket. */
    template <typename F>
    int Pull(F onPacket, int nMax = 10000)
    {
        int n = 0;
        for (; n < nMax; ++n) {
            Bytes packet;
            DWORD cb = 0;
            if (!Get(SYNC_CODE_DATA, true, 0, packet, &cb))
                break;
            if (!Get(SYNC_CODE_DATA, false, cb, packet, &cb))
                break;
            onPacket(packet);
            if (packet.size() < 2 || packet[0] != 1 || packet[1] != 0)
                return n + 1;
        }
        return n;
    }

private:
    PFN_INITOBJTYPE m_pfnInit;
    PFN_SYNCDATA m_pfnSyncData;
    std::u16string m_type = u"Contacts";
    std::vector<IReplObjHandler *> m_handlers;
};

/* UTF-8 (type names and paths in scripts and arguments) to UTF-16; false for bytes that are
 * not UTF-8 (a cut, overlong or surrogate sequence, a stray continuation byte), which would
 * otherwise name another type or file than the one written. */
inline bool Widen(const std::string &s, std::u16string &w)
{
    w.clear();
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        const size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                                                   : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < n; ++k) {
            const uint8_t b = static_cast<uint8_t>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        static const uint32_t kaLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kaLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            w += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            w += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            w += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return true;
}

/* A u32 in decimal, or in hexadecimal after "0x", and nothing else but trailing blanks; false
 * for a sign, another character or a number past 32 bits, which would otherwise be read as
 * another number (a command 2^32 + 1 as the open command 1, a buffer of -1 as 4 GiB). */
inline bool ParseU32(const std::string &text, uint32_t &v)
{
    size_t n = text.find_last_not_of(" \t\r");
    const std::string t = n == std::string::npos ? std::string() : text.substr(0, n + 1);
    const bool bHex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const size_t nStart = bHex ? 2 : 0;
    if (t.size() == nStart)
        return false;
    uint64_t u = 0;
    for (size_t i = nStart; i < t.size(); ++i) {
        const char c = t[i];
        int d = c >= '0' && c <= '9' ? c - '0' : -1;
        if (bHex && d < 0)
            d = c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        u = u * (bHex ? 16 : 10) + static_cast<uint64_t>(d);
        if (u > 0xFFFFFFFFull)
            return false;
    }
    v = static_cast<uint32_t>(u);
    return true;
}

/* Plays one script line, appending what it printed to out.  False for a line it cannot read. */
inline bool PlayLine(Player &player, const std::string &line, std::string &out)
{
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#')
        return true;
    std::string rest;
    std::getline(in, rest);
    size_t nFirst = rest.find_first_not_of(" \t");
    rest = nFirst == std::string::npos ? std::string() : rest.substr(nFirst);
    Bytes b;
    DWORD cb = 0;
    char szLine[64];
    if (word == "type") {
        /* A name the request cannot carry whole would name another type. */
        std::u16string name;
        if (!Widen(rest, name) || name.size() > SYNC_TYPE_NAME_CHARS - 1)
            return false;
        std::snprintf(szLine, sizeof szLine, "type %d\n", player.Type(name));
        out += szLine;
    } else if (word == "control" || word == "control-raw") {
        if (word == "control") {
            uint32_t v = 0;
            if (!ParseU32(rest, v))
                return false;
            b.assign(reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 4);
        } else if (!ParseHex(rest, b)) {
            return false;
        }
        std::snprintf(szLine, sizeof szLine, "control %d\n", player.Set(SYNC_CODE_CONTROL, b));
        out += szLine;
    } else if (word == "status") {
        BOOL r = player.Get(SYNC_CODE_CONTROL, false, 4096, b, &cb);
        std::snprintf(szLine, sizeof szLine, "status %d %u ", r, cb);
        out += szLine + Hex(b.data(), b.size()) + "\n";
    } else if (word == "data" || word == "datafile") {
        if (word == "data" && !ParseHex(rest, b))
            return false;
        if (word == "datafile") {
            std::ifstream file(rest, std::ios::binary);
            if (!file)
                return false;
            b.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        std::snprintf(szLine, sizeof szLine, "data %d\n", player.Set(SYNC_CODE_DATA, b));
        out += szLine;
    } else if (word == "size") {
        BOOL r = player.Get(SYNC_CODE_DATA, true, 0, b, &cb);
        std::snprintf(szLine, sizeof szLine, "size %d %u\n", r, cb);
        out += szLine;
    } else if (word == "fetch") {
        uint32_t cbBuffer = 0;
        if (!ParseU32(rest, cbBuffer))
            return false;
        BOOL r = player.Get(SYNC_CODE_DATA, false, cbBuffer, b, &cb);
        std::snprintf(szLine, sizeof szLine, "fetch %d %u ", r, cb);
        out += szLine + Hex(b.data(), b.size()) + "\n";
    } else if (word == "pull") {
        int n = player.Pull([&](const Bytes &packet) { out += "packet " + Hex(packet.data(), packet.size()) + "\n"; });
        std::snprintf(szLine, sizeof szLine, "pull %d\n", n);
        out += szLine;
    } else if (word == "release") {
        player.Release();
        out += "release\n";
    } else if (word == "end") {
        std::snprintf(szLine, sizeof szLine, "end %d\n", player.End());
        out += szLine;
    } else {
        return false;
    }
    return true;
}

} // namespace synchost

#endif /* KP_HOSTS_SYNCHOSTSCRIPT_H */
