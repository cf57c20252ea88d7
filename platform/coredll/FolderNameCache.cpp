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
 *
 * The same notifications let the cache vouch for whole folder paths.  Resolving a device path
 * walks every folder from the root (one kernel walk that refuses links, a descriptor opened and
 * closed, its identity asked): three system calls per path, and an expanded archive names one
 * or two paths per file.  A folder spelled on disk exactly as given, each level from the root a
 * directory and no link, and each level above it watched, stays so until an entry of one of
 * those levels is removed, renamed or replaced, and each of those is a notification.  So the
 * cache keeps such paths as known folders, and any change that could move a folder (a folder
 * deleted or renamed anywhere watched, a watch lost, a queue overflowed) forgets them all.
 */
#include "DevicePath.h"
#include "Utf.h"

#include <dirent.h>
#include <limits.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

/* Attribute changes are heard for the known folders' modes (a folder's change is heard in its
 * parent's watch, under its name). */
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

/* Counts the forks this process came through: a child sees a number its parent's instance was
 * not made under.  Comparing it costs nothing where asking the kernel for the process id costs
 * a system call on every lookup. */
std::atomic<unsigned> g_nForks{0};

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

/* A known folder: which directory it is, and its mode as last looked at. */
struct KnownFolder {
    FolderIdentity identity;
    mode_t mode = 0;
};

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

class FolderNameCache;
FolderNameCache &Cache();

class FolderNameCache {
public:
    /* A fork copies the lock as it stands: taken by a thread that does not exist in the child,
     * it would stay taken there, and the child's first lookup would wait forever.  So the
     * forking thread takes it first, when no lookup is half done, and each side releases its
     * own copy after. */
    FolderNameCache() { pthread_atfork(LockForFork, UnlockInParent, UnlockInChild); }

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
        return FindIn(dir, FolderIdentity{st.st_dev, st.st_ino}, folded, name);
    }

    /* The same in a folder this call found known: the queue was drained then, and the identity
     * is the one the folder was known under. */
    bool FindInKnown(const std::string &dir, const FolderIdentity &identity, const std::u16string &folded,
                     std::string &name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!Ready())
            return ScanDirectory(dir, folded, name);
        return FindIn(dir, identity, folded, name);
    }

    /* Whether dir, under root, is a known folder; its identity then.  Drains the queue first:
     * a folder moved before this call began is forgotten before it is asked for. */
    bool IsKnown(const std::string &root, const std::string &dir, FolderIdentity &identity)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!Ready())
            return false;
        Drain();
        if (root != m_knownRoot)
            return false;
        auto it = m_known.find(dir);
        if (it == m_known.end())
            return false;
        identity = it->second.identity;
        return true;
    }

    /* The same without draining, for a folder inside one IsKnown answered for in this call:
     * its identity and mode. */
    bool Known(const std::string &dir, FolderIdentity &identity, mode_t &mode)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_known.find(dir);
        if (it == m_known.end())
            return false;
        identity = it->second.identity;
        mode = it->second.mode;
        return true;
    }

    /* Makes dir, a host path under root spelled as on disk, a known folder when every level
     * from root to it is a directory and no link, and every level above it is watched.  The
     * watches come before the looks: a change made after a level was looked at is queued,
     * and draining it forgets the folder again. */
    void Remember(const std::string &root, const std::string &dir)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!Ready() || dir.size() <= root.size() || dir.compare(0, root.size(), root) != 0 || dir[root.size()] != '/')
            return;
        if (root != m_knownRoot) {
            m_known.clear();
            m_knownRoot = root;
        }
        if (m_known.size() >= kMaxDirectories)
            m_known.clear();
        std::string level = root;
        struct stat st;
        if (stat(DirectoryOrRoot(level), &st) != 0 || !S_ISDIR(st.st_mode))
            return; // the root itself may be reached through a host link: it is where the device lives
        for (size_t at = root.size(); at < dir.size();) {
            if (!Watched(level, st))
                return;
            const size_t next = std::min(dir.find('/', at + 1), dir.size());
            level.assign(dir, 0, next);
            if (lstat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return;
            at = next;
        }
        m_known[dir] = KnownFolder{FolderIdentity{st.st_dev, st.st_ino}, st.st_mode};
    }

