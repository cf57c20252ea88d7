/*
 * Complex elements on a small Atom feed: loading through the foundation registries, prefixes and
 * bare names, lists in document order, writing and committing (seen in the manager's node log),
 * copies and clones, who a created child's owner is, and children a program keeps after their
 * holder let them go (run under ASan: a dangling owner would be a use after free).
 */
#include "GglAuteur.h"
#include "XmlElementArena.h"
#include "XmlRowIndex.h"
#include "XmlTestFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const char *const kFeed =
    "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'"
    " xmlns:g='http://schemas.google.com/g/2005' xmlns:x='urn:x'>"
    "<entry><id>one</id><title type='text'>First</title>"
    "<link rel='self' type='application/atom+xml' href='u-self'/><link x:rel='edit' href='u-edit'/>"
    "<category scheme='s' term='t' label='l'/><author><name>Ann</name><email>a@x</email></author>"
    "<generator version='1' uri='g-uri'>Gen</generator><content type='text' src='c-src'>Body</content>"
    "<gd:email address='e1'/><g:email address='e2'/><unknown>kept</unknown></entry>"
    "<entry><id>two</id></entry></feed>";

/* A test entry: the foundation's classes under their Atom names, and a count of saves queued. */
class TestEntry : public CXXmlComplexElement {
public:
    TestEntry();
    PFN_XML_FACTORY GetFactory() const override;
    CXXmlComplexElement *QueueSave() override
    {
        ++nSaves;
        return this;
    }
    int nSaves = 0;
};

const gstChildDef kEntryRows[] = {
    {"id", XmlStringFactory, 0},       {"title", XmlTextConstructFactory, 0},
    {"link", XmlLinkFactory, 0},       {"category", XmlCategoryFactory, 0},
    {"author", XmlAuteurFactory, 0},   {"generator", XmlGeneratorFactory, 0},
    {"content", XmlContentFactory, 0}, {"gd:email", XmlStringFactory, 0},
};

IXXmlElement *TestEntryFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<TestEntry>(n, k, o, psz);
}
TestEntry::TestEntry() : CXXmlComplexElement(kEntryRows, sizeof(kEntryRows) / sizeof(kEntryRows[0])) {}
PFN_XML_FACTORY TestEntry::GetFactory() const { return TestEntryFactory; }

/* The same with a bare "email" row. */
class BareEmailEntry : public CXXmlComplexElement {
public:
    BareEmailEntry();
    PFN_XML_FACTORY GetFactory() const override;
};
const gstChildDef kBareRows[] = {{"email", XmlStringValueAttributeFactory, 0}};
IXXmlElement *BareEmailFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<BareEmailEntry>(n, k, o, psz);
}
BareEmailEntry::BareEmailEntry() : CXXmlComplexElement(kBareRows, 1) {}
PFN_XML_FACTORY BareEmailEntry::GetFactory() const { return BareEmailFactory; }

class TestFeed : public CXXmlComplexElement {
public:
    TestFeed();
    PFN_XML_FACTORY GetFactory() const override;
    CXXmlComplexElement *QueueSave() override
    {
        ++nSaves;
        return this;
    }
    int nSaves = 0;
};
const gstChildDef kFeedRows[] = {{"entry", TestEntryFactory, 0}};
IXXmlElement *TestFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<TestFeed>(n, k, o, psz);
}
TestFeed::TestFeed() : CXXmlComplexElement(kFeedRows, 1) {}
PFN_XML_FACTORY TestFeed::GetFactory() const { return TestFeedFactory; }

CXXmlElement *BaseOf(IXXmlElement *p) { return static_cast<CXXmlElement *>(p); }

std::string ChildText(IXXmlElement *pParent, const char *pszName, int nIndex = 0)
{
    return pParent ? TextOf(pParent->GetChild(pszName, nIndex)) : "<no parent>";
}

class XmlComplexElementTest : public XmlFixture {
protected:
    void SetUp() override
    {
        XmlFixture::SetUp();
        m_pDoc = XmlParseText(U16(kFeed).c_str());
        ASSERT_NE(m_pDoc, nullptr);
        m_pRoot = m_pDoc->GetNode(0);
        m_pFeed = static_cast<TestFeed *>(TestFeedFactory(m_pRoot, XMLKIND_ELEMENT, nullptr, "feed")->GetOuter());
        m_pEntry = static_cast<TestEntry *>(m_pFeed->GetChild("entry", 0)->GetOuter());
    }
    void TearDown() override
    {
        if (m_pFeed)
            m_pFeed->Release();
        if (m_pRoot)
            m_pRoot->Release();
        if (m_pDoc)
            m_pDoc->Release();
        XmlFixture::TearDown();
    }

    IXXmlDocument *m_pDoc = nullptr;
    IXXmlNode *m_pRoot = nullptr;
    TestFeed *m_pFeed = nullptr;
    TestEntry *m_pEntry = nullptr;
};

