/*
 * CXLinkedList (see LinkedList.h): node management and cursor movement.  The cursor index is
 * kept in step with the current node; Seek starts from whichever of head, tail and current
 * node is nearest.
 */
#include "LinkedList.h"

#include <cstdlib>
#include <cstring>

// Keeps a doubly linked chain of heap nodes together with a cursor, and hands callers pointers to
// the payload bytes behind each node's links. Insert and RemoveCurrent act where the cursor
// stands; the moving methods and Seek carry it there and keep m_nIndex equal to the node's
// position. A null current node with index -1 or m_nCount means that the cursor is off one end.
// Init only resets the fields and frees nothing, so owned nodes must go through RemoveAll first.
void CXLinkedList::Init(DWORD cbPayload)
{
    m_pHead = m_pTail = m_pCurrent = nullptr;
    m_cbPayload = cbPayload;
    m_nCount = 0;
    m_nIndex = -1;
}

namespace {

void LinkBetween(STListNode *pNode, STListNode *pPrev, STListNode *pNext)
{
    pNode->pPrev = pPrev;
    pNode->pNext = pNext;
    if (pPrev)
        pPrev->pNext = pNode;
    if (pNext)
        pNext->pPrev = pNode;
}

} // namespace

void *CXLinkedList::Insert(const void *pPayload, BOOL bBefore)
{
    // Allocated before a link is touched, so a refusal leaves list and cursor as they were.
    STListNode *pNode = static_cast<STListNode *>(std::malloc(sizeof(STListNode) + m_cbPayload));
    if (!pNode)
        return nullptr;
    std::memcpy(PayloadOf(pNode), pPayload, m_cbPayload);
    if (m_nCount == 0) {
        LinkBetween(pNode, nullptr, nullptr);
        m_pHead = m_pTail = pNode;
        m_nIndex = 0;
    } else if (!m_pCurrent) {
        /* A cursor moved past an end: past the tail it inserts at the end, before the head at
         * the start. */
        if (m_nIndex >= m_nCount) {
            LinkBetween(pNode, m_pTail, nullptr);
            m_pTail = pNode;
            // m_nCount is not raised yet, so it is the new last index: 3 when three nodes were
            // there.
            m_nIndex = m_nCount;
        } else {
            LinkBetween(pNode, nullptr, m_pHead);
            m_pHead = pNode;
            m_nIndex = 0;
        }
    } else if (bBefore) {
        LinkBetween(pNode, m_pCurrent->pPrev, m_pCurrent);
        if (m_pHead == m_pCurrent)
            m_pHead = pNode;
    } else {
        LinkBetween(pNode, m_pCurrent, m_pCurrent->pNext);
        if (m_pTail == m_pCurrent)
            m_pTail = pNode;
        // Only inserting after shifts the cursor; a node inserted before takes over the current
        // index.
        ++m_nIndex;
    }
    m_pCurrent = pNode;
    ++m_nCount;
    return PayloadOf(pNode);
}

void CXLinkedList::RemoveCurrent()
{
    STListNode *pNode = m_pCurrent;
    if (!pNode)
        return;
    STListNode *pPrev = pNode->pPrev, *pNext = pNode->pNext;
    if (pPrev)
        pPrev->pNext = pNext;
    else
        m_pHead = pNext;
    if (pNext)
        pNext->pPrev = pPrev;
    else
        m_pTail = pPrev;
    std::free(pNode);
    --m_nCount;
    // When the head goes, its successor moves up into index 0, so the index changes only if the
    // list is now empty.
    if (pPrev) {
        m_pCurrent = pPrev;
        --m_nIndex;
    } else {
        m_pCurrent = m_pHead;
        if (!m_pHead)
            m_nIndex = -1;
    }
}

void CXLinkedList::RemoveAll()
{
    if (m_nCount == 0 && !m_pHead)
        return;
    for (STListNode *p = m_pHead; p;) {
        // Read before the node that holds the link is freed.
        STListNode *pNext = p->pNext;
        std::free(p);
        p = pNext;
    }
    Init(m_cbPayload);
}

void *CXLinkedList::Next()
{
    if (!m_pCurrent || !m_pCurrent->pNext)
        return nullptr;
    m_pCurrent = m_pCurrent->pNext;
    ++m_nIndex;
    return PayloadOf(m_pCurrent);
}

void *CXLinkedList::Previous()
{
    if (!m_pCurrent || !m_pCurrent->pPrev)
        return nullptr;
    m_pCurrent = m_pCurrent->pPrev;
    --m_nIndex;
    return PayloadOf(m_pCurrent);
}

