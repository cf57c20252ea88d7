/*
 * PDF417 codeword stream (see Pdf417Encoder.h).
 */
#include "matrix/Pdf417Encoder.h"

#include "matrix/Pdf417Tables.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

/* ISO/IEC 15438 codewords used here. */
enum : int {
    CW_TEXT_LATCH = 900,
    CW_BYTE_LATCH = 901,
    CW_NUMERIC_LATCH = 902,
    CW_BYTE_SHIFT = 913,
    CW_READER_INIT = 921,
    CW_BYTE_LATCH_6 = 924,
    CW_PAD = 900,
};

/* Text sub-mode values with a meaning of their own. */
enum : int {
    TV_PUNCTUATION_LATCH = 25, /* in mixed */
    TV_SPACE = 26,
    TV_LOWER = 27,             /* LL in alpha and mixed, AS in lower */
    TV_MIXED = 28,             /* ML in alpha and lower, AL in mixed */
    TV_PUNCTUATION_SHIFT = 29, /* PS; AL in punctuation */
};

/* Tokens by code (the item holds the code negated). */
enum : int {
    TOKEN_TC_ALPHA = 28,
    TOKEN_TC_LOWER = 29,
    TOKEN_TC_MIXED = 30,
    TOKEN_TC_PUNCTUATION = 31,
    TOKEN_BC = 32,
    TOKEN_NC = 33,
    TOKEN_READER_INIT = 34,
};

/* Latch costs in codewords (a text value counts 0.5), from a mode to byte and the four text
 * sub-modes. */
const double kaLatchCost[6][5] = {
    {0, 1, 1.5, 1.5, 2},   /* byte */
    {1, 1, 1.5, 1.5, 2},   /* numeric */
    {1, 0, 0.5, 0.5, 1},   /* alpha */
    {1, 1, 0, 0.5, 1},     /* lower */
    {1, 0.5, 0.5, 0, 0.5}, /* mixed */
    {1, 0.5, 1, 1, 0},     /* punctuation */
};

constexpr double kImpossible = 2147483647.0;

std::u16string Number(int64_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

bool bAlphaCode(int c) { return (c >= 'A' && c <= 'Z') || c == ' '; }
bool bLowerCode(int c) { return (c >= 'a' && c <= 'z') || c == ' '; }
bool bMixedCode(int c) { return Pdf417MixedValue(c) >= 0; }
bool bPunctuationCode(int c) { return Pdf417PunctuationValue(c) >= 0; }

/* The powers of ten 10^0 .. 10^44 in base 900, 16 digits each, least significant first. */
struct STPowers {
    int aDigits[45][16];
    STPowers()
    {
        for (auto &row : aDigits)
            for (int &d : row)
                d = 0;
        aDigits[0][0] = 1;
        for (int p = 1; p < 45; ++p) {
            int nCarry = 0;
            for (int k = 0; k < 16; ++k) {
                const int v = aDigits[p - 1][k] * 10 + nCarry;
                aDigits[p][k] = v % 900;
                nCarry = v / 900;
            }
        }
    }
};

const STPowers &Powers()
{
    static const STPowers s_powers;
    return s_powers;
}

} // namespace

const char16_t *Pdf417ModeName(int nMode)
{
    static const char16_t *const kaNames[] = {u"BC", u"NC", u"TC ALPHA", u"TC LOWER", u"TC MIXED", u"TC PUNCTUATION"};
    return nMode >= 0 && nMode <= 5 ? kaNames[nMode] : u"";
}

CXPdf417Encoder::CXPdf417Encoder(const std::vector<STInputItem> &items, const std::vector<std::u16string> &texts,
                                 bool bRaw, bool bModesByTokens, int nLevel, int nRows, int nColumns)
    : m_items(items), m_texts(texts), m_bRaw(bRaw), m_bModesByTokens(bModesByTokens || bRaw),
      m_nLevel(nLevel == 255 ? -1 : nLevel), m_nRows(nRows), m_nColumns(nColumns)
{
}

