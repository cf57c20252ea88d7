/*
 * The provider's build of the value classes: 32-bit integers set from text, and date and time
 * texts copied across widths (at most 8 or 9 characters, a short time completed with "0").
 * Every other class is the core one.
 */
#include "SyncValueClasses.h"

#include "VmValueClasses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the provider's value classes through the operations a value holds in pOps. The fixture
// selects the provider's build before each test and the core one after it, and Typed picks up
// whichever is selected when it sets the type, so the selection must come before the value is
// made. The tests then call the setters and read abPayload directly, as a 32-bit number or as
// 8-bit or 16-bit text, so that the stored bytes are checked and not another conversion of them.
class SyncValueClassesTest : public testing::Test {
protected:
    void SetUp() override { SelectSyncValueBuild(true); }
    // Runs after a failed assertion too, so the next test in the same process does not start with
    // the provider's build selected.
    void TearDown() override { SelectSyncValueBuild(false); }

    // The record is zeroed before Init, so payload bytes that neither Init nor SetType writes are
    // 0 and not leftovers of the stack.
    static CXVmValue Typed(unsigned nCode)
    {
        CXVmValue v;
        std::memset(&v, 0, sizeof v);
        CXVmValue::Init(&v);
        CXVmValue::SetType(&v, nCode, FALSE);
        return v;
    }
};

// Widens byte by byte, which is right for ASCII only; the tables keep to that.
std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// strnlen stops at the payload's end, so a text without a terminator gives a wrong string and not
// a read past the value.
std::string PayloadText8(const CXVmValue &v)
{
    return std::string(reinterpret_cast<const char *>(v.abPayload), strnlen(reinterpret_cast<const char *>(v.abPayload), sizeof v.abPayload));
}

// Joins each pair low byte first (0x31 0x00 is '1') and stops at a zero unit or at the last whole
// pair. The cast keeps the low byte only, enough for the digits compared here.
std::string PayloadText16(const CXVmValue &v)
{
    std::string s;
    for (size_t i = 0; i + 1 < sizeof v.abPayload; i += 2) {
        unsigned c = v.abPayload[i] | (v.abPayload[i + 1] << 8);
        if (!c)
            break;
        s += static_cast<char>(c);
    }
    return s;
}

} // namespace

// Reading skips leading spaces, takes a sign and stops at the first character that is no digit:
// "+8x9" gives 8, and "abc" or an empty text gives 0 while still answering success. Signed results
// are compared as bit patterns, so -17 is expected as 0xFFFFFFEF.
TEST_F(SyncValueClassesTest, ThirtyTwoBitIntegersReadADecimalIntegerFromText)
{
    struct Case {
        unsigned nCode;
        const char *pszText;
        DWORD dwExpected;
    } const kCases[] = {
        {VMTYPE_INT32, "42", 42},
        {VMTYPE_INT32, "", 0},
        {VMTYPE_INT32, "  -17", static_cast<DWORD>(-17)},
        {VMTYPE_INT32, "+8x9", 8},
        {VMTYPE_INT32, "abc", 0},
        {VMTYPE_UINT32, "4000000000", 4000000000u},
        {VMTYPE_UINT32_NONNEG, "123", 123},
        /* Read in 32 bits: a longer number wraps (2^32 + 1), never overflows. */
        {VMTYPE_INT32, "4294967297", 1},
        {VMTYPE_INT32, "-2147483648", 0x80000000u},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.pszText) + " as type " + std::to_string(c.nCode));
        const std::u16string w = Wide(c.pszText);
        const size_t n = std::strlen(c.pszText);
        // The same text goes in terminated and counted, in 8-bit and in 16-bit characters; all
        // four setters must store the same number.
        for (int nWay = 0; nWay < 4; ++nWay) {
            CXVmValue v = Typed(c.nCode);
            int nAnswer = 0;
            switch (nWay) {
            case 0: nAnswer = v.pOps->SetFromAnsiZ(&v, c.pszText); break;
            case 1: nAnswer = v.pOps->SetFromAnsi(&v, c.pszText, static_cast<DWORD>(n)); break;
            case 2: nAnswer = v.pOps->SetFromWideZ(&v, reinterpret_cast<const WCHAR *>(w.c_str())); break;
            default: nAnswer = v.pOps->SetFromWide(&v, reinterpret_cast<const WCHAR *>(w.c_str()), static_cast<DWORD>(n)); break;
            }
            EXPECT_EQ(nAnswer, 0) << "way " << nWay;
            DWORD dw = 0xDEAD;
            std::memcpy(&dw, v.abPayload, 4);
            EXPECT_EQ(dw, c.dwExpected) << "way " << nWay;
            EXPECT_EQ(v.wType & VMTYPE_MASK, c.nCode);
            CXVmValue::Clear(&v);
        }
    }
    /* A counted text stops at its count. */
    CXVmValue v = Typed(VMTYPE_INT32);
    // The remaining digits do follow in memory, so a setter that read on to the terminator would
    // store 12345.
    v.pOps->SetFromAnsi(&v, "12345", 2);
    DWORD dw = 0;
    std::memcpy(&dw, v.abPayload, 4);
    EXPECT_EQ(dw, 12u);
}

