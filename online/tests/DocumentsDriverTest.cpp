/*
 * Documents as a program meets them: kp180ggl.dll loaded by the stand-in machine, a connection
 * made by its type row, a document listed by function 8 and exported by function 95 into a
 * device file, and files uploaded by function 9, against the loopback HTTPS server.  Requests
 * are judged by Python's readers (HttpRequestCheck.h).
 */
#include "GglDriverFixture.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kptest::Answer;
using kptest::HttpAnswer;
using kptest::Object;
using kptest::Text;

const char kList[] = "GET /feeds/documents/private/full";
const std::string kFeed = "<feed xmlns='http://www.w3.org/2005/Atom'><entry><id>d1</id><title>Report</title>"
                          "<content type='text/html' src='{{origin}}/export/d1'/></entry></feed>";

class DocumentsDriverTest : public kptest::GglDriverFixture {
protected:
    DocumentsDriverTest() : GglDriverFixture("documents", {u"LoginBaseUrl", u"BaseUrl3"}, true) {}

    std::string ReadFile(const char *pszName) const
    {
        std::ifstream in(m_root / pszName, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

/* An export answered with something else than the format asked for (a sign-in page under 200,
 * a PDF's type line followed by a page's) is refused with 600052 and the user's earlier file
 * stays as it was; the format's own type, plain bytes or no type at all are written. */
TEST_F(DocumentsDriverTest, AnExportThatIsNotTheFormatAskedForKeepsTheFile)
{
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const std::string pdf = "%PDF-1.4 the export";
    const struct {
        const char *pszLabel;
        Headers headers;
        std::string body;
        DWORD dwError;
    } cases[] = {
        {"a sign-in page", {{"Content-Type", "text/html; charset=UTF-8"}}, "<html>Sign in</html>", 600052},
        {"a pdf's type, then a page's", {{"Content-Type", "application/pdf"}, {"Content-Type", "text/html"}}, pdf, 600052},
        {"a spreadsheet", {{"Content-Type", "application/vnd.ms-excel"}}, pdf, 600052},
        {"the pdf", {{"Content-Type", "Application/PDF"}}, pdf, 0},
        {"plain bytes", {{"Content-Type", "application/octet-stream"}}, pdf, 0},
        {"no type", {}, pdf, 0},
    };
    for (const auto &c : cases) {
        std::ofstream(m_root / "report.pdf", std::ios::binary) << "the earlier copy";
        HttpAnswer answer = Answer(200, c.body);
        answer.headers = c.headers;
        m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                          {kList, {Answer(200, kFeed)}},
                          {"GET /export/d1", {answer}}});
        ASSERT_EQ(0u, Call(8, 0, {})) << c.pszLabel;
        IXVmArray *pDocuments = Handed<IXVmArray>();
        ASSERT_NE(nullptr, pDocuments) << c.pszLabel;
        IXLangVmFacing *pDocument = nullptr;
        ASSERT_TRUE(pDocuments->GetAt(&pDocument, 0, nullptr)) << c.pszLabel;
        EXPECT_EQ(c.dwError, Call(95, 0, {Object(reinterpret_cast<INT_PTR>(pDocument)), Text(u"\\report.pdf")}))
            << c.pszLabel;
        auto results = Results();
        ASSERT_EQ(1u, results.size()) << c.pszLabel;
        EXPECT_EQ(c.dwError ? 0 : 1, results[0].ab[0]) << c.pszLabel;
        EXPECT_EQ(c.dwError ? "the earlier copy" : c.body, ReadFile("report.pdf")) << c.pszLabel;
        pDocuments->Release(nullptr);
        m_server->ClearLog();
    }
}

/* The one piece of an empty file's resumable upload names no byte: its range is an asterisk
 * over the size 0 (RFC 7233), not "bytes 0--1/0". */
TEST_F(DocumentsDriverTest, AnEmptyFilesPieceNamesNoBytes)
{
    std::ofstream(m_root / "empty.txt", std::ios::binary).flush();
    HttpAnswer session = Answer(200, "");
    session.headers = {{"Location", "{{origin}}/upload/piece"}};
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {"POST /feeds/upload/create-session/default/private/full", {session}},
                      {"POST /upload/piece", {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'/>")}}});
    EXPECT_EQ(0u, Call(9, 1, {Text(u"\\empty.txt"), Text(u"en"), Text(u"fr")}));
    auto sent = Sent();
    ASSERT_EQ(2u, sent.size());
    kptest::RequestExpect piece;
    piece.path = "/upload/piece";
    piece.headerOrder = {"Content-Length: 0", "Content-Range: bytes */0"};
    EXPECT_EQ("", kptest::CheckRequest(sent[1], piece));
}

} // namespace
