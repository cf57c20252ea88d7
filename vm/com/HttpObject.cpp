/*
 * The framework "HTTP" object of the stand-in machine, on libcurl.
 *
 * One easy handle per object, so that its requests reuse their connections.  The transfer is
 * held to what the online component needs and no more: http and https only, certificates and
 * host names always checked (trust comes from the system or from one CA file, never from a
 * switch that turns the checks off), no redirect followed by the library (the component decides
 * where a redirection may go), no proxy taken from the environment, and connect and transfer
 * time-outs.  Header lines are checked before anything is sent, so a caller's text can never
 * add a line of its own.  A failure is reported as {state 2, code, text}: libcurl's message or
 * our own, never a header value or a body.  An answer body of announced length is received
 * straight into a string of the machine's allocator, which the caller's values then share: a
 * large download is copied once, out of libcurl's buffer.  A body is held to a maximum size
 * (HTTP_DEFAULT_MAX_BODY unless a test sets another), checked against the announced length and
 * again as the bytes arrive: a server that sends without end fails the send at that size, with
 * what it sent freed, instead of filling memory until the transfer time-out.  The header lines
 * are held to HTTP_MAX_HEADERS in all the same way, and an answer whose Content-Length values
 * disagree fails as libcurl fails an illegal length (AnswerHeaders.h): its body could be read
 * to either length, so none of it is kept.
 */
#include "AnswerHeaders.h"
#include "vmhttp.h"
#include "kpvmhttp.h"

#include <curl/curl.h>
#include <pugixml.hpp>

#include <atomic>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr long kDefaultConnectMs = 30 * 1000;
constexpr long kDefaultTransferMs = 300 * 1000;
constexpr size_t kMaxLoggedSends = 256;
constexpr char kMask[] = "********";

/* ---- Settings and log shared by every object (the tests' controls) ---------------------- */

class CXVmHttpObject;

struct STHttpState {
    std::mutex lock;
    std::string caFile;             /* set through the control; empty: the environment's */
    long nConnectMs = 0;
    long nTransferMs = 0;
    unsigned long long cbMaxBody = 0; /* 0: HTTP_DEFAULT_MAX_BODY */
    bool bFailSends = false;
    bool bRefuseObjects = false;
    std::vector<STVmHttpSend> log;
    std::set<const CXVmHttpObject *> objects; /* the live ones, for the held-bodies count */
};

STHttpState &State()
{
    static STHttpState s_state;
    return s_state;
}

std::atomic<long> g_nLive{0};

bool bSendsSwitchedOff()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().bFailSends;
}

void CopyCut(char *pszOut, size_t cbOut, const std::string &text)
{
    size_t n = text.size() < cbOut - 1 ? text.size() : cbOut - 1;
    std::memcpy(pszOut, text.data(), n);
    pszOut[n] = '\0';
}

/* ---- Text conversions ---------------------------------------------------------------- */

std::string Utf8(const WCHAR *psz)
{
    if (!psz || !*psz)
        return std::string();
    int cb = WideCharToMultiByte(CP_UTF8, 0, psz, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 1)
        return std::string();
    std::string out(size_t(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, psz, -1, &out[0], cb, nullptr, nullptr);
    out.resize(size_t(cb - 1));
    return out;
}

/* Header bytes as UTF-16: UTF-8 when they are, else one character a byte (Latin-1). */
std::u16string Wide(const std::string &bytes)
{
    if (bytes.empty())
        return std::u16string();
    int cch = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0);
    if (cch > 0) {
        std::u16string out(size_t(cch), u'\0');
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), &out[0], cch);
        return out;
    }
    std::u16string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes)
        out.push_back(char16_t(c));
    return out;
}

bool HasControl(const std::string &text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool EqualsNoCase(const std::string &a, const char *b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

/* Whether the URL starts with "http://" or "https://" (the scheme without case). */
bool HasWebScheme(const std::string &url)
{
    size_t colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    return EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https");
}

/* Splits a header text at CR LF or LF into its lines, leaving out empty ones.  False when a
 * line holds a CR of its own or has no name before its colon. */
bool SplitHeaderLines(const std::string &text, std::vector<std::string> &lines)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r' && end < text.size())
            line.pop_back();
        start = end + 1;
        if (line.empty())
            continue;
        if (line.find('\r') != std::string::npos)
            return false;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return false;
        lines.push_back(line);
    }
    return true;
}

