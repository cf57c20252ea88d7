/*
 * The launcher's copy into a shared string: it fits, exactly fills, is too long, or has no text.
 * The strings live on a small heap allocator of the test's own, as a machine would give them.
 */
#include "LauncherSupport.h"
#include "SharedString.h"
#include "VmServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class CXHeapStrings final : public IXStringAllocator {
public:
    int Slot1() override { return 0; }
    int nAllocate(void *pHandleSlot, DWORD cb, DWORD dwLimit) override
    {
        if (cb > dwLimit)
            return VMERR_TEXT_TOO_LONG;
        auto *pb = static_cast<BYTE *>(std::calloc(1, sizeof(STSharedStringHeader) + cb + 2));
        if (!pb)
            return VMERR_TEXT_TOO_LONG;
        *reinterpret_cast<STSharedStringHeader *>(pb) = {0, 1, cb, 0};
        void *pContent = pb + sizeof(STSharedStringHeader);
        std::memcpy(pHandleSlot, &pContent, sizeof(pContent));
        return 0;
    }
    int nReallocate(void *, DWORD) override { return VMERR_TEXT_TOO_LONG; }
    int nFree(void *pContent) override
    {
        std::free(static_cast<BYTE *>(pContent) - sizeof(STSharedStringHeader));
        return 0;
    }
};

} // namespace

TEST(LauncherCopyCharsTest, CopiesAtTheStartWithinTheCapacity)
{
    CXHeapStrings heap;
    IXStringAllocator *pKept = GetStringAllocator();
    SetStringAllocator(&heap);
    struct Row {
        const char *pszName;
        const char16_t *pszText;
        int n;
        int nResult;
        const char16_t *pszAfter; /* the string's text afterwards */
        DWORD cbLength;
    };
    /* Every string starts as "wxyz" in content of four characters. */
    const Row rows[] = {
        {"fits", u"ab", 2, 0, u"ab", 4},
        {"exactly fills", u"abcd", 4, 0, u"abcd", 8},
        {"too long", u"abcde", 5, VMERR_TEXT_TOO_LONG, u"wxyz", 8},
        {"null source", nullptr, 3, 0, u"wxyz", 8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        CXSharedString s;
        ASSERT_EQ(s.Allocate(4, u"wxyz", 4), 0);
        ASSERT_EQ(s.SetLength(4), 0);
        EXPECT_EQ(LauncherCopyChars(s, row.pszText, row.n), row.nResult);
        EXPECT_EQ(std::u16string(s.pszText()), row.pszAfter);
        EXPECT_EQ(s.cbLength(), row.cbLength);
        s.Release();
    }
    CXSharedString empty;
    EXPECT_EQ(LauncherCopyChars(empty, u"a", 1), VMERR_NULL_OPERAND);
    SetStringAllocator(pKept);
}
