/*
 * CheckResultType over a table of its rules, strict and not strict: which value types suit
 * which targets, the zero test of the object kinds, and when message 502 is reported.
 */
#include "SessionTestSupport.h"

#include "session/TypeInfo.h"
#include "codegen/ResultTypeCheck.h"

#include "VmValue.h"

namespace {

using ResultTypeCheckTest = SessionFixture;

} // namespace

TEST_F(ResultTypeCheckTest, ValuesSuitTheirTargetsByTheRulesOfTheTargetKind)
{
    enum { NONE = 0, ZERO = 1, NULL_LITERAL = 2 };
    struct STCase {
        WORD wTarget;
        WORD wValue;
        BOOL bStrict;
        int nValue;  /* NONE, ZERO (a folded 0), NULL_LITERAL */
        bool bAccepted;
        bool bMessage;
    };
    const STCase aCases[] = {
        {0, 135, TRUE, NONE, true, false},
        {31, 62, TRUE, NONE, true, false},
        {50, 135, TRUE, NONE, true, false},
        {8, 8, TRUE, NONE, true, false},
        {8, 16, TRUE, NONE, true, false},
        {8, 135, FALSE, NONE, false, true},
        {8, 50, TRUE, NONE, true, false},
        {8, 62, FALSE, NONE, true, false},
        {8, 62, TRUE, NONE, false, true},
        {36, 8, FALSE, NONE, true, false},
        {36, 8, TRUE, NONE, false, true},
        {61, 61, TRUE, NONE, true, false},
        {65, 8, TRUE, NONE, false, true},
        {37, 8, TRUE, ZERO, true, false},
        {37, 8, TRUE, NONE, false, true},
        {37, 50, TRUE, NULL_LITERAL, true, false},
        {72, 4168, TRUE, NONE, true, false},
        {72, 8, TRUE, NONE, false, true},
        {72, 8, TRUE, ZERO, true, false},
        {137, 4233, TRUE, NONE, true, false},
        {111, 4207, TRUE, NONE, true, false},
        {111, 16, TRUE, NONE, false, true},
        {62, 62, TRUE, NONE, true, false},
        {62, 8, TRUE, NONE, false, true},
        {113, 113, TRUE, NONE, true, false},
        {113, 8, TRUE, ZERO, false, true},
        {4130, 4130, TRUE, NONE, true, false},
        {4130, 8, TRUE, NULL_LITERAL, true, false},
        {4130, 8, TRUE, NONE, false, true},
        {36, 50, TRUE, NONE, false, false},
        {36, 50, TRUE, NULL_LITERAL, false, true},
    };
    CAny zero{};
    CXVmValue::Init(static_cast<CXVmValue *>(&zero.stValue));
    CXVmValue::SetTypedValue(static_cast<CXVmValue *>(&zero.stValue), VMTYPE_INT32, 0);
    /* Each row through both entries: the one given the message's leaf, the one given the value's
     * node (its leaf found only for the message). */
    for (const bool bOfNode : {false, true}) {
        for (const STCase &c : aCases) {
            CXDynamicCompileSession session(&m_Context, nullptr);
            Attach(&session, SESSION_MODE_PROCEDURE, 0);
            const CXTypeDesc target = {c.wTarget, 0};
            const CXTypeDesc value = {c.wValue, 0};
            const size_t nBefore = Numbers().size();
            const DWORD dwComponentKind = c.nValue == NULL_LITERAL ? unsigned(COMPONENT_NULL_LITERAL) : 8u;
            CAny *pConstant = c.nValue == ZERO ? &zero : nullptr;
            const bool bAccepted =
                bOfNode ? CheckResultTypeOfNode(&session, c.bStrict, &target, &value, dwComponentKind, pConstant, nullptr)
                        : CheckResultType(&session, c.bStrict, &target, &value, dwComponentKind, pConstant, nullptr);
            const std::string sCase = std::to_string(c.wTarget) + " <- " + std::to_string(c.wValue) +
                                      (c.bStrict ? " strict" : "") + " value " + std::to_string(c.nValue) +
                                      (bOfNode ? " (of node)" : "");
            EXPECT_EQ(bAccepted, c.bAccepted) << sCase;
            EXPECT_EQ(Numbers().size() - nBefore, c.bMessage ? 1u : 0u) << sCase;
            if (c.bMessage && Numbers().size() > nBefore) {
                EXPECT_EQ(Numbers().back(), 502u) << sCase;
            }
        }
    }
    CXVmValue::Clear(static_cast<CXVmValue *>(&zero.stValue));
}

