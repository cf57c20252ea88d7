/*
 * CXLinkedList: a doubly linked list of fixed-size payloads with a built-in cursor.
 *
 * The list copies each payload into a node of its own (one malloc block: next link, previous
 * link, payload).  Insertion and removal happen at the cursor, and positions are reached by
 * moving it.  A copy of the header is a second cursor over the same nodes: the chained map
 * walks such a copy for its constant lookups, and SpliceOut takes two of them to mark a run.
 */
#ifndef KP_LINKEDLIST_H
#define KP_LINKEDLIST_H

#include "windows.h"

struct STListNode {
    STListNode *pNext;
    STListNode *pPrev;
    /* the payload follows */
};

class CXLinkedList {
public:
    CXLinkedList() { Init(0); }
    explicit CXLinkedList(DWORD cbPayload) { Init(cbPayload); }
    ~CXLinkedList() { RemoveAll(); }

    void Init(DWORD cbPayload);
    /* A new node holding a copy of the payload, before or after the current node; it becomes
     * current.  Null when the heap refuses. */
    void *Insert(const void *pPayload, BOOL bBefore);
    void RemoveCurrent();
    void RemoveAll();

    void *Current() const { return PayloadOf(m_pCurrent); }
    void *Next();
    void *Previous();
    void MoveNext();
    void MovePrevious();
    void *Seek(int nIndex);
    static void *PayloadOf(STListNode *pNode)
    {
        return pNode ? reinterpret_cast<BYTE *>(pNode) + sizeof(STListNode) : nullptr;
    }

    /* Moves the run [from cursor's node, to cursor's node) into the empty destination. */
    static void SpliceOut(CXLinkedList &dest, CXLinkedList &list, CXLinkedList &from, CXLinkedList &to);

    int GetCount() const { return m_nCount; }
    int GetIndex() const { return m_nIndex; }
    STListNode *GetHead() const { return m_pHead; }
    STListNode *GetTail() const { return m_pTail; }
    STListNode *GetCurrentNode() const { return m_pCurrent; }

    /* A cursor copy: the same nodes, its own current node.  It owns nothing; Detach it before
     * it goes out of scope. */
    void CopyCursorFrom(const CXLinkedList &other);
    void Detach();

    CXLinkedList(const CXLinkedList &) = delete;
    CXLinkedList &operator=(const CXLinkedList &) = delete;

private:
    STListNode *m_pHead;
    STListNode *m_pTail;
    STListNode *m_pCurrent;
    DWORD m_cbPayload;
    int m_nCount;
    int m_nIndex;
};

#endif /* KP_LINKEDLIST_H */
