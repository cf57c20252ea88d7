/*
 * Locale-aware comparison and case mapping of UTF-16 text: CompareStringW, LCMapStringW,
 * CharUpperW, CharLowerW, CharUpperBuffW and CharLowerBuffW, over ICU, the engine that the
 * virtual machine's text service uses too.
 *
 * Comparison strengths follow what the flags ask to ignore, as the text service does: ignoring
 * case keeps accents (secondary strength), ignoring accents keeps case (primary strength with
 * the case level on), ignoring both is primary strength.  The default locales (0, 1024, 2048)
 * stand for the device's user locale, French, like the virtual machine's default language.
 * Case mapping is Unicode's simple mapping, one unit for one unit, so a text never changes
 * length in place; surrogates are left alone.  Ignoring symbols is ICU's "shifted" handling of
 * variable characters (punctuation, symbols, blanks).
 *
 * LCMapStringW works unit by unit, so its result is never longer than its source: symbols
 * (punctuation, symbols, separators and controls, the classes that the 8-bit tables call
 * ignorable) are dropped; a character loses its non-spacing marks through its canonical
 * decomposition ("\u00E9" gives "e"), but one whose decomposition leaves more than one base
 * character is kept whole; case is then mapped as CharUpperBuffW and CharLowerBuffW map it.
 *
 * Both calls keep a record of their last calls (KpCtl_GetTextCalls) for the tests of the
 * libraries that hand text to them.
 */
#include <windows.h>

#include <kpctl.h>

#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace {

/* Collators by locale row and strength; opened on first use and kept for the process. */
enum { kRowFrench, kRowEnglish, kRowChinese, kRowRoot, kRows };
enum { kStrengthFull, kStrengthNoCase, kStrengthNoAccent, kStrengthNeither, kStrengths };
enum { kSymbolsCount, kSymbolsIgnored, kSymbolModes };

/* The comparison flags CompareStringW knows; any other bit fails the call. */
constexpr DWORD kCompareFlags =
    NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH | SORT_STRINGSORT;
constexpr DWORD kMapFlags = LCMAP_LOWERCASE | LCMAP_UPPERCASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS;

/* The record of the last text calls. */
constexpr size_t kTextCallsKept = 64;
std::mutex g_textCallMutex;
KPCTL_TEXTCALL g_aTextCalls[kTextCallsKept];
size_t g_cTextCalls = 0; /* calls recorded since the last clearing; the newest at (n - 1) % kept */

void RecordTextCall(DWORD dwCall, LCID lcid, DWORD dwFlags, int cch1, int cch2)
{
    std::lock_guard<std::mutex> lock(g_textCallMutex);
    g_aTextCalls[g_cTextCalls % kTextCallsKept] = KPCTL_TEXTCALL{dwCall, lcid, dwFlags, cch1, cch2};
    ++g_cTextCalls;
}

const char *const kapszLocaleNames[kRows] = {"fr_FR", "en_US", "zh_CN", ""};

int LocaleRow(LCID lcid)
{
    switch (lcid & 0xFFFF) {
    case 0:
    case LOCALE_USER_DEFAULT:
    case LOCALE_SYSTEM_DEFAULT:
    case 1036: /* French (France) */
        return kRowFrench;
    case 1033: /* English (United States) */
        return kRowEnglish;
    case 2052: /* Chinese (PRC) */
        return kRowChinese;
    default:
        return kRowRoot;
    }
}

int StrengthOf(DWORD dwFlags)
{
    const bool fCase = (dwFlags & NORM_IGNORECASE) != 0;
    const bool fAccent = (dwFlags & NORM_IGNORENONSPACE) != 0;
    if (fCase && fAccent)
        return kStrengthNeither;
    if (fCase)
        return kStrengthNoCase;
    return fAccent ? kStrengthNoAccent : kStrengthFull;
}

