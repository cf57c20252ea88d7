/*
 * The machine's conversion and operator entries on value payloads, called as a library calls
 * them (by name, with raw 20-byte payloads): the conversion matrix, its range and validity
 * answers, the result types and arithmetic of the operators, and that everything a conversion
 * or an operator leaves behind is given back (shared strings, heap texts, numeric objects).
 */
#include "VmTestEnvironment.h"

#include "vmvalue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The entries are looked up by name in SetUp. The five arithmetic ones share a signature, which
// lets ArithmeticResultTypes choose one through a pointer to member.
struct Entries {
    PFN_VMCONVERT Convert = nullptr;
    PFN_VMFINCONVERT Finish = nullptr;
    PFN_VMARITHMETIC Add = nullptr, Subtract = nullptr, Multiply = nullptr, Divide = nullptr, Modulo = nullptr;
    PFN_VMNEGATE Negate = nullptr;
    // These return a result code and write their answer through an int pointer, so a failed
    // comparison is distinct from a false one.
    PFN_VMCOMPARE Equal = nullptr, Compare = nullptr, StartsWithLoose = nullptr, And = nullptr;
    PFN_VMLOGICALNOT Not = nullptr;
    PFN_VMRESULTTYPE AddType = nullptr, DivideType = nullptr;
    PFN_VMCANCOMPARE CanCompare = nullptr;
};

// The assertion returns from Bind only, so SetUp goes on to the remaining names and still takes
// its block counts. The fatal failure then keeps the test body from running, so no test calls a
// null entry.
template <typename T>
void Bind(T &pfn, const char *pszName)
{
    pfn = reinterpret_cast<T>(GetProcAddressA(Vm().hVM, pszName));
    ASSERT_NE(pfn, nullptr) << pszName;
}

// The bytes have no alignment of their own, so values go in and out through memcpy and not through
// a cast.
struct Payload {
    BYTE ab[VMVALUE_PAYLOAD_SIZE] = {0};
};

// Copies the value's bytes to the front and leaves the rest zero. T must be trivially copyable and
// no larger than the payload; the copy does not check it.
template <typename T>
Payload Of(T x)
{
    Payload p;
    std::memcpy(p.ab, &x, sizeof(x));
    return p;
}

// The payload holds the pointer, not the text, so the text must outlive it. The literals used here
// do, and since the payload does not own them it must not go to Finish.
Payload OfText(const char16_t *psz)
{
    return Of(psz);
}

class ValueEntriesTest : public VmTest {
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        Bind(e.Convert, "nConversionDepassementExt");
        Bind(e.Finish, "FinConversion");
        Bind(e.Add, "nAdditionEx");
        Bind(e.Subtract, "nSoustractionEx");
        Bind(e.Multiply, "nMultiplicationEx");
        Bind(e.Divide, "nDivisionEx");
        Bind(e.Modulo, "nModuloEx");
        Bind(e.Negate, "nNegationEx");
        Bind(e.Equal, "nEgaliteEx");
        Bind(e.Compare, "nComparaisonEx");
        Bind(e.StartsWithLoose, "nCommenceParSoupleEx");
        Bind(e.And, "nETLogiqueEx");
        Bind(e.Not, "nNONLogiqueEx");
        Bind(e.AddType, "wAjouteEx");
        Bind(e.DivideType, "wDiviseEx");
        Bind(e.CanCompare, "bCanCompareEx");
        // The starting counts that TearDown compares with. A test that forgets to finish a shared
        // string, an owned text or a numeric object fails there, even when its own checks pass.
        m_nStrings = Vm().LiveStringBlocks();
        m_nProxy = Vm().LiveProxyBlocks();
    }
    void TearDown() override
    {
        EXPECT_EQ(Vm().LiveStringBlocks(), m_nStrings);
        EXPECT_EQ(Vm().LiveProxyBlocks(), m_nProxy);
        VmTest::TearDown();
    }

    /* Converts a UTF-16 text (type 110: a pointer) and answers the result code. */
    int FromText(const char16_t *psz, int nType, Payload *pOut, int nFlags = VMCONV_CHECK_RANGE)
    {
        // On success the value in pOut belongs to the caller, who hands it to Finish if its type
        // holds a block; a plain currency needs no such call.
        Payload source = OfText(psz);
        return e.Convert(source.ab, VMTYPE_OWNED_TEXT, pOut->ab, nType, nFlags, 0);
    }

    /* The text a payload converts to (through an owned UTF-16 text). */
    std::u16string ToText(const Payload &p, int nType)
    {
        Payload out;
        // The marker matches no expected text, so a failed conversion shows up in the caller's
        // comparison.
        if (e.Convert(p.ab, nType, out.ab, VMTYPE_OWNED_TEXT, 0, 0) != 0)
            return u"<fail>";
        const char16_t *psz;
        std::memcpy(&psz, out.ab, sizeof(psz));
        // The text has to be copied before Finish gives its memory back.
        std::u16string s(psz);
        e.Finish(out.ab, VMTYPE_OWNED_TEXT);
        return s;
    }

    Entries e;
    long m_nStrings = 0, m_nProxy = 0;
};

} // namespace

