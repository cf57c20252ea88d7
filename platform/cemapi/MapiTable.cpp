/*
 * Tables of the stand-in: the stores table of a session and the contents table of a folder.
 *
 * A table is a snapshot of object rows taken when it is opened, a column set, an optional
 * restriction and a cursor.  QueryRows answers at most the batch size that a test set, so
 * callers that read in batches are exercised; each row's values are one block from the
 * library's allocator, freed with the row set by FreeProws.  Restrictions understand equality
 * on a property, content (whole, substring or prefix, with case and marks folded as the fuzzy
 * level asks), bitmasks, existence, AND/OR/NOT, and sub-restrictions on a message's recipients
 * or attachments; anything else answers MAPI_E_TOO_COMPLEX.
 */
#include "MapiObject.h"

#include "windows.h"

#include <algorithm>
#include <map>
#include <cstdio>

namespace {

// Only the 26 ASCII letters fold, by taking 32 off the code unit: 'b' (98) becomes 'B' (66).
// Anything else, accented letters included, comes back unchanged and so has to match exactly.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// A null b equals nothing, not even an empty text. The walk stops where either text ends, and the
// two are equal only when both end there: "Ab" against "abc" stops at index 2 with 'c' still left,
// so the answer is false.
bool SameText(const std::u16string &a, const char16_t *b)
{
    if (!b)
        return false;
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return i == a.size() && b[i] == 0;
}

/* Whether every node of the restriction is one this table evaluates. */
bool bSupported(const SRestriction *pRes, int nDepth)
{
    // bMatches checks neither null nor depth, so this test is what keeps it from following a
    // missing node or a restriction that loops back to itself. The root has depth 0, so 33 nested
    // levels pass and the next one is refused.
    if (!pRes || nDepth > 32)
        return false;
    switch (pRes->rt) {
    case RES_PROPERTY:
        // lpProp must be there because bMatches dereferences it unchecked.
        return pRes->res.resProperty.relop == RELOP_EQ && pRes->res.resProperty.lpProp;
    case RES_CONTENT:
        // The low 16 bits of the fuzzy level choose whole, substring or prefix; the high bits are
        // folding flags and do not count here. FL_PREFIX with FL_IGNORECASE is 0x00010002, whose
        // low half is 2, so it passes.
        return pRes->res.resContent.lpProp && (pRes->res.resContent.ulFuzzyLevel & 0xFFFF) <= FL_PREFIX;
    case RES_BITMASK:
        return pRes->res.resBitMask.relBMR == BMR_EQZ || pRes->res.resBitMask.relBMR == BMR_NEZ;
    case RES_EXIST:
        return true;
    case RES_NOT:
        return bSupported(pRes->res.resNot.lpRes, nDepth + 1);
    case RES_SUBRESTRICTION:
        // bMatches takes every sub-object other than the recipients for the attachments, so other
        // tables have to be refused here.
        return (pRes->res.resSub.ulSubObject == PR_MESSAGE_RECIPIENTS ||
                pRes->res.resSub.ulSubObject == PR_MESSAGE_ATTACHMENTS) &&
               bSupported(pRes->res.resSub.lpRes, nDepth + 1);
    case RES_AND:
    // OR is read through the AND member of the union, which works because both structures hold a
    // count followed by an array pointer.
    case RES_OR:
        for (ULONG i = 0; i < pRes->res.resAnd.cRes; ++i)
            if (!bSupported(&pRes->res.resAnd.lpRes[i], nDepth + 1))
                return false;
        // An empty AND or OR is accepted even without an array. bMatches then answers true for the
        // AND and false for the OR.
        return pRes->res.resAnd.cRes == 0 || pRes->res.resAnd.lpRes;
    default:
        return false;
    }
}

// The wanted value is first brought into the stored form; if that fails, nothing matches. The type
// of the stored value, not that of the wanted one, then decides which member is compared.
bool bEqual(const STStoredValue &stored, const SPropValue &wanted)
{
    STStoredValue other;
    if (!MapiStoredFrom(wanted, &other))
        return false;
    switch (PROP_TYPE(stored.ulTag)) {
    case PT_UNICODE:
    case PT_STRING8:
        // Equality on text ignores the case of ASCII letters without being asked to, unlike a
        // content restriction, which folds only as its fuzzy level says.
        return SameText(stored.text, other.text.c_str());
    case PT_BINARY:
        return stored.bytes == other.bytes;
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_R4:
        return stored.dbl == other.dbl;
    default:
        return stored.nInt == other.nInt;
    }
}

/* A restriction as the call log shows it: kind(tag, ...) with nested restrictions in brackets;
 * a restriction that points back into itself is cut at the depth bound. */
std::string DescribeRestriction(const SRestriction *pRes, int nDepth)
{
    // Restrict describes its argument before bSupported has looked at it, so this function must
    // cope by itself with null nodes, loops and unknown kinds.
    if (!pRes)
        return "null";
    if (nDepth > 32)
        return "...";
    char sz[64];
    // The buffer sz is shared by all calls, so each call returns its own string; the content and
    // bitmask cases call this twice within one expression.
    auto tag = [&](ULONG ulTag) {
        std::snprintf(sz, sizeof sz, "0x%08X", static_cast<unsigned>(ulTag));
        return std::string(sz);
    };
    // Wide text and binary are written out; a value of another type is shown through its long
    // member.
    auto value = [&](const SPropValue *p) {
        if (!p)
            return std::string("null");
        if (PROP_TYPE(p->ulPropTag) == PT_UNICODE)
            return MapiArgUtf8(p->Value.lpszW);
        if (PROP_TYPE(p->ulPropTag) == PT_BINARY)
            return MapiHex(p->Value.bin.lpb, p->Value.bin.cb);
        return std::to_string(p->Value.l);
    };
    // Joins the descriptions of the children with commas, as in "and[exist(0x0037001F),
    // not(...)]". A null array gives empty brackets whatever the count says.
    auto list = [&](const char *pszKind, ULONG n, const SRestriction *p) {
        std::string out = std::string(pszKind) + "[";
        for (ULONG i = 0; i < n && p; ++i)
            out += (i ? ", " : "") + DescribeRestriction(&p[i], nDepth + 1);
        return out + "]";
    };
    switch (pRes->rt) {
    case RES_AND:
        return list("and", pRes->res.resAnd.cRes, pRes->res.resAnd.lpRes);
    case RES_OR:
        return list("or", pRes->res.resOr.cRes, pRes->res.resOr.lpRes);
    case RES_NOT:
        return "not(" + DescribeRestriction(pRes->res.resNot.lpRes, nDepth + 1) + ")";
    case RES_CONTENT:
        return "content(" + tag(pRes->res.resContent.ulPropTag) + ", " + tag(pRes->res.resContent.ulFuzzyLevel) + ", " +
               value(pRes->res.resContent.lpProp) + ")";
    case RES_PROPERTY:
        return "property(" + tag(pRes->res.resProperty.ulPropTag) + ", " + std::to_string(pRes->res.resProperty.relop) +
               ", " + value(pRes->res.resProperty.lpProp) + ")";
    case RES_BITMASK:
        return "bitmask(" + tag(pRes->res.resBitMask.ulPropTag) + ", " + std::to_string(pRes->res.resBitMask.relBMR) +
               ", " + tag(pRes->res.resBitMask.ulMask) + ")";
    case RES_EXIST:
        return "exist(" + tag(pRes->res.resExist.ulPropTag) + ")";
    case RES_SUBRESTRICTION:
        return "sub(" + tag(pRes->res.resSub.ulSubObject) + ", " + DescribeRestriction(pRes->res.resSub.lpRes, nDepth + 1) +
               ")";
    default:
        return "rt" + std::to_string(pRes->rt);
    }
}

/* A text as the fuzzy level compares it: upper-cased and without marks when asked. */
std::u16string FoldFuzzy(const std::u16string &text, ULONG ulFuzzy)
{
    // FL_LOOSE asks for both foldings at once; the other two flags ask for one each.
    DWORD dwMap = 0;
    if (ulFuzzy & (FL_IGNORECASE | FL_LOOSE))
        dwMap |= LCMAP_UPPERCASE;
    if (ulFuzzy & (FL_IGNORENONSPACE | FL_LOOSE))
        dwMap |= NORM_IGNORENONSPACE;
    // Empty text must not reach LCMapStringW, which treats a source length of zero as an error.
    if (!dwMap || text.empty())
        return text;
    std::u16string out(text.size(), u'\0');
    int n = LCMapStringW(LOCALE_USER_DEFAULT, dwMap, text.data(), static_cast<int>(text.size()), &out[0],
                         static_cast<int>(out.size()));
    // When the mapping fails, the text is compared as it stands instead of being treated as empty,
    // since an empty wanted text would match as a substring or prefix of everything.
    if (n <= 0)
        return text;
    // The result may be shorter than the input when marks are dropped. Without the cut, the zero
    // characters left at the end would spoil the comparison.
    out.resize(static_cast<size_t>(n));
    return out;
}

// Both sides go through the same folding, so the order of stored and wanted matters only for
// substring and prefix. Types other than text and binary never match by content.
bool bContentMatches(const STStoredValue &stored, const SPropValue &wanted, ULONG ulFuzzy)
{
    STStoredValue other;
    if (!MapiStoredFrom(wanted, &other))
        return false;
    ULONG ulType = PROP_TYPE(stored.ulTag);
    std::u16string a, b;
    if (ulType == PT_UNICODE || ulType == PT_STRING8) {
        a = FoldFuzzy(stored.text, ulFuzzy);
        b = FoldFuzzy(other.text, ulFuzzy);
    } else if (ulType == PT_BINARY) {
        // Bytes are widened one to one into 16-bit units so that the same search and compare serve
        // binary values too. The folding flags have no effect on them.
        a.assign(stored.bytes.begin(), stored.bytes.end());
        b.assign(other.bytes.begin(), other.bytes.end());
    } else {
        return false;
    }
    switch (ulFuzzy & 0xFFFF) {
    case FL_SUBSTRING:
        return a.find(b) != std::u16string::npos;
    case FL_PREFIX:
        // compare stops at the end of a shorter text, so no length check is needed: "RE: lunch"
        // matches the prefix "RE:" on its first 3 characters, while "RE" is compared as 2
        // characters against 3 and fails.
        return a.compare(0, b.size(), b) == 0;
    default:
        return a == b;
    }
}

// Call it only with a restriction that bSupported accepted, as pointers are followed unchecked. A
// property that is absent or could not be read makes a test false, and a NOT around it turns that
// into a match; the caller must therefore look at CMapiDb::Failed before it trusts the result.
bool bMatches(CMapiDb &db, LONGLONG nId, const SRestriction *pRes)
{
    switch (pRes->rt) {
    case RES_CONTENT: {
        STStoredValue stored;
        return db.GetProp(nId, pRes->res.resContent.ulPropTag, &stored) &&
               bContentMatches(stored, *pRes->res.resContent.lpProp, pRes->res.resContent.ulFuzzyLevel);
    }
    case RES_BITMASK: {
        STStoredValue stored;
        // An absent property is not taken for zero: it fails BMR_EQZ as well as BMR_NEZ.
        if (!db.GetProp(nId, pRes->res.resBitMask.ulPropTag, &stored))
            return false;
        // With a stored 5, mask 4 leaves 4, so BMR_NEZ matches; mask 2 leaves 0, so BMR_EQZ
        // matches.
        bool bSet = (static_cast<ULONG>(stored.nInt) & pRes->res.resBitMask.ulMask) != 0;
        return pRes->res.resBitMask.relBMR == BMR_NEZ ? bSet : !bSet;
    }
    case RES_EXIST: {
        STStoredValue stored;
        return db.GetProp(nId, pRes->res.resExist.ulPropTag, &stored);
    }
    case RES_NOT:
        return !bMatches(db, nId, pRes->res.resNot.lpRes);
    case RES_SUBRESTRICTION: {
        // Recipients and attachments are objects directly below the message, told apart by kind.
        // One matching child is enough, and a message without such children does not match, even
        // when the inner restriction is a NOT.
        ULONG ulKind = pRes->res.resSub.ulSubObject == PR_MESSAGE_RECIPIENTS ? MAPI_MAILUSER : MAPI_ATTACH;
        for (LONGLONG nChild : db.Objects(ulKind, nId))
            if (bMatches(db, nChild, pRes->res.resSub.lpRes))
                return true;
        return false;
    }
    case RES_PROPERTY: {
        STStoredValue stored;
        return db.GetProp(nId, pRes->res.resProperty.ulPropTag, &stored) && bEqual(stored, *pRes->res.resProperty.lpProp);
    }
    case RES_AND:
        for (ULONG i = 0; i < pRes->res.resAnd.cRes; ++i)
            if (!bMatches(db, nId, &pRes->res.resAnd.lpRes[i]))
                return false;
        return true;
    case RES_OR:
        for (ULONG i = 0; i < pRes->res.resOr.cRes; ++i)
            if (bMatches(db, nId, &pRes->res.resOr.lpRes[i]))
                return true;
        return false;
    default:
        return false;
    }
}

// The rows are object identifiers only; property values are read from the store when QueryRows
// asks for them. A changed value therefore shows up in an open table, while an object added later
// does not. The cursor is an index into the restricted rows and stays between 0 and their count,
// which QueryRows relies on.
class CMapiTable : public CMapiUnknown<IMAPITable> {
public:
    CMapiTable(MapiDbRef db, std::vector<LONGLONG> rows, const std::vector<ULONG> &columns)
        : CMapiUnknown<IMAPITable>("IMAPITable"), m_db(std::move(db)), m_all(std::move(rows)), m_columns(columns)
    {
        // Copied from m_all and not from the parameter, which has already been moved away. With no
        // restriction set, both lists are the same.
        m_rows = m_all;
    }

