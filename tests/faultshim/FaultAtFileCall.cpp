/*
 * The I/O-error walk's fault switch, preloaded (LD_PRELOAD) into the one program a test drives: it
 * counts, per kind, every file call the process makes on a path under the device root, whoever
 * makes it (the program, a deliverable it loads, the registry's saves, SQLite), and makes the
 * chosen call of the chosen kind fail as a full or broken store fails it, or kills the process on
 * entry to it as a power cut would.  A test first runs the job clean with only a log, reads how many
 * calls of each kind it made, then runs it once for every n of every kind.
 *
 * The kinds and the calls each one counts:
 *   create    open, open64, openat, openat64 with O_CREAT (or O_TMPFILE); creat
 *   write     write, pwrite, pwrite64, writev, pwritev, pwritev64, copy_file_range (by the file written)
 *   rename    rename, renameat, renameat2 (by the name renamed)
 *   unlink    unlink, unlinkat
 *   rmdir     rmdir, unlinkat with AT_REMOVEDIR
 *   mkdir     mkdir, mkdirat
 *   fsync     fsync, fdatasync
 *   truncate  ftruncate, ftruncate64, truncate
 *   close     close (the descriptor is closed, as the kernel closes it even when it reports an error)
 *
 * Settings, read from the environment on the first counted call:
 *   KP_FAULT_KIND    the kind to hit; KP_FAULT_AT the number of the call of that kind to hit (1 is the
 *                    first); without them every call only counts
 *   KP_FAULT_ACTION  "fail" (default): the call is not made and answers -1 with KP_FAULT_ERRNO
 *                    (ENOSPC, EIO, EACCES, EXDEV, EROFS, EDQUOT, or a number; default EIO) and the
 *                    process goes on; "kill": SIGKILL on entry to the call
 *   KP_FAULT_ROOT    the host folder whose calls count (default KP_DEVICE_ROOT; an empty value: every
 *                    path); calls on other paths (the test's own files, shared memory) pass untouched
 *   KP_FAULT_LOG     a host file that receives one line per counted call, "<kind> <n> <path>", with
 *                    " FAULT" after the one hit; written with raw system calls, never counted
 *   KP_FAULT_THIS_PROCESS=1  the settings leave the environment as the library loads, so that the
 *                    programs this process starts run clean and only its own calls count
 *
 * The C library's stdio (fopen, fwrite, fclose) reaches the kernel through the library's own inner
 * names, which no preload sees: a walk covers the calls the system makes through the POSIX names,
 * as the device layer, the message store and SQLite all do.
 *
 * Written in C++ without its library and built without the sanitizers: it runs ahead of their run
 * time in the preload order and must not need it, nor allocate inside a call it intercepts.
 */
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <initializer_list>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

enum Kind { kCreate, kWrite, kRename, kUnlink, kRmdir, kMkdir, kFsync, kTruncate, kClose, kKinds };
const char *const g_rgszKind[kKinds] = {"create", "write", "rename", "unlink", "rmdir",
                                        "mkdir",  "fsync", "truncate", "close"};

struct Settings {
    bool fRead;
    int nKind;       // -1: nothing to hit
    long nAt;
    bool fKill;
    int nErrno;
    char szRoot[4096]; // empty: every path counts
    size_t cchRoot;
    char szLog[4096];
};

Settings g_settings;
std::atomic<int> g_nReading{0};
std::atomic<long> g_rgnCalls[kKinds];

// A folder's name and a name under it: room for both, so that no name the kernel takes is cut.
constexpr size_t kcchName = 2 * 4096 + 2;

int ErrnoFromText(const char *psz)
{
    static const struct {
        const char *pszName;
        int nErrno;
    } rgNames[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},     {"EACCES", EACCES},
                   {"EXDEV", EXDEV},   {"EROFS", EROFS}, {"EDQUOT", EDQUOT}};
    if (!psz || !*psz)
        return EIO;
    for (const auto &name : rgNames)
        if (std::strcmp(psz, name.pszName) == 0)
            return name.nErrno;
    const long n = std::strtol(psz, nullptr, 10);
    return n > 0 ? static_cast<int>(n) : EIO;
}

void CopyText(char *pszOut, size_t cbOut, const char *psz)
{
    std::snprintf(pszOut, cbOut, "%s", psz ? psz : "");
}

