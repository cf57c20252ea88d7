/*
 * Code 93 (type 10).  Patterns: the published Code 93 characters, nine modules each, in value
 * order, then the four shift characters "($", "(%", "(/", "(+", the start/stop "[]" and the
 * termination bar "zz".  Full ASCII (bit 30) takes Code 39's replacements and writes their
 * "$", "%", "/", "+" as the shift characters.  Checks C and K (bit 29) are computed over the
 * data characters: C with weights 1 to 20 from the right, K with weights 1 to 15 over the data
 * and C.
 */
#include "LinearTypes.h"

#include "BarcodeObject.h"

namespace {

/* Each character as the widths of its three bars and three spaces (bar first). */
struct STCode93Char {
    const WCHAR *pszName;
    const char *pszWidths;
};
const STCode93Char kaCode93[] = {
    {u"0", "131112"}, {u"1", "111213"}, {u"2", "111312"}, {u"3", "111411"}, {u"4", "121113"}, {u"5", "121212"},
    {u"6", "121311"}, {u"7", "111114"}, {u"8", "131211"}, {u"9", "141111"}, {u"A", "211113"}, {u"B", "211212"},
    {u"C", "211311"}, {u"D", "221112"}, {u"E", "221211"}, {u"F", "231111"}, {u"G", "112113"}, {u"H", "112212"},
    {u"I", "112311"}, {u"J", "122112"}, {u"K", "132111"}, {u"L", "111123"}, {u"M", "111222"}, {u"N", "111321"},
    {u"O", "121122"}, {u"P", "131121"}, {u"Q", "212112"}, {u"R", "212211"}, {u"S", "211122"}, {u"T", "211221"},
    {u"U", "221121"}, {u"V", "222111"}, {u"W", "112122"}, {u"X", "112221"}, {u"Y", "122121"}, {u"Z", "123111"},
    {u"-", "121131"}, {u".", "311112"}, {u" ", "311211"}, {u"$", "321111"}, {u"/", "112131"}, {u"+", "113121"},
    {u"%", "211131"}, {u"($", "121221"}, {u"(%", "312111"}, {u"(/", "311121"}, {u"(+", "122211"},
    {u"[]", "111141"},
};

std::u16string Code93Pattern(const char *pszWidths)
{
    std::u16string pattern;
    for (int i = 0; pszWidths[i]; ++i)
        pattern.append(size_t(pszWidths[i] - '0'), i % 2 == 0 ? u'n' : u'b');
    return pattern;
}

} // namespace

int CXCode93Symbology::LoadPatternTable()
{
    /* The rows are built once from the width table and stay: the table cache keys on them. */
    static const struct STRows {
        std::vector<std::u16string> patterns;
        std::vector<STPatternRow> rows;
        STRows()
        {
            for (const STCode93Char &c : kaCode93)
                patterns.push_back(Code93Pattern(c.pszWidths));
            for (size_t i = 0; i < patterns.size(); ++i)
                rows.push_back({kaCode93[i].pszName, patterns[i].c_str()});
            rows.push_back({u"zz", u"n"});
        }
    } s_rows;
    return LoadRows(s_rows.rows.data(), s_rows.rows.size());
}

int CXCode93Symbology::EncodeItems()
{
    int nCode = AppendByName(u"[]", TAG_ORDINARY);
    for (size_t i = 0; i < m_items.size() && nCode == BC_OK; ++i) {
        const STInputItem &item = m_items[i];
        if (!m_bFullAscii) {
            nCode = AppendItem(item.nKind, item.nValue, TAG_ORDINARY);
            continue;
        }
        const WCHAR *pszReplacement = item.nKind == ITEM_CHARACTER ? FullAsciiReplacement(item.nValue) : nullptr;
        if (!pszReplacement)
            return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, m_itemTexts[i].c_str());
        const bool bShifted = pszReplacement[1] != 0;
        for (const WCHAR *p = pszReplacement; *p && nCode == BC_OK; ++p) {
            if (bShifted && p == pszReplacement) {
                const WCHAR shift[3] = {u'(', *p, 0};
                nCode = AppendByName(shift, TAG_ORDINARY);
            } else {
                nCode = AppendChar(*p, TAG_ORDINARY);
            }
        }
    }
    if (nCode != BC_OK)
        return nCode;
    if (m_bCheck) {
        std::vector<int> values;
        for (size_t i = 1; i < m_sequence.size(); ++i)
            values.push_back(IndexOfName(m_sequence[i].name));
        int64_t nC = 0, nK = 0;
        const size_t n = values.size();
        for (size_t i = 0; i < n; ++i) {
            nC += int64_t(values[n - 1 - i]) * int64_t(i % 20 + 1);
            nK += int64_t(values[n - 1 - i]) * int64_t((i + 1) % 15 + 1);
        }
        const int nCheckC = int(nC % 47);
        const int nCheckK = int((nK + nCheckC) % 47);
        AppendByIndex(nCheckC, TAG_ORDINARY);
        AppendByIndex(nCheckK, TAG_ORDINARY);
        m_pOwner->AppendCheckText(Table()[size_t(nCheckC)].name.c_str());
        m_pOwner->AppendCheckText(Table()[size_t(nCheckK)].name.c_str());
        m_pOwner->SetLastCheckValue(nCheckC);
    }
    nCode = AppendByName(u"[]", TAG_ORDINARY);
    return nCode == BC_OK ? AppendByName(u"zz", TAG_ORDINARY) : nCode;
}
