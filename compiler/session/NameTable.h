/*
 * CXNameTable: a chained hash table of names compared in their normalised form, with a code
 * and a payload per entry.  The keyword tables (109 buckets) and the compile context's name
 * table (53 buckets) are instances.
 *
 * New entries go to the front of their bucket, so a name inserted twice is found by its later
 * entry.  The table owns its entries and their text blocks, not their payloads.  The hash runs
 * over the normalised text: h = (h * 63 + c) & 0xFFFF, bucket = h mod bucket count.
 *
 * Each change of the entries (an insertion, a clear) gives the table a new change stamp, drawn
 * from one count of the process, so that whoever remembers an answer of a table (the resolution
 * cache, for a name the table does not hold) can tell it still stands: the same stamp means the
 * same table with the same entries.
 *
 * A table that holds NAME_TABLE_GROW_LOAD entries a bucket on average doubles its bucket
 * array (a symbol table of thousands of names would otherwise walk long chains); entries of one
 * name keep their order, later first, which Find and Next rely on.  When the heap refuses the
 * larger array the table simply stays as it was.
 *
 * The table also keeps a mark of the first normalised unit (modulo 64) of every name it may hold,
 * so that a name no entry can begin like is answered missing without hashing it and dividing
 * for its bucket: a name met for the first time is looked up in the two small tables of special
 * identifiers, which nearly every name misses.  A name is marked as its entry is linked, that
 * is when its bucket is asked (Insert, or a caller linking an entry itself) or a lookup is given
 * a link (at which a caller may link an entry); Clear forgets every mark.
 *
 * The entries Insert makes are carved from blocks the table owns, and Clear drops them all at
 * once: the compile context's table is cleared after every unit, and freeing its entries one by
 * one meant a walk of every chain through cold memory, and a heap block made and freed per
 * declared name.  The first block is kept for the next unit.  No entry is ever removed alone,
 * so nothing else needs them apart.  A bare entry (NewEntry) still has a heap block of its own,
 * which Clear frees.
 */
#ifndef KP_COMPILER_NAMETABLE_H
#define KP_COMPILER_NAMETABLE_H

#include "session/IdentifierKey.h"

enum : DWORD { NAME_TABLE_GROW_LOAD = 1 };

struct CXNameEntry {
    CXNameEntry *pNext;
    CXNameKey key;      /* one block: the normalised text, then the written text */
    DWORD dwKind;       /* symbol tables: the symbol kind */
    UINT_PTR uPayload;  /* symbol tables: the symbol; keyword tables: the token or kind code */
    WORD wKeywordId;    /* keyword tables */
    bool bKeyInEntry;   /* the key's block lies in the entry's own, after it (Insert) */
    /* Symbol tables: the last line at which this entry or an older entry of its name can be the
     * visible meaning (INT_MAX: any line), so a lookup stops where no older entry can answer. */
    int nVisibleUntil;
};

class CXNameTable {
public:
    /* A table with its zeroed bucket array, or null when the heap refuses. */
    static CXNameTable *New(DWORD nBuckets);
    /* Frees every entry with its text block, the bucket array and the table; nothing for null. */
    static void Delete(CXNameTable *pTable);

    virtual ~CXNameTable();
    /* A new unlinked entry holding a copy of the key (a block of its own), code and payload 0;
     * null when memory runs out.  The caller links it (Bucket) and counts it. */
    virtual CXNameEntry *NewEntry(CXNameKey *pKey);

    /* The key's bucket slot (its normalised text made when missing); the name is marked as one
     * the table may hold from then on. */
    CXNameEntry **Bucket(CXNameKey *pKey);
    /* The first entry of the key's normalised name, or null (also for a null or empty text,
     * without hashing); *pppLink receives the link that precedes it. */
    CXNameEntry *Find(CXNameKey *pKey, CXNameEntry ***pppLink = nullptr);
    /* The next entry of the current one's normalised name along the same chain, or null.  The
     * current entry is the one the link precedes (*pppLink), or without a link the cursor.  The
     * link moves to the slot that precedes the entry found (when none: the last entry visited's
     * own link), and the cursor to the entry found. */
    CXNameEntry *Next(CXNameEntry ***pppLink = nullptr);
    /* Creates an entry for the key, its texts in the entry's own block, and links it at the
     * head of its bucket. */
    CXNameEntry *Insert(CXNameKey *pKey);
    /* Frees every entry and its text block; the payloads are not touched. */
    void Clear();

    /* Copies the key's two texts into one block of the destination (reallocated when it has
     * one); 0 when the heap refuses (the destination is then unchanged).  Not for the key of an
     * entry Insert made, whose texts lie in the entry's block. */
    static int CopyKey(CXNameKey *pDst, CXNameKey *pSrc);
    static DWORD Hash(const WCHAR *pszNormalised);

    DWORD GetBucketCount() const { return m_nBuckets; }
    DWORD GetCount() const { return m_nCount; }
    /* The stamp of the entries as they are (never 0 once the table changed; see above). */
    DWORD GetChangeStamp() const { return m_nChangeStamp; }
    CXNameEntry *GetFoundLast() const { return m_pFoundLast; }

private:
    CXNameTable() = default;
    /* A new unlinked entry as NewEntry makes it, but with the key's texts after the entry in
     * one block. */
    CXNameEntry *NewEntryWithKey(CXNameKey *pKey);
    /* Room for an entry of cb bytes (a multiple of the entry's alignment) in the current
     * block, or in a new one; null when the heap refuses. */
    void *pEntryRoom(size_t cb);
    /* Frees the blocks of entries, all or all but the first (kept for the next entries). */
    void ReleaseEntryBlocks(bool bKeepFirst);
    /* Doubles the bucket array, relinking every entry in its chain order. */
    void Grow();
    /* Takes the next stamp of the process. */
    void NoteChange();
    /* The bucket slot of a normalised text, the name not marked. */
    CXNameEntry **BucketOf(const WCHAR *pszNormalised) const;
    /* The mark bit of a normalised text (a missing text hashes as an empty one). */
    static unsigned long long FirstUnitBit(const WCHAR *pszNormalised)
    {
        return 1ull << ((pszNormalised ? pszNormalised[0] : 0) & 63);
    }

    DWORD m_nBuckets = 0;
    DWORD m_nCount = 0;
    CXNameEntry *m_pFoundLast = nullptr;
    DWORD m_nChangeStamp = 0;
    DWORD m_dwReserved2 = 0;
    CXNameEntry **m_ppBuckets = nullptr;
    /* The blocks of entries, the newest first: each begins with the link to the older one. */
    void *m_pEntryBlocks = nullptr;
    BYTE *m_pRoom = nullptr;   /* the free room of the newest block, up to m_pRoomEnd */
    BYTE *m_pRoomEnd = nullptr;
    DWORD m_nBareEntries = 0;  /* bare entries made (NewEntry) since the last Clear */
    unsigned long long m_qwFirstUnits = 0; /* FirstUnitBit of every name marked since the last Clear */
};

#endif /* KP_COMPILER_NAMETABLE_H */
