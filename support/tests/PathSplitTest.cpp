/*
 * The path routines that sit beside SplitPathW: the folder and file-name split, and the bounded
 * wide copy that every caller of fixed MAX_PATH buffers uses.
 */
#include "PathSplit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }

TEST(PathSplitTest, SplitsPathsIntoFolderAndFileName)
{
    // 261 units, one more than MAX_PATH. Both parts are expected empty, not cut.
    const std::u16string tooLong = u"\\" + std::u16string(260, u'x');
    const struct {
        std::u16string path;
        const char16_t *pszFolder, *pszFile;
    } cases[] = {
        {u"\\dir\\app.tar.gz", u"\\dir\\", u"app.tar.gz"},
        {u"\\Program Files\\Appli\\Appli.exe", u"\\Program Files\\Appli\\", u"Appli.exe"},
        {u"Appli", u"", u"Appli"},
        {u"\\dir.v2\\noext", u"\\dir.v2\\", u"noext"},
        {u"C:\\x\\y.z", u"C:\\x\\", u"y.z"},
        {u"\\only\\", u"\\only\\", u""},
        {tooLong, u"", u""},
    };
    for (const auto &c : cases) {
        // The '?' makes an empty result meaningful: it can only come from the call writing a
        // terminator.
        WCHAR szFolder[MAX_PATH + 1] = {u'?'}, szFile[MAX_PATH + 1] = {u'?'};
        SplitPathDirName(c.path.c_str(), szFolder, szFile);
        EXPECT_EQ(std::u16string(szFolder), c.pszFolder) << Narrow(c.path);
        EXPECT_EQ(std::u16string(szFile), c.pszFile) << Narrow(c.path);
        WCHAR szOnly[MAX_PATH + 1] = {u'?'};
        // The folder may be declined with a null pointer, and the file name must not change
        // because of it.
        SplitPathDirName(c.path.c_str(), nullptr, szOnly);
        EXPECT_EQ(std::u16string(szOnly), c.pszFile) << Narrow(c.path);
    }
}

TEST(PathSplitTest, BoundedCopiesStopAtCapacityCountOrTerminator)
{
    // The capacity includes the terminator, so 4 leaves room for 3 units, and a count of -1 sets
    // no limit of its own. In the fourth case the literal is split because "\03" would be read as
    // one octal escape. There the terminator after "01" ends the copy before the count of 8 is
    // reached.
    const struct {
        int cchCapacity;
        const char16_t *pszSource;
        int cchCount;
        int nCopied;
        const char16_t *pszResult;
    } cases[] = {
        {4, u"0123456789", -1, 3, u"012"},
        {11, u"0123456789", -1, 10, u"0123456789"},
        {20, u"0123456789", 4, 4, u"0123"},
        {20, u"01\0" u"3456789", 8, 2, u"01"},
        {1, u"0123", -1, 0, u""},
        {4, u"", -1, 0, u""},
        {4, nullptr, -1, 0, u""},
    };
    for (const auto &c : cases) {
        // Filled completely so that the unit after the terminator can be checked. The longest copy
        // is 10 units, which makes index 11 the highest one read.
        WCHAR sz[32];
        for (WCHAR &ch : sz)
            ch = u'#';
        EXPECT_EQ(nCopyWideBounded(sz, c.cchCapacity, c.pszSource, c.cchCount), c.nCopied);
        EXPECT_EQ(std::u16string(sz), c.pszResult);
        EXPECT_EQ(sz[c.nCopied + 1], u'#') << "nothing written past the terminator";
    }
}

} // namespace
