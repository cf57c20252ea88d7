/*
 * The registry's store: the process's copy of the tree, kept in step with the file
 * $ROOT/Windows/registry.txt that every process of the device shares (see RegistryStore.h).
 *
 * Each operation takes the process's lock, then an flock on registry.lock beside the file
 * (shared to read, exclusive to change), so that a read-modify-write of one process never
 * interleaves with another's.  The file is reloaded when its identity (inode, size, times)
 * differs from the copy's, which a rename by another process always changes.  A damaged file
 * gives an empty tree, one clear line on stderr, and is kept aside as registry.txt.bad; a
 * process never fails because of it.  A save writes a temporary file beside the registry and
 * renames it over; one left by a process killed in between is removed by the first operation
 * of the next process (SweepTemporaryFiles).
 */
#include "RegistryStore.h"
#include "DevicePath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace kp {

/* Indexed by the low bits of the predefined handles HKEY_CLASSES_ROOT .. HKEY_USERS. */
const char *const kRegRootNames[kRegRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                                  "HKEY_USERS"};

bool RegNamesEqual(const std::u16string &a, const std::u16string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && towupper(a[i]) != towupper(b[i]))
            return false;
    }
    return true;
}

size_t RegKey::FindChildIndex(const std::u16string &childName) const
{
    for (size_t i = 0; i < children.size(); ++i) {
        if (RegNamesEqual(children[i]->name, childName))
            return i;
    }
    return SIZE_MAX;
}

RegKey *RegKey::FindChild(const std::u16string &childName) const
{
    size_t i = FindChildIndex(childName);
    return i == SIZE_MAX ? nullptr : children[i].get();
}

size_t RegKey::FindValueIndex(const std::u16string &valueName) const
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (RegNamesEqual(values[i].name, valueName))
            return i;
    }
    return SIZE_MAX;
}

RegValue *RegKey::FindValue(const std::u16string &valueName)
{
    size_t i = FindValueIndex(valueName);
    return i == SIZE_MAX ? nullptr : &values[i];
}

RegKey::~RegKey()
{
    // A tree loaded from a file may be hundreds of levels deep: detach every child onto one
    // list first, so that each key is destroyed with no children left below it.
    std::vector<std::unique_ptr<RegKey>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<RegKey> pKey = std::move(pending.back());
        pending.pop_back();
        for (auto &child : pKey->children)
            pending.push_back(std::move(child));
        pKey->children.clear();
    }
}

void RegTree::Clear()
{
    for (RegKey &root : roots) {
        root.children.clear();
        root.values.clear();
    }
}

namespace {

/* What identifies one version of the file: a rename by any process changes the inode. */
struct FileIdentity {
    bool fExists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
    struct timespec ctime = {};

    bool operator==(const FileIdentity &o) const
    {
        if (fExists != o.fExists)
            return false;
        return !fExists || (dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
                            mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
                            ctime.tv_nsec == o.ctime.tv_nsec);
    }
};

FileIdentity IdentityOf(const std::string &path)
{
    FileIdentity id;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) // a link is an object of its own, never followed
        return id;
    id.fExists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

struct Store {
    std::mutex mutex;
    RegTree tree;
    std::string loadedPath; // the file the tree was last loaded from or saved to
    FileIdentity loadedId;
    std::string sweptDir; // the directory whose left temporary files this process removed
};

Store &TheStore()
{
    static Store *s_pStore = new Store; // lives to exit: other modules may call at their exit
    return *s_pStore;
}

/* The host directory that holds the file: \Windows of the device, created when missing. */
std::string RegistryDir()
{
    std::string dir;
    DWORD dwError = 0;
    if (!HostPathFromDevice(u"\\Windows", dir, &dwError))
        return std::string();
    mkdir(dir.c_str(), 0755);
    return dir;
}

/* Reads the registry file as coredll opens every device file: a link is not followed, a special
 * file is not waited on, and no more than kRegMaxFileSize bytes are taken.  Answers false, with
 * the reason, for anything but a regular file of a readable size: that is a damaged file. */
bool ReadRegistryFile(const std::string &path, std::string &text, std::string &reason)
{
    text.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        reason = errno == ELOOP ? "it is a symbolic link" : strerror(errno);
        return false;
    }
    struct stat st;
    bool fOk = false;
    if (fstat(fd, &st) != 0) {
        reason = strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = "it is not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > kRegMaxFileSize) {
        reason = "it is larger than " + std::to_string(kRegMaxFileSize) + " bytes";
    } else {
        fOk = true;
    }
    char buffer[65536];
    ssize_t n = 0;
    while (fOk && (n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kRegMaxFileSize) { // grew while being read
            reason = "it is larger than " + std::to_string(kRegMaxFileSize) + " bytes";
            fOk = false;
        }
    }
    if (fOk && n < 0) {
        reason = strerror(errno);
        fOk = false;
    }
    close(fd);
    return fOk;
}