private:
    static void LockForFork() { Cache().m_mutex.lock(); }
    static void UnlockInParent() { Cache().m_mutex.unlock(); }
    static void UnlockInChild()
    {
        g_nForks.fetch_add(1, std::memory_order_relaxed);
        Cache().m_mutex.unlock();
    }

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
            m_known.clear();
        }
        if (m_fUnavailable)
            return false;
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_nForks = nForks;
        m_fUnavailable = m_fd < 0;
        return m_fd >= 0;
    }

    bool FindIn(const std::string &dir, const FolderIdentity &identity, const std::u16string &folded, std::string &name)
    {
        FolderNames *pFolder = Current(dir, identity);
        if (pFolder == nullptr)
            return ScanDirectory(dir, folded, name);
        auto it = pFolder->names.find(folded);
        if (it == pFolder->names.end())
            return false;
        name = it->second;
        return true;
    }

    /* The cached names of dir when they still describe the directory found there (a directory
     * renamed in, or a parent renamed, is another one), else read afresh. */
    FolderNames *Current(const std::string &dir, const FolderIdentity &identity)
    {
        auto it = m_byDir.find(dir);
        if (it != m_byDir.end()) {
            FolderNames *pFolder = it->second.get();
            if (!pFolder->fStale && pFolder->dev == identity.dev && pFolder->ino == identity.ino)
                return pFolder;
            Forget(pFolder, true);
        }
        return Load(dir);
    }

    /* Whether the directory st describes, at dir, is watched (its names read if they were not):
     * a watch taken now on a directory put there since is not the one looked at. */
    bool Watched(const std::string &dir, const struct stat &st)
    {
        const FolderNames *pFolder = Current(dir, FolderIdentity{st.st_dev, st.st_ino});
        return pFolder != nullptr && pFolder->dev == st.st_dev && pFolder->ino == st.st_ino;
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
        /* A folder gone from a watched level, or another put in its place, may be one on the
         * way to a known folder.  A folder made where none was moves nothing. */
        if ((event.mask & IN_ISDIR) && (event.mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)))
            m_known.clear();
        if (event.mask & IN_ATTRIB) {
            if (event.mask & IN_ISDIR) // its mode may be another now
                m_known.erase(pFolder->dir + "/" + event.name);
            return;
        }
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            pFolder->Add(event.name);
        else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
            pFolder->Remove(event.name);
    }

    void Forget(FolderNames *pFolder, bool fRemoveWatch)
    {
        if (fRemoveWatch)
            inotify_rm_watch(m_fd, pFolder->wd);
        m_known.clear(); // a level no longer watched vouches for nothing below it
        m_byWatch.erase(pFolder->wd);
        const std::string dir = pFolder->dir; // the key must outlive the entry it frees
        m_byDir.erase(dir);
    }

    void ForgetAll()
    {
        m_known.clear();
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
    std::string m_knownRoot;
    std::unordered_map<std::string, KnownFolder> m_known;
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

bool FindNameInKnownFolder(const std::string &dir, const FolderIdentity &identity, const std::u16string &component,
                           std::string &name)
{
    return Cache().FindInKnown(dir, identity, FoldedName(component), name);
}

bool IsKnownFolder(const std::string &root, const std::string &dir, FolderIdentity &identity)
{
    return Cache().IsKnown(root, dir, identity);
}

bool IsKnownFolderWithin(const std::string &dir, FolderIdentity &identity, mode_t &mode)
{
    return Cache().Known(dir, identity, mode);
}

void RememberFolder(const std::string &root, const std::string &dir)
{
    Cache().Remember(root, dir);
}

} // namespace kp
