/*
 * Case-blind lookups of names inside host directories, with a per-directory cache of the
 * names folded as the device folds them.
 *
 * The device's file system ignores case and the host's does not, so a name that does not match
 * exactly has to be compared with every entry of its directory.  Writing n new files into one
 * directory (an archive expanded, a package copied) would then read that directory n times:
 * time in n².  The cache keeps each directory's folded names once read.
 *
 * Other processes share the device root, so the cache must never answer from a directory that
 * changed since it was read.  Modification times cannot show that: the host stamps them from a
 * clock that moves in ticks of milliseconds, and two changes within one tick leave one time.
 * The kernel's directory notifications (inotify) can: every creation, deletion and rename in a
 * watched directory, by any process, this one included, is queued before the call that made it
 * returns, and the queue is drained before each answer.  Each change is applied to the cached
 * names; what the cache cannot follow (a lost queue, a directory moved, replaced or deleted)
 * drops what it covers.  Where notifications are unavailable (no instance, no watch left) the
 * directory is read for every lookup, as it would be without a cache.
 */
#include "DevicePath.h"
#include "Utf.h"

#include <dirent.h>
#include <limits.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kp {

namespace {

/* Watches are a per-user resource shared with every other program: past this many directories
 * the cache starts again from nothing rather than holding more. */
constexpr size_t kMaxDirectories = 1024;

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

/* Counts the forks this process came through: a child sees a number its parent's instance was
 * not made under.  Comparing it costs nothing where asking the kernel for the process id costs
 * a system call on every lookup. */
std::atomic<unsigned> g_nForks{0};

void CountFork() { g_nForks.fetch_add(1, std::memory_order_relaxed); }

const char *DirectoryOrRoot(const std::string &dir)
{
    return dir.empty() ? "/" : dir.c_str();
}

std::u16string FoldedFromHost(const char *pszName)
{
    std::u16string wide;
    AppendUtf16(reinterpret_cast<const uint8_t *>(pszName), strlen(pszName), wide);
    return FoldedName(wide);
}

bool IsDotOrDotDot(const char *pszName)
{
    return strcmp(pszName, ".") == 0 || strcmp(pszName, "..") == 0;
}

/* The first entry of dir (in reading order) that matches without case; the reading done
 * whenever there is no cache to answer. */
bool ScanDirectory(const std::string &dir, const std::u16string &folded, std::string &name)
{
    DIR *pDir = opendir(DirectoryOrRoot(dir));
    if (pDir == nullptr)
        return false;
    bool fFound = false;
    while (struct dirent *pEntry = readdir(pDir)) {
        if (IsDotOrDotDot(pEntry->d_name) || FoldedFromHost(pEntry->d_name) != folded)
            continue;
        name = pEntry->d_name;
        fFound = true;
        break;
    }
    closedir(pDir);
    return fFound;
}

/* One watched directory: its folded names, each with the on-disk spelling read first. */
struct FolderNames {
    std::string dir;
    dev_t dev = 0;
    ino_t ino = 0;
    int wd = -1;
    std::unordered_map<std::u16string, std::string> names;
    bool fSpellings = false; // two entries fold alike: deleting one leaves the other unknown
    bool fStale = false;     // must be read again before it answers

    void Add(const char *pszName)
    {
        auto inserted = names.emplace(FoldedFromHost(pszName), pszName);
        if (!inserted.second && inserted.first->second != pszName)
            fSpellings = true;
    }

    void Remove(const char *pszName)
    {
        auto it = names.find(FoldedFromHost(pszName));
        if (it == names.end() || it->second != pszName)
            return;
        names.erase(it);
        if (fSpellings)
            fStale = true;
    }
};

class FolderNameCache {
public:
    FolderNameCache() { pthread_atfork(nullptr, nullptr, CountFork); }