TEST_F(XmlComplexElementTest, FoundationRegistriesBindChildrenAndAttributes)
{
    struct Case {
        const char *pszChild;
        const char *pszGrandchild; /* null: the child's own text */
        std::string expected;
    } const cases[] = {
        {"id", nullptr, "one"},
        {"title", nullptr, "First"},
        {"title", "type", "text"},
        {"link", "rel", "self"},
        {"link", "type", "application/atom+xml"},
        {"link", "href", "u-self"},
        {"category", "scheme", "s"},
        {"category", "term", "t"},
        {"category", "label", "l"},
        {"author", "name", "Ann"},
        {"author", "email", "a@x"},
        {"generator", nullptr, "Gen"},
        {"generator", "version", "1"},
        {"generator", "uri", "g-uri"},
        {"content", nullptr, "Body"},
        {"content", "type", "text"},
        {"content", "src", "c-src"},
    };
    for (const Case &c : cases) {
        IXXmlElement *pChild = m_pEntry->GetChild(c.pszChild, 0);
        ASSERT_NE(pChild, nullptr) << c.pszChild;
        EXPECT_EQ(c.pszGrandchild ? ChildText(pChild, c.pszGrandchild) : TextOf(pChild), c.expected)
            << c.pszChild << " " << (c.pszGrandchild ? c.pszGrandchild : "");
    }
    /* The class slots, the valued ones with the text part's too. */
    CXXmlNodeInfo info{};
    m_pEntry->GetChild("title", 0)->QueryClass(&info);
    EXPECT_NE(info.apSlots[XMLCLASS_TEXT_CONSTRUCT], nullptr);
    EXPECT_NE(info.apSlots[XMLCLASS_STRING], nullptr);
    CXXmlNodeInfo link{};
    m_pEntry->GetChild("link", 0)->QueryClass(&link);
    EXPECT_NE(link.apSlots[XMLCLASS_LINK], nullptr);
    EXPECT_EQ(link.apSlots[XMLCLASS_STRING], nullptr);
    CXXmlNodeInfo author{};
    m_pEntry->GetChild("author", 0)->QueryClass(&author);
    EXPECT_NE(author.apSlots[XMLCLASS_AUTEUR], nullptr);
}

TEST_F(XmlComplexElementTest, PrefixesBareNamesAndDocumentOrder)
{
    /* gd:email binds through its row; g:email (a prefix of the document's own) does not. */
    EXPECT_EQ(m_pEntry->FindChild("gd:email")->Count(), 1u);
    EXPECT_EQ(ChildText(m_pEntry, "gd:email"), "");
    EXPECT_EQ(m_pEntry->FindChild("email"), nullptr);
    IXXmlNode *pEntryNode = BaseOf(m_pEntry)->Node();
    IXXmlElement *pBare = BareEmailFactory(pEntryNode, XMLKIND_ELEMENT, nullptr, "entry");
    CXXmlElementList *pList = pBare->GetOuter()->FindChild("email");
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->Count(), 2u); /* g:email too, through the bare-name row */
    pBare->Release();

    /* A namespaced attribute is found by its bare name, and reads and writes the attribute it
     * was found as. */
    IXXmlElement *pEditRel = m_pEntry->GetChild("link", 1)->GetChild("rel", 0);
    EXPECT_EQ(TextOf(pEditRel), "edit");
    CXError error(&gstComponentDesc);
    ASSERT_EQ(pEditRel->SetText(u"edit-media", &error), 1);
    EXPECT_EQ(pEditRel->Commit(&error), 1);
    IXXmlNode *pEditNode = BaseOf(m_pEntry->GetChild("link", 1))->Node();
    EXPECT_STREQ(pEditNode->GetAttribute("x:rel"), "edit-media");
    EXPECT_EQ(pEditNode->GetAttribute("rel"), nullptr);
    /* Two nodes of a name: one list in document order. */
    EXPECT_EQ(m_pEntry->FindChild("link")->Count(), 2u);
    EXPECT_EQ(ChildText(m_pEntry->GetChild("link", 1), "href"), "u-edit");
    EXPECT_EQ(ChildText(m_pFeed->GetChild("entry", 1), "id"), "two");
    EXPECT_EQ(m_pFeed->GetChild("entry", 2), nullptr);

    /* No node, or no rows: no children. */
    IXXmlElement *pFree = TestEntryFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry");
    EXPECT_EQ(pFree->GetOuter()->ListCount(), 0u);
    pFree->Release();
    IXXmlElement *pNoRows = XmlMakeComplex<BareEmailEntry>(nullptr, 0, nullptr, "x");
    EXPECT_EQ(pNoRows->GetOuter()->ListCount(), 0u);
    pNoRows->Release();
    EXPECT_EQ(m_pEntry->GetDescriptorFlag("link"), 0u);
    EXPECT_EQ(m_pEntry->GetChild("link", 0)->GetOuter()->GetDescriptorFlag("href"), 1u);
    EXPECT_EQ(m_pEntry->GetDescriptorFlag("missing"), 0u);
}

TEST_F(XmlComplexElementTest, ListsWithoutANameFailAndFailedWritesRemoveTheirNode)
{
    CXError error(&gstComponentDesc);
    IXXmlNode *pTarget = nullptr;
    ASSERT_EQ(m_pRoot->CreateChildElement("scratch", &pTarget), 1);

    /* A list without a name cannot write. */
    CXXmlElementList *pEmptyName = CXXmlElementList::Create("", nullptr);
    pEmptyName->AddRef();
    EXPECT_EQ(pEmptyName->WriteNode(pTarget, 0, &error), 0);
    pEmptyName->Release();

    /* A failed write removes the node made for it. */
    CXXmlElementList *pList = CXXmlElementList::Create("bad", nullptr);
    pList->AddRef();
    IXXmlElement *pBad = XmlRelFactory(nullptr, XMLKIND_ELEMENT, nullptr, "bad");
    static_cast<CXXmlRelAttribute *>(dynamic_cast<CXXmlValueElement *>(pBad))->m_value = 17;
    pList->Append(pBad);
    Vm().ClearLogs();
    CXError writeError(&gstComponentDesc);
    EXPECT_EQ(pList->WriteNode(pTarget, 0, &writeError), 0);
    EXPECT_EQ(NodeWrites(), (std::vector<std::string>{"33 bad=", "37 bad="}));
    pList->Release();
    pTarget->Release();
}