/* Settings are read once; a call that races the first read waits for it (no allocation here). */
void ReadSettings()
{
    if (g_settings.fRead)
        return;
    int nExpected = 0;
    if (!g_nReading.compare_exchange_strong(nExpected, 1)) {
        while (!__atomic_load_n(&g_settings.fRead, __ATOMIC_ACQUIRE))
            sched_yield();
        return;
    }
    g_settings.nKind = -1;
    const char *pszKind = std::getenv("KP_FAULT_KIND");
    for (int i = 0; pszKind && i < kKinds; ++i)
        if (std::strcmp(pszKind, g_rgszKind[i]) == 0)
            g_settings.nKind = i;
    const char *pszAt = std::getenv("KP_FAULT_AT");
    g_settings.nAt = pszAt ? std::strtol(pszAt, nullptr, 10) : 0;
    const char *pszAction = std::getenv("KP_FAULT_ACTION");
    g_settings.fKill = pszAction && std::strcmp(pszAction, "kill") == 0;
    g_settings.nErrno = ErrnoFromText(std::getenv("KP_FAULT_ERRNO"));
    const char *pszRoot = std::getenv("KP_FAULT_ROOT");
    if (!pszRoot)
        pszRoot = std::getenv("KP_DEVICE_ROOT");
    // The root as the kernel names it, so that the descriptors' names (always resolved) compare.
    char szReal[4096];
    if (pszRoot && *pszRoot && realpath(pszRoot, szReal))
        pszRoot = szReal;
    CopyText(g_settings.szRoot, sizeof g_settings.szRoot, pszRoot);
    g_settings.cchRoot = std::strlen(g_settings.szRoot);
    while (g_settings.cchRoot > 1 && g_settings.szRoot[g_settings.cchRoot - 1] == '/')
        g_settings.szRoot[--g_settings.cchRoot] = '\0';
    CopyText(g_settings.szLog, sizeof g_settings.szLog, std::getenv("KP_FAULT_LOG"));
    __atomic_store_n(&g_settings.fRead, true, __ATOMIC_RELEASE);
}

__attribute__((constructor)) void Load()
{
    ReadSettings();
    const char *psz = std::getenv("KP_FAULT_THIS_PROCESS");
    if (!psz || std::strcmp(psz, "1") != 0)
        return;
    for (const char *pszName : {"LD_PRELOAD", "KP_FAULT_KIND", "KP_FAULT_AT", "KP_FAULT_ACTION", "KP_FAULT_ERRNO",
                                "KP_FAULT_ROOT", "KP_FAULT_LOG", "KP_FAULT_THIS_PROCESS"})
        unsetenv(pszName);
}

/* The host name of a path given relative to a folder descriptor (AT_FDCWD: the working folder). */
bool FullName(int fdDir, const char *pszPath, char *pszOut, size_t cbOut)
{
    if (!pszPath)
        return false;
    if (pszPath[0] == '/') {
        CopyText(pszOut, cbOut, pszPath);
        return true;
    }
    char szDir[4096];
    if (fdDir == AT_FDCWD) {
        if (!getcwd(szDir, sizeof szDir))
            return false;
    } else {
        char szLink[64];
        std::snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", fdDir);
        const ssize_t cch = readlink(szLink, szDir, sizeof szDir - 1);
        if (cch <= 0)
            return false;
        szDir[cch] = '\0';
    }
    const int cch = std::snprintf(pszOut, cbOut, "%s/%s", szDir, pszPath);
    return cch > 0 && static_cast<size_t>(cch) < cbOut;
}

bool NameOfDescriptor(int fd, char *pszOut, size_t cbOut)
{
    char szLink[64];
    std::snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", fd);
    const ssize_t cch = readlink(szLink, pszOut, cbOut - 1);
    if (cch <= 0)
        return false;
    pszOut[cch] = '\0';
    return true;
}

bool UnderRoot(const char *pszName)
{
    if (!g_settings.cchRoot)
        return true;
    return std::strncmp(pszName, g_settings.szRoot, g_settings.cchRoot) == 0 &&
           (pszName[g_settings.cchRoot] == '/' || pszName[g_settings.cchRoot] == '\0');
}

