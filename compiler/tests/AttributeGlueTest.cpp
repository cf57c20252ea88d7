/*
 * Attribute holders of declarations over the real definition rows: a dotted name as one value, a
 * list of values, an unknown name among others, attributes added by identifier, moved in from a
 * list and applied to a target; then the compile session's slots 8, 9 and 31 and its reporting
 * of the parsers' messages with their inserts.
 */
#include "CodegenFixture.h"

#include "analysis/ExtendedAttribute.h"
#include "analysis/SessionAttributeReporter.h"
#include "analysis/AttributeGlue.h"

#include "VmServices.h"
#include "WideBuffer.h"
#include "TypeNames.h"

#include <cstdarg>
#include <string>
#include <vector>

namespace {

struct STHeard {
    DWORD nNumber;
    const void *pPosition;
    std::u16string name;
};

class CXRecordingReporter final : public IXAttributeReporter {
public:
    void Report(DWORD nNumber, const void *pPosition, const WCHAR *pszName, const CXTypeDesc *) override
    {
        heard.push_back({nNumber, pPosition, pszName ? pszName : u""});
    }
    std::vector<STHeard> heard;
};

/* A session that keeps the inserts of every message it is asked to create. */
class CXInsertSession final : public CXTestSession {
public:
    IXCompileMessage *CreateMessage(DWORD nNumber, const WCHAR *pszElement, int nForm, const void *pPosition,
                                    va_list *pArgs) override
    {
        va_list args;
        va_copy(args, *pArgs);
        std::vector<std::u16string> inserts;
        const int nInserts = nNumber == MSG_ATTRIBUTE_WRONG_TYPE ? 2 : 1;
        for (int i = 0; i < nInserts; ++i) {
            const WCHAR *psz = va_arg(args, const WCHAR *);
            inserts.push_back(psz ? psz : u"<null>");
        }
        va_end(args);
        aInserts.push_back(inserts);
        return CXTestSession::CreateMessage(nNumber, pszElement, nForm, pPosition, pArgs);
    }
    std::vector<std::vector<std::u16string>> aInserts;
};

class AttributeGlueTest : public CodegenFixture {
protected:
    void SetUp() override
    {
        CodegenFixture::SetUp();
        m_nLanguage = gnVmLanguage;
        gnVmLanguage = VMLANG_ENGLISH;
    }
    void TearDown() override
    {
        FreeAttributeSet(m_pSet);
        gnVmLanguage = m_nLanguage;
        CodegenFixture::TearDown();
    }
    /* A name part or a value identifier: a leaf with its text at the given column. */
    CNod *Ident(const WCHAR *psz, WORD wColumn = 1)
    {
        CNod *p = m_tree.Token(264);
        p->pLeaf->pszText = const_cast<WCHAR *>(psz);
        p->pLeaf->wFirstColumn = wColumn;
        return p;
    }
    /* A value record a.b.c: links {node, next}. */
    CNod *Dotted(std::initializer_list<const WCHAR *> parts)
    {
        CNod *pNext = nullptr;
        std::vector<const WCHAR *> v(parts);
        for (auto it = v.rbegin(); it != v.rend(); ++it)
            pNext = m_tree.Node(Ident(*it), pNext);
        return pNext;
    }
    /* A value record holding one integer constant. */
    CNod *Integer(int n)
    {
        CXVmValue *pValue = nullptr;
        CNod *pLiteral = m_tree.Literal(&pValue);
        CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, n);
        return m_tree.Node(pLiteral->pChild2);
    }
    /* An attribute node {name, first value, further values}. */
    CNod *Attribute(CNod *pName, CNod *pValue = nullptr, CNod *pChain = nullptr)
    {
        return m_tree.Node(pName, pValue, pChain);
    }
    CNod *Chain(std::initializer_list<CNod *> items)
    {
        CNod *pNext = nullptr;
        std::vector<CNod *> v(items);
        for (auto it = v.rbegin(); it != v.rend(); ++it)
            pNext = m_tree.Node(*it, pNext);
        return pNext;
    }
    CXExtendedAttribute *Value(int i) { return m_pSet->Holder()->At(i); }

    CXTreeBuilder m_tree;
    CXAttributeSet *m_pSet = nullptr;
    INT_PTR m_nLanguage = 0;
};

