/*
 * The setup build's own UTF-8 routines (see Utf8Charset.h): those whose rule differs from the
 * support library's.
 *
 * pszUtf8Next lets a stray continuation byte take up to six bytes, where the support library
 * steps one; nUtf8LengthOfWideN counts code points, where nUtf8SizeOfWideN counts units;
 * nEncodeUtf8N reads a negative count other than -1 without its sign bit, never past the
 * text's terminator; DecodeUtf8 writes a
 * pair whenever the pair and the terminator fit, where the support library keeps one unit more
 * in hand.  bCodePageOfTextType reads the low 16 bits of the type.
 */
#include "Utf8Charset.h"

namespace kpsetup {

namespace {

/* Bytes a lead byte announces, by byte / 4; a continuation byte (class 0) announces six. */
constexpr BYTE kabStepLength[64] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, /* 00-7F */
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,                                                 /* 80-BF */
    2, 2, 2, 2, 2, 2, 2, 2,                                                                         /* C0-DF */
    3, 3, 3, 3,                                                                                     /* E0-EF */
    4, 4,                                                                                           /* F0-F7 */
    5,                                                                                              /* F8-FB */
    6,                                                                                              /* FC-FF */
};

bool IsContinuation(BYTE b) { return (b & 0xC0) == 0x80; }

int Utf8Size(DWORD c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x110000 ? 4 : 1; }

bool IsHigh(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

const char *pszUtf8Next(const char *psz)
{
    if (!psz)
        return psz;
    const auto *p = reinterpret_cast<const BYTE *>(psz);
    const int nLength = kabStepLength[p[0] >> 2];
    int i = 1;
    while (i < nLength && IsContinuation(p[i]))
        ++i;
    return psz + i;
}

int nUtf8CharLength(const char *psz) { return static_cast<int>(pszUtf8Next(psz) - psz); }

int nUtf8LengthOfWideN(const WCHAR *psz, int n)
{
    if (!psz)
        return 0;
    int cb = 0;
    int nCodePoints = 0;
    int i = 0;
    for (; nCodePoints < n && psz[i] != 0; ++nCodePoints) {
        DWORD c = psz[i++];
        if (IsHigh(static_cast<WCHAR>(c)) && IsLow(psz[i]))
            c = 0x10000 + ((c - 0xD800) << 10) + (psz[i++] - 0xDC00);
        cb += Utf8Size(c);
    }
    return nCodePoints < n ? cb + 1 : cb;
}

int nEncodeUtf8N(char *pDst, int cbCapacity, const WCHAR *psz, int n)
{
    if (n < -1 && psz) {
        /* Without its sign bit the count is near 2^31: no caller's text holds that many
         * units, so it stops at the text's terminator (included) rather than read past it. */
        n &= 0x7FFFFFFF;
        const int nLength = ::nWideLengthN(psz, n);
        if (nLength < n)
            n = nLength + 1;
    }
    return ::nUtf16ToUtf8Count(pDst, cbCapacity, psz, n);
}

void DecodeUtf8(WCHAR *pDst, int cchCapacity, const char *psz)
{
    if (!pDst || cchCapacity <= 0)
        return;
    int n = 0;
    const char *p = psz;
    while (p && *p != 0 && cchCapacity - n > 1) {
        const char *pNext = p;
        const DWORD c = ::nUtf8DecodeChar(&pNext);
        if (c >= 0x10000) {
            if (cchCapacity - n < 3)
                break;
            pDst[n++] = static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
            pDst[n++] = static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            pDst[n++] = static_cast<WCHAR>(c);
        }
        p = pNext;
    }
    pDst[n] = 0;
}

BOOL bCodePageOfTextType(int nType, UINT *puCodePage)
{
    return ::bCodePageOfTextType(nType & 0xFFFF, puCodePage, 0);
}

} // namespace kpsetup
