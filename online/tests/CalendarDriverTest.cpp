/*
 * Calendars (and the documents functions) as a program meets them: kp180ggl.dll loaded by the stand-in machine, a connection
 * made by its type row, functions 1, 3, 7, 21, 17 and 18 called through their overload rows,
 * events reached through the calendar's "Evénements" array and changed through the property
 * rows, against the loopback HTTPS server.  Every request is judged by Python's readers
 * (HttpRequestCheck.h).
 *
 * The owner rules end to end, under the sanitizers: an event the program holds across a reload
 * of its calendar belongs to nothing afterwards, so changing it queues nothing; an author read
 * from a loaded event or from a calendar found by title queues its owner's update when changed.
 */
#include "GglDriverFixture.h"
#include "vmarrayview.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kptest::Answer;
using kptest::AtomExpect;
using kptest::CheckRequest;
using kptest::HttpAnswer;
using kptest::HttpRequestRecord;
using kptest::Int;
using kptest::Object;
using kptest::RequestExpect;
using kptest::Text;
using kptest::Wide;

/* Type and member numbers of the declaration tables. */
enum : DWORD {
    kAgendaType = 170, kEvenementType = 179,
    kAgendaAuthor = 0xAE, kAgendaEvents = 0xB2,
    kAgendaSummary = 0xAF, kEventStart = 0xB5, kEventEnd = 0xB6, kEventUpdated = 0xB9, kEventAllDay = 0xBC,
    kEventTitle = 0xB4, kEventContent = 0xB7, kEventAuthor = 0xBA, kEventParticipants = 0xBD,
    kPersonEmail = 0xC0, kAuthorName = 0x156,
};

const char kAllCalendars[] = "GET /calendar/feeds/default/allcalendars/full";
const char kOwnCalendars[] = "GET /calendar/feeds/default/owncalendars/full";

const char kCalendarList[] =
    "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gCal='http://schemas.google.com/gCal/2005'>"
    "<entry><id>cal-work</id><title>Work</title><author><name>Ann</name></author>"
    "<link rel='alternate' href='{{origin}}/cal/events'/><link rel='edit' href='{{origin}}/cal/edit'/></entry>"
    "<entry><id>cal-home</id><title>Home</title>"
    "<link rel='alternate' href='{{origin}}/home/events'/><link rel='edit' href='{{origin}}/home/edit'/></entry>"
    "</feed>";

std::string EventFeed(const std::string &prefix)
{
    std::string feed = "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'>";
    for (int i = 0; i < 3; ++i) {
        std::string n = std::to_string(i);
        feed += "<entry><id>" + prefix + n + "</id><title>T" + n + "</title><author><name>Bob</name></author>"
                "<gd:who email='p" + n + "@example.org'/>"
                "<gd:when startTime='2009-03-05T10:00:00.000Z' endTime='2009-03-05T11:00:00.000Z'/>"
                "<link rel='edit' href='{{origin}}/" + prefix + n + "'/></entry>";
    }
    return feed + "</feed>";
}

class CalendarDriverTest : public kptest::GglDriverFixture {
protected:
    CalendarDriverTest() : GglDriverFixture("calendar", {u"LoginBaseUrl", u"BaseUrl1", u"BaseUrl3"}, true) {}

    /* Function 21 with a title: the calendar, its events loaded. */
    INT_PTR CalendarByTitle(const WCHAR *pszTitle)
    {
        Call(21, 1, {Text(pszTitle)});
        return reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>());
    }

    /* The calendar's events array (a view with one reference). */
    IXVmArrayItems *Events(INT_PTR pCalendar)
    {
        return reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kAgendaEvents, pCalendar));
    }

    /* Event n of the view, as the machine's object (one reference). */
    static IXLangVmFacing *EventAt(IXVmArrayItems *pEvents, int n)
    {
        IXLangGeneric *pGeneric = pEvents->GetAt(n);
        if (!pGeneric)
            return nullptr;
        IXLangVmFacing *pFacing = pGeneric->QueryVmFacing();
        pGeneric->Release();
        return pFacing;
    }

    /* Through the row's setter: slot 1, or 2 for the properties the rows give it there. */
    void SetText(DWORD dwMember, INT_PTR pObject, const WCHAR *psz, int nSlot = 1)
    {
        STVmLangArg value = Text(psz);
        EXPECT_EQ(1, gLang.SetProperty(dwMember, pObject, nSlot, &value));
        gLang.ClearLangLog();
    }

    /* The requests after the logins. */
    std::vector<HttpRequestRecord> Sent() const
    {
        std::vector<HttpRequestRecord> out;
        for (const HttpRequestRecord &r : m_server->Requests())
            if (r.path != "/accounts/ClientLogin")
                out.push_back(r);
        return out;
    }

    void ScriptCalendars(std::map<std::string, std::vector<HttpAnswer>> more = {})
    {
        more[kLogin] = {Answer(200, "SID=s\nLSID=l\nAuth=T\n")};
        more[kAllCalendars] = {Answer(200, kCalendarList)};
        more["GET /cal/events"] = {Answer(200, EventFeed("ev"))};
        m_server->Script(more);
    }
};

