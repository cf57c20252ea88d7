/*
 * TOOLHELP.DLL, the device's process list, loaded by name from \Windows.  A snapshot lists
 * the running processes whose executable lies in the caller's device root (over /proc), by file
 * name, or, when $KP_TOOLHELP_SCRIPT names a host file, the next line of that file: process
 * names separated by commas, one line a snapshot, the last line repeating (each snapshot takes
 * its line off the file while more than one is left).  Every call and its arguments go to the
 * debugger output.
 *
 * The record is the device's: every field 32 bits, 564 bytes.  A record whose size field is
 * below that is refused with ERROR_BAD_LENGTH; a snapshot asked without the process flag lists
 * nothing.  Variants built without Process32Next or without CloseToolhelp32Snapshot stand for
 * older devices.
 */
#include <kpctl.h>
#include <windows.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct STProcessEntry {
    DWORD dwSize;
    DWORD dwUsage;
    DWORD dwProcessId;
    DWORD dwDefaultHeapId;
    DWORD dwModuleId;
    DWORD dwThreads;
    DWORD dwParentProcessId;
    LONG nPriorityBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
    DWORD dwMemoryBase;
    DWORD dwAccessKey;
};
static_assert(sizeof(STProcessEntry) == 564, "the device's process record is 564 bytes");

constexpr DWORD kSnapProcess = 0x00000002;
constexpr DWORD kErrorBadLength = 24;

struct Process {
    std::u16string name;
    DWORD pid;
};

struct Snapshot {
    std::vector<Process> processes;
    size_t next = 0;
};

void Log(const char *pszFormat, unsigned a, unsigned b)
{
    char sz[128];
    snprintf(sz, sizeof sz, pszFormat, a, b);
    std::u16string text(sz, sz + strlen(sz));
    text += u"\r\n";
    OutputDebugStringW(text.c_str());
}

std::u16string Widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

/* The next scripted line, taken off the file while more than one is left. */
bool ScriptedList(const char *pszScript, std::vector<Process> &out)
{
    std::ifstream in(pszScript);
    if (!in)
        return false;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    in.close();
    if (lines.empty())
        return true;
    std::stringstream names(lines.front());
    DWORD pid = 100;
    for (std::string name; std::getline(names, name, ',');)
        if (!name.empty())
            out.push_back({Widen(name), pid++});
    if (lines.size() > 1) {
        std::ofstream rest(pszScript, std::ios::trunc);
        for (size_t i = 1; i < lines.size(); i++)
            rest << lines[i] << '\n';
    }
    return true;
}

/* The processes whose executable lies in the device root. */
void ProcessList(std::vector<Process> &out)
{
    char szRoot[4096];
    size_t n = KpCtl_GetDeviceRoot(szRoot, sizeof szRoot);
    if (n == 0 || n >= sizeof szRoot)
        return;
    std::string root(szRoot, n);
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    root += '/';
    DIR *pDir = opendir("/proc");
    if (!pDir)
        return;
    while (dirent *pEntry = readdir(pDir)) {
        char *pEnd = nullptr;
        unsigned long pid = strtoul(pEntry->d_name, &pEnd, 10);
        if (!pid || *pEnd)
            continue;
        char szLink[64], szExe[4096];
        snprintf(szLink, sizeof szLink, "/proc/%lu/exe", pid);
        ssize_t cb = readlink(szLink, szExe, sizeof szExe - 1);
        if (cb <= 0)
            continue;
        std::string exe(szExe, static_cast<size_t>(cb));
        if (exe.compare(0, root.size(), root) != 0)
            continue;
        out.push_back({Widen(exe.substr(exe.rfind('/') + 1)), static_cast<DWORD>(pid)});
    }
    closedir(pDir);
}

BOOL Fill(HANDLE hSnapshot, STProcessEntry *pEntry, bool bFirst)
{
    Snapshot *p = static_cast<Snapshot *>(hSnapshot);
    if (!p || hSnapshot == INVALID_HANDLE_VALUE || !pEntry) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pEntry->dwSize < sizeof(STProcessEntry)) {
        SetLastError(kErrorBadLength);
        return FALSE;
    }
    if (bFirst)
        p->next = 0;
    if (p->next >= p->processes.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    const Process &process = p->processes[p->next++];
    const DWORD dwSize = pEntry->dwSize;
    memset(pEntry, 0, sizeof *pEntry);
    pEntry->dwSize = dwSize;
    pEntry->dwProcessId = process.pid;
    pEntry->dwThreads = 1;
    const size_t cch = process.name.size() < MAX_PATH - 1 ? process.name.size() : MAX_PATH - 1;
    memcpy(pEntry->szExeFile, process.name.data(), cch * sizeof(WCHAR));
    return TRUE;
}

#ifdef KP_TOOLHELP_NO_CLOSE
/* Nothing can close a snapshot here: the library keeps the last one and frees it at the next
 * snapshot or when it is unloaded, so that the caller's process does not grow. */
struct LastSnapshot {
    Snapshot *p = nullptr;
    ~LastSnapshot() { delete p; }
} gLastSnapshot;
#endif

} // namespace

KP_EXPORT HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD dwProcessId)
{
    Log("CreateToolhelp32Snapshot(0x%08X, %u)", dwFlags, dwProcessId);
    Snapshot *p = new (std::nothrow) Snapshot;
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    if (dwFlags & kSnapProcess) {
        const char *pszScript = getenv("KP_TOOLHELP_SCRIPT");
        if (!pszScript || !*pszScript || !ScriptedList(pszScript, p->processes))
            ProcessList(p->processes);
    }
#ifdef KP_TOOLHELP_NO_CLOSE
    delete gLastSnapshot.p;
    gLastSnapshot.p = p;
#endif
    return p;
}

KP_EXPORT BOOL Process32First(HANDLE hSnapshot, STProcessEntry *pEntry)
{
    Log("Process32First(%u)", pEntry ? pEntry->dwSize : 0, 0);
    return Fill(hSnapshot, pEntry, true);
}

#ifndef KP_TOOLHELP_NO_NEXT
KP_EXPORT BOOL Process32Next(HANDLE hSnapshot, STProcessEntry *pEntry)
{
    Log("Process32Next(%u)", pEntry ? pEntry->dwSize : 0, 0);
    return Fill(hSnapshot, pEntry, false);
}
#endif

#ifndef KP_TOOLHELP_NO_CLOSE
KP_EXPORT BOOL CloseToolhelp32Snapshot(HANDLE hSnapshot)
{
    Log("CloseToolhelp32Snapshot", 0, 0);
    if (!hSnapshot || hSnapshot == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete static_cast<Snapshot *>(hSnapshot);
    return TRUE;
}
#endif