// Dates are cut at 8 characters and never filled up, so "2024" stays as it is. Times are cut at 9
// and filled with "0": "1230" becomes "123000000", and an empty time becomes nine zeros where an
// empty date stays empty.
TEST_F(SyncValueClassesTest, DateAndTimeTextsCrossWidthsCutAndCompleted)
{
    struct Case {
        unsigned nCode;
        const char *pszText;
        const char *pszExpected;
    } const kCases[] = {
        {VMTYPE_DATE, "2024013199", "20240131"},
        {VMTYPE_DATE8, "2024013199", "20240131"},
        {VMTYPE_DATE, "2024", "2024"},
        {VMTYPE_DATE8, "", ""},
        {VMTYPE_TIME, "1230", "123000000"},
        {VMTYPE_TIME8, "1230", "123000000"},
        {VMTYPE_TIME, "1234567891234", "123456789"},
        {VMTYPE_TIME8, "", "000000000"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.pszText) + " into type " + std::to_string(c.nCode));
        // VMTYPE_DATE and VMTYPE_TIME store 16-bit characters, the other two 8-bit ones; the flag
        // picks both the setter of the opposite width and the way the payload is read back.
        const bool bWide = c.nCode == VMTYPE_DATE || c.nCode == VMTYPE_TIME;
        const std::u16string w = Wide(c.pszText);
        for (int nCounted = 0; nCounted < 2; ++nCounted) {
            CXVmValue v = Typed(c.nCode);
            // Overwrites the zeros left by Typed and any digits a new time starts with, so that
            // padding or a terminator the setter fails to write shows up as 'Z'.
            std::memset(v.abPayload, 'Z', sizeof v.abPayload);
            const DWORD n = static_cast<DWORD>(std::strlen(c.pszText));
            /* The other width than the class's own. */
            if (bWide)
                nCounted ? v.pOps->SetFromAnsi(&v, c.pszText, n) : v.pOps->SetFromAnsiZ(&v, c.pszText);
            else if (nCounted)
                v.pOps->SetFromWide(&v, reinterpret_cast<const WCHAR *>(w.c_str()), n);
            else
                v.pOps->SetFromWideZ(&v, reinterpret_cast<const WCHAR *>(w.c_str()));
            EXPECT_EQ(bWide ? PayloadText16(v) : PayloadText8(v), c.pszExpected);
            const size_t nChars = std::strlen(c.pszExpected);
            // A wide date of 8 characters must end in zeros at bytes 16 and 17; the OR checks both
            // at once.
            EXPECT_EQ(bWide ? (v.abPayload[nChars * 2] | v.abPayload[nChars * 2 + 1]) : v.abPayload[nChars], 0)
                << "terminated";
        }
    }
}

