/*
 * The online component as a program meets it, for the tests that drive it through the stand-in
 * machine's component driver: kp180ggl.dll loaded and started, its declaration tables read,
 * the machine's "HTTP" object made once from the device image, a device root of the test's own
 * (the component's settings live in its registry file, which test processes running side by
 * side would otherwise share) whose settings point the services at the loopback HTTPS server,
 * and, for the services reached through a connection, the connection object made through its
 * type row with an e-mail, a password and an application.  TearDown lets the component go as
 * the machine does (the service object's slot 29 releases the HTTP object and the XML manager)
 * and checks that no HTTP object and no string block is left.
 *
 * A test class derives from GglDriverFixture, names its root and its settings in its
 * constructor, and calls functions and properties through the helpers below.
 */
#ifndef KP_TESTS_COMMON_GGLDRIVERFIXTURE_H
#define KP_TESTS_COMMON_GGLDRIVERFIXTURE_H

#include "Error.h"
#include "GglSettingsFixture.h"
#include "HttpFixture.h"
#include "HttpRequestCheck.h"
#include "ImageModules.h"
#include "kpctl.h"
#include "kpvmctl.h"
#include "kpvmhttp.h"
#include "kpvmlang.h"
#include "vmcall.h"
#include "vmcomponent.h"
#include "vmlangobject.h"
#include "vmonline.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kptest {

/* Arguments of a call through the language's rows. */
inline STVmLangArg Int(int n) { return {LANGCODE_INTEGER, n, 0, nullptr, nullptr}; }
inline STVmLangArg Text(const WCHAR *psz) { return {LANGCODE_TEXT, 0, 0, psz, nullptr}; }
inline STVmLangArg Wide(const WCHAR *psz) { return {LANGCODE_WIDE, 0, 0, psz, nullptr}; }
inline STVmLangArg Object(INT_PTR p) { return {LANGCODE_OBJECT, 0, 0, nullptr, reinterpret_cast<void *>(p)}; }

/* An answer of the loopback server. */
inline HttpAnswer Answer(int nStatus, const std::string &body = "")
{
    HttpAnswer a;
    a.nStatus = nStatus;
    a.body = body;
    return a;
}

/* A fixture file's bytes (empty when it cannot be read). */
inline std::string ReadFixture(const std::string &directory, const char *pszName)
{
    std::ifstream in(directory + "/" + pszName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class GglDriverFixture : public testing::Test {
protected:
    /* Type and member numbers of the connection in the declaration tables. */
    enum : DWORD { kConnexionType = 166, kEmail = 0xA7, kPassword = 0xA8, kApplication = 0xA9 };
    static constexpr const char *kLogin = "POST /accounts/ClientLogin";

    /* pszRootName names the test's device root ("kp-<name>-driver-<pid>"); settings are the
     * component's settings pointed at the server; bConnexion makes the connection object
     * (and keeps the component's service object from the start). */
    GglDriverFixture(const char *pszRootName, std::initializer_list<const WCHAR *> settings, bool bConnexion)
        : m_pszRootName(pszRootName), m_settings(settings), m_bConnexion(bConnexion)
    {
    }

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
        if (m_bConnexion)
            m_http.SetTimeouts(0, 0);
        /* The machine's factory takes the "HTTP" module from the image while its root is in force. */
        auto *pShop = reinterpret_cast<IXLibShop *>(gVm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
        ASSERT_NE(pShop, nullptr);
        void *pObject =
            pShop->CreateObjectEx(HTTP_OBJECT_CLASS, HTTP_OBJECT_MODULE, HTTP_OBJECT_VERSION, 1, HTTP_OBJECT_NAME, 60, nullptr);
        ASSERT_NE(pObject, nullptr);
        static_cast<IXHttpObject *>(pObject)->Release();
        ASSERT_NO_FATAL_FAILURE(UseOwnDeviceRoot());
        m_server = std::make_unique<HttpServer>(m_certs, true);
        ASSERT_NE(m_server->Port(), 0);
        for (const WCHAR *pszSetting : m_settings)
            ggltest::SetSetting(pszSetting, m_server->Url(""));
        if (m_bConnexion) {
            ASSERT_NO_FATAL_FAILURE(MakeConnexion());
        }
    }

    void TearDown() override
    {
        if (m_pConnexion)
            reinterpret_cast<IXLangVmFacing *>(m_pConnexion)->Release();
        m_server.reset();
        for (const WCHAR *pszSetting : m_settings)
            ggltest::DeleteSetting(pszSetting);
        if (!m_oldRoot.empty())
            KpCtl_SetDeviceRoot(m_oldRoot.c_str());
        std::filesystem::remove_all(m_root);
        m_http.SetCaFile(nullptr);
        gLang.ClearLangLog();
        if (m_bConnexion)
            gLang.KeepCallService(FALSE);
        /* The machine's end of the component: the service object's slot 29 lets the HTTP object
         * and the XML manager go. */
        IXGglComponentProxy *pProxy = m_pProxy ? m_pProxy : QueryProxy();
        EXPECT_NE(pProxy, nullptr);
        if (pProxy) {
            pProxy->Slot29(0, 0);
            pProxy->Destroy();
        }
        gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
        gVm.FreeComponent(m_hComp);
        EXPECT_EQ(0, m_http.LiveObjects());
        EXPECT_EQ(0, gVm.LiveStringBlocks());
    }

    /* The results the calls handed the machine since the last look (at most 16). */
    std::vector<STVmLangResult> Results()
    {
        std::vector<STVmLangResult> results(16);
        int n = gLang.GetResultLog(results.data(), 16);
        results.resize(size_t(n < 16 ? n : 16));
        gLang.ClearLangLog();
        return results;
    }

    template <typename T>
    static T ValueOf(const STVmLangResult &result)
    {
        T value{};
        std::memcpy(&value, result.ab, sizeof(T));
        return value;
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

    static inline KpVmControl gVm;
    static inline KpVmLangControl gLang;
    HttpCertificates m_certs;
    KpVmHttpControl m_http;
    std::unique_ptr<HttpServer> m_server;
    std::string m_oldRoot;
    std::filesystem::path m_root;
    HMODULE m_hComp = nullptr;
    IXGglComponentProxy *m_pProxy = nullptr;
    INT_PTR m_pConnexion = 0;

private:
    IXGglComponentProxy *QueryProxy()
    {
        auto pfnQuery = reinterpret_cast<void *(*)(int)>(GetProcAddressA(m_hComp, "pQueryProxy"));
        return pfnQuery ? static_cast<IXGglComponentProxy *>(pfnQuery(PROXY_COMPONENT)) : nullptr;
    }

    /* A device root of the test's own, with the image's modules linked in. */
    void UseOwnDeviceRoot()
    {
        char szOld[4096] = {};
        KpCtl_GetDeviceRoot(szOld, sizeof szOld);
        m_oldRoot = szOld;
        m_root = std::filesystem::temp_directory_path() /
                 (std::string("kp-") + m_pszRootName + "-driver-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_root);
        kptest::LinkImageModules(m_oldRoot, m_root);
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
    }

    /* The component's service object, kept from the start, and the connection object. */
    void MakeConnexion()
    {
        m_pProxy = QueryProxy();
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

    const char *m_pszRootName;
    std::vector<const WCHAR *> m_settings;
    bool m_bConnexion;
};

} // namespace kptest

#endif /* KP_TESTS_COMMON_GGLDRIVERFIXTURE_H */
