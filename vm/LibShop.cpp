/*
 * The object factory (see LibShop.h).  The error argument belongs to the caller and is left
 * untouched: a null answer is the whole of the failure report.  Names longer than the log's
 * field are cut, always NUL-terminated.
 */
#include "LibShop.h"

#include "Image.h"
#include "Painter.h"
#include "TestRunnerData.h"
#include "TestRunnerObjects.h"
#include "ZPContext.h"
#include "VmState.h"
#include "XmlManager.h"
#include "StringAllocator.h"

#include "vmhttp.h"

#include <string_view>

namespace {

/* Slot numbers (1 = first operation) of the factory's three working operations. */
enum : int {
    kSlotCreateObject = 8,
    kSlotGetModule = 12,
    kSlotCreateObjectEx = 14,
    kFrameworkModulePilot = 8,
    kFrameworkModuleGate = 1,
    kGateClass = 18,
};

bool bIsHttpRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName)
{
    return dwClass == HTTP_OBJECT_CLASS && dwModule == HTTP_OBJECT_MODULE && pszName &&
           std::u16string_view(pszName) == HTTP_OBJECT_NAME;
}

/* The "HTTP" object lives in module 10, loaded at the first request for it and kept: the
 * machine's start does not pay for libcurl when nothing goes online. */
void *NewHttpObject()
{
    static HMODULE s_hModule = LoadLibraryW(HTTP_MODULE_PATH);
    if (!s_hModule)
        return nullptr;
    auto pfnNew = reinterpret_cast<PFN_NEWHTTPOBJECT>(GetProcAddressA(s_hModule, HTTP_MODULE_NEW_OBJECT));
    return pfnNew ? pfnNew(&CXVmStringAllocator::Instance()) : nullptr;
}

} // namespace

CXVmLibShop &CXVmLibShop::Instance()
{
    static CXVmLibShop s_shop;
    return s_shop;
}

void CXVmLibShop::Record(int nSlot, DWORD dwClass, DWORD dwModule, const WCHAR *pszName, DWORD dwVersion,
                         DWORD dwFourth, DWORD dwCallerModule)
{
    STVmFactoryCall call{};
    call.nSlot = nSlot;
    call.dwClass = dwClass;
    call.dwModule = dwModule;
    call.dwVersion = dwVersion;
    call.dwFourth = dwFourth;
    call.dwCallerModule = dwCallerModule;
    const size_t cchMax = sizeof(call.szName) / sizeof(call.szName[0]) - 1;
    for (size_t i = 0; pszName && i < cchMax && pszName[i]; ++i)
        call.szName[i] = pszName[i];
    CXVmState::Instance().m_factoryLog.Add(call);
}

void *CXVmLibShop::CreateObject(DWORD dwClass, DWORD dwModule, const WCHAR *pszName, void *)
{
    Record(kSlotCreateObject, dwClass, dwModule, pszName);
    if (dwClass == PAINTER_CLASS && dwModule == PAINTER_MODULE && pszName &&
        std::u16string_view(pszName) == PAINTER_NAME)
        return NewVmPainter();
    if (dwClass == kGateClass && dwModule == kFrameworkModuleGate && pszName && std::u16string_view(pszName) == u"ObjGate")
        return pVmObjGate();
    /* The automated tests' data sets: a context and the descriptions of the source they declare. */
    if (bIsZPContextRequest(dwClass, dwModule, pszName))
        return NewVmZPContext();
    if (bIsZPSourceRequest(dwClass, dwModule, pszName))
        return NewZPSourceDescription();
    if (bIsZPItemRequest(dwClass, dwModule, pszName))
        return NewZPItemDescription();
    return nullptr;
}

HMODULE CXVmLibShop::GetModule(DWORD dwModule, void *)
{
    Record(kSlotGetModule, 0, dwModule, nullptr);
    if (dwModule == kFrameworkModulePilot)
        return hVmPilotModule();
    if (dwModule == kFrameworkModuleGate)
        return hVmGateModule();
    return nullptr;
}

void *CXVmLibShop::CreateObjectEx(DWORD dwClass, DWORD dwModule, DWORD dwVersion, DWORD dwFourth, const WCHAR *pszName,
                                  DWORD dwCallerModule, void *)
{
    Record(kSlotCreateObjectEx, dwClass, dwModule, pszName, dwVersion, dwFourth, dwCallerModule);
    if (bIsZPContextRequest(dwClass, dwModule, pszName))
        return NewVmZPContext();
    /* Version 8 is the online component's manager; the test runner's version 7 keeps its own
     * counted object; any other version is not offered. */
    if (bIsXmlManagerRequest(dwClass, dwModule, pszName)) {
        if (dwVersion == XML_MANAGER_VERSION)
            return NewVmXmlManager8();
        return dwVersion == XMLMANAGER_VERSION ? NewVmXmlManager() : nullptr;
    }
    if (bIsVmDataRequest(dwClass, dwModule, pszName))
        return NewVmDataObject();
    if (bIsImageRequest(dwClass, dwModule, pszName))
        return NewVmImageObject(dwVersion);
    if (bIsHttpRequest(dwClass, dwModule, pszName))
        return dwVersion == HTTP_OBJECT_VERSION ? NewHttpObject() : nullptr;
    return nullptr;
}
