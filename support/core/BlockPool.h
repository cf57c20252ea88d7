/*
 * CXBlockPool: small blocks of one fixed size handed out from chunks of many blocks.
 *
 * The compiler component makes many small allocations (pooled strings, small analysis
 * records); a pool keeps them from fragmenting the heap and from costing a heap call each.
 * Requests larger than the block size go to the heap but come back through the same PoolFree,
 * so that callers never need to know where a block came from: every block carries an 8-byte
 * header {next free block, owning chunk}, and a heap block has no owning chunk.
 *
 * The chunks form a ring; a chunk whose blocks all come back is freed unless it is the last
 * one.  Every call takes the pool's critical section, so several threads may share a pool.
 */
#ifndef KP_BLOCKPOOL_H
#define KP_BLOCKPOOL_H

#include "windows.h"

struct STPoolChunk;

/* The header in front of every block handed out. */
struct STPoolBlockHeader {
    STPoolBlockHeader *pNextFree;
    STPoolChunk *pChunk; /* null for a block taken from the heap */
};

struct STPoolChunk {
    BYTE *pBlocks;
    STPoolBlockHeader *pFreeHead;
    DWORD nFree;
    DWORD nBlocks;
    STPoolChunk *pNext;
    STPoolChunk *pPrev;
};

struct CXBlockPool {
    STPoolChunk *pFirst;
    STPoolChunk *pWithFree; /* null when no chunk is known to have free blocks */
    DWORD cbBlock;
    DWORD nBlocksPerChunk;
    CRITICAL_SECTION cs;

    /* Fills a chunk with count free blocks; 0 when the heap refuses. */
    static int InitChunk(STPoolChunk *pChunk, DWORD cbBlock, DWORD nCount);
};

/* A new pool with its first chunk (the library's is 20-byte blocks, 100 a chunk); null when
 * the heap refuses. */
CXBlockPool *NewBlockPool(DWORD cbBlock = 20, DWORD nBlocksPerChunk = 100);
/* Frees the pool and every chunk still in its ring. */
void DeleteBlockPool(CXBlockPool *pPool);

void *PoolAlloc(CXBlockPool *pPool, size_t cb);
void PoolFree(CXBlockPool *pPool, void *p);

/* Chunks in the pool's ring (for tests and diagnostics). */
DWORD PoolChunkCount(CXBlockPool *pPool);

/* The library's pool: made by a component's bInitLibrary, deleted by its TermLibrary. */
extern CXBlockPool *gpBlockPool;

#endif /* KP_BLOCKPOOL_H */
