/*
 * Element lists and the machine (see XmlVmRoutines.h).
 */
#include "XmlVmRoutines.h"

#include "GglTypeNames.h"
#include "OwnObjects.h"
#include "GglTypeRegistry.h"
#include "XmlLanguageElement.h"

IXVmArray *VmNewObjectArrayFrom(CXXmlElementList *pList, DWORD dwTypeId, IXVmCall *pCall, void *pError)
{
    if (!pCall)
        return nullptr;
    IXVmArray *pArray = pCall->NewObject(1, dwTypeId);
    if (!pArray)
        return nullptr;
    const DWORD nCount = pList ? pList->Count() : 0;
    // A null or empty list still gets an array, sized 0, so a null result means failure and not
    // "no elements".
    if (!pArray->Init(dwTypeId, 1, int(nCount), pCall, pError)) {
        pArray->Release(pCall);
        return nullptr;
    }
    for (DWORD i = 0; i < nCount; ++i) {
        IXXmlElement *pElement = pList->At(i);
        pElement->SetOwner(pElement->GetOuter());
        IXLangVmFacing *pFacing = static_cast<CXXmlElement *>(pElement)->ElementObject()->QueryVmFacing();
        // An element without a VM-facing interface counts as a failed store, so no index is
        // silently left unfilled.
        const INT_PTR nStored = pFacing ? pArray->SetAt(pFacing, int(i), pError) : 0;
        // The reference from QueryVmFacing is dropped before the result is tested, so the failure
        // return below does not leak it.
        if (pFacing)
            pFacing->Release();
        if (!nStored) {
            pArray->Release(pCall);
            return nullptr;
        }
    }
    return pArray;
}

CXXmlComplexElement *VmGetProcessRequest(IXLangVmFacing *pObject)
{
    /* Only one of this component's elements is asked for its type (OwnObjects.h). */
    CXXmlLanguageParts *pParts = OwnFacingAs<CXXmlLanguageParts>(pObject);
    const DWORD dwType = pParts ? pParts->ClassTypeId() : 0;
    const DWORD dwSubmit = dwGglTypeId(GGLT_SF_REQ_SOUMISSION);
    const DWORD dwTask = dwGglTypeId(GGLT_SF_REQ_TACHE);
    // Type 0 marks an object that is not ours; without this test it would match if either request
    // type's id were also 0.
    if (dwType == 0 || (dwType != dwSubmit && dwType != dwTask))
        return nullptr;
    return pParts->Element()->GetOuter();
}
