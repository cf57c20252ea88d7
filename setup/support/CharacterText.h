/*
 * Character and text utilities of the setup library's build: character classes, single-character
 * conversions between UTF-16, Windows-1252 and ASCII, the rich-text test, small allocation
 * helpers, shortening with an ellipsis, and wrappers that reach the text service (inside the
 * setup library, the collation object of Collation.h).
 *
 * Where a routine has the same rule as one of the support library, the name here is that
 * routine (a using-declaration or a one-line forwarder): one implementation, tested once
 * against its rule.  Where the setup build's rule differs, the code is its own.  Everything
 * lives in namespace kpsetup, so the setup build's names never meet the support library's at
 * link time.  A UTF-16 character is taken as its 16 bits; 8-bit results that the setup build
 * answers as signed bytes are returned as int in -128..127.
 */
#ifndef KP_SETUP_CHARACTERTEXT_H
#define KP_SETUP_CHARACTERTEXT_H

#include "CodePageText.h"
#include "NaturalCompare.h"
#include "TextCompare.h"
#include "TextUtil.h"

namespace kpsetup {

/* ---- Character classes ---------------------------------------------------------------------- */
inline BOOL bIsDigitW(WCHAR c) { return ::bIsDigitChar(c); }
inline BOOL bIsAllDigitsW(const WCHAR *psz) { return ::bIsDigitsW(psz); } /* 1 for an empty text */
using ::nDigitValue;                                                      /* c - 48 */
inline BOOL bIsNonAscii(WCHAR c) { return ::bIsAbove127(c); }
inline BOOL bIsUpperA(char c) { return c >= 'A' && c <= 'Z'; }
inline BOOL bIsUpperW(WCHAR c) { return ::bIsUpperAscii(c); }
inline BOOL bIsLowerA(char c) { return c >= 'a' && c <= 'z'; }
inline BOOL bIsLowerW(WCHAR c) { return ::bIsLowerAscii(c); }
inline BOOL bIsControl(WCHAR c) { return ::bIsControlChar(c); }
using ::bIsAsciiPunct; /* 33-47, 58-64, 91-95 */

/* ---- Single-character conversions ------------------------------------------------------------ */
/* The Windows-1252 byte of a character: itself below 128 and for 160-255, the code page's own
 * byte for the 27 characters it places at 0x80-0x9F; 0 (and *pb untouched) for any other. */
inline BOOL bWideCharTo1252(WCHAR c, BYTE *pb) { return ::bUnicodeToCp1252(c, pb); }
inline BOOL bIs1252Char(WCHAR c) { return ::bCharInCp1252(c); }
inline BOOL bIsAll1252(const WCHAR *psz) { return ::bTextInCp1252(psz); }
inline BOOL bIsAllAscii(const WCHAR *psz) { return ::bIsAsciiText(psz); }
/* The 1252 byte, or the fallback with *pbSubstituted set to 1 (when given). */
int nWideTo1252Char(WCHAR c, char cFallback, BOOL *pbSubstituted);
int nWideToAsciiChar(WCHAR c, char cFallback);
/* The character of a Windows-1252 byte; the five bytes the code page leaves undefined (0x81,
 * 0x8D, 0x8F, 0x90, 0x9D) give "?". */
WCHAR n1252ToWideChar(BYTE b);
WCHAR nAsciiToWideChar(BYTE b, WCHAR cFallback);
using ::nUtf8SequenceLength; /* 1-6 by lead byte; FE and FF give 1 */
using ::bIsRtfA;             /* "{\rtf1" or "{\rtf{" in any case; 0 for null */
using ::bIsRtfW;

/* ---- Allocation and small text operations ----------------------------------------------------- */
using ::pszAllocAnsi; /* malloc of n + 1 bytes */
using ::pszAllocWide; /* malloc of n + 1 characters */
/* Length and copy of a UTF-16 text at any byte address, read and written byte by byte. */
int nWideLengthUnaligned(const void *pText);
void CopyWideUnaligned(void *pDst, const void *pText);
/* A new, aligned copy of a UTF-16 text at any byte address; null for null or when out of memory. */
WCHAR *pszWidenAlloc(const void *pText);
inline WCHAR *pszJoinExtension(const WCHAR *pszName, const WCHAR *pszExtension)
{
    return ::pszJoinWithDotW(pszName, pszExtension);
}
using ::bReallocBytes;
using ::bReallocWide;
inline BOOL bReplaceDuplicate(WCHAR **ppsz, const WCHAR *pszText) { return ::bSetToCopy(ppsz, pszText); }
/* The text shortened to nMax characters with "..." (mode 0 at the end, 1 in the middle, 2 at the
 * start); a text that fits is copied whole.  Writes nothing at all for a maximum below 3 or an
 * unknown mode.  The destination holds nMax + 1 characters. */
void ShortenWithEllipsis(WCHAR *pszDst, const WCHAR *pszText, int nMax, int nMode);
inline LONG nWideTextToLong(const WCHAR *psz) { return ::nWtol(psz); }
inline int nAnsiToInt(const char *psz) { return ::nAtoi(psz); }
/* The character steps of the format-length estimators. */
inline int nWideCharSize(const WCHAR *) { return 2; }
inline const WCHAR *pszNextWideChar(const WCHAR *p) { return p + 1; }
inline int nAnsiCharSize(const char *) { return 1; }
inline const char *pszNextAnsiChar(const char *p) { return p + 1; }
inline int nAnsiLength(const char *psz) { return psz ? static_cast<int>(strlen(psz)) : 0; }
template <typename T>
inline T ReturnArgument(T v)
{
    return v;
}

/* ---- Text-service wrappers (locale 1036 unless said otherwise) ------------------------------- */
inline int nCompareIgnoreAccents(const WCHAR *a, const WCHAR *b, DWORD dwFlags)
{
    return ::nVmCompareStringsNoAccent(a, b, dwFlags);
}
inline int nCompareNoCaseA(const char *a, const char *b, DWORD dwFlags) { return ::nVmCompareStringsExNoCase(a, b, dwFlags); }
inline int nCompareNoCaseW(const WCHAR *a, const WCHAR *b, DWORD dwFlags) { return ::nVmCompareStringsNoCase(a, b, dwFlags); }
inline int nMapSize(DWORD dwFlags, const WCHAR *psz, int cch) { return ::nMapStringSize(dwFlags, psz, cch); }
inline int nMapSizeA(DWORD dwFlags, const char *psz, int cb) { return ::nMapStringSizeA(dwFlags, psz, cb); }
inline BOOL pszMapAlloc(DWORD dwFlags, WCHAR **ppResult, const WCHAR *psz) { return ::bMapStringAlloc(dwFlags, ppResult, psz); }
inline BOOL pszMapAllocA(DWORD dwFlags, char **ppResult, const char *psz) { return ::bMapStringAllocA(dwFlags, ppResult, psz); }
inline WCHAR *pszFoldAlloc(const WCHAR *psz) { return ::pszMappedCopy(psz); }
inline int nFoldCharW(WCHAR *pc, WCHAR c) { return ::nMapCharFold(pc, c); }
/* One byte through nMapA (the fourth argument is not read). */
inline int nMapCharA(DWORD dwFlags, char *pc, char c, INT_PTR = 0) { return ::nMapCharA(dwFlags, pc, c); }
inline int nMapCharW(DWORD dwFlags, WCHAR *pc, WCHAR c) { return ::nMapChar(dwFlags, pc, c); }
inline int nCompareCharsNoCaseA(char a, char b) { return ::nVmCompareCharsNoCaseA(a, b); }
using ::bIsIgnorableCharA;
/* MakeSortKeyA of the service with locale 1036, or with the service's locale when bCurrent is
 * set; null without a service. */
char *MakeSortKeyCurrentA(char *pDst, int cbDst, const char *pSrc, int cbSrc, BOOL bCurrent);
/* Two counted texts prepared by the options (COMPARE_OPT_...), then compared. */
inline int nCompareTexts(const WCHAR *a, int cchA, const WCHAR *b, int cchB, DWORD dwFlags)
{
    return ::nCompareWithOptions(a, cchA, b, cchB, dwFlags);
}

} // namespace kpsetup

#endif /* KP_SETUP_CHARACTERTEXT_H */
