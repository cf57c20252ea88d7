/*
 * Compile messages: the definitions, the level rule, creation with its positions and forms,
 * line offsets and included sources, message lists, the factory's keeping rule, stamping, and
 * the message block's texts against their declared inserts.
 */
#include "CompilerFixture.h"

#include "frontend/CompileMessage.h"
#include "frontend/CompileMessageCreate.h"
#include "frontend/CompileMessageDefs.h"
#include "frontend/MessageFactory.h"

#include "MessageText.h"
#include "WideBuffer.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

// Message creation finds the definitions and the factory through the context, so both are put
// there before each test. GoogleTest builds a new fixture per test, so offsets, include records
// and element pointers set by one test do not reach the next.
class CompileMessageTest : public CompilerFixture {
protected:
    void SetUp() override
    {
        CompilerFixture::SetUp();
        m_pFactory = CXMessageFactory::New();
        ASSERT_NE(m_pFactory, nullptr);
        m_Context.m_pMessageDefs = gstCompileMessageDef;
        m_Context.m_pMessageFactory = m_pFactory;
    }
    void TearDown() override
    {
        // Deletes through the fixture's own pointer because a test may set the context's pointer
        // to null. The context only borrows the factory.
        CXMessageFactory::Delete(m_pFactory);
        CompilerFixture::TearDown();
    }

    CXCompileContext m_Context;
    CXMessageFactory *m_pFactory = nullptr;
};

STMessagePosition PositionOfMessage(IXCompileMessage *p)
{
    STMessagePosition pos{};
    p->GetPosition(&pos);
    return pos;
}

} // namespace

TEST(CompileMessageDefsTest, DefinitionsAscendWithTheirLevelsAndCategories)
{
    int anLevels[7] = {};
    for (DWORD i = 0; i < COMPILE_MESSAGE_DEF_COUNT; ++i) {
        const STCompileMessageDef &row = gstCompileMessageDef[i];
        if (i > 0) {
            // The strict comparison rules out duplicate numbers as well as a wrong order.
            EXPECT_LT(gstCompileMessageDef[i - 1].dwNumber, row.dwNumber);
        }
        // Must stop the test here, since the level is used next as an index into the seven
        // counters.
        ASSERT_LE(row.dwLevel, 6u);
        ++anLevels[row.dwLevel];
        // Levels 6 and 4 have their own category and any other level is expected to carry
        // 0x200001. As that category maps back to level 2, a row of level 3, say, would fail the
        // second check.
        DWORD dwExpected = row.dwLevel == 6 ? 0x20000001u : row.dwLevel == 4 ? 0x2000001u : 0x200001u;
        EXPECT_EQ(row.dwCategory, dwExpected) << row.dwNumber;
        EXPECT_EQ(LevelOfCategory(row.dwCategory), row.dwLevel) << row.dwNumber;
    }
    // The table holds one more row than the count says, with number 0 as its end mark.
    EXPECT_EQ(gstCompileMessageDef[COMPILE_MESSAGE_DEF_COUNT].dwNumber, 0u);
    // The checks above admit only levels 6, 4 and 2, so these totals add up to the whole table,
    // 453 rows. Adding or removing a definition means adjusting them.
    EXPECT_EQ(anLevels[6], 403);
    EXPECT_EQ(anLevels[4], 36);
    EXPECT_EQ(anLevels[2], 14);

    const struct {
        DWORD dwCategory, dwLevel;
    } kRule[] = {{0x100000, 1}, {0x200000, 2}, {0x1000000, 3}, {0x2000000, 4}, {0x10000000, 5},
                 {0x20000001, 6}, {0x10000, 6}, {0, 6},       {0x20000040, 6}, {0x300000, 6}};
    // In these cases a category without exactly one known level bit gives 6: 0 and 0x10000 hold
    // none, while 0x300000 holds the bits of both level 1 and level 2.
    for (const auto &c : kRule)
        EXPECT_EQ(LevelOfCategory(c.dwCategory), c.dwLevel) << std::hex << c.dwCategory;
}

/* Every text of the block takes no insert beyond what its "#inserts" line declares (a missing
 * FormatMessageW insert reads past the arguments), and every definition has its text. */
