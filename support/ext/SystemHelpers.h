/*
 * Small free functions of the support library: heap wrappers, the primality test behind the
 * chained map's bucket counts, platform and version tests, the mapping between the virtual
 * machine's language codes and message-text columns, a byte-pattern search, bounded length
 * functions and text-to-number parsers that report through the thread's last error.
 */
#ifndef KP_SYSTEMHELPERS_H
#define KP_SYSTEMHELPERS_H

#include "windows.h"

void *MemAlloc(size_t cb);
void MemFree(void *p);
void *MemRealloc(void *p, size_t cb);

/* 2 is prime, other even numbers are not, 1 counts as prime; odd numbers by trial division. */
int IsPrime(DWORD n);

int bIsWindowsNTAtLeast(DWORD dwMajor, DWORD dwMinor);
int bIsWindowsNT();
int bIsWindows2000();
int bIsWindowsXP();
int bIsWindows2003();
int bIsWindowsVista();
int bIsWindows7();
int bIsWindows8();
int bIsSmartphone();
int bIsCEBelow4();
int bPlatformVariant();

/* Language code <-> message-text column: French 0, English 1, Chinese 2. */
int nLanguageToColumn(int nLanguage);
int nColumnToLanguage(int nColumn);

UINT64 n64FromHexW(const WCHAR *psz, int *pnDigits);
const void *MemSearch(const void *pBuffer, size_t n, const void *pPattern, size_t m);
UINT64 n64FromTextA(const char *psz, const char **ppEnd, int nBase);
UINT64 n64FromTextW(const WCHAR *psz, const WCHAR **ppEnd, int nBase);
size_t nWcsnLen(const WCHAR *psz, size_t n);
size_t nStrnLen(const char *psz, size_t n);
int nUtf8Length(const WCHAR *psz);
const char *StrChrA(const char *psz, int c);
const WCHAR *StrChrW(const WCHAR *psz, WCHAR c);
char *StrCatA(char *pszDst, const char *pszSrc);

#endif /* KP_SYSTEMHELPERS_H */
