/*
 * printf into a shared string: the text and its length, numbers as the C library prints them,
 * a text longer than the estimate allows (a null %s), an empty result, and a handle that held
 * a text before.
 */
#include "CompilerFixture.h"

#include "codegen/SharedStringFormat.h"

#include <cstdio>
#include <string>

namespace {

class SharedStringFormatTest : public CompilerFixture {};

std::u16string Printed(const CXSharedString &s)
{
    return s.pszGet() ? std::u16string(s.pszGet(), s.nLength()) : std::u16string();
}

std::u16string Widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

} // namespace

TEST_F(SharedStringFormatTest, FormatsTextsAndNames)
{
    CXSharedString s;
    ASSERT_EQ(FormatSharedString(&s, u" (%s)", u"compteur"), 0);
    EXPECT_EQ(Printed(s), u" (compteur)");
    /* the handle's earlier text goes, whatever its length */
    ASSERT_EQ(FormatSharedString(&s, u"%d", 12), 0);
    EXPECT_EQ(Printed(s), u"12");
    /* a null text prints "(null)", longer than the estimate reserves for it */
    ASSERT_EQ(FormatSharedString(&s, u"<%s>", static_cast<const WCHAR *>(nullptr)), 0);
    EXPECT_EQ(Printed(s), u"<(null)>");
    /* an empty result leaves no text; a null format the same */
    ASSERT_EQ(FormatSharedString(&s, u"%s", u""), 0);
    EXPECT_TRUE(s.bIsNull());
    ASSERT_EQ(FormatSharedString(&s, nullptr), 0);
    EXPECT_TRUE(s.bIsNull());
    /* a long insert */
    const std::u16string sLong(5000, u'x');
    ASSERT_EQ(FormatSharedString(&s, u"[%s]", sLong.c_str()), 0);
    EXPECT_EQ(Printed(s), u"[" + sLong + u"]");
}

/* Numbers against the C library's snprintf on the same formats. */
TEST_F(SharedStringFormatTest, NumbersAsTheCLibraryPrintsThem)
{
    static const struct {
        const char16_t *pszWide;
        const char *pszNarrow;
        int n;
    } aCases[] = {
        {u"%d", "%d", -2147483647}, {u"%5d|", "%5d|", 42}, {u"%-5d|", "%-5d|", 42}, {u"%05d", "%05d", -42},
        {u"%x", "%x", 0xBEEF},      {u"%X", "%X", 0xBEEF}, {u"%+d", "%+d", 7},     {u"%u", "%u", 4000000},
    };
    for (const auto &c : aCases) {
        char sz[64];
        std::snprintf(sz, sizeof(sz), c.pszNarrow, c.n);
        CXSharedString s;
        ASSERT_EQ(FormatSharedString(&s, c.pszWide, c.n), 0) << c.pszNarrow;
        EXPECT_EQ(Printed(s), Widen(sz)) << c.pszNarrow;
    }
}
