/*
 * Counted loops compiled from procedure source: the fast form with its bound modes, the
 * named-counter loop of a counter the loop declares, the general loop, and the messages of
 * counters and bounds that do not fit.  Code sections byte for byte, verified.
 */
#include "ControlStatementFixture.h"

namespace {

class CountedLoopCodes : public ControlStatementCodes {
protected:
    std::string CodeOf(const std::string &sSource)
    {
        const STCompiled c = Run(sSource, 1);
        EXPECT_TRUE(c.bParsed) << sSource;
        EXPECT_EQ(c.messages, std::vector<DWORD>{}) << sSource;
        return c.strCode;
    }
    std::vector<DWORD> MessagesOf(const std::string &sSource)
    {
        const STCompiled c = Run(sSource, 1);
        EXPECT_TRUE(c.bParsed) << sSource;
        return c.messages;
    }
};

} // namespace

/* Declarations compile to 54 01 and the local's index (00 00, 01 00, ...): i is local 0 unless
 * declared later.  A counter the loop declares is a string operand (an 8-byte pool reference,
 * zero until the writer chains it). */
TEST_F(CountedLoopCodes, FastFormAndItsBoundModes)
{
    static const STCodeCase aCases[] = {
        /* constants: start, end, step 1, 89 form 3 end 1 step 1, counter index, exit; 112 back */
        {"i est un entier\nPOUR i = 1 A 10\nFIN",
         "54 01 00 00 A3 01 00 00 00 A3 0A 00 00 00 A3 01 00 00 00 59 03 01 01 00 00 05 00 00 00 70 FB FF FF FF 00"},
        /* a local integer end is read at every test: its reference, end mode 3 */
        {"n est un entier\ni est un entier\nPOUR i = 1 A n\nFIN",
         "54 01 00 00 54 01 01 00 A3 01 00 00 00 40 00 00 00 00 00 00 A3 01 00 00 00 59 03 03 01 01 00 05 00 00 00 "
         "70 FB FF FF FF 00"},
        /* ... unless _A_ asks for it once: its value, end mode 1 */
        {"n est un entier\ni est un entier\nPOUR i = 1 _A_ n\nFIN",
         "54 01 00 00 54 01 01 00 A3 01 00 00 00 A2 00 00 A3 01 00 00 00 59 03 01 01 01 00 05 00 00 00 70 FB FF FF FF "
         "00"},
        /* an undeclared counter: form 2, its name */
        {"POUR j = 1 A 10\nFIN",
         "A3 01 00 00 00 A3 0A 00 00 00 A3 01 00 00 00 59 02 01 01 00 00 00 00 00 00 00 00 05 00 00 00 70 FB FF FF FF "
         "00"},
        /* the counter of the enclosing loop as end: mode 2 and its frame distance (0: one level out) */
        {"POUR j = 1 A 10\nPOUR k = 1 A j\nFIN\nFIN",
         "A3 01 00 00 00 A3 0A 00 00 00 A3 01 00 00 00 59 02 01 01 00 00 00 00 00 00 00 00 28 00 00 00 A3 01 00 00 00 "
         "A3 01 00 00 00 59 02 02 01 00 00 00 00 00 00 00 00 00 00 00 00 05 00 00 00 70 FB FF FF FF 70 D8 FF FF FF 00"},
        /* a real counter with _A_ and an integer end stays fast: form 4, 119 at the bottom */
        {"r est un réel\nn est un entier\nPOUR r = 1 _A_ n\nFIN",
         "54 01 00 00 54 01 01 00 A3 01 00 00 00 A2 01 00 A3 01 00 00 00 59 04 01 01 00 00 05 00 00 00 77 FB FF FF FF "
         "00"},
        /* CONTINUE advances (112 back) and leaves when the loop is done; BREAK leaves with 118 */
        {"i est un entier\nPOUR i = 1 A 10\nCONTINUER\nSORTIR\nFIN",
         "54 01 00 00 A3 01 00 00 00 A3 0A 00 00 00 A3 01 00 00 00 59 03 01 01 00 00 14 00 00 00 70 FB FF FF FF 14 0A "
         "00 00 00 76 05 00 00 00 70 EC FF FF FF 00"},
    };
    ExpectCodes(aCases, sizeof(aCases) / sizeof(aCases[0]));
}

