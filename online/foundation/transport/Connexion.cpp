/*
 * The Google account connection: its type operations, login and tokens, the send operations
 * with their 401 and redirection handling, and the handing of requests to the framework "HTTP"
 * object with the exchange trace (see Connexion.h).
 */
#include "Connexion.h"

#include "ConnexionSettings.h"
#include "GglComponentProxy.h"
#include "GglDesc.h"
#include "GglTrace.h"
#include "GglTypeRegistry.h"
#include "HttpExchange.h"
#include "HttpTables.h"
#include "HttpTraceMask.h"
#include "MessageText.h"
#include "XmlComplexElement.h"
#include "vmvalue.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// Logs a connection in for one service at a time, keeps the resulting token per service, and sends
// HTTP requests that carry it. The send methods go through Exchange, which builds the body and
// headers, calls SendHttp and ReadResponse, and then calls itself again for a 401 or a
// redirection. Login uses that same path with a form request. The framework HTTP object is created
// on first use and holds the last answer, so a response has to be read before the next send.
// Failures travel in the CXError, and a step that finds it already set stops without replacing it.
enum : DWORD { MSG_LOGIN_NO_TOKEN = 6066 };

// Indexed by the service number, so the order must match the service constants: 1 gives "cl" and 5
// gives "lh2". Entry 0 has no code.
const WCHAR *const gapszServiceCodes[SERVICE_COUNT] = {u"", u"cl", u"cp", u"writely", u"staticmaps", u"lh2"};

bool bValidService(int nService) { return nService >= 0 && nService < SERVICE_COUNT; }

// A null error counts as not clear. Code that tests this first may therefore use pError without a
// null check of its own.
bool bClear(const CXError *pError) { return pError && pError->GetState() == ERROR_STATE_CLEAR; }

/* A token is one header value: any control character in it could start a header line. */
bool bUsableToken(const WCHAR *psz)
{
    if (!psz || !*psz)
        return false;
    for (; *psz; ++psz)
        if (*psz < 0x20 || *psz == 0x7F)
            return false;
    return true;
}

/* The value of a machine result (a new shared string, its reference now ours) and its type. */
WORD TakeValue(STVmValue &value, CXSharedString &out)
{
    // The handle moves into out without a count being added, and whatever out held is overwritten
    // unreleased, so out must be empty on entry. The value must not be released afterwards.
    void *pHandle = nullptr;
    std::memcpy(&pHandle, value.abPayload, sizeof pHandle);
    std::memcpy(out.pvSlot(), &pHandle, sizeof pHandle);
    return WORD(value.wType & VMTYPE_MASK);
}

/* A body's bytes as trace text: decoded from UTF-8, cut to the traced length. */
void BodyTraceText(const std::string &bytes, CXWideBuffer &out)
{
    out.Assign(u"");
    if (bytes.empty())
        return;
    // The whole body is decoded before the cut, so the limit counts characters and cannot split a
    // UTF-8 sequence.
    out.AssignAnsi(bytes.data(), int(bytes.size()), CP_UTF8);
    if (!out.Text())
        out.Assign(u"");
    if (out.Length() > GGL_TRACE_BODY_CHARS)
        out.AssignN(out.Text(), GGL_TRACE_BODY_CHARS);
}

/* The failure of a login that cannot go out: the call's error names the missing setting. */
void SetMissingLoginSetting(CXError *pError)
{
    // An error already reported is kept, because it is the earlier cause.
    if (!bClear(pError))
        return;
    pError->SetOrigin(&gstComponentDesc, TRUE);
    pError->SetState(ERROR_STATE_ERROR);
    pError->AppendMessage(u"The setting \"LoginBaseUrl\" of the online component is missing or is not an https URL.");
}

// Shared by all connections and null until SetDeleteBoundObjectStep is called; DeleteBoundObject
// answers 0 while it is null.
PFN_GGL_DELETE_STEP gpfnDeleteStep = nullptr;

} // namespace

