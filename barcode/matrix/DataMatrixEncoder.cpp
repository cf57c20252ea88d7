/*
 * Data Matrix ECC 200 codeword stream (see DataMatrixEncoder.h).
 */
#include "matrix/DataMatrixEncoder.h"

#include "matrix/ReedSolomon.h"

#include <cmath>
#include <cstddef>

namespace {

/* ISO/IEC 16022, table of ECC 200 symbol attributes: squares (rows, columns, data region
 * rows and columns, regions across and down, data codewords, error codewords, blocks). */
const STDataMatrixSize kaSizes[] = {
    {10, 10, 8, 8, 1, 1, 3, 5, 1},          {12, 12, 10, 10, 1, 1, 5, 7, 1},       {14, 14, 12, 12, 1, 1, 8, 10, 1},
    {16, 16, 14, 14, 1, 1, 12, 12, 1},      {18, 18, 16, 16, 1, 1, 18, 14, 1},     {20, 20, 18, 18, 1, 1, 22, 18, 1},
    {22, 22, 20, 20, 1, 1, 30, 20, 1},      {24, 24, 22, 22, 1, 1, 36, 24, 1},     {26, 26, 24, 24, 1, 1, 44, 28, 1},
    {32, 32, 14, 14, 2, 2, 62, 36, 1},      {36, 36, 16, 16, 2, 2, 86, 42, 1},     {40, 40, 18, 18, 2, 2, 114, 48, 1},
    {44, 44, 20, 20, 2, 2, 144, 56, 1},     {48, 48, 22, 22, 2, 2, 174, 68, 1},    {52, 52, 24, 24, 2, 2, 204, 84, 2},
    {64, 64, 14, 14, 4, 4, 280, 112, 2},    {72, 72, 16, 16, 4, 4, 368, 144, 4},   {80, 80, 18, 18, 4, 4, 456, 192, 4},
    {88, 88, 20, 20, 4, 4, 576, 224, 4},    {96, 96, 22, 22, 4, 4, 696, 272, 4},   {104, 104, 24, 24, 4, 4, 816, 336, 6},
    {120, 120, 18, 18, 6, 6, 1050, 408, 6}, {132, 132, 20, 20, 6, 6, 1304, 496, 8}, {144, 144, 22, 22, 6, 6, 1558, 620, 10},
    /* Rectangles (same table): one block each. */
    {8, 18, 6, 16, 1, 1, 5, 7, 1},          {8, 32, 6, 14, 2, 1, 10, 11, 1},       {12, 26, 10, 24, 1, 1, 16, 14, 1},
    {12, 36, 10, 16, 2, 1, 22, 18, 1},      {16, 36, 14, 16, 2, 1, 32, 24, 1},     {16, 48, 14, 22, 2, 1, 49, 28, 1},
};

std::u16string Number(int64_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

bool bDigitCode(int c) { return c >= '0' && c <= '9'; }

/* Latch codewords by mode (none for ASCII). */
const int kaLatch[] = {0, 230, 239, 238, 240, 231};

} // namespace

const std::vector<STDataMatrixSize> &DataMatrixSizes()
{
    static const std::vector<STDataMatrixSize> s_sizes(std::begin(kaSizes), std::end(kaSizes));
    return s_sizes;
}

CXDataMatrixEncoder::CXDataMatrixEncoder(const std::vector<STInputItem> &items,
                                         const std::vector<std::u16string> &texts, bool bRaw, bool bCodeSet,
                                         int nRows, int nColumns)
    : m_items(items), m_texts(texts), m_bRaw(bRaw), m_bCodeSet(bCodeSet || bRaw), m_nRows(nRows),
      m_nColumns(nColumns == 0 && nRows > 0 ? nRows : nColumns)
{
    m_nEnd = SegmentEnd(0);
}

int CXDataMatrixEncoder::Fail(int nCode, DWORD dwMessage, std::u16string a, std::u16string b, std::u16string c,
                              std::u16string d)
{
    m_failure.nCode = nCode;
    m_failure.dwMessage = dwMessage;
    m_failure.aInserts[0] = std::move(a);
    m_failure.aInserts[1] = std::move(b);
    m_failure.aInserts[2] = std::move(c);
    m_failure.aInserts[3] = std::move(d);
    return nCode;
}

const WCHAR *CXDataMatrixEncoder::TokenName(size_t i) const
{
    return m_items[i].nKind == ITEM_TOKEN ? TokenCodeToName(m_items[i].nValue) : nullptr;
}

int CXDataMatrixEncoder::AppendCodeword(int nValue)
{
    if (m_codewords.size() >= size_t(kMaxCodewords))
        return Fail(BC_CODEWORDS_FULL, MSG_DATA_TOO_LONG, Number(kMaxCodewords), Number(24832));
    m_codewords.push_back(uint8_t(nValue & 0xFF));
    return BC_OK;
}

int CXDataMatrixEncoder::RemainingCapacity(int nMore, int *pnLeft)
{
    const int64_t nNeeded = int64_t(m_codewords.size()) + nMore;
    if (nNeeded > kMaxDataCodewords)
        return Fail(BC_DATA_TOO_LONG, MSG_DATA_TOO_LONG, Number(kMaxDataCodewords), Number(24832));
    if (m_nColumns > 0) {
        for (const STDataMatrixSize &s : DataMatrixSizes()) {
            if (s.nRows == m_nRows && s.nColumns == m_nColumns && s.nData - nNeeded >= 0) {
                *pnLeft = int(s.nData - nNeeded);
                return BC_OK;
            }
        }
    }
    for (int i = 0; i < kDataMatrixSquares; ++i) {
        if (kaSizes[i].nData >= nNeeded) {
            *pnLeft = int(kaSizes[i].nData - nNeeded);
            return BC_OK;
        }
    }
    *pnLeft = 0;
    return BC_OK;
}

bool CXDataMatrixEncoder::bIsDigit(size_t i) const
{
    return i < m_items.size() && m_items[i].nKind == ITEM_CHARACTER && bDigitCode(m_items[i].nValue);
}

bool CXDataMatrixEncoder::bIsUpperCharacter(size_t i) const
{
    return m_items[i].nKind == ITEM_CHARACTER && m_items[i].nValue > 127;
}

/* A run that ends with its items goes back to item nItem, and the ASCII steps encode the items
 * from there again.  A number item means what the encodation it stands in makes of it: in C40,
 * TEXT, X12 and EDIFACT the character of that code (<69> is "E"), in ASCII a bare codeword
 * (69 reads "D").  With code-set input the caller placed the number in the run; given back to
 * ASCII it would say another character, so such input is refused and nothing is painted.  (In
 * automatic mode no run holds a number: the encoder writes each one in ASCII.) */
int CXDataMatrixEncoder::BackUpTo(size_t nItem)
{
    for (size_t i = nItem; i < m_nEnd; ++i)
        if (m_items[i].nKind == ITEM_NUMBER)
            return FailNumber(i);
    m_p = nItem;
    return BC_OK;
}

/* Item i, a number, would be written in an encodation that reads it otherwise. */
int CXDataMatrixEncoder::FailNumber(size_t i)
{
    return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, i < m_texts.size() ? m_texts[i] : Number(m_items[i].nValue));
}

