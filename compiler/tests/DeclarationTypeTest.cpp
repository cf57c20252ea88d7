/*
 * Declaration types, aggregates and allocations: sources parsed by the real parser, their type
 * parts analysed through the session's slots 1 and 2, compared with the descriptor, the answer
 * and the messages each form must give.
 */
#include "DeclarationFixture.h"

#include <cstdio>

/* The messages kept are the errors: 2101 to 2103 ("court", "long", "double") and 2112 (Pascal and
 * fixed texts) are information and warnings, which the compilation's messages do not keep. */
TEST_F(DeclarationTypeTest, TypePartsGiveTheirDescriptorAnswerAndMessages)
{
    // One row is the text put after "x est", the session options, and the answer, kind, payload
    // and messages expected. Messages are written as decimal numbers separated by spaces, the form
    // Messages() builds, so an empty string means that none was given.
    struct STCase {
        const char *pszType;
        DWORD dwOptions;
        int nResult;
        WORD wKind;
        UINT_PTR payload;
        const char *pszMessages;
    };
    // A refused type answers 2 with kind 50 and a message, but numérique(30,10) gives 147 and
    // still answers 1 with kind 13 and payload 0. A text's payload is its written size. For
    // numérique(20,4) the payload 0x1804 has 4 in its low byte and 24, which is 20 + 4, in its
    // high byte. The 8-bit option changes the kind of "chaîne" from 16 to 19 and that of
    // "caractère" from 81 to 17.
    const STCase aCases[] = {
        {"chaîne", 0, 1, 16, 0, ""},
        {"chaîne", SESSION_OPTION_ANSI_STRINGS, 1, 19, 0, ""},
        {"chaîne sur 20", 0, 1, 16, 20, ""},
        {"chaîne ASCIIZ sur 0", 0, 2, 50, 0, "110"},
        {"chaîne ASCIIZ sur 10", 0, 1, 23, 10, ""},
        {"chaîne Pascal sur 300", 0, 2, 50, 0, "111"},
        {"chaîne Pascal sur 30", 0, 1, 21, 30, ""},
        {"numérique", 0, 1, 13, 0x2606, ""},
        {"numérique(30,10)", 0, 1, 13, 0, "147"},
        {"numérique(20,4)", 0, 1, 13, 0x1804, ""},
        {"entier sur 3 octets", 0, 2, 50, 0, "108"},
        {"entier sur 2 octets", 0, 1, 7, 0, ""},
        {"entier", 0, 1, 8, 0, ""},
        {"entier sans signe", 0, 1, 4, 0, ""},
        {"entier court", 0, 1, 2, 0, ""},
        {"entier long", 0, 1, 8, 0, ""},
        {"réel double", 0, 1, 12, 0, ""},
        {"réel sur 4", 0, 1, 11, 0, ""},
        {"booléen", 0, 1, 1, 0, ""},
        {"monétaire", 0, 1, 10, 0, ""},
        {"caractère", 0, 1, 81, 0, ""},
        {"caractère", SESSION_OPTION_ANSI_STRINGS, 1, 17, 0, ""},
        {"Date", 0, 1, 24, 0, ""},
        {"Date型", 0, 1, 24, 0, ""},
        {"Zorglub", 0, 2, 50, 0, "103"},
        {"Date dynamique", 0, 2, 50, 0, "104"},
        {"Automation 12", 0, 2, 50, 0, "122"},
        {"Automation \"Excel.Application\"", 0, 1, 32, 1, ""},
        {"objet dynamique", 0, 1, 16421, 0, ""},
        {"Source", 0, 2, 50, 0, "1"},
        {"Variant", 0, 1, 31, 0, ""},
    };
    // Analyse parses each text afresh, in a new session, and returns just the messages added
    // during that call, so a row does not see the errors of the rows before it.
    for (const STCase &c : aCases) {
        STTypeOutcome o = Analyse(c.pszType, c.dwOptions);
        const std::string sCase = std::string(c.pszType) + (c.dwOptions ? " (8-bit)" : "");
        EXPECT_EQ(o.nResult, c.nResult) << sCase;
        EXPECT_EQ(o.desc.wKind, c.wKind) << sCase;
        // The payload of kind 32 is left out of the comparison: the 1 in the Automation row is
        // never checked.
        if (c.wKind != 32) {
            EXPECT_EQ(o.desc.payload, c.payload) << sCase;
        }
        EXPECT_EQ(Messages(o.messages), c.pszMessages) << sCase;
        // Released for refused types too, so each row ends the same way whatever its answer was.
        CXTypeDesc::Release(&o.desc);
    }
}

