/*
 * The setup library's process events (see DllProcessEvent.h).
 */
#include "DllProcessEvent.h"

#include "Error.h"
#include "ModuleResources.h"
#include "SetupStringAllocator.h"
#include "VmServices.h"

#include <new>

namespace {

/* The character set and locale the installer's texts are compared in. */
constexpr int kSetupCharset = 0;
constexpr DWORD kSetupLocale = 1036;

CXCollation *gpSetupCollation = nullptr;

CXCollation *NewCollation() { return new (std::nothrow) CXCollation; }

PFN_NEW_COLLATION gpfnNewCollation = NewCollation;

BOOL OnAttach(HINSTANCE hInstance)
{
    if (gpSetupCollation)
        return TRUE;
    /* This library's errors carry the information ids 1-33 only. */
    SelectErrorInfoBuild(true);
    CXCollation *pCollation = gpfnNewCollation();
    if (!pCollation)
        return FALSE;
    pCollation->SetCharset(kSetupCharset, kSetupLocale);
    gpSetupCollation = pCollation;
    SetTextServices(pCollation);
    /* Shared texts work before any host has bound its allocator (SetupStringAllocator.h).  Only
     * once the attach cannot fail: a refused load gets no detach to give it back. */
    RouteSetupStringAllocator();
    /* The module's own file and resources: the install descriptor and the message texts. */
    InitResourceModule(hInstance);
    return TRUE;
}

void OnDetach()
{
    CXCollation *pCollation = gpSetupCollation;
    if (!pCollation)
        return;
    TermResourceModule();
    /* Whatever service is kept now (ours, or one a host installed), none may outlive the
     * library: the support library must not call into a deleted object. */
    SetTextServices(nullptr);
    gpSetupCollation = nullptr;
    pCollation->ClearState();
    delete pCollation;
    ReleaseSetupStringAllocator();
}

} // namespace

BOOL OnDllProcessEvent(HINSTANCE hInstance, DWORD dwReason)
{
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        return OnAttach(hInstance);
    case DLL_PROCESS_DETACH:
        OnDetach();
        return TRUE;
    default:
        return TRUE;
    }
}

CXCollation *GetSetupCollation() { return gpSetupCollation; }

void SetCollationFactory(PFN_NEW_COLLATION pfnNew) { gpfnNewCollation = pfnNew ? pfnNew : NewCollation; }
