/*
 * The "CodeBarres" type's operations and property accessors, as its descriptor row names them
 * (BarcodeLanguage.cpp).  The machine hands each one the value's native object; getters give
 * the field to the machine through the call frame's interface (slot 200) with the property's
 * type code, setters store the machine's native form: a 32-bit integer, a shared-string handle
 * for the text, a pointer to a value record for the content.
 */
#include "BarcodeLanguage.h"
#include "BarcodeValue.h"

#include "SharedString.h"

#include <cstdint>
#include <cstring>

namespace {

// Takes the address of the value, not the value. The getters pass addresses of their own locals,
// so the pointer is good only during the SetResult call. Returns 0 when there is no frame or call
// interface, else SetResult's answer.
INT_PTR nDeliver(VmCallFrame *pFrame, const void *pValue, DWORD dwCode)
{
    if (!pFrame || !pFrame->pCall)
        return 0;
    return pFrame->pCall->SetResult(pFrame, pValue, dwCode);
}

// Copies bytes, so pValue needs no particular alignment; null reads as 0.
int32_t nReadInt(const void *pValue)
{
    int32_t n = 0;
    if (pValue)
        std::memcpy(&n, pValue, sizeof(n));
    return n;
}

// Knows only the four integer members. nGetInt and nSetInt dereference the result unchecked, so
// instantiate them only with a member that has a case here.
int *IntField(CXBarcodeValue *pValue, DWORD dwMember)
{
    switch (dwMember) {
    case BARCODE_PROPERTY_KIND:
        return &pValue->m_nKind;
    case BARCODE_PROPERTY_TYPE:
        return &pValue->m_nType;
    case BARCODE_PROPERTY_LEVEL:
        return &pValue->m_nLevel;
    case BARCODE_PROPERTY_OPTIONS:
        return &pValue->m_nOptions;
    default:
        return nullptr;
    }
}

// The member is a template argument because the getter signature has no room for it; each property
// thus gets its own function.
template <DWORD Member>
INT_PTR nGetInt(void *pObject, VmCallFrame *pFrame, void *)
{
    CXBarcodeValue *pValue = CXBarcodeValue::FromNative(pObject);
    if (!pValue)
        return 0;
    int32_t n = *IntField(pValue, Member);
    return nDeliver(pFrame, &n, LANGCODE_INTEGER);
}

// A null pNative stores 0 and still reports success; the number itself is not range-checked.
template <DWORD Member>
INT_PTR nSetInt(void *pObject, const void *pNative, VmCallFrame *, void *)
{
    CXBarcodeValue *pValue = CXBarcodeValue::FromNative(pObject);
    if (!pValue)
        return 0;
    *IntField(pValue, Member) = nReadInt(pNative);
    return 1;
}

INT_PTR nGetText(void *pObject, VmCallFrame *pFrame, void *)
{
    CXBarcodeValue *pValue = CXBarcodeValue::FromNative(pObject);
    if (!pValue)
        return 0;
    CXSharedString text;
    // Non-zero means the shared string could not be made, and nothing is delivered.
    if (text.SetText(pValue->m_text.c_str()) != 0)
        return 0;
    return nDeliver(pFrame, &text, LANGCODE_TEXT);
}

INT_PTR nSetText(void *pObject, const void *pNative, VmCallFrame *, void *)
{
    CXBarcodeValue *pValue = CXBarcodeValue::FromNative(pObject);
    if (!pValue)
        return 0;
    // A null pointer and a string without text both end as an empty text.
    const WCHAR *psz = pNative ? static_cast<const CXSharedString *>(pNative)->pszGet() : nullptr;
    // No exception may reach the machine; if the copy fails, the old text stays and 0 is returned.
    try {
        pValue->m_text = psz ? psz : u"";
    } catch (...) {
        return 0;
    }
    return 1;
}

INT_PTR nGetContent(void *pObject, VmCallFrame *pFrame, void *)
{
    CXBarcodeValue *pValue = CXBarcodeValue::FromNative(pObject);
    if (!pValue)
        return 0;
    // Delivers the address of this pointer, which leads to the value's own content record and not
    // to a copy.
    const STVmValue *pContent = pValue->Content();
    return nDeliver(pFrame, &pContent, LANGCODE_ANY_VALUE);
}

INT_PTR nSetContent(void *pObject, const void *pNative, VmCallFrame *, void *)
{
    CXBarcodeValue *pValue = CXBarcodeValue::FromNative(pObject);
    // Unlike the integer and text setters, a null pNative is refused here and the content stays.
    if (!pValue || !pNative)
        return 0;
    CXVmValue *pSource = nullptr;
    // pNative holds a pointer to the record, the same double indirection nGetContent delivers. If
    // that inner pointer is null, SetContent makes the content an empty owned text.
    std::memcpy(&pSource, pNative, sizeof(pSource));
    pValue->SetContent(pSource);
    return 1;
}

} // namespace

