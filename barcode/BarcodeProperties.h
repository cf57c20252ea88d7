/*
 * CXBarcodeProperties: the property set (interface version 3) through which a bar-code object
 * is set up in one call (InitFromProperties).  A caller's own object of the same interface may
 * be passed instead; CopyFrom takes the content kind only from a version above 2.
 */
#ifndef KP_BARCODE_PROPERTIES_H
#define KP_BARCODE_PROPERTIES_H

#include "vmbarcode.h"

#include <string>

/* Holds one bar code's settings in plain fields that setters fill without range checks and getters
   hand back. Nothing is validated or drawn here, and the setters touch separate fields, apart from
   the two that share the text, so they can be called in any order. CopyFrom reads another set
   through its interface getters, passing text and rectangle through SetText and SetRect, so the
   copy keeps no pointer into its source. */
class CXBarcodeProperties final : public IXBarcodeProperties {
public:
    CXBarcodeProperties() = default;
    ~CXBarcodeProperties() = default;

    /* Needs an object made with new; the pointer and whatever GetText or GetRect returned are dead
       afterwards. */
    void Destroy() override { delete this; }
    /* Passes the "above 2" test in CopyFrom, so a copy taken from this set carries its content
       kind too. */
    int GetVersion() override { return 3; }
    void CopyFrom(IXBarcodeProperties *pOther) override;
    COLORREF GetBarColour() override { return m_barColour; }
    void SetBarColour(COLORREF c) override { m_barColour = c; }
    COLORREF GetBackColour() override { return m_backColour; }
    void SetBackColour(COLORREF c) override { m_backColour = c; }
    int GetType() override { return m_nType; }
    void SetType(int n) override { m_nType = n; }
    /* Points into m_text, so the next text change may invalidate it; copy it to keep it. */
    LPCWSTR GetText() override { return m_text.c_str(); }
    void SetTextShared(LPCWSTR pszHandleText) override { SetText(pszHandleText); }
    void SetText(LPCWSTR pszText) override;
    const RECT *GetRect() override { return &m_rect; }
    /* A null rectangle stores four zeros instead of keeping the old one. */
    void SetRect(const RECT *pRect) override { m_rect = pRect ? *pRect : RECT{0, 0, 0, 0}; }
    DWORD GetOptions() override { return m_dwOptions; }
    void SetOptions(DWORD dw) override { m_dwOptions = dw; }
    int GetRows() override { return m_nRows; }
    void SetRows(int n) override { m_nRows = n; }
    int GetColumns() override { return m_nColumns; }
    void SetColumns(int n) override { m_nColumns = n; }
    double GetRatio() override { return m_dRatio; }
    void SetRatio(double d) override { m_dRatio = d; }
    int GetErrorCorrectionLevel() override { return m_nErrorCorrection; }
    void SetErrorCorrectionLevel(int n) override { m_nErrorCorrection = n; }
    double GetRowHeight() override { return m_dRowHeight; }
    void SetRowHeight(double d) override { m_dRowHeight = d; }
    int GetModuleWidth() override { return m_nModuleWidth; }
    void SetModuleWidth(int n) override { m_nModuleWidth = n; }
    int GetContentKind() override { return m_nContentKind; }
    void SetContentKind(int n) override { m_nContentKind = n; }

private:
    COLORREF m_barColour = 0;
    COLORREF m_backColour = 0xFFFFFF;
    int m_nType = 0;
    std::u16string m_text;
    RECT m_rect = {0, 0, 0, 0};
    DWORD m_dwOptions = 0;
    int m_nRows = 0;
    int m_nColumns = 0;
    double m_dRatio = 0.0;
    /* Starts at -1, which leaves the level to the symbology; 0 would not say that. */
    int m_nErrorCorrection = -1;
    double m_dRowHeight = 0.0;
    int m_nModuleWidth = 0;
    int m_nContentKind = 0;
};

#endif /* KP_BARCODE_PROPERTIES_H */
