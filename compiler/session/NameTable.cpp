/*
 * The name table (see NameTable.h).
 */
#include "session/NameTable.h"

#include "KeptMemory.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

size_t Length(const WCHAR *psz)
{
    size_t n = 0;
    while (psz && psz[n])
        ++n;
    return n;
}

bool Equal(const WCHAR *a, const WCHAR *b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

/* A bare entry (NewEntry): its own heap block, and a block of texts apart.  An entry that
 * Insert made, its texts after it, lies in the table's blocks and goes with them. */
void FreeBareEntry(CXNameEntry *pEntry)
{
    std::free(const_cast<WCHAR *>(pEntry->key.m_pszNormalised));
    pEntry->~CXNameEntry();
    std::free(pEntry);
}

/* A block of entries holds this many bytes of entries (a larger one is made for a longer name):
 * a unit of a few dozen declared names fits in the first block, which Clear keeps. */
constexpr size_t kcbEntryBlock = 4096;
/* A block starts with the link to the older block, which keeps the entries after it aligned. */
constexpr size_t kcbBlockHeader = alignof(std::max_align_t);
constexpr size_t kEntryAlign = alignof(CXNameEntry);

size_t RoundToEntryAlign(size_t cb) { return (cb + kEntryAlign - 1) & ~(kEntryAlign - 1); }

/* Writes the key's two texts, of the lengths given, at the destination: the normalised text,
 * then the written text, each ended by a zero. */
void WriteKeyTexts(WCHAR *pBlock, const WCHAR *pszNormalised, size_t nNormalised, const WCHAR *pszText, size_t nText)
{
    std::memcpy(pBlock, pszNormalised, nNormalised * sizeof(WCHAR));
    pBlock[nNormalised] = 0;
    if (nText)
        std::memcpy(pBlock + nNormalised + 1, pszText, nText * sizeof(WCHAR));
    pBlock[nNormalised + 1 + nText] = 0;
}

/* The last change stamp handed out; tables of several threads draw from it. */
std::atomic<DWORD> gnLastChangeStamp{0};

} // namespace

CXNameTable *CXNameTable::New(DWORD nBuckets)
{
    if (nBuckets == 0)
        return nullptr;
    CXNameTable *pTable = new (std::nothrow) CXNameTable;
    if (!pTable)
        return nullptr;
    pTable->m_ppBuckets = static_cast<CXNameEntry **>(std::calloc(nBuckets, sizeof(CXNameEntry *)));
    if (!pTable->m_ppBuckets) {
        delete pTable;
        return nullptr;
    }
    pTable->m_nBuckets = nBuckets;
    return pTable;
}

void CXNameTable::Delete(CXNameTable *pTable) { delete pTable; }

CXNameTable::~CXNameTable()
{
    Clear();
    ReleaseEntryBlocks(false);
    std::free(m_ppBuckets);
}

void *CXNameTable::pEntryRoom(size_t cb)
{
    if (static_cast<size_t>(m_pRoomEnd - m_pRoom) < cb) {
        const size_t cbEntries = cb > kcbEntryBlock ? cb : kcbEntryBlock;
        void *pBlock = std::malloc(kcbBlockHeader + cbEntries);
        if (!pBlock)
            return nullptr;
        *static_cast<void **>(pBlock) = m_pEntryBlocks;
        m_pEntryBlocks = pBlock;
        m_pRoom = static_cast<BYTE *>(pBlock) + kcbBlockHeader;
        m_pRoomEnd = m_pRoom + cbEntries;
        KeepPoisoned(m_pRoom, cbEntries);
    }
    /* The room not yet handed out is poisoned under the sanitizer, so that an entry's texts
     * read past their end, or an entry read after the Clear that dropped it, are reported. */
    void *p = m_pRoom;
    TakeUnpoisoned(p, cb);
    m_pRoom += cb;
    return p;
}

