/*
 * The component's multi-level trace (see GglTrace.h): settings, lines, the file and debugger
 * outputs, and the trace window with its list box, commands and save dialog.
 */
#include "GglTrace.h"

#include "GglDesc.h"
#include "GglTraceInfo.h"
#include "FileStream.h"
#include "ProfileFile.h"
#include "kpcrt.h"
#include "kpgdi.h"

#include <cstring>
#include <new>
#include <string>

// Writes trace lines, filtered by level, to a file, a list-box window and the debugger, as the
// settings file selects. GglTraceAttach creates the one trace object, whose first Start reads the
// settings; GglTraceDetach takes it down again. A print call checks its level, formats into the
// object's shared line buffer and hands the result to WriteLine, which serves the outputs in turn.
// One critical section guards the switches, the line buffer and the window handle. The window
// finds its trace object through its user data, and its commands can save or empty the list and
// switch levels.
const WCHAR gszTraceSettingsPath[] = u"\\debugorsolan.ini";
const WCHAR gszTraceSection[] = u"KVGGL";
const WCHAR gszTraceWindowClass[] = u"ClasseFenetreTrace";

namespace {

/* Holds the lock for a scope and gives the caller back its last-error value at the end. */
class TraceLock {
public:
    // The last-error value is read in the initializer list, before EnterCriticalSection can change
    // it. The same thread may enter a critical section again, and the methods rely on that: PrintV
    // holds the lock while WriteLine and WriteFile each take it once more.
    explicit TraceLock(CRITICAL_SECTION *pLock) : m_pLock(pLock), m_dwLastError(GetLastError())
    {
        EnterCriticalSection(m_pLock);
    }
    ~TraceLock()
    {
        LeaveCriticalSection(m_pLock);
        // Restored last, so that nothing done while tracing or leaving the lock shows up in the
        // caller's GetLastError.
        SetLastError(m_dwLastError);
    }

private:
    CRITICAL_SECTION *m_pLock;
    DWORD m_dwLastError;
};

HANDLE OpenForAppend(const WCHAR *pszPath)
{
    // OPEN_ALWAYS keeps the content of an existing file and starts at its beginning, so without
    // the move to the end a new line would overwrite the oldest ones. Sharing for reading lets
    // another program view the file meanwhile.
    HANDLE h = CreateFileW(pszPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        SetFilePointer(h, 0, nullptr, FILE_END);
    return h;
}

/* The file of the same name in the device's temporary directory. */
HANDLE OpenInTemp(const WCHAR *pszPath)
{
    WCHAR szTemp[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH, szTemp);
    // GetTempPathW answers 0 on failure and the size it needs when the buffer is too small; in
    // both cases szTemp holds no usable path.
    if (n == 0 || n >= MAX_PATH)
        return INVALID_HANDLE_VALUE;
    // Keeps what follows the last separator of either kind: "\dir\trace.txt" gives "trace.txt",
    // and a path without separators is taken whole.
    const WCHAR *pszName = pszPath;
    for (const WCHAR *p = pszPath; *p; ++p)
        if (*p == u'\\' || *p == u'/')
            pszName = p + 1;
    std::u16string path(szTemp);
    if (!path.empty() && path.back() != u'\\')
        path += u'\\';
    path += pszName;
    return OpenForAppend(path.c_str());
}

CXMTrace *gpTrace = nullptr;

const WCHAR kszBoxTitle[] = u"Trace multi-niveaux";

void ShowFailure(const WCHAR *pszText)
{
    // The box has no owner window, because one of the failures it reports is that the trace window
    // could not be made.
    MessageBoxW(nullptr, pszText, kszBoxTitle, MB_OK);
}

HWND ListOf(HWND hwnd)
{
    return hwnd ? GetDlgItem(hwnd, TRACE_LIST_ID) : nullptr;
}

} // namespace

CXMTrace::CXMTrace()
{
    for (int i = 0; i < TRACE_LEVELS; ++i)
        m_szLevels[i] = u'0';
    // The switches are also walked as a text, so the array holds one character more than there are
    // levels.
    m_szLevels[TRACE_LEVELS] = 0;
    m_szLine[0] = 0;
    std::memcpy(m_szPath, gszGglTracePath, (std::char_traits<char16_t>::length(gszGglTracePath) + 1) * sizeof(WCHAR));
    InitializeCriticalSection(&m_lock);
}

CXMTrace::~CXMTrace()
{
    /* A window that could not be destroyed (another thread owns it) must not reach a trace
     * that is gone. */
    if (m_hWindow)
        SetWindowLongW(m_hWindow, GWL_USERDATA, 0);
    DeleteCriticalSection(&m_lock);
}

// Starts are counted and only the first one reads the settings. A nested Start therefore neither
// deletes the trace file again nor undoes levels switched by hand, but it needs a Release of its
// own.
void CXMTrace::Start(HMODULE hInstance)
{
    TraceLock lock(&m_lock);
    std::memcpy(m_szPath, gszGglTracePath, (std::char_traits<char16_t>::length(gszGglTracePath) + 1) * sizeof(WCHAR));
    if (m_nStarts != 0) {
        ++m_nStarts;
        return;
    }
    m_hInstance = hInstance;
    m_nStarts = 1;
    ReadSettings();
}

void CXMTrace::ReadSettings()
{
    for (int g = 0; g < TRACE_GROUPS; ++g) {
        WCHAR szKey[32];
        // Each group covers ten levels and has its own key: g = 0 reads MTRACE_LEVEL00_09 and g =
        // 12 reads MTRACE_LEVEL120_129. Character k of the value is the switch of level 10 * g +
        // k.
        _snwprintf(szKey, 32, u"MTRACE_LEVEL%d0_%d9", g, g);
        WCHAR szValue[11] = {};
        int n = nTraceGetSetting(szKey, u"", szValue, 11);
        if (n < 0)
            n = 0;
        if (n > 10)
            n = 10;
        /* The value and its terminator land at the group's place; the next group's value
         * overwrites the terminator. */
        std::memcpy(&m_szLevels[10 * g], szValue, static_cast<size_t>(n) * sizeof(WCHAR));
        // With a full value of ten characters in the last group this is the array's closing
        // terminator. With four characters in group 0 it lands on level 4, and levels 5 to 9 keep
        // what they held.
        m_szLevels[10 * g + n] = 0;
    }
    /* Lower case up to the first terminator: a short or absent group ends it. */
    for (int i = 0; i < TRACE_LEVELS && m_szLevels[i]; ++i)
        if (m_szLevels[i] == u'X')
            m_szLevels[i] = u'x';
    m_dwOutput = static_cast<DWORD>(nTraceGetSettingInt(u"MTRACE_OUTPUT", 1));
    WCHAR szDelete[50] = {};
    nTraceGetSetting(u"MTRACE_DELTRACE", u"YES", szDelete, 50);
    // Only a value beginning with a capital N keeps the old file; an absent key counts as YES.
    m_dwDelete = szDelete[0] == u'N' ? 0 : 1;
    // This has to come before the first line is written, or that line would be deleted along with
    // the old trace.
    if ((m_dwOutput & TRACE_OUTPUT_FILE) && m_dwDelete)
        DeleteFileW(m_szPath);
    if ((m_dwOutput & TRACE_OUTPUT_WINDOW) && !CreateWindow())
        ShowFailure(u"Impossible de creer la fenetre de trace");
}

// Only the Release that matches the first Start acts: it sets every switch back to "0" and removes
// the window. Calls beyond that leave the count at 0.
void CXMTrace::Release()
{
    TraceLock lock(&m_lock);
    if (m_nStarts > 0 && --m_nStarts == 0) {
        for (int i = 0; i < TRACE_LEVELS; ++i)
            m_szLevels[i] = u'0';
        m_szLevels[TRACE_LEVELS] = 0;
        DestroyTraceWindow();
    }
}

BOOL CXMTrace::IsLevelOn(int nLevel)
{
    TraceLock lock(&m_lock);
    return bOn(nLevel) ? TRUE : FALSE;
}

void CXMTrace::Print(int nLevel, const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    PrintV(nLevel, pszFormat, args);
    va_end(args);
}

void CXMTrace::PrintV(int nLevel, const WCHAR *pszFormat, va_list args)
{
    TraceLock lock(&m_lock);
    if (!bOn(nLevel))
        return;
    if (!pszFormat) {
        std::memcpy(m_szLine, u"<NULL>", sizeof(u"<NULL>"));
    } else {
        va_list copy;
        // Formatting consumes a va_list, so a copy is used and the caller's own list stays as it
        // was.
        va_copy(copy, args);
        _vsnwprintf(m_szLine, TRACE_LINE_CHARS - 1, pszFormat, copy);
        va_end(copy);
        // _vsnwprintf writes no terminator when the text fills the room it was given; a longer
        // line is cut here.
        m_szLine[TRACE_LINE_CHARS - 1] = 0;
    }
    WriteLine(m_szLine);
}

// Like PrintV, but the text follows m_nIndent blanks. SetIndent accepts any number, so the value
// is clamped here: a negative one counts as 0, and one beyond the buffer leaves a line of blanks
// only.
void CXMTrace::PrintIndented(int nLevel, const WCHAR *pszFormat, va_list args)
{
    TraceLock lock(&m_lock);
    if (!bOn(nLevel))
        return;
    int nIndent = m_nIndent < 0 ? 0 : (m_nIndent > TRACE_LINE_CHARS - 1 ? TRACE_LINE_CHARS - 1 : m_nIndent);
    for (int i = 0; i < nIndent; ++i)
        m_szLine[i] = u' ';
    m_szLine[nIndent] = 0;
    if (nIndent < TRACE_LINE_CHARS - 1) {
        va_list copy;
        va_copy(copy, args);
        _vsnwprintf(m_szLine + nIndent, static_cast<size_t>(TRACE_LINE_CHARS - 1 - nIndent),
                    pszFormat ? pszFormat : u"<NULL>", copy);
        va_end(copy);
    }
    m_szLine[TRACE_LINE_CHARS - 1] = 0;
    WriteLine(m_szLine);
}

void CXMTrace::SetIndent(int n)
{
    TraceLock lock(&m_lock);
    m_nIndent = n;
}

int CXMTrace::GetIndent()
{
    TraceLock lock(&m_lock);
    return m_nIndent;
}

void CXMTrace::IncreaseIndent()
{
    TraceLock lock(&m_lock);
    m_nIndent += 4;
}

void CXMTrace::ToggleLevel(int nLevel)
{
    TraceLock lock(&m_lock);
    if (nLevel < 0 || nLevel >= TRACE_LEVELS)
        return;
    // Switching off puts back the level's last digit instead of a fixed character: level 127 goes
    // from "x" to "7", and the next toggle makes it "x" again.
    m_szLevels[nLevel] = m_szLevels[nLevel] == u'x' ? static_cast<WCHAR>(u'0' + nLevel % 10) : u'x';
}

// Expects a finished line without a line end, as the file and debugger outputs add their own. The
// window is made on demand here, so one that the user has closed comes back with the next line.
void CXMTrace::WriteLine(const WCHAR *pszText)
{
    TraceLock lock(&m_lock);
    if (m_dwOutput & TRACE_OUTPUT_FILE)
        WriteFile(m_szPath, pszText);
    if (m_dwOutput & TRACE_OUTPUT_WINDOW) {
        if (!CreateWindow()) {
            ShowFailure(u"Impossible de cr\u00e9er la fen\u00eatre de trace");
            return;
        }
        AddToWindow(pszText);
    }
    if (m_dwOutput & TRACE_OUTPUT_DEBUGGER) {
        OutputDebugStringW(pszText);
        OutputDebugStringW(u"\r\n");
    }
}

// Opens, appends and closes for each line, so the file is complete after every call and is not
// held open in between. If the path cannot be opened, the temporary directory is tried; if that
// fails too, the line is dropped silently.
void CXMTrace::WriteFile(const WCHAR *pszPath, const WCHAR *pszText)
{
    TraceLock lock(&m_lock);
    HANDLE h = OpenForAppend(pszPath);
    if (h == INVALID_HANDLE_VALUE)
        h = OpenInTemp(pszPath);
    if (h == INVALID_HANDLE_VALUE)
        return;
    /* Text mode: every line feed goes out as CR LF. */
    std::u16string text;
    // "a" LF "b" goes out as "a" CR LF "b" CR LF, the last pair being the line end added below.
    for (const WCHAR *p = pszText ? pszText : u""; *p; ++p) {
        if (*p == u'\n')
            text += u'\r';
        text += *p;
    }
    text += u"\r\n";
    UINT uCodePage = bOn(TRACE_LEVEL_UTF8) ? CP_UTF8 : 1252;
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // or written to the file.
    int cb = WideCharToMultiByte(uCodePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (cb > 0) {
        std::string bytes(static_cast<size_t>(cb), '\0');
        WideCharToMultiByte(uCodePage, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], cb, nullptr, nullptr);
        // The call below needs its "::", since the member function of the same name would
        // otherwise be chosen.
        DWORD cbWritten = 0;
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr);
    }
    CloseHandle(h);
}

