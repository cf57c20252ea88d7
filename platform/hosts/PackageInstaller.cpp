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
 *       values the record lists, puts back the files the install replaced, calls Uninstall_Exit,
 *       and deletes record and copy.
 *   pkginstall.exe recover
 *       Only what every run does first: finishes or undoes an install that was cut short.
 *
 * An install owns what it makes, nothing more.  A destination that exists and is no file of an
 * earlier install of the same package is moved aside into \Windows\Packages\<name>.saved before
 * the package's file takes its place; the record lists it ("S"), and removal puts it back, so
 * that removing a package never deletes a file that was there before it.
 *
 * An install is a transaction.  Before anything is copied a journal \Windows\Packages\<name>.jnl
 * is written; every step is entered in it before it is taken (a directory to make, a file to
 * place with its temporary name and where the file it replaces goes, a registry value with the
 * value it replaces, a key to create) and each file that lands is entered after.  A file is
 * written under a temporary name beside its destination and renamed into place.  Once every
 * file and value is placed the new record is written beside the old one and the journal says so
 * ("X"): from there the install is finished, before it undone.  A run that finds a journal
 * (the installer was killed, the device lost power) undoes or finishes that install first:
 * undoing puts back every replaced file and value, deletes what was made, and, when the setup
 * library took its registry snapshot in this install, has the library put it back.
 *
 * Exit codes: 0 done, 1 cancelled by the setup library, 2 failed (bad arguments, a bad package,
 * a library that does not load, something not copied or removed).  One thread, one call at a
 * time; every call, answer and message the installer's window gets goes to the debugger output.
 * For tests, KP_PKGINSTALL_KILL_AT=n kills the process (SIGKILL) at its n-th journal step.
 */
#include "PackageReader.h"
#include "kpinstaller.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using pkginstall::Package;

const char16_t kPackagesDir[] = u"\\Windows\\Packages";
const char16_t kSnapshotFile[] = u"\\REG_CAB.bin";

/* The setup library's registry restore: no arguments, no meaningful result. */
typedef void (*PFN_RESTORE_REGISTRY)();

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

/* ---- The test's kill switch ----------------------------------------------------------------- */

long g_nKillAt = 0;
long g_nSteps = 0;

void Step(const char *pszWhat)
{
    if (g_nKillAt <= 0 || ++g_nSteps != g_nKillAt)
        return;
    Log(std::string("killed at step ") + std::to_string(g_nSteps) + ": " + pszWhat);
    kill(getpid(), SIGKILL);
}

/* ---- Files ---------------------------------------------------------------------------------- */

bool Exists(const std::u16string &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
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

/* Writes the whole file and flushes it: what a journal or record says must be on the device
 * before the step it announces is taken. */
bool WriteDeviceFile(const std::u16string &path, const std::string &data)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD cb = 0;
    bool bOk = data.empty() || (WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &cb, nullptr) &&
                                cb == data.size());
    bOk = FlushFileBuffers(h) && bOk;
    CloseHandle(h);
    if (!bOk)
        DeleteFileW(path.c_str());
    return bOk;
}

std::vector<std::string> SplitLines(const std::string &text, bool bWholeLinesOnly)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos && bWholeLinesOnly)
            break; /* a line cut by the end of the file was never finished */
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::vector<std::string> SplitBars(const std::string &s)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t bar; (bar = s.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(s.substr(start, bar - start));
    parts.push_back(s.substr(start));
    return parts;
}

std::u16string Slashes(std::u16string s)
{
    for (char16_t &c : s)
        if (c == u'/')
            c = u'\\';
    return s;
}

/* A device path as the device's file system resolves it, for comparison: components without
 * the empty ones and ".", each ".." taking the one before (none above the root), folded as the
 * device compares names (ASCII and Latin-1 capitals). */
