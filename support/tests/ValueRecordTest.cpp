/*
 * Value records in a binary buffer: the exact bytes of the documented cases, a round trip for
 * every type code (the types that store no payload read back empty, the numeric object goes
 * through the virtual machine's data form), the older raw form, and records whose lengths do
 * not fit the data.  Text types take shared strings from the stand-in machine; the fixture
 * checks that every one of them is given back.
 */
#include "VmFixture.h"

#include "BinaryBuffer.h"
#include "SharedString.h"
#include "VmCalc.h"
#include "VmValueClasses.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Holds one machine value and clears it on leaving the scope, which gives back any shared string
// it took.
struct Value {
    CXVmValue v;
    Value()
    {
        v.dwVm = 0;
        CXVmValue::Init(&v);
    }
    // Delegates first, so Init has run before SetType replaces the empty type.
    explicit Value(unsigned nCode) : Value() { CXVmValue::SetType(&v, nCode, 0); }
    ~Value() { CXVmValue::Clear(&v); }
    // A copy would hold the same payload pointer, and both destructors would release it.
    Value(const Value &) = delete;
    Value &operator=(const Value &) = delete;
    CXVmValue *p() { return &v; }
    const STVmValueOps &ops() { return *v.pOps; }
};

// Takes the bytes from the start of the buffer up to its used size, wherever the read or write
// position stands.
Bytes Content(const CXBinaryBuffer &b) { return Bytes(b.pbData(), b.pbData() + b.dwUsedSize()); }

// Asks for the size first and then fetches that many bytes. A type that cannot report a size gives
// an empty result, just as a value without data does.
Bytes DataOf(CXVmValue *v)
{
    DWORD cb = 0;
    if (v->pOps->GetDataSize(v, &cb) != 0)
        return Bytes();
    Bytes out(cb);
    if (cb)
        v->pOps->GetData(v, out.data());
    return out;
}

// The "<null>" text keeps a missing string apart from an empty one in a comparison.
std::u16string WideOf(CXVmValue *v)
{
    const WCHAR *psz = nullptr;
    v->pOps->GetWideText(v, &psz);
    return psz ? std::u16string(psz) : std::u16string(u"<null>");
}

class ValueRecordTest : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        gpVmValueClasses = &gVmValueClassesCore;
        ASSERT_TRUE(bBindVmConversion(Vm().hVM, 2, 2, TRUE));
        // The baseline is taken after binding, so blocks made by the binding itself are not
        // counted as leaks. TearDown compares before unbinding for the same reason; by then the
        // values of the test body are gone.
        m_nProxyBlocks = Vm().LiveProxyBlocks();
    }
    void TearDown() override
    {
        EXPECT_EQ(Vm().LiveProxyBlocks(), m_nProxyBlocks) << "memory-proxy objects leaked";
        UnbindVmConversion();
        VmFixture::TearDown();
    }
    long m_nProxyBlocks = 0;
};

} // namespace

