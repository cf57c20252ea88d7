/*
 * \Windows\wininet.dll: the device's FTP functions over libcurl.
 *
 * A connect handle owns one libcurl multi handle and one easy handle; libcurl keeps the
 * control connection alive between operations, so one login serves every operation of the
 * handle.  Paths go to the server whole (no CWD walk by libcurl): this library keeps the
 * current directory itself and resolves every relative name against it.  Transfers are passive
 * unless the caller asks otherwise, binary unless asked for TYPE A.
 *
 * Reads pull: InternetReadFile drives the multi handle until the caller's buffer is full or the
 * transfer ends, and libcurl's write callback copies straight into that buffer (only the tail
 * of a block that does not fit waits for the next read).  Writes push the same way through a
 * paused read callback.  While a file handle is open its connection does nothing else (12110).
 *
 * libcurl is loaded when the first session opens (LibCurl.h): a program that links this library
 * and never opens a session, which is most launcher starts, maps none of libcurl's tree.
 *
 * Outside text never reaches a command unchecked: a name holding CR, LF or NUL fails with 87
 * before anything is sent, names travel percent-escaped in the URL, user and password go to
 * libcurl as options (never inside a URL), and a host that is no valid name or address fails
 * with 12007 without a lookup.  The password is never logged.
 *
 * Handles are numbers from a table, never reused, so a handle closed twice or used after its
 * close fails with 6 instead of touching freed memory.  A handle is freed once no call is using
 * it: closing one from another thread while a call waits on the server marks it, the waiting
 * call sees the mark within one poll step (20 ms) and ends with 12017, and the object goes when
 * that call leaves.  This is how a caller bounds or cancels a transfer that a slow or hostile
 * server keeps alive (the receive time-out restarts at every block that arrives).  Closing a
 * connection stops its open file's transfer too; the file's handle stays for its owner to close.
 */
#include <wininet.h>

#include "FtpListing.h"
#include "LibCurl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

using namespace kpinet;

namespace {

enum class EKind : uint32_t { Session = 0x4B495331u, Connect = 0x4B494332u, File = 0x4B494633u, Find = 0x4B494634u, Dead = 0 };

constexpr DWORD kdwDefaultTimeout = 60000;

struct STHandle {
    EKind kind;
    uintptr_t id = 0;
    int nCalls = 0;            /* calls using the handle now (under gHandleLock) */
    bool bClosed = false;      /* InternetCloseHandle was called (under gHandleLock) */
    bool bDestroying = false;  /* picked for freeing (under gHandleLock) */
    std::atomic<bool> bAbort{false}; /* closed while a call used it: that call stops */
    explicit STHandle(EKind k) : kind(k) {}
    virtual ~STHandle() { kind = EKind::Dead; }
};

struct STSession : STHandle {
    STSession() : STHandle(EKind::Session) {}
    DWORD dwConnectTimeout = kdwDefaultTimeout, dwSendTimeout = kdwDefaultTimeout, dwReceiveTimeout = kdwDefaultTimeout;
};

struct STFile;

struct STConnection : STHandle {
    STConnection() : STHandle(EKind::Connect) {}
    ~STConnection() override
    {
        if (easy)
            gCurl.EasyCleanup(easy);
        if (multi)
            gCurl.MultiCleanup(multi);
    }
    std::recursive_mutex lock;
    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    std::string host, user, password;
    INTERNET_PORT nPort = INTERNET_DEFAULT_FTP_PORT;
    bool bPassive = false;
    DWORD dwConnectTimeout = kdwDefaultTimeout, dwSendTimeout = kdwDefaultTimeout, dwReceiveTimeout = kdwDefaultTimeout;
    std::string cwd = "/";
    int nMlst = -1; /* -1 not asked yet, 0 no, 1 FEAT lists MLST */
    std::atomic<STFile *> pOpenFile{nullptr};
    /* While the login runs, the session's mark (its handle closed elsewhere). */
    const std::atomic<bool> *pSessionAbort = nullptr;
    /* While commands run, when their replies must be complete. */
    std::chrono::steady_clock::time_point replyDeadline = std::chrono::steady_clock::time_point::max();

    /* Server replies of the running operation. */
    std::string replyLines;   /* the reply being read */
    int nReplyCode = 0;       /* its code while it spans several lines */
    std::string lastReply;    /* the last complete reply */
    std::vector<std::string> replies;
    std::chrono::steady_clock::time_point lastActivity;

    /* Body of a listing. */
    std::string body;
};

struct STFile : STHandle {
    STFile() : STHandle(EKind::File) {}
    STConnection *pConn = nullptr;
    bool bWrite = false;
    bool bDone = false;   /* libcurl finished the transfer */
    CURLcode result = CURLE_OK;
    bool bTimedOut = false;
    bool bPaused = false;
    bool bInputEnded = false;
    /* Reading: the caller's buffer and what is left over from the last block. */
    uint8_t *pOut = nullptr;
    size_t cbOutRoom = 0, cbOutDone = 0;
    std::vector<uint8_t> pending;
    size_t pendingPos = 0;
    /* Writing: the caller's bytes. */
    const uint8_t *pIn = nullptr;
    size_t cbIn = 0, cbInDone = 0;
};

struct STFind : STHandle {
    STFind() : STHandle(EKind::Find) {}
    std::vector<STFtpListEntry> entries;
    size_t next = 0;
};

thread_local std::string tlsLastResponse;

/* ---- small helpers ---- */

std::string ToUtf8(LPCWSTR psz)
{
    std::string out;
    if (!psz || !psz[0])
        return out;
    int cb = WideCharToMultiByte(CP_UTF8, 0, psz, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return out;
    out.resize(static_cast<size_t>(cb));
    WideCharToMultiByte(CP_UTF8, 0, psz, -1, &out[0], cb, nullptr, nullptr);
    out.resize(static_cast<size_t>(cb - 1));
    return out;
}

std::u16string ToUtf16(const std::string &s)
{
    std::u16string out;
    if (s.empty())
        return out;
    int cch = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (cch <= 0)
        return out;
    out.resize(static_cast<size_t>(cch));
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], cch);
    return out;
}

