/*
 * The FTP client (see FtpClient.h): one process-wide Internet session shared by every
 * connection, one process-wide table of sessions addressed by index, and the transfers that
 * stream a remote file into a local one (or back) 64000 bytes at a time.
 *
 * The session table hands out indexes under its lock; every operation takes its connection out
 * of the table with a reference, so a disconnect from another thread never frees a connection
 * in use.  A get into a directory checks every remote name before it writes anything: a name
 * that could climb out of the target or name a drive is refused with error 8.  The tree is
 * listed once; the files fetched and the local names written are those of that one listing.
 *
 * While a get runs, a watch thread (only when there is a callback or a time limit) asks the
 * callback every 250 ms when no block came, and watches the overall time limit.  It stops a
 * transfer by closing the connection's Internet handle, which the Internet library answers by
 * ending the waiting call at once; the get then reports why (21 cancelled, 19 time limit).
 */
#include "FtpClient.h"

#include "FileStream.h"
#include "LauncherGlue.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <new>
#include <thread>

namespace {

/* ---- the process-wide Internet session ---- */

std::mutex gSessionLock;
// Null while no session is open. Open, Connect and CloseSession read or change it under
// gSessionLock, and CloseSession sets it back to null so that the next Open makes a new handle.
HINTERNET ghInternet = nullptr;

/* ---- the process-wide session table ---- */

struct STSessionEntry {
    // Entries double as a linked free list. If index 2 is released while the list is empty, entry
    // 2 gets -1 and nFreeHead becomes 2; the next Connect takes index 2 again and nFreeHead goes
    // back to -1.
    int nLink;                /* -2 in use, else the next free entry (-1 none) */
    // Holds one reference while nLink is -2; null in a free entry.
    CXFtpConnection *pConn;
};

// The table belongs to the process, not to one CXFtpSessions object. Its lock is not recursive, so
// nothing that calls Take or Disconnect may run while it is held.
struct CXFtpSessionList {
    std::mutex lock;
    std::vector<STSessionEntry> entries;
    int nFreeHead = -1;
    int nLive = 0;
    static constexpr int knGrowth = 5;
};

CXFtpSessionList gSessions;

// Bounds the recursion of ListTree. A server whose directories lead back into themselves would
// otherwise be listed without end.
constexpr int knMaxTreeDepth = 64;

/* Each number has its row in the launcher's error table and its text in the launcher's message
 * block; the details add what failed (a name, the server's reply). */
void Raise(CXError &error, DWORD dwId, const WCHAR *pszDetail = nullptr)
{
    error.SetError(&gstComponentDesc, dwId);
    error.SetErrorId(dwId);
    if (pszDetail && pszDetail[0])
        error.AppendDetail(pszDetail);
}

// The server's last reply on this thread, or an empty text when there is none. A reply that does
// not fit the buffer with its terminator makes the call fail and also gives an empty text.
std::u16string ServerReply()
{
    WCHAR sz[257];
    DWORD dwError = 0, cch = 257;
    if (!InternetGetLastResponseInfoW(&dwError, sz, &cch))
        return std::u16string();
    return std::u16string(sz);
}

void RaiseWithReply(CXError &error, DWORD dwId, const WCHAR *pszName)
{
    Raise(error, dwId, pszName);
    std::u16string reply = ServerReply();
    if (!reply.empty())
        error.AppendDetail(reply.c_str());
}

// Turns the Internet library's find data into the table-free form that the callers keep. The whole
// entry is zeroed first, so nothing of an earlier name stays behind the terminator.
void FillEntry(const WIN32_FIND_DATAW &fd, FtpDirEntry &e)
{
    memset(&e, 0, sizeof e);
    // The mask keeps 0x10, FILE_ATTRIBUTE_DIRECTORY, on which bIsDirectory and with it the choice
    // between a file and a tree depend.
    e.dwAttributes = fd.dwFileAttributes & (0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x400 | 0x800);
    size_t n = 0;
    // Stops after MAX_PATH characters even when no terminator was found; the terminator may then
    // land at index MAX_PATH, so szName needs room for MAX_PATH + 1 characters.
    while (n < MAX_PATH && fd.cFileName[n]) {
        e.szName[n] = fd.cFileName[n];
        ++n;
    }
    e.szName[n] = 0;
    e.dwSizeHigh = fd.nFileSizeHigh;
    e.dwSizeLow = fd.nFileSizeLow;
    auto pack = [](const FILETIME &ft) { return (static_cast<UINT64>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; };
    e.qwCreation = pack(fd.ftCreationTime);
    e.qwLastAccess = pack(fd.ftLastAccessTime);
    e.qwLastWrite = pack(fd.ftLastWriteTime);
}

bool bIsDirectory(const FtpDirEntry &e) { return (e.dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// The cast comes before the shift because shifting a 32-bit value by 32 is undefined. High 1 and
// low 0 give 4294967296.
UINT64 SizeOf(const FtpDirEntry &e) { return (static_cast<UINT64>(e.dwSizeHigh) << 32) | e.dwSizeLow; }

bool bIsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

/* A remote name that may become the last component of a local path. */
bool bIsSafeLocalName(const WCHAR *psz)
{
    std::u16string name(psz);
    // An empty name, "." or ".." would make the joined path mean the target directory itself or
    // its parent instead of something inside it.
    if (name.empty() || name == u"." || name == u"..")
        return false;
    // Separators would add path levels, and a colon would name a drive or a stream of another
    // file. Both kinds of slash are refused because Windows takes either as a separator.
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':')
            return false;
    return true;
}

// An empty directory gives the bare name, which the server resolves against the connection's
// current directory. "/" and "a" give "/a", "/pub" and "a" give "/pub/a".
std::u16string JoinRemote(const std::u16string &dir, const std::u16string &name)
{
    if (dir.empty())
        return name;
    return bIsSeparator(dir.back()) ? dir + name : dir + u"/" + name;
}

std::u16string JoinLocal(const std::u16string &dir, const std::u16string &name)
{
    if (dir.empty())
        return name;
    return dir.back() == u'\\' ? dir + name : dir + u"\\" + name;
}

bool bIsLocalDirectory(const std::u16string &path)
{
    DWORD dw = GetFileAttributesW(path.c_str());
    return dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_DIRECTORY);
}

/* Creates every missing level of a local directory path. */
bool bCreateLocalPath(const std::u16string &path)
{
    // Each backslash ends a level, and the end of the path ends the last one. "C:\a\b" gives "C:"
    // at i = 2, which is skipped as a drive, then "C:\a" at i = 4 and the whole path at i = 6.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'\\')
            continue;
        std::u16string level = path.substr(0, i);
        if (level.empty() || level.back() == u':' || bIsLocalDirectory(level))
            continue;
        // ERROR_ALREADY_EXISTS is accepted because another process may have made the level since
        // the test above.
        if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    // Decides the result: it catches a plain file that bears the directory's name, and an empty
    // path, for which the loop does nothing, gives false.
    return bIsLocalDirectory(path);
}

} // namespace

// The state of one running transfer. It lives on the stack of the public method that started it,
// and m_pTransfer points to it so that the sink and source callbacks and the watch can reach it.
struct CXFtpSessions::STTransfer {
    PFN_FTP_PROGRESS pfnProgress = nullptr;
    void *pvData = nullptr;
    UINT uProgressMessage = 0;    /* the window variant's message, 0 none */
    bool bFileOnly = false;       /* a remote directory is refused */
    STFtpFileLimits limits;
    // The local file being written by a get or read by a put. In a tree TransferFile sets it anew
    // for each file.
    IXStream *pStream = nullptr;
    std::u16string localName;
    std::chrono::steady_clock::time_point lastAsk; /* the callback's last call (m_progressLock) */
    // Atomic because the watch thread writes it while the transfer thread reads it in Progress. 0
    // means not stopped.
    std::atomic<DWORD> dwStop{0}; /* set by the watch: the error that stopped the transfer */
};

/* One entry of a remote tree as listed, with the local name it becomes. */
struct CXFtpSessions::STTreeItem {
    std::u16string remote;
    std::u16string local;
    bool bDirectory;
};

/* The watch of one get (see the head of this file).  It never takes the connection's lock, so
 * it can act while the transfer thread waits inside the Internet library. */
class CXFtpSessions::CXWatch {
public:
    // Without a callback and a time limit there is nothing to watch, so no thread is started and
    // the destructor has nothing to join.
    CXWatch(CXFtpSessions &owner, STTransfer &transfer, HINTERNET hConnect)
        : m_owner(owner), m_transfer(transfer), m_hConnect(hConnect)
    {
        if (!transfer.pfnProgress && transfer.limits.dwTimeLimitMs == 0)
            return;
        // With a limit of 0 the deadline is already past, but Run looks at it only when the limit
        // is not 0.
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(transfer.limits.dwTimeLimitMs);
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::exception &) {
            /* No watch: the receive time-out still bounds every wait for data. */
        }
    }
    // Ends the thread and waits for it. After this the watch can no longer close the connection's
    // handle or touch the transfer. If the callback is running on the watch thread, the destructor
    // waits until it has returned, since Run holds m_lock outside its waits.
    ~CXWatch()
    {
        {
            // The flag is set under the lock that Run waits with; otherwise the notification could
            // fall between Run's test and its wait and be lost until the next tick.
            std::lock_guard<std::mutex> guard(m_lock);
            m_bEnd = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    CXWatch(const CXWatch &) = delete;
    CXWatch &operator=(const CXWatch &) = delete;

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            // Wakes every 50 ms, so a passed deadline is noticed soon after it falls due. The
            // callback is not asked that often: AskProgress holds it back to its own poll period.
            if (m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_bEnd; }))
                return;
            DWORD dwStop = 0;
            // The time limit is tested first, so once it has passed the callback is not asked any
            // more and the reason given is the limit.
            if (m_transfer.limits.dwTimeLimitMs && std::chrono::steady_clock::now() >= m_deadline)
                dwStop = FTPERR_READ_FAILED;
            else if (m_transfer.pfnProgress && !m_owner.AskProgress())
                dwStop = FTPERR_CANCELLED;
            if (dwStop) {
                // The reason must be stored before the handle is closed. Closing makes the
                // transfer thread's call fail at once, and GetCore then looks for the reason in
                // dwStop.
                m_transfer.dwStop = dwStop;
                InternetCloseHandle(m_hConnect);
                return;
            }
        }
    }

    CXFtpSessions &m_owner;
    STTransfer &m_transfer;
    HINTERNET m_hConnect;
    // Taken from the steady clock, so setting the system's time neither shortens nor lengthens the
    // limit.
    std::chrono::steady_clock::time_point m_deadline;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bEnd = false;
    std::thread m_thread;
};

