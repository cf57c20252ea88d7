/*
 * The CRM partner connection and its operations against the loopback HTTPS server: the login
 * envelope (raw, and as Python's xml.etree reads every request envelope: operation, header,
 * body elements in order), where the login goes (production, sandbox, the program's URL, never
 * plain http), the login answers, where the session may go afterwards, logout, copies, the
 * session object, and the operations' bodies, results and success checks.
 */
#include "SfOperations.h"

#include "ConnexionFixture.h"
#include "GglDesc.h"
#include "GglSettingsFixture.h"
#include "GglTypeRegistry.h"
#include "HttpFixture.h"
#include "PythonOracle.h"
#include "SfAccessors.h"
#include "VmFixture.h"
#include "kpvmhttp.h"
#include "kpvmlang.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ggltest::DeleteSetting;
using ggltest::SetSetting;
using kptest::HttpAnswer;
using kptest::HttpServer;

// The certificates are made once, at the first call, and kept for the whole run, so the servers of
// every test and the CA file given to the client in SetUp belong together.
kptest::HttpCertificates &Certs()
{
    static kptest::HttpCertificates s_certs;
    return s_certs;
}

std::string Narrow(const WCHAR *psz)
{
    std::string out;
    for (; psz && *psz; ++psz)
        out += *psz < 0x80 ? char(*psz) : '?';
    return out;
}

// Widens byte by byte without decoding, so it is right for ASCII only, which is all the tests
// pass: user names and loopback URLs.
std::u16string W(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// The path a production login must reach. The server path below is the same plus "/00D", so the
// request log tells a login from a request sent with the session.
const char kLoginPath[] = "/services/Soap/u/15.0";
const char kServerPath[] = "/services/Soap/u/15.0/00D";

// The default namespace and "sf" are the two values SetUp stores as settings, so change them
// together. The body goes in as it is: the caller escapes its texts, and may use the "sf:" prefix
// for record fields.
std::string Envelope(const std::string &body)
{
    return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns=\"urn:p\" "
           "xmlns:sf=\"urn:s\"><soapenv:Body>" +
           body + "</soapenv:Body></soapenv:Envelope>";
}

// A good login answer from which a test can take one required part: an empty server drops
// serverUrl, the two flags drop sessionId and metadataServerUrl. The test server puts its own
// address in place of {{origin}}, as its port is only known at run time.
std::string LoginAnswer(const std::string &server = "{{origin}}/services/Soap/u/15.0/00D", bool bSession = true,
                        bool bMeta = true)
{
    return Envelope("<loginResponse><result>" +
                    std::string(bMeta ? "<metadataServerUrl>{{origin}}/meta</metadataServerUrl>" : "") +
                    "<passwordExpired>false</passwordExpired><sandbox>false</sandbox>" +
                    (server.empty() ? "" : "<serverUrl>" + server + "</serverUrl>") +
                    (bSession ? "<sessionId>S&amp;1</sessionId>" : "") +
                    "<userId>005</userId><userInfo><userLocale>fr_FR</userLocale></userInfo></result></loginResponse>");
}

// Sent with status 500, so the tests also show that the body of an HTTP error is still read for
// its fault code and text.
const char kFault[] = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                      "<soapenv:Fault><faultcode>sf:INVALID_LOGIN</faultcode><faultstring>Invalid username"
                      "</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>";

/* How Python's xml.etree reads an envelope: the operation's local name, the header's element
 * paths with their texts, then the operation's children (local names and texts) in order. */
const char kEnvelopeScript[] = R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(open(sys.argv[1], 'rb').read())
S = '{http://schemas.xmlsoap.org/soap/envelope/}'
def local(tag): return tag.split('}')[-1]
def walk(e, path):
    out = []
    for c in e:
        p = path + '/' + local(c.tag)
        out.append(p + '=' + (c.text or '')) if len(c) == 0 else out.extend(walk(c, p))
    return out
head = root.find(S + 'Header')
op = root.find(S + 'Body')[0]
print(local(op.tag) + ' [' + ' '.join(walk(head, '')) + '] ' + ' '.join(walk(op, '')))
)PY";

