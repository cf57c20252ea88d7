/*
 * CXReservedWordMemo: the reserved-word answers of one parse, by the word's exact text.
 *
 * Every identifier-shaped word of a source goes through the reserved-word table, whose lookup
 * normalises the word through the text service (case and accents folded) and hashes the result:
 * a few hundred instructions a word, and a routine names the same few thousand words over and
 * over.  The memo keeps each answer under the word's exact UTF-16 text, so that a word seen
 * before costs one hash of its text and one compare.  The answer only depends on the table and
 * the text service, which do not change within a parse; the parser context forgets the memo
 * whenever its source or its table changes.
 *
 * The memo is an open-addressed table of at most MAX_ENTRIES words of at most MAX_UNITS units,
 * their texts one after the other in one buffer.  It only speeds things up: a word it cannot
 * hold (too long, the memo full, the heap refusing) is looked up in the table as before.
 */
#ifndef KP_COMPILER_RESERVEDWORDMEMO_H
#define KP_COMPILER_RESERVEDWORDMEMO_H

#include "vmtree.h"

#include <cstddef>
#include <cstdint>

class CXReservedWordMemo {
public:
    enum : size_t { MAX_UNITS = 48, MAX_ENTRIES = 32768 };

    CXReservedWordMemo() = default;
    ~CXReservedWordMemo();
    CXReservedWordMemo(const CXReservedWordMemo &) = delete;
    CXReservedWordMemo &operator=(const CXReservedWordMemo &) = delete;

    /* The hash of the word's n units (the key of Find and Add). */
    static uint32_t nHash(const WCHAR *pszWord, size_t n);
    /* The answer kept for the word, or false when it has none. */
    bool bFind(const WCHAR *pszWord, size_t n, uint32_t nHash, int *pnCode) const;
    /* Keeps the answer when there is room (nothing happens otherwise). */
    void Add(const WCHAR *pszWord, size_t n, uint32_t nHash, int nCode);
    /* Forgets every answer, keeping the storage for the next parse. */
    void Clear();
    size_t nEntries() const { return m_nEntries; }

private:
    struct STSlot {
        uint32_t nHash;
        uint32_t nOffset; /* of the text in m_pTexts */
        uint16_t nLength; /* 0: the slot is free */
        int32_t nCode;
    };
    bool bGrowSlots();

    STSlot *m_pSlots = nullptr;
    size_t m_nSlots = 0; /* a power of two, or 0 */
    size_t m_nEntries = 0;
    WCHAR *m_pTexts = nullptr;
    size_t m_nTextUnits = 0;
    size_t m_nTextCapacity = 0;
};

#endif /* KP_COMPILER_RESERVEDWORDMEMO_H */
