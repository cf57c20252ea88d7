/*
 * Framework installs that did not end whole (see CutInstall.h).
 *
 * The note file is written so that a kill or a power cut at any point leaves a note that says
 * no less than the truth: the first note is written straight into a new file before anything
 * is installed (a note cut short names no install, and none has begun); a note among others is
 * rewritten under a temporary name and renamed over the file; "P" becomes "F" by overwriting
 * its one byte in place; the last note goes by deleting the file.
 */
#include "CutInstall.h"

#include "FrameworkDownload.h"
#include "LauncherApp.h"
#include "VmLocate.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const WCHAR kszNoteFile[] = u"\\Windows\\KVFramework.pnd";
const WCHAR kszNoteTemporary[] = u"\\Windows\\KVFramework.pnd.tmp";
const WCHAR kszInstaller[] = u"\\Windows\\pkginstall.exe";
const DWORD kcbMaxNotes = 64 * 1024;
const DWORD kdwRecoveryWaitMs = 5 * 60 * 1000;

struct STInstallNote {
    char chState = 'P';
    std::u16string directory, name;
    DWORD dwOffset = 0; /* where its line begins in the file */
};

/* How a directory or a name is compared: ASCII capitals, "/" as "\", no trailing "\". */
std::u16string Key(const std::u16string &text)
{
    std::u16string key = text;
    for (char16_t &c : key) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        else if (c == u'/')
            c = u'\\';
    }
    while (!key.empty() && key.back() == u'\\')
        key.pop_back();
    return key;
}

bool bSameNote(const STInstallNote &note, const std::u16string &directory, const std::u16string &name)
{
    return Key(note.directory) == Key(directory) && Key(note.name) == Key(name);
}

std::string Utf8(const std::u16string &text)
{
    if (text.empty())
        return std::string();
    int cb = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(cb > 0 ? static_cast<size_t>(cb) : 0, '\0');
    if (cb > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], cb, nullptr, nullptr);
    return out;
}

std::u16string Wide(const std::string &text)
{
    if (text.empty())
        return std::u16string();
    int cch = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(cch > 0 ? static_cast<size_t>(cch) : 0, u'\0');
    if (cch > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], cch);
    return out;
}

/* A directory or name that a note line can hold: no separator of the line's fields, no line
 * break or other control character. */
bool bFitsNote(const std::u16string &text)
{
    if (text.empty())
        return false;
    for (char16_t c : text)
        if (c < 0x20 || c == u'|')
            return false;
    return true;
}

std::string Line(const STInstallNote &note)
{
    return std::string(1, note.chState) + "|" + Utf8(note.directory) + "|" + Utf8(note.name) + "\n";
}

/* Every whole note line of the file; a line cut short by a kill names no install. */
std::vector<STInstallNote> ReadNotes()
{
    std::vector<STInstallNote> notes;
    HANDLE h = CreateFileW(kszNoteFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return notes;
    std::string text(kcbMaxNotes, '\0');
    DWORD cb = 0;
    if (!ReadFile(h, &text[0], kcbMaxNotes, &cb, nullptr))
        cb = 0;
    CloseHandle(h);
    text.resize(cb);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        std::string line = text.substr(start, end - start);
        size_t bar1 = line.find('|'), bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
        if (bar1 == 1 && bar2 != std::string::npos && (line[0] == 'P' || line[0] == 'F')) {
            STInstallNote note;
            note.chState = line[0];
            note.directory = Wide(line.substr(2, bar2 - 2));
            note.name = Wide(line.substr(bar2 + 1));
            note.dwOffset = static_cast<DWORD>(start);
            notes.push_back(note);
        }
        start = end + 1;
    }
    return notes;
}

bool bWriteWholeFile(const WCHAR *pszPath, DWORD dwDisposition, const std::string &text)
{
    HANDLE h = CreateFileW(pszPath, GENERIC_WRITE, 0, nullptr, dwDisposition, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD cb = 0;
    bool bOk = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &cb, nullptr) && cb == text.size();
    bOk = FlushFileBuffers(h) && bOk;
    CloseHandle(h);
    return bOk;
}

