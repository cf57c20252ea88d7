/*
 * The exchange trace with the clock pinned: at level 3 each send writes its request and its
 * answer under ">>>" and "<<<" with the local time, each cut at 255 characters as every trace
 * line is; nothing without level 3; and a whole exchange (login, 401, login again, redirection)
 * traced on all 300 levels leaves no password, token or login key value in the file, in any
 * encoding.
 */
#include "ConnexionFixture.h"

#include "GglTrace.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using kptest::ConnexionFixture;
using kptest::HttpAnswer;
using kptest::W;

// Rule of 44 dashes that closes the heading of each request and answer block, after the time.
const std::string kDashes(44, '-');

// A test calls Trace(), runs its exchange, then calls TraceFile(), which ends the trace; another
// round needs Trace() again.
class ConnexionTraceTest : public ConnexionFixture {
protected:
    void SetUp() override
    {
        ConnexionFixture::SetUp();
        setenv("TZ", "UTC", 1);
        // The time zone is set to UTC because the trace prints local time. The 250 ms Sleep moves
        // the pinned clock on, which is why the expected headings read 10:20:30.250.
        KpCtl_SetTestClock(1000, 1272709230); /* 1 May 2010, 10:20:30 */
        Sleep(250);
        std::filesystem::remove(TracePath());
    }
    void TearDown() override
    {
        // Detaching comes before the files are removed, and the settings file goes too so that no
        // later test starts with these levels.
        GglTraceDetach();
        KpCtl_ReleaseTestClock();
        std::filesystem::remove(kptest::OwnDeviceRoot() / "debugorsolan.ini");
        ConnexionFixture::TearDown();
    }

    // "C:" is an ordinary directory name here, under the device root.
    static std::filesystem::path TracePath() { return kptest::OwnDeviceRoot() / "C:" / "temp" / "TRACEGGL.TXT"; }

    /* Starts the trace on these settings. */
    static void Trace(const std::string &settings)
    {
        // The temporary stream is destroyed at the end of this statement, so the settings are
        // flushed and closed before the trace attaches and needs them.
        std::ofstream(kptest::OwnDeviceRoot() / "debugorsolan.ini", std::ios::binary) << "[KVGGL]\r\n" << settings;
        GglTraceAttach(nullptr);
    }

