/*
 * The documents list client against the loopback HTTPS server, every request judged by Python
 * (HttpRequestCheck.h): the listing URL for each combination of kinds, star, folder and text;
 * the export's format parameters and what it writes (byte for byte, replacing a file, making
 * missing folders) or raises; the simple upload (Slug, content type, body) and its refusals; the
 * resumable upload over a table of sizes, the session request's query and header order, each
 * piece checked against the file, a 503 sent again on the pinned test clock, a refused session,
 * a server that asks for more forever; a file too large for memory and one that reads short of
 * its size, each refused before anything is sent; the range line of a file past 4 GB; the
 * starred flag.
 */
#include "AddressSpaceLimit.h"
#include "ConnexionFixture.h"
#include "DocumentsClient.h"
#include "FrameworkXml.h"
#include "GglTypeRegistry.h"
#include "HttpRequestCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

using kptest::ConnexionFixture;
using kptest::HttpAnswer;
using kptest::HttpRequestRecord;
using kptest::RequestExpect;
using kptest::W;

namespace fs = std::filesystem;

namespace {

const char kLogin[] = "POST /accounts/ClientLogin";
const char kGoodLogin[] = "SID=s\nLSID=l\nAuth=T\n";
const char kFeed[] = "/feeds/documents/private/full";
const char kSession[] = "/feeds/upload/create-session/default/private/full";
const char kTwoDocuments[] = "<feed xmlns='http://www.w3.org/2005/Atom'><entry><id>d1</id><title>A</title></entry>"
                             "<entry><id>d2</id><title>B</title></entry></feed>";

using Pairs = std::vector<std::pair<std::string, std::string>>;

class DocumentsClientTest : public ConnexionFixture {
protected:
    void SetUp() override
    {
        ConnexionFixture::SetUp();
        pGglTypeDef(GGLT_DOCUMENT)->pfnStoreId(DWORD(7006));
        Account(m_connexion);
    }
    void TearDown() override
    {
        if (m_pDocument)
            m_pDocument->Release();
        for (const fs::path &p : m_files)
            fs::remove_all(p);
        KpCtl_ReleaseTestClock();
        KpCtl_SetReadEnd(nullptr, 0);
        ShutdownXmlManager();
        GglClearTypeIds();
        ConnexionFixture::TearDown();
    }

    /* A file of the device root with n bytes of a repeating pattern; its host path. */
    fs::path MakeFile(const std::string &name, size_t n)
    {
        fs::path p = kptest::OwnDeviceRoot() / name;
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; ++i)
            bytes[i] = char((i * 7 + i / 251) & 0xFF);
        std::ofstream(p, std::ios::binary) << bytes;
        m_files.push_back(p);
        return p;
    }

