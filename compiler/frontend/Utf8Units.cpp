/*
 * UTF-8 to UTF-16 for the scanner and the tree builders (see Utf8Units.h).
 */
#include "frontend/Utf8Units.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

DWORD dwUtf8Decode(const BYTE *p, size_t n, int *pnTaken)
{
    const BYTE b = p[0];
    *pnTaken = 1;
    if (b < 0x80)
        return b;
    const int nLength = nUtf8LeadLength(b);
    if (nLength == 1 || size_t(nLength) > n)
        return 0xFFFD;
    DWORD dw = b & (0x7F >> nLength);
    for (int i = 1; i < nLength; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        dw = (dw << 6) | (p[i] & 0x3F);
    }
    /* Overlong forms, surrogates and values beyond the code space are not characters. */
    static const DWORD adwMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (dw < adwMinimum[nLength] || dw > 0x10FFFF || (dw >= 0xD800 && dw <= 0xDFFF))
        return 0xFFFD;
    *pnTaken = nLength;
    return dw;
}

size_t nUtf16Units(const char *p, size_t n)
{
    const BYTE *pb = reinterpret_cast<const BYTE *>(p);
    size_t i = 0;
    /* A token is mostly ASCII: one unit a byte until the first byte that is not. */
    while (i < n && pb[i] < 0x80)
        i++;
    size_t nUnits = i;
    while (i < n) {
        if (pb[i] < 0x80) {
            i++;
            nUnits++;
            continue;
        }
        int nTaken = 1;
        const DWORD dw = dwUtf8Decode(pb + i, n - i, &nTaken);
        i += size_t(nTaken);
        nUnits += dw >= 0x10000 ? 2 : 1;
    }
    return nUnits;
}

namespace {

/* nUtf8ToUtf16 from the first byte that is not ASCII (index i, as many units written). */
[[gnu::noinline]] size_t nWidenFrom(const BYTE *pb, size_t n, WCHAR *pDst, size_t i)
{
    size_t nUnits = i;
    while (i < n) {
        if (pb[i] < 0x80) {
            pDst[nUnits++] = pb[i++];
            continue;
        }
        int nTaken = 1;
        const DWORD dw = dwUtf8Decode(pb + i, n - i, &nTaken);
        i += size_t(nTaken);
        if (dw >= 0x10000) {
            pDst[nUnits++] = WCHAR(0xD800 + ((dw - 0x10000) >> 10));
            pDst[nUnits++] = WCHAR(0xDC00 + ((dw - 0x10000) & 0x3FF));
        } else {
            pDst[nUnits++] = WCHAR(dw);
        }
    }
    pDst[nUnits] = 0;
    return nUnits;
}

} // namespace

size_t nUtf8ToUtf16(const char *p, size_t n, WCHAR *pDst)
{
    /* A token is mostly ASCII: one unit a byte, at the same index; the rest (a call that
     * keeps this part free of register saves) from the first byte that is not. */
    const BYTE *pb = reinterpret_cast<const BYTE *>(p);
    size_t i = 0;
    while (i < n && pb[i] < 0x80) {
        pDst[i] = pb[i];
        i++;
    }
    if (i < n)
        return nWidenFrom(pb, n, pDst, i);
    pDst[n] = 0;
    return n;
}

WCHAR *pszUtf8ToWide(const char *p, size_t n, size_t *pnUnits)
{
    /* At most one unit per byte: no counting pass needed. */
    WCHAR *psz = static_cast<WCHAR *>(std::malloc((n + 1) * sizeof(WCHAR)));
    if (!psz)
        return nullptr;
    const size_t nUnits = nUtf8ToUtf16(p, n, psz);
    if (pnUnits)
        *pnUnits = nUnits;
    return psz;
}

namespace {

/* The code point at p[i] (pairs joined, lone surrogates as U+FFFD) and the units it took. */
DWORD dwNextCodePoint(const WCHAR *p, size_t n, size_t i, size_t *pnTaken)
{
    const DWORD c = p[i];
    *pnTaken = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
        *pnTaken = 2;
        return 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
    }
    if (c >= 0xD800 && c <= 0xDFFF)
        return 0xFFFD;
    return c;
}

