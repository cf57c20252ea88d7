/*
 * The linear symbologies' common machinery (see LinearSymbology.h): pattern tables, the
 * sequence and its runs, module size and painting.
 */
#include "LinearSymbology.h"

#include "BarcodeObject.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Turns input items into bar and space runs and draws them. Encode loads the pattern table if none
// is set, lets EncodeItems append copies of table entries to m_sequence, and flattens those into
// m_elements. ComputeModuleSize then sets m_nModule and trims m_rcSymbol, and PaintSymbol walks
// the same runs using both, so the calls must come in that order. Parsed tables sit in a
// process-wide cache shared by pointer.
constexpr size_t kcchMaxPatternName = 252;

bool bFitsInt(int64_t n) { return n >= INT_MIN && n <= INT_MAX; }

/* A height class's vertical extent within 0..H (single-precision products, truncated). */
bool ClassExtent(int nClass, int nH, int *pTop, int *pBottom)
{
    // For a height of 173, class 3 runs from 25 to int(161.68) = 161. An unknown class returns
    // false and leaves both outputs as they were.
    const float h = float(nH);
    switch (nClass) {
    case 1: *pTop = 0, *pBottom = nH; return true;
    case 2: *pTop = 0, *pBottom = int(h * 100.0f / 117.0f); return true;
    case 3: *pTop = int(h * 25.0f / 173.0f), *pBottom = int(h * 100.0f / 107.0f); return true;
    case 4: *pTop = 0, *pBottom = int(h * 100.0f / 107.0f); return true;
    default: return false;
    }
}

// Merging also works across calls, so a pattern ending in a space joins one that begins with a
// space. A change of class splits a bar, because each part needs its own height.
void AppendRuns(std::vector<STRun> *pOut, const std::vector<STRun> &runs)
{
    for (const STRun &run : runs) {
        if (!pOut->empty() && pOut->back().nKind == run.nKind && pOut->back().nClass == run.nClass)
            pOut->back().nCount += run.nCount;
        else
            pOut->push_back(run);
    }
}

} // namespace

// Feeds AppendRuns one module at a time: "nbbnn" gives a bar of 1, a space of 2 and a bar of 2,
// all class 1. A null or empty text succeeds with no runs; a failure leaves the runs read so far
// in the output.
bool CXLinearSymbology::bParsePattern(const WCHAR *pszPattern, std::vector<STRun> *pRuns)
{
    pRuns->clear();
    int nClass = 1;
    for (const WCHAR *p = pszPattern; p && *p; ++p) {
        if (*p >= u'0' && *p <= u'9') {
            nClass = *p - u'0';
            continue;
        }
        if (*p == u',')
            continue;
        if (*p != u'n' && *p != u'b')
            return false;
        AppendRuns(pRuns, {{*p == u'n' ? RUN_BAR : RUN_SPACE, nClass, 1}});
    }
    return true;
}

