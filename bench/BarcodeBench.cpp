/*
 * The bar-code library's generation and painting against zint's.
 *   Ours      nInit + nSetRatio(2.0) + nSetRowWidth(3) + nPaint + Release of Code 39
 *             "ABCDEFGHIJ" with its check character, no text, into a 32-bit memory context
 *             520 x 240 made once, in a rectangle 507 x 150 (the narrowest ours fits in, one
 *             module wider than zint's picture), painted through the stand-in machine's painter;
 *   Zint      ZBarcode_Create + ZBarcode_Encode_and_Buffer + ZBarcode_Delete of the same
 *             symbol (BARCODE_CODE39, option_2 1, scale 1.5 = 3 pixels a module, height 50 =
 *             150 pixels, show_hrt 0): a 504 x 150 picture, wide elements of 2 modules as ours
 *             at ratio 2.0.
 * The "Text" variants print the text under the bars (option bit 28; show_hrt 1).
 *
 * The same pairs for Code 128 "123456789012" (set C in both; BARCODE_CODE128) and EAN-13
 * "400638133393" (BARCODE_EANX), nInit + nSetRowWidth(3) + nPaint + Release at 3 pixels a
 * module against zint at scale 1.5, the same height: EAN-13 without quiet zones (bit 13) against
 * show_hrt 0, and with its printed digits (bit 13 off) against show_hrt 1; Code 128 with bit 28
 * against show_hrt 1.
 * Each of ours paints a rectangle as wide as zint's picture of the same symbol and as high as
 * its bars, so that both write the same number of pixels (ours 4 bytes each, zint's 3).
 */
#include "BarcodeCodes.h"
#include "VmServices.h"
#include "kpvmctl.h"

#include <benchmark/benchmark.h>
#include <zint.h>

#include <cstring>

class CXBarcodeObject;
KP_EXPORT int nInit(CXBarcodeObject **ppHandle, int nType, LPCWSTR pszText, const RECT *pRect, DWORD dwOptions,
                    int nRows, int nColumns);
KP_EXPORT int nSetRatio(CXBarcodeObject *p, double dRatio);
KP_EXPORT int nSetRowWidth(CXBarcodeObject *p, int nPixels);
KP_EXPORT int nPaint(CXBarcodeObject *p, HDC hdc, float fTextScale);
KP_EXPORT void Release(CXBarcodeObject *p);