TEST_F(ValueEntriesTest, ConversionMatrix)
{
    // A refused row has no text to convert back, so its last field is null; the loop moves on
    // before reading it.
    struct Case {
        const char16_t *pszText;
        int nType;
        int nResult;
        const char16_t *pszBack; /* the value converted back to text */
    } cases[] = {
        {u"255", VMTYPE_UINT8, 0, u"255"},
        {u"256", VMTYPE_UINT8, VMERR_NOT_CONVERTIBLE, nullptr},
        {u"-1", VMTYPE_UINT32, VMERR_NOT_CONVERTIBLE, nullptr},
        {u" -32768 ", VMTYPE_INT16, 0, u"-32768"},
        {u"12.75", VMTYPE_INT32, 0, u"12"},
        {u"9223372036854775807", VMTYPE_INT64, 0, u"9223372036854775807"},
        {u"18446744073709551615", VMTYPE_UINT64, 0, u"18446744073709551615"},
        {u"-12.5", VMTYPE_CURRENCY, 0, u"-12.5"},
        {u"604462909807314587.353088", VMTYPE_CURRENCY, VMERR_NOT_CONVERTIBLE, nullptr},
        {u"0.1", VMTYPE_REAL8, 0, u"0.1"},
        {u"1e3", VMTYPE_REAL4, 0, u"1000"},
        {u"1e39", VMTYPE_REAL4, VMERR_NOT_CONVERTIBLE, nullptr},
        {u"3.14159265358979323846", VMTYPE_VMOBJECT, 0, u"3.14159265358979323846"},
        {u"douze", VMTYPE_INT32, VMERR_NOT_CONVERTIBLE, nullptr},
        {u"caf\u00e9", VMTYPE_TEXT, 0, u"caf\u00e9"},
        {u"caf\u00e9", VMTYPE_TEXT8, 0, u"caf\u00e9"},
        {u"caf\u00e9", VMTYPE_OWNED_TEXT8, 0, u"caf\u00e9"},
        {u"\u00e9t\u00e9", VMTYPE_CHAR16, 0, u"\u00e9"},
        {u"20240229", VMTYPE_DATE, 0, u"20240229"},
        {u"20230229", VMTYPE_DATE8, VMERR_INVALID_DATE, nullptr},
        {u"235959999", VMTYPE_TIME, 0, u"235959999"},
        {u"245959999", VMTYPE_TIME8, VMERR_INVALID_TIME, nullptr},
        {u"abc", VMTYPE_BINARY, 0, u"abc"},
        {u"x", VMTYPE_LIST, VMERR_NO_CONVERSION, nullptr},
    };
    for (const Case &c : cases) {
        // Each UTF-16 unit is narrowed to a char, which is good enough for a trace message but not
        // for a comparison.
        SCOPED_TRACE(std::string(c.pszText, c.pszText + std::char_traits<char16_t>::length(c.pszText)) +
                     " as " + std::to_string(c.nType));
        Payload out;
        // The rows cover the edges of the types. 255 fits an unsigned byte and 256 does not; 12.75
        // is cut to 12, not rounded to 13; a single character takes the first of "été".
        // 604462909807314587.353088 is 2^79 millionths, one more than a signed 80-bit count of
        // millionths can hold, and is refused.
        ASSERT_EQ(FromText(c.pszText, c.nType, &out), c.nResult);
        if (c.nResult != 0)
            continue;
        // Bytes are not converted back to text, so this row is checked on the raw content and its
        // pszBack is not read.
        if (c.nType == VMTYPE_BINARY) {
            /* The UTF-16 text's bytes, as the shared string's header counts them. */
            const BYTE *pContent;
            // The payload holds a pointer to the content, and the header ends just before it.
            std::memcpy(&pContent, out.ab, sizeof(pContent));
            STSharedStringHeader header;
            std::memcpy(&header, pContent - sizeof(header), sizeof(header));
            // Three UTF-16 units make 6 bytes; the terminator is not part of the length.
            ASSERT_EQ(header.dwLength, 6u);
            EXPECT_EQ(std::memcmp(pContent, u"abc", 6), 0);
        } else {
            EXPECT_EQ(ToText(out, c.nType), c.pszBack);
        }
        // Every successful result goes through Finish, numbers included, so the loop need not know
        // which types own memory.
        e.Finish(out.ab, c.nType);
    }
}

