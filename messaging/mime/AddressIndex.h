/*
 * CXAddressIndex: which texts a recipient list of a mail holds, so that a text added twice is
 * kept once.  A list can hold a whole distribution list expanded, 100,000 names and more, each
 * checked as it is added.  The index keeps only each text's hash and its place in the list, in
 * one flat table probed in place; the texts themselves stay in the list alone.  A set of
 * copied texts cost two heap blocks a name and a walk over all of them at every growth, so its
 * cost per name rose with the list once the list outgrew the processor's caches.
 */
#ifndef KP_MESSAGING_ADDRESSINDEX_H
#define KP_MESSAGING_ADDRESSINDEX_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string_view>
#include <vector>

class CXAddressIndex {
public:
    static size_t HashOf(std::u16string_view text) { return std::hash<std::u16string_view>{}(text); }

    /* Whether the list holds the text (nHash its HashOf); textAt(place) gives the list's text
     * at a place, and is asked only where a hash matches. */
    template <typename TextAt> bool bHolds(std::u16string_view text, size_t nHash, TextAt textAt) const
    {
        if (m_slots.empty())
            return false;
        const uint32_t dwHash = static_cast<uint32_t>(nHash);
        const size_t nMask = m_slots.size() - 1;
        for (size_t i = dwHash & nMask;; i = (i + 1) & nMask) {
            const STSlot &slot = m_slots[i];
            if (slot.nPlacePlusOne == 0)
                return false;
            if (slot.dwHash == dwHash && textAt(slot.nPlacePlusOne - 1) == text)
                return true;
        }
    }

    /* Room for one more text, taken before the list grows so that Add cannot fail afterwards;
     * false when the heap refuses it. */
    bool bReserveOne()
    {
        if ((m_nUsed + 1) * 2 <= m_slots.size())
            return true;
        try {
            std::vector<STSlot> larger(m_slots.empty() ? 16 : m_slots.size() * 2);
            for (const STSlot &slot : m_slots)
                if (slot.nPlacePlusOne != 0)
                    Place(larger, slot);
            m_slots.swap(larger);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    /* Records the list's text at nPlace, its hash nHash; bReserveOne answered true before. */
    void Add(size_t nHash, uint32_t nPlace)
    {
        Place(m_slots, STSlot{static_cast<uint32_t>(nHash), nPlace + 1});
        m_nUsed++;
    }

    void Clear()
    {
        std::vector<STSlot>().swap(m_slots);
        m_nUsed = 0;
    }

private:
    struct STSlot {
        uint32_t dwHash;
        uint32_t nPlacePlusOne; /* 0: an empty slot */
    };

    static void Place(std::vector<STSlot> &slots, const STSlot &slot)
    {
        const size_t nMask = slots.size() - 1;
        size_t i = slot.dwHash & nMask;
        while (slots[i].nPlacePlusOne != 0)
            i = (i + 1) & nMask;
        slots[i] = slot;
    }

    std::vector<STSlot> m_slots; /* a power of two, at most half used */
    size_t m_nUsed = 0;
};

#endif /* KP_MESSAGING_ADDRESSINDEX_H */
