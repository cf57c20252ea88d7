/*
 * The shared table of top-level windows.
 *
 * A second start of an application looks for the first one's main window, which lives in
 * another process, so the top-level windows of all the user's processes are listed in one
 * POSIX shared-memory object per user and device root (owner-only, 0600).  Each process writes
 * its own entries; any process reads them all.  An entry names its process by id and start
 * time, so entries left by a process that died (or whose id was reused) count as gone and
 * their slots are taken again.  The recorded SetForegroundWindow, SetWindowPos and ShowWindow
 * calls sit in a small ring in the same object, so a test sees what another process did.
 *
 * Layout (native byte order: the object never leaves this machine; written and read field by
 * field at these offsets):
 *   header, 64 bytes: 0 magic "KPWNDTB1", 8 u32 slot count, 12 u32 slot size, 16 u64 next
 *     stacking value, 24 u64 foreground window, 32 u32 calls recorded so far (the ring index)
 *   slots, 256 of 512 bytes: 0 u64 window (0 = free), 8 u64 owner, 16 u32 process id,
 *     20 u32 thread id, 24 u64 process start time, 32 u32 style, 36 u32 extended style,
 *     40 u64 stacking value, 48 u16 class length + 63 units, 176 u16 text length + 167 units
 *   call ring, 64 records of 32 bytes: 0 u32 process id, 4 u32 call, 8 u64 window, 16 a, 24 b
 * Every access holds flock on the object's descriptor.
 *
 * The object lives only as long as some process uses it: tests make a device root per case,
 * and tables left behind would fill /dev/shm.  Each process that has the table open holds a
 * shared open-file-description lock (fcntl, byte 0) on its descriptor; that lock is apart from
 * the flock of an access, so the two never wait on each other.  At exit a process tries to
 * make its lock exclusive without waiting; only when no other process holds one does it unlink
 * the name, still holding it.  An opener takes its shared lock first and then checks that the
 * name still names the object it locked (the last user may have unlinked it meanwhile), and
 * opens again if not, so the processes of one root never end up on two tables.
 */
#include "DevicePath.h"
#include "WindowInternal.h"

#include <kpctl.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

