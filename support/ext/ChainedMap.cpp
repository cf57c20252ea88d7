/*
 * CXChainedMap (see ChainedMap.h).  The bucket array is allocated with its element count in
 * the word before the first list, as an array of objects is, so that it can be freed without
 * knowing its size.  A new pair goes before its bucket's current node, so a bucket whose
 * cursor has not moved finds its most recent pair first.
 */
#include "ChainedMap.h"

#include "SystemHelpers.h"

#include <cctype>
#include <cstdlib>
#include <new>

namespace {

// Floor that ShrinkIfNeeded puts under the bucket count. A map built with fewer buckets is taken
// up to it by its first shrink: 11 buckets give 5, which is raised to 43.
constexpr int kMinShrunkBuckets = 43;

// A prime n is returned as it is. The raise to 1 comes before the cast, since a negative n would
// turn into a huge DWORD.
int nNextPrimeFrom(int n)
{
    if (n < 1)
        n = 1;
    while (!IsPrime(static_cast<DWORD>(n)))
        ++n;
    return n;
}

} // namespace

// The lists are built by placement new in a malloc block, so the array must go back through
// DeleteBuckets and never through delete[].
CXLinkedList *CXChainedMap::NewBuckets(int n)
{
    void *pBlock = std::malloc(sizeof(size_t) * 2 + sizeof(CXLinkedList) * static_cast<size_t>(n));
    if (!pBlock)
        return nullptr;
    /* Two words keep the lists aligned; the count sits right before the first list. */
    static_cast<size_t *>(pBlock)[1] = static_cast<size_t>(n);
    CXLinkedList *pLists = reinterpret_cast<CXLinkedList *>(static_cast<size_t *>(pBlock) + 2);
    for (int i = 0; i < n; ++i)
        new (&pLists[i]) CXLinkedList(sizeof(STMapPair));
    return pLists;
}

void CXChainedMap::DeleteBuckets(CXLinkedList *pLists)
{
    if (!pLists)
        return;
    // Two words back lies the address that malloc returned; the second of them holds the element
    // count.
    size_t *pWords = reinterpret_cast<size_t *>(pLists) - 2;
    for (size_t i = pWords[1]; i-- > 0;)
        pLists[i].~CXLinkedList();
    std::free(pWords);
}

// The count is used as given and not rounded to a prime. With no buckets, asked for or to be had,
// the map is still usable: the next Insert tries to allocate some.
CXChainedMap::CXChainedMap(int nBuckets)
{
    if (nBuckets <= 0)
        return;
    m_pBuckets = NewBuckets(nBuckets);
    if (m_pBuckets)
        m_nBuckets = nBuckets;
}

CXChainedMap::~CXChainedMap() { DeleteBuckets(m_pBuckets); }

// Needs at least one bucket, as the modulo would divide by zero otherwise; the callers test
// m_nBuckets first.
CXLinkedList &CXChainedMap::BucketOf(UINT_PTR key) const
{
    return m_pBuckets[Hash(key) % static_cast<DWORD>(m_nBuckets)];
}

// Growing comes first so that the pair goes straight into the final array. With 43 buckets and the
// default factor 3, the insertion that finds 129 entries moves the map to 89 buckets.
int CXChainedMap::Insert(UINT_PTR key, UINT_PTR value)
{
    GrowIfNeeded();
    return InsertNoGrow(key, value);
}

// Equal keys are not looked for: inserting a key twice stores two pairs and counts both.
int CXChainedMap::InsertNoGrow(UINT_PTR key, UINT_PTR value)
{
    if (m_nBuckets <= 0)
        return 0;
    STMapPair pair = {key, value};
    if (!BucketOf(key).Insert(&pair, TRUE))
        return 0;
    ++m_nCount;
    return 1;
}

// Walks with the list's own cursor and leaves it on the match, which RemoveNoShrink relies on. The
// outputs stay untouched on a miss. The stored key can differ from the one asked for when a
// derived KeysEqual compares contents.
int CXChainedMap::Find(UINT_PTR key, UINT_PTR *pValue, UINT_PTR *pKey)
{
    if (m_nBuckets <= 0)
        return 0;
    CXLinkedList &list = BucketOf(key);
    for (void *p = list.Seek(0); p; p = list.Next()) {
        const STMapPair *pPair = static_cast<const STMapPair *>(p);
        if (KeysEqual(pPair->key, key)) {
            if (pValue)
                *pValue = pPair->value;
            if (pKey)
                *pKey = pPair->key;
            return 1;
        }
    }
    return 0;
}

int CXChainedMap::FindConst(UINT_PTR key, UINT_PTR *pValue, UINT_PTR *pKey) const
{
    if (m_nBuckets <= 0)
        return 0;
    // Follows the nodes directly, so the bucket's cursor stays where it was.
    for (STListNode *pNode = BucketOf(key).GetHead(); pNode; pNode = pNode->pNext) {
        const STMapPair *pPair = static_cast<const STMapPair *>(CXLinkedList::PayloadOf(pNode));
        if (KeysEqual(pPair->key, key)) {
            if (pValue)
                *pValue = pPair->value;
            if (pKey)
                *pKey = pPair->key;
            return 1;
        }
    }
    return 0;
}

