/*
 * What typing and compiling read of the host and of resolved steps: the null-constant mark of a
 * host constant's description, object types whose values are never Null, constant members of
 * units, operand types as the argument helpers see them, and the allocation forms that go to
 * the session slots of their declarations (class by qualified name, class known when the program
 * runs, arrays with their dimensions).
 */
#include "ExpressionFixture.h"

#include "analysis/ArgumentHelpers.h"
#include "codegen/ArrayDimensions.h"
#include "session/CompiledUnit.h"
#include "analysis/NodeCandidates.h"
#include "frontend/CompileMessage.h"
#include "frontend/PlatformCheck.h"
#include "codegen/PathFinalForms.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

/* The operand node of a path element (402 -> 400 -> operand). */
CNod *ElementOperand(CNod *pPath)
{
    CNod *pBody = pPath ? pPath->pChild2 : nullptr;
    return pBody ? pBody->pChild2 : nullptr;
}

/* The first node of the kind, depth first (allocations stand as arguments: f(allouer ...)). */
CNod *FindKind(CNod *pNode, DWORD dwKind)
{
    if (!pNode)
        return nullptr;
    if (KindOfNode(pNode) == dwKind)
        return pNode;
    for (CNod *pChild : {pNode->pChild1, pNode->pChild2, pNode->pChild3, pNode->pChild4})
        if (CNod *pFound = FindKind(pChild, dwKind))
            return pFound;
    return nullptr;
}

/* Attaches a one-step list to the element of a path; the node keeps the reference. */
STPathComponent *AttachStep(CNod *pPath, int nKind, const WCHAR *pszName, void *pTarget)
{
    CXPathComponentList *pList = CXPathComponentList::New(FALSE, FALSE, FALSE);
    if (!pList)
        return nullptr;
    STPathComponent *pStep = pList->AppendComponent(nKind, pszName, pTarget);
    const bool bAttached = AttachCandidateList(ElementOperand(pPath), pList);
    pList->Release();
    return bAttached ? pStep : nullptr;
}

/* A session recording what the allocation forms hand the slots of their declarations. */
class CXRecordingSession final : public CXDynamicCompileSession {
public:
    using CXDynamicCompileSession::CXDynamicCompileSession;
    void AllocateQualifiedClass(CNod *pClass, CNod *pMember) override
    {
        sQualified = Text(pClass) + "|" + Text(pMember);
    }
    void EmitHostFunctionCall(CNod *pName, CNod *pArguments, const void *pPosition) override
    {
        sHostCall = Text(pName);
        bHostCallArguments = pArguments && pArguments->pChild1;
        pHostCallPosition = pPosition;
    }
    static std::string Text(const CNod *pNode)
    {
        for (const CNod *p = pNode; p; p = p->pChild1 ? p->pChild1 : p->pChild2)
            if (p->pLeaf && p->pLeaf->pszText)
                return kptest::Utf8(p->pLeaf->pszText);
        return "-";
    }

    std::string sQualified;
    std::string sHostCall;
    bool bHostCallArguments = false;
    const void *pHostCallPosition = nullptr;
};

class ExpressionHostValuesTest : public ExpressionFixture {
protected:
    std::unique_ptr<CXRecordingSession> NewRecordingSession(CXParsedWatch &watch)
    {
        auto pSession = std::make_unique<CXRecordingSession>(&m_Context, watch.Access());
        Attach(pSession.get(), SESSION_MODE_WATCH, 0);
        pSession->pNameTable = m_Context.m_pNameTable;
        pSession->nCurrentLine = 1;
        return pSession;
    }
    void HostConstant(const WCHAR *pszName, DWORD dwMarks)
    {
        ASSERT_TRUE(m_Host.AddHostEntry(pszName, VMCOMPILE_RECORD_CONSTANT, 0, 0, nullptr));
        STVmHostDescription desc{};
        desc.bVmType = 8;
        desc.value = 0;
        desc.dwConstantMarks = dwMarks;
        ASSERT_TRUE(m_Host.SetHostDescription(pszName, 0, &desc));
    }
};

} // namespace

/* A host constant whose description carries the null-constant mark sets the session's mark
 * when it is typed (overload resolution reads it per argument); other constants leave it. */