TEST_F(CalendarDriverTest, FunctionOneListsCalendarsBySelector)
{
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {kAllCalendars, {Answer(200, kCalendarList)}},
                      {kOwnCalendars, {Answer(200, "<feed xmlns='http://www.w3.org/2005/Atom'/>")}}});
    struct Case {
        int nRow;
        std::vector<STVmLangArg> args;
        const char *pszPath;
        int nCount;
    } const cases[] = {
        {0, {}, "/calendar/feeds/default/allcalendars/full", 2},
        {1, {Int(0)}, "/calendar/feeds/default/allcalendars/full", 2},
        {1, {Int(2)}, "/calendar/feeds/default/allcalendars/full", 2},
        {1, {Int(1)}, "/calendar/feeds/default/owncalendars/full", 0},
    };
    for (const Case &c : cases) {
        m_server->ClearLog();
        EXPECT_EQ(0u, Call(1, c.nRow, c.args)) << c.pszPath;
        IXVmArray *pArray = Handed<IXVmArray>();
        ASSERT_NE(nullptr, pArray);
        STVmArrayInfo info{};
        ASSERT_TRUE(gLang.ArrayInfo(reinterpret_cast<INT_PTR>(pArray), &info));
        EXPECT_EQ(gLang.TypeIdOf(kAgendaType), info.dwTypeId);
        EXPECT_EQ(c.nCount, info.nCount) << c.pszPath;
        pArray->Release(nullptr);
        auto sent = Sent();
        ASSERT_EQ(1u, sent.size());
        RequestExpect expect;
        expect.method = "GET";
        expect.path = c.pszPath;
        expect.headerOrder = {"Authorization: GoogleLogin auth=T"};
        EXPECT_EQ("", CheckRequest(sent[0], expect));
    }
}

TEST_F(CalendarDriverTest, EventsLoadAndAProgramsQuery)
{
    ScriptCalendars();
    INT_PTR pCalendar = CalendarByTitle(u" WORK ");
    ASSERT_NE(0, pCalendar);
    IXVmArrayItems *pEvents = Events(pCalendar);
    ASSERT_NE(nullptr, pEvents);
    EXPECT_EQ(3, pEvents->Count());
    pEvents->Release();

    const std::vector<std::pair<std::string, std::string>> base = {
        {"singleevents", "true"}, {"orderby", "starttime"}, {"sortorder", "ascending"}, {"max-results", "1000000000"}};
    /* Function 3 with a search text: the four pairs, futureevents, then q. */
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(3, 3, {Object(pCalendar), {LANGCODE_DATETIME, 0, 0, nullptr, nullptr},
                              {LANGCODE_DATETIME, 0, 0, nullptr, nullptr}, Wide(u"tennis")}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect load;
    load.path = "/cal/events";
    load.query = base;
    load.query->push_back({"futureevents", "true"});
    load.query->push_back({"q", "tennis"});
    EXPECT_EQ("", CheckRequest(sent[0], load));

    /* Function 7: the program's own query as it stands, made safe. */
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(7, 0, {Object(pCalendar), Wide(u"q=tennis&x=a b")}));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect query;
    query.path = "/cal/events";
    query.query = std::vector<std::pair<std::string, std::string>>{{"q", "tennis"}, {"x", "a b"}};
    EXPECT_EQ("", CheckRequest(sent[0], query));
    EXPECT_EQ("q=tennis&x=a%20b", sent[0].query);
    reinterpret_cast<IXLangVmFacing *>(pCalendar)->Release();
}

TEST_F(CalendarDriverTest, ACommitSendsEachChangeAsItsRequest)
{
    ScriptCalendars({{"POST /ev0", {Answer(200, "")}},
                     {"POST /ev2", {Answer(200, "")}},
                     {"POST /cal/events",
                      {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'><id>new</id><title>N</title></entry>")}}});
    INT_PTR pCalendar = CalendarByTitle(u"Work");
    ASSERT_NE(0, pCalendar);
    IXVmArrayItems *pEvents = Events(pCalendar);
    ASSERT_NE(nullptr, pEvents);
    /* Two properties of one event: one update. */
    IXLangVmFacing *pFirst = EventAt(pEvents, 0);
    ASSERT_NE(nullptr, pFirst);
    SetText(kEventTitle, reinterpret_cast<INT_PTR>(pFirst), u"Moved");
    SetText(kEventContent, reinterpret_cast<INT_PTR>(pFirst), u"Room 2");
    pFirst->Release();
    /* A new event appended, the last removed. */
    INT_PTR pNew = gLang.CreateObject(kEvenementType);
    ASSERT_NE(0, pNew);
    SetText(kEventTitle, pNew, u"N");
    INT_PTR nIndex = -1;
    EXPECT_EQ(0u, pEvents->Edit()->Append(reinterpret_cast<IXLangVmFacing *>(pNew), &nIndex));
    EXPECT_EQ(3, nIndex);
    EXPECT_EQ(0u, pEvents->Edit()->RemoveAt(2));
    pEvents->Release();

    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pCalendar)}));
    auto sent = Sent();
    ASSERT_EQ(3u, sent.size());
    RequestExpect update;
    update.path = "/ev0";
    update.after = "Authorization";
    update.linesAfter = {"X-HTTP-Method-Override: PUT"};
    update.atom = AtomExpect{"entry", {{"title", "Moved"}, {"content", "Room 2"}, {"gd:who@email", "p0@example.org"}}, {}};
    EXPECT_EQ("", CheckRequest(sent[0], update));
    RequestExpect insert;
    insert.path = "/cal/events";
    insert.absent = {"X-HTTP-Method-Override"};
    insert.atom = AtomExpect{"entry", {{"title", "N"}}, {{"id", 0}}};
    EXPECT_EQ("", CheckRequest(sent[1], insert));
    RequestExpect remove;
    remove.path = "/ev2";
    remove.after = "Authorization";
    remove.linesAfter = {"X-HTTP-Method-Override: DELETE"};
    remove.headerOrder = {"Content-Type: application/x-www-form-urlencoded"};
    remove.body = "dummy=0";
    EXPECT_EQ("", CheckRequest(sent[2], remove));

    /* The 201 gave the new event its id; a second commit sends nothing. */
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pCalendar)}));
    EXPECT_TRUE(Sent().empty());
    gLang.ClearLangLog();
    EXPECT_EQ(1, gLang.GetProperty(0xBB, pNew));
    auto results = Results();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(std::u16string(u"new"), std::u16string(results[0].szText));
    reinterpret_cast<IXLangVmFacing *>(pNew)->Release();
    reinterpret_cast<IXLangVmFacing *>(pCalendar)->Release();
}

