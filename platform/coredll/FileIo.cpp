/*
 * File handles: CreateFileW with the five creation dispositions, ReadFile, WriteFile,
 * SetFilePointer, SetEndOfFile, FlushFileBuffers, GetFileSize and the file times of a handle.
 *
 * The device's rules that callers depend on are kept exactly: OPEN_ALWAYS and CREATE_ALWAYS on
 * an existing file succeed with last error 183, CREATE_NEW on one fails with 80, a directory
 * opens only with FILE_FLAG_BACKUP_SEMANTICS, share modes are checked against the other handles
 * of the process (32), a file the device holds (HeldFiles.cpp) opens for reading only (32), and the read-only attribute refuses writers (5) although the tests run as
 * root.  Each handle owns its own open file description, so its position is its own.
 *
 * Tests may also cut one file's reads short of its size (KpCtl_SetReadEnd), to reach the code
 * that must cope with a file another writer shortened after its size was taken: a race no test
 * could otherwise provoke on time.
 */
#include "FileSystem.h"

#include <kpctl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>

namespace kp {

/* Serialises the share-mode check with the open that it allows. */
std::mutex g_mutexOpen;

namespace {

int OpenFlags(DWORD dwAccess)
{
    bool fRead = (dwAccess & GENERIC_READ) != 0;
    bool fWrite = (dwAccess & GENERIC_WRITE) != 0;
    int nFlags = fWrite ? (fRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    return nFlags | O_CLOEXEC | O_NOFOLLOW;
}

/* Checks an existing object against the disposition; 0 when it may be opened. */
DWORD CheckExisting(const ResolvedPath &path, DWORD dwAccess, DWORD dwCreation, DWORD dwFlags)
{
    if (dwCreation == CREATE_NEW)
        return ERROR_FILE_EXISTS;
    if (path.isLink)
        return ERROR_ACCESS_DENIED; // opening it would follow it out of the device's rules
    if (!S_ISDIR(path.st.st_mode) && !S_ISREG(path.st.st_mode))
        return ERROR_ACCESS_DENIED; // a FIFO, socket or device node is no file of the device
    if (S_ISDIR(path.st.st_mode)) {
        bool fAsked = (dwFlags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
        if (!fAsked || dwCreation == CREATE_ALWAYS || dwCreation == TRUNCATE_EXISTING || (dwAccess & GENERIC_WRITE))
            return ERROR_ACCESS_DENIED;
        return 0;
    }
    bool fWrites = (dwAccess & GENERIC_WRITE) || dwCreation == CREATE_ALWAYS || dwCreation == TRUNCATE_EXISTING;
    if (fWrites && IsReadOnlyMode(path.st.st_mode))
        return ERROR_ACCESS_DENIED;
    return 0;
}

/* Whether the open writes or truncates an existing regular file: what a file the device holds
 * refuses. */
bool WritesExisting(const ResolvedPath &path, DWORD dwAccess, DWORD dwCreation)
{
    if (!S_ISREG(path.st.st_mode))
        return false;
    return (dwAccess & GENERIC_WRITE) || dwCreation == CREATE_ALWAYS || dwCreation == TRUNCATE_EXISTING;
}

/* Opens an object that was a regular file or a directory when it was looked at; st receives
 * what it is.  Should it have been replaced by a special file since, the open neither waits on
 * it nor keeps it: ENXIO answers ERROR_ACCESS_DENIED like any object that is not a file.  The
 * status flags that F_SETFL changes are the ones asked for, so they are set without being read
 * first. */
int OpenNoWait(const std::string &host, int nFlags, struct stat &st)
{
    int fd = open(host.c_str(), nFlags | O_NONBLOCK);
    if (fd < 0)
        return fd;
    if (fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK);
    return fd;
}

/* Creates a new file: O_EXCL never opens what is there (a special file or a link included),
 * so the file opened is the regular file just made, there is nothing to wait on and nothing
 * to look at. */
int CreateNew(const std::string &host, int nFlags, mode_t mode)
{
    return open(host.c_str(), nFlags | O_CREAT | O_EXCL, mode);
}

HANDLE Fail(DWORD dwError)
{
    SetLastError(dwError);
    return INVALID_HANDLE_VALUE;
}

HANDLE CreateFileCore(LPCWSTR pszName, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags)
{
    if (dwCreation < CREATE_NEW || dwCreation > TRUNCATE_EXISTING)
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwCreation == TRUNCATE_EXISTING && !(dwAccess & GENERIC_WRITE))
        return Fail(ERROR_INVALID_PARAMETER);
    if (PathHasWildcard(pszName))
        return Fail(ERROR_INVALID_NAME);
    ResolvedPath path;
    DWORD dwError = 0;
    if (!ResolveDevicePath(pszName, path, dwError,
                           dwCreation == CREATE_NEW ? LeafExpected::Absent : LeafExpected::Present))
        return Fail(dwError);

    auto file = std::make_shared<FileObject>();
    std::lock_guard<std::mutex> lock(g_mutexOpen);
    DWORD dwLastError = 0;
    struct stat st;
    if (path.exists) {
        if ((dwError = CheckExisting(path, dwAccess, dwCreation, dwFlags)) != 0)
            return Fail(dwError);
        if ((dwError = ShareConflict(path.st.st_dev, path.st.st_ino, dwAccess, dwShare)) != 0)
            return Fail(dwError);
        if (WritesExisting(path, dwAccess, dwCreation) && IsFileHeld(path.host))
            return Fail(ERROR_SHARING_VIOLATION);
        int nFlags = OpenFlags(dwAccess);
        if (S_ISDIR(path.st.st_mode))
            nFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
        else if (dwCreation == CREATE_ALWAYS || dwCreation == TRUNCATE_EXISTING)
            nFlags = (nFlags & ~O_RDONLY) | ((dwAccess & GENERIC_READ) ? O_RDWR : O_WRONLY) | O_TRUNC;
        file->fd = OpenNoWait(path.host, nFlags, st);
        if (dwCreation == CREATE_ALWAYS || dwCreation == OPEN_ALWAYS)
            dwLastError = ERROR_ALREADY_EXISTS;
    } else {
        if (dwCreation == OPEN_EXISTING || dwCreation == TRUNCATE_EXISTING)
            return Fail(ERROR_FILE_NOT_FOUND);
        mode_t mode = (dwFlags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
        file->fd = CreateNew(path.host, OpenFlags(dwAccess), mode);
    }
    if (file->fd < 0)
        return Fail(Win32ErrorFromErrno(errno));
    file->access = dwAccess;
    file->share = dwShare;
    if (path.exists) {
        file->SetIdentity(st.st_dev, st.st_ino);
        file->isDirectory = S_ISDIR(st.st_mode);
    }
    HANDLE h = AddHandle(std::move(file));
    if (h == nullptr)
        return INVALID_HANDLE_VALUE;
    SetLastError(dwLastError);
    return h;
}

/* The file object of a handle opened with the access asked; null with the last error set. */
std::shared_ptr<FileObject> FileFor(HANDLE h, DWORD dwAccessNeeded)
{
    auto file = LookupAs<FileObject>(h, HandleKind::File);
    if (file == nullptr)
        return nullptr;
    if ((file->access & dwAccessNeeded) != dwAccessNeeded || (dwAccessNeeded != 0 && file->isDirectory)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return file;
}

/* The file whose reads a test cut short, and where.  The flag keeps every other read to one
 * relaxed load while no cut is set. */
struct ReadEnd {
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t nEnd = 0;
};
std::atomic<bool> g_fReadEndSet{false};
std::mutex g_mutexReadEnd;
ReadEnd g_readEnd;

/* How many of cb bytes a read at the handle's position may return: all of them, unless the
 * file is the one cut short, where nothing past the cut is read. */
DWORD ReadAllowance(const FileObject &file, DWORD cb)
{
    if (!g_fReadEndSet.load(std::memory_order_relaxed))
        return cb;
    std::lock_guard<std::mutex> lock(g_mutexReadEnd);
    if (!g_fReadEndSet.load(std::memory_order_relaxed) || !file.IsObject(g_readEnd.dev, g_readEnd.ino))
        return cb;
    off_t nPos = lseek(file.fd, 0, SEEK_CUR);
    if (nPos < 0)
        return cb; // the read itself reports what is wrong with the handle
    if (static_cast<uint64_t>(nPos) >= g_readEnd.nEnd)
        return 0;
    return static_cast<DWORD>(std::min<uint64_t>(cb, g_readEnd.nEnd - static_cast<uint64_t>(nPos)));
}

} // namespace

} // namespace kp

using kp::FileFor;

extern "C" BOOL KpCtl_SetReadEnd(LPCWSTR pszDevicePath, UINT64 nEnd)
{
    if (pszDevicePath == nullptr) {
        std::lock_guard<std::mutex> lock(kp::g_mutexReadEnd);
        kp::g_fReadEndSet.store(false, std::memory_order_relaxed);
        return TRUE;
    }
    try {
        kp::ResolvedPath path;
        DWORD dwError = 0;
        if (!kp::ResolveDevicePath(pszDevicePath, path, dwError)) {
            SetLastError(dwError);
            return FALSE;
        }
        if (!path.exists || path.isLink || !S_ISREG(path.st.st_mode)) {
            SetLastError(path.exists ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        std::lock_guard<std::mutex> lock(kp::g_mutexReadEnd);
        kp::g_readEnd.dev = path.st.st_dev;
        kp::g_readEnd.ino = path.st.st_ino;
        kp::g_readEnd.nEnd = nEnd;
        kp::g_fReadEndSet.store(true, std::memory_order_relaxed);
        return TRUE;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" HANDLE CreateFileW(LPCWSTR pszName, DWORD dwAccess, DWORD dwShare, LPSECURITY_ATTRIBUTES, DWORD dwCreation,
                              DWORD dwFlags, HANDLE)
{
    try {
        return kp::CreateFileCore(pszName, dwAccess, dwShare, dwCreation, dwFlags);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

extern "C" BOOL ReadFile(HANDLE hFile, LPVOID pv, DWORD cb, LPDWORD pcbRead, LPOVERLAPPED)
{
    if (pcbRead != nullptr)
        *pcbRead = 0;
    auto file = FileFor(hFile, GENERIC_READ);
    if (file == nullptr)
        return FALSE;
    if (pv == nullptr && cb != 0) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    cb = kp::ReadAllowance(*file, cb);
    DWORD cbDone = 0;
    while (cbDone < cb) {
        ssize_t n = read(file->fd, static_cast<char *>(pv) + cbDone, cb - cbDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (pcbRead != nullptr)
                *pcbRead = cbDone;
            SetLastError(kp::Win32ErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0)
            break;
        cbDone += static_cast<DWORD>(n);
    }
    if (pcbRead != nullptr)
        *pcbRead = cbDone;
    return TRUE;
}

extern "C" BOOL WriteFile(HANDLE hFile, LPCVOID pv, DWORD cb, LPDWORD pcbWritten, LPOVERLAPPED)
{
    if (pcbWritten != nullptr)
        *pcbWritten = 0;
    auto file = FileFor(hFile, GENERIC_WRITE);
    if (file == nullptr)
        return FALSE;
    if (pv == nullptr && cb != 0) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    DWORD cbDone = 0;
    while (cbDone < cb) {
        ssize_t n = write(file->fd, static_cast<const char *>(pv) + cbDone, cb - cbDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (pcbWritten != nullptr)
                *pcbWritten = cbDone;
            SetLastError(n == 0 ? ERROR_DISK_FULL : kp::Win32ErrorFromErrno(errno));
            return FALSE;
        }
        cbDone += static_cast<DWORD>(n);
    }
    if (pcbWritten != nullptr)
        *pcbWritten = cbDone;
    return TRUE;
}

extern "C" DWORD SetFilePointer(HANDLE hFile, LONG lDistance, LONG *plDistanceHigh, DWORD dwMethod)
{
    auto file = FileFor(hFile, 0);
    if (file == nullptr)
        return INVALID_SET_FILE_POINTER;
    int64_t nDistance = plDistanceHigh != nullptr
                            ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*plDistanceHigh)) << 32) |
                                                   static_cast<uint32_t>(lDistance))
                            : static_cast<int64_t>(lDistance);
    int nWhence = dwMethod == FILE_BEGIN ? SEEK_SET : dwMethod == FILE_CURRENT ? SEEK_CUR : dwMethod == FILE_END ? SEEK_END : -1;
    if (nWhence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    /* A refused move leaves the pointer where it was.  The end is found by seeking it, as a file
     * whose end cannot be sought (a process's status file) has no size to give, and the pointer
     * goes back until the move is known to be allowed. */
    off_t nBase = 0;
    if (nWhence == SEEK_CUR) {
        nBase = lseek(file->fd, 0, SEEK_CUR);
    } else if (nWhence == SEEK_END) {
        const off_t nHere = lseek(file->fd, 0, SEEK_CUR);
        nBase = nHere < 0 ? nHere : lseek(file->fd, 0, SEEK_END);
        if (nBase >= 0)
            lseek(file->fd, nHere, SEEK_SET);
    }
    if (nBase < 0) {
        SetLastError(kp::Win32ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    int64_t nNew = static_cast<int64_t>(nBase) + nDistance;
    if (nNew < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(file->fd, static_cast<off_t>(nNew), SEEK_SET) < 0) {
        SetLastError(kp::Win32ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (plDistanceHigh != nullptr)
        *plDistanceHigh = static_cast<LONG>(static_cast<uint64_t>(nNew) >> 32);
    SetLastError(NO_ERROR); // a low word of 0xFFFFFFFF is then told apart from a failure
    return static_cast<DWORD>(nNew);
}

extern "C" BOOL SetEndOfFile(HANDLE hFile)
{
    auto file = FileFor(hFile, GENERIC_WRITE);
    if (file == nullptr)
        return FALSE;
    off_t nPos = lseek(file->fd, 0, SEEK_CUR);
    if (nPos < 0 || ftruncate(file->fd, nPos) != 0) {
        SetLastError(kp::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL FlushFileBuffers(HANDLE hFile)
{
    auto file = FileFor(hFile, GENERIC_WRITE);
    if (file == nullptr)
        return FALSE;
    if (fdatasync(file->fd) != 0) {
        SetLastError(kp::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

extern "C" DWORD GetFileSize(HANDLE hFile, LPDWORD pdwSizeHigh)
{
    auto file = FileFor(hFile, 0);
    struct stat st;
    if (file == nullptr)
        return INVALID_FILE_SIZE;
    if (fstat(file->fd, &st) != 0) {
        SetLastError(kp::Win32ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    uint64_t cb = static_cast<uint64_t>(st.st_size);
    if (pdwSizeHigh != nullptr)
        *pdwSizeHigh = static_cast<DWORD>(cb >> 32);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(cb);
}

extern "C" BOOL GetFileTime(HANDLE hFile, LPFILETIME pftCreation, LPFILETIME pftAccess, LPFILETIME pftWrite)
{
    auto file = FileFor(hFile, 0);
    if (file == nullptr)
        return FALSE;
    struct statx stx;
    if (statx(file->fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
        SetLastError(kp::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    auto ts = [](const struct statx_timestamp &t) {
        struct timespec r;
        r.tv_sec = t.tv_sec;
        r.tv_nsec = t.tv_nsec;
        return r;
    };
    // Without a birth time the last change is the closest the host knows.
    struct statx_timestamp created = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime;
    if (pftCreation != nullptr)
        kp::FileTimeFromTimespec(ts(created), pftCreation);
    if (pftAccess != nullptr)
        kp::FileTimeFromTimespec(ts(stx.stx_atime), pftAccess);
    if (pftWrite != nullptr)
        kp::FileTimeFromTimespec(ts(stx.stx_mtime), pftWrite);
    return TRUE;
}

extern "C" BOOL SetFileTime(HANDLE hFile, const FILETIME *, const FILETIME *pftAccess, const FILETIME *pftWrite)
{
    // The host keeps no settable creation time: that one is accepted and left as it is.
    auto file = FileFor(hFile, GENERIC_WRITE);
    if (file == nullptr)
        return FALSE;
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (pftAccess != nullptr)
        times[0] = kp::TimespecFromFileTime(*pftAccess);
    if (pftWrite != nullptr)
        times[1] = kp::TimespecFromFileTime(*pftWrite);
    if (futimens(file->fd, times) != 0) {
        SetLastError(kp::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
