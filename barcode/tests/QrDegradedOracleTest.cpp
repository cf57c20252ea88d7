/*
 * The QR reader on damaged pictures, beside zbarimg and ZXingReader.  24 clean qrencode
 * pictures (versions 1 to 10, every level, 4 pixels a module) are loaded through the image
 * object's picture decoder and damaged by this file's small tool: rotation (bilinear, white
 * fill), box blur, uniform and salt-and-pepper noise, a corner pulled in (perspective) and low
 * contrast, two strengths or more each.  Randomness is std::mt19937's raw output with fixed
 * seeds and all arithmetic runs in a fixed order, so every run makes the same pictures.  They
 * are written through the device stand-in's one PNG writer into barcode-png/qr-degraded/ and
 * read by all three readers (ours as the language function runs it: block pass, then
 * histogram).  The rates per kind are printed; ours are pinned so that they only go up.
 */
#include "BarcodeTestSupport.h"
#include "PictureDecode.h"
#include "kpctldraw.h"
#include "qr/ImageHolder.h"
#include "qr/ProjectiveTransform.h"
#include "qr/QrReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sys/stat.h>

namespace {

const std::string kDir = std::string(KP_BARCODE_PNG_DIR) + "/qr-degraded";

struct Grey {
    int nWidth = 0, nHeight = 0;
    std::vector<uint8_t> v;
    uint8_t At(int x, int y) const
    {
        return x < 0 || y < 0 || x >= nWidth || y >= nHeight ? 255 : v[size_t(y) * size_t(nWidth) + size_t(x)];
    }
};

bool LoadGrey(const std::string &path, Grey *pGrey)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    STDecodedPicture picture;
    if (!DecodePicture(bytes.data(), bytes.size(), &picture))
        return false;
    pGrey->nWidth = int(picture.nWidth);
    pGrey->nHeight = int(picture.nHeight);
    pGrey->v.resize(picture.pixels.size());
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        pGrey->v[i] = CXImageHolder::Luminance(picture.pixels[i]);
    return true;
}

bool WritePng(const Grey &g, const std::string &path)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = g.nWidth;
    bmi.bmiHeader.biHeight = -g.nHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> bits(g.v.size());
    for (size_t i = 0; i < g.v.size(); ++i)
        bits[i] = uint32_t(g.v[i]) * 0x010101u;
    return KpCtl_WriteDibPng(&bmi, bits.data(), path.c_str()) != FALSE;
}

uint8_t Clamp(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

float Bilinear(const Grey &g, float x, float y)
{
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    const float top = float(g.At(x0, y0)) * (1 - fx) + float(g.At(x0 + 1, y0)) * fx;
    const float bottom = float(g.At(x0, y0 + 1)) * (1 - fx) + float(g.At(x0 + 1, y0 + 1)) * fx;
    return top * (1 - fy) + bottom * fy;
}

Grey Rotate(const Grey &g, double fDegrees)
{
    const double a = fDegrees * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a);
    Grey out;
    out.nWidth = int(std::ceil(std::fabs(g.nWidth * c) + std::fabs(g.nHeight * s)));
    out.nHeight = int(std::ceil(std::fabs(g.nWidth * s) + std::fabs(g.nHeight * c)));
    out.v.resize(size_t(out.nWidth) * size_t(out.nHeight));
    const double cxIn = g.nWidth / 2.0, cyIn = g.nHeight / 2.0, cxOut = out.nWidth / 2.0, cyOut = out.nHeight / 2.0;
    for (int y = 0; y < out.nHeight; ++y)
        for (int x = 0; x < out.nWidth; ++x) {
            const double dx = x + 0.5 - cxOut, dy = y + 0.5 - cyOut;
            const double sx = c * dx + s * dy + cxIn - 0.5, sy = -s * dx + c * dy + cyIn - 0.5;
            out.v[size_t(y) * size_t(out.nWidth) + size_t(x)] = Clamp(int(Bilinear(g, float(sx), float(sy)) + 0.5f));
        }
    return out;
}

