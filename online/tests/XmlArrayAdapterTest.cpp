/*
 * Element-array views over the authors of a test entry and the entries of a test feed, on the
 * stand-in's real documents: a view over a name without children, appends that make the list,
 * inserts, moves and swaps in their orders, index errors that change nothing, the array forms
 * a view does not offer, objects of another language type refused, and what each change tells
 * the owner (an insert, a delete of an entry, a save) and does to the document (a removed
 * author leaves it, a removed entry stays for its own delete request).
 */
#include "GglAuteur.h"
#include "GglTypeNames.h"
#include "GglTypeRegistry.h"
#include "XmlArrayAdapter.h"
#include "XmlTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

inline constexpr char kAuthor[] = "author";

const char *const kFeed = "<feed xmlns='http://www.w3.org/2005/Atom'>"
                          "<entry><id>e0</id><author><name>a</name></author><author><name>b</name></author>"
                          "<author><name>c</name></author></entry>"
                          "<entry><id>e1</id></entry><entry><id>e2</id></entry></feed>";

/* Counts what the views tell it. */
class CountingEntry : public CXXmlComplexElement {
public:
    CountingEntry();
    PFN_XML_FACTORY GetFactory() const override;
    CXXmlComplexElement *QueueInsert(IXXmlElement *) override
    {
        ++nInserts;
        return this;
    }
    CXXmlComplexElement *QueueSave() override
    {
        ++nSaves;
        return this;
    }
    CXXmlComplexElement *QueueDelete() override
    {
        ++nDeletes;
        return this;
    }
    int IsEntry() override { return 1; }
    int nInserts = 0, nSaves = 0, nDeletes = 0;
};

const gstChildDef kEntryRows[] = {{"id", XmlStringFactory, 0}, {"author", XmlAuteurFactory, 0}};
IXXmlElement *CountingEntryFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CountingEntry>(n, k, o, psz);
}
CountingEntry::CountingEntry() : CXXmlComplexElement(kEntryRows, 2) {}
PFN_XML_FACTORY CountingEntry::GetFactory() const { return CountingEntryFactory; }

class CountingFeed : public CountingEntry {
public:
    CountingFeed();
    PFN_XML_FACTORY GetFactory() const override;
    int IsEntry() override { return 0; }
};
const gstChildDef kFeedRows[] = {{"entry", CountingEntryFactory, 0}};
IXXmlElement *CountingFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CountingFeed>(n, k, o, psz);
}
CountingFeed::CountingFeed()
{
    m_pRows = kFeedRows;
    m_nRows = 1;
}
PFN_XML_FACTORY CountingFeed::GetFactory() const { return CountingFeedFactory; }

using AuthorArray = CXXmlArrayAdapter<gglAuteur, GGLT_AUTEUR, kAuthor>;
/* A view whose type is not the author's: every author is of another language type to it. */
using PersonArray = CXXmlArrayAdapter<gglAuteur, GGLT_PERSONNE, kAuthor>;

class XmlArrayAdapterTest : public XmlFixture {
protected:
    void SetUp() override
    {
        XmlFixture::SetUp();
        /* The identifiers the machine gives the types when it loads the component. */
        for (int n : {int(GGLT_AUTEUR), int(GGLT_PERSONNE)}) {
            const STTypeDefRow *pRow = pGglTypeDef(n);
            ASSERT_TRUE(pRow && pRow->pfnStoreId);
            pRow->pfnStoreId(DWORD(9000 + n));
        }
        m_pDoc = XmlParseText(U16(kFeed).c_str());
        ASSERT_NE(m_pDoc, nullptr);
        m_pRoot = m_pDoc->GetNode(0);
        m_pFeed = static_cast<CountingFeed *>(CountingFeedFactory(m_pRoot, XMLKIND_ELEMENT, nullptr, "feed")->GetOuter());
        m_pEntry = static_cast<CountingEntry *>(m_pFeed->GetChild("entry", 0)->GetOuter());
    }
    void TearDown() override
    {
        GglClearTypeIds();
        for (gglAuteur *p : m_made)
            p->Release();
        if (m_pFeed)
            m_pFeed->Release();
        if (m_pRoot)
            m_pRoot->Release();
        if (m_pDoc)
            m_pDoc->Release();
        XmlFixture::TearDown();
    }

    /* A new unbound author named psz, held by the test. */
    IXLangVmFacing *NewAuthor(const char *psz)
    {
        auto *p = static_cast<gglAuteur *>(XmlAuteurFactory(nullptr, XMLKIND_ELEMENT, nullptr, "author")->GetOuter());
        p->SetChildText("name", U16(psz).c_str());
        m_made.push_back(p);
        return p->VmFacing();
    }

