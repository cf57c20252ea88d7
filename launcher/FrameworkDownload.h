/*
 * The framework download: when the virtual machine is missing or too old and a framework
 * server is configured, the launcher asks whether to fetch the framework's package, downloads
 * it by FTP on a worker thread behind a small window with a progress bar, checks its SHA-256
 * digest, hands it to the package installer and waits for the framework to arrive.
 *
 * The server and its account are settings of the launcher's ".kx" file (section FRAMEWORK:
 * FTPSERVER, FTPPORT, FTPUSER, FTPPASSWORD, FTPSHA256), not texts built into the program.
 */
#ifndef KP_LAUNCHER_FRAMEWORKDOWNLOAD_H
#define KP_LAUNCHER_FRAMEWORKDOWNLOAD_H

#include <windows.h>

#include <atomic>
#include <string>

/* The download's settings as read from the launcher's settings file, checked. */
struct STFrameworkSettings {
    std::u16string server;    /* as the FTP client parses it: [ftp://]host[/directory] */
    std::u16string host;      /* the server's host alone, for the questions */
    int nPort = 21;
    std::u16string user;
    std::u16string password;  /* never logged or shown */
    bool bPinned = false;
    BYTE abPinnedDigest[32] = {};
};

/* False when no download can be offered: no server, a port outside 1-65535, or a pinned
 * digest that is not 64 hexadecimal digits. */
bool bReadFrameworkSettings(const WCHAR *pszSettingsPath, STFrameworkSettings &settings);

class CXDownloadDialog {
public:
    explicit CXDownloadDialog(HMODULE hModule);
    ~CXDownloadDialog();
    CXDownloadDialog(const CXDownloadDialog &) = delete;
    CXDownloadDialog &operator=(const CXDownloadDialog &) = delete;

    /* 0 once the user answered and the window ran its course; the last error with bit 31 set
     * when the class, the window or the thread cannot be made. */
    int Run();
    static DWORD WorkerThread(LPVOID pvJob);

    HWND m_hwndParent = nullptr;
    HWND m_hwnd = nullptr;
    HMODULE m_hModule;
    HANDLE m_hThread = nullptr;
    std::atomic<DWORD> m_dwDone{0};
    std::atomic<DWORD> m_dwTotal{0};
    std::atomic<bool> m_bCancel{false};
    UINT_PTR m_uTimer = 0;
    DWORD m_bStarted = 0;
    std::u16string m_title, m_question, m_introduction, m_status, m_remoteDirectory, m_remoteFile, m_localFile,
        m_versionCode;
    STFrameworkSettings m_settings;
    HWND m_hwndOk = nullptr, m_hwndCancel = nullptr, m_hwndBar = nullptr;

private:
    LRESULT OnMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void OnCreate(HWND hwnd);
    static LRESULT WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static int OnProgress(DWORD dwDone, DWORD dwTotal, void *pvJob);
    static int OnDigestProgress(DWORD dwDone, DWORD dwTotal, void *pvJob);
    bool bCheckDigest(class CXFtpSessions &sessions, int nIndex);
};

/* The introduction and the question, from the launcher's FRAMEWORK resources or built in. */
void LoadFrameworkMessages(const WCHAR *pszName, const std::u16string &host, std::u16string &introduction,
                           std::u16string &question);

/* Hands the package to the installer and makes the module list's moves; TRUE when the machine
 * is then in its directory.  *pbWhole: the installer answered 0 and every move was made, so the
 * install's note may go (once the download directory is gone). */
BOOL InstallDownloadedFramework(const WCHAR *pszLocalFile, const WCHAR *pszName, bool *pbWhole);
/* Starts the installer on the package, waits for the framework's last file and for the
 * installer's end; TRUE when the installer answered 0.  *pdwExit: its answer, STILL_ACTIVE when
 * it did not end in time, kdwInstallerNotStarted when it never started (nothing changed). */
BOOL InstallFrameworkCab(const WCHAR *pszLocalFile, const WCHAR *pszVmDirectory, DWORD *pdwExit);
constexpr DWORD kdwInstallerNotStarted = 0xFFFFFFFFu;
/* Moves the framework's standard files to the names the application's module list gives them.
 * Each move is made again safely: a standard file that is gone was moved.  FALSE when a move
 * could not be made and its standard file is still there. */
BOOL ApplyLibraryList(const BYTE *pbList, DWORD cbList, const WCHAR *pszVmDirectory);
/* Removes the download directories no running download holds. */
void RemoveAbandonedDownloads();
/* Removes a download directory with everything below it; a link inside is removed, never
 * followed. */
void RemoveDownloadDirectory(const std::u16string &dir);
/* A module-list record name that may become a file name in the machine's directory: no
 * separator, no drive, no "..". */
bool bIsSafeModuleName(const WCHAR *pszName);

#endif /* KP_LAUNCHER_FRAMEWORKDOWNLOAD_H */