UCollator *OpenCollator(int nRow, int nStrength, int nSymbols)
{
    UErrorCode err = U_ZERO_ERROR;
    UCollator *pCollator = ucol_open(kapszLocaleNames[nRow], &err);
    if (U_FAILURE(err))
        return nullptr;
    UColAttributeValue strength = UCOL_TERTIARY;
    UColAttributeValue caseLevel = UCOL_OFF;
    if (nStrength == kStrengthNoCase)
        strength = UCOL_SECONDARY;
    else if (nStrength == kStrengthNoAccent)
        strength = UCOL_PRIMARY, caseLevel = UCOL_ON;
    else if (nStrength == kStrengthNeither)
        strength = UCOL_PRIMARY;
    ucol_setAttribute(pCollator, UCOL_STRENGTH, strength, &err);
    ucol_setAttribute(pCollator, UCOL_CASE_LEVEL, caseLevel, &err);
    ucol_setAttribute(pCollator, UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
    ucol_setAttribute(pCollator, UCOL_ALTERNATE_HANDLING,
                      nSymbols == kSymbolsIgnored ? UCOL_SHIFTED : UCOL_NON_IGNORABLE, &err);
    if (nSymbols == kSymbolsIgnored)
        ucol_setMaxVariable(pCollator, UCOL_REORDER_CODE_SYMBOL, &err);
    if (U_FAILURE(err)) {
        ucol_close(pCollator);
        return nullptr;
    }
    return pCollator;
}

UCollator *Collator(int nRow, int nStrength, int nSymbols)
{
    static std::mutex s_mutex;
    static UCollator *s_apCollators[kRows][kStrengths][kSymbolModes];
    std::lock_guard<std::mutex> lock(s_mutex);
    UCollator *&pSlot = s_apCollators[nRow][nStrength][nSymbols];
    if (!pSlot)
        pSlot = OpenCollator(nRow, nStrength, nSymbols);
    return pSlot;
}

bool IsSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

char16_t Upper(char16_t c)
{
    if (IsSurrogate(c))
        return c;
    UChar32 u = u_toupper(c);
    return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

char16_t Lower(char16_t c)
{
    if (IsSurrogate(c))
        return c;
    UChar32 u = u_tolower(c);
    return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

/* A pointer whose high part is zero carries one character, not a text. */
bool IsCharacterPointer(LPWSTR psz)
{
    return (reinterpret_cast<uintptr_t>(psz) >> 16) == 0;
}

} // namespace

extern "C" int CompareStringW(LCID lcid, DWORD dwFlags, LPCWSTR a, int cchA, LPCWSTR b, int cchB)
{
    RecordTextCall(KPCTL_TEXTCALL_COMPARESTRING, lcid, dwFlags, cchA, cchB);
    if (dwFlags & ~kCompareFlags) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (!a || !b || cchA < -1 || cchB < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int nSymbols = (dwFlags & NORM_IGNORESYMBOLS) ? kSymbolsIgnored : kSymbolsCount;
    UCollator *pCollator = Collator(LocaleRow(lcid), StrengthOf(dwFlags), nSymbols);
    if (!pCollator) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    switch (ucol_strcoll(pCollator, a, cchA, b, cchB)) {
    case UCOL_LESS:
        return CSTR_LESS_THAN;
    case UCOL_GREATER:
        return CSTR_GREATER_THAN;
    default:
        return CSTR_EQUAL;
    }
}

extern "C" DWORD CharUpperBuffW(LPWSTR psz, DWORD cch)
{
    if (!psz)
        return 0;
    for (DWORD i = 0; i < cch; ++i)
        psz[i] = Upper(psz[i]);
    return cch;
}

extern "C" DWORD CharLowerBuffW(LPWSTR psz, DWORD cch)
{
    if (!psz)
        return 0;
    for (DWORD i = 0; i < cch; ++i)
        psz[i] = Lower(psz[i]);
    return cch;
}

extern "C" LPWSTR CharUpperW(LPWSTR psz)
{
    if (IsCharacterPointer(psz))
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(Upper(static_cast<char16_t>(reinterpret_cast<uintptr_t>(psz)))));
    for (LPWSTR p = psz; *p != 0; ++p)
        *p = Upper(*p);
    return psz;
}

extern "C" LPWSTR CharLowerW(LPWSTR psz)
{
    if (IsCharacterPointer(psz))
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(Lower(static_cast<char16_t>(reinterpret_cast<uintptr_t>(psz)))));
    for (LPWSTR p = psz; *p != 0; ++p)
        *p = Lower(*p);
    return psz;
}

/* ---- LCMapStringW ---------------------------------------------------------------------------- */

namespace {

/* Punctuation, symbols, separators and controls. */
bool IsSymbol(char16_t c)
{
    return (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK | U_GC_CC_MASK)) != 0;
}

/* The unit without its non-spacing marks: false when nothing is left (the unit is a mark). */
bool WithoutMarks(const UNormalizer2 *pNfd, char16_t c, char16_t *pcOut)
{
    *pcOut = c;
    if (IsSurrogate(c))
        return true;
    UChar aDecomposition[32];
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = unorm2_getDecomposition(pNfd, c, aDecomposition, 32, &err);
    if (U_FAILURE(err) || n <= 0) {
        aDecomposition[0] = c;
        n = 1;
    }
    int nKept = 0;
    UChar32 cKept = c;
    for (int32_t i = 0; i < n;) {
        UChar32 u;
        U16_NEXT(aDecomposition, i, n, u);
        if (u_charType(u) == U_NON_SPACING_MARK)
            continue;
        ++nKept;
        cKept = u;
    }
    /* More than one base character (or one outside the BMP) would change the text's length:
     * keep the unit whole. */
    if (nKept == 1 && cKept <= 0xFFFF)
        *pcOut = static_cast<char16_t>(cKept);
    else if (nKept == 0)
        return false;
    return true;
}

} // namespace

