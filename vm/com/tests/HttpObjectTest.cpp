/*
 * The machine's "HTTP" object, made by the factory and driven against a loopback server: the
 * factory's version rule, GET and POST with the final answer's parts, header lines checked
 * before anything leaves, certificates always verified, redirects and proxies left alone,
 * time-outs, one connection for many sends, the failure record, the send log that never
 * shows an "Authorization" value, the maximum body size, announced or reached as the bytes
 * arrive, the ceiling on an answer's header lines and answers whose lengths disagree.
 */
#include "VmTestEnvironment.h"

#include "HttpFixture.h"
#include "kpvmhttp.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kptest::HttpAnswer;
using kptest::HttpServer;

kptest::HttpCertificates &Certs()
{
    static kptest::HttpCertificates s_certs;
    return s_certs;
}

/* Drops a value's reference to its string, as the machine does: a body may be shared with the
 * object that received it, so the last holder frees it. */
void DropContent(BYTE *pContent)
{
    if (!pContent)
        return;
    auto *pHeader = reinterpret_cast<STSharedStringHeader *>(pContent - sizeof(STSharedStringHeader));
    if (__atomic_sub_fetch(&pHeader->nRefCount, 1, __ATOMIC_ACQ_REL) <= 0)
        StringAllocator()->nFree(pContent);
}

/* A value the object made, as bytes; the value's reference is dropped. */
std::string TakeValue(const STVmValue &value)
{
    BYTE *pContent = nullptr;
    std::memcpy(&pContent, value.abPayload, sizeof pContent);
    if (!pContent)
        return "";
    STSharedStringHeader header;
    std::memcpy(&header, pContent - sizeof header, sizeof header);
    std::string out(reinterpret_cast<const char *>(pContent), header.dwLength);
    DropContent(pContent);
    return out;
}

KpVmHttpControl &Http()
{
    static KpVmHttpControl s_http;
    static bool s_bound = s_http.Bind(LoadLibraryW(HTTP_MODULE_PATH));
    (void)s_bound;
    return s_http;
}

IXLibShop *Shop() { return reinterpret_cast<IXLibShop *>(nService(VMSERVICE_OBJECT_FACTORY)); }

std::u16string W(const std::string &text) { return std::u16string(text.begin(), text.end()); }

std::string Narrow(const WCHAR *psz)
{
    std::string out;
    for (; psz && *psz; ++psz)
        out += *psz < 0x80 ? char(*psz) : '?';
    return out;
}

std::vector<STVmHttpSend> SendLog()
{
    std::vector<STVmHttpSend> sends(size_t(Http().GetSendLog(nullptr, 0)));
    sends.resize(size_t(Http().GetSendLog(sends.data(), int(sends.size()))));
    return sends;
}

/* A body record over a shared string of the machine's allocator. */
class Body {
public:
    Body(const std::string &bytes, WORD wType)
    {
        StringAllocator()->nAllocate(&m_pContent, DWORD(bytes.size()), SHARED_STRING_ALLOC_LIMIT);
        std::memcpy(m_pContent, bytes.data(), bytes.size());
        STSharedStringHeader header;
        std::memcpy(&header, m_pContent - sizeof header, sizeof header);
        header.dwLength = DWORD(bytes.size());
        std::memcpy(m_pContent - sizeof header, &header, sizeof header);
        m_record.pContent = m_pContent;
        m_record.wType = wType;
    }
    ~Body() { StringAllocator()->nFree(m_pContent); }
    const STHttpBody *Record() const { return &m_record; }

private:
    BYTE *m_pContent = nullptr;
    STHttpBody m_record{};
};

/* A loopback server on a raw socket, for answers the scripted server does not write (interim
 * answers, bodies without a length, short bodies): each connection's first request gets the
 * next text, then the server closes its side. */
class RawServer {
public:
    explicit RawServer(std::vector<std::string> answers) : m_answers(std::move(answers))
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t cb = sizeof addr;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&addr), cb) != 0 || listen(m_fd, 4) != 0)
            return;
        getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &cb);
        m_nPort = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~RawServer()
    {
        if (m_fd >= 0)
            shutdown(m_fd, SHUT_RDWR); /* a server still waiting in accept gives up */
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    int Port() const { return m_nPort; }
    std::string Url(const char *pszPath) const { return "http://127.0.0.1:" + std::to_string(m_nPort) + pszPath; }

private:
    void Serve()
    {
        for (const std::string &answer : m_answers) {
            int client = accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
            /* The request was read whole (a GET), so closing loses nothing: the client may
             * keep its side open as long as it likes. */
            send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            shutdown(client, SHUT_WR);
            close(client);
        }
    }

    std::vector<std::string> m_answers;
    int m_fd = -1;
    int m_nPort = 0;
    std::thread m_thread;
};