/* The header lines as the log shows them: the "Authorization" value masked. */
std::string MaskedHeaders(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &line : lines) {
        size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        out += EqualsNoCase(name, "Authorization") ? name + ": " + kMask : line;
        out += "\r\n";
    }
    return out;
}

/* ---- The object ------------------------------------------------------------------------- */

class CXVmHttpObject final : public IXHttpObject {
public:
    explicit CXVmHttpObject(IXStringAllocator *pAllocator) : m_pAllocator(pAllocator)
    {
        m_pCurl = curl_easy_init();
        g_nLive.fetch_add(1);
        ClearFailure();
        std::lock_guard<std::mutex> guard(State().lock);
        State().objects.insert(this);
    }
    ~CXVmHttpObject()
    {
        DropReceived();
        DropBlock(m_pReusable);
        if (m_pCurl)
            curl_easy_cleanup(m_pCurl);
        g_nLive.fetch_sub(1);
        std::lock_guard<std::mutex> guard(State().lock);
        State().objects.erase(this);
    }

    void Release() override { delete this; }
    const STHttpFailure *GetError() override { return &m_failure; }
    int Send(const WCHAR *pszUrl, const WCHAR *pszUserAgent, const WCHAR *pszHeaders, const STHttpBody *pBody,
             const WCHAR *pszContentType, const WCHAR *, const WCHAR *) override;
    int GetResultPart(STVmValue *pValue, int nPart) override;
    int SoapPost(const WCHAR *pszUrl, const STHttpBody *pBody, const WCHAR *) override;
    int GetSoapAnswer(STVmValue *pValue, int, int) override;
    int GetSoapTextPart(int nPart, STVmValue *pText, int) override;
    bool bHoldsUnsharedBody() const;

private:
    void ClearFailure()
    {
        m_failureText.clear();
        m_failure = STHttpFailure{0, 0, m_failureText.c_str()};
    }
    int Fail(DWORD dwCode, const std::string &text)
    {
        m_failureText = Wide(text);
        m_failure = STHttpFailure{HTTP_FAILURE_STATE, dwCode, m_failureText.c_str()};
        return 0;
    }
    int NotAvailable() { return Fail(HTTP_FAIL_NOT_AVAILABLE, "Operation not available"); }
    int SendOnce(const WCHAR *pszUrl, const WCHAR *pszUserAgent, const WCHAR *pszHeaders, const STHttpBody *pBody,
                 const WCHAR *pszContentType);
    bool BodyBytes(const STHttpBody *pBody, std::string &bytes);
    bool Configure(const std::string &url, curl_slist *pHeaders, const std::string &agent, bool bPost);
    void Log(const char *pszMethod, const std::string &url, const std::vector<std::string> &lines, size_t cbBody,
             int nStatus);
    bool MakeValue(const void *pBytes, size_t cb, WORD wType, STVmValue *pValue);

    static size_t OnHeader(char *p, size_t size, size_t n, void *pUser);
    static size_t OnBody(char *p, size_t size, size_t n, void *pUser);
    void StartBody();
    bool AppendReceived(const char *p, size_t cb);
    void EndReceived();
    void DropReceived();
    void DropBlock(BYTE *&pContent);
    bool bReuseKept(size_t cb);
    bool bPastMaximum(unsigned long long cbBody);
    void ClearAnswer();
    void FreeAnswer();
    const char *BodyData() const;
    size_t BodySize() const;
    bool ShareBody(WORD wType, STVmValue *pValue);

