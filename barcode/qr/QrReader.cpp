/*
 * The QR reader's passes and its error numbers (see QrReader.h).
 */
#include "qr/QrReader.h"

#include "qr/Binarizer.h"
#include "qr/QrDecoder.h"
#include "qr/QrDetector.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

/* The picture with each pixel replaced by the median of its 3 x 3 neighbourhood (edges
 * clamped): isolated dark and light pixels (salt-and-pepper noise) go, edges between modules
 * stay where they were.  False when the heap refuses. */
bool bMedianOf(const CXImageHolder &in, CXImageHolder *pOut)
{
    const int w = in.Width(), h = in.Height();
    std::vector<uint8_t> out;
    try {
        out.resize(size_t(w) * size_t(h));
    } catch (const std::bad_alloc &) {
        return false;
    }
    uint8_t ab[9];
    for (int y = 0; y < h; ++y) {
        const uint8_t *apRows[3] = {in.Row(std::max(0, y - 1)), in.Row(y), in.Row(std::min(h - 1, y + 1))};
        for (int x = 0; x < w; ++x) {
            const int axs[3] = {std::max(0, x - 1), x, std::min(w - 1, x + 1)};
            int n = 0;
            for (const uint8_t *pRow : apRows)
                for (int xs : axs)
                    ab[n++] = pRow[xs];
            std::nth_element(ab, ab + 4, ab + 9);
            out[size_t(y) * size_t(w) + size_t(x)] = ab[4];
        }
    }
    return pOut->LoadLuminanceBytes(out.data(), w, h) == 1;
}

} // namespace

int CXQrReader::DecodeImage(CXQrDecodeResult *pResult, CXBinarizer &binarizer, int *pnNotFound) const
{
    if (pnNotFound != nullptr)
        *pnNotFound = 1;
    CXBitMatrix picture;
    int nCode = binarizer.Binarize(&picture);
    if (nCode != 0)
        return nCode;
    CXBitMatrix modules;
    nCode = CXQrDetector(picture).Detect(&modules);
    if (nCode != 0)
        return nCode;
    if (pnNotFound != nullptr)
        *pnNotFound = 0;
    /* The picture's bits are not needed any more: free them before decoding allocates. */
    picture.Resize(0, 0);
    CXQrDecodeResult result;
    nCode = CXQrDecoder(m_nApplicationCodePage).Decode(modules, &result);
    if (nCode == 0)
        *pResult = std::move(result);
    return nCode;
}

int CXQrReader::ReadQrCode(const CXImageHolder &picture, CXQrDecodeResult *pResult) const
{
    if (picture.Width() < 1 || picture.Height() < 1)
        return QR_NOT_FOUND;
    CXBlockBinarizer blocks(picture);
    if (DecodeImage(pResult, blocks) == 0)
        return 0;
    CXHistogramBinarizer histogram(picture);
    const int nCode = DecodeImage(pResult, histogram);
    if (nCode == 0 || nCode == QR_NO_CONTRAST)
        return nCode;
    /* A last pass over the picture cleared of isolated pixels: noise that breaks the finder
     * patterns' runs leaves the passes above nothing to detect.  Its failure is not reported:
     * the error stays the one the picture itself gave. */
    CXImageHolder cleared;
    if (!bMedianOf(picture, &cleared))
        return nCode;
    CXBlockBinarizer clearedBlocks(cleared);
    return DecodeImage(pResult, clearedBlocks) == 0 ? 0 : nCode;
}

int ReadErrorToErrorNumber(int nCode)
{
    if (nCode >= -10 && nCode <= -1)
        return 33 - nCode;
    switch (nCode) {
    case QR_NO_CONTRAST:
        return 46;
    case QR_NOT_FOUND:
        return 47;
    case QR_FORMAT_ERROR:
        return 48;
    case QR_CHECKSUM_ERROR:
        return 49;
    case -30:
        return 45;
    default:
        return 44;
    }
}