TEST_F(ValueEntriesTest, RangeFlagDecidesBetweenWrapAndRefusal)
{
    Payload source = Of<int32_t>(300), out;
    EXPECT_EQ(e.Convert(source.ab, VMTYPE_INT32, out.ab, VMTYPE_UINT8, VMCONV_CHECK_RANGE, 0), VMERR_NOT_CONVERTIBLE);
    EXPECT_EQ(e.Convert(source.ab, VMTYPE_INT32, out.ab, VMTYPE_UINT8, 0, 0), 0);
    // Without the range flag the low byte is kept: 300 - 256 = 44.
    EXPECT_EQ(out.ab[0], 300 & 0xFF);
    /* 15 is read as 8. */
    EXPECT_EQ(e.Convert(source.ab, VMTYPE_INT32_SYNONYM, out.ab, VMTYPE_REAL8, 3, 0), 0);
    double d;
    std::memcpy(&d, out.ab, 8);
    EXPECT_EQ(d, 300.0);
    /* A number has no date. */
    EXPECT_EQ(e.Convert(source.ab, VMTYPE_INT32, out.ab, VMTYPE_DATE, 3, 0), VMERR_NO_CONVERSION);
}

TEST_F(ValueEntriesTest, ArithmeticResultTypes)
{
    struct Case {
        // A pointer to member names the operator in the table; it is resolved against the
        // fixture's e only at the call.
        PFN_VMARITHMETIC Entries::*pfn;
        Payload a;
        int nA;
        Payload b;
        int nB;
        int nResult;
        int nType;
        const char16_t *pszText;
    } cases[] = {
        {&Entries::Add, Of<uint8_t>(200), VMTYPE_UINT8, Of<int32_t>(100), VMTYPE_INT32, 0, VMTYPE_INT32, u"300"},
        {&Entries::Add, Of<int32_t>(INT32_MAX), VMTYPE_INT32, Of<int32_t>(1), VMTYPE_INT32, 0, VMTYPE_INT64, u"2147483648"},
        {&Entries::Multiply, Of<int64_t>(INT64_MAX), VMTYPE_INT64, Of<int32_t>(2), VMTYPE_INT32, VMERR_OVERFLOW, 0, nullptr},
        {&Entries::Divide, Of<int32_t>(7), VMTYPE_INT32, Of<int32_t>(2), VMTYPE_INT32, 0, VMTYPE_REAL8, u"3.5"},
        {&Entries::Divide, Of<int32_t>(7), VMTYPE_INT32, Of<int32_t>(0), VMTYPE_INT32, VMERR_DIVISION_BY_ZERO, 0, nullptr},
        {&Entries::Modulo, Of<int32_t>(-7), VMTYPE_INT32, Of<int32_t>(2), VMTYPE_INT32, 0, VMTYPE_INT32, u"-1"},
        {&Entries::Modulo, Of<double>(1.0), VMTYPE_REAL8, Of<double>(0.0), VMTYPE_REAL8, VMERR_DIVISION_BY_ZERO, 0, nullptr},
        {&Entries::Subtract, Of<double>(0.5), VMTYPE_REAL8, Of<int32_t>(2), VMTYPE_INT32, 0, VMTYPE_REAL8, u"-1.5"},
        {&Entries::Add, Of<uint32_t>(1), VMTYPE_BOOLEAN, Of<uint32_t>(1), VMTYPE_BOOLEAN, 0, VMTYPE_INT32, u"2"},
        {&Entries::Add, OfText(u"n\u00b0"), VMTYPE_OWNED_TEXT, Of<int32_t>(7), VMTYPE_INT32, 0, VMTYPE_TEXT, u"n\u00b07"},
        {&Entries::Multiply, OfText(u"a"), VMTYPE_OWNED_TEXT, OfText(u"b"), VMTYPE_OWNED_TEXT, VMERR_NOT_AVAILABLE, 0, nullptr},
        {&Entries::Add, Of<int32_t>(1), VMTYPE_INT32, Of<int32_t>(0), VMTYPE_LIST, VMERR_NO_CONVERSION, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nA * 1000 + c.nB);
        Payload result;
        WORD wType = 0;
        // The operator writes both the value and its type. INT32_MAX + 1 no longer fits 32 bits
        // and comes back as the 64-bit 2147483648, but INT64_MAX * 2 is an overflow. Whole numbers
        // divide to a real, 7 / 2 = 3.5, and a remainder takes the sign of the dividend: -7 modulo
        // 2 is -1. Two booleans add up as integers.
        ASSERT_EQ((e.*c.pfn)(c.a.ab, c.nA, c.b.ab, c.nB, result.ab, &wType, 0, 0), c.nResult);
        if (c.nResult != 0)
            continue;
        EXPECT_EQ(wType, c.nType);
        EXPECT_EQ(ToText(result, wType), c.pszText);
        // Adding to a text yields a new shared string, which has to be given back under the type
        // the operator reported.
        e.Finish(result.ab, wType);
    }
}

