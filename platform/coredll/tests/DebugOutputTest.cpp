/*
 * Headless debug output: every text is appended to the in-process log, and to the
 * $KP_DEBUG_LOG file as UTF-8 when it is set.
 */
#include <kpctl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

std::u16string Log()
{
    size_t cch = KpCtl_GetDebugLog(nullptr, 0);
    std::u16string text(cch, u'\0');
    size_t n = KpCtl_GetDebugLog(&text[0], cch);
    text.resize(n);
    return text;
}

TEST(DebugOutputTest, TextsAreLoggedInOrderAndToTheNamedFile)
{
    char szFile[] = "/tmp/kpt_debuglogXXXXXX";
    int fd = mkstemp(szFile);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("KP_DEBUG_LOG", szFile, 1);
    KpCtl_ClearDebugLog();
    OutputDebugStringW(u"Serialise Fichier : F 3 rubriques\n");
    OutputDebugStringW(nullptr);
    OutputDebugStringW(u"");
    OutputDebugStringW(u"\u00e9t\u00e9");
    unsetenv("KP_DEBUG_LOG");
    OutputDebugStringW(u"!");
    std::ifstream in(szFile, std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    unlink(szFile);

    EXPECT_EQ(Log(), u"Serialise Fichier : F 3 rubriques\n\u00e9t\u00e9!");
    EXPECT_EQ(file.str(), "Serialise Fichier : F 3 rubriques\n\xc3\xa9t\xc3\xa9");
    /* A buffer without room for the terminator is left alone and the room needed answered. */
    char16_t sz[4] = {u'x', 0, 0, 0};
    EXPECT_EQ(KpCtl_GetDebugLog(sz, 4), Log().size() + 1);
    EXPECT_EQ(sz[0], u'x');
    KpCtl_ClearDebugLog();
    EXPECT_EQ(Log(), u"");
}

TEST(DebugOutputTest, ALongRunningProcessKeepsItsLatestTexts)
{
    KpCtl_ClearDebugLog();
    const std::u16string line(1000, u'x');
    for (int i = 0; i < 2000; ++i)
        OutputDebugStringW(line.c_str());
    OutputDebugStringW(u"last");
    std::u16string log = Log();
    EXPECT_LE(log.size(), size_t(1) << 20);
    EXPECT_GE(log.size(), size_t(1) << 19);
    EXPECT_EQ(log.substr(log.size() - 4), u"last");
    KpCtl_ClearDebugLog();
}

} // namespace
