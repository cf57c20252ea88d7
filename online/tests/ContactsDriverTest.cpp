/*
 * Contacts as a program meets them: kp180ggl.dll loaded by the stand-in machine, a connection
 * made by its type row, functions 4, 6, 24 and 17 called through their overload rows,
 * a contact's memberships read and written as the machine's array of texts through property
 * 0xC8 and its phones through both of their array properties, and function 18's contact and
 * group rows, against the loopback HTTPS server.  Requests are judged by Python's readers
 * (HttpRequestCheck.h).
 */
#include "GglDriverFixture.h"
#include "vmarrayview.h"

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
    kContactType = 197, kGroupType = 309,
    kContactTitle = 0xC6, kContactGroups = 0xC8, kContactPhones = 0xCC, kContactPhones2 = 0xD0, kGroupTitle = 0x136,
};

const char kContacts[] = "GET /m8/feeds/contacts/default/full";
const char kGroups[] = "GET /m8/feeds/groups/default/full";
const std::string kGroupBase = "http://www.google.com/m8/feeds/groups/user%40example.com/base/";

std::string Fixture(const char *pszName) { return kptest::ReadFixture(CONTACTS_FIXTURES, pszName); }

class ContactsDriverTest : public kptest::GglDriverFixture {
protected:
    ContactsDriverTest() : GglDriverFixture("contacts", {u"LoginBaseUrl", u"BaseUrl2"}, true) {}

    void Script(std::map<std::string, std::vector<HttpAnswer>> more = {})
    {
        more[kLogin] = {Answer(200, "SID=s\nLSID=l\nAuth=T\n")};
        if (!more.count(kContacts))
            more[kContacts] = {Answer(200, Fixture("contacts.xml"))};
        if (!more.count(kGroups))
            more[kGroups] = {Answer(200, Fixture("groups.xml"))};
        m_server->Script(more);
    }

    /* Element n of a machine array of objects (the array keeps its reference). */
    static INT_PTR At(IXVmArray *pArray, int n)
    {
        IXLangVmFacing *p = nullptr;
        return pArray && pArray->GetAt(&p, n, nullptr) ? reinterpret_cast<INT_PTR>(p) : 0;
    }

    /* A text property's value as the getter hands it over. */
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
};

TEST_F(ContactsDriverTest, ListingsAndAContactsGroups)
{
    Script();
    /* Function 4 without arguments: the two contacts. */
    EXPECT_EQ(0u, Call(4, 0, {}));
    IXVmArray *pContacts = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pContacts);
    STVmArrayInfo info{};
    ASSERT_TRUE(gLang.ArrayInfo(reinterpret_cast<INT_PTR>(pContacts), &info));
    EXPECT_EQ(gLang.TypeIdOf(kContactType), info.dwTypeId);
    EXPECT_EQ(2, info.nCount);
    EXPECT_EQ("Ann Smith", TextOf(kContactTitle, At(pContacts, 0)));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect expect;
    expect.method = "GET";
    expect.path = "/m8/feeds/contacts/default/full";
    expect.query = std::vector<std::pair<std::string, std::string>>{{"max-results", "1000000000"}};
    EXPECT_EQ("", CheckRequest(sent[0], expect));

    /* A first index of 0: 600006, no array, nothing sent. */
    m_server->ClearLog();
    EXPECT_EQ(600006u, Call(4, 3, {Text(u""), Int(0), Int(5)}));
    EXPECT_EQ(nullptr, Handed<IXVmArray>());
    EXPECT_TRUE(Sent().empty());

    /* Function 6: the program's query as it is. */
    EXPECT_EQ(0u, Call(6, 0, {Text(u"q=smith&max-results=3")}));
    IXVmArray *pFound = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pFound);
    pFound->Release(nullptr);
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("q=smith&max-results=3", sent[0].query);

    /* A "#" in it is sent as "%23": the search text and what follows it arrive whole. */
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(6, 0, {Text(u"q=C#&max-results=3")}));
    pFound = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pFound);
    pFound->Release(nullptr);
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("q=C%23&max-results=3", sent[0].query);
    RequestExpect whole;
    whole.query = std::vector<std::pair<std::string, std::string>>{{"q", "C#"}, {"max-results", "3"}};
    EXPECT_EQ("", CheckRequest(sent[0], whole));

    /* Function 24 with Ann: her groups in membership order; with Bob: none, nothing asked. */
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(24, 1, {Object(At(pContacts, 0))}));
    IXVmArray *pGroups = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pGroups);
    ASSERT_EQ(2, pGroups->Count());
    EXPECT_EQ("Famille ?t?", TextOf(kGroupTitle, At(pGroups, 0)));
    EXPECT_EQ("Friends", TextOf(kGroupTitle, At(pGroups, 1)));
    pGroups->Release(nullptr);
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(24, 1, {Object(At(pContacts, 1))}));
    IXVmArray *pNone = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pNone);
    EXPECT_EQ(0, pNone->Count());
    pNone->Release(nullptr);
    EXPECT_TRUE(Sent().empty());

    /* The phones through both of their properties. */
    for (DWORD dwMember : {kContactPhones, kContactPhones2}) {
        auto *pView = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(dwMember, At(pContacts, 0)));
        ASSERT_NE(nullptr, pView);
        EXPECT_EQ(2, pView->Count());
        pView->Release();
    }
    pContacts->Release(nullptr);
}