TEST_F(ExpressionHostValuesTest, AMarkedHostConstantSetsTheNullConstantMark)
{
    HostConstant(u"cstAucun", HOST_CONSTANT_NULL_MARK);
    HostConstant(u"cstZero", 0);
    const struct {
        const char *pszSource;
        DWORD dwMark;
    } aCases[] = {{"cstAucun", 1}, {"cstZero", 0}, {"cstZero + cstAucun", 1}, {"1 + 2", 0}};
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        CXParsedWatch watch(m_pProxy, c.pszSource);
        ASSERT_NE(watch.Root(), nullptr);
        auto pSession = NewSession(watch);
        m_pFactory->Clear();
        WORD wType = 0;
        pSession->EvaluateExpression(watch.Root(), nullptr, &wType, nullptr, 0);
        EXPECT_EQ(wType, 8);
        EXPECT_EQ(pSession->NullConstantMark, c.dwMark);
        EXPECT_TRUE(Numbers().empty());
    }
}

/* "= Null" and "<> Null" against an object type (135): its record's word 11 says whether its
 * values may be Null; when they may not, the comparison is refused at the operator.  A type
 * that carries no record at all says nothing of the kind, and is refused as the SWITCH's Null
 * case refuses it (rows with word 11 = -1 carry no record). */
