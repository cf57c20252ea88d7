/*
 * Documents export benchmark: one 100 MB document exported from the loopback HTTPS test server
 * (tests/common/HttpFixture.h, the answer served from a file) into a file of the device root,
 * against `curl -s --cacert CA -o FILE URL` of the same URL, in the same run.
 *   ours  - a fresh connection per pass (its login to the test server included, so its TLS
 *           handshake is paid as curl pays its own), then DocsExport of a document whose content
 *           src names the server, into "\ours" (no extension, so no format query: the same URL
 *           curl fetches);
 *   kept  - the same export on one connection kept across passes, logged in before the timing
 *           (a program exporting several documents);
 *   curl  - Debian's curl started per pass, trusting the run's certificate, writing the body
 *           into a host file.
 * Both are timed on the wall clock (the server is a third process either way, and curl is a
 * child); the three run seven passes, in turn, and each and reports its minimum and median.  The
 * copies are checked for size and content outside the timing.  The goal is ours no slower than
 * curl.
 *
 * The body's way through our path, for the report: libcurl hands each decrypted block to the
 * "HTTP" object, which appends it to the answer it keeps (copy 1, plus the string's regrowths);
 * reading the answer's body part makes the machine's binary value from it (copy 2); the response
 * takes that value and the export shares it; the file write hands it to the kernel (as curl's
 * write does).
 *
 *   build-rel/bench/bench_documents_export
 */
#include "Connexion.h"
#include "ConnexionSettings.h"
#include "DocumentsClient.h"
#include "FrameworkXml.h"
#include "GglDesc.h"
#include "GglTypeRegistry.h"
#include "HttpFixture.h"
#include "ImageModules.h"
#include "PeerInput.h"
#include "VmServices.h"
#include "kpctl.h"
#include "kpvmctl.h"
#include "kpvmhttp.h"
#include "kpvmlang.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr long long kcbBody = 100LL * 1024 * 1024;
constexpr int kPasses = 7;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

using kpbench::Widen;

/* The body: a pattern that is not one repeated block, so a misplaced piece shows. */
bool WriteBody(const fs::path &path)
{
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (long long i = 0; i < kcbBody / static_cast<long long>(block.size()); ++i) {
        for (size_t j = 0; j < block.size(); ++j)
            block[j] = static_cast<char>((i * 131 + j * 7 + j / 251) & 0xFF);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return out.good();
}

bool SameBytes(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec)
        return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (fa && fb) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
    }
    return true;
}

/* The registry is a file of the device root: the benchmark gets a root of its own, with the
 * image's libraries linked in, so that its settings touch no other run's.  The machine's "HTTP"
 * module is loaded from the image first. */
fs::path OwnRoot()
{
    char szOld[4096] = {};
    KpCtl_GetDeviceRoot(szOld, sizeof szOld);
    const fs::path old(szOld);
    fs::path root = fs::temp_directory_path() / ("kp-docbench-" + std::to_string(getpid()));
    fs::remove_all(root);
    kptest::LinkImageModules(old, root);
    KpCtl_SetDeviceRoot(root.c_str());
    return root;
}

void Setting(const WCHAR *pszName, const std::u16string &value)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, gszGglSettingsKey, 0, nullptr, 0, 0, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(hKey);
}

gglDocument *LoadDocument(const std::string &src)
{
    const std::u16string entry = Widen("<entry xmlns='http://www.w3.org/2005/Atom'><id>d1</id><title>Big</title>"
                                       "<content type='application/octet-stream' src='" + src + "'/></entry>");
    IXXmlDocument *pDoc = XmlParseText(entry.c_str());
    IXXmlNode *pRoot = pDoc ? pDoc->GetNode(0) : nullptr;
    IXXmlElement *pElement = pRoot ? DocumentFactory(pRoot, XMLKIND_ELEMENT, nullptr, "entry") : nullptr;
    auto *pDocument = pElement ? static_cast<gglDocument *>(pElement->GetOuter()) : nullptr;
    if (pRoot)
        pRoot->Release();
    if (pDoc)
        pDoc->Release();
    return pDocument;
}

void Account(gglConnexion &connexion)
{
    connexion.SetEmail(u"e");
    connexion.SetPassword(u"p");
    connexion.SetApplication(u"a");
}

/* One export, on the kept connection or (null) on a fresh one: its wall time, or -1 when it
 * failed.  Like curl's pass, it starts with no output file (truncating the last pass's 100 MB
 * would be timed on our side only), and a fresh connection's end is timed as curl's exit is. */
double OurPass(IXVmCall *pCall, gglDocument *pDocument, gglConnexion *pKept, const fs::path &output)
{
    std::error_code ignored;
    fs::remove(output, ignored);
    CXError error(&gstComponentDesc);
    const double start = Now();
    int nOk;
    {
        gglConnexion fresh;
        Account(fresh);
        nOk = DocsExport(pKept ? pKept : &fresh, pCall, &error, pDocument, u"\\ours");
    }
    const double seconds = Now() - start;
    if (nOk != 1) {
        std::string text;
        for (const WCHAR *p = error.GetMessageText(); p && *p; ++p)
            text += *p < 0x80 ? char(*p) : '?';
        std::fprintf(stderr, "export failed: %u %s\n", unsigned(error.GetErrorId()), text.c_str());
        return -1;
    }
    return seconds;
}