const WCHAR *pszServiceCode(int nService) { return bValidService(nService) ? gapszServiceCodes[nService] : u""; }

/* ---- The type ------------------------------------------------------------------------------ */

gglConnexion::gglConnexion()
{
    m_application.Assign(u"");
    m_email.Assign(u"");
    m_password.Assign(u"");
}

gglConnexion::~gglConnexion()
{
    // The HTTP object belongs to this connection alone, since CopyFrom does not hand it on, so it
    // is released here.
    if (m_pHttp)
        m_pHttp->Release();
    m_pHttp = nullptr;
}

gglConnexion *gglConnexion::New(VmCallFrame *, void *) { return new (std::nothrow) gglConnexion(); }

INT_PTR gglConnexion::Copy(gglConnexion *pTarget, VmCallFrame *, void *, gglConnexion *pSource)
{
    if (!pTarget || !pSource)
        return 0;
    pTarget->CopyFrom(*pSource);
    return 1;
}

INT_PTR gglConnexion::Destroy(gglConnexion *pObject, VmCallFrame *, void *)
{
    if (!pObject)
        return 0;
    // Empties the object without freeing its memory. The HTTP object is kept until the destructor
    // runs.
    pObject->ForgetAllTokens();
    pObject->m_application.Clear();
    pObject->m_email.Clear();
    pObject->m_password.Clear();
    pObject->m_lastError.Clear();
    return 1;
}

gglConnexion *gglConnexion::ConstructTemporary(void *pPlace)
{
    if (!pPlace)
        return nullptr;
    // Built in the caller's storage, which must be large enough and aligned for a gglConnexion.
    // The flag makes Login refuse, so such a connection can send with a token only if one was
    // copied into it.
    gglConnexion *pConnexion = new (pPlace) gglConnexion();
    pConnexion->m_bTemporary = true;
    return pConnexion;
}

DWORD gglConnexion::ClassTypeId() const { return dwGglTypeId(GGLT_CONNEXION); }

void gglConnexion::CopyNative(CXLanguageObject *pOther)
{
    // A source of another type gives null here and leaves this connection unchanged.
    auto *pSource = dynamic_cast<gglConnexion *>(pOther);
    if (pSource)
        CopyFrom(*pSource);
}

void gglConnexion::CopyFrom(const gglConnexion &other)
{
    if (&other == this)
        return;
    // Tokens are copied with the account data, so the target can send without logging in again.
    // The HTTP object and the temporary flag stay the target's own.
    for (int i = 0; i < SERVICE_COUNT; ++i)
        m_tokens[i] = other.m_tokens[i];
    m_application = other.m_application;
    m_lastError = other.m_lastError;
    m_email = other.m_email;
    m_password = other.m_password;
}

void gglConnexion::ForgetAllTokens()
{
    for (int i = 0; i < SERVICE_COUNT; ++i)
        ForgetToken(i);
}

void gglConnexion::SetEmail(const WCHAR *pszText)
{
    // Tokens were obtained with the previous address, so they go even if the new text is the same.
    // The password and application setters follow the same rule because Login sends all three
    // values.
    ForgetAllTokens();
    m_email.Assign(pszText ? pszText : u"");
}

void gglConnexion::SetPassword(const WCHAR *pszText)
{
    ForgetAllTokens();
    m_password.Assign(pszText ? pszText : u"");
}

void gglConnexion::SetApplication(const WCHAR *pszText)
{
    ForgetAllTokens();
    m_application.Assign(pszText ? pszText : u"");
}

BOOL gglConnexion::HasToken(int nService) const
{
    return bValidService(nService) && !m_tokens[nService].IsEmpty() ? TRUE : FALSE;
}

int gglConnexion::ForgetToken(int nService)
{
    // An invalid service number is ignored, and the answer is 1 either way.
    if (bValidService(nService))
        m_tokens[nService].Clear();
    return 1;
}