std::u16string Folded(const std::u16string &path)
{
    std::vector<std::u16string> parts;
    size_t start = 0;
    const std::u16string s = Slashes(path);
    while (start <= s.size()) {
        size_t end = s.find(u'\\', start);
        if (end == std::u16string::npos)
            end = s.size();
        std::u16string part = s.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            for (char16_t &c : part)
                if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
                    c = char16_t(c + 0x20); /* the letters the device's names fold */
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::u16string out;
    for (const std::u16string &part : parts)
        out += u"\\" + part;
    return out.empty() ? u"\\" : out;
}

std::u16string Destination(const pkginstall::FileEntry &f, const std::u16string &dir)
{
    const std::u16string dest = Slashes(Widen(f.destination));
    if (f.bAbsolute)
        return dest;
    return dir + (!dir.empty() && dir.back() == u'\\' ? u"" : u"\\") + dest;
}

std::u16string RecordPath(const std::u16string &name) { return std::u16string(kPackagesDir) + u"\\" + name + u".rec"; }
std::u16string NewRecordPath(const std::u16string &name) { return RecordPath(name) + u".new"; }
std::u16string LibraryCopyPath(const std::u16string &name)
{
    return std::u16string(kPackagesDir) + u"\\" + name + u".dll";
}
std::u16string JournalPath(const std::u16string &name) { return std::u16string(kPackagesDir) + u"\\" + name + u".jnl"; }
std::u16string SavedDir(const std::u16string &name) { return std::u16string(kPackagesDir) + u"\\" + name + u".saved"; }

/* ---- Window and library --------------------------------------------------------------------- */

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

/* ---- Registry ------------------------------------------------------------------------------- */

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
        const DWORD dw = static_cast<DWORD>(std::strtoul(r.value.c_str(), nullptr, 10));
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

bool KeyExists(bool bLocalMachine, const std::u16string &key)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(Root(bLocalMachine), key.c_str(), 0, 0, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

/* The shallowest key of the path that does not exist yet (what creating the path makes first),
 * or an empty text when the whole path exists. */
std::u16string FirstMissingKey(bool bLocalMachine, const std::u16string &key)
{
    for (size_t end = 0; end != std::u16string::npos;) {
        end = key.find(u'\\', end + 1);
        const std::u16string prefix = key.substr(0, end);
        if (!prefix.empty() && !KeyExists(bLocalMachine, prefix))
            return prefix;
    }
    return std::u16string();
}

const char kHex[] = "0123456789abcdef";

/* A value as the journal keeps it: "-" when absent, else "<type>:<hex bytes>". */
std::string ValueText(bool bLocalMachine, const std::u16string &key, const std::u16string &name)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(Root(bLocalMachine), key.c_str(), 0, 0, &h) != ERROR_SUCCESS)
        return "-";
    DWORD type = 0, cb = 0;
    std::string text = "-";
    if (RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &cb) == ERROR_SUCCESS) {
        std::vector<BYTE> data(cb ? cb : 1);
        if (RegQueryValueExW(h, name.c_str(), nullptr, &type, data.data(), &cb) == ERROR_SUCCESS) {
            text = std::to_string(type) + ":";
            for (DWORD i = 0; i < cb; ++i) {
                text += kHex[data[i] >> 4];
                text += kHex[data[i] & 15];
            }
        }
    }
    RegCloseKey(h);
    return text;
}