TEST_F(XmlComplexElementTest, AListOfAbsentElementsWritesNothingAndSucceeds)
{
    /* A rel left absent by an unknown URI. */
    CXError error(&gstComponentDesc);
    IXXmlNode *pTarget = nullptr;
    ASSERT_EQ(m_pRoot->CreateChildElement("scratch", &pTarget), 1);
    IXXmlNode *pRelNode = nullptr;
    ASSERT_EQ(pTarget->CreateChildElement("r", &pRelNode), 1);
    ASSERT_EQ(pRelNode->SetAttribute("rel", "urn:unknown"), 1);
    CXXmlElementList *pList = CXXmlElementList::Create("r", nullptr);
    pList->AddRef();
    pList->Append(XmlRelFactory(pRelNode, XMLKIND_ATTRIBUTE, nullptr, "rel"));
    ASSERT_EQ(pList->At(0)->IsAbsent(), 1);
    Vm().ClearLogs();
    EXPECT_EQ(pList->WriteNode(pTarget, 0, &error), 1);
    EXPECT_TRUE(NodeWrites().empty());
    pList->Release();
    pRelNode->Release();
    pTarget->Release();
}

TEST_F(XmlComplexElementTest, CommitCreatesNodesForNewChildrenAndCommitsChangedChildren)
{
    CXError error(&gstComponentDesc);
    Vm().ClearLogs();
    EXPECT_EQ(m_pFeed->Commit(&error), 0);
    EXPECT_TRUE(NodeWrites().empty());

    /* A new child of a bound element gets its node under its parent's. */
    IXXmlElement *pCategory = m_pEntry->CreateChild("category");
    ASSERT_NE(pCategory, nullptr);
    ASSERT_EQ(pCategory->GetOuter()->SetChildText("term", u"new-term"), 1);
    /* A valued element whose text is unchanged still commits its changed attribute. */
    IXXmlElement *pTitleType = m_pEntry->GetChild("title", 0)->GetChild("type", 0);
    ASSERT_EQ(pTitleType->SetText(u"html", &error), 1);
    Vm().ClearLogs();
    EXPECT_EQ(m_pFeed->Commit(&error), 1);
    EXPECT_EQ(NodeWrites(), (std::vector<std::string>{"39 type=html", "33 category=", "39 term=new-term"}));
    EXPECT_EQ(pCategory->IsNew(), 0);
    CXSharedString text;
    ASSERT_EQ(XmlDocumentToText(BaseOf(m_pEntry)->Node(), &text, &error), 1);
    EXPECT_NE(Bytes(text).find("<title type=\"html\">First</title>"), std::string::npos) << Bytes(text);
    EXPECT_NE(Bytes(text).find("<category term=\"new-term\"/>"), std::string::npos) << Bytes(text);
}

TEST_F(XmlComplexElementTest, CopiesAreUnboundAndDeep)
{
    ASSERT_TRUE(m_pEntry->PendingChanges().Count() == 0);
    IXXmlElement *pCopy = TestEntryFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry");
    CXXmlComplexElement *pOuter = pCopy->GetOuter();
    pOuter->CopyFrom(m_pEntry);
    EXPECT_EQ(pCopy->IsNew(), 1);
    EXPECT_EQ(ChildText(pCopy, "id"), "one");
    EXPECT_EQ(ChildText(pCopy->GetChild("author", 0), "name"), "Ann");
    EXPECT_EQ(pCopy->GetChild("author", 0)->IsNew(), 1);
    EXPECT_EQ(pOuter->PendingChanges().Count(), 0u);
    /* Deep: changing the copy leaves the source alone. */
    CXError error(&gstComponentDesc);
    pCopy->GetChild("author", 0)->GetChild("name", 0)->SetText(u"Bob", &error);
    EXPECT_EQ(ChildText(m_pEntry->GetChild("author", 0), "name"), "Ann");

    IXXmlElement *pClone = m_pFeed->CloneInto(nullptr);
    ASSERT_NE(pClone, nullptr);
    EXPECT_EQ(pClone->IsNew(), 1);
    EXPECT_EQ(ChildText(pClone->GetChild("entry", 1), "id"), "two");
    EXPECT_EQ(TextOf(pClone->GetChild("entry", 0)->GetChild("content", 0)), "Body");
    pClone->Release();
    pCopy->Release();

    m_pEntry->Clear();
    EXPECT_EQ(m_pEntry->ListCount(), 0u);
    EXPECT_EQ(m_pEntry->IsAbsent(), 1);
    EXPECT_EQ(m_pEntry->IsNew(), 0); /* the node stays */
}

/* Children are found by a key of their name first; two names of one key (found by search) and
 * more lists than the first block of the child table holds must still each find their own,
 * in a copy as in the original. */
