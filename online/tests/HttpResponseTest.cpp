/*
 * The answer object's readers on one table of header texts and bodies: status and name, the
 * "Location" header, the login keys, the body as text, bytes and buffer, and the XML document
 * with its two failures (600003 for a body that is not XML, 600005 with message 5870's text
 * for an unexpected status).
 */
#include "HttpResponse.h"

#include "GglDesc.h"
#include "HttpTables.h"
#include "VmFixture.h"
#include "vmvalue.h"
#include "vmxml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Units from 0x80 up become "?", so a decoded accented letter counts as one mark; if UTF-8 were
// left undecoded, each such letter would show as two.
std::string Narrow(const WCHAR *psz)
{
    std::string out;
    for (; psz && *psz; ++psz)
        out += *psz < 0x80 ? char(*psz) : '?';
    return out;
}

// With bBody false no body is set at all, which is not the same as setting an empty one. The body
// is stored as VMTYPE_BINARY, the form from which the tests below expect a buffer.
CXHttpResponse Response(const WCHAR *pszHeaders, const std::string &body, bool bBody = true)
{
    CXHttpResponse response;
    response.SetHeaderText(pszHeaders);
    if (bBody)
        response.SetBodyBytes(body.data(), DWORD(body.size()), VMTYPE_BINARY);
    return response;
}

class HttpResponseTest : public VmFixture {};

// Each row goes through the status, location and key readers, so a row written for one of them
// also checks that the others find nothing by mistake.
TEST_F(HttpResponseTest, ReadersOfTheHeaderTextAndBody)
{
    struct Case {
        const WCHAR *pszHeaders;
        std::string body;
        int nStatus;
        const char *pszName;
        const char *pszLocation; /* null: none */
        const char *pszKey;
        const char *pszValue; /* null: none */
    };
    // The rows hold near misses. "Content-Location" must not be taken for "Location", and "SID"
    // must give "a" although the earlier line "LSID=b" contains "SID=b". Status 207 is read but
    // has an empty name, while empty headers give -1. The last row checks that the value is
    // decoded from UTF-8 and loses its CR.
    const Case cases[] = {
        {u"HTTP/1.1 404 Not Found\r\n\r\n", "", 404, "HTTPNotFound", nullptr, "Auth", nullptr},
        {u"", "", -1, "Code HTTP Invalide", nullptr, "Auth", nullptr},
        {u"HTTP/1.1 207 Multi-Status\r\n", "", 207, "", nullptr, "Auth", nullptr},
        {u"HTTP/1.1 302 Found\r\nLocation: /next", "", 302, "HTTPMovedTemporarily", "/next", "Auth", nullptr},
        {u"HTTP/1.1 302 Found\r\nContent-Location: /no\r\nLocation: /yes\r\n", "", 302, "HTTPMovedTemporarily", "/yes",
         "Auth", nullptr},
        {u"HTTP/1.1 301 Moved\r\nlocation: /lower\r\n", "", 301, "HTTPMovedPermanently", "/lower", "Auth", nullptr},
        {u"HTTP/1.1 200 OK\r\n", "LSID=b\nSID=a\nAuth=c", 200, "HTTPOK", nullptr, "Auth", "c"},
        {u"HTTP/1.1 200 OK\r\n", "LSID=b\nSID=a\nAuth=c", 200, "HTTPOK", nullptr, "SID", "a"},
        {u"HTTP/1.1 200 OK\r\n", "LSID=b\nSID=a\nAuth=c", 200, "HTTPOK", nullptr, "LSID", "b"},
        {u"HTTP/1.1 200 OK\r\n", "Error=\xc3\xa9t\xc3\xa9\r\n", 200, "HTTPOK", nullptr, "Error", "?t?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.pszHeaders) + " | " + c.pszKey);
        CXHttpResponse response = Response(c.pszHeaders, c.body);
        EXPECT_EQ(response.GetStatusCode(), c.nStatus);
        EXPECT_EQ(Narrow(HttpStatusName(response.GetStatusCode())), c.pszName);
        CXWideBuffer value;
        // Only zero or nonzero counts in a BOOL, so it is reduced to a bool before the comparison.
        EXPECT_EQ(response.GetLocation(value) != FALSE, c.pszLocation != nullptr);
        if (c.pszLocation) {
            EXPECT_EQ(Narrow(value.Text()), c.pszLocation);
        }
        CXWideBuffer key;
        // The table keeps keys as narrow text, and the reader takes wide text, so the key is
        // converted first. The value buffer is shared with the location check and is read only
        // when the key was found.
        key.AssignAnsi(c.pszKey, -1, CP_UTF8);
        EXPECT_EQ(response.GetBodyKeyValue(key.Text(), value) != FALSE, c.pszValue != nullptr);
        if (c.pszValue) {
            EXPECT_EQ(Narrow(value.Text()), c.pszValue);
        }
    }
}

TEST_F(HttpResponseTest, ANewResponseAndTheBodyForms)
{
    // Before anything is set, the status is -1 and both body readers refuse instead of giving an
    // empty result.
    CXHttpResponse empty;
    EXPECT_EQ(empty.GetStatusCode(), -1);
    CXWideBuffer text;
    EXPECT_FALSE(empty.GetBodyText(text));
    CXSharedString buffer;
    EXPECT_FALSE(empty.GetBodyBuffer(buffer));

    // The length of 4 is explicit because the second byte is null; a string built from the literal
    // alone would hold just "a".
    const std::string bytes("a\0\xc3\xa9", 4);
    CXHttpResponse response = Response(u"HTTP/1.1 200 OK\r\n", bytes);
    // The body is read through the copy, so these checks also cover the copy constructor. Bytes
    // and buffer must keep all four bytes, past the null.
    CXHttpResponse copy(response);
    EXPECT_EQ(copy.GetBodyBytes(), bytes);
    ASSERT_TRUE(copy.GetBodyBuffer(buffer));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer.pbGet()), buffer.cbLength()), bytes);
    ASSERT_TRUE(copy.GetBodyText(text));
    // Narrow stops at the first null, so this compares only the part of the text before it.
    EXPECT_EQ(Narrow(text.Text()), "a");

    // The buffer form depends on the body's type: a VMTYPE_TEXT8 body is refused and the output
    // string stays null, even though the body is not empty.
    CXHttpResponse eightBit;
    eightBit.SetBodyBytes("x", 1, VMTYPE_TEXT8);
    CXSharedString none;
    EXPECT_FALSE(eightBit.GetBodyBuffer(none));
    EXPECT_TRUE(none.bIsNull());
}

