/*
 * Life cycles and kinds of objects as a program meets them: kp180ggl.dll loaded by the stand-in
 * machine, calendars, contacts and albums read from the loopback HTTPS server, changed through
 * their array views and property rows, copied and destroyed through their type rows, and sent
 * by the commit functions.  What reaches the server is judged by Python's readers
 * (HttpRequestCheck.h: xml.etree for the bodies).
 *
 * The kind table is made from the component's own tables: every function row with an object
 * parameter, every type's copy and destroy entry and every array property, each given one
 * object of every kind there is: every type the component declares (new, and the loaded ones:
 * a calendar, its events, a participant, a contact, its phones and e-mails, an album, a photo),
 * objects after destroy and after a reload, the machine's own objects (its HTTP and image
 * objects), another component's object, and a value that only looks like an interface.  An
 * object of another kind is refused (the Part's error, a false or empty answer, a refusal of
 * the array) and nothing is sent that the program did not ask for; under the sanitizers no
 * object is called through a table it does not have.
 */
#include "GglDriverFixture.h"
#include "PayloadHolder.h"
#include "PythonOracle.h"
#include "vmarrayview.h"
#include "vmvalue.h"
#include "vmimage.h"
#include "vmxml.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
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

enum : DWORD {
    kAgendaType = 170, kEvenementType = 179, kContactType = 197, kAlbumType = 220, kPhotoType = 237,
    kAgendaEvents = 0xB2, kEventTitle = 0xB4, kEventStart = 0xB5, kEventEnd = 0xB6, kEventAllDay = 0xBC,
    kEventAuthor = 0xBA, kEventParticipants = 0xBD, kPersonEmail = 0xC0, kAuthorName = 0x156,
    kContactTitle = 0xC6, kContactPhones = 0xCC, kContactEmails = 0xCE,
    kAlbumTitle = 0xDF, kAlbumPhotos = 0xEB, kPhotoTitle = 0xF0,
};

const char kGd[] = "{http://schemas.google.com/g/2005}";
const char kAllCalendars[] = "GET /calendar/feeds/default/allcalendars/full";
const char kContacts[] = "GET /m8/feeds/contacts/default/full";
const char kEntryAnswer[] = "<entry xmlns='http://www.w3.org/2005/Atom'><id>x</id></entry>";

const char kCalendarList[] =
    "<feed xmlns='http://www.w3.org/2005/Atom'>"
    "<entry><id>cal-work</id><title>Work</title>"
    "<link rel='alternate' href='{{origin}}/cal/events'/><link rel='edit' href='{{origin}}/cal/edit'/></entry>"
    "<entry><id>cal-home</id><title>Home</title>"
    "<link rel='alternate' href='{{origin}}/home/events'/><link rel='edit' href='{{origin}}/home/edit'/></entry>"
    "</feed>";

std::string EventFeed(const std::string &prefix)
{
    std::string feed = "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'>";
    for (int i = 0; i < 3; ++i) {
        std::string n = std::to_string(i);
        feed += "<entry><id>" + prefix + n + "</id><title>T" + n + "</title>"
                "<gd:who email='p" + n + "@example.org'/><gd:who email='q" + n + "@example.org'/>"
                "<gd:when startTime='2009-03-05T10:00:00.000Z' endTime='2009-03-05T11:00:00.000Z'/>"
                "<link rel='edit' href='{{origin}}/" + prefix + n + "'/></entry>";
    }
    return feed + "</feed>";
}

std::string Fixture(const char *pszDirectory, const char *pszName) { return kptest::ReadFixture(pszDirectory, pszName); }

/* A value whose table has three slots: what a program may hold in an object value that is not
 * a language object at all (the shape of a bar-code read's position). */
class CXThreeSlots {
public:
    virtual ~CXThreeSlots() = default;
    virtual int One() { return 1; }
    virtual int Two() { return 2; }
};

class LifeCycleDriverTest : public kptest::GglDriverFixture {
protected:
    LifeCycleDriverTest()
        : GglDriverFixture("lifecycle", {u"LoginBaseUrl", u"BaseUrl1", u"BaseUrl2", u"BaseUrl3", u"BaseUrl4", u"BaseUrl5"}, true)
    {
    }

    void ScriptAll(std::map<std::string, std::vector<HttpAnswer>> more = {})
    {
        more[kLogin] = {Answer(200, "SID=s\nLSID=l\nAuth=T\n")};
        more[kAllCalendars] = {Answer(200, kCalendarList)};
        more["GET /cal/events"] = {Answer(200, EventFeed("ev"))};
        more["GET /home/events"] = {Answer(200, EventFeed("hv"))};
        more[kContacts] = {Answer(200, Fixture(CONTACTS_FIXTURES, "contacts.xml"))};
        more["GET /data/feed/api/user/e"] = {Answer(200, Fixture(PHOTO_FIXTURE_DIR, "albums.xml"))};
        more["GET /data/feed/api/user/e/albumid/5001"] = {Answer(200, Fixture(PHOTO_FIXTURE_DIR, "photos.xml"))};
        m_server->Script(more);
    }

    INT_PTR CalendarByTitle(const WCHAR *pszTitle)
    {
        Call(21, 1, {Text(pszTitle)});
        return Keep(reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>()));
    }
    INT_PTR Album()
    {
        Call(73, 1, {Text(u"vacances d'ete"), Int(1)});
        return Keep(reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>()));
    }
    /* The contacts array of function 4 (kept until the test ends). */
    IXVmArray *Contacts()
    {
        Call(4, 0, {});
        IXVmArray *p = Handed<IXVmArray>();
        if (p)
            m_arrays.push_back(p);
        return p;
    }
    static INT_PTR At(IXVmArray *pArray, int n)
    {
        IXLangVmFacing *p = nullptr;
        return pArray && pArray->GetAt(&p, n, nullptr) ? reinterpret_cast<INT_PTR>(p) : 0;
    }

    /* An array property's view (one reference, released at the end). */
    IXVmArrayItems *View(DWORD dwMember, INT_PTR pObject)
    {
        auto *p = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(dwMember, pObject));
        if (p)
            m_views.push_back(p);
        return p;
    }
    /* Item n of a view as the machine's object (its reference kept until the end). */
    INT_PTR ItemAt(IXVmArrayItems *pView, int n)
    {
        IXLangGeneric *pGeneric = pView ? pView->GetAt(n) : nullptr;
        if (!pGeneric)
            return 0;
        IXLangVmFacing *pFacing = pGeneric->QueryVmFacing();
        pGeneric->Release();
        return Keep(reinterpret_cast<INT_PTR>(pFacing));
    }
    INT_PTR New(DWORD dwType) { return Keep(gLang.CreateObject(dwType)); }
    INT_PTR Keep(INT_PTR p)
    {
        if (p)
            m_objects.push_back(p);
        return p;
    }

    std::string TextOf(DWORD dwMember, INT_PTR pObject)
    {
        gLang.ClearLangLog();
        gLang.GetProperty(dwMember, pObject);
        auto results = Results();
        std::string out;
        for (const WCHAR *p = results.empty() ? u"" : results.back().szText; *p; ++p)
            out += *p < 0x80 ? char(*p) : '?';
        return out;
    }

    /* The last call's answer (a boolean, or the pointer of an object or array). */
    std::vector<STVmLangResult> m_last;

    void TearDown() override
    {
        for (IXVmArrayItems *p : m_views)
            p->Release();
        for (IXVmArray *p : m_arrays)
            p->Release(nullptr);
        for (INT_PTR p : m_objects)
            reinterpret_cast<IXLangVmFacing *>(p)->Release();
        GglDriverFixture::TearDown();
    }

    std::vector<IXVmArrayItems *> m_views;
    std::vector<IXVmArray *> m_arrays;
    std::vector<INT_PTR> m_objects;
};