// Gives the request as one line, such as "login [] /username=u /password=p", with the header's
// elements between the brackets. A parser other than the program's own reads the envelope, so
// malformed XML or a missing escape shows up.
std::string EnvelopeView(const std::string &body)
{
    std::string out;
    // The failure goes back as the text itself, so the caller's comparison fails and prints what
    // Python said.
    if (!kptest::RunPython(kEnvelopeScript, body, out))
        return "python failed: " + out;
    // Only line ends are cut. The blank after "]" stays when the operation has no children, and
    // the logout test expects it.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Gives each test two HTTPS servers on ports of their own, settings that point to the first one,
// and a connection with a user and a password that is not logged in yet.
class SfConnexionTest : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        ASSERT_TRUE(Certs().Ok());
        ASSERT_TRUE(m_http.Bind(LoadLibraryW(HTTP_MODULE_PATH)));
        kptest::OwnDeviceRoot();
        ASSERT_TRUE(m_lang.Bind(Vm().hVM));
        // Makes the client accept the certificates of the loopback servers; TearDown takes the
        // file away again, as the setting would outlast this test.
        m_http.SetCaFile(Certs().CaFile().c_str());
        m_server = std::make_unique<HttpServer>(Certs(), true);
        m_second = std::make_unique<HttpServer>(Certs(), true);
        ASSERT_NE(m_server->Port(), 0);
        ASSERT_NE(m_second->Port(), 0);
        // Tells the first server the second one's address, which it writes for {{origin2}} in its
        // answers.
        m_server->SetPeer(*m_second);
        SetSetting(GGL_SETTING_PARTNER_NAMESPACE, "urn:p");
        SetSetting(GGL_SETTING_PARTNER_OBJECT_NAMESPACE, "urn:s");
        // One base URL ends with a slash and the other does not. The expected paths
        // "/services/..." and "/sb/services/..." show that both are joined with a single slash.
        SetSetting(GGL_SETTING_PARTNER_LOGIN, m_server->Url("/"));
        SetSetting(GGL_SETTING_PARTNER_SANDBOX, m_server->Url("/sb"));
        // Gives each connection type the id 9000 plus its number, skipping numbers without a row.
        // RecordArray and the output array in the Operations test work out their ids by the same
        // sum, so the base must stay equal in all of them.
        for (int n = GGLT_SF_CONNEXION; n <= GGLT_SF_RES_RESTAURE; ++n)
            if (const STTypeDefRow *pRow = pGglTypeDef(n))
                pRow->pfnStoreId(DWORD(9000 + n));
        // The routes must be in place before a test calls Login; creating the connection and
        // setting its user do not need them.
        ScriptLogin(LoginAnswer());
        m_pCnx = sfConnexion::New(nullptr, nullptr);
        m_pCnx->SetUserName(u"ann@example.com");
        // The three characters that XML text must escape or commonly escapes, so the login test
        // can check both the raw envelope and the parsed value.
        m_pCnx->SetPassword(u"pw<&>");
    }
    void TearDown() override
    {
        // The pointer is still null when an assertion stopped SetUp early. ForgetSession drops the
        // session without a request, and the release gives back the reference that New handed to
        // the fixture.
        if (m_pCnx) {
            m_pCnx->ForgetSession();
            m_pCnx->VmFacing()->Release();
        }
        m_server.reset();
        m_second.reset();
        for (const char16_t *psz : {GGL_SETTING_PARTNER_NAMESPACE, GGL_SETTING_PARTNER_OBJECT_NAMESPACE,
                                    GGL_SETTING_PARTNER_LOGIN, GGL_SETTING_PARTNER_SANDBOX, GGL_SETTING_PARTNER_HOSTS})
            DeleteSetting(psz);
        // Undoes the ids stored in SetUp, so that another fixture in the same process does not
        // find them.
        GglClearTypeIds();
        m_http.SetCaFile(nullptr);
        m_lang.ClearLangLog();
        // Counts the HTTP objects still alive, so it has to come after the connection's release. A
        // connection or copy that a test forgets to release would show here.
        EXPECT_EQ(m_http.LiveObjects(), 0);
        VmFixture::TearDown();
    }

    // Replaces all routes. The given answer and status apply to the production path only; the
    // sandbox and "/own" paths always answer with a good login, so a test that wants a failed
    // login must leave the login URL empty.
    void ScriptLogin(const std::string &login, int nStatus = 200, std::vector<std::pair<std::string, std::string>> more = {})
    {
        std::map<std::string, std::vector<HttpAnswer>> routes = {
            {std::string("POST ") + kLoginPath, {{nStatus, {}, login}}},
            {"POST /sb/services/Soap/u/15.0", {{200, {}, LoginAnswer()}}},
            {"POST /own", {{200, {}, LoginAnswer()}}},
        };
        for (auto &m : more)
            routes[std::string("POST ") + kServerPath].push_back({200, {}, m.second});
        // Kept as the base for ScriptServer, which adds the session server's answers to a copy of
        // it.
        m_script = routes;
        m_server->Script(routes);
    }
    /* The answers the session's server gives, in order (the login stays as scripted). */
    void ScriptServer(std::vector<HttpAnswer> answers)
    {
        // Working on a copy means a second call replaces the earlier answers instead of adding to
        // them, so no answer left over from one step reaches the next.
        auto routes = m_script;
        routes[std::string("POST ") + kServerPath] = std::move(answers);
        m_server->Script(routes);
    }
    // Reading also empties the log, so each check sees only the requests made since the last call.
    // Tests call it after a login just to drop that request.
    std::vector<kptest::HttpRequestRecord> Take()
    {
        auto requests = m_server->Requests();
        m_server->ClearLog();
        return requests;
    }
    // Joins the paths with blanks and empties the log as well; "" means that nothing was sent.
    std::string Paths()
    {
        std::string out;
        for (auto &r : Take())
            out += (out.empty() ? "" : " ") + r.path;
        return out;
    }
    IXVmCall *Call() { return m_lang.CallInterface(); }

    KpVmHttpControl m_http;
    KpVmLangControl m_lang;
    std::unique_ptr<HttpServer> m_server, m_second;
    // The routes of the last ScriptLogin, without what ScriptServer added.
    std::map<std::string, std::vector<HttpAnswer>> m_script;
    // Holds one reference, released in TearDown.
    sfConnexion *m_pCnx = nullptr;
};

