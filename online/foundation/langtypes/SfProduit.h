/*
 * sfProduit: a language type kept for compatibility.  It has no property and is only ever
 * created empty, so the class is a bare language object; its one use is the array that
 * function 26 hands back, a new empty array of the type.
 */
#ifndef KP_ONLINE_SFPRODUIT_H
#define KP_ONLINE_SFPRODUIT_H

#include "LanguageObject.h"
#include "vmcall.h"

class sfProduit : public CXLanguageObject {
public:
    /* The type's operations: a new object (reference 1), a copy (nothing to copy), the emptying. */
    static sfProduit *New(VmCallFrame *pFrame, void *pError);
    static INT_PTR Copy(sfProduit *pTarget, VmCallFrame *pFrame, void *pError, sfProduit *pSource);
    static INT_PTR Destroy(sfProduit *pObject, VmCallFrame *pFrame, void *pError);

    /* A new empty array of sfProduit, or null when the machine cannot make one. */
    static IXVmArray *NewVmArray(IXVmCall *pCall, void *pError);

    DWORD Size() const override { return sizeof(sfProduit); }

protected:
    DWORD ClassTypeId() const override;
    void CopyNative(CXLanguageObject *) override {}
};

#endif /* KP_ONLINE_SFPRODUIT_H */
