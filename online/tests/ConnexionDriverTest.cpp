/*
 * A program's gglConnexion through the stand-in machine's driver: kp180ggl.dll loaded and
 * started, the connection made by its type row, its three account properties set through
 * their rows, then function 2 logging in and functions 5 and 75 sending raw requests, all
 * against the loopback HTTPS server that the component's settings name.
 *
 * The registry is a file of the device root that parallel tests share, so the test runs on a
 * root of its own once the machine and its modules are loaded, and puts the old one back.
 */
#include "Error.h"
#include "HttpFixture.h"
#include "kpctl.h"
#include "kpvmctl.h"
#include "kpvmhttp.h"
#include "kpvmlang.h"
#include "vmcall.h"
#include "vmcomponent.h"
#include "vmlangobject.h"
#include "vmonline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Drives the component the way a program does, by member and function number through the machine's
// language interface. SetUp loads and starts it; each test then writes server addresses under the
// key below, creates object 166, fills members 0xA7 to 0xA9 and calls functions. Outcomes are read
// back from two logs: the language results, copied by Results(), and the requests the loopback
// server saw. Order matters in SetUp: the modules load while the machine's own device root is in
// force, and only afterwards does the private root take over, so the settings the tests write land
// there.
const WCHAR kSettingsKey[] = u"Software\\Orsolan\\Corvan Mobile\\18.0\\KP180GGL";

