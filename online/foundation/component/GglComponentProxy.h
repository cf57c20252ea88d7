/*
 * The component proxy that pQueryProxy(60) hands the virtual machine: a CXComponentProxy (its
 * error made for component 60) behind the 35-slot table of vmonline.h.  Slots 22 and 23 make
 * the call record current while they run, so that slot 34 can give the call its text; slot 28
 * asks the machine's factory for a framework "HTTP" object and keeps it until slot 29 or the
 * proxy's end.
 *
 * A proxy whose error object could not be made still answers every slot: slot 23 then answers
 * 1 and slot 28 answers 0.
 */
#ifndef KP_ONLINE_GGLCOMPONENTPROXY_H
#define KP_ONLINE_GGLCOMPONENTPROXY_H

#include "ComponentProxy.h"
#include "vmonline.h"

class CXGglComponentProxy : public IXGglComponentProxy {
public:
    /* A new proxy, or null when the heap refuses.  When only its error cannot be made, the
     * proxy comes without one. */
    static CXGglComponentProxy *Create();
    /* A proxy over a base the caller made, whose reference it takes over; null stands for a
     * base (and error) that could not be made. */
    static CXGglComponentProxy *CreateWithBase(CXComponentProxy *pBase);

    DWORD Slot0() override { return 7; }
    DWORD Slot1() override { return 2; }
    DWORD ComponentNumber() override { return 0xFFFFFFFFu; } /* slot 2 answers -1 */
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    INT_PTR Destroy() override;
    INT_PTR Slot7() override { return 0; }
    void Slot8() override {}
    DWORD ComponentNumber2() override;
    DWORD ElementBound() override;
    DWORD Slot11() override;
    void Slot12() override {}
    void Slot13() override {}
    const WCHAR *EmptyText() override { return u""; }
    CXError *Error() override { return m_pBase ? m_pBase->GetError() : nullptr; }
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
    INT_PTR Slot28(INT_PTR, INT_PTR) override;
    void Slot29(INT_PTR, INT_PTR) override;
    INT_PTR Slot30(INT_PTR) override { return 0; }
    void Slot31(INT_PTR, INT_PTR) override {}
    void Slot32(INT_PTR, INT_PTR) override {}
    INT_PTR Slot33() override { return 1; }
    INT_PTR SetCallText(const char *pText, int cbText) override;

    DWORD Context() const { return m_dwContext; }
    DWORD Option() const { return m_dwOption; }
    DWORD OwnerThread() const { return m_dwOwnerThread; }
    DWORD CallThread() const { return m_dwCallThread; }
    IXFrameworkHttp *HttpObject() const { return m_pHttp; }
    STGglCallRecord *CurrentRecord() const { return m_pRecord; }

protected:
    /* Derived only by tests that give slots 30 and 31 work to do.  The destructor comes after
     * the machine's 35 slots in the table, so the machine never sees it. */
    explicit CXGglComponentProxy(CXComponentProxy *pBase);
    virtual ~CXGglComponentProxy();

private:
    INT_PTR RunWithRecord(DWORD dwContext, const INT_PTR *pCallRecord, bool bSecond);

    CXComponentProxy *m_pBase;
    DWORD m_dwContext = 0;
    DWORD m_dwOption = 0;
    DWORD m_dwOwnerThread;
    DWORD m_dwCallThread = 0;
    STGglCallRecord *m_pRecord = nullptr;
    IXFrameworkHttp *m_pHttp = nullptr;
};

/* Asks the machine's factory for a framework "HTTP" object for this component; when none
 * comes, the error (when there is one) holds ERR_GGL_NO_HTTP_OBJECT. */
IXFrameworkHttp *CreateHttpObject(CXError *pError);

#endif /* KP_ONLINE_GGLCOMPONENTPROXY_H */
