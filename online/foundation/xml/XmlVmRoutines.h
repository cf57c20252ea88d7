/*
 * Element lists and the machine: a machine array made from a child list (each element stored at
 * its index through its VM-facing interface), and the test that accepts only the process-request
 * types among the objects the machine hands back.
 */
#ifndef KP_ONLINE_XMLVMROUTINES_H
#define KP_ONLINE_XMLVMROUTINES_H

#include "XmlComplexElement.h"
#include "vmcall.h"

/* A machine array of the type holding references, with the list's elements in order (none
 * without a list).  Each element becomes its own owner.  Null, after releasing the array, when
 * the machine cannot make, size or fill it. */
IXVmArray *VmNewObjectArrayFrom(CXXmlElementList *pList, DWORD dwTypeId, IXVmCall *pCall, void *pError);

/* The native object (its outer bound object) behind a VM-facing interface whose type is one of
 * the two process-request types; null for any other. */
CXXmlComplexElement *VmGetProcessRequest(IXLangVmFacing *pObject);

#endif /* KP_ONLINE_XMLVMROUTINES_H */