/* ---- The trace window ------------------------------------------------------------------------ */

/* A class of that name that is not ours would give a window that is not the trace's, so it
 * counts as a failure; our own class, left from an earlier window, is used again. */
BOOL CXMTrace::RegisterWindowClass()
{
    WNDCLASSW existing;
    if (GetClassInfoW(m_hInstance, gszTraceWindowClass, &existing))
        return existing.lpfnWndProc == WindowProc ? TRUE : FALSE;
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = m_hInstance;
    wc.lpszClassName = gszTraceWindowClass;
    return RegisterClassW(&wc) != 0 ? TRUE : FALSE;
}

BOOL CXMTrace::CreateWindow()
{
    TraceLock lock(&m_lock);
    if (m_hWindow)
        return TRUE;
    if (!RegisterWindowClass()) {
        ShowFailure(u"Impossible d'enregistrer la classe de fen\u00eatre !");
        return FALSE;
    }
    // Passing this object as the creation parameter lets WindowProc store it at WM_NCCREATE.
    // WM_CREATE arrives before this call returns, while m_hWindow is still null, so the handler
    // there works with its own hwnd.
    m_hWindow = CreateWindowExW(0, gszTraceWindowClass, gszGglTraceModuleId, WS_VISIBLE, 10, 10, 290, 390, nullptr,
                                nullptr, m_hInstance, this);
    return m_hWindow ? TRUE : FALSE;
}

