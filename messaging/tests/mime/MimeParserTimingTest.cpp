/*
 * The MIME reader's time on large hostile shapes (deep nesting, 50,000 parts of one name,
 * 200,000 addresses, a 4 MB header line, bare line ends, a boundary that prefixes every
 * line), read and their attachments walked: a few seconds at most each in the optimised build
 * (under one on a quiet machine; the bound leaves room for a slow, shared one), and at most 2.5
 * times as long for twice the shape, so that none is read in more than linear time.  The header
 * line stays below 8 MB doubled: the 16 MB one's text (32 MB of UTF-16) lies where the C library
 * starts to map every block afresh, and its page faults, timed too, once made the doubled shape
 * cost 3.4 times as much on one run and 2.4 on the next (the oracle test reads the 16 MB one).
 * A sanitizer build measures nothing here (its times say nothing about ours), so the test is
 * skipped there.
 */
#include "FuzzStringAllocator.h"
#include "HostileShapes.h"
#include "MimeMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

void Load(CXMimeMessage &m, const std::string &raw)
{
    ASSERT_TRUE(m.SetRawText(static_cast<DWORD>(raw.size())));
    std::memcpy(m.RawText(), raw.data(), raw.size());
}

/* Processor time of one read, the best of three (other work on the machine only adds). */
double ParseSeconds(const std::string &raw)
{
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
        CXMimeMessage m;
        Load(m, raw);
        timespec a{}, b{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
        m.Parse("\r\n.\r\n", nullptr, TRUE, 0);
        /* A caller then walks the attachments: that must stay linear too. */
        for (int i = 0; i < m.AttachmentNameCount(); ++i)
            (void)m.GetAttachmentContentId(i);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
        best = std::min(best, double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9);
    }
    return best;
}

/* Twice the shape may cost 2.5 times as much, with 50 ms of slack for the clock and the caches. */
TEST(MimeParserTiming, HostileShapesReadInLinearTime)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "timings of the sanitizer build say nothing";
#endif
    static kpfuzz::HeapAllocator allocator;
    SetStringAllocator(&allocator);
    struct Shape {
        const char *pszName;
        std::string (*make)(int);
        int n;
    };
    const Shape shapes[] = {
        {"nesting levels", hostile::Nesting, 10000},
        {"parts named a.txt", hostile::SameNamedParts, 50000},
        {"To addresses", hostile::ManyAddresses, 200000},
        {"header line of 4 MB", hostile::HugeHeaderLine, 4},
        {"text parts with bare LF", hostile::BareLineEndParts, 50000},
        {"one boundary prefix of many", hostile::BoundaryPrefixOfMany, 20000},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.pszName);
        /* A shape read in more than linear time fails every round; a machine that slowed down
           for a while (fresh pages are dear on a shared host) fails one at most, so a pair is
           measured again, up to three times, before the bound is held against it. */
        double t1 = 0, t2 = 0;
        for (int round = 0; round < 3; ++round) {
            t1 = ParseSeconds(shape.make(shape.n));
            t2 = ParseSeconds(shape.make(2 * shape.n));
            std::printf("%-28s %8.3f s  doubled %8.3f s\n", shape.pszName, t1, t2);
            if (t2 <= 2.5 * t1 + 0.05)
                break;
        }
        EXPECT_LT(t1, 3.0);
        EXPECT_LE(t2, 2.5 * t1 + 0.05);
    }
}

/* Attachment look-ups in any order cost what a forward walk costs: 4,096 parts named a.bin
 * (so a.bin, _a.bin, __a.bin...), each looked up forwards, backwards and from both ends in
 * turn.  (Backwards, every look-up once compared the name with every part.) */