int CXLinearSymbology::LoadRows(const STPatternRow *pRows, size_t nRows)
{
    static std::mutex s_lock;
    static std::map<const STPatternRow *, std::unique_ptr<const std::vector<STPatternEntry>>> s_tables;
    /* Each table's names to their first row: every character encoded looks one up. */
    static std::map<const std::vector<STPatternEntry> *, std::unique_ptr<const STNameIndex>> s_indexes;
    // One lock covers both maps from lookup to insertion, so two threads loading the same rows
    // cannot both parse them. The key is the address alone: nRows plays no part in a hit.
    std::lock_guard<std::mutex> lock(s_lock);
    auto it = s_tables.find(pRows);
    if (it != s_tables.end()) {
        m_pTable = it->second.get();
        m_pIndex = s_indexes[m_pTable].get();
        return BC_OK;
    }
    auto pTable = std::make_unique<std::vector<STPatternEntry>>();
    pTable->reserve(nRows);
    for (size_t i = 0; i < nRows; ++i) {
        // Failures in this loop return before the caches or m_pTable are touched, so a half-parsed
        // table is never shared and a later call parses again.
        if (!pRows[i].pszName || !pRows[i].pszName[0])
            return Fail(BC_NO_PATTERN_NAME, MSG_BAD_VALUE);
        STPatternEntry entry{pRows[i].pszName, {}, TAG_ORDINARY};
        if (entry.name.size() > kcchMaxPatternName)
            return Fail(BC_PATTERN_NAME_TOO_LONG, MSG_BAD_VALUE, entry.name.c_str());
        if (!bParsePattern(pRows[i].pszPattern, &entry.runs))
            return Fail(BC_BAD_RUN_KIND, MSG_BAD_RUN_KIND);
        pTable->push_back(std::move(entry));
    }
    auto pIndex = std::make_unique<STNameIndex>();
    std::fill(std::begin(pIndex->aByChar), std::end(pIndex->aByChar), int16_t(-1));
    for (size_t i = 0; i < pTable->size(); ++i) {
        const std::u16string &name = (*pTable)[i].name;
        // emplace keeps an existing key, so of two rows with one name the first wins, in the map
        // and in the direct table alike.
        const bool bFirst = pIndex->byName.emplace(name, int(i)).second;
        if (bFirst && name.size() == 1 && name[0] < 128 && i <= size_t(INT16_MAX))
            pIndex->aByChar[name[0]] = int16_t(i);
    }
    // Moving a unique_ptr leaves its object in place, so these raw pointers stay valid once the
    // static maps own the objects.
    m_pTable = pTable.get();
    m_pIndex = pIndex.get();
    s_indexes.emplace(m_pTable, std::move(pIndex));
    s_tables.emplace(pRows, std::move(pTable));
    return BC_OK;
}

int CXLinearSymbology::IndexOfName(const std::u16string &name) const
{
    if (m_pIndex) {
        if (name.size() == 1 && name[0] < 128 && m_pIndex->aByChar[name[0]] >= 0)
            return m_pIndex->aByChar[name[0]];
        const auto it = m_pIndex->byName.find(name);
        return it == m_pIndex->byName.end() ? -1 : it->second;
    }
    for (size_t i = 0; m_pTable && i < m_pTable->size(); ++i)
        if ((*m_pTable)[i].name == name)
            return int(i);
    return -1;
}

int CXLinearSymbology::AppendByName(const std::u16string &name, DWORD dwTag)
{
    const int nIndex = IndexOfName(name);
    if (nIndex < 0)
        return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, name.c_str());
    // The entry is copied, so the tag set next and a later SetClass alter only this symbol and not
    // the shared table.
    m_sequence.push_back(Table()[size_t(nIndex)]);
    m_sequence.back().dwTag = dwTag;
    return BC_OK;
}

int CXLinearSymbology::AppendByIndex(int nIndex, DWORD dwTag)
{
    if (nIndex < 0 || size_t(nIndex) >= Table().size())
        return FailValue(BC_BAD_CHARACTER, nIndex);
    m_sequence.push_back(Table()[size_t(nIndex)]);
    m_sequence.back().dwTag = dwTag;
    return BC_OK;
}

// A number is a table row, a token goes through its code's name, and anything else is taken as a
// character code. An unknown character within range is reported as text, the other failures as a
// number.
int CXLinearSymbology::AppendItem(int nKind, int nValue, DWORD dwTag)
{
    if (nKind == ITEM_NUMBER)
        return AppendByIndex(nValue, dwTag);
    if (nKind == ITEM_TOKEN) {
        const WCHAR *pszName = TokenCodeToName(nValue);
        if (!pszName || IndexOfName(pszName) < 0)
            return FailValue(BC_BAD_CHARACTER, nValue);
        return AppendByName(pszName, dwTag);
    }
    /* A character: by its one-character name; control characters are named by their value. */
    if (nValue < 0x20 || nValue > 0xFFFF || IndexOfName(std::u16string(1, WCHAR(nValue))) < 0) {
        if (nValue < 0x20 || nValue > 0xFFFF)
            return FailValue(BC_BAD_CHARACTER, nValue);
        return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, std::u16string(1, WCHAR(nValue)).c_str());
    }
    return AppendChar(WCHAR(nValue), dwTag);
}

