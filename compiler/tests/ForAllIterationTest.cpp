/*
 * FOR ALL in its forms: the substring, two-operand, undetermined-value, collection and data
 * source iterations, their loop variables declared by the loop or stored by code, and the
 * messages of what cannot be iterated.  Code sections byte for byte, verified.
 */
#include "ControlStatementFixture.h"

namespace {

class ForAllCodes : public ControlStatementCodes {};

} // namespace

/* The names of variables the loop declares are string operands (8-byte pool references whose
 * value is the writer's chain of uses); a local stands as its u16 index, FF FF for none. */
TEST_F(ForAllCodes, FormsGiveTheirShapes)
{
    static const STCodeCase aCases[] = {
        /* substring without separator: the string, a one-tab string, 0B, 129 2 flags 1, the
         * three names, the exit; head: body, 130 1 back */
        {"POUR TOUTE CHAINE s DE \"a b\"\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 0B 81 02 01 00 00 00 00 00 00 00 00 00 1C 00 00 00 "
         "00 00 00 00 79 00 00 00 00 00 00 00 06 00 00 00 82 01 FA FF FF FF 00"},
        /* an existing substring variable: flag 0x40 and its store at the head of every turn */
        {"x est une chaîne\nPOUR TOUTE CHAINE x DE \"a b\"\nFIN",
         "54 01 00 00 09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 0B 81 02 41 00 1C 00 00 00 00 00 00 00 "
         "75 00 00 00 00 00 00 00 7D 00 00 00 00 00 00 00 09 00 00 00 9E 00 00 82 01 F7 FF FF FF 00"},
        /* CONTINUE advances with 130 2 and leaves when done; BREAK leaves with 118 */
        {"POUR TOUTE CHAINE s DE \"a b\"\nCONTINUER\nSORTIR\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 0B 81 02 01 00 00 00 00 00 00 00 00 00 1C 00 00 00 "
         "00 00 00 00 79 00 00 00 00 00 00 00 16 00 00 00 82 02 FA FF FF FF 14 0B 00 00 00 76 06 00 00 00 82 01 EA FF "
         "FF FF 00"},
        /* a collection with an undeclared element variable: the collection's reference, 0B, 129 5,
         * flags 1, access 0, element and index FF FF, the element's name */
        {"t est un tableau de 5 entiers\nPOUR TOUT e DE t\nFIN",
         "A3 05 00 00 00 54 03 00 00 01 40 00 00 00 00 00 00 0B 81 05 01 00 00 00 00 00 FF FF FF FF 00 00 00 00 00 "
         "00 00 00 1C 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 06 00 00 00 82 01 FA FF FF FF 00"},
        /* an existing local of the element type: bound by its index (01 00), no name, no store */
        {"t est un tableau de 5 entiers\nr est un entier\nPOUR TOUT r DE t\nFIN",
         "A3 05 00 00 00 54 03 00 00 01 54 01 01 00 40 00 00 00 00 00 00 0B 81 05 01 00 00 00 00 00 01 00 FF FF 1C 00 "
         "00 00 00 00 00 00 7C 00 00 00 00 00 00 00 84 00 00 00 00 00 00 00 06 00 00 00 82 01 FA FF FF FF 00"},
        /* two operands: both values, 0B without a third, 129 3 flags 1, the two names */
        {"POUR CHAQUE POSITION p DE \"a\" DANS \"abc\"\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 0B 81 03 01 00 00 00 00 00 00 00 00 00 1C 00 00 00 "
         "00 00 00 00 06 00 00 00 82 01 FA FF FF FF 00"},
        /* with a third operand and an existing integer variable: flag 0x40 and its store */
        {"n est un entier\nPOUR CHAQUE POSITION n DE \"a\" DANS \"abc\" AVEC 2\nFIN",
         "54 01 00 00 09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 A3 02 00 00 00 81 03 41 00 1C 00 00 00 00 "
         "00 00 00 79 00 00 00 00 00 00 00 09 00 00 00 9E 00 00 82 01 F7 FF FF FF 00"},
        /* a data source without key or range: the source by name, the empty key, 244 0; 244 7 back */
        {"POUR TOUT \"Client\"\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 F4 00 06 00 00 00 F4 07 FA FF FF FF 00"},
        /* with a key value: the key item, the value, 244 2 */
        {"POUR TOUT \"Client\" SUR \"Nom\" AVEC \"Dupont\"\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 F4 02 06 00 00 00 F4 07 FA "
         "FF FF FF 00"},
    };
    ExpectCodes(aCases, sizeof(aCases) / sizeof(aCases[0]));
}

TEST_F(ForAllCodes, FaultsReportTheirMessages)
{
    static const struct {
        const char *pszSource;
        std::vector<DWORD> messages;
    } aCases[] = {
        /* a local of another type than the array's elements */
        {"t est un tableau de 5 entiers\nr est un réel\nPOUR TOUT r DE t\nFIN", {56}},
        /* a row iteration over what is not of the undetermined type: the body only */
        {"n est un entier\nPOUR CHAQUE LIGNE i DE n\nFIN", {53}},
        /* what is no collection */
        {"n est un entier\nPOUR TOUT e DE n\nFIN", {54}},
        /* a key item beside a key range: said, and the range still compiles */
        {"POUR TOUT \"Client\" SUR \"Nom\" AVEC Nom = \"Dupont\"\nFIN", {414}},
        /* a key value of a type that cannot be a key */
        {"POUR TOUT \"Client\" SUR \"Nom\" AVEC 3\nFIN", {407}},
        /* a loop-owned variable of the enclosing loop */
        {"POUR TOUTE CHAINE s DE \"a b\"\nPOUR TOUTE CHAINE s DE \"c\"\nFIN\nFIN", {62}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        const STCompiled r = Run(c.pszSource, 1);
        ASSERT_TRUE(r.bParsed);
        EXPECT_EQ(r.messages, c.messages);
    }
    const STCompiled r = Run("t est un tableau de 5 entiers\nr est un réel\nPOUR TOUT r DE t\nFIN", 1);
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_NE(r.texts[0].find(u" ("), std::u16string::npos) << kptest::Utf8(r.texts[0].c_str());
}