int CXPdf417Encoder::Fail(int nCode, DWORD dwMessage, std::u16string a, std::u16string b, std::u16string c,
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

/* The array holds 928 codewords: one more is refused and nothing is written. */
int CXPdf417Encoder::Append(int nCodeword)
{
    if (m_nCount >= kMaxCodewords)
        return Fail(BC_DATA_TOO_LONG_FOR_SIZE, MSG_DATA_TOO_LONG_FOR_SIZE, Number(int64_t(m_nCount) + 1),
                    Number(kMaxCodewords), Number(m_nRows ? m_nRows : 90), Number(m_nColumns ? m_nColumns : 34));
    m_aCodewords[size_t(m_nCount++)] = uint16_t(nCodeword);
    return BC_OK;
}

/* Text values become codewords two by two. */
int CXPdf417Encoder::AddTextValue(int nValue)
{
    m_aText[m_nTextCount++] = nValue;
    if (m_nTextCount < 2)
        return BC_OK;
    m_nTextCount = 0;
    return Append(30 * m_aText[0] + m_aText[1]);
}

/* A lone pending value is completed with 29: a shift nothing follows in alpha, lower and
 * mixed, but in punctuation 29 is the latch to alpha, so a reader goes on in alpha there (after
 * a shifted byte or a raw codeword too) and so must the values written after it. */
int CXPdf417Encoder::FlushText()
{
    if (!m_nTextCount)
        return BC_OK;
    if (m_nMode == PDFMODE_PUNCTUATION)
        m_nMode = PDFMODE_ALPHA;
    return AddTextValue(TV_PUNCTUATION_SHIFT);
}

bool CXPdf417Encoder::bIsDigit(size_t i) const
{
    return i < m_items.size() && m_items[i].nKind == ITEM_CHARACTER && m_items[i].nValue >= '0' &&
           m_items[i].nValue <= '9';
}

/* A character as its code page 1252 byte. */
int CXPdf417Encoder::ByteOf(size_t i, int *pnByte)
{
    const STInputItem &item = m_items[i];
    if (item.nKind != ITEM_CHARACTER || item.nValue < 0x80) {
        *pnByte = item.nValue & 0xFF;
        return BC_OK;
    }
    const WCHAR c = WCHAR(item.nValue);
    char b = 0;
    BOOL bDefault = FALSE;
    if (item.nValue > 0xFFFF ||
        WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, &c, 1, &b, 1, nullptr, &bDefault) != 1 || bDefault)
        return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, i < m_texts.size() ? m_texts[i] : std::u16string(1, c));
    *pnByte = uint8_t(b);
    return BC_OK;
}

/* encode := { token | number | segment } ; then the level, the size, padding and error
 * correction. */
int CXPdf417Encoder::Encode()
{
    m_nCount = 0;
    m_nTextCount = 0;
    m_nMode = PDFMODE_ALPHA;
    m_p = 0;
    /* Either dimension alone is held to the same limits as a pair, negative ones included, and
     * a requested size may not hold more than the 928 codewords a symbol can have. */
    if ((m_nRows != 0 && (m_nRows < 3 || m_nRows > 90)) || (m_nColumns != 0 && (m_nColumns < 5 || m_nColumns > 34)) ||
        (m_nRows != 0 && m_nColumns != 0 && m_nRows * (m_nColumns - 4) > kMaxCodewords))
        return Fail(BC_BAD_MATRIX_SIZE, MSG_BAD_MATRIX_SIZE, Number(m_nRows), Number(m_nColumns));
    if (m_nLevel < -1 || m_nLevel > 8 || (m_bRaw && m_nLevel == -1))
        return Fail(BC_BAD_LEVEL, MSG_BAD_LEVEL, Number(m_nLevel), u"8", u"512");

    int nCode = BC_OK;
    if (m_pEarlier) {
        std::copy(m_pEarlier->pData, m_pEarlier->pData + m_pEarlier->nData, m_aCodewords.begin());
        m_nCount = m_pEarlier->nData;
    } else {
        nCode = Compact();
    }
    m_nDataCount = m_nCount;
    int nPadding = 0;
    if (nCode == BC_OK)
        nCode = ChooseLevelAndSize(&nPadding);
    if (nCode != BC_OK || m_bRaw)
        return nCode;
    if (m_pEarlier && m_pEarlier->nSymbol > 0 && m_pEarlier->nLevel == m_nLevel && m_pEarlier->nRows == m_nRows &&
        m_pEarlier->nColumns == m_nColumns) {
        std::copy(m_pEarlier->pSymbol, m_pEarlier->pSymbol + m_pEarlier->nSymbol, m_aCodewords.begin());
        m_nCount = m_pEarlier->nSymbol;
        return BC_OK;
    }

    /* The length descriptor in front, the padding, then the error correction; the size chosen
     * holds all of them within the 928. */
    for (int i = m_nCount; i > 0; --i)
        m_aCodewords[size_t(i)] = m_aCodewords[size_t(i - 1)];
    ++m_nCount;
    m_aCodewords[0] = uint16_t(m_nCount + nPadding);
    for (int i = 0; i < nPadding; ++i)
        m_aCodewords[size_t(m_nCount++)] = CW_PAD;
    ErrorCorrection();
    return BC_OK;
}