TEST_F(XmlComplexElementTest, NamesSharingAKeyAndManyListsFindTheirOwnChildren)
{
    static_assert(XmlChildKey("x:zyzy") == XmlChildKey("x:djcqd"), "the two names share a key");
    IXXmlElement *pEntry = TestEntryFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry");
    CXXmlComplexElement *pOuter = pEntry->GetOuter();
    CXError error(&gstComponentDesc);
    auto add = [&](const std::string &name, const char16_t *pszText) {
        IXXmlElement *pChild = XmlStringFactory(nullptr, XMLKIND_ELEMENT, pOuter, name.c_str());
        ASSERT_NE(pChild, nullptr);
        pChild->SetText(pszText, &error);
        ASSERT_EQ(pOuter->AddChild(name.c_str(), pChild), 1);
    };
    add("x:zyzy", u"first");
    add("x:djcqd", u"other");
    add("x:zyzy", u"second");
    for (int i = 0; i < 20; ++i)
        add("n" + std::to_string(i), u"n");
    IXXmlElement *pCopy = TestEntryFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry");
    pCopy->GetOuter()->CopyFrom(pOuter);
    for (IXXmlElement *p : {pEntry, pCopy}) {
        CXXmlComplexElement *pElement = p->GetOuter();
        EXPECT_EQ(pElement->ListCount(), 22u);
        EXPECT_STREQ(pElement->ListAt(0)->Name(), "x:zyzy");
        EXPECT_STREQ(pElement->ListAt(1)->Name(), "x:djcqd");
        EXPECT_EQ(ChildText(p, "x:zyzy", 0), "first");
        EXPECT_EQ(ChildText(p, "x:zyzy", 1), "second");
        EXPECT_EQ(ChildText(p, "x:djcqd", 0), "other");
        EXPECT_EQ(p->GetChild("x:djcqd", 1), nullptr);
        EXPECT_EQ(ChildText(p, "n19"), "n");
        EXPECT_EQ(pElement->GetChildByKey("x:djcqd", XmlChildKey("x:djcqd"), 0), p->GetChild("x:djcqd", 0));
        EXPECT_EQ(pElement->GetChildByKey("x:other", XmlChildKey("x:zyzy"), 0), nullptr);
        EXPECT_EQ(pElement->FindChild(nullptr), nullptr);
    }
    pCopy->Release();
    pEntry->Release();
}

/* A lone child is held by its element until a caller asks for its list: the list then holds
 * it, is the same list every time, sees the children added later and keeps them once its holder
 * let it go.  A name that is not one of the rows' own texts is copied (the caller's text may go
 * at once). */
TEST_F(XmlComplexElementTest, ALoneChildBecomesAListThatACallerMayKeep)
{
    IXXmlElement *pId = m_pEntry->GetChild("id", 0);
    ASSERT_NE(pId, nullptr);
    EXPECT_EQ(m_pEntry->GetChild("id", 1), nullptr);
    EXPECT_EQ(m_pEntry->GetChild("id", -1), nullptr);
    CXXmlElementList *pList = m_pEntry->FindChild("id");
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(m_pEntry->FindChild("id"), pList);
    EXPECT_EQ(m_pEntry->ListAt(0), pList);
    EXPECT_STREQ(pList->Name(), "id");
    ASSERT_EQ(pList->Count(), 1u);
    EXPECT_EQ(pList->At(0), pId);
    pList->AddRef();

    IXXmlElement *pSecond = m_pEntry->CreateChild("id");
    ASSERT_NE(pSecond, nullptr);
    CXError error(&gstComponentDesc);
    pSecond->SetText(u"second", &error);
    const std::string sameText = "id";
    IXXmlElement *pThird = XmlStringFactory(nullptr, XMLKIND_ELEMENT, m_pEntry, sameText.c_str());
    ASSERT_EQ(m_pEntry->AddChild(sameText.c_str(), pThird), 1);
    ASSERT_EQ(pList->Count(), 3u);
    EXPECT_EQ(pList->At(1), pSecond);
    EXPECT_EQ(m_pEntry->GetChild("id", 2), pThird);
    EXPECT_EQ(ChildText(m_pEntry, "id", 1), "second");

    /* A lone child under a name of no row, from a text that is gone before the lookups. */
    const DWORD nNames = m_pEntry->ListCount();
    {
        std::string name = "x:free";
        IXXmlElement *pFree = XmlStringFactory(nullptr, XMLKIND_ELEMENT, m_pEntry, name.c_str());
        pFree->SetText(u"free", &error);
        ASSERT_EQ(m_pEntry->AddChild(name.c_str(), pFree), 1);
        name.assign(name.size(), '#');
    }
    EXPECT_EQ(m_pEntry->ListCount(), nNames + 1);
    EXPECT_EQ(ChildText(m_pEntry, "x:free"), "free");
    EXPECT_STREQ(m_pEntry->ListAt(nNames)->Name(), "x:free");

    /* The holder lets its children go; the kept list still holds its three. */
    m_pEntry->Clear();
    EXPECT_EQ(m_pEntry->GetChild("id", 0), nullptr);
    ASSERT_EQ(pList->Count(), 3u);
    EXPECT_EQ(TextOf(pList->At(0)), "one");
    for (DWORD i = 0; i < 3; ++i)
        EXPECT_EQ(BaseOf(pList->At(i))->Owner(), nullptr);
    pList->Release();
}

/* The rows' index answers what a search through the rows in order answers: the first row of a
 * name, a prefixed name's row else its bare name's, names that share a key each their own, and
 * the found row's key. */
const gstChildDef *SearchRows(const gstChildDef *pRows, DWORD nRows, const char *pszPrefix, const char *pszName)
{
    const std::string qualified = pszPrefix && *pszPrefix ? std::string(pszPrefix) + ":" + pszName : pszName;
    for (DWORD i = 0; i < nRows; ++i)
        if (qualified == pRows[i].pszName)
            return &pRows[i];
    return pszPrefix && *pszPrefix ? SearchRows(pRows, nRows, nullptr, pszName) : nullptr;
}

