/*
 * Values as the provider sends and reads them: a table over the payload forms, each read from
 * the stream form and written back, with the places where the provider's forms differ from
 * the plain value record (times completed with "0", one character of type 81 kept, a value
 * held by reference sent as a byte buffer without its flags).
 */
#include "FakeContext.h"
#include "SyncRecord.h"
#include "SyncSession.h"

#include <gtest/gtest.h>

using namespace kpsynctest;

namespace {

class SyncValueTest : public testing::Test {
protected:
    void SetUp() override { SetStringAllocator(&m_strings); }
    void TearDown() override
    {
        SetStringAllocator(nullptr);
        EXPECT_EQ(m_strings.nLive, 0) << "texts leaked";
    }

    FakeStringAllocator m_strings;
};

Bytes Ascii(const std::string &s) { return Bytes(s.begin(), s.end()); }

/* The payload of a value record written at the start of b. */
Bytes Payload(const Bytes &b)
{
    return b.size() < 10 ? Bytes() : Bytes(b.begin() + 10, b.end());
}

/* A decimal's stored form: precision, scale and 12345 as its 16-byte value. */
Bytes Decimal(BYTE bPrecision, BYTE bScale)
{
    Bytes b(18, 0);
    b[0] = bPrecision, b[1] = bScale, b[2] = 0x39, b[3] = 0x30;
    return b;
}

} // namespace

