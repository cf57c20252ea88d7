/*
 * Comparison and mapping through the virtual machine's text service (see TextCompare.h).
 *
 * A single character is handed to the service as a one-character text in its own storage, and
 * a mapped character comes back in a two-character area set to zeros first, so that a mapping
 * to nothing reads as 0.
 */
#include "TextCompare.h"

#include "Charset.h"
#include "TextCore.h"
#include "VmServices.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Asks the virtual machine's text service to compare or map text and settles what the caller gets
// when there is none. A typical call fetches the service pointer, takes the fallback if it is
// null, resolves the locale and passes the flags on with the library's own bit removed. Thin
// wrappers on that path add the null, empty, case and prefix rules, or allocate room for a mapped
// text. nCompareStringsN stands apart: it calls CompareStringW directly and needs the service only
// for the current locale. No state is kept here between calls.
constexpr DWORD kCurrent = TEXT_FLAG_CURRENT_LOCALE;

/* The locale for an entry that takes one: the given one, or the machine's current one when the
 * caller asked for it (the flag is then removed). */
DWORD ResolveLocale(IXTextService *pService, DWORD &dwFlags, DWORD dwLocale)
{
    if (!(dwFlags & kCurrent))
        return dwLocale;
    // The bit is cleared in the caller's own variable. Callers therefore resolve the locale in a
    // separate statement first: inside the argument list of the service call, the flags could be
    // read before they are cleared.
    dwFlags &= ~kCurrent;
    return static_cast<DWORD>(pService->nGetLocale());
}

bool IsEmpty(const WCHAR *psz) { return !psz || *psz == 0; }

/* Without a text service (a library that attached without asking for it) the platform's own
 * comparison decides, with the same flags (nPlatformCompare, TextCore.h): answering "equal"
 * would make every lookup by name find the first row and every list of addresses lose all but
 * one.  An 8-bit character is in the machine's code page, 1252 when it cannot be asked. */
int PlatformCompareA(char c1, char c2, DWORD dwFlags)
{
    // The cast to BYTE comes first because a plain char may be signed: 0xE9 would otherwise widen
    // to a negative number instead of 233.
    const WCHAR w1 = wcCp1252ToUnicode(static_cast<BYTE>(c1));
    const WCHAR w2 = wcCp1252ToUnicode(static_cast<BYTE>(c2));
    return nPlatformCompare(&w1, 1, &w2, 1, dwFlags);
}

} // namespace

int nVmCompareStrings(const WCHAR *a, const WCHAR *b, DWORD dwFlags)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return nPlatformCompare(a, -1, b, -1, dwFlags);
    // The current-locale case has its own service entry, so no locale is looked up. The length -1
    // means that the text runs to its NUL.
    if (dwFlags & kCurrent)
        return pService->nCompareCurrent(dwFlags & ~kCurrent, a, -1, b, -1);
    return pService->nCompare(TEXT_LOCALE_COMPARE, dwFlags, a, -1, b, -1);
}

int nVmCompareStringsEx(const char *a, const char *b, DWORD dwFlags)
{
    IXTextService *pService = GetTextServices();
    if (!pService) {
        // The 8-bit texts are in the machine's code page, 1252 when it cannot be asked.
        auto widen = [](const char *psz) {
            // A null text widens to an empty one, so in this fallback null and "" compare alike.
            std::u16string s;
            for (; psz && *psz; ++psz)
                s.push_back(wcCp1252ToUnicode(static_cast<BYTE>(*psz)));
            return s;
        };
        // Both copies are named locals so that the c_str() pointers stay valid during the
        // comparison.
        std::u16string wa = widen(a), wb = widen(b);
        return nPlatformCompare(wa.c_str(), -1, wb.c_str(), -1, dwFlags);
    }
    if (dwFlags & kCurrent)
        return pService->nCompareCurrentA((dwFlags & ~kCurrent) | TEXT_FLAG_ANSI, a, -1, b, -1);
    return pService->nCompareA(TEXT_LOCALE_COMPARE, dwFlags | TEXT_FLAG_ANSI, a, -1, b, -1);
}

int nVmCompareStringsNull(const WCHAR *a, const WCHAR *b, DWORD dwFlags)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    return nVmCompareStrings(a, b, dwFlags);
}

// The pair of empty texts is settled first, so null against "" gives 0. After that a null b means
// that a has content, hence 1. A null a is replaced by "" before the comparison, while a non-null
// empty b is passed on as it is.
int nVmCompareStringsEmpty(const WCHAR *a, const WCHAR *b, DWORD dwFlags)
{
    if (IsEmpty(a) && IsEmpty(b))
        return 0;
    if (!b)
        return 1;
    return nVmCompareStrings(a ? a : u"", b, dwFlags);
}

