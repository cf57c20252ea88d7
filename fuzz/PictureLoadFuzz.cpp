/*
 * Fuzz target: the image object's picture decoder (PNG through libpng, JPEG through libjpeg).
 * Whatever the bytes, the decoder answers a picture or a refusal without reading or writing out
 * of bounds and without taking memory beyond its limits; a picture it answers has a size within
 * them and exactly one pixel word per pixel, alpha dropped.  The same bytes decode the same way
 * twice.
 */
#include "FuzzCheck.h"
#include "PictureDecode.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    STDecodedPicture picture;
    if (!DecodePicture(data, size, &picture)) {
        KP_FUZZ_CHECK(picture.pixels.empty() && picture.nWidth == 0 && picture.format == PICTURE_NONE);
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
    return 0;
}
