/*
 * The property accessors of the bound XML types, one shape per type code.  The machine calls a
 * getter with the native object (the language part of an element class), the call frame and
 * the error; the getter reads one child of the element, converts it for the code and hands it
 * over through the machine's slot 200, whose answer it returns.  It never reports an error: an
 * absent child gives the code's empty value (empty text, 0, false, an all-zero date-time, no
 * object).  A setter gets or creates the child, stores the new value through the child's text
 * codec and queues the element's save, so the change goes out with the next commit; what the
 * child refuses is reported through the call's error and answered 0.
 *
 * Native forms: text a shared-string handle (UTF-16), date-time the 8 bytes of a CXDateTime
 * (the zone of the XML text is dropped: the machine has no zone), boolean and integer 32 bits,
 * large integer 64 bits, real a double.  Object getters hand over the child's VM-facing
 * interface with a reference; array accessors make a new element-array view each call.
 *
 * Child names are template arguments: each is an inline constexpr char array of the class.
 */
#ifndef KP_ONLINE_GGLPROPERTYSHAPES_H
#define KP_ONLINE_GGLPROPERTYSHAPES_H

#include "DateTime.h"
#include "GglAccessors.h"
#include "XmlComplexElement.h"
#include "OwnObjects.h"
#include "XmlLanguageElement.h"

#include <cstdint>
#include <cstring>

/* The complex element behind a native object of a bound type. */
inline CXXmlComplexElement *pGglBoundElement(void *pObject)
{
    /* Only an element of this component (OwnObjects.h): anything else reads as no object.  An
     * element registers its language part, so the part comes back as it went in. */
    auto *pParts = static_cast<CXXmlLanguageParts *>(OwnObjectPart(pObject));
    return pParts ? pParts->Element()->GetOuter() : nullptr;
}

/* The value converters between the XML record and the machine's forms (GglPropertyShapes.cpp). */
CXDateTime GglDateTimeFromXml(const STXmlDateTime &value);
/* The record of a machine date-time (no zone; date only when the time is 0 and bDateOnly). */
STXmlDateTime GglXmlFromDateTime(const CXDateTime &value, bool bDateOnly);

/* The record a machine date-time is written as over a time already held (null: none): in the
 * held time's zone, since reading it dropped that zone, so that the program's value means the
 * instant it read; a date alone stays a date alone while the value has no time of day. */
STXmlDateTime GglXmlInZoneOf(const CXDateTime &value, const STXmlDateTime *pHeld, bool bDateOnly);

/* The child's value in the machine's form of the code, or the code's empty value when the
 * element has no such child (getters report nothing).  pValue holds 8 bytes, or a shared
 * string for LANGCODE_TEXT. */
void GglChildValue(CXXmlComplexElement *pElement, const char *pszChild, DWORD dwCode, void *pValue);
/* The same for a child found by name and key (XmlChildKey of the name). */
void GglChildValue(CXXmlComplexElement *pElement, const char *pszChild, DWORD dwKey, DWORD dwCode, void *pValue);
/* True when a change of the element would reach no commit (it, or an element holding it, was let
 * go by a reload or orphaned by the end of the stored object that held it): the setter then
 * refuses it, with 600048 (parameter 1) in the call's error when that is still clear. */
bool bGglEditRefused(CXXmlComplexElement *pElement, void *pError);
/* Stores the text in the child (made when missing) and queues the element's save; 1 when it was
 * stored, 0 (with the error set by the child) when not. */
int GglSetChildText(CXXmlComplexElement *pElement, const char *pszChild, const WCHAR *pszText, void *pError);

/* Stores a date-time in the child (made when missing) in the zone of the time it holds, and
 * queues the element's save.  A value without a date is no time: over no time (or one that
 * reads as none) it changes nothing and answers 1; over a time it is refused (0). */
int GglSetChildDateTime(CXXmlComplexElement *pElement, const char *pszChild, const CXDateTime &value, void *pError);

/* The getter of a child of the given code (LANGCODE_TEXT, _DATETIME, _BOOLEAN, _INTEGER,
 * _LARGE or _REAL). */
template <DWORD Code, const char *Child>
INT_PTR nGglChildGetter(void *pObject, VmCallFrame *pFrame, void *)
{
    constexpr DWORD kKey = XmlChildKey(Child);
    CXXmlComplexElement *pElement = pGglBoundElement(pObject);
    if (Code == LANGCODE_TEXT) {
        CXSharedString text;
        if (pElement)
            GglChildValue(pElement, Child, kKey, Code, &text);
        return nGglDeliver(pFrame, &text, Code);
    }
    alignas(8) uint8_t ab[8] = {};
    if (pElement)
        GglChildValue(pElement, Child, kKey, Code, ab);
    return nGglDeliver(pFrame, ab, Code);
}

/* The text form of a machine value of the code, as the child's codec reads it. */
CXSharedString GglValueText(DWORD dwCode, const void *pValue);

/* True when the child has no value (none, or one left absent by a text that does not read) and
 * the machine value of the code is what such a child reads as (the empty text, 0, false): the
 * value written back as read, which must not make up a value the server never held. */
bool bGglWritesNoValue(CXXmlComplexElement *pElement, const char *pszChild, DWORD dwCode, const void *pValue);

template <DWORD Code, const char *Child>
INT_PTR nGglChildSetter(void *pObject, const void *pValue, VmCallFrame *, void *pError)
{
    CXXmlComplexElement *pElement = pGglBoundElement(pObject);
    if (!pElement || !pValue)
        return 0;
    if (bGglWritesNoValue(pElement, Child, Code, pValue))
        return 1;
    if constexpr (Code == LANGCODE_DATETIME) {
        CXDateTime value;
        std::memcpy(&value, pValue, sizeof(value));
        return GglSetChildDateTime(pElement, Child, value, pError);
    }
    const CXSharedString text = GglValueText(Code, pValue);
    return GglSetChildText(pElement, Child, text.pszText(), pError);
}

/* The getter of a child object of a language type: its VM-facing interface with a reference,
 * or 0 when there is no such child. */
IXLangVmFacing *GglChildObject(CXXmlComplexElement *pElement, const char *pszChild);
/* The VM-facing interface of a child element with a reference, or 0 when it is not of a
 * language type. */
IXLangVmFacing *GglObjectOfChild(IXXmlElement *pChild);

template <const char *Child>
INT_PTR nGglChildObjectGetter(void *pObject, VmCallFrame *pFrame, void *)
{
    constexpr DWORD kKey = XmlChildKey(Child);
    CXXmlComplexElement *pElement = pGglBoundElement(pObject);
    IXLangVmFacing *pChild = pElement ? GglObjectOfChild(pElement->GetChildByKey(Child, kKey, 0)) : nullptr;
    return nGglDeliver(pFrame, &pChild, LANGCODE_OBJECT);
}

/* The array accessor of a child-list view (Adapter: a CXXmlArrayAdapter instance). */
template <class Adapter>
INT_PTR nGglChildArrayAccessor(void *pObject, VmCallFrame *, void *)
{
    CXXmlComplexElement *pElement = pGglBoundElement(pObject);
    return pElement ? reinterpret_cast<INT_PTR>(Adapter::Create(pElement)) : 0;
}

#endif /* KP_ONLINE_GGLPROPERTYSHAPES_H */
