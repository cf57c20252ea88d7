/*
 * CXBitMatrix: a black-and-white picture or module grid, one bit a pixel (1 = black), rows of
 * 32-bit words.  Bit (x, y) is bit x mod 32 of word y * wordsPerRow + x / 32.
 *
 * Every access outside the matrix answers white (Get) or does nothing (Set, Flip, SetRegion),
 * so a reader that walks off an edge on a damaged picture reads background rather than memory.
 * Resizing reallocates and clears; a size whose bit count does not fit the words is refused.
 */
#ifndef KP_BARCODE_QR_BITMATRIX_H
#define KP_BARCODE_QR_BITMATRIX_H

#include <cstddef>
#include <cstdint>
#include <vector>

class CXBitMatrix {
public:
    CXBitMatrix() = default;
    CXBitMatrix(int nWidth, int nHeight) { Resize(nWidth, nHeight); }

    /* Clears every bit; false (and an empty matrix) for a negative or too large size. */
    bool Resize(int nWidth, int nHeight);

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight; }
    bool Get(int x, int y) const
    {
        return Inside(x, y) && ((m_words[size_t(y) * size_t(m_nWordsPerRow) + size_t(x >> 5)] >> (x & 31)) & 1u);
    }
    void Set(int x, int y)
    {
        if (Inside(x, y))
            m_words[size_t(y) * size_t(m_nWordsPerRow) + size_t(x >> 5)] |= 1u << (x & 31);
    }
    void Flip(int x, int y)
    {
        if (Inside(x, y))
            m_words[size_t(y) * size_t(m_nWordsPerRow) + size_t(x >> 5)] ^= 1u << (x & 31);
    }
    /* Sets a rectangle; nothing when it is empty, starts before 0 or does not fit. */
    void SetRegion(int nLeft, int nTop, int nWidth, int nHeight);

    bool operator==(const CXBitMatrix &other) const
    {
        return m_nWidth == other.m_nWidth && m_nHeight == other.m_nHeight && m_words == other.m_words;
    }

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nWordsPerRow = 0;
    std::vector<uint32_t> m_words;
};

#endif /* KP_BARCODE_QR_BITMATRIX_H */