IXLangVmFacing *pBarcodeTypeCreate(INT_PTR, VmCallFrame *, void *)
{
    // Create also lists the new value's addresses, without which the FromNative lookups in this
    // type's other operations would fail.
    CXBarcodeValue *pValue = CXBarcodeValue::Create();
    return pValue ? pValue->VmFacing() : nullptr;
}

INT_PTR nBarcodeTypeCopy(void *pTarget, void *pSource, VmCallFrame *, void *)
{
    CXBarcodeValue *pTo = CXBarcodeValue::FromNative(pTarget);
    CXBarcodeValue *pFrom = CXBarcodeValue::FromNative(pSource);
    if (!pTo || !pFrom)
        return 0;
    // CopyFrom looks the source up by its VM-facing address, and that lookup finds nothing while
    // the stored type identifier is 0, so a copy made before dwBarcodeTypeStoreId returns 0.
    return pTo->CopyFrom(0, 0, pFrom->VmFacing());
}

INT_PTR nBarcodeTypeReset(void *pObject, VmCallFrame *, void *)
{
    CXBarcodeValue *pValue = CXBarcodeValue::FromNative(pObject);
    if (!pValue)
        return 0;
    pValue->Reset();
    return 1;
}

DWORD dwBarcodeTypeStoreId(DWORD dwTypeId) { return CXBarcodeValue::StoreTypeId(dwTypeId); }

INT_PTR nBarcodeTypeNull() { return 0; }

// Turns a run-time member number into a compiled getter; null means no such property. A new
// integer property needs a case here, in pfnBarcodeSetter and in IntField.
PFN_VM_GETTER pfnBarcodeGetter(DWORD dwMember)
{
    switch (dwMember) {
    case BARCODE_PROPERTY_KIND: return nGetInt<BARCODE_PROPERTY_KIND>;
    case BARCODE_PROPERTY_TYPE: return nGetInt<BARCODE_PROPERTY_TYPE>;
    case BARCODE_PROPERTY_CONTENT: return nGetContent;
    case BARCODE_PROPERTY_TEXT: return nGetText;
    case BARCODE_PROPERTY_LEVEL: return nGetInt<BARCODE_PROPERTY_LEVEL>;
    case BARCODE_PROPERTY_OPTIONS: return nGetInt<BARCODE_PROPERTY_OPTIONS>;
    default: return nullptr;
    }
}

PFN_VM_SETTER pfnBarcodeSetter(DWORD dwMember)
{
    switch (dwMember) {
    case BARCODE_PROPERTY_KIND: return nSetInt<BARCODE_PROPERTY_KIND>;
    case BARCODE_PROPERTY_TYPE: return nSetInt<BARCODE_PROPERTY_TYPE>;
    case BARCODE_PROPERTY_CONTENT: return nSetContent;
    case BARCODE_PROPERTY_TEXT: return nSetText;
    case BARCODE_PROPERTY_LEVEL: return nSetInt<BARCODE_PROPERTY_LEVEL>;
    case BARCODE_PROPERTY_OPTIONS: return nSetInt<BARCODE_PROPERTY_OPTIONS>;
    default: return nullptr;
    }
}