TEST_F(XmlComplexElementTest, TheRowIndexFindsWhatASearchOfTheRowsFinds)
{
    static const gstChildDef kRows[] = {
        {"id", XmlStringFactory, 0},      {"gd:email", XmlStringFactory, 0}, {"email", XmlStringFactory, 0},
        {"x:zyzy", XmlStringFactory, 0},  {"x:djcqd", XmlStringFactory, 0},  {"gd:email", XmlIntegerFactory, 1},
        {"a:b", XmlStringFactory, 0},     {"title", XmlStringFactory, 0},    {"", XmlStringFactory, 0},
    };
    const DWORD nRows = DWORD(sizeof(kRows) / sizeof(kRows[0]));
    const CXXmlRowIndex *pIndex = CXXmlRowIndex::Of(kRows, nRows);
    ASSERT_NE(pIndex, nullptr);
    EXPECT_EQ(CXXmlRowIndex::Of(kRows, nRows), pIndex);
    struct Case {
        const char *pszPrefix;
        const char *pszName;
        int nRow;
    } const cases[] = {
        {nullptr, "id", 0},     {"", "id", 0},         {"gd", "email", 1},      {"g", "email", 2},
        {nullptr, "email", 2},  {"x", "zyzy", 3},      {"x", "djcqd", 4},       {"y", "zyzy", -1},
        {nullptr, "gd:email", 1}, {"a", "b", 6},       {nullptr, "nothing", -1}, {nullptr, "", 8},
        {"gd", "", 8},          {"g", "emai", -1},     {"gd", "emaill", -1},     {"x", "title", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pszPrefix ? c.pszPrefix : "(null)") + " " + c.pszName);
        DWORD dwKey = 0;
        const gstChildDef *pRow = pIndex->Find(c.pszPrefix, c.pszName, &dwKey);
        EXPECT_EQ(pRow, c.nRow < 0 ? nullptr : &kRows[c.nRow]);
        EXPECT_EQ(pRow, SearchRows(kRows, nRows, c.pszPrefix, c.pszName));
        if (pRow) {
            EXPECT_EQ(dwKey, XmlChildKey(pRow->pszName));
        }
    }
    EXPECT_EQ(pIndex->Find("x", nullptr, nullptr), nullptr);

    /* A large table of generated names (many sharing a prefix or a bare name), every name and
     * some absent ones looked up under each prefix.  Made once: a row table lives as long as
     * the program, as the classes' registries do. */
    static const char *const kPrefixes[] = {"", "gd", "g", "media", "exif", "gphoto"};
    static const std::vector<std::string> s_names = [] {
        std::vector<std::string> names;
        for (int i = 0; i < 300; ++i)
            names.push_back((i % 6 ? std::string(kPrefixes[i % 6]) + ":" : std::string()) + "n" + std::to_string(i % 97));
        return names;
    }();
    static const std::vector<gstChildDef> s_rows = [] {
        std::vector<gstChildDef> rows;
        for (const std::string &name : s_names)
            rows.push_back({name.c_str(), XmlStringFactory, 0});
        return rows;
    }();
    const CXXmlRowIndex *pLarge = CXXmlRowIndex::Of(s_rows.data(), DWORD(s_rows.size()));
    ASSERT_NE(pLarge, nullptr);
    for (const char *pszPrefix : kPrefixes)
        for (int i = 0; i < 110; ++i) {
            const std::string name = "n" + std::to_string(i);
            EXPECT_EQ(pLarge->Find(pszPrefix, name.c_str(), nullptr),
                      SearchRows(s_rows.data(), DWORD(s_rows.size()), pszPrefix, name.c_str()))
                << pszPrefix << ":" << name;
        }
}

/* The elements a load makes come from its blocks; a block goes back when the last element
 * carved from it goes, whichever that is (one kept past its feed keeps its block alone).
 * Storage made outside a load, or too large for a block, comes from the heap. */
TEST_F(XmlComplexElementTest, LoadBlocksGoWhenTheirLastElementGoes)
{
    const size_t nBefore = XmlArenaBlocksHeld();
    IXXmlElement *pFeed = TestFeedFactory(m_pRoot, XMLKIND_ELEMENT, nullptr, "feed");
    ASSERT_NE(pFeed, nullptr);
    EXPECT_GT(XmlArenaBlocksHeld(), nBefore);
    IXXmlElement *pKept = pFeed->GetChild("entry", 0)->GetChild("author", 0);
    ASSERT_NE(pKept, nullptr);
    BaseOf(pKept)->AddRef();
    pFeed->Release();
    EXPECT_GT(XmlArenaBlocksHeld(), nBefore) << "the kept author keeps its block";
    EXPECT_EQ(ChildText(pKept, "name"), "Ann");
    pKept->Release();
    EXPECT_EQ(XmlArenaBlocksHeld(), nBefore);

    std::vector<void *> pieces;
    {
        CXXmlArenaScope outer;
        {
            CXXmlArenaScope inner;
            for (int i = 0; i < 3000; ++i)
                pieces.push_back(XmlElementAllocate(size_t(40 + i % 200)));
        }
        pieces.push_back(XmlElementAllocate(5000));
        EXPECT_GT(XmlArenaBlocksHeld(), nBefore + 2);
    }
    for (void *pv : pieces) {
        ASSERT_NE(pv, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pv) % 16, 0u);
        std::memset(pv, 0xA5, 40);
    }
    for (size_t i = 0; i < pieces.size(); i += 2)
        XmlElementFree(pieces[i]);
    EXPECT_GT(XmlArenaBlocksHeld(), nBefore);
    for (size_t i = 1; i < pieces.size(); i += 2)
        XmlElementFree(pieces[i]);
    EXPECT_EQ(XmlArenaBlocksHeld(), nBefore);
    void *pHeap = XmlElementAllocate(64);
    ASSERT_NE(pHeap, nullptr);
    EXPECT_EQ(XmlArenaBlocksHeld(), nBefore);
    XmlElementFree(pHeap);
    XmlElementFree(nullptr);
}

/* The lists a load makes, and their arrays, come from its blocks too: a list kept past its feed
 * keeps its block and its elements, and gives the block back with its last reference; a list
 * growing during a load moves its array out of the block and back to the heap as it grows, its
 * elements kept in order (under ASan a piece read after it went would be reported). */