size_t nBytesOf(DWORD c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

int nEncodeUtf8(DWORD c, char *p)
{
    BYTE *q = reinterpret_cast<BYTE *>(p);
    if (c < 0x80) {
        q[0] = BYTE(c);
        return 1;
    }
    if (c < 0x800) {
        q[0] = BYTE(0xC0 | (c >> 6));
        q[1] = BYTE(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        q[0] = BYTE(0xE0 | (c >> 12));
        q[1] = BYTE(0x80 | ((c >> 6) & 0x3F));
        q[2] = BYTE(0x80 | (c & 0x3F));
        return 3;
    }
    q[0] = BYTE(0xF0 | (c >> 18));
    q[1] = BYTE(0x80 | ((c >> 12) & 0x3F));
    q[2] = BYTE(0x80 | ((c >> 6) & 0x3F));
    q[3] = BYTE(0x80 | (c & 0x3F));
    return 4;
}

/* Units from i on that are ASCII, eight at a time while they last (sources are mostly ASCII,
 * and the whole source goes through here on every compilation). */
namespace {

#if defined(__SSE2__)
/* Whether the eight units at p are ASCII. */
inline bool bEightAscii(const WCHAR *p, __m128i *pv)
{
    *pv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i high = _mm_and_si128(*pv, _mm_set1_epi16(short(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}
#endif

size_t nAsciiRun(const WCHAR *p, size_t n, size_t i)
{
    const size_t nFrom = i;
#if defined(__SSE2__)
    __m128i v;
    while (i + 8 <= n && bEightAscii(p + i, &v))
        i += 8;
#else
    for (; i + 4 <= n; i += 4) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        if (w & 0xFF80FF80FF80FF80ull)
            break;
    }
#endif
    while (i < n && p[i] < 0x80)
        i++;
    return i - nFrom;
}

/* Narrows the ASCII units from i on into q; answers how many. */
size_t nNarrowAsciiRun(const WCHAR *p, size_t n, size_t i, char *q)
{
    const size_t nFrom = i;
#if defined(__SSE2__)
    /* Sixteen at a time first: one test and one store for two loads. */
    const __m128i highBits = _mm_set1_epi16(short(0xFF80));
    while (i + 16 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 8));
        const __m128i high = _mm_and_si128(_mm_or_si128(a, b), highBits);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(q + (i - nFrom)), _mm_packus_epi16(a, b));
        i += 16;
    }
    __m128i v;
    while (i + 8 <= n && bEightAscii(p + i, &v)) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(q + (i - nFrom)), _mm_packus_epi16(v, v));
        i += 8;
    }
#endif
    while (i < n && p[i] < 0x80) {
        q[i - nFrom] = char(p[i]);
        i++;
    }
    return i - nFrom;
}

} // namespace

size_t nUtf8Bytes(const WCHAR *p, size_t n)
{
    size_t cb = 0;
    for (size_t i = 0; i < n;) {
        const size_t nAscii = nAsciiRun(p, n, i);
        cb += nAscii;
        i += nAscii;
        if (i >= n)
            break;
        size_t nTaken = 1;
        cb += nBytesOf(dwNextCodePoint(p, n, i, &nTaken));
        i += nTaken;
    }
    return cb;
}

size_t WideToUtf8Into(const WCHAR *p, size_t n, char *psz)
{
    char *q = psz;
    for (size_t i = 0; i < n;) {
        const size_t nAscii = nNarrowAsciiRun(p, n, i, q);
        q += nAscii;
        i += nAscii;
        if (i >= n)
            break;
        size_t nTaken = 1;
        q += nEncodeUtf8(dwNextCodePoint(p, n, i, &nTaken), q);
        i += nTaken;
    }
    *q = 0;
    return size_t(q - psz);
}

char *pszWideToUtf8(const WCHAR *p, size_t n, size_t *pcb)
{
    const size_t cb = nUtf8Bytes(p, n);
    char *psz = static_cast<char *>(std::malloc(cb + 1));
    if (!psz)
        return nullptr;
    WideToUtf8Into(p, n, psz);
    if (pcb)
        *pcb = cb;
    return psz;
}
