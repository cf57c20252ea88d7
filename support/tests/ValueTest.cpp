/*
 * Typed values of the core build: the record's operations (type changes, assignment, raw
 * payloads, booleans, small integers) and the classes by type code, on the cases that pin
 * their rules.  Text classes use the stand-in machine's string allocator, so the fixture also
 * proves that every shared string a value took is given back.
 */
#include "VmFixture.h"

#include "Currency.h"
#include "SharedString.h"
#include "VmCalc.h"
#include "VmValueClasses.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

/* A value that clears itself: tests never leak what a value holds. */
struct Value {
    CXVmValue v;
    Value()
    {
        v.dwVm = 0;
        CXVmValue::Init(&v);
    }
    explicit Value(unsigned nCode) : Value() { CXVmValue::SetType(&v, nCode, 0); }
    ~Value() { CXVmValue::Clear(&v); }
    CXVmValue *operator->() { return &v; }
    CXVmValue *p() { return &v; }
    const STVmValueOps &ops() { return *v.pOps; }
};

std::u16string Wide(CXVmValue *v)
{
    const WCHAR *psz = nullptr;
    v->pOps->GetWideText(v, &psz);
    return psz ? std::u16string(psz) : std::u16string(u"<null>");
}

std::string Narrow(CXVmValue *v)
{
    const char *psz = nullptr;
    v->pOps->GetAnsiText(v, &psz);
    return psz ? std::string(psz) : std::string("<null>");
}

class ValueTest : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        SelectCore();
        ASSERT_TRUE(bBindVmConversion(Vm().hVM, 2, 2, TRUE));
        m_nProxyBlocks = Vm().LiveProxyBlocks();
    }
    void TearDown() override
    {
        EXPECT_EQ(Vm().LiveProxyBlocks(), m_nProxyBlocks) << "memory-proxy objects leaked";
        UnbindVmConversion();
        VmFixture::TearDown();
    }
    static void SelectCore() { gpVmValueClasses = &gVmValueClassesCore; }

    long m_nProxyBlocks = 0;
};

/* Every fixed-size class: GetBytes writes exactly the bytes GetByteLength counts (a buffer sized
 * by the one never overflows by the other, checked with guard bytes), and SetFromData and the
 * text setters that forward to it refuse a source shorter than the class's native size instead
 * of reading past it. */
TEST_F(ValueTest, ByteLengthAndSettersAgreeWithTheData)
{
    const unsigned anCodes[] = {VMTYPE_BOOLEAN, VMTYPE_UINT8, VMTYPE_UINT16, VMTYPE_UINT32, VMTYPE_UINT64, VMTYPE_INT8,
                                VMTYPE_INT16, VMTYPE_INT32, VMTYPE_INT64, VMTYPE_CURRENCY, VMTYPE_REAL4, VMTYPE_REAL8,
                                VMTYPE_UINT32_NONNEG, VMTYPE_CHAR8, VMTYPE_DATE, VMTYPE_TIME, VMTYPE_CHAR16,
                                VMTYPE_DATE8, VMTYPE_TIME8};
    for (unsigned nCode : anCodes) {
        SCOPED_TRACE(nCode);
        Value v(nCode);
        const BYTE abTime[] = {'1', 0, '2', 0, 0, 0};
        v.ops().SetFromData(v.p(), abTime, sizeof abTime); // a short time text where it is a text
        DWORD cb = 0;
        ASSERT_EQ(v.ops().GetByteLength(v.p(), &cb), 0);
        std::vector<BYTE> out(cb + 32, 0xA5);
        EXPECT_EQ(v.ops().GetBytes(v.p(), out.data()), 0);
        for (size_t i = cb; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xA5) << "GetBytes wrote beyond GetByteLength's " << cb;

        DWORD cbNative = 0;
        if (v.ops().GetNativeSize(v.p(), &cbNative) != 0 || cbNative < 2)
            continue;
        const char szShort[] = "7";
        // Dates and times take the characters the data holds, the boolean at most its 4 bytes,
        // the UTF-16 character converts 8-bit text itself; everything else needs its whole size.
        const bool fTakesWhatIsThere = nCode == VMTYPE_DATE || nCode == VMTYPE_TIME || nCode == VMTYPE_DATE8 ||
                                       nCode == VMTYPE_TIME8 || nCode == VMTYPE_BOOLEAN;
        int nData = v.ops().SetFromData(v.p(), szShort, 1);
        int nAnsi = v.ops().SetFromAnsi(v.p(), szShort, 1);
        int nWide = v.ops().SetFromWide(v.p(), u"7", 1);
        EXPECT_EQ(nData != 0, !fTakesWhatIsThere) << "1 byte for a native size of " << cbNative;
        EXPECT_EQ(nAnsi != 0, !fTakesWhatIsThere && nCode != VMTYPE_CHAR16);
        EXPECT_EQ(nWide != 0, !fTakesWhatIsThere);
    }
    // Time texts: the byte length and the bytes are the text's.
    Value time(VMTYPE_TIME8);
    ASSERT_EQ(time.ops().SetFromData(time.p(), "1234", 4), 0);
    DWORD cb = 0;
    time.ops().GetByteLength(time.p(), &cb);
    EXPECT_EQ(cb, 4u);
    EXPECT_EQ(Narrow(time.p()), "1234");
}

} // namespace

