/*
 * sfConnexion (see SfConnexion.h): the login and its answer, the session header, one SOAP
 * request and its "result" element, the fault hook, copies, and the property accessors.
 */
#include "SfConnexion.h"

#include "ConnexionSettings.h"
#include "FrameworkXml.h"
#include "GglAccessors.h"
#include "GglArgs.h"
#include "GglDesc.h"
#include "GglTypeRegistry.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// A null error object counts as not clear, so SoapSend refuses to send when it is given none.
bool bClear(const CXError *pError) { return pError && pError->GetState() == ERROR_STATE_CLEAR; }

/* The login's setting is missing or unusable: nothing is sent, the error names it. */
void SetMissingSetting(CXError *pError, const WCHAR *pszName)
{
    // An error already raised is kept, as it is the earlier cause.
    if (!bClear(pError))
        return;
    pError->SetOrigin(&gstComponentDesc, TRUE);
    pError->SetState(ERROR_STATE_ERROR);
    CXWideBuffer text;
    text.Format(u"The setting \"%s\" of the online component is missing or is not an https URL.", pszName);
    pError->AppendMessage(text.Text());
}

// Removes all slashes at the end, so "host//" becomes "host" and the login path can be appended
// without doubling them. A text of slashes only becomes empty.
void TrimSlashes(CXWideBuffer &text)
{
    int n = text.Length();
    while (n > 0 && text.CharAt(n - 1) == u'/')
        --n;
    if (n != text.Length())
        text.AssignN(text.Text(), n);
}

