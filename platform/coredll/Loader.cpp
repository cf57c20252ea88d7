/*
 * Modules: LoadLibraryW, FreeLibrary, GetProcAddress, GetModuleFileNameW and GetModuleHandleW
 * over the host's dynamic loader.
 *
 * A module handle is the dlopen handle.  Modules are found in the device image as the device
 * finds them (a path, or a bare name searched in the program's directory, then in \Windows),
 * never on the host loader's search path, and are opened RTLD_NOW|RTLD_LOCAL so that the same
 * names in different modules never interpose.  The table of loaded modules keeps the load count
 * that decides when DllMain sees process attach and detach; it is guarded by one recursive lock
 * that is held across DllMain, as the device's loader lock is, so a DllMain may load modules.
 * GetProcAddress answers only symbols the module itself defines: dlsym also searches the
 * module's dependencies, so every answer is checked with dladdr against the module's base.
 */
#include "DevicePath.h"
#include "FileSystem.h"
#include "Utf.h"

#include <kpctl.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct Module {
    void *pHandle;         // the dlopen handle, which is also the HMODULE
    const void *pBase;     // where the object is mapped: dladdr's dli_fbase for its symbols
    std::string host;      // host path it was opened from
    std::u16string device; // device path reported by GetModuleFileNameW
    unsigned cLoads;
};

std::recursive_mutex g_mutexLoader;
void *g_pProgramHandle; // dlopen(NULL), opened once under g_mutexLoader

std::vector<Module> &ModulesLocked()
{
    static std::vector<Module> s_modules; // guarded by g_mutexLoader
    return s_modules;
}

Module *FindByHandle(void *pHandle)
{
    for (Module &module : ModulesLocked()) {
        if (module.pHandle == pHandle)
            return &module;
    }
    return nullptr;
}

Module *FindByHost(const std::string &host)
{
    for (Module &module : ModulesLocked()) {
        if (module.host == host)
            return &module;
    }
    return nullptr;
}

void *ProgramHandle()
{
    if (g_pProgramHandle == nullptr)
        g_pProgramHandle = dlopen(nullptr, RTLD_NOW);
    return g_pProgramHandle;
}

