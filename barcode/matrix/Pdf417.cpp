/*
 * PDF417 symbology (see Pdf417.h).
 */
#include "matrix/Pdf417.h"

#include "BarcodeObject.h"
#include "matrix/Pdf417Encoder.h"
#include "matrix/Pdf417Tables.h"

#include <algorithm>
#include <climits>
#include <new>
#include <cmath>

namespace {

std::u16string Decimal(int64_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

/* The 17 modules of a pattern, from bit 16; answers where the next pattern goes. */
uint8_t *PutPattern(uint8_t *pModules, uint32_t pattern)
{
    for (int b = 16; b >= 0; --b)
        *pModules++ = uint8_t((pattern >> b) & 1);
    return pModules;
}

} // namespace

int CXPdf417Symbology::CheckNumber(int *pnValue)
{
    if (*pnValue < 0 || *pnValue > 928)
        return FailValue(BC_BAD_CHARACTER, *pnValue);
    return BC_OK;
}

bool CXPdf417Symbology::bSameAsKept() const
{
    return m_bKept && m_bKeptRaw == m_bRaw && m_bKeptCodeSetInput == m_bCodeSetInput &&
           std::equal(m_items.begin(), m_items.end(), m_keptItems.begin(), m_keptItems.end(),
                      [](const STInputItem &a, const STInputItem &b) {
                          return a.nKind == b.nKind && a.nValue == b.nValue;
                      });
}

int CXPdf417Symbology::Encode()
{
    /* The symbol of the last success, while it is still held, for the encoder to take whole
     * when the level and size come out the same. */
    const int nHeld = m_nCount;
    CXPdf417Encoder::STEarlier earlier = {m_aKeptData.data(), m_nKeptData, m_aCodewords.data(), nHeld,
                                          m_nLevel,           m_nRows,     m_nColumns};
    m_bEncoded = false;
    m_nCount = m_nRows = m_nColumns = 0;
    CXPdf417Encoder encoder(m_items, m_itemTexts, m_bRaw, m_bCodeSetInput, m_pOwner->GetErrorCorrectionLevel(),
                            m_pOwner->GetRequestedRows(), m_pOwner->GetRequestedColumns());
    const bool bReuse = bSameAsKept();
    if (bReuse)
        encoder.ReuseEarlier(&earlier);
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
    if (!bReuse)
        Keep(encoder);
    return BC_OK;
}

void CXPdf417Symbology::Keep(const CXPdf417Encoder &encoder)
{
    m_bKept = false;
    try {
        m_keptItems = m_items;
    } catch (const std::bad_alloc &) {
        return; /* nothing kept: the next encoding compacts again */
    }
    m_bKeptRaw = m_bRaw;
    m_bKeptCodeSetInput = m_bCodeSetInput;
    m_nKeptData = encoder.DataCount();
    std::copy(encoder.DataCodewords(), encoder.DataCodewords() + m_nKeptData, m_aKeptData.begin());
    m_bKept = true;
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

int CXPdf417Symbology::RowPatterns(int r, uint32_t *pPatterns) const
{
    const int nData = m_nColumns - 4;
    if (r < 0 || r >= m_nRows || nData < 1 || m_nColumns > kMaxColumns || int64_t(r + 1) * nData > m_nCount)
        return 0;
    const int nCluster = r % 3;
    int nLeft = 0, nRight = 0;
    RowIndicators(r, &nLeft, &nRight);
    uint32_t *p = pPatterns;
    *p++ = kPdf417Start;
    *p++ = Pdf417Pattern(nCluster, nLeft);
    for (int k = 0; k < nData; ++k)
        *p++ = Pdf417Pattern(nCluster, m_aCodewords[size_t(r * nData + k)]);
    *p++ = Pdf417Pattern(nCluster, nRight);
    *p++ = kPdf417Stop;
    return int(p - pPatterns);
}

size_t CXPdf417Symbology::PutRowModules(int r, uint8_t *pModules) const
{
    uint32_t aPatterns[kMaxColumns];
    const int nPatterns = RowPatterns(r, aPatterns);
    if (nPatterns == 0)
        return 0;
    uint8_t *p = pModules;
    for (int i = 0; i < nPatterns; ++i)
        p = PutPattern(p, aPatterns[i]);
    *p++ = 1;
    return size_t(p - pModules);
}

std::vector<uint8_t> CXPdf417Symbology::RowModules(int r) const
{
    uint8_t aModules[kMaxRowModules];
    return std::vector<uint8_t>(aModules, aModules + PutRowModules(r, aModules));
}

namespace {

/* The bar runs of one 17-module pattern: where each starts and how many modules it spans. */
struct STPatternRuns {
    uint8_t nRuns;
    uint8_t aStart[9], aLength[9];
};

STPatternRuns RunsOf(uint32_t pattern)
{
    STPatternRuns runs = {};
    for (int b = 0; b < 17;) {
        if (!((pattern >> (16 - b)) & 1)) {
            ++b;
            continue;
        }
        int e = b;
        while (e < 17 && ((pattern >> (16 - e)) & 1))
            ++e;
        runs.aStart[runs.nRuns] = uint8_t(b);
        runs.aLength[runs.nRuns] = uint8_t(e - b);
        ++runs.nRuns;
        b = e;
    }
    return runs;
}

/* Every codeword's runs in every cluster, worked out once: a row is then painted run by run
 * without looking at its modules one at a time. */
struct STRunTable {
    STPatternRuns aCodewords[kPdf417Clusters][929];
    STPatternRuns start, stop;
    STRunTable()
    {
        for (int c = 0; c < kPdf417Clusters; ++c)
            for (int w = 0; w < 929; ++w)
                aCodewords[c][w] = RunsOf(Pdf417Pattern(c, w));
        start = RunsOf(kPdf417Start);
        stop = RunsOf(kPdf417Stop);
    }
};

const STRunTable &RunTable()
{
    static const STRunTable s_table;
    return s_table;
}

/* A codeword's runs; none for a value no pattern has (as its pattern is then blank). */
const STPatternRuns *CodewordRuns(const STRunTable &table, int nCluster, int nCodeword)
{
    static const STPatternRuns s_none = {};
    return nCodeword >= 0 && nCodeword < 929 ? &table.aCodewords[nCluster][nCodeword] : &s_none;
}

} // namespace

/* Row after row; a run of bar modules is one fill, turned as the other symbols turn.  A run
 * that reaches a pattern's end goes on into the next pattern's first one (the stop pattern's
 * last space keeps the final bar apart, but nothing here counts on it). */
int CXPdf417Symbology::PaintSymbol(IXPaintSurface *pSurface, double)
{
    if (m_nModule < 1 || m_nRowPixels < 1)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    const int64_t m = m_nModule, h = m_nRowPixels;
    const int64_t W = m * (int64_t(m_nColumns) * 17 + 1), H = h * m_nRows;
    STPaintFill fill;
    fill.colour = m_pOwner->GetBarColour();
    const STRunTable &table = RunTable();
    const int nData = m_nColumns - 4;
    for (int r = 0; r < m_nRows; ++r) {
        if (nData < 1 || m_nColumns > kMaxColumns || int64_t(r + 1) * nData > m_nCount)
            continue;
        const int nCluster = r % 3;
        int nLeft = 0, nRight = 0;
        RowIndicators(r, &nLeft, &nRight);
        const STPatternRuns *apRuns[kMaxColumns];
        int nPatterns = 0;
        apRuns[nPatterns++] = &table.start;
        apRuns[nPatterns++] = CodewordRuns(table, nCluster, nLeft);
        for (int k = 0; k < nData; ++k)
            apRuns[nPatterns++] = CodewordRuns(table, nCluster, m_aCodewords[size_t(r * nData + k)]);
        apRuns[nPatterns++] = CodewordRuns(table, nCluster, nRight);
        apRuns[nPatterns++] = &table.stop;
        const int64_t y0 = r * h, y1 = (r + 1) * h;
        int64_t nOpen = -1, nOpenEnd = 0; /* the bar run not yet filled */
        for (int i = 0; i < nPatterns; ++i) {
            const STPatternRuns &runs = *apRuns[i];
            const int64_t col = int64_t(i) * 17;
            for (int k = 0; k < runs.nRuns; ++k) {
                const int64_t a = col + runs.aStart[k], b = a + runs.aLength[k];
                if (nOpen >= 0 && nOpenEnd == a) {
                    nOpenEnd = b;
                    continue;
                }
                if (nOpen >= 0)
                    FillTurned(pSurface, fill, nOpen * m, y0, nOpenEnd * m, y1, W, H);
                nOpen = a, nOpenEnd = b;
            }
        }
        /* The final bar, one module after the stop pattern. */
        const int64_t nFinal = int64_t(nPatterns) * 17;
        if (nOpen >= 0 && nOpenEnd == nFinal) {
            nOpenEnd = nFinal + 1;
        } else {
            if (nOpen >= 0)
                FillTurned(pSurface, fill, nOpen * m, y0, nOpenEnd * m, y1, W, H);
            nOpen = nFinal, nOpenEnd = nFinal + 1;
        }
        FillTurned(pSurface, fill, nOpen * m, y0, nOpenEnd * m, y1, W, H);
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