LONG CXFtpConnection::Release()
{
    // The count is copied first because the object is gone after the delete and must not be read
    // for the return value.
    LONG n = --m_nRefCount;
    if (n == 0)
        delete this;
    return n;
}

/* ---- CXFtpClient ---- */

BOOL CXFtpClient::Open(BOOL *pbAlreadyOpen, CXError &error)
{
    // The lock covers both the test and the opening, so two threads that connect at the same time
    // share one handle. pbAlreadyOpen tells the caller whether the session was there before, which
    // Connect needs to undo its own opening only.
    std::lock_guard<std::mutex> guard(gSessionLock);
    if (pbAlreadyOpen)
        *pbAlreadyOpen = ghInternet != nullptr;
    if (!ghInternet)
        ghInternet = InternetOpenW(u"Corvan 18.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!ghInternet) {
        Raise(error, FTPERR_SESSION_NOT_OPENED);
        return FALSE;
    }
    m_bOpened = 1;
    return TRUE;
}

void CXFtpClient::CloseSession()
{
    std::lock_guard<std::mutex> guard(gSessionLock);
    if (ghInternet)
        InternetCloseHandle(ghInternet);
    ghInternet = nullptr;
    m_bOpened = 0;
}

// Opens the shared session if needed and logs in to the server. The caller gets a connection
// object that owns the handle, or null with the error set. The session is closed again after a
// refused connection only if this call opened it.
CXFtpConnection *CXFtpClient::Connect(const WCHAR *pszHost, INTERNET_PORT nPort, const WCHAR *pszUser,
                                      const WCHAR *pszPassword, BOOL bPassive, DWORD dwTimeoutMs, CXError &error)
{
    BOOL bWasOpen = FALSE;
    if (!Open(&bWasOpen, error))
        return nullptr;
    HINTERNET hSession;
    {
        std::lock_guard<std::mutex> guard(gSessionLock);
        hSession = ghInternet;
    }
    // Set on the session because the connection has no handle of its own yet, and InternetConnectW
    // already talks to an FTP server. The loop below then gives the new connection its own
    // time-outs, for sending and receiving as well.
    InternetSetOptionW(hSession, INTERNET_OPTION_CONNECT_TIMEOUT, &dwTimeoutMs, sizeof dwTimeoutMs);
    HINTERNET hConnect = InternetConnectW(hSession, pszHost, nPort, pszUser, pszPassword, INTERNET_SERVICE_FTP,
                                          bPassive ? INTERNET_FLAG_PASSIVE : 0, 0);
    if (hConnect) {
        for (DWORD opt : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
            InternetSetOptionW(hConnect, opt, &dwTimeoutMs, sizeof dwTimeoutMs);
        // With nothrow a lack of memory gives null here, so the handle can be closed and the
        // failure reported as an error number instead of an exception.
        auto *pConn = new (std::nothrow) CXFtpConnection(this, hConnect);
        if (pConn)
            return pConn;
        InternetCloseHandle(hConnect);
        Raise(error, FTPERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // Read at once, before another call can change it; it decides between a refused login and a
    // failed connection.
    DWORD dwError = GetLastError();
    bool bLogin = dwError == ERROR_INTERNET_INCORRECT_USER_NAME || dwError == ERROR_INTERNET_INCORRECT_PASSWORD ||
                  dwError == ERROR_INTERNET_LOGIN_FAILURE;
    Raise(error, bLogin ? FTPERR_LOGIN_REFUSED : FTPERR_CONNECTION_FAILED);
    // The details name host, user and port, for example "host user 21". The password is left out
    // on purpose and must stay out, as the error text may be shown.
    error.AppendDetailF(u"%s %s %d", pszHost ? pszHost : u"", pszUser ? pszUser : u"", static_cast<int>(nPort));
    std::u16string reply = ServerReply();
    if (!reply.empty())
        error.AppendDetail(reply.c_str());
    if (!bWasOpen)
        CloseSession();
    return nullptr;
}

// Takes the connection's lock, so it waits until an operation running on this connection is done
// before it closes the handle. The object itself lives on until its last reference is released,
// and a second call finds a null handle and reports success.
BOOL CXFtpClient::Disconnect(CXFtpConnection *pConn)
{
    std::lock_guard<std::recursive_mutex> guard(pConn->m_lock);
    BOOL bOk = pConn->m_hConnect ? InternetCloseHandle(pConn->m_hConnect) : TRUE;
    pConn->m_hConnect = nullptr;
    return bOk;
}

// Uses the handle without locking; CXFtpSessions holds the connection's lock around the call. The
// same holds for the rename and directory calls that follow.
BOOL CXFtpClient::DeleteFile(CXFtpConnection *pConn, const WCHAR *pszName, CXError &error)
{
    if (FtpDeleteFileW(pConn->m_hConnect, pszName))
        return TRUE;
    RaiseWithReply(error, FTPERR_DELETE_FAILED, pszName);
    return FALSE;
}

BOOL CXFtpClient::RenameFile(CXFtpConnection *pConn, const WCHAR *pszFrom, const WCHAR *pszTo, CXError &error)
{
    if (FtpRenameFileW(pConn->m_hConnect, pszFrom, pszTo))
        return TRUE;
    // Only the old name goes into the error, followed by the server's reply.
    RaiseWithReply(error, FTPERR_RENAME_FAILED, pszFrom);
    return FALSE;
}

BOOL CXFtpClient::CreateDirectory(CXFtpConnection *pConn, const WCHAR *pszName, CXError &error)
{
    if (FtpCreateDirectoryW(pConn->m_hConnect, pszName))
        return TRUE;
    RaiseWithReply(error, FTPERR_MKDIR_FAILED, pszName);
    return FALSE;
}

BOOL CXFtpClient::RemoveDirectory(CXFtpConnection *pConn, const WCHAR *pszName, CXError &error)
{
    if (FtpRemoveDirectoryW(pConn->m_hConnect, pszName))
        return TRUE;
    RaiseWithReply(error, FTPERR_RMDIR_FAILED, pszName);
    return FALSE;
}

BOOL CXFtpClient::GetCurrentDirectory(CXFtpConnection *pConn, std::u16string &out, CXError &error)
{
    WCHAR sz[MAX_PATH + 1];
    DWORD cch = MAX_PATH + 1;
    if (!FtpGetCurrentDirectoryW(pConn->m_hConnect, sz, &cch)) {
        Raise(error, FTPERR_CURDIR_NOT_READ);
        return FALSE;
    }
    out = sz;
    return TRUE;
}

BOOL CXFtpClient::SetCurrentDirectory(CXFtpConnection *pConn, const WCHAR *pszName, CXError &error)
{
    if (FtpSetCurrentDirectoryW(pConn->m_hConnect, pszName))
        return TRUE;
    RaiseWithReply(error, FTPERR_CHDIR_FAILED, pszName);
    return FALSE;
}

// Null has two meanings. When nothing matched, no error is raised and the last error is
// ERROR_NO_MORE_FILES; on a real failure the error is set. ListDirectory relies on this to tell an
// empty directory from one that could not be read.
HINTERNET CXFtpClient::FindFirst(CXFtpConnection *pConn, const WCHAR *pszPattern, FtpDirEntry &entry, CXError &error)
{
    WIN32_FIND_DATAW fd;
    // The reload flag makes the library ask the server instead of answering from its cache, so
    // sizes and names are current.
    HINTERNET h = FtpFindFirstFileW(pConn->m_hConnect, pszPattern, &fd, INTERNET_FLAG_RELOAD, 0);
    if (!h) {
        DWORD dwError = GetLastError();
        if (dwError != ERROR_NO_MORE_FILES)
            RaiseWithReply(error, FTPERR_REMOTE_NOT_FOUND, pszPattern);
        // Raising the error and fetching the reply may change the last error, so the saved value
        // is put back for the caller.
        SetLastError(dwError);
        return nullptr;
    }
    FillEntry(fd, entry);
    return h;
}

BOOL CXFtpClient::FindNext(HINTERNET hFind, FtpDirEntry &entry)
{
    WIN32_FIND_DATAW fd;
    if (!InternetFindNextFileW(hFind, &fd))
        return FALSE;
    FillEntry(fd, entry);
    return TRUE;
}

void CXFtpClient::FindClose(HINTERNET hFind)
{
    if (hFind)
        InternetCloseHandle(hFind);
}

// Pulls the remote file and pushes each block into the sink. The sink chooses how much to ask for,
// and stops the transfer by returning FALSE after it has set the error itself. CXFtpSessions
// passes itself as the sink.
BOOL CXFtpClient::Download(CXFtpConnection *pConn, const WCHAR *pszRemote, BOOL bText, IXFtpSink &sink,
                           CXError &error)
{
    DWORD dwFlags = INTERNET_FLAG_RELOAD | (bText ? FTP_TRANSFER_TYPE_ASCII : FTP_TRANSFER_TYPE_BINARY);
    HINTERNET hFile = FtpOpenFileW(pConn->m_hConnect, pszRemote, GENERIC_READ, dwFlags, 0);
    if (!hFile) {
        RaiseWithReply(error, FTPERR_REMOTE_NOT_FOUND, pszRemote);
        return FALSE;
    }
    auto *pBuffer = new (std::nothrow) uint8_t[kcbFtpTransferBlock];
    BOOL bOk = FALSE;
    if (!pBuffer) {
        Raise(error, FTPERR_OUT_OF_MEMORY);
    } else {
        for (;;) {
            DWORD cb = 0;
            if (!InternetReadFile(hFile, pBuffer, sink.NextReadSize(kcbFtpTransferBlock), &cb)) {
                RaiseWithReply(error, FTPERR_READ_FAILED, pszRemote);
                break;
            }
            // A successful read of 0 bytes is the end of the file. An empty file arrives here on
            // the first pass and counts as success.
            if (cb == 0) {
                bOk = TRUE;
                break;
            }
            if (!sink.OnData(pBuffer, cb, error))
                break;
        }
    }
    // Closed on every path: the library allows no other FTP operation on the connection while a
    // file handle is open, so the next file of a tree could not be opened.
    InternetCloseHandle(hFile);
    delete[] pBuffer;
    return bOk;
}

// The mirror of Download: the source fills the buffer, the block goes to the server, and OnSent
// counts it and may cancel. A source that reads 0 bytes ends the upload.
BOOL CXFtpClient::Upload(CXFtpConnection *pConn, const WCHAR *pszRemote, BOOL bText, IXFtpSource &source,
                         CXError &error)
{
    DWORD dwFlags = bText ? FTP_TRANSFER_TYPE_ASCII : FTP_TRANSFER_TYPE_BINARY;
    HINTERNET hFile = FtpOpenFileW(pConn->m_hConnect, pszRemote, GENERIC_WRITE, dwFlags, 0);
    if (!hFile) {
        RaiseWithReply(error, FTPERR_NOT_CREATED, pszRemote);
        return FALSE;
    }
    auto *pBuffer = new (std::nothrow) uint8_t[kcbFtpTransferBlock];
    BOOL bOk = FALSE;
    if (!pBuffer) {
        Raise(error, FTPERR_OUT_OF_MEMORY);
    } else {
        for (;;) {
            DWORD cbRead = 0, cbWritten = 0;
            if (!source.ReadData(pBuffer, kcbFtpTransferBlock, &cbRead, error))
                break;
            if (cbRead == 0) {
                bOk = TRUE;
                break;
            }
            // A block that was only partly taken counts as a failure, since the rest of it would
            // be missing from the remote file.
            if (!InternetWriteFile(hFile, pBuffer, cbRead, &cbWritten) || cbWritten != cbRead) {
                RaiseWithReply(error, FTPERR_WRITE_FAILED, pszRemote);
                break;
            }
            if (!source.OnSent(cbWritten, error))
                break;
        }
    }
    // The end of the upload is settled at the close, so a failing close turns a success into a
    // failure. The test of bOk keeps an earlier error from being overwritten. The close must also
    // come before the delete below, which needs the connection free.
    if (!InternetCloseHandle(hFile) && bOk) {
        RaiseWithReply(error, FTPERR_WRITE_FAILED, pszRemote);
        bOk = FALSE;
    }
    delete[] pBuffer;
    /* Half a file on the server is worse than none. */
    if (!bOk)
        FtpDeleteFileW(pConn->m_hConnect, pszRemote);
    return bOk;
}

/* ---- CXFtpSessions ---- */

CXFtpSessions::~CXFtpSessions()
{
    CXError error(&gstComponentDesc);
    DisconnectAll(error);
}

// Makes the object's client on first use and returns one that takes the mode. Null means either no
// memory or no client for the mode; Connect reports both with the same number.
CXFtpClient *CXFtpSessions::ClientForMode(int nMode)
{
    if (m_clients.empty()) {
        auto *p = new (std::nothrow) CXFtpClient();
        if (!p)
            return nullptr;
        m_clients.push_back(p);
    }
    for (CXFtpClient *p : m_clients)
        if (p->SupportsMode(nMode))
            return p;
    return nullptr;
}

int CXFtpSessions::Connect(const WCHAR *pszServer, const WCHAR *pszUser, const WCHAR *pszPassword,
                           INTERNET_PORT nPort, BOOL bPassive, DWORD dwTimeoutMs, CXError &error)
{
    std::u16string text = pszServer ? pszServer : u"";
    int nMode = 0;
    size_t sep = text.find(u"://");
    if (sep != std::u16string::npos) {
        std::u16string prefix = text.substr(0, sep);
        // Only A to Z are folded, which is enough for the prefixes below and does not depend on
        // the locale.
        for (char16_t &c : prefix)
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c - u'A' + u'a');
        // The position in this list is the mode number passed to ClientForMode, so the order must
        // not change.
        static const char16_t *const kPrefixes[] = {u"ftp", u"ftpes", u"ftps", u"sftp"};
        for (int i = 0; i < 4; ++i) {
            if (prefix == kPrefixes[i]) {
                nMode = i;
                text.erase(0, sep + 3);
                break;
            }
        }
    }
    std::u16string host = text, initialDir;
    size_t slash = text.find(u'/');
    if (slash != std::u16string::npos) {
        host = text.substr(0, slash);
        // The slash stays with the directory, so the path is absolute on the server.
        initialDir = text.substr(slash);
    }
    CXFtpClient *pClient = ClientForMode(nMode);
    if (!pClient) {
        Raise(error, FTPERR_NO_CLIENT);
        return -1;
    }
    CXFtpConnection *pConn = pClient->Connect(host.c_str(), nPort, pszUser, pszPassword, bPassive, dwTimeoutMs, error);
    if (!pConn)
        return -1;
    int nIndex;
    {
        std::lock_guard<std::mutex> guard(gSessions.lock);
        // Reuses the most recently freed index before the table grows, so an index kept after its
        // Disconnect may later mean another session.
        if (gSessions.nFreeHead >= 0) {
            nIndex = gSessions.nFreeHead;
            gSessions.nFreeHead = gSessions.entries[static_cast<size_t>(nIndex)].nLink;
        } else {
            nIndex = static_cast<int>(gSessions.entries.size());
            if (gSessions.entries.size() == gSessions.entries.capacity())
                gSessions.entries.reserve(gSessions.entries.size() + CXFtpSessionList::knGrowth);
            gSessions.entries.push_back({-1, nullptr});
        }
        // The table takes over the reference the connection was made with, which is why there is
        // no AddRef here. Disconnect gives it back.
        gSessions.entries[static_cast<size_t>(nIndex)] = {-2, pConn};
        ++gSessions.nLive;
    }
    // Runs after the table lock is released, because it goes through Take, which locks the table
    // itself. When it fails, the session is removed again with a separate error object, so the
    // caller sees why the directory change failed.
    if (!initialDir.empty() && !SetCurrentDirectory(nIndex, initialDir.c_str(), error)) {
        CXError ignored(&gstComponentDesc);
        Disconnect(nIndex, ignored);
        return -1;
    }
    return nIndex;
}

// Looks up an index and returns its connection with an added reference, which the caller must
// release. The reference is added while the table is locked; otherwise a Disconnect on another
// thread could free the connection between the lookup and the AddRef.
CXFtpConnection *CXFtpSessions::Take(int nIndex, CXError &error)
{
    std::lock_guard<std::mutex> guard(gSessions.lock);
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= gSessions.entries.size() ||
        gSessions.entries[static_cast<size_t>(nIndex)].nLink != -2) {
        Raise(error, FTPERR_BAD_SESSION);
        return nullptr;
    }
    CXFtpConnection *pConn = gSessions.entries[static_cast<size_t>(nIndex)].pConn;
    pConn->AddRef();
    return pConn;
}

// Closes the connection first and frees the entry afterwards, without holding the table lock while
// it waits for a running operation. Two references are involved: the one Take added and the
// table's own.
BOOL CXFtpSessions::Disconnect(int nIndex, CXError &error)
{
    CXFtpConnection *pConn = Take(nIndex, error);
    if (!pConn)
        return FALSE;
    // An open find holds a handle and a reference of its own on the connection; both must go
    // before the connection is closed.
    if (m_pFindConn == pConn)
        FindClose();
    // Copied because pConn may be deleted by the last Release below, while the client is still
    // needed after it.
    CXFtpClient *pClient = pConn->m_pClient;
    pClient->Disconnect(pConn);
    bool bClientStillUsed = false;
    {
        std::lock_guard<std::mutex> guard(gSessions.lock);
        STSessionEntry &e = gSessions.entries[static_cast<size_t>(nIndex)];
        // Another thread may have disconnected the same index since Take, and the entry may even
        // hold a new connection by now. Only the thread that still finds its own connection frees
        // the entry, so the table's reference is released once.
        if (e.nLink == -2 && e.pConn == pConn) {
            e = {gSessions.nFreeHead, nullptr};
            gSessions.nFreeHead = nIndex;
            --gSessions.nLive;
            pConn->Release(); /* the table's reference */
        }
        for (const STSessionEntry &other : gSessions.entries)
            if (other.nLink == -2 && other.pConn->m_pClient == pClient)
                bClientStillUsed = true;
    }
    pConn->Release();
    if (!bClientStillUsed)
        pClient->CloseSession();
    return TRUE;
}

// Closes the sessions made through this object's clients and leaves those of other CXFtpSessions
// objects in the table. It reports success even when single disconnects fail.
BOOL CXFtpSessions::DisconnectAll(CXError &error)
{
    (void)error;
    // The indexes are collected first because Disconnect locks the table itself and would block
    // for good if called inside this block.
    std::vector<int> mine;
    {
        std::lock_guard<std::mutex> guard(gSessions.lock);
        for (size_t i = 0; i < gSessions.entries.size(); ++i) {
            const STSessionEntry &e = gSessions.entries[i];
            for (CXFtpClient *p : m_clients)
                if (e.nLink == -2 && e.pConn->m_pClient == p)
                    mine.push_back(static_cast<int>(i));
        }
    }
    CXError ignored(&gstComponentDesc);
    for (int n : mine)
        Disconnect(n, ignored);
    for (CXFtpClient *p : m_clients) {
        p->CloseSession();
        delete p;
    }
    m_clients.clear();
    return TRUE;
}

// The pattern of the operations here: take a reference, lock the connection, make the client call,
// unlock, release.
BOOL CXFtpSessions::SetCurrentDirectory(int nIndex, const WCHAR *pszDirectory, CXError &error)
{
    CXFtpConnection *pConn = Take(nIndex, error);
    if (!pConn)
        return FALSE;
    BOOL bOk;
    {
        std::lock_guard<std::recursive_mutex> guard(pConn->m_lock);
        bOk = pConn->m_pClient->SetCurrentDirectory(pConn, pszDirectory, error);
    }
    // Must stay outside the block above: this may delete the connection, and its mutex must not be
    // destroyed while the guard still holds it.
    pConn->Release();
    return bOk;
}

BOOL CXFtpSessions::GetCurrentDirectory(int nIndex, std::u16string &out, CXError &error)
{
    CXFtpConnection *pConn = Take(nIndex, error);
    if (!pConn)
        return FALSE;
    BOOL bOk;
    {
        std::lock_guard<std::recursive_mutex> guard(pConn->m_lock);
        bOk = pConn->m_pClient->GetCurrentDirectory(pConn, out, error);
    }
    pConn->Release();
    return bOk;
}

/* Simple operations: one client call under the connection's lock. */
#define KP_FTP_SIMPLE(call)                                                                                            \
    CXFtpConnection *pConn = Take(nIndex, error);                                                                      \
    if (!pConn)                                                                                                        \
        return FALSE;                                                                                                  \
    BOOL bOk;                                                                                                          \
    {                                                                                                                  \
        std::lock_guard<std::recursive_mutex> guard(pConn->m_lock);                                                    \
        bOk = pConn->m_pClient->call;                                                                                  \
    }                                                                                                                  \
    pConn->Release();                                                                                                  \
    return bOk

BOOL CXFtpSessions::DeleteFile(int nIndex, const WCHAR *pszName, CXError &error)
{
    // The argument names pConn, which the macro itself declares; the macro also supplies the
    // return, so nothing can follow it in the body.
    KP_FTP_SIMPLE(DeleteFile(pConn, pszName, error));
}

BOOL CXFtpSessions::RenameFile(int nIndex, const WCHAR *pszFrom, const WCHAR *pszTo, CXError &error)
{
    KP_FTP_SIMPLE(RenameFile(pConn, pszFrom, pszTo, error));
}

BOOL CXFtpSessions::CreateDirectory(int nIndex, const WCHAR *pszName, CXError &error)
{
    KP_FTP_SIMPLE(CreateDirectory(pConn, pszName, error));
}

BOOL CXFtpSessions::RemoveDirectory(int nIndex, const WCHAR *pszName, CXError &error)
{
    KP_FTP_SIMPLE(RemoveDirectory(pConn, pszName, error));
}

#undef KP_FTP_SIMPLE

// The object keeps one find at a time, so an earlier one is closed first. The entry found is left
// in m_lastEntry, where FindNext puts the following ones. FALSE without an error set means that
// nothing matched.
BOOL CXFtpSessions::FindFirst(int nIndex, const WCHAR *pszPattern, CXError &error)
{
    FindClose();
    CXFtpConnection *pConn = Take(nIndex, error);
    if (!pConn)
        return FALSE;
    {
        std::lock_guard<std::recursive_mutex> guard(pConn->m_lock);
        m_hFind = pConn->m_pClient->FindFirst(pConn, pszPattern, m_lastEntry, error);
    }
    if (!m_hFind) {
        pConn->Release();
        return FALSE;
    }
    m_pFindConn = pConn; /* keeps the reference until FindClose */
    return TRUE;
}

BOOL CXFtpSessions::FindNext(CXError &error)
{
    if (!m_hFind || !m_pFindConn) {
        Raise(error, FTPERR_BAD_SESSION);
        return FALSE;
    }
    return m_pFindConn->m_pClient->FindNext(m_hFind, m_lastEntry);
}

// May be called at any time, also twice or without an open find. The handle is closed before the
// reference is released, because the client is reached through the connection.
void CXFtpSessions::FindClose()
{
    if (m_pFindConn) {
        m_pFindConn->m_pClient->FindClose(m_hFind);
        m_pFindConn->Release();
    }
    m_hFind = nullptr;
    m_pFindConn = nullptr;
}

// Reads the complete listing into memory and closes the find before it returns. ListTree depends
// on that: the library allows only one open find per connection, so a subdirectory could not be
// listed while its parent's find was open.
BOOL CXFtpSessions::ListDirectory(CXFtpConnection *pConn, const std::u16string &dir, std::vector<FtpDirEntry> &entries,
                                  CXError &error)
{
    FtpDirEntry e;
    std::u16string pattern = JoinRemote(dir, u"*");
    HINTERNET h = pConn->m_pClient->FindFirst(pConn, pattern.c_str(), e, error);
    // Relies on the client's FindFirst putting the last error back. ERROR_NO_MORE_FILES gives TRUE
    // with no entries added.
    if (!h)
        return GetLastError() == ERROR_NO_MORE_FILES; /* an empty directory is no failure */
    do {
        entries.push_back(e);
    } while (pConn->m_pClient->FindNext(h, e));
    pConn->m_pClient->FindClose(h);
    return TRUE;
}

// Finds out whether a remote path exists and whether it is a file or a directory, by listing its
// parent. "/pub/fw.cab" becomes directory "/pub" and name "fw.cab". The connection's current
// directory is changed for the search and put back afterwards.
BOOL CXFtpSessions::FindRemoteEntry(CXFtpConnection *pConn, const std::u16string &pathIn, FtpDirEntry &entry,
                                    CXError &error)
{
    // The name becomes part of a search pattern below, so a wildcard in it would match other
    // files.
    if (pathIn.empty() || pathIn.find_first_of(u"*?") != std::u16string::npos) {
        Raise(error, FTPERR_REMOTE_NOT_FOUND, pathIn.c_str());
        return FALSE;
    }
    // The root has no parent in which it could be found, so its entry is made up here.
    if (pathIn.size() == 1 && bIsSeparator(pathIn[0])) {
        memset(&entry, 0, sizeof entry);
        entry.dwAttributes = FILE_ATTRIBUTE_DIRECTORY;
        entry.szName[0] = u'/';
        return TRUE;
    }
    std::u16string path = pathIn;
    if (bIsSeparator(path.back()))
        path.pop_back();
    size_t cut = path.find_last_of(u"/\\");
    std::u16string dir = cut == std::u16string::npos ? u"" : path.substr(0, cut + 1);
    std::u16string name = cut == std::u16string::npos ? path : path.substr(cut + 1);
    // The size test keeps the root: "/fw.cab" is cut into "/" and "fw.cab", and removing the slash
    // would leave no directory to change to.
    if (dir.size() > 1 && bIsSeparator(dir.back()))
        dir.pop_back();
    std::u16string current;
    if (!pConn->m_pClient->GetCurrentDirectory(pConn, current, error))
        return FALSE;
    bool bChanged = false;
    if (!dir.empty() && dir != current) {
        if (!pConn->m_pClient->SetCurrentDirectory(pConn, dir.c_str(), error)) {
            Raise(error, FTPERR_REMOTE_NOT_FOUND, pathIn.c_str());
            return FALSE;
        }
        bChanged = true;
    }
    bool bFound = false;
    FtpDirEntry e;
    // The pattern may bring more than the wanted name: "fw*" also matches "fw.cab" and "fw2". Only
    // an exact match, upper and lower case included, is accepted.
    std::u16string pattern = name + u"*";
    HINTERNET h = pConn->m_pClient->FindFirst(pConn, pattern.c_str(), e, error);
    if (h) {
        do {
            if (name == e.szName) {
                entry = e;
                bFound = true;
                break;
            }
        } while (pConn->m_pClient->FindNext(h, e));
        pConn->m_pClient->FindClose(h);
    }
    // Without this, a relative path used later on the connection would be resolved against the
    // wrong directory. A failure here is ignored so that it does not hide the result of the
    // search.
    if (bChanged) {
        CXError ignored(&gstComponentDesc);
        pConn->m_pClient->SetCurrentDirectory(pConn, current.c_str(), ignored);
    }
    if (!bFound) {
        Raise(error, FTPERR_REMOTE_NOT_FOUND, pathIn.c_str());
        return FALSE;
    }
    return TRUE;
}

/* Lists a remote tree once, depth first, each directory before what it holds: every name is
 * checked here, and the items carry the names that the get will write. */
BOOL CXFtpSessions::ListTree(CXFtpConnection *pConn, const std::u16string &remoteDir, const std::u16string &localDir,
                             int nDepth, std::vector<STTreeItem> &items, UINT64 &qwTotal, CXError &error)
{
    // The top directory has depth 0, so levels 0 to 64 are listed and a directory at depth 65
    // fails the whole listing.
    if (nDepth > knMaxTreeDepth) {
        Raise(error, FTPERR_REMOTE_NOT_FOUND, remoteDir.c_str());
        return FALSE;
    }
    std::vector<FtpDirEntry> entries;
    if (!ListDirectory(pConn, remoteDir, entries, error))
        return FALSE;
    for (const FtpDirEntry &e : entries) {
        // One refused name fails the whole tree. As GetUnderLock lists before it writes, nothing
        // local has been made by then.
        if (!bIsSafeLocalName(e.szName)) {
            Raise(error, FTPERR_REMOTE_NOT_FOUND, e.szName);
            return FALSE;
        }
        STTreeItem item{JoinRemote(remoteDir, e.szName), JoinLocal(localDir, e.szName), bIsDirectory(e)};
        // Entered before the recursion, so GetTree makes a directory before it writes the files
        // inside.
        items.push_back(item);
        if (!item.bDirectory)
            qwTotal += SizeOf(e);
        else if (!ListTree(pConn, item.remote, item.local, nDepth + 1, items, qwTotal, error))
            return FALSE;
    }
    return TRUE;
}

// Uses the listing of a get with an empty local directory, so it also fails on a name that a get
// would refuse. qwTotal is the sum of the file sizes the server lists.
BOOL CXFtpSessions::GetDirectorySize(int nIndex, const WCHAR *pszDirectory, UINT64 &qwTotal, CXError &error)
{
    CXFtpConnection *pConn = Take(nIndex, error);
    if (!pConn)
        return FALSE;
    qwTotal = 0;
    BOOL bOk;
    {
        std::lock_guard<std::recursive_mutex> guard(pConn->m_lock);
        std::vector<STTreeItem> items;
        bOk = ListTree(pConn, pszDirectory ? pszDirectory : u"", u"", 0, items, qwTotal, error);
    }
    pConn->Release();
    return bOk;
}

/* The watch's question: the callback's answer when it was not asked for a poll period, else
 * 1.  Serialised with the transfer thread's own calls. */
int CXFtpSessions::AskProgress()
{
    std::lock_guard<std::mutex> guard(m_progressLock);
    // Valid here because GetCore sets m_pTransfer before the watch starts and clears it only after
    // the watch has been joined.
    STTransfer &t = *m_pTransfer;
    auto now = std::chrono::steady_clock::now();
    if (now - t.lastAsk < std::chrono::milliseconds(kdwFtpProgressPollMs))
        return 1;
    // Noted before the call, so the period counts from the start of one question to the next.
    t.lastAsk = now;
    return t.pfnProgress(m_dwDone, m_dwTotal, t.pvData);
}

// Called after each block. FALSE stops the transfer, either because the watch has already stopped
// it or because the callback or the window answered 0. Without a callback and a message it goes
// on.
BOOL CXFtpSessions::Progress(CXError &error)
{
    if (!m_pTransfer)
        return TRUE;
    STTransfer &t = *m_pTransfer;
    if (t.dwStop)
        return FALSE; /* the watch stopped it; the get reports why */
    int nGoOn = 1;
    if (t.pfnProgress) {
        // The watch may ask the same callback from its own thread, so this lock keeps the two
        // calls apart. It is not recursive: a callback must not start another get on this object,
        // because GetCore takes the lock too.
        std::lock_guard<std::mutex> guard(m_progressLock);
        t.lastAsk = std::chrono::steady_clock::now();
        nGoOn = t.pfnProgress(m_dwDone, m_dwTotal, t.pvData);
    } else if (t.uProgressMessage) {
        // SendMessageW waits for the window's answer, so the transfer stands still while the
        // window handles the message.
        nGoOn = SendMessageW(GetForegroundWindow(), t.uProgressMessage, static_cast<WPARAM>(m_dwTotal),
                             static_cast<LPARAM>(m_dwDone)) != 0;
    }
    if (nGoOn)
        return TRUE;
    Raise(error, FTPERR_CANCELLED);
    return FALSE;
}

// Asks for at most one byte more than the ceiling allows, so an oversized file is noticed without
// reading a full block beyond it. With a ceiling of 100000 and blocks of 64000, the first read
// asks for 64000 and the next, after 64000 bytes, for 36001. A file of exactly 100000 bytes then
// gets a read of 1, which finds the end.
DWORD CXFtpSessions::NextReadSize(DWORD cbBlock)
{
    UINT64 cbMax = m_pTransfer ? m_pTransfer->limits.cbMax : 0;
    if (cbMax == 0 || m_qwDone >= cbMax)
        return cbMax == 0 ? cbBlock : 1;
    UINT64 cbLeft = cbMax - m_qwDone + 1;
    return cbLeft < cbBlock ? static_cast<DWORD>(cbLeft) : cbBlock;
}

BOOL CXFtpSessions::OnData(const void *pv, DWORD cb, CXError &error)
{
    const STTransfer &t = *m_pTransfer;
    // Tested before the write, so the local file never grows beyond the ceiling. A ceiling of 0
    // means none.
    if (t.limits.cbMax && m_qwDone + cb > t.limits.cbMax) {
        /* Whatever the listing said: the ceiling holds for the bytes that come. */
        Raise(error, FTPERR_FILE_TOO_LARGE, t.localName.c_str());
        return FALSE;
    }
    DWORD cbWritten = 0;
    if (!t.pStream->Write(pv, cb, &cbWritten) || cbWritten != cb) {
        Raise(error, FTPERR_WRITE_FAILED, t.localName.c_str());
        return FALSE;
    }
    {
        // The watch reads m_dwDone under the same lock when it calls the callback. m_qwDone is
        // used on the transfer thread alone and needs none.
        std::lock_guard<std::mutex> guard(m_progressLock);
        m_dwDone += cb;
    }
    m_qwDone += cb;
    return Progress(error);
}

BOOL CXFtpSessions::ReadData(void *pv, DWORD cbMax, DWORD *pcbRead, CXError &error)
{
    if (!m_pTransfer->pStream->Read(pv, cbMax, pcbRead)) {
        Raise(error, FTPERR_READ_FAILED, m_pTransfer->localName.c_str());
        return FALSE;
    }
    return TRUE;
}

BOOL CXFtpSessions::OnSent(DWORD cb, CXError &error)
{
    // Needs no lock, unlike the count in OnData, because Put starts no watch.
    m_dwDone += cb;
    return Progress(error);
}

// Fetches one file into one local file through Download, with this object as the sink. On failure
// the local file is deleted, so a partial file is not left to be taken for a whole one.
BOOL CXFtpSessions::TransferFile(CXFtpConnection *pConn, const std::u16string &remote, const std::u16string &local,
                                 CXError &error)
{
    auto *pStream = new (std::nothrow) IXStream;
    if (!pStream) {
        Raise(error, FTPERR_OUT_OF_MEMORY);
        return FALSE;
    }
    pStream->AddRef();
    // CREATE_ALWAYS replaces a file that is already there, and share mode 0 keeps other programs
    // from opening it while it is incomplete.
    if (!pStream->Open(local.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN)) {
        pStream->Release();
        Raise(error, FTPERR_NOT_CREATED, local.c_str());
        return FALSE;
    }
    m_pTransfer->pStream = pStream;
    m_pTransfer->localName = local;
    BOOL bOk = pConn->m_pClient->Download(pConn, remote.c_str(), FALSE, *this, error);
    // The stream must be closed before the delete below, since an open handle without delete
    // sharing would make it fail.
    pStream->Close();
    pStream->Release();
    m_pTransfer->pStream = nullptr;
    if (!bOk)
        DeleteFileW(local.c_str());
    return bOk;
}

/* Writes a listed tree: its directories, and its files by the names that were checked. */
BOOL CXFtpSessions::GetTree(CXFtpConnection *pConn, const std::u16string &localDir,
                            const std::vector<STTreeItem> &items, CXError &error)
{
    if (!bCreateLocalPath(localDir)) {
        Raise(error, FTPERR_NOT_CREATED, localDir.c_str());
        return FALSE;
    }
    // The listing's order is kept, so each directory exists before its files. A failure stops the
    // loop; files finished before it stay on disk.
    for (const STTreeItem &item : items) {
        if (item.bDirectory && !bCreateLocalPath(item.local)) {
            Raise(error, FTPERR_NOT_CREATED, item.local.c_str());
            return FALSE;
        }
        if (!item.bDirectory && !TransferFile(pConn, item.remote, item.local, error))
            return FALSE;
    }
    return TRUE;
}

BOOL CXFtpSessions::GetUnderLock(CXFtpConnection *pConn, const std::u16string &remote, std::u16string local,
                                 CXError &error)
{
    STTransfer &t = *m_pTransfer;
    FtpDirEntry entry;
    if (!FindRemoteEntry(pConn, remote, entry, error))
        return FALSE;
    if (!bIsDirectory(entry)) {
        // Sizes of 4 GB and more are refused because the progress counts have 32 bits. The listed
        // size is only the early test; OnData applies the ceiling again to the bytes that arrive.
        if (entry.dwSizeHigh != 0 || (t.limits.cbMax && SizeOf(entry) > t.limits.cbMax)) {
            Raise(error, FTPERR_FILE_TOO_LARGE, remote.c_str());
            return FALSE;
        }
        {
            std::lock_guard<std::mutex> guard(m_progressLock);
            m_dwTotal = entry.dwSizeLow;
        }
        // An existing directory as the target means "put it in there under its remote name":
        // "C:\t" and "fw.cab" give "C:\t\fw.cab". Otherwise the local path is the file's own name.
        // The name comes from the server, so it is checked before it is joined.
        if (bIsLocalDirectory(local)) {
            if (!bIsSafeLocalName(entry.szName)) {
                Raise(error, FTPERR_REMOTE_NOT_FOUND, entry.szName);
                return FALSE;
            }
            local = JoinLocal(local, entry.szName);
        }
        return TransferFile(pConn, remote, local, error);
    }
    if (t.bFileOnly) {
        Raise(error, FTPERR_REMOTE_NOT_FOUND, remote.c_str());
        return FALSE;
    }
    std::u16string remoteDir =
        remote.size() > 1 && bIsSeparator(remote.back()) ? remote.substr(0, remote.size() - 1) : remote;
    std::vector<STTreeItem> items;
    UINT64 qwTotal = 0;
    // The complete listing comes before the first local write, so a refused name, too deep a tree
    // or too large a total leaves the target untouched.
    if (!ListTree(pConn, remoteDir, local, 0, items, qwTotal, error))
        return FALSE;
    // The total must fit the 32-bit count: 0x100000000 would be shown as 0.
    if (qwTotal > 0xFFFFFFFFull) {
        Raise(error, FTPERR_FILE_TOO_LARGE, remote.c_str());
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(m_progressLock);
        m_dwTotal = static_cast<DWORD>(qwTotal);
    }
    return GetTree(pConn, local, items, error);
}

// The common part of the gets. The progress counts and m_pTransfer belong to the object, so one
// CXFtpSessions object can run only one transfer at a time, even on different connections.
BOOL CXFtpSessions::GetCore(int nIndex, const WCHAR *pszRemote, const WCHAR *pszLocal, STTransfer &transfer,
                            CXError &error)
{
    CXFtpConnection *pConn = Take(nIndex, error);
    if (!pConn)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(m_progressLock);
        m_dwDone = 0;
        m_dwTotal = 0;
        // Starts the poll period now, so the watch does not ask the callback before a full period
        // has passed without a block.
        transfer.lastAsk = std::chrono::steady_clock::now();
    }
    m_qwDone = 0;
    m_pTransfer = &transfer;
    BOOL bOk;
    {
        std::lock_guard<std::recursive_mutex> guard(pConn->m_lock);
        // Declared after the guard, so it is destroyed first: the watch has ended before the
        // connection is unlocked, and it cannot close the handle under the next operation. dwStop
        // is final from then on.
        CXWatch watch(*this, transfer, pConn->m_hConnect);
        bOk = GetUnderLock(pConn, pszRemote ? pszRemote : u"", pszLocal ? pszLocal : u"", error);
    }
    // A stop that came too late to make the get fail is ignored, and the get counts as done.
    if (!bOk && transfer.dwStop) {
        /* The watch closed the connection: the failure the waiting call saw is its doing. */
        Raise(error, transfer.dwStop, pszRemote);
        // The limit shares its number with an ordinary read failure; this detail tells the two
        // apart.
        if (transfer.dwStop == FTPERR_READ_FAILED)
            error.AppendDetail(u"time limit");
    }
    m_pTransfer = nullptr;
    pConn->Release();
    return bOk;
}

