/*
 * The contacts service's element classes on the stand-in's documents, without the network: a
 * contacts feed binds its entries and their kind elements; rel texts read as table indexes
 * (case ignored), indexes write the table's URIs (one table for rel and protocol), a rel outside
 * the table stays as loaded; memberships read their "href" in document order; a change below a
 * contact queues the contact's update; the committed entry reads back in Python's xml.etree.
 */
#include "ContactElements.h"
#include "GglTypeRegistry.h"
#include "PythonOracle.h"
#include "XmlTestFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One entry holds one element of each kind plus two memberships, so index 0 reaches each kind. The
// rel values cover the table's edges: the e-mail rel is the work URI in capitals, the phone's
// "#car" has no index, and the im element has a protocol but no rel.
const char *const kFeed =
    "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'"
    " xmlns:gContact='http://schemas.google.com/contact/2008'"
    " xmlns:openSearch='http://a9.com/-/spec/opensearchrss/1.0/'>"
    "<openSearch:totalResults>1</openSearch:totalResults>"
    "<entry><id>c1</id><title>Ann</title><link rel='edit' href='https://h/c1/edit'/>"
    "<gd:email rel='HTTP://SCHEMAS.GOOGLE.COM/G/2005#WORK' address='a@x' primary='true'/>"
    "<gd:im protocol='http://schemas.google.com/g/2005#JABBER' address='ann@j'/>"
    "<gd:phoneNumber rel='http://schemas.google.com/g/2005#car' uri='tel:+1-555'>555</gd:phoneNumber>"
    "<gd:postalAddress rel='http://schemas.google.com/g/2005#home'>1 Rd</gd:postalAddress>"
    "<gd:organization rel='http://schemas.google.com/g/2005#work'><gd:orgName>Acme</gd:orgName>"
    "<gd:orgTitle>Boss</gd:orgTitle></gd:organization>"
    "<gContact:groupMembershipInfo href='g1'/><gContact:groupMembershipInfo href='g2'/>"
    "</entry></feed>";

// GetChild finds an XML attribute such as "rel" by name, just as it finds a child element. A null
// result covers a missing parent, a missing child and a child of another class, so callers need
// one null check before they read m_value.
CXXmlIntegerElement *IntegerChild(CXXmlComplexElement *pParent, const char *pszName)
{
    IXXmlElement *pChild = pParent ? pParent->GetChild(pszName, 0) : nullptr;
    return pChild ? dynamic_cast<CXXmlIntegerElement *>(static_cast<CXXmlElement *>(pChild)) : nullptr;
}

/* Sets an integer attribute the way the property setters do: made when missing, marked. */
void SetInteger(CXXmlComplexElement *pParent, const char *pszName, int32_t nValue)
{
    IXXmlElement *pChild = pParent->GetOrCreateChild(pszName, 0);
    // In this void helper a failed ASSERT leaves the helper alone: the failure is recorded, but
    // the calling test goes on with the value unset.
    ASSERT_NE(pChild, nullptr);
    auto *pInteger = dynamic_cast<CXXmlIntegerElement *>(static_cast<CXXmlElement *>(pChild));
    ASSERT_NE(pInteger, nullptr);
    // Setting m_value does not mark the attribute as present, so SetPresent follows it. QueueSave
    // is called on the element that owns the attribute, and from there the change reaches the
    // contact's queue.
    pInteger->m_value = nValue;
    pInteger->SetPresent();
    pParent->QueueSave();
}

