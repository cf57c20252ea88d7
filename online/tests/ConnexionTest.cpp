/*
 * The Google account connection against a loopback HTTPS server: the login request and the
 * handling of its answers, tokens per service, the resend after a 401, redirections, where the
 * token and the password may go, the raw requests, and the temporary connection, all checked in
 * the server's log and the "HTTP" object's send log.  A "Location" is joined to the request's URL
 * as RFC 3986 section 5.2 joins a reference: its examples, checked also against Python's urljoin.
 */
#include "ConnexionFixture.h"

#include "ConnexionSettings.h"
#include "FrameworkXml.h"
#include "PythonOracle.h"
#include "XmlComplexElement.h"

#include <set>
#include <sstream>

namespace {

using kptest::ConnexionFixture;
using kptest::HttpAnswer;
using kptest::HttpRequestRecord;
using kptest::Narrow;
using kptest::W;

// Calls gglConnexion and its helper functions directly. A typical test scripts the fixture's
// loopback server, gives a fresh connection an account, calls it, then compares the server's log,
// the CXError and the connection's last error text. Two channels are kept apart throughout: a
// login the server answered with a refusal leaves the CXError clear and writes the last error
// text, while a failure that brings no answer raises the CXError and leaves that text alone. Logs
// are often cleared after the login, so that counts cover only the step under test. The
// LocationJoin tests need no server, and the last tests work on XML entries bound to a connection.
const char kLoginPath[] = "POST /accounts/ClientLogin";
const char kGoodLogin[] = "SID=sid-secret\nLSID=lsid-secret\nAuth=T\n";

class ConnexionTest : public ConnexionFixture {
protected:
    /* A GET of the path for a service; the answer's status. */
    int Get(gglConnexion &connexion, int nService, const std::string &path, CXError &error,
            CXHttpResponse *pResponse = nullptr)
    {
        // No login happens here: without a token the GET goes out all the same, which the tests of
        // an anonymous connection rely on. A send that gets no answer yields status -1.
        CXHttpRequest request(nService, Url(path).c_str(), MIME_CODE_ATOM);
        CXHttpResponse response;
        connexion.SendGet(response, request, m_pCall, &error);
        if (pResponse)
            *pResponse = response;
        return response.GetStatusCode();
    }
};

// A login the server refuses counts as an answer, not as an error: Login returns 0, the CXError
// stays clear, and the reason is found in the last error text.
TEST_F(ConnexionTest, TheLoginRequestAndItsAnswers)
{
    struct Case {
        const char *pszName;
        HttpAnswer answer;
        int nResult;
        bool bToken;
        std::string lastError; /* "=" : message 6066's text */
    };
    // An "Error=" line is picked out of a refusal and follows "HTTPForbidden: "; a body without
    // one is quoted whole after "HTTPForbidden : ", with a blank before the colon. The token with
    // the byte 01 is rejected as if there were none, because a token later becomes part of a
    // header line.
    const Case cases[] = {
        {"token", Answer(200, kGoodLogin), 1, true, ""},
        {"no token", Answer(200, "SID=a\nLSID=b\n"), 0, false, "="},
        {"token with a control character", Answer(200, "Auth=T\x01X-Injected: 1\n"), 0, false, "="},
        {"refused with a reason", Answer(403, "Error=BadAuthentication\n"), 0, false, "HTTPForbidden: BadAuthentication"},
        {"refused without one", Answer(403, "Go away"), 0, false, "HTTPForbidden : Go away"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        Server().Script({{kLoginPath, {c.answer}}});
        Server().ClearLog();
        gglConnexion connexion;
        Account(connexion);
        // A text left from earlier makes it visible that Login replaces it in every row, with an
        // empty text when the login succeeds.
        connexion.SetLastErrorText(u"before");
        CXError error(&gstComponentDesc);
        EXPECT_EQ(connexion.Login(SERVICE_CALENDAR, m_pCall, &error), c.nResult);
        EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
        EXPECT_EQ(bool(connexion.HasToken(SERVICE_CALENDAR)), c.bToken);
        if (c.lastError == "=")
            EXPECT_EQ(Narrow(connexion.GetLastErrorText()), "The login answer holds no authorization token.");
        else
            EXPECT_EQ(Narrow(connexion.GetLastErrorText()), c.lastError);
        auto requests = Server().Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/accounts/ClientLogin");
        EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
        // Compared whole, so the order of the fields is fixed too. "cl" is the code pszServiceCode
        // gives for the calendar.
        EXPECT_EQ(requests[0].body, "Email=e&Passwd=p&source=a&service=cl&accountType=HOSTED_OR_GOOGLE");
        // Starts as true so that the check passes only if Header() itself reports the header as
        // absent.
        bool bAuthorization = true;
        requests[0].Header("Authorization", &bAuthorization);
        EXPECT_FALSE(bAuthorization);
    }
}

TEST_F(ConnexionTest, TheTokenGoesWithTheServicesRequests)
{
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}}, {"GET /feed", {Answer(200, "feed")}}});
    gglConnexion connexion;
    Account(connexion);
    CXError error(&gstComponentDesc);
    // EnsureLogin sends a login only when the service has no token, whereas Login sends one each
    // time. With the feed's GET that makes the three requests counted below.
    ASSERT_EQ(connexion.EnsureLogin(SERVICE_CALENDAR, m_pCall, &error), 1);
    /* A login while a token is held carries no Authorization either. */
    ASSERT_EQ(connexion.Login(SERVICE_CALENDAR, m_pCall, &error), 1);
    // Leaves the feed's GET as the only entry of the object's send log.
    kptest::ConnexionHttp().ClearSendLog();
    CXHttpRequest request(SERVICE_CALENDAR, Url("/feed").c_str(), MIME_CODE_ATOM);
    request.AddHeader(u"GData-Version: 2");
    CXHttpResponse response;
    connexion.SendGet(response, request, m_pCall, &error);
    EXPECT_EQ(response.GetStatusCode(), 200);
    auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 3u);
    bool bFound = true;
    requests[1].Header("Authorization", &bFound);
    EXPECT_FALSE(bFound);
    EXPECT_EQ(requests[2].Header("Authorization"), "GoogleLogin auth=T");
    EXPECT_EQ(requests[2].Header("GData-Version"), "2");
    auto sends = SendLog();
    ASSERT_EQ(sends.size(), 1u);
    // The object's log may name the header but must not show its value: "Authorization" is found
    // in it, "auth=T" is not, although the server did receive the token.
    std::string logged = sends[0].szHeaders;
    EXPECT_EQ(logged.find("auth=T"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Authorization"), std::string::npos) << logged;
    EXPECT_EQ(Narrow(connexion.GetLastErrorText()), "");
}

// A missing or unsuitable LoginBaseUrl is found before anything is sent. The password would travel
// to that address, so it has to be https and without a user name in it.
TEST_F(ConnexionTest, LoginFailuresThatSendNothing)
{
    struct Case {
        const char *pszName;
        const WCHAR *pszLoginBase; /* null: no setting */
    };
    // Both addresses stay in named strings because the rows below keep only pointers to their
    // text.
    std::u16string plain = W("http://127.0.0.1:" + std::to_string(Server().Port()));
    std::u16string userinfo = W("https://u:p@127.0.0.1:" + std::to_string(Server().Port()));
    const Case cases[] = {
        {"no setting", nullptr},
        {"http", plain.c_str()},
        {"userinfo", userinfo.c_str()},
    };
    // The server would accept a login, so one sent by mistake would show both in the result and in
    // the request log.
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        // A null value deletes the setting, so the first row runs with no LoginBaseUrl at all in
        // place of the one SetUp wrote.
        Setting(u"LoginBaseUrl", c.pszLoginBase);
        gglConnexion connexion;
        Account(connexion);
        connexion.SetLastErrorText(u"before");
        CXError error(&gstComponentDesc);
        EXPECT_EQ(connexion.EnsureLogin(SERVICE_CALENDAR, m_pCall, &error), 0);
        EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_ERROR));
        EXPECT_NE(Narrow(error.GetMessageText()).find("LoginBaseUrl"), std::string::npos);
        EXPECT_EQ(Narrow(connexion.GetLastErrorText()), "before");
    }
    EXPECT_TRUE(Server().Requests().empty());
    EXPECT_TRUE(SendLog().empty());
}

