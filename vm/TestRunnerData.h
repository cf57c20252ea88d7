/*
 * The "VMData" object and framework module 8 of the stand-in machine, as the factory serves them
 * to the test runner (see TestRunnerData.cpp).  Controls: kpvmtest.h.
 */
#ifndef KP_VM_TESTRUNNERDATA_H
#define KP_VM_TESTRUNNERDATA_H

#include "vmtestevents.h"

/* Whether a factory request names "VMData"; a new one (null when the heap refuses). */
bool bIsVmDataRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName);
void *NewVmDataObject();

/* What GetModule(8) answers: the loaded module of the chosen variant, or null. */
HMODULE hVmPilotModule();

/* "ObjGate" (class 18, module 1): the gate a test installed, or null. */
void *pVmObjGate();
/* What GetModule(1) answers: the gate's framework module, or null when a test said so. */
HMODULE hVmGateModule();

#endif /* KP_VM_TESTRUNNERDATA_H */
