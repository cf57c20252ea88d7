/*
 * Conversion and calculation through the stand-in machine: binding the entries by name, the
 * calculation wrappers' NULL rules, and the in-place conversion to an integer.  The machine
 * has its own arithmetic, so these tests also check the two sides against each other.
 */
#include "VmFixture.h"

#include "Currency.h"
#include "SharedString.h"
#include "VmCalc.h"
#include "VmValueClasses.h"

#include <cstring>
#include <string>

namespace {

// Owns one machine value for a scope: dwVm is set before Init, and the destructor clears the value
// so that any text it holds is given back.
struct Value {
    CXVmValue v;
    Value()
    {
        v.dwVm = 0;
        CXVmValue::Init(&v);
    }
    ~Value() { CXVmValue::Clear(&v); }
    CXVmValue *p() { return &v; }
    CXVmValue *operator->() { return &v; }
};

// SetType comes first because the setter is reached through pOps, which must already be the table
// of the new type.
void SetInt(CXVmValue *v, int32_t n)
{
    CXVmValue::SetType(v, VMTYPE_INT32, 0);
    v->pOps->SetFromNative(v, &n);
}

// Parses the decimal text directly, so an amount such as 5.000001 never passes through a
// floating-point number.
void SetCurrency(CXVmValue *v, const char16_t *psz)
{
    CXCurrency c;
    CXCurrency::ParseText(&c, psz);
    CXVmValue::SetType(v, VMTYPE_CURRENCY, 0);
    v->pOps->SetFromNative(v, &c);
}

void SetText(CXVmValue *v, const char16_t *psz)
{
    CXVmValue::SetType(v, VMTYPE_TEXT, 0);
    v->pOps->SetFromWideZ(v, psz);
}

// The currency lies directly in the payload bytes, so they are read in place as a CXCurrency.
std::u16string CurrencyText(CXVmValue *v)
{
    WCHAR sz[32];
    CXCurrency::ToText(sz, reinterpret_cast<CXCurrency *>(v->abPayload));
    return sz;
}

long ConversionCalls()
{
    auto pfn = reinterpret_cast<long (*)()>(GetProcAddressA(VmFixture::Vm().hVM, "KpVm_ConversionCalls"));
    return pfn ? pfn() : -1;
}

// The base fixture goes first because both bindings need its module handle. Teardown runs the
// other way: the conversion is unbound before the base fixture ends.
class ValueCalcTest : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        gpVmValueClasses = &gVmValueClassesCore;
        ASSERT_TRUE(bBindVmConversion(Vm().hVM, 2, 2, TRUE));
        ASSERT_TRUE(bBindVmCalculation(Vm().hVM, 2, 2));
    }
    void TearDown() override
    {
        UnbindVmConversion();
        VmFixture::TearDown();
    }
};

} // namespace

TEST_F(ValueCalcTest, BindingChecksVersionsAndEntries)
{
    // SetUp has already bound the entries. Dropping them first makes the null check below show
    // that refused bindings leave pfnConvert empty.
    UnbindVmConversion();
    EXPECT_FALSE(bBindVmConversion(Vm().hVM, 1, 2, TRUE));
    EXPECT_FALSE(bBindVmConversion(Vm().hVM, 2, 3, TRUE));
    EXPECT_EQ(gVmConversion.pfnConvert, nullptr);
    EXPECT_FALSE(bBindVmCalculation(Vm().hVM, 1, 1));

    /* A module without the entries: the device's core library. */
    HMODULE hBare = LoadLibraryW(u"coredll.dll");
    ASSERT_NE(hBare, nullptr);
    EXPECT_FALSE(bBindVmConversion(hBare, 2, 2, TRUE));
    EXPECT_FALSE(bBindVmCalculation(hBare, 2, 2));
    FreeLibrary(hBare);

    // With FALSE the conversion binds but gpVmMemoryProxy stays null; binding again with TRUE
    // fills it.
    EXPECT_TRUE(bBindVmConversion(Vm().hVM, 3, 1, FALSE));
    EXPECT_EQ(gpVmMemoryProxy, nullptr); /* the form without a memory proxy */
    EXPECT_TRUE(bBindVmConversion(Vm().hVM, 2, 2, TRUE));
    EXPECT_NE(gpVmMemoryProxy, nullptr);
    EXPECT_TRUE(bBindVmCalculation(Vm().hVM, 2, 2));
    // Checks the whole table, so a single unresolved name fails and is printed.
    for (int i = 0; i < VMCALC_ENTRY_COUNT; ++i)
        EXPECT_NE(gVmCalculation.apfnEntry[i], nullptr) << gapszVmCalcEntries[i];
}

