/*
 * The text service (see TextService.h).
 *
 * Comparisons go through an ICU collator for the locale, at the strength the flags ask for,
 * and answer -1, 0 or 1.  Mappings work on the whole text: accents are removed by decomposing
 * (NFD), dropping the non-spacing marks and recomposing what remains; case is mapped with
 * ICU's full, locale-aware mapping, so a mapped text may be longer than its source.  A mapping
 * answers the length of the mapped text in units, writes as much as the destination holds and
 * a NUL when room remains; without a destination it only measures.  The 8-bit entries decode
 * their Windows-1252 bytes, do the same work and encode the result back.
 *
 * Bad input never crashes: a null text is an empty one, a negative length means
 * NUL-terminated, and a mapping that runs out of memory answers 0.
 */
#include "TextService.h"

#include "Cp1252.h"
#include "VmState.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstring>
#include <string>

namespace {

/* The entries' slot numbers, as the text log reports them. */
enum : int {
    kEntrySlot1 = 1,
    kEntrySlot2 = 2,
    kEntryQuery = 3,
    kEntryCodePageA = 4,
    kEntryLocale = 5,
    kEntryCompareCurrent = 6,
    kEntryCompareCurrentA = 7,
    kEntryCompare = 8,
    kEntryCompareA = 9,
    kEntrySlot10 = 10,
    kEntryLocaleQuery = 11,
    kEntryMapForCompare = 12,
    kEntryMapForCompareA = 13,
    kEntryMap = 14,
    kEntryMapA = 15,
    kEntryQuery2 = 16,
};

/* The code page the machine reports for every 8-bit text: the device's ANSI code page. */
constexpr int kCodePage1252 = 1252;

int nSign(int n) { return n < 0 ? -1 : (n > 0 ? 1 : 0); }

size_t cchOf(const char16_t *psz, int cch)
{
    if (!psz)
        return 0;
    return cch < 0 ? std::char_traits<char16_t>::length(psz) : static_cast<size_t>(cch);
}

EVmStrength eStrengthOf(DWORD dwFlags)
{
    bool bCase = (dwFlags & VMCMP_IGNORE_CASE) != 0;
    bool bMarks = (dwFlags & VMCMP_IGNORE_MARKS) != 0;
    if (bCase && bMarks)
        return EVmStrength::IgnoreBoth;
    if (bCase)
        return EVmStrength::IgnoreCase;
    if (bMarks)
        return EVmStrength::IgnoreAccents;
    return EVmStrength::All;
}

bool bIsIgnorable(UChar32 c)
{
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_charType(c) == U_CONTROL_CHAR;
}

/* Drops code points for which bDrop answers true. */
template <typename Pred>
void RemoveCodePoints(std::u16string &text, Pred bDrop)
{
    std::u16string kept;
    kept.reserve(text.size());
    int32_t i = 0;
    int32_t n = static_cast<int32_t>(text.size());
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U16_NEXT(text.data(), i, n, c);
        if (!bDrop(c))
            kept.append(text, start, i - start);
    }
    text.swap(kept);
}

/* Runs one ICU string transformation with a measuring pass first. */
template <typename Fn>
bool bTransform(std::u16string &text, Fn transform)
{
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = transform(nullptr, 0, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
        return false;
    std::u16string out(static_cast<size_t>(n), u'\0');
    err = U_ZERO_ERROR;
    transform(out.data(), n, &err);
    if (U_FAILURE(err))
        return false;
    text.swap(out);
    return true;
}

bool bNormalize(std::u16string &text, const UNormalizer2 *pNorm)
{
    const std::u16string src(text);
    return bTransform(text, [&](UChar *pDst, int32_t cap, UErrorCode *pErr) {
        return unorm2_normalize(pNorm, src.data(), static_cast<int32_t>(src.size()), pDst, cap, pErr);
    });
}

bool bRemoveMarks(std::u16string &text)
{
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2 *pNfd = unorm2_getNFDInstance(&err);
    const UNormalizer2 *pNfc = unorm2_getNFCInstance(&err);
    if (U_FAILURE(err) || !bNormalize(text, pNfd))
        return false;
    RemoveCodePoints(text, [](UChar32 c) { return u_charType(c) == U_NON_SPACING_MARK; });
    return bNormalize(text, pNfc);
}

bool bMapCase(std::u16string &text, const char *pszLocale, bool bUpper)
{
    const std::u16string src(text);
    return bTransform(text, [&](UChar *pDst, int32_t cap, UErrorCode *pErr) {
        int32_t n = static_cast<int32_t>(src.size());
        return bUpper ? u_strToUpper(pDst, cap, src.data(), n, pszLocale, pErr)
                      : u_strToLower(pDst, cap, src.data(), n, pszLocale, pErr);
    });
}

/* Writes a mapped text: as much as fits, a NUL when room remains; answers the full length. */
template <typename C>
int nDeliver(const std::basic_string<C> &out, C *pDst, int cDst)
{
    int n = static_cast<int>(out.size());
    if (!pDst || cDst <= 0)
        return n;
    size_t cCopy = out.size() < static_cast<size_t>(cDst) ? out.size() : static_cast<size_t>(cDst);
    std::memcpy(pDst, out.data(), cCopy * sizeof(C));
    if (cCopy < static_cast<size_t>(cDst))
        pDst[cCopy] = 0;
    return n;
}

} // namespace

