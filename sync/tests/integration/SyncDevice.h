/*
 * A device root of the tests' own for the provider: \Windows holds the stand-in machine and
 * the provider, and one folder per incomplete machine holds that machine and a copy of the
 * provider, so that each load finds exactly the machine the test wants beside it.
 */
#ifndef KP_SYNC_ITEST_SYNCDEVICE_H
#define KP_SYNC_ITEST_SYNCDEVICE_H

#include "kpctl.h"
#include "kpsync.h"
#include "kpvmctl.h"
#include "kpvmsync.h"
#include "../SyncTempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kpsyncitest {

namespace fs = std::filesystem;

inline const char *kaVariants[] = {"NoVreInit", "InitDllOnly", "NoInitDll"};

/* Sets up the root once per process and makes it the device root. */
inline const std::string &DeviceRoot()
{
    static kpsynctest::TempTree s_tree("kp_sync_itest");
    static std::string s_root;
    if (!s_root.empty() || s_tree.Path().empty())
        return s_root;
    s_root = s_tree.Path();
    fs::path build(KP_SYNC_DEVICE_DIR);
    fs::path root(s_root);
    std::error_code ec;
    fs::create_directories(root / "Windows", ec);
    fs::copy_file(build / "Windows" / "kp180vm.dll", root / "Windows" / "kp180vm.dll", ec);
    fs::copy_file(build / "Windows" / "KPSync180.dll", root / "Windows" / "KPSync180.dll", ec);
    for (const char *pszVariant : kaVariants) {
        fs::create_directories(root / pszVariant, ec);
        fs::copy_file(build / "ITest" / pszVariant / "kp180vm.dll", root / pszVariant / "kp180vm.dll", ec);
        fs::copy_file(build / "Windows" / "KPSync180.dll", root / pszVariant / "KPSync180.dll", ec);
    }
    fs::create_directories(root / "NoVm", ec);
    fs::copy_file(build / "Windows" / "KPSync180.dll", root / "NoVm" / "KPSync180.dll", ec);
    fs::create_directories(root / "Data", ec);
    KpCtl_SetDeviceRoot(s_root.c_str());
    return s_root;
}

inline void WriteDeviceFile(const std::string &devicePath, const std::string &text)
{
    std::string path = DeviceRoot() + "/" + devicePath;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

template <typename T>
T Entry(HMODULE h, const char *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

/* The provider's entries, bound from a loaded module. */
struct Provider {
    HMODULE h = nullptr;
    PFN_INITOBJTYPE InitObjType = nullptr;
    PFN_SYNCDATA SyncData = nullptr;
    PFN_OBJECTNOTIFY ObjectNotify = nullptr;
    PFN_FINDOBJECTS FindObjects = nullptr;
    PFN_GETOBJTYPEINFO GetObjTypeInfo = nullptr;
    PFN_REPORTSTATUS ReportStatus = nullptr;
    PFN_QUERYPROXY pQueryProxy = nullptr;

    bool Load(const char16_t *pszPath = u"\\Windows\\KPSync180.dll")
    {
        h = LoadLibraryW(pszPath);
        if (!h)
            return false;
        InitObjType = Entry<PFN_INITOBJTYPE>(h, "InitObjType");
        SyncData = Entry<PFN_SYNCDATA>(h, "SyncData");
        ObjectNotify = Entry<PFN_OBJECTNOTIFY>(h, "ObjectNotify");
        FindObjects = Entry<PFN_FINDOBJECTS>(h, "FindObjects");
        GetObjTypeInfo = Entry<PFN_GETOBJTYPEINFO>(h, "GetObjTypeInfo");
        ReportStatus = Entry<PFN_REPORTSTATUS>(h, "ReportStatus");
        pQueryProxy = Entry<PFN_QUERYPROXY>(h, "pQueryProxy");
        return InitObjType && SyncData && ObjectNotify && FindObjects && GetObjTypeInfo && ReportStatus && pQueryProxy;
    }
    void Unload()
    {
        if (h)
            FreeLibrary(h);
        h = nullptr;
    }
};

} // namespace kpsyncitest

#endif /* KP_SYNC_ITEST_SYNCDEVICE_H */
