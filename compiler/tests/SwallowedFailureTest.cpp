/*
 * Sources whose meaning the compiler cannot keep are refused with a message, never compiled
 * into a unit that silently lacks part of them: compiled whole through the request and the
 * driver, as the machine's host drives it.
 */
#include "DriverUnitFixture.h"

#include "frontend/CompileRequest.h"
#include "frontend/CompilerProxy.h"
#include "frontend/MessageFactory.h"

#include <string>
#include <vector>

namespace {

class SwallowedFailureTest : public DriverUnitFixture {
protected:
    CXMessageFactory *Factory() const
    {
        auto *pRequest = static_cast<CXCompileRequest *>(m_pRequest);
        return static_cast<CXMessageFactory *>(pRequest->GetProxy()->Context()->m_pMessageFactory);
    }
    DWORD FirstErrorNumber() const
    {
        IXCompileMessage *pFirst = Factory()->GetFirstError();
        return pFirst ? pFirst->GetNumber() : 0;
    }
};

} // namespace

/* An AVEC block and an #ACTION block have no code of their own: the statements inside them
 * would be missing from the unit.  The compilation fails with message 7 naming the keyword as
 * the program writes it (not the parser's name for its token) at its line, and hands out no
 * unit; the directives the parser alone handles (#LINE, the expected-error note) still compile
 * to nothing, without a message. */
TEST_F(SwallowedFailureTest, AStatementWithoutCodeIsRefusedNotDropped)
{
    const struct {
        const char16_t *pszSource;
        int nAnswer;
        DWORD nMessage;
        const char *pszText; /* the first error's text, for a refusal */
    } aRows[] = {
        {u"i est un entier\nAVEC i FAIRE\ni = 5\nFIN\ni = 2", 0, 7, "Le mot-clé AVEC est inattendu à cet endroit."},
        {u"i est un entier\nAVEC i FAIRE\nFIN", 0, 7, "Le mot-clé AVEC est inattendu à cet endroit."},
        {u"i est un entier\n#ACTION = \"a\"\ni = 5\n#FIN\ni = 2", 0, 7, "Le mot-clé #ACTION est inattendu à cet endroit."},
        {u"#LINE 40\ni est un entier\ni = 2", 1, 0, ""},
        {u"#ErreurCompilationAttendue = 501\ni est un entier\ni = 2", 1, 0, ""},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszSource));
        std::vector<BYTE> unit;
        EXPECT_EQ(Run(row.pszSource, COMPILE_MODE_UNIT, &unit), row.nAnswer);
        EXPECT_EQ(unit.empty(), row.nAnswer == 0);
        EXPECT_EQ(FirstErrorNumber(), row.nMessage);
        if (row.nMessage) {
            EXPECT_EQ(ErrorText(), row.pszText);
            STMessagePosition pos{};
            Factory()->GetFirstError()->GetPosition(&pos);
            EXPECT_EQ(pos.nStartLine, 1);
        }
    }
}
