/*
 * Every construct the grammar takes either reaches the unit or is refused with a message: one
 * table of small sources, each compiled through a compile request and the driver with its
 * construct and without it.  A unit compiled with the construct must differ from the one
 * without (its code, or the whole unit for declarations and annotations, whose mark is in the
 * frame and descriptor blocks), or the compilation with it must fail with a message.  A
 * construct accepted and dropped without a word looks like success; this is the check that
 * finds it.  The few constructs that by design add nothing to a unit are listed apart with
 * their reason, and must give the same unit as their source without them.
 */
#include "DriverUnitFixture.h"

#include <string>

namespace {

class ConstructPresenceUnitTest : public DriverUnitFixture {
protected:
    void SetUp() override
    {
        DriverUnitFixture::SetUp();
        AddHostRoutineF();
    }
};

const char16_t kDeclarations[] = u"s est une chaîne\r\nx, y est un entier\r\nt est un tableau de 5 entiers\r\n"
                                 u"m est un tableau de 3 par 3 entiers\r\n";

enum ECompare { CODE, UNIT };

struct STPresenceRow {
    const char *pszConstruct; /* the grammar's construct, as the row names it */
    const char16_t *pszWith;
    const char16_t *pszWithout;
    ECompare eCompare;
};

const STPresenceRow kaRows[] = {
    /* statements */
    {"assignment", u"x = 1", u"", CODE},
    {"increment", u"x++", u"", CODE},
    {"decrement", u"x--", u"", CODE},
    {"compound assignment +=", u"x += 2", u"", CODE},
    {"compound assignment -=", u"x -= 2", u"", CODE},
    {"IF", u"SI x = 1 ALORS\r\nx = 2\r\nFIN", u"x = 2", CODE},
    {"IF one line", u"SI x = 1 ALORS x = 2", u"x = 2", CODE},
    {"ELSE", u"SI x = 1 ALORS\r\nx = 2\r\nSINON\r\nx = 3\r\nFIN", u"SI x = 1 ALORS\r\nx = 2\r\nFIN", CODE},
    {"ELSE IF", u"SI x = 1 ALORS\r\nx = 2\r\nSINON SI x = 2 ALORS\r\nx = 3\r\nFIN",
     u"SI x = 1 ALORS\r\nx = 2\r\nFIN", CODE},
    {"WHILE", u"TANTQUE x < 10\r\nx++\r\nFIN", u"x++", CODE},
    {"LOOP", u"BOUCLE\r\nx++\r\nSI x > 3 ALORS SORTIR\r\nFIN", u"x++\r\nSI x > 3 ALORS x = 0", CODE},
    {"LOOP (n)", u"BOUCLE (3)\r\nx++\r\nFIN", u"x++", CODE},
    {"BREAK", u"TANTQUE x < 10\r\nx++\r\nSORTIR\r\nFIN", u"TANTQUE x < 10\r\nx++\r\nFIN", CODE},
    {"CONTINUE", u"TANTQUE x < 10\r\nx++\r\nCONTINUER\r\nFIN", u"TANTQUE x < 10\r\nx++\r\nFIN", CODE},
    {"FOR counted", u"POUR i = 1 A 10\r\nx += 1\r\nFIN", u"x += 1", CODE},
    {"FOR step", u"POUR i = 1 A 10 PAS 2\r\nx += 1\r\nFIN", u"POUR i = 1 A 10\r\nx += 1\r\nFIN", CODE},
    {"FOR ALL elements", u"POUR TOUT z DE t\r\nx += z\r\nFIN", u"x += 1", CODE},
    {"FOR ALL index variable", u"POUR TOUT z, i DE t\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL counter variable", u"POUR TOUT z, i, c DE t\r\nx += z\r\nFIN", u"POUR TOUT z, i DE t\r\nx += z\r\nFIN",
     CODE},
    {"FOR ALL filter", u"POUR TOUT z DE t AVEC z > 1\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL WHERE filter", u"POUR TOUT z DE t WHERE z > 1\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN",
     CODE},
    {"FOR ALL substrings", u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL separator", u"POUR TOUTE CHAINE z DE s SEPAREE PAR \",\"\r\nx++\r\nFIN",
     u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN", CODE},
    {"FOR ALL substring filter", u"POUR TOUTE CHAINE z DE s AVEC z = \"a\"\r\nx++\r\nFIN",
     u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN", CODE},
    {"FOR ALL positions", u"POUR CHAQUE POSITION n DE \"a\" DANS s\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL positions third operand", u"POUR CHAQUE POSITION n DE \"a\" DANS s AVEC 2\r\nx++\r\nFIN",
     u"POUR CHAQUE POSITION n DE \"a\" DANS s\r\nx++\r\nFIN", CODE},
    {"SWITCH", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN", u"y = 1", CODE},
    {"SWITCH value list", u"SELON x\r\nCAS 1, 2\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN", CODE},
    {"SWITCH other case", u"SELON x\r\nCAS 1\r\ny = 1\r\nAUTRE CAS\r\ny = 2\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN",
     CODE},
    {"GOTO", u"GOTO suite\r\nx = 1\r\nsuite:\r\nx = 2", u"x = 1\r\nsuite:\r\nx = 2", CODE},
    {"RETURN", u"x = 1\r\nRETOUR", u"x = 1", CODE},
    {"RESULT", u"RENVOYER 1", u"", CODE},
    {"STOP", u"STOP", u"", CODE},
    {"WHEN EXCEPTION IN", u"QUAND EXCEPTION DANS\r\nx = 1\r\nFAIRE\r\nx = 2\r\nFIN", u"x = 1\r\nx = 2", CODE},
    {"WHEN EXCEPTION", u"QUAND EXCEPTION\r\nx = 2\r\nFIN", u"x = 2", CODE},
    {"EXCEPTION raised again", u"QUAND EXCEPTION DANS\r\nEXCEPTION\r\nFAIRE\r\nx = 2\r\nFIN",
     u"QUAND EXCEPTION DANS\r\nx = 1\r\nFAIRE\r\nx = 2\r\nFIN", CODE},
    {"EXCEPTION stray", u"x = 1\r\nEXCEPTION", u"x = 1", CODE},
    {"error section", u"x = 1\r\nCAS ERREUR:\r\nx = 2", u"x = 1\r\nx = 2", CODE},
    {"exception section", u"x = 1\r\nCAS EXCEPTION:\r\nx = 2", u"x = 1\r\nx = 2", CODE},
    {"closing section", u"x = 1\r\nFIN:\r\nx = 2", u"x = 1\r\nx = 2", UNIT}, /* its start is a header slot */
    {"second section", u"x = 1\r\nFIN:\r\nx = 2\r\nFIN:\r\nx = 3", u"x = 1\r\nFIN:\r\nx = 2\r\nx = 3", CODE},
    {"AVEC block", u"AVEC x FAIRE\r\nx = 5\r\nFIN", u"x = 5", CODE},
    {"#ACTION block", u"#ACTION = \"a\"\r\nx = 5\r\n#FIN", u"x = 5", CODE},
    {"host call statement", u"f()", u"", CODE},
    /* expressions */
    {"addition", u"x = y + 1", u"x = y", CODE},
    {"subtraction", u"x = y - 1", u"x = y", CODE},
    {"multiplication", u"x = y * 2", u"x = y", CODE},
    {"division", u"x = y / 2", u"x = y", CODE},
    {"modulo", u"x = y modulo 2", u"x = y", CODE},
    {"unary minus", u"x = -y", u"x = y", CODE},
    {"comparison", u"SI x < y ALORS x = 1", u"SI x ALORS x = 1", CODE},
    {"equality", u"SI x = y ALORS x = 1", u"SI x ALORS x = 1", CODE},
    {"AND", u"SI x = 1 ET y = 2 ALORS x = 1", u"SI x = 1 ALORS x = 1", CODE},
    {"OR", u"SI x = 1 OU y = 2 ALORS x = 1", u"SI x = 1 ALORS x = 1", CODE},
    {"NOT", u"SI PAS x = 1 ALORS x = 1", u"SI x = 1 ALORS x = 1", CODE},
    {"text concatenation", u"s = s + \"a\"", u"s = s", CODE},
    {"starts with", u"SI s [= \"a\" ALORS x = 1", u"SI s = \"a\" ALORS x = 1", CODE},
    {"range comparison", u"SI 1 <= x <= 3 ALORS y = 1", u"SI 1 <= x ALORS y = 1", CODE},
    {"in list", u"SI x DANS (1, 2) ALORS y = 1", u"SI x = 1 ALORS y = 1", CODE},
    {"host call", u"x = f()", u"x = 1", CODE},
    /* path operations */
    {"index list", u"x = t[y]", u"x = y", CODE},
    {"index list written", u"t[y] = 1", u"y = 1", CODE},
    {"two indexes", u"x = m[1, 2]", u"x = m[1, 3]", CODE},
    {"a second bracket", u"x = m[1][2]", u"x = m[1]", CODE},
    {"a second bracket written", u"m[1][2] = 5", u"m[1] = 5", CODE},
    {"a second bracket past the dimensions", u"x = t[x][y]", u"x = t[x]", CODE},
    {"extraction", u"s = s[[2]]", u"s = s", CODE},
    {"extraction written", u"s[[2]] = \"z\"", u"s = \"z\"", CODE},
    {"extraction of an extraction", u"s = s[[2]][[1]]", u"s = s[[1]]", CODE},
    {"extraction of an extraction written", u"s[[2]][[1]] = \"z\"", u"s[[1]] = \"z\"", CODE},
    {"extraction by variables", u"s = s[[x]][[y]]", u"s = s[[y]]", CODE},
    {"extraction range", u"s = s[[2 A 3]]", u"s = s[[2]]", CODE},
    {"extraction start and length", u"s = s[[2 SUR 3]]", u"s = s[[2]]", CODE},
    {"extraction start only", u"s = s[[2 A]]", u"s = s[[2]]", CODE},
    {"extraction end only", u"s = s[[A 3]]", u"s = s[[3]]", CODE},
    /* declarations and annotations */
    {"declaration", u"z est un entier", u"", UNIT},
    {"declaration with a value", u"z est un entier = 2", u"z est un entier", UNIT},
    {"array declaration", u"z est un tableau de 4 entiers", u"z est un entier", UNIT},
    {"structure", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", u"v est un entier", UNIT},
    {"structure holding an array of itself", u"S est une structure\r\nn est entier\r\nt est tableau de S\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"declaration annotation", u"z est un entier <utile>", u"z est un entier", UNIT},
    {"declaration unknown annotation", u"z est un entier <zzattr>", u"z est un entier", UNIT},
};

/* Constructs that add nothing to a unit by design, with the reason. */
const struct {
    const char *pszConstruct;
    const char *pszReason;
    const char16_t *pszWith;
    const char16_t *pszWithout;
} kaByDesign[] = {
    {"#LINE", "it sets the parser's line counter, which the unit's line records then follow", u"#LINE 40\r\nx = 1",
     u"x = 1"},
    {"expected-error note", "a note for a test run; the parser alone reads it",
     u"#ErreurCompilationAttendue = 501\r\nx = 1", u"x = 1"},
    {"unary plus", "a number's value unchanged (folded)", u"x = +1", u"x = 1"},
};

} // namespace

TEST_F(ConstructPresenceUnitTest, EveryConstructReachesTheUnitOrIsRefused)
{
    for (const STPresenceRow &row : kaRows) {
        SCOPED_TRACE(row.pszConstruct);
        std::vector<BYTE> with, without;
        const int nWith = Run(std::u16string(kDeclarations) + row.pszWith, 0, &with);
        const std::string message = ErrorText();
        const int nWithout = Run(std::u16string(kDeclarations) + row.pszWithout, 0, &without);
        if (nWith == 0) {
            EXPECT_FALSE(message.empty()) << "refused without a message";
            continue;
        }
        if (nWithout == 0)
            continue; /* the construct made a failing source compile: it did something */
        if (row.eCompare == CODE)
            EXPECT_NE(Code(with), Code(without)) << "compiled to nothing: " << Code(with);
        else
            EXPECT_NE(Hex(with), Hex(without)) << "compiled to nothing";
    }
}

TEST_F(ConstructPresenceUnitTest, ConstructsThatAddNothingByDesignGiveTheSameUnit)
{
    for (const auto &row : kaByDesign) {
        SCOPED_TRACE(std::string(row.pszConstruct) + ": " + row.pszReason);
        std::vector<BYTE> with, without;
        ASSERT_EQ(Run(std::u16string(kDeclarations) + row.pszWith, 0, &with), 1) << ErrorText();
        ASSERT_EQ(Run(std::u16string(kDeclarations) + row.pszWithout, 0, &without), 1) << ErrorText();
        EXPECT_EQ(Code(with), Code(without));
    }
}
