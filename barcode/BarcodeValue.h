/*
 * CXBarcodeValue: the component's one language type, "CodeBarres", as the machine holds it.
 * Six fields in the order of the type's properties: the content kind, the bar-code type, the
 * content (any language value, an empty owned text by default), the text, the error-correction
 * level (-1: none) and the option word.  The value is a reference-counted language object;
 * its run-time type identifier is the one the machine gave the type through the type's
 * store-type-id operation.
 *
 * Whatever the machine hands back as a "CodeBarres" value (an object argument, the payload of
 * an object value, the native object a type operation receives) may be an object of any kind:
 * a position or a contact card a read made, the machine's XML, picture or HTTP objects,
 * another component's objects, a value already destroyed.  Asking such an object its type
 * would call through a table of unknown shape, so every live value is listed here by the
 * addresses it shows (its VM-facing interface, its generic interface, its native object) and an
 * address is recognised by the list alone; nothing is read through it before it is found.
 */
#ifndef KP_BARCODE_VALUE_H
#define KP_BARCODE_VALUE_H

#include "LanguageObject.h"
#include "VmValue.h"

#include <string>

class CXBarcodeValue final : public CXLanguageObject {
public:
    /* A new value with its defaults and one reference, or null when the heap refuses. */
    static CXBarcodeValue *Create();
    /* The identifier the machine gives the type; answered back as the machine expects. */
    static DWORD StoreTypeId(DWORD dwTypeId);
    static DWORD StoredTypeId();
    /* The live value behind an address the machine handed over as a VM-facing interface, a
     * generic interface or a native object; null when no live value shows that address. */
    static CXBarcodeValue *FromFacing(const void *pFacing);
    static CXBarcodeValue *FromGeneric(const void *pGeneric);
    static CXBarcodeValue *FromNative(const void *pNative);

    DWORD Size() const override { return sizeof(CXBarcodeValue); }

    /* Back to the defaults: 0, 0, an empty value of type 110, "", -1, 0. */
    void Reset();
    /* The content becomes a text value (type 16, null and 0x400 flags clear); 0 on success. */
    int SetContentText(const WCHAR *pszText);
    /* The content takes a copy of a value. */
    void SetContent(CXVmValue *pValue);
    CXVmValue *Content() { return &m_content; }

    int m_nKind = 0;
    int m_nType = 0;
    std::u16string m_text;
    int m_nLevel = -1;
    int m_nOptions = 0;

    /* Only a live "CodeBarres" value is copied or the same object; the other is found in the
     * list, never asked. */
    INT_PTR CopyFrom(INT_PTR a, INT_PTR b, IXLangVmFacing *pOther) override;
    INT_PTR IsSameObject(IXLangGeneric *pOther, INT_PTR nValue) override;

protected:
    DWORD ClassTypeId() const override { return StoredTypeId(); }
    void CopyNative(CXLanguageObject *pOther) override;

private:
    CXBarcodeValue();
    ~CXBarcodeValue() override;

    CXVmValue m_content;
};

#endif /* KP_BARCODE_VALUE_H */
