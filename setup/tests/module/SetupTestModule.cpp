/*
 * The setup test module (see SetupTestModule.h).  Its DllMain runs the setup library's process
 * events around the library entry of every component, as KP180MSI.dll does.
 */
#include "SetupTestModule.h"

#include "ComponentGlue.h"
#include "SharedString.h"
#include "DllProcessEvent.h"
#include "SetupStringAllocator.h"
#include "TextCompare.h"
#include "TextCore.h"
#include "VmServices.h"

#include <cstdlib>
#include <new>

// Builds a loadable component around the setup library's code and exports thin KpSetupTest_
// wrappers, so a test can reach internal routines through GetProcAddress. The wrappers pass their
// arguments straight on and keep no state, except for four text slots that hold shared strings
// between calls.
CXComponentObject *NewComponentObject() { return new (std::nothrow) CXComponentObject; }

extern "C" BOOL bInitLibrary(HMODULE hModule) { return bInitLibraryCommon(hModule); }

extern "C" void TermLibrary() { TermLibraryCommon(); }

/* $KP_SETUP_TEST_REFUSE_COLLATION makes the collation's allocation fail at attach, so that a
 * test sees the load refused. */
static CXCollation *NewNoCollation() { return nullptr; }

KP_EXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pvReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        // The factory must be chosen before the process event, which creates the collation from
        // it.
        SetCollationFactory(getenv("KP_SETUP_TEST_REFUSE_COLLATION") ? NewNoCollation : nullptr);
        // Returning FALSE at process attach makes the loader refuse the library; the common entry
        // has not run by then.
        if (!OnDllProcessEvent(hModule, dwReason))
            return FALSE;
        return DllMainLibrary(hModule, dwReason, pvReserved);
    }
    // Outside attach the order is reversed, so the common entry finishes while the collation is
    // still in place.
    BOOL bResult = DllMainLibrary(hModule, dwReason, pvReserved);
    OnDllProcessEvent(hModule, dwReason);
    return bResult;
}

KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q) { return nExecutionSetup(nCode, p, q); }

KP_EXPORT int KpSetupTest_MapString(DWORD dwFlags, WCHAR *pDst, int cchDst, const WCHAR *pSrc, int cchSrc)
{
    return nMapString(dwFlags, pDst, cchDst, pSrc, cchSrc);
}

KP_EXPORT int KpSetupTest_CompareNoCase(const WCHAR *a, const WCHAR *b) { return nCompareNoCase(a, b); }

KP_EXPORT int KpSetupTest_CompareEx(const char *a, const char *b, DWORD dwFlags)
{
    return nVmCompareStringsEx(a, b, dwFlags);
}

KP_EXPORT void *KpSetupTest_GetService() { return GetTextServices(); }

KP_EXPORT void *KpSetupTest_GetCollation() { return static_cast<IXTextService *>(GetSetupCollation()); }

static CXSharedString gaHeldTexts[4];

// Valid slots are 0 to 3; any other index gives null, which the callers turn into
// VMERR_NULL_OPERAND.
static CXSharedString *pHeldText(int i) { return i >= 0 && i < 4 ? &gaHeldTexts[i] : nullptr; }

KP_EXPORT int KpSetupTest_HoldText(int i, const WCHAR *pszText)
{
    CXSharedString *p = pHeldText(i);
    if (!p)
        return VMERR_NULL_OPERAND;
    // A null text empties the slot, which is how a test gives the block back.
    return pszText ? p->AssignN(pszText, -1) : p->Release();
}

KP_EXPORT int KpSetupTest_AppendText(int i, const WCHAR *pszText)
{
    CXSharedString *p = pHeldText(i);
    return p ? p->AppendN(pszText, -1) : VMERR_NULL_OPERAND;
}

KP_EXPORT long KpSetupTest_OwnTextBlocks() { return static_cast<long>(GetSetupStringAllocator().nLiveBlocks()); }