/* data := { token | number | segment }, each segment in the mode the search (or the tokens)
 * chose, a pending text value completed at the end. */
int CXPdf417Encoder::Compact()
{
    while (m_p < m_items.size()) {
        const STInputItem &item = m_items[m_p];
        int nCode = BC_OK;
        if (item.nKind == ITEM_TOKEN) {
            nCode = ApplyModeToken(m_p);
            ++m_p;
        } else if (item.nKind == ITEM_NUMBER) {
            nCode = FlushText();
            if (nCode == BC_OK)
                nCode = Append(item.nValue);
            ++m_p;
        } else {
            size_t nEnd = m_items.size();
            if (!m_bModesByTokens)
                nCode = ChooseSegment(&nEnd);
            if (nCode == BC_OK) {
                if (m_nMode == PDFMODE_BYTE)
                    nCode = ByteCompaction(nEnd);
                else if (m_nMode == PDFMODE_NUMERIC)
                    nCode = NumericCompaction(nEnd);
                else
                    nCode = CompactText(nEnd);
            }
        }
        if (nCode != BC_OK)
            return nCode;
    }
    return FlushText();
}

/* token := "TC ALPHA" | "TC LOWER" | "TC MIXED" | "TC PUNCTUATION" | "BC" | "NC" | "READER INIT",
 * each allowed from the modes below only. */
int CXPdf417Encoder::ApplyModeToken(size_t i)
{
    const int nToken = -m_items[i].nValue;
    switch (nToken) {
    case TOKEN_TC_ALPHA:
        if (i == 0 && m_nMode == PDFMODE_ALPHA)
            return BC_OK;
        if (m_nMode == PDFMODE_MIXED || m_nMode == PDFMODE_PUNCTUATION) {
            const int nValue = m_nMode == PDFMODE_MIXED ? TV_MIXED : TV_PUNCTUATION_SHIFT;
            m_nMode = PDFMODE_ALPHA;
            return AddTextValue(nValue);
        }
        break;
    case TOKEN_TC_LOWER:
        if (m_nMode == PDFMODE_ALPHA || m_nMode == PDFMODE_MIXED) {
            m_nMode = PDFMODE_LOWER;
            return AddTextValue(TV_LOWER);
        }
        break;
    case TOKEN_TC_MIXED:
        if (m_nMode == PDFMODE_ALPHA || m_nMode == PDFMODE_LOWER) {
            m_nMode = PDFMODE_MIXED;
            return AddTextValue(TV_MIXED);
        }
        break;
    case TOKEN_TC_PUNCTUATION:
        if (m_nMode == PDFMODE_MIXED) {
            m_nMode = PDFMODE_PUNCTUATION;
            return AddTextValue(TV_PUNCTUATION_LATCH);
        }
        break;
    case TOKEN_BC:
    case TOKEN_NC:
        m_nMode = nToken == TOKEN_BC ? PDFMODE_BYTE : PDFMODE_NUMERIC;
        return FlushText();
    case TOKEN_READER_INIT: {
        const int nCode = FlushText();
        return nCode != BC_OK ? nCode : Append(CW_READER_INIT);
    }
    default: break;
    }
    return Fail(BC_BAD_CHARACTER, MSG_BROKEN_PAIR, i < m_texts.size() ? m_texts[i] : std::u16string(),
                Pdf417ModeName(m_nMode));
}

