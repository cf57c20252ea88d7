/*
 * Fuzz target: the test-definition loader.  The input is a block handed over by the machine; it
 * is loaded as a test list (dumped and searched by path afterwards) and as a data-set row.
 * Whatever the block holds, the loader must stay within it, answer 0 or 1, and leave no
 * shared-string block alive once the objects are gone.  Names compare through a small
 * in-process text service (case folded on ASCII), so no virtual machine is needed.
 */
#include "FuzzAsciiText.h"
#include "FuzzCheck.h"
#include "FuzzStringAllocator.h"
#include "TestDefinition.h"
#include "VmServices.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kpfuzz::HeapAllocator allocator;
    static kpfuzz::AsciiTextService textService;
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