void Log(const std::string &line)
{
    std::u16string w = ToUtf16("wininet: " + line + "\n");
    OutputDebugStringW(w.c_str());
}

bool Fail(DWORD dwError)
{
    SetLastError(dwError);
    return false;
}

/* A name that would break the command line it is sent on. */
bool bHasLineBreak(LPCWSTR psz)
{
    for (; *psz; ++psz)
        if (*psz == u'\r' || *psz == u'\n')
            return true;
    return false;
}

/* Checked text argument: present, no CR or LF (a NUL ends the text and cannot be inside). */
bool bTakeName(LPCWSTR psz, std::string &out)
{
    if (!psz || !psz[0] || bHasLineBreak(psz))
        return Fail(ERROR_INVALID_PARAMETER);
    out = ToUtf8(psz);
    return true;
}

/* A dotted IPv4 address or a DNS name: letters, digits and hyphens in labels of 1 to 63. */
bool bIsValidHost(const std::string &host)
{
    if (host.empty() || host.size() > 253)
        return false;
    size_t cLabel = 0;
    for (size_t i = 0; i < host.size(); ++i) {
        char c = host[i];
        if (c == '.') {
            if (cLabel == 0)
                return false;
            cLabel = 0;
            continue;
        }
        bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   (c == '-' && cLabel > 0);
        if (!bOk || ++cLabel > 63)
            return false;
    }
    return cLabel > 0 && host.back() != '-';
}

/* Percent-escapes a path for the URL, keeping its slashes. */
std::string EscapePath(const std::string &path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
        if (bPlain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

/* A remote name against the current directory: the absolute path on the server. */
std::string Resolve(const STConnection &c, const std::string &name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    std::string base = c.cwd.empty() ? "/" : c.cwd;
    if (base.back() != '/')
        base += '/';
    return base + name;
}

/* The URL of an absolute server path: "%2F" makes libcurl send it from the root. */
std::string UrlOf(const STConnection &c, const std::string &absPath)
{
    std::string url = "ftp://" + c.host + ":" + std::to_string(c.nPort) + "/%2F";
    std::string rest = absPath;
    while (!rest.empty() && rest[0] == '/')
        rest.erase(0, 1);
    return url + EscapePath(rest);
}

/* ---- libcurl callbacks ---- */

size_t OnHeader(char *p, size_t size, size_t n, void *pv)
{
    auto *c = static_cast<STConnection *>(pv);
    size_t cb = size * n;
    c->lastActivity = std::chrono::steady_clock::now();
    std::string line(p, cb);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    bool bCoded = line.size() >= 4 && isdigit(static_cast<unsigned char>(line[0])) &&
                  isdigit(static_cast<unsigned char>(line[1])) && isdigit(static_cast<unsigned char>(line[2])) &&
                  (line[3] == ' ' || line[3] == '-');
    int nCode = bCoded ? atoi(line.substr(0, 3).c_str()) : 0;
    if (c->nReplyCode == 0) {
        if (!bCoded)
            return cb; /* libcurl's own notes (sizes, ranges), not the server's words */
        c->replyLines = line;
        if (line[3] == '-') {
            c->nReplyCode = nCode;
            return cb;
        }
    } else {
        c->replyLines += "\r\n" + line;
        if (!(bCoded && nCode == c->nReplyCode && line[3] == ' '))
            return cb;
        c->nReplyCode = 0;
    }
    c->lastReply = c->replyLines;
    c->replies.push_back(c->replyLines);
    return cb;
}

size_t OnListingData(char *p, size_t size, size_t n, void *pv)
{
    auto *c = static_cast<STConnection *>(pv);
    size_t cb = size * n;
    c->lastActivity = std::chrono::steady_clock::now();
    /* A listing is kept whole in memory: refuse one beyond all reason. */
    if (c->body.size() + cb > (64u << 20))
        return 0;
    c->body.append(p, cb);
    return cb;
}

size_t OnFileData(char *p, size_t size, size_t n, void *pv)
{
    auto *f = static_cast<STFile *>(pv);
    size_t cb = size * n;
    f->pConn->lastActivity = std::chrono::steady_clock::now();
    size_t cbDirect = std::min(cb, f->cbOutRoom - f->cbOutDone);
    if (cbDirect) {
        memcpy(f->pOut + f->cbOutDone, p, cbDirect);
        f->cbOutDone += cbDirect;
    }
    if (cbDirect < cb) {
        if (f->pendingPos == f->pending.size()) {
            f->pending.clear();
            f->pendingPos = 0;
        }
        f->pending.insert(f->pending.end(), p + cbDirect, p + cb);
    }
    return cb;
}

size_t OnFileRead(char *p, size_t size, size_t n, void *pv)
{
    auto *f = static_cast<STFile *>(pv);
    size_t cbRoom = size * n;
    f->pConn->lastActivity = std::chrono::steady_clock::now();
    size_t cbLeft = f->cbIn - f->cbInDone;
    if (cbLeft == 0) {
        if (f->bInputEnded)
            return 0;
        f->bPaused = true;
        return CURL_READFUNC_PAUSE;
    }
    size_t cb = std::min(cbLeft, cbRoom);
    memcpy(p, f->pIn + f->cbInDone, cb);
    f->cbInDone += cb;
    return cb;
}

/* ---- running libcurl ---- */

/* Sets the options every operation shares; the caller adds its own. */
void Prepare(STConnection &c, const std::string &url)
{
    CURL *e = c.easy;
    gCurl.EasyReset(e);
    gCurl.EasySetopt(e, CURLOPT_URL, url.c_str());
    gCurl.EasySetopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    gCurl.EasySetopt(e, CURLOPT_USERNAME, c.user.c_str());
    gCurl.EasySetopt(e, CURLOPT_PASSWORD, c.password.c_str());
    gCurl.EasySetopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    gCurl.EasySetopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(c.dwConnectTimeout));
    gCurl.EasySetopt(e, CURLOPT_NOSIGNAL, 1L);
    gCurl.EasySetopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    gCurl.EasySetopt(e, CURLOPT_HEADERDATA, &c);
    gCurl.EasySetopt(e, CURLOPT_BUFFERSIZE, 65536L);
    gCurl.EasySetopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 65536L);
    if (!c.bPassive)
        gCurl.EasySetopt(e, CURLOPT_FTPPORT, "-");
    c.replies.clear();
    c.nReplyCode = 0;
    c.lastActivity = std::chrono::steady_clock::now();
}