TEST_F(XmlComplexElementTest, ListsOfALoadLiveInItsBlocksAndGrowOutOfThem)
{
    const size_t nBefore = XmlArenaBlocksHeld();
    IXXmlElement *pFeed = TestFeedFactory(m_pRoot, XMLKIND_ELEMENT, nullptr, "feed");
    ASSERT_NE(pFeed, nullptr);
    CXXmlElementList *pEntries = pFeed->GetOuter()->FindChild("entry");
    ASSERT_NE(pEntries, nullptr);
    pEntries->AddRef();
    pFeed->Release();
    EXPECT_GT(XmlArenaBlocksHeld(), nBefore) << "the kept list keeps its block";
    ASSERT_EQ(pEntries->Count(), 2u);
    EXPECT_EQ(ChildText(pEntries->At(0)->GetOuter(), "id"), "one");
    EXPECT_EQ(ChildText(pEntries->At(1)->GetOuter(), "id"), "two");
    pEntries->Release();
    EXPECT_EQ(XmlArenaBlocksHeld(), nBefore);

    std::vector<IXXmlElement *> added;
    {
        CXXmlArenaScope load;
        for (int i = 0; i < 300; ++i) {
            IXXmlElement *pChild = XmlStringFactory(nullptr, XMLKIND_ELEMENT, m_pEntry, "x:many");
            ASSERT_NE(pChild, nullptr);
            ASSERT_EQ(m_pEntry->AddChild("x:many", pChild), 1);
            added.push_back(pChild);
        }
    }
    CXXmlElementList *pMany = m_pEntry->FindChild("x:many");
    ASSERT_NE(pMany, nullptr);
    ASSERT_EQ(pMany->Count(), 300u);
    for (DWORD i = 0; i < 300; ++i) {
        EXPECT_EQ(pMany->At(i), added[i]) << i;
        EXPECT_EQ(m_pEntry->GetChild("x:many", int(i)), added[i]) << i;
    }
    EXPECT_EQ(m_pEntry->GetChild("x:many", 300), nullptr);
}

TEST_F(XmlComplexElementTest, ACreatedChildBelongsToItsMaker)
{
    IXXmlElement *pLink = m_pEntry->CreateChild("link");
    ASSERT_NE(pLink, nullptr);
    EXPECT_EQ(BaseOf(pLink)->Owner(), m_pEntry);
    pLink->GetOuter()->QueueSave();
    EXPECT_EQ(m_pEntry->nSaves, 1);
    EXPECT_EQ(m_pFeed->nSaves, 0);
    EXPECT_EQ(m_pEntry->CreateChild("nothing"), nullptr);
}

TEST_F(XmlComplexElementTest, ChildrenKeptAfterTheirHolderLetThemGoQueueNothing)
{
    enum { kClear, kCopyFrom, kLastRelease, kRemoveAt, kListClear };
    for (int nWay : {kClear, kCopyFrom, kLastRelease, kRemoveAt, kListClear}) {
        SCOPED_TRACE(nWay);
        IXXmlElement *pHolder = TestEntryFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry");
        auto *pEntry = static_cast<TestEntry *>(pHolder->GetOuter());
        IXXmlElement *pLink = pEntry->CreateChild("link");
        ASSERT_NE(pLink, nullptr);
        BaseOf(pLink)->AddRef();
        switch (nWay) {
        case kClear:
            pEntry->Clear();
            break;
        case kCopyFrom:
            pEntry->CopyFrom(m_pEntry);
            break;
        case kLastRelease:
            pHolder->Release();
            pHolder = nullptr;
            break;
        case kRemoveAt:
            pEntry->FindChild("link")->RemoveAt(0);
            break;
        case kListClear:
            pEntry->FindChild("link")->Clear();
            break;
        }
        EXPECT_EQ(BaseOf(pLink)->Owner(), nullptr);
        EXPECT_EQ(pLink->GetOuter()->QueueSave(), pLink->GetOuter());
        if (pHolder) {
            EXPECT_EQ(pEntry->nSaves, 0);
            pHolder->Release();
        }
        pLink->Release();
    }
}

TEST_F(XmlComplexElementTest, FindIfSetChildTextAndNamespaces)
{
    CXXmlLinkPredicate self("rel", u" SELF ");
    EXPECT_EQ(m_pEntry->FindChild("link")->FindIf(&self), m_pEntry->GetChild("link", 0));
    CXXmlLinkPredicate edit("rel", u"edit");
    EXPECT_EQ(m_pEntry->FindChild("link")->FindIf(&edit), m_pEntry->GetChild("link", 1));
    CXXmlLinkPredicate none("rel", u"alternate");
    EXPECT_EQ(m_pEntry->FindChild("link")->FindIf(&none), nullptr);

    EXPECT_EQ(m_pEntry->SetChildText("id", u"changed"), 1);
    EXPECT_EQ(ChildText(m_pEntry, "id"), "changed");
    EXPECT_EQ(m_pEntry->SetChildFromElement("id", m_pEntry->GetChild("title", 0)), 1);
    EXPECT_EQ(ChildText(m_pEntry, "id"), "First");
    EXPECT_EQ(m_pEntry->SetChildFromElement("id", nullptr), 1);
    EXPECT_EQ(ChildText(m_pEntry, "id"), "");
    EXPECT_EQ(m_pEntry->SetChildText("missing", u"x"), 0);

    IXXmlDocument *pDoc = XmlParseText(nullptr);
    ASSERT_NE(pDoc, nullptr);
    IXXmlNode *pRoot = nullptr;
    ASSERT_EQ(pDoc->CreateRoot("feed", &pRoot), 1);
    Vm().ClearLogs();
    EXPECT_EQ(XmlWriteNamespaces(pRoot), 1);
    std::vector<std::string> names;
    for (const STVmXmlCall &call : XmlLog())
        if (call.nSlot == 12)
            names.push_back(call.szName);
    EXPECT_EQ(names, (std::vector<std::string>{"xmlns", "xmlns:gd", "xmlns:gCal", "xmlns:openSearch",
                                               "xmlns:gContact", "xmlns:exif", "xmlns:gphoto", "xmlns:media",
                                               "xmlns:docs"}));
    pRoot->Release();
    pDoc->Release();
}

} // namespace

