/*
 * CXHashTable and CXHashTableCore (see HashTable.h).
 *
 * Entries are addressed by 1-based indexes so that 0 can end a chain; a free entry is marked
 * by an all-ones previous word.  Growth keeps every entry in place and only rebuilds the
 * chains; shrinking first moves the entries above the new capacity into free places below it.
 */
#include "HashTable.h"

#include <cstdlib>
#include <cstring>

/* Bucket counts: primes roughly doubling, each about halfway between two powers of two so
 * that a modulus spreads keys that differ in their high bits. */
const DWORD gadwHashPrimes[29] = {
    17u,        53u,        97u,        193u,       389u,       769u,        1543u,       3079u,
    6151u,      12289u,     24593u,     49157u,     98317u,     196613u,    393241u,     786433u,
    1572869u,   3145739u,   6291469u,   12582917u,  25165843u,  50331653u,   100663319u,  201326611u,
    402653189u, 805306457u, 1610612741u, 3221225473u, 4294967291u,
};

namespace {

// Half the bucket count, rounded down: 17 buckets give 8 entries, 53 give 26. The load factor
// therefore never exceeds one half at any size.
DWORD nEntriesOf(DWORD nIndex) { return gadwHashPrimes[nIndex] / 2; }

/* Chains positions nFrom..nTo-1 (0-based) into a free list ending in 0. */
void ChainFree(STHashEntry *p, DWORD nFrom, DWORD nTo)
{
    // Links are 1-based while i is 0-based, so i + 2 names the following position. For positions 8
    // to 25, entry 8 gets next 10 and entry 25 gets 0.
    for (DWORD i = nFrom; i < nTo; ++i) {
        p[i].dwPrev = HASH_ENTRY_FREE;
        p[i].dwNext = i + 1 < nTo ? i + 2 : 0;
        p[i].key = 0;
        p[i].value = 0;
    }
}

} // namespace

// Releases the two blocks only; whatever the key or value words point to stays with the caller.
CXHashTableBase::~CXHashTableBase() { FreeStorage(); }

// Leaves m_nCount and m_nPrimeIndex alone, so Reset can still start from the former size.
void CXHashTableBase::FreeStorage()
{
    std::free(m_pEntries);
    std::free(m_pBuckets);
    m_pEntries = nullptr;
    m_pBuckets = nullptr;
    m_nEntryCapacity = 0;
    SetBucketCount(0);
    m_dwFreeHead = 0;
}

// Drops all entries. Without bRelease the search starts at the current size, so the table can only
// keep its size or get larger. With a fresh table, n = 7 takes 17 buckets and 8 entries, while n =
// 9 takes 53 and 26.
void CXHashTableBase::Reset(DWORD n, bool bRelease)
{
    if (bRelease) {
        m_nCount = 0;
        m_nPrimeIndex = 0;
    }
    /* A table that kept its size would otherwise lose its blocks here. */
    FreeStorage();
    m_nCount = 0;
    while (m_nPrimeIndex + 1 < HASH_PRIME_COUNT && nEntriesOf(m_nPrimeIndex) < n)
        ++m_nPrimeIndex;
    DWORD nEntries = nEntriesOf(m_nPrimeIndex);
    m_pEntries = static_cast<STHashEntry *>(std::malloc(static_cast<size_t>(nEntries) * sizeof(STHashEntry)));
    if (!m_pEntries)
        return;
    // Zeroed because a bucket of 0 is an empty chain.
    m_pBuckets = static_cast<DWORD *>(std::calloc(gadwHashPrimes[m_nPrimeIndex], sizeof(DWORD)));
    if (!m_pBuckets) {
        // Both blocks exist or neither does; with neither, Grow refuses and insertions answer 0.
        FreeStorage();
        return;
    }
    ChainFree(m_pEntries, 0, nEntries);
    m_nEntryCapacity = nEntries;
    SetBucketCount(gadwHashPrimes[m_nPrimeIndex]);
    m_dwFreeHead = nEntries ? 1 : 0;
}

