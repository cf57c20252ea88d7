/*
 * Routine signatures: procedure headers parsed by the real parser and declared through
 * DeclareRoutineSignature, compared with the parameters' symbols, records, counts, the default
 * values' code and the messages each header must give.
 */
#include "DeclarationFixture.h"

#include "codegen/RoutineSignature.h"

namespace {

class RoutineSignatureTest : public VariableDeclarationTest {
protected:
    /* The header of a source declared; its code and its messages. */
    std::pair<std::string, std::string> Declare(const std::string &sHeader, BYTE bRoutineKind = 1)
    {
        const size_t nBefore = Numbers().size();
        Compile(sHeader + "\n");
        CNod *pRoot = m_pCode->Root();
        EXPECT_NE(pRoot, nullptr) << sHeader << m_pCode->Error() << m_pCode->Result();
        m_pSession->RoutineKindByte = bRoutineKind;
        if (pRoot)
            DeclareRoutineSignature(m_pSession.get(), pRoot->pChild1);
        const std::vector<DWORD> all = Numbers();
        return {Hex(Code()), Messages(std::vector<DWORD>(all.begin() + long(nBefore), all.end()))};
    }
    const STParameterRecord &Record(int i)
    {
        return *static_cast<const STParameterRecord *>(m_pSession->ParameterRecords.PtrAt(i));
    }
    CXVariableSymbol *Parameter(int i) { return SessionItem<CXVariableSymbol>(m_pSession->RoutineVariables, i); }
};

} // namespace

TEST_F(RoutineSignatureTest, ADefaultValueIsSkippedCodeThatStoresIt)
{
    const auto outcome = Declare("PROCEDURE P(n = 1)");
    EXPECT_EQ(outcome.second, "");
    /* 4, the skip to just after the index; the value; 3 and the index. */
    EXPECT_EQ(outcome.first, "04 08 00 00 00 A3 01 00 00 00 03 00 00");
    ASSERT_EQ(m_pSession->ParameterRecords.GetCount(), 1);
    /* Mode 2 of the default modifier, 4 of its second word, 16 for the default; the offset is
     * the code's length after the default less the length word's position (0 here) less 5. */
    EXPECT_EQ(Record(0).dwFlags, 22u);
    EXPECT_EQ(Record(0).dwListSelector, 0u);
    EXPECT_EQ(Record(0).dwLocalIndex, 0u);
    EXPECT_EQ(Record(0).dwDefaultOffset, 8u);
    EXPECT_EQ(m_pSession->nParameterCount, 1u);
    EXPECT_EQ(m_pSession->nDefaultCount, 1u);
    ASSERT_EQ(m_pSession->RoutineVariables.GetCount(), 1);
    EXPECT_EQ(Parameter(0)->bMode, 22);
    /* Without a written type the parameter holds any value. */
    EXPECT_EQ(Parameter(0)->Type.wKind, 50);
}

TEST_F(RoutineSignatureTest, HeadersGiveTheirCountsFlagsAndMessages)
{
    struct STCase {
        const char *pszHeader;
        const char *pszMessages;
        DWORD nParameters;
        DWORD nDefaults;
        std::vector<DWORD> flags;  /* of each record */
        BYTE bRoutineKind;         /* after the header */
    };
    const STCase aCases[] = {
        {"PROCEDURE P(m, n est entier)", "", 2, 0, {6, 6}, 1},
        {"PROCEDURE P(m = 1, n)", "204", 2, 1, {22, 6}, 1},
        {"PROCEDURE P(LOCAL m, CONSTANT n)", "", 2, 0, {5, 10}, 1},
        /* The variadic tail: last, it marks the routine and is not counted; else 211. */
        {"PROCEDURE P(m, *)", "", 1, 0, {6}, 5},
        {"PROCEDURE P(*, m)", "211", 1, 0, {}, 1},
        /* A text parameter of a declared size. */
        {"PROCEDURE P(s est une chaîne sur 10)", "140", 1, 0, {6}, 1},
        {"PROCEDURE P()", "", 0, 0, {}, 1},
    };
    for (const STCase &c : aCases) {
        const auto outcome = Declare(c.pszHeader);
        EXPECT_EQ(outcome.second, c.pszMessages) << c.pszHeader;
        EXPECT_EQ(m_pSession->nParameterCount, c.nParameters) << c.pszHeader;
        EXPECT_EQ(m_pSession->nDefaultCount, c.nDefaults) << c.pszHeader;
        EXPECT_EQ(m_pSession->RoutineKindByte, c.bRoutineKind) << c.pszHeader;
        std::vector<DWORD> flags;
        for (int i = 0; i < m_pSession->ParameterRecords.GetCount(); ++i) {
            flags.push_back(Record(i).dwFlags);
            EXPECT_EQ(Record(i).dwLocalIndex, DWORD(i)) << c.pszHeader;
        }
        EXPECT_EQ(flags, c.flags) << c.pszHeader;
        ReleaseSymbols();
    }
}

TEST_F(RoutineSignatureTest, ResultTypesARoutineMayDeclare)
{
    struct STCase {
        const char *pszHeader;
        WORD wKind;
        const char *pszMessages;
    };
    const STCase aCases[] = {
        {"PROCEDURE P() : entier", 8, ""},
        {"PROCEDURE P() : booléen", 1, ""},
        {"PROCEDURE P() : chaîne", 16, ""},
        {"PROCEDURE P() : réel", 12, ""},
        {"PROCEDURE P() : chaîne sur 10", 16, "220"},
        {"PROCEDURE P() : tableau de entiers", 4130, ""},
    };
    for (const STCase &c : aCases) {
        const auto outcome = Declare(c.pszHeader);
        EXPECT_EQ(outcome.second, c.pszMessages) << c.pszHeader;
        EXPECT_EQ(m_pSession->DeclaredResultType.wKind & TYPEKIND_MASK, c.wKind) << c.pszHeader;
        EXPECT_NE(m_pSession->pReturnTypeLeaf, nullptr) << c.pszHeader;
        ReleaseSymbols();
    }
}

/* A parameter keeps its declaration word: form 2 with the column after its type's leaf, or after
 * its name when it has no written type (form 3 would carry a position the type's analysis handed
 * back).  Locals declared in the body keep form 0 with the column after their type. */
TEST_F(RoutineSignatureTest, ParametersAndLocalsKeepTheirDeclarationWords)
{
    const std::string sHeader = "PROCEDURE P(n est entier, m)";
    EXPECT_EQ(Declare(sHeader).second, "");
    ASSERT_EQ(m_pSession->RoutineVariables.GetCount(), 2);
    const int nAfterType = int(sHeader.find("entier") + std::string("entier").size());
    const int nAfterName = int(sHeader.find("m)") + 1);
    EXPECT_EQ(Parameter(0)->dwDeclarationForm, 2u);
    EXPECT_EQ(Parameter(0)->nDeclarationPosition, nAfterType);
    EXPECT_EQ(Parameter(1)->dwDeclarationForm, 2u);
    EXPECT_EQ(Parameter(1)->nDeclarationPosition, nAfterName);

    ReleaseSymbols();
    Compile("i est entier\nt est chaîne\n");
    ASSERT_EQ(m_pSession->RoutineVariables.GetCount(), 2);
    EXPECT_EQ(Parameter(0)->dwDeclarationForm, 0u);
    EXPECT_EQ(Parameter(0)->nDeclarationPosition, int(std::string("i est entier").size()));
    EXPECT_EQ(Parameter(1)->dwDeclarationForm, 0u);
    EXPECT_EQ(Parameter(1)->nDeclarationPosition, int(std::string("t est chaîne").size()) - 1);
}
