/*
 * A loaded calendar's queued changes sent to the loopback HTTPS server: an event's update (the
 * PUT override of its entry to its edit link), an appended event's insert (a POST of a new
 * entry to the calendar's alternate link, read back from the 201 answer), a removed event's
 * delete (the DELETE override with the form body "dummy=0" and, after the authorization, only
 * the override line), the order kept when the second of three changes is answered 500 (600005
 * naming the status and the body; the failed change and the one after it stay queued and go
 * out at the next commit), a 409 to an insert (600031, the event stays without id), and an
 * update of an entry whose values did not change (nothing sent, the queue emptied), and a new
 * calendar inserted at the own-calendars feed of the service's host, then taking an event.  The
 * client's reads: the query pairs of an events load for each combination of dates and search
 * text (checked with Python's parse_qsl order), the time zone parameter, a program's own query
 * string kept but made safe, a calendar without an events link, and a calendar found by title.
 */
#include "CalendarClient.h"
#include "CalendarElements.h"
#include "ConnexionFixture.h"
#include "FrameworkXml.h"
#include "GglOperations.h"
#include "GglTypeRegistry.h"
#include "HttpRequestCheck.h"
#include "HttpTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using kptest::ConnexionFixture;
using kptest::HttpAnswer;
using kptest::HttpRequestRecord;
using kptest::W;