TEST_F(CountedLoopCodes, NamedCounterAndGeneralLoops)
{
    static const STCodeCase aCases[] = {
        /* a declared counter whose end is an expression: start 7 31 name; head: end 7 32 exit; 20 head */
        {"n est un entier\nPOUR j = 1 A n+1\nFIN",
         "54 01 00 00 A3 01 00 00 00 07 1F 00 00 00 00 00 00 00 00 A2 00 00 A3 01 00 00 00 86 07 20 05 00 00 00 14 EC "
         "FF FF FF 00"},
        /* with a step: 7 33 after it */
        {"n est un entier\nPOUR j = 1 A n+1 PAS n\nFIN",
         "54 01 00 00 A3 01 00 00 00 07 1F 00 00 00 00 00 00 00 00 A2 00 00 A3 01 00 00 00 86 A2 00 00 07 21 05 00 00 "
         "00 14 E9 FF FF FF 00"},
        /* general loop without step: start store, 20 test; head: increment 38; test: end, value, 208 */
        {"r est un monétaire\nPOUR r = 1 A 10\nFIN",
         "54 01 00 00 A3 01 00 00 00 9E 00 00 14 03 00 00 00 DA 00 00 A3 0A 00 00 00 D6 00 00 D0 05 00 00 00 14 EB FF "
         "FF FF 00"},
        /* a negative constant step: the step, increment 12, and 206 */
        {"r est un monétaire\nPOUR r = 1 A 10 PAS -2\nFIN",
         "54 01 00 00 A3 01 00 00 00 9E 00 00 14 0D 00 00 00 A3 FE FF FF FF 40 00 00 00 00 00 00 0C A3 0A 00 00 00 D6 "
         "00 00 CE 05 00 00 00 14 E1 FF FF FF 00"},
    };
    ExpectCodes(aCases, sizeof(aCases) / sizeof(aCases[0]));
}

TEST_F(CountedLoopCodes, FaultsReportTheirMessages)
{
    static const struct {
        const char *pszSource;
        std::vector<DWORD> messages;
    } aCases[] = {
        /* _A_ asked for the fast form, a currency counter cannot have it: 67, then the general loop */
        {"r est un monétaire\nPOUR r = 1 _A_ 10\nFIN", {67}},
        /* _PAS_ asked for it, the end is an expression */
        {"i est un entier\nn est un entier\nPOUR i = 1 A n+1 _PAS_ 1\nFIN", {68}},
        /* _A_ asked for it, the step is an expression; the general loop then wants a constant step */
        {"i est un entier\nn est un entier\nPOUR i = 1 _A_ 10 PAS n+1\nFIN", {69, 19}},
        /* without a marker nothing is said about the form; the general loop's step is not constant */
        {"r est un monétaire\nn est un entier\nPOUR r = 1 A 10 PAS n\nFIN", {19}},
        /* a real step on an integer counter of the general loop */
        {"i est un entier sur 2 octets\nPOUR i = 1 A 10 PAS 0.5\nFIN", {20}},
        /* the same undeclared name in two nested loops */
        {"POUR j = 1 A 10\nPOUR j = 1 A 3\nFIN\nFIN", {62}},
        /* the counter read in its own bounds */
        {"POUR j = 1 A j\nFIN", {78}},
        {"POUR j = j A 10\nFIN", {78}},
        /* BREAK after the loop */
        {"POUR j = 1 A 10\nFIN\nSORTIR", {34}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        const STCompiled r = Run(c.pszSource, 1);
        ASSERT_TRUE(r.bParsed);
        EXPECT_EQ(r.messages, c.messages);
    }
}

TEST_F(CountedLoopCodes, ImplicitCounterIsVisibleOnlyInsideItsLoop)
{
    /* Two loops one after the other may declare the same counter; the name is unknown after. */
    EXPECT_EQ(MessagesOf("POUR j = 1 A 10\nFIN\nPOUR j = 1 A 3\nFIN"), std::vector<DWORD>{});
    EXPECT_NE(MessagesOf("POUR j = 1 A 10\nFIN\nSI j = 1 ALORS\nSTOP\nFIN"), std::vector<DWORD>{});
}

/* A counter written as a member of an unknown name (x.y) is no name a loop can declare: like the
 * same target of an assignment, it is a late-bound element reference and says nothing at compile
 * time.  The loop is then the general one, each use of the counter its own reference record. */
TEST_F(CountedLoopCodes, MemberOfAnUnknownNameIsALateBoundCounterAsInAnAssignment)
{
    const STCompiled assignment = Run("x.y = 1", 1);
    ASSERT_TRUE(assignment.bParsed);
    EXPECT_EQ(assignment.messages, std::vector<DWORD>{});
    EXPECT_EQ(assignment.strCode, "A3 01 00 00 00 50 00 00 25 00");

    const STCompiled loop = Run("POUR x.y = 1 A 3\nFIN", 1);
    ASSERT_TRUE(loop.bParsed);
    EXPECT_EQ(loop.messages, assignment.messages);
    /* start stored through reference 0; head: 26 through reference 1; test: end, reference 2, 208 */
    EXPECT_EQ(loop.strCode, "A3 01 00 00 00 50 00 00 25 14 04 00 00 00 50 01 00 26 A3 03 00 00 00 50 02 00 24 D0 05 "
                            "00 00 00 14 E9 FF FF FF 00");
    /* The name was not declared by the loop: a plain x afterwards is still the unknown name. */
    EXPECT_EQ(MessagesOf("POUR x.y = 1 A 3\nFIN\nx = 1"), std::vector<DWORD>{});
}
