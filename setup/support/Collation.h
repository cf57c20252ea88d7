/*
 * The setup library's collation object: its own implementation of the text-and-locale service
 * (VMSERVICE_TEXT) that the support library asks for every language-aware comparison, case
 * mapping and sort key.
 *
 * The setup library runs inside the package installer, where no virtual machine exists to
 * provide that service; without one every comparison of the support library would answer
 * "equal".  At process attach the library creates one CXCollation, sets it up for character
 * set 0 and locale 1036 and installs it with SetTextServices (DllProcessEvent.cpp).
 *
 * The object implements the service interface slot for slot, so the support library cannot
 * tell it from the machine's service.  The interface's neutral names stand for these
 * operations here:
 *   Slot1 SetCharset, Slot2 bAvailable, nQuery nGetCharset, nGetCodePageA nGetCodePage,
 *   nCompareCurrent(A) nCompareDefault(A), nLocaleQuery MakeSortKeyA, nMapForCompare(A)
 *   nMapDefault(A), nQuery2 nGetSortLocale.
 * UTF-16 text is compared and mapped through the platform (CompareStringW, LCMapStringW);
 * Windows-1252 text through the five fixed tables of CollationTables.h.
 *
 * Flag words: for UTF-16 operations bits 0-27 go to the platform as they are; bit 28 is the
 * callers' request for the current locale and is dropped.  For 8-bit operations the object
 * reads them itself (Collation.cpp).  A length of -1 means a NUL-terminated text; a null text
 * reads as empty and a length below -1 as 0, so that no caller's mistake reads or writes
 * outside the texts it passed.
 *
 * The package installer calls on one thread: the critical section is created and deleted with
 * the object but never entered.
 */
#ifndef KP_SETUP_COLLATION_H
#define KP_SETUP_COLLATION_H

#include "vmapi.h"

class CXCollation : public IXTextService {
public:
    CXCollation();
    /* The deleting destructor: the slot after the sixteen operations. */
    virtual ~CXCollation();

    /* 0 SetCharset (character set, locale): stores both and the character set's code page;
     * answers the code page. */
    INT_PTR Slot1(INT_PTR nCharset, INT_PTR nLocale) override;
    /* 1 bAvailable: 1. */
    INT_PTR Slot2(INT_PTR, INT_PTR) override;
    /* 2 nGetCharset: the character set (127 until SetCharset). */
    INT_PTR nQuery(INT_PTR, INT_PTR) override;
    /* 3 nGetCodePage: the code page (arguments ignored). */
    int nGetCodePageA(const char *, int) override;
    /* 4 nGetLocale. */
    int nGetLocale() override;
    /* 5, 6: nCompare and nCompareA in the default locale. */
    int nCompareCurrent(DWORD dwFlags, const WCHAR *a, int cchA, const WCHAR *b, int cchB) override;
    int nCompareCurrentA(DWORD dwFlags, const char *a, int cbA, const char *b, int cbB) override;
    /* 7, 8: -1, 0 or 1. */
    int nCompare(DWORD dwLocale, DWORD dwFlags, const WCHAR *a, int cchA, const WCHAR *b, int cchB) override;
    int nCompareA(DWORD dwLocale, DWORD dwFlags, const char *a, int cbA, const char *b, int cbB) override;
    /* 9, 10: sort keys; the destination, or null. */
    INT_PTR MakeSortKeyDefaultA(char *pDst, int cbDst, const char *pSrc, int cbSrc) override;
    INT_PTR nLocaleQuery(DWORD dwLocale, INT_PTR pDst, INT_PTR cbDst, INT_PTR pSrc, INT_PTR cbSrc) override;
    /* 11, 12: nMap and nMapA in the default locale. */
    int nMapForCompare(DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc) override;
    int nMapForCompareA(DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc) override;
    /* 13, 14: characters (bytes) written, or needed without a destination. */
    int nMap(DWORD dwLocale, DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc) override;
    int nMapA(DWORD dwLocale, DWORD dwFlags, char *pDst, int cbDst, const char *pSrc, int cbSrc) override;
    /* 15 nGetSortLocale. */
    INT_PTR nQuery2(INT_PTR, INT_PTR) override;

    /* The operations under their own names, for the setup library's code and its tests. */
    int SetCharset(int nCharset, DWORD dwLocale);
    char *MakeSortKeyA(DWORD dwLocale, char *pDst, int cbDst, const char *pSrc, int cbSrc);
    void ClearState();
    /* The third state word, read by no flow (the object sets none of the three itself). */
    DWORD dwGetState3() const;
    /* Five further members of the unit that no flow calls: three answer 0, two do nothing.
     * They are kept so that the object offers what its unit offers. */
    int nReservedQuery1() const;
    int nReservedQuery2() const;
    int nReservedQuery3() const;
    void ReservedNotify1();
    void ReservedNotify2();

    int nCharset() const { return m_nCharset; }
    int nCodePage() const { return m_nCodePage; }
    DWORD dwLocale() const { return m_dwLocale; }
    DWORD dwLocale2() const { return m_dwLocale2; }
    DWORD dwState(int i) const { return m_adwState[i]; }

    CXCollation(const CXCollation &) = delete;
    CXCollation &operator=(const CXCollation &) = delete;

private:
    int m_nCharset = 127;
    int m_nCodePage = 0;
    DWORD m_dwLocale = 1036;
    DWORD m_dwLocale2 = 1036; /* kept for the record's layout; nothing reads it */
    DWORD m_adwState[3] = {0, 0, 0};
    CRITICAL_SECTION m_cs;
};

/* The 8-bit size query of nMapA: 1 for the NUL plus the bytes counted before the end. */
int nCollationMapSizeA(DWORD dwFlags, const char *pSrc, int cbSrc);

#endif /* KP_SETUP_COLLATION_H */
