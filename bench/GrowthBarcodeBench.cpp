/*
 * The bar-code jobs of the growth benchmark (driven by bench_growth, see GrowthBench.cpp).  A
 * symbol holds a bounded amount of data, so these jobs grow what does grow:
 *   barcode-make    the data of a Data Matrix: 300 symbols of N characters of mixed text each
 *                   (words, capitals, digits, punctuation), each made through the plain exports
 *                   as a native caller makes it (nInit with the size left to the encoder,
 *                   nSetRowWidth(4), nPaint into a 32-bit memory picture, Release); zint
 *                   ("-b 71 --fast --scale=2 --filetype=bmp --batch --direct": the look-ahead
 *                   encodation, as ours, and 4 pixels a module) making the same 300 symbols from the same
 *                   lines is the peer.  zxing-cpp reads the last picture back, in this process.
 *   barcode-read    the pixels of a picture: qrencode's version-10 symbol drawn at a module
 *                   size and quiet zone that make a PNG of about N pixels, read by function 2
 *                   (the picture value from the device file, its luminance through the stand-in
 *                   painter, find and decode) and its text checked; ZXingReader on the same file
 *                   is the peer.
 */
#include "GrowthJob.h"

#include "BarcodeCodes.h"
#include "BarcodeLanguage.h"
#include "BarcodeValue.h"
#include "ComponentProxy.h"
#include "VmServices.h"
#include "kpctl.h"
#include "kpvmctl.h"
#include "kpvmlang.h"
#include "kpvmpaint.h"
#include "vmmessaging.h"

#define ZX_USE_UTF8 1 /* text() as UTF-8 */
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class CXBarcodeObject;
KP_EXPORT int nInit(CXBarcodeObject **ppHandle, int nType, LPCWSTR pszText, const RECT *pRect, DWORD dwOptions,
                    int nRows, int nColumns);
KP_EXPORT int nSetRowWidth(CXBarcodeObject *p, int nPixels);
KP_EXPORT int nPaint(CXBarcodeObject *p, HDC hdc, float fTextScale);
KP_EXPORT void Release(CXBarcodeObject *p);
extern "C" void *pQueryProxy(int nId);

namespace {

constexpr int kSymbols = 300;
constexpr int kModulePixels = 4;

std::string Read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/* Line k of the make job: n characters of a text that moves between words, capitals, runs of
 * digits and punctuation, so that the encoder's look-ahead weighs its encodations all along;
 * every line starts elsewhere in the text, so no two symbols are alike. */
std::string MixedLine(long n, int k)
{
    static const char kText[] = "Order 4711 of 2026-12-18: SHIP 25 CRATES to Dock B, gate 7; "
                                "contact warehouse@example.com (ref. KP-180/BARC) & pay 1234.50 EUR. ";
    const size_t cText = sizeof kText - 1;
    std::string line;
    for (long i = 0; i < n; ++i)
        line += kText[(size_t(i) + size_t(k) * 37) % cText];
    return line;
}

bool bPrepareMake(const std::string &dir, long n)
{
    std::ofstream out(dir + "/symbols.txt", std::ios::binary);
    for (int k = 0; k < kSymbols; ++k)
        out << MixedLine(n, k) << '\n';
    return static_cast<bool>(out);
}

std::u16string Widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

/* A memory picture the largest symbol fits in, 32 bits a pixel, top-down. */
struct STPicture {
    explicit STPicture(LONG nSide) : n(nSide)
    {
        BITMAPINFO bmi = {};
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), nSide, -nSide, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *pv = nullptr;
        hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pv, nullptr, 0);
        pBits = static_cast<uint32_t *>(pv);
        hdc = CreateCompatibleDC(nullptr);
        SelectObject(hdc, hbm);
        /* White, as a page is: the symbols' rectangle leaves the quiet zone at its top and left
         * to the picture (the object fills its rectangle with the background first). */
        if (pBits)
            std::memset(pBits, 0xFF, size_t(nSide) * size_t(nSide) * 4);
    }
    ~STPicture()
    {
        DeleteDC(hdc);
        DeleteObject(hbm);
    }

    LONG n;
    HBITMAP hbm = nullptr;
    HDC hdc = nullptr;
    uint32_t *pBits = nullptr;
};

/* What zxing-cpp reads in the picture, as Data Matrix: a view of the symbol and its quiet zone,
 * which the finder's edges measure (the left one runs down the symbol's height, the bottom one
 * across its width). */
std::string ZxingText(const STPicture &picture)
{
    const size_t q = 2 * kModulePixels, n = size_t(picture.n);
    auto dark = [&](size_t x, size_t y) { return x < n && y < n && (picture.pBits[y * n + x] & 0xFFFFFF) == 0; };
    size_t yEnd = q;
    while (dark(q, yEnd))
        ++yEnd;
    size_t xEnd = q;
    while (yEnd > q && dark(xEnd, yEnd - 1))
        ++xEnd;
    const size_t w = std::min(n, xEnd + q), h = std::min(n, yEnd + q);
    const ZXing::ImageView view(reinterpret_cast<const uint8_t *>(picture.pBits), int(w), int(h),
                                ZXing::ImageFormat::BGRX, int(n * 4));
    const ZXing::Result result =
        ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::DataMatrix));
    return result.isValid() ? result.text() : std::string();
}

/* The stand-in machine, loaded by a job's set-up: it loads alike for every size (as the peer's
 * start-up, which the driver subtracts from the peer), so it stays out of the job's time. */
KpVmControl gVm;