TEST_F(ConnexionTest, ALoginToAServerThatIsDownKeepsTheLastErrorText)
{
    // This address passes the checks on the setting, being https and without user information, so
    // the failure comes from the connection attempt itself.
    Setting(u"LoginBaseUrl", u"https://127.0.0.1:1");
    gglConnexion connexion;
    Account(connexion);
    connexion.SetLastErrorText(u"before");
    CXError error(&gstComponentDesc);
    EXPECT_EQ(connexion.EnsureLogin(SERVICE_CALENDAR, m_pCall, &error), 0);
    EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_ERROR));
    EXPECT_EQ(error.GetSystemCode(), 7u); /* libcurl: could not connect */
    EXPECT_EQ(Narrow(connexion.GetLastErrorText()), "before");
    /* EnsureLogin raises 600001 only on a clear error: the object's failure stays. */
    EXPECT_NE(error.GetErrorId(), DWORD(ERR_GGL_LOGIN));
}

// Follows the tokens through their life: fetched for one service at a time, taken over by a copy,
// and dropped by any of the account's setters.
TEST_F(ConnexionTest, TokensPerServiceCopiesAndSetters)
{
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}}, {"GET /feed", {Answer(200, "feed")}}});
    gglConnexion connexion;
    Account(connexion);
    CXError error(&gstComponentDesc);
    // Logs in for the calendar only. The raw request for the contacts then finds no token and logs
    // in by itself, which gives two logins and one GET.
    EXPECT_TRUE(GoogleConnecte(&connexion, m_pCall, &error));
    EXPECT_TRUE(connexion.HasToken(SERVICE_CALENDAR));
    EXPECT_FALSE(connexion.HasToken(SERVICE_CONTACTS));
    CXSharedString body;
    GoogleRawRequestUrl(&connexion, SERVICE_CONTACTS, Url("/feed").c_str(), 1, m_pCall, &error, body);
    EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
    EXPECT_TRUE(connexion.HasToken(SERVICE_CONTACTS));
    auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].body.find("service=cl"), std::string::npos);
    EXPECT_NE(requests[1].body.find("service=cp"), std::string::npos);
    EXPECT_EQ(requests[2].Header("Authorization"), "GoogleLogin auth=T");

    /* A copy sends with the same tokens and logs in nowhere. */
    gglConnexion copy;
    // With the log cleared right after, the single GET seen below proves that EnsureLogin found
    // the copied token and sent nothing.
    copy.CopyFrom(connexion);
    Server().ClearLog();
    EXPECT_EQ(copy.EnsureLogin(SERVICE_CALENDAR, m_pCall, &error), 1);
    EXPECT_EQ(Get(copy, SERVICE_CALENDAR, "/feed", error), 200);
    requests = Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Authorization"), "GoogleLogin auth=T");

    /* Each setter, even with the same text, makes the next request log in again. */
    struct Setter {
        void (gglConnexion::*pfnSet)(const WCHAR *);
        const WCHAR *pszValue;
    };
    const Setter setters[] = {
        {&gglConnexion::SetEmail, u"e"}, {&gglConnexion::SetPassword, u"p"}, {&gglConnexion::SetApplication, u"a"}};
    // The first round starts with both copied tokens, so it shows that one setter drops them for
    // both services. EnsureLogin then fetches only the calendar's, hence exactly one login in each
    // round.
    for (const Setter &setter : setters) {
        (copy.*setter.pfnSet)(setter.pszValue);
        EXPECT_FALSE(copy.HasToken(SERVICE_CALENDAR));
        EXPECT_FALSE(copy.HasToken(SERVICE_CONTACTS));
        Server().ClearLog();
        EXPECT_EQ(copy.EnsureLogin(SERVICE_CALENDAR, m_pCall, &error), 1);
        EXPECT_EQ(Seen(), std::vector<std::string>{kLoginPath});
    }
}

