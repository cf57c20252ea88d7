/*
 * The component protocol's Execution channel and component object (see ComponentGlue.h).
 *
 * The first EXECUTION_START creates the library's component object and binds the virtual
 * machine's services in their fixed order; every START is counted and every STOP uncounts
 * one, the last releasing and deleting the object.  A bind that fails leaves nothing behind:
 * the object is deleted without a release or an unload notice and the count stays as it was,
 * so the next START begins afresh instead of finding a half-made object.
 */
#include "ComponentGlue.h"

#include "VmServices.h"

#include <cstdlib>
#include <cstring>

static CXComponentObject *gpComponentObject = nullptr;
static int gnStartCount = 0;
static HMODULE ghLibraryModule = nullptr;   /* for the library's resources and messages */
static HMODULE ghProtocolModule = nullptr;  /* for the protocol */
static DWORD gdwLibraryInitialised = 0;

STComponentBlockList *gpComponentBlockLists = nullptr;

/* ---- The default operations ---------------------------------------------------------------- */

int CXComponentObject::OnInit() { return 1; }
void CXComponentObject::OnStart(DWORD, DWORD) {}
void CXComponentObject::OnRelease(DWORD) {}
void CXComponentObject::OnCommand(INT_PTR, INT_PTR) {}
int CXComponentObject::CanContinue(INT_PTR) { return 1; }
int CXComponentObject::OnCall(INT_PTR, INT_PTR) { return 0; }

/* ---- Binding ---------------------------------------------------------------------------------- */

PFN_EXECUTION BindVmExecution(HMODULE hVM)
{
    return reinterpret_cast<PFN_EXECUTION>(GetProcAddressA(hVM, "Execution"));
}

static bool gbBindAsksFirstServices = true;

void SelectComponentBindBuild(bool bFirstServices) { gbBindAsksFirstServices = bFirstServices; }

static INT_PTR QueryService(PFN_EXECUTION pfnExecution, int nService)
{
    return pfnExecution(EXECUTION_GET_SERVICE, nService, 0);
}

/* Services 9, 10, 12, 13 and 15: the ones asked right after the entry is found. */
static void QueryFirstServices(PFN_EXECUTION pfn)
{
    gpVmAskService = reinterpret_cast<IXAskService *>(QueryService(pfn, VMSERVICE_ASK));
    gnVmService10 = QueryService(pfn, 10);
    gpVmTextService = reinterpret_cast<IXTextService *>(QueryService(pfn, VMSERVICE_TEXT));
    gpVmStringAllocator = reinterpret_cast<IXStringAllocator *>(QueryService(pfn, VMSERVICE_STRING_ALLOCATOR));
    gnVmService15 = QueryService(pfn, 15);
}

/* Services 1, 5, 2, 3, 4, 8 and 14.  The level of service 8 is only ever raised: a machine that
 * answers less than the library's built-in level does not lower it. */
static void QueryLaterServices(PFN_EXECUTION pfn)
{
    gnVmService1 = QueryService(pfn, 1);
    gnVmService5 = QueryService(pfn, 5);
    gnVmLanguage = QueryService(pfn, VMSERVICE_LANGUAGE);
    gpszVmProductName = reinterpret_cast<const WCHAR *>(QueryService(pfn, VMSERVICE_PRODUCT_NAME));
    gnVmService4 = QueryService(pfn, 4);
    DWORD dwMaxSize = static_cast<DWORD>(QueryService(pfn, VMSERVICE_MAX_SIZE));
    if (dwMaxSize > gdwVmMaxSize)
        gdwVmMaxSize = dwMaxSize;
    gnVmService14 = QueryService(pfn, 14);
}

int CXComponentObject::Bind(HMODULE hVM, IXLibShop *pFactory)
{
    if (hVM) {
        m_hVM = hVM;
        PFN_EXECUTION pfn = BindVmExecution(hVM);
        if (!pfn)
            return 0;
        if (gbBindAsksFirstServices)
            QueryFirstServices(pfn);
        m_pfnVmExecution = pfn;
        gpVmObjectFactory = pFactory ? pFactory
                                     : reinterpret_cast<IXLibShop *>(QueryService(pfn, VMSERVICE_OBJECT_FACTORY));
        QueryLaterServices(pfn);
    }
    return OnInit();
}

int CXComponentObject::BindNoServices(HMODULE hVM)
{
    m_hVM = hVM;
    PFN_EXECUTION pfn = BindVmExecution(hVM);
    if (!pfn)
        return 0;
    m_pfnVmExecution = pfn;
    return OnInit();
}

void CXComponentObject::Stop()
{
    m_dwReleased = 1;
    OnRelease(1);
}

/* ---- Deletion --------------------------------------------------------------------------------- */

void FreeComponentBlockLists()
{
    for (STComponentBlockList *pList = gpComponentBlockLists; pList; pList = pList->pNext) {
        while (pList->nCount-- > 0) {
            void *pBlock = pList->pFirst;
            if (!pBlock)
                break;
            void *pNextBlock;
            memcpy(&pNextBlock, pBlock, sizeof pNextBlock);
            pList->pFirst = pNextBlock;
            free(pBlock);
        }
    }
}

void CXComponentObject::Delete(CXComponentObject *pObject)
{
    if (!pObject)
        return;
    FreeComponentBlockLists();
    delete pObject;
}

/* ---- The Execution channel ---------------------------------------------------------------- */

static void DeleteComponentObject()
{
    CXComponentObject::Delete(gpComponentObject);
    gpComponentObject = nullptr;
}

