/*
 * The registry functions (RegOpenKeyExW ... RegFlushKey) over the shared store of
 * RegistryStore.cpp, and the kpctl.h entry that resets the registry for tests.
 *
 * An open key is an opaque handle naming a path below one of the four roots, not a node of the
 * tree: the tree is rebuilt whenever another process rewrites the file, and a key deleted by
 * anyone makes its handles answer ERROR_KEY_DELETED.  Handle values come from a counter and are
 * never reused, so a closed handle stays invalid (6), and never equal a handle of the process's
 * handle table.  The functions answer their Win32 code and
 * leave the last error alone, as the device's do.
 */
#include "RegistryStore.h"

#include <kpctl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace {

using kp::RegKey;
using kp::RegTree;
using kp::RegValue;

/* Limits of the device's registry: key names of 255 characters, value names of 16383. */
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

struct KeyPath {
    int iRoot = 0;
    std::vector<std::u16string> names;
};

std::mutex g_mutexKeys;
/* Key handles are 2 modulo 4, the handle table's are multiples of 4: a key's handle is never
 * the handle of a file, an event or a search, however many of those the process has made, so
 * one given where the other is expected answers "invalid handle" instead of reaching the wrong
 * object. */
uintptr_t g_uNextKey = 0x40002;

std::map<uintptr_t, KeyPath> &Keys()
{
    static auto *s_pKeys = new std::map<uintptr_t, KeyPath>; // lives to exit
    return *s_pKeys;
}

/* The root index of a predefined handle, or -1. */
int PredefinedRoot(HKEY hKey)
{
    for (int i = 0; i < kp::kRegRootCount; ++i) {
        if (hKey == reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000u + i))))
            return i;
    }
    return -1;
}

bool PathOfHandle(HKEY hKey, KeyPath &path)
{
    int iRoot = PredefinedRoot(hKey);
    if (iRoot >= 0) {
        path.iRoot = iRoot;
        path.names.clear();
        return true;
    }
    std::lock_guard<std::mutex> lock(g_mutexKeys);
    auto it = Keys().find(reinterpret_cast<uintptr_t>(hKey));
    if (it == Keys().end())
        return false;
    path = it->second;
    return true;
}

HKEY NewHandle(KeyPath path)
{
    std::lock_guard<std::mutex> lock(g_mutexKeys);
    uintptr_t u = g_uNextKey;
    Keys().emplace(u, std::move(path));
    g_uNextKey += 4;
    return reinterpret_cast<HKEY>(u);
}

/* Appends the components of a subkey text: separated by single backslashes, a trailing one
 * allowed; an empty component (leading or doubled backslash) is a bad path. */
LONG AppendSubKey(const char16_t *pszSubKey, KeyPath &path)
{
    if (pszSubKey == nullptr || pszSubKey[0] == 0)
        return ERROR_SUCCESS;
    const char16_t *p = pszSubKey;
    while (*p != 0) {
        const char16_t *pStart = p;
        while (*p != 0 && *p != u'\\')
            ++p;
        size_t n = static_cast<size_t>(p - pStart);
        if (n == 0)
            return ERROR_BAD_PATHNAME;
        if (n > kMaxKeyName)
            return ERROR_INVALID_PARAMETER;
        path.names.emplace_back(pStart, n);
        if (*p == u'\\')
            ++p;
    }
    return ERROR_SUCCESS;
}

RegKey *Resolve(RegTree &tree, const KeyPath &path)
{
    RegKey *pKey = &tree.roots[path.iRoot];
    for (const std::u16string &name : path.names) {
        pKey = pKey->FindChild(name);
        if (pKey == nullptr)
            return nullptr;
    }
    return pKey;
}

