/*
 * Data Matrix module placement (see DataMatrixMapping.h).
 */
#include "matrix/DataMatrixMapping.h"

// Builds the module grid of one symbol size in two passes. Init takes the geometry from the size
// table and has Label number the free cells, with Standard and Corner passing each bit through
// Module, which handles the edges. Place runs Init again on each call, because it overwrites the
// labels with module values, and then reads the codeword bits through them. SymbolRow and bDark
// add edges and clock tracks around those cells, so they give real data only after Place has
// returned true.
bool CXDataMatrixMapping::Init(int nRows, int nColumns)
{
    const STDataMatrixSize *pSize = nullptr;
    for (const STDataMatrixSize &s : DataMatrixSizes())
        if (s.nRows == nRows && s.nColumns == nColumns)
            pSize = &s;
    if (!pSize)
        return false;
    m_nRegionRows = pSize->nRegionRows;
    m_nRegionColumns = pSize->nRegionColumns;
    m_nMappingRows = pSize->nRegionRows * pSize->nRegionsDown;
    m_nMappingColumns = pSize->nRegionColumns * pSize->nRegionsAcross;
    m_nSymbolRows = pSize->nRows;
    m_nSymbolColumns = pSize->nColumns;
    m_nData = pSize->nData;
    m_nError = pSize->nError;
    // Zero marks a free cell, which is what Label tests before it places a figure.
    m_matrix.assign(size_t(m_nMappingRows) * size_t(m_nMappingColumns), 0);
    Label();
    return true;
}

/* Bit k of codeword n at (r, c), wrapped onto the matrix when it falls off an edge. */
void CXDataMatrixMapping::Module(int r, int c, int n, int k)
{
    const int nrow = m_nMappingRows, ncol = m_nMappingColumns;
    // The row is wrapped first because its shift can push the column below zero, which the second
    // test then catches. With 8 rows the shift is 4 - 12 % 8 = 0; with 10 rows it is 4 - 14 % 8 =
    // -2.
    if (r < 0) {
        r += nrow;
        c += 4 - ((nrow + 4) % 8);
    }
    if (c < 0) {
        c += ncol;
        r += 4 - ((ncol + 4) % 8);
    }
    At(r, c) = 10 * n + k;
}

// (r, c) is the figure's bottom-right module and takes bit 8, so Label can tell from that one cell
// whether the figure is already placed.
void CXDataMatrixMapping::Standard(int r, int c, int n)
{
    Module(r - 2, c - 2, n, 1);
    Module(r - 2, c - 1, n, 2);
    Module(r - 1, c - 2, n, 3);
    Module(r - 1, c - 1, n, 4);
    Module(r - 1, c, n, 5);
    Module(r, c - 2, n, 6);
    Module(r, c - 1, n, 7);
    Module(r, c, n, 8);
}

void CXDataMatrixMapping::Corner(int nPattern, int n)
{
    const int R = m_nMappingRows, C = m_nMappingColumns;
    const int aaCells[4][8][2] = {
        {{R - 1, 0}, {R - 1, 1}, {R - 1, 2}, {0, C - 2}, {0, C - 1}, {1, C - 1}, {2, C - 1}, {3, C - 1}},
        {{R - 3, 0}, {R - 2, 0}, {R - 1, 0}, {0, C - 4}, {0, C - 3}, {0, C - 2}, {0, C - 1}, {1, C - 1}},
        {{R - 3, 0}, {R - 2, 0}, {R - 1, 0}, {0, C - 2}, {0, C - 1}, {1, C - 1}, {2, C - 1}, {3, C - 1}},
        {{R - 1, 0}, {R - 1, C - 1}, {0, C - 3}, {0, C - 2}, {0, C - 1}, {1, C - 3}, {1, C - 2}, {1, C - 1}},
    };
    for (int k = 0; k < 8; ++k)
        Module(aaCells[nPattern - 1][k][0], aaCells[nPattern - 1][k][1], n, k + 1);
}

