/*
 * Control statements compiled from procedure source by the real parser and the unit writer:
 * IF, #IF and SWITCH, the loops, BREAK, CONTINUE, GOTO and labels, RESULT and RETURN with the
 * closing, error and exception sections, and WHEN EXCEPTION.  Each case gives the code section
 * byte for byte (from the first code byte through the routine's final 0) or the messages a
 * faulty construct reports.  Operands are constants: they compile without the path emitter.
 * Every unit written without a message passes the independent verifier.
 */
#include "ControlStatementFixture.h"

TEST_F(ControlStatementCodes, ConditionalsGiveTheirShapes)
{
    static const STCodeCase aCases[] = {
        /* IF c THEN A END: c, test, F; A; F: */
        {"SI 1 ALORS\nSTOP\nFIN", "A3 01 00 00 00 9C 02 00 00 00 F0 00 00"},
        /* with ELSE: c, test, F; A; 20 E; F: B; E: */
        {"SI 1 ALORS\nSTOP\nSINON\nSTOP\nFIN", "A3 01 00 00 00 9C 07 00 00 00 F0 00 14 02 00 00 00 F0 00 00"},
        /* a one-line IF takes the ELSE of the next line */
        {"SI 1 ALORS STOP\nSINON STOP", "A3 01 00 00 00 9C 07 00 00 00 F0 00 14 02 00 00 00 F0 00 00"},
        /* else-if chain: each IF its own test, every branch to the common end */
        {"SI 1 ALORS\nSTOP\nSINON SI 2 ALORS\nSTOP\nFIN",
         "A3 01 00 00 00 9C 07 00 00 00 F0 00 14 0C 00 00 00 A3 02 00 00 00 9C 02 00 00 00 F0 00 00"},
        /* #IF of 0 leaves no trace; of 3: 254 3, the skip, the block */
        {"#SI cible = 0\nSTOP\n#FIN", "00"},
        {"#SI cible = 3\nSTOP\n#FIN", "FE 03 00 00 00 02 00 00 00 F0 00 00"},
        /* SWITCH without any case: the value, 132, 20 to the end */
        {"SELON 1\nFIN", "A3 01 00 00 00 84 14 00 00 00 00 00"},
        /* two values of one CASE: two tests into one block, compiled once */
        {"SELON 1\nCAS 1, 2\nSTOP\nFIN",
         "A3 01 00 00 00 F6 00 A3 01 00 00 00 CC 12 00 00 00 F6 00 A3 02 00 00 00 CC 06 00 00 00 84 14 08 00 00 00 "
         "46 F0 00 14 00 00 00 00 00"},
        /* OTHER CASE: its jump in place of 132 */
        {"SELON 1\nCAS 1\nSTOP\nAUTRE CAS\nSTOP\nFIN",
         "A3 01 00 00 00 F6 00 A3 01 00 00 00 CC 05 00 00 00 14 08 00 00 00 46 F0 00 14 08 00 00 00 46 F0 00 14 00 "
         "00 00 00 00"},
        /* a Null case: its test before the value is pushed, the others after; a SWITCH inside a
         * CASE has its own tests, blocks and end */
        {"SELON 1\nCAS Null\nSTOP\nCAS 1, 2\nSELON 2\nCAS 2\nSTOP\nFIN\nAUTRE CAS\nSTOP\nFIN",
         "0B A3 01 00 00 00 42 22 00 00 00 A3 01 00 00 00 F6 00 A3 01 00 00 00 CC 19 00 00 00 F6 00 A3 02 00 00 00 "
         "CC 0D 00 00 00 14 2D 00 00 00 46 F0 00 14 2D 00 00 00 46 A3 02 00 00 00 F6 00 A3 02 00 00 00 CC 06 00 00 "
         "00 84 14 08 00 00 00 46 F0 00 14 00 00 00 00 14 08 00 00 00 46 F0 00 14 00 00 00 00 00"},
    };
    ExpectCodes(aCases, sizeof(aCases) / sizeof(aCases[0]));
}

