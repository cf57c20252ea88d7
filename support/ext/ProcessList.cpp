/*
 * Process and module enumeration (see ProcessList.h).
 */
#include "ProcessList.h"

#include <new>

namespace {
/* The access the entries ask for: reading, as the enumeration needs no more. */
constexpr DWORD kProcessAccess = 0x80000000u;
} // namespace

// Each export is bound on its own, so a loaded library can still leave a pointer null; that is why
// the methods test the pointer they call as well as the library handle.
CXProcessList::CXProcessList(const WCHAR *pszLibrary)
{
    m_hPsapi = LoadLibraryW(pszLibrary);
    if (m_hPsapi == nullptr)
        return;
    m_pfnGetModuleFileNameEx = reinterpret_cast<PFN_GETMODULEFILENAMEEXW>(GetProcAddress(m_hPsapi, "GetModuleFileNameExW"));
    m_pfnEnumProcesses = reinterpret_cast<PFN_ENUMPROCESSES>(GetProcAddress(m_hPsapi, "EnumProcesses"));
    m_pfnEnumProcessModules = reinterpret_cast<PFN_ENUMPROCESSMODULES>(GetProcAddress(m_hPsapi, "EnumProcessModules"));
    m_pfnGetModuleBaseName = reinterpret_cast<PFN_GETMODULEBASENAMEW>(GetProcAddress(m_hPsapi, "GetModuleBaseNameW"));
}

// The library can go before the entries because their destructors close handles and delete modules
// without calling through the bound pointers.
CXProcessList::~CXProcessList()
{
    if (m_hPsapi != nullptr)
        FreeLibrary(m_hPsapi);
    FreeEntries();
}

// Resetting the cursor with the count makes a restart answer the first new entry. Entry pointers
// handed out earlier dangle after this.
void CXProcessList::FreeEntries()
{
    for (int i = 0; i < m_nCount; ++i) {
        delete m_apEntries[i];
        m_apEntries[i] = nullptr;
    }
    m_nCount = 0;
    m_nCursor = 0;
}

CXProcessEntry *CXProcessList::Next(BOOL bRestart)
{
    if (bRestart) {
        if (m_hPsapi == nullptr || m_pfnEnumProcesses == nullptr)
            return nullptr;
        DWORD adwPids[MAX_ENTRIES];
        DWORD cbNeeded = 0;
        // The old entries are freed only after this call succeeds, so a failed restart answers
        // null but keeps the previous list and its cursor.
        if (!m_pfnEnumProcesses(adwPids, sizeof adwPids, &cbNeeded))
            return nullptr;
        FreeEntries();
        // The count comes from bytes: 40 bytes at 4 per id give 10 entries. The loop also stops at
        // MAX_ENTRIES, which bounds both arrays.
        int n = static_cast<int>(cbNeeded / sizeof(DWORD));
        for (int i = 0; i < n && i < MAX_ENTRIES; ++i) {
            CXProcessEntry *pEntry = new (std::nothrow) CXProcessEntry(this, adwPids[i]);
            // When memory runs out the list is cut short, and the entries made so far are still
            // walked.
            if (pEntry == nullptr)
                break;
            m_apEntries[m_nCount++] = pEntry;
        }
    }
    if (m_nCursor >= m_nCount)
        return nullptr;
    return m_apEntries[m_nCursor++];
}

CXProcessEntry::CXProcessEntry(CXProcessList *pList, DWORD dwProcessId)
    : m_pList(pList), m_dwProcessId(dwProcessId), m_hProcess(OpenProcess(kProcessAccess, FALSE, dwProcessId))
{
    m_szBaseName[0] = 0;
}

CXProcessEntry::~CXProcessEntry()
{
    if (m_hProcess != nullptr)
        CloseHandle(m_hProcess);
    FreeModules();
}

void CXProcessEntry::FreeModules()
{
    for (int i = 0; i < m_nModules; ++i) {
        delete m_apModules[i];
        m_apModules[i] = nullptr;
    }
    m_nModules = 0;
    m_nModuleCursor = 0;
}

// An empty name doubles as "not known yet": a successful lookup is kept, while a failed one is
// tried again on the next call. The text belongs to the entry and lasts as long as it does.
const WCHAR *CXProcessEntry::GetBaseName()
{
    if (m_szBaseName[0] != 0 || !m_pList->IsLoaded() || m_pList->m_pfnEnumProcessModules == nullptr ||
        m_pList->m_pfnGetModuleBaseName == nullptr)
        return m_szBaseName;
    HMODULE hFirst = nullptr;
    DWORD cbNeeded = 0;
    // Room for one handle is enough, as only the first module is used to name the process.
    if (m_pList->m_pfnEnumProcessModules(m_hProcess, &hFirst, sizeof hFirst, &cbNeeded))
        m_pList->m_pfnGetModuleBaseName(m_hProcess, hFirst, m_szBaseName, MAX_PATH);
    return m_szBaseName;
}

CXModuleEntry *CXProcessEntry::NextModule(BOOL bRestart)
{
    if (!m_pList->IsLoaded() || m_pList->m_pfnEnumProcessModules == nullptr)
        return nullptr;
    if (bRestart) {
        HMODULE ahModules[MAX_MODULES];
        DWORD cbNeeded = 0;
        if (!m_pList->m_pfnEnumProcessModules(m_hProcess, ahModules, sizeof ahModules, &cbNeeded))
            return nullptr;
        // As in CXProcessList::Next, freeing waits for a successful enumeration; module pointers
        // from the earlier walk die here.
        FreeModules();
        int n = static_cast<int>(cbNeeded / sizeof(HMODULE));
        for (int i = 0; i < n && i < MAX_MODULES; ++i) {
            CXModuleEntry *pModule = new (std::nothrow) CXModuleEntry(m_pList, ahModules[i], m_hProcess);
            if (pModule == nullptr)
                break;
            m_apModules[m_nModules++] = pModule;
        }
    }
    if (m_nModuleCursor >= m_nModules)
        return nullptr;
    return m_apModules[m_nModuleCursor++];
}

CXModuleEntry::CXModuleEntry(CXProcessList *pList, HMODULE hModule, HANDLE hProcess)
    : m_pList(pList), m_hModule(IsBadReadPtr(hModule, 4) ? nullptr : hModule), m_hProcess(hProcess)
{
    m_szFileName[0] = 0;
}

const WCHAR *CXModuleEntry::GetFileName()
{
    // Cleared first so that a failed lookup does not answer the name from an earlier call.
    m_szFileName[0] = 0;
    if (m_pList->IsLoaded() && m_pList->m_pfnGetModuleFileNameEx != nullptr)
        m_pList->m_pfnGetModuleFileNameEx(m_hProcess, m_hModule, m_szFileName, MAX_PATH);
    else
        GetModuleFileNameW(m_hModule, m_szFileName, MAX_PATH);
    return m_szFileName;
}
