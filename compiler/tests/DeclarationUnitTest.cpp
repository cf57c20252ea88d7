/*
 * Declarations and assignments in whole units: a routine of local variables, an initial value,
 * assignments, "+=", "++" and a host call compiled through a compile request and the driver on
 * the stand-in machine, against the unit the Python model writes from its recipe, every unit
 * verified.
 */
#include "DriverUnitFixture.h"

#include "session/CodeBufferOps.h"
#include "session/IdentifierKey.h"
#include "session/CompiledUnit.h"

#include <string>

namespace {

class DeclarationUnitTest : public DriverUnitFixture {
protected:
    void SetUp() override
    {
        DriverUnitFixture::SetUp();
        AddHostRoutineF();
    }
};

} // namespace

/* Two integer locals, one with an initial value; a local copied into another, "+=" and "++" on a
 * local, and a host call's result added to a local and stored. */
TEST_F(DeclarationUnitTest, ARoutineOfDeclarationsAndAssignmentsMatchesTheModel)
{
    std::vector<BYTE> unit;
    ASSERT_EQ(Run(u"x est entier\r\ny est entier = 2\r\nx = y\r\nx += 3\r\nx++\r\ny = f() + x", 0, &unit), 1)
        << ErrorText();
    const std::vector<BYTE> golden = Golden("routine_declarations_assignments");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(Hex(unit), Hex(golden));
}

/* A variable of a structure declared in the routine: its frame descriptor carries the
 * structure's saved unit (name, size, members at their offsets), as the model writes it. */
TEST_F(DeclarationUnitTest, AStructureVariableCarriesItsUnitInTheFrame)
{
    std::vector<BYTE> unit;
    ASSERT_EQ(Run(u"S est une structure\r\nm est entier\r\nn est réel\r\nFIN\r\nv est un S", 0, &unit), 1)
        << ErrorText();
    const std::vector<BYTE> golden = Golden("routine_structure_variable");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(Hex(unit), Hex(golden));
}

/* Instances of a class of the running program through the driver: with a constructor, each is
 * created in the constructor's frame (0B, the count, 54 02 and the index), the last one given a
 * value created without construction (54 06) and assigned; without a constructor the machine
 * makes the first with no code.  The verifier accepts both units. */
TEST_F(DeclarationUnitTest, InstancesOfAHostClassAreCreatedInTheirConstructorsFrame)
{
    CXCompiledUnit *pWith = new CXCompiledUnit(u"CFiche");
    pWith->AddRef();
    CXIdentifierKey constructor(u"Constructeur");
    pWith->AddMethod(&constructor, ACCESS_PUBLIC, 1, 2, 0x90000);
    CXCompiledUnit *pWithout = new CXCompiledUnit(u"CNote");
    pWithout->AddRef();
    ASSERT_TRUE(m_Host.AddHostUnit(u"Fiche", pWith));
    ASSERT_TRUE(m_Host.AddHostUnit(u"Note", pWithout));
    const struct {
        const char16_t *pszSource;
        const char *pszCode;
    } aRows[] = {
        {u"p est Fiche\r\nq est Fiche = p", "C0 DE 1A 00 00 00 0B A3 00 00 00 00 54 02 00 00 54 06 01 00 9A 00 00 01 00 00"},
        {u"p est Note\r\nq est Note = p", "C0 DE 10 00 00 00 54 06 01 00 9A 00 00 01 00 00"},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszSource));
        std::vector<BYTE> unit;
        EXPECT_EQ(Run(row.pszSource, 0, &unit, true), 1) << ErrorText();
        EXPECT_NE(Hex(unit).find(row.pszCode), std::string::npos) << Hex(unit);
    }
    m_Host.Reset();
    pWith->ReleaseRef();
    pWithout->ReleaseRef();
}

/* A value that does not suit its variable refuses the unit; "++" on a text too. */
TEST_F(DeclarationUnitTest, RefusedAssignmentsHandOutNoUnit)
{
    const struct {
        const char16_t *pszSource;
        const char *pszMessage;
    } aRows[] = {
        {u"x est chaîne\r\nx++", "Erreur de compilation n\u00b0 507."},
        {u"x est chaîne\r\nx--", "Erreur de compilation n\u00b0 530."},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszSource));
        std::vector<BYTE> unit;
        EXPECT_EQ(Run(row.pszSource, 0, &unit), 0);
        EXPECT_TRUE(unit.empty());
        ASSERT_NE(m_pRequest->FirstErrorText(), nullptr);
        EXPECT_EQ(kptest::Utf8(m_pRequest->FirstErrorText()), row.pszMessage);
    }
}
