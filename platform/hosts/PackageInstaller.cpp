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
 *       Plans the whole removal into a journal, loads the kept copy, Uninstall_Init(window,
 *       directory); on continue removes the files and values the record lists, puts back what
 *       they covered, calls Uninstall_Exit, and deletes record and copy.
 *   pkginstall.exe recover
 *       Only what every run does first: finishes or undoes an install that was cut short, and
 *       finishes a removal that was.
 *
 * An install owns what it makes, nothing more.  A destination that exists is moved aside into
 * \Windows\Packages\<name>.saved before the package's file takes its place, unless the file there
 * is this package's own top one.  Each such placement is a layer (Record below): layers are
 * numbered in install order across all packages, each keeps what it covered, so that packages
 * removed in any order end with the file that was there before them, and a package still
 * installed keeps its file.  A new install of a package takes over what its earlier one held.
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
 * library took its registry snapshot in this install, has the library put it back.  A removal
 * has its journal too (<name>.rmj, see RemovalPlan): once Uninstall_Init has let it go on, the
 * next run finishes it, each step once.
 *
 * A full or failing store is met the same way: a journal line the device refuses is never
 * passed over (the step it announces is not taken, and the install is undone at once); a
 * journal without its first line stands for a run that died before its first step, and goes;
 * an Install_Exit that answers UNFINISHED (the device refused a write its actions needed) keeps
 * the install journalled, and every later run calls it again until it answers done; a leftover
 * the device keeps at the end of an install or removal keeps its journal for the next run.
 *
 * Journals and records are lines of escaped fields: no directory, name or value can break a
 * line or a field, and a directory or package name holding a control character or a character
 * the file layer refuses is refused before anything is written.
 *
 * One installer at a time on a device: a second one started while another runs would take the
 * first one's journal for that of a killed run and undo or finish an install still under way.
 * Each run holds a lock on the device root for its whole life (an flock, so a kill lets go of
 * it); a run that finds it held changes nothing and answers 2.
 *
 * Exit codes: 0 done, 1 cancelled by the setup library, 2 failed (bad arguments, a bad package,
 * a library that does not load, something not removed, another installer running), 3 installed
 * in part: a folder, file or value could not be placed, and the package is recorded with what
 * was.  `recover` answers 3 too when it finished an install that was placed in part, as that
 * install would have: the launcher must know that the framework it finished is not whole.
 * One thread, one call at a time; every call, answer and message the installer's window gets
 * goes to the debugger output.  For tests, KP_PKGINSTALL_KILL_AT=n kills the process (SIGKILL)
 * at its n-th step: a journal line written, or on entry to an unlink, a rename or an rmdir; with
 * KP_PKGINSTALL_KILL_PARENT=1 the process that started it is killed at the same step.
 */
#include "PackageReader.h"
#include "kpctl.h"
#include "kpinstaller.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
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
bool g_bKillParent = false;
int g_fdLock = -1; /* the device's installer lock, held for the life of the process */

void Step(const char *pszWhat)
{
    if (g_nKillAt <= 0 || ++g_nSteps != g_nKillAt)
        return;
    Log(std::string("killed at step ") + std::to_string(g_nSteps) + ": " + pszWhat);
    /* A power cut: the program that started the installer goes at the same step.  A power cut
     * takes both at once; one signal after the other leaves this process a moment alive after
     * its parent, so it lets go of the lock first, or the next start, begun as soon as the parent
     * is seen gone, would find the device still locked by an installer that is only dying. */
    if (g_bKillParent) {
        if (g_fdLock >= 0)
            flock(g_fdLock, LOCK_UN);
        kill(getppid(), SIGKILL);
    }
    kill(getpid(), SIGKILL);
}

/* ---- Journal and record fields -------------------------------------------------------------- */

const char kHex[] = "0123456789abcdef";

/* Every value a journal or record line holds is escaped: '%', '|' and every control character
 * (CR and LF among them) are written as %XX, so that no value can end its line, start one of its
 * own or add a field, whatever a package or a command line spells. */
std::string Escape(const std::string &s)
{
    std::string out;
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '%' || c == '|' || c < 0x20 || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* The reverse of Escape; a '%' without two hex digits after it stands for itself. */
std::string Unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string Field(const std::u16string &s) { return Escape(Narrow(s)); }
std::u16string FieldPath(const std::string &field) { return Widen(Unescape(field)); }

/* A character the device's file layer refuses in a name, or a control character (CR and LF
 * among them): a directory or package name holding one is refused before anything is written. */
bool HasRefusedCharacter(const std::u16string &s)
{
    for (const char16_t c : s)
        if (c < 0x20 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' ||
            c == u'|')
            return true;
    return false;
}

/* ---- Files ---------------------------------------------------------------------------------- */

/* Every unlink, rename and rmdir goes through these, each a kill point of the test's switch. */
bool Unlink(const std::u16string &path)
{
    Step("unlink");
    return DeleteFileW(path.c_str()) != FALSE;
}

bool Rename(const std::u16string &from, const std::u16string &to, bool bReplace)
{
    Step("rename");
    return (bReplace ? MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)
                     : MoveFileW(from.c_str(), to.c_str())) != FALSE;
}

bool Rmdir(const std::u16string &dir)
{
    Step("rmdir");
    return RemoveDirectoryW(dir.c_str()) != FALSE;
}

