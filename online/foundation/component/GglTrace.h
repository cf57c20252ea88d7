/*
 * The component's multi-level trace: 300 numbered levels switched on in the section "KVGGL"
 * of "\debugorsolan.ini" at the device's root, written to a text file, to a window with a list
 * box, to the debugger output, or any of them.  A call on a level that is off reads one switch
 * under the lock and formats nothing.
 *
 * The window (class "ClasseFenetreTrace", title "KVGGL") lists every line written while its
 * output is on; its commands save the lines (1025 into the trace file, 1024 into a file the
 * user picks), empty the list (1027) and toggle level n (1034 + n).  It lives from its first
 * use until the last release, which destroys it and unregisters its class.  Window failures
 * show a message box titled "Trace multi-niveaux" and never fail the caller.
 *
 * One trace state per loaded library, made at attach and deleted at detach; the free
 * functions at the end do nothing while there is none.  Lines are cut to 255 characters; the
 * file is opened and closed for every line, in code page 1252 (UTF-8 while level 239 is on),
 * each line ended by CR LF.  When the file cannot be opened, the file of the same name in the
 * device's temporary directory is tried; a trace that fails never fails its caller, and the
 * caller's last-error value is kept across every call.
 */
#ifndef KP_ONLINE_GGLTRACE_H
#define KP_ONLINE_GGLTRACE_H

#include <windows.h>

#include <cstdarg>

enum : int {
    TRACE_LEVELS = 300,
    TRACE_GROUPS = 30,
    TRACE_LINE_CHARS = 256,
    TRACE_OUTPUT_FILE = 1,
    TRACE_OUTPUT_WINDOW = 2,
    TRACE_OUTPUT_DEBUGGER = 4,
    TRACE_LEVEL_VERSION = 0,
    TRACE_LEVEL_LOGIN = 1,
    TRACE_LEVEL_HTTP = 3,
    TRACE_LEVEL_FILE_OPEN = 206,
    TRACE_LEVEL_UTF8 = 239,
    /* The window's commands and its list box. */
    TRACE_CMD_SAVE_AS = 1024,
    TRACE_CMD_SAVE = 1025,
    TRACE_CMD_EMPTY = 1027,
    TRACE_CMD_TOGGLE_FIRST = 1034, /* + level, up to level 299 */
    TRACE_LIST_ID = 110,
};

extern const WCHAR gszTraceSettingsPath[]; /* "\debugorsolan.ini" */
extern const WCHAR gszTraceSection[];      /* "KVGGL" */
extern const WCHAR gszTraceWindowClass[];  /* "ClasseFenetreTrace" */

class CXMTrace {
public:
    CXMTrace();
    virtual ~CXMTrace();

    /* The first start reads the settings; later ones only count. */
    void Start(HMODULE hInstance);
    /* The last release switches every level off. */
    void Release();

    BOOL IsLevelOn(int nLevel);
    void Print(int nLevel, const WCHAR *pszFormat, ...);
    void PrintV(int nLevel, const WCHAR *pszFormat, va_list args);
    void PrintIndented(int nLevel, const WCHAR *pszFormat, va_list args);
    void SetIndent(int n);
    int GetIndent();
    void IncreaseIndent();
    /* An "x" becomes the level's last digit, anything else "x". */
    void ToggleLevel(int nLevel);

    void WriteLine(const WCHAR *pszText);
    void WriteFile(const WCHAR *pszPath, const WCHAR *pszText);
    /* Appends every line of the window's list to the file (the trace file is deleted first
     * when the delete flag is set). */
    void SaveWindowLines(const WCHAR *pszPath);
    /* The save dialog; a confirmed path receives the window's lines. */
    void SaveAs();
    /* The window, made when there is none; FALSE (after its message box) when it cannot be. */
    BOOL CreateWindow();
    HWND Window() const { return m_hWindow; }

    const WCHAR *Path() const { return m_szPath; }
    DWORD OutputFlags() const { return m_dwOutput; }
    DWORD DeleteFlag() const { return m_dwDelete; }
    int StartCount() const { return m_nStarts; }
    /* The 300 switch characters ("x" on). */
    const WCHAR *Switches() const { return m_szLevels; }

    CXMTrace(const CXMTrace &) = delete;
    CXMTrace &operator=(const CXMTrace &) = delete;

private:
    bool bOn(int nLevel) const { return nLevel >= 0 && nLevel < TRACE_LEVELS && m_szLevels[nLevel] == u'x'; }
    void ReadSettings();
    BOOL RegisterWindowClass();
    void AddToWindow(const WCHAR *pszText);
    void DestroyTraceWindow();
    static LRESULT WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    int m_nStarts = 0;
    WCHAR m_szLevels[TRACE_LEVELS + 1];
    DWORD m_dwDelete = 1;
    DWORD m_dwOutput = TRACE_OUTPUT_FILE;
    int m_nIndent = 0;
    WCHAR m_szLine[TRACE_LINE_CHARS];
    CRITICAL_SECTION m_lock;
    WCHAR m_szPath[256];
    HWND m_hWindow = nullptr;
    HMODULE m_hInstance = nullptr;
};

/* A key of the component's section, the default when the file, section or key is missing;
 * answers the length. */
int nTraceGetSetting(const WCHAR *pszKey, const WCHAR *pszDefault, WCHAR *pszBuffer, int cchBuffer);
/* The same read as a decimal number; an empty value gives 1. */
int nTraceGetSettingInt(const WCHAR *pszKey, int nDefault);

/* The library's trace state: made and started at attach, released and deleted at detach. */
CXMTrace *GglTrace();
void GglTraceAttach(HMODULE hModule);
void GglTraceDetach();
/* The file stream's opening hook: six lines at level 206 (five before, the handle after). */
void GglTraceFileOpen(const WCHAR *pszPath, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags, BOOL bDone,
                      int nHandle);
/* Print on the library's trace; nothing when there is none or the level is off. */
void GglTracePrint(int nLevel, const WCHAR *pszFormat, ...);

#endif /* KP_ONLINE_GGLTRACE_H */
