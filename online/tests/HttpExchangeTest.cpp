/*
 * The component's "HTTP" object made through the stand-in machine's factory, and a refused send
 * taken over into the call's error: state, message and system code, nothing of the header text.
 */
#include "HttpExchange.h"

#include "GglComponentProxy.h"
#include "GglDesc.h"
#include "VmFixture.h"
#include "kpvmhttp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Narrow(const WCHAR *psz)
{
    std::string out;
    for (; psz && *psz; ++psz)
        out += *psz < 0x80 ? char(*psz) : '?';
    return out;
}

TEST_F(VmFixture, HttpObjectFailuresBecomeTheCallsError)
{
    KpVmHttpControl http;
    ASSERT_TRUE(http.Bind(LoadLibraryW(HTTP_MODULE_PATH)));
    CXError error(&gstComponentDesc);
    IXHttpObject *pObject = CreateHttpObject(&error);
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
    EXPECT_EQ(http.LiveObjects(), 1);

    struct {
        const WCHAR *pszUrl;
        const WCHAR *pszHeaders;
        DWORD dwCode;
    } cases[] = {
        {u"https://127.0.0.1:1/x", u"Authorization: GoogleLogin auth=SECRET\r\nBad line\r\n", HTTP_FAIL_BAD_HEADER},
        {u"gopher://127.0.0.1/x", u"", HTTP_FAIL_BAD_URL},
        {u"https://127.0.0.1:1/x", u"Authorization: GoogleLogin auth=SECRET\r\n", 7 /* libcurl: cannot connect */},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(pObject->Send(c.pszUrl, u"", c.pszHeaders, nullptr, u"", u"", u""), 0);
        CopyHttpObjectError(pObject, &error);
        EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_ERROR));
        EXPECT_EQ(error.GetSystemCode(), c.dwCode);
        std::string message = Narrow(error.GetMessageText());
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
    }
    pObject->Release();
    EXPECT_EQ(http.LiveObjects(), 0);
}

} // namespace
