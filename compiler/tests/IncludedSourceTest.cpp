/*
 * Included sources: EXTERN "file" compiles a file's statements in place, without line records
 * of their own; a file that fails to parse leaves its message and the run-time error code; a
 * missing file, a name that is no text, a file already open on the inclusion path and includes
 * past the compilation's budget give their messages and the compilation goes on.  The files live in a device folder of the test process, named by its
 * id: ctest runs the cases of this file in parallel processes that share the device's \Temp.
 */
#include "ControlStatementFixture.h"

#include "codegen/ControlStatements.h"

#include <kpctl.h>

#include <ctime>
#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace {

/* CPU time of the process: the bound is on the work, which a loaded machine does not
 * stretch as it stretches the wall clock. */
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class IncludedSourceCodes : public ControlStatementCodes {
protected:
    void SetUp() override
    {
        ControlStatementCodes::SetUp();
        /* The parser sessions report through the service's context: into this test's factory. */
        m_pSavedFactory = m_pProxy->Context()->m_pMessageFactory;
        m_pProxy->Context()->m_pMessageFactory = m_pFactory;
        m_folder = "\\Temp\\kpt_include_" + std::to_string(getpid());
        const std::u16string folder(m_folder.begin(), m_folder.end());
        CreateDirectoryW(u"\\Temp", nullptr);
        CreateDirectoryW(folder.c_str(), nullptr);
        char sz[4096];
        ASSERT_NE(KpCtl_HostPath(folder.c_str(), sz, sizeof sz), 0u);
        m_host = sz;
    }
    void TearDown() override
    {
        for (const std::string &s : m_files)
            std::remove((m_host + "/" + s).c_str());
        const std::u16string folder(m_folder.begin(), m_folder.end());
        RemoveDirectoryW(folder.c_str());
        m_pProxy->Context()->m_pMessageFactory = m_pSavedFactory;
        ControlStatementCodes::TearDown();
    }
    /* A file of the folder; its device path as a source would name it. */
    std::string Put(const std::string &sName, const std::string &sText)
    {
        std::ofstream(m_host + "/" + sName, std::ios::binary) << sText;
        m_files.push_back(sName);
        return m_folder + "\\" + sName;
    }
    std::string Include(const std::string &sName) { return "EXTERNE \"" + m_folder + "\\" + sName + "\""; }

    std::string m_folder; /* the device folder, \Temp\kpt_include_<process id> */
    IXMessageFactory *m_pSavedFactory = nullptr;
    std::string m_host;
    std::vector<std::string> m_files;
};

bool bContains(const std::u16string &s, const std::u16string &sPart) { return s.find(sPart) != std::u16string::npos; }

size_t Count(const std::string &s, const std::string &sPart)
{
    size_t n = 0;
    for (size_t i = s.find(sPart); i != std::string::npos; i = s.find(sPart, i + sPart.size()))
        ++n;
    return n;
}

} // namespace

TEST_F(IncludedSourceCodes, StatementsCompileInPlaceWithoutLinesOfTheirOwn)
{
    Put("empty.txt", "");
    Put("two.txt", "STOP\r\nSTOP\r\n");
    Put("outer.txt", Include("two.txt") + "\r\nSTOP\r\n");
    const struct {
        std::string sSource;
        const char *pszCode;
        std::vector<DWORD> lines;
    } aCases[] = {
        /* an empty file: nothing, and no line record beyond the statement's own */
        {"STOP\n" + Include("empty.txt") + "\nSTOP", "F0 00 F0 00 00", {1, 2, 3, 65535}},
        {"STOP\n" + Include("two.txt") + "\nSTOP", "F0 00 F0 00 F0 00 F0 00 00", {1, 2, 3, 65535}},
        {Include("outer.txt") + "\nSTOP", "F0 00 F0 00 F0 00 F0 00 00", {1, 2, 65535}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.sSource);
        const STCompiled r = Run(c.sSource, 1);
        ASSERT_TRUE(r.bParsed);
        EXPECT_EQ(r.messages, std::vector<DWORD>{});
        EXPECT_EQ(r.strCode, c.pszCode);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(m_Context.m_pInclude, nullptr);
    }
}