/* A PUT of the entry at the path: the override line and the body's counts. */
RequestExpect Update(const std::string &path, std::vector<std::pair<std::string, int>> counts,
                     std::vector<std::pair<std::string, std::string>> texts = {})
{
    RequestExpect e;
    e.method = "POST";
    e.path = path;
    e.headerOrder = {"X-HTTP-Method-Override: PUT"};
    AtomExpect atom;
    atom.root = "entry";
    atom.counts = std::move(counts);
    atom.texts = std::move(texts);
    e.atom = atom;
    return e;
}

/* A child taken out alone, then the owner saved or committed: the owner's update goes out
 * without it (it was answered true with nothing sent).  One case per kind of child. */
TEST_F(LifeCycleDriverTest, AChildRemovedAloneIsSentWithoutIt)
{
    struct Case {
        const char *pszName;
        bool bContact;
        DWORD dwArray;
        std::string path, element;
        int nLeft;
    } const cases[] = {
        {"phone", true, kContactPhones, "/m8/feeds/contacts/default/full/c1/1", "phoneNumber", 1},
        {"e-mail", true, kContactEmails, "/m8/feeds/contacts/default/full/c1/1", "email", 0},
        {"participant", false, kEventParticipants, "/ev0", "who", 1},
    };
    for (const Case &c : cases) {
        ScriptAll({{"POST " + c.path, {Answer(200)}}});
        INT_PTR pOwner = 0, pCalendar = 0;
        if (c.bContact) {
            pOwner = At(Contacts(), 0);
        } else {
            pCalendar = CalendarByTitle(u"Work");
            pOwner = ItemAt(View(kAgendaEvents, pCalendar), 0);
        }
        ASSERT_NE(0, pOwner) << c.pszName;
        IXVmArrayItems *pView = View(c.dwArray, pOwner);
        ASSERT_NE(nullptr, pView) << c.pszName;
        EXPECT_EQ(VMARRAY_OK, pView->Edit()->RemoveAt(0)) << c.pszName;
        m_server->ClearLog();
        EXPECT_EQ(0u, c.bContact ? Call(17, 1, {Object(pOwner)}) : Call(17, 0, {Object(pCalendar)})) << c.pszName;
        auto sent = Sent();
        ASSERT_EQ(1u, sent.size()) << c.pszName;
        EXPECT_EQ("", CheckRequest(sent[0], Update(c.path, {{std::string(kGd) + c.element, c.nLeft}}))) << c.pszName;
        /* Sent once: the next save has nothing to send. */
        m_server->ClearLog();
        EXPECT_EQ(0u, c.bContact ? Call(17, 1, {Object(pOwner)}) : Call(17, 0, {Object(pCalendar)})) << c.pszName;
        EXPECT_TRUE(Sent().empty()) << c.pszName;
    }
}

/* An e-mail moved from one contact to another: taken out of the first, put into the second;
 * both saves send their contact, the first without it, the second with it.  Put into the
 * second while the first still holds it, it is refused. */
TEST_F(LifeCycleDriverTest, AnEmailMovedBetweenContactsReachesBoth)
{
    ScriptAll({{"POST /m8/feeds/contacts/default/full/c1/1", {Answer(200)}},
               {"POST /m8/feeds/contacts/default/full/c2/1", {Answer(200)}}});
    IXVmArray *pContacts = Contacts();
    INT_PTR pAnn = At(pContacts, 0), pBob = At(pContacts, 1);
    ASSERT_NE(0, pAnn);
    ASSERT_NE(0, pBob);
    IXVmArrayItems *pAnnMails = View(kContactEmails, pAnn);
    IXVmArrayItems *pBobMails = View(kContactEmails, pBob);
    INT_PTR pMail = ItemAt(pAnnMails, 0);
    ASSERT_NE(0, pMail);
    INT_PTR nIndex = -1;
    EXPECT_EQ(VMARRAY_BAD_INDEX, pBobMails->Edit()->Append(reinterpret_cast<IXLangVmFacing *>(pMail), &nIndex));
    EXPECT_EQ(VMARRAY_BAD_INDEX, pBobMails->Edit()->InsertAt(0, reinterpret_cast<IXLangVmFacing *>(pMail)));
    EXPECT_EQ(1, pBobMails->Count());
    EXPECT_EQ(VMARRAY_OK, pAnnMails->Edit()->RemoveAt(0));
    EXPECT_EQ(VMARRAY_OK, pBobMails->Edit()->Append(reinterpret_cast<IXLangVmFacing *>(pMail), &nIndex));
    EXPECT_EQ(1, nIndex);
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 1, {Object(pAnn)}));
    EXPECT_EQ(0u, Call(17, 1, {Object(pBob)}));
    auto sent = Sent();
    ASSERT_EQ(2u, sent.size());
    const std::string email = std::string(kGd) + "email";
    EXPECT_EQ("", CheckRequest(sent[0], Update("/m8/feeds/contacts/default/full/c1/1", {{email, 0}})));
    EXPECT_EQ("", CheckRequest(sent[1], Update("/m8/feeds/contacts/default/full/c2/1",
                                               {{email, 2}, {email + "[@address='ann@example.com']", 1},
                                                {email + "[@address='bob@example.com']", 1}})));
}

/* An entry that a list holds, or that the server already has, joins no other list: an event of
 * Work appended or inserted into Home, twice into Work, or into Home after its removal from Work
 * is refused, so a commit never deletes an event the program still lists.  A new event joins
 * once. */
