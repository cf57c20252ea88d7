/*
 * Interleaved 2 of 5 (type 15).  Each digit is its five bars, narrow one module and wide two,
 * each followed by a one-module space; digits go in pairs, the first digit's bars with the
 * second digit's widths as the spaces between them.  The optional check digit (bit 29) weighs
 * the data digits 3, 1, 3, ... from the right; an odd count gets a leading "0".
 */
#include "LinearTypes.h"

#include "BarcodeObject.h"

namespace {

const STPatternRow kaItf[] = {
    {u"0", u"nbnbnnbnnbnb"}, {u"1", u"nnbnbnbnbnnb"}, {u"2", u"nbnnbnbnbnnb"}, {u"3", u"nnbnnbnbnbnb"},
    {u"4", u"nbnbnnbnbnnb"}, {u"5", u"nnbnbnnbnbnb"}, {u"6", u"nbnnbnnbnbnb"}, {u"7", u"nbnbnbnnbnnb"},
    {u"8", u"nnbnbnbnnbnb"}, {u"9", u"nbnnbnbnnbnb"}, {u"START", u"nbnb"}, {u"STOP", u"nnbn"},
};

/* The bar widths of a digit's pattern, in order. */
std::vector<int> BarWidths(const STPatternEntry &entry)
{
    std::vector<int> widths;
    for (const STRun &run : entry.runs)
        if (run.nKind == RUN_BAR)
            widths.push_back(run.nCount);
    return widths;
}

} // namespace

int CXItfSymbology::LoadPatternTable() { return LoadRows(kaItf, sizeof(kaItf) / sizeof(kaItf[0])); }

int CXItfSymbology::EncodeItems()
{
    int nCode = AppendByName(u"START", TAG_ORDINARY);
    /* The digits, as table entries, checked one by one. */
    std::vector<STPatternEntry> digits;
    for (const STInputItem &item : m_items) {
        nCode = AppendItem(item.nKind, item.nValue, TAG_ORDINARY);
        if (nCode != BC_OK)
            return nCode;
        digits.push_back(m_sequence.back());
        m_sequence.pop_back();
        if (IndexOfName(digits.back().name) > 9)
            return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, digits.back().name.c_str());
    }
    if (m_bCheck) {
        int64_t nSum = 0;
        for (size_t i = 0; i < digits.size(); ++i)
            nSum += int64_t(IndexOfName(digits[digits.size() - 1 - i].name)) * (i % 2 == 0 ? 3 : 1);
        const int nCheck = int((10 - nSum % 10) % 10);
        digits.push_back(Table()[size_t(nCheck)]);
        m_pOwner->AppendCheckText(Table()[size_t(nCheck)].name.c_str());
        m_pOwner->SetLastCheckValue(nCheck);
    }
    if (digits.size() % 2 == 1)
        digits.insert(digits.begin(), Table()[0]);
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        const std::vector<int> bars = BarWidths(digits[i]);
        const std::vector<int> spaces = BarWidths(digits[i + 1]);
        STPatternEntry pair{digits[i].name + digits[i + 1].name, {}, TAG_ORDINARY};
        for (size_t k = 0; k < bars.size() && k < spaces.size(); ++k) {
            pair.runs.push_back({RUN_BAR, 1, bars[k]});
            pair.runs.push_back({RUN_SPACE, 1, spaces[k]});
        }
        m_sequence.push_back(std::move(pair));
    }
    return AppendByName(u"STOP", TAG_ORDINARY);
}