    /* A document loaded from an entry whose content src names the server. */
    void LoadDocument(const std::string &content)
    {
        const std::string entry = "<entry xmlns='http://www.w3.org/2005/Atom'><id>d1</id><title>Report</title>" + content +
                                  "<link rel='edit' href='" + Server().Url("/edit/d1") + "'/></entry>";
        IXXmlDocument *pDoc = XmlParseText(W(entry).c_str());
        ASSERT_NE(pDoc, nullptr);
        IXXmlNode *pRoot = pDoc->GetNode(0);
        m_pDocument = static_cast<gglDocument *>(DocumentFactory(pRoot, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
        pRoot->Release();
        pDoc->Release();
    }

    std::vector<HttpRequestRecord> Sent() const
    {
        std::vector<HttpRequestRecord> out;
        for (const HttpRequestRecord &r : m_pServer->Requests())
            if (r.path != "/accounts/ClientLogin")
                out.push_back(r);
        return out;
    }

    DWORD Upload(const WCHAR *pszFile, const WCHAR *pszSource, const WCHAR *pszTarget, int *pnResult = nullptr)
    {
        CXError error(&gstComponentDesc);
        int n = DocsUpload(&m_connexion, m_pCall, &error, pszFile, pszSource, pszTarget);
        if (pnResult)
            *pnResult = n;
        m_message = kptest::Narrow(error.GetMessageText());
        return error.GetErrorId();
    }

    gglConnexion m_connexion;
    gglDocument *m_pDocument = nullptr;
    std::vector<fs::path> m_files;
    std::string m_message;
};

TEST_F(DocumentsClientTest, TheListingUrlForKindsStarFolderAndText)
{
    const std::string folder = "/-/starred/{http:%2F%2Fschemas.google.com%2Fdocs%2F2007%2Ffolders%2Fe}";
    struct Case {
        int nFlags;
        const WCHAR *pszFolder, *pszQuery;
        std::string path;
        Pairs query;
    } const cases[] = {
        {0, nullptr, nullptr, kFeed, {}},
        {7, nullptr, nullptr, std::string(kFeed) + "/-/document%7Cpresentation%7Cspreadsheet", {}},
        {2, nullptr, nullptr, std::string(kFeed) + "/-/spreadsheet", {}},
        {3, nullptr, nullptr, std::string(kFeed) + "/-/document%7Cspreadsheet", {}},
        {8, u"\u00c9t\u00e9 2009", nullptr, std::string(kFeed) + folder + "%C3%89t%C3%A9%202009", {}},
        {0, u"x", nullptr, std::string(kFeed) + "/-/{http:%2F%2Fschemas.google.com%2Fdocs%2F2007%2Ffolders%2Fe}x", {}},
        {0, nullptr, u"budget 2009", kFeed, {{"q", "budget 2009"}}},
        {0, nullptr, u"", kFeed, {}},
    };
    for (const Case &c : cases) {
        Server().Script({{kLogin, {Answer(200, kGoodLogin)}}, {"GET " + c.path, {Answer(200, kTwoDocuments)}}});
        Server().ClearLog();
        CXError error(&gstComponentDesc);
        IXVmArray *pArray = DocsListFolder(&m_connexion, m_pCall, &error, c.nFlags, c.pszFolder, c.pszQuery);
        EXPECT_EQ(error.GetErrorId(), 0u) << c.path << kptest::Narrow(error.GetMessageText());
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u) << c.path;
        RequestExpect expect;
        expect.method = "GET";
        expect.path = c.path;
        expect.query = c.query;
        expect.headerOrder = {"Authorization: GoogleLogin auth=T"};
        EXPECT_EQ(kptest::CheckRequest(sent[0], expect), "") << c.path;
        ASSERT_NE(pArray, nullptr);
        EXPECT_EQ(pArray->Count(), 2);
        pArray->Release(m_pCall);
    }
}

TEST_F(DocumentsClientTest, AListingAnswerFromTheFixture)
{
    std::ifstream in(std::string(DOCS_FIXTURE_DIR) + "/list.xml", std::ios::binary);
    const std::string feed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(feed.empty());
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}}, {std::string("GET ") + kFeed, {Answer(200, feed)}}});
    CXError error(&gstComponentDesc);
    IXVmArray *pArray = DocsListFolder(&m_connexion, m_pCall, &error, 0, nullptr, nullptr);
    ASSERT_NE(pArray, nullptr) << kptest::Narrow(error.GetMessageText());
    ASSERT_EQ(pArray->Count(), 2);
    IXLangVmFacing *pFacing = nullptr;
    ASSERT_TRUE(pArray->GetAt(&pFacing, 0, nullptr));
    auto *pFirst = dynamic_cast<gglDocument *>(
        static_cast<CXXmlLanguageParts *>(static_cast<CXLanguageObjectBase *>(pFacing->NativeObject())));
    ASSERT_NE(pFirst, nullptr);
    EXPECT_TRUE(pFirst->IsStarred());
    EXPECT_EQ(kptest::Narrow(pFirst->GetContentSrc().c_str()),
              "https://docs.example/feeds/download/documents/Export?docID=d1");
    CXSharedString title;
    pFirst->GetChild("title", 0)->GetText(&title, &error);
    EXPECT_EQ(kptest::Narrow(title.pszText()), "Budget & plans");
    ASSERT_TRUE(pArray->GetAt(&pFacing, 1, nullptr));
    auto *pSecond = dynamic_cast<gglDocument *>(
        static_cast<CXXmlLanguageParts *>(static_cast<CXLanguageObjectBase *>(pFacing->NativeObject())));
    ASSERT_NE(pSecond, nullptr);
    EXPECT_FALSE(pSecond->IsStarred());
    EXPECT_EQ(pSecond->GetContentSrc(), u"");
    pArray->Release(m_pCall);
}

/* A listing answered 200 with a document that is not a feed (a sign-in page) is 600003 and no
 * array, not an empty list of documents. */
