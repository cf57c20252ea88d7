/*
 * Constructs the grammar takes that have no code form, through a compile request and the
 * driver: each is refused with a message naming it, and no unit is handed out, instead of a
 * unit compiled without it.  A FOR ALL filter on the collection and substring forms, whose
 * start instruction has no operand for one (the POSITION form's third operand is compiled); a
 * CJK FOR with an empty clause; a compile mode no unit compiler takes, whatever the source
 * starts with; an attribute a routine's header may not carry (one it may carry goes with the
 * unit's routine attributes).
 */
#include "DriverUnitFixture.h"

#include <string>

namespace {

class RefusedConstructUnitTest : public DriverUnitFixture {
protected:
    void SetUp() override
    {
        DriverUnitFixture::SetUp();
        AddHostRoutineF();
    }

    /* Run's answer and first message for a source; the unit's code when one was handed out. */
    int Compile(const std::u16string &source, std::string *pCode, DWORD dwMode = 0)
    {
        std::vector<BYTE> unit;
        const int n = Run(source, dwMode, &unit);
        *pCode = unit.empty() ? std::string() : Code(unit);
        EXPECT_EQ(n == 1, !unit.empty());
        return n;
    }
};

class ChineseKeywordUnitTest : public DriverUnitFixture {
protected:
    void SetUp() override
    {
        m_bChineseKeywords = true;
        DriverUnitFixture::SetUp();
    }
};

} // namespace

TEST_F(RefusedConstructUnitTest, AForAllFilterWithoutACodeFormIsRefused)
{
    const char16_t *apszSources[] = {
        u"x est un entier\r\nt est un tableau de 5 entiers\r\nPOUR TOUT z DE t AVEC f() > 1\r\nx += z\r\nFIN",
        u"x est un entier\r\nt est un tableau de 5 entiers\r\nPOUR TOUT z DE t WHERE z > 1\r\nx += z\r\nFIN",
        u"x est un entier\r\nt est un tableau de 5 entiers\r\nPOUR CHAQUE z, i DE t AVEC z > 1\r\nx += z\r\nFIN",
        u"s est une chaîne\r\nPOUR CHAQUE CHAÎNE z DE s SEPAREE PAR \",\" AVEC z = \"a\"\r\nFIN",
    };
    for (const char16_t *pszSource : apszSources) {
        SCOPED_TRACE(kptest::Utf8(pszSource));
        std::string code;
        EXPECT_EQ(Compile(pszSource, &code), 0) << code;
        EXPECT_EQ(ErrorText(), "Le mot-clé AVEC est inattendu à cet endroit.");
    }
    /* The same loops without the filter, and the POSITION form with its third operand. */
    std::string code;
    EXPECT_EQ(Compile(u"x est un entier\r\nt est un tableau de 5 entiers\r\nPOUR TOUT z DE t\r\nx += z\r\nFIN", &code), 1)
        << ErrorText();
    EXPECT_NE(code.find("op129 5 1 0 65535 65535 \"z\""), std::string::npos) << code;
    EXPECT_EQ(Compile(u"x est un entier\r\nPOUR CHAQUE POSITION n DE \"a\" DANS \"abc\" AVEC 2\r\nx++\r\nFIN", &code), 1)
        << ErrorText();
    EXPECT_NE(code.find("STRING \"abc\"; INT32 2; op129 3 1 \"n\""), std::string::npos) << code;
}

TEST_F(ChineseKeywordUnitTest, AForWithAnEmptyClauseIsRefused)
{
    std::vector<BYTE> unit;
    EXPECT_EQ(Run(u"x est un entier\r\n对于\r\nx = 5\r\n结束", 0, &unit), 0);
    EXPECT_TRUE(unit.empty());
    EXPECT_EQ(ErrorText(), "Le mot-clé 对于 est inattendu à cet endroit.");
    /* A clause that names what it walks still compiles. */
    EXPECT_EQ(Run(u"x est un entier\r\nt est un tableau de 5 entiers\r\n对于 t 中每个 z\r\nx = 5\r\n结束", 0, &unit), 1)
        << ErrorText();
    EXPECT_NE(Code(unit).find("op129 5"), std::string::npos) << Code(unit);
    /* Its filter has no code form either. */
    EXPECT_EQ(Run(u"x est un entier\r\nt est un tableau de 5 entiers\r\n对于 t 中每个 z 满足 z > 1\r\nx = 5\r\n结束", 0,
                  &unit),
              0);
    EXPECT_EQ(ErrorText(), "Le mot-clé AVEC est inattendu à cet endroit.");
}