TEST_F(ValueTest, RecordHasNativeWidth)
{
    /* The payload holds a pointer and a count for lists and memory references. */
    EXPECT_GE(VMVALUE_PAYLOAD_SIZE, sizeof(void *) + sizeof(DWORD));
    EXPECT_EQ(offsetof(STVmValue, pOps), sizeof(void *));
    CXVmValue a[2];
    EXPECT_EQ(reinterpret_cast<BYTE *>(&a[1]) - reinterpret_cast<BYTE *>(&a[0]),
              static_cast<ptrdiff_t>(sizeof(CXVmValue)));
    /* The core base table carries one operation more than a class. */
    EXPECT_EQ(gVmValueClassesCore.cbBaseTable, sizeof(STVmValueOps) + sizeof(void *));
    Value u;
    EXPECT_EQ(reinterpret_cast<const STVmValueBaseOps *>(u->pOps)->IsUntyped(u.p()), 1);
}

TEST_F(ValueTest, SetTypeRules)
{
    Value v(15);
    EXPECT_EQ(v->wType, VMTYPE_INT32);
    DWORD dw = 77;
    v.ops().SetFromNative(v.p(), &dw);
    CXVmValue::SetType(v.p(), VMTYPE_INT32, 0); /* same word: payload kept */
    EXPECT_EQ(v->dwPayloadWord(0), 77u);
    v->wType |= VMTYPE_NULL;
    CXVmValue::SetType(v.p(), VMTYPE_INT32, 0); /* a flagged word is re-typed */
    EXPECT_EQ(v->wType, VMTYPE_INT32);
    EXPECT_EQ(v->dwPayloadWord(0), 0u);

    Value unknown(200);
    EXPECT_EQ(unknown->wType, 0);
    EXPECT_EQ(unknown->pOps, gVmValueClassesCore.pBase);
    DWORD cb = 99;
    const WCHAR *psz = u"x";
    EXPECT_EQ(unknown.ops().GetDataSize(unknown.p(), &cb), VMERR_NOT_AVAILABLE);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(unknown.ops().GetWideText(unknown.p(), &psz), VMERR_NOT_CONVERTIBLE);
    EXPECT_EQ(psz, nullptr);
    EXPECT_EQ(unknown.ops().Increment(unknown.p()), VMERR_NOT_CONVERTIBLE);
}

TEST_F(ValueTest, EmptyForms)
{
    Value time16(VMTYPE_TIME), date16(VMTYPE_DATE), time8(VMTYPE_TIME8), date8(VMTYPE_DATE8);
    EXPECT_EQ(Wide(time16.p()), u"000000000");
    EXPECT_EQ(Wide(date16.p()), u"");
    EXPECT_EQ(Narrow(time8.p()), "000000000");
    EXPECT_EQ(Narrow(date8.p()), "");
    Value text(VMTYPE_TEXT);
    EXPECT_EQ(Wide(text.p()), u""); /* a null handle reads as empty, never null */
    Value owned(VMTYPE_OWNED_TEXT8);
    owned.ops().SetFromNative(owned.p(), "");
    EXPECT_EQ(owned->pvPayloadPointer(), nullptr);
    EXPECT_EQ(Narrow(owned.p()), "");
}