    HRESULT GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR *lpp) override { return LastError(hResult, ulFlags, lpp); }
    HRESULT Advise(ULONG, LPMAPIADVISESINK, ULONG_PTR *) override { return NoSupport("Advise"); }
    HRESULT Unadvise(ULONG_PTR) override { return NoSupport("Unadvise"); }
    HRESULT GetStatus(ULONG *lpulStatus, ULONG *lpulType) override
    {
        HRESULT hr;
        // When Enter returns true, the call ends at once with the result it put in hr, before any
        // argument is checked or any state changes.
        if (Enter("GetStatus", "", &hr))
            return hr;
        if (!lpulStatus || !lpulType)
            return MAPI_E_INVALID_PARAMETER;
        *lpulStatus = 0; /* complete */
        *lpulType = 2;   /* dynamic */
        return S_OK;
    }
    HRESULT SetColumns(LPSPropTagArray lpTags, ULONG ulFlags) override
    {
        HRESULT hr;
        if (Enter("SetColumns", MapiArgTags(lpTags) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        // An empty set is refused and the former columns stay. A new set replaces the old one
        // whole, takes effect with the next QueryRows and leaves the cursor where it is.
        if (!lpTags || lpTags->cValues == 0)
            return MAPI_E_INVALID_PARAMETER;
        m_columns.assign(lpTags->aulPropTag, lpTags->aulPropTag + lpTags->cValues);
        return S_OK;
    }
    HRESULT QueryColumns(ULONG ulFlags, LPSPropTagArray *lppTags) override
    {
        HRESULT hr;
        if (Enter("QueryColumns", MapiArgU(ulFlags), &hr))
            return hr;
        if (!lppTags)
            return MAPI_E_INVALID_PARAMETER;
        void *p = nullptr;
        // The caller receives a block of its own from the library's allocator, so a later
        // SetColumns does not alter it.
        if (MapiAllocate(static_cast<ULONG>(CbNewSPropTagArray(m_columns.size())), &p) != S_OK)
            return MAPI_E_NOT_ENOUGH_MEMORY;
        SPropTagArray *pTags = static_cast<SPropTagArray *>(p);
        pTags->cValues = static_cast<ULONG>(m_columns.size());
        std::copy(m_columns.begin(), m_columns.end(), pTags->aulPropTag);
        *lppTags = pTags;
        return S_OK;
    }
    // Counts the rows that pass the current restriction, wherever the cursor stands.
    HRESULT GetRowCount(ULONG ulFlags, ULONG *lpulCount) override
    {
        HRESULT hr;
        if (Enter("GetRowCount", MapiArgU(ulFlags), &hr))
            return hr;
        if (!lpulCount)
            return MAPI_E_INVALID_PARAMETER;
        *lpulCount = static_cast<ULONG>(m_rows.size());
        return S_OK;
    }
    HRESULT SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG *lplSought) override
    {
        HRESULT hr;
        if (Enter("SeekRow", MapiArgU(static_cast<ULONG>(bkOrigin)) + ", " + std::to_string(lRowCount), &hr))
            return hr;
        // Only the three predefined bookmarks exist, as CreateBookmark is not supported; -1 marks
        // any other. The sum below is made in 64 bits so that a large lRowCount cannot overflow.
        LONGLONG nBase = bkOrigin == BOOKMARK_BEGINNING ? 0
                         : bkOrigin == BOOKMARK_CURRENT ? static_cast<LONGLONG>(m_nCursor)
                         : bkOrigin == BOOKMARK_END     ? static_cast<LONGLONG>(m_rows.size())
                                                        : -1;
        if (nBase < 0)
            return MAPI_E_INVALID_BOOKMARK;
        // A move past either end stops there, and the distance really moved is reported. With 10
        // rows and the cursor at 8, moving 5 from BOOKMARK_CURRENT goes to 10 and reports 2;
        // moving -20 goes to 0 and reports -8.
        LONGLONG nTarget = std::clamp<LONGLONG>(nBase + lRowCount, 0, static_cast<LONGLONG>(m_rows.size()));
        if (lplSought)
            *lplSought = static_cast<LONG>(nTarget - nBase);
        m_nCursor = static_cast<size_t>(nTarget);
        return S_OK;
    }
    HRESULT SeekRowApprox(ULONG, ULONG) override { return NoSupport("SeekRowApprox"); }
    // The position is given as a fraction of the restricted rows: cursor 3 of 12 rows answers row
    // 3 and 3/12. In an empty table the denominator is 0.
    HRESULT QueryPosition(ULONG *lpulRow, ULONG *lpulNum, ULONG *lpulDenom) override
    {
        HRESULT hr;
        if (Enter("QueryPosition", "", &hr))
            return hr;
        if (!lpulRow || !lpulNum || !lpulDenom)
            return MAPI_E_INVALID_PARAMETER;
        *lpulRow = static_cast<ULONG>(m_nCursor);
        *lpulNum = static_cast<ULONG>(m_nCursor);
        *lpulDenom = static_cast<ULONG>(m_rows.size());
        return S_OK;
    }
    HRESULT FindRow(LPSRestriction, BOOKMARK, ULONG) override { return NoSupport("FindRow"); }
    HRESULT Restrict(LPSRestriction lpRes, ULONG ulFlags) override
    {
        HRESULT hr;
        if (Enter("Restrict", DescribeRestriction(lpRes, 0) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        // A null restriction is valid and brings all rows back. An unsupported one is refused
        // before any row is tested, so the current view stays.
        if (lpRes && !bSupported(lpRes, 0))
            return MAPI_E_TOO_COMPLEX;
        // The new view is built aside and from m_all, so a restriction replaces the one before it
        // instead of narrowing it further, and a failure leaves both rows and cursor untouched.
        std::vector<LONGLONG> rows;
        for (LONGLONG nId : m_all)
            if (!lpRes || bMatches(*m_db, nId, lpRes))
                rows.push_back(nId);
        /* A row whose values could not be read is not known not to match. */
        if (CMapiDb::Failed())
            return MAPI_E_BUSY;
        m_rows = std::move(rows);
        // The old cursor counted positions in the former list and means nothing in the new one.
        m_nCursor = 0;
        return S_OK;
    }
    HRESULT CreateBookmark(BOOKMARK *) override { return NoSupport("CreateBookmark"); }
    HRESULT FreeBookmark(BOOKMARK) override { return NoSupport("FreeBookmark"); }
    HRESULT SortTable(LPSSortOrderSet, ULONG) override { return NoSupport("SortTable"); }
    HRESULT QuerySortOrder(LPSSortOrderSet *) override { return NoSupport("QuerySortOrder"); }
    HRESULT QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet *lppRows) override
    {
        HRESULT hr;
        if (Enter("QueryRows", std::to_string(lRowCount) + ", " + MapiArgU(ulFlags), &hr))
            return hr;
        // A negative count, which would ask for rows backwards, is refused.
        if (!lppRows || lRowCount < 0)
            return MAPI_E_INVALID_PARAMETER;
        *lppRows = nullptr;
        // The subtraction cannot wrap, because the cursor never exceeds the row count. With 10
        // rows, the cursor at 7 and 50 rows wanted, 3 are left; a batch size of 2 cuts that to 2,
        // and a batch size of 0 sets no limit.
        size_t n = std::min<size_t>(static_cast<size_t>(lRowCount), m_rows.size() - m_nCursor);
        ULONG nBatch = MapiBatchSize();
        if (nBatch && n > nBatch)
            n = nBatch;
        void *pSet = nullptr;
        // At the end of the table n is 0 and the caller still gets S_OK with a row set, whose
        // cRows of 0 tells it to stop. Room for one row is allocated even then.
        if (MapiAllocate(static_cast<ULONG>(CbNewSRowSet(n ? n : 1)), &pSet) != S_OK)
            return MAPI_E_NOT_ENOUGH_MEMORY;
        SRowSet *pRows = static_cast<SRowSet *>(pSet);
        // cRows grows only after a row is complete, so MapiFreeRows never touches a row that was
        // not filled. The row that failed has already released its own block in FillRow.
        pRows->cRows = 0;
        for (size_t i = 0; i < n; ++i) {
            HRESULT hrRow = FillRow(m_rows[m_nCursor + i], &pRows->aRow[i]);
            if (hrRow != S_OK) {
                MapiFreeRows(pRows);
                return hrRow;
            }
            pRows->cRows++;
        }
        // A failed read looks like an absent property in FillRow, so the whole batch is dropped
        // rather than handed out with false gaps. The cursor has not moved yet, and the same call
        // can be repeated.
        if (CMapiDb::Failed()) {
            MapiFreeRows(pRows);
            return MAPI_E_BUSY;
        }
        // With this flag the next call answers the same rows again.
        if (!(ulFlags & 1)) /* TBL_NOADVANCE */
            m_nCursor += n;
        *lppRows = pRows;
        return S_OK;
    }
    HRESULT Abort() override { return NoSupport("Abort"); }
    HRESULT ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet *, ULONG *) override { return NoSupport("ExpandRow"); }
    HRESULT CollapseRow(ULONG, LPBYTE, ULONG, ULONG *) override { return NoSupport("CollapseRow"); }
    HRESULT WaitForCompletion(ULONG, ULONG, ULONG *) override { return NoSupport("WaitForCompletion"); }
    HRESULT GetCollapseState(ULONG, ULONG, LPBYTE, ULONG *, LPBYTE *) override { return NoSupport("GetCollapseState"); }
    HRESULT SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK *) override { return NoSupport("SetCollapseState"); }

protected:
    bool bAnswers(REFIID riid) override { return riid == IID_IUnknown || riid == IID_IMAPITable; }

private:
    // Unsupported methods pass through Enter as well, and a result it sets goes before
    // MAPI_E_NO_SUPPORT.
    HRESULT NoSupport(const char *pszMethod)
    {
        HRESULT hr;
        return Enter(pszMethod, "", &hr) ? hr : MAPI_E_NO_SUPPORT;
    }

