/*
 * PDF417 (type 22): the stacked symbology the bar-code object drives.
 *
 * Encoding runs the codeword encoder (Pdf417Encoder.h) with the owner's requested rows and
 * columns and error-correction level.  Each row is painted as the start pattern, the left row
 * indicator, the row's data codewords, the right row indicator, the stop pattern and one more
 * bar module, every codeword drawn from its row's cluster (rows 0, 1, 2 in clusters 0, 3, 6,
 * then again).  A row is (module x row height) pixels high, truncated, every row alike; the
 * symbol never draws text.
 *
 * Reading back takes an upright picture such as this symbology paints: the module is the
 * first bar run of the top row over 8 (the start pattern's wide bar), the row height the
 * number of pixel rows equal to the first, and each codeword is sampled on its row's middle
 * line and looked up in its cluster, then in the other two.  It corrects nothing: it shows
 * what a painted symbol holds.
 */
#ifndef KP_BARCODE_PDF417_H
#define KP_BARCODE_PDF417_H

#include "Symbology.h"

class CXPdf417Encoder;

#include <array>
#include <string>
#include <vector>

class CXPdf417Symbology : public CXSymbology {
public:
    using CXSymbology::CXSymbology;

    DWORD GetOptionsMask() override { return 266291200; }
    int Encode() override;
    int GetSizeInModules(int *pnWidth, int *pnHeight) override;
    double GetDefaultRowHeight() override { return 4.0; }
    int CheckNumber(int *pnValue) override;
    int ComputeModuleSize(IXPaintSurface *pSurface) override;
    int PaintSymbol(IXPaintSurface *pSurface, double dTextScale) override;

    int ReadMeasure(int *pnModule, const DWORD *pPixels, const STBounds &bounds) override;
    int ReadLocate(int *pnValue, int nModule, const DWORD *pPixels, const STBounds &bounds) override;
    int ReadCheck(int nModule, int nValue, const STBounds &bounds) override;
    int ReadSample(int nModule, int nValue, const DWORD *pPixels, const STBounds &bounds) override;
    int DescribeRead(std::u16string *pText, int nOption) override;

    const uint16_t *Codewords() const { return m_aCodewords.data(); }
    int CodewordCount() const { return m_nCount; }
    int Level() const { return m_nLevel; }
    int Rows() const { return m_nRows; }
    int Columns() const { return m_nColumns; }
    /* The modules of row r, start to final bar (1 = bar); empty outside the symbol. */
    std::vector<uint8_t> RowModules(int r) const;
    /* The row indicators of row r. */
    void RowIndicators(int r, int *pnLeft, int *pnRight) const;
    /* What the last read found: the level (-1 unknown, -2 no level has that many error
     * codewords) and the number of error-correction codewords. */
    int ReadLevel() const { return m_nReadLevel; }
    int ReadErrorCount() const { return m_nReadErrors; }

private:
    /* The widest row: 34 columns of 17 modules and the final bar. */
    static constexpr int kMaxColumns = 34;
    static constexpr size_t kMaxRowModules = kMaxColumns * 17 + 1;
    /* The modules of row r written into pModules (room for kMaxRowModules); answers how many,
     * 0 outside the symbol.  Painting writes each row into one buffer this way. */
    size_t PutRowModules(int r, uint8_t *pModules) const;
    /* The 17-module patterns of row r, start to stop, into pPatterns (room for kMaxColumns);
     * answers how many, 0 outside the symbol.  The final bar follows them. */
    int RowPatterns(int r, uint32_t *pPatterns) const;
    /* The row height in modules: the owner's when above 0, else 4.0. */
    double RowHeight() const;
    /* The pixel height of one row at a module size, or -1 when it is below 1 or beyond int. */
    int64_t RowPixels(int64_t nModule) const;

    /* Whether the items, raw flag and mode rule are those of the last successful encoding. */
    bool bSameAsKept() const;
    void Keep(const CXPdf417Encoder &encoder);

    std::array<uint16_t, 928> m_aCodewords{};
    int m_nCount = 0;
    /* The last successful encoding's input and data codewords: a new level or size for the
     * same text (the owner encodes again on each) compacts nothing anew. */
    bool m_bKept = false;
    std::vector<STInputItem> m_keptItems;
    bool m_bKeptRaw = false, m_bKeptCodeSetInput = false;
    std::array<uint16_t, 928> m_aKeptData{};
    int m_nKeptData = 0;
    int m_nLevel = 0;
    int m_nRows = 0, m_nColumns = 0;
    int m_nRowPixels = 0;
    int m_nReadRowHeight = 0, m_nReadRows = 0, m_nReadColumns = 0;
    int m_nReadLevel = -1, m_nReadErrors = 0;
};

#endif /* KP_BARCODE_PDF417_H */
