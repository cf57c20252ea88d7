/*
 * The "ObjGate" gate and its use count.  See ObjGate.h.
 */
#include "ObjGate.h"

#include "ComponentGlue.h"
#include "Error.h"
#include "TestFunctions.h"
#include "TestRunnerDesc.h"
#include "TestSupportBuilds.h"

namespace {

// Shares one gate object among its users through three globals. The first BindObjGate creates and
// checks it, later calls hand out the same pointer, and the ReleaseObjGate that brings the count
// to zero lets it go. Each successful bind needs one matching release.
IXObjGate *gpGate = nullptr;
HMODULE ghGateModule = nullptr;
long gnUses = 0;

int Length(const WCHAR *psz)
{
    int n = 0;
    while (psz && psz[n])
        ++n;
    return n;
}

/* The gate accepts this component and is recent enough: 1; else 0 with the error set. */
int CheckObjGateVersion(IXObjGate *pGate, IXLibShop *pFactory, CXError *pError)
{
    DWORD dwError = ERR_GATE_REFUSED;
    if (pGate->Accepts(GATE_COMPONENT_FILE, GATE_COMPONENT_VERSION)) {
        const WCHAR *pszVersion = pGate->Version();
        // A null version is compared as an empty text, since Length answers 0 for null.
        if (CompareVersions(pszVersion ? pszVersion : u"", Length(pszVersion), GATE_MINIMUM_VERSION,
                            Length(GATE_MINIMUM_VERSION)) >= 0) {
            pGate->Bind(pFactory);
            return 1;
        }
        dwError = ERR_GATE_TOO_OLD;
    }
    if (!pError)
        return 0;
    WCHAR szComponent[MAX_PATH] = {0}, szGate[MAX_PATH] = {0};
    GetModuleFileNameW(GetLibraryModule(), szComponent, MAX_PATH);
    if (ghGateModule)
        GetModuleFileNameW(ghGateModule, szGate, MAX_PATH);
    // The gate's text is used here, while the gate still lives: BindObjGate releases it once this
    // returns 0.
    const WCHAR *pszAnswer = pGate->AnswerText();
    pError->Reset();
    pError->SetOrigin(&gstComponentDesc, TRUE);
    pError->SetErrorId(dwError);
    pError->SetMessageById(&gstComponentDesc, dwError, GATE_COMPONENT_FILE, GATE_MODULE_FILE, GATE_COMPONENT_VERSION,
                           GATE_MINIMUM_VERSION, szComponent, szGate, pszAnswer ? pszAnswer : u"");
    pError->SetState(ERROR_STATE_SYSTEM);
    return 0;
}

} // namespace

IXObjGate *BindObjGate(CXError *pError)
{
    if (gpGate) {
        ++gnUses;
        return gpGate;
    }
    IXLibShop *pFactory = GetGlueObjectFactory();
    if (!pFactory)
        return nullptr;
    // Creation errors land in this local object, so a gate that cannot be made leaves pError
    // untouched.
    CXError local(&gstComponentDesc);
    auto *pGate = static_cast<IXObjGate *>(pFactory->CreateObject(OBJGATE_CLASS, OBJGATE_MODULE, OBJGATE_NAME, &local));
    if (!pGate)
        return nullptr;
    // Set before the check, which reads the module's path for its message.
    ghGateModule = pFactory->GetModule(OBJGATE_MODULE, &local);
    if (!CheckObjGateVersion(pGate, pFactory, pError)) {
        pGate->Release();
        ghGateModule = nullptr;
        return nullptr;
    }
    gpGate = pGate;
    gnUses = 1;
    return gpGate;
}

void ReleaseObjGate()
{
    // Without a gate the count is not touched, so it cannot go below zero. With two uses, the
    // first call leaves 1 and returns.
    if (!gpGate || --gnUses > 0)
        return;
    IXObjGate *pGate = gpGate;
    gpGate = nullptr;
    ghGateModule = nullptr;
    gnUses = 0;
    pGate->Release();
}

long ObjGateUses() { return gnUses; }