TEST_F(DocumentsClientTest, AListingAnsweredWithAnotherDocumentIsAnError)
{
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}},
                     {std::string("GET ") + kFeed,
                      {Answer(200, "<html xmlns='http://www.w3.org/1999/xhtml'><body>Sign in</body></html>")}}});
    CXError error(&gstComponentDesc);
    IXVmArray *pArray = DocsListFolder(&m_connexion, m_pCall, &error, 0, nullptr, nullptr);
    EXPECT_EQ(pArray, nullptr);
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_XML_ANSWER));
    if (pArray)
        pArray->Release(m_pCall);
}

TEST_F(DocumentsClientTest, AnAccountWithAPathInItStaysOneSegment)
{
    m_connexion.SetEmail(u"a/b?c#d@x.org");
    CXError error(&gstComponentDesc);
    const std::u16string url = DocsListUrl(0, u"f", m_connexion.Email(), m_pCall, &error);
    EXPECT_NE(url.find(u"folders%2Fa%2Fb%3Fc%23d@x.org}f"), std::u16string::npos) << kptest::Narrow(url.c_str());
}

TEST_F(DocumentsClientTest, ExportWritesTheBodyOrRaises)
{
    std::string body(70000, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char(i * 13);
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}},
                     {"GET /export/d1", {Answer(200, body), Answer(200, body), Answer(404, "no such document")}}});
    LoadDocument("<content type='text/html' src='" + Server().Url("/export/d1") + "'/>");
    const fs::path out = kptest::OwnDeviceRoot() / "out" / "deep" / "x.JPG";
    m_files.push_back(kptest::OwnDeviceRoot() / "out");
    fs::create_directories(out.parent_path().parent_path());
    std::ofstream(kptest::OwnDeviceRoot() / "out" / "old.txt") << "old";

    /* 200: the bytes into a file whose folders are made; ".JPG" asks for jpeg. */
    CXError error(&gstComponentDesc);
    EXPECT_EQ(DocsExport(&m_connexion, m_pCall, &error, m_pDocument, u"\\out\\deep\\x.JPG"), 1)
        << kptest::Narrow(error.GetMessageText());
    std::ifstream in(out, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == body) << written.size();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    RequestExpect expect;
    expect.path = "/export/d1";
    expect.query = Pairs{{"exportFormat", "jpeg"}, {"format", "jpeg"}};
    EXPECT_EQ(kptest::CheckRequest(sent[0], expect), "");

    /* No extension: neither parameter; an existing file is replaced. */
    std::ofstream(kptest::OwnDeviceRoot() / "out" / "plain", std::ios::binary) << std::string(200000, 'z');
    Server().ClearLog();
    EXPECT_EQ(DocsExport(&m_connexion, m_pCall, &error, m_pDocument, u"\\out\\plain"), 1);
    EXPECT_EQ(fs::file_size(kptest::OwnDeviceRoot() / "out" / "plain"), body.size());
    EXPECT_EQ(Sent().at(0).query, "");

    /* 404: 600052 with the status name and the body; nothing written. */
    CXError notFound(&gstComponentDesc);
    EXPECT_EQ(DocsExport(&m_connexion, m_pCall, &notFound, m_pDocument, u"\\out\\missing.pdf"), 0);
    EXPECT_EQ(notFound.GetErrorId(), 600052u);
    const std::string message = kptest::Narrow(notFound.GetMessageText());
    EXPECT_NE(message.find("HTTPNotFound"), std::string::npos) << message;
    EXPECT_NE(message.find("no such document"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(kptest::OwnDeviceRoot() / "out" / "missing.pdf"));
}

/* A store that fills part-way through the export (here a file-size limit of the process):
 * 600053 with the path, and the file that was there stays as it was, with no part of the
 * export beside it. */
TEST_F(DocumentsClientTest, AnExportCutByAFullStoreKeepsTheFileThatWasThere)
{
    const std::string body(70000, 'b');
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}}, {"GET /export/d1", {Answer(200, body)}}});
    LoadDocument("<content src='" + Server().Url("/export/d1") + "'/>");
    const fs::path folder = kptest::OwnDeviceRoot() / "kept";
    m_files.push_back(folder);
    fs::create_directories(folder);
    const std::string old(30000, 'z');
    std::ofstream(folder / "report.pdf", std::ios::binary) << old;

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 40000;
    void (*pfnSaved)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CXError error(&gstComponentDesc);
    const int nResult = DocsExport(&m_connexion, m_pCall, &error, m_pDocument, u"\\kept\\report.pdf");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, pfnSaved);

    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(error.GetErrorId(), 600053u);
    EXPECT_NE(kptest::Narrow(error.GetMessageText()).find("report.pdf"), std::string::npos);
    std::ifstream in(folder / "report.pdf", std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(now == old) << now.size() << " bytes";
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"report.pdf"});
}

