/*
 * The language-object part of element language types (see XmlLanguageElement.h).
 */
#include "XmlLanguageElement.h"

#include "OwnObjects.h"

// Both generic-side interfaces are instances of one class, GenericPart, bound to the same element;
// they differ only in the flag set below. Callers start from one interface and reach the others
// through the Query methods, which count their references on the element, not on these parts.
CXXmlLanguageParts::CXXmlLanguageParts(CXXmlElement *pElement)
    : m_pElement(pElement), m_generic(this, pElement), m_elementObject(this, pElement), m_vmFacing(this)
{
    // Only the element-object interface loses the test: its IsSameObject answers 0 even for
    // itself, while m_generic keeps the default of true.
    m_elementObject.m_bSameObjectTest = false;
    /* This library's own from construction to destruction (OwnObjects.h). */
    OwnObjectRegister(this, &m_vmFacing, this);
}

CXXmlLanguageParts::~CXXmlLanguageParts()
{
    // The registration ends before the companion's release, so nothing that release runs finds
    // this object still registered.
    OwnObjectUnregister(this, &m_vmFacing);
    if (m_pVmObject)
        m_pVmObject->Release();
}

/* Slot 2 of both interfaces answers the element-object interface of the element base. */
IXLangGeneric *CXXmlLanguageParts::GenericPart::QueryGeneric()
{
    if (!m_pElement)
        return nullptr;
    // The reference belongs to the caller and sits on the element, so a Release through whichever
    // interface gives it back.
    m_pElement->AddRef();
    return m_pParts->ElementObject();
}

IXLangVmFacing *CXXmlLanguageParts::GenericPart::QueryVmFacing()
{
    if (!m_pElement)
        return nullptr;
    m_pElement->AddRef();
    return m_pParts->VmFacing();
}

INT_PTR CXXmlLanguageParts::GenericPart::IsSameObject(IXLangGeneric *pOther, INT_PTR)
{
    if (!m_bSameObjectTest || !pOther)
        return 0;
    // Both generic-side interfaces of one object lead to the same m_vmFacing, so Generic()
    // compared with ElementObject() of the same parts gives 1. The query took a reference, which
    // is dropped after the comparison.
    IXLangVmFacing *pFacing = pOther->QueryVmFacing();
    const bool bSame = pFacing == m_pParts->VmFacing();
    if (pFacing)
        pFacing->Release();
    return bSame ? 1 : 0;
}

LONG CXXmlLanguageParts::VmFacingPart::AddRef() { return m_pParts->m_pElement->AddRef(); }
LONG CXXmlLanguageParts::VmFacingPart::Release() { return m_pParts->m_pElement->Release(); }

IXLangGeneric *CXXmlLanguageParts::VmFacingPart::QueryGeneric()
{
    m_pParts->m_pElement->AddRef();
    return m_pParts->ElementObject();
}

INT_PTR CXXmlLanguageParts::VmFacingPart::GetNative(void **ppNative, DWORD dwTypeId, INT_PTR a, INT_PTR b, void *pError)
{
    if (ppNative)
        *ppNative = nullptr;
    // A VM object, once set, answers for every type identifier; the class's own type is compared
    // only without one.
    if (m_pParts->m_pVmObject)
        return m_pParts->m_pVmObject->GetNative(ppNative, dwTypeId, a, b, pError);
    if (dwTypeId != m_pParts->ClassTypeId())
        return 0;
    // The pointer comes without a reference. With a null ppNative the call still answers 1, so it
    // works as a plain type test.
    if (ppNative)
        *ppNative = NativeObject();
    return 1;
}

void *CXXmlLanguageParts::VmFacingPart::NativeOfType(DWORD dwTypeId)
{
    return dwTypeId == m_pParts->ClassTypeId() ? NativeObject() : nullptr;
}

INT_PTR CXXmlLanguageParts::VmFacingPart::AllocateVm(INT_PTR, INT_PTR, INT_PTR *pOut)
{
    if (pOut)
        *pOut = 0;
    return 0;
}