namespace {

KpVmControl gVm;

HDC Context()
{
    static HDC s_hdc = [] {
        if (!gVm.Load())
            return HDC(nullptr);
        gpVmObjectFactory = reinterpret_cast<IXLibShop *>(gVm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
        BITMAPINFO bmi = {};
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 520, -240, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *pv = nullptr;
        HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pv, nullptr, 0);
        HDC hdc = CreateCompatibleDC(nullptr);
        SelectObject(hdc, hbm);
        return hdc;
    }();
    return s_hdc;
}

void Ours(benchmark::State &state, DWORD dwText)
{
    HDC hdc = Context();
    if (!hdc) {
        state.SkipWithError("kp180vm.dll not in the device image");
        return;
    }
    const RECT rect = {0, 0, 507, 150};
    for (auto _ : state) {
        CXBarcodeObject *h = nullptr;
        int nCode = nInit(&h, 6, u"ABCDEFGHIJ", &rect, BCOPT_CHECK | dwText, 0, 0);
        nCode |= nSetRatio(h, 2.0);
        nCode |= nSetRowWidth(h, 3);
        nCode |= nPaint(h, hdc, 0.0f);
        Release(h);
        if (nCode != 0) {
            state.SkipWithError("painting failed");
            return;
        }
    }
}

void Zint(benchmark::State &state, int nShowText)
{
    const unsigned char kData[] = "ABCDEFGHIJ";
    for (auto _ : state) {
        zint_symbol *pSymbol = ZBarcode_Create();
        pSymbol->symbology = BARCODE_CODE39;
        pSymbol->option_2 = 1;
        pSymbol->scale = 1.5f;
        pSymbol->height = 50.0f;
        pSymbol->show_hrt = nShowText;
        const int nCode = ZBarcode_Encode_and_Buffer(pSymbol, kData, 10, 0);
        benchmark::DoNotOptimize(pSymbol->bitmap);
        const int w = pSymbol->bitmap_width, h = pSymbol->bitmap_height;
        ZBarcode_Delete(pSymbol);
        if (nCode >= ZINT_ERROR) {
            state.SkipWithError("zint failed");
            return;
        }
        state.counters["width"] = w;
        state.counters["height"] = h;
    }
}

/* Our symbol of a type into the context made once (its rectangle the symbol's height). */
void OursOf(benchmark::State &state, int nType, const WCHAR *pszText, DWORD dwOptions, LONG nWidth, LONG nHeight)
{
    HDC hdc = Context();
    if (!hdc) {
        state.SkipWithError("kp180vm.dll not in the device image");
        return;
    }
    const RECT rect = {0, 0, nWidth, nHeight};
    for (auto _ : state) {
        CXBarcodeObject *h = nullptr;
        int nCode = nInit(&h, nType, pszText, &rect, dwOptions, 0, 0);
        nCode |= nSetRowWidth(h, 3);
        nCode |= nPaint(h, hdc, 0.0f);
        Release(h);
        if (nCode != 0) {
            state.SkipWithError("painting failed");
            return;
        }
    }
}

void ZintOf(benchmark::State &state, int nSymbology, const char *pszData, float fHeight, int nShowText)
{
    const int nLength = int(std::strlen(pszData));
    for (auto _ : state) {
        zint_symbol *pSymbol = ZBarcode_Create();
        pSymbol->symbology = nSymbology;
        pSymbol->scale = 1.5f;
        pSymbol->height = fHeight;
        pSymbol->show_hrt = nShowText;
        const int nCode = ZBarcode_Encode_and_Buffer(pSymbol, reinterpret_cast<const unsigned char *>(pszData),
                                                     nLength, 0);
        benchmark::DoNotOptimize(pSymbol->bitmap);
        const int w = pSymbol->bitmap_width, h = pSymbol->bitmap_height;
        ZBarcode_Delete(pSymbol);
        if (nCode >= ZINT_ERROR) {
            state.SkipWithError("zint failed");
            return;
        }
        state.counters["width"] = w;
        state.counters["height"] = h;
    }
}

void BM_Ours(benchmark::State &state) { Ours(state, 0); }
void BM_OursCode128(benchmark::State &state) { OursOf(state, 5, u"123456789012", 0, 303, 150); }
void BM_ZintCode128(benchmark::State &state) { ZintOf(state, BARCODE_CODE128, "123456789012", 50.0f, 0); }
void BM_OursCode128Text(benchmark::State &state) { OursOf(state, 5, u"123456789012", BCOPT_TEXT, 303, 150); }
void BM_ZintCode128Text(benchmark::State &state) { ZintOf(state, BARCODE_CODE128, "123456789012", 50.0f, 1); }
/* EAN-13 is 78 modules high: 234 pixels, zint's height 78 at scale 1.5. */
void BM_OursEan13(benchmark::State &state) { OursOf(state, 3, u"400638133393", BCOPT_NO_QUIET_ZONE, 339, 234); }
void BM_ZintEan13(benchmark::State &state) { ZintOf(state, BARCODE_EANX, "400638133393", 78.0f, 0); }
void BM_OursEan13Text(benchmark::State &state) { OursOf(state, 3, u"400638133393", 0, 339, 234); }
void BM_ZintEan13Text(benchmark::State &state) { ZintOf(state, BARCODE_EANX, "400638133393", 78.0f, 1); }
void BM_Zint(benchmark::State &state) { Zint(state, 0); }
void BM_OursText(benchmark::State &state) { Ours(state, BCOPT_TEXT); }
void BM_ZintText(benchmark::State &state) { Zint(state, 1); }

} // namespace

BENCHMARK(BM_Ours);
BENCHMARK(BM_Zint);
BENCHMARK(BM_OursText);
BENCHMARK(BM_ZintText);
BENCHMARK(BM_OursCode128);
BENCHMARK(BM_ZintCode128);
BENCHMARK(BM_OursCode128Text);
BENCHMARK(BM_ZintCode128Text);
BENCHMARK(BM_OursEan13);
BENCHMARK(BM_ZintEan13);
BENCHMARK(BM_OursEan13Text);
BENCHMARK(BM_ZintEan13Text);
BENCHMARK_MAIN();
