/*
 * Data Matrix ECC 200 (type 21): the symbology the bar-code object drives.
 *
 * Encoding runs the codeword encoder (DataMatrixEncoder.h) on the parsed items with the
 * owner's requested size, places the codewords (DataMatrixMapping.h) and writes the chosen
 * size back to the owner, so that later encodings of the same object keep it until a size is
 * requested again.  The symbol is painted module by module (a run of dark modules in a row is
 * one fill), turned as the linear symbols are; it never draws text.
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

    const std::vector<uint8_t> &Codewords() const { return m_codewords; }
    const CXDataMatrixMapping &Mapping() const { return m_mapping; }

private:
    std::vector<uint8_t> m_codewords;
    CXDataMatrixMapping m_mapping;
};

#endif /* KP_BARCODE_DATAMATRIX_H */
