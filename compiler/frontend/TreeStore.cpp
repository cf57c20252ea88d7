/*
 * The syntax tree's pooled store, builders and statistics (see TreeStore.h).
 */
#include "frontend/TreeStore.h"

#include "frontend/TokenText.h"
#include "VmValue.h"

#include <cstdlib>
#include <cstring>
#include <string>

STCompileStatistics gstCompileStatistics = {-1, 0, 0, 0, 0, 0};

void ResetCompileStatistics()
{
    gstCompileStatistics = STCompileStatistics{0, 0, 0, 0, 0, 0};
}

void StopCompileStatistics()
{
    gstCompileStatistics.nCompilations = -1;
}

namespace {

CXVmValue *pxValue(CAny *pValue)
{
    return static_cast<CXVmValue *>(&pValue->stValue);
}

/* Blocks are one link slot then items: the link is read and written through memcpy since the
 * item size need not be a multiple of a pointer's alignment in general. */
BYTE *pbPreviousBlock(const BYTE *pBlock)
{
    BYTE *pPrevious = nullptr;
    std::memcpy(&pPrevious, pBlock, sizeof(pPrevious));
    return pPrevious;
}

WCHAR *pszCopyText(const WCHAR *psz)
{
    if (!psz)
        return nullptr;
    const size_t n = std::char_traits<char16_t>::length(psz);
    WCHAR *pCopy = static_cast<WCHAR *>(std::malloc((n + 1) * sizeof(WCHAR)));
    if (pCopy)
        std::memcpy(pCopy, psz, (n + 1) * sizeof(WCHAR));
    return pCopy;
}

void CopyPositions(CLeaf *pTarget, const CLeaf *pSource)
{
    pTarget->wFirstLine = pSource->wFirstLine;
    pTarget->wLastLine = pSource->wLastLine;
    pTarget->wFirstColumn = pSource->wFirstColumn;
    pTarget->wLastColumn = pSource->wLastColumn;
}

} // namespace

void AddValueRef(CAny *pValue)
{
    if (pValue)
        pValue->nRefCount++;
}

void ReleaseValue(CAny *pValue)
{
    if (!pValue || pValue->nRefCount == 0)
        return;
    if (--pValue->nRefCount > 0)
        return;
    CXVmValue::Clear(pxValue(pValue));
    std::free(pValue);
}

CXTreeStore::CXTreeStore()
{
    m_stNodes = STTreePool{nullptr, 0, ITEMS_PER_BLOCK, 0, 0};
    m_stLeaves = STTreePool{nullptr, 0, ITEMS_PER_BLOCK, 0, 0};
}

CXTreeStore::~CXTreeStore()
{
    Free();
}

void *CXTreeStore::pvTakeItem(STTreePool &pool, size_t cbItem)
{
    /* The slot at offset 0 is the link, so a block is exhausted when the next free item
     * would be that slot. */
    if (!pool.pBlock || pool.cbFree <= cbItem) {
        BYTE *pBlock = static_cast<BYTE *>(std::calloc(pool.nPerBlock, cbItem));
        if (!pBlock) {
            m_bFailed = true;
            return nullptr;
        }
        std::memcpy(pBlock, &pool.pBlock, sizeof(pool.pBlock));
        pool.pBlock = pBlock;
        pool.cbFree = size_t(pool.nPerBlock) * cbItem;
        pool.nBlocks++;
    }
    pool.cbFree -= cbItem;
    pool.nHandedOut++;
    return pool.pBlock + pool.cbFree;
}

CNod *CXTreeStore::NewNode()
{
    return static_cast<CNod *>(pvTakeItem(m_stNodes, sizeof(CNod)));
}

CLeaf *CXTreeStore::NewLeaf()
{
    return static_cast<CLeaf *>(pvTakeItem(m_stLeaves, sizeof(CLeaf)));
}