/* The code of SWITCH 1 whose CASEs (each a STOP) test the given integers, laid out as the shape
 * says: the value, one 12-byte test per value (copy, value, 204, jump to its block), 132 20 End,
 * then per CASE 70, the STOP and 20 End.  Jumps count from the end of their 4 bytes. */
namespace {

std::string SwitchOfIntegers(const std::vector<std::vector<int>> &cases)
{
    std::vector<BYTE> code = {0xA3, 1, 0, 0, 0};
    auto put32 = [&](size_t nAt, DWORD dw) {
        for (int i = 0; i < 4; ++i)
            code[nAt + i] = BYTE(dw >> (8 * i));
    };
    size_t nTests = 0;
    for (const auto &values : cases)
        nTests += values.size();
    const size_t nBlocksAt = code.size() + 12 * nTests + 6;
    const size_t nEnd = nBlocksAt + 8 * cases.size();
    for (size_t b = 0; b < cases.size(); ++b) {
        for (int n : cases[b]) {
            code.insert(code.end(), {0xF6, 0, 0xA3, BYTE(n), 0, 0, 0, 0xCC, 0, 0, 0, 0});
            put32(code.size() - 4, DWORD(nBlocksAt + 8 * b - code.size()));
        }
    }
    code.insert(code.end(), {0x84, 0x14, 0, 0, 0, 0});
    put32(code.size() - 4, DWORD(nEnd - code.size()));
    for (size_t b = 0; b < cases.size(); ++b) {
        code.insert(code.end(), {0x46, 0xF0, 0, 0x14, 0, 0, 0, 0});
        put32(code.size() - 4, DWORD(nEnd - code.size()));
    }
    code.push_back(0);
    return Hex(code);
}

} // namespace

/* A switch keeps its first tests and blocks in its own frame and the rest on the heap: switches
 * on either side of that limit give their whole shape. */
TEST_F(ControlStatementCodes, SwitchesOfManyCasesGiveTheirShape)
{
    static const std::vector<std::vector<int>> aShapes[] = {
        {{1}, {2}, {3}, {4}},
        {{1, 2}, {3}, {4}, {5, 6}},
        {{1, 2}, {3}, {4}, {5, 6}, {7}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}, {12}, {13}, {14}, {15}, {16}, {17}},
    };
    for (const auto &cases : aShapes) {
        std::string sSource = "SELON 1\n";
        for (const auto &values : cases) {
            sSource += "CAS ";
            for (size_t i = 0; i < values.size(); ++i)
                sSource += (i ? ", " : "") + std::to_string(values[i]);
            sSource += "\nSTOP\n";
        }
        sSource += "FIN";
        SCOPED_TRACE(sSource);
        const STCompiled r = Run(sSource, 1);
        ASSERT_TRUE(r.bParsed);
        EXPECT_FALSE(r.bFailed);
        EXPECT_EQ(r.messages, std::vector<DWORD>{});
        EXPECT_EQ(r.strCode, SwitchOfIntegers(cases));
    }
}

TEST_F(ControlStatementCodes, EveryCaseTestKind)
{
    /* Each CASE value alone in a SWITCH on 1: the test, then 132 20, the block (70, 20). */
    static const struct {
        const char *pszValue;
        const char *pszTest;
    } aCases[] = {
        {"1", "F6 00 A3 01 00 00 00 CC"},
        {"= 1", "F6 00 A3 01 00 00 00 CC"},
        {"<> 1", "F6 00 A3 01 00 00 00 CF"},
        {"> 1", "F6 00 A3 01 00 00 00 CE"},
        {">= 1", "F6 00 A3 01 00 00 00 CD"},
        {"< 1", "F6 00 A3 01 00 00 00 D0"},
        {"<= 1", "F6 00 A3 01 00 00 00 D1"},
        {"1 A 2", "A3 01 00 00 00 F6 01 A3 02 00 00 00 F1 33 33 A1"},
        {"1 A", "F6 00 A3 01 00 00 00 CD"},
        {"A 2", "F6 00 A3 02 00 00 00 D1"},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszValue);
        const STCompiled r = Run(std::string("SELON 1\nCAS ") + c.pszValue + "\nFIN", 1);
        ASSERT_TRUE(r.bParsed);
        EXPECT_EQ(r.messages, std::vector<DWORD>{});
        /* the value, the test and its jump (4 bytes), 132 20 End, then the block */
        const std::string strPrefix = std::string("A3 01 00 00 00 ") + c.pszTest + " ";
        EXPECT_EQ(r.strCode.substr(0, strPrefix.size()), strPrefix) << r.strCode;
        EXPECT_EQ(r.strCode.substr(strPrefix.size() + 12, 6), "84 14 ") << r.strCode;
    }
}

