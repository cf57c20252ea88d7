/*
 * The paged cell pool (see PagedBlockPool.h).
 */
#include "PagedBlockPool.h"

#include <cstdint>
#include <new>

CXPagedBlockPool::CXPagedBlockPool() { InitPage(m_first); }

CXPagedBlockPool::~CXPagedBlockPool()
{
    STPage *p = m_first.pNext;
    while (p) {
        STPage *pNext = p->pNext;
        delete p;
        p = pNext;
    }
}

BYTE *&CXPagedBlockPool::Link(BYTE *pbCell)
{
    return *reinterpret_cast<BYTE **>(pbCell + CELL_SIZE - sizeof(BYTE *));
}

/* Cell i links to cell i + 1, the last to nothing. */
void CXPagedBlockPool::InitPage(STPage &page)
{
    for (DWORD i = 0; i < CELLS_PER_PAGE; ++i) {
        BYTE *pbCell = page.abCells + i * CELL_SIZE;
        Link(pbCell) = i + 1 < CELLS_PER_PAGE ? pbCell + CELL_SIZE : nullptr;
    }
    page.pbFreeHead = page.abCells;
    page.pNext = nullptr;
    page.dwFreeCount = CELLS_PER_PAGE;
}

void *CXPagedBlockPool::pvTake()
{
    STPage *pLast = &m_first;
    for (STPage *p = &m_first; p; p = p->pNext) {
        pLast = p;
        if (p->pbFreeHead) {
            BYTE *pbCell = p->pbFreeHead;
            p->pbFreeHead = Link(pbCell);
            --p->dwFreeCount;
            return pbCell;
        }
    }
    STPage *pNew = new (std::nothrow) STPage;
    if (!pNew)
        return nullptr;
    InitPage(*pNew);
    pLast->pNext = pNew;
    BYTE *pbCell = pNew->pbFreeHead;
    pNew->pbFreeHead = Link(pbCell);
    --pNew->dwFreeCount;
    return pbCell;
}

bool CXPagedBlockPool::bGive(void *pv)
{
    if (!pv)
        return false;
    uintptr_t a = reinterpret_cast<uintptr_t>(pv);
    for (STPage *p = &m_first; p; p = p->pNext) {
        uintptr_t start = reinterpret_cast<uintptr_t>(p->abCells);
        if (a < start || a >= start + sizeof p->abCells)
            continue;
        BYTE *pbCell = p->abCells + (a - start) / CELL_SIZE * CELL_SIZE;
        /* A page whose cells are all free cannot take one more back: a second give of a cell
         * is refused there (elsewhere it is the caller's fault, as with any heap). */
        if (p->dwFreeCount >= CELLS_PER_PAGE)
            return false;
        Link(pbCell) = p->pbFreeHead;
        p->pbFreeHead = pbCell;
        ++p->dwFreeCount;
        ReleaseEmptyPages();
        return true;
    }
    return false;
}

void CXPagedBlockPool::ReleaseEmptyPages()
{
    STPage *pPrev = &m_first;
    while (STPage *p = pPrev->pNext) {
        if (p->dwFreeCount == CELLS_PER_PAGE) {
            pPrev->pNext = p->pNext;
            delete p;
        } else {
            pPrev = p;
        }
    }
}

DWORD CXPagedBlockPool::dwPageCount() const
{
    DWORD n = 0;
    for (const STPage *p = &m_first; p; p = p->pNext)
        ++n;
    return n;
}