void CXTreeStore::ReleasePool(STTreePool &pool)
{
    BYTE *pBlock = pool.pBlock;
    while (pBlock) {
        BYTE *pPrevious = pbPreviousBlock(pBlock);
        std::free(pBlock);
        pBlock = pPrevious;
        pool.nBlocks--;
    }
    pool.pBlock = nullptr;
    pool.cbFree = 0;
    pool.nHandedOut = 0;
}

void CXTreeStore::ReleaseBlocks()
{
    ReleasePool(m_stLeaves);
    ReleasePool(m_stNodes);
}

void CXTreeStore::Free()
{
    const bool bCounting = gstCompileStatistics.nCompilations != -1;
    if (bCounting) {
        gstCompileStatistics.nCompilations++;
        gstCompileStatistics.nLeaves += int(m_stLeaves.nHandedOut);
        gstCompileStatistics.nNodes += int(m_stNodes.nHandedOut);
    }
    /* Only the newest block is partly used: every older one was handed out to its link slot. */
    size_t cbFrom = m_stLeaves.cbFree;
    for (BYTE *pBlock = m_stLeaves.pBlock; pBlock; pBlock = pbPreviousBlock(pBlock)) {
        const size_t cbEnd = size_t(m_stLeaves.nPerBlock) * sizeof(CLeaf);
        for (size_t cb = cbFrom; cb < cbEnd; cb += sizeof(CLeaf)) {
            CLeaf *pLeaf = reinterpret_cast<CLeaf *>(pBlock + cb);
            if (bCounting && pLeaf->pValue)
                gstCompileStatistics.nValues++;
            if (bCounting && pLeaf->pszText) {
                gstCompileStatistics.nStrings++;
                gstCompileStatistics.nStringLength += int(std::char_traits<char16_t>::length(pLeaf->pszText));
            }
            std::free(pLeaf->pszText);
            ReleaseValue(pLeaf->pValue);
        }
        cbFrom = sizeof(CLeaf);
    }
    cbFrom = m_stNodes.cbFree;
    for (BYTE *pBlock = m_stNodes.pBlock; pBlock; pBlock = pbPreviousBlock(pBlock)) {
        const size_t cbEnd = size_t(m_stNodes.nPerBlock) * sizeof(CNod);
        for (size_t cb = cbFrom; cb < cbEnd; cb += sizeof(CNod)) {
            CNod *pNode = reinterpret_cast<CNod *>(pBlock + cb);
            if (pNode->pElement)
                pNode->pElement->Release();
        }
        cbFrom = sizeof(CNod);
    }
    ReleaseBlocks();
    m_bFailed = false;
}

void CXTreeStore::InitNode(CNod *pNode, CLeaf *pLeaf, CNod *p1, CNod *p2, CNod *p3, CNod *p4)
{
    pNode->pLeaf = pLeaf;
    pNode->pChild1 = p1;
    pNode->pChild2 = p2;
    pNode->pChild3 = p3;
    pNode->pChild4 = p4;
}

CNod *CXTreeStore::NewLeafNode(CLeaf *pLeaf)
{
    if (!pLeaf)
        return nullptr;
    CNod *pNode = NewNode();
    if (pNode)
        pNode->pLeaf = pLeaf;
    return pNode;
}

CNod *CXTreeStore::NewNode4(CNod *p1, CNod *p2, CNod *p3, CNod *p4)
{
    CNod *pNode = NewNode();
    if (pNode)
        InitNode(pNode, nullptr, p1, p2, p3, p4);
    return pNode;
}

CLeaf *CXTreeStore::NewKindLeaf(DWORD dwKind)
{
    CLeaf *pLeaf = NewLeaf();
    if (pLeaf)
        pLeaf->dwKind = dwKind;
    return pLeaf;
}

CNod *CXTreeStore::NewKindNode(DWORD dwKind)
{
    return NewLeafNode(NewKindLeaf(dwKind));
}