/* Whether the running call must stop: its connection or file was closed by another thread,
 * or, during the login, the session was. */
bool bAbortRequested(const STConnection &c)
{
    if (c.bAbort.load())
        return true;
    const STFile *f = c.pOpenFile.load();
    if (f && f->bAbort.load())
        return true;
    return c.pSessionAbort && c.pSessionAbort->load();
}

/* One step of the multi handle: answers true once the easy handle finished (code in result). */
bool Step(STConnection &c, CURLcode &result, bool &bTimedOut)
{
    int nRunning = 0;
    gCurl.MultiPerform(c.multi, &nRunning);
    int nMsgs = 0;
    while (CURLMsg *m = gCurl.MultiInfoRead(c.multi, &nMsgs)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == c.easy) {
            result = m->data.result;
            return true;
        }
    }
    if (bAbortRequested(c)) {
        result = CURLE_ABORTED_BY_CALLBACK;
        return true;
    }
    auto now = std::chrono::steady_clock::now();
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - c.lastActivity).count();
    DWORD dwLimit = std::min(c.dwReceiveTimeout, c.dwSendTimeout);
    if (idle > static_cast<long long>(dwLimit) || now > c.replyDeadline) {
        bTimedOut = true;
        result = CURLE_OPERATION_TIMEDOUT;
        return true;
    }
    gCurl.MultiPoll(c.multi, nullptr, 0, 20, nullptr);
    return false;
}

/* Maps a finished operation to the last error; records the server's reply for the thread. */
bool Finish(STConnection &c, CURLcode code, bool bTimedOut, DWORD dwBrokenOff = ERROR_INTERNET_EXTENDED_ERROR)
{
    tlsLastResponse = c.lastReply;
    if (code == CURLE_OK && !bTimedOut)
        return true;
    if (bTimedOut || code == CURLE_OPERATION_TIMEDOUT)
        return Fail(ERROR_INTERNET_TIMEOUT);
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    case CURLE_LOGIN_DENIED:
        return Fail(ERROR_INTERNET_LOGIN_FAILURE);
    case CURLE_COULDNT_CONNECT:
        return Fail(ERROR_INTERNET_CANNOT_CONNECT);
    case CURLE_COULDNT_RESOLVE_HOST:
        return Fail(ERROR_INTERNET_NAME_NOT_RESOLVED);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_WEIRD_SERVER_REPLY:
        return Fail(dwBrokenOff);
    default:
        return Fail(ERROR_INTERNET_EXTENDED_ERROR);
    }
}

/* Runs the prepared easy handle to its end. */
bool RunToEnd(STConnection &c)
{
    if (gCurl.MultiAddHandle(c.multi, c.easy) != CURLM_OK)
        return Fail(ERROR_INTERNET_INTERNAL_ERROR);
    CURLcode result = CURLE_OK;
    bool bTimedOut = false;
    while (!Step(c, result, bTimedOut)) {
    }
    gCurl.MultiRemoveHandle(c.multi, c.easy);
    return Finish(c, result, bTimedOut, ERROR_INTERNET_CONNECTION_ABORTED);
}

