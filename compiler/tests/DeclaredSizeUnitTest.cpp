/*
 * Array sizes as declared, compiled whole through the request: a dimension past what a
 * dimension holds (2^31 - 1) and a fixed array of more bytes than the largest declared size
 * (2147483392, the largest buffer) are refused with the dimension's message, where they were
 * clamped to 2^31 - 1 or wrapped to a 32-bit byte count (2^30 integers took 0 bytes) and
 * compiled as another array than the one declared.  The sizes at the edge still compile.
 */
#include "DriverUnitFixture.h"

#include "frontend/CompileRequest.h"
#include "frontend/CompilerProxy.h"
#include "frontend/MessageFactory.h"

#include <algorithm>
#include <utility>

namespace {

class DeclaredSizeUnitTest : public DriverUnitFixture {
protected:
    DWORD FirstErrorNumber() const
    {
        auto *pRequest = static_cast<CXCompileRequest *>(m_pRequest);
        auto *pFactory = static_cast<CXMessageFactory *>(pRequest->GetProxy()->Context()->m_pMessageFactory);
        IXCompileMessage *pFirst = pFactory ? pFactory->GetFirstError() : nullptr;
        return pFirst ? pFirst->GetNumber() : 0;
    }
};

const DWORD kFixedDimension = 155; /* a fixed array's dimension or size */
const DWORD kDimensionValue = 115; /* a dynamic array's constant dimension */

} // namespace

TEST_F(DeclaredSizeUnitTest, ArraySizesPastTheLargestAreRefusedNotClampedOrWrapped)
{
    const struct {
        const char *pszSource;
        DWORD dwMessage; /* 0: compiles */
    } aRows[] = {
        {"t est un tableau fixe de 5 entiers", 0},
        {"t est un tableau fixe de 536870848 entiers", 0}, /* 2147483392 bytes */
        {"t est un tableau fixe de 536870849 entiers", kFixedDimension},
        {"t est un tableau fixe de 1073741824 entiers", kFixedDimension}, /* was 0 bytes */
        {"t est un tableau fixe de 2147483647 entiers", kFixedDimension},
        {"t est un tableau fixe de 2147483648 entiers", kFixedDimension},
        {"t est un tableau fixe de 4294967301 entiers", kFixedDimension}, /* was 2^31 - 1 elements */
        {"t est un tableau fixe de 0x100000005 entiers", kFixedDimension},
        {"t est un tableau fixe de 65536 par 65536 entiers", kFixedDimension}, /* was 0 bytes */
        {"t est un tableau fixe de 2 par 2 par 2 par 2 par 2 par 2 par 2 par 2 par 2 par 2 entiers", 0},
        {"t est un tableau fixe de 65536 par 65536 par 65536 par 65536 entiers", kFixedDimension},
        {"t est un tableau fixe de -4294967291 entiers", kFixedDimension},
        {"t est un tableau de 2147483647 entiers", 0},
        {"t est un tableau de 2147483648 entiers", kDimensionValue},
        {"t est un tableau de 5 par 4294967301 entiers", kDimensionValue},
        {"S est une structure\r\nt est un tableau de 2147483647 entiers\r\nFIN\r\nv est un S", 0},
        {"S est une structure\r\nt est un tableau de 4294967301 entiers\r\nFIN\r\nv est un S", kDimensionValue},
        {"S est une structure\r\nt est un tableau fixe de 4294967301 entiers\r\nFIN\r\nv est un S", kFixedDimension},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(row.pszSource);
        std::vector<BYTE> unit;
        const int n = Run(kptest::Utf16(row.pszSource), 0, &unit);
        EXPECT_EQ(n, row.dwMessage ? 0 : 1) << ErrorText();
        EXPECT_EQ(FirstErrorNumber(), row.dwMessage) << ErrorText();
    }
}

/* The byte size a compiled fixed array declares is its element size times its dimension, up to the largest. */
TEST_F(DeclaredSizeUnitTest, AFixedArraysFrameSizeIsTheProductOfItsDimensions)
{
    std::vector<BYTE> five, edge;
    ASSERT_EQ(Run(u"t est un tableau fixe de 5 entiers", 0, &five), 1) << ErrorText();
    ASSERT_EQ(Run(u"t est un tableau fixe de 536870848 entiers", 0, &edge), 1) << ErrorText();
    /* The units differ only in the dimension and the byte size they carry. */
    ASSERT_EQ(five.size(), edge.size());
    std::vector<std::pair<uint32_t, uint32_t>> aChanged;
    auto u32 = [](const std::vector<BYTE> &v, size_t at) {
        return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
    };
    for (size_t i = 0; i + 4 <= five.size(); ++i) {
        if (five[i] == edge[i])
            continue;
        aChanged.push_back({u32(five, i), u32(edge, i)});
        i += 3;
    }
    const std::vector<std::pair<uint32_t, uint32_t>> aWanted = {{5 * 4, 536870848u * 4}, {5, 536870848u}};
    EXPECT_EQ(aChanged, aWanted);
}
