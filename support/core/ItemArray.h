/*
 * CXItemArray: the support library's one growable array of fixed-size items.
 *
 * Items are copied in and out byte for byte and live packed in one heap block; they have no
 * constructors or destructors, so an array of object pointers frees nothing by itself (derived
 * arrays replace the destructor for that).  Arrays of "pointer items" use sizeof(void *) as
 * their item size.  Growth is by a fixed step, except that a step of 1 becomes 20 once the
 * array holds more than 100 small items, so that long lists do not reallocate on every append,
 * and past 1024 items a growth adds at least half the capacity (the contents are the same).
 *
 * No operation checks an index: the caller passes 0 <= i < count.  When the heap refuses a
 * growth the array keeps its storage and Append/InsertAt answer null, so a caller that checks
 * the returned address never writes past the block.
 */
#ifndef KP_ITEMARRAY_H
#define KP_ITEMARRAY_H

#include "windows.h"

#include <cstring>

class CXItemArray {
public:
    /* Inline, as is the destructor's test: short-lived arrays (a path's jump list, a
     * resolution's candidate arrays) are made and dropped by the hundred thousand, most of
     * them never taking storage. */
    CXItemArray(DWORD cbItem, DWORD nGrowBy, DWORD nHint)
        : m_cbItem(cbItem), m_nGrowBy(nGrowBy ? nGrowBy : 1), m_nHint(nHint)
    {
    }
    virtual ~CXItemArray() { Free(); }

    /* ---- Storage (the virtual operations keep their slot order: Grow, destructor, Fill,
     * Compact) -------------------------------------------------------------------------- */

    /* One step of capacity; false (nothing changed) when the heap refuses. */
    virtual bool Grow();
    /* For an array without storage: exactly n copies of the item. */
    virtual void Fill(const void *pItem, int n);
    /* Shrinks the block to the count; an empty array gives its block back. */
    virtual void Compact();

    void Free()
    {
        if (m_pItems)
            FreeStorage();
    }
    void Reserve(int n);
    void EnsureCapacity(int n);

    /* ---- Items ----------------------------------------------------------------------- */

    int GetCount() const { return m_nCount; }
    int GetCapacity() const { return m_nCapacity; }
    DWORD GetItemSize() const { return m_cbItem; }
    DWORD GetGrowBy() const { return m_nGrowBy; }
    DWORD GetHint() const { return m_nHint; }
    void Empty() { m_nCount = 0; }
    bool bHasStorage() const { return m_pItems != nullptr; }

    void *PtrAt(int i) const { return m_pItems + static_cast<size_t>(i) * m_cbItem; }
    /* Item i of a pointer array. */
    void *GetPtr(int i) const
    {
        void *p;
        std::memcpy(&p, PtrAt(i), sizeof(p));
        return p;
    }

    /* Inline for the usual item, a pointer or a pointer-sized record (line records, candidate
     * lists) appended where there is room: the call and the run-time item size cost more than
     * the store.  Any other item, or a full array, goes through AppendItem. */
    void *Append(const void *pItem)
    {
        if (m_cbItem != sizeof(void *) || m_nCount == m_nCapacity)
            return AppendItem(pItem);
        void *pSlot = PtrAt(m_nCount++);
        /* The item is the array's size here (Append's contract); inlined beside a caller's
         * smaller item, for an array of that size, GCC still sees this read past it. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
        std::memcpy(pSlot, pItem, sizeof(void *));
#pragma GCC diagnostic pop
        return pSlot;
    }
    /* Room for one more item at the end, counted but not written: the caller fills it at once
     * (a typed copy the compiler can inline, where Append copies any other item than a pointer
     * through a call).
     * Null, nothing changed, when the heap refuses a growth. */
    void *AppendSlot()
    {
        if (m_nCount == m_nCapacity && !Grow())
            return nullptr;
        return PtrAt(m_nCount++);
    }
    void *AppendPtr(const void *p) { return Append(&p); }
    void *InsertAt(const void *pItem, int i);
    void SetAt(const void *pItem, int i);
    void RemoveAt(int i, int n);
    void Swap(int i, int j);
    void Move(int nFrom, int nTo);
    void MoveToFront(int i) { Move(i, 0); }

    /* ---- Operations of the extensions build -------------------------------------------- */

    void DropLast(int n) { m_nCount -= n; }
    void RemoveOne(int i);
    void SwapWith(CXItemArray &other);
    void MoveFrom(CXItemArray &other);
    /* Inline: the analysis's candidate arrays hand their storage to and from a pool on every
     * resolution, and a call cost more than the six words' move. */
    void TakeFrom(CXItemArray &other)
    {
        if (&other == this)
            return;
        Free();
        m_nCount = other.m_nCount;
        m_nCapacity = other.m_nCapacity;
        m_pItems = other.m_pItems;
        other.m_nCount = 0;
        other.m_nCapacity = 0;
        other.m_pItems = nullptr;
    }
    /* Rebuilds the storage from a first run of nFirst items and n (index, count) runs. */
    bool GatherRuns(int nFirst, const int *pRuns, int n);
    /* Pointer arrays: the first item for which the predicate answers 0. */
    typedef int (*PFN_ITEM_PREDICATE)(const void *pValue, void *pItem);
    void *FindIf(const void *pValue, PFN_ITEM_PREDICATE pfn) const;
    int IndexOfIf(const void *pValue, PFN_ITEM_PREDICATE pfn) const;
    /* Stores at i, appending or growing and filling the gap with the filler as needed;
     * false when the heap refuses. */
    bool SetAtGrow(int i, const void *pItem, const void *pFiller);

    CXItemArray(const CXItemArray &) = delete;
    CXItemArray &operator=(const CXItemArray &) = delete;

protected:
    /* Append's general case: any item size, growing first when the array is full. */
    void *AppendItem(const void *pItem);
    bool GrowBy(DWORD nStep);
    /* Free's work once there is a block. */
    void FreeStorage();

    DWORD m_cbItem;
    int m_nCount = 0;
    int m_nCapacity = 0;
    DWORD m_nGrowBy;
    DWORD m_nHint;
    BYTE *m_pItems = nullptr;
};

#endif /* KP_ITEMARRAY_H */
