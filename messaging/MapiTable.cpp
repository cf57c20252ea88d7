/*
 * The table wrapper (see MapiTable.h).
 */
#include "MapiTable.h"

#include "ByteString.h"
#include "TextCompare.h"

#include <cstdlib>
#include <cstring>

namespace {

// Caches rows of a CEMAPI table and answers cursor, lookup and removal requests from that cache.
// Columns and restriction are set on the table first; Fetch then queries batches, drops the rows
// the filter rejects and merges the rest into one row set. Cursor moves, fetches and removals by
// identifier discard the cached entry identifier, which CurrentEntryId fills again on demand.
// Attach clears the filter, so filter values have to be added after it and before Fetch.
enum : ULONG { kBatchRows = 0xFFFF };
/* Ignore case and non-spacing marks, as the text service reads its flags. */
enum : DWORD { kCompareLoose = 3 };

// The type is taken from a alone, so both values must carry the same tag; MatchesFilter checks
// that first. Types not listed compare the 32-bit member l.
bool bSameValue(const SPropValue &a, const SPropValue &b)
{
    switch (PROP_TYPE(a.ulPropTag)) {
    case PT_UNICODE:
        return a.Value.lpszW && b.Value.lpszW && nVmCompareStrings(a.Value.lpszW, b.Value.lpszW, kCompareLoose) == 0;
    case PT_BOOLEAN:
        return (a.Value.b != 0) == (b.Value.b != 0);
    case PT_I2:
        return a.Value.i == b.Value.i;
    case PT_I8:
    case PT_SYSTIME:
        return a.Value.li.QuadPart == b.Value.li.QuadPart;
    case PT_BINARY:
        return a.Value.bin.cb == b.Value.bin.cb &&
               (a.Value.bin.cb == 0 || std::memcmp(a.Value.bin.lpb, b.Value.bin.lpb, a.Value.bin.cb) == 0);
    default:
        return a.Value.l == b.Value.l;
    }
}

} // namespace

CXMapiTable::CXMapiTable(IMAPITable *pTable, DWORD dwFlag, CXError *pError) : m_pError(pError)
{
    Attach(pTable, dwFlag);
}

CXMapiTable::~CXMapiTable()
{
    FreeRows();
    Attach(nullptr, 0);
    ClearFilter();
    m_entryCache.Release();
}

void CXMapiTable::Attach(IMAPITable *pTable, DWORD dwFlag)
{
    // The new table gains its reference before the old one loses its own, so attaching the table
    // already held cannot destroy it in between. Cached rows stay until FreeRows or the next
    // Fetch.
    if (pTable)
        pTable->AddRef();
    if (m_pTable)
        m_pTable->Release();
    m_pTable = pTable;
    m_dwFlags = (m_dwFlags & ~MAPI_TABLE_COUNTABLE) | (dwFlag & 1);
    ClearFilter();
}

void CXMapiTable::Reset()
{
    m_pTable = nullptr;
    m_pRows = nullptr;
    m_nCursor = 0;
    m_bBetween = false;
    // Unlike ClearFilter, this drops the values without freeing their copied texts.
    m_filter.clear();
    m_dwFlags &= ~(MAPI_TABLE_COUNTABLE | MAPI_TABLE_FILTERED);
}

void CXMapiTable::FreeRows()
{
    MapiFreeRows(m_pRows);
    m_pRows = nullptr;
    m_nCursor = 0;
    m_bBetween = false;
}

int CXMapiTable::SetColumns(SPropTagArray *pTags)
{
    if (!m_pTable)
        return 0;
    HRESULT hr = m_pTable->SetColumns(pTags, 0);
    // A warning is reported through MapiCheck as well, yet the method still answers 1; only a
    // failure code gives 0.
    if (hr != S_OK)
        MapiCheck(m_pError, m_pTable, hr);
    return !FAILED(hr);
}

int CXMapiTable::Restrict(SRestriction *pRestriction)
{
    if (!m_pTable)
        return 0;
    HRESULT hr = m_pTable->Restrict(pRestriction, 0);
    if (hr != S_OK)
        MapiCheck(m_pError, m_pTable, hr);
    return !FAILED(hr);
}

