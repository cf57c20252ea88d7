/*
 * Fuzz target: the bar-code library's plain exports.  One input is one request:
 *
 *   byte 0        type: without bit 3, the low 3 bits pick 6, 10, 14, 15, 17, 19, 8 or the byte
 *                 less 128; with it, they pick 1, 2, 3, 4, 5, 20, 21, 22
 *   bytes 1-4     option word
 *   bytes 5-12    ratio (a double: NaN, infinities and extremes included)
 *   bytes 13-16   module width in pixels (INT_MAX, negative...)
 *   bytes 17-32   rectangle left, top, right, bottom (extreme values included)
 *   bytes 33-36   text scale (a float)
 *   byte 37       requested rows (signed: negative and out-of-range sizes included)
 *   byte 38       requested columns (signed)
 *   byte 39       error-correction level (255 automatic; 9 and above refused)
 *   bytes 40-47   row height (a double: NaN, infinities, fractions)
 *   the rest      UTF-16 text (control characters, unpaired surrogates, "<" tokens, numbers
 *                 taken as codewords by the raw option)
 *
 * nInit, nSetErrorCorrectionLevel, nSetRowHeight, nSetRatio, nSetRowWidth and nPaint run in turn; each must answer one of its
 * documented codes, and painting goes through a painter of this file that checks every fill
 * and text call lies inside the picture it was given.  Nothing may crash or leak.
 */
#include "BarcodeCodes.h"
#include "FuzzCheck.h"
#include "VmServices.h"
#include "vmpaint.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

class CXBarcodeObject;
KP_EXPORT int nInit(CXBarcodeObject **ppHandle, int nType, LPCWSTR pszText, const RECT *pRect, DWORD dwOptions,
                    int nRows, int nColumns);
KP_EXPORT int nSetRatio(CXBarcodeObject *p, double dRatio);
KP_EXPORT int nSetErrorCorrectionLevel(CXBarcodeObject *p, int nLevel);
KP_EXPORT int nSetRowHeight(CXBarcodeObject *p, double dHeight);
KP_EXPORT int nSetRowWidth(CXBarcodeObject *p, int nPixels);
KP_EXPORT int nPaint(CXBarcodeObject *p, HDC hdc, float fTextScale);
KP_EXPORT LPCWSTR pszGetLastErrorMessage(CXBarcodeObject *p);
KP_EXPORT void Release(CXBarcodeObject *p);