TEST_F(SfConnexionTest, LoginEnvelopeAndTheSessionAfterIt)
{
    CXError error(&gstComponentDesc);
    ASSERT_TRUE(m_pCnx->Login(&error));
    EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
    auto requests = Take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, kLoginPath);
    const std::string &body = requests[0].body;
    // Compared byte for byte, including the blank in "<urn:login >" and the empty header: before
    // the login there is no session to send.
    EXPECT_NE(body.find("<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body><urn:login ><urn:username>ann@example.com"
                        "</urn:username><urn:password>pw&lt;&amp;&gt;</urn:password></urn:login>"),
              std::string::npos)
        << body;
    EXPECT_EQ(EnvelopeView(body), "login [] /username=ann@example.com /password=pw<&>");
    EXPECT_EQ(Narrow(m_pCnx->SessionId()), "S&1");
    EXPECT_EQ(Narrow(m_pCnx->ServerUrl()), m_server->Url(kServerPath));

    /* After the login every request goes to the server URL with the session, whatever login URL
     * the program sets. */
    m_pCnx->SetLoginUrl(W(m_server->Url("/own")).c_str());
    ScriptServer({{200, {}, Envelope("<queryResponse><result><done>true</done><size>0</size></result></queryResponse>")}});
    // The quotes, "<" and "&" in the query must arrive unchanged once the envelope is parsed.
    CXSfRecord *pResult = SfQuery(m_pCnx, &error, u"SELECT Id FROM Account WHERE Name < 'b' & x", false);
    ASSERT_NE(pResult, nullptr);
    EXPECT_TRUE(pResult->GetFlag(kSfDone));
    pResult->Release();
    requests = Take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, kServerPath);
    EXPECT_NE(requests[0].body.find("<urn:SessionHeader><urn:sessionId>S&amp;1</urn:sessionId></urn:SessionHeader>"),
              std::string::npos);
    EXPECT_EQ(EnvelopeView(requests[0].body),
              "query [/SessionHeader/sessionId=S&1] /queryString=SELECT Id FROM Account WHERE Name < 'b' & x");

    /* The session object: the held one, the same at each read. */
    CXSfRecord *pA = m_pCnx->SessionInfo();
    CXSfRecord *pB = m_pCnx->SessionInfo();
    EXPECT_EQ(pA, pB);

    /* A failed login after a good one: logged out, the object read before still valid. */
    m_pCnx->SetLoginUrl(u"");
    ScriptLogin(kFault, 500);
    EXPECT_FALSE(m_pCnx->Login(&error));
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_SOAP_FAULT));
    EXPECT_FALSE(m_pCnx->IsLoggedIn());
    EXPECT_EQ(Narrow(m_pCnx->SessionId()), "");
    // Read through the reference taken before the failed login: losing the session empties the
    // connection, not the object a program already holds.
    CXSharedString locale = pA->ChildRecord(kSfUserInfo)->GetListText(kSfUserLocale);
    EXPECT_EQ(Narrow(locale.pszText()), "fr_FR");
    pA->Release();
    pB->Release();

    /* Logged out: a new empty object at each read. */
    CXSfRecord *pC = m_pCnx->SessionInfo();
    CXSfRecord *pD = m_pCnx->SessionInfo();
    EXPECT_NE(pC, pD);
    EXPECT_EQ(pC->ListCount(), 0u);
    pC->Release();
    pD->Release();
}

