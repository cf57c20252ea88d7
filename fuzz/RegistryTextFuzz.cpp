/*
 * Fuzz target: the registry's file.  The input is laid down as $ROOT/Windows/registry.txt; the
 * registry loads it (or sets it aside as damaged), and the whole tree is listed through the
 * registry functions.  A change then makes the store save the tree, the saved file is loaded
 * again as another process would, and the tree listed again must be the same, but for the one
 * key the change added: load, save, load gives the same tree (listed to 40 levels: every call
 * of the registry resolves its file's device path, so a listing of hundreds of levels would
 * only spend the fuzzer's time).
 */
#include "FuzzCheck.h"
#include "FuzzDevice.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const HKEY kRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
const char16_t kszMark[] = u"~fuzz-save~";
constexpr int kListDepth = 40;

void AppendUnits(std::string &out, const char16_t *p, size_t n)
{
    out.append(reinterpret_cast<const char *>(p), n * sizeof(char16_t));
}

/* Every key and value below hKey, in enumeration order, as one byte string. */
void List(HKEY hKey, std::string &out, int nDepth)
{
    char16_t szName[512];
    static BYTE abData[1 << 16];
    for (DWORD i = 0;; ++i) {
        DWORD cchName = 512, dwType = 0, cbData = sizeof abData;
        if (RegEnumValueW(hKey, i, szName, &cchName, nullptr, &dwType, abData, &cbData) != ERROR_SUCCESS)
            break;
        out += "V";
        AppendUnits(out, szName, cchName);
        out += "|" + std::to_string(dwType) + "|";
        out.append(reinterpret_cast<const char *>(abData), cbData);
    }
    for (DWORD i = 0;; ++i) {
        DWORD cchName = 512;
        if (RegEnumKeyExW(hKey, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (nDepth == 0 && hKey == HKEY_USERS && std::u16string(szName) == kszMark)
            continue;
        out += "K";
        AppendUnits(out, szName, cchName);
        if (nDepth >= kListDepth)
            continue; // each call resolves the device path: hundreds of levels only cost time
        HKEY hChild = nullptr;
        KP_FUZZ_CHECK(RegOpenKeyExW(hKey, szName, 0, 0, &hChild) == ERROR_SUCCESS);
        List(hChild, out, nDepth + 1);
        RegCloseKey(hChild);
        out += "E";
    }
}

std::string ListAll()
{
    std::string out;
    for (HKEY hRoot : kRoots) {
        out += "R";
        List(hRoot, out, 0);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string file = kpfuzz::DeviceRoot() + "/Windows/registry.txt";
    std::remove((file + ".bad").c_str());
    kpfuzz::PutDeviceFile("Windows/registry.txt", data, size);
    std::string first = ListAll();

    HKEY hKey = nullptr;
    if (RegCreateKeyExW(HKEY_USERS, kszMark, 0, nullptr, 0, 0, nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        return 0; // the tree could not be saved (a limit): nothing to compare
    RegCloseKey(hKey);
    // Another process's view: the saved file read afresh, as a new file.
    std::string text;
    FILE *pFile = std::fopen(file.c_str(), "rb");
    KP_FUZZ_CHECK(pFile != nullptr);
    char buffer[65536];
    size_t cb;
    while ((cb = std::fread(buffer, 1, sizeof buffer, pFile)) > 0)
        text.append(buffer, cb);
    std::fclose(pFile);
    kpfuzz::PutDeviceFile("Windows/registry.txt", text.data(), text.size());
    std::string second = ListAll();
    KP_FUZZ_CHECK(first == second);
    return 0;
}