TEST_F(SyncValueTest, PayloadsReadAndWrittenBack)
{
    struct Case {
        const char *pszWhat;
        uint16_t wType;
        Bytes in;
        Bytes out;
        int nTypeBack = -1; /* the type word read back, when not the one sent */
    } const kaCases[] = {
        {"u32 (4)", 4, {0x78, 0x56, 0x34, 0x12}, {0x78, 0x56, 0x34, 0x12}},
        {"boolean (1)", 1, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"u8 (2)", 2, {0x7F}, {0x7F}},
        {"i16 (7)", 7, {0xFE, 0xFF}, {0xFE, 0xFF}},
        {"i64 (9)", 9, {1, 2, 3, 4, 5, 6, 7, 0x80}, {1, 2, 3, 4, 5, 6, 7, 0x80}},
        {"14 sign-extends its 32 bits", 14, {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"currency (10)", 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"real (12)", 12, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"text (16)", 16, {'Z', 0, 0xE9, 0, 0, 0}, {'Z', 0, 0xE9, 0, 0, 0}},
        {"empty text (16)", 16, {0, 0}, {0, 0}},
        {"8-bit text (18)", 18, Ascii(std::string("abc", 4)), Ascii(std::string("abc", 4))},
        {"empty 8-bit text (18)", 18, {0}, {0}},
        {"byte string (19)", 19, {1, 2, 0}, {1, 2, 0}},
        {"date (24)", 24, Ascii("20240131"), Ascii("20240131")},
        {"short time (25) completed with 0", 25, Ascii("1230"), Ascii("123000000")},
        {"buffer (28)", 28, {0, 1, 2, 0xFF}, {0, 1, 2, 0xFF}},
        {"81 keeps one character", 81, {'A', 0, 'B', 0}, {'A', 0}},
        {"date of 8-bit characters (128)", 128, Ascii("20240131"), Ascii("20240131")},
        {"short time of 8-bit characters (129) completed with 0", 129, Ascii("1230"), Ascii("123000000")},
        {"unknown code 200: untyped, nothing", 200, {1, 2, 3}, {}, 0},
        {"null flag carried", 0x0104, {5, 0, 0, 0}, {5, 0, 0, 0}},
        {"flag 0x400 carried", 0x0410, {'a', 0, 0, 0}, {'a', 0, 0, 0}},
    };
    for (const Case &c : kaCases) {
        CXBinaryBuffer in;
        const Bytes record = Stream().Value(c.wType, c.in).U16(0x7777).bytes();
        in.Write(record.data(), DWORD(record.size()));
        in.Seek(0);
        CXVmValue v;
        CXVmValue::Init(&v);
        ASSERT_TRUE(ReadSyncValue(in, &v)) << c.pszWhat;
        EXPECT_EQ(in.dwTell(), record.size() - 2) << c.pszWhat << ": the cursor ends where the record does";
        const uint16_t wBack = c.nTypeBack < 0 ? c.wType : uint16_t(c.nTypeBack);
        EXPECT_EQ(v.wType, wBack) << c.pszWhat;
        CXBinaryBuffer out;
        WriteSyncValue(out, &v);
        Bytes written(out.pbData(), out.pbData() + out.dwUsedSize());
        EXPECT_EQ(Hex(written), Hex(Stream().Value(wBack, c.out).bytes())) << c.pszWhat;
        CXVmValue::Clear(&v);
    }
}

TEST_F(SyncValueTest, ValuesSetOnTheDeviceTravelInTheirForms)
{
    /* A time of four characters goes as 9, completed with "0". */
    CXVmValue v;
    CXVmValue::Init(&v);
    CXVmValue::SetType(&v, VMTYPE_TIME, 0);
    v.pOps->SetFromWideZ(&v, u"1230");
    CXBinaryBuffer out;
    WriteSyncValue(out, &v);
    EXPECT_EQ(Hex(Payload(Bytes(out.pbData(), out.pbData() + out.dwUsedSize()))), Hex(Ascii("123000000")));

    /* Bytes held by reference go as a buffer of their own, without the flags. */
    static const BYTE kab[] = {9, 8, 7};
    CXVmValue::SetTypedValue(&v, VMTYPE_MEMORY, kab, DWORD(3));
    v.wType |= VMTYPE_NULL | VMTYPE_FLAG400;
    out.SetSize(0);
    out.Seek(0);
    WriteSyncValue(out, &v);
    EXPECT_EQ(Hex(Bytes(out.pbData(), out.pbData() + out.dwUsedSize())), Hex(Stream().Value(28, {9, 8, 7}).bytes()));
    CXVmValue::Clear(&v);
}

TEST_F(SyncValueTest, RecordsThatDoNotFitAreRefused)
{
    const Bytes kaBad[] = {
        Stream().Value(4, {1, 2}).bytes(),                         /* shorter than a u32 */
        Stream().U16(0x8001).U32(50).U16(4).U16(4).U32(1).bytes(), /* length past the bytes */
        Stream().U16(0x8001).U32(3).bytes(),                       /* cut inside the header */
        Bytes{0x01},
        /* Decimals the machine's number cannot hold: they would reach the file as 0. */
        Stream().Value(13, Decimal(39, 0)).bytes(),
        Stream().Value(13, Decimal(5, 39)).bytes(),
        Stream().Value(13, [] { Bytes b = Decimal(5, 2); b.pop_back(); return b; }()).bytes(), /* 17 bytes */
    };
    for (const Bytes &b : kaBad) {
        CXBinaryBuffer in;
        in.Write(b.data(), DWORD(b.size()));
        in.Seek(0);
        CXVmValue v;
        CXVmValue::Init(&v);
        EXPECT_FALSE(ReadSyncValue(in, &v)) << Hex(b);
        EXPECT_EQ(v.nCode(), 0u) << Hex(b);
        CXVmValue::Clear(&v);
    }
}

/* A whole decimal record whose stored form the decimal refuses (precision or scale above 38, a
 * value larger than its precision holds) is refused as a value, yet read to its end, and said
 * so: the record it belongs to stays in step and is answered as not written. */
TEST_F(SyncValueTest, DecimalsTheDecimalRefusesAreReadToTheirEndAndSaidSo)
{
    struct Case {
        Bytes stored;
        bool bRefused;
    } const kaCases[] = {
        {Decimal(39, 0), true},  {Decimal(5, 39), true}, {Decimal(255, 0), true},
        {Decimal(2, 0), true},   /* 12345 needs two bytes; precision 2 holds one */
        {Decimal(0, 0), true},   /* precision 0 holds no digit */
        {Decimal(3, 0), false},  {Decimal(0, 3), false}, /* scale 3: precision 3, two bytes */
    };
    for (const Case &c : kaCases) {
        CXBinaryBuffer in;
        const Bytes record = Stream().Value(13, c.stored).U16(0x7777).bytes();
        in.Write(record.data(), DWORD(record.size()));
        in.Seek(0);
        CXVmValue v;
        CXVmValue::Init(&v);
        bool bRefused = false;
        EXPECT_EQ(ReadSyncValue(in, &v, &bRefused), !c.bRefused) << Hex(c.stored);
        EXPECT_EQ(bRefused, c.bRefused) << Hex(c.stored);
        EXPECT_EQ(in.dwTell(), record.size() - 2) << Hex(c.stored) << ": the cursor ends where the record does";
        EXPECT_EQ(v.nCode(), c.bRefused ? 0u : 13u) << Hex(c.stored);
        CXVmValue::Clear(&v);
    }
}

TEST_F(SyncValueTest, DecimalsUpToThirtyEightDigitsAreTaken)
{
    for (BYTE b : {BYTE(0), BYTE(5), BYTE(38)}) {
        CXBinaryBuffer in;
        const Bytes record = Stream().Value(13, Decimal(38, b)).bytes();
        in.Write(record.data(), DWORD(record.size()));
        in.Seek(0);
        CXVmValue v;
        CXVmValue::Init(&v);
        EXPECT_TRUE(ReadSyncValue(in, &v)) << int(b);
        EXPECT_EQ(v.nCode(), 13u);
        EXPECT_EQ(in.dwTell(), record.size());
        CXVmValue::Clear(&v);
    }
}
