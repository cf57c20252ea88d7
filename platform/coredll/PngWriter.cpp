/*
 * The device stand-in's one PNG writer (see kpgdi.h): a 32-bit DIB section as an 8-bit RGB
 * PNG through libpng.
 *
 * libpng is loaded with dlopen on the first write, so a process that never writes a picture
 * never maps it.  libpng reports errors by jumping out of the failing call: the error handler
 * jumps back to the one setjmp here, where only plain C state is live, and the partial file is
 * removed so that nobody reads half a picture.
 */
#include "GdiObjects.h"

#include <png.h>

#include <dlfcn.h>

#include <csetjmp>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct STLibPng {
    png_structp (*CreateWrite)(png_const_charp, png_voidp, png_error_ptr, png_error_ptr);
    png_infop (*CreateInfo)(png_const_structrp);
    void (*DestroyWrite)(png_structpp, png_infopp);
    void (*InitIo)(png_structrp, png_FILE_p);
    void (*SetIhdr)(png_const_structrp, png_inforp, png_uint_32, png_uint_32, int, int, int, int, int);
    void (*WriteInfo)(png_structrp, png_const_inforp);
    void (*WriteRow)(png_structrp, png_const_bytep);
    void (*WriteEnd)(png_structrp, png_inforp);
    png_const_charp (*GetVersion)(png_const_structrp);
};

std::mutex gPngLock;
bool gbTried = false;
bool gbLoaded = false;
STLibPng gPng = {};

template <typename T> bool Bind(void *hLib, T &pfn, const char *pszName)
{
    pfn = reinterpret_cast<T>(dlsym(hLib, pszName));
    return pfn != nullptr;
}

bool LoadLibPngLocked()
{
    if (gbTried)
        return gbLoaded;
    gbTried = true;
    void *hLib = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
    gbLoaded = hLib && Bind(hLib, gPng.CreateWrite, "png_create_write_struct") &&
               Bind(hLib, gPng.CreateInfo, "png_create_info_struct") &&
               Bind(hLib, gPng.DestroyWrite, "png_destroy_write_struct") && Bind(hLib, gPng.InitIo, "png_init_io") &&
               Bind(hLib, gPng.SetIhdr, "png_set_IHDR") && Bind(hLib, gPng.WriteInfo, "png_write_info") &&
               Bind(hLib, gPng.WriteRow, "png_write_row") && Bind(hLib, gPng.WriteEnd, "png_write_end") &&
               Bind(hLib, gPng.GetVersion, "png_get_libpng_ver");
    return gbLoaded;
}

struct STPngJump {
    jmp_buf jb;
};

STPngJump *gpJump = nullptr; /* under gPngLock */

void OnPngErrorJump(png_structp, png_const_charp) { longjmp(gpJump->jb, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

/* Writes rows already converted to RGB; 0 on success, else the last error to report. */
DWORD WriteRowsLocked(FILE *pFile, const std::vector<uint8_t> &rgb, LONG nWidth, LONG nHeight)
{
    STPngJump jump;
    gpJump = &jump;
    png_structp pPng = gPng.CreateWrite(PNG_LIBPNG_VER_STRING, nullptr, OnPngErrorJump, OnPngWarning);
    if (!pPng)
        return ERROR_NOT_ENOUGH_MEMORY;
    png_infop pInfo = gPng.CreateInfo(pPng);
    if (!pInfo) {
        gPng.DestroyWrite(&pPng, nullptr);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (setjmp(jump.jb)) {
        gPng.DestroyWrite(&pPng, &pInfo);
        return ERROR_WRITE_FAULT;
    }
    gPng.InitIo(pPng, pFile);
    gPng.SetIhdr(pPng, pInfo, png_uint_32(nWidth), png_uint_32(nHeight), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    gPng.WriteInfo(pPng, pInfo);
    for (LONG y = 0; y < nHeight; ++y)
        gPng.WriteRow(pPng, rgb.data() + size_t(y) * size_t(nWidth) * 3);
    gPng.WriteEnd(pPng, pInfo);
    gPng.DestroyWrite(&pPng, &pInfo);
    return 0;
}

} // namespace

extern "C" BOOL KpWriteBitmapPng(HBITMAP hbm, const char *pszHostPath)
{
    if (!pszHostPath || !*pszHostPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<uint8_t> rgb;
    LONG nWidth = 0, nHeight = 0;
    {
        STGdiBitmap *pbm = LockBitmap(hbm);
        if (!pbm)
            return FALSE;
        nWidth = pbm->nWidth;
        nHeight = pbm->nHeight;
        try {
            rgb.resize(size_t(nWidth) * size_t(nHeight) * 3);
        } catch (...) {
            UnlockBitmap();
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        size_t i = 0;
        for (LONG y = 0; y < nHeight; ++y) {
            for (LONG x = 0; x < nWidth; ++x) {
                const uint32_t p = *GdiPixel(*pbm, x, y);
                rgb[i++] = uint8_t(p >> 16);
                rgb[i++] = uint8_t(p >> 8);
                rgb[i++] = uint8_t(p);
            }
        }
        UnlockBitmap();
    }
    std::lock_guard<std::mutex> lock(gPngLock);
    if (!LoadLibPngLocked()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    FILE *pFile = std::fopen(pszHostPath, "wb");
    if (!pFile) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    DWORD dwError = WriteRowsLocked(pFile, rgb, nWidth, nHeight);
    if (std::fclose(pFile) != 0 && dwError == 0)
        dwError = ERROR_WRITE_FAULT;
    if (dwError != 0) {
        std::remove(pszHostPath);
        SetLastError(dwError);
        return FALSE;
    }
    return TRUE;
}
