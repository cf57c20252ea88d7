/*
 * CXMemStream: opening on an attached buffer and on own storage, writes and reads that pass
 * the end, seeks from each origin (64-bit targets, no wrap), growth on seek, the access mask,
 * what it never does to a caller's buffer; the stream holder that creates one on request.
 */
#include "MemStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(MemStreamTest, AttachedBufferTakesOnlyWhatFits)
{
    // The last four bytes are a guard: Attach is told of 10 only, and the 0xEE pattern shows any
    // write beyond them.
    BYTE ab[10 + 4];
    memset(ab, 0xEE, sizeof ab);
    CXMemStream s;
    ASSERT_TRUE(s.Attach(ab, 10));
    // Starts at a value Open would not give, so the 0 below proves that it was written.
    DWORD dwCreated = 7;
    ASSERT_TRUE(s.Open(u"ZIP", GENERIC_WRITE, 3, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, &dwCreated));
    EXPECT_EQ(dwCreated, 0u);
    EXPECT_EQ(s.GetState(), MEMSTREAM_OPEN_ATTACHED);
    EXPECT_EQ(std::u16string(s.NameBuffer()), u"ZIP");
    const BYTE data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Twelve bytes do not fit in ten. Without a count the caller could not learn of a short write,
    // so the whole write is refused; with one, the first 10 bytes are taken and reported.
    EXPECT_FALSE(s.Write(data, 12)) << "without a count pointer nothing is written";
    EXPECT_EQ(s.GetPosition(), 0u);
    DWORD cb = 0;
    ASSERT_TRUE(s.Write(data, 12, &cb));
    EXPECT_EQ(cb, 10u);
    EXPECT_EQ(memcmp(ab, data, 10), 0);
    EXPECT_EQ(ab[10], 0xEE) << "nothing past the buffer";
    EXPECT_FALSE(s.Read(ab, 1, &cb)) << "opened for writing only";
    EXPECT_EQ(s.GetSize(), 10);
}

TEST(MemStreamTest, OpenRefusals)
{
    CXMemStream never;
    EXPECT_FALSE(never.Open(u"ZIP", GENERIC_WRITE, 3, OPEN_EXISTING, 0)) << "creation 3 needs an attached buffer";
    // With no buffer attached, only CREATE_ALWAYS succeeds, and the access must be made of the
    // generic read and write bits: neither empty nor with another bit added.
    const struct {
        DWORD dwAccess, dwCreation;
        BOOL bOk;
    } kCases[] = {
        {GENERIC_READ, CREATE_ALWAYS, TRUE},
        {GENERIC_WRITE | GENERIC_READ, CREATE_ALWAYS, TRUE},
        {0, CREATE_ALWAYS, FALSE},
        {GENERIC_READ | 1, CREATE_ALWAYS, FALSE},
        {GENERIC_READ, OPEN_ALWAYS, FALSE},
        {GENERIC_READ, CREATE_NEW, FALSE},
    };
    for (const auto &c : kCases) {
        CXMemStream s;
        EXPECT_EQ(s.Open(nullptr, c.dwAccess, 0, c.dwCreation, 0), c.bOk) << c.dwAccess << " " << c.dwCreation;
        EXPECT_EQ(s.IsOpen(), c.bOk);
    }
}

TEST(MemStreamTest, AccessMask)
{
    const struct {
        DWORD dwAccess, dwAnswer;
    } kCases[] = {
        {GENERIC_READ, GENERIC_READ},
        {GENERIC_WRITE, GENERIC_WRITE},
        {GENERIC_READ | GENERIC_WRITE, 0xC0000000u},
        {0, 0},
    };
    for (const auto &c : kCases) {
        CXMemStream s;
        // The result is not checked because the row with access 0 is refused; its mask must then
        // read 0.
        s.Open(nullptr, c.dwAccess, 0, CREATE_ALWAYS, 0);
        EXPECT_EQ(s.GetAccess(), c.dwAnswer) << c.dwAccess;
    }
}

