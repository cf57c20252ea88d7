/*
 * Small containers and holders (see SmallContainers.h).
 */
#include "SmallContainers.h"

#include <cstdlib>
#include <cstring>

// Manages the storage behind an owning pointer array, an exact-size array and a byte block, and
// merges status codes. The owning array's destructor deletes its objects through
// DeleteOwnedObjects0 while the base array still exists. SetCount and Resize report a refused
// allocation as false; the constructors drop that answer, so their callers must check the count or
// size instead.
CXOwnedPtrArray::~CXOwnedPtrArray() { DeleteOwnedObjects0(*this); }

// Items must have been stored as CXOwnedObject pointers, because the cast from void * adjusts
// nothing.
void DeleteOwnedObjects0(CXItemArray &array)
{
    for (int i = 0; i < array.GetCount(); ++i)
        delete static_cast<CXOwnedObject *>(array.GetPtr(i));
    array.Empty();
}

CXExactArray::CXExactArray(DWORD cbItem, DWORD n) : m_cbItem(cbItem) { SetCount(n, false); }

bool CXExactArray::SetCount(DWORD n, bool bZero)
{
    if (n == m_nCount)
        return true;
    if (n == 0) {
        Free();
        return true;
    }
    bool bFirst = m_pItems == nullptr;
    void *p = std::realloc(m_pItems, static_cast<size_t>(n) * m_cbItem);
    if (!p)
        return false;
    m_pItems = static_cast<BYTE *>(p);
    // The first block is cleared even when bZero is false; later growth clears the added items
    // only on request.
    if (bFirst)
        std::memset(m_pItems, 0, static_cast<size_t>(n) * m_cbItem);
    else if (bZero && n > m_nCount)
        std::memset(PtrAt(m_nCount), 0, static_cast<size_t>(n - m_nCount) * m_cbItem);
    m_nCount = m_nCapacity = n;
    return true;
}

void CXExactArray::RemoveAt(DWORD i)
{
    if (i >= m_nCount)
        return;
    if (m_nCount == 1) {
        Free();
        return;
    }
    std::memmove(PtrAt(i), PtrAt(i + 1), static_cast<size_t>(m_nCount - i - 1) * m_cbItem);
    --m_nCount;
}

void CXExactArray::Free()
{
    std::free(m_pItems);
    m_pItems = nullptr;
    m_nCount = m_nCapacity = 0;
}

CXByteBlock::~CXByteBlock() { std::free(m_pBytes); }

bool CXByteBlock::Resize(DWORD n)
{
    if (n == m_cb)
        return true;
    std::free(m_pBytes);
    m_pBytes = nullptr;
    m_cb = 0;
    if (n == 0)
        return true;
    m_pBytes = static_cast<BYTE *>(std::malloc(n));
    if (!m_pBytes)
        return false;
    m_cb = n;
    return true;
}

bool CXByteBlock::Assign(const void *pBytes, DWORD n)
{
    if (pBytes == m_pBytes && n == m_cb)
        return true;
    if (!Resize(n))
        return false;
    // A null source still sizes the block but leaves its bytes uninitialised.
    if (n && pBytes)
        std::memcpy(m_pBytes, pBytes, n);
    return true;
}

void CXStatusAccumulator::Merge(IXStatusSource *pObject, INT_PTR argument)
{
    if (!pObject)
        return;
    int r = pObject->GetStatus(argument);
    // While the status is 2, the next result replaces it. After that 1, 3 and 4 only climb and 0
    // is final: results 1, 4, 3 give 4, and a later 0 gives 0.
    if (m_nStatus == 2)
        m_nStatus = r;
    else if (r == 0)
        m_nStatus = 0;
    else if (r == 3 && m_nStatus == 1)
        m_nStatus = 3;
    else if (r == 4 && (m_nStatus == 1 || m_nStatus == 3))
        m_nStatus = 4;
}

int bIsAlnumDashRaw(const CXSharedString &handle)
{
    const BYTE *p = handle.pbGet();
    DWORD cb = handle.cbLength();
    for (DWORD i = 0; i < cb; ++i) {
        BYTE b = p[i];
        bool bOk = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-';
        if (!bOk)
            return 0;
    }
    return 1;
}
