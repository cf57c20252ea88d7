/*
 * The 33-slot component proxy that a component's pQueryProxy(60) hands the virtual machine,
 * written once for every component.  The machine calls it slot by slot through its table
 * (vmmessaging.h), so the interface's layout is kept as it stands: the class adds no virtual
 * function of its own, and slot 27 stays the deleting destructor, which is why the proxy is a
 * template over the component's own class (the destructor it runs is that class's) rather than
 * a base with a virtual destructor.
 *
 * Behind the slots stands the support library's CXComponentProxy (an error made for the
 * component), the call-context word that slots 30 and 31 swap around a call, the option of
 * slot 16, and the thread that asked for the proxy.  A component class derives from
 * CXComponentProxySlots<itself> and gives its component number, its element bound and its
 * InfoComposante; it may answer other slots in its own way by overriding them.
 */
#ifndef KP_COMPONENTPROXYSLOTS_H
#define KP_COMPONENTPROXYSLOTS_H

#include "ComponentProxy.h"
#include "vmmessaging.h"
#include "windows.h"

#include <new>

template <class TProxy>
class CXComponentProxySlots : public IXMessComponentProxy {
public:
    /* A new proxy of the component that pDesc describes, or null when the heap refuses. */
    static TProxy *Create(const STComponentDesc *pDesc)
    {
        CXComponentProxy *pBase = CXComponentProxy::Create(pDesc);
        if (!pBase)
            return nullptr;
        TProxy *pProxy = new (std::nothrow) TProxy(pBase);
        if (!pProxy)
            pBase->Release();
        return pProxy;
    }

    DWORD Slot0() override { return 7; }
    DWORD Slot1() override { return 2; }
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    INT_PTR Destroy() override
    {
        Delete(1);
        return 0;
    }
    INT_PTR Slot7() override { return 0; }
    void Slot8() override {}
    DWORD ComponentNumber2() override { return ComponentNumber(); }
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
    /* Selector 1 names the thread that owns the proxy; any other is refused. */
    INT_PTR SetOwnerThread(int nSelector, DWORD dwThread) override
    {
        if (nSelector != 1)
            return 0;
        m_dwOwnerThread = dwThread;
        return 1;
    }
    DWORD SwapContext(DWORD dwContext) override
    {
        DWORD dwOld = m_dwContext;
        m_dwContext = dwContext;
        return dwOld;
    }
    /* Slots 30 and 31 run under the caller's context word and give the proxy's own back; their
     * arguments are the call record's third and fourth words. */
    INT_PTR RunSlot30(DWORD dwContext, const INT_PTR *pCallRecord) override
    {
        DWORD dwSaved = SwapContext(dwContext);
        INT_PTR nResult = Slot30(pCallRecord ? pCallRecord[2] : 0);
        SwapContext(dwSaved);
        return nResult;
    }
    INT_PTR RunSlot31(DWORD dwContext, const INT_PTR *pCallRecord) override
    {
        DWORD dwSaved = SwapContext(dwContext);
        Slot31(pCallRecord ? pCallRecord[2] : 0, pCallRecord ? pCallRecord[3] : 0);
        SwapContext(dwSaved);
        return Error()->GetState() == ERROR_STATE_CLEAR ? 1 : 0;
    }
    INT_PTR Forward32(INT_PTR p, INT_PTR q) override
    {
        Slot32(p, q);
        return 0;
    }
    void Slot25() override {}
    void Slot26() override {}
    /* Slot 27: bit 0 frees the memory as well; the object's address is answered either way. */
    void *Delete(DWORD dwFlags) override
    {
        TProxy *pSelf = static_cast<TProxy *>(this);
        if (dwFlags & 1)
            delete pSelf;
        else
            pSelf->~TProxy();
        return this;
    }
    INT_PTR Slot28(INT_PTR, INT_PTR) override { return 1; }
    void Slot29(INT_PTR, INT_PTR) override {}
    INT_PTR Slot30(INT_PTR) override { return 0; }
    void Slot31(INT_PTR, INT_PTR) override {}
    void Slot32(INT_PTR, INT_PTR) override {}

    DWORD Context() const { return m_dwContext; }
    DWORD Option() const { return m_dwOption; }
    DWORD OwnerThread() const { return m_dwOwnerThread; }

protected:
    explicit CXComponentProxySlots(CXComponentProxy *pBase) : m_pBase(pBase), m_dwOwnerThread(GetCurrentThreadId()) {}
    ~CXComponentProxySlots() { m_pBase->Release(); }

    CXComponentProxy *m_pBase;

private:
    DWORD m_dwContext = 0;
    DWORD m_dwOption = 0;
    DWORD m_dwOwnerThread;
};

#endif /* KP_COMPONENTPROXYSLOTS_H */