    IXStringAllocator *m_pAllocator;
    CURL *m_pCurl = nullptr;
    STHttpFailure m_failure{};
    std::u16string m_failureText;
    std::string m_body;            /* the request's bytes, alive during the transfer */
    std::string m_answerHeaders;
    std::string m_answerBody;      /* the body when it is not in m_pReceived */
    BYTE *m_pReceived = nullptr;   /* content of a shared string holding the body, one reference ours */
    BYTE *m_pReusable = nullptr;   /* the last body's string, no longer shared, kept during a send */
    bool m_bBodyStarted = false;
    bool m_bAnswered = false;
    unsigned long long m_cbMaxBody = HTTP_DEFAULT_MAX_BODY; /* of the send under way */
    bool m_bTooLarge = false;                                /* it went past that size */
    CXAnswerHeaderCheck m_headerCheck{HTTP_MAX_HEADERS};     /* the send's header lines so far */
    EHeaderVerdict m_headerVerdict = EHeaderVerdict::Taken;  /* the first refusal of this send */
};

bool CXVmHttpObject::BodyBytes(const STHttpBody *pBody, std::string &bytes)
{
    bytes.clear();
    WORD wCode = WORD(pBody->wType & VMTYPE_MASK);
    if (wCode != VMTYPE_TEXT8 && wCode != VMTYPE_BINARY)
        return false;
    if (!pBody->pContent || (pBody->wType & VMTYPE_NULL))
        return true;
    STSharedStringHeader header;
    std::memcpy(&header, static_cast<const BYTE *>(pBody->pContent) - sizeof header, sizeof header);
    bytes.assign(static_cast<const char *>(pBody->pContent), header.dwLength);
    return true;
}