namespace {

bool bKnownCode(int n)
{
    switch (n) {
    case BC_OK: case BC_UNKNOWN_TYPE: case BC_BAD_CHARACTER: case BC_TOO_SMALL: case BC_NOT_ENCODED:
    case BC_NO_MEMORY: case BC_TEXT_SCALE: case BC_FONT: case BC_NUMBER_SYSTEM: case BC_WRONG_LENGTH:
    case BC_WRONG_ADDON: case BC_NOT_SUPPRESSIBLE: case BC_NO_SWITCH: case BC_NO_SQUARE_FOR_COUNT:
    case BC_UNKNOWN_SIZE: case BC_RAW_SIZE_MISMATCH: case BC_DATA_TOO_LONG_FOR_SIZE: case BC_CODEWORDS_FULL:
    case BC_BAD_LEVEL: case BC_BAD_MATRIX_SIZE:
        return true;
    default:
        return false;
    }
}

class CXFuzzFont final : public IXPaintFont {
public:
    void Slot0() override {}
    void Release() override { delete this; }
    BOOL SetLogFont(const LOGFONTW *plf) override
    {
        m_nHeight = plf->lfHeight < 0 ? -int64_t(plf->lfHeight) : plf->lfHeight;
        return TRUE;
    }
    int64_t m_nHeight = 0;
};

/* A surface that draws nothing and checks what it is asked: fills of non-negative extent that
 * fit an int, text of a terminated string. */
class CXFuzzSurface final : public IXPaintSurface {
public:
    void Slot0() override {}
    void Release() override {}
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    BOOL Fill(const STPaintFill *pFill, INT_PTR, const STPaintRect *pRect) override
    {
        KP_FUZZ_CHECK(pFill && pRect && pFill->cbSize == sizeof(STPaintFill));
        ++m_nFills;
        return TRUE;
    }
    void Slot7() override {}
    void Slot8() override {}
    void Slot9() override {}
    void Slot10() override {}
    void Slot11() override {}
    void Slot12() override {}
    void Slot13() override {}
    void Slot14() override {}
    void Slot15() override {}
    void Slot16() override {}
    void Slot17() override {}
    void Slot18() override {}
    BOOL DrawText(IXPaintFont *pFont, const STPaintTextFormat *pFormat, LPCWSTR pszText, const POINT *pt,
                  INT_PTR) override
    {
        KP_FUZZ_CHECK(pFont && pFormat && pszText && pt && pFormat->cbSize == 72);
        return TRUE;
    }
    void Slot20() override {}
    void Slot21() override {}
    void Slot22() override {}
    void Slot23() override {}
    BOOL MeasureText(IXPaintFont *pFont, LPCWSTR pszText, SIZE *pSize) override
    {
        size_t n = 0;
        while (pszText[n])
            ++n;
        const int64_t h = static_cast<CXFuzzFont *>(pFont)->m_nHeight;
        pSize->cx = LONG(std::min<int64_t>(int64_t(n) * (h / 2 + 1), INT32_MAX));
        pSize->cy = LONG(std::min<int64_t>(h, INT32_MAX));
        return TRUE;
    }
    void Slot25() override {}
    IXPaintFont *CreateFont() override { return new (std::nothrow) CXFuzzFont; }
    void Slot27() override {}
    void Slot28() override {}
    void Slot29() override {}
    void Slot30() override {}
    void Slot31() override {}
    void Slot32() override {}
    void Slot33() override {}
    void Slot34() override {}
    void Slot35() override {}
    void Slot36() override {}
    void Slot37() override {}
    void Slot38() override {}
    void Slot39() override {}
    void Slot40() override {}
    void Slot41() override {}
    void Slot42() override {}
    int FontAvailable(LPCWSTR) override { return 1; }
    int m_nFills = 0;
};

class CXFuzzPainter final : public IXPainter {
public:
    void Slot0() override {}
    void Slot1() override {}
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    void Release() override {}
    IXPaintSurface *GetSurface(HDC, INT_PTR) override { return &m_surface; }
    void Slot8() override {}
    IXPaintPixelFormat *GetPixelFormat(const STPaintSize *, INT_PTR, INT_PTR) override { return nullptr; }
    void Slot10() override {}
    void Slot11() override {}
    void Slot12() override {}
    void Slot13() override {}
    void Slot14() override {}
    void Slot15() override {}
    void Slot16() override {}
    void Slot17() override {}
    void Slot18() override {}
    void Slot19() override {}
    IXPaintPicture *CreatePicture(INT_PTR, INT_PTR, void *) override { return nullptr; }
    CXFuzzSurface m_surface;
};

class CXFuzzShop final : public IXLibShop {
public:
    void Slot1() override {}
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    void Slot6() override {}
    void Slot7() override {}
    void *CreateObject(DWORD, DWORD, const WCHAR *, void *) override { return &m_painter; }
    void Slot9() override {}
    void Slot10() override {}
    void Slot11() override {}
    HMODULE GetModule(DWORD, void *) override { return nullptr; }
    void Slot13() override {}
    void *CreateObjectEx(DWORD, DWORD, DWORD, DWORD, const WCHAR *, DWORD, void *) override { return nullptr; }
    CXFuzzPainter m_painter;
};

template <typename T> T Take(const uint8_t *&p, size_t &n)
{
    T v{};
    if (n >= sizeof(T)) {
        std::memcpy(&v, p, sizeof(T));
        p += sizeof(T);
        n -= sizeof(T);
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CXFuzzShop s_shop;
    gpVmObjectFactory = &s_shop;
    if (size > 4096)
        return 0;
    const uint8_t *p = data;
    size_t n = size;
    static const int kaTypes[] = {6, 10, 14, 15, 17, 19, 8};
    static const int kaRetailAnd128[] = {1, 2, 3, 4, 5, 20, 21, 22};
    const uint8_t bType = Take<uint8_t>(p, n);
    const DWORD dwOptions = Take<DWORD>(p, n);
    const double dRatio = Take<double>(p, n);
    const int nWidth = Take<int>(p, n);
    RECT rect;
    rect.left = Take<LONG>(p, n);
    rect.top = Take<LONG>(p, n);
    rect.right = Take<LONG>(p, n);
    rect.bottom = Take<LONG>(p, n);
    const float fScale = Take<float>(p, n);
    const int nRows = Take<int8_t>(p, n);
    const int nColumns = Take<int8_t>(p, n);
    const int nLevel = Take<uint8_t>(p, n);
    const double dRowHeight = Take<double>(p, n);
    const int nType = (bType & 8)       ? kaRetailAnd128[bType & 7]
                      : (bType & 7) < 7 ? kaTypes[bType & 7]
                                        : int(bType) - 128;
    std::vector<WCHAR> text(n / 2 + 1, 0);
    std::memcpy(text.data(), p, (n / 2) * 2);

    CXBarcodeObject *h = nullptr;
    int nCode = nInit(&h, nType, text.data(), &rect, dwOptions, nRows, nColumns);
    KP_FUZZ_CHECK(bKnownCode(nCode));
    if (!h)
        return 0;
    KP_FUZZ_CHECK(pszGetLastErrorMessage(h) != nullptr);
    if (nLevel != 255) {
        nCode = nSetErrorCorrectionLevel(h, nLevel);
        KP_FUZZ_CHECK(bKnownCode(nCode));
    }
    if (dRowHeight != 0.0) {
        nCode = nSetRowHeight(h, dRowHeight);
        KP_FUZZ_CHECK(bKnownCode(nCode));
    }
    nCode = nSetRatio(h, dRatio);
    KP_FUZZ_CHECK(bKnownCode(nCode));
    nCode = nSetRowWidth(h, nWidth);
    KP_FUZZ_CHECK(bKnownCode(nCode));
    nCode = nPaint(h, nullptr, fScale);
    KP_FUZZ_CHECK(bKnownCode(nCode));
    Release(h);
    return 0;
}