TEST_F(ValueRecordTest, WritesTheDocumentedBytes)
{
    Value seven(VMTYPE_INT32);
    seven.v.SetPayloadWord(7, 0);
    seven.v.wType |= VMTYPE_NULL;
    CXBinaryBuffer b;
    b.WriteValueRecord(seven.p());
    // The marker 01 80 is followed by a 4-byte length of 8, a 2-byte header size of 4, the type
    // word 0x0108 and the payload. The length counts from the header size onward, 4 + 4, so the
    // record takes 6 + 8 = 14 bytes. The NULL flag is part of the type word, and the payload is
    // written regardless.
    EXPECT_EQ(Content(b), (Bytes{0x01, 0x80, 0x08, 0, 0, 0, 0x04, 0x00, 0x08, 0x01, 0x07, 0, 0, 0}));
    // Writing left the position at the end of the record, so it must go back before the read.
    b.Seek(0);
    Value back;
    b.ReadValueRecord(back.p());
    EXPECT_EQ(back.v.wType, 0x0108);
    EXPECT_EQ(back.v.dwPayloadWord(0), 7u);
    EXPECT_EQ(b.dwTell(), 14u);

    Value abc(VMTYPE_TEXT);
    abc.ops().SetFromWideZ(abc.p(), u"abc");
    CXBinaryBuffer t;
    t.WriteValueRecord(abc.p());
    // The length is 4 + 8 = 12: three characters and the terminator at two bytes each.
    EXPECT_EQ(Content(t), (Bytes{0x01, 0x80, 12, 0, 0, 0, 4, 0, 16, 0, 'a', 0, 'b', 0, 'c', 0, 0, 0}));
    t.Seek(0);
    Value text;
    t.ReadValueRecord(text.p());
    EXPECT_EQ(text.v.wType, VMTYPE_TEXT);
    EXPECT_EQ(WideOf(text.p()), u"abc");

    Value list(VMTYPE_LIST);
    CXBinaryBuffer l;
    l.WriteValueRecord(list.p());
    // A list writes only its header, so the length is 4 and nothing follows the type 83.
    EXPECT_EQ(Content(l), (Bytes{0x01, 0x80, 4, 0, 0, 0, 4, 0, 83, 0}));
    l.Seek(0);
    Value emptyList;
    l.ReadValueRecord(emptyList.p());
    EXPECT_EQ(emptyList.v.wType, VMTYPE_LIST);
    EXPECT_EQ(emptyList.v.pvPayloadPointer(), nullptr);
}

/* Every type code: write a value, read it into a value of another type, compare what the
 * record keeps. */
