/*
 * The machine's image object "MainIMG": the factory's rules, decoding of the PNG and JPEG kinds
 * a device meets (pictures made here with libpng and libjpeg), loading from a file, drawing,
 * refusals of damaged and oversized pictures, the log and the live count.
 */
#include "VmTestEnvironment.h"

#include "kpvmimage.h"

#include <kpctl.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// The control is bound on the first call only, because both statics are initialised once. The
// bind's answer is discarded here, so SetUp checks GetImageLog instead and stops a test whose
// exports are not there.
KpVmImageControl &Img()
{
    static KpVmImageControl s_img;
    static bool s_bound = s_img.BindImage(Vm().hVM);
    (void)s_bound;
    return s_img;
}

// The service call answers an integer that carries the factory's address, hence the cast. It is
// asked for afresh on each use, so no test holds a pointer across fixtures.
IXLibShop *Shop() { return reinterpret_cast<IXLibShop *>(nService(VMSERVICE_OBJECT_FACTORY)); }

// Two calls: the first, with no buffer, answers the count that sizes the vector. The second fills
// it, and its own answer sets the final size.
std::vector<STVmImageCall> ImageLog()
{
    std::vector<STVmImageCall> calls(size_t(Img().GetImageLog(nullptr, 0)));
    calls.resize(size_t(Img().GetImageLog(calls.data(), int(calls.size()))));
    return calls;
}

/* The test picture: w x h, pixel (x, y) = a colour that differs in every channel. */
uint32_t TestColour(uint32_t x, uint32_t y) { return ((x * 40 + 10) << 16) | ((y * 50 + 20) << 8) | ((x + y) * 20 + 5); }

/* ---- PNG pictures, made with libpng ---- */
struct PngKind {
    // Shown by SCOPED_TRACE when a check fails; tests that make a single picture leave it empty.
    const char *pszName;
    int nColour;    /* PNG_COLOR_TYPE_... */
    int nDepth;     /* 8 or 16 */
    int nInterlace; /* PNG_INTERLACE_... */
};

// The io pointer is the vector MakePng gave to png_set_write_fn, so each chunk libpng hands over
// is appended to the picture in order.
void PngWriteToVector(png_structp png, png_bytep pb, png_size_t cb)
{
    auto *pOut = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    pOut->insert(pOut->end(), pb, pb + cb);
}
// Must exist although it has nothing to do: given a null flush function, libpng falls back on its
// own, which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