int CXLinearSymbology::Encode()
{
    // The old result is dropped first, so a failed encoding leaves m_bEncoded false and no runs
    // behind. The kept sums go too because they belong to the old runs.
    m_bEncoded = false;
    m_bSumsKept = false;
    m_sequence.clear();
    m_elements.clear();
    if (!m_pTable) {
        const int nCode = LoadPatternTable();
        if (nCode != BC_OK)
            return nCode;
    }
    /* Mostly an entry an item and a few more (start, check, stop): room for them at once
     * rather than growing; the same for the runs they flatten into. */
    m_sequence.reserve(m_items.size() + 8);
    const int nCode = EncodeItems();
    if (nCode != BC_OK)
        return nCode;
    size_t nRuns = 0;
    for (const STPatternEntry &entry : m_sequence)
        nRuns += entry.runs.size();
    m_elements.reserve(nRuns);
    for (const STPatternEntry &entry : m_sequence)
        AppendRuns(&m_elements, entry.runs);
    m_bEncoded = true;
    return BC_OK;
}

int CXLinearSymbology::GetSizeInModules(int *pnWidth, int *pnHeight)
{
    int64_t nSum = 0;
    for (const STRun &run : m_elements)
        nSum += run.nCount;
    const int nModules = bFitsInt(nSum) ? int(nSum) : INT_MAX;
    *pnWidth = m_bVertical ? 1 : nModules;
    *pnHeight = m_bVertical ? nModules : 1;
    return BC_OK;
}

// A result of 0 makes each run as wide as its module count. A ratio of zero or below falls back to
// the type's default, while a NaN is passed on so that layout and painting can refuse it.
double CXLinearSymbology::EffectiveRatio()
{
    if (!(GetOptionsMask() & BCOPT_RATIO))
        return 0.0;
    const double dRatio = m_pOwner->GetRatio();
    return dRatio > 0.0 ? dRatio : (std::isnan(dRatio) ? dRatio : GetDefaultRatio());
}

int CXLinearSymbology::ComputeModuleSize(IXPaintSurface *)
{
    // Cleared before anything can fail: PaintSymbol takes a zero module as the sign that layout
    // failed.
    m_nModule = 0;
    const double dRatio = EffectiveRatio();
    if (!std::isfinite(dRatio))
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    const int64_t nLength = m_bVertical ? int64_t(m_rcSymbol.bottom) - m_rcSymbol.top
                                        : int64_t(m_rcSymbol.right) - m_rcSymbol.left;
    /* The sums stand until the runs or the ratio change: the owner lays the symbol out again
     * for each setting (ratio, module width) made after encoding. */
    if (!m_bSumsKept || m_dSumsRatio != dRatio) {
        int64_t nSum = 0;
        double dSum = 0.0;
        for (const STRun &run : m_elements) {
            nSum += run.nCount;
            // With a ratio of 3, runs of 1, 2 and 1 modules weigh 1 + 3 + 1 = 5; a run of 4 would
            // also weigh 3.
            dSum += run.nCount >= 2 ? dRatio : 1.0;
        }
        m_nSumModules = nSum;
        m_dSumWeighted = dSum;
        m_dSumsRatio = dRatio;
        m_bSumsKept = true;
    }
    const int64_t nModules = m_nSumModules;
    const double dWeighted = m_dSumWeighted;
    const double dSize = dRatio != 0.0 ? dWeighted : double(nModules);
    int64_t nModule = 0;
    const int nRowWidth = m_pOwner->GetRowWidth();
    // A requested module width is used as it is or not at all. Otherwise the largest whole width
    // that fits is taken: 100 pixels for 33 units give int(3.03) = 3, and the symbol then takes
    // 99.
    if (nRowWidth >= 1) {
        nModule = nRowWidth;
        const double dExtent = double(nModule) * dSize;
        if (!(dExtent <= double(nLength)))
            nModule = 0;
    } else if (dSize > 0.0) {
        const double d = double(nLength) / dSize;
        nModule = std::isfinite(d) && d < double(INT_MAX) ? int64_t(d) : 0;
    }
    if (nModule < 1)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    const double dExtent = dRatio != 0.0 ? std::trunc(double(nModule) * dWeighted) : double(nModule * nModules);
    const int64_t nStart = m_bVertical ? m_rcSymbol.top : m_rcSymbol.left;
    const double dEnd = double(nStart) + dExtent;
    if (!(dEnd <= double(INT_MAX)) || !bFitsInt(nModule))
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    // Set only once all checks have passed. The far edge is then pulled in to the symbol's end, so
    // another layout measures this shorter length unless the rectangle is set again.
    m_nModule = int(nModule);
    if (m_bVertical)
        m_rcSymbol.bottom = LONG(dEnd);
    else
        m_rcSymbol.right = LONG(dEnd);
    return BC_OK;
}