/* Where the steps' items end: the end of the data, or, in automatic mode, the next number item,
 * which is written in ASCII whatever the look-ahead would choose around it. */
size_t CXDataMatrixEncoder::SegmentEnd(size_t p) const
{
    if (m_bCodeSet)
        return m_items.size();
    while (p < m_items.size() && m_items[p].nKind != ITEM_NUMBER)
        ++p;
    return p;
}

/* The item as one byte: code page 1252 for characters, the value for numbers and tokens. */
int CXDataMatrixEncoder::ByteOf(size_t i, int *pnByte)
{
    const STInputItem &item = m_items[i];
    if (item.nKind != ITEM_CHARACTER || item.nValue < 0x80) {
        *pnByte = item.nValue & 0xFF;
        return BC_OK;
    }
    const WCHAR c = WCHAR(item.nValue);
    char b = 0;
    BOOL bDefault = FALSE;
    if (WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, &c, 1, &b, 1, nullptr, &bDefault) != 1 || bDefault)
        return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, i < m_texts.size() ? m_texts[i] : std::u16string(1, c));
    *pnByte = uint8_t(b);
    return BC_OK;
}

/* The C40 or TEXT values of one item: the upper-shift pair for a byte above 127, then a
 * basic-set value or a shift-set number (0..2) and its value. */
int CXDataMatrixEncoder::ItemValues(size_t i, int nMode, std::vector<int> *pValues)
{
    pValues->clear();
    const STInputItem &item = m_items[i];
    if (item.nKind == ITEM_TOKEN) {
        const WCHAR *pszName = TokenName(i);
        if (pszName && std::u16string(pszName) == u"FNC1") {
            pValues->assign({1, 27});
            return BC_OK;
        }
        return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, pszName ? pszName : u"");
    }
    int b = 0;
    const int nCode = ByteOf(i, &b);
    if (nCode != BC_OK)
        return nCode;
    if (b >= 128) {
        pValues->assign({1, 30});
        b -= 128;
    }
    const bool bText = nMode == DMMODE_TEXT;
    if (b == ' ') {
        pValues->push_back(3);
    } else if (b >= '0' && b <= '9') {
        pValues->push_back(b - '0' + 4);
    } else if (b >= 'A' && b <= 'Z') {
        if (bText)
            pValues->insert(pValues->end(), {2, b - 'A' + 1});
        else
            pValues->push_back(b - 'A' + 14);
    } else if (b >= 'a' && b <= 'z') {
        if (bText)
            pValues->push_back(b - 'a' + 14);
        else
            pValues->insert(pValues->end(), {2, b - 'a' + 1});
    } else if (b < 32) {
        pValues->insert(pValues->end(), {0, b});
    } else if (b <= 47) {
        pValues->insert(pValues->end(), {1, b - 33});
    } else if (b <= 64) {
        pValues->insert(pValues->end(), {1, b - 58 + 15});
    } else if (b <= 95) {
        pValues->insert(pValues->end(), {1, b - 91 + 22});
    } else if (b == 96) {
        pValues->insert(pValues->end(), {2, 0});
    } else {
        pValues->insert(pValues->end(), {2, b - 123 + 27});
    }
    return BC_OK;
}

