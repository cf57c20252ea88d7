/*
 * The text list a component receives for a parameter of code 0x3A: the machine passes a pointer
 * to this record, which holds the number of texts and as many pointer-sized shared-string
 * handles (vmapi.h: a handle points at the UTF-16 content, null being the empty text).  The
 * record and the texts belong to the machine and stay valid for the call.
 */
#ifndef KP_VMTEXTLIST_H
#define KP_VMTEXTLIST_H

#include "vmapi.h"

struct STVmTextList {
    INT_PTR nCount;
    const WCHAR *const *ppszTexts;
};

/* The text at an index ("" for a null handle or an index outside the list). */
inline const WCHAR *pszVmTextListAt(const STVmTextList *pList, INT_PTR n)
{
    if (!pList || n < 0 || n >= pList->nCount || !pList->ppszTexts || !pList->ppszTexts[n])
        return u"";
    return pList->ppszTexts[n];
}

inline INT_PTR nVmTextListCount(const STVmTextList *pList) { return pList && pList->nCount > 0 ? pList->nCount : 0; }

#endif /* KP_VMTEXTLIST_H */