/* The picture as the kind stores it, and the 0x00RRGGBB pixels a decoder should give. */
std::vector<uint8_t> MakePng(const PngKind &kind, uint32_t w, uint32_t h, std::vector<uint32_t> *pExpected)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here. The caller then gets an empty vector, which
    // DecodesEveryKindToTheSamePixels tests for before it loads anything.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWriteToVector, PngFlush);
    png_set_IHDR(png, info, w, h, kind.nDepth, kind.nColour, kind.nInterlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // One palette entry for each pixel, row by row, so pixel (x, y) has index y * w + x. A 5 x 3
    // picture needs 15 entries; a PNG palette holds at most 256, which bounds w * h for this kind.
    if (kind.nColour == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t c = TestColour(x, y);
                palette.push_back({png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
            }
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    png_write_info(png, info);
    // PNG stores 16-bit samples with the high byte first. The swap is a write transformation, so
    // it is set after png_write_info and before the first row.
    if (kind.nDepth == 16)
        png_set_swap(png); /* rows below hold little-endian samples */
    const int nChannels = kind.nColour == PNG_COLOR_TYPE_RGB         ? 3
                          : kind.nColour == PNG_COLOR_TYPE_RGBA      ? 4
                          : kind.nColour == PNG_COLOR_TYPE_GRAY      ? 1
                          : kind.nColour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                      : 1;
    const int nBytes = kind.nDepth / 8;
    // Whole rows without padding: a 5 pixel wide 16-bit RGB row takes 5 * 3 * 2 = 30 bytes.
    std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(size_t(w) * nChannels * nBytes));
    pExpected->clear();
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Each channel fits its byte only while x is at most 6 and y at most 4; at x = 7 red
            // would be 290. The pictures whose pixels are compared stay inside that, 5 x 3 being
            // the widest and 4 x 4 the tallest.
            uint32_t c = TestColour(x, y);
            // The fourth sample is alpha, from 0 at x = 0 upwards. The expected pixel leaves it
            // out, so a decoder that blended or premultiplied by alpha would fail the comparison.
            uint8_t samples[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(x * 60)};
            // Grey kinds replace the colour: alpha moves to the second sample and the expected
            // pixel repeats the grey value. At (4, 2) that is 4 * 30 + 2 * 7 = 134, giving
            // 0x868686.
            if (kind.nColour == PNG_COLOR_TYPE_GRAY || kind.nColour == PNG_COLOR_TYPE_GRAY_ALPHA) {
                samples[0] = uint8_t(x * 30 + y * 7);
                samples[1] = uint8_t(x * 60);
                c = (uint32_t(samples[0]) << 16) | (uint32_t(samples[0]) << 8) | samples[0];
            }
            // Only the stored sample becomes an index; c still holds the colour, which is what the
            // decoder should give after its palette lookup.
            if (kind.nColour == PNG_COLOR_TYPE_PALETTE)
                samples[0] = uint8_t(y * w + x);
            pExpected->push_back(c);
            for (int ch = 0; ch < nChannels; ++ch) {
                // Samples lie side by side within a pixel. For 16-bit RGB, x = 2 and channel 1
                // start at byte (2 * 3 + 1) * 2 = 14.
                uint8_t *p = &rows[y][(size_t(x) * nChannels + ch) * nBytes];
                p[0] = samples[ch];
                if (nBytes == 2) {
                    p[0] = 0x5A; /* low byte: dropped by the decoder */
                    p[1] = samples[ch];
                }
            }
        }
    }
    std::vector<png_bytep> rowPointers;
    for (auto &row : rows)
        rowPointers.push_back(row.data());
    // Takes the whole picture at once because Adam7 goes over the rows in several passes;
    // png_write_image runs those passes itself. The row buffers must therefore live until it
    // returns.
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

/* ---- JPEG pictures, made with libjpeg: four flat 16 x 16 quadrants ---- */
const uint32_t kaQuadrants[4] = {0xE02010, 0x20C040, 0x3050D0, 0xF0F0F0};

// Bottom adds 2 and right adds 1 to the index. In a 32 x 32 picture, (20, 5) lies top right and
// gives entry 1, 0x20C040.
uint32_t QuadrantColour(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    return kaQuadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
}

// The order of the libjpeg calls matters: the defaults depend on the input colour space, and they
// would overwrite the quality, sampling and progression settings if these came first.
std::vector<uint8_t> MakeJpeg(bool bProgressive, bool bGrey, uint32_t w, uint32_t h)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *pb = nullptr;
    unsigned long cb = 0;
    // libjpeg allocates the output buffer itself and may replace it as the picture grows, so pb
    // and cb are read only after jpeg_finish_compress, and the buffer is then ours to free.
    jpeg_mem_dest(&cinfo, &pb, &cb);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = bGrey ? 1 : 3;
    cinfo.in_color_space = bGrey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    /* Full-resolution colour, so that the quadrants' edges stay sharp. */
    for (int i = 0; i < cinfo.num_components; ++i)
        cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    if (bProgressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Sized for three channels in both cases; a grey row uses only the first w bytes.
    std::vector<uint8_t> row(size_t(w) * 3);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own and the
    // colour is taken for the row about to be written.
    while (cinfo.next_scanline < h) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = QuadrantColour(x, cinfo.next_scanline, w, h);
            // Grey is the green byte alone, not a weighted sum, and the decoding test derives its
            // expected grey the same way.
            if (bGrey)
                row[x] = uint8_t(c >> 8);
            else
                row[x * 3] = uint8_t(c >> 16), row[x * 3 + 1] = uint8_t(c >> 8), row[x * 3 + 2] = uint8_t(c);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    // Flushes the last bytes and sets the final pb and cb; copying the buffer before this call
    // would lose the end of the picture.
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(pb, pb + cb);
    free(pb);
    jpeg_destroy_compress(&cinfo);
    return out;
}

/* ---- GIF pictures, made here: an LZW encoder as GIF writers have it (the code width grows
 * once the code after the one that filled it is out, a clear code when the table is full) ---- */
