/*
 * The pieces every file function of coredll stands on (see FileSystem.h): the errno table,
 * device-path resolution with the device's limits, the file objects behind handles with their
 * share-mode check, and host time <-> FILETIME.
 */
#include "FileSystem.h"

#include "DevicePath.h"
#include "Utf.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kp {

namespace {

/* winerror.h codes beyond those windows.h names. */
constexpr DWORD kErrorTooManyOpenFiles = 4;
constexpr DWORD kErrorGenFailure = 31;
constexpr DWORD kErrorIoDevice = 1117;

/* errno -> Win32, for file operations.  ENOENT is ERROR_FILE_NOT_FOUND: callers that know a
 * parent is missing answer ERROR_PATH_NOT_FOUND themselves (resolution checks parents first). */
const struct {
    int nErrno;
    DWORD dwError;
} kErrnoTable[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},     {ENOTDIR, ERROR_PATH_NOT_FOUND},   {ELOOP, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},      {EPERM, ERROR_ACCESS_DENIED},      {EROFS, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},      {EEXIST, ERROR_ALREADY_EXISTS},    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ENOSPC, ERROR_DISK_FULL},          {EDQUOT, ERROR_DISK_FULL},         {EFBIG, ERROR_DISK_FULL},
    {EMFILE, kErrorTooManyOpenFiles},   {ENFILE, kErrorTooManyOpenFiles},  {EBADF, ERROR_INVALID_HANDLE},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}, {EXDEV, ERROR_NOT_SAME_DEVICE}, {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},  {EBUSY, ERROR_SHARING_VIOLATION},  {EIO, kErrorIoDevice},
};

/* 100-nanosecond units between 1601-01-01 and 1970-01-01. */
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

bool HasWildcard(const char16_t *psz)
{
    for (; *psz != 0; ++psz) {
        if (*psz == u'*' || *psz == u'?')
            return true;
    }
    return false;
}

/* A descriptor closed when it goes out of scope. */
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return m_fd; }
    int Release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

/* A directory handle that only names the directory: enough to look names up inside it. */
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

/* The walk behind OpenDirectory: hostDir holds the root on entry.  Each component is its exact
 * name when that exists, else the entry that matches without case; a symbolic link or anything
 * but a directory on the way fails. */
int OpenDirectoryByComponents(const std::u16string *pComponents, size_t cComponents, std::string &hostDir)
{
    Descriptor dir(open(hostDir.empty() ? "/" : hostDir.c_str(), kDirectoryFlags));
    for (size_t i = 0; i < cComponents && dir.Get() >= 0; ++i) {
        std::string name;
        AppendUtf8(pComponents[i].data(), pComponents[i].size(), name);
        int fd = openat(dir.Get(), name.c_str(), kDirectoryFlags | O_NOFOLLOW);
        /* Only a name that is absent is looked for without case: one that exists as a file or a
         * link (ENOTDIR, ELOOP) is the object the path names. */
        if (fd < 0 && errno == ENOENT && FindNameNoCase(hostDir, pComponents[i], name, dir.Get()))
            fd = openat(dir.Get(), name.c_str(), kDirectoryFlags | O_NOFOLLOW);
        dir.Reset(fd);
        hostDir += "/";
        hostDir += name;
    }
    return dir.Release();
}

/* The folder a leaf is looked up in: a descriptor on it, or, with fd -1, a known folder named
 * by its host path. */
struct LeafFolder {
    int fd = -1;
    FolderIdentity identity;
};

/* The folder named by components[0..cComponents) under the root, which hostDir receives the
 * host path of (the on-disk names; "" for "/").  A known folder costs no walk at all.  Else the
 * usual path, every component spelled as on disk, is one call: the kernel walks it and refuses
 * any symbolic link on the way, and the folder is remembered for the next path through it.
 * Any refusal (a name in another case, a link, a file, a kernel without the call) is settled
 * by the walk one component at a time, relative to the directory before it, which decides the
 * answer.  A descriptor opened is left in holder. */
bool OpenFolder(const std::u16string *pComponents, size_t cComponents, std::string &hostDir, LeafFolder &folder,
                Descriptor &holder)
{
    const std::string root = DeviceRootDir();
    hostDir = root;
    for (size_t i = 0; i < cComponents; ++i) {
        hostDir += "/";
        AppendUtf8(pComponents[i].data(), pComponents[i].size(), hostDir);
    }
    if (cComponents > 0 && IsKnownFolder(root, hostDir, folder.identity))
        return true;
    struct open_how how {};
    how.flags = kDirectoryFlags;
    how.resolve = RESOLVE_NO_SYMLINKS;
    holder.Reset(static_cast<int>(
        syscall(SYS_openat2, AT_FDCWD, hostDir.empty() ? "/" : hostDir.c_str(), &how, sizeof how)));
    if (holder.Get() >= 0) {
        if (cComponents > 0)
            RememberFolder(root, hostDir);
    } else {
        hostDir = root;
        holder.Reset(OpenDirectoryByComponents(pComponents, cComponents, hostDir));
    }
    folder.fd = holder.Get();
    return folder.fd >= 0;
}

