/*
 * Control interface of the device stand-in, for tests and the driver programs only.
 *
 * The device's code never calls these: they set up the world it runs in (where the device's
 * file system lives, which program is "running") and map device paths to host paths so that
 * tests can lay out fixtures.  Later additions (clock, time zone, platform version,
 * message-box script, process table, logs) join this header.
 */
#ifndef KP_KPCTL_H
#define KP_KPCTL_H

#include "windows.h"

extern "C" {

/* The host directory that holds the device's file system.  Starts as $KP_DEVICE_ROOT, or the
 * build's device image when that variable is not set.  Answers the length written (without the
 * NUL), or the size needed when the buffer is too small. */
KP_COREDLL_API size_t KpCtl_GetDeviceRoot(char *pszBuffer, size_t cbBuffer);
KP_COREDLL_API BOOL KpCtl_SetDeviceRoot(const char *pszHostDir);

/* The device path of the running program (for its directory in the module search and for
 * GetModuleFileNameW(NULL)).  Default: the executable's own device path when it lies inside the
 * device root, else "\Windows\<executable name>".  A null path restores that default. */
KP_COREDLL_API BOOL KpCtl_SetProgramPath(LPCWSTR pszDevicePath);

/* Host path of a device path ("\Windows\win.ini"), with the case-insensitive lookup of each
 * existing component; components that do not exist are kept as given.  ".." stops at the
 * root.  Answers the length written, 0 on failure, or the size needed when the buffer is too
 * small. */
KP_COREDLL_API size_t KpCtl_HostPath(LPCWSTR pszDevicePath, char *pszBuffer, size_t cbBuffer);

/* A file the calling stand-in holds as the device's system holds its own files (the message
 * store while messaging is open): until the matching KpCtl_LetGoFile, or the process's end, no
 * process of the user writes, truncates, moves or deletes the file at that host path through the
 * file functions (ERROR_SHARING_VIOLATION); reading stays open.  Holds are counted. */
KP_COREDLL_API BOOL KpCtl_HoldFile(const char *pszHostPath);
KP_COREDLL_API void KpCtl_LetGoFile(const char *pszHostPath);

/* What GetVersionExW answers: version, build and platform (default Windows CE 5.0, build
 * 1400, platform 3).  A failing answer makes GetVersionExW return FALSE with that last error;
 * 0 restores success. */
KP_COREDLL_API void KpCtl_SetVersion(DWORD dwMajor, DWORD dwMinor, DWORD dwBuild, DWORD dwPlatformId);
KP_COREDLL_API void KpCtl_SetVersionFailure(DWORD dwError);

/* What SystemParametersInfoW(SPI_GETPLATFORMTYPE) answers: the platform name (default
 * "PocketPC"), or, with a non-zero error, FALSE and that last error. */
KP_COREDLL_API void KpCtl_SetPlatformType(LPCWSTR pszName, DWORD dwError);

/* Puts the version and platform answers back to their defaults. */
KP_COREDLL_API void KpCtl_ResetSystemInfo(void);

/* Registry: empties it and removes its file ($ROOT/Windows/registry.txt), so that a test
 * starts from a known state.  Open key handles stay open and answer ERROR_KEY_DELETED. */
KP_COREDLL_API void KpCtl_ResetRegistry(void);

/* The table of programs started by platform events ($ROOT/Windows/runatevent.txt), one
 * registration a line, "<event><TAB><program>\n", in the order they were made.  Getting copies it
 * with its terminator when it fits (answering its length), else answers the room it needs
 * (length + 1).  Clearing removes the table. */
KP_COREDLL_API size_t KpCtl_GetRunAtEvents(LPWSTR pszBuffer, size_t cchBuffer);
KP_COREDLL_API void KpCtl_ClearRunAtEvents(void);

/* Message boxes.  MessageBoxW takes its answers from a queue (IDOK once it is empty); setting
 * the queue replaces it.  Every box shown is logged with its caption, text, flags and owner.
 * $KP_MESSAGEBOX_ANSWERS ("6,7,1") fills the queue at start-up, and when $KP_MESSAGEBOX_LOG
 * names a host file every box is also appended to it as one UTF-8 line of tab-separated fields
 * (answer, flags, caption, text with \r and \n escaped, owner handle in hex, owner's class name,
 * empty without one), for tests that watch another process. */
KP_COREDLL_API void KpCtl_SetMessageBoxAnswers(const int *pnAnswers, size_t cAnswers);
KP_COREDLL_API size_t KpCtl_GetMessageBoxCount(void);
/* Entry i of the log: caption and text (each copied with its terminator when it fits, else
 * left untouched), flags and the answer given; false when i is out of range.  Clearing empties
 * the log and the queue of answers. */
KP_COREDLL_API BOOL KpCtl_GetMessageBox(size_t i, LPWSTR pszCaption, size_t cchCaption, LPWSTR pszText,
                                        size_t cchText, UINT *puType, int *pnAnswer);
/* The owner window entry i was shown with (null when it had none or i is out of range). */
KP_COREDLL_API HWND KpCtl_GetMessageBoxOwner(size_t i);
KP_COREDLL_API void KpCtl_ClearMessageBoxes(void);

/* Debug output.  Every text given to OutputDebugStringW is appended to one in-process log (its
 * latest 2^20 characters at most), and to the host file $KP_DEBUG_LOG names (UTF-8) when set.  Getting copies the log with its
 * terminator when it fits (answering its length), else answers the room it needs (length + 1). */
KP_COREDLL_API size_t KpCtl_GetDebugLog(LPWSTR pszBuffer, size_t cchBuffer);
KP_COREDLL_API void KpCtl_ClearDebugLog(void);

/* Processes.  GetCommandLineW answers the command line set here (a null text restores the
 * default: $KP_COMMAND_LINE, else the process's own arguments joined with the Windows quoting
 * rules).  Every CreateProcessW call is logged, started or not; $KP_PROCESS_LOG names a host
 * file that also receives one UTF-8 line per call. */
KP_COREDLL_API BOOL KpCtl_SetCommandLine(LPCWSTR pszCommandLine);
KP_COREDLL_API size_t KpCtl_GetProcessCount(void);
/* Entry i: the program (device path as given), the command line (each copied with its
 * terminator when it fits, else left untouched), the process id (0 when the program was not
 * started) and the last error of the call (0 when it started).  False when i is out of range. */
KP_COREDLL_API BOOL KpCtl_GetProcess(size_t i, LPWSTR pszProgram, size_t cchProgram, LPWSTR pszCommandLine,
                                     size_t cchCommandLine, DWORD *pdwProcessId, DWORD *pdwError);
KP_COREDLL_API void KpCtl_ClearProcesses(void);

/* Named objects: how many live processes hold the named object of a kind (1 mutex, 2 mapping)
 * in the user's name space; 0 when the name is free.  An object left only by processes that
 * died is removed on the way. */
KP_COREDLL_API DWORD KpCtl_GetNamedObjectHolders(DWORD dwKind, LPCWSTR pszName);

/* Windows.  The top-level windows of every process on this device (same user, same device
 * root), top first, as FindWindowW and GetWindow see them; the calls that bring a window
 * forward are recorded there too, whichever process made them, so that a test can see what a
 * second instance did to the first one's window. */
typedef struct KPCTL_WINDOWINFO {
    HWND hwnd;
    HWND hwndOwner;
    DWORD dwProcessId;
    DWORD dwThreadId;
    DWORD dwStyle;
    DWORD dwExStyle;
    WCHAR szClass[64];
    WCHAR szText[168];
} KPCTL_WINDOWINFO;
/* Fills up to cMax entries; answers how many windows there are (possibly more than cMax). */
KP_COREDLL_API size_t KpCtl_GetTopLevelWindows(KPCTL_WINDOWINFO *pInfo, size_t cMax);

#define KPCTL_CALL_SETFOREGROUNDWINDOW 1 /* a, b: 0 */
#define KPCTL_CALL_SETWINDOWPOS 2        /* a: the window inserted after, b: the SWP_ flags */
#define KPCTL_CALL_SHOWWINDOW 3          /* a: the show command */
#define KPCTL_CALL_UPDATEWINDOW 4
#define KPCTL_CALL_BRINGWINDOWTOTOP 5
typedef struct KPCTL_WINDOWCALL {
    DWORD dwProcessId; /* the caller */
    DWORD dwCall;      /* KPCTL_CALL_... */
    HWND hwnd;
    LONG_PTR a;
    LONG_PTR b;
} KPCTL_WINDOWCALL;
/* The last 64 recorded calls, oldest first; answers how many are kept (possibly more than cMax). */
KP_COREDLL_API size_t KpCtl_GetWindowCalls(KPCTL_WINDOWCALL *pCalls, size_t cMax);
KP_COREDLL_API void KpCtl_ClearWindowCalls(void);

/* Text calls.  CompareStringW and LCMapStringW record each call (failed ones included), so that
 * a test sees which locale, flags and lengths a library handed the platform. */
#define KPCTL_TEXTCALL_COMPARESTRING 1 /* cch1, cch2: the two lengths */
#define KPCTL_TEXTCALL_LCMAPSTRING 2   /* cch1: the source length, cch2: the destination size */
typedef struct KPCTL_TEXTCALL {
    DWORD dwCall; /* KPCTL_TEXTCALL_... */
    LCID lcid;
    DWORD dwFlags;
    int cch1;
    int cch2;
} KPCTL_TEXTCALL;
/* The last 64 calls of this process, oldest first; answers how many are kept. */
KP_COREDLL_API size_t KpCtl_GetTextCalls(KPCTL_TEXTCALL *pCalls, size_t cMax);
KP_COREDLL_API void KpCtl_ClearTextCalls(void);

/* Clock.  GetTickCount answers the value set here instead of the system's monotonic clock, so
 * that tests pin what a program stamps; KpCtl_ReleaseTickCount gives the real clock back. */
KP_COREDLL_API void KpCtl_SetTickCount(DWORD dwTicks);
KP_COREDLL_API void KpCtl_ReleaseTickCount(void);

/* Test clock.  While it is pinned, GetTickCount answers its ticks, GetSystemTime and
 * GetLocalTime its time of day (Unix seconds, UTC), and Sleep advances both at once without
 * waiting and is recorded (the first 4,096 pauses, in milliseconds, oldest first) and written
 * to the debug output as a line "Sleep(<milliseconds>)" (CR LF), which another process's test
 * reads through $KP_DEBUG_LOG.  Pinning
 * clears the record.  $KP_CLOCK ("<ticks>" or "<ticks>,<Unix seconds>") pins it in a child
 * process.  It takes precedence over KpCtl_SetTickCount. */
KP_COREDLL_API void KpCtl_SetTestClock(DWORD dwTicks, INT64 nUnixSeconds);
KP_COREDLL_API void KpCtl_ReleaseTestClock(void);
/* Copies up to cMax recorded pauses; answers how many are recorded. */
KP_COREDLL_API size_t KpCtl_GetSleeps(DWORD *pdwSleeps, size_t cMax);
KP_COREDLL_API void KpCtl_ClearSleeps(void);

/* Progress bars: every position set (PBM_SETPOS), oldest first, the first 65,536 kept. */
KP_COREDLL_API size_t KpCtl_GetProgressPositions(int *pnPositions, size_t cMax);
KP_COREDLL_API void KpCtl_ClearProgressPositions(void);

/* Save dialogs (GetSaveFileNameW).  Each dialog takes the next path of the script as the
 * user's choice; a null entry, or an empty script, cancels it.  Setting the script replaces it.
 * Every dialog is logged with what it was opened with: its filter pairs joined by "|", the
 * initial file text, title and default extension (each cut to its field), and whether it was
 * confirmed.  Clearing empties the log and the script. */
typedef struct {
    HWND hwndOwner;
    HINSTANCE hInstance;
    WCHAR szFilter[128];
    WCHAR szFile[MAX_PATH + 1];
    DWORD nMaxFile;
    WCHAR szTitle[128];
    WCHAR szDefExt[32];
    DWORD dwFlags;
    BOOL bConfirmed;
} KPCTL_SAVEDIALOG;
KP_COREDLL_API void KpCtl_SetSaveDialogAnswers(const LPCWSTR *ppszPaths, size_t cPaths);
/* Copies up to cMax dialogs, oldest first; answers how many are logged. */
KP_COREDLL_API size_t KpCtl_GetSaveDialogs(KPCTL_SAVEDIALOG *pDialogs, size_t cMax);
KP_COREDLL_API void KpCtl_ClearSaveDialogs(void);

/* Short reads.  Every read of the regular file at a device path, through any handle, stops at
 * byte nEnd of it, as though another writer had cut the file there after its size was taken:
 * ReadFile answers TRUE with the bytes before that point (none at or past it), while the size
 * and position answers still see the whole file.  One file at a time, chosen by its identity
 * when set (a file later put at that path is not cut); off by default, and a null path turns it
 * off.  False, with the last error, when the path names no regular file. */
KP_COREDLL_API BOOL KpCtl_SetReadEnd(LPCWSTR pszDevicePath, UINT64 nEnd);

} /* extern "C" */

#endif /* KP_KPCTL_H */