    // Fills one value per column, in column order. On failure the row holds no values and its
    // block is freed, so the caller has only the earlier rows to release.
    HRESULT FillRow(LONGLONG nId, SRow *pRow)
    {
        pRow->ulAdrEntryPad = 0;
        pRow->cValues = 0;
        pRow->lpProps = nullptr;
        void *pBlock = nullptr;
        if (MapiAllocate(static_cast<ULONG>(sizeof(SPropValue) * m_columns.size()), &pBlock) != S_OK)
            return MAPI_E_NOT_ENOUGH_MEMORY;
        SPropValue *pValues = static_cast<SPropValue *>(pBlock);
        pRow->lpProps = pValues;
        pRow->cValues = static_cast<ULONG>(m_columns.size());
        for (size_t i = 0; i < m_columns.size(); ++i) {
            STStoredValue stored;
            auto depth = m_depths.find(nId);
            // Only hierarchy tables fill m_depths; in other tables the map is empty and PR_DEPTH
            // is looked up in the store like any other column.
            if (m_columns[i] == PR_DEPTH && depth != m_depths.end()) {
                stored.ulTag = PR_DEPTH;
                stored.nInt = depth->second;
            } else if (!m_db->GetProp(nId, m_columns[i], &stored)) {
                // An absent property keeps its place, so that value i always belongs to column i.
                // Its tag keeps the identifier and takes the error type: 0x0037001F becomes
                // 0x0037000A.
                pValues[i].ulPropTag = CHANGE_PROP_TYPE(m_columns[i], PT_ERROR);
                pValues[i].dwAlignPad = 0;
                pValues[i].Value.err = MAPI_E_NOT_FOUND;
                continue;
            }
            // The block goes along with each value, and freeing it is the only clean-up done when
            // a later column fails.
            HRESULT hr = MapiFillValue(stored, &pValues[i], pBlock);
            if (hr != S_OK) {
                MapiFree(pBlock);
                pRow->lpProps = nullptr;
                pRow->cValues = 0;
                if (hr == MAPI_E_CORRUPT_DATA)
                    SetErrorText(MapiDamagedText(stored.ulTag, m_db, nId));
                return hr;
            }
        }
        return S_OK;
    }

