/*
 * PNG and JPEG decoding (see PictureDecode.h).
 *
 * Both libraries report fatal errors through a longjmp out of their own frames; the decoding
 * routines keep every C++ object they own outside the frame that calls setjmp, so nothing is
 * skipped on the way out.  Both decode straight into the picture's pixels as B, G, R, pad bytes,
 * which read as 0x00RRGGBB words on this little-endian machine.
 */
#include "PictureDecode.h"

#include <png.h>

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <new>

namespace {

constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

bool SizeAllowed(uint64_t w, uint64_t h) { return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

template <typename T> bool Bind(void *hLib, T &pfn, const char *pszName)
{
    pfn = reinterpret_cast<T>(dlsym(hLib, pszName));
    return pfn != nullptr;
}

/* ---- Kept pixel blocks ------------------------------------------------------------------ */

constexpr size_t kKeptBlocks = 4;
constexpr size_t kMaxKeptPixels = (size_t(64) << 20) / sizeof(uint32_t);

/* The kept blocks.  A static object, not one made on the heap, so that unloading the library
 * frees them; a picture released after it has gone (as the process ends) frees its own. */
struct STKeptBlocks {
    std::mutex lock;
    std::vector<std::vector<uint32_t>> blocks;
    bool bGone = false;
    ~STKeptBlocks()
    {
        std::lock_guard<std::mutex> guard(lock);
        bGone = true;
        blocks.clear();
        blocks.shrink_to_fit();
    }
};
STKeptBlocks gKept;

/* The block about to receive n pixels: a kept one when one is large enough. */
void MakeRoom(std::vector<uint32_t> &pixels, size_t n)
{
    if (pixels.capacity() < n)
        pixels = TakePixelBlock(n);
}

/* ---- libpng ---------------------------------------------------------------------------- */

struct STPng {
    decltype(&png_create_read_struct) CreateRead;
    decltype(&png_create_info_struct) CreateInfo;
    decltype(&png_destroy_read_struct) DestroyRead;
    decltype(&png_set_read_fn) SetReadFn;
    decltype(&png_get_io_ptr) GetIoPtr;
    decltype(&png_set_longjmp_fn) SetLongjmpFn;
    decltype(&png_error) Error;
    decltype(&png_read_info) ReadInfo;
    decltype(&png_get_IHDR) GetIHDR;
    decltype(&png_get_valid) GetValid;
    decltype(&png_set_expand) SetExpand;
    decltype(&png_set_strip_16) SetStrip16;
    decltype(&png_set_gray_to_rgb) SetGrayToRgb;
    decltype(&png_set_strip_alpha) SetStripAlpha;
    decltype(&png_set_bgr) SetBgr;
    decltype(&png_set_filler) SetFiller;
    decltype(&png_set_interlace_handling) SetInterlaceHandling;
    decltype(&png_read_update_info) ReadUpdateInfo;
    decltype(&png_get_rowbytes) GetRowBytes;
    decltype(&png_read_image) ReadImage;
    decltype(&png_read_end) ReadEnd;
    decltype(&png_set_user_limits) SetUserLimits;
    decltype(&png_longjmp) Longjmp;
};

std::mutex gLoadLock;
bool gbPngTried = false;
bool gbPngLoaded = false;
STPng gPng = {};

bool LoadPng()
{
    std::lock_guard<std::mutex> lock(gLoadLock);
    if (gbPngTried)
        return gbPngLoaded;
    gbPngTried = true;
    void *h = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
    gbPngLoaded = h && Bind(h, gPng.CreateRead, "png_create_read_struct") &&
                  Bind(h, gPng.CreateInfo, "png_create_info_struct") &&
                  Bind(h, gPng.DestroyRead, "png_destroy_read_struct") && Bind(h, gPng.SetReadFn, "png_set_read_fn") &&
                  Bind(h, gPng.GetIoPtr, "png_get_io_ptr") && Bind(h, gPng.SetLongjmpFn, "png_set_longjmp_fn") &&
                  Bind(h, gPng.Error, "png_error") && Bind(h, gPng.ReadInfo, "png_read_info") &&
                  Bind(h, gPng.GetIHDR, "png_get_IHDR") && Bind(h, gPng.GetValid, "png_get_valid") &&
                  Bind(h, gPng.SetExpand, "png_set_expand") && Bind(h, gPng.SetStrip16, "png_set_strip_16") &&
                  Bind(h, gPng.SetGrayToRgb, "png_set_gray_to_rgb") &&
                  Bind(h, gPng.SetStripAlpha, "png_set_strip_alpha") && Bind(h, gPng.SetBgr, "png_set_bgr") &&
                  Bind(h, gPng.SetFiller, "png_set_filler") &&
                  Bind(h, gPng.SetInterlaceHandling, "png_set_interlace_handling") &&
                  Bind(h, gPng.ReadUpdateInfo, "png_read_update_info") &&
                  Bind(h, gPng.GetRowBytes, "png_get_rowbytes") && Bind(h, gPng.ReadImage, "png_read_image") &&
                  Bind(h, gPng.ReadEnd, "png_read_end") && Bind(h, gPng.SetUserLimits, "png_set_user_limits") &&
                  Bind(h, gPng.Longjmp, "png_longjmp");
    return gbPngLoaded;
}

struct STPngSource {
    const uint8_t *pb;
    size_t cb;
    size_t nAt;
};

void PngRead(png_structp png, png_bytep pOut, png_size_t cb)
{
    auto *pSrc = static_cast<STPngSource *>(gPng.GetIoPtr(png));
    if (cb > pSrc->cb - pSrc->nAt)
        gPng.Error(png, "cut short"); /* does not return */
    std::memcpy(pOut, pSrc->pb + pSrc->nAt, cb);
    pSrc->nAt += cb;
}

/* Errors jump back to the decoding frame without a word on the standard error. */
void PngErrorJump(png_structp png, png_const_charp) { gPng.Longjmp(png, 1); }

void PngWarning(png_structp, png_const_charp) {}

/* The rows of the picture, prepared before the decoding frame. */
struct STPngWork {
    STPngSource source;
    bool bAlphaOverWhite = false;
    bool bBlend = false;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
};

/* Called with the picture's size known: makes the pixel memory and the row table.  False when
 * the size is refused or the heap refuses (then nothing is kept). */
bool PreparePixels(STPngWork &work, STDecodedPicture *pOut, png_uint_32 w, png_uint_32 h)
{
    if (!SizeAllowed(w, h))
        return false;
    try {
        MakeRoom(pOut->pixels, size_t(w) * h);
        pOut->pixels.assign(size_t(w) * h, 0);
        work.rows.resize(h);
    } catch (const std::bad_alloc &) {
        pOut->pixels.clear();
        return false;
    }
    for (png_uint_32 y = 0; y < h; ++y)
        work.rows[y] = reinterpret_cast<png_bytep>(&pOut->pixels[size_t(y) * w]);
    pOut->nWidth = w;
    pOut->nHeight = h;
    return true;
}

/* The decoding frame: only plain data here, so a longjmp back into it skips nothing. */
bool DecodePngFrame(STPngWork &work, STDecodedPicture *pOut)
{
    if (setjmp(*gPng.SetLongjmpFn(work.png, longjmp, sizeof(std::jmp_buf))))
        return false;
    gPng.SetReadFn(work.png, &work.source, PngRead);
    gPng.SetUserLimits(work.png, kMaxSide, kMaxSide);
    gPng.ReadInfo(work.png, work.info);
    png_uint_32 w = 0, h = 0;
    int nDepth = 0, nColour = 0, nInterlace = 0;
    gPng.GetIHDR(work.png, work.info, &w, &h, &nDepth, &nColour, &nInterlace, nullptr, nullptr);
    gPng.SetExpand(work.png);
    gPng.SetStrip16(work.png);
    if (!(nColour & PNG_COLOR_MASK_COLOR))
        gPng.SetGrayToRgb(work.png);
    if (nColour == PNG_COLOR_TYPE_PALETTE)
        pOut->source = PICTURE_SOURCE_PALETTE;
    else if (!(nColour & PNG_COLOR_MASK_COLOR))
        pOut->source = PICTURE_SOURCE_GREY;
    const bool bAlpha = (nColour & PNG_COLOR_MASK_ALPHA) || gPng.GetValid(work.png, work.info, PNG_INFO_tRNS);
    /* Transparency laid over white keeps the alpha byte until the pixels are read. */
    work.bBlend = bAlpha && work.bAlphaOverWhite;
    if (bAlpha && !work.bBlend)
        gPng.SetStripAlpha(work.png);
    gPng.SetBgr(work.png);
    if (!work.bBlend)
        gPng.SetFiller(work.png, 0, PNG_FILLER_AFTER);
    gPng.SetInterlaceHandling(work.png);
    gPng.ReadUpdateInfo(work.png, work.info);
    if (gPng.GetRowBytes(work.png, work.info) != size_t(w) * 4 || !PreparePixels(work, pOut, w, h))
        return false;
    gPng.ReadImage(work.png, work.rows.data());
    gPng.ReadEnd(work.png, nullptr);
    return true;
}

/* Each pixel's colour over white by its alpha byte; the alpha byte cleared.  Opaque and fully
 * transparent pixels, nearly all of them in the pictures that carry a transparency chunk only
 * to say so (a scanned code's palette), take no arithmetic. */
void BlendOverWhite(std::vector<uint32_t> &pixels)
{
    for (uint32_t &px : pixels) {
        const uint32_t a = px >> 24;
        if (a == 255) {
            px &= 0x00FFFFFF;
            continue;
        }
        if (a == 0) {
            px = 0x00FFFFFF;
            continue;
        }
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t c = (px >> shift) & 0xFF;
            out |= ((c * a + 255 * (255 - a) + 127) / 255) << shift;
        }
        px = out;
    }
}

bool DecodePng(const uint8_t *pb, size_t cb, STDecodedPicture *pOut, bool bAlphaOverWhite)
{
    if (!LoadPng())
        return false;
    STPngWork work;
    work.source = {pb, cb, 0};
    work.bAlphaOverWhite = bAlphaOverWhite;
    work.png = gPng.CreateRead(PNG_LIBPNG_VER_STRING, nullptr, PngErrorJump, PngWarning);
    if (!work.png)
        return false;
    work.info = gPng.CreateInfo(work.png);
    const bool bDone = work.info && DecodePngFrame(work, pOut);
    gPng.DestroyRead(&work.png, work.info ? &work.info : nullptr, nullptr);
    if (bDone && work.bBlend)
        BlendOverWhite(pOut->pixels);
    return bDone;
}

/* ---- libjpeg --------------------------------------------------------------------------- */

struct STJpeg {
    decltype(&jpeg_std_error) StdError;
    decltype(&jpeg_CreateDecompress) CreateDecompress;
    decltype(&jpeg_mem_src) MemSrc;
    decltype(&jpeg_read_header) ReadHeader;
    decltype(&jpeg_start_decompress) StartDecompress;
    decltype(&jpeg_read_scanlines) ReadScanlines;
    decltype(&jpeg_finish_decompress) FinishDecompress;
    decltype(&jpeg_destroy_decompress) DestroyDecompress;
};

bool gbJpegTried = false;
bool gbJpegLoaded = false;
STJpeg gJpeg = {};

bool LoadJpeg()
{
    std::lock_guard<std::mutex> lock(gLoadLock);
    if (gbJpegTried)
        return gbJpegLoaded;
    gbJpegTried = true;
    void *h = dlopen("libjpeg.so.62", RTLD_NOW | RTLD_LOCAL);
    gbJpegLoaded = h && Bind(h, gJpeg.StdError, "jpeg_std_error") &&
                   Bind(h, gJpeg.CreateDecompress, "jpeg_CreateDecompress") && Bind(h, gJpeg.MemSrc, "jpeg_mem_src") &&
                   Bind(h, gJpeg.ReadHeader, "jpeg_read_header") &&
                   Bind(h, gJpeg.StartDecompress, "jpeg_start_decompress") &&
                   Bind(h, gJpeg.ReadScanlines, "jpeg_read_scanlines") &&
                   Bind(h, gJpeg.FinishDecompress, "jpeg_finish_decompress") &&
                   Bind(h, gJpeg.DestroyDecompress, "jpeg_destroy_decompress");
    return gbJpegLoaded;
}

/* The error manager: fatal errors jump back; warnings (data that is damaged or cut short, which
 * the library would otherwise fill in) mark the picture damaged. */
struct STJpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool bWarned;
};