/* The notes as the file's whole text: none deletes the file. */
bool bWriteNotes(const std::vector<STInstallNote> &notes)
{
    if (notes.empty())
        return DeleteFileW(kszNoteFile) || GetFileAttributesW(kszNoteFile) == INVALID_FILE_ATTRIBUTES;
    std::string text;
    for (const STInstallNote &note : notes)
        text += Line(note);
    if (text.size() > kcbMaxNotes)
        return false;
    if (GetFileAttributesW(kszNoteFile) == INVALID_FILE_ATTRIBUTES) {
        if (bWriteWholeFile(kszNoteFile, CREATE_NEW, text))
            return true;
        DeleteFileW(kszNoteFile);
        return false;
    }
    if (!bWriteWholeFile(kszNoteTemporary, CREATE_ALWAYS, text)) {
        DeleteFileW(kszNoteTemporary);
        return false;
    }
    return MoveFileExW(kszNoteTemporary, kszNoteFile, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool bSetState(const STInstallNote &note, char chState)
{
    HANDLE h = CreateFileW(kszNoteFile, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD cb = 0;
    bool bOk = SetFilePointer(h, static_cast<LONG>(note.dwOffset), nullptr, FILE_BEGIN) == note.dwOffset &&
               WriteFile(h, &chState, 1, &cb, nullptr) && cb == 1;
    bOk = FlushFileBuffers(h) && bOk;
    CloseHandle(h);
    return bOk;
}

bool bInstallerJournalPending()
{
    for (const WCHAR *pszPattern : {u"\\Windows\\Packages\\*.jnl", u"\\Windows\\Packages\\*.rmj"}) {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(pszPattern, &fd);
        if (h != INVALID_HANDLE_VALUE) {
            FindClose(h);
            return true;
        }
    }
    return false;
}

/* One escaped field of the installer's record ("%XX" for a byte), as UTF-16. */
std::u16string RecordField(const std::string &field)
{
    std::string bytes;
    for (size_t i = 0; i < field.size(); ++i) {
        unsigned v = 0;
        if (field[i] == '%' && i + 2 < field.size() && std::sscanf(field.c_str() + i + 1, "%2x", &v) == 1 &&
            std::isxdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(field[i + 2]))) {
            bytes += static_cast<char>(v);
            i += 2;
        } else {
            bytes += field[i];
        }
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string text(n > 0 ? static_cast<size_t>(n) : 0, u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], n);
    return text;
}

/* Whether the installer recorded a package installed in the directory as placed in part: its
 * record (\Windows\Packages\<name>.rec) names the install directory on its first line and holds
 * a line "P".  This is the installer's own trace of an answer 3, for a start that follows a
 * launcher cut short before it could note that answer. */
bool bInstallerRecordInPart(const std::u16string &directory)
{
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(u"\\Windows\\Packages\\*.rec", &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return false;
    bool bInPart = false;
    do {
        const std::u16string path = std::u16string(u"\\Windows\\Packages\\") + fd.cFileName;
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            continue;
        std::string text;
        char buffer[4096];
        DWORD cb = 0;
        while (text.size() < (1u << 20) && ReadFile(h, buffer, sizeof buffer, &cb, nullptr) && cb > 0)
            text.append(buffer, cb);
        CloseHandle(h);
        const size_t eol = text.find('\n');
        if (eol == std::string::npos || Key(RecordField(text.substr(0, eol))) != Key(directory))
            continue;
        bInPart = text.find("\nP\n") != std::string::npos;
    } while (!bInPart && FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return bInPart;
}

/* The installer's recovery: its answer, or -1 when it did not start or did not end in time. */
int nRunInstallerRecovery()
{
    WCHAR szCommand[] = u"recover";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(kszInstaller, szCommand, nullptr, nullptr, FALSE, 0, nullptr, u"\\", &si, &pi))
        return -1;
    if (pi.hThread)
        CloseHandle(pi.hThread);
    DWORD dwExit = STILL_ACTIVE;
    if (WaitForSingleObject(pi.hProcess, kdwRecoveryWaitMs) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(pi.hProcess, &dwExit))
        dwExit = STILL_ACTIVE;
    CloseHandle(pi.hProcess);
    return dwExit == STILL_ACTIVE ? -1 : static_cast<int>(dwExit);
}

/* This machine name's moves made again in the directory; true when none is left undone. */
bool bRedoModuleMoves(const std::u16string &directory, const WCHAR *pszName)
{
    if (_wcsicmp(pszName, kszDefaultVmName) == 0 || !gpCurrentLauncherApp)
        return true;
    CXByteBlock *pList = gpCurrentLauncherApp->GetModuleListBlock();
    if (!pList)
        return true;
    return ApplyLibraryList(pList->GetBytes(), pList->GetSize(), directory.c_str()) != FALSE;
}

} // namespace

bool bNoteFrameworkInstall(const WCHAR *pszDirectory, const WCHAR *pszName)
{
    std::u16string directory = pszDirectory ? pszDirectory : u"", name = pszName ? pszName : u"";
    if (!bFitsNote(directory) || !bFitsNote(name))
        return false;
    std::vector<STInstallNote> notes = ReadNotes();
    for (const STInstallNote &note : notes)
        if (bSameNote(note, directory, name))
            return true; /* under way already, or placed in part: it stays so until it ends whole */
    STInstallNote note;
    note.directory = directory;
    note.name = name;
    notes.push_back(note);
    return bWriteNotes(notes);
}

void MarkFrameworkInstallInPart(const WCHAR *pszDirectory, const WCHAR *pszName)
{
    for (const STInstallNote &note : ReadNotes())
        if (note.chState != 'F' && bSameNote(note, pszDirectory, pszName))
            bSetState(note, 'F');
}

void DropFrameworkInstallNote(const WCHAR *pszDirectory, const WCHAR *pszName)
{
    std::vector<STInstallNote> notes = ReadNotes(), kept;
    for (const STInstallNote &note : notes)
        if (!bSameNote(note, pszDirectory, pszName))
            kept.push_back(note);
    if (kept.size() != notes.size())
        bWriteNotes(kept);
}

bool bIsFrameworkInstallCut(const WCHAR *pszDirectory, const WCHAR *pszName)
{
    std::u16string directory = Key(pszDirectory ? pszDirectory : u""), name = Key(pszName ? pszName : u"");
    for (const STInstallNote &note : ReadNotes())
        if (Key(note.directory) == directory && (note.chState == 'F' || Key(note.name) == name))
            return true;
    return false;
}

void TakeUpCutFrameworkInstalls(const WCHAR *pszName)
{
    /* A rewrite killed before its rename left its temporary file: the notes themselves stand. */
    if (GetFileAttributesW(kszNoteTemporary) != INVALID_FILE_ATTRIBUTES)
        DeleteFileW(kszNoteTemporary);
    std::vector<STInstallNote> notes = ReadNotes();
    if (notes.empty() && !bInstallerJournalPending())
        return;
    const int nRecovered = nRunInstallerRecovery();
    for (const STInstallNote &note : notes) {
        if (note.chState != 'P')
            continue;
        /* Placed in part: the recovery finished such an install, or the installer had answered
         * so and recorded it before the launcher that started it could note its answer. */
        if (nRecovered == static_cast<int>(kdwInstalledInPart) ||
            (nRecovered == 0 && bInstallerRecordInPart(note.directory))) {
            MarkFrameworkInstallInPart(note.directory.c_str(), note.name.c_str());
            continue;
        }
        /* Not recovered (the installer busy, a step it could not undo): the next start tries
         * again.  Another machine name's moves are its own launcher's to make; the standard
         * name has none. */
        if (nRecovered != 0)
            continue;
        if (Key(note.name) == Key(pszName) ? bRedoModuleMoves(note.directory, pszName)
                                           : _wcsicmp(note.name.c_str(), kszDefaultVmName) == 0)
            DropFrameworkInstallNote(note.directory.c_str(), note.name.c_str());
    }
    /* A launcher killed during its install left its download directory, which no download of
     * its own will now come to remove. */
    if (!notes.empty())
        RemoveAbandonedDownloads();
}
