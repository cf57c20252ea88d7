/*
 * A device root of the test's own with an empty registry, and short ways to write and read
 * HKEY_LOCAL_MACHINE: values are shown as "<type>:<hex bytes>" so that a row can state type,
 * size and data at once.
 */
#ifndef KP_SETUP_TESTS_REGISTRYFIXTURE_H
#define KP_SETUP_TESTS_REGISTRYFIXTURE_H

#include "DeviceRootFixture.h"

#include <cstdio>
#include <string>
#include <vector>

/* Gives each test a clean registry on top of the device root and turns values into strings that
   can be compared in one step. The helpers that encode data feed the writers, and the same
   encoding run through the formatter gives the expected text for what is read back. The helpers
   are static and hold no handle between calls, so they can be used in any order within a test. */
class RegistryFixture : public DeviceRootFixture {
protected:
    void SetUp() override
    {
        DeviceRootFixture::SetUp();
        KpCtl_ResetRegistry();
    }
    void TearDown() override
    {
        /* Undoes SetUp in reverse: the registry is emptied before the base class takes down the
           device root. */
        KpCtl_ResetRegistry();
        DeviceRootFixture::TearDown();
    }

    static std::string Bytes(const void *pv, size_t cb) { return std::string(static_cast<const char *>(pv), cb); }
    /* Counts the closing zero as registry texts do: "\FW" is 3 units plus the zero, 8 bytes.
       Joining several results and a final zero unit makes a REG_MULTI_SZ. */
    static std::string Sz(const std::u16string &s) { return Bytes(s.c_str(), (s.size() + 1) * 2); }
    static std::string Dword(uint32_t dw) { return Bytes(&dw, 4); }

    /* Stores the bytes exactly as given, with no check against dwType, so a test can write
       malformed data. A failed ASSERT leaves only this function; the calling test goes on. */
    static void Set(const std::u16string &key, const char16_t *pszName, DWORD dwType, const std::string &data)
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, 0, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(h, pszName, 0, dwType, reinterpret_cast<const BYTE *>(data.data()),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }
    static void SetSz(const std::u16string &key, const char16_t *pszName, const std::u16string &text)
    {
        Set(key, pszName, REG_SZ, Sz(text));
    }
    static void CreateKey(const std::u16string &key)
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, 0, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }
    /* Any failure to open counts as absent. */
    static bool KeyExists(const std::u16string &key)
    {
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &h) != ERROR_SUCCESS)
            return false;
        RegCloseKey(h);
        return true;
    }

    /* "<type>:<hex>", "<no value>" or "<no key>". */
    static std::string Value(const std::u16string &key, const char16_t *pszName)
    {
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &h) != ERROR_SUCCESS)
            return "<no key>";
        /* A value over 4096 bytes makes the query fail and is then shown as "<no value>". */
        std::vector<BYTE> data(4096);
        DWORD cb = static_cast<DWORD>(data.size()), dwType = 0;
        const LONG rc = RegQueryValueExW(h, pszName, nullptr, &dwType, data.data(), &cb);
        RegCloseKey(h);
        if (rc != ERROR_SUCCESS)
            return "<no value>";
        return Shown(dwType, Bytes(data.data(), cb));
    }
    /* Dword(0x5C) stored as REG_DWORD shows as "4:5c000000" on a little-endian host. The loop
       takes unsigned chars, so bytes from 0x80 up aren't sign-extended and stay two digits, which
       the small buffer relies on. */
    static std::string Shown(DWORD dwType, const std::string &data)
    {
        std::string out = std::to_string(dwType) + ":";
        char sz[4];
        for (unsigned char c : data) {
            std::snprintf(sz, sizeof sz, "%02x", c);
            out += sz;
        }
        return out;
    }
    static std::string ShownSz(const std::u16string &text) { return Shown(REG_SZ, Sz(text)); }

    /* The names of a key's subkeys in enumeration order. */
    static std::vector<std::u16string> Subkeys(const std::u16string &key)
    {
        /* A missing key and a key without subkeys both give an empty list; KeyExists tells them
           apart. */
        std::vector<std::u16string> names;
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &h) != ERROR_SUCCESS)
            return names;
        for (DWORD i = 0;; i++) {
            WCHAR sz[256];
            /* Set again in every round, because the call replaces it with the length of the name
               it returned. */
            DWORD cch = 256;
            if (RegEnumKeyExW(h, i, sz, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.emplace_back(sz);
        }
        RegCloseKey(h);
        return names;
    }
};

#endif /* KP_SETUP_TESTS_REGISTRYFIXTURE_H */