const WCHAR *gglConnexion::GetLastErrorText() const { return Text(m_lastError); }

void gglConnexion::SetLastErrorText(const WCHAR *pszText) { m_lastError.Assign(pszText ? pszText : u""); }

/* ---- Login --------------------------------------------------------------------------------- */

int gglConnexion::Login(int nService, IXVmCall *pCall, CXError *pError)
{
    // These refusals set neither the call's error nor the last error text; EnsureLogin and
    // GoogleConnecte turn the 0 into an error when the call's error is still clear.
    if (!pCall || !bValidService(nService) || m_bTemporary)
        return 0;
    // Dropping the old token first has two effects: a failed login leaves the service without one,
    // and the login request itself goes out without an Authorization line. A 401 to it therefore
    // cannot start another login inside Exchange.
    ForgetToken(nService);
    CXWideBuffer url;
    if (!bLoginUrl(url)) {
        SetMissingLoginSetting(pError);
        return 0;
    }
    // With the form type, Exchange posts to the bare URL, so the password is not put into the
    // query string.
    CXHttpRequest request(nService, url.Text(), MIME_CODE_FORM);
    request.AddParam(u"Email", Email());
    request.AddParam(u"Passwd", Password());
    request.AddParam(u"source", Application());
    request.AddParam(u"service", pszServiceCode(nService));
    request.AddParam(u"accountType", u"HOSTED_OR_GOOGLE");
    CXHttpResponse response;
    SendPost(response, request, pCall, pError);
    // An error here means the exchange itself failed. A refusal by the server leaves the error
    // clear and is explained by LoginAnswer.
    if (!bClear(pError))
        return 0;
    return LoginAnswer(nService, response);
}

int gglConnexion::LoginAnswer(int nService, const CXHttpResponse &response)
{
    int nStatus = response.GetStatusCode();
    CXWideBuffer value;
    if (nStatus == 200) {
        // Status 200 is not enough: without an Auth value, or with one holding a control
        // character, the login fails with message 6066 and no token is stored.
        if (response.GetBodyKeyValue(u"Auth", value) && bUsableToken(value.Text())) {
            SetLastErrorText(u"");
            m_tokens[nService].TakeFrom(value);
            return 1;
        }
        CXWideBuffer text;
        if (!bGetMessageText(&gstComponentDesc, MSG_LOGIN_NO_TOKEN, &text))
            text.Assign(u"");
        SetLastErrorText(text.Text());
        return 0;
    }
    CXWideBuffer text;
    // For a 403 whose body has Error=X, the text is the status name, a colon and X. Without that
    // key, or with status -1, the whole body follows the name instead.
    if (nStatus != -1 && response.GetBodyKeyValue(u"Error", value)) {
        text.Format(u"%s: %s", HttpStatusName(nStatus), Text(value));
    } else {
        response.GetBodyText(value);
        text.Format(u"%s : %s", HttpStatusName(nStatus), Text(value));
    }
    SetLastErrorText(text.Text());
    return 0;
}

int gglConnexion::EnsureLogin(int nService, IXVmCall *pCall, CXError *pError)
{
    // A stored token is taken as good without asking the server. One that has expired shows up
    // later as a 401, which Exchange handles.
    if (HasToken(nService))
        return 1;
    if (Login(nService, pCall, pError))
        return 1;
    // Covers a login that was refused or could not start; a transport error already set is left as
    // it is.
    if (bClear(pError))
        pError->SetError(&gstComponentDesc, ERR_GGL_LOGIN, GetLastErrorText());
    return 0;
}

/* ---- Sends --------------------------------------------------------------------------------- */