namespace {

const char kLoginPath[] = "POST /accounts/ClientLogin";
const char kGoodLogin[] = "SID=s\nLSID=l\nAuth=T\n";

class CalendarCommitTest : public ConnexionFixture {
protected:
    void SetUp() override
    {
        ConnexionFixture::SetUp();
        for (int n : {int(GGLT_AGENDA), int(GGLT_EVENEMENT), int(GGLT_PERSONNE), int(GGLT_LIEU)})
            pGglTypeDef(n)->pfnStoreId(DWORD(7000 + n));
        const std::string base = Server().Url("");
        const std::string calendar =
            "<entry xmlns='http://www.w3.org/2005/Atom'><id>cal</id><title>Work</title>"
            "<link rel='alternate' href='" + base + "/cal/events'/><link rel='edit' href='" + base + "/cal/edit'/></entry>";
        std::string events = "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'>";
        for (int i = 0; i < 3; ++i)
            events += "<entry><id>ev" + std::to_string(i) + "</id><title>T" + std::to_string(i) +
                      "</title><link rel='edit' href='" + base + "/ev" + std::to_string(i) + "'/></entry>";
        events += "</feed>";
        m_pCalDoc = XmlParseText(W(calendar).c_str());
        m_pEventDoc = XmlParseText(W(events).c_str());
        ASSERT_TRUE(m_pCalDoc && m_pEventDoc);
        m_pCalRoot = m_pCalDoc->GetNode(0);
        m_pEventRoot = m_pEventDoc->GetNode(0);
        m_pCalendar = static_cast<gglAgenda *>(AgendaFactory(m_pCalRoot, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
        m_pCalendar->ReplaceEventFeed(static_cast<CXCalendarEventFeed *>(
            CalendarEventFeedFactory(m_pEventRoot, XMLKIND_ELEMENT, nullptr, "feed")->GetOuter()));
        Account(m_connexion);
    }
    void TearDown() override
    {
        if (m_pCalendar)
            m_pCalendar->Release();
        for (IXXmlNode *p : {m_pCalRoot, m_pEventRoot})
            if (p)
                p->Release();
        for (IXXmlDocument *p : {m_pCalDoc, m_pEventDoc})
            if (p)
                p->Release();
        ShutdownXmlManager();
        GglClearTypeIds();
        ConnexionFixture::TearDown();
    }

    gglEvenement *Event(int n)
    {
        return static_cast<gglEvenement *>(m_pCalendar->EventFeed()->GetChild("entry", n)->GetOuter());
    }
    void Retitle(CXXmlComplexElement *p, const WCHAR *psz)
    {
        p->SetChildText("title", psz);
        p->QueueSave();
    }
    DWORD Commit()
    {
        CXError error(&gstComponentDesc);
        m_connexion.EnsureLogin(CALENDAR_SERVICE, m_pCall, &error);
        m_pCalendar->PendingChanges().Execute(&m_connexion, m_pCall, &error);
        m_message = kptest::Narrow(error.GetMessageText());
        return error.GetErrorId();
    }
    /* "METHOD path override" of the requests after the login. */
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> out;
        for (const HttpRequestRecord &r : m_pServer->Requests())
            if (r.path != "/accounts/ClientLogin")
                out.push_back(r.method + " " + r.path + " " + r.Header("X-HTTP-Method-Override"));
        return out;
    }

    gglConnexion m_connexion;
    IXXmlDocument *m_pCalDoc = nullptr, *m_pEventDoc = nullptr;
    IXXmlNode *m_pCalRoot = nullptr, *m_pEventRoot = nullptr;
    gglAgenda *m_pCalendar = nullptr;
    std::string m_message;
};

TEST_F(CalendarCommitTest, UpdateInsertAndDeleteGoOutAsTheirRequests)
{
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}},
                     {"POST /ev1", {Answer(200, "<entry xmlns='http://www.w3.org/2005/Atom'><id>ev1</id></entry>")}},
                     {"POST /ev0", {Answer(200, "")}},
                     {"POST /cal/events",
                      {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'><id>new-id</id><title>N</title></entry>")}}});
    Retitle(Event(1), u"Moved");
    gglEvenement *pNew = static_cast<gglEvenement *>(EvenementFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    pNew->SetChildText("title", u"N");
    IXVmArrayItems *pEvents = CXEvenementArray::Create(m_pCalendar->EventFeed());
    ASSERT_EQ(pEvents->Edit()->Append(pNew->VmFacing(), nullptr), 0u);
    ASSERT_EQ(pEvents->Edit()->RemoveAt(0), 0u);
    pEvents->Release();

    EXPECT_EQ(Commit(), 0u) << m_message;
    EXPECT_EQ(Sent(), (std::vector<std::string>{"POST /ev1 PUT", "POST /cal/events ", "POST /ev0 DELETE"}));
    EXPECT_EQ(m_pCalendar->PendingChanges().Count(), 0u);
    auto requests = Server().Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_NE(requests[1].body.find("<title>Moved</title>"), std::string::npos) << requests[1].body;
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/atom+xml");
    EXPECT_NE(requests[2].body.find("<entry"), std::string::npos) << requests[2].body;
    EXPECT_NE(requests[2].body.find(">N<"), std::string::npos) << requests[2].body;
    EXPECT_EQ(requests[3].body, "dummy=0");
    EXPECT_EQ(requests[3].Header("Content-Type"), "application/x-www-form-urlencoded");
    /* After the authorization line, only the override. */
    const std::string &headers = requests[3].headers;
    const size_t nAuth = headers.find("Authorization:");
    ASSERT_NE(nAuth, std::string::npos);
    const size_t nNext = headers.find('\n', nAuth) + 1;
    EXPECT_EQ(headers.compare(nNext, 39, "X-HTTP-Method-Override: DELETE\r\n" "Content"), 0) << headers;
    /* The same three requests as Python reads them. */
    kptest::RequestExpect update;
    update.method = "POST";
    update.path = "/ev1";
    update.after = "Authorization";
    update.linesAfter = {"X-HTTP-Method-Override: PUT"};
    update.atom = kptest::AtomExpect{"entry", {{"id", "ev1"}, {"title", "Moved"}}, {{"link", 1}}};
    EXPECT_EQ(kptest::CheckRequest(requests[1], update), "");
    kptest::RequestExpect insert;
    insert.path = "/cal/events";
    insert.absent = {"X-HTTP-Method-Override"};
    insert.atom = kptest::AtomExpect{"entry", {{"title", "N"}}, {{"id", 0}}};
    EXPECT_EQ(kptest::CheckRequest(requests[2], insert), "");
    kptest::RequestExpect remove;
    remove.path = "/ev0";
    remove.query = std::vector<std::pair<std::string, std::string>>{};
    remove.after = "Authorization";
    remove.linesAfter = {"X-HTTP-Method-Override: DELETE", "Content-Type: application/x-www-form-urlencoded"};
    remove.absent = {"If-Match"};
    remove.body = "dummy=0";
    EXPECT_EQ(kptest::CheckRequest(requests[3], remove), "");
    /* The 201 answer gave the new event its id. */
    CXSharedString id;
    CXError error(&gstComponentDesc);
    ASSERT_NE(pNew->GetChild("id", 0), nullptr);
    pNew->GetChild("id", 0)->GetText(&id, &error);
    EXPECT_EQ(kptest::Narrow(id.pszText()), "new-id");
    pNew->Release();
}

TEST_F(CalendarCommitTest, ANewCalendarGoesToTheOwnFeedThenTakesItsFirstEvent)
{
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}},
                     {"POST /calendar/feeds/default/owncalendars/full",
                      {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'><id>newcal</id><title>Trips</title>"
                                   "<link rel='alternate' href='{{origin}}/newcal/events'/>"
                                   "<link rel='edit' href='{{origin}}/newcal/edit'/></entry>")}},
                     {"POST /newcal/events",
                      {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'><id>ev-new</id><title>Flight</title></entry>")}}});
    auto *pNew = static_cast<gglAgenda *>(AgendaFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    pNew->SetChildText("title", u"Trips");
    pNew->QueueSave();
    CXError error(&gstComponentDesc);
    EXPECT_EQ(CalendarCommit(&m_connexion, m_pCall, &error, pNew), 1) << kptest::Narrow(error.GetMessageText());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"POST /calendar/feeds/default/owncalendars/full "}));
    auto requests = Server().Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().body.find(">Trips<"), std::string::npos) << requests.back().body;
    EXPECT_EQ(requests.back().Header("Authorization"), "GoogleLogin auth=T");
    ASSERT_NE(pNew->GetChild("id", 0), nullptr);

    /* The created calendar's events link takes the event. */
    Server().ClearLog();
    auto *pEvent = static_cast<gglEvenement *>(EvenementFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    pEvent->SetChildText("title", u"Flight");
    IXVmArrayItems *pEvents = CXEvenementArray::Create(pNew->EventFeed());
    ASSERT_EQ(pEvents->Edit()->Append(pEvent->VmFacing(), nullptr), 0u);
    pEvents->Release();
    EXPECT_EQ(CalendarCommit(&m_connexion, m_pCall, &error, pNew), 1) << kptest::Narrow(error.GetMessageText());
    EXPECT_EQ(Sent(), (std::vector<std::string>{"POST /newcal/events "}));
    EXPECT_NE(pEvent->GetChild("id", 0), nullptr);
    EXPECT_EQ(pNew->PendingChanges().Count(), 0u);
    pEvent->Release();
    pNew->Release();
}

