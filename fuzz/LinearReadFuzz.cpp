/*
 * Fuzz target: reading linear symbols back from pixels (pszLire).  One input is one picture:
 *
 *   byte 0        type (modulo the list of linear types below)
 *   byte 1        option: bit 0 names the patterns
 *   byte 2        height - 1 (modulo 64)
 *   bytes 3-4     width - 1 (little-endian, modulo 512)
 *   the rest      pixels, one byte each, row after row, taken over and over when short: the low
 *                 two bits pick one of four colours, so pictures have few distinct values as
 *                 painted symbols do
 *
 * The read must answer a text or none with a last error, never read outside the array (the
 * array is exactly height x width, so ASan sees any stray read) and never leak.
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
    static const int kaTypes[] = {1, 2, 3, 4, 5, 6, 10, 14, 15, 17, 19, 20};
    static const DWORD kaColours[] = {0x00FFFFFF, 0x00000000, 0x00102060, 0x00FFF4D0};
    if (size < 5)
        return 0;
    const int nType = kaTypes[data[0] % (sizeof(kaTypes) / sizeof(kaTypes[0]))];
    const int nOption = data[1] & 1;
    const int nHeight = data[2] % 64 + 1;
    const int nWidth = (data[3] | (data[4] << 8)) % 512 + 1;
    const uint8_t *pPixels = data + 5;
    const size_t nPixels = size - 5;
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