int CXMapiTable::GetRowCount(ULONG *pulCount)
{
    *pulCount = 0;
    return m_pTable && !FAILED(m_pTable->GetRowCount(0, pulCount));
}

/* Appends a filtered batch to the cache; the batch's rows move into the new set. */
int CXMapiTable::Merge(SRowSet *pBatch)
{
    // The first batch becomes the cache as it is, even when the filter left it without rows.
    if (!m_pRows) {
        m_pRows = pBatch;
        return 1;
    }
    ULONG nTotal = m_pRows->cRows + pBatch->cRows;
    void *p = nullptr;
    if (!gMapi.pfnAllocateBuffer || gMapi.pfnAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(nTotal)), &p) != S_OK || !p) {
        // The rejected batch is freed together with its rows, while the rows merged earlier stay
        // cached.
        MapiFreeRows(pBatch);
        return 0;
    }
    SRowSet *pMerged = static_cast<SRowSet *>(p);
    std::memcpy(pMerged->aRow, m_pRows->aRow, m_pRows->cRows * sizeof(SRow));
    std::memcpy(pMerged->aRow + m_pRows->cRows, pBatch->aRow, pBatch->cRows * sizeof(SRow));
    pMerged->cRows = nTotal;
    // Only the two outer blocks are freed. The property arrays now belong to the merged set, and
    // MapiFreeRows would free them too.
    MapiFreeBuffer(pBatch);
    MapiFreeBuffer(m_pRows);
    m_pRows = pMerged;
    return 1;
}

int CXMapiTable::Fetch(ULONG ulMaximum)
{
    if (ulMaximum == 0) {
        // With a filter the table's own count says nothing about how many rows will be kept, so
        // the fixed size is used instead.
        if ((m_dwFlags & MAPI_TABLE_COUNTABLE) && !(m_dwFlags & MAPI_TABLE_FILTERED)) {
            /* A count that cannot be read is a failure, not an empty table. */
            if (!GetRowCount(&ulMaximum)) {
                FreeRows();
                m_entryCache.Release();
                MapiCheck(m_pError, m_pTable, MAPI_E_CALL_FAILED);
                return 0;
            }
        } else {
            ulMaximum = kBatchRows;
        }
    }
    FreeRows();
    m_entryCache.Release();
    HRESULT hr = S_OK;
    if (ulMaximum && m_pTable) {
        SRowSet *pBatch = nullptr;
        hr = m_pTable->QueryRows(static_cast<LONG>(ulMaximum), 0, &pBatch);
        while (!FAILED(hr) && pBatch) {
            if (pBatch->cRows == 0) {
                MapiFreeBuffer(pBatch);
                break;
            }
            // Filtering comes before the merge so that RowCount counts kept rows only. With a
            // maximum of 10, a first batch of 10 that keeps 4 leads to a second query for 6.
            if (m_dwFlags & MAPI_TABLE_FILTERED)
                ApplyFilter(pBatch);
            if (!Merge(pBatch)) {
                MapiCheck(m_pError, m_pTable, MAPI_E_NOT_ENOUGH_MEMORY);
                return 0;
            }
            if (RowCount() >= ulMaximum)
                break;
            pBatch = nullptr;
            hr = m_pTable->QueryRows(static_cast<LONG>(ulMaximum - RowCount()), 0, &pBatch);
        }
    }
    m_nCursor = 0;
    m_bBetween = false;
    m_entryCache.Release();
    /* Rows that could not be read are a failure the caller reports, not fewer rows. */
    if (FAILED(hr))
        MapiCheck(m_pError, m_pTable, hr);
    return !FAILED(hr);
}

int CXMapiTable::FetchEntryIds(ULONG ulMaximum)
{
    SizedSPropTagArray(2, tags) = {2, {PR_OBJECT_TYPE, PR_ENTRYID}};
    if (!SetColumns(reinterpret_cast<SPropTagArray *>(&tags)))
        return 0;
    return Fetch(ulMaximum);
}

