/*
 * Path emission and the final forms of a path, on candidate lists built by hand: the steps'
 * own code by kind, the local variable that leaves a placeholder for the step after it, the
 * early exits that land at the path's end, the element-reference records, and the refusals of
 * the final forms with their message numbers.  A session that records its messages stands in
 * for a compilation (a message also compiles "07 22" and its text into the code).
 */
#include "CodegenFixture.h"

#include "analysis/PathComponent.h"
#include "session/IdentifierKey.h"
#include "session/CompiledUnit.h"
#include "codegen/PathEmission.h"
#include "codegen/PathFinalForms.h"

#include <cstdlib>

#include "vmcompiler.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class PathEmissionTest : public CodegenFixture {
protected:
    void SetUp() override
    {
        CodegenFixture::SetUp();
        EmptyCodeBuffers();
        CodeGen_ClearFailures();
    }
    void TearDown() override
    {
        for (CXPathComponentList *pList : m_apLists)
            pList->Release();
        CodegenFixture::TearDown();
    }

    /* A list of steps {kind, name, target}; the last step is current. */
    CXPathComponentList *List(std::initializer_list<std::tuple<int, const WCHAR *, void *>> steps)
    {
        CXPathComponentList *pList = CXPathComponentList::New(FALSE, FALSE, FALSE);
        for (const auto &step : steps)
            pList->AppendComponent(std::get<0>(step), std::get<1>(step), std::get<2>(step));
        m_apLists.push_back(pList);
        return pList;
    }
    std::vector<DWORD> Messages(const CXTestSession &session) const
    {
        std::vector<DWORD> a;
        for (const STReported &r : session.m_aReported)
            a.push_back(r.dwNumber);
        return a;
    }

    std::vector<CXPathComponentList *> m_apLists;
};

const CXTypeDesc kInteger = {8, 0};

/* Code that ends with a message compiled as a run-time error: 07 22 and an 8-byte text
 * operand, and nothing after it. */
bool bEndsWithRuntimeError(const std::vector<BYTE> &code)
{
    return code.size() >= 10 && code[code.size() - 10] == 0x07 && code[code.size() - 9] == 0x22;
}

TEST_F(PathEmissionTest, LocalVariableTakesEachFinalForm)
{
    CXVariableSymbol integer(u"n", &kInteger, 0);
    integer.nIndex = 3;
    CXVariableSymbol untyped(u"u", &kInteger, 0);
    untyped.nIndex = 3;
    untyped.bMode = 2;
    struct STRow {
        const char *pszWhat;
        CXVariableSymbol *pSymbol;
        std::function<void(CXCompileSession *, CXPathComponentList *)> emit;
        const char *pszCode;
    };
    const STRow aRows[] = {
        {"value", &integer, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathValue(s, l, 0); }, "A2 03 00"},
        {"element", &integer, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathValue(s, l, 1); },
         "40 00 00 00 00 03 00"},
        {"untyped value", &untyped, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathValue(s, l, 0); }, "9D 03 00"},
        {"reference", &integer, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathReference(s, l, 0); }, "9E 03 00"},
        {"++", &integer, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathOperator(s, l, 38, 0); }, "D8 03 00"},
        {"--", &integer, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathOperator(s, l, 39, 0); }, "DB 03 00"},
        {"++ untyped", &untyped, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathOperator(s, l, 38, 0); }, "9F 03 00"},
        {"-- untyped", &untyped, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathOperator(s, l, 39, 0); }, "A0 03 00"},
        {"+=", &integer, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathOperator(s, l, 12, 0); },
         "40 00 00 00 00 03 00 0C"},
        {"7 20", &integer, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathOperator(s, l, 7, 20); },
         "40 00 00 00 00 03 00 07 14"},
        {"<=", &integer, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathOperation(s, l, 52, 552, nullptr); },
         "40 00 00 00 00 03 00 07 34"},
        {"&", &integer, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathArgumentForm(s, l, nullptr); },
         "40 00 00 00 00 03 00 48"},
    };
    for (const STRow &row : aRows) {
        SCOPED_TRACE(row.pszWhat);
        CXTestSession session;
        EmptyCodeBuffers();
        row.emit(&session, List({{PC_LOCAL, u"n", row.pSymbol}}));
        EXPECT_EQ(Hex(CodeBytes()), row.pszCode);
        EXPECT_TRUE(session.m_aReported.empty());
    }
}

