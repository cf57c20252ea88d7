/*
 * The QR reader against zxing-cpp's, from luminance in memory.
 *   Ours      CXQrReader::DecodeImage with the 8 x 8 block binarizer, then with the histogram
 *             binarizer only when the first pass failed (as the language function reads);
 *   ZXing     ZXing::ReadBarcode on an ImageView of the same bytes (ImageFormat::Lum), formats
 *             QRCode only, its other hints left at their defaults.
 * Pictures: qrencode's symbols of versions 2, 10 and 25 at level M, 4 pixels a module, made at
 * start; version 10 also rotated by 30 degrees (bilinear, white fill) and blurred (box of
 * radius 1).  Each benchmark first checks that both readers read the text, so that no figure
 * is the time of a failure.
 *
 * "Load" is the luminance load through the stand-in painter alone (a picture value of the
 * version-10 PNG: painter, picture, loading, accessor, each pixel's colours), as function 2
 * runs it before reading.
 *
 * "File" reads the qrencode PNG files end to end, in this process, as function 2 reads a
 * picture: the device file's bytes into a picture value, the luminance through the painter,
 * then find and decode; against it ZXingReader reading the same files, each named 40 times on
 * one command line (so that its start is shared out), its processor time divided by the
 * pictures read.  Both figures are processor time (user and system), so that a loaded machine
 * does not count waiting against either.
 */
#include "VmServices.h"
#include "kpctl.h"
#include "kpvmctl.h"
#include "kpvmpaint.h"
#include "qr/Binarizer.h"
#include "qr/ImageHolder.h"
#include "qr/PictureInput.h"
#include "qr/QrReader.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/TextUtfEncoding.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

KpVmControl gVm;
KpVmPaintControl gPaint;

struct STPicture {
    std::string text;
    std::vector<uint8_t> png;
    CXImageHolder holder;
};

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

