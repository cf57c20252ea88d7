/*
 * Fuzz target: the image object's picture decoder (PNG through libpng, JPEG through libjpeg),
 * and the painter's picture over it (a picture value, its loading, the pixel accessor, the
 * 32-bit conversion).
 *
 * Whatever the bytes, the decoder answers a picture or a refusal without reading or writing out
 * of bounds and without taking memory beyond its limits; a picture it answers has a size within
 * them and exactly one pixel word per pixel, alpha dropped.  The same bytes decode the same way
 * twice.  The painter's picture loads exactly the pictures the decoder answers, with their size;
 * its pixels (read directly or after the conversion, as the QR reader reads them) are the
 * decoder's with transparency laid over white; reads outside the picture or after the end are
 * refused; and once everything is released no picture object is left alive.
 */
#include "FuzzCheck.h"
#include "PainterPicture.h"
#include "PictureDecode.h"

#include <cstdint>
#include <vector>

KP_EXPORT BOOL KpVm_NewPictureValue(const void *pBytes, DWORD cb, STVmValue *pValue);
KP_EXPORT void KpVm_FreePictureValue(STVmValue *pValue);
KP_EXPORT long KpVm_LivePictures();

/* The painter's neighbours the picture calls: its log (nothing to record here) and the device
 * files (none here: pictures come as values). */
void LogVmPaintCall(int, int, INT_PTR, std::initializer_list<INT_PTR>, LPCWSTR) {}
bool ReadDeviceFile(LPCWSTR, std::vector<uint8_t> *) { return false; }

namespace {

/* Reads up to about 4096 pixels spread over the picture and compares them with the decoder's. */
void CheckPixels(IXPaintPixels *pPixels, const STDecodedPicture &expected)
{
    KP_FUZZ_CHECK(pPixels->Ready());
    const int w = int(expected.nWidth), h = int(expected.nHeight);
    const size_t nStep = expected.pixels.size() / 4096 + 1;
    for (size_t i = 0; i < expected.pixels.size(); i += nStep) {
        const int x = int(i % size_t(w)), y = int(i / size_t(w));
        BYTE b = 0, g = 0, r = 0;
        KP_FUZZ_CHECK(pPixels->GetPixel(x, y, &b, &g, &r));
        KP_FUZZ_CHECK((uint32_t(r) << 16 | uint32_t(g) << 8 | b) == expected.pixels[i]);
    }
    BYTE b = 0, g = 0, r = 0;
    KP_FUZZ_CHECK(!pPixels->GetPixel(w, 0, &b, &g, &r) && !pPixels->GetPixel(0, h, &b, &g, &r));
    KP_FUZZ_CHECK(!pPixels->GetPixel(-1, 0, &b, &g, &r));
    pPixels->End();
    KP_FUZZ_CHECK(!pPixels->GetPixel(0, 0, &b, &g, &r));
    pPixels->Release();
}

void CheckPainterPicture(const uint8_t *data, size_t size)
{
    STDecodedPicture expected;
    const bool bDecodes = DecodePicture(data, size, &expected, true);
    STVmValue value = {};
    KP_FUZZ_CHECK(KpVm_NewPictureValue(data, DWORD(size), &value));
    IXPaintPicture *pPicture = NewVmPaintPicture();
    KP_FUZZ_CHECK(pPicture != nullptr);
    KP_FUZZ_CHECK((pPicture->LoadValue(&value, nullptr) != FALSE) == bDecodes);
    KpVm_FreePictureValue(&value);
    if (bDecodes) {
        KP_FUZZ_CHECK(pPicture->Width() == int(expected.nWidth) && pPicture->Height() == int(expected.nHeight));
        for (uint32_t px : expected.pixels)
            KP_FUZZ_CHECK((px >> 24) == 0);
        static const STPixelLayout kLayout = {{1, 2, 0, 3}};
        static const STPixelLayout kOther = {{0, 1, 2, 3}};
        KP_FUZZ_CHECK(pPicture->Pixels(&kOther) == nullptr);
        IXPaintPixels *pPixels = pPicture->Pixels(&kLayout);
        /* Only colour pictures are read directly; grey and palette ones need the conversion. */
        KP_FUZZ_CHECK((pPixels != nullptr) == (expected.source == PICTURE_SOURCE_COLOUR));
        if (pPixels)
            CheckPixels(pPixels, expected);
        const STPaintSize picture = {LONG(expected.nWidth), LONG(expected.nHeight)};
        IXPaintPixelFormat *pFormat = NewVmPixelFormat(&picture, 4);
        KP_FUZZ_CHECK(pFormat != nullptr);
        IXPaintPicture *pConverted = pPicture->Convert(pFormat);
        KP_FUZZ_CHECK(pConverted != nullptr);
        pFormat->Release();
        /* The converted picture outlives the one it came from. */
        pPicture->Release();
        pPicture = nullptr;
        IXPaintPixels *pConvertedPixels = pConverted->Pixels(&kLayout);
        KP_FUZZ_CHECK(pConvertedPixels != nullptr);
        pConverted->Release();
        CheckPixels(pConvertedPixels, expected);
    } else {
        KP_FUZZ_CHECK(pPicture->Width() == 0 && pPicture->Height() == 0);
        KP_FUZZ_CHECK(pPicture->Convert(nullptr) == nullptr);
    }
    if (pPicture)
        pPicture->Release();
    KP_FUZZ_CHECK(KpVm_LivePictures() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    STDecodedPicture picture;
    if (!DecodePicture(data, size, &picture)) {
        KP_FUZZ_CHECK(picture.pixels.empty() && picture.nWidth == 0 && picture.format == PICTURE_NONE);
        CheckPainterPicture(data, size);
        return 0;
    }
    KP_FUZZ_CHECK(picture.nWidth >= 1 && picture.nHeight >= 1);
    KP_FUZZ_CHECK(picture.nWidth <= 16384 && picture.nHeight <= 16384);
    KP_FUZZ_CHECK(uint64_t(picture.nWidth) * picture.nHeight <= (uint64_t(1) << 26));
    KP_FUZZ_CHECK(picture.pixels.size() == size_t(picture.nWidth) * picture.nHeight);
    KP_FUZZ_CHECK(picture.format == PictureFormatOf(data, size));
    for (uint32_t px : picture.pixels)
        KP_FUZZ_CHECK((px >> 24) == 0);
    STDecodedPicture again;
    KP_FUZZ_CHECK(DecodePicture(data, size, &again) && again.pixels == picture.pixels);
    CheckPainterPicture(data, size);
    return 0;
}
