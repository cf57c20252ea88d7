/*
 * A text service for the fuzz targets that compare names without a virtual machine: every
 * comparison folds ASCII letters to upper case and compares code units; the rest answers 0.
 */
#ifndef KP_FUZZASCIITEXT_H
#define KP_FUZZASCIITEXT_H

#include "VmServices.h"

namespace kpfuzz {

// Holds no state. Both wide comparisons end in the loop of nCompare, which ignores the locale and
// the flags, so the order depends on the two texts alone.
class AsciiTextService : public IXTextService {
public:
    INT_PTR Slot1(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot2(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR nQuery(INT_PTR, INT_PTR) override { return 0; }
    int nGetCodePageA(const char *, int) override { return 1252; }
    int nGetLocale() override { return 1036; }
    int nCompareCurrent(DWORD dwFlags, const WCHAR *a, int cchA, const WCHAR *b, int cchB) override
    {
        return nCompare(0, dwFlags, a, cchA, b, cchB);
    }
    int nCompareCurrentA(DWORD, const char *, int, const char *, int) override { return 0; }
    int nCompare(DWORD, DWORD, const WCHAR *a, int cchA, const WCHAR *b, int cchB) override
    {
        for (int i = 0;; i++) {
            // A negative count means the text ends at its zero unit. Past a given count the unit
            // is taken as 0 without reading memory, so a shorter text sorts first: "ab" with count
            // 2 against "ABC" gives 0 against 'C' at i = 2, hence -1.
            const WCHAR ca = Fold((cchA >= 0 && i >= cchA) ? 0 : a[i]);
            const WCHAR cb = Fold((cchB >= 0 && i >= cchB) ? 0 : b[i]);
            if (ca != cb)
                return ca < cb ? -1 : 1;
            // Both units are equal here, so one zero means both texts ended; a zero inside a
            // counted text ends it too.
            if (!ca)
                return 0;
        }
    }
    int nCompareA(DWORD, DWORD, const char *, int, const char *, int) override { return 0; }
    INT_PTR MakeSortKeyDefaultA(char *, int, const char *, int) override { return 0; }
    INT_PTR nLocaleQuery(DWORD, INT_PTR, INT_PTR, INT_PTR, INT_PTR) override { return 0; }
    int nMapForCompare(DWORD, WCHAR *, int, const WCHAR *, int) override { return 0; }
    int nMapForCompareA(DWORD, char *, int, const char *, int) override { return 0; }
    int nMap(DWORD, DWORD, WCHAR *, int, const WCHAR *, int) override { return 0; }
    int nMapA(DWORD, DWORD, char *, int, const char *, int) override { return 0; }
    INT_PTR nQuery2(INT_PTR, INT_PTR) override { return 0; }

private:
    // 'a' (97) becomes 'A' (65); accented letters stay distinct by case.
    static WCHAR Fold(WCHAR c) { return c >= u'a' && c <= u'z' ? WCHAR(c - 32) : c; }
};

} // namespace kpfuzz

#endif /* KP_FUZZASCIITEXT_H */
