/*
 * SHA-256 as FIPS 180-4 sets it out: 64-byte blocks, the message schedule of 64 words, the
 * eight working variables, and the padding with the message length in bits, big-endian.
 */
#include "Sha256.h"

#include <cstring>
#include <new>

namespace {

// Round t of Block adds word t, so both the values and their order decide the digest.
const uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, because a shift by 32 is undefined for a 32-bit value. The callers
// here use 2 to 25.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Taking an int lets the char and WCHAR readers share it; a terminator or a negative char falls
// through to -1.
int nHexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Does not look for the end of the text, so the caller must first make sure that 64 units can be
// read. Each pair gives one byte: "a3" is 10 << 4 | 3 = 163. On failure the bytes before the bad
// pair have already been written.
template <typename T> bool bParseHex(const T *p, uint8_t abDigest[32])
{
    for (int i = 0; i < 32; ++i) {
        int hi = nHexValue(p[2 * i]), lo = nHexValue(p[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        abDigest[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

} // namespace

// The old bytes in m_buffer may stay, since a count of 0 marks them as unused.
void CXSha256::Reset()
{
    static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(m_h, kInit, sizeof m_h);
    m_cbBuffered = 0;
    m_qwBits = 0;
}

// Folds 64 readable bytes at p into m_h. The buffered count and the bit count are left to Update.
void CXSha256::Block(const uint8_t *p)
{
    uint32_t w[64];
    // Words are put together byte by byte, high byte first, so neither the host's byte order nor
    // the alignment of p matters: 61 62 63 80 gives 0x61626380.
    for (int t = 0; t < 16; ++t)
        w[t] = static_cast<uint32_t>(p[4 * t]) << 24 | static_cast<uint32_t>(p[4 * t + 1]) << 16 |
               static_cast<uint32_t>(p[4 * t + 2]) << 8 | p[4 * t + 3];
    for (int t = 16; t < 64; ++t) {
        uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = m_h[0], b = m_h[1], c = m_h[2], d = m_h[3], e = m_h[4], f = m_h[5], g = m_h[6], h = m_h[7];
    for (int t = 0; t < 64; ++t) {
        uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[t] + w[t];
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // t1 and t2 are computed from the old variables before this shift, and the assignments run
        // from h to a so that each one reads its neighbour's old value.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    m_h[0] += a, m_h[1] += b, m_h[2] += c, m_h[3] += d, m_h[4] += e, m_h[5] += f, m_h[6] += g, m_h[7] += h;
}

// Takes input in pieces of any size and leaves 0 to 63 bytes buffered. With 60 bytes waiting and
// 100 arriving, 4 complete the buffer, 64 go straight to Block and 32 are kept.
void CXSha256::Update(const void *pv, size_t cb)
{
    auto *p = static_cast<const uint8_t *>(pv);
    m_qwBits += static_cast<uint64_t>(cb) * 8;
    if (m_cbBuffered) {
        size_t n = 64 - m_cbBuffered < cb ? 64 - m_cbBuffered : cb;
        memcpy(m_buffer + m_cbBuffered, p, n);
        m_cbBuffered += n;
        p += n;
        cb -= n;
        // A buffer that is still short means the input is used up; the bits were counted above.
        if (m_cbBuffered < 64)
            return;
        Block(m_buffer);
        m_cbBuffered = 0;
    }
    for (; cb >= 64; p += 64, cb -= 64)
        Block(p);
    memcpy(m_buffer, p, cb);
    m_cbBuffered = cb;
}

void CXSha256::Final(uint8_t abDigest[32])
{
    // Saved first, because the padding also goes through Update and would be added to m_qwBits.
    uint64_t qwBits = m_qwBits;
    static const uint8_t kPad[64] = {0x80};
    // Pads until 8 bytes are left in a block for the length. With 3 bytes buffered that takes 53,
    // with 55 it takes 1, and with 56 it takes 64, running into a further block. The count stays
    // within 1 to 64, so the 0x80 byte is included and kPad is long enough.
    size_t cbPad = m_cbBuffered < 56 ? 56 - m_cbBuffered : 120 - m_cbBuffered;
    Update(kPad, cbPad);
    uint8_t abLength[8];
    for (int i = 0; i < 8; ++i)
        abLength[i] = static_cast<uint8_t>(qwBits >> (56 - 8 * i));
    // These 8 bytes complete the block, so Update runs Block and m_h is finished before it is read
    // out.
    Update(abLength, 8);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            abDigest[4 * i + j] = static_cast<uint8_t>(m_h[i] >> (24 - 8 * j));
}

bool bSha256File(const WCHAR *pszPath, uint8_t abDigest[32])
{
    // Sharing for reading alone keeps others from writing the file while it is hashed; the open
    // fails if someone already has it open for writing.
    HANDLE h = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CXSha256 sha;
    static const DWORD kcbChunk = 65536;
    auto *pBuffer = new (std::nothrow) uint8_t[kcbChunk];
    bool bOk = pBuffer != nullptr;
    while (bOk) {
        DWORD cb = 0;
        if (!ReadFile(h, pBuffer, kcbChunk, &cb, nullptr)) {
            bOk = false;
            break;
        }
        // A successful read of 0 bytes is the end of the file, so an empty file still gets a
        // digest.
        if (cb == 0)
            break;
        sha.Update(pBuffer, cb);
    }
    delete[] pBuffer;
    CloseHandle(h);
    if (bOk)
        sha.Final(abDigest);
    return bOk;
}

bool bParseDigestText(const char *p, size_t cb, uint8_t abDigest[32])
{
    // The length is tested before bParseHex reads its 64 characters.
    if (!p || cb < 64 || !bParseHex(p, abDigest))
        return false;
    if (cb == 64)
        return true;
    // A 65th character must be a separator, so a longer run of digits is refused; what follows it
    // is not looked at. abDigest is already filled by then, so callers must go by the answer.
    char c = p[64];
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool bParseDigestTextW(const WCHAR *psz, uint8_t abDigest[32])
{
    if (!psz)
        return false;
    // Proves that the text has 64 units before psz[64] and the digits are read.
    for (int i = 0; i < 64; ++i)
        if (!psz[i])
            return false;
    return psz[64] == 0 && bParseHex(psz, abDigest);
}