// The table above refuses the same word "Source" with answer 2 and message 1. Under
// DECL_FLAG_TYPE_WORD it becomes a silent result of kind 52.
TEST_F(DeclarationTypeTest, ATypeWordAloneIsAResultOnlyUnderFlagOne)
{
    STTypeOutcome o = Analyse("Source", 0, DECL_FLAG_TYPE_WORD);
    EXPECT_EQ(o.nResult, 1);
    EXPECT_EQ(o.desc.wKind, 52);
    EXPECT_EQ(o.desc.payload, 1u);
    EXPECT_TRUE(o.messages.empty());
}

TEST_F(DeclarationTypeTest, AClassDeclarationIsRefusedAndAnswersZero)
{
    // The type node is built by hand instead of parsed, and the session gets no tree access.
    CXStatementTree tree;
    CNod *pType = tree.Node(tree.Token(tok::CLASS, 3));
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, SESSION_MODE_PROCEDURE, 0);
    // Starts as kind 8, not 0, so that the check after the call shows that the refusal leaves the
    // caller's kind as it was.
    CXTypeDesc desc = {8, 0};
    EXPECT_EQ(session.AnalyseDeclarationType(pType, &desc, 0), 0);
    EXPECT_EQ(desc.wKind, 8);
    EXPECT_EQ(Messages(Numbers()), "1045");
}

