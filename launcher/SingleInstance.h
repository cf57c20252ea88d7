/*
 * Keeping an application to one running instance.  A named mutex marks the running instance;
 * a 4-byte named shared block, named like the mutex with "." replaced by "_", carries its
 * process id so that a second start can find the first one's main window ("KV7Wnd", created by
 * the virtual machine) and bring it forward.
 */
#ifndef KP_LAUNCHER_SINGLEINSTANCE_H
#define KP_LAUNCHER_SINGLEINSTANCE_H

#include <windows.h>

class CXLauncherApp;

/* The view of the block (its u32 process id) and its mapping in *phMapping, or null: create
 * mode wants a new block, open mode an existing one. */
DWORD *OpenSingleInstanceMemory(BOOL bCreate, const WCHAR *pszInstanceName, HANDLE *phMapping);
void CloseSingleInstanceMemory(DWORD *pdwView, HANDLE hMapping);

/* The visible "KV7Wnd" window (or its owner) of that process among the top-level windows. */
HWND FindRunningInstanceWindow(CXLauncherApp *pApp, DWORD dwProcessId);

/* The instance name: the launcher's file name with its extension, in capitals, into
 * MAX_PATH + 1 characters. */
void GetInstanceName(const WCHAR *pszLauncherPath, WCHAR *pszName);

#endif /* KP_LAUNCHER_SINGLEINSTANCE_H */