TEST(MimeParserTiming, AttachmentLookupsInAnyOrderCostAForwardWalk)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "timings of the sanitizer build say nothing";
#endif
    static kpfuzz::HeapAllocator allocator;
    SetStringAllocator(&allocator);
    CXMimeMessage m;
    Load(m, hostile::SameNamedParts(4096));
    m.Parse("\r\n.\r\n", nullptr, TRUE, 0);
    const int n = m.AttachmentNameCount();
    ASSERT_EQ(n, 4096);
    auto walk = [&](auto order) {
        timespec a{}, b{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
        size_t nFound = 0;
        for (int k = 0; k < n; ++k) {
            CXSharedString bytes;
            nFound += m.GetAttachmentData(m.AttachmentNameAt(order(k)), bytes) == 0 && bytes.cbLength() == 1;
        }
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
        EXPECT_EQ(nFound, size_t(n));
        return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
    };
    double tForward = 1e9, tBackward = 1e9, tEnds = 1e9;
    for (int round = 0; round < 3; ++round) {
        tForward = std::min(tForward, walk([](int k) { return k; }));
        tBackward = std::min(tBackward, walk([n](int k) { return n - 1 - k; }));
        tEnds = std::min(tEnds, walk([n](int k) { return k % 2 ? k / 2 : n - 1 - k / 2; }));
    }
    std::printf("forwards %8.4f s  backwards %8.4f s  both ends %8.4f s\n", tForward, tBackward, tEnds);
    EXPECT_LE(tBackward, 3 * tForward + 0.05);
    EXPECT_LE(tEnds, 3 * tForward + 0.05);
}

/* Repeated attachment names are made unique in near-constant time each, however the earlier
 * names of their family were spelled: 2N parts, N named a.bin and then N named "_" * j + "a.bin"
 * (each of those taken already, by the repeats of a.bin), cost at most a few times what 2N
 * parts already bearing the names those end up with cost (they once cost N tries a name, each
 * try a copy and a hash of a name N characters long).  The control stores the very same names,
 * so the bound measures the repeats alone, not the 2N^2 characters that any reader must write
 * out.  Processor time, compared with the control in the same run, so that it holds in the
 * sanitizer build too. */
TEST(MimeParserTiming, UnderscoredNamesCostWhatDistinctNamesCost)
{
    static kpfuzz::HeapAllocator allocator;
    SetStringAllocator(&allocator);
#if defined(__SANITIZE_ADDRESS__)
    const int n = 1000;
#else
    const int n = 2000;
#endif
    const std::string hostile = hostile::UnderscoreNamedParts(n), control = hostile::UnderscoreNamedParts(n, true);
    double tHostile = 0, tControl = 0;
    for (int round = 0; round < 3; ++round) {
        tHostile = ParseSeconds(hostile);
        tControl = ParseSeconds(control);
        std::printf("2 x %d parts: repeated names %8.3f s  the names they end up with %8.3f s\n", n, tHostile,
                    tControl);
        if (tHostile <= 4 * tControl + 0.05)
            break;
    }
    EXPECT_LE(tHostile, 4 * tControl + 0.05);
    /* The names are those of the one-by-one rule: the later parts follow the first n. */
    CXMimeMessage m;
    Load(m, hostile);
    m.Parse("\r\n.\r\n", nullptr, TRUE, 0);
    ASSERT_EQ(m.AttachmentNameCount(), 2 * n);
    for (int i : {0, n - 1, n, 2 * n - 1}) {
        std::u16string name(reinterpret_cast<const char16_t *>(m.AttachmentNameAt(i)));
        EXPECT_EQ(name, std::u16string(size_t(i), u'_') + u"a.bin") << i;
    }
}

/* Header ends and boundaries are searched near where the reader stands, not over all the rest
 * of the text, so a header folded after every character reads in linear time in the sanitizer
 * build too, where a search's checking covers its whole range (run in both builds). */
TEST(MimeParserTiming, FoldedHeaderReadsInLinearTimeUnderTheSanitizers)
{
    static kpfuzz::HeapAllocator allocator;
    SetStringAllocator(&allocator);
    double t1 = 0, t2 = 0;
    for (int round = 0; round < 3; ++round) {
        t1 = ParseSeconds(hostile::FoldedHeader(1));
        t2 = ParseSeconds(hostile::FoldedHeader(2));
        std::printf("folded header of 1 MB %8.3f s  of 2 MB %8.3f s\n", t1, t2);
        if (t2 <= 2.5 * t1 + 0.05)
            break;
    }
    EXPECT_LE(t2, 2.5 * t1 + 0.05);
    CXMimeMessage m;
    Load(m, hostile::FoldedHeader(1));
    m.Parse("\r\n.\r\n", nullptr, TRUE, 0);
    EXPECT_GT(m.GetSubject().Length(), 262144) << "the whole folded value is read";
}

} // namespace
