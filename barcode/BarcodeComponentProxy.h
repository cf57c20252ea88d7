/*
 * The bar-code component's proxy: pQueryProxy(60) hands the machine a new one, which the
 * machine calls slot by slot through the 33-slot component-proxy table every component shares
 * (vmmessaging.h).  It carries a CXError of component 40 and the thread that asked for it.  The
 * language functions receive it as their service object and report their failures on its
 * error (slot 14).
 */
#ifndef KP_BARCODE_COMPONENTPROXY_H
#define KP_BARCODE_COMPONENTPROXY_H

#include "ComponentProxy.h"
#include "vmmessaging.h"

class CXBarcodeComponentProxy final : public IXMessComponentProxy {
public:
    /* A new proxy, or null when the heap refuses. */
    static CXBarcodeComponentProxy *Create();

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
    DWORD ElementBound() override;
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
    INT_PTR Info(unsigned uSelector, int nIndex) override;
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
    INT_PTR Slot28(INT_PTR, INT_PTR) override { return 1; }
    void Slot29(INT_PTR, INT_PTR) override {}
    INT_PTR Slot30(INT_PTR) override { return 0; }
    void Slot31(INT_PTR, INT_PTR) override {}
    void Slot32(INT_PTR, INT_PTR) override {}

    DWORD OwnerThread() const { return m_dwOwnerThread; }

private:
    explicit CXBarcodeComponentProxy(CXComponentProxy *pBase);
    ~CXBarcodeComponentProxy();

    CXComponentProxy *m_pBase;
    DWORD m_dwContext = 0;
    DWORD m_dwOption = 0;
    DWORD m_dwOwnerThread;
};

#endif /* KP_BARCODE_COMPONENTPROXY_H */