TEST_F(ValueEntriesTest, CurrencyArithmeticRoundsHalfAwayFromZero)
{
    Payload a, b, r;
    ASSERT_EQ(FromText(u"-2", VMTYPE_CURRENCY, &a), 0);
    ASSERT_EQ(FromText(u"3", VMTYPE_CURRENCY, &b), 0);
    WORD wType = 0;
    ASSERT_EQ(e.Divide(a.ab, VMTYPE_CURRENCY, b.ab, VMTYPE_CURRENCY, r.ab, &wType, 0, 0), 0);
    EXPECT_EQ(wType, VMTYPE_CURRENCY);
    // -2 / 3 is -0.66666..., kept to six decimals; cutting it off would give -0.666666.
    EXPECT_EQ(ToText(r, VMTYPE_CURRENCY), u"-0.666667");
    // This is just under the currency limit, so the conversion succeeds, and adding it to itself
    // must overflow.
    ASSERT_EQ(FromText(u"604462909807314587", VMTYPE_CURRENCY, &a), 0);
    EXPECT_EQ(e.Add(a.ab, VMTYPE_CURRENCY, a.ab, VMTYPE_CURRENCY, r.ab, &wType, 0, 0), VMERR_OVERFLOW);
    ASSERT_EQ(e.Negate(b.ab, VMTYPE_CURRENCY, r.ab, &wType, 0, 0), 0);
    EXPECT_EQ(ToText(r, wType), u"-3");
}

