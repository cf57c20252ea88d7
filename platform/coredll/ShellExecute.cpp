/*
 * ShellExecuteExW, as far as the device's shell is asked here: "open" on a package file (".cab")
 * hands it to the package installer, \Windows\pkginstall.exe, through CreateProcessW, so the
 * process table records the start as any other.  Other files have no association (1155); a
 * missing file answers 2.
 */
#include <windows.h>

#include <string>

namespace {

bool bEndsWithCab(const std::u16string &path)
{
    if (path.size() < 4)
        return false;
    std::u16string ext = path.substr(path.size() - 4);
    for (char16_t &c : ext)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return ext == u".cab";
}

} // namespace

extern "C" BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW pInfo)
{
    if (!pInfo || !pInfo->lpFile || !pInfo->lpFile[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string verb = pInfo->lpVerb ? pInfo->lpVerb : u"open";
    std::u16string file = pInfo->lpFile;
    DWORD dwAttributes = GetFileAttributesW(file.c_str());
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (verb != u"open" || !bEndsWithCab(file) || file.find(u'"') != std::u16string::npos) {
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }
    std::u16string commandLine = u"install \"" + file + u"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(u"\\Windows\\pkginstall.exe", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        pInfo->lpDirectory, &si, &pi))
        return FALSE;
    if (pi.hThread)
        CloseHandle(pi.hThread);
    if (pInfo->fMask & SEE_MASK_NOCLOSEPROCESS)
        pInfo->hProcess = pi.hProcess;
    else
        CloseHandle(pi.hProcess);
    pInfo->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(33));
    return TRUE;
}
