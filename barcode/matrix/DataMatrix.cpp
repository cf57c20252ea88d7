/*
 * Data Matrix ECC 200 symbology (see DataMatrix.h).
 */
#include "matrix/DataMatrix.h"

#include "BarcodeObject.h"
#include "matrix/DataMatrixEncoder.h"

#include <climits>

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

int CXDataMatrixSymbology::ComputeModuleSize(IXPaintSurface *)
{
    m_nModule = 0;
    const int64_t W = int64_t(m_rcSymbol.right) - m_rcSymbol.left, H = int64_t(m_rcSymbol.bottom) - m_rcSymbol.top;
    const int64_t nRows = m_mapping.SymbolRows(), nColumns = m_mapping.SymbolColumns();
    if (nRows < 1 || nColumns < 1)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    /* Across and down the painted picture. */
    const int64_t nAcross = m_bVertical ? nRows : nColumns, nDown = m_bVertical ? nColumns : nRows;
    int64_t nModule = 0;
    const int64_t m = m_pOwner->GetRowWidth();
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

int CXDataMatrixSymbology::PaintSymbol(IXPaintSurface *pSurface, double)
{
    if (m_nModule < 1)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    const int64_t m = m_nModule;
    const int64_t W = m * m_mapping.SymbolColumns(), H = m * m_mapping.SymbolRows();
    STPaintFill fill;
    fill.colour = m_pOwner->GetBarColour();
    for (int r = 0; r < m_mapping.SymbolRows(); ++r) {
        for (int c = 0; c < m_mapping.SymbolColumns();) {
            if (!m_mapping.bDark(r, c)) {
                ++c;
                continue;
            }
            int cEnd = c;
            while (cEnd < m_mapping.SymbolColumns() && m_mapping.bDark(r, cEnd))
                ++cEnd;
            /* The run in the unturned symbol, then turned as the linear symbols turn. */
            const int64_t x0 = c * m, x1 = cEnd * m, y0 = r * m, y1 = (r + 1) * m;
            int64_t aBox[4];
            if (!m_bVertical && !m_bFlipped)
                aBox[0] = x0, aBox[1] = y0, aBox[2] = x1, aBox[3] = y1;
            else if (!m_bVertical)
                aBox[0] = W - x1, aBox[1] = H - y1, aBox[2] = W - x0, aBox[3] = H - y0;
            else if (!m_bFlipped)
                aBox[0] = y0, aBox[1] = W - x1, aBox[2] = y1, aBox[3] = W - x0;
            else
                aBox[0] = H - y1, aBox[1] = x0, aBox[2] = H - y0, aBox[3] = x1;
            const STPaintRect box = {LONG(m_rcSymbol.left + aBox[0]), LONG(m_rcSymbol.top + aBox[1]),
                                     LONG(aBox[2] - aBox[0]), LONG(aBox[3] - aBox[1])};
            pSurface->Fill(&fill, 0, &box);
            c = cEnd;
        }
    }
    return BC_OK;
}
