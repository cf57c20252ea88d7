/*
 * The launcher's FTP client: the protocol client that performs FTP operations through the
 * device's Internet library, the connection it hands out, and the session table and session
 * object that callers address by index (connect, change directory, get, put, list, delete,
 * rename, create and remove directories, recursive size, disconnect).
 *
 * The framework download uses connect, change directory, get and disconnect-all from its
 * worker thread; the other operations belong to the same family and are here so that the
 * family is whole.  Failures are reported into the caller's CXError with the numbers below
 * (component 0's numbers; each has a row in the launcher's error table and a text in its
 * message block, so the error object says what failed).  A remote name never becomes a local name unchecked: a get into a directory
 * refuses names that could leave the target, and a tree is fetched from the very listing whose
 * names were checked, never from a second one the server could answer differently.
 *
 * A server cannot hold a transfer for as long as it likes: the receive time-out (5000 ms)
 * bounds each wait for data, and while a get runs a watch thread asks the progress callback at
 * least every 250 ms even when no data comes, and enforces the transfer's overall time limit;
 * either stop closes the connection's handle, which ends the waiting call at once.
 */
#ifndef KP_LAUNCHER_FTPCLIENT_H
#define KP_LAUNCHER_FTPCLIENT_H

#include <windows.h>
#include <wininet.h>

#include "Error.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

/* Error numbers of the FTP functions. */
enum : DWORD {
    FTPERR_SESSION_NOT_OPENED = 5,
    FTPERR_LOGIN_REFUSED = 6,
    FTPERR_CONNECTION_FAILED = 7,
    FTPERR_REMOTE_NOT_FOUND = 8,
    FTPERR_DELETE_FAILED = 9,
    FTPERR_RENAME_FAILED = 10,
    FTPERR_MKDIR_FAILED = 11,
    FTPERR_RMDIR_FAILED = 12,
    FTPERR_OUT_OF_MEMORY = 13,
    FTPERR_CURDIR_NOT_READ = 14,
    FTPERR_CHDIR_FAILED = 15,
    FTPERR_BAD_SESSION = 16,
    FTPERR_FILE_TOO_LARGE = 17,
    FTPERR_NOT_CREATED = 18,
    FTPERR_READ_FAILED = 19,
    FTPERR_WRITE_FAILED = 20,
    FTPERR_CANCELLED = 21,
    FTPERR_NO_CLIENT = 32,
};

/* Bytes per Internet-library call, through one buffer per transfer. */
constexpr DWORD kcbFtpTransferBlock = 64000;

/* One directory entry as the session functions report it. */
struct FtpDirEntry {
    DWORD dwAttributes;       /* 0x1, 0x2, 0x4, 0x10 directory, 0x20, 0x400, 0x800 */
    WCHAR szName[MAX_PATH + 1];
    DWORD dwSizeHigh;
    DWORD dwSizeLow;
    UINT64 qwCreation;        /* file times, 100 ns units since 1601 */
    UINT64 qwLastAccess;
    UINT64 qwLastWrite;
};

/* int callback(bytes done, total bytes, data): non-zero to go on.  Called after every block,
 * and from the get's watch thread whenever 250 ms passed without a call (never two at once). */
typedef int (*PFN_FTP_PROGRESS)(DWORD dwDone, DWORD dwTotal, void *pvData);

/* How often a waiting get asks its progress callback, in milliseconds. */
constexpr DWORD kdwFtpProgressPollMs = 250;

/* What a GetFile accepts: at most cbMax bytes (0 no ceiling), within dwTimeLimitMs from its
 * start (0 no limit). */
struct STFtpFileLimits {
    UINT64 cbMax = 0;
    DWORD dwTimeLimitMs = 0;
};

/* Receives the bytes of a download; false stops it. */
class IXFtpSink {
public:
    virtual ~IXFtpSink() = default;
    virtual BOOL OnData(const void *pv, DWORD cb, CXError &error) = 0;
    /* How many bytes the next read may ask for (at most cbBlock): a sink with a ceiling asks
     * for one byte past it, so that an oversized file is seen without fetching more. */
    virtual DWORD NextReadSize(DWORD cbBlock) { return cbBlock; }
};

