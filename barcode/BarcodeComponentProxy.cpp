/*
 * The bar-code component proxy (see BarcodeComponentProxy.h).
 */
#include "BarcodeComponentProxy.h"

#include "BarcodeCodes.h"
#include "BarcodeGlue.h"
#include "BarcodeLanguage.h"

#include <mutex>
#include <new>
#include <unordered_set>

namespace {

// The function-local static is built on the first call, once even if threads race, so it does not
// depend on static initialisation order.
std::mutex &LiveLock()
{
    static std::mutex s_lock;
    return s_lock;
}

std::unordered_set<const void *> &LiveProxies()
{
    static std::unordered_set<const void *> s_proxies;
    return s_proxies;
}

} // namespace

CXBarcodeComponentProxy::CXBarcodeComponentProxy(CXComponentProxy *pBase) : CXComponentProxySlots(pBase)
{
    /* A proxy the list cannot take still serves the machine; only a function handed it
     * reports nowhere. */
    try {
        std::lock_guard<std::mutex> lock(LiveLock());
        // The key is the address of the IXMessComponentProxy base, the pointer pQueryProxy hands
        // out; a plain this could differ from it.
        LiveProxies().insert(static_cast<const IXMessComponentProxy *>(this));
    } catch (const std::bad_alloc &) {
    }
}

CXBarcodeComponentProxy::~CXBarcodeComponentProxy()
{
    std::lock_guard<std::mutex> lock(LiveLock());
    // Erasing an absent key does nothing, so a proxy whose insertion failed is destroyed normally.
    LiveProxies().erase(static_cast<const IXMessComponentProxy *>(this));
}

CXBarcodeComponentProxy *CXBarcodeComponentProxy::Create() { return CXComponentProxySlots::Create(&gstComponentDesc); }

CXBarcodeComponentProxy *CXBarcodeComponentProxy::FromService(const void *pService)
{
    if (!pService)
        return nullptr;
    std::lock_guard<std::mutex> lock(LiveLock());
    if (!LiveProxies().count(pService))
        return nullptr;
    // The void pointer must return to IXMessComponentProxy, the type it was registered as, before
    // the downcast. The lock ends on return, so the caller must keep the proxy alive while using
    // it.
    return static_cast<CXBarcodeComponentProxy *>(static_cast<IXMessComponentProxy *>(const_cast<void *>(pService)));
}

DWORD CXBarcodeComponentProxy::ComponentNumber() { return BARCODE_COMPONENT_NUMBER; }

DWORD CXBarcodeComponentProxy::ElementBound() { return BARCODE_ELEMENT_BOUND; }

INT_PTR CXBarcodeComponentProxy::Info(unsigned uSelector, int nIndex)
{
    return nBarcodeInfoComposante(uSelector, nIndex);
}