bool gglConnexion::BuildHeaders(CXHttpRequest &request, const WCHAR *pszUrl, CXWideBuffer &out)
{
    int nService = request.GetService();
    const WCHAR *pszLines = request.GetHeaderText();
    // The test is made for the URL of this very send, so a redirection target is checked again
    // before it gets the token. The result tells Exchange whether a 401 can concern the token at
    // all.
    if (!HasToken(nService) || !bTokenAllowed(nService, pszUrl)) {
        out.Assign(pszLines);
        return false;
    }
    out.Format(u"Authorization: GoogleLogin auth=%s\n%s", m_tokens[nService].Text(), pszLines);
    return true;
}

void gglConnexion::SendGet(CXHttpResponse &response, CXHttpRequest &request, IXVmCall *pCall, CXError *pError)
{
    Exchange(response, request, false, pCall, pError, 0, false);
}

void gglConnexion::SendPost(CXHttpResponse &response, CXHttpRequest &request, IXVmCall *pCall, CXError *pError)
{
    Exchange(response, request, true, pCall, pError, 0, false);
}

void gglConnexion::SendPut(CXHttpResponse &response, CXHttpRequest &request, IXVmCall *pCall, CXError *pError)
{
    // The request travels as a POST and this header names the real method. It is added to the
    // caller's own request object, not to a copy.
    request.AddHeader(u"X-HTTP-Method-Override: PUT");
    SendPost(response, request, pCall, pError);
}

void gglConnexion::SendDelete(CXHttpResponse &response, CXHttpRequest &request, IXVmCall *pCall, CXError *pError)
{
    request.AddHeader(u"X-HTTP-Method-Override: DELETE");
    SendPost(response, request, pCall, pError);
}

void gglConnexion::Exchange(CXHttpResponse &response, CXHttpRequest &request, bool bPost, IXVmCall *pCall,
                            CXError *pError, int nDepth, bool bResent)
{
    // nDepth counts redirections and bResent marks the repeat after a 401. At each depth from 0 to
    // GGL_MAX_REDIRECTIONS there are at most two sends, logins aside, which bounds the recursion.
    response.Clear();
    if (!pCall || !pError)
        return;
    std::string bytes;
    WORD wType = bPost ? request.BuildBody(bytes) : WORD(0);
    CXWideBuffer url;
    // A form's parameters are in the posted body, so the URL goes without them; other requests get
    // theirs as a query.
    if (bPost && request.GetContentTypeCode() == MIME_CODE_FORM)
        url.Assign(request.GetUrl() ? request.GetUrl() : u"");
    else if (!request.GetUrlWithQuery(pCall, pError, url))
        return;
    CXWideBuffer headers;
    bool bCarriesToken = BuildHeaders(request, url.Text(), headers);
    CXSharedString content;
    STHttpBody body{};
    if (wType) {
        // The body record borrows the handle of content, which must therefore live until SendHttp
        // returns. Type 0 means there is no body, and null is passed instead.
        content.AssignRaw(bytes.data(), int(bytes.size()));
        body.pContent = content.pvHandle();
        body.wType = wType;
    }
    if (!SendHttp(pCall, pError, url.Text(), u"", headers.Text(), wType ? &body : nullptr, request.GetContentType()))
        return;
    ReadResponse(response, pCall, pError);
    if (!bClear(pError))
        return;

    int nStatus = response.GetStatusCode();
    // A request that carried no token is also repeated once, but without a login. Passing true for
    // bResent makes a second 401 the final answer.
    if (nStatus == 401 && !bResent) {
        /* A rejected token is forgotten and the service logs in once more; when that login
         * fails the 401 stays the answer. */
        if (bCarriesToken) {
            int nService = request.GetService();
            ForgetToken(nService);
            if (!Login(nService, pCall, pError) || !bClear(pError))
                return;
        }
        /* The resend follows its own redirections. */
        Exchange(response, request, bPost, pCall, pError, nDepth, true);
        return;
    }
    // Other 3xx codes are not followed. At the depth limit, or without a Location, the 301 or 302
    // itself stays in response for the caller.
    if ((nStatus != 301 && nStatus != 302) || nDepth >= GGL_MAX_REDIRECTIONS)
        return;
    CXWideBuffer location, target;
    if (!response.GetLocation(location))
        return;
    ResolveLocation(url.Text(), location.Text(), target);
    if (bPost) {
        /* A body (a password, an entry) never follows a redirection to another origin. */
        if (!bSameOrigin(url.Text(), target.Text()))
            return;
        // The copy keeps the caller's request on its original URL. bResent starts again at false,
        // so the new target may have its own 401 repeat.
        CXHttpRequest copy(request);
        copy.SetUrl(target.Text());
        Exchange(response, copy, true, pCall, pError, nDepth + 1, false);
        return;
    }
    // The next GET is built from the service, target and content type alone. Parameters and
    // headers added to the first request are not carried over.
    CXHttpRequest next(request.GetService(), target.Text(), request.GetContentTypeCode());
    Exchange(response, next, false, pCall, pError, nDepth + 1, false);
}