TEST(MemStreamTest, OwnStorageGrowsAndReadsBack)
{
    CXMemStream s;
    DWORD dwCreated = 0;
    ASSERT_TRUE(s.Open(u"m", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, 0, &dwCreated));
    EXPECT_EQ(dwCreated, 1u);
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += static_cast<char>('a' + i % 26);
    // Pieces of 7 make the storage grow in many small steps. 300 = 42 * 7 + 6, so the last piece
    // is 6 bytes and the minimum keeps it inside the text.
    for (size_t i = 0; i < text.size(); i += 7)
        ASSERT_TRUE(s.Write(text.data() + i, static_cast<DWORD>(std::min<size_t>(7, text.size() - i))));
    EXPECT_EQ(s.GetSize(), 300);
    EXPECT_TRUE(s.PrintfA("<%d>", 42));
    EXPECT_EQ(s.GetSize(), 304);
    char buf[400] = {};
    DWORD cb = 0;
    // Asks for 400 bytes where 304 exist: with a count pointer a short read succeeds and reports
    // what it got.
    ASSERT_TRUE(s.ReadAt(0, buf, sizeof buf, &cb));
    EXPECT_EQ(cb, 304u);
    EXPECT_EQ(std::string(buf, cb), text + "<42>");
    // Only 4 bytes remain from 300, so 5 cannot be read in full.
    EXPECT_FALSE(s.ReadAt(300, buf, 5)) << "past the end without a count pointer";
    // Overwrites in place and leaves the position behind the written bytes, 1 + 2 = 3; the "d" at
    // index 3 is untouched.
    ASSERT_TRUE(s.WriteAt(1, "XY", 2));
    EXPECT_EQ(s.GetPosition(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s.GetBase()), 4), "aXYd");
    EXPECT_EQ(s.SeekToEnd(), 304);
    EXPECT_EQ(s.GetPosition(), 304u) << "a write after SeekToEnd appends";
    s.Close();
    EXPECT_FALSE(s.IsOpen());
    EXPECT_FALSE(s.Write("x", 1)) << "closed";
    EXPECT_NE(s.GetBase(), nullptr) << "storage stays after Close";
}

TEST(MemStreamTest, SeekFromEachOrigin)
{
    BYTE ab[10] = {};
    // The stream has 10 bytes. From FILE_END the sign of the offset is ignored: 4 and -4 both lead
    // to 10 - 4 = 6. The end itself is a valid position, one byte further is not. The two large
    // offsets both have 5 as their low 32 bits, so a seek cut to 32 bits would wrongly succeed.
    // Origin 3 does not exist.
    const struct {
        INT64 nOffset;
        DWORD dwOrigin;
        BOOL bOk;
        UINT64 nPosition; /* after the seek, from position 3 */
    } kCases[] = {
        {4, FILE_END, TRUE, 6},
        {-4, FILE_END, TRUE, 6},
        {0, FILE_END, TRUE, 10},
        {11, FILE_END, FALSE, 3},
        {10, FILE_BEGIN, TRUE, 10},
        {11, FILE_BEGIN, FALSE, 3},
        {-1, FILE_BEGIN, FALSE, 3},
        {0x100000005LL, FILE_BEGIN, FALSE, 3}, /* its low word would be 5 */
        {-0xFFFFFFFBLL, FILE_BEGIN, FALSE, 3},
        {2, FILE_CURRENT, TRUE, 5},
        {-3, FILE_CURRENT, TRUE, 0},
        {-4, FILE_CURRENT, FALSE, 3},
        {1, 3, FALSE, 3},
    };
    for (const auto &c : kCases) {
        CXMemStream s;
        ASSERT_TRUE(s.Attach(ab, 10));
        ASSERT_TRUE(s.Open(nullptr, GENERIC_READ, 0, OPEN_EXISTING, 0));
        // A start other than 0 lets the table show that a refused seek leaves the position where
        // it was.
        ASSERT_TRUE(s.Seek(3, FILE_BEGIN));
        EXPECT_EQ(s.Seek(c.nOffset, c.dwOrigin), c.bOk) << c.nOffset << " from " << c.dwOrigin;
        EXPECT_EQ(s.GetPosition(), c.nPosition) << c.nOffset << " from " << c.dwOrigin;
    }
}

