/*
 * Data Matrix ECC 200 symbology (see DataMatrix.h).
 */
#include "matrix/DataMatrix.h"

#include "BarcodeObject.h"
#include "matrix/DataMatrixEncoder.h"

#include <climits>
#include <vector>

// Encodes items into Data Matrix codewords, places them in a module grid and paints it, and does
// the reverse for a picture. Encode places the encoder's codewords in m_mapping and only then sets
// m_bEncoded; sizing and painting read that mapping. Reading takes the module width from
// ReadMeasure, the symbol size from ReadCheck and the pixels from ReadSample, in that order, and
// ReadSample hands its grid to DecodeGrid. The codewords read replace m_items, data first and then
// error correction, and DescribeRead turns them into text.
int CXDataMatrixSymbology::Encode()
{
    m_bEncoded = false;
    m_codewords.clear();
    CXDataMatrixEncoder encoder(m_items, m_itemTexts, m_bRaw, m_bCodeSetInput, m_pOwner->GetRequestedRows(),
                                m_pOwner->GetRequestedColumns());
    const int nCode = encoder.Encode();
    if (nCode != BC_OK) {
        const STDataMatrixFailure &f = encoder.Failure();
        m_pOwner->SetErrorFromResource(f.dwMessage, f.aInserts[0].c_str(), f.aInserts[1].c_str(),
                                       f.aInserts[2].c_str(), f.aInserts[3].c_str());
        return nCode;
    }
    const STDataMatrixSize &size = *encoder.Size();
    m_codewords = encoder.Codewords();
    if (!m_mapping.Place(size.nRows, size.nColumns, m_codewords))
        return Fail(BC_RAW_SIZE_MISMATCH, MSG_RAW_SIZE_MISMATCH);
    m_pOwner->SetRequestedDimensions(size.nRows, size.nColumns);
    m_bEncoded = true;
    return BC_OK;
}

// The counts come from the last placement, so they need a successful Encode first; a vertical
// symbol swaps them.
int CXDataMatrixSymbology::GetSizeInModules(int *pnWidth, int *pnHeight)
{
    *pnWidth = m_bVertical ? m_mapping.SymbolRows() : m_mapping.SymbolColumns();
    *pnHeight = m_bVertical ? m_mapping.SymbolColumns() : m_mapping.SymbolRows();
    return BC_OK;
}

int CXDataMatrixSymbology::GetDimensionList(std::u16string *pList)
{
    pList->clear();
    for (const STDataMatrixSize &s : DataMatrixSizes()) {
        if (!pList->empty())
            *pList += u"\r\n";
        const std::string entry = std::to_string(s.nRows) + "*" + std::to_string(s.nColumns);
        *pList += std::u16string(entry.begin(), entry.end());
    }
    return BC_OK;
}

// Finds the largest whole module that fits both ways and shrinks the rectangle to the symbol.
// Without a requested width, a 24 by 24 symbol in 100 by 90 pixels gets min(90 / 24, 100 / 24) = 3
// and ends 72 pixels square at the same top left corner.
int CXDataMatrixSymbology::ComputeModuleSize(IXPaintSurface *)
{
    m_nModule = 0;
    const int64_t W = int64_t(m_rcSymbol.right) - m_rcSymbol.left, H = int64_t(m_rcSymbol.bottom) - m_rcSymbol.top;
    const int64_t nRows = m_mapping.SymbolRows(), nColumns = m_mapping.SymbolColumns();
    // Keeps the divisions below from dividing by zero when the mapping has no rows or columns.
    if (nRows < 1 || nColumns < 1)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    /* Across and down the painted picture. */
    const int64_t nAcross = m_bVertical ? nRows : nColumns, nDown = m_bVertical ? nColumns : nRows;
    int64_t nModule = 0;
    const int64_t m = m_pOwner->GetRowWidth();
    // A requested width that does not fit in both directions becomes 0 and fails; it is not
    // reduced.
    if (m >= 1)
        nModule = nAcross * m <= W && nDown * m <= H ? m : 0;
    else
        nModule = std::min(H / nDown, W / nAcross);
    if (nModule < 1 || nModule > INT_MAX)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    m_nModule = int(nModule);
    /* Inside the rectangle: the edges fit an int. */
    m_rcSymbol.right = LONG(m_rcSymbol.left + nModule * nAcross);
    m_rcSymbol.bottom = LONG(m_rcSymbol.top + nModule * nDown);
    return BC_OK;
}