TEST_F(PathEmissionTest, FinalFormsRefuseWhatTheyCannotTake)
{
    static const STHostFunctionDesc routine = {0, nullptr, 5, 0};
    static const STHostFunctionDesc assignable = {0, nullptr, 52, '$'};
    struct STRow {
        const char *pszWhat;
        int nKind;
        const void *pTarget;
        std::function<void(CXCompileSession *, CXPathComponentList *)> emit;
        std::vector<DWORD> messages;
    };
    auto reference = [](CXCompileSession *s, CXPathComponentList *l) { EmitPathReference(s, l, 0); };
    auto increment = [](CXCompileSession *s, CXPathComponentList *l) { EmitPathOperator(s, l, 38, 0); };
    const STRow aRows[] = {
        {"named constant", 5, nullptr, reference, {601}},
        {"constant member", 83, nullptr, reference, {601}},
        {"602", 7, nullptr, reference, {602}},
        {"603", 12, nullptr, reference, {603}},
        {"routine", 13, &routine, reference, {606}},
        {"routine $52", 13, &assignable, reference, {}},
        {"call by name", 79, nullptr, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathOperator(s, l, 38, 0); }, {606}},
        {"method", 17, nullptr, reference, {607}},
        {"loop counter", 119, nullptr, increment, {607}},
        {"604", 24, nullptr, increment, {604}},
        {"605", 45, nullptr, increment, {605}},
        {"constant by operator", 6, nullptr, increment, {601}},
        {"routine as a value", 17, nullptr, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathValue(s, l, 0); }, {1060}},
        {"member routine as a value", 100, nullptr, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathValue(s, l, 0); }, {1060}},
        {"argument form", 7, nullptr, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathArgumentForm(s, l, nullptr); }, {529}},
        {"operation", 7, nullptr, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathOperation(s, l, 52, 552, nullptr); }, {552}},
        {"operation 53 on 24", 24, nullptr, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathOperation(s, l, 53, 553, nullptr); }, {553}},
    };
    for (const STRow &row : aRows) {
        SCOPED_TRACE(row.pszWhat);
        CXTestSession session;
        EmptyCodeBuffers();
        row.emit(&session, List({{row.nKind, u"K", const_cast<void *>(row.pTarget)}}));
        EXPECT_EQ(Messages(session), row.messages);
        if (!row.messages.empty()) {
            EXPECT_TRUE(bEndsWithRuntimeError(CodeBytes())) << Hex(CodeBytes());
        } else {
            EXPECT_EQ(Hex(CodeBytes()), "");
        }
    }
}

TEST_F(PathEmissionTest, RoutineNamesBecomeTheirTextWhenAskedFor)
{
    CXTestSession session;
    EmitPathValue(&session, List({{17, u"Go", nullptr}}), PATH_FLAG_ROUTINE_TEXT);
    const std::vector<BYTE> code = CodeBytes();
    ASSERT_EQ(code.size(), 11u);
    EXPECT_EQ(Hex(std::vector<BYTE>(code.begin(), code.begin() + 3)), "07 43 00");
    EXPECT_TRUE(session.m_aReported.empty());
    /* The text ":Go" went into the pool. */
    const std::u16string pool(reinterpret_cast<const char16_t *>(gpConstantPool->pData + 8), 3);
    EXPECT_EQ(pool, u":Go");
}

/* A local before an indexed last step (36, 54, 156, 181) leaves the distance to the opcode that
 * consumes it in its placeholder, in every final form: the machine follows that distance, so a
 * 0 left behind (as the compound assignments, the two-byte operations and the argument form
 * once left it) would send it into the distance word.  The indexed step's own code (36 and 156
 * open with opcode 28) stands between the two.  After a step that is not a local there is no
 * placeholder. */