TEST(MemStreamTest, SeekPastTheEndGrowsOnlyWhenAllowed)
{
    CXMemStream s;
    ASSERT_TRUE(s.Open(nullptr, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
    ASSERT_TRUE(s.Write("abcd", 4));
    // Growth on seek is off until asked for, even on own storage opened for writing.
    EXPECT_FALSE(s.Seek(100, FILE_BEGIN));
    EXPECT_EQ(s.GetSize(), 4);
    ASSERT_TRUE(s.SetGrowOnSeek(TRUE));
    ASSERT_TRUE(s.Seek(100, FILE_BEGIN));
    // The seek makes the size equal to its target, not one more, so the position is again at the
    // end.
    EXPECT_EQ(s.GetSize(), 100);
    EXPECT_EQ(s.GetPosition(), 100u);
    EXPECT_FALSE(s.Seek(0x100000000LL, FILE_BEGIN)) << "never past 4 GB - 1";
    EXPECT_FALSE(s.Resize(0x100000000LL, 0));
    EXPECT_EQ(s.GetSize(), 100) << "a refused size keeps the storage";
    EXPECT_EQ(memcmp(s.GetBase(), "abcd", 4), 0);
    ASSERT_TRUE(s.SetGrowOnSeek(FALSE));
    // One byte past the present size of 100: the earlier permission does not outlast the switch.
    EXPECT_FALSE(s.Seek(101, FILE_BEGIN));

    BYTE ab[4];
    CXMemStream attached;
    ASSERT_TRUE(attached.Attach(ab, 4));
    ASSERT_TRUE(attached.Open(nullptr, GENERIC_WRITE, 0, OPEN_EXISTING, 0));
    EXPECT_FALSE(attached.SetGrowOnSeek(TRUE)) << "a caller's buffer never grows";
}

TEST(MemStreamTest, CallersBufferIsNeverFreedOrReallocated)
{
    /* Under ASan a free or realloc of the stack buffer would stop the test. */
    BYTE ab[8] = {};
    CXMemStream s;
    ASSERT_TRUE(s.Open(nullptr, GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
    // Gives the stream storage of its own, so that the Attach below has something to free.
    ASSERT_TRUE(s.Write("own", 3));
    s.Close();
    ASSERT_TRUE(s.Attach(ab, sizeof ab)); /* frees the own storage, keeps no "own" mark */
    ASSERT_TRUE(s.Open(nullptr, GENERIC_WRITE, 0, CREATE_ALWAYS, 0)); /* drops the buffer */
    EXPECT_EQ(s.GetSize(), 0);
    // Twice the size of ab: the bytes fit only if the stream has really gone over to storage of
    // its own, and the zero in ab[0] confirms that the old buffer was not used.
    ASSERT_TRUE(s.Write("0123456789abcdef", 16));
    EXPECT_EQ(s.GetSize(), 16);
    EXPECT_EQ(ab[0], 0);
    s.Close();
    ASSERT_TRUE(s.Attach(ab, sizeof ab));
    // The first Attach already ends the closed state, so a second one is refused even though Open
    // was not called in between.
    EXPECT_FALSE(s.Attach(ab, sizeof ab)) << "only while closed";
}

TEST(MemStreamTest, OwnStorageIsFreedAfterARefusedOpen)
{
    /* Found by the fuzz target: a refused open cleared the "own storage" mark, so the storage
     * was never freed.  ASan's leak check fails this test if it leaks again. */
    const struct {
        DWORD dwAccess, dwCreation;
        INT64 nSizeAfter; /* "create" drops the old storage before it looks at the access */
    } kCases[] = {{0, CREATE_ALWAYS, 0}, {GENERIC_READ, OPEN_EXISTING, 10}, {GENERIC_READ, OPEN_ALWAYS, 10}};
    // Each row opens with success, stores 10 bytes and then opens again without a Close. The
    // destructor at the end of the pass must free whatever is left.
    for (const auto &c : kCases) {
        CXMemStream s;
        ASSERT_TRUE(s.Open(nullptr, GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
        ASSERT_TRUE(s.Write("0123456789", 10));
        EXPECT_FALSE(s.Open(nullptr, c.dwAccess, 0, c.dwCreation, 0));
        EXPECT_EQ(s.GetSize(), c.nSizeAfter);
        // With size 0 the old storage is gone, so the ownership mark is checked only where the
        // bytes were kept.
        if (c.nSizeAfter != 0) {
            EXPECT_EQ(s.GetMode() & MEMSTREAM_OWNS, MEMSTREAM_OWNS);
        }
    }
}

TEST(MemStreamTest, HolderCreatesItsStreamOnRequest)
{
    CXStreamHolder holder;
    // A new holder has no stream; it is the naming call below that creates one.
    EXPECT_EQ(holder.GetStream(), nullptr);
    ASSERT_TRUE(holder.SetNameCreating(u"a"));
    IXStream *pFirst = holder.GetStream();
    ASSERT_NE(pFirst, nullptr);
    EXPECT_TRUE(holder.IsCreatedHere());
    ASSERT_TRUE(holder.SetNameCreating(u"b"));
    EXPECT_EQ(holder.GetStream(), pFirst) << "an existing stream is kept";
    // Called while a stream is already held. Only the presence of a stream is checked afterwards,
    // so pFirst must not be relied on from here.
    ASSERT_TRUE(holder.CreateAndAttach());
    EXPECT_NE(holder.GetStream(), nullptr);
}

} // namespace
