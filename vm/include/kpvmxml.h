/*
 * Controls of the stand-in machine's XML manager ("GestionnaireXML" version 8, vm/XmlManager.cpp),
 * for tests.
 *
 * Every call that makes, changes or writes something (manager, document and node operations
 * that are not plain reads) is logged with its slot, its answer and its texts; the live count
 * says how many managers, documents, nodes, attribute and namespace objects exist, so a test can
 * see that a caller released everything; the factory can be made to refuse the manager.
 * KpVm_Reset puts the refusal back and empties the log (KpVm_ClearLogs empties it too); it never
 * frees live objects.  Bind the entries with KpVmXmlControl::BindXml on a loaded machine.
 */
#ifndef KP_KPVMXML_H
#define KP_KPVMXML_H

#include "vmxml.h"

#include <type_traits>

/* The object a logged call went to. */
enum : int {
    VMXML_MANAGER = 1,
    VMXML_DOCUMENT = 2,
    VMXML_NODE = 3,
};

/* One logged call: object, slot (0 first), answer (a pointer answer as a number, 0 = null),
 * one number and two texts (UTF-8, cut to fit):
 *   manager 6 shut down; 8 parse: a = bytes read; 12 new document
 *   document 6 root: name; 7 encoding: name; 9 save: a = format, text = what was written;
 *     12 import: name = the node's qualified name
 *   node 12 attribute: name, text; 22 text: name = the node's name, text; 33 child: name;
 *     36 next element: name = the name reached; 37 detach: name; 39 attribute: name, text */
struct STVmXmlCall {
    int nObject;
    int nSlot;
    INT_PTR nAnswer;
    INT_PTR a;
    char szName[64];
    char szText[128];
};

typedef int (*PFN_KPVM_GETXMLLOG)(STVmXmlCall *pCalls, int nMax);
typedef long (*PFN_KPVM_LIVEXMLOBJECTS)(void);
typedef void (*PFN_KPVM_REFUSEXML)(BOOL bRefuse);

/* Entry names and what each does:
 *   KpVm_GetXmlLog           the calls, oldest first (without a buffer: how many); answers the count
 *   KpVm_LiveXmlObjects      managers, documents, nodes, attribute and namespace objects that exist
 *   KpVm_RefuseXml           the factory answers null for the version-8 manager from now (FALSE:
 *                            makes it again) */
struct KpVmXmlControl {
    PFN_KPVM_GETXMLLOG GetXmlLog = nullptr;
    PFN_KPVM_LIVEXMLOBJECTS LiveXmlObjects = nullptr;
    PFN_KPVM_REFUSEXML RefuseXml = nullptr;

    bool BindXml(HMODULE hVM)
    {
        if (!hVM)
            return false;
        bool ok = true;
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(hVM, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(GetXmlLog, "KpVm_GetXmlLog");
        bind(LiveXmlObjects, "KpVm_LiveXmlObjects");
        bind(RefuseXml, "KpVm_RefuseXml");
        return ok;
    }
};

#endif /* KP_KPVMXML_H */