TEST_F(PathEmissionTest, AnIndexedLastStepPatchesTheLocalBeforeIt)
{
    CXVariableSymbol array(u"t", &kInteger, 0);
    array.nIndex = 1;
    enum Form { VALUE, ELEMENT, REFERENCE, OPERATOR, OPERATION, ARGUMENT };
    struct STRow {
        int nFirstKind;
        int nIndexedKind;
        Form form;
        const char *pszCode;
    };
    const STRow aRows[] = {
        {PC_LOCAL, 54, VALUE, "40 06 00 00 00 01 00 EA 02"},
        {PC_LOCAL, 54, REFERENCE, "40 06 00 00 00 01 00 EB 02"},
        {PC_LOCAL, 181, VALUE, "40 06 00 00 00 01 00 EA 02"},
        {PC_LOCAL, 36, VALUE, "40 07 00 00 00 01 00 1C EA 02"},
        {PC_LOCAL, 156, REFERENCE, "40 07 00 00 00 01 00 1C EB 02"},
        {PC_LOCAL, 36, ELEMENT, "40 07 00 00 00 01 00 1C 22 02"},
        {PC_LOCAL, 54, OPERATOR, "40 06 00 00 00 01 00 22 02 0C"},
        {PC_LOCAL, 36, OPERATOR, "40 07 00 00 00 01 00 1C 22 02 0D"},
        {PC_LOCAL, 156, OPERATOR, "40 07 00 00 00 01 00 1C 22 02 07 14"},
        {PC_LOCAL, 181, OPERATOR, "40 06 00 00 00 01 00 22 02 0C"},
        {PC_LOCAL, 54, OPERATION, "40 06 00 00 00 01 00 22 02 07 34"},
        {PC_LOCAL, 181, ARGUMENT, "40 06 00 00 00 01 00 22 02 48"},
        {77, 54, VALUE, "50 00 00 EA 02"},
        {77, 54, OPERATOR, "50 00 00 22 02 0C"},
    };
    for (const STRow &row : aRows) {
        SCOPED_TRACE(std::to_string(row.nIndexedKind) + " form " + std::to_string(row.form) + ": " + row.pszCode);
        CXTestSession session;
        EmptyCodeBuffers();
        CXPathComponentList *pList = List({{row.nFirstKind, u"t", &array}, {row.nIndexedKind, u"", nullptr}});
        pList->Current()->nValue = 2;
        switch (row.form) {
        case VALUE: EmitPathValue(&session, pList, 0); break;
        case REFERENCE: EmitPathReference(&session, pList, 0); break;
        case ELEMENT: EmitPathValue(&session, pList, PATH_FLAG_ELEMENT); break;
        case OPERATOR:
            EmitPathOperator(&session, pList, row.nIndexedKind == 36 ? 0x0D : row.nIndexedKind == 156 ? 0x07 : 0x0C,
                             0x14);
            break;
        case OPERATION: EmitPathOperation(&session, pList, 0x34, 552, nullptr); break;
        case ARGUMENT: EmitPathArgumentForm(&session, pList, nullptr); break;
        }
        EXPECT_EQ(Hex(CodeBytes()), row.pszCode);
        EXPECT_TRUE(Messages(session).empty());
    }
}

TEST_F(PathEmissionTest, StepsEmitTheirOwnCode)
{
    struct STRow {
        int nKind;
        DWORD dwOptions;
        const char *pszCode;
    };
    const STRow aRows[] = {
        {57, 0, "01 00"}, {58, 0, "01 01"}, {59, 0, "01 05"}, {60, 0, "01 02"}, {61, 0, "01 04"},
        {62, 0, "01 06"}, {63, 0, "01 03"}, {128, 0, "01 07"}, {178, 0, "01 08"},
        {70, 0, "4B 08 01 01 00 00 00 00 00 00 00 00 00 00 00"},
        {171, SESSION_OPTION_ANSI_STRINGS, "A3 13 00 00 00"}, {171, 0, "A3 10 00 00 00"},
        {172, SESSION_OPTION_ANSI_STRINGS, "A3 11 00 00 00"}, {172, 0, "A3 51 00 00 00"},
        {4, 0, "4B 34 00 00 00"}, {127, 0, "4B 33 00 00 00"},
        {64, 0, "45 01 00 00 00 00 00 00 00 00"},
        {90, 0, "1B 06"}, {96, 0, "1C"}, {161, 0, "1C 24"}, {65, 0, "07 00"}, {66, 0, "07 01"},
        {115, 0, "EF 01"}, {68, 0, "3B"}, {44, 0, "07 22"}, {98, 0, "07 22"},
    };
    for (const STRow &row : aRows) {
        SCOPED_TRACE(row.nKind);
        CXTestSession session;
        session.nOptions = row.dwOptions;
        EmptyCodeBuffers();
        EmitPathComponents(&session, List({{row.nKind, u"", nullptr}}), 0);
        const std::string sCode = Hex(CodeBytes());
        EXPECT_EQ(sCode.substr(0, std::string(row.pszCode).size()), row.pszCode);
    }
}