TEST_F(ExpressionHostValuesTest, ObjectTypesThatAreNeverNullRefuseANullComparison)
{
    const struct {
        const char *pszSource;
        DWORD dwNullComparable;
        WORD wType;
        DWORD dwNodeKind;
        std::vector<DWORD> messages;
    } aCases[] = {
        {"o = Null", 0, 50, 291, {502}},
        {"Null <> o", 0, 50, 286, {502}},
        {"o = Null", 1, 1, TK_EQUALS_NULL, {}},
        {"Null <> o", 1, 1, TK_NULL_DIFFERS, {}},
        {"o < Null", 1, 50, 289, {537}},
        {"o = Null", 0xFFFFFFFFu, 50, 291, {502}},
        {"Null <> o", 0xFFFFFFFFu, 50, 286, {502}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(std::string(c.pszSource) + " word 11 = " + std::to_string(c.dwNullComparable));
        CXParsedWatch watch(m_pProxy, c.pszSource);
        CNod *pRoot = watch.Root();
        ASSERT_NE(pRoot, nullptr);
        STHostObjectType record{};
        record.dwNullComparable = c.dwNullComparable;
        CNod *pObject = KindOfNode(pRoot->pChild2) == tok::OPERAND && c.pszSource[0] == 'o' ? pRoot->pChild2 : pRoot->pChild3;
        STPathComponent *pStep = AttachStep(pObject, PC_HOST_CALL, u"o", nullptr);
        ASSERT_NE(pStep, nullptr);
        const bool bRecord = c.dwNullComparable != 0xFFFFFFFFu;
        pStep->stType = CXTypeDesc{135, bRecord ? reinterpret_cast<UINT_PTR>(&record) : 0};
        auto pSession = NewSession(watch);
        m_pFactory->Clear();
        WORD wType = 0;
        pSession->EvaluateExpression(pRoot, nullptr, &wType, nullptr, 0);
        EXPECT_EQ(wType, c.wType);
        EXPECT_EQ(KindOfNode(pRoot), c.dwNodeKind);
        EXPECT_EQ(Numbers(), c.messages);
    }
}

/* A host element step (91) has its availability checked on the target platform before its
 * code (a refusal is reported, the code still follows: 92, family, number, 0, then 36 for the
 * value); a target whose
 * class word is 5 takes the record's alternative description, or the general one when there is
 * none, instead of the platform's own. */
TEST_F(ExpressionHostValuesTest, AHostElementIsCheckedOnThePlatformAndClass5TakesItsOwnDescription)
{
    const STHostElementDesc platform = {7, 3, 'X', 0}, general = {2, 1, 'X', 0}, alternative = {9, 4, 'X', 0};
    const struct {
        DWORD dwPlatform, dwClassWord;
        bool bAlternative;
        DWORD dwRefusing;
        const char *pszCode;
        std::vector<DWORD> messages;
    } aCases[] = {
        {2, 0, true, 0x4, "5C 03 07 00 00 00 24", {}},
        {1, 0, true, 0x4, "5C 03 07 00 00 00 24", {PlatformMessageNumber(3, 0)}},
        {3, 0, true, 0x200, "5C 03 07 00 00 00 24", {PlatformMessageNumber(3, 0)}},
        {1, 0, true, 0, "5C 03 07 00 00 00 24", {}},
        {2, 5, true, 0x4, "5C 04 09 00 00 00 24", {}},
        {2, 5, false, 0x4, "5C 01 02 00 00 00 24", {}},
        {2, 2, true, 0x4, "5C 03 07 00 00 00 24", {}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(std::to_string(c.dwPlatform) + "/" + std::to_string(c.dwClassWord) + " " + c.pszCode);
        STHostElementRecord record{};
        record.apDesc[0] = &general;
        record.pAlternativeDesc = c.bAlternative ? &alternative : nullptr;
        record.adwAvailability[0] = c.dwRefusing;
        m_Target.dwModeCode = c.dwPlatform;
        m_Target.dwWord4 = c.dwClassWord;
        CXParsedWatch watch(m_pProxy, "1");
        auto pSession = NewSession(watch);
        m_pFactory->Clear();
        EmptyCodeBuffers();
        CXPathComponentList *pList = CXPathComponentList::New(FALSE, FALSE, FALSE);
        ASSERT_NE(pList, nullptr);
        STPathComponent *pStep = pList->AppendComponent(91, u"Fenetre.Bouton", const_cast<STHostElementDesc *>(&platform));
        pStep->nMark = reinterpret_cast<UINT_PTR>(&record);
        EmitPathValue(pSession.get(), pList, 0);
        pStep->pTarget = nullptr;
        pList->Release();
        /* The refusal is reported (the session compiles it as a run-time error before the
         * element's code); the platform check answers its messages as a list. */
        std::vector<DWORD> numbers;
        for (int i = 0; i < m_pFactory->GetCount(); ++i) {
            IXCompileMessage *pMessage = m_pFactory->MessageAt(i);
            if (auto *pList = dynamic_cast<CXCompileMessageList *>(pMessage))
                for (int j = 0; j < pList->GetCount(); ++j)
                    numbers.push_back(pList->GetAt(j)->GetNumber());
            else
                numbers.push_back(pMessage->GetNumber());
        }
        EXPECT_EQ(numbers, c.messages);
        const std::string code = Hex(Code());
        const std::string expected = c.messages.empty() ? c.pszCode : std::string("07 22 ") + c.pszCode;
        EXPECT_EQ(code.substr(0, 6), expected.substr(0, 6));
        EXPECT_EQ(code.substr(code.size() - std::strlen(c.pszCode)), c.pszCode);
    }
    m_Target.dwModeCode = 2;
    m_Target.dwWord4 = 0;
}

/* A constant member of a unit (kind 82) is folded to the value its record keeps. */
TEST_F(ExpressionHostValuesTest, AConstantMemberFoldsToItsRecordsValue)
{
    CXCompiledUnit *pUnit = new CXCompiledUnit(u"Fiche");
    pUnit->AddRef();
    STUnitConstant *pConstant = new STUnitConstant(pUnit, ACCESS_PUBLIC);
    CXVmValue::SetTypedValue(&pConstant->Value, VMTYPE_INT32, 40);
    CXIdentifierKey max(u"MAX");
    AssignElementNames(pConstant, &max);
    pUnit->Constants.push_back(pConstant);
    for (const char *pszSource : {"k", "k + 2"}) {
        SCOPED_TRACE(pszSource);
        CXParsedWatch watch(m_pProxy, pszSource);
        CNod *pRoot = watch.Root();
        ASSERT_NE(pRoot, nullptr);
        CNod *pPath = KindOfNode(pRoot) == tok::OPERAND ? pRoot : pRoot->pChild2;
        ASSERT_NE(AttachStep(pPath, 82, u"MAX", static_cast<STUnitMember *>(pConstant)), nullptr);
        auto pSession = NewSession(watch);
        WORD wType = 0;
        CAny *pFolded = pSession->EvaluateExpression(pRoot, nullptr, &wType, nullptr, 0);
        EXPECT_EQ(wType, 8);
        EXPECT_EQ(DescribeConstant(pFolded), pszSource[1] ? "42" : "40");
        EmptyCodeBuffers();
        CompileExpression(pSession.get(), pRoot, 0);
        EXPECT_EQ(Hex(CodeBytes()), pszSource[1] ? "A3 2A 00 00 00" : "A3 28 00 00 00");
    }
    pUnit->ReleaseRef();
}

/* The argument helpers read an operand's type from typing: not only literals are typed. */
TEST_F(ExpressionHostValuesTest, OperandTypesComeFromTyping)
{
    const struct {
        const char *pszSource;
        DWORD dwType;
    } aCases[] = {{"\"a\" + \"b\"", 16}, {"1 < 2", 1}, {"2 * 3", 8}, {"x + 1", 50}, {"7", 8}, {"1.5", 12}};
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        CXParsedWatch watch(m_pProxy, c.pszSource);
        ASSERT_NE(watch.Root(), nullptr);
        auto pSession = NewSession(watch);
        EXPECT_EQ(EvaluatedTypeCode(pSession.get(), watch.Root()), c.dwType);
    }
}

/* Allocations go to the slot that knows their form: a class by qualified name to slot 39, a
 * class known when the program runs to slot 38 with its name, its arguments and the
 * allocation's position. */
TEST_F(ExpressionHostValuesTest, AllocationFormsGoToTheirSessionSlots)
{
    {
        /* allouer Classe::Membre (a form of compiled code, built by hand) */
        CXParsedWatch watch(m_pProxy, "1");
        CXStatementTree tree;
        CNod *pNew = tree.Node(tree.Token(tok::NEW),
                               tree.Node(tree.Token(tok::DOUBLE_COLON_NAME),
                                         tree.Node(tree.Token(tok::IDENTIFIER), tree.Token(tok::IDENTIFIER, 0, u"Classe")),
                                         tree.Token(tok::DOUBLE_COLON_NAME, 0, u"Membre")));
        auto pSession = NewRecordingSession(watch);
        EmptyCodeBuffers();
        CompileExpression(pSession.get(), pNew, 0);
        EXPECT_EQ(pSession->sQualified, "Classe|Membre");
        EXPECT_EQ(Hex(CodeBytes()), "");
    }
    {
        CXParsedWatch watch(m_pProxy, "f(allouer Inconnue(1))");
        CNod *pNew = FindKind(watch.Root(), tok::NEW);
        ASSERT_NE(pNew, nullptr);
        auto pSession = NewRecordingSession(watch);
        EmptyCodeBuffers();
        CompileExpression(pSession.get(), pNew, 0);
        EXPECT_EQ(pSession->sHostCall, "Inconnue");
        EXPECT_TRUE(pSession->bHostCallArguments);
        EXPECT_EQ(pSession->pHostCallPosition, pNew->pChild1->pLeaf);
    }
}

/* An array's dimensions are compiled by value; an eleventh, or one that is not an integer, is
 * refused at its expression. */
TEST_F(ExpressionHostValuesTest, ArrayDimensionsAreIntegersAndAtMostTen)
{
    const struct {
        const char *pszSource;
        DWORD nAnswer;
        const char *pszCodeStart;
        std::vector<DWORD> messages;
    } aCases[] = {
        {"allouer tableau de 3 par 4 entiers", 2, "A3 03 00 00 00 A3 04 00 00 00", {}},
        {"allouer tableau de 3 par x entiers", 2, "A3 03 00 00 00", {}},
        {"allouer tableau de \"a\" entiers", 0, "09", {MSG_DIMENSION_NOT_INTEGER}},
        {"allouer tableau de 1 par 2 par 3 par 4 par 5 par 6 par 7 par 8 par 9 par 10 entiers", 10, "A3 01", {}},
        {"allouer tableau de 1 par 2 par 3 par 4 par 5 par 6 par 7 par 8 par 9 par 10 par 11 entiers", 0, "A3 01",
         {MSG_TOO_MANY_DIMENSIONS}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        CXParsedWatch watch(m_pProxy, std::string("f(") + c.pszSource + ")");
        CNod *pArray = FindKind(watch.Root(), tok::ARRAY);
        ASSERT_NE(pArray, nullptr);
        CNod *pClause = pArray->pChild2;
        ASSERT_NE(pClause, nullptr);
        auto pSession = NewSession(watch);
        EmptyCodeBuffers();
        m_pFactory->Clear();
        EXPECT_EQ(CompileArrayDimensions(pSession.get(), pClause->pChild1), c.nAnswer);
        EXPECT_EQ(Hex(CodeBytes()).substr(0, std::string(c.pszCodeStart).size()), c.pszCodeStart);
        EXPECT_EQ(Numbers(), c.messages);
    }
}

/* A date or a time constant of the host (kind 2) or of a unit (kind 82) is written as the 8-bit
 * date or time literal of its text (128 or 129, form 1, padded to 10), never as its native
 * bytes; the machine's conversion of that literal back to the constant's type gives the
 * constant's own text. */
TEST_F(ExpressionHostValuesTest, DateAndTimeConstantsAreWrittenAsTheirTextsEightBitForm)
{
    if (!gVmConversion.pfnConvert) {
        ASSERT_TRUE(bBindVmConversion(Vm().hVM, 2, 2, TRUE));
    }
    const struct {
        const char *pszName;
        BYTE bType;
        const WCHAR *pszText;
        const char *pszCode;
    } aCases[] = {
        {"date", VMTYPE_DATE, u"20261217", "4B 80 00 01 00 32 30 32 36 31 32 31 37 00 00"},
        {"time", VMTYPE_TIME, u"123045678", "4B 81 00 01 00 31 32 33 30 34 35 36 37 38 00"},
        {"empty date", VMTYPE_DATE, u"", "4B 80 00 01 00 00 00 00 00 00 00 00 00 00 00"},
    };
    CXCompiledUnit *pUnit = new CXCompiledUnit(u"Fiche");
    pUnit->AddRef();
    for (const auto &c : aCases) {
        for (const bool bHost : {true, false}) {
            SCOPED_TRACE(std::string(c.pszName) + (bHost ? " of the host" : " of a unit"));
            CXParsedWatch watch(m_pProxy, "cstJour");
            CNod *pRoot = watch.Root();
            ASSERT_NE(pRoot, nullptr);
            if (bHost) {
                ASSERT_TRUE(m_Host.AddHostEntry(u"cstJour", VMCOMPILE_RECORD_CONSTANT, 0, 0, nullptr));
                STVmHostDescription hostDesc{};
                hostDesc.bVmType = c.bType;
                hostDesc.value = reinterpret_cast<UINT_PTR>(c.pszText);
                ASSERT_TRUE(m_Host.SetHostDescription(u"cstJour", 0, &hostDesc));
            } else {
                STUnitConstant *pConstant = new STUnitConstant(pUnit, ACCESS_PUBLIC);
                CXVmValue::SetType(&pConstant->Value, c.bType, 0);
                pConstant->Value.pOps->SetFromNative(&pConstant->Value, c.pszText);
                CXIdentifierKey name(u"JOUR");
                AssignElementNames(pConstant, &name);
                pUnit->Constants.push_back(pConstant);
                CNod *pPath = KindOfNode(pRoot) == tok::OPERAND ? pRoot : pRoot->pChild2;
                ASSERT_NE(AttachStep(pPath, 82, u"JOUR", static_cast<STUnitMember *>(pConstant)), nullptr);
            }
            auto pSession = NewSession(watch);
            m_pFactory->Clear();
            WORD wType = 0;
            pSession->EvaluateExpression(pRoot, nullptr, &wType, nullptr, 0);
            EXPECT_EQ(wType, c.bType);
            EmptyCodeBuffers();
            CompileExpression(pSession.get(), pRoot, 0);
            EXPECT_FALSE(CodeGen_Failed());
            EXPECT_TRUE(Numbers().empty());
            const std::string code = Hex(CodeBytes());
            EXPECT_EQ(code, c.pszCode);
            if (code != c.pszCode)
                continue;
            /* The literal's payload as the machine reads an 8-bit date or time, converted back. */
            const std::vector<BYTE> bytes = CodeBytes();
            BYTE abSource[VMVALUE_PAYLOAD_SIZE] = {}, abBack[VMVALUE_PAYLOAD_SIZE] = {};
            std::memcpy(abSource, bytes.data() + 5, LITERAL_SCALAR_BYTES);
            ASSERT_LT(gVmConversion.pfnConvert(abSource, c.bType == VMTYPE_DATE ? VMTYPE_DATE8 : VMTYPE_TIME8, abBack,
                                               c.bType, 0, 0),
                      100);
            EXPECT_EQ(kptest::Utf8(reinterpret_cast<const WCHAR *>(abBack)), kptest::Utf8(c.pszText));
            gVmConversion.pfnFinish(abBack, c.bType);
        }
    }
    pUnit->ReleaseRef();
}
