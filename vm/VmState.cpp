/*
 * The machine's remembered state (see VmState.h).  Scripted service answers live in a small
 * map under a lock: tests set them rarely and components query them only while binding.
 */
#include "VmState.h"

CXVmState &CXVmState::Instance()
{
    static CXVmState s_state;
    return s_state;
}

int CXVmState::nCurrentLanguage() const
{
    INT_PTR scripted = 0;
    if (bGetScriptedService(VMSERVICE_LANGUAGE, &scripted))
        return static_cast<int>(scripted);
    return nGetLanguage();
}

void CXVmState::SetService(int nService, INT_PTR value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        m_scripted[nService] = value;
    } catch (...) {
        /* Out of memory: the service keeps its previous answer. */
    }
}

bool CXVmState::bGetScriptedService(int nService, INT_PTR *pValue) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_scripted.find(nService);
    if (it == m_scripted.end())
        return false;
    *pValue = it->second;
    return true;
}

void CXVmState::Reset()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scripted.clear();
    }
    m_nLanguage.store(VMLANG_FRENCH);
    m_nAskAnswer.store(0);
    ClearLogs();
}

void CXVmState::ClearLogs()
{
    m_executionLog.Clear();
    m_textLog.Clear();
    m_factoryLog.Clear();
}