    /* Under the lock: the on-disk name matching folded in dir, from the cache when it can
     * answer, else from reading the directory. */
    bool Find(const std::string &dir, int fdDir, const std::u16string &folded, std::string &name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!Ready())
            return ScanDirectory(dir, folded, name);
        Drain();
        struct stat st;
        const int nStat = fdDir >= 0 ? fstat(fdDir, &st) : stat(DirectoryOrRoot(dir), &st);
        if (nStat != 0 || !S_ISDIR(st.st_mode))
            return false;
        FolderNames *pFolder = Current(dir, st);
        if (pFolder == nullptr)
            return ScanDirectory(dir, folded, name);
        auto it = pFolder->names.find(folded);
        if (it == pFolder->names.end())
            return false;
        name = it->second;
        return true;
    }

private:
    /* The notification instance of this process, made on first use.  A child forked without
     * a new program shares its parent's queue: it takes one of its own. */
    bool Ready()
    {
        const unsigned nForks = g_nForks.load(std::memory_order_relaxed);
        if (m_fd >= 0 && m_nForks == nForks)
            return true;
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
            m_byDir.clear();
            m_byWatch.clear();
        }
        if (m_fUnavailable)
            return false;
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_nForks = nForks;
        m_fUnavailable = m_fd < 0;
        return m_fd >= 0;
    }

    /* The cached names of dir when they still describe the directory that stat found there
     * (a directory renamed in, or a parent renamed, is another one), else read afresh. */
    FolderNames *Current(const std::string &dir, const struct stat &st)
    {
        auto it = m_byDir.find(dir);
        if (it != m_byDir.end()) {
            FolderNames *pFolder = it->second.get();
            if (!pFolder->fStale && pFolder->dev == st.st_dev && pFolder->ino == st.st_ino)
                return pFolder;
            Forget(pFolder, true);
        }
        return Load(dir);
    }

    /* The watch comes first, the reading second: a change made while reading is queued, and
     * applying it again to names that already show it changes nothing. */
    FolderNames *Load(const std::string &dir)
    {
        if (m_byDir.size() >= kMaxDirectories)
            ForgetAll();
        int wd = inotify_add_watch(m_fd, DirectoryOrRoot(dir), kWatchMask);
        if (wd < 0)
            return nullptr;
        auto byWatch = m_byWatch.find(wd);
        if (byWatch != m_byWatch.end()) // the same directory under another host path
            Forget(byWatch->second, false);
        auto pFolder = std::make_unique<FolderNames>();
        pFolder->dir = dir;
        pFolder->wd = wd;
        struct stat st;
        DIR *pDir = opendir(DirectoryOrRoot(dir));
        if (pDir == nullptr || fstat(dirfd(pDir), &st) != 0) {
            if (pDir != nullptr)
                closedir(pDir);
            inotify_rm_watch(m_fd, wd);
            return nullptr;
        }
        pFolder->dev = st.st_dev;
        pFolder->ino = st.st_ino;
        while (struct dirent *pEntry = readdir(pDir)) {
            if (!IsDotOrDotDot(pEntry->d_name))
                pFolder->Add(pEntry->d_name);
        }
        closedir(pDir);
        FolderNames *p = pFolder.get();
        m_byWatch[wd] = p;
        m_byDir[dir] = std::move(pFolder);
        return p;
    }

    /* Applies every queued change.  A read gives as many whole events as fit: one that leaves
     * room for the largest event took the whole queue, and asking again would only hear that
     * it is empty (a change queued after it is one made after this lookup began). */
    void Drain()
    {
        constexpr ssize_t kLargestEvent = sizeof(struct inotify_event) + NAME_MAX + 1;
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            ssize_t cb = read(m_fd, buffer, sizeof buffer);
            if (cb <= 0) {
                if (cb < 0 && errno == EINTR)
                    continue;
                return;
            }
            for (ssize_t off = 0; off < cb;) {
                const auto *pEvent = reinterpret_cast<const struct inotify_event *>(buffer + off);
                Apply(*pEvent);
                off += static_cast<ssize_t>(sizeof(struct inotify_event) + pEvent->len);
            }
            if (cb + kLargestEvent <= static_cast<ssize_t>(sizeof buffer))
                return;
        }
    }

    void Apply(const struct inotify_event &event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            ForgetAll();
            return;
        }
        auto it = m_byWatch.find(event.wd);
        if (it == m_byWatch.end())
            return;
        FolderNames *pFolder = it->second;
        if (event.mask & IN_IGNORED) { // the watch is gone already (deleted, unmounted)
            Forget(pFolder, false);
            return;
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            Forget(pFolder, true);
            return;
        }
        if (event.len == 0)
            return;
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            pFolder->Add(event.name);
        else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
            pFolder->Remove(event.name);
    }

    void Forget(FolderNames *pFolder, bool fRemoveWatch)
    {
        if (fRemoveWatch)
            inotify_rm_watch(m_fd, pFolder->wd);
        m_byWatch.erase(pFolder->wd);
        const std::string dir = pFolder->dir; // the key must outlive the entry it frees
        m_byDir.erase(dir);
    }

    void ForgetAll()
    {
        for (const auto &entry : m_byWatch)
            inotify_rm_watch(m_fd, entry.first);
        m_byWatch.clear();
        m_byDir.clear();
    }

    std::mutex m_mutex;
    int m_fd = -1;
    unsigned m_nForks = 0;
    bool m_fUnavailable = false;
    std::unordered_map<std::string, std::unique_ptr<FolderNames>> m_byDir;
    std::unordered_map<int, FolderNames *> m_byWatch;
};

FolderNameCache &Cache()
{
    static FolderNameCache *s_pCache = new FolderNameCache; // never destroyed: used until exit
    return *s_pCache;
}

} // namespace

bool FindNameNoCase(const std::string &dir, const std::u16string &component, std::string &name, int fdDir)
{
    return Cache().Find(dir, fdDir, FoldedName(component), name);
}

} // namespace kp
