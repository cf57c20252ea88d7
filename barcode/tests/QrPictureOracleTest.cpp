/*
 * Function 2 end to end in the library's process: qrencode's pictures handed over as picture
 * values, loaded through the stand-in painter (its pictures, accessors and conversions), read
 * and classified into a "CodeBarres" value; every failure of the painter's steps and every bad
 * picture answers an empty value with a component error, leaves no painter object alive and
 * stays within its time.
 */
#include "LanguageTestSupport.h"
#include "kpctldraw.h"
#include "qr/ImageHolder.h"
#include "qr/PictureInput.h"

#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#ifndef KP_BARCODE_PNG_DIR
// This must stay a string literal, because the shell commands below join it to their own text at
// compile time. Without a build setting the pictures land in the working directory.
#define KP_BARCODE_PNG_DIR "."
#endif

namespace {

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    // A file that cannot be opened leaves the vector empty, and the tests assert on that before
    // they use a picture.
    std::vector<uint8_t> bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        // An int holds every byte value as well as EOF; in a char, a 0xFF byte could be taken for
        // the end of the file.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

std::string PngPath(const std::string &name) { return std::string(KP_BARCODE_PNG_DIR) + "/picture-" + name + ".png"; }

/* qrencode's picture of a text as bytes; empty when qrencode failed. */
std::vector<uint8_t> Qrencode(const std::string &name, const std::string &options, const std::string &text)
{
    const std::string path = PngPath(name);
    // The options go in unquoted so that several switches can be passed in one string. The text
    // stands between single quotes, so it must not hold one itself.
    Run("mkdir -p '" KP_BARCODE_PNG_DIR "' && qrencode " + options + " -o '" + path + "' '" + text + "'");
    return ReadBytes(path);
}

/* A picture of grey levels written through coredll's PNG writer, as bytes. */
std::vector<uint8_t> GreyPng(const std::string &name, int nWidth, int nHeight,
                             const std::vector<uint8_t> &levels)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = nWidth;
    // A negative height marks the rows as top-down, so levels[0] is the top left pixel and no row
    // flipping is needed.
    bmi.bmiHeader.biHeight = -nHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> bits(levels.size());
    // The multiplication copies a level into the three colour bytes and leaves the top byte 0: 128
    // becomes 0x808080.
    for (size_t i = 0; i < levels.size(); ++i)
        bits[i] = uint32_t(levels[i]) * 0x010101u;
    Run("mkdir -p '" KP_BARCODE_PNG_DIR "'");
    const std::string path = PngPath(name);
    if (!KpCtl_WriteDibPng(&bmi, bits.data(), path.c_str()))
        return {};
    return ReadBytes(path);
}

/* An 8-bit grey PNG of the levels, written by Python's standard library (zlib, struct). */
std::vector<uint8_t> PythonGreyPng(const std::string &name, int nWidth, int nHeight, const std::vector<uint8_t> &levels)
{
    // The levels travel in a side file beside the picture, so the command line carries just the
    // script and two paths.
    const std::string raw = PngPath(name) + ".raw", path = PngPath(name);
    Run("mkdir -p '" KP_BARCODE_PNG_DIR "'");
    if (FILE *f = std::fopen(raw.c_str(), "wb")) {
        std::fwrite(levels.data(), 1, levels.size(), f);
        std::fclose(f);
    }
    // The script runs inside double quotes in the shell, so it uses single quotes throughout. Each
    // row is preceded by filter byte 0, meaning unfiltered, and a chunk's checksum covers its type
    // and data but not its length. In the header, 8 is the bit depth and the 0 after it the grey
    // colour type.
    const std::string script =
        "import struct,sys,zlib\n"
        "w,h=" + std::to_string(nWidth) + "," + std::to_string(nHeight) + "\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "rows=b''.join(b'\\x00'+d[y*w:(y+1)*w] for y in range(h))\n"
        "def chunk(t,b): return struct.pack('>I',len(b))+t+b+struct.pack('>I',zlib.crc32(t+b)&0xffffffff)\n"
        "png=b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,0,0,0,0))"
        "+chunk(b'IDAT',zlib.compress(rows))+chunk(b'IEND',b'')\n"
        "open(sys.argv[2],'wb').write(png)\n";
    Run("/usr/bin/python3 -c \"" + script + "\" '" + raw + "' '" + path + "'");
    return ReadBytes(path);
}

