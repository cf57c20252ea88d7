/*
 * Named kernel objects (mutexes and paging-file mappings) in one name space per user, shared by
 * every process of that user, as the device shares them between its processes.
 *
 * Each named object is a POSIX shared-memory object "/kp-<uid>-<hash of the case-folded
 * name>", mode 0600, made of a one-page header (kind, name, mutex owner, the processes that hold
 * it) followed by the mapping's data.  A process counts as a holder while it has handles or
 * views on the object; the object is unlinked when the last holder lets go, and holders whose
 * process has died (a crashed application) are ignored and pruned, so a dead process never
 * keeps a name alive or a mutex locked (its mutex is then abandoned: the next waiter gets
 * WAIT_ABANDONED).  Creation, opening and the last close run under an flock on the user's
 * name-space lock object, so two processes never both create one name.
 *
 * Objects without a name use the same header in memory of their own (memfd), outside the name
 * space.
 */
#ifndef KP_COREDLL_NAMEDOBJECTS_H
#define KP_COREDLL_NAMEDOBJECTS_H

#include "HandleTable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kp {

/* Handle kinds of this family, beyond those the handle table names. */
constexpr HandleKind kHandleWaitable = static_cast<HandleKind>(0x100); // mutexes, processes, threads
constexpr HandleKind kHandleMapping = static_cast<HandleKind>(0x101);

/* An object WaitForSingleObject can wait for.  Wait answers WAIT_OBJECT_0, WAIT_ABANDONED,
 * WAIT_TIMEOUT, or WAIT_FAILED with the last error set. */
class WaitableObject : public KernelObject {
public:
    WaitableObject() : KernelObject(kHandleWaitable) {}
    virtual DWORD Wait(DWORD dwMilliseconds) = 0;
};

enum class NamedKind : uint32_t { Mutex = 1, Mapping = 2 };

constexpr size_t kNamedHeaderSize = 4096; // the data of a mapping starts on the next page
constexpr size_t kMaxHolders = 128;

struct NamedHolder {
    int32_t pid;
    uint32_t count;
    uint64_t startTime; // the process's start time, so that a reused pid is not taken for it
};

/* The header at the start of every object; shared only between processes of this build. */
struct NamedHeader {
    uint32_t magic;
    uint32_t kind;
    uint64_t cbData;
    uint32_t cchName;
    char16_t name[MAX_PATH + 1]; // case-folded
    std::atomic<uint64_t> owner; // mutex: (pid << 32) | thread id; 0 when free
    uint32_t recursion;          // changed by the owner only
    uint32_t reserved;
    NamedHolder holders[kMaxHolders];
};
static_assert(sizeof(NamedHeader) <= kNamedHeaderSize, "the header must fit its page");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the owner word is shared between processes");

/* One process's attachment to a named or unnamed object: every handle and view of the object in
 * this process shares it, and the last one to let go detaches the process. */
class NamedObject {
public:
    ~NamedObject();
    NamedHeader *Header() const { return m_pHeader; }
    int Fd() const { return m_fd; }
    uint64_t DataSize() const { return m_pHeader->cbData; }

    NamedObject(const NamedObject &) = delete;
    NamedObject &operator=(const NamedObject &) = delete;

private:
    friend std::shared_ptr<NamedObject> AttachNamedObject(NamedKind, const char16_t *, uint64_t, bool *, DWORD *);
    NamedObject() = default;

    std::u16string m_folded; // empty for an unnamed object
    std::string m_shmName;
    int m_fd = -1;
    NamedHeader *m_pHeader = nullptr;
};

/* Opens the object of that name, or creates it when the name is free (cbData bytes of data for
 * a mapping; a mapping of size 0 can only be opened).  *pfExisted tells which.  A null or empty
 * name makes an unnamed object.  Null with *pdwError on failure: 6 when the name belongs to an
 * object of the other kind, 87 for a mapping of size 0 that does not exist, 206 for a name
 * longer than MAX_PATH, 5 when the object belongs to another user. */
std::shared_ptr<NamedObject> AttachNamedObject(NamedKind kind, const char16_t *pszName, uint64_t cbData,
                                               bool *pfExisted, DWORD *pdwError);

/* Whether a process (and, with a non-zero tid, one of its threads) still runs. */
bool ProcessAlive(int32_t pid, uint64_t startTime);
bool ThreadAlive(int32_t pid, int32_t tid);
uint64_t ProcessStartTime(int32_t pid); // 0 when the process does not run

/* The calling thread's id (gettid) and its owner word for mutexes. */
DWORD CurrentThreadId();
inline uint64_t OwnerWord(int32_t pid, DWORD tid) { return (static_cast<uint64_t>(static_cast<uint32_t>(pid)) << 32) | tid; }

/* Live holder processes of a named object of a kind; 0 when the name is free. */
DWORD CountNamedHolders(NamedKind kind, const char16_t *pszName);

} // namespace kp

#endif