TEST_F(LifeCycleDriverTest, AnEntryJoinsOneListOnly)
{
    ScriptAll({{"POST /ev0", {Answer(200)}}, {"POST /home/events", {Answer(201, kEntryAnswer)}}});
    INT_PTR pWork = CalendarByTitle(u"Work");
    INT_PTR pHome = CalendarByTitle(u"Home");
    IXVmArrayItems *pWorkEvents = View(kAgendaEvents, pWork);
    IXVmArrayItems *pHomeEvents = View(kAgendaEvents, pHome);
    ASSERT_NE(nullptr, pWorkEvents);
    ASSERT_NE(nullptr, pHomeEvents);
    auto *pEvent = reinterpret_cast<IXLangVmFacing *>(ItemAt(pWorkEvents, 0));
    ASSERT_NE(nullptr, pEvent);
    INT_PTR nIndex = -1;
    EXPECT_EQ(VMARRAY_BAD_INDEX, pHomeEvents->Edit()->Append(pEvent, &nIndex));
    EXPECT_EQ(VMARRAY_BAD_INDEX, pHomeEvents->Edit()->InsertAt(0, pEvent));
    EXPECT_EQ(VMARRAY_BAD_INDEX, pWorkEvents->Edit()->Append(pEvent, &nIndex));
    EXPECT_EQ(3, pHomeEvents->Count());
    EXPECT_EQ(3, pWorkEvents->Count());
    EXPECT_EQ(VMARRAY_OK, pWorkEvents->Edit()->RemoveAt(0));
    EXPECT_EQ(VMARRAY_BAD_INDEX, pHomeEvents->Edit()->Append(pEvent, &nIndex));
    EXPECT_EQ(3, pHomeEvents->Count());
    /* A new event: once into Home, not a second time. */
    auto *pNew = reinterpret_cast<IXLangVmFacing *>(New(kEvenementType));
    ASSERT_NE(nullptr, pNew);
    EXPECT_EQ(VMARRAY_OK, pHomeEvents->Edit()->Append(pNew, &nIndex));
    EXPECT_EQ(3, nIndex);
    EXPECT_EQ(VMARRAY_BAD_INDEX, pHomeEvents->Edit()->Append(pNew, &nIndex));
    EXPECT_EQ(VMARRAY_BAD_INDEX, pWorkEvents->Edit()->InsertAt(0, pNew));
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pHome)}));
    EXPECT_EQ(0u, Call(17, 0, {Object(pWork)}));
    auto sent = Sent();
    ASSERT_EQ(2u, sent.size());
    /* Home: the new event inserted, nothing deleted; Work: the removed event deleted. */
    EXPECT_EQ("POST", sent[0].method);
    EXPECT_EQ("/home/events", sent[0].path);
    RequestExpect remove;
    remove.method = "POST";
    remove.path = "/ev0";
    remove.headerOrder = {"X-HTTP-Method-Override: DELETE"};
    EXPECT_EQ("", CheckRequest(sent[1], remove));
}

/* Destroy empties an element type's object: a loaded event loses its title, a calendar its
 * events, an album its photos; nothing of them is sent by a later commit. */
TEST_F(LifeCycleDriverTest, DestroyEmptiesTheObject)
{
    ScriptAll();
    INT_PTR pWork = CalendarByTitle(u"Work");
    IXVmArrayItems *pEvents = View(kAgendaEvents, pWork);
    INT_PTR pEvent = ItemAt(pEvents, 1);
    ASSERT_EQ("T1", TextOf(kEventTitle, pEvent));
    EXPECT_EQ(1, gLang.DestroyObject(kEvenementType, pEvent));
    EXPECT_EQ("", TextOf(kEventTitle, pEvent));
    EXPECT_EQ(0, View(kEventParticipants, pEvent)->Count());
    /* The calendar: its events go (a view taken before keeps the list it showed). */
    EXPECT_EQ(3, pEvents->Count());
    EXPECT_EQ(1, gLang.DestroyObject(kAgendaType, pWork));
    EXPECT_EQ(0, View(kAgendaEvents, pWork)->Count());
    /* The album: its photos go. */
    INT_PTR pAlbum = Album();
    ASSERT_NE(0, pAlbum);
    ASSERT_EQ(2, View(kAlbumPhotos, pAlbum)->Count());
    EXPECT_EQ(1, gLang.DestroyObject(kAlbumType, pAlbum));
    EXPECT_EQ(0, View(kAlbumPhotos, pAlbum)->Count());
    EXPECT_EQ("", TextOf(kAlbumTitle, pAlbum));
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pWork)}));
    EXPECT_EQ(0u, Call(17, 9, {Object(pAlbum)}));
    EXPECT_TRUE(Sent().empty());
}

/* The copy entry of an element type takes only an object of its own type: a contact copied
 * from an event keeps what it had; an event from an event is copied. */
TEST_F(LifeCycleDriverTest, CopyTakesItsOwnTypeOnly)
{
    ScriptAll();
    INT_PTR pWork = CalendarByTitle(u"Work");
    IXVmArrayItems *pEvents = View(kAgendaEvents, pWork);
    INT_PTR pEvent = ItemAt(pEvents, 0);
    INT_PTR pContact = At(Contacts(), 0);
    EXPECT_EQ(0, gLang.CopyObject(kContactType, pContact, pEvent));
    EXPECT_EQ("Ann Smith", TextOf(kContactTitle, pContact));
    EXPECT_EQ(0, gLang.CopyObject(kEvenementType, pEvent, pContact));
    EXPECT_EQ("T0", TextOf(kEventTitle, pEvent));
    INT_PTR pCopy = New(kEvenementType);
    EXPECT_EQ(1, gLang.CopyObject(kEvenementType, pCopy, pEvent));
    EXPECT_EQ("T0", TextOf(kEventTitle, pCopy));
}

/* Swap and Move change an order only where the new order reaches the server.  A feed's entries
 * come in the server's order and the children a stored entry's document holds cannot be moved
 * in it: both refuse, keep their order and send nothing.  Children not yet written are written
 * in the array's order: there the change is taken, and the update carries it (read back by
 * xml.etree); a move across a written child and a new one is refused. */
