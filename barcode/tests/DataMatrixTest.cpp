/*
 * Data Matrix through the bar-code object: the type's mask and size list, the size chosen and
 * kept by the object, module sizes and the rectangle each needs, sizes in modules when turned.
 * Pictures read back by ZXingReader are in DataMatrixOracleTest.cpp.
 */
#include "BarcodeTestSupport.h"

#include "matrix/DataMatrix.h"

namespace {

using DataMatrixTest = BarcodeFixture;

const RECT kBig = {0, 0, 400, 400};

std::string Narrow(LPCWSTR psz)
{
    std::string s;
    for (; psz && *psz; ++psz)
        s += char(*psz);
    return s;
}

} // namespace

TEST_F(DataMatrixTest, TypeMaskAndSizeList)
{
    CXBarcodeObject o(0);
    EXPECT_EQ(o.GetTypeOptionsMask(21), DWORD(0x0FDF0000));
    LPCWSTR pszList = nullptr;
    ASSERT_EQ(o.GetTypeDimensionList(&pszList, 21), 0);
    EXPECT_EQ(Narrow(pszList), "10*10\r\n12*12\r\n14*14\r\n16*16\r\n18*18\r\n20*20\r\n22*22\r\n24*24\r\n26*26\r\n"
                               "32*32\r\n36*36\r\n40*40\r\n44*44\r\n48*48\r\n52*52\r\n64*64\r\n72*72\r\n80*80\r\n"
                               "88*88\r\n96*96\r\n104*104\r\n120*120\r\n132*132\r\n144*144\r\n8*18\r\n8*32\r\n"
                               "12*26\r\n12*36\r\n16*36\r\n16*48");
    double d = -1.0;
    EXPECT_EQ(o.GetTypeDefaultRatio(&d, 21), 0);
    EXPECT_EQ(d, 0.0);
}

TEST_F(DataMatrixTest, ChosenSizeIsKeptUntilAskedAgain)
{
    CXBarcodeObject o(0);
    ASSERT_EQ(o.Init(21, u"123456", &kBig, 0, 0, 0), 0);
    int nRows = 0, nColumns = 0;
    o.GetDimensions(&nRows, &nColumns);
    EXPECT_EQ(nRows, 10);
    EXPECT_EQ(nColumns, 10);
    EXPECT_EQ(o.SetText(u"1234567890"), 26);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(25002, u"5", u"3")) << "five codewords, three held";
    ASSERT_EQ(o.Init(21, u"1234567890", &kBig, 0, 0, 0), 0);
    o.GetDimensions(&nRows, &nColumns);
    EXPECT_EQ(nRows, 12);

    /* Requested sizes: the rectangle, and one the table does not hold. */
    ASSERT_EQ(o.Init(21, u"12", &kBig, 0, 8, 18), 0);
    int w = 0, h = 0;
    ASSERT_EQ(o.GetSizeInModules(&w, &h), 0);
    EXPECT_EQ(w, 18);
    EXPECT_EQ(h, 8);
    ASSERT_EQ(o.Init(21, u"12", &kBig, BCOPT_VERTICAL, 8, 18), 0);
    ASSERT_EQ(o.GetSizeInModules(&w, &h), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 18);
    EXPECT_EQ(o.Init(21, u"12", &kBig, 0, 18, 8), 24);
}

TEST_F(DataMatrixTest, ModuleSizeAndTheRectangleItNeeds)
{
    const struct Row {
        LONG w, h;
        DWORD dwOptions;
        int nCode;
    } kaRows[] = {{128, 32, 0, 0}, {127, 32, 0, 8}, {128, 31, 0, 8}, {32, 128, BCOPT_VERTICAL, 0},
                  {32, 127, BCOPT_VERTICAL, 8}, {128, 32, BCOPT_VERTICAL, 8}};
    for (const Row &r : kaRows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " options " << r.dwOptions);
        CXBarcodeObject o(0);
        const RECT rect = {0, 0, r.w, r.h};
        ASSERT_EQ(o.Init(21, u"12345", &kBig, r.dwOptions, 8, 32), 0);
        ASSERT_EQ(o.SetRowWidth(4), 0);
        EXPECT_EQ(o.SetRect(rect.left, rect.top, rect.right, rect.bottom), r.nCode);
        if (r.nCode != 0) {
            EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28269, u""));
        }
    }
}
