/*
 * synchost.exe: the device's desktop-synchronisation service, as far as the provider sees it.
 * It loads a provider library with LoadLibraryW (attach and all), names the object type, and
 * plays a script of requests (SyncHostScript.h), printing every answer in hexadecimal on
 * standard output.
 *
 *   synchost.exe <script file> [provider]       provider: device path, \Windows\KPSync180.dll
 *
 * Exit codes: 0 played, 1 bad arguments or unreadable script, 2 the provider did not load
 * (its last error is printed), 3 a script line could not be read (its number is printed).
 */
#include "SyncHostScript.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

template <typename T>
T Entry(HMODULE h, const char *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: synchost.exe <script file> [provider]\n");
        return 1;
    }
    std::ifstream script(argv[1], std::ios::binary);
    if (!script) {
        std::fprintf(stderr, "synchost: cannot read %s\n", argv[1]);
        return 1;
    }
    std::u16string provider(u"\\Windows\\KPSync180.dll");
    if (argc == 3 && !synchost::Widen(argv[2], provider)) {
        std::fprintf(stderr, "synchost: the provider's path is not UTF-8\n");
        return 1;
    }
    HMODULE h = LoadLibraryW(provider.c_str());
    if (!h) {
        std::printf("load 0 %u\n", GetLastError());
        return 2;
    }
    auto pfnInit = Entry<PFN_INITOBJTYPE>(h, "InitObjType");
    auto pfnSyncData = Entry<PFN_SYNCDATA>(h, "SyncData");
    if (!pfnInit || !pfnSyncData) {
        std::printf("load 0 entries\n");
        FreeLibrary(h);
        return 2;
    }
    std::printf("load 1\n");
    int nResult = 0;
    {
        synchost::Player player(pfnInit, pfnSyncData);
        std::string line;
        int nLine = 0;
        while (std::getline(script, line)) {
            ++nLine;
            std::string out;
            if (!synchost::PlayLine(player, line, out)) {
                std::printf("bad line %d\n", nLine);
                nResult = 3;
                break;
            }
            std::fwrite(out.data(), 1, out.size(), stdout);
        }
    }
    std::fflush(stdout);
    FreeLibrary(h);
    return nResult;
}