class HttpObjectTest : public VmTest {
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        ASSERT_TRUE(Certs().Ok()) << "openssl could not make the certificates";
        m_pObject = static_cast<IXHttpObject *>(Shop()->CreateObjectEx(
            HTTP_OBJECT_CLASS, HTTP_OBJECT_MODULE, HTTP_OBJECT_VERSION, 1, HTTP_OBJECT_NAME, 60, nullptr));
        ASSERT_NE(m_pObject, nullptr);
        ASSERT_NE(Http().LiveObjects, nullptr);
        Http().ClearSendLog();
        Http().SetCaFile(Certs().CaFile().c_str());
        Http().SetTimeouts(0, 0);
        Http().SetMaxBody(0);
        Http().FailSends(FALSE);
    }
    void TearDown() override
    {
        if (m_pObject)
            m_pObject->Release();
        EXPECT_EQ(Http().LiveObjects(), 0);
        Http().SetCaFile(nullptr);
        Http().SetTimeouts(0, 0);
        Http().SetMaxBody(0);
        VmTest::TearDown();
    }

    int Get(const std::string &url, const std::string &headers = "")
    {
        return m_pObject->Send(W(url).c_str(), u"", W(headers).c_str(), nullptr, u"", u"", u"");
    }
    int Post(const std::string &url, const Body &body, const std::string &type, const std::string &headers = "")
    {
        return m_pObject->Send(W(url).c_str(), u"", W(headers).c_str(), body.Record(), W(type).c_str(), u"", u"");
    }
    /* Part 1 as ASCII text, part 2 as bytes; "<none>" when the part cannot be read. */
    std::string Part(int nPart)
    {
        STVmValue value{};
        if (!m_pObject->GetResultPart(&value, nPart))
            return "<none>";
        BYTE *pContent = nullptr;
        std::memcpy(&pContent, value.abPayload, sizeof pContent);
        STSharedStringHeader header;
        std::memcpy(&header, pContent - sizeof header, sizeof header);
        std::string out;
        if (nPart == HTTP_PART_HEADERS) {
            EXPECT_EQ(value.wType, VMTYPE_TEXT);
            for (DWORD i = 0; i + 1 < header.dwLength; i += 2)
                out += char(pContent[i]);
        } else {
            EXPECT_EQ(value.wType, VMTYPE_BINARY);
            out.assign(reinterpret_cast<const char *>(pContent), header.dwLength);
        }
        DropContent(pContent);
        return out;
    }

    IXHttpObject *m_pObject = nullptr;
};

TEST_F(HttpObjectTest, TheFactoryMakesVersionOneOnly)
{
    for (DWORD dwVersion : {0u, 2u, 8u})
        EXPECT_EQ(Shop()->CreateObjectEx(HTTP_OBJECT_CLASS, HTTP_OBJECT_MODULE, dwVersion, 1, HTTP_OBJECT_NAME, 60,
                                         nullptr),
                  nullptr)
            << dwVersion;
    auto *pSecond = static_cast<IXHttpObject *>(Shop()->CreateObjectEx(
        HTTP_OBJECT_CLASS, HTTP_OBJECT_MODULE, HTTP_OBJECT_VERSION, 1, HTTP_OBJECT_NAME, 60, nullptr));
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(Http().LiveObjects(), 2);
    pSecond->Release();
    EXPECT_EQ(Http().LiveObjects(), 1);
}

TEST_F(HttpObjectTest, GetAndPostHandBackTheFinalAnswer)
{
    HttpServer server(Certs(), true);
    ASSERT_NE(server.Port(), 0);
    const std::string bytes("a\0b\r\n\xff", 6);
    server.Script({{"GET /feed", {{200, {{"X-One", "1"}}, bytes}}},
                   {"POST /feed", {{201, {{"Location", "/feed/7"}}, "made"}}}});

    ASSERT_EQ(Get(server.Url("/feed?q=1"), "GData-Version: 2\nX-Two: two\r\n"), 1);
    std::string head = Part(HTTP_PART_HEADERS);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("X-One: 1\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
    EXPECT_EQ(Part(HTTP_PART_BODY), bytes);

    Body binary(std::string("<x>\0</x>", 8), VMTYPE_BINARY);
    ASSERT_EQ(Post(server.Url("/feed"), binary, "application/atom+xml"), 1);
    EXPECT_EQ(Part(HTTP_PART_HEADERS).rfind("HTTP/1.1 201 Created\r\n", 0), 0u);
    Body text("a=1&b=2", VMTYPE_TEXT8);
    ASSERT_EQ(Post(server.Url("/feed"), text, "application/x-www-form-urlencoded"), 1);
    EXPECT_EQ(Part(HTTP_PART_BODY), "made");

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, "q=1");
    EXPECT_EQ(requests[0].Header("GData-Version"), "2");
    EXPECT_EQ(requests[0].Header("X-Two"), "two");
    EXPECT_LT(requests[0].headers.find("GData-Version"), requests[0].headers.find("X-Two"));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, std::string("<x>\0</x>", 8));
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/atom+xml");
    EXPECT_EQ(requests[2].body, "a=1&b=2");
    EXPECT_EQ(requests[2].Header("Content-Type"), "application/x-www-form-urlencoded");
    /* Each send replaced the last one's answer. */
    EXPECT_EQ(Part(HTTP_PART_BODY), "made");
}

