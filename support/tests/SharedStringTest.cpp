/*
 * Tests of CXSharedString against the stand-in virtual machine's string allocator.
 *
 * The fixture loads kp180vm.dll as a component would meet it, takes its string allocator and
 * checks after every test that the machine holds no more live string blocks than before: each
 * test also proves that what it built is released.  A recording allocator that forwards to the
 * machine's shows the exact requests (growth by exact byte counts, the order of frees).
 */
#include "SharedString.h"
#include "VmServices.h"
#include "kpvmctl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The limit itself is already refused, so this is the smallest count that must fail. It is cast to
// int because the tests pass it where they also pass negative counts such as -1 and -2.
constexpr int kTooLong = static_cast<int>(SHARED_STRING_MAX_COUNT);
constexpr int kInjected = 4242; /* an error code no layer makes up on its own */

// A null handle reads as an empty text, so a test that must tell "released" from "empty" checks
// bIsNull as well. The length comes from the header, not from a search for the terminator, so a
// wrong stored length shows up in the comparison.
std::u16string Text(const CXSharedString &s)
{
    return s.bIsNull() ? std::u16string() : std::u16string(s.pszGet(), s.nLength());
}

// The same view in bytes, for 8-bit content whose length may be odd and for content with zeros
// inside.
std::string Bytes(const CXSharedString &s)
{
    return s.bIsNull() ? std::string() : std::string(reinterpret_cast<const char *>(s.pbGet()), s.cbLength());
}

// Looks behind the counted length, not inside it. For "abc" the length and the capacity are both 6
// and the zeros sit at offsets 6 and 7, so a block must hold two bytes more than its stated
// capacity. A null content pointer counts as not terminated.
bool bTerminated(const CXSharedString &s)
{
    const BYTE *p = s.pbGet();
    return p && p[s.cbLength()] == 0 && p[s.cbLength() + 1] == 0;
}

/* The 16 bytes in front of the content, read as the virtual machine would: four little-endian
 * 32-bit words. */
struct RawHeader {
    uint32_t dwFlags;
    int32_t nCount;
    uint32_t dwCapacity;
    uint32_t dwLength;
};

// Reads byte by byte, so neither the alignment of the block nor the byte order of the host
// matters. The top byte is widened to unsigned before the shift, because shifting a value from
// 0x80 up by 24 would run into the sign bit of an int.
uint32_t ReadLe32(const BYTE *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Needs a handle that is not null, since it steps back 16 bytes from the content without a check.
RawHeader ReadHeader(const CXSharedString &s)
{
    const BYTE *p = s.pbGet() - 16;
    return {ReadLe32(p), static_cast<int32_t>(ReadLe32(p + 4)), ReadLe32(p + 8), ReadLe32(p + 12)};
}

/* Forwards to another allocator and writes down what it was asked. */
class RecordingAllocator final : public IXStringAllocator {
public:
    struct Call {
        char cEntry; /* 'A' allocate, 'R' reallocate */
        DWORD cb;
        // Lets a whole list of calls be compared with an expected list in one EXPECT_EQ.
        bool operator==(const Call &o) const { return cEntry == o.cEntry && cb == o.cb; }
    };

    // The inner allocator is borrowed, and so is the recorder once it is installed with
    // SetStringAllocator. It lives on a test's stack, so another allocator has to be installed
    // before it goes out of scope.
    explicit RecordingAllocator(IXStringAllocator *pInner) : m_pInner(pInner) {}
    int Slot1() override { return m_pInner->Slot1(); }
    int nAllocate(void *pSlot, DWORD cb, DWORD dwLimit) override
    {
        // Written down before forwarding, so a request that then fails is recorded too.
        calls.push_back({'A', cb});
        // The size limit is part of the request: an allocation must pass 0x7fffffff, whereas a
        // reallocation has no limit argument.
        EXPECT_EQ(dwLimit, 0x7fffffffu);
        return m_pInner->nAllocate(pSlot, cb, dwLimit);
    }
    int nReallocate(void *pSlot, DWORD cb) override
    {
        calls.push_back({'R', cb});
        return m_pInner->nReallocate(pSlot, cb);
    }
    int nFree(void *pContent) override
    {
        // The address is kept for later comparison only; after the forwarded call it must not be
        // read through.
        frees.push_back(pContent);
        return m_pInner->nFree(pContent);
    }

    std::vector<Call> calls;
    std::vector<void *> frees;

private:
    IXStringAllocator *m_pInner;
};

} // namespace

// The machine is loaded once for the suite and its allocator shared by the tests. Before each test
// SetUp resets the machine, installs the allocator and counts the live blocks; TearDown counts
// again. A test may swap the allocator or inject a failure in between, but has to release the
// strings it built.
class SharedStringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A failed load leaves the allocator pointer null. SetUp then fails each test with a
        // message, so no test body runs without a machine.
        if (!s_vm.Load())
            return;
        s_pAllocator = reinterpret_cast<IXStringAllocator *>(
            s_vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_STRING_ALLOCATOR, 0));
    }
    static void TearDownTestSuite()
    {
        // The library must let go of the allocator before the module that supplied it is unloaded,
        // or it would keep a pointer into unmapped memory.
        SetStringAllocator(nullptr);
        s_pAllocator = nullptr;
        s_vm.Unload();
    }

    void SetUp() override
    {
        ASSERT_NE(s_pAllocator, nullptr) << "kp180vm.dll did not load or gave no string allocator";
        s_vm.Reset();
        SetStringAllocator(s_pAllocator);
        // Counted after Reset, so whatever Reset does to the number of blocks is already part of
        // the baseline.
        m_nLiveAtStart = s_vm.LiveStringBlocks();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the missing allocator
        // has to be handled here as well.
        if (!s_pAllocator)
            return;
        // A failed ASSERT returns from the test body at once and skips the body's own restoring
        // call. Without this line the library could go on pointing to a recorder that was on the
        // stack of the finished test.
        SetStringAllocator(s_pAllocator);
        // The handles local to the test body have been destroyed by now, so a block above the
        // baseline belongs to a reference that was never given back.
        EXPECT_EQ(s_vm.LiveStringBlocks(), m_nLiveAtStart) << "shared-string blocks leaked";
    }

    /* The allocator's next allocate or reallocate fails with nCode, once. */
    static void FailNextAllocation(int nCode) { s_vm.FailStringAllocation(0, nCode); }

    static KpVmControl s_vm;
    static IXStringAllocator *s_pAllocator;
    long m_nLiveAtStart = 0;
};

