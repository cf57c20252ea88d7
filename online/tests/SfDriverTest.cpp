/*
 * A program's sfConnexion through the stand-in machine's driver: kp180ggl.dll loaded and
 * started, the connection made by its type row, its user name and password set through their
 * rows, then function 25 logging in, function 80 querying (the result record handed to the
 * machine), property 0x13C reading the session and function 27 logging out, all against the
 * loopback HTTPS server that the component's settings name.
 *
 * The registry is a file of the device root that parallel tests share, so the test runs on a
 * root of its own once the machine and its modules are loaded, and puts the old one back.
 */
#include "Error.h"
#include "HttpFixture.h"
#include "PythonOracle.h"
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

// Setting writes its values under this key, and the component takes its server address and
// namespaces from there. The tests that reach a server write the three values before their first
// call on a connection.
const WCHAR kSettingsKey[] = u"Software\\Orsolan\\Corvan Mobile\\18.0\\KP180GGL";

// Widens one char at a time with no decoding, so the text must be ASCII, as the loopback server's
// URL is. A UTF-8 letter of two bytes would come out as two wrong units.
std::u16string W(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// Writes one string value, creating the key when it is not there yet. It has to run after SetUp
// has switched the device root, because the registry belongs to the root in force. SetUp starts
// from an emptied root, so a test must write the settings it needs itself and inherits none from
// the test before.
void Setting(const WCHAR *pszName, const std::u16string &value)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and counts the closing zero: "urn:p" has 5 units, so (5 + 1) * 2 = 12
    // bytes.
    RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(hKey);
}

