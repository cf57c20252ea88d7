/*
 * Assignments and the statements that write a path, compiled from source in a routine block:
 * the code each form gives, the initial values of declarations that go through them, and the
 * messages that refuse the targets that do not fit.
 */
#include "DeclarationFixture.h"

namespace {

class AssignmentTest : public VariableDeclarationTest {
protected:
    /* The code and the messages of one source, its symbols released for the next. */
    std::pair<std::string, std::string> Outcome(const std::string &sSource, DWORD dwOptions = 0)
    {
        const size_t nBefore = Numbers().size();
        const std::string sCode = Compile(sSource, dwOptions);
        const std::vector<DWORD> all = Numbers();
        const std::string sMessages = Messages(std::vector<DWORD>(all.begin() + long(nBefore), all.end()));
        EXPECT_FALSE(m_pSession->bUnitFailed()) << sSource << m_pSession->pszFailReason();
        ReleaseSymbols();
        return {sCode, sMessages};
    }
};

} // namespace

TEST_F(AssignmentTest, EachFormWritesItsTarget)
{
    struct STCase {
        const char *pszSource;
        const char *pszCode;
        const char *pszMessages;
    };
    const char *const kszX = "54 01 00 00";            /* x est entier */
    const char *const kszXY = "54 01 00 00 54 01 01 00"; /* x, y */
    const std::string x = kszX, xy = kszXY;
    const STCase aCases[] = {
        /* The value, then the target's local store. */
        {"x est entier\nx = 1\n", "A3 01 00 00 00 9E 00 00", ""},
        {"x est entier\ny est entier\nx = y + 2\n", "A2 01 00 A3 02 00 00 00 86 9E 00 00", ""},
        /* One local into another: the source's index, then the target's, nothing else. */
        {"x est entier\ny est réel\nx = y\n", "9A 01 00 00 00", ""},
        /* Compound forms: the value, the target's reference, the operator. */
        {"x est entier\nx += 1\n", "A3 01 00 00 00 40 00 00 00 00 00 00 0C", ""},
        {"x est entier\nx -= 1\n", "A3 01 00 00 00 40 00 00 00 00 00 00 0D", ""},
        {"x est chaîne\nx += \"a\"\n", "09 00 00 00 00 00 00 00 00 40 00 00 00 00 00 00 0C", ""},
        /* The local increment of its own. */
        {"x est entier\nx++\n", "D8 00 00", ""},
        /* "<-" and "<=": the value, the reference, 7 53 or 7 52. */
        {"x est entier\nx <- 1\n", "A3 01 00 00 00 40 00 00 00 00 00 00 07 35", ""},
        {"x est entier\nx <= 1\n", "A3 01 00 00 00 40 00 00 00 00 00 00 07 34", ""},
        /* Two paths: both references, then 249. */
        {"x est entier\ny est entier\nx <=> y\n", "40 00 00 00 00 00 00 40 00 00 00 00 01 00 F9", ""},
    };
    for (const STCase &c : aCases) {
        const auto outcome = Outcome(c.pszSource);
        const std::string sPrefix = std::string(c.pszSource).find("y est") != std::string::npos ? xy : x;
        EXPECT_EQ(outcome.first, sPrefix + " " + c.pszCode) << c.pszSource;
        EXPECT_EQ(outcome.second, c.pszMessages) << c.pszSource;
    }
}

TEST_F(AssignmentTest, IncrementsRefuseTargetsThatAreNotNumbers)
{
    struct STCase {
        const char *pszSource;
        const char *pszMessages;
    };
    const STCase aCases[] = {
        {"x est chaîne\nx++\n", "507"},
        {"x est chaîne\nx--\n", "530"},
        {"x est réel\nx--\n", ""},
        {"x est booléen\nx++\n", "507"},
    };
    for (const STCase &c : aCases)
        EXPECT_EQ(Outcome(c.pszSource).second, c.pszMessages) << c.pszSource;
}

/* The initial value of a declaration is an assignment to its last name, made after all the names
 * exist; "<-" takes the arrow form. */
TEST_F(AssignmentTest, InitialValuesOfDeclarationsAssignTheLastName)
{
    struct STCase {
        const char *pszSource;
        const char *pszCode;
    };
    const STCase aCases[] = {
        {"x est entier = 1\n", "54 01 00 00 A3 01 00 00 00 9E 00 00"},
        {"x, y, z sont entiers = 1\n", "54 01 00 00 54 01 01 00 54 01 02 00 A3 01 00 00 00 9E 02 00"},
        {"x est entier <- 2\n", "54 01 00 00 A3 02 00 00 00 40 00 00 00 00 00 00 07 35"},
        {"y est entier\nx est entier = y\n", "54 01 00 00 54 01 01 00 9A 00 00 01 00"},
    };
    for (const STCase &c : aCases) {
        const auto outcome = Outcome(c.pszSource);
        EXPECT_EQ(outcome.first, c.pszCode) << c.pszSource;
        EXPECT_EQ(outcome.second, "") << c.pszSource;
    }
}

