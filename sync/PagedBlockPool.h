/*
 * CXPagedBlockPool: 32-byte cells in pages of 128, for the decimals of the memory proxy.
 *
 *   page := 128 cells of 32 bytes, free head, next page, free count
 *
 * A free cell keeps the address of the next free cell of its page in its last pointer-sized
 * bytes, so a page needs no bookkeeping beyond its three fields.  The first page is part of
 * the pool and is never freed; further pages are taken from the heap when every page is full
 * and given back as soon as all their cells are free again, so that a burst of decimals does
 * not pin memory.  The pool has no lock: its owner serialises the calls.
 *
 * A cell is always taken from the first page in the chain that has one free, and a page is
 * given back the moment it empties; both stay constant-time with many pages live: the pool
 * remembers where its search for a free cell may start (every page before that one is full),
 * looks for the owner of a returned cell in that page first, and since only the page that took
 * the cell back can have just emptied, it alone is checked for release.
 */
#ifndef KP_SYNC_PAGEDBLOCKPOOL_H
#define KP_SYNC_PAGEDBLOCKPOOL_H

#include "windows.h"

#include <cstdint>

class CXPagedBlockPool {
public:
    enum : DWORD { CELL_SIZE = 32, CELLS_PER_PAGE = 128 };

    CXPagedBlockPool();
    ~CXPagedBlockPool();
    CXPagedBlockPool(const CXPagedBlockPool &) = delete;
    CXPagedBlockPool &operator=(const CXPagedBlockPool &) = delete;

    /* A free cell, or null when every page is full and no page can be had. */
    void *pvTake()
    {
        STPage *p = m_pScan;
        BYTE *pbCell = p->pbFreeHead;
        if (!pbCell)
            return pvTakeFurther();
        p->pbFreeHead = Link(pbCell);
        --p->dwFreeCount;
        return pbCell;
    }

    /* Gives back the cell that holds the address (any byte of it); false, and nothing done,
     * for an address in no page. */
    bool bGive(void *pv)
    {
        /* The common case inline: a cell of the scan page, which keeps another cell taken or
         * is the first page (never given back, so it may empty here too). */
        STPage *p = m_pScan;
        const uintptr_t a = reinterpret_cast<uintptr_t>(pv);
        const uintptr_t start = reinterpret_cast<uintptr_t>(p->abCells);
        const DWORD dwFreeAfter = p->dwFreeCount + 1;
        if (a - start >= sizeof p->abCells || dwFreeAfter > CELLS_PER_PAGE ||
            (dwFreeAfter == CELLS_PER_PAGE && p != &m_first))
            return bGiveFurther(pv);
        BYTE *pbCell = p->abCells + (a - start) / CELL_SIZE * CELL_SIZE;
        Link(pbCell) = p->pbFreeHead;
        p->pbFreeHead = pbCell;
        ++p->dwFreeCount;
        return true;
    }

    DWORD dwPageCount() const;

    /* Whether the address is the start of a cell taken from this pool and not given back: the
     * only way to know that a pointer handed back is one of the pool's objects without reading
     * through it. */
    bool bIsTaken(const void *pv);

private:
    struct STPage {
        alignas(16) BYTE abCells[CELLS_PER_PAGE * CELL_SIZE];
        BYTE *pbFreeHead;
        STPage *pNext;
        DWORD dwFreeCount;
    };

    static void InitPage(STPage &page);
    static BYTE *&Link(BYTE *pbCell)
    {
        return *reinterpret_cast<BYTE **>(pbCell + CELL_SIZE - sizeof(BYTE *));
    }
    void *pvTakeFurther();
    bool bGiveFurther(void *pv);
    static bool bHolds(const STPage &page, uintptr_t a);
    STPage *pOwnerOf(uintptr_t a);
    void Release(STPage *pPage);

    STPage m_first;
    STPage *m_pScan = &m_first; /* every page before this one in the chain is full */
};

#endif /* KP_SYNC_PAGEDBLOCKPOOL_H */