TEST_F(RefusedConstructUnitTest, AModeNoUnitCompilerTakesIsRefused)
{
    const char16_t *apszSources[] = {
        u"_K_V_C_O_M_P_I_L_A_T_I_O_N_V_A_L_U_E_\r\n1",
        u"_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E\r\nx = 1",
        u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_E_C_L_A_R_A_T_I_O_N\r\nx est un entier",
        u"_K_V_C_O_M_P_I_L_A_T_I_O_N_W_A_T_C_H_\r\n1",
        u"_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E_S_I\r\nSI x = 1 ALORS x = 2",
        u"x = 1",
    };
    for (DWORD dwMode : {4u, 5u, 0xFFFFFFFFu}) {
        for (const char16_t *pszSource : apszSources) {
            SCOPED_TRACE(kptest::Utf8(pszSource) + " mode " + std::to_string(dwMode));
            std::string code;
            EXPECT_EQ(Compile(pszSource, &code, dwMode), 0) << code;
            EXPECT_EQ(ErrorText(), "« " + std::to_string(dwMode) + " » est inattendu à cet endroit.");
        }
    }
}

TEST_F(RefusedConstructUnitTest, ARoutinesAnnotationIsAppliedOrRefused)
{
    std::string bare;
    ASSERT_EQ(Compile(u"PROCEDURE P()\r\nx est un entier", &bare), 1) << ErrorText();
    const struct {
        const char16_t *pszHeader;
        const char *pszMessage;
    } aRefused[] = {
        {u"PROCEDURE P() <zzattr>", "1101"},
        {u"PROCEDURE P() <utile>", "1102"},
        {u"PROCEDURE P() <description = \"abc\">", "1102"},
        {u"PROCEDURE P() : entier <utile>", "1102"},
    };
    for (const auto &row : aRefused) {
        SCOPED_TRACE(kptest::Utf8(row.pszHeader));
        std::string code;
        EXPECT_EQ(Compile(std::u16string(row.pszHeader) + u"\r\nx est un entier\r\nRENVOYER 1", &code), 0);
        EXPECT_NE(ErrorText().find(row.pszMessage), std::string::npos) << ErrorText();
    }
    /* One a routine may carry is kept with the routine: the unit is not the bare one. */
    std::vector<BYTE> plain, overloaded;
    ASSERT_EQ(Run(u"PROCEDURE P()\r\nx est un entier", 0, &plain), 1) << ErrorText();
    ASSERT_EQ(Run(u"PROCEDURE P() <multisyntaxe>\r\nx est un entier", 0, &overloaded), 1) << ErrorText();
    EXPECT_NE(Hex(plain), Hex(overloaded));
    ASSERT_EQ(Run(u"PROCEDURE P() : entier <multisyntaxe>\r\nRENVOYER 1", 0, &overloaded), 1) << ErrorText();
    ASSERT_EQ(Run(u"PROCEDURE P() : entier\r\nRENVOYER 1", 0, &plain), 1) << ErrorText();
    EXPECT_NE(Hex(plain), Hex(overloaded));
}

/* EXCEPTION re-raises only inside a protected block; a routine section opened a second time
 * would merge its statements into the first one: both are refused, the section as a label
 * defined twice (13). */
TEST_F(RefusedConstructUnitTest, AStrayExceptionAndASecondSectionAreRefused)
{
    const struct {
        const char16_t *pszSource;
        const char *pszMessage;
    } aRows[] = {
        {u"x est un entier\r\nx = 1\r\nEXCEPTION", "Le mot-clé EXCEPTION est inattendu à cet endroit."},
        {u"x est un entier\r\nx = 1\r\nCAS ERREUR:\r\nx = 2\r\nCAS ERREUR:\r\nx = 3",
         "L'étiquette « CAS ERREUR: » est déjà définie."},
        {u"x est un entier\r\nx = 1\r\nCAS EXCEPTION:\r\nx = 2\r\nCAS EXCEPTION:\r\nx = 3",
         "L'étiquette « CAS EXCEPTION: » est déjà définie."},
        {u"x est un entier\r\nx = 1\r\nFIN:\r\nx = 2\r\nFIN:\r\nx = 3", "L'étiquette « FIN: » est déjà définie."},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszSource));
        std::string code;
        EXPECT_EQ(Compile(row.pszSource, &code), 0) << code;
        EXPECT_EQ(ErrorText(), row.pszMessage);
    }
    /* Inside a protected block it raises again (30 6); one section of each kind compiles. */
    std::string code;
    EXPECT_EQ(Compile(u"x est un entier\r\nQUAND EXCEPTION DANS\r\nEXCEPTION\r\nFAIRE\r\nx = 2\r\nFIN", &code), 1)
        << ErrorText();
    EXPECT_NE(code.find("op30 6"), std::string::npos) << code;
    EXPECT_EQ(Compile(u"x est un entier\r\nx = 1\r\nCAS ERREUR:\r\nx = 2\r\nCAS EXCEPTION:\r\nx = 3\r\nFIN:\r\nx = 4",
                      &code),
              1)
        << ErrorText();
}