static INT_PTR OnExecutionStart(const STExecutionStart *pStart)
{
    if (!pStart)
        return 0;
    if (!gpComponentObject) {
        gpComponentObject = NewComponentObject();
        if (!gpComponentObject)
            return 0;
        IXLibShop *pFactory = pStart->dwLevel >= 12 ? pStart->pFactory : nullptr;
        if (!gpComponentObject->Bind(pStart->hVM, pFactory)) {
            /* Nothing was started: no release and no unload notice are owed for this object. */
            DeleteComponentObject();
            return 0;
        }
    }
    gpComponentObject->OnStart(pStart->dwStart1, pStart->dwStart2);
    gnStartCount++;
    return 1;
}

static INT_PTR OnExecutionStop()
{
    if (gnStartCount > 0 && --gnStartCount > 0)
        return 1;
    if (gpComponentObject) {
        gpComponentObject->m_dwReleased = 1;
        gpComponentObject->OnRelease(1);
        DeleteComponentObject();
    }
    return 1;
}

static INT_PTR OnExecutionAsk(INT_PTR p, INT_PTR q)
{
    if (!gpVmAskService)
        return 1;
    if (gpVmAskService->nAsk(p, q) < 2)
        return 1;
    if (!gpComponentObject || !gpComponentObject->CanContinue(p))
        return 2;
    return 1;
}

INT_PTR nExecutionComponent(int nCode, INT_PTR p, INT_PTR q)
{
    switch (nCode) {
    case EXECUTION_START:
        return OnExecutionStart(reinterpret_cast<const STExecutionStart *>(p));
    case EXECUTION_STOP:
        return OnExecutionStop();
    case EXECUTION_SET_TEXT_SERVICES:
        SetTextServices(reinterpret_cast<IXTextService *>(p));
        return 1;
    case EXECUTION_COMMAND:
        if (gpComponentObject)
            gpComponentObject->OnCommand(p, q);
        return 1;
    case EXECUTION_ASK_COMPONENT:
        return OnExecutionAsk(p, q);
    case EXECUTION_CALL:
        return gpComponentObject && gpComponentObject->OnCall(p, q) ? 1 : 0;
    default:
        return 0;
    }
}

/* ---- Host-side attach ---------------------------------------------------------------------- */

BOOL CreateComponentObject(HMODULE hVM)
{
    if (gpComponentObject)
        return TRUE;
    CXComponentObject *pObject = NewComponentObject();
    if (!pObject)
        return FALSE;
    gpComponentObject = pObject;
    if (!pObject->BindNoServices(hVM)) {
        /* As for a failed START: keep no half-bound object that a later attach would take
         * for a working one. */
        DeleteComponentObject();
        return FALSE;
    }
    /* The host owns the machine's lifetime: marking the object released keeps the library from
     * telling the machine that it was unloaded. */
    pObject->m_dwReleased = 1;
    return TRUE;
}

CXComponentObject *GetComponentObject() { return gpComponentObject; }
int GetComponentStartCount() { return gnStartCount; }

/* ---- Library start and end ----------------------------------------------------------------- */

BOOL bInitLibraryCommon(HMODULE hModule)
{
    ghLibraryModule = hModule;
    ghProtocolModule = hModule;
    gdwLibraryInitialised = 1;
    return TRUE;
}

void TermLibraryCommon(INT_PTR nNoticeWord)
{
    CXComponentObject *pObject = gpComponentObject;
    if (pObject && !pObject->m_dwReleased && pObject->m_pfnVmExecution)
        pObject->m_pfnVmExecution(EXECUTION_COMPONENT_UNLOADED, 0, nNoticeWord);
    /* Whatever its state, the object cannot outlive its library (its code goes with it): an
     * object that was released or never bound is freed silently. */
    DeleteComponentObject();
    gdwLibraryInitialised = 0;
}

HMODULE GetLibraryModule() { return ghLibraryModule; }
HMODULE GetProtocolModule() { return ghProtocolModule; }

/* ---- Services asked on demand ---------------------------------------------------------------- */

static PFN_EXECUTION BoundExecution()
{
    return gpComponentObject ? gpComponentObject->m_pfnVmExecution : nullptr;
}

INT_PTR nGlueVmService(int nService)
{
    PFN_EXECUTION pfn = BoundExecution();
    return pfn ? QueryService(pfn, nService) : 0;
}

INT_PTR nGlueVmService6() { return nGlueVmService(6); }
INT_PTR nGlueVmService11() { return nGlueVmService(11); }

HMODULE GetGlueVmModule()
{
    return gpComponentObject ? gpComponentObject->m_hVM : nullptr;
}

IXLibShop *GetGlueObjectFactory()
{
    if (!gpVmObjectFactory)
        gpVmObjectFactory = reinterpret_cast<IXLibShop *>(nGlueVmService(VMSERVICE_OBJECT_FACTORY));
    return gpVmObjectFactory;
}

INT_PTR nGlueAttachModule(HMODULE hModule)
{
    PFN_EXECUTION pfn = hModule ? BindVmExecution(hModule) : nullptr;
    if (!pfn)
        return 1;
    STExecutionStart start = {20, nullptr, 4, 0, nullptr};
    return pfn(EXECUTION_START, reinterpret_cast<INT_PTR>(&start), 0);
}

INT_PTR nGlueDetachModule(HMODULE hModule)
{
    PFN_EXECUTION pfn = hModule ? BindVmExecution(hModule) : nullptr;
    return pfn ? pfn(EXECUTION_STOP, 0, 0) : 0;
}

INT_PTR nGlueRecordCall(DWORD dw1, DWORD dw2, DWORD dw3, DWORD dw4)
{
    PFN_EXECUTION pfn = BoundExecution();
    if (!pfn)
        return 0;
    DWORD adwRecord[4] = {dw1, dw2, dw3, dw4};
    return pfn(EXECUTION_RECORD_CALL, reinterpret_cast<INT_PTR>(adwRecord), 0);
}
