/*
 * Files the device itself holds: the registry file, the message store while a program has
 * messaging open, and a running program's own file.  On the device such a file is
 * open in the system with no sharing, so a write, truncation, move or deletion of it by a
 * program fails with the sharing error (32) and leaves it whole.  Without this a program saving
 * an attachment, or a package placing a file, onto one of them destroys what the running system
 * stands on.
 *
 * A hold is a host path held by a process.  The user's processes share one table of holds: a
 * marker object "/kp-<uid>-held-<hash of the path>" in the shared-memory name space, on which
 * each holding process keeps an open-file-description read lock on its first byte.  A question
 * asks the lock table for a conflicting write lock, which takes no lock itself (two processes
 * asking never see each other) and sees every holder, this process's own included; a holder's
 * lock goes when it dies, so a crashed program never keeps its files held.  Holding and letting
 * go run under an flock on "/kp-<uid>-held", so the last holder's removal of a marker can never
 * remove one a new holder has just locked.  A marker left by a killed holder reads as not held
 * and is removed by the next process that takes a hold.
 *
 * The registry file is the system's for as long as the device runs, whoever has it loaded: it is
 * held by rule, not by a lock.  Read access is never refused: a program may read a program's
 * file, or copy the store, as on the device.  Loaded modules are not held: the installer
 * deletes the kept copy of a setup library it has loaded before it lets the library go.
 */
#include "DevicePath.h"
#include "FileSystem.h"

#include <kpctl.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace kp {