TEST_F(SfConnexionTest, WhereTheLoginGoes)
{
    // One row per choice of address. An empty expected path means the login was turned down before
    // any request, which is how the http URL, the missing user and the missing setting must end.
    struct Case {
        const char *pszName;
        bool bSandbox;
        std::string loginUrl;
        const char *pszUser;
        bool bDropProduction;
        std::string expectPath; /* "" = nothing sent */
        DWORD dwError;          /* 0: clear; 1: an error without id */
    } cases[] = {
        {"production", false, "", "u", false, kLoginPath, 0},
        {"sandbox", true, "", "u", false, "/sb/services/Soap/u/15.0", 0},
        {"own URL wins over sandbox", true, m_server->Url("/own"), "u", false, "/own", 0},
        {"own URL over http", false, m_server->Url("/own", false), "u", false, "", ERR_GGL_BAD_PARAMETER},
        {"no user", false, "", "", false, "", ERR_GGL_EMPTY_USER},
        {"no production setting", false, "", "u", true, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        // Removed for this row only; the end of the loop sets it again for every row.
        if (c.bDropProduction)
            DeleteSetting(GGL_SETTING_PARTNER_LOGIN);
        // A fresh connection per row, so no session, URL or sandbox choice carries over from the
        // row before.
        sfConnexion *p = sfConnexion::New(nullptr, nullptr);
        p->SetUserName(W(c.pszUser).c_str());
        p->SetSandbox(c.bSandbox);
        p->SetLoginUrl(W(c.loginUrl).c_str());
        CXError error(&gstComponentDesc);
        EXPECT_EQ(p->Login(&error), c.dwError == 0);
        EXPECT_EQ(Paths(), c.expectPath);
        if (c.dwError == 0)
            EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
        else if (c.dwError == 1)
            EXPECT_NE(Narrow(error.GetMessageText()).find("PartnerLoginBaseUrl"), std::string::npos);
        else
            EXPECT_EQ(error.GetErrorId(), c.dwError);
        /* Without a password the element is there, empty. */
        if (c.dwError == 0)
            p->ForgetSession();
        p->VmFacing()->Release();
        SetSetting(GGL_SETTING_PARTNER_LOGIN, m_server->Url("/"));
        Take();
    }
}

// A login succeeds only when the answer has the session id and both server addresses, and when the
// server address is https on an origin the login may hand the session to. Each failing row breaks
// one of these or the answer as a whole.
TEST_F(SfConnexionTest, LoginAnswers)
{
    const std::string second = m_second->Url(kServerPath);
    struct Case {
        const char *pszName;
        std::string answer;
        int nStatus;
        const char *pszHosts; /* PartnerServerHosts, or null */
        bool bResult;
        DWORD dwError;
    } cases[] = {
        {"good", LoginAnswer(), 200, nullptr, true, 0},
        {"no sessionId", LoginAnswer("{{origin}}/x", false), 200, nullptr, false, ERR_GGL_SOAP_LOGIN_ANSWER},
        {"no serverUrl", LoginAnswer(""), 200, nullptr, false, ERR_GGL_SOAP_LOGIN_ANSWER},
        {"no metadataServerUrl", LoginAnswer("{{origin}}/x", true, false), 200, nullptr, false,
         ERR_GGL_SOAP_LOGIN_ANSWER},
        {"not XML", "<<not xml", 200, nullptr, false, ERR_GGL_XML_ANSWER},
        {"no result", Envelope("<loginResponse/>"), 200, nullptr, false, ERR_GGL_XML_ANSWER},
        {"no loginResponse", Envelope("<other/>"), 200, nullptr, false, ERR_GGL_XML_ANSWER},
        {"fault", kFault, 500, nullptr, false, ERR_GGL_SOAP_FAULT},
        {"http serverUrl", LoginAnswer(m_server->Url(kServerPath, false)), 200, nullptr, false,
         ERR_GGL_SOAP_LOGIN_ANSWER},
        {"another port", LoginAnswer("{{origin2}}/services/Soap/u/15.0/00D"), 200, nullptr, false,
         ERR_GGL_SOAP_LOGIN_ANSWER},
        {"another port, badly listed", LoginAnswer("{{origin2}}/services/Soap/u/15.0/00D"), 200, "x.example; 127.0.0.1:",
         false, ERR_GGL_SOAP_LOGIN_ANSWER},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        ScriptLogin(c.answer, c.nStatus);
        if (c.pszHosts)
            SetSetting(GGL_SETTING_PARTNER_HOSTS, std::string(c.pszHosts) + std::to_string(m_second->Port()) + "x");
        CXError error(&gstComponentDesc);
        EXPECT_EQ(m_pCnx->Login(&error), c.bResult);
        // Checked apart from the return value: a refused answer must leave no session behind, even
        // if it carried a valid session id.
        EXPECT_EQ(m_pCnx->IsLoggedIn(), c.bResult);
        if (c.dwError)
            EXPECT_EQ(error.GetErrorId(), c.dwError);
        else
            EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
        // Session, host list and log are cleared so the next row starts as the first one did.
        m_pCnx->ForgetSession();
        DeleteSetting(GGL_SETTING_PARTNER_HOSTS);
        Take();
    }

    /* The second server's port listed: accepted, and the next request goes there. */
    ScriptLogin(LoginAnswer("{{origin2}}/services/Soap/u/15.0/00D"));
    // The same entry without the trailing "x", after another host and a blank, is accepted.
    SetSetting(GGL_SETTING_PARTNER_HOSTS, "x.example; 127.0.0.1:" + std::to_string(m_second->Port()));
    CXError error(&gstComponentDesc);
    EXPECT_TRUE(m_pCnx->Login(&error));
    EXPECT_EQ(Narrow(m_pCnx->ServerUrl()), second);

    /* The fault's texts: code, string, the answer. */
    ScriptLogin(kFault, 500);
    // A fresh error object, so the text looked at comes from this login alone.
    CXError fault(&gstComponentDesc);
    EXPECT_FALSE(m_pCnx->Login(&fault));
    const std::string text = Narrow(fault.GetMessageText());
    EXPECT_NE(text.find("sf:INVALID_LOGIN"), std::string::npos) << text;

    /* A refused connection: the object's error, no fault. */
    SetSetting(GGL_SETTING_PARTNER_LOGIN, "https://127.0.0.1:1/");
    CXError refused(&gstComponentDesc);
    EXPECT_FALSE(m_pCnx->Login(&refused));
    EXPECT_EQ(refused.GetState(), DWORD(ERROR_STATE_ERROR));
    EXPECT_NE(refused.GetErrorId(), DWORD(ERR_GGL_SOAP_FAULT));
}

TEST_F(SfConnexionTest, LogoutAndCopies)
{
    CXError error(&gstComponentDesc);
    ASSERT_TRUE(m_pCnx->Login(&error));
    sfConnexion *pCopy = sfConnexion::New(nullptr, nullptr);
    // The copy takes over the session without a login of its own and shares the session object,
    // hence the equal pointers below.
    pCopy->CopyFrom(*m_pCnx);
    EXPECT_TRUE(pCopy->IsLoggedIn());
    EXPECT_EQ(Narrow(pCopy->SessionId()), "S&1");
    CXSfRecord *pA = m_pCnx->SessionInfo();
    CXSfRecord *pB = pCopy->SessionInfo();
    EXPECT_EQ(pA, pB);
    pA->Release();
    pB->Release();
    Take();

    ScriptServer({{200, {}, Envelope("<logoutResponse/>")}});
    EXPECT_TRUE(m_pCnx->Logout(&error));
    EXPECT_FALSE(m_pCnx->IsLoggedIn());
    // Logging out clears only the connection it is called on. The copy keeps its session id
    // locally, although the logout was sent for that same session.
    EXPECT_TRUE(pCopy->IsLoggedIn());
    auto requests = Take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(EnvelopeView(requests[0].body), "logout [/SessionHeader/sessionId=S&1] ");
    /* A second logout sends nothing. */
    EXPECT_TRUE(m_pCnx->Logout(&error));
    EXPECT_TRUE(Take().empty());
    pCopy->ForgetSession();
    pCopy->VmFacing()->Release();
}

/* A language array of records, built through the stand-in machine. */
IXVmArray *RecordArray(IXVmCall *pCall, std::vector<CXSfRecord *> records)
{
    // The array is declared with the sfObjet id whatever the records are, so tests can mix in
    // error and process-request records and see which ones the operation picks.
    IXVmArray *pArray = pCall->NewObject(1, 9000 + GGLT_SF_OBJET);
    CXError error(&gstComponentDesc);
    pArray->Init(9000 + GGLT_SF_OBJET, 1, int(records.size()), pCall, &error);
    for (size_t i = 0; i < records.size(); ++i) {
        pArray->SetAt(records[i]->VmFacing(), int(i), &error);
        // The array keeps its own reference, so the one from the caller is given up here: after
        // this call the records live as long as the array, and the caller releases only that.
        records[i]->Release();
    }
    return pArray;
}

// One digit per element in array order, so "10" means the first flag is set and the second is not.
// An element that is no record counts as "0", and a null array gives "".
std::string Flags(IXVmArray *pArray, const char *pszChild)
{
    std::string out;
    for (int i = 0; pArray && i < pArray->Count(); ++i) {
        IXLangVmFacing *pFacing = nullptr;
        CXError error(&gstComponentDesc);
        pArray->GetAt(&pFacing, i, &error);
        CXSfRecord *p = pSfRecordOfNative(pFacing->NativeObject());
        out += p && p->GetFlag(pszChild) ? "1" : "0";
    }
    return out;
}

TEST_F(SfConnexionTest, Operations)
{
    CXError error(&gstComponentDesc);
    ASSERT_TRUE(m_pCnx->Login(&error));
    Take();

    /* queryAll sends its text in its own element and reads its own answer. */
    ScriptServer({{200, {}, Envelope("<queryAllResponse><result><done>true</done><records><sf:type>A</sf:type>"
                                     "<sf:Id>1</sf:Id><sf:Id>1</sf:Id><sf:Name>n</sf:Name></records></result>"
                                     "</queryAllResponse>")}});
    CXSfRecord *pQuery = SfQuery(m_pCnx, &error, u"SELECT Name FROM A", true);
    EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
    ASSERT_NE(pQuery->FindChild(kSfRecords), nullptr);
    // The answer repeats the Id element inside one record; that must still count as a single
    // record.
    EXPECT_EQ(pQuery->FindChild(kSfRecords)->Count(), 1u);
    pQuery->Release();
    EXPECT_EQ(EnvelopeView(Take()[0].body), "queryAll [/SessionHeader/sessionId=S&1] /queryString=SELECT Name FROM A");

    /* getUpdated drops the milliseconds. */
    ScriptServer({{200, {}, Envelope("<getUpdatedResponse><result><ids>1</ids><ids>2</ids></result>"
                                     "</getUpdatedResponse>")}});
    CXDateTime start, end;
    // The 250 milliseconds must not appear in the request: 08:05:09.250 is sent as 08:05:09.
    start.Set(2009, 3, 1, 8, 5, 9, 250);
    end.Set(2009, 3, 2, 0, 0, 0, 0);
    CXSfRecord *pUpdated = SfGetUpdated(m_pCnx, &error, u"Account", start, end);
    // Repeated elements come back as one text, joined with CR LF.
    EXPECT_EQ(Narrow(pUpdated->GetListText(kSfIds).pszText()), "1\r\n2");
    pUpdated->Release();
    EXPECT_EQ(EnvelopeView(Take()[0].body), "getUpdated [/SessionHeader/sessionId=S&1] /sObjectType=Account "
                                             "/startDate=2009-03-01T08:05:09 /endDate=2009-03-02T00:00:00");

    /* create: an sObject and an error record: one "sObjects"; the second result failed. */
    ScriptServer({{200, {}, Envelope("<createResponse><result><id>1</id><success>true</success></result><result>"
                                     "<errors><message>m</message></errors><success>false</success></result>"
                                     "</createResponse>")}});
    auto *pObject = static_cast<sfObjet *>(SfNewRecord(GGLT_SF_OBJET));
    pObject->SetField(kSfType, u"Account", &error);
    pObject->SetField("Name", u"Acme", &error);
    // The error record is there to be left out of the request. RecordArray takes over both
    // records, so pObject must not be released separately.
    IXVmArray *pRecords = RecordArray(Call(), {pObject, SfNewRecord(GGLT_SF_ERREUR)});
    IXVmArray *pResults = SfCreate(m_pCnx, Call(), &error, pRecords);
    ASSERT_NE(pResults, nullptr);
    EXPECT_EQ(pResults->Count(), 2);
    // A failed record raises the error but does not cost the caller the results: the array comes
    // back with both entries.
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_SF_RECORD_FAILED));
    // The answer has no "created" element at all, so after a create the flag follows "success":
    // true, then false.
    EXPECT_EQ(Flags(pResults, kSfCreated), "10");
    pResults->Release(Call());
    EXPECT_EQ(EnvelopeView(Take()[0].body),
              "create [/SessionHeader/sessionId=S&1] /sObjects/type=Account /sObjects/Name=Acme");

    /* update keeps "created" as answered. */
    error.Clear();
    ScriptServer({{200, {}, Envelope("<updateResponse><result><created>true</created><success>true</success>"
                                     "</result></updateResponse>")}});
    pResults = SfUpdate(m_pCnx, Call(), &error, pRecords);
    EXPECT_EQ(Flags(pResults, kSfCreated), "1");
    EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
    pResults->Release(Call());
    Take();

    /* upsert with mode 2: 600048 with 3, a null array, nothing sent, not even a login. */
    m_pCnx->ForgetSession();
    EXPECT_EQ(SfUpsert(m_pCnx, Call(), &error, pRecords, 2, u"Ext__c"), nullptr);
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_BAD_PARAMETER));
    EXPECT_TRUE(Take().empty());
    pRecords->Release(Call());
    error.Clear();
    ASSERT_TRUE(m_pCnx->Login(&error));
    Take();

    /* delete without ids sends nothing; undelete sends an empty operation. */
    STVmTextList none{0, nullptr};
    pResults = SfDelete(m_pCnx, Call(), &error, &none);
    ASSERT_NE(pResults, nullptr);
    EXPECT_EQ(pResults->Count(), 0);
    pResults->Release(Call());
    EXPECT_TRUE(Take().empty());
    ScriptServer({{200, {}, Envelope("<undeleteResponse><result><success>true</success></result></undeleteResponse>")}});
    pResults = SfUndelete(m_pCnx, Call(), &error, &none);
    pResults->Release(Call());
    auto requests = Take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("<urn:undelete ></urn:undelete>"), std::string::npos);

    /* invalidateSessions: a failed result answers false with 600047; with an output array,
     * true when the results were copied (600047 still set). */
    const WCHAR *apIds[] = {u"S1", u"S2"};
    STVmTextList ids{2, apIds};
    const std::string invalidated = Envelope("<invalidateSessionsResponse><result><success>true</success></result>"
                                             "<result><success>false</success></result></invalidateSessionsResponse>");
    // Two answers, used up in order by the two calls that follow.
    ScriptServer({{200, {}, invalidated}, {200, {}, invalidated}});
    EXPECT_FALSE(SfInvalidateSessions(m_pCnx, Call(), &error, &ids, nullptr));
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_SF_RECORD_FAILED));
    error.Clear();
    IXVmArray *pOut = Call()->NewObject(1, 9000 + GGLT_SF_RES_DECONNECTE);
    // Starts with size 0; the call itself brings it to the two results.
    pOut->Init(9000 + GGLT_SF_RES_DECONNECTE, 1, 0, Call(), &error);
    // The return value is false here too, because one result failed; the output array only adds
    // that the caller can see which one.
    EXPECT_FALSE(SfInvalidateSessions(m_pCnx, Call(), &error, &ids, pOut));
    EXPECT_EQ(pOut->Count(), 2);
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_SF_RECORD_FAILED));
    pOut->Release(Call());
    requests = Take();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(EnvelopeView(requests[0].body), "invalidateSessions [/SessionHeader/sessionId=S&1] /sessionIds=S1 /sessionIds=S2");
    error.Clear();

    /* process: only the two process-request types go, each under "actions". */
    CXSfRecord *pSubmit = SfNewRecord(GGLT_SF_REQ_SOUMISSION);
    pSubmit->SetChildText(kSfObjectId, u"001");
    CXSfRecord *pTask = SfNewRecord(GGLT_SF_REQ_TACHE);
    pTask->SetChildText(kSfAction, u"Approve");
    // The sObject stands between the two requests, so the check shows that it is skipped and that
    // the order of the others is kept.
    IXVmArray *pRequests = RecordArray(Call(), {pSubmit, SfNewRecord(GGLT_SF_OBJET), pTask});
    ScriptServer({{200, {}, Envelope("<processResponse><result><success>true</success></result><result>"
                                     "<success>true</success></result></processResponse>")}});
    pResults = SfProcess(m_pCnx, Call(), &error, pRequests);
    ASSERT_NE(pResults, nullptr);
    EXPECT_EQ(pResults->Count(), 2);
    pResults->Release(Call());
    pRequests->Release(Call());
    requests = Take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(EnvelopeView(requests[0].body),
              "process [/SessionHeader/sessionId=S&1] /actions/objectId=001 /actions/action=Approve");

    /* retrieve: the field list, the type and one "ids" per id; sObjects back. */
    ScriptServer({{200, {}, Envelope("<retrieveResponse><result><sf:type>Account</sf:type><sf:Id>1</sf:Id>"
                                     "<sf:Name>n</sf:Name></result></retrieveResponse>")}});
    pResults = SfRetrieve(m_pCnx, Call(), &error, u"Name", u"Account", &ids);
    ASSERT_NE(pResults, nullptr);
    // Two ids are asked for and one record is answered: the result has as many entries as the
    // answer, not as the id list.
    EXPECT_EQ(pResults->Count(), 1);
    pResults->Release(Call());
    EXPECT_EQ(EnvelopeView(Take()[0].body),
              "retrieve [/SessionHeader/sessionId=S&1] /fieldList=Name /sObjectType=Account /ids=S1 /ids=S2");

    /* A query with no session and no user: 600041 and an empty result, nothing sent. */
    m_pCnx->ForgetSession();
    m_pCnx->SetUserName(u"");
    CXSfRecord *pEmpty = SfQuery(m_pCnx, &error, u"x", false);
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_EQ(pEmpty->ListCount(), 0u);
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_EMPTY_USER));
    pEmpty->Release();
    EXPECT_TRUE(Take().empty());
}

