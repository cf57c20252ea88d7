/*
 * The framework download (see FrameworkDownload.h).
 *
 * Road: read and check the settings; ask (Yes/No) over a small window; on Yes a worker thread
 * connects, changes to the framework's remote directory and gets the package into a fresh
 * directory of its own under \Temp (a name from the system's random generator, created
 * exclusively, so no one else's file or directory is ever reused); it then checks the
 * package's SHA-256 against the pinned digest or the ".sha256" text published beside it and
 * deletes a package that does not match.  The main thread hands a kept package to the package
 * installer, waits for the framework's last file, moves standard files to the application's
 * names, and removes the directory with everything in it on every path (subdirectories too,
 * never through a link).  A named mutex marks the directory as held while the download runs,
 * so the next download removes the directories of downloads that were killed.
 *
 * Both gets take a regular file only, under a ceiling that holds whatever the server's listing
 * says (the package 64 MB, the digest text 1 KB) and within an overall time limit (15 minutes,
 * 30 seconds) besides the receive time-out that bounds each wait for data: a server that
 * trickles a byte every few seconds cannot hold the window and the application's start.
 *
 * The worker's progress counters are atomic and the percentage is computed in 64 bits; a
 * cancel sets a flag that the progress callbacks answer, and the FTP client asks them every
 * 250 ms even while no data comes, so a cancel ends either transfer within a second.  Run waits
 * for a started worker to end, so the package file is never touched by two threads at once.
 */
#include "FrameworkDownload.h"

#include "CutInstall.h"
#include "FtpClient.h"
#include "LauncherApp.h"
#include "LauncherGlue.h"
#include "LauncherSupport.h"
#include "ModuleList.h"
#include "ProgramDescription.h"
#include "SettingsFile.h"
#include "Sha256.h"
#include "VmLocate.h"

#include <kpgdi.h>

#include <atomic>
#include <cstring>
#include <vector>

#ifndef KP_FRAMEWORK_FTP_SERVER
#define KP_FRAMEWORK_FTP_SERVER ""
#endif

