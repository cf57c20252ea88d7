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
 *
 * The two-dimensional pairs: Data Matrix, a 100-character mixed text in a requested 40 x 40
 * symbol at 4 pixels a module (nInit with rows and columns 40 + nSetRowWidth(4) + nPaint +
 * Release into a 160 x 160 rectangle) against BARCODE_DATAMATRIX with option_2 12 (40 x 40)
 * at scale 2; PDF417, 200 capital letters in 20 rows of 6 data columns at level 3, 2 pixels a
 * module and rows of 4 modules (nInit with rows 20 and columns 10 + nSetErrorCorrectionLevel(3)
 * + nSetRowWidth(2) + nPaint + Release into 342 x 160) against BARCODE_PDF417 with option_1 3,
 * option_2 6, option_3 20, height 80 at scale 1.
 * The painter's call log is switched off for the whole run (it is a test aid of the stand-in
 * machine; zint keeps none).
 */
#include "BarcodeCodes.h"
#include "VmServices.h"
#include "kpvmctl.h"
#include "kpvmpaint.h"

#include <benchmark/benchmark.h>
#include <zint.h>

#include <malloc.h>

#include <cstring>
#include <string>

class CXBarcodeObject;
KP_EXPORT int nInit(CXBarcodeObject **ppHandle, int nType, LPCWSTR pszText, const RECT *pRect, DWORD dwOptions,
                    int nRows, int nColumns);
KP_EXPORT int nSetRatio(CXBarcodeObject *p, double dRatio);
KP_EXPORT int nSetRowWidth(CXBarcodeObject *p, int nPixels);
KP_EXPORT int nSetErrorCorrectionLevel(CXBarcodeObject *p, int nLevel);
KP_EXPORT int nPaint(CXBarcodeObject *p, HDC hdc, float fTextScale);
KP_EXPORT void Release(CXBarcodeObject *p);

namespace {

KpVmControl gVm;

/* zint allocates its picture (a few hundred kilobytes) in each run.  Left to its defaults,
 * glibc hands such blocks back to the kernel at every free, or not, depending on what the
 * process freed before (its thresholds move), so the peer's figure swung between 7 us and
 * 2 ms with the order of the runs.  A heap that keeps what it grew, as any program that paints
 * more than once has, measures the painting alone, on both sides. */
const bool gbSteadyHeap = [] {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();

HDC Context()
{
    static HDC s_hdc = [] {
        if (!gVm.Load())
            return HDC(nullptr);
        gpVmObjectFactory = reinterpret_cast<IXLibShop *>(gVm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
        /* The machine's call logs are test bookkeeping, not painting: off for the run. */
        if (auto pfnLogging = reinterpret_cast<PFN_KPVM_SETCALLLOGGING>(GetProcAddressA(gVm.hVM, "KpVm_SetCallLogging")))
            pfnLogging(FALSE);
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

/* 100 characters of mixed text (upper and lower case, digits, punctuation). */
const char kszMatrixText[] = "Data Matrix bench 2026: ABCDEFGHIJ klmnopqrst 0123456789, "
                             "mixed text (42 items) @ 4 px/module #12345";
static_assert(sizeof(kszMatrixText) == 101, "100 characters");

std::u16string Wide(const char *psz) { return std::u16string(psz, psz + std::strlen(psz)); }

void BM_OursDataMatrix(benchmark::State &state)
{
    HDC hdc = Context();
    if (!hdc) {
        state.SkipWithError("kp180vm.dll not in the device image");
        return;
    }
    const std::u16string text = Wide(kszMatrixText);
    const RECT rect = {0, 0, 160, 160};
    for (auto _ : state) {
        CXBarcodeObject *h = nullptr;
        int nCode = nInit(&h, 21, text.c_str(), &rect, 0, 40, 40);
        nCode |= nSetRowWidth(h, 4);
        nCode |= nPaint(h, hdc, 0.0f);
        Release(h);
        if (nCode != 0) {
            state.SkipWithError("painting failed");
            return;
        }
    }
}

void BM_ZintDataMatrix(benchmark::State &state)
{
    for (auto _ : state) {
        zint_symbol *pSymbol = ZBarcode_Create();
        pSymbol->symbology = BARCODE_DATAMATRIX;
        pSymbol->option_2 = 12;
        pSymbol->scale = 2.0f;
        const int nCode = ZBarcode_Encode_and_Buffer(
            pSymbol, reinterpret_cast<const unsigned char *>(kszMatrixText), int(std::strlen(kszMatrixText)), 0);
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

const std::string &CapitalText()
{
    static const std::string s_text = [] {
        std::string s;
        for (int i = 0; i < 200; ++i)
            s += char('A' + i % 26);
        return s;
    }();
    return s_text;
}

void BM_OursPdf417(benchmark::State &state)
{
    HDC hdc = Context();
    if (!hdc) {
        state.SkipWithError("kp180vm.dll not in the device image");
        return;
    }
    const std::u16string text = Wide(CapitalText().c_str());
    const RECT rect = {0, 0, 342, 160};
    for (auto _ : state) {
        CXBarcodeObject *h = nullptr;
        int nCode = nInit(&h, 22, text.c_str(), &rect, 0, 20, 10);
        nCode |= nSetErrorCorrectionLevel(h, 3);
        nCode |= nSetRowWidth(h, 2);
        nCode |= nPaint(h, hdc, 0.0f);
        Release(h);
        if (nCode != 0) {
            state.SkipWithError("painting failed");
            return;
        }
    }
}

void BM_ZintPdf417(benchmark::State &state)
{
    const std::string &text = CapitalText();
    for (auto _ : state) {
        zint_symbol *pSymbol = ZBarcode_Create();
        pSymbol->symbology = BARCODE_PDF417;
        pSymbol->option_1 = 3;
        pSymbol->option_2 = 6;
        pSymbol->option_3 = 20;
        pSymbol->height = 80.0f;
        pSymbol->scale = 1.0f;
        const int nCode = ZBarcode_Encode_and_Buffer(pSymbol, reinterpret_cast<const unsigned char *>(text.data()),
                                                     int(text.size()), 0);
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
BENCHMARK(BM_OursDataMatrix);
BENCHMARK(BM_ZintDataMatrix);
BENCHMARK(BM_OursPdf417);
BENCHMARK(BM_ZintPdf417);
BENCHMARK_MAIN();