TEST_F(AttributeGlueTest, DottedNamesListsConstantsAndUnknownNames)
{
    CNod *pDescription = Ident(u"description", 7);
    CNod *pFirst = Attribute(pDescription, Dotted({u"a", u"b", u"c"}));
    CNod *pUnknown = Ident(u"Inconnu");
    CNod *pGrowthList = Ident(u"growth");
    CNod *pChinese = Ident(u"描述");
    CNod *pChain = Chain({Attribute(pUnknown), Attribute(pGrowthList, Dotted({u"x"}), Chain({Dotted({u"y", u"z"}), Dotted({u"w"})})),
                          Attribute(pChinese), Attribute(Ident(u"agrandissement"), Integer(2))});
    CXRecordingReporter reporter;
    int nFirst = -1;
    EXPECT_EQ(ParseAttributeNodes(&m_pSet, &nFirst, pFirst, pChain, &reporter), 0);
    ASSERT_NE(m_pSet, nullptr);
    EXPECT_EQ(nFirst, 7);
    /* The unknown name made nothing; the four others are in the set, values in order. */
    ASSERT_EQ(m_pSet->ParserCount(), 4);
    ASSERT_EQ(m_pSet->Holder()->Count(), 4);
    EXPECT_EQ(std::u16string(Value(0)->TextValue()), u"a.b.c");
    EXPECT_EQ(Value(1)->Id(), 3u);
    EXPECT_EQ(Value(2)->Id(), 5u);
    EXPECT_EQ(Value(3)->IntegerValue(), 2u);
    EXPECT_EQ(m_pSet->Parser(2)->Name(), std::u16string(u"描述"));

    /* Each list value was passed on (and refused: growth takes one value), then the Chinese
     * description asked for its value. */
    const std::vector<std::pair<DWORD, const void *>> expected = {
        {MSG_ATTRIBUTE_UNKNOWN, pUnknown->pLeaf},   {MSG_ATTRIBUTE_NO_LIST, pGrowthList->pLeaf},
        {MSG_ATTRIBUTE_NO_LIST, pGrowthList->pLeaf}, {MSG_ATTRIBUTE_NO_LIST, pGrowthList->pLeaf},
        {MSG_ATTRIBUTE_VALUE_NEEDED, pChinese->pLeaf}};
    ASSERT_EQ(reporter.heard.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reporter.heard[i].nNumber, expected[i].first) << i;
        EXPECT_EQ(reporter.heard[i].pPosition, expected[i].second) << i;
    }
    EXPECT_EQ(reporter.heard[0].name, u"Inconnu");
    EXPECT_EQ(reporter.heard[1].name, u"growth");
}

TEST_F(AttributeGlueTest, AWordedNameMatchesFromItsLeafOrItsWordLeaves)
{
    CXRecordingReporter reporter;
    /* "calling convention" as one leaf, and as two word leaves under an interior node. */
    CNod *pOneLeaf = Attribute(Ident(u"calling convention"), Dotted({u"stdcall"}));
    CNod *pWords = Attribute(m_tree.Node(Ident(u"convention"), Ident(u"appel")), Dotted({u"cdecl"}));
    EXPECT_EQ(ParseAttributeNodes(&m_pSet, nullptr, pOneLeaf, Chain({pWords}), &reporter), 1);
    ASSERT_EQ(m_pSet->Holder()->Count(), 2);
    EXPECT_EQ(Value(0)->IntegerValue(), 2u);
    EXPECT_EQ(Value(1)->IntegerValue(), 1u);
    EXPECT_TRUE(reporter.heard.empty());
}

TEST_F(AttributeGlueTest, AddByIdentifierNamesTheAttributeInTheLanguage)
{
    const struct {
        INT_PTR nLanguage;
        const WCHAR *pszName;
    } aCases[] = {{VMLANG_ENGLISH, u"growth"}, {VMLANG_FRENCH, u"agrandissement"}, {VMLANG_CHINESE, u"放大"}};
    CXRecordingReporter reporter;
    for (const auto &c : aCases) {
        gnVmLanguage = c.nLanguage;
        CXAttributeSet *pSet = nullptr;
        EXPECT_EQ(AddAttributeById(&pSet, 3, u"N", &reporter), 1);
        ASSERT_NE(pSet, nullptr);
        ASSERT_EQ(pSet->ParserCount(), 1);
        EXPECT_EQ(std::u16string(pSet->Parser(0)->Name()), c.pszName);
        EXPECT_EQ(pSet->Holder()->At(0)->IntegerValue(), 2u);
        EXPECT_EQ(AddAttributeById(&pSet, 42, u"v", &reporter), 0);
        EXPECT_EQ(pSet->ParserCount(), 1);
        FreeAttributeSet(pSet);
    }
    /* A value the attribute refuses is refused without a report: the attribute has no position. */
    EXPECT_EQ(AddAttributeById(&m_pSet, 3, u"7", &reporter), 1);
    EXPECT_TRUE(reporter.heard.empty());
}

