/*
 * Type descriptors through a stream context: every serialised form written and read back, the
 * read flags that convert between the 8-bit and UTF-16 kinds, layout sizes, equality and
 * compatibility, and the refusals of damaged or hostile descriptors.
 */
#include "TypeStreamSupport.h"

#include "analysis/TypeDescText.h"
#include "session/TypeInfo.h"
#include "session/HostClassPayload.h"

#include "FileStream.h"
#include "MessageText.h"
#include "TypeNames.h"
#include "WideBuffer.h"

namespace {

// Checks the byte form, reading, sizes, comparison and message names of type descriptors against
// tables of cases. A typical test writes a descriptor or loads literal hex into a buffer, reads it
// through a stream context backed by the fake host, and checks the result, the payload and the
// cursor. The context also records unresolved kinds and names, which some tests inspect
// afterwards. Payloads are reference counted, so tests that assign or read one release it by hand,
// and several check that the counts return to where they began.
class TypeStreamTest : public CodegenFixture {
protected:
    std::vector<BYTE> Written(const CXTypeDesc &desc, CXTypePayload *pSelf = nullptr, DWORD dwFlags = 0)
    {
        CXBinaryBuffer buffer;
        CXTypeDesc::Write(&desc, &buffer, dwFlags, &m_context, pSelf);
        return BytesOf(buffer);
    }