/* Commands sent on the control connection, in order; the last reply answers. */
bool RunCommands(STConnection &c, const std::vector<std::string> &commands)
{
    Prepare(c, UrlOf(c, "/"));
    curl_slist *list = nullptr;
    for (const std::string &cmd : commands) {
        curl_slist *next = gCurl.SlistAppend(list, cmd.c_str());
        if (!next) {
            gCurl.SlistFreeAll(list);
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        list = next;
    }
    gCurl.EasySetopt(c.easy, CURLOPT_QUOTE, list);
    gCurl.EasySetopt(c.easy, CURLOPT_NOBODY, 1L);
    /* The receive time-out is the wait for a reply, not for its next line: a server that keeps
     * sending continuation lines cannot hold a command (nor the login: connect, greeting, USER
     * and PASS come first) past one time-out per reply. */
    DWORD dwReplies = static_cast<DWORD>(commands.size()) + 3;
    c.replyDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.dwConnectTimeout) +
                      std::chrono::milliseconds(static_cast<uint64_t>(c.dwReceiveTimeout) * dwReplies);
    bool bOk = RunToEnd(c);
    c.replyDeadline = std::chrono::steady_clock::time_point::max();
    gCurl.SlistFreeAll(list);
    return bOk;
}

/* The path inside a 257 reply: "257 "/a ""b"" is current". */
bool bParsePwdReply(const std::string &reply, std::string &path)
{
    if (reply.compare(0, 4, "257 ") != 0)
        return false;
    size_t q = reply.find('"');
    if (q == std::string::npos)
        return false;
    std::string out;
    for (size_t i = q + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') {
            out += reply[i];
            continue;
        }
        if (i + 1 < reply.size() && reply[i + 1] == '"') {
            out += '"';
            ++i;
            continue;
        }
        path = out;
        return !out.empty();
    }
    return false;
}

/* ---- the handle table ---- */

std::mutex gHandleLock;
std::unordered_map<uintptr_t, STHandle *> gHandles;
uintptr_t gnLastHandle = 0;

void AbortTransfer(STFile &f);

/* Enters a new object in the table; null (error 8) when the table cannot grow. */
HINTERNET Publish(STHandle *p)
{
    std::lock_guard<std::mutex> guard(gHandleLock);
    try {
        p->id = ++gnLastHandle;
        gHandles.emplace(p->id, p);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return reinterpret_cast<HINTERNET>(p->id);
}

/* Under gHandleLock: whether a closed object has no more users, and if so claims it. */
bool bClaimForFreeing(STHandle *p)
{
    if (!p->bClosed || p->nCalls > 0 || p->bDestroying)
        return false;
    if (p->kind == EKind::Connect && static_cast<STConnection *>(p)->pOpenFile.load())
        return false; /* its file still needs it: the file's close frees both */
    p->bDestroying = true;
    return true;
}

/* Frees a claimed object; a file hands its connection back first. */
void Destroy(STHandle *p)
{
    if (p->kind != EKind::File) {
        delete p;
        return;
    }
    auto *f = static_cast<STFile *>(p);
    STConnection *c = f->pConn;
    {
        std::lock_guard<std::recursive_mutex> guard(c->lock);
        AbortTransfer(*f);
    }
    bool bConnectionToo;
    {
        std::lock_guard<std::mutex> guard(gHandleLock);
        STFile *pMine = f;
        c->pOpenFile.compare_exchange_strong(pMine, nullptr);
        bConnectionToo = bClaimForFreeing(c);
    }
    delete f;
    if (bConnectionToo)
        delete c;
}

/* One call's use of a handle: the object stays alive until the call leaves.  A file's call
 * uses its connection as well. */
class CCall {
public:
    CCall(HINTERNET h, EKind kind, EKind other = EKind::Dead)
    {
        std::lock_guard<std::mutex> guard(gHandleLock);
        auto it = gHandles.find(reinterpret_cast<uintptr_t>(h));
        if (it == gHandles.end() || (it->second->kind != kind && it->second->kind != other)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return;
        }
        m_p = it->second;
        Enter(m_p);
    }
    /* The closing thread's own use of an object it just took out of the table. */
    explicit CCall(STHandle *p) : m_p(p) {}
    ~CCall()
    {
        if (m_p)
            Leave(m_p);
    }
    CCall(const CCall &) = delete;
    CCall &operator=(const CCall &) = delete;
    template <typename T> T *As() const { return static_cast<T *>(m_p); }
    explicit operator bool() const { return m_p != nullptr; }

    /* Under gHandleLock. */
    static void Enter(STHandle *p)
    {
        ++p->nCalls;
        if (p->kind == EKind::File)
            ++static_cast<STFile *>(p)->pConn->nCalls;
    }

private:
    static void Leave(STHandle *p)
    {
        STHandle *apGone[2] = {nullptr, nullptr};
        {
            std::lock_guard<std::mutex> guard(gHandleLock);
            --p->nCalls;
            if (p->kind == EKind::File) {
                STConnection *c = static_cast<STFile *>(p)->pConn;
                --c->nCalls;
                if (bClaimForFreeing(c))
                    apGone[1] = c;
            }
            if (bClaimForFreeing(p))
                apGone[0] = p;
        }
        for (STHandle *q : apGone)
            if (q)
                Destroy(q);
    }
    STHandle *m_p = nullptr;
};

/* A connection free for a new operation (no file of it open); null with the last error set. */
STConnection *Idle(const CCall &call)
{
    if (!call)
        return nullptr;
    auto *c = call.As<STConnection>();
    if (c->pOpenFile.load()) {
        SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS);
        return nullptr;
    }
    return c;
}