TEST_F(AttributeGlueTest, AListMovesInAndEveryAttributeIsAppliedToTheTarget)
{
    CXAttributeHolder list;
    list.Add(new CXIntegerAttribute(3, u"", 1));
    list.Add(new CXStringAttribute(5, u"", u"d"));
    EXPECT_EQ(MergeAttributeList(&m_pSet, &list), 1);
    ASSERT_NE(m_pSet, nullptr);
    EXPECT_EQ(m_pSet->Holder()->Count(), 2);
    EXPECT_EQ(list.Count(), 0);
    list.Release();

    CXRecordingReporter reporter;
    int nTarget = 0;
    STAttributeVisitor visitor{&reporter, nullptr, 1, &nTarget};
    ASSERT_EQ(AddAttributeById(&m_pSet, 13, u"", &reporter), 1); /* useful: allowed on a unit */
    EXPECT_EQ(ApplyAttributes(m_pSet, &visitor), 1u);
    ASSERT_EQ(AddAttributeById(&m_pSet, 3, u"1", &reporter), 1); /* growth: not on a unit */
    ASSERT_EQ(AddAttributeById(&m_pSet, 22, u"", &reporter), 1); /* overload: not on a unit */
    EXPECT_EQ(ApplyAttributes(m_pSet, &visitor), 0u);
    EXPECT_EQ(ApplyAttributes(nullptr, &visitor), 0u);
}

TEST_F(AttributeGlueTest, TheSessionSlotsParseMergeAndAddThroughTheSessionsMessages)
{
    CXInsertSession session;
    CXAttributeSet *pSet = nullptr;
    int nFirst = -1;
    CNod *pGrowth = Ident(u"growth");
    CNod *pValue = Dotted({u"3"});
    EXPECT_EQ(session.ParseAttributeNode(&pSet, &nFirst, Attribute(pGrowth, pValue), nullptr), 0);
    ASSERT_NE(pSet, nullptr);
    EXPECT_EQ(session.CreateAttributeById(&pSet, 17, u"STDCALL"), 1);
    CXAttributeHolder list;
    list.Add(new CXExtendedAttribute(22, u""));
    session.MergeAttributes(&pSet, &list);
    EXPECT_EQ(list.Count(), 0);
    list.Release();
    EXPECT_EQ(pSet->Holder()->Count(), 3);
    EXPECT_EQ(pSet->Holder()->At(1)->IntegerValue(), 2u);
    EXPECT_EQ(pSet->Holder()->At(2)->Id(), 22u);

    /* 1107 at the value, 1103 with the declared type's name, 1101 with the first word. */
    CXSessionAttributeReporter reporter(&session);
    const CXTypeDesc integer = {8, 0};
    EXPECT_FALSE(pSet->CheckForType(&integer, &reporter, nullptr));
    CXAttributeSet *pOther = nullptr;
    EXPECT_EQ(session.ParseAttributeNode(&pOther, nullptr, Attribute(m_tree.Node(Ident(u"sans"), Ident(u"nom"))),
                                         nullptr),
              0);
    CXWideBuffer typeName;
    GetTypeCodeText(&typeName, 8);
    ASSERT_EQ(session.m_aReported.size(), 3u);
    EXPECT_EQ(session.m_aReported[0].dwNumber, DWORD(MSG_ATTRIBUTE_BAD_VALUE));
    EXPECT_EQ(session.m_aReported[0].pPosition, pValue->pChild1->pLeaf);
    EXPECT_EQ(session.m_aReported[1].dwNumber, DWORD(MSG_ATTRIBUTE_WRONG_TYPE));
    EXPECT_EQ(session.m_aReported[1].pPosition, pGrowth->pLeaf);
    EXPECT_EQ(session.m_aReported[2].dwNumber, DWORD(MSG_ATTRIBUTE_UNKNOWN));
    ASSERT_EQ(session.aInserts.size(), 3u);
    EXPECT_EQ(session.aInserts[0], (std::vector<std::u16string>{u"growth"}));
    EXPECT_EQ(session.aInserts[1], (std::vector<std::u16string>{u"growth", typeName.Text()}));
    EXPECT_EQ(session.aInserts[2], (std::vector<std::u16string>{u"sans"}));
    FreeAttributeSet(pOther);
    FreeAttributeSet(pSet);
}

} // namespace