// Guards the reuse of the HTTPS connection across the login and the requests that follow it, on
// one gglConnexion.
TEST_F(ConnexionTest, TenRequestsShareOneConnection)
{
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}}, {"GET /feed", {Answer(200, "feed")}}});
    gglConnexion connexion;
    Account(connexion);
    CXError error(&gstComponentDesc);
    for (int i = 0; i < 10; ++i) {
        // Sends a login in the first pass only: one login and ten GETs make the eleven requests
        // expected.
        ASSERT_EQ(connexion.EnsureLogin(SERVICE_CALENDAR, m_pCall, &error), 1);
        ASSERT_EQ(Get(connexion, SERVICE_CALENDAR, "/feed", error), 200);
    }
    auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 11u);
    // The set keeps each port once, so eleven requests with a single port among them mean that no
    // second connection was opened.
    std::set<int> ports;
    for (const HttpRequestRecord &r : requests)
        ports.insert(r.nPort);
    EXPECT_EQ(ports.size(), 1u);
}

// A 401 may mean that the token has expired, so the connection logs in again and resends once. It
// never tries a third time, and the last 401 is handed back as an ordinary status with the CXError
// clear.
TEST_F(ConnexionTest, AFourHundredOneLogsInOnceMore)
{
    struct Case {
        const char *pszName;
        std::vector<HttpAnswer> feed;
        std::vector<HttpAnswer> login;
        int nStatus;
        std::vector<std::string> seen;
    };
    const std::string login = kLoginPath, get = "GET /feed";
    // In the first row the feed answers 401, then 200 after the second login. In the second its
    // only answer, 401, repeats, so the resend gets 401 as well. In the third the second login is
    // refused, so there is no resend and the first 401 stands.
    const Case cases[] = {
        {"then 200", {Answer(401), Answer(200, "feed")}, {Answer(200, kGoodLogin)}, 200, {login, get, login, get}},
        {"twice", {Answer(401)}, {Answer(200, kGoodLogin)}, 401, {login, get, login, get}},
        {"login refused", {Answer(401)}, {Answer(200, kGoodLogin), Answer(403, "Error=BadAuthentication")}, 401,
         {login, get, login}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        Server().Script({{kLoginPath, c.login}, {"GET /feed", c.feed}});
        Server().ClearLog();
        gglConnexion connexion;
        Account(connexion);
        CXError error(&gstComponentDesc);
        ASSERT_EQ(connexion.EnsureLogin(SERVICE_CALENDAR, m_pCall, &error), 1);
        EXPECT_EQ(Get(connexion, SERVICE_CALENDAR, "/feed", error), c.nStatus);
        EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
        EXPECT_EQ(Seen(), c.seen);
    }
    /* Without a token: one plain resend. */
    Server().Script({{"GET /feed", {Answer(401)}}});
    Server().ClearLog();
    // No account and no token: the connection has nothing to log in with, so it repeats the GET
    // alone and returns the second 401.
    gglConnexion anonymous;
    CXError error(&gstComponentDesc);
    EXPECT_EQ(Get(anonymous, SERVICE_CALENDAR, "/feed", error), 401);
    EXPECT_EQ(Seen(), (std::vector<std::string>{get, get}));
}

// Checks which redirections are followed, what goes along with them, and that the token does not
// reach another origin. A redirection that is not followed is returned to the caller with its own
// status.
TEST_F(ConnexionTest, Redirections)
{
    // A server on a port that no setting names, and therefore another origin than the fixture's
    // server although the host is the same.
    kptest::HttpServer other(kptest::ConnexionCerts(), true);
    ASSERT_NE(other.Port(), 0);
    other.Script({{"* /there", {Answer(200, "there")}}});
    const std::string otherUrl = other.Url("/there");
    const std::string same = Server().Url("/there");
    struct Case {
        const char *pszName;
        bool bPost;
        std::string location;
        int nStatus;             /* of the redirection */
        int nFinal;              /* the answer's status */
        int nHereRequests;       /* requests to this server after the login */
        int nOtherRequests;
    };
    // The first request is always to /here/from, so "there" leads to /here/there and "../there" to
    // /there. Two requests here mean that the redirection was followed on this server; one here
    // and one there, that it went to the other. A POST is followed only within its origin, and 303
    // and 307 are not followed at all.
    const Case cases[] = {
        {"get, same origin", false, same, 302, 200, 2, 0},
        {"get, relative", false, "there", 302, 200, 2, 0},
        {"get, absolute path", false, "/there", 301, 200, 2, 0},
        {"get, dot segments", false, "../there", 302, 200, 2, 0},
        {"get, dot segments in an absolute path", false, "/here/./../there", 302, 200, 2, 0},
        /* The token rules judge the joined address: the authority comes from the reference. */
        {"get, network path to another port", false, "//127.0.0.1:" + std::to_string(other.Port()) + "/a/../there",
         302, 200, 1, 1},
        {"get, another port", false, otherUrl, 302, 200, 1, 1},
        {"post, same origin", true, same, 302, 200, 2, 0},
        {"post, another port", true, otherUrl, 302, 302, 1, 0},
        {"see other", false, same, 303, 303, 1, 0},
        {"temporary redirect", false, same, 307, 307, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        // Both /here/there and /there are scripted, since the relative reference ends at the first
        // and the others at the second.
        Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}},
                         {"* /here/from", {Answer(c.nStatus, "moved", {{"Location", c.location}})}},
                         {"* /here/there", {Answer(200, "there")}},
                         {"* /there", {Answer(200, "there")}}});
        gglConnexion connexion;
        Account(connexion);
        CXError error(&gstComponentDesc);
        ASSERT_EQ(connexion.EnsureLogin(SERVICE_CALENDAR, m_pCall, &error), 1);
        // From here on the counts leave out the login, which the rows do not include.
        Server().ClearLog();
        other.ClearLog();
        CXHttpRequest request(SERVICE_CALENDAR, Url("/here/from").c_str(), c.bPost ? MIME_CODE_FORM : MIME_CODE_ATOM);
        // The parameter and the added header are markers to look for in the followed request: a
        // POST must carry both again, a GET neither.
        request.AddParam(u"q", u"1");
        request.AddHeader(u"X-Added: yes");
        CXHttpResponse response;
        if (c.bPost)
            connexion.SendPost(response, request, m_pCall, &error);
        else
            connexion.SendGet(response, request, m_pCall, &error);
        EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
        EXPECT_EQ(response.GetStatusCode(), c.nFinal);
        auto here = Server().Requests();
        auto there = other.Requests();
        ASSERT_EQ(int(here.size()), c.nHereRequests);
        ASSERT_EQ(int(there.size()), c.nOtherRequests);
        if (here.size() == 2) {
            const HttpRequestRecord &next = here[1];
            EXPECT_EQ(next.Header("Authorization"), "GoogleLogin auth=T");
            if (c.bPost) {
                /* A full copy: the same body and headers. */
                EXPECT_EQ(next.method, "POST");
                EXPECT_EQ(next.body, here[0].body);
                EXPECT_EQ(next.Header("X-Added"), "yes");
            } else {
                // A followed GET takes its address from the Location alone, so the "q" of the
                // first request is gone, as is the caller's header; only the token is added again.
                EXPECT_EQ(next.query, "");
                bool bAdded = true;
                next.Header("X-Added", &bAdded);
                EXPECT_FALSE(bAdded);
            }
        }
        // Reached only by the GET rows that lead to the other port. The request is sent, but
        // without the token.
        if (!there.empty()) {
            bool bAuthorization = true;
            there[0].Header("Authorization", &bAuthorization);
            EXPECT_FALSE(bAuthorization);
        }
    }
}

