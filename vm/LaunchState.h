/*
 * What the launcher entries remember: the launch script in force, the report of the calls,
 * the end-of-initialisation callback the launcher gave, and where the run is (its window,
 * whether a test has released it).  One instance per loaded machine.  The first use reads
 * $KP_VM_SCRIPT and $KP_VM_REPORT, so that a launcher started as another process is scripted
 * and observed without any call from the test.
 */
#ifndef KP_VM_LAUNCHSTATE_H
#define KP_VM_LAUNCHSTATE_H

#include "LaunchReport.h"
#include "kpvmctl.h"
#include "vmlauncher.h"

#include <atomic>
#include <mutex>

class CXLaunchState {
public:
    static CXLaunchState &Instance();

    STVmLaunchScript Script() const;
    /* Replaces the script (null: the defaults) and takes back an earlier release. */
    void SetScript(const STVmLaunchScript *pScript);

    void SetInitDone(PFN_VM_INIT_DONE pfnCallback, void *pApplication);
    /* Records the firing and calls the callback; false when none was given. */
    bool bFireInitDone(DWORD dwFlag, const char *pszWhen);

    void SetRun(int nState, HWND hwnd);
    int nRunState(HWND *phwnd) const;

    void Release() { m_bReleased.store(true); }
    const std::atomic<bool> &Released() const { return m_bReleased; }

    /* Report, callback and run state forgotten; the script stays. */
    void Clear();

    CXLaunchReport m_report;

private:
    CXLaunchState();

    mutable std::mutex m_mutex; /* guards the script, the callback and the run window */
    STVmLaunchScript m_script;
    PFN_VM_INIT_DONE m_pfnInitDone = nullptr;
    void *m_pApplication = nullptr;
    int m_nRunState = VMRUN_IDLE;
    HWND m_hwndRun = nullptr;
    std::atomic<bool> m_bReleased{false};
};

#endif /* KP_VM_LAUNCHSTATE_H */
