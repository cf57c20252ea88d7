/*
 * Row-table indexes (see XmlRowIndex.h).
 */
#include "XmlRowIndex.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

/* The indexes made so far, open-addressed by the table's address; filled to three quarters at
 * most (far more row tables than the program has). */
constexpr size_t kcIndexes = 1024;
std::atomic<const CXXmlRowIndex *> g_apIndexes[kcIndexes];
size_t g_cIndexes = 0;
std::mutex g_indexLock;

/* The indexes go with the module's static objects.  The table above is constant-initialised
 * and outlives this: a lookup after it makes an index again. */
struct CXIndexesRelease {
    ~CXIndexesRelease()
    {
        std::lock_guard<std::mutex> lock(g_indexLock);
        for (std::atomic<const CXXmlRowIndex *> &index : g_apIndexes)
            delete index.exchange(nullptr);
        g_cIndexes = 0;
    }
} g_indexesRelease;

size_t nHomeOf(const gstChildDef *pRows)
{
    return size_t((uint64_t(reinterpret_cast<uintptr_t>(pRows)) * 0x9E3779B97F4A7C15ull) >> 54) & (kcIndexes - 1);
}

/* XmlChildKey continued over more bytes. */
DWORD nKeyOn(DWORD dwKey, const char *psz)
{
    for (; *psz; ++psz)
        dwKey = (dwKey ^ DWORD(static_cast<unsigned char>(*psz))) * 16777619u;
    return dwKey;
}

} // namespace

CXXmlRowIndex::~CXXmlRowIndex() { std::free(m_pdwRowKeys); }

template <typename Match> int CXXmlRowIndex::nFind(DWORD dwKey, Match match) const
{
    for (DWORD i = dwKey & m_nMask;; i = (i + 1) & m_nMask) {
        const DWORD nSlot = m_pnSlots[i];
        if (nSlot == 0)
            return -1;
        const int nRow = int(nSlot - 1);
        if (m_pdwRowKeys[nRow] == dwKey && match(m_pRows[nRow].pszName))
            return nRow;
    }
}

CXXmlRowIndex *CXXmlRowIndex::Make(const gstChildDef *pRows, DWORD nRows)
{
    DWORD nSlots = 8;
    while (nSlots < nRows * 2)
        nSlots *= 2;
    auto *pIndex = new (std::nothrow) CXXmlRowIndex();
    if (!pIndex)
        return nullptr;
    pIndex->m_pdwRowKeys = static_cast<DWORD *>(std::calloc(size_t(nRows) + size_t(nSlots), sizeof(DWORD)));
    if (!pIndex->m_pdwRowKeys) {
        delete pIndex;
        return nullptr;
    }
    pIndex->m_pnSlots = pIndex->m_pdwRowKeys + nRows;
    pIndex->m_pRows = pRows;
    pIndex->m_nRows = nRows;
    pIndex->m_nMask = nSlots - 1;
    for (DWORD r = 0; r < nRows; ++r) {
        const char *pszName = pRows[r].pszName ? pRows[r].pszName : "";
        const DWORD dwKey = XmlChildKey(pszName);
        pIndex->m_pdwRowKeys[r] = dwKey;
        /* A later row of a name already indexed is never the first: it is left out. */
        if (pIndex->nFind(dwKey, [&](const char *psz) { return psz && std::strcmp(psz, pszName) == 0; }) >= 0)
            continue;
        DWORD i = dwKey & pIndex->m_nMask;
        while (pIndex->m_pnSlots[i] != 0)
            i = (i + 1) & pIndex->m_nMask;
        pIndex->m_pnSlots[i] = r + 1;
    }
    return pIndex;
}

const CXXmlRowIndex *CXXmlRowIndex::Of(const gstChildDef *pRows, DWORD nRows)
{
    if (!pRows || nRows == 0)
        return nullptr;
    const size_t nHome = nHomeOf(pRows);
    /* An index is published whole (release): a reader that sees it sees whose it is. */
    for (size_t n = 0; n < kcIndexes; ++n) {
        const size_t i = (nHome + n) & (kcIndexes - 1);
        const CXXmlRowIndex *pIndex = g_apIndexes[i].load(std::memory_order_acquire);
        if (!pIndex)
            break;
        if (pIndex->m_pRows == pRows && pIndex->m_nRows == nRows)
            return pIndex;
    }
    std::lock_guard<std::mutex> lock(g_indexLock);
    size_t i = nHome;
    for (;; i = (i + 1) & (kcIndexes - 1)) {
        const CXXmlRowIndex *pIndex = g_apIndexes[i].load(std::memory_order_relaxed);
        if (!pIndex)
            break;
        if (pIndex->m_pRows == pRows && pIndex->m_nRows == nRows)
            return pIndex;
    }
    if (g_cIndexes >= kcIndexes / 4 * 3)
        return nullptr;
    CXXmlRowIndex *pIndex = Make(pRows, nRows);
    if (!pIndex)
        return nullptr;
    g_apIndexes[i].store(pIndex, std::memory_order_release);
    ++g_cIndexes;
    return pIndex;
}

const gstChildDef *CXXmlRowIndex::Find(const char *pszPrefix, const char *pszName, DWORD *pdwKey) const
{
    if (!pszName)
        return nullptr;
    int nRow = -1;
    if (pszPrefix && *pszPrefix) {
        const size_t cchPrefix = std::strlen(pszPrefix);
        const DWORD dwKey = nKeyOn(nKeyOn(XmlChildKey(pszPrefix), ":"), pszName);
        nRow = nFind(dwKey, [&](const char *pszRow) {
            return pszRow && std::strncmp(pszRow, pszPrefix, cchPrefix) == 0 && pszRow[cchPrefix] == ':' &&
                   std::strcmp(pszRow + cchPrefix + 1, pszName) == 0;
        });
    }
    if (nRow < 0)
        nRow = nFind(XmlChildKey(pszName), [&](const char *pszRow) { return pszRow && std::strcmp(pszRow, pszName) == 0; });
    if (nRow < 0)
        return nullptr;
    if (pdwKey)
        *pdwKey = m_pdwRowKeys[nRow];
    return &m_pRows[nRow];
}
