/*
 * Path functions against a Python model of their documented rules (path_model.py beside this
 * file), on a generated table of paths: drives, shares, '.', '..', trailing and mixed
 * separators, names with several dots or a leading one, and paths around the MAX_PATH limit.
 * The model itself is held to Python's ntpath wherever the two sets of rules coincide; where
 * they differ (a lone "\\server", mixed "\/" prefixes, ".bashrc", "C:foo\..\bar", ".." above
 * the root) the model follows the library's rules.  Wildcard matching is compared with
 * fnmatchcase over every short name and pattern of a small alphabet.
 */
#include "PathHelpers.h"
#include "PathSplit.h"
#include "PathText.h"

#include <kpctl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The absolute path keeps PATH out of the choice of interpreter. If nothing can run there, the
// shell writes no answer to the pipe, RunModel returns no lines, and the size assertions in the
// tests below fail naming this path.
const char kszPython[] = "/usr/bin/python3";

std::string ModelScript()
{
    return KP_SOURCE_DIR "/path_model.py";
}

// Keeps the low byte of each unit, so it is lossless only for ASCII, which is all the generated
// paths contain.
std::string Narrow(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s)
        out += static_cast<char>(c);
    return out;
}

std::u16string Wide(const std::string &s)
{
    return std::u16string(s.begin(), s.end());
}

// Runs the script through the shell and returns its standard output split at newlines. Text after
// the last newline is dropped, so each answer has to end with one. The argument is put between
// single quotes and must not contain one itself.
std::vector<std::string> RunModel(const std::string &argument)
{
    std::vector<std::string> lines;
    std::string command = std::string(kszPython) + " '" + ModelScript() + "' '" + argument + "'";
    FILE *pPipe = popen(command.c_str(), "r");
    if (pPipe == nullptr)
        return lines;
    std::string line;
    // c is an int so that EOF stays distinct from a byte of value 0xFF.
    for (int c; (c = fgetc(pPipe)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    pclose(pPipe);
    return lines;
}

std::vector<std::string> GeneratedPaths()
{
    const char *const kPrefixes[] = {"", "\\", "/", "\\\\", "//", "\\/", "/\\", "C:", "C:\\", "c:/", "\\\\srv",
                                     "\\\\srv\\", "\\\\srv\\share", "//srv/share/", "\\\\srv/share\\", "\\\\\\"};
    const char *const kMiddles[] = {"", "a", "a\\b", "a/b\\", ".", "..", "a\\..\\b", "a\\.\\b", "..\\..\\x",
                                    "a\\b\\..\\..\\..\\c", ".bashrc", "name.tar.gz", "dir.d\\file", "x\\",
                                    "foo\\..\\bar", "a\\..", "a\\b\\.\\..\\c.txt", "d\\.x\\y."};
    std::vector<std::string> paths;
    // Every prefix meets every middle, 16 times 18, which gives 288 paths. The first is the empty
    // path, which becomes an empty line in the model's input and still needs an answer of its own.
    for (const char *pszPrefix : kPrefixes) {
        for (const char *pszMiddle : kMiddles)
            paths.push_back(std::string(pszPrefix) + pszMiddle);
    }
    for (size_t n : {235, 236, 237, 238, 255, 256, 257, 258, 259, 260, 261, 262, 300}) {
        paths.push_back("\\" + std::string(n - 1, 'x'));
        paths.push_back(std::string(n, 'y'));
        // The fixed parts take 3 and 4 units, so n - 7 letters between them make the whole path n
        // units long, like the other two forms.
        paths.push_back("\\d\\" + std::string(n - 7, 'z') + ".ext");
    }
    return paths;
}

// Builds one line of tab-separated fields that has to equal the model's line character for
// character. A new field, or a change in their order, must be made in path_model.py as well.
std::string Results(const std::string &path)
{
    std::u16string wide = Wide(path);
    WCHAR szAbs[MAX_PATH + 1] = {};
    int n = nMakeAbsolutePath(wide.c_str(), MAX_PATH, szAbs);
    // A result outside 1 to MAX_PATH is no finished path, so only the number is compared and the
    // text is left blank.
    std::string line = "abs=" + std::to_string(n) + "|" + (n > 0 && n <= MAX_PATH ? Narrow(szAbs) : "");
    WCHAR szRoot[MAX_PATH + 1], szDir[MAX_PATH + 1], szName[MAX_PATH + 1], szExt[MAX_PATH + 1];
    // A longer path is not given to nGetPathRoot at all, and the field becomes "-" on both sides.
    if (wide.size() <= MAX_PATH) {
        nGetPathRoot(szRoot, wide.c_str(), static_cast<int>(wide.size()), nullptr);
        line += "\troot=" + Narrow(szRoot);
    } else {
        line += "\troot=-";
    }
    SplitPath(wide.c_str(), szRoot, szDir, szExt);
    line += "\tsplit=" + Narrow(szRoot) + "|" + Narrow(szDir) + "|" + Narrow(szExt);
    SplitPathW(wide.c_str(), szRoot, szDir, szName, szExt);
    line += "\tsplitw=" + Narrow(szRoot) + "|" + Narrow(szDir) + "|" + Narrow(szName) + "|" + Narrow(szExt);
    line += "\trootlen=" + std::to_string(nRootLength(wide.c_str()));
    std::vector<WCHAR> fold(wide.begin(), wide.end());
    // Folding works in place on a terminated text, and the iterator range copied above does not
    // include the terminator.
    fold.push_back(0);
    FoldDotSegments(fold.data());
    line += "\tfold=" + Narrow(fold.data());
    return line;
}

// Pins the program path, because relative paths are made absolute against its directory and the
// model's answers assume the same one.
class PathOracle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KpCtl_SetProgramPath(u"\\Program Files\\App\\app.exe")); }
    void TearDown() override { KpCtl_SetProgramPath(nullptr); }
};