TEST_F(PathEmissionTest, TooManyIndexesAreReportedAndStillEmitted)
{
    CXTreeBuilder tree;
    CNod *pChain = tree.Node();
    for (int i = 0; i < 3; ++i) {
        CXVmValue *pValue = nullptr;
        CNod *pLiteral = tree.Literal(&pValue);
        CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, 7);
        pChain = tree.Node(pLiteral, pChain);
    }
    CXTestSession session;
    CXPathComponentList *pList = List({{77, u"t", nullptr}, {54, u"", pChain}});
    pList->Current()->nValue = 3;
    pList->Current()->nFlags = 2;
    EmitPathComponents(&session, pList, 0);
    EXPECT_EQ(Messages(session), std::vector<DWORD>{117});
    EXPECT_EQ(Hex(CodeBytes()).substr(0, 44), "50 00 00 A3 07 00 00 00 A3 07 00 00 00 A3 07");
    EXPECT_EQ(pList->Current()->nValue, 3);
}

/* The operands before the path come from its last step down: those of c, then b, then a. */
TEST_F(PathEmissionTest, OperandsBeforeThePathComeFromTheLastStepDown)
{
    CXTreeBuilder tree;
    auto literal = [&](int n) {
        CXVmValue *pValue = nullptr;
        CNod *pNode = tree.Literal(&pValue);
        CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, n);
        return pNode;
    };
    CXTestSession session;
    CXPathComponentList *pList = List({{67, u"a", nullptr}, {67, u"b", nullptr}, {67, u"c", nullptr}});
    for (int i = 0; i < 3; ++i)
        pList->At(i)->pOperand = literal(i + 1);
    EmitPathComponents(&session, pList, 0);
    EXPECT_EQ(Hex(CodeBytes()), "A3 03 00 00 00 07 01 A3 02 00 00 00 07 01 A3 01 00 00 00 07 01");
    EXPECT_EQ(pList->nCurrent, 2);
}

/* A routine step's argument chain longer than 40 announces its count first. */
TEST_F(PathEmissionTest, MoreThanFortyArgumentsAreCountedFirst)
{
    static const STHostFunctionDesc routine = {0, nullptr, 5, 1};
    for (int nArguments : {40, 41}) {
        SCOPED_TRACE(nArguments);
        CXTreeBuilder tree;
        CNod *pChain = tree.Node();
        for (int i = 0; i < nArguments; ++i) {
            CXVmValue *pValue = nullptr;
            CNod *pLiteral = tree.Literal(&pValue);
            CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, 1);
            pChain = tree.Node(pLiteral, pChain);
        }
        CXTestSession session;
        EmptyCodeBuffers();
        CXPathComponentList *pList = List({{14, u"f", const_cast<STHostFunctionDesc *>(&routine)}});
        pList->Current()->pOperand = pChain;
        EmitPathComponents(&session, pList, 0);
        const std::string sCode = Hex(CodeBytes());
        EXPECT_EQ(sCode.rfind("07 3D 29 00 00 00", 0) == 0, nArguments == 41) << sCode.substr(0, 40);
    }
}

TEST_F(PathEmissionTest, EarlyExitsLandAtThePathsEnd)
{
    struct STRow {
        BYTE bFamily;
        WORD wNumber;
        const char *pszCode;
    };
    const STRow aRows[] = {
        {0, 133, "07 0E 02 00 00 00 01 00"},
        {0, 268, "07 46 02 00 00 00 01 00"},
        {0, 273, "07 46 02 00 00 00 01 00"},
        {0, 303, "07 46 02 00 00 00 01 00"},
        {'6', 9, "07 33 02 00 00 00 01 00"},
        {0, 270, "07 46 02 00 00 00 01 00"},
        {0, 267, "01 00"},
        {0, 274, "01 00"},
        {0, 302, "01 00"},
        {1, 133, "01 00"},
        /* numbers outside the span of those that leave early */
        {0, 132, "01 00"},
        {0, 304, "01 00"},
        {0, 20, "01 00"},
    };
    for (const STRow &row : aRows) {
        SCOPED_TRACE(row.pszCode);
        const STHostFunctionDesc routine = {0, nullptr, row.wNumber, row.bFamily};
        CXTestSession session;
        EmptyCodeBuffers();
        /* The routine step last, so that no call is emitted for it: only its early exit. */
        EmitPathComponents(&session, List({{57, u"", nullptr}, {13, u"f", const_cast<STHostFunctionDesc *>(&routine)}}), 0);
        EXPECT_EQ(Hex(CodeBytes()), row.pszCode);
    }
}

