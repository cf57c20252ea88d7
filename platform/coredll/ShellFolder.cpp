/*
 * SHGetSpecialFolderPath: the device paths of the special folders, from the folder layout of the
 * device's shell.  The path is answered whether or not the folder exists, as on the device
 * (callers test the result themselves); with fCreate the missing folders of the path are made
 * inside the device root.
 */
#include "DevicePath.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

namespace {

/* CSIDL values (shlobj.h) and the folders the device's shell gives them. */
const struct {
    int nFolder;
    const char16_t *pszPath;
} kFolders[] = {
    {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
    {CSIDL_PERSONAL, u"\\My Documents"},
    {CSIDL_FAVORITES, u"\\Windows\\Favorites"},
    {CSIDL_STARTUP, u"\\Windows\\StartUp"},
    {CSIDL_RECENT, u"\\Windows\\Recent"},
    {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
    {CSIDL_DESKTOPDIRECTORY, u"\\Windows\\Desktop"},
    {CSIDL_FONTS, u"\\Windows\\Fonts"},
    {CSIDL_APPDATA, u"\\Application Data"},
    {CSIDL_WINDOWS, u"\\Windows"},
    {CSIDL_PROGRAM_FILES, u"\\Program Files"},
};

/* Makes every missing folder of a device path, one component at a time. */
bool CreateFolders(const char16_t *pszPath)
{
    std::u16string prefix;
    for (const char16_t *p = pszPath; *p != 0; ++p) {
        if (*p == u'\\' && !prefix.empty()) {
            std::string host;
            DWORD dwError = 0;
            if (!kp::HostPathFromDevice(prefix.c_str(), host, &dwError))
                return false;
            mkdir(host.c_str(), 0755);
        }
        prefix.push_back(*p);
    }
    std::string host;
    DWORD dwError = 0;
    if (!kp::HostPathFromDevice(prefix.c_str(), host, &dwError))
        return false;
    struct stat st;
    return mkdir(host.c_str(), 0755) == 0 || (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

} // namespace

extern "C" BOOL SHGetSpecialFolderPath(HWND, LPWSTR pszPath, int nFolder, BOOL fCreate)
{
    if (pszPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const auto &folder : kFolders) {
        if (folder.nFolder != nFolder)
            continue;
        try {
            if (fCreate && !CreateFolders(folder.pszPath)) {
                SetLastError(ERROR_PATH_NOT_FOUND);
                return FALSE;
            }
        } catch (const std::bad_alloc &) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        size_t n = 0;
        while (folder.pszPath[n] != 0)
            ++n;
        memcpy(pszPath, folder.pszPath, (n + 1) * sizeof(char16_t));
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