TEST_F(HttpObjectTest, ABadHeaderLineSendsNothing)
{
    HttpServer server(Certs(), true);
    ASSERT_NE(server.Port(), 0);
    const char *bad[] = {"A: b\rC: d", "NoColon", ": empty name", "A: 1\r\nX-Secret-Value\r\n", "A: 1\r\r\n"};
    for (const char *headers : bad) {
        EXPECT_EQ(Get(server.Url("/x"), headers), 0) << headers;
        const STHttpFailure *pFailure = m_pObject->GetError();
        EXPECT_EQ(pFailure->dwState, HTTP_FAILURE_STATE);
        EXPECT_EQ(pFailure->dwCode, HTTP_FAIL_BAD_HEADER);
        EXPECT_EQ(Narrow(pFailure->pszText).find("Secret"), std::string::npos);
        EXPECT_EQ(Part(HTTP_PART_HEADERS), "<none>");
    }
    const char *badUrls[] = {"", "ftp://127.0.0.1/x", "file:///etc/passwd", "https://127.0.0.1/a b",
                             "https://127.0.0.1/a\r\nX: y"};
    for (const char *url : badUrls)
        EXPECT_EQ(Get(url), 0) << url;
    EXPECT_TRUE(server.Requests().empty());
    /* A failure is cleared by the next call that works. */
    ASSERT_EQ(Get(server.Url("/x")), 1);
    EXPECT_EQ(m_pObject->GetError()->dwState, 0u);
    EXPECT_EQ(Narrow(m_pObject->GetError()->pszText), "");
}

TEST_F(HttpObjectTest, CertificatesAreAlwaysChecked)
{
    struct Case {
        const char *pszCert;
        bool bTrustFile;
        bool bSent;
    } cases[] = {
        {"trusted", true, true},
        {"trusted", false, false},  /* a CA file without it */
        {"othername", true, false}, /* trusted, but for another name */
        {"untrusted", true, false},
    };
    for (const Case &c : cases) {
        HttpServer server(Certs(), true, c.pszCert);
        ASSERT_NE(server.Port(), 0);
        Http().SetCaFile((c.bTrustFile ? Certs().CaFile() : Certs().Cert("untrusted")).c_str());
        EXPECT_EQ(Get(server.Url("/x"), "Authorization: GoogleLogin auth=TOKEN\r\n"), c.bSent ? 1 : 0)
            << c.pszCert;
        if (!c.bSent) {
            const STHttpFailure *pFailure = m_pObject->GetError();
            EXPECT_EQ(pFailure->dwState, HTTP_FAILURE_STATE);
            EXPECT_GT(pFailure->dwCode, 0u);
            EXPECT_LT(pFailure->dwCode, 100u);
            EXPECT_NE(Narrow(pFailure->pszText), "");
            EXPECT_EQ(Narrow(pFailure->pszText).find("TOKEN"), std::string::npos);
        }
        EXPECT_EQ(server.Requests().size(), c.bSent ? 1u : 0u) << c.pszCert;
    }
    /* The file named in the environment is trusted when the control names none. */
    HttpServer server(Certs(), true);
    Http().SetCaFile(nullptr);
    setenv("KP_HTTP_CA_FILE", Certs().CaFile().c_str(), 1);
    EXPECT_EQ(Get(server.Url("/x")), 1);
    unsetenv("KP_HTTP_CA_FILE");
}

TEST_F(HttpObjectTest, RedirectsAndProxiesAreLeftToTheCaller)
{
    HttpServer server(Certs(), true);
    HttpServer plain(Certs(), false);
    ASSERT_NE(server.Port(), 0);
    ASSERT_NE(plain.Port(), 0);
    server.Script({{"GET /old", {{302, {{"Location", plain.Url("/new", false)}}, "moved"}}}});
    setenv("https_proxy", "http://127.0.0.1:9", 1);
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    EXPECT_EQ(Get(server.Url("/old")), 1);
    EXPECT_EQ(Get(plain.Url("/plain", false)), 1);
    unsetenv("https_proxy");
    unsetenv("http_proxy");
    unsetenv("ALL_PROXY");
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(plain.Requests().size(), 1u);
    EXPECT_EQ(plain.Requests()[0].path, "/plain");
    EXPECT_EQ(Part(HTTP_PART_HEADERS).rfind("HTTP/1.1 404", 0), 0u);
}