TEST_F(CalendarCommitTest, AFailureKeepsTheFailedChangeAndThoseAfterIt)
{
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}},
                     {"POST /ev0", {Answer(200, "")}},
                     {"POST /ev1", {Answer(500, "broken body"), Answer(200, "")}},
                     {"POST /ev2", {Answer(200, "")}}});
    for (int i = 0; i < 3; ++i)
        Retitle(Event(i), u"New");
    EXPECT_EQ(Commit(), DWORD(ERR_GGL_HTTP_STATUS));
    EXPECT_NE(m_message.find("HTTPInternalServerError"), std::string::npos) << m_message;
    EXPECT_NE(m_message.find("broken body"), std::string::npos) << m_message;
    EXPECT_EQ(Sent(), (std::vector<std::string>{"POST /ev0 PUT", "POST /ev1 PUT"}));
    EXPECT_EQ(m_pCalendar->PendingChanges().Count(), 2u);
    Server().ClearLog();
    EXPECT_EQ(Commit(), 0u) << m_message;
    EXPECT_EQ(Sent(), (std::vector<std::string>{"POST /ev1 PUT", "POST /ev2 PUT"}));
    EXPECT_EQ(m_pCalendar->PendingChanges().Count(), 0u);
}

TEST_F(CalendarCommitTest, AConflictAndAnUnchangedUpdate)
{
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}}, {"POST /cal/events", {Answer(409, "conflict")}}});
    gglEvenement *pNew = static_cast<gglEvenement *>(EvenementFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    IXVmArrayItems *pEvents = CXEvenementArray::Create(m_pCalendar->EventFeed());
    ASSERT_EQ(pEvents->Edit()->Append(pNew->VmFacing(), nullptr), 0u);
    pEvents->Release();
    EXPECT_EQ(Commit(), DWORD(600031));
    EXPECT_NE(m_message.find("409"), std::string::npos) << m_message;
    EXPECT_EQ(pNew->GetChild("id", 0), nullptr);
    EXPECT_EQ(m_pCalendar->PendingChanges().Count(), 1u);
    m_pCalendar->PendingChanges().Clear();
    pNew->Release();

    /* A loaded event queued without a change: nothing goes out, the queue empties. */
    Server().ClearLog();
    Event(2)->QueueSave();
    EXPECT_EQ(Commit(), 0u) << m_message;
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(m_pCalendar->PendingChanges().Count(), 0u);
}

