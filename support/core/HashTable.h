/*
 * CXHashTable: keys to values in one array of fixed-size entries chained by 1-based indexes,
 * with bucket counts taken from a fixed list of primes.
 *
 * The whole table is two heap blocks (entries and buckets) that grow and shrink by
 * reallocation; the entry array always has room for half as many entries as there are
 * buckets, and a table grows only when an insertion finds every entry in use.  Two builds of
 * the type exist, sharing the sizing rules, the free list and the chaining:
 *   - CXHashTableCore, the compiler's build: keys and values are passed by address and the
 *     hash and compare functions receive key addresses; it never removes single entries;
 *   - CXHashTable, the extensions build: keys and values are words passed by value; it adds
 *     removal with shrinking, enumeration, in-place replacement and emptying.
 * A key word is pointer-sized so that it can hold a text pointer; values are pointer-sized for
 * the same reason.
 */
#ifndef KP_HASHTABLE_H
#define KP_HASHTABLE_H

#include "windows.h"

/* One entry: previous (0xFFFFFFFF = free, 0 = first of its chain, else a 1-based index), next
 * (1-based, 0 ends the chain or the free list), the key word and the value word. */
struct STHashEntry {
    DWORD dwPrev;
    DWORD dwNext;
    UINT_PTR key;
    UINT_PTR value;
};

enum : DWORD { HASH_ENTRY_FREE = 0xFFFFFFFFu };

/* The sizes a table may take: bucket counts in order; each size holds half as many entries. */
extern const DWORD gadwHashPrimes[29];
enum : DWORD { HASH_PRIME_COUNT = 29 };

/* What both builds share: the storage, the free list, growth, rehashing and compaction. */
class CXHashTableBase {
public:
    virtual ~CXHashTableBase();

    DWORD GetCount() const { return m_nCount; }
    DWORD GetBucketCount() const { return m_nBuckets; }
    DWORD GetEntryCapacity() const { return m_nEntryCapacity; }
    DWORD GetPrimeIndex() const { return m_nPrimeIndex; }
    DWORD GetFreeHead() const { return m_dwFreeHead; }
    const STHashEntry *GetEntries() const { return m_pEntries; }
    const DWORD *GetBuckets() const { return m_pBuckets; }

    /* Sizes the table for at least n entries; with bRelease the table first forgets its
     * entries and its size.  A table without storage afterwards is one the heap refused. */
    void Reset(DWORD n, bool bRelease);
    /* One size up; 0 when the heap refuses or no larger size exists. */
    int Grow();
    /* Rebuilds every chain from the entries in use. */
    virtual void Rehash();

    CXHashTableBase(const CXHashTableBase &) = delete;
    CXHashTableBase &operator=(const CXHashTableBase &) = delete;

protected:
    CXHashTableBase() = default;

    virtual DWORD HashOfEntry(const STHashEntry &entry) const = 0;

    /* Takes the free head and links it at the head of the key's chain; 0 when full and
     * unable to grow. */
    int InsertWord(UINT_PTR key, UINT_PTR value, DWORD dwHash);
    /* Marks an entry free and unlinks it from its chain (position 0-based). */
    void Unlink(DWORD nPosition, DWORD nBucket);
    /* Brings every entry in use below the capacity m and rebuilds the free list. */
    void Compact(DWORD m);
    int ShrinkTo(DWORD nIndex);
    void FreeStorage();
    void SetBucketCount(DWORD n)
    {
        m_nBuckets = n;
        m_uBucketReciprocal = n ? UINT64_MAX / n + 1 : 0;
    }

    /* The bucket of a hash: the hash modulo the bucket count.  A lookup would otherwise spend
     * much of its time in the division, so the remainder is taken by two multiplications with
     * the count's 64-bit reciprocal, kept next to the count; for 32-bit hashes and counts the
     * result is exactly the remainder. */
    DWORD BucketOf(DWORD dwHash) const
    {
        __extension__ typedef unsigned __int128 UINT128;
        const uint64_t uFraction = m_uBucketReciprocal * dwHash;
        return static_cast<DWORD>((static_cast<UINT128>(uFraction) * m_nBuckets) >> 64);
    }

    STHashEntry *m_pEntries = nullptr;
    DWORD m_nEntryCapacity = 0;
    DWORD m_dwFreeHead = 0;
    DWORD *m_pBuckets = nullptr;
    DWORD m_nBuckets = 0;
    DWORD m_nCount = 0;
    DWORD m_nEnumerations = 0;
    DWORD m_nPrimeIndex = 0;
    uint64_t m_uBucketReciprocal = 0; /* ceil(2^64 / bucket count), see BucketOf */
};

/* The compiler's build: keys and values by address. */
class CXHashTableCore : public CXHashTableBase {
public:
    typedef DWORD (*PFN_HASH)(const UINT_PTR *pKey);
    typedef int (*PFN_COMPARE)(const UINT_PTR *pStoredKey, const UINT_PTR *pKey); /* 0 = equal */

