/*
 * The machine's services as the compiler's fuzz targets need them, in-process: shared strings on
 * the C heap (counting the live blocks, so a target can check that a parse left none behind) and
 * a text service whose comparison folds case and Latin-1 accents.  No virtual machine is loaded.
 */
#ifndef KP_FUZZ_COMPILERFUZZSERVICES_H
#define KP_FUZZ_COMPILERFUZZSERVICES_H

#include "FuzzStringAllocator.h"
#include "VmServices.h"
#include "frontend/IdentifierClass.h"
#include "vmapi.h"

#include <cstdlib>
#include <cstring>

namespace kpfuzz {

/* Comparison without case and Latin-1 accents; everything else answers 0. */
class CXFoldingTextService : public IXTextService {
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
            const WCHAR ca = (cchA >= 0 && i >= cchA) ? 0 : a[i];
            const WCHAR cb = (cchB >= 0 && i >= cchB) ? 0 : b[i];
            if (Fold(ca) != Fold(cb))
                return Fold(ca) < Fold(cb) ? -1 : 1;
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

    static WCHAR Fold(WCHAR c) { return wcFoldLatin1(c); }
};

/* Installs both once per process. */
inline HeapAllocator &InstallServices()
{
    static HeapAllocator allocator;
    static CXFoldingTextService textService;
    SetStringAllocator(&allocator);
    SetTextServices(&textService);
    return allocator;
}

} // namespace kpfuzz

#endif /* KP_FUZZ_COMPILERFUZZSERVICES_H */
