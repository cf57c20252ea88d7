/*
 * CXBarcodeValue: the component's one language type, "CodeBarres", as the machine holds it.
 * Six fields in the order of the type's properties: the content kind, the bar-code type, the
 * content (any language value, an empty owned text by default), the text, the error-correction
 * level (-1: none) and the option word.  The value is a reference-counted language object;
 * its run-time type identifier is the one the machine gave the type through the type's
 * store-type-id operation, and that identifier is how a "CodeBarres" value is told from any
 * other object.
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
    /* The value behind an object the machine handed over, or null when it is not one. */
    static CXBarcodeValue *FromFacing(IXLangVmFacing *pFacing);
    static CXBarcodeValue *FromNative(void *pNative);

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

protected:
    DWORD ClassTypeId() const override { return StoredTypeId(); }
    void CopyNative(CXLanguageObject *pOther) override;

private:
    CXBarcodeValue();
    ~CXBarcodeValue() override;

    CXVmValue m_content;
};

#endif /* KP_BARCODE_VALUE_H */
