/*
 * The SOAP layer against the loopback HTTPS server: the envelope as sent (raw, and as Python's
 * xml.etree reads it), empty operations that send nothing, faults reported through the channel's
 * hook only while the error is clear, transport failures copied, the answer element found or
 * not, and secrets masked for traces.
 */
#include "SoapChannel.h"

#include "ConnexionFixture.h"
#include "GglDesc.h"
#include "GglSettingsFixture.h"
#include "HttpFixture.h"
#include "VmFixture.h"
#include "kpvmhttp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ggltest::DeleteSetting;
using ggltest::SetSetting;

using kptest::HttpServer;

// Made on the first call and shared by the tests of this process, so the certificates are not
// generated again for each server.
kptest::HttpCertificates &Certs()
{
    static kptest::HttpCertificates s_certs;
    return s_certs;
}

// A null pointer gives an empty string. Each 16-bit unit outside ASCII becomes one "?", so a
// character stored as a surrogate pair gives two.
std::string Narrow(const WCHAR *psz)
{
    std::string out;
    for (; psz && *psz; ++psz)
        out += *psz < 0x80 ? char(*psz) : '?';
    return out;
}

// Widens byte by byte without decoding, so it suits ASCII text only.
std::u16string W(const std::string &text) { return std::u16string(text.begin(), text.end()); }

/* A channel whose fault hook records what it could read of the fault. */
class CXRecordingChannel : public CXSoapChannel {
public:
    void ReportFault(CXError *pError) override
    {
        // Counts the call before anything is read, so a report is seen even if the fault cannot be
        // parsed. The fault text is filled only when both parts were read: part 1 is the code,
        // part 2 the message.
        ++nReports;
        IXHttpObject *pHttp = GetHttpObject(pError);
        CXWideBuffer code, text;
        if (SoapGetFaultPart(pHttp, pError, 2, text) && SoapGetFaultPart(pHttp, pError, 1, code))
            fault = Narrow(code.Text()) + "|" + Narrow(text.Text());
    }
    int nReports = 0;
    std::string fault;
};

// The "sf:" in the fault code is plain text, so it needs no declaration. The hook is expected to
// return it unchanged.
const char kFault[] = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                      "<soapenv:Fault><faultcode>sf:INVALID_LOGIN</faultcode><faultstring>Invalid username"
                      "</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>";
// The response element stands in a default namespace, without a prefix. This one text serves as
// the server's answer and as input to the parsing test.
const char kAnswer[] = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "xmlns=\"urn:p\"><soapenv:Body><loginResponse><result><sessionId>S1</sessionId></result>"
                       "</loginResponse></soapenv:Body></soapenv:Envelope>";

class SoapChannelTest : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        ASSERT_TRUE(Certs().Ok());
        ASSERT_TRUE(m_http.Bind(LoadLibraryW(HTTP_MODULE_PATH)));
        /* Settings live in the registry file of the device root, which test processes running
         * side by side would otherwise share (and one's clean-up remove under another): a root
         * of this process's own, taken once the "HTTP" module is loaded from the image. */
        kptest::OwnDeviceRoot();
        // The client has to know the test authority before the first request, or the server's
        // certificate would not be accepted.
        m_http.SetCaFile(Certs().CaFile().c_str());
        m_server = std::make_unique<HttpServer>(Certs(), true);
        ASSERT_NE(m_server->Port(), 0);
        // Both namespaces are needed for a call. They are written after the change of device root
        // above, so that they land in this process's own settings.
        SetSetting(GGL_SETTING_PARTNER_NAMESPACE, "urn:partner.example");
        SetSetting(GGL_SETTING_PARTNER_OBJECT_NAMESPACE, "urn:sobject.example");
        // Only these two paths are scripted, and only for POST: one answers 200 with an envelope,
        // the other 500 with a fault.
        m_server->Script({{"POST /ok", {{200, {}, kAnswer}}}, {"POST /fault", {{500, {}, kFault}}}});
    }
    void TearDown() override
    {
        // The server stops first, then the settings and the certificate file are taken back. The
        // count of live HTTP objects comes last, after the base fixture has let go of its own; the
        // channels are locals of the tests and are gone by then.
        m_server.reset();
        DeleteSetting(GGL_SETTING_PARTNER_NAMESPACE);
        DeleteSetting(GGL_SETTING_PARTNER_OBJECT_NAMESPACE);
        m_http.SetCaFile(nullptr);
        VmFixture::TearDown();
        EXPECT_EQ(m_http.LiveObjects(), 0);
    }

    std::u16string Url(const char *pszPath) { return W(m_server->Url(pszPath)); }

    KpVmHttpControl m_http;
    std::unique_ptr<HttpServer> m_server;
};