CXVmTextService &CXVmTextService::Instance()
{
    static CXVmTextService s_service;
    return s_service;
}

void CXVmTextService::Record(int nEntry, DWORD dwLocale, DWORD dwFlags)
{
    CXVmState::Instance().m_textLog.Add(STVmTextCall{nEntry, dwLocale, dwFlags});
}

DWORD CXVmTextService::dwCurrentLocale()
{
    switch (CXVmState::Instance().nCurrentLanguage()) {
    case VMLANG_FRENCH:
        return VMLOCALE_FRENCH;
    case VMLANG_ENGLISH:
        return VMLOCALE_ENGLISH;
    case VMLANG_CHINESE:
        return VMLOCALE_CHINESE;
    default:
        return VMLOCALE_USER_DEFAULT;
    }
}

EVmLocale CXVmTextService::eResolveLocale(DWORD dwLocale)
{
    if (dwLocale == VMLOCALE_USER_DEFAULT)
        dwLocale = dwCurrentLocale();
    switch (dwLocale) {
    case VMLOCALE_FRENCH:
        return EVmLocale::French;
    case VMLOCALE_ENGLISH:
        return EVmLocale::English;
    case VMLOCALE_CHINESE:
        return EVmLocale::Chinese;
    default:
        return EVmLocale::Root;
    }
}

int CXVmTextService::nCompareUnits(DWORD dwLocale, DWORD dwFlags, const char16_t *a, int cchA,
                                   const char16_t *b, int cchB)
{
    int32_t na = static_cast<int32_t>(cchOf(a, cchA));
    int32_t nb = static_cast<int32_t>(cchOf(b, cchB));
    if (!a)
        a = u"";
    if (!b)
        b = u"";
    UCollator *pCollator = CXCollatorCache::Instance().pGet(eResolveLocale(dwLocale), eStrengthOf(dwFlags));
    if (!pCollator)
        return nSign(u_strCompare(a, na, b, nb, true));
    return nSign(ucol_strcoll(pCollator, a, na, b, nb));
}

int CXVmTextService::nCompareBytes(DWORD dwLocale, DWORD dwFlags, const char *a, int cbA, const char *b,
                                   int cbB)
{
    try {
        std::u16string ua = strCp1252Decode(a, cbA);
        std::u16string ub = strCp1252Decode(b, cbB);
        return nCompareUnits(dwLocale, dwFlags, ua.data(), static_cast<int>(ua.size()), ub.data(),
                             static_cast<int>(ub.size()));
    } catch (...) {
        return 0;
    }
}

bool CXVmTextService::bMapText(EVmLocale eLocale, DWORD dwFlags, std::u16string &text)
{
    if (dwFlags & VMMAP_REMOVE_IGNORABLE)
        RemoveCodePoints(text, bIsIgnorable);
    if ((dwFlags & VMMAP_REMOVE_MARKS) && !bRemoveMarks(text))
        return false;
    const char *pszLocale = pszIcuLocaleName(eLocale);
    if ((dwFlags & VMMAP_UPPER) && !bMapCase(text, pszLocale, true))
        return false;
    if ((dwFlags & VMMAP_LOWER) && !bMapCase(text, pszLocale, false))
        return false;
    return true;
}

int CXVmTextService::nMapUnits(DWORD dwLocale, DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc,
                               int cchSrc)
{
    try {
        std::u16string text;
        if (pSrc)
            text.assign(pSrc, cchOf(pSrc, cchSrc));
        if (!bMapText(eResolveLocale(dwLocale), dwFlags, text))
            return 0;
        return nDeliver(text, pDst, cchDst);
    } catch (...) {
        return 0;
    }
}