void CXNameTable::ReleaseEntryBlocks(bool bKeepFirst)
{
    void *pBlock = m_pEntryBlocks;
    void *pKept = nullptr;
    while (pBlock) {
        void *pOlder = *static_cast<void **>(pBlock);
        /* The oldest block, the last of the list, is kept: it is one of the standard size
         * unless its first name was longer than a block. */
        if (bKeepFirst && !pOlder)
            pKept = pBlock;
        else
            std::free(pBlock);
        pBlock = pOlder;
    }
    m_pEntryBlocks = pKept;
    m_pRoom = pKept ? static_cast<BYTE *>(pKept) + kcbBlockHeader : nullptr;
    m_pRoomEnd = pKept ? m_pRoom + kcbEntryBlock : nullptr;
    if (pKept)
        KeepPoisoned(m_pRoom, kcbEntryBlock);
}

DWORD CXNameTable::Hash(const WCHAR *pszNormalised)
{
    DWORD h = 0;
    for (const WCHAR *p = pszNormalised; p && *p; ++p)
        h = (h * 63 + *p) & 0xFFFF;
    return h;
}

CXNameEntry **CXNameTable::BucketOf(const WCHAR *pszNormalised) const
{
    return &m_ppBuckets[Hash(pszNormalised) % m_nBuckets];
}

CXNameEntry **CXNameTable::Bucket(CXNameKey *pKey)
{
    const WCHAR *pszNormalised = pKey->Normalised();
    m_qwFirstUnits |= FirstUnitBit(pszNormalised);
    return BucketOf(pszNormalised);
}

int CXNameTable::CopyKey(CXNameKey *pDst, CXNameKey *pSrc)
{
    const WCHAR *pszNormalised = pSrc->Normalised();
    size_t nNormalised = Length(pszNormalised), nText = Length(pSrc->Text());
    size_t cb = (nNormalised + nText + 2) * sizeof(WCHAR);
    WCHAR *pBlock = static_cast<WCHAR *>(std::realloc(const_cast<WCHAR *>(pDst->m_pszNormalised), cb));
    if (!pBlock)
        return 0;
    WriteKeyTexts(pBlock, pszNormalised, nNormalised, pSrc->Text(), nText);
    pDst->m_pszNormalised = pBlock;
    pDst->m_pszText = pBlock + nNormalised + 1;
    return 1;
}

CXNameEntry *CXNameTable::NewEntry(CXNameKey *pKey)
{
    void *pMemory = std::calloc(1, sizeof(CXNameEntry));
    if (!pMemory)
        return nullptr;
    CXNameEntry *pEntry = new (pMemory) CXNameEntry{};
    pEntry->nVisibleUntil = INT_MAX;
    if (!CopyKey(&pEntry->key, pKey)) {
        pEntry->~CXNameEntry();
        std::free(pMemory);
        return nullptr;
    }
    ++m_nBareEntries;
    return pEntry;
}

CXNameEntry *CXNameTable::NewEntryWithKey(CXNameKey *pKey)
{
    /* The entry and its texts together, in the table's blocks: a declared name cost two
     * allocations and two releases otherwise, then one of each. */
    const WCHAR *pszNormalised = pKey->Normalised();
    const size_t nNormalised = Length(pszNormalised), nText = Length(pKey->Text());
    const size_t cb = RoundToEntryAlign(sizeof(CXNameEntry) + (nNormalised + nText + 2) * sizeof(WCHAR));
    void *pMemory = pEntryRoom(cb);
    if (!pMemory)
        return nullptr;
    CXNameEntry *pEntry = new (pMemory) CXNameEntry{};
    pEntry->nVisibleUntil = INT_MAX;
    pEntry->bKeyInEntry = true;
    auto *pBlock = reinterpret_cast<WCHAR *>(pEntry + 1);
    WriteKeyTexts(pBlock, pszNormalised, nNormalised, pKey->Text(), nText);
    pEntry->key.m_pszNormalised = pBlock;
    pEntry->key.m_pszText = pBlock + nNormalised + 1;
    return pEntry;
}

