/*
 * The HTTP tables (content types by code and by extension, status names) and the readers of an
 * answer's texts: status code, "Location" header and the key values of a login answer.
 */
#include "HttpAnswerText.h"
#include "HttpTables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Null gets a visible text of its own, because a string cannot be built from a null pointer and a
// missing result must not look like an empty one.
std::u16string Text(const WCHAR *psz) { return psz ? std::u16string(psz) : u"<null>"; }

TEST(HttpTablesTest, ContentTypesExtensionsAndStatusNames)
{
    EXPECT_EQ(Text(pszMimeTypeByCode(0)), u"application/x-www-form-urlencoded");
    EXPECT_EQ(Text(pszMimeTypeByCode(1)), u"application/atom+xml");
    EXPECT_EQ(Text(pszMimeTypeByCode(17)), u"multipart/related; boundary=\"vbhsik745z6d_84eo0pmlk__987\"");
    EXPECT_EQ(Text(pszMimeTypeByCode(19)), u"application/pdf");
    // Code 19 is the last one with a type here, so 20 tests the first value past the end and -1
    // the one before the start.
    for (int nCode : {-1, 20, 21})
        EXPECT_EQ(pszMimeTypeByCode(nCode), nullptr) << nCode;

    // Case is ignored, so ".JPG" and ".jpeg" both give 16, but the leading dot is required: "JPG"
    // finds nothing, like null and empty text.
    struct {
        const WCHAR *pszExtension;
        int nCode;
    } extensions[] = {
        {u".jpeg", 16}, {u".JPG", 16}, {u".Tab", 5}, {u".pps", 13}, {u".pdf", 19},
        {u".xyz", MIME_CODE_NONE}, {u"", MIME_CODE_NONE}, {nullptr, MIME_CODE_NONE}, {u"JPG", MIME_CODE_NONE},
    };
    for (const auto &c : extensions)
        EXPECT_EQ(nMimeCodeFromExtension(c.pszExtension), c.nCode) << (c.pszExtension ? "" : "null");

    // The names are compared exactly as the table spells them, so keep "HTTPPartielContent" and
    // "HTTPExpactationFailed" as they are. A number without a name gives empty text, and -1, the
    // status reader's failure value, has a text of its own.
    struct {
        int nCode;
        const WCHAR *pszName;
    } names[] = {
        {206, u"HTTPPartielContent"}, {417, u"HTTPExpactationFailed"}, {404, u"HTTPNotFound"},
        {308, u"HTTPResumeIncomplete"}, {207, u""}, {0, u""}, {-1, u"Code HTTP Invalide"},
    };
    for (const auto &c : names)
        EXPECT_EQ(Text(HttpStatusName(c.nCode)), c.pszName) << c.nCode;
}

TEST(HttpAnswerTextTest, StatusAndLocation)
{
    // The status needs a number after the version, so "HTTP/1.1" alone gives -1 while "HTTP/1.1
    // 302" is enough. The header name must match whole and in any case; blanks around the colon
    // and after the value are dropped, and a lone LF or the end of the text also ends a line.
    struct {
        const WCHAR *pszHeaders;
        int nStatus;
        const WCHAR *pszLocation; /* null: none */
    } cases[] = {
        {u"HTTP/1.1 404 Not Found\r\n", 404, nullptr},
        {u"", -1, nullptr},
        {u"HTTP/1.1", -1, nullptr},
        {u"HTTP/1.1 302", 302, nullptr},
        {u"HTTP/1.1 302 Found\r\nLocation: https://h/x", 302, u"https://h/x"},
        {u"HTTP/1.1 302 Found\r\nContent-Location: /wrong\r\nLocation: /right\r\n", 302, u"/right"},
        {u"HTTP/1.1 301 Moved\r\nlocation:/lower\r\n\r\n", 301, u"/lower"},
        {u"HTTP/1.1 301 Moved\r\nLOCATION :  /spaced  \r\n", 301, u"/spaced"},
        {u"HTTP/1.1 200 OK\r\nX-Location: /no\r\nLocationX: /no\r\n", 200, nullptr},
        {u"HTTP/1.1 302 Found\nLocation: /lf\nX: y", 302, u"/lf"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(nHttpStatusOfHeaders(c.pszHeaders), c.nStatus);
        CXWideBuffer location;
        // The sentinel shows that a failed search leaves the caller's buffer alone; an empty start
        // could not tell that from a cleared buffer.
        location.Assign(u"unchanged");
        BOOL bFound = bHttpLocationOfHeaders(c.pszHeaders, location);
        EXPECT_EQ(bFound != FALSE, c.pszLocation != nullptr);
        EXPECT_EQ(Text(location.Text()), c.pszLocation ? c.pszLocation : u"unchanged");
    }
    EXPECT_EQ(nHttpStatusOfHeaders(nullptr), -1);
}

TEST(HttpAnswerTextTest, KeyValuesStartALine)
{
    // Unlike header names, keys are matched with their case, so "auth=lower" does not answer
    // "Auth". "Auth=" is found with an empty value, whereas "Auth" without "=" is not found, and
    // neither is an empty key.
    struct {
        const WCHAR *pszBody;
        const WCHAR *pszKey;
        const WCHAR *pszValue; /* null: not found */
    } cases[] = {
        {u"LSID=b\nSID=a\nAuth=c", u"Auth", u"c"},
        {u"LSID=b\nSID=a\nAuth=c", u"SID", u"a"},
        {u"LSID=b\nSID=a\nAuth=c", u"LSID", u"b"},
        {u"LSID=b\nAuth=c\n", u"SID", nullptr},
        {u"SID=a\r\nAuth=c\r\n", u"Auth", u"c"},
        {u"Error=BadAuthentication\n", u"Error", u"BadAuthentication"},
        {u"auth=lower\n", u"Auth", nullptr},
        {u"Auth=\n", u"Auth", u""},
        {u"Auth", u"Auth", nullptr},
        {u"", u"Auth", nullptr},
        {u"Auth=c", u"", nullptr},
    };
    for (const auto &c : cases) {
        CXWideBuffer value;
        // As with the location, the text must still be there when the key is not found.
        value.Assign(u"unchanged");
        BOOL bFound = bHttpBodyKeyValue(c.pszBody, c.pszKey, value);
        EXPECT_EQ(bFound != FALSE, c.pszValue != nullptr);
        EXPECT_EQ(Text(value.Text()), c.pszValue ? c.pszValue : u"unchanged");
    }
}

} // namespace