bool CXDataMatrixEncoder::bIsX12(size_t i, int *pnValue) const
{
    const STInputItem &item = m_items[i];
    const int v = item.nValue;
    if (item.nKind != ITEM_CHARACTER) {
        switch (v) {
        case 13: *pnValue = 0; return true;
        case 42: *pnValue = 1; return true;
        case 62: *pnValue = 2; return true;
        case 32: *pnValue = 3; return true;
        default: return false;
        }
    }
    if (v == 13)
        *pnValue = 0;
    else if (v == '*')
        *pnValue = 1;
    else if (v == '>')
        *pnValue = 2;
    else if (v == ' ')
        *pnValue = 3;
    else if (bDigitCode(v))
        *pnValue = v - '0' + 4;
    else if (v >= 'A' && v <= 'Z')
        *pnValue = v - 'A' + 14;
    else
        return false;
    return true;
}

int CXDataMatrixEncoder::ChooseMode(size_t nStart, int nMode, size_t *pnEnd)
{
    double a[6];
    if (nMode == DMMODE_ASCII) {
        a[0] = 0, a[1] = 1, a[2] = 1, a[3] = 1, a[4] = 1, a[5] = 1.25;
    } else {
        a[0] = 1, a[1] = 2, a[2] = 2, a[3] = 2, a[4] = 2, a[5] = 2.25;
        a[nMode] = 0;
    }
    double &ascii = a[DMMODE_ASCII], &c40 = a[DMMODE_C40], &text = a[DMMODE_TEXT], &x12 = a[DMMODE_X12],
           &edf = a[DMMODE_EDIFACT], &b256 = a[DMMODE_BASE256];
    auto LessThanAll = [&](int m, double v, bool bOrEqual) {
        for (int k = 0; k < 6; ++k)
            if (k != m && !(bOrEqual ? v <= a[k] : v < a[k]))
                return false;
        return true;
    };
    std::vector<int> values;
    for (size_t i = nStart; i < m_nEnd; ++i) {
        const size_t d = i - nStart;
        const STInputItem &item = m_items[i];
        if (const WCHAR *pszName = TokenName(i)) {
            const std::u16string name(pszName);
            if (name == u"ECI" || name == u"06 MACRO" || name == u"05 MACRO" || name == u"READER PROGRAMMING" ||
                name == u"STRUCTURED APPEND" || name == u"PAD" || name == u"FNC1") {
                int nBest = DMMODE_ASCII;
                for (int m : {DMMODE_C40, DMMODE_TEXT, DMMODE_X12, DMMODE_EDIFACT})
                    if (a[m] + 2 < a[nBest])
                        nBest = m;
                if (b256 + 2 < a[nBest]) {
                    *pnEnd = i;
                    return DMMODE_BASE256;
                }
                return nBest;
            }
        }
        /* ASCII */
        if (bIsDigit(i)) {
            ascii += 0.5;
        } else {
            ascii = std::ceil(ascii);
            ascii += item.nKind == ITEM_CHARACTER && item.nValue > 127 ? 2 : 1;
        }
        /* C40 and TEXT: a token other than FNC1 counts as shift 1 and its value. */
        for (int m : {DMMODE_C40, DMMODE_TEXT}) {
            if (item.nKind == ITEM_TOKEN) {
                a[m] += 4.0 / 3;
                continue;
            }
            const int nCode = ItemValues(i, m, &values);
            if (nCode != BC_OK)
                return -nCode;
            if (values.size() >= 2 && values[0] == 1 && values[1] == 30)
                a[m] += 8.0 / 3;
            else if (values.size() == 1)
                a[m] += 2.0 / 3;
            else
                a[m] += 4.0 / 3;
        }
        int nX12 = 0;
        const int v = item.nValue;
        if (bIsX12(i, &nX12))
            x12 += 2.0 / 3;
        else
            x12 += v >= 128 ? 13.0 / 3 : 10.0 / 3;
        if (v >= 32 && v <= 94)
            edf += 3.0 / 4;
        else
            edf += v < 128 ? 13.0 / 4 : 17.0 / 4;
        b256 += 1;
        if (d < 3)
            continue;
        if (LessThanAll(DMMODE_ASCII, ascii + 1, true))
            return DMMODE_ASCII;
        if (b256 + 1 <= ascii ||
            (b256 + 1 < c40 && b256 + 1 < text && b256 + 1 < x12 && b256 + 1 < edf)) {
            *pnEnd = i;
            return DMMODE_BASE256;
        }
        if (LessThanAll(DMMODE_EDIFACT, edf + 1, false))
            return DMMODE_EDIFACT;
        if (LessThanAll(DMMODE_TEXT, text + 1, false))
            return DMMODE_TEXT;
        if (LessThanAll(DMMODE_X12, x12 + 1, false))
            return DMMODE_X12;
        if (c40 + 1 < ascii && c40 + 1 < b256 && c40 + 1 < edf && c40 + 1 < text) {
            if (c40 < x12)
                return DMMODE_C40;
            if (c40 == x12) {
                /* X12 when a terminator among the items so far is followed by a non-X12 item. */
                for (size_t k = nStart; k < i; ++k) {
                    const int w = m_items[k].nValue;
                    int nIgnored = 0;
                    if ((w == 13 || w == '*' || w == '>') && k + 1 < m_items.size() && !bIsX12(k + 1, &nIgnored))
                        return DMMODE_X12;
                }
                return DMMODE_C40;
            }
        }
    }
    for (double &v : a)
        v = std::ceil(v);
    if (LessThanAll(DMMODE_ASCII, ascii, true))
        return DMMODE_ASCII;
    if (LessThanAll(DMMODE_BASE256, b256, false)) {
        *pnEnd = m_nEnd;
        return DMMODE_BASE256;
    }
    for (int m : {DMMODE_EDIFACT, DMMODE_TEXT, DMMODE_X12})
        if (LessThanAll(m, a[m], false))
            return m;
    return DMMODE_C40;
}

