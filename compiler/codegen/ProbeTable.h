/*
 * Open-addressed tables for the code generator's indexes of references: a probe table whose
 * entries live in one block, keys of text kept in blocks of their own, so that a key added costs
 * no heap block and a lookup is one probe run.  The element-reference index and the by-name
 * external-reference index are both built on them.
 */
#ifndef KP_COMPILER_PROBETABLE_H
#define KP_COMPILER_PROBETABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

/* A key of text: the text, kept in the table owner's key blocks, and its hash, worked out
 * once per lookup (the find and the insertion after it share it).  Kept small, since the
 * table's entries hold it. */
struct STTextKey {
    const char16_t *pText;
    uint32_t nLength;
    uint32_t nHash;
    std::u16string_view View() const { return std::u16string_view(pText, nLength); }
    /* Equal units are equal bytes: one block compare, where the view's comparison walks the
     * text a unit at a time to order it. */
    bool operator==(const STTextKey &other) const
    {
        return nLength == other.nLength && std::memcmp(pText, other.pText, nLength * sizeof(char16_t)) == 0;
    }
};

/* An open-addressed table (linear probing, at most three quarters full): its
 * entries live in one block, so a key added costs no heap block of its own, and a lookup is one
 * probe run.  The caller gives each key's hash.  A value's address holds until the next Add. */
template <class Key, class Value> class CXProbeTable {
public:
    Value *Find(const Key &key, uint32_t nHash)
    {
        if (m_Entries.empty())
            return nullptr;
        const uint32_t nTag = Tag(nHash);
        const size_t nMask = m_Entries.size() - 1;
        for (size_t i = nHash & nMask;; i = (i + 1) & nMask) {
            STEntry &entry = m_Entries[i];
            if (!entry.nTag)
                return nullptr;
            if (entry.nTag == nTag && entry.key == key)
                return &entry.value;
        }
    }
    /* Adds a key that Find did not find. */
    Value *Add(const Key &key, uint32_t nHash, const Value &value)
    {
        if ((m_nCount + 1) * 4 > m_Entries.size() * 3)
            Grow();
        const size_t nMask = m_Entries.size() - 1;
        size_t i = nHash & nMask;
        while (m_Entries[i].nTag)
            i = (i + 1) & nMask;
        m_Entries[i] = STEntry{key, value, Tag(nHash)};
        ++m_nCount;
        return &m_Entries[i].value;
    }
    /* Forgets every key; the block stays, unless a past unit left it far larger than a
     * usual one. */
    void Clear()
    {
        if (m_Entries.size() > SMALL_ENTRIES && m_nCount * 8 < m_Entries.size()) {
            std::vector<STEntry>().swap(m_Entries);
        } else {
            for (STEntry &entry : m_Entries)
                entry.nTag = 0;
        }
        m_nCount = 0;
    }

private:
    enum : size_t { FIRST_ENTRIES = 64, SMALL_ENTRIES = 4096 };
    /* An entry's tag is its hash with the top bit set: 0 marks a free entry. */
    struct STEntry {
        Key key;
        Value value;
        uint32_t nTag;
    };
    static uint32_t Tag(uint32_t nHash) { return nHash | 0x80000000u; }
    void Grow()
    {
        std::vector<STEntry> old(m_Entries.empty() ? size_t(FIRST_ENTRIES) : m_Entries.size() * 2);
        old.swap(m_Entries);
        m_nCount = 0;
        for (const STEntry &entry : old)
            if (entry.nTag)
                Add(entry.key, entry.nTag, entry.value);
    }
    std::vector<STEntry> m_Entries;
    size_t m_nCount = 0;
};

inline STTextKey TextKey(std::u16string_view text)
{
    return STTextKey{text.data(), uint32_t(text.size()), uint32_t(std::hash<std::u16string_view>()(text))};
}

/* Keys' texts, packed in blocks that live until the owner resets them: a key added costs no
 * heap block of its own. */
class CXKeyBlocks {
public:
    std::u16string_view Keep(std::u16string_view text)
    {
        if (m_Blocks.empty() || text.size() > m_nSize - m_nUsed) {
            const size_t nSize = text.size() > BLOCK_UNITS ? text.size() : size_t(BLOCK_UNITS);
            m_Blocks.emplace_back(new char16_t[nSize]);
            m_nSize = nSize;
            m_nUsed = 0;
        }
        char16_t *pAt = m_Blocks.back().get() + m_nUsed;
        std::copy(text.begin(), text.end(), pAt);
        m_nUsed += text.size();
        return std::u16string_view(pAt, text.size());
    }
    /* Forgets every key; the first block stays for the next unit. */
    void Reset()
    {
        if (m_Blocks.size() > 1 || m_nSize != BLOCK_UNITS) {
            m_Blocks.clear();
            m_nSize = 0;
        }
        m_nUsed = 0;
    }

private:
    enum : size_t { BLOCK_UNITS = 16384 };
    std::vector<std::unique_ptr<char16_t[]>> m_Blocks;
    size_t m_nSize = 0;
    size_t m_nUsed = 0;
};

#endif /* KP_COMPILER_PROBETABLE_H */