BOOL CXFtpSessions::Get(int nIndex, const WCHAR *pszRemote, const WCHAR *pszLocal, PFN_FTP_PROGRESS pfnProgress,
                        int nMode, void *pvData, CXError &error)
{
    (void)nMode; /* packages and trees are bytes: text mode would change them */
    STTransfer transfer;
    transfer.pfnProgress = pfnProgress;
    transfer.pvData = pvData;
    return GetCore(nIndex, pszRemote, pszLocal, transfer, error);
}

BOOL CXFtpSessions::GetWithMessage(int nIndex, const WCHAR *pszRemote, const WCHAR *pszLocal, UINT uProgressMessage,
                                   int nMode, CXError &error)
{
    (void)nMode;
    STTransfer transfer;
    transfer.uProgressMessage = uProgressMessage;
    return GetCore(nIndex, pszRemote, pszLocal, transfer, error);
}

BOOL CXFtpSessions::GetFile(int nIndex, const WCHAR *pszRemote, const WCHAR *pszLocal, PFN_FTP_PROGRESS pfnProgress,
                            int nMode, void *pvData, const STFtpFileLimits &limits, CXError &error)
{
    (void)nMode;
    STTransfer transfer;
    transfer.pfnProgress = pfnProgress;
    transfer.pvData = pvData;
    // A directory under the expected name is then refused in GetUnderLock instead of being fetched
    // as a tree.
    transfer.bFileOnly = true;
    transfer.limits = limits;
    return GetCore(nIndex, pszRemote, pszLocal, transfer, error);
}

