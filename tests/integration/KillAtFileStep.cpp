/*
 * A library the kill tests preload into the program they kill: it counts every unlink, rename
 * and rmdir the process makes, whoever makes it (the program, the libraries it loads, the
 * registry's own saves), and kills the process with SIGKILL on entry to the n-th, n taken from
 * KP_KILL_AT_FILE_STEP.  Each call then goes on to the C library's own function.  The test sees
 * every step of every layer cut short as a power loss would cut it, not only the steps a
 * program chose to mark.
 *
 * With KP_FAIL_AT_FILE_STEP=n instead, the n-th call is not made and fails with EACCES, as a
 * file held open or a full store would fail it, and the process goes on: the test sees one
 * failed write of many at every step.  KP_FAIL_AT_FILE_STEP_NOTE names a host file written when
 * that call came, so that a test knows when it has walked past the last one.
 *
 * KP_FILE_STEP_LOG names a host file that receives one line per call ("<n> <call> <path>"), so
 * that a test can find the step of one rename among all.  With KP_FILE_STEP_THIS_PROCESS=1 the
 * library takes its settings out of the environment as it loads: the programs the process
 * starts (a launcher's package installer) run without it, and only this process's own calls
 * count.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>
#include <unistd.h>

namespace {

long g_nKillAt = -1;
long g_nFailAt = -1;
long g_nSteps = 0;
char g_szLog[4096];
char g_szNote[4096];

long Setting(const char *pszName)
{
    const char *psz = std::getenv(pszName);
    return psz ? std::strtol(psz, nullptr, 10) : 0;
}

void CopySetting(const char *pszName, char *pszOut, size_t cbOut)
{
    const char *psz = std::getenv(pszName);
    std::snprintf(pszOut, cbOut, "%s", psz ? psz : "");
}

void ReadSettings()
{
    if (g_nKillAt >= 0)
        return;
    g_nKillAt = Setting("KP_KILL_AT_FILE_STEP");
    g_nFailAt = Setting("KP_FAIL_AT_FILE_STEP");
    CopySetting("KP_FILE_STEP_LOG", g_szLog, sizeof g_szLog);
    CopySetting("KP_FAIL_AT_FILE_STEP_NOTE", g_szNote, sizeof g_szNote);
}

__attribute__((constructor)) void Load()
{
    ReadSettings();
    if (Setting("KP_FILE_STEP_THIS_PROCESS") != 1)
        return;
    for (const char *pszName : {"LD_PRELOAD", "KP_KILL_AT_FILE_STEP", "KP_FAIL_AT_FILE_STEP", "KP_FILE_STEP_LOG",
                                "KP_FAIL_AT_FILE_STEP_NOTE", "KP_FILE_STEP_THIS_PROCESS"})
        unsetenv(pszName);
}

/* Counts one call: false when it is the one to fail (errno set), true when it goes on. */
bool Step(const char *pszCall, const char *pszPath, const char *pszTo = nullptr)
{
    ReadSettings();
    /* A program's threads may each make calls: every call has a number of its own. */
    const long nStep = __atomic_add_fetch(&g_nSteps, 1, __ATOMIC_SEQ_CST);
    if (g_szLog[0]) {
        if (FILE *pFile = std::fopen(g_szLog, "a")) {
            std::fprintf(pFile, "%ld %s %s%s%s\n", nStep, pszCall, pszPath ? pszPath : "", pszTo ? " -> " : "",
                         pszTo ? pszTo : "");
            std::fclose(pFile);
        }
    }
    if (g_nKillAt > 0 && nStep == g_nKillAt)
        kill(getpid(), SIGKILL);
    if (g_nFailAt <= 0 || nStep != g_nFailAt)
        return true;
    if (g_szNote[0]) {
        if (FILE *pFile = std::fopen(g_szNote, "w"))
            std::fclose(pFile);
    }
    errno = EACCES;
    return false;
}

template <typename F>
F Next(const char *pszName)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, pszName));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int unlink(const char *path)
{
    if (!Step("unlink", path))
        return -1;
    static const auto fn = Next<int (*)(const char *)>("unlink");
    return fn(path);
}

__attribute__((visibility("default"))) int unlinkat(int dirfd, const char *path, int flags)
{
    if (!Step("unlinkat", path))
        return -1;
    static const auto fn = Next<int (*)(int, const char *, int)>("unlinkat");
    return fn(dirfd, path, flags);
}

__attribute__((visibility("default"))) int rmdir(const char *path)
{
    if (!Step("rmdir", path))
        return -1;
    static const auto fn = Next<int (*)(const char *)>("rmdir");
    return fn(path);
}

__attribute__((visibility("default"))) int rename(const char *from, const char *to)
{
    if (!Step("rename", from, to))
        return -1;
    static const auto fn = Next<int (*)(const char *, const char *)>("rename");
    return fn(from, to);
}

__attribute__((visibility("default"))) int renameat(int fromfd, const char *from, int tofd, const char *to)
{
    if (!Step("renameat", from, to))
        return -1;
    static const auto fn = Next<int (*)(int, const char *, int, const char *)>("renameat");
    return fn(fromfd, from, tofd, to);
}

__attribute__((visibility("default"))) int renameat2(int fromfd, const char *from, int tofd, const char *to,
                                                     unsigned int flags)
{
    if (!Step("renameat2", from, to))
        return -1;
    static const auto fn = Next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return fn(fromfd, from, tofd, to, flags);
}

} // extern "C"