struct GifImage {
    // Position and size on the logical screen, in pixels; indices must hold w * h entries, as
    // MakeGif copies whole rows of w from it.
    uint16_t left = 0, top = 0, w = 0, h = 0;
    bool bInterlaced = false;
    std::vector<uint8_t> indices; /* row by row, top first */
};

// Appends the minimum code size, the codes in length-prefixed blocks and the closing empty block.
// Input with no indices still gives a clear code and an end code.
void PutLzw(std::vector<uint8_t> &out, const std::vector<uint8_t> &indices, int nMinimum)
{
    // The clear and end codes follow the literal colours, and the first free table code comes
    // after them. With nMinimum 2 these are 4, 5 and 6, and codes start 3 bits wide.
    const int nClear = 1 << nMinimum, nEnd = nClear + 1;
    std::vector<uint8_t> packed;
    uint32_t acc = 0;
    int nAcc = 0, nBits = nMinimum + 1, nNext = nEnd + 1;
    std::map<std::pair<int, int>, int> table;
    // Packs codes with the lowest bit first. At most 7 bits wait in acc before a code of up to 12
    // is added, so 32 bits suffice.
    auto emit = [&](int code) {
        acc |= uint32_t(code) << nAcc;
        for (nAcc += nBits; nAcc >= 8; nAcc -= 8, acc >>= 8)
            packed.push_back(uint8_t(acc));
        // Tested after the code is out and before the caller adds its new entry. With nMinimum 2,
        // entries 6 and 7 bring nNext to 8, so the next code still goes out in 3 bits and the one
        // after it in 4. Twelve bits is the widest code GIF allows.
        if (nNext >= (1 << nBits) && nBits < 12)
            ++nBits;
    };
    emit(nClear);
    // -1 means that no run has been started; real prefixes are codes from 0 up.
    int prefix = -1;
    for (uint8_t b : indices) {
        if (prefix < 0) {
            prefix = b;
            continue;
        }
        // While the run plus the next index is already in the table, the run just grows and
        // nothing is written.
        auto it = table.find({prefix, b});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        emit(prefix);
        // Code 4094 is the last one assigned. After that the clear code goes out in the current
        // width, and only then are the table, the next code and the width reset; resetting first
        // would write the clear code in a width the decoder does not expect.
        if (nNext < 4095) {
            table[{prefix, b}] = nNext++;
        } else {
            emit(nClear);
            table.clear();
            nNext = nEnd + 1;
            nBits = nMinimum + 1;
        }
        // The index that ended the run starts the next one, also after a clear, so no pixel is
        // dropped.
        prefix = b;
    }
    if (prefix >= 0)
        emit(prefix);
    emit(nEnd);
    // The last byte is filled up with zero bits.
    if (nAcc > 0)
        packed.push_back(uint8_t(acc));
    out.push_back(uint8_t(nMinimum));
    // A block's length is one byte, so the codes are cut into pieces of at most 255: 600 bytes
    // become 255, 255 and 90.
    for (size_t i = 0; i < packed.size(); i += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), packed.begin() + std::ptrdiff_t(i), packed.begin() + std::ptrdiff_t(i + n));
    }
    // The empty block ends the image data.
    out.push_back(0);
}