TEST_F(ControlStatementCodes, LoopsGiveTheirShapes)
{
    static const STCodeCase aCases[] = {
        /* WHILE with an empty body: head: c, test, exit; 20 back to the head */
        {"TANTQUE 1\nFIN", "A3 01 00 00 00 9C 05 00 00 00 14 F1 FF FF FF 00"},
        /* BREAK first in the body: 20 to the first byte after the back jump */
        {"TANTQUE 1\nSORTIR\nFIN", "A3 01 00 00 00 9C 0A 00 00 00 14 05 00 00 00 14 EC FF FF FF 00"},
        /* plain LOOP: body, 20 back */
        {"BOUCLE\nSORTIR\nFIN", "14 05 00 00 00 14 F6 FF FF FF 00"},
        /* LOOP(n): count, 89 1 1 1 exit, body, 112 back */
        {"BOUCLE (3)\nFIN", "A3 03 00 00 00 59 01 01 01 05 00 00 00 70 FB FF FF FF 00"},
        /* CONTINUE in an IF in LOOP(n): 112 back to the head, then 20 to the exit */
        {"BOUCLE (3)\nSI 1 ALORS CONTINUER\nFIN",
         "A3 03 00 00 00 59 01 01 01 19 00 00 00 A3 01 00 00 00 9C 0A 00 00 00 70 F1 FF FF FF 14 05 00 00 00 70 E7 "
         "FF FF FF 00"},
        /* the end-tested LOOP: CONTINUE lands on the test */
        {"BOUCLE\nCONTINUER\nFAIRE TANTQUE 1",
         "14 00 00 00 00 A3 01 00 00 00 9C 05 00 00 00 14 EC FF FF FF 00"},
    };
    ExpectCodes(aCases, sizeof(aCases) / sizeof(aCases[0]));
}

/* The code of n WHILE 1 loops nested in one another, the innermost empty: per loop its head
 * (the value, 156 to its exit), the loops inside, then 20 back to its own head. */
namespace {

std::vector<BYTE> NestedWhileCode(int nDepth)
{
    if (nDepth == 0)
        return {};
    const std::vector<BYTE> inner = NestedWhileCode(nDepth - 1);
    std::vector<BYTE> code = {0xA3, 1, 0, 0, 0, 0x9C};
    const DWORD dwExit = DWORD(inner.size() + 5);
    const DWORD dwBack = DWORD(-int(15 + inner.size()));
    for (int i = 0; i < 4; ++i)
        code.push_back(BYTE(dwExit >> (8 * i)));
    code.insert(code.end(), inner.begin(), inner.end());
    code.push_back(0x14);
    for (int i = 0; i < 4; ++i)
        code.push_back(BYTE(dwBack >> (8 * i)));
    return code;
}

/* The routine's code section: the nest, then the final 0. */
std::string NestedWhileSection(int nDepth)
{
    std::vector<BYTE> code = NestedWhileCode(nDepth);
    code.push_back(0);
    return Hex(code);
}

} // namespace

/* Loop heads' cells are kept for the next loops up to a limit: nests within it, at it and past
 * it, each compiled twice (the second time on kept cells), jump back to their own heads. */