// Bit 1 ignores case and bit 2 ignores accents, as in CompareStringW. They are added to the
// caller's flags, so calling this with 2 compares with 3 and ignores both.
int nVmCompareStringsNoCase(const WCHAR *a, const WCHAR *b, DWORD dwFlags) { return nVmCompareStrings(a, b, dwFlags | 1); }
int nVmCompareStringsNoAccent(const WCHAR *a, const WCHAR *b, DWORD dwFlags) { return nVmCompareStrings(a, b, dwFlags | 2); }
int nVmCompareStringsExNoCase(const char *a, const char *b, DWORD dwFlags) { return nVmCompareStringsEx(a, b, dwFlags | 1); }

// The fallback takes the flags before anything is added: TEXT_FLAG_COUNTED is meant for the
// service and goes only there.
int nVmCompareRuns(const WCHAR *a, int cchA, const WCHAR *b, int cchB, DWORD dwFlags)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return nPlatformCompare(a, cchA, b, cchB, dwFlags);
    DWORD dwLocale = ResolveLocale(pService, dwFlags, TEXT_LOCALE_COMPARE);
    return pService->nCompare(dwLocale, dwFlags | TEXT_FLAG_COUNTED, a, cchA, b, cchB);
}

int nVmCompareChar(WCHAR c1, WCHAR c2, DWORD dwFlags)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return nPlatformCompare(&c1, 1, &c2, 1, dwFlags);
    DWORD dwLocale = ResolveLocale(pService, dwFlags, TEXT_LOCALE_COMPARE);
    return pService->nCompare(dwLocale, dwFlags | TEXT_FLAG_COUNTED, &c1, 1, &c2, 1);
}

// The 8-bit character comparison uses the mapping locale, whereas nVmCompareStringsEx compares
// whole 8-bit texts in the comparison locale.
int nVmCompareCharA(char c1, char c2, DWORD dwFlags)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return PlatformCompareA(c1, c2, dwFlags);
    DWORD dwLocale = ResolveLocale(pService, dwFlags, TEXT_LOCALE_MAP);
    return pService->nCompareA(dwLocale, dwFlags | TEXT_FLAG_COUNTED, &c1, 1, &c2, 1);
}

// The flags are fixed at 3, which ignores case and accents, and are passed without
// TEXT_FLAG_COUNTED. nCompareTrimmedNoCase calls this for each pair of characters.
int nVmCompareCharsNoCase(WCHAR c1, WCHAR c2)
{
    IXTextService *pService = GetTextServices();
    return pService ? pService->nCompare(TEXT_LOCALE_COMPARE, 3, &c1, 1, &c2, 1) : nPlatformCompare(&c1, 1, &c2, 1, 3);
}

int nVmCompareCharsNoCaseA(char c1, char c2)
{
    IXTextService *pService = GetTextServices();
    return pService ? pService->nCompareA(TEXT_LOCALE_MAP, 3, &c1, 1, &c2, 1) : PlatformCompareA(c1, c2, 3);
}

// Only the space character is trimmed; tabs and line ends count as text. The lengths are taken
// after the leading blanks are skipped, so an all-blank text ends with length 0 and the trailing
// loops cannot run below its start. With "  Ab " and "abc" the lengths are 2 and 3, both pairs
// match, and the shorter text sorts first: -1.
int nCompareTrimmedNoCase(const CXSharedString &handle, const WCHAR *pszText)
{
    const WCHAR *a = handle.pszText();
    const WCHAR *b = pszText ? pszText : u"";
    while (*a == u' ')
        ++a;
    while (*b == u' ')
        ++b;
    size_t cchA = wcslen(a);
    size_t cchB = wcslen(b);
    while (cchA > 0 && a[cchA - 1] == u' ')
        --cchA;
    while (cchB > 0 && b[cchB - 1] == u' ')
        --cchB;
    if (cchA == 0 || cchB == 0)
        return cchA == cchB ? 0 : (cchA == 0 ? -1 : 1);
    const size_t cchShorter = cchA < cchB ? cchA : cchB;
    for (size_t i = 0; i < cchShorter; ++i) {
        int n = nVmCompareCharsNoCase(a[i], b[i]);
        if (n != 0)
            return n;
    }
    return cchA == cchB ? 0 : (cchA < cchB ? -1 : 1);
}