namespace {

std::atomic<LONG> gnDownloadFrameworkCalls{0};
CXDownloadDialog *gpDownloadDialog = nullptr;

const WCHAR kszDialogClass[] = u"CLASS_FENATTENTETELECHARGEMENTFW";
const WCHAR kszDefaultAccount[] = u"quindleop";
const DWORD kdwWorkerFailed = 0x80010001u;
const DWORD kcbMaxDigestText = 1024;
const DWORD kdwDigestTimeLimitMs = 30000;
const UINT64 kcbMaxPackage = 64ull << 20;
const DWORD kdwPackageTimeLimitMs = 15 * 60 * 1000;
const int knZipWaits = 60;
const DWORD kdwInstallerWaitMs = 5 * 60 * 1000;
const int knMaxRemoveDepth = 16;

std::u16string Widen(const char *psz)
{
    std::u16string out;
    for (; *psz; ++psz)
        out += static_cast<char16_t>(static_cast<unsigned char>(*psz));
    return out;
}

/* A setting of up to 259 characters; bCut becomes true for a longer one, which cut would name
 * another server, folder or account. */
std::u16string ReadSetting(CXSettingsFile &file, const WCHAR *pszKey, const std::u16string &def, bool &bCut)
{
    WCHAR sz[MAX_PATH + 1] = {};
    if (file.GetString(u"FRAMEWORK", pszKey, def.c_str(), sz, MAX_PATH) >= MAX_PATH)
        bCut = true;
    return sz;
}

/* Whether the settings file holds a NUL byte.  The profile reader ends a value at its first NUL,
 * so "FTPPASSWORD=secret<NUL>more" would be read as "secret" and fail as a wrong password
 * would: a file of 8-bit lines never holds one, and such a file is refused whole. */
bool bSettingsHoldNul(const WCHAR *pszPath)
{
    HANDLE h = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool bNul = false;
    BYTE buffer[4096];
    DWORD cbRead = 0;
    while (!bNul && ReadFile(h, buffer, sizeof buffer, &cbRead, nullptr) && cbRead > 0)
        bNul = std::memchr(buffer, 0, cbRead) != nullptr;
    CloseHandle(h);
    return bNul;
}

/* The host of a server text: without its "ftp://"-style prefix and its directory. */
std::u16string HostOf(const std::u16string &server)
{
    std::u16string text = server;
    size_t sep = text.find(u"://");
    if (sep != std::u16string::npos)
        text.erase(0, sep + 3);
    size_t slash = text.find(u'/');
    return slash == std::u16string::npos ? text : text.substr(0, slash);
}

/* A text resource of type FRAMEWORK in the launcher; empty when missing or empty. */
std::u16string FrameworkText(HMODULE hModule, UINT uId)
{
    HRSRC hInfo = FindResourceW(hModule, MAKEINTRESOURCEW(uId), u"FRAMEWORK");
    if (!hInfo)
        return std::u16string();
    HGLOBAL hData = LoadResource(hModule, hInfo);
    const auto *pb = static_cast<const BYTE *>(hData ? LockResource(hData) : nullptr);
    DWORD cb = SizeofResource(hModule, hInfo);
    std::u16string out;
    for (DWORD i = 0; pb && i + 1 < cb; i += 2) {
        char16_t c = static_cast<char16_t>(pb[i] | pb[i + 1] << 8);
        if (!c)
            break;
        out += c;
    }
    return out;
}

std::u16string LauncherTitle()
{
    WCHAR szPath[MAX_PATH + 1] = {}, szTitle[MAX_PATH + 1] = {};
    GetModuleFileNameW(LauncherGlobals.hLauncherModule, szPath, MAX_PATH);
    GetFileTitleOf(szPath, szTitle);
    return szTitle;
}

std::u16string SettingsPath()
{
    const WCHAR *pszLauncher = gpCurrentLauncherApp ? gpCurrentLauncherApp->GetLauncherPath() : nullptr;
    WCHAR szPath[MAX_PATH + 1] = {};
    if (!pszLauncher || !pszLauncher[0]) {
        GetModuleFileNameW(LauncherGlobals.hLauncherModule, szPath, MAX_PATH);
        pszLauncher = szPath;
    }
    CXSettingsFile settings;
    settings.SetPathFromExe(pszLauncher);
    return settings.GetPath();
}

const char16_t kszDownloadPrefix[] = u"\\Temp\\FWK";
const size_t kcchDownloadDigits = 32;

/* The named mutex that a download holds for as long as its directory exists.  Named objects go
 * with the last process that holds them, so a directory whose mutex is gone belongs to a
 * download that was killed (or lost its power) before it could remove it. */
std::u16string DownloadMutexName(const std::u16string &digits) { return u"KVExeDownload." + digits; }

bool bIsDownloadDigits(const std::u16string &digits)
{
    if (digits.size() != kcchDownloadDigits)
        return false;
    for (char16_t c : digits)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

void RemoveTree(const std::u16string &dir, int nDepth);

} // namespace

/* Removes the download directories that no running download holds: a download killed after
 * it made its directory left the package there, up to the ceiling's size, and nothing else
 * would ever take it away.  A directory whose mutex exists belongs to a download running now
 * (this launcher's or another application's) and is left alone. */
void RemoveAbandonedDownloads()
{
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW((std::u16string(kszDownloadPrefix) + u"*").c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::u16string> abandoned;
    do {
        std::u16string name = fd.cFileName;
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.size() != 3 + kcchDownloadDigits ||
            name.compare(0, 3, u"FWK") != 0 || !bIsDownloadDigits(name.substr(3)))
            continue;
        abandoned.push_back(name.substr(3));
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    for (const std::u16string &digits : abandoned) {
        HANDLE hMutex = CreateMutexW(nullptr, FALSE, DownloadMutexName(digits).c_str());
        if (!hMutex)
            continue;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            RemoveTree(kszDownloadPrefix + digits, 0); /* held meanwhile: no one takes the name */
        CloseHandle(hMutex);
    }
}

namespace {

/* A fresh directory \Temp\FWK<32 hexadecimal digits>, and the mutex that marks it as this
 * download's (*phMutex, to close once the directory is gone).  CreateDirectoryW fails on an
 * existing name, so a directory someone else made is never taken over. */
bool bMakeFreshDirectory(std::u16string &dir, HANDLE *phMutex)
{
    *phMutex = nullptr;
    CreateDirectoryW(u"\\Temp", nullptr);
    RemoveAbandonedDownloads();
    static const char16_t kHex[] = u"0123456789ABCDEF";
    for (int attempt = 0; attempt < 8; ++attempt) {
        BYTE ab[16];
        if (!CeGenRandom(sizeof ab, ab))
            return false;
        std::u16string digits;
        for (BYTE b : ab) {
            digits += kHex[b >> 4];
            digits += kHex[b & 15];
        }
        HANDLE hMutex = CreateMutexW(nullptr, FALSE, DownloadMutexName(digits).c_str());
        if (!hMutex)
            return false;
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(hMutex);
            continue;
        }
        dir = kszDownloadPrefix + digits;
        if (CreateDirectoryW(dir.c_str(), nullptr)) {
            *phMutex = hMutex;
            return true;
        }
        DWORD dwError = GetLastError();
        CloseHandle(hMutex);
        if (dwError != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

/* Empties and removes one directory level by level.  A link is an entry of its own (the device
 * never follows one): it is deleted as a file, so nothing outside the directory is touched. */
void RemoveTree(const std::u16string &dir, int nDepth)
{
    if (nDepth <= knMaxRemoveDepth) {
        std::vector<std::u16string> subdirs;
        WIN32_FIND_DATAW fd;
        std::u16string pattern = dir + u"\\*";
        HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::u16string name = fd.cFileName, path = dir + u"\\" + fd.cFileName;
                if (name == u"." || name == u"..")
                    continue;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    subdirs.push_back(path);
                } else {
                    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(path.c_str());
                }
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        for (const std::u16string &sub : subdirs)
            RemoveTree(sub, nDepth + 1);
    }
    RemoveDirectoryW(dir.c_str());
}

INT64 FileSize(const std::u16string &path)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(path.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    FindClose(h);
    return static_cast<INT64>(static_cast<UINT64>(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow);
}

/* The version code the application needs: description +2172 without trailing blanks and without
 * its first three characters. */
std::u16string NeededVersionCode()
{
    if (!LauncherGlobals.pDescription)
        return std::u16string();
    WCHAR sz[32] = {};
    nGetDescText(LauncherGlobals.pDescription, DESC_FRAMEWORK_VERSION, 23, sz);
    std::u16string code = sz;
    while (!code.empty() && (code.back() == u' ' || code.back() == u'\t' || code.back() == u'\r' || code.back() == u'\n'))
        code.pop_back();
    return code.size() > 3 ? code.substr(3) : std::u16string();
}

void WriteLastFramework(const std::u16string &code)
{
    std::u16string key = std::u16string(kszApplicationRegistryRoot) + u"\\" + LauncherTitle();
    HKEY hKey = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, 0, nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(hKey, kszValueLastFramework, 0, REG_SZ, reinterpret_cast<const BYTE *>(code.c_str()),
                   static_cast<DWORD>((code.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(hKey);
}

std::u16string VmDirectory()
{
    return LauncherGlobals.pszVmDirectory ? LauncherGlobals.pszVmDirectory : u"";
}

/* Capitals, trailing white space removed: how two module names are compared. */
std::u16string NameKey(const std::u16string &name)
{
    std::u16string key = name;
    while (!key.empty() && (key.back() == u' ' || key.back() == u'\t'))
        key.pop_back();
    for (char16_t &c : key)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return key;
}

struct STApplyContext {
    std::u16string vmDirectory;
    bool bFailed = false; /* a move not made whose standard file is still there */
};

BOOL ApplyRecord(const STModuleRecord *pRecord, void *pv)
{
    auto *ctx = static_cast<STApplyContext *>(pv);
    if (!(pRecord->bFlags & MODULE_FLAG_COPY_STANDARD))
        return TRUE;
    const STModuleCopyRow *pRow = FindModuleCopyRow(pRecord->wModule);
    std::u16string name = pRecord->szName;
    if (!pRow || !bIsSafeModuleName(pRecord->szName))
        return TRUE; /* a separator, a drive or ".." could move the file anywhere */
    if (NameKey(name) == NameKey(pRow->pszName))
        return TRUE;
    std::u16string from = ctx->vmDirectory + u"\\" + pRow->pszName, to = ctx->vmDirectory + u"\\" + name;
    /* A standard file that is not there was moved by an earlier walk, or never installed. */
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) && bIsExistingFile(from.c_str()))
        ctx->bFailed = true;
    return TRUE;
}

bool bDigestsEqual(const BYTE *a, const BYTE *b)
{
    BYTE diff = 0;
    for (int i = 0; i < 32; ++i)
        diff |= static_cast<BYTE>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

void RemoveDownloadDirectory(const std::u16string &dir)
{
    if (!dir.empty())
        RemoveTree(dir, 0);
}

bool bIsSafeModuleName(const WCHAR *pszName)
{
    std::u16string name = pszName ? pszName : u"";
    return !name.empty() && name.find_first_of(u"\\/:") == std::u16string::npos &&
           name.find(u"..") == std::u16string::npos;
}

/* ---- settings ---- */

bool bReadFrameworkSettings(const WCHAR *pszSettingsPath, STFrameworkSettings &s)
{
    /* The ".kx" path keeps its name through SetPathFromExe, which only swaps the extension. */
    CXSettingsFile located;
    located.SetPathFromExe(pszSettingsPath ? pszSettingsPath : u"");
    CXSettingsFile *pFile = &located;
    if (located.GetPath()[0] && bSettingsHoldNul(located.GetPath())) {
        OutputDebugStringW((std::u16string(u"KVExe: the settings file ") + located.GetPath() +
                            u" holds a NUL character; its framework download settings are not used\r\n")
                               .c_str());
        return false;
    }
    bool bCut = false;
    s.server = ReadSetting(*pFile, u"FTPSERVER", Widen(KP_FRAMEWORK_FTP_SERVER), bCut);
    s.host = HostOf(s.server);
    s.nPort = pFile->GetInt(u"FRAMEWORK", u"FTPPORT", 21);
    s.user = ReadSetting(*pFile, u"FTPUSER", kszDefaultAccount, bCut);
    s.password = ReadSetting(*pFile, u"FTPPASSWORD", kszDefaultAccount, bCut);
    std::u16string pin = ReadSetting(*pFile, u"FTPSHA256", u"", bCut);
    if (bCut || s.host.empty() || s.nPort < 1 || s.nPort > 65535)
        return false;
    s.bPinned = !pin.empty();
    return !s.bPinned || bParseDigestTextW(pin.c_str(), s.abPinnedDigest);
}

/* ---- messages ---- */

void LoadFrameworkMessages(const WCHAR *pszName, const std::u16string &host, std::u16string &introduction,
                           std::u16string &question)
{
    HMODULE hModule = LauncherGlobals.hLauncherModule;
    introduction = FrameworkText(hModule, 132);
    if (introduction.empty())
        introduction = u"Recherche et installation du framework Corvan.\r\nRemarque : Vous devez avoir un accès Internet "
                       u"pour le téléchargement.\r\nAucune information ne sera transmise pendant l'opération de "
                       u"téléchargement.\r\n";
    WCHAR szPath[MAX_PATH + 1];
    bool bExists = bJoinPath(szPath, VmDirectory().c_str(), pszName) && bIsExistingFile(szPath);
    question = FrameworkText(hModule, bExists ? 133 : 134);
    if (!question.empty())
        return;
    if (bExists)
        question = u"Ce programme a été créé avec une version du framework Corvan plus récente que celle qui se trouve "
                   u"sur cette machine.\r\nVoulez-vous télécharger la dernière version du framework depuis le site " +
                   host + u" ?";
    else
        question = u"Cette application a besoin de la version du framework Corvan pour fonctionner.\r\nIl n'est pas "
                   u"installé sur votre machine.\r\nVoulez-vous le télécharger depuis le site " +
                   host + u" ?";
}

/* ---- the dialog ---- */

CXDownloadDialog::CXDownloadDialog(HMODULE hModule) : m_hModule(hModule) { gpDownloadDialog = this; }

CXDownloadDialog::~CXDownloadDialog()
{
    if (gpDownloadDialog == this)
        gpDownloadDialog = nullptr;
}

LRESULT CXDownloadDialog::WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return gpDownloadDialog ? gpDownloadDialog->OnMessage(hwnd, uMsg, wParam, lParam) : 0;
}

void CXDownloadDialog::OnCreate(HWND hwnd)
{
    m_hwnd = hwnd;
    RECT rc{};
    GetClientRect(hwnd, &rc);
    int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    m_hwndBar = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 5, (cy - 20) / 2, cx - 10,
                                20, hwnd, nullptr, m_hModule, nullptr);
    SendMessageW(m_hwndBar, PBM_SETRANGE, 0, static_cast<LPARAM>(0 | (100 << 16)));
    m_hwndOk = CreateWindowExW(0, u"BUTTON", u"OK", WS_CHILD, 300, 180, 80, 20, hwnd, nullptr, m_hModule, nullptr);
    m_hwndCancel =
        CreateWindowExW(0, u"BUTTON", u"Annuler", WS_CHILD, 390, 180, 80, 20, hwnd, nullptr, m_hModule, nullptr);
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    SetWindowPos(hwnd, nullptr, (w - cx) / 2, (h - cy) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

LRESULT CXDownloadDialog::OnMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CREATE:
        OnCreate(hwnd);
        return 0;
    case WM_COMMAND: {
        HWND hwndFrom = reinterpret_cast<HWND>(lParam);
        if (hwndFrom == m_hwndOk && m_hwndOk) {
            ShowWindow(m_hwndOk, SW_HIDE);
            SendMessageW(m_hwndBar, PBM_SETPOS, 1, 0);
            m_uTimer = SetTimer(hwnd, 0, 10, nullptr);
            m_bStarted = 1;
            ResumeThread(m_hThread);
            m_status = m_introduction;
        } else if (hwndFrom == m_hwndCancel && m_hwndCancel) {
            /* The worker is asked to stop through its progress callback, never killed. */
            if (m_bStarted) {
                KillTimer(hwnd, m_uTimer);
                m_bCancel = true;
            }
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
        }
        return 0;
    }
    case WM_TIMER: {
        UINT64 qwTotal = m_dwTotal.load(), qwDone = m_dwDone.load();
        if (qwTotal != 0) {
            UINT64 qwPercent = qwDone * 100 / qwTotal;
            if (qwPercent > 100)
                qwPercent = 100;
            if (qwPercent > 1)
                SendMessageW(m_hwndBar, PBM_SETPOS, static_cast<WPARAM>(qwPercent), 0);
        }
        UpdateWindow(m_hwndBar);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        RECT rc{};
        GetClientRect(hwnd, &rc);
        FillRect(hdc, &rc, GetSysColorBrush(1));
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_DESTROY:
        /* A window closed under a running worker is a cancel: Run waits for the worker next. */
        m_bCancel = true;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
}

int CXDownloadDialog::Run()
{
    InitCommonControls();
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = m_hModule;
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kszDialogClass;
    if (!RegisterClassW(&wc))
        return static_cast<int>(GetLastError() | 0x80000000u);
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    if (m_hwndParent)
        EnableWindow(m_hwndParent, FALSE);
    HWND hwnd = CreateWindowExW(0, kszDialogClass, m_title.c_str(), WS_VISIBLE | WS_CAPTION, CW_USEDEFAULT,
                                CW_USEDEFAULT, w, h / 4, m_hwndParent, nullptr, m_hModule, nullptr);
    if (!hwnd) {
        DWORD dwError = GetLastError();
        if (m_hwndParent)
            EnableWindow(m_hwndParent, TRUE);
        UnregisterClassW(kszDialogClass, m_hModule);
        return static_cast<int>(dwError | 0x80000000u);
    }
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    BringWindowToTop(hwnd);
    SetForegroundWindow(hwnd);
    SetTimer(hwnd, 1, 10, nullptr);
    m_hThread = CreateThread(nullptr, 0, WorkerThread, this, CREATE_SUSPENDED, nullptr);
    if (!m_hThread) {
        DWORD dwError = GetLastError();
        DestroyWindow(hwnd);
        if (m_hwndParent)
            EnableWindow(m_hwndParent, TRUE);
        UnregisterClassW(kszDialogClass, m_hModule);
        return static_cast<int>(dwError | 0x80000000u);
    }
    int nAnswer = MessageBoxW(hwnd, m_question.c_str(), m_title.c_str(), MB_YESNO | MB_ICONQUESTION);
    PostMessageW(hwnd, WM_COMMAND, 0, reinterpret_cast<LPARAM>(nAnswer == IDYES ? m_hwndOk : m_hwndCancel));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (m_hwndParent)
        EnableWindow(m_hwndParent, TRUE);
    /* A started worker ends before the package file is looked at; one never started is closed
     * unrun. */
    if (m_bStarted)
        WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    UnregisterClassW(kszDialogClass, m_hModule);
    return 0;
}

int CXDownloadDialog::OnProgress(DWORD dwDone, DWORD dwTotal, void *pvJob)
{
    auto *job = static_cast<CXDownloadDialog *>(pvJob);
    job->m_dwTotal = dwTotal;
    job->m_dwDone = dwDone;
    return job->m_bCancel ? 0 : 1;
}

/* The digest's transfer hears the cancel too; its few bytes do not move the bar. */
int CXDownloadDialog::OnDigestProgress(DWORD dwDone, DWORD dwTotal, void *pvJob)
{
    (void)dwDone;
    (void)dwTotal;
    return static_cast<CXDownloadDialog *>(pvJob)->m_bCancel ? 0 : 1;
}

/* The package's digest against the pin, or against the ".sha256" text beside it on the server. */
bool CXDownloadDialog::bCheckDigest(CXFtpSessions &sessions, int nIndex)
{
    BYTE abLocal[32], abExpected[32];
    if (!bSha256File(m_localFile.c_str(), abLocal))
        return false;
    if (m_settings.bPinned)
        return bDigestsEqual(abLocal, m_settings.abPinnedDigest);
    CXError error(&gstComponentDesc);
    std::u16string remote = m_remoteFile + u".sha256", local = m_localFile + u".sha256";
    /* A regular file only, checked on the listing it is fetched from, and never more than a
     * digest text can be, whatever that listing says its size is. */
    STFtpFileLimits limits;
    limits.cbMax = kcbMaxDigestText;
    limits.dwTimeLimitMs = kdwDigestTimeLimitMs;
    if (!sessions.GetFile(nIndex, remote.c_str(), local.c_str(), OnDigestProgress, 2, this, limits, error))
        return false;
    char text[kcbMaxDigestText];
    DWORD cb = 0;
    HANDLE h = CreateFileW(local.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    bool bRead = h != INVALID_HANDLE_VALUE && ReadFile(h, text, sizeof text, &cb, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    DeleteFileW(local.c_str());
    return bRead && bParseDigestText(text, cb, abExpected) && bDigestsEqual(abLocal, abExpected);
}

DWORD CXDownloadDialog::WorkerThread(LPVOID pvJob)
{
    auto *job = static_cast<CXDownloadDialog *>(pvJob);
    CXFtpSessions sessions;
    CXError error(&gstComponentDesc);
    DWORD dwResult = kdwWorkerFailed;
    const STFrameworkSettings &s = job->m_settings;
    int nIndex = sessions.Connect(s.server.c_str(), s.user.c_str(), s.password.c_str(),
                                  static_cast<INTERNET_PORT>(s.nPort), TRUE, 5000, error);
    if (nIndex >= 0) {
        if ((job->m_remoteDirectory.empty() ||
             sessions.SetCurrentDirectory(nIndex, job->m_remoteDirectory.c_str(), error)) &&
            sessions.GetFile(nIndex, job->m_remoteFile.c_str(), job->m_localFile.c_str(), OnProgress, 2, job,
                             STFtpFileLimits{kcbMaxPackage, kdwPackageTimeLimitMs}, error)) {
            /* A package that does not match its digest is not kept: the install step finds no file. */
            if (job->bCheckDigest(sessions, nIndex))
                dwResult = 0;
            else
                DeleteFileW(job->m_localFile.c_str());
        }
        sessions.DisconnectAll(error);
    }
    PostMessageW(job->m_hwnd, WM_CLOSE, 0, 0);
    return dwResult;
}

/* ---- installation ---- */

BOOL ApplyLibraryList(const BYTE *pbList, DWORD cbList, const WCHAR *pszVmDirectory)
{
    if (!pbList || !cbList || !pszVmDirectory)
        return TRUE;
    STApplyContext ctx{pszVmDirectory};
    nWalkModuleList(pbList, cbList, ApplyRecord, &ctx);
    return ctx.bFailed ? FALSE : TRUE;
}

BOOL InstallFrameworkCab(const WCHAR *pszLocalFile, const WCHAR *pszVmDirectory, DWORD *pdwExit)
{
    *pdwExit = kdwInstallerNotStarted;
    std::u16string cab = std::u16string(pszLocalFile) + u".cab";
    DeleteFileW(cab.c_str());
    if (!MoveFileW(pszLocalFile, cab.c_str()))
        return FALSE;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = u"open";
    info.lpFile = cab.c_str();
    info.lpDirectory = u"\\";
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        return FALSE;
    std::u16string zip = std::u16string(pszVmDirectory ? pszVmDirectory : u"") + u"\\kp180zip.dll";
    for (int i = 0; !bIsExistingFile(zip.c_str()) && i < knZipWaits; ++i)
        Sleep(1000);
    /* The framework's last file says nothing of the others: only the installer's answer tells
     * whether the install is whole.  The package goes only once the installer ended. */
    DWORD dwExit = STILL_ACTIVE;
    if (info.hProcess) {
        if (WaitForSingleObject(info.hProcess, kdwInstallerWaitMs) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(info.hProcess, &dwExit))
            dwExit = STILL_ACTIVE;
        CloseHandle(info.hProcess);
    }
    *pdwExit = dwExit;
    return dwExit == 0 ? TRUE : FALSE;
}

BOOL InstallDownloadedFramework(const WCHAR *pszLocalFile, const WCHAR *pszName, bool *pbWhole)
{
    *pbWhole = false;
    std::u16string vmDir = VmDirectory();
    /* Noted before the installer starts, so that a start after a kill or a power cut anywhere
     * from here on takes the install up before it loads any machine. */
    if (!bNoteFrameworkInstall(vmDir.c_str(), pszName))
        return FALSE;
    DWORD dwExit = kdwInstallerNotStarted;
    if (!InstallFrameworkCab(pszLocalFile, vmDir.c_str(), &dwExit)) {
        if (dwExit == kdwInstallerNotStarted)
            DropFrameworkInstallNote(vmDir.c_str(), pszName); /* nothing was changed */
        else if (dwExit == kdwInstalledInPart)
            MarkFrameworkInstallInPart(vmDir.c_str(), pszName);
        else
            TakeUpCutFrameworkInstalls(pszName); /* killed or refused: its recovery makes it whole */
        return FALSE;
    }
    if (_wcsicmp(pszName, kszDefaultVmName) != 0 && gpCurrentLauncherApp) {
        CXByteBlock *pList = gpCurrentLauncherApp->GetModuleListBlock();
        if (pList && !ApplyLibraryList(pList->GetBytes(), pList->GetSize(), vmDir.c_str()))
            return FALSE; /* noted still: the next start makes the moves again */
    }
    *pbWhole = true;
    WCHAR szPath[MAX_PATH + 1];
    return bJoinPath(szPath, vmDir.c_str(), pszName) && bIsExistingFile(szPath);
}

BOOL DownloadFramework(const WCHAR *pszName)
{
    ++gnDownloadFrameworkCalls;
    STFrameworkSettings settings;
    if (!bReadFrameworkSettings(SettingsPath().c_str(), settings))
        return FALSE;
    CXDownloadDialog job(LauncherGlobals.hLauncherModule);
    job.m_settings = settings;
    job.m_title = LauncherTitle();
    LoadFrameworkMessages(pszName, settings.host, job.m_introduction, job.m_question);
    std::u16string dir;
    HANDLE hDirMutex = nullptr;
    if (!bMakeFreshDirectory(dir, &hDirMutex))
        return FALSE;
    job.m_localFile = dir + u"\\FWK.tmp";
    HANDLE h = CreateFileW(job.m_localFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        RemoveDownloadDirectory(dir);
        CloseHandle(hDirMutex);
        return FALSE;
    }
    CloseHandle(h);

    WCHAR szRaw[32] = {};
    if (LauncherGlobals.pDescription)
        nGetDescText(LauncherGlobals.pDescription, DESC_FRAMEWORK_VERSION, 23, szRaw);
    job.m_versionCode = NeededVersionCode();
    bool bKnown = !job.m_versionCode.empty() && szRaw[0] != u'x' && szRaw[0] != u'X';
    job.m_remoteFile = u"InstallFramework";
    if (bKnown && VmLocation == VMLOCATION_LAUNCHER_DIR)
        job.m_remoteFile += u"_" + job.m_versionCode;
    job.m_remoteFile += u"_ARM.cab";
    job.m_remoteDirectory = u"/DLL/18.0";
    if (LauncherGlobals.pDescription &&
        static_cast<int>(GetDescU32(LauncherGlobals.pDescription, DESC_DOWNLOAD_LANGUAGE)) == 9)
        job.m_remoteDirectory += u"/US";

    int nRun = job.Run();
    BOOL bInstalled = FALSE;
    bool bWhole = false;
    if (nRun >= 0) {
        /* The user has answered: this version is not offered again.  The value keeps the code
         * as the description has it, which the version test compares from its fourth
         * character on, as it compares the needed code. */
        std::u16string recorded = szRaw;
        while (!recorded.empty() && (recorded.back() == u' ' || recorded.back() == u'\t' || recorded.back() == u'\r' ||
                                     recorded.back() == u'\n'))
            recorded.pop_back();
        WriteLastFramework(recorded);
        INT64 nSize = FileSize(job.m_localFile);
        if (nSize != 0)
            bInstalled = nSize > 0 && InstallDownloadedFramework(job.m_localFile.c_str(), pszName, &bWhole);
    }
    RemoveDownloadDirectory(dir);
    CloseHandle(hDirMutex);
    /* Last, so that a start after a kill before it still finds the download directory to
     * remove. */
    if (bWhole)
        DropFrameworkInstallNote(VmDirectory().c_str(), pszName);
    return bInstalled;
}

LONG GetDownloadFrameworkCallCount() { return gnDownloadFrameworkCalls.load(); }
