/*
 * CXMapiTable: a CEMAPI table read whole into memory, with a cursor over the cached rows and an
 * optional filter applied on the device side while fetching.
 *
 * Fetch reads the table up front (one row-count-sized read when the count may be asked, else
 * batches of up to 65535 rows), so cursor moves are array steps without CEMAPI calls.  The
 * cursor runs from -1 (before the first row) to the row count (past the last); AtEnd holds at
 * both ends.  Filter values compare wide texts through the virtual machine's text service,
 * ignoring case and marks, and other values as numbers; a row lacking a filtered column fails.
 */
#ifndef KP_MESSAGING_MAPITABLE_H
#define KP_MESSAGING_MAPITABLE_H

#include "MapiAccess.h"

#include <vector>

enum : DWORD {
    MAPI_TABLE_COUNTABLE = 1, /* the row count may be asked from the table */
    MAPI_TABLE_FILTERED = 2,  /* the device-side filter is active */
};

/* One cached entry identifier: size and bytes (the array owns nothing of the rows). */
struct STEntryIdRef {
    DWORD cb;
    const BYTE *pb;
};

class CXMapiTable : public CXRefCounted {
public:
    CXMapiTable(IMAPITable *pTable, DWORD dwFlag, CXError *pError);
    ~CXMapiTable() override;

    void Attach(IMAPITable *pTable, DWORD dwFlag);
    /* Forgets the table, rows, cursor, filter and flags without releasing anything: whoever
     * calls it has taken them over first. */
    void Reset();

    int SetColumns(SPropTagArray *pTags);
    int Restrict(SRestriction *pRestriction);
    int GetRowCount(ULONG *pulCount);
    int Fetch(ULONG ulMaximum);
    int FetchEntryIds(ULONG ulMaximum);

    ULONG RowCount() const { return m_pRows ? m_pRows->cRows : 0; }
    const SRow *Row(ULONG i) const { return i < RowCount() ? &m_pRows->aRow[i] : nullptr; }
    const SRow *RowClamped(LONG i) const;
    const SPropValue *FindProp(LONG i, ULONG ulTag) const;

    void First() { Move(0); }
    void Next();
    void Previous();
    void Last() { Move(RowCount() ? static_cast<LONG>(RowCount()) - 1 : 0); }
    int AtEnd() const;
    LONG Cursor() const { return m_nCursor; }
    const SRow *CurrentRow() const { return RowClamped(m_nCursor); }
    int CurrentEntryId(CXSharedString &s);
    /* One {size, bytes} pair per cached row that has an entry identifier, from malloc; the
     * caller frees it.  0 when there is no table or no memory. */
    int EntryIdArray(STEntryIdRef **ppArray, ULONG *pnCount) const;
    void RemoveRow(ULONG i);
    /* The index of the column whose property identifier is the tag's, in the first cached row;
     * -1 when there is no row or no such column. */
    LONG ColumnIndexById(ULONG ulTag) const;
    /* Removes the first cached row with this entry identifier.  The cursor keeps its place: a
     * row removed before it moves it back one; the row under it leaves it between its
     * neighbours, so that Next reads the follower and Previous the predecessor. */
    void RemoveRowByEntryId(const SBinary &entry);

    int AddFilterValue(const SPropValue &value);
    int MatchesFilter(const SRow &row) const;
    void ApplyFilter(SRowSet *pRows) const;
    void ClearFilter();

    IMAPITable *Table() const { return m_pTable; }
    SRowSet *Rows() const { return m_pRows; }
    DWORD Flags() const { return m_dwFlags; }
    ULONG FilterCount() const { return static_cast<ULONG>(m_filter.size()); }
    void FreeRows();

private:
    void Move(LONG nCursor);
    int Merge(SRowSet *pBatch);

    CXError *m_pError;
    IMAPITable *m_pTable = nullptr;
    SRowSet *m_pRows = nullptr;
    LONG m_nCursor = 0;
    bool m_bBetween = false; /* the cursor's row was removed: m_nCursor is its follower */
    CXSharedString m_entryCache;
    std::vector<SPropValue> m_filter;
    DWORD m_dwFlags = 0;
};

#endif /* KP_MESSAGING_MAPITABLE_H */
