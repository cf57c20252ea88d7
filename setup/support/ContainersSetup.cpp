/*
 * The setup build's container operations (see ContainersSetup.h).
 */
#include "ContainersSetup.h"

#include "ByteString.h"

#include <cstdlib>
#include <cstring>

namespace kpsetup {

/* ---- CXLinkedList ------------------------------------------------------------------------- */

STListNode *StepBack(CXLinkedList &list)
{
    STListNode *pNode = list.GetCurrentNode();
    if (!pNode || !pNode->pPrev)
        return nullptr;
    list.MovePrevious();
    return list.GetCurrentNode();
}

// Header and payload share one malloc block, so the single free in FreeNode releases both.
STListNode *AllocNode(DWORD cbPayload) { return static_cast<STListNode *>(std::malloc(sizeof(STListNode) + cbPayload)); }

void FreeNode(STListNode *pNode) { std::free(pNode); }

STListRun DetachRun(CXLinkedList &list, CXLinkedList &first, CXLinkedList &end)
{
    STListRun run = {nullptr, nullptr, 0};
    CXLinkedList taken;
    // The nodes pass through a temporary list only so that its head, tail and count can be read
    // off into the run.
    CXLinkedList::SpliceOut(taken, list, first, end);
    run.pFirst = taken.GetHead();
    run.pLast = taken.GetTail();
    run.nCount = taken.GetCount();
    /* The run is the caller's now: the temporary header must not free it. */
    taken.Detach();
    return run;
}

void FreeRun(STListRun &run)
{
    // The walk ends at the count or at a null link, whichever comes first, and reads the next link
    // before the node holding it is freed.
    for (STListNode *p = run.pFirst; p && run.nCount > 0; run.nCount--) {
        STListNode *pNext = p->pNext;
        FreeNode(p);
        p = pNext;
    }
    // Clearing the run makes a second FreeRun on it do nothing.
    run = {nullptr, nullptr, 0};
}

void VectorConstructIterator(void *pElements, size_t cb, int n, void (*pfn)(void *))
{
    auto *p = static_cast<BYTE *>(pElements);
    for (int i = 0; i < n; ++i)
        pfn(p + static_cast<size_t>(i) * cb);
}

void VectorDestructIterator(void *pElements, size_t cb, int n, void (*pfn)(void *))
{
    auto *p = static_cast<BYTE *>(pElements);
    // The test comes before the decrement: n = 3 visits 2, 1, 0, and n of 0 or less visits
    // nothing.
    for (int i = n; i-- > 0;)
        pfn(p + static_cast<size_t>(i) * cb);
}

/* ---- CXItemArray -------------------------------------------------------------------------- */

void RemoveAtCompact(CXItemArray &array, int i)
{
    array.RemoveAt(i, 1);
    // Strictly greater: with a growth step of 8 and a capacity of 20, a removal that leaves 12
    // items keeps the storage, one that leaves 11 compacts it.
    if (static_cast<DWORD>(array.GetCapacity() - array.GetCount()) > array.GetGrowBy())
        array.Compact();
}

/* ---- The table keyed by shared texts ---------------------------------------------------- */

namespace {

/* A key word is a handle's content pointer: UTF-16 text with its byte length in the header. */
DWORD cbKey(UINT_PTR key)
{
    // The key's bits are laid into an empty handle just to read the length, without touching the
    // reference count.
    CXSharedString view;
    std::memcpy(view.pvSlot(), &key, sizeof(key));
    DWORD cb = view.cbLength();
    std::memset(view.pvSlot(), 0, sizeof(key)); /* a view holds no reference */
    return cb;
}

// Multiplies by 31 and adds each 16-bit unit, low byte first, wrapping at 32 bits: "AB" gives 65 *
// 31 + 66 = 2081. A null key and an empty text both hash to 0.
DWORD HashKeyText(UINT_PTR key)
{
    const auto *p = reinterpret_cast<const BYTE *>(key);
    DWORD cb = p ? cbKey(key) : 0, h = 0;
    for (DWORD i = 0; i + 1 < cb; i += 2)
        h = h * 31 + static_cast<DWORD>(p[i] | p[i + 1] << 8);
    return h;
}

// Tells equal (0) from different (1) and gives no order. Null and empty texts are equal, in step
// with their common hash, and memcmp is never handed a null pointer.
int CompareKeyText(UINT_PTR stored, UINT_PTR key)
{
    const DWORD cbA = stored ? cbKey(stored) : 0, cbB = key ? cbKey(key) : 0;
    if (cbA != cbB)
        return 1;
    return cbA != 0 && std::memcmp(reinterpret_cast<const void *>(stored), reinterpret_cast<const void *>(key), cbA) != 0;
}

UINT_PTR KeyWord(const CXSharedString &key) { return reinterpret_cast<UINT_PTR>(key.pvHandle()); }

void DropKey(UINT_PTR key)
{
    if (key)
        CXByteString::ReleaseText(reinterpret_cast<void *>(key));
}

} // namespace

CXSharedKeyTable::CXSharedKeyTable(DWORD nMinEntries) { Reset(nMinEntries, false); }

CXSharedKeyTable::~CXSharedKeyTable() { RemoveAll(); }

// Must use the same hash as FindPosition, or an entry placed by this value could not be found
// again.
DWORD CXSharedKeyTable::HashOfEntry(const STHashEntry &entry) const { return HashKeyText(entry.key); }

DWORD CXSharedKeyTable::BucketOfKey(const CXSharedString &key) const
{
    return m_nBuckets != 0 ? BucketOf(HashKeyText(KeyWord(key))) : 0;
}

long CXSharedKeyTable::FindPosition(UINT_PTR key, DWORD *pBucket) const
{
    // On this path the bucket is left unwritten, which is why callers start it at 0.
    if (m_nCount == 0 || m_pBuckets == nullptr)
        return -1;
    const DWORD b = BucketOf(HashKeyText(key));
    *pBucket = b;
    // Chain links are 1-based with 0 as the end: link 5 means m_pEntries[4], and the answer is 4.
    for (DWORD n = m_pBuckets[b]; n != 0; n = m_pEntries[n - 1].dwNext)
        if (CompareKeyText(m_pEntries[n - 1].key, key) == 0)
            return static_cast<long>(n - 1);
    return -1;
}

int CXSharedKeyTable::Set(const CXSharedString &key, UINT_PTR value)
{
    const UINT_PTR word = KeyWord(key);
    DWORD b = 0;
    const long p = FindPosition(word, &b);
    if (p >= 0) {
        m_pEntries[p].value = value;
        return 1;
    }
    if (!InsertWord(word, value, HashKeyText(word)))
        return 0;
    // The reference is taken only once the entry exists, so a failed insertion leaves the key's
    // count as it was.
    if (word)
        CXByteString::AddRef(reinterpret_cast<void *>(word));
    return 1;
}

int CXSharedKeyTable::Find(const CXSharedString &key, UINT_PTR *pValue) const
{
    DWORD b = 0;
    const long p = FindPosition(KeyWord(key), &b);
    if (p < 0)
        return 0;
    // A null pValue turns the call into a plain test for presence.
    if (pValue)
        *pValue = m_pEntries[p].value;
    return 1;
}

int CXSharedKeyTable::Remove(const CXSharedString &key)
{
    DWORD b = 0;
    const long p = FindPosition(KeyWord(key), &b);
    if (p < 0)
        return 0;
    // The key is read out before the entry joins the free list, and its reference is dropped only
    // after the chain no longer leads to it.
    const UINT_PTR stored = m_pEntries[p].key;
    Unlink(static_cast<DWORD>(p), b);
    DropKey(stored);
    return 1;
}

void CXSharedKeyTable::RemoveAll()
{
    if (m_nCount == 0)
        return;
    // Used and free entries can be mixed, so the scan covers the whole capacity, not just the
    // first m_nCount positions.
    for (DWORD p = 0; p < m_nEntryCapacity; ++p)
        if (m_pEntries[p].dwPrev != HASH_ENTRY_FREE)
            DropKey(m_pEntries[p].key);
    Reset(7, true);
}

} // namespace kpsetup
