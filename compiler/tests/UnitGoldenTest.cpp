/*
 * Whole units byte for byte against the golden units that the Python model of the writer
 * (tools/unit_model.py) makes from golden/recipes.json.  Each row here builds the recipe of the
 * same name through the compiler; every unit must also pass the verifier.
 */
#include "CodegenFixture.h"

#include "TextCore.h"
#include "UnitVerifier.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

// Compiles small inputs into units, compares the bytes with stored files and runs the verifier
// over both. Each table row pairs a file name with a function that prepares a fresh session and
// compiles. The result is read back through UnitBytes, which takes no session, so a unit is copied
// out before the next row compiles. The second test judges the stored files without compiling, so
// a failure there points at the files or the verifier and not at the compiler.
class UnitGoldenTest : public CodegenFixture {};

// A file that cannot be opened gives an empty vector, not an error. The first test asserts on that
// by name; in the second the verifier has to refuse zero bytes, so a missing file fails there too.
std::vector<BYTE> ReadGolden(const std::string &strName)
{
    std::ifstream file(std::string(KP_UNIT_GOLDEN_DIR) + "/" + strName + ".unit", std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/* A watch unit of one literal, the value set by the row. */
void WatchLiteral(CXTestSession &session, DWORD nMode, const std::function<void(CXVmValue *)> &set)
{
    session.nMode = nMode;
    CXTreeBuilder tree;
    CXVmValue *pValue = nullptr;
    // The node comes first, because Literal hands back the value that set then fills; the compile
    // has to come last.
    CNod *pRoot = tree.Literal(&pValue);
    set(pValue);
    CompileBlockUnit(&session, pRoot);
}

void SetOne(CXVmValue *pValue)
{
    CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, 1);
}

void EmptyRoutine(CXTestSession &session)
{
    // The mode stays at the session's default. A row that needs variables puts them into the
    // session before calling this.
    CXTreeBuilder tree;
    CompileUnit(&session, tree.Node(tree.Node(), tree.Node(), tree.Node(), tree.Node()));
}

TEST_F(UnitGoldenTest, UnitsMatchTheModelByteForByte)
{
    // A session holds just the address of such a record, so both are declared outside the rows and
    // outlive the sessions of the loop. 17, 34 and 51 differ, so two swapped words would change
    // the bytes.
    const STUnitElement elementP = {u"P", u"P", 17, 34, 51, 0};
    const STUnitElement element101 = {u"P", u"P", 0, 0, 0, 0x101};
    struct STRow {
        const char *pszName;
        std::function<void(CXTestSession &)> build;
    };
    const STRow aRows[] = {
        {"watch_literal_1", [](CXTestSession &s) { WatchLiteral(s, SESSION_MODE_WATCH, SetOne); }},
        {"watch_literal_abc", [](CXTestSession &s) { WatchLiteral(s, SESSION_MODE_WATCH3, [](CXVmValue *v) { SetText(v, u"abc"); }); }},
        {"watch_null", [](CXTestSession &s) { WatchLiteral(s, SESSION_MODE_WATCH, [](CXVmValue *v) { SetOne(v); v->wType |= VMTYPE_NULL; }); }},
        {"watch_true", [](CXTestSession &s) { WatchLiteral(s, SESSION_MODE_WATCH, [](CXVmValue *v) { CXVmValue::SetBoolean(v, 1); }); }},
        {"watch_ansi_mode_text", [](CXTestSession &s) {
             s.nOptions = SESSION_OPTION_ANSI_STRINGS;
             WatchLiteral(s, SESSION_MODE_WATCH, [](CXVmValue *v) { SetText(v, u"ab"); });
         }},
        {"empty_routine", EmptyRoutine},
        {"code_empty_statement", [](CXTestSession &s) {
             s.nMode = SESSION_MODE_CODE;
             CXTreeBuilder tree;
             CompileUnitCode(&s, tree.Node(tree.Node(), tree.Node()));
         }},
        {"watch_element_p", [&](CXTestSession &s) { s.pUnitElement = &elementP; WatchLiteral(s, SESSION_MODE_WATCH, SetOne); }},
        {"watch_element_kind_101", [&](CXTestSession &s) { s.pUnitElement = &element101; WatchLiteral(s, SESSION_MODE_WATCH, SetOne); }},
        {"routine_frame", [](CXTestSession &s) {
             const CXTypeDesc integer = {8, 0};
             const CXTypeDesc text10 = {16, 10};
             auto *pCount = new CXVariableSymbol(u"Count", &integer, 0);
             pCount->nIndex = 0;
             pCount->bMode = 1;
             auto *pName = new CXVariableSymbol(u"name", &text10, 0);
             pName->nIndex = 1;
             auto *pGlobal = new CXVariableSymbol(u"G", &text10, 0);
             pGlobal->nIndex = 0;
             s.RoutineVariables.AppendPtr(pCount);
             s.RoutineVariables.AppendPtr(pName);
             s.UnitVariables.AppendPtr(pGlobal);
             const STParameterRecord record = {1, 0, 0, 0};
             s.ParameterRecords.Append(&record);
             s.nParameterCount = 1;
             // 26 fits a 4-byte integer followed by ten UTF-16 characters and a closing zero: 4 +
             // 22.
             s.nFrameSize = 26;
             EmptyRoutine(s);
             // The routine's symbols remain the test's to delete after the compile. pGlobal went
             // into UnitVariables and is not deleted here.
             delete pCount;
             delete pName;
         }},
        {"watch_references", [](CXTestSession &s) {
             auto Element = [](DWORD dwForm, DWORD dwCategory, const WCHAR *pszName, int64_t a, int64_t b) {
                 // The records and their texts are allocated one by one and handed to the
                 // session's lists; nothing in this test frees them.
                 auto *p = static_cast<STElementRef *>(std::calloc(1, sizeof(STElementRef)));
                 *p = {dwForm, dwCategory, pszName ? pszDuplicate(pszName) : nullptr, nullptr, a, b};
                 return p;
             };
             s.ElementRefs.AppendPtr(Element(0, 7, u"Win", 0, 0));
             s.ElementRefs.AppendPtr(Element(1, 8, nullptr, -2, 0));
             s.ElementRefs.AppendPtr(Element(2, 9, nullptr, 0, 1));
             s.ElementRefs.AppendPtr(Element(5, 10, nullptr, 0, 0));
             auto *pNamed = static_cast<STExternalRef *>(std::calloc(1, sizeof(STExternalRef)));
             *pNamed = {0x50000001, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, pszDuplicate(u"Proc"), nullptr, {0, 0}};
             auto *pNumbered = static_cast<STExternalRef *>(std::calloc(1, sizeof(STExternalRef)));
             *pNumbered = {0, 0x1E0000, 4, 5, nullptr, nullptr, {0, 0}};
             s.ExternalRefs.AppendPtr(pNamed);
             s.ExternalRefs.AppendPtr(pNumbered);
             WatchLiteral(s, SESSION_MODE_WATCH, SetOne);
         }},
    };
    for (const STRow &row : aRows) {
        CXTestSession session;
        row.build(session);
        ASSERT_FALSE(session.bUnitFailed()) << row.pszName << ": " << session.pszFailReason();
        const std::vector<BYTE> unit = UnitBytes();
        const std::vector<BYTE> golden = ReadGolden(row.pszName);
        ASSERT_FALSE(golden.empty()) << row.pszName;
        EXPECT_EQ(Hex(unit), Hex(golden)) << row.pszName;
        const STUnitVerdict verdict = VerifyUnit(unit.data(), unit.size());
        EXPECT_TRUE(verdict.bValid) << row.pszName << ": " << verdict.strReason << " at " << verdict.nOffset;
    }
}

TEST_F(UnitGoldenTest, EveryGoldenUnitVerifies)
{
    // The names are listed by hand, so a new row in the table above has to be added here as well.
    for (const char *pszName : {"watch_literal_1", "watch_literal_abc", "watch_null", "watch_true",
                                "watch_ansi_mode_text", "empty_routine", "code_empty_statement", "watch_element_p",
                                "watch_element_kind_101", "routine_frame", "watch_references"}) {
        const std::vector<BYTE> golden = ReadGolden(pszName);
        const STUnitVerdict verdict = VerifyUnit(golden.data(), golden.size());
        EXPECT_TRUE(verdict.bValid) << pszName << ": " << verdict.strReason << " at " << verdict.nOffset;
    }
}

} // namespace
