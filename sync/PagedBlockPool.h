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
 */
#ifndef KP_SYNC_PAGEDBLOCKPOOL_H
#define KP_SYNC_PAGEDBLOCKPOOL_H

#include "windows.h"

class CXPagedBlockPool {
public:
    enum : DWORD { CELL_SIZE = 32, CELLS_PER_PAGE = 128 };

    CXPagedBlockPool();
    ~CXPagedBlockPool();
    CXPagedBlockPool(const CXPagedBlockPool &) = delete;
    CXPagedBlockPool &operator=(const CXPagedBlockPool &) = delete;

    /* A free cell, or null when every page is full and no page can be had. */
    void *pvTake();
    /* Gives back the cell that holds the address (any byte of it); false, and nothing done,
     * for an address in no page. */
    bool bGive(void *pv);

    DWORD dwPageCount() const;

private:
    struct STPage {
        alignas(16) BYTE abCells[CELLS_PER_PAGE * CELL_SIZE];
        BYTE *pbFreeHead;
        STPage *pNext;
        DWORD dwFreeCount;
    };

    static void InitPage(STPage &page);
    static BYTE *&Link(BYTE *pbCell);
    void ReleaseEmptyPages();

    STPage m_first;
};

#endif /* KP_SYNC_PAGEDBLOCKPOOL_H */
