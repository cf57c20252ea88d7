/*
 * Numbers and text in the device's C run time (kpcrt.h): integer texts in any radix, the
 * integer readers, _gcvt and atof.
 *
 * The device works in the C locale whatever the host's locale is, so nothing here asks the
 * C library's locale: the readers accept only their own spelling (white space, a sign, decimal
 * digits; for atof a point and an exponent marked e, E, d or D), never a hexadecimal,
 * infinity or NaN text, and the point is always '.'.  Integer readers do not check overflow:
 * the value wraps, as on the device.  _gcvt writes the device's spelling of %g, which keeps
 * the point of a whole number ("100.") and gives exponents three digits ("1.5e+010").
 */
#include <windows.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

const char kaDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

/* Writes the digits of u in the radix, with a '-' in front when asked; radix outside 2..36
 * gives an empty text. */
template <class C>
C *UnsignedToText(uint64_t u, bool fMinus, C *pszBuffer, int nRadix)
{
    if (!pszBuffer)
        return pszBuffer;
    if (nRadix < 2 || nRadix > 36) {
        pszBuffer[0] = 0;
        return pszBuffer;
    }
    char acWork[72];
    int i = 0;
    do {
        acWork[i++] = kaDigits[u % static_cast<unsigned>(nRadix)];
        u /= static_cast<unsigned>(nRadix);
    } while (u != 0);
    C *p = pszBuffer;
    if (fMinus)
        *p++ = '-';
    while (i > 0)
        *p++ = static_cast<C>(acWork[--i]);
    *p = 0;
    return pszBuffer;
}

/* The magnitude and sign of a signed value: negative only counts in radix 10. */
template <class C>
C *SignedToText(int64_t n, uint64_t uAsUnsigned, C *pszBuffer, int nRadix)
{
    if (nRadix == 10 && n < 0)
        return UnsignedToText(0 - static_cast<uint64_t>(n), true, pszBuffer, nRadix);
    return UnsignedToText(uAsUnsigned, false, pszBuffer, nRadix);
}

bool IsCSpace(int c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

/* White space, a sign and decimal digits; the value wraps in 64 bits. */
template <class C>
int64_t ReadInteger(const C *psz)
{
    if (!psz)
        return 0;
    while (IsCSpace(*psz) || (sizeof(C) > 1 && iswspace(static_cast<char16_t>(*psz))))
        ++psz;
    bool fMinus = false;
    if (*psz == '-' || *psz == '+')
        fMinus = *psz++ == '-';
    uint64_t u = 0;
    for (; *psz >= '0' && *psz <= '9'; ++psz)
        u = u * 10 + static_cast<uint64_t>(*psz - '0');
    return static_cast<int64_t>(fMinus ? 0 - u : u);
}

/* The C locale, for strtod, made once. */
locale_t CLocale()
{
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return s_locale;
}

} // namespace

char16_t *_itow(int nValue, char16_t *pszBuffer, int nRadix)
{
    return SignedToText<char16_t>(nValue, static_cast<uint32_t>(nValue), pszBuffer, nRadix);
}

char16_t *_ltow(int32_t nValue, char16_t *pszBuffer, int nRadix)
{
    return SignedToText<char16_t>(nValue, static_cast<uint32_t>(nValue), pszBuffer, nRadix);
}

char16_t *_ultow(uint32_t nValue, char16_t *pszBuffer, int nRadix)
{
    return UnsignedToText<char16_t>(nValue, false, pszBuffer, nRadix);
}

char16_t *_i64tow(int64_t nValue, char16_t *pszBuffer, int nRadix)
{
    return SignedToText<char16_t>(nValue, static_cast<uint64_t>(nValue), pszBuffer, nRadix);
}

char16_t *_ui64tow(uint64_t nValue, char16_t *pszBuffer, int nRadix)
{
    return UnsignedToText<char16_t>(nValue, false, pszBuffer, nRadix);
}