bool bProbeMlst(STConnection &c)
{
    if (c.nMlst >= 0)
        return true;
    if (!RunCommands(c, {"FEAT"}))
        return false;
    c.nMlst = 0;
    for (const std::string &r : c.replies) {
        if (r.compare(0, 3, "211") != 0)
            continue;
        size_t at = 0;
        while ((at = r.find("MLST", at)) != std::string::npos) {
            if (at > 0 && r[at - 1] == ' ')
                c.nMlst = 1;
            at += 4;
        }
    }
    return true;
}

/* Fetches and parses the listing of one directory. */
bool bList(STConnection &c, const std::string &dir, std::vector<STFtpListEntry> &entries)
{
    if (!bProbeMlst(c))
        return false;
    std::string path = dir;
    if (path.empty() || path.back() != '/')
        path += '/';
    Prepare(c, UrlOf(c, path));
    c.body.clear();
    gCurl.EasySetopt(c.easy, CURLOPT_WRITEFUNCTION, OnListingData);
    gCurl.EasySetopt(c.easy, CURLOPT_WRITEDATA, &c);
    if (c.nMlst == 1)
        gCurl.EasySetopt(c.easy, CURLOPT_CUSTOMREQUEST, "MLSD");
    if (!RunToEnd(c))
        return false;
    int64_t nNow = static_cast<int64_t>(time(nullptr));
    size_t pos = 0;
    while (pos < c.body.size()) {
        size_t end = c.body.find('\n', pos);
        if (end == std::string::npos)
            end = c.body.size();
        size_t cb = end - pos;
        if (cb && c.body[pos + cb - 1] == '\r')
            --cb;
        STFtpListEntry e;
        bool bOk = c.nMlst == 1 ? bParseMlsdLine(c.body.data() + pos, cb, e)
                                : bParseListLine(c.body.data() + pos, cb, nNow, e);
        if (bOk)
            entries.push_back(std::move(e));
        pos = end + 1;
    }
    c.body.clear();
    return true;
}

void FillFindData(const STFtpListEntry &e, WIN32_FIND_DATAW &fd)
{
    memset(&fd, 0, sizeof fd);
    fd.dwFileAttributes = e.bDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    fd.ftLastWriteTime = e.ftLastWrite;
    fd.ftCreationTime = e.ftLastWrite;
    fd.ftLastAccessTime = e.ftLastWrite;
    fd.nFileSizeHigh = static_cast<DWORD>(e.qwSize >> 32);
    fd.nFileSizeLow = static_cast<DWORD>(e.qwSize);
    std::u16string name = ToUtf16(e.name);
    size_t cch = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
    memcpy(fd.cFileName, name.data(), cch * sizeof(WCHAR));
    fd.cFileName[cch] = 0;
}

bool bCopyOut(const std::string &text, LPWSTR pszOut, LPDWORD pcch)
{
    std::u16string w = ToUtf16(text);
    if (!pcch)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!pszOut || *pcch < w.size() + 1) {
        *pcch = static_cast<DWORD>(w.size() + 1);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    memcpy(pszOut, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    *pcch = static_cast<DWORD>(w.size());
    return true;
}

/* Starts a transfer on the file's connection and drives it until the server accepted it. */
bool bStartTransfer(STFile &f)
{
    STConnection &c = *f.pConn;
    if (gCurl.MultiAddHandle(c.multi, c.easy) != CURLM_OK)
        return Fail(ERROR_INTERNET_INTERNAL_ERROR);
    /* The transfer runs once the server answered 125 or 150 to the RETR or STOR. */
    auto started = [&c] {
        for (const std::string &r : c.replies)
            if (r.compare(0, 3, "150") == 0 || r.compare(0, 3, "125") == 0)
                return true;
        return false;
    };
    for (;;) {
        if (Step(c, f.result, f.bTimedOut)) {
            f.bDone = true;
            gCurl.MultiRemoveHandle(c.multi, c.easy);
            /* A transfer that started and broke off at once is the reader's failure (12030),
             * after the bytes that came; one the server refused fails the open. */
            if ((f.result != CURLE_OK || f.bTimedOut) && !started())
                return Finish(c, f.result, f.bTimedOut);
            return true;
        }
        if (started() || f.bPaused || !f.pending.empty())
            return true;
    }
}

/* Ends a transfer still running (the caller closes early): the connection is dropped. */
void AbortTransfer(STFile &f)
{
    if (f.bDone)
        return;
    gCurl.MultiRemoveHandle(f.pConn->multi, f.pConn->easy);
    f.bDone = true;
}

} // namespace

KP_WININET_API HINTERNET InternetOpenW(LPCWSTR pszAgent, DWORD dwAccessType, LPCWSTR pszProxy, LPCWSTR pszProxyBypass,
                                       DWORD dwFlags)
{
    (void)pszProxyBypass;
    Log("InternetOpenW agent=\"" + ToUtf8(pszAgent) + "\" access=" + std::to_string(dwAccessType) + " proxy=\"" +
        ToUtf8(pszProxy) + "\" flags=0x" + [&] { char b[16]; snprintf(b, sizeof b, "%x", dwFlags); return std::string(b); }());
    if (dwAccessType == INTERNET_OPEN_TYPE_PROXY) {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return nullptr;
    }
    /* libcurl comes with the first session, so a program that never opens one never maps it. */
    if (!bLoadLibCurl()) {
        Log("InternetOpenW: libcurl could not be loaded");
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return nullptr;
    }
    auto *s = new (std::nothrow) STSession();
    if (!s) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HINTERNET h = Publish(s);
    if (!h)
        delete s;
    return h;
}