TEST_F(PathOracle, PathFunctionsFollowTheModel)
{
    std::vector<std::string> paths = GeneratedPaths();
    char szFile[] = "/tmp/kp_pathsXXXXXX";
    // mkstemp fills in the X's, so the name has to be a writable array. Its descriptor is closed
    // because the stream below opens the file again by name.
    int fd = mkstemp(szFile);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The inner scope closes the stream, so the whole list is on disk before the model reads
        // it.
        std::ofstream out(szFile);
        for (const std::string &path : paths)
            out << path << "\n";
    }
    std::vector<std::string> expected = RunModel(szFile);
    unlink(szFile);
    std::vector<std::string> model;
    for (const std::string &line : expected) {
        // rfind with position 0 tests for a prefix. A mismatch line fails the test and is then
        // left out, so the remaining lines still pair with the paths by index.
        EXPECT_NE(line.rfind("NTPATH-MISMATCH", 0), 0u) << line;
        if (line.rfind("NTPATH-MISMATCH", 0) != 0)
            model.push_back(line);
    }
    ASSERT_EQ(model.size(), paths.size()) << "no answer from " << kszPython;
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(Results(paths[i]), model[i]) << "path " << paths[i];
}

TEST(PathOracleWildcard, MatchingFollowsFnmatch)
{
    std::vector<std::string> names, patterns;
    std::string alphabetNames = "ab.", alphabetPatterns = "ab.*?";
    std::vector<std::string> level = {""};
    // Collects the strings of length 0 to 4, shortest first: 121 names here and 781 patterns
    // below. The last level built is discarded. Answers are matched by position, so the model has
    // to enumerate in the same order.
    for (int k = 0; k < 5; ++k) {
        std::vector<std::string> next;
        for (const std::string &s : level) {
            names.push_back(s);
            for (char c : alphabetNames)
                next.push_back(s + c);
        }
        level = next;
    }
    level = {""};
    for (int k = 0; k < 5; ++k) {
        std::vector<std::string> next;
        for (const std::string &s : level) {
            patterns.push_back(s);
            for (char c : alphabetPatterns)
                next.push_back(s + c);
        }
        level = next;
    }
    std::vector<std::string> expected = RunModel("wildcard");
    ASSERT_EQ(expected.size(), patterns.size()) << "no answer from " << kszPython;
    for (size_t i = 0; i < patterns.size(); ++i) {
        // One digit per name, in the order of names, so the position of a difference tells which
        // name was judged differently.
        std::string got;
        std::u16string pattern = Wide(patterns[i]);
        for (const std::string &name : names)
            got += bMatchWildcard(Wide(name).c_str(), pattern.c_str()) ? '1' : '0';
        EXPECT_EQ(got, expected[i]) << "pattern " << patterns[i];
    }
}

} // namespace
