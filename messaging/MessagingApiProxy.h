/*
 * CXMessApiProxy: the messaging library's second proxy class (IXMessApiProxy in
 * vmmessaging.h), which nothing hands out yet.  It counts references, keeps an error made for
 * component 52, and owns one messaging interface object, destroyed through its slot 86 when the
 * proxy goes.
 */
#ifndef KP_MESSAGING_MESSAGINGAPIPROXY_H
#define KP_MESSAGING_MESSAGINGAPIPROXY_H

#include "Error.h"
#include "vmmessaging.h"

class CXMessApiProxy final : public IXMessApiProxy {
public:
    /* A new proxy with one reference, holding pApi (which may be null); null when the heap
     * refuses. */
    static CXMessApiProxy *Create(IXMessagingApi *pApi);

    LONG AddRef() override { return ++m_nRefCount; }
    LONG Release() override;
    CXError *Error() override { return &m_error; }
    IXMessagingApi *Api() override { return m_pApi; }
    INT_PTR Slot4(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot5(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot6(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot7(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot8(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot9(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot10(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot11(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot12(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot13(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot14(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot15(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot16(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot17(INT_PTR, INT_PTR) override { return 0; }
    INT_PTR Slot18(INT_PTR, INT_PTR) override { return 0; }
    void *Delete(DWORD dwFlags) override;

private:
    explicit CXMessApiProxy(IXMessagingApi *pApi);
    ~CXMessApiProxy();

    LONG m_nRefCount = 1;
    CXError m_error;
    IXMessagingApi *m_pApi;
};

/* The three proxy operations that call slot 13 of an interface with (13, n). */
INT_PTR nProxyCallSlot13First(IXSlot13Target *pTarget);
INT_PTR nProxyCallSlot13Second(IXSlot13Target *pTarget);
INT_PTR nProxyCallSlot13Third(IXSlot13Target *pTarget);

#endif /* KP_MESSAGING_MESSAGINGAPIPROXY_H */
