/*
 * The candidate lists that typing leaves on a routine's nodes are given back as soon as their
 * statement is compiled, not when the tree is freed.  A compiled routine must then carry no
 * element on any node of its statements and leave no record of them on the thread, while its
 * code and messages stay what every statement alone would give (the later statements read
 * only their own nodes' lists; a released list read again would show as a second message or
 * other bytes, and under the address sanitizer as a use after free).
 */
#include "ControlStatementFixture.h"

#include "frontend/NodeElements.h"

namespace {

/* Nodes under pNode (pNode included) that still hold an element. */
size_t nNodesWithElements(const CNod *pNode, int nDepth = 0)
{
    if (!pNode || nDepth > 10000)
        return 0;
    size_t n = pNode->pElement ? 1 : 0;
    for (const CNod *pChild : {pNode->pChild1, pNode->pChild2, pNode->pChild3, pNode->pChild4})
        n += nNodesWithElements(pChild, nDepth + 1);
    return n;
}

class StatementElementsTest : public ControlStatementTest {
protected:
    struct STOutcome {
        std::vector<DWORD> messages;
        std::vector<BYTE> unit;
        size_t nLeftOnNodes = 0;
        size_t nRecordsBefore = 0, nRecordsAfter = 0;
    };
    STOutcome CompileAndLook(const std::string &sSource)
    {
        STOutcome out;
        m_pFactory->Clear();
        CXParsedProcedure parsed(m_pProxy, ProcedureText(sSource));
        CNod *pRoot = parsed.Root();
        EXPECT_NE(pRoot, nullptr) << sSource;
        if (!pRoot)
            return out;
        out.nRecordsBefore = nRecordedNodeElements();
        {
            CXDynamicCompileSession session(&m_Context, parsed.Access());
            PrepareProcedureSession(session, 1);
            CompileUnit(&session, pRoot);
            ReleaseSymbols();
            out.messages = Numbers();
            out.unit = Code();
        }
        out.nRecordsAfter = nRecordedNodeElements();
        out.nLeftOnNodes = nNodesWithElements(pRoot->pChild3);
        return out;
    }
};

} // namespace

TEST_F(StatementElementsTest, CompiledStatementsKeepNoCandidateListsAndTheirCodeIsUnchanged)
{
    /* Declarations, assignments, nested loops with counters they declare, IF, WHILE, SWITCH. */
    const std::string sRoutine =
        "n est un entier\n"
        "t est une chaîne\n"
        "x est un entier\n"
        "x = n * 2 + 1\n"
        "POUR i = 1 A n\n"
        "x = x + i\n"
        "SI x > 3 ALORS\n"
        "n = n - 1\n"
        "SINON\n"
        "t = t + \"a\"\n"
        "FIN\n"
        "FIN\n"
        "TANTQUE n > 0\n"
        "n = n - x\n"
        "FIN\n"
        "SELON x\n"
        "CAS 1\n"
        "x = n\n"
        "AUTRE CAS\n"
        "x = 2\n"
        "FIN\n"
        "POUR i = 1 A 3\n"
        "x += i\n"
        "FIN\n"
        "POUR j = x A n\n"
        "POUR i = j A 3\n"
        "t = t + \"b\"\n"
        "FIN\n"
        "FIN\n"
        "x = x + n";
    const STOutcome first = CompileAndLook(sRoutine);
    EXPECT_EQ(first.messages, std::vector<DWORD>{});
    EXPECT_FALSE(first.unit.empty());
    EXPECT_EQ(first.nLeftOnNodes, 0u) << "a compiled statement still holds a candidate list";
    EXPECT_EQ(first.nRecordsAfter, first.nRecordsBefore) << "records of released nodes were kept";

    /* The same routine again: the lists given back are taken again, with the same result. */
    const STOutcome second = CompileAndLook(sRoutine);
    EXPECT_EQ(second.messages, first.messages);
    EXPECT_EQ(second.unit, first.unit);

    /* Messages that depend on what earlier statements declared are given once each: the
     * counter reused inside its own loop (62), a name unknown after its loop. */
    const struct {
        const char *pszSource;
        std::vector<DWORD> messages;
    } aCases[] = {
        {"POUR j = 1 A 10\nPOUR j = 1 A 3\nFIN\nFIN\nPOUR j = 1 A 2\nFIN", {62}},
        {"POUR j = 1 A 10\nFIN\nPOUR j = 1 A 3\nFIN", {}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        const STOutcome r = CompileAndLook(c.pszSource);
        EXPECT_EQ(r.messages, c.messages);
        EXPECT_EQ(r.nLeftOnNodes, 0u);
    }
    /* Both later uses of the counter say the same, once each. */
    const STOutcome unknownAfter = CompileAndLook("POUR j = 1 A 10\nFIN\nx est un entier\nx = j\nx = j");
    const std::vector<DWORD> &m = unknownAfter.messages;
    ASSERT_FALSE(m.empty());
    ASSERT_EQ(m.size() % 2, 0u) << ::testing::PrintToString(m);
    EXPECT_EQ(std::vector<DWORD>(m.begin(), m.begin() + m.size() / 2), std::vector<DWORD>(m.begin() + m.size() / 2, m.end()));
    EXPECT_EQ(unknownAfter.nLeftOnNodes, 0u);
}
