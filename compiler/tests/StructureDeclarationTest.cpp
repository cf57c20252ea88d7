/*
 * Structure types and composite variables declared from source in a routine block: the unit
 * each builds (members, offsets, where it is registered) and the messages for the members a
 * structure or a composite cannot hold.
 */
#include "DeclarationFixture.h"

#include "analysis/DeclarationType.h"
#include "session/CompiledUnit.h"
#include "frontend/CompileContext.h"

namespace {

class StructureDeclarationTest : public VariableDeclarationTest {
protected:
    /* The messages of one source (its units and symbols kept until the next). */
    std::string MessagesOf(const std::string &sSource)
    {
        ReleaseUnits();
        ReleaseSymbols();
        const size_t nBefore = Numbers().size();
        Compile(sSource);
        const std::vector<DWORD> all = Numbers();
        return Messages(std::vector<DWORD>(all.begin() + long(nBefore), all.end()));
    }
    CXCompiledUnit *Unit(int i) { return SessionItem<CXCompiledUnit>(m_Context.m_aUnits, i); }
    void ReleaseUnits() { UnitList_Release(&m_Context.m_aUnits); }
    void TearDown() override
    {
        ReleaseUnits();
        VariableDeclarationTest::TearDown();
    }
};

/* A session that records what its element-type hook (slot 7) is told. */
class CXHookSession final : public CXDynamicCompileSession {
public:
    using CXDynamicCompileSession::CXDynamicCompileSession;
    void ElementTypeHook(const CXTypeDesc *pDesc, DWORD dwZero, DWORD dwCode, CNod *pThird, CNod *pTypeNode) override
    {
        calls.push_back(std::to_string(pDesc ? pDesc->wKind : 0) + "/" + std::to_string(dwZero) + "/" +
                        std::to_string(dwCode) + (pTypeNode ? "/type" : "/none"));
        nodes.push_back(pThird ? -1 : pTypeNode ? int(TypeNodeKind(pTypeNode)) : 0);
    }
    std::vector<std::string> calls;
    std::vector<int> nodes; /* the type node's kind, or -1 when a third child came too */
};

} // namespace

TEST_F(StructureDeclarationTest, MembersAreLaidOutOneAfterTheOther)
{
    EXPECT_EQ(MessagesOf("S est une structure\nm est entier\nn est réel\nFIN\n"), "");
    ASSERT_EQ(m_Context.m_aUnits.GetCount(), 1);
    CXCompiledUnit *pUnit = Unit(0);
    EXPECT_EQ(kptest::Utf8(pUnit->GetName()), "S");
    ASSERT_EQ(pUnit->Fields.size(), 2u);
    EXPECT_EQ(pUnit->Fields[0]->nOffset, 0u);
    EXPECT_EQ(pUnit->Fields[1]->nOffset, 4u);
    EXPECT_EQ(pUnit->Fields[1]->Type.wKind, 12);
    EXPECT_EQ(pUnit->nMemberOffset, 12u);
    /* A structure declares a type, not a variable. */
    EXPECT_EQ(m_pSession->RoutineVariables.GetCount(), 0);
    EXPECT_EQ(m_pSession->nDeclarationContext, 0u);
}

TEST_F(StructureDeclarationTest, MembersTheDeclarationsCannotHold)
{
    struct STCase {
        const char *pszSource;
        const char *pszMessages;
        size_t nMembers;  /* of the last unit made (structure) */
    };
    const STCase aCases[] = {
        /* Names compare as the name table normalises them. */
        {"S est une structure\nNom est entier\nnom est entier\nFIN\n", "1037", 1},
        {"S est une structure\nm est entier = 1\nFIN\n", "1082", 1},
        {"S est une structure\nm est S\nFIN\n", "1066", 0},
        {"S est une structure\nPUBLIC\nm est entier\nFIN\n", "1033", 1},
    };
    for (const STCase &c : aCases) {
        EXPECT_EQ(MessagesOf(c.pszSource), c.pszMessages) << c.pszSource;
        ASSERT_EQ(m_Context.m_aUnits.GetCount(), 1) << c.pszSource;
        EXPECT_EQ(Unit(0)->Fields.size(), c.nMembers) << c.pszSource;
    }
}

