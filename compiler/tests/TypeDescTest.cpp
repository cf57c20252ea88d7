/*
 * Static type descriptors as the unit writer uses them: sizes, the serialised forms of the
 * kinds without payload objects, the kinds that fail until their owners exist, and reference
 * counting of payloads through Copy, Assign and Release.
 */
#include "CodegenFixture.h"

#include "session/StreamBlock.h"

#include <set>

namespace {

// Runs tables of kind and payload pairs through CXTypeDesc::Size and Write and compares the
// answers with fixed numbers and hex text. One payload field holds a number for plain kinds and an
// object pointer for counted ones, so Copy, Assign and Release depend on wKind being right. A
// small payload class reports its own deletion through a counter in the test, which makes the last
// release visible. The final test pins down for which kind words the payload is taken as a
// pointer.
class TypeDescTest : public CodegenFixture {};

TEST_F(TypeDescTest, SizesFollowTheKindAndItsNumber)
{
    // The payload can change the size: kind 16 with 10 takes 2 * (10 + 1) = 22 bytes, kind 19 with
    // 10 takes 10 + 1 = 11, and kind 28 takes its number as it stands. With payload 0 the same
    // kinds fall back to a fixed 4, 4 for kind 28 too, rather than to a length of zero.
    struct {
        WORD wKind;
        UINT_PTR payload;
        DWORD nSize;
    } const aCases[] = {
        {8, 0, 4},      {10, 0, 10},     {16, 0, 4},       {16, 10, 22},  {19, 10, 11},  {28, 0, 4},
        {28, 7, 7},     {21, 5, 6},      {22, 5, 5},       {13, 0, 18},   {13, 38 << 8, 16}, {13, 5 << 8, 3},
        {37, 0, 12},    {16421, 0, 12},  {4130, 0, 4},     {107, 0, 0},   {24, 0, 18},   {129, 0, 10},
        {0x108, 0, 4},  {50, 0, 32},     {221, 0, 4},      {200, 0, 0},
    };
    for (const auto &c : aCases) {
        const CXTypeDesc desc = {c.wKind, c.payload};
        EXPECT_EQ(CXTypeDesc::Size(&desc), c.nSize) << c.wKind << "/" << c.payload;
    }
}

TEST_F(TypeDescTest, SerialisedFormsOfKindsWithoutPayloadObjects)
{
    // The written kind word can differ from wKind: kind 16 with 10 goes out as 4F 00 and then the
    // number as four bytes, low byte first, while kind 16 with 0 keeps its own 10 00.
    struct {
        WORD wKind;
        UINT_PTR payload;
        const char *pszBytes; /* null: refused */
    } const aCases[] = {
        {16, 0, "10 00"},
        {16, 10, "4F 00 0A 00 00 00"},
        {19, 3, "4E 00 03 00 00 00"},
        {28, 9, "4D 00 09 00 00 00"},
        {13, 0x0502, "0D 00 02 05 00 00"},
        {61, 0, "3D 00 08 00 00 00 01 00 00 00"},
        {133, 0, ""},
        {36, 0, ""},
        {35, 0, "32 00"},
        {4132, 0, "32 00"},
        {37, 0, "25 00 00"},
        {8, 0, "08 00"},
        {0, 0, "00 00"},
        {72, 0, "48 00 00"},
        {135, 0, "87 00 FF FF FF FF"},
    };
    for (const auto &c : aCases) {
        CXBinaryBuffer buffer;
        const CXTypeDesc desc = {c.wKind, c.payload};
        const bool bWritten = CXTypeDesc::Write(&desc, &buffer, 0, nullptr, nullptr);
        EXPECT_EQ(bWritten, c.pszBytes != nullptr) << c.wKind;
        if (bWritten) {
            std::vector<BYTE> ab(buffer.pbData(), buffer.pbData() + buffer.dwUsedSize());
            EXPECT_EQ(Hex(ab), c.pszBytes) << c.wKind;
        }
    }
}

TEST_F(TypeDescTest, ABlockClosedAtOnceHasLengthFour)
{
    CXBinaryBuffer buffer;
    buffer.WriteU8(9);
    // The length counts its own four bytes, so a block with no content gives 4 and not 0.
    Stream_CloseBlock(&buffer, Stream_OpenBlock(&buffer));
    std::vector<BYTE> ab(buffer.pbData(), buffer.pbData() + buffer.dwUsedSize());
    EXPECT_EQ(Hex(ab), "09 04 00 00 00");
}

class CXCountedPayload : public CXTypePayload {
public:
    explicit CXCountedPayload(int *pnDeleted) : m_pnDeleted(pnDeleted) {}
    DWORD Size() override { return 40; }
    DWORD LayoutSize(DWORD, BOOL) override { return 40; }
    void Write(CXBinaryBuffer *, DWORD, void *) override {}
    int Read(CXBinaryBuffer *, DWORD, void *) override { return 0; }
    int NeedsEnvelope(WORD) override { return 0; }
    void WriteEnveloped(WORD, CXBinaryBuffer *, DWORD, void *) override {}
    int ReadEnveloped(WORD, CXBinaryBuffer *, DWORD, void *, DWORD) override { return 0; }
    void DeleteThis(int) override
    {
        // The counter is reached through a member, so it must be raised before delete this ends
        // the object.
        ++*m_pnDeleted;
        delete this;
    }

private:
    int *m_pnDeleted;
};

TEST_F(TypeDescTest, CountedPayloadsLiveWhileADescriptorHoldsThem)
{
    int nDeleted = 0;
    CXTypeDesc a = {34, 0};
    CXTypeDesc::Assign(&a, new CXCountedPayload(&nDeleted));
    EXPECT_EQ(a.pPayload()->m_nRefCount, 1u);
    EXPECT_EQ(CXTypeDesc::Size(&a), 40u);
    // The old payload 77 is a plain number under kind 8, so Copy must overwrite it without
    // treating it as an object to release.
    CXTypeDesc b = {8, 77};
    CXTypeDesc::Copy(&b, &a);
    EXPECT_EQ(a.pPayload()->m_nRefCount, 2u);
    // Copying a descriptor onto itself must neither add a reference nor drop the object on the
    // way.
    CXTypeDesc::Copy(&b, &b);
    EXPECT_EQ(a.pPayload()->m_nRefCount, 2u);
    CXTypeDesc::Release(&a);
    EXPECT_EQ(a.payload, 0u);
    // Release clears the payload but leaves the kind, and the object lives on through b.
    EXPECT_EQ(a.wKind, 34);
    EXPECT_EQ(nDeleted, 0);
    CXTypeDesc::Release(&b);
    EXPECT_EQ(nDeleted, 1);
    /* A plain kind's payload is a number: releasing only clears it. */
    CXTypeDesc plain = {16, 10};
    CXTypeDesc::Release(&plain);
    EXPECT_EQ(plain.payload, 0u);
}

/* The kinds whose payload is a counted object, every other kind word answered plain (the test
 * is answered partly by a bit mask, partly by a switch). */
TEST_F(TypeDescTest, OnlyTheStructuredKindsHoldCountedPayloads)
{
    const std::set<unsigned> counted = {34, 35, 36, 37, 61, 62, 111, 113, 133, 4130, 4132, 4133, 4207};
    // The counter is wider than WORD: a 16-bit one would wrap from 0xFFFF to 0 and the loop would
    // not end.
    for (unsigned nKind = 0; nKind <= 0xFFFF; ++nKind)
        ASSERT_EQ(CXTypeDesc::bCountedKind(WORD(nKind)), counted.count(nKind) != 0) << nKind;
}

} // namespace
