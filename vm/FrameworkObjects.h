/*
 * The framework objects the call interface makes for a component (see kpvmframework.h): the
 * three operations of CXVmLanguageCall that stand for the framework's classes of module 10
 * are implemented here, over a log and a live count.
 */
#ifndef KP_VM_FRAMEWORKOBJECTS_H
#define KP_VM_FRAMEWORKOBJECTS_H

#include "kpvmframework.h"
#include "vmcall.h"

IXVmFrameworkObject *NewVmFrameworkObject(int nModule, int nClass);
INT_PTR nNewVmFrameworkValue(const WCHAR *pszTypeName, STVmValue *pValue);
INT_PTR nSetVmFrameworkMember(int nModule, int nMember, int nIndex, const WCHAR *pszText);
/* Forgets the log, the object made last and the failure switch (KpVm_ClearLangLog). */
void ClearVmFrameworkLog();

#endif /* KP_VM_FRAMEWORKOBJECTS_H */
