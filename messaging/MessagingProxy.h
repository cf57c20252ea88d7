/*
 * The component proxy that pQueryProxy(60) hands the virtual machine: the library's
 * CXComponentProxy (its error made for component 52) behind the 33-slot table the machine
 * calls.  Slots 21 to 23 run calls under a swapped call-context word; slots 28 and 29 count
 * a component-wide counter up and down, which nothing else reads.  The slots it shares with
 * the other components are written once in ComponentProxySlots.h.
 */
#ifndef KP_MESSAGING_MESSAGINGPROXY_H
#define KP_MESSAGING_MESSAGINGPROXY_H

#include "ComponentProxySlots.h"

class CXMessComponentProxy final : public CXComponentProxySlots<CXMessComponentProxy> {
public:
    /* A new proxy, or null when the heap refuses. */
    static CXMessComponentProxy *Create();

    DWORD ComponentNumber() override;
    DWORD ElementBound() override;
    INT_PTR Info(unsigned uSelector, int nIndex) override;
    DWORD SwapContext(DWORD dwContext) override;
    INT_PTR Slot28(INT_PTR, INT_PTR) override;
    void Slot29(INT_PTR, INT_PTR) override;

    /* The proxy's error from another: a copy, an assignment, or back to clear. */
    void CopyErrorFrom(const CXError &other) { Error()->CopyFrom(other); }
    void AssignError(const CXError &other) { Error()->Assign(other); }
    void ResetError() { Error()->Reset(); }

    DWORD CallThread() const { return m_dwCallThread; }
    /* The component-wide counter of slots 28 and 29. */
    static LONG Counter();

private:
    friend class CXComponentProxySlots<CXMessComponentProxy>;
    explicit CXMessComponentProxy(CXComponentProxy *pBase) : CXComponentProxySlots(pBase) {}
    ~CXMessComponentProxy() = default;

    DWORD m_dwCallThread = 0;
};

#endif /* KP_MESSAGING_MESSAGINGPROXY_H */
