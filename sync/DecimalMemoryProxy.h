/*
 * CXDecimalMemoryProxy: the memory proxy that pQueryProxy(102) hands out.
 *
 * Every block it gives is a 32-byte cell of its paged pool holding one decimal: a copy of the
 * source decimal or the default decimal (precision 38, scale 0, value 0).  A source is copied
 * only when it is a live decimal of this proxy, found by its cell without a call through it;
 * any other source (the machine's own numeric object, a freed decimal, an object of another
 * kind) gets null, as a failed allocation does.  One critical
 * section serialises the pool, so any thread may allocate and free.  The provider keeps one
 * static proxy; tests make their own.
 */
#ifndef KP_SYNC_DECIMALMEMORYPROXY_H
#define KP_SYNC_DECIMALMEMORYPROXY_H

#include "Decimal38.h"
#include "PagedBlockPool.h"

class CXDecimalMemoryProxy final : public IXDecimalProxy {
public:
    CXDecimalMemoryProxy();
    ~CXDecimalMemoryProxy();
    CXDecimalMemoryProxy(const CXDecimalMemoryProxy &) = delete;
    CXDecimalMemoryProxy &operator=(const CXDecimalMemoryProxy &) = delete;

    /* Null when no cell can be had, or when the source is not one of this proxy's live
     * decimals. */
    IXDecimal38 *Allocate(const IXDecimal38 *pSource, INT_PTR nUnused1, INT_PTR nUnused2) override;
    /* Null does nothing; an address in no page of this proxy is ignored. */
    void Free(void *pCell) override;
    int Third() override { return 1; }

    DWORD dwPageCount();

private:
    CRITICAL_SECTION m_cs;
    CXPagedBlockPool m_pool;
};

/* The provider's own proxy, made on first use. */
CXDecimalMemoryProxy &SyncDecimalProxy();

#endif /* KP_SYNC_DECIMALMEMORYPROXY_H */