    /* The names of the authors the view shows, in its order. */
    static std::string Names(IXVmArrayItems *pItems)
    {
        std::string out;
        for (INT_PTR i = 0; i < pItems->Count(); ++i) {
            IXLangGeneric *pObject = pItems->GetAt(i);
            IXLangVmFacing *pFacing = pObject->QueryVmFacing();
            auto *pParts = static_cast<CXXmlLanguageParts *>(static_cast<CXLanguageObjectBase *>(pFacing->NativeObject()));
            out += TextOf(pParts->Element()->GetChild("name", 0));
            pFacing->Release();
            pObject->Release();
        }
        return out;
    }

    IXXmlDocument *m_pDoc = nullptr;
    IXXmlNode *m_pRoot = nullptr;
    CountingFeed *m_pFeed = nullptr;
    CountingEntry *m_pEntry = nullptr;
    std::vector<gglAuteur *> m_made;
};

TEST_F(XmlArrayAdapterTest, FixedAnswersAndAViewWithoutChildren)
{
    CountingEntry *pSecond = static_cast<CountingEntry *>(m_pFeed->GetChild("entry", 1)->GetOuter());
    IXVmArrayItems *pItems = AuthorArray::Create(pSecond);
    ASSERT_NE(pItems, nullptr) << "a view over a name without children is an empty array, not null";
    EXPECT_EQ(pItems->Count(), 0);
    EXPECT_EQ(pItems->GetAt(0), nullptr);
    EXPECT_EQ(pItems->ItemKind(), 7);
    EXPECT_EQ(pItems->ItemSlot2(), 0);
    EXPECT_EQ(pItems->ItemSlot3(), 1);
    EXPECT_EQ(pItems->ItemSlot4(42), 42);
    EXPECT_EQ(pItems->ItemSlot5(-3), -3);
    EXPECT_EQ(pItems->ItemSlot9(), 0);
    IXVmArrayEdit *pEdit = pItems->Edit();
    EXPECT_EQ(pEdit->EditSlot1(), 1);
    EXPECT_EQ(pEdit->EditSlot3(), 0x80000002u);
    EXPECT_EQ(pEdit->EditSlot6(), 0x80000002u);
    EXPECT_EQ(pEdit->EditSlot4(), 0x80000003u);
    EXPECT_EQ(pEdit->EditSlot7(), 0x80000003u);
    /* Without a list, the changes that need one do nothing and succeed. */
    EXPECT_EQ(pEdit->RemoveAt(0), 0u);
    EXPECT_EQ(pEdit->Clear(), 0u);
    EXPECT_EQ(pEdit->Swap(0, 1), 0u);
    EXPECT_EQ(pEdit->Move(0, 1), 0u);
    EXPECT_EQ(pSecond->FindChild("author"), nullptr);

    /* The first append makes the list and answers index 0; the owner queues an insert. */
    INT_PTR nIndex = -1;
    EXPECT_EQ(pEdit->Append(NewAuthor("x"), &nIndex), 0u);
    EXPECT_EQ(nIndex, 0);
    EXPECT_NE(pSecond->FindChild("author"), nullptr);
    EXPECT_EQ(pSecond->nInserts, 1);
    EXPECT_EQ(Names(pItems), "x");
    EXPECT_EQ(m_made[0]->Owner(), pSecond);
    pEdit->Destroy();

    /* A new view sees the list the first one made. */
    pItems = AuthorArray::Create(pSecond);
    EXPECT_EQ(Names(pItems), "x");
    pItems->Release();
}

TEST_F(XmlArrayAdapterTest, OrdersAndIndexErrors)
{
    IXVmArrayItems *pItems = AuthorArray::Create(m_pEntry);
    ASSERT_NE(pItems, nullptr);
    IXVmArrayEdit *pEdit = pItems->Edit();
    ASSERT_EQ(Names(pItems), "abc");

    struct Case {
        const char *pszName;
        DWORD (*pfn)(IXVmArrayEdit *, IXLangVmFacing *);
        DWORD dwAnswer;
        const char *pszAfter;
        int nSaves, nInserts;
    } const cases[] = {
        {"Swap(2, 0)", [](IXVmArrayEdit *p, IXLangVmFacing *) { return p->Swap(2, 0); }, 0, "cba", 1, 0},
        {"Swap(0, 2) back", [](IXVmArrayEdit *p, IXLangVmFacing *) { return p->Swap(0, 2); }, 0, "abc", 1, 0},
        {"Move(0, 2)", [](IXVmArrayEdit *p, IXLangVmFacing *) { return p->Move(0, 2); }, 0, "bca", 1, 0},
        {"Move(2, 0)", [](IXVmArrayEdit *p, IXLangVmFacing *) { return p->Move(2, 0); }, 0, "abc", 1, 0},
        {"Swap(1, 1)", [](IXVmArrayEdit *p, IXLangVmFacing *) { return p->Swap(1, 1); }, 0, "abc", 0, 0},
        {"Swap(0, 3)", [](IXVmArrayEdit *p, IXLangVmFacing *) { return p->Swap(0, 3); }, 0x80000001u, "abc", 0, 0},
        {"Move(-1, 0)", [](IXVmArrayEdit *p, IXLangVmFacing *) { return p->Move(-1, 0); }, 0x80000001u, "abc", 0, 0},
        {"RemoveAt(3)", [](IXVmArrayEdit *p, IXLangVmFacing *) { return p->RemoveAt(3); }, 0x80000001u, "abc", 0, 0},
        {"InsertAt(count)", [](IXVmArrayEdit *p, IXLangVmFacing *o) { return p->InsertAt(3, o); }, 0x80000001u, "abc",
         0, 0},
        {"InsertAt(1)", [](IXVmArrayEdit *p, IXLangVmFacing *o) { return p->InsertAt(1, o); }, 0, "aNbc", 0, 1},
        {"InsertAt(0)", [](IXVmArrayEdit *p, IXLangVmFacing *o) { return p->InsertAt(0, o); }, 0, "NaNbc", 0, 1},
        {"Append", [](IXVmArrayEdit *p, IXLangVmFacing *o) { return p->Append(o, nullptr); }, 0, "NaNbcN", 0, 1},
    };
    for (const Case &c : cases) {
        m_pEntry->nSaves = m_pEntry->nInserts = 0;
        EXPECT_EQ(c.pfn(pEdit, NewAuthor("N")), c.dwAnswer) << c.pszName;
        EXPECT_EQ(Names(pItems), c.pszAfter) << c.pszName;
        EXPECT_EQ(m_pEntry->nSaves, c.nSaves) << c.pszName;
        EXPECT_EQ(m_pEntry->nInserts, c.nInserts) << c.pszName;
    }
    pItems->Release();
}

