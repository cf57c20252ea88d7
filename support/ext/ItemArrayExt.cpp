/*
 * The item-array operations of the extensions build (see ItemArray.h): removal with
 * compaction, whole-array exchange and transfer, rebuilding from runs, predicate searches over
 * pointer arrays and storing beyond the end.  In this build the capacity hint is the slack an
 * array may carry before a removal compacts it.
 */
#include "ItemArray.h"

#include <cstdlib>
#include <cstring>
#include <utility>

void CXItemArray::RemoveOne(int i)
{
    RemoveAt(i, 1);
    if (static_cast<DWORD>(m_nCapacity - m_nCount) > m_nHint)
        Compact();
}

/* The fields are exchanged one by one: each object keeps its own table of operations, which
 * is what a whole-object exchange amounts to between arrays of the same class. */
void CXItemArray::SwapWith(CXItemArray &other)
{
    std::swap(m_cbItem, other.m_cbItem);
    std::swap(m_nCount, other.m_nCount);
    std::swap(m_nCapacity, other.m_nCapacity);
    std::swap(m_nGrowBy, other.m_nGrowBy);
    std::swap(m_nHint, other.m_nHint);
    std::swap(m_pItems, other.m_pItems);
}

void CXItemArray::MoveFrom(CXItemArray &other)
{
    if (&other == this)
        return;
    Free();
    m_cbItem = other.m_cbItem;
    m_nGrowBy = other.m_nGrowBy;
    m_nHint = other.m_nHint;
    TakeFrom(other);
}

bool CXItemArray::GatherRuns(int nFirst, const int *pRuns, int n)
{
    size_t cbBlock = static_cast<size_t>(m_nCapacity) * m_cbItem;
    BYTE *pNew = static_cast<BYTE *>(std::malloc(cbBlock ? cbBlock : 1));
    if (!pNew)
        return false;
    int nStart = 0, nLength = nFirst, nOut = 0;
    auto flush = [&]() {
        if (nLength > 0)
            std::memcpy(pNew + static_cast<size_t>(nOut) * m_cbItem, PtrAt(nStart),
                        static_cast<size_t>(nLength) * m_cbItem);
        nOut += nLength;
    };
    for (int k = 0; k < n; ++k) {
        int nIndex = pRuns[2 * k], nCount = pRuns[2 * k + 1];
        if (nIndex == nStart + nLength) {
            nLength += nCount;
            continue;
        }
        flush();
        nStart = nIndex;
        nLength = nCount;
    }
    flush();
    if (nOut < m_nCount)
        std::memcpy(pNew + static_cast<size_t>(nOut) * m_cbItem, PtrAt(nOut),
                    static_cast<size_t>(m_nCount - nOut) * m_cbItem);
    std::free(m_pItems);
    m_pItems = pNew;
    return true;
}

void *CXItemArray::FindIf(const void *pValue, PFN_ITEM_PREDICATE pfn) const
{
    int i = IndexOfIf(pValue, pfn);
    return i < 0 ? nullptr : GetPtr(i);
}

int CXItemArray::IndexOfIf(const void *pValue, PFN_ITEM_PREDICATE pfn) const
{
    for (int i = 0; i < m_nCount; ++i)
        if (pfn(pValue, GetPtr(i)) == 0)
            return i;
    return -1;
}

bool CXItemArray::SetAtGrow(int i, const void *pItem, const void *pFiller)
{
    if (i < m_nCount) {
        SetAt(pItem, i);
        return true;
    }
    if (i == m_nCount)
        return Append(pItem) != nullptr;
    if (i >= m_nCapacity && !GrowBy(static_cast<DWORD>(i + static_cast<int>(m_nGrowBy) - m_nCapacity)))
        return false;
    for (int k = m_nCount; k < i; ++k)
        std::memcpy(PtrAt(k), pFiller, m_cbItem);
    std::memcpy(PtrAt(i), pItem, m_cbItem);
    m_nCount = i + 1;
    return true;
}
