/*
 * The device's C run time for UTF-16 text (kpcrt.h): the wide string functions on char16_t.
 * Linux's own wide functions work on a 32-bit type, so the device's code reaches these
 * overloads instead.  Case mapping is Unicode's simple mapping of single units through ICU;
 * case-blind comparisons compare lower-cased units and answer their difference, as the
 * device's run time does.  A null text is read as an empty one rather than crashing.
 */
#include <windows.h>

#include <unicode/uchar.h>

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* The address sanitizer's build, as either compiler tells it. */
#if defined(__SANITIZE_ADDRESS__)
#define KP_WIDE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KP_WIDE_SANITIZED 1
#endif
#endif

namespace {

const char16_t kEmpty[1] = {0};

const char16_t *OrEmpty(const char16_t *psz)
{
    return psz == nullptr ? kEmpty : psz;
}

int Difference(char16_t a, char16_t b)
{
    return static_cast<int>(a) - static_cast<int>(b);
}

bool IsSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

} // namespace

size_t wcslen(const char16_t *psz)
{
    psz = OrEmpty(psz);
    size_t n = 0;
#if defined(__SSE2__) && !defined(KP_WIDE_SANITIZED)
    /* Long texts (a whole feed is measured before it is parsed) are scanned eight units at a
     * time once aligned: an aligned 16-byte read never crosses into another page, so reading
     * past the terminator within its block is safe (the address sanitizer would still report
     * it, hence the plain loop in that build). */
    const auto address = reinterpret_cast<uintptr_t>(psz);
    if (address % 2 == 0) {
        for (; (address + 2 * n) % 16 != 0; ++n)
            if (psz[n] == 0)
                return n;
        const __m128i zero = _mm_setzero_si128();
        for (;; n += 8) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(psz + n));
            const int nMask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero));
            if (nMask != 0)
                return n + size_t(__builtin_ctz(unsigned(nMask))) / 2;
        }
    }
#endif
    while (psz[n] != 0)
        ++n;
    return n;
}

char16_t *wcscpy(char16_t *pszDst, const char16_t *pszSrc)
{
    if (pszDst == nullptr)
        return pszDst;
    pszSrc = OrEmpty(pszSrc);
    size_t i = 0;
    do {
        pszDst[i] = pszSrc[i];
    } while (pszSrc[i++] != 0);
    return pszDst;
}

char16_t *wcsncpy(char16_t *pszDst, const char16_t *pszSrc, size_t n)
{
    if (pszDst == nullptr)
        return pszDst;
    pszSrc = OrEmpty(pszSrc);
    size_t i = 0;
    for (; i < n && pszSrc[i] != 0; ++i)
        pszDst[i] = pszSrc[i];
    for (; i < n; ++i)
        pszDst[i] = 0;
    return pszDst;
}

char16_t *wcscat(char16_t *pszDst, const char16_t *pszSrc)
{
    if (pszDst == nullptr)
        return pszDst;
    wcscpy(pszDst + wcslen(pszDst), pszSrc);
    return pszDst;
}

int wcscmp(const char16_t *a, const char16_t *b)
{
    return wcsncmp(a, b, static_cast<size_t>(-1));
}

int wcsncmp(const char16_t *a, const char16_t *b, size_t n)
{
    a = OrEmpty(a);
    b = OrEmpty(b);
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i] || a[i] == 0)
            return Difference(a[i], b[i]);
    }
    return 0;
}

char16_t *wcschr(const char16_t *psz, char16_t c)
{
    if (psz == nullptr)
        return nullptr;
    for (;; ++psz) {
        if (*psz == c)
            return const_cast<char16_t *>(psz);
        if (*psz == 0)
            return nullptr;
    }
}

char16_t *wcsrchr(const char16_t *psz, char16_t c)
{
    if (psz == nullptr)
        return nullptr;
    const char16_t *pLast = nullptr;
    for (;; ++psz) {
        if (*psz == c)
            pLast = psz;
        if (*psz == 0)
            return const_cast<char16_t *>(pLast);
    }
}

char16_t *wcsstr(const char16_t *psz, const char16_t *pszFind)
{
    if (psz == nullptr)
        return nullptr;
    pszFind = OrEmpty(pszFind);
    size_t cFind = wcslen(pszFind);
    for (; *psz != 0 || cFind == 0; ++psz) {
        if (wcsncmp(psz, pszFind, cFind) == 0)
            return const_cast<char16_t *>(psz);
        if (*psz == 0)
            break;
    }
    return nullptr;
}

char16_t towupper(char16_t c)
{
    if (IsSurrogate(c))
        return c;
    UChar32 mapped = u_toupper(c);
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

char16_t towlower(char16_t c)
{
    if (IsSurrogate(c))
        return c;
    UChar32 mapped = u_tolower(c);
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

int _wcsnicmp(const char16_t *a, const char16_t *b, size_t n)
{
    a = OrEmpty(a);
    b = OrEmpty(b);
    for (size_t i = 0; i < n; ++i) {
        char16_t ca = towlower(a[i]);
        char16_t cb = towlower(b[i]);
        if (ca != cb || ca == 0)
            return Difference(ca, cb);
    }
    return 0;
}

int _wcsicmp(const char16_t *a, const char16_t *b)
{
    return _wcsnicmp(a, b, static_cast<size_t>(-1));
}
