/*
 * The contacts types' own accessors (see ContactAccessors.h).
 */
#include "ContactAccessors.h"

#include "GglDesc.h"
#include "OwnObjects.h"

#include <cstring>

namespace {

// Carries the contact properties that need more than a plain child read or write between the
// machine's calls and the contact elements. Getters resolve the object to its element and hand the
// result to the frame through nGglDeliver. Setters return 0 when the element or value is missing
// and 1 on success. An own text or a rel index is stored in the element first, then QueueSave is
// called, while groups are left wholly to the contact. The array views only choose the adapter
// type.
gglContact *ContactOf(void *pObject)
{
    return OwnNativeAs<gglContact>(pObject);
}

IXVmCall *CallOf(VmCallFrame *pFrame) { return pFrame ? pFrame->pCall : nullptr; }

} // namespace

INT_PTR nContactGetGroups(void *pObject, VmCallFrame *pFrame, void *pError)
{
    // A missing contact or a failed build still goes through nGglDeliver, with a null array.
    gglContact *pContact = ContactOf(pObject);
    IXVmArray *pArray = pContact ? pContact->GetGroups(CallOf(pFrame), pError) : nullptr;
    return nGglDeliver(pFrame, &pArray, LANGCODE_ARRAY);
}

INT_PTR nContactSetGroups(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError)
{
    gglContact *pContact = ContactOf(pObject);
    if (!pContact || !pValue)
        return 0;
    IXVmArray *pArray;
    // pValue points at the array pointer, so only the pointer is copied here; SetGroups then reads
    // the texts out of the array.
    std::memcpy(&pArray, pValue, sizeof(pArray));
    return pContact->SetGroups(pArray, CallOf(pFrame), pError);
}

INT_PTR nKindGetOwnText(void *pObject, VmCallFrame *pFrame, void *)
{
    CXXmlComplexElement *pElement = pGglBoundElement(pObject);
    CXSharedString text;
    CXError local(&gstComponentDesc);
    if (pElement && !pElement->GetText(&text, &local))
        text.Release();
    return nGglDeliver(pFrame, &text, LANGCODE_TEXT);
}

INT_PTR nKindSetOwnText(void *pObject, const void *pValue, VmCallFrame *, void *pError)
{
    CXXmlComplexElement *pElement = pGglBoundElement(pObject);
    if (!pElement || !pValue || bGglEditRefused(pElement, pError))
        return 0;
    const CXSharedString &text = *static_cast<const CXSharedString *>(pValue);
    CXError local(&gstComponentDesc);
    if (!pElement->SetText(text.pszText(), pError ? static_cast<CXError *>(pError) : &local))
        return 0;
    pElement->QueueSave();
    return 1;
}

int KindSetRelIndex(CXXmlComplexElement *pElement, const char *pszChild, int32_t nIndex)
{
    /* No kind (or one outside the table, which reads as none) written back as the 0 it reads
     * as: nothing changes, rather than the server's kind being replaced by an empty one. */
    if (nIndex == 0) {
        IXXmlElement *pHeld = pElement->GetChild(pszChild, 0);
        if (!pHeld || pHeld->IsAbsent())
            return 1;
    }
    IXXmlElement *pChild = pElement->GetOrCreateChild(pszChild, 0);
    // A child that is not a rel attribute gives null here and ends in 0, with nothing stored or
    // queued.
    auto *pRel = pChild ? dynamic_cast<CXXmlRelAttribute *>(static_cast<CXXmlElement *>(pChild)) : nullptr;
    if (!pRel)
        return 0;
    pRel->m_value = nIndex;
    pRel->SetPresent();
    pElement->QueueSave();
    return 1;
}

INT_PTR nContactIms(void *pObject, VmCallFrame *pFrame, void *pError)
{
    return nGglChildArrayAccessor<CXMessagerieArray>(pObject, pFrame, pError);
}

INT_PTR nContactPhones(void *pObject, VmCallFrame *pFrame, void *pError)
{
    return nGglChildArrayAccessor<CXTelephoneArray>(pObject, pFrame, pError);
}

INT_PTR nContactAddresses(void *pObject, VmCallFrame *pFrame, void *pError)
{
    return nGglChildArrayAccessor<CXAdressePostaleArray>(pObject, pFrame, pError);
}

INT_PTR nContactEmails(void *pObject, VmCallFrame *pFrame, void *pError)
{
    return nGglChildArrayAccessor<CXEmailArray>(pObject, pFrame, pError);
}

INT_PTR nContactOrganizations(void *pObject, VmCallFrame *pFrame, void *pError)
{
    return nGglChildArrayAccessor<CXSocieteArray>(pObject, pFrame, pError);
}