TEST_F(CalendarDriverTest, DeletingACalendarNeverSentRaisesAndSendsNothing)
{
    ScriptCalendars();
    INT_PTR pCalendar = gLang.CreateObject(kAgendaType);
    ASSERT_NE(0, pCalendar);
    EXPECT_EQ(600028u, Call(18, 1, {Object(pCalendar)}));
    for (const HttpRequestRecord &r : Sent())
        EXPECT_EQ(std::string::npos, r.path.find("/calendar/feeds")) << r.path;
    reinterpret_cast<IXLangVmFacing *>(pCalendar)->Release();
}

TEST_F(CalendarDriverTest, OwnersAcrossReloadsAndAuthors)
{
    ScriptCalendars({{"POST /ev1", {Answer(200, "")}}, {"POST /cal/edit", {Answer(200, "")}}});
    INT_PTR pCalendar = CalendarByTitle(u"Work");
    ASSERT_NE(0, pCalendar);
    IXVmArrayItems *pEvents = Events(pCalendar);
    ASSERT_NE(nullptr, pEvents);
    IXLangVmFacing *pHeld = EventAt(pEvents, 0);
    IXLangVmFacing *pSecond = EventAt(pEvents, 1);
    pEvents->Release();
    ASSERT_NE(nullptr, pHeld);
    ASSERT_NE(nullptr, pSecond);

    /* The author read from a loaded event, changed: that event's update. */
    EXPECT_EQ(1, gLang.GetProperty(kEventAuthor, reinterpret_cast<INT_PTR>(pSecond)));
    IXLangVmFacing *pAuthor = Handed<IXLangVmFacing>();
    ASSERT_NE(nullptr, pAuthor);
    SetText(kAuthorName, reinterpret_cast<INT_PTR>(pAuthor), u"Carol", 2);
    /* A participant's e-mail on the same event: still one update. */
    IXVmArrayItems *pWho = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kEventParticipants,
                                                                                reinterpret_cast<INT_PTR>(pSecond)));
    ASSERT_NE(nullptr, pWho);
    IXLangGeneric *pPerson = pWho->GetAt(0);
    ASSERT_NE(nullptr, pPerson);
    IXLangVmFacing *pPersonFacing = pPerson->QueryVmFacing();
    SetText(kPersonEmail, reinterpret_cast<INT_PTR>(pPersonFacing), u"q@example.org");
    pPersonFacing->Release();
    pPerson->Release();
    pWho->Release();
    pSecond->Release();
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pCalendar)}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect update;
    update.path = "/ev1";
    update.headerOrder = {"X-HTTP-Method-Override: PUT"};
    update.atom = AtomExpect{"entry", {{"author/name", "Carol"}, {"gd:who@email", "q@example.org"}}, {{"gd:who", 1}}};
    EXPECT_EQ("", CheckRequest(sent[0], update));

    /* The events reloaded: the event held across it belongs to nothing, so a change of it would
     * reach no commit; it is refused instead of being kept and never sent.  The author of the
     * event the program let go (the event ended with the reload) is refused the same way. */
    EXPECT_EQ(0u, Call(3, 0, {Object(pCalendar)}));
    STVmLangArg orphan = Text(u"Orphan");
    EXPECT_EQ(0, gLang.SetProperty(kEventTitle, reinterpret_cast<INT_PTR>(pHeld), 1, &orphan));
    gLang.ClearLangLog();
    STVmLangArg dan = Text(u"Dan");
    EXPECT_EQ(0, gLang.SetProperty(kAuthorName, reinterpret_cast<INT_PTR>(pAuthor), 2, &dan));
    gLang.ClearLangLog();
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pCalendar)}));
    EXPECT_TRUE(Sent().empty());
    pHeld->Release();
    pAuthor->Release();
    reinterpret_cast<IXLangVmFacing *>(pCalendar)->Release();

    /* The author of a calendar found by title, changed afterwards: that calendar's update. */
    pCalendar = CalendarByTitle(u"work");
    ASSERT_NE(0, pCalendar);
    gLang.ClearLangLog();
    EXPECT_EQ(1, gLang.GetProperty(kAgendaAuthor, pCalendar));
    pAuthor = Handed<IXLangVmFacing>();
    ASSERT_NE(nullptr, pAuthor);
    SetText(kAuthorName, reinterpret_cast<INT_PTR>(pAuthor), u"Eve", 2);
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pCalendar)}));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect calendar;
    calendar.path = "/cal/edit";
    calendar.headerOrder = {"X-HTTP-Method-Override: PUT"};
    calendar.atom = AtomExpect{"entry", {{"id", "cal-work"}, {"author/name", "Eve"}}, {}};
    EXPECT_EQ("", CheckRequest(sent[0], calendar));
    pAuthor->Release();
    reinterpret_cast<IXLangVmFacing *>(pCalendar)->Release();
}

/* A calendar listed without its rel="alternate" link has nowhere to post a new event: the
 * commit fails with 600005 (as an update without an edit link does), sends nothing, and keeps
 * the insert queued, so a second commit fails the same way instead of answering success for
 * an event the server never saw. */