void SetAside(Store &store, const std::string &path, size_t nBadLine, const std::string &reason)
{
    std::string aside = path + ".bad";
    std::string where = nBadLine != 0 ? "line " + std::to_string(nBadLine) + ": " : std::string();
    fprintf(stderr, "coredll: the registry file %s is damaged (%s%s); starting with an empty registry, "
            "the damaged file is kept as %s\n", path.c_str(), where.c_str(), reason.c_str(), aside.c_str());
    rename(path.c_str(), aside.c_str()); // renames a link or a special file itself, never its target
    store.tree.Clear();
    store.loadedId = IdentityOf(path);
}

void Load(Store &store, const std::string &path)
{
    store.tree.Clear();
    store.loadedPath = path;
    store.loadedId = IdentityOf(path);
    if (!store.loadedId.fExists)
        return;
    std::string text;
    std::string reason;
    if (!ReadRegistryFile(path, text, reason)) {
        SetAside(store, path, 0, reason);
        return;
    }
    size_t nBadLine = 0;
    if (!RegTreeFromText(text, store.tree, nBadLine, reason))
        SetAside(store, path, nBadLine, reason);
}

/* Writes the whole tree to a fresh temporary file beside the registry (created exclusively, so
 * that nothing planted under its name is written through), then renames it over the file.
 * Answers ERROR_REGISTRY_IO_FAILED when the file is not replaced; the process's copy is then
 * marked stale, so that the next operation reloads what the file still holds. */
LONG Save(Store &store, const std::string &path)
{
    std::string text;
    static std::atomic<unsigned> s_uSerial{0};
    int fd = -1;
    std::string temp;
    if (!RegTreeToText(store.tree, text)) {
        fprintf(stderr, "coredll: the registry would exceed %zu bytes; the change is not kept\n", kRegMaxFileSize);
    } else {
        for (int i = 0; i < 100 && fd < 0; ++i) {
            temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(s_uSerial++);
            fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
            fprintf(stderr, "coredll: cannot write the registry file %s: %s\n", temp.c_str(), strerror(errno));
    }
    if (fd < 0) {
        store.loadedPath.clear();
        return ERROR_REGISTRY_IO_FAILED;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bool fOk = close(fd) == 0 && done == text.size();
    if (!fOk || rename(temp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "coredll: cannot replace the registry file %s\n", path.c_str());
        unlink(temp.c_str());
        store.loadedPath.clear();
        return ERROR_REGISTRY_IO_FAILED;
    }
    store.loadedPath = path;
    store.loadedId = IdentityOf(path);
    return ERROR_SUCCESS;
}

/* Removes the temporary files of saves that never ended (their process was killed between
 * creating the file and renaming it).  Called with the registry lock held: every save creates
 * and renames or deletes its file under the exclusive lock, so while any lock is held no
 * temporary file belongs to a save still running. */
void SweepTemporaryFiles(const std::string &dir)
{
    DIR *pDir = opendir(dir.c_str());
    if (pDir == nullptr)
        return;
    static const char kPrefix[] = "registry.txt.tmp.";
    while (struct dirent *pEntry = readdir(pDir)) {
        if (std::strncmp(pEntry->d_name, kPrefix, sizeof kPrefix - 1) == 0)
            unlinkat(dirfd(pDir), pEntry->d_name, 0); // a link itself, never its target
    }
    closedir(pDir);
}

/* The flock held for one operation; released when it goes out of scope. */
class FileLock {
public:
    FileLock(const std::string &dir, bool fExclusive)
    {
        if (dir.empty())
            return;
        // Never through a link (that would create its target outside the root), never waiting on
        // a special file: without the lock file the operation runs unlocked, as without a root.
        m_fd = open((dir + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (m_fd < 0)
            return;
        struct stat st;
        if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        while (flock(m_fd, fExclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            close(m_fd); // releases the lock
    }
    bool Held() const { return m_fd >= 0; }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_fd = -1;
};

} // namespace

LONG RunRegistryOperation(bool fWrite, RegOperation &op)
{
    try {
        Store &store = TheStore();
        std::lock_guard<std::mutex> lock(store.mutex);
        std::string dir = RegistryDir();
        std::string path = dir.empty() ? std::string() : dir + "/registry.txt";
        FileLock fileLock(dir, fWrite);
        if (fileLock.Held() && store.sweptDir != dir) {
            SweepTemporaryFiles(dir);
            store.sweptDir = dir;
        }
        if (!path.empty() && (path != store.loadedPath || !(IdentityOf(path) == store.loadedId)))
            Load(store, path);
        bool fChanged = false;
        LONG lResult = op.Run(store.tree, &fChanged);
        if (fChanged && !path.empty()) {
            LONG lSave = Save(store, path);
            if (lSave != ERROR_SUCCESS)
                return lSave;
        }
        return lResult;
    } catch (const std::bad_alloc &) {
        return ERROR_OUTOFMEMORY;
    }
}

void ResetRegistry()
{
    Store &store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    std::string dir = RegistryDir();
    FileLock fileLock(dir, true);
    store.tree.Clear();
    if (dir.empty())
        return;
    std::string path = dir + "/registry.txt";
    unlink(path.c_str());
    store.loadedPath = path;
    store.loadedId = IdentityOf(path);
}

} // namespace kp