/* RFC 3986 section 5.4: the reference, the base it is joined to, the joined address; the rows
 * Python's urljoin joins otherwise say so: it keeps the non-strict reading of "http:g" that
 * section 5.2.2 allows, leaves the dot segments of a reference with an authority as they are,
 * and takes an empty query ("?") for none. */
struct LocationRow {
    const char *pszBase;
    const char *pszReference;
    const char *pszJoined;
    // True where urljoin is known to give another result than pszJoined. The comparison with
    // Python then requires the two to differ.
    bool bPythonDiffers;
};

// The base all the examples of section 5.4 share. Its last segment is "d;p", which a relative path
// replaces.
const char kRfcBase[] = "http://a/b/c/d;p?q";
const char kHttpsBase[] = "https://127.0.0.1:8443/here/from?q=1";

// To trace one row: "../../../g" joined to the path /b/c/d;p first loses "d;p", then climbs over c
// and b; the third ".." finds nothing left to remove and is dropped, which leaves /g. Dots after
// "?" or "#" are not path segments and stay. In the last row the base has no path, so a slash is
// put between host and reference.
const LocationRow kLocationRows[] = {
    /* 5.4.1, normal examples */
    {kRfcBase, "g:h", "g:h", false},
    {kRfcBase, "g", "http://a/b/c/g", false},
    {kRfcBase, "./g", "http://a/b/c/g", false},
    {kRfcBase, "g/", "http://a/b/c/g/", false},
    {kRfcBase, "/g", "http://a/g", false},
    {kRfcBase, "//g", "http://g", false},
    {kRfcBase, "?y", "http://a/b/c/d;p?y", false},
    {kRfcBase, "g?y", "http://a/b/c/g?y", false},
    {kRfcBase, "#s", "http://a/b/c/d;p?q#s", false},
    {kRfcBase, "g#s", "http://a/b/c/g#s", false},
    {kRfcBase, "g?y#s", "http://a/b/c/g?y#s", false},
    {kRfcBase, ";x", "http://a/b/c/;x", false},
    {kRfcBase, "g;x", "http://a/b/c/g;x", false},
    {kRfcBase, "g;x?y#s", "http://a/b/c/g;x?y#s", false},
    {kRfcBase, "", "http://a/b/c/d;p?q", false},
    {kRfcBase, ".", "http://a/b/c/", false},
    {kRfcBase, "./", "http://a/b/c/", false},
    {kRfcBase, "..", "http://a/b/", false},
    {kRfcBase, "../", "http://a/b/", false},
    {kRfcBase, "../g", "http://a/b/g", false},
    {kRfcBase, "../..", "http://a/", false},
    {kRfcBase, "../../", "http://a/", false},
    {kRfcBase, "../../g", "http://a/g", false},
    /* 5.4.2, abnormal examples */
    {kRfcBase, "../../../g", "http://a/g", false},
    {kRfcBase, "../../../../g", "http://a/g", false},
    {kRfcBase, "/./g", "http://a/g", false},
    {kRfcBase, "/../g", "http://a/g", false},
    {kRfcBase, "g.", "http://a/b/c/g.", false},
    {kRfcBase, ".g", "http://a/b/c/.g", false},
    {kRfcBase, "g..", "http://a/b/c/g..", false},
    {kRfcBase, "..g", "http://a/b/c/..g", false},
    {kRfcBase, "./../g", "http://a/b/g", false},
    {kRfcBase, "./g/.", "http://a/b/c/g/", false},
    {kRfcBase, "g/./h", "http://a/b/c/g/h", false},
    {kRfcBase, "g/../h", "http://a/b/c/h", false},
    {kRfcBase, "g;x=1/./y", "http://a/b/c/g;x=1/y", false},
    {kRfcBase, "g;x=1/../y", "http://a/b/c/y", false},
    {kRfcBase, "g?y/./x", "http://a/b/c/g?y/./x", false},
    {kRfcBase, "g?y/../x", "http://a/b/c/g?y/../x", false},
    {kRfcBase, "g#s/./x", "http://a/b/c/g#s/./x", false},
    {kRfcBase, "g#s/../x", "http://a/b/c/g#s/../x", false},
    {kRfcBase, "http:g", "http:g", true},
    /* What a service's redirection may carry. */
    {kHttpsBase, "../b", "https://127.0.0.1:8443/b", false},
    {kHttpsBase, "./c", "https://127.0.0.1:8443/here/c", false},
    {kHttpsBase, "there?x=1#f", "https://127.0.0.1:8443/here/there?x=1#f", false},
    {kHttpsBase, "?", "https://127.0.0.1:8443/here/from?", true},
    {kHttpsBase, "//other.invalid/a/./b/../c", "https://other.invalid/a/c", true},
    {kHttpsBase, "//other.invalid", "https://other.invalid", false},
    {kHttpsBase, "https://127.0.0.1:8443/a/./b/../../c", "https://127.0.0.1:8443/c", true},
    {kHttpsBase, "../../../../..", "https://127.0.0.1:8443/", false},
    {"https://host", "g", "https://host/g", false},
};

