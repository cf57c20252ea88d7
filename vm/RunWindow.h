/*
 * The running application's main window and the hold of the run.
 *
 * While the run entry works, the application has a top-level window of class "KV7Wnd"; a
 * second start of the same launcher looks for it through the shared window table to bring it
 * forward.  The stand-in run does nothing but keep that window up until the test lets it end,
 * dispatching its own messages meanwhile.
 */
#ifndef KP_VM_RUNWINDOW_H
#define KP_VM_RUNWINDOW_H

#include "kpvmctl.h"

#include <atomic>

class CXRunWindow {
public:
    CXRunWindow() = default;
    CXRunWindow(const CXRunWindow &) = delete;
    CXRunWindow &operator=(const CXRunWindow &) = delete;
    ~CXRunWindow() { Close(); }

    /* Creates the window as the script asks (VMWINDOW_...); null for none or on failure,
     * whose last error is then kept in ErrorCode(). */
    HWND Open(int nWindow, LPCWSTR pszTitle);
    void Close();

    HWND Handle() const { return m_hwnd; }
    DWORD ErrorCode() const { return m_dwError; }

private:
    HWND m_hwnd = nullptr;
    bool m_bRegistered = false;
    DWORD m_dwError = 0;
};

/* Holds until released, until the hold file exists, or until the time-out; answers which
 * ("released", "file", "timeout"), or "none" when the script asks for no hold. */
const char *pszHoldRun(const STVmLaunchScript &script, const std::atomic<bool> &bReleased);

#endif /* KP_VM_RUNWINDOW_H */