TEST_F(SoapChannelTest, TheEnvelopeWrapsTheOperation)
{
    auto pChannel = std::make_unique<CXRecordingChannel>();
    CXError error(&gstComponentDesc);
    IXHttpObject *pHttp = pChannel->GetHttpObject(&error);
    ASSERT_NE(pHttp, nullptr);
    CXWideBuffer answer;
    // The header and the parameters are passed as finished XML, so the caller has to escape them.
    // "S&amp;1" arrives in the body just as it was given, not escaped a second time.
    ASSERT_EQ(1, SoapCall(pChannel.get(), pHttp, &error, Url("/ok").c_str(),
                          u"<urn:SessionHeader><urn:sessionId>S&amp;1</urn:sessionId></urn:SessionHeader>",
                          "urn:query", u"<urn:queryString>a &lt; b</urn:queryString>", u"ignored", &answer));
    EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
    // The answer is the whole body as received. SoapCall does not mind that a "query" is answered
    // by a loginResponse; matching the two is the work of SoapParseResponse.
    EXPECT_EQ(Narrow(answer.Text()), kAnswer);
    EXPECT_EQ(pChannel->nReports, 0);

    auto requests = m_server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string body = requests[0].body;
    // The whole text is compared, including the blank after "urn:query". The "urn" and "sf"
    // namespaces come from the two settings made in SetUp, and the text passed as "ignored"
    // appears nowhere.
    EXPECT_EQ(body,
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/1999/XMLSchema\" "
              "xmlns:urn=\"urn:partner.example\" xmlns:sf=\"urn:sobject.example\"><SOAP-ENV:Header>"
              "<urn:SessionHeader><urn:sessionId>S&amp;1</urn:sessionId></urn:SessionHeader></SOAP-ENV:Header>"
              "<SOAP-ENV:Body><urn:query ><urn:queryString>a &lt; b</urn:queryString></urn:query>"
              "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    EXPECT_EQ(requests[0].Header("Content-Type"), "text/xml; charset=utf-8");
    // The action header is sent with an empty quoted value, two quote characters, and is not left
    // out.
    EXPECT_EQ(requests[0].Header("SOAPAction"), "\"\"");

    /* Python reads five namespace declarations, the header and the operation with its text. */
    std::string out;
    // A second XML parser checks the same body. Cutting at the first ">" leaves the root tag
    // alone, where SOAP-ENV, xsi, xsd, urn and sf make the five declarations; the escaped texts
    // must come back as "S&1" and "a < b".
    ASSERT_TRUE(kptest::RunPython(R"PY(
import sys, re, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
print(len(re.findall(rb'xmlns:[A-Za-z-]+="', data.split(b'>')[0])))
root = ET.fromstring(data)
S = '{http://schemas.xmlsoap.org/soap/envelope/}'
U = '{urn:partner.example}'
print(root.find(S + 'Header/' + U + 'SessionHeader/' + U + 'sessionId').text)
op = root.find(S + 'Body')[0]
print(op.tag, op.attrib, [c.tag for c in op], op[0].text)
)PY",
                                  body, out));
    EXPECT_EQ(out, "5\nS&1\n{urn:partner.example}query {} ['{urn:partner.example}queryString'] a < b\n");
}