/* The search's segment from the current position, with the codewords or text values that
 * take the symbol from the current mode to the chosen one. */
int CXPdf417Encoder::ChooseSegment(size_t *pnEnd)
{
    const size_t nRunEnd = SameModeRunEnd(m_p);
    if (nRunEnd > m_p) {
        *pnEnd = nRunEnd;
        return BC_OK;
    }
    const int nTo = SearchSegmentation(m_p, m_nMode, pnEnd);
    const int nFrom = m_nMode;
    if (nTo == nFrom)
        return BC_OK;
    m_nMode = nTo;
    if (nTo == PDFMODE_BYTE || nTo == PDFMODE_NUMERIC)
        return FlushText();
    /* The values of the way there, from the mode left. */
    int aValues[2] = {-1, -1};
    const bool bFromText = nFrom >= PDFMODE_ALPHA;
    if (!bFromText) {
        int nCode = Append(CW_TEXT_LATCH);
        if (nCode != BC_OK)
            return nCode;
        if (nTo == PDFMODE_LOWER)
            aValues[0] = TV_LOWER;
        else if (nTo == PDFMODE_MIXED)
            aValues[0] = TV_MIXED;
        else if (nTo == PDFMODE_PUNCTUATION)
            aValues[0] = TV_MIXED, aValues[1] = TV_PUNCTUATION_LATCH;
    } else if (nTo == PDFMODE_ALPHA) {
        if (nFrom == PDFMODE_LOWER)
            aValues[0] = TV_MIXED, aValues[1] = TV_MIXED;
        else if (nFrom == PDFMODE_MIXED)
            aValues[0] = TV_MIXED;
        else
            aValues[0] = TV_PUNCTUATION_SHIFT;
    } else if (nTo == PDFMODE_LOWER) {
        if (nFrom == PDFMODE_PUNCTUATION)
            aValues[0] = TV_PUNCTUATION_SHIFT, aValues[1] = TV_LOWER;
        else
            aValues[0] = TV_LOWER;
    } else if (nTo == PDFMODE_MIXED) {
        if (nFrom == PDFMODE_PUNCTUATION)
            aValues[0] = TV_PUNCTUATION_SHIFT, aValues[1] = TV_MIXED;
        else
            aValues[0] = TV_MIXED;
    } else {
        if (nFrom == PDFMODE_MIXED)
            aValues[0] = TV_PUNCTUATION_LATCH;
        else
            aValues[0] = TV_MIXED, aValues[1] = TV_PUNCTUATION_LATCH;
    }
    for (int v : aValues) {
        if (v < 0)
            break;
        const int nCode = AddTextValue(v);
        if (nCode != BC_OK)
            return nCode;
    }
    return BC_OK;
}

/* segment := { item the sub-mode takes, directly or through a shift } up to its end or a
 * change of sub-mode. */
int CXPdf417Encoder::CompactText(size_t nEnd)
{
    const int nMode = m_nMode;
    while (m_p < nEnd && m_nMode == nMode) {
        const STInputItem &item = m_items[m_p];
        const int c = item.nValue;
        int nCode = BC_OK;
        if (item.nKind != ITEM_CHARACTER) {
            nCode = ShiftOrSwitch(m_p);
        } else if (nMode == PDFMODE_ALPHA && c >= 'A' && c <= 'Z') {
            nCode = AddTextValue(c - 'A');
        } else if (nMode == PDFMODE_LOWER && c >= 'a' && c <= 'z') {
            nCode = AddTextValue(c - 'a');
        } else if ((nMode == PDFMODE_ALPHA || nMode == PDFMODE_LOWER) && c == ' ') {
            nCode = AddTextValue(TV_SPACE);
        } else if (nMode == PDFMODE_MIXED && bMixedCode(c)) {
            nCode = AddTextValue(Pdf417MixedValue(c));
        } else if (bPunctuationCode(c)) {
            if (nMode != PDFMODE_PUNCTUATION)
                nCode = AddTextValue(TV_PUNCTUATION_SHIFT);
            if (nCode == BC_OK)
                nCode = AddTextValue(Pdf417PunctuationValue(c));
        } else if (nMode == PDFMODE_LOWER && c >= 'A' && c <= 'Z') {
            nCode = AddTextValue(TV_LOWER);
            if (nCode == BC_OK)
                nCode = AddTextValue(c - 'A');
        } else {
            nCode = ShiftOrSwitch(m_p);
        }
        ++m_p;
        if (nCode != BC_OK)
            return nCode;
    }
    return BC_OK;
}

