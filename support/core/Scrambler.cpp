/*
 * The block scrambler (see Scrambler.h).  Scrambling chains every byte to its neighbour and to
 * its mirror at the other end of the block, each step under one key byte, so a change anywhere
 * spreads through the block; unscrambling runs the same steps backwards.  All arithmetic is on
 * bytes, modulo 256.
 */
#include "Scrambler.h"
#include "ScramblerSettings.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kStackTextBytes = 1024; /* texts below this convert in stack buffers */

/* The one-byte block depends on the key only through the sum of its four little-endian words. */
BYTE SingleByteMask(const BYTE *k)
{
    DWORD s = 0;
    for (int w = 0; w < 4; ++w)
        s += k[4 * w] | (k[4 * w + 1] << 8) | (k[4 * w + 2] << 16) | (DWORD(k[4 * w + 3]) << 24);
    return BYTE(s + (s >> 16));
}

} // namespace

CXScrambler::CXScrambler() noexcept { std::memset(m_abKey, 0, sizeof(m_abKey)); }

int CXScrambler::SetKey16(const BYTE *pbKey)
{
    std::memcpy(m_abKey, pbKey, SCRAMBLER_KEY_SIZE);
    return 1;
}

int CXScrambler::SetKey(const BYTE *pbKey, DWORD n)
{
    const DWORD m = n < SCRAMBLER_KEY_SIZE ? n : SCRAMBLER_KEY_SIZE;
    std::memset(m_abKey, 0, sizeof(m_abKey));
    if (m)
        std::memcpy(m_abKey, pbKey, m);
    return 1;
}

int CXScrambler::SetKeyFromText(BYTE *pbOutKey, const WCHAR *pszText)
{
    if (!pszText) {
        DeriveKey(pbOutKey, nullptr, 0);
        return 1;
    }
    size_t n = 0;
    while (pszText[n])
        ++n;
    if (n > 0x3FFFFFFF)
        return 0;
    /* Round trip through Windows-1252: stack buffers for short texts, the heap above. */
    char acNarrow[kStackTextBytes];
    WCHAR awcBack[kStackTextBytes];
    const bool bHeap = n + 1 > kStackTextBytes;
    char *pcNarrow = bHeap ? static_cast<char *>(std::malloc(n + 1)) : acNarrow;
    WCHAR *pwcBack = bHeap ? static_cast<WCHAR *>(std::malloc((n + 1) * sizeof(WCHAR))) : awcBack;
    int nResult = 0;
    if (pcNarrow && pwcBack) {
        const int cb = n ? WideCharToMultiByte(1252, 0, pszText, int(n), pcNarrow, int(n), nullptr, nullptr) : 0;
        const int cch = cb > 0 ? MultiByteToWideChar(1252, 0, pcNarrow, cb, pwcBack, int(n)) : 0;
        const bool bSame = size_t(cb) == n && size_t(cch) == n && std::memcmp(pwcBack, pszText, n * sizeof(WCHAR)) == 0;
        if (bSame) {
            DeriveKey(pbOutKey, reinterpret_cast<const BYTE *>(pcNarrow), n);
        } else {
            /* The UTF-16 bytes, little-endian, whatever the host order. */
            BYTE *pb = reinterpret_cast<BYTE *>(pwcBack);
            for (size_t i = 0; i < n; ++i) {
                pb[2 * i] = BYTE(pszText[i]);
                pb[2 * i + 1] = BYTE(pszText[i] >> 8);
            }
            DeriveKey(pbOutKey, pb, 2 * n);
        }
        nResult = 1;
    }
    if (bHeap) {
        std::free(pcNarrow);
        std::free(pwcBack);
    }
    return nResult;
}

int CXScrambler::SetKeyFromAnsi(BYTE *pbOutKey, const char *pszText)
{
    const size_t n = pszText ? std::strlen(pszText) : 0;
    DeriveKey(pbOutKey, reinterpret_cast<const BYTE *>(pszText), n);
    return 1;
}

