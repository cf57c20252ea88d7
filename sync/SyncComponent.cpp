/*
 * The provider's descriptor, attach and detach, and entry-point bodies (see SyncComponent.h).
 */
#include "SyncComponent.h"

#include "DecimalMemoryProxy.h"

#include "ComponentGlue.h"
#include "MessageText.h"
#include "PathSplit.h"
#include "PathText.h"
#include "ReplObjHandler.h"
#include "SyncTypeList.h"
#include "SyncValueClasses.h"
#include "VmCalc.h"
#include "VmServices.h"
#include "VreApi.h"

#include <cstdint>
#include <cstring>
#include <new>

extern const uint8_t gabSyncMessages[];
extern const uint32_t gabSyncMessages_size;

namespace {

/* The size word that the service's object-type information must carry. */
constexpr DWORD kObjTypeInfoSize = 384;

STMessageLookup gLookup = {gabSyncMessages, 0, nCompareMessageId, nullptr, 0, 0};

int bFindOwnMessageRecord(STMessageQuery *pQuery)
{
    gLookup.cbBlock = gabSyncMessages_size;
    return bFindSyncMessage(pQuery, &gLookup);
}

/* The machine's text service, asked through the component object's binding: a provider
 * attached without services would otherwise compare every pair of names as equal. */
void TakeVmTextService()
{
    CXComponentObject *pObject = GetComponentObject();
    if (!pObject || !pObject->m_pfnVmExecution)
        return;
    INT_PTR p = pObject->m_pfnVmExecution(EXECUTION_GET_SERVICE, VMSERVICE_TEXT, 0);
    if (p)
        SetTextServices(reinterpret_cast<IXTextService *>(p));
}

/* The machine's conversion entries with its memory proxy, and its string allocator: without
 * them a record's texts would have no memory and its decimals no object, and they would cross
 * as nothing.  A machine without them still serves everything else, so the attach goes on. */
void TakeVmValueServices(HMODULE hVM)
{
    bBindVmConversion(hVM, 2, 2, TRUE);
    CXComponentObject *pObject = GetComponentObject();
    if (!pObject || !pObject->m_pfnVmExecution)
        return;
    INT_PTR p = pObject->m_pfnVmExecution(EXECUTION_GET_SERVICE, VMSERVICE_STRING_ALLOCATOR, 0);
    if (p)
        SetStringAllocator(reinterpret_cast<IXStringAllocator *>(p));
}

/* <own folder>\kp180vm.dll; false when it does not fit a path. */
bool VmPathBesideModule(HMODULE hModule, WCHAR *pszPath)
{
    WCHAR szOwn[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(hModule, szOwn, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    WCHAR szFolder[MAX_PATH + 2] = {};
    GetPathFolder(szOwn, szFolder, nullptr, nullptr);
    AddTrailingBackslashW(szFolder);
    size_t cchFolder = wcslen(szFolder);
    size_t cchName = wcslen(SYNC_VM_FILE_NAME);
    if (cchFolder + cchName > MAX_PATH)
        return false;
    std::memcpy(pszPath, szFolder, cchFolder * sizeof(WCHAR));
    std::memcpy(pszPath + cchFolder, SYNC_VM_FILE_NAME, (cchName + 1) * sizeof(WCHAR));
    return true;
}

BOOL FailAttach(bool bBound)
{
    if (bBound)
        TermVreApi();
    TermLibraryCommon();
    SetTextServices(nullptr);
    return FALSE;
}

} // namespace

int bFindSyncMessage(STMessageQuery *pQuery, STMessageLookup *pLookup)
{
    if (bFindMessageRecord(pQuery, pLookup))
        return 1;
    if (!pQuery || !pLookup || !pLookup->bIndexBuilt || pLookup->nRecords == 0)
        return 0;
    static const BYTE kbNoText = 0;
    pQuery->pText = &kbNoText;
    pQuery->cbText = 0;
    pQuery->nType = 0;
    pQuery->nWidth = 1;
    return 1;
}

BOOL LoadVmAndBindApi(HMODULE hModule)
{
    bInitLibraryCommon(hModule);
    /* The text service and the string allocator are taken below, beside the attach's own
     * binding: a later start asks the machine only for the remaining services. */
    SelectComponentBindBuild(false);
    WCHAR szVm[MAX_PATH + 1] = {};
    if (!VmPathBesideModule(hModule, szVm))
        return FailAttach(false);
    HMODULE hVM = LoadLibraryW(szVm);
    if (!hVM)
        return FailAttach(false);
    if (BindVreApiOnce(hVM, szVm, 0) != 0)
        return FailAttach(false);
    CreateComponentObject(hVM);
    TakeVmTextService();
    SelectSyncValueBuild(true);
    if (!CallVmInitDll(hVM, hModule, SYNC_VM_INIT_KIND))
        return FailAttach(true);
    TakeVmValueServices(hVM);
    return TRUE;
}

void UnloadVmApi()
{
    if (gpSyncTypeList) {
        gpSyncTypeList->Release();
        gpSyncTypeList = nullptr;
    }
    UnbindVmConversion();
    SetStringAllocator(nullptr);
    TermVreApi();
    TermLibraryCommon();
    FreeMessageIndex(&gLookup);
}

extern "C" BOOL bInitLibrary(HMODULE hModule)
{
    return LoadVmAndBindApi(hModule);
}

extern "C" void TermLibrary()
{
    UnloadVmApi();
}

CXComponentObject *NewComponentObject()
{
    return new (std::nothrow) CXComponentObject;
}

/* ---- Entry-point bodies ------------------------------------------------------------------- */

BOOL bSyncInitObjType(const WCHAR *pszObjType, IReplObjHandler **ppHandler, UINT)
{
    if (!pszObjType) {
        if (gpSyncTypeList) {
            gpSyncTypeList->Release();
            gpSyncTypeList = nullptr;
        }
        return TRUE;
    }
    if (!ppHandler)
        return FALSE;
    if (!gpSyncTypeList) {
        gpSyncTypeList = new (std::nothrow) CXSyncTypeList;
        if (!gpSyncTypeList)
            return FALSE;
    }
    CXSyncObjectType *pType = gpSyncTypeList->FindOrCreate(pszObjType);
    if (!pType)
        return FALSE;
    auto pHandler = new (std::nothrow) CXReplObjHandler(pType);
    if (!pHandler)
        return FALSE;
    *ppHandler = pHandler;
    return TRUE;
}

BOOL bSyncData(SyncRequest *pRequest)
{
    if (!pRequest || !gpSyncTypeList)
        return FALSE;
    /* The name counts only when it ends within its room. */
    WCHAR szName[SYNC_TYPE_NAME_CHARS];
    std::memcpy(szName, pRequest->szObjType, sizeof szName);
    bool bTerminated = false;
    for (int i = 0; i < SYNC_TYPE_NAME_CHARS && !bTerminated; ++i)
        bTerminated = szName[i] == 0;
    if (!bTerminated)
        return FALSE;
    CXSyncObjectType *pType = gpSyncTypeList->Find(szName);
    if (!pType)
        return FALSE;
    return pType->m_handler.SyncData(pRequest);
}

BOOL bSyncGetObjTypeInfo(const void *pInfo)
{
    if (!pInfo)
        return FALSE;
    DWORD cbSize;
    std::memcpy(&cbSize, pInfo, sizeof cbSize);
    return cbSize == kObjTypeInfoSize;
}

void *pSyncQueryProxy(int nId)
{
    /* Only the memory proxy of decimals is offered. */
    return nId == SYNC_PROXY_MEMORY ? static_cast<IXDecimalProxy *>(&SyncDecimalProxy()) : nullptr;
}

const STComponentDesc gstSyncComponentDesc = {
    nullptr, 0, SYNC_COMPONENT_NUMBER, u"KPSYNC180.DLL", u"18.0.1.0",
    bFindOwnMessageRecord, bInitLibrary, TermLibrary, 0, pSyncQueryProxy, nullptr, nullptr, nullptr,
};