/* A structure may share a variable's name, not another structure's. */
TEST_F(StructureDeclarationTest, ATakenNameMakesNoUnit)
{
    EXPECT_EQ(MessagesOf("S est entier\nS est une structure\nm est entier\nFIN\n"), "");
    EXPECT_EQ(m_Context.m_aUnits.GetCount(), 1);
    EXPECT_EQ(MessagesOf("S est une structure\nm est entier\nFIN\ns est une structure\nm est entier\nn est entier\nFIN\n"),
              "126");
    ASSERT_EQ(m_Context.m_aUnits.GetCount(), 1);
    EXPECT_EQ(Unit(0)->Fields.size(), 1u);
}

TEST_F(StructureDeclarationTest, AVariableOfAStructureTypeTakesItsSize)
{
    EXPECT_EQ(MessagesOf("S est une structure\nm est entier\nn est réel\nFIN\nv est un S\n"), "");
    ASSERT_EQ(m_pSession->RoutineVariables.GetCount(), 1);
    auto *pVariable = SessionItem<CXVariableSymbol>(m_pSession->RoutineVariables, 0);
    EXPECT_EQ(pVariable->Type.wKind, 36);
    EXPECT_EQ(pVariable->Type.pPayload(), Unit(0));
    EXPECT_EQ(m_pSession->nFrameSize, 12u);
}

TEST_F(StructureDeclarationTest, ACompositeVariableHoldsItsOwnUnit)
{
    EXPECT_EQ(MessagesOf("v est un composé\nm est entier\nm est réel\nFIN\n"), "1050");
    EXPECT_EQ(m_Context.m_aUnits.GetCount(), 0);
    ASSERT_EQ(m_pSession->RoutineVariables.GetCount(), 1);
    auto *pVariable = SessionItem<CXVariableSymbol>(m_pSession->RoutineVariables, 0);
    EXPECT_EQ(pVariable->Type.wKind, 35);
    auto *pUnit = static_cast<CXCompiledUnit *>(pVariable->Type.pPayload());
    ASSERT_NE(pUnit, nullptr);
    EXPECT_EQ(pUnit->Fields.size(), 1u);
    EXPECT_EQ(m_pSession->nDeclarationContext, 0u);
}

/* Outside compile requests a structure's name is a type name, which a path cannot use as an
 * element; compile requests leave it to the name resolution. */
TEST_F(StructureDeclarationTest, AStructureNameIsATypeNameOutsideCompileRequests)
{
    EXPECT_EQ(MessagesOf("S est une structure\nm est entier\nFIN\n"), "");
    CXCompileSession base(&m_Context, nullptr);
    CXIdentifierKey structure(u"s"), other(u"T");
    EXPECT_EQ(base.Resolution()->IsTypeName(&structure), 1);
    EXPECT_EQ(base.Resolution()->IsTypeName(&other), 0);
    EXPECT_EQ(m_pSession->Resolution()->IsTypeName(&structure), 0);
}

/* A member of a reference type (an element of the host, kind 72) is reported (148) and still
 * added, in a composite as in a structure. */
TEST_F(StructureDeclarationTest, AMemberOfAReferenceTypeIsReportedAndKept)
{
    ASSERT_TRUE(m_Host.AddTypeName(u"Champ", 72, 0));
    EXPECT_EQ(MessagesOf("v est un composé\nc est Champ\nm est entier\nFIN\n"), "148");
    ASSERT_EQ(m_pSession->RoutineVariables.GetCount(), 1);
    auto *pUnit = static_cast<CXCompiledUnit *>(
        SessionItem<CXVariableSymbol>(m_pSession->RoutineVariables, 0)->Type.pPayload());
    ASSERT_NE(pUnit, nullptr);
    ASSERT_EQ(pUnit->Fields.size(), 2u);
    EXPECT_EQ(pUnit->Fields[0]->Type.wKind, 72);

    EXPECT_EQ(MessagesOf("S est une structure\nc est Champ\nFIN\n"), "148");
    ASSERT_EQ(m_Context.m_aUnits.GetCount(), 1);
    EXPECT_EQ(Unit(0)->Fields.size(), 1u);
}