size_t CXVmHttpObject::OnHeader(char *p, size_t size, size_t n, void *pUser)
{
    auto *pThis = static_cast<CXVmHttpObject *>(pUser);
    size_t cb = size * n;
    /* A refused line ends the transfer (libcurl reports a write error); the send then reports
     * why. */
    pThis->m_headerVerdict = pThis->m_headerCheck.Take(p, cb);
    if (pThis->m_headerVerdict != EHeaderVerdict::Taken)
        return 0;
    /* Each status line starts an answer: an interim (1xx) answer's lines give way to the
     * final one's. */
    try {
        if (cb >= 5 && std::memcmp(p, "HTTP/", 5) == 0)
            pThis->m_answerHeaders.clear();
        pThis->m_answerHeaders.append(p, cb);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return cb;
}

size_t CXVmHttpObject::OnBody(char *p, size_t size, size_t n, void *pUser)
{
    auto *pThis = static_cast<CXVmHttpObject *>(pUser);
    const size_t cb = size * n;
    /* Memory the system refuses ends the transfer (libcurl reports a write error) instead of
     * unwinding through libcurl. */
    try {
        if (!pThis->m_bBodyStarted) {
            pThis->m_bBodyStarted = true;
            pThis->StartBody();
        }
        if (pThis->m_bTooLarge || pThis->bPastMaximum((unsigned long long)pThis->BodySize() + cb))
            return 0;
        if (pThis->m_pReceived && pThis->AppendReceived(p, cb))
            return cb;
        pThis->m_answerBody.append(p, cb);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return cb;
}

/* A body whose length was announced is received straight into a shared string of the
 * machine's allocator, made once at that length: the caller's value is then a second
 * reference to it instead of a copy, and a large download is copied once, out of libcurl's
 * buffer.  Without a length, or when the allocator refuses, the body goes into our own buffer,
 * reserved once when the length is known.  A length the value could never hold is neither
 * allocated nor reserved. */
void CXVmHttpObject::StartBody()
{
    curl_off_t cbAnnounced = -1;
    if (curl_easy_getinfo(m_pCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cbAnnounced) != CURLE_OK)
        return;
    /* A length past the maximum ends the transfer before anything is kept. */
    if (cbAnnounced > 0 && bPastMaximum((unsigned long long)cbAnnounced))
        return;
    if (cbAnnounced <= 0 || cbAnnounced > curl_off_t(SHARED_STRING_ALLOC_LIMIT))
        return;
    if (bReuseKept(size_t(cbAnnounced)))
        return;
    void *pSlot = nullptr;
    if (m_pAllocator && m_pAllocator->nAllocate(&pSlot, DWORD(cbAnnounced), SHARED_STRING_ALLOC_LIMIT) == 0) {
        m_pReceived = static_cast<BYTE *>(pSlot);
        return;
    }
    try {
        m_answerBody.reserve(size_t(cbAnnounced));
    } catch (const std::bad_alloc &) {
        /* Grown block by block instead, as far as memory allows. */
    }
}

/* Appends to the shared string while the bytes fit the announced length.  A body longer than
 * announced moves to our own buffer (false: the caller appends there). */
bool CXVmHttpObject::AppendReceived(const char *p, size_t cb)
{
    STSharedStringHeader header;
    std::memcpy(&header, m_pReceived - sizeof header, sizeof header);
    if (cb <= size_t(header.dwCapacity - header.dwLength)) {
        std::memcpy(m_pReceived + header.dwLength, p, cb);
        header.dwLength += DWORD(cb);
        std::memcpy(m_pReceived - sizeof header, &header, sizeof header);
        return true;
    }
    m_answerBody.reserve(size_t(header.dwLength) + cb);
    m_answerBody.assign(reinterpret_cast<const char *>(m_pReceived), header.dwLength);
    DropReceived();
    return false;
}

/* The body is complete: the terminator follows its last byte, as every shared string's does
 * (a body shorter than announced keeps the capacity it was given). */
void CXVmHttpObject::EndReceived()
{
    if (!m_pReceived)
        return;
    STSharedStringHeader header;
    std::memcpy(&header, m_pReceived - sizeof header, sizeof header);
    m_pReceived[header.dwLength] = 0;
    m_pReceived[header.dwLength + 1] = 0;
}

/* Drops our reference; the caller's values keep the content alive as long as they need it. */
void CXVmHttpObject::DropReceived()
{
    DropBlock(m_pReceived);
}

void CXVmHttpObject::DropBlock(BYTE *&pContent)
{
    BYTE *p = pContent;
    pContent = nullptr;
    if (!p)
        return;
    auto *pHeader = reinterpret_cast<STSharedStringHeader *>(p - sizeof(STSharedStringHeader));
    if (__atomic_sub_fetch(&pHeader->nRefCount, 1, __ATOMIC_ACQ_REL) <= 0)
        m_pAllocator->nFree(p);
}

/* The last body's string receives the next body when nobody else holds it any more and it
 * fits that body without being more than twice its size: a program exporting one large
 * document after another fills pages that are already there. */
bool CXVmHttpObject::bReuseKept(size_t cb)
{
    BYTE *p = m_pReusable;
    if (!p)
        return false;
    m_pReusable = nullptr;
    STSharedStringHeader header;
    std::memcpy(&header, p - sizeof header, sizeof header);
    if (header.dwCapacity < cb || header.dwCapacity / 2 > cb) {
        DropBlock(p);
        return false;
    }
    header.dwFlags = 0;
    header.dwLength = 0;
    std::memcpy(p - sizeof header, &header, sizeof header);
    m_pReceived = p;
    return true;
}

/* Marks the send as failed by its size when a body of cbBody bytes would pass the maximum. */
bool CXVmHttpObject::bPastMaximum(unsigned long long cbBody)
{
    if (cbBody > m_cbMaxBody)
        m_bTooLarge = true;
    return m_bTooLarge;
}

/* Forgets the answer and gives its memory back: the body's string and our buffer's block. */
void CXVmHttpObject::FreeAnswer()
{
    ClearAnswer();
    DropBlock(m_pReusable);
    std::string().swap(m_answerBody);
    std::string().swap(m_answerHeaders);
}

/* Forgets the answer.  A body string that only we still hold is kept for the coming send
 * (which drops it unless bReuseKept takes it). */
void CXVmHttpObject::ClearAnswer()
{
    m_answerHeaders.clear();
    m_answerBody.clear();
    DropBlock(m_pReusable);
    if (m_pReceived) {
        auto *pHeader = reinterpret_cast<STSharedStringHeader *>(m_pReceived - sizeof(STSharedStringHeader));
        if (__atomic_load_n(&pHeader->nRefCount, __ATOMIC_ACQUIRE) == 1)
            std::swap(m_pReusable, m_pReceived);
        DropReceived();
    }
    m_bBodyStarted = false;
}

bool CXVmHttpObject::bHoldsUnsharedBody() const
{
    if (!m_pReceived)
        return false;
    auto *pHeader = reinterpret_cast<const STSharedStringHeader *>(m_pReceived - sizeof(STSharedStringHeader));
    return __atomic_load_n(&pHeader->nRefCount, __ATOMIC_ACQUIRE) == 1;
}

const char *CXVmHttpObject::BodyData() const
{
    return m_pReceived ? reinterpret_cast<const char *>(m_pReceived) : m_answerBody.data();
}

size_t CXVmHttpObject::BodySize() const
{
    if (!m_pReceived)
        return m_answerBody.size();
    STSharedStringHeader header;
    std::memcpy(&header, m_pReceived - sizeof header, sizeof header);
    return header.dwLength;
}

/* The body as a value of that type: one more reference to the received string, or a copy of
 * our own buffer. */
bool CXVmHttpObject::ShareBody(WORD wType, STVmValue *pValue)
{
    if (!m_pReceived)
        return MakeValue(m_answerBody.data(), m_answerBody.size(), wType, pValue);
    auto *pHeader = reinterpret_cast<STSharedStringHeader *>(m_pReceived - sizeof(STSharedStringHeader));
    __atomic_add_fetch(&pHeader->nRefCount, 1, __ATOMIC_ACQ_REL);
    std::memset(pValue->abPayload, 0, sizeof pValue->abPayload);
    std::memcpy(pValue->abPayload, &m_pReceived, sizeof m_pReceived);
    pValue->wType = wType;
    return true;
}

bool CXVmHttpObject::Configure(const std::string &url, curl_slist *pHeaders, const std::string &agent, bool bPost)
{
    STHttpState &state = State();
    std::string caFile;
    long nConnectMs, nTransferMs;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        caFile = state.caFile;
        nConnectMs = state.nConnectMs > 0 ? state.nConnectMs : kDefaultConnectMs;
        nTransferMs = state.nTransferMs > 0 ? state.nTransferMs : kDefaultTransferMs;
        m_cbMaxBody = state.cbMaxBody > 0 ? state.cbMaxBody : HTTP_DEFAULT_MAX_BODY;
    }
    if (caFile.empty()) {
        const char *pszEnv = std::getenv("KP_HTTP_CA_FILE");
        if (pszEnv)
            caFile = pszEnv;
    }
    CURL *c = m_pCurl;
    bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_CAINFO, caFile.empty() ? nullptr : caFile.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_PROXY, "") == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, nConnectMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, nTransferMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_HTTPHEADER, pHeaders) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_USERAGENT, agent.empty() ? nullptr : agent.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_HEADERDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_WRITEDATA, this) == CURLE_OK;
    if (bPost) {
        ok = ok && curl_easy_setopt(c, CURLOPT_POST, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt(c, CURLOPT_POSTFIELDS, m_body.data()) == CURLE_OK;
        ok = ok && curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size())) == CURLE_OK;
    } else {
        ok = ok && curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    }
    return ok;
}

