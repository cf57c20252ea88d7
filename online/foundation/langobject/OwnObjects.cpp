/*
 * The registry of this library's own language objects (see OwnObjects.h).
 */
#include "OwnObjects.h"

#include "LanguageObject.h"

#include <atomic>
#include <cstdint>
#include <vector>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

struct STEntry {
    CXLanguageObjectBase *pBase;
    void *pPart;
};

/* A lock held for a lookup or an update of the tables only: an uncontended take is one atomic
 * exchange, which the property reads, one lookup each, can afford (a mutex could not). */
class CXSpinLock {
public:
    void lock()
    {
        while (m_bHeld.exchange(true, std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() { m_bHeld.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_bHeld{false};
};

/* The native addresses: an open-addressed table (linear probing, a power of two in size, at
 * most half full, deletion by moving the entries after back), so that a lookup, made at every
 * property read, touches one line of memory instead of a bucket and a node. */
class CXAddressTable {
public:
    bool bFind(const void *pKey, STEntry *pOut) const
    {
        if (m_slots.empty())
            return false;
        for (size_t i = Home(pKey);; i = (i + 1) & Mask()) {
            if (m_slots[i].pKey == pKey) {
                *pOut = m_slots[i].entry;
                return true;
            }
            if (!m_slots[i].pKey)
                return false;
        }
    }
    /* False when memory runs out (nothing changed). */
    bool bInsert(const void *pKey, const STEntry &entry)
    {
        if ((m_nUsed + 1) * 2 > m_slots.size() && !bGrow())
            return false;
        size_t i = Home(pKey);
        while (m_slots[i].pKey && m_slots[i].pKey != pKey)
            i = (i + 1) & Mask();
        if (!m_slots[i].pKey)
            ++m_nUsed;
        m_slots[i] = {pKey, entry};
        return true;
    }
    void Erase(const void *pKey)
    {
        if (m_slots.empty())
            return;
        size_t i = Home(pKey);
        while (m_slots[i].pKey != pKey) {
            if (!m_slots[i].pKey)
                return;
            i = (i + 1) & Mask();
        }
        /* Back-shift: each later entry of the run that may move into the hole moves. */
        for (size_t j = (i + 1) & Mask(); m_slots[j].pKey; j = (j + 1) & Mask()) {
            const size_t home = Home(m_slots[j].pKey);
            const bool bMovable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
            if (bMovable) {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i] = {};
        --m_nUsed;
    }

private:
    struct STSlot {
        const void *pKey = nullptr;
        STEntry entry{nullptr, nullptr};
    };
    size_t Mask() const { return m_slots.size() - 1; }
    size_t Home(const void *pKey) const
    {
        const uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(pKey)) >> 3) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> 20) & Mask();
    }
    bool bGrow()
    {
        std::vector<STSlot> old;
        try {
            old.swap(m_slots);
            m_slots.assign(old.empty() ? 1024 : old.size() * 2, STSlot{});
        } catch (...) {
            m_slots.swap(old);
            return false;
        }
        m_nUsed = 0;
        for (const STSlot &slot : old)
            if (slot.pKey)
                bInsert(slot.pKey, slot.entry);
        return true;
    }

    std::vector<STSlot> m_slots;
    size_t m_nUsed = 0;
};

struct STRegistry {
    CXSpinLock lock;
    CXAddressTable byNative;
    std::unordered_map<const void *, CXLanguageObjectBase *> byFacing;
    /* The last address found: a program reads several properties of one object in a row. */
    const void *pLast = nullptr;
    STEntry last{nullptr, nullptr};
};

/* Made on first use; it goes with the library, after every object of the library's has gone
 * (the machine releases them before it frees the library). */
STRegistry &Registry()
{
    static STRegistry registry;
    return registry;
}

} // namespace

void OwnObjectRegister(CXLanguageObjectBase *pNative, const IXLangVmFacing *pFacing, void *pPart)
{
    if (!pNative)
        return;
    STRegistry &r = Registry();
    std::lock_guard<CXSpinLock> guard(r.lock);
    if (!r.byNative.bInsert(pNative, STEntry{pNative, pPart}))
        return;
    try {
        if (pFacing)
            r.byFacing[pFacing] = pNative;
    } catch (...) {
        /* Out of memory: the object stays unknown, and is refused where it is handed back. */
        r.byNative.Erase(pNative);
    }
}

void OwnObjectUnregister(CXLanguageObjectBase *pNative, const IXLangVmFacing *pFacing)
{
    STRegistry &r = Registry();
    std::lock_guard<CXSpinLock> guard(r.lock);
    r.byNative.Erase(pNative);
    if (r.pLast == pNative)
        r.pLast = nullptr;
    if (pFacing)
        r.byFacing.erase(pFacing);
}

namespace {

/* The entry of a native address, copied out under the lock. */
bool bFind(const void *pNative, STEntry *pOut)
{
    if (!pNative)
        return false;
    STRegistry &r = Registry();
    std::lock_guard<CXSpinLock> guard(r.lock);
    if (r.pLast != pNative) {
        if (!r.byNative.bFind(pNative, &r.last)) {
            r.pLast = nullptr;
            return false;
        }
        r.pLast = pNative;
    }
    *pOut = r.last;
    return true;
}

} // namespace

CXLanguageObjectBase *OwnObjectOfNative(const void *pNative)
{
    STEntry entry{};
    return bFind(pNative, &entry) ? entry.pBase : nullptr;
}

void *OwnObjectPart(const void *pNative)
{
    STEntry entry{};
    return bFind(pNative, &entry) ? entry.pPart : nullptr;
}

CXLanguageObjectBase *OwnObjectOfFacing(const IXLangVmFacing *pFacing)
{
    if (!pFacing)
        return nullptr;
    STRegistry &r = Registry();
    std::lock_guard<CXSpinLock> guard(r.lock);
    auto it = r.byFacing.find(pFacing);
    return it == r.byFacing.end() ? nullptr : it->second;
}