// A NULL operand does not stop the arithmetic: the call succeeds, the payload still becomes 5 + 3
// = 8, and the result carries the NULL flag beside its type.
TEST_F(ValueCalcTest, ArithmeticWithNullGivesNullResult)
{
    Value a, b, r;
    SetInt(a.p(), 5);
    a->wType |= VMTYPE_NULL;
    SetInt(b.p(), 3);
    EXPECT_EQ(nCalcAdd(a.p(), b.p(), r.p(), 0), 0);
    EXPECT_EQ(r->wType, VMTYPE_INT32 | VMTYPE_NULL);
    EXPECT_EQ(r->dwPayloadWord(0), 8u);
}

TEST_F(ValueCalcTest, ComparisonWithNullAnswers103)
{
    Value a, b, r;
    SetInt(a.p(), 5);
    a->wType |= VMTYPE_NULL;
    SetInt(b.p(), 3);
    // The result starts with a known number, so the checks at the end show that a comparison
    // refused for a NULL operand leaves both its type and payload alone.
    SetInt(r.p(), 1234);
    EXPECT_EQ(nCalcLessOrEqual(a.p(), b.p(), r.p(), 0), VMERR_NULL_OPERAND);
    EXPECT_EQ(nCalcAnd(a.p(), b.p(), r.p(), 0), VMERR_NULL_OPERAND);
    // The NULL is the second operand here: the rule holds on either side, and a non-zero first
    // operand does not settle the OR.
    EXPECT_EQ(nCalcOr(b.p(), a.p(), r.p(), 0), VMERR_NULL_OPERAND);
    int nAnswer = 9;
    EXPECT_EQ(nCalcEqualRaw(a.p(), b.p(), &nAnswer), VMERR_NULL_OPERAND);
    EXPECT_EQ(r->wType, VMTYPE_INT32);
    EXPECT_EQ(r->dwPayloadWord(0), 1234u);
}

TEST_F(ValueCalcTest, ComparisonWrappers)
{
    Value a, b, r;
    SetInt(a.p(), 5);
    // The amounts differ only in the sixth decimal, so reducing the currency to an integer before
    // comparing would wrongly give equality.
    SetCurrency(b.p(), u"5.000001");
    struct Case {
        int (*pfn)(CXVmValue *, CXVmValue *, CXVmValue *, int);
        DWORD expected;
    } cases[] = {
        {nCalcEqual, 0}, {nCalcNotEqual, 1}, {nCalcGreater, 0},
        {nCalcGreaterOrEqual, 0}, {nCalcLess, 1}, {nCalcLessOrEqual, 1},
    };
    // The return value is only the status. The answer, 0 or 1, is in the payload of r, which
    // becomes a boolean.
    for (const Case &c : cases) {
        EXPECT_EQ(c.pfn(a.p(), b.p(), r.p(), 0), 0);
        EXPECT_EQ(r->wType, VMTYPE_BOOLEAN);
        EXPECT_EQ(r->dwPayloadWord(0), c.expected);
    }
    Value x, y;
    SetText(x.p(), u"abc");
    SetText(y.p(), u"ABC");
    EXPECT_EQ(nCalcEqual(x.p(), y.p(), r.p(), 0), 0);
    EXPECT_EQ(r->dwPayloadWord(0), 0u);
    EXPECT_EQ(nCalcEqual(x.p(), y.p(), r.p(), 1), 0); /* the machine's option: ignore case */
    EXPECT_EQ(r->dwPayloadWord(0), 1u);
    // A text that is not a number cannot be compared with an integer; the call reports an error
    // instead of answering "not equal".
    EXPECT_EQ(nCalcEqual(x.p(), a.p(), r.p(), 0), VMERR_NO_CONVERSION);
    SetInt(x.p(), 0);
    // 5 AND 0 gives 0, and 5 OR 0 gives 1: a non-zero operand counts as true, and the answer is 1
    // rather than the operand.
    EXPECT_EQ(nCalcAnd(a.p(), x.p(), r.p(), 0), 0);
    EXPECT_EQ(r->dwPayloadWord(0), 0u);
    EXPECT_EQ(nCalcOr(a.p(), x.p(), r.p(), 0), 0);
    EXPECT_EQ(r->dwPayloadWord(0), 1u);
}