TEST_F(ContactsDriverTest, MembershipsWrittenAndSaved)
{
    Script({{"POST /m8/feeds/contacts/default/full/c1/1", {Answer(200, "")}},
            {"POST /m8/feeds/contacts/default/full/c2/1", {Answer(200, "")}}});
    EXPECT_EQ(0u, Call(4, 0, {}));
    IXVmArray *pContacts = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pContacts);
    const INT_PTR pAnn = At(pContacts, 0);

    /* Property 0xC8: the two hrefs in document order. */
    gLang.ClearLangLog();
    gLang.GetProperty(kContactGroups, pAnn);
    IXVmArray *pHrefs = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pHrefs);
    ASSERT_EQ(2, pHrefs->Count());
    const WCHAR *psz = nullptr;
    ASSERT_TRUE(pHrefs->GetTextAt(0, &psz, nullptr));
    EXPECT_EQ(kGroupBase + "g2", std::string(psz, psz + std::char_traits<char16_t>::length(psz)));
    pHrefs->Release(nullptr);

    /* Saved unchanged: true, nothing sent (the one update below is the only request). */
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 1, {Object(pAnn)}));
    gLang.ClearLangLog();

    /* An array of one membership written, then saved: one update holding only that one. */
    IXVmArray *pOne = gLang.CallInterface()->NewObject(0, VMARRAY_TEXT_ELEMENTS);
    ASSERT_NE(nullptr, pOne);
    ASSERT_TRUE(pOne->Init(VMARRAY_TEXT_ELEMENTS, 0, 1, gLang.CallInterface(), nullptr));
    ASSERT_TRUE(pOne->SetTextAt(0, u"http://www.google.com/m8/feeds/groups/user%40example.com/base/6", nullptr));
    STVmLangArg value = {LANGCODE_ARRAY, 0, 0, nullptr, pOne};
    EXPECT_EQ(1, gLang.SetProperty(kContactGroups, pAnn, 1, &value));
    pOne->Release(nullptr);
    gLang.ClearLangLog();
    gLang.GetProperty(kContactGroups, pAnn);
    IXVmArray *pNow = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pNow);
    EXPECT_EQ(1, pNow->Count());
    pNow->Release(nullptr);
    EXPECT_EQ(0u, Call(17, 1, {Object(pAnn)}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect update;
    update.method = "POST";
    update.path = "/m8/feeds/contacts/default/full/c1/1";
    update.headerOrder = {"Authorization", "X-HTTP-Method-Override: PUT"};
    update.atom = AtomExpect{"entry", {{"gContact:groupMembershipInfo@href", kGroupBase + "6"}},
                             {{"gContact:groupMembershipInfo", 1}}};
    EXPECT_EQ("", CheckRequest(sent[0], update));

    pContacts->Release(nullptr);
}

/* Function 18's rows as the declarations order them: 1 a calendar, 2 a contact, 3 a group. */
TEST_F(ContactsDriverTest, DeletesThroughTheirRows)
{
    Script({{"POST /m8/feeds/contacts/default/full/c2/1", {Answer(200, "")}},
            {"POST /m8/feeds/groups/default/full/g1/1", {Answer(200, "")}}});
    /* A never-saved contact: 600028 and no contacts request. */
    INT_PTR pNever = gLang.CreateObject(kContactType);
    ASSERT_NE(0, pNever);
    m_server->ClearLog();
    EXPECT_EQ(600028u, Call(18, 2, {Object(pNever)}));
    for (const HttpRequestRecord &r : Sent())
        EXPECT_EQ(std::string::npos, r.path.find("/m8/feeds/contacts")) << r.path;
    reinterpret_cast<IXLangVmFacing *>(pNever)->Release();

    /* A loaded contact: one delete override to its edit link. */
    EXPECT_EQ(0u, Call(4, 0, {}));
    IXVmArray *pContacts = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pContacts);
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(18, 2, {Object(At(pContacts, 1))}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect remove;
    remove.method = "POST";
    remove.path = "/m8/feeds/contacts/default/full/c2/1";
    remove.after = "Authorization";
    remove.linesAfter = {"X-HTTP-Method-Override: DELETE"};
    EXPECT_EQ("", CheckRequest(sent[0], remove));
    pContacts->Release(nullptr);

    /* A loaded group, the same way to the group's own edit link. */
    EXPECT_EQ(0u, Call(24, 0, {}));
    IXVmArray *pGroups = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pGroups);
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(18, 3, {Object(At(pGroups, 0))}));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    remove.path = "/m8/feeds/groups/default/full/g1/1";
    EXPECT_EQ("", CheckRequest(sent[0], remove));
    pGroups->Release(nullptr);
}