/* A structure holding an array of itself (fixed, dynamic, associative) or a list of itself has
 * no saved form in which its unit reaches itself there (the one self reference a saved unit
 * has is a field of its own dynamic type, written beside the unit's own fields, never inside an
 * element type): refused (502), where the unit was answered with a descriptor cut at the
 * element's kind word that the verifier refused. */
TEST_F(RefusedConstructUnitTest, AStructureHoldingAnArrayOfItselfIsRefused)
{
    for (const char16_t *pszArray : {u"t est tableau de S", u"t est tableau dynamique de S", u"t est tableau de 3 S",
                                     u"t est tableau associatif de S", u"t est une liste de S"}) {
        SCOPED_TRACE(kptest::Utf8(pszArray));
        std::string code;
        EXPECT_EQ(Compile(u"S est une structure\r\nm est entier\r\n" + std::u16string(pszArray) + u"\r\nFIN\r\nv est un S",
                          &code),
                  0)
            << code;
        EXPECT_NE(ErrorText().find("502"), std::string::npos) << ErrorText();
    }
    std::string code;
    EXPECT_EQ(Compile(u"S est une structure\r\nm est entier\r\nt est tableau de entiers\r\nFIN\r\nv est un S", &code), 1)
        << ErrorText();
}

/* A name in a FOR ALL option clause that the form's start instruction has no operand for: the
 * key name after the rows' forms, a key (SUR) on the substring and position forms.  Refused
 * naming it, where the loop was compiled without it; the same loops without the name compile. */
TEST_F(RefusedConstructUnitTest, AnIterationOptionNameWithoutACodeFormIsRefused)
{
    const struct {
        const char16_t *pszWith;
        const char16_t *pszWithout;
    } aRows[] = {
        {u"POUR CHAQUE LIGNE i DE inconnu cle\r\nFIN", u"POUR CHAQUE LIGNE i DE inconnu\r\nFIN"},
        {u"FOR EACH ROW i OF inconnu cle\r\nFIN", u"FOR EACH ROW i OF inconnu\r\nFIN"},
        {u"POUR CHAQUE LIGNE SELECTIONNEE i DE inconnu cle\r\nFIN", u"POUR CHAQUE LIGNE SELECTIONNEE i DE inconnu\r\nFIN"},
        {u"s est une chaîne\r\nPOUR TOUTE CHAINE z DE s SUR cle\r\nFIN", u"s est une chaîne\r\nPOUR TOUTE CHAINE z DE s\r\nFIN"},
        {u"POUR CHAQUE POSITION n DE \"a\" DANS \"abc\" SUR cle\r\nFIN",
         u"POUR CHAQUE POSITION n DE \"a\" DANS \"abc\"\r\nFIN"},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszWith));
        std::string code;
        EXPECT_EQ(Compile(row.pszWith, &code), 0) << code;
        EXPECT_EQ(ErrorText(), "« cle » est inattendu à cet endroit.");
        EXPECT_EQ(Compile(row.pszWithout, &code), 1) << ErrorText();
    }
}

/* The from-the-end word (从尾部) after every form: no form reads it, and the loop over a
 * collection was compiled walking forwards.  Refused naming it (after the forms whose clause has
 * no place for it, by the parser); the same loops without it compile. */
