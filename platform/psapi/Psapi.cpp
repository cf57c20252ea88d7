/*
 * The process-status library over /proc: the running processes (those of the caller's
 * session, which stands for the device), the modules mapped into each
 * (the program first, then every other mapped file in the order of its lowest address) and
 * their names.  A module handle is the address of the module's first mapping, as the loader's
 * handles are within a process.  File names inside the device root are answered as device
 * paths, others as host paths with backslashes.
 */
#include <kpctl.h>
#include <windows.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

struct Module {
    uintptr_t base;
    std::string path;
};

std::string Program(DWORD pid)
{
    char szLink[64], sz[4096];
    snprintf(szLink, sizeof szLink, "/proc/%u/exe", pid);
    ssize_t n = readlink(szLink, sz, sizeof sz - 1);
    if (n <= 0)
        return std::string();
    return std::string(sz, static_cast<size_t>(n));
}

/* The modules of a process; false when its maps cannot be read. */
bool ReadModules(DWORD pid, std::vector<Module> &modules)
{
    char szMaps[64];
    snprintf(szMaps, sizeof szMaps, "/proc/%u/maps", pid);
    FILE *pFile = fopen(szMaps, "r");
    if (pFile == nullptr)
        return false;
    std::map<std::string, uintptr_t> lowest;
    std::vector<std::string> order;
    char szLine[4352];
    while (fgets(szLine, sizeof szLine, pFile) != nullptr) {
        unsigned long uStart = 0;
        int nPath = 0;
        if (sscanf(szLine, "%lx-%*x %*s %*s %*s %*s %n", &uStart, &nPath) < 1 || nPath == 0)
            continue;
        std::string path = szLine + nPath;
        while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
            path.pop_back();
        if (path.empty() || path[0] != '/')
            continue;
        auto it = lowest.find(path);
        if (it == lowest.end()) {
            lowest.emplace(path, uStart);
            order.push_back(path);
        }
    }
    fclose(pFile);
    std::string program = Program(pid);
    modules.clear();
    auto itProgram = lowest.find(program);
    if (itProgram != lowest.end())
        modules.push_back({itProgram->second, program});
    for (const std::string &path : order) {
        if (path != program)
            modules.push_back({lowest[path], path});
    }
    return true;
}

/* The session of a process (from /proc/<pid>/stat), -1 when it cannot be read.  The device's
 * processes are those of the caller's session: a host runs many more than a device ever did. */
pid_t SessionOf(DWORD pid)
{
    char szStat[64], sz[1024];
    snprintf(szStat, sizeof szStat, "/proc/%u/stat", pid);
    FILE *pFile = fopen(szStat, "r");
    if (pFile == nullptr)
        return -1;
    size_t n = fread(sz, 1, sizeof sz - 1, pFile);
    fclose(pFile);
    sz[n] = 0;
    const char *p = strrchr(sz, ')'); // the command name may hold anything but ends at the last ')'
    int nSession = -1;
    if (p == nullptr || sscanf(p + 1, " %*c %*d %*d %d", &nSession) != 1)
        return -1;
    return static_cast<pid_t>(nSession);
}

DWORD PidOf(HANDLE hProcess)
{
    DWORD pid = GetProcessId(hProcess);
    if (pid == 0)
        SetLastError(ERROR_INVALID_HANDLE);
    return pid;
}

/* The module a handle stands for (null: the program). */
bool FindModule(HANDLE hProcess, HMODULE hModule, std::string &path)
{
    DWORD pid = PidOf(hProcess);
    std::vector<Module> modules;
    if (pid == 0 || !ReadModules(pid, modules))
        return false;
    for (const Module &module : modules) {
        if (hModule == nullptr || reinterpret_cast<uintptr_t>(hModule) == module.base) {
            path = module.path;
            return true;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

DWORD CopyName(const std::string &utf8, LPWSTR pszBuffer, DWORD nSize)
{
    if (pszBuffer == nullptr || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    int cch = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    std::u16string wide(static_cast<size_t>(cch > 0 ? cch : 0), u'\0');
    if (cch > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), &wide[0], cch);
    DWORD n = static_cast<DWORD>(wide.size()) < nSize - 1 ? static_cast<DWORD>(wide.size()) : nSize - 1;
    memcpy(pszBuffer, wide.data(), n * sizeof(WCHAR));
    pszBuffer[n] = 0;
    return n;
}

std::string DeviceName(const std::string &host)
{
    char szRoot[4096];
    size_t n = KpCtl_GetDeviceRoot(szRoot, sizeof szRoot);
    std::string name = host;
    if (n > 0 && n < sizeof szRoot && host.compare(0, n, szRoot) == 0 && host.size() > n && host[n] == '/')
        name = host.substr(n);
    for (char &c : name) {
        if (c == '/')
            c = '\\';
    }
    return name;
}

} // namespace

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}

KP_EXPORT BOOL EnumProcesses(DWORD *pPids, DWORD cb, DWORD *pcbNeeded)
{
    try {
        DIR *pDir = opendir("/proc");
        if (pDir == nullptr) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        std::vector<DWORD> pids;
        while (struct dirent *pEntry = readdir(pDir)) {
            char *pEnd = nullptr;
            unsigned long u = strtoul(pEntry->d_name, &pEnd, 10);
            if (pEnd != pEntry->d_name && *pEnd == 0 && SessionOf(static_cast<DWORD>(u)) == getsid(0))
                pids.push_back(static_cast<DWORD>(u));
        }
        closedir(pDir);
        std::sort(pids.begin(), pids.end());
        DWORD n = cb / sizeof(DWORD) < pids.size() ? cb / sizeof(DWORD) : static_cast<DWORD>(pids.size());
        if (pPids != nullptr && n > 0)
            memcpy(pPids, pids.data(), n * sizeof(DWORD));
        if (pcbNeeded != nullptr)
            *pcbNeeded = n * sizeof(DWORD);
        return TRUE;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

KP_EXPORT BOOL EnumProcessModules(HANDLE hProcess, HMODULE *phModules, DWORD cb, DWORD *pcbNeeded)
{
    try {
        DWORD pid = PidOf(hProcess);
        std::vector<Module> modules;
        if (pid == 0)
            return FALSE;
        if (!ReadModules(pid, modules)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        size_t nRoom = cb / sizeof(HMODULE);
        for (size_t i = 0; i < modules.size() && i < nRoom && phModules != nullptr; ++i)
            phModules[i] = reinterpret_cast<HMODULE>(modules[i].base);
        if (pcbNeeded != nullptr)
            *pcbNeeded = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        return TRUE;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

KP_EXPORT DWORD GetModuleBaseNameW(HANDLE hProcess, HMODULE hModule, LPWSTR pszBaseName, DWORD nSize)
{
    try {
        std::string path;
        if (!FindModule(hProcess, hModule, path))
            return 0;
        return CopyName(path.substr(path.find_last_of('/') + 1), pszBaseName, nSize);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

KP_EXPORT DWORD GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR pszFileName, DWORD nSize)
{
    try {
        std::string path;
        if (!FindModule(hProcess, hModule, path))
            return 0;
        return CopyName(DeviceName(path), pszFileName, nSize);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