TEST_F(IncludedSourceCodes, MessagesOfAnIncludedFileNameItsFileAfterANestedOne)
{
    Put("inner.txt", "STOP\r\n");
    Put("outer.txt", Include("inner.txt") + "\r\nSORTIR\r\n");
    const STCompiled r = Run(Include("outer.txt"), 1);
    ASSERT_TRUE(r.bParsed);
    ASSERT_EQ(r.messages, std::vector<DWORD>{MSG_BREAK_OUTSIDE_LOOP});
    EXPECT_TRUE(bContains(r.texts[0], u"outer.txt")) << kptest::Utf8(r.texts[0].c_str());
    EXPECT_FALSE(bContains(r.texts[0], u"inner.txt")) << kptest::Utf8(r.texts[0].c_str());
}

TEST_F(IncludedSourceCodes, ASyntaxErrorBecomesTheStatementsRunTimeError)
{
    Put("bad.txt", "STOP\r\nSI ALORS\r\n");
    const STCompiled r = Run("STOP\n" + Include("bad.txt") + "\nSTOP", 1);
    ASSERT_TRUE(r.bParsed);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_TRUE(bContains(r.texts[0], u"bad.txt")) << kptest::Utf8(r.texts[0].c_str());
    /* One prefix, naming the file's own line of the error. */
    const std::u16string text = r.texts[0];
    EXPECT_EQ(text.find(u"Fichier inclus"), 0u) << kptest::Utf8(text.c_str());
    EXPECT_EQ(text.find(u"Fichier inclus", 1), std::u16string::npos) << kptest::Utf8(text.c_str());
    EXPECT_NE(text.find(u", ligne 2 : "), std::u16string::npos) << kptest::Utf8(text.c_str());
    /* the unit is not handed out; its code: STOP, 7 34 and the message text, STOP */
    const std::vector<BYTE> &unit = Code();
    ASSERT_GE(unit.size(), 2u);
    bool bFound = false;
    for (size_t i = 0; i + 1 < unit.size(); ++i)
        bFound = bFound || (unit[i] == 0xF0 && unit[i + 1] == 0x00 && i + 3 < unit.size() && unit[i + 2] == 0x07 &&
                            unit[i + 3] == 0x22);
    EXPECT_TRUE(bFound) << "no 07 22 after the first STOP";
}

TEST_F(IncludedSourceCodes, MissingFilesAndEndlessNestingAreRefused)
{
    const STCompiled missing = Run(Include("missing.txt") + "\nSORTIR", 1);
    ASSERT_TRUE(missing.bParsed);
    ASSERT_EQ(missing.messages, (std::vector<DWORD>{MSG_INCLUDE_NOT_OPENED, MSG_BREAK_OUTSIDE_LOOP}));
    EXPECT_TRUE(bContains(missing.texts[0], u"missing.txt")) << kptest::Utf8(missing.texts[0].c_str());

    /* a file that includes itself: refused at once, at its second level, and compiling goes on */
    Put("self.txt", Include("self.txt") + "\r\nSTOP\r\n");
    const STCompiled self = Run(Include("self.txt") + "\nSORTIR", 1);
    ASSERT_TRUE(self.bParsed);
    EXPECT_EQ(self.messages, (std::vector<DWORD>{MSG_INCLUDE_NOT_OPENED, MSG_BREAK_OUTSIDE_LOOP}));
    EXPECT_EQ(m_Context.m_pInclude, nullptr);
    EXPECT_EQ(Count(self.strCode, "F0 00"), 1u) << self.strCode;
}

TEST_F(IncludedSourceCodes, AFileOpenOnTheInclusionPathIsRefusedAtOnce)
{
    /* a includes b, which includes A (the same file, named without case) */
    Put("a.txt", Include("b.txt") + "\r\nSTOP\r\n");
    Put("b.txt", Include("A.TXT") + "\r\nSTOP\r\n");
    const STCompiled r = Run(Include("a.txt"), 1);
    ASSERT_TRUE(r.bParsed);
    ASSERT_EQ(r.messages, std::vector<DWORD>{MSG_INCLUDE_NOT_OPENED});
    EXPECT_TRUE(bContains(r.texts[0], u"A.TXT")) << kptest::Utf8(r.texts[0].c_str());
    EXPECT_EQ(Count(r.strCode, "F0 00"), 2u) << r.strCode;
    /* a file included twice one after the other is no cycle */
    Put("c.txt", Include("b2.txt") + "\r\n" + Include("b2.txt") + "\r\n");
    Put("b2.txt", "STOP\r\n");
    const STCompiled twice = Run(Include("c.txt"), 1);
    EXPECT_EQ(twice.messages, std::vector<DWORD>{});
    EXPECT_EQ(twice.strCode, "F0 00 F0 00 00");
}