TEST_F(DocumentsClientTest, ExportWithoutContentOrDestination)
{
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}}, {"GET /export/d1", {Answer(200, "data")}}});
    LoadDocument("");
    CXError error(&gstComponentDesc);
    EXPECT_EQ(DocsExport(&m_connexion, m_pCall, &error, m_pDocument, u"\\out.pdf"), 0);
    EXPECT_EQ(error.GetErrorId(), 600051u);
    EXPECT_TRUE(Sent().empty());
    m_pDocument->Release();
    m_pDocument = nullptr;

    /* A destination under a file cannot be created: 600053 with the path. */
    LoadDocument("<content src='" + Server().Url("/export/d1") + "'/>");
    MakeFile("blocker", 3);
    CXError error2(&gstComponentDesc);
    EXPECT_EQ(DocsExport(&m_connexion, m_pCall, &error2, m_pDocument, u"\\blocker\\out.pdf"), 0);
    EXPECT_EQ(error2.GetErrorId(), 600053u);
    EXPECT_NE(kptest::Narrow(error2.GetMessageText()).find("out.pdf"), std::string::npos);
}

TEST_F(DocumentsClientTest, ASimpleUploadAndItsRefusals)
{
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}},
                     {std::string("POST ") + kFeed, {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'/>"),
                                                     Answer(500, "broken")}}});
    const fs::path report = MakeFile("report.doc", 3000);
    int nResult = -1;
    EXPECT_EQ(Upload(u"\\report.doc", nullptr, nullptr, &nResult), 0u) << m_message;
    EXPECT_EQ(nResult, 1);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    RequestExpect expect;
    expect.method = "POST";
    expect.path = kFeed;
    expect.headerOrder = {"Authorization", "Slug: report.doc"};
    expect.absent = {"GData-Version", "X-HTTP-Method-Override"};
    std::ifstream in(report, std::ios::binary);
    expect.body = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kptest::CheckRequest(sent[0], expect), "");
    EXPECT_EQ(sent[0].Header("Content-Type"), "application/msword");

    /* Not 201: false and 600005. */
    EXPECT_EQ(Upload(u"\\report.doc", nullptr, nullptr, &nResult), 600005u);
    EXPECT_EQ(nResult, 0);

    /* Refused before anything is sent or opened. */
    Server().ClearLog();
    MakeFile("tool.exe", 10);
    MakeFile("two\nlines.doc", 10);
    struct Case {
        const WCHAR *pszPath;
        DWORD dwError;
    } const cases[] = {{u"\\tool.exe", 600009}, {u"\\absent.doc", 600008}, {u"\\folder.txt", 600010},
                       /* No device file name holds a line break: the device refuses the name, so the
                        * file cannot be opened. */
                       {u"\\two\nlines.doc", 600008}};
    /* A path that exists but cannot be read as a file. */
    fs::create_directories(kptest::OwnDeviceRoot() / "folder.txt");
    m_files.push_back(kptest::OwnDeviceRoot() / "folder.txt");
    for (const Case &c : cases) {
        EXPECT_EQ(Upload(c.pszPath, nullptr, nullptr), c.dwError);
        EXPECT_TRUE(Sent().empty());
    }
}

TEST_F(DocumentsClientTest, AFileTooLargeForMemorySendsNothing)
{
    /* Either upload reads the whole file first: a file whose block the system refuses is 600010
     * with the path before anything is sent. */
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}},
                     {std::string("POST ") + kFeed, {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'/>")}},
                     {std::string("POST ") + kSession, {Answer(200, "", {{"Location", "{{origin}}/upload/s1"}})}}});
    /* A sparse file far larger than memory, read under a ceiling on the address space so that
     * the block is refused whatever the system's overcommit policy.  Not under the address
     * sanitizer, which stops the program on such a request: the normal build runs it. */
    if (kptest::bSanitizedBuild())
        GTEST_SKIP() << "a run that cannot be refused memory";
    const fs::path hugeFile = kptest::OwnDeviceRoot() / "huge.txt";
    std::ofstream(hugeFile, std::ios::binary) << "x";
    m_files.push_back(hugeFile);
    std::error_code ec;
    fs::resize_file(hugeFile, uintmax_t(8) << 40, ec);
    if (ec)
        GTEST_SKIP() << "no sparse file of 8 TB here: " << ec.message();
    Server().ClearLog();
    for (bool bResumable : {false, true}) {
        int nResult = -1;
        kptest::CXAddressSpaceLimit ceiling(size_t(1) << 30);
        ASSERT_TRUE(ceiling.bSet());
        EXPECT_EQ(Upload(u"\\huge.txt", bResumable ? u"en" : nullptr, bResumable ? u"fr" : nullptr, &nResult),
                  600010u)
            << m_message;
        EXPECT_EQ(nResult, 0);
        EXPECT_NE(m_message.find("huge.txt"), std::string::npos) << m_message;
        EXPECT_TRUE(Sent().empty());
    }
}