bool bMachine()
{
    static const bool s_bLoaded = [] {
        if (!gVm.Load() || !gPaint.BindPaint(gVm.hVM))
            return false;
        gpVmObjectFactory =
            reinterpret_cast<IXLibShop *>(gVm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
        if (auto pfnLogging = reinterpret_cast<PFN_KPVM_SETPAINTLOGGING>(GetProcAddressA(gVm.hVM, "KpVm_SetPaintLogging")))
            pfnLogging(FALSE);
        return gpVmObjectFactory != nullptr;
    }();
    return s_bLoaded;
}

/* The luminance of a PNG through the stand-in painter. */
bool bLoad(const std::vector<uint8_t> &png, CXImageHolder *pHolder)
{
    STVmValue value = {};
    if (!bMachine() || !gPaint.NewPictureValue(png.data(), DWORD(png.size()), &value))
        return false;
    const bool bOk = bLoadPictureLuminance(&value, pHolder, nullptr);
    gPaint.FreePictureValue(&value);
    return bOk;
}

/* Bilinear rotation about the centre onto a canvas that holds the whole turned picture, white
 * outside. */
CXImageHolder Rotated(const CXImageHolder &in, double dDegrees)
{
    const int w = in.Width(), h = in.Height();
    const double c = std::cos(dDegrees * M_PI / 180), s = std::sin(dDegrees * M_PI / 180);
    const int W = int(std::ceil(w * std::fabs(c) + h * std::fabs(s))), H = int(std::ceil(w * std::fabs(s) + h * std::fabs(c)));
    std::vector<uint8_t> out(size_t(W) * H, 255);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double dx = x - W / 2.0, dy = y - H / 2.0;
            const double sx = c * dx + s * dy + w / 2.0, sy = -s * dx + c * dy + h / 2.0;
            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            if (x0 < 0 || y0 < 0 || x0 + 1 >= w || y0 + 1 >= h)
                continue;
            const double fx = sx - x0, fy = sy - y0;
            auto at = [&](int xx, int yy) { return double(in.Row(yy)[xx]); };
            const double v = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                             (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
            out[size_t(y) * W + x] = uint8_t(v + 0.5);
        }
    CXImageHolder holder;
    holder.LoadLuminanceBytes(out.data(), W, H);
    return holder;
}

/* Box blur of radius 1 (edges clamped). */
CXImageHolder Blurred(const CXImageHolder &in)
{
    const int w = in.Width(), h = in.Height();
    std::vector<uint8_t> out(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int nSum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    nSum += in.Row(std::min(h - 1, std::max(0, y + dy)))[std::min(w - 1, std::max(0, x + dx))];
            out[size_t(y) * w + x] = uint8_t((nSum + 4) / 9);
        }
    CXImageHolder holder;
    holder.LoadLuminanceBytes(out.data(), w, h);
    return holder;
}

const std::map<std::string, STPicture> &Pictures()
{
    static const std::map<std::string, STPicture> s_pictures = [] {
        std::map<std::string, STPicture> pictures;
        const char *pszTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        for (int nVersion : {2, 10, 25}) {
            STPicture &p = pictures["v" + std::to_string(nVersion)];
            p.text = "QR benchmark text of version " + std::to_string(nVersion);
            const std::string path = std::string(pszTmp) + "/kp-qrbench-" + std::to_string(nVersion) + ".png";
            const std::string cmd = "qrencode -l M -s 4 -v " + std::to_string(nVersion) + " -o '" + path + "' '" +
                                    p.text + "'";
            if (std::system(cmd.c_str()) != 0)
                continue;
            p.png = ReadBytes(path);
            bLoad(p.png, &p.holder);
        }
        const STPicture &v10 = pictures["v10"];
        pictures["v10-rotated30"] = {v10.text, {}, Rotated(v10.holder, 30)};
        pictures["v10-blurred"] = {v10.text, {}, Blurred(v10.holder)};
        return pictures;
    }();
    return s_pictures;
}

std::string Utf8(const std::u16string &text)
{
    std::string out;
    for (char16_t c : text)
        out += char(c);
    return out;
}

bool bOurs(const CXImageHolder &holder, std::string *pText)
{
    CXQrReader reader;
    CXQrDecodeResult result;
    CXBlockBinarizer block(holder);
    int nCode = reader.DecodeImage(&result, block);
    if (nCode != 0) {
        CXHistogramBinarizer histogram(holder);
        nCode = reader.DecodeImage(&result, histogram);
    }
    if (pText)
        *pText = Utf8(result.text);
    return nCode == 0;
}

bool bZxing(const CXImageHolder &holder, std::string *pText)
{
    const ZXing::ImageView view(holder.Matrix(), holder.Width(), holder.Height(), ZXing::ImageFormat::Lum);
    const ZXing::Result result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    if (pText)
        *pText = ZXing::TextUtfEncoding::ToUtf8(result.text());
    return result.isValid();
}

void Read(benchmark::State &state, const char *pszPicture, bool bZx)
{
    const auto it = Pictures().find(pszPicture);
    if (it == Pictures().end() || it->second.holder.Width() == 0) {
        state.SkipWithError("picture not made (qrencode, the machine)");
        return;
    }
    const STPicture &p = it->second;
    std::string text;
    if (!(bZx ? bZxing(p.holder, &text) : bOurs(p.holder, &text)) || text != p.text) {
        state.SkipWithError("the reader does not read this picture");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(bZx ? bZxing(p.holder, nullptr) : bOurs(p.holder, nullptr));
}

void Load(benchmark::State &state)
{
    const auto it = Pictures().find("v10");
    CXImageHolder holder;
    if (it == Pictures().end() || !bLoad(it->second.png, &holder)) {
        state.SkipWithError("picture not loaded");
        return;
    }
    for (auto _ : state) {
        CXImageHolder again;
        benchmark::DoNotOptimize(bLoad(it->second.png, &again));
    }
}

/* The device root holding the qrencode files as \\qr\\v2.png...: the pictures' own folder. */
bool bDeviceFiles()
{
    static const bool s_bMade = [] {
        const char *pszTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        const std::string root = std::string(pszTmp) + "/kp-qrbench-device";
        mkdir(root.c_str(), 0755);
        mkdir((root + "/qr").c_str(), 0755);
        bool bOk = bMachine() && KpCtl_SetDeviceRoot(root.c_str());
        for (const char *psz : {"v2", "v10", "v25"}) {
            const auto it = Pictures().find(psz);
            FILE *f = std::fopen((root + "/qr/" + psz + ".png").c_str(), "wb");
            bOk = bOk && it != Pictures().end() && f &&
                  std::fwrite(it->second.png.data(), 1, it->second.png.size(), f) == it->second.png.size();
            if (f)
                std::fclose(f);
        }
        return bOk;
    }();
    return s_bMade;
}

std::u16string DevicePath(const char *pszPicture)
{
    const std::string path = std::string("\\qr\\") + pszPicture + ".png";
    return std::u16string(path.begin(), path.end());
}

/* Processor time, not wall time: the machine may be shared, and a reader's figure should not
 * hold the time it waited for a processor.  Ours is this thread's; ZXingReader's is what the
 * finished children (the shell and the reader) used, user and system. */
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ChildrenSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/* One picture file read as function 2 reads it: file, luminance, find, decode. */
bool bOursFromFile(const std::u16string &path, std::string *pText)
{
    STVmValue value = {};
    if (!gPaint.NewPictureValueFromFile(reinterpret_cast<LPCWSTR>(path.c_str()), &value))
        return false;
    CXImageHolder holder;
    const bool bLoaded = bLoadPictureLuminance(&value, &holder, nullptr);
    gPaint.FreePictureValue(&value);
    return bLoaded && bOurs(holder, pText);
}

void OursFile(benchmark::State &state, const char *pszPicture)
{
    const auto it = Pictures().find(pszPicture);
    const std::u16string path = DevicePath(pszPicture);
    std::string text;
    if (it == Pictures().end() || !bDeviceFiles() || !bOursFromFile(path, &text) || text != it->second.text) {
        state.SkipWithError("the picture file is not read");
        return;
    }
    for (auto _ : state) {
        const double a = ThreadSeconds();
        benchmark::DoNotOptimize(bOursFromFile(path, nullptr));
        state.SetIterationTime(ThreadSeconds() - a);
    }
}

void ZXingReaderFile(benchmark::State &state, const char *pszPicture)
{
    constexpr int kTimes = 40;
    const auto it = Pictures().find(pszPicture);
    if (it == Pictures().end() || !bDeviceFiles()) {
        state.SkipWithError("the picture file is not made");
        return;
    }
    const char *pszTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string file = "'" + std::string(pszTmp) + "/kp-qrbench-device/qr/" + pszPicture + ".png'";
    std::string command = "ZXingReader -format QRCode";
    for (int i = 0; i < kTimes; ++i)
        command += " " + file;
    std::string out;
    if (FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0)
            out.append(buf, n);
        pclose(pipe);
    }
    if (out.find(it->second.text) == std::string::npos) {
        state.SkipWithError("ZXingReader does not read the picture file");
        return;
    }
    command += " >/dev/null 2>&1";
    for (auto _ : state) {
        const double a = ChildrenSeconds();
        const int nStatus = std::system(command.c_str());
        benchmark::DoNotOptimize(nStatus);
        state.SetIterationTime((ChildrenSeconds() - a) / kTimes);
    }
}

} // namespace

