/*
 * Comparison and mapping through the virtual machine's text service.
 *
 * The library does not compare or fold language-aware text itself: it asks the text service,
 * so that every component orders and folds exactly as the virtual machine does, in the
 * application's locale.  These functions fix which entry is called, with which locale (1024,
 * the user's default, for comparisons; 1036 for mappings) and which flags (0x20000000 added
 * for character and counted comparisons, 0x40000000 for the 8-bit text comparison), and how
 * the answers are read.  TEXT_FLAG_CURRENT_LOCALE (0x10000000) is the library's own flag: it is
 * removed and selects the locale the machine currently uses.  Without a bound text service
 * every comparison falls back to the platform's (nPlatformCompare, TextCore.h) with the same
 * flags, and every mapping answers 0.
 */
#ifndef KP_TEXTCOMPARE_H
#define KP_TEXTCOMPARE_H

#include "SharedString.h"
#include "TextCore.h"

enum : DWORD {
    TEXT_FLAG_COUNTED = 0x20000000, /* character and counted comparisons */
    TEXT_FLAG_ANSI = 0x40000000,    /* the 8-bit text comparison */
    TEXT_MAP_UPPER = 0x1,
    TEXT_MAP_NO_MARKS = 0x2,
    TEXT_MAP_IGNORABLE = 0x4,
    TEXT_MAP_LOWER = 0x100,
};

/* NUL-terminated comparisons: 0 equal, negative when a sorts first. */
int nVmCompareStrings(const WCHAR *a, const WCHAR *b, DWORD dwFlags);
int nVmCompareStringsEx(const char *a, const char *b, DWORD dwFlags);
/* Null sorts before any text (two nulls are equal), without asking the service. */
int nVmCompareStringsNull(const WCHAR *a, const WCHAR *b, DWORD dwFlags);
/* Null counts as the empty text. */
int nVmCompareStringsEmpty(const WCHAR *a, const WCHAR *b, DWORD dwFlags);
int nVmCompareStringsNoCase(const WCHAR *a, const WCHAR *b, DWORD dwFlags);
int nVmCompareStringsNoAccent(const WCHAR *a, const WCHAR *b, DWORD dwFlags);
int nVmCompareStringsExNoCase(const char *a, const char *b, DWORD dwFlags);
/* Counted UTF-16 comparison. */
int nVmCompareRuns(const WCHAR *a, int cchA, const WCHAR *b, int cchB, DWORD dwFlags);
/* One character against another. */
int nVmCompareChar(WCHAR c1, WCHAR c2, DWORD dwFlags);
int nVmCompareCharA(char c1, char c2, DWORD dwFlags);
int nVmCompareCharsNoCase(WCHAR c1, WCHAR c2);
int nVmCompareCharsNoCaseA(char c1, char c2);
/* The handle's text against a text, both without leading and trailing blanks, ignoring case
 * and accents character by character. */
int nCompareTrimmedNoCase(const CXSharedString &handle, const WCHAR *pszText);

/* At most n characters of each text through the system's CompareStringW: -1, 0 or 1, and -2
 * when the system call fails. */
int nCompareStringsN(const WCHAR *a, const WCHAR *b, int n, DWORD dwFlags);
int nCompareStringsNNull(const WCHAR *a, const WCHAR *b, int n, DWORD dwFlags);
/* 1 when the text starts with the prefix, ignoring case and accents. */
BOOL bStartsWithNoCase(const WCHAR *pszPrefix, const WCHAR *pszText);

/* Mappings (nMapString, the UTF-16 form, is in TextCore.h). */
int nMapStringA(DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc);
/* The room the mapped text needs, its NUL included. */
int nMapStringSize(DWORD dwFlags, const WCHAR *pSrc, int cchSrc);
int nMapStringSizeA(DWORD dwFlags, const char *pSrc, int cbSrc);
/* Mapping in the language of a Windows character set (a font's), not the application's. */
int nMapStringForCharset(int nCharset, DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc);
int nMapStringForCharsetA(int nCharset, DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc);
/* A heap copy of the mapped text in *ppResult; 0 when the heap refuses. */
BOOL bMapStringAlloc(DWORD dwFlags, WCHAR **ppResult, const WCHAR *pSrc);
BOOL bMapStringAllocA(DWORD dwFlags, char **ppResult, const char *pSrc);
/* Heap copy mapped with flags 3 (upper case, no accents); null when the heap refuses. */
WCHAR *pszMappedCopy(const WCHAR *pszText);
/* One character: the service's answer, and the first mapped character in *pc when given. */
int nMapChar(DWORD dwFlags, WCHAR *pc, WCHAR c);
int nMapCharA(DWORD dwFlags, char *pc, char c);
int nMapCharFold(WCHAR *pc, WCHAR c);
BOOL bIsIgnorableChar(WCHAR c);
BOOL bIsIgnorableCharA(char c);
/* 8-bit case mapping in place, one byte at a time through the service. */
void StrUpperA(char *psz);
void StrUpperNA(char *psz, int n);
void StrLowerA(char *psz);
void StrLowerNA(char *psz, int n);

/* The service entries that the library only forwards. */
INT_PTR nTextServiceQuery(INT_PTR a, INT_PTR b);
INT_PTR nTextServiceQueryOr0(INT_PTR a, INT_PTR b); /* an answer of 127 reads as 0 */
int nTextServiceCodePageA(const char *psz, int cb);
int nTextServiceLocale();
INT_PTR nTextServiceLocaleQuery(DWORD dwLocale, INT_PTR v1, INT_PTR v2, INT_PTR v3, INT_PTR v4);
INT_PTR nTextServiceQuery2(INT_PTR a, INT_PTR b);

#endif /* KP_TEXTCOMPARE_H */
