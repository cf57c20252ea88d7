/*
 * Fuzz target: reading two-dimensional symbols back from pixels (pszLire, Data Matrix and
 * PDF417).  One input is one picture:
 *
 *   byte 0        bit 0: type 21 (clear) or 22 (set); bit 1: the detailed listing (option 1)
 *   byte 1        height - 1 (1 to 256 pixels)
 *   byte 2        width - 1 (1 to 256 pixels)
 *   the rest      pixels, one byte each, row after row, taken over and over when short: the low
 *                 two bits pick one of four colours, so pictures have few distinct values as
 *                 painted symbols do
 *
 * The seeds are symbols our painter drew, so the fuzzer starts from pictures that read.  The
 * read must answer a text or none with a last error, never read outside the array (exactly
 * height x width, so ASan sees any stray read) and never leak.
 */
#include "BarcodeCodes.h"
#include "FuzzCheck.h"

#include <cstdint>
#include <vector>

class CXBarcodeObject;
KP_EXPORT LPCWSTR pszLire(CXBarcodeObject **ppHandle, int nType, const DWORD *pPixels, int nHeight, int nWidth,
                          DWORD dwOptions, int nOption);
KP_EXPORT LPCWSTR pszGetLastErrorMessage(CXBarcodeObject *p);
KP_EXPORT void Release(CXBarcodeObject *p);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const DWORD kaColours[] = {0x00FFFFFF, 0x00000000, 0x00102060, 0x00FFF4D0};
    if (size < 3)
        return 0;
    const int nType = (data[0] & 1) ? 22 : 21;
    const int nOption = (data[0] >> 1) & 1;
    const int nHeight = data[1] + 1;
    const int nWidth = data[2] + 1;
    const uint8_t *pPixels = data + 3;
    const size_t nPixels = size - 3;
    std::vector<DWORD> picture(size_t(nHeight) * size_t(nWidth));
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = nPixels ? kaColours[pPixels[i % nPixels] & 3] : kaColours[0];

    CXBarcodeObject *h = nullptr;
    const WCHAR *pszText = pszLire(&h, nType, picture.data(), nHeight, nWidth, 0, nOption);
    if (h) {
        KP_FUZZ_CHECK(pszText || pszGetLastErrorMessage(h)[0] != 0);
        Release(h);
    }
    return 0;
}
