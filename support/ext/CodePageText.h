/*
 * Code-page conversions of texts for the extensions build: heap-allocating conversions between
 * UTF-16 and 8-bit texts with explicit counts, single-character conversions, and tests whether
 * a text survives a code page.
 *
 * Results on the heap carry a terminator behind their count and belong to the caller (free()).
 * The "Auto" forms take the code page that the virtual machine's text service chooses for
 * 8-bit text.  Windows-1252 tests use the library's own table; everything else goes through the
 * platform's MultiByteToWideChar and WideCharToMultiByte.
 */
#ifndef KP_CODEPAGETEXT_H
#define KP_CODEPAGETEXT_H

#include "windows.h"

/* 1, or 0 with a null result and a count of 0. */
BOOL bAnsiToWideAlloc(const char *pBytes, int n, UINT uCodePage, WCHAR **ppszOut, int *pnCount, DWORD dwFlags);
BOOL bWideToAnsiAlloc(const WCHAR *pszText, int n, char **ppszOut, int *pnCount, UINT uCodePage);
BOOL bCp1252ToWideAlloc(WCHAR **ppszOut, const char *pszBytes);
BOOL bAnsiToWideAllocAuto(WCHAR **ppszOut, const char *pBytes, DWORD dwFlags, int n);
BOOL bWideToAnsiAllocAuto(char **ppszOut, const WCHAR *pszText, int n);
BOOL bAnsiToWideAllocEx(const char *pBytes, int n, UINT uCodePage, WCHAR **ppszOut, int *pnCount, DWORD dwFlags);
BOOL bWideToAnsiAllocEx(const WCHAR *pszText, int n, char **ppszOut, int *pnCount, UINT uCodePage);
/* The same, except that an empty text (null, n = 0, or n = -1 on "") gives 1 with a null result
 * and a count of 0. */
BOOL bAnsiToWideAllocOrEmpty(const char *pBytes, int n, UINT uCodePage, WCHAR **ppszOut, int *pnCount,
                             DWORD dwFlags);
BOOL bWideToAnsiAllocOrEmpty(const WCHAR *pszText, int n, char **ppszOut, int *pnCount, UINT uCodePage);
/* Equal code pages: a copy of the bytes (one spare byte, no terminator). */
BOOL bConvertCodePage(const char *pBytes, int n, UINT uFrom, char **ppOut, int *pnCount, UINT uTo);
int nAnsi1252ToWide(const char *pBytes, int n, WCHAR *pDest, int nCapacity);

/* Characters. */
WCHAR wcAnsiCharToWide(char c, DWORD dwFlags, UINT uCodePage);
WCHAR wcAnsiCharToWideAuto(char c, DWORD dwFlags);
char cWideCharToAnsi(WCHAR c, DWORD dwFlags, UINT uCodePage);
BOOL bUnicodeToCp1252(WCHAR c, BYTE *pb);
BOOL bCharInCp1252(WCHAR c);
BOOL bTextInCp1252(const WCHAR *pszText);
BYTE cUnicodeToCp1252Or(WCHAR c, BYTE bDefault, BOOL *pbUsedDefault);
WCHAR cUnicodeToAsciiOr(WCHAR c, WCHAR cDefault);
char cByteToAsciiOr(BYTE b, char cDefault);
BOOL bIsAsciiText(const WCHAR *pszText);
BOOL bIsAsciiRun(const WCHAR *pText, int n);
int nUtf8SequenceLength(BYTE bFirst);

/* Whether the text converts to the code page and back unchanged (1 for a null or empty text). */
BOOL bRoundTripsInCodePage(const WCHAR *pszText, UINT uCodePage);
BOOL bRoundTripsInCp1252(const WCHAR *pszText);

#endif /* KP_CODEPAGETEXT_H */
