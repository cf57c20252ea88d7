/*
 * The machine's text service (VMSERVICE_TEXT): language-aware comparison and mapping of
 * UTF-16 and Windows-1252 texts over ICU.  Every entry records its call (entry number,
 * locale, flags) in the machine's text log, so that tests see which entry a library chose and
 * with which locale and flags.
 */
#ifndef KP_VM_TEXTSERVICE_H
#define KP_VM_TEXTSERVICE_H

#include "CollatorCache.h"
#include "vmapi.h"

#include <string>

/* Locale numbers the service understands; 1024 stands for the user's default locale, which
 * is the locale of the machine's current language. */
enum : DWORD {
    VMLOCALE_USER_DEFAULT = 1024,
    VMLOCALE_FRENCH = 1036,
    VMLOCALE_ENGLISH = 1033,
    VMLOCALE_CHINESE = 2052,
};

/* Mapping flags. */
enum : DWORD {
    VMMAP_UPPER = 0x1,
    VMMAP_REMOVE_MARKS = 0x2,
    VMMAP_REMOVE_IGNORABLE = 0x4,
    VMMAP_LOWER = 0x100,
};

/* Comparison flags. */
enum : DWORD {
    VMCMP_IGNORE_CASE = 0x1,
    VMCMP_IGNORE_MARKS = 0x2,
};

class CXVmTextService final : public IXTextService {
public:
    static CXVmTextService &Instance();

    INT_PTR Slot1(INT_PTR a, INT_PTR b) override;
    INT_PTR Slot2(INT_PTR a, INT_PTR b) override;
    INT_PTR nQuery(INT_PTR a, INT_PTR b) override;
    int nGetCodePageA(const char *psz, int cb) override;
    int nGetLocale() override;
    int nCompareCurrent(DWORD dwFlags, const WCHAR *a, int cchA, const WCHAR *b, int cchB) override;
    int nCompareCurrentA(DWORD dwFlags, const char *a, int cbA, const char *b, int cbB) override;
    int nCompare(DWORD dwLocale, DWORD dwFlags, const WCHAR *a, int cchA, const WCHAR *b, int cchB) override;
    int nCompareA(DWORD dwLocale, DWORD dwFlags, const char *a, int cbA, const char *b, int cbB) override;
    INT_PTR MakeSortKeyDefaultA(char *pDst, int cbDst, const char *pSrc, int cbSrc) override;
    INT_PTR nLocaleQuery(DWORD dwLocale, INT_PTR v1, INT_PTR v2, INT_PTR v3, INT_PTR v4) override;
    int nMapForCompare(DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc) override;
    int nMapForCompareA(DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc) override;
    int nMap(DWORD dwLocale, DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc) override;
    int nMapA(DWORD dwLocale, DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc) override;
    INT_PTR nQuery2(INT_PTR a, INT_PTR b) override;

private:
    CXVmTextService() = default;

    static void Record(int nEntry, DWORD dwLocale, DWORD dwFlags);
    static DWORD dwCurrentLocale();
    static EVmLocale eResolveLocale(DWORD dwLocale);

    static int nCompareUnits(DWORD dwLocale, DWORD dwFlags, const char16_t *a, int cchA,
                             const char16_t *b, int cchB);
    static int nCompareBytes(DWORD dwLocale, DWORD dwFlags, const char *a, int cbA, const char *b,
                             int cbB);
    static int nMapUnits(DWORD dwLocale, DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc,
                         int cchSrc);
    static int nMapBytes(DWORD dwLocale, DWORD dwFlags, char *pDst, int cbDst, const char *pSrc,
                         int cbSrc);
    static bool bMapText(EVmLocale eLocale, DWORD dwFlags, std::u16string &text);
};

#endif /* KP_VM_TEXTSERVICE_H */
