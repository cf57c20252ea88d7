/*
 * Photo albums as a program meets them: kp180ggl.dll loaded by the stand-in machine, a
 * connection made by its type row, functions 73 (an album by title, its photos loaded), 17
 * and 18 (album and photo overloads) called through their overload rows, photos reached
 * through the album's "Photos" array and changed through the property rows, against the
 * loopback HTTPS server (answers from online/tests/fixtures/photos).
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
    kConnexionType = 166, kAlbumType = 220, kPhotoType = 237,
    kEmail = 0xA7, kPassword = 0xA8, kApplication = 0xA9,
    kAlbumPhotos = 0xEB, kPhotoTitle = 0xF0, kPhotoExif = 0xF9, kExifFstop = 0x176, kExifTime = 0x17B,
};

const char kLogin[] = "POST /accounts/ClientLogin";

std::string Fixture(const char *pszName)
{
    std::ifstream in(std::string(PHOTO_FIXTURE_DIR) + "/" + pszName, std::ios::binary);
    std::stringstream text;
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

class PhotoDriverTest : public testing::Test {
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
        m_root = std::filesystem::temp_directory_path() / ("kp-photo-driver-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "Windows");
        for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(m_oldRoot) / "Windows"))
            if (entry.path().extension() == ".dll")
                std::filesystem::create_symlink(entry.path(), m_root / "Windows" / entry.path().filename());
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
        m_server = std::make_unique<kptest::HttpServer>(m_certs, true);
        ASSERT_NE(m_server->Port(), 0);
        SetSetting(u"LoginBaseUrl", m_server->Url(""));
        SetSetting(u"BaseUrl5", m_server->Url(""));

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
        DeleteSetting(u"BaseUrl5");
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

KpVmControl PhotoDriverTest::gVm;
KpVmLangControl PhotoDriverTest::gLang;

/* The photo of the album's "Photos" view at n, as the machine's object (one reference). */
IXLangVmFacing *PhotoAt(IXVmArrayItems *pPhotos, int n)
{
    IXLangGeneric *pGeneric = pPhotos->GetAt(n);
    if (!pGeneric)
        return nullptr;
    IXLangVmFacing *pFacing = pGeneric->QueryVmFacing();
    pGeneric->Release();
    return pFacing;
}

TEST_F(PhotoDriverTest, AnAlbumByTitleItsPhotosRetitledAndCommitted)
{
    const std::string photo = "/data/feed/api/user/e/albumid/5001";
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
                      {"GET /data/feed/api/user/e", {Answer(200, Fixture("albums.xml"))}},
                      {"GET " + photo, {Answer(200, Fixture("photos.xml"))}},
                      {"POST /edit/photo/11", {Answer(200, "<entry xmlns='http://www.w3.org/2005/Atom'><id>p</id></entry>")}}});
    /* Function 73, title and flags (the photos). */
    EXPECT_EQ(0u, Call(73, 1, {Text(u"vacances d'ete"), Int(1)}));
    INT_PTR pAlbum = reinterpret_cast<INT_PTR>(Handed<IXLangVmFacing>());
    ASSERT_NE(0, pAlbum);
    auto *pPhotos = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(kAlbumPhotos, pAlbum));
    ASSERT_NE(nullptr, pPhotos);
    ASSERT_EQ(2, pPhotos->Count());
    IXLangVmFacing *pPhoto = PhotoAt(pPhotos, 0);
    pPhotos->Release();
    ASSERT_NE(nullptr, pPhoto);

    /* The EXIF object of the photo: its real and its thirteen-digit time. */
    gLang.ClearLangLog();
    gLang.GetProperty(kPhotoExif, reinterpret_cast<INT_PTR>(pPhoto));
    IXLangVmFacing *pExif = Handed<IXLangVmFacing>();
    ASSERT_NE(nullptr, pExif);
    gLang.GetProperty(kExifFstop, reinterpret_cast<INT_PTR>(pExif));
    gLang.GetProperty(kExifTime, reinterpret_cast<INT_PTR>(pExif));
    auto results = Results();
    ASSERT_EQ(2u, results.size());
    double fstop = 0;
    std::memcpy(&fstop, results[0].ab, sizeof fstop);
    EXPECT_DOUBLE_EQ(2.8, fstop);
    int64_t time = 0;
    std::memcpy(&time, results[1].ab, sizeof time);
    EXPECT_EQ(1243935000123LL, time);
    pExif->Release();

    /* Retitled twice through its row, then the album committed (function 17, album row). */
    SetText(kPhotoTitle, reinterpret_cast<INT_PTR>(pPhoto), u"Plage");
    SetText(kPhotoTitle, reinterpret_cast<INT_PTR>(pPhoto), u"Plage au soir");
    m_server->ClearLog();
    EXPECT_EQ(0u, Call(17, 9, {Object(pAlbum)}));
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    RequestExpect update;
    update.method = "POST";
    update.path = "/edit/photo/11";
    update.headerOrder = {"Authorization: GoogleLogin auth=T", "X-HTTP-Method-Override: PUT"};
    update.atom = AtomExpect{"entry", {{"title", "Plage au soir"}, {"exif:tags/exif:fstop", "2.800000"}}, {}};
    EXPECT_EQ("", CheckRequest(sent[0], update));
    pPhoto->Release();
    reinterpret_cast<IXLangVmFacing *>(pAlbum)->Release();
}

TEST_F(PhotoDriverTest, DeletingANewAlbumOrPhotoRaisesAndSendsNothing)
{
    m_server->Script({{kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}}});
    INT_PTR pAlbum = gLang.CreateObject(kAlbumType);
    INT_PTR pPhoto = gLang.CreateObject(kPhotoType);
    ASSERT_NE(0, pAlbum);
    ASSERT_NE(0, pPhoto);
    EXPECT_EQ(600028u, Call(18, 5, {Object(pAlbum)}));
    EXPECT_EQ(600028u, Call(18, 6, {Object(pPhoto)}));
    EXPECT_TRUE(Sent().empty());
    reinterpret_cast<IXLangVmFacing *>(pPhoto)->Release();
    reinterpret_cast<IXLangVmFacing *>(pAlbum)->Release();
}

} // namespace
