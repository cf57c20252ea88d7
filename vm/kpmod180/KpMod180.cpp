/*
 * A recording stand-in for the framework's data-modification library, kpmod180.dll.  The real
 * library rewrites an application's data files after a change of structure; this one only
 * writes down what it is asked, so that tests see the setup library's side of the exchange.
 *
 * "pQueryProxy(0)" answers its object (any other id null).  Every call on the object is
 * appended, in order, to "kpmod180.log" in the directory the library was loaded from: one UTF-8
 * line of tab-separated fields, the slot first, then the arguments (texts with tab, CR, LF and
 * backslash escaped, "null" for a null text, "buffer" for a buffer).  Unloading adds "detach"
 * with whether the library's own file was still there.
 *
 * Answers come from "kpmod180.script" beside it, lines of "key=value":
 *     73=1,0     results of IsReady, one per call, the last repeating (default 1)
 *     40=1       results of WantsDataFiles (default 1)
 *     55=0,1     results of Run (default 0, success)
 *     9=0        results of EndFailedRun (default 0)
 *     10=text    the error text (default "stand-in error")
 *     75size=N   the size ConvertAccess answers for a null buffer, instead of the converted
 *                text's length + 1
 *     75fill=1   with a buffer, fill it whole with the converted text, no terminator
 * A converted access part is the part between "<" and ">", so the tests can see it travel.
 * Slots the setup library has no business calling log "unexpected" and answer 0.
 *
 * Built without KPMOD_QUERYPROXY it has no "pQueryProxy"; with KPMOD_NULL_PROXY its
 * "pQueryProxy" answers null: the libraries a broken or foreign file would be.
 */
#include "vmdatamod.h"
#include "windows.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::u16string g_dir;     /* the library's directory, with its trailing backslash */
std::u16string g_library; /* the library's own device path */

struct Script {
    std::vector<long> results[77];
    size_t next[77] = {};
    std::u16string errorText = u"stand-in error";
    long nSize = -1;
    bool bFill = false;
};
Script g_script;

