/*
 * Character classes of the device's C run time, and the wide string functions that work with
 * sets of characters (kpcrt.h).
 *
 * UTF-16 classes come from ICU's character properties, so that accented and non-Latin letters
 * are letters and U+00A0 is white space, as on the device; the hexadecimal class is ASCII only,
 * because the callers turn a hexadecimal digit into its value by arithmetic on ASCII.  The 8-bit
 * classes are those of the C locale: ASCII only, whatever the host's locale says.
 */
#include <windows.h>

#include <unicode/uchar.h>

namespace {

/* The class bits of one UTF-16 unit. */
unsigned ClassBits(char16_t c)
{
    const UChar32 u = c;
    unsigned n = 0;
    if (u_isupper(u))
        n |= _UPPER;
    if (u_islower(u))
        n |= _LOWER;
    if (u_isdigit(u))
        n |= _DIGIT;
    if ((c >= 9 && c <= 13) || u_isUWhiteSpace(u))
        n |= _SPACE;
    if (u_isgraph(u) && !u_isalnum(u))
        n |= _PUNCT;
    if (u_iscntrl(u))
        n |= _CONTROL;
    if (c == u' ' || c == u'\t' || u_isblank(u))
        n |= _BLANK;
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))
        n |= _HEX;
    if (u_isalpha(u))
        n |= 0x0100;
    return n;
}

/* The C locale's class bits of one byte: ASCII only. */
unsigned AsciiClassBits(int c)
{
    if (c < 0 || c > 127)
        return 0;
    unsigned n = 0;
    if (c >= 'A' && c <= 'Z')
        n |= _UPPER | 0x0100;
    if (c >= 'a' && c <= 'z')
        n |= _LOWER | 0x0100;
    if (c >= '0' && c <= '9')
        n |= _DIGIT;
    if ((c >= 9 && c <= 13) || c == ' ')
        n |= _SPACE;
    if (c > 32 && c < 127 && !(n & (_UPPER | _LOWER | _DIGIT)))
        n |= _PUNCT;
    if (c < 32 || c == 127)
        n |= _CONTROL;
    if (c == ' ' || c == '\t')
        n |= _BLANK;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
        n |= _HEX;
    return n;
}

int AsciiLower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

bool InSet(char16_t c, const char16_t *pszSet)
{
    for (; *pszSet != 0; ++pszSet)
        if (*pszSet == c)
            return true;
    return false;
}

thread_local char16_t *tpszTokenNext = nullptr;

} // namespace

int iswctype(char16_t c, unsigned short wType) { return static_cast<int>(ClassBits(c) & wType); }
int iswalpha(char16_t c) { return iswctype(c, _ALPHA); }
int iswupper(char16_t c) { return iswctype(c, _UPPER); }
int iswlower(char16_t c) { return iswctype(c, _LOWER); }
int iswdigit(char16_t c) { return iswctype(c, _DIGIT); }
int iswxdigit(char16_t c) { return iswctype(c, _HEX); }
int iswspace(char16_t c) { return iswctype(c, _SPACE); }
int iswpunct(char16_t c) { return iswctype(c, _PUNCT); }
int iswalnum(char16_t c) { return iswctype(c, _ALPHA | _DIGIT); }
int iswcntrl(char16_t c) { return iswctype(c, _CONTROL); }

int _isctype(int c, int nType) { return static_cast<int>(AsciiClassBits(c) & static_cast<unsigned>(nType)); }

int _strnicmp(const char *a, const char *b, size_t n)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (size_t i = 0; i < n; ++i) {
        int ca = AsciiLower(static_cast<uint8_t>(a[i]));
        int cb = AsciiLower(static_cast<uint8_t>(b[i]));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
    return 0;
}

int _stricmp(const char *a, const char *b) { return _strnicmp(a, b, static_cast<size_t>(-1)); }

char16_t *wcsncat(char16_t *pszDst, const char16_t *pszSrc, size_t n)
{
    if (!pszDst || !pszSrc)
        return pszDst;
    char16_t *p = pszDst + wcslen(pszDst);
    for (size_t i = 0; i < n && pszSrc[i] != 0; ++i)
        *p++ = pszSrc[i];
    *p = 0;
    return pszDst;
}

char16_t *wcspbrk(const char16_t *psz, const char16_t *pszSet)
{
    if (!psz || !pszSet)
        return nullptr;
    for (; *psz != 0; ++psz)
        if (InSet(*psz, pszSet))
            return const_cast<char16_t *>(psz);
    return nullptr;
}

size_t wcsspn(const char16_t *psz, const char16_t *pszSet)
{
    if (!psz || !pszSet)
        return 0;
    size_t n = 0;
    while (psz[n] != 0 && InSet(psz[n], pszSet))
        ++n;
    return n;
}

size_t wcscspn(const char16_t *psz, const char16_t *pszSet)
{
    if (!psz)
        return 0;
    size_t n = 0;
    while (psz[n] != 0 && !(pszSet && InSet(psz[n], pszSet)))
        ++n;
    return n;
}

char16_t *wcstok(char16_t *psz, const char16_t *pszDelimiters)
{
    if (!psz)
        psz = tpszTokenNext;
    if (!psz || !pszDelimiters)
        return nullptr;
    psz += wcsspn(psz, pszDelimiters);
    if (*psz == 0) {
        tpszTokenNext = nullptr;
        return nullptr;
    }
    char16_t *pEnd = psz + wcscspn(psz, pszDelimiters);
    if (*pEnd != 0)
        *pEnd++ = 0;
    tpszTokenNext = pEnd;
    return psz;
}
