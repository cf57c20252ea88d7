/*
 * The machine's companions of language objects: service 9 makes one for an object's VM-facing
 * interface (slot 1 of the service), and the object keeps it until its destructor releases it.
 *
 * A companion stands for what the machine keeps beside a component's object.  Every call it
 * receives is recorded (KpVm_GetCompanionLog), with the companion's serial number and the
 * object it belongs to, so that tests see when an object made its companion, what it forwarded
 * and that it released it exactly once.  The companion holds no reference on its object: the
 * object owns the companion, not the other way round.
 */
#ifndef KP_VM_COMPANION_H
#define KP_VM_COMPANION_H

#include "kpvmlang.h"
#include "vmlangobject.h"

/* Service 9's second slot: a new companion for the object, or null while creation is switched
 * to fail.  The creation is recorded as slot 0 of the new companion (serial 0 when none was
 * made). */
IXVmCompanion *pCreateVmCompanion(IXLangVmFacing *pObject, void *pError, INT_PTR nArgument);

void SetVmCompanionFailure(bool bFail);
long nLiveVmCompanions();
int nCopyVmCompanionLog(STVmCompanionCall *pCalls, int nMax);
void ClearVmCompanions();

#endif /* KP_VM_COMPANION_H */
