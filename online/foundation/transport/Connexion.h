/*
 * gglConnexion: a program's Google account (e-mail address, password, application name), one
 * login token per service, and the framework "HTTP" object every request of the account goes
 * through.  The send operations add the service's "Authorization" line, log in once more after
 * a 401 and follow 301 and 302 redirections, within bounds.
 *
 * Where credentials may go is configuration, never code: under the framework's key the
 * "KP180GGL" values "LoginBaseUrl" (the https base the login posts to), "BaseUrl1" to
 * "BaseUrl5" (the https base of each service) and "TokenHosts1" to "TokenHosts5" (other
 * "host[:port]" entries, separated by ";", that may receive the service's token).  The token
 * goes only over https to the service's base origin or a listed host, never to a URL with
 * userinfo; the password goes only to the https login base.  A redirection of a request with a
 * body is followed only within its origin; 303 and 307 are never followed.
 *
 * Language functions GoogleConnecte (2) and the raw requests (5, 75), and the connection-level
 * operations of the data binding, are here too.
 */
#ifndef KP_ONLINE_CONNEXION_H
#define KP_ONLINE_CONNEXION_H

#include "ConnexionSettings.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "LanguageObject.h"
#include "vmhttp.h"

class CXXmlComplexElement;

enum : int {
    SERVICE_NONE = 0,
    SERVICE_CALENDAR = 1,
    SERVICE_CONTACTS = 2,
    SERVICE_DOCUMENTS = 3,
    SERVICE_STATIC_MAPS = 4,
    SERVICE_PHOTOS = 5,
    SERVICE_COUNT = 6,
};

/* The login's service code of a service index ("" outside 0..5). */
const WCHAR *pszServiceCode(int nService);

/* Limits of the send operations. */
enum : int {
    GGL_MAX_REDIRECTIONS = 5, /* redirections followed in one send; the last answer is kept */
    GGL_TRACE_BODY_CHARS = 10000,
};

class gglConnexion : public CXLanguageObject {
public:
    gglConnexion();
    ~gglConnexion() override;

    /* The type's operations: a new connection (reference 1), a copy, the emptying. */
    static gglConnexion *New(VmCallFrame *pFrame, void *pError);
    static INT_PTR Copy(gglConnexion *pTarget, VmCallFrame *pFrame, void *pError, gglConnexion *pSource);
    static INT_PTR Destroy(gglConnexion *pObject, VmCallFrame *pFrame, void *pError);
    /* A connection built in the caller's storage (at least sizeof(gglConnexion) bytes,
     * suitably aligned) for anonymous requests: it never logs in.  The caller ends it with
     * its destructor. */
    static gglConnexion *ConstructTemporary(void *pPlace);

    DWORD Size() const override { return sizeof(gglConnexion); }

    /* The connection's operations, in table order after size and allocation size. */
    virtual int Login(int nService, IXVmCall *pCall, CXError *pError);
    virtual int ForgetToken(int nService);
    virtual const WCHAR *GetLastErrorText() const;
    virtual void SendGet(CXHttpResponse &response, CXHttpRequest &request, IXVmCall *pCall, CXError *pError);
    virtual void SendPost(CXHttpResponse &response, CXHttpRequest &request, IXVmCall *pCall, CXError *pError);
    virtual void SendPut(CXHttpResponse &response, CXHttpRequest &request, IXVmCall *pCall, CXError *pError);
    virtual void SendDelete(CXHttpResponse &response, CXHttpRequest &request, IXVmCall *pCall, CXError *pError);
    virtual void SetLastErrorText(const WCHAR *pszText);

    /* 1 when the service holds a token or logs in now; else 600001 (when the error is clear)
     * with the last error text. */
    int EnsureLogin(int nService, IXVmCall *pCall, CXError *pError);
    void CopyFrom(const gglConnexion &other);

    /* The account texts; each setter forgets every token first, so the next request logs in
     * again even when the text is unchanged. */
    void SetEmail(const WCHAR *pszText);
    void SetPassword(const WCHAR *pszText);
    void SetApplication(const WCHAR *pszText);
    const WCHAR *Email() const { return Text(m_email); }
    const WCHAR *Password() const { return Text(m_password); }
    const WCHAR *Application() const { return Text(m_application); }
    BOOL HasToken(int nService) const;
    /* Takes a login's answer for the service: the token (1), or the last error text (0). */
    int LoginAnswer(int nService, const CXHttpResponse &response);

