/*
 * A device of its own for each launcher test: a fresh device root in a temporary host folder
 * (its own registry, files and window table), with the launcher's folder \App in it.  Helpers
 * lay patched launcher copies and the scripted virtual machine into it, write registry
 * values and read what the message boxes, the process table and the machine's log recorded.
 *
 * Launcher copies get names unique to the test process, because the single-instance objects
 * are named after the launcher file and live in one name space for the whole user.
 */
#ifndef KP_LAUNCHER_TESTS_LAUNCHERFIXTURE_H
#define KP_LAUNCHER_TESTS_LAUNCHERFIXTURE_H

#include "LauncherApp.h"
#include "VmLocate.h"

#include <gtest/gtest.h>
#include <kpctl.h>
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kpt {

inline std::u16string U16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

inline std::string Narrow(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

struct STMessageBoxSeen {
    std::u16string caption;
    std::u16string text;
    UINT uType;
};

struct STProcessSeen {
    std::u16string program;
    std::u16string commandLine;
    DWORD dwError;
};

} // namespace kpt

class LauncherFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szOld[4096];
        ASSERT_LT(KpCtl_GetDeviceRoot(szOld, sizeof szOld), sizeof szOld);
        m_oldRoot = szOld;
        char szTemplate[] = "/tmp/kpt_launch_XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_root = szTemplate;
        mkdir((m_root + "/Windows").c_str(), 0700);
        mkdir((m_root + "/App").c_str(), 0700);
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
        KpCtl_ResetRegistry();
        KpCtl_ResetSystemInfo();
        KpCtl_ClearMessageBoxes();
        KpCtl_ClearProcesses();
        KpCtl_ClearWindowCalls();
        KpCtl_SetCommandLine(u"/param un");
        static int nSerial = 0;
        m_name = "Appli" + std::to_string(getpid()) + "_" + std::to_string(++nSerial) + ".exe";
        m_downloadsBefore = GetDownloadFrameworkCallCount();
    }

    void TearDown() override
    {
        for (HMODULE h : m_modules)
            FreeLibrary(h);
        KpCtl_SetCommandLine(nullptr);
        KpCtl_ResetSystemInfo();
        KpCtl_SetDeviceRoot(m_oldRoot.c_str());
        std::string cmd = "rm -rf '" + m_root + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }

    /* ---- Files ---- */

    std::string Host(const std::string &devicePath) const
    {
        std::string s = m_root;
        for (char c : devicePath)
            s += c == '\\' ? '/' : c;
        return s;
    }

    void MakeDir(const std::string &devicePath) const
    {
        std::string cmd = "mkdir -p '" + Host(devicePath) + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    void PutFile(const std::string &devicePath, const std::string &bytes) const
    {
        std::ofstream(Host(devicePath), std::ios::binary) << bytes;
    }

    /* A build module (from the tests' module folder) copied to a device path. */
    void PutModule(const char *pszModule, const std::string &devicePath) const
    {
        std::string cmd = std::string("cp '") + KPT_MODULES_DIR + "/" + pszModule + "' '" + Host(devicePath) + "'";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    }

    /* A patched copy of the resource carrier at \App\<name> (the name unique to the test);
     * answers its device path.  args are the patch tool's options; "@" in them stands for the
     * test's host folder. */
    std::u16string PutLauncher(const std::string &args = "", const char *pszCarrier = "kpt_launcher.dll")
    {
        std::string expanded;
        for (char c : args)
            expanded += c == '@' ? m_root : std::string(1, c);
        std::string cmd = std::string("/usr/bin/python3 ") + KPT_PATCH_TOOL + " '" + KPT_MODULES_DIR + "/" +
                          pszCarrier + "' '" + Host("\\App\\" + m_name) + "' " + expanded + " >/dev/null";
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
        return kpt::U16("\\App\\" + m_name);
    }

    HMODULE Load(const std::u16string &devicePath)
    {
        HMODULE h = LoadLibraryW(devicePath.c_str());
        EXPECT_NE(h, nullptr) << kpt::Narrow(devicePath) << " error " << GetLastError();
        if (h)
            m_modules.push_back(h);
        return h;
    }

    /* The scripted machine at a device path, loaded by the test first so its log outlives the
     * launcher's FreeLibrary. */
    HMODULE PutVm(const std::string &devicePath, const char *pszVariant = "kpt_fakevm_full.dll")
    {
        PutModule(pszVariant, devicePath);
        return Load(kpt::U16(devicePath));
    }

    static std::u16string VmLog(HMODULE hVm)
    {
        auto pfn = reinterpret_cast<size_t (*)(WCHAR *, size_t)>(GetProcAddressA(hVm, "FakeVm_GetLog"));
        if (!pfn)
            return u"(no log)";
        std::vector<WCHAR> buffer(65536);
        pfn(buffer.data(), buffer.size());
        return buffer.data();
    }

    static void VmAnswers(HMODULE hVm, BOOL bListeDll, BOOL bListeKvl, BOOL bDonneKvl, BOOL bRun, INT nExit)
    {
        auto pfn = reinterpret_cast<void (*)(BOOL, BOOL, BOOL, BOOL, INT)>(GetProcAddressA(hVm, "FakeVm_SetAnswers"));
        ASSERT_NE(pfn, nullptr);
        pfn(bListeDll, bListeKvl, bDonneKvl, bRun, nExit);
    }

    /* ---- Registry ---- */

    static void SetRegText(HKEY hRoot, const std::u16string &key, const char16_t *pszValue, const std::u16string &text)
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(hRoot, key.c_str(), 0, nullptr, 0, 0, nullptr, &h, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(h, pszValue, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }

    static bool RegValueExists(HKEY hRoot, const std::u16string &key, const char16_t *pszValue)
    {
        HKEY h = nullptr;
        if (RegOpenKeyExW(hRoot, key.c_str(), 0, 0, &h) != ERROR_SUCCESS)
            return false;
        bool b = RegQueryValueExW(h, pszValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(h);
        return b;
    }

    /* ---- What was shown and started ---- */

    static std::vector<kpt::STMessageBoxSeen> MessageBoxes()
    {
        std::vector<kpt::STMessageBoxSeen> out;
        for (size_t i = 0; i < KpCtl_GetMessageBoxCount(); ++i) {
            std::vector<WCHAR> caption(1024), text(16384);
            UINT uType = 0;
            int nAnswer = 0;
            KpCtl_GetMessageBox(i, caption.data(), caption.size(), text.data(), text.size(), &uType, &nAnswer);
            out.push_back({caption.data(), text.data(), uType});
        }
        return out;
    }

    static std::vector<kpt::STProcessSeen> Processes()
    {
        std::vector<kpt::STProcessSeen> out;
        for (size_t i = 0; i < KpCtl_GetProcessCount(); ++i) {
            std::vector<WCHAR> program(1024), line(16384);
            DWORD dwPid = 0, dwError = 0;
            KpCtl_GetProcess(i, program.data(), program.size(), line.data(), line.size(), &dwPid, &dwError);
            out.push_back({program.data(), line.data(), dwError});
        }
        return out;
    }

    LONG DownloadsSinceSetUp() const { return GetDownloadFrameworkCallCount() - m_downloadsBefore; }

    /* One whole start of the launcher copy in this process, as WinMain's loop runs it. */
    int RunLauncher(HMODULE hLauncher, const char16_t *pszCommandLine = u"/param un")
    {
        return nRunLauncherLoop(hLauncher, nullptr, pszCommandLine, true);
    }

    std::string m_root;
    std::string m_oldRoot;
    std::string m_name; // the launcher copy's file name
    std::vector<HMODULE> m_modules;
    LONG m_downloadsBefore = 0;
};

#endif /* KP_LAUNCHER_TESTS_LAUNCHERFIXTURE_H */