TEST_F(ChineseKeywordUnitTest, AFromTheEndWordIsRefused)
{
    const std::u16string declarations = u"x est un entier\r\nt est un tableau de 5 entiers\r\ns est une chaîne\r\n";
    const char16_t *apszClauses[] = {
        u"对于 t 中每个 z",                      /* the elements of a collection */
        u"对于 每个 \"Client\"",                 /* the records of a data source */
        u"对于 每行 inconnu",                    /* the rows of an undetermined value */
        u"对于 inconnu 中每个 已选择 行 i",      /* its selected rows */
        u"对于 s 中每个 子串 z",                 /* the parts of a string */
        u"对于 s 中被 \",\" 分隔的每个 子串 z",  /* the same, cut at a separator */
        u"对于 s 中子串 \"a\" 的每个 位置 n",    /* the positions of a part */
    };
    for (const char16_t *pszClause : apszClauses) {
        SCOPED_TRACE(kptest::Utf8(pszClause));
        std::vector<BYTE> unit;
        EXPECT_EQ(Run(declarations + pszClause + u" 从尾部\r\nx = 5\r\n结束", 0, &unit), 0);
        EXPECT_TRUE(unit.empty());
        EXPECT_NE(ErrorText().find("从尾部"), std::string::npos) << ErrorText();
        EXPECT_EQ(Run(declarations + pszClause + u"\r\nx = 5\r\n结束", 0, &unit), 1) << ErrorText();
    }
}

/* A CJK read word (已读) before a collection stands where the access words' list would: read as
 * no option, the loop walked every element.  Refused as an option it does not know (1108). */
TEST_F(ChineseKeywordUnitTest, AReadWordInPlaceOfTheAccessListIsRefused)
{
    const std::u16string declarations = u"x est un entier\r\nt est un tableau de 5 entiers\r\n";
    std::vector<BYTE> unit;
    EXPECT_EQ(Run(declarations + u"对于 t 中每个 已读 z\r\nx += z\r\n结束", 0, &unit), 0);
    EXPECT_TRUE(unit.empty());
    EXPECT_NE(ErrorText().find("1108"), std::string::npos) << ErrorText();
    EXPECT_EQ(Run(declarations + u"对于 t 中每个 z\r\nx += z\r\n结束", 0, &unit), 1) << ErrorText();
}

/* An annotation after a structure's or a composite variable's keyword: neither keeps attributes
 * of its own, and the unit was the one without it.  Refused naming its first attribute. */
TEST_F(RefusedConstructUnitTest, AnAnnotationOnAStructureOrCompositeIsRefused)
{
    const struct {
        const char16_t *pszWith;
        const char16_t *pszWithout;
    } aRows[] = {
        {u"S est une structure, utile\r\nn est entier\r\nFIN\r\nv est un S", u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S"},
        {u"S est une structure, utile, description = \"a\"\r\nn est entier\r\nFIN\r\nv est un S",
         u"S est une structure\r\nn est entier\r\nFIN\r\nv est un S"},
        {u"c est composée de, utile\r\nn est entier\r\nFIN", u"c est composée de\r\nn est entier\r\nFIN"},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszWith));
        std::string code;
        EXPECT_EQ(Compile(row.pszWith, &code), 0) << code;
        EXPECT_EQ(ErrorText(), "« utile » est inattendu à cet endroit.");
        EXPECT_EQ(Compile(row.pszWithout, &code), 1) << ErrorText();
    }
}

/* A modifier before a routine's name: a routine compiled on its own belongs to no class whose
 * access or overriding it could set, and the unit was the one without it.  Refused naming its
 * keyword as written; the expected-error note among the modifiers is still the parser's. */
TEST_F(RefusedConstructUnitTest, ARoutineModifierIsRefused)
{
    const struct {
        const char16_t *pszHeader;
        const char *pszMessage;
    } aRows[] = {
        {u"PROCEDURE PRIVÉ P()", "Le mot-clé PRIVÉ est inattendu à cet endroit."},
        {u"PROCEDURE PUBLIC P()", "Le mot-clé PUBLIC est inattendu à cet endroit."},
        {u"PROCEDURE VIRTUELLE P()", "Le mot-clé VIRTUELLE est inattendu à cet endroit."},
        {u"FONCTION GLOBAL VIRTUELLE P(p1)", "Le mot-clé GLOBAL est inattendu à cet endroit."},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszHeader));
        std::string code;
        EXPECT_EQ(Compile(std::u16string(row.pszHeader) + u"\r\nx est un entier", &code), 0) << code;
        EXPECT_EQ(ErrorText(), row.pszMessage);
    }
    std::string code;
    EXPECT_EQ(Compile(u"PROCEDURE P()\r\nx est un entier", &code), 1) << ErrorText();
}