TEST_F(CompilerFixture, MessageTextsStayWithinTheirDeclaredInserts)
{
    std::ifstream in(KP_COMPILER_MESSAGES);
    ASSERT_TRUE(in.good());
    std::map<long, int> declared;
    std::string line;
    int nTexts = 0;
    while (std::getline(in, line)) {
        // Tested before the general '#' skip, which would otherwise drop the declaration as a
        // remark. A declaration must precede its text in the block, because each text is checked
        // as soon as it is read.
        if (line.rfind("#inserts ", 0) == 0) {
            std::istringstream fields(line.substr(9));
            long id = 0;
            int n = 0;
            fields >> id >> n;
            declared[id] = n;
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        long id = std::stol(line);
        std::string text = line.substr(line.find('\t') + 1);
        int nMax = 0;
        // Written as i + 1 < size so that an empty text does not wrap the unsigned size and a
        // final '%' has no character read after it.
        for (size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != '%')
                continue;
            // "%%" stands for a percent sign. Both characters are passed over, so "%%1" is not
            // taken for insert 1.
            if (text[i + 1] == '%') {
                ++i;
                continue;
            }
            // The highest insert number matters, not how many there are: a text using only "%2"
            // still needs two arguments.
            if (text[i + 1] >= '1' && text[i + 1] <= '9')
                nMax = std::max(nMax, text[i + 1] - '0');
        }
        // A text with no declaration may use no insert at all.
        EXPECT_LE(nMax, declared.count(id) ? declared[id] : 0) << id;
        ++nTexts;
    }
    EXPECT_GT(nTexts, 500);
    for (DWORD i = 0; i < COMPILE_MESSAGE_DEF_COUNT; ++i) {
        CXWideBuffer text;
        EXPECT_TRUE(bGetMessageText(&gstComponentDesc, gstCompileMessageDef[i].dwMessageId, &text))
            << gstCompileMessageDef[i].dwNumber;
    }
    // These texts are asked for directly by message id instead of through a definition row.
    for (DWORD id : {1181u, 362u, 5864u}) {
        CXWideBuffer text;
        EXPECT_TRUE(bGetMessageText(&gstComponentDesc, id, &text)) << id;
    }
}

TEST_F(CompileMessageTest, CreationByNumberGivesTheLevelOfItsDefinition)
{
    STPositionRecord pos{3, 4, 5, 9};
    // Number 0 and a number with no definition both give null, so callers must test the result.
    EXPECT_EQ(CreateCompileError(&m_Context, 0, 2, &pos), nullptr);
    EXPECT_EQ(CreateCompileError(&m_Context, 10000, 2, &pos), nullptr);
    const struct {
        DWORD dwNumber, dwLevel, dwCategory;
    } kCases[] = {{12, 4, 0x2000001}, {37, 2, 0x200001}, {1, 6, 0x20000001}};
    for (const auto &c : kCases) {
        IXCompileMessage *p = CreateCompileError(&m_Context, c.dwNumber, 2, &pos, u"x");
        ASSERT_NE(p, nullptr) << c.dwNumber;
        EXPECT_EQ(p->GetLevel(), c.dwLevel);
        EXPECT_EQ(p->GetCategory(), c.dwCategory);
        EXPECT_EQ(p->GetNumber(), c.dwNumber);
        EXPECT_EQ(p->GetElementTag(), 0xFFFFFFFFu); /* made outside a run */
        // Only level 6 counts as an error; the cases of level 4 and 2 answer 0.
        EXPECT_EQ(p->IsError(), c.dwLevel == 6 ? 1u : 0u);
        p->Release();
    }
    IXCompileMessage *p = CreateCompileError(&m_Context, 1, 2, &pos, u"TOTO");
    EXPECT_EQ(Text(p->GetText()), u"« TOTO » est inattendu à cet endroit.");
    p->Release();
    /* Without a factory no message is made. */
    m_Context.m_pMessageFactory = nullptr;
    // Number 1 with the same position has just succeeded, so the null comes from the missing
    // factory alone.
    EXPECT_EQ(CreateCompileError(&m_Context, 1, 2, &pos, u"x"), nullptr);
}