// Writes one global colour table and no local ones, so all images share the palette, which may
// hold at most 256 colours.
std::vector<uint8_t> MakeGif(uint16_t w, uint16_t h, uint8_t background, const std::vector<uint32_t> &palette,
                             const std::vector<GifImage> &images)
{
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&out](uint16_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    int nTableBits = 0;
    // The table's size is a power of two, stored as its exponent less one: 200 colours give 7,
    // hence 256 entries, and 2 colours give 0.
    while ((size_t(2) << nTableBits) < palette.size())
        ++nTableBits;
    word(w), word(h);
    out.push_back(uint8_t(0x80 | nTableBits)), out.push_back(background), out.push_back(0);
    // Entries beyond the palette are filled with black, since the decoder reads as many as the
    // header announces.
    for (size_t i = 0; i < (size_t(2) << nTableBits); ++i) {
        const uint32_t c = i < palette.size() ? palette[i] : 0;
        out.push_back(uint8_t(c >> 16)), out.push_back(uint8_t(c >> 8)), out.push_back(uint8_t(c));
    }
    /* A comment extension, which the decoder steps over. */
    for (uint8_t b : {0x21, 0xFE, 0x03, int('a'), int('b'), int('c'), 0x00})
        out.push_back(b);
    for (const GifImage &image : images) {
        out.push_back(0x2C);
        word(image.left), word(image.top), word(image.w), word(image.h);
        out.push_back(image.bInterlaced ? 0x40 : 0x00);
        std::vector<uint8_t> order;
        // Interlaced rows are stored in four passes. For a height of 10 the order is 0, 8, then 4,
        // then 2, 6, then 1, 3, 5, 7, 9, so each row is written once. A plain image takes one pass
        // with step 1.
        for (uint32_t pass = 0, y = 0; pass < (image.bInterlaced ? 4u : 1u); ++pass) {
            static const uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            const uint32_t start = image.bInterlaced ? kStart[pass] : 0, step = image.bInterlaced ? kStep[pass] : 1;
            for (y = start; y < image.h; y += step)
                order.insert(order.end(), image.indices.begin() + std::ptrdiff_t(y * image.w),
                             image.indices.begin() + std::ptrdiff_t((y + 1) * image.w));
        }
        // GIF allows no code size below 2, so a two-colour table still uses 2; the 200 colour
        // palette uses 8.
        PutLzw(out, order, std::max(2, nTableBits + 1));
    }
    out.push_back(0x3B);
    return out;
}

/* What a picture answers: size, type code, and its pixels read back by drawing it at its own
 * size into a DIB. */
struct Read {
    // DrawAndRead fills these before it draws, so they hold the picture's answers even when the
    // drawing fails.
    LONG w = 0, h = 0;
    DWORD dwType = 0;
    std::vector<uint32_t> pixels;
};

// Answers whether Draw succeeded; the pixels are copied out in either case. The caller keeps its
// reference to the picture.
bool DrawAndRead(IXImageLoader *pLoader, IXImagePicture *pPicture, Read *pOut)
{
    pOut->w = pPicture->GetWidth();
    pOut->h = pPicture->GetHeight();
    pOut->dwType = pPicture->GetTypeCode();
    BITMAPINFO bmi = {};
    // The negative height makes the DIB top-down, so pixel (x, y) is at y * w + x, the order of
    // the expected vectors. At 32 bits a pixel, rows have no padding.
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), pOut->w, -pOut->h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *pBits = nullptr;
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    HDC hdc = CreateCompatibleDC(nullptr);
    SelectObject(hdc, hbm);
    IXImagePainter *pPainter = pLoader->CreatePainter();
    pPicture->AttachPainter(pPainter);
    // Our reference goes before Draw, so the drawing relies on the picture's own hold on the
    // painter.
    pPainter->Release();
    // Destination and clip are both the picture's own size, so each pixel is drawn one to one and
    // can be compared directly.
    const RECT rc = {0, 0, pOut->w, pOut->h};
    pPicture->SetDestination(&rc);
    pPicture->SetClip(&rc);
    const bool bDrawn = pPicture->Draw(hdc) != FALSE;
    const auto *p = static_cast<const uint32_t *>(pBits);
    pOut->pixels.assign(p, p + size_t(pOut->w) * pOut->h);
    // The top byte of a 32-bit BI_RGB pixel carries no colour, so it is masked before comparing.
    for (uint32_t &px : pOut->pixels)
        px &= 0xFFFFFF;
    // The bitmap is still selected into the DC, and a selected bitmap cannot be deleted, so the DC
    // goes first. The pixels were copied earlier because pBits ends with the bitmap.
    DeleteDC(hdc);
    DeleteObject(hbm);
    return bDrawn;
}

// n counts from the low byte: 0 is blue, 1 green, 2 red.
int Channel(uint32_t c, int n) { return int((c >> (8 * n)) & 0xFF); }