TEST_F(ValueTest, IncrementAndDecrementRanges)
{
    struct Case {
        unsigned nCode;
        uint64_t start;
        bool bUp;
        uint64_t stored;
        int nAnswer;
    } cases[] = {
        {VMTYPE_UINT8, 255, true, 0, 1},
        {VMTYPE_UINT8, 0, false, 255, 1},
        {VMTYPE_UINT16, 65534, true, 65535, 0},
        {VMTYPE_UINT32, 0xFFFFFFFF, true, 0, 1},
        {VMTYPE_UINT64, 0x7FFFFFFFFFFFFFFF, true, 0x8000000000000000, 1},
        {VMTYPE_INT8, 127, true, 0x80, 1},
        {VMTYPE_INT16, 0x8000, false, 0x7FFF, 1},
        {VMTYPE_INT32, 0x7FFFFFFF, true, 0x80000000, 1},
        {VMTYPE_INT32, 5, false, 4, 0},
        {VMTYPE_UINT32_NONNEG, 0x7FFFFFFF, true, 0x80000000, 1},
        {VMTYPE_INT64, 0x7FFFFFFFFFFFFFFF, true, 0x8000000000000000, 0}, /* wraps silently */
        {VMTYPE_INT64, 0, false, 0xFFFFFFFFFFFFFFFF, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nCode);
        Value v(c.nCode);
        v.ops().SetFromNative(v.p(), &c.start);
        EXPECT_EQ(c.bUp ? v.ops().Increment(v.p()) : v.ops().Decrement(v.p()), c.nAnswer);
        DWORD cb = 0;
        v.ops().GetNativeSize(v.p(), &cb);
        uint64_t stored = 0;
        v.ops().GetNative(v.p(), &stored);
        EXPECT_EQ(stored, c.stored & (cb == 8 ? ~0ull : ((1ull << (cb * 8)) - 1)));
    }
    Value boolean(VMTYPE_BOOLEAN);
    EXPECT_EQ(boolean.ops().Increment(boolean.p()), VMERR_NOT_CONVERTIBLE);
}

TEST_F(ValueTest, RealAndCurrencySteps)
{
    Value real4(VMTYPE_REAL4);
    float f = 3.4028234663852886e38f;
    real4.ops().SetFromNative(real4.p(), &f);
    EXPECT_EQ(real4.ops().Increment(real4.p()), 1);

    Value currency(VMTYPE_CURRENCY);
    CXCurrency c;
    ASSERT_TRUE(CXCurrency::ParseText(&c, u"123456789012.123456"));
    currency.ops().SetFromNative(currency.p(), &c);
    EXPECT_EQ(currency.ops().Increment(currency.p()), 0);
    WCHAR sz[32];
    CXCurrency::ToText(sz, reinterpret_cast<CXCurrency *>(currency->abPayload));
    EXPECT_EQ(std::u16string(sz), u"123456789013.123456"); /* no digit lost */
    CXCurrency::SetMax(&c);
    currency.ops().SetFromNative(currency.p(), &c);
    EXPECT_EQ(currency.ops().Increment(currency.p()), 1);
    EXPECT_EQ(currency.ops().IsNonNegative(currency.p()), 0); /* wrapped */
}

TEST_F(ValueTest, GetInt32ByWord)
{
    struct Case {
        unsigned nCode;
        uint32_t raw;
        DWORD expected;
        int nResult;
    } cases[] = {
        {VMTYPE_INT8, 0xFF, 0xFFFFFFFF, 0}, {VMTYPE_UINT8, 0xFF, 255, 0},
        {VMTYPE_INT16, 0x8000, 0xFFFF8000, 0}, {VMTYPE_UINT16, 0x8000, 0x8000, 0},
        {VMTYPE_INT32, 7, 7, 0}, {VMTYPE_REAL8, 7, 0, VMERR_NOT_CONVERTIBLE},
    };
    for (const Case &c : cases) {
        Value v(c.nCode);
        std::memcpy(v->abPayload, &c.raw, 4);
        DWORD dw = 99;
        EXPECT_EQ(CXVmValue::GetInt32(v.p(), &dw), c.nResult) << c.nCode;
        EXPECT_EQ(dw, c.expected) << c.nCode;
    }
    Value null(VMTYPE_INT32);
    null->wType |= VMTYPE_NULL;
    DWORD dw;
    EXPECT_EQ(CXVmValue::GetInt32(null.p(), &dw), VMERR_NOT_CONVERTIBLE);
}

