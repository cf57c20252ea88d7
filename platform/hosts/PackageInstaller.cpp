/*
 * pkginstall.exe: the device's package installer, as far as a setup library sees it.  It installs
 * and removes the packages kppackage.py writes (PackageReader.h describes them) and drives the
 * package's setup library through the installer protocol (kpinstaller.h).
 *
 *   pkginstall.exe install <package> [install directory]
 *       Checks the whole package first; writes the setup library to a device temporary file and
 *       loads it; Install_Init(window, 1, previously installed, directory); on continue copies the
 *       files, writes the registry values and calls Install_Exit with the failure counts; keeps a
 *       record \Windows\Packages\<name>.rec and the library's copy \Windows\Packages\<name>.dll.
 *   pkginstall.exe remove <name>
 *       Loads the kept copy; Uninstall_Init(window, directory); on continue removes the files and
 *       values the record lists, calls Uninstall_Exit, and deletes record and copy.
 *
 * Exit codes: 0 done, 1 cancelled by the setup library, 2 failed (bad arguments, a bad package,
 * a library that does not load, something not copied or removed).  One thread, one call at a
 * time; every call, answer and message the installer's window gets goes to the debugger output.
 */
#include "PackageReader.h"
#include "kpinstaller.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using pkginstall::Package;

const char16_t kPackagesDir[] = u"\\Windows\\Packages";

std::u16string Widen(const std::string &s)
{
    if (s.empty())
        return std::u16string();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::u16string out(n > 0 ? static_cast<size_t>(n) : 0, u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n);
    return out;
}

std::string Narrow(const std::u16string &s)
{
    if (s.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
    return out;
}

void Log(const std::string &line)
{
    OutputDebugStringW((u"pkginstall: " + Widen(line) + u"\r\n").c_str());
}

bool ReadDeviceFile(const std::u16string &path, std::string &data)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    data.clear();
    char buf[65536];
    DWORD cb = 0;
    bool bOk = true;
    while ((bOk = ReadFile(h, buf, sizeof buf, &cb, nullptr) != FALSE) && cb > 0)
        data.append(buf, cb);
    CloseHandle(h);
    return bOk;
}

bool WriteDeviceFile(const std::u16string &path, const std::string &data)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD cb = 0;
    const bool bOk = data.empty() || (WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &cb, nullptr) &&
                                      cb == data.size());
    CloseHandle(h);
    if (!bOk)
        DeleteFileW(path.c_str());
    return bOk;
}

/* Creates the folders leading to a file; answers false when one cannot be made. */
bool MakeParents(const std::u16string &path, int &nFailedDirs, std::vector<std::u16string> &made)
{
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != u'\\')
            continue;
        const std::u16string dir = path.substr(0, i);
        if (GetFileAttributesW(dir.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        if (!CreateDirectoryW(dir.c_str(), nullptr)) {
            ++nFailedDirs;
            return false;
        }
        made.push_back(dir);
    }
    return true;
}

std::u16string Slashes(std::u16string s)
{
    for (char16_t &c : s)
        if (c == u'/')
            c = u'\\';
    return s;
}

std::u16string Destination(const pkginstall::FileEntry &f, const std::u16string &dir)
{
    const std::u16string dest = Slashes(Widen(f.destination));
    if (f.bAbsolute)
        return dest;
    return dir + (!dir.empty() && dir.back() == u'\\' ? u"" : u"\\") + dest;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    char sz[96];
    std::snprintf(sz, sizeof sz, "message 0x%X %llu %lld", uMsg, static_cast<unsigned long long>(wParam),
                  static_cast<long long>(lParam));
    Log(sz);
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

HWND MakeWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = u"KpPackageInstaller";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"KpPackageInstaller", u"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                           nullptr);
}

template <typename T>
T Entry(HMODULE h, const char16_t *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressW(h, pszName)));
}