int nCompareStringsN(const WCHAR *a, const WCHAR *b, int n, DWORD dwFlags)
{
    LCID lcid = TEXT_LOCALE_COMPARE;
    if (dwFlags & kCurrent) {
        dwFlags &= ~kCurrent;
        IXTextService *pService = GetTextServices();
        // Without a service the current locale is unknown, so the user's default stands in and the
        // comparison still takes place.
        lcid = pService ? static_cast<LCID>(pService->nGetLocale()) : TEXT_LOCALE_COMPARE;
    }
    // Counts up to n units but stops at the NUL, so a short text is not read past its end. A null
    // text, or an n of 0 or less, counts as 0.
    auto counted = [n](const WCHAR *psz) {
        int cch = 0;
        while (psz && cch < n && psz[cch] != 0)
            ++cch;
        return cch;
    };
    int nResult = CompareStringW(lcid, dwFlags, a ? a : u"", counted(a), b ? b : u"", counted(b));
    // CompareStringW answers 1, 2 or 3, and 0 on failure, so subtracting 2 gives the usual signs.
    // A failure becomes -2, which is negative too: a caller that must tell it from "a sorts first"
    // has to test for -2 itself.
    return nResult - 2;
}

int nCompareStringsNNull(const WCHAR *a, const WCHAR *b, int n, DWORD dwFlags)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    return nCompareStringsN(a, b, n, dwFlags);
}

// The prefix is the first parameter here but the second text of the comparison. For prefix "re:"
// and text "RE: hello" only three units of each are compared, giving TRUE. A failed system call
// gives -2, which is not 0, so the answer is FALSE.
BOOL bStartsWithNoCase(const WCHAR *pszPrefix, const WCHAR *pszText)
{
    const size_t cchPrefix = pszPrefix ? wcslen(pszPrefix) : 0;
    const size_t cchText = pszText ? wcslen(pszText) : 0;
    if (cchText < cchPrefix)
        return FALSE;
    return nCompareStringsN(pszText, pszPrefix, static_cast<int>(cchPrefix), 3) == 0;
}

int nMapStringA(DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return 0;
    DWORD dwLocale = ResolveLocale(pService, dwFlags, TEXT_LOCALE_MAP);
    return pService->nMapA(dwLocale, dwFlags, pDst, cbDst, pSrc, cbSrc);
}

// Passing no buffer asks only for the length. The added 1 also keeps the result at 1 or more when
// the mapping answers 0, which lets the allocating functions write a terminator without a further
// test.
int nMapStringSize(DWORD dwFlags, const WCHAR *pSrc, int cchSrc)
{
    return nMapString(dwFlags, nullptr, 0, pSrc, cchSrc) + 1;
}

int nMapStringSizeA(DWORD dwFlags, const char *pSrc, int cbSrc)
{
    return nMapStringA(dwFlags, nullptr, 0, pSrc, cbSrc) + 1;
}

/* The locale is fixed by the character set, so the flags go to the service as they stand. */
int nMapStringForCharset(int nCharset, DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return 0;
    const DWORD dwLocale = static_cast<DWORD>(nLanguageFromCharset(nCharset));
    return pService->nMap(dwLocale, dwFlags, pDst, cchDst, pSrc, cchSrc);
}

int nMapStringForCharsetA(int nCharset, DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return 0;
    const DWORD dwLocale = static_cast<DWORD>(nLanguageFromCharset(nCharset));
    return pService->nMapA(dwLocale, dwFlags, pDst, cbDst, pSrc, cbSrc);
}

BOOL bMapStringAlloc(DWORD dwFlags, WCHAR **ppResult, const WCHAR *pSrc)
{
    if (!ppResult)
        return FALSE;
    // Sizing and mapping must use the same flags and source, or the room would not match the text.
    const int cch = nMapStringSize(dwFlags, pSrc, -1);
    WCHAR *p = static_cast<WCHAR *>(malloc(static_cast<size_t>(cch) * sizeof(WCHAR)));
    *ppResult = p;
    if (!p)
        return FALSE;
    // The last unit is set before the mapping runs. If the mapping answers 0, the room is a single
    // unit and the result is a valid empty text.
    p[cch - 1] = 0;
    nMapString(dwFlags, p, cch, pSrc, -1);
    return TRUE;
}

BOOL bMapStringAllocA(DWORD dwFlags, char **ppResult, const char *pSrc)
{
    if (!ppResult)
        return FALSE;
    const int cb = nMapStringSizeA(dwFlags, pSrc, -1);
    char *p = static_cast<char *>(malloc(static_cast<size_t>(cb)));
    *ppResult = p;
    if (!p)
        return FALSE;
    p[cb - 1] = 0;
    nMapStringA(dwFlags, p, cb, pSrc, -1);
    return TRUE;
}

WCHAR *pszMappedCopy(const WCHAR *pszText)
{
    const size_t cch = pszText ? wcslen(pszText) : 0;
    WCHAR *p = static_cast<WCHAR *>(malloc((cch + 1) * sizeof(WCHAR)));
    if (!p)
        return nullptr;
    /* A mapping may lengthen the text (full case mapping): what does not fit is cut. */
    int n = nMapString(3, p, static_cast<int>(cch + 1), pszText ? pszText : u"", -1);
    // The terminator goes at n only when the mapping gave fewer units than the source; otherwise
    // it goes at cch, the last unit of the block. For a source of 5 units, n = 3 ends the copy at
    // index 3, while n = 6 or a negative n ends it at index 5.
    p[n >= 0 && static_cast<size_t>(n) < cch ? n : cch] = 0;
    return p;
}