void CXDataMatrixMapping::Label()
{
    const int nrow = m_nMappingRows, ncol = m_nMappingColumns;
    int n = 1, row = 4, col = 0;
    // On an 8 x 8 matrix the first sweep places figures at (4, 0), (2, 2) and (0, 4), and the way
    // back at (1, 7), (3, 5), (5, 3) and (7, 1); the next sweep adds (6, 6), which makes 8
    // codewords for 64 cells.
    do {
        if (row == nrow && col == 0)
            Corner(1, n++);
        if (row == nrow - 2 && col == 0 && ncol % 4 != 0)
            Corner(2, n++);
        if (row == nrow - 2 && col == 0 && ncol % 8 == 4)
            Corner(3, n++);
        if (row == nrow + 4 && col == 2 && ncol % 8 == 0)
            Corner(4, n++);
        /* Up and to the right. */
        do {
            // Sweeps can start outside the matrix, so the bounds must be tested before At indexes
            // the vector.
            if (row < nrow && col >= 0 && At(row, col) == 0)
                Standard(row, col, n++);
            row -= 2;
            col += 2;
        } while (row >= 0 && col < ncol);
        row += 1;
        col += 3;
        /* Down and to the left. */
        do {
            if (row >= 0 && col < ncol && At(row, col) == 0)
                Standard(row, col, n++);
            row += 2;
            col -= 2;
        } while (row < nrow && col >= 0);
        row += 3;
        col += 1;
    } while (row < nrow || col < ncol);
    /* The corner left over: dark on its diagonal, (nrow - 1, ncol - 1) and (nrow - 2, ncol - 2). */
    if (At(nrow - 1, ncol - 1) == 0) {
        At(nrow - 1, ncol - 1) = 1;
        At(nrow - 2, ncol - 2) = 1;
    }
}

bool CXDataMatrixMapping::Place(int nRows, int nColumns, const std::vector<uint8_t> &codewords)
{
    // With too few codewords, Init has already replaced the geometry and the cells hold labels.
    if (!Init(nRows, nColumns) || codewords.size() < size_t(m_nData + m_nError))
        return false;
    for (int &cell : m_matrix) {
        // 0 and 1 are final values already; the smallest label is 11.
        if (cell < 2)
            continue;
        // Label 23 is codeword 2, bit 3, hence a shift by 5.
        const int n = cell / 10, k = cell % 10;
        cell = (codewords[size_t(n - 1)] >> (8 - k)) & 1;
    }
    return true;
}

void CXDataMatrixMapping::SymbolRow(int r, uint8_t *pModules) const
{
    const int R = m_nRegionRows, C = m_nRegionColumns;
    const int rr = r % (R + 2);
    // With 14-row regions, symbol row 17 gives 17 - 2 - 1 = 14, the second region's first row. On
    // edge rows the result is meaningless, but the tests below decide those before Cell is
    // reached.
    const int nMappingRow = r - 2 * (r / (R + 2)) - 1;
    /* cr is the column within its region (0 the solid edge, C + 1 the clock track); the
     * mapping column skips the two edge columns of each region passed. */
    for (int c = 0, cr = 0, nRegion = 0; c < m_nSymbolColumns; ++c) {
        bool b;
        if (cr == 0 || rr == R + 1)
            b = true;
        else if (rr == 0)
            b = cr % 2 == 0;
        else if (cr == C + 1)
            b = rr % 2 == 1;
        else
            b = Cell(nMappingRow, c - 2 * nRegion - 1) == 1;
        pModules[c] = b ? 1 : 0;
        if (++cr == C + 2) {
            cr = 0;
            ++nRegion;
        }
    }
}

bool CXDataMatrixMapping::bDark(int r, int c) const
{
    const int R = m_nRegionRows, C = m_nRegionColumns;
    const int cr = c % (C + 2), rr = r % (R + 2);
    if (cr == 0)
        return true;
    if (rr == R + 1)
        return true;
    if (rr == 0)
        return cr % 2 == 0;
    if (cr == C + 1)
        return rr % 2 == 1;
    // Must stay in step with SymbolRow. Comparing with 1 makes a label not yet replaced read as
    // light.
    return Cell(r - 2 * (r / (R + 2)) - 1, c - 2 * (c / (C + 2)) - 1) == 1;
}