/* Values of the host: a constant whose machine type means nothing to the compiler has no type and
 * cannot be assigned (610); a routine giving an object of the machine (type 135) cannot go into
 * an integer (502). */
TEST_F(AssignmentTest, HostValuesWithoutTypeOrOfAnObjectTypeAreRefused)
{
    const struct {
        const char16_t *pszName;
        WORD wResult;
        WORD wNumber;
    } aRoutines[] = {{u"Rien", 0, 11}, {u"Machine", 135, 12}};
    for (const auto &r : aRoutines) {
        const WCHAR *apszNames[] = {r.pszName, r.pszName, r.pszName};
        ASSERT_TRUE(m_Host.AddHostEntry(r.pszName, VMCOMPILE_RECORD_FUNCTION, 0, 0, apszNames));
        /* One integer parameter: a syntax of no parameter gives its routine no static type. */
        const DWORD adwTypes[] = {r.wResult, 8};
        const STVmHostSyntax syntax = {1, 0, adwTypes};
        STVmHostDescription desc{};
        desc.wResultType = r.wResult;
        desc.wNumber = r.wNumber;
        desc.nSyntaxes = 1;
        desc.pSyntaxes = &syntax;
        ASSERT_TRUE(m_Host.SetHostDescription(r.pszName, 0, &desc));
    }
    /* A constant of the machine whose type has no meaning here. */
    ASSERT_TRUE(m_Host.AddHostEntry(u"Vide", VMCOMPILE_RECORD_CONSTANT, 0, 0, nullptr));
    STVmHostDescription constant{};
    constant.bVmType = 21;
    ASSERT_TRUE(m_Host.SetHostDescription(u"Vide", 0, &constant));
    struct STCase {
        const char *pszSource;
        const char *pszMessages;
    };
    const STCase aCases[] = {
        {"x est entier\nx = Vide\n", "610"},
        {"x est chaîne\nx = Vide\n", "610"},
        /* A routine of no result gives an undetermined value, which any variable takes. */
        {"x est entier\nx = Rien(1)\n", ""},
        {"x est entier\nx = Machine(1)\n", "502"},
        {"x est entier\nx = 1\n", ""},
    };
    for (const STCase &c : aCases)
        EXPECT_EQ(Outcome(c.pszSource).second, c.pszMessages) << c.pszSource;
}

/* An array allocated as a value: its dimensions compiled, then 225 34, the count, the length of
 * the array's descriptor and the descriptor (4130, the dimensions, the element type); more than
 * ten dimensions are refused (112). */
TEST_F(AssignmentTest, AnAllocatedArrayCarriesItsDimensionsAndDescriptor)
{
    struct STCase {
        const char *pszSource;
        const char *pszCode;
        const char *pszMessages;
    };
    const STCase aCases[] = {
        {"x est tableau de entiers\nx = allouer un tableau de 3 entiers\n",
         "A3 03 00 00 00 E1 22 00 01 09 00 00 00 22 10 01 03 00 00 00 08 00", ""},
        {"x est tableau de entiers\nx = allouer un tableau de 2 par 4 réels\n",
         "A3 02 00 00 00 A3 04 00 00 00 E1 22 00 02 0D 00 00 00 22 10 02 02 00 00 00 04 00 00 00 0C 00", ""},
    };
    for (const STCase &c : aCases) {
        const auto outcome = Outcome(c.pszSource);
        EXPECT_NE(outcome.first.find(c.pszCode), std::string::npos) << c.pszSource << outcome.first;
        EXPECT_EQ(outcome.second, c.pszMessages) << c.pszSource;
    }
    /* The typing of the value, the type analysis and the dimensions' compilation each meet the
     * eleventh dimension: every message is 112. */
    const auto outcome = Outcome("x est tableau de entiers\nx = allouer un tableau de 1,1,1,1,1,1,1,1,1,1,1 entiers\n");
    ASSERT_FALSE(outcome.second.empty());
    for (size_t at = 0; at < outcome.second.size(); at += 4)
        EXPECT_EQ(outcome.second.substr(at, 3), "112") << outcome.second;
}

/* "<=" and "<-" write their target: a constant of the machine refuses them (552, 553). */
TEST_F(AssignmentTest, WritingFormsRefuseAConstantTarget)
{
    ASSERT_TRUE(m_Host.AddHostEntry(u"Limite", VMCOMPILE_RECORD_CONSTANT, 0, 0, nullptr));
    STVmHostDescription constant{};
    constant.bVmType = 8;
    constant.value = 10;
    ASSERT_TRUE(m_Host.SetHostDescription(u"Limite", 0, &constant));
    struct STCase {
        const char *pszSource;
        const char *pszMessages;
    };
    const STCase aCases[] = {
        {"Limite <= 1\n", "552"},
        {"Limite <- 1\n", "553"},
        {"x est entier\nx <= Limite\n", ""},
    };
    for (const STCase &c : aCases)
        EXPECT_EQ(Outcome(c.pszSource).second, c.pszMessages) << c.pszSource;
}
