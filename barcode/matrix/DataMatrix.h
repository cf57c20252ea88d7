/*
 * Data Matrix ECC 200 (type 21): the symbology the bar-code object drives.
 *
 * Encoding runs the codeword encoder (DataMatrixEncoder.h) on the parsed items with the
 * owner's requested size, places the codewords (DataMatrixMapping.h) and writes the chosen
 * size back to the owner, so that later encodings of the same object keep it until a size is
 * requested again.  The symbol is painted module by module (a run of dark modules in a row is
 * one fill), turned as the linear symbols are; it never draws text.
 *
 * Reading back takes an upright picture such as this symbology paints (the module grid on
 * the pixels): the module is the first dark run of the top row, each module is sampled at its
 * centre and the placement gives back the raw codewords, data then error correction, listed
 * as text.  It corrects nothing and decodes no message: it shows what a painted symbol holds.
 */
#ifndef KP_BARCODE_DATAMATRIX_H
#define KP_BARCODE_DATAMATRIX_H

#include "Symbology.h"
#include "matrix/DataMatrixMapping.h"

class CXDataMatrixSymbology : public CXSymbology {
public:
    using CXSymbology::CXSymbology;

    DWORD GetOptionsMask() override { return 0x0FDF0000; }
    int Encode() override;
    int GetSizeInModules(int *pnWidth, int *pnHeight) override;
    int GetDimensionList(std::u16string *pList) override;
    int ComputeModuleSize(IXPaintSurface *pSurface) override;
    int PaintSymbol(IXPaintSurface *pSurface, double dTextScale) override;

    int ReadMeasure(int *pnModule, const DWORD *pPixels, const STBounds &bounds) override;
    int ReadCheck(int nModule, int nValue, const STBounds &bounds) override;
    int ReadSample(int nModule, int nValue, const DWORD *pPixels, const STBounds &bounds) override;
    int DescribeRead(std::u16string *pText, int nOption) override;
    /* The codewords of a grid of modules (1 dark), rows x columns of a size of the table, into
     * the items: one character item a codeword, data first. */
    int DecodeGrid(const std::vector<uint8_t> &grid, int nRows, int nColumns);
    int ReadErrorCount() const { return m_nReadErrors; }

    const std::vector<uint8_t> &Codewords() const { return m_codewords; }
    const CXDataMatrixMapping &Mapping() const { return m_mapping; }

private:
    std::vector<uint8_t> m_codewords;
    CXDataMatrixMapping m_mapping;
    int m_nReadRows = 0, m_nReadColumns = 0, m_nReadErrors = 0;
};

#endif /* KP_BARCODE_DATAMATRIX_H */
