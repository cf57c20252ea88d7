/*
 * The launcher's own support routines: path splitting, bounded copies, string resources of the
 * launcher module (the test program's own strings here), the strict number test and the
 * date-mask handlers.
 */
#include "LauncherApp.h"
#include "LauncherSupport.h"
#include "WideBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Each UTF-16 unit is cut to one char, so only ASCII survives. That is enough here, as the result
// is only used in failure messages.
std::string Narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }

TEST(LauncherSupportTest, SplitsPathsIntoTheirParts)
{
    // One backslash and 260 letters make 261 characters, one more than MAX_PATH. Such a path is
    // not cut: all four parts come back empty.
    const std::u16string tooLong = u"\\" + std::u16string(260, u'x');
    const struct {
        std::u16string path;
        const char16_t *pszRoot, *pszDir, *pszName, *pszExt;
    } cases[] = {
        {u"\\dir\\app.tar.gz", u"", u"\\dir\\", u"app.tar", u".gz"},
        {u"\\Program Files\\Appli\\Appli.exe", u"", u"\\Program Files\\Appli\\", u"Appli", u".exe"},
        {u"Appli", u"", u"", u"Appli", u""},
        {u"\\dir.v2\\noext", u"", u"\\dir.v2\\", u"noext", u""},
        {u"C:\\x\\y.z", u"C:", u"\\x\\", u"y", u".z"},
        {u"\\only\\", u"", u"\\only\\", u"", u""},
        {tooLong, u"", u"", u"", u""},
    };
    for (const auto &c : cases) {
        // The buffers begin with a question mark, so an empty part counts only if the function
        // really wrote a terminator.
        WCHAR szRoot[MAX_PATH + 1] = {u'?'}, szDir[MAX_PATH + 1] = {u'?'}, szName[MAX_PATH + 1] = {u'?'},
              szExt[MAX_PATH + 1] = {u'?'};
        LauncherSplitPath(c.path.c_str(), szRoot, szDir, szName, szExt);
        EXPECT_EQ(std::u16string(szRoot), c.pszRoot) << Narrow(c.path);
        EXPECT_EQ(std::u16string(szDir), c.pszDir) << Narrow(c.path);
        EXPECT_EQ(std::u16string(szName), c.pszName) << Narrow(c.path);
        EXPECT_EQ(std::u16string(szExt), c.pszExt) << Narrow(c.path);
    }
}

// The first character decides: a blank or a sign is refused even before a valid number, while text
// after the digits is ignored, so "7 days" gives 7.
TEST(LauncherSupportTest, ParsesOnlyTextsThatStartWithADigit)
{
    const struct {
        const char16_t *psz;
        BOOL bOk;
        INT n;
    } cases[] = {
        {u"42", TRUE, 42}, {u"7 days", TRUE, 7}, {u"0", TRUE, 0}, {u" 42", FALSE, -1},
        {u"-3", FALSE, -1}, {u"+3", FALSE, -1}, {u"", FALSE, -1}, {nullptr, FALSE, -1},
    };
    for (const auto &c : cases) {
        // The value starts at -1, which is also what a refused text must show afterwards, so a
        // refusal may not leave a partial number behind.
        INT n = -1;
        EXPECT_EQ(bParseWideInt(c.psz, &n), c.bOk);
        EXPECT_EQ(n, c.n);
    }
}

/* The test program's own strings: 1 has 300 characters, 2 is short, 3 has 255 (it fills the
 * first area exactly), 99 does not exist. */