void CXNameTable::Grow()
{
    const DWORD nNew = m_nBuckets * 2;
    auto **ppNew = static_cast<CXNameEntry **>(std::calloc(nNew, sizeof(CXNameEntry *)));
    if (!ppNew)
        return;
    /* Each new chain gets its entries appended at its tail, in the old chains' order, so two
     * entries of one name (always in one old chain and one new chain) keep their order. */
    auto **ppTails = static_cast<CXNameEntry ***>(std::malloc(nNew * sizeof(CXNameEntry **)));
    if (!ppTails) {
        std::free(ppNew);
        return;
    }
    for (DWORD i = 0; i < nNew; ++i)
        ppTails[i] = &ppNew[i];
    for (DWORD i = 0; i < m_nBuckets; ++i) {
        CXNameEntry *pEntry = m_ppBuckets[i];
        while (pEntry) {
            CXNameEntry *pNext = pEntry->pNext;
            const DWORD b = Hash(pEntry->key.m_pszNormalised) % nNew;
            pEntry->pNext = nullptr;
            *ppTails[b] = pEntry;
            ppTails[b] = &pEntry->pNext;
            pEntry = pNext;
        }
    }
    std::free(ppTails);
    std::free(m_ppBuckets);
    m_ppBuckets = ppNew;
    m_nBuckets = nNew;
}

void CXNameTable::NoteChange()
{
    DWORD nStamp = gnLastChangeStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    if (nStamp == 0) /* 0 is the stamp of a table never changed */
        nStamp = gnLastChangeStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    m_nChangeStamp = nStamp;
}

CXNameEntry *CXNameTable::Insert(CXNameKey *pKey)
{
    if (m_nCount >= m_nBuckets * NAME_TABLE_GROW_LOAD)
        Grow();
    CXNameEntry *pEntry = NewEntryWithKey(pKey);
    if (!pEntry)
        return nullptr;
    CXNameEntry **ppBucket = Bucket(pKey);
    pEntry->pNext = *ppBucket;
    *ppBucket = pEntry;
    ++m_nCount;
    NoteChange();
    return pEntry;
}

CXNameEntry *CXNameTable::Find(CXNameKey *pKey, CXNameEntry ***pppLink)
{
    if (!pKey || !pKey->Text() || !pKey->Text()[0])
        return nullptr;
    const WCHAR *pszNormalised = pKey->Normalised();
    if (pppLink) {
        m_qwFirstUnits |= FirstUnitBit(pszNormalised);
    } else if (!(m_qwFirstUnits & FirstUnitBit(pszNormalised))) {
        m_pFoundLast = nullptr;
        return nullptr;
    }
    CXNameEntry **ppLink = BucketOf(pszNormalised);
    CXNameEntry *pEntry = *ppLink;
    while (pEntry && !Equal(pEntry->key.m_pszNormalised, pszNormalised)) {
        ppLink = &pEntry->pNext;
        pEntry = pEntry->pNext;
    }
    if (pppLink)
        *pppLink = ppLink;
    m_pFoundLast = pEntry;
    return pEntry;
}

CXNameEntry *CXNameTable::Next(CXNameEntry ***pppLink)
{
    CXNameEntry *pCurrent = pppLink && *pppLink ? **pppLink : m_pFoundLast;
    if (!pCurrent) {
        m_pFoundLast = nullptr;
        return nullptr;
    }
    CXNameEntry **ppLink = &pCurrent->pNext;
    CXNameEntry *pEntry = pCurrent->pNext;
    while (pEntry && !Equal(pEntry->key.m_pszNormalised, pCurrent->key.m_pszNormalised)) {
        ppLink = &pEntry->pNext;
        pEntry = pEntry->pNext;
    }
    if (pppLink)
        *pppLink = ppLink;
    m_pFoundLast = pEntry;
    return pEntry;
}

void CXNameTable::Clear()
{
    /* The chains are walked only for bare entries, which have blocks of their own. */
    for (DWORD i = 0; m_nBareEntries && i < m_nBuckets; ++i) {
        for (CXNameEntry *pEntry = m_ppBuckets[i]; pEntry;) {
            CXNameEntry *pNext = pEntry->pNext;
            if (!pEntry->bKeyInEntry)
                FreeBareEntry(pEntry);
            pEntry = pNext;
        }
    }
    m_nBareEntries = 0;
    std::memset(m_ppBuckets, 0, m_nBuckets * sizeof(CXNameEntry *));
    ReleaseEntryBlocks(true);
    m_nCount = 0;
    m_qwFirstUnits = 0;
    m_pFoundLast = nullptr;
    NoteChange();
}