// Widens one char at a time, which is right for ASCII only; the URLs and bodies passed here are
// ASCII.
std::u16string W(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// The ASSERT leaves only this function: if the key cannot be made the test is marked failed, but
// its body runs on without the setting.
void Setting(const WCHAR *pszName, const std::u16string &value)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and counts the terminating null: a two-character value is stored as (2
    // + 1) * 2 = 6 bytes.
    RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(hKey);
}

class ConnexionDriverTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_vm.Load());
        ASSERT_TRUE(m_lang.Bind(m_vm.hVM));
        m_hComp = m_vm.LoadComponent(u"kp180ggl.dll");
        ASSERT_NE(m_hComp, nullptr);
        ASSERT_NE(m_vm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        char szError[256] = {};
        // The expected value is exact, so a change to the component's declarations that alters it
        // stops every test here in SetUp, with the reader's own text from szError in the failure.
        ASSERT_EQ(49, m_lang.ReadDeclarations(m_hComp, szError, sizeof(szError))) << szError;
        /* The "HTTP" module, loaded from the image while its root is in force. */
        ASSERT_TRUE(m_http.Bind(LoadLibraryW(HTTP_MODULE_PATH)));
        auto *pShop = reinterpret_cast<IXLibShop *>(m_vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
        ASSERT_NE(pShop, nullptr);
        // The object itself is not wanted. Creating one makes the factory bring in its module
        // before the root changes, and it is released at once so that no test starts with it
        // alive.
        void *pObject =
            pShop->CreateObjectEx(HTTP_OBJECT_CLASS, HTTP_OBJECT_MODULE, HTTP_OBJECT_VERSION, 1, HTTP_OBJECT_NAME, 60, nullptr);
        ASSERT_NE(pObject, nullptr);
        static_cast<IXHttpObject *>(pObject)->Release();
        ASSERT_TRUE(m_certs.Ok());
        // Lets the HTTP object accept the certificate the loopback server presents; without it the
        // HTTPS requests would fail before any answer.
        m_http.SetCaFile(m_certs.CaFile().c_str());
        m_http.SetTimeouts(0, 0);

        char szOld[4096] = {};
        KpCtl_GetDeviceRoot(szOld, sizeof szOld);
        // Stays empty when an earlier ASSERT ended SetUp. TearDown runs even then, and takes an
        // empty value to mean that the root was never switched.
        m_oldRoot = szOld;
        // The process id keeps tests running side by side apart; remove_all then clears what an
        // earlier process with the same id may have left.
        m_root = fs::temp_directory_path() / ("kp-connexion-driver-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "Windows");
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
    }
    // Undoes SetUp in an order that matters: the old root returns before the private directory is
    // deleted, and the component is stopped, then freed, before the machine is unloaded.
    void TearDown() override
    {
        if (!m_oldRoot.empty())
            KpCtl_SetDeviceRoot(m_oldRoot.c_str());
        fs::remove_all(m_root);
        m_lang.ClearLangLog();
        if (m_hComp) {
            m_vm.Send(m_hComp, EXECUTION_STOP, 0, 0);
            m_vm.FreeComponent(m_hComp);
        }
        m_vm.Unload();
    }

    // Copies at most 16 logged results. The count is clamped because the log may report more than
    // the buffer holds; with four results the vector shrinks to four, which lets tests assert the
    // exact number.
    std::vector<STVmLangResult> Results()
    {
        std::vector<STVmLangResult> results(16);
        int n = m_lang.GetResultLog(results.data(), 16);
        results.resize(size_t(n < 16 ? n : 16));
        return results;
    }

    KpVmControl m_vm;
    KpVmLangControl m_lang;
    KpVmHttpControl m_http;
    kptest::HttpCertificates m_certs;
    HMODULE m_hComp = nullptr;
    std::string m_oldRoot;
    fs::path m_root;
};

TEST_F(ConnexionDriverTest, AProgramLogsInAndSendsRawRequests)
{
    kptest::HttpServer server(m_certs, true);
    ASSERT_NE(server.Port(), 0);
    kptest::HttpAnswer login;
    login.body = "SID=s\nLSID=l\nAuth=T\n";
    kptest::HttpAnswer feed;
    feed.body = "feed-body";
    // One answer is scripted for each path although both are asked for twice: the last answer of a
    // list is repeated.
    server.Script({{"POST /accounts/ClientLogin", {login}}, {"* /raw", {feed}}});
    Setting(u"LoginBaseUrl", W(server.Url("")));
    Setting(u"BaseUrl1", W(server.Url("")));
    Setting(u"BaseUrl2", W(server.Url("")));

    INT_PTR pConnexion = m_lang.CreateObject(166);
    ASSERT_NE(pConnexion, 0);
    const WCHAR *values[] = {u"e", u"p", u"a"};
    // The member number picks its text: 0xA8 - 0xA7 = 1 gives "p". The login body checked below
    // shows the mapping, with 0xA7 sent as Email, 0xA8 as Passwd and 0xA9 as source.
    for (DWORD dwMember = 0xA7; dwMember <= 0xA9; ++dwMember) {
        STVmLangArg value{LANGCODE_WIDE, 0, 0, values[dwMember - 0xA7], nullptr};
        EXPECT_EQ(1, m_lang.SetProperty(dwMember, pConnexion, 1, &value));
    }
    // Drops what the setters logged, so that results[0] is the property read and 1 to 3 are
    // functions 2, 5 and 75.
    m_lang.ClearLangLog();
    EXPECT_EQ(1, m_lang.GetProperty(0xA7, pConnexion));
    EXPECT_EQ(1, m_lang.CallFunction(2, 0, pConnexion, nullptr, 0));
    // Kept in a variable because the argument rows hold only a pointer to its text.
    const std::u16string url = W(server.Url("/raw"));
    STVmLangArg urlArgs[] = {{LANGCODE_INTEGER, 2, 0, nullptr, nullptr}, {LANGCODE_WIDE, 0, 0, url.c_str(), nullptr}};
    EXPECT_EQ(1, m_lang.CallFunction(5, 0, pConnexion, urlArgs, 2));
    STVmLangArg dataArgs[] = {{LANGCODE_INTEGER, 1, 0, nullptr, nullptr},
                              {LANGCODE_WIDE, 0, 0, url.c_str(), nullptr},
                              {LANGCODE_SEND_TEXT, 0, 0, nullptr, const_cast<WCHAR *>(u"<entry/>")},
                              {LANGCODE_INTEGER, 2, 0, nullptr, nullptr}};
    EXPECT_EQ(1, m_lang.CallFunction(75, 3, pConnexion, dataArgs, 4));

    auto results = Results();
    ASSERT_EQ(results.size(), 4u);
    const WCHAR *pszEmail = nullptr;
    // A text property comes back as a pointer stored in the result's bytes, so it is copied out
    // rather than read through a cast.
    std::memcpy(&pszEmail, results[0].ab, sizeof pszEmail);
    ASSERT_NE(pszEmail, nullptr);
    EXPECT_EQ(std::u16string(pszEmail), u"e");
    EXPECT_EQ(DWORD(LANGCODE_BOOLEAN), results[1].dwCode);
    EXPECT_EQ(1, results[1].ab[0]);
    for (int i : {2, 3}) {
        EXPECT_EQ(DWORD(LANGCODE_TEXT8), results[i].dwCode & 0xFFFF);
        EXPECT_EQ(std::u16string(results[i].szText), u"feed-body");
    }
    reinterpret_cast<IXLangVmFacing *>(pConnexion)->Release();

    auto requests = server.Requests();
    // Function 2 logs in for "cl". Function 5 asks for kind 2, which has no token yet, and so logs
    // in for "cp" before its GET. Function 75 uses kind 1, whose token is held, and sends only its
    // POST: four requests in all.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_NE(requests[0].body.find("Email=e&Passwd=p&source=a&service=cl"), std::string::npos);
    EXPECT_NE(requests[1].body.find("service=cp"), std::string::npos);
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].Header("Authorization"), "GoogleLogin auth=T");
    EXPECT_EQ(requests[3].method, "POST");
    EXPECT_EQ(requests[3].body, "<entry/>");
    EXPECT_EQ(requests[3].Header("Authorization"), "GoogleLogin auth=T");
}