/* The success check over create results whose "success" is missing: whether or not it says why
 * ("errors"), such a result failed and the call raises 600047, as for "success" false. */
TEST_F(SfConnexionTest, AResultWithErrorsAndNoSuccessFailed)
{
    CXError login(&gstComponentDesc);
    ASSERT_TRUE(m_pCnx->Login(&login));
    Take();
    // An error id of 0 stands for no error. In each row the result is handed back, count 1,
    // whether or not it failed.
    const struct {
        const char *pszResult;
        DWORD dwError;
    } cases[] = {
        {"<result><errors><message>m</message><statusCode>REQUIRED_FIELD_MISSING</statusCode></errors></result>",
         ERR_GGL_SF_RECORD_FAILED},
        {"<result><id>1</id><errors><message>m</message></errors></result>", ERR_GGL_SF_RECORD_FAILED},
        /* A result that does not say "success" true did not save its record. */
        {"<result><id>1</id></result>", ERR_GGL_SF_RECORD_FAILED},
        {"<result><id>1</id><success>true</success></result>", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszResult);
        ScriptServer({{200, {}, Envelope(std::string("<createResponse>") + c.pszResult + "</createResponse>")}});
        // New for each row, since an id left from a failed row would spoil the last one, which
        // expects 0.
        CXError error(&gstComponentDesc);
        auto *pObject = static_cast<sfObjet *>(SfNewRecord(GGLT_SF_OBJET));
        pObject->SetField(kSfType, u"Account", &error);
        IXVmArray *pRecords = RecordArray(Call(), {pObject});
        IXVmArray *pResults = SfCreate(m_pCnx, Call(), &error, pRecords);
        ASSERT_NE(pResults, nullptr);
        EXPECT_EQ(pResults->Count(), 1);
        EXPECT_EQ(error.GetErrorId(), c.dwError);
        pResults->Release(Call());
        pRecords->Release(Call());
        Take();
    }
}