void CXMTrace::DestroyTraceWindow()
{
    if (!m_hWindow)
        return;
    HWND hwnd = m_hWindow;
    m_hWindow = nullptr;
    // With the user data cleared first, the messages sent during destruction go to the default
    // handling and no longer reach the trace object. The class can be unregistered only once its
    // window is gone.
    SetWindowLongW(hwnd, GWL_USERDATA, 0);
    DestroyWindow(hwnd);
    UnregisterClassW(gszTraceWindowClass, m_hInstance);
}

/* Each piece between CR and LF characters becomes a line; the last one is selected. */
void CXMTrace::AddToWindow(const WCHAR *pszText)
{
    HWND hList = ListOf(m_hWindow);
    if (!hList || !pszText)
        return;
    std::u16string text(pszText);
    size_t nStart = 0;
    while (nStart < text.size()) {
        size_t nEnd = text.find_first_of(u"\r\n", nStart);
        if (nEnd == std::u16string::npos)
            nEnd = text.size();
        // Empty pieces are skipped, so CR LF counts as one break: "a" CR LF "b" adds "a" and "b"
        // with no blank row between them.
        if (nEnd > nStart) {
            std::u16string piece = text.substr(nStart, nEnd - nStart);
            SendMessageW(hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(piece.c_str()));
        }
        nStart = nEnd + 1;
    }
    LRESULT nCount = SendMessageW(hList, LB_GETCOUNT, 0, 0);
    if (nCount > 0)
        SendMessageW(hList, LB_SETCURSEL, static_cast<WPARAM>(nCount - 1), 0);
}