void CXVmHttpObject::Log(const char *pszMethod, const std::string &url, const std::vector<std::string> &lines,
                         size_t cbBody, int nStatus)
{
    STVmHttpSend send{};
    CopyCut(send.szMethod, sizeof send.szMethod, pszMethod);
    CopyCut(send.szUrl, sizeof send.szUrl, url);
    CopyCut(send.szHeaders, sizeof send.szHeaders, MaskedHeaders(lines));
    send.cbBody = static_cast<long long>(cbBody);
    send.nStatus = nStatus;
    STHttpState &state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.log.size() < kMaxLoggedSends)
        state.log.push_back(send);
}

namespace {

/* True when one of the lines is a header of that name (lower case; the lines' case ignored). */
bool bNamesHeader(const std::vector<std::string> &lines, const char *pszName)
{
    const size_t n = std::strlen(pszName);
    for (const std::string &line : lines) {
        if (line.size() <= n || line[n] != ':')
            continue;
        bool bSame = true;
        for (size_t i = 0; i < n && bSame; ++i)
            bSame = std::tolower(static_cast<unsigned char>(line[i])) == pszName[i];
        if (bSame)
            return true;
    }
    return false;
}

} // namespace

/* A kept body string that the transfer did not take goes back to the allocator. */
int CXVmHttpObject::Send(const WCHAR *pszUrl, const WCHAR *pszUserAgent, const WCHAR *pszHeaders,
                         const STHttpBody *pBody, const WCHAR *pszContentType, const WCHAR *, const WCHAR *)
{
    int nSent = SendOnce(pszUrl, pszUserAgent, pszHeaders, pBody, pszContentType);
    DropBlock(m_pReusable);
    return nSent;
}