// Gives a test a machine, a started component and a private device root. The language calls go
// through m_lang and the HTTP settings through m_http, while each test that talks to a server
// makes its own from m_certs. TearDown takes things down in an order that matters, so a test
// should release its objects and connections before it ends, while the component is still loaded.
class SfDriverTest : public testing::Test {
protected:
    void SetUp() override
    {
        // These steps depend on each other: Bind needs the machine's handle, the component is
        // loaded through the machine, and it is started before its declarations are read.
        ASSERT_TRUE(m_vm.Load());
        ASSERT_TRUE(m_lang.Bind(m_vm.hVM));
        m_hComp = m_vm.LoadComponent(u"kp180ggl.dll");
        ASSERT_NE(m_hComp, nullptr);
        ASSERT_NE(m_vm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        char szError[256] = {};
        // The exact return value is pinned, so a change to the component's declarations that
        // alters it stops the tests of this fixture here, with the reader's own message, and not
        // later at some row number that means something else.
        ASSERT_EQ(49, m_lang.ReadDeclarations(m_hComp, szError, sizeof(szError))) << szError;
        /* The "HTTP" module, loaded from the image while its root is in force. */
        ASSERT_TRUE(m_http.Bind(LoadLibraryW(HTTP_MODULE_PATH)));
        // The factory service comes from the running machine, so the object below is made the way
        // the machine itself would make it.
        auto *pShop = reinterpret_cast<IXLibShop *>(m_vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
        ASSERT_NE(pShop, nullptr);
        void *pObject =
            pShop->CreateObjectEx(HTTP_OBJECT_CLASS, HTTP_OBJECT_MODULE, HTTP_OBJECT_VERSION, 1, HTTP_OBJECT_NAME, 60, nullptr);
        ASSERT_NE(pObject, nullptr);
        // The object was wanted for its creation alone, which has to succeed before the root
        // changes below. Nothing keeps it, so its reference is given back at once.
        static_cast<IXHttpObject *>(pObject)->Release();
        ASSERT_TRUE(m_certs.Ok());
        // The client is told to accept the authority of the same certificate set that the tests
        // give to their HttpServer. Without it the TLS handshake with the loopback server would
        // have no known issuer.
        m_http.SetCaFile(m_certs.CaFile().c_str());
        m_http.SetTimeouts(0, 0);

        // The old root is read before the switch because TearDown has nowhere else to get it from.
        // m_oldRoot stays empty when an earlier assertion ended SetUp, which tells TearDown that
        // there is nothing to put back.
        char szOld[4096] = {};
        KpCtl_GetDeviceRoot(szOld, sizeof szOld);
        m_oldRoot = szOld;
        // The process id keeps test processes that run at the same time apart. Tests of one
        // process share the name one after the other, so whatever an interrupted run left there is
        // removed before the directory is made again.
        m_root = fs::temp_directory_path() / ("kp-sf-driver-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "Windows");
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when a fatal assertion ended SetUp halfway, hence the
        // guards here and on m_hComp: each part is undone only if it was reached.
        if (!m_oldRoot.empty())
            KpCtl_SetDeviceRoot(m_oldRoot.c_str());
        fs::remove_all(m_root);
        m_lang.ClearLangLog();
        if (m_hComp) {
            /* The machine's end of the component: the service object's slot 29 lets the HTTP
             * object and the XML manager go. */
            auto pfnQuery = reinterpret_cast<void *(*)(int)>(GetProcAddressA(m_hComp, "pQueryProxy"));
            auto *pProxy = pfnQuery ? static_cast<IXGglComponentProxy *>(pfnQuery(PROXY_COMPONENT)) : nullptr;
            // An EXPECT and not an ASSERT, because an ASSERT would leave TearDown here and skip
            // the stop, the free and the unload below. Slot29 must come before Destroy, which ends
            // the object it is called on.
            EXPECT_NE(pProxy, nullptr);
            if (pProxy) {
                pProxy->Slot29(0, 0);
                pProxy->Destroy();
            }
            // The component is stopped while its module is still mapped, then freed, and the
            // machine that loaded it goes last.
            m_vm.Send(m_hComp, EXECUTION_STOP, 0, 0);
            m_vm.FreeComponent(m_hComp);
        }
        m_vm.Unload();
    }

    // Returns the logged results of the language calls, 16 at most. An object or array among them
    // is a reference handed over, which the calling test must release. Tests that address results
    // by index clear the log just before the calls they look at, so that index 0 is the first of
    // those.
    std::vector<STVmLangResult> Results()
    {
        std::vector<STVmLangResult> results(16);
        int n = m_lang.GetResultLog(results.data(), 16);
        // The logged count can be larger than the buffer: 20 results would give a vector of 16,
        // and 3 results a vector of 3.
        results.resize(size_t(n < 16 ? n : 16));
        return results;
    }

    KpVmControl m_vm;
    KpVmLangControl m_lang;
    KpVmHttpControl m_http;
    kptest::HttpCertificates m_certs;
    // Null until LoadComponent succeeds; TearDown uses it to decide whether there is a component
    // to stop and free.
    HMODULE m_hComp = nullptr;
    std::string m_oldRoot;
    fs::path m_root;
};

// Follows one session from login to logout. The login goes to the path under the configured base
// URL, and the later requests go to the serverUrl that the login's answer names, so the two
// scripted paths also prove that the connection moved to the new address.
TEST_F(SfDriverTest, AProgramLogsInQueriesAndLogsOut)
{
    kptest::HttpServer server(m_certs, true);
    ASSERT_NE(server.Port(), 0);
    // The default namespace and the sf prefix are bound to the same two names that the settings
    // below give as PartnerNamespace and PartnerObjectNamespace. Change one side and the other
    // must follow.
    const std::string envelope = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns=\"urn:p\" xmlns:sf=\"urn:s\"><soapenv:Body>";
    const std::string end = "</soapenv:Body></soapenv:Envelope>";
    kptest::HttpAnswer login, query, logout;
    login.body = envelope + "<loginResponse><result><metadataServerUrl>{{origin}}/m</metadataServerUrl>"
                            "<serverUrl>{{origin}}/services/Soap/u/15.0/00D</serverUrl><sessionId>S1</sessionId>"
                            "<userId>005</userId></result></loginResponse>" + end;
    query.body = envelope + "<queryResponse><result><done>true</done><records><sf:type>Account</sf:type>"
                            "<sf:Id>1</sf:Id><sf:Name>Acme</sf:Name></records><size>1</size></result>"
                            "</queryResponse>" + end;
    logout.body = envelope + "<logoutResponse/>" + end;
    // Answers are listed per path in the order they are used: the first request on the session's
    // path is the query and gets the query's answer, the second is the logout.
    server.Script({{"POST /services/Soap/u/15.0", {login}}, {"POST /services/Soap/u/15.0/00D", {query, logout}}});
    Setting(u"PartnerLoginBaseUrl", W(server.Url("")));
    Setting(u"PartnerNamespace", u"urn:p");
    Setting(u"PartnerObjectNamespace", u"urn:s");

    // The connection comes back with a reference that belongs to the test, released below once the
    // results have been read.
    INT_PTR pConnexion = m_lang.CreateObject(313);
    ASSERT_NE(pConnexion, 0);
    STVmLangArg user{LANGCODE_WIDE, 0, 0, u"ann", nullptr}, password{LANGCODE_WIDE, 0, 0, u"pw", nullptr};
    EXPECT_EQ(1, m_lang.SetProperty(0x13A, pConnexion, 1, &user));
    EXPECT_EQ(1, m_lang.SetProperty(0x13B, pConnexion, 1, &password));
    // Drops what creating the object and setting its properties may have logged, so that indexes 0
    // to 3 below are the login, the query, the session and the logout.
    m_lang.ClearLangLog();
    EXPECT_EQ(1, m_lang.CallFunction(25, 0, pConnexion, nullptr, 0));
    STVmLangArg text{LANGCODE_WIDE, 0, 0, u"SELECT Name FROM Account", nullptr};
    EXPECT_EQ(1, m_lang.CallFunction(80, 0, pConnexion, &text, 1));
    EXPECT_EQ(1, m_lang.GetProperty(0x13C, pConnexion));
    EXPECT_EQ(1, m_lang.CallFunction(27, 0, pConnexion, nullptr, 0));

    auto results = Results();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(DWORD(LANGCODE_BOOLEAN), results[0].dwCode);
    // A boolean result keeps its value in the first byte of the result's storage.
    EXPECT_EQ(1, results[0].ab[0]);
    /* The query result and the session: objects of their types, handed over. */
    for (int i : {1, 2}) {
        // The kind of value is in the low 16 bits, so the rest of the code is masked off before
        // comparing. The boolean results are compared whole, which also demands that their upper
        // bits are zero.
        EXPECT_EQ(DWORD(LANGCODE_OBJECT), results[i].dwCode & 0xFFFF) << i;
        IXLangVmFacing *pObject = nullptr;
        // The pointer is stored as plain bytes in the result. Copying it out avoids reading the
        // array through a pointer of another type, which the language does not allow.
        std::memcpy(&pObject, results[i].ab, sizeof pObject);
        ASSERT_NE(pObject, nullptr) << i;
        // Results carry a type identifier and not the row number, so the rows 459 for the query
        // result and 399 for the session are translated before comparing.
        EXPECT_EQ(pObject->TypeId(), m_lang.TypeIdOf(i == 1 ? 459 : 399));
        pObject->Release();
    }
    EXPECT_EQ(DWORD(LANGCODE_BOOLEAN), results[3].dwCode);
    EXPECT_EQ(1, results[3].ab[0]);
    reinterpret_cast<IXLangVmFacing *>(pConnexion)->Release();

    // Read after the connection was released, and still three requests: the explicit logout had
    // closed the session, so the release sent no second one. Reading the session property sent
    // nothing either.
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The search is for the exact text, down to the blank before the closing bracket. A change in
    // how the component writes its elements fails here even if the XML means the same.
    EXPECT_NE(requests[0].body.find("<urn:login ><urn:username>ann</urn:username><urn:password>pw</urn:password>"),
              std::string::npos);
    EXPECT_NE(requests[1].body.find("<urn:query ><urn:queryString>SELECT Name FROM Account</urn:queryString>"),
              std::string::npos);
    EXPECT_NE(requests[2].body.find("<urn:logout ></urn:logout>"), std::string::npos);
    // The login is left out because the session id does not exist until its answer arrives. The
    // query and the logout must both carry the id S1 that the answer gave.
    for (int i : {1, 2})
        EXPECT_NE(requests[i].body.find("<urn:sessionId>S1</urn:sessionId>"), std::string::npos);
}

// Shows a text list turned into one ids element per entry, and a session that opens and closes by
// itself: the test calls neither the login nor the logout function, yet both requests are sent.
TEST_F(SfDriverTest, TextListsReachTheDeleteRequest)
{
    kptest::HttpServer server(m_certs, true);
    ASSERT_NE(server.Port(), 0);
    const std::string envelope = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns=\"urn:p\"><soapenv:Body>";
    const std::string end = "</soapenv:Body></soapenv:Envelope>";
    kptest::HttpAnswer login, deleted;
    login.body = envelope + "<loginResponse><result><metadataServerUrl>{{origin}}/m</metadataServerUrl>"
                            "<serverUrl>{{origin}}/s</serverUrl><sessionId>S1</sessionId></result></loginResponse>" + end;
    deleted.body = envelope + "<deleteResponse><result><id>001</id><success>true</success></result><result>"
                              "<id>002</id><success>true</success></result></deleteResponse>" + end;
    // The path /s has one scripted answer, for the delete. The logout that follows on the same
    // path is checked by its request alone.
    server.Script({{"POST /services/Soap/u/15.0", {login}}, {"POST /s", {deleted}}});
    Setting(u"PartnerLoginBaseUrl", W(server.Url("")));
    Setting(u"PartnerNamespace", u"urn:p");
    Setting(u"PartnerObjectNamespace", u"urn:s");

    INT_PTR pConnexion = m_lang.CreateObject(313);
    ASSERT_NE(pConnexion, 0);
    STVmLangArg user{LANGCODE_WIDE, 0, 0, u"ann", nullptr};
    EXPECT_EQ(1, m_lang.SetProperty(0x13A, pConnexion, 1, &user));
    m_lang.ClearLangLog();
    /* Two ids as the machine's text list; the delete logs in first. */
    STVmLangArg ids{LANGCODE_TEXT_LIST, 0, 0, u"001\0" u"002\0", nullptr};
    // Each id in the list ends with a zero, and the literal's own zero closes the list. The ids
    // are two adjacent literals because \0 followed directly by 002 would be read as the octal
    // escape \000 and then a 2, which loses two digits of the second id.
    EXPECT_EQ(1, m_lang.CallFunction(82, 0, pConnexion, &ids, 1));
    auto results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(DWORD(LANGCODE_ARRAY), results[0].dwCode & 0xFFFF);
    IXVmArray *pArray = nullptr;
    std::memcpy(&pArray, results[0].ab, sizeof pArray);
    ASSERT_NE(pArray, nullptr);
    EXPECT_EQ(pArray->Count(), 2);
    // Arrays are released with the machine's call interface as an argument, unlike the component's
    // own objects, whose Release takes none.
    pArray->Release(m_lang.CallInterface());
    reinterpret_cast<IXLangVmFacing *>(pConnexion)->Release();

    // Order of the three requests: 0 is the login that the delete needed, 1 the delete, 2 the
    // logout caused by the release just above.
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, "/s");
    EXPECT_NE(requests[1].body.find("<urn:delete ><ids>001</ids><ids>002</ids></urn:delete>"), std::string::npos)
        << requests[1].body;
    /* The connection's end logs out. */
    EXPECT_NE(requests[2].body.find("<urn:logout >"), std::string::npos);
}

// Works on a record alone, with no server and no settings, since its fields live in the object.
// The number after the record picks the slot: 9 and 10 set a field, 7 reads one, 12 lists them,
// and 11 tells an empty record from a filled one.
TEST_F(SfDriverTest, FieldsThroughTheMachinesHolderSourceAndCallback)
{
    INT_PTR pRecord = m_lang.CreateObject(427);
    ASSERT_NE(pRecord, 0);
    WCHAR szOut[256] = {};
    // Slot 11 answers 0 for the new record and 1 further down, when three fields are held, so its
    // result is not a count.
    EXPECT_EQ(0, m_lang.FieldCall(0x1AF, pRecord, 11, nullptr, nullptr, szOut, 256));
    EXPECT_EQ(0, m_lang.FieldCall(0x1AF, pRecord, 10, u"Name", u"Acme & Co", szOut, 256));
    EXPECT_EQ(0, m_lang.FieldCall(0x1AF, pRecord, 9, u"Phone", u"555", szOut, 256));
    EXPECT_EQ(0, m_lang.FieldCall(0x1AF, pRecord, 10, u"sf:type", u"Account", szOut, 256));
    /* A name that is no element name is refused, with the error the caller reads (600048, the
     * parameter's number); an untyped value changes nothing. */
    m_lang.KeepCallService(TRUE);
    for (int nSlot : {9, 10}) {
        // The constant is unsigned, so where INT_PTR has 64 bits it widens to 0x80000001 with the
        // upper half zero. A signed one would become a different, negative number. Written as an
        // element name, "a><b" would close its own tag and open another, which is why both setters
        // must refuse it.
        EXPECT_EQ(INT_PTR(0x80000001u), m_lang.FieldCall(0x1AF, pRecord, nSlot, u"a><b", u"x", szOut, 256));
        auto *pService = static_cast<IXGglComponentProxy *>(m_lang.CallService());
        ASSERT_TRUE(pService && pService->Error());
        EXPECT_EQ(pService->Error()->GetErrorId(), DWORD(600048)) << nSlot;
    }
    m_lang.KeepCallService(FALSE);
    // The call succeeds but adds no field: the listing below has no Untyped line.
    EXPECT_EQ(0, m_lang.FieldCall(0x1AF, pRecord, 10, u"Untyped", nullptr, szOut, 256));
    EXPECT_EQ(0, m_lang.FieldCall(0x1AF, pRecord, 7, u"Name", nullptr, szOut, 256));
    // The ampersand comes back as it went in. The record holds the plain text, not its escaped XML
    // form.
    EXPECT_EQ(std::u16string(szOut), u"Acme & Co");
    // A field that was not set is an error to the reader, not an empty string, so a program can
    // tell the two apart.
    EXPECT_EQ(INT_PTR(0x80000001u), m_lang.FieldCall(0x1AF, pRecord, 7, u"Missing", nullptr, szOut, 256));
    EXPECT_EQ(1, m_lang.FieldCall(0x1AF, pRecord, 11, nullptr, nullptr, szOut, 256));
    EXPECT_EQ(1, m_lang.FieldCall(0x1AF, pRecord, 12, nullptr, nullptr, szOut, 256));
    // One name=value line per field, in the order they were set. The refused name and the untyped
    // value have left no trace.
    EXPECT_EQ(std::u16string(szOut), u"Name=Acme & Co\nPhone=555\nsf:type=Account\n");
    reinterpret_cast<IXLangVmFacing *>(pRecord)->Release();
}

/* The session id is the element's whole text: a comment, a processing instruction or a CDATA
 * section inside it does not cut it, and the next request carries all of it. */
TEST_F(SfDriverTest, TheSessionIdIsTheWholeTextOfItsElement)
{
    kptest::HttpServer server(m_certs, true);
    ASSERT_NE(server.Port(), 0);
    Setting(u"PartnerLoginBaseUrl", W(server.Url("")));
    Setting(u"PartnerNamespace", u"urn:p");
    Setting(u"PartnerObjectNamespace", u"urn:s");
    const std::string envelope = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns=\"urn:p\"><soapenv:Body>";
    const std::string end = "</soapenv:Body></soapenv:Envelope>";
    // All four add up to SESSION-SECRET-42; the third is "SESSION-" + "SECRET" + "-42". Code that
    // took just the first run of text would send "SESSION-" for the first three, and the last one
    // checks that text after a leading comment is found.
    const char *const splits[] = {"SESSION-<!-- c -->SECRET-42", "SESSION-<?pi x?>SECRET-42",
                                  "SESSION-<![CDATA[SECRET]]>-42", "<!-- c -->SESSION-SECRET-42"};
    for (const char *pszSplit : splits) {
        kptest::HttpAnswer login, query;
        login.body = envelope + "<loginResponse><result><metadataServerUrl>{{origin}}/m</metadataServerUrl>"
                                "<serverUrl>{{origin}}/s</serverUrl><sessionId>" + pszSplit +
                     "</sessionId></result></loginResponse>" + end;
        query.body = envelope + "<queryResponse><result><done>true</done><size>0</size></result></queryResponse>" + end;
        // The path /s gets two answers because two requests go there: the query, and the logout
        // when the connection is released.
        server.Script({{"POST /services/Soap/u/15.0", {login}}, {"POST /s", {query, query}}});
        // The server lives through the whole loop, so its log is emptied for the round; otherwise
        // requests[1] would belong to the first split.
        server.ClearLog();
        INT_PTR pConnexion = m_lang.CreateObject(313);
        ASSERT_NE(pConnexion, 0);
        STVmLangArg user{LANGCODE_WIDE, 0, 0, u"ann", nullptr};
        EXPECT_EQ(1, m_lang.SetProperty(0x13A, pConnexion, 1, &user));
        STVmLangArg text{LANGCODE_WIDE, 0, 0, u"SELECT Id FROM Account", nullptr};
        EXPECT_EQ(1, m_lang.CallFunction(80, 0, pConnexion, &text, 1));
        // The query's result object is released before the connection. The log was not cleared
        // after the property call, so the loop picks objects by their code and does not rely on a
        // position.
        for (const STVmLangResult &result : Results())
            if ((result.dwCode & 0xFFFF) == DWORD(LANGCODE_OBJECT)) {
                IXLangVmFacing *pObject = nullptr;
                std::memcpy(&pObject, result.ab, sizeof pObject);
                if (pObject)
                    pObject->Release();
            }
        m_lang.ClearLangLog();
        reinterpret_cast<IXLangVmFacing *>(pConnexion)->Release();
        auto requests = server.Requests();
        // At least two, because the logout of the release may come after the login and the query
        // that matter here.
        ASSERT_GE(requests.size(), 2u) << pszSplit;
        EXPECT_EQ(requests[1].path, "/s") << pszSplit;
        EXPECT_NE(requests[1].body.find("<urn:sessionId>SESSION-SECRET-42</urn:sessionId>"), std::string::npos)
            << pszSplit << "\n" << requests[1].body;
    }
}

/* A create of two records reports success only when the answer holds a result for each: a fault
 * is a fault whatever its status (600022), a number of results other than two is 600047, and an
 * answer without the create's response element is not the answer expected (600003). */
TEST_F(SfDriverTest, ACreateSucceedsOnlyWithAResultForEveryRecord)
{
    kptest::HttpServer server(m_certs, true);
    ASSERT_NE(server.Port(), 0);
    Setting(u"PartnerLoginBaseUrl", W(server.Url("")));
    Setting(u"PartnerNamespace", u"urn:p");
    Setting(u"PartnerObjectNamespace", u"urn:s");
    const std::string envelope = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns=\"urn:p\"><soapenv:Body>";
    const std::string end = "</soapenv:Body></soapenv:Envelope>";
    const std::string fault = envelope + "<soapenv:Fault><faultcode>sf:INVALID_TYPE</faultcode>"
                                         "<faultstring>no such type</faultstring></soapenv:Fault>" + end;
    // Builds a create answer with one result per flag: "10" gives id 001 with success true and id
    // 002 with success false. The id's last character is '1' plus the position, so up to nine
    // flags give a digit.
    auto results = [&](const char *pszFlags) {
        std::string body = envelope + "<createResponse>";
        for (const char *p = pszFlags; *p; ++p)
            body += std::string("<result><id>00") + char('1' + (p - pszFlags)) + "</id><success>" +
                    (*p == '1' ? "true" : "false") + "</success></result>";
        return body + "</createResponse>" + end;
    };
    // dwError 0 stands for success. nResults is the size of the array handed back and is checked
    // for failures too: when the second record fails, the error is 600047 and both results still
    // come back, so a program can see which one it was. A fault hands back an array of 0.
    struct Case {
        const char *pszLabel;
        int nStatus;
        std::string body;
        DWORD dwError;
        int nResults;
        const char16_t *pszMessage = nullptr; /* a text the error's message holds */
    } const cases[] = {
        {"two results", 200, results("11"), 0, 2},
        /* A result that does not say "success" is a record that failed, as one saying false. */
        {"two empty results", 200, envelope + "<createResponse><result/><result/></createResponse>" + end, 600047, 2},
        {"the second failed", 200, results("10"), 600047, 2},
        {"a fault with 500", 500, fault, 600022, 0},
        {"a fault with 200", 200, fault, 600022, 0},
        {"a fault beside a response", 200,
         envelope + "<createResponse><result><success>true</success></result></createResponse>"
                    "<soapenv:Fault><faultcode>sf:X</faultcode><faultstring>x</faultstring></soapenv:Fault>" + end,
         600022, 0},
        {"one result for two records", 200, results("1"), 600047, 1},
        {"three results for two records", 200, results("111"), 600047, 3},
        {"no response element", 200, envelope + end, 600003, 0, u"no createResponse"},
        /* Another operation's answer is said to be that, not text that is no XML. */
        {"the response of another operation", 200, envelope + "<updateResponse><result><success>true</success>"
                                                             "</result></updateResponse>" + end, 600003, 0,
         u"updateResponse, not the createResponse asked for"},
    };
    kptest::HttpAnswer login;
    login.body = envelope + "<loginResponse><result><metadataServerUrl>{{origin}}/m</metadataServerUrl>"
                            "<serverUrl>{{origin}}/s</serverUrl><sessionId>S1</sessionId></result></loginResponse>" + end;
    // The call service is kept for the whole loop, because the tests read the error from it after
    // the call has returned.
    m_lang.KeepCallService(TRUE);
    for (const Case &c : cases) {
        kptest::HttpAnswer answer;
        answer.nStatus = c.nStatus;
        answer.body = c.body;
        server.Script({{"POST /services/Soap/u/15.0", {login}}, {"POST /s", {answer}}});
        server.ClearLog();
        INT_PTR pConnexion = m_lang.CreateObject(313);
        ASSERT_NE(pConnexion, 0);
        STVmLangArg user{LANGCODE_WIDE, 0, 0, u"ann", nullptr};
        EXPECT_EQ(1, m_lang.SetProperty(0x13A, pConnexion, 1, &user));
        /* Two accounts in an array of the record type, as a program builds it. */
        const DWORD dwRecordType = m_lang.TypeIdOf(427);
        // The array is made empty of type first, then Init gives it the record type and its two
        // places. The type identifier is the translated one, not row 427 itself.
        IXVmArray *pRecords = m_lang.CallInterface()->NewObject(1, dwRecordType);
        ASSERT_NE(pRecords, nullptr);
        ASSERT_TRUE(pRecords->Init(dwRecordType, 1, 2, m_lang.CallInterface(), nullptr));
        for (int i = 0; i < 2; ++i) {
            INT_PTR pRecord = m_lang.CreateObject(427);
            ASSERT_NE(pRecord, 0);
            WCHAR szOut[64] = {};
            EXPECT_EQ(0, m_lang.FieldCall(0x1AF, pRecord, 10, u"sf:type", u"Account", szOut, 64));
            EXPECT_EQ(0, m_lang.FieldCall(0x1AF, pRecord, 10, u"Name", i ? u"Beta" : u"Acme", szOut, 64));
            // Once SetAt has succeeded the array holds the record, so the test gives its own
            // reference back and the record lives as long as the array.
            ASSERT_TRUE(pRecords->SetAt(reinterpret_cast<IXLangVmFacing *>(pRecord), i, nullptr));
            reinterpret_cast<IXLangVmFacing *>(pRecord)->Release();
        }
        // Creating the records and setting their fields went through m_lang as well. Clearing the
        // log here makes the create's array the one entry that is expected below.
        m_lang.ClearLangLog();
        STVmLangArg records{LANGCODE_ARRAY, 0, 0, nullptr, pRecords};
        m_lang.CallFunction(81, 0, pConnexion, &records, 1);
        auto *pService = static_cast<IXGglComponentProxy *>(m_lang.CallService());
        // The error object is there after a successful call too, with the id 0, so a missing one
        // is a failure of the test in any case.
        ASSERT_TRUE(pService && pService->Error()) << c.pszLabel;
        EXPECT_EQ(c.dwError, pService->Error()->GetErrorId()) << c.pszLabel;
        if (c.pszMessage) {
            const std::u16string message = pService->Error()->GetMessageText();
            EXPECT_NE(message.find(c.pszMessage), std::u16string::npos) << c.pszLabel;
        }
        // A fault must say which fault it was. The case that puts a fault beside a response uses
        // the code sf:X, the other two use sf:INVALID_TYPE, and the body tells which text to look
        // for.
        if (c.dwError == 600022) {
            const std::u16string message = pService->Error()->GetMessageText();
            EXPECT_NE(message.find(c.body.find("sf:X") == std::string::npos ? u"sf:INVALID_TYPE" : u"sf:X"),
                      std::u16string::npos)
                << c.pszLabel;
        }
        // Even a failed create hands over exactly one value, an array that is not null, and the
        // test has to release it.
        auto handed = Results();
        ASSERT_EQ(handed.size(), 1u) << c.pszLabel;
        IXVmArray *pResults = nullptr;
        std::memcpy(&pResults, handed[0].ab, sizeof pResults);
        ASSERT_NE(pResults, nullptr) << c.pszLabel;
        EXPECT_EQ(c.nResults, pResults->Count()) << c.pszLabel;
        pResults->Release(m_lang.CallInterface());
        pRecords->Release(m_lang.CallInterface());
        m_lang.ClearLangLog();
        reinterpret_cast<IXLangVmFacing *>(pConnexion)->Release();
        auto requests = server.Requests();
        ASSERT_GE(requests.size(), 2u) << c.pszLabel;
        // The fields appear in the order they were set, with the type first. The search stops at
        // the opening of the second sObjects element, which is enough to show that two records
        // were sent.
        EXPECT_NE(requests[1].body.find("<sObjects><sf:type>Account</sf:type><Name>Acme</Name></sObjects><sObjects>"),
                  std::string::npos)
            << c.pszLabel << "\n" << requests[1].body;
    }
    m_lang.KeepCallService(FALSE);
}

/* Records to create, update or upsert of which none is an sfObjet (no element, a connection, an
 * empty slot) make no request: the login still happens, nothing else is sent, and an empty array
 * of save results comes back without an error, as a delete with no ids answers.  An empty
 * request would only draw the server's fault, or its answer for nothing. */
TEST_F(SfDriverTest, NoRecordToWriteSendsNothing)
{
    kptest::HttpServer server(m_certs, true);
    ASSERT_NE(server.Port(), 0);
    Setting(u"PartnerLoginBaseUrl", W(server.Url("")));
    Setting(u"PartnerNamespace", u"urn:p");
    Setting(u"PartnerObjectNamespace", u"urn:s");
    const std::string envelope = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns=\"urn:p\"><soapenv:Body>";
    const std::string end = "</soapenv:Body></soapenv:Envelope>";
    kptest::HttpAnswer login;
    login.body = envelope + "<loginResponse><result><metadataServerUrl>{{origin}}/m</metadataServerUrl>"
                            "<serverUrl>{{origin}}/s</serverUrl><sessionId>S1</sessionId></result></loginResponse>" + end;
    // Update and upsert are two rows of the same function 85, told apart by nRow: row 0 takes the
    // records alone, row 1 takes two more arguments.
    struct Operation {
        const char *pszName;
        DWORD dwFunction;
        int nRow;
    } const operations[] = {{"create", 81, 0}, {"update", 85, 0}, {"upsert", 85, 1}};
    // The three ways an array can hold no record: it has no element, its element is an object of
    // another type, or its element was left unset.
    enum Content { Nothing, AConnection, AnEmptySlot };
    const Content contents[] = {Nothing, AConnection, AnEmptySlot};
    const DWORD dwRecordType = m_lang.TypeIdOf(427);
    m_lang.KeepCallService(TRUE);
    for (const Operation &op : operations)
        for (Content content : contents) {
            const std::string label = std::string(op.pszName) + " with content " + std::to_string(int(content));
            // Nothing is scripted for /s, since no request should get there. The count of requests
            // at the end of the round is what proves it.
            server.Script({{"POST /services/Soap/u/15.0", {login}}});
            server.ClearLog();
            INT_PTR pConnexion = m_lang.CreateObject(313);
            ASSERT_NE(pConnexion, 0);
            STVmLangArg user{LANGCODE_WIDE, 0, 0, u"ann", nullptr};
            EXPECT_EQ(1, m_lang.SetProperty(0x13A, pConnexion, 1, &user));
            IXVmArray *pRecords = m_lang.CallInterface()->NewObject(1, dwRecordType);
            ASSERT_NE(pRecords, nullptr);
            // The array has 0 places for Nothing and 1 for the others. AnEmptySlot needs no
            // further step, because its one place is simply not filled.
            ASSERT_TRUE(pRecords->Init(dwRecordType, 1, content == Nothing ? 0 : 1, m_lang.CallInterface(), nullptr));
            INT_PTR pOther = 0;
            if (content == AConnection) {
                pOther = m_lang.CreateObject(313);
                ASSERT_NE(pOther, 0);
                ASSERT_TRUE(pRecords->SetAt(reinterpret_cast<IXLangVmFacing *>(pOther), 0, nullptr));
            }
            m_lang.ClearLangLog();
            // The argument list is laid out for the upsert, which also takes an integer and the
            // name of a field. Create and update pass a count of 1, so they see the array and
            // nothing after it.
            STVmLangArg args[] = {{LANGCODE_ARRAY, 0, 0, nullptr, pRecords},
                                  {LANGCODE_INTEGER, 1, 0, nullptr, nullptr},
                                  {LANGCODE_WIDE, 0, 0, u"ExtId__c", nullptr}};
            m_lang.CallFunction(op.dwFunction, op.nRow, pConnexion, args, op.nRow == 1 ? 3 : 1);
            auto *pService = static_cast<IXGglComponentProxy *>(m_lang.CallService());
            ASSERT_TRUE(pService && pService->Error()) << label;
            // Having nothing to write counts as success, so the id must be 0 and not 600047, the
            // error for a number of results that does not match.
            EXPECT_EQ(0u, pService->Error()->GetErrorId()) << label;
            auto handed = Results();
            ASSERT_EQ(handed.size(), 1u) << label;
            EXPECT_EQ(DWORD(LANGCODE_ARRAY), handed[0].dwCode & 0xFFFF) << label;
            IXVmArray *pResults = nullptr;
            std::memcpy(&pResults, handed[0].ab, sizeof pResults);
            ASSERT_NE(pResults, nullptr) << label << ": an empty array, not a null one";
            EXPECT_EQ(0, pResults->Count()) << label;
            pResults->Release(m_lang.CallInterface());
            pRecords->Release(m_lang.CallInterface());
            m_lang.ClearLangLog();
            /* What was sent before the connection's end logs out: the login alone. */
            auto requests = server.Requests();
            ASSERT_EQ(requests.size(), 1u) << label;
            EXPECT_NE(requests[0].body.find("<urn:login"), std::string::npos) << label;
            // The test kept its own reference to this second connection after SetAt, so it is
            // released here, after the array has let go of its own.
            if (pOther)
                reinterpret_cast<IXLangVmFacing *>(pOther)->Release();
            reinterpret_cast<IXLangVmFacing *>(pConnexion)->Release();
        }
    m_lang.KeepCallService(FALSE);
}

/* A login answered without its response element opens no session, and says so: function 25
 * answers false with 600003, and a create that needs the session fails the same way and sends
 * nothing, instead of handing back an empty array as if nothing had been asked. */
TEST_F(SfDriverTest, ALoginAnswerWithoutItsResponseIsAnError)
{
    kptest::HttpServer server(m_certs, true);
    ASSERT_NE(server.Port(), 0);
    Setting(u"PartnerLoginBaseUrl", W(server.Url("")));
    Setting(u"PartnerNamespace", u"urn:p");
    Setting(u"PartnerObjectNamespace", u"urn:s");
    const std::string envelope = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns=\"urn:p\"><soapenv:Body>";
    const std::string end = "</soapenv:Body></soapenv:Envelope>";
    // Two well-formed answers with no loginResponse in them: an empty body, and the answer of
    // another operation.
    const std::string bodies[] = {envelope + end, envelope + "<logoutResponse/>" + end};
    m_lang.KeepCallService(TRUE);
    for (const std::string &body : bodies) {
        kptest::HttpAnswer login;
        login.body = body;
        // The same bad answer is scripted twice because two logins are expected: one from function
        // 25, and one from the create, which finds no session and tries again.
        server.Script({{"POST /services/Soap/u/15.0", {login, login}}});
        server.ClearLog();
        INT_PTR pConnexion = m_lang.CreateObject(313);
        ASSERT_NE(pConnexion, 0);
        STVmLangArg user{LANGCODE_WIDE, 0, 0, u"ann", nullptr};
        EXPECT_EQ(1, m_lang.SetProperty(0x13A, pConnexion, 1, &user));
        m_lang.ClearLangLog();
        m_lang.CallFunction(25, 0, pConnexion, nullptr, 0);
        auto *pService = static_cast<IXGglComponentProxy *>(m_lang.CallService());
        ASSERT_TRUE(pService && pService->Error()) << body;
        EXPECT_EQ(600003u, pService->Error()->GetErrorId()) << body;
        auto results = Results();
        ASSERT_EQ(results.size(), 1u) << body;
        EXPECT_EQ(DWORD(LANGCODE_BOOLEAN), results[0].dwCode);
        // The value is false, but it is still handed over as a boolean result: a failed login does
        // not leave the program without an answer.
        EXPECT_EQ(0, results[0].ab[0]) << body;

        /* One record to create: the login is tried again, fails again, and nothing else goes. */
        const DWORD dwRecordType = m_lang.TypeIdOf(427);
        IXVmArray *pRecords = m_lang.CallInterface()->NewObject(1, dwRecordType);
        ASSERT_NE(pRecords, nullptr);
        ASSERT_TRUE(pRecords->Init(dwRecordType, 1, 1, m_lang.CallInterface(), nullptr));
        INT_PTR pRecord = m_lang.CreateObject(427);
        ASSERT_NE(pRecord, 0);
        WCHAR szOut[64] = {};
        EXPECT_EQ(0, m_lang.FieldCall(0x1AF, pRecord, 10, u"sf:type", u"Account", szOut, 64));
        ASSERT_TRUE(pRecords->SetAt(reinterpret_cast<IXLangVmFacing *>(pRecord), 0, nullptr));
        reinterpret_cast<IXLangVmFacing *>(pRecord)->Release();
        m_lang.ClearLangLog();
        STVmLangArg records{LANGCODE_ARRAY, 0, 0, nullptr, pRecords};
        m_lang.CallFunction(81, 0, pConnexion, &records, 1);
        pService = static_cast<IXGglComponentProxy *>(m_lang.CallService());
        ASSERT_TRUE(pService && pService->Error()) << body;
        EXPECT_EQ(600003u, pService->Error()->GetErrorId()) << body;
        // The create may hand back an empty array or none at all. Either is accepted here, as long
        // as no results appear in it; the error checked above is what tells the program.
        for (const STVmLangResult &result : Results())
            if ((result.dwCode & 0xFFFF) == DWORD(LANGCODE_ARRAY)) {
                IXVmArray *pResults = nullptr;
                std::memcpy(&pResults, result.ab, sizeof pResults);
                if (pResults) {
                    EXPECT_EQ(0, pResults->Count()) << body;
                    pResults->Release(m_lang.CallInterface());
                }
            }
        pRecords->Release(m_lang.CallInterface());
        m_lang.ClearLangLog();
        reinterpret_cast<IXLangVmFacing *>(pConnexion)->Release();
        auto requests = server.Requests();
        // Counted after the connection was released. A session that did not open has nothing to
        // close, so there is no logout and the total stays at the two logins.
        ASSERT_EQ(requests.size(), 2u) << body;
        for (const auto &request : requests)
            EXPECT_EQ(request.path, "/services/Soap/u/15.0") << body;
    }
    m_lang.KeepCallService(FALSE);
}

/* A process of two approval submissions answers success only when both were done: a result whose
 * success is false is 600047, as after a create, and so is an answer with another number of
 * results than actions sent; the results come back either way. */
TEST_F(SfDriverTest, AProcessSucceedsOnlyWhenEveryActionWasDone)
{
    kptest::HttpServer server(m_certs, true);
    ASSERT_NE(server.Port(), 0);
    Setting(u"PartnerLoginBaseUrl", W(server.Url("")));
    Setting(u"PartnerNamespace", u"urn:p");
    Setting(u"PartnerObjectNamespace", u"urn:s");
    const std::string envelope = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns=\"urn:p\"><soapenv:Body>";
    const std::string end = "</soapenv:Body></soapenv:Envelope>";
    // Same scheme as a create's answer, with the elements of a process: "01" gives entityId 001
    // refused and entityId 002 done.
    auto results = [&](const char *pszFlags) {
        std::string body = envelope + "<processResponse>";
        for (const char *p = pszFlags; *p; ++p)
            body += std::string("<result><entityId>00") + char('1' + (p - pszFlags)) + "</entityId><success>" +
                    (*p == '1' ? "true" : "false") + "</success></result>";
        return body + "</processResponse>" + end;
    };
    // The refused action is tried in both places, so a check that looked only at the first or the
    // last result would fail one of the cases. A single result for two actions is an error even
    // though it says true.
    struct Case {
        const char *pszLabel;
        std::string body;
        DWORD dwError;
        int nResults;
    } const cases[] = {
        {"both done", results("11"), 0, 2},
        {"the second refused", results("10"), 600047, 2},
        {"the first refused", results("01"), 600047, 2},
        {"one result for two actions", results("1"), 600047, 1},
    };
    kptest::HttpAnswer login;
    login.body = envelope + "<loginResponse><result><metadataServerUrl>{{origin}}/m</metadataServerUrl>"
                            "<serverUrl>{{origin}}/s</serverUrl><sessionId>S1</sessionId></result></loginResponse>" + end;
    m_lang.KeepCallService(TRUE);
    for (const Case &c : cases) {
        kptest::HttpAnswer answer;
        answer.body = c.body;
        server.Script({{"POST /services/Soap/u/15.0", {login}}, {"POST /s", {answer}}});
        server.ClearLog();
        INT_PTR pConnexion = m_lang.CreateObject(313);
        ASSERT_NE(pConnexion, 0);
        STVmLangArg user{LANGCODE_WIDE, 0, 0, u"ann", nullptr};
        EXPECT_EQ(1, m_lang.SetProperty(0x13A, pConnexion, 1, &user));
        /* Two approval submissions, each naming its record through its property row. */
        const DWORD dwRequestType = m_lang.TypeIdOf(501);
        IXVmArray *pRequests = m_lang.CallInterface()->NewObject(1, dwRequestType);
        ASSERT_NE(pRequests, nullptr);
        ASSERT_TRUE(pRequests->Init(dwRequestType, 1, 2, m_lang.CallInterface(), nullptr));
        for (int i = 0; i < 2; ++i) {
            INT_PTR pRequest = m_lang.CreateObject(501);
            ASSERT_NE(pRequest, 0);
            STVmLangArg id{LANGCODE_WIDE, 0, 0, i ? u"002" : u"001", nullptr};
            // The id set through this row is what the request carries as objectId, which the
            // search in the sent body below confirms.
            EXPECT_EQ(1, m_lang.SetProperty(0x1F6, pRequest, 1, &id));
            ASSERT_TRUE(pRequests->SetAt(reinterpret_cast<IXLangVmFacing *>(pRequest), i, nullptr));
            reinterpret_cast<IXLangVmFacing *>(pRequest)->Release();
        }
        m_lang.ClearLangLog();
        STVmLangArg requests{LANGCODE_ARRAY, 0, 0, nullptr, pRequests};
        m_lang.CallFunction(90, 0, pConnexion, &requests, 1);
        auto *pService = static_cast<IXGglComponentProxy *>(m_lang.CallService());
        ASSERT_TRUE(pService && pService->Error()) << c.pszLabel;
        EXPECT_EQ(c.dwError, pService->Error()->GetErrorId()) << c.pszLabel;
        auto handed = Results();
        // The array comes back in the failing cases too, so it is read and released in the same
        // way whatever the error was.
        ASSERT_EQ(handed.size(), 1u) << c.pszLabel;
        IXVmArray *pResults = nullptr;
        std::memcpy(&pResults, handed[0].ab, sizeof pResults);
        ASSERT_NE(pResults, nullptr) << c.pszLabel;
        EXPECT_EQ(c.nResults, pResults->Count()) << c.pszLabel;
        pResults->Release(m_lang.CallInterface());
        pRequests->Release(m_lang.CallInterface());
        m_lang.ClearLangLog();
        reinterpret_cast<IXLangVmFacing *>(pConnexion)->Release();
        auto sent = server.Requests();
        ASSERT_GE(sent.size(), 2u) << c.pszLabel;
        // Both actions must be in one request and in array order: 001 from index 0, then 002 from
        // index 1.
        EXPECT_NE(sent[1].body.find("<actions><objectId>001</objectId></actions><actions><objectId>002</objectId>"),
                  std::string::npos)
            << c.pszLabel << "\n" << sent[1].body;
    }
    m_lang.KeepCallService(FALSE);
}

/* A carriage return in a text the component writes itself (the password, a query) reaches the
 * server as written: Python's xml.etree reads "p\r\nw", not "p\nw" as it would from a bare CR. */
TEST_F(SfDriverTest, ACarriageReturnInAPasswordOrQueryReachesTheServer)
{
    kptest::HttpServer server(m_certs, true);
    ASSERT_NE(server.Port(), 0);
    const std::string envelope = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "xmlns=\"urn:p\" xmlns:sf=\"urn:s\"><soapenv:Body>";
    const std::string end = "</soapenv:Body></soapenv:Envelope>";
    kptest::HttpAnswer login, query;
    login.body = envelope + "<loginResponse><result><metadataServerUrl>{{origin}}/m</metadataServerUrl>"
                            "<serverUrl>{{origin}}/services/Soap/u/15.0/00D</serverUrl><sessionId>S1</sessionId>"
                            "<userId>005</userId></result></loginResponse>" + end;
    query.body = envelope + "<queryResponse><result><done>true</done><size>0</size></result></queryResponse>" + end;
    server.Script({{"POST /services/Soap/u/15.0", {login}}, {"POST /services/Soap/u/15.0/00D", {query}}});
    Setting(u"PartnerLoginBaseUrl", W(server.Url("")));
    Setting(u"PartnerNamespace", u"urn:p");
    Setting(u"PartnerObjectNamespace", u"urn:s");

    INT_PTR pConnexion = m_lang.CreateObject(313);
    ASSERT_NE(pConnexion, 0);
    // The password has a carriage return before a line feed and another alone at the end. XML
    // parsers turn both forms into a single line feed, so sent raw it would be read as "p\nw\n";
    // to survive, the carriage returns must travel as character references.
    STVmLangArg user{LANGCODE_WIDE, 0, 0, u"ann", nullptr}, password{LANGCODE_WIDE, 0, 0, u"p\r\nw\r", nullptr};
    EXPECT_EQ(1, m_lang.SetProperty(0x13A, pConnexion, 1, &user));
    EXPECT_EQ(1, m_lang.SetProperty(0x13B, pConnexion, 1, &password));
    m_lang.ClearLangLog();
    EXPECT_EQ(1, m_lang.CallFunction(25, 0, pConnexion, nullptr, 0));
    STVmLangArg text{LANGCODE_WIDE, 0, 0, u"SELECT Name\r\nFROM Account", nullptr};
    EXPECT_EQ(1, m_lang.CallFunction(80, 0, pConnexion, &text, 1));
    // The query's result is an object handed to the test. It is released here, while the
    // connection it came from still exists.
    for (const STVmLangResult &result : Results())
        if ((result.dwCode & 0xFFFF) == LANGCODE_OBJECT) {
            IXLangVmFacing *pObject = nullptr;
            std::memcpy(&pObject, result.ab, sizeof pObject);
            if (pObject)
                pObject->Release();
        }
    reinterpret_cast<IXLangVmFacing *>(pConnexion)->Release();

    auto requests = server.Requests();
    ASSERT_GE(requests.size(), 2u); /* the login and the query, then the logout of the release */
    // ElementTree writes a tag as {namespace}name, so the split at the brace leaves the local name
    // and the script does not depend on the namespace. repr prints a carriage return as the two
    // characters \r, which keeps it visible in the output.
    const std::string script = "import sys, xml.etree.ElementTree as ET\n"
                               "root = ET.parse(sys.argv[1]).getroot()\n"
                               "for e in root.iter():\n"
                               "    if e.tag.split('}')[-1] in ('password', 'queryString'):\n"
                               "        print(e.tag.split('}')[-1], repr(e.text))\n";
    std::string output;
    ASSERT_TRUE(kptest::RunPython(script, requests[0].body, output)) << requests[0].body;
    // The doubled backslashes are for C++: the expected output holds a backslash and a letter, as
    // repr prints them, and not the control characters.
    EXPECT_EQ("password 'p\\r\\nw\\r'\n", output);
    ASSERT_TRUE(kptest::RunPython(script, requests[1].body, output)) << requests[1].body;
    // The query is checked as well as the password because it is sent by another request, with its
    // line break between two words of the text.
    EXPECT_EQ("queryString 'SELECT Name\\r\\nFROM Account'\n", output);
}

} // namespace
