/*
 * Fuzz target: the QR reader on luminance pictures, both passes (the block binarizer, then the
 * histogram one), as the language function runs them.  One input is one picture:
 *
 *   byte 0        width - 1 (1 to 256 pixels)
 *   byte 1        height - 1 (1 to 256 pixels)
 *   the rest      luminance, one byte a pixel, row after row, taken over and over when short
 *
 * The seeds are qrencode symbols at 2 pixels a module, so the fuzzer starts from pictures that
 * read.  Every pass must end in 0 or a reader code the error table knows, and a success must
 * carry a level 0 to 3, never a read outside the picture or a leak.
 */
#include "FuzzCheck.h"
#include "qr/Binarizer.h"
#include "qr/ImageHolder.h"
#include "qr/QrReader.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int nWidth = data[0] + 1;
    const int nHeight = data[1] + 1;
    const uint8_t *pPixels = data + 2;
    const size_t nPixels = size - 2;
    std::vector<uint8_t> picture(size_t(nWidth) * size_t(nHeight), 255);
    for (size_t i = 0; nPixels != 0 && i < picture.size(); ++i)
        picture[i] = pPixels[i % nPixels];

    CXImageHolder holder;
    KP_FUZZ_CHECK(holder.LoadLuminanceBytes(picture.data(), nWidth, nHeight) == 1);
    const CXQrReader reader(1252);
    CXQrDecodeResult result;
    CXBlockBinarizer blocks(holder);
    int nNotFound = -1;
    int nCode = reader.DecodeImage(&result, blocks, &nNotFound);
    KP_FUZZ_CHECK(nNotFound == 0 || nNotFound == 1);
    if (nCode != 0) {
        CXHistogramBinarizer histogram(holder);
        nCode = reader.DecodeImage(&result, histogram);
    }
    KP_FUZZ_CHECK(nCode == 0 || (ReadErrorToErrorNumber(nCode) >= 34 && ReadErrorToErrorNumber(nCode) <= 49));
    if (nCode == 0)
        KP_FUZZ_CHECK(result.nLevel >= 0 && result.nLevel <= 3);
    return 0;
}
