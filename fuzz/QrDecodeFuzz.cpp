/*
 * Fuzz target: the QR decoder without the picture stages.  One input is one of two things:
 *
 *   byte 0 bit 0 clear: a module matrix
 *     byte 1      the version, taken modulo 40 (dimension 4 v + 17, every valid one)
 *     the rest    the modules, one bit each, row after row, first bit highest; white after
 *   byte 0 bit 0 set: a segment stream for DecodeSegments
 *     byte 1      the version, taken modulo 40;  byte 2  the level (low two bits)
 *     the rest    the data codewords
 *   byte 0 bit 1: the application's code page, 932 when set, else 1252
 *
 * The seeds are qrencode symbols (matrices) and their data codewords.  The decoder must answer
 * 0 or a reader code, never read outside its inputs, and a success must hand back exactly the
 * data bytes it was given.
 */
#include "FuzzCheck.h"
#include "qr/BitMatrix.h"
#include "qr/QrDecoder.h"
#include "qr/QrReader.h"
#include "qr/QrVersion.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const CXQrVersion &version = *CXQrVersion::ForNumber(data[1] % 40 + 1);
    const CXQrDecoder decoder((data[0] & 2) ? 932 : 1252);
    CXQrDecodeResult result;
    if (data[0] & 1) {
        const std::vector<uint8_t> bytes(data + 3, data + size);
        const int nCode = decoder.DecodeSegments(bytes, version, data[2] & 3, &result);
        KP_FUZZ_CHECK(nCode == 0 || nCode == QR_FORMAT_ERROR);
        if (nCode == 0)
            KP_FUZZ_CHECK(result.bytes == bytes && result.nLevel == (data[2] & 3));
        return 0;
    }
    const int d = version.Dimension();
    CXBitMatrix modules(d, d);
    const size_t nBits = (size - 2) * 8;
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x) {
            const size_t i = size_t(y) * size_t(d) + size_t(x);
            if (i < nBits && ((data[2 + i / 8] >> (7 - i % 8)) & 1))
                modules.Set(x, y);
        }
    const int nCode = decoder.Decode(modules, &result);
    KP_FUZZ_CHECK(nCode == 0 || nCode == QR_FORMAT_ERROR || nCode == QR_CHECKSUM_ERROR);
    return 0;
}