// Unlike Next, this may step off the tail, leaving index m_nCount, which Insert takes as a request
// to append.
void CXLinkedList::MoveNext()
{
    if (!m_pCurrent)
        return;
    m_pCurrent = m_pCurrent->pNext;
    ++m_nIndex;
}

void CXLinkedList::MovePrevious()
{
    if (!m_pCurrent)
        return;
    m_pCurrent = m_pCurrent->pPrev;
    --m_nIndex;
}

void *CXLinkedList::Seek(int nIndex)
{
    if (m_nCount == 0 || nIndex < 0 || nIndex >= m_nCount)
        return nullptr;
    int nFromTail = m_nCount - nIndex - 1;
    bool bHaveCurrent = m_pCurrent != nullptr;
    // Without a current node the distance is m_nCount, longer than the way from either end, so the
    // walk never starts at null. With 10 nodes and the cursor at 6, index 4 is 4 from the head, 5
    // from the tail and 2 from the cursor, which wins.
    int nFromCurrent = bHaveCurrent ? (nIndex > m_nIndex ? nIndex - m_nIndex : m_nIndex - nIndex) : m_nCount;
    if (nIndex <= nFromTail && nIndex <= nFromCurrent) {
        m_pCurrent = m_pHead;
        m_nIndex = 0;
    } else if (nFromTail <= nFromCurrent) {
        m_pCurrent = m_pTail;
        m_nIndex = m_nCount - 1;
    }
    while (m_nIndex < nIndex) {
        m_pCurrent = m_pCurrent->pNext;
        ++m_nIndex;
    }
    while (m_nIndex > nIndex) {
        m_pCurrent = m_pCurrent->pPrev;
        --m_nIndex;
    }
    return PayloadOf(m_pCurrent);
}

// Overwrites the fields without freeing, so the receiver must hold no nodes of its own.
void CXLinkedList::CopyCursorFrom(const CXLinkedList &other)
{
    m_pHead = other.m_pHead;
    m_pTail = other.m_pTail;
    m_pCurrent = other.m_pCurrent;
    m_cbPayload = other.m_cbPayload;
    m_nCount = other.m_nCount;
    m_nIndex = other.m_nIndex;
}

// Leaves the destructor's RemoveAll nothing to free.
void CXLinkedList::Detach() { Init(m_cbPayload); }

void CXLinkedList::SpliceOut(CXLinkedList &dest, CXLinkedList &list, CXLinkedList &from, CXLinkedList &to)
{
    STListNode *pFirst = from.m_pCurrent;
    STListNode *pStop = to.m_pCurrent;
    if (!pFirst || pFirst == pStop)
        return;
    int nFrom = from.m_nIndex;
    // A null stop node means that the run reaches the tail.
    int nTo = pStop ? to.m_nIndex : list.m_nCount;
    int nRun = nTo - nFrom;
    if (nRun <= 0)
        return;
    STListNode *pLast = pStop ? pStop->pPrev : list.m_pTail;
    STListNode *pBefore = pFirst->pPrev;
    if (pBefore)
        pBefore->pNext = pStop;
    else
        list.m_pHead = pStop;
    if (pStop)
        pStop->pPrev = pBefore;
    else
        list.m_pTail = pBefore;
    pFirst->pPrev = nullptr;
    pLast->pNext = nullptr;
    dest.m_pHead = pFirst;
    dest.m_pTail = pLast;
    dest.m_pCurrent = pFirst;
    dest.m_cbPayload = list.m_cbPayload;
    dest.m_nCount = nRun;
    dest.m_nIndex = 0;
    list.m_nCount -= nRun;
    // With 8 nodes and a run from 2 to 5, a cursor at 3 goes to the stop node, now at 5 - 3 = 2,
    // and one at 6 becomes 3.
    if (list.m_nIndex >= nFrom && list.m_nIndex < nTo) {
        list.m_pCurrent = pStop;
        list.m_nIndex = nTo - nRun;
    } else if (list.m_nIndex >= nTo) {
        list.m_nIndex -= nRun;
    }
    // Both markers still hold the old ends and count, so they are refreshed before being put on
    // the stop node.
    from.CopyCursorFrom(list);
    to.CopyCursorFrom(list);
    from.m_pCurrent = to.m_pCurrent = pStop;
    from.m_nIndex = to.m_nIndex = nTo - nRun;
}
