/*
 * The online component's settings as a test writes them: string values under the component's
 * key of the device registry (coredll's), set before a test and deleted after it.
 */
#ifndef KP_ONLINE_TESTS_GGLSETTINGSFIXTURE_H
#define KP_ONLINE_TESTS_GGLSETTINGSFIXTURE_H

#include "windows.h"

#include <gtest/gtest.h>

#include <string>

namespace ggltest {

inline const WCHAR kSettingsKey[] = u"Software\\Orsolan\\Corvan Mobile\\18.0\\KP180GGL";

inline void SetSetting(const WCHAR *pszName, const std::string &value)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr));
    std::u16string text(value.begin(), value.end());
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                            DWORD((text.size() + 1) * sizeof(WCHAR))));
    RegCloseKey(hKey);
}

inline void DeleteSetting(const WCHAR *pszName)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(hKey, pszName);
    RegCloseKey(hKey);
}

} // namespace ggltest

#endif /* KP_ONLINE_TESTS_GGLSETTINGSFIXTURE_H */
