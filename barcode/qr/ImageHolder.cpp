/*
 * The QR reader's luminance source (see ImageHolder.h).
 */
#include "qr/ImageHolder.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <new>

bool CXImageHolder::SizeAllowed(long long nWidth, long long nHeight)
{
    return nWidth >= 1 && nHeight >= 1 && nWidth <= INT_MAX && nHeight <= INT_MAX && nWidth * nHeight <= INT_MAX;
}

namespace {

/* The luminance block of the last holder that went (see ~CXImageHolder); blocks above 16 MB go
 * back to the C library.  A static object, not one made on the heap, so that unloading the
 * library frees it; a holder that goes after it (as the process ends) frees its own. */
constexpr size_t kMaxKept = size_t(16) << 20;
struct STKeptBlock {
    std::mutex lock;
    std::vector<uint8_t> block;
    bool bGone = false;
    ~STKeptBlock()
    {
        std::lock_guard<std::mutex> guard(lock);
        bGone = true;
        std::vector<uint8_t>().swap(block);
    }
};
STKeptBlock gKept;

} // namespace

CXImageHolder::~CXImageHolder()
{
    if (m_luminance.capacity() == 0 || m_luminance.capacity() > kMaxKept)
        return;
    std::lock_guard<std::mutex> lock(gKept.lock);
    if (!gKept.bGone && m_luminance.capacity() > gKept.block.capacity())
        gKept.block.swap(m_luminance);
}

uint8_t *CXImageHolder::Resize(int nWidth, int nHeight)
{
    return Allocate(nWidth, nHeight) ? m_luminance.data() : nullptr;
}

bool CXImageHolder::Allocate(int nWidth, int nHeight)
{
    m_nWidth = m_nHeight = 0;
    m_luminance.clear();
    if (!SizeAllowed(nWidth, nHeight))
        return false;
    const size_t n = size_t(nWidth) * size_t(nHeight);
    if (m_luminance.capacity() < n) {
        std::lock_guard<std::mutex> lock(gKept.lock);
        if (!gKept.bGone && gKept.block.capacity() >= n) {
            m_luminance.swap(gKept.block);
            m_luminance.clear();
        }
    }
    try {
        m_luminance.resize(n);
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