int CXVmTextService::nMapBytes(DWORD dwLocale, DWORD dwFlags, char *pDst, int cbDst, const char *pSrc,
                               int cbSrc)
{
    try {
        std::u16string text = strCp1252Decode(pSrc, cbSrc);
        if (!bMapText(eResolveLocale(dwLocale), dwFlags, text))
            return 0;
        return nDeliver(strCp1252Encode(text), pDst, cbDst);
    } catch (...) {
        return 0;
    }
}

/* ---- The entries, in interface order ----------------------------------------------------- */

INT_PTR CXVmTextService::Slot1(INT_PTR, INT_PTR)
{
    Record(kEntrySlot1, 0, 0);
    return 0;
}

INT_PTR CXVmTextService::Slot2(INT_PTR, INT_PTR)
{
    Record(kEntrySlot2, 0, 0);
    return 0;
}

INT_PTR CXVmTextService::nQuery(INT_PTR, INT_PTR)
{
    Record(kEntryQuery, 0, 0);
    return 0;
}

int CXVmTextService::nGetCodePageA(const char *, int)
{
    Record(kEntryCodePageA, 0, 0);
    return kCodePage1252;
}

int CXVmTextService::nGetLocale()
{
    Record(kEntryLocale, 0, 0);
    return static_cast<int>(dwCurrentLocale());
}

int CXVmTextService::nCompareCurrent(DWORD dwFlags, const WCHAR *a, int cchA, const WCHAR *b, int cchB)
{
    Record(kEntryCompareCurrent, 0, dwFlags);
    return nCompareUnits(dwCurrentLocale(), dwFlags, a, cchA, b, cchB);
}

int CXVmTextService::nCompareCurrentA(DWORD dwFlags, const char *a, int cbA, const char *b, int cbB)
{
    Record(kEntryCompareCurrentA, 0, dwFlags);
    return nCompareBytes(dwCurrentLocale(), dwFlags, a, cbA, b, cbB);
}

int CXVmTextService::nCompare(DWORD dwLocale, DWORD dwFlags, const WCHAR *a, int cchA, const WCHAR *b,
                              int cchB)
{
    Record(kEntryCompare, dwLocale, dwFlags);
    return nCompareUnits(dwLocale, dwFlags, a, cchA, b, cchB);
}

int CXVmTextService::nCompareA(DWORD dwLocale, DWORD dwFlags, const char *a, int cbA, const char *b, int cbB)
{
    Record(kEntryCompareA, dwLocale, dwFlags);
    return nCompareBytes(dwLocale, dwFlags, a, cbA, b, cbB);
}

INT_PTR CXVmTextService::MakeSortKeyDefaultA(char *, int, const char *, int)
{
    Record(kEntrySlot10, 0, 0);
    return 0;
}

INT_PTR CXVmTextService::nLocaleQuery(DWORD dwLocale, INT_PTR, INT_PTR, INT_PTR, INT_PTR)
{
    Record(kEntryLocaleQuery, dwLocale, 0);
    return 0;
}

int CXVmTextService::nMapForCompare(DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc)
{
    Record(kEntryMapForCompare, 0, dwFlags);
    return nMapUnits(dwCurrentLocale(), dwFlags, pDst, cchDst, pSrc, cchSrc);
}

int CXVmTextService::nMapForCompareA(DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc)
{
    Record(kEntryMapForCompareA, 0, dwFlags);
    return nMapBytes(dwCurrentLocale(), dwFlags, pDst, cbDst, pSrc, cbSrc);
}

int CXVmTextService::nMap(DWORD dwLocale, DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc,
                          int cchSrc)
{
    Record(kEntryMap, dwLocale, dwFlags);
    return nMapUnits(dwLocale, dwFlags, pDst, cchDst, pSrc, cchSrc);
}

int CXVmTextService::nMapA(DWORD dwLocale, DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc)
{
    Record(kEntryMapA, dwLocale, dwFlags);
    return nMapBytes(dwLocale, dwFlags, pDst, cbDst, pSrc, cbSrc);
}

INT_PTR CXVmTextService::nQuery2(INT_PTR, INT_PTR)
{
    Record(kEntryQuery2, 0, 0);
    return 0;
}
