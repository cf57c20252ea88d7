/*
 * The MIME reader against Python's email package (tools/mime_oracle.py: the tree, transfer
 * decoding and header words from Python, the reader's own naming and text rules on top).
 *
 * A seeded generator writes about a thousand messages (multiparts nested to depth 5, every
 * transfer encoding, seven charsets, B and Q words in both cases and folded, quoted display
 * names with commas, attachments named every way the reader reads names, priorities,
 * sensitivity, receipts); every field must agree.  The hand-made hostile files may differ only
 * in the fields listed for each, each for the rule named beside it; the four large hostile
 * shapes (10,000 levels, 50,000 parts named a.txt, 200,000 addresses, a 16 MB header line),
 * made on the fly, must agree whole: the reader's bounds (100 levels, 4,096 attachments) are
 * its own rules, which the oracle applies too.
 */
#include "FuzzStringAllocator.h"
#include "HostileShapes.h"
#include "MimeDump.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

/* Field name -> values in order, per file, from JSON lines of both dumps. */
using Fields = std::map<std::string, std::vector<std::string>>;

std::map<std::string, Fields> ParseDump(const std::string &text)
{
    std::map<std::string, Fields> files;
    std::istringstream in(text);
    std::string line, file;
    while (std::getline(in, line)) {
        size_t f = line.find("\"field\": \"");
        size_t v = line.find("\"value\": \"");
        if (f == std::string::npos || v == std::string::npos)
            continue;
        std::string field = line.substr(f + 10, line.find('"', f + 10) - f - 10);
        std::string value = FromHex(line.substr(v + 10, line.find('"', v + 10) - v - 10));
        if (field == "file")
            file = value;
        else
            files[file][field].push_back(value);
    }
    return files;
}

std::set<std::string> Differences(const Fields &a, const Fields &b)
{
    std::set<std::string> out;
    for (const auto &f : a) {
        auto it = b.find(f.first);
        if (it == b.end() || it->second != f.second)
            out.insert(f.first);
    }
    for (const auto &f : b) {
        if (!a.count(f.first))
            out.insert(f.first);
    }
    return out;
}

std::vector<std::string> Files(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".eml")
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/* Python's dump of the files (the script run on a list file). */
std::string PythonDump(const std::string &dir, const std::vector<std::string> &names)
{
    std::string list;
    for (const std::string &name : names)
        list += dir + "/" + name + "\n";
    const std::string script = "import sys, runpy\n"
                               "sys.argv = ['mime_oracle.py', 'dump'] + open(sys.argv[1]).read().split('\\n')[:-1]\n"
                               "runpy.run_path('" KP_MIME_TOOLS_DIR "/mime_oracle.py', run_name='__main__')\n";
    std::string output;
    EXPECT_TRUE(kptest::RunPython(script, list, output));
    return output;
}

class MimeParserOracle : public ::testing::Test {
protected:
    void SetUp() override { SetStringAllocator(&m_allocator); }
    kpfuzz::HeapAllocator m_allocator;
};

TEST_F(MimeParserOracle, GeneratedCorpusAgreesFieldForField)
{
    char szDir[] = "/tmp/kpt_mime_genXXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    const std::string dir = szDir;
    std::string ignored;
    const std::string generate = "import sys, runpy\n"
                                 "sys.argv = ['mime_oracle.py', 'generate', '" +
                                 dir + "', '20261214', '1000']\n"
                                       "runpy.run_path('" KP_MIME_TOOLS_DIR "/mime_oracle.py', run_name='__main__')\n";
    ASSERT_TRUE(kptest::RunPython(generate, "", ignored));
    std::vector<std::string> names = Files(dir);
    ASSERT_EQ(names.size(), 1000u);

    std::map<std::string, Fields> python = ParseDump(PythonDump(dir, names));
    ASSERT_EQ(python.size(), names.size());
    int nAttachments = 0, nTexts = 0, nHtml = 0;
    for (const std::string &name : names) {
        std::map<std::string, Fields> ours = ParseDump(kpmime::DumpMessage(ReadFile(dir + "/" + name), name.c_str()));
        const Fields &mine = ours[name];
        EXPECT_EQ(Differences(python[name], mine), std::set<std::string>()) << name;
        nAttachments += static_cast<int>(mine.count("name") ? mine.at("name").size() : 0);
        nTexts += !mine.at("plain8").front().empty();
        nHtml += !mine.at("html").front().empty();
        unlink((dir + "/" + name).c_str());
    }
    rmdir(dir.c_str());
    /* The corpus reaches every kind of leaf. */
    EXPECT_GT(nAttachments, 500);
    EXPECT_GT(nTexts, 300);
    EXPECT_GT(nHtml, 100);
}

