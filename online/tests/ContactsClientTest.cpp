/*
 * The contacts client against the loopback HTTPS server, its requests judged by the Python
 * checker: the query pairs of a contacts listing (window, group by id URL or by title, the
 * range errors and an unknown title sending no contacts request), a program's own query, a
 * contact's groups in membership order (none asked for a contact without memberships), the
 * kinds through the type rows' accessors, and the saves: unchanged (nothing sent), two setters
 * (one update, the loaded phone's uri and "#car" rel kept), a new contact's insert, a
 * membership write replacing the loaded ones, a change then a delete, and the refusals.
 * Answers come from the fixtures in fixtures/contacts.
 */
#include "ContactAccessors.h"
#include "ContactsClient.h"
#include "ConnexionFixture.h"
#include "FrameworkXml.h"
#include "GglOperations.h"
#include "GglTypeRegistry.h"
#include "HttpRequestCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using kptest::ConnexionFixture;
using kptest::HttpAnswer;
using kptest::HttpRequestRecord;
using kptest::W;

namespace {

// Route keys are the method, a space and the path, without the query string. One listing route
// therefore answers whatever window or group a test asks for.
const char kLoginPath[] = "POST /accounts/ClientLogin";
// The Auth line supplies the token for later requests: "Auth=T" here leads to the header
// "Authorization: GoogleLogin auth=T" that the listing test checks.
const char kGoodLogin[] = "SID=s\nLSID=l\nAuth=T\n";
const char kContactsRoute[] = "GET /m8/feeds/contacts/default/full";
const char kGroupsRoute[] = "GET /m8/feeds/groups/default/full";
// Group ids are compared as text, so "%40" stays encoded here and in the expected values. Adding
// "g1" or "g2" gives the id of a group in the fixture.
const std::string kGroupBase = "http://www.google.com/m8/feeds/groups/user%40example.com/base/";
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reads the bytes unchanged, without newline translation. A file that cannot be opened yields an
// empty string and no failure of its own, so a wrong fixture path shows up later as an answer
// without a document.
std::string Fixture(const char *pszName)
{
    std::ifstream in(std::string(CONTACTS_FIXTURES) + "/" + pszName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The accessors take an untyped pointer, and a void pointer forgets which base it came from. The
// object is therefore converted to CXLanguageObjectBase first; At() makes the same conversion in
// the other direction.
void *Native(CXXmlLanguageParts *p) { return static_cast<CXLanguageObjectBase *>(p); }

// Searches the type's rows for the property number. An unknown type and an unknown number both
// give null, which Get and Set turn into a test failure naming the number.
const STPropertyRow *Property(int nType, DWORD dwId)
{
    const STTypeDefRow *pType = pGglTypeDef(nType);
    for (DWORD n = 0; pType && n < pType->nProperties; ++n)
        if (pType->pProperties[n].dwNumber == dwId)
            return &pType->pProperties[n];
    return nullptr;
}

// The same search over the array rows, which are kept apart from the plain properties. Callers use
// the result without a check, so the number has to exist for that type.
const STArrayPropertyRow *ArrayRow(int nType, DWORD dwId)
{
    const STTypeDefRow *pType = pGglTypeDef(nType);
    for (DWORD n = 0; pType && n < pType->nArrays; ++n)
        if (pType->pArrays[n].dwNumber == dwId)
            return &pType->pArrays[n];
    return nullptr;
}

// Runs the client against the scripted server and reads back what was sent. Arrays handed to Keep
// are released in TearDown, and a test releases the contacts and groups it makes with a factory
// itself. Sent() reports requests since the last ClearLog, so a test clears the log before a step
// whose traffic it wants to count.
class ContactsClientTest : public ConnexionFixture {
protected:
    void SetUp() override
    {
        ConnexionFixture::SetUp();
        // The ids have to be stored before any listing, since At() asks an array element for its
        // object by type id. TearDown clears them again.
        for (int n : {int(GGLT_CONTACT), int(GGLT_GROUPE_CONTACT), int(GGLT_EMAIL), int(GGLT_MESSAGERIE),
                      int(GGLT_SOCIETE), int(GGLT_TELEPHONE), int(GGLT_ADRESSE)})
            pGglTypeDef(n)->pfnStoreId(DWORD(7000 + n));
        m_frame.pCall = m_pCall;
        Account(m_connexion);
        Script();
    }
    void TearDown() override
    {
        // Releasing an array needs the machine's call object, so this loop runs before the base
        // class takes its part down.
        for (IXVmArray *p : m_arrays)
            p->Release(m_pCall);
        ShutdownXmlManager();
        GglClearTypeIds();
        ConnexionFixture::TearDown();
    }

    void Script(std::map<std::string, std::vector<HttpAnswer>> more = {})
    {
        // These defaults are rebuilt on each call. A test that names one route therefore still has
        // the login and the other listing answered.
        std::map<std::string, std::vector<HttpAnswer>> routes = {{kLoginPath, {Answer(200, kGoodLogin)}},
                                                                 {kContactsRoute, {Answer(200, Fixture("contacts.xml"))}},
                                                                 {kGroupsRoute, {Answer(200, Fixture("groups.xml"))}}};
        for (auto &route : more)
            routes[route.first] = route.second;
        Server().Script(routes);
    }
    /* The array is released with the test. */
    IXVmArray *Keep(IXVmArray *p)
    {
        // Null passes through unrecorded, so calls that are expected to fail can be wrapped as
        // well. The same array may be recorded twice when two references to it were handed out,
        // and it is then released twice.
        if (p)
            m_arrays.push_back(p);
        return p;
    }
    /* The contact or group at n of a machine array (the array holds it). */
    template <class T>
    T *At(IXVmArray *pArray, int n)
    {
        IXLangVmFacing *pFacing = nullptr;
        if (!pArray || !pArray->GetAt(&pFacing, n, nullptr) || !pFacing)
            return nullptr;
        // The element is asked for its object under its own type id, so this step fits contacts
        // and groups alike. The dynamic_cast that follows decides whether it is the class wanted;
        // a mismatch gives null, as a bad index or an empty slot does.
        auto *pNative = static_cast<CXLanguageObjectBase *>(pFacing->NativeOfType(pFacing->TypeId()));
        return pNative ? dynamic_cast<T *>(static_cast<CXXmlLanguageParts *>(pNative)) : nullptr;
    }
    /* The loaded contacts (Ann with two memberships, Bob with none). */
    IXVmArray *Load()
    {
        CXError error(&gstComponentDesc);
        // An empty group text, first item 1 and count 0 ask for all contacts, without a group
        // filter.
        IXVmArray *p = Keep(ContactsList(&m_connexion, m_pCall, &error, u"", 1, 0));
        EXPECT_EQ(error.GetErrorId(), 0u) << kptest::Narrow(error.GetMessageText());
        EXPECT_TRUE(p && p->Count() == 2);
        // Drops the listing request from the log, so that a test's later Sent() shows what the
        // test itself caused.
        Server().ClearLog();
        return p;
    }
    std::string ChildText(CXXmlComplexElement *p, const char *pszName)
    {
        CXSharedString text;
        CXError error(&gstComponentDesc);
        // A missing child reads as an empty text, so comparing with a non-empty value also proves
        // that the child exists.
        if (IXXmlElement *pChild = p->GetChild(pszName, 0))
            pChild->GetText(&text, &error);
        return kptest::Narrow(text.pszText());
    }
    /* Requests after the login. */
    std::vector<HttpRequestRecord> Sent()
    {
        std::vector<HttpRequestRecord> out;
        for (const HttpRequestRecord &r : Server().Requests())
            if (r.path != "/accounts/ClientLogin")
                out.push_back(r);
        return out;
    }
    /* A property's value as the getter hands it over (the last logged result). */
    STVmLangResult Get(int nType, DWORD dwId, CXXmlLanguageParts *pObject)
    {
        const STPropertyRow *pRow = Property(nType, dwId);
        STVmLangResult last{};
        // The comma expression records the failure and still returns a value, the zeroed result.
        // ASSERT macros cannot be used here because they need a function that returns void.
        if (!pRow)
            return ADD_FAILURE() << "no row " << dwId, last;
        CXError error(&gstComponentDesc);
        (pRow->pfnGet ? pRow->pfnGet : pRow->pfnGetObject)(Native(pObject), &m_frame, &error);
        // The getter does not return its value; it hands it to the language object, which logs it.
        // The first call asks for the number of results, the second copies them, and the last
        // entry belongs to the getter just run.
        std::vector<STVmLangResult> log(size_t(m_lang.GetResultLog(nullptr, 0)));
        log.resize(size_t(m_lang.GetResultLog(log.data(), int(log.size()))));
        return log.empty() ? last : log.back();
    }
    // What pValue must point to depends on the property: an int32_t for kinds, a CXSharedString
    // for texts, and a pointer to the array pointer for the membership property. Nothing here
    // checks that the type fits.
    INT_PTR Set(int nType, DWORD dwId, CXXmlLanguageParts *pObject, const void *pValue, CXError *pError = nullptr)
    {
        const STPropertyRow *pRow = Property(nType, dwId);
        if (!pRow)
            return ADD_FAILURE() << "no row " << dwId, 0;
        CXError local(&gstComponentDesc);
        // A row carries its setter in one of two slots, and the first is preferred when it is
        // filled. The caller's error object is optional; without one the error is dropped and the
        // return value alone tells.
        return (pRow->pfnSet1 ? pRow->pfnSet1 : pRow->pfnSet2)(Native(pObject), pValue, &m_frame, pError ? pError : &local);
    }
    INT_PTR SetText(int nType, DWORD dwId, CXXmlLanguageParts *pObject, const WCHAR *psz)
    {
        CXSharedString text;
        text.AssignN(psz, -1);
        return Set(nType, dwId, pObject, &text);
    }
    /* An array of texts made by the machine. */
    IXVmArray *Texts(std::vector<const WCHAR *> texts)
    {
        IXVmArray *p = Keep(m_pCall->NewObject(0, VMARRAY_TEXT_ELEMENTS));
        // The array is sized up front and then filled by index. An empty list gives a valid array
        // of no elements, which the new-contact test uses to clear the memberships.
        EXPECT_TRUE(p && p->Init(VMARRAY_TEXT_ELEMENTS, 0, int(texts.size()), m_pCall, nullptr));
        for (size_t n = 0; p && n < texts.size(); ++n)
            p->SetTextAt(int(n), texts[n], nullptr);
        return p;
    }
    static std::vector<std::string> TextsOf(IXVmArray *p)
    {
        std::vector<std::string> out;
        for (int n = 0; p && n < p->Count(); ++n) {
            const WCHAR *psz = nullptr;
            // An element that cannot be read as text becomes "?", so the positions of the others
            // stay right and the comparison fails visibly.
            out.push_back(p->GetTextAt(n, &psz, nullptr) ? kptest::Narrow(psz) : "?");
        }
        return out;
    }
    DWORD Save(gglContact *p, std::string *pMessage = nullptr)
    {
        CXError error(&gstComponentDesc);
        const int n = ContactsSaveContact(&m_connexion, m_pCall, &error, p);
        // Checks on each save that the return value and the error agree: 1 goes with error id 0,
        // and 0 with any other id. Tests can then look at the id alone.
        EXPECT_EQ(n, error.GetErrorId() ? 0 : 1);
        if (pMessage)
            *pMessage = kptest::Narrow(error.GetMessageText());
        return error.GetErrorId();
    }

    gglConnexion m_connexion;
    VmCallFrame m_frame{};
    std::vector<IXVmArray *> m_arrays;
};

TEST_F(ContactsClientTest, TheListingsQueryPairs)
{
    // A count of 0 means no limit and is sent as this number, not left out. With first 26 and
    // count 0 the query becomes start-index=26 and max-results=1000000000, while first 1 sends no
    // start-index.
    const std::string all = "1000000000";
    // One listing call and its expected traffic. A group given as an id URL goes straight into the
    // query, even with "HTTP" in capitals. A title costs a groups request first: "friends" finds
    // the group titled "Friends" and sends its id, ending in g1.
    struct Case {
        const WCHAR *pszGroup;
        int nFirst, nCount;
        DWORD dwError;
        const char *pszInsert;  /* in the error's message */
        bool bGroupsAsked;
        bool bContactsAsked;
        Pairs query;            /* of the contacts request */
    } const cases[] = {
        {u"", 1, 0, 0, "", false, true, {{"max-results", all}}},
        {u"", 1, 25, 0, "", false, true, {{"max-results", "25"}}},
        {u"", 26, 0, 0, "", false, true, {{"start-index", "26"}, {"max-results", all}}},
        {u"", 0, 5, 600006, "3", false, false, {}},
        {u"", 1, -1, 600006, "4", false, false, {}},
        {u"HTTP://www.google.com/m8/feeds/groups/x/base/7", 1, 0, 0, "", false, true,
         {{"max-results", all}, {"group", "HTTP://www.google.com/m8/feeds/groups/x/base/7"}}},
        {u"friends", 5, 10, 0, "", true, true,
         {{"start-index", "5"}, {"max-results", "10"}, {"group", kGroupBase + "g1"}}},
        {u" famille \u00e9t\u00e9 ", 1, 0, 0, "", true, true, {{"max-results", all}, {"group", kGroupBase + "g2"}}},
        {u"Nobody", 1, 0, 600032, "Nobody", true, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(kptest::Narrow(c.pszGroup) + " " + std::to_string(c.nFirst) + " " + std::to_string(c.nCount));
        Server().ClearLog();
        CXError error(&gstComponentDesc);
        IXVmArray *p = Keep(ContactsList(&m_connexion, m_pCall, &error, c.pszGroup, c.nFirst, c.nCount));
        EXPECT_EQ(error.GetErrorId(), c.dwError) << kptest::Narrow(error.GetMessageText());
        // Rows without an insert hold an empty string, which find() locates at position 0, so this
        // check passes for them whatever the message says.
        EXPECT_NE(kptest::Narrow(error.GetMessageText()).find(c.pszInsert), std::string::npos)
            << kptest::Narrow(error.GetMessageText());
        /* A range error gives no array; an unknown title an empty one; else the two contacts. */
        if (c.dwError == 600006)
            EXPECT_EQ(p, nullptr);
        else
            ASSERT_TRUE(p && p->Count() == (c.dwError ? 0 : 2));
        auto sent = Sent();
        // Counts the requests checked so far. The groups request has to come before the contacts
        // request, since the contacts query needs the id found there; the final comparison with
        // the size proves that nothing else was sent.
        size_t i = 0;
        if (c.bGroupsAsked) {
            ASSERT_GT(sent.size(), i);
            kptest::RequestExpect groups;
            groups.method = "GET";
            groups.path = "/m8/feeds/groups/default/full";
            // The title lookup asks for all groups whatever window the caller gave. In the
            // "friends" row, 5 and 10 apply to the contacts request alone.
            groups.query = Pairs{{"max-results", all}};
            EXPECT_EQ(kptest::CheckRequest(sent[i++], groups), "");
        }
        if (c.bContactsAsked) {
            ASSERT_GT(sent.size(), i);
            kptest::RequestExpect contacts;
            contacts.method = "GET";
            contacts.path = "/m8/feeds/contacts/default/full";
            contacts.query = c.query;
            contacts.headerOrder = {"Authorization: GoogleLogin auth=T"};
            EXPECT_EQ(kptest::CheckRequest(sent[i++], contacts), "");
        }
        EXPECT_EQ(sent.size(), i);
    }
}

TEST_F(ContactsClientTest, AProgramsOwnQuery)
{
    // The program's query is sent as written, apart from characters that may not stand in a URL.
    // "&" and "=" stay, a space becomes %20, and the line break becomes %0D%0A, so the text after
    // it remains part of the query and does not start a header line.
    struct Case {
        const WCHAR *pszQuery;
        const char *pszSent;
    } const cases[] = {{u"", ""}, {u"q=smith&max-results=3", "q=smith&max-results=3"},
                       {u"q=a b\r\nX: y", "q=a%20b%0D%0AX:%20y"}};
    for (const Case &c : cases) {
        Server().ClearLog();
        CXError error(&gstComponentDesc);
        IXVmArray *p = Keep(ContactsQuery(&m_connexion, m_pCall, &error, c.pszQuery));
        EXPECT_EQ(error.GetErrorId(), 0u);
        EXPECT_TRUE(p && p->Count() == 2);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].path, "/m8/feeds/contacts/default/full");
        // The empty query row expects an empty string: unlike ContactsList, this call adds no
        // max-results of its own.
        EXPECT_EQ(sent[0].query, c.pszSent);
    }
    /* A status other than 200 on the contacts feed: 600005 and no array; a body that is not XML
     * 600003. */
    Script({{kContactsRoute, {Answer(503, "busy"), Answer(200, "<feed")}}});
    // The two scripted answers are served in turn, so the order of the codes matters: the 503
    // gives 600005, then the cut-off "<feed" gives 600003.
    for (DWORD dwError : {600005u, 600003u}) {
        CXError error(&gstComponentDesc);
        EXPECT_EQ(ContactsQuery(&m_connexion, m_pCall, &error, u""), nullptr);
        EXPECT_EQ(error.GetErrorId(), dwError);
    }
}

TEST_F(ContactsClientTest, AContactsGroupsInMembershipOrder)
{
    IXVmArray *pContacts = Load();
    gglContact *pAnn = At<gglContact>(pContacts, 0);
    gglContact *pBob = At<gglContact>(pContacts, 1);
    ASSERT_TRUE(pAnn && pBob);

    CXError error(&gstComponentDesc);
    IXVmArray *pNone = Keep(ContactsListGroups(&m_connexion, m_pCall, &error, pBob));
    ASSERT_TRUE(pNone && pNone->Count() == 0);
    EXPECT_TRUE(Sent().empty()) << "no groups request for a contact without memberships";

    IXVmArray *pGroups = Keep(ContactsListGroups(&m_connexion, m_pCall, &error, pAnn));
    ASSERT_TRUE(pGroups && pGroups->Count() == 2);
    // Ann's memberships name g2 before g1, and the result follows that order.
    EXPECT_EQ(ChildText(At<gglGroupeContact>(pGroups, 0), "id"), kGroupBase + "g2");
    EXPECT_EQ(ChildText(At<gglGroupeContact>(pGroups, 1), "id"), kGroupBase + "g1");
    // One groups listing serves both memberships; there is no request per group. The log also
    // covers Bob's call above, which sent nothing.
    EXPECT_EQ(Sent().size(), 1u);

    /* The membership property: the two hrefs in document order, one array per contact. */
    STVmLangResult r = Get(GGLT_CONTACT, 0xC8, pAnn);
    EXPECT_EQ(r.dwCode, DWORD(LANGCODE_ARRAY));
    // The result carries the array as raw bytes of a pointer. memcpy reads it without assuming
    // anything about the alignment of the byte buffer. The reference that comes with it is passed
    // to Keep.
    IXVmArray *pHrefs = nullptr;
    std::memcpy(&pHrefs, r.ab, sizeof(pHrefs));
    ASSERT_NE(pHrefs, nullptr);
    Keep(pHrefs);
    EXPECT_EQ(TextsOf(pHrefs), (std::vector<std::string>{kGroupBase + "g2", kGroupBase + "g1"}));
    IXVmArray *pAgain = Keep(pAnn->GetGroups(m_pCall, nullptr));
    // The getter and GetGroups hand out the same array, not equal copies. Each call gave its own
    // reference, hence the two calls of Keep.
    EXPECT_EQ(pAgain, pHrefs);

    /* A membership that matches no group leaves no object at its index. */
    IXVmArray *pOther = Texts({u"http://nowhere/g", (W(kGroupBase) + u"g1").c_str()});
    // The array property's setter takes the address of the array pointer, not the pointer itself.
    ASSERT_EQ(Set(GGLT_CONTACT, 0xC8, pAnn, &pOther), 1);
    IXVmArray *pMixed = Keep(ContactsListGroups(&m_connexion, m_pCall, &error, pAnn));
    // The count stays at two although one href is unknown, so index n of the result still belongs
    // to membership n. Callers must expect an empty element.
    ASSERT_TRUE(pMixed && pMixed->Count() == 2);
    EXPECT_EQ(At<gglGroupeContact>(pMixed, 0), nullptr);
    EXPECT_EQ(ChildText(At<gglGroupeContact>(pMixed, 1), "title"), "Friends");

    /* Every group of the account. */
    IXVmArray *pAll = Keep(ContactsListAllGroups(&m_connexion, m_pCall, &error));
    ASSERT_TRUE(pAll && pAll->Count() == 3);
    EXPECT_EQ(error.GetErrorId(), 0u);
    /* A groups feed answered 500 is no list of groups: the error names the status. */
    Script({{kGroupsRoute, {Answer(500, "down")}}});
    IXVmArray *pEmpty = Keep(ContactsListAllGroups(&m_connexion, m_pCall, &error));
    // Both a missing and an empty array are accepted here; the error id tells this apart from an
    // account without groups.
    EXPECT_TRUE(pEmpty == nullptr || pEmpty->Count() == 0);
    EXPECT_EQ(error.GetErrorId(), 600005u);
}

TEST_F(ContactsClientTest, KindsThroughTheAccessors)
{
    IXVmArray *pContacts = Load();
    gglContact *pAnn = At<gglContact>(pContacts, 0);
    ASSERT_NE(pAnn, nullptr);
    auto *pEmail = static_cast<gglEmail *>(pAnn->GetChild(kContactEmail, 0)->GetOuter());
    auto *pIm = static_cast<gglMessagerieInstantanee *>(pAnn->GetChild(kContactIm, 0)->GetOuter());
    // The fixture lists the "#car" phone first and the one labelled "Evenings" second. The update
    // check below tells them apart by uri and label, not by position.
    auto *pCar = static_cast<gglTelephone *>(pAnn->GetChild(kContactPhone, 0)->GetOuter());
    auto *pHome = static_cast<gglTelephone *>(pAnn->GetChild(kContactPhone, 1)->GetOuter());
    auto *pOrg = static_cast<gglSociete *>(pAnn->GetChild(kContactOrganization, 0)->GetOuter());
    auto *pAddress = static_cast<gglAdressePostale *>(pAnn->GetChild(kContactAddress, 0)->GetOuter());
    // A row with pszText compares the text of the result; a row without it compares the integer in
    // nValue. The "#car" row expects 0, the value of a rel that has no index.
    struct Read {
        int nType;
        DWORD dwId;
        CXXmlLanguageParts *pObject;
        int32_t nValue;
        const char *pszText;
    } const reads[] = {
        {GGLT_EMAIL, 0x124, pEmail, 3, nullptr},      /* the work URI in capitals */
        {GGLT_EMAIL, 0x123, pEmail, 1, nullptr},
        {GGLT_EMAIL, 0x121, pEmail, 0, "ann@example.com"},
        {GGLT_MESSAGERIE, 0x11F, pIm, 16, nullptr},   /* #JABBER */
        {GGLT_MESSAGERIE, 0x11E, pIm, 2, nullptr},
        {GGLT_TELEPHONE, 0x12F, pCar, 0, nullptr},    /* "#car" is not in the table */
        {GGLT_TELEPHONE, 0x12E, pCar, 0, "555 0100"},
        {GGLT_TELEPHONE, 0x12C, pHome, 0, "Evenings"},
        {GGLT_SOCIETE, 0x126, pOrg, 0, "Acme"},
        {GGLT_SOCIETE, 0x129, pOrg, 0, "Engineer"},
        {GGLT_ADRESSE, 0x133, pAddress, 0, "1 Main Street, Springfield"},
        {GGLT_CONTACT, 0xC6, pAnn, 0, "Ann Smith"},
        {GGLT_CONTACT, 0xC7, pAnn, 0, "Met at the fair"},
    };
    for (const Read &c : reads) {
        SCOPED_TRACE(c.dwId);
        STVmLangResult r = Get(c.nType, c.dwId, c.pObject);
        if (c.pszText) {
            EXPECT_EQ(kptest::Narrow(r.szText), c.pszText);
            continue;
        }
        int32_t n = -1;
        std::memcpy(&n, r.ab, sizeof(n));
        EXPECT_EQ(n, c.nValue);
    }

    /* Kind 6 on a phone writes the mobile URI; protocol 1 on an address the home URI (one table
     * for both); the retitled contact keeps the "#car" rel and the loaded uri. */
    const int32_t nMobile = 6, nHome = 1;
    ASSERT_EQ(Set(GGLT_TELEPHONE, 0x12F, pHome, &nMobile), 1);
    ASSERT_EQ(Set(GGLT_MESSAGERIE, 0x11F, pIm, &nHome), 1);
    ASSERT_EQ(SetText(GGLT_CONTACT, 0xC6, pAnn, u"Ann Smith-Jones"), 1);
    // substr(0, 0) is an empty string, so the update is answered with 200 and no body. The save
    // still has to succeed.
    Script({{"POST /m8/feeds/contacts/default/full/c1/1", {Answer(200, Fixture("contacts.xml").substr(0, 0))}}});
    std::string message;
    EXPECT_EQ(Save(pAnn, &message), 0u) << message;
    auto sent = Sent();
    // Three setters on a phone, an im element and the contact itself must end in a single request.
    ASSERT_EQ(sent.size(), 1u);
    kptest::RequestExpect update;
    update.method = "POST";
    update.path = "/m8/feeds/contacts/default/full/c1/1";
    // Updates travel as a POST with the real method in the override header. Since a delete is a
    // POST to the same path, this header is what tells the two apart.
    update.headerOrder = {"Authorization", "X-HTTP-Method-Override: PUT"};
    // The phones are picked by an attribute that did not change, uri for one and label for the
    // other, and their rel is then compared. The element counts prove that no phone or membership
    // was lost or doubled by the rewrite.
    update.atom = kptest::AtomExpect{
        "entry",
        {{"title", "Ann Smith-Jones"},
         {"gd:phoneNumber[@uri='tel:+1-555-0100']@rel", "http://schemas.google.com/g/2005#car"},
         {"gd:phoneNumber[@label='Evenings']@rel", "http://schemas.google.com/g/2005#mobile"},
         {"gd:im@protocol", "http://schemas.google.com/g/2005#home"},
         {"gd:email@rel", "HTTP://SCHEMAS.GOOGLE.COM/G/2005#WORK"}},
        {{"gd:phoneNumber", 2}, {"gContact:groupMembershipInfo", 2}}};
    EXPECT_EQ(kptest::CheckRequest(sent[0], update), "");
}

TEST_F(ContactsClientTest, ANewContactsOutOfTableKindIsRefusedAtSave)
{
    auto *pNew = static_cast<gglContact *>(ContactFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    IXVmArrayItems *pPhones = reinterpret_cast<IXVmArrayItems *>(ArrayRow(GGLT_CONTACT, 0xCC)->pfnAccessor(Native(pNew), &m_frame, nullptr));
    ASSERT_NE(pPhones, nullptr);
    auto *pPhone = static_cast<gglTelephone *>(TelephoneFactory(nullptr, XMLKIND_ELEMENT, nullptr, kContactPhone)->GetOuter());
    // Append takes the object's machine-side face and returns 0 on success. Releasing the array
    // afterwards does not undo it: the phone stays in the contact.
    ASSERT_EQ(pPhones->Edit()->Append(pPhone->VmFacing(), nullptr), 0u);
    pPhones->Release();
    const int32_t nBad = 17;
    // The kind is set on the test's own pointer after the append. The save below can fail only if
    // the contact holds this same phone and not a copy made earlier.
    ASSERT_EQ(Set(GGLT_TELEPHONE, 0x12F, pPhone, &nBad), 1);
    int32_t n = 0;
    std::memcpy(&n, Get(GGLT_TELEPHONE, 0x12F, pPhone).ab, sizeof(n));
    EXPECT_EQ(n, 17) << "stored unchecked";
    // The kind is checked while the entry is being written, before any request goes out. A refused
    // contact therefore leaves no half-made copy on the server.
    EXPECT_EQ(Save(pNew), DWORD(600054));
    EXPECT_TRUE(Sent().empty());
    pPhone->Release();
    pNew->Release();
}

TEST_F(ContactsClientTest, Saves)
{
    IXVmArray *pContacts = Load();
    gglContact *pAnn = At<gglContact>(pContacts, 0);
    gglContact *pBob = At<gglContact>(pContacts, 1);
    ASSERT_TRUE(pAnn && pBob);
    const std::string edit = "/m8/feeds/contacts/default/full/c1/1";

    /* Unchanged, even with its group array read: true and nothing sent. */
    Keep(pAnn->GetGroups(m_pCall, nullptr));
    EXPECT_EQ(Save(pAnn), 0u);
    // GetGroups builds an array from the memberships. Reading it must not count as a change, or
    // each save after a read would send an update.
    EXPECT_TRUE(Sent().empty()) << (Sent().empty() ? "" : Sent()[0].body);

    /* Two setters: one update, the phone's uri unchanged. */
    Script({{"POST " + edit, {Answer(200, "")}}});
    ASSERT_EQ(SetText(GGLT_CONTACT, 0xC6, pAnn, u"Ann B."), 1);
    ASSERT_EQ(SetText(GGLT_CONTACT, 0xC7, pAnn, u"Moved away"), 1);
    EXPECT_EQ(Save(pAnn), 0u);
    auto sent = Sent();
    // Both setters queue the same contact, so the save sends one update holding both values.
    ASSERT_EQ(sent.size(), 1u);
    kptest::RequestExpect update;
    update.method = "POST";
    update.path = edit;
    update.headerOrder = {"X-HTTP-Method-Override: PUT"};
    update.atom = kptest::AtomExpect{"entry",
                                     {{"title", "Ann B."}, {"content", "Moved away"},
                                      {"gd:phoneNumber[@rel='http://schemas.google.com/g/2005#car']@uri", "tel:+1-555-0100"}},
                                     {{"gContact:groupMembershipInfo", 2}}};
    EXPECT_EQ(kptest::CheckRequest(sent[0], update), "");

    /* The loaded memberships replaced by one: the update holds exactly that one. */
    Server().ClearLog();
    IXVmArray *pOne = Texts({u"http://www.google.com/m8/feeds/groups/user%40example.com/base/6"});
    ASSERT_EQ(Set(GGLT_CONTACT, 0xC8, pAnn, &pOne), 1);
    EXPECT_EQ(Save(pAnn), 0u);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Method, path and header are kept from the first check, and just the expected document is
    // replaced. The edit path is still valid because the first update was answered with an empty
    // body, which left the contact's link as it was.
    update.atom = kptest::AtomExpect{"entry",
                                     {{"gContact:groupMembershipInfo@href", kGroupBase + "6"}},
                                     {{"gContact:groupMembershipInfo", 1}}};
    EXPECT_EQ(kptest::CheckRequest(sent[0], update), "");

    /* A change, then a delete: only the DELETE goes out. */
    Server().ClearLog();
    // Update and delete would both arrive at this route. If the pending title change were sent as
    // well, it would be answered normally, and the request count below would catch it.
    Script({{"POST /m8/feeds/contacts/default/full/c2/1", {Answer(200, "")}}});
    ASSERT_EQ(SetText(GGLT_CONTACT, 0xC6, pBob, u"Robert"), 1);
    CXError error(&gstComponentDesc);
    // The delete has to drop the queued title change, since updating an entry that is about to go
    // serves no purpose.
    EXPECT_EQ(ContactsDeleteContact(&m_connexion, &m_frame, &error, pBob), 1) << kptest::Narrow(error.GetMessageText());
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    kptest::RequestExpect remove;
    remove.method = "POST";
    remove.path = "/m8/feeds/contacts/default/full/c2/1";
    // Asks for the override line after the Authorization header. A body is expected even for a
    // delete, because the request is formally a POST.
    remove.after = "Authorization";
    remove.linesAfter = {"X-HTTP-Method-Override: DELETE"};
    remove.body = "dummy=0";
    EXPECT_EQ(kptest::CheckRequest(sent[0], remove), "");
}

/* An update the server stores (200) but answers with a document that is no entry: a feed, an
 * error list, a page.  Nothing of it is the contact, so the contact keeps what it held (its id
 * and edit link, the values just saved) and its next save is one more update of the same entry,
 * not an insert of a copy. */
TEST_F(ContactsClientTest, AnUpdateAnsweredWithAnotherKindOfDocumentKeepsTheContact)
{
    const std::string edit = "/m8/feeds/contacts/default/full/c1/1";
    // Some of these answers hold an id or a title of their own, such as the error list's "x" and
    // the page's "Service". Taking any of them over would give the contact a wrong identity.
    const std::vector<std::string> answers = {
        Fixture("contacts.xml"),
        "<?xml version='1.0'?><errors xmlns='http://schemas.google.com/g/2005'><error><domain>GData</domain>"
        "<code>internalError</code><id>x</id></error></errors>",
        "<html><head><title>Service</title></head><body><p>Try later</p></body></html>",
        "<feed xmlns='http://www.w3.org/2005/Atom'/>",
    };
    for (const std::string &body : answers) {
        SCOPED_TRACE(body.substr(0, 60));
        // Restores the default routes, so that each round loads a fresh Ann and does not go on
        // with the one changed in the round before.
        Script();
        IXVmArray *pContacts = Load();
        gglContact *pAnn = At<gglContact>(pContacts, 0);
        ASSERT_NE(pAnn, nullptr);
        Script({{"POST " + edit, {Answer(200, body)}}});
        ASSERT_EQ(SetText(GGLT_CONTACT, 0xC6, pAnn, u"Ann B."), 1);
        // The 200 status decides the result: the save counts as done even though its answer cannot
        // be read as the entry.
        EXPECT_EQ(Save(pAnn), 0u);
        EXPECT_EQ(ChildText(pAnn, "id"), "http://www.google.com/m8/feeds/contacts/user%40example.com/base/c1");
        EXPECT_EQ(ChildText(pAnn, "title"), "Ann B.");
        EXPECT_EQ(ChildText(pAnn, "content"), "Met at the fair");

        Server().ClearLog();
        ASSERT_EQ(SetText(GGLT_CONTACT, 0xC6, pAnn, u"Ann C."), 1);
        EXPECT_EQ(Save(pAnn), 0u);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        // The path is the proof: a contact that had lost its edit link would be posted to the feed
        // path, without "/c1/1", and make a second contact.
        EXPECT_EQ(sent[0].path, edit);
    }
}

TEST_F(ContactsClientTest, NewContactsAndGroups)
{
    /* Given two group ids, then an empty array: inserted without membership. */
    Script({{"POST /m8/feeds/contacts/default/full", {Answer(201, Fixture("contact-created.xml"))}}});
    auto *pNew = static_cast<gglContact *>(ContactFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    ASSERT_EQ(SetText(GGLT_CONTACT, 0xC6, pNew, u"New Person"), 1);
    IXVmArray *pTwo = Texts({u"g-a", u"g-b"});
    IXVmArray *pNone = Texts({});
    ASSERT_EQ(Set(GGLT_CONTACT, 0xC8, pNew, &pTwo), 1);
    // The later assignment replaces the earlier one completely, so neither "g-a" nor "g-b" may
    // appear in the insert.
    ASSERT_EQ(Set(GGLT_CONTACT, 0xC8, pNew, &pNone), 1);
    std::string message;
    EXPECT_EQ(Save(pNew, &message), 0u) << message;
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    kptest::RequestExpect insert;
    insert.method = "POST";
    insert.path = "/m8/feeds/contacts/default/full";
    // An insert is a plain POST to the feed, so the override header has to be missing.
    insert.absent = {"X-HTTP-Method-Override"};
    insert.atom = kptest::AtomExpect{"entry", {{"title", "New Person"}}, {{"gContact:groupMembershipInfo", 0}}};
    EXPECT_EQ(kptest::CheckRequest(sent[0], insert), "");
    /* The 201 answer reloaded it: its id, and its group array follows the answer. */
    EXPECT_EQ(ChildText(pNew, "id"), "http://www.google.com/m8/feeds/contacts/user%40example.com/base/c9");
    IXVmArray *pGroups = Keep(pNew->GetGroups(m_pCall, nullptr));
    // The contact was saved with an empty group array, yet one group is expected now. The array
    // must be renewed from the server's answer and not kept from before the save.
    EXPECT_EQ(TextsOf(pGroups), (std::vector<std::string>{kGroupBase + "g1"}));

    /* A copy shares the group array; Clear drops it. */
    auto *pCopy = static_cast<gglContact *>(ContactFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    pCopy->CopyFrom(pNew);
    IXVmArray *pShared = Keep(pCopy->GetGroups(m_pCall, nullptr));
    EXPECT_EQ(pShared, pGroups);
    pCopy->Clear();
    IXVmArray *pFresh = Keep(pCopy->GetGroups(m_pCall, nullptr));
    // pGroups is still held by the fixture, so its address cannot have been reused, and a
    // different pointer proves a different array. Clearing the copy does not touch the array it
    // shared with pNew.
    EXPECT_NE(pFresh, pGroups);
    EXPECT_EQ(pFresh->Count(), 0);
    pCopy->Release();

    /* Deleting a never-saved contact: 600028, no contacts request. */
    Server().ClearLog();
    auto *pNever = static_cast<gglContact *>(ContactFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    CXError error(&gstComponentDesc);
    // A contact that was never saved has no entry on the server to delete, so the call is refused
    // with 0 and an error id before anything is sent.
    EXPECT_EQ(ContactsDeleteContact(&m_connexion, &m_frame, &error, pNever), 0);
    EXPECT_EQ(error.GetErrorId(), DWORD(600028));
    EXPECT_TRUE(Sent().empty());
    pNever->Release();
    pNew->Release();

    /* Groups: an unchanged loaded group sends nothing at commit; a new one is posted to the
     * groups feed. */
    CXError listError(&gstComponentDesc);
    IXVmArray *pAll = Keep(ContactsListAllGroups(&m_connexion, m_pCall, &listError));
    ASSERT_TRUE(pAll && pAll->Count() == 3);
    Server().ClearLog();
    CXError commitError(&gstComponentDesc);
    // Committing a group without changes counts as success, not as an error, and costs no request.
    EXPECT_EQ(ContactsCommitGroup(&m_connexion, m_pCall, &commitError, At<gglGroupeContact>(pAll, 0)), 1);
    EXPECT_TRUE(Sent().empty());
    Script({{"POST /m8/feeds/groups/default/full", {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'><id>gn</id></entry>")}}});
    auto *pGroup = static_cast<gglGroupeContact *>(GroupeContactFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    ASSERT_EQ(SetText(GGLT_GROUPE_CONTACT, 0x136, pGroup, u"Club"), 1);
    EXPECT_EQ(ContactsCommitGroup(&m_connexion, m_pCall, &commitError, pGroup), 1);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/m8/feeds/groups/default/full");
    // The answer is a bare entry with nothing but an id. Reading "gn" back shows that the group
    // took it over and is now tied to the stored entry.
    EXPECT_EQ(ChildText(pGroup, "id"), "gn");
    pGroup->Release();
}

TEST_F(ContactsClientTest, BothPhonePropertiesShowTheSamePhones)
{
    IXVmArray *pContacts = Load();
    gglContact *pAnn = At<gglContact>(pContacts, 0);
    ASSERT_NE(pAnn, nullptr);
    // The accessor returns the array under another pointer type, hence the cast. Each call hands
    // out a reference that the test releases itself, as these arrays do not go through Keep.
    auto *p1 = reinterpret_cast<IXVmArrayItems *>(ArrayRow(GGLT_CONTACT, 0xCC)->pfnAccessor(Native(pAnn), &m_frame, nullptr));
    auto *p2 = reinterpret_cast<IXVmArrayItems *>(ArrayRow(GGLT_CONTACT, 0xD0)->pfnAccessor(Native(pAnn), &m_frame, nullptr));
    ASSERT_TRUE(p1 && p2);
    ASSERT_EQ(p1->Count(), 2);
    ASSERT_EQ(p2->Count(), 2);
    for (int n = 0; n < 2; ++n) {
        IXLangGeneric *a = p1->GetAt(n), *b = p2->GetAt(n);
        // Both arrays must return the same object, not equal ones, so a change made through one
        // property is seen through the other. GetAt adds a reference each time, which is why both
        // are released.
        EXPECT_EQ(a, b);
        for (IXLangGeneric *p : {a, b})
            if (p)
                p->Release();
    }
    p1->Release();
    p2->Release();
    // The remaining array properties of a contact. Ann has one element behind each of them, so a
    // row wired to the phones would show 2.
    for (DWORD dwId : {0xCBu, 0xCDu, 0xCEu, 0xCFu}) {
        auto *p = reinterpret_cast<IXVmArrayItems *>(ArrayRow(GGLT_CONTACT, dwId)->pfnAccessor(Native(pAnn), &m_frame, nullptr));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Count(), 1) << dwId;
        p->Release();
    }
}

TEST_F(ContactsClientTest, TheLanguageFunctionsReachTheClient)
{
    struct Case {
        EGglOp eOp;
        int nArgs;
        const WCHAR *pszText;
        const char *pszPath;
    } const cases[] = {{GGLOP_ContactsListNoGroup, 0, nullptr, "/m8/feeds/contacts/default/full"},
                       {GGLOP_ContactsQuery, 1, u"q=x", "/m8/feeds/contacts/default/full"},
                       {GGLOP_ContactsListAllGroups, 0, nullptr, "/m8/feeds/groups/default/full"}};
    for (const Case &c : cases) {
        Server().ClearLog();
        // Fills the call record as the language runtime would, with the connection as the object
        // the function is called on. The object goes through CXLanguageObjectBase for the same
        // reason as in Native().
        STGglOpCall call;
        call.eOp = c.eOp;
        call.bConnectionForm = true;
        call.pObject = static_cast<CXLanguageObjectBase *>(&m_connexion);
        call.pCall = m_pCall;
        call.pFrame = &m_frame;
        CXError error(&gstComponentDesc);
        call.pError = &error;
        // The number of arguments is given twice, as declared and as supplied. They are equal
        // here, so no optional argument is left out.
        call.nArgs = call.nSupplied = c.nArgs;
        if (c.pszText)
            call.aArgs[0].pszWide = c.pszText;
        GglDefaultOperations(&call);
        EXPECT_EQ(error.GetErrorId(), 0u);
        ASSERT_NE(call.pResult, nullptr);
        // The result comes back untyped and with a reference that the caller owns, so it is handed
        // to Keep to be released with the test.
        Keep(static_cast<IXVmArray *>(call.pResult));
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].path, c.pszPath);
    }
}

} // namespace

/* A listing read as its answer's charset says, from the Content-Type or else the XML
 * declaration: Latin-1 and Windows letters come back as the server sent them, not as U+FFFD;
 * a charset that cannot be read is 600003 and no array, not a contact of replaced letters. */
TEST_F(ContactsClientTest, AListingIsReadInTheCharsetItsAnswerNames)
{
    // Joins raw bytes without converting them. The same title byte can so be sent under different
    // charset names, and the declaration may contradict the header.
    auto feed = [](const std::string &declaration, const std::string &title) {
        return declaration + "<feed xmlns='http://www.w3.org/2005/Atom'><entry><id>i</id><title type='text'>" + title +
               "</title></entry></feed>";
    };
    const std::pair<std::string, std::string> latin1Type = {"Content-Type", "application/atom+xml; charset=ISO-8859-1"};
    struct Case {
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        DWORD dwError;
        std::u16string title;
    };
    // Where header and declaration disagree, the header wins: the bytes C3 A9 under a UTF-8 header
    // read as one é, although the declaration says Latin-1. Byte 80 in windows-1252 and byte A4 in
    // ISO-8859-15 both give the euro sign, which plain Latin-1 would not.
    const std::vector<Case> cases = {
        {feed("", "Ren\xE9 \xC0"), {latin1Type}, 0, u"Ren\u00E9 \u00C0"},
        {feed("<?xml version='1.0' encoding='iso-8859-1'?>", "Ren\xE9"), {}, 0, u"Ren\u00E9"},
        {feed("<?xml version='1.0' encoding='UTF-8'?>", "Ren\xE9"),
         {{"Content-Type", "application/atom+xml;charset=\"latin1\""}}, 0, u"Ren\u00E9"},
        {feed("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "\x80 5"), {}, 0, u"\u20AC 5"},
        {feed("", "\xA4 5"), {{"Content-Type", "application/atom+xml; charset=ISO-8859-15"}}, 0, u"\u20AC 5"},
        {feed("<?xml version='1.0' encoding='ISO-8859-1'?>", "Ren\xC3\xA9"),
         {{"Content-Type", "application/atom+xml; charset=UTF-8"}}, 0, u"Ren\u00E9"},
        {feed("", "Ren\xE9"), {{"Content-Type", "application/atom+xml; charset=x-unheard-of"}}, 600003, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.substr(0, 50));
        Script({{kContactsRoute, {Answer(200, c.body, c.headers)}}});
        CXError error(&gstComponentDesc);
        IXVmArray *p = Keep(ContactsList(&m_connexion, m_pCall, &error, u"", 1, 0));
        EXPECT_EQ(error.GetErrorId(), c.dwError);
        if (c.dwError) {
            // The unknown charset gives no array at all, so a program cannot take a damaged title
            // for a real one and save it back.
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_TRUE(p && p->Count() == 1);
        gglContact *pContact = At<gglContact>(p, 0);
        ASSERT_NE(pContact, nullptr);
        CXSharedString text;
        CXError local(&gstComponentDesc);
        // Asserted on its own because the next line dereferences the child; an entry without a
        // title would otherwise end the test run instead of failing this test.
        ASSERT_NE(pContact->GetChild("title", 0), nullptr);
        pContact->GetChild("title", 0)->GetText(&text, &local);
        EXPECT_TRUE(std::u16string(text.pszText()) == c.title) << kptest::Narrow(text.pszText());
    }
}
