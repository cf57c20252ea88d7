/*
 * MSI (type 19).  Each digit is its four bits, most significant first, a 0 one bar module and
 * two space modules, a 1 two bar modules and one space module.  Unless raw (bit 16) a modulo-10
 * check digit follows the data; unless bit 12 the stop pattern ends the symbol.  MSI is the one
 * linear type here whose mask allows input tokens (through bit 16).
 */
#include "LinearTypes.h"

#include "BarcodeObject.h"

namespace {

const STPatternRow kaMsi[] = {
    {u"0", u"nbbnbbnbbnbb"}, {u"1", u"nbbnbbnbbnnb"}, {u"2", u"nbbnbbnnbnbb"}, {u"3", u"nbbnbbnnbnnb"},
    {u"4", u"nbbnnbnbbnbb"}, {u"5", u"nbbnnbnbbnnb"}, {u"6", u"nbbnnbnnbnbb"}, {u"7", u"nbbnnbnnbnnb"},
    {u"8", u"nnbnbbnbbnbb"}, {u"9", u"nnbnbbnbbnnb"}, {u"START", u"nnb"}, {u"STOP", u"nbbn"},
};

/* The published modulo-10 rule: the digits in odd places from the right, read as one number and
 * doubled (digit by digit, so any length works), summed digit by digit with the even places. */
int MsiCheckDigit(const std::u16string &digits)
{
    std::string odd;
    int nSum = 0;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t nPlace = n - i; /* 1 for the last digit */
        if (nPlace % 2 == 1)
            odd += char('0' + (digits[i] - u'0'));
        else
            nSum += digits[i] - u'0';
    }
    int nCarry = 0;
    for (size_t i = odd.size(); i-- > 0;) {
        const int d = (odd[i] - '0') * 2 + nCarry;
        nSum += d % 10;
        nCarry = d / 10;
    }
    nSum += nCarry;
    return (10 - nSum % 10) % 10;
}

} // namespace

int CXMsiSymbology::LoadPatternTable() { return LoadRows(kaMsi, sizeof(kaMsi) / sizeof(kaMsi[0])); }

int CXMsiSymbology::EncodeItems()
{
    int nCode = AppendByName(u"START", TAG_ORDINARY);
    std::u16string digits;
    for (const STInputItem &item : m_items) {
        if (nCode != BC_OK)
            return nCode;
        nCode = AppendItem(item.nKind, item.nValue, TAG_ORDINARY);
        if (nCode != BC_OK)
            return nCode;
        const int nRow = IndexOfName(m_sequence.back().name);
        if (nRow > 9)
            return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, m_sequence.back().name.c_str());
        digits += WCHAR(u'0' + nRow);
    }
    if (nCode != BC_OK)
        return nCode;
    if (!m_bRawNoCheck) {
        const int nCheck = MsiCheckDigit(digits);
        AppendByIndex(nCheck, TAG_ORDINARY);
        m_pOwner->AppendCheckText(Table()[size_t(nCheck)].name.c_str());
    }
    return m_bMsiNoStop ? BC_OK : AppendByName(u"STOP", TAG_ORDINARY);
}