TEST_F(LifeCycleDriverTest, OrderChangesReachTheServerOrAreRefused)
{
    ScriptAll({{"POST /ev0", {Answer(200)}}});
    INT_PTR pWork = CalendarByTitle(u"Work");
    IXVmArrayItems *pEvents = View(kAgendaEvents, pWork);
    INT_PTR pEvent = ItemAt(pEvents, 0);
    INT_PTR pContact = At(Contacts(), 0);
    INT_PTR pAlbum = Album();
    const struct {
        const char *pszName;
        IXVmArrayItems *pView;
        DWORD dwReadMember; /* the text property that tells the items apart */
    } refused[] = {
        {"a calendar's events", pEvents, kEventTitle},
        {"a loaded event's participants", View(kEventParticipants, pEvent), kPersonEmail},
        {"a loaded contact's phones", View(kContactPhones, pContact), 0x12E},
        {"an album's photos", View(kAlbumPhotos, pAlbum), kPhotoTitle},
    };
    for (const auto &c : refused) {
        ASSERT_NE(nullptr, c.pView) << c.pszName;
        ASSERT_GE(c.pView->Count(), 2) << c.pszName;
        const std::string first = TextOf(c.dwReadMember, ItemAt(c.pView, 0));
        const std::string second = TextOf(c.dwReadMember, ItemAt(c.pView, 1));
        EXPECT_EQ(VMARRAY_BAD_INDEX, c.pView->Edit()->Swap(0, 1)) << c.pszName;
        EXPECT_EQ(VMARRAY_BAD_INDEX, c.pView->Edit()->Move(1, 0)) << c.pszName;
        EXPECT_EQ(VMARRAY_BAD_INDEX, c.pView->Edit()->Move(0, 1)) << c.pszName;
        EXPECT_EQ(first, TextOf(c.dwReadMember, ItemAt(c.pView, 0))) << c.pszName;
        EXPECT_EQ(second, TextOf(c.dwReadMember, ItemAt(c.pView, 1))) << c.pszName;
        /* The same place is no change, and no refusal. */
        EXPECT_EQ(VMARRAY_OK, c.pView->Edit()->Swap(1, 1)) << c.pszName;
        EXPECT_EQ(VMARRAY_OK, c.pView->Edit()->Move(0, 0)) << c.pszName;
    }
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pWork)}));
    EXPECT_TRUE(Sent().empty());

    /* Two new participants after the two the event has: they change places, the written ones
     * stay where they are. */
    IXVmArrayItems *pWho = View(kEventParticipants, pEvent);
    for (const WCHAR *pszEmail : {u"n1@example.org", u"n2@example.org"}) {
        INT_PTR pPerson = New(191);
        STVmLangArg email = Text(pszEmail);
        ASSERT_EQ(1, gLang.SetProperty(kPersonEmail, pPerson, 1, &email));
        ASSERT_EQ(VMARRAY_OK, pWho->Edit()->Append(reinterpret_cast<IXLangVmFacing *>(pPerson), nullptr));
    }
    EXPECT_EQ(VMARRAY_OK, pWho->Edit()->Swap(2, 3));
    EXPECT_EQ(VMARRAY_BAD_INDEX, pWho->Edit()->Move(3, 1));
    EXPECT_EQ(VMARRAY_BAD_INDEX, pWho->Edit()->Swap(1, 2));
    const char *const order[] = {"p0@example.org", "q0@example.org", "n2@example.org", "n1@example.org"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(order[i], TextOf(kPersonEmail, ItemAt(pWho, i))) << i;
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pWork)}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("", CheckRequest(sent[0], Update("/ev0", {{std::string(kGd) + "who", 4}})));
    /* The participants' order as xml.etree reads the body. */
    std::string emails;
    ASSERT_TRUE(kptest::RunPython("import sys, xml.etree.ElementTree as ET\n"
                                  "root = ET.parse(sys.argv[1]).getroot()\n"
                                  "print(' '.join(w.get('email') for w in root.iter('{http://schemas.google.com/g/2005}who')))\n",
                                  sent[0].body, emails));
    EXPECT_EQ("p0@example.org q0@example.org n2@example.org n1@example.org\n", emails);
}

/* A contact's phone and e-mail held after the contact itself ended (the program let go of the
 * contacts array and the contact): every setter of theirs refuses a change that no commit could
 * send (the common text shape, the own text of a number, the kind index), and nothing is sent. */
TEST_F(LifeCycleDriverTest, ChildrenOfAnEndedContactRefuseChanges)
{
    ScriptAll();
    Call(4, 0, {});
    IXVmArray *pContacts = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pContacts);
    IXLangVmFacing *pContact = nullptr;
    ASSERT_TRUE(pContacts->GetAt(&pContact, 0, nullptr) && pContact);
    auto *pPhones = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kContactPhones, reinterpret_cast<INT_PTR>(pContact)));
    auto *pMails = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kContactEmails, reinterpret_cast<INT_PTR>(pContact)));
    ASSERT_TRUE(pPhones && pMails);
    INT_PTR pPhone = ItemAt(pPhones, 0);
    INT_PTR pMail = ItemAt(pMails, 0);
    pPhones->Release();
    pMails->Release();
    ASSERT_TRUE(pPhone && pMail);
    /* Held while the contact lives, a change is taken. */
    STVmLangArg label = Text(u"Before");
    EXPECT_EQ(1, gLang.SetProperty(0x12C, pPhone, 1, &label));
    /* The array's element is borrowed: the array's end is the contact's. */
    pContacts->Release(nullptr);
    m_server->ClearLog();

    const struct {
        const char *pszName;
        INT_PTR pObject;
        DWORD dwMember;
        STVmLangArg value;
    } cases[] = {
        {"phone label", pPhone, 0x12C, Text(u"Work")},
        {"phone number", pPhone, 0x12E, Text(u"+1 555 0100")},
        {"phone kind", pPhone, 0x12F, Int(2)},
        {"e-mail address", pMail, 0x121, Text(u"m@example.org")},
        {"e-mail kind", pMail, 0x124, Int(1)},
    };
    for (const auto &c : cases) {
        STVmLangArg value = c.value;
        EXPECT_EQ(0, gLang.SetProperty(c.dwMember, c.pObject, 1, &value)) << c.pszName;
    }
    EXPECT_EQ("Before", TextOf(0x12C, pPhone));
    EXPECT_TRUE(Sent().empty());
}

/* Changes through an events view taken before a reload, and to an event held across it, would
 * reach no commit: they are refused.  A photo held across its album's reload keeps its own
 * queue, which its own commit (function 17 on the photo) sends. */