// In the array and list cases the kind is asserted before the payload is cast, because the kind
// tells which information class the payload points to: 4130 and 34 go with CXArrayTypeInfo, 113
// with CXTypeInfo. A wrong kind must end the test before the cast pointer is read.
TEST_F(DeclarationTypeTest, AggregatesBuildTheirInformation)
{
    {
        STTypeOutcome o = Analyse("un tableau de 5 par 3 entiers");
        ASSERT_EQ(o.nResult, 1);
        ASSERT_EQ(o.desc.wKind, 4130);
        auto *pInfo = static_cast<CXArrayTypeInfo *>(o.desc.pPayload());
        ASSERT_NE(pInfo, nullptr);
        EXPECT_EQ(pInfo->nDimensions, 2u);
        EXPECT_EQ(pInfo->anDimension[0], 5);
        EXPECT_EQ(pInfo->anDimension[1], 3);
        EXPECT_EQ(pInfo->ElementType.wKind, 8);
        EXPECT_EQ(pInfo->dwFlags, 0u);
        CXTypeDesc::Release(&o.desc);
    }
    {
        // The session option alone sets ARRAY_FLAG_LOCAL: the first case, without it, expects the
        // flags to be 0.
        STTypeOutcome o = Analyse("un tableau de 5 entiers", SESSION_OPTION_LOCAL_ARRAYS);
        ASSERT_EQ(o.desc.wKind, 4130);
        EXPECT_EQ(static_cast<CXArrayTypeInfo *>(o.desc.pPayload())->dwFlags, ARRAY_FLAG_LOCAL);
        CXTypeDesc::Release(&o.desc);
    }
    {
        // With neither size nor element type written, the array is still accepted, with no
        // dimension and element kind 0.
        STTypeOutcome o = Analyse("un tableau dynamique");
        ASSERT_EQ(o.nResult, 1);
        ASSERT_EQ(o.desc.wKind, 4130);
        auto *pInfo = static_cast<CXArrayTypeInfo *>(o.desc.pPayload());
        EXPECT_EQ(pInfo->nDimensions, 0u);
        EXPECT_EQ(pInfo->ElementType.wKind, 0);
        CXTypeDesc::Release(&o.desc);
    }
    {
        // A zero size in a fixed array gives message 155 but does not refuse the type: of the two
        // dimensions written, one is kept.
        STTypeOutcome o = Analyse("un tableau fixe de 0 par 3 entiers");
        EXPECT_EQ(Messages(o.messages), "155");
        ASSERT_EQ(o.desc.wKind, 34);
        EXPECT_EQ(static_cast<CXArrayTypeInfo *>(o.desc.pPayload())->nDimensions, 1u);
        CXTypeDesc::Release(&o.desc);
    }
    // Ten is the largest number of dimensions kept. The eleventh gives message 112, and the
    // descriptor still comes back as a fixed array of ten. The text starts with one dimension, so
    // the inner loop counts from 1.
    for (int nDimensions : {10, 11}) {
        std::string sType = "un tableau fixe de 2";
        for (int i = 1; i < nDimensions; ++i)
            sType += " par 2";
        STTypeOutcome o = Analyse(sType + " entiers");
        EXPECT_EQ(Messages(o.messages), nDimensions == 10 ? "" : "112") << nDimensions;
        ASSERT_EQ(o.desc.wKind, 34) << nDimensions;
        EXPECT_EQ(static_cast<CXArrayTypeInfo *>(o.desc.pPayload())->nDimensions, 10u);
        CXTypeDesc::Release(&o.desc);
    }
    {
        STTypeOutcome o = Analyse("une Liste de entier");
        ASSERT_EQ(o.nResult, 1);
        ASSERT_EQ(o.desc.wKind, 113);
        auto *pInfo = static_cast<CXTypeInfo *>(o.desc.pPayload());
        EXPECT_EQ(pInfo->dwContainer, DWORD(CONTAINER_LIST));
        EXPECT_EQ(pInfo->ElementType.wKind, 8);
        CXTypeDesc::Release(&o.desc);
    }
    for (DWORD dwOptions : {0u, DWORD(SESSION_OPTION_ANSI_STRINGS)}) {
        STTypeOutcome o = Analyse("une Source de Données", dwOptions);
        EXPECT_EQ(o.nResult, 1);
        EXPECT_EQ(o.desc.wKind, dwOptions ? 134 : 20);
    }
}

// The size n is a name and not a constant, so the fixed slot anDimension[0] stays 0 and the
// expression is kept in apDimensionExpr[0]. A reader of the information must look at both, since 0
// alone does not give the size.
TEST_F(DeclarationTypeTest, DynamicDimensionsThatDoNotFoldAreKeptOrRefused)
{
    STTypeOutcome o = Analyse("un tableau de n entiers");
    ASSERT_EQ(o.desc.wKind, 4130) << Messages(o.messages);
    auto *pInfo = static_cast<CXArrayTypeInfo *>(o.desc.pPayload());
    ASSERT_EQ(pInfo->nDimensions, 1u);
    EXPECT_EQ(pInfo->anDimension[0], 0);
    EXPECT_NE(pInfo->apDimensionExpr[0], nullptr);
    CXTypeDesc::Release(&o.desc);
    // Under this flag the same text must give message 149 exactly once. Only that number is
    // counted, so other messages beside it would not fail the test.
    STTypeOutcome open = Analyse("un tableau de n entiers", 0, DECL_FLAG_OPEN_MINUS_ONE);
    std::vector<DWORD> expected = {149};
    EXPECT_EQ(std::count(open.messages.begin(), open.messages.end(), 149u), 1);
    CXTypeDesc::Release(&open.desc);
}