int gglConnexion::SendHttp(IXVmCall *pCall, CXError *pError, const WCHAR *pszUrl, const WCHAR *pszUserAgent,
                           const WCHAR *pszHeaders, const STHttpBody *pBody, const WCHAR *pszContentType)
{
    if (!pCall || !pError || !pszUrl || !*pszUrl)
        return 0;
    if (!pszContentType || !*pszContentType)
        pszContentType = u"application/x-www-form-urlencoded";
    if (!pszUserAgent)
        pszUserAgent = u"";
    if (!pszHeaders)
        pszHeaders = u"";
    CXMTrace *pTrace = GglTrace();
    bool bTrace = pTrace && pTrace->IsLevelOn(TRACE_LEVEL_HTTP);
    if (bTrace) {
        std::string bytes;
        if (pBody && pBody->pContent) {
            CXSharedString content;
            // The handle is lent to content without a count, then wiped from it before the scope
            // ends. Otherwise the destructor would release a reference that belongs to the caller.
            std::memcpy(content.pvSlot(), &pBody->pContent, sizeof(void *));
            bytes.assign(reinterpret_cast<const char *>(content.pbGet()), content.cbLength());
            std::memset(content.pvSlot(), 0, sizeof(void *)); /* the caller keeps its reference */
        }
        CXWideBuffer data, text;
        BodyTraceText(bytes, data);
        text.Format(u"URL : %s\nUserAgent : %s\nHeaders : %sContentType : %s\nTaille Data : %ld octets\nData : %s",
                    pszUrl, pszUserAgent, pszHeaders, pszContentType, long(bytes.size()), Text(data));
        // Written before the send, so a request that fails still leaves its outgoing half in the
        // trace.
        TraceExchange(text.Text(), true);
    }
    IXHttpObject *pObject = GetHttpObject(pError);
    // An error set before this call also stops the send, even when the HTTP object exists.
    if (!pObject || !bClear(pError))
        return 0;
    int nSent = pObject->Send(pszUrl, pszUserAgent, pszHeaders, pBody, pszContentType, u"", u"");
    if (!nSent) {
        CopyHttpObjectError(pObject, pError);
        return 0;
    }
    if (bTrace) {
        CXHttpResponse answer;
        // With tracing on, the answer is read here and once more by Exchange, into separate
        // responses. A read failure here lands in pError, so tracing can also make the exchange
        // fail.
        ReadResponse(answer, pCall, pError);
        CXWideBuffer body, text;
        BodyTraceText(answer.GetBodyBytes(), body);
        text.Format(u"%s\n%s", answer.GetHeaderText(), Text(body));
        TraceExchange(text.Text(), false);
    }
    return nSent;
}