TEST_F(DocumentsClientTest, AFileThatReadsShortOfItsSizeSendsNothing)
{
    /* Either upload reads the whole file first: a file that ends sooner than its size said (cut
     * by another writer meanwhile) is 600010 with the path, and no part of it is sent. */
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}},
                     {std::string("POST ") + kFeed, {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'/>")}},
                     {std::string("POST ") + kSession, {Answer(200, "", {{"Location", "{{origin}}/upload/s1"}})}},
                     {"POST /upload/s1", {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'/>")}}});
    MakeFile("cut.txt", 1000);
    for (bool bResumable : {false, true}) {
        for (UINT64 nEnd : {UINT64(0), UINT64(999)}) {
            ASSERT_TRUE(KpCtl_SetReadEnd(u"\\cut.txt", nEnd));
            Server().ClearLog();
            int nResult = -1;
            EXPECT_EQ(Upload(u"\\cut.txt", bResumable ? u"en" : nullptr, bResumable ? u"fr" : nullptr, &nResult),
                      600010u)
                << nEnd << " " << m_message;
            EXPECT_EQ(nResult, 0);
            EXPECT_NE(m_message.find("\\cut.txt"), std::string::npos) << m_message;
            EXPECT_TRUE(Sent().empty()) << nEnd;
        }
        /* The same file read whole goes. */
        KpCtl_SetReadEnd(nullptr, 0);
        Server().ClearLog();
        EXPECT_EQ(Upload(u"\\cut.txt", bResumable ? u"en" : nullptr, bResumable ? u"fr" : nullptr), 0u) << m_message;
        EXPECT_FALSE(Sent().empty());
    }
}

TEST_F(DocumentsClientTest, ResumableUploadsOverATableOfSizes)
{
    struct Case {
        size_t nSize;
        std::vector<int> statuses; /* the answers to the pieces, in order */
        std::vector<std::string> ranges;
        DWORD dwError;
    } const cases[] = {
        {1100000, {308, 308, 201}, {"0-524287", "524288-1048575", "1048576-1099999"}, 0},
        {524288, {201}, {"0-524287"}, 0},
        {1000, {503, 201}, {"0-999", "0-999"}, 0},
        {1000, {308, 308, 308}, {"0-999"}, 600005},
    };
    for (const Case &c : cases) {
        const fs::path file = MakeFile("big.txt", c.nSize);
        std::vector<HttpAnswer> pieces;
        for (int n : c.statuses)
            pieces.push_back(Answer(n, n == 201 ? "<entry xmlns='http://www.w3.org/2005/Atom'/>" : "more",
                                    {{"Location", "{{origin}}/upload/s1"}}));
        Server().Script({{kLogin, {Answer(200, kGoodLogin)}},
                         {std::string("POST ") + kSession, {Answer(200, "", {{"Location", "{{origin}}/upload/s1"}})}},
                         {"POST /upload/s1", pieces}});
        Server().ClearLog();
        KpCtl_SetTestClock(1000, 1230000000);
        int nResult = -1;
        EXPECT_EQ(Upload(u"\\big.txt", u"en", u"fr", &nResult), c.dwError) << c.nSize << " " << m_message;
        EXPECT_EQ(nResult, c.dwError ? 0 : 1);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1 + c.ranges.size()) << c.nSize;
        RequestExpect session;
        session.method = "POST";
        session.path = kSession;
        session.query = Pairs{{"sourceLanguage", "en"}, {"targetLanguage", "fr"}};
        session.after = "Authorization";
        session.linesAfter = {"GData-Version: 3.0", "Content-Type: application/atom+xml",
                              "Content-Length: " + std::to_string(sent[0].body.size()),
                              "X-Upload-Content-Type: text/plain", "X-Upload-Content-Length: " + std::to_string(c.nSize)};
        session.atom = kptest::AtomExpect{"entry", {{"title", "big.txt"}}, {}};
        EXPECT_EQ(kptest::CheckRequest(sent[0], session), "") << c.nSize;
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            RequestExpect piece;
            piece.path = "/upload/s1";
            piece.after = "Authorization";
            piece.linesAfter = {"GData-Version: 3.0", "Content-Length: " + std::to_string(sent[1 + i].body.size()),
                                "Content-Type: text/plain",
                                "Content-Range: bytes " + c.ranges[i] + "/" + std::to_string(c.nSize),
                                "X-HTTP-Method-Override: PUT"};
            piece.absent = {"Transfer-Encoding"};
            /* The caller's Content-Type line replaced the HTTP object's own. */
            const std::string &headers = sent[1 + i].headers;
            size_t nTypes = 0;
            for (size_t at = headers.find("Content-Type:"); at != std::string::npos; at = headers.find("Content-Type:", at + 1))
                ++nTypes;
            EXPECT_EQ(nTypes, 1u) << headers;
            piece.rangeFile = file.string();
            EXPECT_EQ(kptest::CheckRequest(sent[1 + i], piece), "") << c.nSize << " piece " << i;
        }
        if (c.dwError) {
            EXPECT_NE(m_message.find("HTTPResumeIncomplete"), std::string::npos) << m_message;
        }
        KpCtl_ReleaseTestClock();
    }
}

TEST_F(DocumentsClientTest, RetriesOfAnUnavailableServerAndARefusedSession)
{
    const fs::path file = MakeFile("doc.txt", 100);
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}},
                     {std::string("POST ") + kSession, {Answer(200, "", {{"Location", "{{origin}}/upload/s2"}})}},
                     {"POST /upload/s2", {Answer(503, "busy", {{"Location", "{{origin}}/upload/s2"}})}}});
    KpCtl_SetTestClock(1000, 1230000000);
    EXPECT_EQ(Upload(u"\\doc.txt", nullptr, u"fr"), 600005u);
    EXPECT_NE(m_message.find("busy"), std::string::npos) << m_message;
    EXPECT_EQ(Sent().size(), 1u + 4u) << "the piece and three more sends";
    DWORD adwSleeps[8] = {};
    ASSERT_EQ(KpCtl_GetSleeps(adwSleeps, 8), 3u);
    EXPECT_EQ(adwSleeps[0], 1000u);
    EXPECT_EQ(adwSleeps[1], 2000u);
    EXPECT_EQ(adwSleeps[2], 4000u);

    /* A session answered 403: no piece, 600005 for that answer. */
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}}, {std::string("POST ") + kSession, {Answer(403, "no")}}});
    Server().ClearLog();
    EXPECT_EQ(Upload(u"\\doc.txt", nullptr, u"fr"), 600005u);
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(DocumentsClientTest, TheSessionTitleIsEscaped)
{
    /* '<' and '>' are no characters of a device file name; '&' and ';' are, and an entity
     * written into the name must reach the server as text, not as markup. */
    MakeFile("a&b&lt;c.txt", 10);
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}},
                     {std::string("POST ") + kSession, {Answer(200, "", {{"Location", "{{origin}}/upload/s4"}})}},
                     {"POST /upload/s4", {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'/>")}}});
    EXPECT_EQ(Upload(u"\\a&b&lt;c.txt", nullptr, u"fr"), 0u) << m_message;
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    RequestExpect session;
    session.query = Pairs{{"targetLanguage", "fr"}};
    session.atom = kptest::AtomExpect{"entry", {{"title", "a&b&lt;c.txt"}}, {}};
    EXPECT_EQ(kptest::CheckRequest(sent[0], session), "");
}

TEST_F(DocumentsClientTest, TheSessionTitleCarriesOnlyWhatXmlMay)
{
    /* A file name may hold characters XML 1.0 cannot carry: each becomes U+FFFD, as in every
     * body the component writes, and the body stays a document Python's reader takes. */
    struct Case {
        const char16_t *pszDevice; /* the name the program gives */
        const char *pszHost;       /* the host file holding the bytes */
        const char *pszTitle;      /* the title text read back */
    } cases[] = {
        {u"\\a\xFFFE" u"b.txt", "a\xEF\xBF\xBE" "b.txt", "a\xEF\xBF\xBD" "b.txt"},
        {u"\\a\xFFFF" u"b.txt", "a\xEF\xBF\xBF" "b.txt", "a\xEF\xBF\xBD" "b.txt"},
        {u"\\a\xD800" u"b.txt", "a\xEF\xBF\xBD" "b.txt", "a\xEF\xBF\xBD" "b.txt"},
        {u"\\a\xDC00" u"b.txt", "a\xEF\xBF\xBD" "b.txt", "a\xEF\xBF\xBD" "b.txt"},
        {u"\\\xD83D\xDE00];]]&amp;'%41.txt", "\xF0\x9F\x98\x80];]]&amp;'%41.txt",
         "\xF0\x9F\x98\x80];]]&amp;'%41.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszHost);
        MakeFile(c.pszHost, 10);
        Server().ClearLog();
        Server().Script({{kLogin, {Answer(200, kGoodLogin)}},
                         {std::string("POST ") + kSession, {Answer(200, "", {{"Location", "{{origin}}/upload/s5"}})}},
                         {"POST /upload/s5", {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'/>")}}});
        EXPECT_EQ(Upload(c.pszDevice, nullptr, u"fr"), 0u) << m_message;
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 2u);
        RequestExpect session;
        session.query = Pairs{{"targetLanguage", "fr"}};
        session.atom = kptest::AtomExpect{"entry", {{"title", c.pszTitle}}, {}};
        EXPECT_EQ(kptest::CheckRequest(sent[0], session), "");
    }
}

TEST_F(DocumentsClientTest, TheSlugCarriesTheNameAsData)
{
    /* Names a device file may have, shaped as escapes, header lines, quotes, SQL and MIME
     * boundaries: the request the loopback server received has one Slug line holding the name
     * as written and no header the name spelt. */
    const char *names[] = {"a%0D%0AX-Injected 1.doc", "%0AX-Injected%3A 1.doc", "q'uote;.doc", "--=_boundary.doc",
                           "x' OR '1'='1.doc", "]]&amp;.doc"};
    for (const char *pszName : names) {
        SCOPED_TRACE(pszName);
        MakeFile(pszName, 5);
        Server().ClearLog();
        Server().Script({{kLogin, {Answer(200, kGoodLogin)}},
                         {std::string("POST ") + kFeed, {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'/>")}}});
        const std::string device = std::string("\\") + pszName;
        EXPECT_EQ(Upload(std::u16string(device.begin(), device.end()).c_str(), nullptr, nullptr), 0u) << m_message;
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        RequestExpect expect;
        expect.headerOrder = {std::string("Slug: ") + pszName};
        expect.absent = {"X-Injected"};
        EXPECT_EQ(kptest::CheckRequest(sent[0], expect), "");
    }
}

TEST_F(DocumentsClientTest, RangeLinesPastFourGigabytes)
{
    const int64_t nSize = 5000000000LL;
    EXPECT_EQ(kptest::Narrow(DocsRangeLine(4999737856LL, nSize - 4999737856LL, nSize).c_str()),
              "Content-Range: bytes 4999737856-4999999999/5000000000");
    EXPECT_EQ(kptest::Narrow(DocsRangeLine(0, DOCS_PIECE, nSize).c_str()), "Content-Range: bytes 0-524287/5000000000");
}

TEST_F(DocumentsClientTest, TheStarredFlagQueuesNothing)
{
    LoadDocument("<category scheme='http://schemas.google.com/g/2005/labels' term='x' label='viewed'/>");
    EXPECT_FALSE(m_pDocument->IsStarred());
    m_pDocument->SetStarred(true);
    m_pDocument->SetStarred(true);
    EXPECT_TRUE(m_pDocument->IsStarred());
    EXPECT_EQ(m_pDocument->FindChild("category")->Count(), 2u);
    m_pDocument->SetStarred(false);
    EXPECT_FALSE(m_pDocument->IsStarred());
    EXPECT_EQ(m_pDocument->FindChild("category")->Count(), 1u);
    EXPECT_EQ(m_pDocument->PendingChanges().Count(), 0u);
}

TEST_F(DocumentsClientTest, DeleteSendsTheOverrideToTheEditLink)
{
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}}, {"POST /edit/d1", {Answer(200, "")}}});
    LoadDocument("");
    /* A change the program queued is dropped: only the delete goes. */
    m_pDocument->SetChildText("title", u"Renamed");
    m_pDocument->QueueSave();
    VmCallFrame frame{};
    frame.pCall = m_pCall;
    CXError error(&gstComponentDesc);
    EXPECT_EQ(DocsDeleteDocument(&m_connexion, &frame, &error, m_pDocument), 1) << kptest::Narrow(error.GetMessageText());
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    RequestExpect expect;
    expect.method = "POST";
    expect.path = "/edit/d1";
    expect.after = "Authorization";
    expect.linesAfter = {"X-HTTP-Method-Override: DELETE"};
    expect.body = "dummy=0";
    EXPECT_EQ(kptest::CheckRequest(sent[0], expect), "");

    /* A document never sent: 600028, nothing sent. */
    Server().ClearLog();
    IXXmlElement *pNew = DocumentFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry");
    CXError error2(&gstComponentDesc);
    EXPECT_EQ(DocsDeleteDocument(&m_connexion, &frame, &error2, static_cast<gglDocument *>(pNew->GetOuter())), 0);
    EXPECT_EQ(error2.GetErrorId(), 600028u);
    EXPECT_TRUE(Sent().empty());
    pNew->GetOuter()->Release();
}

TEST_F(DocumentsClientTest, TheServerRefusesTwoContentLengthLines)
{
    /* The test server's own rule, which the session request's explicit length must not trip. */
    const fs::path file = MakeFile("one.txt", 10);
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}},
                     {std::string("POST ") + kSession, {Answer(200, "", {{"Location", "{{origin}}/upload/s3"}})}},
                     {"POST /upload/s3", {Answer(201, "<entry xmlns='http://www.w3.org/2005/Atom'/>")}}});
    EXPECT_EQ(Upload(u"\\one.txt", nullptr, u"fr"), 0u) << m_message;
    for (const HttpRequestRecord &r : Sent())
        EXPECT_EQ(r.refused, "") << r.path;
}

} // namespace