KP_WININET_API BOOL InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID pBuffer, DWORD dwBufferLength)
{
    CCall call(hInternet, EKind::Session, EKind::Connect);
    if (!call)
        return FALSE;
    STHandle *p = call.As<STHandle>();
    if (!pBuffer || dwBufferLength < sizeof(DWORD))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD dwValue;
    memcpy(&dwValue, pBuffer, sizeof dwValue);
    Log("InternetSetOptionW handle=" + std::string(p->kind == EKind::Session ? "session" : "connect") +
        " option=" + std::to_string(dwOption) + " value=" + std::to_string(dwValue));
    DWORD *pConnect, *pSend, *pReceive;
    std::unique_lock<std::recursive_mutex> guard;
    if (p->kind == EKind::Session) {
        auto *s = static_cast<STSession *>(p);
        pConnect = &s->dwConnectTimeout, pSend = &s->dwSendTimeout, pReceive = &s->dwReceiveTimeout;
    } else {
        auto *c = static_cast<STConnection *>(p);
        guard = std::unique_lock<std::recursive_mutex>(c->lock);
        pConnect = &c->dwConnectTimeout, pSend = &c->dwSendTimeout, pReceive = &c->dwReceiveTimeout;
    }
    switch (dwOption) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
        *pConnect = dwValue;
        return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT:
        *pSend = dwValue;
        return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
        *pReceive = dwValue;
        return TRUE;
    default:
        return Fail(ERROR_INTERNET_INVALID_OPTION);
    }
}

KP_WININET_API HINTERNET InternetConnectW(HINTERNET hSession, LPCWSTR pszServerName, INTERNET_PORT nServerPort,
                                          LPCWSTR pszUserName, LPCWSTR pszPassword, DWORD dwService, DWORD dwFlags,
                                          DWORD_PTR dwContext)
{
    (void)dwContext;
    CCall call(hSession, EKind::Session);
    if (!call)
        return nullptr;
    auto *s = call.As<STSession>();
    std::string host = ToUtf8(pszServerName), user = ToUtf8(pszUserName);
    char szFlags[16];
    snprintf(szFlags, sizeof szFlags, "0x%x", dwFlags);
    Log("InternetConnectW host=\"" + host + "\" port=" + std::to_string(nServerPort) + " user=\"" + user +
        "\" service=" + std::to_string(dwService) + " flags=" + szFlags);
    if (dwService != INTERNET_SERVICE_FTP) {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return nullptr;
    }
    if ((pszServerName && bHasLineBreak(pszServerName)) || (pszUserName && bHasLineBreak(pszUserName)) ||
        (pszPassword && bHasLineBreak(pszPassword))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!bIsValidHost(host)) {
        tlsLastResponse.clear();
        SetLastError(ERROR_INTERNET_NAME_NOT_RESOLVED);
        return nullptr;
    }
    auto *c = new (std::nothrow) STConnection();
    if (!c || !(c->multi = gCurl.MultiInit()) || !(c->easy = gCurl.EasyInit())) {
        delete c;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    c->host = host;
    c->nPort = nServerPort ? nServerPort : INTERNET_DEFAULT_FTP_PORT;
    c->user = user.empty() ? "anonymous" : user;
    c->password = ToUtf8(pszPassword);
    c->bPassive = (dwFlags & INTERNET_FLAG_PASSIVE) != 0;
    c->dwConnectTimeout = s->dwConnectTimeout;
    c->dwSendTimeout = s->dwSendTimeout;
    c->dwReceiveTimeout = s->dwReceiveTimeout;
    /* Log in now, as the device does: a refused account fails here, not on first use.  Closing
     * the session from another thread stops a login that waits. */
    c->pSessionAbort = &s->bAbort;
    bool bLoggedIn = RunCommands(*c, {"PWD"});
    c->pSessionAbort = nullptr;
    if (!bLoggedIn) {
        DWORD dwError = GetLastError();
        delete c;
        SetLastError(dwError);
        return nullptr;
    }
    std::string pwd;
    if (bParsePwdReply(c->lastReply, pwd))
        c->cwd = pwd;
    HINTERNET h = Publish(c);
    if (!h)
        delete c;
    return h;
}

KP_WININET_API BOOL InternetCloseHandle(HINTERNET hInternet)
{
    STHandle *p;
    {
        std::lock_guard<std::mutex> guard(gHandleLock);
        auto it = gHandles.find(reinterpret_cast<uintptr_t>(hInternet));
        if (it == gHandles.end())
            return Fail(ERROR_INVALID_HANDLE);
        p = it->second;
        gHandles.erase(it);
        p->bClosed = true;
        bool bBusy = p->nCalls > 0;
        if (p->kind == EKind::Connect && static_cast<STConnection *>(p)->pOpenFile.load())
            bBusy = true; /* its file's transfer stops; the file's close frees the connection */
        if (bBusy) {
            /* Another thread is using it: that call stops and the last user frees it. */
            p->bAbort = true;
            return TRUE;
        }
        /* The closing work below is this thread's own call on the object. */
        CCall::Enter(p);
    }
    CCall self(p);
    if (p->kind != EKind::File)
        return TRUE;
    auto *f = static_cast<STFile *>(p);
    STConnection &c = *f->pConn;
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!f->bWrite || f->bDone)
        return TRUE;
    /* The end of the input: libcurl finishes the upload and reads the server's verdict. */
    f->bInputEnded = true;
    f->bPaused = false;
    gCurl.EasyPause(c.easy, CURLPAUSE_CONT);
    while (!Step(c, f->result, f->bTimedOut)) {
    }
    gCurl.MultiRemoveHandle(c.multi, c.easy);
    f->bDone = true;
    return Finish(c, f->result, f->bTimedOut, ERROR_INTERNET_CONNECTION_ABORTED);
}