/* A call of the built-in 223 inside an exception construct rewrites the construct's mode byte. */
TEST_F(PathEmissionTest, TheBuiltIn223RewritesTheOpenConstructsMode)
{
    static const STHostFunctionDesc routine = {0, nullptr, 223, 0};
    for (int nMode : {0, 1, 2, 3}) {
        SCOPED_TRACE(nMode);
        CXTestSession session;
        EmptyCodeBuffers();
        EmitCodeByte(nullptr, 30);
        EmitCodeByte(nullptr, BYTE(nMode));
        session.ProtectedModeOffset = 1;
        EmitPathComponents(&session, List({{13, u"f", const_cast<STHostFunctionDesc *>(&routine)}}), 0);
        EXPECT_EQ(CodeBytes(), Bytes({30, nMode <= 2 ? nMode + 9 : nMode}));
    }
}

/* A class property: read (7 71), read for writing (7 72), its name (7 73) and its class's
 * name (7 74), each with the normalised text first. */
TEST_F(PathEmissionTest, PropertyStepsByTheirForm)
{
    CXCompiledUnit *pUnit = new CXCompiledUnit(u"Classe");
    pUnit->AddRef();
    CXIdentifierKey key(u"Couleur");
    const CXTypeDesc integer = {8, 0};
    STUnitProperty *pProperty = pUnit->AddProperty(&key, 1, 2, &integer);
    ASSERT_NE(pProperty, nullptr);
    const std::string kOperand = "00 00 00 00 00 00 00 00";
    struct STRow {
        int nKind;
        std::function<void(CXCompileSession *, CXPathComponentList *)> emit;
        std::string sCode;
    };
    const STRow aRows[] = {
        {149, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathValue(s, l, 0); },
         "07 47 " + kOperand + " " + kOperand + " 00 00 00 00 00 00 00 00 00 00 00 00"},
        {151, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathReference(s, l, 0); },
         "3B 07 48 " + kOperand + " " + kOperand + " 00 00 00 00 00 00 00 00 00 00 00 00"},
        {149, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathValue(s, l, PATH_FLAG_ELEMENT); },
         "07 49 " + kOperand + " " + kOperand},
        {150, [](CXCompileSession *s, CXPathComponentList *l) { EmitPathValue(s, l, PATH_FLAG_ELEMENT); },
         "07 4A " + kOperand + " " + kOperand},
    };
    for (const STRow &row : aRows) {
        SCOPED_TRACE(row.sCode);
        CXTestSession session;
        EmptyCodeBuffers();
        row.emit(&session, List({{row.nKind, u"Couleur", pProperty}}));
        EXPECT_EQ(Hex(CodeBytes()), row.sCode);
        EXPECT_TRUE(session.m_aReported.empty());
    }
    pUnit->ReleaseRef();
}

/* A property of the running program as a value table: its entries in the host's order. */
class CXTableProperty : public IXHostProperty {
public:
    std::vector<STHostValueEntry> aEntries;
    const WCHAR *GetName(int, int) override { return u"Etat"; }
    const STHostPropertyDesc *GetDescriptor(int, int) override { return nullptr; }
    INT_PTR Slot2() override { return 0; }
    BOOL FirstValue(DWORD *pCursor, STHostValueEntry *pEntry) override
    {
        *pCursor = 0;
        return NextValue(pCursor, pEntry);
    }
    BOOL NextValue(DWORD *pCursor, STHostValueEntry *pEntry) override
    {
        if (*pCursor >= aEntries.size())
            return FALSE;
        *pEntry = aEntries[(*pCursor)++];
        return TRUE;
    }
    INT_PTR Slot5() override { return 0; }
    INT_PTR Slot6() override { return 0; }
    INT_PTR Slot7() override { return 0; }
    INT_PTR Slot8() override { return 0; }
    INT_PTR Slot9() override { return 0; }
    INT_PTR Slot10() override { return 0; }
    INT_PTR Slot11() override { return 0; }
    INT_PTR Slot12() override { return 0; }
    const WCHAR *GetColumnName(int) override { return nullptr; }
    BOOL HasStaticType(int, int) override { return FALSE; }
    BOOL AppliesToAnyObject() override { return FALSE; }
};