TEST_F(CalendarCommitTest, AnEditLinkOnAnotherOriginNeverBringsItTheToken)
{
    SecondServer().Script({{"POST /far", {Answer(200, "")}}});
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}},
                     {"GET /cal/events",
                      {Answer(200, "<feed xmlns='http://www.w3.org/2005/Atom'><entry><id>far</id><title>F</title>"
                                   "<link rel='edit' href='{{origin2}}/far'/></entry></feed>")}}});
    CXError error(&gstComponentDesc);
    ASSERT_EQ(CalendarListEvents(&m_connexion, m_pCall, &error, m_pCalendar, nullptr, nullptr, nullptr), 1)
        << kptest::Narrow(error.GetMessageText());
    Retitle(Event(0), u"Far");
    Commit();
    /* The change went to the second server, without the first server's token. */
    auto far = SecondServer().Requests();
    ASSERT_EQ(far.size(), 1u);
    kptest::RequestExpect expect;
    expect.method = "POST";
    expect.path = "/far";
    expect.headerOrder = {"X-HTTP-Method-Override: PUT"};
    expect.absent = {"Authorization"};
    expect.atom = kptest::AtomExpect{"entry", {{"title", "Far"}}, {}};
    EXPECT_EQ(kptest::CheckRequest(far[0], expect), "");
    for (const HttpRequestRecord &r : Server().Requests())
        EXPECT_NE(r.path, "/far");
}

const char kEventsAnswer[] = "<feed xmlns='http://www.w3.org/2005/Atom'><entry><id>x</id></entry></feed>";

