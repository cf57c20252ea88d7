/*
 * The library-wide CEMAPI state (see MapiLibrary.h).  The virtual machine calls on one thread,
 * so the state takes no lock.
 */
#include "MapiLibrary.h"

#include "MessagingDesc.h"

// Resolves the CEMAPI entry points at run time and keeps one initialised state for all counted
// users. bMapiLoad loads the module, binds the entries and initialises, and sets gbReady only
// after the last step, so a repeated call either returns at once or tries again after a failure.
// When MapiUserLeave brings the count to zero, Unload undoes those steps in reverse.
STMapiEntries gMapi = {};

namespace {

HMODULE ghMapi = nullptr;
bool gbReady = false;
int gnUsers = 0;

template <typename T>
bool Bind(T &pfn, const char *pszName)
{
    pfn = reinterpret_cast<T>(GetProcAddressA(ghMapi, pszName));
    return pfn != nullptr;
}

/* The six entries, in the order the component has always bound them; the first missing stops. */
bool BindAll()
{
    return Bind(gMapi.pfnInitialize, "MAPIInitialize") && Bind(gMapi.pfnUninitialize, "MAPIUninitialize") &&
           Bind(gMapi.pfnLogonEx, "MAPILogonEx") && Bind(gMapi.pfnFreeProws, "FreeProws") &&
           Bind(gMapi.pfnFreeBuffer, "MAPIFreeBuffer") && Bind(gMapi.pfnAllocateBuffer, "MAPIAllocateBuffer");
}

void Raise(CXError *pError, DWORD dwSystemCode)
{
    if (!pError)
        return;
    pError->SetError(&gstComponentDesc, MESS_ERR_MAPI_UNAVAILABLE);
    pError->SetSystemErrorNoArgs(dwSystemCode);
}

void Unload()
{
    // The module can be loaded without being initialised, so the uninitialise call depends on
    // gbReady and not on the module handle.
    if (gbReady && gMapi.pfnUninitialize)
        gMapi.pfnUninitialize();
    gbReady = false;
    if (ghMapi)
        FreeLibrary(ghMapi);
    ghMapi = nullptr;
    gMapi = STMapiEntries{};
}

} // namespace

int bMapiLoad(CXError *pError)
{
    if (gbReady)
        return 1;
    if (!ghMapi)
        ghMapi = LoadLibraryW(u"\\Windows\\CeMapi.dll");
    if (!ghMapi || !BindAll()) {
        if (ghMapi)
            FreeLibrary(ghMapi);
        ghMapi = nullptr;
        // A partial binding is wiped, because the free functions below test only their own entry
        // for null.
        gMapi = STMapiEntries{};
        Raise(pError, 1);
        return 0;
    }
    HRESULT hr = gMapi.pfnInitialize(nullptr);
    if (hr != S_OK) {
        Raise(pError, static_cast<DWORD>(hr));
        return 0;
    }
    gbReady = true;
    return 1;
}

bool bMapiReady() { return gbReady; }

void MapiUserJoin() { gnUsers++; }

void MapiUserLeave()
{
    // A leave without a matching join is ignored, so the count cannot go below zero.
    if (gnUsers > 0 && --gnUsers == 0)
        Unload();
}

void MapiFreeBuffer(void *p)
{
    if (p && gMapi.pfnFreeBuffer)
        gMapi.pfnFreeBuffer(p);
}

void MapiFreeRows(SRowSet *pRows)
{
    if (pRows && gMapi.pfnFreeProws)
        gMapi.pfnFreeProws(pRows);
}
