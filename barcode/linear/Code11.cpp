/*
 * Code 11 (type 14).  Patterns: the published Code 11 characters, bar, space, bar, space, bar,
 * narrow one module and wide two, each followed by a one-module gap; the start and the stop
 * are the same character.  Check C is always added (weights 1 to 10 from the right, "-"
 * counting 10); above ten data characters check K follows (weights 1 to 9 from the right over
 * the data and C).
 */
#include "LinearTypes.h"

#include "BarcodeObject.h"

namespace {

const STPatternRow kaCode11[] = {
    {u"0", u"nbnbnnb"}, {u"1", u"nnbnbnnb"}, {u"2", u"nbbnbnnb"}, {u"3", u"nnbbnbnb"},
    {u"4", u"nbnnbnnb"}, {u"5", u"nnbnnbnb"}, {u"6", u"nbbnnbnb"}, {u"7", u"nbnbbnnb"},
    {u"8", u"nnbnbbnb"}, {u"9", u"nnbnbnb"}, {u"-", u"nbnnbnb"}, {u"START", u"nbnnbbnb"},
};

} // namespace

int CXCode11Symbology::LoadPatternTable() { return LoadRows(kaCode11, sizeof(kaCode11) / sizeof(kaCode11[0])); }

int CXCode11Symbology::EncodeItems()
{
    int nCode = AppendByName(u"START", TAG_ORDINARY);
    std::vector<int> values;
    for (const STInputItem &item : m_items) {
        if (nCode != BC_OK)
            return nCode;
        nCode = AppendItem(item.nKind, item.nValue, TAG_ORDINARY);
        if (nCode == BC_OK)
            values.push_back(IndexOfName(m_sequence.back().name));
    }
    if (nCode != BC_OK)
        return nCode;
    int64_t nSum = 0;
    for (size_t i = 0; i < values.size(); ++i)
        nSum += int64_t(values[values.size() - 1 - i]) * int64_t(i % 10 + 1);
    const int nC = int(nSum % 11);
    AppendByIndex(nC, TAG_ORDINARY);
    m_pOwner->AppendCheckText(Table()[size_t(nC)].name.c_str());
    m_pOwner->SetLastCheckValue(nC);
    if (values.size() > 10) {
        values.push_back(nC);
        nSum = 0;
        for (size_t i = 0; i < values.size(); ++i)
            nSum += int64_t(values[values.size() - 1 - i]) * int64_t(i % 9 + 1);
        const int nK = int(nSum % 11);
        AppendByIndex(nK, TAG_ORDINARY);
        m_pOwner->AppendCheckText(Table()[size_t(nK)].name.c_str());
        m_pOwner->SetLastCheckValue(nK);
    }
    return AppendByName(u"START", TAG_ORDINARY);
}