    explicit CXHashTableCore(DWORD nMinEntries = 7);

    void SetFunctions(PFN_COMPARE pfnCompare, PFN_HASH pfnHash)
    {
        m_pfnCompare = pfnCompare;
        m_pfnHash = pfnHash;
    }
    int Insert(const UINT_PTR *pKey, const UINT_PTR *pValue);
    int Find(const UINT_PTR *pKey, UINT_PTR *pValue) const;

    /* The defaults for 16-bit keys: the key's value, and nonzero when the keys differ. */
    static DWORD HashKey16(const UINT_PTR *pKey);
    static int CompareKey16(const UINT_PTR *pStoredKey, const UINT_PTR *pKey);

protected:
    DWORD HashOfEntry(const STHashEntry &entry) const override { return m_pfnHash(&entry.key); }

private:
    PFN_COMPARE m_pfnCompare = CompareKey16;
    PFN_HASH m_pfnHash = HashKey16;
};

/* The extensions build: keys and values by value. */
class CXHashTable : public CXHashTableBase {
public:
    typedef DWORD (*PFN_HASH)(UINT_PTR key);
    typedef int (*PFN_COMPARE)(UINT_PTR storedKey, UINT_PTR key); /* 0 = equal */

    explicit CXHashTable(DWORD nMinEntries = 7);

    void SetCompareFunction(PFN_COMPARE pfn) { m_pfnCompare = pfn; }
    void SetHashFunction(PFN_HASH pfn) { m_pfnHash = pfn; }
    PFN_COMPARE GetCompareFunction() const { return m_pfnCompare; }
    PFN_HASH GetHashFunction() const { return m_pfnHash; }

    int Insert(UINT_PTR key, UINT_PTR value);
    /* 1 with the stored value and key written where addresses are given, else 0. */
    int Find(UINT_PTR key, UINT_PTR *pValue, UINT_PTR *pKey) const
    {
        const STHashEntry *pEntry = EntryOf(key);
        if (!pEntry)
            return 0;
        if (pValue)
            *pValue = pEntry->value;
        if (pKey)
            *pKey = pEntry->key;
        return 1;
    }
    /* Address of the stored value, null when absent. */
    UINT_PTR *Lookup(UINT_PTR key)
    {
        const STHashEntry *pEntry = EntryOf(key);
        return pEntry ? &m_pEntries[pEntry - m_pEntries].value : nullptr;
    }
    /* 0 when absent; else 1, or the shrink's result when one ran. */
    int Remove(UINT_PTR key, UINT_PTR *pValue, UINT_PTR *pKey);
    /* Enumeration by position: start with *pCursor = 0; 0 when the enumeration has ended. */
    int NextEntry(DWORD *pCursor, bool bRemove, UINT_PTR *pValue, UINT_PTR *pKey);
    void EndEnumeration()
    {
        if (m_nEnumerations)
            --m_nEnumerations;
    }
    int Shrink();
    void RemoveAll(DWORD n);
    /* In-place replacement at a 1-based index; 0 outside 1..capacity. */
    int SetValueAt(DWORD nIndex, UINT_PTR value, UINT_PTR *pOld);
    int SetKeyAt(DWORD nIndex, UINT_PTR key, UINT_PTR *pOld);

    static DWORD HashWord(UINT_PTR key) { return static_cast<DWORD>(key); }
    static int CompareWord(UINT_PTR a, UINT_PTR b) { return a != b; }

protected:
    DWORD HashOfEntry(const STHashEntry &entry) const override { return m_pfnHash(entry.key); }

private:
    /* 0-based position of the key's entry, or -1; its bucket in *pBucket. */
    long FindPosition(UINT_PTR key, DWORD *pBucket) const;

    /* The key's entry, null when absent.  Lookups are the table's hot path: with the table's
     * own word functions (the usual case) the chain is walked right here, in the caller, with
     * the hash and the comparison written out; other functions are called through the
     * table's pointers by FindPosition. */
    const STHashEntry *EntryOf(UINT_PTR key) const
    {
        if (m_pfnHash != HashWord || m_pfnCompare != CompareWord) {
            const long nPosition = FindPosition(key, nullptr);
            return nPosition < 0 ? nullptr : &m_pEntries[nPosition];
        }
        if (m_nCount == 0 || !m_pBuckets)
            return nullptr;
        for (DWORD n = m_pBuckets[BucketOf(HashWord(key))]; n; n = m_pEntries[n - 1].dwNext)
            if (m_pEntries[n - 1].key == key)
                return &m_pEntries[n - 1];
        return nullptr;
    }

    PFN_COMPARE m_pfnCompare = CompareWord;
    PFN_HASH m_pfnHash = HashWord;
};

#endif /* KP_HASHTABLE_H */
