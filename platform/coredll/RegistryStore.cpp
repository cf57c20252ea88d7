/*
 * The registry's store: the process's copy of the tree, kept in step with the file
 * $ROOT/Windows/registry.txt that every process of the device shares (see RegistryStore.h).
 *
 * Each operation takes the process's lock, then an flock on registry.lock beside the file
 * (shared to read, exclusive to change), so that a read-modify-write of one process never
 * interleaves with another's.  The file is reloaded when its identity (inode, size, times)
 * differs from the copy's, which a rename by another process always changes.  A damaged file
 * gives an empty tree, one clear line on stderr, and is kept aside as registry.txt.bad; a
 * process never fails because of it.
 */
#include "RegistryStore.h"
#include "DevicePath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    if (stat(path.c_str(), &st) != 0)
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

bool ReadWholeFile(const std::string &path, std::string &text)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return n == 0;
}

void Load(Store &store, const std::string &path)
{
    store.tree.Clear();
    store.loadedPath = path;
    store.loadedId = IdentityOf(path);
    std::string text;
    if (!store.loadedId.fExists || !ReadWholeFile(path, text))
        return;
    size_t nBadLine = 0;
    std::string reason;
    if (RegTreeFromText(text, store.tree, nBadLine, reason))
        return;
    std::string aside = path + ".bad";
    fprintf(stderr, "coredll: the registry file %s is damaged (line %zu: %s); starting with an empty registry, "
            "the damaged file is kept as %s\n", path.c_str(), nBadLine, reason.c_str(), aside.c_str());
    rename(path.c_str(), aside.c_str());
    store.loadedId = IdentityOf(path);
}

/* Writes the whole tree to a temporary file beside the registry, then renames it over. */
void Save(Store &store, const std::string &path)
{
    std::string text;
    RegTreeToText(store.tree, text);
    std::string temp = path + ".tmp." + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "coredll: cannot write the registry file %s: %s\n", temp.c_str(), strerror(errno));
        return;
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
        return;
    }
    store.loadedPath = path;
    store.loadedId = IdentityOf(path);
}

/* The flock held for one operation; released when it goes out of scope. */
class FileLock {
public:
    FileLock(const std::string &dir, bool fExclusive)
    {
        if (dir.empty())
            return;
        m_fd = open((dir + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return;
        while (flock(m_fd, fExclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            close(m_fd); // releases the lock
    }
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
        if (!path.empty() && (path != store.loadedPath || !(IdentityOf(path) == store.loadedId)))
            Load(store, path);
        bool fChanged = false;
        LONG lResult = op.Run(store.tree, &fChanged);
        if (fChanged && !path.empty())
            Save(store, path);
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
