/*
 * kpt_child.exe: the program that the process and named-object tests start with
 * CreateProcessW, to look at things from a second process.  What it does is chosen by
 * $KPT_MODE; what it found goes to the host file $KPT_OUT, written whole and renamed into place,
 * so the test can poll for the file and read a complete answer:
 *   args      its arguments, one a line, then "CMD=" and GetCommandLineW
 *   exit      ends with the exit code $KPT_CODE
 *   sleep     waits to be killed (30 s at most)
 *   mutex     creates the mutex $KPT_NAME ($KPT_OWNER=1: owned), reports the last error, waits
 *   mapping   creates the 4-byte mapping $KPT_NAME, stores its process id there, reports, waits
 *   regwrite  sets $KPT_COUNT values "<$KPT_PREFIX><i>" under HKEY_CURRENT_USER\$KPT_NAME
 *   files     runs the file operations $KPT_OPS (helpers/FileOps.h), reports how many failed
 *   hold      holds the host file $KPT_HOST as the device's system holds its own, reports, waits
 */
#include "FileOps.h"

#include <kpctl.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

std::string Env(const char *pszName)
{
    const char *p = getenv(pszName);
    return p != nullptr ? p : "";
}

std::u16string Wide(const std::string &text)
{
    std::u16string out;
    for (unsigned char c : text)
        out.push_back(c); // the tests' names are ASCII
    return out;
}

std::string Utf8(const char16_t *p)
{
    std::string out;
    int cb = WideCharToMultiByte(CP_UTF8, 0, p, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return out;
    out.resize(static_cast<size_t>(cb));
    WideCharToMultiByte(CP_UTF8, 0, p, -1, &out[0], cb, nullptr, nullptr);
    out.resize(static_cast<size_t>(cb - 1));
    return out;
}

void Report(const std::string &text)
{
    std::string out = Env("KPT_OUT");
    if (out.empty())
        return;
    std::string temp = out + ".part";
    FILE *pFile = fopen(temp.c_str(), "wb");
    if (pFile == nullptr)
        return;
    fwrite(text.data(), 1, text.size(), pFile);
    fclose(pFile);
    rename(temp.c_str(), out.c_str());
}

void WaitToBeKilled()
{
    for (int i = 0; i < 300; ++i)
        usleep(100000);
}

} // namespace

int main(int argc, char **argv)
{
    std::string mode = Env("KPT_MODE");
    std::u16string name = Wide(Env("KPT_NAME"));
    if (mode == "args") {
        std::string text;
        for (int i = 1; i < argc; ++i)
            text += std::string(argv[i]) + "\n";
        Report(text + "CMD=" + Utf8(GetCommandLineW()));
        return 0;
    }
    if (mode == "exit")
        return atoi(Env("KPT_CODE").c_str());
    if (mode == "sleep") {
        WaitToBeKilled();
        return 0;
    }
    if (mode == "mutex") {
        HANDLE h = CreateMutexW(nullptr, Env("KPT_OWNER") == "1", name.c_str());
        Report("err=" + std::to_string(GetLastError()) + (h != nullptr ? " handle" : " null"));
        WaitToBeKilled();
        return 0;
    }
    if (mode == "mapping") {
        HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name.c_str());
        DWORD dwError = GetLastError();
        auto *p = static_cast<uint8_t *>(h != nullptr ? MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr);
        if (p != nullptr) {
            DWORD pid = static_cast<DWORD>(getpid());
            for (int i = 0; i < 4; ++i)
                p[i] = static_cast<uint8_t>(pid >> (8 * i));
        }
        Report("err=" + std::to_string(dwError) + (p != nullptr ? " mapped" : " null"));
        WaitToBeKilled();
        return 0;
    }
    if (mode == "regwrite") {
        int n = atoi(Env("KPT_COUNT").c_str());
        std::string prefix = Env("KPT_PREFIX");
        int cFailed = 0;
        for (int i = 0; i < n; ++i) {
            HKEY hKey = nullptr;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, 0, nullptr, &hKey, nullptr) != 0) {
                ++cFailed;
                continue;
            }
            DWORD dw = static_cast<DWORD>(i);
            std::u16string valueName = Wide(prefix + std::to_string(i));
            if (RegSetValueExW(hKey, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dw), 4) != 0)
                ++cFailed;
            RegCloseKey(hKey);
        }
        Report("failed=" + std::to_string(cFailed));
        return 0;
    }
    if (mode == "hold") {
        Report(KpCtl_HoldFile(Env("KPT_HOST").c_str()) ? "held" : "not held");
        WaitToBeKilled();
        return 0;
    }
    if (mode == "files") {
        Report("failed=" + std::to_string(kpt::RunFileOps(Env("KPT_OPS"))));
        return 0;
    }
    fprintf(stderr, "kpt_child: unknown mode \"%s\"\n", mode.c_str());
    return 2;
}
