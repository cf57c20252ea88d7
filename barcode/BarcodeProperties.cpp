/*
 * The bar-code property set (see BarcodeProperties.h).  A text the heap cannot copy leaves the
 * old text: the set never throws to its caller.
 */
#include "BarcodeProperties.h"

#include <new>

void CXBarcodeProperties::SetText(LPCWSTR pszText)
{
    try {
        m_text = pszText ? pszText : u"";
    } catch (const std::bad_alloc &) {
    }
}

void CXBarcodeProperties::CopyFrom(IXBarcodeProperties *p)
{
    if (!p || p == this)
        return;
    m_barColour = p->GetBarColour();
    m_backColour = p->GetBackColour();
    m_nType = p->GetType();
    SetText(p->GetText());
    SetRect(p->GetRect());
    m_dwOptions = p->GetOptions();
    m_nRows = p->GetRows();
    m_nColumns = p->GetColumns();
    m_dRatio = p->GetRatio();
    m_nErrorCorrection = p->GetErrorCorrectionLevel();
    m_dRowHeight = p->GetRowHeight();
    m_nModuleWidth = p->GetModuleWidth();
    if (p->GetVersion() > 2)
        m_nContentKind = p->GetContentKind();
}