/* A known folder is named by its host path, which the kernel walks again: the cache vouches that
 * no link lies on it, and the leaf itself is never followed. */
int StatInFolder(const LeafFolder &folder, const std::string &dir, const std::string &name, struct stat &st)
{
    if (folder.fd >= 0)
        return fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    return fstatat(AT_FDCWD, (dir + "/" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

bool FindNameInFolder(const LeafFolder &folder, const std::string &dir, const std::u16string &component,
                      std::string &name)
{
    if (folder.fd >= 0)
        return FindNameNoCase(dir, component, name, folder.fd);
    return FindNameInKnownFolder(dir, folder.identity, component, name);
}

/* The on-disk name of a component inside a host folder: exact first, then without case.  name
 * is the component as given when neither exists.  When the name is expected to be absent the
 * folder's names are asked first: no entry matching without case means no exact one either,
 * and only an entry that does match is looked at on disk (the exact spelling still first,
 * should the folder hold it beside the one the names gave). */
bool FindLeaf(const LeafFolder &folder, const std::string &dir, const std::u16string &component, std::string &name,
              struct stat &st, LeafExpected expected)
{
    /* A component that does not convert cleanly (a lone surrogate) is not the name its bytes
     * read back as: the names could not vouch for its absence. */
    const bool fClean = AppendUtf8(component.data(), component.size(), name);
    std::string found;
    if (expected == LeafExpected::Absent && fClean) {
        if (!FindNameInFolder(folder, dir, component, found))
            return false;
        if (found != name && StatInFolder(folder, dir, name, st) == 0)
            return true;
    } else {
        if (StatInFolder(folder, dir, name, st) == 0)
            return true;
        if (!FindNameInFolder(folder, dir, component, found))
            return false;
    }
    if (StatInFolder(folder, dir, found, st) != 0)
        return false;
    name = found;
    return true;
}

/* The leaf of a path whose parent is a known folder, when it is one too: its kind and mode are
 * known, and an attribute query needs nothing more. */
bool FindKnownLeafFolder(ResolvedPath &out)
{
    std::string host = out.parent + "/" + out.given;
    FolderIdentity identity;
    mode_t mode = 0;
    if (!IsKnownFolderWithin(host, identity, mode))
        return false;
    out.exists = true;
    out.leaf = out.given;
    out.host = std::move(host);
    out.st.st_mode = mode;
    out.st.st_dev = identity.dev;
    out.st.st_ino = identity.ino;
    return true;
}

} // namespace

DWORD Win32ErrorFromErrno(int nErrno)
{
    for (const auto &row : kErrnoTable) {
        if (row.nErrno == nErrno)
            return row.dwError;
    }
    return kErrorGenFailure;
}

KeptParent::~KeptParent()
{
    if (fd >= 0)
        close(fd);
}

bool ResolveDevicePath(const char16_t *pszPath, ResolvedPath &out, DWORD &dwError, LeafExpected expected,
                       KeptParent *pKeep)
{
    if (pszPath == nullptr) {
        dwError = ERROR_INVALID_PARAMETER;
        return false;
    }
    size_t cch = Utf16Length(pszPath);
    if (cch == 0) {
        dwError = ERROR_PATH_NOT_FOUND;
        return false;
    }
    if (cch >= MAX_PATH) {
        dwError = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    if (PathHasInvalidName(pszPath)) {
        dwError = ERROR_INVALID_NAME;
        return false;
    }
    std::vector<std::u16string> components(cch / 2 + 1);
    size_t cComponents = 0;
    if (!SplitDevicePath(pszPath, components.data(), components.size(), cComponents)) {
        dwError = ERROR_INVALID_NAME;
        return false;
    }
    out = ResolvedPath();
    if (cComponents == 0) { // the root itself
        out.host = DeviceRootDir();
        if (out.host.empty())
            out.host = "/";
        out.parent = out.host;
        out.exists = lstat(out.host.c_str(), &out.st) == 0;
        return true;
    }
    std::u16string parentKey;
    if (pKeep != nullptr) {
        for (size_t i = 0; i + 1 < cComponents; ++i) {
            parentKey += components[i];
            parentKey += u'\\';
        }
    }
    Descriptor parent(-1);
    LeafFolder folder;
    if (pKeep != nullptr && (pKeep->fd >= 0 || pKeep->fKnown) && pKeep->components == parentKey) {
        folder.fd = pKeep->fd;
        folder.identity = pKeep->identity;
        out.parent = pKeep->host;
    } else {
        if (!OpenFolder(components.data(), cComponents - 1, out.parent, folder, parent)) {
            dwError = ERROR_PATH_NOT_FOUND; // a link on the way is a path that does not lead anywhere
            return false;
        }
        if (pKeep != nullptr) {
            if (pKeep->fd >= 0)
                close(pKeep->fd);
            pKeep->fd = parent.Release();
            pKeep->fKnown = pKeep->fd < 0;
            pKeep->identity = folder.identity;
            pKeep->components = std::move(parentKey);
            pKeep->host = out.parent;
        }
    }
    AppendUtf8(components[cComponents - 1].data(), components[cComponents - 1].size(), out.given);
    if (expected == LeafExpected::AttributesOnly && folder.fd < 0 && FindKnownLeafFolder(out))
        return true;
    out.exists = FindLeaf(folder, out.parent, components[cComponents - 1], out.leaf, out.st, expected);
    out.isLink = out.exists && S_ISLNK(out.st.st_mode);
    out.host = out.parent + "/" + out.leaf;
    if (out.parent.empty())
        out.parent = "/";
    return true;
}

bool PathHasWildcard(const char16_t *pszPath)
{
    return pszPath != nullptr && HasWildcard(pszPath);
}

bool IsInvalidNameUnit(char16_t c)
{
    switch (c) {
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        return c < 0x20;
    }
}

bool PathHasInvalidName(const char16_t *pszPath)
{
    if (pszPath == nullptr)
        return false;
    const char16_t *p = pszPath;
    /* drive := letter ":" followed by a separator or the end */
    const bool fLetter = (p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z');
    if (fLetter && p[1] == u':' && (p[2] == 0 || p[2] == u'\\' || p[2] == u'/'))
        p += 2;
    for (; *p != 0; ++p) {
        if (IsInvalidNameUnit(*p))
            return true;
    }
    return false;
}

DWORD AttributesFromStat(const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return FILE_ATTRIBUTE_ARCHIVE;
    DWORD dw = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnlyMode(st.st_mode))
        dw |= FILE_ATTRIBUTE_READONLY;
    return dw;
}

FileObject::~FileObject()
{
    if (fd >= 0)
        close(fd);
}

DWORD FileObject::Close()
{
    if (fd < 0)
        return 0;
    /* The descriptor is gone whatever close answers: it is never closed twice. */
    const int fdClosed = fd;
    fd = -1;
    return close(fdClosed) == 0 || errno == EINTR ? 0 : Win32ErrorFromErrno(errno);
}

void FileObject::SetIdentity(dev_t dev, ino_t ino)
{
    std::call_once(m_identityOnce, [&] {
        m_dev = dev;
        m_ino = ino;
    });
}

bool FileObject::IsObject(dev_t dev, ino_t ino) const
{
    std::call_once(m_identityOnce, [this] {
        struct stat st;
        if (fstat(fd, &st) == 0) {
            m_dev = st.st_dev;
            m_ino = st.st_ino;
        }
    });
    return m_dev == dev && m_ino == ino;
}

DWORD ShareConflict(dev_t dev, ino_t ino, DWORD dwAccess, DWORD dwShare)
{
    for (const auto &object : HandlesOfKind(HandleKind::File)) {
        const auto *pFile = static_cast<const FileObject *>(object.get());
        if (!pFile->IsObject(dev, ino))
            continue;
        if ((dwAccess & GENERIC_READ) && !(pFile->share & FILE_SHARE_READ))
            return ERROR_SHARING_VIOLATION;
        if ((dwAccess & GENERIC_WRITE) && !(pFile->share & FILE_SHARE_WRITE))
            return ERROR_SHARING_VIOLATION;
        if ((pFile->access & GENERIC_READ) && !(dwShare & FILE_SHARE_READ))
            return ERROR_SHARING_VIOLATION;
        if ((pFile->access & GENERIC_WRITE) && !(dwShare & FILE_SHARE_WRITE))
            return ERROR_SHARING_VIOLATION;
    }
    return 0;
}

bool AnyHandleOpen(dev_t dev, ino_t ino)
{
    for (const auto &object : HandlesOfKind(HandleKind::File)) {
        const auto *pFile = static_cast<const FileObject *>(object.get());
        if (pFile->IsObject(dev, ino))
            return true;
    }
    return false;
}

void FileTimeFromTimespec(const struct timespec &ts, FILETIME *pft)
{
    int64_t n = static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + kUnixEpochAsFileTime;
    if (n < 0)
        n = 0;
    pft->dwLowDateTime = static_cast<DWORD>(n);
    pft->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(n) >> 32);
}

struct timespec TimespecFromFileTime(const FILETIME &ft)
{
    int64_t n = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    n -= kUnixEpochAsFileTime;
    struct timespec ts;
    ts.tv_sec = n / 10000000;
    ts.tv_nsec = (n % 10000000) * 100;
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000;
        ts.tv_sec -= 1;
    }
    return ts;
}

} // namespace kp
