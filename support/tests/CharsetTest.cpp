/*
 * Character sets, code pages and locales: the table rows with their exceptions, the locale
 * rules that look at sublanguage bits, and the text-type resolution.
 */
#include "Charset.h"

#include "VmFixture.h"

#include <gtest/gtest.h>

namespace {

TEST(CharsetTest, CharsetsAndCodePages)
{
    // The way back has its own column because two rows don't return to where they began: 255 gives
    // 1252, which gives 0, and 2 gives page 0, which gives 127.
    const struct {
        int nCharset, nCodePage, nBack, nLanguage;
    } rows[] = {
        {0, 1252, 0, 0},      {128, 932, 128, 17},   {130, 1361, 130, 18},  {134, 936, 134, 2052},
        {136, 950, 136, 1028}, {204, 1251, 204, 1049}, {222, 874, 222, 30}, {255, 1252, 0, 0},
        {65001, 65001, 65001, 0}, {2, 0, 127, 0},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(nCodePageFromCharset(r.nCharset), r.nCodePage) << r.nCharset;
        EXPECT_EQ(nCharsetFromCodePage(r.nCodePage), r.nBack) << r.nCharset;
        EXPECT_EQ(nLanguageFromCharset(r.nCharset), r.nLanguage) << r.nCharset;
    }
    // A page with no character set answers -1, which can't be taken for 0, the answer for 1252.
    EXPECT_EQ(nCharsetFromCodePage(437), -1);
}

TEST(CharsetTest, CharsetOfLocale)
{
    // The low ten bits name the language and the bits above them the sublanguage. 0x0404 and
    // 0x0804 share language 4 yet give 136 and 134; 0x0843 gives 204, while 0x0443 and the bare
    // 0x43 give 238.
    const struct {
        DWORD dwLcid;
        int nCharset;
    } rows[] = {
        {0x0404, 136}, {0x0804, 134}, {0x0C1A, 204}, {0x081A, 238}, {0x0843, 204}, {0x0443, 238},
        {0x0409, 0},   {0x0419, 204}, {0x0411, 128}, {0x0401, 178}, {0x0443 & 0x3FF, 238}, {0x44, 0},
        {0x042B, 65001},
    };
    for (const auto &r : rows)
        EXPECT_EQ(nCharsetFromLcid(r.dwLcid), r.nCharset) << std::hex << r.dwLcid;
    EXPECT_EQ(nCharsetFromLcidLow(0x10419), 204);
    // The low form keeps one byte, so 65001 (0xFDE9) comes back as 0xE9, while 204 above fits
    // whole.
    EXPECT_EQ(nCharsetFromLcidLow(0x1042B), 65001 & 0xFF);
}

class TextTypeTest : public VmFixture {};

TEST_F(TextTypeTest, NormalizeTextType)
{
    const struct {
        int nType;
        BOOL bUnicode;
        int nResult;
        UINT uCodePage; // 99: left alone
        bool fFlag;
    } rows[] = {
        {18, TRUE, 19, 99, false},   {18, FALSE, 18, 99, false},  {110, TRUE, 16, 99, false},
        {121, FALSE, 16, 1252, true}, {122, FALSE, 110, 1252, true}, {122, TRUE, 16, 1252, true},
        {126, FALSE, 16, 0, true},   {127, FALSE, 110, 0, true},  {130, FALSE, 16, 1252, true},
        {131, TRUE, 16, 1252, true}, {5, TRUE, 5, 99, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.nType);
        // Bit 1 is set beforehand so that 65 (1 + 64) proves the call adds its flag and keeps the
        // others.
        DWORD dwFlags = 1;
        UINT uCodePage = 99;
        EXPECT_EQ(NormalizeTextType(r.nType, &dwFlags, &uCodePage, r.bUnicode, TRUE), r.nResult);
        EXPECT_EQ(uCodePage, r.uCodePage);
        EXPECT_EQ(dwFlags, r.fFlag ? 65u : 1u);
    }
    DWORD dwFlags = 0;
    UINT uCodePage = 99;
    // With the last argument FALSE the type is still mapped, but bit 64 is not set.
    EXPECT_EQ(NormalizeTextType(122, &dwFlags, &uCodePage, FALSE, FALSE), 110);
    EXPECT_EQ(dwFlags, 0u);
    EXPECT_TRUE(bCodePageOfTextType(131, &uCodePage, 0));
    EXPECT_EQ(uCodePage, 1252u);
    EXPECT_TRUE(bCodePageOfTextType(126, &uCodePage, 0));
    EXPECT_EQ(uCodePage, 0u);
    // Page 0 is a valid answer for 126, so only the return value tells failure; the reset shows
    // that a refused type leaves the output alone.
    uCodePage = 99;
    EXPECT_FALSE(bCodePageOfTextType(16, &uCodePage, 0));
    EXPECT_EQ(uCodePage, 99u);
}

} // namespace