/* 7 107 (kind 40) and 7 60 (kind 152): the table's name, 9, and nine words, 0xFFFF where the
 * table gives no value; an entry past the ninth word is left out. */
TEST_F(PathEmissionTest, ValueTablesWriteNineWords)
{
    CXTableProperty table;
    table.aEntries = {{0, 7}, {3, 0x1234}, {8, 2}, {9, 5}, {200, 6}};
    const std::string kWords = "09 07 00 FF FF FF FF 34 12 FF FF FF FF FF FF FF FF 02 00";
    for (int nKind : {40, 152}) {
        SCOPED_TRACE(nKind);
        CXTestSession session;
        EmptyCodeBuffers();
        EmitPathComponents(&session, List({{nKind, u"Etat", &table}}), 0);
        EXPECT_EQ(Hex(CodeBytes()), std::string(nKind == 40 ? "07 6B" : "07 3C") + " 00 00 00 00 00 00 00 00 " + kWords);
    }
}

TEST_F(PathEmissionTest, ALoopCounterIsRefusedInsideItsOwnBounds)
{
    CXSymbolEntry *pCounter = CXSymbolEntry::New(u"i", &kInteger, nullptr, 119);
    ASSERT_NE(pCounter, nullptr);
    pCounter->nHeadWord = 0;
    CXTestSession session;
    session.ScopeDepth = 2;
    EmitPathComponents(&session, List({{119, u"i", pCounter}}), 0);
    EXPECT_EQ(Hex(CodeBytes()), "58 01 00 00 00");
    EmptyCodeBuffers();
    session.LoopBoundsElement = pCounter;
    EmitPathComponents(&session, List({{119, u"i", pCounter}}), 0);
    EXPECT_EQ(Messages(session), std::vector<DWORD>{78});
    pCounter->Release();
}

TEST_F(PathEmissionTest, ReferenceRecordsAreSharedOnlyWhereTheyMayBe)
{
    CXTestSession session;
    /* Without a second name every call adds a record. */
    EXPECT_EQ(FindOrAddNamedRef(&session, 6, u"x", nullptr), 0);
    EXPECT_EQ(FindOrAddNamedRef(&session, 6, u"x", nullptr), 1);
    /* With one, case and accents are ignored. */
    EXPECT_EQ(FindOrAddNamedRef(&session, 0, u"Élan", u"b"), 2);
    EXPECT_EQ(FindOrAddNamedRef(&session, 0, u"elan", u"B"), 2);
    EXPECT_EQ(FindOrAddNamedRef(&session, 1, u"elan", u"B"), 3);
    EXPECT_EQ(FindOrAddNumberedRef(&session, 13, 5, nullptr), 4);
    EXPECT_EQ(FindOrAddNumberedRef(&session, 13, 5, u"n"), 5);
    EXPECT_EQ(FindOrAddNumberedRef(&session, 13, 5, u"N"), 5);
    /* A pair: both halves are the object's folded text, entered with the name (one record),
     * and the pair record; all are found again the second time, "obj" included. */
    EmptyCodeBuffers();
    EmitPairReference(&session, u"Obj", u"x");
    EmitPairReference(&session, u"obj", u"X");
    EXPECT_EQ(Hex(CodeBytes()), "50 07 00 50 07 00");
    ASSERT_EQ(session.ElementRefs.GetCount(), 8);
    const auto *pHalf = SessionItem<STElementRef>(session.ElementRefs, 6);
    EXPECT_EQ(pHalf->dwCategory, 18u);
    EXPECT_EQ(std::u16string(pHalf->pszSecondName), u"x");
    const auto *pPair = SessionItem<STElementRef>(session.ElementRefs, 7);
    EXPECT_EQ(pPair->dwForm, 2u);
    EXPECT_EQ(pPair->dwCategory, 18u);
    EXPECT_EQ(pPair->nFirst, 6);
    EXPECT_EQ(pPair->nSecond, 6);
    EXPECT_FALSE(session.bUnitFailed());
}