TEST(LocationJoin, TheExamplesOfRfc3986)
{
    for (const LocationRow &row : kLocationRows) {
        CXWideBuffer joined;
        // Both arguments are temporaries that live until the call ends, and the result is read
        // from the buffer afterwards.
        ResolveLocation(W(row.pszBase).c_str(), W(row.pszReference).c_str(), joined);
        EXPECT_EQ(Narrow(joined.Text()), row.pszJoined) << row.pszBase << " + \"" << row.pszReference << '"';
    }
    /* Blanks before the reference are not part of it. */
    CXWideBuffer joined;
    // The leading blank and tab are skipped before the reference is taken apart, so the result
    // equals that of "../b" alone.
    ResolveLocation(W(kHttpsBase).c_str(), u" \t../b", joined);
    EXPECT_EQ(Narrow(joined.Text()), "https://127.0.0.1:8443/b");
}

// Checks the expected column itself against a second implementation, so that a mistyped row cannot
// pass merely because ResolveLocation agrees with it.
TEST(LocationJoin, AgreesWithPythonsUrljoin)
{
    // One line for each row, base and reference parted by a tab. This holds as long as no row
    // contains a tab or a line break.
    std::string input;
    for (const LocationRow &row : kLocationRows)
        input += std::string(row.pszBase) + '\t' + row.pszReference + '\n';
    std::string output;
    // The input ends with a line break, so the split leaves an empty last piece, which [:-1]
    // drops. The file is not stripped, because a row with an empty reference ends in its tab.
    ASSERT_TRUE(kptest::RunPython("import sys\n"
                                  "from urllib.parse import urljoin\n"
                                  "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
                                  "    base, ref = line.split('\\t')\n"
                                  "    print(urljoin(base, ref))\n",
                                  input, output));
    // The script prints one line for each input line in the same order, so results and rows are
    // walked in step.
    std::istringstream lines(output);
    for (const LocationRow &row : kLocationRows) {
        std::string python;
        ASSERT_TRUE(std::getline(lines, python)) << row.pszReference;
        // A marked row must go on differing: should Python change its joining, the test fails and
        // the mark can be taken away.
        if (row.bPythonDiffers)
            EXPECT_NE(python, row.pszJoined) << "Python now joins \"" << row.pszReference << "\" as RFC 3986 does";
        else
            EXPECT_EQ(python, row.pszJoined) << row.pszBase << " + \"" << row.pszReference << '"';
    }
}

// The connection has no account, so a 401 brings a plain resend without a login, and each request
// in the log is a GET of /loop.
TEST_F(ConnexionTest, ARedirectionLoopStopsAfterFive)
{
    /* Also after a resend: the 401's resend counts within the same bound. */
    for (const bool bFirst401 : {false, true}) {
        SCOPED_TRACE(bFirst401);
        std::vector<HttpAnswer> answers;
        if (bFirst401)
            answers.push_back(Answer(401));
        // As the last answer of the list it is repeated without end, so only the connection's own
        // bound stops the loop.
        answers.push_back(Answer(302, "", {{"Location", "/loop"}}));
        Server().Script({{"GET /loop", answers}});
        Server().ClearLog();
        gglConnexion connexion;
        CXError error(&gstComponentDesc);
        EXPECT_EQ(Get(connexion, SERVICE_CALENDAR, "/loop", error), 302);
        // One first request and one for each redirection followed: six with a bound of five. A
        // leading 401 adds its resend and makes seven, but does not start the count of
        // redirections afresh.
        EXPECT_EQ(Server().Requests().size(), size_t(1 + GGL_MAX_REDIRECTIONS + (bFirst401 ? 1 : 0)));
    }
}