// Holds one reference each to the document, its root node and the feed bound to that node. The
// pointers that Contact() and Kind() return are borrowed from the feed, so tests do not release
// them and must not use them after TearDown.
class ContactElementsTest : public XmlFixture {
protected:
    void SetUp() override
    {
        XmlFixture::SetUp();
        // Gives each type the tests use its own id, 7000 plus its type number, stored in the
        // type's row. The rows outlive a single test, which is why TearDown clears the ids again.
        for (int n : {int(GGLT_CONTACT), int(GGLT_GROUPE_CONTACT), int(GGLT_EMAIL), int(GGLT_MESSAGERIE),
                      int(GGLT_SOCIETE), int(GGLT_TELEPHONE), int(GGLT_ADRESSE)}) {
            const STTypeDefRow *pRow = pGglTypeDef(n);
            if (pRow && pRow->pfnStoreId)
                pRow->pfnStoreId(DWORD(7000 + n));
        }
        m_pDoc = XmlParseText(U16(kFeed).c_str());
        ASSERT_NE(m_pDoc, nullptr);
        m_pRoot = m_pDoc->GetNode(0);
        // Passing a node makes the factory bind the feed to loaded XML; with a null node, as in
        // the later tests, it makes a new element. The factory returns an interface pointer, and
        // GetOuter leads from it to the object that can be cast to the concrete class.
        IXXmlElement *pFeed = ContactFeedFactory(m_pRoot, XMLKIND_ELEMENT, nullptr, "feed");
        ASSERT_NE(pFeed, nullptr);
        m_pFeed = static_cast<CXContactFeed *>(pFeed->GetOuter());
    }
    void TearDown() override
    {
        // The null checks matter because gtest runs TearDown even after a fatal failure in SetUp,
        // when the later members are still null. References are released in the reverse of the
        // order in which they were taken.
        if (m_pFeed)
            m_pFeed->Release();
        if (m_pRoot)
            m_pRoot->Release();
        if (m_pDoc)
            m_pDoc->Release();
        GglClearTypeIds();
        XmlFixture::TearDown();
    }
    // Neither accessor checks for null: they rely on kFeed holding an entry and the kind asked
    // for. Both take index 0, the first element of that name.
    gglContact *Contact() { return static_cast<gglContact *>(m_pFeed->GetChild("entry", 0)->GetOuter()); }
    CXXmlComplexElement *Kind(const char *pszName) { return Contact()->GetChild(pszName, 0)->GetOuter(); }

    IXXmlDocument *m_pDoc = nullptr;
    IXXmlNode *m_pRoot = nullptr;
    CXContactFeed *m_pFeed = nullptr;
};

TEST_F(ContactElementsTest, LoadedValuesAndKinds)
{
    gglContact *pContact = Contact();
    EXPECT_EQ(pContact->GetServiceIndex(), CONTACTS_SERVICE);
    // An entry bound to a loaded node is not new. NewEntriesAndTheirClassFeeds checks the opposite
    // for an entry made without a node.
    EXPECT_EQ(pContact->IsNew(), 0);
    EXPECT_EQ(TextOf(pContact->GetChild("title", 0)), "Ann");
    EXPECT_EQ(TextOf(m_pFeed->GetChild("openSearch:totalResults", 0)), "1");

    // Expected state after loading: the table index and whether the attribute counts as present.
    // For example, the "#JABBER" protocol must read as 16 and primary='true' as 1.
    struct {
        const char *pszElement, *pszAttribute;
        int32_t nIndex;
        bool bPresent;
    } const rows[] = {
        {kContactEmail, "rel", 3, true},          /* the work URI in capitals */
        {kContactEmail, "primary", 1, true},
        {kContactIm, "protocol", 16, true},       /* #JABBER */
        {kContactPhone, "rel", 0, false},         /* "#car": not in the table, left absent */
        {kContactAddress, "rel", 1, true},
        {kContactOrganization, "rel", 3, true},
    };
    for (const auto &row : rows) {
        CXXmlIntegerElement *pValue = IntegerChild(Kind(row.pszElement), row.pszAttribute);
        ASSERT_NE(pValue, nullptr) << row.pszElement << " " << row.pszAttribute;
        EXPECT_EQ(pValue->m_value, row.nIndex) << row.pszElement << " " << row.pszAttribute;
        // Presence is checked apart from the value because a rel outside the table leaves m_value
        // at 0. For the "#car" phone the pair must be 0 and not present.
        EXPECT_EQ(pValue->bPresent(), row.bPresent) << row.pszElement << " " << row.pszAttribute;
    }
    EXPECT_EQ(TextOf(Kind(kContactPhone)), "555") << "a phone's own text is its number";
    EXPECT_EQ(TextOf(Kind(kContactPhone)->GetChild("uri", 0)), "tel:+1-555");
    EXPECT_EQ(TextOf(Kind(kContactAddress)), "1 Rd");
    EXPECT_EQ(TextOf(Kind(kContactOrganization)->GetChild("gd:orgTitle", 0)), "Boss");

    /* Memberships: the href values in document order. */
    CXXmlElementList *pMemberships = pContact->FindChild(kContactMembership);
    ASSERT_NE(pMemberships, nullptr);
    // The count is asserted first because At(0) and At(1) are dereferenced below. The membership
    // elements have no text in the XML, so "g1" and "g2" can only come from their href attributes.
    ASSERT_EQ(pMemberships->Count(), 2u);
    EXPECT_EQ(TextOf(pMemberships->At(0)), "g1");
    EXPECT_EQ(TextOf(pMemberships->At(1)), "g2");
}