    static std::string TraceFile()
    {
        GglTraceDetach();
        std::ifstream in(TracePath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /* A line as the file holds it: cut at 255 characters, LF written as CR LF, CR LF after. */
    static std::string FileLine(const std::string &text)
    {
        // The cut counts characters before LF is expanded, so a full line can take more than 255
        // bytes: with 5 LFs it takes 255 + 5 + 2 = 262. A CR already in the text is kept, so CR LF
        // becomes CR CR LF.
        std::string out;
        for (char c : text.substr(0, 255)) {
            if (c == '\n')
                out += '\r';
            out += c;
        }
        return out + "\r\n";
    }
};

TEST_F(ConnexionTraceTest, LevelThreeWritesEachRequestAndAnswer)
{
    Server().Script({{"GET /feed", {Answer(200, "body")}}});
    // The character's position gives the level within the range: "000x" turns on level 3 alone.
    Trace("MTRACE_LEVEL00_09=000x\r\n");
    gglConnexion connexion;
    CXError error(&gstComponentDesc);
    CXHttpRequest request(SERVICE_CALENDAR, Url("/feed").c_str(), MIME_CODE_ATOM);
    CXHttpResponse response;
    connexion.SendGet(response, request, m_pCall, &error);
    ASSERT_EQ(response.GetStatusCode(), 200);
    std::string expected =
        FileLine(">>> 1/5/2010 10:20:30.250 " + kDashes + "\nURL : " + Server().Url("/feed") +
                 "\nUserAgent : \nHeaders : ContentType : application/atom+xml\nTaille Data : 0 octets\nData : \n\n") +
        FileLine("<<< 1/5/2010 10:20:30.250 " + kDashes + "\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n\nbody\n\n");
    EXPECT_EQ(TraceFile(), expected);
}

TEST_F(ConnexionTraceTest, LongLinesAreCutAndNothingIsWrittenWithoutLevelThree)
{
    const std::string path = "/" + std::string(300, 'a');
    Server().Script({{"GET " + path, {Answer(200, std::string(400, 'b'))}}});
    struct Case {
        const char *pszSettings;
        bool bLevelThree;
    };
    // The second case is the reverse of the first: every level from 0 to 9 is on except 3. Other
    // lines may then be written, so only the two markers are checked for.
    for (const Case &c : {Case{"MTRACE_LEVEL00_09=000x\r\n", true}, Case{"MTRACE_LEVEL00_09=xxx0xxxxxx\r\n", false}}) {
        const char *pszSettings = c.pszSettings;
        SCOPED_TRACE(pszSettings);
        std::filesystem::remove(TracePath());
        Trace(pszSettings);
        gglConnexion connexion;
        CXError error(&gstComponentDesc);
        CXHttpRequest request(SERVICE_CALENDAR, Url(path).c_str(), MIME_CODE_ATOM);
        CXHttpResponse response;
        connexion.SendGet(response, request, m_pCall, &error);
        ASSERT_EQ(response.GetStatusCode(), 200);
        std::string file = TraceFile();
        if (!c.bLevelThree) {
            EXPECT_EQ(file.find(">>>"), std::string::npos) << file;
            EXPECT_EQ(file.find("<<<"), std::string::npos) << file;
            continue;
        }
        // The path has 301 characters, so the cut falls inside the URL and none of the later
        // fields appear.
        std::string sent = FileLine(">>> 1/5/2010 10:20:30.250 " + kDashes + "\nURL : " + Server().Url(path));
        // Heading, status line and headers take 112 characters, which leaves room for 143 of the
        // 400 b's.
        std::string answer = FileLine("<<< 1/5/2010 10:20:30.250 " + kDashes +
                                      "\nHTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n\n" + std::string(400, 'b'));
        EXPECT_EQ(file, sent + answer);
    }
}

TEST_F(ConnexionTraceTest, AWholeExchangeLeavesNoSecretInTheTrace)
{
    // "S3cr" is the part of the password before its '&', so it would be found whether or not the
    // rest is escaped or converted.
    const std::string secrets[] = {"S3cr", "tok3n", "sid-s3cret", "lsid-s3cret"};
    Server().Script({{"POST /accounts/ClientLogin", {Answer(200, "SID=sid-s3cret\nLSID=lsid-s3cret\nAuth=tok3n\n")}},
                     {"GET /feed", {Answer(401), Answer(302, "", {{"Location", "/next"}})}},
                     {"GET /next", {Answer(200, "done")}}});
    std::string settings;
    // Thirty ranges of ten levels, from 00_09 to 290_299.
    for (int g = 0; g < 30; ++g)
        settings += "MTRACE_LEVEL" + std::to_string(g) + "0_" + std::to_string(g) + "9=xxxxxxxxxx\r\n";
    for (const bool bUtf8 : {false, true}) {
        SCOPED_TRACE(bUtf8);
        std::filesystem::remove(TracePath());
        /* Level 239 off: the file is written in the 8-bit code page. */
        Trace(bUtf8 ? settings : settings + "MTRACE_LEVEL230_239=xxxxxxxxx0\r\n");
        gglConnexion connexion;
        connexion.SetEmail(u"e@example.org");
        connexion.SetPassword(u"S3cr&t pw\u00e9");
        connexion.SetApplication(u"app");
        CXError error(&gstComponentDesc);
        ASSERT_TRUE(GoogleConnecte(&connexion, m_pCall, &error));
        CXHttpRequest request(SERVICE_CALENDAR, Url("/feed").c_str(), MIME_CODE_ATOM);
        CXHttpResponse response;
        connexion.SendGet(response, request, m_pCall, &error);
        EXPECT_EQ(response.GetStatusCode(), 200);
        std::string file = TraceFile();
        // These three masks show that the login and the request really were traced; without them
        // an empty file would pass the searches below.
        EXPECT_NE(file.find("GoogleConnecte(\"app\",\"e@example.org\",\"********\")"), std::string::npos) << file;
        EXPECT_NE(file.find("Authorization: ********"), std::string::npos) << file;
        EXPECT_NE(file.find("Passwd=*"), std::string::npos) << file;
        for (const std::string &secret : secrets) {
            // The same secret as 16-bit little-endian text, each ASCII character followed by a
            // zero byte.
            std::string wide;
            for (char c : secret)
                wide += std::string(1, c) + '\0';
            EXPECT_EQ(file.find(secret), std::string::npos) << secret << "\n" << file;
            EXPECT_EQ(file.find(wide), std::string::npos) << secret;
        }
    }
    /* The exchange did happen: login, request, login again, request, redirection. */
    EXPECT_GE(Server().Requests().size(), 5u);
}

} // namespace