int CXVmHttpObject::SendOnce(const WCHAR *pszUrl, const WCHAR *pszUserAgent, const WCHAR *pszHeaders,
                             const STHttpBody *pBody, const WCHAR *pszContentType)
{
    ClearFailure();
    m_bAnswered = false;
    m_bTooLarge = false;
    m_headerCheck.Reset();
    m_headerVerdict = EHeaderVerdict::Taken;
    ClearAnswer();
    if (!m_pCurl)
        return Fail(HTTP_FAIL_NO_MEMORY, "The transfer could not be set up");
    std::string url = Utf8(pszUrl);
    if (!HasWebScheme(url) || HasControl(url) || url.find(' ') != std::string::npos)
        return Fail(HTTP_FAIL_BAD_URL, "The URL is not valid");
    std::vector<std::string> lines;
    if (!SplitHeaderLines(Utf8(pszHeaders), lines))
        return Fail(HTTP_FAIL_BAD_HEADER, "A header line is not valid");
    bool bPost = pBody != nullptr;
    if (bPost && !BodyBytes(pBody, m_body))
        return Fail(HTTP_FAIL_BAD_DATA, "The request data is neither text nor bytes");
    if (!bPost)
        m_body.clear();
    std::string contentType = Utf8(pszContentType);
    if (bPost) {
        if (HasControl(contentType))
            return Fail(HTTP_FAIL_BAD_HEADER, "The content type is not valid");
        /* A caller's own Content-Type line replaces the object's, as libcurl does for the length:
         * a request never carries two. */
        if (!bNamesHeader(lines, "content-type"))
            lines.push_back("Content-Type: " + contentType);
    }
    std::string agent = Utf8(pszUserAgent);
    if (HasControl(agent))
        return Fail(HTTP_FAIL_BAD_HEADER, "The user agent is not valid");
    const char *pszMethod = bPost ? "POST" : "GET";
    if (bSendsSwitchedOff()) {
        Log(pszMethod, url, lines, m_body.size(), -1);
        return Fail(HTTP_FAIL_SWITCHED, "Sends are switched off");
    }
    curl_slist *pList = nullptr;
    for (const std::string &line : lines) {
        curl_slist *pNext = curl_slist_append(pList, line.c_str());
        if (!pNext) {
            curl_slist_free_all(pList);
            return Fail(HTTP_FAIL_NO_MEMORY, "Out of memory");
        }
        pList = pNext;
    }
    /* "Expect:" keeps a body from waiting on an interim answer the server may never send. */
    if (bPost) {
        curl_slist *pNext = curl_slist_append(pList, "Expect:");
        if (!pNext) {
            curl_slist_free_all(pList);
            return Fail(HTTP_FAIL_NO_MEMORY, "Out of memory");
        }
        pList = pNext;
    }
    char szCurlError[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(m_pCurl, CURLOPT_ERRORBUFFER, szCurlError);
    CURLcode rc = CURLE_FAILED_INIT;
    if (Configure(url, pList, agent, bPost))
        rc = curl_easy_perform(m_pCurl);
    curl_easy_setopt(m_pCurl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(m_pCurl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(pList);
    if (bPost)
        lines.pop_back();
    long nStatus = -1;
    if (rc == CURLE_OK)
        curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
    Log(pszMethod, url, lines, m_body.size(), rc == CURLE_OK ? int(nStatus) : -1);
    if (rc != CURLE_OK) {
        FreeAnswer();
        if (m_bTooLarge)
            return Fail(HTTP_FAIL_TOO_LARGE,
                        "The answer's body is larger than " + std::to_string(m_cbMaxBody) + " bytes");
        if (m_headerVerdict == EHeaderVerdict::TooLarge)
            return Fail(HTTP_FAIL_TOO_LARGE,
                        "The answer's headers are larger than " + std::to_string(HTTP_MAX_HEADERS) + " bytes");
        if (m_headerVerdict == EHeaderVerdict::LengthsDisagree)
            return Fail(CURLE_WEIRD_SERVER_REPLY, std::string(curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY)) +
                                                      ": the answer's Content-Length values disagree");
        std::string text = curl_easy_strerror(rc);
        if (szCurlError[0])
            text += std::string(": ") + szCurlError;
        return Fail(DWORD(rc), text);
    }
    EndReceived();
    m_bAnswered = true;
    return 1;
}

bool CXVmHttpObject::MakeValue(const void *pBytes, size_t cb, WORD wType, STVmValue *pValue)
{
    std::memset(pValue->abPayload, 0, sizeof pValue->abPayload);
    pValue->wType = wType;
    if (!m_pAllocator || cb > SHARED_STRING_ALLOC_LIMIT ||
        m_pAllocator->nAllocate(pValue->abPayload, DWORD(cb), SHARED_STRING_ALLOC_LIMIT) != 0) {
        pValue->wType = WORD(wType | VMTYPE_NULL);
        std::memset(pValue->abPayload, 0, sizeof pValue->abPayload);
        return false;
    }
    BYTE *pContent = nullptr;
    std::memcpy(&pContent, pValue->abPayload, sizeof pContent);
    if (cb)
        std::memcpy(pContent, pBytes, cb);
    STSharedStringHeader header;
    std::memcpy(&header, pContent - sizeof header, sizeof header);
    header.dwLength = DWORD(cb);
    std::memcpy(pContent - sizeof header, &header, sizeof header);
    return true;
}

int CXVmHttpObject::GetResultPart(STVmValue *pValue, int nPart)
{
    ClearFailure();
    if (!pValue || !m_bAnswered || (nPart != HTTP_PART_HEADERS && nPart != HTTP_PART_BODY))
        return Fail(HTTP_FAIL_NO_ANSWER, "No such part of an answer");
    bool ok;
    if (nPart == HTTP_PART_HEADERS) {
        std::u16string text = Wide(m_answerHeaders);
        ok = MakeValue(text.data(), text.size() * sizeof(char16_t), VMTYPE_TEXT, pValue);
    } else {
        ok = ShareBody(VMTYPE_BINARY, pValue);
    }
    return ok ? 1 : Fail(HTTP_FAIL_NO_MEMORY, "Out of memory");
}

/* ---- SOAP ---------------------------------------------------------------------------------
 * A SOAP 1.1 post is a POST of the envelope's UTF-8 bytes with its own content type and an
 * empty "SOAPAction", under the same rules as every send (checked URL, verified peer, no
 * redirection).  An answer whose status is not 2xx still counts as an answer, but the post
 * answers 0 with its error clear: the caller then reads the fault the answer carries. */

int CXVmHttpObject::SoapPost(const WCHAR *pszUrl, const STHttpBody *pBody, const WCHAR *)
{
    if (!pBody)
        return Fail(HTTP_FAIL_BAD_DATA, "A SOAP post needs an envelope");
    if (!Send(pszUrl, u"", u"SOAPAction: \"\"", pBody, u"text/xml; charset=utf-8", u"", u""))
        return 0;
    long nStatus = -1;
    curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
    return nStatus >= 200 && nStatus < 300 ? 1 : 0;
}

int CXVmHttpObject::GetSoapAnswer(STVmValue *pValue, int, int)
{
    ClearFailure();
    if (!pValue || !m_bAnswered)
        return Fail(HTTP_FAIL_NO_ANSWER, "No answer to read");
    if (!ShareBody(VMTYPE_TEXT8, pValue))
        return Fail(HTTP_FAIL_NO_MEMORY, "Out of memory");
    return 1;
}

/* The first element of that local name below the node, in document order.  Walked without
 * recursion, so a deeply nested answer cannot exhaust the stack. */
pugi::xml_node FindLocal(pugi::xml_node root, const char *pszLocalName)
{
    pugi::xml_node node = root.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            const char *pszName = node.name();
            const char *pszColon = std::strrchr(pszName, ':');
            if (std::strcmp(pszColon ? pszColon + 1 : pszName, pszLocalName) == 0)
                return node;
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != root && !node.next_sibling())
            node = node.parent();
        if (node == root)
            break;
        node = node.next_sibling();
    }
    return pugi::xml_node();
}