    MapiDbRef m_db;
    // The snapshot given at construction; it is not changed afterwards, so each Restrict can start
    // again from it.
    std::vector<LONGLONG> m_all;
    // The rows of m_all that pass the current restriction, in the same order.
    std::vector<LONGLONG> m_rows;
    std::vector<ULONG> m_columns;
    // Index in m_rows of the next row to read; equal to its size at the end.
    size_t m_nCursor = 0;

public:
    /* Rows of a hierarchy table answer PR_DEPTH from here. */
    std::map<LONGLONG, LONG> m_depths;
};

} // namespace

// Answers null when the table object cannot be allocated. The rows appear in the order given, as
// the table does not sort.
IMAPITable *MapiNewTable(const MapiDbRef &db, std::vector<LONGLONG> rows, const std::vector<ULONG> &columns)
{
    return new (std::nothrow) CMapiTable(db, std::move(rows), columns);
}

// Each pair is an object and its depth: (5, 1), (9, 2) gives the rows 5, 9 and the depths 5 to 1
// and 9 to 2. Depths are kept by object, not by position, so they still fit after Restrict has
// removed rows.
IMAPITable *MapiNewHierarchyTable(const MapiDbRef &db, const std::vector<std::pair<LONGLONG, LONG>> &rows,
                                  const std::vector<ULONG> &columns)
{
    std::vector<LONGLONG> ids;
    for (const auto &row : rows)
        ids.push_back(row.first);
    CMapiTable *pTable = new (std::nothrow) CMapiTable(db, std::move(ids), columns);
    if (pTable)
        for (const auto &row : rows)
            pTable->m_depths[row.first] = row.second;
    return pTable;
}