/* A contacts listing or a contact's groups answered 200 with a document that is not a feed is
 * 600003, not "no contact" or "no group" with no error. */
TEST_F(ContactsDriverTest, AListingAnsweredWithAnotherDocumentIsAnError)
{
    const std::string kPage = "<html xmlns='http://www.w3.org/1999/xhtml'><body>Sign in</body></html>";
    Script({{kContacts, {Answer(200, kPage)}}});
    EXPECT_EQ(600003u, Call(4, 0, {}));
    if (IXVmArray *pArray = Handed<IXVmArray>())
        pArray->Release(nullptr);

    Script({{kGroups, {Answer(200, kPage)}}});
    EXPECT_EQ(0u, Call(4, 0, {}));
    IXVmArray *pContacts = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pContacts);
    EXPECT_EQ(600003u, Call(24, 1, {Object(At(pContacts, 0))}));
    if (IXVmArray *pGroups = Handed<IXVmArray>()) {
        EXPECT_EQ(0, pGroups->Count());
        pGroups->Release(nullptr);
    }
    pContacts->Release(nullptr);
}

/* The groups feed answered with another status than 200 (a refusal, a server error) is 600005
 * naming it, for the listing of all groups, a contact's groups and a listing by group title,
 * instead of an account without groups (an empty array and no error), a contact's groups as
 * empty slots, or "no such group". */
TEST_F(ContactsDriverTest, AGroupsFeedAnsweredWithAnErrorStatusIsAnError)
{
    for (int nStatus : {403, 500, 302}) {
        Script({{kGroups, {Answer(nStatus, "refused"), Answer(nStatus, "refused"), Answer(nStatus, "refused")}}});
        EXPECT_EQ(600005u, Call(24, 0, {})) << nStatus;
        if (IXVmArray *pGroups = Handed<IXVmArray>()) {
            EXPECT_EQ(0, pGroups->Count());
            pGroups->Release(nullptr);
        }
        EXPECT_EQ(0u, Call(4, 0, {}));
        IXVmArray *pContacts = Handed<IXVmArray>();
        ASSERT_NE(nullptr, pContacts);
        EXPECT_EQ(600005u, Call(24, 1, {Object(At(pContacts, 0))})) << nStatus;
        if (IXVmArray *pGroups = Handed<IXVmArray>()) {
            EXPECT_EQ(0, pGroups->Count());
            pGroups->Release(nullptr);
        }
        pContacts->Release(nullptr);
        m_server->ClearLog();
        EXPECT_EQ(600005u, Call(4, 3, {Text(u"Friends"), Int(1), Int(0)})) << nStatus;
        if (IXVmArray *pArray = Handed<IXVmArray>())
            pArray->Release(nullptr);
        for (const HttpRequestRecord &r : Sent())
            EXPECT_NE("/m8/feeds/contacts/default/full", r.path) << "no contacts listing without the group's id";
    }
}

} // namespace
