/*
 * The device root and the mapping between device paths and host paths (see DevicePath.h),
 * with the control entry points of kpctl.h that set the root and map paths for tests.
 *
 * The root starts as $KP_DEVICE_ROOT, else the build's device image.  It is kept in its
 * canonical form so that paths reported by the host (the executable, loaded libraries) can be
 * recognised as lying under it.
 */
#include "DevicePath.h"
#include "FileSystem.h"
#include "Utf.h"

#include <kpctl.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#ifndef KP_DEFAULT_DEVICE_ROOT
#define KP_DEFAULT_DEVICE_ROOT "device"
#endif

namespace kp {

namespace {

std::mutex g_mutexRoot;

/* Every path resolution asks for the root under this lock.  A fork copies the lock as it
 * stands, so one taken by another thread would stay taken in the child and its first file call
 * would wait forever: the forking thread takes it around the fork. */
const int g_nRootForkHandlers = pthread_atfork([] { g_mutexRoot.lock(); }, [] { g_mutexRoot.unlock(); },
                                               [] { g_mutexRoot.unlock(); });

/* Absolute, canonical when the directory exists, without a trailing slash. */
std::string NormaliseRoot(const char *pszDir)
{
    std::string dir;
    char *pszReal = realpath(pszDir, nullptr);
    if (pszReal != nullptr) {
        dir = pszReal;
        free(pszReal);
    } else if (pszDir[0] != '/') {
        char szCwd[PATH_MAX];
        if (getcwd(szCwd, sizeof szCwd) != nullptr)
            dir = std::string(szCwd) + "/";
        dir += pszDir;
    } else {
        dir = pszDir;
    }
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    return dir;
}

/* The root, set from the environment on first use; the caller holds g_mutexRoot. */
std::string &RootLocked()
{
    static std::string s_root;
    static bool s_fSet = false;
    if (!s_fSet) {
        const char *pszEnv = getenv("KP_DEVICE_ROOT");
        const char *pszDir = (pszEnv != nullptr && pszEnv[0] != 0) ? pszEnv : KP_DEFAULT_DEVICE_ROOT;
        s_root = NormaliseRoot(pszDir);
        s_fSet = true;
    }
    return s_root;
}

char16_t FoldUnit(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) // Latin-1 capitals, without the multiplication sign
        return c + 0x20;
    return c;
}

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

enum class Lookup { Found, Missing, Link };

/* Finds the name of one component inside the host directory dir: exact first, then the entry
 * that matches without case. */
Lookup FindComponent(const std::string &dir, const std::u16string &component, std::string &name)
{
    std::string exact;
    AppendUtf8(component.data(), component.size(), exact);
    struct stat st;
    if (lstat((dir + "/" + exact).c_str(), &st) == 0) {
        name = exact;
        return S_ISLNK(st.st_mode) ? Lookup::Link : Lookup::Found;
    }
    if (!FindNameNoCase(dir, component, name))
        return Lookup::Missing;
    if (lstat((dir + "/" + name).c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return Lookup::Link;
    return Lookup::Found;
}

} // namespace

std::string DeviceRootDir()
{
    std::lock_guard<std::mutex> lock(g_mutexRoot);
    return RootLocked();
}

bool NamesEqualNoCase(const std::u16string &a, const std::u16string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldUnit(a[i]) != FoldUnit(b[i]))
            return false;
    }
    return true;
}

std::u16string FoldedName(const std::u16string &name)
{
    std::u16string folded(name);
    for (char16_t &c : folded)
        c = FoldUnit(c);
    return folded;
}

bool SplitDevicePath(const char16_t *pszDevice, std::u16string *pComponents, size_t cMax, size_t &cComponents)
{
    cComponents = 0;
    const char16_t *p = pszDevice;
    while (*p != 0) {
        while (IsSeparator(*p))
            ++p;
        const char16_t *pStart = p;
        while (*p != 0 && !IsSeparator(*p))
            ++p;
        std::u16string component(pStart, p - pStart);
        if (component.empty() || component == u".")
            continue;
        if (component == u"..") {
            if (cComponents > 0)
                --cComponents;
            continue;
        }
        if (cComponents == cMax)
            return false;
        pComponents[cComponents++] = std::move(component);
    }
    return true;
}

bool HostPathFromDevice(const char16_t *pszDevice, std::string &host, DWORD *pdwError)
{
    if (pszDevice == nullptr) {
        *pdwError = ERROR_INVALID_PARAMETER;
        return false;
    }
    // The modules, programs and version blocks reached through here refuse the names the file
    // calls refuse: "\C:\evil.dll" must not reach a folder "C:" by another road.
    if (PathHasInvalidName(pszDevice)) {
        *pdwError = ERROR_INVALID_NAME;
        return false;
    }
    std::vector<std::u16string> components(Utf16Length(pszDevice) / 2 + 1);
    size_t cComponents = 0;
    if (!SplitDevicePath(pszDevice, components.data(), components.size(), cComponents)) {
        *pdwError = ERROR_INVALID_NAME;
        return false;
    }
    host = DeviceRootDir();
    bool fExisting = true; // while every component so far exists, the next is looked up
    for (size_t i = 0; i < cComponents; ++i) {
        std::string name;
        Lookup found = fExisting ? FindComponent(host, components[i], name) : Lookup::Missing;
        if (found == Lookup::Link) {
            *pdwError = i + 1 == cComponents ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
            return false;
        }
        if (found == Lookup::Missing) {
            fExisting = false;
            name.clear();
            AppendUtf8(components[i].data(), components[i].size(), name);
        }
        host += "/";
        host += name;
    }
    if (host.empty())
        host = "/";
    return true;
}

bool DevicePathFromHost(const std::string &host, std::u16string &device)
{
    std::string root = DeviceRootDir();
    if (host.compare(0, root.size(), root) != 0)
        return false;
    if (host.size() > root.size() && host[root.size()] != '/')
        return false;
    std::string rest = host.substr(root.size());
    device.clear();
    AppendUtf16(reinterpret_cast<const uint8_t *>(rest.data()), rest.size(), device);
    for (char16_t &c : device) {
        if (c == u'/')
            c = u'\\';
    }
    if (device.empty())
        device.assign(1, u'\\');
    return true;
}

} // namespace kp

namespace {

/* The kpctl convention: the length written, or the size needed when the buffer is short. */
size_t CopyOut(const std::string &text, char *pszBuffer, size_t cbBuffer)
{
    if (pszBuffer == nullptr || text.size() + 1 > cbBuffer)
        return text.size() + 1;
    memcpy(pszBuffer, text.c_str(), text.size() + 1);
    return text.size();
}

} // namespace

extern "C" size_t KpCtl_GetDeviceRoot(char *pszBuffer, size_t cbBuffer)
{
    try {
        return CopyOut(kp::DeviceRootDir(), pszBuffer, cbBuffer);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

extern "C" BOOL KpCtl_SetDeviceRoot(const char *pszHostDir)
{
    if (pszHostDir == nullptr || pszHostDir[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (stat(pszHostDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    try {
        std::string dir = kp::NormaliseRoot(pszHostDir);
        std::lock_guard<std::mutex> lock(kp::g_mutexRoot);
        kp::RootLocked() = dir;
        return TRUE;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" size_t KpCtl_HostPath(LPCWSTR pszDevicePath, char *pszBuffer, size_t cbBuffer)
{
    try {
        std::string host;
        DWORD dwError = ERROR_SUCCESS;
        if (!kp::HostPathFromDevice(pszDevicePath, host, &dwError)) {
            SetLastError(dwError);
            return 0;
        }
        return CopyOut(host, pszBuffer, cbBuffer);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
