/*
 * Numbers to and from text, natural-order entry points, a binary and a linear search over
 * arrays, and UTF-16 text that may lie at an odd address.  Where the C run time works on 8-bit
 * text (atof, _atoi64, _gcvt) the text goes through code page 1252.
 */
#ifndef KP_NUMBERSANDTEXT_H
#define KP_NUMBERSANDTEXT_H

#include "windows.h"

/* The text in code page 1252, cut to 99 bytes, read by atof (_atoi64). */
double dWideToDouble(const WCHAR *pszText);
int64_t nWideToInt64(const WCHAR *pszText);
/* 1 when the 64-bit value (read byte by byte at any address) is at most 2147483647; the
 * callers test the lower bound themselves. */
BOOL FitsInInt32(const void *pValue);

/* Digits in radix 2 to 36 (lower-case letters), written to the buffer, which is returned; the
 * buffer must hold 65 characters (66 for a negative value). */
WCHAR *pszU64ToTextW(uint64_t u, WCHAR *pszBuffer, int nRadix);
char *pszU64ToTextA(uint64_t u, char *pszBuffer, int nRadix);
WCHAR *pszI64ToTextW(int64_t n, WCHAR *pszBuffer, int nRadix);
char *pszI64ToTextA(int64_t n, char *pszBuffer, int nRadix);
/* _gcvt with the significant digits, widened from code page 1252; the buffer is returned. */
WCHAR *pszDoubleToTextW(double d, int nDigits, WCHAR *pszBuffer);

/* A zero-filled heap block of n + 1 bytes (n = -1: the text's length) holding the text in code
 * page 1252. */
char *pszWideToAnsi1252(const WCHAR *pszText, int n);
/* A heap copy of the first n characters (n > 0), of the whole text otherwise. */
WCHAR *pszCopyWideN(const WCHAR *pszText, int n);
WCHAR *pszCopyWideN2(const WCHAR *pszText, int n);
size_t nWideLengthUnaligned(const WCHAR *pszText);
WCHAR *pszCopyWideUnaligned(WCHAR *pszDst, const WCHAR *pszSrc);

/* Natural order of two terminated texts; the first two compare the text between digit runs
 * through the virtual machine (flag 0x20000000). */
int nCompareNaturalTextA(const char *a, const char *b);
int nCompareNaturalTextW(const WCHAR *a, const WCHAR *b);
int nCompareNaturalText(const WCHAR *a, const WCHAR *b, DWORD dwFlags);

typedef int (*PFN_COMPARE)(const void *pKey, const void *pElement);
/* The C run time's bsearch, comparing the key first; null for an empty array. */
void *pBinarySearch(const void *pKey, const void *pArray, size_t nCount, size_t cbElement, PFN_COMPARE pfnCompare);
/* The first element for which compare(key, element) is 0, or null. */
void *pLinearFind(const void *pKey, const void *pArray, const size_t *pnCount, size_t cbElement, PFN_COMPARE pfnCompare);

#endif /* KP_NUMBERSANDTEXT_H */
