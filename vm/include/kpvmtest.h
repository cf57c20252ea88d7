/*
 * Controls of what the stand-in machine offers the automated-test component, for tests: the
 * function table it serves as VMSERVICE_FUNCTION_TABLE (vmtestrunner.h), whose pushes and
 * calls it records, and the "GestionnaireXML" object its factory makes (class 10, module 4),
 * whose creations and releases it counts.  Bind the entries with KpVmTestControl::BindTest on
 * a loaded machine.
 */
#ifndef KP_KPVMTEST_H
#define KP_KPVMTEST_H

#include "vmtestevents.h"
#include "vmtestrunner.h"

#include <type_traits>

/* One recorded function-table call: slot 0 (push: the value's type word and its first four
 * payload bytes, sign-extended from the type's width for 8-, 16- and 32-bit integers) or
 * slot 1 (call: family, number, argument count, mode). */
struct STVmFunctionCall {
    int nSlot;
    WORD wType;
    INT_PTR nValue;
    int nFamily;
    int nNumber;
    int nArguments;
    int nMode;
};

/* One request to "VMData": the names (each null or cut to 63 characters), request and option. */
struct STVmDataCall {
    BOOL bDesignation;
    BOOL bFileName;
    WCHAR szDesignation[64];
    WCHAR szFileName[64];
    DWORD dwRequest;
    DWORD dwOption;
};

/* What GetModule(8) loads: the framework module with "FinPilotX" (which counts its calls behind
 * "KpStd_PilotCalls"), the variant without it, or nothing. */
enum : int {
    PILOT_MODULE_FULL = 0,
    PILOT_MODULE_VARIANT = 1,
    PILOT_MODULE_NONE = 2,
};
#define PILOT_MODULE_PATH u"\\Windows\\kp180std.dll"
#define PILOT_VARIANT_PATH u"\\Pilotless\\kp180std.dll"
typedef long (*PFN_KPSTD_PILOTCALLS)(BOOL bReset);

/* What GetModule(1) loads: the framework module of the "ObjGate" gate. */
#define GATE_MODULE_PATH u"\\Windows\\kp180obj.dll"

typedef int (*PFN_KPVM_GETFUNCTIONLOG)(STVmFunctionCall *pCalls, int nMax);
typedef void (*PFN_KPVM_CLEARTESTOBJECTS)();
typedef void (*PFN_KPVM_XMLMANAGERCOUNTS)(long *pnCreated, long *pnReleased);
typedef void (*PFN_KPVM_REFUSEXMLMANAGER)(BOOL bRefuse);
typedef void (*PFN_KPVM_OFFERFUNCTIONTABLE)(BOOL bOffer);
typedef void (*PFN_KPVM_ADDTESTBLOCK)(const WCHAR *pszDesignation, const WCHAR *pszFileName, const void *pb, DWORD cb);
typedef void (*PFN_KPVM_SETTESTDATAERROR)(const WCHAR *pszMessage, const WCHAR *pszDetails, DWORD dwErrorId,
                                          DWORD dwState);
typedef int (*PFN_KPVM_GETVMDATALOG)(STVmDataCall *pCalls, int nMax);
typedef void (*PFN_KPVM_VMDATACOUNTS)(long *pnCreated, long *pnReleased);
typedef void (*PFN_KPVM_SETPILOTMODULE)(int nMode);
typedef void (*PFN_KPVM_CLEARTESTDATA)();
typedef void (*PFN_KPVM_SETOBJGATE)(void *pGate);
typedef void (*PFN_KPVM_SETGATEMODULE)(BOOL bLoad);

/* Entry names and what each does:
 *   KpVm_GetFunctionLog      the calls, oldest first (without a buffer: how many)
 *   KpVm_ClearTestObjects    forgets the calls and the counts; table offered, manager made
 *   KpVm_XmlManagerCounts    how many "GestionnaireXML" objects were made and released
 *   KpVm_RefuseXmlManager    the factory answers null for "GestionnaireXML" (FALSE: makes it)
 *   KpVm_OfferFunctionTable  whether VMSERVICE_FUNCTION_TABLE answers the table (else 0)
 * and, bound by BindData:
 *   KpVm_AddTestBlock        a test-list block "VMData" answers for a designation or a file name
 *   KpVm_SetTestDataError    the error record answered for a name without a block
 *   KpVm_GetVmDataLog        the requests "VMData" received, oldest first
 *   KpVm_VmDataCounts        how many "VMData" objects were made and released
 *   KpVm_SetPilotModule      what GetModule(8) loads (PILOT_MODULE_...)
 *   KpVm_ClearTestData       forgets blocks, requests and counts; default error; modules 8 and 1
 *                            freed; no gate
 *   KpVm_SetObjGate          the object (an IXObjGate) CreateObject(18, 1, "ObjGate") answers; the
 *                            caller keeps it alive; null: the factory answers null
 *   KpVm_SetGateModule       whether GetModule(1) loads kp180obj.dll (TRUE) or answers null */
struct KpVmTestControl {
    PFN_KPVM_GETFUNCTIONLOG GetFunctionLog = nullptr;
    PFN_KPVM_CLEARTESTOBJECTS ClearTestObjects = nullptr;
    PFN_KPVM_XMLMANAGERCOUNTS XmlManagerCounts = nullptr;
    PFN_KPVM_REFUSEXMLMANAGER RefuseXmlManager = nullptr;
    PFN_KPVM_OFFERFUNCTIONTABLE OfferFunctionTable = nullptr;
    PFN_KPVM_ADDTESTBLOCK AddTestBlock = nullptr;
    PFN_KPVM_SETTESTDATAERROR SetTestDataError = nullptr;
    PFN_KPVM_GETVMDATALOG GetVmDataLog = nullptr;
    PFN_KPVM_VMDATACOUNTS VmDataCounts = nullptr;
    PFN_KPVM_SETPILOTMODULE SetPilotModule = nullptr;
    PFN_KPVM_CLEARTESTDATA ClearTestData = nullptr;
    PFN_KPVM_SETOBJGATE SetObjGate = nullptr;
    PFN_KPVM_SETGATEMODULE SetGateModule = nullptr;

    bool BindData(HMODULE hVM)
    {
        if (!hVM)
            return false;
        bool ok = true;
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(hVM, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(AddTestBlock, "KpVm_AddTestBlock");
        bind(SetTestDataError, "KpVm_SetTestDataError");
        bind(GetVmDataLog, "KpVm_GetVmDataLog");
        bind(VmDataCounts, "KpVm_VmDataCounts");
        bind(SetPilotModule, "KpVm_SetPilotModule");
        bind(ClearTestData, "KpVm_ClearTestData");
        bind(SetObjGate, "KpVm_SetObjGate");
        bind(SetGateModule, "KpVm_SetGateModule");
        return ok;
    }

    bool BindTest(HMODULE hVM)
    {
        if (!hVM)
            return false;
        bool ok = true;
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(hVM, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(GetFunctionLog, "KpVm_GetFunctionLog");
        bind(ClearTestObjects, "KpVm_ClearTestObjects");
        bind(XmlManagerCounts, "KpVm_XmlManagerCounts");
        bind(RefuseXmlManager, "KpVm_RefuseXmlManager");
        bind(OfferFunctionTable, "KpVm_OfferFunctionTable");
        return ok;
    }
};

#endif /* KP_KPVMTEST_H */