TEST(LauncherSupportTest, LoadsStringResourcesOfAnyLength)
{
    HMODULE hKept = ghLauncherInstance;
    ghLauncherInstance = nullptr;
    const struct {
        UINT uId;
        BOOL bOk;
        size_t cch;
    } cases[] = {{1, TRUE, 300}, {2, TRUE, 5}, {3, TRUE, 255}, {99, FALSE, 0}};
    for (const auto &c : cases) {
        // The pointer starts as neither null nor a real address. A failed load therefore has to
        // set it to null, which also keeps the free below valid.
        WCHAR *psz = reinterpret_cast<WCHAR *>(1);
        EXPECT_EQ(LoadResourceString(c.uId, &psz), c.bOk) << c.uId;
        if (c.bOk) {
            ASSERT_NE(psz, nullptr);
            std::u16string s = psz;
            EXPECT_EQ(s.size(), c.cch) << c.uId;
            // Only the long strings repeat the letters A to J. The last letter follows from the
            // length: 300 characters end at index 299, so with J, and 255 end at index 254, so
            // with E.
            if (c.cch >= 10) {
                EXPECT_EQ(s.substr(0, 10), u"ABCDEFGHIJ");
                EXPECT_EQ(s.back(), static_cast<char16_t>(u'A' + (c.cch - 1) % 10));
            }
        } else {
            EXPECT_EQ(psz, nullptr);
        }
        // The caller owns the text on success. On failure the pointer is null and free does
        // nothing.
        free(psz);
    }
    ghLauncherInstance = hKept;
}

TEST(LauncherSupportTest, DateMaskHandlersAppendTheirPart)
{
    const struct {
        const char16_t *pszMask;
        BOOL bOk;
        const char16_t *pszOut;
        const char16_t *pszRest;
    } cases[] = {
        {u"AAAA-MM", TRUE, u"2026", u"-MM"}, {u"YYYY", TRUE, u"2026", u""}, {u"AA/", TRUE, u"26", u"/"},
        {u"YY", TRUE, u"26", u""},          {u"MM", TRUE, u"12", u""},     {u"JJ", TRUE, u"14", u""},
        {u"DD.", TRUE, u"14", u"."},        {u"QQ", FALSE, u"", u"QQ"},    {u"-", FALSE, u"", u"-"},
    };
    for (const auto &c : cases) {
        WCHAR szOut[16] = {};
        const WCHAR *pszMask = c.pszMask;
        // The first handler that accepts the mask ends the loop, so the order of the table can
        // matter. A two-letter handler taking "AAAA-MM" first would give "26" and leave "AA-MM"
        // instead of "2026" and "-MM".
        BOOL bOk = FALSE;
        for (int i = 0; i < gnDateMaskHandlers && !bOk; ++i)
            bOk = gaDateMaskHandlers[i].pfnHandler(&pszMask, u"20261214", szOut, 16);
        EXPECT_EQ(bOk, c.bOk) << Narrow(c.pszMask);
        EXPECT_EQ(std::u16string(szOut), c.pszOut) << Narrow(c.pszMask);
        // An accepted mask moves the pointer past the letters it used. A refused one, such as
        // "QQ", must leave both the pointer and the output as they were.
        EXPECT_EQ(std::u16string(pszMask), c.pszRest) << Narrow(c.pszMask);
    }
}

} // namespace

namespace {

TEST(LauncherSupportTest, ReplaceWorksFromTheStartWhateverStartIsGiven)
{
    const struct {
        const char16_t *pszText, *pszFind, *pszWith;
        int nStart;
        const char16_t *pszResult;
    } cases[] = {
        {u"a.b.c", u".", u"::", 3, u"a::b::c"},
        {u"%1 et %1", u"%1", u"x", 0, u"x et x"},
        {u"rien", u"z", u"y", 2, u"rien"},
    };
    for (const auto &c : cases) {
        CXWideBuffer buffer(c.pszText);
        // In the first row the start 3 lies behind the first dot, at index 1, yet that dot is
        // replaced as well.
        LauncherReplace(buffer, c.pszFind, c.pszWith, c.nStart);
        EXPECT_EQ(std::u16string(buffer.Text()), c.pszResult);
    }
    // A result longer than 1024 characters is built on the heap.
    CXWideBuffer big(std::u16string(1500, u'a').c_str());
    // Each of the 1500 letters becomes two, so the result has 3000 characters, well over the
    // limit.
    LauncherReplace(big, u"a", u"bc", 0);
    std::u16string expected;
    for (int i = 0; i < 1500; ++i)
        expected += u"bc";
    EXPECT_EQ(std::u16string(big.Text()), expected);
}

} // namespace
