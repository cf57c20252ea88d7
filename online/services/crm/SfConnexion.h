/*
 * sfConnexion: a program's account on the CRM partner SOAP service (user name, password, the
 * sandbox choice, an optional login URL of its own) and, after a login, the session the service
 * handed out.  Every partner operation goes through it: it logs in on demand, puts the session
 * header on each request, posts the envelope through its own framework "HTTP" object and turns a
 * failed exchange into the component's SOAP fault error.
 *
 * Where the password and the session id may go is configuration (ConnexionSettings.h key):
 *   "PartnerLoginBaseUrl", "PartnerSandboxBaseUrl"  https bases the login posts to (followed by
 *                                                   /services/Soap/u/15.0)
 *   "PartnerServerHosts"  ";"-separated "host[:port]" or "*.domain" entries that may receive
 *                         the session after a login; when absent, every host under the parent
 *                         domains of the two login hosts
 * A login URL of the program's own must be https; the "serverUrl" of a login answer is used only
 * over https on the login URL's origin or on an allowed host, or the login fails logged out.
 */
#ifndef KP_ONLINE_SFCONNEXION_H
#define KP_ONLINE_SFCONNEXION_H

#include "LanguageObject.h"
#include "SfRecords.h"
#include "SoapChannel.h"
#include "WideBuffer.h"
#include "vmcall.h"

#define SF_LOGIN_PATH u"/services/Soap/u/15.0"
#define GGL_SETTING_PARTNER_LOGIN u"PartnerLoginBaseUrl"
#define GGL_SETTING_PARTNER_SANDBOX u"PartnerSandboxBaseUrl"
#define GGL_SETTING_PARTNER_HOSTS u"PartnerServerHosts"

class sfConnexion : public CXLanguageObject {
public:
    sfConnexion();
    ~sfConnexion() override;

    /* The type's operations: a new connection (reference 1), a copy, the emptying. */
    static sfConnexion *New(VmCallFrame *pFrame, void *pError);
    static INT_PTR Copy(sfConnexion *pTarget, VmCallFrame *pFrame, void *pError, sfConnexion *pSource);
    static INT_PTR Destroy(sfConnexion *pObject, VmCallFrame *pFrame, void *pError);

    DWORD Size() const override { return sizeof(sfConnexion); }

    /* ---- The session ---- */
    /* Logs in and keeps the session; false on any failure, the connection then logged out. */
    bool Login(CXError *pError);
    /* Ends the session held (true at once without one); a failure keeps it. */
    bool Logout(CXError *pError);
    /* True when a login result is held, else the login's result. */
    bool EnsureSession(CXError *pError);
    /* Drops the session without sending anything. */
    void ForgetSession();
    bool IsLoggedIn() const { return m_pLoginResult != nullptr; }

    /* One request: the envelope of the operation element (with its prefix) holding the body,
     * to the URL; the answer text on success.  Nothing is sent with an error set on entry. */
    bool SoapSend(CXError *pError, const WCHAR *pszUrl, const char *pszOperation, const WCHAR *pszBody,
                  CXWideBuffer &answer);
    /* The "result" element of the answer of the operation (name without prefix), a new
     * reference; null with 600003 when the answer is not XML, has no response element of the
     * operation or the response has no result, with 600022 when its Body holds a fault
     * (whatever its status). */
    IXXmlNode *GetResultNode(const WCHAR *pszAnswer, const char *pszOperation, CXError *pError);
    /* The "<operation>Response" element of the answer, a new reference; null as GetResultNode
     * says (600003 or 600022). */
    IXXmlNode *GetResponseNode(const WCHAR *pszAnswer, const char *pszOperation, CXError *pError);

    /* Copies the account, the session (sharing the login result) and the settings; the target
     * makes its own "HTTP" object. */
    void CopyFrom(const sfConnexion &other);

    /* ---- The properties ---- */
    const WCHAR *UserName() const { return Text(m_user); }
    const WCHAR *Password() const { return Text(m_password); }
    const WCHAR *LoginUrl() const { return Text(m_loginUrl); }
    const WCHAR *SessionId() const { return Text(m_sessionId); }
    const WCHAR *ServerUrl() const { return Text(m_serverUrl); }
    const WCHAR *MetadataServerUrl() const { return Text(m_metadataUrl); }
    bool Sandbox() const { return m_bSandbox; }
    void SetUserName(const WCHAR *psz) { m_user.Assign(psz ? psz : u""); }
    void SetPassword(const WCHAR *psz) { m_password.Assign(psz ? psz : u""); }
    void SetLoginUrl(const WCHAR *psz) { m_loginUrl.Assign(psz ? psz : u""); }
    void SetSandbox(bool b) { m_bSandbox = b; }
    /* The login result with a reference for the caller: the held one, or a new empty one the
     * connection does not keep; null when memory runs out. */
    CXSfRecord *SessionInfo();

    CXSoapChannel &Channel() { return m_channel; }

protected:
    DWORD ClassTypeId() const override;
    void CopyNative(CXLanguageObject *pOther) override;

private:
    class FaultChannel final : public CXSoapChannel {
    public:
        explicit FaultChannel(sfConnexion *pOwner) : m_pOwner(pOwner) {}
        void ReportFault(CXError *pError) override;

    private:
        sfConnexion *m_pOwner;
    };

    static const WCHAR *Text(const CXWideBuffer &b) { return b.Text() ? b.Text() : u""; }
    /* Where the login posts: the program's URL, or the configured base of the service chosen;
     * false (with the error set, nothing to send) when it may not be used. */
    bool LoginEndpoint(CXWideBuffer &url, CXError *pError);
    /* May the session go to that server URL? */
    bool bServerUrlAllowed(const WCHAR *pszServerUrl, const WCHAR *pszLoginUrl) const;

    FaultChannel m_channel{this};
    CXWideBuffer m_user;
    CXWideBuffer m_password;
    CXSfRecord *m_pLoginResult = nullptr;
    CXWideBuffer m_sessionId;
    CXWideBuffer m_serverUrl;
    CXWideBuffer m_metadataUrl;
    bool m_bSandbox = false;
    CXWideBuffer m_loginUrl;
};

/* The property accessors of 0x13A to 0x13E. */
INT_PTR nSfConnexionGetUser(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nSfConnexionSetUser(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);
INT_PTR nSfConnexionGetPassword(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nSfConnexionSetPassword(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);
INT_PTR nSfConnexionGetSession(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nSfConnexionGetSandbox(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nSfConnexionSetSandbox(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);
INT_PTR nSfConnexionGetLoginUrl(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nSfConnexionSetLoginUrl(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);

#endif /* KP_ONLINE_SFCONNEXION_H */