// Expects every entry in use, as InsertWord ensures by calling it only with an empty free list:
// everything from position m_nCount upward is overwritten as free.
int CXHashTableBase::Grow()
{
    if (!m_pEntries || m_nPrimeIndex + 1 >= HASH_PRIME_COUNT)
        return 0;
    DWORD nIndex = m_nPrimeIndex + 1;
    DWORD nEntries = nEntriesOf(nIndex);
    void *pEntries = std::realloc(m_pEntries, static_cast<size_t>(nEntries) * sizeof(STHashEntry));
    if (!pEntries)
        return 0;
    m_pEntries = static_cast<STHashEntry *>(pEntries);
    /* Until the buckets follow, the table keeps its old size inside the larger block. */
    void *pBuckets = std::realloc(m_pBuckets, static_cast<size_t>(gadwHashPrimes[nIndex]) * sizeof(DWORD));
    if (!pBuckets)
        return 0;
    m_pBuckets = static_cast<DWORD *>(pBuckets);
    // Going from 8 to 26 entries, positions 8 to 25 become the free list and its head is index 9.
    ChainFree(m_pEntries, m_nCount, nEntries);
    m_dwFreeHead = m_nCount < nEntries ? m_nCount + 1 : 0;
    m_nEntryCapacity = nEntries;
    // Must precede Rehash, which clears this many buckets and takes each bucket number from this
    // count.
    SetBucketCount(gadwHashPrimes[nIndex]);
    m_nPrimeIndex = nIndex;
    Rehash();
    return 1;
}

void CXHashTableBase::Rehash()
{
    // Entries do not move here, and the links of free entries are left alone, so the free list
    // survives. Each entry is pushed at the head of its chain, so afterwards higher positions come
    // first within a bucket.
    if (!m_pBuckets)
        return;
    std::memset(m_pBuckets, 0, static_cast<size_t>(m_nBuckets) * sizeof(DWORD));
    DWORD nSeen = 0;
    for (DWORD i = 0; i < m_nEntryCapacity && nSeen < m_nCount; ++i) {
        STHashEntry &e = m_pEntries[i];
        if (e.dwPrev == HASH_ENTRY_FREE)
            continue;
        DWORD b = BucketOf(HashOfEntry(e));
        e.dwPrev = 0;
        e.dwNext = m_pBuckets[b];
        if (e.dwNext)
            m_pEntries[e.dwNext - 1].dwPrev = i + 1;
        m_pBuckets[b] = i + 1;
        ++nSeen;
    }
}

// Does not look for an equal key: a duplicate gets its own entry in front of the older one and is
// the first found, until a rehash reorders the chain by position.
int CXHashTableBase::InsertWord(UINT_PTR key, UINT_PTR value, DWORD dwHash)
{
    (void)dwHash;
    if (m_dwFreeHead == 0 && !Grow())
        return 0;
    DWORD n = m_dwFreeHead;
    // Taken only after Grow, since reallocation may move the entry array.
    STHashEntry &e = m_pEntries[n - 1];
    m_dwFreeHead = e.dwNext;
    e.key = key;
    e.value = value;
    /* The bucket is taken after a possible growth, from the new bucket count. */
    DWORD b = BucketOf(HashOfEntry(e));
    e.dwPrev = 0;
    e.dwNext = m_pBuckets[b];
    if (e.dwNext)
        m_pEntries[e.dwNext - 1].dwPrev = n;
    m_pBuckets[b] = n;
    ++m_nCount;
    return 1;
}

void CXHashTableBase::Unlink(DWORD nPosition, DWORD nBucket)
{
    // nBucket must be the bucket of this entry's key; it is used when the entry is first in its
    // chain. The neighbours are joined before the entry's own links are overwritten for the free
    // list.
    STHashEntry &e = m_pEntries[nPosition];
    if (e.dwNext)
        m_pEntries[e.dwNext - 1].dwPrev = e.dwPrev;
    if (e.dwPrev)
        m_pEntries[e.dwPrev - 1].dwNext = e.dwNext;
    else
        m_pBuckets[nBucket] = e.dwNext;
    e.dwPrev = HASH_ENTRY_FREE;
    e.dwNext = m_dwFreeHead;
    // The freed place becomes the head, so the next insertion reuses it first.
    m_dwFreeHead = nPosition + 1;
    --m_nCount;
}

