/*
 * What the process, named-object and registry tests share: scratch directories, reading and
 * waiting for the files that kpt_child.exe writes, and starting kpt_child.exe in a mode with
 * CreateProcessW.
 */
#ifndef KPT_CHILDPROCESS_H
#define KPT_CHILDPROCESS_H

#include <kpctl.h>
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace kpt {

/* How long a test waits for a child or a thread to get through its work before it gives up: a
 * guard against a hang, not a measure.  On a machine shared by parallel builds, and under the
 * sanitizers, starting a process alone can take seconds, so the guard stays far above that. */
constexpr DWORD kChildGuardMs = 60000;

inline std::string MakeTempDir(const char *pszStem)
{
    std::string pattern = std::string("/tmp/") + pszStem + "XXXXXX";
    char *p = mkdtemp(&pattern[0]);
    return p != nullptr ? pattern : std::string();
}

inline void RemoveTree(const std::string &dir)
{
    if (dir.size() > 5 && dir.compare(0, 5, "/tmp/") == 0) {
        std::string command = "rm -rf '" + dir + "'";
        if (system(command.c_str()) != 0)
            return;
    }
}

inline std::string ReadHostFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool WaitForFile(const std::string &path, int nMilliseconds = int(kChildGuardMs))
{
    struct stat st;
    for (int i = 0; i < nMilliseconds / 5; ++i) {
        if (stat(path.c_str(), &st) == 0)
            return true;
        usleep(5000);
    }
    return false;
}

/* Starts \Windows\kpt_child.exe with $KPT_MODE and the given variables; the variables are set
 * only around the call (the child takes a copy of the environment). */
inline BOOL StartChild(const std::string &mode, const std::map<std::string, std::string> &vars,
                       const char16_t *pszCommandLine, PROCESS_INFORMATION *ppi)
{
    setenv("KPT_MODE", mode.c_str(), 1);
    for (const auto &var : vars)
        setenv(var.first.c_str(), var.second.c_str(), 1);
    std::u16string commandLine = pszCommandLine != nullptr ? pszCommandLine : u"";
    BOOL fOk = CreateProcessW(u"\\Windows\\kpt_child.exe", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, nullptr, ppi);
    unsetenv("KPT_MODE");
    for (const auto &var : vars)
        unsetenv(var.first.c_str());
    return fOk;
}

inline void EndChild(PROCESS_INFORMATION &pi)
{
    if (pi.dwProcessId != 0)
        kill(static_cast<pid_t>(pi.dwProcessId), SIGKILL);
    WaitForSingleObject(pi.hProcess, kChildGuardMs);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    pi = PROCESS_INFORMATION{};
}

} // namespace kpt

#endif
