/*
 * The launcher entries' state (see LaunchState.h).  A script file that cannot be read leaves
 * the defaults in force and says so in the report, where the test that wrote it will look.
 */
#include "LaunchState.h"

#include "LaunchScript.h"

#include <cstdlib>
#include <string>

// Keeps one process-wide state, built on the first Instance() call, with the environment read in
// the constructor. A mutex guards the script, callback and run fields; the release flag is atomic
// and the report has its own lock. Script() and nRunState() hand out copies, so a caller works on
// without holding the mutex.
CXLaunchState &CXLaunchState::Instance()
{
    static CXLaunchState s_state;
    return s_state;
}

CXLaunchState::CXLaunchState() : m_script(stDefaultLaunchScript())
{
    const char *pszReport = getenv("KP_VM_REPORT");
    // The host file is named before the script is read, so the script's outcome line reaches it
    // too. An empty variable counts as unset.
    if (pszReport && *pszReport)
        m_report.SetHostFile(pszReport);
    const char *pszScript = getenv("KP_VM_SCRIPT");
    if (!pszScript || !*pszScript)
        return;
    std::string error;
    if (bReadLaunchScript(pszScript, &m_script, &error))
        m_report.Add(CXReportLine("script").Utf8("path", pszScript));
    else
        m_report.Add(CXReportLine("script-error").Utf8("path", pszScript).Utf8("reason", error));
}

STVmLaunchScript CXLaunchState::Script() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_script;
}

void CXLaunchState::SetScript(const STVmLaunchScript *pScript)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script = pScript ? *pScript : stDefaultLaunchScript();
    // Ends the path even when the caller filled the whole array.
    m_script.szHoldFile[sizeof m_script.szHoldFile - 1] = '\0';
    m_bReleased.store(false);
}

void CXLaunchState::SetInitDone(PFN_VM_INIT_DONE pfnCallback, void *pApplication)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pfnInitDone = pfnCallback;
    m_pApplication = pApplication;
}

bool CXLaunchState::bFireInitDone(DWORD dwFlag, const char *pszWhen)
{
    PFN_VM_INIT_DONE pfn = nullptr;
    void *pApplication = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pfn = m_pfnInitDone;
        pApplication = m_pApplication;
    }
    CXReportLine line("init-done");
    line.Word("when", pszWhen).Unsigned("flag", dwFlag).Word("callback", pfn ? "called" : "null");
    // Logged before the call, so the line is there even if the callback does not return.
    m_report.Add(line);
    if (!pfn)
        return false;
    /* Outside the lock: the callback may call back into the machine. */
    pfn(pApplication, dwFlag);
    return true;
}

void CXLaunchState::SetRun(int nState, HWND hwnd)
{
    // State and window change under one lock, so nRunState() cannot pair a new state with an old
    // window.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nRunState = nState;
    m_hwndRun = hwnd;
}

int CXLaunchState::nRunState(HWND *phwnd) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (phwnd)
        *phwnd = m_hwndRun;
    return m_nRunState;
}

void CXLaunchState::Clear()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pfnInitDone = nullptr;
        m_pApplication = nullptr;
        m_nRunState = VMRUN_IDLE;
        m_hwndRun = nullptr;
    }
    m_bReleased.store(false);
    // Keeps the host file's name and rewrites that file with just the heading.
    m_report.Clear();
}
