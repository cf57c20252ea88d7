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
 *
 * Most words are ASCII, and for those the scanner asks by the bytes it scanned, before any
 * widening: a second table keeps words of up to MAX_ASCII_BYTES bytes in the slot itself, as
 * three zero-padded 64-bit words, so that a lookup is one multiply-shift hash and three
 * compares.  The two tables never answer for one another (an ASCII word is only ever asked for
 * by its bytes), so their keys cannot be confused.
 *
 * Before either, an ASCII word whose shape no key of the table has (ReservedWordCode.h) is
 * answered 0 at once: most identifiers are, and they then cost neither a probe nor a slot.  The
 * memo follows the table it is told of (FollowTable) and takes its shapes again whenever it is
 * cleared, the table's entries or the text service may have changed since.
 */
#ifndef KP_COMPILER_RESERVEDWORDMEMO_H
#define KP_COMPILER_RESERVEDWORDMEMO_H

#include "frontend/ReservedWordCode.h"
#include "vmtree.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    /* Forgets every answer, keeping the storage for the next parse; takes the table's shapes
     * again (it or the text service may have changed). */
    void Clear();
    /* The reserved-word table whose shapes rule words out: a table ReservedWordCode reads, or
     * null for none (any other reader); forgets every answer. */
    void FollowTable(const void *pTable);
    size_t nEntries() const { return m_nEntries + m_nAsciiEntries; }

    enum : size_t { MAX_ASCII_BYTES = 24 };
    static_assert(size_t(STAsciiKeyShapes::MAX_BYTES) >= size_t(MAX_ASCII_BYTES),
                  "the shapes answer for every word the table of bytes keeps");
    /* The same for an ASCII word of n bytes (1 to MAX_ASCII_BYTES) by its bytes. */
    [[gnu::always_inline]] bool bFindAscii(const char *pWord, size_t n, int *pnCode) const
    {
        if (m_bShapesKnown && !m_shapes.bMayHold(pWord, n)) {
            *pnCode = 0;
            return true;
        }
        if (!m_nAsciiSlots)
            return false;
        STAsciiKey key;
        key.Load(pWord, n);
        const size_t nMask = m_nAsciiSlots - 1;
        for (size_t i = key.nSlot(m_nAsciiShift);; i = (i + 1) & nMask) {
            const STAsciiSlot &slot = m_pAsciiSlots[i];
            if (slot.nLength == 0)
                return false;
            if (slot.key.bEquals(key)) {
                *pnCode = slot.nCode;
                return true;
            }
        }
    }
    void AddAscii(const char *pWord, size_t n, int nCode);

private:
    struct STSlot {
        uint32_t nHash;
        uint32_t nOffset; /* of the text in m_pTexts */
        uint16_t nLength; /* 0: the slot is free */
        int32_t nCode;
    };
    bool bGrowSlots();

    /* An ASCII word's bytes, zero-padded: words of different lengths differ in some byte, since
     * a word holds no NUL. */
    struct STAsciiKey {
        uint64_t a[3];
        /* n is 1 to MAX_ASCII_BYTES; reads only the n bytes, through overlapping loads. */
        void Load(const char *pWord, size_t n)
        {
            a[1] = a[2] = 0;
            if (n < 4) {
                const auto *pb = reinterpret_cast<const unsigned char *>(pWord);
                a[0] = uint64_t(pb[0]) | uint64_t(pb[n >> 1]) << (8 * (n >> 1)) | uint64_t(pb[n - 1]) << (8 * (n - 1));
            } else if (n <= 8) {
                a[0] = uint64_t(nLoad32(pWord)) | uint64_t(nLoad32(pWord + n - 4)) << (8 * (n - 4));
            } else if (n <= 16) {
                a[0] = nLoad64(pWord);
                a[1] = nLoad64(pWord + n - 8) >> (8 * (16 - n));
            } else {
                a[0] = nLoad64(pWord);
                a[1] = nLoad64(pWord + 8);
                a[2] = nLoad64(pWord + n - 8) >> (8 * (24 - n));
            }
        }
        static uint32_t nLoad32(const char *p)
        {
            uint32_t n;
            std::memcpy(&n, p, sizeof n);
            return n;
        }
        static uint64_t nLoad64(const char *p)
        {
            uint64_t n;
            std::memcpy(&n, p, sizeof n);
            return n;
        }
        bool bEquals(const STAsciiKey &o) const { return ((a[0] ^ o.a[0]) | (a[1] ^ o.a[1]) | (a[2] ^ o.a[2])) == 0; }
        size_t nSlot(unsigned nShift) const
        {
            const uint64_t h = (a[0] ^ (a[1] * 0x9E3779B97F4A7C15ull) ^ (a[2] * 0xC2B2AE3D27D4EB4Full)) * 0xD6E8FEB86659FD93ull;
            return size_t(h >> nShift);
        }
    };
    struct STAsciiSlot {
        STAsciiKey key;
        int32_t nCode;
        uint32_t nLength; /* 0: the slot is free */
    };
    bool bGrowAsciiSlots();

    STSlot *m_pSlots = nullptr;
    size_t m_nSlots = 0; /* a power of two, or 0 */
    size_t m_nEntries = 0;
    WCHAR *m_pTexts = nullptr;
    size_t m_nTextUnits = 0;
    size_t m_nTextCapacity = 0;
    STAsciiSlot *m_pAsciiSlots = nullptr;
    size_t m_nAsciiSlots = 0; /* a power of two, or 0 */
    unsigned m_nAsciiShift = 64; /* 64 - log2(m_nAsciiSlots): the hash's top bits index */
    size_t m_nAsciiEntries = 0;
    const void *m_pShapesTable = nullptr;
    bool m_bShapesKnown = false;
    STAsciiKeyShapes m_shapes = {};
};

#endif /* KP_COMPILER_RESERVEDWORDMEMO_H */