TEST_F(ControlStatementCodes, NestedLoopsJumpBackToTheirOwnHeads)
{
    for (int nDepth : {1, 2, 16, 17, 40}) {
        std::string sSource;
        for (int i = 0; i < nDepth; ++i)
            sSource += "TANTQUE 1\n";
        for (int i = 0; i < nDepth; ++i)
            sSource += i + 1 < nDepth ? "FIN\n" : "FIN";
        SCOPED_TRACE(nDepth);
        for (int nRun = 0; nRun < 2; ++nRun) {
            const STCompiled r = Run(sSource, 1);
            ASSERT_TRUE(r.bParsed);
            EXPECT_FALSE(r.bFailed);
            EXPECT_EQ(r.messages, std::vector<DWORD>{});
            EXPECT_EQ(r.strCode, NestedWhileSection(nDepth));
        }
    }
}

TEST_F(ControlStatementCodes, GotoAndLabels)
{
    static const STCodeCase aCases[] = {
        /* backwards in one block: 120, first operand 0, a negative second */
        {"ici:\nSTOP\nGOTO ici", "F0 00 78 00 00 00 00 F5 FF FF FF 00"},
        /* forwards */
        {"GOTO ici\nSTOP\nici:", "78 00 00 00 00 02 00 00 00 F0 00 00"},
        /* out of LOOP(n) to a label of the routine body: 121, one scoped block left */
        {"BOUCLE (3)\nGOTO sortie\nFIN\nsortie:",
         "A3 03 00 00 00 59 01 01 01 0E 00 00 00 79 01 00 00 00 05 00 00 00 70 F2 FF FF FF 00"},
        /* two GOTOs to one label; a label no GOTO names says nothing */
        {"GOTO ici\nGOTO ici\nici:\nla:", "78 00 00 00 00 09 00 00 00 78 00 00 00 00 00 00 00 00 00"},
    };
    ExpectCodes(aCases, sizeof(aCases) / sizeof(aCases[0]));
}

TEST_F(ControlStatementCodes, ExitsAndSections)
{
    /* Without a closing section the exits keep their first form. */
    STCompiled c = Run("RENVOYER 1\nRETOUR", 1);
    EXPECT_EQ(c.messages, std::vector<DWORD>{803});
    c = Run("RENVOYER 1", 1);
    EXPECT_EQ(c.messages, std::vector<DWORD>{});
    EXPECT_EQ(c.strCode, "A3 01 00 00 00 05 14 00 00 00 00 00");
    c = Run("RETOUR", 1);
    EXPECT_EQ(c.strCode, "06 00 00 00 00 00");
    EXPECT_EQ(c.adwLabels[0], 0u);

    /* Before the closing section: 85 20 rel to it; inside it: 5. */
    c = Run("RENVOYER 1\nFIN:\nRENVOYER 2", 1);
    EXPECT_EQ(c.messages, std::vector<DWORD>{});
    EXPECT_EQ(c.strCode, "A3 01 00 00 00 55 14 00 00 00 00 A3 02 00 00 00 05 00");
    EXPECT_EQ(c.adwLabels[0], 11u);
    c = Run("RETOUR\nFIN:\nRETOUR", 1);
    EXPECT_EQ(c.strCode, "14 00 00 00 00 06 00");

    /* Error and exception sections: their starts in header 64 and 68; the next exit closes. */
    c = Run("STOP\nCAS ERREUR:\nRETOUR\nCAS EXCEPTION:\nRETOUR", 1);
    EXPECT_EQ(c.messages, std::vector<DWORD>{});
    EXPECT_EQ(c.strCode,
              "F0 00 06 00 00 00 00 1E 07 1E 08 06 00 00 00 00 06 00 00 00 00 1E 04 1E 05 06 00 00 00 00 00");
    EXPECT_EQ(c.adwLabels[1], 7u);
    EXPECT_EQ(c.adwLabels[2], 21u);
    /* A second error section is refused as a label defined twice (its statements would join
     * the first section's), with the code that raises the message; one after the closing
     * section is 47. */
    c = Run("CAS ERREUR:\nCAS ERREUR:", 1);
    EXPECT_EQ(c.messages, std::vector<DWORD>{13});
    EXPECT_EQ(c.strCode, "06 00 00 00 00 1E 07 07 22 00 00 00 00 00 00 00 00 00");
    c = Run("FIN:\nCAS ERREUR:", 1);
    EXPECT_EQ(c.messages, std::vector<DWORD>{47});
}

