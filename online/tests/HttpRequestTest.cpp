/*
 * The request object: header text, bodies by content-type code, copies, and form bodies whose
 * names and values come back unchanged through Python's urllib.parse.parse_qs.
 */
#include "HttpRequest.h"

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each unit is cut to a char, so this suits ASCII text only. Null and empty text both give "".
std::string Narrow(const WCHAR *psz)
{
    std::string out;
    for (; psz && *psz; ++psz)
        out += char(*psz);
    return out;
}

// Three headers are enough to show the order and that each line, the last included, gets its own
// CRLF. The content type comes from the code given to the constructor and does not appear among
// the headers.
TEST(HttpRequestTest, HeaderTextIsEachLineWithCrLfInOrder)
{
    CXHttpRequest request(1, u"https://h/feed", MIME_CODE_ATOM);
    EXPECT_EQ(Narrow(request.GetHeaderText()), "");
    request.AddHeader(u"GData-Version: 2");
    request.AddHeader(u"X-HTTP-Method-Override: PUT");
    request.AddHeader(u"If-Match: *");
    EXPECT_EQ(Narrow(request.GetHeaderText()), "GData-Version: 2\r\nX-HTTP-Method-Override: PUT\r\nIf-Match: *\r\n");
    /* Rebuilt, not appended, at each call. */
    EXPECT_EQ(Narrow(request.GetHeaderText()), "GData-Version: 2\r\nX-HTTP-Method-Override: PUT\r\nIf-Match: *\r\n");
    EXPECT_EQ(Narrow(request.GetContentType()), "application/atom+xml");
}

// Without parameters, code 0 gives the filler "dummy=0"; without parts, codes 1 and 19 give one
// zero byte. With parts, code 16 joins them in order, while code 20 and MIME_CODE_NONE give
// VMTYPE_NONE and no body although a part was added.
TEST(HttpRequestTest, BodiesByContentTypeCode)
{
    struct {
        int nCode;
        // The strings with a null byte inside are built with explicit lengths, since a plain
        // literal would end at that null. For code 16 the parts of 3 and 4 bytes must come out as
        // 7.
        std::vector<std::string> parts;
        WORD wType;
        std::string body;
    } cases[] = {
        {0, {}, VMTYPE_TEXT8, "dummy=0"},
        {1, {}, VMTYPE_BINARY, std::string(1, '\0')},
        {19, {}, VMTYPE_BINARY, std::string(1, '\0')},
        {16, {std::string("\xff\xd8\0", 3), "tail"}, VMTYPE_BINARY, std::string("\xff\xd8\0tail", 7)},
        {20, {"x"}, VMTYPE_NONE, ""},
        {MIME_CODE_NONE, {"x"}, VMTYPE_NONE, ""},
    };
    for (const auto &c : cases) {
        CXHttpRequest request(1, u"https://h/", c.nCode);
        for (const std::string &part : c.parts)
            request.AddBodyPart(part.data(), DWORD(part.size()));
        // A fresh string for each row, so the empty body expected for an unsupported code cannot
        // be confused with text left from the row before.
        std::string body;
        EXPECT_EQ(request.BuildBody(body), c.wType) << c.nCode;
        EXPECT_EQ(body, c.body) << c.nCode;
    }
}

// The copy is compared field by field: service, URL with its own query, content-type code, headers
// and parameters, including a negative integer written as "-12".
TEST(HttpRequestTest, TheCopyHoldsEverything)
{
    CXHttpRequest request(3, u"https://h/a?x=1", 0);
    request.AddParam(u"q", u"v");
    request.AddIntParam(u"n", -12);
    request.AddHeader(u"A: b");
    CXHttpRequest copy(request);
    // Added after the copy was made. The copy's body must still be "q=v&n=-12", which shows that
    // the two requests do not share one parameter list.
    request.AddParam(u"later", u"1");
    EXPECT_EQ(copy.GetService(), 3);
    EXPECT_EQ(Narrow(copy.GetUrl()), "https://h/a?x=1");
    EXPECT_EQ(copy.GetContentTypeCode(), 0);
    EXPECT_EQ(Narrow(copy.GetHeaderText()), "A: b\r\n");
    std::string body;
    copy.BuildBody(body);
    EXPECT_EQ(body, "q=v&n=-12");
}

TEST(HttpRequestTest, FormNamesAndValuesSurviveParseQs)
{
    // The texts cover the form separators, "+" and "%" themselves, line breaks, marks that need no
    // escape, and characters of two, three and four UTF-8 bytes. The four-byte one is a surrogate
    // pair in UTF-16, so it must be encoded as one character.
    const std::u16string texts[] = {u"a&b=c", u"1+1=2", u"100%", u"two words", u"caf\u00e9", u"line\r\nnext",
                                    u"plain-._~", u"\u20ac \U0001F600"};
    CXHttpRequest request(1, u"https://h/", 0);
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i)
        request.AddParam((u"k" + texts[i]).c_str(), texts[i].c_str());
    std::string body, decoded;
    ASSERT_EQ(request.BuildBody(body), VMTYPE_TEXT8);
    /* Each pair back as the hex of its UTF-8 name and value, one pair a line. */
    ASSERT_TRUE(kptest::RunPython("import sys, urllib.parse\n"
                                  "body = open(sys.argv[1], 'rb').read().decode('ascii')\n"
                                  "for k, v in urllib.parse.parse_qsl(body, keep_blank_values=True, strict_parsing=True):\n"
                                  "    print(k.encode().hex(), v.encode().hex())\n",
                                  body, decoded));
    std::string expected;
    // The exact length is passed instead of -1, so no terminator is counted and nothing has to be
    // trimmed: the euro sign measures 3 bytes and becomes "e282ac".
    auto hex = [](const std::u16string &text) {
        std::string out;
        int cb = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
        std::string bytes(size_t(cb), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &bytes[0], cb, nullptr, nullptr);
        static const char digits[] = "0123456789abcdef";
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    for (const std::u16string &text : texts)
        expected += hex(u"k" + text) + " " + hex(text) + "\n";
    EXPECT_EQ(decoded, expected) << body;
    // The round trip alone would accept a space sent as "+" because parse_qsl decodes both forms.
    // As "+" is not in this set, the space has to travel as "%20".
    EXPECT_EQ(body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%=&"),
              std::string::npos);
}

} // namespace