namespace {

TEST_F(XmlComplexElementTest, ElementObjectInterfacesOfPlainElementsAndLanguageTypes)
{
    struct Answers {
        INT_PTR nSlot3, nSlot6, nSlot25;
        bool bSlot2Self;   /* slot 2 answers the same interface */
        bool bSlot11Facing; /* slot 11 answers a VM-facing interface */
    };
    IXXmlElement *pPlain = XmlStringFactory(nullptr, XMLKIND_ELEMENT, nullptr, "s");
    IXXmlElement *pAuthor = XmlAuteurFactory(nullptr, XMLKIND_ELEMENT, nullptr, "author");
    struct Case {
        IXXmlElement *pElement;
        Answers expected;
    } const cases[] = {{pPlain, {1, 0, 15, true, false}}, {pAuthor, {1, 5, 15, true, true}}};
    for (const Case &c : cases) {
        IXLangGeneric *pObject = BaseOf(c.pElement)->ElementObject();
        EXPECT_EQ(pObject->GenericSlot3(), c.expected.nSlot3);
        EXPECT_EQ(pObject->GenericSlot6(), c.expected.nSlot6);
        EXPECT_EQ(pObject->GenericSlot25(), c.expected.nSlot25);
        EXPECT_EQ(pObject->GenericSlot7(), 0);
        EXPECT_EQ(pObject->IsSameObject(pObject, 0), 0);
        IXLangGeneric *pAgain = pObject->QueryGeneric();
        EXPECT_EQ(pAgain == pObject, c.expected.bSlot2Self);
        pAgain->Release();
        IXLangVmFacing *pFacing = pObject->QueryVmFacing();
        EXPECT_EQ(pFacing != nullptr, c.expected.bSlot11Facing);
        if (pFacing)
            pFacing->Release();
    }
    pPlain->Release();

    /* gglAuteur: one count for every interface. */
    auto *pAuteur = static_cast<gglAuteur *>(pAuthor->GetOuter());
    CXXmlNodeInfo info{};
    pAuthor->QueryClass(&info);
    EXPECT_EQ(info.apSlots[XMLCLASS_AUTEUR], static_cast<void *>(static_cast<CXXmlComplexElement *>(pAuteur)));
    IXLangVmFacing *pFacing = pAuteur->VmObjectWithReference();
    EXPECT_EQ(pFacing->AddRef(), 3);
    EXPECT_EQ(pAuthor->Release(), 2); /* added through the VM-facing side, released as an element */
    EXPECT_EQ(pFacing->VmSlot6(), 10);
    EXPECT_EQ(pFacing->NativeOfType(pFacing->TypeId()), pFacing->NativeObject());
    EXPECT_EQ(pFacing->NativeOfType(pFacing->TypeId() + 1), nullptr);
    /* Generic slot 2 answers the element-object interface, not the generic interface. */
    IXLangGeneric *pGeneric = pAuteur->CXXmlLanguageParts::Generic();
    IXLangGeneric *pFromGeneric = pGeneric->QueryGeneric();
    EXPECT_EQ(pFromGeneric, BaseOf(pAuthor)->ElementObject());
    EXPECT_NE(pFromGeneric, pGeneric);
    EXPECT_EQ(pGeneric->GenericSlot6(), 5);
    EXPECT_EQ(pGeneric->IsSameObject(pGeneric, 0), 1);
    EXPECT_EQ(pFromGeneric->Release(), 2);
    /* The last two releases, through two interfaces: deleted once (ASan sees a second). */
    EXPECT_EQ(pFacing->Release(), 1);
    EXPECT_EQ(pGeneric->Release(), 0);
}

} // namespace

#include "GglTypeNames.h"
#include "GglTypeRegistry.h"
#include "XmlVmRoutines.h"