TEST_F(SoapChannelTest, FaultsReachTheHookOnlyWhileTheErrorIsClear)
{
    CXRecordingChannel channel;
    CXError error(&gstComponentDesc);
    IXHttpObject *pHttp = channel.GetHttpObject(&error);
    ASSERT_NE(pHttp, nullptr);
    CXWideBuffer answer;

    /* An empty operation or URL sends nothing, raises nothing and reports nothing. */
    EXPECT_EQ(0, SoapCall(&channel, pHttp, &error, Url("/ok").c_str(), u"", "", u"", nullptr, &answer));
    EXPECT_EQ(0, SoapCall(&channel, pHttp, &error, u"", u"", "urn:login", u"", nullptr, &answer));
    EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
    EXPECT_EQ(channel.nReports, 0);
    EXPECT_TRUE(m_server->Requests().empty());

    /* A fault answered 500: the hook reads both parts. */
    EXPECT_EQ(0, SoapCall(&channel, pHttp, &error, Url("/fault").c_str(), u"", "urn:login", u"", nullptr, &answer));
    EXPECT_EQ(channel.nReports, 1);
    EXPECT_EQ(channel.fault, "sf:INVALID_LOGIN|Invalid username");
    CXSharedString raw;
    // The call returned 0, yet the raw answer can still be fetched from the HTTP object. It is
    // compared by its byte length, not up to a terminator.
    ASSERT_EQ(1, HttpGetAnswer(pHttp, &error, raw));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw.pbGet()), raw.cbLength()), kFault);

    /* An error set on entry: no report. */
    error.SetError(&gstComponentDesc, ERR_GGL_BAD_PARAMETER, u"1");
    EXPECT_EQ(0, SoapCall(&channel, pHttp, &error, Url("/fault").c_str(), u"", "urn:login", u"", nullptr, &answer));
    EXPECT_EQ(channel.nReports, 1);

    /* A refused connection: the object's error, and no report since it is set. */
    CXError refused(&gstComponentDesc);
    EXPECT_EQ(0, SoapCall(&channel, pHttp, &refused, u"https://127.0.0.1:1/x", u"", "urn:login", u"", nullptr,
                          &answer));
    EXPECT_EQ(refused.GetState(), DWORD(ERROR_STATE_ERROR));
    EXPECT_EQ(refused.GetSystemCode(), 7u /* libcurl: cannot connect */);
    EXPECT_EQ(channel.nReports, 1);

    /* Without the partner namespaces nothing is sent, and the error names the setting. */
    m_server->ClearLog();
    // Only one of the two namespaces is removed, which is enough to stop the call before it
    // reaches the server.
    DeleteSetting(GGL_SETTING_PARTNER_OBJECT_NAMESPACE);
    CXError missing(&gstComponentDesc);
    EXPECT_EQ(0, SoapCall(&channel, pHttp, &missing, Url("/ok").c_str(), u"", "urn:login", u"", nullptr, &answer));
    EXPECT_NE(Narrow(missing.GetMessageText()).find("PartnerObjectNamespace"), std::string::npos);
    EXPECT_TRUE(m_server->Requests().empty());
    EXPECT_EQ(channel.nReports, 1);
}