// Without parameters the key type follows the string mode: 16, or 19 under the 8-bit option, the
// same kinds the type table gives for "chaîne". The default value then has no type.
TEST_F(DeclarationTypeTest, AssociativeArraysTakeTheirParameters)
{
    for (DWORD dwOptions : {0u, DWORD(SESSION_OPTION_ANSI_STRINGS)}) {
        STTypeOutcome o = Analyse("un tableau associatif de entier", dwOptions);
        ASSERT_EQ(o.nResult, 1);
        ASSERT_EQ(o.desc.wKind, 62);
        auto *pInfo = static_cast<CXAssociativeTypeInfo *>(o.desc.pPayload());
        EXPECT_EQ(pInfo->dwKeyType, dwOptions ? 19u : 16u);
        EXPECT_EQ(pInfo->dwOptions, 0u);
        EXPECT_EQ(pInfo->Default.wType & VMTYPE_MASK, 0);
        EXPECT_EQ(pInfo->ElementType.wKind, 8);
        CXTypeDesc::Release(&o.desc);
    }
    // The written parameters replace those defaults: the options become 1, the default value is a
    // 32-bit integer, and the key type is 128 where the 8-bit option alone gave 19.
    STTypeOutcome o = Analyse("un tableau associatif (1, 2, 24) de entier", SESSION_OPTION_ANSI_STRINGS);
    ASSERT_EQ(o.desc.wKind, 62);
    auto *pInfo = static_cast<CXAssociativeTypeInfo *>(o.desc.pPayload());
    EXPECT_EQ(pInfo->dwOptions, 1u);
    EXPECT_EQ(pInfo->dwKeyType, 128u);
    EXPECT_EQ(pInfo->Default.wType & VMTYPE_MASK, VMTYPE_INT32);
    CXTypeDesc::Release(&o.desc);
}

TEST_F(DeclarationTypeTest, AllocationsAnswerTypeCodeAndComponentKind)
{
    // Declared before the session so that it is destroyed after it: the session works through this
    // object's tree access. TearDown keeps the same order for the fixture's own pair.
    auto code = std::make_unique<CXParsedCode>(m_pProxy, "x = allouer tableau de 5 entiers\n");
    // FindKind returns the node whose first child carries the token, here the whole allocation.
    // Only that node is analysed; the assignment around it is not compiled.
    CNod *pNew = FindKind(code->Root(), tok::NEW);
    ASSERT_NE(pNew, nullptr);
    CXDynamicCompileSession session(&m_Context, code->Access());
    Attach(&session, SESSION_MODE_PROCEDURE, 0);
    session.pNameTable = m_Context.m_pNameTable;
    CXTypeDesc desc = {0, 0};
    WORD wCode = 0;
    // Starts at 99 so that the expected 0 can only come from the call writing it.
    DWORD dwKind = 99;
    EXPECT_EQ(session.AnalyseAllocationType(pNew, &desc, &wCode, &dwKind), 1);
    EXPECT_EQ(desc.wKind, 4130);
    EXPECT_EQ(wCode, 4130);
    EXPECT_EQ(dwKind, 0u);
    auto *pInfo = static_cast<CXArrayTypeInfo *>(desc.pPayload());
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->nDimensions, 1u);
    EXPECT_EQ(pInfo->dwFlags, 0u);
    CXTypeDesc::Release(&desc);
    EXPECT_TRUE(Numbers().empty());
    EXPECT_FALSE(session.bUnitFailed());
}

// A quoted unknown name is accepted without a message and gets 16421, the kind of "objet
// dynamique", with component kind 46. The bare word Zorglub in a declaration is refused with 103.
TEST_F(DeclarationTypeTest, ANamedAllocationOfAnUnknownNameIsADynamicObject)
{
    auto code = std::make_unique<CXParsedCode>(m_pProxy, "x = allouer \"Zorglub\"\n");
    CNod *pNew = FindKind(code->Root(), tok::NEW);
    ASSERT_NE(pNew, nullptr);
    CXDynamicCompileSession session(&m_Context, code->Access());
    Attach(&session, SESSION_MODE_PROCEDURE, 0);
    session.pNameTable = m_Context.m_pNameTable;
    CXTypeDesc desc = {0, 0};
    WORD wCode = 0;
    DWORD dwKind = 99;
    EXPECT_EQ(session.AnalyseAllocationType(pNew, &desc, &wCode, &dwKind), 1);
    EXPECT_EQ(desc.wKind, 16421);
    EXPECT_EQ(wCode, 16421);
    EXPECT_EQ(dwKind, 46u);
    EXPECT_EQ(KindOfNode(pNew->pChild2), DWORD(tok::NAMED_ALLOCATION));
    EXPECT_TRUE(Numbers().empty());
}


