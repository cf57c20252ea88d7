/*
 * Controls of what the stand-in machine offers the automated-test component, for tests: the
 * function table it serves as VMSERVICE_FUNCTION_TABLE (vmtestrunner.h), whose pushes and
 * calls it records, and the "GestionnaireXML" object its factory makes (class 10, module 4),
 * whose creations and releases it counts.  Bind the entries with KpVmTestControl::BindTest on
 * a loaded machine.
 */
#ifndef KP_KPVMTEST_H
#define KP_KPVMTEST_H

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

typedef int (*PFN_KPVM_GETFUNCTIONLOG)(STVmFunctionCall *pCalls, int nMax);
typedef void (*PFN_KPVM_CLEARTESTOBJECTS)();
typedef void (*PFN_KPVM_XMLMANAGERCOUNTS)(long *pnCreated, long *pnReleased);
typedef void (*PFN_KPVM_REFUSEXMLMANAGER)(BOOL bRefuse);
typedef void (*PFN_KPVM_OFFERFUNCTIONTABLE)(BOOL bOffer);

/* Entry names and what each does:
 *   KpVm_GetFunctionLog      the calls, oldest first (without a buffer: how many)
 *   KpVm_ClearTestObjects    forgets the calls and the counts; table offered, manager made
 *   KpVm_XmlManagerCounts    how many "GestionnaireXML" objects were made and released
 *   KpVm_RefuseXmlManager    the factory answers null for "GestionnaireXML" (FALSE: makes it)
 *   KpVm_OfferFunctionTable  whether VMSERVICE_FUNCTION_TABLE answers the table (else 0) */
struct KpVmTestControl {
    PFN_KPVM_GETFUNCTIONLOG GetFunctionLog = nullptr;
    PFN_KPVM_CLEARTESTOBJECTS ClearTestObjects = nullptr;
    PFN_KPVM_XMLMANAGERCOUNTS XmlManagerCounts = nullptr;
    PFN_KPVM_REFUSEXMLMANAGER RefuseXmlManager = nullptr;
    PFN_KPVM_OFFERFUNCTIONTABLE OfferFunctionTable = nullptr;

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