std::string Utf8(const std::u16string &text)
{
    if (text.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::u16string Wide(const std::string &text)
{
    if (text.empty())
        return std::u16string();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(n > 0 ? static_cast<size_t>(n) : 0, u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::string Field(const WCHAR *psz)
{
    if (psz == nullptr)
        return "null";
    std::string out;
    for (char c : Utf8(psz)) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\\': out += "\\\\"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

void Log(const std::string &line)
{
    const std::u16string path = g_dir + u"kpmod180.log";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    SetFilePointer(h, 0, nullptr, FILE_END);
    const std::string text = line + "\n";
    DWORD dwWritten = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &dwWritten, nullptr);
    CloseHandle(h);
}

void ReadScript()
{
    const std::u16string path = g_dir + u"kpmod180.script";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::string text;
    char buf[4096];
    DWORD dwRead = 0;
    while (ReadFile(h, buf, sizeof buf, &dwRead, nullptr) && dwRead > 0)
        text.append(buf, dwRead);
    CloseHandle(h);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "10") {
            g_script.errorText = Wide(value);
        } else if (key == "75size") {
            g_script.nSize = strtol(value.c_str(), nullptr, 0);
        } else if (key == "75fill") {
            g_script.bFill = value == "1";
        } else {
            const int nSlot = atoi(key.c_str());
            if (nSlot < 0 || nSlot >= 77)
                continue;
            for (const char *p = value.c_str(); *p;) {
                char *pEnd = nullptr;
                g_script.results[nSlot].push_back(strtol(p, &pEnd, 10));
                if (pEnd == p)
                    break;
                p = *pEnd == ',' ? pEnd + 1 : pEnd;
            }
        }
    }
}

long Answer(int nSlot, long nDefault)
{
    std::vector<long> &v = g_script.results[nSlot];
    if (v.empty())
        return nDefault;
    size_t &i = g_script.next[nSlot];
    const long n = v[i < v.size() ? i : v.size() - 1];
    if (i < v.size())
        i++;
    return n;
}

std::string Slot(int n) { return std::to_string(n); }

class CXRecordingModifier final : public IXDataModifier {
public:
    void Release() override { Log("0"); }
    INT_PTR SetAnalysis(const WCHAR *psz) override { return Text1(1, psz); }
    INT_PTR SetRunLabel(const WCHAR *psz) override { return Text1(7, psz); }
    INT_PTR SetRunMode(int n) override { return Int1(8, n); }
    int EndFailedRun(int a, int b) override
    {
        Log("9\t" + std::to_string(a) + "\t" + std::to_string(b));
        return static_cast<int>(Answer(9, 0));
    }
    const WCHAR *GetErrorText() override
    {
        Log("10");
        return g_script.errorText.c_str();
    }
    INT_PTR SetAnalysisOption(const WCHAR *psz) override { return Text1(15, psz); }
    INT_PTR SetFirstAccess(const WCHAR *pszFile, const WCHAR *pszAccess) override
    {
        Log("20\t" + Field(pszFile) + "\t" + Field(pszAccess));
        return 1;
    }
    INT_PTR SetSecondAccess(const WCHAR *pszFile, const WCHAR *pszAccess) override
    {
        Log("21\t" + Field(pszFile) + "\t" + Field(pszAccess));
        return 1;
    }
    INT_PTR BeginEntry(int n) override { return Int1(38, n); }
    INT_PTR SetApplication(const WCHAR *psz) override { return Text1(39, psz); }
    int WantsDataFiles(int n) override
    {
        Log("40\t" + std::to_string(n));
        return static_cast<int>(Answer(40, 1));
    }
    INT_PTR SetFrameworkDirectory(const WCHAR *psz) override { return Text1(43, psz); }
    int Run() override
    {
        Log("55");
        return static_cast<int>(Answer(55, 0));
    }
    INT_PTR PrepareRun() override
    {
        Log("56");
        return 1;
    }
    int IsReady() override
    {
        Log("73");
        return static_cast<int>(Answer(73, 1));
    }
    INT_PTR ConvertAccess(const WCHAR *pszText, WCHAR *pBuffer, DWORD *pdwSize) override
    {
        const std::u16string converted = u"<" + std::u16string(pszText ? pszText : u"") + u">";
        Log("75\t" + Field(pszText) + "\t" + (pBuffer ? "buffer" : "null") + "\t" +
            (pdwSize ? std::to_string(*pdwSize) : std::string("null")));
        if (pdwSize == nullptr)
            return 0;
        if (pBuffer == nullptr) {
            *pdwSize = g_script.nSize >= 0 ? static_cast<DWORD>(g_script.nSize)
                                           : static_cast<DWORD>(converted.size() + 1);
            return 1;
        }
        /* The buffer holds four bytes per character of the size: twice as many UTF-16 units. */
        const size_t cchBuffer = static_cast<size_t>(*pdwSize) * 2;
        if (g_script.bFill) {
            for (size_t i = 0; i < cchBuffer; i++)
                pBuffer[i] = converted[i % converted.size()];
            return 1;
        }
        if (cchBuffer == 0)
            return 0;
        const size_t n = converted.size() < cchBuffer ? converted.size() : cchBuffer - 1;
        for (size_t i = 0; i < n; i++)
            pBuffer[i] = converted[i];
        pBuffer[n] = 0;
        return 1;
    }
    INT_PTR FinishRun() override
    {
        Log("76");
        return 1;
    }

#define KPMOD_UNEXPECTED(n)                                                                                          \
    INT_PTR Slot##n() override                                                                                       \
    {                                                                                                                \
        Log(Slot(n) + "\tunexpected");                                                                               \
        return 0;                                                                                                    \
    }
    KPMOD_UNEXPECTED(2) KPMOD_UNEXPECTED(3) KPMOD_UNEXPECTED(4) KPMOD_UNEXPECTED(5) KPMOD_UNEXPECTED(6)
    KPMOD_UNEXPECTED(11) KPMOD_UNEXPECTED(12) KPMOD_UNEXPECTED(13) KPMOD_UNEXPECTED(14)
    KPMOD_UNEXPECTED(16) KPMOD_UNEXPECTED(17) KPMOD_UNEXPECTED(18) KPMOD_UNEXPECTED(19)
    KPMOD_UNEXPECTED(22) KPMOD_UNEXPECTED(23) KPMOD_UNEXPECTED(24) KPMOD_UNEXPECTED(25) KPMOD_UNEXPECTED(26)
    KPMOD_UNEXPECTED(27) KPMOD_UNEXPECTED(28) KPMOD_UNEXPECTED(29) KPMOD_UNEXPECTED(30) KPMOD_UNEXPECTED(31)
    KPMOD_UNEXPECTED(32) KPMOD_UNEXPECTED(33) KPMOD_UNEXPECTED(34) KPMOD_UNEXPECTED(35) KPMOD_UNEXPECTED(36)
    KPMOD_UNEXPECTED(37) KPMOD_UNEXPECTED(41) KPMOD_UNEXPECTED(42) KPMOD_UNEXPECTED(44) KPMOD_UNEXPECTED(45)
    KPMOD_UNEXPECTED(46) KPMOD_UNEXPECTED(47) KPMOD_UNEXPECTED(48) KPMOD_UNEXPECTED(49) KPMOD_UNEXPECTED(50)
    KPMOD_UNEXPECTED(51) KPMOD_UNEXPECTED(52) KPMOD_UNEXPECTED(53) KPMOD_UNEXPECTED(54) KPMOD_UNEXPECTED(57)
    KPMOD_UNEXPECTED(58) KPMOD_UNEXPECTED(59) KPMOD_UNEXPECTED(60) KPMOD_UNEXPECTED(61) KPMOD_UNEXPECTED(62)
    KPMOD_UNEXPECTED(63) KPMOD_UNEXPECTED(64) KPMOD_UNEXPECTED(65) KPMOD_UNEXPECTED(66) KPMOD_UNEXPECTED(67)
    KPMOD_UNEXPECTED(68) KPMOD_UNEXPECTED(69) KPMOD_UNEXPECTED(70) KPMOD_UNEXPECTED(71) KPMOD_UNEXPECTED(72)
    KPMOD_UNEXPECTED(74)
#undef KPMOD_UNEXPECTED

private:
    INT_PTR Text1(int nSlot, const WCHAR *psz)
    {
        Log(Slot(nSlot) + "\t" + Field(psz));
        return 1;
    }
    INT_PTR Int1(int nSlot, int n)
    {
        Log(Slot(nSlot) + "\t" + std::to_string(n));
        return 1;
    }
};

CXRecordingModifier g_modifier;

} // namespace

#ifdef KPMOD_QUERYPROXY
KP_EXPORT void *pQueryProxy(int nId)
{
#ifdef KPMOD_NULL_PROXY
    (void)nId;
    return nullptr;
#else
    return nId == DATAMOD_PROXY_ID ? static_cast<IXDataModifier *>(&g_modifier) : nullptr;
#endif
}
#endif

KP_EXPORT BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        WCHAR szPath[MAX_PATH] = {};
        if (GetModuleFileNameW(hInstance, szPath, MAX_PATH) == 0)
            return FALSE;
        g_library = szPath;
        const size_t nSlash = g_library.rfind(u'\\');
        g_dir = nSlash == std::u16string::npos ? std::u16string() : g_library.substr(0, nSlash + 1);
        ReadScript();
    } else if (dwReason == DLL_PROCESS_DETACH) {
        const bool bPresent = GetFileAttributesW(g_library.c_str()) != INVALID_FILE_ATTRIBUTES;
        Log(std::string("detach\t") + (bPresent ? "file present" : "file gone"));
    }
    return TRUE;
}