int CXDataMatrixEncoder::StepAscii()
{
    const size_t p = m_p;
    const STInputItem &item = m_items[p];
    if (bIsDigit(p) && bIsDigit(p + 1)) {
        m_p += 2;
        return AppendCodeword(130 + 10 * (item.nValue - '0') + (m_items[p + 1].nValue - '0'));
    }
    ++m_p;
    if (item.nKind == ITEM_NUMBER)
        return AppendCodeword(item.nValue);
    if (item.nKind == ITEM_TOKEN) {
        const WCHAR *pszName = TokenName(p);
        const std::u16string name = pszName ? pszName : u"";
        static const struct {
            const WCHAR *pszName;
            int nCodeword;
        } kaTokens[] = {{u"ECI", 241},     {u"06 MACRO", 237}, {u"05 MACRO", 236}, {u"READER PROGRAMMING", 234},
                        {u"STRUCTURED APPEND", 233}, {u"PAD", 129},      {u"FNC1", 232}};
        for (const auto &t : kaTokens)
            if (name == t.pszName)
                return AppendCodeword(t.nCodeword);
        static const struct {
            const WCHAR *pszName;
            int nMode;
        } kaLatches[] = {{u"C40", DMMODE_C40}, {u"TEXT", DMMODE_TEXT}, {u"X12", DMMODE_X12}, {u"EDIFACT", DMMODE_EDIFACT}};
        for (const auto &l : kaLatches) {
            if (name == l.pszName) {
                m_nMode = l.nMode;
                return AppendCodeword(kaLatch[l.nMode]);
            }
        }
        if (name == u"BASE256") {
            size_t nEnd = m_p;
            while (nEnd < m_items.size() && m_items[nEnd].nKind != ITEM_TOKEN)
                ++nEnd;
            const int nCode = AppendCodeword(231);
            return nCode != BC_OK ? nCode : WriteBase256Run(nEnd);
        }
        if (name == u"ASCII" && p == 0)
            return BC_OK;
        return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, name);
    }
    if (item.nValue <= 127)
        return AppendCodeword(item.nValue + 1);
    int b = item.nValue;
    if (b > 255) {
        const int nCode = ByteOf(p, &b);
        if (nCode != BC_OK)
            return nCode;
        if (b <= 127)
            return AppendCodeword(b + 1);
    }
    const int nCode = AppendCodeword(235);
    return nCode != BC_OK ? nCode : AppendCodeword(b - 127);
}

