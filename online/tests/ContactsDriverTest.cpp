/*
 * Contacts as a program meets them: kp180ggl.dll loaded by the stand-in machine, a connection
 * made by its type row, functions 4, 6, 24 and 17 called through their overload rows,
 * a contact's memberships read and written as the machine's array of texts through property
 * 0xC8 and its phones through both of their array properties, and function 18's contact and
 * group rows, against the loopback HTTPS server.  Requests are judged by Python's readers
 * (HttpRequestCheck.h).
 */
#include "Error.h"
#include "GglSettingsFixture.h"
#include "HttpFixture.h"
#include "HttpRequestCheck.h"
#include "kpctl.h"
#include "kpvmctl.h"
#include "kpvmhttp.h"
#include "kpvmlang.h"
#include "vmarrayview.h"
#include "vmcall.h"
#include "vmcomponent.h"
#include "vmlangobject.h"
#include "vmonline.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ggltest::DeleteSetting;
using ggltest::SetSetting;
using kptest::AtomExpect;
using kptest::CheckRequest;
using kptest::HttpAnswer;
using kptest::HttpRequestRecord;
using kptest::RequestExpect;

/* Type and member numbers of the declaration tables. */
enum : DWORD {
    kConnexionType = 166, kContactType = 197, kGroupType = 309,
    kEmail = 0xA7, kPassword = 0xA8, kApplication = 0xA9,
    kContactTitle = 0xC6, kContactGroups = 0xC8, kContactPhones = 0xCC, kContactPhones2 = 0xD0, kGroupTitle = 0x136,
};

const char kLogin[] = "POST /accounts/ClientLogin";
const char kContacts[] = "GET /m8/feeds/contacts/default/full";
const char kGroups[] = "GET /m8/feeds/groups/default/full";
const std::string kGroupBase = "http://www.google.com/m8/feeds/groups/user%40example.com/base/";