/* Base address of a loaded object: that of its dynamic section, which lies inside it. */
const void *BaseOf(void *pHandle)
{
    struct link_map *pMap = nullptr;
    if (dlinfo(pHandle, RTLD_DI_LINKMAP, &pMap) != 0 || pMap == nullptr)
        return nullptr;
    Dl_info info;
    if (pMap->l_ld == nullptr || dladdr(pMap->l_ld, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

/* The symbol when the object at pBase defines it itself, else null. */
void *OwnSymbol(void *pHandle, const void *pBase, const char *pszName)
{
    dlerror();
    void *pSymbol = dlsym(pHandle, pszName);
    if (pSymbol == nullptr)
        return nullptr;
    Dl_info info;
    if (dladdr(pSymbol, &info) == 0 || info.dli_fbase != pBase)
        return nullptr;
    return pSymbol;
}

/* Default program path: the executable's device path when it lies under the root, else
 * "\Windows\<its name>". */
std::u16string DefaultProgramPath()
{
    char szExe[PATH_MAX];
    ssize_t cb = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
    std::string exe = cb > 0 ? std::string(szExe, cb) : std::string("program.exe");
    std::u16string device;
    if (kp::DevicePathFromHost(exe, device))
        return device;
    std::string name = exe.substr(exe.rfind('/') + 1);
    device = u"\\Windows\\";
    kp::AppendUtf16(reinterpret_cast<const uint8_t *>(name.data()), name.size(), device);
    return device;
}

/* The running program's device path; empty until first needed. */
std::u16string &ProgramPathLocked()
{
    static std::u16string s_path; // guarded by g_mutexLoader
    if (s_path.empty())
        s_path = DefaultProgramPath();
    return s_path;
}

bool IsRegularFile(const std::string &host)
{
    struct stat st;
    return lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasPathSeparator(const std::u16string &name)
{
    return name.find_first_of(u"\\/") != std::u16string::npos;
}

/* Windows appends ".dll" to a name without extension; a trailing dot means "no extension,
 * append nothing" and is dropped. */
std::u16string WithExtension(std::u16string name)
{
    size_t iLast = name.find_last_of(u"\\/");
    size_t iStart = iLast == std::u16string::npos ? 0 : iLast + 1;
    size_t iDot = name.find(u'.', iStart);
    if (iDot == std::u16string::npos)
        return name + u".dll";
    if (iDot == name.size() - 1)
        name.pop_back();
    return name;
}

/* Host path of the module a name designates, or false with the error to report. */
bool ResolveModule(const std::u16string &name, std::string &host, DWORD &dwError)
{
    std::u16string wanted = WithExtension(name);
    if (kp::PathHasInvalidName(wanted.c_str())) {
        dwError = ERROR_INVALID_NAME;
        return false;
    }
    std::vector<std::u16string> candidates;
    if (HasPathSeparator(wanted)) {
        candidates.push_back(wanted);
    } else {
        const std::u16string &program = ProgramPathLocked();
        size_t iSlash = program.find_last_of(u"\\/");
        std::u16string dir = iSlash == std::u16string::npos ? std::u16string() : program.substr(0, iSlash);
        candidates.push_back(dir + u"\\" + wanted);
        candidates.push_back(u"\\Windows\\" + wanted);
    }
    for (const std::u16string &candidate : candidates) {
        DWORD dwMapError = ERROR_SUCCESS;
        if (kp::HostPathFromDevice(candidate.c_str(), host, &dwMapError) && IsRegularFile(host))
            return true;
    }
    dwError = ERROR_MOD_NOT_FOUND;
    return false;
}

/* Why dlopen refused a file that exists: not an object for this machine (193), a missing
 * import (127) or a missing dependency (126).  The loader's own text stays internal. */
DWORD ClassifyOpenFailure(const std::string &host, const char *pszDlError)
{
    unsigned char header[20] = {};
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    ssize_t cb = fd >= 0 ? read(fd, header, sizeof header) : -1;
    if (fd >= 0)
        close(fd);
    bool fElf = cb == static_cast<ssize_t>(sizeof header) && memcmp(header, "\177ELF", 4) == 0 &&
                header[4] == 2 /* ELFCLASS64 */ && header[16] == 3 /* ET_DYN */;
    if (!fElf)
        return ERROR_BAD_EXE_FORMAT;
    if (pszDlError != nullptr && strstr(pszDlError, "undefined symbol") != nullptr)
        return ERROR_PROC_NOT_FOUND;
    if (pszDlError != nullptr && strstr(pszDlError, "cannot open shared object") != nullptr)
        return ERROR_MOD_NOT_FOUND;
    return ERROR_BAD_EXE_FORMAT;
}

/* Calls the module's own DllMain, if it has one; TRUE when there is none. */
BOOL CallDllMain(const Module &module, DWORD dwReason)
{
    void *pSymbol = OwnSymbol(module.pHandle, module.pBase, "DllMain");
    if (pSymbol == nullptr)
        return TRUE;
    PFN_DLLMAIN pfn = reinterpret_cast<PFN_DLLMAIN>(pSymbol);
    return pfn(static_cast<HINSTANCE>(module.pHandle), dwReason, nullptr);
}

void ForgetModule(void *pHandle)
{
    std::vector<Module> &modules = ModulesLocked();
    for (size_t i = 0; i < modules.size(); ++i) {
        if (modules[i].pHandle == pHandle) {
            modules.erase(modules.begin() + i);
            return;
        }
    }
}

HMODULE LoadLocked(const std::u16string &name)
{
    std::string host;
    DWORD dwError = ERROR_SUCCESS;
    if (!ResolveModule(name, host, dwError)) {
        SetLastError(dwError);
        return nullptr;
    }
    if (Module *pModule = FindByHost(host)) {
        ++pModule->cLoads;
        return static_cast<HMODULE>(pModule->pHandle);
    }
    void *pHandle = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (pHandle == nullptr) {
        SetLastError(ClassifyOpenFailure(host, dlerror()));
        return nullptr;
    }
    if (Module *pModule = FindByHandle(pHandle)) {
        // The same object under another name: one more load of it, one dlopen reference.
        dlclose(pHandle);
        ++pModule->cLoads;
        return static_cast<HMODULE>(pHandle);
    }
    Module module;
    module.pHandle = pHandle;
    module.pBase = BaseOf(pHandle);
    module.host = host;
    if (!kp::DevicePathFromHost(host, module.device))
        module.device = name;
    module.cLoads = 1;
    ModulesLocked().push_back(module);
    if (!CallDllMain(module, DLL_PROCESS_ATTACH)) {
        ForgetModule(pHandle);
        dlclose(pHandle);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return static_cast<HMODULE>(pHandle);
}

/* GetProcAddress's name may be an ordinal (a value below 0x10000 in the pointer): this loader
 * has no ordinals, and such a value must never be read as a text. */
bool IsOrdinal(const void *pszName)
{
    return reinterpret_cast<uintptr_t>(pszName) < 0x10000;
}

FARPROC ProcAddress(HMODULE hModule, const char *pszName)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutexLoader);
    void *pHandle = hModule == nullptr ? ProgramHandle() : static_cast<void *>(hModule);
    const void *pBase = nullptr;
    if (pHandle == ProgramHandle()) {
        pBase = BaseOf(pHandle);
    } else if (const Module *pModule = FindByHandle(pHandle)) {
        pBase = pModule->pBase;
    } else {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void *pSymbol = OwnSymbol(pHandle, pBase, pszName);
    if (pSymbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(pSymbol);
}

/* Copies a path with the device's truncation: nSize - 1 characters and the NUL, answering
 * nSize and error 122 when it does not fit; else the length without the NUL. */
DWORD CopyModuleName(const std::u16string &path, LPWSTR pszBuffer, DWORD nSize)
{
    if (pszBuffer == nullptr || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() < nSize) {
        memcpy(pszBuffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
        return static_cast<DWORD>(path.size());
    }
    memcpy(pszBuffer, path.data(), (nSize - 1) * sizeof(char16_t));
    pszBuffer[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

/* Last component of a device path, for GetModuleHandleW's comparison. */
std::u16string BaseName(const std::u16string &path)
{
    size_t iSlash = path.find_last_of(u"\\/");
    return iSlash == std::u16string::npos ? path : path.substr(iSlash + 1);
}

} // namespace

extern "C" HMODULE LoadLibraryW(LPCWSTR pszName)
{
    if (pszName == nullptr || pszName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        std::lock_guard<std::recursive_mutex> lock(g_mutexLoader);
        return LoadLocked(pszName);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" BOOL FreeLibrary(HMODULE hModule)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutexLoader);
    Module *pModule = hModule == nullptr ? nullptr : FindByHandle(hModule);
    if (pModule == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--pModule->cLoads > 0)
        return TRUE;
    // The table entry stays until DllMain has run: a DllMain that loads or frees modules may
    // move the table, so the module is found again by its handle afterwards.
    Module copy;
    try {
        copy = *pModule;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        ++pModule->cLoads;
        return FALSE;
    }
    CallDllMain(copy, DLL_PROCESS_DETACH);
    ForgetModule(copy.pHandle);
    dlclose(copy.pHandle);
    return TRUE;
}

extern "C" FARPROC GetProcAddressA(HMODULE hModule, LPCSTR pszName)
{
    if (pszName == nullptr || IsOrdinal(pszName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return ProcAddress(hModule, pszName);
}

extern "C" FARPROC GetProcAddressW(HMODULE hModule, LPCWSTR pszName)
{
    if (pszName == nullptr || IsOrdinal(pszName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    try {
        std::string name;
        kp::AppendUtf8(pszName, kp::Utf16Length(pszName), name);
        return ProcAddress(hModule, name.c_str());
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR pszBuffer, DWORD nSize)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(g_mutexLoader);
        if (hModule == nullptr || hModule == ProgramHandle())
            return CopyModuleName(ProgramPathLocked(), pszBuffer, nSize);
        const Module *pModule = FindByHandle(hModule);
        if (pModule == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        return CopyModuleName(pModule->device, pszBuffer, nSize);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

extern "C" HMODULE GetModuleHandleW(LPCWSTR pszName)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(g_mutexLoader);
        if (pszName == nullptr)
            return static_cast<HMODULE>(ProgramHandle());
        std::u16string wanted = BaseName(WithExtension(pszName));
        for (const Module &module : ModulesLocked()) {
            if (kp::NamesEqualNoCase(BaseName(module.device), wanted))
                return static_cast<HMODULE>(module.pHandle);
        }
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" BOOL KpCtl_SetProgramPath(LPCWSTR pszDevicePath)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(g_mutexLoader);
        ProgramPathLocked() = pszDevicePath == nullptr ? DefaultProgramPath() : std::u16string(pszDevicePath);
        return TRUE;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