/* Pair references over texts that fold to ASCII and texts that do not, names that differ only in
 * case, no name at all, and a list emptied between units (its index is made again). */
TEST_F(PathEmissionTest, PairReferencesFindTheirRecordsAgain)
{
    struct STUse {
        const char16_t *pszText;
        const char16_t *pszName; /* null: no name */
        int nPair;               /* the record the code names */
    };
    const STUse aUses[] = {
        {u"Fenêtre", u"x", 1},   /* halves "FENETRE" (record 0), pair 1 */
        {u"fenetre", u"X", 1},   /* the same records */
        {u"Fenêtre", u"y", 3},   /* another name: another half (2) and pair */
        {u"Жук", u"x", 5},       /* folds to "ЖУК", not ASCII: half 4, pair 5 */
        {u"жук", u"x", 5},
        {u"Fenetre", nullptr, 8}, /* no name: each half a record of its own (6, 7), then the pair */
        {u"Fenetre", nullptr, 11},
        {u"FENETRE", u"x", 1},
    };
    CXTestSession session;
    EmptyCodeBuffers();
    std::string sExpected;
    for (const STUse &use : aUses) {
        EmitPairReference(&session, use.pszText, use.pszName);
        sExpected += (sExpected.empty() ? "50 " : " 50 ") + Hex({BYTE(use.nPair), 0});
    }
    EXPECT_EQ(Hex(CodeBytes()), sExpected);
    ASSERT_EQ(session.ElementRefs.GetCount(), 12);
    const auto *pHalf = SessionItem<STElementRef>(session.ElementRefs, 4);
    EXPECT_EQ(std::u16string(pHalf->pszName), u"ЖУК");
    const auto *pPair = SessionItem<STElementRef>(session.ElementRefs, 8);
    EXPECT_EQ(pPair->nFirst, 6);
    EXPECT_EQ(pPair->nSecond, 7);
    EXPECT_FALSE(session.bUnitFailed());

    /* The writer empties the list after a unit: the next unit's records start again at 0. */
    for (int i = 0; i < session.ElementRefs.GetCount(); ++i) {
        auto *pRef = SessionItem<STElementRef>(session.ElementRefs, i);
        std::free(pRef->pszName);
        std::free(pRef->pszSecondName);
        std::free(pRef);
    }
    session.ElementRefs.Empty();
    EmptyCodeBuffers();
    EmitPairReference(&session, u"fenêtre", u"x");
    EXPECT_EQ(FindOrAddNamedRef(&session, ELEMENT_REF_CATEGORY_PAIR, u"Fenetre", u"X"), 0);
    EmitPairReference(&session, u"Fenetre", u"x");
    EXPECT_EQ(Hex(CodeBytes()), "50 01 00 50 01 00");
    EXPECT_EQ(session.ElementRefs.GetCount(), 2);
}

TEST_F(PathEmissionTest, NumberedStepsAndLateBoundNamesMakeTheirRecords)
{
    CXTestSession session;
    CXPathComponentList *pList = List({{126, u"", nullptr}});
    pList->Current()->nValue = 5;
    EmitPathValue(&session, pList, 0);
    EmitPathValue(&session, List({{77, u"x", nullptr}}), 0);
    EmitPathValue(&session, List({{77, u"x", nullptr}}), PATH_FLAG_ELEMENT);
    EXPECT_EQ(Hex(CodeBytes()), "50 00 00 24 50 01 00 24 50 02 00");
    ASSERT_EQ(session.ElementRefs.GetCount(), 3);
    const auto *pNumbered = SessionItem<STElementRef>(session.ElementRefs, 0);
    EXPECT_EQ(pNumbered->dwForm, 1u);
    EXPECT_EQ(pNumbered->dwCategory, 13u);
    EXPECT_EQ(pNumbered->nFirst, 5);
    EXPECT_EQ(pNumbered->nSecond, -1);
    const auto *pLate = SessionItem<STElementRef>(session.ElementRefs, 1);
    EXPECT_EQ(pLate->dwCategory, 6u);
    EXPECT_EQ(std::u16string(pLate->pszName), u"x");
    EXPECT_EQ(pLate->nFirst, -1);
}

} // namespace