TEST_F(ValueCalcTest, ArithmeticThroughTheMachine)
{
    Value a, b, r;
    SetCurrency(a.p(), u"1");
    SetCurrency(b.p(), u"3");
    // The quotient keeps six decimals. The failed division by zero below leaves this result in r.
    ASSERT_EQ(nCalcDivide(a.p(), b.p(), r.p(), 0), 0);
    EXPECT_EQ(r->wType, VMTYPE_CURRENCY);
    EXPECT_EQ(CurrencyText(r.p()), u"0.333333");
    SetCurrency(b.p(), u"0");
    EXPECT_EQ(nCalcDivide(a.p(), b.p(), r.p(), 0), VMERR_DIVISION_BY_ZERO);
    EXPECT_EQ(CurrencyText(r.p()), u"0.333333"); /* untouched */

    // 0x7FFFFFFF + 1 does not fit a signed 32-bit integer, so the result type widens to 64 bits
    // instead of wrapping.
    SetInt(a.p(), 0x7FFFFFFF);
    SetInt(b.p(), 1);
    ASSERT_EQ(nCalcAdd(a.p(), b.p(), r.p(), 0), 0);
    EXPECT_EQ(r->wType, VMTYPE_INT64);
    SetInt(a.p(), 7);
    SetInt(b.p(), 2);
    ASSERT_EQ(nCalcModulo(a.p(), b.p(), r.p(), 0), 0);
    EXPECT_EQ(r->dwPayloadWord(0), 1u);
    // Dividing two integers gives a REAL8, not a truncated integer. The remainder above stays an
    // integer: 7 mod 2 = 1.
    ASSERT_EQ(nCalcDivide(a.p(), b.p(), r.p(), 0), 0);
    EXPECT_EQ(r->wType, VMTYPE_REAL8);

    /* Texts concatenate into a shared string of the machine's allocator, released by the
     * value (the fixture checks the blocks). */
    SetText(a.p(), u"Zez");
    SetText(b.p(), u"ad");
    ASSERT_EQ(nCalcAdd(a.p(), b.p(), r.p(), 0), 0);
    ASSERT_EQ(r->wType, VMTYPE_TEXT);
    const WCHAR *psz = nullptr;
    r->pOps->GetWideText(r.p(), &psz);
    EXPECT_EQ(std::u16string(psz), u"Zezad");
    EXPECT_EQ(nCalcMultiply(a.p(), b.p(), r.p(), 0), VMERR_NOT_AVAILABLE);
}

TEST_F(ValueCalcTest, ConvertToInteger)
{
    Value v;
    // The surrounding blanks are ignored, and the extra flag set next must survive the change of
    // type.
    SetText(v.p(), u" 42 ");
    v->wType |= VMTYPE_FLAG400;
    ASSERT_EQ(CXVmValue::ConvertToInteger(v.p()), 0);
    EXPECT_EQ(v->wType, VMTYPE_INT32 | VMTYPE_FLAG400);
    EXPECT_EQ(v->dwPayloadWord(0), 42u);

    long nCalls = ConversionCalls();
    EXPECT_EQ(CXVmValue::ConvertToInteger(v.p()), 0);
    EXPECT_EQ(ConversionCalls(), nCalls); /* already an integer: no call */

    // A failed conversion keeps the type, so the caller still has the text.
    SetText(v.p(), u"douze");
    EXPECT_EQ(CXVmValue::ConvertToInteger(v.p()), VMERR_NOT_CONVERTIBLE);
    EXPECT_EQ(v->wType, VMTYPE_TEXT);
    // 3000000000 is above the signed 32-bit maximum of 2147483647, so it is refused rather than
    // wrapped.
    SetCurrency(v.p(), u"3000000000");
    EXPECT_EQ(CXVmValue::ConvertToInteger(v.p()), VMERR_NOT_CONVERTIBLE); /* range checked */
    // The fraction is cut towards zero: -2.75 gives -2, where rounding down would give -3.
    SetCurrency(v.p(), u"-2.75");
    ASSERT_EQ(CXVmValue::ConvertToInteger(v.p()), 0);
    EXPECT_EQ(static_cast<int32_t>(v->dwPayloadWord(0)), -2);
}