CNod *CXTreeStore::NewTokenNode(const CLeaf *pTemplate, const WCHAR *pszText, DWORD dwFlags)
{
    CLeaf *pLeaf = NewLeaf();
    if (!pLeaf)
        return nullptr;
    CopyPositions(pLeaf, pTemplate);
    pLeaf->dwKind = pTemplate->dwKind;
    pLeaf->pszText = pszApplyTextFlags(pszText, -1, dwFlags);
    if (!pLeaf->pszText) {
        m_bFailed = true;
        return nullptr;
    }
    return NewLeafNode(pLeaf);
}

CLeaf *CXTreeStore::NewTextLeaf(const CLeaf *pTemplate, const char *pszText, DWORD dwFlags)
{
    CLeaf *pLeaf = NewLeaf();
    if (!pLeaf)
        return nullptr;
    CopyPositions(pLeaf, pTemplate);
    pLeaf->dwKind = pTemplate->dwKind;
    pLeaf->pszText = pszApplyTextFlagsUtf8(pszText, -1, dwFlags);
    if (!pLeaf->pszText) {
        m_bFailed = true;
        return nullptr;
    }
    return pLeaf;
}

CNod *CXTreeStore::NewTokenNodeUtf8(const CLeaf *pTemplate, const char *pszText, DWORD dwFlags)
{
    return NewLeafNode(NewTextLeaf(pTemplate, pszText, dwFlags));
}

CNod *CXTreeStore::NewNodeWithLeaf2(CLeaf *pLeaf, CNod *p1, CNod *p2)
{
    CNod *pNode = NewNode();
    if (pNode)
        InitNode(pNode, pLeaf, p1, p2, nullptr, nullptr);
    return pNode;
}

CLeaf *CXTreeStore::NewLeafCopy(const CLeaf *pSource, CAny *pValue)
{
    CLeaf *pLeaf = NewLeaf();
    if (!pLeaf)
        return nullptr;
    pLeaf->pValue = pValue;
    AddValueRef(pValue);
    if (pSource->pszText) {
        pLeaf->pszText = pszCopyText(pSource->pszText);
        if (!pLeaf->pszText) {
            m_bFailed = true;
            return nullptr;
        }
    }
    pLeaf->dwKind = pSource->dwKind;
    CopyPositions(pLeaf, pSource);
    return pLeaf;
}

CNod *CXTreeStore::SetNodePosition(CNod *pNode, DWORD a, DWORD b, DWORD c, DWORD d)
{
    if (!pNode)
        return nullptr;
    CLeaf *pLeaf = GetOrCreateLeaf(pNode);
    if (!pLeaf)
        return nullptr;
    pLeaf->wFirstLine = wClampPosition(a);
    pLeaf->wLastLine = wClampPosition(c);
    pLeaf->wFirstColumn = wClampPosition(b);
    pLeaf->wLastColumn = wClampPosition(d);
    return pNode;
}

CAny *CXTreeStore::NewEmptyValue()
{
    CAny *pValue = static_cast<CAny *>(std::calloc(1, sizeof(CAny)));
    if (!pValue) {
        m_bFailed = true;
        return nullptr;
    }
    CXVmValue::Init(pxValue(pValue));
    return pValue;
}

void CXTreeStore::SetLeafValue(CLeaf *pLeaf, CAny *pValue)
{
    if (!pLeaf || !pValue)
        return;
    AddValueRef(pValue);
    ReleaseValue(pLeaf->pValue);
    pLeaf->pValue = pValue;
}

void CXTreeStore::SetNodeValue(CNod *pNode, CAny *pValue)
{
    SetLeafValue(GetOrCreateLeaf(pNode), pValue);
}

CAny *CXTreeStore::GetOrCreateNodeValue(CNod *pNode)
{
    CLeaf *pLeaf = GetOrCreateLeaf(pNode);
    if (!pLeaf)
        return nullptr;
    if (!pLeaf->pValue)
        SetLeafValue(pLeaf, NewEmptyValue());
    return pLeaf->pValue;
}

CLeaf *CXTreeStore::GetOrCreateLeaf(CNod *pNode)
{
    if (!pNode)
        return nullptr;
    if (!pNode->pLeaf)
        pNode->pLeaf = NewKindLeaf(0);
    return pNode->pLeaf;
}
