/*
 * What the machine offers the automated-test component: its function table (pushes and
 * language-function calls, recorded and answered 0) and the "GestionnaireXML" framework
 * object, counted and otherwise inert.  Controls: kpvmtest.h.
 */
#ifndef KP_VM_TESTRUNNEROBJECTS_H
#define KP_VM_TESTRUNNEROBJECTS_H

#include "vmtestrunner.h"

/* What VMSERVICE_FUNCTION_TABLE answers: the table, or 0 when a test withdrew it. */
INT_PTR nVmFunctionTableService();

/* Whether a factory request names "GestionnaireXML"; a new one, or null when refused. */
bool bIsXmlManagerRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName);
void *NewVmXmlManager();

#endif /* KP_VM_TESTRUNNEROBJECTS_H */