TEST_F(HttpObjectTest, OneConnectionServesManySends)
{
    HttpServer server(Certs(), true);
    ASSERT_NE(server.Port(), 0);
    server.Script({{"* /x", {{200, {}, "ok"}}}});
    Body body("data", VMTYPE_TEXT8);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(i % 2 ? Get(server.Url("/x")) : Post(server.Url("/x"), body, "text/plain"), 1) << i;
    std::set<int> ports;
    for (const auto &r : server.Requests())
        ports.insert(r.nPort);
    EXPECT_EQ(server.Requests().size(), 10u);
    EXPECT_EQ(ports.size(), 1u);
}

/* A body of several megabytes (served from a file, its length announced) comes back whole, and
 * a short answer after it is not padded by the room the long one took. */
TEST_F(HttpObjectTest, LargeAndShortBodiesInTurn)
{
    std::string large(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char((i * 7 + i / 251) & 0xFF);
    const std::string file = Certs().Dir() + "/large.bin";
    std::ofstream(file, std::ios::binary) << large;
    HttpServer server(Certs(), true);
    ASSERT_NE(server.Port(), 0);
    HttpAnswer fromFile;
    fromFile.bodyFile = file;
    server.Script({{"GET /large", {fromFile}}, {"GET /short", {{200, {}, "short"}}}});
    for (const char *path : {"/large", "/short", "/large", "/short"}) {
        ASSERT_EQ(Get(server.Url(path)), 1) << path;
        const std::string body = Part(HTTP_PART_BODY);
        if (std::strcmp(path, "/short") == 0)
            EXPECT_EQ(body, "short");
        else
            EXPECT_TRUE(body == large) << body.size();
    }
    std::remove(file.c_str());
}

TEST_F(HttpObjectTest, TheSendLogMasksTheAuthorizationValue)
{
    HttpServer server(Certs(), true);
    ASSERT_NE(server.Port(), 0);
    Body body("12345", VMTYPE_BINARY);
    ASSERT_EQ(Post(server.Url("/x"), body, "text/plain", "Authorization: GoogleLogin auth=SECRET\nX-A: b\r\n"), 1);
    ASSERT_EQ(Get(server.Url("/y"), "authorization :Bearer SECRET2\r\n"), 1);
    EXPECT_EQ(server.Requests()[0].Header("Authorization"), "GoogleLogin auth=SECRET");
    auto sends = SendLog();
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_STREQ(sends[0].szMethod, "POST");
    EXPECT_EQ(std::string(sends[0].szUrl), server.Url("/x"));
    EXPECT_STREQ(sends[0].szHeaders, "Authorization: ********\r\nX-A: b\r\n");
    EXPECT_EQ(sends[0].cbBody, 5);
    EXPECT_EQ(sends[0].nStatus, 404);
    EXPECT_STREQ(sends[1].szMethod, "GET");
    EXPECT_STREQ(sends[1].szHeaders, "authorization: ********\r\n");
    EXPECT_EQ(sends[1].cbBody, 0);
}

TEST_F(HttpObjectTest, SwitchedOffTimedOutAndUnofferedCallsFail)
{
    HttpServer server(Certs(), true);
    ASSERT_NE(server.Port(), 0);
    Http().FailSends(TRUE);
    EXPECT_EQ(Get(server.Url("/x")), 0);
    EXPECT_EQ(m_pObject->GetError()->dwCode, HTTP_FAIL_SWITCHED);
    Http().FailSends(FALSE);
    EXPECT_TRUE(server.Requests().empty());

    /* A listener that never answers: the handshake waits until the transfer time-out. */
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t cb = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), cb), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &cb);
    Http().SetTimeouts(2000, 300);
    EXPECT_EQ(Get("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x"), 0);
    EXPECT_EQ(m_pObject->GetError()->dwCode, 28u /* libcurl: operation timed out */);
    close(fd);

    STVmValue value{};
    EXPECT_EQ(m_pObject->SoapPost(u"https://127.0.0.1/", nullptr, u""), 0);
    EXPECT_EQ(m_pObject->GetError()->dwCode, HTTP_FAIL_BAD_DATA);
    EXPECT_EQ(m_pObject->GetSoapAnswer(&value, 1, 1), 0);
    EXPECT_EQ(m_pObject->GetError()->dwCode, HTTP_FAIL_NO_ANSWER);
    EXPECT_EQ(m_pObject->GetSoapTextPart(1, &value, 0), 0);
    EXPECT_EQ(m_pObject->GetError()->dwState, HTTP_FAILURE_STATE);
    EXPECT_EQ(m_pObject->GetResultPart(&value, 3), 0);
    EXPECT_EQ(m_pObject->GetError()->dwCode, HTTP_FAIL_NO_ANSWER);
}