TEST_F(ControlStatementCodes, ResultTypesFollowTheStatements)
{
    STCompiled c = Run("RETOUR = 1\nRETOUR = \"a\"", 1);
    EXPECT_EQ(c.messages, std::vector<DWORD>{});
    EXPECT_EQ(c.nResultState, 3u);
    EXPECT_EQ(c.wResultKind, 50u);
    EXPECT_EQ(c.strCode.substr(0, 18), "A3 01 00 00 00 55 ");
    c = Run("RETOUR = 1\nRETOUR", 1);
    EXPECT_EQ(c.messages, std::vector<DWORD>{});
    c = Run("RETOUR 1", 1);
    EXPECT_EQ(c.messages, std::vector<DWORD>{811});
    c = Run("RETOUR\nRETOUR = 1", 1);
    EXPECT_EQ(c.messages, std::vector<DWORD>{803});
}

TEST_F(ControlStatementCodes, WhenExceptionShapes)
{
    static const STCodeCase aCases[] = {
        /* protected: 30 0 H; protected; 30 3; 20 End; H: 30 4; handler; 30 5; End: */
        {"QUAND EXCEPTION DANS\nSTOP\nFAIRE\nSTOP\nFIN",
         "1E 00 0F 00 00 00 F0 00 1E 03 14 06 00 00 00 1E 04 F0 00 1E 05 00"},
        /* with a completion part */
        {"QUAND EXCEPTION DANS\nSTOP\nFAIRE\nSTOP\nSINON\nSTOP\nFIN",
         "1E 00 0F 00 00 00 F0 00 1E 03 14 0B 00 00 00 1E 04 F0 00 1E 05 14 02 00 00 00 F0 00 00"},
        /* routine-wide: 30 1 End; 30 4; handler; 30 5 */
        {"QUAND EXCEPTION\nSTOP\nFIN", "1E 01 06 00 00 00 1E 04 F0 00 1E 05 00"},
        /* BREAK in an IF in a protected block in a WHILE: 30 3, then 20 to the exit */
        {"TANTQUE 1\nQUAND EXCEPTION DANS\nSI 1 ALORS SORTIR\nFAIRE\nSTOP\nFIN\nFIN",
         "A3 01 00 00 00 9C 29 00 00 00 1E 00 28 00 00 00 A3 01 00 00 00 9C 07 00 00 00 1E 03 14 12 00 00 00 1E 03 14 "
         "06 00 00 00 1E 04 F0 00 1E 05 14 CD FF FF FF 00"},
    };
    ExpectCodes(aCases, sizeof(aCases) / sizeof(aCases[0]));
    /* The routine-wide form of routines with bit 3 of their kind byte: mode 2. */
    const STCompiled c = Run("QUAND EXCEPTION\nSTOP\nFIN", 9);
    EXPECT_EQ(c.strCode, "1E 02 06 00 00 00 1E 04 F0 00 1E 05 00");
}

