/*
 * The setup library's process events: attach creates the collation for character set 0 and
 * locale 1036 and installs it as the support library's text service, so that the support
 * library's own routines answer through it; detach removes the service before the object
 * goes; an attach whose object cannot be created fails rather than run with no service.
 */
#include "DllProcessEvent.h"

#include "CharacterText.h"
#include "TextCore.h"
#include "VmServices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/* What the service was when the collation object was destroyed. */
IXTextService *gpServiceAtDestruction = reinterpret_cast<IXTextService *>(1);
int gnDestroyed = 0;

class CXWatchedCollation : public CXCollation {
public:
    ~CXWatchedCollation() override
    {
        gpServiceAtDestruction = GetTextServices();
        ++gnDestroyed;
    }
};

CXCollation *NewWatched() { return new CXWatchedCollation; }
CXCollation *NewNothing() { return nullptr; }

class SetupProcessTest : public testing::Test {
protected:
    void TearDown() override
    {
        OnDllProcessEvent(nullptr, DLL_PROCESS_DETACH);
        SetCollationFactory(nullptr);
        SetTextServices(nullptr);
    }
};

TEST_F(SetupProcessTest, AttachInstallsAndDetachRemovesBeforeDestroying)
{
    SetCollationFactory(NewWatched);
    gnDestroyed = 0;
    ASSERT_TRUE(OnDllProcessEvent(nullptr, DLL_PROCESS_ATTACH));
    CXCollation *pCollation = GetSetupCollation();
    ASSERT_NE(pCollation, nullptr);
    EXPECT_EQ(GetTextServices(), pCollation);
    EXPECT_EQ(pCollation->nCharset(), 0);
    EXPECT_EQ(pCollation->nCodePage(), 1252);
    EXPECT_EQ(pCollation->dwLocale(), 1036u);
    EXPECT_TRUE(OnDllProcessEvent(nullptr, DLL_THREAD_ATTACH));

    EXPECT_TRUE(OnDllProcessEvent(nullptr, DLL_PROCESS_DETACH));
    EXPECT_EQ(gnDestroyed, 1);
    EXPECT_EQ(gpServiceAtDestruction, nullptr) << "the service was still installed while the object went";
    EXPECT_EQ(GetTextServices(), nullptr);
    EXPECT_EQ(GetSetupCollation(), nullptr);
    EXPECT_TRUE(OnDllProcessEvent(nullptr, DLL_PROCESS_DETACH)) << "a second detach has nothing to do";
    EXPECT_EQ(gnDestroyed, 1);
}

TEST_F(SetupProcessTest, AttachFailsWhenTheObjectCannotBeCreated)
{
    SetCollationFactory(NewNothing);
    EXPECT_FALSE(OnDllProcessEvent(nullptr, DLL_PROCESS_ATTACH));
    EXPECT_EQ(GetTextServices(), nullptr);
    EXPECT_EQ(GetSetupCollation(), nullptr);
}

/* The support library's routines, with the collation installed, answer what only the
 * collation answers. */
TEST_F(SetupProcessTest, SupportRoutinesAnswerThroughTheCollation)
{
    ASSERT_TRUE(OnDllProcessEvent(nullptr, DLL_PROCESS_ATTACH));
    WCHAR sz[16] = {};
    EXPECT_EQ(nMapString(3, sz, 16, u"\u00E9l\u00E8ve", -1), 5);
    EXPECT_EQ(std::u16string(sz), u"ELEVE");
    EXPECT_EQ(nCompareNoCase(u"Fichier", u"FICHIER"), 0);
    EXPECT_EQ(nVmCompareStringsEx("\xE9", "a", 0), -1);
    EXPECT_EQ(nVmCompareStringsEx("abc", "ABC", 0), 1);
    EXPECT_EQ(kpsetup::nCompareNoCaseA("abc", "ABC", 0), 0);
    EXPECT_EQ(kpsetup::nCompareNoCaseW(u"abc", u"ABC", 0), 0);
    EXPECT_EQ(kpsetup::nCompareIgnoreAccents(u"\u00E9t\u00E9", u"ete", 0), 0);
    EXPECT_EQ(kpsetup::nCompareCharsNoCaseA('\xE9', 'E'), 0);
    EXPECT_TRUE(kpsetup::bIsIgnorableCharA(','));
    EXPECT_FALSE(kpsetup::bIsIgnorableCharA('a'));
    char c = 0;
    EXPECT_EQ(kpsetup::nMapCharA(3, &c, '\xE9'), 1);
    EXPECT_EQ(c, 'E');
    EXPECT_EQ(kpsetup::nMapSizeA(4, "a,b", -1), 4) << "the size query plus one";
    WCHAR *pszFolded = kpsetup::pszFoldAlloc(u"\u00C9t\u00E9");
    ASSERT_NE(pszFolded, nullptr);
    EXPECT_EQ(std::u16string(pszFolded), u"ETE");
    free(pszFolded);

    char key[4];
    EXPECT_EQ(kpsetup::MakeSortKeyCurrentA(key, 4, "a", -1, FALSE), key);
    EXPECT_EQ(static_cast<BYTE>(key[0]), 131);
    EXPECT_EQ(kpsetup::MakeSortKeyCurrentA(key, 4, "A", -1, TRUE), key);
    EXPECT_EQ(static_cast<BYTE>(key[0]), 132);
}

} // namespace