TEST_F(CompileMessageTest, FormsLineOffsetAndIncludedSources)
{
    STPositionRecord pos{3, 4, 5, 9};
    // The third argument is the form. Form 1 keeps the lines and sets the columns to -1, form 2
    // keeps both, and form 3 sets the start line and column to -1.
    IXCompileMessage *p = CreateCompileError(&m_Context, 2, 1, &pos);
    STMessagePosition at = PositionOfMessage(p);
    EXPECT_EQ(at.nStartLine, 3);
    EXPECT_EQ(at.nEndLine, 4);
    EXPECT_EQ(at.nStartColumn, -1);
    EXPECT_EQ(at.nEndColumn, -1);
    EXPECT_EQ(p->GetForm(), 1u);
    p->Release();

    p = CreateCompileError(&m_Context, 2, 2, &pos);
    at = PositionOfMessage(p);
    EXPECT_EQ(at.nStartColumn, 5);
    EXPECT_EQ(at.nEndColumn, 9);
    p->Release();

    p = CreateCompileError(&m_Context, 2, 3, &pos);
    at = PositionOfMessage(p);
    EXPECT_EQ(at.nStartLine, -1);
    EXPECT_EQ(at.nStartColumn, -1);
    p->Release();

    m_Context.m_nLineOffset = 10;
    m_Context.m_pszElementText = u"Bouton1";
    STPositionRecord line12{12, 12, 1, 2};
    // The offset is subtracted from the lines, 12 - 10 = 2. With the element text set, form 1
    // becomes 7 and form 2 becomes 8, and the element text is carried as the third text.
    p = CreateCompileError(&m_Context, 2, 1, &line12);
    at = PositionOfMessage(p);
    EXPECT_EQ(at.nStartLine, 2);
    EXPECT_EQ(at.nEndLine, 2);
    EXPECT_EQ(p->GetForm(), 7u);
    EXPECT_EQ(Text(p->GetThirdText()), u"Bouton1");
    p->Release();
    p = CreateCompileError(&m_Context, 2, 2, &line12);
    EXPECT_EQ(p->GetForm(), 8u);
    p->Release();
    m_Context.m_nLineOffset = -1;

    STIncludeRecord include{u"Commun.wl", {20, 20, 4, 30}, nullptr};
    m_Context.m_pInclude = &include;
    STPositionRecord line3{3, 3, 0, 4};
    p = CreateCompileError(&m_Context, 1, 2, &line3, u"x");
    ASSERT_NE(p, nullptr);
    at = PositionOfMessage(p);
    EXPECT_EQ(at.nStartLine, 20);
    EXPECT_EQ(at.nStartColumn, 4);
    EXPECT_EQ(at.nEndColumn, 30);
    EXPECT_EQ(static_cast<CXCompileMessage *>(p)->GetIncludedLine(), 3);
    EXPECT_EQ(Text(p->GetText()), u"Fichier inclus Commun.wl, ligne 4 : « x » est inattendu à cet endroit.");
    p->Release();
    // The record is local to this test while the context lives on until tear-down, so the pointer
    // is cleared.
    m_Context.m_pInclude = nullptr;
}

TEST_F(CompileMessageTest, RelocateMovesAMessageMadeInAnIncludedSource)
{
    STPositionRecord pos{6, 6, 1, 3};
    IXCompileMessage *p = CreateCompileError(&m_Context, 2, 2, &pos);
    ASSERT_NE(p, nullptr);
    // Copied now because relocation changes the message's text.
    std::u16string before = Text(p->GetText());
    RelocateIncludeMessage(&m_Context, p); /* no include record: nothing */
    EXPECT_EQ(Text(p->GetText()), before);

    STIncludeRecord include{u"Lib.wl", {8, 9, 2, 12}, nullptr};
    m_Context.m_pInclude = &include;
    RelocateIncludeMessage(&m_Context, p);
    STMessagePosition at = PositionOfMessage(p);
    EXPECT_EQ(at.nStartLine, 8);
    EXPECT_EQ(at.nEndLine, 9);
    EXPECT_EQ(static_cast<CXCompileMessage *>(p)->GetIncludedLine(), 6);
    EXPECT_EQ(Text(p->GetText()), u"Fichier inclus Lib.wl, ligne 7 : " + before);
    m_Context.m_pInclude = nullptr;
    p->Release();
}

