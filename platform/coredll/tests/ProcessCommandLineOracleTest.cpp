/*
 * Command-line splitting checked against Python's subprocess.list2cmdline, which quotes
 * arguments for the Microsoft C run time's rules: for each list of arguments Python builds the
 * command line, CreateProcessW hands it to kpt_child.exe, and the child must receive exactly
 * Python's arguments and see the line unchanged in GetCommandLineW.
 */
#include "helpers/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

/* Python prints each case as "L <hex of the line>" then "A <hex of an argument>" lines. */
const char *kScript =
    "import random, subprocess\n"
    "random.seed(2026)\n"
    "pieces = ['a', 'b', ' ', '\\t', '\"', '\\\\', '\\\\\\\\', '\\u00e9', 'x y', '\"\"']\n"
    "for n in range(48):\n"
    "    args = [''.join(random.choice(pieces) for _ in range(random.randint(0, 5)))\n"
    "            for _ in range(random.randint(1, 4))]\n"
    "    print('L', subprocess.list2cmdline(args).encode().hex())\n"
    "    for a in args:\n"
    "        print('A', a.encode().hex())\n";

std::string FromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::u16string Wide(const std::string &utf8)
{
    int cch = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(cch), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], cch);
    return out;
}

struct Case {
    std::string line;
    std::vector<std::string> args;
};

std::vector<Case> CasesFromPython(const std::string &dir)
{
    std::vector<Case> cases;
    std::string script = dir + "/cases.py";
    std::ofstream(script) << kScript;
    std::string command = "/usr/bin/python3 '" + script + "'";
    FILE *pPipe = popen(command.c_str(), "r");
    if (pPipe == nullptr)
        return cases;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pPipe) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (line.compare(0, 2, "L ") == 0)
            cases.push_back(Case{FromHex(line.substr(2)), {}});
        else if (line.compare(0, 2, "A ") == 0 && !cases.empty())
            cases.back().args.push_back(FromHex(line.substr(2)));
    }
    pclose(pPipe);
    return cases;
}

TEST(ProcessCommandLineOracleTest, ChildrenReceivePythonsArguments)
{
    std::string dir = kpt::MakeTempDir("kpt_cmdline");
    ASSERT_FALSE(dir.empty());
    std::vector<Case> cases = CasesFromPython(dir);
    ASSERT_EQ(cases.size(), 48u);
    std::string out = dir + "/args.out";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        unlink(out.c_str());
        std::u16string line = Wide(c.line);
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(kpt::StartChild("args", {{"KPT_OUT", out}}, line.c_str(), &pi));
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, kpt::kChildGuardMs), WAIT_OBJECT_0);
        kpt::EndChild(pi);
        std::string expected;
        for (const std::string &arg : c.args)
            expected += arg + "\n";
        EXPECT_EQ(kpt::ReadHostFile(out), expected + "CMD=" + c.line);
    }
    kpt::RemoveTree(dir);
}

} // namespace