KP_WININET_API BOOL InternetGetLastResponseInfoW(LPDWORD pdwError, LPWSTR pszBuffer, LPDWORD pcchBuffer)
{
    if (pdwError)
        *pdwError = 0;
    return bCopyOut(tlsLastResponse, pszBuffer, pcchBuffer);
}

KP_WININET_API BOOL FtpSetCurrentDirectoryW(HINTERNET hConnect, LPCWSTR pszDirectory)
{
    CCall call(hConnect, EKind::Connect);
    STConnection *c = Idle(call);
    std::string dir;
    if (!c || !bTakeName(pszDirectory, dir))
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    std::string path = Resolve(*c, dir);
    /* The server decides whether the directory exists; its own name for it becomes ours. */
    if (!RunCommands(*c, {"CWD " + path, "PWD"}))
        return FALSE;
    std::string pwd;
    c->cwd = bParsePwdReply(c->lastReply, pwd) ? pwd : path;
    return TRUE;
}

KP_WININET_API BOOL FtpGetCurrentDirectoryW(HINTERNET hConnect, LPWSTR pszDirectory, LPDWORD pcchDirectory)
{
    CCall call(hConnect, EKind::Connect);
    STConnection *c = Idle(call);
    if (!c)
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    return bCopyOut(c->cwd, pszDirectory, pcchDirectory);
}

namespace {

BOOL SimpleCommand(HINTERNET hConnect, LPCWSTR pszName, const char *pszVerb)
{
    CCall call(hConnect, EKind::Connect);
    STConnection *c = Idle(call);
    std::string name;
    if (!c || !bTakeName(pszName, name))
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    return RunCommands(*c, {std::string(pszVerb) + " " + Resolve(*c, name)});
}

} // namespace

KP_WININET_API BOOL FtpCreateDirectoryW(HINTERNET hConnect, LPCWSTR pszDirectory)
{
    return SimpleCommand(hConnect, pszDirectory, "MKD");
}

KP_WININET_API BOOL FtpRemoveDirectoryW(HINTERNET hConnect, LPCWSTR pszDirectory)
{
    return SimpleCommand(hConnect, pszDirectory, "RMD");
}

KP_WININET_API BOOL FtpDeleteFileW(HINTERNET hConnect, LPCWSTR pszFileName)
{
    return SimpleCommand(hConnect, pszFileName, "DELE");
}

KP_WININET_API BOOL FtpRenameFileW(HINTERNET hConnect, LPCWSTR pszExisting, LPCWSTR pszNew)
{
    CCall call(hConnect, EKind::Connect);
    STConnection *c = Idle(call);
    std::string from, to;
    if (!c || !bTakeName(pszExisting, from) || !bTakeName(pszNew, to))
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    return RunCommands(*c, {"RNFR " + Resolve(*c, from), "RNTO " + Resolve(*c, to)});
}

KP_WININET_API HINTERNET FtpFindFirstFileW(HINTERNET hConnect, LPCWSTR pszSearchFile, LPWIN32_FIND_DATAW pFindData,
                                           DWORD dwFlags, DWORD_PTR dwContext)
{
    (void)dwFlags;
    (void)dwContext;
    CCall call(hConnect, EKind::Connect);
    STConnection *c = Idle(call);
    if (!c)
        return nullptr;
    std::string search;
    if (pszSearchFile && pszSearchFile[0] && !bTakeName(pszSearchFile, search))
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    /* The directory part is listed; the last component is the pattern, matched here. */
    std::string dir, pattern = "*";
    size_t slash = search.rfind('/');
    if (slash != std::string::npos) {
        dir = search.substr(0, slash + 1);
        if (slash + 1 < search.size())
            pattern = search.substr(slash + 1);
    } else if (!search.empty()) {
        pattern = search;
    }
    std::string absDir = dir.empty() ? c->cwd : Resolve(*c, dir);
    auto *f = new (std::nothrow) STFind();
    if (!f) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::vector<STFtpListEntry> all;
    if (!bList(*c, absDir, all)) {
        DWORD dwError = GetLastError();
        delete f;
        SetLastError(dwError);
        return nullptr;
    }
    for (STFtpListEntry &e : all)
        if (bMatchWildcard(pattern.c_str(), e.name.c_str()))
            f->entries.push_back(std::move(e));
    if (f->entries.empty()) {
        delete f;
        SetLastError(ERROR_NO_MORE_FILES);
        return nullptr;
    }
    if (pFindData)
        FillFindData(f->entries[0], *pFindData);
    f->next = 1;
    HINTERNET h = Publish(f);
    if (!h)
        delete f;
    return h;
}

KP_WININET_API BOOL InternetFindNextFileW(HINTERNET hFind, LPVOID pFindData)
{
    CCall call(hFind, EKind::Find);
    if (!call)
        return FALSE;
    auto *f = call.As<STFind>();
    if (f->next >= f->entries.size())
        return Fail(ERROR_NO_MORE_FILES);
    if (pFindData)
        FillFindData(f->entries[f->next], *static_cast<WIN32_FIND_DATAW *>(pFindData));
    ++f->next;
    return TRUE;
}