bool Exists(const std::u16string &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

/* The path with its last part spelled as the file system holds it: names are found without
 * regard to case, so a package may name a user's "notes.txt" as "NOTES.TXT".  Replacing a file
 * keeps its name on the device, and the user's file must come back under its own. */
std::u16string StoredSpelling(const std::u16string &path)
{
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW(path.c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return path;
    FindClose(hFind);
    const size_t slash = path.rfind(u'\\');
    return path.substr(0, slash + 1) + found.cFileName;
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

std::u16string RemovalJournalPath(const std::u16string &name)
{
    return std::u16string(kPackagesDir) + u"\\" + name + u".rmj";
}

/* ---- Package records ------------------------------------------------------------------------ */

/* One file a package placed.  Several packages (or several installs of one) may place the same
 * destination: each placement is a layer, numbered in install order across all packages, and
 * keeps what lay beneath it (the user's file, or the file of the layer below) in its backup.
 * The top layer's file is the one on disk; a lower layer's file is the backup of the layer
 * just above it.  A backup path whose file does not exist means nothing lay beneath. */
struct Layer {
    std::u16string dest;
    unsigned long long seq = 0;
    std::u16string backup; /* empty: nothing lay beneath */
};

struct ValueRef {
    std::string root, key, name; /* "HKLM" or "HKCU"; key and name as the manifest wrote them */
    std::string prior = "-";     /* the value it replaced (ValueText), "-" when there was none */
};

struct KeyRef {
    std::string root, key; /* a key the package's values made */
};

/* \Windows\Packages\<name>.rec, one field per line, each escaped:
 *     <install directory>
 *     D <directory the package made>
 *     L <destination>|<layer number>|<backup or ->
 *     R <root>|<key>|<value name>|<value it replaced, or ->
 *     K <root>|<key the package made>
 *     P                        placed in part: a folder, file or value could not be placed
 * The P line is the installer's own trace of an install it answered 3 for: a program that
 * started it and was cut short before it could note that answer (the launcher) finds it here.
 * Records of earlier installers hold "F <destination>" and "S <destination>|<backup>" instead of
 * layers; they read as layers numbered 0. */
struct Record {
    std::u16string dir;
    std::vector<std::u16string> dirs;
    std::vector<Layer> layers;
    std::vector<ValueRef> values;
    std::vector<KeyRef> keys;
    bool bInPart = false;
};

bool ParseRecord(const std::string &text, Record &r)
{
    const std::vector<std::string> lines = SplitLines(text, false);
    if (lines.empty())
        return false;
    r = Record();
    r.dir = FieldPath(lines[0]);
    std::vector<std::pair<std::u16string, std::u16string>> saved; /* older records' "S" lines */
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.size() < 2 || line[1] != ' ')
            continue;
        const std::vector<std::string> parts = SplitBars(line.substr(2));
        switch (line[0]) {
        case 'D': r.dirs.push_back(FieldPath(parts[0])); break;
        case 'L':
            if (parts.size() == 3)
                r.layers.push_back({FieldPath(parts[0]), std::strtoull(parts[1].c_str(), nullptr, 10),
                                    parts[2] == "-" ? u"" : FieldPath(parts[2])});
            break;
        case 'F':
            if (std::none_of(r.layers.begin(), r.layers.end(),
                             [&](const Layer &l) { return Folded(l.dest) == Folded(FieldPath(parts[0])); }))
                r.layers.push_back({FieldPath(parts[0]), 0, u""});
            break;
        case 'S':
            if (parts.size() == 2)
                saved.push_back({FieldPath(parts[0]), FieldPath(parts[1])});
            break;
        case 'R':
            if (parts.size() == 3 || parts.size() == 4)
                r.values.push_back({Unescape(parts[0]), Unescape(parts[1]), Unescape(parts[2]),
                                    parts.size() == 4 ? Unescape(parts[3]) : "-"});
            break;
        case 'K':
            if (parts.size() == 2)
                r.keys.push_back({Unescape(parts[0]), Unescape(parts[1])});
            break;
        default: break;
        }
    }
    r.bInPart = std::find(lines.begin() + 1, lines.end(), "P") != lines.end();
    for (const auto &sv : saved)
        for (Layer &l : r.layers)
            if (l.seq == 0 && l.backup.empty() && Folded(l.dest) == Folded(sv.first))
                l.backup = sv.second;
    return true;
}

std::string FormatRecord(const Record &r)
{
    std::string text = Field(r.dir) + "\n";
    for (const std::u16string &d : r.dirs)
        text += "D " + Field(d) + "\n";
    for (const Layer &l : r.layers)
        text += "L " + Field(l.dest) + "|" + std::to_string(l.seq) + "|" + (l.backup.empty() ? "-" : Field(l.backup)) +
                "\n";
    for (const ValueRef &v : r.values)
        text += "R " + Escape(v.root) + "|" + Escape(v.key) + "|" + Escape(v.name) + "|" + Escape(v.prior) + "\n";
    for (const KeyRef &k : r.keys)
        text += "K " + Escape(k.root) + "|" + Escape(k.key) + "\n";
    if (r.bInPart)
        text += "P\n";
    return text;
}

/* Every installed package's record, by folded name. */
std::map<std::u16string, Record> ReadRecords()
{
    std::map<std::u16string, Record> records;
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW((std::u16string(kPackagesDir) + u"\\*.rec").c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return records;
    do {
        const std::u16string file = found.cFileName;
        if (file.size() <= 4 || Folded(file.substr(file.size() - 4)) != u"\\.rec")
            continue;
        std::string text;
        Record r;
        if (ReadDeviceFile(std::u16string(kPackagesDir) + u"\\" + file, text) && ParseRecord(text, r))
            records[Folded(file.substr(0, file.size() - 4))] = r;
    } while (FindNextFileW(hFind, &found));
    FindClose(hFind);
    return records;
}

/* The layer of any package at the destination with the lowest number above seq, skipping the
 * package named skip; null when none lies above. */
const Layer *LayerAbove(const std::map<std::u16string, Record> &records, const std::u16string &skip,
                        const std::u16string &foldedDest, unsigned long long seq, std::u16string *pOwner = nullptr)
{
    const Layer *above = nullptr;
    for (const auto &r : records) {
        if (r.first == skip)
            continue;
        for (const Layer &l : r.second.layers)
            if (l.seq > seq && (!above || l.seq < above->seq) && Folded(l.dest) == foldedDest) {
                above = &l;
                if (pOwner)
                    *pOwner = r.first;
            }
    }
    return above;
}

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

/* Deletes a key when it holds no value and no subkey: a key the package made that something
 * else has written into since stays. */
bool DeleteEmptyKey(bool bLocalMachine, const std::u16string &key)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(Root(bLocalMachine), key.c_str(), 0, 0, &h) != ERROR_SUCCESS)
        return true; /* already gone */
    DWORD nSubkeys = 0, nValues = 0;
    const LONG rc = RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &nSubkeys, nullptr, nullptr, &nValues, nullptr,
                                     nullptr, nullptr, nullptr);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || nSubkeys != 0 || nValues != 0)
        return true;
    return RegDeleteKeyW(Root(bLocalMachine), key.c_str()) == ERROR_SUCCESS;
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
 * taken; a line cut short (the process died while writing it) means it was not.  A line the
 * device refuses (a full or failing disk) fails its Add, and so does every later one: the
 * caller does not take the step it announced.  What the refused write left of the line is cut
 * off again, so that the journal still ends with a whole line. */
class Journal {
public:
    ~Journal() { Close(); }
    bool Create(const std::u16string &path)
    {
        m_h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        m_cbWhole = 0;
        m_bFailed = m_h == INVALID_HANDLE_VALUE;
        return !m_bFailed;
    }
    /* Goes on with a journal a killed run left: its lines after the last whole one. */
    bool Append(const std::u16string &path)
    {
        std::string text;
        if (!ReadDeviceFile(path, text))
            return false;
        m_h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_h == INVALID_HANDLE_VALUE)
            return false;
        m_cbWhole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
        m_bFailed = !CutBack();
        if (m_bFailed)
            Close();
        return !m_bFailed;
    }
    bool Add(const std::string &line, const char *pszStep)
    {
        const std::string text = line + "\n";
        DWORD cb = 0;
        const bool bOk = !m_bFailed && m_h != INVALID_HANDLE_VALUE &&
                         WriteFile(m_h, text.data(), DWORD(text.size()), &cb, nullptr) && cb == text.size() &&
                         FlushFileBuffers(m_h);
        if (bOk) {
            m_cbWhole += text.size();
        } else if (!m_bFailed) {
            Log("the journal cannot be written: the step it announces is not taken");
            m_bFailed = true;
            if (m_h != INVALID_HANDLE_VALUE)
                CutBack();
        }
        Step(pszStep);
        return bOk;
    }
    /* Whether every line so far is on the device. */
    bool Whole() const { return !m_bFailed; }
    /* Closes the journal; false when the system reports that what was written may be lost. */
    bool Close()
    {
        bool bOk = true;
        if (m_h != INVALID_HANDLE_VALUE)
            bOk = CloseHandle(m_h) != FALSE;
        m_h = INVALID_HANDLE_VALUE;
        if (!bOk)
            m_bFailed = true;
        return bOk;
    }

