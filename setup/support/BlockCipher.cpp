/*
 * RC5-32/12 in cipher-block chaining with a 4-bit tail cipher, and the SHA-0 key derivation
 * (see BlockCipher.h for what this is and is not).  Words are read and written byte by byte,
 * so the data may lie at any address.
 */
#include "BlockCipher.h"

#include <cstring>

namespace {

const DWORD kRc5P = 0xB7E15163u;
const DWORD kRc5Q = 0x9E3779B9u;

inline DWORD Rotl(DWORD x, DWORD n)
{
    n &= 31;
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

inline DWORD Rotr(DWORD x, DWORD n)
{
    n &= 31;
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}

inline BYTE Rotl4(BYTE x, unsigned n)
{
    n &= 3;
    return static_cast<BYTE>(((x << n) | (x >> (4 - n))) & 15);
}

inline BYTE Rotr4(BYTE x, unsigned n)
{
    n &= 3;
    return static_cast<BYTE>(((x >> n) | (x << (4 - n))) & 15);
}

inline DWORD ReadLe32(const BYTE *p)
{
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

inline DWORD ReadBe32(const BYTE *p)
{
    return static_cast<DWORD>(p[3]) | static_cast<DWORD>(p[2]) << 8 | static_cast<DWORD>(p[1]) << 16 |
           static_cast<DWORD>(p[0]) << 24;
}

inline void WriteLe32(BYTE *p, DWORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

void Transform(const STCipherSchedule &s, BYTE *pbData, size_t n, bool bEncrypt)
{
    BYTE abChain[8] = {};
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        BYTE *pb = pbData + i;
        if (bEncrypt) {
            for (int k = 0; k < 8; ++k)
                pb[k] ^= abChain[k];
            EncryptCipherBlock(s, pb);
            memcpy(abChain, pb, 8);
        } else {
            BYTE abCipher[8];
            memcpy(abCipher, pb, 8);
            DecryptCipherBlock(s, pb);
            for (int k = 0; k < 8; ++k)
                pb[k] ^= abChain[k];
            memcpy(abChain, abCipher, 8);
        }
    }
    /* The tail chains byte by byte, from the low byte of the chaining value's first word. */
    BYTE bChain = abChain[0];
    for (; i < n; ++i) {
        if (bEncrypt) {
            pbData[i] = EncryptCipherByte(s, static_cast<BYTE>(pbData[i] ^ bChain));
            bChain = pbData[i];
        } else {
            const BYTE bCipher = pbData[i];
            pbData[i] = static_cast<BYTE>(DecryptCipherByte(s, bCipher) ^ bChain);
            bChain = bCipher;
        }
    }
}

} // namespace

void BuildCipherSchedule(const BYTE *pbKey, STCipherSchedule *pSchedule)
{
    DWORD L[4];
    for (int j = 0; j < 4; ++j)
        L[j] = ReadLe32(pbKey + 4 * j);
    DWORD *S = pSchedule->aS;
    S[0] = kRc5P;
    for (int i = 1; i < BLOCK_CIPHER_ROUND_KEYS; ++i)
        S[i] = S[i - 1] + kRc5Q;
    DWORD A = 0, B = 0;
    int i = 0, j = 0;
    for (int k = 0; k < 3 * BLOCK_CIPHER_ROUND_KEYS; ++k) {
        A = S[i] = Rotl(S[i] + A + B, 3);
        B = L[j] = Rotl(L[j] + A + B, A + B);
        i = (i + 1) % BLOCK_CIPHER_ROUND_KEYS;
        j = (j + 1) % 4;
    }
}

void EncryptCipherBlock(const STCipherSchedule &s, BYTE *pbBlock)
{
    DWORD A = ReadLe32(pbBlock + 4) + s.aS[0];
    DWORD B = ReadLe32(pbBlock) + s.aS[1];
    for (int i = 1; i <= BLOCK_CIPHER_ROUNDS; ++i) {
        A = Rotl(A ^ B, B) + s.aS[2 * i];
        B = Rotl(B ^ A, A) + s.aS[2 * i + 1];
    }
    WriteLe32(pbBlock, B);
    WriteLe32(pbBlock + 4, A);
}

void DecryptCipherBlock(const STCipherSchedule &s, BYTE *pbBlock)
{
    DWORD B = ReadLe32(pbBlock);
    DWORD A = ReadLe32(pbBlock + 4);
    for (int i = BLOCK_CIPHER_ROUNDS; i >= 1; --i) {
        B = Rotr(B - s.aS[2 * i + 1], A) ^ A;
        A = Rotr(A - s.aS[2 * i], B) ^ B;
    }
    WriteLe32(pbBlock, B - s.aS[1]);
    WriteLe32(pbBlock + 4, A - s.aS[0]);
}

BYTE EncryptCipherByte(const STCipherSchedule &s, BYTE b)
{
    BYTE A = static_cast<BYTE>(((b >> 4) + s.aS[0]) & 15);
    BYTE B = static_cast<BYTE>(((b & 15) + s.aS[1]) & 15);
    for (int i = 1; i <= BLOCK_CIPHER_ROUNDS; ++i) {
        A = static_cast<BYTE>((Rotl4(A ^ B, B) + s.aS[2 * i]) & 15);
        B = static_cast<BYTE>((Rotl4(B ^ A, A) + s.aS[2 * i + 1]) & 15);
    }
    return static_cast<BYTE>(A << 4 | B);
}

BYTE DecryptCipherByte(const STCipherSchedule &s, BYTE b)
{
    BYTE A = static_cast<BYTE>(b >> 4);
    BYTE B = static_cast<BYTE>(b & 15);
    for (int i = BLOCK_CIPHER_ROUNDS; i >= 1; --i) {
        B = static_cast<BYTE>(Rotr4(static_cast<BYTE>((B - s.aS[2 * i + 1]) & 15), A) ^ A);
        A = static_cast<BYTE>(Rotr4(static_cast<BYTE>((A - s.aS[2 * i]) & 15), B) ^ B);
    }
    B = static_cast<BYTE>((B - s.aS[1]) & 15);
    A = static_cast<BYTE>((A - s.aS[0]) & 15);
    return static_cast<BYTE>(A << 4 | B);
}

void Sha0Compress(DWORD *pState, const BYTE *pbBlock, BOOL bBigEndian)
{
    DWORD W[80];
    for (int t = 0; t < 16; ++t)
        W[t] = bBigEndian ? ReadBe32(pbBlock + 4 * t) : ReadLe32(pbBlock + 4 * t);
    /* SHA-0: the schedule has no one-bit rotation (the one change SHA-1 made). */
    for (int t = 16; t < 80; ++t)
        W[t] = W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16];
    DWORD a = pState[0], b = pState[1], c = pState[2], d = pState[3], e = pState[4];
    for (int t = 0; t < 80; ++t) {
        DWORD f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const DWORD temp = Rotl(a, 5) + f + e + k + W[t];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    pState[0] += a;
    pState[1] += b;
    pState[2] += c;
    pState[3] += d;
    pState[4] += e;
}

int CXBlockCipher::SetKey16(const BYTE *pbKey)
{
    CXScrambler::SetKey16(pbKey);
    BuildCipherSchedule(this->pbKey(), &m_schedule);
    m_bKeyed = TRUE;
    return 1;
}

int CXBlockCipher::SetKey(const BYTE *pbKey, DWORD n)
{
    CXScrambler::SetKey(pbKey, n);
    BuildCipherSchedule(this->pbKey(), &m_schedule);
    m_bKeyed = TRUE;
    return 1;
}

int CXBlockCipher::SetOwnKeyFromText(const WCHAR *pszText)
{
    BYTE abKey[SCRAMBLER_KEY_SIZE];
    if (!SetKeyFromText(abKey, pszText))
        return 0;
    return SetKey16(abKey);
}

int CXBlockCipher::SetOwnKeyFromAnsi(const char *pszText)
{
    BYTE abKey[SCRAMBLER_KEY_SIZE];
    if (!SetKeyFromAnsi(abKey, pszText))
        return 0;
    return SetKey16(abKey);
}

void CXBlockCipher::Scramble(BYTE *pbData, size_t n, const BYTE *pbKey) const
{
    if (pbData == nullptr)
        return;
    if (pbKey != nullptr) {
        STCipherSchedule s;
        BuildCipherSchedule(pbKey, &s);
        Transform(s, pbData, n, true);
    } else if (m_bKeyed) {
        Transform(m_schedule, pbData, n, true);
    }
}

void CXBlockCipher::Unscramble(BYTE *pbData, size_t n, const BYTE *pbKey) const
{
    if (pbData == nullptr)
        return;
    if (pbKey != nullptr) {
        STCipherSchedule s;
        BuildCipherSchedule(pbKey, &s);
        Transform(s, pbData, n, false);
    } else if (m_bKeyed) {
        Transform(m_schedule, pbData, n, false);
    }
}

void CXBlockCipher::DeriveKey(BYTE *pbOutKey, const BYTE *pbInput, size_t n) const
{
    DWORD aState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    /* The padded message block by block, so a long input needs no copy: each 64-byte block is
     * the input's bytes there, the 1 marker, zeros, and in the last block the count's low 32
     * bits (which cover the marker when the count is 60 more than a multiple of 64). */
    const size_t cbTotal = (n + 4 + 63) / 64 * 64;
    BYTE abBlock[64];
    for (size_t off = 0; off < cbTotal; off += 64) {
        memset(abBlock, 0, sizeof abBlock);
        if (off < n)
            memcpy(abBlock, pbInput + off, n - off < 64 ? n - off : 64);
        if (n >= off && n < off + 64)
            abBlock[n - off] = 1;
        if (off + 64 == cbTotal)
            WriteLe32(abBlock + 60, static_cast<DWORD>(n));
        Sha0Compress(aState, abBlock, FALSE);
    }
    BYTE abState[20];
    for (int i = 0; i < 5; ++i)
        WriteLe32(abState + 4 * i, aState[i]);
    memcpy(pbOutKey, abState, SCRAMBLER_KEY_SIZE);
}