/* An item the text sub-mode cannot take: a token's effect, a number as a raw codeword, or a
 * character as one shifted byte (refused when the modes are the tokens'). */
int CXPdf417Encoder::ShiftOrSwitch(size_t i)
{
    const STInputItem &item = m_items[i];
    if (item.nKind == ITEM_TOKEN)
        return ApplyModeToken(i);
    int nCode = FlushText();
    if (nCode != BC_OK)
        return nCode;
    if (item.nKind == ITEM_NUMBER)
        return Append(item.nValue);
    if (m_bModesByTokens)
        return Fail(BC_BAD_CHARACTER, MSG_BROKEN_PAIR, i < m_texts.size() ? m_texts[i] : std::u16string(),
                    Pdf417ModeName(m_nMode));
    int nByte = 0;
    if ((nCode = ByteOf(i, &nByte)) != BC_OK || (nCode = Append(CW_BYTE_SHIFT)) != BC_OK)
        return nCode;
    return Append(nByte);
}

/* bytes := ( 924 | 901 ) { 6 bytes as 5 base-900 digits } { byte } ; the run stops at the
 * first token or number. */
int CXPdf417Encoder::ByteCompaction(size_t nEnd)
{
    size_t nRunEnd = m_p;
    while (nRunEnd < nEnd && m_items[nRunEnd].nKind == ITEM_CHARACTER)
        ++nRunEnd;
    if (nRunEnd == m_p)
        return Fail(BC_BAD_CHARACTER, MSG_BROKEN_PAIR, m_p < m_texts.size() ? m_texts[m_p] : std::u16string(),
                    Pdf417ModeName(PDFMODE_BYTE));
    const size_t nLength = nRunEnd - m_p;
    int nCode = Append(nLength % 6 == 0 ? CW_BYTE_LATCH_6 : CW_BYTE_LATCH);
    while (nCode == BC_OK && nRunEnd - m_p >= 6) {
        uint64_t n = 0;
        for (int k = 0; k < 6 && nCode == BC_OK; ++k) {
            int b = 0;
            nCode = ByteOf(m_p + size_t(k), &b);
            n = (n << 8) | uint64_t(b);
        }
        int aDigits[5];
        for (int k = 4; k >= 0; --k) {
            aDigits[k] = int(n % 900);
            n /= 900;
        }
        for (int k = 0; k < 5 && nCode == BC_OK; ++k)
            nCode = Append(aDigits[k]);
        m_p += 6;
    }
    while (nCode == BC_OK && m_p < nRunEnd) {
        int b = 0;
        nCode = ByteOf(m_p, &b);
        if (nCode == BC_OK)
            nCode = Append(b);
        ++m_p;
    }
    return nCode;
}

