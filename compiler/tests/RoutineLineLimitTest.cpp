/*
 * Routines at the edge of what a line record can carry, through the compile request and the
 * driver.  A record keeps the 1-based line in 16 bits and 65535 marks the routine's end, so a
 * statement on line 65,535 or later cannot be described: such a routine is refused with the one
 * "too complex" message before any analysis (which would otherwise see every later statement at
 * the same clamped line, and wrongly find loop counters still in scope), while a routine of
 * 65,534 lines still compiles to a valid unit, with counted loops or without, and so do empty
 * lines after it.
 */
#include "DriverUnitFixture.h"

#include "frontend/CompileRequest.h"
#include "frontend/CompilerProxy.h"
#include "frontend/MessageFactory.h"

#include <string>

namespace {

class RoutineLineLimitTest : public DriverUnitFixture {
protected:
    /* A routine of exactly nLines lines: a declaration, IF blocks of up to 1,000 lines (an
     * increment and empty lines), and on its last lines either plain increments or counted loops
     * of three lines each (their counters are loop-owned, so every loop declares its own).  The
     * parser's stack holds some 50,000 lines of one flat statement list; a closed block counts as
     * one statement of the list around it. */
    static std::u16string Routine(int nLines, bool bLoops)
    {
        const int nStatementLines = 24;
        std::u16string s = u"x est un entier";
        int nLeft = nLines - 1 - nStatementLines;
        while (nLeft >= 3) {
            const int nEmpty = nLeft - 3 < 997 ? nLeft - 3 : 997;
            s += u"\r\nSI x = 0 ALORS\r\nx++";
            for (int i = 0; i < nEmpty; ++i)
                s += u"\r\n";
            s += u"\r\nFIN";
            nLeft -= nEmpty + 3;
        }
        for (; nLeft > 0; --nLeft)
            s += u"\r\nx++";
        for (int n = 0; n < nStatementLines; n += bLoops ? 3 : 1)
            s += bLoops ? u"\r\nPOUR i = 1 A 2\r\nx++\r\nFIN" : u"\r\nx++";
        return s;
    }

    int MessageCount() const
    {
        auto *pRequest = static_cast<CXCompileRequest *>(m_pRequest);
        auto *pFactory = static_cast<CXMessageFactory *>(pRequest->GetProxy()->Context()->m_pMessageFactory);
        return pFactory->GetCount();
    }
};

} // namespace

TEST_F(RoutineLineLimitTest, RoutinesPastTheLastRecordableLineAreRefusedWithOneMessage)
{
    const struct {
        int nLines;
        bool bLoops;
        int nEmptyAfter; /* empty lines after the routine (they carry no statement) */
        int nAnswer;
    } aRows[] = {
        {65534, false, 0, 1}, {65534, true, 0, 1}, {65534, false, 6, 1},
        {65535, false, 0, 0}, {65540, false, 0, 0}, {65540, true, 0, 0},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(testing::Message() << row.nLines << " lines, loops " << row.bLoops << ", "
                                        << row.nEmptyAfter << " empty lines after");
        std::u16string source = Routine(row.nLines, row.bLoops);
        for (int i = 0; i < row.nEmptyAfter; ++i)
            source += u"\r\n";
        std::vector<BYTE> unit;
        const int nAnswer = Run(source, 0, &unit);
        EXPECT_EQ(nAnswer, row.nAnswer) << ErrorText();
        if (nAnswer != 0) {
            EXPECT_FALSE(unit.empty());
            continue;
        }
        EXPECT_TRUE(unit.empty());
        EXPECT_EQ(ErrorText(), "L'instruction est trop complexe pour \u00eatre analys\u00e9e.");
        EXPECT_EQ(MessageCount(), 1);
    }
}
