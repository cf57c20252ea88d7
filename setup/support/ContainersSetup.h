/*
 * The setup build's container operations on the support library's CXLinkedList, CXChainedMap,
 * CXItemArray and CXHashTable, and the table the archive reader keys by shared texts.
 *
 * The list operations work on the list's cursor and on cursor copies (CopyCursorFrom): a copy
 * sees the same nodes and owns none, so it is reset (ResetCursor) before it goes.  A detached
 * run belongs to the caller, who frees its nodes with FreeRun.
 *
 * CXSharedKeyTable is the second build of the index-linked hash table: a build of its own on
 * the storage, free list, growth and chaining the two support builds share (CXHashTableBase),
 * not a wrapper around the extensions build.  Its key words are shared-text handles: the table
 * holds a reference on every key it stores and drops it when the entry goes, and keys are
 * equal when their texts are (a text found through any other handle of the same characters).
 */
#ifndef KP_SETUP_CONTAINERSSETUP_H
#define KP_SETUP_CONTAINERSSETUP_H

#include "ChainedMap.h"
#include "HashTable.h"
#include "ItemArray.h"
#include "LinkedList.h"
#include "SharedString.h"

#include <cstddef>
#include <new>

namespace kpsetup {

/* ---- CXLinkedList ------------------------------------------------------------------------- */

inline BOOL IsEmpty(const CXLinkedList &list) { return list.GetCount() == 0; }
inline void *InsertBefore(CXLinkedList &list, const void *pPayload) { return list.Insert(pPayload, TRUE); }
/* The cursor goes to the previous node, its index one down; the answer is that node (the old
 * node's previous link), or null, the cursor staying, when there is none. */
STListNode *StepBack(CXLinkedList &list);
/* A node with room for the payload (links uninitialised), or null; FreeNode gives it back. */
STListNode *AllocNode(DWORD cbPayload);
void FreeNode(STListNode *pNode);

/* The nodes from the first cursor's node up to, not including, the end cursor's node (a null
 * end node: to the tail) leave the list, whose head, tail, count and cursor index are fixed;
 * both cursors are left on the end node.  The run's first and last node and their count, or
 * an empty run when there is none (nothing changes then). */
struct STListRun {
    STListNode *pFirst;
    STListNode *pLast;
    int nCount;
};
STListRun DetachRun(CXLinkedList &list, CXLinkedList &first, CXLinkedList &end);
void FreeRun(STListRun &run);

/* The header of one list copied into another (head, tail, current node, payload size, count,
 * index): the destination becomes a cursor over the same nodes. */
inline void CopyHeader(CXLinkedList &dest, const CXLinkedList &source) { dest.CopyCursorFrom(source); }

/* Bucket cursors: a copy of a list header, a test for no current node, a cleared cursor. */
inline void InitCursor(CXLinkedList &cursor, const CXLinkedList &list) { cursor.CopyCursorFrom(list); }
inline BOOL AtEnd(const CXLinkedList &cursor) { return cursor.GetCurrentNode() == nullptr; }
inline void ResetCursor(CXLinkedList &cursor) { cursor.Detach(); }

/* Calls pfn on each of n elements of cb bytes, first to last or last to first. */
void VectorConstructIterator(void *pElements, size_t cb, int n, void (*pfn)(void *));
void VectorDestructIterator(void *pElements, size_t cb, int n, void (*pfn)(void *));

/* ---- CXChainedMap ------------------------------------------------------------------------- */

inline void FreeBuckets(CXChainedMap &map) { map.FreeBuckets(); }
inline STMapPair *InitKeyValuePair(STMapPair *pPair, UINT_PTR key, UINT_PTR value)
{
    pPair->key = key;
    pPair->value = value;
    return pPair;
}

/* ---- CXItemArray -------------------------------------------------------------------------- */

/* A pointer-item array constructed in the given storage (at least sizeof(CXItemArray) bytes). */
inline CXItemArray *InitPtrItems(void *pStorage, DWORD nGrowBy, DWORD nHint)
{
    return new (pStorage) CXItemArray(sizeof(void *), nGrowBy, nHint);
}

/* Removes item i; when the spare capacity then exceeds the growth step, the array is
 * compacted through its compaction slot. */
void RemoveAtCompact(CXItemArray &array, int i);

/* ---- The table keyed by shared texts ---------------------------------------------------- */

class CXSharedKeyTable : public CXHashTableBase {
public:
    /* A table sized for at least nMinEntries entries. */
    explicit CXSharedKeyTable(DWORD nMinEntries = 7);
    /* The deleting destructor of the build: every key reference is dropped. */
    ~CXSharedKeyTable() override;

    /* Stores the value under the key's text, replacing the value of an equal key (whose
     * stored handle stays).  0 when the table cannot grow. */
    int Set(const CXSharedString &key, UINT_PTR value);
    /* 1 with the value when a key of the same text is stored. */
    int Find(const CXSharedString &key, UINT_PTR *pValue) const;
    /* 1 when an entry went; its key reference is dropped. */
    int Remove(const CXSharedString &key);
    void RemoveAll();
    /* Takes entry nIndex (1-based) out of the chain of bucket nBucket, marks it free (previous
     * index 0xFFFFFFFF) at the head of the free list, one entry fewer; the key is the caller's
     * to drop. */
    void UnlinkEntry(DWORD nIndex, DWORD nBucket) { Unlink(nIndex - 1, nBucket); }
    /* Every used entry at position n or above moves to the lowest free entry, its neighbours'
     * links fixed; the free entries below n become the free list.  A moved entry that headed
     * its chain is found again once Rehash has rebuilt the bucket heads. */
    void CompactBelow(DWORD n) { Compact(n); }
    /* The bucket a key's text falls in. */
    DWORD BucketOfKey(const CXSharedString &key) const;

protected:
    DWORD HashOfEntry(const STHashEntry &entry) const override;

private:
    /* The 0-based position of the entry of the key's text, or -1; its bucket in *pBucket. */
    long FindPosition(UINT_PTR key, DWORD *pBucket) const;
};

} // namespace kpsetup

#endif /* KP_SETUP_CONTAINERSSETUP_H */
