/*
 * The bar-code component's proxy: pQueryProxy(60) hands the machine a new one, which the
 * machine calls slot by slot through the 33-slot component-proxy table every component shares
 * (vmmessaging.h), written once in
 * ComponentProxySlots.h.  It carries a CXError of component 40 and the thread that asked for it.  The
 * language functions receive it as their service object and report their failures on its
 * error (slot 14).
 */
#ifndef KP_BARCODE_COMPONENTPROXY_H
#define KP_BARCODE_COMPONENTPROXY_H

#include "ComponentProxySlots.h"

class CXBarcodeComponentProxy final : public CXComponentProxySlots<CXBarcodeComponentProxy> {
public:
    /* A new proxy, or null when the heap refuses. */
    static CXBarcodeComponentProxy *Create();
    /* The live proxy of this library behind the service object the machine hands a language
     * function, found by address alone; null for an object of any other kind. */
    static CXBarcodeComponentProxy *FromService(const void *pService);

    DWORD ComponentNumber() override;
    DWORD ElementBound() override;
    INT_PTR Info(unsigned uSelector, int nIndex) override;

private:
    friend class CXComponentProxySlots<CXBarcodeComponentProxy>;
    explicit CXBarcodeComponentProxy(CXComponentProxy *pBase);
    ~CXBarcodeComponentProxy();
};

#endif /* KP_BARCODE_COMPONENTPROXY_H */
