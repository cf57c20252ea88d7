/*
 * Profile files: the reader's tolerance, the key-line rule (the text before '=' is the key),
 * the writer's lines "k = v\r\n" and "[s]\r\n" placed where the documented cases put them,
 * rewrites that replace the file in one step, and the entries refused because they would
 * inject lines.  win.ini is read and written at its device path.  The line reader on a C
 * library stream is checked against splitting at CR LF, with lines that end across its
 * 80-byte reads.
 */
#include "FileFixture.h"
#include "ProfileFile.h"

#include <kpctl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::u16string S(const WCHAR *psz)
{
    return std::u16string(psz);
}

class ProfileFileTest : public FileFixture {
protected:
    std::string Read(const char *pszSection, const char *pszKey, const char *pszDefault = "(default)")
    {
        char sz[256];
        std::u16string path = Dev(u"p.ini");
        nIniGetStringA(pszSection, pszKey, pszDefault, sz, sizeof sz, path.c_str());
        return sz;
    }

    BOOL Write(const char *pszSection, const char *pszKey, const char *pszValue)
    {
        return bIniWriteStringA(pszSection, pszKey, pszValue, Dev(u"p.ini").c_str());
    }
};

/* The lines of a FILE as the reader gives them, each with the stream position after it. */
std::vector<std::pair<std::string, long>> FileLines(const std::string &bytes)
{
    std::vector<std::pair<std::string, long>> out;
    FILE *pFile = tmpfile();
    if (pFile == nullptr)
        return out;
    fwrite(bytes.data(), 1, bytes.size(), pFile);
    rewind(pFile);
    char *psz = nullptr;
    int n = -1;
    while (nIniReadLineFromFile(&psz, &n, pFile) == 1) {
        out.emplace_back(std::string(psz, static_cast<size_t>(n)), ftell(pFile));
        free(psz);
    }
    EXPECT_EQ(psz, nullptr);
    fclose(pFile);
    return out;
}

/* The rule stated once: split at every CR LF; the last piece is a line when it is not empty. */
std::vector<std::pair<std::string, long>> Split(const std::string &bytes)
{
    std::vector<std::pair<std::string, long>> out;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t j = bytes.find("\r\n", i);
        if (j == std::string::npos) {
            out.emplace_back(bytes.substr(i), static_cast<long>(bytes.size()));
            break;
        }
        out.emplace_back(bytes.substr(i, j - i), static_cast<long>(j + 2));
        i = j + 2;
    }
    return out;
}

TEST(IniFileLineReader, LinesEndOnlyAtCrLfWhereverTheChunksFall)
{
    const std::string a79(79, 'a');
    const std::string a80(80, 'a');
    const std::pair<const char *, std::string> cases[] = {
        {"two lines", "one\r\ntwo\r\n"},
        {"a lone CR or LF stays in the line", "x\ny\rz\r\nlast"},
        {"empty lines", "\r\n\r\n"},
        {"CR ends the first chunk, LF starts the second", a79 + "\r\nnext"},
        {"CR LF starts the second chunk", a80 + "\r\nnext\r\n"},
        {"CR CR LF across the boundary", std::string(78, 'a') + "\r\r\nnext"},
        {"a line of three chunks", std::string(200, 'b') + "\r\n" + a79 + "\r"},
        {"no CR LF at all", a80 + a80 + "\n\r"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileLines(c.second), Split(c.second)) << c.first;
    EXPECT_EQ(FileLines(a79 + "\r\nnext").front().first, a79);
}

TEST(IniFileLineReader, RandomTextAgreesWithTheSplitRule)
{
    uint32_t x = 2024;
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        x = x * 1103515245u + 12345u;
        const size_t n = (x >> 16) % 400;
        for (size_t i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            bytes.push_back("\r\n\r\nabc"[(x >> 16) % 7]);
        }
        ASSERT_EQ(FileLines(bytes), Split(bytes)) << round;
    }
}

