/*
 * The component proxy that pQueryProxy(60) hands the virtual machine: the library's
 * CXComponentProxy (its error made for component 52) behind the 33-slot table the machine
 * calls.  Slots 21 to 23 run calls under a swapped call-context word; slots 28 and 29 count
 * a component-wide counter up and down, which nothing else reads.
 */
#ifndef KP_MESSAGING_MESSAGINGPROXY_H
#define KP_MESSAGING_MESSAGINGPROXY_H

#include "ComponentProxy.h"
#include "vmmessaging.h"

class CXMessComponentProxy final : public IXMessComponentProxy {
public:
    /* A new proxy, or null when the heap refuses. */
    static CXMessComponentProxy *Create();

    DWORD Slot0() override { return 7; }
    DWORD Slot1() override { return 2; }
    DWORD ComponentNumber() override;
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    INT_PTR Destroy() override;
    INT_PTR Slot7() override { return 0; }
    void Slot8() override {}
    DWORD ComponentNumber2() override { return ComponentNumber(); }
    DWORD ElementBound() override { return 83; }
    DWORD Slot11() override { return 1; }
    void Slot12() override {}
    void Slot13() override {}
    const WCHAR *EmptyText() override { return u""; }
    CXError *Error() override { return m_pBase->GetError(); }
    void SetOption(DWORD dwOption) override { m_dwOption = dwOption; }
    INT_PTR Forward28(INT_PTR p, INT_PTR q) override { return Slot28(p, q); }
    INT_PTR Forward29(INT_PTR p, INT_PTR q) override
    {
        Slot29(p, q);
        return 0;
    }
    INT_PTR SetOwnerThread(int nSelector, DWORD dwThread) override;
    INT_PTR Info(unsigned uSelector, int nIndex) override { return m_pBase->Info(uSelector, nIndex); }
    DWORD SwapContext(DWORD dwContext) override;
    INT_PTR RunSlot30(DWORD dwContext, const INT_PTR *pCallRecord) override;
    INT_PTR RunSlot31(DWORD dwContext, const INT_PTR *pCallRecord) override;
    INT_PTR Forward32(INT_PTR p, INT_PTR q) override
    {
        Slot32(p, q);
        return 0;
    }
    void Slot25() override {}
    void Slot26() override {}
    void *Delete(DWORD dwFlags) override;
    INT_PTR Slot28(INT_PTR, INT_PTR) override;
    void Slot29(INT_PTR, INT_PTR) override;
    INT_PTR Slot30(INT_PTR) override { return 0; }
    void Slot31(INT_PTR, INT_PTR) override {}
    void Slot32(INT_PTR, INT_PTR) override {}

    /* The proxy's error from another: a copy, an assignment, or back to clear. */
    void CopyErrorFrom(const CXError &other) { Error()->CopyFrom(other); }
    void AssignError(const CXError &other) { Error()->Assign(other); }
    void ResetError() { Error()->Reset(); }

    DWORD Context() const { return m_dwContext; }
    DWORD Option() const { return m_dwOption; }
    DWORD OwnerThread() const { return m_dwOwnerThread; }
    DWORD CallThread() const { return m_dwCallThread; }
    /* The component-wide counter of slots 28 and 29. */
    static LONG Counter();

private:
    explicit CXMessComponentProxy(CXComponentProxy *pBase);
    ~CXMessComponentProxy();

    CXComponentProxy *m_pBase;
    DWORD m_dwContext = 0;
    DWORD m_dwOption = 0;
    DWORD m_dwOwnerThread;
    DWORD m_dwCallThread = 0;
};

#endif /* KP_MESSAGING_MESSAGINGPROXY_H */