int32_t _wtol(const char16_t *psz) { return static_cast<int32_t>(ReadInteger(psz)); }
int _wtoi(const char16_t *psz) { return static_cast<int>(ReadInteger(psz)); }
int64_t _wtoi64(const char16_t *psz) { return ReadInteger(psz); }
int64_t _atoi64(const char *psz) { return ReadInteger(psz); }

char *_gcvt(double d, int nDigits, char *pszBuffer)
{
    if (!pszBuffer)
        return pszBuffer;
    if (nDigits < 1)
        nDigits = 1;
    if (nDigits > 40)
        nDigits = 40;
    if (!std::isfinite(d)) {
        strcpy(pszBuffer, std::isnan(d) ? "1.#QNAN" : (d < 0 ? "-1.#INF" : "1.#INF"));
        return pszBuffer;
    }
    /* The significant digits and the decimal exponent, as %e rounds them. */
    char szE[64];
    snprintf(szE, sizeof(szE), "%.*e", nDigits - 1, d);
    const char *pE = strchr(szE, 'e');
    int nExp = atoi(pE + 1);
    const bool fMinus = szE[0] == '-';
    char szDigits[48];
    int cDigits = 0;
    for (const char *p = szE + (fMinus ? 1 : 0); p < pE; ++p)
        if (*p != '.')
            szDigits[cDigits++] = *p;
    while (cDigits > 1 && szDigits[cDigits - 1] == '0')
        --cDigits; /* trailing zeros are dropped, the point stays */

    char *p = pszBuffer;
    if (fMinus)
        *p++ = '-';
    if (nExp < -4 || nExp >= nDigits) {
        *p++ = szDigits[0];
        *p++ = '.';
        for (int i = 1; i < cDigits; ++i)
            *p++ = szDigits[i];
        sprintf(p, "e%c%03d", nExp < 0 ? '-' : '+', nExp < 0 ? -nExp : nExp);
        return pszBuffer;
    }
    if (nExp < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = -1; i > nExp; --i)
            *p++ = '0';
        for (int i = 0; i < cDigits; ++i)
            *p++ = szDigits[i];
    } else {
        for (int i = 0; i <= nExp; ++i)
            *p++ = i < cDigits ? szDigits[i] : '0';
        *p++ = '.';
        for (int i = nExp + 1; i < cDigits; ++i)
            *p++ = szDigits[i];
    }
    *p = 0;
    return pszBuffer;
}

/* The device's atof (kpcrt.h maps the name here): only a decimal text is read. */
double _kp_atof(const char *psz)
{
    if (!psz)
        return 0.0;
    while (IsCSpace(static_cast<uint8_t>(*psz)))
        ++psz;
    /* Find the end of the accepted spelling: sign, digits, point, digits, exponent. */
    const char *p = psz;
    if (*p == '+' || *p == '-')
        ++p;
    size_t cMantissa = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        ++cMantissa;
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p)
            ++cMantissa;
    if (cMantissa == 0)
        return 0.0;
    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        const char *pExp = p + 1;
        if (*pExp == '+' || *pExp == '-')
            ++pExp;
        if (*pExp >= '0' && *pExp <= '9') {
            for (p = pExp; *p >= '0' && *p <= '9'; ++p) {
            }
        }
    }
    /* strtod reads that spelling the same way in the C locale once d and D are made e. */
    const size_t cb = static_cast<size_t>(p - psz);
    char szLocal[128];
    char *pszNumber = cb < sizeof(szLocal) ? szLocal : static_cast<char *>(malloc(cb + 1));
    if (!pszNumber)
        return 0.0;
    for (size_t i = 0; i < cb; ++i)
        pszNumber[i] = (psz[i] == 'd' || psz[i] == 'D') ? 'e' : psz[i];
    pszNumber[cb] = 0;
    double d = strtod_l(pszNumber, nullptr, CLocale());
    if (pszNumber != szLocal)
        free(pszNumber);
    return d;
}
