/*
 * The machine's ask service (service 9): whether a component must be asked before the machine
 * goes on.  It answers what the test scripted (KpVm_SetAskAnswer), 0 unless told otherwise.
 */
#ifndef KP_VM_ASKSERVICE_H
#define KP_VM_ASKSERVICE_H

#include "vmapi.h"

class CXVmAskService final : public IXAskService {
public:
    static CXVmAskService &Instance();

    int nAsk(INT_PTR p, INT_PTR q) override;

private:
    CXVmAskService() = default;
};

#endif /* KP_VM_ASKSERVICE_H */