// Works out each bar upright, x along the symbol and y across it, and then turns the box. The text
// height comes off the cross extent, which stops at 0 when the text is taller.
int CXLinearSymbology::PaintSymbol(IXPaintSurface *pSurface, double dTextScale)
{
    const int64_t nT = dTextScale != 0.0 ? TextHeight(dTextScale) : 0;
    const RECT &r = m_rcSymbol;
    const int64_t nL = m_bVertical ? int64_t(r.bottom) - r.top : int64_t(r.right) - r.left;
    const int64_t nCross = m_bVertical ? int64_t(r.right) - r.left : int64_t(r.bottom) - r.top;
    const int64_t nH = nCross - nT > 0 ? nCross - nT : 0;
    const double dRatio = EffectiveRatio();
    /* A symbol whose last layout failed (no module size, a ratio that is not a number) has no
     * bars to draw: the layout's answer stands. */
    if (m_nModule < 1 || !std::isfinite(dRatio))
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    STPaintFill fill;
    fill.colour = m_pOwner->GetBarColour();
    /* The wide element's width and each height class's rows are the same for every bar. */
    const int64_t nWide = dRatio != 0.0 ? int64_t(m_nModule * dRatio) : 0;
    int aTop[5] = {}, aBottom[5] = {};
    for (int nClass = 1; nClass <= 4; ++nClass)
        ClassExtent(nClass, int(nH), &aTop[nClass], &aBottom[nClass]);
    int64_t x = 0;
    for (const STRun &run : m_elements) {
        const int64_t x0 = x;
        x += dRatio != 0.0 && run.nCount >= 2 ? nWide : int64_t(run.nCount) * m_nModule;
        if (run.nKind == RUN_SPACE)
            continue;
        if (run.nKind != RUN_BAR)
            return Fail(BC_BAD_RUN_KIND, MSG_BAD_RUN_KIND);
        if (run.nClass < 1 || run.nClass > 4)
            return Fail(BC_BAD_HEIGHT_CLASS, MSG_BAD_HEIGHT_CLASS);
        const int y0 = aTop[run.nClass], y1 = aBottom[run.nClass];
        const int64_t x1 = x;
        // Take nL 100, nH 40, nT 10 and a bar at x 0..2, y 0..40. Plain it is (0,0)-(2,40) and
        // flipped (98,10)-(100,50); vertical it is (0,98)-(40,100) and vertical flipped
        // (10,0)-(50,2). The flipped cases add nT, which leaves the free strip at the top or left.
        int64_t aBox[4];
        if (!m_bVertical && !m_bFlipped)
            aBox[0] = x0, aBox[1] = y0, aBox[2] = x1, aBox[3] = y1;
        else if (!m_bVertical)
            aBox[0] = nL - x1, aBox[1] = nH - y1 + nT, aBox[2] = nL - x0, aBox[3] = nH - y0 + nT;
        else if (!m_bFlipped)
            aBox[0] = y0, aBox[1] = nL - x1, aBox[2] = y1, aBox[3] = nL - x0;
        else
            aBox[0] = nH - y1 + nT, aBox[1] = x0, aBox[2] = nH - y0 + nT, aBox[3] = x1;
        const STPaintRect box = {LONG(r.left + aBox[0]), LONG(r.top + aBox[1]), LONG(aBox[2] - aBox[0]),
                                 LONG(aBox[3] - aBox[1])};
        pSurface->Fill(&fill, 0, &box);
    }
    return BC_OK;
}

std::string CXLinearSymbology::ModuleRow() const
{
    std::string row;
    for (const STRun &run : m_elements)
        row.append(size_t(run.nCount), run.nKind == RUN_BAR ? '1' : '0');
    return row;
}

// Has to run after the append it modifies and before Encode flattens the sequence, which copies
// the class into m_elements. With nothing appended it does nothing.
void CXLinearSymbology::SetClass(int nClass)
{
    if (m_sequence.empty())
        return;
    for (STRun &run : m_sequence.back().runs)
        run.nClass = nClass;
}