void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<STJpegError *>(cinfo->err)->jump, 1); }

void JpegEmit(j_common_ptr cinfo, int nLevel)
{
    if (nLevel < 0)
        reinterpret_cast<STJpegError *>(cinfo->err)->bWarned = true;
}

void JpegOutput(j_common_ptr) {}

bool DecodeJpegFrame(jpeg_decompress_struct &cinfo, STJpegError &err, const uint8_t *pb, size_t cb,
                     STDecodedPicture *pOut)
{
    if (setjmp(err.jump))
        return false;
    gJpeg.CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    gJpeg.MemSrc(&cinfo, pb, static_cast<unsigned long>(cb));
    if (gJpeg.ReadHeader(&cinfo, TRUE) != JPEG_HEADER_OK || err.bWarned ||
        !SizeAllowed(cinfo.image_width, cinfo.image_height))
        return false;
    cinfo.out_color_space = JCS_EXT_BGRX;
    if (!gJpeg.StartDecompress(&cinfo) || cinfo.output_components != 4 ||
        !SizeAllowed(cinfo.output_width, cinfo.output_height))
        return false;
    const uint32_t w = cinfo.output_width, h = cinfo.output_height;
    /* A throw cannot cross the library's frames: it is caught here, in this frame. */
    try {
        MakeRoom(pOut->pixels, size_t(w) * h);
        pOut->pixels.assign(size_t(w) * h, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    uint32_t *pPixels = pOut->pixels.data();
    while (cinfo.output_scanline < h && !err.bWarned) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pPixels + size_t(cinfo.output_scanline) * w);
        if (gJpeg.ReadScanlines(&cinfo, &row, 1) != 1)
            break;
    }
    const bool bWhole = cinfo.output_scanline == h && !err.bWarned;
    if (bWhole)
        gJpeg.FinishDecompress(&cinfo);
    if (!bWhole || err.bWarned)
        return false;
    pOut->nWidth = w;
    pOut->nHeight = h;
    if (cinfo.num_components == 1)
        pOut->source = PICTURE_SOURCE_GREY;
    for (uint32_t &px : pOut->pixels)
        px &= 0x00FFFFFF;
    return true;
}