namespace {

/* This process's holds: a path, the descriptor of its locked marker and how many holds it has. */
struct Hold {
    int fd = -1;
    unsigned cHolds = 0;
};

std::mutex g_mutexHolds;

std::map<std::string, Hold> &HoldsLocked()
{
    static auto *s_pHolds = new std::map<std::string, Hold>; // lives to exit, guarded by g_mutexHolds
    return *s_pHolds;
}

std::string UserPrefix()
{
    return "/kp-" + std::to_string(static_cast<unsigned long>(geteuid())) + "-held";
}

std::string MarkerName(const std::string &host)
{
    uint64_t h = 0xcbf29ce484222325ull; // FNV-1a, 64 bits
    for (unsigned char c : host)
        h = (h ^ c) * 0x100000001b3ull;
    char sz[24];
    snprintf(sz, sizeof sz, "-%016llx", static_cast<unsigned long long>(h));
    return UserPrefix() + sz;
}

/* The first byte of a marker, read-locked by each holder or asked about for a writer. */
struct flock FirstByte(short nType)
{
    struct flock lock {};
    lock.l_type = nType;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return lock;
}

/* Whether some open file description holds a read lock on the marker's first byte. */
bool AnyHolder(int fd)
{
    struct flock lock = FirstByte(F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

/* The flock that orders holding with letting go across the user's processes. */
class TableLock {
public:
    TableLock()
    {
        m_fd = shm_open(UserPrefix().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        while (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~TableLock()
    {
        if (m_fd >= 0)
            close(m_fd); // releases the flock
    }
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;

private:
    int m_fd = -1;
};

/* The marker names its path, so that a move of a folder finds the holds under it.  A marker
 * that cannot take it (no room left) still holds its file; only a part of the path is never
 * left, which could name another folder. */
void WritePath(int fd, const std::string &host)
{
    ssize_t cb = pwrite(fd, host.data(), host.size(), 0);
    if (cb > 0 && static_cast<size_t>(cb) != host.size()) {
        int nIgnored = ftruncate(fd, 0);
        (void)nIgnored;
    }
}

/* Removes the marker when no process holds it any more. */
void RemoveUnheldMarker(const std::string &name)
{
    int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (!AnyHolder(fd))
        shm_unlink(name.c_str());
    close(fd);
}

/* Removes the markers of holders that were killed (a lock goes with its process; the marker
 * stays).  Once per process, at its first hold, under the table lock. */
void SweepUnheldMarkers()
{
    static bool s_fSwept = false; // guarded by g_mutexHolds
    if (s_fSwept)
        return;
    s_fSwept = true;
    DIR *pDir = opendir("/dev/shm");
    if (pDir == nullptr)
        return;
    const std::string prefix = UserPrefix().substr(1) + "-";
    while (struct dirent *pEntry = readdir(pDir)) {
        if (strncmp(pEntry->d_name, prefix.c_str(), prefix.size()) == 0)
            RemoveUnheldMarker("/" + std::string(pEntry->d_name));
    }
    closedir(pDir);
}

/* Whether the path is the device's registry file: the system's own while the device runs. */
bool IsRegistryFile(const std::string &host)
{
    static const char kLeaf[] = "/registry.txt";
    const size_t cchLeaf = sizeof kLeaf - 1;
    if (host.size() <= cchLeaf || host.compare(host.size() - cchLeaf, cchLeaf, kLeaf) != 0)
        return false;
    std::string registry;
    DWORD dwError = 0;
    return HostPathFromDevice(u"\\Windows\\registry.txt", registry, &dwError) && registry == host;
}

/* The running program holds its own file from start to exit, when it lies in the device. */
class ProgramHold {
public:
    ProgramHold()
    {
        try {
            char szExe[PATH_MAX];
            ssize_t cb = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
            if (cb <= 0)
                return;
            std::string exe(szExe, static_cast<size_t>(cb));
            std::string root = DeviceRootDir() + "/";
            if (exe.compare(0, root.size(), root) == 0 && HoldFile(exe))
                m_exe = exe;
        } catch (const std::bad_alloc &) {
            m_exe.clear();
        }
    }
    ~ProgramHold()
    {
        if (!m_exe.empty())
            LetGoFile(m_exe);
    }
    ProgramHold(const ProgramHold &) = delete;
    ProgramHold &operator=(const ProgramHold &) = delete;

private:
    std::string m_exe;
};

ProgramHold g_programHold;

} // namespace

bool HoldFile(const std::string &host)
{
    std::lock_guard<std::mutex> guard(g_mutexHolds);
    Hold &hold = HoldsLocked()[host];
    if (hold.cHolds > 0) {
        ++hold.cHolds;
        return true;
    }
    TableLock table;
    SweepUnheldMarkers();
    int fd = shm_open(MarkerName(host).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock lock = FirstByte(F_RDLCK);
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (fd >= 0)
            close(fd);
        HoldsLocked().erase(host);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size == 0)
        WritePath(fd, host);
    hold.fd = fd;
    hold.cHolds = 1;
    return true;
}

static void LetGoLocked(const std::string &host)
{
    std::lock_guard<std::mutex> guard(g_mutexHolds);
    auto it = HoldsLocked().find(host);
    if (it == HoldsLocked().end() || --it->second.cHolds > 0)
        return;
    TableLock table;
    close(it->second.fd); // drops this process's lock
    HoldsLocked().erase(it);
    RemoveUnheldMarker(MarkerName(host));
}

void LetGoFile(const std::string &host)
{
    try {
        LetGoLocked(host);
    } catch (const std::bad_alloc &) {
        // The hold stays until the process ends, which lets it go.
    }
}

bool IsFileHeld(const std::string &host)
{
    if (IsRegistryFile(host))
        return true;
    int fd = shm_open(MarkerName(host).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool fHeld = AnyHolder(fd);
    close(fd);
    return fHeld;
}

bool IsAnyFileHeldUnder(const std::string &dir)
{
    const std::string prefix = dir + "/";
    std::string registry;
    DWORD dwError = 0;
    if (HostPathFromDevice(u"\\Windows\\registry.txt", registry, &dwError) && registry.compare(0, prefix.size(), prefix) == 0)
        return true;
    DIR *pDir = opendir("/dev/shm");
    if (pDir == nullptr)
        return false;
    const std::string markers = UserPrefix().substr(1) + "-";
    bool fHeld = false;
    while (!fHeld) {
        struct dirent *pEntry = readdir(pDir);
        if (pEntry == nullptr)
            break;
        if (strncmp(pEntry->d_name, markers.c_str(), markers.size()) != 0)
            continue;
        int fd = shm_open(("/" + std::string(pEntry->d_name)).c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0)
            continue;
        char sz[PATH_MAX];
        ssize_t cb = pread(fd, sz, sizeof sz, 0);
        fHeld = cb > static_cast<ssize_t>(prefix.size()) && memcmp(sz, prefix.data(), prefix.size()) == 0 && AnyHolder(fd);
        close(fd);
    }
    closedir(pDir);
    return fHeld;
}

} // namespace kp

extern "C" BOOL KpCtl_HoldFile(const char *pszHostPath)
{
    if (pszHostPath == nullptr || pszHostPath[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        if (kp::HoldFile(pszHostPath))
            return TRUE;
        SetLastError(kp::Win32ErrorFromErrno(errno));
        return FALSE;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" void KpCtl_LetGoFile(const char *pszHostPath)
{
    if (pszHostPath == nullptr)
        return;
    try {
        kp::LetGoFile(pszHostPath);
    } catch (const std::bad_alloc &) {
    }
}
