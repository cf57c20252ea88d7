/*
 * Static maps and geocoding as a program meets them: kp180ggl.dll loaded by the stand-in
 * machine, map objects made through the type rows, their properties written through the
 * property rows, and functions 20 and 23 called through their overload rows, against the
 * loopback HTTPS server.
 */
#include "GglSettingsFixture.h"
#include "HttpFixture.h"
#include "PayloadHolder.h"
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
#include <memory>
#include <vector>

namespace {

using ggltest::DeleteSetting;
using ggltest::SetSetting;

class GglMapsDriverTest : public testing::Test {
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
        /* The machine's factory takes the "HTTP" module from the image while its root is in force. */
        auto *pShop = reinterpret_cast<IXLibShop *>(gVm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
        ASSERT_NE(pShop, nullptr);
        void *pObject =
            pShop->CreateObjectEx(HTTP_OBJECT_CLASS, HTTP_OBJECT_MODULE, HTTP_OBJECT_VERSION, 1, HTTP_OBJECT_NAME, 60, nullptr);
        ASSERT_NE(pObject, nullptr);
        static_cast<IXHttpObject *>(pObject)->Release();
        /* Settings live in the registry file of the device root, which test processes running
         * side by side would otherwise share: this one gets a root of its own for its settings. */
        char szOld[4096] = {};
        KpCtl_GetDeviceRoot(szOld, sizeof szOld);
        m_oldRoot = szOld;
        m_root = std::filesystem::temp_directory_path() / ("kp-maps-driver-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "Windows");
        for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(m_oldRoot) / "Windows"))
            if (entry.path().extension() == ".dll")
                std::filesystem::create_symlink(entry.path(), m_root / "Windows" / entry.path().filename());
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
        m_server = std::make_unique<kptest::HttpServer>(m_certs, true);
        ASSERT_NE(m_server->Port(), 0);
        SetSetting(u"BaseUrl4", m_server->Url(""));
        SetSetting(u"GeocodeBaseUrl", m_server->Url(""));
    }