TEST_F(ControlStatementCodes, FaultsReportTheirMessages)
{
    static const struct {
        const char *pszSource;
        std::vector<DWORD> messages;
    } aCases[] = {
        {"STOP\nSINON STOP", {14}},
        {"SI \"a\" ALORS STOP", {523}},
        {"TANTQUE \"a\"\nFIN", {523}},
        {"SELON 1\nAUTRE CAS\nSTOP\nCAS 1\nSTOP\nFIN", {17}},
        {"SELON 1\nCAS 1, 2\nSTOP\nCAS 2\nSTOP\nFIN", {558}},
        {"SELON 1\nCAS 2, 2\nSTOP\nFIN", {}},
        /* integers told apart by their whole word; a real equal to an integer, and equal
         * negative integers, are still found */
        {"SELON 1\nCAS 1\nSTOP\nCAS 65537\nSTOP\nFIN", {}},
        {"SELON 1\nCAS -3\nSTOP\nCAS 3\nSTOP\nFIN", {}},
        {"SELON 1\nCAS -3\nSTOP\nCAS -3\nSTOP\nFIN", {558}},
        {"SELON 1\nCAS 2\nSTOP\nCAS 2.0\nSTOP\nFIN", {558}},
        {"SELON 1\nCAS Null\nSTOP\nCAS Null\nSTOP\nFIN", {538}},
        /* the earlier value among the tests past those the switch's frame holds */
        {"SELON 1\nCAS 1, 2, 3, 4\nSTOP\nCAS 5, 6, 7, 8\nSTOP\nCAS 9\nSTOP\nCAS 10, 7\nSTOP\nFIN", {558}},
        {"SORTIR", {34}},
        {"CONTINUER", {35}},
        {"SELON SORTIR", {45}},
        {"GOTO nulle_part", {11}},
        {"ici:\nici:", {13}},
        {"BOUCLE (3)\nici:\nFIN\nBOUCLE (2)\nGOTO ici\nFIN", {42}},
        {"BOUCLE (3)\nici:\nFIN\nGOTO ici", {42}},
        {"BOUCLE (3)\nFAIRE TANTQUE 1", {43}},
        {"BOUCLE (\"a\")\nFIN", {44}},
        {"TANTQUE 1\nQUAND EXCEPTION\nSTOP\nFIN\nFIN", {33}},
        {"QUAND EXCEPTION DANS\nQUAND EXCEPTION DANS\nSTOP\nFAIRE\nSTOP\nFIN\nFAIRE\nSTOP\nFIN", {30}},
        {"RENVOYER", {808}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        const STCompiled r = Run(c.pszSource, 1);
        ASSERT_TRUE(r.bParsed);
        EXPECT_FALSE(r.bFailed);
        EXPECT_EQ(r.messages, c.messages);
    }
}

/* A ":" name that names nothing after a value (a qualified element) reports 508; among the values
 * of a CASE it is the case's colon written against the next word, and reports 4 (a name is
 * expected after the separator), as the parser does after OTHER CASE.  The word that says so is
 * the session's while the values compile, and is off again after them. */
TEST_F(ControlStatementCodes, AColonNameAmongCaseValuesReportsTheSeparator)
{
    static const struct {
        const char *pszSource;
        std::vector<DWORD> messages;
    } aCases[] = {
        {"x est entier\nSI x:y = 1 ALORS STOP", {508}},
        {"x est entier\nSELON x\nCAS x:y\nSTOP\nFIN", {4}},
        {"x est entier\nSELON x\nCAS 1\nSI x:y = 1 ALORS STOP\nFIN", {508}},
        {"x est entier\nSELON x\nCAS x:y\nSTOP\nFIN\nSI x:y = 1 ALORS STOP", {4, 508}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        const STCompiled r = Run(c.pszSource, 1);
        ASSERT_TRUE(r.bParsed);
        EXPECT_EQ(r.messages, c.messages);
    }
}

TEST_F(ControlStatementCodes, DeepNestingFailsCleanly)
{
    std::string s;
    for (int i = 0; i < 1001; ++i)
        s += "SI 1 ALORS\n";
    for (int i = 0; i < 1001; ++i)
        s += "FIN\n";
    const STCompiled r = Run(s, 1);
    ASSERT_TRUE(r.bParsed);
    EXPECT_TRUE(r.bFailed);
}

TEST_F(ControlStatementCodes, MessagesNameTheirLabelAndEarlierCase)
{
    static const struct {
        const char *pszSource;
        const char16_t *pszText;
    } aCases[] = {
        {"GOTO nulle_part", u"Étiquette « nulle_part » inconnue."},
        {"ici:\nici:", u"L'étiquette « ici » est déjà définie."},
        {"SELON 1\nCAS 1, 2\nSTOP\nCAS 2\nSTOP\nFIN", u"Cette valeur est déjà traitée par le CAS de la ligne 2."},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        Run(c.pszSource, 1);
        ASSERT_EQ(m_pFactory->GetCount(), 1);
        const WCHAR *pszText = m_pFactory->MessageAt(0)->GetText();
        EXPECT_EQ(std::u16string(pszText ? pszText : u""), std::u16string(c.pszText));
    }
}