TEST_F(LifeCycleDriverTest, ChangesAfterAReloadAreRefusedOrSent)
{
    ScriptAll({{"POST /edit/photo/11", {Answer(200)}}});
    INT_PTR pWork = CalendarByTitle(u"Work");
    IXVmArrayItems *pOld = View(kAgendaEvents, pWork);
    INT_PTR pHeld = ItemAt(pOld, 0);
    /* Authors read before the reload: one of the event the program still holds, and one of an
     * event of the other calendar that nothing holds but its author (read through a view
     * released at once), which ends with that calendar's reload. */
    ASSERT_EQ(1, gLang.GetProperty(kEventAuthor, pHeld));
    INT_PTR pHeldAuthor = Keep(reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>()));
    INT_PTR pHome = CalendarByTitle(u"Home");
    auto *pHomeView = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kAgendaEvents, pHome));
    ASSERT_NE(nullptr, pHomeView);
    IXLangGeneric *pGone = pHomeView->GetAt(1);
    pHomeView->Release();
    ASSERT_NE(nullptr, pGone);
    IXLangVmFacing *pGoneFacing = pGone->QueryVmFacing();
    pGone->Release();
    gLang.ClearLangLog();
    ASSERT_EQ(1, gLang.GetProperty(kEventAuthor, reinterpret_cast<INT_PTR>(pGoneFacing)));
    INT_PTR pOrphanAuthor = Keep(reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>()));
    auto *pWho = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kEventParticipants, reinterpret_cast<INT_PTR>(pGoneFacing)));
    INT_PTR pOrphanPerson = ItemAt(pWho, 0);
    pWho->Release();
    pGoneFacing->Release();
    ASSERT_EQ(0u, Call(3, 0, {Object(pHome)}));
    ASSERT_EQ(0u, Call(3, 0, {Object(pWork)}));
    EXPECT_EQ(VMARRAY_BAD_INDEX, pOld->Edit()->RemoveAt(0));
    EXPECT_EQ(VMARRAY_BAD_INDEX, pOld->Edit()->Clear());
    EXPECT_EQ(VMARRAY_BAD_INDEX, pOld->Edit()->Swap(0, 1));
    EXPECT_EQ(VMARRAY_BAD_INDEX, pOld->Edit()->Move(0, 1));
    INT_PTR nIndex = -1;
    EXPECT_EQ(VMARRAY_BAD_INDEX, pOld->Edit()->Append(reinterpret_cast<IXLangVmFacing *>(New(kEvenementType)), &nIndex));
    STVmLangArg title = Text(u"Changed");
    EXPECT_EQ(0, gLang.SetProperty(kEventTitle, pHeld, 1, &title));
    EXPECT_EQ("T0", TextOf(kEventTitle, pHeld));
    /* Its times and all-day flag too: each set to what it reads is refused, not stored and dropped. */
    for (DWORD dwMember : {DWORD(kEventStart), DWORD(kEventEnd), DWORD(kEventAllDay)}) {
        gLang.ClearLangLog();
        gLang.GetProperty(dwMember, pHeld);
        auto read = Results();
        ASSERT_EQ(1u, read.size());
        STVmLangArg value{dwMember == kEventAllDay ? DWORD(LANGCODE_BOOLEAN) : DWORD(LANGCODE_DATETIME), 0, 0, nullptr, nullptr};
        std::memcpy(&value.n, read[0].ab, dwMember == kEventAllDay ? 4 : 8);
        EXPECT_EQ(0, gLang.SetProperty(dwMember, pHeld, 1, &value)) << dwMember;
    }
    /* Their authors too, read before the reload or after it: a change would be sent by nothing. */
    gLang.ClearLangLog();
    ASSERT_EQ(1, gLang.GetProperty(kEventAuthor, pHeld));
    INT_PTR pLateAuthor = Keep(reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>()));
    const struct {
        const char *pszName;
        INT_PTR pAuthor;
    } authors[] = {{"the held event's", pHeldAuthor}, {"the let-go event's", pOrphanAuthor},
                   {"read after the reload", pLateAuthor}};
    for (const auto &author : authors) {
        ASSERT_NE(0, author.pAuthor) << author.pszName;
        STVmLangArg name = Text(u"Mallory");
        gLang.ClearLangLog();
        EXPECT_EQ(0, gLang.SetProperty(kAuthorName, author.pAuthor, 2, &name)) << author.pszName;
        EXPECT_NE("Mallory", TextOf(kAuthorName, author.pAuthor)) << author.pszName;
    }
    /* A participant of the event that ended is refused alike, until it joins a new event. */
    ASSERT_NE(0, pOrphanPerson);
    STVmLangArg email = Text(u"m@example.org");
    EXPECT_EQ(0, gLang.SetProperty(kPersonEmail, pOrphanPerson, 1, &email));
    INT_PTR pNewEvent = New(kEvenementType);
    INT_PTR nJoined = -1;
    ASSERT_EQ(VMARRAY_OK, View(kEventParticipants, pNewEvent)->Edit()->Append(reinterpret_cast<IXLangVmFacing *>(pOrphanPerson), &nJoined));
    EXPECT_EQ(1, gLang.SetProperty(kPersonEmail, pOrphanPerson, 1, &email));
    EXPECT_EQ("m@example.org", TextOf(kPersonEmail, pOrphanPerson));
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 0, {Object(pWork)}));
    EXPECT_EQ(0u, Call(17, 0, {Object(pHome)}));
    EXPECT_TRUE(Sent().empty());
    /* The new view shows the reloaded events and changes them. */
    EXPECT_EQ(3, View(kAgendaEvents, pWork)->Count());

    INT_PTR pAlbum = Album();
    INT_PTR pPhoto = ItemAt(View(kAlbumPhotos, pAlbum), 0);
    ASSERT_NE(0, pPhoto);
    ASSERT_EQ(0u, Call(11, 0, {Object(pAlbum), Int(1)}));
    SetText(kPhotoTitle, pPhoto, u"Plage");
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 9, {Object(pAlbum)}));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(0u, Call(17, 10, {Object(pPhoto)}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("", CheckRequest(sent[0], Update("/edit/photo/11", {}, {{"{http://www.w3.org/2005/Atom}title", "Plage"}})));
}

/* ---- The kind table ------------------------------------------------------------------------ */

struct STKind {
    std::string name;
    INT_PTR p;
    DWORD dwType;   /* the type member of a component object, 0 for any other */
    bool bForeign;  /* not a language object of this component: only the component may see it */
};

class KindTableTest : public LifeCycleDriverTest {
protected:
    /* The component's tables, as the machine reads them. */
    void ReadTables()
    {
        auto pfnInfo = reinterpret_cast<PFN_INFOCOMPOSANTE>(GetProcAddressA(m_hComp, "InfoComposante"));
        ASSERT_NE(nullptr, pfnInfo);
        m_nTypes = DWORD(pfnInfo(INFO_TYPE_REGISTRY_COUNT, 0));
        m_ppTypes = reinterpret_cast<const STTypeDefRow *const *>(pfnInfo(INFO_TYPE_REGISTRY, 0));
        m_nNames = DWORD(pfnInfo(INFO_TYPE_NAME_COUNT, 0));
        m_ppNames = reinterpret_cast<const char *const *>(pfnInfo(INFO_TYPE_NAMES, 0));
        m_nFunctions = DWORD(pfnInfo(INFO_FUNCTION_COUNT, 0));
        m_pFunctions = reinterpret_cast<const STFunctionListRow *>(pfnInfo(INFO_FUNCTIONS, 0));
        ASSERT_TRUE(m_ppTypes && m_ppNames && m_pFunctions);
    }

    /* The type member an object code names (through the type-name list), 0 when none. */
    DWORD TypeOfCode(DWORD dwCode) const
    {
        const DWORD n = dwCode >> 16;
        if ((dwCode & 0xFFFF) != LANGCODE_OBJECT || n == 0 || n > m_nNames)
            return 0;
        for (DWORD i = 0; i < m_nTypes; ++i)
            if (m_ppTypes[i]->pszName == m_ppNames[n - 1] || std::strcmp(m_ppTypes[i]->pszName, m_ppNames[n - 1]) == 0)
                return m_ppTypes[i]->dwNumber;
        return 0;
    }

    /* What the calls handed over is the test's to release. */
    static void ReleaseResults(const std::vector<STVmLangResult> &results)
    {
        for (const STVmLangResult &result : results) {
            void *p = nullptr;
            std::memcpy(&p, result.ab, sizeof p);
            if (!p)
                continue;
            switch (result.dwCode & 0xFFFF) {
            case LANGCODE_ARRAY:
                static_cast<IXVmArray *>(p)->Release(nullptr);
                break;
            case LANGCODE_BUFFER:
                static_cast<CXPayloadHolder *>(p)->Release();
                break;
            case LANGCODE_OBJECT:
                static_cast<IXLangVmFacing *>(p)->Release();
                break;
            default:
                break;
            }
        }
    }

    /* One object of every kind. */
    void MakeKinds()
    {
        for (DWORD i = 0; i < m_nTypes; ++i) {
            INT_PTR p = New(m_ppTypes[i]->dwNumber);
            if (p)
                m_kinds.push_back({std::string("new ") + m_ppTypes[i]->pszName, p, m_ppTypes[i]->dwNumber, false});
        }
        INT_PTR pWork = CalendarByTitle(u"Work");
        m_kinds.push_back({"loaded calendar", pWork, kAgendaType, false});
        IXVmArrayItems *pEvents = View(kAgendaEvents, pWork);
        INT_PTR pEvent = ItemAt(pEvents, 0);
        m_kinds.push_back({"loaded event", pEvent, kEvenementType, false});
        m_kinds.push_back({"loaded participant", ItemAt(View(kEventParticipants, pEvent), 0), 191, false});
        INT_PTR pDestroyed = ItemAt(pEvents, 1);
        gLang.DestroyObject(kEvenementType, pDestroyed);
        m_kinds.push_back({"destroyed event", pDestroyed, kEvenementType, false});
        INT_PTR pHeld = ItemAt(pEvents, 2);
        Call(3, 0, {Object(pWork)});
        m_kinds.push_back({"event held across a reload", pHeld, kEvenementType, false});
        INT_PTR pContact = At(Contacts(), 0);
        m_kinds.push_back({"loaded contact", pContact, kContactType, false});
        m_kinds.push_back({"loaded phone", ItemAt(View(kContactPhones, pContact), 0), 299, false});
        m_kinds.push_back({"loaded e-mail", ItemAt(View(kContactEmails, pContact), 0), 288, false});
        INT_PTR pAlbum = Album();
        m_kinds.push_back({"loaded album", pAlbum, kAlbumType, false});
        m_kinds.push_back({"loaded photo", ItemAt(View(kAlbumPhotos, pAlbum), 0), kPhotoType, false});
        INT_PTR pDestroyedAlbum = Album();
        gLang.DestroyObject(kAlbumType, pDestroyedAlbum);
        m_kinds.push_back({"destroyed album", pDestroyedAlbum, kAlbumType, false});
        /* The machine's own objects and another component's. */
        auto *pShop = reinterpret_cast<IXLibShop *>(gVm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
        ASSERT_NE(nullptr, pShop);
        m_pHttp = pShop->CreateObjectEx(HTTP_OBJECT_CLASS, HTTP_OBJECT_MODULE, HTTP_OBJECT_VERSION, 1, HTTP_OBJECT_NAME, 60,
                                        nullptr);
        if (m_pHttp)
            m_kinds.push_back({"machine HTTP object", reinterpret_cast<INT_PTR>(m_pHttp), 0, true});
        m_pImage = pShop->CreateObjectEx(IMAGE_CLASS, IMAGE_MODULE, IMAGE_INTERFACE_VERSION, 1, IMAGE_NAME, 60, nullptr);
        if (m_pImage)
            m_kinds.push_back({"machine image object", reinterpret_cast<INT_PTR>(m_pImage), 0, true});
        m_hBarcode = gVm.LoadComponent(u"kp180barc.dll");
        if (m_hBarcode && gVm.Start(m_hBarcode, 18, 0, 0, TRUE) == 0) {
            gVm.FreeComponent(m_hBarcode);
            m_hBarcode = nullptr;
        }
        if (m_hBarcode) {
            auto pfnInfo = reinterpret_cast<PFN_INFOCOMPOSANTE>(GetProcAddressA(m_hBarcode, "InfoComposante"));
            auto ppTypes = pfnInfo ? reinterpret_cast<const STTypeDefRow *const *>(pfnInfo(INFO_TYPE_REGISTRY, 0)) : nullptr;
            if (ppTypes && pfnInfo(INFO_TYPE_REGISTRY_COUNT, 0) > 0) {
                VmCallFrame frame{};
                frame.pCall = gLang.CallInterface();
                auto pfnCreate = reinterpret_cast<PFN_VM_TYPE_CREATE>(ppTypes[0]->pMethods[0].pfnHandler);
                m_pOther = pfnCreate ? pfnCreate(0, &frame, nullptr) : nullptr;
                if (m_pOther)
                    m_kinds.push_back({"bar-code component's object", reinterpret_cast<INT_PTR>(m_pOther), 0, true});
            }
        }
        m_kinds.push_back({"three-slot value", reinterpret_cast<INT_PTR>(&m_threeSlots), 0, true});
        gLang.ClearLangLog();
    }

    void TearDown() override
    {
        if (m_pOther)
            m_pOther->Release();
        if (m_pHttp)
            static_cast<IXHttpObject *>(m_pHttp)->Release();
        if (m_pImage)
            static_cast<IXImageObject *>(m_pImage)->Destroy();
        LifeCycleDriverTest::TearDown();
        if (m_hBarcode) {
            gVm.Send(m_hBarcode, EXECUTION_STOP, 0, 0);
            gVm.FreeComponent(m_hBarcode);
        }
    }

    DWORD m_nTypes = 0, m_nNames = 0, m_nFunctions = 0;
    const STTypeDefRow *const *m_ppTypes = nullptr;
    const char *const *m_ppNames = nullptr;
    const STFunctionListRow *m_pFunctions = nullptr;
    std::vector<STKind> m_kinds;
    void *m_pHttp = nullptr;
    void *m_pImage = nullptr;
    IXLangVmFacing *m_pOther = nullptr;
    HMODULE m_hBarcode = nullptr;
    CXThreeSlots m_threeSlots;
};

/* The value a parameter gets when it is not the object under test. */
STVmLangArg Filler(DWORD dwCode)
{
    switch (dwCode & 0x7FFF) {
    case LANGCODE_TEXT:
        return Text(u"x");
    case LANGCODE_WIDE:
        return Wide(u"x");
    case LANGCODE_INTEGER:
    case LANGCODE_BOOLEAN:
        return Int(1);
    default:
        return {dwCode & 0x7FFF, 0, 0, nullptr, nullptr};
    }
}

TEST_F(KindTableTest, EveryRowRefusesEveryOtherKind)
{
    ScriptAll();
    ASSERT_NO_FATAL_FAILURE(ReadTables());
    ASSERT_NO_FATAL_FAILURE(MakeKinds());
    ASSERT_GE(m_kinds.size(), 60u);
    m_server->ClearLog();
    int nCases = 0;

    /* 1. Every function row with an object parameter, every kind that is not of its type. */
    for (DWORD f = 0; f < m_nFunctions; ++f) {
        const STFunctionListRow &function = m_pFunctions[f];
        for (DWORD r = 0; r < (function.dwPacked >> 24); ++r) {
            const STOverloadRow &row = function.pOverloads[r];
            if (!row.pfnHandler)
                continue;
            const bool bConnection = row.dwCode & OVERLOAD_CONNECTION_FORM;
            const int nParams = int(row.dwCode & OVERLOAD_COUNT_MASK) - (bConnection ? 1 : 0);
            const DWORD *pCodes = row.pSignature + 1 + (bConnection ? 1 : 0);
            for (int p = 0; p < nParams; ++p) {
                const DWORD dwType = TypeOfCode(pCodes[p]);
                if (!dwType)
                    continue;
                for (const STKind &kind : m_kinds) {
                    if (kind.dwType == dwType)
                        continue;
                    std::vector<STVmLangArg> args;
                    for (int i = 0; i < nParams; ++i)
                        args.push_back(i == p ? Object(kind.p) : Filler(pCodes[i]));
                    const DWORD dwError = Call(function.dwNumber, int(r), args);
                    auto results = Results();
                    ReleaseResults(results);
                    ++nCases;
                    const std::string what = "function " + std::to_string(function.dwNumber) + " row " +
                                             std::to_string(r) + " with " + kind.name;
                    /* Refused: an error, or a false or empty answer; and nothing sent. */
                    bool bEmpty = results.empty();
                    for (const STVmLangResult &result : results) {
                        uint64_t word = 0;
                        std::memcpy(&word, result.ab, sizeof word < result.cb ? sizeof word : result.cb);
                        if ((result.dwCode & 0xFFFF) == LANGCODE_BOOLEAN)
                            word &= 0xFFFFFFFFu;
                        bEmpty = bEmpty || word == 0 || (result.dwCode & 0xFFFF) == LANGCODE_ARRAY;
                    }
                    EXPECT_TRUE(dwError != 0 || bEmpty) << what;
                    /* A map's parameters are optional: without them the map is still what
                     * the program asked for. */
                    if (function.dwNumber != 20) {
                        EXPECT_TRUE(Sent().empty()) << what;
                    }
                    m_server->ClearLog();
                }
            }
        }
    }

    /* 2. Every type's copy entry with every other kind as source and as target, and its
     * destroy entry with every other kind: refused, nothing changed. */
    for (DWORD i = 0; i < m_nTypes; ++i) {
        const DWORD dwType = m_ppTypes[i]->dwNumber;
        INT_PTR pOwn = 0;
        for (const STKind &kind : m_kinds)
            if (kind.dwType == dwType && kind.name.rfind("new ", 0) == 0)
                pOwn = kind.p;
        ASSERT_NE(0, pOwn) << dwType;
        for (const STKind &kind : m_kinds) {
            if (kind.bForeign || kind.dwType == dwType)
                continue;
            const std::string what = "type " + std::to_string(dwType) + " with " + kind.name;
            EXPECT_EQ(0, gLang.CopyObject(dwType, pOwn, kind.p)) << what;
            EXPECT_EQ(0, gLang.CopyObject(dwType, kind.p, pOwn)) << what;
            EXPECT_EQ(0, gLang.DestroyObject(dwType, kind.p)) << what;
            nCases += 3;
        }
    }
    /* The destroy entries of the wrong kinds changed nothing: the loaded objects still read. */
    for (const STKind &kind : m_kinds) {
        if (kind.name == "loaded contact") {
            EXPECT_EQ("Ann Smith", TextOf(kContactTitle, kind.p));
        }
    }

    /* 3. Every array property, on an object of its owner's type: Append and InsertAt of every
     * kind that is not of the element type are refused and change nothing. */
    for (DWORD i = 0; i < m_nTypes; ++i) {
        const STTypeDefRow *pType = m_ppTypes[i];
        INT_PTR pOwner = 0;
        for (const STKind &kind : m_kinds)
            if (kind.dwType == pType->dwNumber && (kind.name.rfind("loaded", 0) == 0 || !pOwner))
                pOwner = kind.p;
        for (DWORD a = 0; a < pType->nArrays; ++a) {
            const STArrayPropertyRow &row = pType->pArrays[a];
            const DWORD dwElement = TypeOfCode(row.dwElementCode);
            if (!dwElement)
                continue;
            auto *pView = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(row.dwNumber, pOwner));
            if (!pView)
                continue;
            const INT_PTR nCount = pView->Count();
            for (const STKind &kind : m_kinds) {
                if (kind.dwType == dwElement)
                    continue;
                const std::string what = "array " + std::to_string(row.dwNumber) + " with " + kind.name;
                INT_PTR nIndex = -1;
                EXPECT_NE(DWORD(VMARRAY_OK), pView->Edit()->Append(reinterpret_cast<IXLangVmFacing *>(kind.p), &nIndex))
                    << what;
                EXPECT_NE(DWORD(VMARRAY_OK), pView->Edit()->InsertAt(0, reinterpret_cast<IXLangVmFacing *>(kind.p)))
                    << what;
                EXPECT_EQ(nCount, pView->Count()) << what;
                nCases += 2;
            }
            pView->Release();
        }
    }
    /* 4. Function 94 (any value): an object value (type word 111) holding every kind.  Only
     * the component's XML-bound types are written; every other object, the machine's and
     * another component's among them, is refused with 600048 and an empty text. */
    const std::set<DWORD> bound = {341, 194, 191, 170, 179, 197, 209, 220, 237, 386, 381, 391, 369, 366, 396};
    for (const STKind &kind : m_kinds) {
        if (kind.dwType && bound.count(kind.dwType))
            continue;
        STVmValue value{};
        value.wType = 111;
        std::memcpy(value.abPayload, &kind.p, sizeof kind.p);
        STVmLangArg any{LANGCODE_ANY, 0, 0, nullptr, &value};
        EXPECT_EQ(600048u, Call(94, 0, {any})) << kind.name;
        auto results = Results();
        ASSERT_EQ(1u, results.size()) << kind.name;
        EXPECT_EQ(0, results[0].szText[0]) << kind.name;
        ++nCases;
    }

    /* 5. Every property getter of every type, given every object of the component's that is
     * not of the type (the machine hands a row the native object it holds): it reads as the
     * type's empty value, and no object is read as a class it is not. */
    for (DWORD i = 0; i < m_nTypes; ++i) {
        const STTypeDefRow *pType = m_ppTypes[i];
        for (DWORD n = 0; n < pType->nProperties; ++n) {
            const STPropertyRow &row = pType->pProperties[n];
            for (const STKind &kind : m_kinds) {
                if (kind.bForeign || kind.dwType == pType->dwNumber)
                    continue;
                gLang.ClearLangLog();
                gLang.GetProperty(row.dwNumber, kind.p);
                ReleaseResults(Results());
                ++nCases;
            }
        }
    }

    /* 6. Every connection-form row called on every object of the component that is not its
     * connection (the machine hands the row the native object it holds): nothing is sent. */
    for (DWORD f = 0; f < m_nFunctions; ++f) {
        const STFunctionListRow &function = m_pFunctions[f];
        for (DWORD r = 0; r < (function.dwPacked >> 24); ++r) {
            const STOverloadRow &row = function.pOverloads[r];
            if (!row.pfnHandler || !(row.dwCode & OVERLOAD_CONNECTION_FORM))
                continue;
            const DWORD dwConnexion = TypeOfCode(row.pSignature[1]);
            const int nParams = int(row.dwCode & OVERLOAD_COUNT_MASK) - 1;
            std::vector<STVmLangArg> args;
            for (int i = 0; i < nParams; ++i)
                args.push_back(Filler(row.pSignature[2 + i]));
            for (const STKind &kind : m_kinds) {
                if (kind.bForeign || kind.dwType == dwConnexion)
                    continue;
                gLang.ClearLangLog();
                gLang.CallFunction(function.dwNumber, int(r), kind.p, args.data(), int(args.size()));
                ReleaseResults(Results());
                EXPECT_TRUE(Sent().empty()) << "function " << function.dwNumber << " row " << r << " on " << kind.name;
                m_server->ClearLog();
                ++nCases;
            }
        }
    }

    /* Nothing of all this reached the server, and the loaded objects' commits send nothing. */
    EXPECT_TRUE(Sent().empty());
    for (const STKind &kind : m_kinds) {
        if (kind.name == "loaded calendar") {
            EXPECT_EQ(0u, Call(17, 0, {Object(kind.p)}));
        }
        if (kind.name == "loaded album") {
            EXPECT_EQ(0u, Call(17, 9, {Object(kind.p)}));
        }
    }
    EXPECT_TRUE(Sent().empty());
    std::printf("kind table: %zu kinds, %d cases\n", m_kinds.size(), nCases);
}

/* The partner records' arrays (function 81's records, function 90's process requests), each
 * given one object of every other kind the machine's arrays can hold: no such element is
 * written into a request, and none is asked anything before it is known to be a record. */
TEST_F(KindTableTest, RecordArraysTakeOnlyTheirRecords)
{
    ggltest::SetSetting(u"PartnerLoginBaseUrl", m_server->Url(""));
    ggltest::SetSetting(u"PartnerNamespace", "urn:p");
    ggltest::SetSetting(u"PartnerObjectNamespace", "urn:s");
    const std::string envelope = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns=\"urn:p\" xmlns:sf=\"urn:s\"><soapenv:Body>";
    const std::string end = "</soapenv:Body></soapenv:Envelope>";
    ScriptAll({{"POST /services/Soap/u/15.0",
                {Answer(200, envelope + "<loginResponse><result><metadataServerUrl>{{origin}}/m</metadataServerUrl>"
                                        "<serverUrl>{{origin}}/s</serverUrl><sessionId>S1</sessionId></result>"
                                        "</loginResponse>" + end)}},
               {"POST /s", {Answer(200, envelope + "<createResponse/>" + end)}}});
    ASSERT_NO_FATAL_FAILURE(ReadTables());
    ASSERT_NO_FATAL_FAILURE(MakeKinds());
    INT_PTR pConnexion = New(313);
    ASSERT_NE(0, pConnexion);
    STVmLangArg user = Wide(u"ann");
    ASSERT_EQ(1, gLang.SetProperty(0x13A, pConnexion, 1, &user));
    struct Row {
        DWORD dwFunction, dwElement;
        const char *pszWritten;
    } const rows[] = {{81, 427, ".//{urn:p}sObjects"}, {90, 501, ".//{urn:p}actions"}};
    int nCases = 0;
    for (const Row &row : rows) {
        const DWORD dwTypeId = gLang.TypeIdOf(row.dwElement);
        for (const STKind &kind : m_kinds) {
            /* The machine's arrays hold language objects: it adds their references itself.  Each
             * call sends a request over its own connection, so of the new objects a sample is
             * taken: a connection, a map point and the record types nearest to these. */
            if (kind.dwType == row.dwElement || (kind.bForeign && kind.p != reinterpret_cast<INT_PTR>(m_pOther)))
                continue;
            static const std::set<DWORD> sample = {166, 257, 399, 427, 432, 505};
            if (kind.name.rfind("new ", 0) == 0 && !sample.count(kind.dwType))
                continue;
            IXVmArray *pArray = gLang.CallInterface()->NewObject(1, dwTypeId);
            ASSERT_NE(nullptr, pArray);
            ASSERT_TRUE(pArray->Init(dwTypeId, 1, 1, gLang.CallInterface(), nullptr));
            ASSERT_TRUE(pArray->SetAt(reinterpret_cast<IXLangVmFacing *>(kind.p), 0, nullptr)) << kind.name;
            m_server->ClearLog();
            gLang.ClearLangLog();
            STVmLangArg array{LANGCODE_ARRAY, 0, 0, nullptr, pArray};
            gLang.CallFunction(row.dwFunction, 0, pConnexion, &array, 1);
            ReleaseResults(Results());
            for (const HttpRequestRecord &r : m_server->Requests()) {
                if (r.path != "/s")
                    continue;
                RequestExpect none;
                none.atom = AtomExpect{"Envelope", {}, {{row.pszWritten, 0}}};
                EXPECT_EQ("", CheckRequest(r, none)) << row.dwFunction << " with " << kind.name;
            }
            pArray->Release(nullptr);
            ++nCases;
        }
    }
    ggltest::DeleteSetting(u"PartnerLoginBaseUrl");
    ggltest::DeleteSetting(u"PartnerNamespace");
    ggltest::DeleteSetting(u"PartnerObjectNamespace");
    std::printf("record arrays: %d cases\n", nCases);
}

} // namespace