std::string Fixture(const char *pszName)
{
    std::ifstream in(std::string(CONTACTS_FIXTURES) + "/" + pszName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

HttpAnswer Answer(int nStatus, const std::string &body = "")
{
    HttpAnswer a;
    a.nStatus = nStatus;
    a.body = body;
    return a;
}

STVmLangArg Int(int n) { return {LANGCODE_INTEGER, n, 0, nullptr, nullptr}; }
STVmLangArg Text(const WCHAR *psz) { return {LANGCODE_TEXT, 0, 0, psz, nullptr}; }
STVmLangArg Wide(const WCHAR *psz) { return {LANGCODE_WIDE, 0, 0, psz, nullptr}; }
STVmLangArg Object(INT_PTR p) { return {LANGCODE_OBJECT, 0, 0, nullptr, reinterpret_cast<void *>(p)}; }

class ContactsDriverTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gVm.Load());
        ASSERT_TRUE(gLang.Bind(gVm.hVM));
    }
    static void TearDownTestSuite() { gVm.Unload(); }

    void SetUp() override
    {
        gVm.Reset();
        gLang.ClearLangLog();
        ASSERT_TRUE(m_certs.Ok());
        m_hComp = gVm.LoadComponent(u"kp180ggl.dll");
        ASSERT_NE(m_hComp, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        char szError[256] = {};
        ASSERT_EQ(49, gLang.ReadDeclarations(m_hComp, szError, sizeof(szError))) << szError;
        ASSERT_TRUE(m_http.Bind(LoadLibraryW(HTTP_MODULE_PATH)));
        m_http.SetCaFile(m_certs.CaFile().c_str());
        m_http.SetTimeouts(0, 0);
        /* The machine's factory takes the "HTTP" module from the image while its root is in force. */
        auto *pShop = reinterpret_cast<IXLibShop *>(gVm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
        ASSERT_NE(pShop, nullptr);
        void *pObject =
            pShop->CreateObjectEx(HTTP_OBJECT_CLASS, HTTP_OBJECT_MODULE, HTTP_OBJECT_VERSION, 1, HTTP_OBJECT_NAME, 60, nullptr);
        ASSERT_NE(pObject, nullptr);
        static_cast<IXHttpObject *>(pObject)->Release();
        /* Settings live in the registry file of the device root: this process gets its own. */
        char szOld[4096] = {};
        KpCtl_GetDeviceRoot(szOld, sizeof szOld);
        m_oldRoot = szOld;
        m_root = std::filesystem::temp_directory_path() / ("kp-contacts-driver-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "Windows");
        for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(m_oldRoot) / "Windows"))
            if (entry.path().extension() == ".dll")
                std::filesystem::create_symlink(entry.path(), m_root / "Windows" / entry.path().filename());
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
        m_server = std::make_unique<kptest::HttpServer>(m_certs, true);
        ASSERT_NE(m_server->Port(), 0);
        SetSetting(u"LoginBaseUrl", m_server->Url(""));
        SetSetting(u"BaseUrl2", m_server->Url(""));

        auto pfnQuery = reinterpret_cast<void *(*)(int)>(GetProcAddressA(m_hComp, "pQueryProxy"));
        m_pProxy = pfnQuery ? static_cast<IXGglComponentProxy *>(pfnQuery(PROXY_COMPONENT)) : nullptr;
        ASSERT_NE(m_pProxy, nullptr);
        gLang.KeepCallService(TRUE);
        m_pConnexion = gLang.CreateObject(kConnexionType);
        ASSERT_NE(m_pConnexion, 0);
        const WCHAR *values[] = {u"e", u"p", u"a"};
        for (DWORD dwMember : {kEmail, kPassword, kApplication}) {
            STVmLangArg value = Wide(values[dwMember - kEmail]);
            ASSERT_EQ(1, gLang.SetProperty(dwMember, m_pConnexion, 1, &value));
        }
        gLang.ClearLangLog();
    }

    void TearDown() override
    {
        if (m_pConnexion)
            reinterpret_cast<IXLangVmFacing *>(m_pConnexion)->Release();
        m_server.reset();
        DeleteSetting(u"LoginBaseUrl");
        DeleteSetting(u"BaseUrl2");
        if (!m_oldRoot.empty())
            KpCtl_SetDeviceRoot(m_oldRoot.c_str());
        std::filesystem::remove_all(m_root);
        m_http.SetCaFile(nullptr);
        gLang.ClearLangLog();
        gLang.KeepCallService(FALSE);
        if (m_pProxy) {
            m_pProxy->Slot29(0, 0);
            m_pProxy->Destroy();
        }
        gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
        gVm.FreeComponent(m_hComp);
        EXPECT_EQ(0, m_http.LiveObjects());
        EXPECT_EQ(0, gVm.LiveStringBlocks());
    }

    std::vector<STVmLangResult> Results()
    {
        std::vector<STVmLangResult> results(16);
        int n = gLang.GetResultLog(results.data(), 16);
        results.resize(size_t(n < 16 ? n : 16));
        gLang.ClearLangLog();
        return results;
    }

    /* The one object or array a call handed over (its reference is the caller's). */
    template <typename T>
    T *Handed()
    {
        auto results = Results();
        EXPECT_EQ(1u, results.size());
        T *p = nullptr;
        if (!results.empty())
            std::memcpy(&p, results.back().ab, sizeof p);
        return p;
    }

    /* Calls a function on the connection; the error the call left (read from the service
     * object the machine handed the call, which it keeps for this). */
    DWORD Call(DWORD dwFunction, int nRow, std::vector<STVmLangArg> args)
    {
        gLang.ClearLangLog();
        gLang.CallFunction(dwFunction, nRow, m_pConnexion, args.data(), int(args.size()));
        auto *pService = static_cast<IXGglComponentProxy *>(gLang.CallService());
        return pService && pService->Error() ? pService->Error()->GetErrorId() : DWORD(-1);
    }

    /* Through the row's setter: slot 1, or 2 for the properties the rows give it there. */
    void SetText(DWORD dwMember, INT_PTR pObject, const WCHAR *psz, int nSlot = 1)
    {
        STVmLangArg value = Text(psz);
        EXPECT_EQ(1, gLang.SetProperty(dwMember, pObject, nSlot, &value));
        gLang.ClearLangLog();
    }

    /* The requests after the logins. */
    std::vector<HttpRequestRecord> Sent() const
    {
        std::vector<HttpRequestRecord> out;
        for (const HttpRequestRecord &r : m_server->Requests())
            if (r.path != "/accounts/ClientLogin")
                out.push_back(r);
        return out;
    }

    void Script(std::map<std::string, std::vector<HttpAnswer>> more = {})
    {
        more[kLogin] = {Answer(200, "SID=s\nLSID=l\nAuth=T\n")};
        if (!more.count(kContacts))
            more[kContacts] = {Answer(200, Fixture("contacts.xml"))};
        if (!more.count(kGroups))
            more[kGroups] = {Answer(200, Fixture("groups.xml"))};
        m_server->Script(more);
    }

    /* Element n of a machine array of objects (the array keeps its reference). */
    static INT_PTR At(IXVmArray *pArray, int n)
    {
        IXLangVmFacing *p = nullptr;
        return pArray && pArray->GetAt(&p, n, nullptr) ? reinterpret_cast<INT_PTR>(p) : 0;
    }

    /* A text property's value as the getter hands it over. */
    std::string TextOf(DWORD dwMember, INT_PTR pObject)
    {
        gLang.ClearLangLog();
        gLang.GetProperty(dwMember, pObject);
        auto results = Results();
        std::string out;
        for (const WCHAR *p = results.empty() ? u"" : results.back().szText; *p; ++p)
            out += *p < 0x80 ? char(*p) : '?';
        return out;
    }

    static KpVmControl gVm;
    static KpVmLangControl gLang;
    kptest::HttpCertificates m_certs;
    KpVmHttpControl m_http;
    std::unique_ptr<kptest::HttpServer> m_server;
    std::string m_oldRoot;
    std::filesystem::path m_root;
    HMODULE m_hComp = nullptr;
    IXGglComponentProxy *m_pProxy = nullptr;
    INT_PTR m_pConnexion = 0;
};

