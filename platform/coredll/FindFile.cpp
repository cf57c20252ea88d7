/*
 * Directory searches: FindFirstFileW, FindNextFileW and FindClose.
 *
 * The pattern's last component is matched without case against the directory's entries,
 * '*' any run and '?' any one character; a pattern ending in ".*" also matches a name without a
 * dot, so "*.*" is every entry, as on the device.  The entries are read once when the search
 * starts, in the order of their on-disk names, and answered with those names as the disk spells
 * them.  "." and ".." are never answered (the device lists neither), and a symbolic link is
 * listed as a file of its own so that no walk ever goes through it.
 */
#include "FileSystem.h"

#include "Utf.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace kp {

namespace {

char16_t Fold(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    return c;
}

/* '*' and '?' without case; iterative, with one remembered star (the classic greedy walk). */
bool Match(const std::u16string &name, const std::u16string &pattern)
{
    size_t n = 0, p = 0, nStar = std::u16string::npos, pStar = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            nStar = n;
            pStar = ++p;
        } else if (p < pattern.size() && (pattern[p] == u'?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++n;
            ++p;
        } else if (nStar != std::u16string::npos) {
            n = ++nStar;
            p = pStar;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool MatchDevice(const std::u16string &name, const std::u16string &pattern)
{
    if (Match(name, pattern))
        return true;
    size_t cch = pattern.size();
    bool fDotStar = cch >= 2 && pattern[cch - 2] == u'.' && pattern[cch - 1] == u'*';
    return fDotStar && name.find(u'.') == std::u16string::npos && Match(name, pattern.substr(0, cch - 2));
}

struct FindObject : KernelObject {
    FindObject() : KernelObject(HandleKind::Find) {}
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

struct timespec Timespec(const struct statx_timestamp &t)
{
    struct timespec ts;
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    return ts;
}

/* The entry as GetFileTime would describe the file: its creation time is the host's birth
 * time, not the time of its last change (which every write and attribute change moves), and
 * the last change only where the host keeps no birth time. */
void FillEntry(const std::u16string &name, const struct statx &stx, WIN32_FIND_DATAW &fd)
{
    memset(&fd, 0, sizeof fd);
    struct stat st = {};
    st.st_mode = stx.stx_mode;
    fd.dwFileAttributes = AttributesFromStat(st);
    FileTimeFromTimespec(Timespec((stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime), &fd.ftCreationTime);
    FileTimeFromTimespec(Timespec(stx.stx_atime), &fd.ftLastAccessTime);
    FileTimeFromTimespec(Timespec(stx.stx_mtime), &fd.ftLastWriteTime);
    uint64_t cb = S_ISREG(stx.stx_mode) ? static_cast<uint64_t>(stx.stx_size) : 0;
    fd.nFileSizeHigh = static_cast<DWORD>(cb >> 32);
    fd.nFileSizeLow = static_cast<DWORD>(cb);
    size_t cch = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
    std::copy(name.begin(), name.begin() + cch, fd.cFileName);
}

HANDLE FindFirstCore(LPCWSTR pszPattern, LPWIN32_FIND_DATAW pfd)
{
    if (pszPattern == nullptr || pfd == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string full(pszPattern);
    if (full.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    size_t iSep = full.find_last_of(u"\\/");
    std::u16string dir = iSep == std::u16string::npos ? std::u16string(u"\\") : full.substr(0, iSep + 1);
    std::u16string pattern = iSep == std::u16string::npos ? full : full.substr(iSep + 1);
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    /* The pattern may hold the two wildcards, and nothing else that no name may hold. */
    for (char16_t c : pattern) {
        if (c != u'*' && c != u'?' && IsInvalidNameUnit(c)) {
            SetLastError(ERROR_INVALID_NAME);
            return INVALID_HANDLE_VALUE;
        }
    }
    ResolvedPath path;
    DWORD dwError = 0;
    if (!ResolveDevicePath(dir.c_str(), path, dwError) || !path.exists || path.isLink || !S_ISDIR(path.st.st_mode)) {
        SetLastError(dwError == ERROR_INVALID_NAME ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<FindObject>();
    std::vector<std::pair<std::string, std::u16string>> names;
    DIR *pDir = opendir(path.host.c_str());
    if (pDir == nullptr) {
        SetLastError(Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    while (struct dirent *pEntry = readdir(pDir)) {
        if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0)
            continue;
        std::u16string wide;
        AppendUtf16(reinterpret_cast<const uint8_t *>(pEntry->d_name), strlen(pEntry->d_name), wide);
        if (MatchDevice(wide, pattern))
            names.emplace_back(pEntry->d_name, std::move(wide));
    }
    closedir(pDir);
    std::sort(names.begin(), names.end());
    for (const auto &name : names) {
        struct statx stx;
        std::string host = (path.host == "/" ? std::string() : path.host) + "/" + name.first;
        if (statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
            continue; // gone since the directory was read
        search->entries.emplace_back();
        FillEntry(name.second, stx, search->entries.back());
    }
    if (search->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *pfd = search->entries[0];
    search->next = 1;
    HANDLE h = AddHandle(std::move(search));
    if (h == nullptr)
        return INVALID_HANDLE_VALUE;
    SetLastError(NO_ERROR);
    return h;
}

} // namespace

} // namespace kp

extern "C" HANDLE FindFirstFileW(LPCWSTR pszPattern, LPWIN32_FIND_DATAW pfd)
{
    try {
        return kp::FindFirstCore(pszPattern, pfd);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

extern "C" BOOL FindNextFileW(HANDLE hFind, LPWIN32_FIND_DATAW pfd)
{
    auto search = kp::LookupAs<kp::FindObject>(hFind, kp::HandleKind::Find);
    if (search == nullptr)
        return FALSE;
    if (pfd == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (search->next >= search->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *pfd = search->entries[search->next++];
    return TRUE;
}

extern "C" BOOL FindClose(HANDLE hFind)
{
    const kp::HandleKind kind = kp::HandleKind::Find;
    return kp::RemoveHandle(hFind, &kind) ? TRUE : FALSE;
}