TEST_F(CalendarCommitTest, TheQueryPairsOfAnEventsLoad)
{
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}}, {"GET /cal/events", {Answer(200, kEventsAnswer)}}});
    CXDateTime start, end, zero;
    start.Set(2009, 3, 5, 8, 30, 0, 0);
    end.Set(2009, 3, 6, 0, 0, 0, 0);
    zero.Clear();
    const std::string base = "singleevents=true&orderby=starttime&sortorder=ascending&max-results=1000000000";
    struct Case {
        const CXDateTime *pStart, *pEnd;
        const WCHAR *pszSearch;
        std::string query;
    } const cases[] = {
        {nullptr, nullptr, nullptr, base + "&futureevents=true"},
        {&start, nullptr, nullptr, base + "&start-min=2009-03-05T08%3A30%3A00.000Z"},
        {&start, &end, nullptr, base + "&start-min=2009-03-05T08%3A30%3A00.000Z&start-max=2009-03-06T00%3A00%3A00.000Z"},
        {nullptr, &end, nullptr, base + "&start-max=2009-03-06T00%3A00%3A00.000Z"},
        {nullptr, nullptr, u"tennis", base + "&futureevents=true&q=tennis"},
        {nullptr, nullptr, u"", base + "&futureevents=true"},
    };
    for (const Case &c : cases) {
        Server().ClearLog();
        CXError error(&gstComponentDesc);
        EXPECT_EQ(CalendarListEvents(&m_connexion, m_pCall, &error, m_pCalendar, c.pStart, c.pEnd, c.pszSearch), 1)
            << kptest::Narrow(error.GetMessageText());
        auto requests = Server().Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().query, c.query);
    }
    EXPECT_EQ(m_pCalendar->EventFeed()->GetChild("entry", 0) != nullptr, true) << "the answer's events replaced the old";
    EXPECT_EQ(m_pCalendar->EventFeed()->GetChild("entry", 1), nullptr);

    /* A calendar with a time zone adds ctz after the others, blanks made "_". */
    m_pCalendar->SetChildText("gCal:timezone", u"America/New York");
    Server().ClearLog();
    CXError error(&gstComponentDesc);
    CalendarListEvents(&m_connexion, m_pCall, &error, m_pCalendar, nullptr, nullptr, u"tennis");
    EXPECT_EQ(Server().Requests().back().query, base + "&futureevents=true&q=tennis&ctz=America%2FNew_York");
    /* The program's own query: kept, made safe, ctz after "&". */
    Server().ClearLog();
    CalendarQueryEvents(&m_connexion, m_pCall, &error, m_pCalendar, u"q=tennis&x=a b\r\n\u00e9");
    EXPECT_EQ(Server().Requests().back().query, "q=tennis&x=a%20b%0D%0A%C3%A9&ctz=America%2FNew_York");
    EXPECT_EQ(error.GetErrorId(), 0u);
}

TEST_F(CalendarCommitTest, WithoutAnEventsLinkNothingIsAsked)
{
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}}});
    gglAgenda *pBare = static_cast<gglAgenda *>(AgendaFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    CXError error(&gstComponentDesc);
    EXPECT_EQ(CalendarListEvents(&m_connexion, m_pCall, &error, pBare, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_NO_ALTERNATE_LINK));
    CXError error2(&gstComponentDesc);
    EXPECT_EQ(CalendarQueryEvents(&m_connexion, m_pCall, &error2, pBare, u"q=x"), 0);
    EXPECT_EQ(error2.GetErrorId(), DWORD(ERR_GGL_NO_ALTERNATE_LINK));
    EXPECT_TRUE(Sent().empty());
    pBare->Release();
}