namespace {

const char kMagic[8] = {'K', 'P', 'W', 'N', 'D', 'T', 'B', '1'};
const size_t kHeader = 64;
const uint32_t kSlots = 256;
const size_t kSlotSize = 512;
const size_t kClassUnits = 63;
const size_t kTextUnits = 167;
const uint32_t kCalls = 64;
const size_t kCallSize = 32;
const size_t kCallsOffset = kHeader + kSlots * kSlotSize;
const size_t kTableSize = kCallsOffset + kCalls * kCallSize;

std::mutex g_mutexOpen;
int g_fd = -1;
uint8_t *g_pTable = nullptr;
std::atomic<pid_t> g_pidOpened{0}; // the table is opened again in a forked child, for its own lock
char g_szName[96]; // the name the table was opened by: the device root may change later
bool g_fExitHook = false;
bool g_fClosedAtExit = false; // after the exit hook no access creates the table again
const int kOpenTries = 100;

uint32_t GetU32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

uint64_t GetU64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

void PutU32(uint8_t *p, uint32_t v)
{
    memcpy(p, &v, sizeof v);
}

void PutU64(uint8_t *p, uint64_t v)
{
    memcpy(p, &v, sizeof v);
}

void PutText(uint8_t *p, const std::u16string &text, size_t cMax)
{
    size_t cch = std::min(text.size(), cMax);
    uint16_t n = static_cast<uint16_t>(cch);
    memcpy(p, &n, sizeof n);
    memset(p + 2, 0, 2 * cMax);
    memcpy(p + 2, text.data(), 2 * cch);
}

std::u16string GetText(const uint8_t *p, size_t cMax)
{
    uint16_t n;
    memcpy(&n, p, sizeof n);
    std::u16string text(std::min<size_t>(n, cMax), u'\0');
    memcpy(&text[0], p + 2, 2 * text.size());
    return text;
}

/* The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), or 0. */
uint64_t StartTime(pid_t pid)
{
    char szPath[64];
    snprintf(szPath, sizeof szPath, "/proc/%d/stat", static_cast<int>(pid));
    std::ifstream in(szPath);
    std::string stat;
    if (!std::getline(in, stat))
        return 0;
    size_t i = stat.rfind(')'); // the command name may hold blanks and parentheses
    if (i == std::string::npos)
        return 0;
    unsigned long long ticks = 0;
    int field = 2;
    const char *p = stat.c_str() + i + 1;
    while (*p != 0 && field < 22) {
        while (*p == ' ')
            ++p;
        ++field;
        if (field == 22) {
            ticks = strtoull(p, nullptr, 10);
            break;
        }
        while (*p != 0 && *p != ' ')
            ++p;
    }
    return ticks;
}

bool IsLive(const uint8_t *pSlot)
{
    uint64_t hwnd = GetU64(pSlot);
    if (hwnd == 0)
        return false;
    pid_t pid = static_cast<pid_t>(GetU32(pSlot + 16));
    uint64_t started = GetU64(pSlot + 24);
    return started != 0 && StartTime(pid) == started;
}

std::string TableName()
{
    std::string root = kp::DeviceRootDir();
    uint64_t hash = 1469598103934665603ull; // FNV-1a of the device root: one table per device
    for (unsigned char c : root)
        hash = (hash ^ c) * 1099511628211ull;
    char sz[96];
    snprintf(sz, sizeof sz, "/kp-windows-%u-%016llx", static_cast<unsigned>(getuid()),
             static_cast<unsigned long long>(hash));
    return sz;
}

/* Sets (or, without waiting, tries) this description's lock on byte 0 of the table: held
 * shared while the process uses the table, exclusive by the one that unlinks it. */
bool SetUseLock(int fd, short type, bool fWait)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    int r;
    while ((r = fcntl(fd, fWait ? F_OFD_SETLKW : F_OFD_SETLK, &fl)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

/* True when the table's name still names the object open on fd. */
bool NameStillNames(int fd, const char *pszName)
{
    int fdName = shm_open(pszName, O_RDONLY | O_CLOEXEC, 0);
    if (fdName < 0)
        return false;
    struct stat stName, stMine;
    bool fSame = fstat(fdName, &stName) == 0 && fstat(fd, &stMine) == 0 && stName.st_dev == stMine.st_dev &&
                 stName.st_ino == stMine.st_ino;
    close(fdName);
    return fSame;
}

/* Opens the table's object with this process's use lock held; -1 when there is none. */
int OpenInUse(const std::string &name)
{
    for (int i = 0; i < kOpenTries; ++i) {
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        if (!SetUseLock(fd, F_RDLCK, true)) {
            close(fd);
            return -1;
        }
        if (NameStillNames(fd, name.c_str()))
            return fd;
        close(fd); // the last user unlinked it before our lock: take the name's new object
    }
    return -1;
}

/* Gives the table up: unmaps it, and unlinks the name when no other process uses it. */
void CloseTableLocked(bool fUnlinkIfLast)
{
    if (g_pTable != nullptr)
        munmap(g_pTable, kTableSize);
    if (fUnlinkIfLast && g_fd >= 0 && SetUseLock(g_fd, F_WRLCK, false) && NameStillNames(g_fd, g_szName))
        shm_unlink(g_szName);
    if (g_fd >= 0)
        close(g_fd); // releases this description's use lock once no other descriptor shares it
    g_pTable = nullptr;
    g_fd = -1;
}

/* At exit the last process of a device root removes its table.  A forked child that never
 * opened the table itself shares its parent's description and leaves it alone. */
void CloseTableAtExit()
{
    if (g_pidOpened.load() != getpid())
        return;
    std::lock_guard<std::mutex> lock(g_mutexOpen);
    if (g_pTable == nullptr || g_pidOpened.load() != getpid())
        return;
    CloseTableLocked(true);
    g_fClosedAtExit = true;
}

/* Opens (and on first use creates) the table; false when there is no usable one. */
bool OpenTableLocked()
{
    if (g_pTable != nullptr && g_pidOpened.load() == getpid())
        return true;
    if (g_pTable != nullptr)
        CloseTableLocked(false); // inherited from the parent, whose lock stays its own
    if (g_fClosedAtExit)
        return false;
    if (!g_fExitHook)
        g_fExitHook = atexit(CloseTableAtExit) == 0;
    std::string name = TableName();
    int fd = OpenInUse(name);
    if (fd < 0)
        return false;
    struct stat st;
    bool fOk = fstat(fd, &st) == 0 && st.st_uid == getuid() && (st.st_mode & 077) == 0 && flock(fd, LOCK_EX) == 0;
    if (fOk && static_cast<size_t>(st.st_size) < kTableSize)
        fOk = ftruncate(fd, kTableSize) == 0;
    void *pv = fOk ? mmap(nullptr, kTableSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (pv != MAP_FAILED) {
        uint8_t *p = static_cast<uint8_t *>(pv);
        if (memcmp(p, kMagic, sizeof kMagic) != 0 || GetU32(p + 8) != kSlots || GetU32(p + 12) != kSlotSize) {
            memset(p, 0, kTableSize);
            memcpy(p, kMagic, sizeof kMagic);
            PutU32(p + 8, kSlots);
            PutU32(p + 12, kSlotSize);
            PutU64(p + 16, 1);
        }
    }
    flock(fd, LOCK_UN);
    if (pv == MAP_FAILED) {
        close(fd);
        return false;
    }
    g_fd = fd;
    snprintf(g_szName, sizeof g_szName, "%s", name.c_str());
    g_pTable = static_cast<uint8_t *>(pv);
    g_pidOpened = getpid();
    return true;
}

/* Holds the table's lock for one access. */
class TableAccess {
public:
    TableAccess() : m_lock(g_mutexOpen)
    {
        if (OpenTableLocked() && flock(g_fd, LOCK_EX) == 0)
            m_p = g_pTable;
    }
    ~TableAccess()
    {
        if (m_p != nullptr)
            flock(g_fd, LOCK_UN);
    }
    uint8_t *Table() const { return m_p; }
    uint8_t *Slot(uint32_t i) const { return m_p + kHeader + i * kSlotSize; }
    uint8_t *FindSlot(HWND hwnd) const
    {
        for (uint32_t i = 0; i < kSlots; ++i) {
            if (GetU64(Slot(i)) == reinterpret_cast<uint64_t>(hwnd) && IsLive(Slot(i)))
                return Slot(i);
        }
        return nullptr;
    }
    uint64_t NextZ() const
    {
        uint64_t z = GetU64(m_p + 16);
        PutU64(m_p + 16, z + 1);
        return z;
    }

private:
    std::lock_guard<std::mutex> m_lock;
    uint8_t *m_p = nullptr;
};

kp::win::TopLevel ReadSlot(const uint8_t *p)
{
    kp::win::TopLevel e;
    e.hwnd = reinterpret_cast<HWND>(GetU64(p));
    e.hwndOwner = reinterpret_cast<HWND>(GetU64(p + 8));
    e.dwProcessId = GetU32(p + 16);
    e.dwThreadId = GetU32(p + 20);
    e.dwStyle = GetU32(p + 32);
    e.dwExStyle = GetU32(p + 36);
    e.z = GetU64(p + 40);
    e.className = GetText(p + 48, kClassUnits);
    e.text = GetText(p + 176, kTextUnits);
    return e;
}

uint64_t g_uOwnStart; // this process's start time, read once per process

uint64_t OwnStartTime()
{
    static pid_t s_pid;
    if (s_pid != getpid()) {
        s_pid = getpid();
        g_uOwnStart = StartTime(s_pid);
    }
    return g_uOwnStart;
}

} // namespace

namespace kp {
namespace win {

bool SharedAdd(const TopLevel &entry)
{
    uint64_t started = OwnStartTime();
    TableAccess access;
    if (access.Table() == nullptr || started == 0)
        return false;
    for (uint32_t i = 0; i < kSlots; ++i) {
        uint8_t *p = access.Slot(i);
        if (IsLive(p))
            continue;
        memset(p, 0, kSlotSize);
        PutU64(p, reinterpret_cast<uint64_t>(entry.hwnd));
        PutU64(p + 8, reinterpret_cast<uint64_t>(entry.hwndOwner));
        PutU32(p + 16, static_cast<uint32_t>(getpid()));
        PutU32(p + 20, entry.dwThreadId);
        PutU64(p + 24, started);
        PutU32(p + 32, entry.dwStyle);
        PutU32(p + 36, entry.dwExStyle);
        PutU64(p + 40, entry.z);
        PutText(p + 48, entry.className, kClassUnits);
        PutText(p + 176, entry.text, kTextUnits);
        return true;
    }
    return false;
}

void SharedRemove(HWND hwnd)
{
    TableAccess access;
    if (access.Table() == nullptr)
        return;
    if (uint8_t *p = access.FindSlot(hwnd))
        memset(p, 0, kSlotSize);
    if (GetU64(access.Table() + 24) == reinterpret_cast<uint64_t>(hwnd))
        PutU64(access.Table() + 24, 0);
}

bool SharedUpdate(HWND hwnd, const DWORD *pdwStyle, const std::u16string *pText, const uint64_t *pz)
{
    TableAccess access;
    uint8_t *p = access.Table() == nullptr ? nullptr : access.FindSlot(hwnd);
    if (p == nullptr)
        return false;
    if (pdwStyle != nullptr)
        PutU32(p + 32, *pdwStyle);
    if (pText != nullptr)
        PutText(p + 176, *pText, kTextUnits);
    if (pz != nullptr)
        PutU64(p + 40, *pz);
    return true;
}

bool SharedFind(HWND hwnd, TopLevel &entry)
{
    TableAccess access;
    uint8_t *p = access.Table() == nullptr ? nullptr : access.FindSlot(hwnd);
    if (p == nullptr)
        return false;
    entry = ReadSlot(p);
    return true;
}

bool SharedList(std::vector<TopLevel> &entries)
{
    TableAccess access;
    if (access.Table() == nullptr)
        return false;
    for (uint32_t i = 0; i < kSlots; ++i) {
        if (IsLive(access.Slot(i)))
            entries.push_back(ReadSlot(access.Slot(i)));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TopLevel &a, const TopLevel &b) { return a.z > b.z; });
    return true;
}

uint64_t SharedNextZ()
{
    static uint64_t s_zLocal = 1u << 20; // without a table, stacking stays within the process
    TableAccess access;
    if (access.Table() == nullptr)
        return s_zLocal++;
    return access.NextZ();
}

void SharedSetForeground(HWND hwnd)
{
    TableAccess access;
    if (access.Table() != nullptr)
        PutU64(access.Table() + 24, reinterpret_cast<uint64_t>(hwnd));
}

HWND SharedForeground()
{
    TableAccess access;
    if (access.Table() == nullptr)
        return nullptr;
    HWND hwnd = reinterpret_cast<HWND>(GetU64(access.Table() + 24));
    return hwnd != nullptr && access.FindSlot(hwnd) != nullptr ? hwnd : nullptr;
}

void SharedRecordCall(DWORD dwCall, HWND hwnd, LONG_PTR a, LONG_PTR b)
{
    TableAccess access;
    if (access.Table() == nullptr)
        return;
    uint32_t n = GetU32(access.Table() + 32);
    uint8_t *p = access.Table() + kCallsOffset + (n % kCalls) * kCallSize;
    PutU32(p, static_cast<uint32_t>(getpid()));
    PutU32(p + 4, dwCall);
    PutU64(p + 8, reinterpret_cast<uint64_t>(hwnd));
    PutU64(p + 16, static_cast<uint64_t>(a));
    PutU64(p + 24, static_cast<uint64_t>(b));
    PutU32(access.Table() + 32, n + 1);
}

} // namespace win
} // namespace kp

extern "C" size_t KpCtl_GetTopLevelWindows(KPCTL_WINDOWINFO *pInfo, size_t cMax)
{
    try {
        std::vector<kp::win::TopLevel> entries;
        kp::win::SharedList(entries);
        for (size_t i = 0; i < entries.size() && i < cMax && pInfo != nullptr; ++i) {
            const kp::win::TopLevel &e = entries[i];
            KPCTL_WINDOWINFO &info = pInfo[i];
            memset(&info, 0, sizeof info);
            info.hwnd = e.hwnd;
            info.hwndOwner = e.hwndOwner;
            info.dwProcessId = e.dwProcessId;
            info.dwThreadId = e.dwThreadId;
            info.dwStyle = e.dwStyle;
            info.dwExStyle = e.dwExStyle;
            memcpy(info.szClass, e.className.c_str(), 2 * std::min<size_t>(e.className.size(), 63));
            memcpy(info.szText, e.text.c_str(), 2 * std::min<size_t>(e.text.size(), 167));
        }
        return entries.size();
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

extern "C" size_t KpCtl_GetWindowCalls(KPCTL_WINDOWCALL *pCalls, size_t cMax)
{
    TableAccess access;
    if (access.Table() == nullptr)
        return 0;
    uint32_t n = GetU32(access.Table() + 32);
    uint32_t cKept = n < kCalls ? n : kCalls;
    for (uint32_t i = 0; i < cKept && i < cMax && pCalls != nullptr; ++i) {
        const uint8_t *p = access.Table() + kCallsOffset + ((n - cKept + i) % kCalls) * kCallSize;
        pCalls[i].dwProcessId = GetU32(p);
        pCalls[i].dwCall = GetU32(p + 4);
        pCalls[i].hwnd = reinterpret_cast<HWND>(GetU64(p + 8));
        pCalls[i].a = static_cast<LONG_PTR>(GetU64(p + 16));
        pCalls[i].b = static_cast<LONG_PTR>(GetU64(p + 24));
    }
    return cKept;
}

extern "C" void KpCtl_ClearWindowCalls(void)
{
    TableAccess access;
    if (access.Table() != nullptr)
        PutU32(access.Table() + 32, 0);
}
