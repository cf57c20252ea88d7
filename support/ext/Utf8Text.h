/*
 * The library's own UTF-8 and UTF-16 conversions, and code-page conversions of UTF-8 text.
 *
 * These are written without the platform's converters because files, frames and messages carry
 * UTF-8 that must read the same on every device: measuring, stepping, decoding, validating and
 * converting between UTF-8, UTF-16 and 32-bit units, plus conversions of runs of non-ASCII bytes
 * between UTF-8 and an 8-bit code page.  Sizes are in units of the output (bytes or UTF-16
 * units); a count of -1 means up to and including the terminating NUL.
 *
 * Decoding never yields a code point that UTF-8 cannot carry: a stray continuation byte, a 5- or
 * 6-byte form, an overlong form, a lead byte F5-F7, a value above U+10FFFF or a sequence cut short
 * all decode to "?" (63).  An unpaired surrogate is encoded in its 3-byte form and decodes back
 * to itself, so UTF-16 text of any content survives a round trip.
 */
#ifndef KP_UTF8TEXT_H
#define KP_UTF8TEXT_H

#include "windows.h"

/* Measuring and stepping. */
int nUtf8CharCount(const char *psz);
int nUtf8CharCountN(const char *psz, int n);
const char *pUtf8NextChar(const char *p);
int nUtf8CharBytes(const char *p);
int nUtf8SizeOfWide(const WCHAR *psz);
int nUtf8SizeOfWideN(const WCHAR *psz, int n);
int nWideSizeOfUtf8(const char *psz);
int nWideSizeOfUtf8N(const char *psz, int n);
int nWideLengthN(const WCHAR *psz, int n);
int nPointerCount(const void *const *ppv);

/* The sequence length that a lead byte announces: 1-6, 0 for a continuation byte. */
int nUtf8LeadLength(BYTE b);

/* Decoding and validating. */
DWORD nUtf8DecodeChar(const char **pp);
DWORD nUtf8DecodeCharN(const char **pp, int *pnLeft);
/* One sequence of at most *pn bytes with its continuation bytes checked: *pn becomes its
 * length, or 0 when it is invalid (answer 0 then). */
DWORD nUtf8DecodeStrict(const char *p, int *pn);
BOOL bIsValidUtf8(const char *psz, int n);

/* Converting.  The forms that take a size never write beyond it. */
void Utf16ToUtf8(char *pszOut, const WCHAR *pszText);
void Utf16ToUtf8N(char *pszOut, int cbOut, const WCHAR *pszText);
int nUtf16ToUtf8Count(char *pOut, int cbOut, const WCHAR *pszText, int n);
void Utf8ToUtf16N(WCHAR *pszOut, int cchOut, const char *pszText);
int nUtf8ToUtf16Count(WCHAR *pOut, int cchOut, const char *pszText, int n);
int Utf8ToUtf16Bytes(WCHAR *pOut, int cchOut, const char *pText, int n);
int nCopyWideChars(WCHAR *pOut, int nMax, const WCHAR *pszText, int n);
int nWidenTo32(DWORD *pOut, int nMax, const WCHAR *pIn, int n);
int nNarrowFrom32(WCHAR *pOut, int nMax, const DWORD *pIn, int n);
void NarrowCopy(char *pszOut, int cbOut, const WCHAR *pszText);
void WidenCopy(WCHAR *pszOut, int cchOut, const char *pszText);

/* The platform's conversions with an output (or input) at any byte address. */
int nMultiByteToWideUnaligned(UINT uCodePage, DWORD dwFlags, const char *pText, int n, void *pOut, int cchOut);
int nWideToMultiByteUnaligned(UINT uCodePage, DWORD dwFlags, const void *pText, int n, char *pOut, int cbOut,
                              const char *pszDefault, BOOL *pbUsedDefault);

/* UTF-8 to and from an 8-bit code page, ASCII passing through as it is. */
int nUtf8ToCodePage(UINT uCodePage, const char *pText, int n, char *pOut, int cbOut, DWORD dwFlags,
                    const char *pszDefault, BOOL *pbUsedDefault);
int nCodePageToUtf8(UINT uCodePage, const char *pText, int n, char *pOut, int cbOut, DWORD dwFlags);
int nUcs4ToCodePage(UINT uCodePage, DWORD dwFlags, const DWORD *pText, int n, char *pOut, int cbOut,
                    const char *pszDefault, BOOL *pbUsedDefault);

/* The same with the code page that the virtual machine's text service gives for 8-bit text. */
UINT nVmCodePage(const char *pText, int n);
int nMultiByteToWideVm(const char *pText, int n, WCHAR *pOut, int cchOut);
int nUtf8ToVmCodePage(const char *pText, int n, char *pOut, int cbOut);
int nVmCodePageToUtf8(const char *pText, int n, char *pOut, int cbOut);

/* Case-blind comparison of at most n units, and search. */
int nCompareNoCaseN(const WCHAR *a, const WCHAR *b, int n);
const WCHAR *pFindNoCaseN(const WCHAR *pszText, const WCHAR *pszPattern, int n);

#endif /* KP_UTF8TEXT_H */
