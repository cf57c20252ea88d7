/*
 * A library the kill tests preload into the program they kill: it counts every unlink, rename
 * and rmdir the process makes, whoever makes it (the program, the libraries it loads, the
 * registry's own saves), and kills the process with SIGKILL on entry to the n-th, n taken from
 * KP_KILL_AT_FILE_STEP.  Each call then goes on to the C library's own function.  The test sees
 * every step of every layer cut short as a power loss would cut it, not only the steps a
 * program chose to mark.
 */
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace {

long g_nKillAt = -1;
long g_nSteps = 0;

void Step()
{
    if (g_nKillAt < 0) {
        const char *psz = std::getenv("KP_KILL_AT_FILE_STEP");
        g_nKillAt = psz ? std::strtol(psz, nullptr, 10) : 0;
    }
    if (g_nKillAt > 0 && ++g_nSteps == g_nKillAt)
        kill(getpid(), SIGKILL);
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
    Step();
    static const auto fn = Next<int (*)(const char *)>("unlink");
    return fn(path);
}

__attribute__((visibility("default"))) int unlinkat(int dirfd, const char *path, int flags)
{
    Step();
    static const auto fn = Next<int (*)(int, const char *, int)>("unlinkat");
    return fn(dirfd, path, flags);
}

__attribute__((visibility("default"))) int rmdir(const char *path)
{
    Step();
    static const auto fn = Next<int (*)(const char *)>("rmdir");
    return fn(path);
}

__attribute__((visibility("default"))) int rename(const char *from, const char *to)
{
    Step();
    static const auto fn = Next<int (*)(const char *, const char *)>("rename");
    return fn(from, to);
}

__attribute__((visibility("default"))) int renameat(int fromfd, const char *from, int tofd, const char *to)
{
    Step();
    static const auto fn = Next<int (*)(int, const char *, int, const char *)>("renameat");
    return fn(fromfd, from, tofd, to);
}

__attribute__((visibility("default"))) int renameat2(int fromfd, const char *from, int tofd, const char *to,
                                                     unsigned int flags)
{
    Step();
    static const auto fn = Next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return fn(fromfd, from, tofd, to, flags);
}

} // extern "C"