// The caller owns the document it gets back and must release it. On failure the result is null and
// the reason is in the error object.
TEST_F(HttpResponseTest, TheXmlDocumentAndItsFailures)
{
    const std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><feed><title>\xc3\xa9t\xc3\xa9</title></feed>";
    struct Case {
        const WCHAR *pszHeaders;
        std::string body;
        int nExpected;
        DWORD dwError; /* 0: a document */
        // Null means that only the error number is compared and not the message.
        const char *pszMessage;
    };
    // Status 201 is accepted although 200 is expected. The last row has neither a status nor a
    // body, and its error is ERR_GGL_HTTP_STATUS, not ERR_GGL_XML_ANSWER, so the status is judged
    // before the body. The message ends with the status name, a colon and the body, which leaves
    // ": " at the end when the body is empty.
    const Case cases[] = {
        {u"HTTP/1.1 200 OK\r\n", feed, 200, 0, ""},
        {u"HTTP/1.1 201 Created\r\n", feed, 201, 0, ""},
        {u"HTTP/1.1 200 OK\r\n", "not xml at all", 200, ERR_GGL_XML_ANSWER, nullptr},
        {u"HTTP/1.1 200 OK\r\n", "", 200, ERR_GGL_XML_ANSWER, nullptr},
        {u"HTTP/1.1 404 Not Found\r\n", "no such feed", 200, ERR_GGL_HTTP_STATUS,
         "The online service answered HTTPNotFound: no such feed"},
        {u"", "", 200, ERR_GGL_HTTP_STATUS, "The online service answered Code HTTP Invalide: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.pszHeaders) + c.body);
        CXHttpResponse response = Response(c.pszHeaders, c.body);
        CXError error(&gstComponentDesc);
        IXXmlDocument *pDocument = response.GetXmlDocument(&error, c.nExpected);
        if (!c.dwError) {
            ASSERT_NE(pDocument, nullptr);
            IXXmlNode *pRoot = pDocument->GetNode(0);
            EXPECT_NE(pRoot, nullptr);
            EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
            // The check on the root is an EXPECT and does not stop the test, so the pointer is
            // tested again here. That way the document is still released if the root is missing.
            if (pRoot)
                pRoot->Release();
            pDocument->Release();
            continue;
        }
        EXPECT_EQ(pDocument, nullptr);
        EXPECT_EQ(error.GetErrorId(), c.dwError);
        if (c.pszMessage) {
            EXPECT_EQ(Narrow(error.GetMessageText()), c.pszMessage);
        }
    }
}

} // namespace
