/*
 * Shared properties of a class, called through the unit's external references: a source naming
 * Palette.Couleur compiles through a compile request and the driver on the stand-in machine, whose
 * host knows the class by a unit the test made.  Reading the property is 7 62, writing it 7 63,
 * each with the external reference's index and the call flags; the units equal the Python
 * model's goldens and pass the verifier.
 */
#include "DriverUnitFixture.h"

#include "session/IdentifierKey.h"
#include "session/CodeBufferOps.h"
#include "session/CompiledUnit.h"

#include <string>

namespace {

class PropertyCallUnitTest : public DriverUnitFixture {
protected:
    void SetUp() override
    {
        DriverUnitFixture::SetUp();
        /* The class: one shared integer property, numbered 7 and 9 by its machine. */
        m_pClass = new CXCompiledUnit(u"Palette");
        m_pClass->AddRef();
        CXIdentifierKey key(u"Couleur");
        const CXTypeDesc integer = {8, 0};
        STUnitProperty *pProperty = m_pClass->AddProperty(&key, 7, 9, &integer);
        ASSERT_NE(pProperty, nullptr);
        pProperty->bAccess |= ACCESS_SHARED;
        ASSERT_TRUE(m_Host.AddHostUnit(u"Palette", m_pClass));
    }
    void TearDown() override
    {
        DriverUnitFixture::TearDown();
        if (m_pClass)
            m_pClass->ReleaseRef();
    }

    /* The class is found through the request's function table. */
    int Run(const std::u16string &source, DWORD dwMode, std::vector<BYTE> *pUnit)
    {
        return DriverUnitFixture::Run(source, dwMode, pUnit, true);
    }

    CXCompiledUnit *m_pClass = nullptr;
};

} // namespace

TEST_F(PropertyCallUnitTest, ReadAndWriteMatchTheModelByteForByte)
{
    /* A watch reads the property (7 62, reference 0); a statement reads it, adds 1 and writes it
     * back (7 63), the write through a second reference of the same numbers. */
    const struct {
        const char *pszName;
        const char16_t *pszSource;
        DWORD dwMode;
    } aRows[] = {
        {"property_call_watch", u"Palette::Couleur", 3},
        {"property_call_statement", u"Palette::Couleur = Palette::Couleur + 1", 0},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(row.pszName);
        std::vector<BYTE> unit;
        ASSERT_EQ(Run(row.pszSource, row.dwMode, &unit), 1) << ErrorText();
        const std::vector<BYTE> golden = Golden(row.pszName);
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(Hex(unit), Hex(golden));
    }
}

TEST_F(PropertyCallUnitTest, TheVerifierChecksTheReferenceIndex)
{
    /* The unit's only reference is 0: the same unit naming reference 1 is refused. */
    std::vector<BYTE> unit = Golden("property_call_watch");
    ASSERT_TRUE(VerifyUnit(unit.data(), unit.size()).bValid);
    const std::string sHex = Hex(unit);
    const size_t nAt = sHex.find("07 3E 00 00 00 00");
    ASSERT_NE(nAt, std::string::npos);
    unit[nAt / 3 + 2] = 1;
    EXPECT_FALSE(VerifyUnit(unit.data(), unit.size()).bValid);
}