TEST_F(HttpObjectTest, InformationalAnswersAreSkipped)
{
    /* Two 1xx answers before the final one. */
    RawServer server({"HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n"
                      "HTTP/1.1 100 Continue\r\n\r\n"
                      "HTTP/1.1 200 OK\r\nX-Final: 1\r\nContent-Length: 2\r\n\r\nok"});
    ASSERT_NE(server.Port(), 0);
    EXPECT_EQ(Get(server.Url("/x")), 1);
    std::string head = Part(HTTP_PART_HEADERS);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("X-Final: 1\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Link:"), std::string::npos) << head;
    EXPECT_EQ(head.find(" 100 "), std::string::npos) << head;
    EXPECT_EQ(Part(HTTP_PART_BODY), "ok");
}

TEST_F(HttpObjectTest, BodiesOfEveryFraming)
{
    /* A body with a length is received into the machine's string; one without, or cut short,
     * takes the other way.  A body cut short of its length is a failed send. */
    const struct {
        const char *pszName;
        std::string answer;
        int nSent;
        std::string body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", 1, "0123456789"},
        {"empty length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1, ""},
        {"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nno length here", 1, "no length here"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n", 1,
         "abcdefg"},
        {"short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", 0, "<none>"},
        {"length again", "HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\nxyz", 1, "xyz"},
    };
    std::vector<std::string> answers;
    for (const auto &c : cases)
        answers.push_back(c.answer);
    RawServer server(answers);
    ASSERT_NE(server.Port(), 0);
    for (const auto &c : cases) {
        EXPECT_EQ(Get(server.Url("/x")), c.nSent) << c.pszName;
        EXPECT_EQ(Part(HTTP_PART_BODY), c.body) << c.pszName;
    }
}

TEST_F(HttpObjectTest, ABodyPastTheMaximumSizeFailsItsSend)
{
    const size_t cbMax = 64 * 1024;
    Http().SetMaxBody(cbMax);
    const std::string fits(cbMax, 'f'), over(cbMax + 1, 'o');
    auto chunked = [](const std::string &body) {
        std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (size_t at = 0; at < body.size(); at += 4096) {
            const std::string piece = body.substr(at, 4096);
            char szSize[16];
            std::snprintf(szSize, sizeof szSize, "%zx\r\n", piece.size());
            out += szSize + piece + "\r\n";
        }
        return out + "0\r\n\r\n";
    };
    /* nHeld: whether the object still holds the body in a string of the machine's (one of
     * announced length) once the caller's value is gone. */
    const struct {
        const char *pszName;
        std::string answer;
        int nSent;
        std::string body;
        long nHeld;
    } cases[] = {
        {"at the maximum, announced", "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n" + fits, 1, fits, 1},
        {"past it, announced", "HTTP/1.1 200 OK\r\nContent-Length: 65537\r\n\r\n" + over, 0, "<none>", 0},
        {"past it, announced without the bytes", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nx", 0,
         "<none>", 0},
        {"announced short, then more", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + over, 1,
         over.substr(0, 10), 1},
        {"at the maximum, until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + fits, 1, fits, 0},
        {"past it, until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over, 0, "<none>", 0},
        {"at the maximum, chunked", chunked(fits), 1, fits, 0},
        {"past it, chunked", chunked(over), 0, "<none>", 0},
        {"a small one after", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 1, "ok", 1},
    };
    std::vector<std::string> answers;
    for (const auto &c : cases)
        answers.push_back(c.answer);
    RawServer server(answers);
    ASSERT_NE(server.Port(), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Get(server.Url("/x")), c.nSent);
        EXPECT_EQ(m_pObject->GetError()->dwCode, c.nSent ? 0u : DWORD(HTTP_FAIL_TOO_LARGE));
        if (!c.nSent) {
            EXPECT_EQ(Narrow(m_pObject->GetError()->pszText), "The answer's body is larger than 65536 bytes");
        }
        EXPECT_EQ(Part(HTTP_PART_BODY), c.body);
        EXPECT_EQ(Http().HeldBodies(), c.nHeld);
    }

    /* A server that sends without end: the send fails at the maximum, long before the transfer
     * time-out, and the object serves the next send. */
    Http().SetMaxBody(1024 * 1024);
    Http().SetTimeouts(0, 60 * 1000);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t cb = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), cb), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &cb);
    std::thread endless([fd] {
        int client = accept(fd, nullptr, nullptr);
        if (client < 0)
            return;
        char buffer[1024];
        recv(client, buffer, sizeof buffer, 0);
        std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        send(client, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string block(64 * 1024, 'e');
        while (send(client, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
        }
        close(client);
    });
    /* The error tells the two ends apart: the ceiling answers "too large", the transfer's
     * time-out (which a loaded machine could also reach) answers its own code, so no clock is
     * read here. */
    EXPECT_EQ(Get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/endless"), 0);
    EXPECT_EQ(m_pObject->GetError()->dwCode, DWORD(HTTP_FAIL_TOO_LARGE));
    endless.join();
    close(fd);
    EXPECT_EQ(Part(HTTP_PART_BODY), "<none>");
    EXPECT_EQ(Http().HeldBodies(), 0);
    Http().SetMaxBody(0);
    RawServer after({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    EXPECT_EQ(Get(after.Url("/x")), 1);
    EXPECT_EQ(Part(HTTP_PART_BODY), "ok");
}

/* An answer whose lengths disagree could be read to either length: it fails with the error
 * libcurl gives an illegal length, and nothing of it is kept.  Lengths that agree pass. */
TEST_F(HttpObjectTest, AnswersWhoseLengthsDisagreeFailAndKeepNothing)
{
    const std::string body16 = "0123456789abcdef";
    auto expectRefused = [this](const char *pszName) {
        SCOPED_TRACE(pszName);
        const STHttpFailure *pFailure = m_pObject->GetError();
        EXPECT_EQ(pFailure->dwState, HTTP_FAILURE_STATE);
        EXPECT_EQ(pFailure->dwCode, 8u /* libcurl: weird server reply */);
        EXPECT_NE(Narrow(pFailure->pszText).find("Content-Length"), std::string::npos) << Narrow(pFailure->pszText);
        EXPECT_EQ(Part(HTTP_PART_HEADERS), "<none>");
        EXPECT_EQ(Part(HTTP_PART_BODY), "<none>");
        EXPECT_EQ(Http().HeldBodies(), 0);
    };

    /* The scripted server adds the body's own length after a scripted one. */
    HttpServer server(Certs(), true);
    ASSERT_NE(server.Port(), 0);
    server.Script({{"GET /two", {{200, {{"Content-Length", "100000"}}, body16}}}});
    EXPECT_EQ(Get(server.Url("/two")), 0);
    expectRefused("a scripted length before the body's own");

    const struct {
        const char *pszName;
        std::string lengths;
        int nSent;
    } cases[] = {
        {"the long one last", "Content-Length: 16\r\nContent-Length: 100000\r\n", 0},
        {"a list in one line", "Content-Length: 16, 100000\r\n", 0},
        {"a list and a line", "Content-Length: 16,16\r\ncontent-length: 17\r\n", 0},
        {"a number with more after it", "Content-Length: 16abc\r\n", 0},
        {"an empty member", "Content-Length: 16,\r\n", 0},
        {"continued on a folded line", "Content-Length: 16\r\n 100000\r\n", 0},
        {"the same twice", "Content-Length: 16\r\nCONTENT-LENGTH:016 \r\n", 1},
        {"the same in a list", "Content-Length: 16 , 16\r\n", 1},
        {"one length, folded lines elsewhere", "X-A: a\r\n b\r\nContent-Length: 16\r\n", 1},
    };
    std::vector<std::string> answers;
    for (const auto &c : cases)
        answers.push_back("HTTP/1.1 200 OK\r\n" + c.lengths + "\r\n" + body16);
    /* An interim answer's length is its own. */
    answers.push_back("HTTP/1.1 100 Continue\r\nContent-Length: 5\r\n\r\n"
                      "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n" + body16);
    RawServer raw(answers);
    ASSERT_NE(raw.Port(), 0);
    for (const auto &c : cases) {
        EXPECT_EQ(Get(raw.Url("/x")), c.nSent) << c.pszName;
        if (c.nSent) {
            EXPECT_EQ(Part(HTTP_PART_BODY), body16) << c.pszName;
        } else {
            expectRefused(c.pszName);
        }
    }
    EXPECT_EQ(Get(raw.Url("/x")), 1);
    EXPECT_EQ(Part(HTTP_PART_BODY), body16);
}

/* Header lines are held to HTTP_MAX_HEADERS in all, whatever their shape; past it the send
 * fails as a body past its maximum does and nothing is kept. */
TEST_F(HttpObjectTest, HeaderLinesPastTheCeilingFailTheSend)
{
    /* Filler lines of 12 to 1000 bytes that bring the head to cb bytes in all. */
    auto head = [](const std::string &start, size_t cb) {
        std::string out = start;
        for (size_t left = cb - 2 - out.size(); left > 0;) {
            size_t cbLine = left <= 1000 ? left : left - 1000 < 12 ? left - 12 : 1000;
            out += "X-Fill: " + std::string(cbLine - 10, 'f') + "\r\n";
            left -= cbLine;
        }
        return out + "\r\n";
    };
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    std::string interims;
    while (interims.size() <= HTTP_MAX_HEADERS)
        interims += "HTTP/1.1 100 Continue\r\n\r\n";
    const struct {
        const char *pszName;
        std::string answer;
        int nSent;
    } cases[] = {
        {"at the ceiling", head(start, HTTP_MAX_HEADERS) + "ok", 1},
        {"one byte past it", head(start, HTTP_MAX_HEADERS + 1) + "ok", 0},
        {"far past it", head(start, 4 * HTTP_MAX_HEADERS) + "ok", 0},
        {"interim answers past it", interims + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0},
        {"a small one after", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 1},
    };
    ASSERT_EQ(head(start, HTTP_MAX_HEADERS).size(), size_t(HTTP_MAX_HEADERS));
    std::vector<std::string> answers;
    for (const auto &c : cases)
        answers.push_back(c.answer);
    RawServer server(answers);
    ASSERT_NE(server.Port(), 0);
    const std::string tooLarge = "The answer's headers are larger than " + std::to_string(HTTP_MAX_HEADERS) + " bytes";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Get(server.Url("/x")), c.nSent);
        EXPECT_EQ(m_pObject->GetError()->dwCode, c.nSent ? 0u : DWORD(HTTP_FAIL_TOO_LARGE));
        if (!c.nSent) {
            EXPECT_EQ(Narrow(m_pObject->GetError()->pszText), tooLarge);
        }
        EXPECT_EQ(Part(HTTP_PART_HEADERS) != "<none>", c.nSent == 1);
        EXPECT_EQ(Part(HTTP_PART_BODY), c.nSent ? "ok" : "<none>");
        EXPECT_EQ(Http().HeldBodies(), c.nSent ? 1 : 0); /* an answered body of announced length stays ours */
    }

    /* A server that sends header lines without end (it stops by itself at 8 MiB, or when the
     * client has gone): the send fails at the ceiling and the object serves the next send. */
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t cb = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), cb), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &cb);
    std::thread endless([fd] {
        int client = accept(fd, nullptr, nullptr);
        if (client < 0)
            return;
        char buffer[1024];
        recv(client, buffer, sizeof buffer, 0);
        const std::string status = "HTTP/1.1 200 OK\r\n";
        send(client, status.data(), status.size(), MSG_NOSIGNAL);
        std::string lines;
        for (int i = 0; lines.size() < 64 * 1024; ++i)
            lines += "X-Endless-" + std::to_string(i) + ": " + std::string(90, 'h') + "\r\n";
        for (size_t cbSent = 0; cbSent < 8u * 1024 * 1024;) {
            ssize_t n = send(client, lines.data(), lines.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            cbSent += size_t(n);
        }
        close(client);
    });
    EXPECT_EQ(Get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/endless"), 0);
    EXPECT_EQ(m_pObject->GetError()->dwCode, DWORD(HTTP_FAIL_TOO_LARGE));
    endless.join();
    close(fd);
    EXPECT_EQ(Part(HTTP_PART_HEADERS), "<none>");
    EXPECT_EQ(Http().HeldBodies(), 0);
    RawServer after({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    EXPECT_EQ(Get(after.Url("/x")), 1);
    EXPECT_EQ(Part(HTTP_PART_BODY), "ok");
}

TEST_F(HttpObjectTest, ABodyStillHeldKeepsItsBytesThroughTheNextSends)
{
    std::string large(2 * 1024 * 1024 + 5, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char((i * 13 + i / 509) & 0xFF);
    const std::string other(large.size(), 'o');
    const std::string largeFile = Certs().Dir() + "/held-large.bin", otherFile = Certs().Dir() + "/held-other.bin";
    std::ofstream(largeFile, std::ios::binary) << large;
    std::ofstream(otherFile, std::ios::binary) << other;
    HttpServer server(Certs(), true);
    ASSERT_NE(server.Port(), 0);
    HttpAnswer largeAnswer, otherAnswer;
    largeAnswer.bodyFile = largeFile;
    otherAnswer.bodyFile = otherFile;
    server.Script({{"GET /large", {largeAnswer}}, {"GET /other", {otherAnswer}}});
    auto content = [](const STVmValue &value) {
        BYTE *p = nullptr;
        std::memcpy(&p, value.abPayload, sizeof p);
        return p;
    };

    /* Read twice, the body is one string: the values share it instead of copying it. */
    ASSERT_EQ(Get(server.Url("/large")), 1);
    STVmValue held{}, again{};
    ASSERT_EQ(m_pObject->GetResultPart(&held, HTTP_PART_BODY), 1);
    ASSERT_EQ(m_pObject->GetResultPart(&again, HTTP_PART_BODY), 1);
    EXPECT_EQ(content(held), content(again));
    EXPECT_EQ(TakeValue(again), large);

    /* The next answers of the same size never land in a string a caller still holds. */
    ASSERT_EQ(Get(server.Url("/other")), 1);
    EXPECT_EQ(Part(HTTP_PART_BODY), other);
    ASSERT_EQ(Get(server.Url("/other")), 1);
    STVmValue next{};
    ASSERT_EQ(m_pObject->GetResultPart(&next, HTTP_PART_BODY), 1);
    EXPECT_NE(content(next), content(held));
    EXPECT_EQ(TakeValue(held), large);

    /* Once no caller holds it, the last body's string takes the next body of about its size. */
    BYTE *pLast = content(next);
    EXPECT_EQ(TakeValue(next), other);
    ASSERT_EQ(Get(server.Url("/large")), 1);
    ASSERT_EQ(m_pObject->GetResultPart(&next, HTTP_PART_BODY), 1);
    EXPECT_EQ(content(next), pLast);
    EXPECT_EQ(TakeValue(next), large);
    std::remove(largeFile.c_str());
    std::remove(otherFile.c_str());
}

TEST_F(HttpObjectTest, SoapPostsTheEnvelopeAndReadsTheFaultOfItsAnswer)
{
    HttpServer server(Certs(), true);
    ASSERT_NE(server.Port(), 0);
    const std::string ok = "<Envelope><Body><loginResponse/></Body></Envelope>";
    const std::string fault =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
        "<soapenv:Fault><faultcode>sf:INVALID<!-- c -->_LOGIN</faultcode><faultstring>Invalid &amp; "
        "<![CDATA[refused]]> \xc3\xa9</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>";
    server.Script({{"POST /ok", {{200, {}, ok}}},
                   {"POST /fault", {{500, {}, fault}}},
                   {"POST /moved", {{302, {{"Location", "/ok"}}, ""}}}});
    Body envelope("<e>\xc3\xa9</e>", VMTYPE_TEXT8);
    STVmValue value{};

    ASSERT_EQ(m_pObject->SoapPost(W(server.Url("/ok")).c_str(), envelope.Record(), u""), 1);
    ASSERT_EQ(m_pObject->GetSoapAnswer(&value, 1, 1), 1);
    EXPECT_EQ(value.wType, VMTYPE_TEXT8);
    EXPECT_EQ(TakeValue(value), ok);
    EXPECT_EQ(m_pObject->GetSoapTextPart(1, &value, 0), 0);
    EXPECT_EQ(m_pObject->GetError()->dwCode, HTTP_FAIL_NO_ANSWER);

    /* Not 2xx: 0 with the error clear, and the answer's fault parts can be read, each whole
     * across a comment or a CDATA piece. */
    EXPECT_EQ(m_pObject->SoapPost(W(server.Url("/fault")).c_str(), envelope.Record(), u""), 0);
    EXPECT_EQ(m_pObject->GetError()->dwState, 0u);
    ASSERT_EQ(m_pObject->GetSoapAnswer(&value, 1, 1), 1);
    EXPECT_EQ(TakeValue(value), fault);
    struct {
        int nPart;
        std::u16string text;
    } parts[] = {{1, u"sf:INVALID_LOGIN"}, {2, u"Invalid & refused \u00e9"}};
    for (const auto &part : parts) {
        ASSERT_EQ(m_pObject->GetSoapTextPart(part.nPart, &value, 0), 1);
        EXPECT_EQ(value.wType, VMTYPE_TEXT);
        std::string bytes = TakeValue(value);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(bytes.data()), bytes.size() / 2), part.text);
    }
    EXPECT_EQ(m_pObject->GetSoapTextPart(3, &value, 0), 0);

    /* A redirection is an answer like any other: not followed. */
    EXPECT_EQ(m_pObject->SoapPost(W(server.Url("/moved")).c_str(), envelope.Record(), u""), 0);
    EXPECT_EQ(m_pObject->GetError()->dwState, 0u);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto &request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.Header("Content-Type"), "text/xml; charset=utf-8");
        bool bAction = false;
        EXPECT_EQ(request.Header("SOAPAction", &bAction), "\"\"");
        EXPECT_TRUE(bAction);
        EXPECT_EQ(request.body, "<e>\xc3\xa9</e>");
    }

    /* A refused connection: 0 with the transfer's error. */
    EXPECT_EQ(m_pObject->SoapPost(u"https://127.0.0.1:1/ok", envelope.Record(), u""), 0);
    EXPECT_EQ(m_pObject->GetError()->dwState, HTTP_FAILURE_STATE);
    EXPECT_EQ(m_pObject->GetSoapAnswer(&value, 1, 1), 0);
}

} // namespace