// Decides by address whether a request carries the token. A request to a place that may not have
// it is still sent and raises no error; it merely goes without the token.
TEST_F(ConnexionTest, WhereTheTokenMayGo)
{
    // Speaks plain http, unlike the other two servers.
    kptest::HttpServer plain(kptest::ConnexionCerts(), false);
    kptest::HttpServer unlisted(kptest::ConnexionCerts(), true);
    ASSERT_NE(plain.Port(), 0);
    ASSERT_NE(unlisted.Port(), 0);
    plain.Script({{"* /x", {Answer(200, "x")}}});
    unlisted.Script({{"* /x", {Answer(200, "x")}}});
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}}, {"* /x", {Answer(200, "x")}}});
    gglConnexion connexion;
    Account(connexion);
    CXError error(&gstComponentDesc);
    // With the token held beforehand, the raw requests below send no login of their own, so each
    // row leaves exactly one request.
    ASSERT_EQ(connexion.EnsureLogin(SERVICE_CALENDAR, m_pCall, &error), 1);
    Server().ClearLog();

    struct Case {
        const char *pszName;
        std::string url;
        const kptest::HttpServer *pServer;
        bool bToken;
    };
    const std::string port = std::to_string(Server().Port());
    // The last row goes to the very server and port that receive the token in the first; the user
    // name in the address is enough to withhold it.
    const Case cases[] = {
        {"the service's base", Server().Url("/x"), &Server(), true},
        {"http", plain.Url("/x", false), &plain, false},
        {"another port, not listed", unlisted.Url("/x"), &unlisted, false},
        {"userinfo", "https://user@127.0.0.1:" + port + "/x", &Server(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        Server().ClearLog();
        plain.ClearLog();
        unlisted.ClearLog();
        CXSharedString body;
        GoogleRawRequestUrl(&connexion, SERVICE_CALENDAR, W(c.url).c_str(), 1, m_pCall, &error, body);
        EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
        auto requests = c.pServer->Requests();
        ASSERT_EQ(requests.size(), 1u);
        // Looks for the GoogleLogin scheme, not for an empty header, so an Authorization of
        // another kind would not be taken for the token.
        EXPECT_EQ(requests[0].Header("Authorization").find("GoogleLogin") != std::string::npos, c.bToken);
    }
    /* A host listed for the service receives its token; another service's list does not count. */
    std::u16string listed = W("127.0.0.1:" + std::to_string(unlisted.Port()));
    // The digit is the service's index, and 2 stands for the contacts. The entry therefore changes
    // nothing for a calendar request, and the first of the two GETs arrives without a token.
    Setting(u"TokenHosts2", listed.c_str());
    unlisted.ClearLog();
    CXSharedString body;
    GoogleRawRequestUrl(&connexion, SERVICE_CALENDAR, W(unlisted.Url("/x")).c_str(), 1, m_pCall, &error, body);
    // A list is parted by semicolons, and the blanks around its entries do not count. The same
    // connection obeys the new value at its next request, so settings can change while it lives.
    Setting(u"TokenHosts1", (u" other.invalid ; " + listed).c_str());
    GoogleRawRequestUrl(&connexion, SERVICE_CALENDAR, W(unlisted.Url("/x")).c_str(), 1, m_pCall, &error, body);
    auto requests = unlisted.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Authorization"), "");
    EXPECT_EQ(requests[1].Header("Authorization"), "GoogleLogin auth=T");
}

// Covers two failures that come before any HTTP request: a certificate that is refused, and a
// header line that is not acceptable.
TEST_F(ConnexionTest, UntrustedCertificatesAndBadHeadersSendNothing)
{
    // Both servers are up and would answer, so an empty request log shows that the connection gave
    // up over the certificate.
    kptest::HttpServer untrusted(kptest::ConnexionCerts(), true, "untrusted");
    kptest::HttpServer otherName(kptest::ConnexionCerts(), true, "othername");
    ASSERT_NE(untrusted.Port(), 0);
    ASSERT_NE(otherName.Port(), 0);
    for (const kptest::HttpServer *pServer : {&untrusted, &otherName}) {
        gglConnexion connexion;
        CXError error(&gstComponentDesc);
        CXHttpRequest request(SERVICE_CALENDAR, W(pServer->Url("/x")).c_str(), MIME_CODE_ATOM);
        CXHttpResponse response;
        connexion.SendGet(response, request, m_pCall, &error);
        EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_ERROR));
        EXPECT_NE(error.GetSystemCode(), 0u);
        // The status stays -1 when no answer was received, which sets this apart from any status a
        // server sends.
        EXPECT_EQ(response.GetStatusCode(), -1);
        EXPECT_TRUE(pServer->Requests().empty());
    }
    // The first line hides a carriage return, with which a value could start a header of its own;
    // the second has no colon to part name from value.
    for (const WCHAR *pszLine : {u"A: b\rC: d", u"NoColon"}) {
        gglConnexion connexion;
        CXError error(&gstComponentDesc);
        CXHttpRequest request(SERVICE_CALENDAR, Url("/x").c_str(), MIME_CODE_ATOM);
        request.AddHeader(pszLine);
        CXHttpResponse response;
        connexion.SendGet(response, request, m_pCall, &error);
        EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_ERROR));
        EXPECT_EQ(error.GetSystemCode(), DWORD(HTTP_FAIL_BAD_HEADER));
        EXPECT_EQ(response.GetStatusCode(), -1);
    }
    EXPECT_TRUE(Server().Requests().empty());
}

// Goes from the typed sends to the raw ones. PUT and DELETE leave as POST, with the real method
// named in an X-HTTP-Method-Override line.
TEST_F(ConnexionTest, SendsAndRawRequests)
{
    // The length is given because the answer holds a zero byte, at which a plain C string would
    // end after "a".
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}}, {"* /raw", {Answer(200, std::string("a\0b\xff", 4))}}});
    gglConnexion connexion;
    Account(connexion);
    CXError error(&gstComponentDesc);

    /* The override lines stay in the caller's request. */
    CXHttpRequest put(SERVICE_CALENDAR, Url("/raw").c_str(), MIME_CODE_ATOM);
    CXHttpResponse response;
    connexion.SendPut(response, put, m_pCall, &error);
    CXHttpRequest del(SERVICE_CALENDAR, Url("/raw").c_str(), MIME_CODE_ATOM);
    connexion.SendDelete(response, del, m_pCall, &error);
    ASSERT_EQ(put.Headers().size(), 1u);
    EXPECT_EQ(Narrow(put.Headers()[0].Text()), "X-HTTP-Method-Override: PUT");
    ASSERT_EQ(del.Headers().size(), 1u);
    EXPECT_EQ(Narrow(del.Headers()[0].Text()), "X-HTTP-Method-Override: DELETE");

    /* Kinds outside 1..5: 600013, nothing sent. */
    for (int nKind : {0, 6}) {
        Server().ClearLog();
        CXError kindError(&gstComponentDesc);
        CXSharedString body;
        GoogleRawRequestUrl(&connexion, nKind, Url("/raw").c_str(), 1, m_pCall, &kindError, body);
        EXPECT_EQ(kindError.GetErrorId(), DWORD(ERR_GGL_REQUEST_KIND));
        std::string message = Narrow(kindError.GetMessageText());
        EXPECT_NE(message.find("Parameter 2: the kind of request " + std::to_string(nKind) + " is not between 1 and 5"),
                  std::string::npos)
            << message;
        // The body stays null rather than empty, so a caller can tell that nothing was received
        // from an answer without content.
        EXPECT_TRUE(body.bIsNull());
        EXPECT_TRUE(Server().Requests().empty());
    }

    // Logging in here leaves one request in each round's log, since every round starts by clearing
    // it.
    ASSERT_EQ(connexion.EnsureLogin(SERVICE_CALENDAR, m_pCall, &error), 1);
    struct Case {
        int nMethod;
        const char *pszMethod; /* "" : nothing sent */
        const char *pszOverride;
    };
    // The methods are separate values, not flags to combine: 3 is not GET and POST together but no
    // method at all, so nothing is sent, the body stays null and no error is raised.
    const Case cases[] = {{1, "GET", ""}, {2, "POST", ""}, {4, "POST", "PUT"}, {8, "POST", "DELETE"}, {3, "", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nMethod);
        Server().ClearLog();
        CXSharedString body;
        // The letter é is there to check the encoding: it leaves as the two UTF-8 bytes C3 A9.
        GoogleRawRequestData(&connexion, SERVICE_CALENDAR, Url("/raw").c_str(), u"<entry>é</entry>", c.nMethod,
                             m_pCall, &error, body);
        EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
        auto requests = Server().Requests();
        if (!*c.pszMethod) {
            EXPECT_TRUE(requests.empty());
            EXPECT_TRUE(body.bIsNull());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, c.pszMethod);
        EXPECT_EQ(requests[0].Header("X-HTTP-Method-Override"), c.pszOverride);
        ASSERT_FALSE(body.bIsNull());
        // Compared by length, as the body must come back byte for byte, its zero byte and FF
        // included, without being treated as text.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.pbGet()), body.cbLength()), std::string("a\0b\xff", 4));
        if (c.nMethod != 1) {
            EXPECT_EQ(requests[0].body, "<entry>\xc3\xa9</entry>");
            EXPECT_EQ(requests[0].Header("Content-Type"), "application/atom+xml");
        }
    }
}

