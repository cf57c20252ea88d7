/*
 * The extended build of the value operations: where its classes differ from the core build's
 * (signed 64-bit steps, the shared 8-byte table, the shorter base table), its binding, and the
 * readers, setters and in-place conversion it adds.
 */
#include "VmFixture.h"

#include "Currency.h"
#include "SharedString.h"
#include "VmValueClasses.h"
#include "VmValueExt.h"

#include <cstring>
#include <string>

namespace {

// Ties a value to a scope: dwVm is set before Init, and Clear runs on leaving. Init takes the
// operation table from the build selected at that moment, so the order of construction and
// SelectVmValueBuild matters.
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

long ConversionCalls()
{
    auto pfn = reinterpret_cast<long (*)()>(GetProcAddressA(VmFixture::Vm().hVM, "KpVm_ConversionCalls"));
    return pfn ? pfn() : -1;
}

// Selects the extended build before the test body creates its values, and goes back to the core
// build afterwards so that later tests do not inherit the choice. The test's own values are
// already destroyed by then.
class ValueExtTest : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        SelectVmValueBuild(true);
        ASSERT_TRUE(bBindVmConversionExt(Vm().hVM, 2, 2));
    }
    void TearDown() override
    {
        SelectVmValueBuild(false);
        UnbindVmConversion();
        VmFixture::TearDown();
    }
};

} // namespace

TEST_F(ValueExtTest, ClassesThatDiffer)
{
    EXPECT_EQ(gVmValueClassesExt.cbBaseTable, sizeof(STVmValueOps));
    Value v;
    EXPECT_EQ(v->pOps, gVmValueClassesExt.pBase);

    // The values are created inside the loop, so each round takes its tables from the build just
    // selected and clears them before the next switch.
    for (bool bExtended : {true, false}) {
        SelectVmValueBuild(bExtended);
        Value n;
        CXVmValue::SetTypedValue(n.p(), VMTYPE_INT64, static_cast<int64_t>(0));
        // Both builds store -1, as the read below confirms. They differ in the return value for
        // the step from 0 to -1: 1 in the extended build, 0 in the core build.
        EXPECT_EQ(n->pOps->Decrement(n.p()), bExtended ? 1 : 0);
        int64_t x = 0;
        EXPECT_EQ(CXVmValue::GetInt64(n.p(), &x), 0);
        EXPECT_EQ(x, -1);
        Value a, b;
        CXVmValue::SetType(a.p(), VMTYPE_PAIR26, 0);
        CXVmValue::SetType(b.p(), VMTYPE_PAIR27, 0);
        // The two pair types share one operation table in the extended build and have separate
        // ones in the core build. The table alone therefore cannot tell them apart; wType does.
        EXPECT_EQ(a->pOps == b->pOps, bExtended);
        /* The shared table still copies each value as its own type. */
        Value copy;
        CXVmValue::Assign(copy.p(), b.p());
        EXPECT_EQ(copy->wType, VMTYPE_PAIR27);
    }
    // The last round left the core build selected. The extended one is restored before v, which
    // was created under it, is cleared.
    SelectVmValueBuild(true);
}

TEST_F(ValueExtTest, BindingAndForwarding)
{
    EXPECT_FALSE(bBindVmConversionExt(Vm().hVM, 1, 1));
    EXPECT_TRUE(bBindVmConversionExt(Vm().hVM, 2, 2));
    EXPECT_NE(gpVmMemoryProxy, nullptr);
    HMODULE hCore = LoadLibraryW(u"coredll.dll");
    EXPECT_TRUE(bForwardConvInit(hCore)); /* no such export: nothing to hand on */
    FreeLibrary(hCore);
}

