/*
 * The setup library's own string allocator, for the shared texts it makes while no virtual
 * machine is there.
 *
 * The installer loads the setup library and calls its entry points without any virtual
 * machine, so the machine's string allocator, which every shared string goes through, is not
 * there either, and every text operation would answer 102.  At process attach the library
 * installs this allocator instead.  Its blocks have the machine's layout (the 16-byte header,
 * exact capacity, two terminator bytes), so every shared-string operation works on them
 * unchanged.
 *
 * A host may attach later and bind its own allocator.  From then on new texts come from the
 * host's allocator, but the texts made before stay ours: this allocator keeps the address of
 * every block it made and, placed in front of the host's, grows and frees those blocks itself
 * and hands every other block to the host.  So no text is ever freed by an allocator other
 * than the one that made it, and no operation reaches an allocator that is not there (a block
 * that is not ours with no host bound is refused with 102, never freed).
 *
 * A text made before the host attached must not be handed to the machine to keep: the machine
 * would free it itself.  The flows keep theirs.
 */
#ifndef KP_SETUP_SETUPSTRINGALLOCATOR_H
#define KP_SETUP_SETUPSTRINGALLOCATOR_H

#include "ComponentGlue.h"
#include "vmapi.h"

#include <mutex>
#include <unordered_set>

class CXSetupStringAllocator : public IXStringAllocator {
public:
    int Slot1() override { return 0; }
    int nAllocate(void *pHandleSlot, DWORD cb, DWORD dwLimit) override;
    int nReallocate(void *pHandleSlot, DWORD cb) override;
    int nFree(void *pContent) override;

    /* The host's allocator that new texts come from (null: this allocator makes them). */
    void SetHost(IXStringAllocator *pHost);
    IXStringAllocator *GetHost() const;
    /* Blocks made here and not yet freed. */
    size_t nLiveBlocks() const;
    bool bOwns(const void *pContent) const;

    ~CXSetupStringAllocator() = default;

private:
    int nAllocateOwn(void *pHandleSlot, DWORD cb, DWORD dwLimit);
    int nReallocateOwn(void *pHandleSlot, void *pContent, DWORD cb);

    mutable std::mutex m_mutex;
    std::unordered_set<const void *> m_blocks;
    IXStringAllocator *m_pHost = nullptr;
};

/* The library's one instance, made on first use. */
CXSetupStringAllocator &GetSetupStringAllocator();
/* At process detach: when none of its blocks is left, the instance goes and the support library
 * is given back the host's allocator (or none).  With blocks left it stays, so that their
 * holders can still release them. */
void ReleaseSetupStringAllocator();

/* Puts the library's allocator in front of whatever allocator the support library now uses:
 * that one (when there is one, and it is not ours already) becomes its host.  Called at
 * process attach, and after every call that may have bound a host's allocator. */
void RouteSetupStringAllocator();

/* The component's Execution: the common channel, then any allocator the call bound is put
 * behind the library's own.  Inline, so that only a module with a component object links the
 * channel. */
inline INT_PTR nExecutionSetup(int nCode, INT_PTR p, INT_PTR q)
{
    INT_PTR nResult = nExecutionComponent(nCode, p, q);
    RouteSetupStringAllocator();
    return nResult;
}

#endif /* KP_SETUP_SETUPSTRINGALLOCATOR_H */
