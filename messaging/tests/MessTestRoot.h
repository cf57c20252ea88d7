/*
 * A device root of its own for each messaging test: \Windows holds copies of the stand-in
 * machine, the messaging library and a CeMapi.dll (the full stand-in or one of its variants
 * lacking an entry), so that the store file \Windows\CeMapi.db of one test never meets
 * another's.  The root is under the build tree, named after the test.
 *
 * Each root holds copies of the modules, tens of megabytes under the sanitizers, and CTest runs
 * every test in a process of its own, so a run would leave gigabytes of roots behind: the roots a
 * process laid out go when its tests end, unless one of them failed, whose roots are kept to be
 * looked at.
 */
#ifndef KP_MESSAGING_TESTS_MESSTESTROOT_H
#define KP_MESSAGING_TESTS_MESSTESTROOT_H

#include "kpctl.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

inline std::string MessTestName()
{
    const testing::TestInfo *pInfo = testing::UnitTest::GetInstance()->current_test_info();
    if (!pInfo)
        return "suite";
    return std::string(pInfo->test_suite_name()) + "." + pInfo->name();
}

/* Removes, once the tests have run, the roots this process laid out, or names them if a test
 * failed.  Registered before the tests start, as GoogleTest asks of its environments. */
class CXMessRootSweeper : public testing::Environment {
public:
    void Add(const std::filesystem::path &root) { m_roots.push_back(root); }

    void TearDown() override
    {
        const bool bKeep = testing::UnitTest::GetInstance()->Failed();
        for (const std::filesystem::path &root : m_roots) {
            std::error_code ec;
            if (bKeep)
                std::printf("device root kept for inspection: %s\n", root.c_str());
            else
                std::filesystem::remove_all(root, ec);
        }
        m_roots.clear();
    }

private:
    std::vector<std::filesystem::path> m_roots;
};

inline CXMessRootSweeper *const gpMessRootSweeper =
    static_cast<CXMessRootSweeper *>(testing::AddGlobalTestEnvironment(new CXMessRootSweeper));

/* Lays out <work>/<name>/Windows with the modules and makes it the device root.  pszMapiVariant
 * names a variant folder of the image ("CeMapiNoMAPILogonEx"), "none" for no CeMapi.dll at
 * all, or null for the full stand-in. */
inline bool MessMakeRoot(const std::string &name, const char *pszMapiVariant = nullptr)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path root = fs::path(KP_MESS_WORK_DIR) / name;
    fs::remove_all(root, ec);
    fs::create_directories(root / "Windows", ec);
    if (ec)
        return false;
    gpMessRootSweeper->Add(root);
    fs::path image = fs::path(KP_MESS_DEVICE_DIR);
    for (const char *pszModule : {"kp180vm.dll", "kp180mess.dll"}) {
        if (!fs::copy_file(image / "Windows" / pszModule, root / "Windows" / pszModule, ec))
            return false;
    }
    if (pszMapiVariant && std::string(pszMapiVariant) == "none")
        return KpCtl_SetDeviceRoot(root.string().c_str()) != FALSE;
    fs::path mapi = pszMapiVariant ? image / "ITest" / pszMapiVariant / "CeMapi.dll" : image / "Windows" / "CeMapi.dll";
    if (!fs::copy_file(mapi, root / "Windows" / "CeMapi.dll", ec))
        return false;
    return KpCtl_SetDeviceRoot(root.string().c_str()) != FALSE;
}

/* The host path of a device path under the current root. */
inline std::string MessHostPath(LPCWSTR pszDevicePath)
{
    char sz[4096];
    size_t n = KpCtl_HostPath(pszDevicePath, sz, sizeof sz);
    return n > 0 && n < sizeof sz ? std::string(sz, n) : std::string();
}

#endif /* KP_MESSAGING_TESTS_MESSTESTROOT_H */