KpVmControl SharedStringTest::s_vm;
IXStringAllocator *SharedStringTest::s_pAllocator = nullptr;

TEST_F(SharedStringTest, HeaderIsSixteenBytesInFrontOfTheContent)
{
    CXSharedString s;
    ASSERT_EQ(s.SetText(u"abc"), 0);
    RawHeader h = ReadHeader(s);
    EXPECT_EQ(h.dwFlags, 0u);
    EXPECT_EQ(h.nCount, 1);
    EXPECT_EQ(h.dwCapacity, 6u); /* exactly the bytes asked for */
    EXPECT_EQ(h.dwLength, 6u);
    EXPECT_TRUE(bTerminated(s));

    CXSharedString t(s);
    ASSERT_EQ(s.SetFlagBits(0x40, TRUE), 0); /* shared: s takes a private copy first */
    // Taking the private copy gave up the reference that s held, so the count falls from 2 to 1
    // and t is the sole owner of the old content.
    EXPECT_EQ(ReadHeader(t).nCount, 1);
    EXPECT_EQ(ReadHeader(s).dwFlags, 0x40u);
    EXPECT_EQ(s.dwFlags(), ReadHeader(s).dwFlags);
    EXPECT_EQ(s.cbCapacity(), ReadHeader(s).dwCapacity);
}

TEST_F(SharedStringTest, SharingCostsNoAllocation)
{
    CXSharedString a;
    ASSERT_EQ(a.SetText(u"abc"), 0);
    // Installed after the text is built, so whatever it records comes from the handle operations
    // below.
    RecordingAllocator rec(s_pAllocator);
    SetStringAllocator(&rec);
    {
        CXSharedString b(a);                 /* copy construction: InitCopy */
        CXSharedString c;
        EXPECT_EQ(c.Assign(b), 0);
        // The three references are a, b and c.
        EXPECT_EQ(a.nRefCount(), 3);
        EXPECT_EQ(c.AssignShared(a), 0);     /* same content: nothing changes */
        EXPECT_EQ(a.nRefCount(), 3);
        CXSharedString d(std::move(c));      /* a move takes the reference over */
        EXPECT_TRUE(c.bIsNull());
        // Now a, b and d hold the content; c was set to null, so its destructor has nothing to
        // drop.
        EXPECT_EQ(a.nRefCount(), 3);
        d = CXSharedString();                /* move assignment drops it */
        EXPECT_EQ(a.nRefCount(), 2);
        EXPECT_EQ(b.pszGet(), a.pszGet());
        CXSharedString e;
        EXPECT_EQ(e.AppendString(a), 0);     /* onto a null handle: shared, not copied */
        EXPECT_EQ(e.pszGet(), a.pszGet());
        EXPECT_EQ(a.nRefCount(), 3);
        EXPECT_EQ(b.Assign(CXSharedString()), 0); /* a null source empties the target */
        EXPECT_TRUE(b.bIsNull());
        // The two left are a and e. When the block ends, e drops its reference and a alone
        // remains.
        EXPECT_EQ(a.nRefCount(), 2);
    }
    EXPECT_EQ(a.nRefCount(), 1);
    EXPECT_TRUE(rec.calls.empty());
    // No free is expected because a keeps the last reference throughout; the other handles merely
    // lower the count.
    EXPECT_TRUE(rec.frees.empty());
    // The handle a was declared before the recorder and so is destroyed after it. Its final free
    // must go to the machine's allocator, not to a recorder that no longer exists.
    SetStringAllocator(s_pAllocator);
}

/* Every writing operation on content shared by two handles leaves the other handle's text,
 * count and flags as they were.  The private copy starts from the same flags word (0x10 here),
 * except where the operation builds fresh content. */