TEST_F(ResultTypeCheckTest, ArraysAndAssociativeArraysCompareTheirElements)
{
    CXArrayTypeInfo *pIntegers = new CXArrayTypeInfo;
    CXArrayTypeInfo *pTexts = new CXArrayTypeInfo;
    const CXTypeDesc integer = {8, 0}, text = {16, 0};
    pIntegers->SetElementType(&integer);
    pTexts->SetElementType(&text);
    CXTypeDesc a = {0, 0}, b = {0, 0};
    a.wKind = 4130;
    CXTypeDesc::Assign(&a, pIntegers);
    b.wKind = 4130;
    CXTypeDesc::Assign(&b, pTexts);
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, SESSION_MODE_PROCEDURE, 0);
    EXPECT_TRUE(CheckResultType(&session, TRUE, &a, &a, 8, nullptr, nullptr));
    EXPECT_FALSE(CheckResultType(&session, TRUE, &a, &b, 8, nullptr, nullptr));
    EXPECT_TRUE(CheckResultType(&session, TRUE, &a, &b, COMPONENT_NULL_LITERAL, nullptr, nullptr));
    EXPECT_TRUE(CheckResultType(&session, FALSE, &a, &b, 8, nullptr, nullptr));
    EXPECT_EQ(Numbers(), std::vector<DWORD>({502}));
    CXTypeDesc::Release(&a);
    CXTypeDesc::Release(&b);
}

/* An assignment checks its value by the target's kind alone and accepts without the rules every
 * value but the object kinds: each pair of kinds (flagged ones among them), as the Null literal
 * and not, must be answered as the rules answer it given the target's descriptor, message for
 * message; an array target with its element type too. */
TEST_F(ResultTypeCheckTest, AnAssignmentsCheckByTheTargetKindAnswersAsTheRules)
{
    const WORD awKinds[] = {0,   1,   8,   12,  16,  31,  36,   37,   50,   61,   62,          65,
                            72,  111, 113, 135, 136, 137, 4130, 4133, 4168, 4233, 135 | 0x100, 136 | 0x100};
    CXArrayTypeInfo *pIntegers = new CXArrayTypeInfo;
    const CXTypeDesc integer = {8, 0};
    pIntegers->SetElementType(&integer);
    CXTypeDesc array = {4130, 0};
    CXTypeDesc::Assign(&array, pIntegers);
    auto compare = [&](const CXTypeDesc &target, const CXTypeDesc &value, DWORD dwComponentKind) {
        const std::string sCase = std::to_string(target.wKind) + " <- " + std::to_string(value.wKind) + " kind " +
                                  std::to_string(dwComponentKind) + (target.payload ? " (with element type)" : "");
        CXDynamicCompileSession rules(&m_Context, nullptr);
        Attach(&rules, SESSION_MODE_PROCEDURE, 0);
        const size_t nBefore = Numbers().size();
        const bool bRules = CheckResultTypeOfNode(&rules, FALSE, &target, &value, dwComponentKind, nullptr, nullptr);
        const size_t nRuleMessages = Numbers().size() - nBefore;
        CXDynamicCompileSession byKind(&m_Context, nullptr);
        Attach(&byKind, SESSION_MODE_PROCEDURE, 0);
        const bool bByKind = CheckAssignedValue(&byKind, target.wKind, &value, dwComponentKind, nullptr, nullptr);
        EXPECT_EQ(bByKind, bRules) << sCase;
        EXPECT_EQ(Numbers().size() - nBefore - nRuleMessages, nRuleMessages) << sCase;
    };
    for (const DWORD dwComponentKind : {DWORD(8), DWORD(COMPONENT_NULL_LITERAL)}) {
        for (const WORD wValue : awKinds) {
            const CXTypeDesc value = {wValue, 0};
            for (const WORD wTarget : awKinds)
                compare(CXTypeDesc{wTarget, 0}, value, dwComponentKind);
            compare(array, value, dwComponentKind);
        }
    }
    /* The pairs compared hold refusals: an object into an integer. */
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, SESSION_MODE_PROCEDURE, 0);
    const CXTypeDesc object = {135, 0};
    EXPECT_FALSE(CheckAssignedValue(&session, 8, &object, 8, nullptr, nullptr));
    CXTypeDesc::Release(&array);
}