TEST_F(ValueExtTest, Readers)
{
    Value v;
    // The 32-bit -1 must be sign-extended: zero extension would give 4294967295.
    CXVmValue::SetTypedValue(v.p(), VMTYPE_INT32, -1);
    int64_t n = 0;
    EXPECT_EQ(CXVmValue::GetInt64(v.p(), &n), 0);
    EXPECT_EQ(n, -1);
    // With the NULL flag the read fails and sets the output to 0, even though the payload still
    // holds -1.
    v->wType |= VMTYPE_NULL;
    EXPECT_EQ(CXVmValue::GetInt64(v.p(), &n), VMERR_NOT_CONVERTIBLE);
    EXPECT_EQ(n, 0);

    // 1.5 has an exact binary form in both widths, so the comparison can be exact.
    CXVmValue::SetTypedValue(v.p(), VMTYPE_REAL4, 1.5);
    double d = 0;
    EXPECT_EQ(CXVmValue::GetDouble(v.p(), &d), 0);
    EXPECT_EQ(d, 1.5);

    CXVmValue::SetTypedValue(v.p(), VMTYPE_UINT16, 42);
    CXSharedString text;
    long nCalls = ConversionCalls();
    // A number has no text of its own, so one machine conversion produces it. The result goes into
    // the separate shared string, which must be released.
    ASSERT_EQ(CXVmValue::GetText(v.p(), &text, 0), 0);
    EXPECT_EQ(ConversionCalls(), nCalls + 1);
    EXPECT_EQ(std::u16string(text.pszText()), u"42");
    text.Release();

    const WCHAR *psz = nullptr;
    // Unlike GetText, this converts the value itself: v is a text afterwards, and psz points to
    // that text.
    ASSERT_EQ(CXVmValue::GetWideTextConverted(v.p(), &psz, 0), 0);
    EXPECT_EQ(v->wType, VMTYPE_TEXT);
    EXPECT_EQ(std::u16string(psz), u"42");
    STVmStringHandle handle;
    // The handle holds the value's own payload pointer, not a copy, so it must not be used after v
    // changes or is cleared.
    ASSERT_EQ(CXVmValue::GetStringHandle(v.p(), &handle), 0);
    EXPECT_EQ(handle.wType, VMTYPE_TEXT);
    EXPECT_EQ(handle.pHandle, v->pvPayloadPointer());
}

TEST_F(ValueExtTest, ConvertTo)
{
    Value v;
    CXVmValue::SetTypedValue(v.p(), VMTYPE_TEXT, nullptr);
    // Setting the characters also changes the type, from TEXT to TEXT8. Converting to TEXT8 below
    // therefore finds nothing to do and does not call the machine.
    CXVmValue::SetFromWideText(v.p(), u"123.5", -1, nullptr);
    EXPECT_EQ(v->wType, VMTYPE_TEXT8);
    long nCalls = ConversionCalls();
    EXPECT_EQ(CXVmValue::ConvertTo(v.p(), VMTYPE_TEXT8, 0, 0), 0);
    EXPECT_EQ(ConversionCalls(), nCalls);
    v->wType |= VMTYPE_FLAG400;
    // Each conversion from here on starts from the result of the one before: text, currency, owned
    // text, numeric object. The extra flag is carried along to the end.
    ASSERT_EQ(CXVmValue::ConvertTo(v.p(), VMTYPE_CURRENCY, 0, 0), 0);
    EXPECT_EQ(v->wType, VMTYPE_CURRENCY | VMTYPE_FLAG400);
    WCHAR sz[32];
    CXCurrency::ToText(sz, reinterpret_cast<CXCurrency *>(v->abPayload));
    EXPECT_EQ(std::u16string(sz), u"123.5");
    ASSERT_EQ(CXVmValue::ConvertTo(v.p(), VMTYPE_OWNED_TEXT, 0, 0), 0);
    const WCHAR *psz = nullptr;
    v->pOps->GetWideText(v.p(), &psz);
    EXPECT_EQ(std::u16string(psz), u"123.5");
    ASSERT_EQ(CXVmValue::ConvertTo(v.p(), VMTYPE_VMOBJECT, 0, 0), 0);
    EXPECT_EQ(v->pOps->IsNonNegative(v.p()), 1);
    // A refused target leaves the value as it was, type and flag included.
    EXPECT_EQ(CXVmValue::ConvertTo(v.p(), VMTYPE_LIST, 0, 0), VMERR_NO_CONVERSION);
    EXPECT_EQ(v->wType, VMTYPE_VMOBJECT | VMTYPE_FLAG400);

    Value d;
    // 2024 is a leap year and 2023 is not, so the same day and month is accepted once and refused
    // once: the calendar is checked, not just the digits.
    ASSERT_EQ(CXVmValue::ConvertWideText(d.p(), u"20240229", VMTYPE_DATE, 0), 0);
    EXPECT_EQ(CXVmValue::ConvertWideText(d.p(), u"20230229", VMTYPE_DATE, 0), VMERR_INVALID_DATE);
}

