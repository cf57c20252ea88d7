/*
 * Text utilities on plain strings: trimming and padding in place, bounded copies and appends
 * that never pass a capacity, heap copies and concatenations, forward and backward searches,
 * character classes and the rich-text test.  UTF-16 forms end in W, 8-bit forms in A.
 *
 * Capacities count characters (bytes) including the terminator; a null text is treated as
 * empty; heap results come from malloc and are freed by the caller (null when the heap
 * refuses).  White space is the C run time's space class (iswctype / _isctype, class 8).
 */
#ifndef KP_TEXTUTIL_H
#define KP_TEXTUTIL_H

#include "TextCore.h"

/* ---- Trimming and padding (in place) ------------------------------------------------------ */
void TrimRightSpacesW(WCHAR *psz);
void TrimRightSpacesA(char *psz);
void TrimLeftSpacesW(WCHAR *psz);
void TrimLeftSpacesA(char *psz);
void TrimSpacesW(WCHAR *psz);
void TrimSpacesA(char *psz);
/* Answer the length before trimming. */
int TrimRightCharW(WCHAR *psz, WCHAR c);
int TrimRightCharA(char *psz, char c);
void TrimLeftCharW(WCHAR *psz, WCHAR c);
void TrimLeftCharA(char *psz, char c);
void TrimCharW(WCHAR *psz, WCHAR c);
void RemoveSpacesW(WCHAR *psz);
void RemoveSpacesA(char *psz);
/* In a buffer of n characters: pads with c to n - 1 characters (a longer text is cut there). */
void PadRightW(WCHAR *psz, int n, WCHAR c);
void PadRightA(char *psz, int n, char c);
/* The text shortened to max characters with "..." (mode 0: at the end, 1: in the middle, 2: at
 * the start); the destination holds max + 1 characters. */
void AbbreviateW(WCHAR *pszDst, const WCHAR *pszText, int nMax, int nMode);

/* ---- Bounded copies: always terminated when the capacity is at least 1 --------------------- */
int nCopyStringW(WCHAR *pszBuffer, int cchCapacity, const WCHAR *pszText, int n);
int nCopyStringA(char *pszBuffer, int cbCapacity, const char *pszText, int n);
int nAppendStringW(WCHAR *pszBuffer, int cchCapacity, const WCHAR *pszText, int n);
int nAppendStringA(char *pszBuffer, int cbCapacity, const char *pszText, int n);
int nCopyTruncateW(WCHAR *pszBuffer, int cchCapacity, const WCHAR *pszText);
int nCopyTruncateA(char *pszBuffer, int cbCapacity, const char *pszText);
int nAppendTruncateW(WCHAR *pszBuffer, int cchCapacity, const WCHAR *pszText);
int nStrLenMaxW(const WCHAR *psz, int n);
int nStrLenMaxA(const char *psz, int n);
int nStrLenSafeW(const WCHAR *psz);
int nStrLenSafeA(const char *psz);

/* ---- Heap texts ---------------------------------------------------------------------------- */
WCHAR *pszAllocWide(int n);
char *pszAllocAnsi(int n);
WCHAR *pszDuplicateW(const WCHAR *psz);
char *pszDuplicateA(const char *psz);
WCHAR *pszDuplicateNW(int n, const WCHAR *psz);
char *pszDuplicateNA(int n, const char *psz);
WCHAR *pszDuplicateNUnaligned(int n, const WCHAR *psz);
WCHAR *pszConcatW(const WCHAR *a, const WCHAR *b);
char *pszConcatA(const char *a, const char *b);
WCHAR *pszConcat3W(const WCHAR *a, const WCHAR *b, const WCHAR *c);
WCHAR *pszJoinWithDotW(const WCHAR *pszName, const WCHAR *pszExtension);
/* Null when find or the text is empty; an unchanged copy when find does not occur. */
WCHAR *pszReplaceAllW(const WCHAR *pszText, const WCHAR *pszFind, const WCHAR *pszWith);
BOOL bSetToCopy(WCHAR **ppsz, const WCHAR *pszText);
BOOL bReallocBytes(void **ppv, size_t cb);
BOOL bReallocWide(WCHAR **ppsz, size_t n);
void FreeIfNotNull(void *pv);
void FreeMemory(void *pv);

/* ---- Searches ------------------------------------------------------------------------------ */
WCHAR *pszFindNoCaseW(const WCHAR *pszText, const WCHAR *pszFind);
WCHAR *pszFindNoCaseW2(const WCHAR *pszText, const WCHAR *pszFind);
char *pszFindNoCaseNA(const char *pszText, const char *pszFind, int n);
WCHAR *pszFindInW(const WCHAR *pszText, const WCHAR *pszFind, int n);
char *pszFindNA(const char *pszText, const char *pszFind, int n);
WCHAR *pszReverseFindW(const WCHAR *pszText, int nStart, const WCHAR *pszFind);
char *pszReverseFindA(const char *pszText, int nStart, const char *pszFind);
WCHAR *pszReverseFindCharW(const WCHAR *pszText, int nStart, WCHAR c);
char *pszReverseFindCharA(const char *pszText, int nStart, char c);
WCHAR *pszReverseFindOneOfW(const WCHAR *pszText, const WCHAR *pszSet);

/* ---- Character classes and tests ---------------------------------------------------------- */
BOOL bIsDigitChar(WCHAR c);
int nDigitValue(WCHAR c);
BOOL bIsDigitsW(const WCHAR *psz);
BOOL bIsUpperAscii(WCHAR c);
BOOL bIsLowerAscii(WCHAR c);
BOOL bIsControlChar(WCHAR c);
BOOL bIsAbove127(WCHAR c);
BOOL bIsAsciiPunct(WCHAR c);
BOOL bHasBlankW(const WCHAR *psz);
BOOL bIsBlankTextW(const WCHAR *psz);
BOOL bIsBlankTextA(const char *psz);
BOOL bIsRtfW(const WCHAR *psz);
BOOL bIsRtfA(const char *psz);

/* ---- Trivial forwarders -------------------------------------------------------------------- */
int nAtoi(const char *psz);
LONG nWtol(const WCHAR *psz);
int nPlusOne(int n);
int nPlusTwo(int n);
int nConstantOne();
int nConstantTwo();
void DoNothing();

#endif /* KP_TEXTUTIL_H */
