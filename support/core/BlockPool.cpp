/*
 * CXBlockPool (see BlockPool.h).  A chunk's blocks lie in one heap block of
 * count x (block size + header) bytes; the free blocks of a chunk form a list through their
 * headers.  The pool remembers one chunk with free blocks and searches the ring only when that
 * chunk runs out, so an allocation costs no heap call except when a new chunk is needed.
 */
#include "BlockPool.h"

#include <cstdlib>
#include <cstring>
#include <new>

CXBlockPool *gpBlockPool = nullptr;

namespace {

constexpr size_t kcbHeader = sizeof(STPoolBlockHeader);

STPoolBlockHeader *HeaderOf(void *p)
{
    return reinterpret_cast<STPoolBlockHeader *>(static_cast<BYTE *>(p) - kcbHeader);
}

/* A chunk that links to itself both ways, filled with free blocks; null when the heap refuses. */
STPoolChunk *NewChunk(DWORD cbBlock, DWORD nCount)
{
    STPoolChunk *pChunk = static_cast<STPoolChunk *>(std::calloc(1, sizeof(STPoolChunk)));
    if (!pChunk)
        return nullptr;
    pChunk->pNext = pChunk;
    pChunk->pPrev = pChunk;
    if (!CXBlockPool::InitChunk(pChunk, cbBlock, nCount)) {
        std::free(pChunk);
        return nullptr;
    }
    return pChunk;
}

void FreeChunk(STPoolChunk *pChunk)
{
    std::free(pChunk->pBlocks);
    std::free(pChunk);
}

/* The first chunk after pFrom (pFrom itself not included) that has free blocks. */
STPoolChunk *FindChunkWithFree(STPoolChunk *pFrom)
{
    for (STPoolChunk *p = pFrom->pNext; p != pFrom; p = p->pNext)
        if (p->nFree > 0)
            return p;
    return nullptr;
}

class CXPoolLock {
public:
    explicit CXPoolLock(CXBlockPool *pPool) : m_pPool(pPool) { EnterCriticalSection(&pPool->cs); }
    ~CXPoolLock() { LeaveCriticalSection(&m_pPool->cs); }
    CXPoolLock(const CXPoolLock &) = delete;
    CXPoolLock &operator=(const CXPoolLock &) = delete;

private:
    CXBlockPool *m_pPool;
};

} // namespace

int CXBlockPool::InitChunk(STPoolChunk *pChunk, DWORD cbBlock, DWORD nCount)
{
    /* Blocks are spaced at pointer alignment so that every header stays aligned. */
    size_t cbStride = ((cbBlock + alignof(void *) - 1) & ~(alignof(void *) - 1)) + kcbHeader;
    BYTE *pBlocks = static_cast<BYTE *>(std::malloc(cbStride * nCount));
    if (!pBlocks)
        return 0;
    pChunk->pBlocks = pBlocks;
    pChunk->nFree = nCount;
    pChunk->nBlocks = nCount;
    for (DWORD i = 0; i < nCount; ++i) {
        STPoolBlockHeader *pHeader = reinterpret_cast<STPoolBlockHeader *>(pBlocks + i * cbStride);
        pHeader->pNextFree = i + 1 < nCount ? reinterpret_cast<STPoolBlockHeader *>(pBlocks + (i + 1) * cbStride) : nullptr;
        pHeader->pChunk = pChunk;
    }
    pChunk->pFreeHead = nCount ? reinterpret_cast<STPoolBlockHeader *>(pBlocks) : nullptr;
    return 1;
}

CXBlockPool *NewBlockPool(DWORD cbBlock, DWORD nBlocksPerChunk)
{
    if (nBlocksPerChunk == 0)
        return nullptr;
    CXBlockPool *pPool = static_cast<CXBlockPool *>(std::calloc(1, sizeof(CXBlockPool)));
    if (!pPool)
        return nullptr;
    STPoolChunk *pChunk = NewChunk(cbBlock, nBlocksPerChunk);
    if (!pChunk) {
        std::free(pPool);
        return nullptr;
    }
    InitializeCriticalSection(&pPool->cs);
    pPool->pFirst = pChunk;
    pPool->pWithFree = pChunk;
    pPool->cbBlock = cbBlock;
    pPool->nBlocksPerChunk = nBlocksPerChunk;
    return pPool;
}