extern "C" int LCMapStringW(LCID lcid, DWORD dwFlags, LPCWSTR pSrc, int cchSrc, LPWSTR pDst, int cchDst)
{
    RecordTextCall(KPCTL_TEXTCALL_LCMAPSTRING, lcid, dwFlags, cchSrc, cchDst);
    const DWORD dwCase = dwFlags & (LCMAP_LOWERCASE | LCMAP_UPPERCASE);
    if ((dwFlags & ~kMapFlags) || dwFlags == 0 || dwCase == (LCMAP_LOWERCASE | LCMAP_UPPERCASE)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (!pSrc || cchSrc == 0 || cchSrc < -1 || cchDst < 0 || (cchDst > 0 && !pDst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2 *pNfd = (dwFlags & NORM_IGNORENONSPACE) ? unorm2_getNFDInstance(&err) : nullptr;
    if (U_FAILURE(err)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    /* With -1 the NUL is part of the text but not of what is mapped: it stays at the end. */
    const bool bWithNul = cchSrc == -1;
    int nContent = cchSrc;
    if (bWithNul) {
        nContent = 0;
        while (pSrc[nContent] != 0)
            ++nContent;
    }
    std::u16string out;
    out.reserve(static_cast<size_t>(nContent) + 1);
    for (int i = 0; i < nContent; ++i) {
        char16_t c = pSrc[i];
        if ((dwFlags & NORM_IGNORESYMBOLS) && IsSymbol(c))
            continue;
        if (pNfd && !WithoutMarks(pNfd, c, &c))
            continue;
        if (dwCase == LCMAP_UPPERCASE)
            c = Upper(c);
        else if (dwCase == LCMAP_LOWERCASE)
            c = Lower(c);
        out.push_back(c);
    }
    if (bWithNul)
        out.push_back(0);
    const int nResult = static_cast<int>(out.size());
    if (cchDst == 0)
        return nResult;
    if (nResult > cchDst) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(out.begin(), out.end(), pDst);
    return nResult;
}

/* ---- Record of text calls ------------------------------------------------------------------- */

extern "C" size_t KpCtl_GetTextCalls(KPCTL_TEXTCALL *pCalls, size_t cMax)
{
    std::lock_guard<std::mutex> lock(g_textCallMutex);
    const size_t cKept = g_cTextCalls < kTextCallsKept ? g_cTextCalls : kTextCallsKept;
    const size_t iFirst = g_cTextCalls - cKept;
    for (size_t i = 0; pCalls && i < cKept && i < cMax; ++i)
        pCalls[i] = g_aTextCalls[(iFirst + i) % kTextCallsKept];
    return cKept;
}

extern "C" void KpCtl_ClearTextCalls(void)
{
    std::lock_guard<std::mutex> lock(g_textCallMutex);
    g_cTextCalls = 0;
}