    /* Hands one request to the framework object (traced at level 3, masked); non-zero when an
     * answer came. */
    int SendHttp(IXVmCall *pCall, CXError *pError, const WCHAR *pszUrl, const WCHAR *pszUserAgent,
                 const WCHAR *pszHeaders, const STHttpBody *pBody, const WCHAR *pszContentType);
    /* The last answer's header text and body; a part that cannot be read copies the object's
     * error and stays empty. */
    void ReadResponse(CXHttpResponse &response, IXVmCall *pCall, CXError *pError);
    /* The framework object, made on first use (600033 when the factory refuses). */
    IXHttpObject *GetHttpObject(CXError *pError);

protected:
    DWORD ClassTypeId() const override;
    void CopyNative(CXLanguageObject *pOther) override;

private:
    static const WCHAR *Text(const CXWideBuffer &b) { return b.Text() ? b.Text() : u""; }
    void ForgetAllTokens();
    /* The header text of a send: the token's line (when the URL may carry it), then the
     * request's own lines.  True when the token's line is in. */
    bool BuildHeaders(CXHttpRequest &request, const WCHAR *pszUrl, CXWideBuffer &out);
    /* One send with its 401 and redirection handling; nDepth counts redirections so far. */
    void Exchange(CXHttpResponse &response, CXHttpRequest &request, bool bPost, IXVmCall *pCall,
                  CXError *pError, int nDepth, bool bResent);

    IXHttpObject *m_pHttp = nullptr;
    CXWideBuffer m_tokens[SERVICE_COUNT];
    CXWideBuffer m_application;
    CXWideBuffer m_email;
    CXWideBuffer m_password;
    CXWideBuffer m_lastError;
    bool m_bTemporary = false;
};

/* The exchange trace at level 3: ">>>" (bOut) or "<<<", the local time, the text masked. */
void TraceExchange(const WCHAR *pszText, bool bOut);

/* Function 2: logs in the calendar service; TRUE when the error is clear afterwards. */
BOOL GoogleConnecte(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError);
/* Functions 5 and 75: the answer body of a request of the program's own making (nMethod 1 get,
 * 2 post, 4 put, 8 delete); data null for the URL-only form. */
void GoogleRawRequestUrl(gglConnexion *pConnexion, int nKind, const WCHAR *pszUrl, int nMethod, IXVmCall *pCall,
                         CXError *pError, CXSharedString &result);
void GoogleRawRequestData(gglConnexion *pConnexion, int nKind, const WCHAR *pszUrl, const WCHAR *pszData,
                          int nMethod, IXVmCall *pCall, CXError *pError, CXSharedString &result);
void GoogleRawRequest(gglConnexion *pConnexion, CXSharedString &result, CXHttpRequest &request, int nMethod,
                      IXVmCall *pCall, CXError *pError);

/* The second step of DeleteBoundObject (clear the object's pending changes, queue its delete,
 * run the queue with the connection), supplied by the pending changes; until then an object
 * that is not new is left alone and the delete answers 0. */
typedef void (*PFN_GGL_DELETE_STEP)(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError,
                                    CXXmlComplexElement *pObject);
void SetDeleteBoundObjectStep(PFN_GGL_DELETE_STEP pfn);

/* The operations behind functions 2, 5 and 75 (GglOperations.h); false for any other. */
struct STGglOpCall;
bool bRunConnexionOperation(STGglOpCall *pCall);

/* The accessors of properties 0xA7 (e-mail address), 0xA8 (password) and 0xA9 (application
 * name): the getters deliver the wide text, the setters forget the tokens and store it. */
INT_PTR nConnexionGetEmail(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nConnexionGetPassword(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nConnexionGetApplication(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nConnexionSetEmail(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);
INT_PTR nConnexionSetPassword(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);
INT_PTR nConnexionSetApplication(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);

/* Deletes the stored entry a bound object stands for: 600028 for a new object.  1 when the
 * error is clear afterwards. */
int DeleteBoundObject(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, CXXmlComplexElement *pObject);
/* Reloads an entry through its "self" link and takes over the reloaded entry's links; an answer
 * whose root is not an entry leaves the links as they were, with 600003. */
void RefreshLinksFromSelf(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, CXXmlComplexElement *pObject);

#endif /* KP_ONLINE_CONNEXION_H */
