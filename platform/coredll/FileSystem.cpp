/*
 * The pieces every file function of coredll stands on (see FileSystem.h): the errno table,
 * device-path resolution with the device's limits, the file objects behind handles with their
 * share-mode check, and host time <-> FILETIME.
 */
#include "FileSystem.h"

#include "DevicePath.h"
#include "Utf.h"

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

/* The on-disk name of a component inside a host directory: exact first, then without case. */
bool FindLeaf(const std::string &dir, const std::u16string &component, std::string &name, struct stat &st)
{
    std::string exact;
    AppendUtf8(component.data(), component.size(), exact);
    if (lstat((dir + "/" + exact).c_str(), &st) == 0) {
        name = exact;
        return true;
    }
    name = exact;
    std::string found;
    if (!FindNameNoCase(dir, component, found) || lstat((dir + "/" + found).c_str(), &st) != 0)
        return false;
    name = found;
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

bool ResolveDevicePath(const char16_t *pszPath, ResolvedPath &out, DWORD &dwError)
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
    std::u16string parent;
    for (size_t i = 0; i + 1 < cComponents; ++i) {
        parent += u'\\';
        parent += components[i];
    }
    if (parent.empty())
        parent.push_back(u'\\'); // (assigning a literal trips a false overlap warning of GCC 12)
    if (!HostPathFromDevice(parent.c_str(), out.parent, &dwError)) {
        dwError = ERROR_PATH_NOT_FOUND; // a link on the way is a path that does not lead anywhere
        return false;
    }
    struct stat stParent;
    if (lstat(out.parent.c_str(), &stParent) != 0 || !S_ISDIR(stParent.st_mode)) {
        dwError = ERROR_PATH_NOT_FOUND;
        return false;
    }
    if (out.parent == "/")
        out.parent.clear();
    AppendUtf8(components[cComponents - 1].data(), components[cComponents - 1].size(), out.given);
    out.exists = FindLeaf(out.parent, components[cComponents - 1], out.leaf, out.st);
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

DWORD ShareConflict(dev_t dev, ino_t ino, DWORD dwAccess, DWORD dwShare)
{
    for (const auto &object : HandlesOfKind(HandleKind::File)) {
        const auto *pFile = static_cast<const FileObject *>(object.get());
        if (pFile->dev != dev || pFile->ino != ino)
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
        if (pFile->dev == dev && pFile->ino == ino)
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
