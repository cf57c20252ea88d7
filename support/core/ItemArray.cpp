/*
 * CXItemArray (see ItemArray.h): the growth rules, the byte-wise item moves and the
 * operations of the core build.
 */
#include "ItemArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

/* A step of 1 becomes this many items once an array of small items holds more than
 * kGrowthThreshold of them. */
constexpr DWORD kLargeStep = 20;
constexpr int kGrowthThreshold = 100;
constexpr DWORD kSmallItemLimit = 257;
/* Past this many items every growth adds at least half the capacity, so that a long list
 * (a line table of a large routine) is not copied over and over by small steps. */
constexpr int kGeometricFrom = 1024;

/* Temporaries of item size live on the stack up to this size, on the heap above it. */
constexpr size_t kcbStackItem = 256;

/* One item's bytes.  Most arrays hold pointers or pointer-sized records (candidate lists, line
 * records, external references), and the code's jump lists hold 32-bit offsets: such an item
 * is moved as one word here instead of through the C library's copy of a length known only at
 * run time, which cost more than the rest of an append. */
void CopyItem(void *pDst, const void *pSrc, DWORD cbItem)
{
    if (cbItem == sizeof(void *)) {
        std::memcpy(pDst, pSrc, sizeof(void *));
        return;
    }
    if (cbItem == sizeof(DWORD)) {
        std::memcpy(pDst, pSrc, sizeof(DWORD));
        return;
    }
    std::memcpy(pDst, pSrc, cbItem);
}

} // namespace

void CXItemArray::FreeStorage()
{
    std::free(m_pItems);
    m_pItems = nullptr;
    m_nCount = 0;
    m_nCapacity = 0;
}

bool CXItemArray::Grow()
{
    DWORD nStep = m_nGrowBy;
    if (nStep == 1 && m_nCapacity > kGrowthThreshold && m_cbItem < kSmallItemLimit)
        nStep = kLargeStep;
    if (m_nCapacity >= kGeometricFrom && nStep < static_cast<DWORD>(m_nCapacity / 2))
        nStep = static_cast<DWORD>(m_nCapacity / 2);
    if (static_cast<int64_t>(m_nCapacity) + nStep > INT32_MAX)
        return false;
    size_t cb = (static_cast<size_t>(m_nCapacity) + nStep) * m_cbItem;
    void *p = std::realloc(m_pItems, cb ? cb : 1);
    if (!p)
        return false;
    m_pItems = static_cast<BYTE *>(p);
    m_nCapacity += static_cast<int>(nStep);
    return true;
}

/* One growth with the step set for the call, so that Grow's own rule still applies. */
bool CXItemArray::GrowBy(DWORD nStep)
{
    DWORD nSaved = m_nGrowBy;
    m_nGrowBy = nStep;
    bool bOk = Grow();
    m_nGrowBy = nSaved;
    return bOk;
}

void CXItemArray::Reserve(int n)
{
    if (n <= 0 || m_nCount + n <= m_nCapacity)
        return;
    DWORD nNeed = static_cast<DWORD>(m_nCount + n - m_nCapacity);
    DWORD k = (nNeed - 1) / m_nGrowBy + 1;
    GrowBy(k * m_nGrowBy);
}

void CXItemArray::EnsureCapacity(int n)
{
    if (m_nCapacity < n)
        GrowBy(static_cast<DWORD>(n - m_nCapacity));
}

void CXItemArray::Compact()
{
    if (m_nCount == 0) {
        std::free(m_pItems);
        m_pItems = nullptr;
        m_nCapacity = 0;
        return;
    }
    void *p = std::realloc(m_pItems, static_cast<size_t>(m_nCount) * m_cbItem);
    if (!p)
        return; /* the larger block stays valid */
    m_pItems = static_cast<BYTE *>(p);
    m_nCapacity = m_nCount;
}

void CXItemArray::Fill(const void *pItem, int n)
{
    if (m_pItems || n <= 0)
        return;
    BYTE *p = static_cast<BYTE *>(std::malloc(static_cast<size_t>(n) * m_cbItem));
    if (!p)
        return;
    for (int i = 0; i < n; ++i)
        std::memcpy(p + static_cast<size_t>(i) * m_cbItem, pItem, m_cbItem);
    m_pItems = p;
    m_nCount = n;
    m_nCapacity = n;
}

void *CXItemArray::AppendItem(const void *pItem)
{
    if (m_nCount == m_nCapacity && !Grow())
        return nullptr;
    void *pSlot = PtrAt(m_nCount);
    CopyItem(pSlot, pItem, m_cbItem);
    ++m_nCount;
    return pSlot;
}

void *CXItemArray::InsertAt(const void *pItem, int i)
{
    if (m_nCount == m_nCapacity && !Grow())
        return nullptr;
    void *pSlot = PtrAt(i);
    std::memmove(PtrAt(i + 1), pSlot, static_cast<size_t>(m_nCount - i) * m_cbItem);
    CopyItem(pSlot, pItem, m_cbItem);
    ++m_nCount;
    return pSlot;
}

void CXItemArray::SetAt(const void *pItem, int i) { CopyItem(PtrAt(i), pItem, m_cbItem); }

void CXItemArray::RemoveAt(int i, int n)
{
    if (n <= 0)
        return;
    if (i + n < m_nCount)
        std::memmove(PtrAt(i), PtrAt(i + n), static_cast<size_t>(m_nCount - i - n) * m_cbItem);
    m_nCount -= n;
}

namespace {

/* A temporary item: on the stack when it is small, else on the heap. */
class CXItemTemp {
public:
    explicit CXItemTemp(size_t cb) : m_p(cb <= kcbStackItem ? m_ab : std::malloc(cb)) {}
    ~CXItemTemp()
    {
        if (m_p != m_ab)
            std::free(m_p);
    }
    void *Get() const { return m_p; }
    CXItemTemp(const CXItemTemp &) = delete;
    CXItemTemp &operator=(const CXItemTemp &) = delete;

private:
    alignas(16) BYTE m_ab[kcbStackItem];
    void *m_p;
};

} // namespace

void CXItemArray::Swap(int i, int j)
{
    CXItemTemp tmp(m_cbItem);
    if (!tmp.Get() || i == j)
        return;
    std::memcpy(tmp.Get(), PtrAt(i), m_cbItem);
    std::memcpy(PtrAt(i), PtrAt(j), m_cbItem);
    std::memcpy(PtrAt(j), tmp.Get(), m_cbItem);
}

void CXItemArray::Move(int nFrom, int nTo)
{
    if (nFrom == nTo)
        return;
    CXItemTemp tmp(m_cbItem);
    if (!tmp.Get())
        return;
    std::memcpy(tmp.Get(), PtrAt(nFrom), m_cbItem);
    if (nFrom > nTo)
        std::memmove(PtrAt(nTo + 1), PtrAt(nTo), static_cast<size_t>(nFrom - nTo) * m_cbItem);
    else
        std::memmove(PtrAt(nFrom), PtrAt(nFrom + 1), static_cast<size_t>(nTo - nFrom) * m_cbItem);
    std::memcpy(PtrAt(nTo), tmp.Get(), m_cbItem);
}