TEST_F(VariableDeclarationTest, DeclarationsCreateTheirVariables)
{
    // An nFrame of 0 means that the frame size is not checked for that row, not that it must be
    // zero.
    struct STCase {
        const char *pszSource;
        const char *pszCode;
        int nRoutine;
        int nUnit;
        DWORD nFrame;
    };
    // Routine and unit variables are numbered apart, each from 0: in the last row both x and y
    // have index 0. A plain unit variable is created with 54 81 where a routine one has 54 01, and
    // an associative array with 07 26 where a routine one has 07 27. The array size comes first as
    // a little-endian integer after A3, 5 in one row and 0 where no size is written.
    const STCase aCases[] = {
        {"x est entier\n", "54 01 00 00", 1, 0, 4},
        {"x, y sont des réels\n", "54 01 00 00 54 01 01 00", 2, 0, 16},
        {"GLOBAL\nx est entier\n", "54 81 00 00", 0, 1, 0},
        {"x est un tableau de 5 entiers\n", "A3 05 00 00 00 54 03 00 00 01", 1, 0, 0},
        {"x est un tableau de entiers\n", "A3 00 00 00 00 54 03 00 00 01", 1, 0, 0},
        {"x est un tableau associatif de entier\n", "0B 0B 0B 0B 07 27 00 00", 1, 0, 0},
        {"x est une chaîne\nGLOBAL\ny est un tableau associatif de entier\n", "54 01 00 00 0B 0B 0B 0B 07 26 00 00",
         1, 1, 0},
    };
    for (const STCase &c : aCases) {
        EXPECT_EQ(Compile(c.pszSource), c.pszCode) << c.pszSource;
        EXPECT_TRUE(Numbers().empty()) << c.pszSource;
        EXPECT_FALSE(m_pSession->bUnitFailed()) << c.pszSource << m_pSession->pszFailReason();
        EXPECT_EQ(m_pSession->RoutineVariables.GetCount(), c.nRoutine) << c.pszSource;
        EXPECT_EQ(m_pSession->UnitVariables.GetCount(), c.nUnit) << c.pszSource;
        if (c.nFrame) {
            EXPECT_EQ(m_pSession->nFrameSize, c.nFrame) << c.pszSource;
        }
        // The test deletes the unit variables itself, then empties the list so that the session
        // keeps no pointer to a deleted symbol.
        for (int i = 0; i < m_pSession->UnitVariables.GetCount(); ++i)
            delete SessionItem<CXVariableSymbol>(m_pSession->UnitVariables, i);
        m_pSession->UnitVariables.Empty();
        // The name table belongs to the context and outlasts the session. Without this the x of
        // one row would still be declared in the next, and a second x in one scope is a conflict,
        // as the next test shows.
        ReleaseSymbols();
    }
}

TEST_F(VariableDeclarationTest, ASecondVariableOfTheSameNameIsAConflict)
{
    Compile("x est entier\nx est entier\n");
    EXPECT_EQ(Messages(Numbers()), "126");
    EXPECT_EQ(m_pSession->RoutineVariables.GetCount(), 1);
}

// Each text takes 2147483392 bytes, 256 short of 2 to the power 31. Two of them make 4294966784,
// which still fits in 32 bits; the third does not, so the unit fails with two variables created.
TEST_F(VariableDeclarationTest, AFrameOutgrowingThirtyTwoBitsFailsTheUnit)
{
    const std::string sLine = "x%d est une chaîne ASCIIZ sur 2147483392\n";
    std::string sSource;
    for (int i = 0; i < 3; ++i) {
        char sz[80];
        std::snprintf(sz, sizeof(sz), sLine.c_str(), i);
        sSource += sz;
    }
    Compile(sSource);
    EXPECT_TRUE(m_pSession->bUnitFailed());
    EXPECT_EQ(m_pSession->RoutineVariables.GetCount(), 2);
}

