/*
 * The device's C run time for UTF-16 text, as COREDLL provides it.
 *
 * On the device wide characters are 16 bits, so the wide string functions work on char16_t.
 * Linux's own wide functions work on a 32-bit type and must never be called on device text:
 * these are C++ overloads taking char16_t, so the device's code keeps its familiar names
 * (wcslen, _wcsicmp, ...) and always reaches this implementation.  One engine, one home:
 * every module of the process calls the same copy in coredll.dll.
 */
#ifndef KP_KPCRT_H
#define KP_KPCRT_H

#include <cstddef>
#include <cstdint>

#ifdef KP_BUILDING_COREDLL
#define KP_CRT_API __attribute__((visibility("default")))
#else
#define KP_CRT_API
#endif

KP_CRT_API size_t wcslen(const char16_t *psz);
KP_CRT_API char16_t *wcscpy(char16_t *pszDst, const char16_t *pszSrc);
KP_CRT_API char16_t *wcsncpy(char16_t *pszDst, const char16_t *pszSrc, size_t n);
KP_CRT_API char16_t *wcscat(char16_t *pszDst, const char16_t *pszSrc);
KP_CRT_API int wcscmp(const char16_t *a, const char16_t *b);
KP_CRT_API int wcsncmp(const char16_t *a, const char16_t *b, size_t n);
KP_CRT_API char16_t *wcschr(const char16_t *psz, char16_t c);
KP_CRT_API char16_t *wcsrchr(const char16_t *psz, char16_t c);
KP_CRT_API char16_t *wcsstr(const char16_t *psz, const char16_t *pszFind);

/* Case-blind comparison and case mapping of single UTF-16 units (simple Unicode mapping;
 * surrogates and unmapped units are returned unchanged). */
KP_CRT_API char16_t towupper(char16_t c);
KP_CRT_API char16_t towlower(char16_t c);
KP_CRT_API int _wcsicmp(const char16_t *a, const char16_t *b);
KP_CRT_API int _wcsnicmp(const char16_t *a, const char16_t *b, size_t n);

/* ---- Printf family with the device's conventions (platform/coredll/Printf.cpp) ----------------
 * In the UTF-16 forms %s and %c are UTF-16 and %S, %C 8-bit (code page 1252); in the 8-bit forms
 * the other way round; %hs/%hc are always 8-bit, %ls/%ws/%lc always UTF-16.  l is 32 bits, ll and
 * I64 64 bits, I pointer-sized.  A null string prints "(null)".  Bounded forms answer -1 when the
 * text does not fit (the buffer is then full and not terminated), else the length written. */
#include <cstdarg>
#include <cstdlib>

KP_CRT_API int _vsnwprintf(char16_t *pBuffer, size_t cCount, const char16_t *pszFormat, va_list ap);
KP_CRT_API int _snwprintf(char16_t *pBuffer, size_t cCount, const char16_t *pszFormat, ...);
KP_CRT_API int _vsnprintf(char *pBuffer, size_t cCount, const char *pszFormat, va_list ap);
KP_CRT_API int _snprintf(char *pBuffer, size_t cCount, const char *pszFormat, ...);
/* Unbounded forms, as old device code calls them: the buffer must hold the whole text. */
KP_CRT_API int vswprintf(char16_t *pBuffer, const char16_t *pszFormat, va_list ap);
KP_CRT_API int swprintf(char16_t *pBuffer, const char16_t *pszFormat, ...);
/* The length the formatted text needs, without the NUL; -1 for a null format. */
KP_CRT_API int _vscwprintf(const char16_t *pszFormat, va_list ap);
KP_CRT_API int _vscprintf(const char *pszFormat, va_list ap);

/* ---- Character classes (platform/coredll/CharClass.cpp) ----------------------------------------
 * The device's class bits, as iswctype and _isctype take them. */
#define _UPPER 0x0001
#define _LOWER 0x0002
#define _DIGIT 0x0004
#define _SPACE 0x0008
#define _PUNCT 0x0010
#define _CONTROL 0x0020
#define _BLANK 0x0040
#define _HEX 0x0080
#define _ALPHA (0x0100 | _UPPER | _LOWER)

