/*
 * CXBarcodeObject: the one object through which every caller makes a bar code.
 *
 * The plain exports make one per handle, pQueryProxy(1) hands one to the machine and the
 * language functions use temporary ones (owner 1) for check characters.  It keeps the request
 * (type, text, options, rectangle, colours, ratio, module width, row height, error-correction
 * level, matrix size), owns the symbology its type needs, keeps the text of the last failure
 * and the names of the check characters the last encoding added, and paints through the
 * machine's painter.  Operations that encode or lay out run under the object's critical
 * section; the plain accessors do not.
 *
 * Nothing here throws to a caller: a refused allocation is code 11.
 */
#ifndef KP_BARCODE_OBJECT_H
#define KP_BARCODE_OBJECT_H

#include "BarcodeCodes.h"
#include "Symbology.h"
#include "vmbarcode.h"

#include <cstdarg>
#include <memory>
#include <string>

struct STComponentDesc;
class CXError;

class CXBarcodeObject final : public IXBarcodeObject {
public:
    explicit CXBarcodeObject(DWORD dwOwner);
    ~CXBarcodeObject();

    /* The live object behind a handle of the plain exports, found among the objects alive in
     * this library by address alone; null for a handle of any other kind or one released. */
    static CXBarcodeObject *FromHandle(const void *pHandle);

    /* ---- The 36 operations ------------------------------------------------------------- */
    int GetObjectKind() override { return 6; }
    int GetInterfaceVersion() override { return 4; }
    int GetComponentNumber() override { return int(BARCODE_COMPONENT_NUMBER); }
    void *Reserved3() override { return this; }
    void *Reserved4() override { return this; }
    void *Reserved5() override { return this; }
    void Release() override;
    int Paint(HDC hdc, float fTextScale) override;
    int Init(int nType, LPCWSTR pszText, const RECT *pRect, DWORD dwOptions, int nRows, int nColumns) override;
    int GetSizeInModules(int *pnWidth, int *pnHeight) override;
    LPCWSTR GetLastErrorText() override { return m_lastError.c_str(); }
    LPCWSTR GetCheckText() override { return m_checkText.c_str(); }
    int GetLastCheckValue() override { return m_nLastCheckValue; }
    void GetDimensions(int *pnRows, int *pnColumns) override;
    int SetText(LPCWSTR pszText) override;
    int SetType(int nType, DWORD dwOptions) override;
    int SetRect(int nLeft, int nTop, int nRight, int nBottom) override;
    int SetBarColour(COLORREF colour) override
    {
        m_barColour = colour;
        return 0;
    }
    int SetBackColour(COLORREF colour) override
    {
        m_backColour = colour;
        return 0;
    }
    COLORREF GetBarColour() override { return m_barColour; }
    COLORREF GetBackColour() override { return m_backColour; }
    DWORD GetOptionsMask() override;
    int GetDimensionList(LPCWSTR *ppszList) override;
    int SetRatio(double dRatio) override;
    int SetErrorCorrectionLevel(int nLevel) override;
    int SetRowHeight(double dHeight) override;
    DWORD GetTypeOptionsMask(int nType) override;
    int GetTypeDimensionList(LPCWSTR *ppszList, int nType) override;
    int GetTypeDefaultRatio(double *pdRatio, int nType) override;
    int GetTypeDefaultRowHeight(double *pdHeight, int nType) override;
    int SetRowWidth(int nPixels) override;
    int InitFromProperties(IXBarcodeProperties *pProperties) override;
    int FillProperties(IXBarcodeProperties *pProperties, void *pValue, int bFlag) override;
    int PaintOnSurface(IXPaintSurface *pSurface, float fTextScale) override;
    void Destroy() override;
    LPCWSTR Read(int nType, const DWORD *pPixels, int nHeight, int nWidth, DWORD dwOptions, int nOption) override;