// With 3 cached rows, -1 gives row 0 and 7 gives row 2. CurrentRow therefore still answers a row
// when the cursor is off either end, and AtEnd is what tells the difference.
const SRow *CXMapiTable::RowClamped(LONG i) const
{
    ULONG n = RowCount();
    if (n == 0)
        return nullptr;
    if (i < 0)
        i = 0;
    return Row(static_cast<ULONG>(i) < n ? static_cast<ULONG>(i) : n - 1);
}

const SPropValue *CXMapiTable::FindProp(LONG i, ULONG ulTag) const
{
    const SRow *pRow = RowClamped(i);
    // The whole tag must match, type included, so a column returned with type PT_ERROR is not
    // found.
    for (ULONG k = 0; pRow && k < pRow->cValues; ++k)
        if (pRow->lpProps[k].ulPropTag == ulTag)
            return &pRow->lpProps[k];
    return nullptr;
}

void CXMapiTable::Move(LONG nCursor)
{
    m_bBetween = false;
    m_nCursor = nCursor;
    m_entryCache.Release();
}

void CXMapiTable::Next()
{
    // After the current row was removed, m_nCursor already points at its follower, so this step
    // only clears the flag. Otherwise the cursor stops at the row count: with 3 rows it goes from
    // 2 to 3 and stays there.
    if (m_bBetween)
        Move(m_nCursor);
    else if (m_nCursor < static_cast<LONG>(RowCount()))
        Move(m_nCursor + 1);
    else
        m_entryCache.Release();
}

void CXMapiTable::Previous()
{
    if (m_bBetween)
        Move(m_nCursor - 1);
    else if (m_nCursor >= 0)
        Move(m_nCursor - 1);
    else
        m_entryCache.Release();
}

int CXMapiTable::AtEnd() const
{
    return RowCount() == 0 || m_nCursor < 0 || m_nCursor >= static_cast<LONG>(RowCount());
}

int CXMapiTable::CurrentEntryId(CXSharedString &s)
{
    // The cache holds the identifier of the current cursor place, which is why Move has to release
    // it.
    if (!m_entryCache.bIsNull()) {
        s = m_entryCache;
        return 1;
    }
    const SPropValue *p = FindProp(m_nCursor, PR_ENTRYID);
    if (!p)
        return 0;
    if (PROP_TYPE(p->ulPropTag) != PT_BINARY || !MapiAssignBytes(m_entryCache, p->Value.bin.lpb, p->Value.bin.cb))
        return 0;
    s = m_entryCache;
    return 1;
}

int CXMapiTable::EntryIdArray(STEntryIdRef **ppArray, ULONG *pnCount) const
{
    *ppArray = nullptr;
    *pnCount = 0;
    if (!m_pTable)
        return 0;
    ULONG n = RowCount();
    // At least one element is allocated, so an empty table still gives a non-null array. The pairs
    // point into the cached rows and are valid only until those rows are freed. Rows without an
    // identifier are skipped, so array indexes can differ from row indexes.
    STEntryIdRef *pArray = static_cast<STEntryIdRef *>(std::malloc((n ? n : 1) * sizeof(STEntryIdRef)));
    if (!pArray)
        return 0;
    ULONG k = 0;
    for (ULONG i = 0; i < n; ++i) {
        const SPropValue *p = FindProp(static_cast<LONG>(i), PR_ENTRYID);
        if (p)
            pArray[k++] = {p->Value.bin.cb, p->Value.bin.lpb};
    }
    *ppArray = pArray;
    *pnCount = k;
    return 1;
}

void CXMapiTable::RemoveRow(ULONG i)
{
    if (i >= RowCount())
        return;
    MapiFreeBuffer(m_pRows->aRow[i].lpProps);
    // The later rows move down one slot; for the last row the size is zero. The cursor is not
    // adjusted here, which RemoveRowByEntryId does for itself.
    std::memmove(&m_pRows->aRow[i], &m_pRows->aRow[i + 1], (m_pRows->cRows - i - 1) * sizeof(SRow));
    m_pRows->cRows--;
}