/* An element's text as the XML manager reads it: its text and CDATA pieces before its first
 * child element, joined, so a comment inside a fault's code does not cut the code short. */
std::string ElementText(pugi::xml_node element)
{
    std::string text;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            break;
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    }
    return text;
}

int CXVmHttpObject::GetSoapTextPart(int nPart, STVmValue *pText, int)
{
    ClearFailure();
    if (!pText || !m_bAnswered || (nPart != 1 && nPart != 2))
        return Fail(HTTP_FAIL_NO_ANSWER, "No such part of an answer");
    /* Parsed without any DTD processing: an answer cannot make the parser expand entities. */
    pugi::xml_document doc;
    if (!doc.load_buffer(BodyData(), BodySize(), pugi::parse_default & ~pugi::parse_doctype))
        return Fail(HTTP_FAIL_NO_ANSWER, "The answer is not XML");
    pugi::xml_node fault = FindLocal(doc, "Fault");
    if (!fault)
        return Fail(HTTP_FAIL_NO_ANSWER, "The answer holds no SOAP fault");
    pugi::xml_node part = FindLocal(fault, nPart == 1 ? "faultcode" : "faultstring");
    std::u16string text = Wide(ElementText(part));
    if (!MakeValue(text.data(), text.size() * sizeof(char16_t), VMTYPE_TEXT, pText))
        return Fail(HTTP_FAIL_NO_MEMORY, "Out of memory");
    return 1;
}

} // namespace