TEST_F(CalendarCommitTest, AnAnswerThatIsNotXmlAndEntriesWithoutValues)
{
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}},
                     {"GET /cal/events", {Answer(200, "this is <not xml"),
                                          Answer(200, "<feed xmlns='http://www.w3.org/2005/Atom'><entry/></feed>")}}});
    CXError error(&gstComponentDesc);
    EXPECT_EQ(CalendarListEvents(&m_connexion, m_pCall, &error, m_pCalendar, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(error.GetErrorId(), 600003u);
    /* An entry without links, id or times reads as empty values. */
    CXError error2(&gstComponentDesc);
    ASSERT_EQ(CalendarListEvents(&m_connexion, m_pCall, &error2, m_pCalendar, nullptr, nullptr, nullptr), 1)
        << kptest::Narrow(error2.GetMessageText());
    gglEvenement *pBare = Event(0);
    ASSERT_NE(pBare, nullptr);
    EXPECT_EQ(pBare->GetChild("id", 0), nullptr);
    EXPECT_EQ(pBare->GetChild("link", 0), nullptr);
    EXPECT_TRUE(pBare->GetStart().bIsEmpty());
    EXPECT_TRUE(pBare->GetEnd().bIsEmpty());
}

TEST_F(CalendarCommitTest, ACalendarFoundByTitleOrId)
{
    const std::string base = Server().Url("");
    const std::string list = "<feed xmlns='http://www.w3.org/2005/Atom'>"
                             "<entry><id>first-id</id><title>Home</title><link rel='alternate' href='" + base + "/cal/events'/></entry>"
                             "<entry><id>second-id</id><title>\xc3\xa9t\xc3\xa9</title></entry></feed>";
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}},
                     {"GET /calendar/feeds/default/allcalendars/full", {Answer(200, list)}},
                     {"GET /cal/events", {Answer(200, kEventsAnswer)}}});
    struct Case {
        const WCHAR *pszTitle;
        const char *pszId;
        DWORD dwError;
    } const cases[] = {{u"", "first-id", 0}, {u" \u00c9T\u00c9 ", "second-id", DWORD(ERR_GGL_NO_ALTERNATE_LINK)},
                       {u"SECOND-ID", "second-id", DWORD(ERR_GGL_NO_ALTERNATE_LINK)}, {u"none", "", 600012}};
    for (const Case &c : cases) {
        CXError error(&gstComponentDesc);
        gglAgenda *p = CalendarGetByTitle(&m_connexion, m_pCall, &error, c.pszTitle, nullptr, nullptr, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(error.GetErrorId(), c.dwError) << c.pszId;
        IXXmlElement *pId = p->GetChild("id", 0);
        CXSharedString id;
        if (pId)
            pId->GetText(&id, &error);
        EXPECT_EQ(kptest::Narrow(id.pszText()), c.pszId);
        p->Release();
    }
    /* The first calendar's events were loaded with it. */
    std::vector<gglAgenda *> calendars;
    CXError error(&gstComponentDesc);
    ASSERT_TRUE(CalendarListCalendars(&m_connexion, m_pCall, &error, 0, &calendars));
    EXPECT_EQ(calendars.size(), 2u);
    for (gglAgenda *p : calendars)
        p->Release();
}

TEST_F(CalendarCommitTest, TheLanguageFunctionsReachTheClient)
{
    Server().Script({{kLoginPath, {Answer(200, kGoodLogin)}}, {"GET /cal/events", {Answer(200, kEventsAnswer)}},
                     {"POST /ev0", {Answer(200, "")}}});
    VmCallFrame frame{};
    frame.pCall = m_pCall;
    CXError error(&gstComponentDesc);
    auto Call = [&](EGglOp eOp, int nSupplied) {
        STGglOpCall call;
        call.eOp = eOp;
        call.bConnectionForm = true;
        call.pObject = static_cast<CXLanguageObjectBase *>(&m_connexion);
        call.pCall = m_pCall;
        call.pFrame = &frame;
        call.pError = &error;
        call.nSupplied = call.nArgs = nSupplied;
        call.aArgs[0].dwCode = 0x6F;
        call.aArgs[0].p = static_cast<CXLanguageObjectBase *>(m_pCalendar);
        /* A start of month 0 counts as absent. */
        call.aArgs[1].dwCode = LANGCODE_DATETIME;
        CXDateTime bad;
        bad.Set(2009, 0, 5, 0, 0, 0, 0);
        std::memcpy(call.aArgs[1].ab8, &bad, 8);
        GglRunOperation(&call);
        return call.nResult;
    };
    Retitle(Event(0), u"Via the function");
    EXPECT_EQ(Call(GGLOP_CalendarCommit, 1), 1) << kptest::Narrow(error.GetMessageText());
    EXPECT_EQ(Sent().back(), "POST /ev0 PUT");
    EXPECT_EQ(Call(GGLOP_CalendarListEvents, 2), 1) << kptest::Narrow(error.GetMessageText());
    ASSERT_FALSE(Server().Requests().empty());
    EXPECT_NE(Server().Requests().back().query.find("futureevents=true"), std::string::npos);
}

} // namespace