/* numeric := 902 { group of at most 44 digits, led by a 1, in base 900 } */
int CXPdf417Encoder::NumericCompaction(size_t nEnd)
{
    size_t nRunEnd = m_p;
    while (nRunEnd < nEnd && bIsDigit(nRunEnd))
        ++nRunEnd;
    if (nRunEnd == m_p)
        return Fail(BC_BAD_CHARACTER, MSG_BROKEN_PAIR, m_p < m_texts.size() ? m_texts[m_p] : std::u16string(),
                    Pdf417ModeName(PDFMODE_NUMERIC));
    int nCode = Append(CW_NUMERIC_LATCH);
    const STPowers &powers = Powers();
    while (nCode == BC_OK && m_p < nRunEnd) {
        const size_t nGroup = std::min<size_t>(44, nRunEnd - m_p);
        /* 1 followed by the digits: the sum of digit x 10^position, base 900. */
        int aSum[16] = {};
        for (size_t k = 0; k <= nGroup; ++k) {
            const int d = k == 0 ? 1 : m_items[m_p + k - 1].nValue - '0';
            const int *pPower = powers.aDigits[nGroup - k];
            for (int t = 0; t < 16; ++t)
                aSum[t] += d * pPower[t];
        }
        for (int t = 0; t < 15; ++t) {
            aSum[t + 1] += aSum[t] / 900;
            aSum[t] %= 900;
        }
        int nTop = 15;
        while (nTop > 0 && aSum[nTop] == 0)
            --nTop;
        for (int t = nTop; t >= 0 && nCode == BC_OK; --t)
            nCode = Append(aSum[t]);
        m_p += nGroup;
    }
    return nCode;
}

/* In alpha a capital or a space, in lower a small letter or a space, costs half a codeword in
 * the mode the symbol is in and at least one in any other (byte included, which starts at two),
 * so the search keeps the mode for that one item whatever follows it: a run of such items is
 * the run of one-item segments the search would choose, without searching at each. */
size_t CXPdf417Encoder::SameModeRunEnd(size_t i) const
{
    if (m_nMode != PDFMODE_ALPHA && m_nMode != PDFMODE_LOWER)
        return i;
    const int nFirst = m_nMode == PDFMODE_ALPHA ? 'A' : 'a';
    size_t j = i;
    for (; j < m_items.size() && m_items[j].nKind == ITEM_CHARACTER; ++j) {
        const int c = m_items[j].nValue;
        if (c != ' ' && (c < nFirst || c > nFirst + 25))
            break;
    }
    return j;
}

int CXPdf417Encoder::SearchSegmentation(size_t i, int nMode, size_t *pnEnd) const
{
    size_t nAt = 0;
    const int nChosen = SearchOnce(i, nMode, pnEnd, &nAt);
    if (nChosen != PDFMODE_BYTE || nAt >= m_items.size())
        return nChosen;
    /* Byte chosen at an item with more following: it goes on while the searches from the next
     * item (in byte) choose byte again; it ends after the last item one of them chose it at. */
    *pnEnd = nAt + 1;
    while (*pnEnd < m_items.size()) {
        size_t nEnd = 0;
        if (SearchOnce(*pnEnd, PDFMODE_BYTE, &nEnd, &nAt) != PDFMODE_BYTE)
            break;
        if (nAt >= m_items.size()) {
            *pnEnd = m_items.size();
            break;
        }
        *pnEnd = nAt + 1;
    }
    return PDFMODE_BYTE;
}

/* The cost of each text sub-mode and of byte compaction, item after item, until one is the
 * cheapest (ties never choose). */
