/*
 * Core text functions of the support library: small free functions on texts that the rest of
 * the core library and the compiler call.
 *
 * For now this holds the Windows-1252 byte mapping, which the shared strings use to widen 8-bit
 * text byte by byte without going through the platform's code-page conversion.
 */
#ifndef KP_TEXTCORE_H
#define KP_TEXTCORE_H

#include "windows.h"

/* The UTF-16 character of one Windows-1252 byte.  The five bytes that the code page leaves
 * undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the code points of the same value, as every
 * byte outside 0x80-0x9F does, so the mapping is total and reversible. */
WCHAR wcCp1252ToUnicode(BYTE b);

/* ---- Text-service calls of the core --------------------------------------------------------
 * Locales handed to the virtual machine's text service: 1024 (the user's default) for
 * comparisons, 1036 for mappings.  Comparison flags: 1 ignores case, 2 non-spacing marks. */
enum : DWORD {
    TEXT_LOCALE_COMPARE = 1024,
    TEXT_LOCALE_MAP = 1036,
    TEXT_FLAG_CURRENT_LOCALE = 0x10000000, /* the library's own flag: never passed on */
};

/* The service's comparison of two NUL-terminated texts ignoring case and accents: 0 when
 * equal, negative when a sorts first.  Without a text service, nPlatformCompare decides. */
int nCompareNoCase(const WCHAR *a, const WCHAR *b);
/* The comparison used when no text service is bound (a library attached without asking for
 * it): the platform's CompareStringW with locale 1024 and the caller's comparison flags (1
 * ignores case, 2 non-spacing marks; the library's own flags 0x10000000 to 0x40000000 are
 * not passed on), and the units' order when the platform refuses.  Lengths of -1 count to
 * the NUL; a null text is empty.  -1, 0 or 1: never "equal" for texts that differ beyond
 * what the flags ignore. */
int nPlatformCompare(const WCHAR *a, int cchA, const WCHAR *b, int cchB, DWORD dwFlags);
/* The service's mapping with locale 1036 (or the current one with TEXT_FLAG_CURRENT_LOCALE);
 * answers what the service answers (the mapped length), 0 when no service is bound. */
int nMapString(DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc);

/* ---- Heap copies and bounded appends (results from malloc, freed by the caller) ----------- */
/* Appends what fits of the text behind the buffer's content, always terminated; answers the
 * characters appended (0 when the content already fills the capacity). */
int nAppendBounded(WCHAR *pszBuffer, int cchCapacity, const WCHAR *pszText);
WCHAR *pszDuplicate(const WCHAR *pszText);
/* n + 1 characters: the first n of the text, zero-filled when it is shorter, NUL at n. */
WCHAR *pszDuplicateN(int n, const WCHAR *pszText);
/* For a text that may start at an odd address: measured and copied byte pair by byte pair. */
WCHAR *pszDuplicateUnaligned(const WCHAR *pszText);
WCHAR *wcsncpyUnaligned(WCHAR *pszDst, const WCHAR *pszSrc, size_t n);

/* ---- Code pages ----------------------------------------------------------------------------- */
/* Heap 8-bit copy in code page 1252 (length + 1 bytes, zero-filled). */
char *pszWideToAnsi(const WCHAR *pszText);
/* Heap UTF-16 copy of n bytes (n = -1: strlen) in the code page, ending right after the
 * converted characters; null for a null text or when the heap refuses. */
WCHAR *pszAnsiToWide(const char *pszBytes, int n, UINT uCodePage);
/* One run of Windows-1252 bytes to UTF-8; answers the bytes written, 0 on failure. */
int nCp1252RunToUtf8(const BYTE *pBytes, int n, char *pDst, int cbDst);
/* n Windows-1252 bytes to UTF-8, the rest of the destination zero-filled; answers the bytes
 * written (the destination size when it filled up), 0 when a run did not fit. */
int nCp1252ToUtf8(const BYTE *pBytes, int n, char *pDst, int cbDst);

/* Hexadecimal digits from the start of the text; *pnCount receives how many were read. */
uint64_t n64FromHex(const WCHAR *pszText, int *pnCount);

#endif /* KP_TEXTCORE_H */