// Draws each horizontal run of dark modules as one box, so a row 1 1 0 1 takes two fills instead
// of three. The text scale is ignored.
int CXDataMatrixSymbology::PaintSymbol(IXPaintSurface *pSurface, double)
{
    if (m_nModule < 1)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    const int64_t m = m_nModule;
    // These are the extents before turning, for a vertical symbol too, because FillTurned is given
    // upright coordinates.
    const int64_t W = m * m_mapping.SymbolColumns(), H = m * m_mapping.SymbolRows();
    STPaintFill fill;
    fill.colour = m_pOwner->GetBarColour();
    const int nColumns = m_mapping.SymbolColumns();
    std::vector<uint8_t> row(static_cast<size_t>(nColumns));
    for (int r = 0; r < m_mapping.SymbolRows(); ++r) {
        m_mapping.SymbolRow(r, row.data());
        for (int c = 0; c < nColumns;) {
            if (!row[size_t(c)]) {
                ++c;
                continue;
            }
            int cEnd = c;
            while (cEnd < nColumns && row[size_t(cEnd)])
                ++cEnd;
            /* The run in the unturned symbol, then turned as the linear symbols turn. */
            const int64_t x0 = c * m, x1 = cEnd * m, y0 = r * m, y1 = (r + 1) * m;
            FillTurned(pSurface, fill, x0, y0, x1, y1, W, H);
            c = cEnd;
        }
    }
    return BC_OK;
}