Grey Blur(const Grey &g, int r)
{
    Grey out = g;
    const int n = (2 * r + 1) * (2 * r + 1);
    for (int y = 0; y < g.nHeight; ++y)
        for (int x = 0; x < g.nWidth; ++x) {
            int nSum = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    nSum += g.At(std::min(std::max(x + dx, 0), g.nWidth - 1), std::min(std::max(y + dy, 0), g.nHeight - 1));
            out.v[size_t(y) * size_t(g.nWidth) + size_t(x)] = uint8_t(nSum / n);
        }
    return out;
}

Grey Noise(const Grey &g, uint32_t nSeed, bool bSaltAndPepper)
{
    std::mt19937 random(nSeed);
    Grey out = g;
    for (uint8_t &v : out.v) {
        const uint32_t raw = random();
        if (!bSaltAndPepper)
            v = Clamp(int(v) + int(raw % 81) - 40);
        else if (raw % 100 < 3)
            v = (raw >> 16) & 1 ? 0 : 255;
    }
    return out;
}

/* The top-right corner pulled in along the diagonal by a part of the side. */
Grey Perspective(const Grey &g, float fPart)
{
    const float w = float(g.nWidth), h = float(g.nHeight), d = fPart * w;
    const float aDestination[8] = {0, 0, w - d, d, w, h, 0, h};
    const float aSource[8] = {0, 0, w, 0, w, h, 0, h};
    const CXProjectiveTransform back = CXProjectiveTransform::QuadrilateralToQuadrilateral(aDestination, aSource);
    Grey out = g;
    for (int y = 0; y < g.nHeight; ++y)
        for (int x = 0; x < g.nWidth; ++x) {
            float p[2] = {float(x) + 0.5f, float(y) + 0.5f};
            back.TransformPoints(p, 1);
            out.v[size_t(y) * size_t(g.nWidth) + size_t(x)] = Clamp(int(Bilinear(g, p[0] - 0.5f, p[1] - 0.5f) + 0.5f));
        }
    return out;
}

Grey Contrast(const Grey &g, int nLow, int nHigh)
{
    Grey out = g;
    for (uint8_t &v : out.v)
        v = uint8_t(nLow + int(v) * (nHigh - nLow) / 255);
    return out;
}

std::string Quote(const std::string &s)
{
    return "'" + s + "'";
}

/* The texts zbarimg reads in a batch of pictures ("QR-Code:" lines; the texts are unique). */
std::string ZbarBatch(const std::vector<std::string> &paths)
{
    std::string cmd = "zbarimg -q --nodbus -Sdisable -Sqrcode.enable";
    for (const std::string &path : paths)
        cmd += " " + Quote(path);
    return Run(cmd + " 2>/dev/null");
}

/* ZXingReader's answer for a batch: a "File:" block a picture, with its "Text:" when read. */
std::string ZxingBatch(const std::vector<std::string> &paths)
{
    std::string cmd = "ZXingReader -format QRCode";
    for (const std::string &path : paths)
        cmd += " " + Quote(path);
    return Run(cmd + " 2>/dev/null");
}

bool OursReads(const std::string &path, const std::string &text)
{
    Grey g;
    if (!LoadGrey(path, &g))
        return false;
    CXImageHolder holder;
    if (holder.LoadLuminanceBytes(g.v.data(), g.nWidth, g.nHeight) != 1)
        return false;
    CXQrDecodeResult result;
    return CXQrReader().ReadQrCode(holder, &result) == 0 && result.text == std::u16string(text.begin(), text.end());
}