    CXFakeTypeHost m_host;
    // Declared after m_host because it is constructed with its address; members are destroyed in
    // reverse order, so the host also outlives the context.
    CXTypeStreamContext m_context{&m_host};
};

TEST_F(TypeStreamTest, PlainKindsWriteTheirFormAndReadBack)
{
    // Kinds 16, 19 and 28 with a length go out under another kind word with the length behind it:
    // {16, 10} becomes 0x4F and 10, yet reads back as kind 16. Without a length, kind 16 is just
    // its own word.
    struct {
        WORD wKind;
        UINT_PTR payload;
        const char *pszBytes;
        WORD wReadKind; /* what a read without flags gives back */
    } const aCases[] = {
        {16, 0, "10 00", 16},
        {16, 10, "4F 00 0A 00 00 00", 16},
        {19, 10, "4E 00 0A 00 00 00", 19},
        {28, 10, "4D 00 0A 00 00 00", 28},
        {13, 0x2602, "0D 00 02 26 00 00", 13},
        {21, 30, "15 00 1E 00 00 00", 21},
        {22, 8, "16 00 08 00 00 00", 22},
        {23, 9, "17 00 09 00 00 00", 23},
        {8, 0, "08 00", 8},
        {31, 0, "1F 00", 31},
        {16421, 0, "25 40", 16421},
    };
    for (const auto &c : aCases) {
        const CXTypeDesc desc = {c.wKind, c.payload};
        EXPECT_EQ(Hex(Written(desc)), c.pszBytes) << c.wKind;
        CXBinaryBuffer buffer;
        LoadBytes(buffer, FromHex(c.pszBytes));
        CXTypeDesc back = {0, 0};
        ASSERT_EQ(CXTypeDesc::Read(&back, &buffer, 0, &m_context, nullptr), 1) << c.wKind;
        EXPECT_EQ(back.wKind, c.wReadKind);
        EXPECT_EQ(back.payload, c.payload);
        // Nothing may be left over, which shows that the reader takes exactly the bytes the writer
        // produced.
        EXPECT_EQ(buffer.dwRemaining(), 0u);
    }
}

TEST_F(TypeStreamTest, KindsWithoutPayloadObjectsAndTheirNullForms)
{
    STUnitRef client(u"Client");
    m_host.AddClass(u"Client", client.p);
    static int element;
    m_host.AddElement(u"Table1", &element);
    CXTypeDesc cls = {37, 0};
    CXTypeDesc::Assign(&cls, client.p);
    // Null payloads do not share one form. Some kinds write nothing at all, some the word 0x32 in
    // place of their own, and 37 and 72 write their kind followed by one zero byte, an empty name.
    // In the framed names the length 0x13 is 4 for the mark, 4 for itself, 7 for the text with its
    // terminator and 4 for the end mark, 19 together.
    struct {
        CXTypeDesc desc;
        const char *pszBytes;
    } const aCases[] = {
        {{36, 0}, ""},
        {{34, 0}, ""},
        {{62, 0}, ""},
        {{35, 0}, "32 00"},
        {{4132, 0}, "32 00"},
        {{111, 0}, "32 00"},
        {{133, 0}, ""},
        {{61, 0}, "3D 00 08 00 00 00 01 00 00 00"},
        {cls, "25 00 FF CE 88 F1 13 00 00 00 43 6C 69 65 6E 74 00 FE ED 98 E1"},
        {{37, 0}, "25 00 00"},
        {{72, reinterpret_cast<UINT_PTR>(&element)}, "48 00 FF CE 88 F1 13 00 00 00 54 61 62 6C 65 31 00 FE ED 98 E1"},
        {{72, 0}, "48 00 00"},
        {{135, 0}, "87 00 FF FF FF FF"},
    };
    for (const auto &c : aCases)
        EXPECT_EQ(Hex(Written(c.desc)), c.pszBytes) << c.desc.wKind;
    // The table entry made from cls is a plain copy that took no reference, so only cls itself is
    // released.
    CXTypeDesc::Release(&cls);
}

TEST_F(TypeStreamTest, ADynamicStructureInsideItselfIsTheSelfWord)
{
    STUnitRef unit(u"Noeud");
    CXTypeDesc desc = {4132, 0};
    CXTypeDesc::Assign(&desc, unit.p);
    // The payload is the very unit passed as pSelf, so no content is written, only 0x1124, which
    // is kind 4132 (0x1024) with 0x100 added. This is what ends the recursion for a structure that
    // contains itself.
    EXPECT_EQ(Hex(Written(desc, unit.p)), "24 11");
    CXTypeDesc::Release(&desc);

    CXBinaryBuffer buffer;
    LoadBytes(buffer, FromHex("24 11"));
    CXTypeDesc back = {0, 0};
    ASSERT_EQ(CXTypeDesc::Read(&back, &buffer, 0, &m_context, unit.p), 1);
    EXPECT_EQ(back.wKind, 4132);
    EXPECT_EQ(back.pPayload(), static_cast<CXTypePayload *>(unit.p));
    // One reference for the test and one that the read took for the descriptor.
    EXPECT_EQ(unit->m_nRefCount, 2u);
    CXTypeDesc::Release(&back);
    EXPECT_EQ(unit->m_nRefCount, 1u);

    /* Without a unit being read the self word has nothing to stand for. */
    buffer.Seek(0);
    CXTypeDesc orphan = {0, 0};
    EXPECT_EQ(CXTypeDesc::Read(&orphan, &buffer, 0, &m_context, nullptr), 0);
    CXTypeDesc::Release(&orphan);
}

TEST_F(TypeStreamTest, ProcedureReadsWithoutPayloadAndLandsAtItsBlockEnd)
{
    CXBinaryBuffer buffer;
    // The length 12 counts from its own field at offset 2, so the block ends at 14. The four bytes
    // AA to DD lie inside it and are passed over, and the word 08 00 is left for the next read.
    LoadBytes(buffer, FromHex("3D 00 0C 00 00 00 01 00 00 00 AA BB CC DD 08 00"));
    CXTypeDesc back = {0, 0};
    ASSERT_EQ(CXTypeDesc::Read(&back, &buffer, 0, &m_context, nullptr), 1);
    EXPECT_EQ(back.wKind, 61);
    EXPECT_EQ(back.payload, 0u);
    EXPECT_EQ(buffer.dwTell(), 14u);
}

TEST_F(TypeStreamTest, ReadFlagsConvertBetweenTheTextForms)
{
    // Flag 0x100 turns 19 into 16 and 128, 129 and 134 into 24, 25 and 20; flag 0x200 goes the
    // other way for those last three. Flag 0x80 leaves the choice to the string mode of the
    // context: 19 becomes 16 under modes 1 and 3 but stays 19 under 2. The mode has no effect
    // without the flag. For example "80 00" is kind 128 and comes back as 24 under 0x100.
    struct {
        const char *pszBytes;
        DWORD dwFlags;
        DWORD dwStringMode;
        WORD wKind;
    } const aCases[] = {
        {"11 00", 0, 0, 17},
        {"11 00", 0x100, 0, 81},
        {"13 00", 0x100, 0, 16},
        {"13 00", 0x80, 1, 16},
        {"13 00", 0x80, 3, 16},
        {"13 00", 0x80, 2, 19},
        {"13 00", 0, 1, 19},
        {"14 00", 0x200, 0, 134},
        {"18 00", 0x200, 0, 128},
        {"19 00", 0x200, 0, 129},
        {"80 00", 0x100, 0, 24},
        {"81 00", 0x100, 0, 25},
        {"86 00", 0x100, 0, 20},
        {"4E 00 05 00 00 00", 0, 0, 19},
        {"4E 00 05 00 00 00", 0x100, 0, 16},
        {"4E 00 05 00 00 00", 0x80, 3, 16},
    };
    for (const auto &c : aCases) {
        // The context is shared by the cases, so the mode is set anew for each one, including
        // those that expect 0.
        m_context.SetStringMode(c.dwStringMode);
        CXBinaryBuffer buffer;
        LoadBytes(buffer, FromHex(c.pszBytes));
        CXTypeDesc back = {0, 0};
        ASSERT_EQ(CXTypeDesc::Read(&back, &buffer, c.dwFlags, &m_context, nullptr), 1) << c.pszBytes;
        EXPECT_EQ(back.wKind, c.wKind) << c.pszBytes << " flags " << c.dwFlags << " mode " << c.dwStringMode;
    }
}

TEST_F(TypeStreamTest, ElementNamesAreResolvedSkippedOrAbsentByFlag)
{
    static int element;
    m_host.AddElement(u"Table1", &element);
    // The kind word and the framed name take 2 + 19 = 21 bytes. The word 08 00 behind them lets a
    // read that goes too far show in the cursor.
    const std::vector<BYTE> named = FromHex("48 00 FF CE 88 F1 13 00 00 00 54 61 62 6C 65 31 00 FE ED 98 E1 08 00");
    struct {
        std::vector<BYTE> ab;
        DWORD dwFlags;
        int nResult;
        UINT_PTR payload;
        DWORD nAfter; /* cursor after the read */
    } const aCases[] = {
        {named, 0, 1, 0, 21},
        {named, 1, 1, reinterpret_cast<UINT_PTR>(&element), 21},
        {named, 2, 1, 0, 2},                       /* flag 2 without 1: nothing after the kind */
        {FromHex("48 10 08 00"), 3, 1, 0, 2},      /* 4168 under 1 and 2 */
        {FromHex("48 00 41 42 00"), 1, 0, 0, 5},   /* an unknown name */
    };
    for (const auto &c : aCases) {
        CXBinaryBuffer buffer;
        LoadBytes(buffer, c.ab);
        CXTypeDesc back = {0, 0};
        EXPECT_EQ(CXTypeDesc::Read(&back, &buffer, c.dwFlags, &m_context, nullptr), c.nResult) << c.dwFlags;
        EXPECT_EQ(back.payload, c.payload);
        EXPECT_EQ(buffer.dwTell(), c.nAfter);
    }
    // Only the unknown name under flag 1 was reported. The name skipped under flags 0 was never
    // looked up, so it does not count even though its payload is null.
    EXPECT_EQ(m_context.nUnresolved, 1);
    EXPECT_EQ(m_context.wLastUnresolvedKind, 72);
    EXPECT_EQ(m_context.lastUnresolvedName, u"AB");
}

TEST_F(TypeStreamTest, UnknownKindsAskTheContextWhichDecides)
{
    for (int nAnswer : {0, 1}) {
        m_context.SetUnresolvedAnswer(nAnswer);
        // Little-endian words for 133, 15 and 0x1057. The last is the envelope kind 0x57 with
        // 0x1000 added, and it is not taken for an envelope.
        for (const char *psz : {"85 00", "0F 00", "57 10"}) {
            CXBinaryBuffer buffer;
            LoadBytes(buffer, FromHex(psz));
            CXTypeDesc back = {0, 0};
            // The answer of the context becomes the result of the read: 0 makes it fail, 1 lets it
            // succeed.
            EXPECT_EQ(CXTypeDesc::Read(&back, &buffer, 0, &m_context, nullptr), nAnswer) << psz;
            EXPECT_FALSE(m_context.bLastUnresolvedNamed);
        }
    }
    EXPECT_EQ(m_context.wLastUnresolvedKind, 0x1057);
}

TEST_F(TypeStreamTest, ClassesHostClassesAndObjectsByIndexReadBack)
{
    STUnitRef client(u"Client");
    m_host.AddClass(u"Client", client.p);
    CXFakeHostTypes types;
    types.types[u"xmlNoeud"] = {111, 0x5555};
    CXTypeStreamContext context(&m_host, &types);
    static int object0, object1;
    context.AddObject(&object0);
    // Two objects are registered and the second one is written, so a reader that always picked
    // index 0 would be caught.
    context.AddObject(&object1);

    CXBinaryBuffer buffer;
    CXTypeDesc cls = {4133, 0};
    CXTypeDesc::Assign(&cls, client.p);
    CXTypeDesc object = {136, reinterpret_cast<UINT_PTR>(&object1)};
    CXTypeDesc::Write(&cls, &buffer, 0, &context, nullptr);
    CXTypeDesc::Write(&object, &buffer, 0, &context, nullptr);
    // The last three descriptors are put together by hand: a type name known to the host types, an
    // object index of 0xFFFFFFFF that stands for no object, and a class name nobody registered.
    // The failing one comes last, so no read depends on where it leaves the cursor.
    buffer.WriteU16(111).WriteString(u"xmlNoeud");
    buffer.WriteU16(135).WriteU32(0xFFFFFFFF);
    buffer.WriteU16(37).WriteString(u"Inconnu");
    // Released before reading, so the count checked below includes only the reference taken by the
    // read.
    CXTypeDesc::Release(&cls);
    buffer.Seek(0);

    CXTypeDesc back[5] = {};
    ASSERT_EQ(CXTypeDesc::Read(&back[0], &buffer, 0, &context, nullptr), 1);
    EXPECT_EQ(back[0].pPayload(), static_cast<CXTypePayload *>(client.p));
    EXPECT_EQ(client->m_nRefCount, 3u); /* the test, the host, the descriptor */
    ASSERT_EQ(CXTypeDesc::Read(&back[1], &buffer, 0, &context, nullptr), 1);
    EXPECT_EQ(back[1].payload, reinterpret_cast<UINT_PTR>(&object1));
    ASSERT_EQ(CXTypeDesc::Read(&back[2], &buffer, 0, &context, nullptr), 1);
    // Kind 111 yields a payload object that carries the name; the value 0x5555 from the type table
    // is not itself used as a payload pointer.
    auto *pNamed = dynamic_cast<CXNamedTypePayload *>(back[2].pPayload());
    ASSERT_NE(pNamed, nullptr);
    EXPECT_EQ(std::u16string(pNamed->PayloadName()), u"xmlNoeud");
    ASSERT_EQ(CXTypeDesc::Read(&back[3], &buffer, 0, &context, nullptr), 1);
    EXPECT_EQ(back[3].payload, 0u);
    EXPECT_EQ(CXTypeDesc::Read(&back[4], &buffer, 0, &context, nullptr), 0);

    /* A host class writes its own name back. */
    CXBinaryBuffer again;
    CXTypeDesc::Write(&back[2], &again, 0, &context, nullptr);
    again.Seek(0);
    WORD wKind = 0;
    again.ReadU16(wKind);
    std::u16string name;
    ASSERT_TRUE(Stream_ReadText(&again, name));
    EXPECT_EQ(wKind, 111);
    EXPECT_EQ(name, u"xmlNoeud");
    // Includes the null and failed descriptors, and the one whose payload is the address of a
    // plain int, a kind for which Release must not follow the pointer.
    for (CXTypeDesc &d : back)
        CXTypeDesc::Release(&d);
    // The test and the host remain. The host's reference outlives the test body and is dropped
    // when the fixture is destroyed.
    EXPECT_EQ(client->m_nRefCount, 2u);
}

TEST_F(TypeStreamTest, HostileDescriptorsFailTheRead)
{
    const char *const apszCases[] = {
        "0D 00 02 27 00 00",                   /* 39 digits */
        "57 00 0A 00 00 00 3E 00 03 00",       /* an envelope holding 62 */
        "57 00 0A 00 00 00 22 00 01 00",       /* a fixed array is never enveloped */
        "57 00 03 00 00 00 24 10",             /* an envelope ending before its kind */
        "22 00 0B 01 00 00 00 08 00",          /* 11 dimensions */
        "15 00 01",                            /* a length cut short */
        "25 00 FF CE 88 F1",                   /* a name cut short */
        "6F 00 41 00",                         /* a host class nobody knows */
    };
    for (const char *psz : apszCases) {
        CXBinaryBuffer buffer;
        LoadBytes(buffer, FromHex(psz));
        CXTypeDesc back = {0, 0};
        // The host knows no names in this test, and the context keeps its initial answer for
        // unresolved kinds.
        EXPECT_EQ(CXTypeDesc::Read(&back, &buffer, 0, &m_context, nullptr), 0) << psz;
        CXTypeDesc::Release(&back); /* whatever the failed read left */
        // Even on truncated input the cursor must stay within the bytes that were loaded.
        EXPECT_LE(buffer.dwTell(), buffer.dwUsedSize());
    }
}

TEST_F(TypeStreamTest, NestingBeyondTheBoundFailsInsteadOfExhaustingTheStack)
{
    for (int nDepth : {10, 70, 5000}) {
        CXBinaryBuffer buffer;
        for (int i = 0; i < nDepth; ++i)
            buffer.WriteU16(34).WriteU8(1).WriteU32(2);
        buffer.WriteU16(8);
        buffer.Seek(0);
        CXTypeDesc back = {0, 0};
        EXPECT_EQ(CXTypeDesc::Read(&back, &buffer, 0, &m_context, nullptr), nDepth < TYPE_READ_DEPTH_LIMIT ? 1 : 0)
            << nDepth;
        if (nDepth < TYPE_READ_DEPTH_LIMIT) {
            // Each level doubles the 4 bytes of the innermost kind 8, so depth 10 gives 4 << 10 =
            // 4096. The check stays inside the condition because a shift by 32 or more is
            // undefined for a 32-bit value.
            EXPECT_EQ(CXTypeDesc::Size(&back), 4u << nDepth);
        }
        // Also run after a refused read, when part of the chain may already hang on the
        // descriptor.
        CXTypeDesc::Release(&back);
    }
}

TEST_F(TypeStreamTest, LayoutSizesFollowTheTargetLayout)
{
    // The columns are layouts 0 to 7. Text of kind 19 takes its length plus a terminator, 10 + 1 =
    // 11, and bWide doubles that in layout 0 only. Kind 16 with length 4 takes (4 + 1) * 2 = 10,
    // or 20 in layouts 6 and 7, where a character has 4 bytes. A null payload means 0 for kind 36,
    // but kind 4130 still has a size of 4 or 8 in the layouts that support it.
    struct {
        CXTypeDesc desc;
        BOOL bWide;
        DWORD an[8];
    } const aCases[] = {
        {{19, 10}, FALSE, {11, 11, 11, 11, 11, 11, 11, 11}},
        {{19, 10}, TRUE, {22, 11, 11, 11, 11, 11, 11, 11}},
        {{31, 0}, FALSE, {32, 32, 0, 36, 0, 0, 52, 56}},
        {{37, 0}, FALSE, {12, 12, 0, 20, 0, 0, 12, 20}},
        {{16, 4}, FALSE, {10, 10, 0, 10, 0, 0, 20, 20}},
        {{17, 0}, TRUE, {2, 1, 0, 1, 0, 0, 1, 1}},
        {{128, 0}, TRUE, {18, 9, 0, 9, 0, 0, 9, 9}},
        {{4130, 0}, FALSE, {4, 4, 0, 8, 0, 0, 4, 8}},
        {{24, 0}, FALSE, {18, 18, 0, 18, 0, 0, 36, 36}},
        {{13, 0x2600}, FALSE, {16, 16, 16, 16, 16, 16, 16, 16}},
        {{145, 0}, FALSE, {0, 0, 0, 0, 0, 0, 0, 0}},   /* past the table's rows */
        {{36, 0}, FALSE, {0, 0, 0, 0, 0, 0, 0, 0}},    /* a null payload */
    };
    for (const auto &c : aCases)
        for (DWORD n = 0; n < 8; ++n)
            EXPECT_EQ(CXTypeDesc::LayoutSize(&c.desc, n, c.bWide), c.an[n]) << c.desc.wKind << " layout " << n;
    const CXTypeDesc wide = {19, 10};
    // Layouts end at 7; a larger number gives 0 instead of reading past the table.
    EXPECT_EQ(CXTypeDesc::LayoutSize(&wide, 8, FALSE), 0u);
    // The digit count sits in the second byte of the payload, so 39 << 8 asks for 39 digits, one
    // more than the 38 (0x26) accepted above. Zero digits is a valid case with a size of its own,
    // 18.
    const CXTypeDesc numeric0 = {13, 0}, numeric39 = {13, 39 << 8};
    EXPECT_EQ(CXTypeDesc::Size(&numeric0), 18u);
    EXPECT_EQ(CXTypeDesc::Size(&numeric39), 0u);
    EXPECT_EQ(CXTypeDesc::LayoutSize(&numeric39, 0, FALSE), 0u);
}

TEST_F(TypeStreamTest, EqualityAndCompatibilityByKind)
{
    auto Array = [](DWORD nDims, int nFirst, WORD wElement) {
        CXArrayTypeInfo *p = new CXArrayTypeInfo;
        p->nDimensions = nDims;
        p->anDimension[0] = nFirst;
        const CXTypeDesc element = {wElement, 0};
        p->SetElementType(&element);
        CXTypeDesc d = {34, 0};
        CXTypeDesc::Assign(&d, p);
        return d;
    };
    CXTypeDesc a1 = Array(1, 3, 12), a2 = Array(1, 7, 12), a3 = Array(2, 3, 12), a4 = Array(1, 3, 8);
    // The extents 3 and 7 differ, yet the types are equal: only the number of dimensions and the
    // element type count.
    EXPECT_TRUE(CXTypeDesc::Equal(&a1, &a2));
    EXPECT_FALSE(CXTypeDesc::Equal(&a1, &a3));
    EXPECT_FALSE(CXTypeDesc::Equal(&a1, &a4));

    STUnitRef u1(u"Point"), u2(u"Point"), u3(u"Rect"), unnamed(nullptr);
    auto Structure = [](CXCompiledUnit *p) {
        CXTypeDesc d = {36, 0};
        CXTypeDesc::Assign(&d, p);
        return d;
    };
    CXTypeDesc s1 = Structure(u1.p), s2 = Structure(u2.p), s3 = Structure(u3.p), s4 = Structure(unnamed.p);
    CXTypeDesc sNull = {36, 0}, sNull2 = {36, 0};
    // Two separate units with the same name, so structures are matched by name and not by address.
    EXPECT_TRUE(CXTypeDesc::Equal(&s1, &s2));
    EXPECT_FALSE(CXTypeDesc::Equal(&s1, &s3));
    EXPECT_TRUE(CXTypeDesc::Equal(&s4, &sNull)); /* a missing name counts as empty */
    EXPECT_TRUE(CXTypeDesc::Equal(&sNull, &sNull2));
    EXPECT_TRUE(CXTypeDesc::Compatible(&s1, &s2));

    // The order of the operands matters: {37, 5} with {16421, 0} is compatible, while {16421, 0}
    // with {37, 9} is not. Kinds 111 and 4207 match both ways when their payloads are the same,
    // and 0x108 passes for 8, so the 0x100 bit is ignored. The small payload numbers are not
    // objects; they may be compared but not followed or released.
    struct {
        CXTypeDesc a, b;
        int bCompatible;
    } const aCases[] = {
        {{37, 5}, {16421, 0}, 1},   {{37, 5}, {37, 5}, 1},     {{37, 5}, {37, 6}, 0},
        {{4133, 5}, {16421, 0}, 1}, {{4133, 5}, {4133, 5}, 1}, {{4133, 5}, {37, 5}, 0},
        {{16421, 0}, {4133, 9}, 1}, {{16421, 0}, {37, 9}, 0},  {{111, 7}, {4207, 7}, 1},
        {{4207, 7}, {111, 7}, 1},   {{111, 7}, {111, 8}, 0},   {{8, 0}, {8, 0}, 1},
        {{8, 0}, {9, 0}, 0},        {{16, 10}, {16, 11}, 0},   {{0x108, 0}, {8, 0}, 1},
    };
    for (const auto &c : aCases)
        EXPECT_EQ(CXTypeDesc::Compatible(&c.a, &c.b), c.bCompatible) << c.a.wKind << " with " << c.b.wKind;

    for (CXTypeDesc *p : {&a1, &a2, &a3, &a4, &s1, &s2, &s3, &s4})
        CXTypeDesc::Release(p);
}

/* A class of the running program, as the host hands it out. */
class CXFakeHostClass final : public IXHostClass {
public:
    DWORD AddRef() override { return ++nRefs; }
    // Only counts and deletes nothing, since the tests keep the object on the stack. The count is
    // unsigned, so one release too many would wrap and fail the closing check for 0.
    DWORD Release() override { return --nRefs; }
    const WCHAR *GetName() override { return u"Commande"; }
    IXCompiledUnit *GetUnit() override { return nullptr; }
    DWORD nRefs = 0;
};

TEST_F(TypeStreamTest, TheUnitWriterWritesArraysAndClassesOfVariables)
{
    CXFakeHostClass hostClass;
    CXTypeDesc cls = {37, 0};
    CXTypeDesc::Assign(&cls, CXHostClassPayload::New(&hostClass));
    CXArrayTypeInfo *pArray = new CXArrayTypeInfo;
    pArray->nDimensions = 1;
    pArray->anDimension[0] = -1;
    const CXTypeDesc integer = {8, 0};
    pArray->SetElementType(&integer);
    CXTypeDesc array = {4130, 0};
    CXTypeDesc::Assign(&array, pArray);
    struct {
        CXTypeDesc *pType;
        const char *pszType;
    } const aCases[] = {
        {&array, "22 10 01 FF FF FF FF 08 00"},
        {&cls, "25 00 FF CE 88 F1 15 00 00 00 43 6F 6D 6D 61 6E 64 65 00 FE ED 98 E1"},
    };
    for (const auto &c : aCases) {
        CXVariableSymbol symbol(u"v", c.pType, 0);
        symbol.nIndex = 3;
        // Empties the shared code buffer, so the record of this case starts at offset 0 and not
        // behind the previous one.
        gpCodeBuffer->nUsed = 0;
        WriteDescriptorToStream(nullptr, &symbol, nullptr);
        EXPECT_FALSE(CodeGen_Failed());
        const std::vector<BYTE> record =
            Concat(Concat(FromHex("03 00 00 00 00"), FromHex(c.pszType)), EmptyAttributeList());
        EXPECT_EQ(Hex(CodeBytes(4)), Hex(record));
        // The length in front of a record does not count its own 4 bytes, unlike the block lengths
        // inside type descriptors.
        EXPECT_EQ(U32At(CodeBytes(), 0), record.size());
    }
    CXTypeDesc::Release(&cls);
    CXTypeDesc::Release(&array);
    // Releasing cls destroys the payload that wrapped the host class, and with it the last
    // reference to that class.
    EXPECT_EQ(hostClass.nRefs, 0u);
}

/* Message names of types: the payload's own name where it has one, else the message of the kind,
 * against the message block's texts fetched directly. */
TEST_F(TypeStreamTest, TypeNamesForMessagesComeFromThePayloads)
{
    // Fetches the expected text from the message block at run time, so the test does not depend on
    // the wording or language of the messages.
    auto message = [](DWORD dwId) {
        CXWideBuffer text;
        EXPECT_TRUE(bGetMessageText(GetLibraryComponentDesc(), dwId, &text)) << dwId;
        return std::u16string(text.Text() ? text.Text() : u"");
    };
    auto code = [](DWORD dwCode) {
        CXWideBuffer text;
        GetTypeCodeText(&text, dwCode);
        return std::u16string(text.Text() ? text.Text() : u"");
    };
    CXFakeHostClass hostClass;
    CXTypeDesc unit = {36, 0}, dynamicUnit = {4132, 0}, flagged = {0x124, 0}, cls = {37, 0}, dynamicCls = {4133, 0},
               host = {111, 0}, list = {113, 0}, stack = {113, 0}, nullCls = {4133, 0}, nullUnit = {4132, 0},
               integer = {8, 0}, array = {4130, 0};
    CXCompiledUnit *pPoint = new CXCompiledUnit(u"Point");
    // Two descriptors share the unit, which has no other owner, so the second release at the end
    // frees it.
    for (CXTypeDesc *p : {&unit, &dynamicUnit})
        CXTypeDesc::Assign(p, pPoint);
    flagged.payload = unit.payload; /* 0x124 is no counted kind: it holds no reference */
    CXHostClassPayload *pClass = CXHostClassPayload::New(&hostClass);
    CXTypeDesc::Assign(&cls, pClass);
    CXTypeDesc::Assign(&dynamicCls, pClass);
    CXTypeDesc::Assign(&host, CXHostTypePayload::New(u"Fenêtre"));
    CXTypeDesc::Assign(&list, CXTypeInfo::New(CONTAINER_LIST));
    CXTypeDesc::Assign(&stack, CXTypeInfo::New(CONTAINER_STACK));
    CXTypeDesc::Assign(&array, new CXArrayTypeInfo);
    // The suffix added to a dynamic type's name includes its leading space.
    const std::u16string dynamic = u" " + message(TYPENAME_MESSAGE_DYNAMIC);
    const struct {
        const CXTypeDesc *pDesc;
        std::u16string name;
    } aCases[] = {
        {&unit, u"Point"},
        {&flagged, u"Point"},
        {&dynamicUnit, u"Point" + dynamic},
        {&nullUnit, message(TYPENAME_MESSAGE_STRUCTURE) + dynamic},
        {&cls, u"Commande"},
        {&dynamicCls, u"Commande" + dynamic},
        {&nullCls, message(TYPENAME_MESSAGE_NO_CLASS)},
        {&host, u"Fenêtre"},
        {&list, message(gadwContainerMessage[1])},
        {&stack, message(gadwContainerMessage[2])},
        {&integer, code(8)},
        {&array, code(4130 & 0xFF)},
        {nullptr, code(0)},
    };
    for (const auto &c : aCases) {
        CXWideBuffer name;
        GetTypeDescText(&name, c.pDesc);
        EXPECT_EQ(std::u16string(name.Text() ? name.Text() : u""), c.name) << (c.pDesc ? c.pDesc->wKind : 0);
    }
    // flagged is left out because it borrowed its payload from unit without a reference; after
    // this loop that pointer must not be used.
    for (CXTypeDesc *p : {&unit, &dynamicUnit, &cls, &dynamicCls, &host, &list, &stack, &array})
        CXTypeDesc::Release(p);
    EXPECT_EQ(hostClass.nRefs, 0u);
}

} // namespace
