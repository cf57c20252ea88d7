/*
 * The running processes and the modules of each, through the process-status library
 * "PSAPI.DLL", loaded by name at run time and bound by name.  Without the library the lists
 * stay empty and a module's file name comes from GetModuleFileNameW.
 *
 * The list owns its entries and each entry its module entries; a restart frees the previous
 * ones before it enumerates again.  At most 256 processes and 256 modules a process are kept.
 */
#ifndef KP_PROCESSLIST_H
#define KP_PROCESSLIST_H

#include <windows.h>

class CXProcessEntry;
class CXModuleEntry;

typedef BOOL (*PFN_ENUMPROCESSES)(DWORD *pPids, DWORD cb, DWORD *pcbNeeded);
typedef BOOL (*PFN_ENUMPROCESSMODULES)(HANDLE hProcess, HMODULE *phModules, DWORD cb, DWORD *pcbNeeded);
typedef DWORD (*PFN_GETMODULEBASENAMEW)(HANDLE hProcess, HMODULE hModule, LPWSTR psz, DWORD n);
typedef DWORD (*PFN_GETMODULEFILENAMEEXW)(HANDLE hProcess, HMODULE hModule, LPWSTR psz, DWORD n);

class CXProcessList {
public:
    enum { MAX_ENTRIES = 256 };

    /* The library's name is the device's; tests may name another to run without it. */
    explicit CXProcessList(const WCHAR *pszLibrary = u"PSAPI.DLL");
    ~CXProcessList();
    CXProcessList(const CXProcessList &) = delete;
    CXProcessList &operator=(const CXProcessList &) = delete;

    /* With bRestart the processes are enumerated again; then each call answers the next entry,
     * null at the end (and always without the library). */
    CXProcessEntry *Next(BOOL bRestart);
    BOOL IsLoaded() const { return m_hPsapi != nullptr; }

    PFN_GETMODULEFILENAMEEXW m_pfnGetModuleFileNameEx = nullptr;
    PFN_ENUMPROCESSES m_pfnEnumProcesses = nullptr;
    PFN_ENUMPROCESSMODULES m_pfnEnumProcessModules = nullptr;
    PFN_GETMODULEBASENAMEW m_pfnGetModuleBaseName = nullptr;

private:
    void FreeEntries();

    HMODULE m_hPsapi = nullptr;
    int m_nCursor = 0;
    int m_nCount = 0;
    CXProcessEntry *m_apEntries[MAX_ENTRIES] = {};
};

class CXProcessEntry {
public:
    enum { MAX_MODULES = 256 };

    CXProcessEntry(CXProcessList *pList, DWORD dwProcessId);
    ~CXProcessEntry();
    CXProcessEntry(const CXProcessEntry &) = delete;
    CXProcessEntry &operator=(const CXProcessEntry &) = delete;

    /* The program's file name, asked once. */
    const WCHAR *GetBaseName();
    CXModuleEntry *NextModule(BOOL bRestart);
    DWORD GetProcessId() const { return m_dwProcessId; }
    HANDLE GetProcessHandle() const { return m_hProcess; }

private:
    void FreeModules();

    CXProcessList *m_pList;
    DWORD m_dwProcessId;
    DWORD m_dwSpare = 0;
    HANDLE m_hProcess;
    WCHAR m_szBaseName[MAX_PATH];
    int m_nModules = 0;
    int m_nModuleCursor = 0;
    CXModuleEntry *m_apModules[MAX_MODULES] = {};
};

class CXModuleEntry {
public:
    CXModuleEntry(CXProcessList *pList, HMODULE hModule, HANDLE hProcess);

    /* The module's file name, asked again on every call. */
    const WCHAR *GetFileName();
    HMODULE GetModule() const { return m_hModule; }

private:
    CXProcessList *m_pList;
    HMODULE m_hModule;
    HANDLE m_hProcess;
    WCHAR m_szFileName[MAX_PATH];
};

#endif /* KP_PROCESSLIST_H */