// Writes the list's rows through WriteFile, which appends. When the target is the trace's own
// file, the deletion at the start, if the settings allow it, keeps the saved rows from following
// the same lines already there.
void CXMTrace::SaveWindowLines(const WCHAR *pszPath)
{
    TraceLock lock(&m_lock);
    if (m_dwDelete)
        DeleteFileW(m_szPath);
    HWND hList = ListOf(m_hWindow);
    LRESULT nCount = hList ? SendMessageW(hList, LB_GETCOUNT, 0, 0) : LB_ERR;
    if (nCount == LB_ERR) {
        ShowFailure(u"Erreur lors de la consultation de la ListBox");
        return;
    }
    std::u16string line;
    for (LRESULT i = 0; i < nCount; ++i) {
        LRESULT n = SendMessageW(hList, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (n < 0)
            continue;
        // LB_GETTEXTLEN leaves out the terminator, but LB_GETTEXT writes one, hence the extra
        // character.
        line.assign(static_cast<size_t>(n) + 1, u'\0');
        if (SendMessageW(hList, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&line[0])) < 0)
            continue;
        WriteFile(pszPath, line.c_str());
    }
}

/* The dialog is modal: it runs without the lock, so that other threads keep tracing. */
void CXMTrace::SaveAs()
{
    WCHAR szFile[261] = {};
    OPENFILENAMEW ofn{};
    {
        TraceLock lock(&m_lock);
        std::memcpy(szFile, m_szPath, sizeof(m_szPath));
        ofn.hwndOwner = m_hWindow;
        ofn.hInstance = m_hInstance;
    }
    ofn.lStructSize = sizeof(ofn);
    // The filter list must end with two zero characters: one is written out, the literal's own
    // terminator is the second.
    ofn.lpstrFilter = u"Trace (*.TXT)\0*.TXT\0";
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = 261;
    ofn.lpstrTitle = u"Enregistrement de la trace";
    ofn.lpstrDefExt = u"*.TXT";
    ofn.Flags = OFN_HIDEREADONLY;
    if (GetSaveFileNameW(&ofn))
        SaveWindowLines(szFile);
}