TEST_F(CalendarDriverTest, AnInsertWithoutItsCalendarsLinkFailsAndStaysQueued)
{
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {kAllCalendars,
                       {Answer(200, "<feed xmlns='http://www.w3.org/2005/Atom'><entry><id>cal-x</id><title>X</title>"
                                    "<link rel='edit' href='{{origin}}/x/edit'/></entry></feed>")}}});
    EXPECT_EQ(0u, Call(1, 0, {}));
    IXVmArray *pCalendars = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pCalendars);
    IXLangVmFacing *pFacing = nullptr;
    ASSERT_TRUE(pCalendars->GetAt(&pFacing, 0, nullptr));
    pFacing->AddRef();
    pCalendars->Release(nullptr);
    const INT_PTR pCalendar = reinterpret_cast<INT_PTR>(pFacing);
    IXVmArrayItems *pEvents = Events(pCalendar);
    ASSERT_NE(nullptr, pEvents);
    INT_PTR pNew = gLang.CreateObject(kEvenementType);
    ASSERT_NE(0, pNew);
    SetText(kEventTitle, pNew, u"N");
    INT_PTR nIndex = -1;
    EXPECT_EQ(0u, pEvents->Edit()->Append(reinterpret_cast<IXLangVmFacing *>(pNew), &nIndex));
    pEvents->Release();
    for (int nCommit = 0; nCommit < 2; ++nCommit) {
        m_server->ClearLog();
        EXPECT_EQ(600005u, Call(17, 0, {Object(pCalendar)})) << nCommit;
        EXPECT_TRUE(Sent().empty()) << nCommit;
    }
    gLang.ClearLangLog();
    EXPECT_EQ(1, gLang.GetProperty(0xBB, pNew));
    auto results = Results();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(std::u16string(), std::u16string(results[0].szText));
    reinterpret_cast<IXLangVmFacing *>(pNew)->Release();
    pFacing->Release();
}

/* Function 7 sends the program's whole query: a "#" in it travels as "%23" instead of ending
 * the query there. */
TEST_F(CalendarDriverTest, AProgramsQueryKeepsWhatFollowsAHash)
{
    ScriptCalendars();
    INT_PTR pCalendar = CalendarByTitle(u"Work");
    ASSERT_NE(0, pCalendar);
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(7, 0, {Object(pCalendar), Wide(u"q=C#&max-results=3")}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("q=C%23&max-results=3", sent[0].query);
    RequestExpect query;
    query.path = "/cal/events";
    query.query = std::vector<std::pair<std::string, std::string>>{{"q", "C#"}, {"max-results", "3"}};
    EXPECT_EQ("", CheckRequest(sent[0], query));
    reinterpret_cast<IXLangVmFacing *>(pCalendar)->Release();
}

/* A calendar's title is its element's whole text: split by a comment, an instruction or a
 * CDATA section it still reads "Work", so function 21 finds the calendar and loads its events. */
TEST_F(CalendarDriverTest, ATitleSplitInsideItsElementIsReadWhole)
{
    for (const char *pszTitle : {"Wo<!-- c -->rk", "Wo<?pi x?>rk", "Wo<![CDATA[rk]]>", "<!-- c -->Work"}) {
        m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                          {kAllCalendars,
                           {Answer(200, std::string("<feed xmlns='http://www.w3.org/2005/Atom'><entry><id>cal-w</id>"
                                                    "<title>") + pszTitle + "</title>"
                                                    "<link rel='alternate' href='{{origin}}/cal/events'/></entry></feed>")}},
                          {"GET /cal/events", {Answer(200, EventFeed("ev"))}}});
        m_server->ClearLog();
        EXPECT_EQ(0u, Call(21, 1, {Text(u"Work")})) << pszTitle;
        IXLangVmFacing *pCalendar = Handed<IXLangVmFacing>();
        ASSERT_NE(nullptr, pCalendar) << pszTitle;
        auto sent = Sent();
        ASSERT_EQ(2u, sent.size()) << pszTitle;
        EXPECT_EQ("/cal/events", sent[1].path) << pszTitle;
        pCalendar->Release();
    }
}

/* The documents functions go the same way: 8 lists, the rows read and set a document, 95
 * exports it, 18 deletes it. */
