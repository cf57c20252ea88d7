/*
 * A test's kill switch at the file system's edge, preloaded into a program under test
 * (LD_PRELOAD): with KP_KILL_AT_FILEOP=n in its environment, the process kills itself (SIGKILL)
 * on entry to its n-th unlink, rename or rmdir, whichever library makes the call.  A power cut
 * or a kill can land just there, between any two steps of a multi-step job, and a test that
 * walks n from 1 upwards meets every one of them.  Without the variable it only passes calls on.
 *
 * It is built without the sanitizers: it runs before their run time in the preload order and
 * must not need it.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define KP_SHIM_EXPORT __attribute__((visibility("default")))

static atomic_long g_nCalls;

/* Counts one call; at the chosen one the process ends here, before the call is made. */
static void Count(const char *pszWhat, const char *pszPath)
{
    const char *pszAt = getenv("KP_KILL_AT_FILEOP");
    if (!pszAt)
        return;
    const long nAt = strtol(pszAt, NULL, 10);
    const long n = atomic_fetch_add(&g_nCalls, 1) + 1;
    if (nAt <= 0 || n != nAt)
        return;
    const char *pszNote = getenv("KP_KILL_AT_FILEOP_NOTE");
    if (pszNote) {
        FILE *pFile = fopen(pszNote, "w");
        if (pFile) {
            fprintf(pFile, "%ld %s %s\n", n, pszWhat, pszPath ? pszPath : "");
            fclose(pFile);
        }
    }
    kill(getpid(), SIGKILL);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

KP_SHIM_EXPORT int unlink(const char *pszPath)
{
    Count("unlink", pszPath);
    return NEXT(unlink)(pszPath);
}

KP_SHIM_EXPORT int unlinkat(int fd, const char *pszPath, int nFlags)
{
    Count((nFlags & 0x200) ? "rmdir" : "unlink", pszPath); /* AT_REMOVEDIR */
    return NEXT(unlinkat)(fd, pszPath, nFlags);
}

KP_SHIM_EXPORT int rmdir(const char *pszPath)
{
    Count("rmdir", pszPath);
    return NEXT(rmdir)(pszPath);
}

KP_SHIM_EXPORT int rename(const char *pszFrom, const char *pszTo)
{
    Count("rename", pszFrom);
    return NEXT(rename)(pszFrom, pszTo);
}

KP_SHIM_EXPORT int renameat(int fdFrom, const char *pszFrom, int fdTo, const char *pszTo)
{
    Count("rename", pszFrom);
    return NEXT(renameat)(fdFrom, pszFrom, fdTo, pszTo);
}

KP_SHIM_EXPORT int renameat2(int fdFrom, const char *pszFrom, int fdTo, const char *pszTo, unsigned nFlags)
{
    Count("rename", pszFrom);
    return NEXT(renameat2)(fdFrom, pszFrom, fdTo, pszTo, nFlags);
}