void Log(int nKind, long n, const char *pszName, bool fHit)
{
    if (!g_settings.szLog[0])
        return;
    char szLine[kcchName + 64];
    const int cch = std::snprintf(szLine, sizeof szLine, "%s %ld %s%s\n", g_rgszKind[nKind], n, pszName,
                                  fHit ? " FAULT" : "");
    if (cch <= 0)
        return;
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, g_settings.szLog,
                                            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd < 0)
        return;
    syscall(SYS_write, fd, szLine, static_cast<size_t>(cch) < sizeof szLine ? cch : sizeof szLine - 1);
    syscall(SYS_close, fd);
}

/* Counts one call on a host name: true when it is the one to fail (errno set); never returns when it
 * is the one to kill at. */
bool Hit(int nKind, const char *pszName)
{
    ReadSettings();
    if (!pszName || !UnderRoot(pszName))
        return false;
    const int nSaved = errno;
    const long n = g_rgnCalls[nKind].fetch_add(1) + 1;
    const bool fHit = nKind == g_settings.nKind && n == g_settings.nAt;
    Log(nKind, n, pszName, fHit);
    errno = nSaved;
    if (!fHit)
        return false;
    if (g_settings.fKill)
        kill(getpid(), SIGKILL);
    errno = g_settings.nErrno;
    return true;
}

bool HitPath(int nKind, int fdDir, const char *pszPath)
{
    char szName[kcchName];
    const int nSaved = errno;
    const bool fNamed = FullName(fdDir, pszPath, szName, sizeof szName);
    errno = nSaved;
    return fNamed && Hit(nKind, szName);
}

bool HitDescriptor(int nKind, int fd)
{
    char szName[kcchName];
    const int nSaved = errno;
    const bool fNamed = NameOfDescriptor(fd, szName, sizeof szName);
    errno = nSaved;
    return fNamed && Hit(nKind, szName);
}

template <typename F>
F Next(const char *pszName)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, pszName));
}

#define KP_NEXT(name) static const auto next = Next<decltype(&::name)>(#name)

} // namespace

extern "C" {
#define KP_SHIM __attribute__((visibility("default")))

/* --- create: an open that may make the file --------------------------------------------------- */

KP_SHIM int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
        if (HitPath(kCreate, AT_FDCWD, path))
            return -1;
    }
    KP_NEXT(open);
    return next(path, flags, mode);
}

KP_SHIM int open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
        if (HitPath(kCreate, AT_FDCWD, path))
            return -1;
    }
    KP_NEXT(open64);
    return next(path, flags, mode);
}

KP_SHIM int openat(int dirfd, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
        if (HitPath(kCreate, dirfd, path))
            return -1;
    }
    KP_NEXT(openat);
    return next(dirfd, path, flags, mode);
}

KP_SHIM int openat64(int dirfd, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
        if (HitPath(kCreate, dirfd, path))
            return -1;
    }
    KP_NEXT(openat64);
    return next(dirfd, path, flags, mode);
}

KP_SHIM int creat(const char *path, mode_t mode)
{
    if (HitPath(kCreate, AT_FDCWD, path))
        return -1;
    KP_NEXT(creat);
    return next(path, mode);
}

KP_SHIM int creat64(const char *path, mode_t mode)
{
    if (HitPath(kCreate, AT_FDCWD, path))
        return -1;
    KP_NEXT(creat64);
    return next(path, mode);
}

/* --- write ------------------------------------------------------------------------------------ */

KP_SHIM ssize_t write(int fd, const void *buf, size_t count)
{
    if (HitDescriptor(kWrite, fd))
        return -1;
    KP_NEXT(write);
    return next(fd, buf, count);
}

KP_SHIM ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset)
{
    if (HitDescriptor(kWrite, fd))
        return -1;
    KP_NEXT(pwrite);
    return next(fd, buf, count, offset);
}

KP_SHIM ssize_t pwrite64(int fd, const void *buf, size_t count, off64_t offset)
{
    if (HitDescriptor(kWrite, fd))
        return -1;
    KP_NEXT(pwrite64);
    return next(fd, buf, count, offset);
}

KP_SHIM ssize_t writev(int fd, const struct iovec *iov, int iovcnt)
{
    if (HitDescriptor(kWrite, fd))
        return -1;
    KP_NEXT(writev);
    return next(fd, iov, iovcnt);
}