/* The key an open handle names, or the code to answer. */
LONG ResolveHandle(RegTree &tree, const KeyPath &path, RegKey *&pKey)
{
    pKey = Resolve(tree, path);
    return pKey != nullptr ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

std::u16string ValueName(const char16_t *psz)
{
    return psz == nullptr ? std::u16string() : std::u16string(psz);
}

/* Copies data out with the Win32 convention: the size is always reported; too small a buffer
 * answers ERROR_MORE_DATA. */
LONG CopyData(const std::vector<uint8_t> &data, LPBYTE pbData, LPDWORD pcbData)
{
    if (pcbData == nullptr)
        return ERROR_SUCCESS;
    DWORD cbHave = *pcbData;
    *pcbData = static_cast<DWORD>(data.size());
    if (pbData == nullptr)
        return ERROR_SUCCESS;
    if (cbHave < data.size())
        return ERROR_MORE_DATA;
    if (!data.empty())
        memcpy(pbData, data.data(), data.size());
    return ERROR_SUCCESS;
}

/* Copies a name into a buffer of *pcch characters (terminator included); on success *pcch
 * becomes the length without the terminator. */
LONG CopyName(const std::u16string &name, LPWSTR pszName, LPDWORD pcchName)
{
    if (pszName == nullptr || pcchName == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (*pcchName < name.size() + 1)
        return ERROR_MORE_DATA;
    memcpy(pszName, name.data(), name.size() * sizeof(char16_t));
    pszName[name.size()] = 0;
    *pcchName = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

void ZeroFileTime(LPFILETIME pft)
{
    if (pft != nullptr) {
        pft->dwLowDateTime = 0;
        pft->dwHighDateTime = 0;
    }
}

LONG OpenOrCreate(HKEY hKey, LPCWSTR pszSubKey, bool fCreate, PHKEY phkResult, LPDWORD pdwDisposition)
{
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyPath path;
    if (!PathOfHandle(hKey, path))
        return ERROR_INVALID_HANDLE;
    size_t nBase = path.names.size(); // the handle's own key must still exist
    LONG lResult = AppendSubKey(pszSubKey, path);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    if (fCreate && path.names.size() > kp::kRegMaxDepth)
        return ERROR_INVALID_PARAMETER; // the file could not carry it
    DWORD dwDisposition = REG_OPENED_EXISTING_KEY;
    lResult = kp::WithRegistry(fCreate, [&](RegTree &tree, bool *pfChanged) -> LONG {
        RegKey *pKey = &tree.roots[path.iRoot];
        for (size_t i = 0; i < path.names.size(); ++i) {
            RegKey *pChild = pKey->FindChild(path.names[i]);
            if (pChild == nullptr) {
                if (i < nBase)
                    return ERROR_KEY_DELETED;
                if (!fCreate)
                    return ERROR_FILE_NOT_FOUND;
                pKey->children.push_back(std::make_unique<RegKey>());
                pChild = pKey->children.back().get();
                pChild->name = path.names[i];
                dwDisposition = REG_CREATED_NEW_KEY;
                *pfChanged = true;
            }
            pKey = pChild;
        }
        return ERROR_SUCCESS;
    });
    if (lResult != ERROR_SUCCESS)
        return lResult;
    try {
        *phkResult = NewHandle(std::move(path));
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
    if (pdwDisposition != nullptr)
        *pdwDisposition = dwDisposition;
    return ERROR_SUCCESS;
}

/* Runs fn(key) on the key an open handle names. */
template <class Fn> LONG OnKey(HKEY hKey, bool fWrite, Fn fn)
{
    KeyPath path;
    try {
        if (!PathOfHandle(hKey, path))
            return ERROR_INVALID_HANDLE;
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
    return kp::WithRegistry(fWrite, [&](RegTree &tree, bool *pfChanged) -> LONG {
        RegKey *pKey = nullptr;
        LONG lResult = ResolveHandle(tree, path, pKey);
        return lResult != ERROR_SUCCESS ? lResult : fn(*pKey, pfChanged);
    });
}

} // namespace

extern "C" LONG RegOpenKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD, REGSAM, PHKEY phkResult)
{
    try {
        return OpenOrCreate(hKey, pszSubKey, false, phkResult, nullptr);
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
}

extern "C" LONG RegCreateKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                                PHKEY phkResult, LPDWORD pdwDisposition)
{
    if (pszSubKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    try {
        return OpenOrCreate(hKey, pszSubKey, true, phkResult, pdwDisposition);
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
}

extern "C" LONG RegCloseKey(HKEY hKey)
{
    if (PredefinedRoot(hKey) >= 0)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_mutexKeys);
    return Keys().erase(reinterpret_cast<uintptr_t>(hKey)) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

extern "C" LONG RegQueryValueExW(HKEY hKey, LPCWSTR pszValueName, LPDWORD pdwReserved, LPDWORD pdwType,
                                 LPBYTE pbData, LPDWORD pcbData)
{
    if (pdwReserved != nullptr || (pbData != nullptr && pcbData == nullptr))
        return ERROR_INVALID_PARAMETER;
    try {
        std::u16string name = ValueName(pszValueName);
        return OnKey(hKey, false, [&](RegKey &key, bool *) -> LONG {
            RegValue *pValue = key.FindValue(name);
            if (pValue == nullptr)
                return ERROR_FILE_NOT_FOUND;
            if (pdwType != nullptr)
                *pdwType = pValue->dwType;
            return CopyData(pValue->data, pbData, pcbData);
        });
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
}

extern "C" LONG RegSetValueExW(HKEY hKey, LPCWSTR pszValueName, DWORD, DWORD dwType, const BYTE *pbData,
                               DWORD cbData)
{
    if (pbData == nullptr && cbData != 0)
        return ERROR_INVALID_PARAMETER;
    try {
        std::u16string name = ValueName(pszValueName);
        if (name.size() > kMaxValueName)
            return ERROR_INVALID_PARAMETER;
        std::vector<uint8_t> data(pbData, pbData + cbData);
        return OnKey(hKey, true, [&](RegKey &key, bool *pfChanged) -> LONG {
            RegValue *pValue = key.FindValue(name);
            if (pValue == nullptr) {
                key.values.emplace_back();
                pValue = &key.values.back();
                pValue->name = name;
            }
            pValue->dwType = dwType;
            pValue->data = std::move(data);
            *pfChanged = true;
            return ERROR_SUCCESS;
        });
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
}

extern "C" LONG RegDeleteValueW(HKEY hKey, LPCWSTR pszValueName)
{
    try {
        std::u16string name = ValueName(pszValueName);
        return OnKey(hKey, true, [&](RegKey &key, bool *pfChanged) -> LONG {
            size_t i = key.FindValueIndex(name);
            if (i == SIZE_MAX)
                return ERROR_FILE_NOT_FOUND;
            key.values.erase(key.values.begin() + static_cast<ptrdiff_t>(i));
            *pfChanged = true;
            return ERROR_SUCCESS;
        });
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
}

/* The device deletes a key with everything below it (the desktop refuses a key with subkeys). */
extern "C" LONG RegDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey)
{
    if (pszSubKey == nullptr || pszSubKey[0] == 0)
        return ERROR_INVALID_PARAMETER; // never the handle's own key, and never a root
    try {
        KeyPath path;
        if (!PathOfHandle(hKey, path))
            return ERROR_INVALID_HANDLE;
        size_t nBase = path.names.size();
        LONG lResult = AppendSubKey(pszSubKey, path);
        if (lResult != ERROR_SUCCESS)
            return lResult;
        return kp::WithRegistry(true, [&](RegTree &tree, bool *pfChanged) -> LONG {
            KeyPath parentPath = path;
            parentPath.names.pop_back();
            RegKey *pParent = Resolve(tree, parentPath);
            if (pParent == nullptr) {
                parentPath.names.resize(nBase);
                return Resolve(tree, parentPath) == nullptr ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
            }
            size_t i = pParent->FindChildIndex(path.names.back());
            if (i == SIZE_MAX)
                return ERROR_FILE_NOT_FOUND;
            pParent->children.erase(pParent->children.begin() + static_cast<ptrdiff_t>(i));
            *pfChanged = true;
            return ERROR_SUCCESS;
        });
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
}

extern "C" LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR pszName, LPDWORD pcchName, LPDWORD pdwReserved,
                              LPWSTR pszClass, LPDWORD pcchClass, LPFILETIME pftLastWriteTime)
{
    if (pdwReserved != nullptr)
        return ERROR_INVALID_PARAMETER;
    try {
        return OnKey(hKey, false, [&](RegKey &key, bool *) -> LONG {
            if (dwIndex >= key.children.size())
                return ERROR_NO_MORE_ITEMS;
            LONG lResult = CopyName(key.children[dwIndex]->name, pszName, pcchName);
            if (lResult != ERROR_SUCCESS)
                return lResult;
            if (pcchClass != nullptr) { // keys carry no class here
                if (pszClass != nullptr && *pcchClass > 0)
                    pszClass[0] = 0;
                *pcchClass = 0;
            }
            ZeroFileTime(pftLastWriteTime);
            return ERROR_SUCCESS;
        });
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
}

extern "C" LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR pszValueName, LPDWORD pcchValueName,
                              LPDWORD pdwReserved, LPDWORD pdwType, LPBYTE pbData, LPDWORD pcbData)
{
    if (pdwReserved != nullptr || (pbData != nullptr && pcbData == nullptr))
        return ERROR_INVALID_PARAMETER;
    try {
        return OnKey(hKey, false, [&](RegKey &key, bool *) -> LONG {
            if (dwIndex >= key.values.size())
                return ERROR_NO_MORE_ITEMS;
            const RegValue &value = key.values[dwIndex];
            LONG lResult = CopyName(value.name, pszValueName, pcchValueName);
            if (lResult != ERROR_SUCCESS)
                return lResult;
            if (pdwType != nullptr)
                *pdwType = value.dwType;
            return CopyData(value.data, pbData, pcbData);
        });
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
}

extern "C" LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR pszClass, LPDWORD pcchClass, LPDWORD pdwReserved,
                                 LPDWORD pcSubKeys, LPDWORD pcchMaxSubKeyLen, LPDWORD pcchMaxClassLen,
                                 LPDWORD pcValues, LPDWORD pcchMaxValueNameLen, LPDWORD pcbMaxValueLen,
                                 LPDWORD pcbSecurityDescriptor, LPFILETIME pftLastWriteTime)
{
    if (pdwReserved != nullptr)
        return ERROR_INVALID_PARAMETER;
    try {
        return OnKey(hKey, false, [&](RegKey &key, bool *) -> LONG {
            size_t cchMaxSub = 0, cchMaxName = 0, cbMaxData = 0;
            for (const auto &child : key.children)
                cchMaxSub = std::max(cchMaxSub, child->name.size());
            for (const RegValue &value : key.values) {
                cchMaxName = std::max(cchMaxName, value.name.size());
                cbMaxData = std::max(cbMaxData, value.data.size());
            }
            if (pcchClass != nullptr) {
                if (pszClass != nullptr && *pcchClass > 0)
                    pszClass[0] = 0;
                *pcchClass = 0;
            }
            if (pcSubKeys != nullptr)
                *pcSubKeys = static_cast<DWORD>(key.children.size());
            if (pcchMaxSubKeyLen != nullptr)
                *pcchMaxSubKeyLen = static_cast<DWORD>(cchMaxSub);
            if (pcchMaxClassLen != nullptr)
                *pcchMaxClassLen = 0;
            if (pcValues != nullptr)
                *pcValues = static_cast<DWORD>(key.values.size());
            if (pcchMaxValueNameLen != nullptr)
                *pcchMaxValueNameLen = static_cast<DWORD>(cchMaxName);
            if (pcbMaxValueLen != nullptr)
                *pcbMaxValueLen = static_cast<DWORD>(cbMaxData);
            if (pcbSecurityDescriptor != nullptr)
                *pcbSecurityDescriptor = 0;
            ZeroFileTime(pftLastWriteTime);
            return ERROR_SUCCESS;
        });
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
}

/* Every change is already in the file when its call returns; flushing only checks the key. */
extern "C" LONG RegFlushKey(HKEY hKey)
{
    try {
        return OnKey(hKey, false, [](RegKey &, bool *) -> LONG { return ERROR_SUCCESS; });
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
}

extern "C" void KpCtl_ResetRegistry(void)
{
    try {
        kp::ResetRegistry();
    } catch (const std::bad_alloc &) {
    }
}