// Gives each test a loader and checks the live count around it. It is 0 before and after, and 1
// while only the loader is alive, so a picture or painter a test forgets to release shows up in
// TearDown.
class ImageTest : public VmTest {
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        ASSERT_NE(Img().GetImageLog, nullptr);
        ASSERT_EQ(Img().LiveImageObjects(), 0);
        pImage = static_cast<IXImageObject *>(Shop()->CreateObjectEx(1, 25, 2, 1, u"MainIMG", 0, nullptr));
        ASSERT_NE(pImage, nullptr);
        pLoader = pImage->GetLoader();
        ASSERT_NE(pLoader, nullptr);
        // The loader alone is kept for the test bodies; pImage must not be used after this.
        pImage->Release();
    }
    void TearDown() override
    {
        // Null when an assertion stopped SetUp early; TearDown runs all the same.
        if (pLoader)
            pLoader->Release();
        EXPECT_EQ(Img().LiveImageObjects(), 0);
        VmTest::TearDown();
    }
    IXImageObject *pImage = nullptr;
    IXImageLoader *pLoader = nullptr;
};

} // namespace

// Each refused call differs from the accepted one in a single argument, so each null answer has
// one cause.
TEST_F(ImageTest, FactoryMakesItOnlyForVersionTwoAndWhenAllowed)
{
    EXPECT_EQ(Shop()->CreateObjectEx(1, 25, 1, 1, u"MainIMG", 0, nullptr), nullptr);
    EXPECT_EQ(Shop()->CreateObjectEx(1, 25, 3, 1, u"MainIMG", 0, nullptr), nullptr);
    EXPECT_EQ(Shop()->CreateObjectEx(1, 24, 2, 1, u"MainIMG", 0, nullptr), nullptr);
    // The refusal stays on until it is switched off again, so it is undone before the next
    // creation, which must succeed.
    Img().RefuseImages(TRUE);
    EXPECT_EQ(Shop()->CreateObjectEx(1, 25, 2, 1, u"MainIMG", 0, nullptr), nullptr);
    Img().RefuseImages(FALSE);
    auto *pOther = static_cast<IXImageObject *>(Shop()->CreateObjectEx(1, 25, 2, 1, u"MainIMG", 60, nullptr));
    ASSERT_NE(pOther, nullptr);
    EXPECT_EQ(Img().LiveImageObjects(), 2); /* the loader of SetUp and this object */
    // Ends the object without a Release; the count drops back to the loader alone.
    pOther->Destroy();
    EXPECT_EQ(Img().LiveImageObjects(), 1);
}

TEST_F(ImageTest, DecodesEveryKindToTheSamePixels)
{
    const PngKind kPngKinds[] = {
        {"PNG RGB", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE},
        {"PNG RGBA", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_NONE},
        {"PNG palette", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE},
        {"PNG grey", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE},
        {"PNG grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE},
        {"PNG 16-bit RGB", PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE},
        {"PNG interlaced", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7},
    };
    for (const PngKind &kind : kPngKinds) {
        SCOPED_TRACE(kind.pszName);
        std::vector<uint32_t> expected;
        const std::vector<uint8_t> bytes = MakePng(kind, 5, 3, &expected);
        ASSERT_FALSE(bytes.empty());
        /* The type text is a hint only: a wrong one changes nothing. */
        IXImagePicture *pPicture = pLoader->LoadFromMemory(u".jpg", bytes.data(), DWORD(bytes.size()), 0);
        ASSERT_NE(pPicture, nullptr);
        Read read;
        EXPECT_TRUE(DrawAndRead(pLoader, pPicture, &read));
        // Released before the checks, so a failing one leaves no live picture behind.
        pPicture->Release();
        EXPECT_EQ(read.w, 5);
        EXPECT_EQ(read.h, 3);
        EXPECT_EQ(read.dwType, DWORD(IMAGE_TYPE_PNG));
        // PNG loses nothing, so the pixels must match exactly, for the alpha kinds too.
        EXPECT_EQ(read.pixels, expected);
    }
    struct JpegKind {
        const char *pszName;
        bool bProgressive, bGrey;
    };
    const JpegKind kJpegKinds[] = {{"JPEG baseline", false, false},
                                   {"JPEG progressive", true, false},
                                   {"JPEG grey", false, true}};
    for (const JpegKind &kind : kJpegKinds) {
        SCOPED_TRACE(kind.pszName);
        // Each 16 x 16 quadrant covers whole 8 x 8 JPEG blocks, so every block is flat and the
        // compression adds no ringing at the edges.
        const std::vector<uint8_t> bytes = MakeJpeg(kind.bProgressive, kind.bGrey, 32, 32);
        IXImagePicture *pPicture = pLoader->LoadFromMemory(u"", bytes.data(), DWORD(bytes.size()), 0);
        ASSERT_NE(pPicture, nullptr);
        Read read;
        EXPECT_TRUE(DrawAndRead(pLoader, pPicture, &read));
        pPicture->Release();
        EXPECT_EQ(read.w, 32);
        EXPECT_EQ(read.h, 32);
        EXPECT_EQ(read.dwType, DWORD(IMAGE_TYPE_JPEG));
        // JPEG is lossy, so the largest difference in any channel of any pixel is measured and
        // held to 6 steps out of 255.
        int nWorst = 0;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                uint32_t want = QuadrantColour(x, y, 32, 32);
                // Spreads the green byte over all three channels, as MakeJpeg stored it: 0xE02010
                // becomes 0x202020.
                if (kind.bGrey)
                    want = ((want >> 8) & 0xFF) * 0x010101;
                for (int ch = 0; ch < 3; ++ch)
                    nWorst = std::max(nWorst, std::abs(Channel(read.pixels[y * 32 + x], ch) - Channel(want, ch)));
            }
        EXPECT_LE(nWorst, 6);
    }
}

