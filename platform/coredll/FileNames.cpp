/*
 * File functions that work on names: attributes, delete, move, copy, directories, temporary
 * files and disk space.
 *
 * They follow the device: MoveFileW never overwrites (183), MoveFileExW with
 * MOVEFILE_REPLACE_EXISTING replaces atomically through rename(2), CopyFileW keeps the source's
 * last-write time and read-only attribute, GetTempFileNameW creates the file it names.  A
 * symbolic link is an object of its own: it is deleted, moved and listed as itself and nothing
 * is ever done through it.  A file that a handle of this process holds open cannot be deleted
 * or moved (32), as on the device, nor can a file the device holds (HeldFiles.cpp) be deleted,
 * moved (itself or with its folder) or replaced by a move or copy.
 */
#include "FileSystem.h"

#include "Utf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

namespace kp {

// Defined in FileIo.cpp, where CreateFileW holds it from its share check through its open. Here it
// is held from the handle check through the rename, unlink or rmdir, so no CreateFileW of this
// process can open the file in between. It is not recursive: code that holds it must not call
// CreateFileW.
extern std::mutex g_mutexOpen;

namespace {

BOOL Fail(DWORD dwError)
{
    SetLastError(dwError);
    return FALSE;
}

// An empty last component stands for the root, which move, delete and directory removal refuse.
bool IsRoot(const ResolvedPath &path)
{
    return path.leaf.empty();
}

// st is looked at only after exists is known, and a link is ruled out whatever it points to.
bool IsRealDirectory(const ResolvedPath &path)
{
    return path.exists && !path.isLink && S_ISDIR(path.st.st_mode);
}

/* A new name without replacing: renameat2's no-replace form, so a file that appears meanwhile
 * is never overwritten. */
int RenameNoReplace(const std::string &from, const std::string &to)
{
    // An existing target makes this fail with EEXIST, which CopyFileCore turns into 80 and
    // MoveFileCore into 183.
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

/* Copies the bytes of one open file into another. */
bool CopyBytes(int fdFrom, int fdTo)
{
    for (;;) {
        // Null offsets make the call use and advance both descriptors' own positions. Each round
        // therefore goes on where the last one stopped, and so does the buffer loop below if the
        // kernel copy gives up partway. 1 << 30 only caps one round at 1 GiB.
        ssize_t n = copy_file_range(fdFrom, nullptr, fdTo, nullptr, 1 << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        // These four errors mean that this pair of files or this kernel does not support the call.
        // Any other error ends the copy, with errno left for the caller.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        break; // the host cannot copy in the kernel here: copy through a buffer
    }
    static constexpr size_t kChunk = 1 << 20;
    // The nothrow form reports through errno: a bad_alloc thrown here would leave CopyFileCore
    // before it closes its two descriptors and removes the temporary file.
    char *pb = new (std::nothrow) char[kChunk];
    if (pb == nullptr) {
        errno = ENOMEM;
        return false;
    }
    bool fOk = true;
    for (;;) {
        ssize_t n = read(fdFrom, pb, kChunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the source and counts as success; a negative result is a read error.
        if (n <= 0) {
            fOk = n == 0;
            break;
        }
        // write may take fewer bytes than it was given. If 1048576 bytes were read and the first
        // write takes 400000, the next one offers the remaining 648576 from pb + 400000.
        for (ssize_t k = 0; k < n;) {
            ssize_t m = write(fdTo, pb + k, n - k);
            if (m < 0 && errno == EINTR)
                continue;
            if (m <= 0) {
                fOk = false;
                break;
            }
            k += m;
        }
        if (!fOk)
            break;
    }
    delete[] pb;
    return fOk;
}

/* The host name of a temporary file beside the target: the copy is written there and renamed
 * over the target only when complete, so a failed copy never leaves half a file. */
int CreateSibling(const std::string &dir, std::string &name)
{
    // O_EXCL makes each try either create a new file or fail. Only EEXIST moves on to the next
    // number, as from .kpcopy-1234-0 to .kpcopy-1234-1 in process 1234; other errors return at
    // once. Mode 0600 keeps the copy to its owner until CopyFileCore gives it the source's mode.
    for (unsigned u = 0; u < 1000; ++u) {
        char sz[64];
        snprintf(sz, sizeof sz, "/.kpcopy-%d-%u", static_cast<int>(getpid()), u);
        name = dir + sz;
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Resolves both names, checks them under the open lock, fills a sibling of the target, gives it
// the source's mode and times and renames it into place. The lock is held for the whole copy, so a
// CreateFileW elsewhere in the process waits until a long copy is done.
BOOL CopyFileCore(LPCWSTR pszExisting, LPCWSTR pszNew, BOOL bFailIfExists)
{
    ResolvedPath src, dst;
    DWORD dwError = 0;
    if (!ResolveDevicePath(pszExisting, src, dwError))
        return Fail(dwError);
    if (!src.exists)
        return Fail(ERROR_FILE_NOT_FOUND);
    if (src.isLink || S_ISDIR(src.st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (!ResolveDevicePath(pszNew, dst, dwError))
        return Fail(dwError);
    std::lock_guard<std::mutex> lock(g_mutexOpen);
    // The copy presents itself as a reader that lets others only read, so it is checked against
    // the source's open handles as a CreateFileW with that access and share mode would be.
    if (ShareConflict(src.st.st_dev, src.st.st_ino, GENERIC_READ, FILE_SHARE_READ) != 0)
        return Fail(ERROR_SHARING_VIOLATION);
    if (dst.exists) {
        // Device and inode are compared, not names, so another spelling or a hard link of the
        // source is caught too. This comes before bFailIfExists: copying a file onto itself gives
        // 32 with either setting.
        if (dst.st.st_dev == src.st.st_dev && dst.st.st_ino == src.st.st_ino)
            return Fail(ERROR_SHARING_VIOLATION); // a file copied onto itself is in use by the copy
        // Tested before the target's kind and attributes, so an existing read-only target gives 80
        // when bFailIfExists is set and 5 when it is not.
        if (bFailIfExists)
            return Fail(ERROR_FILE_EXISTS);
        if (dst.isLink || S_ISDIR(dst.st.st_mode) || IsReadOnlyMode(dst.st.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        if (AnyHandleOpen(dst.st.st_dev, dst.st.st_ino) || IsFileHeld(dst.host))
            return Fail(ERROR_SHARING_VIOLATION);
    }
    if (!S_ISREG(src.st.st_mode))
        return Fail(ERROR_ACCESS_DENIED); // a FIFO or device node is no file to copy
    // If the name has been replaced since it was resolved, O_NOFOLLOW refuses a link and
    // O_NONBLOCK keeps the open from waiting on a FIFO.
    int fdFrom = open(src.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fdFrom < 0)
        return Fail(Win32ErrorFromErrno(errno));
    std::string temp;
    int fdTo = CreateSibling(dst.parent, temp);
    bool fOk = fdTo >= 0 && CopyBytes(fdFrom, fdTo);
    // Saved at once, since the close calls below may change errno. The value matters only when fOk
    // is false.
    int nErrno = errno;
    if (fOk) {
        // Set after the bytes are written, as writing would move the last-write time again.
        // futimens takes the access time first, then the modification time. A source of mode 0444
        // makes the copy read-only, while fdTo stays usable because permissions are checked at
        // open.
        struct timespec times[2] = {src.st.st_atim, src.st.st_mtim};
        fOk = fchmod(fdTo, src.st.st_mode & 07777) == 0 && futimens(fdTo, times) == 0;
        nErrno = errno;
    }
    // close may be the first to report a failed write, so it counts as a failure of the copy. An
    // earlier error is kept in preference to this one.
    if (fdTo >= 0 && close(fdTo) != 0 && fOk) {
        fOk = false;
        nErrno = errno;
    }
    close(fdFrom);
    if (fOk) {
        // With bFailIfExists a target that appeared after the check still stops the copy; without
        // it, rename replaces the target in one step.
        int n = bFailIfExists ? RenameNoReplace(temp, dst.host) : rename(temp.c_str(), dst.host.c_str());
        fOk = n == 0;
        nErrno = errno == EEXIST && bFailIfExists ? EEXIST : errno;
    }
    if (!fOk) {
        // Only a file that CreateSibling made is removed. When it failed, temp may hold the name
        // of a file that was already there.
        if (fdTo >= 0)
            unlink(temp.c_str());
        return Fail(nErrno == EEXIST ? ERROR_FILE_EXISTS : Win32ErrorFromErrno(nErrno));
    }
    SetLastError(NO_ERROR);
    return TRUE;
}

// Both names are resolved and checked first, then one of three renames is made under the open
// lock: onto the same object, over an existing target, or to a free name.
BOOL MoveFileCore(LPCWSTR pszExisting, LPCWSTR pszNew, DWORD dwFlags)
{
    ResolvedPath src, dst;
    DWORD dwError = 0;
    KeptParent parent; // a file moved within its folder (renamed) walks to the folder once
    if (!ResolveDevicePath(pszExisting, src, dwError, LeafExpected::Present, &parent))
        return Fail(dwError);
    if (!src.exists)
        return Fail(ERROR_FILE_NOT_FOUND);
    if (IsRoot(src))
        return Fail(ERROR_ACCESS_DENIED);
    if (PathHasWildcard(pszNew))
        return Fail(ERROR_INVALID_NAME);
    if (!ResolveDevicePath(pszNew, dst, dwError, LeafExpected::Absent, &parent))
        return Fail(dwError);
    if (IsRoot(dst))
        return Fail(ERROR_ACCESS_DENIED);
    std::lock_guard<std::mutex> lock(g_mutexOpen);
    // Renaming a link moves only the link, so the handle and held-file checks do not apply to it.
    if (!src.isLink && (AnyHandleOpen(src.st.st_dev, src.st.st_ino) || IsFileHeld(src.host)))
        return Fail(ERROR_SHARING_VIOLATION);
    // Moving a folder changes the path of everything below it, so one held file inside is enough
    // to refuse the move.
    if (IsRealDirectory(src) && IsAnyFileHeldUnder(src.host))
        return Fail(ERROR_SHARING_VIOLATION);
    int n = 0;
    // The target name leads to the source itself. For a.txt renamed to A.TXT, dst.host would give
    // the old spelling back, so the new name is built from the one given.
    // MOVEFILE_REPLACE_EXISTING is not needed, as nothing else is replaced.
    if (dst.exists && dst.st.st_dev == src.st.st_dev && dst.st.st_ino == src.st.st_ino) {
        n = rename(src.host.c_str(), (dst.parent + "/" + dst.given).c_str()); // a change of case
    } else if (dst.exists) {
        if (!(dwFlags & MOVEFILE_REPLACE_EXISTING))
            return Fail(ERROR_ALREADY_EXISTS);
        // Replacing works between files only: a directory on either side gives 5, even with the
        // flag set.
        if (IsRealDirectory(dst) || IsRealDirectory(src))
            return Fail(ERROR_ACCESS_DENIED);
        if (!dst.isLink && IsReadOnlyMode(dst.st.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        if (!dst.isLink && (AnyHandleOpen(dst.st.st_dev, dst.st.st_ino) || IsFileHeld(dst.host)))
            return Fail(ERROR_SHARING_VIOLATION);
        n = rename(src.host.c_str(), dst.host.c_str());
    } else {
        // The target was absent when it was resolved, but another process may create it since; the
        // move then fails with 183 and leaves that file alone.
        n = RenameNoReplace(src.host, dst.host);
    }
    if (n != 0)
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : Win32ErrorFromErrno(errno));
    SetLastError(NO_ERROR);
    return TRUE;
}

} // namespace

} // namespace kp

using kp::Fail;
using kp::ResolvedPath;

extern "C" DWORD GetFileAttributesW(LPCWSTR pszName)
{
    try {
        ResolvedPath path;
        DWORD dwError = 0;
        if (!kp::ResolveDevicePath(pszName, path, dwError, kp::LeafExpected::AttributesOnly)) {
            SetLastError(dwError);
            return INVALID_FILE_ATTRIBUTES;
        }
        if (!path.exists) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_FILE_ATTRIBUTES;
        }
        return kp::AttributesFromStat(path.st);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_FILE_ATTRIBUTES;
    }
}

extern "C" BOOL SetFileAttributesW(LPCWSTR pszName, DWORD dwAttributes)
{
    // Only the read-only bit is kept (as the owner's write permission); the others are accepted.
    try {
        ResolvedPath path;
        DWORD dwError = 0;
        if (!kp::ResolveDevicePath(pszName, path, dwError))
            return Fail(dwError);
        if (!path.exists)
            return Fail(ERROR_FILE_NOT_FOUND);
        // chmod follows links and would change the file behind this one, so the call succeeds
        // without touching anything.
        if (path.isLink)
            return TRUE;
        mode_t mode = path.st.st_mode & 07777;
        // Setting the attribute takes away every write bit, but clearing it gives back only the
        // owner's: 0666 becomes 0444, then 0644.
        mode = (dwAttributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
        if (chmod(path.host.c_str(), mode) != 0)
            return Fail(kp::Win32ErrorFromErrno(errno));
        return TRUE;
    } catch (const std::bad_alloc &) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

extern "C" BOOL DeleteFileW(LPCWSTR pszName)
{
    try {
        ResolvedPath path;
        DWORD dwError = 0;
        if (!kp::ResolveDevicePath(pszName, path, dwError))
            return Fail(dwError);
        if (!path.exists)
            return Fail(ERROR_FILE_NOT_FOUND);
        if (kp::IsRoot(path) || kp::IsRealDirectory(path))
            return Fail(ERROR_ACCESS_DENIED);
        std::lock_guard<std::mutex> lock(kp::g_mutexOpen);
        // unlink depends on the folder's permissions, not the file's, so the read-only attribute
        // has to be enforced here. It comes before the handle check: a file both read-only and
        // open gives 5, not 32.
        if (!path.isLink && kp::IsReadOnlyMode(path.st.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        if (!path.isLink && (kp::AnyHandleOpen(path.st.st_dev, path.st.st_ino) || kp::IsFileHeld(path.host)))
            return Fail(ERROR_SHARING_VIOLATION);
        if (unlink(path.host.c_str()) != 0)
            return Fail(kp::Win32ErrorFromErrno(errno));
        return TRUE;
    } catch (const std::bad_alloc &) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

extern "C" BOOL MoveFileExW(LPCWSTR pszExisting, LPCWSTR pszNew, DWORD dwFlags)
{
    try {
        return kp::MoveFileCore(pszExisting, pszNew, dwFlags);
    } catch (const std::bad_alloc &) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

extern "C" BOOL MoveFileW(LPCWSTR pszExisting, LPCWSTR pszNew)
{
    // Without MOVEFILE_REPLACE_EXISTING an existing target other than the source itself ends in
    // 183.
    return MoveFileExW(pszExisting, pszNew, 0);
}

extern "C" BOOL CopyFileW(LPCWSTR pszExisting, LPCWSTR pszNew, BOOL bFailIfExists)
{
    try {
        return kp::CopyFileCore(pszExisting, pszNew, bFailIfExists);
    } catch (const std::bad_alloc &) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

extern "C" BOOL CreateDirectoryW(LPCWSTR pszName, LPSECURITY_ATTRIBUTES)
{
    try {
        if (kp::PathHasWildcard(pszName))
            return Fail(ERROR_INVALID_NAME);
        ResolvedPath path;
        DWORD dwError = 0;
        if (!kp::ResolveDevicePath(pszName, path, dwError, kp::LeafExpected::Absent))
            return Fail(dwError);
        if (path.exists)
            return Fail(ERROR_ALREADY_EXISTS);
        // A directory that appeared after the check gives the same 183 as one found by it. The
        // process's umask narrows 0777.
        if (mkdir(path.host.c_str(), 0777) != 0)
            return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : kp::Win32ErrorFromErrno(errno));
        return TRUE;
    } catch (const std::bad_alloc &) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

extern "C" BOOL RemoveDirectoryW(LPCWSTR pszName)
{
    try {
        ResolvedPath path;
        DWORD dwError = 0;
        if (!kp::ResolveDevicePath(pszName, path, dwError))
            return Fail(dwError);
        if (!path.exists)
            return Fail(ERROR_FILE_NOT_FOUND);
        // A file or a link, even one to a directory, is refused here with ERROR_DIRECTORY.
        if (!kp::IsRealDirectory(path))
            return Fail(ERROR_DIRECTORY);
        if (kp::IsRoot(path) || kp::IsReadOnlyMode(path.st.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        std::lock_guard<std::mutex> lock(kp::g_mutexOpen);
        // Directories can have handles too: CreateFileW opens them with
        // FILE_FLAG_BACKUP_SEMANTICS.
        if (kp::AnyHandleOpen(path.st.st_dev, path.st.st_ino))
            return Fail(ERROR_SHARING_VIOLATION);
        if (rmdir(path.host.c_str()) != 0)
            return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : kp::Win32ErrorFromErrno(errno));
        return TRUE;
    } catch (const std::bad_alloc &) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

extern "C" DWORD GetTempPathW(DWORD cchBuffer, LPWSTR pszBuffer)
{
    static const char16_t kTemp[] = u"\\Temp\\";
    // The length without the terminator: 7 elements less 1 is 6. A buffer of 6 is too small and
    // gets 7 back, the size to provide; a buffer of 7 is filled and 6 is returned.
    const DWORD cch = sizeof kTemp / sizeof kTemp[0] - 1;
    if (pszBuffer == nullptr || cchBuffer <= cch)
        return cch + 1;
    for (DWORD i = 0; i <= cch; ++i)
        pszBuffer[i] = kTemp[i];
    return cch;
}

// Returns the number used in the name, or 0 on failure. With a number from the caller the name is
// only composed; with 0, numbers are tried from the tick count on until CREATE_NEW makes a file.
extern "C" UINT GetTempFileNameW(LPCWSTR pszDir, LPCWSTR pszPrefix, UINT uUnique, LPWSTR pszTempFile)
{
    if (pszDir == nullptr || pszTempFile == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        DWORD dwAttributes = GetFileAttributesW(pszDir);
        if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // An invalid name keeps its own error; any other failure, or a name that is no
            // directory, becomes ERROR_DIRECTORY.
            SetLastError(dwAttributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_INVALID_NAME
                             ? ERROR_INVALID_NAME
                             : ERROR_DIRECTORY);
            return 0;
        }
        std::u16string base(pszDir);
        if (!base.empty() && base.back() != u'\\' && base.back() != u'/')
            base += u'\\';
        // At most three characters of the prefix are used, and a null prefix adds none: \Temp,
        // abcd and 0x1A2B give \Temp\abc1A2B.tmp.
        for (int i = 0; pszPrefix != nullptr && i < 3 && pszPrefix[i] != 0; ++i)
            base += pszPrefix[i];
        UINT u = uUnique != 0 ? (uUnique & 0xFFFF) : (GetTickCount() & 0xFFFF);
        for (unsigned nTries = 0; nTries < 0x10000; ++nTries) {
            // 0 is the failure result, so it is never used as a number. It turns up when the low
            // 16 bits are zero, as for 0x10000, or when the count wraps after 0xFFFF.
            if (u == 0)
                u = 1;
            char sz[16];
            snprintf(sz, sizeof sz, "%X.tmp", u);
            std::u16string name = base;
            for (const char *p = sz; *p != 0; ++p)
                name += static_cast<char16_t>(*p);
            // The longest name let through has MAX_PATH - 1 characters, so with its terminator it
            // fits a caller's buffer of MAX_PATH.
            if (name.size() >= MAX_PATH) {
                SetLastError(ERROR_FILENAME_EXCED_RANGE);
                return 0;
            }
            if (uUnique != 0) { // the caller's number: the name is made, not the file
                std::copy(name.c_str(), name.c_str() + name.size() + 1, pszTempFile);
                return u;
            }
            // CREATE_NEW tests and claims the name in one step, so two callers cannot be given the
            // same file. CreateFileW takes g_mutexOpen itself, so the lock must not be held here.
            HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
                /* Temporary files carry what their makers keep from other users: owner only. */
                ResolvedPath made;
                DWORD dwIgnored = 0;
                if (ResolveDevicePath(name.c_str(), made, dwIgnored) && made.exists)
                    chmod(made.host.c_str(), 0600);
                std::copy(name.c_str(), name.c_str() + name.size() + 1, pszTempFile);
                SetLastError(NO_ERROR);
                return u;
            }
            // Only a name already in use is worth another number; any other error would likely
            // repeat, and is left for the caller to read.
            if (GetLastError() != ERROR_FILE_EXISTS)
                return 0;
            u = (u + 1) & 0xFFFF;
        }
        SetLastError(ERROR_FILE_EXISTS);
        return 0;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

extern "C" BOOL GetDiskFreeSpaceExW(LPCWSTR pszDir, PULARGE_INTEGER pcbFreeToCaller, PULARGE_INTEGER pcbTotal,
                                    PULARGE_INTEGER pcbTotalFree)
{
    try {
        ResolvedPath path;
        DWORD dwError = 0;
        // A null directory asks about the file system that holds the device's root.
        if (!kp::ResolveDevicePath(pszDir != nullptr ? pszDir : u"\\", path, dwError))
            return Fail(dwError);
        if (!kp::IsRealDirectory(path))
            return Fail(ERROR_PATH_NOT_FOUND);
        struct statvfs vfs;
        if (statvfs(path.host.c_str(), &vfs) != 0)
            return Fail(kp::Win32ErrorFromErrno(errno));
        // f_bavail counts the blocks open to ordinary users, while f_bfree below includes those
        // reserved for root. Blocks are counted in units of f_frsize, and the product is taken in
        // 64 bits: 3000000 blocks of 4096 bytes are 12288000000, too many for 32.
        if (pcbFreeToCaller != nullptr)
            pcbFreeToCaller->QuadPart = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
        if (pcbTotal != nullptr)
            pcbTotal->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
        if (pcbTotalFree != nullptr)
            pcbTotalFree->QuadPart = static_cast<ULONGLONG>(vfs.f_bfree) * vfs.f_frsize;
        return TRUE;
    } catch (const std::bad_alloc &) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}