/* ---- Entries ------------------------------------------------------------------------------ */

KP_EXPORT IXHttpObject *KpCom_NewHttpObject(IXStringAllocator *pAllocator)
{
    static const bool s_bInit = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!s_bInit)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        if (State().bRefuseObjects)
            return nullptr;
    }
    return new (std::nothrow) CXVmHttpObject(pAllocator);
}

KP_EXPORT int KpHttp_GetSendLog(STVmHttpSend *pSends, int nMax)
{
    std::lock_guard<std::mutex> guard(State().lock);
    const std::vector<STVmHttpSend> &log = State().log;
    if (!pSends)
        return int(log.size());
    int n = 0;
    for (; n < nMax && size_t(n) < log.size(); ++n)
        pSends[n] = log[size_t(n)];
    return n;
}

KP_EXPORT void KpHttp_ClearSendLog()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().log.clear();
}

KP_EXPORT long KpHttp_LiveObjects() { return g_nLive.load(); }

KP_EXPORT long KpHttp_HeldBodies()
{
    std::lock_guard<std::mutex> guard(State().lock);
    long n = 0;
    for (const CXVmHttpObject *pObject : State().objects)
        n += pObject->bHoldsUnsharedBody() ? 1 : 0;
    return n;
}

KP_EXPORT void KpHttp_FailSends(BOOL bFail)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().bFailSends = bFail != FALSE;
}

KP_EXPORT void KpHttp_RefuseObjects(BOOL bRefuse)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().bRefuseObjects = bRefuse != FALSE;
}

KP_EXPORT void KpHttp_SetCaFile(const char *pszHostPath)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().caFile = pszHostPath ? pszHostPath : "";
}

KP_EXPORT void KpHttp_SetMaxBody(unsigned long long cbMax)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().cbMaxBody = cbMax;
}

KP_EXPORT void KpHttp_SetTimeouts(long nConnectMs, long nTransferMs)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().nConnectMs = nConnectMs > 0 ? nConnectMs : 0;
    State().nTransferMs = nTransferMs > 0 ? nTransferMs : 0;
}

KP_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