TEST_F(ValueEntriesTest, ComparisonAndLogic)
{
    Payload cur, i, t1, t2;
    ASSERT_EQ(FromText(u"2.5", VMTYPE_CURRENCY, &cur), 0);
    i = Of<int32_t>(2);
    // No comparison answers 9, so an entry that reports success without writing its answer is
    // noticed.
    int n = 9;
    ASSERT_EQ(e.Compare(cur.ab, VMTYPE_CURRENCY, i.ab, VMTYPE_INT32, &n, 0, 0), 0);
    EXPECT_EQ(n, 1);
    Payload d = Of<double>(2.5);
    ASSERT_EQ(e.Equal(cur.ab, VMTYPE_CURRENCY, d.ab, VMTYPE_REAL8, &n, 0, 0), 0);
    // Here 1 means true, whereas the 1 from Compare above means that the first value is the
    // greater.
    EXPECT_EQ(n, 1);
    t1 = OfText(u"Bonjour le monde");
    t2 = OfText(u"BONJOUR");
    ASSERT_EQ(e.StartsWithLoose(t1.ab, VMTYPE_OWNED_TEXT, t2.ab, VMTYPE_OWNED_TEXT, &n, 0, 0), 0);
    EXPECT_EQ(n, 1);
    // A text that is not a number makes the comparison fail with a code; it does not count as
    // unequal.
    EXPECT_EQ(e.Equal(t1.ab, VMTYPE_OWNED_TEXT, i.ab, VMTYPE_INT32, &n, 0, 0), VMERR_NO_CONVERSION);
    Payload zero = Of<int32_t>(0);
    ASSERT_EQ(e.And(i.ab, VMTYPE_INT32, zero.ab, VMTYPE_INT32, &n, 0, 0), 0);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(e.Not(zero.ab, VMTYPE_INT32, &n, 0, 0), 0);
    EXPECT_EQ(n, 1);
    // The type questions see types only, never values. A text and an integer are not comparable
    // here, though adding them is allowed, so one answer cannot be derived from the other.
    EXPECT_EQ(e.CanCompare(VMTYPE_TEXT, VMTYPE_DATE, 0), 1);
    EXPECT_EQ(e.CanCompare(VMTYPE_TEXT, VMTYPE_INT32, 0), 0);
    EXPECT_EQ(e.AddType(VMTYPE_TEXT8, VMTYPE_TEXT8, 0), VMTYPE_TEXT8);
    // A signed and an unsigned type give the signed 64-bit type, even when the unsigned operand is
    // the wider.
    EXPECT_EQ(e.AddType(VMTYPE_INT8, VMTYPE_UINT64, 0), VMTYPE_INT64);
    EXPECT_EQ(e.DivideType(VMTYPE_CURRENCY, VMTYPE_INT32, 0), VMTYPE_CURRENCY);
    // Type 0 says that the operator has no result for this pair.
    EXPECT_EQ(e.DivideType(VMTYPE_DATE, VMTYPE_INT32, 0), 0);
}

TEST_F(ValueEntriesTest, TheModeOfATypeQuestionIsRecordedAndChangesNoAnswer)
{
    auto pfnLastMode = reinterpret_cast<int (*)()>(GetProcAddressA(Vm().hVM, "KpVm_LastResultTypeMode"));
    ASSERT_NE(pfnLastMode, nullptr);
    // The nonzero mode comes first, so the second pass shows that a later 0 replaces it.
    for (int nMode : {int(VMRESULT_MODE_ANSI), 0}) {
        SCOPED_TRACE(nMode);
        EXPECT_EQ(e.AddType(VMTYPE_TEXT, VMTYPE_TEXT, nMode), VMTYPE_TEXT);
        EXPECT_EQ(pfnLastMode(), nMode);
        // nMode + 1 differs from what AddType has just recorded, so the next check proves that
        // CanCompare records a mode too.
        EXPECT_EQ(e.CanCompare(VMTYPE_INT32, VMTYPE_REAL8, nMode + 1), 1);
        EXPECT_EQ(pfnLastMode(), nMode + 1);
    }
}