TEST_F(CalendarDriverTest, DocumentsThroughTheDriver)
{
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {"GET /feeds/documents/private/full/-/document%7Cspreadsheet",
                       {Answer(200, "<feed xmlns='http://www.w3.org/2005/Atom'><entry><id>d1</id><title>Plan</title>"
                                    "<content src='{{origin}}/export/d1'/><link rel='edit' href='{{origin}}/edit/d1'/>"
                                    "</entry></feed>")}},
                      {"GET /export/d1", {Answer(200, "exported bytes")}},
                      {"POST /edit/d1", {Answer(200, "")}},
                      {"POST /feeds/documents/private/full", {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'/>")}}});
    EXPECT_EQ(0u, Call(8, 3, {Int(3), Wide(u""), Wide(u"plan")}));
    IXVmArray *pArray = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pArray);
    STVmArrayInfo info{};
    ASSERT_TRUE(gLang.ArrayInfo(reinterpret_cast<INT_PTR>(pArray), &info));
    ASSERT_EQ(1, info.nCount);
    EXPECT_EQ(gLang.TypeIdOf(0xD1), info.dwTypeId);
    IXLangVmFacing *pDocument = nullptr;
    ASSERT_TRUE(pArray->GetAt(&pDocument, 0, nullptr));
    pDocument->AddRef();
    pArray->Release(nullptr);
    const INT_PTR p = reinterpret_cast<INT_PTR>(pDocument);
    RequestExpect list;
    list.query = std::vector<std::pair<std::string, std::string>>{{"q", "plan"}};
    EXPECT_EQ("", CheckRequest(Sent().at(0), list));

    gLang.ClearLangLog();
    EXPECT_EQ(1, gLang.GetProperty(0xD4, p));
    STVmLangArg yes{LANGCODE_BOOLEAN, 1, 0, nullptr, nullptr};
    EXPECT_EQ(1, gLang.SetProperty(0xD3, p, 2, &yes));
    EXPECT_EQ(1, gLang.GetProperty(0xD3, p));
    auto results = Results();
    ASSERT_EQ(2u, results.size());
    EXPECT_EQ(std::u16string(u"Plan"), std::u16string(results[0].szText));
    EXPECT_EQ(1, results[1].ab[0]);

    /* 95: the export into a file of the device root. */
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(95, 0, {Object(p), Text(u"\\plan.txt")}));
    std::ifstream in(m_root / "plan.txt", std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("exported bytes", written);

    /* 9 with a file: the simple upload of the file's bytes. */
    std::ofstream(m_root / "notes.txt", std::ios::binary) << "some notes";
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(9, 0, {Text(u"\\notes.txt")}));
    ASSERT_EQ(1u, Sent().size());
    RequestExpect upload;
    upload.path = "/feeds/documents/private/full";
    upload.headerOrder = {"Slug: notes.txt"};
    upload.body = "some notes";
    EXPECT_EQ("", CheckRequest(Sent()[0], upload));

    /* 18 (the document overload): the delete override to the edit link. */
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(18, 4, {Object(p)}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect remove;
    remove.path = "/edit/d1";
    remove.after = "Authorization";
    remove.linesAfter = {"X-HTTP-Method-Override: DELETE"};
    EXPECT_EQ("", CheckRequest(sent[0], remove));
    pDocument->Release();
}

/* Function 9 with languages, the resumable upload: it reports the document made only when the
 * answer to the piece holding the file's last byte is 201.  A 201 to the session request, or to
 * a piece with bytes still to come, is an unexpected answer (600005) and the call answers 0. */
TEST_F(CalendarDriverTest, AResumableUploadIsDoneOnlyWhenItsLastPieceIsAnswered201)
{
    const char kSession[] = "POST /feeds/upload/create-session/default/private/full";
    const std::string created = "<entry xmlns='http://www.w3.org/2005/Atom'><id>d9</id></entry>";
    HttpAnswer sessionCreated = Answer(201, created);
    sessionCreated.headers = {{"Location", "{{origin}}/upload/s1"}};
    HttpAnswer session = Answer(200, "");
    session.headers = {{"Location", "{{origin}}/upload/s1"}};
    auto piece = [](int nStatus) {
        HttpAnswer a = Answer(nStatus, nStatus == 201 ? "<entry xmlns='http://www.w3.org/2005/Atom'/>" : "more");
        a.headers = {{"Location", "{{origin}}/upload/s1"}};
        return a;
    };
    struct Case {
        const char *pszLabel;
        size_t nSize;
        HttpAnswer session;
        std::vector<int> pieces;
        DWORD dwError;
        size_t nRequests;
    } const cases[] = {
        {"one piece", 1000, session, {201}, 0, 2},
        {"two pieces", 600000, session, {308, 201}, 0, 3},
        {"the session answered 201", 1000, Answer(201, created), {}, 600005, 1},
        {"the session answered 201 with a location", 1000, sessionCreated, {201}, 600005, 1},
        {"the first of two pieces answered 201", 600000, session, {201}, 600005, 2},
    };
    for (const Case &c : cases) {
        std::ofstream(m_root / "report.txt", std::ios::binary) << std::string(c.nSize, 'r');
        std::vector<HttpAnswer> pieces;
        for (int n : c.pieces)
            pieces.push_back(piece(n));
        std::map<std::string, std::vector<HttpAnswer>> routes = {{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                                                                 {kSession, {c.session}}};
        if (!pieces.empty())
            routes["POST /upload/s1"] = pieces;
        m_server->Script(routes);
        m_server->ClearLog();
        EXPECT_EQ(c.dwError, Call(9, 1, {Text(u"\\report.txt"), Text(u"en"), Text(u"fr")})) << c.pszLabel;
        auto results = Results();
        ASSERT_EQ(1u, results.size()) << c.pszLabel;
        EXPECT_EQ(DWORD(LANGCODE_BOOLEAN), results[0].dwCode) << c.pszLabel;
        EXPECT_EQ(c.dwError ? 0 : 1, results[0].ab[0]) << c.pszLabel;
        EXPECT_EQ(c.nRequests, Sent().size()) << c.pszLabel;
    }
}

/* A listing answered 200 with a document that is not a feed (a sign-in page in XHTML) is not an
 * empty listing: functions 1 and 3 fail with 600003, as for an answer that is not XML, where
 * they used to answer no calendar and no event with no error.  An empty feed stays an empty
 * listing. */
TEST_F(CalendarDriverTest, AListingAnsweredWithAnotherDocumentIsAnError)
{
    const std::string kPage = "<html xmlns='http://www.w3.org/1999/xhtml'><body><form>Sign in</form></body></html>";
    const std::string kEmpty = "<feed xmlns='http://www.w3.org/2005/Atom'/>";
    for (const std::string *pBody : {&kPage, &kEmpty}) {
        const DWORD dwError = pBody == &kPage ? 600003u : 0u;
        m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}}, {kAllCalendars, {Answer(200, *pBody)}}});
        EXPECT_EQ(dwError, Call(1, 0, {})) << *pBody;
        if (IXVmArray *pArray = Handed<IXVmArray>()) {
            EXPECT_EQ(0, pArray->Count());
            pArray->Release(nullptr);
        }
    }

    ScriptCalendars();
    INT_PTR pCalendar = CalendarByTitle(u"Work");
    ASSERT_NE(0, pCalendar);
    for (const std::string *pBody : {&kPage, &kEmpty}) {
        const DWORD dwError = pBody == &kPage ? 600003u : 0u;
        m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                          {kAllCalendars, {Answer(200, kCalendarList)}},
                          {"GET /cal/events", {Answer(200, *pBody)}}});
        EXPECT_EQ(dwError, Call(3, 3, {Object(pCalendar), {LANGCODE_DATETIME, 0, 0, nullptr, nullptr},
                                       {LANGCODE_DATETIME, 0, 0, nullptr, nullptr}, Wide(u"tennis")}))
            << *pBody;
        Results();
    }
    reinterpret_cast<IXLangVmFacing *>(pCalendar)->Release();
}

/* An all-day event's end reads as its last day, as the end's setter takes it, so a program
 * that writes back the end it read keeps the event's days (the service's end is the day after);
 * a timed event made all-day ends the day after its last day, not on the day it starts. */