TEST(IniFileLineReader, NothingLeftAndNoStream)
{
    char *psz = reinterpret_cast<char *>(1);
    int n = 7;
    EXPECT_EQ(nIniReadLineFromFile(&psz, &n, nullptr), -1);
    EXPECT_EQ(psz, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(FileLines("").empty());
}

TEST_F(ProfileFileTest, TheReadersRules)
{
    Put("p.ini", "[Sec]\r\n"
                 "Key =  Value \r\n"
                 ";Other=1\r\n"
                 "KeyX=1\r\n"
                 "Key_x=2\r\n"
                 "Dup=first\r\n"
                 "Dup=second\r\n"
                 "Num=12abc\r\n"
                 "Empty=\r\n"
                 "  [two] ; a comment\r\n"
                 "a=1\r\n");
    EXPECT_EQ(Read("sec", "KEY"), "Value ");
    EXPECT_EQ(Read("Sec", "Other"), "(default)") << "a comment is never a key line";
    EXPECT_EQ(Read("Sec", "Dup"), "first");
    EXPECT_EQ(Read("Sec", "Key_x"), "2");
    EXPECT_EQ(Read("two", "a"), "1") << "leading blanks before a header";
    EXPECT_EQ(Read("two", "b"), "(default)");
    EXPECT_EQ(Read("none", "a"), "(default)");
    EXPECT_EQ(Read(nullptr, nullptr), "Sec\r\ntwo\r\n");
    EXPECT_EQ(Read("two", nullptr), "a\r\n");
    std::u16string path = Dev(u"p.ini");
    EXPECT_EQ(nIniGetIntW(u"Sec", u"Num", 7, path.c_str()), 12);
    EXPECT_EQ(nIniGetIntW(u"Sec", u"Empty", 7, path.c_str()), 7);
    EXPECT_EQ(nIniGetIntW(u"Sec", u"Absent", 7, path.c_str()), 7);
    WCHAR sz[4];
    EXPECT_EQ(nIniGetStringW(u"Sec", u"KeyX", u"d", sz, 4, path.c_str()), 1);
    EXPECT_EQ(S(sz), u"1");
}

TEST_F(ProfileFileTest, KeyLinesNoLongerMatchLongerKeys)
{
    Put("p.ini", "[s]\r\nKey_x=1\r\n");
    EXPECT_EQ(Read("s", "Key"), "(default)");
    EXPECT_TRUE(Write("s", "Key", "v"));
    EXPECT_EQ(Get("p.ini"), "[s]\r\nKey_x=1\r\nKey = v\r\n");
}

TEST_F(ProfileFileTest, TheWritersPlaces)
{
    EXPECT_EQ(Read("s", "k"), "(default)") << "a missing file";
    EXPECT_TRUE(Write("s", "k", "v"));
    EXPECT_EQ(Get("p.ini"), "[s]\r\nk = v\r\n");
    Put("p.ini", "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n");
    EXPECT_TRUE(Write("a", "k", "v"));
    EXPECT_EQ(Get("p.ini"), "[a]\r\nx=1\r\n\r\nk = v\r\n[b]\r\ny=2\r\n") << "before the next header";
    EXPECT_TRUE(Write("A", "X", "9"));
    EXPECT_EQ(Get("p.ini"), "[a]\r\nX = 9\r\n\r\nk = v\r\n[b]\r\ny=2\r\n") << "found as the reader finds it";
    EXPECT_TRUE(Write("a", "k", nullptr));
    EXPECT_EQ(Get("p.ini"), "[a]\r\nX = 9\r\n\r\n[b]\r\ny=2\r\n");
    EXPECT_TRUE(Write("b", nullptr, nullptr));
    EXPECT_EQ(Get("p.ini"), "[a]\r\nX = 9\r\n\r\n[b]\r\n");
    Put("p.ini", "  [sec] ; note\r\nk=1");
    EXPECT_TRUE(Write("sec", "n", "2"));
    EXPECT_EQ(Get("p.ini"), "  [sec] ; note\r\nk=1\r\nn = 2\r\n") << "no second header";
    EXPECT_TRUE(Write("dup", "k", "v"));
    EXPECT_TRUE(Write("dup", "k", "w"));
    EXPECT_EQ(Read("dup", "k"), "w");
}

TEST_F(ProfileFileTest, InjectionsAndReadOnlyFilesAreRefused)
{
    Put("p.ini", "[s]\r\nk=1\r\n");
    const struct {
        const char *pszSection, *pszKey, *pszValue;
    } kRefused[] = {
        {"s", "k", "a\r\n[evil]"}, {"s", "k", "a\nb"}, {"s", "a\rb", "v"}, {"s", "[x", "v"},
        {"s", ";x", "v"},          {"s", "a=b", "v"},  {"a]b", "k", "v"}, {nullptr, "k", "v"},
        {"s", "k", " v"},          {"s", "k", "\tv"}, {"s", "k", "  "},
    };
    for (const auto &c : kRefused) {
        EXPECT_FALSE(Write(c.pszSection, c.pszKey, c.pszValue)) << (c.pszKey ? c.pszKey : "");
        EXPECT_EQ(Get("p.ini"), "[s]\r\nk=1\r\n");
    }
    ASSERT_TRUE(SetFileAttributesW(Dev(u"p.ini").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(Write("s", "k", "2"));
    EXPECT_EQ(Get("p.ini"), "[s]\r\nk=1\r\n");
}

TEST_F(ProfileFileTest, TheWriterKeepsTheReadersGrammar)
{
    // Names the reader could not find again as written are refused, and nothing is written.
    Put("p.ini", "[S]\r\nk=1\r\n[U]\r\nu=1\r\n");
    const struct {
        const char *pszSection, *pszKey;
    } kRefused[] = {
        {"S", " [U]"}, {"S", "\t;c"}, {"S", " k"}, {"S", "k "}, {"S", "k\t"}, {"", "k"}, {"S", " "},
    };
    for (const auto &c : kRefused) {
        SCOPED_TRACE(std::string("[") + c.pszSection + "] '" + c.pszKey + "'");
        EXPECT_FALSE(Write(c.pszSection, c.pszKey, "v"));
        EXPECT_EQ(Get("p.ini"), "[S]\r\nk=1\r\n[U]\r\nu=1\r\n");
    }
    EXPECT_EQ(Read("U", "u"), "1");

    // A stray line starting with '[' is no header for the reader, so not for the writer either.
    Put("p.ini", "[S]\r\n[x\r\nk=1\r\n");
    EXPECT_EQ(Read("S", "k"), "1");
    EXPECT_TRUE(Write("S", "k", nullptr));
    EXPECT_EQ(Read("S", "k"), "(default)");
    EXPECT_EQ(Get("p.ini"), "[S]\r\n[x\r\n");
    Put("p.ini", "[S]\r\n[x\r\nk=1\r\n");
    EXPECT_TRUE(Write("S", "k", "2"));
    EXPECT_EQ(Get("p.ini"), "[S]\r\n[x\r\nk = 2\r\n");

    // Removing a key removes every line of it in its section, and only there.
    Put("p.ini", "[S]\r\nk=new\r\nj=1\r\nK = old\r\n[T]\r\nk=t\r\n");
    EXPECT_TRUE(Write("S", "k", nullptr));
    EXPECT_EQ(Read("S", "k"), "(default)");
    EXPECT_EQ(Get("p.ini"), "[S]\r\nj=1\r\n[T]\r\nk=t\r\n");

    // A deletion that finds nothing writes nothing (no file, no header).
    Put("p.ini", "[S]\r\n");
    EXPECT_TRUE(Write("missing", "k", nullptr));
    EXPECT_TRUE(Write("S", "k", nullptr));
    EXPECT_TRUE(Write("S", nullptr, nullptr));
    EXPECT_EQ(Get("p.ini"), "[S]\r\n");
    EXPECT_TRUE(bIniWriteStringA("s", "k", nullptr, Dev(u"none.ini").c_str()));
    EXPECT_EQ(GetFileAttributesW(Dev(u"none.ini").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ProfileFileTest, WideTextsOutsideCodePage1252AreNeitherWrittenNorLookedUpAsQuestionMarks)
{
    // The file holds an entry spelled as a lost character would come out: '?'.
    const std::string kFile = "[s]\r\nk=1\r\n?=question\r\n[?]\r\nk=other\r\n";
    Put("p.ini", kFile);
    const std::u16string path = Dev(u"p.ini");
    const struct {
        const WCHAR *pszSection, *pszKey, *pszValue;
    } kRefused[] = {
        {u"s", u"k", u"\u03A9"},           {u"s", u"k", u"caf\u00E9 \u65E5\u672C"}, {u"s", u"\u03A9", u"v"},
        {u"\u0100", u"k", u"v"},           {u"s", u"k", u"\U0001F600"},              {u"s", u"k", u"\xD800"},
        {u"\u03A9", nullptr, nullptr},     {u"s", u"\u0141", nullptr},
    };
    for (const auto &c : kRefused) {
        SetLastError(0);
        EXPECT_FALSE(bIniWriteStringW(c.pszSection, c.pszKey, c.pszValue, path.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
        EXPECT_EQ(Get("p.ini"), kFile);
    }

    // Looked up, such a name is in no file: the caller's default, not the '?' entry's value.
    WCHAR sz[32];
    EXPECT_EQ(nIniGetStringW(u"s", u"\u03A9", u"def", sz, 32, path.c_str()), 3);
    EXPECT_EQ(S(sz), u"def");
    EXPECT_EQ(nIniGetStringW(u"\u03A9", u"k", u"", sz, 32, path.c_str()), 0);
    EXPECT_EQ(S(sz), u"");
    EXPECT_EQ(nIniGetIntW(u"\u03A9", u"k", 7, path.c_str()), 7);
    // A default the file's code page cannot carry comes back as given, found values as stored.
    EXPECT_EQ(nIniGetStringW(u"s", u"none", u"\u03A9\u0100", sz, 32, path.c_str()), 2);
    EXPECT_EQ(S(sz), u"\u03A9\u0100");
    EXPECT_EQ(nIniGetStringW(u"s", u"k", u"\u03A9", sz, 32, path.c_str()), 1);
    EXPECT_EQ(S(sz), u"1");

    // Texts that code page 1252 carries are written and read back as before.
    EXPECT_TRUE(bIniWriteStringW(u"s", u"\u00E9", u"\u20AC \u00FF?", path.c_str()));
    EXPECT_EQ(nIniGetStringW(u"s", u"\u00E9", u"", sz, 32, path.c_str()), 4);
    EXPECT_EQ(S(sz), u"\u20AC \u00FF?");
}

TEST_F(ProfileFileTest, WinIniAtItsDevicePath)
{
    char szHost[4096];
    ASSERT_NE(KpCtl_HostPath(u"\\Windows\\win.ini", szHost, sizeof szHost), 0u);
    std::string saved;
    bool bHad = false;
    {
        std::ifstream in(szHost, std::ios::binary);
        bHad = in.good();
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_TRUE(bWinIniWriteString(u"kpt_section", u"Key", u"\u00E9t\u00E9"));
    WCHAR sz[32];
    EXPECT_EQ(nWinIniGetString(u"kpt_section", u"key", u"", sz, 32), 3);
    EXPECT_EQ(S(sz), u"\u00E9t\u00E9");
    EXPECT_EQ(nWinIniGetInt(u"kpt_section", u"none", 5), 5);
    if (bHad)
        std::ofstream(szHost, std::ios::binary) << saved;
    else
        std::remove(szHost);
}

} // namespace