TEST_F(ImageTest, FileGivesWhatMemoryGives)
{
    std::vector<uint32_t> expected;
    const std::vector<uint8_t> bytes = MakePng({"", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE}, 4, 4, &expected);
    // Turns the machine's path into the host path that the stream and std::remove work with; the
    // loader gets the machine's own form.
    char szHost[1024] = {};
    ASSERT_GT(KpCtl_HostPath(u"\\kpvm-image-test.png", szHost, sizeof(szHost)), 0u);
    {
        // The stream's scope ends before the load, which closes the file and puts all its bytes in
        // place.
        std::ofstream file(szHost, std::ios::binary);
        file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    IXImagePicture *pFromFile = pLoader->LoadFromFile(u"\\kpvm-image-test.png");
    IXImagePicture *pFromMemory = pLoader->LoadFromMemory(nullptr, bytes.data(), DWORD(bytes.size()), 0);
    // Removed before the assertions, so a failed load leaves no file behind.
    std::remove(szHost);
    ASSERT_NE(pFromFile, nullptr);
    ASSERT_NE(pFromMemory, nullptr);
    Read a, b;
    DrawAndRead(pLoader, pFromFile, &a);
    DrawAndRead(pLoader, pFromMemory, &b);
    pFromFile->Release();
    pFromMemory->Release();
    EXPECT_EQ(a.pixels, expected);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.dwType, b.dwType);
    EXPECT_EQ(pLoader->LoadFromFile(u"\\no-such-picture.png"), nullptr);
}

// A 2 x 2 picture goes into a 4 x 4 destination, so each source pixel covers 2 x 2 screen pixels.
// The clip ends at x = 3 and leaves only the picture's left column visible.
TEST_F(ImageTest, DrawStretchesToTheDestinationInsideTheClip)
{
    std::vector<uint32_t> expected;
    const std::vector<uint8_t> bytes = MakePng({"", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE}, 2, 2, &expected);
    IXImagePicture *pPicture = pLoader->LoadFromMemory(u"", bytes.data(), DWORD(bytes.size()), 0);
    ASSERT_NE(pPicture, nullptr);
    BITMAPINFO bmi = {};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 6, -6, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *pBits = nullptr;
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    HDC hdc = CreateCompatibleDC(nullptr);
    SelectObject(hdc, hbm);
    const RECT rcDest = {1, 1, 5, 5}, rcClip = {0, 0, 3, 6};
    pPicture->SetDestination(&rcDest);
    pPicture->SetClip(&rcClip);
    EXPECT_FALSE(pPicture->Draw(hdc)) << "no painter attached yet";
    IXImagePainter *pPainter = pLoader->CreatePainter();
    ASSERT_TRUE(pPicture->AttachPainter(pPainter));
    pPainter->Release();
    EXPECT_TRUE(pPicture->Draw(hdc));
    const auto *p = static_cast<const uint32_t *>(pBits);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // Where destination and clip overlap: columns 1 and 2, rows 1 to 4. The rest must keep
            // the zeros a new DIB section starts with.
            const bool bInside = x >= 1 && x < 3 && y >= 1 && y < 5;
            // Undoes the offset of 1 and the doubling: (2, 4) gives 3 / 2 * 2 + 1 / 2 = 2, the
            // lower left source pixel.
            const uint32_t want = bInside ? expected[size_t((y - 1) / 2 * 2 + (x - 1) / 2)] : 0;
            EXPECT_EQ(p[y * 6 + x] & 0xFFFFFF, want) << x << "," << y;
        }
    DeleteDC(hdc);
    DeleteObject(hbm);
    pPicture->Release();
}

