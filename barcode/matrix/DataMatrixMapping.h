/*
 * Data Matrix ECC 200: where each codeword's bits go, and the finder and clock patterns.
 *
 * The mapping matrix is all data regions of the symbol side by side without their edges.
 * Codewords are laid into it by the placement rules of ISO/IEC 16022 (Annex F): the usual
 * L-shaped eight-module figure swept diagonally up-right and down-left, four corner figures,
 * modules that fall off one edge wrapping onto the opposite one, and a fixed pattern for the
 * bottom-right corner when it is left over.  The symbol adds to every data region a solid edge
 * on its left and bottom and an alternating clock track on its top and right.
 *
 * A cell first holds its label, 10 x n + k for bit k (1 the most significant) of codeword n
 * (from 1), or 1 for a fixed dark module; placing the codewords replaces every label by the
 * module's value, 1 dark and 0 light.
 */
#ifndef KP_BARCODE_DATAMATRIXMAPPING_H
#define KP_BARCODE_DATAMATRIXMAPPING_H

#include "matrix/DataMatrixEncoder.h"

#include <cstdint>
#include <vector>

class CXDataMatrixMapping {
public:
    /* The geometry of a size of the table and its labels; false for a size it does not hold. */
    bool Init(int nRows, int nColumns);
    /* Init, then each label replaced by its codeword bit; false for an unknown size or fewer
     * codewords than the size has. */
    bool Place(int nRows, int nColumns, const std::vector<uint8_t> &codewords);

    /* A module of the whole symbol (row 0 at the top): finder edges, clock tracks, data. */
    bool bDark(int r, int c) const;
    /* Row r of the symbol at once, one byte a module (1 dark): what bDark answers for each
     * column, without its divisions per module. */
    void SymbolRow(int r, uint8_t *pModules) const;

    int MappingRows() const { return m_nMappingRows; }
    int MappingColumns() const { return m_nMappingColumns; }
    int SymbolRows() const { return m_nSymbolRows; }
    int SymbolColumns() const { return m_nSymbolColumns; }
    int RegionRows() const { return m_nRegionRows; }
    int RegionColumns() const { return m_nRegionColumns; }
    /* A mapping cell: a label before placement, a module value after it. */
    int Cell(int r, int c) const { return m_matrix[size_t(r) * size_t(m_nMappingColumns) + size_t(c)]; }

private:
    int &At(int r, int c) { return m_matrix[size_t(r) * size_t(m_nMappingColumns) + size_t(c)]; }
    void Module(int r, int c, int n, int k);
    void Standard(int r, int c, int n);
    void Corner(int nPattern, int n);
    void Label();

    int m_nMappingRows = 0, m_nMappingColumns = 0;
    int m_nRegionRows = 0, m_nRegionColumns = 0;
    int m_nSymbolRows = 0, m_nSymbolColumns = 0;
    int m_nData = 0, m_nError = 0;
    std::vector<int> m_matrix;
};

#endif /* KP_BARCODE_DATAMATRIXMAPPING_H */