struct HostileRow {
    const char *pszFile;
    std::set<std::string> fields; /* the fields that may differ from Python's */
    const char *pszRule;          /* why they do */
};

TEST_F(MimeParserOracle, HostileFilesDifferOnlyAsListed)
{
    const HostileRow rows[] = {
        {"boundary_empty.eml", {"text", "plain8"}, "an empty boundary is none: the whole body is text"},
        {"boundary_inside_line.eml", {"text", "plain8"}, "a delimiter is found anywhere, also inside a line"},
        {"boundary_missing.eml", {"text", "plain8"}, "text before the first delimiter is preamble: nothing read"},
        {"boundary_spaces.eml", {"text", "plain8"},
         "\"BOUNDARY =\" then a blank: the quote ends an empty value, so no boundary"},
        {"deep_ten.eml", {"text", "plain8"}, "a part without closing delimiter keeps its last line end"},
        {"name_unclosed_quote.eml", {"name"}, "an unclosed quoted name ends at the line end, quote dropped"},
        {"nul_in_header.eml", {"from", "subject"}, "header texts are NUL-terminated: a NUL ends them"},
        {"part_without_blank.eml", {"text", "plain8"}, "a part without a blank line after its headers is skipped"},
        {"qp_cut_equals.eml", {"text", "plain8"}, "a final \"=\" is copied as it stands"},
    };
    const std::string dir = KP_MIME_HOSTILE_DIR;
    std::vector<std::string> names = Files(dir);
    ASSERT_GE(names.size(), 40u);
    std::map<std::string, Fields> python = ParseDump(PythonDump(dir, names));
    for (const std::string &name : names) {
        std::set<std::string> allowed;
        for (const HostileRow &row : rows) {
            if (name == row.pszFile)
                allowed = row.fields;
        }
        std::map<std::string, Fields> ours = ParseDump(kpmime::DumpMessage(ReadFile(dir + "/" + name), name.c_str()));
        std::set<std::string> diff = Differences(python[name], ours[name]);
        for (const std::string &field : diff)
            EXPECT_TRUE(allowed.count(field)) << name << ": " << field << " differs";
        /* A listed difference that vanished is reported too, so that the table stays true. */
        EXPECT_EQ(diff.empty(), allowed.empty()) << name;
    }
}

TEST_F(MimeParserOracle, LargeHostileShapesAgreeWithPython)
{
    struct Shape {
        const char *pszFile;
        std::string text;
    };
    const Shape shapes[] = {
        {"nesting_10000.eml", hostile::Nesting(10000)},
        {"a_txt_50000.eml", hostile::SameNamedParts(50000)},
        {"to_200000.eml", hostile::ManyAddresses(200000)},
        {"subject_16mb.eml", hostile::HugeHeaderLine(16)},
    };
    char szDir[] = "/tmp/kpt_mime_bigXXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    const std::string dir = szDir;
    std::vector<std::string> names;
    for (const Shape &shape : shapes) {
        std::ofstream(dir + "/" + shape.pszFile, std::ios::binary) << shape.text;
        names.push_back(shape.pszFile);
    }
    std::map<std::string, Fields> python = ParseDump(PythonDump(dir, names));
    for (const Shape &shape : shapes) {
        std::map<std::string, Fields> ours = ParseDump(kpmime::DumpMessage(shape.text, shape.pszFile));
        const Fields &mine = ours[shape.pszFile];
        EXPECT_EQ(Differences(python[shape.pszFile], mine), std::set<std::string>()) << shape.pszFile;
        unlink((dir + "/" + shape.pszFile).c_str());
    }
    rmdir(dir.c_str());
    /* What the bounds keep, so that agreement is not agreement on nothing. */
    EXPECT_EQ(python["a_txt_50000.eml"]["name"].size(), 4096u);
    EXPECT_EQ(python["to_200000.eml"]["to"].size(), 200000u);
    EXPECT_EQ(python["subject_16mb.eml"]["subject"].front().size(), size_t(16) << 20);
}

} // namespace