/* Processor time of this process, user and system, in seconds.  The bounds below hold the
 * work itself: wall time stretches with whatever else the machine runs. */
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class QrPicture : public LanguageFixture {
protected:
    void TearDown() override
    {
        // Both switches go back before the base class tears down, so a test that an assertion
        // ended halfway does not leave a failure switched on.
        m_paint.FailPicture(0);
        m_paint.FailPainter(FALSE);
        LanguageFixture::TearDown();
    }

    /* Function 2 on the bytes: the value's fields, the error number. */
    struct STRead {
        // These defaults remain when the call returns no barcode value. They differ from a failed
        // read, which does give a value, with type 0 and an empty text.
        bool bValue = false;
        int nType = -1, nLevel = -2, nKind = -1;
        std::u16string text, content;
        DWORD dwError = 0;
    };

    STRead ReadPicture(const std::vector<uint8_t> &bytes)
    {
        STVmValue picture = {};
        EXPECT_TRUE(m_paint.NewPictureValue(bytes.data(), DWORD(bytes.size()), &picture));
        STVmValue *pPicture = &picture;
        const STVmLangResult r = Call(2, 0, {&pPicture});
        // The argument is freed right after the call, so the count of live pictures further down
        // shows what the call itself left behind.
        m_paint.FreePictureValue(&picture);
        STRead read;
        // The error number is taken before the value's own methods are called, so it belongs to
        // the read.
        read.dwError = ErrorNumber();
        CXBarcodeValue *pValue = ValueOf(r);
        if (!pValue)
            return read;
        read.bValue = true;
        read.nType = pValue->m_nType;
        read.nLevel = pValue->m_nLevel;
        read.nKind = pValue->m_nKind;
        read.text = pValue->m_text;
        const WCHAR *psz = nullptr;
        // The content is copied into the result while the value is still held, because the pointer
        // belongs to the value's content object. If the getter fails or gives null, content stays
        // empty.
        if (pValue->Content()->Ops()->GetWideText(pValue->Content(), &psz) == 0 && psz)
            read.content = psz;
        pValue->Release();
        EXPECT_EQ(m_paint.LivePictures(), 0) << "every picture, accessor and format released";
        return read;
    }

    int Conversions()
    {
        int n = 0;
        // The condition adds 1 for each logged call of slot 29 on a picture object. The count
        // covers the whole log, so a test that wants one load's conversions clears the log first.
        for (const STVmPaintCall &call : PaintLog())
            n += call.nObject == VMPAINT_PICTURE && call.nSlot == 29;
        return n;
    }
};

TEST_F(QrPicture, FunctionTwoReadsTextLevelKindAndContent)
{
    // Level Q comes back as 2. The text keeps the whole string, while the content is the bare
    // address without the scheme and the subject.
    const std::vector<uint8_t> bytes = Qrencode("mailto", "-l Q -s 4", "mailto:a@b.c?subject=x");
    ASSERT_FALSE(bytes.empty());
    const STRead read = ReadPicture(bytes);
    ASSERT_TRUE(read.bValue);
    EXPECT_EQ(read.nType, 23);
    EXPECT_EQ(read.text, u"mailto:a@b.c?subject=x");
    EXPECT_EQ(read.nLevel, 2);
    EXPECT_EQ(read.nKind, 4);
    EXPECT_EQ(read.content, u"a@b.c");
    EXPECT_EQ(read.dwError, 0u);
}