// A temporary connection asks for no token, even when a 401 would make an ordinary one with an
// account log in. The login is scripted all the same, so that an attempt would show in the log.
TEST_F(ConnexionTest, TheTemporaryConnectionNeverLogsIn)
{
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}}, {"GET /map", {Answer(401), Answer(200, "png")}}});
    // Raw storage with the size and alignment of the class: ConstructTemporary builds the object
    // in it, so it is ended by calling the destructor and must never be deleted.
    alignas(gglConnexion) unsigned char place[sizeof(gglConnexion)];
    gglConnexion *pTemporary = gglConnexion::ConstructTemporary(place);
    ASSERT_NE(pTemporary, nullptr);
    CXError error(&gstComponentDesc);
    EXPECT_EQ(pTemporary->Login(SERVICE_STATIC_MAPS, m_pCall, &error), 0);
    CXHttpResponse response;
    CXHttpRequest request(SERVICE_STATIC_MAPS, Url("/map").c_str(), MIME_CODE_FORM);
    // The map answers 401, then 200: the connection resends once without logging in, which
    // accounts for the two requests to /map.
    pTemporary->SendGet(response, request, m_pCall, &error);
    EXPECT_EQ(response.GetStatusCode(), 200) << Narrow(error.GetMessageText()) << Narrow(error.GetDetailsText()) << " id " << error.GetErrorId();
    pTemporary->~gglConnexion();
    auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const HttpRequestRecord &r : requests) {
        EXPECT_EQ(r.path, "/map");
        EXPECT_EQ(r.Header("Authorization"), "");
    }
}

/* An entry of the calendar service with an id and links. */
class TestEntry final : public CXXmlComplexElement {
public:
    TestEntry();
    // Lets code that holds only the base class reach the function that makes this type.
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return SERVICE_CALENDAR; }
};

// Gives the factory for each child by name; elements absent from this table have none here.
const gstChildDef kTestEntryRows[] = {{"id", XmlStringFactory, 0}, {"link", XmlLinkFactory, 0}};

IXXmlElement *TestEntryFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName)
{
    return XmlMakeComplex<TestEntry>(pNode, nKind, pOwner, pszName);
}

// The 2 is the number of rows in the table above and has to change with it.
TestEntry::TestEntry() : CXXmlComplexElement(kTestEntryRows, 2) {}
PFN_XML_FACTORY TestEntry::GetFactory() const { return TestEntryFactory; }

/* The entry of an XML text, bound to its root (the document released: the element keeps it). */
IXXmlElement *EntryOf(const std::string &xml)
{
    // The caller owns the entry returned and must release it; null means that the text did not
    // parse or has no root. The root and the document are released on both outcomes of the
    // factory.
    std::u16string text = W(xml);
    IXXmlDocument *pDocument = XmlParseText(text.c_str());
    if (!pDocument)
        return nullptr;
    IXXmlNode *pRoot = pDocument->GetNode(0);
    IXXmlElement *pEntry = pRoot ? TestEntryFactory(pRoot, XMLKIND_ELEMENT, nullptr, "entry") : nullptr;
    if (pRoot)
        pRoot->Release();
    pDocument->Release();
    return pEntry;
}

// Gives an empty string for a null link, a missing "href" and a text that is null or cannot be
// read, so the tests can compare without checking each step.
std::string Href(IXXmlElement *pLink)
{
    IXXmlElement *pHref = pLink ? pLink->GetChild("href", 0) : nullptr;
    CXSharedString text;
    CXError error(&gstComponentDesc);
    if (!pHref || !pHref->GetText(&text, &error) || text.bIsNull())
        return std::string();
    return Narrow(std::u16string(text.pszGet(), text.nLength()).c_str());
}

TEST(ConnexionServiceCodes, OnePerServiceIndex)
{
    // Indexed by service: index 0 has no code, and neither has an index outside the range. The
    // loop runs up to SERVICE_COUNT, so a new service needs its entry here.
    const char *codes[] = {"", "cl", "cp", "writely", "staticmaps", "lh2"};
    for (int i = 0; i < SERVICE_COUNT; ++i)
        EXPECT_EQ(Narrow(pszServiceCode(i)), codes[i]);
    EXPECT_EQ(Narrow(pszServiceCode(-1)), "");
    EXPECT_EQ(Narrow(pszServiceCode(SERVICE_COUNT)), "");
}

// Global because the step is a plain function pointer, with no argument in which a test could pass
// its own counter.
int gnDeleteSteps = 0;
void CountDeleteStep(gglConnexion *, VmCallFrame *, CXError *, CXXmlComplexElement *) { ++gnDeleteSteps; }