// Moves entries from the top down into the lowest free places. Bucket heads are not updated, so
// lookups need a Rehash afterwards.
void CXHashTableBase::Compact(DWORD m)
{
    DWORD nFree = 0; /* the lowest free position, moving upward only */
    for (DWORD p = m_nEntryCapacity; p-- > m;) {
        STHashEntry &e = m_pEntries[p];
        if (e.dwPrev == HASH_ENTRY_FREE)
            continue;
        while (nFree < m && m_pEntries[nFree].dwPrev != HASH_ENTRY_FREE)
            ++nFree;
        if (nFree >= m)
            break; /* cannot happen while the count fits below m */
        m_pEntries[nFree] = e;
        // Neighbours are redirected to the new place. A neighbour that is itself moved later
        // carries the corrected link along in its copy.
        if (e.dwPrev)
            m_pEntries[e.dwPrev - 1].dwNext = nFree + 1;
        if (e.dwNext)
            m_pEntries[e.dwNext - 1].dwPrev = nFree + 1;
        e.dwPrev = HASH_ENTRY_FREE;
    }
    DWORD dwLast = 0;
    // Walking upward while pushing puts the highest free place at the head: with positions 3 and 6
    // free, the head is 7, then 4, then 0.
    for (DWORD i = 0; i < m; ++i) {
        if (m_pEntries[i].dwPrev != HASH_ENTRY_FREE)
            continue;
        m_pEntries[i].dwNext = dwLast;
        dwLast = i + 1;
    }
    m_dwFreeHead = dwLast;
}

// The entries in use must fit in the new capacity, half the bucket count at nIndex.
int CXHashTableBase::ShrinkTo(DWORD nIndex)
{
    DWORD m = nEntriesOf(nIndex);
    Compact(m);
    void *pEntries = std::realloc(m_pEntries, static_cast<size_t>(m) * sizeof(STHashEntry));
    if (!pEntries)
        return 0;
    m_pEntries = static_cast<STHashEntry *>(pEntries);
    m_nEntryCapacity = m;
    void *pBuckets = std::realloc(m_pBuckets, static_cast<size_t>(gadwHashPrimes[nIndex]) * sizeof(DWORD));
    if (!pBuckets) {
        /* The old, larger bucket array still serves: chains are rebuilt over its old count. */
        Rehash();
        return 0;
    }
    m_pBuckets = static_cast<DWORD *>(pBuckets);
    SetBucketCount(gadwHashPrimes[nIndex]);
    m_nPrimeIndex = nIndex;
    Rehash();
    return 1;
}

/* ---- Core build --------------------------------------------------------------------------- */

CXHashTableCore::CXHashTableCore(DWORD nMinEntries) { Reset(nMinEntries, false); }

DWORD CXHashTableCore::HashKey16(const UINT_PTR *pKey) { return static_cast<WORD>(*pKey); }

// Ignores the bits above the low 16, just as HashKey16 does; a replacement pair must likewise give
// equal keys equal hashes.
int CXHashTableCore::CompareKey16(const UINT_PTR *pStoredKey, const UINT_PTR *pKey)
{
    return static_cast<WORD>(*pStoredKey) != static_cast<WORD>(*pKey);
}

int CXHashTableCore::Insert(const UINT_PTR *pKey, const UINT_PTR *pValue)
{
    return InsertWord(*pKey, *pValue, 0);
}

// pValue may be null to test for presence only, and is left untouched when the key is absent.
int CXHashTableCore::Find(const UINT_PTR *pKey, UINT_PTR *pValue) const
{
    if (m_nCount == 0 || !m_pBuckets)
        return 0;
    for (DWORD n = m_pBuckets[BucketOf(m_pfnHash(pKey))]; n; n = m_pEntries[n - 1].dwNext) {
        const STHashEntry &e = m_pEntries[n - 1];
        if (m_pfnCompare(&e.key, pKey) == 0) {
            if (pValue)
                *pValue = e.value;
            return 1;
        }
    }
    return 0;
}

/* ---- Extensions build --------------------------------------------------------------------- */

CXHashTable::CXHashTable(DWORD nMinEntries) { Reset(nMinEntries, false); }

int CXHashTable::Insert(UINT_PTR key, UINT_PTR value) { return InsertWord(key, value, 0); }

