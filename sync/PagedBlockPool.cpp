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

/* The scan page is full: the walk goes on down the chain, and grows it at its end. */
void *CXPagedBlockPool::pvTakeFurther()
{
    STPage *pLast = m_pScan;
    for (STPage *p = m_pScan; p; p = p->pNext) {
        pLast = p;
        if (!p->pbFreeHead)
            continue;
        m_pScan = p;
        BYTE *pbCell = p->pbFreeHead;
        p->pbFreeHead = Link(pbCell);
        --p->dwFreeCount;
        return pbCell;
    }
    STPage *pNew = new (std::nothrow) STPage;
    if (!pNew)
        return nullptr;
    InitPage(*pNew);
    pLast->pNext = pNew;
    m_pScan = pNew;
    BYTE *pbCell = pNew->pbFreeHead;
    pNew->pbFreeHead = Link(pbCell);
    --pNew->dwFreeCount;
    return pbCell;
}

bool CXPagedBlockPool::bHolds(const STPage &page, uintptr_t a)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(page.abCells);
    return a >= start && a < start + sizeof page.abCells;
}

/* The page the last cell came from is the likeliest owner; the chain is walked otherwise. */
CXPagedBlockPool::STPage *CXPagedBlockPool::pOwnerOf(uintptr_t a)
{
    if (bHolds(*m_pScan, a))
        return m_pScan;
    for (STPage *p = &m_first; p; p = p->pNext) {
        if (bHolds(*p, a))
            return p;
    }
    return nullptr;
}

bool CXPagedBlockPool::bIsTaken(const void *pv)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(pv);
    const STPage *p = pv ? pOwnerOf(a) : nullptr;
    if (!p || (a - reinterpret_cast<uintptr_t>(p->abCells)) % CELL_SIZE != 0)
        return false;
    /* A page's free list holds at most its cells: the walk is bounded. */
    DWORD n = 0;
    for (BYTE *pbFree = p->pbFreeHead; pbFree && n < CELLS_PER_PAGE; pbFree = Link(pbFree), ++n)
        if (pbFree == pv)
            return false;
    return true;
}

/* Every case the inline give leaves: another page, a page that empties, a stray address. */
bool CXPagedBlockPool::bGiveFurther(void *pv)
{
    if (!pv)
        return false;
    const uintptr_t a = reinterpret_cast<uintptr_t>(pv);
    STPage *p = pOwnerOf(a);
    if (!p)
        return false;
    /* A page whose cells are all free cannot take one more back: a second give of a cell
     * is refused there (elsewhere it is the caller's fault, as with any heap). */
    if (p->dwFreeCount >= CELLS_PER_PAGE)
        return false;
    BYTE *pbCell = p->abCells + (a - reinterpret_cast<uintptr_t>(p->abCells)) / CELL_SIZE * CELL_SIZE;
    Link(pbCell) = p->pbFreeHead;
    p->pbFreeHead = pbCell;
    ++p->dwFreeCount;
    /* A free cell may now lie before the scan start; the first page is a safe start. */
    if (p != m_pScan)
        m_pScan = &m_first;
    if (p->dwFreeCount == CELLS_PER_PAGE && p != &m_first)
        Release(p);
    return true;
}

/* Unlinks and frees an emptied page; pages before it stay as they were. */
void CXPagedBlockPool::Release(STPage *pPage)
{
    STPage *pPrev = &m_first;
    while (pPrev->pNext != pPage)
        pPrev = pPrev->pNext;
    pPrev->pNext = pPage->pNext;
    if (m_pScan == pPage)
        m_pScan = &m_first;
    delete pPage;
}

DWORD CXPagedBlockPool::dwPageCount() const
{
    DWORD n = 0;
    for (const STPage *p = &m_first; p; p = p->pNext)
        ++n;
    return n;
}
