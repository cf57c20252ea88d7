/*
 * Byte strings: the constructors and the size operations.  Each case checks the bytes and
 * length that result, that content another handle holds is never changed under it, and what
 * a refused allocation leaves behind.  VmFixture checks that no content block is left alive.
 */
#include "ByteString.h"

#include "VmFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ByteStringRawTest : public VmFixture {};

// The length comes from the std::string rather than from a terminator, so zero bytes inside the
// text reach the content too.
CXSharedString Raw(const std::string &bytes)
{
    CXSharedString s;
    CXByteString::CreateRaw(s, bytes.data(), static_cast<int>(bytes.size()));
    return s;
}

// Reads exactly cbLength() bytes, so trailing zeros and markers take part in the comparison. A
// null handle reads as "", which means that a case where null matters has to check bIsNull() as
// well.
std::string BytesOf(const CXSharedString &s)
{
    return std::string(reinterpret_cast<const char *>(CXByteString::GetBytesOrEmpty(s)), s.cbLength());
}

/* A handle slot as a record holds it before construction: bytes that are not a handle. */
void Scribble(CXSharedString &s)
{
    // Use this only on a null handle, since a live one would lose its reference. A constructor
    // under test must then fill the slot before the handle goes out of scope, or the destructor
    // would take the 0xA5 bytes for a content block.
    memset(s.pvSlot(), 0xA5, sizeof(void *));
}

TEST_F(ByteStringRawTest, ResizeRaw)
{
    struct Case {
        const char *pszStart; // null: a null handle
        int n;
        int nResult;
        std::string expected;
    };
    // A negative size and one close to the top of the int range are both refused with 108, and the
    // content stays as it was. Resizing a null handle to 3 makes three zero bytes.
    const Case kCases[] = {
        {nullptr, 0, 0, ""},
        {nullptr, 3, 0, std::string(3, '\0')},
        {"abcdef", 2, 0, "ab"},
        {"ab", 5, 0, std::string("ab\0\0\0", 5)}, // the grown bytes read as zeros
        {"ab", 2, 0, "ab"},
        {"ab", -1, 108, "ab"},
        {"ab", 0x7fffff00, 108, "ab"},
        {nullptr, 0x7fffff00, 108, ""},
    };
    for (const Case &c : kCases) {
        // Null has to be sorted out first, because a std::string must not be built from a null
        // pointer.
        CXSharedString s = c.pszStart != nullptr ? Raw(c.pszStart) : CXSharedString();
        EXPECT_EQ(CXByteString::ResizeRaw(s, c.n), c.nResult) << c.n;
        EXPECT_EQ(BytesOf(s), c.expected) << c.n;
    }
}

TEST_F(ByteStringRawTest, ResizeNeverChangesSharedContent)
{
    CXSharedString s = Raw("abcdef");
    CXSharedString other(s);
    // Both handles hold one block here, so the cut must go to a private copy; shortening the block
    // in place would shorten s as well.
    ASSERT_EQ(CXByteString::ResizeRaw(other, 2), 0);
    EXPECT_EQ(BytesOf(other), "ab");
    EXPECT_EQ(BytesOf(s), "abcdef");
    EXPECT_NE(other.pvHandle(), s.pvHandle());
    // From 2 to 40 bytes leaves 38 to fill. They must read as zeros, not as the "cdef" that was
    // cut off before.
    ASSERT_EQ(CXByteString::ResizeRaw(other, 40), 0);
    EXPECT_EQ(BytesOf(other), "ab" + std::string(38, '\0'));
    // Back to one holder: other gave up its reference to the first block when it got its own.
    EXPECT_EQ(s.nRefCount(), 1);
}

TEST_F(ByteStringRawTest, ReserveRawCapacityKeepsTheLength)
{
    CXSharedString empty;
    // Reserving on a null handle makes a real block of length 0, so the handle is no longer null
    // although its text is still empty.
    ASSERT_EQ(CXByteString::ReserveRawCapacity(empty, 64), 0);
    ASSERT_FALSE(empty.bIsNull());
    EXPECT_EQ(empty.cbLength(), 0u);
    EXPECT_GE(empty.cbCapacity(), 64u);

    CXSharedString s = Raw("xyz");
    CXSharedString other(s);
    ASSERT_EQ(CXByteString::ReserveRawCapacity(other, 2), 0); // smaller: nothing, not even a copy
    EXPECT_EQ(other.pvHandle(), s.pvHandle());
    ASSERT_EQ(CXByteString::ReserveRawCapacity(other, 100), 0);
    EXPECT_NE(other.pvHandle(), s.pvHandle());
    EXPECT_EQ(BytesOf(other), "xyz");
    EXPECT_GE(other.cbCapacity(), 100u);
    EXPECT_EQ(BytesOf(s), "xyz");
    EXPECT_EQ(CXByteString::ReserveRawCapacity(other, 0x7fffff00), 108);
    EXPECT_EQ(BytesOf(other), "xyz");
}