// Sends one local file through Upload, with this object as the source. No watch runs, so the
// callback is asked only after each block, and a waiting call is bounded by the connection's
// time-outs alone. Mode 1 sends the file as text, other modes as bytes.
BOOL CXFtpSessions::Put(int nIndex, const WCHAR *pszLocal, const WCHAR *pszRemote, PFN_FTP_PROGRESS pfnProgress,
                        int nMode, void *pvData, CXError &error)
{
    CXFtpConnection *pConn = Take(nIndex, error);
    if (!pConn)
        return FALSE;
    auto *pStream = new (std::nothrow) IXStream;
    BOOL bOk = FALSE;
    if (!pStream) {
        Raise(error, FTPERR_OUT_OF_MEMORY);
    } else {
        pStream->AddRef();
        if (!pStream->Open(pszLocal, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN)) {
            Raise(error, FTPERR_NOT_CREATED, pszLocal);
        } else {
            STTransfer transfer;
            transfer.pfnProgress = pfnProgress;
            transfer.pvData = pvData;
            transfer.pStream = pStream;
            transfer.localName = pszLocal;
            m_pTransfer = &transfer;
            INT64 nSize = pStream->GetSize();
            m_dwDone = 0;
            // A total of 0 tells the callback that the size is not usable: the file is empty, its
            // size could not be read, or it does not fit 32 bits.
            m_dwTotal = nSize > 0 && nSize <= 0xFFFFFFFF ? static_cast<DWORD>(nSize) : 0;
            // Ends with the enclosing block, so the connection is unlocked before the Release
            // below, which may delete it.
            std::lock_guard<std::recursive_mutex> guard(pConn->m_lock);
            bOk = pConn->m_pClient->Upload(pConn, pszRemote, nMode == 1, *this, error);
            m_pTransfer = nullptr;
        }
        pStream->Release();
    }
    pConn->Release();
    return bOk;
}