TEST_F(QrPicture, PaletteAndGreyPicturesTakeTheConversionAndMatchTheirColourTwin)
{
    // Text, level and module size are the same in both pictures and just the pixel format differs,
    // so after loading, the two luminance matrices must agree byte for byte.
    const std::vector<uint8_t> palette = Qrencode("palette", "-l M -s 3", "twin");
    const std::vector<uint8_t> rgba = Qrencode("rgba", "-l M -s 3 -t PNG32", "twin");
    ASSERT_FALSE(palette.empty());
    ASSERT_FALSE(rgba.empty());
    // Since 7 is odd, i * 7 runs through all 256 levels within the 851 pixels. The width 37 is not
    // a multiple of 4, so row padding taken for pixels would shift the later rows.
    std::vector<uint8_t> levels(37 * 23);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = uint8_t(i * 7);
    const std::vector<uint8_t> grey = PythonGreyPng("grey8", 37, 23, levels);
    ASSERT_FALSE(grey.empty());

    auto load = [&](const std::vector<uint8_t> &bytes, CXImageHolder *pHolder) {
        STVmValue picture = {};
        EXPECT_TRUE(m_paint.NewPictureValue(bytes.data(), DWORD(bytes.size()), &picture));
        // Clearing after the picture value is made keeps its creation out of the log, so
        // Conversions() sees just the load.
        Vm().ClearLogs();
        // The loader is called directly, without function 2, because the grey pattern holds no
        // symbol and the test needs the raw matrix.
        const bool bOk = bLoadPictureLuminance(&picture, pHolder, nullptr);
        m_paint.FreePictureValue(&picture);
        return bOk;
    };
    CXImageHolder a, b, c;
    ASSERT_TRUE(load(palette, &a));
    EXPECT_EQ(Conversions(), 1);
    ASSERT_TRUE(load(rgba, &b));
    EXPECT_EQ(Conversions(), 0);
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    EXPECT_EQ(std::vector<uint8_t>(a.Matrix(), a.Matrix() + a.Width() * a.Height()),
              std::vector<uint8_t>(b.Matrix(), b.Matrix() + b.Width() * b.Height()));
    /* A grey file converts too, and its levels come back exact. */
    ASSERT_TRUE(load(grey, &c));
    EXPECT_EQ(Conversions(), 1);
    EXPECT_EQ(std::vector<uint8_t>(c.Matrix(), c.Matrix() + levels.size()), levels);
    EXPECT_EQ(m_paint.LivePictures(), 0);
}

TEST_F(QrPicture, EachFailingPainterStepAnswersAnEmptyValueWithAnError)
{
    const std::vector<uint8_t> bytes = Qrencode("steps", "-l L -s 3", "steps");
    ASSERT_FALSE(bytes.empty());
    // Each row breaks one step: the first through the painter switch, the others through a picture
    // flag. The steps are listed in the order in which a load reaches them.
    const struct {
        const char *pszName;
        bool bPainter;
        DWORD dwFail;
        bool bReads;
    } kaCases[] = {
        {"painter", true, 0, false},
        {"picture", false, VMPICTURE_FAIL_CREATE, false},
        {"load", false, VMPICTURE_FAIL_LOAD, false},
        {"conversion", false, VMPICTURE_FAIL_CONVERT, false}, /* a palette picture needs it */
        {"accessor", false, VMPICTURE_FAIL_PIXELS, false},
    };
    for (const auto &c : kaCases) {
        SCOPED_TRACE(c.pszName);
        // Both switches are set for every row, so a row that fails a picture step runs with a
        // working painter.
        m_paint.FailPainter(c.bPainter);
        m_paint.FailPicture(c.dwFail);
        const STRead read = ReadPicture(bytes);
        EXPECT_TRUE(read.bValue);
        EXPECT_EQ(read.text, u"");
        EXPECT_EQ(read.nType, 0);
        /* The painter gives no text: the component still reports the failure. */
        EXPECT_EQ(read.dwError, 44u);
        m_paint.FailPainter(FALSE);
        m_paint.FailPicture(0);
    }
    // The same bytes are read once more with no failure set, which shows that the failures left
    // nothing behind to spoil a later read.
    const STRead read = ReadPicture(bytes);
    EXPECT_EQ(read.text, u"steps");
    EXPECT_EQ(read.dwError, 0u);
}

