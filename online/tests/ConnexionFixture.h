/*
 * The connection's tests on the stand-in machine: a loopback HTTPS server whose address the
 * component's settings name ("LoginBaseUrl", "BaseUrl1" to "BaseUrl5"), the machine's call
 * interface for the URL encoding, and the "HTTP" object's control for its send log.  Every
 * setting a test writes is removed after it.
 */
#ifndef KP_ONLINE_TESTS_CONNEXIONFIXTURE_H
#define KP_ONLINE_TESTS_CONNEXIONFIXTURE_H

#include "Connexion.h"
#include "GglDesc.h"
#include "HttpFixture.h"
#include "ImageModules.h"
#include "VmFixture.h"
#include "kpvmhttp.h"
#include "kpctl.h"
#include "kpvmlang.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kptest {

inline HttpCertificates &ConnexionCerts()
{
    static HttpCertificates s_certs;
    return s_certs;
}

inline KpVmHttpControl &ConnexionHttp()
{
    static KpVmHttpControl s_http;
    static bool s_bound = s_http.Bind(LoadLibraryW(HTTP_MODULE_PATH));
    (void)s_bound;
    return s_http;
}

/* The registry is a file of the device root that every process shares, and ctest runs tests
 * side by side: each process gets a root of its own, with the image's libraries linked in and a
 * registry, settings file and trace of its own.  Removed when the process ends. */
inline const std::filesystem::path &OwnDeviceRoot()
{
    namespace fs = std::filesystem;
    static fs::path s_root = [] {
        char szOld[4096] = {};
        KpCtl_GetDeviceRoot(szOld, sizeof szOld);
        fs::path old(szOld);
        /* The machine's "HTTP" module, loaded from the image before the root changes. */
        ConnexionHttp();
        auto *pShop = reinterpret_cast<IXLibShop *>(VmFixture::Service(VMSERVICE_OBJECT_FACTORY));
        void *pObject = pShop ? pShop->CreateObjectEx(HTTP_OBJECT_CLASS, HTTP_OBJECT_MODULE, HTTP_OBJECT_VERSION, 1,
                                                      HTTP_OBJECT_NAME, 60, nullptr)
                              : nullptr;
        if (pObject)
            static_cast<IXHttpObject *>(pObject)->Release();
        fs::path root = fs::temp_directory_path() / ("kp-connexion-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "C:" / "temp");
        LinkImageModules(old, root);
        KpCtl_SetDeviceRoot(root.c_str());
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() / ("kp-connexion-" + std::to_string(getpid())), ignored);
        });
        return root;
    }();
    return s_root;
}

inline std::u16string W(const std::string &text)
{
    std::u16string out;
    for (unsigned char c : text)
        out += char16_t(c);
    return out;
}

inline std::string Narrow(const WCHAR *psz)
{
    std::string out;
    for (; psz && *psz; ++psz)
        out += *psz < 0x80 ? char(*psz) : '?';
    return out;
}

/* Writes (or, with null, removes) a string setting of the component. */
inline void GglSetting(const WCHAR *pszName, const WCHAR *pszValue)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, gszGglSettingsKey, 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    if (pszValue) {
        DWORD cb = DWORD((std::char_traits<char16_t>::length(pszValue) + 1) * sizeof(WCHAR));
        RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszValue), cb);
    } else {
        RegDeleteValueW(hKey, pszName);
    }
    RegCloseKey(hKey);
}

class ConnexionFixture : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        OwnDeviceRoot();
        ASSERT_TRUE(ConnexionCerts().Ok()) << "openssl could not make the certificates";
        ASSERT_TRUE(m_lang.Bind(Vm().hVM));
        m_pCall = m_lang.CallInterface();
        ASSERT_NE(m_pCall, nullptr);
        ASSERT_NE(ConnexionHttp().LiveObjects, nullptr);
        ConnexionHttp().SetCaFile(ConnexionCerts().CaFile().c_str());
        ConnexionHttp().SetTimeouts(0, 0);
        ConnexionHttp().FailSends(FALSE);
        ConnexionHttp().ClearSendLog();
        m_pServer = new HttpServer(ConnexionCerts(), true);
        ASSERT_NE(m_pServer->Port(), 0);
        std::u16string base = W(m_pServer->Url(""));
        Setting(u"LoginBaseUrl", base.c_str());
        for (const WCHAR *pszName : {u"BaseUrl1", u"BaseUrl2", u"BaseUrl3", u"BaseUrl4", u"BaseUrl5"})
            Setting(pszName, base.c_str());
    }
    void TearDown() override
    {
        for (const std::u16string &name : m_settings)
            GglSetting(name.c_str(), nullptr);
        delete m_pServer;
        delete m_pSecond;
        m_lang.ClearLangLog();
        VmFixture::TearDown();
    }

    /* The connections of a test live until the fixture goes, each HTTP object with its last
     * answer's body. */
    long nHeldBlocks() override { return ConnexionHttp().HeldBodies ? ConnexionHttp().HeldBodies() : 0; }

    void Setting(const WCHAR *pszName, const WCHAR *pszValue)
    {
        GglSetting(pszName, pszValue);
        m_settings.push_back(pszName);
    }

    HttpServer &Server() { return *m_pServer; }
    /* A second instance on a port of its own, which no setting names: answers of either server
     * reach the other as "{{origin2}}".  Made on first use. */
    HttpServer &SecondServer()
    {
        if (!m_pSecond) {
            m_pSecond = new HttpServer(ConnexionCerts(), true);
            m_pServer->SetPeer(*m_pSecond);
            m_pSecond->SetPeer(*m_pServer);
        }
        return *m_pSecond;
    }
    std::u16string Url(const std::string &path) const { return W(m_pServer->Url(path)); }

    /* A connection with the account texts "e", "p" and "a". */
    static void Account(gglConnexion &connexion)
    {
        connexion.SetEmail(u"e");
        connexion.SetPassword(u"p");
        connexion.SetApplication(u"a");
    }

    static HttpAnswer Answer(int nStatus, const std::string &body = "",
                             std::vector<std::pair<std::string, std::string>> headers = {})
    {
        HttpAnswer a;
        a.nStatus = nStatus;
        a.body = body;
        a.headers = std::move(headers);
        return a;
    }

    static std::vector<STVmHttpSend> SendLog()
    {
        std::vector<STVmHttpSend> sends(size_t(ConnexionHttp().GetSendLog(nullptr, 0)));
        sends.resize(size_t(ConnexionHttp().GetSendLog(sends.data(), int(sends.size()))));
        return sends;
    }

    /* "METHOD path" of every request the server saw, in order. */
    std::vector<std::string> Seen() const
    {
        std::vector<std::string> out;
        for (const HttpRequestRecord &r : m_pServer->Requests())
            out.push_back(r.method + " " + r.path);
        return out;
    }

    KpVmLangControl m_lang;
    IXVmCall *m_pCall = nullptr;
    HttpServer *m_pServer = nullptr;
    HttpServer *m_pSecond = nullptr;
    std::vector<std::u16string> m_settings;
};

} // namespace kptest

#endif /* KP_ONLINE_TESTS_CONNEXIONFIXTURE_H */