TEST_F(ValueRecordTest, RoundTripsTypeByType)
{
    struct Case {
        unsigned code;
        const char *set;  /* set through SetFromAnsiZ, or null for the empty form */
        Bytes payload;    /* the record's payload bytes */
    };
    const Case cases[] = {
        /* fixed sizes: set from their payload bytes (set == nullptr) */
        {VMTYPE_BOOLEAN, nullptr, {1, 0, 0, 0}},
        {VMTYPE_UINT8, nullptr, {200}},
        {VMTYPE_UINT16, nullptr, {0xFF, 0xFF}},
        {VMTYPE_UINT32, nullptr, {0x00, 0x28, 0x6B, 0xEE}},
        {VMTYPE_UINT64, nullptr, {0, 0, 0, 0, 1, 0, 0, 0}},
        {VMTYPE_INT8, nullptr, {0xFE}},
        {VMTYPE_INT16, nullptr, {0xFE, 0xFF}},
        {VMTYPE_INT32, nullptr, {0xFE, 0xFF, 0xFF, 0xFF}},
        {VMTYPE_INT64, nullptr, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {VMTYPE_CURRENCY, nullptr, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {VMTYPE_REAL4, nullptr, {0, 0, 0xC0, 0x3F}},
        {VMTYPE_REAL8, nullptr, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {VMTYPE_CHAR8, nullptr, {'x'}},
        {VMTYPE_CHAR16, nullptr, {'z', 0}},
        {VMTYPE_PAIR26, nullptr, {1, 0, 0, 0, 2, 0, 0, 0}},
        {VMTYPE_PAIR27, nullptr, {3, 0, 0, 0, 4, 0, 0, 0}},
        {VMTYPE_TEXT8, "hey", {'h', 'e', 'y', 0}},
        {VMTYPE_OWNED_TEXT8, "own", {'o', 'w', 'n', 0}},
        {VMTYPE_TEXT, "hi", {'h', 0, 'i', 0, 0, 0}},
        {VMTYPE_TEXT, nullptr, {0, 0}},
        {VMTYPE_OWNED_TEXT, "wo", {'w', 0, 'o', 0, 0, 0}},
        {VMTYPE_OWNED_TEXT, nullptr, {0, 0}},
        {VMTYPE_DATE, "20261214", {'2', '0', '2', '6', '1', '2', '1', '4'}},
        {VMTYPE_TIME, "123456789", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}},
        {VMTYPE_BINARY, nullptr, {}},
        /* the types that store nothing */
        {VMTYPE_MEMORY, nullptr, {}},
        {VMTYPE_LIST, nullptr, {}},
        {VMTYPE_COUNTED30, nullptr, {}},
        {VMTYPE_INTERFACE108, nullptr, {}},
        {VMTYPE_NONE, nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.code);
        Value v(c.code);
        if (c.set) {
            // Types with a text form are set through their own setter. The fixed-size ones below
            // get their payload bytes directly, and the rest stay as SetType left them.
            EXPECT_EQ(v.ops().SetFromAnsiZ(v.p(), c.set), 0);
        } else if (c.code < VMTYPE_TEXT || c.code == VMTYPE_CHAR8 || c.code == VMTYPE_CHAR16 ||
                   c.code == VMTYPE_PAIR26 || c.code == VMTYPE_PAIR27) {
            // The buffer has the full payload size and starts as zeros, so a one-byte type does
            // not bring stray bytes along.
            BYTE payload[VMVALUE_PAYLOAD_SIZE] = {};
            if (!c.payload.empty())
                std::memcpy(payload, c.payload.data(), c.payload.size());
            CXVmValue::SetPayload(v.p(), c.code, payload);
        }
        // The flag shows that the record carries the whole type word, not just the type code;
        // wType is compared at the end.
        v.v.wType |= VMTYPE_FLAG400;
        CXBinaryBuffer b;
        // One byte in front moves the record to offset 1, so neither the writer nor the reader can
        // rely on starting at 0.
        b.WriteU8(0x77).WriteValueRecord(v.p());
        const Bytes all = Content(b);
        ASSERT_GE(all.size(), 11u);
        // The payload starts after the leading byte and the 10 bytes of marker, length, header
        // size and type.
        EXPECT_EQ(Bytes(all.begin() + 11, all.end()), c.payload);
        // The low two bytes of the length are at offset 3, after the leading byte and the marker.
        // For a currency they hold 4 + 10 = 14.
        EXPECT_EQ(all[3] | (all[4] << 8), int(4 + c.payload.size())); /* L */

        // The target starts as another type, so the reader has to replace the type as well as the
        // content.
        Value back(VMTYPE_INT64);
        b.Seek(1);
        b.ReadValueRecord(back.p());
        EXPECT_FALSE(b.bFailed());
        EXPECT_EQ(b.dwTell(), all.size());
        EXPECT_EQ(back.v.wType, v.v.wType);
        EXPECT_EQ(DataOf(back.p()), DataOf(v.p()));
    }
}

// A date is stored as one byte per digit, 8 bytes for this one, and reading it must widen the
// digits to UTF-16 again.
TEST_F(ValueRecordTest, KeepsOnlyLowBytesOfDateAndTimeAndWidensThem)
{
    Value d(VMTYPE_DATE);
    d.ops().SetFromAnsiZ(d.p(), "20261214");
    CXBinaryBuffer b;
    b.WriteValueRecord(d.p());
    b.Seek(0);
    Value back;
    b.ReadValueRecord(back.p());
    EXPECT_EQ(WideOf(back.p()), u"20261214");
}

TEST_F(ValueRecordTest, NegativeSmallIntegerIsSignExtended)
{
    Value v(VMTYPE_UINT32_NONNEG);
    // 0xFFFFFFFB is -5 as a signed number. This type is written in eight bytes with the sign
    // carried into the upper four, and reading takes the low word back.
    v.v.SetPayloadWord(0xFFFFFFFB, 0);
    CXBinaryBuffer b;
    b.WriteValueRecord(v.p());
    const Bytes all = Content(b);
    EXPECT_EQ(Bytes(all.begin() + 10, all.end()), (Bytes{0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    b.Seek(0);
    Value back;
    b.ReadValueRecord(back.p());
    EXPECT_EQ(back.v.wType, VMTYPE_UINT32_NONNEG);
    EXPECT_EQ(back.v.dwPayloadWord(0), 0xFFFFFFFBu);
}

TEST_F(ValueRecordTest, NumericObjectGoesThroughTheMachinesDataForm)
{
    Value number(VMTYPE_VMOBJECT);
    /* 123.45 of precision 5: precision, scale, then 12345 in 16 bytes */
    const BYTE data[VMNUMERIC_DATA_SIZE] = {5, 2, 0x39, 0x30};
    // 0x39 0x30 is 0x3039 = 12345 with the low byte first, and the scale of 2 puts the point
    // before the last two digits. The bytes not listed are zero.
    ASSERT_EQ(number.ops().SetFromData(number.p(), data, sizeof(data)), 0);
    CXBinaryBuffer b;
    b.WriteValueRecord(number.p());
    EXPECT_EQ(b.dwUsedSize(), 10u + VMNUMERIC_DATA_SIZE);
    b.Seek(0);
    Value back;
    b.ReadValueRecord(back.p());
    EXPECT_EQ(back.v.wType, VMTYPE_VMOBJECT);
    EXPECT_EQ(DataOf(back.p()), Bytes(data, data + sizeof(data)));
}

TEST_F(ValueRecordTest, SkipsExtraHeaderBytesAndUnknownPayloads)
{
    /* H = 6: two header bytes the reader does not know, then the payload. */
    CXBinaryBuffer b;
    // The length 10 covers a header of 6 and a payload of 4, so the record ends at 2 + 4 + 10 = 16
    // and the trailing 0x55 stays unread. The payload is found through the header size, not at a
    // fixed offset.
    const Bytes record = {0x01, 0x80, 10, 0, 0, 0, 6, 0, 8, 0, 0xEE, 0xEE, 42, 0, 0, 0, 0x55};
    b.Load(record.data(), DWORD(record.size()), FALSE);
    Value v;
    b.ReadValueRecord(v.p());
    EXPECT_EQ(v.v.wType, VMTYPE_INT32);
    EXPECT_EQ(v.v.dwPayloadWord(0), 42u);
    EXPECT_EQ(b.dwTell(), 16u);
    /* A list record with bytes after its header is skipped by its length. */
    const Bytes list = {0x01, 0x80, 7, 0, 0, 0, 4, 0, 83, 0, 1, 2, 3, 0x55};
    b.Load(list.data(), DWORD(list.size()), FALSE);
    // The same value is read into again, so its integer type has to give way to the list. The
    // record ends at 6 + 7 = 13, and the three bytes after the header are passed over.
    b.ReadValueRecord(v.p());
    EXPECT_EQ(v.v.wType, VMTYPE_LIST);
    EXPECT_EQ(b.dwTell(), 13u);
}

// Without the 01 80 marker a record is a 2-byte type word, a 4-byte byte count and the data, so it
// takes 6 bytes plus the count. A count of 99 with two bytes left is cut to 2, which consumes 8. A
// type code of 0 ends the record after the type word, and its flags are dropped.
TEST_F(ValueRecordTest, ReadsTheRawForm)
{
    struct Case {
        const char *name;
        Bytes bytes;
        WORD type;
        std::string data;  /* GetData of the value read, as bytes */
        DWORD consumed;
    };
    const Case cases[] = {
        /* the class's SetFromAnsi decides what "42" becomes; the record only carries it */
        {"integer with its flag", {0x08, 0x04, 2, 0, 0, 0, '4', '2'}, 0x0408, "?", 8},
        {"8-bit text drops its NUL", {19, 0, 3, 0, 0, 0, 'a', 'b', 0}, 19, std::string("ab\0", 3), 9},
        {"UTF-16 text drops its terminator", {16, 0, 6, 0, 0, 0, 'h', 0, 'i', 0, 0, 0}, 16, std::string("h\0i\0\0\0", 6), 12},
        {"count clamped to the data", {19, 0, 99, 0, 0, 0, 'a', 'b'}, 19, std::string("a\0", 2), 8},
        {"code 0 leaves the value untyped", {0, 1, 9, 9}, 0, std::string(), 2},
        /* found by fuzzing: a pointer-holding type must not take a pointer from the data */
        {"counted object is typed, never set", {30, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 30, "?", 14},
        {"list is typed, never set", {83, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 83, "?", 14},
    };
    for (const Case &c : cases) {
        CXBinaryBuffer b;
        b.Load(c.bytes.data(), DWORD(c.bytes.size()), FALSE);
        // The value starts as a text, so a type left over from before the read would show in the
        // check of wType.
        Value v(VMTYPE_TEXT);
        b.ReadValueRecord(v.p());
        EXPECT_FALSE(b.bFailed()) << c.name;
        EXPECT_EQ(v.v.wType, c.type) << c.name;
        const Bytes data = DataOf(v.p());
        // "?" marks cases whose data is not compared; their type and the bytes consumed are still
        // checked.
        if (c.data != "?") {
            EXPECT_EQ(std::string(data.begin(), data.end()), c.data) << c.name;
        }
        EXPECT_EQ(b.dwTell(), c.consumed) << c.name;
    }
}

// Each record breaks one size rule. An integer with length 6 and header 4 has only 2 of its 4
// payload bytes, and a currency with length 8 has 4 of its 10. A header size must be at least 4
// and no larger than the record's length.
TEST_F(ValueRecordTest, RefusesRecordsThatDoNotFit)
{
    struct Case {
        const char *name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"marker only", {0x01, 0x80}},
        {"length past the end", {0x01, 0x80, 40, 0, 0, 0, 4, 0, 8, 0, 1, 0, 0, 0}},
        {"header size larger than the record", {0x01, 0x80, 6, 0, 0, 0, 9, 0, 8, 0, 1, 0}},
        {"header size below 4", {0x01, 0x80, 6, 0, 0, 0, 2, 0, 8, 0, 1, 0}},
        {"integer payload too short", {0x01, 0x80, 6, 0, 0, 0, 4, 0, 8, 0, 1, 0}},
        {"currency payload too short", {0x01, 0x80, 8, 0, 0, 0, 4, 0, 10, 0, 1, 2, 3, 4}},
        {"raw form cut in its count", {0x08, 0x00, 1, 0}},
        {"one byte", {0x01}},
    };
    for (const Case &c : cases) {
        CXBinaryBuffer b;
        b.Load(c.bytes.data(), DWORD(c.bytes.size()), FALSE);
        Value v(VMTYPE_TEXT);
        // Gives the value a text to lose, so the read has something to release when it fails.
        v.ops().SetFromAnsiZ(v.p(), "held");
        b.ReadValueRecord(v.p());
        EXPECT_TRUE(b.bFailed()) << c.name;
        EXPECT_EQ(v.v.wType, 0) << c.name; /* untyped, and what it held is released */
        // After a failure the position is at the end of the data, so a caller that goes on reading
        // does not start in the middle of a broken record.
        EXPECT_EQ(b.dwTell(), b.dwUsedSize()) << c.name;
    }
}

TEST_F(ValueRecordTest, RecordsSurviveAnEncodedBuffer)
{
    CXBinaryBuffer w;
    ASSERT_TRUE(w.SetCompressionMode(2));
    ASSERT_TRUE(w.SetScrambleMode(1));
    // The two header bytes are the 0xCAFE written next; the reader must be given the same length.
    w.SetHeaderLength(2);
    w.WriteU16(0xCAFE);
    for (int i = 0; i < 200; ++i) {
        Value v(VMTYPE_TEXT);
        v.ops().SetFromAnsiZ(v.p(), ("constant number " + std::to_string(i)).c_str());
        w.WriteValueRecord(v.p());
    }
    // Encoding comes after the last record, and the bytes handed to the reader below are taken
    // from w only after it.
    ASSERT_TRUE(w.EncodeBlock());
    CXBinaryBuffer r;
    // The reader needs the writer's compression mode, scramble mode and header length before Load,
    // which is told by TRUE that the bytes are encoded.
    r.SetCompressionMode(2);
    r.SetScrambleMode(1);
    r.SetHeaderLength(2);
    r.Load(w.pbData(), w.dwUsedSize(), TRUE);
    // Skips the two header bytes so that reading starts at the first record.
    r.Seek(2);
    for (int i = 0; i < 200; ++i) {
        Value v;
        r.ReadValueRecord(v.p());
        const std::string digits = std::to_string(i);
        // The digits are ASCII, so copying them unit by unit gives the right UTF-16 text.
        ASSERT_EQ(WideOf(v.p()), u"constant number " + std::u16string(digits.begin(), digits.end()));
    }
    EXPECT_FALSE(r.bFailed());
    // The last record must end exactly where the decoded data does, with no bytes left over.
    EXPECT_EQ(r.dwRemaining(), 0u);
}
