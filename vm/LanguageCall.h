/*
 * The call interface the stand-in machine hands a component's handlers and accessors (through
 * the call frame and the function context), the arrays it makes for them, and its built-in
 * functions 297, 334 and 335.  One interface per machine: what it was handed is logged for the
 * tests, and the built-ins can be switched to fail.
 */
#ifndef KP_VM_LANGUAGECALL_H
#define KP_VM_LANGUAGECALL_H

#include "FrameworkObjects.h"
#include "VmLog.h"
#include "kpvmlang.h"
#include "vmcall.h"

#include <atomic>
#include <mutex>
#include <string>

class CXVmLanguageCall final : public IXVmCall {
public:
    static CXVmLanguageCall &Instance();

    INT_PTR BindResult(STVmValue *pValue) override;
    INT_PTR CallBuiltin(int nModule, int nFunction, int nZero, int nArguments, void *pError) override;
    INT_PTR SetReturnValue(void *pReturnSlot, const void *pValue, DWORD dwTypeCode) override;
    INT_PTR PushText(const WCHAR *pszText, int nZero) override;
    INT_PTR SetResult(VmCallFrame *pFrame, const void *pValue, DWORD dwTypeCode) override;
    IXVmArray *NewObject(int nHoldsReferences, DWORD dwTypeId) override;
    /* Framework objects of module 10 (FrameworkObjects.cpp). */
    IXVmFrameworkObject *NewFrameworkObject(int nModule, int nClass, void *pError) override;
    INT_PTR NewValueOfType(const WCHAR *pszTypeName, STVmValue *pValue, void *pError) override;
    INT_PTR SetTextMember(int nModule, int nMember, int nIndex, const WCHAR *pszText, void *pError) override;

    void SetFailingBuiltin(int nFunction) { m_nFailing.store(nFunction); }
    void Clear();

    CXVmLog<STVmLangResult> m_results;

private:
    CXVmLanguageCall() = default;
    void Record(int nSlot, const void *pValue, DWORD dwTypeCode);

    CXVmLogLock m_lock; /* guards the pushed text and the bound value (cleared between calls) */
    std::u16string m_pushed;
    bool m_bPushed = false;
    STVmValue *m_pBound = nullptr;
    std::atomic<int> m_nFailing{0};
};

/* Built-in n on a text: true and the answer, false when it fails (unknown function, a unit
 * above 0xFF for 297, an invalid date for 334 and 335). */
bool bRunBuiltin(int nFunction, const std::u16string &argument, std::u16string *pAnswer);

/* Arrays made through slot 216 that are still alive. */
long nLiveVmArrays();
bool bVmArrayInfo(const void *pArray, STVmArrayInfo *pInfo);

#endif /* KP_VM_LANGUAGECALL_H */