TEST_F(ValueTest, AssignCopiesTypePayloadAndFlags)
{
    Value text(VMTYPE_TEXT);
    text.ops().SetFromWideZ(text.p(), u"bonjour");
    text->wType |= VMTYPE_FLAG400;
    Value copy;
    CXVmValue::Assign(copy.p(), text.p());
    EXPECT_EQ(copy->wType, VMTYPE_TEXT | VMTYPE_FLAG400);
    EXPECT_EQ(Wide(copy.p()), u"bonjour");
    EXPECT_EQ(reinterpret_cast<CXSharedString *>(text->abPayload)->nRefCount(), 2);
    EXPECT_EQ(CXVmValue::Assign(copy.p(), copy.p()), copy.p());
    EXPECT_EQ(Wide(copy.p()), u"bonjour");

    Value owned(VMTYPE_OWNED_TEXT);
    owned.ops().SetFromNative(owned.p(), u"heap");
    Value ownedCopy;
    CXVmValue::Assign(ownedCopy.p(), owned.p());
    EXPECT_NE(ownedCopy->pvPayloadPointer(), owned->pvPayloadPointer());
    EXPECT_EQ(Wide(ownedCopy.p()), u"heap");

    Value flag(VMTYPE_BOOLEAN);
    CXVmValue::SetBoolean(flag.p(), 1);
    flag->wType |= VMTYPE_NULL;
    Value boolean;
    CXVmValue::Assign(boolean.p(), flag.p());
    EXPECT_EQ(boolean->wType, VMTYPE_BOOLEAN); /* the boolean copies through SetBoolean */
}

TEST_F(ValueTest, ListCopyOwnsItsElements)
{
    Value elements[3];
    for (int i = 0; i < 3; ++i) {
        CXVmValue::SetType(elements[i].p(), VMTYPE_TEXT, 0);
        std::u16string s = u"e" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        elements[i].ops().SetFromWideZ(elements[i].p(), s.c_str());
    }
    CXVmValue array[3];
    for (int i = 0; i < 3; ++i)
        array[i] = elements[i].v;
    Value copy;
    {
        Value list(VMTYPE_LIST);
        list.ops().SetFromData(list.p(), array, 3);
        CXVmValue::Assign(copy.p(), list.p());
    }
    DWORD n = 0;
    copy.ops().GetDataSize(copy.p(), &n);
    ASSERT_EQ(n, 3u);
    const void *pv = nullptr;
    copy.ops().GetDataPointer(copy.p(), &pv);
    auto *pElements = static_cast<CXVmValue *>(const_cast<void *>(pv));
    EXPECT_EQ(Wide(&pElements[2]), u"e2");
}

TEST_F(ValueTest, TextClasses)
{
    Value text(VMTYPE_TEXT);
    ASSERT_EQ(text.ops().SetFromAnsiCp(text.p(), 1252, "caf\xe9", 4), 0);
    EXPECT_EQ(Wide(text.p()), u"caf\u00e9");
    DWORD cb = 0;
    text.ops().GetDataSize(text.p(), &cb);
    EXPECT_EQ(cb, 10u);
    text.ops().GetCharCount(text.p(), &cb);
    EXPECT_EQ(cb, 4u);

    Value text8(VMTYPE_TEXT8);
    text8.ops().SetFromData(text8.p(), "abc", 0xFFFFFFFF);
    EXPECT_EQ(Narrow(text8.p()), "abc");
    text8.ops().GetDataSize(text8.p(), &cb);
    EXPECT_EQ(cb, 4u);

    Value binary(VMTYPE_BINARY);
    binary.ops().SetFromData(binary.p(), "\x01\x00\x02", 3);
    binary.ops().GetDataSize(binary.p(), &cb);
    EXPECT_EQ(cb, 3u);

    Value owned8(VMTYPE_OWNED_TEXT8);
    owned8.ops().AssignBuffer(owned8.p(), "abcdef", 3, 1);
    EXPECT_EQ(Narrow(owned8.p()), "abc");
    owned8.ops().AssignBuffer(owned8.p(), nullptr, 0, 1);
    EXPECT_EQ(Narrow(owned8.p()), "");
    EXPECT_NE(owned8->pvPayloadPointer(), nullptr);

    Value owned16(VMTYPE_OWNED_TEXT);
    owned16.ops().SetFromAnsi(owned16.p(), "\x80uro", 4);
    EXPECT_EQ(Wide(owned16.p()), u"\u20acuro");

    Value ch8(VMTYPE_CHAR8);
    ch8.ops().SetFromWideZ(ch8.p(), u"\u00e9t\u00e9");
    EXPECT_EQ(Narrow(ch8.p()), "\xe9");
    Value ch16(VMTYPE_CHAR16);
    ch16.ops().SetFromAnsiZ(ch16.p(), "\x80");
    EXPECT_EQ(Wide(ch16.p()), u"\u20ac");

    Value time16(VMTYPE_TIME);
    time16.ops().SetFromAnsiZ(time16.p(), "1234567891234");
    EXPECT_EQ(Wide(time16.p()), u"123456789");
    char sz[10];
    nCopyTimeText(u"1234", -1, sz);
    EXPECT_STREQ(sz, "123400000");
}