TEST(QrDegradedOracle, ReadRatesBesideZbarAndZxing)
{
    mkdir(KP_BARCODE_PNG_DIR, 0755);
    mkdir(kDir.c_str(), 0755);
    const char kaLevels[] = {'L', 'M', 'Q', 'H'};
    struct Clean {
        std::string text;
        Grey grey;
    };
    std::vector<Clean> clean;
    for (int i = 0; i < 24; ++i) {
        const int v = 1 + i % 10;
        const char l = kaLevels[i % 4];
        Clean c;
        c.text = "DEGRADED " + std::to_string(i);
        const std::string path = kDir + "/clean" + std::to_string(i) + ".png";
        int nStatus = -1;
        ::Run("qrencode -s 4 -v " + std::to_string(v) + " -l " + std::string(1, l) + " -o " + Quote(path) + " " +
                Quote(c.text),
            &nStatus);
        ASSERT_EQ(nStatus, 0) << path;
        ASSERT_TRUE(LoadGrey(path, &c.grey)) << path;
        clean.push_back(std::move(c));
    }
    const struct {
        const char *pszName;
        std::function<Grey(const Grey &, uint32_t)> make;
    } kaKinds[] = {
        {"rotate 10", [](const Grey &g, uint32_t) { return Rotate(g, 10); }},
        {"rotate 30", [](const Grey &g, uint32_t) { return Rotate(g, 30); }},
        {"rotate 45", [](const Grey &g, uint32_t) { return Rotate(g, 45); }},
        {"rotate 90", [](const Grey &g, uint32_t) { return Rotate(g, 90); }},
        {"blur 1", [](const Grey &g, uint32_t) { return Blur(g, 1); }},
        {"blur 2", [](const Grey &g, uint32_t) { return Blur(g, 2); }},
        {"noise 40", [](const Grey &g, uint32_t n) { return Noise(g, n, false); }},
        {"salt 3%", [](const Grey &g, uint32_t n) { return Noise(g, n, true); }},
        {"corner 8%", [](const Grey &g, uint32_t) { return Perspective(g, 0.08f); }},
        {"corner 15%", [](const Grey &g, uint32_t) { return Perspective(g, 0.15f); }},
        {"contrast 100/160", [](const Grey &g, uint32_t) { return Contrast(g, 100, 160); }},
        {"contrast 110/135", [](const Grey &g, uint32_t) { return Contrast(g, 110, 135); }},
    };
    int nOursAll = 0, nZbarAll = 0, nZxingAll = 0, nAll = 0;
    std::printf("%-18s %6s %8s %12s\n", "kind", "ours", "zbarimg", "ZXingReader");
    int nKind = 0;
    for (const auto &kind : kaKinds) {
        int nOurs = 0, nZbar = 0, nZxing = 0;
        std::vector<std::string> paths;
        for (size_t i = 0; i < clean.size(); ++i) {
            const std::string path = kDir + "/k" + std::to_string(nKind) + "_" + std::to_string(i) + ".png";
            ASSERT_TRUE(WritePng(kind.make(clean[i].grey, uint32_t(1000 * nKind + i)), path)) << path;
            nOurs += OursReads(path, clean[i].text);
            paths.push_back(path);
        }
        const std::string zbar = ZbarBatch(paths), zxing = ZxingBatch(paths);
        for (const Clean &c : clean) {
            nZbar += zbar.find("QR-Code:" + c.text + "\n") != std::string::npos;
            nZxing += zxing.find("\"" + c.text + "\"") != std::string::npos;
        }
        std::printf("%-18s %3d/%zu %5d/%zu %9d/%zu\n", kind.pszName, nOurs, clean.size(), nZbar, clean.size(), nZxing,
                    clean.size());
        nOursAll += nOurs;
        nZbarAll += nZbar;
        nZxingAll += nZxing;
        nAll += int(clean.size());
        ++nKind;
    }
    std::printf("%-18s %3d/%d %5d/%d %9d/%d\n", "all", nOursAll, nAll, nZbarAll, nAll, nZxingAll, nAll);
    /* Ours reads at least what zbarimg reads of the whole set; the count is pinned at what we
     * read today (266), so that it only goes up.  zbarimg still reads more of the stronger blur
     * and of the pulled-in corner at 8%. */
    EXPECT_GE(nOursAll, nZbarAll);
    EXPECT_GE(nOursAll, 266);
}

} // namespace
