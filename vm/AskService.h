/*
 * The machine's service 9.  Its first slot is the ask: whether a component must be asked
 * before the machine goes on; it answers what the test scripted (KpVm_SetAskAnswer), 0 unless
 * told otherwise.  Its second slot makes the companion of a language object (Companion.h).
 */
#ifndef KP_VM_ASKSERVICE_H
#define KP_VM_ASKSERVICE_H

#include "vmlangobject.h"

class CXVmAskService final : public IXVmCompanionFactory {
public:
    static CXVmAskService &Instance();

    int nAsk(INT_PTR p, INT_PTR q) override;
    IXVmCompanion *Create(IXLangVmFacing *pObject, void *pError, INT_PTR nArgument) override;

private:
    CXVmAskService() = default;
};

#endif /* KP_VM_ASKSERVICE_H */
