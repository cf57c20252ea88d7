/*
 * Locale-aware comparison and case mapping of UTF-16 text: CompareStringW, CharUpperW,
 * CharLowerW, CharUpperBuffW and CharLowerBuffW, over ICU, the engine that the virtual
 * machine's text service uses too.
 *
 * Comparison strengths follow what the flags ask to ignore, as the text service does: ignoring
 * case keeps accents (secondary strength), ignoring accents keeps case (primary strength with
 * the case level on), ignoring both is primary strength.  The default locales (0, 1024, 2048)
 * stand for the device's user locale, French, like the virtual machine's default language.
 * Case mapping is Unicode's simple mapping, one unit for one unit, so a text never changes
 * length in place; surrogates are left alone.
 */
#include <windows.h>

#include <unicode/ucol.h>
#include <unicode/uchar.h>

#include <mutex>

namespace {

/* Collators by locale row and strength; opened on first use and kept for the process. */
enum { kRowFrench, kRowEnglish, kRowChinese, kRowRoot, kRows };
enum { kStrengthFull, kStrengthNoCase, kStrengthNoAccent, kStrengthNeither, kStrengths };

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

UCollator *OpenCollator(int nRow, int nStrength)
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
    if (U_FAILURE(err)) {
        ucol_close(pCollator);
        return nullptr;
    }
    return pCollator;
}

UCollator *Collator(int nRow, int nStrength)
{
    static std::mutex s_mutex;
    static UCollator *s_apCollators[kRows][kStrengths];
    std::lock_guard<std::mutex> lock(s_mutex);
    UCollator *&pSlot = s_apCollators[nRow][nStrength];
    if (!pSlot)
        pSlot = OpenCollator(nRow, nStrength);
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
    if (!a || !b || cchA < -1 || cchB < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UCollator *pCollator = Collator(LocaleRow(lcid), StrengthOf(dwFlags));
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
