/*
 * The property shapes the partner records add to those of every bound type: the list text (all
 * children of a name joined with CR LF, written back one child per line) and the child record
 * that is made empty when the record has none, so a program can fill in a request's master
 * record or read an answer's user information without testing for it first.
 */
#ifndef KP_ONLINE_SFACCESSORS_H
#define KP_ONLINE_SFACCESSORS_H

#include "GglPropertyShapes.h"
#include "SfRecords.h"

/* The record behind a native object of a partner type, or null. */
inline CXSfRecord *pSfRecordOfNative(void *pObject)
{
    CXXmlComplexElement *pElement = pGglBoundElement(pObject);
    return pElement ? dynamic_cast<CXSfRecord *>(pElement) : nullptr;
}

template <const char *Child>
INT_PTR nSfListTextGetter(void *pObject, VmCallFrame *pFrame, void *)
{
    CXSharedString text;
    if (CXSfRecord *pRecord = pSfRecordOfNative(pObject))
        text = pRecord->GetListText(Child);
    return nGglDeliver(pFrame, &text, LANGCODE_TEXT);
}

template <const char *Child>
INT_PTR nSfListTextSetter(void *pObject, const void *pValue, VmCallFrame *, void *)
{
    CXSfRecord *pRecord = pSfRecordOfNative(pObject);
    if (!pRecord || !pValue)
        return 0;
    const CXSharedString text = *static_cast<const CXSharedString *>(pValue);
    pRecord->SetListText(Child, text.pszText());
    return 1;
}

template <const char *Child>
INT_PTR nSfChildRecordGetter(void *pObject, VmCallFrame *pFrame, void *)
{
    CXSfRecord *pRecord = pSfRecordOfNative(pObject);
    IXLangVmFacing *pChild = nullptr;
    if (pRecord && pRecord->ChildRecord(Child))
        pChild = GglChildObject(pRecord, Child);
    return nGglDeliver(pFrame, &pChild, LANGCODE_OBJECT);
}

#endif /* KP_ONLINE_SFACCESSORS_H */