TEST_F(ConnexionTest, DeletingABoundObjectWaitsForItsPendingChanges)
{
    IXXmlElement *pEntry = EntryOf("<entry xmlns=\"http://www.w3.org/2005/Atom\"><id>1</id></entry>");
    ASSERT_NE(pEntry, nullptr);
    gglConnexion connexion;
    CXError error(&gstComponentDesc);
    // Zeroed first, then given only the call interface, the one member these tests supply.
    VmCallFrame frame{};
    frame.pCall = m_pCall;
    /* Without the pending changes' step nothing is queued or sent. */
    SetDeleteBoundObjectStep(nullptr);
    EXPECT_EQ(DeleteBoundObject(&connexion, &frame, &error, pEntry->GetOuter()), 0);
    EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
    /* With it, the step runs for an object that is not new. */
    SetDeleteBoundObjectStep(CountDeleteStep);
    // The entry was made from an XML node and so does not count as new; the step runs once and the
    // result turns from 0 to 1.
    EXPECT_EQ(DeleteBoundObject(&connexion, &frame, &error, pEntry->GetOuter()), 1);
    EXPECT_EQ(gnDeleteSteps, 1);
    // The step is set outside any connection, so it would stay in force for later tests in the
    // process if it were not taken out.
    SetDeleteBoundObjectStep(nullptr);
    pEntry->Release();
    EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(ConnexionTest, DeletingANewBoundObjectSendsNothing)
{
    // Made without an XML node, which is what makes it a new object: there is nothing on the
    // server to delete, and the call reports an error instead of sending.
    IXXmlElement *pElement = XmlLinkFactory(nullptr, XMLKIND_ELEMENT, nullptr, "link");
    ASSERT_NE(pElement, nullptr);
    gglConnexion connexion;
    CXError error(&gstComponentDesc);
    VmCallFrame frame{};
    frame.pCall = m_pCall;
    EXPECT_EQ(DeleteBoundObject(&connexion, &frame, &error, pElement->GetOuter()), 0);
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_OBJECT_EMPTY));
    pElement->Release();
    EXPECT_TRUE(Server().Requests().empty());
}

// The object's links are replaced by those of the entry that its "self" link leads to; the rest of
// the object is not looked at here.
TEST_F(ConnexionTest, RefreshingTheLinksThroughSelf)
{
    const std::string self = Server().Url("/entry/1");
    const std::string answer = "<entry xmlns=\"http://www.w3.org/2005/Atom\"><id>1</id>"
                               "<link rel=\"self\" href=\"" + self + "\"/>"
                               "<link rel=\"edit\" href=\"" + self + "/v2\"/></entry>";
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}}, {"GET /entry/1", {Answer(200, answer)}}});
    gglConnexion connexion;
    Account(connexion);
    CXError error(&gstComponentDesc);
    ASSERT_EQ(connexion.EnsureLogin(SERVICE_CALENDAR, m_pCall, &error), 1);
    Server().ClearLog();

    /* Without links, or without a "self" one, nothing goes out. */
    for (const char *pszLinks : {"", "<link rel=\"alternate\" href=\"/x\"/>"}) {
        IXXmlElement *pEntry = EntryOf(std::string("<entry xmlns=\"http://www.w3.org/2005/Atom\"><id>1</id>") +
                                       pszLinks + "</entry>");
        ASSERT_NE(pEntry, nullptr);
        RefreshLinksFromSelf(&connexion, m_pCall, &error, pEntry->GetOuter());
        pEntry->Release();
    }
    EXPECT_TRUE(Server().Requests().empty());

    // Has two links, just as the answer does, so the count alone would not show a change: "/old"
    // must be gone and the edit link ending in "/v2" must have come.
    IXXmlElement *pEntry = EntryOf("<entry xmlns=\"http://www.w3.org/2005/Atom\"><id>1</id>"
                                   "<link rel=\"alternate\" href=\"/old\"/><link rel=\"self\" href=\"" + self +
                                   "\"/></entry>");
    ASSERT_NE(pEntry, nullptr);
    CXXmlComplexElement *pObject = pEntry->GetOuter();
    RefreshLinksFromSelf(&connexion, m_pCall, &error, pObject);
    EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
    auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/entry/1");
    EXPECT_EQ(requests[0].Header("Authorization"), "GoogleLogin auth=T");
    CXXmlElementList *pLinks = pObject->FindChild("link");
    ASSERT_NE(pLinks, nullptr);
    ASSERT_EQ(pLinks->Count(), 2u);
    EXPECT_EQ(Href(pLinks->At(0)), self);
    EXPECT_EQ(Href(pLinks->At(1)), self + "/v2");
    // The links were read from the answer's document, so each must have been handed over to this
    // object; one still naming the answer's entry as its owner would outlive it.
    for (DWORD i = 0; i < pLinks->Count(); ++i)
        EXPECT_EQ(dynamic_cast<CXXmlElement *>(pLinks->At(i))->Owner(), pObject);
    pEntry->Release();
}

/* A "self" link answered 200 with a document that is not the entry (a sign-in page) leaves the
 * object's links as they were, with 600003, instead of emptying them. */
TEST_F(ConnexionTest, ASelfAnswerThatIsNotAnEntryKeepsTheLinks)
{
    const std::string self = Server().Url("/entry/1");
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}},
                     {"GET /entry/1", {Answer(200, "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>Sign in</body></html>")}}});
    gglConnexion connexion;
    Account(connexion);
    CXError error(&gstComponentDesc);
    ASSERT_EQ(connexion.EnsureLogin(SERVICE_CALENDAR, m_pCall, &error), 1);
    IXXmlElement *pEntry = EntryOf("<entry xmlns=\"http://www.w3.org/2005/Atom\"><id>1</id>"
                                   "<link rel=\"edit\" href=\"/edit/1\"/><link rel=\"self\" href=\"" + self +
                                   "\"/></entry>");
    ASSERT_NE(pEntry, nullptr);
    CXXmlComplexElement *pObject = pEntry->GetOuter();
    // The status is 200, so only the content of the document can show that it is not an entry, and
    // this must be found before the old links are touched.
    RefreshLinksFromSelf(&connexion, m_pCall, &error, pObject);
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_XML_ANSWER));
    CXXmlElementList *pLinks = pObject->FindChild("link");
    ASSERT_NE(pLinks, nullptr);
    // Same number, same order and same addresses as before the call.
    ASSERT_EQ(pLinks->Count(), 2u);
    EXPECT_EQ(Href(pLinks->At(0)), "/edit/1");
    EXPECT_EQ(Href(pLinks->At(1)), self);
    pEntry->Release();
}

} // namespace