TEST_F(XmlArrayAdapterTest, ObjectsOfAnotherTypeAreRefused)
{
    IXVmArrayItems *pItems = PersonArray::Create(m_pEntry);
    ASSERT_NE(pItems, nullptr);
    IXVmArrayEdit *pEdit = pItems->Edit();
    INT_PTR nIndex = -1;
    EXPECT_EQ(pEdit->Append(NewAuthor("x"), &nIndex), 0x80000001u);
    EXPECT_EQ(nIndex, -1);
    EXPECT_EQ(pEdit->InsertAt(0, NewAuthor("y")), 0x80000001u);
    EXPECT_EQ(pEdit->Append(nullptr, &nIndex), 0x80000001u);
    EXPECT_EQ(pItems->Count(), 3);
    EXPECT_EQ(m_pEntry->nInserts, 0);
    EXPECT_EQ(m_made[0]->Owner(), nullptr);
    pItems->Release();
}

TEST_F(XmlArrayAdapterTest, RemovedChildrenLeaveTheDocumentUnlessTheyAreEntries)
{
    /* An author removed: the entry is saved and the author's node leaves the document. */
    IXVmArrayItems *pAuthors = AuthorArray::Create(m_pEntry);
    ASSERT_NE(pAuthors, nullptr);
    Vm().ClearLogs();
    EXPECT_EQ(pAuthors->Edit()->RemoveAt(1), 0u);
    EXPECT_EQ(Names(pAuthors), "ac");
    EXPECT_EQ(m_pEntry->nSaves, 1);
    int nDetached = 0;
    for (const STVmXmlCall &call : XmlLog())
        nDetached += call.nObject == VMXML_NODE && call.nSlot == 37;
    EXPECT_EQ(nDetached, 1);
    CXSharedString text;
    ASSERT_EQ(XmlDocumentToText(m_pEntry->Node(), &text, nullptr), 1);
    const std::string xml = Bytes(text);
    EXPECT_EQ(xml.find("<name>b</name>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<name>c</name>"), std::string::npos) << xml;

    /* Clear: each author tells the entry. */
    m_pEntry->nSaves = 0;
    EXPECT_EQ(pAuthors->Edit()->Clear(), 0u);
    EXPECT_EQ(pAuthors->Count(), 0);
    EXPECT_EQ(m_pEntry->nSaves, 2);
    pAuthors->Release();

    /* An entry removed from the feed: its own delete is queued, its node stays. */
    using EntryArray = CXXmlArrayAdapter<CountingEntry, GGLT_AUTEUR, kXmlChildEntry>;
    IXVmArrayItems *pEntries = EntryArray::Create(m_pFeed);
    ASSERT_NE(pEntries, nullptr);
    CountingEntry *pSecond = static_cast<CountingEntry *>(m_pFeed->GetChild("entry", 1)->GetOuter());
    pSecond->AddRef();
    Vm().ClearLogs();
    EXPECT_EQ(pEntries->Edit()->RemoveAt(1), 0u);
    EXPECT_EQ(pEntries->Count(), 2);
    EXPECT_EQ(pSecond->nDeletes, 1);
    EXPECT_EQ(m_pFeed->nSaves, 0);
    for (const STVmXmlCall &call : XmlLog())
        EXPECT_FALSE(call.nObject == VMXML_NODE && call.nSlot == 37);
    EXPECT_EQ(pSecond->Owner(), nullptr) << "the feed let it go";
    pSecond->Release();
    pEntries->Release();
}

} // namespace
