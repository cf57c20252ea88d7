/*
 * The payload of a host-class type (see HostClassPayload.h).
 */
#include "session/HostClassPayload.h"

#include <new>

// Ties one host class reference to each payload: New takes it, DeleteThis, not the destructor,
// returns it.
CXHostClassPayload *CXHostClassPayload::New(IXHostClass *pClass)
{
    if (!pClass)
        return nullptr;
    CXHostClassPayload *pPayload = new (std::nothrow) CXHostClassPayload(pClass);
    if (pPayload)
        pClass->AddRef();
    return pPayload;
}

void CXHostClassPayload::DeleteThis(int nFree)
{
    m_pClass->Release();
    m_pClass = nullptr;
    // With nFree 0 the memory stays allocated, its class pointer already null.
    if (nFree)
        delete this;
}
