/*
 * The MIME reader's time on large hostile shapes (deep nesting, 50,000 parts of one name,
 * 200,000 addresses, a 16 MB header line, bare line ends, a boundary that prefixes every
 * line): a few seconds at most each in the optimised build (under one on a quiet machine; the
 * bound leaves room for a slow, shared one), and at most 2.5 times as long for twice the shape,
 * so that none is read in more than linear time.  A sanitizer build measures
 * nothing here (its times say nothing about ours), so the test is skipped there.
 */
#include "FuzzStringAllocator.h"
#include "MimeMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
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
        std::function<std::string(int)> make;
        int n;
    };
    const Shape shapes[] = {
        {"nesting levels",
         [](int n) {
             std::string t = "Content-Type: multipart/mixed; boundary=b0x\r\n\r\n";
             for (int i = 1; i <= n; ++i)
                 t += "--b" + std::to_string(i - 1) + "x\r\nContent-Type: multipart/mixed; boundary=b" +
                      std::to_string(i) + "x\r\n\r\n";
             return t + "--b" + std::to_string(n) + "x\r\n\r\nx\r\n";
         },
         10000},
        {"parts named a.txt",
         [](int n) {
             std::string t = "Content-Type: multipart/mixed; boundary=M\r\n\r\n";
             for (int i = 0; i < n; ++i)
                 t += "--M\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\nx\r\n";
             return t + "--M--\r\n";
         },
         50000},
        {"To addresses",
         [](int n) {
             std::string t = "To: ";
             for (int i = 0; i < n; ++i)
                 t += (i ? ", u" : "u") + std::to_string(i) + "@x.org";
             return t + "\r\n\r\nx";
         },
         200000},
        {"header line of 16 MB",
         [](int n) { return "Subject: " + std::string(size_t(n) << 20, 'a') + "\r\nFrom: a@x.org\r\n\r\nx"; }, 16},
        {"text parts with bare LF",
         [](int n) {
             std::string t = "Content-Type: multipart/mixed; boundary=M\r\n\r\n";
             for (int i = 0; i < n; ++i)
                 t += "--M\r\nContent-Type: text/plain\r\n\r\nline\nline\r\n";
             return t + "--M--\r\n";
         },
         50000},
        {"one boundary prefix of many",
         [](int n) {
             std::string t = "Content-Type: multipart/mixed; boundary=a\r\n\r\n";
             for (int i = 0; i < n; ++i)
                 t += "--ab\r\nContent-Type: multipart/mixed; boundary=a\r\n\r\n";
             return t;
         },
         20000},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.pszName);
        double t1 = ParseSeconds(shape.make(shape.n));
        double t2 = ParseSeconds(shape.make(2 * shape.n));
        std::printf("%-28s %8.3f s  doubled %8.3f s\n", shape.pszName, t1, t2);
        EXPECT_LT(t1, 3.0);
        EXPECT_LE(t2, 2.5 * t1 + 0.05);
    }
}

} // namespace