int CXScrambler::SetOwnKeyFromText(const WCHAR *pszText) { return SetKeyFromText(m_abKey, pszText); }

int CXScrambler::SetOwnKeyFromAnsi(const char *pszText) { return SetKeyFromAnsi(m_abKey, pszText); }

void CXScrambler::Scramble(BYTE *d, size_t n, const BYTE *pbKey) const
{
    const BYTE *k = pbKey ? pbKey : m_abKey;
    const BYTE bMiddleAddend = gstScramblerSettings.bMiddleAddend;
    if (n == 0)
        return;
    if (n == 1) {
        d[0] = BYTE(SingleByteMask(k) ^ BYTE(d[0] + gstScramblerSettings.bSingleAddend));
        return;
    }
    d[0] = BYTE((d[0] + d[n - 1]) ^ k[15]);
    size_t j = 0;
    for (size_t i = 1; i < n; ++i) {
        const size_t b = n - 1 - i;
        if (b != i) {
            d[i] = BYTE((d[i - 1] + d[b] + d[i]) ^ k[15 - j]);
            d[b] = BYTE((d[i] + d[b]) ^ k[j]);
        } else {
            d[i] = BYTE((d[i - 1] + d[i]) ^ k[15 - j]);
            d[i] = BYTE((d[i] + bMiddleAddend) ^ k[j]);
        }
        j = (j + 1) & 15;
    }
}

void CXScrambler::Unscramble(BYTE *d, size_t n, const BYTE *pbKey) const
{
    const BYTE *k = pbKey ? pbKey : m_abKey;
    const BYTE bMiddleAddend = gstScramblerSettings.bMiddleAddend;
    if (n == 0)
        return;
    if (n == 1) {
        d[0] = BYTE((SingleByteMask(k) ^ d[0]) - gstScramblerSettings.bSingleAddend);
        return;
    }
    size_t j = (n - 2) & 15;
    for (size_t i = n - 1; i >= 1; --i) {
        const size_t b = n - 1 - i;
        if (b != i) {
            d[b] = BYTE((d[b] ^ k[j]) - d[i]);
            d[i] = BYTE((d[i] ^ k[15 - j]) - d[b] - d[i - 1]);
        } else {
            d[i] = BYTE((d[i] ^ k[j]) - bMiddleAddend);
            d[i] = BYTE((d[i] ^ k[15 - j]) - d[i - 1]);
        }
        j = (j + 15) & 15;
    }
    d[0] = BYTE((d[0] ^ k[15]) - d[n - 1]);
}

void CXScrambler::DeriveKey(BYTE *pbOutKey, const BYTE *pbInput, size_t n) const
{
    const STScramblerSettings &s = gstScramblerSettings;
    std::memcpy(pbOutKey, s.abMixTable, SCRAMBLER_KEY_SIZE);
    if (n == 0 || !pbInput)
        return;
    BYTE abSmall[64];
    BYTE *w = n <= sizeof(abSmall) ? abSmall : static_cast<BYTE *>(std::malloc(n));
    if (!w)
        return; /* the key stays T: the caller's data then only loses its obfuscation */
    std::memcpy(w, pbInput, n);
    /* The remainder of the first byte taken as signed, with the sign of the dividend. */
    w[0] = BYTE(int(int8_t(w[0])) % int(s.bFirstModulus));
    for (size_t i = 1; i < n; ++i)
        w[i] = BYTE(w[i] ^ w[i - 1]);
    Scramble(w, n, s.abDeriveKey);
    const size_t m = n > size_t(SCRAMBLER_KEY_SIZE) ? n : size_t(SCRAMBLER_KEY_SIZE);
    for (size_t i = 0; i < m; ++i)
        pbOutKey[i % 16] = BYTE((w[i % n] + pbOutKey[(i + 1) % 16]) ^ BYTE((i & 0xFF) * (m & 0xFF)));
    if (w != abSmall)
        std::free(w);
}