// The bucket is handed back so that Remove can unlink without hashing again. It is not written
// when the table is empty.
long CXHashTable::FindPosition(UINT_PTR key, DWORD *pBucket) const
{
    if (m_nCount == 0 || !m_pBuckets)
        return -1;
    DWORD b = BucketOf(m_pfnHash(key));
    if (pBucket)
        *pBucket = b;
    for (DWORD n = m_pBuckets[b]; n; n = m_pEntries[n - 1].dwNext)
        if (m_pfnCompare(m_pEntries[n - 1].key, key) == 0)
            return static_cast<long>(n - 1);
    return -1;
}

int CXHashTable::Remove(UINT_PTR key, UINT_PTR *pValue, UINT_PTR *pKey)
{
    DWORD b = 0;
    long p = FindPosition(key, &b);
    if (p < 0)
        return 0;
    if (pValue)
        *pValue = m_pEntries[p].value;
    if (pKey)
        *pKey = m_pEntries[p].key;
    Unlink(static_cast<DWORD>(p), b);
    // Shrinking moves entries, which would make a running enumeration by position skip some, so it
    // is held off until none is open.
    if (m_nEnumerations || m_nPrimeIndex == 0)
        return 1;
    // The threshold lies well below the growth point to avoid resizing back and forth. A table of
    // 97 buckets shrinks at 12 entries or fewer (53 / 4 = 13), whereas 53 buckets grow only at the
    // 27th entry.
    if (m_nCount < gadwHashPrimes[m_nPrimeIndex - 1] / 4)
        return Shrink();
    return 1;
}

int CXHashTable::Shrink()
{
    if (m_nPrimeIndex == 0 || !m_pEntries)
        return 0;
    DWORD nIndex = m_nPrimeIndex - 1;
    // Goes down several sizes at once if the count allows; the strict comparison leaves at least
    // one free entry in each smaller size accepted.
    while (nIndex > 0 && m_nCount < gadwHashPrimes[nIndex - 1] / 2)
        --nIndex;
    return ShrinkTo(nIndex);
}

int CXHashTable::NextEntry(DWORD *pCursor, bool bRemove, UINT_PTR *pValue, UINT_PTR *pKey)
{
    // A zero cursor opens the enumeration, and running off the end closes it. A caller that stops
    // early must call EndEnumeration, or Remove will no longer shrink the table.
    if (*pCursor == 0)
        ++m_nEnumerations;
    DWORD p = *pCursor;
    while (p < m_nEntryCapacity && m_pEntries[p].dwPrev == HASH_ENTRY_FREE)
        ++p;
    if (p >= m_nEntryCapacity) {
        *pCursor = p;
        EndEnumeration();
        return 0;
    }
    STHashEntry &e = m_pEntries[p];
    if (pValue)
        *pValue = e.value;
    if (pKey)
        *pKey = e.key;
    // Unlinks directly rather than through Remove, so no shrink runs and the positions still to be
    // visited stay put.
    if (bRemove)
        Unlink(p, BucketOf(m_pfnHash(e.key)));
    *pCursor = p + 1;
    return 1;
}

void CXHashTable::RemoveAll(DWORD n)
{
    if (m_nCount == 0)
        return;
    // Goes back to the smallest size that holds n entries; 0 counts as 7, giving 17 buckets. An
    // already empty table returns earlier and keeps its size.
    Reset(n ? n : 7, true);
}

// The index is the position plus one, which is also what NextEntry leaves in its cursor for the
// entry just returned.
int CXHashTable::SetValueAt(DWORD nIndex, UINT_PTR value, UINT_PTR *pOld)
{
    if (nIndex < 1 || nIndex > m_nEntryCapacity)
        return 0;
    if (pOld)
        *pOld = m_pEntries[nIndex - 1].value;
    m_pEntries[nIndex - 1].value = value;
    return 1;
}

int CXHashTable::SetKeyAt(DWORD nIndex, UINT_PTR key, UINT_PTR *pOld)
{
    if (nIndex < 1 || nIndex > m_nEntryCapacity)
        return 0;
    if (pOld)
        *pOld = m_pEntries[nIndex - 1].key;
    // The entry stays in its present chain, so the new key should hash to the same bucket;
    // otherwise lookups miss it until the next Rehash.
    m_pEntries[nIndex - 1].key = key;
    return 1;
}
