/*
 * The request's URL with its query, encoded name by name through the stand-in machine's URL
 * encoding: "?" or "&" as the URL needs, and names and values that come back unchanged through
 * Python's urllib.parse.parse_qsl.
 */
#include "HttpRequest.h"

#include "PythonOracle.h"
#include "VmFixture.h"
#include "kpvmlang.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A null pointer gives an empty string. The conversion runs twice, first to measure and then to
// fill, and the terminating null is cut off at the end.
std::string Utf8(const WCHAR *psz)
{
    std::string out;
    if (!psz)
        return out;
    // With a length of -1 the count includes the terminating null, so "ab" measures 3 bytes; the
    // last resize takes that byte off again.
    int cb = WideCharToMultiByte(CP_UTF8, 0, psz, -1, nullptr, 0, nullptr, nullptr);
    // At least one byte is kept even if measuring gives 0, so &out[0] is a real element and size()
    // - 1 below cannot wrap round.
    out.resize(size_t(cb > 0 ? cb : 1));
    WideCharToMultiByte(CP_UTF8, 0, psz, -1, &out[0], cb, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// The loop variable is unsigned so that bytes from 0x80 up index the digit table correctly: 0xE9
// gives 14 and 9, written "e9".
std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class HttpQueryTest : public VmFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because Bind needs the handle of its machine. Both ASSERTs
        // stop the test here if there is no call interface to pass on.
        VmFixture::SetUp();
        ASSERT_TRUE(m_lang.Bind(Vm().hVM));
        m_pCall = m_lang.CallInterface();
        ASSERT_NE(m_pCall, nullptr);
    }
    void TearDown() override
    {
        m_lang.ClearLangLog();
        VmFixture::TearDown();
    }

    KpVmLangControl m_lang;
    IXVmCall *m_pCall = nullptr;
};

TEST_F(HttpQueryTest, TheQueryFollowsQuestionMarkOrAmpersand)
{
    struct {
        const WCHAR *pszUrl;
        bool bParams;
        const char *pszExpected;
    } cases[] = {
        {u"https://h/feed", true, "https://h/feed?q=a%20b&max-results=25"},
        {u"https://h/feed?alt=rss", true, "https://h/feed?alt=rss&q=a%20b&max-results=25"},
        {u"https://h/feed", false, "https://h/feed"},
    };
    // Each row gets its own request, so parameters added for one URL cannot show up in the next.
    for (const auto &c : cases) {
        CXHttpRequest request(1, c.pszUrl, 0);
        if (c.bParams) {
            request.AddParam(u"q", u"a b");
            request.AddIntParam(u"max-results", 25);
        }
        CXWideBuffer url;
        ASSERT_EQ(request.GetUrlWithQuery(m_pCall, nullptr, url), 1);
        EXPECT_EQ(Utf8(url.Text()), c.pszExpected);
    }
    // Empty text gives 0 and leaves the output buffer as it was, which the sentinel text makes
    // visible.
    CXWideBuffer out;
    out.Assign(u"unchanged");
    EXPECT_EQ(UrlEncodeUtf8Text(m_pCall, nullptr, u"", out), 0);
    EXPECT_EQ(Utf8(out.Text()), "unchanged");
}

TEST_F(HttpQueryTest, NamesAndValuesSurviveParseQs)
{
    const std::u16string texts[] = {u"a&b=c", u"1+1=2", u"100%", u"two words", u"caf\u00e9", u"line\r\nnext",
                                    u"?#/", u"\U0001F600"};
    CXHttpRequest request(1, u"https://h/feed", 0);
    // The same awkward text goes into the name and the value, so the separators "&" and "=" must
    // be escaped on both sides. The "k" prefix gives each name a plain first letter.
    for (const std::u16string &text : texts)
        request.AddParam((u"k" + text).c_str(), text.c_str());
    CXWideBuffer url;
    ASSERT_EQ(request.GetUrlWithQuery(m_pCall, nullptr, url), 1);
    std::string decoded;
    // The script is strict on purpose: decoding as ASCII fails on a raw byte above 0x7F, and
    // strict_parsing raises an error for a field without "=".
    ASSERT_TRUE(kptest::RunPython("import sys, urllib.parse\n"
                                  "url = open(sys.argv[1], 'rb').read().decode('ascii')\n"
                                  "q = urllib.parse.urlsplit(url).query\n"
                                  "for k, v in urllib.parse.parse_qsl(q, keep_blank_values=True, strict_parsing=True):\n"
                                  "    print(k.encode().hex(), v.encode().hex())\n",
                                  Utf8(url.Text()), decoded));
    // Hex keeps the CR and LF of "line\r\nnext" from breaking the one-pair-a-line output.
    // parse_qsl returns a list, so the order of the parameters is compared too.
    std::string expected;
    for (const std::u16string &text : texts)
        expected += Hex(Utf8((u"k" + text).c_str())) + " " + Hex(Utf8(text.c_str())) + "\n";
    EXPECT_EQ(decoded, expected) << Utf8(url.Text());
}

} // namespace
