/*
 * The QR reader's luminance source (see ImageHolder.h).
 */
#include "qr/ImageHolder.h"

#include <climits>
#include <cstring>
#include <new>

bool CXImageHolder::SizeAllowed(long long nWidth, long long nHeight)
{
    return nWidth >= 1 && nHeight >= 1 && nWidth <= INT_MAX && nHeight <= INT_MAX && nWidth * nHeight <= INT_MAX;
}

bool CXImageHolder::Allocate(int nWidth, int nHeight)
{
    m_nWidth = m_nHeight = 0;
    m_luminance.clear();
    if (!SizeAllowed(nWidth, nHeight))
        return false;
    try {
        m_luminance.resize(size_t(nWidth) * size_t(nHeight));
    } catch (const std::bad_alloc &) {
        return false;
    }
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    return true;
}

int CXImageHolder::LoadColours(const uint32_t *pColours, int nWidth, int nHeight)
{
    if (pColours == nullptr || !Allocate(nWidth, nHeight))
        return 0;
    for (size_t i = 0; i < m_luminance.size(); ++i)
        m_luminance[i] = Luminance(pColours[i]);
    return 1;
}

int CXImageHolder::LoadLuminanceBytes(const uint8_t *pLuminance, int nWidth, int nHeight)
{
    if (pLuminance == nullptr || !Allocate(nWidth, nHeight))
        return 0;
    std::memcpy(m_luminance.data(), pLuminance, m_luminance.size());
    return 1;
}
