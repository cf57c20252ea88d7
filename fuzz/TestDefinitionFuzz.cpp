/*
 * Fuzz target: the test-definition loader.  The input is a block handed over by the machine; it
 * is loaded as a test list (dumped and searched by path afterwards) and as a data-set row.
 * Whatever the block holds, the loader must stay within it, answer 0 or 1, and leave no
 * shared-string block alive once the objects are gone.  Names compare through a small
 * in-process text service (case folded on ASCII), so no virtual machine is needed.
 */
#include "FuzzCheck.h"
#include "FuzzStringAllocator.h"
#include "TestDefinition.h"
#include "VmServices.h"

#include <cstdint>
#include <string>

namespace {

class CXAsciiTextService : public IXTextService {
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
            const WCHAR ca = Fold((cchA >= 0 && i >= cchA) ? 0 : a[i]);
            const WCHAR cb = Fold((cchB >= 0 && i >= cchB) ? 0 : b[i]);
            if (ca != cb)
                return ca < cb ? -1 : 1;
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
    static WCHAR Fold(WCHAR c) { return c >= u'a' && c <= u'z' ? WCHAR(c - 32) : c; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kpfuzz::HeapAllocator allocator;
    static CXAsciiTextService textService;
    if (size > (1u << 16))
        return 0;
    SetStringAllocator(&allocator);
    SetTextServices(&textService);
    {
        CXBinaryBuffer buffer;
        buffer.Load(data, DWORD(size), FALSE);
        CXTestList list;
        const int nResult = list.Load(buffer);
        KP_FUZZ_CHECK(nResult == 0 || nResult == 1);
        KP_FUZZ_CHECK(buffer.dwTell() <= buffer.dwUsedSize());
        const std::string dump = DumpTestList(list);
        KP_FUZZ_CHECK(!dump.empty());
        /* Every test is found by its group's and its own name, or by a later one of equal name. */
        for (const auto &pGroup : list.m_groups) {
            KP_FUZZ_CHECK(pGroup->m_pList == &list);
            for (const auto &pTest : pGroup->m_tests) {
                std::u16string path = pGroup->m_name.Text();
                path += u'.';
                path += pTest->m_name.Text();
                const bool bDotInGroup = std::u16string(pGroup->m_name.Text()).find(u'.') != std::u16string::npos;
                CXTestCase *pFound = list.FindTestByPath(path.c_str());
                KP_FUZZ_CHECK(bDotInGroup || pFound != nullptr);
                list.FindTestByPath(pTest->m_name.Text());
            }
        }

        CXBinaryBuffer rowBuffer;
        rowBuffer.Load(data, DWORD(size), FALSE);
        CXDataSetRow row;
        const int nRow = row.Load(rowBuffer);
        KP_FUZZ_CHECK(nRow == 0 || nRow == 1);
    }
    KP_FUZZ_CHECK(allocator.nLive == 0);
    return 0;
}