int CXDataMatrixEncoder::WriteBase256Run(size_t nEnd)
{
    const size_t n = nEnd - m_p;
    std::vector<int> raw;
    if (n < 250) {
        raw.push_back(int(n));
    } else {
        raw.push_back(int(249 + n / 250));
        raw.push_back(int(n % 250));
    }
    for (size_t i = m_p; i < nEnd; ++i) {
        int b = 0;
        const int nCode = ByteOf(i, &b);
        if (nCode != BC_OK)
            return nCode;
        raw.push_back(b);
    }
    for (int v : raw) {
        const int64_t nPosition = int64_t(m_codewords.size()) + 1;
        const int nCode = AppendCodeword(int((v + ((149 * nPosition) % 255) + 1) % 256));
        if (nCode != BC_OK)
            return nCode;
    }
    m_p = nEnd;
    m_nMode = DMMODE_ASCII;
    return BC_OK;
}

int CXDataMatrixEncoder::WriteTriple(int a, int b, int c)
{
    const int v = 1600 * a + 40 * b + c + 1;
    const int nCode = AppendCodeword(v >> 8);
    return nCode != BC_OK ? nCode : AppendCodeword(v & 0xFF);
}

int CXDataMatrixEncoder::StepC40Text()
{
    if (m_bCodeSet) {
        const WCHAR *pszName = TokenName(m_p);
        if (pszName && std::u16string(pszName) == u"ASCII") {
            ++m_p;
            m_nMode = DMMODE_ASCII;
            return AppendCodeword(254);
        }
    }
    std::vector<int> pending, values;
    size_t nPendingItem = m_p; /* the item of the first value not yet packed */
    bool bPendingSplit = false; /* that item's first values are packed already */
    while (m_p < m_nEnd) {
        const int nCode = ItemValues(m_p, m_nMode, &values);
        if (nCode != BC_OK)
            return nCode;
        for (size_t j = 0; j < values.size(); ++j) {
            if (pending.empty()) {
                nPendingItem = m_p;
                bPendingSplit = j > 0;
            }
            pending.push_back(values[j]);
            if (pending.size() == 3) {
                const int nWrite = WriteTriple(pending[0], pending[1], pending[2]);
                if (nWrite != BC_OK)
                    return nWrite;
                pending.clear();
            }
        }
        ++m_p;
        if (pending.empty())
            return BC_OK;
    }
    return EndC40Text(pending, nPendingItem, bPendingSplit);
}

/* The items ran out with one or two values pending, the first of them from item nItem.  Going
 * back to ASCII may only re-encode items none of whose values are packed yet: an item whose
 * first values sit in the last triplet (a character of the upper half, whose shift pair
 * comes first, or a shifted one) would otherwise be read twice.  So two pending values that
 * end such an item are packed with a shift 1 pad and the run is left after them.  A lone
 * pending value is the last item's; a reader drops a shift left open before the unlatch, so
 * that item goes back to ASCII, and a character of the upper half takes two codewords there,
 * so it always needs the unlatch (a reader leaves C40 by itself only before one last one). */
int CXDataMatrixEncoder::EndC40Text(const std::vector<int> &pending, size_t nItem, bool bSplit)
{
    /* Only the end of the data lets the run stop without its unlatch. */
    int nLeft = 1;
    m_nMode = DMMODE_ASCII;
    if (pending.size() == 2) {
        const int nCode = bAtDataEnd() ? RemainingCapacity(2, &nLeft) : BC_OK;
        if (nCode != BC_OK)
            return nCode;
        if (nLeft == 0 || bSplit) {
            const int nWrite = WriteTriple(pending[0], pending[1], 0);
            return nWrite != BC_OK || nLeft == 0 ? nWrite : AppendCodeword(254);
        }
        const int nBack = BackUpTo(nItem);
        return nBack != BC_OK ? nBack : AppendCodeword(254);
    }
    const int nBack = BackUpTo(nItem);
    if (nBack != BC_OK)
        return nBack;
    if (bIsUpperCharacter(nItem))
        return AppendCodeword(254);
    const int nCode = bAtDataEnd() ? RemainingCapacity(1, &nLeft) : BC_OK;
    if (nCode != BC_OK)
        return nCode;
    return nLeft == 0 ? BC_OK : AppendCodeword(254);
}

int CXDataMatrixEncoder::StepX12()
{
    if (m_bCodeSet) {
        const WCHAR *pszName = TokenName(m_p);
        if (pszName && std::u16string(pszName) == u"ASCII") {
            ++m_p;
            m_nMode = DMMODE_ASCII;
            return AppendCodeword(254);
        }
    }
    int v[3] = {};
    int nTaken = 0;
    const size_t nFirst = m_p;
    while (nTaken < 3 && m_p < m_nEnd && bIsX12(m_p, &v[nTaken])) {
        ++nTaken;
        ++m_p;
    }
    if (nTaken == 3)
        return WriteTriple(v[0], v[1], v[2]);
    if (m_p >= m_nEnd) {
        int nLeft = 0;
        if (nTaken == 1 && bAtDataEnd()) {
            const int nCode = RemainingCapacity(1, &nLeft);
            if (nCode != BC_OK)
                return nCode;
            if (nLeft == 0) {
                m_nMode = DMMODE_ASCII;
                return BackUpTo(m_p - 1);
            }
        }
        m_nMode = DMMODE_ASCII;
        const int nCode = BackUpTo(nFirst);
        return nCode != BC_OK ? nCode : AppendCodeword(254);
    }
    if (m_bCodeSet)
        return Fail(BC_BAD_CHARACTER, MSG_BROKEN_PAIR, m_p < m_texts.size() ? m_texts[m_p] : u"", u"X12");
    m_p = nFirst;
    if (nTaken == 0) {
        /* Nothing X12 can take here: leave it, so that the encoding always advances. */
        m_nMode = DMMODE_ASCII;
        return AppendCodeword(254);
    }
    return BC_OK;
}