// The hand-built list holds the name "a" twice and ends with an empty node. The second is dropped
// without a message, a failure or any code, and the name table keeps a single DECLARED_NAME entry
// for it.
TEST_F(VariableDeclarationTest, ADeclarationListRefusesItsSecondNameWithoutAMessage)
{
    CXStatementTree tree;
    CNod *pItems = tree.Node(tree.Token(264, 0, u"a"), tree.Node(tree.Token(264, 0, u"a"), tree.Node()));
    CNod *pStatement = tree.Node(tree.Token(tok::EXTERN_DEFINITION), pItems);
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, SESSION_MODE_PROCEDURE, 0);
    session.pNameTable = m_Context.m_pNameTable;
    CNod *pList = tree.Node(pStatement, tree.Node());
    CompileStatementBlock(&session, pList, BLOCK_ROUTINE, -1);
    EXPECT_TRUE(Numbers().empty());
    EXPECT_FALSE(session.bUnitFailed());
    EXPECT_TRUE(Code().empty());
    CXIdentifierKey key(u"a");
    CXNameEntry *pEntry = FindNameInScope(m_Context.m_pNameTable, 0, &key, 1, SCOPE_MODE_VISIBLE);
    ASSERT_NE(pEntry, nullptr);
    EXPECT_EQ(pEntry->dwKind, DWORD(DECLARED_NAME));
    EXPECT_EQ(pEntry->pNext == nullptr || pEntry->pNext->dwKind != DECLARED_NAME, true);
}

TEST_F(VariableDeclarationTest, ValueDeclarationsTakeTheTypeOfTheirValue)
{
    struct STCase {
        const char *pszSource;
        WORD wDeclared;
        const char *pszMessages;
    };
    // In "soit x = 1 = 1" the first sign belongs to the declaration and the second is a
    // comparison, so x takes kind 1, the kind of "booléen".
    const STCase aCases[] = {
        {"soit x = 1\n", 8, ""},
        {"soit x = \"abc\"\n", 16, ""},
        {"soit x = 1.5\n", 12, ""},
        {"soit x = 1 = 1\n", 1, ""},
    };
    for (const STCase &c : aCases) {
        Compile(c.pszSource);
        EXPECT_EQ(Messages(Numbers()), c.pszMessages) << c.pszSource;
        ASSERT_EQ(m_pSession->RoutineVariables.GetCount(), 1) << c.pszSource;
        auto *pSymbol = SessionItem<CXVariableSymbol>(m_pSession->RoutineVariables, 0);
        EXPECT_EQ(pSymbol->Type.wKind, c.wDeclared) << c.pszSource;
        const std::vector<BYTE> code = Code();
        ASSERT_GE(code.size(), 4u);
        // Only the last four bytes are compared, because the code of the value comes first and
        // differs from row to row. A declaration by value ends with 54 04 and the index, where a
        // plain one has 54 01.
        EXPECT_EQ(Hex(std::vector<BYTE>(code.end() - 4, code.end())), "54 04 00 00") << c.pszSource;
        ReleaseSymbols();
    }
}

TEST_F(VariableDeclarationTest, AStopWithATextConditionSkipsRightAfterTheCondition)
{
    EXPECT_EQ(Compile("STOP SI \"abc\"\n").substr(0, 5), "F0 01");
    EXPECT_EQ(Messages(Numbers()), "523");
    const std::vector<BYTE> code = Code();
    // Two bytes F0 01 and a four-byte distance make six. The distance counts from the byte after
    // itself, hence the + 6 in the check below.
    ASSERT_GE(code.size(), 6u);
    /* The skip lands at the end of the code: right after the condition. */
    EXPECT_EQ(U32At(code, 2) + 6, code.size());
    ReleaseSymbols();
    const std::string sBool = Compile("STOP SI 1 = 2\n");
    // Numbers() keeps the messages of earlier compilations, so a single 523 here is still the one
    // of the text condition: the comparison added none.
    EXPECT_EQ(Messages(Numbers()), "523");
    const std::vector<BYTE> boolCode = Code();
    // Eight bytes are the six of the opening skip and the two of the closing F0 02. The skip
    // passes over that closing pair as well, since it lands at the end of the code.
    ASSERT_GE(boolCode.size(), 8u);
    EXPECT_EQ(Hex(std::vector<BYTE>(boolCode.end() - 2, boolCode.end())), "F0 02");
    EXPECT_EQ(U32At(boolCode, 2) + 6, boolCode.size());
}