/* An export answered 200 with a content-coded body (never asked for): valid gzip, gzip cut
 * short, a coding this side does not know.  The bytes are not the document: 600052 naming the
 * coding, and the file that was there stays as it was. */
TEST_F(DocumentsClientTest, AContentCodedExportIsRefusedAndKeepsTheFile)
{
    const std::string gzip("\x1F\x8B\x08\x00\xD7\xF3\x23\x6B\x02\xFF\x0B\x70\x71\xD3\x35\xD4\x33\x51\x48\xC9"
                           "\x4F\x2E\xCD\x4D\xCD\x2B\x51\x48\xCA\x4F\xA9\x04\x00\xFC\xA6\x91\xF1\x15\x00\x00\x00",
                           41);
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"gzip", gzip}, {"x-gzip", gzip.substr(0, 20)}, {" BR ", "%PDF-1.4 plain"}};
    std::vector<HttpAnswer> script;
    for (const auto &answer : answers)
        script.push_back(Answer(200, answer.second, {{"Content-Encoding", answer.first}}));
    script.push_back(Answer(200, "%PDF-1.4 plain", {{"Content-Encoding", "identity"}}));
    Server().Script({{kLogin, {Answer(200, kGoodLogin)}}, {"GET /export/d1", script}});
    LoadDocument("<content type='text/html' src='" + Server().Url("/export/d1") + "'/>");
    const fs::path out = kptest::OwnDeviceRoot() / "coded.pdf";
    m_files.push_back(out);
    std::ofstream(out, std::ios::binary) << "before";
    auto read = [&] {
        std::ifstream in(out, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.first);
        CXError error(&gstComponentDesc);
        EXPECT_EQ(DocsExport(&m_connexion, m_pCall, &error, m_pDocument, u"\\coded.pdf"), 0);
        EXPECT_EQ(error.GetErrorId(), 600052u);
        const std::string message = kptest::Narrow(error.GetMessageText());
        EXPECT_NE(message.find("Content-Encoding"), std::string::npos) << message;
        EXPECT_EQ(read(), "before");
    }
    /* "identity" is the body itself. */
    CXError error(&gstComponentDesc);
    EXPECT_EQ(DocsExport(&m_connexion, m_pCall, &error, m_pDocument, u"\\coded.pdf"), 1)
        << kptest::Narrow(error.GetMessageText());
    EXPECT_EQ(read(), "%PDF-1.4 plain");
}
