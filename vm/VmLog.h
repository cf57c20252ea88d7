/*
 * A bounded, thread-safe record of what the machine was asked.
 *
 * Tests read the logs to see which calls a library made, with which arguments and in which
 * order.  A long-running test (a sort through the text service, a benchmark) can make millions
 * of calls, so each log keeps only its newest entries; the limit is far above what any test
 * looks at.  Recording never throws: an entry that cannot be stored is dropped.
 */
#ifndef KP_VM_VMLOG_H
#define KP_VM_VMLOG_H

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

/* Every log of the machine records (the default) or none does: off only for a benchmark's
 * run (KpVm_SetCallLogging), where filling a ring of many megabytes, one cache miss per entry,
 * would weigh on the figures as much as the calls measured.  KpVm_Reset turns it back on. */
inline std::atomic<bool> &VmCallLogging()
{
    static std::atomic<bool> s_bOn{true};
    return s_bOn;
}

/* The lock of a log.  It is held for a few dozen instructions (one entry written or the log
 * emptied), and nearly always by a single thread driving the machine: taking it costs one atomic
 * exchange and giving it back a plain store, where a mutex costs two library calls and two
 * atomic operations per value handed over.  A thread that finds it taken yields until it is
 * free, so logs written from several threads stay whole. */
class CXVmLogLock {
public:
    void lock() noexcept
    {
        while (m_bHeld.exchange(true, std::memory_order_acquire))
            while (m_bHeld.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    void unlock() noexcept { m_bHeld.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_bHeld{false};
};

template <typename T>
class CXVmLog {
public:
    static constexpr size_t kMaxEntries = 65536;
    static constexpr size_t kKeptCapacity = 4096;

    void Add(const T &entry)
    {
        if (!VmCallLogging().load(std::memory_order_relaxed))
            return;
        std::lock_guard<CXVmLogLock> lock(m_lock);
        /* A ring: once full, the newest entry takes the oldest one's place, so a long run
         * neither allocates nor frees per call. */
        if (m_entries.size() >= kMaxEntries) {
            m_entries[m_oldest].value = entry;
            m_oldest = (m_oldest + 1) % kMaxEntries;
            return;
        }
        try {
            m_entries.emplace_back(entry);
        } catch (...) {
            /* Out of memory while logging: the call itself still goes on. */
        }
    }

    /* Records an entry that fill(T &) writes in place (the slot starts value-initialised):
     * for entries logged on hot paths, where building one and copying it in costs as much as
     * the call being logged. */
    template <typename Fill> void AddWith(Fill fill)
    {
        AddFilled([&](T &slot) {
            slot = T{};
            fill(slot);
        });
    }

    /* The same where fill writes every field a reader looks at (a text up to its terminator):
     * the slot holds what it held before, for the hottest entries, whose few written bytes
     * cost less than clearing the whole slot. */
    template <typename Fill> void AddFilled(Fill fill)
    {
        if (!VmCallLogging().load(std::memory_order_relaxed))
            return;
        std::lock_guard<CXVmLogLock> lock(m_lock);
        if (m_entries.size() >= kMaxEntries) {
            fill(m_entries[m_oldest].value);
            m_oldest = (m_oldest + 1) % kMaxEntries;
            return;
        }
        try {
            m_entries.emplace_back();
            fill(m_entries.back().value);
        } catch (...) {
            /* Out of memory while logging: the call itself still goes on. */
        }
    }

    /* Without a buffer: the number of entries held.  With one: copies up to nMax entries,
     * oldest first, and answers the number copied. */
    int nCopy(T *pOut, int nMax) const
    {
        std::lock_guard<CXVmLogLock> lock(m_lock);
        if (!pOut)
            return static_cast<int>(m_entries.size());
        int n = 0;
        for (size_t i = 0; i < m_entries.size() && n < nMax; ++i)
            pOut[n++] = m_entries[(m_oldest + i) % m_entries.size()].value;
        return n;
    }

    /* A driver clears a log before each call whose answer it reads, so a small log keeps its
     * block to be filled again instead of growing it anew every call; a big one is given back. */
    void Clear()
    {
        std::lock_guard<CXVmLogLock> lock(m_lock);
        m_entries.clear();
        if (m_entries.capacity() > kKeptCapacity)
            m_entries.shrink_to_fit();
        m_oldest = 0;
    }

private:
    /* An entry's place: made without clearing (AddFilled writes it; AddWith clears it first). */
    struct Slot {
        Slot() {}
        explicit Slot(const T &entry) : value(entry) {}
        T value;
    };

    mutable CXVmLogLock m_lock;
    std::vector<Slot> m_entries;
    size_t m_oldest = 0; /* where the oldest entry is once the ring is full */
};

#endif /* KP_VM_VMLOG_H */