TEST_F(VariableDeclarationTest, DeletingWhatIsNotAnObjectAndAnAttributeStatementWithoutOwner)
{
    Compile("libérer 5\n");
    EXPECT_EQ(Messages(Numbers()), "130");
    CXStatementTree tree;
    // Built by hand, so that the attribute statement stands in a block with no owner to apply to.
    CNod *pStatement = tree.Node(tree.Token(tok::LESS, 2), tree.Node(tree.Token(tok::LESS, 2)));
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, SESSION_MODE_PROCEDURE, 0);
    CompileStatementBlock(&session, tree.Node(pStatement, tree.Node()), BLOCK_ROUTINE, -1);
    // The 130 is still the one from "libérer 5", since messages add up over both sessions; the
    // attribute statement gave only 1109.
    EXPECT_EQ(Messages(Numbers()), "130 1109");
}

/* The declared array gets its own information: the local-array flag does not reach the value's. */
TEST_F(VariableDeclarationTest, AnArrayDeclaredByItsValueFlagsItsOwnCopyOfTheInformation)
{
    Compile("t1 est un tableau de 5 entiers\nsoit t2 = t1\n");
    ASSERT_EQ(m_pSession->RoutineVariables.GetCount(), 2);
    auto *pFirst = SessionItem<CXVariableSymbol>(m_pSession->RoutineVariables, 0);
    auto *pSecond = SessionItem<CXVariableSymbol>(m_pSession->RoutineVariables, 1);
    ASSERT_EQ(pSecond->Type.wKind, 4130);
    auto *pFirstInfo = static_cast<CXArrayTypeInfo *>(pFirst->Type.pPayload());
    auto *pSecondInfo = static_cast<CXArrayTypeInfo *>(pSecond->Type.pPayload());
    ASSERT_NE(pSecondInfo, nullptr);
    EXPECT_NE(pFirstInfo, pSecondInfo);
    EXPECT_EQ(pFirstInfo->dwFlags & ARRAY_FLAG_LOCAL, 0u);
    EXPECT_EQ(pSecondInfo->dwFlags & ARRAY_FLAG_LOCAL, DWORD(ARRAY_FLAG_LOCAL));
    // The copy carries over the shape of t1: one dimension and elements of kind 8.
    EXPECT_EQ(pSecondInfo->nDimensions, 1u);
    EXPECT_EQ(pSecondInfo->ElementType.wKind, 8);
}

/* Under option flag 8 the variables declared in a block compiled directly (the branch of an IF)
 * are released when the block ends (4E and the index, in declaration order) and their scope ends
 * there; those of the routine's own block are not released. */
