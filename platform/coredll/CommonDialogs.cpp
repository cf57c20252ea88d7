/*
 * The common save dialog, headless.  A device user picks a file in it; here a test scripts the
 * pick (KpCtl_SetSaveDialogAnswers) and reads back what the dialog was opened with, which is
 * all the caller decides: owner, filter pairs, initial file, title, default extension, flags.
 *
 * The extended error is per thread, as on the device: 0 after a cancel or a success,
 * FNERR_BUFFERTOOSMALL when the chosen path does not fit the caller's buffer, CDERR_STRUCTSIZE
 * for a missing or unknown record.
 */
#include <kpctl.h>
#include <windows.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct Dialogs {
    std::mutex mutex;
    struct Answer {
        bool bConfirm; // false: the user cancels
        std::u16string path;
    };
    std::deque<Answer> answers;
    std::vector<KPCTL_SAVEDIALOG> log;
};

Dialogs &TheDialogs()
{
    static Dialogs s_dialogs;
    return s_dialogs;
}

thread_local DWORD tl_dwExtendedError = 0;

constexpr size_t kMaxLogged = 4096;

/* Copies a text into a fixed field, cut to the field with its terminator. */
void CopyCut(WCHAR *pszField, size_t cchField, const WCHAR *psz)
{
    size_t n = 0;
    for (; psz != nullptr && psz[n] != 0 && n + 1 < cchField; ++n)
        pszField[n] = psz[n];
    pszField[n] = 0;
}

/* The filter is a list of NUL-terminated texts ended by an empty one; the log joins them by
 * "|" so that a test compares one text. */
void JoinFilter(WCHAR *pszField, size_t cchField, const WCHAR *pszFilter)
{
    std::u16string joined;
    for (const WCHAR *p = pszFilter; p != nullptr && *p != 0; p += std::char_traits<char16_t>::length(p) + 1) {
        if (!joined.empty())
            joined += u'|';
        joined += p;
    }
    CopyCut(pszField, cchField, joined.c_str());
}

KPCTL_SAVEDIALOG Describe(const OPENFILENAMEW &ofn)
{
    KPCTL_SAVEDIALOG d{};
    d.hwndOwner = ofn.hwndOwner;
    d.hInstance = ofn.hInstance;
    JoinFilter(d.szFilter, sizeof d.szFilter / sizeof(WCHAR), ofn.lpstrFilter);
    CopyCut(d.szFile, sizeof d.szFile / sizeof(WCHAR), ofn.lpstrFile);
    d.nMaxFile = ofn.nMaxFile;
    CopyCut(d.szTitle, sizeof d.szTitle / sizeof(WCHAR), ofn.lpstrTitle);
    CopyCut(d.szDefExt, sizeof d.szDefExt / sizeof(WCHAR), ofn.lpstrDefExt);
    d.dwFlags = ofn.Flags;
    return d;
}

/* Hands the chosen path back: the whole path, the offsets of its name and extension, and the
 * name alone when the caller asked for it. */
bool HandBack(OPENFILENAMEW &ofn, const std::u16string &path)
{
    if (ofn.lpstrFile == nullptr || path.size() + 1 > ofn.nMaxFile) {
        tl_dwExtendedError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::memcpy(ofn.lpstrFile, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    size_t nName = path.find_last_of(u"\\/");
    nName = nName == std::u16string::npos ? 0 : nName + 1;
    size_t nDot = path.find_last_of(u'.');
    ofn.nFileOffset = static_cast<WORD>(nName);
    ofn.nFileExtension = static_cast<WORD>(nDot != std::u16string::npos && nDot >= nName ? nDot + 1 : path.size());
    if (ofn.lpstrFileTitle != nullptr && ofn.nMaxFileTitle > 0)
        CopyCut(ofn.lpstrFileTitle, ofn.nMaxFileTitle, path.c_str() + nName);
    return true;
}

} // namespace

extern "C" BOOL GetSaveFileNameW(LPOPENFILENAMEW pofn)
{
    tl_dwExtendedError = 0;
    if (pofn == nullptr || pofn->lStructSize != sizeof(OPENFILENAMEW)) {
        tl_dwExtendedError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    try {
        KPCTL_SAVEDIALOG d = Describe(*pofn);
        std::u16string path;
        bool bConfirm = false;
        Dialogs &dialogs = TheDialogs();
        {
            std::lock_guard<std::mutex> lock(dialogs.mutex);
            if (!dialogs.answers.empty()) {
                bConfirm = dialogs.answers.front().bConfirm;
                path = dialogs.answers.front().path;
                dialogs.answers.pop_front();
            }
        }
        BOOL bDone = bConfirm && HandBack(*pofn, path) ? TRUE : FALSE;
        d.bConfirmed = bDone;
        std::lock_guard<std::mutex> lock(dialogs.mutex);
        if (dialogs.log.size() < kMaxLogged)
            dialogs.log.push_back(d);
        return bDone;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" DWORD CommDlgExtendedError(void)
{
    return tl_dwExtendedError;
}

extern "C" void KpCtl_SetSaveDialogAnswers(const LPCWSTR *ppszPaths, size_t cPaths)
{
    try {
        Dialogs &dialogs = TheDialogs();
        std::lock_guard<std::mutex> lock(dialogs.mutex);
        dialogs.answers.clear();
        for (size_t i = 0; ppszPaths != nullptr && i < cPaths; ++i)
            dialogs.answers.push_back({ppszPaths[i] != nullptr, ppszPaths[i] != nullptr ? ppszPaths[i] : u""});
    } catch (const std::bad_alloc &) {
    }
}

extern "C" size_t KpCtl_GetSaveDialogs(KPCTL_SAVEDIALOG *pDialogs, size_t cMax)
{
    Dialogs &dialogs = TheDialogs();
    std::lock_guard<std::mutex> lock(dialogs.mutex);
    for (size_t i = 0; pDialogs != nullptr && i < cMax && i < dialogs.log.size(); ++i)
        pDialogs[i] = dialogs.log[i];
    return dialogs.log.size();
}

extern "C" void KpCtl_ClearSaveDialogs(void)
{
    Dialogs &dialogs = TheDialogs();
    std::lock_guard<std::mutex> lock(dialogs.mutex);
    dialogs.log.clear();
    dialogs.answers.clear();
}