bool CXDataMatrixEncoder::bEdifactMayEnd(size_t q, int *pnCode)
{
    *pnCode = BC_OK;
    int nLeft1 = 0, nLeft2 = 0;
    if (q + 1 == m_items.size()) {
        if (!bIsUpperCharacter(q))
            return (*pnCode = RemainingCapacity(1, &nLeft1)) == BC_OK && nLeft1 < 2;
        return (*pnCode = RemainingCapacity(2, &nLeft2)) == BC_OK && nLeft2 == 0;
    }
    if (q + 2 == m_items.size()) {
        if (!bIsUpperCharacter(q) && !bIsUpperCharacter(q + 1)) {
            if ((*pnCode = RemainingCapacity(2, &nLeft2)) != BC_OK)
                return false;
            if (nLeft2 == 0)
                return true;
        }
        if (bIsDigit(q) && bIsDigit(q + 1))
            return (*pnCode = RemainingCapacity(1, &nLeft1)) == BC_OK && nLeft1 <= 1;
    }
    return false;
}

int CXDataMatrixEncoder::StepEdifact()
{
    int v[4] = {};
    int nTaken = 0;
    const size_t nFirst = m_p;
    while (nTaken < 4 && m_p < m_nEnd && m_items[m_p].nValue >= 32 && m_items[m_p].nValue <= 94) {
        v[nTaken++] = m_items[m_p].nValue & 63;
        ++m_p;
    }
    if (nTaken == 4) {
        const int n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        for (int nShift : {16, 8, 0}) {
            const int nCode = AppendCodeword((n >> nShift) & 0xFF);
            if (nCode != BC_OK)
                return nCode;
        }
        return BC_OK;
    }
    if (m_p >= m_nEnd) {
        int nCode = BC_OK;
        if (nTaken > 0 && bEdifactMayEnd(nFirst, &nCode)) {
            m_nMode = DMMODE_ASCII;
            return BackUpTo(nFirst);
        }
        if (nCode != BC_OK)
            return nCode;
    } else if (m_bCodeSet) {
        const WCHAR *pszName = TokenName(m_p);
        if (!pszName || std::u16string(pszName) != u"ASCII")
            return Fail(BC_BAD_CHARACTER, MSG_BROKEN_PAIR, m_p < m_texts.size() ? m_texts[m_p] : u"", u"EDIFACT");
        ++m_p;
    }
    /* Unlatch inside the group: 31 after the values taken, zeros after it. */
    v[nTaken] = 31;
    for (int k = nTaken + 1; k < 4; ++k)
        v[k] = 0;
    const int n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    m_nMode = DMMODE_ASCII;
    m_nUnlatchAt = m_codewords.size();
    m_nUnlatchValues = nTaken <= 1 ? nTaken : -1;
    m_nUnlatchItem = nFirst;
    for (int k = 0; k < 3 && k <= nTaken; ++k) {
        const int nCode = AppendCodeword((n >> (16 - 8 * k)) & 0xFF);
        if (nCode != BC_OK)
            return nCode;
    }
    return BC_OK;
}