// Without a service *pc is left untouched, so a caller must set it beforehand or check for the
// answer 0. With a service it is always written, and it becomes 0 when the character maps to
// nothing.
int nMapChar(DWORD dwFlags, WCHAR *pc, WCHAR c)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return 0;
    DWORD dwLocale = ResolveLocale(pService, dwFlags, TEXT_LOCALE_MAP);
    WCHAR aw[2] = {0, 0};
    int n = pService->nMap(dwLocale, dwFlags, aw, 2, &c, 1);
    if (pc)
        *pc = aw[0];
    return n;
}

int nMapCharA(DWORD dwFlags, char *pc, char c)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return 0;
    DWORD dwLocale = ResolveLocale(pService, dwFlags, TEXT_LOCALE_MAP);
    char ab[2] = {0, 0};
    int n = pService->nMapA(dwLocale, dwFlags, ab, 2, &c, 1);
    if (pc)
        *pc = ab[0];
    return n;
}

int nMapCharFold(WCHAR *pc, WCHAR c) { return nMapChar(3, pc, c); }

// A character is ignorable when this mapping removes it, seen as a count of 0 or a first unit of
// 0. Without a service no character is reported as ignorable.
BOOL bIsIgnorableChar(WCHAR c)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return FALSE;
    WCHAR aw[2] = {0, 0};
    int n = pService->nMap(TEXT_LOCALE_COMPARE, TEXT_MAP_IGNORABLE, aw, 2, &c, 1);
    return n == 0 || aw[0] == 0;
}

BOOL bIsIgnorableCharA(char c)
{
    IXTextService *pService = GetTextServices();
    if (!pService)
        return FALSE;
    char ab[2] = {0, 0};
    int n = pService->nMapA(TEXT_LOCALE_MAP, TEXT_MAP_IGNORABLE, ab, 2, &c, 1);
    return n == 0 || ab[0] == 0;
}

namespace {

void MapBytes(char *psz, int n, DWORD dwFlags)
{
    IXTextService *pService = GetTextServices();
    if (!pService || !psz)
        return;
    for (int i = 0; (n < 0 || i < n) && psz[i] != 0; ++i) {
        char ab[2] = {0, 0};
        // A byte is replaced only by a real result. Storing a 0 would cut the text short at this
        // place, so a byte that maps to nothing keeps its old value.
        if (pService->nMapA(TEXT_LOCALE_COMPARE, dwFlags, ab, 2, &psz[i], 1) > 0 && ab[0] != 0)
            psz[i] = ab[0];
    }
}

} // namespace

void StrUpperA(char *psz) { MapBytes(psz, -1, TEXT_MAP_UPPER); }
// A negative n is turned into 0 here because MapBytes takes a negative count to mean "up to the
// NUL".
void StrUpperNA(char *psz, int n) { MapBytes(psz, n < 0 ? 0 : n, TEXT_MAP_UPPER); }
void StrLowerA(char *psz) { MapBytes(psz, -1, TEXT_MAP_LOWER); }
void StrLowerNA(char *psz, int n) { MapBytes(psz, n < 0 ? 0 : n, TEXT_MAP_LOWER); }

INT_PTR nTextServiceQuery(INT_PTR a, INT_PTR b)
{
    IXTextService *pService = GetTextServices();
    return pService ? pService->nQuery(a, b) : 0;
}

INT_PTR nTextServiceQueryOr0(INT_PTR a, INT_PTR b)
{
    INT_PTR n = nTextServiceQuery(a, b);
    return n == 127 ? 0 : n;
}

// 1252 is the answer when there is no service to examine the bytes.
int nTextServiceCodePageA(const char *psz, int cb)
{
    IXTextService *pService = GetTextServices();
    return pService ? pService->nGetCodePageA(psz, cb) : 1252;
}

int nTextServiceLocale()
{
    IXTextService *pService = GetTextServices();
    return pService ? pService->nGetLocale() : static_cast<int>(TEXT_LOCALE_COMPARE);
}

INT_PTR nTextServiceLocaleQuery(DWORD dwLocale, INT_PTR v1, INT_PTR v2, INT_PTR v3, INT_PTR v4)
{
    IXTextService *pService = GetTextServices();
    return pService ? pService->nLocaleQuery(dwLocale, v1, v2, v3, v4) : 0;
}

INT_PTR nTextServiceQuery2(INT_PTR a, INT_PTR b)
{
    IXTextService *pService = GetTextServices();
    return pService ? pService->nQuery2(a, b) : 0;
}
