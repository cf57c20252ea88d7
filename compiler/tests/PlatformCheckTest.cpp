/*
 * Target-platform availability: the level of each platform's check, the messages recorded in
 * the list (by element kind and reason, with the element and the platform as inserts), a
 * multi-platform mask gathering several refusals, and a null out pointer recording nothing.
 */
#include "CompilerFixture.h"

#include "frontend/CompileMessage.h"
#include "frontend/CompileMessageDefs.h"
#include "frontend/MessageFactory.h"
#include "frontend/PlatformCheck.h"

namespace {

class PlatformCheckTest : public CompilerFixture {
protected:
    void SetUp() override
    {
        CompilerFixture::SetUp();
        m_pFactory = CXMessageFactory::New();
        m_Context.m_pMessageDefs = gstCompileMessageDef;
        m_Context.m_pMessageFactory = m_pFactory;
        m_Settings = STPlatformSettings{&m_Context, 0, 1, 0, 0, nullptr};
    }
    void TearDown() override
    {
        if (m_pOut)
            m_pOut->Release();
        CXMessageFactory::Delete(m_pFactory);
        CompilerFixture::TearDown();
    }
    int Check(DWORD dwKind, DWORD dwFlags, bool bRecord = true, DWORD dwCheckOptions = 0)
    {
        if (m_pOut)
            m_pOut->Release();
        m_pOut = nullptr;
        return CheckElementPlatform(&m_Settings, dwKind, 0, 0, 0, dwFlags, 0, dwCheckOptions, u"Fonc", &m_Pos,
                                    bRecord ? &m_pOut : nullptr);
    }
    CXCompileMessageList *List() { return static_cast<CXCompileMessageList *>(m_pOut); }

    CXCompileContext m_Context;
    CXMessageFactory *m_pFactory = nullptr;
    STPlatformSettings m_Settings{};
    STPositionRecord m_Pos{2, 2, 3, 7};
    IXCompileMessage *m_pOut = nullptr;
};

} // namespace

TEST_F(PlatformCheckTest, SinglePlatformLevels)
{
    const struct {
        DWORD dwPlatform, dwKind, dwFlags;
        int nLevel;
        DWORD dwMessage;
    } kCases[] = {
        {2, 0, 0xFFFFFFFF, 0, 0},    {7, 0, 0xFFFFFFFF, 0, 0},      {1, 0, 0x4, 200, 816},
        {0, 1, 0x4, 200, 821},       {9, 2, 0x4, 200, 823},         {1, 0, 0x2000, 0, 0},
        {3, 0, 0x200, 200, 816},     {3, 0, 0x4, 0, 0},             {4, 0, 0x18, 200, 816},
        {4, 1, 0x8, 200, 826},       {4, 0, 0x400, 0, 0},           {5, 0, 0x18, 200, 816},
        {5, 0, 0x8, 200, 819},       {5, 3, 0x20000000, 200, 830},  {6, 0, 0x18, 200, 816},
        {6, 0, 0x10000000, 200, 833}, {6, 5, 0x10, 200, 871},       {6, 0, 0x10, 0, 0},
    };
    for (const auto &c : kCases) {
        m_Settings.dwPlatform = c.dwPlatform;
        EXPECT_EQ(Check(c.dwKind, c.dwFlags), c.nLevel) << c.dwPlatform << " " << std::hex << c.dwFlags;
        if (!c.dwMessage) {
            EXPECT_EQ(m_pOut, nullptr);
            continue;
        }
        ASSERT_NE(m_pOut, nullptr);
        ASSERT_EQ(List()->GetCount(), 1);
        EXPECT_EQ(List()->GetAt(0)->GetNumber(), c.dwMessage);
    }
    EXPECT_EQ(m_pFactory->GetCount(), 0); /* kept by the list, never added */
}

TEST_F(PlatformCheckTest, DesktopRefusalNamesTheElementAndTheProduct)
{
    m_Settings.dwPlatform = 1;
    ASSERT_EQ(Check(0, 0x4), 200);
    IXCompileMessage *p = List()->GetAt(0);
    EXPECT_EQ(Text(p->GetText()), u"La fonction Fonc n'est pas disponible en Corvan.");
    STMessagePosition pos{};
    p->GetPosition(&pos);
    EXPECT_EQ(pos.nStartColumn, 3);
    EXPECT_EQ(List()->GetLevel(), 6u);
    EXPECT_EQ(List()->IsError(), 1u);

    /* Optional cases and the custom platform name. */
    EXPECT_EQ(Check(0, 0x8000, true, 1), 200);
    EXPECT_EQ(List()->GetAt(0)->GetNumber(), 857u);
    EXPECT_EQ(Check(0, 0x1000, true, 2), 200);
    EXPECT_EQ(Check(0, 0x1000, true, 0), 0);
    m_Settings.dwOptions = 1;
    m_Settings.pszCustomName = u"Borne";
    EXPECT_EQ(Check(0, 0x80), 200);
    EXPECT_EQ(Text(List()->GetAt(0)->GetText()), u"La fonction Fonc n'est pas disponible en Borne.");
    m_Settings.dwOptions = 2;
    EXPECT_EQ(Check(0, 0x80), 200);
    EXPECT_EQ(List()->GetAt(0)->GetNumber(), 839u);
}

