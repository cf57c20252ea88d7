/*
 * Relative paths of the setup build (the support library's routines) against a Python model
 * of their rules (support/tests/path_model.py, "relative"), on a generated table: paths and
 * bases of mixed case under the device root, a drive and a share, strict and lax, and every
 * kind of relative start ("." alone, ".\", "..", "..\..\", plain names, absolute paths).
 */
#include "FileSystem.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Both conversions go unit by unit, which loses nothing only because the table is plain ASCII.
std::string Narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }
std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Joins 0 to 4 parts with single backslashes. A relative result can therefore be empty, and an
// absolute one can be the bare root, or the root with a second backslash after it.
std::string RandomPath(std::mt19937 &rng, bool bRelative)
{
    static const char *const kRoots[] = {"\\", "C:\\", "\\\\srv\\share\\", "c:\\"};
    static const char *const kParts[] = {"a", "B", "cd", "Cd", "x.txt", "dir"};
    std::string s = bRelative ? "" : kRoots[rng() % 4];
    const int n = static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            s += "\\";
        s += kParts[rng() % 6];
    }
    if (!bRelative && rng() % 4 == 0)
        s += "\\";
    return s;
}

// The start and the tail are joined with no separator, so ".." and "cd" give "..cd", a plain name
// that only looks like a step up, while "..\" and "cd" give a real one.
std::string RandomRelative(std::mt19937 &rng)
{
    static const char *const kStarts[] = {".", ".\\", "..", "..\\", "..\\..\\", "", "\\abs\\"};
    return std::string(kStarts[rng() % 7]) + (rng() % 3 ? RandomPath(rng, true) : "");
}

TEST(RelativePathOracleTest, MakeAndResolveFollowTheModel)
{
    std::mt19937 rng(1108);
    // For a make row a is the path and b the base; for a resolve row a is the relative path and b
    // the base. The flag is 0 or 1 for make, 0 or 2 for resolve.
    struct Row {
        bool bMake;
        std::string a, b;
        int nFlag;
    };
    std::vector<Row> rows;
    for (int i = 0; i < 1500; ++i) {
        if (i % 2 == 0) {
            std::string path = RandomPath(rng, false), base = RandomPath(rng, false);
            // Two independent draws would seldom share a long prefix, so about a third of the
            // paths are built from the base itself: "C:\a" and "B" give "C:\a\B".
            if (rng() % 3 == 0) /* a path under the base, in another case */
                path = base + (base.empty() || base.back() == '\\' ? "" : "\\") + RandomPath(rng, true);
            if (rng() % 2)
                for (auto &c : path)
                    c = static_cast<char>(rng() % 2 ? toupper(c) : c);
            // Make rows have even i, so i % 10 == 0 gives every fifth of them an empty base.
            rows.push_back({true, path, i % 10 == 0 ? "" : base, static_cast<int>(rng() % 2)});
        } else {
            rows.push_back({false, RandomRelative(rng), RandomPath(rng, false), rng() % 2 ? 0 : 2});
        }
    }
    // Texts of 301 and 262 characters, both beyond the 260 of MAX_PATH, which the random rows
    // never reach.
    rows.push_back({true, "\\" + std::string(300, 'a'), "\\", 0});
    rows.push_back({false, "..\\" + std::string(259, 'b'), "\\a\\c", 0});

    std::string input;
    // Tabs and line ends separate the fields and rows, so no path in the table may contain either.
    for (const auto &r : rows)
        input += std::string(r.bMake ? "make" : "resolve") + "\t" + r.a + "\t" + r.b + "\t" + std::to_string(r.nFlag) + "\n";
    const std::string script = std::string("import sys\nsys.path.insert(0, '") + KP_SUPPORT_TESTS_DIR +
                               "')\nimport path_model\npath_model.relative(sys.argv[1])\n";
    std::string output;
    ASSERT_TRUE(kptest::RunPython(script, input, output));
    std::istringstream lines(output);
    int nChecked = 0;
    for (const auto &r : rows) {
        std::string expected;
        // Answers are matched to rows by order alone, so a missing line ends the test.
        ASSERT_TRUE(std::getline(lines, expected));
        WCHAR sz[MAX_PATH + 16];
        sz[0] = 0;
        const std::u16string a = Wide(r.a), b = Wide(r.b);
        const BOOL bOk = r.bMake ? kpsetup::bMakeRelativePath(sz, a.c_str(), b.c_str(), r.nFlag)
                                 : kpsetup::bResolveRelativePath(sz, a.c_str(), b.c_str(), r.nFlag);
        // After a failure only "0|" is compared, whatever the buffer holds.
        const std::string got = bOk ? "1|" + Narrow(sz) : "0|";
        EXPECT_EQ(got, expected) << (r.bMake ? "make " : "resolve ") << r.a << " | " << r.b << " | " << r.nFlag;
        ++nChecked;
    }
    EXPECT_EQ(nChecked, static_cast<int>(rows.size()));
}

} // namespace
