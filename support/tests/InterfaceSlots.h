/*
 * The machine's side of an interface, for tests: a table with one row per slot of the interface,
 * each row calling that slot through the interface pointer exactly as the machine holds it (the
 * address it was handed, taken as the interface and nothing else).  Every row names its slot by
 * the interface's own member, and the table knows how many slots the interface has, so a table
 * that skips a slot, lists one twice or lists them out of order says so, and a slot added to an
 * interface fails every table of it until a row calls it.
 *
 * A member call through a pointer that is not the interface it claims to be is what the
 * sanitizer build's vptr check reports in the caller: a component that hands out the address of
 * another base, or a value operation that counts through a base the object lacks.
 *
 * Slot numbers come from the member pointers, as the Itanium C++ ABI lays them out: a virtual
 * member's pointer holds one plus its byte offset in the table.
 */
#ifndef KP_SUPPORT_TESTS_INTERFACESLOTS_H
#define KP_SUPPORT_TESTS_INTERFACESLOTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

/* The slot of a virtual member of I, or -1 for a member that is not virtual or lies in a base
 * at another address than the interface's. */
template <class M>
long nSlotOfMember(M pmf)
{
    struct STMemberPointer {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    static_assert(sizeof(M) == sizeof(raw), "a member pointer of the Itanium ABI");
    std::memcpy(&raw, &pmf, sizeof raw);
    if (!(raw.ptr & 1) || raw.adj != 0)
        return -1;
    return long((raw.ptr - 1) / sizeof(void *));
}

/* The number of slots of I: the slot a virtual added by a class derived from it would take. */
template <class I>
long nSlotCount()
{
    struct STProbe : I {
        virtual void KpProbeAfterTheLastSlot() {}
    };
    return nSlotOfMember(&STProbe::KpProbeAfterTheLastSlot);
}

template <class I>
class CXSlotTable {
public:
    /* A row: the slot (by its member) and the call the machine makes through it. */
    template <class M>
    CXSlotTable &Slot(M pmf, const char *pszName, std::function<void(I *)> call)
    {
        m_rows.push_back({nSlotOfMember(pmf), pszName, std::move(call)});
        return *this;
    }

    /* Empty when the rows are the interface's slots 0 to n-1 in table order; otherwise what
     * is wrong with them. */
    std::string Gaps() const
    {
        const long nSlots = nSlotCount<I>();
        std::string gaps;
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].nSlot != long(i))
                gaps += "row " + std::to_string(i) + " (" + m_rows[i].pszName + ") calls slot " +
                        std::to_string(m_rows[i].nSlot) + "; ";
        if (long(m_rows.size()) != nSlots)
            gaps += std::to_string(m_rows.size()) + " rows for " + std::to_string(nSlots) + " slots";
        return gaps;
    }

    size_t Size() const { return m_rows.size(); }

    /* Calls every slot in table order through the address the machine holds; `before` runs
     * ahead of each row with its slot's name (to say which call a failure came from). */
    void CallAll(void *pHeld, const std::function<void(const char *)> &before = nullptr) const
    {
        I *p = static_cast<I *>(pHeld);
        for (const STRow &row : m_rows) {
            if (before)
                before(row.pszName);
            row.call(p);
        }
    }

private:
    struct STRow {
        long nSlot;
        const char *pszName;
        std::function<void(I *)> call;
    };
    std::vector<STRow> m_rows;
};

#endif /* KP_SUPPORT_TESTS_INTERFACESLOTS_H */