TEST_F(CalendarDriverTest, AnAllDayEndWrittenBackAsReadKeepsTheEventsDays)
{
    const std::string kFeed =
        "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'>"
        "<entry><id>ad</id><title>Fair</title><gd:when startTime='2009-03-05' endTime='2009-03-07'/>"
        "<link rel='edit' href='{{origin}}/ad'/></entry>"
        "<entry><id>tm</id><title>Talk</title>"
        "<gd:when startTime='2009-03-05T10:00:00.000Z' endTime='2009-03-05T11:30:00.000Z'/>"
        "<link rel='edit' href='{{origin}}/tm'/></entry></feed>";
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {kAllCalendars, {Answer(200, kCalendarList)}},
                      {"GET /cal/events", {Answer(200, kFeed)}},
                      {"POST /ad", {Answer(200, "")}},
                      {"POST /tm", {Answer(200, "")}}});
    INT_PTR pCalendar = CalendarByTitle(u"Work");
    ASSERT_NE(0, pCalendar);
    IXVmArrayItems *pEvents = Events(pCalendar);
    ASSERT_NE(nullptr, pEvents);
    IXLangVmFacing *pAllDay = EventAt(pEvents, 0);
    IXLangVmFacing *pTimed = EventAt(pEvents, 1);
    pEvents->Release();
    ASSERT_NE(nullptr, pAllDay);
    ASSERT_NE(nullptr, pTimed);

    /* The end reads as the 6th, the last day; written back as read, with a new title. */
    gLang.ClearLangLog();
    gLang.GetProperty(kEventEnd, reinterpret_cast<INT_PTR>(pAllDay));
    auto results = Results();
    ASSERT_EQ(1u, results.size());
    const uint8_t *pb = results[0].ab;
    char szDay[16];
    std::snprintf(szDay, sizeof szDay, "%04d-%02d-%02d", pb[2] | pb[3] << 8, pb[1], pb[0]);
    EXPECT_EQ(std::string("2009-03-06"), szDay);
    STVmLangArg end{LANGCODE_DATETIME, 0, 0, nullptr, nullptr};
    std::memcpy(&end.n, pb, 8);
    EXPECT_EQ(1, gLang.SetProperty(kEventEnd, reinterpret_cast<INT_PTR>(pAllDay), 1, &end));
    SetText(kEventTitle, reinterpret_cast<INT_PTR>(pAllDay), u"Fair (2 days)");

    /* The timed event made all-day. */
    STVmLangArg on{LANGCODE_BOOLEAN, 1, 0, nullptr, nullptr};
    EXPECT_EQ(1, gLang.SetProperty(kEventAllDay, reinterpret_cast<INT_PTR>(pTimed), 1, &on));
    gLang.ClearLangLog();

    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pCalendar)}));
    auto sent = Sent();
    ASSERT_EQ(2u, sent.size());
    RequestExpect update;
    update.path = "/ad";
    update.atom = AtomExpect{"entry",
                             {{"title", "Fair (2 days)"},
                              {"gd:when@startTime", "2009-03-05"},
                              {"gd:when@endTime", "2009-03-07"}},
                             {{"gd:when", 1}}};
    EXPECT_EQ("", CheckRequest(sent[0], update));
    RequestExpect timed;
    timed.path = "/tm";
    timed.atom = AtomExpect{"entry", {{"gd:when@startTime", "2009-03-05Z"}, {"gd:when@endTime", "2009-03-06Z"}}, {}};
    EXPECT_EQ("", CheckRequest(sent[1], timed));

    /* And the end now reads as the 5th, the one day it covers. */
    gLang.ClearLangLog();
    gLang.GetProperty(kEventEnd, reinterpret_cast<INT_PTR>(pTimed));
    results = Results();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(5, results[0].ab[0]);
    EXPECT_EQ(3, results[0].ab[1]);
    pAllDay->Release();
    pTimed->Release();
    reinterpret_cast<IXLangVmFacing *>(pCalendar)->Release();
}

/* A calendar saved after a change of its summary sends its value attributes back as the
 * server wrote them: "true" stays "true" (not "1"), "07" stays "07". */
TEST_F(CalendarDriverTest, ACalendarsValueAttributesGoBackAsTheServerWroteThem)
{
    const std::string kList =
        "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gCal='http://schemas.google.com/gCal/2005'>"
        "<entry><id>cal-work</id><title>Work</title><gCal:hidden value='true'/><gCal:selected value='false'/>"
        "<gCal:timesCleaned value='07'/><gCal:color value='#2952A3'/><gCal:timezone value='Europe/Paris'/>"
        "<link rel='alternate' href='{{origin}}/cal/events'/><link rel='edit' href='{{origin}}/cal/edit'/></entry>"
        "</feed>";
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {kAllCalendars, {Answer(200, kList)}},
                      {"GET /cal/events", {Answer(200, EventFeed("ev"))}},
                      {"POST /cal/edit", {Answer(200, "")}}});
    INT_PTR pCalendar = CalendarByTitle(u"Work");
    ASSERT_NE(0, pCalendar);
    SetText(kAgendaSummary, pCalendar, u"Team");
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pCalendar)}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect update;
    update.path = "/cal/edit";
    update.atom = AtomExpect{"entry",
                             {{"summary", "Team"},
                              {"gCal:hidden@value", "true"},
                              {"gCal:selected@value", "false"},
                              {"gCal:timesCleaned@value", "07"},
                              {"gCal:color@value", "#2952A3"},
                              {"gCal:timezone@value", "Europe/Paris"}},
                             {}};
    EXPECT_EQ("", CheckRequest(sent[0], update));
    reinterpret_cast<IXLangVmFacing *>(pCalendar)->Release();
}

} // namespace