LRESULT CXMTrace::WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_NCCREATE) {
        const CREATESTRUCTW *pcs = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(pcs->lpCreateParams));
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
    CXMTrace *pTrace = reinterpret_cast<CXMTrace *>(GetWindowLongW(hwnd, GWL_USERDATA));
    // No object is attached before WM_NCCREATE has run or after DestroyTraceWindow has cleared it.
    if (!pTrace)
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    switch (uMsg) {
    case WM_CREATE: {
        RECT rc{};
        GetClientRect(hwnd, &rc);
        HWND hList = CreateWindowExW(0, u"LISTBOX", u"Liste", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                                     0, 0, rc.right - rc.left, rc.bottom - rc.top, hwnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(TRACE_LIST_ID)), pTrace->m_hInstance,
                                     nullptr);
        if (!hList)
            ShowFailure(u"Impossible de cr\u00e9er la listbox");
        break;
    }
    case WM_SIZE: {
        // The low word is the client width and the high word its height: 0x01860122 means 290 by
        // 390. The list is resized to fill the whole client area.
        DWORD dwSize = static_cast<DWORD>(lParam);
        if (HWND hList = ListOf(hwnd))
            SetWindowPos(hList, nullptr, 0, 0, static_cast<int>(dwSize & 0xFFFF), static_cast<int>(dwSize >> 16),
                         SWP_NOZORDER | SWP_NOMOVE);
        break;
    }
    case WM_COMMAND: {
        int nCommand = static_cast<int>(wParam & 0xFFFF);
        if (nCommand == TRACE_CMD_SAVE_AS)
            pTrace->SaveAs();
        else if (nCommand == TRACE_CMD_SAVE)
            pTrace->SaveWindowLines(pTrace->m_szPath);
        else if (nCommand == TRACE_CMD_EMPTY)
            SendMessageW(ListOf(hwnd), LB_RESETCONTENT, 0, 0);
        /* Only levels 0 to 299: one more would reach the switches' terminator. */
        else if (nCommand >= TRACE_CMD_TOGGLE_FIRST && nCommand < TRACE_CMD_TOGGLE_FIRST + TRACE_LEVELS)
            pTrace->ToggleLevel(nCommand - TRACE_CMD_TOGGLE_FIRST);
        break;
    }
    case WM_DESTROY: {
        /* Closed from outside: the next line makes a new window. */
        TraceLock lock(&pTrace->m_lock);
        if (pTrace->m_hWindow == hwnd)
            pTrace->m_hWindow = nullptr;
        break;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

int nTraceGetSetting(const WCHAR *pszKey, const WCHAR *pszDefault, WCHAR *pszBuffer, int cchBuffer)
{
    return nIniGetStringW(gszTraceSection, pszKey, pszDefault, pszBuffer, cchBuffer, gszTraceSettingsPath);
}

int nTraceGetSettingInt(const WCHAR *pszKey, int nDefault)
{
    // The default travels as text, because the settings reader deals in strings; 16 characters
    // hold any 32-bit number with its sign.
    WCHAR szDefault[16];
    _snwprintf(szDefault, 16, u"%d", nDefault);
    WCHAR szValue[32] = {};
    nTraceGetSetting(pszKey, szDefault, szValue, 32);
    if (!szValue[0])
        return 1;
    return _wtol(szValue);
}

CXMTrace *GglTrace() { return gpTrace; }

// Reports a file opening in two steps: a call with bDone false logs the path and the parameters,
// one with bDone true logs only the resulting handle.
void GglTraceFileOpen(const WCHAR *pszPath, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags, BOOL bDone,
                      int nHandle)
{
    CXMTrace *pTrace = gpTrace;
    if (!pTrace)
        return;
    if (bDone) {
        pTrace->Print(TRACE_LEVEL_FILE_OPEN, u"\tHandle : %d'", nHandle);
        return;
    }
    pTrace->Print(TRACE_LEVEL_FILE_OPEN, u"Ouverture du fichier '%s'", pszPath ? pszPath : u"");
    pTrace->Print(TRACE_LEVEL_FILE_OPEN, u"\tAcces : %d'", static_cast<int>(dwAccess));
    pTrace->Print(TRACE_LEVEL_FILE_OPEN, u"\tPartage : %d'", static_cast<int>(dwShare));
    pTrace->Print(TRACE_LEVEL_FILE_OPEN, u"\tCreation : %d'", static_cast<int>(dwCreation));
    pTrace->Print(TRACE_LEVEL_FILE_OPEN, u"\tFlag : %d'", static_cast<int>(dwFlags));
}

void GglTraceAttach(HMODULE hModule)
{
    if (gpTrace)
        return;
    gpTrace = new (std::nothrow) CXMTrace;
    if (!gpTrace)
        return;
    gpTrace->Start(hModule);
    // The hook is set only after Start, so a reported file opening finds the levels already read.
    gpfnStreamOpenTrace = GglTraceFileOpen;
    gpTrace->Print(TRACE_LEVEL_VERSION, u"%s %s", gszGglTraceModuleId, gstComponentDesc.pszModuleVersion);
}

void GglTraceDetach()
{
    if (!gpTrace)
        return;
    // The hook is removed before the object goes, so that a later file opening does not call into
    // the trace.
    gpfnStreamOpenTrace = nullptr;
    gpTrace->Release();
    delete gpTrace;
    gpTrace = nullptr;
}

void GglTracePrint(int nLevel, const WCHAR *pszFormat, ...)
{
    // Before attach and after detach there is no trace object, and the line is simply dropped.
    if (!gpTrace)
        return;
    va_list args;
    va_start(args, pszFormat);
    gpTrace->PrintV(nLevel, pszFormat, args);
    va_end(args);
}
