/*
 * Code 39 (type 6) and the full-ASCII table it shares with Code 93.
 *
 * Patterns: the published Code 39 characters (ISO/IEC 16388), nine elements of which three are
 * wide, narrow one module and wide three, each followed by a one-module gap; the rows stand in
 * check-value order ("0".."9", "A".."Z", "-", ".", " ", "$", "/", "+", "%", "*").  The frame is
 * "*" unless the input brings its own (two or more characters, "*" at both ends, neither full
 * ASCII nor the check on).  An asterisk inside the data would read as a stop mid-symbol and is
 * refused.  The optional check (bit 29) is the sum of the rows after the start, mod 43.
 */
#include "LinearTypes.h"

#include "BarcodeObject.h"

namespace {

/* Each character as its nine elements, b/B a narrow/wide bar, w/W a narrow/wide space. */
struct STCode39Char {
    WCHAR c;
    const char *pszElements;
};
const STCode39Char kaCode39[] = {
    {u'0', "bwbWBwBwb"}, {u'1', "BwbWbwbwB"}, {u'2', "bwBWbwbwB"}, {u'3', "BwBWbwbwb"}, {u'4', "bwbWBwbwB"},
    {u'5', "BwbWBwbwb"}, {u'6', "bwBWBwbwb"}, {u'7', "bwbWbwBwB"}, {u'8', "BwbWbwBwb"}, {u'9', "bwBWbwBwb"},
    {u'A', "BwbwbWbwB"}, {u'B', "bwBwbWbwB"}, {u'C', "BwBwbWbwb"}, {u'D', "bwbwBWbwB"}, {u'E', "BwbwBWbwb"},
    {u'F', "bwBwBWbwb"}, {u'G', "bwbwbWBwB"}, {u'H', "BwbwbWBwb"}, {u'I', "bwBwbWBwb"}, {u'J', "bwbwBWBwb"},
    {u'K', "BwbwbwbWB"}, {u'L', "bwBwbwbWB"}, {u'M', "BwBwbwbWb"}, {u'N', "bwbwBwbWB"}, {u'O', "BwbwBwbWb"},
    {u'P', "bwBwBwbWb"}, {u'Q', "bwbwbwBWB"}, {u'R', "BwbwbwBWb"}, {u'S', "bwBwbwBWb"}, {u'T', "bwbwBwBWb"},
    {u'U', "BWbwbwbwB"}, {u'V', "bWBwbwbwB"}, {u'W', "BWBwbwbwb"}, {u'X', "bWbwBwbwB"}, {u'Y', "BWbwBwbwb"},
    {u'Z', "bWBwBwbwb"}, {u'-', "bWbwbwBwB"}, {u'.', "BWbwbwBwb"}, {u' ', "bWBwbwBwb"}, {u'$', "bWbWbWbwb"},
    {u'/', "bWbWbwbWb"}, {u'+', "bWbwbWbWb"}, {u'%', "bwbWbWbWb"}, {u'*', "bWbwBwBwb"},
};

/* The full-ASCII replacements, by character code (ISO/IEC 16388, Annex: full ASCII). */
const WCHAR *const kapszFullAscii[128] = {
    u"%U", u"$A", u"$B", u"$C", u"$D", u"$E", u"$F", u"$G", u"$H", u"$I", u"$J", u"$K", u"$L", u"$M", u"$N", u"$O",
    u"$P", u"$Q", u"$R", u"$S", u"$T", u"$U", u"$V", u"$W", u"$X", u"$Y", u"$Z", u"%A", u"%B", u"%C", u"%D", u"%E",
    u" ", u"/A", u"/B", u"/C", u"/D", u"/E", u"/F", u"/G", u"/H", u"/I", u"/J", u"/K", u"/L", u"-", u".", u"/O",
    u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"/Z", u"%F", u"%G", u"%H", u"%I", u"%J",
    u"%V", u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I", u"J", u"K", u"L", u"M", u"N", u"O",
    u"P", u"Q", u"R", u"S", u"T", u"U", u"V", u"W", u"X", u"Y", u"Z", u"%K", u"%L", u"%M", u"%N", u"%O",
    u"%W", u"+A", u"+B", u"+C", u"+D", u"+E", u"+F", u"+G", u"+H", u"+I", u"+J", u"+K", u"+L", u"+M", u"+N", u"+O",
    u"+P", u"+Q", u"+R", u"+S", u"+T", u"+U", u"+V", u"+W", u"+X", u"+Y", u"+Z", u"%P", u"%Q", u"%R", u"%S", u"%T",
};

/* The pattern text of nine elements and the gap: narrow 1 module, wide 3. */
std::u16string Code39Pattern(const char *pszElements)
{
    std::u16string pattern;
    for (const char *p = pszElements; *p; ++p) {
        const WCHAR module = (*p == 'b' || *p == 'B') ? u'n' : u'b';
        pattern.append((*p == 'B' || *p == 'W') ? 3 : 1, module);
    }
    return pattern + u'b';
}

} // namespace

const WCHAR *FullAsciiReplacement(int nCode) { return nCode >= 0 && nCode < 128 ? kapszFullAscii[nCode] : nullptr; }

int CXCode39Symbology::LoadPatternTable()
{
    /* The rows are built once from the element table and stay: the table cache keys on them. */
    static const struct STRows {
        std::vector<std::u16string> names, patterns;
        std::vector<STPatternRow> rows;
        STRows()
        {
            for (const STCode39Char &c : kaCode39) {
                names.push_back(std::u16string(1, c.c));
                patterns.push_back(Code39Pattern(c.pszElements));
            }
            for (size_t i = 0; i < names.size(); ++i)
                rows.push_back({names[i].c_str(), patterns[i].c_str()});
        }
    } s_rows;
    return LoadRows(s_rows.rows.data(), s_rows.rows.size());
}

int CXCode39Symbology::EncodeItems()
{
    const std::vector<STInputItem> &items = m_items;
    auto bStar = [](const STInputItem &item) { return item.nKind == ITEM_CHARACTER && item.nValue == u'*'; };
    const bool bOwnFrame = items.size() >= 2 && bStar(items.front()) && bStar(items.back()) && !m_bFullAscii && !m_bCheck;
    size_t nFirst = 0, nEnd = items.size();
    if (bOwnFrame)
        ++nFirst, --nEnd;
    int nCode = AppendByName(u"*", TAG_ORDINARY);
    for (size_t i = nFirst; i < nEnd && nCode == BC_OK; ++i) {
        const STInputItem &item = items[i];
        if (!m_bFullAscii) {
            nCode = bStar(item) ? Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, u"*")
                                : AppendItem(item.nKind, item.nValue, TAG_ORDINARY);
            continue;
        }
        const WCHAR *pszReplacement = item.nKind == ITEM_CHARACTER ? FullAsciiReplacement(item.nValue) : nullptr;
        if (!pszReplacement)
            return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, m_itemTexts[i].c_str());
        for (const WCHAR *p = pszReplacement; *p && nCode == BC_OK; ++p)
            nCode = AppendChar(*p, TAG_ORDINARY);
    }
    if (nCode != BC_OK)
        return nCode;
    if (m_bCheck) {
        int64_t nSum = 0;
        for (size_t i = 1; i < m_sequence.size(); ++i)
            nSum += IndexOfName(m_sequence[i].name);
        const int nCheck = int(nSum % 43);
        AppendByIndex(nCheck, TAG_ORDINARY);
        m_pOwner->AppendCheckText(Table()[size_t(nCheck)].name.c_str());
        m_pOwner->SetLastCheckValue(nCheck);
    }
    return AppendByName(u"*", TAG_ORDINARY);
}