/* A text set from data of a given count reads nothing beyond it, whatever the count: each
 * source lies in a heap block of exactly its count (the sanitizer sees any unit read past it),
 * and a UTF-16 class drops an odd last byte, as the counted UTF-16 text class does. */
TEST_F(ValueTest, TextsFromDataReadNoFurtherThanTheCount)
{
    struct Row {
        unsigned nCode;
        bool fAssignBuffer; /* AssignBuffer with flag 0 (a count of characters), else SetFromData */
        std::string strSource;
        const char *pszExpected;
    };
    const std::string ab16("a\0b\0", 4);
    const Row rows[] = {
        {VMTYPE_OWNED_TEXT, false, "", ""},
        {VMTYPE_OWNED_TEXT, false, "a", ""},
        {VMTYPE_OWNED_TEXT, false, ab16.substr(0, 2), "a"},
        {VMTYPE_OWNED_TEXT, false, ab16.substr(0, 3), "a"},
        {VMTYPE_OWNED_TEXT, false, ab16, "ab"},
        {VMTYPE_OWNED_TEXT, true, "", ""},
        {VMTYPE_OWNED_TEXT8, false, "", ""},
        {VMTYPE_OWNED_TEXT8, false, "x", "x"},
        {VMTYPE_OWNED_TEXT8, true, "", ""},
        {VMTYPE_OWNED_TEXT8, true, "xy", "xy"},
        {VMTYPE_TEXT, false, "", ""},
        {VMTYPE_TEXT, false, "a", ""},
        {VMTYPE_TEXT, false, ab16.substr(0, 3), "a"},
        {VMTYPE_TEXT8, false, "", ""},
        {VMTYPE_TEXT8, false, "x", "x"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.nCode << (row.fAssignBuffer ? " AssignBuffer " : " SetFromData ")
                                        << row.strSource.size() << " bytes");
        Value v(row.nCode);
        std::unique_ptr<BYTE[]> source(new BYTE[row.strSource.size()]);
        std::memcpy(source.get(), row.strSource.data(), row.strSource.size());
        const DWORD cb = static_cast<DWORD>(row.strSource.size());
        if (row.fAssignBuffer) {
            const DWORD nChars = row.nCode == VMTYPE_OWNED_TEXT ? cb / 2 : cb;
            EXPECT_EQ(v.ops().AssignBuffer(v.p(), source.get(), nChars, 0), 0);
        } else {
            EXPECT_EQ(v.ops().SetFromData(v.p(), source.get(), cb), 0);
        }
        source.reset();
        if (row.nCode == VMTYPE_OWNED_TEXT || row.nCode == VMTYPE_TEXT)
            EXPECT_EQ(Wide(v.p()), std::u16string(row.pszExpected, row.pszExpected + std::strlen(row.pszExpected)));
        else
            EXPECT_EQ(Narrow(v.p()), row.pszExpected);
    }
}

/* Owned texts' blocks given back are kept for the next short texts: values made, cleared and
 * made again in another order, around the size a kept block holds, each read back as written;
 * a heap block too small for a short text (one a value was handed directly) is freed when its
 * value lets it go, never handed to the next text (the sanitizer would see that text overflow). */