int CXChainedMap::RemoveNoShrink(UINT_PTR key)
{
    if (!Find(key, nullptr, nullptr))
        return 0;
    // Find has just left this bucket's cursor on the pair, so nothing that moves the cursor may
    // come between the two calls.
    BucketOf(key).RemoveCurrent();
    --m_nCount;
    return 1;
}

int CXChainedMap::Remove(UINT_PTR key)
{
    if (!RemoveNoShrink(key))
        return 0;
    ShrinkIfNeeded();
    return 1;
}

// The caller starts *pnBucket at 0 and passes it on from call to call. The index stays on a bucket
// until that is empty. When nothing is left only the value is set to 0, so callers should go by
// the count.
void CXChainedMap::PopNext(int *pnBucket, UINT_PTR *pValue, UINT_PTR *pKey)
{
    for (; *pnBucket < m_nBuckets; ++*pnBucket) {
        CXLinkedList &list = m_pBuckets[*pnBucket];
        if (list.GetCount() == 0)
            continue;
        const STMapPair *pPair = static_cast<const STMapPair *>(list.Seek(0));
        if (pValue)
            *pValue = pPair->value;
        if (pKey)
            *pKey = pPair->key;
        list.RemoveCurrent();
        --m_nCount;
        return;
    }
    if (pValue)
        *pValue = 0;
}

/* When the new array cannot be had the map keeps its buckets: it stays correct, only fuller. */
void CXChainedMap::Rehash(int n)
{
    if (n < 1 || n == m_nBuckets)
        return;
    CXLinkedList *pNew = NewBuckets(n);
    if (!pNew)
        return;
    // Taken beforehand because PopNext lowers m_nCount; a loop bounded by the member would stop
    // halfway.
    int nCount = m_nCount;
    int nBucket = 0;
    for (int i = 0; i < nCount; ++i) {
        STMapPair pair = {0, 0};
        PopNext(&nBucket, &pair.value, &pair.key);
        if (!pNew[Hash(pair.key) % static_cast<DWORD>(n)].Insert(&pair, TRUE))
            break; /* the heap refused a node: that pair is lost, the rest is kept */
    }
    DeleteBuckets(m_pBuckets);
    m_pBuckets = pNew;
    m_nBuckets = n;
    m_nCount = 0;
    for (int i = 0; i < n; ++i)
        m_nCount += pNew[i].GetCount();
}

void CXChainedMap::GrowIfNeeded()
{
    // Without buckets this reads 0 >= 0, so the first insertion allocates the array.
    if (m_nCount >= m_nBuckets * m_nHighFactor)
        Rehash(nNextPrimeFrom(2 * m_nBuckets));
}

void CXChainedMap::ShrinkIfNeeded()
{
    if (m_nCount >= m_nBuckets * m_nLowFactor)
        return;
    // From 101 buckets the half is 50 and the new count 53. From 43 the half gives 23, which is
    // raised to 43, and Rehash returns at once because the size is unchanged.
    int n = nNextPrimeFrom(m_nBuckets / 2);
    Rehash(n < kMinShrunkBuckets ? kMinShrunkBuckets : n);
}

// Empties the lists but keeps the bucket array at its size.
void CXChainedMap::RemoveAll()
{
    if (m_nCount == 0)
        return;
    for (int i = 0; i < m_nBuckets; ++i)
        m_pBuckets[i].RemoveAll();
    m_nCount = 0;
}

void CXChainedMap::FreeBuckets()
{
    if (!m_pBuckets)
        return;
    DeleteBuckets(m_pBuckets);
    m_pBuckets = nullptr;
    m_nBuckets = 0;
    m_nCount = 0;
}

// The order of the characters does not count: "ab" and "ba" both give 195 and share a bucket.
DWORD nHashSumW(const WCHAR *psz)
{
    DWORD n = 0;
    for (; psz && *psz; ++psz)
        n += *psz;
    return n;
}

DWORD nHashSumA(const char *psz)
{
    DWORD n = 0;
    // The explicit signed char makes the sum the same whether plain char is signed or not: byte
    // 0xE4 adds -28, modulo 2^32.
    for (; psz && *psz; ++psz)
        n += static_cast<DWORD>(static_cast<int>(static_cast<signed char>(*psz)));
    return n;
}

DWORD nHashSumNoCaseW(const WCHAR *psz)
{
    // The sum is kept in 16 bits and wraps at 65536, unlike the other three. A map hashing this
    // way needs a KeysEqual that ignores case too.
    WORD n = 0;
    for (; psz && *psz; ++psz)
        n = static_cast<WORD>(n + towupper(*psz));
    return n;
}

DWORD nHashSumNoCaseA(const char *psz)
{
    DWORD n = 0;
    // toupper is undefined for negative values other than EOF, hence the unsigned char going in;
    // the result is then sign-extended as in nHashSumA.
    for (; psz && *psz; ++psz)
        n += static_cast<DWORD>(static_cast<int>(static_cast<signed char>(std::toupper(static_cast<unsigned char>(*psz)))));
    return n;
}
