/*
 * The user's name space of kernel objects (see NamedObjects.h): attaching a process to a named
 * object, creating it when the name is free, detaching at the last handle or view, and telling
 * live holders from dead ones.
 *
 * Everything that changes a header's holder list or creates or unlinks an object runs under
 * the space lock: a recursive lock of this process plus an flock on the user's lock object
 * "/kp-<uid>-names".  The flock is taken once per thread, at the outer level, because a second
 * flock from the same process would wait for itself.
 */
#include "NamedObjects.h"

#include <kpctl.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace kp {

namespace {

// A header is taken as built only when it carries this value, so a new object whose pages are
// still zero counts as not live and is set up afresh.
constexpr uint32_t kMagic = 0x4B504E4F; // "KPNO"

std::recursive_mutex g_mutexSpace;
// Nesting depth of SpaceLock in the thread that holds the mutex; only the step from 0 to 1 takes
// the flock and only the step back to 0 drops it.
int g_nSpaceDepth = 0; // guarded by g_mutexSpace
int g_fdSpaceLock = -1;

// The objects this process already has attached, by folded name. The pointers are weak, so the map
// keeps no object alive; every use is under the space lock.
std::map<std::u16string, std::weak_ptr<NamedObject>> &Attached()
{
    static auto *s_pMap = new std::map<std::u16string, std::weak_ptr<NamedObject>>; // lives to exit
    return *s_pMap;
}

std::string UserPrefix()
{
    return "/kp-" + std::to_string(static_cast<unsigned long>(geteuid())) + "-";
}

/* Holds the space lock for its scope. */
class SpaceLock {
public:
    SpaceLock() : m_lock(g_mutexSpace)
    {
        // An inner lock relies on the flock of the outer one. This happens when the last reference
        // to an object is dropped while AttachNamedObject holds the lock, since the destructor
        // locks too.
        if (g_nSpaceDepth++ > 0)
            return;
        std::string name = UserPrefix() + "names";
        g_fdSpaceLock = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (g_fdSpaceLock < 0)
            return;
        // A signal may interrupt the wait, so it is started again.
        while (flock(g_fdSpaceLock, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~SpaceLock()
    {
        if (--g_nSpaceDepth > 0)
            return;
        if (g_fdSpaceLock >= 0)
            close(g_fdSpaceLock); // releases the flock
        g_fdSpaceLock = -1;
    }
    SpaceLock(const SpaceLock &) = delete;
    SpaceLock &operator=(const SpaceLock &) = delete;

private:
    // Members are destroyed after the destructor's body, so the depth and the descriptor are still
    // guarded while the body changes them.
    std::lock_guard<std::recursive_mutex> m_lock;
};

/* The fields of /proc/<pid>/stat after the command name: [0] is the state, [19] the start. */
bool ReadStatFields(const char *pszPath, char &state, uint64_t &startTime)
{
    FILE *pFile = fopen(pszPath, "re");
    if (pFile == nullptr)
        return false;
    char buffer[1024];
    size_t n = fread(buffer, 1, sizeof buffer - 1, pFile);
    fclose(pFile);
    buffer[n] = 0;
    // The command name may itself hold spaces and parentheses, so the search is for the last ')'.
    // In "12 (a) b) S 1 ..." it finds the one before " S".
    const char *p = strrchr(buffer, ')');
    if (p == nullptr || p[1] != ' ')
        return false;
    p += 2;
    state = *p;
    // Nineteen steps, each past one space, lead from field [0] to field [19]. If the line ends
    // earlier, p becomes null and the start time is 0.
    for (int i = 0; i < 19 && p != nullptr; ++i) {
        p = strchr(p, ' ');
        if (p != nullptr)
            ++p;
    }
    startTime = p != nullptr ? strtoull(p, nullptr, 10) : 0;
    return true;
}

// A zombie keeps its /proc entry until its parent collects it, so finding the entry is not enough
// to call a process alive.
bool IsDeadState(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

uint64_t FoldedHash(const std::u16string &folded)
{
    uint64_t h = 0xcbf29ce484222325ull; // FNV-1a, 64 bits
    for (char16_t c : folded) {
        // Each character goes in as two bytes, low byte first: 'A' (0x0041) adds 0x41 and then
        // 0x00.
        h = (h ^ (c & 0xFF)) * 0x100000001b3ull;
        h = (h ^ (c >> 8)) * 0x100000001b3ull;
    }
    return h;
}

// Gives a name of fixed length, 16 hex digits after the prefix, whatever characters the object's
// name has. Two names can share a hash, which is why the header keeps the full name for
// NameMatches.
std::string ShmNameOf(const std::u16string &folded)
{
    char szHash[32];
    snprintf(szHash, sizeof szHash, "%016llx", static_cast<unsigned long long>(FoldedHash(folded)));
    return UserPrefix() + szHash;
}

/* Cached per process id: a child made by fork must not inherit its parent's answer. */
uint64_t OwnStartTime()
{
    static int32_t s_pid = 0;
    static uint64_t s_start = 0;
    int32_t pid = static_cast<int32_t>(getpid());
    // After a fork the copied statics still hold the parent's id, which differs from getpid(), so
    // the child reads its own start time.
    if (pid != s_pid) { // called under the space lock
        s_start = ProcessStartTime(pid);
        s_pid = pid;
    }
    return s_start;
}

size_t ObjectSize(uint64_t cbData)
{
    // Rounds the data up to whole 4096-byte pages behind the header: 0 stays 0, 1 becomes 4096 and
    // 4097 becomes 8192.
    uint64_t cbPages = (cbData + 4095) & ~static_cast<uint64_t>(4095);
    return static_cast<size_t>(kNamedHeaderSize + cbPages);
}

/* Clears the holders whose process no longer runs; answers how many live ones remain. */
size_t PruneHolders(NamedHeader *pHeader)
{
    size_t cLive = 0;
    for (NamedHolder &holder : pHeader->holders) {
        if (holder.count == 0)
            continue;
        // The start time is compared as well as the id, so a new process that was given a dead
        // holder's id does not keep the object alive.
        if (ProcessAlive(holder.pid, holder.startTime))
            ++cLive;
        else
            holder = NamedHolder{0, 0, 0};
    }
    return cLive;
}

bool AddHolder(NamedHeader *pHeader)
{
    int32_t pid = static_cast<int32_t>(getpid());
    NamedHolder *pFree = nullptr;
    for (NamedHolder &holder : pHeader->holders) {
        // One process has one entry. Its count passes 1 when a name is attached again while the
        // destructor of the previous NamedObject still waits for the space lock.
        if (holder.count != 0 && holder.pid == pid && holder.startTime == OwnStartTime()) {
            ++holder.count;
            return true;
        }
        if (holder.count == 0 && pFree == nullptr)
            pFree = &holder;
    }
    // Every slot belongs to some holder. AttachNamedObject has pruned the dead ones by now, so it
    // reports this as lack of memory.
    if (pFree == nullptr)
        return false;
    *pFree = NamedHolder{pid, 1, OwnStartTime()};
    return true;
}

void RemoveHolder(NamedHeader *pHeader)
{
    int32_t pid = static_cast<int32_t>(getpid());
    for (NamedHolder &holder : pHeader->holders) {
        if (holder.count != 0 && holder.pid == pid && holder.startTime == OwnStartTime()) {
            if (--holder.count == 0)
                holder = NamedHolder{0, 0, 0};
            return;
        }
    }
}

void InitHeader(NamedHeader *pHeader, NamedKind kind, const std::u16string &folded, uint64_t cbData)
{
    memset(static_cast<void *>(pHeader), 0, sizeof *pHeader);
    pHeader->kind = static_cast<uint32_t>(kind);
    pHeader->cbData = cbData;
    pHeader->cchName = static_cast<uint32_t>(folded.size());
    // The name is stored without a terminator and cchName gives its length. AttachNamedObject has
    // already limited it to MAX_PATH characters.
    memcpy(pHeader->name, folded.data(), folded.size() * sizeof(char16_t));
    pHeader->owner.store(0);
    pHeader->magic = kMagic;
}

bool NameMatches(const NamedHeader *pHeader, const std::u16string &folded)
{
    return pHeader->magic == kMagic && pHeader->cchName == folded.size() &&
           memcmp(pHeader->name, folded.data(), folded.size() * sizeof(char16_t)) == 0;
}

NamedHeader *MapHeader(int fd)
{
    void *p = mmap(nullptr, kNamedHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<NamedHeader *>(p);
}

/* Gives an object the size of its data and a fresh header; false on failure. */
bool Initialise(int fd, NamedHeader *&pHeader, NamedKind kind, const std::u16string &folded, uint64_t cbData)
{
    // The old mapping goes before the file shrinks, because touching a mapped page beyond the end
    // of its file raises SIGBUS.
    if (pHeader != nullptr)
        munmap(pHeader, kNamedHeaderSize);
    pHeader = nullptr;
    // Cutting the file to 0 first discards what an earlier object left, so the data pages read as
    // zeros after the second call.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(ObjectSize(cbData))) != 0)
        return false;
    pHeader = MapHeader(fd);
    if (pHeader == nullptr)
        return false;
    InitHeader(pHeader, kind, folded, cbData);
    return true;
}

DWORD ErrorOfErrno(int nErrno)
{
    switch (nErrno) {
    case ENOMEM:
    case ENOSPC:
    case EFBIG:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

} // namespace

uint64_t ProcessStartTime(int32_t pid)
{
    if (pid <= 0)
        return 0;
    char szPath[64];
    snprintf(szPath, sizeof szPath, "/proc/%d/stat", pid);
    char state = 0;
    uint64_t startTime = 0;
    if (!ReadStatFields(szPath, state, startTime) || IsDeadState(state))
        return 0;
    // 0 is the answer for a process that does not run, so a running one whose start time reads as
    // 0 is reported as 1.
    return startTime == 0 ? 1 : startTime;
}

bool ProcessAlive(int32_t pid, uint64_t startTime)
{
    uint64_t now = ProcessStartTime(pid);
    // A recorded start time of 0 means it is unknown; then a running process with that id is
    // enough.
    return now != 0 && (startTime == 0 || now == startTime);
}

bool ThreadAlive(int32_t pid, int32_t tid)
{
    char szPath[96];
    snprintf(szPath, sizeof szPath, "/proc/%d/task/%d/stat", pid, tid);
    char state = 0;
    uint64_t startTime = 0;
    return ReadStatFields(szPath, state, startTime) && !IsDeadState(state);
}

DWORD CurrentThreadId()
{
    return static_cast<DWORD>(syscall(SYS_gettid)); // not cached: a forked child has a new id
}

NamedObject::~NamedObject()
{
    // The shared name is set only after AddHolder succeeded, so unnamed objects and failed
    // attaches skip this and just release the mapping and the descriptor.
    if (!m_shmName.empty()) {
        SpaceLock lock;
        RemoveHolder(m_pHeader);
        // The last live holder removes the name. Counting through PruneHolders means that entries
        // left by crashed processes do not hold it back.
        if (PruneHolders(m_pHeader) == 0)
            shm_unlink(m_shmName.c_str());
        auto it = Attached().find(m_folded);
        // Another thread may have attached the name again before this destructor got the lock. The
        // entry then points to the new object and must stay.
        if (it != Attached().end() && it->second.expired())
            Attached().erase(it);
    }
    if (m_pHeader != nullptr)
        munmap(m_pHeader, kNamedHeaderSize);
    if (m_fd >= 0)
        close(m_fd);
}

std::shared_ptr<NamedObject> AttachNamedObject(NamedKind kind, const char16_t *pszName, uint64_t cbData,
                                               bool *pfExisted, DWORD *pdwError)
{
    *pfExisted = false;
    // The limit of 1 GiB also keeps the page rounding in ObjectSize from overflowing.
    if (cbData > (static_cast<uint64_t>(1) << 30)) {
        *pdwError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    bool fNamed = pszName != nullptr && pszName[0] != 0;
    std::u16string folded;
    if (fNamed) {
        for (const char16_t *p = pszName; *p != 0; ++p) {
            // Exactly MAX_PATH characters are accepted; one more is refused before anything is
            // created.
            if (folded.size() == MAX_PATH) {
                *pdwError = ERROR_FILENAME_EXCED_RANGE;
                return nullptr;
            }
            folded.push_back(towupper(*p));
        }
    }
    std::shared_ptr<NamedObject> object(new (std::nothrow) NamedObject);
    if (object == nullptr) {
        *pdwError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    if (!fNamed) {
        if (kind == NamedKind::Mapping && cbData == 0) {
            *pdwError = ERROR_INVALID_PARAMETER;
            return nullptr;
        }
        // An unnamed object has no entry in the name space and no holder list to keep; it lives as
        // long as its descriptors and mappings.
        object->m_fd = memfd_create("kp-object", MFD_CLOEXEC);
        if (object->m_fd < 0 || !Initialise(object->m_fd, object->m_pHeader, kind, folded, cbData)) {
            *pdwError = ErrorOfErrno(errno);
            return nullptr;
        }
        return object;
    }

    SpaceLock lock;
    auto it = Attached().find(folded);
    if (it != Attached().end()) {
        // This is null when the last reference is gone but the destructor has not yet removed the
        // entry; the name is then attached through shared memory like any other.
        std::shared_ptr<NamedObject> existing = it->second.lock();
        if (existing != nullptr) {
            if (existing->m_pHeader->kind != static_cast<uint32_t>(kind)) {
                *pdwError = ERROR_INVALID_HANDLE;
                return nullptr;
            }
            *pfExisted = true;
            return existing;
        }
    }
    std::string shmName = ShmNameOf(folded);
    // Opened without O_CREAT, so that an existing object and a free name take different paths.
    int fd = shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0);
    NamedHeader *pHeader = nullptr;
    bool fFresh = true;
    if (fd >= 0) {
        struct stat st;
        // An object that belongs to another user is refused before its header is read.
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
            close(fd);
            *pdwError = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        // A file shorter than the header, as left by a creator that died before sizing it, is not
        // mapped and so counts as fresh.
        if (static_cast<size_t>(st.st_size) >= kNamedHeaderSize)
            pHeader = MapHeader(fd);
        bool fLive = pHeader != nullptr && pHeader->magic == kMagic && PruneHolders(pHeader) > 0;
        // A live object with this hash but another name or kind is left untouched, and the request
        // fails.
        if (fLive && (!NameMatches(pHeader, folded) || pHeader->kind != static_cast<uint32_t>(kind))) {
            munmap(pHeader, kNamedHeaderSize);
            close(fd);
            *pdwError = ERROR_INVALID_HANDLE;
            return nullptr;
        }
        fFresh = !fLive; // an object whose holders all died is taken over as new
    } else if (errno == ENOENT) {
        if (kind == NamedKind::Mapping && cbData == 0) {
            *pdwError = ERROR_INVALID_PARAMETER;
            return nullptr;
        }
        fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        *pdwError = ErrorOfErrno(errno);
        return nullptr;
    }
    // From here the object owns the descriptor and the mapping, so the returns below need no
    // cleanup of their own.
    object->m_fd = fd;
    object->m_pHeader = pHeader;
    // A mapping asked for with size 0 can only join a live one, as there is no size to create it
    // with.
    if (fFresh && kind == NamedKind::Mapping && cbData == 0) {
        shm_unlink(shmName.c_str()); // a stale name: it does not exist any more
        *pdwError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (fFresh) {
        // Sets the mode exactly, whatever the umask or an earlier creator made of it.
        fchmod(fd, 0600);
        if (!Initialise(fd, object->m_pHeader, kind, folded, cbData)) {
            *pdwError = ErrorOfErrno(errno);
            shm_unlink(shmName.c_str());
            return nullptr;
        }
    }
    if (!AddHolder(object->m_pHeader)) {
        *pdwError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    object->m_folded = folded;
    object->m_shmName = shmName;
    try {
        Attached()[folded] = object;
    } catch (const std::bad_alloc &) {
        *pdwError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr; // the destructor detaches again
    }
    *pfExisted = !fFresh;
    return object;
}

DWORD CountNamedHolders(NamedKind kind, const char16_t *pszName)
{
    if (pszName == nullptr || pszName[0] == 0)
        return 0;
    std::u16string folded;
    // Stops at MAX_PATH + 1 characters. A longer name is thus cut to a length that
    // AttachNamedObject never stores, so it matches nothing and the answer is 0.
    for (const char16_t *p = pszName; *p != 0 && folded.size() <= MAX_PATH; ++p)
        folded.push_back(towupper(*p));
    SpaceLock lock;
    std::string shmName = ShmNameOf(folded);
    int fd = shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    DWORD cLive = 0;
    struct stat st;
    NamedHeader *pHeader = nullptr;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && static_cast<size_t>(st.st_size) >= kNamedHeaderSize)
        pHeader = MapHeader(fd);
    if (pHeader != nullptr && NameMatches(pHeader, folded)) {
        // Pruning comes before the check of the kind, so a stale object is removed even when it is
        // of another kind than the one asked for.
        cLive = static_cast<DWORD>(PruneHolders(pHeader));
        if (cLive == 0) // left by processes that died: nobody will close it, so it goes now
            shm_unlink(shmName.c_str());
        if (pHeader->kind != static_cast<uint32_t>(kind))
            cLive = 0;
    }
    if (pHeader != nullptr)
        munmap(pHeader, kNamedHeaderSize);
    close(fd);
    return cLive;
}

} // namespace kp

extern "C" DWORD KpCtl_GetNamedObjectHolders(DWORD dwKind, LPCWSTR pszName)
{
    return kp::CountNamedHolders(static_cast<kp::NamedKind>(dwKind), pszName);
}