    void TearDown() override
    {
        m_server.reset();
        DeleteSetting(u"BaseUrl4");
        DeleteSetting(u"GeocodeBaseUrl");
        if (!m_oldRoot.empty())
            KpCtl_SetDeviceRoot(m_oldRoot.c_str());
        std::filesystem::remove_all(m_root);
        m_http.SetCaFile(nullptr);
        gLang.ClearLangLog();
        /* The machine's end of the component: the service object's slot 29 lets the HTTP object
         * and the XML manager go. */
        auto pfnQuery = reinterpret_cast<void *(*)(int)>(GetProcAddressA(m_hComp, "pQueryProxy"));
        auto *pProxy = pfnQuery ? static_cast<IXGglComponentProxy *>(pfnQuery(PROXY_COMPONENT)) : nullptr;
        ASSERT_NE(pProxy, nullptr);
        pProxy->Slot29(0, 0);
        pProxy->Destroy();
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

    template <typename T>
    static T ValueOf(const STVmLangResult &result)
    {
        T value{};
        std::memcpy(&value, result.ab, sizeof(T));
        return value;
    }

    static KpVmControl gVm;
    static KpVmLangControl gLang;
    kptest::HttpCertificates m_certs;
    KpVmHttpControl m_http;
    std::unique_ptr<kptest::HttpServer> m_server;
    std::string m_oldRoot;
    std::filesystem::path m_root;
    HMODULE m_hComp = nullptr;
};

KpVmControl GglMapsDriverTest::gVm;
KpVmLangControl GglMapsDriverTest::gLang;

STVmLangArg Real(double d) { return {LANGCODE_REAL, 0, d, nullptr, nullptr}; }
STVmLangArg Int(int n) { return {LANGCODE_INTEGER, n, 0, nullptr, nullptr}; }
STVmLangArg Wide(const WCHAR *psz) { return {LANGCODE_WIDE, 0, 0, psz, nullptr}; }
STVmLangArg Object(INT_PTR p) { return {LANGCODE_OBJECT, 0, 0, nullptr, reinterpret_cast<void *>(p)}; }

TEST_F(GglMapsDriverTest, AnExtentSetThroughItsPropertiesShowsTheVisibleBox)
{
    m_server->Script({{"GET /maps/api/staticmap", {{200, {}, std::string("GIF89a\0\x01", 8)}}}});
    INT_PTR pParameters = gLang.CreateObject(0x10A);
    ASSERT_NE(0, pParameters);
    STVmLangArg format = Wide(u"png8"), badFormat = Wide(u"PNG8"), language = Wide(u"fr");
    EXPECT_EQ(1, gLang.SetProperty(0x10B, pParameters, 1, &format));
    EXPECT_EQ(0, gLang.SetProperty(0x10B, pParameters, 1, &badFormat));
    EXPECT_EQ(1, gLang.SetProperty(0x10E, pParameters, 1, &language));

    /* The extent is the parameters' own object, handed out with a reference. */
    Results();
    EXPECT_EQ(1, gLang.GetProperty(0x10F, pParameters));
    auto results = Results();
    ASSERT_EQ(1u, results.size());
    auto *pExtent = ValueOf<IXLangVmFacing *>(results[0]);
    ASSERT_NE(nullptr, pExtent);
    EXPECT_EQ(gLang.TypeIdOf(0x101), pExtent->TypeId());
    STVmLangArg half = Real(0.5);
    EXPECT_EQ(1, gLang.SetProperty(0x102, reinterpret_cast<INT_PTR>(pExtent), 1, &half));
    EXPECT_EQ(1, gLang.SetProperty(0x103, reinterpret_cast<INT_PTR>(pExtent), 1, &half));
    EXPECT_EQ(1, gLang.GetProperty(0x10F, pParameters));
    results = Results();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(pExtent, ValueOf<IXLangVmFacing *>(results[0]));
    ValueOf<IXLangVmFacing *>(results[0])->Release();

    /* Function 20, the overload (latitude, longitude, zoom, width, height, map type, parameters). */
    STVmLangArg args[] = {Real(48), Real(2), Int(-1), Int(320), Int(240), Wide(u"terrain"), Object(pParameters)};
    EXPECT_EQ(0, gLang.CallFunction(20, 2, 0, args, 7));
    results = Results();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(DWORD(LANGCODE_BUFFER), results[0].dwCode & 0xFFFF);
    /* The buffer is the component's payload holder, handed over with one reference. */
    auto *pImage = ValueOf<CXPayloadHolder *>(results[0]);
    ASSERT_NE(nullptr, pImage);
    ASSERT_TRUE(pImage->HasBytes());
    EXPECT_EQ(std::string("GIF89a\0\x01", 8), std::string(reinterpret_cast<const char *>(pImage->GetBytes()), 8));
    EXPECT_EQ(0, pImage->Release());

    auto requests = m_server->Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/maps/api/staticmap", requests[0].path);
    EXPECT_EQ("visible=47.500000,1.500000|48.500000,2.500000&size=320x240&maptype=terrain&format=png8&hl=fr"
              "&sensor=false",
              requests[0].query);

    /* Destroying the parameters through the type row resets the extent the program holds. */
    EXPECT_EQ(1, gLang.DestroyObject(0x10A, pParameters));
    EXPECT_EQ(1, gLang.GetProperty(0x102, reinterpret_cast<INT_PTR>(pExtent)));
    results = Results();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(0.0, ValueOf<double>(results[0]));
    EXPECT_EQ(0, reinterpret_cast<IXLangVmFacing *>(pParameters)->Release());
    EXPECT_EQ(0, pExtent->Release());
}

TEST_F(GglMapsDriverTest, FunctionTwentyThreeWithTwoTextsGeocodesTheSecond)
{
    m_server->Script({{"GET /maps/api/geocode/xml",
                       {{200, {}, "<GeocodeResponse><result><geometry><location><lat>-33.5</lat><lng>151.25</lng>"
                                  "</location></geometry></result></GeocodeResponse>"}}}});
    STVmLangArg args[] = {Wide(u"the key"), Wide(u"Sydney")};
    EXPECT_EQ(0, gLang.CallFunction(23, 1, 0, args, 2));
    auto results = Results();
    ASSERT_EQ(1u, results.size());
    auto *pPoint = ValueOf<IXLangVmFacing *>(results[0]);
    ASSERT_NE(nullptr, pPoint);
    EXPECT_EQ(1, gLang.GetProperty(0x102, reinterpret_cast<INT_PTR>(pPoint)));
    EXPECT_EQ(1, gLang.GetProperty(0x103, reinterpret_cast<INT_PTR>(pPoint)));
    results = Results();
    ASSERT_EQ(2u, results.size());
    EXPECT_EQ(-33.5, ValueOf<double>(results[0]));
    EXPECT_EQ(151.25, ValueOf<double>(results[1]));
    EXPECT_EQ(0, pPoint->Release());

    auto requests = m_server->Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("address=Sydney&sensor=false", requests[0].query);
    EXPECT_EQ(std::string::npos, requests[0].headers.find("the key"));
}

} // namespace
