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

#endif /* KP_KPCRT_H */
