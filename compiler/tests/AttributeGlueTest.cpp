/*
 * Attribute holders of declarations, with a few test definitions in place of the analysis's
 * rows: a dotted name as one value, a list of three values, an unknown name among others, and
 * attributes added by identifier and applied to a target.
 */
#include "CompilerFixture.h"

#include "frontend/AttributeGlue.h"

#include "ItemArray.h"

#include <string>
#include <vector>

namespace {

/* Records every call it receives as one line. */
struct RecordingAttribute final : IXAttribute {
    int SetNoValue(void *) override { return Log(u"none"); }
    int SetFromName(const WCHAR *psz, void *, const STPositionRecord *) override
    {
        return Log(u"name " + std::u16string(psz ? psz : u"<null>"));
    }
    int SetFromConstant(CAny *, void *, const STPositionRecord *) override { return Log(u"constant"); }
    int SetListName(int i, const WCHAR *psz, void *, const STPositionRecord *) override
    {
        return Log(u"list " + std::u16string(1, char16_t(u'0' + i)) + u" " + psz);
    }
    int SetListConstant(int i, CAny *, void *, const STPositionRecord *) override
    {
        return Log(u"list " + std::u16string(1, char16_t(u'0' + i)) + u" constant");
    }
    void Destroy() override { delete this; }
    void Op6() override {}
    int Apply(void *pTarget, void *, const STPositionRecord *) override
    {
        Log(u"apply");
        return pTarget != nullptr;
    }
    int Log(const std::u16string &s)
    {
        calls.push_back(s);
        return nAnswer;
    }
    std::vector<std::u16string> calls;
    int nAnswer = 1;
    virtual ~RecordingAttribute() = default;
};

IXAttribute *NewRecording(const STExtendedAttributeDef *, int, DWORD, const WCHAR *) { return new RecordingAttribute; }
IXAttribute *NewNothing(const STExtendedAttributeDef *, int, DWORD, const WCHAR *) { return nullptr; }

const STExtendedAttributeDef kDefs[] = {
    {7, u"Nom", u"Name", u"名称", NewRecording},
    {9, u"Refus", u"Refusal", u"拒绝", NewNothing},
    {9, u"Liste", u"List", u"列表", NewRecording},
};

class AttributeGlueTest : public CompilerFixture {
protected:
    void SetUp() override
    {
        CompilerFixture::SetUp();
        gpExtendedAttributeDefs = kDefs;
        gnExtendedAttributeDefs = 3;
    }
    void TearDown() override
    {
        FreeAttributeHolder(m_pHolder);
        gpExtendedAttributeDefs = nullptr;
        gnExtendedAttributeDefs = 0;
        CompilerFixture::TearDown();
    }
    CNod *Ident(const WCHAR *psz)
    {
        m_leaves.push_back(CLeaf{1, 1, static_cast<WORD>(m_leaves.size()), 9, const_cast<WCHAR *>(psz), 264, nullptr});
        return Node(nullptr, nullptr, &m_leaves.back());
    }
    CNod *Node(CNod *c1, CNod *c2, CLeaf *pLeaf = nullptr, CNod *c3 = nullptr)
    {
        m_nodes.push_back(CNod{c1, c2, c3, nullptr, pLeaf, nullptr});
        return &m_nodes.back();
    }
    /* A value record a.b.c: links {node, next}. */
    CNod *Dotted(std::initializer_list<const WCHAR *> parts)
    {
        CNod *pNext = nullptr;
        std::vector<const WCHAR *> v(parts);
        for (auto it = v.rbegin(); it != v.rend(); ++it)
            pNext = Node(Ident(*it), pNext);
        return pNext;
    }
    RecordingAttribute *At(int i) { return static_cast<RecordingAttribute *>(m_pHolder->pList->GetPtr(i)); }

    CXAttributeHolder *m_pHolder = nullptr;
    std::vector<CLeaf> m_leaves = std::vector<CLeaf>();
    std::vector<CNod> m_nodes;
};

} // namespace

TEST_F(AttributeGlueTest, DottedNameListsAndUnknownNames)
{
    m_leaves.reserve(64);
    m_nodes.reserve(64);
    /* <Nom = a.b.c> */
    CNod *pFirst = Node(Ident(u"Nom"), Dotted({u"a", u"b", u"c"}));
    /* <Inconnu> */
    CNod *pUnknown = Node(Ident(u"Inconnu"), nullptr);
    /* <List = x, y.z, w> */
    CNod *pChainValues = Node(Dotted({u"y", u"z"}), Node(Dotted({u"w"}), nullptr));
    CNod *pList = Node(Ident(u"list"), Dotted({u"x"}), nullptr, pChainValues);
    /* <名称> */
    CNod *pChinese = Node(Ident(u"名称"), nullptr);
    CNod *pChain = Node(pUnknown, Node(pList, Node(pChinese, nullptr)));

    int nFirst = -1;
    EXPECT_EQ(ParseAttributeNodes(&m_pHolder, &nFirst, pFirst, pChain, nullptr), 0);
    ASSERT_NE(m_pHolder, nullptr);
    ASSERT_EQ(m_pHolder->pList->GetCount(), 3);
    EXPECT_EQ(At(0)->calls, (std::vector<std::u16string>{u"name a.b.c"}));
    EXPECT_EQ(At(1)->calls, (std::vector<std::u16string>{u"list 0 x", u"list 1 y.z", u"list 2 w"}));
    EXPECT_EQ(At(2)->calls, (std::vector<std::u16string>{u"none"}));
    EXPECT_NE(nFirst, -1);

    STAttributeVisitor visitor{nullptr, nullptr, 1, this};
    EXPECT_EQ(ApplyAttributes(m_pHolder, &visitor), 1u);
    At(1)->nAnswer = 0;
    visitor.pTarget = nullptr; /* every Apply fails: the walk still visits all */
    EXPECT_EQ(ApplyAttributes(m_pHolder, &visitor), 0u);
    EXPECT_EQ(At(2)->calls.back(), u"apply");
}

TEST_F(AttributeGlueTest, AddByIdentifierTakesTheFirstRowThatMakesOne)
{
    EXPECT_EQ(AddAttributeById(&m_pHolder, 9, u"v", nullptr), 1);
    ASSERT_EQ(m_pHolder->pList->GetCount(), 1);
    EXPECT_EQ(At(0)->calls, (std::vector<std::u16string>{u"name v"}));
    EXPECT_EQ(AddAttributeById(&m_pHolder, 42, u"v", nullptr), 0);
    EXPECT_EQ(m_pHolder->pList->GetCount(), 1);
}
