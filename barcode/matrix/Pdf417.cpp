/*
 * PDF417 symbology (see Pdf417.h).
 */
#include "matrix/Pdf417.h"

#include "BarcodeObject.h"
#include "matrix/Pdf417Encoder.h"
#include "matrix/Pdf417Tables.h"

#include <climits>
#include <cmath>

namespace {

std::u16string Decimal(int64_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

/* The 17 modules of a pattern, from bit 16. */
void AppendPattern(std::vector<uint8_t> *pModules, uint32_t pattern)
{
    for (int b = 16; b >= 0; --b)
        pModules->push_back(uint8_t((pattern >> b) & 1));
}

} // namespace

int CXPdf417Symbology::CheckNumber(int *pnValue)
{
    if (*pnValue < 0 || *pnValue > 928)
        return FailValue(BC_BAD_CHARACTER, *pnValue);
    return BC_OK;
}

int CXPdf417Symbology::Encode()
{
    m_bEncoded = false;
    m_nCount = m_nRows = m_nColumns = 0;
    CXPdf417Encoder encoder(m_items, m_itemTexts, m_bRaw, m_bCodeSetInput, m_pOwner->GetErrorCorrectionLevel(),
                            m_pOwner->GetRequestedRows(), m_pOwner->GetRequestedColumns());
    const int nCode = encoder.Encode();
    if (nCode != BC_OK) {
        const STPdf417Failure &f = encoder.Failure();
        m_pOwner->SetErrorFromResource(f.dwMessage, f.aInserts[0].c_str(), f.aInserts[1].c_str(),
                                       f.aInserts[2].c_str(), f.aInserts[3].c_str());
        return nCode;
    }
    m_nCount = encoder.CodewordCount();
    std::copy(encoder.Codewords(), encoder.Codewords() + m_nCount, m_aCodewords.begin());
    m_nLevel = encoder.Level();
    m_nRows = encoder.Rows();
    m_nColumns = encoder.Columns();
    m_bEncoded = true;
    return BC_OK;
}

double CXPdf417Symbology::RowHeight() const
{
    const double h = m_pOwner->GetRowHeight();
    return h > 0.0 ? h : 4.0;
}

int64_t CXPdf417Symbology::RowPixels(int64_t nModule) const
{
    const double d = double(nModule) * RowHeight();
    if (!(d >= 1.0) || d > double(INT_MAX))
        return -1;
    return int64_t(d);
}

int CXPdf417Symbology::GetSizeInModules(int *pnWidth, int *pnHeight)
{
    const double dHeight = double(m_nRows) * RowHeight();
    if (!(dHeight >= 0.0) || dHeight > double(INT_MAX))
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    const int nWidth = m_nColumns * 17 + 1, nHeight = int(dHeight);
    *pnWidth = m_bVertical ? nHeight : nWidth;
    *pnHeight = m_bVertical ? nWidth : nHeight;
    return BC_OK;
}

/* The module: the owner's, if the symbol fits with it, else the largest that fits; every row
 * is (module x row height) pixels, truncated. */
int CXPdf417Symbology::ComputeModuleSize(IXPaintSurface *)
{
    m_nModule = 0;
    m_nRowPixels = 0;
    const int64_t nRectWidth = int64_t(m_rcSymbol.right) - m_rcSymbol.left;
    const int64_t nRectHeight = int64_t(m_rcSymbol.bottom) - m_rcSymbol.top;
    if (m_nRows < 1 || m_nColumns < 1)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    /* Along the rows and across them, in the picture's orientation. */
    const int64_t nAlong = m_bVertical ? nRectHeight : nRectWidth, nAcross = m_bVertical ? nRectWidth : nRectHeight;
    const int64_t W = int64_t(m_nColumns) * 17 + 1;
    const double dH = std::floor(double(m_nRows) * RowHeight());
    auto bFits = [&](int64_t m) {
        const int64_t nRow = RowPixels(m);
        return m >= 1 && nRow >= 1 && W * m <= nAlong && nRow * m_nRows <= nAcross;
    };
    int64_t nModule = m_pOwner->GetRowWidth();
    if (nModule >= 1) {
        if (!bFits(nModule))
            nModule = 0;
    } else if (dH >= 1.0 && dH < 1e18) {
        nModule = std::min(int64_t(double(nAcross) / dH), nAlong / W);
        /* The truncated rows may come out a little taller than the module count says. */
        for (int nTries = 0; nModule >= 1 && !bFits(nModule) && nTries < 64; ++nTries)
            --nModule;
        if (!bFits(nModule))
            nModule = 0;
    } else {
        nModule = 0;
    }
    if (nModule < 1 || nModule > INT_MAX)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    m_nModule = int(nModule);
    m_nRowPixels = int(RowPixels(nModule));
    const int64_t nLength = W * nModule, nThick = int64_t(m_nRowPixels) * m_nRows;
    m_rcSymbol.right = LONG(m_rcSymbol.left + (m_bVertical ? nThick : nLength));
    m_rcSymbol.bottom = LONG(m_rcSymbol.top + (m_bVertical ? nLength : nThick));
    return BC_OK;
}

void CXPdf417Symbology::RowIndicators(int r, int *pnLeft, int *pnRight) const
{
    const int g = (r / 3) * 30;
    const int a = g + (m_nRows - 1) / 3, b = g + m_nLevel * 3 + (m_nRows - 1) % 3, c = g + m_nColumns - 5;
    switch (r % 3) {
    case 0: *pnLeft = a, *pnRight = c; break;
    case 1: *pnLeft = b, *pnRight = a; break;
    default: *pnLeft = c, *pnRight = b; break;
    }
}

std::vector<uint8_t> CXPdf417Symbology::RowModules(int r) const
{
    std::vector<uint8_t> modules;
    const int nData = m_nColumns - 4;
    if (r < 0 || r >= m_nRows || nData < 1 || int64_t(r + 1) * nData > m_nCount)
        return modules;
    const int nCluster = r % 3;
    int nLeft = 0, nRight = 0;
    RowIndicators(r, &nLeft, &nRight);
    modules.reserve(size_t(m_nColumns) * 17 + 1);
    AppendPattern(&modules, kPdf417Start);
    AppendPattern(&modules, Pdf417Pattern(nCluster, nLeft));
    for (int k = 0; k < nData; ++k)
        AppendPattern(&modules, Pdf417Pattern(nCluster, m_aCodewords[size_t(r * nData + k)]));
    AppendPattern(&modules, Pdf417Pattern(nCluster, nRight));
    AppendPattern(&modules, kPdf417Stop);
    modules.push_back(1);
    return modules;
}

/* Row after row; a run of bar modules is one fill, turned as the other symbols turn. */
int CXPdf417Symbology::PaintSymbol(IXPaintSurface *pSurface, double)
{
    if (m_nModule < 1 || m_nRowPixels < 1)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    const int64_t m = m_nModule, h = m_nRowPixels;
    const int64_t W = m * (int64_t(m_nColumns) * 17 + 1), H = h * m_nRows;
    STPaintFill fill;
    fill.colour = m_pOwner->GetBarColour();
    for (int r = 0; r < m_nRows; ++r) {
        const std::vector<uint8_t> modules = RowModules(r);
        for (size_t c = 0; c < modules.size();) {
            if (!modules[c]) {
                ++c;
                continue;
            }
            size_t cEnd = c;
            while (cEnd < modules.size() && modules[cEnd])
                ++cEnd;
            const int64_t x0 = int64_t(c) * m, x1 = int64_t(cEnd) * m, y0 = r * h, y1 = (r + 1) * h;
            FillTurned(pSurface, fill, x0, y0, x1, y1, W, H);
            c = cEnd;
        }
    }
    return BC_OK;
}

/* The module: the first bar run of the bounds' top row is the start pattern's 8 modules. */
int CXPdf417Symbology::ReadMeasure(int *pnModule, const DWORD *pPixels, const STBounds &b)
{
    *pnModule = 0;
    m_items.clear();
    m_itemTexts.clear();
    m_nReadLevel = -1;
    m_nReadErrors = 0;
    m_nReadRows = m_nReadColumns = 0;
    const int nWidth = m_rcSymbol.right, nHeight = m_rcSymbol.bottom;
    if (b.nTop >= 0 && b.nTop < nHeight && b.nLeft >= 0) {
        const DWORD *pRow = pPixels + size_t(b.nTop) * size_t(nWidth);
        int x = b.nLeft;
        while (x < nWidth && pRow[x] == DWORD(m_nBarColourSeen))
            ++x;
        *pnModule = (x - b.nLeft) / 8;
    }
    if (*pnModule < 1)
        return CXSymbology::ReadMeasure(pnModule, pPixels, b);
    /* The bounds run from the first bar pixel to the last: when the last lies left of the
     * first's column they enclose nothing, and no symbol drawn by rows is there. */
    if (b.nRight <= b.nLeft || b.nBottom <= b.nTop)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    return BC_OK;
}

/* The row height: the pixel rows from the top equal to the first, within the bounds. */
int CXPdf417Symbology::ReadLocate(int *pnValue, int, const DWORD *pPixels, const STBounds &b)
{
    const size_t nWidth = size_t(m_rcSymbol.right);
    const DWORD *pFirst = pPixels + size_t(b.nTop) * nWidth + size_t(b.nLeft);
    const size_t nSpan = size_t(b.nRight - b.nLeft);
    int y = b.nTop + 1;
    while (y < b.nBottom && std::equal(pFirst, pFirst + nSpan, pPixels + size_t(y) * nWidth + size_t(b.nLeft)))
        ++y;
    *pnValue = y - b.nTop;
    return BC_OK;
}

/* Columns of 17 modules and the final bar; rows of the row height.  Anything left over means
 * the picture is not a symbol drawn at this module. */
int CXPdf417Symbology::ReadCheck(int nModule, int nRowHeight, const STBounds &b)
{
    const int64_t nAcross = int64_t(b.nRight) - b.nLeft - nModule, nDown = int64_t(b.nBottom) - b.nTop;
    if (nAcross < 17 * int64_t(nModule) * 3 || nAcross % (17 * int64_t(nModule)) != 0 || nRowHeight < 1 ||
        nDown % nRowHeight != 0)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    m_nReadColumns = int(nAcross / (17 * int64_t(nModule)));
    m_nReadRows = int(nDown / nRowHeight);
    m_nReadRowHeight = nRowHeight;
    return BC_OK;
}

/* Every codeword between start and stop, on its row's middle line, at mid-module. */
int CXPdf417Symbology::ReadSample(int nModule, int, const DWORD *pPixels, const STBounds &b)
{
    const size_t nWidth = size_t(m_rcSymbol.right);
    for (int r = 0; r < m_nReadRows; ++r) {
        const size_t y = size_t(b.nTop) + size_t(r) * size_t(m_nReadRowHeight) + size_t(m_nReadRowHeight / 2);
        const DWORD *pRow = pPixels + y * nWidth;
        const int nExpected = r % 3;
        for (int k = 1; k <= m_nReadColumns - 2; ++k) {
            uint32_t pattern = 0;
            for (int bit = 0; bit < 17; ++bit) {
                const size_t x = size_t(b.nLeft) + (size_t(k) * 17 + size_t(bit)) * size_t(nModule) +
                                 size_t(nModule / 2);
                pattern = (pattern << 1) | (pRow[x] == DWORD(m_nBarColourSeen) ? 1u : 0u);
            }
            int nValue = Pdf417Codeword(nExpected, pattern);
            for (int f = 1; f < 3 && nValue < 0; ++f) {
                const int nFound = (nExpected + f) % 3;
                const int nCodeword = Pdf417Codeword(nFound, pattern);
                if (nCodeword >= 0)
                    nValue = 10000 * (nExpected + 1) + 1000 * (nFound + 1) + nCodeword;
            }
            m_items.push_back({ITEM_CHARACTER, nValue});
        }
    }
    return BC_OK;
}

/* Plain: "<value>" each.  Detailed: the row indicators, the length descriptor, the data with
 * its pads, then the error-correction codewords counted, one line a row. */
int CXPdf417Symbology::DescribeRead(std::u16string *pText, int nOption)
{
    pText->clear();
    if (!nOption) {
        for (const STInputItem &item : m_items)
            *pText += u"<" + Decimal(item.nValue) + u">";
        return BC_OK;
    }
    const int nPerRow = m_nReadColumns - 2;
    const int64_t nStream = int64_t(m_nReadRows) * std::max(0, nPerRow - 2);
    int64_t nLength = -1; /* the length descriptor, once read */
    int64_t k = 0;        /* the position in the data stream (descriptor, data, error correction) */
    for (size_t i = 0; i < m_items.size(); ++i) {
        int v = m_items[i].nValue;
        const int nRow = nPerRow > 0 ? int(i / size_t(nPerRow)) + 1 : 1;
        const int nColumn = nPerRow > 0 ? int(i % size_t(nPerRow)) : 0;
        if (v > 999) {
            *pText += u"<Used Cluster " + Decimal(v / 1000 % 10) + u" instead of " + Decimal(v / 10000) + u">";
            v %= 1000;
        }
        if (nColumn == 0) {
            *pText += u"<left" + Decimal(nRow) + u"=" + Decimal(v) + u">";
            continue;
        }
        if (nColumn == nPerRow - 1) {
            *pText += u"<right" + Decimal(nRow) + u"=" + Decimal(v) + u">\r\n";
            continue;
        }
        const int64_t nAt = k++;
        if (v < 0) {
            *pText += u"<Unreadable>";
            continue;
        }
        if (nAt == 0) {
            nLength = v;
            *pText += u"<Data Len=" + Decimal(v) + u">";
            const int64_t nErrors = nStream - v;
            m_nReadErrors = int(std::max<int64_t>(0, nErrors));
            m_nReadLevel = -2;
            for (int n = 0; n < 9; ++n)
                if (nErrors == (int64_t(2) << n))
                    m_nReadLevel = n;
            continue;
        }
        if (nLength < 0 || nAt < nLength) {
            *pText += v == 900 ? u"<PAD=900>" : u"<" + Decimal(v) + u">";
            continue;
        }
        const int64_t nError = nAt - nLength + 1;
        if (m_nReadLevel >= 0 && nError <= m_nReadErrors)
            *pText += u"<ECC_" + Decimal(nError) + u"=" + Decimal(v) + u">";
        else
            *pText += u"<???" u"=" + Decimal(v) + u">";
    }
    return BC_OK;
}