int CXDataMatrixEncoder::ChooseSize(int *pnPadding)
{
    const int nCount = int(m_codewords.size());
    const std::vector<STDataMatrixSize> &sizes = DataMatrixSizes();
    *pnPadding = 0;
    if (m_nColumns == 0) {
        if (m_bRaw) {
            if (nCount > kMaxDataCodewords + 620)
                return Fail(BC_DATA_TOO_LONG, MSG_RAW_TOO_LONG, Number(kMaxDataCodewords), Number(nCount));
            std::u16string totals;
            for (int i = 0; i < kDataMatrixSquares; ++i) {
                if (sizes[size_t(i)].nData + sizes[size_t(i)].nError == nCount) {
                    m_pSize = &sizes[size_t(i)];
                    return BC_OK;
                }
                totals += Number(sizes[size_t(i)].nData + sizes[size_t(i)].nError) + u",";
            }
            return Fail(BC_NO_SQUARE_FOR_COUNT, MSG_NO_SQUARE_FOR_COUNT, Number(nCount), totals);
        }
        if (nCount > kMaxDataCodewords)
            return Fail(BC_DATA_TOO_LONG, MSG_DATA_TOO_LONG, Number(kMaxDataCodewords), Number(24832));
        for (int i = 0; i < kDataMatrixSquares; ++i) {
            if (sizes[size_t(i)].nData >= nCount) {
                m_pSize = &sizes[size_t(i)];
                *pnPadding = m_pSize->nData - nCount;
                return BC_OK;
            }
        }
    }
    for (const STDataMatrixSize &s : sizes) {
        if (s.nRows == m_nRows && s.nColumns == m_nColumns) {
            m_pSize = &s;
            break;
        }
    }
    if (!m_pSize) {
        std::u16string list;
        for (const STDataMatrixSize &s : sizes)
            list += u"<" + Number(s.nRows) + u"," + Number(s.nColumns) + u">,";
        return Fail(BC_UNKNOWN_SIZE, MSG_UNKNOWN_SIZE, Number(m_nRows), Number(m_nColumns), list);
    }
    const STDataMatrixSize &s = *m_pSize;
    if (m_bRaw) {
        if (nCount != s.nData + s.nError) {
            m_pSize = nullptr;
            return Fail(BC_RAW_SIZE_MISMATCH, MSG_RAW_SIZE_MISMATCH, Number(nCount), Number(s.nData + s.nError),
                        Number(s.nRows), Number(s.nColumns));
        }
        return BC_OK;
    }
    if (nCount > s.nData) {
        m_pSize = nullptr;
        return Fail(BC_DATA_TOO_LONG_FOR_SIZE, MSG_DATA_TOO_LONG_FOR_SIZE, Number(nCount), Number(s.nData),
                    Number(s.nRows), Number(s.nColumns));
    }
    *pnPadding = s.nData - nCount;
    return BC_OK;
}

/* A reader takes the last one or two data codewords of the symbol as ASCII whenever EDIFACT
 * reaches them, unlatched or not (the end-of-data rule that lets padding leave EDIFACT without
 * an unlatch), so an unlatch group there would read as characters: the unlatch 124 as "{", a
 * value with it as some control character.  Such a group holds no value or one, which is
 * written in ASCII instead (the character it stood for, one codeword); the stream is then one
 * codeword shorter and its size is chosen again, where the same rule still holds (*pbChanged). */
int CXDataMatrixEncoder::MoveUnlatchOutOfTheEnd(bool *pbChanged)
{
    *pbChanged = false;
    const size_t g = m_nUnlatchAt;
    if (!m_pSize || g == SIZE_MAX || m_nUnlatchValues < 0 || g >= m_codewords.size() ||
        size_t(m_pSize->nData) > g + 2)
        return BC_OK;
    /* A number would turn from an EDIFACT character into an ASCII codeword (see BackUpTo). */
    if (m_nUnlatchValues == 1 && m_items[m_nUnlatchItem].nKind == ITEM_NUMBER) {
        m_pSize = nullptr;
        return FailNumber(m_nUnlatchItem);
    }
    const auto at = m_codewords.begin() + std::ptrdiff_t(g);
    if (m_nUnlatchValues == 0) {
        m_codewords.erase(at);
    } else {
        m_codewords.erase(at, at + 2);
        m_codewords.insert(m_codewords.begin() + std::ptrdiff_t(g), uint8_t(m_items[m_nUnlatchItem].nValue + 1));
    }
    m_nUnlatchAt = SIZE_MAX;
    *pbChanged = true;
    return BC_OK;
}

int CXDataMatrixEncoder::Pad(int nPadding)
{
    int nCode = BC_OK;
    if (m_nMode == DMMODE_C40 || m_nMode == DMMODE_TEXT || m_nMode == DMMODE_X12) {
        nCode = AppendCodeword(254);
        --nPadding;
    } else if (m_nMode == DMMODE_EDIFACT && nPadding > 2) {
        nCode = AppendCodeword(124);
        --nPadding;
    }
    m_nMode = DMMODE_ASCII;
    for (int i = 0; nCode == BC_OK && i < nPadding; ++i) {
        if (i == 0) {
            nCode = AppendCodeword(129);
            continue;
        }
        const int64_t nPosition = int64_t(m_codewords.size()) + 1;
        int v = 129 + int((149 * nPosition) % 253) + 1;
        if (v > 254)
            v -= 254;
        nCode = AppendCodeword(v);
    }
    return nCode;
}