bool RestoreValue(bool bLocalMachine, const std::u16string &key, const std::u16string &name, const std::string &text)
{
    if (text == "-")
        return DeleteValue(bLocalMachine, key, name);
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    std::vector<BYTE> data;
    for (size_t i = colon + 1; i + 1 < text.size(); i += 2)
        data.push_back(BYTE(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    HKEY h = nullptr;
    if (RegCreateKeyExW(Root(bLocalMachine), key.c_str(), 0, nullptr, 0, 0, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(h, name.c_str(), 0, DWORD(std::strtoul(text.c_str(), nullptr, 10)),
                                   data.empty() ? nullptr : data.data(), DWORD(data.size()));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

/* ---- The journal ---------------------------------------------------------------------------- */

/* Lines appended and flushed one at a time: a line on the device means its step may have been
 * taken; a line cut short (the process died while writing it) means it was not. */
class Journal {
public:
    ~Journal() { Close(); }
    bool Create(const std::u16string &path)
    {
        m_h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        return m_h != INVALID_HANDLE_VALUE;
    }
    bool Add(const std::string &line, const char *pszStep)
    {
        const std::string text = line + "\n";
        DWORD cb = 0;
        const bool bOk = m_h != INVALID_HANDLE_VALUE &&
                         WriteFile(m_h, text.data(), DWORD(text.size()), &cb, nullptr) && cb == text.size() &&
                         FlushFileBuffers(m_h);
        if (!bOk)
            Log("the journal cannot be written");
        Step(pszStep);
        return bOk;
    }
    void Close()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

/* What a journal or a record holds, read back. */
struct InstallState {
    std::u16string name, dir, library;
    bool bSnapshotBefore = true; /* the snapshot file existed before Install_Init */
    bool bPlaced = false;        /* X: every file and value placed, the new record written */
    bool bExited = false;        /* E: Install_Exit answered */
    int nFailedDirs = 0, nFailedFiles = 0, nFailedValues = 0;
    struct Placement {
        std::u16string dest, temp, backup; /* backup empty: the destination did not exist */
    };
    std::vector<std::u16string> dirs;
    std::vector<Placement> placements;
    std::vector<std::string> values; /* "HKLM|key|name|prior" */
    std::vector<std::string> keys;   /* "HKLM|key" */
};

bool ReadJournal(const std::u16string &path, InstallState &s)
{
    std::string text;
    if (!ReadDeviceFile(path, text))
        return false;
    std::vector<std::string> lines = SplitLines(text, true);
    if (lines.empty() || lines[0].compare(0, 4, "KPJ ") != 0)
        return false;
    s.name = Widen(lines[0].substr(4));
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.size() < 1)
            continue;
        const std::string rest = line.size() > 2 ? line.substr(2) : std::string();
        switch (line[0]) {
        case 'T': s.library = Widen(rest); break;
        case 'I': s.dir = Widen(rest); break;
        case 'C': s.bSnapshotBefore = rest != "0"; break;
        case 'D': s.dirs.push_back(Widen(rest)); break;
        case 'W': {
            const std::vector<std::string> parts = SplitBars(rest);
            if (parts.size() == 3)
                s.placements.push_back({Widen(parts[0]), Widen(parts[1]), parts[2] == "-" ? u"" : Widen(parts[2])});
            break;
        }
        case 'V': s.values.push_back(rest); break;
        case 'K': s.keys.push_back(rest); break;
        case 'X':
            s.bPlaced = true;
            std::sscanf(rest.c_str(), "%d %d %d", &s.nFailedDirs, &s.nFailedFiles, &s.nFailedValues);
            break;
        case 'E': s.bExited = true; break;
        default: break;
        }
    }
    return true;
}

/* Loads the library at path and calls one of its entries through fn; false when it does not
 * load or lacks the entry. */
template <typename F>
bool WithLibrary(const std::u16string &path, F fn)
{
    if (path.empty() || !Exists(path))
        return false;
    HMODULE h = LoadLibraryW(path.c_str());
    if (!h)
        return false;
    const bool bDone = fn(h);
    FreeLibrary(h);
    return bDone;
}

/* ---- Finishing and undoing ------------------------------------------------------------------ */

/* The install's last steps, each one safe to take again: the library's copy and the new record
 * put in place, the files moved aside for this install's own sake dropped, the temporary
 * library and the journal deleted. */
bool Commit(const InstallState &s)
{
    CreateDirectoryW(kPackagesDir, nullptr);
    const std::u16string copy = LibraryCopyPath(s.name), copyNew = copy + u".new";
    bool bOk = true;
    if (Exists(s.library))
        bOk = CopyFileW(s.library.c_str(), copyNew.c_str(), FALSE) &&
              MoveFileExW(copyNew.c_str(), copy.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (Exists(NewRecordPath(s.name)))
        bOk = MoveFileExW(NewRecordPath(s.name).c_str(), RecordPath(s.name).c_str(), MOVEFILE_REPLACE_EXISTING) && bOk;
    if (!bOk || !Exists(RecordPath(s.name)) || !Exists(copy)) {
        Log("cannot keep the package record");
        return false;
    }
    /* The record names the files it keeps aside; the others were saved for the transaction. */
    std::string record;
    ReadDeviceFile(RecordPath(s.name), record);
    std::set<std::u16string> kept;
    for (const std::string &line : SplitLines(record, false))
        if (line.compare(0, 2, "S ") == 0) {
            const std::vector<std::string> parts = SplitBars(line.substr(2));
            if (parts.size() == 2)
                kept.insert(Folded(Widen(parts[1])));
        }
    for (const InstallState::Placement &p : s.placements)
        if (!p.backup.empty() && !kept.count(Folded(p.backup)))
            DeleteFileW(p.backup.c_str());
    RemoveDirectoryW(SavedDir(s.name).c_str()); /* when nothing is kept aside */
    DeleteFileW(s.library.c_str());
    DeleteFileW(JournalPath(s.name).c_str());
    return true;
}

/* Everything the journal says may have been done, undone in the reverse order. */
bool Undo(const InstallState &s)
{
    bool bOk = true;
    for (size_t i = s.placements.size(); i-- > 0;) {
        const InstallState::Placement &p = s.placements[i];
        if (!p.backup.empty()) {
            /* Moved aside: it goes back over whatever stands in its place. */
            if (Exists(p.backup) && !MoveFileExW(p.backup.c_str(), p.dest.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                Log("cannot put back: " + Narrow(p.dest));
                bOk = false;
            }
        } else if (Exists(p.dest) && !DeleteFileW(p.dest.c_str())) {
            /* There was nothing: what stands there now is the package's. */
            Log("cannot delete: " + Narrow(p.dest));
            bOk = false;
        }
        DeleteFileW(p.temp.c_str());
    }
    for (size_t i = s.values.size(); i-- > 0;) {
        const std::vector<std::string> parts = SplitBars(s.values[i]);
        if (parts.size() == 4 && !RestoreValue(parts[0] == "HKLM", Widen(parts[1]), Widen(parts[2]), parts[3]))
            bOk = false;
    }
    for (size_t i = s.keys.size(); i-- > 0;) {
        const std::vector<std::string> parts = SplitBars(s.keys[i]);
        if (parts.size() == 2)
            RegDeleteKeyW(Root(parts[0] == "HKLM"), Widen(parts[1]).c_str());
    }
    for (size_t i = s.dirs.size(); i-- > 0;)
        RemoveDirectoryW(s.dirs[i].c_str());
    /* The setup library's snapshot, when this install's Install_Init took it: the library puts it
     * back as its Install_Exit would have, and deletes the file. */
    if (!s.bSnapshotBefore && Exists(kSnapshotFile)) {
        const bool bRestored = WithLibrary(s.library, [](HMODULE h) {
            auto pfnRestore = Entry<PFN_RESTORE_REGISTRY>(h, u"RestaureRegistre");
            if (!pfnRestore)
                return false;
            Log("RestaureRegistre()");
            pfnRestore();
            return true;
        });
        if (!bRestored) {
            Log("the registry snapshot stays: its library cannot be loaded");
            bOk = false;
        }
    }
    DeleteFileW(NewRecordPath(s.name).c_str());
    RemoveDirectoryW(SavedDir(s.name).c_str());
    DeleteFileW(s.library.c_str());
    DeleteFileW(JournalPath(s.name).c_str());
    RemoveDirectoryW(kPackagesDir); /* when this install made it and nothing else is kept there */
    return bOk;
}

/* Every install a journal shows unfinished: finished when all was placed, else undone. */
bool Recover()
{
    std::vector<std::u16string> journals;
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW((std::u16string(kPackagesDir) + u"\\*.jnl").c_str(), &found);
    if (hFind != INVALID_HANDLE_VALUE) {
        do
            journals.push_back(std::u16string(kPackagesDir) + u"\\" + found.cFileName);
        while (FindNextFileW(hFind, &found));
        FindClose(hFind);
    }
    bool bOk = true;
    for (const std::u16string &path : journals) {
        InstallState s;
        if (!ReadJournal(path, s) || s.name.empty() || JournalPath(s.name) != path) {
            Log("damaged journal left alone: " + Narrow(path));
            bOk = false;
            continue;
        }
        if (!s.bPlaced) {
            Log("undoing the unfinished install of " + Narrow(s.name));
            bOk = Undo(s) && bOk;
            continue;
        }
        Log("finishing the install of " + Narrow(s.name));
        if (!s.bExited) {
            /* The files are in place: the library ends its install as it would have. */
            WithLibrary(s.library, [&](HMODULE h) {
                auto pfnExit = Entry<PFN_INSTALL_EXIT>(h, u"Install_Exit");
                if (!pfnExit)
                    return false;
                HWND hwnd = MakeWindow();
                char sz[96];
                std::snprintf(sz, sizeof sz, "Install_Exit(%d, %d, 0, %d, 0)", s.nFailedDirs, s.nFailedFiles,
                              s.nFailedValues);
                Log(sz);
                const int nExit = pfnExit(hwnd, s.dir.c_str(), WORD(s.nFailedDirs), WORD(s.nFailedFiles), 0,
                                          WORD(s.nFailedValues), 0);
                Log("Install_Exit -> " + std::to_string(nExit));
                DestroyWindow(hwnd);
                return true;
            });
        }
        bOk = Commit(s) && bOk;
    }
    return bOk;
}

/* ---- Install -------------------------------------------------------------------------------- */

/* Creates the folders leading to a file, each entered in the journal before it is made. */
bool MakeParents(const std::u16string &path, int &nFailedDirs, std::vector<std::u16string> &made, Journal &journal)
{
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != u'\\')
            continue;
        const std::u16string dir = path.substr(0, i);
        if (Exists(dir))
            continue;
        journal.Add("D " + Narrow(dir), "directory entered");
        if (!CreateDirectoryW(dir.c_str(), nullptr)) {
            ++nFailedDirs;
            return false;
        }
        Step("directory made");
        made.push_back(dir);
    }
    return true;
}

/* A free name for a file moved aside: \Windows\Packages\<name>.saved\<n>. */
std::u16string NextSavedName(const std::u16string &name, unsigned &n)
{
    for (;; ++n) {
        const std::u16string path = SavedDir(name) + u"\\" + Widen(std::to_string(n));
        if (!Exists(path))
            return path;
    }
}

/* A free name for the setup library's temporary copy, entered in the journal before the file is
 * made: GetTempFileNameW with a number of its own makes the name, not the file. */
std::u16string TemporaryLibraryName()
{
    WCHAR sz[MAX_PATH] = {};
    UINT u = (GetTickCount() ^ UINT(getpid())) & 0xFFFF;
    for (unsigned nTries = 0; nTries < 0x10000; ++nTries, ++u) {
        if (!GetTempFileNameW(u"\\Temp", u"pki", u ? u : 1, sz))
            return std::u16string();
        if (!Exists(sz))
            return sz;
    }
    return std::u16string();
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
    /* The installer's own folder holds the journals, records and saved files: no package file
     * goes there. */
    const std::u16string own = Folded(kPackagesDir);
    for (const pkginstall::FileEntry &f : package.files) {
        const std::u16string folded = Folded(Destination(f, dir));
        if (folded == own || folded.compare(0, own.size() + 1, own + u"\\") == 0) {
            Log("destination in the installer's own folder: " + f.destination);
            return 2;
        }
    }

    /* What an earlier install of this package owns, and the files it keeps aside. */
    std::string earlier;
    const bool bPrevious = ReadDeviceFile(RecordPath(name), earlier);
    std::set<std::u16string> owned;
    std::vector<std::string> carried;
    for (const std::string &line : SplitLines(earlier, false)) {
        if (line.compare(0, 2, "F ") == 0)
            owned.insert(Folded(Widen(line.substr(2))));
        else if (line.compare(0, 2, "S ") == 0)
            carried.push_back(line);
    }
    std::set<std::u16string> keptAside;
    for (const std::string &line : carried) {
        const std::vector<std::string> parts = SplitBars(line.substr(2));
        if (!parts.empty())
            keptAside.insert(Folded(Widen(parts[0])));
    }

    CreateDirectoryW(u"\\Temp", nullptr);
    CreateDirectoryW(kPackagesDir, nullptr);
    const std::u16string library = TemporaryLibraryName();
    Journal journal;
    if (library.empty() || !journal.Create(JournalPath(name))) {
        Log("cannot begin the install");
        return 2;
    }
    InstallState state;
    state.name = name;
    state.dir = dir;
    state.library = library;
    state.bSnapshotBefore = Exists(kSnapshotFile);
    journal.Add("KPJ " + package.name, "journal begun");
    journal.Add("T " + Narrow(library), "library named");
    journal.Add("I " + Narrow(dir), "directory named");
    journal.Add(std::string("C ") + (state.bSnapshotBefore ? "1" : "0"), "snapshot noted");

    if (!WriteDeviceFile(library, package.Find(package.setupMember)->data)) {
        Log("cannot write the setup library");
        journal.Close();
        Undo(state);
        return 2;
    }
    Step("library written");
    HMODULE hLib = LoadLibraryW(library.c_str());
    auto pfnInit = hLib ? Entry<PFN_INSTALL_INIT>(hLib, u"Install_Init") : nullptr;
    auto pfnExit = hLib ? Entry<PFN_INSTALL_EXIT>(hLib, u"Install_Exit") : nullptr;
    if (!pfnInit || !pfnExit) {
        Log("the setup library does not load");
        if (hLib)
            FreeLibrary(hLib);
        journal.Close();
        Undo(state);
        return 2;
    }
    HWND hwnd = MakeWindow();
    Log(std::string("Install_Init(1, ") + (bPrevious ? "1" : "0") + ", " + Narrow(dir) + ")");
    const int nInit = pfnInit(hwnd, TRUE, bPrevious, dir.c_str());
    Log("Install_Init -> " + std::to_string(nInit));
    Step("Install_Init answered");
    if (nInit != INSTALL_INIT_CONTINUE) {
        /* Cancelled: nothing was copied; a snapshot the library took is put back. */
        FreeLibrary(hLib);
        DestroyWindow(hwnd);
        journal.Close();
        Undo(state);
        return 1;
    }

    int nFailedDirs = 0, nFailedFiles = 0, nFailedValues = 0;
    std::string record = Narrow(dir) + "\n";
    std::set<std::u16string> placed; /* destinations this install has already written */
    unsigned nSaved = 0;
    for (const pkginstall::FileEntry &f : package.files) {
        const std::u16string dest = Destination(f, dir);
        std::vector<std::u16string> made;
        const bool bParents = MakeParents(dest, nFailedDirs, made, journal);
        for (const std::u16string &d : made)
            record += "D " + Narrow(d) + "\n";
        if (!bParents) {
            Log("not copied: " + Narrow(dest));
            ++nFailedFiles;
            continue;
        }
        const DWORD dwAttributes = GetFileAttributesW(dest.c_str());
        const bool bExisted = dwAttributes != INVALID_FILE_ATTRIBUTES;
        if (bExisted && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            Log("not copied over a directory: " + Narrow(dest));
            ++nFailedFiles;
            continue;
        }
        const std::u16string temp = dest + u"." + Widen(std::to_string(getpid())) + u".kpt";
        std::u16string backup;
        if (bExisted) {
            if (nSaved == 0)
                CreateDirectoryW(SavedDir(name).c_str(), nullptr);
            backup = NextSavedName(name, nSaved);
            ++nSaved;
        }
        journal.Add("W " + Narrow(dest) + "|" + Narrow(temp) + "|" + (bExisted ? Narrow(backup) : "-"),
                    "placement entered");
        bool bLanded = WriteDeviceFile(temp, package.Find(f.member)->data);
        Step("temporary file written");
        if (bLanded && bExisted) {
            bLanded = MoveFileW(dest.c_str(), backup.c_str()) != FALSE;
            Step("destination moved aside");
        }
        if (bLanded) {
            bLanded = MoveFileW(temp.c_str(), dest.c_str()) != FALSE;
            if (!bLanded && bExisted)
                MoveFileW(backup.c_str(), dest.c_str());
            Step("file renamed into place");
        }
        if (!bLanded) {
            DeleteFileW(temp.c_str());
            Log("not copied: " + Narrow(dest));
            ++nFailedFiles;
            continue;
        }
        journal.Add("F " + Narrow(dest), "file landed");
        record += "F " + Narrow(dest) + "\n";
        const std::u16string folded = Folded(dest);
        /* Moved aside for good only when it was nobody's of this package: neither placed by this
         * install nor by an earlier one, nor kept aside already. */
        if (bExisted && !placed.count(folded) && !owned.count(folded) && !keptAside.count(folded)) {
            record += "S " + Narrow(dest) + "|" + Narrow(backup) + "\n";
            keptAside.insert(folded);
        }
        placed.insert(folded);
        state.placements.push_back({dest, temp, backup});
    }
    for (const std::string &line : carried)
        record += line + "\n";
    for (const pkginstall::RegistryEntry &r : package.registry) {
        const std::u16string key = Widen(r.key), valueName = Widen(r.name);
        const std::string root = r.bLocalMachine ? "HKLM" : "HKCU";
        const std::u16string missing = FirstMissingKey(r.bLocalMachine, key);
        if (!missing.empty())
            journal.Add("K " + root + "|" + Narrow(missing), "key entered");
        journal.Add("V " + root + "|" + r.key + "|" + r.name + "|" + ValueText(r.bLocalMachine, key, valueName),
                    "value entered");
        if (!WriteValue(r)) {
            ++nFailedValues;
            continue;
        }
        Step("value written");
        record += "R " + root + "|" + r.key + "|" + r.name + "\n";
    }
    if (!WriteDeviceFile(NewRecordPath(name), record)) {
        Log("cannot write the package record");
        FreeLibrary(hLib);
        DestroyWindow(hwnd);
        journal.Close();
        InstallState undo;
        ReadJournal(JournalPath(name), undo);
        Undo(undo);
        return 2;
    }
    Step("record written");
    char sz[96];
    std::snprintf(sz, sizeof sz, "X %d %d %d", nFailedDirs, nFailedFiles, nFailedValues);
    journal.Add(sz, "all placed");

    std::snprintf(sz, sizeof sz, "Install_Exit(%d, %d, 0, %d, 0)", nFailedDirs, nFailedFiles, nFailedValues);
    Log(sz);
    const int nExit = pfnExit(hwnd, dir.c_str(), static_cast<WORD>(nFailedDirs), static_cast<WORD>(nFailedFiles), 0,
                              static_cast<WORD>(nFailedValues), 0);
    Log("Install_Exit -> " + std::to_string(nExit));
    journal.Add("E", "Install_Exit answered");
    journal.Close();
    FreeLibrary(hLib);
    DestroyWindow(hwnd);

    InstallState done;
    if (!ReadJournal(JournalPath(name), done) || !Commit(done))
        return 2;
    return nFailedDirs || nFailedFiles || nFailedValues ? 2 : 0;
}

/* ---- Remove --------------------------------------------------------------------------------- */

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
    std::vector<std::string> lines = SplitLines(record, false);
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
            if (!DeleteFileW(path.c_str()) && Exists(path)) {
                Log("not removed: " + line.substr(2));
                ++nFailed;
            }
        } else if (line.compare(0, 2, "R ") == 0) {
            const std::vector<std::string> parts = SplitBars(line.substr(2));
            if (parts.size() != 3 || !DeleteValue(parts[0] == "HKLM", Widen(parts[1]), Widen(parts[2])))
                ++nFailed;
        }
    }
    /* The files the install moved aside go back where they were. */
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].compare(0, 2, "S ") != 0)
            continue;
        const std::vector<std::string> parts = SplitBars(lines[i].substr(2));
        if (parts.size() != 2)
            continue;
        const std::u16string dest = Widen(parts[0]), backup = Widen(parts[1]);
        if (Exists(backup) && !MoveFileExW(backup.c_str(), dest.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            Log("not put back: " + parts[0]);
            ++nFailed;
        }
    }
    RemoveDirectoryW(SavedDir(name).c_str());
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
    if (const char *psz = std::getenv("KP_PKGINSTALL_KILL_AT"))
        g_nKillAt = std::strtol(psz, nullptr, 10);
    const bool bRecovered = Recover();
    if (argc == 2 && std::string(argv[1]) == "recover")
        return bRecovered ? 0 : 2;
    if (argc >= 3 && argc <= 4 && std::string(argv[1]) == "install") {
        const std::u16string dir = argc == 4 ? Slashes(Widen(argv[3])) : std::u16string();
        return Install(Slashes(Widen(argv[2])), argc == 4 ? &dir : nullptr);
    }
    if (argc == 3 && std::string(argv[1]) == "remove")
        return Remove(Widen(argv[2]));
    std::fprintf(stderr, "usage: pkginstall.exe install <package> [directory] | remove <name> | recover\n");
    return 2;
}