KpVmControl ContactsDriverTest::gVm;
KpVmLangControl ContactsDriverTest::gLang;

TEST_F(ContactsDriverTest, ListingsAndAContactsGroups)
{
    Script();
    /* Function 4 without arguments: the two contacts. */
    EXPECT_EQ(0u, Call(4, 0, {}));
    IXVmArray *pContacts = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pContacts);
    STVmArrayInfo info{};
    ASSERT_TRUE(gLang.ArrayInfo(reinterpret_cast<INT_PTR>(pContacts), &info));
    EXPECT_EQ(gLang.TypeIdOf(kContactType), info.dwTypeId);
    EXPECT_EQ(2, info.nCount);
    EXPECT_EQ("Ann Smith", TextOf(kContactTitle, At(pContacts, 0)));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect expect;
    expect.method = "GET";
    expect.path = "/m8/feeds/contacts/default/full";
    expect.query = std::vector<std::pair<std::string, std::string>>{{"max-results", "1000000000"}};
    EXPECT_EQ("", CheckRequest(sent[0], expect));

    /* A first index of 0: 600006, no array, nothing sent. */
    m_server->ClearLog();
    EXPECT_EQ(600006u, Call(4, 3, {Text(u""), Int(0), Int(5)}));
    EXPECT_EQ(nullptr, Handed<IXVmArray>());
    EXPECT_TRUE(Sent().empty());

    /* Function 6: the program's query as it is. */
    EXPECT_EQ(0u, Call(6, 0, {Text(u"q=smith&max-results=3")}));
    IXVmArray *pFound = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pFound);
    pFound->Release(nullptr);
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("q=smith&max-results=3", sent[0].query);

    /* Function 24 with Ann: her groups in membership order; with Bob: none, nothing asked. */
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(24, 1, {Object(At(pContacts, 0))}));
    IXVmArray *pGroups = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pGroups);
    ASSERT_EQ(2, pGroups->Count());
    EXPECT_EQ("Famille ?t?", TextOf(kGroupTitle, At(pGroups, 0)));
    EXPECT_EQ("Friends", TextOf(kGroupTitle, At(pGroups, 1)));
    pGroups->Release(nullptr);
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(24, 1, {Object(At(pContacts, 1))}));
    IXVmArray *pNone = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pNone);
    EXPECT_EQ(0, pNone->Count());
    pNone->Release(nullptr);
    EXPECT_TRUE(Sent().empty());

    /* The phones through both of their properties. */
    for (DWORD dwMember : {kContactPhones, kContactPhones2}) {
        auto *pView = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(dwMember, At(pContacts, 0)));
        ASSERT_NE(nullptr, pView);
        EXPECT_EQ(2, pView->Count());
        pView->Release();
    }
    pContacts->Release(nullptr);
}