void CXDataMatrixEncoder::AddErrorCorrection()
{
    const STDataMatrixSize &s = *m_pSize;
    const int nBlocks = s.nBlocks, nData = s.nData, nErrorPerBlock = s.nError / s.nBlocks;
    const CXReedSolomon rs;
    m_codewords.resize(size_t(nData + s.nError));
    std::vector<uint8_t> block;
    for (int k = 0; k < nBlocks; ++k) {
        block.clear();
        for (int i = k; i < nData; i += nBlocks)
            block.push_back(m_codewords[size_t(i)]);
        const int nBlockData = int(block.size());
        block.resize(size_t(nBlockData + nErrorPerBlock));
        rs.EncodeBlock(block.data(), nBlockData, nErrorPerBlock);
        /* The 144 x 144 symbol's blocks are not all the same length, and readers take its
         * error codewords two places on: block k's at slot (k + 2) mod 10 of each round.  A
         * plain round-robin would make symbols no reader corrects. */
        const int nSlot = s.nRows == 144 ? (k + 2) % nBlocks : k;
        for (int j = 0; j < nErrorPerBlock; ++j)
            m_codewords[size_t(nData + j * nBlocks + nSlot)] = block[size_t(nBlockData + j)];
    }
}

int CXDataMatrixEncoder::Encode()
{
    m_codewords.clear();
    m_codewords.reserve(size_t(kMaxCodewords));
    m_pSize = nullptr;
    m_failure = STDataMatrixFailure();
    m_p = 0;
    m_nMode = DMMODE_ASCII;
    m_nUnlatchAt = SIZE_MAX;
    m_nEnd = SegmentEnd(0);
    while (m_p < m_items.size()) {
        if (m_p >= m_nEnd)
            m_nEnd = SegmentEnd(m_p);
        if (!m_bCodeSet) {
            /* A number item is a codeword of its own, written in ASCII: its meaning never
               depends on the look-ahead's choice around it. */
            size_t nEnd = m_nEnd;
            int nMode = m_p == m_nEnd ? int(DMMODE_ASCII) : ChooseMode(m_p, m_nMode, &nEnd);
            if (nMode < 0)
                return -nMode;
            if (nMode == DMMODE_BASE256) {
                while (nEnd < m_nEnd) {
                    size_t nNext = nEnd;
                    const int nAgain = ChooseMode(nEnd, DMMODE_BASE256, &nNext);
                    if (nAgain < 0)
                        return -nAgain;
                    if (nAgain != DMMODE_BASE256 || nNext <= nEnd)
                        break;
                    nEnd = nNext;
                }
                m_nBase256End = nEnd;
            }
            if (nMode != m_nMode) {
                int nCode = BC_OK;
                if (m_nMode == DMMODE_C40 || m_nMode == DMMODE_TEXT || m_nMode == DMMODE_X12) {
                    nCode = AppendCodeword(254);
                } else if (m_nMode == DMMODE_EDIFACT) {
                    int nTest = BC_OK;
                    if (!bEdifactMayEnd(m_p, &nTest)) {
                        m_nUnlatchAt = m_codewords.size();
                        m_nUnlatchValues = 0;
                        nCode = nTest != BC_OK ? nTest : AppendCodeword(124);
                    }
                }
                if (nCode == BC_OK && nMode != DMMODE_ASCII)
                    nCode = AppendCodeword(kaLatch[nMode]);
                if (nCode != BC_OK)
                    return nCode;
                m_nMode = nMode;
            }
        }
        const size_t nBefore = m_p;
        const size_t nCountBefore = m_codewords.size();
        int nCode = BC_OK;
        switch (m_nMode) {
        case DMMODE_C40:
        case DMMODE_TEXT: nCode = StepC40Text(); break;
        case DMMODE_X12: nCode = StepX12(); break;
        case DMMODE_EDIFACT: nCode = StepEdifact(); break;
        case DMMODE_BASE256: nCode = WriteBase256Run(std::max(m_nBase256End, m_p + 1)); break;
        default: nCode = StepAscii(); break;
        }
        if (nCode != BC_OK)
            return nCode;
        /* Every step either consumes items, writes codewords or changes the encodation; a
         * step that did none would repeat for ever. */
        if (m_p == nBefore && m_codewords.size() == nCountBefore && m_nMode != DMMODE_ASCII) {
            const int nLeave = AppendCodeword(254);
            m_nMode = DMMODE_ASCII;
            if (nLeave != BC_OK)
                return nLeave;
        }
    }
    int nPadding = 0;
    int nCode = ChooseSize(&nPadding);
    bool bChanged = false;
    if (nCode == BC_OK && !m_bRaw && (nCode = MoveUnlatchOutOfTheEnd(&bChanged)) == BC_OK && bChanged) {
        m_pSize = nullptr;
        nCode = ChooseSize(&nPadding);
    }
    if (nCode != BC_OK || m_bRaw)
        return nCode;
    if (nPadding > 0 && (nCode = Pad(nPadding)) != BC_OK)
        return nCode;
    AddErrorCorrection();
    return BC_OK;
}