/* Chunks that still hold blocks at this point are released too: nobody can give them back. */
void DeleteBlockPool(CXBlockPool *pPool)
{
    if (!pPool)
        return;
    DeleteCriticalSection(&pPool->cs);
    STPoolChunk *pChunk = pPool->pFirst;
    if (pChunk) {
        pChunk->pPrev->pNext = nullptr;
        while (pChunk) {
            STPoolChunk *pNext = pChunk->pNext;
            FreeChunk(pChunk);
            pChunk = pNext;
        }
    }
    std::free(pPool);
}

namespace {

/* The rare paths of PoolAlloc and PoolFree are kept out of line, so that the common ones (a
 * block from the known chunk, a block back to a chunk that stays) stay short: the pool takes its
 * critical section on every call, and what lies around it should cost as little as possible. */

/* A request above the block size: from the heap, with a header that names no chunk. */
__attribute__((noinline)) void *HeapBlock(size_t cb)
{
    STPoolBlockHeader *pHeader = static_cast<STPoolBlockHeader *>(std::malloc(cb + kcbHeader));
    if (!pHeader)
        return nullptr;
    pHeader->pNextFree = nullptr;
    pHeader->pChunk = nullptr;
    return pHeader + 1;
}

/* A new chunk at the ring's end, just before the first chunk, made the chunk with free
 * blocks; null when the heap refuses. */
__attribute__((noinline)) STPoolChunk *AddChunk(CXBlockPool *pPool)
{
    STPoolChunk *pChunk = NewChunk(pPool->cbBlock, pPool->nBlocksPerChunk);
    if (!pChunk)
        return nullptr;
    STPoolChunk *pFirst = pPool->pFirst;
    pChunk->pNext = pFirst;
    pChunk->pPrev = pFirst->pPrev;
    pFirst->pPrev->pNext = pChunk;
    pFirst->pPrev = pChunk;
    pPool->pWithFree = pChunk;
    return pChunk;
}

/* A chunk whose blocks have all come back, and which is not the only one: out of the ring. */
__attribute__((noinline)) void DropChunk(CXBlockPool *pPool, STPoolChunk *pChunk)
{
    pPool->pWithFree = FindChunkWithFree(pChunk);
    pChunk->pPrev->pNext = pChunk->pNext;
    pChunk->pNext->pPrev = pChunk->pPrev;
    if (pPool->pFirst == pChunk)
        pPool->pFirst = pChunk->pPrev;
    FreeChunk(pChunk);
}

} // namespace

void *PoolAlloc(CXBlockPool *pPool, size_t cb)
{
    if (cb > pPool->cbBlock)
        return HeapBlock(cb);
    CXPoolLock lock(pPool);
    STPoolChunk *pChunk = pPool->pWithFree;
    if (!pChunk && !(pChunk = AddChunk(pPool)))
        return nullptr;
    STPoolBlockHeader *pHeader = pChunk->pFreeHead;
    pChunk->pFreeHead = pHeader->pNextFree;
    if (--pChunk->nFree == 0)
        pPool->pWithFree = FindChunkWithFree(pChunk);
    return pHeader + 1;
}

void PoolFree(CXBlockPool *pPool, void *p)
{
    if (!p)
        return;
    STPoolBlockHeader *pHeader = HeaderOf(p);
    STPoolChunk *pChunk = pHeader->pChunk;
    if (!pChunk) {
        std::free(pHeader);
        return;
    }
    CXPoolLock lock(pPool);
    pHeader->pNextFree = pChunk->pFreeHead;
    pChunk->pFreeHead = pHeader;
    if (++pChunk->nFree == pChunk->nBlocks && pChunk->pNext != pChunk)
        DropChunk(pPool, pChunk);
}

DWORD PoolChunkCount(CXBlockPool *pPool)
{
    CXPoolLock lock(pPool);
    DWORD n = 1;
    for (STPoolChunk *p = pPool->pFirst->pNext; p != pPool->pFirst; p = p->pNext)
        ++n;
    return n;
}
