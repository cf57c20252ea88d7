/*
 * CXChainedMap: keys to values with one CXLinkedList per bucket and a prime bucket count.
 *
 * The map is a base: a derived class supplies the hash of a key and the key comparison (the
 * defaults compare and hash the key word itself).  It grows to the first prime from twice its
 * bucket count when it holds 3 entries per bucket and, after a removal, shrinks to the first
 * prime from half its bucket count, never below 43, when it holds fewer entries than buckets.
 * Keys and values are pointer-sized words so that a key may point to a text; the four text
 * hash functions below serve such maps.
 */
#ifndef KP_CHAINEDMAP_H
#define KP_CHAINEDMAP_H

#include "LinkedList.h"

/* The payload of a bucket node. */
struct STMapPair {
    UINT_PTR key;
    UINT_PTR value;
};

class CXChainedMap {
public:
    explicit CXChainedMap(int nBuckets);
    virtual ~CXChainedMap();

    /* The two operations a derived map supplies. */
    virtual DWORD Hash(UINT_PTR key) const { return static_cast<DWORD>(key); }
    virtual int KeysEqual(UINT_PTR storedKey, UINT_PTR key) const { return storedKey == key; }

    void SetLoadFactors(int nHigh, int nLow)
    {
        m_nHighFactor = nHigh;
        m_nLowFactor = nLow;
    }
    /* 0 when the heap refuses the node. */
    int Insert(UINT_PTR key, UINT_PTR value);
    int InsertNoGrow(UINT_PTR key, UINT_PTR value);
    int Find(UINT_PTR key, UINT_PTR *pValue, UINT_PTR *pKey);
    int FindConst(UINT_PTR key, UINT_PTR *pValue, UINT_PTR *pKey) const;
    int Remove(UINT_PTR key);
    int RemoveNoShrink(UINT_PTR key);
    void PopNext(int *pnBucket, UINT_PTR *pValue, UINT_PTR *pKey);
    void Rehash(int n);
    void GrowIfNeeded();
    void ShrinkIfNeeded();
    void RemoveAll();
    /* Deletes the bucket array with every entry; the map then has no bucket and no entry
     * (lookups answer 0) until Rehash gives it buckets again. */
    void FreeBuckets();

    int GetCount() const { return m_nCount; }
    int GetBucketCount() const { return m_nBuckets; }
    /* Bucket i (0 <= i < GetBucketCount()), for walking a bucket with a cursor copy. */
    const CXLinkedList &GetBucket(int i) const { return m_pBuckets[i]; }

    CXChainedMap(const CXChainedMap &) = delete;
    CXChainedMap &operator=(const CXChainedMap &) = delete;

private:
    static CXLinkedList *NewBuckets(int n);
    static void DeleteBuckets(CXLinkedList *pBuckets);
    CXLinkedList &BucketOf(UINT_PTR key) const;

    int m_nHighFactor = 3;
    int m_nLowFactor = 1;
    int m_nBuckets = 0;
    CXLinkedList *m_pBuckets = nullptr;
    int m_nCount = 0;
};

/* Hashes of text keys: sums of the units (8-bit units taken as signed); 0 for null or empty. */
DWORD nHashSumW(const WCHAR *psz);
DWORD nHashSumA(const char *psz);
DWORD nHashSumNoCaseW(const WCHAR *psz);
DWORD nHashSumNoCaseA(const char *psz);

#endif /* KP_CHAINEDMAP_H */