/* A GIF is its first image, as much of it as lies on its logical screen, from compressed codes
 * whose width grows and whose table is cleared when full, plain or interlaced; later images and
 * extensions are stepped over.  Damaged GIFs are refused whole. */
TEST_F(ImageTest, DecodesGifsAndRefusesDamagedOnes)
{
    // The multiplier is odd, so the 200 colours stay distinct after the cut to 24 bits and a wrong
    // index always shows as a wrong colour.
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < 200; ++i)
        palette.push_back((i * 0x3D1F7u) & 0xFFFFFF);
    // An irregular pattern, so that runs stay short and many table entries are made; every index
    // stays below 200 and thus inside the palette.
    GifImage large;
    large.w = 90, large.h = 70;
    for (uint32_t i = 0; i < 90u * 70u; ++i)
        large.indices.push_back(uint8_t((i * 7 + i / 13 + (i % 11) * (i % 5)) % 200));
    GifImage interlaced = large;
    interlaced.bInterlaced = true;
    GifImage small;
    small.left = 3, small.top = 1, small.w = 2, small.h = 2, small.indices = {1, 2, 3, 4};
    struct Case {
        const char *pszName;
        // The logical screen's size, not the image's.
        uint16_t w, h;
        std::vector<GifImage> images;
    } const cases[] = {
        {"plain", 90, 70, {large}},
        {"interlaced", 90, 70, {interlaced}},
        {"on a larger screen, a second image ignored", 6, 4, {small, large}},
        {"running off the screen", 40, 30, {large}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::vector<uint8_t> bytes = MakeGif(c.w, c.h, 5, palette, c.images);
        IXImagePicture *pPicture = pLoader->LoadFromMemory(u".jpg", bytes.data(), DWORD(bytes.size()), 0);
        ASSERT_NE(pPicture, nullptr);
        Read read;
        EXPECT_TRUE(DrawAndRead(pLoader, pPicture, &read));
        pPicture->Release();
        const GifImage &first = c.images[0];
        // The part of the image on its screen: 90 x 70 on 40 x 30 gives 40 x 30, while the 2 x 2
        // image at (3, 1) on 6 x 4 stays whole.
        const uint32_t w = std::min<uint32_t>(first.w, c.w - first.left), h = std::min<uint32_t>(first.h, c.h - first.top);
        EXPECT_EQ(read.w, LONG(w));
        EXPECT_EQ(read.h, LONG(h));
        EXPECT_EQ(read.dwType, DWORD(IMAGE_TYPE_GIF));
        std::vector<uint32_t> expected;
        // Rows are stepped by the image's full width, not the clipped one, because the codes also
        // cover the pixels off the screen.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                expected.push_back(palette[first.indices[y * first.w + x]]);
        EXPECT_EQ(read.pixels, expected);
    }
    const std::vector<uint8_t> good = MakeGif(90, 70, 5, palette, {large});
    std::vector<uint8_t> noTable = MakeGif(6, 4, 0, palette, {small});
    // Byte 10 holds the table's flags, after 6 bytes of signature and 4 of screen size.
    noTable[10] &= 0x7F; /* the table's flag cleared: its bytes now read as blocks */
    std::vector<uint8_t> badCode = MakeGif(6, 4, 0, {0, 0xFFFFFF}, {small});
    // The file ends with three code bytes, the empty block and the trailer, so this is the first
    // code byte. Its low three bits now read 7, while the first free code is 6.
    badCode[badCode.size() - 5] = 0xFF; /* codes past the table */
    // In the last row the image starts at x = 3 on a screen 2 wide, so nothing of it is visible.
    const struct {
        const char *pszName;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"cut before its trailer", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"cut in its codes", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
        {"only its header", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"no colour table", noTable},
        {"a code past the table", badCode},
        {"no image", MakeGif(6, 4, 0, palette, {})},
        {"a screen of no pixel", MakeGif(0, 4, 0, palette, {small})},
        {"an image beside its screen", MakeGif(2, 1, 0, palette, {small})},
    };
    for (const auto &row : bad) {
        SCOPED_TRACE(row.pszName);
        EXPECT_EQ(pLoader->LoadFromMemory(u"", row.bytes.data(), DWORD(row.bytes.size()), 0), nullptr);
    }
    // Refusals must free whatever they had built; only the loader is left.
    EXPECT_EQ(Img().LiveImageObjects(), 1);
}