TEST_F(SoapChannelTest, TheAnswerElementIsFoundUnderTheBody)
{
    struct Case {
        const char *pszName;
        const char *pszAnswer;
        const char *pszOperation;
        bool bNode;
        DWORD dwError;
    } cases[] = {
        {"found", kAnswer, "login", true, 0},
        {"another operation", kAnswer, "logout", false, 0},
        {"no Body", "<Envelope><Header/></Envelope>", "login", false, 0},
        {"not XML", "<Envelope><Body>", "login", false, ERR_GGL_XML_ANSWER},
        {"empty", "", "login", false, ERR_GGL_XML_ANSWER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        CXError error(&gstComponentDesc);
        std::u16string answer = W(c.pszAnswer);
        IXXmlNode *pNode = SoapParseResponse(answer.c_str(), c.pszOperation, &error);
        EXPECT_EQ(pNode != nullptr, c.bNode);
        EXPECT_EQ(error.GetErrorId(), c.dwError);
        if (!pNode)
            continue;
        EXPECT_STREQ(pNode->GetLocalName(), "loginResponse");
        // The result and the response node each carry a reference, and both are released by the
        // test.
        IXXmlNode *pResult = pNode->FindChildElement("result", 0);
        ASSERT_NE(pResult, nullptr);
        pResult->Release();
        pNode->Release();
    }
}

// These tests need neither the machine nor a server, as the masking works on text alone.
TEST(SoapSecrets, PasswordsAndSessionIdsAreMasked)
{
    struct {
        const char16_t *pszIn;
        const char *pszOut;
    } cases[] = {
        {u"<urn:login ><urn:username>u</urn:username><urn:password>p&amp;w</urn:password></urn:login>",
         "<urn:login ><urn:username>u</urn:username><urn:password>********</urn:password></urn:login>"},
        {u"<urn:sessionId>S</urn:sessionId><sessionId>T</sessionId><x:sessionIdent>keep</x:sessionIdent>",
         "<urn:sessionId>********</urn:sessionId><sessionId>********</sessionId><x:sessionIdent>keep</x:sessionIdent>"},
        {u"<password/><password></password><password a=\"1\">s", "<password/><password></password><password a=\"1\">********"},
        {u"no markup <", "no markup <"},
        {u"<a.<sessionId x=\"1\">S</sessionId>", "<a.<sessionId x=\"1\">********</sessionId>"},
    };
    for (const auto &c : cases) {
        CXWideBuffer text(c.pszIn);
        // The buffer is changed in place, so a text that is still to be sent must be masked in a
        // copy.
        MaskSoapSecrets(text);
        EXPECT_EQ(Narrow(text.Text()), c.pszOut);
    }
}

TEST(SoapSecrets, EveryFormOfTheContentIsMaskedUpToTheEndTag)
{
    /* The opening tag (N stands for the element's name), the content, the end tag.  The
     * content always holds the secret's letters; the tags stay as they are. */
    struct Form {
        const char *pszName;
        const char *pszOpen;
        const char *pszContent;
        const char *pszClose;
    } const forms[] = {
        {"plain", "<N>", "S3cret", "</N>"},
        {"reference", "<N>", "S3&amp;cret", "</N>"},
        {"CDATA", "<N>", "<![CDATA[S3cret]]>", "</N>"},
        {"CDATA holding markup", "<N>", "<![CDATA[</N>S3cret]]>x", "</N>"},
        {"line feed in the tag", "<N\n>", "S3cret", "</N>"},
        {"CR LF in the tag", "<N\r\n>", "S3cret", "</N>"},
        {"tab and an attribute", "<N\tx=\"1\">", "S3cret", "</N>"},
        {"'>' in an attribute", "<N x='a>b' y=\"c>d\">", "S3cret", "</N>"},
        {"after a comment", "<N>", "<!-- note -->S3cret", "</N>"},
        {"before a comment", "<N>", "S3cret<!-- note -->", "</N>"},
        {"after a processing instruction", "<N>", "<?pi x?>S3cret", "</N>"},
        {"line ends around it", "<N>", "\r\n  S3cret\r\n", "</N>"},
        {"blanks in the end tag", "<N>", "S3cret", "</N \r\n>"},
        {"inside a child", "<N>", "<v>S3cret</v>", "</N>"},
        {"inside an element of its own name", "<N>", "<N>S3</N>cret", "</N>"},
        {"an empty element of its name first", "<N>", "<N/>S3cret", "</N>"},
        {"no end tag", "<N>", "S3cret", ""},
    };
    /* Each masked element, with and without a prefix. */
    const std::string names[] = {"password", "urn:password", "sessionId", "urn:sessionId", "sf:sessionId"};
    // Puts the element's name in place of each "N" in a tag. The search goes on behind the
    // inserted name, so letters of the name itself are not replaced again.
    auto named = [](std::string text, const std::string &name) {
        for (size_t at = text.find('N'); at != std::string::npos; at = text.find('N', at + name.size()))
            text.replace(at, 1, name);
        return text;
    };
    // Five names by seventeen forms make 85 texts; the trace line names the pair that failed.
    for (const std::string &name : names) {
        for (const Form &form : forms) {
            SCOPED_TRACE(name + ", " + form.pszName);
            const std::string open = named(form.pszOpen, name), close = named(form.pszClose, name);
            const std::string in = "<r><user>u</user>" + open + form.pszContent + close;
            // The sibling behind the element shows that the mask stops at the end tag. Without an
            // end tag the mask runs to the end of the text, so nothing is added there.
            const std::string after = *form.pszClose ? "<sessionIdent>kept</sessionIdent></r>" : "";
            CXWideBuffer text(W(in + after).c_str());
            MaskSoapSecrets(text);
            const std::string out = Narrow(text.Text());
            // The opening and closing tags must come back letter for letter, with their line ends,
            // blanks and attributes; only what stands between them is replaced.
            EXPECT_EQ(out, "<r><user>u</user>" + open + "********" + close + after);
            // Looks for "S3" and not the whole secret, because some forms split it: "S3&amp;cret"
            // would slip past a search for "S3cret".
            EXPECT_EQ(out.find("S3"), std::string::npos) << out;
        }
    }
}

} // namespace