TEST_F(CompileMessageTest, MessageListAnswersForItsMessages)
{
    STPositionRecord pos{1, 1, 1, 1};
    IXCompileMessage *pWarning = CreateCompileError(&m_Context, 12, 2, &pos);
    IXCompileMessage *pError = CreateCompileError(&m_Context, 1, 2, &pos, u"y");
    ASSERT_TRUE(pWarning && pError);
    CXCompileMessageList *pList = CXCompileMessageList::New();
    EXPECT_EQ(pList->GetLevel(), 1u);
    EXPECT_EQ(Text(pList->GetText()), u"");
    ASSERT_EQ(pList->Add(pWarning), 1);
    ASSERT_EQ(pList->Add(pError), 1);
    // The level is the highest among the messages, 6 out of 4 and 6, whereas the text comes from
    // the first one added, here the warning.
    EXPECT_EQ(pList->GetLevel(), 6u);
    EXPECT_EQ(pList->IsError(), 1u);
    EXPECT_EQ(pList->GetCategory(), 0x10000u);
    EXPECT_EQ(pList->GetNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(Text(pList->GetText()), Text(pWarning->GetText()));
    pList->SetOriginTag(9);
    EXPECT_EQ(pWarning->GetOriginTag(), 9u);
    EXPECT_EQ(pError->GetOriginTag(), 9u);
    pList->SetNumber(5); /* setters other than the three forwarded do nothing */
    EXPECT_EQ(pList->GetNumber(), 0xFFFFFFFFu);

    /* As a first error, a list answers its first message's text; an empty list answers null. */
    m_pFactory->AddMessage(pList, 1);
    EXPECT_EQ(Text(m_pFactory->FirstErrorText()), Text(pWarning->GetText()));
    m_pFactory->Clear();
    CXCompileMessageList *pEmpty = CXCompileMessageList::New();
    // Null differs from the empty string that GetText gives for an empty list, so the caller must
    // allow for it.
    EXPECT_EQ(FirstErrorTextOf(pEmpty), nullptr);
    pEmpty->Release();

    // Adding a message to the list did not use up the creator's reference, so all three objects
    // are released here.
    pWarning->Release();
    pError->Release();
    pList->Release();
}

TEST_F(CompileMessageTest, FactoryKeepsOnlyErrorsAndStampingPrefersTheSecondRecord)
{
    STPositionRecord pos{1, 1, 1, 1};
    IXCompileMessage *pWarning = CreateCompileError(&m_Context, 12, 2, &pos);
    m_pFactory->AddMessage(pWarning, 1);
    EXPECT_EQ(m_pFactory->HasError(), 0u);
    EXPECT_EQ(m_pFactory->GetCount(), 0);
    // The count is still 1, so the factory took no reference to the message it ignored.
    EXPECT_EQ(static_cast<CXCompileMessage *>(pWarning)->GetRefCount(), 1u);
    pWarning->Release(); /* the ignored warning is freed by its creator's release */

    STElementRecord current{}, second{};
    current.dwTag = 3;
    current.dwKind = 4;
    second.dwTag = 7;
    second.dwKind = 8;
    m_Context.m_dwOriginTag = 11;
    IXCompileMessage *p = CreateCompileError(&m_Context, 1, 2, &pos, u"z");
    // Set after creation, so the tag and kind read below can only come from the stamping.
    m_Context.m_pElement = &current;
    StampAndAddMessage(&m_Context, p);
    EXPECT_EQ(p->GetElementTag(), 3u);
    EXPECT_EQ(p->GetElementKind(), 4u);
    EXPECT_EQ(p->GetOriginTag(), 11u);
    m_Context.m_pSecondElement = &second;
    // Stamping again overwrites 3 and 4 with 7 and 8, and adds the same message to the factory a
    // second time.
    StampAndAddMessage(&m_Context, p);
    EXPECT_EQ(p->GetElementTag(), 7u);
    EXPECT_EQ(p->GetElementKind(), 8u);
    EXPECT_EQ(m_pFactory->HasError(), 1u);
    EXPECT_EQ(m_pFactory->GetFirstError(), p);
    m_Context.m_pElement = m_Context.m_pSecondElement = nullptr;
    p->Release();

    /* Added without an out pointer, the creator's reference goes back at once. */
    EXPECT_EQ(CreateCompileErrorAndSeverityV(&m_Context, nullptr, 1, 2, &pos, u"w"), 6);
    // Three entries: the first message twice, once per stamping, and the new one.
    EXPECT_EQ(m_pFactory->GetCount(), 3);
    IXCompileMessage *pOut = nullptr;
    // The return value is the message's level, and a message handed out this way carries a
    // reference the caller must release.
    EXPECT_EQ(CreateCompileErrorAndSeverityV(&m_Context, &pOut, 12, 2, &pos), 4);
    ASSERT_NE(pOut, nullptr);
    pOut->Release();
    // An unknown number gives -1 in place of a level.
    EXPECT_EQ(CreateCompileErrorAndSeverityV(&m_Context, &pOut, 10000, 2, &pos), -1);

    WCHAR *psz = FormatMessageById(&m_Context, 362, u"Nom");
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(Text(psz), u"« Nom » est inconnu ou inaccessible.");
    // The formatted text belongs to the caller, who frees it with LocalFree.
    LocalFree(psz);
    m_pFactory->Clear();
    EXPECT_EQ(m_pFactory->HasError(), 0u);
}