private:
    bool CutBack()
    {
        return SetFilePointer(m_h, LONG(m_cbWhole), nullptr, FILE_BEGIN) == DWORD(m_cbWhole) && SetEndOfFile(m_h);
    }
    HANDLE m_h = INVALID_HANDLE_VALUE;
    size_t m_cbWhole = 0;
    bool m_bFailed = false;
};
/* What an install journal holds, read back. */
struct InstallState {
    std::u16string name, dir, library;
    bool bSnapshotBefore = true; /* the snapshot file existed before Install_Init */
    bool bInitCalled = false;    /* N: Install_Init was called (so it may have taken a snapshot) */
    bool bPlaced = false;        /* X: every file and value placed, the new record written */
    bool bExited = false;        /* E: Install_Exit answered */
    int nFailedDirs = 0, nFailedFiles = 0, nFailedValues = 0;
    struct Placement {
        std::u16string dest, temp, backup; /* backup empty: the destination did not exist */
    };
    std::vector<std::u16string> dirs;
    std::vector<Placement> placements;
    std::vector<std::string> values; /* "HKLM|key|name|prior", fields escaped */
    std::vector<std::string> keys;   /* "HKLM|key", fields escaped */
};

bool ReadJournal(const std::u16string &path, InstallState &s)
{
    std::string text;
    if (!ReadDeviceFile(path, text))
        return false;
    std::vector<std::string> lines = SplitLines(text, true);
    if (lines.empty() || lines[0].compare(0, 4, "KPJ ") != 0)
        return false;
    s.name = FieldPath(lines[0].substr(4));
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.size() < 1)
            continue;
        const std::string rest = line.size() > 2 ? line.substr(2) : std::string();
        switch (line[0]) {
        case 'T': s.library = FieldPath(rest); break;
        case 'I': s.dir = FieldPath(rest); break;
        case 'C': s.bSnapshotBefore = rest != "0"; break;
        case 'N': s.bInitCalled = true; break;
        case 'D': s.bInitCalled = true; s.dirs.push_back(FieldPath(rest)); break;
        case 'W': {
            s.bInitCalled = true;
            const std::vector<std::string> parts = SplitBars(rest);
            if (parts.size() == 3)
                s.placements.push_back(
                    {FieldPath(parts[0]), FieldPath(parts[1]), parts[2] == "-" ? u"" : FieldPath(parts[2])});
            break;
        }
        case 'V': s.bInitCalled = true; s.values.push_back(rest); break;
        case 'K': s.bInitCalled = true; s.keys.push_back(rest); break;
        case 'X':
            s.bInitCalled = true;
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

/* The files of the installer's own folder matching a pattern ("*.jnl"), as full paths. */
std::vector<std::u16string> PackagesFiles(const char16_t *pszPattern, const char16_t *pszSuffix)
{
    std::vector<std::u16string> paths;
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW((std::u16string(kPackagesDir) + u"\\" + pszPattern).c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return paths;
    const std::u16string suffix = Folded(pszSuffix);
    do {
        const std::u16string file = found.cFileName;
        if (file.size() > 4 && Folded(file.substr(file.size() - 4)) == suffix)
            paths.push_back(std::u16string(kPackagesDir) + u"\\" + file);
    } while (FindNextFileW(hFind, &found));
    FindClose(hFind);
    return paths;
}

/* ---- Finishing and undoing an install ------------------------------------------------------- */

/* The install's last steps, each one safe to take again: the library's copy and the new record
 * put in place, the files moved aside for this install's own sake dropped, the temporary
 * library and the journal deleted.  A leftover the device does not let go keeps the journal,
 * so that the next run takes these steps again instead of leaving it for good. */
bool Commit(const InstallState &s)
{
    CreateDirectoryW(kPackagesDir, nullptr);
    const std::u16string copy = LibraryCopyPath(s.name);
    bool bOk = true;
    /* Moved, not copied: a copy cut short would leave a file of its own behind. */
    if (Exists(s.library))
        bOk = Rename(s.library, copy, true);
    if (Exists(NewRecordPath(s.name)))
        bOk = Rename(NewRecordPath(s.name), RecordPath(s.name), true) && bOk;
    if (!bOk || !Exists(RecordPath(s.name)) || !Exists(copy)) {
        Log("cannot keep the package record");
        return false;
    }
    /* The record's layers name the files they keep aside; the others were saved for the
     * transaction (the package's own earlier file under the new one). */
    std::string text;
    Record record;
    ReadDeviceFile(RecordPath(s.name), text);
    ParseRecord(text, record);
    std::set<std::u16string> kept;
    for (const Layer &l : record.layers)
        if (!l.backup.empty())
            kept.insert(Folded(l.backup));
    bool bClean = true;
    for (const InstallState::Placement &p : s.placements)
        if (!p.backup.empty() && !kept.count(Folded(p.backup)) && Exists(p.backup) && !Unlink(p.backup) &&
            Exists(p.backup))
            bClean = false;
    /* Removed when nothing is kept aside. */
    if (Exists(SavedDir(s.name)) && !Rmdir(SavedDir(s.name)) && GetLastError() != ERROR_DIR_NOT_EMPTY &&
        Exists(SavedDir(s.name)))
        bClean = false;
    if (Exists(s.library) && !Unlink(s.library) && Exists(s.library))
        bClean = false;
    if (!bClean || !Unlink(JournalPath(s.name))) {
        Log("the install's leftovers stay: its journal stays for the next run");
        return false;
    }
    return true;
}

/* Everything the journal says may have been done, undone in the reverse order.  bKilled: the
 * install was cut short by a kill, not ended by this run.  A file or value that cannot be put
 * back or deleted keeps the journal, the files kept aside and the library: the next run undoes
 * the install again (each step is safe to take again), instead of leaving a user's file kept
 * aside with nothing left to name it. */
bool Undo(const InstallState &s, bool bKilled)
{
    bool bWhole = true;
    for (size_t i = s.placements.size(); i-- > 0;) {
        const InstallState::Placement &p = s.placements[i];
        if (!p.backup.empty()) {
            /* Moved aside: it goes back over whatever stands in its place. */
            if (Exists(p.backup) && !Rename(p.backup, p.dest, true)) {
                Log("cannot put back: " + Narrow(p.dest));
                bWhole = false;
            }
        } else if (Exists(p.dest) && !Unlink(p.dest)) {
            /* There was nothing: what stands there now is the package's. */
            Log("cannot delete: " + Narrow(p.dest));
            bWhole = false;
        }
        if (Exists(p.temp) && !Unlink(p.temp) && Exists(p.temp)) {
            Log("cannot delete: " + Narrow(p.temp));
            bWhole = false;
        }
    }
    for (size_t i = s.values.size(); i-- > 0;) {
        const std::vector<std::string> parts = SplitBars(s.values[i]);
        if (parts.size() == 4 &&
            !RestoreValue(parts[0] == "HKLM", FieldPath(parts[1]), FieldPath(parts[2]), Unescape(parts[3])))
            bWhole = false;
    }
    if (!bWhole) {
        Log("the install is not wholly undone: its journal stays for the next run");
        return false;
    }
    bool bOk = true;
    /* A key the registry does not delete, or a folder that stays for another reason than what
     * came into it, keeps the journal too. */
    bool bClean = true;
    for (size_t i = s.keys.size(); i-- > 0;) {
        const std::vector<std::string> parts = SplitBars(s.keys[i]);
        if (parts.size() != 2)
            continue;
        const bool bLocalMachine = parts[0] == "HKLM";
        const std::u16string key = FieldPath(parts[1]);
        if (RegDeleteKeyW(Root(bLocalMachine), key.c_str()) != ERROR_SUCCESS && KeyExists(bLocalMachine, key))
            bClean = false;
    }
    for (size_t i = s.dirs.size(); i-- > 0;)
        if (Exists(s.dirs[i]) && !Rmdir(s.dirs[i]) && GetLastError() != ERROR_DIR_NOT_EMPTY && Exists(s.dirs[i]))
            bClean = false;
    /* The setup library's snapshot, when this install's Install_Init took it: the library puts it
     * back as its Install_Exit would have, and deletes the file.  After a kill it is called also
     * when no snapshot file stands (the kill may have come while it was being written), so that
     * the library removes the scratch files of a save it never finished. */
    if (!s.bSnapshotBefore && s.bInitCalled && (Exists(kSnapshotFile) || (bKilled && Exists(s.library)))) {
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
    if (Exists(NewRecordPath(s.name)) && !Unlink(NewRecordPath(s.name)))
        bClean = false;
    if (Exists(SavedDir(s.name)) && !Rmdir(SavedDir(s.name)) && GetLastError() != ERROR_DIR_NOT_EMPTY)
        bClean = false;
    if (Exists(s.library) && !Unlink(s.library) && Exists(s.library))
        bClean = false;
    if (!bClean) {
        Log("the install's leftovers stay: its journal stays for the next run");
        return false;
    }
    if (Exists(JournalPath(s.name)) && !Unlink(JournalPath(s.name))) {
        Log("the journal of an undone install cannot be deleted: the next run undoes it again");
        return false;
    }
    Rmdir(kPackagesDir); /* when this install made it and nothing else is kept there */
    return bOk;
}

/* Install_Exit's answer, or -1 when the library lacks it. */
int CallInstallExit(HMODULE h, const InstallState &s)
{
    auto pfnExit = Entry<PFN_INSTALL_EXIT>(h, u"Install_Exit");
    if (!pfnExit)
        return -1;
    HWND hwnd = MakeWindow();
    char sz[96];
    std::snprintf(sz, sizeof sz, "Install_Exit(%d, %d, 0, %d, 0)", s.nFailedDirs, s.nFailedFiles, s.nFailedValues);
    Log(sz);
    const int nExit = pfnExit(hwnd, s.dir.c_str(), WORD(s.nFailedDirs), WORD(s.nFailedFiles), 0,
                              WORD(s.nFailedValues), 0);
    Log("Install_Exit -> " + std::to_string(nExit));
    DestroyWindow(hwnd);
    return nExit;
}

/* ---- Removal -------------------------------------------------------------------------------- */

/* A removal is planned whole before anything is removed, into \Windows\Packages\<name>.rmj:
 *     KPR <name>
 *     I <install directory>
 *     U                        Uninstall_Init (step 0)
 *     M <from>|<to>            a kept file moved over the place it goes back to
 *     X <file>                 a file deleted
 *     V <root>|<key>|<name>|<prior>   a registry value put back as it was, or deleted
 *     K <root>|<key>           a registry key the package made, deleted when empty
 *     Y <directory>            a directory removed when empty
 *     Z                        Uninstall_Exit
 *     P                        the plan is whole
 *     A                        Uninstall_Init is being asked
 *     + <n>                    step n is done (appended as each one is)
 * Each step is safe to take again when a kill fell between the step and its mark (a move whose
 * file is gone was made, a file that is gone was deleted), and no step is taken twice once
 * marked: a removal cut short and run again finishes exactly once.  The record and the library
 * copy are deleted by its last steps, the journal after them.
 *
 * A step that fails (a file that cannot be deleted or put back, a value the registry refuses)
 * ends the run there, unmarked: the journal stays, and with it the record and the library copy,
 * so the package is still installed, and every later run of the installer takes the removal up
 * again from that step, until it is whole.  Going on past it would drop the record while a
 * user's file still lay in the package's keeping, where nothing would ever put it back. */
struct RemovalPlan {
    std::u16string name, dir;
    std::vector<std::string> steps;
    std::set<size_t> done;
    bool bWhole = false;
    bool bAsked = false; /* A: Uninstall_Init was called, and may have done its part */
};

/* The layer at the destination with the highest number, and its package. */
const Layer *TopLayer(const std::map<std::u16string, Record> &records, const std::u16string &foldedDest,
                      std::u16string &owner)
{
    const Layer *top = nullptr;
    for (const auto &r : records)
        for (const Layer &l : r.second.layers)
            if ((!top || l.seq > top->seq) && Folded(l.dest) == foldedDest) {
                top = &l;
                owner = r.first;
            }
    return top;
}

std::vector<std::string> PlanRemoval(const std::u16string &name, const Record &rec,
                                     const std::map<std::u16string, Record> &records)
{
    std::vector<std::string> steps = {"U"};
    const std::u16string self = Folded(name);
    std::vector<Layer> mine = rec.layers;
    std::stable_sort(mine.begin(), mine.end(), [](const Layer &a, const Layer &b) { return a.seq > b.seq; });
    /* Top layers first: when the package holds two layers of one file, the upper one goes first,
     * and the lower one then finds above it only other packages' layers. */
    for (const Layer &l : mine) {
        const bool bBeneath = !l.backup.empty() && Exists(l.backup);
        const Layer *above = LayerAbove(records, self, Folded(l.dest), l.seq);
        if (!above) {
            /* Its file is the one on disk: what lay beneath takes its place. */
            steps.push_back(bBeneath ? "M " + Field(l.backup) + "|" + Field(l.dest) : "X " + Field(l.dest));
        } else if (!above->backup.empty()) {
            /* Its file is kept aside by the layer above: what lay beneath it is kept there instead. */
            steps.push_back(bBeneath ? "M " + Field(l.backup) + "|" + Field(above->backup)
                                     : "X " + Field(above->backup));
        } else if (bBeneath) {
            Log("kept aside, no layer above keeps anything: " + Narrow(l.backup));
        }
    }
    for (size_t i = rec.values.size(); i-- > 0;) {
        const ValueRef &v = rec.values[i];
        steps.push_back("V " + Escape(v.root) + "|" + Escape(v.key) + "|" + Escape(v.name) + "|" + Escape(v.prior));
    }
    std::vector<KeyRef> keys = rec.keys;
    std::stable_sort(keys.begin(), keys.end(), [](const KeyRef &a, const KeyRef &b) {
        return a.key.size() > b.key.size(); /* deepest first */
    });
    for (const KeyRef &k : keys)
        steps.push_back("K " + Escape(k.root) + "|" + Escape(k.key));
    std::vector<std::u16string> dirs = rec.dirs;
    std::stable_sort(dirs.begin(), dirs.end(), [](const std::u16string &a, const std::u16string &b) {
        return Folded(a).size() > Folded(b).size(); /* deepest first */
    });
    std::set<std::u16string> seen;
    for (const std::u16string &d : dirs)
        if (seen.insert(Folded(d)).second)
            steps.push_back("Y " + Field(d));
    steps.push_back("Y " + Field(SavedDir(name)));
    steps.push_back("Z");
    steps.push_back("X " + Field(RecordPath(name)));
    steps.push_back("X " + Field(LibraryCopyPath(name)));
    return steps;
}

bool ReadRemovalJournal(const std::u16string &path, RemovalPlan &plan)
{
    std::string text;
    if (!ReadDeviceFile(path, text))
        return false;
    const std::vector<std::string> lines = SplitLines(text, true);
    if (lines.size() < 2 || lines[0].compare(0, 4, "KPR ") != 0 || lines[1].compare(0, 2, "I ") != 0)
        return true; /* cut short before its plan: nothing was removed */
    plan.name = FieldPath(lines[0].substr(4));
    plan.dir = FieldPath(lines[1].substr(2));
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.empty())
            continue;
        if (!plan.bWhole) {
            if (line == "P")
                plan.bWhole = true;
            else
                plan.steps.push_back(line);
        } else if (line == "A") {
            plan.bAsked = true;
        } else if (line.compare(0, 2, "+ ") == 0) {
            plan.done.insert(std::strtoul(line.c_str() + 2, nullptr, 10));
        }
    }
    return true;
}

/* One step, safe to take again (see above). */
bool RunRemovalStep(const RemovalPlan &plan, const std::string &step, HMODULE hLib, HWND hwnd)
{
    const std::vector<std::string> parts = SplitBars(step.size() > 2 ? step.substr(2) : std::string());
    switch (step[0]) {
    case 'M': {
        if (parts.size() != 2)
            return false;
        const std::u16string from = FieldPath(parts[0]), to = FieldPath(parts[1]);
        if (!Exists(from) || Rename(from, to, true))
            return true;
        Log("not put back: " + Narrow(to));
        return false;
    }
    case 'X': {
        const std::u16string path = FieldPath(parts[0]);
        if (!Exists(path) || Unlink(path) || !Exists(path))
            return true;
        Log("not removed: " + Narrow(path));
        return false;
    }
    case 'Y': {
        /* It stays when something else came into it; any other refusal fails the step. */
        const std::u16string dir = FieldPath(parts[0]);
        if (!Exists(dir) || Rmdir(dir) || GetLastError() == ERROR_DIR_NOT_EMPTY || !Exists(dir))
            return true;
        Log("not removed: " + Narrow(dir));
        return false;
    }
    case 'V':
        return parts.size() == 4 &&
               RestoreValue(Unescape(parts[0]) == "HKLM", FieldPath(parts[1]), FieldPath(parts[2]), Unescape(parts[3]));
    case 'K':
        return parts.size() == 2 && DeleteEmptyKey(Unescape(parts[0]) == "HKLM", FieldPath(parts[1]));
    case 'Z': {
        auto call = [&](HMODULE h) {
            auto pfnExit = Entry<PFN_UNINSTALL_EXIT>(h, u"Uninstall_Exit");
            if (!pfnExit)
                return false;
            Log("Uninstall_Exit()");
            const int nExit = pfnExit(hwnd);
            Log("Uninstall_Exit -> " + std::to_string(nExit));
            return true;
        };
        if (!hLib && !Exists(LibraryCopyPath(plan.name))) {
            Log("no library copy left to call Uninstall_Exit");
            return true; /* nothing can ever call it: the removal must not wait for it */
        }
        return hLib ? call(hLib) : WithLibrary(LibraryCopyPath(plan.name), call);
    }
    default:
        return false;
    }
}

/* Takes every step not yet marked, in order, marks each, and deletes the journal at the end; the
 * first step that fails ends the run and leaves the journal for the next one (see above). */
bool RunRemoval(const RemovalPlan &plan, Journal &journal, HMODULE hLib, HWND hwnd)
{
    for (size_t i = 1; i < plan.steps.size(); ++i) {
        if (plan.done.count(i))
            continue;
        if (!RunRemovalStep(plan, plan.steps[i], hLib, hwnd)) {
            Log("the removal stops at a step that failed; the next run takes it up again");
            journal.Close();
            return false;
        }
        journal.Add("+ " + std::to_string(i), "removal step done");
    }
    journal.Close();
    if (!Unlink(RemovalJournalPath(plan.name)) && Exists(RemovalJournalPath(plan.name))) {
        Log("the removal journal cannot be deleted: the next run deletes it");
        return false;
    }
    /* The installer's folder goes with its last package; one the device keeps for another
     * reason than what it holds is removed by the next run. */
    if (!Rmdir(kPackagesDir) && GetLastError() != ERROR_DIR_NOT_EMPTY && Exists(kPackagesDir)) {
        Log("the installer's folder cannot be removed: the next run removes it");
        return false;
    }
    return true;
}

/* Uninstall_Init asked again for a removal cut short while it was asked: the library may have
 * undone part of the package's registrations, and only it knows whether it lets the removal go
 * on.  Answers whether it did (the journal then marks it), false when the library does not
 * load or refuses. */
bool AskAgain(const RemovalPlan &plan, Journal &journal, HWND hwnd)
{
    return WithLibrary(LibraryCopyPath(plan.name), [&](HMODULE h) {
        auto pfnInit = Entry<PFN_UNINSTALL_INIT>(h, u"Uninstall_Init");
        if (!pfnInit)
            return false;
        Log("Uninstall_Init(" + Narrow(plan.dir) + ")");
        const int nInit = pfnInit(hwnd, plan.dir.c_str());
        Log("Uninstall_Init -> " + std::to_string(nInit));
        return nInit == UNINSTALL_INIT_CONTINUE && journal.Add("+ 0", "Uninstall_Init answered");
    });
}

/* A removal a journal shows cut short: finished when Uninstall_Init had let it go on; asked
 * again when it was cut while Uninstall_Init was asked; else dropped (nothing was removed). */
bool FinishRemoval(const std::u16string &path, std::map<std::u16string, bool> &finished)
{
    RemovalPlan plan;
    if (!ReadRemovalJournal(path, plan)) {
        Log("unreadable removal journal left alone: " + Narrow(path));
        return false;
    }
    if (!plan.bWhole || (!plan.done.count(0) && !plan.bAsked)) {
        Log("a removal had not begun: its journal is dropped: " + Narrow(path));
        return Unlink(path);
    }
    if (plan.name.empty() || Folded(RemovalJournalPath(plan.name)) != Folded(path)) {
        Log("damaged removal journal left alone: " + Narrow(path));
        return false;
    }
    Log("finishing the removal of " + Narrow(plan.name));
    Journal journal;
    if (!journal.Append(path)) {
        Log("the removal journal cannot be written");
        return false;
    }
    HWND hwnd = MakeWindow();
    bool bOk;
    if (!plan.done.count(0) && !AskAgain(plan, journal, hwnd)) {
        /* Refused: the package stays installed, as a removal Uninstall_Init refuses leaves it. */
        Log("the removal is not let go on: its journal is dropped");
        journal.Close();
        bOk = Unlink(path);
        finished[Folded(plan.name)] = false;
    } else {
        bOk = RunRemoval(plan, journal, nullptr, hwnd);
        finished[Folded(plan.name)] = bOk;
    }
    DestroyWindow(hwnd);
    return bOk;
}

/* ---- Recovery ------------------------------------------------------------------------------- */

/* Every install a journal shows unfinished: finished when all was placed, else undone; then
 * every removal cut short.  The removals finished are named in finished, with their outcome.
 * Answers 0, 2 when something could not be finished or undone, or 3 when all went but an install
 * it finished had been placed in part. */
int Recover(std::map<std::u16string, bool> &finished)
{
    bool bOk = true, bInPart = false;
    for (const std::u16string &path : PackagesFiles(u"*.jnl", u".jnl")) {
        /* The first line is written right after the journal is made, before any step: a
         * journal without it (empty, or that line cut short) was all a run left that died or
         * lost power in between, and nothing was done. */
        std::string text;
        if (ReadDeviceFile(path, text) && text.find('\n') == std::string::npos) {
            Log("an install journal without its first line: nothing was done: " + Narrow(path));
            bOk = Unlink(path) && bOk;
            continue;
        }
        InstallState s;
        if (!ReadJournal(path, s) || s.name.empty() || Folded(JournalPath(s.name)) != Folded(path)) {
            Log("damaged journal left alone: " + Narrow(path));
            bOk = false;
            continue;
        }
        if (!s.bPlaced) {
            Log("undoing the unfinished install of " + Narrow(s.name));
            bOk = Undo(s, true) && bOk;
            continue;
        }
        Log("finishing the install of " + Narrow(s.name));
        bInPart = bInPart || s.nFailedDirs || s.nFailedFiles || s.nFailedValues;
        /* The files are in place: the library ends its install as it would have, or does again
         * what it could not do then. */
        int nExit = INSTALL_EXIT_DONE;
        if (!s.bExited)
            WithLibrary(s.library, [&](HMODULE h) { return (nExit = CallInstallExit(h, s)) >= 0; });
        if (nExit == INSTALL_EXIT_UNFINISHED) {
            Log("the setup library could not finish the install: its journal stays for the next run");
            bOk = false;
            continue;
        }
        bOk = Commit(s) && bOk;
    }
    for (const std::u16string &path : PackagesFiles(u"*.rmj", u".rmj"))
        bOk = FinishRemoval(path, finished) && bOk;
    /* The installer's folder goes with its last package: a kill may have come just before. */
    if (Exists(kPackagesDir))
        RemoveDirectoryW(kPackagesDir);
    return !bOk ? 2 : bInPart ? 3 : 0;
}

/* ---- Install -------------------------------------------------------------------------------- */

/* Creates the folders leading to a file, each entered in the journal (and in entered) before it
 * is made; one whose line the journal refuses is not made, and the caller finds the journal
 * failed. */
bool MakeParents(const std::u16string &path, int &nFailedDirs, std::vector<std::u16string> &made, Journal &journal,
                 std::vector<std::u16string> &entered)
{
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != u'\\')
            continue;
        const std::u16string dir = path.substr(0, i);
        if (Exists(dir))
            continue;
        entered.push_back(dir);
        if (!journal.Add("D " + Field(dir), "directory entered"))
            return false;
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

bool SameValue(const ValueRef &a, const ValueRef &b)
{
    return a.root == b.root && Folded(Widen(a.key)) == Folded(Widen(b.key)) &&
           Folded(Widen(a.name)) == Folded(Widen(b.name));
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
    /* The directory reaches the setup library, the record and the journal: a line break or a
     * character the file layer refuses in it is refused here, before anything is written. */
    if (dir.empty() || dir[0] != u'\\' || HasRefusedCharacter(dir)) {
        Log("bad install directory");
        return 2;
    }
    /* The installer's own folder holds the journals, records and saved files: no package file
     * goes there.  Nor over the setup library's registry snapshot, which its Install_Init writes
     * before the files are copied and its Install_Exit puts back after: a package's own file
     * there would stand in for it, and the framework key would go unrestored. */
    const std::u16string own = Folded(kPackagesDir);
    for (const pkginstall::FileEntry &f : package.files) {
        const std::u16string folded = Folded(Destination(f, dir));
        if (folded == own || folded.compare(0, own.size() + 1, own + u"\\") == 0) {
            Log("destination in the installer's own folder: " + f.destination);
            return 2;
        }
        if (folded == Folded(kSnapshotFile)) {
            Log("destination over the setup library's registry snapshot: " + f.destination);
            return 2;
        }
    }
    /* A removal of this package that a failed step left unfinished comes first: an install now
     * would be taken apart by it.  So does an earlier install not wholly undone, whose journal
     * a new one would overwrite. */
    if (Exists(RemovalJournalPath(name))) {
        Log("the removal of this package is not finished: nothing installed");
        return 2;
    }
    if (Exists(JournalPath(name))) {
        Log("an earlier install of this package is not wholly undone: nothing installed");
        return 2;
    }

    /* Every package's layers, this one's earlier install among them: the new record takes over
     * what the earlier one held, so that a removal leaves nothing of either. */
    const std::map<std::u16string, Record> records = ReadRecords();
    const std::u16string self = Folded(name);
    const auto ownRecord = records.find(self);
    const bool bPrevious = ownRecord != records.end();
    Record record;
    if (bPrevious)
        record = ownRecord->second;
    record.dir = dir;
    unsigned long long seq = 1;
    for (const auto &r : records)
        for (const Layer &l : r.second.layers)
            seq = std::max(seq, l.seq + 1);

    CreateDirectoryW(u"\\Temp", nullptr);
    CreateDirectoryW(kPackagesDir, nullptr);
    const std::u16string library = TemporaryLibraryName();
    Journal journal;
    if (library.empty() || !journal.Create(JournalPath(name))) {
        Log("cannot begin the install");
        journal.Close();
        if (!library.empty() && Exists(JournalPath(name)))
            Unlink(JournalPath(name));
        return 2;
    }
    /* What the journal announces, kept here as it is entered: an install whose journal the
     * device refuses stops there and is undone from this, the step the refused line announced
     * not taken (undoing a step not taken changes nothing). */
    InstallState state;
    state.name = name;
    state.dir = dir;
    state.library = library;
    state.bSnapshotBefore = Exists(kSnapshotFile);
    HMODULE hLib = nullptr;
    HWND hwnd = nullptr;
    auto abandon = [&](const char *pszWhy, int nAnswer) {
        Log(pszWhy);
        if (hLib)
            FreeLibrary(hLib);
        if (hwnd)
            DestroyWindow(hwnd);
        journal.Close();
        if (!Undo(state, false))
            return 2;
        return nAnswer;
    };
    if (!journal.Add("KPJ " + Field(name), "journal begun") || !journal.Add("T " + Field(library), "library named") ||
        !journal.Add("I " + Field(dir), "directory named") ||
        !journal.Add(std::string("C ") + (state.bSnapshotBefore ? "1" : "0"), "snapshot noted"))
        return abandon("cannot begin the install", 2);

    if (!WriteDeviceFile(library, package.Find(package.setupMember)->data))
        return abandon("cannot write the setup library", 2);
    Step("library written");
    hLib = LoadLibraryW(library.c_str());
    auto pfnInit = hLib ? Entry<PFN_INSTALL_INIT>(hLib, u"Install_Init") : nullptr;
    auto pfnExit = hLib ? Entry<PFN_INSTALL_EXIT>(hLib, u"Install_Exit") : nullptr;
    if (!pfnInit || !pfnExit)
        return abandon("the setup library does not load", 2);
    hwnd = MakeWindow();
    /* From here the library may take its registry snapshot, which an undo has it put back. */
    state.bInitCalled = true;
    if (!journal.Add("N", "Install_Init called"))
        return abandon("cannot begin the install", 2);
    Log(std::string("Install_Init(1, ") + (bPrevious ? "1" : "0") + ", " + Narrow(dir) + ")");
    const int nInit = pfnInit(hwnd, TRUE, bPrevious, dir.c_str());
    Log("Install_Init -> " + std::to_string(nInit));
    Step("Install_Init answered");
    /* Cancelled: nothing was copied; a snapshot the library took is put back. */
    if (nInit != INSTALL_INIT_CONTINUE)
        return abandon("Install_Init cancelled the install", 1);

    int nFailedDirs = 0, nFailedFiles = 0, nFailedValues = 0;
    std::set<std::u16string> placed; /* destinations this install has already written */
    unsigned nSaved = 0;
    for (const pkginstall::FileEntry &f : package.files) {
        std::u16string dest = Destination(f, dir);
        std::vector<std::u16string> made;
        const bool bParents = MakeParents(dest, nFailedDirs, made, journal, state.dirs);
        record.dirs.insert(record.dirs.end(), made.begin(), made.end());
        if (!journal.Whole())
            return abandon("the install stops: its journal cannot be written", 2);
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
        if (bExisted)
            dest = StoredSpelling(dest);
        /* The package's own file on top (placed by this install or the top layer of an earlier
         * one) is replaced in place; anything else gets a new layer keeping what it covers. */
        const std::u16string folded = Folded(dest);
        std::u16string owner;
        const Layer *top = placed.count(folded) ? nullptr : TopLayer(records, folded, owner);
        const bool bOwnTop = placed.count(folded) || (top && owner == self);
        const std::u16string temp = dest + u"." + Widen(std::to_string(getpid())) + u".kpt";
        std::u16string backup;
        if (bExisted) {
            if (nSaved == 0)
                CreateDirectoryW(SavedDir(name).c_str(), nullptr);
            backup = NextSavedName(name, nSaved);
            ++nSaved;
        }
        state.placements.push_back({dest, temp, backup});
        if (!journal.Add("W " + Field(dest) + "|" + Field(temp) + "|" + (bExisted ? Field(backup) : "-"),
                         "placement entered"))
            return abandon("the install stops: its journal cannot be written", 2);
        bool bLanded = WriteDeviceFile(temp, package.Find(f.member)->data);
        Step("temporary file written");
        if (bLanded && bExisted)
            bLanded = Rename(dest, backup, false);
        if (bLanded) {
            bLanded = Rename(temp, dest, false);
            if (!bLanded && bExisted)
                Rename(backup, dest, true);
        }
        if (!bLanded) {
            if (Exists(temp))
                Unlink(temp);
            Log("not copied: " + Narrow(dest));
            ++nFailedFiles;
            continue;
        }
        if (!journal.Add("F " + Field(dest), "file landed"))
            return abandon("the install stops: its journal cannot be written", 2);
        if (!bOwnTop)
            record.layers.push_back({dest, seq, bExisted ? backup : u""});
        placed.insert(folded);
    }
    for (const pkginstall::RegistryEntry &r : package.registry) {
        const std::u16string key = Widen(r.key), valueName = Widen(r.name);
        const std::string root = r.bLocalMachine ? "HKLM" : "HKCU";
        const std::u16string missing = FirstMissingKey(r.bLocalMachine, key);
        if (!missing.empty()) {
            state.keys.push_back(root + "|" + Field(missing));
            if (!journal.Add("K " + state.keys.back(), "key entered"))
                return abandon("the install stops: its journal cannot be written", 2);
            /* Every key the write makes, from the first missing one down to the value's own. */
            for (size_t end = missing.size();; end = std::min(key.find(u'\\', end + 1), key.size())) {
                record.keys.push_back({root, Narrow(key.substr(0, end))});
                if (end >= key.size())
                    break;
            }
        }
        const std::string prior = ValueText(r.bLocalMachine, key, valueName);
        state.values.push_back(root + "|" + Escape(r.key) + "|" + Escape(r.name) + "|" + prior);
        if (!journal.Add("V " + state.values.back(), "value entered"))
            return abandon("the install stops: its journal cannot be written", 2);
        if (!WriteValue(r)) {
            ++nFailedValues;
            continue;
        }
        Step("value written");
        /* The value an earlier install of the package replaced stays the one to put back. */
        const ValueRef v{root, r.key, r.name, prior};
        if (std::none_of(record.values.begin(), record.values.end(), [&](const ValueRef &w) { return SameValue(v, w); }))
            record.values.push_back(v);
    }
    record.bInPart = nFailedDirs || nFailedFiles || nFailedValues;
    if (!WriteDeviceFile(NewRecordPath(name), FormatRecord(record)))
        return abandon("cannot write the package record", 2);
    Step("record written");
    char sz[96];
    std::snprintf(sz, sizeof sz, "X %d %d %d", nFailedDirs, nFailedFiles, nFailedValues);
    if (!journal.Add(sz, "all placed"))
        return abandon("the install stops: its journal cannot be written", 2);

    std::snprintf(sz, sizeof sz, "Install_Exit(%d, %d, 0, %d, 0)", nFailedDirs, nFailedFiles, nFailedValues);
    Log(sz);
    const int nExit = pfnExit(hwnd, dir.c_str(), static_cast<WORD>(nFailedDirs), static_cast<WORD>(nFailedFiles), 0,
                              static_cast<WORD>(nFailedValues), 0);
    Log("Install_Exit -> " + std::to_string(nExit));
    /* An E the device refuses only makes the next run call Install_Exit again, which it may. */
    if (nExit != INSTALL_EXIT_UNFINISHED)
        journal.Add("E", "Install_Exit answered");
    journal.Close();
    FreeLibrary(hLib);
    DestroyWindow(hwnd);
    if (nExit == INSTALL_EXIT_UNFINISHED) {
        /* Every file is placed, but the library's own actions are not all done: the install is
         * not whole, and the next run has the library finish them. */
        Log("the setup library could not finish the install: its journal stays for the next run");
        return 2;
    }

    InstallState done;
    if (!ReadJournal(JournalPath(name), done) || !Commit(done))
        return 2;
    return nFailedDirs || nFailedFiles || nFailedValues ? 3 : 0;
}

/* ---- Remove --------------------------------------------------------------------------------- */

int Remove(const std::u16string &name, const std::map<std::u16string, bool> &finished)
{
    if (name.empty() || HasRefusedCharacter(name) || name.find_first_of(u"\\/") != std::u16string::npos ||
        name == u"." || name == u"..") {
        Log("bad package name");
        return 2;
    }
    /* Its removal was cut short and this run's start finished it. */
    const auto it = finished.find(Folded(name));
    if (it != finished.end())
        return it->second ? 0 : 2;
    const std::map<std::u16string, Record> records = ReadRecords();
    const auto own = records.find(Folded(name));
    if (own == records.end()) {
        Log(Exists(RecordPath(name)) ? "damaged package record" : "package not installed");
        return 2;
    }
    RemovalPlan plan;
    plan.name = name;
    plan.dir = own->second.dir;
    plan.steps = PlanRemoval(name, own->second, records);

    HMODULE hLib = LoadLibraryW(LibraryCopyPath(name).c_str());
    auto pfnInit = hLib ? Entry<PFN_UNINSTALL_INIT>(hLib, u"Uninstall_Init") : nullptr;
    auto pfnExit = hLib ? Entry<PFN_UNINSTALL_EXIT>(hLib, u"Uninstall_Exit") : nullptr;
    if (!pfnInit || !pfnExit) {
        Log("the setup library does not load");
        if (hLib)
            FreeLibrary(hLib);
        return 2;
    }
    Journal journal;
    bool bWritten = journal.Create(RemovalJournalPath(name));
    bWritten = bWritten && journal.Add("KPR " + Field(name), "removal journal begun");
    bWritten = bWritten && journal.Add("I " + Field(plan.dir), "removal directory named");
    for (const std::string &step : plan.steps)
        bWritten = bWritten && journal.Add(step, "removal step entered");
    bWritten = bWritten && journal.Add("P", "removal planned");
    bWritten = bWritten && journal.Add("A", "Uninstall_Init asked");
    if (!bWritten) {
        Log("cannot begin the removal");
        journal.Close();
        Unlink(RemovalJournalPath(name));
        FreeLibrary(hLib);
        return 2;
    }
    HWND hwnd = MakeWindow();
    Log("Uninstall_Init(" + Narrow(plan.dir) + ")");
    const int nInit = pfnInit(hwnd, plan.dir.c_str());
    Log("Uninstall_Init -> " + std::to_string(nInit));
    if (nInit != UNINSTALL_INIT_CONTINUE) {
        journal.Close();
        Unlink(RemovalJournalPath(name));
        FreeLibrary(hLib);
        DestroyWindow(hwnd);
        return 1;
    }
    journal.Add("+ 0", "Uninstall_Init answered");
    const bool bOk = RunRemoval(plan, journal, hLib, hwnd);
    FreeLibrary(hLib);
    DestroyWindow(hwnd);
    return bOk ? 0 : 2;
}

/* ---- One installer at a time ---------------------------------------------------------------- */

/* Takes the device's installer lock for the life of the process: an flock on the device root's
 * folder, which the system lets go of however the process ends.  False when another installer
 * holds it (*pbBusy) or it cannot be taken (the device root cannot be reached). */
bool LockDevice(bool *pbBusy)
{
    *pbBusy = false;
    char szRoot[4096];
    const size_t cb = KpCtl_HostPath(u"\\", szRoot, sizeof szRoot);
    if (cb == 0 || cb >= sizeof szRoot)
        return false;
    const int fd = open(szRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int rc;
    while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        *pbBusy = errno == EWOULDBLOCK;
        close(fd);
        return false;
    }
    g_fdLock = fd; /* it stays open until the process ends */
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *psz = std::getenv("KP_PKGINSTALL_KILL_AT"))
        g_nKillAt = std::strtol(psz, nullptr, 10);
    if (const char *psz = std::getenv("KP_PKGINSTALL_KILL_PARENT"))
        g_bKillParent = std::strcmp(psz, "1") == 0;
    bool bBusy = false;
    if (!LockDevice(&bBusy)) {
        const char *pszWhy = bBusy ? "another package installer is running" : "the device cannot be reached";
        Log(std::string(pszWhy) + ": nothing done");
        std::fprintf(stderr, "pkginstall.exe: %s\n", pszWhy);
        return 2;
    }
    std::map<std::u16string, bool> finished; /* removals cut short that this start finished */
    const int nRecovered = Recover(finished);
    if (argc == 2 && std::string(argv[1]) == "recover")
        return nRecovered;
    /* A directory or name that is not UTF-8 would reach the device as replacement characters. */
    if (argc >= 3 && argc <= 4 && std::string(argv[1]) == "install") {
        if (argc == 4 && !pkginstall::IsUtf8(argv[3])) {
            Log("bad install directory");
            return 2;
        }
        const std::u16string dir = argc == 4 ? Slashes(Widen(argv[3])) : std::u16string();
        return Install(Slashes(Widen(argv[2])), argc == 4 ? &dir : nullptr);
    }
    if (argc == 3 && std::string(argv[1]) == "remove") {
        if (!pkginstall::IsUtf8(argv[2])) {
            Log("bad package name");
            return 2;
        }
        return Remove(Widen(argv[2]), finished);
    }
    std::fprintf(stderr, "usage: pkginstall.exe install <package> [directory] | remove <name> | recover\n");
    return 2;
}