namespace {

/* Events whose times carry zones and fractions the way the service writes them, a recurring
 * event without gd:when, and an update time with an offset. */
const char kZonedEvents[] =
    "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'>"
    "<entry><id>w</id><title>West</title><updated>2009-03-01T08:00:00.000+02:00</updated>"
    "<gd:when startTime='2009-03-05T10:00:00.000-05:00' endTime='2009-03-05T11:00:00.000-05:00'/>"
    "<link rel='edit' href='{{origin}}/w'/></entry>"
    "<entry><id>e</id><title>East</title>"
    "<gd:when startTime='2009-03-05T10:00:00+05:30' endTime='2009-03-05T11:15:30.25+05:30'/>"
    "<link rel='edit' href='{{origin}}/e'/></entry>"
    "<entry><id>k</id><title>Line</title><gd:when startTime='2009-03-05T23:30:00.000+14:00'/>"
    "<link rel='edit' href='{{origin}}/k'/></entry>"
    "<entry><id>r</id><title>Weekly</title>"
    "<gd:recurrence>DTSTART;TZID=Europe/Paris:20090305T100000&#10;RRULE:FREQ=WEEKLY</gd:recurrence>"
    "<link rel='edit' href='{{origin}}/r'/></entry></feed>";

STVmLangArg DateTimeArg(const STVmLangResult &result)
{
    STVmLangArg value{LANGCODE_DATETIME, 0, 0, nullptr, nullptr};
    std::memcpy(&value.n, result.ab, 8);
    return value;
}

} // namespace

/* A time read from a gd:when that carries a zone, set to what it read, and the all-day flag set
 * to the false it read: the commit sends nothing, where it used to send the time as UTC ("Z")
 * with the instant moved by the offset.  A time the program changes is written in the zone it
 * was read in: 12:00 at -05:00 is sent as 12:00:00.000-05:00, the end untouched; an end set on
 * an event that has only a start takes the start's zone. */
TEST_F(CalendarDriverTest, AnEventTimeWithAZoneKeepsItsInstantWhenWrittenBack)
{
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {kAllCalendars, {Answer(200, kCalendarList)}},
                      {"GET /cal/events", {Answer(200, kZonedEvents)}},
                      {"POST /w", {Answer(200, "")}},
                      {"POST /k", {Answer(200, "")}}});
    INT_PTR pCalendar = CalendarByTitle(u"Work");
    ASSERT_NE(0, pCalendar);
    IXVmArrayItems *pEvents = Events(pCalendar);
    ASSERT_NE(nullptr, pEvents);
    ASSERT_EQ(4, pEvents->Count());
    std::vector<IXLangVmFacing *> events;
    for (int i = 0; i < 3; ++i)
        events.push_back(EventAt(pEvents, i));
    pEvents->Release();

    /* Every time and the flag, each set to what it reads. */
    for (IXLangVmFacing *pEvent : events) {
        ASSERT_NE(nullptr, pEvent);
        const INT_PTR p = reinterpret_cast<INT_PTR>(pEvent);
        for (DWORD dwMember : {DWORD(kEventStart), DWORD(kEventEnd), DWORD(kEventUpdated), DWORD(kEventAllDay)}) {
            gLang.ClearLangLog();
            gLang.GetProperty(dwMember, p);
            auto read = Results();
            ASSERT_EQ(1u, read.size());
            STVmLangArg value = dwMember == kEventAllDay ? STVmLangArg{LANGCODE_BOOLEAN, read[0].ab[0], 0, nullptr, nullptr}
                                                         : DateTimeArg(read[0]);
            EXPECT_EQ(1, gLang.SetProperty(dwMember, p, dwMember == kEventUpdated ? 2 : 1, &value)) << dwMember;
        }
    }
    gLang.ClearLangLog();
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pCalendar)}));
    EXPECT_TRUE(Sent().empty()) << Sent().size() << " requests, the first to " << (Sent().empty() ? "" : Sent()[0].path);

    /* The start read as 10:00 (the -05:00 dropped), moved two hours later. */
    const INT_PTR pWest = reinterpret_cast<INT_PTR>(events[0]);
    gLang.ClearLangLog();
    gLang.GetProperty(kEventStart, pWest);
    auto read = Results();
    ASSERT_EQ(1u, read.size());
    uint32_t ms = 0;
    std::memcpy(&ms, read[0].ab + 4, 4);
    EXPECT_EQ(10u * 3600000u, ms);
    ms += 2 * 3600000;
    std::memcpy(read[0].ab + 4, &ms, 4);
    STVmLangArg noon = DateTimeArg(read[0]);
    EXPECT_EQ(1, gLang.SetProperty(kEventStart, pWest, 1, &noon));
    /* The event at +14:00 gets an end, one hour after its start. */
    const INT_PTR pLine = reinterpret_cast<INT_PTR>(events[2]);
    gLang.ClearLangLog();
    gLang.GetProperty(kEventStart, pLine);
    read = Results();
    ASSERT_EQ(1u, read.size());
    std::memcpy(&ms, read[0].ab + 4, 4);
    EXPECT_EQ(23u * 3600000u + 30u * 60000u, ms);
    ms = 0;
    std::memcpy(read[0].ab + 4, &ms, 4);
    read[0].ab[0] = 6; /* 00:30 on the 6th */
    ms = 30 * 60000;
    std::memcpy(read[0].ab + 4, &ms, 4);
    STVmLangArg end = DateTimeArg(read[0]);
    EXPECT_EQ(1, gLang.SetProperty(kEventEnd, pLine, 1, &end));
    gLang.ClearLangLog();

    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pCalendar)}));
    auto sent = Sent();
    ASSERT_EQ(2u, sent.size());
    RequestExpect west;
    west.path = "/w";
    west.atom = AtomExpect{"entry",
                           {{"gd:when@startTime", "2009-03-05T12:00:00.000-05:00"},
                            {"gd:when@endTime", "2009-03-05T11:00:00.000-05:00"},
                            {"updated", "2009-03-01T08:00:00.000+02:00"}},
                           {}};
    EXPECT_EQ("", CheckRequest(sent[0], west));
    RequestExpect line;
    line.path = "/k";
    line.atom = AtomExpect{"entry",
                           {{"gd:when@startTime", "2009-03-05T23:30:00.000+14:00"},
                            {"gd:when@endTime", "2009-03-06T00:30:00.000+14:00"}},
                           {}};
    EXPECT_EQ("", CheckRequest(sent[1], line));
    for (IXLangVmFacing *pEvent : events)
        pEvent->Release();
    reinterpret_cast<IXLangVmFacing *>(pCalendar)->Release();
}

