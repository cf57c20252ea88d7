/*
 * The install descriptor's reading rules on the profile-file operations the setup library
 * uses: sections and keys found whatever their case, a key matched only as a whole word,
 * lines without "=" and comment lines never keys, values with their trailing blanks, integers
 * with their text's leading digits, 1252 text both ways, and one section whatever the case of
 * the section line a write names.
 */
#include "DeviceRootFixture.h"
#include "ProfileFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class IniFileTest : public DeviceRootFixture {
protected:
    std::u16string Get(const char16_t *pszSection, const char16_t *pszKey, const char16_t *pszDefault = u"<none>")
    {
        WCHAR sz[64];
        nIniGetStringW(pszSection, pszKey, pszDefault, sz, 64, u"\\setup.ini");
        return sz;
    }
};

TEST_F(IniFileTest, KeysAndValues)
{
    Put("setup.ini", "; KEY=comment\r\n"
                     "[other]\r\n"
                     "SIGN=wrong\r\n"
                     "  [kvf]  trailing text\r\n"
                     "KEYS=1\r\n"
                     "KEY\r\n"
                     "  ; SIGN=commented\r\n"
                     "  sign = KXF_POCKET\r\n"
                     "Blank=  value with blanks  \r\n"
                     "Tab=\tx ; not a comment\r\n"
                     "Number=12abc\r\n"
                     "Missing\r\n"
                     "Euro=\x80 \xA7\r\n"
                     "[Spaced]\r\n"
                     "KEY =1\r\n"
                     "[Plain]\r\n"
                     "KEY=1\r\n");
    const struct {
        const char16_t *pszSection, *pszKey, *pszValue;
    } kCases[] = {
        {u"KVF", u"SIGN", u"KXF_POCKET"},
        {u"kvf", u"Sign", u"KXF_POCKET"},
        {u"KVF", u"KEY", u"<none>"}, /* KEYS=1 is another key; "KEY" alone has no "=" */
        {u"Spaced", u"KEY", u"1"},
        {u"Plain", u"key", u"1"},
        {u"KVF", u"Blank", u"value with blanks  "},
        {u"KVF", u"Tab", u"x ; not a comment"},
        {u"KVF", u"Missing", u"<none>"},
        {u"KVF", u"; SIGN", u"<none>"},
        {u"KVF", u"Euro", u"\u20ac \u00a7"},
        {u"nosuch", u"SIGN", u"<none>"},
    };
    for (const auto &c : kCases) {
        const std::u16string section = c.pszSection, key = c.pszKey;
        EXPECT_EQ(Get(c.pszSection, c.pszKey), c.pszValue)
            << std::string(section.begin(), section.end()) << "/" << std::string(key.begin(), key.end());
    }
    EXPECT_EQ(nIniGetIntW(u"KVF", u"Number", -1, u"\\setup.ini"), 12);
    EXPECT_EQ(nIniGetIntW(u"KVF", u"Absent", 77, u"\\setup.ini"), 77);
    EXPECT_EQ(nIniGetIntW(u"KVF", u"Absent", -5, u"\\missing.ini"), -5);
    WCHAR sz[64];
    ASSERT_GT(nIniGetStringW(nullptr, nullptr, nullptr, sz, 64, u"\\setup.ini"), 0);
    EXPECT_EQ(std::u16string(sz), u"other\r\nkvf\r\nSpaced\r\nPlain\r\n");
}

TEST_F(IniFileTest, WideTextTravelsAs1252BothWays)
{
    ASSERT_TRUE(bIniWriteStringW(u"S", u"K", u"\u00a7 \u20ac \u00e9", u"\\setup.ini"));
    EXPECT_EQ(Get(u"S", u"K"), u"\u00a7 \u20ac \u00e9");
    EXPECT_NE(DeviceRootFixture::Get("setup.ini").find("\xA7 \x80 \xE9"), std::string::npos);
}

TEST_F(IniFileTest, AWriteNamingTheSectionInAnotherCaseKeepsOneSection)
{
    Put("setup.ini", "[KVF]\r\nA=1\r\n");
    ASSERT_TRUE(bIniWriteStringW(u"kvf", u"B", u"2", u"\\setup.ini"));
    EXPECT_EQ(Get(u"KVF", u"A"), u"1");
    EXPECT_EQ(Get(u"KVF", u"B"), u"2");
    WCHAR sz[64];
    nIniGetStringW(nullptr, nullptr, nullptr, sz, 64, u"\\setup.ini");
    EXPECT_EQ(std::u16string(sz), u"KVF\r\n");
}

} // namespace