/* A raw request hands the program the answer's body whatever its status (an error page says
 * why), and a status outside 2xx as error 600005 naming it, so that a 404 or 503 page is not
 * taken for the answer asked for. */
TEST_F(ConnexionDriverTest, ARawRequestAnsweredWithAnErrorStatusSaysSo)
{
    kptest::HttpServer server(m_certs, true);
    ASSERT_NE(server.Port(), 0);
    Setting(u"LoginBaseUrl", W(server.Url("")));
    Setting(u"BaseUrl1", W(server.Url("")));
    const struct {
        int nStatus;
        const char *pszBody;
        DWORD dwError;
        const char16_t *pszName;
    } cases[] = {
        {200, "<feed/>", 0, nullptr},
        {201, "<entry/>", 0, nullptr},
        {404, "<html>not found</html>", 600005, u"HTTPNotFound"},
        {503, "<html>try later</html>", 600005, u"HTTPServiceUnavailable"},
    };
    INT_PTR pConnexion = m_lang.CreateObject(166);
    ASSERT_NE(pConnexion, 0);
    const WCHAR *values[] = {u"e", u"p", u"a"};
    for (DWORD dwMember = 0xA7; dwMember <= 0xA9; ++dwMember) {
        STVmLangArg value{LANGCODE_WIDE, 0, 0, values[dwMember - 0xA7], nullptr};
        EXPECT_EQ(1, m_lang.SetProperty(dwMember, pConnexion, 1, &value));
    }
    // The error is read from the call's service object after CallFunction has returned, so the
    // control is told to keep that object until the matching FALSE below.
    m_lang.KeepCallService(TRUE);
    const std::u16string url = W(server.Url("/raw"));
    for (const auto &c : cases) {
        kptest::HttpAnswer login, answer;
        login.body = "SID=s\nLSID=l\nAuth=T\n";
        answer.nStatus = c.nStatus;
        answer.body = c.pszBody;
        server.Script({{"POST /accounts/ClientLogin", {login}}, {"GET /raw", {answer}}});
        m_lang.ClearLangLog();
        STVmLangArg args[] = {{LANGCODE_INTEGER, 1, 0, nullptr, nullptr}, {LANGCODE_WIDE, 0, 0, url.c_str(), nullptr}};
        // The return value is not checked; the outcome is judged by the service's error and the
        // logged result.
        m_lang.CallFunction(5, 0, pConnexion, args, 2);
        auto *pService = static_cast<IXGglComponentProxy *>(m_lang.CallService());
        ASSERT_TRUE(pService && pService->Error()) << c.nStatus;
        EXPECT_EQ(c.dwError, pService->Error()->GetErrorId()) << c.nStatus;
        if (c.pszName) {
            EXPECT_NE(std::u16string(pService->Error()->GetMessageText()).find(c.pszName), std::u16string::npos)
                << c.nStatus;
        }
        auto results = Results();
        ASSERT_EQ(results.size(), 1u) << c.nStatus;
        EXPECT_EQ(std::u16string(results[0].szText), W(c.pszBody)) << c.nStatus;
    }
    m_lang.KeepCallService(FALSE);
    reinterpret_cast<IXLangVmFacing *>(pConnexion)->Release();
}

} // namespace