/* A host written as an address has no parent domain. */
bool bAddressHost(const std::u16string &host)
{
    // A bracket opens an IPv6 literal; otherwise a host of only digits and dots is an IPv4
    // address. Cutting such a host at its first dot would give a meaningless wildcard, so
    // bServerUrlAllowed skips it. An empty host also returns true and is skipped.
    if (!host.empty() && host[0] == u'[')
        return true;
    for (char16_t c : host)
        if (!(c == u'.' || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}

/* The text of a record's first child of that name; false when there is none. */
bool bChildText(CXSfRecord *pRecord, const char *pszName, CXWideBuffer &out)
{
    // True says only that the child exists. Its text may be empty, also when reading it failed,
    // since that error stays local.
    IXXmlElement *pChild = pRecord->GetChild(pszName, 0);
    if (!pChild)
        return false;
    CXSharedString text;
    CXError local(&gstComponentDesc);
    pChild->GetText(&text, &local);
    out.Assign(text.pszText() ? text.pszText() : u"");
    return true;
}

// The value arrives as the address of a text pointer, so the pointer is copied out first. Null at
// either level becomes an empty text, which lets the setters clear a property.
const WCHAR *WideValue(const void *pValue)
{
    const WCHAR *psz = nullptr;
    if (pValue)
        std::memcpy(&psz, pValue, sizeof psz);
    return psz ? psz : u"";
}

INT_PTR nDeliverWide(VmCallFrame *pFrame, const WCHAR *psz)
{
    if (!psz)
        psz = u"";
    // The address of the pointer is passed, not the text itself: the same shape WideValue reads on
    // the way in.
    return nGglDeliver(pFrame, &psz, LANGCODE_WIDE);
}

} // namespace

/* ---- The type ------------------------------------------------------------------------------ */

sfConnexion::sfConnexion() = default;

sfConnexion::~sfConnexion()
{
    CXError local(&gstComponentDesc);
    // Nobody is left to receive an error, so it stays local. ForgetSession must follow, because a
    // failed Logout keeps the session and the reference to the login record.
    Logout(&local);
    ForgetSession();
}

sfConnexion *sfConnexion::New(VmCallFrame *, void *) { return new (std::nothrow) sfConnexion(); }

INT_PTR sfConnexion::Copy(sfConnexion *pTarget, VmCallFrame *, void *, sfConnexion *pSource)
{
    if (!pTarget || !pSource)
        return 0;
    pTarget->CopyFrom(*pSource);
    return 1;
}

// Resets the object but does not free it. With the session id cleared, a Logout from the
// destructor later finds nothing to end and sends no second request.
INT_PTR sfConnexion::Destroy(sfConnexion *pObject, VmCallFrame *, void *)
{
    if (!pObject)
        return 0;
    /* A destroyed connection never reports a failed logout. */
    CXError local(&gstComponentDesc);
    pObject->Logout(&local);
    pObject->ForgetSession();
    for (CXWideBuffer *p : {&pObject->m_user, &pObject->m_password, &pObject->m_loginUrl})
        p->Clear();
    pObject->m_bSandbox = false;
    return 1;
}

DWORD sfConnexion::ClassTypeId() const { return dwGglTypeId(GGLT_SF_CONNEXION); }

void sfConnexion::CopyNative(CXLanguageObject *pOther)
{
    if (auto *p = dynamic_cast<sfConnexion *>(pOther))
        CopyFrom(*p);
}

void sfConnexion::CopyFrom(const sfConnexion &other)
{
    // Without this test each buffer would be assigned from its own text.
    if (&other == this)
        return;
    m_user.Assign(other.UserName());
    m_password.Assign(other.Password());
    m_sessionId.Assign(other.SessionId());
    m_serverUrl.Assign(other.ServerUrl());
    m_metadataUrl.Assign(other.MetadataServerUrl());
    m_bSandbox = other.m_bSandbox;
    m_loginUrl.Assign(other.LoginUrl());
    // The new record gains its reference before the old one loses its own, so the order also holds
    // when both objects already share one record. Afterwards both carry the same session id.
    if (other.m_pLoginResult)
        other.m_pLoginResult->AddRef();
    if (m_pLoginResult)
        m_pLoginResult->Release();
    m_pLoginResult = other.m_pLoginResult;
}

// The caller receives a reference of its own in both cases. Before a login it is a new empty
// record that is not stored here, so EnsureSession still sees no session.
CXSfRecord *sfConnexion::SessionInfo()
{
    if (m_pLoginResult) {
        m_pLoginResult->AddRef();
        return m_pLoginResult;
    }
    return SfNewRecord(GGLT_SF_INFO_SESSION);
}

/* ---- The session --------------------------------------------------------------------------- */

void sfConnexion::ForgetSession()
{
    // Works on this object only and sends nothing. User, password and login URL stay, so
    // EnsureSession can log in again.
    m_sessionId.Clear();
    m_serverUrl.Clear();
    m_metadataUrl.Clear();
    if (m_pLoginResult)
        m_pLoginResult->Release();
    m_pLoginResult = nullptr;
}

bool sfConnexion::LoginEndpoint(CXWideBuffer &url, CXError *pError)
{
    std::u16string host;
    int nPort = 0;
    // A login URL set by the program wins over the sandbox flag and the settings, and is used as
    // it stands, without SF_LOGIN_PATH. If it is not https the login fails; it does not fall back
    // to a setting.
    if (!m_loginUrl.IsEmpty()) {
        /* The password goes over https only. */
        if (!bHttpsHostPort(m_loginUrl.Text(), host, nPort)) {
            pError->SetError(&gstComponentDesc, ERR_GGL_BAD_PARAMETER, u"1");
            return false;
        }
        url.Assign(m_loginUrl.Text());
        return true;
    }
    const WCHAR *pszSetting = m_bSandbox ? GGL_SETTING_PARTNER_SANDBOX : GGL_SETTING_PARTNER_LOGIN;
    CXWideBuffer base;
    // Host and port are not used further; only the https test counts here.
    if (!bGglSetting(pszSetting, base) || !bHttpsHostPort(base.Text(), host, nPort)) {
        SetMissingSetting(pError, pszSetting);
        return false;
    }
    TrimSlashes(base);
    url.AssignConcat3(base.Text(), SF_LOGIN_PATH, u"");
    return true;
}

// Decides whether the session id may go to the server the login answer names. The tests run in
// order: https is required, the login's own origin is accepted, then a configured host list
// decides alone, and the parent domains count only where no list exists.
bool sfConnexion::bServerUrlAllowed(const WCHAR *pszServerUrl, const WCHAR *pszLoginUrl) const
{
    std::u16string host;
    int nPort = 0;
    if (!bHttpsHostPort(pszServerUrl, host, nPort))
        return false;
    if (bSameOrigin(pszServerUrl, pszLoginUrl))
        return true;
    CXWideBuffer list;
    if (bGglSetting(GGL_SETTING_PARTNER_HOSTS, list))
        return bHostInList(list.Text(), pszServerUrl);
    /* Without a list: the hosts under the parent domains of the two login hosts. */
    for (const WCHAR *pszSetting : {GGL_SETTING_PARTNER_LOGIN, GGL_SETTING_PARTNER_SANDBOX}) {
        CXWideBuffer base;
        std::u16string loginHost;
        int nLoginPort = 0;
        if (!bGglSetting(pszSetting, base) || !bHttpsHostPort(base.Text(), loginHost, nLoginPort) ||
            bAddressHost(loginHost))
            continue;
        // At least two dots are needed. "login.example.com" gives "*.example.com", but
        // "example.com" is skipped, since its parent would be "*.com" and match far too many
        // hosts.
        const size_t dot = loginHost.find(u'.');
        if (dot == std::u16string::npos || loginHost.find(u'.', dot + 1) == std::u16string::npos)
            continue;
        const std::u16string entry = u"*" + loginHost.substr(dot);
        if (bHostInList(entry.c_str(), pszServerUrl))
            return true;
    }
    return false;
}

bool sfConnexion::Login(CXError *pError)
{
    // Tested before the old session is dropped, so an empty user name leaves an existing session
    // in place.
    if (m_user.IsEmpty()) {
        pError->SetError(&gstComponentDesc, ERR_GGL_EMPTY_USER);
        return false;
    }
    // The old session must go before SoapSend, which would otherwise put its id in the login's
    // header. It also means that a login failing later leaves no session behind.
    ForgetSession();
    CXWideBuffer url;
    if (!LoginEndpoint(url, pError))
        return false;
    CXXmlTextOutput body;
    XmlWriteTextElement(&body, u"urn:username", UserName());
    XmlWriteTextElement(&body, u"urn:password", Password());
    CXWideBuffer answer;
    if (!SoapSend(pError, url.Text(), "urn:login", body.text.Text(), answer))
        return false;
    IXXmlNode *pNode = GetResultNode(answer.Text(), "login", pError);
    // Both tests are needed: GetResponseNode can hand back a node although the parse raised an
    // error, and that node must still be released.
    if (!bClear(pError) || !pNode) {
        if (pNode)
            pNode->Release();
        return false;
    }
    IXXmlElement *pElement = SfRecordFactoryOf(GGLT_SF_INFO_SESSION)(pNode, XMLKIND_ELEMENT, nullptr, nullptr);
    pNode->Release();
    CXSfRecord *pInfo = SfRecordOf(pElement, GGLT_SF_INFO_SESSION);
    if (!pInfo) {
        if (pElement)
            pElement->Release();
        return false;
    }
    CXWideBuffer sessionId, serverUrl, metadataUrl;
    // All three texts are required, and they go into local buffers first. The members are set only
    // after every check has passed, so a refused answer leaves no half-filled session.
    const bool bComplete = bChildText(pInfo, kSfSessionId, sessionId) && bChildText(pInfo, kSfServerUrl, serverUrl) &&
                           bChildText(pInfo, kSfMetadataServerUrl, metadataUrl);
    /* The session id goes only where the login may send it. */
    if (!bComplete || !bServerUrlAllowed(serverUrl.Text(), url.Text())) {
        pInfo->Release();
        // The error text tells the two cases apart: "serverUrl" for a server that is not allowed,
        // empty for an answer with a missing part.
        pError->SetError(&gstComponentDesc, ERR_GGL_SOAP_LOGIN_ANSWER, bComplete ? u"serverUrl" : u"");
        return false;
    }
    // The reference held by pInfo passes to the member, so it is not released here. ForgetSession
    // gives it back.
    m_pLoginResult = pInfo;
    m_sessionId.TakeFrom(sessionId);
    m_serverUrl.TakeFrom(serverUrl);
    m_metadataUrl.TakeFrom(metadataUrl);
    return true;
}

bool sfConnexion::Logout(CXError *pError)
{
    // Without a session id there is nothing to end, so this succeeds without a request. When the
    // request fails the session is kept, and a caller that wants it gone regardless calls
    // ForgetSession itself.
    if (m_sessionId.IsEmpty())
        return true;
    CXWideBuffer answer;
    if (!SoapSend(pError, ServerUrl(), "urn:logout", u"", answer))
        return false;
    ForgetSession();
    return true;
}

// Tests only that a login record is held. It does not ask the server whether the session is still
// valid.
bool sfConnexion::EnsureSession(CXError *pError) { return m_pLoginResult ? true : Login(pError); }

bool sfConnexion::SoapSend(CXError *pError, const WCHAR *pszUrl, const char *pszOperation, const WCHAR *pszBody,
                           CXWideBuffer &answer)
{
    if (!bClear(pError))
        return false;
    CXWideBuffer header;
    // The header exists only within a session, so the login goes out without one. The id is
    // escaped because it becomes XML text.
    if (!m_sessionId.IsEmpty()) {
        header.Assign(u"<urn:SessionHeader><urn:sessionId>");
        XmlAppendEscaped(&header, m_sessionId.Text());
        header.Append(u"</urn:sessionId></urn:SessionHeader>");
    }
    IXHttpObject *pHttp = m_channel.GetHttpObject(pError);
    if (!pHttp || !bClear(pError))
        return false;
    return SoapCall(&m_channel, pHttp, pError, pszUrl, header.Text() ? header.Text() : u"", pszOperation,
                    pszBody ? pszBody : u"", nullptr, &answer) != 0;
}

// The caller releases the node returned. A parse error returns whatever the parser gave, a fault
// raises an error and returns null, and an answer without the operation's response does the same.
IXXmlNode *sfConnexion::GetResponseNode(const WCHAR *pszAnswer, const char *pszOperation, CXError *pError)
{
    bool bFault = false;
    std::string found;
    IXXmlNode *pResponse = SoapParseResponse(pszAnswer, pszOperation, pError, &bFault, &found);
    if (!bClear(pError))
        return pResponse;
    if (bFault) {
        if (pResponse)
            pResponse->Release();
        /* A fault that came with a 2xx status: raised as the channel raises one that came with
         * 500, from the same answer, so the program cannot take it for an empty success. */
        m_channel.ReportFault(pError);
        // ReportFault gives up when it cannot read the fault's parts. This second error, without
        // code or text but with the raw answer, makes sure the fault is still raised.
        if (bClear(pError))
            pError->SetError(&gstComponentDesc, ERR_GGL_SOAP_FAULT, u"", u"", pszAnswer && *pszAnswer ? pszAnswer : u"<>");
        return nullptr;
    }
    /* An answer that does not carry the operation's response is not the answer asked for:
     * taken as an empty one, a login without a session, a create that saved nothing or a query
     * that found nothing would each pass for a success. */
    if (!pResponse) {
        /* Named for what it is: another operation's answer, or none, not text that is no XML. */
        CXWideBuffer why;
        // For "login" the name asked for is "loginResponse". If the answer held "logoutResponse",
        // the message reads "it is logoutResponse, not the loginResponse asked for".
        const std::string asked = std::string(pszOperation ? pszOperation : "") + "Response";
        const std::string text = found.empty() ? "it holds no " + asked
                                               : "it is " + found + ", not the " + asked + " asked for";
        why.AssignAnsi(text.c_str(), -1, CP_UTF8);
        pError->SetError(&gstComponentDesc, ERR_GGL_XML_ANSWER, why.Text());
    }
    return pResponse;
}

IXXmlNode *sfConnexion::GetResultNode(const WCHAR *pszAnswer, const char *pszOperation, CXError *pError)
{
    IXXmlNode *pResponse = GetResponseNode(pszAnswer, pszOperation, pError);
    if (!pResponse)
        return nullptr;
    // Only the first "result" element is taken. It has its own reference, so the response can be
    // released before the result is tested.
    IXXmlNode *pResult = pResponse->FindChildElement("result", 0);
    pResponse->Release();
    if (!pResult)
        pError->SetError(&gstComponentDesc, ERR_GGL_XML_ANSWER, u"");
    return pResult;
}

void sfConnexion::FaultChannel::ReportFault(CXError *pError)
{
    IXHttpObject *pHttp = GetHttpObject(pError);
    if (!pHttp || !bClear(pError))
        return;
    CXWideBuffer code, text;
    // The text is part 2 and the code part 1. If either cannot be had, no fault is raised here and
    // GetResponseNode supplies one.
    if (!SoapGetFaultPart(pHttp, pError, 2, text) || !SoapGetFaultPart(pHttp, pError, 1, code))
        return;
    CXSharedString value;
    if (!HttpGetAnswer(pHttp, pError, value))
        return;
    CXWideBuffer answer;
    if (value.pbGet())
        answer.AssignAnsi(reinterpret_cast<const char *>(value.pbGet()), int(value.cbLength()), CP_UTF8);
    // An empty answer is shown as "<>", as GetResponseNode does, so the detail is never blank.
    if (answer.IsEmpty())
        answer.Assign(u"<>");
    pError->SetError(&gstComponentDesc, ERR_GGL_SOAP_FAULT, code.Text() ? code.Text() : u"",
                     text.Text() ? text.Text() : u"", answer.Text());
}

/* ---- The properties ------------------------------------------------------------------------ */

INT_PTR nSfConnexionGetUser(void *pObject, VmCallFrame *pFrame, void *)
{
    sfConnexion *p = NativeArg<sfConnexion>(pObject);
    // Without a connection behind the object the getters deliver an empty value, while the setters
    // return 0.
    return nDeliverWide(pFrame, p ? p->UserName() : u"");
}

INT_PTR nSfConnexionSetUser(void *pObject, const void *pValue, VmCallFrame *, void *)
{
    sfConnexion *p = NativeArg<sfConnexion>(pObject);
    if (!p)
        return 0;
    p->SetUserName(WideValue(pValue));
    return 1;
}

INT_PTR nSfConnexionGetPassword(void *pObject, VmCallFrame *pFrame, void *)
{
    sfConnexion *p = NativeArg<sfConnexion>(pObject);
    return nDeliverWide(pFrame, p ? p->Password() : u"");
}

INT_PTR nSfConnexionSetPassword(void *pObject, const void *pValue, VmCallFrame *, void *)
{
    sfConnexion *p = NativeArg<sfConnexion>(pObject);
    if (!p)
        return 0;
    p->SetPassword(WideValue(pValue));
    return 1;
}

INT_PTR nSfConnexionGetSession(void *pObject, VmCallFrame *pFrame, void *)
{
    sfConnexion *p = NativeArg<sfConnexion>(pObject);
    CXSfRecord *pInfo = p ? p->SessionInfo() : nullptr;
    IXLangVmFacing *pFacing = pInfo ? pInfo->VmFacing() : nullptr;
    return nGglDeliver(pFrame, &pFacing, LANGCODE_OBJECT);
}

INT_PTR nSfConnexionGetSandbox(void *pObject, VmCallFrame *pFrame, void *)
{
    sfConnexion *p = NativeArg<sfConnexion>(pObject);
    // The flag is delivered as a 32-bit integer of 0 or 1, the width the setter reads back.
    int32_t n = p && p->Sandbox() ? 1 : 0;
    return nGglDeliver(pFrame, &n, LANGCODE_BOOLEAN);
}

INT_PTR nSfConnexionSetSandbox(void *pObject, const void *pValue, VmCallFrame *, void *)
{
    sfConnexion *p = NativeArg<sfConnexion>(pObject);
    // A null value is refused here, because a flag has no empty form; the text setters take null
    // as an empty text.
    if (!p || !pValue)
        return 0;
    int32_t n = 0;
    std::memcpy(&n, pValue, sizeof n);
    p->SetSandbox(n != 0);
    return 1;
}

INT_PTR nSfConnexionGetLoginUrl(void *pObject, VmCallFrame *pFrame, void *)
{
    sfConnexion *p = NativeArg<sfConnexion>(pObject);
    return nDeliverWide(pFrame, p ? p->LoginUrl() : u"");
}

INT_PTR nSfConnexionSetLoginUrl(void *pObject, const void *pValue, VmCallFrame *, void *)
{
    sfConnexion *p = NativeArg<sfConnexion>(pObject);
    if (!p)
        return 0;
    // The URL is passed on without a test, so a bad one is reported only at the next login, by
    // LoginEndpoint. An empty text returns the choice to the settings.
    p->SetLoginUrl(WideValue(pValue));
    return 1;
}