void gglConnexion::ReadResponse(CXHttpResponse &response, IXVmCall *pCall, CXError *pError)
{
    response.Clear();
    if (!pCall || !m_pHttp)
        return;
    STVmValue value{};
    // A failure to get the headers does not end the read; the body is still fetched, and the error
    // set here makes Exchange stop afterwards.
    if (!m_pHttp->GetResultPart(&value, HTTP_PART_HEADERS)) {
        CopyHttpObjectError(m_pHttp, pError);
    } else {
        CXSharedString headers;
        TakeValue(value, headers);
        CXWideBuffer text;
        if (!headers.bIsNull())
            text.AssignN(headers.pszGet(), int(headers.nLength()));
        response.SetHeaderText(text.Text());
    }
    // The header handle now belongs to headers, so the record is zeroed before it is reused and no
    // longer refers to that string.
    value = STVmValue{};
    if (!m_pHttp->GetResultPart(&value, HTTP_PART_BODY)) {
        CopyHttpObjectError(m_pHttp, pError);
        return;
    }
    CXSharedString body;
    WORD wType = TakeValue(value, body);
    // A body that comes back with type 0 is treated as binary.
    response.TakeBody(body, wType ? wType : WORD(VMTYPE_BINARY));
}

IXHttpObject *gglConnexion::GetHttpObject(CXError *pError)
{
    // Created once and reused for later sends. If creation gives null, nothing is remembered and
    // the next send tries again.
    if (!m_pHttp)
        m_pHttp = CreateHttpObject(pError);
    return m_pHttp;
}

/* ---- The exchange trace -------------------------------------------------------------------- */

void TraceExchange(const WCHAR *pszText, bool bOut)
{
    CXMTrace *pTrace = GglTrace();
    if (!pTrace || !pTrace->IsLevelOn(TRACE_LEVEL_HTTP))
        return;
    SYSTEMTIME st{};
    GetLocalTime(&st);
    CXWideBuffer when, text;
    // The numbers are not padded: 09:07:02.045 is written 9:7:2.45.
    when.Format(u"%d/%d/%d %d:%d:%d.%d", st.wDay, st.wMonth, st.wYear, st.wHour, st.wMinute, st.wSecond,
                st.wMilliseconds);
    /* Credentials are masked before the line is formatted (and so before any cut). */
    text.Assign(pszText ? pszText : u"");
    MaskHttpSecrets(text);
    pTrace->Print(TRACE_LEVEL_HTTP, u"%s %s --------------------------------------------\n%s\n\n",
                  bOut ? u">>>" : u"<<<", when.Text(), text.Text() ? text.Text() : u"");
}

/* ---- Language functions -------------------------------------------------------------------- */

BOOL GoogleConnecte(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    if (!pConnexion)
        return FALSE;
    /* The password never reaches the trace. */
    GglTracePrint(TRACE_LEVEL_LOGIN, u"GoogleConnecte(\"%s\",\"%s\",\"%s\")", pConnexion->Application(),
                  pConnexion->Email(), pConnexion->Password()[0] ? u"********" : u"");
    // Login is called directly, not EnsureLogin, so a calendar token already held is dropped and
    // the credentials are tested afresh. With a null error the answer is FALSE even if the login
    // worked.
    if (!pConnexion->Login(SERVICE_CALENDAR, pCall, pError) && bClear(pError))
        pError->SetError(&gstComponentDesc, ERR_GGL_LOGIN, pConnexion->GetLastErrorText());
    return bClear(pError) ? TRUE : FALSE;
}