    /* ---- What the symbologies use ------------------------------------------------------ */
    /* The last error becomes the component message with these inserts (texts, %1 to %4).  Four
     * inserts always go to the formatter, empty when not given, so that a message text with
     * more inserts than its caller knows of (the machine may supply any text) reads no further
     * than they. */
    void SetErrorFromResource(DWORD dwMessageId, const WCHAR *psz1 = nullptr, const WCHAR *psz2 = nullptr,
                              const WCHAR *psz3 = nullptr, const WCHAR *psz4 = nullptr);
    int ReportBadValue(int nValue);
    void SetLastErrorText(const WCHAR *pszText);
    void AppendCheckText(const WCHAR *pszName);
    void SetLastCheckValue(int n) { m_nLastCheckValue = n; }
    double GetRatio() const { return m_dRatio; }
    int GetRowWidth() const { return m_nModuleWidth; }
    DWORD GetOptions() const { return m_dwOptions; }
    int GetType() const { return m_nType; }
    CXSymbology *GetSymbology() const { return m_pSymbology.get(); }
    const RECT &GetRect() const { return m_rect; }
    /* The requested matrix size of a two-dimensional symbol (0: the symbology chooses); Data
     * Matrix writes the size it chose back. */
    int GetRequestedRows() const { return m_nRows; }
    int GetRequestedColumns() const { return m_nColumns; }
    /* The error-correction level asked for (-1 or 255: the symbology chooses) and the row
     * height in modules (0: the symbology's default). */
    int GetErrorCorrectionLevel() const { return m_nErrorCorrection; }
    double GetRowHeight() const { return m_dRowHeight; }
    void SetRequestedDimensions(int nRows, int nColumns)
    {
        m_nRows = nRows;
        m_nColumns = nColumns;
    }
    /* Sets the last error to an error object composed under a section mask. */
    void SetComposedError(const CXError &error, DWORD dwMask);

    /* The descriptor whose messages the object formats (the component's; tests may use
     * their own). */
    void SetDescriptor(const STComponentDesc *pDesc) { m_pDesc = pDesc; }
    const STComponentDesc *GetDescriptor() const { return m_pDesc; }

    CXBarcodeObject(const CXBarcodeObject &) = delete;
    CXBarcodeObject &operator=(const CXBarcodeObject &) = delete;

private:
    class CXLock;
    void SetErrorFromResourceV(DWORD dwMessageId, va_list args);
    void SetErrorFromResourceArgs(DWORD dwMessageId, ...);
    int SelectType(int nType, DWORD dwOptions);
    int CreateSymbology(int nType);
    int EncodeText();
    int LayOut();
    bool bRectEmpty() const;
    int InitLocked(int nType, LPCWSTR pszText, const RECT *pRect, DWORD dwOptions, int nRows, int nColumns);
    int SetRectLocked(const RECT &rect);
    int SetRatioLocked(double dRatio);
    int SetRowHeightLocked(double dHeight);
    int SetRowWidthLocked(int nPixels);
    int SetErrorCorrectionLevelLocked(int nLevel);

    DWORD m_dwOwner;
    std::unique_ptr<CXSymbology> m_pSymbology;
    int m_nType = 0;
    DWORD m_dwOptions = 0;
    RECT m_rect = {0, 0, 0, 0};
    std::u16string m_text;
    std::u16string m_lastError;
    std::u16string m_checkText;
    int m_nLastCheckValue = 0;
    int m_nRows = 0;
    int m_nColumns = 0;
    int m_nErrorCorrection = -1;
    double m_dRowHeight = 0.0;
    int m_nModuleWidth = 0;
    double m_dRatio = 0.0;
    COLORREF m_backColour = 0xFFFFFF;
    COLORREF m_barColour = 0;
    bool m_bEncoded = false;
    std::u16string m_dimensionList;
    CRITICAL_SECTION m_lock;
    const STComponentDesc *m_pDesc;
};

#endif /* KP_BARCODE_OBJECT_H */