TEST_F(ByteStringRawTest, ConstructorsTakeRawStorage)
{
    CXSharedString source = Raw("hello world");

    CXSharedString s;
    // The constructor must overwrite the slot without releasing what it finds there, as these
    // bytes point to no content.
    Scribble(s);
    EXPECT_EQ(CXByteString::InitRaw(s, "abc", 3), 0);
    EXPECT_EQ(BytesOf(s), "abc");

    CXSharedString left;
    Scribble(left);
    EXPECT_EQ(CXByteString::InitLeftRaw(left, source, 5), 0);
    EXPECT_EQ(BytesOf(left), "hello");
    EXPECT_EQ(BytesOf(source), "hello world");

    CXSharedString shared;
    Scribble(shared);
    // Sharing copies no bytes: the two handles are equal and the count of 2 stands for source and
    // shared.
    EXPECT_EQ(CXByteString::InitShared(shared, source), 0);
    EXPECT_EQ(shared.pvHandle(), source.pvHandle());
    EXPECT_EQ(source.nRefCount(), 2);

    CXSharedString nothing;
    Scribble(nothing);
    // A null source gives a null handle whatever length is passed, and the scribbled slot still
    // has to be written.
    EXPECT_EQ(CXByteString::InitRaw(nothing, nullptr, 4), 0);
    EXPECT_TRUE(nothing.bIsNull());
}

TEST_F(ByteStringRawTest, ConstructorsOntoTheirOwnSource)
{
    // The target is a live handle then: its content is used and its reference not lost (the
    // fixture counts the blocks left alive).
    CXSharedString s = Raw("abcdef");
    EXPECT_EQ(CXByteString::InitLeftRaw(s, s, 4), 0);
    EXPECT_EQ(BytesOf(s), "abcd");
    // The count must stay at 1; a second reference taken for the same slot would never be given
    // back.
    EXPECT_EQ(CXByteString::InitShared(s, s), 0);
    EXPECT_EQ(s.nRefCount(), 1);
    EXPECT_EQ(CXByteString::MidRaw(s, s, 1, 2), 0);
    EXPECT_EQ(BytesOf(s), "bc");
}

TEST_F(ByteStringRawTest, MidRaw)
{
    struct Case {
        int nOffset, n;
        const char *pszExpected; // null: a null handle
    };
    // With n = -1 the slice runs to the end, and a count that is too long is cut: offset 4 with 10
    // leaves "ef". An offset at or past the length 6, a negative offset or a count of 0 gives a
    // null handle, still with result 0.
    const Case kCases[] = {
        {0, -1, "abcdef"}, {2, 3, "cde"},    {4, 10, "ef"}, {5, -1, "f"},
        {6, -1, nullptr},  {7, 1, nullptr},  {2, 0, nullptr}, {-1, 2, nullptr},
    };
    CXSharedString source = Raw("abcdef");
    for (const Case &c : kCases) {
        CXSharedString out;
        Scribble(out);
        EXPECT_EQ(CXByteString::MidRaw(out, source, c.nOffset, c.n), 0);
        if (c.pszExpected == nullptr) {
            EXPECT_TRUE(out.bIsNull()) << c.nOffset << "," << c.n;
        } else {
            EXPECT_EQ(BytesOf(out), c.pszExpected) << c.nOffset << "," << c.n;
        }
    }
    // Slices that may have shared the source's block, such as the whole text from {0, -1}, have
    // let go of it by now.
    EXPECT_EQ(source.nRefCount(), 1);
}

TEST_F(ByteStringRawTest, AnsiMarkerIsTheByteMarker)
{
    CXSharedString s = Raw("ab");
    CXSharedString other(s);
    // The flag belongs to the content, so the marker needs a private copy; otherwise s would gain
    // both the 0xFF byte and the flag.
    ASSERT_EQ(CXByteString::AppendAnsiMarker(other), 0);
    EXPECT_EQ(BytesOf(other), "ab\xFF");
    EXPECT_EQ(other.dwFlags() & SHARED_STRING_FLAG_MARKER, SHARED_STRING_FLAG_MARKER);
    EXPECT_EQ(s.dwFlags() & SHARED_STRING_FLAG_MARKER, 0u);
    EXPECT_EQ(BytesOf(s), "ab");
}

TEST_F(ByteStringRawTest, RefusedAllocationLeavesTheHandleUsable)
{
    CXSharedString s = Raw("ab");
    Vm().FailStringAllocation(0, VMERR_OUT_OF_MEMORY);
    // The new size is far beyond the two bytes held, so the resize needs an allocation and meets
    // the refusal. The old content may be given up only once the new block exists.
    EXPECT_EQ(CXByteString::ResizeRaw(s, 4096), VMERR_OUT_OF_MEMORY);
    EXPECT_EQ(BytesOf(s), "ab");
    CXSharedString fresh;
    // The refusal is armed anew for the constructor, which must leave a null handle behind for the
    // destructor.
    Vm().FailStringAllocation(0, VMERR_OUT_OF_MEMORY);
    EXPECT_EQ(CXByteString::InitRaw(fresh, "xyz", 3), VMERR_OUT_OF_MEMORY);
    EXPECT_TRUE(fresh.bIsNull());
}

} // namespace