TEST_F(ValueEntriesTest, NumericObjectsComeFromTheMemoryProxy)
{
    /* A numeric object holds the decimal's stored form: precision, scale, 16-byte value. */
    auto *pProxy = static_cast<IXMemoryProxy *>(Vm().pQueryProxy(PROXY_MEMORY));
    // An object taken straight from the proxy goes back through Release below; otherwise the block
    // count in TearDown is off.
    auto *pObject = static_cast<IXVmNumericObject *>(pProxy->pAllocate(0));
    ASSERT_NE(pObject, nullptr);
    BYTE fresh[VMNUMERIC_DATA_SIZE];
    pObject->GetData(fresh);
    // A new object is zero with precision 38 and scale 0; the bytes not listed here are zero.
    BYTE defaultDecimal[VMNUMERIC_DATA_SIZE] = {38, 0};
    EXPECT_EQ(std::memcmp(fresh, defaultDecimal, sizeof(fresh)), 0);
    EXPECT_EQ(pObject->IsNegative(), 0);

    BYTE data[VMNUMERIC_DATA_SIZE] = {5, 2};
    std::memset(data + 2, 0xFF, 16); /* -1 at two decimals: -0.01 */
    ASSERT_EQ(pObject->SetFromData(data, sizeof(data)), 0);
    EXPECT_EQ(pObject->IsNegative(), 1);
    // The payload only refers to the object. ToText finishes the text it makes, so pObject stays
    // usable.
    EXPECT_EQ(ToText(Of(pObject), VMTYPE_VMOBJECT), u"-0.01");

    /* Forms that are cut short or name more than 38 digits are refused; the number stays. */
    struct Refused {
        BYTE bPrecision, bScale;
        // The full form takes 18 bytes: precision, scale and 16 for the value. The rows exceed the
        // precision, the scale, then both, and then pass one byte too few and none at all.
        DWORD cb;
    } refused[] = {{39, 2, 18}, {5, 39, 18}, {255, 255, 18}, {5, 2, 17}, {5, 2, 0}};
    for (const Refused &r : refused) {
        // The value byte 7 differs from the stored 0xFF, so even a partly applied refusal would
        // show in the comparison.
        BYTE bad[VMNUMERIC_DATA_SIZE] = {r.bPrecision, r.bScale, 7};
        EXPECT_NE(pObject->SetFromData(bad, r.cb), 0) << int(r.bPrecision) << " " << int(r.bScale) << " " << r.cb;
        BYTE now[VMNUMERIC_DATA_SIZE];
        pObject->GetData(now);
        EXPECT_EQ(std::memcmp(now, data, sizeof(now)), 0);
    }
    EXPECT_NE(pObject->SetFromData(nullptr, 18), 0);

    /* A scale above the precision widens the precision: never fewer digits than decimals. */
    BYTE wide[VMNUMERIC_DATA_SIZE] = {1, 3, 5};
    ASSERT_EQ(pObject->SetFromData(wide, sizeof(wide)), 0);
    pObject->GetData(fresh);
    // The precision given was 1 and the scale 3, so it is raised to 3, and the value 5 reads as 5
    // thousandths.
    EXPECT_EQ(fresh[0], 3);
    EXPECT_EQ(ToText(Of(pObject), VMTYPE_VMOBJECT), u"0.005");
    pProxy->Release(pObject);

    /* The machine's own conversions make decimals of precision 38. */
    Payload converted;
    ASSERT_EQ(FromText(u"-123.45", VMTYPE_VMOBJECT, &converted), 0);
    IXVmNumericObject *pConverted;
    std::memcpy(&pConverted, converted.ab, sizeof(pConverted));
    BYTE form[VMNUMERIC_DATA_SIZE];
    pConverted->GetData(form);
    // The value is little-endian two's complement: 12345 is 0x3039, its negative ends in 0xCFC7,
    // and so C7 comes before CF, with 0xFF filling the 14 bytes above.
    BYTE expected[VMNUMERIC_DATA_SIZE] = {38, 2, 0xC7, 0xCF};
    std::memset(expected + 4, 0xFF, 14); /* -12345 */
    EXPECT_EQ(std::memcmp(form, expected, sizeof(form)), 0);
    // This object came from a conversion, so Finish gives it back rather than a direct Release.
    e.Finish(converted.ab, VMTYPE_VMOBJECT);
}