KP_CRT_API int iswctype(char16_t c, unsigned short wType);
KP_CRT_API int iswalpha(char16_t c);
KP_CRT_API int iswupper(char16_t c);
KP_CRT_API int iswlower(char16_t c);
KP_CRT_API int iswdigit(char16_t c);
KP_CRT_API int iswxdigit(char16_t c);
KP_CRT_API int iswspace(char16_t c);
KP_CRT_API int iswpunct(char16_t c);
KP_CRT_API int iswalnum(char16_t c);
KP_CRT_API int iswcntrl(char16_t c);
/* 8-bit classes in the C locale (ASCII only; bytes 0x80-0xFF belong to no class). */
KP_CRT_API int _isctype(int c, int nType);
KP_CRT_API int _stricmp(const char *a, const char *b);
KP_CRT_API int _strnicmp(const char *a, const char *b, size_t n);

/* ---- More wide string functions (platform/coredll/CharClass.cpp) ------------------------------ */
KP_CRT_API char16_t *wcsncat(char16_t *pszDst, const char16_t *pszSrc, size_t n);
KP_CRT_API char16_t *wcspbrk(const char16_t *psz, const char16_t *pszSet);
KP_CRT_API size_t wcsspn(const char16_t *psz, const char16_t *pszSet);
KP_CRT_API size_t wcscspn(const char16_t *psz, const char16_t *pszSet);
/* The device's two-argument wcstok: the position between calls is kept per thread. */
KP_CRT_API char16_t *wcstok(char16_t *psz, const char16_t *pszDelimiters);

/* ---- Numbers and text in the C locale (platform/coredll/NumberText.cpp) ------------------------
 * Integer texts: radix 2 to 36, lower-case digits; the signed forms print a '-' only in radix 10. */
KP_CRT_API char16_t *_itow(int nValue, char16_t *pszBuffer, int nRadix);
KP_CRT_API char16_t *_ltow(int32_t nValue, char16_t *pszBuffer, int nRadix);
KP_CRT_API char16_t *_ultow(uint32_t nValue, char16_t *pszBuffer, int nRadix);
KP_CRT_API char16_t *_i64tow(int64_t nValue, char16_t *pszBuffer, int nRadix);
KP_CRT_API char16_t *_ui64tow(uint64_t nValue, char16_t *pszBuffer, int nRadix);
/* Leading white space, an optional sign, decimal digits; overflow wraps as on the device. */
KP_CRT_API int32_t _wtol(const char16_t *psz);
KP_CRT_API int _wtoi(const char16_t *psz);
KP_CRT_API int64_t _wtoi64(const char16_t *psz);
KP_CRT_API int64_t _atoi64(const char *psz);
/* nDigits significant digits, fixed or exponent form as %g chooses, with the device's
 * spelling: a kept trailing point ("100.") and three-digit exponents ("1.5e+010"). */
KP_CRT_API char *_gcvt(double d, int nDigits, char *pszBuffer);
/* Fixed-point digits of d with nDigits decimals (platform/coredll/Fcvt.cpp): no point and no
 * sign, leading zeros dropped; *pnPoint is the point's position (negative when zeros follow the
 * point), *pnSign non-zero for negative d.  The text lives in a per-thread buffer that the next
 * call overwrites.  Infinities and NaN give the device's "1#INF00" and "1#QNAN0". */
KP_CRT_API char *_fcvt(double d, int nDigits, int *pnPoint, int *pnSign);
/* The device's atof: only decimal texts (no hexadecimal, infinity or NaN spellings; d and D
 * also mark an exponent), whatever the host's locale.  The C library declares atof itself (and
 * inlines it into strtod when optimising), so the device's code reaches this one by name. */
KP_CRT_API double _kp_atof(const char *psz);
#define atof _kp_atof
namespace std {
using ::_kp_atof;
}

#endif /* KP_KPCRT_H */