TEST_F(PlatformCheckTest, MultiPlatformMaskGathersEveryRefusal)
{
    m_Settings.dwMask = 0x42;
    EXPECT_EQ(Check(0, 0x200 | 0x20000000), 200);
    ASSERT_NE(m_pOut, nullptr);
    ASSERT_EQ(List()->GetCount(), 2);
    EXPECT_EQ(Text(List()->GetAt(0)->GetText()), u"La fonction Fonc n'est pas disponible en Windows Mobile.");
    EXPECT_EQ(Text(List()->GetAt(1)->GetText()), u"La fonction Fonc n'est pas disponible en PHP.");

    /* A null out pointer records nothing but answers the level. */
    EXPECT_EQ(Check(0, 0x200 | 0x20000000, false), 200);
    EXPECT_EQ(m_pOut, nullptr);

    /* Kind 3 is checked under a mask only with option bit 2. */
    EXPECT_EQ(Check(3, 0x200), 0);
    m_Settings.dwOptions = 4;
    EXPECT_EQ(Check(3, 0x200), 200);

    /* Linux on the desktop product is a warning when asked so. */
    m_Settings.dwOptions = 0;
    m_Settings.dwMask = 0x8200;
    EXPECT_EQ(Check(0, 0x2000), 200);
    EXPECT_EQ(Text(List()->GetAt(0)->GetText()), u"La fonction Fonc n'est pas disponible en Linux.");
    m_Settings.dwMask = 0x400000;
    EXPECT_EQ(Check(0, 0x200000), 200);
    EXPECT_EQ(Text(List()->GetAt(0)->GetText()), u"La fonction Fonc n'est pas disponible en Windows Store App.");
    EXPECT_EQ(PlatformMessageNumber(8, 0), 0u);
}

/* Callers skip the check of an element bAvailableEverywhere accepts: with every flag outside
 * the tested bits set, no platform, mask, option or element kind refuses it or records a
 * message, while any one tested bit makes it a candidate for the check again. */
TEST_F(PlatformCheckTest, FlagsOutsideTheTestedBitsRefuseNowhere)
{
    const DWORD dwUntested = ~DWORD(AVAIL_TESTED_BITS);
    EXPECT_TRUE(bAvailableEverywhere(0));
    EXPECT_TRUE(bAvailableEverywhere(dwUntested));
    for (DWORD dwBit = 1; dwBit; dwBit <<= 1)
        EXPECT_EQ(bAvailableEverywhere(dwBit), (dwBit & AVAIL_TESTED_BITS) == 0) << std::hex << dwBit;

    const DWORD adwMasks[] = {0, 0x2, 0x40, 0x100, 0x180, 0x8200, 0x400000, 0xEFA29, 0xFFFFFFFF};
    for (DWORD dwMask : adwMasks)
        for (DWORD dwPlatform = 0; dwPlatform <= 9; ++dwPlatform)
            for (DWORD dwOptions = 0; dwOptions <= 7; ++dwOptions)
                for (DWORD dwKind = 0; dwKind <= 7; ++dwKind)
                    for (DWORD dwCheckOptions = 0; dwCheckOptions <= 3; ++dwCheckOptions) {
                        m_Settings.dwMask = dwMask;
                        m_Settings.dwPlatform = dwPlatform;
                        m_Settings.dwOptions = dwOptions;
                        m_Settings.pszCustomName = u"Perso";
                        EXPECT_EQ(Check(dwKind, dwUntested, true, dwCheckOptions), PLATFORM_AVAILABLE)
                            << std::hex << dwMask << " " << dwPlatform << " " << dwOptions << " " << dwKind;
                        EXPECT_EQ(m_pOut, nullptr);
                    }
}

/* The compile session hands the check no target mask (one platform at a time), and without a
 * mask no platform's check passes the Linux argument that could make a refusal a warning, so
 * warning 100 never comes out of a compilation.  Every platform id, every element kind and every
 * single availability flag, with and without both check options: the answer is 0 or 200. */
TEST_F(PlatformCheckTest, WithoutATargetMaskNoCheckAnswersAWarning)
{
    for (DWORD dwPlatform = 0; dwPlatform <= 8; ++dwPlatform)
        for (DWORD dwKind = 0; dwKind <= 7; ++dwKind)
            for (int nBit = 0; nBit < 32; ++nBit)
                for (DWORD dwCheckOptions : {0u, 3u}) {
                    m_Settings = STPlatformSettings{&m_Context, 0, dwPlatform, 0, 0, nullptr};
                    const int nLevel = Check(dwKind, DWORD(1) << nBit, true, dwCheckOptions);
                    EXPECT_TRUE(nLevel == 0 || nLevel == 200)
                        << "platform " << dwPlatform << " kind " << dwKind << " bit " << nBit << ": " << nLevel;
                }
}