TEST_F(SyncValueClassesTest, EveryOtherClassIsTheCoresAndSelectionIsUndone)
{
    // Codes without a class are compared too: both builds must give the same answer for them.
    for (unsigned nCode = 0; nCode < 256; ++nCode) {
        if (nCode == VMTYPE_UINT32 || nCode == VMTYPE_INT32 || nCode == VMTYPE_UINT32_NONNEG || nCode == VMTYPE_DATE
            || nCode == VMTYPE_TIME || nCode == VMTYPE_DATE8 || nCode == VMTYPE_TIME8)
            EXPECT_NE(gVmValueClassesSync.pfnClass(nCode), gVmValueClassesCore.pfnClass(nCode)) << nCode;
        else
            EXPECT_EQ(gVmValueClassesSync.pfnClass(nCode), gVmValueClassesCore.pfnClass(nCode)) << nCode;
    }
    // Switches back in mid-test to show that values made from here on get the core operations.
    SelectSyncValueBuild(false);
    CXVmValue v = Typed(VMTYPE_INT32);
    EXPECT_EQ(v.pOps, gVmValueClassesCore.pfnClass(VMTYPE_INT32));
}

TEST_F(SyncValueClassesTest, TheValueTableAsTheProviderHoldsIt)
{
    /* Types the provider creates, by code: the type word SetType leaves, the native size where
     * the type has a fixed one, and the first payload bytes of a new value. */
    struct Case {
        unsigned nCode;
        unsigned nTypeAfter;
        int nNativeSize; /* -1: not checked */
        const char *pszPayload; /* leading payload bytes as text, or null */
    } const kCases[] = {
        {VMTYPE_INT32_SYNONYM, VMTYPE_INT32, 4, nullptr}, /* 15 is held as 8 */
        {VMTYPE_CURRENCY, VMTYPE_CURRENCY, 10, nullptr},
        {VMTYPE_REAL8, VMTYPE_REAL8, 8, nullptr},
        {VMTYPE_INT64, VMTYPE_INT64, 8, nullptr},
        {VMTYPE_INT16, VMTYPE_INT16, 2, nullptr},
        {VMTYPE_UINT16, VMTYPE_UINT16, 2, nullptr},
        {VMTYPE_TIME, VMTYPE_TIME, -1, nullptr},
        {VMTYPE_TIME8, VMTYPE_TIME8, -1, "000000000"},
        {VMTYPE_DATE8, VMTYPE_DATE8, -1, ""},
        {200, 0, -1, nullptr}, /* no class: the value stays empty */
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE("type " + std::to_string(c.nCode));
        CXVmValue v = Typed(c.nCode);
        EXPECT_EQ(v.wType & VMTYPE_MASK, c.nTypeAfter);
        // The guard also keeps code 200 from calling through pOps, which a value without a class
        // need not have.
        if (c.nNativeSize >= 0) {
            DWORD cb = 0;
            EXPECT_EQ(v.pOps->GetNativeSize(&v, &cb), 0);
            EXPECT_EQ(cb, DWORD(c.nNativeSize));
        }
        // Null skips the check, while "" demands an empty text, as a new 8-bit date holds.
        if (c.pszPayload) {
            EXPECT_EQ(PayloadText8(v), c.pszPayload);
        }
        CXVmValue::Clear(&v);
    }
    /* A new time of UTF-16 characters holds nine zero digits. */
    CXVmValue t = Typed(VMTYPE_TIME);
    EXPECT_EQ(PayloadText16(t), "000000000");
    /* Incrementing a text is not supported. */
    CXVmValue text = Typed(VMTYPE_TEXT);
    // Unsupported is reported by the answer, 105 where the setters above answer 0.
    EXPECT_EQ(text.pOps->Increment(&text), 105);
    CXVmValue::Clear(&text);
}
