/*
 * The automated-test component's proxy: pQueryProxy(60) hands the machine a new one, which the
 * machine calls slot by slot through the 33-slot component-proxy table it shares with the other
 * components (declared with the messaging component's, vmmessaging.h).  It carries a CXError of
 * component 54 and the thread that asked for it.  The slots that answer differently from the
 * other components: 10 answers 44, 18 passes its two arguments on to 29, 20 asks this
 * library's InfoComposante, 28 answers 1; 29, 31 and 32 do nothing.  The slots themselves are
 * written once in ComponentProxySlots.h.
 */
#ifndef KP_TESTRUNNER_TESTCOMPONENTPROXY_H
#define KP_TESTRUNNER_TESTCOMPONENTPROXY_H

#include "ComponentProxySlots.h"

class CXTestComponentProxy final : public CXComponentProxySlots<CXTestComponentProxy> {
public:
    /* A new proxy, or null when the heap refuses. */
    static CXTestComponentProxy *Create();

    DWORD ComponentNumber() override;
    DWORD ElementBound() override;
    INT_PTR Info(unsigned uSelector, int nIndex) override;

private:
    friend class CXComponentProxySlots<CXTestComponentProxy>;
    explicit CXTestComponentProxy(CXComponentProxy *pBase) : CXComponentProxySlots(pBase) {}
    ~CXTestComponentProxy() = default;
};

#endif /* KP_TESTRUNNER_TESTCOMPONENTPROXY_H */