int CXPdf417Encoder::SearchOnce(size_t i, int nMode, size_t *pnEnd, size_t *pnAt) const
{
    const size_t nItems = m_items.size();
    *pnAt = nItems;
    size_t nDigits = 0;
    while (bIsDigit(i + nDigits))
        ++nDigits;
    if (nDigits > 12) {
        *pnEnd = i + nDigits;
        return PDFMODE_NUMERIC;
    }
    double aCost[4];
    bool abOpen[4];
    for (int t = 0; t < 4; ++t) {
        aCost[t] = kaLatchCost[nMode][t + 1];
        abOpen[t] = true;
    }
    int64_t nBytes = int64_t(kaLatchCost[nMode][0]);
    const double dPending = 0.5 * m_nTextCount;
    for (size_t j = i; j < nItems; ++j) {
        /* Tokens belong to no class. */
        const int c = m_items[j].nKind == ITEM_TOKEN ? -1 : m_items[j].nValue;
        /* The item's classes, by sub-mode index: alpha 1, lower 2, mixed 4, punctuation 8. */
        const unsigned nClass = (bAlphaCode(c) ? 1u : 0u) | (bLowerCode(c) ? 2u : 0u) | (bMixedCode(c) ? 4u : 0u) |
                                (bPunctuationCode(c) ? 8u : 0u);
        for (int t = 0; t < 4; ++t) {
            if (!abOpen[t])
                continue;
            const int nTextMode = t + PDFMODE_ALPHA;
            double dAdd = 0;
            bool bImpossible = false, bEnds = false;
            if (nClass & (1u << t)) {
                dAdd = 0.5;
            } else if (nTextMode != PDFMODE_PUNCTUATION && (nClass & 8u)) {
                dAdd = 1;
            } else if (nTextMode != PDFMODE_ALPHA && (nClass & 1u)) {
                bImpossible = nTextMode == PDFMODE_MIXED;
                bEnds = nTextMode == PDFMODE_PUNCTUATION;
                dAdd = 1;
            } else if (nTextMode != PDFMODE_LOWER && (nClass & 2u)) {
                bImpossible = nTextMode != PDFMODE_PUNCTUATION;
                bEnds = true;
                dAdd = 1.5;
            } else if (nTextMode != PDFMODE_MIXED && (nClass & 4u)) {
                bImpossible = nTextMode != PDFMODE_PUNCTUATION;
                bEnds = true;
                dAdd = 1.5;
            } else {
                aCost[t] = std::ceil(aCost[t]);
                dAdd = 2;
            }
            if (bImpossible) {
                aCost[t] += kImpossible;
                abOpen[t] = false;
            } else {
                aCost[t] += dAdd;
                abOpen[t] = !bEnds;
            }
        }
        ++nBytes;
        const double dByte = double(nBytes - nBytes / 6) + dPending;
        /* A sub-mode whose end is this item is no longer before it. */
        for (int t = 0; t < 4; ++t) {
            if (!abOpen[t])
                continue;
            bool bBelow = aCost[t] < dByte;
            for (int u = 0; u < 4 && bBelow; ++u)
                bBelow = u == t || aCost[t] < aCost[u];
            if (bBelow) {
                *pnEnd = j + 1;
                return t + PDFMODE_ALPHA;
            }
        }
        bool bByteBelow = true;
        for (int t = 0; t < 4 && bByteBelow; ++t)
            bByteBelow = dByte < aCost[t];
        if (bByteBelow) {
            *pnAt = j;
            *pnEnd = j + 1;
            return PDFMODE_BYTE;
        }
    }
    /* The input ended without a choice. */
    *pnEnd = nItems;
    double dByte = double(nBytes - nBytes / 6) + dPending;
    for (int t = 0; t < 4; ++t) {
        if (!abOpen[t])
            continue;
        bool bLeast = aCost[t] <= dByte;
        for (int u = 0; u < 4 && bLeast; ++u)
            bLeast = aCost[t] <= aCost[u];
        if (bLeast)
            return t + PDFMODE_ALPHA;
    }
    return PDFMODE_BYTE;
}