bool DecodeJpeg(const uint8_t *pb, size_t cb, STDecodedPicture *pOut)
{
    if (!LoadJpeg())
        return false;
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof(cinfo));
    STJpegError err;
    std::memset(&err, 0, sizeof(err));
    cinfo.err = gJpeg.StdError(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegEmit;
    err.mgr.output_message = JpegOutput;
    const bool bDone = DecodeJpegFrame(cinfo, err, pb, cb, pOut);
    gJpeg.DestroyDecompress(&cinfo);
    return bDone;
}

} // namespace

EPictureFormat PictureFormatOf(const uint8_t *pb, size_t cb)
{
    static const uint8_t kabPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (pb && cb >= 8 && std::memcmp(pb, kabPng, 8) == 0)
        return PICTURE_PNG;
    if (pb && cb >= 3 && pb[0] == 0xFF && pb[1] == 0xD8 && pb[2] == 0xFF)
        return PICTURE_JPEG;
    if (pb && cb >= 6 && (std::memcmp(pb, "GIF87a", 6) == 0 || std::memcmp(pb, "GIF89a", 6) == 0))
        return PICTURE_GIF;
    return PICTURE_NONE;
}

bool DecodePicture(const uint8_t *pb, size_t cb, STDecodedPicture *pOut, bool bAlphaOverWhite)
{
    *pOut = STDecodedPicture{};
    const EPictureFormat format = PictureFormatOf(pb, cb);
    bool bDone = false;
    if (format == PICTURE_PNG)
        bDone = DecodePng(pb, cb, pOut, bAlphaOverWhite);
    else if (format == PICTURE_JPEG)
        bDone = DecodeJpeg(pb, cb, pOut);
    else if (format == PICTURE_GIF)
        bDone = DecodeGif(pb, cb, pOut);
    if (!bDone) {
        *pOut = STDecodedPicture{};
        return false;
    }
    pOut->format = format;
    return true;
}