TEST_F(ImageTest, BadPicturesAnswerNullAndEveryCallIsLogged)
{
    std::vector<uint32_t> expected;
    // The expected pixels are not used in this test, as none of its pictures may decode.
    const std::vector<uint8_t> png = MakePng({"", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE}, 8, 8, &expected);
    const std::vector<uint8_t> jpeg = MakeJpeg(false, false, 32, 32);
    /* A PNG whose header claims 100000 x 100000 (its checksum made right, so only the size is
     * wrong), and a JPEG claiming 60000 x 60000. */
    std::vector<uint8_t> hugePng = png;
    // Width and height are big-endian words at offsets 16 and 20, after the 8 byte signature and
    // the chunk's length and type.
    for (int i = 0; i < 2; ++i) {
        const uint32_t v = 100000;
        uint8_t *p = &hugePng[16 + 4 * i];
        p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
    }
    // The checksum covers the chunk's type and its 13 data bytes, 17 in all from offset 12, and is
    // stored behind them at offset 29.
    const uint32_t crc = uint32_t(crc32(0, &hugePng[12], 17));
    hugePng[29] = uint8_t(crc >> 24), hugePng[30] = uint8_t(crc >> 16), hugePng[31] = uint8_t(crc >> 8),
    hugePng[32] = uint8_t(crc);
    std::vector<uint8_t> hugeJpeg = jpeg;
    // Finds the baseline frame header. Its marker is followed by a 2 byte length and 1 byte of
    // precision, so height and width start at i + 5; 0xEA60 is 60000.
    for (size_t i = 2; i + 9 < hugeJpeg.size(); ++i)
        if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {
            hugeJpeg[i + 5] = 0xEA, hugeJpeg[i + 6] = 0x60, hugeJpeg[i + 7] = 0xEA, hugeJpeg[i + 8] = 0x60;
            break;
        }
    std::vector<uint8_t> damagedPng = png;
    damagedPng[damagedPng.size() / 2] ^= 0xFF;
    struct Row {
        const char *pszName;
        std::vector<uint8_t> bytes;
    };
    // The cut at 33 keeps exactly the signature and the header chunk, 8 + 25 bytes.
    const Row rows[] = {
        {"empty", {}},
        {"PNG cut after its header", std::vector<uint8_t>(png.begin(), png.begin() + 33)},
        {"PNG cut in its data", std::vector<uint8_t>(png.begin(), png.end() - 20)},
        {"PNG with damaged data", damagedPng},
        {"JPEG cut after its header", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 3)},
        {"garbage", std::vector<uint8_t>(300, 0x41)},
        {"PNG of 100000 x 100000", hugePng},
        {"JPEG of 60000 x 60000", hugeJpeg},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        // Empties the log for each row, so the single entry found below belongs to this load, even
        // for the row with no bytes.
        Vm().ClearLogs();
        EXPECT_EQ(pLoader->LoadFromMemory(u"image/png", row.bytes.data(), DWORD(row.bytes.size()), 0), nullptr);
        const std::vector<STVmImageCall> log = ImageLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].nObject, VMIMAGE_LOADER);
        EXPECT_EQ(log[0].nSlot, 6);
        EXPECT_EQ(log[0].nAnswer, 0);
        EXPECT_EQ(log[0].a[0], INT_PTR(row.bytes.size()));
        EXPECT_EQ(std::u16string(log[0].szText), u"image/png");
    }
    // A null buffer is refused whatever length comes with it.
    EXPECT_EQ(pLoader->LoadFromMemory(u"", nullptr, 10, 0), nullptr);
    EXPECT_EQ(Img().LiveImageObjects(), 1); /* only the loader */
}
