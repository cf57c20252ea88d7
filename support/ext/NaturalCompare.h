/*
 * Natural and option-driven comparison of counted texts, UTF-16 and 8-bit.
 *
 * Natural order compares runs of decimal digits by their value (file2 before file10; among
 * equal values the text with more leading zeros first) and the text between them binary or,
 * with TEXT_FLAG_COUNTED (0x20000000), through the virtual machine's text comparison.  The
 * option word combines trimming, folding by the text service, language-aware order and natural
 * order; nCompareFoldA folds Windows-1252 bytes through a fixed table of accent-free capitals.
 */
#ifndef KP_NATURALCOMPARE_H
#define KP_NATURALCOMPARE_H

#include "windows.h"

/* Comparison options. */
enum : DWORD {
    COMPARE_OPT_TRIM = 1,            /* leading and trailing white space (9 to 13, 32) ignored */
    COMPARE_OPT_MAP_IGNORABLE = 2,   /* mapping flag 4 */
    COMPARE_OPT_MAP_NO_MARKS = 4,    /* mapping flag 2 */
    COMPARE_OPT_SERVICE = 8,         /* language-aware order through the text service */
    COMPARE_OPT_MAP_UPPER = 16,      /* mapping flag 1 (unless COMPARE_OPT_MAP_LOWER) */
    COMPARE_OPT_MAP_UPPER2 = 32,     /* the same */
    COMPARE_OPT_MAP_LOWER = 64,      /* mapping flag 0x100 */
    COMPARE_OPT_NATURAL = 128,       /* digit runs by value */
    COMPARE_OPT_PASS_HIGH = 0x80000000u,
};

/* The fold table: Windows-1252 byte to accent-free capital. */
extern const BYTE gabFoldCp1252[256];

int nCompareFoldA(const char *a, const char *b);
int nCompareDigitRuns(const WCHAR *a, int cchA, const WCHAR *b, int cchB, int *pnTie);
int nCompareDigitRunsA(const char *a, int cbA, const char *b, int cbB, int *pnTie);
int nCompareNatural(const WCHAR *a, int cchA, const WCHAR *b, int cchB, DWORD dwFlags);
int nCompareNaturalA(const char *a, int cbA, const char *b, int cbB, DWORD dwFlags);
DWORD nCompareOptionsToMapFlags(DWORD dwOptions);
int nPrepareCompareText(DWORD dwOptions, const WCHAR *pszText, int cch, WCHAR *pDst, int cchCapacity);
int nPrepareCompareTextA(DWORD dwOptions, const char *pszText, int cb, char *pDst, int cbCapacity);
int nCompareWithOptions(const WCHAR *a, int cchA, const WCHAR *b, int cchB, DWORD dwOptions);
int nCompareWithOptionsA(const char *a, int cbA, const char *b, int cbB, DWORD dwOptions);

#endif /* KP_NATURALCOMPARE_H */