TEST_F(ContactElementsTest, KindChangesQueueTheContactAndCommitAsPythonReadsThem)
{
    gglContact *pContact = Contact();
    SetInteger(Kind(kContactEmail), "rel", 6);   /* the mobile URI */
    SetInteger(Kind(kContactIm), "protocol", 1); /* one table: the home URI in a protocol */
    // Two attributes on two different kind elements have changed by now, yet the queue holds one
    // item, because both changes are passed up to the same contact and merged there.
    ASSERT_EQ(pContact->PendingChanges().Count(), 1u) << "one update of the contact however often changed";
    // The cast brings the contact to the base type that GetTarget is compared with, so both sides
    // are addresses of the same base part.
    EXPECT_EQ(pContact->PendingChanges().At(0)->GetTarget(), static_cast<CXXmlComplexElement *>(pContact));
    ASSERT_EQ(pContact->SetChildText("title", u"Ann B"), 1);

    CXError error(&gstComponentDesc);
    // Commit needs no server here: it writes the changed values into the contact's own node, which
    // is then turned into text and handed to Python.
    pContact->Commit(&error);
    EXPECT_EQ(error.GetErrorId(), 0u);
    CXSharedString xml;
    ASSERT_EQ(XmlDocumentToText(pContact->Node(), &xml, &error), 1);
    std::string output;
    // The script looks elements up by namespace URI, not by prefix, so it finds them only if the
    // written document still binds its prefixes to the right namespaces. It opens its first
    // argument as a file.
    ASSERT_TRUE(kptest::RunPython(
        "import sys, xml.etree.ElementTree as E\n"
        "g = '{http://schemas.google.com/g/2005}'\n"
        "c = '{http://schemas.google.com/contact/2008}'\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "print(r.find('{http://www.w3.org/2005/Atom}title').text)\n"
        "print(r.find(g + 'email').get('rel'))\n"
        "print(r.find(g + 'im').get('protocol'))\n"
        "p = r.find(g + 'phoneNumber')\n"
        "print(p.get('rel'), p.get('uri'), p.text)\n"
        "print([m.get('href') for m in r.findall(c + 'groupMembershipInfo')])\n",
        Bytes(xml), output));
    // Index 6 must come out as the mobile URI and index 1 as the home URI. The phone was not
    // touched, so its "#car" rel, uri and number have to come through the commit unchanged,
    // although "#car" was not present as an index.
    EXPECT_EQ(output, "Ann B\n"
                      "http://schemas.google.com/g/2005#mobile\n"
                      "http://schemas.google.com/g/2005#home\n"
                      "http://schemas.google.com/g/2005#car tel:+1-555 555\n"
                      "['g1', 'g2']\n")
        << Bytes(xml);
}

TEST_F(ContactElementsTest, MembershipWriteReplacesTheLoadedNodes)
{
    /* Two loaded memberships replaced by one: the update carries exactly that one. */
    gglContact *pContact = Contact();
    const WCHAR *const hrefs[] = {u"g3"};
    // The write takes effect on the element list at once: the count is 1 before any commit. Commit
    // then carries the list into the node even though the change queue is empty.
    ASSERT_TRUE(pContact->WriteMemberships(hrefs, 1));
    EXPECT_EQ(pContact->PendingChanges().Count(), 0u) << "a membership write queues nothing by itself";
    ASSERT_EQ(pContact->FindChild(kContactMembership)->Count(), 1u);
    CXError error(&gstComponentDesc);
    pContact->Commit(&error);
    CXSharedString xml;
    ASSERT_EQ(XmlDocumentToText(pContact->Node(), &xml, &error), 1);
    std::string output;
    ASSERT_TRUE(kptest::RunPython("import sys, xml.etree.ElementTree as E\n"
                                  "r = E.parse(sys.argv[1]).getroot()\n"
                                  "print([m.get('href') for m in r.findall("
                                  "'{http://schemas.google.com/contact/2008}groupMembershipInfo')])\n",
                                  Bytes(xml), output));
    // Adding to the loaded nodes instead of replacing them would print g1 and g2 here as well.
    EXPECT_EQ(output, "['g3']\n") << Bytes(xml);

    /* A new contact given two groups, then none, holds no membership. */
    IXXmlElement *p = ContactFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry");
    ASSERT_NE(p, nullptr);
    auto *pNew = static_cast<gglContact *>(p->GetOuter());
    const WCHAR *const two[] = {u"g1", u"g2"};
    ASSERT_TRUE(pNew->WriteMemberships(two, 2));
    EXPECT_EQ(pNew->FindChild(kContactMembership)->Count(), 2u);
    // A null array with count 0 is the valid way to remove all memberships. The list object
    // remains and can still be found, but it is empty and reports itself absent.
    ASSERT_TRUE(pNew->WriteMemberships(nullptr, 0));
    EXPECT_EQ(pNew->FindChild(kContactMembership)->Count(), 0u);
    EXPECT_EQ(pNew->FindChild(kContactMembership)->IsAbsent(), 1);
    pNew->Release();
}