TEST_F(SharedStringTest, WritingSharedContentCopiesIt)
{
    CXSharedString other;
    ASSERT_EQ(other.SetText(u"!!"), 0);
    struct Case {
        const char *pszName;
        std::function<int(CXSharedString &)> op;
        std::u16string expected;
        DWORD dwFlags;
    } cases[] = {
        {"Reserve", [](CXSharedString &s) { return s.Reserve(20); }, u"hello", 0x10},
        {"ReserveBytes", [](CXSharedString &s) { return s.ReserveBytes(12); }, u"hello", 0x10},
        {"MakeUnique", [](CXSharedString &s) { return s.MakeUnique(); }, u"hello", 0x10},
        {"EnsureChars", [](CXSharedString &s) { return s.EnsureChars(8); }, u"hello", 0x10},
        {"SetLength", [](CXSharedString &s) { return s.SetLength(3); }, u"hel", 0x10},
        {"SetFlagBits", [](CXSharedString &s) { return s.SetFlagBits(3, TRUE); }, u"hello", 0x13},
        {"AppendN", [](CXSharedString &s) { return s.AppendN(u"!?", 1); }, u"hello!", 0x10},
        {"AppendString", [&](CXSharedString &s) { return s.AppendString(other); }, u"hello!!", 0x10},
        {"Truncate", [](CXSharedString &s) { return s.Truncate(2); }, u"he", 0},
        {"AssignN", [](CXSharedString &s) { return s.AssignN(u"xyz", 2); }, u"xy", 0},
        {"AssignConcat", [](CXSharedString &s) { return s.AssignConcat(2, u"a", u"b"); }, u"ab", 0x10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        CXSharedString a;
        ASSERT_EQ(a.SetText(u"hello"), 0);
        // Bit 0x10 shows whether the flags word is carried over to the private copy. Bit 0 is set
        // as well, so that a write which reached the shared header would change it in a.
        ASSERT_EQ(a.SetFlagBits(0x11, TRUE), 0);
        const WCHAR *pszShared = a.pszGet();
        CXSharedString b(a);

        ASSERT_EQ(c.op(b), 0);
        EXPECT_EQ(a.pszGet(), pszShared);
        EXPECT_EQ(Text(a), u"hello");
        EXPECT_EQ(a.nRefCount(), 1);
        EXPECT_EQ(a.dwFlags(), 0x11u);
        EXPECT_NE(b.pszGet(), pszShared);
        EXPECT_EQ(Text(b), c.expected);
        EXPECT_EQ(b.nRefCount(), 1);
        // Bit 0 is left out of the comparison because it follows the end of the text and differs
        // between operations; FlagBitZeroFollowsTheEnd covers it. For SetFlagBits the expected
        // 0x13 is thus compared as 0x12.
        EXPECT_EQ(b.dwFlags() & ~1u, c.dwFlags & ~1u);
        EXPECT_TRUE(bTerminated(b));
    }
}

/* Reserving asks for exactly the bytes needed; appending to full content asks for half as much
 * again (8 bytes grow to 12), so that a text built by appending is copied a bounded number of
 * times. */
TEST_F(SharedStringTest, GrowthAsksForExactBytesButAppendsGrowByHalf)
{
    RecordingAllocator rec(s_pAllocator);
    SetStringAllocator(&rec);
    {
        CXSharedString s;
        ASSERT_EQ(s.SetText(u"abc"), 0);
        ASSERT_EQ(s.Reserve(3), 0);            /* fits: no call */
        // Four characters need 8 bytes and the block has 6, so a reallocation to exactly 8
        // follows.
        ASSERT_EQ(s.Reserve(4), 0);
        // Three characters plus two need 10 bytes. The capacity of 8 grows by half to 12, which is
        // enough, so 12 is requested and not 10.
        ASSERT_EQ(s.AppendN(u"de", 2), 0);
        ASSERT_EQ(s.AssignN(u"x", 1), 0);      /* unique and large enough: reused */
        EXPECT_EQ(s.cbCapacity(), 12u);
        ASSERT_EQ(s.AssignAnsiN("0123456789ab", 12), 0); /* fits: no call */
        // Assigning 14 bytes to a capacity of 12 asks for 14. Growth by half would have asked for
        // 18, and that rule is for appending.
        ASSERT_EQ(s.AssignRaw("0123456789abcd", 14), 0);
        std::vector<RecordingAllocator::Call> expected = {
            {'A', 6}, {'R', 8}, {'R', 12}, {'R', 14}};
        EXPECT_EQ(rec.calls, expected);
    }
    SetStringAllocator(s_pAllocator);
}

/* Each text operation starts from unique content "ZZZZZZZZZZ" so that a terminator that was
 * not written shows up as 'Z' bytes behind the new content. */
TEST_F(SharedStringTest, TextOperationsWriteTwoZeroBytes)
{
    CXSharedString other;
    ASSERT_EQ(other.SetText(u"++"), 0);
    struct Case {
        const char *pszName;
        std::function<int(CXSharedString &)> op;
        // Built with an explicit length where the bytes contain zeros, since a plain literal would
        // end at the first one.
        std::string expected; /* content bytes */
    } cases[] = {
        {"AssignN shorter", [](CXSharedString &s) { return s.AssignN(u"abcdef", 3); }, std::string("a\0b\0c\0", 6)},
        {"SetText", [](CXSharedString &s) { return s.SetText(u"ab"); }, std::string("a\0b\0", 4)},
        {"Truncate", [](CXSharedString &s) { return s.Truncate(1); }, std::string("Z\0", 2)},
        {"SetLength", [](CXSharedString &s) { return s.SetLength(2); }, std::string("Z\0Z\0", 4)},
        {"CopyAt", [](CXSharedString &s) { return s.CopyAt(u"ab", 2, 1); }, std::string("Z\0a\0b\0", 6)},
        {"AssignConcat", [](CXSharedString &s) { return s.AssignConcat(2, u"a", u"b"); }, std::string("a\0b\0", 4)},
        {"AppendString", [&](CXSharedString &s) { return s.Truncate(1) || s.AppendString(other); },
         std::string("Z\0+\0+\0", 6)},
        {"AssignAnsiN", [](CXSharedString &s) { return s.AssignAnsiN("abc", -1); }, "abc"},
        {"CopyBytes", [](CXSharedString &s) { return s.CopyBytes("xyz", 3); }, "xyz"},
        {"CopyAnsiAt", [](CXSharedString &s) { return s.CopyAnsiAt("xy", 2, 1); }, "Zxy"},
        {"AppendAnsiN", [](CXSharedString &s) { return s.AssignAnsiN("a", 1) || s.AppendAnsiN("bc", 2); }, "abc"},
        {"AssignUtf8", [](CXSharedString &s) { return s.AssignUtf8(u"\u20ac", -1); }, "\xe2\x82\xac"},
        {"AssignFromCodePage", [](CXSharedString &s) { return s.AssignFromCodePage("a", 1, 1252); }, std::string("a\0", 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        CXSharedString s;
        // The old content is 20 bytes of 5A 00 pairs. After an even new length the next byte would
        // still be 5A, and after an odd one the byte after that would be, so a missing terminator
        // is caught either way. The CopyAt cases also show that the content ends behind what was
        // written: position 1 plus 2 characters leaves 3 of the former ten.
        ASSERT_EQ(s.SetText(u"ZZZZZZZZZZ"), 0);
        ASSERT_EQ(c.op(s), 0);
        EXPECT_EQ(Bytes(s), c.expected);
        EXPECT_TRUE(bTerminated(s));
    }
}

TEST_F(SharedStringTest, RawOperationsWriteNoTerminator)
{
    struct Case {
        const char *pszName;
        std::function<int(CXSharedString &)> op;
    } cases[] = {
        {"AssignRaw", [](CXSharedString &s) { return s.AssignRaw("ab", 2); }},
        {"CopyRaw", [](CXSharedString &s) { return s.CopyRaw("ab", 2); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        CXSharedString s;
        ASSERT_EQ(s.AssignAnsiN("XXXXXXXX", 8), 0);
        const BYTE *pContent = s.pbGet();
        ASSERT_EQ(c.op(s), 0);
        EXPECT_EQ(s.pbGet(), pContent); /* unique content is reused */
        EXPECT_EQ(Bytes(s), "ab");
        // Bytes 2 to 7 of the old content must still be there: a raw operation changes the length
        // to 2 but touches nothing behind the bytes it copied.
        EXPECT_EQ(std::memcmp(s.pbGet() + 2, "XXXXXX", 6), 0);
    }

    CXSharedString t;
    // The capacity and the number of bytes copied are separate arguments: room for 6, of which 3
    // are filled and counted as length.
    ASSERT_EQ(t.AllocateRaw(6, "\0\1\2", 3), 0);
    EXPECT_EQ(Bytes(t), std::string("\0\1\2", 3));
    EXPECT_EQ(t.cbCapacity(), 6u);
}

// The limit applies to the resulting total as well as to the count passed in. With three
// characters present, appending kTooLong - 2 more makes kTooLong + 1; for the 8-bit append the 6
// bytes present plus kTooLong - 3 make kTooLong + 3.
TEST_F(SharedStringTest, CountsFromTheLimitAreRefused)
{
    struct Case {
        const char *pszName;
        std::function<int(CXSharedString &)> op;
    } cases[] = {
        {"AssignN", [](CXSharedString &s) { return s.AssignN(u"x", kTooLong); }},
        {"Reserve", [](CXSharedString &s) { return s.Reserve(kTooLong); }},
        {"Reserve negative", [](CXSharedString &s) { return s.Reserve(-2); }},
        {"EnsureChars", [](CXSharedString &s) { return s.EnsureChars(kTooLong); }},
        {"AppendN", [](CXSharedString &s) { return s.AppendN(u"x", kTooLong); }},
        {"AppendN total", [](CXSharedString &s) { return s.AppendN(u"x", kTooLong - 2); }},
        {"ReserveBytes", [](CXSharedString &s) { return s.ReserveBytes(kTooLong); }},
        {"AssignAnsiN", [](CXSharedString &s) { return s.AssignAnsiN("x", kTooLong); }},
        {"AppendAnsiN total", [](CXSharedString &s) { return s.AppendAnsiN("x", kTooLong - 3); }},
        {"AssignRaw", [](CXSharedString &s) { return s.AssignRaw("x", kTooLong); }},
        {"AssignUtf8", [](CXSharedString &s) { return s.AssignUtf8(u"x", kTooLong); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        CXSharedString s;
        ASSERT_EQ(s.SetText(u"abc"), 0);
        // The sources hold a single character, so the refusal has to come before any of the
        // claimed count is read.
        EXPECT_EQ(c.op(s), VMERR_TEXT_TOO_LONG);
        if (std::string(c.pszName) != "AssignUtf8") { /* it releases before it measures */
            EXPECT_EQ(Text(s), u"abc");
        }
    }

    CXSharedString n;
    // Here the requested capacity is what is refused; the source count of 1 would be acceptable.
    EXPECT_EQ(n.Allocate(kTooLong, u"x", 1), VMERR_TEXT_TOO_LONG);
    EXPECT_EQ(n.AllocateBytes(kTooLong, "x", 1), VMERR_TEXT_TOO_LONG);
    EXPECT_EQ(n.AllocateRaw(kTooLong, "x", 1), VMERR_TEXT_TOO_LONG);
    EXPECT_TRUE(n.bIsNull());
}

/* An injected allocator failure comes back unchanged; the handle keeps its content, except
 * where the operation had already given its reference up. */
TEST_F(SharedStringTest, AllocatorErrorsArePassedOn)
{
    // Unique content survives a failed growth. An operation on shared content mostly gives its
    // reference up before it asks for a new block, so a failure leaves the handle null. Truncate
    // is the exception and still has its text. AssignConcat, AssignUtf8 and AssignFromCodePage end
    // up null even when the content was unique.
    enum Keeps { KEEPS_CONTENT, EMPTIED };
    struct Case {
        const char *pszName;
        bool bShared;
        std::function<int(CXSharedString &)> op;
        Keeps keeps;
    } cases[] = {
        {"AssignN grows unique", false, [](CXSharedString &s) { return s.AssignN(u"abcdefgh", 8); }, KEEPS_CONTENT},
        {"AssignN on shared", true, [](CXSharedString &s) { return s.AssignN(u"xy", 2); }, EMPTIED},
        {"Reserve unique", false, [](CXSharedString &s) { return s.Reserve(10); }, KEEPS_CONTENT},
        {"Reserve shared", true, [](CXSharedString &s) { return s.Reserve(10); }, EMPTIED},
        {"AppendN unique", false, [](CXSharedString &s) { return s.AppendN(u"de", 2); }, KEEPS_CONTENT},
        {"AppendAnsiN unique", false, [](CXSharedString &s) { return s.AppendAnsiN("de", 2); }, KEEPS_CONTENT},
        {"AppendString unique", false, [](CXSharedString &s) { return s.AppendString(s); }, KEEPS_CONTENT},
        {"Truncate shared", true, [](CXSharedString &s) { return s.Truncate(1); }, KEEPS_CONTENT},
        {"AssignConcat", false, [](CXSharedString &s) { return s.AssignConcat(2, u"abcd", u"efgh"); }, EMPTIED},
        {"AssignRaw on shared", true, [](CXSharedString &s) { return s.AssignRaw("xy", 2); }, EMPTIED},
        {"AssignRaw grows unique", false, [](CXSharedString &s) { return s.AssignRaw("0123456789", 10); }, KEEPS_CONTENT},
        {"AssignUtf8", false, [](CXSharedString &s) { return s.AssignUtf8(u"xy", 2); }, EMPTIED},
        {"AssignFromCodePage", false, [](CXSharedString &s) { return s.AssignFromCodePage("xy", 2, 1252); }, EMPTIED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        CXSharedString s;
        ASSERT_EQ(s.SetText(u"abc"), 0);
        // Appending and truncating clear bit 0 on success, so a failed call that had already
        // touched the header would be seen by the flag check below.
        ASSERT_EQ(s.SetFlagBits(1, TRUE), 0);
        CXSharedString keep;
        if (c.bShared)
            keep.InitCopy(s);

        // Armed after the setup, so the failure hits the first request made by the operation under
        // test and not the SetText above.
        FailNextAllocation(kInjected);
        EXPECT_EQ(c.op(s), kInjected);
        if (c.keeps == EMPTIED) {
            EXPECT_TRUE(s.bIsNull());
        } else {
            EXPECT_EQ(Text(s), u"abc");
            EXPECT_EQ(s.dwFlags(), 1u);
            EXPECT_TRUE(bTerminated(s));
        }
        if (c.bShared) {
            EXPECT_EQ(Text(keep), u"abc");
            EXPECT_EQ(keep.dwFlags(), 1u);
        }
        // If an operation made no request, the failure would still be pending and would hit the
        // next case's SetText. It is cleared here so that one wrong case does not upset the
        // others.
        s_vm.FailStringAllocation(-1, 0);
    }
}

// Bit 0 describes the end of the text. New characters at the end clear it, AppendString takes over
// the bit of the appended string, and cutting text off clears it. A call that leaves the end as it
// was, such as truncating four characters to 4, leaves the bit too. Bit 0x10 has to come through
// unchanged in every case.
TEST_F(SharedStringTest, FlagBitZeroFollowsTheEnd)
{
    CXSharedString marked, plain;
    ASSERT_EQ(marked.SetText(u"m"), 0);
    ASSERT_EQ(marked.SetFlagBits(1, TRUE), 0);
    ASSERT_EQ(plain.SetText(u"p"), 0);
    struct Case {
        const char *pszName;
        DWORD dwBefore;
        std::function<int(CXSharedString &)> op;
        DWORD dwAfter;
    } cases[] = {
        {"AppendN clears", 0x11, [](CXSharedString &s) { return s.AppendN(u"x", 1); }, 0x10},
        {"AppendAnsiN clears", 0x11, [](CXSharedString &s) { return s.AppendAnsiN("xy", 2); }, 0x10},
        {"Append of nothing", 0x11, [](CXSharedString &s) { return s.Append(u""); }, 0x11},
        {"AppendString takes marked", 0x10, [&](CXSharedString &s) { return s.AppendString(marked); }, 0x11},
        {"AppendString takes plain", 0x11, [&](CXSharedString &s) { return s.AppendString(plain); }, 0x10},
        {"Truncate below length", 0x11, [](CXSharedString &s) { return s.Truncate(2); }, 0x10},
        {"Truncate at length", 0x11, [](CXSharedString &s) { return s.Truncate(4); }, 0x11},
        {"Truncate -1", 0x11, [](CXSharedString &s) { return s.Truncate(-1); }, 0x11},
        {"SetFlagBits off", 0x17, [](CXSharedString &s) { return s.SetFlagBits(6, FALSE); }, 0x11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        CXSharedString s;
        ASSERT_EQ(s.SetText(u"abcd"), 0);
        ASSERT_EQ(s.SetFlagBits(c.dwBefore, TRUE), 0);
        ASSERT_EQ(c.op(s), 0);
        EXPECT_EQ(s.dwFlags(), c.dwAfter);
    }
}

// Null and empty parts add nothing to the total. When the total is zero the handle is released
// instead of holding an empty text.
TEST_F(SharedStringTest, AssignConcatMeasuresEveryText)
{
    const WCHAR *pszNull = nullptr;
    struct Case {
        const char *pszName;
        std::function<int(CXSharedString &)> op;
        std::u16string expected; /* empty: released */
    } cases[] = {
        {"null middle", [&](CXSharedString &s) { return s.AssignConcat(3, u"ab", pszNull, u"cd"); }, u"abcd"},
        {"empty and null", [&](CXSharedString &s) { return s.AssignConcat(2, u"", pszNull); }, u""},
        {"no texts", [](CXSharedString &s) { return s.AssignConcat(0); }, u""},
        {"own text inside", [](CXSharedString &s) { return s.AssignConcat(3, u"<", s.pszGet(), u">"); }, u"<start>"},
    };
    // A unique block could be reused, a shared one must be left alone and a null handle has none,
    // so the cases run from these different starting points.
    const char *apszStart[] = {"null", "unique", "shared"};
    for (const Case &c : cases) {
        for (int nStart = 0; nStart < 3; ++nStart) {
            SCOPED_TRACE(std::string(c.pszName) + " from " + apszStart[nStart]);
            CXSharedString s, keep;
            if (nStart > 0) {
                ASSERT_EQ(s.SetText(u"start"), 0);
            }
            if (nStart == 2)
                keep.InitCopy(s);
            // A null handle has no text of its own to put between the brackets.
            if (nStart == 0 && std::string(c.pszName) == "own text inside")
                continue;
            ASSERT_EQ(c.op(s), 0);
            // In the "own text inside" case the source pointer leads into the content being
            // replaced, so the old block must stay readable until "start" has been copied.
            EXPECT_EQ(Text(s), c.expected);
            EXPECT_EQ(s.bIsNull(), c.expected.empty());
            if (!s.bIsNull()) {
                EXPECT_TRUE(bTerminated(s));
            }
            // The second handle must not notice that s was rebuilt.
            if (nStart == 2) {
                EXPECT_EQ(Text(keep), u"start");
            }
        }
    }
}

// A count of -1 means up to the terminating zero. The bytes 0x81 and 0x8D, which Windows-1252
// leaves undefined, become the characters of the same number. Counts are in bytes: the three bytes
// in code page 932 give two characters.
TEST_F(SharedStringTest, AssignFromCodePage)
{
    struct Case {
        const char *pszBytes;
        int n;
        UINT uCodePage;
        int nResult;
        std::u16string expected;
    } cases[] = {
        {"\x80\x81", 2, 1252, 0, u"\u20ac\u0081"},
        {"caf\xe9", -1, 1252, 0, u"caf\u00e9"},
        {"\x9f\x8d", -1, 1252, 0, u"\u0178\u008d"},
        {"\xe2\x82\xac!", 4, 65001, 0, u"\u20ac!"},
        {"\x82\xa0\x41", 3, 932, 0, u"\u3042A"},
        {"\x80", 1, CP_ACP, 0, u"\u20ac"},         /* the system's 8-bit code page is 1252 */
        {"abc", 2, 1252, 0, u"ab"},
        {"abc", 0, 1252, 0, u""},
        {"", -1, 65001, 0, u""},
        {"abc", 3, 4711, VMERR_NOT_CONVERTIBLE, u""}, /* no such code page */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pszBytes) + " cp " + std::to_string(c.uCodePage));
        CXSharedString s;
        EXPECT_EQ(s.AssignFromCodePage(c.pszBytes, c.n, c.uCodePage), c.nResult);
        // Text gives an empty string for a null handle, so the same check serves the failed
        // conversion and the empty inputs.
        EXPECT_EQ(Text(s), c.expected);
        if (!c.expected.empty()) {
            EXPECT_TRUE(bTerminated(s));
        }
    }

    CXSharedString held;
    ASSERT_EQ(held.SetText(u"held"), 0);
    EXPECT_EQ(held.AssignFromCodePage("x", 0, 1252), 0); /* nothing to convert: left alone */
    EXPECT_EQ(Text(held), u"held");
}

// The count is in UTF-16 units while the result is in bytes: two units of the second case give 1 +
// 3 = 4 bytes. Unlike AssignFromCodePage, which leaves the handle alone when there is nothing to
// convert, an empty or null text releases it here.
TEST_F(SharedStringTest, AssignUtf8)
{
    struct Case {
        const WCHAR *pszText;
        int n;
        std::string expected;
    } cases[] = {
        {u"\u20ac", -1, "\xe2\x82\xac"},
        {u"a\u20acb", 2, "a\xe2\x82\xac"},
        {u"\u00e9t\u00e9", -1, "\xc3\xa9t\xc3\xa9"},
        {u"abc", 0, ""},
        {u"", -1, ""},
        {nullptr, 3, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        CXSharedString s;
        ASSERT_EQ(s.SetText(u"previous"), 0);
        EXPECT_EQ(s.AssignUtf8(c.pszText, c.n), 0);
        EXPECT_EQ(Bytes(s), c.expected);
        EXPECT_EQ(s.bIsNull(), c.expected.empty()); /* the previous text is always released */
        if (!s.bIsNull()) {
            EXPECT_EQ(s.cbLength(), c.expected.size());
            EXPECT_TRUE(bTerminated(s));
        }
    }
}

TEST_F(SharedStringTest, DeleteVectorReleasesLastToFirst)
{
    RecordingAllocator rec(s_pAllocator);
    SetStringAllocator(&rec);
    CXSharedString kept;
    {
        CXSharedString *pVector = CXSharedString::NewVector(4);
        ASSERT_NE(pVector, nullptr);
        size_t nCount;
        // The number of elements is stored in a size_t directly in front of the first handle,
        // which is how DeleteVector can work from the pointer alone. It is copied out bytewise, so
        // the read needs no alignment.
        std::memcpy(&nCount, reinterpret_cast<BYTE *>(pVector) - sizeof(size_t), sizeof(nCount));
        EXPECT_EQ(nCount, 4u);
        std::vector<void *> contents;
        const WCHAR *apsz[] = {u"zero", u"one", u"two", u"three"};
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(pVector[i].SetText(apsz[i]), 0);
            // The addresses are noted while the strings are alive, because the vector cannot be
            // asked for them after it is deleted.
            contents.push_back(pVector[i].pvHandle());
        }
        kept.InitCopy(pVector[1]); /* still referenced: not freed with the vector */
        CXSharedString::DeleteVector(pVector);
        // The order is 3, 2, 0. Element 1 is missing because deleting the vector only lowered its
        // count from 2 to 1.
        EXPECT_EQ(rec.frees, (std::vector<void *>{contents[3], contents[2], contents[0]}));
        CXSharedString::DeleteVector(nullptr);
    }
    EXPECT_EQ(Text(kept), u"one");
    SetStringAllocator(s_pAllocator);
}

/* Handles inside a packed record at odd offsets: every access goes through the handle's bytes
 * (the sanitizer build would report a misaligned pointer read). */
TEST_F(SharedStringTest, HandlesAtAnyAlignmentInsidePackedRecords)
{
    // With eight-byte pointers the handles take up bytes 1 to 8 and 11 to 18. The bytes at 0, 9,
    // 10 and 19 keep the 0xEE filling and act as guards; they also show that a handle is no larger
    // than one pointer.
    alignas(8) unsigned char abRecord[48];
    std::memset(abRecord, 0xEE, sizeof(abRecord));
    auto *pFirst = new (abRecord + 1) CXSharedString();
    auto *pSecond = new (abRecord + 11) CXSharedString();

    ASSERT_EQ(pFirst->SetText(u"packed"), 0);
    ASSERT_EQ(pSecond->Assign(*pFirst), 0);
    void *pStored;
    // Copied as bytes because offset 11 is not aligned for a pointer read.
    std::memcpy(&pStored, abRecord + 11, sizeof(pStored));
    EXPECT_EQ(pStored, pFirst->pvHandle());
    EXPECT_EQ(pFirst->nRefCount(), 2);

    ASSERT_EQ(pSecond->Append(u"!"), 0);
    EXPECT_EQ(Text(*pFirst), u"packed");
    EXPECT_EQ(Text(*pSecond), u"packed!");
    ASSERT_EQ(pFirst->AssignFromCodePage("\x80", 1, 1252), 0);
    EXPECT_EQ(Text(*pFirst), u"\u20ac");
    EXPECT_EQ(abRecord[0], 0xEE);
    EXPECT_EQ(abRecord[9], 0xEE);
    EXPECT_EQ(abRecord[10], 0xEE);
    EXPECT_EQ(abRecord[19], 0xEE);

    // Objects made by placement new are not destroyed automatically. Without these calls their
    // contents would stay allocated and TearDown would report a leak.
    pFirst->~CXSharedString();
    pSecond->~CXSharedString();
}

// The steps build on each other: the first half keeps returning s to a null handle, and the second
// half continues with the text "xy" and its capacity.
TEST_F(SharedStringTest, EdgeCases)
{
    CXSharedString s;
    ASSERT_EQ(s.SetText(u"abc"), 0);
    EXPECT_EQ(s.AssignN(u"", -1), 0);           /* an empty text releases */
    EXPECT_TRUE(s.bIsNull());
    EXPECT_EQ(s.Allocate(0, u"abc", 3), 0);     /* nothing allocated */
    EXPECT_TRUE(s.bIsNull());
    EXPECT_EQ(&s.AssignText(u"abc"), &s);
    EXPECT_EQ(s.SetLength(0), 0);               /* releases */
    EXPECT_TRUE(s.bIsNull());
    EXPECT_EQ(s.SetLength(2), 0);               /* nothing on a null handle */
    EXPECT_EQ(s.Truncate(0), 0);
    EXPECT_EQ(s.Append(nullptr), 0);
    EXPECT_TRUE(s.bIsNull());
    // A null handle yields a pointer to an empty text here, not a null pointer. Comparing as char
    // is enough, since an empty UTF-16 text begins with a zero byte.
    EXPECT_STREQ(reinterpret_cast<const char *>(s.pszText()), "");

    EXPECT_EQ(s.AppendN(u"xyz", 2), 0);         /* a null handle is assigned */
    EXPECT_EQ(Text(s), u"xy");
    // The capacity is 4 bytes from "xy", while nine characters would need 18. SetLength never
    // allocates, so it refuses.
    EXPECT_EQ(s.SetLength(9), VMERR_TEXT_TOO_LONG); /* beyond the capacity */
    EXPECT_EQ(s.EnsureChars(5), 0);
    EXPECT_EQ(s.cbCapacity(), 10u);
    // The length may also be raised, up to the capacity: five characters take exactly the 10 bytes
    // reserved. Characters 2 to 4 were not written by this test, so only the length is checked.
    EXPECT_EQ(s.SetLength(5), 0);
    EXPECT_EQ(s.cbLength(), 10u);

    CXSharedString t;
    EXPECT_EQ(SharedString_FromText(t, u"from"), 0);
    EXPECT_EQ(Text(t), u"from");
    EXPECT_EQ(t.Release(), 0);
    EXPECT_EQ(SharedString_FromText(t, u""), 0);
    EXPECT_TRUE(t.bIsNull());
    EXPECT_TRUE(t.AssignAnsiText(nullptr).bIsNull());
}

TEST_F(SharedStringTest, ByteContent)
{
    CXSharedString s;
    ASSERT_EQ(s.AssignAnsiN("hello", -1), 0);
    ASSERT_EQ(s.AppendAnsiN(" world", -1), 0);
    EXPECT_EQ(Bytes(s), "hello world");
    ASSERT_EQ(s.ReserveBytes(14), 0);
    EXPECT_EQ(s.cbCapacity(), 14u);
    // Eleven bytes plus three fill the capacity of 14 exactly, which is still accepted.
    ASSERT_EQ(s.CopyAnsiAt("!!!", 3, 11), 0);
    EXPECT_EQ(Bytes(s), "hello world!!!");
    EXPECT_EQ(s.CopyAnsiAt("!", 1, 14), VMERR_TEXT_TOO_LONG); /* never past the capacity */
    // The refused write left the zeros at offsets 14 and 15 alone.
    EXPECT_TRUE(bTerminated(s));

    CXSharedString t;
    ASSERT_EQ(t.AllocateBytes(4, "ab", 2), 0);
    EXPECT_EQ(Bytes(t), "ab");
    EXPECT_EQ(t.cbCapacity(), 4u);
    EXPECT_TRUE(bTerminated(t));
    ASSERT_EQ(t.AssignRaw("\0\1\2\3\4\5", 6), 0);  /* grows in place: zeros are content */
    EXPECT_EQ(Bytes(t), std::string("\0\1\2\3\4\5", 6));
    EXPECT_EQ(&t.AssignAnsiText("text"), &t);
    EXPECT_EQ(Bytes(t), "text");
}

/* Sources taken from the string's own content survive the operation's reallocation. */
TEST_F(SharedStringTest, OwnContentAsSource)
{
    CXSharedString s;
    ASSERT_EQ(s.SetText(u"ab"), 0);
    ASSERT_EQ(s.AppendString(s), 0);
    EXPECT_EQ(Text(s), u"abab");
    // The source pointer leads into the block that growing may move, so the operation has to find
    // the characters again afterwards. "abab" plus its own first three characters gives "abababa".
    ASSERT_EQ(s.AppendN(s.pszGet(), 3), 0);
    EXPECT_EQ(Text(s), u"abababa");
    // Source and target overlap by one character: characters 1 and 2 move to positions 0 and 1.
    ASSERT_EQ(s.AssignN(s.pszGet() + 1, 2), 0);
    EXPECT_EQ(Text(s), u"ba");
    // AssignUtf8 gives up the previous content in every case, so that content has to outlast the
    // conversion that reads it.
    ASSERT_EQ(s.AssignUtf8(s.pszGet(), -1), 0);
    EXPECT_EQ(Bytes(s), "ba");
    ASSERT_EQ(s.AppendAnsiN(reinterpret_cast<const char *>(s.pbGet()), 2), 0);
    EXPECT_EQ(Bytes(s), "baba");
    ASSERT_EQ(s.AssignFromCodePage(reinterpret_cast<const char *>(s.pbGet()), 4, 1252), 0);
    EXPECT_EQ(Text(s), u"baba");
    // An extra reference taken to keep a source alive during one of these calls must have been
    // dropped again.
    EXPECT_EQ(s.nRefCount(), 1);
}

// Without an allocator, an operation that needs a block reports the error and the null handle
// stays null.
TEST_F(SharedStringTest, NoAllocatorAnswersNotAvailable)
{
    SetStringAllocator(nullptr);
    CXSharedString s;
    EXPECT_EQ(s.SetText(u"abc"), VMERR_NOT_AVAILABLE);
    EXPECT_EQ(s.AssignRaw("abc", 3), VMERR_NOT_AVAILABLE);
    EXPECT_EQ(s.AssignUtf8(u"abc", -1), VMERR_NOT_AVAILABLE);
    EXPECT_TRUE(s.bIsNull());
    SetStringAllocator(s_pAllocator);
}

/* Counts change only through interlocked operations: threads that share, copy on write and
 * drop one text at the same time leave exactly the original reference behind. */
TEST_F(SharedStringTest, ConcurrentSharingKeepsTheCount)
{
    CXSharedString s;
    ASSERT_EQ(s.SetText(u"shared"), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The threads read s but never assign to it, and the handles they do change are their own.
        // What they share is the content and its count. Every sixteenth round appends, which moves
        // other to a private copy and drops one shared reference: 1250 times in each thread.
        threads.emplace_back([&s] {
            for (int i = 0; i < 20000; ++i) {
                CXSharedString copy(s);
                CXSharedString other;
                other.Assign(copy);
                if (i % 16 == 0)
                    other.AppendN(u"!", 1);
            }
        });
    }
    // The joins come before the count is read, because a running thread could still hold
    // references, and before s is destroyed, because the threads captured it by reference.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(s.nRefCount(), 1);
    EXPECT_EQ(Text(s), u"shared");
}