std::vector<uint32_t> TakePixelBlock(size_t nPixels)
{
    std::lock_guard<std::mutex> lock(gKept.lock);
    std::vector<std::vector<uint32_t>> &kept = gKept.blocks;
    if (gKept.bGone)
        return {};
    size_t nBest = kept.size();
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i].capacity() >= nPixels && (nBest == kept.size() || kept[i].capacity() < kept[nBest].capacity()))
            nBest = i;
    if (nBest == kept.size())
        return {};
    std::vector<uint32_t> block = std::move(kept[nBest]);
    kept.erase(kept.begin() + std::ptrdiff_t(nBest));
    return block;
}

void GivePixelBlock(std::vector<uint32_t> &&block)
{
    if (block.capacity() == 0 || block.capacity() > kMaxKeptPixels)
        return;
    block.clear();
    try {
        std::lock_guard<std::mutex> lock(gKept.lock);
        std::vector<std::vector<uint32_t>> &kept = gKept.blocks;
        if (gKept.bGone)
            return;
        if (kept.size() < kKeptBlocks) {
            kept.push_back(std::move(block));
            return;
        }
        /* Full: the smallest kept block makes way for a larger one. */
        size_t nSmallest = 0;
        for (size_t i = 1; i < kept.size(); ++i)
            if (kept[i].capacity() < kept[nSmallest].capacity())
                nSmallest = i;
        if (kept[nSmallest].capacity() < block.capacity())
            kept[nSmallest] = std::move(block);
    } catch (const std::bad_alloc &) {
        /* The block simply goes back to the C library. */
    }
}