/* Level: given, or by the data count; size: given, completed, or grown from 3 x 5. */
int CXPdf417Encoder::ChooseLevelAndSize(int *pnPadding)
{
    const int nData = m_nCount;
    if (!m_bRaw && m_nLevel < 0)
        m_nLevel = nData < 41 ? 2 : nData < 161 ? 3 : nData <= 320 ? 4 : 5;
    const int nNeeded = m_bRaw ? nData : nData + 1 + (2 << m_nLevel);
    auto capacity = [](int r, int c) { return r * (c - 4); };
    if (m_nRows && m_nColumns) {
        const int nCapacity = capacity(m_nRows, m_nColumns);
        if (m_bRaw && nCapacity != nNeeded)
            return Fail(BC_RAW_SIZE_MISMATCH, MSG_RAW_SIZE_MISMATCH, Number(nNeeded), Number(nCapacity),
                        Number(m_nRows), Number(m_nColumns));
        if (nCapacity < nNeeded)
            return Fail(BC_DATA_TOO_LONG_FOR_SIZE, MSG_DATA_TOO_LONG_FOR_SIZE, Number(nNeeded), Number(nCapacity),
                        Number(m_nRows), Number(m_nColumns));
    } else if (m_nRows) {
        int c = 5;
        while (c < 34 && capacity(m_nRows, c) < nNeeded)
            ++c;
        if (capacity(m_nRows, c) < nNeeded)
            return Fail(BC_DATA_TOO_LONG_FOR_SIZE, MSG_DATA_TOO_LONG_FOR_SIZE, Number(nNeeded),
                        Number(capacity(m_nRows, 34)), Number(m_nRows), u"34");
        m_nColumns = c;
    } else if (m_nColumns) {
        int r = 3;
        while (r < 90 && capacity(r, m_nColumns) < nNeeded)
            ++r;
        if (capacity(r, m_nColumns) < nNeeded)
            return Fail(BC_DATA_TOO_LONG_FOR_SIZE, MSG_DATA_TOO_LONG_FOR_SIZE, Number(nNeeded),
                        Number(capacity(90, m_nColumns)), u"90", Number(m_nColumns));
        m_nRows = r;
    } else {
        const int nCode = ChooseRowsColumns(nNeeded);
        if (nCode != BC_OK)
            return nCode;
    }
    const int nCapacity = capacity(m_nRows, m_nColumns);
    if (nCapacity > kMaxCodewords)
        return Fail(BC_DATA_TOO_LONG_FOR_SIZE, MSG_DATA_TOO_LONG_FOR_SIZE, Number(nNeeded), Number(nCapacity),
                    Number(m_nRows), Number(m_nColumns));
    /* Raw input is the whole symbol: every codeword painted must have been given. */
    if (m_bRaw && nCapacity != nNeeded)
        return Fail(BC_RAW_SIZE_MISMATCH, MSG_RAW_SIZE_MISMATCH, Number(nNeeded), Number(nCapacity),
                    Number(m_nRows), Number(m_nColumns));
    *pnPadding = nCapacity - nNeeded;
    return BC_OK;
}

/* From 3 rows of one data column: rows to 6, then a data column and a row at a time up to 35
 * rows, then rows alone up to 90. */
int CXPdf417Encoder::ChooseRowsColumns(int nNeeded)
{
    int r = 3, c = 5;
    auto bShort = [&] { return r * (c - 4) < nNeeded; };
    while (r < 6 && bShort())
        ++r;
    while (r < 35 && bShort()) {
        if (c < 34)
            ++c;
        if (bShort())
            ++r;
    }
    while (r < 90 && bShort())
        ++r;
    if (bShort())
        return Fail(BC_DATA_TOO_LONG_FOR_SIZE, MSG_DATA_TOO_LONG_FOR_SIZE, Number(nNeeded), Number(r * (c - 4)),
                    Number(r), Number(c));
    m_nRows = r;
    m_nColumns = c;
    return BC_OK;
}

/* The remainder of the codewords times x^k by the level's generator, negated, over GF(929).
 * The register is kept unreduced: with the coefficients negated once (b = 929 - a), each step
 * only adds t x b to every cell, and a cell collects at most k such products before it leaves
 * the register (512 x 928 x 928 < 2^31), so the only reduction left per codeword is t's. */
void CXPdf417Encoder::ErrorCorrection()
{
    const std::vector<int> &a = Pdf417Coefficients(m_nLevel);
    const int k = int(a.size());
    uint32_t b[512], e[512] = {};
    for (int j = 0; j < k; ++j)
        b[j] = uint32_t((929 - a[size_t(j)]) % 929);
    for (int i = 0; i < m_nCount; ++i) {
        const uint32_t t = (m_aCodewords[size_t(i)] + e[k - 1]) % 929;
        for (int j = k - 1; j >= 1; --j)
            e[j] = e[j - 1] + t * b[j];
        e[0] = t * b[0];
    }
    for (int j = k - 1; j >= 0; --j)
        m_aCodewords[size_t(m_nCount++)] = uint16_t((929 - e[j] % 929) % 929);
}