TEST_F(IncludedSourceCodes, ACompilationSpendsABudgetOfInclusionsAndLines)
{
    /* eight files, each including the next one eight times: 8^8 inclusions without a budget */
    for (int k = 0; k < 8; ++k) {
        std::string sText;
        for (int i = 0; i < 8; ++i)
            sText += (k < 7 ? Include("f" + std::to_string(k + 1) + ".txt") : std::string("STOP")) + "\r\n";
        Put("f" + std::to_string(k) + ".txt", sText);
    }
    const double dStart = ProcessCpuSeconds();
    const STCompiled fan = Run(Include("f0.txt") + "\nSORTIR", 1);
    const double dSeconds = ProcessCpuSeconds() - dStart;
    ASSERT_TRUE(fan.bParsed);
    /* the include that spends the budget says so, naming its file; the later ones are silent */
    ASSERT_EQ(fan.messages, (std::vector<DWORD>{MSG_INCLUDE_NOT_OPENED, MSG_BREAK_OUTSIDE_LOOP}));
    EXPECT_TRUE(bContains(fan.texts[0], u".txt")) << kptest::Utf8(fan.texts[0].c_str());
    EXPECT_LT(dSeconds, 60.0);
    EXPECT_EQ(m_Context.m_pInclude, nullptr);

    /* 30,000 lines, included four times: the fourth inclusion passes the 100,000 lines */
    std::string sLong;
    for (int i = 0; i < 30000; ++i)
        sLong += "\r\n";
    Put("long.txt", sLong + "STOP\r\n");
    const std::string sFour = Include("long.txt") + "\n" + Include("long.txt") + "\n" + Include("long.txt") + "\n";
    const STCompiled lines = Run(sFour + Include("long.txt"), 1);
    ASSERT_TRUE(lines.bParsed);
    ASSERT_EQ(lines.messages, std::vector<DWORD>{MSG_INCLUDE_NOT_OPENED});
    EXPECT_TRUE(bContains(lines.texts[0], u"long.txt")) << kptest::Utf8(lines.texts[0].c_str());
    EXPECT_EQ(Count(lines.strCode, "F0 00"), 3u);
}

/* A file of one long line costs its bytes at every inclusion, which the line budget counts as
 * one line: a compilation also spends at most 8,000,000 bytes of included text. */
TEST_F(IncludedSourceCodes, ACompilationSpendsABudgetOfIncludedBytes)
{
    Put("wide.txt", "SI \"" + std::string(1000000, 'a') + "\" = \"B\" ALORS STOP\r\n");
    std::string sSeven;
    for (int i = 0; i < 7; ++i)
        sSeven += Include("wide.txt") + "\n";
    const STCompiled seven = Run(sSeven, 1);
    ASSERT_TRUE(seven.bParsed);
    EXPECT_EQ(seven.messages, std::vector<DWORD>{});
    /* the eighth inclusion passes the 8,000,000 bytes: refused, naming the file, and the ones
     * after it in silence */
    const STCompiled many = Run(sSeven + Include("wide.txt") + "\n" + sSeven, 1);
    ASSERT_TRUE(many.bParsed);
    ASSERT_EQ(many.messages, std::vector<DWORD>{MSG_INCLUDE_NOT_OPENED});
    EXPECT_TRUE(bContains(many.texts[0], u"wide.txt")) << kptest::Utf8(many.texts[0].c_str());
    EXPECT_TRUE(bContains(many.texts[0], u"8 000 000 octets")) << kptest::Utf8(many.texts[0].c_str());
}

TEST_F(IncludedSourceCodes, ANameThatIsNoTextGives32)
{
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, SESSION_MODE_PROCEDURE, 0);
    session.pCompilerService = m_pProxy;
    CAny number = {1, {}};
    CXVmValue::Init(static_cast<CXVmValue *>(&number.stValue));
    CXVmValue::SetTypedValue(static_cast<CXVmValue *>(&number.stValue), VMTYPE_INT32, 7);
    CXStatementTree tree;
    CLeaf *pName = tree.Leaf(tok::STRING, 3);
    pName->pValue = &number;
    CNod *pStatement = tree.Statement(tok::EXTERN_CODE, 3, tree.Node(nullptr, nullptr, nullptr, pName));
    CompileIncludeStatement(&session, pStatement, nullptr);
    EXPECT_EQ(Numbers(), std::vector<DWORD>{MSG_INCLUDE_NAME_NOT_TEXT});
    CXVmValue::Clear(static_cast<CXVmValue *>(&number.stValue));
}
