/*
 * Codabar (type 17).  Patterns: the published Codabar characters, narrow one module and wide
 * two, each followed by its one-module gap.  The start and stop are A, B, C or D; an input
 * without them gets A.  An A to D inside the data would read as a stop mid-symbol and is
 * refused.  The optional check (bit 29): (16 - sum of the rows of all characters, start and
 * stop included, mod 16) mod 16, placed before the stop.
 */
#include "LinearTypes.h"

#include "BarcodeObject.h"

namespace {

const STPatternRow kaCodabar[] = {
    {u"0", u"nbnbnbbnnb"}, {u"1", u"nbnbnnbbnb"}, {u"2", u"nbnbbnbnnb"}, {u"3", u"nnbbnbnbnb"},
    {u"4", u"nbnnbnbbnb"}, {u"5", u"nnbnbnbbnb"}, {u"6", u"nbbnbnbnnb"}, {u"7", u"nbbnbnnbnb"},
    {u"8", u"nbbnnbnbnb"}, {u"9", u"nnbnbbnbnb"}, {u"-", u"nbnbbnnbnb"}, {u"$", u"nbnnbbnbnb"},
    {u":", u"nnbnbnnbnnb"}, {u"/", u"nnbnnbnbnnb"}, {u".", u"nnbnnbnnbnb"}, {u"+", u"nbnnbnnbnnb"},
    {u"A", u"nbnnbbnbbnb"}, {u"B", u"nbbnbbnbnnb"}, {u"C", u"nbnbbnbbnnb"}, {u"D", u"nbnbbnnbbnb"},
};

bool bStartStop(const STInputItem &item)
{
    return item.nKind == ITEM_CHARACTER && item.nValue >= u'A' && item.nValue <= u'D';
}

} // namespace

int CXCodabarSymbology::LoadPatternTable() { return LoadRows(kaCodabar, sizeof(kaCodabar) / sizeof(kaCodabar[0])); }

int CXCodabarSymbology::EncodeItems()
{
    std::vector<STInputItem> items = m_items;
    if (items.empty() || !bStartStop(items.front()))
        items.insert(items.begin(), {ITEM_CHARACTER, u'A'});
    if (items.size() < 2 || !bStartStop(items.back()))
        items.push_back({ITEM_CHARACTER, u'A'});
    for (size_t i = 1; i + 1 < items.size(); ++i)
        if (bStartStop(items[i]))
            return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, std::u16string(1, WCHAR(items[i].nValue)).c_str());
    int nSum = 0;
    for (size_t i = 0; i + 1 < items.size(); ++i) {
        const int nCode = AppendItem(items[i].nKind, items[i].nValue, TAG_ORDINARY);
        if (nCode != BC_OK)
            return nCode;
    }
    const int nLast = AppendItem(items.back().nKind, items.back().nValue, TAG_ORDINARY);
    if (nLast != BC_OK)
        return nLast;
    for (const STPatternEntry &entry : m_sequence)
        nSum += IndexOfName(entry.name);
    if (m_bCheck) {
        const int nCheck = (16 - nSum % 16) % 16;
        /* The check goes before the stop. */
        STPatternEntry stop = m_sequence.back();
        m_sequence.pop_back();
        AppendByIndex(nCheck, TAG_ORDINARY);
        m_sequence.push_back(stop);
        m_pOwner->AppendCheckText(Table()[size_t(nCheck)].name.c_str());
        m_pOwner->SetLastCheckValue(nCheck);
    }
    return BC_OK;
}