TEST_F(VariableDeclarationTest, BlockVariablesAreReleasedAtTheBlocksEndUnderOptionEight)
{
    // Indexes follow the order of declaration: x is 0, y is 1 and z is 2. The expected bytes
    // therefore create 1 and 2 and release 1 and 2 directly after, while a release of index 0 must
    // not appear anywhere.
    const std::string sCode =
        Compile("x est entier\nSI x = 1 ALORS\ny est entier\nz est réel\nFIN\n", SESSION_OPTION_DEBUG_LOCALS);
    EXPECT_TRUE(Numbers().empty());
    EXPECT_NE(sCode.find("54 01 01 00 54 01 02 00 4E 01 00 4E 02 00"), std::string::npos) << sCode;
    EXPECT_EQ(sCode.find("4E 00 00"), std::string::npos) << sCode;
    ASSERT_EQ(m_pSession->RoutineVariables.GetCount(), 3);
    /* y stood from its line (3, counted as the session's current line counts) to its block's
     * end; once the block is released it stands nowhere (x, of the routine's block, stays). */
    auto *pY = SessionItem<CXVariableSymbol>(m_pSession->RoutineVariables, 1);
    EXPECT_TRUE(pY->bHasLineRange());
    for (int nLine : {1, 2, 3, 4, 5})
        EXPECT_FALSE(pY->bStandsAt(nLine, 0)) << nLine;
    auto *pX = SessionItem<CXVariableSymbol>(m_pSession->RoutineVariables, 0);
    EXPECT_TRUE(pX->bStandsAt(5, 0));
    // Frees the names x and y, which the next source declares again in the same context.
    ReleaseSymbols();

    const std::string sPlain = Compile("x est entier\nSI x = 1 ALORS\ny est entier\nFIN\n");
    // The hexadecimal text has a space between bytes, so "4E" can match only a whole byte and not
    // the halves of two neighbours.
    EXPECT_EQ(sPlain.find("4E"), std::string::npos) << sPlain;
    EXPECT_TRUE(Numbers().empty());
}

/* In an element whose unit variables the machine keeps (here kind 25, a data element, with the
 * variadic bit set beside it) a unit declaration creates nothing and emits nothing: the name is
 * checked, the element is marked as having variables, and inside a #IF block it is refused (136). */
TEST_F(VariableDeclarationTest, UnitVariablesOfAnElementThatKeepsThemOnlyCheckTheName)
{
    struct STCase {
        DWORD dwConditional;
        const char *pszMessages;
        DWORD bMarked;
    };
    const STCase aCases[] = {{0, "", 1}, {1, "136", 1}};
    for (const STCase &c : aCases) {
        // The steps of Compile are written out here because the kind byte and the conditional tag
        // have to be set after the session is attached and before the block is compiled.
        m_pCode = std::make_unique<CXParsedCode>(m_pProxy, "GLOBAL\ng est entier\n");
        CNod *pRoot = m_pCode->Root();
        ASSERT_NE(pRoot, nullptr);
        m_pSession = std::make_unique<CXDynamicCompileSession>(&m_Context, m_pCode->Access());
        Attach(m_pSession.get(), SESSION_MODE_PROCEDURE, 0);
        // 25 is 16 + 8 + 1, so the added 4 is a bit of its own and the byte becomes 29. Code that
        // compared the whole byte with 25 would not recognise the element.
        m_pSession->RoutineKindByte = 25 | 4;
        m_pSession->pNameTable = m_Context.m_pNameTable;
        m_pSession->nCurrentLine = 1;
        m_Context.m_dwConditionalTag = c.dwConditional;
        // Messages are counted from here, so that a row is judged only on those its own block
        // gives.
        const size_t nBefore = Numbers().size();
        CompileStatementBlock(m_pSession.get(), pRoot->pChild3, BLOCK_ROUTINE, -1);
        // Put back at once, because the tag lives in the context, which is shared by both rows and
        // outlasts the session.
        m_Context.m_dwConditionalTag = 0;
        const std::vector<DWORD> all = Numbers();
        EXPECT_EQ(Messages(std::vector<DWORD>(all.begin() + long(nBefore), all.end())), c.pszMessages);
        EXPECT_EQ(m_pSession->UnitVariables.GetCount(), 0);
        /* No creation code (an error message becomes code of its own: 07 22 and its text). */
        if (!c.dwConditional) {
            EXPECT_TRUE(Code().empty()) << Hex(Code());
        }
        // Holds for the refused row too: its code may contain the message, but no creation of a
        // variable.
        EXPECT_EQ(Hex(Code()).find("54 "), std::string::npos) << Hex(Code());
        // The mark is set even when the declaration is refused with 136, so it does not tell that
        // the declaration was accepted.
        EXPECT_EQ(m_pSession->bElementVariables, c.bMarked);
    }
}