bool bSetUpMake(const std::string &, long)
{
    if (!gVm.Load())
        return false;
    gpVmObjectFactory = reinterpret_cast<IXLibShop *>(gVm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
    /* The machine's call log is test bookkeeping, not painting: off for the run. */
    if (auto pfnLogging = reinterpret_cast<PFN_KPVM_SETCALLLOGGING>(GetProcAddressA(gVm.hVM, "KpVm_SetCallLogging")))
        pfnLogging(FALSE);
    return true;
}

bool bRunMake(const std::string &dir, long)
{
    /* 144 modules, the largest square, two modules of quiet zone about it. */
    STPicture picture((144 + 4) * kModulePixels);
    const RECT rect = {2 * kModulePixels, 2 * kModulePixels, picture.n, picture.n};
    std::vector<std::u16string> texts;
    std::istringstream lines(Read(dir + "/symbols.txt"));
    for (std::string line; std::getline(lines, line);)
        texts.emplace_back(line.begin(), line.end());
    bool bOk = texts.size() == size_t(kSymbols);
    for (size_t k = 0; bOk && k < texts.size(); ++k) {
        CXBarcodeObject *h = nullptr;
        bOk = nInit(&h, 21, texts[k].c_str(), &rect, BCOPT_LEFT | BCOPT_TOP, 0, 0) == 0 &&
              nSetRowWidth(h, kModulePixels) == 0 && nPaint(h, picture.hdc, 0.0f) == 0;
        Release(h);
    }
    return bOk && Widen(ZxingText(picture)) == texts.back();
}

/* ---- Reading ------------------------------------------------------------------------------ */

const char kQrText[] = "Growth of the QR reader: the same version-10 symbol in a picture of more pixels";

bool bPrepareRead(const std::string &dir, long n)
{
    /* Version 10 is 57 modules: the module size that fills about the side wanted with a quiet
     * zone of at least 4 modules, then the quiet zone that makes up the rest. */
    const double dSide = std::sqrt(double(std::max(n, 1L)));
    const int nModule = std::max(1, int(dSide / 65));
    const int nMargin = std::max(4, int(std::lround((dSide / nModule - 57) / 2)));
    const std::string command = "qrencode -l M -v 10 -s " + std::to_string(nModule) + " -m " +
                                std::to_string(nMargin) + " -o '" + dir + "/qr.png' '" + kQrText + "'";
    return std::system(command.c_str()) == 0;
}

KpVmPaintControl gPaint;
KpVmLangControl gLang;

bool bSetUpRead(const std::string &dir, long)
{
    if (!gVm.Load() || !gPaint.BindPaint(gVm.hVM) || !gLang.Bind(gVm.hVM) || !KpCtl_SetDeviceRoot(dir.c_str()))
        return false;
    auto service = [&](int nService) { return gVm.Execution(EXECUTION_GET_SERVICE, nService, 0); };
    SetStringAllocator(reinterpret_cast<IXStringAllocator *>(service(VMSERVICE_STRING_ALLOCATOR)));
    SetTextServices(reinterpret_cast<IXTextService *>(service(VMSERVICE_TEXT)));
    gpVmObjectFactory = reinterpret_cast<IXLibShop *>(service(VMSERVICE_OBJECT_FACTORY));
    if (auto pfnLogging = reinterpret_cast<PFN_KPVM_SETPAINTLOGGING>(GetProcAddressA(gVm.hVM, "KpVm_SetPaintLogging")))
        pfnLogging(FALSE);
    return true;
}

bool bRunRead(const std::string &, long)
{
    KpVmPaintControl &paint = gPaint;
    KpVmLangControl &lang = gLang;
    auto *pProxy = static_cast<IXMessComponentProxy *>(pQueryProxy(PROXY_COMPONENT));
    if (!pProxy)
        return false;
    dwBarcodeTypeStoreId(0x7100);
    STVmValue picture = {};
    bool bOk = paint.NewPictureValueFromFile(u"\\qr.png", &picture);
    /* Function 2 as the machine calls it: the picture argument, the result to the machine. */
    STVmValue *pPicture = &picture;
    void *apArguments[] = {&pPicture};
    INT_PTR nReturnSlot = 0;
    VmFunctionContext context{};
    context.pCall = lang.CallInterface();
    context.pReturnSlot = &nReturnSlot;
    lang.ClearLangLog();
    if (bOk)
        nBarcodeReadPicture(&context, pProxy, apArguments);
    paint.FreePictureValue(&picture);
    STVmLangResult result = {};
    bOk = bOk && lang.GetResultLog(&result, 1) == 1;
    IXLangVmFacing *pFacing = nullptr;
    std::memcpy(&pFacing, result.ab, sizeof pFacing);
    CXBarcodeValue *pValue = bOk ? CXBarcodeValue::FromFacing(pFacing) : nullptr;
    bOk = pValue && pValue->m_nType == 23 && pValue->m_text == Widen(kQrText) && pProxy->Error()->GetErrorId() == 0;
    if (pValue)
        pValue->Release();
    pProxy->Destroy();
    lang.ClearLangLog();
    return bOk;
}

const kpgrowth::STJob kJobs[] = {
    {"barcode-make", bPrepareMake, bRunMake, bSetUpMake},
    {"barcode-read", bPrepareRead, bRunRead, bSetUpRead},
};

} // namespace

int main(int argc, char **argv) { return kpgrowth::nJobMain(argc, argv, kJobs, sizeof kJobs / sizeof kJobs[0]); }