HKEY Root(bool bLocalMachine)
{
    return bLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

bool WriteValue(const pkginstall::RegistryEntry &r)
{
    HKEY h = nullptr;
    if (RegCreateKeyExW(Root(r.bLocalMachine), Widen(r.key).c_str(), 0, nullptr, 0, 0, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LONG rc;
    const std::u16string name = Widen(r.name);
    if (r.bDword) {
        const DWORD dw = static_cast<DWORD>(std::stoul(r.value));
        rc = RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dw), sizeof dw);
    } else {
        const std::u16string value = Widen(r.value);
        rc = RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    }
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

bool DeleteValue(bool bLocalMachine, const std::u16string &key, const std::u16string &name)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(Root(bLocalMachine), key.c_str(), 0, 0, &h) != ERROR_SUCCESS)
        return true; /* already gone */
    const LONG rc = RegDeleteValueW(h, name.c_str());
    RegCloseKey(h);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

std::u16string RecordPath(const std::u16string &name)
{
    return std::u16string(kPackagesDir) + u"\\" + name + u".rec";
}

std::u16string LibraryCopyPath(const std::u16string &name)
{
    return std::u16string(kPackagesDir) + u"\\" + name + u".dll";
}

int Install(const std::u16string &packagePath, const std::u16string *pDir)
{
    std::string archive;
    if (!ReadDeviceFile(packagePath, archive)) {
        Log("cannot read the package");
        return 2;
    }
    Package package;
    std::string error;
    if (!pkginstall::ReadPackage(archive, package, error)) {
        Log("bad package: " + error);
        return 2;
    }
    archive.clear();
    const std::u16string name = Widen(package.name);
    const std::u16string dir = pDir ? *pDir : Slashes(Widen(package.defaultDir));
    if (dir.empty() || dir[0] != u'\\') {
        Log("bad install directory");
        return 2;
    }

    WCHAR szTemp[MAX_PATH] = {};
    CreateDirectoryW(u"\\Temp", nullptr);
    if (!GetTempFileNameW(u"\\Temp", u"pki", 0, szTemp) ||
        !WriteDeviceFile(szTemp, package.Find(package.setupMember)->data)) {
        Log("cannot write the setup library");
        if (szTemp[0])
            DeleteFileW(szTemp);
        return 2;
    }
    HMODULE hLib = LoadLibraryW(szTemp);
    auto pfnInit = hLib ? Entry<PFN_INSTALL_INIT>(hLib, u"Install_Init") : nullptr;
    auto pfnExit = hLib ? Entry<PFN_INSTALL_EXIT>(hLib, u"Install_Exit") : nullptr;
    if (!pfnInit || !pfnExit) {
        Log("the setup library does not load");
        if (hLib)
            FreeLibrary(hLib);
        DeleteFileW(szTemp);
        return 2;
    }
    HWND hwnd = MakeWindow();
    const bool bPrevious = GetFileAttributesW(RecordPath(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    Log(std::string("Install_Init(1, ") + (bPrevious ? "1" : "0") + ", " + Narrow(dir) + ")");
    const int nInit = pfnInit(hwnd, TRUE, bPrevious, dir.c_str());
    Log("Install_Init -> " + std::to_string(nInit));
    if (nInit != INSTALL_INIT_CONTINUE) {
        FreeLibrary(hLib);
        DeleteFileW(szTemp);
        DestroyWindow(hwnd);
        return 1;
    }

    int nFailedDirs = 0, nFailedFiles = 0, nFailedValues = 0;
    std::string record = Narrow(dir) + "\n";
    for (const pkginstall::FileEntry &f : package.files) {
        const std::u16string dest = Destination(f, dir);
        std::vector<std::u16string> made;
        const bool bParents = MakeParents(dest, nFailedDirs, made);
        for (const std::u16string &d : made)
            record += "D " + Narrow(d) + "\n";
        if (!bParents || !WriteDeviceFile(dest, package.Find(f.member)->data)) {
            Log("not copied: " + Narrow(dest));
            ++nFailedFiles;
            continue;
        }
        record += "F " + Narrow(dest) + "\n";
    }
    for (const pkginstall::RegistryEntry &r : package.registry) {
        if (!WriteValue(r)) {
            ++nFailedValues;
            continue;
        }
        record += std::string("R ") + (r.bLocalMachine ? "HKLM" : "HKCU") + "|" + r.key + "|" + r.name + "\n";
    }
    char sz[96];
    std::snprintf(sz, sizeof sz, "Install_Exit(%d, %d, 0, %d, 0)", nFailedDirs, nFailedFiles, nFailedValues);
    Log(sz);
    const int nExit = pfnExit(hwnd, dir.c_str(), static_cast<WORD>(nFailedDirs), static_cast<WORD>(nFailedFiles), 0,
                              static_cast<WORD>(nFailedValues), 0);
    Log("Install_Exit -> " + std::to_string(nExit));
    FreeLibrary(hLib);
    DestroyWindow(hwnd);

    CreateDirectoryW(kPackagesDir, nullptr);
    const bool bKept = CopyFileW(szTemp, LibraryCopyPath(name).c_str(), FALSE) &&
                       WriteDeviceFile(RecordPath(name), record);
    DeleteFileW(szTemp);
    if (!bKept) {
        Log("cannot keep the package record");
        return 2;
    }
    return nFailedDirs || nFailedFiles || nFailedValues ? 2 : 0;
}

int Remove(const std::u16string &name)
{
    if (name.empty() || name.find_first_of(u"\\/:*?\"<>|") != std::u16string::npos || name == u"." || name == u"..") {
        Log("bad package name");
        return 2;
    }
    std::string record;
    if (!ReadDeviceFile(RecordPath(name), record)) {
        Log("package not installed");
        return 2;
    }
    std::vector<std::string> lines;
    for (size_t start = 0; start < record.size();) {
        size_t end = record.find('\n', start);
        lines.push_back(record.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? record.size() : end + 1;
    }
    if (lines.empty()) {
        Log("damaged package record");
        return 2;
    }
    const std::u16string dir = Widen(lines[0]);
    HMODULE hLib = LoadLibraryW(LibraryCopyPath(name).c_str());
    auto pfnInit = hLib ? Entry<PFN_UNINSTALL_INIT>(hLib, u"Uninstall_Init") : nullptr;
    auto pfnExit = hLib ? Entry<PFN_UNINSTALL_EXIT>(hLib, u"Uninstall_Exit") : nullptr;
    if (!pfnInit || !pfnExit) {
        Log("the setup library does not load");
        if (hLib)
            FreeLibrary(hLib);
        return 2;
    }
    HWND hwnd = MakeWindow();
    Log("Uninstall_Init(" + lines[0] + ")");
    const int nInit = pfnInit(hwnd, dir.c_str());
    Log("Uninstall_Init -> " + std::to_string(nInit));
    if (nInit != UNINSTALL_INIT_CONTINUE) {
        FreeLibrary(hLib);
        DestroyWindow(hwnd);
        return 1;
    }
    int nFailed = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.compare(0, 2, "F ") == 0) {
            const std::u16string path = Widen(line.substr(2));
            if (!DeleteFileW(path.c_str()) && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
                Log("not removed: " + line.substr(2));
                ++nFailed;
            }
        } else if (line.compare(0, 2, "R ") == 0) {
            const std::string v = line.substr(2);
            const size_t a = v.find('|'), b = a == std::string::npos ? a : v.find('|', a + 1);
            if (b == std::string::npos || !DeleteValue(v.compare(0, a, "HKLM") == 0, Widen(v.substr(a + 1, b - a - 1)),
                                                        Widen(v.substr(b + 1))))
                ++nFailed;
        }
    }
    /* The folders the install made, deepest first, when nothing else has come into them. */
    for (size_t i = lines.size(); i-- > 1;)
        if (lines[i].compare(0, 2, "D ") == 0)
            RemoveDirectoryW(Widen(lines[i].substr(2)).c_str());
    Log("Uninstall_Exit()");
    const int nExit = pfnExit(hwnd);
    Log("Uninstall_Exit -> " + std::to_string(nExit));
    FreeLibrary(hLib);
    DestroyWindow(hwnd);
    DeleteFileW(RecordPath(name).c_str());
    DeleteFileW(LibraryCopyPath(name).c_str());
    return nFailed ? 2 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && argc <= 4 && std::string(argv[1]) == "install") {
        const std::u16string dir = argc == 4 ? Slashes(Widen(argv[3])) : std::u16string();
        return Install(Slashes(Widen(argv[2])), argc == 4 ? &dir : nullptr);
    }
    if (argc == 3 && std::string(argv[1]) == "remove")
        return Remove(Widen(argv[2]));
    std::fprintf(stderr, "usage: pkginstall.exe install <package> [directory] | remove <name>\n");
    return 2;
}