/* Gives the bytes of an upload: 0 bytes read is the end; OnSent answers whether to go on. */
class IXFtpSource {
public:
    virtual ~IXFtpSource() = default;
    virtual BOOL ReadData(void *pv, DWORD cbMax, DWORD *pcbRead, CXError &error) = 0;
    virtual BOOL OnSent(DWORD cb, CXError &error) = 0;
};

class CXFtpClient;

/* One connected session: reference-counted, its operations serialised by its own lock. */
class CXFtpConnection {
public:
    CXFtpConnection(CXFtpClient *pClient, HINTERNET hConnect) : m_pClient(pClient), m_hConnect(hConnect) {}
    virtual ~CXFtpConnection() = default;
    LONG AddRef() { return ++m_nRefCount; }
    LONG Release();

    CXFtpClient *m_pClient;
    HINTERNET m_hConnect;
    std::recursive_mutex m_lock;

private:
    std::atomic<LONG> m_nRefCount{1};
};

/* The protocol client of security mode 0 (plain FTP). */
class CXFtpClient {
public:
    virtual ~CXFtpClient() = default;
    virtual BOOL SupportsMode(int nMode) { return nMode == 0; }
    /* Opens the process-wide Internet session once; *pbAlreadyOpen tells whether it was. */
    virtual BOOL Open(BOOL *pbAlreadyOpen, CXError &error);
    void ResetOpened() { m_bOpened = 0; }
    BOOL IsOpened() const { return m_bOpened; }
    virtual CXFtpConnection *Connect(const WCHAR *pszHost, INTERNET_PORT nPort, const WCHAR *pszUser,
                                     const WCHAR *pszPassword, BOOL bPassive, DWORD dwTimeoutMs, CXError &error);
    virtual BOOL Disconnect(CXFtpConnection *pConn);
    virtual BOOL DeleteFile(CXFtpConnection *pConn, const WCHAR *pszName, CXError &error);
    virtual BOOL RenameFile(CXFtpConnection *pConn, const WCHAR *pszFrom, const WCHAR *pszTo, CXError &error);
    virtual BOOL CreateDirectory(CXFtpConnection *pConn, const WCHAR *pszName, CXError &error);
    virtual BOOL RemoveDirectory(CXFtpConnection *pConn, const WCHAR *pszName, CXError &error);
    virtual BOOL GetCurrentDirectory(CXFtpConnection *pConn, std::u16string &out, CXError &error);
    virtual BOOL SetCurrentDirectory(CXFtpConnection *pConn, const WCHAR *pszName, CXError &error);
    /* A listing handle and its first entry; null (no error raised) when nothing matches. */
    virtual HINTERNET FindFirst(CXFtpConnection *pConn, const WCHAR *pszPattern, FtpDirEntry &entry, CXError &error);
    virtual BOOL FindNext(HINTERNET hFind, FtpDirEntry &entry);
    virtual void FindClose(HINTERNET hFind);
    virtual BOOL Download(CXFtpConnection *pConn, const WCHAR *pszRemote, BOOL bText, IXFtpSink &sink, CXError &error);
    virtual BOOL Upload(CXFtpConnection *pConn, const WCHAR *pszRemote, BOOL bText, IXFtpSource &source,
                        CXError &error);
    /* Closes the process-wide Internet session. */
    virtual void CloseSession();

private:
    DWORD m_bOpened = 0;
};

/* The caller's object: sessions by index, and the state of its current transfer. */
class CXFtpSessions : private IXFtpSink, private IXFtpSource {
public:
    CXFtpSessions() = default;
    ~CXFtpSessions() override;
    CXFtpSessions(const CXFtpSessions &) = delete;
    CXFtpSessions &operator=(const CXFtpSessions &) = delete;