TEST_F(ContactsDriverTest, MembershipsWrittenAndSaved)
{
    Script({{"POST /m8/feeds/contacts/default/full/c1/1", {Answer(200, "")}},
            {"POST /m8/feeds/contacts/default/full/c2/1", {Answer(200, "")}}});
    EXPECT_EQ(0u, Call(4, 0, {}));
    IXVmArray *pContacts = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pContacts);
    const INT_PTR pAnn = At(pContacts, 0);

    /* Property 0xC8: the two hrefs in document order. */
    gLang.ClearLangLog();
    gLang.GetProperty(kContactGroups, pAnn);
    IXVmArray *pHrefs = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pHrefs);
    ASSERT_EQ(2, pHrefs->Count());
    const WCHAR *psz = nullptr;
    ASSERT_TRUE(pHrefs->GetTextAt(0, &psz, nullptr));
    EXPECT_EQ(kGroupBase + "g2", std::string(psz, psz + std::char_traits<char16_t>::length(psz)));
    pHrefs->Release(nullptr);

    /* Saved unchanged: true, nothing sent (the one update below is the only request). */
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 1, {Object(pAnn)}));
    gLang.ClearLangLog();

    /* An array of one membership written, then saved: one update holding only that one. */
    IXVmArray *pOne = gLang.CallInterface()->NewObject(0, VMARRAY_TEXT_ELEMENTS);
    ASSERT_NE(nullptr, pOne);
    ASSERT_TRUE(pOne->Init(VMARRAY_TEXT_ELEMENTS, 0, 1, gLang.CallInterface(), nullptr));
    ASSERT_TRUE(pOne->SetTextAt(0, u"http://www.google.com/m8/feeds/groups/user%40example.com/base/6", nullptr));
    STVmLangArg value = {LANGCODE_ARRAY, 0, 0, nullptr, pOne};
    EXPECT_EQ(1, gLang.SetProperty(kContactGroups, pAnn, 1, &value));
    pOne->Release(nullptr);
    gLang.ClearLangLog();
    gLang.GetProperty(kContactGroups, pAnn);
    IXVmArray *pNow = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pNow);
    EXPECT_EQ(1, pNow->Count());
    pNow->Release(nullptr);
    EXPECT_EQ(0u, Call(17, 1, {Object(pAnn)}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect update;
    update.method = "POST";
    update.path = "/m8/feeds/contacts/default/full/c1/1";
    update.headerOrder = {"Authorization", "X-HTTP-Method-Override: PUT"};
    update.atom = AtomExpect{"entry", {{"gContact:groupMembershipInfo@href", kGroupBase + "6"}},
                             {{"gContact:groupMembershipInfo", 1}}};
    EXPECT_EQ("", CheckRequest(sent[0], update));

    pContacts->Release(nullptr);
}

/* Function 18's rows as the declarations order them: 1 a calendar, 2 a contact, 3 a group. */
TEST_F(ContactsDriverTest, DeletesThroughTheirRows)
{
    Script({{"POST /m8/feeds/contacts/default/full/c2/1", {Answer(200, "")}},
            {"POST /m8/feeds/groups/default/full/g1/1", {Answer(200, "")}}});
    /* A never-saved contact: 600028 and no contacts request. */
    INT_PTR pNever = gLang.CreateObject(kContactType);
    ASSERT_NE(0, pNever);
    m_server->ClearLog();
    EXPECT_EQ(600028u, Call(18, 2, {Object(pNever)}));
    for (const HttpRequestRecord &r : Sent())
        EXPECT_EQ(std::string::npos, r.path.find("/m8/feeds/contacts")) << r.path;
    reinterpret_cast<IXLangVmFacing *>(pNever)->Release();

    /* A loaded contact: one delete override to its edit link. */
    EXPECT_EQ(0u, Call(4, 0, {}));
    IXVmArray *pContacts = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pContacts);
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(18, 2, {Object(At(pContacts, 1))}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect remove;
    remove.method = "POST";
    remove.path = "/m8/feeds/contacts/default/full/c2/1";
    remove.after = "Authorization";
    remove.linesAfter = {"X-HTTP-Method-Override: DELETE"};
    EXPECT_EQ("", CheckRequest(sent[0], remove));
    pContacts->Release(nullptr);

    /* A loaded group, the same way to the group's own edit link. */
    EXPECT_EQ(0u, Call(24, 0, {}));
    IXVmArray *pGroups = Handed<IXVmArray>();
    ASSERT_NE(nullptr, pGroups);
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(18, 3, {Object(At(pGroups, 0))}));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    remove.path = "/m8/feeds/groups/default/full/g1/1";
    EXPECT_EQ("", CheckRequest(sent[0], remove));
    pGroups->Release(nullptr);
}

} // namespace
