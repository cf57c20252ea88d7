/*
 * Data Matrix placement and patterns: every mapping cell labelled once by a codeword bit or the
 * fixed corner, the corner itself, the edges and clock tracks of each data region.
 */
#include "matrix/DataMatrixMapping.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

TEST(DataMatrixMapping, EveryCellHoldsOneBitOfOneCodeword)
{
    for (const STDataMatrixSize &s : DataMatrixSizes()) {
        SCOPED_TRACE(std::to_string(s.nRows) + "x" + std::to_string(s.nColumns));
        CXDataMatrixMapping m;
        ASSERT_TRUE(m.Init(s.nRows, s.nColumns));
        EXPECT_EQ(m.SymbolRows(), s.nRows);
        EXPECT_EQ(m.MappingRows() + 2 * s.nRegionsDown, s.nRows);
        EXPECT_EQ(m.MappingColumns() + 2 * s.nRegionsAcross, s.nColumns);
        std::set<int> labels;
        int nFixed = 0, nLight = 0; /* the fixed corner: two dark cells and two light ones */
        for (int r = 0; r < m.MappingRows(); ++r) {
            for (int c = 0; c < m.MappingColumns(); ++c) {
                const int label = m.Cell(r, c);
                if (label == 0) {
                    ++nLight;
                    continue;
                }
                if (label == 1) {
                    ++nFixed;
                    continue;
                }
                EXPECT_TRUE(labels.insert(label).second) << "label " << label << " twice";
                EXPECT_GE(label % 10, 1);
                EXPECT_LE(label % 10, 8);
            }
        }
        /* Every bit of every codeword, once. */
        EXPECT_EQ(labels.size(), size_t(8 * (s.nData + s.nError)));
        EXPECT_EQ(*labels.rbegin(), 10 * (s.nData + s.nError) + 8);
        EXPECT_TRUE((nFixed == 0 && nLight == 0) || (nFixed == 2 && nLight == 2)) << nFixed << " " << nLight;
    }
    CXDataMatrixMapping m;
    EXPECT_FALSE(m.Init(18, 8));
}

TEST(DataMatrixMapping, FixedCornerEdgesAndClockTracks)
{
    CXDataMatrixMapping m;
    /* 10 x 10: 8 codewords fill the 8 x 8 mapping matrix exactly. */
    ASSERT_TRUE(m.Place(10, 10, std::vector<uint8_t>(8, 0)));
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(m.Cell(r, c), 0);
    EXPECT_FALSE(m.bDark(0, 9)) << "top-right module";
    EXPECT_TRUE(m.bDark(1, 9));
    /* 12 x 12: the 2 x 2 corner left over, dark on its diagonal. */
    ASSERT_TRUE(m.Place(12, 12, std::vector<uint8_t>(12, 0)));
    EXPECT_EQ(m.Cell(9, 9), 1);
    EXPECT_EQ(m.Cell(8, 8), 1);
    EXPECT_EQ(m.Cell(8, 9), 0);
    EXPECT_EQ(m.Cell(9, 8), 0);
    /* 32 x 32: four regions of 14 x 14, clock tracks on rows 0 and 16 and columns 15 and 31,
     * solid edges on rows 15 and 31 and columns 0 and 16. */
    ASSERT_TRUE(m.Place(32, 32, std::vector<uint8_t>(98, 0)));
    for (int i = 0; i < 32; ++i) {
        for (int t : {0, 16}) {
            EXPECT_EQ(m.bDark(t, i), i % 2 == 0 || i == 16 || i == 0) << "row " << t << " col " << i;
            EXPECT_TRUE(m.bDark(i, t)) << "column " << t << " row " << i;
        }
        for (int t : {15, 31}) {
            EXPECT_TRUE(m.bDark(t, i)) << "row " << t << " col " << i;
            EXPECT_EQ(m.bDark(i, t), i % 2 == 1 || i == 15 || i == 31) << "column " << t << " row " << i;
        }
    }
    EXPECT_FALSE(m.Place(32, 32, std::vector<uint8_t>(97, 0))) << "fewer codewords than the size has";
}

TEST(DataMatrixMapping, RowsReadAtOnceAgreeWithEachModule)
{
    for (const STDataMatrixSize &s : DataMatrixSizes()) {
        SCOPED_TRACE(std::to_string(s.nRows) + "x" + std::to_string(s.nColumns));
        CXDataMatrixMapping m;
        /* Codewords of mixed bits, so that the data modules are not all alike. */
        std::vector<uint8_t> codewords(4000);
        for (size_t i = 0; i < codewords.size(); ++i)
            codewords[i] = uint8_t(i * 37 + 11);
        ASSERT_TRUE(m.Place(s.nRows, s.nColumns, codewords));
        std::vector<uint8_t> row(size_t(m.SymbolColumns()));
        for (int r = 0; r < m.SymbolRows(); ++r) {
            m.SymbolRow(r, row.data());
            for (int c = 0; c < m.SymbolColumns(); ++c)
                ASSERT_EQ(row[size_t(c)] != 0, m.bDark(r, c)) << "row " << r << " column " << c;
        }
    }
}