TEST_F(ValueTest, OwnedTextBlocksGivenBackServeTheNextTextsWhole)
{
    auto wide = [](size_t n, size_t nRound) {
        std::u16string s;
        for (size_t i = 0; i < n; i++)
            s += char16_t(u'a' + (i + nRound) % 26);
        return s;
    };
    std::vector<Value> values(64);
    for (size_t nRound = 0; nRound < 4; nRound++) {
        for (size_t i = 0; i < values.size(); i++) {
            const size_t k = nRound % 2 ? values.size() - 1 - i : i;
            const std::u16string text = wide((k + 5 * nRound) % 40, nRound);
            const std::string bytes(text.begin(), text.end());
            Value &v = values[k];
            if (k % 2) {
                CXVmValue::SetType(v.p(), VMTYPE_OWNED_TEXT, 0);
                ASSERT_EQ(v.ops().SetFromNative(v.p(), text.c_str()), 0);
                EXPECT_EQ(Wide(v.p()), text) << nRound << ' ' << k;
            } else {
                CXVmValue::SetType(v.p(), VMTYPE_OWNED_TEXT8, 0);
                ASSERT_EQ(v.ops().SetFromAnsiCp(v.p(), 1252, bytes.c_str(), DWORD(bytes.size())), 0);
                CXVmValue::SetType(v.p(), VMTYPE_OWNED_TEXT8, 0);
                ASSERT_EQ(v.ops().AssignBuffer(v.p(), bytes.c_str(), DWORD(bytes.size()), 0), 0);
                EXPECT_EQ(Narrow(v.p()), bytes) << nRound << ' ' << k;
            }
        }
        for (size_t i = nRound % 3; i < values.size(); i += 3)
            CXVmValue::Clear(values[i].p());
    }

    Value adopted(VMTYPE_OWNED_TEXT);
    auto *pSmall = static_cast<WCHAR *>(std::malloc(2 * sizeof(WCHAR)));
    ASSERT_NE(pSmall, nullptr);
    pSmall[0] = u'x';
    pSmall[1] = 0;
    adopted->SetPayloadPointer(pSmall);
    EXPECT_EQ(Wide(adopted.p()), u"x");
    CXVmValue::Clear(adopted.p());
    std::vector<Value> next(8);
    for (Value &v : next) {
        CXVmValue::SetType(v.p(), VMTYPE_OWNED_TEXT, 0);
        ASSERT_EQ(v.ops().SetFromNative(v.p(), u"fifteen units!!"), 0);
        EXPECT_EQ(Wide(v.p()), u"fifteen units!!");
    }
}

TEST_F(ValueTest, NumericObjectFromTheMemoryProxy)
{
    long nBefore = Vm().LiveProxyBlocks();
    {
        Value number(VMTYPE_VMOBJECT);
        EXPECT_NE(number->pvPayloadPointer(), nullptr);
        EXPECT_EQ(Vm().LiveProxyBlocks(), nBefore + 1);
        BYTE data[VMNUMERIC_DATA_SIZE] = {38, 0};
        std::memset(data + 2, 0xFF, 16); /* -1: precision, scale, then the 16-byte value */
        number.ops().SetFromData(number.p(), data, sizeof(data));
        EXPECT_EQ(number.ops().IsNonNegative(number.p()), 0);
        Value copy;
        CXVmValue::Assign(copy.p(), number.p());
        EXPECT_EQ(copy.ops().IsNonNegative(copy.p()), 0);
        DWORD cb = 0;
        copy.ops().GetDataSize(copy.p(), &cb);
        EXPECT_EQ(cb, 18u);
    }
    EXPECT_EQ(Vm().LiveProxyBlocks(), nBefore);
}

TEST_F(ValueTest, SetPayloadReleasesWhatTheValueHeld)
{
    Value v(VMTYPE_TEXT);
    v.ops().SetFromWideZ(v.p(), u"gone");
    BYTE payload[VMVALUE_PAYLOAD_SIZE] = {42};
    CXVmValue::SetPayload(v.p(), VMTYPE_INT32, payload);
    EXPECT_EQ(v->wType, VMTYPE_INT32);
    EXPECT_EQ(v->dwPayloadWord(0), 42u);
}