TEST_F(ContactElementsTest, RemovedPhoneAndUnknownIndexInTheUpdate)
{
    /* A phone removed through the contact's array leaves the update; an e-mail kind outside the
     * table raises the rel error and keeps the loaded text. */
    gglContact *pContact = Contact();
    IXVmArrayItems *pPhones = CXTelephoneArray::Create(pContact);
    ASSERT_NE(pPhones, nullptr);
    ASSERT_EQ(pPhones->Count(), 1);
    // The array's edit calls return 0 on success, unlike SetChildText and XmlDocumentToText, which
    // return 1.
    EXPECT_EQ(pPhones->Edit()->RemoveAt(0), 0u);
    EXPECT_EQ(pPhones->Count(), 0);
    pPhones->Release();
    EXPECT_EQ(pContact->PendingChanges().Count(), 1u) << "the contact's update";
    // Setting an index outside the table succeeds; the value is judged when Commit has to turn it
    // into a URI.
    SetInteger(Kind(kContactEmail), "rel", 17);

    CXError error(&gstComponentDesc);
    pContact->Commit(&error);
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_REL_VALUE));
    CXSharedString xml;
    // A second error object keeps the result of writing the text apart from the rel error that
    // Commit left in the first one.
    CXError local(&gstComponentDesc);
    ASSERT_EQ(XmlDocumentToText(pContact->Node(), &xml, &local), 1);
    std::string output;
    ASSERT_TRUE(kptest::RunPython("import sys, xml.etree.ElementTree as E\n"
                                  "g = '{http://schemas.google.com/g/2005}'\n"
                                  "r = E.parse(sys.argv[1]).getroot()\n"
                                  "print(len(r.findall(g + 'phoneNumber')), r.find(g + 'email').get('rel'))\n",
                                  Bytes(xml), output));
    // The rel error does not undo the rest of the commit: the phone is gone, and the e-mail keeps
    // its loaded rel in its original capitals, not rewritten in the table's spelling.
    EXPECT_EQ(output, "0 HTTP://SCHEMAS.GOOGLE.COM/G/2005#WORK\n") << Bytes(xml);
}

TEST_F(ContactElementsTest, NewEntriesAndTheirClassFeeds)
{
    struct {
        PFN_XML_FACTORY pfn;
        const char16_t *pszPath;
    } const rows[] = {
        {ContactFactory, CONTACTS_FEED_PATH},
        {GroupeContactFactory, CONTACT_GROUPS_FEED_PATH},
    };
    for (const auto &row : rows) {
        IXXmlElement *p = row.pfn(nullptr, XMLKIND_ELEMENT, nullptr, "entry");
        ASSERT_NE(p, nullptr);
        // Contacts and groups share this base class, so one loop can check both. What differs
        // between them here is the feed path that OwnFeedUrl reports.
        auto *pEntry = dynamic_cast<CXXmlBoundEntry *>(p->GetOuter());
        ASSERT_NE(pEntry, nullptr);
        EXPECT_EQ(pEntry->IsNew(), 1);
        EXPECT_EQ(pEntry->GetServiceIndex(), CONTACTS_SERVICE);
        CXSharedString url;
        pEntry->OwnFeedUrl(&url);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(url.pszText())), std::u16string(row.pszPath));
        pEntry->Release();
    }
    /* A kind element of no contact queues nothing anywhere. */
    IXXmlElement *pPhone = TelephoneFactory(nullptr, XMLKIND_ELEMENT, nullptr, kContactPhone);
    ASSERT_NE(pPhone, nullptr);
    // Without a contact above it, the phone gets itself back from QueueSave, and no update is
    // queued.
    EXPECT_EQ(pPhone->GetOuter()->QueueSave(), pPhone->GetOuter());
    pPhone->Release();
}

} // namespace