void GoogleRawRequest(gglConnexion *pConnexion, CXSharedString &result, CXHttpRequest &request, int nMethod,
                      IXVmCall *pCall, CXError *pError)
{
    result.Release();
    if (!pConnexion)
        return;
    CXHttpResponse response;
    // The method values are 1, 2, 4 and 8. Another value sends nothing and returns with an empty
    // result and no error.
    switch (nMethod) {
    case 1: pConnexion->SendGet(response, request, pCall, pError); break;
    case 2: pConnexion->SendPost(response, request, pCall, pError); break;
    case 4: pConnexion->SendPut(response, request, pCall, pError); break;
    case 8: pConnexion->SendDelete(response, request, pCall, pError); break;
    default: return;
    }
    if (!bClear(pError))
        return;
    std::string bytes = response.GetBodyBytes();
    if (!bytes.empty())
        result.AssignRaw(bytes.data(), int(bytes.size()));
    /* The body is the program's whatever the status (an error page tells it why), but a status
     * outside 2xx is no success: 600005 names it (message 5870), so that a 404 or 503 page is
     * not taken for the answer asked for. */
    const int nStatus = response.GetStatusCode();
    if (nStatus < 200 || nStatus > 299)
        SetResponseStatusError(pError, response);
}

namespace {

/* The common start of the raw requests: the kind checked and logged in; null on failure. */
bool bRawRequestReady(gglConnexion *pConnexion, int nKind, IXVmCall *pCall, CXError *pError)
{
    if (!pConnexion)
        return false;
    // The kind is used directly as the service number, so 3 logs in for "writely". Number 0 is
    // valid in the service table but has no code, and is refused here.
    if (nKind < 1 || nKind > 5) {
        if (bClear(pError)) {
            CXWideBuffer kind;
            kind.AssignInt(nKind);
            pError->SetError(&gstComponentDesc, ERR_GGL_REQUEST_KIND, u"2", kind.Text(), u"1", u"5");
        }
        return false;
    }
    return pConnexion->EnsureLogin(nKind, pCall, pError) != 0;
}

} // namespace

void GoogleRawRequestUrl(gglConnexion *pConnexion, int nKind, const WCHAR *pszUrl, int nMethod, IXVmCall *pCall,
                         CXError *pError, CXSharedString &result)
{
    // Emptied before the checks, so a refused kind or failed login cannot leave an earlier answer
    // in result.
    result.Release();
    if (!bRawRequestReady(pConnexion, nKind, pCall, pError))
        return;
    CXHttpRequest request(nKind, pszUrl ? pszUrl : u"", MIME_CODE_ATOM);
    GoogleRawRequest(pConnexion, result, request, nMethod, pCall, pError);
}

void GoogleRawRequestData(gglConnexion *pConnexion, int nKind, const WCHAR *pszUrl, const WCHAR *pszData,
                          int nMethod, IXVmCall *pCall, CXError *pError, CXSharedString &result)
{
    result.Release();
    if (!bRawRequestReady(pConnexion, nKind, pCall, pError))
        return;
    CXHttpRequest request(nKind, pszUrl ? pszUrl : u"", MIME_CODE_ATOM);
    std::string data = Utf8Of(pszData);
    // The data goes out with the posting methods 2, 4 and 8. With method 1 Exchange builds no
    // body, so it is not sent.
    request.AddBodyPart(data.data(), DWORD(data.size()));
    GoogleRawRequest(pConnexion, result, request, nMethod, pCall, pError);
}

/* ---- Operations of the data binding -------------------------------------------------------- */

void SetDeleteBoundObjectStep(PFN_GGL_DELETE_STEP pfn) { gpfnDeleteStep = pfn; }

int DeleteBoundObject(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, CXXmlComplexElement *pObject)
{
    if (!pConnexion || !pObject)
        return 0;
    // A new object is refused with an error before the delete step is reached.
    if (pObject->IsNew()) {
        if (bClear(pError))
            pError->SetError(&gstComponentDesc, ERR_GGL_OBJECT_EMPTY);
        return 0;
    }
    /* Queuing and running the delete belong to the pending changes; without them nothing goes. */
    if (!gpfnDeleteStep)
        return 0;
    gpfnDeleteStep(pConnexion, pFrame, pError, pObject);
    // The step's outcome is read from pError alone, so with a null error the answer is 0 even
    // though the step has run.
    return bClear(pError) ? 1 : 0;
}