namespace {

std::u16string Decimal(int64_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Rows and columns must match in that order. The 64-bit parameters let measured values be compared
// without narrowing; null means the table has no such size.
const STDataMatrixSize *FindSize(int64_t nRows, int64_t nColumns)
{
    for (const STDataMatrixSize &s : DataMatrixSizes())
        if (s.nRows == nRows && s.nColumns == nColumns)
            return &s;
    return nullptr;
}

} // namespace

/* A read picture whose rows and columns are no size of the table: 28998 with the sizes there
 * are; one that is a size but cannot hold a symbol of it: 25001. */
static int FailReadSize(CXBarcodeObject *pOwner, int64_t nRows, int64_t nColumns)
{
    if (const STDataMatrixSize *pSize = FindSize(nRows, nColumns)) {
        pOwner->SetErrorFromResource(MSG_RAW_SIZE_MISMATCH, u"0", Decimal(pSize->nData + pSize->nError).c_str(),
                                     Decimal(nRows).c_str(), Decimal(nColumns).c_str());
        return BC_RAW_SIZE_MISMATCH;
    }
    std::u16string list;
    for (const STDataMatrixSize &s : DataMatrixSizes())
        list += u"<" + Decimal(s.nRows) + u"," + Decimal(s.nColumns) + u">,";
    pOwner->SetErrorFromResource(MSG_UNKNOWN_SIZE, Decimal(nRows).c_str(), Decimal(nColumns).c_str(), list.c_str());
    return BC_UNKNOWN_SIZE;
}

/* The module: the run of the bar colour along the bounds' top row from their left edge.  A run
 * that reaches the picture's right edge (or none at all) measures nothing. */
int CXDataMatrixSymbology::ReadMeasure(int *pnModule, const DWORD *pPixels, const STBounds &b)
{
    *pnModule = 0;
    // Cleared before measuring, so that a failed read leaves no items from the input or an earlier
    // picture.
    m_items.clear();
    m_itemTexts.clear();
    m_nReadErrors = 0;
    const int nWidth = m_rcSymbol.right, nHeight = m_rcSymbol.bottom;
    // While reading, m_rcSymbol.right and bottom serve as the picture's width and height. A start
    // outside them leaves the module at 0.
    if (b.nTop >= 0 && b.nTop < nHeight && b.nLeft >= 0) {
        const DWORD *pRow = pPixels + size_t(b.nTop) * size_t(nWidth);
        int x = b.nLeft;
        // The top edge of a Data Matrix symbol alternates dark and light from a dark corner, so
        // its first dark run is one module wide: from x = 5 with the first other colour at 9, the
        // module is 4.
        while (x < nWidth && pRow[x] == DWORD(m_nBarColourSeen))
            ++x;
        if (x < nWidth)
            *pnModule = x - b.nLeft;
    }
    if (*pnModule < 1)
        return FailReadSize(m_pOwner, int64_t(b.nBottom) - b.nTop - 1, int64_t(b.nRight) - b.nLeft - 1);
    return BC_OK;
}

// Divides the bounds by the module and drops any remainder: 72 pixels at 3 a module are 24.
// nModule must be at least 1, which ReadMeasure ensures when it succeeds.
int CXDataMatrixSymbology::ReadCheck(int nModule, int, const STBounds &b)
{
    const int64_t nColumns = (int64_t(b.nRight) - b.nLeft) / nModule;
    const int64_t nRows = (int64_t(b.nBottom) - b.nTop) / nModule;
    const STDataMatrixSize *pSize = FindSize(nRows, nColumns);
    if (!pSize) {
        std::u16string list;
        for (const STDataMatrixSize &s : DataMatrixSizes())
            list += u"<" + Decimal(s.nRows) + u"," + Decimal(s.nColumns) + u">,";
        m_pOwner->SetErrorFromResource(MSG_UNKNOWN_SIZE, Decimal(nRows).c_str(), Decimal(nColumns).c_str(),
                                       list.c_str());
        return BC_UNKNOWN_SIZE;
    }
    // ReadSample sizes its grid from these two, so they are set only for a size found in the
    // table.
    m_nReadRows = pSize->nRows;
    m_nReadColumns = pSize->nColumns;
    m_nReadErrors = pSize->nError;
    return BC_OK;
}

/* Each module read at its centre; the grid lies inside the bounds, so inside the picture. */
int CXDataMatrixSymbology::ReadSample(int nModule, int, const DWORD *pPixels, const STBounds &b)
{
    const size_t nWidth = size_t(m_rcSymbol.right);
    std::vector<uint8_t> grid(size_t(m_nReadRows) * size_t(m_nReadColumns));
    for (int r = 0; r < m_nReadRows; ++r)
        for (int c = 0; c < m_nReadColumns; ++c) {
            // With a module of 3 and the left edge at 10, column 2 is sampled at 10 + 6 + 1 = 17.
            const size_t x = size_t(b.nLeft) + size_t(c) * size_t(nModule) + size_t(nModule / 2);
            const size_t y = size_t(b.nTop) + size_t(r) * size_t(nModule) + size_t(nModule / 2);
            grid[size_t(r) * size_t(m_nReadColumns) + size_t(c)] = pPixels[y * nWidth + x] == DWORD(m_nBarColourSeen);
        }
    return DecodeGrid(grid, m_nReadRows, m_nReadColumns);
}

// Strips the finder and clock modules, then gathers each codeword's bits by the labels of the
// mapping. No error correction is applied here: the items hold the values as sampled.
int CXDataMatrixSymbology::DecodeGrid(const std::vector<uint8_t> &grid, int nRows, int nColumns)
{
    CXDataMatrixMapping mapping;
    const STDataMatrixSize *pSize = FindSize(nRows, nColumns);
    if (!pSize || !mapping.Init(nRows, nColumns) || grid.size() < size_t(nRows) * size_t(nColumns))
        return FailReadSize(m_pOwner, nRows, nColumns);
    m_nReadErrors = pSize->nError;
    /* The mapping matrix: the symbol without the finder edges and clock tracks of its regions. */
    const int nRegionRows = mapping.RegionRows(), nRegionColumns = mapping.RegionColumns();
    std::vector<uint8_t> data;
    data.reserve(size_t(mapping.MappingRows()) * size_t(mapping.MappingColumns()));
    for (int r = 0; r < nRows; ++r) {
        // Each region has a frame one module thick, so the pattern repeats every nRegionRows + 2
        // rows. With 14 region rows, rows 0, 15, 16 and 31 of a 32-row symbol are dropped.
        const int rr = r % (nRegionRows + 2);
        if (rr == 0 || rr == nRegionRows + 1)
            continue;
        for (int c = 0; c < nColumns; ++c) {
            const int cc = c % (nRegionColumns + 2);
            if (cc != 0 && cc != nRegionColumns + 1)
                data.push_back(grid[size_t(r) * size_t(nColumns) + size_t(c)]);
        }
    }
    if (data.size() != size_t(mapping.MappingRows()) * size_t(mapping.MappingColumns()))
        return FailReadSize(m_pOwner, nRows, nColumns);
    const size_t nCount = size_t(pSize->nData) + size_t(pSize->nError);
    // The values start at 0 because the bits are ORed in one at a time.
    m_items.assign(nCount, STInputItem{ITEM_CHARACTER, 0});
    m_itemTexts.clear();
    for (int r = 0; r < mapping.MappingRows(); ++r)
        for (int c = 0; c < mapping.MappingColumns(); ++c) {
            const int nLabel = mapping.Cell(r, c);
            // A label is ten times the codeword number, counted from 1, plus the bit number, 1
            // being the highest bit: 25 is bit 5 of codeword 2 and adds 1 << 3 = 8.
            const int n = nLabel / 10, k = nLabel % 10;
            if (n < 1 || k < 1 || k > 8 || size_t(n) > nCount)
                continue; /* the fixed corner */
            if (data[size_t(r) * size_t(mapping.MappingColumns()) + size_t(c)])
                m_items[size_t(n - 1)].nValue |= 1 << (8 - k);
        }
    return BC_OK;
}

// With nOption 0 each codeword is listed as its bare number. Otherwise data codewords get a name
// where the table has one, going by value alone, and error codewords are numbered from 1.
int CXDataMatrixSymbology::DescribeRead(std::u16string *pText, int nOption)
{
    static const struct {
        int nValue;
        const char16_t *pszName;
    } kaNames[] = {{0, u"Shift1"},
                   {1, u"Shift2"},
                   {2, u"Shift3"},
                   {27, u"C40 FNC1"},
                   {30, u"C40 Upper Shift"},
                   {129, u"PAD"},
                   {230, u"C40"},
                   {231, u"BASE256"},
                   {232, u"FNC1"},
                   {233, u"STRUCTURED APPEND"},
                   {234, u"READER PROGRAMMING"},
                   {235, u"SHIFT"},
                   {236, u"05 MACRO"},
                   {237, u"06 MACRO"},
                   {238, u"X12"},
                   {239, u"TEXT"},
                   {240, u"EDIFACT"},
                   {241, u"ECI"},
                   {254, u"ASCII"}};
    pText->clear();
    // The min keeps the subtraction from wrapping when there are fewer items than error codewords.
    // With 8 items and 5 error codewords nData is 3, so the item at index 3 becomes ECC_1.
    const size_t nData = m_items.size() - std::min(m_items.size(), size_t(m_nReadErrors));
    int nPads = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const int v = m_items[i].nValue;
        if (!nOption) {
            *pText += u"<" + Decimal(v) + u">";
        } else if (i >= nData) {
            *pText += u"<ECC_" + Decimal(int64_t(i - nData) + 1) + u"=" + Decimal(v) + u">";
        } else {
            const char16_t *pszName = nullptr;
            for (const auto &entry : kaNames)
                if (entry.nValue == v)
                    pszName = entry.pszName;
            *pText += pszName ? u"<" + std::u16string(pszName) + u"=" + Decimal(v) + u">" : u"<" + Decimal(v) + u">";
            if (v == 129)
                ++nPads;
        }
    }
    *pText += u"\r\nData=" + Decimal(int64_t(m_items.size())) + u", PAD=" + Decimal(nPads) + u", ECC=" +
              Decimal(m_nReadErrors);
    return BC_OK;
}