/* A query answer read in the charset its XML declaration names: a Latin-1 or Windows name
 * comes back as the server wrote it; a charset that cannot be read fails with 600003 rather
 * than handing over replaced letters. */
TEST_F(SfConnexionTest, AnAnswerIsReadInTheCharsetItDeclares)
{
    CXError login(&gstComponentDesc);
    ASSERT_TRUE(m_pCnx->Login(&login));
    Take();
    // The names are raw bytes in the declared charset, next to the UTF-16 text expected from them:
    // byte E9 is U+00E9 in ISO-8859-1, byte 80 is the euro sign U+20AC in windows-1252, and C3 A9
    // is U+00E9 in UTF-8.
    const struct {
        const char *pszEncoding;
        // In these literals the blank after a hex escape also ends it: "\x805" would be read as
        // one number, while "\x80 5" is the byte 80, a blank and a 5.
        std::string name;
        DWORD dwError;
        std::u16string expected;
    } cases[] = {
        {"ISO-8859-1", "Ren\xE9 \xC0", 0, u"Ren\u00E9 \u00C0"},
        {"windows-1252", "\x80 5", 0, u"\u20AC 5"},
        {"UTF-8", "Ren\xC3\xA9", 0, u"Ren\u00E9"},
        {"x-unheard-of", "Ren\xE9", ERR_GGL_XML_ANSWER, u""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszEncoding);
        ScriptServer({{200, {}, std::string("<?xml version=\"1.0\" encoding=\"") + c.pszEncoding + "\"?>" +
                                    Envelope("<queryResponse><result><done>true</done><records><sf:type>A</sf:type>"
                                             "<sf:Name>" + c.name + "</sf:Name></records><size>1</size></result>"
                                             "</queryResponse>")}});
        CXError error(&gstComponentDesc);
        CXSfRecord *pQuery = SfQuery(m_pCnx, &error, u"SELECT Name FROM A", false);
        // An answer that cannot be read still gives an object, so the lookups and the release
        // below need no null check on it.
        ASSERT_NE(pQuery, nullptr);
        EXPECT_EQ(error.GetErrorId(), c.dwError);
        CXXmlElementList *pRecords = pQuery->FindChild(kSfRecords);
        // The field is compared only when the row expects success and exactly one record was read.
        if (!c.dwError && pRecords && pRecords->Count() == 1) {
            auto *pRecord = dynamic_cast<sfObjet *>(pRecords->At(0)->GetOuter());
            ASSERT_NE(pRecord, nullptr);
            CXSharedString text;
            // A separate error object, so that reading the field cannot change the one the query
            // filled.
            CXError local(&gstComponentDesc);
            pRecord->GetField("Name", &text, &local);
            // Compared as UTF-16, because Narrow turns every accented letter into "?" and would
            // hide a wrong one; it serves for the message only.
            EXPECT_TRUE(std::u16string(text.pszText()) == c.expected) << Narrow(text.pszText());
        } else {
            // Reached with an expected error, which is fine, or with a successful row whose record
            // is missing, which fails here instead of passing unnoticed.
            EXPECT_TRUE(c.dwError != 0) << "no record";
        }
        pQuery->Release();
        Take();
    }
}

} // namespace
