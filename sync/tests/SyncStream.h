/*
 * Command streams and expected packets for the provider's tests, built word by word
 * (little-endian), and packets shown as hex.
 */
#ifndef KP_SYNC_TESTS_SYNCSTREAM_H
#define KP_SYNC_TESTS_SYNCSTREAM_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

} // namespace kpsynctest

#endif /* KP_SYNC_TESTS_SYNCSTREAM_H */