TEST_F(QrPicture, BadPicturesAnswerAnErrorQuickly)
{
    const std::vector<uint8_t> good = Qrencode("cut", "-l L -s 3", "cut");
    // With more than 60 bytes, the half used for the "cut" row still holds the eight-byte PNG
    // signature, so that row tests a truncated picture and not an unknown format.
    ASSERT_GT(good.size(), 60u);
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<uint8_t> noise(200 * 200);
    for (uint8_t &v : noise)
        v = uint8_t(random());
    /* 64 finder-like squares: 7 x 7 modules of 3 pixels, ring, gap, centre. */
    std::vector<uint8_t> tiles(8 * 24 * 8 * 24, 255);
    for (int ty = 0; ty < 8; ++ty)
        for (int tx = 0; tx < 8; ++tx)
            for (int y = 0; y < 21; ++y)
                for (int x = 0; x < 21; ++x) {
                    // Dividing by 3 turns a pixel into its module, 0 to 6. Across the middle row,
                    // my = 3, the modules 0, 2 to 4 and 6 are dark, giving runs of 3, 3, 9, 3, 3
                    // pixels, the finder ratio 1:1:3:1:1.
                    const int my = y / 3, mx = x / 3;
                    const bool bDark = my == 0 || my == 6 || mx == 0 || mx == 6 || (my >= 2 && my <= 4 && mx >= 2 && mx <= 4);
                    // A tile is 24 pixels wide and its square 21, so three light pixels part it
                    // from the next one. The row stride is 8 * 24 = 192.
                    tiles[size_t(ty * 24 + y) * 192 + size_t(tx * 24 + x)] = bDark ? 0 : 255;
                }
    const struct {
        const char *pszName;
        std::vector<uint8_t> bytes;
        DWORD dwError; /* 0: any of 44 to 49 */
    } kaCases[] = {
        {"1x1", GreyPng("1x1", 1, 1, {0}), 0},
        {"1x400", GreyPng("1x400", 1, 400, std::vector<uint8_t>(400, 0)), 0},
        {"400x1", GreyPng("400x1", 400, 1, std::vector<uint8_t>(400, 255)), 0},
        {"cut", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)), 44},
        {"black", GreyPng("black", 64, 64, std::vector<uint8_t>(64 * 64, 0)), 46},
        {"white", GreyPng("white", 64, 64, std::vector<uint8_t>(64 * 64, 255)), 47},
        {"grey", GreyPng("midgrey", 64, 64, std::vector<uint8_t>(64 * 64, 128)), 47},
        {"noise", GreyPng("noise", 200, 200, noise), 0},
        {"tiles", GreyPng("tiles", 192, 192, tiles), 0},
        {"empty", {}, 44},
    };
    for (const auto &c : kaCases) {
        SCOPED_TRACE(c.pszName);
        // The pictures were built with the table above, so the time covers just making the picture
        // value and reading it.
        const double dStart = ProcessCpuSeconds();
        const STRead read = ReadPicture(c.bytes);
        const double dMs = (ProcessCpuSeconds() - dStart) * 1000;
        EXPECT_TRUE(read.bValue);
        EXPECT_EQ(read.text, u"");
        if (c.dwError) {
            EXPECT_EQ(read.dwError, c.dwError);
        }
        // The range holds for every row; the rows with 0 in the table rely on it alone.
        EXPECT_GE(read.dwError, 44u);
        EXPECT_LE(read.dwError, 49u);
        /* The bound is the normal build's; the sanitizers slow everything down several times. */
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(dMs, 200.0);
#else
        (void)dMs;
#endif
    }
}

} // namespace