    /* "[ftp://]host[:port-less][/initial/directory]"; answers the session index or -1. */
    int Connect(const WCHAR *pszServer, const WCHAR *pszUser, const WCHAR *pszPassword, INTERNET_PORT nPort,
                BOOL bPassive, DWORD dwTimeoutMs, CXError &error);
    BOOL Disconnect(int nIndex, CXError &error);
    BOOL DisconnectAll(CXError &error);
    BOOL SetCurrentDirectory(int nIndex, const WCHAR *pszDirectory, CXError &error);
    BOOL GetCurrentDirectory(int nIndex, std::u16string &out, CXError &error);
    /* Mode 1 transfers as text, any other in binary.  A remote directory is fetched whole. */
    BOOL Get(int nIndex, const WCHAR *pszRemote, const WCHAR *pszLocal, PFN_FTP_PROGRESS pfnProgress, int nMode,
             void *pvData, CXError &error);
    /* The get whose progress goes to a window: after every block, uProgressMessage is sent to the
     * active window (the foreground window) with wParam = total bytes and lParam = bytes done;
     * an answer of 0 cancels the transfer (error 21). */
    BOOL GetWithMessage(int nIndex, const WCHAR *pszRemote, const WCHAR *pszLocal, UINT uProgressMessage, int nMode,
                        CXError &error);
    /* A get of one regular file within limits: a remote directory is refused (error 8) before
     * anything is written, a file listed or found larger than the ceiling stops with error 17,
     * and the overall time limit stops the transfer with error 19.  No partial file is left. */
    BOOL GetFile(int nIndex, const WCHAR *pszRemote, const WCHAR *pszLocal, PFN_FTP_PROGRESS pfnProgress, int nMode,
                 void *pvData, const STFtpFileLimits &limits, CXError &error);
    BOOL Put(int nIndex, const WCHAR *pszLocal, const WCHAR *pszRemote, PFN_FTP_PROGRESS pfnProgress, int nMode,
             void *pvData, CXError &error);
    BOOL DeleteFile(int nIndex, const WCHAR *pszName, CXError &error);
    BOOL RenameFile(int nIndex, const WCHAR *pszFrom, const WCHAR *pszTo, CXError &error);
    BOOL CreateDirectory(int nIndex, const WCHAR *pszName, CXError &error);
    BOOL RemoveDirectory(int nIndex, const WCHAR *pszName, CXError &error);
    /* One listing at a time; the entry found is LastEntry(). */
    BOOL FindFirst(int nIndex, const WCHAR *pszPattern, CXError &error);
    BOOL FindNext(CXError &error);
    void FindClose();
    const FtpDirEntry &LastEntry() const { return m_lastEntry; }
    /* The sum of the sizes of every file below a remote directory. */
    BOOL GetDirectorySize(int nIndex, const WCHAR *pszDirectory, UINT64 &qwTotal, CXError &error);

private:
    struct STTransfer;
    struct STTreeItem;
    class CXWatch;
    CXFtpClient *ClientForMode(int nMode);
    CXFtpConnection *Take(int nIndex, CXError &error);
    BOOL FindRemoteEntry(CXFtpConnection *pConn, const std::u16string &path, FtpDirEntry &entry, CXError &error);
    BOOL ListDirectory(CXFtpConnection *pConn, const std::u16string &dir, std::vector<FtpDirEntry> &entries,
                       CXError &error);
    BOOL ListTree(CXFtpConnection *pConn, const std::u16string &remoteDir, const std::u16string &localDir, int nDepth,
                  std::vector<STTreeItem> &items, UINT64 &qwTotal, CXError &error);
    BOOL GetTree(CXFtpConnection *pConn, const std::u16string &localDir, const std::vector<STTreeItem> &items,
                 CXError &error);
    BOOL GetCore(int nIndex, const WCHAR *pszRemote, const WCHAR *pszLocal, STTransfer &transfer, CXError &error);
    BOOL GetUnderLock(CXFtpConnection *pConn, const std::u16string &remote, std::u16string local, CXError &error);
    BOOL TransferFile(CXFtpConnection *pConn, const std::u16string &remote, const std::u16string &local,
                      CXError &error);
    BOOL Progress(CXError &error);
    int AskProgress();
    BOOL OnData(const void *pv, DWORD cb, CXError &error) override;
    DWORD NextReadSize(DWORD cbBlock) override;
    BOOL ReadData(void *pv, DWORD cbMax, DWORD *pcbRead, CXError &error) override;
    BOOL OnSent(DWORD cb, CXError &error) override;

    std::vector<CXFtpClient *> m_clients;
    FtpDirEntry m_lastEntry = {};
    HINTERNET m_hFind = nullptr;
    CXFtpConnection *m_pFindConn = nullptr;
    STTransfer *m_pTransfer = nullptr;
    /* Counters of the current transfer; the watch thread reads them under m_progressLock. */
    DWORD m_dwDone = 0;
    DWORD m_dwTotal = 0;
    UINT64 m_qwDone = 0;
    std::mutex m_progressLock;
};

#endif /* KP_LAUNCHER_FTPCLIENT_H */
