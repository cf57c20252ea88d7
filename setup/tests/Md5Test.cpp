/*
 * CXMd5 on RFC 1321's test suite, its table answers and reuse after Final, and bHashFile:
 * 1,024-byte reads, a failing read answering 0, a missing file handing over the stream's error.
 * Arbitrary lengths and piecings are checked against Python's hashlib in Md5OracleTest.cpp.
 */
#include "DeviceRootFixture.h"
#include "Md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Hex(const BYTE *pb, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(kDigits[pb[i] >> 4]);
        s.push_back(kDigits[pb[i] & 15]);
    }
    return s;
}

std::string Md5Of(CXMd5 &md5, const std::string &text)
{
    BYTE ab[16];
    md5.Update(text.data(), text.size());
    md5.Final(ab);
    return Hex(ab, 16);
}

TEST(Md5Test, Rfc1321TestSuite)
{
    const struct {
        const char *pszText;
        const char *pszDigest;
    } kCases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    CXMd5 md5; /* one object for all: each Final starts the next message */
    for (const auto &c : kCases)
        EXPECT_EQ(Md5Of(md5, c.pszText), c.pszDigest) << '"' << c.pszText << '"';
}

TEST(Md5Test, TableAnswersAndCounting)
{
    CXMd5 *p = new CXMd5;
    EXPECT_EQ(p->nGetAlgorithmId(), 1111u);
    EXPECT_EQ(p->nGetBlockSize(), 64u);
    EXPECT_EQ(p->nGetDigestSize(), 16u);
    EXPECT_TRUE(p->bAvailable());
    EXPECT_EQ(p->AddRef(), 1);
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    EXPECT_EQ(p->Release(), 0); /* deleted here; ASan reports a leak otherwise */
}

TEST(Md5Test, ResetDropsWhatWasFed)
{
    CXMd5 md5;
    md5.Update("garbage", 7);
    md5.Reset();
    EXPECT_EQ(Md5Of(md5, "abc"), "900150983cd24fb0d6963f7d28e17f72");
}

/* An empty piece, even with no data pointer, adds nothing wherever it falls in the message
 * (digests from Python's hashlib). */
TEST(Md5Test, EmptyPiecesAddNothing)
{
    CXMd5 md5;
    BYTE ab[16];
    md5.Update(nullptr, 0);
    md5.Update("abc", 3);
    md5.Update(nullptr, 0);
    md5.Final(ab);
    EXPECT_EQ(Hex(ab, 16), "900150983cd24fb0d6963f7d28e17f72");
    const std::string a64(64, 'a');
    md5.Update(a64.data(), a64.size());
    md5.Update(nullptr, 0); /* at a block boundary */
    md5.Update(a64.data(), 6);
    md5.Final(ab);
    EXPECT_EQ(Hex(ab, 16), "0f5c6c4e740bfcc08c3c26ccb2673d46");
}

/* A stream that serves a text, records every read size, and fails the read numbered nFailAt. */
class ScriptedStream : public IXStream {
public:
    ScriptedStream(std::string data, int nFailAt) : m_data(std::move(data)), m_nFailAt(nFailAt) {}
    BOOL Read(void *pv, DWORD n, DWORD *pcbRead) override
    {
        m_sizes.push_back(n);
        if (static_cast<int>(m_sizes.size()) == m_nFailAt)
            return FALSE;
        DWORD cb = static_cast<DWORD>(std::min<size_t>(n, m_data.size() - m_at));
        memcpy(pv, m_data.data() + m_at, cb);
        m_at += cb;
        *pcbRead = cb;
        return TRUE;
    }
    std::vector<DWORD> m_sizes;

private:
    std::string m_data;
    size_t m_at = 0;
    int m_nFailAt;
};

TEST(Md5Test, HashStreamReadsKilobyteBlocksAndFailsOnAFailedRead)
{
    const std::string data(2500, 'x');
    CXMd5 md5;
    const std::string expected = Md5Of(md5, data);

    ScriptedStream whole(data, -1);
    BYTE ab[16];
    ASSERT_TRUE(bHashStream(&md5, &whole, ab));
    EXPECT_EQ(Hex(ab, 16), expected);
    EXPECT_EQ(whole.m_sizes, (std::vector<DWORD>{1024, 1024, 1024, 1024}));

    ScriptedStream broken(data, 2);
    memset(ab, 0xEE, sizeof ab);
    EXPECT_FALSE(bHashStream(&md5, &broken, ab)) << "a digest of part of the data is no answer";
    EXPECT_EQ(Hex(ab, 16), std::string(32, 'e'));
    EXPECT_EQ(Md5Of(md5, "abc"), "900150983cd24fb0d6963f7d28e17f72") << "the object is left reset";
}

class Md5FileTest : public DeviceRootFixture {};

TEST_F(Md5FileTest, HashFileAndMissingFile)
{
    std::string data;
    for (int i = 0; i < 3000; ++i)
        data.push_back(static_cast<char>(i * 7));
    Put("data.bin", data);
    CXMd5 md5;
    const std::string expected = Md5Of(md5, data);
    BYTE ab[16];
    CXError error;
    ASSERT_TRUE(bHashFile(&md5, u"\\data.bin", ab, &error));
    EXPECT_EQ(Hex(ab, 16), expected);

    EXPECT_FALSE(bHashFile(&md5, u"\\missing.bin", ab, &error));
    EXPECT_EQ(error.GetState(), ERROR_STATE_ERROR);
    EXPECT_EQ(error.GetSystemCode(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(bHashFile(&md5, u"\\missing.bin", ab, nullptr));
}

} // namespace
