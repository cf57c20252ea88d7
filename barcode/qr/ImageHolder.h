/*
 * CXImageHolder: the QR reader's luminance source, one byte per pixel, rows top first.
 *
 * A picture arrives as 24-bit colours (0x00RRGGBB, as the painter's pixel accessor gives them)
 * and each pixel becomes (306 R + 601 G + 117 B + 512) >> 10, so white is 255, black 0 and pure
 * red 76.  Callers that already hold luminance (the fuzz targets, the benchmark) hand it over
 * as it is.  A size below 1 x 1, or one whose pixel count exceeds an int, is refused before
 * any memory is taken; the holder is then empty and answers 0 for both sides.
 */
#ifndef KP_BARCODE_QR_IMAGEHOLDER_H
#define KP_BARCODE_QR_IMAGEHOLDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

class CXImageHolder {
public:
    CXImageHolder() = default;
    CXImageHolder(const CXImageHolder &) = default;
    CXImageHolder(CXImageHolder &&) = default;
    CXImageHolder &operator=(const CXImageHolder &) = default;
    CXImageHolder &operator=(CXImageHolder &&) = default;
    /* The luminance block is kept for the next holder: pictures come one after the other, and
     * a block of a picture's size would otherwise go back to the C library and be mapped
     * afresh (page by page) for the next one. */
    ~CXImageHolder();

    /* The luminance of one 0x00RRGGBB colour. */
    static uint8_t Luminance(uint32_t dwColour)
    {
        const uint32_t r = (dwColour >> 16) & 0xFF, g = (dwColour >> 8) & 0xFF, b = dwColour & 0xFF;
        return uint8_t((306 * r + 601 * g + 117 * b + 512) >> 10);
    }
    /* Whether a picture of that size can be held. */
    static bool SizeAllowed(long long nWidth, long long nHeight);

    /* 1 loaded, 0 refused (size, memory). */
    int LoadColours(const uint32_t *pColours, int nWidth, int nHeight);
    int LoadLuminanceBytes(const uint8_t *pLuminance, int nWidth, int nHeight);
    /* The holder made nWidth x nHeight for a caller that writes the luminance itself, row after
     * row; null (the holder empty) when the size or the memory is refused. */
    uint8_t *Resize(int nWidth, int nHeight);

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    const uint8_t *Row(int y) const { return m_luminance.data() + size_t(y) * size_t(m_nWidth); }
    const uint8_t *Matrix() const { return m_luminance.data(); }

private:
    bool Allocate(int nWidth, int nHeight);

    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<uint8_t> m_luminance;
};

#endif /* KP_BARCODE_QR_IMAGEHOLDER_H */