double CurlPass(const std::string &ca, const std::string &output, const std::string &url)
{
    const char *argv[] = {"/usr/bin/curl", "-s", "--cacert", ca.c_str(), "-o", output.c_str(), url.c_str(), nullptr};
    unlink(output.c_str());
    const double start = Now();
    pid_t pid = -1;
    int status = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) == 0)
        waitpid(pid, &status, 0);
    const double seconds = Now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main()
{
    KpVmControl vm;
    KpVmLangControl lang;
    if (!vm.Load() || !lang.Bind(vm.hVM)) {
        std::fprintf(stderr, "kp180vm.dll did not load\n");
        return 1;
    }
    SetStringAllocator(reinterpret_cast<IXStringAllocator *>(vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_STRING_ALLOCATOR, 0)));
    SetTextServices(reinterpret_cast<IXTextService *>(vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_TEXT, 0)));
    gpVmObjectFactory = reinterpret_cast<IXLibShop *>(vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
    gnVmLanguage = vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_LANGUAGE, 0);
    KpVmHttpControl http;
    if (!http.Bind(LoadLibraryW(HTTP_MODULE_PATH))) {
        std::fprintf(stderr, "the HTTP module did not load\n");
        return 1;
    }
    if (void *pObject = gpVmObjectFactory->CreateObjectEx(HTTP_OBJECT_CLASS, HTTP_OBJECT_MODULE, HTTP_OBJECT_VERSION,
                                                          1, HTTP_OBJECT_NAME, 60, nullptr))
        static_cast<IXHttpObject *>(pObject)->Release();
    const fs::path root = OwnRoot();
    static std::string s_root = root.string();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(s_root, ignored);
    });

    kptest::HttpCertificates certs;
    if (!certs.Ok() || !WriteBody(root / "served.bin")) {
        std::fprintf(stderr, "the certificates or the body could not be made\n");
        return 1;
    }
    kptest::HttpServer server(certs, true);
    if (server.Port() == 0) {
        std::fprintf(stderr, "the test server did not start\n");
        return 1;
    }
    kptest::HttpAnswer login, body;
    login.body = "SID=s\nLSID=l\nAuth=T\n";
    body.bodyFile = (root / "served.bin").string();
    server.Script({{"POST /accounts/ClientLogin", {login}}, {"GET /export/big", {body}}});
    http.SetCaFile(certs.CaFile().c_str());
    http.SetTimeouts(0, 0);
    Setting(u"LoginBaseUrl", Widen(server.Url("")));
    Setting(u"BaseUrl3", Widen(server.Url("")));
    pGglTypeDef(GGLT_DOCUMENT)->pfnStoreId(DWORD(7006));
    /* The served file is read once, so that the server finds it in the page cache. */
    std::system(("cat '" + (root / "served.bin").string() + "' > /dev/null").c_str());

    const std::string url = server.Url("/export/big");
    gglDocument *pDocument = LoadDocument(url);
    if (!pDocument) {
        std::fprintf(stderr, "the document did not load\n");
        return 1;
    }
    IXVmCall *pCall = lang.CallInterface();
    const std::string theirs = (root / "theirs.bin").string();
    /* The kept connection logs in before the timing, as a program's connection has by its
     * second export.  It is made on the heap so that it, and the body its HTTP object still
     * holds (memory of the machine's allocator), goes before the machine is unloaded. */
    auto pKept = std::make_unique<gglConnexion>();
    gglConnexion &kept = *pKept;
    Account(kept);
    CXError loginError(&gstComponentDesc);
    if (!kept.EnsureLogin(SERVICE_DOCUMENTS, pCall, &loginError)) {
        std::fprintf(stderr, "the login failed\n");
        return 1;
    }
    std::vector<double> ours, oursKept, curl;
    for (int pass = 0; pass < kPasses; ++pass) {
        const double a = OurPass(pCall, pDocument, nullptr, root / "ours");
        const double k = OurPass(pCall, pDocument, &kept, root / "ours");
        const double b = CurlPass(certs.CaFile(), theirs, url);
        if (a < 0 || k < 0 || b < 0) {
            std::fprintf(stderr, b < 0 ? "curl failed\n" : "our export failed\n");
            return 1;
        }
        oursKept.push_back(k);
        if (pass == 0 && (!SameBytes(root / "ours", root / "served.bin") || !SameBytes(theirs, root / "served.bin"))) {
            std::fprintf(stderr, "a copy differs from the served file\n");
            return 1;
        }
        ours.push_back(a);
        curl.push_back(b);
        lang.ClearLangLog();
    }
    pKept.reset();
    pDocument->Release();
    ShutdownXmlManager();
    GglClearTypeIds();

    const double mb = double(kcbBody) / (1024.0 * 1024.0);
    const double oMin = *std::min_element(ours.begin(), ours.end()), oMed = Median(ours);
    const double cMin = *std::min_element(curl.begin(), curl.end()), cMed = Median(curl);
    std::printf("body: %lld bytes over HTTPS from the loopback test server, %d passes each\n", kcbBody, kPasses);
    std::printf("ours (connection, login, DocsExport): min %.1f ms, median %.1f ms (%.0f MB/s at the median)\n",
                oMin * 1e3, oMed * 1e3, mb / oMed);
    std::printf("ours, connection kept (DocsExport):   min %.1f ms, median %.1f ms (%.0f MB/s at the median)\n",
                *std::min_element(oursKept.begin(), oursKept.end()) * 1e3, Median(oursKept) * 1e3,
                mb / Median(oursKept));
    std::printf("curl -o (process, handshake, body):   min %.1f ms, median %.1f ms (%.0f MB/s at the median)\n",
                cMin * 1e3, cMed * 1e3, mb / cMed);
    std::printf("ours / curl: min %.2f, median %.2f (goal: at most 1.00); kept / curl: median %.2f\n", oMin / cMin,
                oMed / cMed, Median(oursKept) / cMed);
    SetStringAllocator(nullptr);
    vm.Unload();
    return 0;
}
