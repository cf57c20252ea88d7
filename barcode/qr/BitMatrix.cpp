/*
 * The QR reader's bit matrix (see BitMatrix.h).
 */
#include "qr/BitMatrix.h"

#include <climits>
#include <new>

// Sizes the bit store and paints rectangles in it. Resize drops the old picture before checking
// the new size, so a refusal leaves a 0 x 0 matrix with no point inside.
bool CXBitMatrix::Resize(int nWidth, int nHeight)
{
    m_nWidth = m_nHeight = m_nWordsPerRow = 0;
    m_words.clear();
    if (nWidth < 0 || nHeight < 0)
        return false;
    const long long nWordsPerRow = (static_cast<long long>(nWidth) + 31) / 32;
    if (nWordsPerRow * nHeight > INT_MAX / 4)
        return false;
    try {
        m_words.assign(size_t(nWordsPerRow * nHeight), 0u);
    } catch (const std::bad_alloc &) {
        return false;
    }
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nWordsPerRow = int(nWordsPerRow);
    return true;
}

void CXBitMatrix::SetRegion(int nLeft, int nTop, int nWidth, int nHeight)
{
    if (nWidth < 1 || nHeight < 1 || nLeft < 0 || nTop < 0)
        return;
    // Subtracting keeps the test from overflowing, as nLeft + nWidth could for large arguments.
    if (nWidth > m_nWidth - nLeft || nHeight > m_nHeight - nTop)
        return;
    for (int y = nTop; y < nTop + nHeight; ++y)
        for (int x = nLeft; x < nLeft + nWidth; ++x)
            Set(x, y);
}
