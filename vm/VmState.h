/*
 * What the stand-in machine remembers between calls: its own module handle, the language it
 * announces, the service answers a test has scripted, the answer of the ask service, and the
 * logs of what the libraries asked.  One instance per loaded machine; every part of the
 * machine reads it from here.
 */
#ifndef KP_VM_VMSTATE_H
#define KP_VM_VMSTATE_H

#include "VmLog.h"
#include "kpvmctl.h"

#include <atomic>
#include <map>
#include <mutex>

class CXVmState {
public:
    static CXVmState &Instance();

    void SetModule(HMODULE hModule) { m_hModule.store(hModule); }
    HMODULE GetModule() const { return m_hModule.load(); }

    void SetLanguage(int nLanguage) { m_nLanguage.store(nLanguage); }
    int nGetLanguage() const { return m_nLanguage.load(); }

    /* The language the machine runs in: a scripted answer of VMSERVICE_LANGUAGE wins over the
     * language set with SetLanguage, so that the text service follows what components see. */
    int nCurrentLanguage() const;

    void SetAskAnswer(int nAnswer) { m_nAskAnswer.store(nAnswer); }
    int nGetAskAnswer() const { return m_nAskAnswer.load(); }

    /* A scripted answer for service n; false when none was set since the last reset. */
    void SetService(int nService, INT_PTR value);
    bool bGetScriptedService(int nService, INT_PTR *pValue) const;

    /* Services, logs, ask answer and language back to their defaults.  The module handle and
     * the live-block counts of the allocators are left alone. */
    void Reset();
    void ClearLogs();

    CXVmLog<STVmExecutionCall> m_executionLog;
    CXVmLog<STVmTextCall> m_textLog;
    CXVmLog<STVmFactoryCall> m_factoryLog;

private:
    std::atomic<HMODULE> m_hModule{nullptr};
    std::atomic<int> m_nLanguage{VMLANG_FRENCH};
    std::atomic<int> m_nAskAnswer{0};
    mutable std::mutex m_mutex; /* guards m_scripted */
    std::map<int, INT_PTR> m_scripted;
};

#endif /* KP_VM_VMSTATE_H */
