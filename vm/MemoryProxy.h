/*
 * The machine's memory proxy (pQueryProxy(PROXY_MEMORY)): zeroed blocks that libraries take
 * from the machine and give back.  It counts the blocks handed out and not yet released, so
 * tests can prove nothing leaks across the boundary.
 */
#ifndef KP_VM_MEMORYPROXY_H
#define KP_VM_MEMORYPROXY_H

#include "vmapi.h"

#include <atomic>

class CXVmMemoryProxy final : public IXMemoryProxy {
public:
    static CXVmMemoryProxy &Instance();

    void *pAllocate(DWORD cb) override;
    void Release(void *pBlock) override;

    long nLiveBlocks() const { return m_nLive.load(); }

private:
    CXVmMemoryProxy() = default;

    std::atomic<long> m_nLive{0};
};

#endif /* KP_VM_MEMORYPROXY_H */