BENCHMARK_CAPTURE(OursFile, Ours_V2File, "v2")->UseManualTime();
BENCHMARK_CAPTURE(ZXingReaderFile, ZXingReader_V2File, "v2")->UseManualTime()->Iterations(15);
BENCHMARK_CAPTURE(OursFile, Ours_V10File, "v10")->UseManualTime();
BENCHMARK_CAPTURE(ZXingReaderFile, ZXingReader_V10File, "v10")->UseManualTime()->Iterations(15);
BENCHMARK_CAPTURE(OursFile, Ours_V25File, "v25")->UseManualTime();
BENCHMARK_CAPTURE(ZXingReaderFile, ZXingReader_V25File, "v25")->UseManualTime()->Iterations(15);
BENCHMARK_CAPTURE(Read, Ours_V2, "v2", false);
BENCHMARK_CAPTURE(Read, ZXing_V2, "v2", true);
BENCHMARK_CAPTURE(Read, Ours_V10, "v10", false);
BENCHMARK_CAPTURE(Read, ZXing_V10, "v10", true);
BENCHMARK_CAPTURE(Read, Ours_V25, "v25", false);
BENCHMARK_CAPTURE(Read, ZXing_V25, "v25", true);
BENCHMARK_CAPTURE(Read, Ours_V10Rotated30, "v10-rotated30", false);
BENCHMARK_CAPTURE(Read, ZXing_V10Rotated30, "v10-rotated30", true);
BENCHMARK_CAPTURE(Read, Ours_V10Blurred, "v10-blurred", false);
BENCHMARK_CAPTURE(Read, ZXing_V10Blurred, "v10-blurred", true);
BENCHMARK(Load);

BENCHMARK_MAIN();