KP_SHIM ssize_t pwritev(int fd, const struct iovec *iov, int iovcnt, off_t offset)
{
    if (HitDescriptor(kWrite, fd))
        return -1;
    KP_NEXT(pwritev);
    return next(fd, iov, iovcnt, offset);
}

KP_SHIM ssize_t pwritev64(int fd, const struct iovec *iov, int iovcnt, off64_t offset)
{
    if (HitDescriptor(kWrite, fd))
        return -1;
    KP_NEXT(pwritev64);
    return next(fd, iov, iovcnt, offset);
}

KP_SHIM ssize_t copy_file_range(int fdIn, off64_t *pOffIn, int fdOut, off64_t *pOffOut, size_t cb, unsigned flags)
{
    if (HitDescriptor(kWrite, fdOut))
        return -1;
    KP_NEXT(copy_file_range);
    return next(fdIn, pOffIn, fdOut, pOffOut, cb, flags);
}

/* --- names: rename, unlink, rmdir, mkdir ---------------------------------------------------- */

KP_SHIM int rename(const char *from, const char *to)
{
    if (HitPath(kRename, AT_FDCWD, from))
        return -1;
    KP_NEXT(rename);
    return next(from, to);
}

KP_SHIM int renameat(int fromfd, const char *from, int tofd, const char *to)
{
    if (HitPath(kRename, fromfd, from))
        return -1;
    KP_NEXT(renameat);
    return next(fromfd, from, tofd, to);
}

KP_SHIM int renameat2(int fromfd, const char *from, int tofd, const char *to, unsigned int flags)
{
    if (HitPath(kRename, fromfd, from))
        return -1;
    KP_NEXT(renameat2);
    return next(fromfd, from, tofd, to, flags);
}

KP_SHIM int unlink(const char *path)
{
    if (HitPath(kUnlink, AT_FDCWD, path))
        return -1;
    KP_NEXT(unlink);
    return next(path);
}

KP_SHIM int unlinkat(int dirfd, const char *path, int flags)
{
    if (HitPath((flags & AT_REMOVEDIR) ? kRmdir : kUnlink, dirfd, path))
        return -1;
    KP_NEXT(unlinkat);
    return next(dirfd, path, flags);
}

KP_SHIM int rmdir(const char *path)
{
    if (HitPath(kRmdir, AT_FDCWD, path))
        return -1;
    KP_NEXT(rmdir);
    return next(path);
}

KP_SHIM int mkdir(const char *path, mode_t mode)
{
    if (HitPath(kMkdir, AT_FDCWD, path))
        return -1;
    KP_NEXT(mkdir);
    return next(path, mode);
}

KP_SHIM int mkdirat(int dirfd, const char *path, mode_t mode)
{
    if (HitPath(kMkdir, dirfd, path))
        return -1;
    KP_NEXT(mkdirat);
    return next(dirfd, path, mode);
}

/* --- fsync, truncate, close ------------------------------------------------------------------- */

KP_SHIM int fsync(int fd)
{
    if (HitDescriptor(kFsync, fd))
        return -1;
    KP_NEXT(fsync);
    return next(fd);
}

KP_SHIM int fdatasync(int fd)
{
    if (HitDescriptor(kFsync, fd))
        return -1;
    KP_NEXT(fdatasync);
    return next(fd);
}

KP_SHIM int ftruncate(int fd, off_t length)
{
    if (HitDescriptor(kTruncate, fd))
        return -1;
    KP_NEXT(ftruncate);
    return next(fd, length);
}

KP_SHIM int ftruncate64(int fd, off64_t length)
{
    if (HitDescriptor(kTruncate, fd))
        return -1;
    KP_NEXT(ftruncate64);
    return next(fd, length);
}

KP_SHIM int truncate(const char *path, off_t length)
{
    if (HitPath(kTruncate, AT_FDCWD, path))
        return -1;
    KP_NEXT(truncate);
    return next(path, length);
}

/* A close that reports an error has still let the descriptor go (Linux), so a failed close here
 * closes too: the program must not close it again, and only the answer differs. */
KP_SHIM int close(int fd)
{
    const bool fFail = HitDescriptor(kClose, fd);
    const int nErrno = errno;
    KP_NEXT(close);
    const int nResult = next(fd);
    if (!fFail)
        return nResult;
    errno = nErrno;
    return -1;
}

} // extern "C"
