/*
 * CXChainedBlockPool: fixed-size blocks handed out from a chain of pages, the first page
 * standing for the pool.  Each page is one C-heap allocation: its header, then its blocks.
 *
 * A freed block goes to the head of its page's free list, its first pointer-sized bytes
 * linking the next; so a block is at least a pointer wide (a smaller size is raised to it).
 * A page's block area holds at most 65,500 bytes and its counts are 16-bit.  A page other than
 * the first is freed when its last block comes back.  Nothing is shared between threads.
 */
#ifndef KP_MESSAGING_CHAINEDBLOCKPOOL_H
#define KP_MESSAGING_CHAINEDBLOCKPOOL_H

#include "windows.h"

struct STBlockPage {
    STBlockPage *pNext; /* the next page of the chain, null at the end */
    WORD wGrowth;       /* how the next page is sized; the same in every page of a pool */
    WORD wBlockSize;
    WORD wUsed;
    WORD wCapacity;
    void *pFree;        /* first freed block of this page */
    BYTE *pEnd;         /* first byte after the page's last block */
};

enum : DWORD {
    BLOCKPOOL_MAX_AREA = 65500,  /* bytes of blocks in one page, and the largest block */
    BLOCKPOOL_MAX_PAGE = 65535,  /* page bytes a growth factor may ask for */
    BLOCKPOOL_GROWTH_BYTES = 100 /* a growth above this is the next page's bytes itself */
};

class CXChainedBlockPool {
public:
    /* The first page, or null for a block size above 65,500 or when the heap refuses. */
    static STBlockPage *Create(DWORD cbBlock, DWORD cbPage, WORD wGrowth);
    static void *Alloc(STBlockPage *pPool);
    /* A pointer that is no block of the pool is ignored. */
    static void Free(STBlockPage *pPool, void *pBlock);
    /* The block at that ordinal counting the pages' used blocks in chain order; a new block when
     * the ordinal is the number in use; null beyond. */
    static void *BlockAt(STBlockPage *pPool, DWORD nOrdinal);
    static DWORD UsedCount(const STBlockPage *pPool);
    /* Each page's bytes, header included, taken modulo 65,536. */
    static DWORD TotalBytes(const STBlockPage *pPool);
    static void Reset(STBlockPage *pPool);
    static void Destroy(STBlockPage *pPool);
};

#endif /* KP_MESSAGING_CHAINEDBLOCKPOOL_H */