/* A recurring event (gd:recurrence, no gd:when) reads its start and end as the empty date-time;
 * written back, they send nothing, where the end used to go out as a gd:when with the time text
 * 0000-00-00T00:00:00.000Z.  The same for an update time the event does not have.  The empty
 * date-time over a time that is there is refused (the setter answers 0) and changes nothing. */
TEST_F(CalendarDriverTest, TheEmptyTimeOfARecurringEventIsNeverSentAsATime)
{
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {kAllCalendars, {Answer(200, kCalendarList)}},
                      {"GET /cal/events", {Answer(200, kZonedEvents)}},
                      {"POST /r", {Answer(200, "")}}});
    INT_PTR pCalendar = CalendarByTitle(u"Work");
    ASSERT_NE(0, pCalendar);
    IXVmArrayItems *pEvents = Events(pCalendar);
    ASSERT_NE(nullptr, pEvents);
    IXLangVmFacing *pWeekly = EventAt(pEvents, 3);
    IXLangVmFacing *pWest = EventAt(pEvents, 0);
    pEvents->Release();
    ASSERT_NE(nullptr, pWeekly);
    ASSERT_NE(nullptr, pWest);
    const STVmLangArg empty{LANGCODE_DATETIME, 0, 0, nullptr, nullptr};
    struct Case {
        IXLangVmFacing *pEvent;
        DWORD dwMember;
        int nSlot;
        INT_PTR nAnswer;
    } const cases[] = {
        {pWeekly, kEventStart, 1, 1}, {pWeekly, kEventEnd, 1, 1}, {pWeekly, kEventUpdated, 2, 1},
        {pWest, kEventStart, 1, 0},   {pWest, kEventEnd, 1, 0},   {pWest, kEventUpdated, 2, 0},
    };
    for (const Case &c : cases) {
        const INT_PTR p = reinterpret_cast<INT_PTR>(c.pEvent);
        if (c.pEvent == pWeekly) {
            gLang.ClearLangLog();
            gLang.GetProperty(c.dwMember, p);
            auto read = Results();
            ASSERT_EQ(1u, read.size());
            EXPECT_EQ(0, std::memcmp(read[0].ab, "\0\0\0\0\0\0\0\0", 8)) << c.dwMember;
        }
        EXPECT_EQ(c.nAnswer, gLang.SetProperty(c.dwMember, p, c.nSlot, &empty)) << c.dwMember;
    }
    gLang.ClearLangLog();
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pCalendar)}));
    EXPECT_TRUE(Sent().empty());

    /* A real change of the recurring event goes out without a gd:when. */
    SetText(kEventTitle, reinterpret_cast<INT_PTR>(pWeekly), u"Weekly (room 4)");
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pCalendar)}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect update;
    update.path = "/r";
    update.atom = AtomExpect{"entry", {{"title", "Weekly (room 4)"}}, {{"gd:when", 0}, {"gd:recurrence", 1}, {"updated", 0}}};
    EXPECT_EQ("", CheckRequest(sent[0], update));
    pWeekly->Release();
    pWest->Release();
    reinterpret_cast<IXLangVmFacing *>(pCalendar)->Release();
}

/* Function 17's calendar row and function 18's calendar row given no calendar, or an object of
 * another kind: false with 600004 naming argument 2, as the loads (function 3) answer, where they
 * answered false with no error.  Nothing reaches the calendar feeds. */
TEST_F(CalendarDriverTest, CommitAndDeleteWithoutACalendarRaiseTheLoadsError)
{
    ScriptCalendars();
    /* The loads' error, for the text to compare with. */
    EXPECT_EQ(600004u, Call(3, 0, {Object(0)}));
    Results();
    auto *pService = static_cast<IXGglComponentProxy *>(gLang.CallService());
    ASSERT_NE(nullptr, pService);
    ASSERT_NE(nullptr, pService->Error());
    const std::u16string loadText = pService->Error()->GetMessageText() ? pService->Error()->GetMessageText() : u"";
    EXPECT_FALSE(loadText.empty());

    INT_PTR pEvent = gLang.CreateObject(kEvenementType);
    INT_PTR pContact = gLang.CreateObject(197);
    INT_PTR pAuthor = gLang.CreateObject(341);
    ASSERT_NE(0, pEvent);
    ASSERT_NE(0, pContact);
    ASSERT_NE(0, pAuthor);
    const std::pair<const char *, INT_PTR> objects[] = {
        {"none", 0}, {"an event", pEvent}, {"a contact", pContact}, {"an author", pAuthor}, {"the connection", m_pConnexion}};
    for (DWORD dwFunction : {17u, 18u}) {
        for (const auto &object : objects) {
            m_server->ClearLog();
            EXPECT_EQ(600004u, Call(dwFunction, dwFunction == 17 ? 0 : 1, {Object(object.second)}))
                << dwFunction << " with " << object.first;
            auto results = Results();
            ASSERT_EQ(1u, results.size()) << dwFunction << " with " << object.first;
            EXPECT_EQ(DWORD(LANGCODE_BOOLEAN), results[0].dwCode);
            EXPECT_EQ(0, results[0].ab[0]) << dwFunction << " with " << object.first;
            pService = static_cast<IXGglComponentProxy *>(gLang.CallService());
            ASSERT_NE(nullptr, pService);
            const WCHAR *pszText = pService->Error()->GetMessageText();
            EXPECT_EQ(loadText, std::u16string(pszText ? pszText : u"")) << dwFunction << " with " << object.first;
            EXPECT_TRUE(Sent().empty()) << dwFunction << " with " << object.first;
        }
    }
    for (INT_PTR p : {pEvent, pContact, pAuthor})
        reinterpret_cast<IXLangVmFacing *>(p)->Release();
}