// A pair takes exactly the eight payload bytes. With seven the call fails and the value stays
// binary; with eight the bytes are kept unchanged and only the type is new.
TEST_F(ValueExtTest, BinaryToPair)
{
    Value v;
    CXVmValue::SetType(v.p(), VMTYPE_BINARY, 0);
    v->pOps->SetFromData(v.p(), "1234567", 7);
    EXPECT_EQ(CXVmValue::BinaryToPair26(v.p()), VMERR_NO_CONVERSION);
    EXPECT_EQ(v->wType, VMTYPE_BINARY);
    v->pOps->SetFromData(v.p(), "12345678", 8);
    EXPECT_EQ(CXVmValue::BinaryToPair27(v.p()), 0);
    EXPECT_EQ(v->wType, VMTYPE_PAIR27);
    EXPECT_EQ(std::memcmp(v->abPayload, "12345678", 8), 0);
}

TEST_F(ValueExtTest, MakeTextUnique)
{
    Value a, b;
    CXVmValue::SetTypedValue(a.p(), VMTYPE_INT32, 5);
    // A value that is not a text counts as success and is left alone.
    EXPECT_EQ(CXVmValue::MakeTextUnique(a.p()), 0);
    EXPECT_EQ(a->dwPayloadWord(0), 5u);
    CXVmValue::SetType(a.p(), VMTYPE_TEXT, 0);
    a->pOps->SetFromWideZ(a.p(), u"shared");
    // Assign shares the string, so both payloads hold the same pointer. MakeTextUnique then gives
    // b its own copy, so b can be changed without altering a.
    CXVmValue::Assign(b.p(), a.p());
    ASSERT_EQ(a->pvPayloadPointer(), b->pvPayloadPointer());
    EXPECT_EQ(CXVmValue::MakeTextUnique(b.p()), 0);
    EXPECT_NE(a->pvPayloadPointer(), b->pvPayloadPointer());
}

TEST_F(ValueExtTest, MakeListCopiesTheCallersArray)
{
    /* The list owns a copy: destroying it leaves the caller's records to the caller. */
    CXVmValue array[2];
    for (CXVmValue &e : array) {
        e.dwVm = 0;
        CXVmValue::Init(&e);
        CXVmValue::SetType(&e, VMTYPE_TEXT, 0);
        e.pOps->SetFromWideZ(&e, u"element");
    }
    {
        // The inner scope destroys the list before the caller's array is read again, which is what
        // shows that the elements were not released with it.
        Value list;
        ASSERT_EQ(CXVmValue::MakeList(list.p(), array, 2), 0);
        const void *pv = nullptr;
        list->pOps->GetDataPointer(list.p(), &pv);
        EXPECT_NE(pv, static_cast<const void *>(array));
    }
    const WCHAR *psz = nullptr;
    array[1].pOps->GetWideText(&array[1], &psz);
    EXPECT_EQ(std::u16string(psz), u"element");
    // The array elements are plain CXVmValue records without the wrapper's destructor, so the test
    // must clear them itself.
    for (CXVmValue &e : array)
        CXVmValue::Clear(&e);
}

TEST_F(ValueExtTest, Setters)
{
    Value v;
    CXCurrency c;
    CXCurrency::ParseText(&c, u"-12.5");
    CXVmValue::SetTypedValue(v.p(), VMTYPE_CURRENCY, c);
    EXPECT_EQ(std::memcmp(v->abPayload, c.m_ab, 10), 0);
    char buffer[4] = "abc";
    // A memory value is given a pointer and a size. The size reported is the 3 that was passed,
    // not the 4 bytes of the array.
    CXVmValue::SetTypedValue(v.p(), VMTYPE_MEMORY, buffer, static_cast<DWORD>(3));
    DWORD cb = 0;
    v->pOps->GetDataSize(v.p(), &cb);
    EXPECT_EQ(cb, 3u);
    CXVmValue::SetTypedValue(v.p(), VMTYPE_OWNED_TEXT, u"x");
    // The length counts characters, not bytes: 4 of "hello" leaves "hell", and the stored text
    // gets its own terminator.
    EXPECT_EQ(CXVmValue::SetFromBuffer(v.p(), u"hello", 4), 0);
    const WCHAR *psz = nullptr;
    v->pOps->GetWideText(v.p(), &psz);
    EXPECT_EQ(std::u16string(psz), u"hell");
    // Starts from a text type without characters, and SetTextChars then supplies the first three.
    CXVmValue::SetTypedValue(v.p(), VMTYPE_TEXT, nullptr);
    EXPECT_EQ(CXVmValue::SetTextChars(v.p(), u"abcdef", 3), 0);
    v->pOps->GetWideText(v.p(), &psz);
    EXPECT_EQ(std::u16string(psz), u"abc");
}