KP_WININET_API HINTERNET FtpOpenFileW(HINTERNET hConnect, LPCWSTR pszFileName, DWORD dwAccess, DWORD dwFlags,
                                      DWORD_PTR dwContext)
{
    (void)dwContext;
    CCall call(hConnect, EKind::Connect);
    STConnection *c = Idle(call);
    std::string name;
    if (!c || !bTakeName(pszFileName, name))
        return nullptr;
    if (dwAccess != GENERIC_READ && dwAccess != GENERIC_WRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    auto *f = new (std::nothrow) STFile();
    if (!f) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    f->pConn = c;
    f->bWrite = dwAccess == GENERIC_WRITE;
    Prepare(*c, UrlOf(*c, Resolve(*c, name)));
    if ((dwFlags & 3) == FTP_TRANSFER_TYPE_ASCII)
        gCurl.EasySetopt(c->easy, CURLOPT_TRANSFERTEXT, 1L);
    if (f->bWrite) {
        gCurl.EasySetopt(c->easy, CURLOPT_UPLOAD, 1L);
        gCurl.EasySetopt(c->easy, CURLOPT_READFUNCTION, OnFileRead);
        gCurl.EasySetopt(c->easy, CURLOPT_READDATA, f);
    } else {
        gCurl.EasySetopt(c->easy, CURLOPT_WRITEFUNCTION, OnFileData);
        gCurl.EasySetopt(c->easy, CURLOPT_WRITEDATA, f);
    }
    if (!bStartTransfer(*f)) {
        DWORD dwError = GetLastError();
        AbortTransfer(*f);
        delete f;
        SetLastError(dwError);
        return nullptr;
    }
    c->pOpenFile = f;
    HINTERNET h = Publish(f);
    if (!h) {
        AbortTransfer(*f);
        c->pOpenFile = nullptr;
        delete f;
    }
    return h;
}

KP_WININET_API BOOL InternetReadFile(HINTERNET hFile, LPVOID pBuffer, DWORD cbToRead, LPDWORD pcbRead)
{
    CCall call(hFile, EKind::File);
    if (!call)
        return FALSE;
    auto *f = call.As<STFile>();
    if (!pcbRead || (!pBuffer && cbToRead) || f->bWrite)
        return Fail(ERROR_INVALID_PARAMETER);
    *pcbRead = 0;
    STConnection &c = *f->pConn;
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    f->pOut = static_cast<uint8_t *>(pBuffer);
    f->cbOutRoom = cbToRead;
    f->cbOutDone = 0;
    size_t cbPending = std::min(f->pending.size() - f->pendingPos, static_cast<size_t>(cbToRead));
    if (cbPending) {
        memcpy(f->pOut, f->pending.data() + f->pendingPos, cbPending);
        f->pendingPos += cbPending;
        f->cbOutDone = cbPending;
    }
    while (f->cbOutDone < f->cbOutRoom && !f->bDone) {
        if (Step(c, f->result, f->bTimedOut)) {
            f->bDone = true;
            gCurl.MultiRemoveHandle(c.multi, c.easy);
        }
    }
    *pcbRead = static_cast<DWORD>(f->cbOutDone);
    f->pOut = nullptr;
    f->cbOutRoom = 0;
    /* The end counts only when the whole file came: a broken transfer never reads as the end. */
    if (f->cbOutDone == 0 && f->bDone && (f->result != CURLE_OK || f->bTimedOut))
        return Finish(c, f->result, f->bTimedOut, ERROR_INTERNET_CONNECTION_ABORTED);
    if (f->bDone)
        tlsLastResponse = c.lastReply;
    return TRUE;
}

KP_WININET_API BOOL InternetWriteFile(HINTERNET hFile, LPCVOID pBuffer, DWORD cbToWrite, LPDWORD pcbWritten)
{
    CCall call(hFile, EKind::File);
    if (!call)
        return FALSE;
    auto *f = call.As<STFile>();
    if (!pcbWritten || (!pBuffer && cbToWrite) || !f->bWrite)
        return Fail(ERROR_INVALID_PARAMETER);
    *pcbWritten = 0;
    STConnection &c = *f->pConn;
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (f->bDone)
        return Finish(c, f->result == CURLE_OK ? CURLE_SEND_ERROR : f->result, f->bTimedOut,
                      ERROR_INTERNET_CONNECTION_ABORTED);
    f->pIn = static_cast<const uint8_t *>(pBuffer);
    f->cbIn = cbToWrite;
    f->cbInDone = 0;
    f->bPaused = false;
    gCurl.EasyPause(c.easy, CURLPAUSE_CONT);
    while (!f->bPaused && !f->bDone) {
        if (Step(c, f->result, f->bTimedOut)) {
            f->bDone = true;
            gCurl.MultiRemoveHandle(c.multi, c.easy);
        }
    }
    *pcbWritten = static_cast<DWORD>(f->cbInDone);
    f->pIn = nullptr;
    f->cbIn = f->cbInDone = 0;
    if (f->bDone && *pcbWritten < cbToWrite)
        return Finish(c, f->result == CURLE_OK ? CURLE_SEND_ERROR : f->result, f->bTimedOut,
                      ERROR_INTERNET_CONNECTION_ABORTED);
    return TRUE;
}

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
