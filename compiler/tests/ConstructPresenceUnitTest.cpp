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

const char16_t kDeclarations[] = u"s est une chaîne\r\nx, y est un entier\r\nt est un tableau de 5 entiers\r\n"
                                 u"m est un tableau de 3 par 3 entiers\r\n";

enum ECompare { CODE, UNIT };

struct STPresenceRow {
    const char *pszConstruct; /* the grammar's construct, as the row names it */
    const char16_t *pszWith;
    const char16_t *pszWithout;
    ECompare eCompare;
};

class ConstructPresenceUnitTest : public DriverUnitFixture {
protected:
    void SetUp() override
    {
        DriverUnitFixture::SetUp();
        AddHostRoutineF();
    }

    /* Each row's source with its construct and without: the units differ, or the one with it
     * was refused with a message. */
    template <size_t N> void ExpectEveryRowPresent(const STPresenceRow (&aRows)[N], const char16_t *pszBefore = kDeclarations)
    {
        for (const STPresenceRow &row : aRows) {
            SCOPED_TRACE(row.pszConstruct);
            std::vector<BYTE> with, without;
            const int nWith = Run(std::u16string(pszBefore) + row.pszWith, 0, &with);
            const std::string message = ErrorText();
            const int nWithout = Run(std::u16string(pszBefore) + row.pszWithout, 0, &without);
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
};

/* The same check with the Chinese keywords on, for the rules only they reach. */
class ChineseConstructPresenceUnitTest : public ConstructPresenceUnitTest {
protected:
    void SetUp() override
    {
        m_bChineseKeywords = true;
        ConstructPresenceUnitTest::SetUp();
    }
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
    {"statement of two paths", u"x <=> y", u"", CODE},
    {"label with a statement", u"suite: x = 2", u"suite:", CODE},
    {"LET declaration", u"soit z est un entier", u"", UNIT},
    {"LET assignment", u"soit z = 5", u"", CODE},
    {"LET arrow", u"soit z <- 5", u"", CODE},
    {"arrow assignment", u"x <- 2", u"", CODE},
    {"initial value operator", u"x <= 2", u"", CODE},
    {"concatenation with a separator", u"s += [\",\"] + \"a\"", u"s += \"a\"", CODE},
    {"concatenation in brackets", u"s += [\"a\"]", u"", CODE},
    {"STOP IF", u"STOP SI x = 1", u"STOP", CODE},
    {"RETURN a value", u"RETOUR x", u"RETOUR", CODE},
    {"RETURN = value", u"RETOUR = x", u"RETOUR", CODE},
    {"RESULT = value", u"RENVOYER = 1", u"", CODE},
    {"RESULT alone", u"RENVOYER", u"", CODE},
    {"BREAK SWITCH", u"SELON x\r\nCAS 1\r\nSORTIR SELON\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN", CODE},
    {"SWITCH BREAK", u"SELON x\r\nCAS 1\r\nSELON SORTIR\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN", CODE},
    {"delete", u"libérer x", u"", CODE},
    {"delete of two", u"libérer(x, y)", u"", CODE},
    {"EXTERN file", u"EXTERNE \"zz.txt\"", u"", CODE},
    {"section visibility", u"x = 1\r\nPUBLIC\r\nx = 2", u"x = 1\r\nx = 2", UNIT},
    {"section visibility CONSTANT", u"x = 1\r\nPUBLIC CONSTANT\r\nx = 2", u"x = 1\r\nx = 2", UNIT},
    {"CONSTANT block", u"CONSTANT\r\nK = 3\r\nFIN\r\nx = K", u"x = K", CODE},
    {"ON RETURN", u"SUR x RETOUR", u"", CODE},
    {"ON RESULT", u"SUR x RENVOYER 1", u"", CODE},
    {"ON DO", u"SUR x FAIRE\r\ny = 1\r\nFIN", u"y = 1", CODE},
    {"ON DO END", u"SUR x FAIRE FIN", u"", CODE},
    {"ON EACH", u"SUR CHAQUE x FAIRE\r\ny = 1\r\nFIN", u"y = 1", CODE},
    {"WHEN EXCEPTION inline", u"QUAND EXCEPTION x = 2", u"x = 2", CODE},
    {"WHEN EXCEPTION IN ELSE", u"QUAND EXCEPTION DANS\r\nx = 1\r\nFAIRE\r\nx = 2\r\nSINON\r\nx = 3\r\nFIN",
     u"QUAND EXCEPTION DANS\r\nx = 1\r\nFAIRE\r\nx = 2\r\nFIN", CODE},
    {"LOOP inline", u"BOUCLE x++ FIN", u"x++", CODE},
    {"LOOP with a semicolon", u"BOUCLE; x++ FIN", u"x++", CODE},
    {"LOOP condition", u"BOUCLE\r\nx++\r\nFIN x > 3", u"BOUCLE\r\nx++\r\nSI x > 3 ALORS SORTIR\r\nFIN", CODE},
    {"LOOP DO WHILE", u"BOUCLE\r\nx++\r\nFAIRE TANTQUE x < 3", u"BOUCLE\r\nx++\r\nFIN", CODE},
    {"LOOP TO DO WHILE", u"BOUCLE\r\nx++\r\nA FAIRE TANTQUE x < 3", u"BOUCLE\r\nx++\r\nFIN", CODE},
    {"WHILE with a semicolon", u"TANTQUE x < 10; x++ FIN", u"x++", CODE},
    {"WHILE inline", u"TANTQUE x < 10 x++", u"x++", CODE},
    {"CASE range", u"SELON x\r\nCAS 1 A 3\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN", CODE},
    {"CASE from", u"SELON x\r\nCAS 1 A\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 1\r\ny = 1\r\nFIN", CODE},
    {"CASE up to", u"SELON x\r\nCAS A 3\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 3\r\ny = 1\r\nFIN", CODE},
    {"CASE comparison", u"SELON x\r\nCAS > 3\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 3\r\ny = 1\r\nFIN", CODE},
    {"CASE arrow", u"SELON x\r\nCAS <- 3\r\ny = 1\r\nFIN", u"SELON x\r\nCAS 3\r\ny = 1\r\nFIN", CODE},
    {"CASE with a colon", u"SELON x\r\nCAS 1:\r\ny = 1\r\nFIN", u"SELON x\r\nFIN\r\ny = 1", CODE},
    {"FOR inline", u"POUR i = 1 A 3 x++", u"x++", CODE},
    {"FOR with a semicolon", u"POUR i = 1 A 3; x++ FIN", u"x++", CODE},
    {"FOR inner TO", u"POUR i = 1 _A_ 10\r\nx += 1\r\nFIN", u"x += 1", CODE},
    {"FOR inner STEP", u"POUR i = 1 A 10 _PAS_ 2\r\nx += 1\r\nFIN", u"POUR i = 1 A 10\r\nx += 1\r\nFIN", CODE},
    {"FOR step BY", u"POUR i = 1 A 10 PAR 2\r\nx += 1\r\nFIN", u"POUR i = 1 A 10\r\nx += 1\r\nFIN", CODE},
    {"FOR ALL ELEMENT word", u"POUR TOUT ELEMENT z DE t\r\nx += z\r\nFIN", u"x += 1", CODE},
    {"FOR ALL key", u"POUR TOUT z DE t SUR zz\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL access attribute", u"POUR TOUT z zz DE t\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL access NOT", u"POUR TOUT z PAS zz DE t\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN", CODE},
    {"FOR ALL access SELECTIONNE", u"POUR TOUT z SELECTIONNE DE t\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN",
     CODE},
    {"FOR ALL data source", u"POUR TOUT \"Client\"\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL data source key", u"POUR TOUT \"Client\" SUR \"Nom\"\r\nx++\r\nFIN", u"POUR TOUT \"Client\"\r\nx++\r\nFIN", CODE},
    {"FOR ALL data source filter", u"POUR TOUT \"Client\" AVEC \"Nom\" = \"A\"\r\nx++\r\nFIN",
     u"POUR TOUT \"Client\"\r\nx++\r\nFIN", CODE},
    {"FOR ALL LIGNE source", u"POUR TOUTE LIGNE\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL rows", u"POUR CHAQUE LIGNE i DE inconnu\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL rows counter", u"POUR CHAQUE LIGNE i, c DE inconnu\r\nx++\r\nFIN", u"POUR CHAQUE LIGNE i DE inconnu\r\nx++\r\nFIN",
     CODE},
    {"FOR ALL rows key name", u"POUR CHAQUE LIGNE i DE inconnu zz\r\nx++\r\nFIN", u"POUR CHAQUE LIGNE i DE inconnu\r\nx++\r\nFIN",
     CODE},
    {"FOR ALL ROW", u"FOR EACH ROW i OF inconnu\r\nx++\r\nFIN", u"x++", CODE},
    {"FOR ALL ROW key name", u"FOR EACH ROW i OF inconnu zz\r\nx++\r\nFIN", u"FOR EACH ROW i OF inconnu\r\nx++\r\nFIN", CODE},
    {"FOR ALL selected rows", u"POUR CHAQUE LIGNE SELECTIONNEE i DE inconnu\r\nx++\r\nFIN", u"POUR CHAQUE LIGNE i DE inconnu\r\nx++\r\nFIN",
     CODE},
    {"FOR ALL selected rows key name", u"POUR CHAQUE LIGNE SELECTIONNEE i DE inconnu zz\r\nx++\r\nFIN",
     u"POUR CHAQUE LIGNE SELECTIONNEE i DE inconnu\r\nx++\r\nFIN", CODE},
    {"FOR ALL SELECTED ROW", u"FOR EACH SELECTED ROW i OF inconnu\r\nx++\r\nFIN", u"FOR EACH ROW i OF inconnu\r\nx++\r\nFIN", CODE},
    {"FOR ALL substring position", u"POUR TOUTE CHAINE z, p DE s\r\nx++\r\nFIN", u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN", CODE},
    {"FOR ALL substring counter", u"POUR TOUTE CHAINE z, p, c DE s\r\nx++\r\nFIN", u"POUR TOUTE CHAINE z, p DE s\r\nx++\r\nFIN",
     CODE},
    {"FOR ALL substring SEPARATED BY", u"FOR EACH STRING z OF s SEPARATED BY \",\"\r\nx++\r\nFIN",
     u"FOR EACH STRING z OF s\r\nx++\r\nFIN", CODE},
    {"FOR ALL substring key", u"POUR TOUTE CHAINE z DE s SUR zz\r\nx++\r\nFIN", u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN", CODE},
    {"FOR ALL positions counter", u"POUR CHAQUE POSITION n, c DE \"a\" DANS s\r\nx++\r\nFIN",
     u"POUR CHAQUE POSITION n DE \"a\" DANS s\r\nx++\r\nFIN", CODE},
    {"FOR ALL positions key", u"POUR CHAQUE POSITION n DE \"a\" DANS s SUR zz\r\nx++\r\nFIN",
     u"POUR CHAQUE POSITION n DE \"a\" DANS s\r\nx++\r\nFIN", CODE},
    {"IF inline ELSE", u"SI x = 1 ALORS x = 2 SINON x = 3", u"SI x = 1 ALORS x = 2", CODE},
    {"IF comma THEN", u"SI x = 1, ALORS x = 2", u"x = 2", CODE},
    {"IF without THEN", u"SI x = 1\r\nx = 2\r\nFIN", u"x = 2", CODE},
    {"ELSE inline", u"SI x = 1 ALORS\r\nx = 2\r\nSINON x = 3", u"SI x = 1 ALORS\r\nx = 2\r\nFIN", CODE},
    {"#IF target", u"#SI CIBLE = 1\r\nx = 1\r\n#FIN", u"x = 1", CODE},
    {"#ELSEIF target", u"#SI CIBLE = 1\r\nx = 1\r\n#SINONSI CIBLE = 2\r\nx = 2\r\n#FIN", u"#SI CIBLE = 1\r\nx = 1\r\n#FIN",
     CODE},
    {"statement annotation", u"<zzattr>\r\nx = 1", u"x = 1", UNIT},
    {"statement named annotation", u"<zz: utile>\r\nx = 1", u"x = 1", UNIT},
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
    {"conditional expression", u"x = y = 1 ? 2 SINON 3", u"x = 2", CODE},
    {"choice expression", u"x = SELON(y, 1, 2)", u"x = 1", CODE},
    {"choice with a default", u"x = SELON(y, 1, 2 SINON 3)", u"x = SELON(y, 1, 2)", CODE},
    {"NOT before an operator", u"SI x PAS = y ALORS x = 1", u"SI x = y ALORS x = 1", CODE},
    {"arrow comparison", u"SI x <- y ALORS x = 1", u"SI x ALORS x = 1", CODE},
    {"double comparison", u"SI 1 < x < 3 ALORS y = 1", u"SI 1 < x ALORS y = 1", CODE},
    {"comparison with TO", u"SI x = 1 A 3 ALORS y = 1", u"SI x = 1 ALORS y = 1", CODE},
    {"inner IN", u"SI x _DANS_ (1, 2) ALORS y = 1", u"SI x = 1 ALORS y = 1", CODE},
    {"not equal", u"SI x <> y ALORS x = 1", u"SI x = y ALORS x = 1", CODE},
    {"greater or equal", u"SI x >= y ALORS x = 1", u"SI x = y ALORS x = 1", CODE},
    {"less or equal", u"SI x <= y ALORS x = 1", u"SI x = y ALORS x = 1", CODE},
    {"greater", u"SI x > y ALORS x = 1", u"SI x = y ALORS x = 1", CODE},
    {"loose equality", u"SI s ~= \"a\" ALORS x = 1", u"SI s = \"a\" ALORS x = 1", CODE},
    {"very loose equality", u"SI s ~~ \"a\" ALORS x = 1", u"SI s = \"a\" ALORS x = 1", CODE},
    {"loose starts with", u"SI s [~ \"a\" ALORS x = 1", u"SI s = \"a\" ALORS x = 1", CODE},
    {"very loose starts with", u"SI s [~~ \"a\" ALORS x = 1", u"SI s = \"a\" ALORS x = 1", CODE},
    {"inner AND", u"SI x = 1 _ET_ y = 2 ALORS x = 1", u"SI x = 1 ALORS x = 1", CODE},
    {"inner OR", u"SI x = 1 _OU_ y = 2 ALORS x = 1", u"SI x = 1 ALORS x = 1", CODE},
    {"bitwise and", u"x = y & 3", u"x = y", CODE},
    {"bitwise or", u"x = y | 3", u"x = y", CODE},
    {"bitwise exclusive or", u"x = y || 3", u"x = y", CODE},
    {"left shift", u"x = y bitDécaleGauche 2", u"x = y", CODE},
    {"right shift", u"x = y bitDécaleDroite 2", u"x = y", CODE},
    {"power", u"x = y ^ 2", u"x = y", CODE},
    {"bitwise not", u"x = ~y", u"x = y", CODE},
    {"modulo call", u"x = modulo(y, 2)", u"x = y", CODE},
    {"left shift call", u"x = bitDécaleGauche(y, 2)", u"x = y", CODE},
    {"right shift call", u"x = bitDécaleDroite(y, 2)", u"x = y", CODE},
    {"parentheses", u"x = (y + 1) * 2", u"x = y + 1 * 2", CODE},
    {"concatenation with a separator expression", u"s = s + [\",\"] + \"a\"", u"s = s + \"a\"", CODE},
    {"concatenation with a separator at the end", u"s = s + [\",\"]", u"s = s", CODE},
    {"address of", u"x = &y", u"x = y", CODE},
    {"array literal", u"t = [1, 2]", u"t = 1", CODE},
    {"string constant's extraction", u"s = \"abc\"[[2]]", u"s = \"abc\"", CODE},
    {"typographic string", u"s = \u201Cabc\u201D", u"s = \"\"", CODE},
    {"IS a class", u"SI x EST y ALORS x = 1", u"SI x ALORS x = 1", CODE},
    {"star", u"x = *", u"x = 1", CODE},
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
    {"index range", u"x = t[1 A 3]", u"x = t[1]", CODE},
    {"index from", u"x = t[1 A]", u"x = t[1]", CODE},
    {"index up to", u"x = t[A 3]", u"x = t[3]", CODE},
    {"index ON", u"x = t[1 SUR 3]", u"x = t[1]", CODE},
    {"indirection", u"x = {\"y\"}", u"x = 1", CODE},
    {"indirection with a kind", u"x = {\"y\", 1}", u"x = {\"y\"}", CODE},
    {"member", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S\r\nx = v.n", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S\r\nx = 1",
     CODE},
    {"member written", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S\r\nv.n = 2",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", CODE},
    {"member by name", u"x = y..zz", u"x = y", CODE},
    {"member shifted", u"x = y>>zz", u"x = y", CODE},
    {"colon name", u"x = y:zz", u"x = y", CODE},
    {"path attributes", u"x = y<<zz>>", u"x = y", CODE},
    {"call arguments", u"x = f(1)", u"x = f()", CODE},
    {"OBJECT path", u"x = objet", u"x = 1", CODE},
    /* declarations and annotations */
    {"declaration", u"z est un entier", u"", UNIT},
    {"declaration with a value", u"z est un entier = 2", u"z est un entier", UNIT},
    {"array declaration", u"z est un tableau de 4 entiers", u"z est un entier", UNIT},
    {"structure", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", u"v est un entier", UNIT},
    {"structure holding an array of itself", u"S est une structure\r\nn est entier\r\nt est tableau de S\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"declaration annotation", u"z est un entier <utile>", u"z est un entier", UNIT},
    {"declaration unknown annotation", u"z est un entier <zzattr>", u"z est un entier", UNIT},
    {"declaration comma annotation", u"z est un entier, utile", u"z est un entier", UNIT},
    {"declaration annotation with a value", u"z est un entier <description = \"abc\">", u"z est un entier", UNIT},
    {"declaration with an arrow value", u"z est un entier <- 2", u"z est un entier", UNIT},
    {"declaration with an initial value", u"z est un entier <= 2", u"z est un entier", UNIT},
    {"declaration of several", u"z, w est un entier", u"z est un entier", UNIT},
    {"dynamic array", u"z est un tableau dynamique de entiers", u"z est un entier", UNIT},
    {"array of two dimensions", u"z est un tableau de 2 par 3 entiers", u"z est un tableau de 2 entiers", UNIT},
    {"array in brackets", u"z est un tableau [2, 3] de entiers", u"z est un tableau de 2 entiers", UNIT},
    {"associative array", u"z est un tableau associatif de entiers", u"z est un entier", UNIT},
    {"fixed string", u"z est une chaîne fixe sur 10", u"z est une chaîne", UNIT},
    {"numeric", u"z est un numérique", u"z est un entier", UNIT},
    {"real", u"z est un réel", u"z est un entier", UNIT},
    {"byte", u"z est un entier sur 1 octet", u"z est un entier", UNIT},
    {"unsigned", u"z est un entier sans signe", u"z est un entier", UNIT},
    {"boolean", u"z est un booléen", u"z est un entier", UNIT},
    {"currency", u"z est un monétaire", u"z est un entier", UNIT},
    {"character", u"z est un caractère", u"z est un entier", UNIT},
    {"buffer", u"z est un buffer", u"z est un entier", UNIT},
    {"date", u"z est une date", u"z est un entier", UNIT},
    {"variant", u"z est un variant", u"z est un entier", UNIT},
    {"dynamic structure", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S dynamique",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure member annotation", u"S est une structure\r\nn est entier <utile>\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure annotation", u"S est une structure, utile\r\nn est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure member annotation line", u"S est une structure\r\n<utile>\r\nn est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure member LET", u"S est une structure\r\nsoit n est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nFIN\r\nv est un S", UNIT},
    {"structure member visibility", u"S est une structure\r\nPRIVÉ\r\nn est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure member constant", u"S est une structure\r\nCONSTANT\r\nK = 1\r\nFIN\r\nn est entier\r\nFIN\r\nv est un S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"structure inheriting", u"B est une structure\r\nm est entier\r\nFIN\r\nS est une structure\r\nhérite de B\r\nn est entier\r\nFIN\r\nv est un S",
     u"B est une structure\r\nm est entier\r\nFIN\r\nS est une structure\r\nn est entier\r\nFIN\r\nv est un S", UNIT},
    {"composite variable", u"c est composée de\r\nn est entier\r\nFIN", u"c est un entier", UNIT},
    {"enumeration", u"E est une Enumération\r\nA1\r\nA2\r\nFIN\r\nz est un E", u"z est un entier", UNIT},
    {"enumeration value", u"E est une Enumération\r\nA1 = 5\r\nFIN\r\nz est un E", u"E est une Enumération\r\nA1\r\nFIN\r\nz est un E",
     UNIT},
    {"combination", u"E est une Combinaison\r\nA1\r\nA2\r\nFIN\r\nz est un E", u"z est un entier", UNIT},
    {"allocation", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S dynamique\r\nv = allouer S",
     u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S dynamique", CODE},
    {"allocation of an array", u"z est un tableau dynamique de entiers\r\nz = allouer un tableau dynamique de 3 entiers",
     u"z est un tableau dynamique de entiers", CODE},
};

/* Routine headers, compiled without the declarations before them (a header opens the source). */
const STPresenceRow kaHeaderRows[] = {
    {"procedure parameter", u"PROCEDURE P(p1)\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"procedure typed parameter", u"PROCEDURE P(p1 est un entier)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure parameter default", u"PROCEDURE P(p1 = 1)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure parameter annotation", u"PROCEDURE P(p1 <utile>)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure LOCAL parameter", u"PROCEDURE P(LOCAL p1)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure LET parameter", u"PROCEDURE P(soit p1 est un entier)\r\nx = 1", u"PROCEDURE P(p1)\r\nx = 1", UNIT},
    {"procedure star parameter", u"PROCEDURE P(*)\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"procedure result type", u"PROCEDURE P() : entier\r\nRENVOYER 1", u"PROCEDURE P()\r\nRENVOYER 1", UNIT},
    {"procedure visibility", u"PROCEDURE PRIVÉ P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"procedure PUBLIC", u"PROCEDURE PUBLIC P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"procedure GLOBAL", u"PROCEDURE GLOBALE P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"procedure VIRTUAL", u"PROCEDURE VIRTUELLE P()\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
    {"FUNCTION", u"FONCTION P()\r\nx = 1", u"x = 1", UNIT},
    {"constructor call", u"PROCEDURE P()\r\nConstructeur zz(1)\r\nx = 1", u"PROCEDURE P()\r\nx = 1", UNIT},
};

const STPresenceRow kaChineseRows[] = {
    /* statements */
    {"IF", u"如果 x = 1 那么 x = 2", u"x = 2", CODE},
    {"IF block", u"如果 x = 1 那么\r\nx = 2\r\n结束", u"x = 2", CODE},
    {"IF without THEN", u"如果 x = 1\r\nx = 2\r\n结束", u"x = 2", CODE},
    {"ELSE", u"如果 x = 1 那么\r\nx = 2\r\n否则\r\nx = 3\r\n结束", u"如果 x = 1 那么\r\nx = 2\r\n结束", CODE},
    {"ELSE IF", u"如果 x = 1 那么\r\nx = 2\r\n否则 如果 x = 2 那么\r\nx = 3\r\n结束", u"如果 x = 1 那么\r\nx = 2\r\n结束",
     CODE},
    {"WHILE", u"只要 x < 10\r\nx++\r\n结束", u"x++", CODE},
    {"WHILE with a semicolon", u"只要 x < 10; x++ 结束", u"x++", CODE},
    {"LOOP", u"循环\r\nx++\r\n如果 x > 3 那么 跳出\r\n结束", u"x++", CODE},
    {"LOOP until", u"循环\r\nx++\r\n直到 x > 3", u"x++", CODE},
    {"LOOP DO WHILE", u"循环\r\nx++\r\n执行 只要 x < 3", u"循环\r\nx++\r\n结束", CODE},
    {"BREAK", u"只要 x < 10\r\nx++\r\n跳出\r\n结束", u"只要 x < 10\r\nx++\r\n结束", CODE},
    {"CONTINUE", u"只要 x < 10\r\nx++\r\n继续\r\n结束", u"只要 x < 10\r\nx++\r\n结束", CODE},
    {"SWITCH", u"根据 x\r\n情况 1\r\ny = 1\r\n结束", u"y = 1", CODE},
    {"SWITCH other case", u"根据 x\r\n情况 1\r\ny = 1\r\n其他情况\r\ny = 2\r\n结束", u"根据 x\r\n情况 1\r\ny = 1\r\n结束", CODE},
    {"CASE range", u"根据 x\r\n情况 1 直到 3\r\ny = 1\r\n结束", u"根据 x\r\n情况 1\r\ny = 1\r\n结束", CODE},
    {"RETURN", u"x = 1\r\n返回", u"x = 1", CODE},
    {"RETURN a value", u"返回 x", u"返回", CODE},
    {"RESULT", u"发送回 1", u"", CODE},
    {"STOP IF", u"停止 如果 x = 1", u"停止", CODE},
    {"GOTO", u"跳到 suite\r\nx = 1\r\nsuite:\r\nx = 2", u"x = 1\r\nsuite:\r\nx = 2", CODE},
    {"WHEN EXCEPTION", u"当发生 异常\r\nx = 2\r\n结束", u"x = 2", CODE},
    {"WHEN EXCEPTION inline", u"当发生 异常 x = 2", u"x = 2", CODE},
    {"WHEN EXCEPTION IN", u"当异常 存在于\r\nx = 1\r\n执行\r\nx = 2\r\n结束", u"x = 1\r\nx = 2", CODE},
    {"WHEN EXCEPTION IN ELSE", u"当异常 存在于\r\nx = 1\r\n执行\r\nx = 2\r\n否则\r\nx = 3\r\n结束",
     u"当异常 存在于\r\nx = 1\r\n执行\r\nx = 2\r\n结束", CODE},
    {"ON DO", u"当有 x 执行\r\ny = 1\r\n结束", u"y = 1", CODE},
    {"FOR counted", u"对于 i = 1 直到 10\r\nx += 1\r\n结束", u"x += 1", CODE},
    {"FOR step", u"对于 i = 1 直到 10 间距 2\r\nx += 1\r\n结束", u"对于 i = 1 直到 10\r\nx += 1\r\n结束", CODE},
    {"FOR ALL elements", u"对于 t 中每个 z\r\nx += z\r\n结束", u"x += 1", CODE},
    {"FOR ALL ELEMENT word", u"对于 t 中每个 元素 z\r\nx += z\r\n结束", u"x += 1", CODE},
    {"FOR ALL elements index", u"对于 t 中每个 z, i\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements counter", u"对于 t 中每个 z, i, c\r\nx += z\r\n结束", u"对于 t 中每个 z, i\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements key", u"对于 t 中每个 z 根据 zz\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements from the end", u"对于 t 中每个 z 从尾部\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements filter", u"对于 t 中每个 z 满足 z > 1\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements read", u"对于 t 中每个 已读 z\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements read of", u"对于 t 中每个 已读 的 z\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL elements extra value", u"对于 t 中每个 = 2 的 z\r\nx += z\r\n结束", u"对于 t 中每个 z\r\nx += z\r\n结束", CODE},
    {"FOR ALL data source", u"对于 每个 \"Client\"\r\nx++\r\n结束", u"x++", CODE},
    {"FOR ALL data source key", u"对于 每个 \"Client\" 根据 \"Nom\"\r\nx++\r\n结束", u"对于 每个 \"Client\"\r\nx++\r\n结束", CODE},
    {"FOR ALL data source filter", u"对于 每个 \"Client\" 满足 \"Nom\" = \"A\"\r\nx++\r\n结束", u"对于 每个 \"Client\"\r\nx++\r\n结束",
     CODE},
    {"FOR ALL data source from the end", u"对于 每个 \"Client\" 从尾部\r\nx++\r\n结束", u"对于 每个 \"Client\"\r\nx++\r\n结束", CODE},
    {"FOR ALL rows", u"对于 每行 inconnu\r\nx++\r\n结束", u"x++", CODE},
    {"FOR ALL rows from the end", u"对于 每行 inconnu 从尾部\r\nx++\r\n结束", u"对于 每行 inconnu\r\nx++\r\n结束", CODE},
    {"FOR ALL rows variable", u"对于 inconnu 中每一 行 i\r\nx++\r\n结束", u"对于 每行 inconnu\r\nx++\r\n结束", CODE},
    {"FOR ALL rows counter", u"对于 inconnu 中每一 行 i, c\r\nx++\r\n结束", u"对于 inconnu 中每一 行 i\r\nx++\r\n结束", CODE},
    {"FOR ALL selected rows", u"对于 inconnu 中每个 已选择 行 i\r\nx++\r\n结束", u"对于 inconnu 中每一 行 i\r\nx++\r\n结束", CODE},
    {"FOR ALL selected rows from the end", u"对于 inconnu 中每个 已选择 行 i 从尾部\r\nx++\r\n结束",
     u"对于 inconnu 中每个 已选择 行 i\r\nx++\r\n结束", CODE},
    {"FOR ALL substrings", u"对于 s 中每个 子串 z\r\nx++\r\n结束", u"x++", CODE},
    {"FOR ALL substrings from the end", u"对于 s 中每个 子串 z 从尾部\r\nx++\r\n结束", u"对于 s 中每个 子串 z\r\nx++\r\n结束", CODE},
    {"FOR ALL substrings separator", u"对于 s 中被 \",\" 分隔的每个 子串 z\r\nx++\r\n结束", u"对于 s 中每个 子串 z\r\nx++\r\n结束", CODE},
    {"FOR ALL substrings position", u"对于 s 中每个 子串 z, p\r\nx++\r\n结束", u"对于 s 中每个 子串 z\r\nx++\r\n结束", CODE},
    {"FOR ALL positions", u"对于 s 中子串 \"a\" 的每个 位置 n\r\nx++\r\n结束", u"x++", CODE},
    {"FOR ALL positions counter", u"对于 s 中子串 \"a\" 的每个 位置 n, c\r\nx++\r\n结束", u"对于 s 中子串 \"a\" 的每个 位置 n\r\nx++\r\n结束",
     CODE},
    {"FOR ALL positions third operand", u"对于 s 中子串 \"a\" 的每个 位置 n 满足 2\r\nx++\r\n结束",
     u"对于 s 中子串 \"a\" 的每个 位置 n\r\nx++\r\n结束", CODE},
    {"FOR ALL positions key", u"对于 s 中子串 \"a\" 的每个 位置 n 根据 zz\r\nx++\r\n结束", u"对于 s 中子串 \"a\" 的每个 位置 n\r\nx++\r\n结束",
     CODE},
    {"FOR ALL positions from the end", u"对于 s 中子串 \"a\" 的每个 位置 n 从尾部\r\nx++\r\n结束",
     u"对于 s 中子串 \"a\" 的每个 位置 n\r\nx++\r\n结束", CODE},
    /* expressions */
    {"equal", u"如果 x 等于 y 那么 x = 1", u"如果 x 那么 x = 1", CODE},
    {"not equal", u"如果 x 不等于 y 那么 x = 1", u"如果 x 等于 y 那么 x = 1", CODE},
    {"less", u"如果 x 小于 y 那么 x = 1", u"如果 x 等于 y 那么 x = 1", CODE},
    {"less or equal", u"如果 x 小于等于 y 那么 x = 1", u"如果 x 等于 y 那么 x = 1", CODE},
    {"greater", u"如果 x 大于 y 那么 x = 1", u"如果 x 等于 y 那么 x = 1", CODE},
    {"greater or equal", u"如果 x 大于等于 y 那么 x = 1", u"如果 x 等于 y 那么 x = 1", CODE},
    {"loose equality", u"如果 s 约等于 \"a\" 那么 x = 1", u"如果 s 等于 \"a\" 那么 x = 1", CODE},
    {"very loose equality", u"如果 s 略等于 \"a\" 那么 x = 1", u"如果 s 等于 \"a\" 那么 x = 1", CODE},
    {"starts with", u"如果 s 开始于 \"a\" 那么 x = 1", u"如果 s 等于 \"a\" 那么 x = 1", CODE},
    {"loose starts with", u"如果 s 约开始于 \"a\" 那么 x = 1", u"如果 s 等于 \"a\" 那么 x = 1", CODE},
    {"very loose starts with", u"如果 s 略开始于 \"a\" 那么 x = 1", u"如果 s 等于 \"a\" 那么 x = 1", CODE},
    {"AND", u"如果 x = 1 并且 y = 2 那么 x = 1", u"如果 x = 1 那么 x = 1", CODE},
    {"OR", u"如果 x = 1 或者 y = 2 那么 x = 1", u"如果 x = 1 那么 x = 1", CODE},
    {"NOT", u"如果 不 x = 1 那么 x = 1", u"如果 x = 1 那么 x = 1", CODE},
    {"modulo", u"x = y 取模 2", u"x = y", CODE},
    {"left shift", u"x = y 左位移 2", u"x = y", CODE},
    {"right shift", u"x = y 右位移 2", u"x = y", CODE},
    {"IS a class", u"如果 x 是 y 那么 x = 1", u"如果 x 那么 x = 1", CODE},
    {"extraction with a length", u"s = s[[2 长度是 3]]", u"s = s[[2]]", CODE},
    /* declarations */
    {"declaration", u"z 是 整数型", u"", UNIT},
    {"declaration with an article", u"z 是 一个 整数型", u"", UNIT},
    {"LET declaration", u"定义 z 为 整数型", u"", UNIT},
    {"declaration with a value", u"z 是 整数型 = 2", u"z 是 整数型", UNIT},
    {"declaration with an arrow value", u"z 是 整数型 <- 2", u"z 是 整数型", UNIT},
    {"array declaration", u"z 是 4 的 整数型", u"z 是 整数型", UNIT},
    {"string of a length", u"z 是 长度是 10 的 字符串型", u"z 是 字符串型", UNIT},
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
    {"_DBG_CPL_", "a note for the compiler's own debugging; no code is its", u"_DBG_CPL_(1)\r\nx = 1", u"x = 1"},
    {"label", "a place a GOTO may name; a label nobody names adds no code", u"suite:\r\nx = 1", u"x = 1"},
    {"article", "un / une / des only reads as French", u"z est un entier\r\nx = 1", u"z est entier\r\nx = 1"},
    {"THEN word", "the IF's condition ends at the line's end as well", u"SI x = 1 ALORS\r\nx = 2\r\nFIN",
     u"SI x = 1\r\nx = 2\r\nFIN"},
    {"#IF target 0", "a clause for target 0 names no target: it has no code", u"#SI CIBLE = 0\r\nx = 2\r\n#FIN\r\nx = 1",
     u"x = 1"},
    {"BREAK with a colon", "written with a colon, SORTIR marks no jump: the language compiles it to nothing",
     u"TANTQUE x < 10\r\nx++\r\nSORTIR:\r\nFIN", u"TANTQUE x < 10\r\nx++\r\nFIN"},
    {"CONTINUE with a colon", "CONTINUER: likewise", u"TANTQUE x < 10\r\nx++\r\nCONTINUER:\r\nFIN",
     u"TANTQUE x < 10\r\nx++\r\nFIN"},
    {"EXTERN names", "it names data sources a FOR ALL may then walk by name; the names are kept while compiling only",
     u"EXTERNE zz\r\nx = 1", u"x = 1"},
    {"FOR ALL direction name", "a name turns the walk backwards only when the host knows it as an element of that kind; "
     "any other name leaves the default direction", u"POUR TOUT z DE t zz\r\nx += z\r\nFIN", u"POUR TOUT z DE t\r\nx += z\r\nFIN"},
    {"FOR ALL data source direction", "likewise", u"POUR TOUT \"Client\" zz\r\nx++\r\nFIN", u"POUR TOUT \"Client\"\r\nx++\r\nFIN"},
    {"FOR ALL substring direction", "likewise", u"POUR TOUTE CHAINE z DE s zz\r\nx++\r\nFIN",
     u"POUR TOUTE CHAINE z DE s\r\nx++\r\nFIN"},
};

} // namespace

TEST_F(ConstructPresenceUnitTest, EveryConstructReachesTheUnitOrIsRefused)
{
    ExpectEveryRowPresent(kaRows);
    ExpectEveryRowPresent(kaHeaderRows, u"");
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

TEST_F(ChineseConstructPresenceUnitTest, EveryChineseConstructReachesTheUnitOrIsRefused)
{
    ExpectEveryRowPresent(kaChineseRows);
}