/* Each member declaration of a structure or a composite tells the session's element-type hook
 * its analysed type (with 0, 1035, the type part's third child and the type node) once for all
 * its names, before its names are declared; a declaration whose type does not analyse does
 * not. */
TEST_F(StructureDeclarationTest, MemberDeclarationsCallTheElementTypeHook)
{
    const struct {
        const char *pszSource;
        std::vector<std::string> calls;
    } aCases[] = {
        {"S est une structure\nm est entier\nn, o est réel\nFIN\n", {"8/0/1035/type", "12/0/1035/type"}},
        {"S est une structure\nm est inconnu\nn est chaîne\nFIN\n", {"16/0/1035/type"}},
        {"v est un composé\nm est entier\nFIN\n", {"8/0/1035/type"}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        ReleaseUnits();
        ReleaseSymbols();
        m_pCode = std::make_unique<CXParsedCode>(m_pProxy, c.pszSource);
        CNod *pRoot = m_pCode->Root();
        ASSERT_NE(pRoot, nullptr);
        auto pSession = std::make_unique<CXHookSession>(&m_Context, m_pCode->Access());
        Attach(pSession.get(), SESSION_MODE_PROCEDURE, 0);
        pSession->pNameTable = m_Context.m_pNameTable;
        pSession->nCurrentLine = 1;
        CompileStatementBlock(pSession.get(), pRoot->pChild3, BLOCK_ROUTINE, -1);
        EXPECT_EQ(pSession->calls, c.calls);
        pSession.reset();
    }
}

/* The forms with an element type tell the hook that element (with 0, 0, no third child and the
 * form's own type node) once their element has analysed: a fixed array and an associative
 * array before their payload is built, a dynamic array after its dimensions; an allocation of
 * an array tells it the array after the array's own call.  A bare array word, an element that
 * does not analyse and a fixed array without dimensions call nothing.  Inside a structure the
 * member's own call comes after its array's. */
TEST_F(StructureDeclarationTest, ArrayFormsAndArrayAllocationsCallTheElementTypeHook)
{
    const struct {
        const char *pszSource;
        std::vector<std::string> calls;
        std::vector<int> nodes;
    } aCases[] = {
        {"t est un tableau de 5 entiers\n", {"8/0/0/type"}, {345}},
        {"t est un tableau de 2 par 3 réels\n", {"12/0/0/type"}, {345}},
        {"t est un tableau fixe de 5 entiers\n", {"8/0/0/type"}, {347}},
        {"x est un tableau associatif de entier\n", {"8/0/0/type"}, {495}},
        {"x est un tableau associatif (1, 2, 24) de réel\n", {"12/0/0/type"}, {495}},
        {"t est un tableau dynamique\n", {}, {}},
        {"t est un tableau de 5 inconnu\n", {}, {}},
        {"x est un tableau associatif de inconnu\n", {}, {}},
        {"S est une structure\nt est un tableau de 5 entiers\nFIN\n", {"8/0/0/type", "4130/0/1035/type"},
         {345, 345}},
        /* The allocation's code analyses the array's type once more (slot 2), which tells the hook
         * its element again. */
        {"x est un tableau dynamique\nx = allouer tableau de 5 entiers\n", {"8/0/0/type", "4130/0/0/type", "8/0/0/type"},
         {345, 345, 345}},
        {"x est un tableau dynamique\nx = allouer tableau de 5 inconnu\n", {}, {}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        ReleaseUnits();
        ReleaseSymbols();
        m_pCode = std::make_unique<CXParsedCode>(m_pProxy, c.pszSource);
        CNod *pRoot = m_pCode->Root();
        ASSERT_NE(pRoot, nullptr);
        auto pSession = std::make_unique<CXHookSession>(&m_Context, m_pCode->Access());
        Attach(pSession.get(), SESSION_MODE_PROCEDURE, 0);
        pSession->pNameTable = m_Context.m_pNameTable;
        pSession->nCurrentLine = 1;
        CompileStatementBlock(pSession.get(), pRoot->pChild3, BLOCK_ROUTINE, -1);
        EXPECT_EQ(pSession->calls, c.calls);
        EXPECT_EQ(pSession->nodes, c.nodes);
        pSession.reset();
    }
}