LONG CXMapiTable::ColumnIndexById(ULONG ulTag) const
{
    const SRow *pRow = Row(0);
    if (!pRow)
        return -1;
    // Only the identifier part is compared, so a column whose first row holds an error value is
    // still found. Callers must check the type of each value.
    for (ULONG k = 0; k < pRow->cValues; ++k)
        if (PROP_ID(pRow->lpProps[k].ulPropTag) == PROP_ID(ulTag))
            return static_cast<LONG>(k);
    return -1;
}

void CXMapiTable::RemoveRowByEntryId(const SBinary &entry)
{
    LONG nColumn = ColumnIndexById(PR_ENTRYID);
    if (nColumn < 0)
        return;
    for (ULONG i = 0; i < RowCount(); ++i) {
        const SRow &row = m_pRows->aRow[i];
        if (static_cast<ULONG>(nColumn) >= row.cValues)
            continue;
        const SPropValue &v = row.lpProps[nColumn];
        if (PROP_TYPE(v.ulPropTag) != PT_BINARY || v.Value.bin.cb != entry.cb ||
            (entry.cb && std::memcmp(v.Value.bin.lpb, entry.lpb, entry.cb) != 0))
            continue;
        RemoveRow(i);
        m_entryCache.Release();
        // With the cursor on row 2, removing row 0 moves it to 1, the same row as before. Removing
        // row 2 leaves it at 2, now the follower, and sets the flag.
        LONG nRemoved = static_cast<LONG>(i);
        if (nRemoved < m_nCursor)
            m_nCursor--;
        else if (nRemoved == m_nCursor)
            m_bBetween = true;
        return;
    }
}

int CXMapiTable::AddFilterValue(const SPropValue &value)
{
    SPropValue copy = value;
    // Only wide text is copied, with null stored as empty text. A binary value keeps the caller's
    // pointer, so its bytes must outlive the filter.
    if (PROP_TYPE(value.ulPropTag) == PT_UNICODE) {
        const WCHAR *psz = value.Value.lpszW ? value.Value.lpszW : u"";
        size_t n = 0;
        while (psz[n])
            ++n;
        WCHAR *pCopy = static_cast<WCHAR *>(std::malloc((n + 1) * sizeof(WCHAR)));
        if (!pCopy)
            return 0;
        std::memcpy(pCopy, psz, (n + 1) * sizeof(WCHAR));
        copy.Value.lpszW = pCopy;
    }
    m_filter.push_back(copy);
    m_dwFlags |= MAPI_TABLE_FILTERED;
    return 1;
}

void CXMapiTable::ClearFilter()
{
    for (SPropValue &value : m_filter)
        if (PROP_TYPE(value.ulPropTag) == PT_UNICODE)
            std::free(value.Value.lpszW);
    m_filter.clear();
    m_dwFlags &= ~MAPI_TABLE_FILTERED;
}

int CXMapiTable::MatchesFilter(const SRow &row) const
{
    // Every wanted value must be found in the row; an empty filter accepts any row.
    for (const SPropValue &wanted : m_filter) {
        bool bFound = false;
        for (ULONG k = 0; k < row.cValues && !bFound; ++k)
            bFound = row.lpProps[k].ulPropTag == wanted.ulPropTag && bSameValue(wanted, row.lpProps[k]);
        if (!bFound)
            return 0;
    }
    return 1;
}

void CXMapiTable::ApplyFilter(SRowSet *pRows) const
{
    ULONG n = 0;
    for (ULONG i = 0; i < pRows->cRows; ++i) {
        if (MatchesFilter(pRows->aRow[i])) {
            // Kept rows close up in place. If the second of three rows is rejected, its properties
            // are freed, the third moves to index 1 and cRows becomes 2.
            pRows->aRow[n++] = pRows->aRow[i];
            continue;
        }
        MapiFreeBuffer(pRows->aRow[i].lpProps);
    }
    pRows->cRows = n;
}