namespace {

/* The machine's array as the routine meets it: records stores, can refuse them. */
class RecordingArray : public IXVmArray {
public:
    void Release(IXVmCall *) override { ++nReleases; }
    INT_PTR SetAt(IXLangVmFacing *pElement, int nIndex, void *) override
    {
        if (nIndex == nRefuseAt)
            return 0;
        stored.push_back(pElement);
        indices.push_back(nIndex);
        return 1;
    }
    INT_PTR Init(DWORD, int nHolds, int nCount, IXVmCall *, void *) override
    {
        inits.push_back({nHolds, nCount});
        return 1;
    }
    std::vector<IXLangVmFacing *> stored;
    std::vector<int> indices;
    std::vector<std::pair<int, int>> inits;
    int nReleases = 0;
    int nRefuseAt = -1;
};

class ArrayCall : public IXVmCall {
public:
    IXVmArray *NewObject(int nHolds, DWORD dwTypeId) override
    {
        news.push_back({nHolds, dwTypeId});
        return &array;
    }
    RecordingArray array;
    std::vector<std::pair<int, DWORD>> news;
};

TEST_F(XmlComplexElementTest, ElementListsBecomeMachineArrays)
{
    IXXmlElement *pHolder = TestEntryFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry");
    CXXmlComplexElement *pEntry = pHolder->GetOuter();
    IXXmlElement *pA = pEntry->CreateChild("author");
    IXXmlElement *pB = pEntry->CreateChild("author");
    ASSERT_TRUE(pA && pB);
    CXXmlElementList *pList = pEntry->FindChild("author");
    for (int nRefuseAt : {-1, 1}) {
        SCOPED_TRACE(nRefuseAt);
        ArrayCall call;
        call.array.nRefuseAt = nRefuseAt;
        const LONG nBefore = BaseOf(pA)->AddRef() - 1;
        pA->Release();
        IXVmArray *pArray = VmNewObjectArrayFrom(pList, 77, &call, nullptr);
        EXPECT_EQ(call.news, (std::vector<std::pair<int, DWORD>>{{1, 77}}));
        EXPECT_EQ(call.array.inits, (std::vector<std::pair<int, int>>{{1, 2}}));
        if (nRefuseAt < 0) {
            EXPECT_EQ(pArray, &call.array);
            EXPECT_EQ(call.array.indices, (std::vector<int>{0, 1}));
            EXPECT_EQ(call.array.stored[0], static_cast<gglAuteur *>(pA->GetOuter())->VmFacing());
            EXPECT_EQ(call.array.nReleases, 0);
        } else {
            EXPECT_EQ(pArray, nullptr);
            EXPECT_EQ(call.array.nReleases, 1);
        }
        /* Each element is its own owner; the references taken for the stores are dropped. */
        EXPECT_EQ(BaseOf(pA)->Owner(), pA->GetOuter());
        EXPECT_EQ(BaseOf(pA)->AddRef() - 1, nBefore);
        pA->Release();
    }
    ArrayCall empty;
    EXPECT_EQ(VmNewObjectArrayFrom(nullptr, 5, &empty, nullptr), &empty.array);
    EXPECT_EQ(empty.array.inits, (std::vector<std::pair<int, int>>{{1, 0}}));
    pHolder->Release();
}

TEST_F(XmlComplexElementTest, OnlyProcessRequestsPassTheProcessRequestTest)
{
    IXXmlElement *pAuthor = XmlAuteurFactory(nullptr, XMLKIND_ELEMENT, nullptr, "author");
    auto *pAuteur = static_cast<gglAuteur *>(pAuthor->GetOuter());
    EXPECT_EQ(VmGetProcessRequest(pAuteur->VmFacing()), nullptr);
    EXPECT_EQ(VmGetProcessRequest(nullptr), nullptr);
    /* Once the machine has stored gglAuteur's identifier under a process-request type, the
     * same object passes: the test is by identifier alone. */
    const STTypeDefRow *pRow = pGglTypeDef(GGLT_SF_REQ_SOUMISSION);
    const STTypeDefRow *pAuthorRow = pGglTypeDef(GGLT_AUTEUR);
    if (pRow && pRow->pfnStoreId && pAuthorRow && pAuthorRow->pfnStoreId) {
        pAuthorRow->pfnStoreId(4242);
        pRow->pfnStoreId(4242);
        EXPECT_EQ(VmGetProcessRequest(pAuteur->VmFacing()), pAuthor->GetOuter());
        GglClearTypeIds();
    }
    pAuthor->Release();
}

} // namespace

#include "GglOperations.h"
#include "vmvalue.h"

namespace {

STVmValue ObjectValue(WORD wType, IXLangVmFacing *pFacing)
{
    STVmValue value{};
    value.wType = wType;
    std::memcpy(value.abPayload, &pFacing, sizeof(pFacing));
    return value;
}

TEST_F(XmlComplexElementTest, BoundObjectsGiveTheirXmlText)
{
    const STTypeDefRow *pAuthorRow = pGglTypeDef(GGLT_AUTEUR);
    ASSERT_TRUE(pAuthorRow && pAuthorRow->pfnStoreId);
    pAuthorRow->pfnStoreId(5151);
    auto *pBound = static_cast<gglAuteur *>(m_pEntry->GetChild("author", 0)->GetOuter());
    IXXmlElement *pFree = XmlAuteurFactory(nullptr, XMLKIND_ELEMENT, nullptr, "author");
    auto *pUnbound = static_cast<gglAuteur *>(pFree->GetOuter());
    struct Case {
        STVmValue value;
        std::string text;
        bool bError;
    } const cases[] = {
        {ObjectValue(111, pBound->VmFacing()),
         "<author xmlns=\"http://www.w3.org/2005/Atom\"><name>Ann</name><email>a@x</email></author>", false},
        {ObjectValue(111, pUnbound->VmFacing()), "", false},
        {ObjectValue(8, pBound->VmFacing()), "", true},
        {ObjectValue(111 | VMTYPE_NULL, pBound->VmFacing()), "", true},
        {ObjectValue(111, nullptr), "", true},
    };
    for (const Case &c : cases) {
        CXError error(&gstComponentDesc);
        STGglOpCall call;
        call.eOp = GGLOP_BoundObjectToXmlText;
        call.pError = &error;
        call.aArgs[0].dwCode = LANGCODE_ANY;
        call.aArgs[0].p = const_cast<STVmValue *>(&c.value);
        call.nArgs = 1;
        GglRunOperation(&call);
        EXPECT_EQ(Bytes(call.textResult), c.text);
        EXPECT_EQ(error.GetState() != ERROR_STATE_CLEAR, c.bError);
        if (c.bError) {
            EXPECT_EQ(error.GetErrorId(), 600048u);
        }
    }
    /* An object of another type: the identifier the machine stored is not gglAuteur's. */
    GglClearTypeIds();
    CXError error(&gstComponentDesc);
    CXSharedString text;
    const STVmValue other = ObjectValue(111, pBound->VmFacing());
    EXPECT_EQ(BoundObjectToXmlText(&error, &text, &other), 0);
    EXPECT_EQ(error.GetErrorId(), 600048u);
    pFree->Release();
}

} // namespace
