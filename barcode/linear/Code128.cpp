/*
 * Code 128 and GS1-128 (see Code128.h).
 */
#include "Code128.h"

#include "BarcodeObject.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <unordered_map>

namespace {

/* ISO/IEC 15417, table 1: bar and space widths of values 0 to 105 (bar first), then the stop
 * with its termination bar. */
const char *const kaszWidths[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};

/* ISO/IEC 15417, table 1: the names of values 96 to 106 in each code set. */
const WCHAR *const kaszTailA[11] = {u"FNC3", u"FNC2", u"SHIFT", u"CODE C", u"CODE B", u"FNC4",
                                    u"FNC1", u"START A", u"START B", u"START C", u"STOP"};
// Values 100 and 101 trade meanings between the sets: in A, 100 is CODE B and 101 is FNC4; in B,
// 100 is FNC4 and 101 is CODE A. A token's value therefore depends on the set in force when it is
// written.
const WCHAR *const kaszTailB[11] = {u"FNC3", u"FNC2", u"SHIFT", u"CODE C", u"FNC4", u"CODE A",
                                    u"FNC1", u"START A", u"START B", u"START C", u"STOP"};
// Starts at value 100, not 96, because 0 to 99 are digit pairs in set C. FNC2, FNC3, FNC4 and
// SHIFT have no value here, so in automatic mode such a token makes the encoder leave set C.
const WCHAR *const kaszTailC[7] = {u"CODE B", u"CODE A", u"FNC1", u"START A", u"START B", u"START C", u"STOP"};

/* Every value's name in the three sets and its pattern, built once. */
struct STCode128Tables {
    // The first index is the CODESET_ constant minus one.
    std::u16string names[3][107];
    std::u16string patterns[107];
    std::vector<STPatternRow> rows;
    /* Each set's names to their first value: every character encoded looks its value up in
     * one to three sets. One-character names (most of them) by a direct table, -1 for none. */
    std::unordered_map<std::u16string, int> index[3];
    int16_t aByChar[3][128];
    STCode128Tables()
    {
        for (int v = 0; v < 107; ++v) {
            /* Set A: " " to "_", then NUL and the control characters 1 to 31. */
            if (v < 64)
                names[0][v] = std::u16string(1, WCHAR(0x20 + v));
            else if (v == 64)
                names[0][v] = u"NUL";
            else if (v < 96)
                names[0][v] = std::u16string(1, WCHAR(v - 64));
            else
                names[0][v] = kaszTailA[v - 96];
            /* Set B: " " to DEL. */
            names[1][v] = v < 96 ? std::u16string(1, WCHAR(0x20 + v)) : std::u16string(kaszTailB[v - 96]);
            /* Set C: the digit pairs. */
            if (v < 100)
                names[2][v] = {WCHAR(u'0' + v / 10), WCHAR(u'0' + v % 10)};
            else
                names[2][v] = kaszTailC[v - 100];
            // Digits at even positions are bars, at odd positions spaces, one letter per module.
            // "212222" becomes "nnbnnbbnnbb", 11 modules; the stop's seven widths give 13.
            for (int i = 0; kaszWidths[v][i]; ++i)
                patterns[v].append(size_t(kaszWidths[v][i] - '0'), i % 2 == 0 ? u'n' : u'b');
        }
        // A separate pass, run once all strings are final, because the rows take c_str() pointers
        // into them and a later change to a string could invalidate those. The rows carry the set
        // A names, so anything looked up by name in the pattern table must use set A's spelling.
        for (int v = 0; v < 107; ++v)
            rows.push_back({names[0][v].c_str(), patterns[v].c_str()});
        for (int nSet = 0; nSet < 3; ++nSet) {
            std::fill(std::begin(aByChar[nSet]), std::end(aByChar[nSet]), int16_t(-1));
            // Walking down lets the lowest value win, should a name ever occur twice in a set.
            for (int v = 106; v >= 0; --v) {
                const std::u16string &name = names[nSet][v];
                index[nSet][name] = v;
                if (name.size() == 1 && name[0] < 128)
                    aByChar[nSet][name[0]] = int16_t(v);
            }
        }
    }
};

const STCode128Tables &Tables()
{
    // Built on first use and kept until the program ends, so the pointers handed out by NameInSet,
    // NameFromPattern and LoadPatternTable stay valid.
    static const STCode128Tables s_tables;
    return s_tables;
}

// Gives the value of a name in one set, or -1 if the set lacks it or nSet is CODESET_NONE. "a" is
// 65 in set B and -1 in set A; a single "1" is -1 in set C, which holds digits as pairs.
int RowInSet(const std::u16string &name, int nSet)
{
    if (nSet < CODESET_A || nSet > CODESET_C)
        return -1;
    const STCode128Tables &t = Tables();
    if (name.size() == 1 && name[0] < 128)
        return t.aByChar[nSet - 1][name[0]];
    const auto it = t.index[nSet - 1].find(name);
    return it == t.index[nSet - 1].end() ? -1 : it->second;
}

// A digit given as ITEM_NUMBER does not count: that is a raw value, and it ends a digit run.
bool bDigitItem(const STInputItem &item)
{
    return item.nKind == ITEM_CHARACTER && item.nValue >= u'0' && item.nValue <= u'9';
}

/* The set a START or CODE token selects, or 0. */
int SetOfToken(const std::u16string &name)
{
    if (name == u"START A" || name == u"CODE A")
        return CODESET_A;
    if (name == u"START B" || name == u"CODE B")
        return CODESET_B;
    if (name == u"START C" || name == u"CODE C")
        return CODESET_C;
    return CODESET_NONE;
}

// Everything other than A and B yields CODE C, so callers must rule out CODESET_NONE first.
const WCHAR *SwitchTo(int nSet)
{
    return nSet == CODESET_A ? u"CODE A" : nSet == CODESET_B ? u"CODE B" : u"CODE C";
}

int ModulesOfPattern(const std::u16string &pattern) { return int(pattern.size()); }

} // namespace

const WCHAR *CXCode128Symbology::NameInSet(int nRow, int nSet)
{
    if (nRow < 0 || nRow > 106 || nSet < CODESET_A || nSet > CODESET_C)
        return nullptr;
    return Tables().names[nSet - 1][nRow].c_str();
}

int CXCode128Symbology::LoadPatternTable()
{
    const STCode128Tables &t = Tables();
    return LoadRows(t.rows.data(), t.rows.size());
}

int CXCode128Symbology::StartModules() { return ModulesOfPattern(Tables().patterns[103]); }
int CXCode128Symbology::StopModules() { return ModulesOfPattern(Tables().patterns[106]); }
int CXCode128Symbology::CharacterModules() { return ModulesOfPattern(Tables().patterns[0]); }

// An ITEM_NUMBER or an unknown token yields an empty name, which no set contains, so RowInSet
// answers -1 for it.
std::u16string CXCode128Symbology::ItemName(size_t i) const
{
    const STInputItem &item = m_items[i];
    if (item.nKind == ITEM_TOKEN) {
        const WCHAR *pszName = TokenCodeToName(item.nValue);
        return pszName ? pszName : u"";
    }
    if (item.nKind == ITEM_CHARACTER) {
        /* Code 0 is named like its row, never by an empty one-character text. */
        if (item.nValue == 0)
            return u"NUL";
        return std::u16string(1, WCHAR(item.nValue));
    }
    return u"";
}

size_t CXCode128Symbology::DigitRun(size_t i) const
{
    size_t n = 0;
    while (i + n < m_items.size() && bDigitItem(m_items[i + n]))
        ++n;
    return n;
}

// Looks the name up in nSet but appends by value, since the pattern table knows set A names alone.
// The pair "12" in set C becomes row 12, which the table calls ",".
int CXCode128Symbology::AppendInSet(const std::u16string &name, int nSet)
{
    if (nSet < CODESET_A || nSet > CODESET_C)
        return Fail(BC_NOT_ENCODED, MSG_NOT_ENCODED);
    const int nRow = RowInSet(name, nSet);
    if (nRow < 0)
        return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, name.c_str());
    return AppendByIndex(nRow, TAG_ORDINARY);
}

// Virtual so that GS1-128 can add its FNC1; EncodeAutomatic calls it once, before any data.
int CXCode128Symbology::EmitStart(int nSet)
{
    const WCHAR *pszStart = nSet == CODESET_A ? u"START A" : nSet == CODESET_B ? u"START B" : u"START C";
    return AppendByName(pszStart, TAG_ORDINARY);
}

// Scans ahead and strikes out each set that lacks an item, returning once a single set is left or
// a digit run settles the matter. For "AB1234" with no set yet, the letters strike out C, the run
// of four digits ends the scan, and A is returned; EncodeAutomatic switches to C when it reaches
// the digits.
int CXCode128Symbology::ChooseSet(size_t nStart, int nCurrent, size_t *pnStuck)
{
    *pnStuck = nStart;
    // Empty input thus still gets a start character, START A.
    if (nStart >= m_items.size())
        return CODESET_A;
    // A raw value fits every set, so it gives no reason to switch.
    if (m_items[nStart].nKind == ITEM_NUMBER)
        return nCurrent != CODESET_NONE ? nCurrent : CODESET_A;
    bool bA = true, bB = true, bC = true;
    for (size_t i = nStart; i < m_items.size(); ++i) {
        if (m_items[i].nKind == ITEM_NUMBER)
            continue;
        *pnStuck = i;
        // From C, or before the start, two digits are enough. From A or B the run must be even and
        // at least four long, as CODE C costs a character itself: four digits take three
        // characters instead of four.
        const size_t nRun = DigitRun(i);
        if (((nCurrent == CODESET_C || nCurrent == CODESET_NONE) && nRun >= 2) ||
            (nCurrent != CODESET_C && nRun % 2 == 0 && nRun >= 4)) {
            // bC still holds if every item passed so far exists in set C too. Otherwise those
            // items need A or B first, and the digits get their own switch later.
            if (bC)
                return CODESET_C;
            if (nCurrent == CODESET_B && bB)
                return CODESET_B;
            return bA ? CODESET_A : CODESET_B;
        }
        const std::u16string name = ItemName(i);
        bA = bA && RowInSet(name, CODESET_A) >= 0;
        bB = bB && RowInSet(name, CODESET_B) >= 0;
        bC = bC && RowInSet(name, CODESET_C) >= 0;
        if (bA) {
            if (!bB && !bC)
                return CODESET_A;
        } else {
            // With CODESET_NONE, *pnStuck is left at the item that struck out the last set, for
            // the caller's message.
            if (!bB)
                return bC ? CODESET_C : CODESET_NONE;
            if (!bC)
                return CODESET_B;
        }
        // Items after an explicit CODE token are written in the set it selects, so they must not
        // influence this choice.
        if (m_items[i].nKind == ITEM_TOKEN && name.compare(0, 5, u"CODE ") == 0)
            break;
    }
    // On a tie the current set wins, which saves a switch character; after that A is preferred to
    // B.
    if (nCurrent == CODESET_B && bB)
        return CODESET_B;
    if (nCurrent == CODESET_C && bC)
        return CODESET_C;
    if (!bA)
        return bB ? CODESET_B : CODESET_NONE;
    return CODESET_A;
}

int CXCode128Symbology::EncodeItem(size_t i)
{
    const STInputItem &item = m_items[i];
    if (item.nKind == ITEM_NUMBER)
        return AppendByIndex(item.nValue, TAG_ORDINARY);
    const std::u16string name = ItemName(i);
    int nCode;
    // Stays in the current set as long as it holds the item; ChooseSet is consulted only when it
    // does not.
    if (RowInSet(name, m_nSet) >= 0) {
        nCode = AppendInSet(name, m_nSet);
    } else {
        size_t nStuck = i;
        const int nNew = ChooseSet(i, m_nSet, &nStuck);
        if (nNew == CODESET_NONE)
            return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, m_itemTexts[i].c_str());
        const WCHAR *pszSwitch = SwitchTo(nNew);
        // No set has a CODE name for itself, so this also refuses a choice equal to the current
        // set. The + 5 skips "CODE " and leaves the letter for the message.
        if (RowInSet(pszSwitch, m_nSet) < 0)
            return Fail(BC_NO_SWITCH, MSG_NO_SWITCH, pszSwitch + 5);
        // The switch must be looked up in the old set and the item in the new one, hence the
        // change of m_nSet between the two calls.
        nCode = AppendInSet(pszSwitch, m_nSet);
        m_nSet = nNew;
        if (nCode == BC_OK)
            nCode = AppendInSet(name, m_nSet);
    }
    // A START or CODE token from the input takes effect after it has been written, so the next
    // item uses its set.
    if (nCode == BC_OK && item.nKind == ITEM_TOKEN && SetOfToken(name) != CODESET_NONE)
        m_nSet = SetOfToken(name);
    return nCode;
}

int CXCode128Symbology::EncodeAutomatic()
{
    size_t i = 0;
    // A START token in the input overrides the automatic choice. It is consumed here because
    // EmitStart writes that character.
    if (!m_items.empty() && m_items[0].nKind == ITEM_TOKEN && ItemName(0).compare(0, 6, u"START ") == 0) {
        m_nSet = SetOfToken(ItemName(0));
        i = 1;
    } else {
        size_t nStuck = 0;
        m_nSet = ChooseSet(0, CODESET_NONE, &nStuck);
        if (m_nSet == CODESET_NONE)
            return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, m_itemTexts[nStuck].c_str());
    }
    int nCode = EmitStart(m_nSet);
    while (nCode == BC_OK && i < m_items.size()) {
        const size_t nRun = DigitRun(i);
        // The same thresholds as in ChooseSet; keep the two in step. "12345" starts in C and gives
        // 12, 34, then CODE A and 5. Reached from set A, the odd run first gives up its 1 in A,
        // then CODE C, 23, 45.
        if (nRun >= 2 && (m_nSet == CODESET_C || (nRun % 2 == 0 && nRun >= 4))) {
            if (m_nSet != CODESET_C) {
                nCode = AppendInSet(u"CODE C", m_nSet);
                m_nSet = CODESET_C;
            }
            /* The digits two by two; an odd last digit is left to the next item's rule. */
            for (size_t k = 0; nCode == BC_OK && k + 1 < nRun; k += 2) {
                const std::u16string pair = {WCHAR(m_items[i + k].nValue), WCHAR(m_items[i + k + 1].nValue)};
                nCode = AppendInSet(pair, CODESET_C);
            }
            // Skips the paired digits alone; an odd last digit stays at i and is seen next as a
            // run of one.
            i += nRun - nRun % 2;
            continue;
        }
        nCode = EncodeItem(i);
        ++i;
    }
    return nCode == BC_OK ? AppendCheckAndStop() : nCode;
}

int CXCode128Symbology::EncodeManual()
{
    // RowInSet refuses CODESET_NONE, so a set is needed before the first token. No start character
    // is added in this mode: it has to come from the input's START token.
    m_nSet = CODESET_A;
    int nCode = BC_OK;
    for (size_t i = 0; nCode == BC_OK && i < m_items.size(); ++i) {
        const STInputItem &item = m_items[i];
        if (item.nKind == ITEM_NUMBER) {
            nCode = AppendByIndex(item.nValue, TAG_ORDINARY);
            continue;
        }
        const std::u16string name = ItemName(i);
        if (item.nKind == ITEM_TOKEN) {
            // The token is looked up in the set before it, then selects the set for what follows.
            nCode = AppendInSet(name, m_nSet);
            if (SetOfToken(name) != CODESET_NONE)
                m_nSet = SetOfToken(name);
            continue;
        }
        if (m_nSet == CODESET_C) {
            // Set C takes two neighbouring digit characters at a time; a token or raw value
            // between them breaks the pair. The extra ++i below consumes the second digit.
            if (!bDigitItem(item) || i + 1 >= m_items.size() || !bDigitItem(m_items[i + 1]))
                return Fail(BC_BAD_CHARACTER, MSG_BROKEN_PAIR, m_itemTexts[i].c_str(), u"CODE C");
            nCode = AppendInSet({WCHAR(item.nValue), WCHAR(m_items[i + 1].nValue)}, CODESET_C);
            ++i;
            continue;
        }
        nCode = AppendInSet(name, m_nSet);
    }
    // In raw mode the sequence ends here, with neither check nor stop.
    if (nCode != BC_OK || m_bRawNoCheck)
        return nCode;
    return AppendCheckAndStop();
}

/* Check value: the first entry's value plus each following entry's value times its position,
 * modulo 103 (ISO/IEC 15417, 4.7.2). */
int CXCode128Symbology::AppendCheckAndStop()
{
    // The start and the character after it both weigh 1, the next one 2. START A, "A", "B" gives
    // 103 + 33 * 1 + 34 * 2 = 204, and 204 mod 103 = 101. In GS1-128 the automatic FNC1 takes
    // position 1 and counts as well.
    int64_t nSum = 0;
    for (size_t k = 0; k < m_sequence.size(); ++k) {
        const int nRow = IndexOfName(m_sequence[k].name);
        nSum += int64_t(nRow) * int64_t(k == 0 ? 1 : k);
    }
    const int nCheck = int(nSum % 103);
    // Reported by its set A name whatever set is in force, so 101 is shown as FNC4.
    m_pOwner->AppendCheckText(NameInSet(nCheck, CODESET_A));
    m_pOwner->SetLastCheckValue(nCheck);
    const int nCode = AppendByIndex(nCheck, TAG_ORDINARY);
    return nCode == BC_OK ? AppendByName(u"STOP", TAG_ORDINARY) : nCode;
}

int CXCode128Symbology::EncodeItems()
{
    m_nSet = CODESET_NONE;
    return m_bCodeSetInput ? EncodeManual() : EncodeAutomatic();
}

// Depends on the patterns read before, through m_nSet, so calls must follow reading order from a
// reset state, which ReadPixels provides. Value 99 reads as CODE C in sets A and B but as the
// digits "99" in C. An unknown pattern gives null and leaves the set unchanged.
const WCHAR *CXCode128Symbology::NameFromPattern(const std::u16string &pattern)
{
    const STCode128Tables &t = Tables();
    int nRow = -1;
    for (int v = 0; v < 107 && nRow < 0; ++v)
        if (t.patterns[v] == pattern)
            nRow = v;
    if (nRow < 0)
        return nullptr;
    const int nSet = m_nSet;
    const std::u16string &name = t.names[nSet == CODESET_NONE ? 0 : nSet - 1][size_t(nRow)];
    /* START characters choose the set from none; CODE characters switch it afterwards. */
    const int nTo = SetOfToken(name);
    if (nSet == CODESET_NONE ? name.compare(0, 6, u"START ") == 0 : (nTo != CODESET_NONE && name[0] == u'C'))
        m_nSet = nTo;
    return name.c_str();
}

// FNC1 has value 102 in all three sets, so appending it by name is right after any start
// character.
int CXGs1128Symbology::EmitStart(int nSet)
{
    const int nCode = CXCode128Symbology::EmitStart(nSet);
    return nCode == BC_OK ? AppendByName(u"FNC1", TAG_ORDINARY) : nCode;
}

namespace {

/* The GS1 application identifiers (those this library prints): a range of
 * identifiers of idDigits digits, the identifier's full digit count (one more for those that
 * carry a decimal-point digit) and the data length (0: variable, ended by FNC1). */
struct STAiRange {
    int nLow, nHigh, nIdDigits, nDigits, nData;
};
// No entry may begin with the digits of a shorter one: bBuildAiText stops at the first match as
// digits are added, so the longer identifier would not be reached.
const STAiRange kaAiRanges[] = {
    {0, 0, 2, 2, 18},       {1, 2, 2, 2, 14},       {10, 10, 2, 2, 0},      {21, 22, 2, 2, 0},
    {30, 30, 2, 2, 0},      {37, 37, 2, 2, 0},      {90, 99, 2, 2, 0},      {11, 11, 2, 2, 6},
    {13, 13, 2, 2, 6},      {15, 15, 2, 2, 6},      {17, 17, 2, 2, 6},      {20, 20, 2, 2, 2},
    {23, 23, 2, 3, 0},      {240, 240, 3, 3, 0},    {250, 250, 3, 3, 0},    {400, 400, 3, 3, 0},
    {420, 421, 3, 3, 0},    {410, 412, 3, 3, 13},   {310, 316, 3, 4, 6},    {320, 336, 3, 4, 6},
    {340, 356, 3, 4, 6},    {360, 369, 3, 4, 6},    {8001, 8001, 4, 4, 14}, {8002, 8004, 4, 4, 0},
    {8005, 8005, 4, 4, 6},  {8100, 8100, 4, 4, 6},  {8101, 8101, 4, 4, 10}, {8102, 8102, 4, 4, 2},
};

// The length is compared as well as the number, so "01" matches the two-digit entry for 1. Callers
// pass two to four digits, which keeps n small.
const STAiRange *FindAi(const std::u16string &digits)
{
    int n = 0;
    for (WCHAR c : digits)
        n = n * 10 + (c - u'0');
    for (const STAiRange &r : kaAiRanges)
        if (r.nIdDigits == int(digits.size()) && n >= r.nLow && n <= r.nHigh)
            return &r;
    return nullptr;
}

} // namespace

// Alternates between reading an identifier and its data until the items run out. On false, *pText
// may hold a partial text, which the caller must discard.
bool CXGs1128Symbology::bBuildAiText(std::u16string *pText) const
{
    pText->clear();
    const size_t n = m_items.size();
    auto bSkippable = [&](size_t i) {
        return m_items[i].nKind == ITEM_TOKEN && SetOfToken(ItemName(i)) != CODESET_NONE;
    };
    size_t i = 0;
    while (true) {
        while (i < n && bSkippable(i))
            ++i;
        if (i >= n)
            return true;
        std::u16string id;
        const STAiRange *pAi = nullptr;
        // Tries two digits, then three, then four. Set tokens are skipped before an identifier but
        // not inside it, where they make the reading fail.
        while (!pAi) {
            if (i >= n || !bDigitItem(m_items[i]) || id.size() >= 4)
                return false;
            id += WCHAR(m_items[i++].nValue);
            if (id.size() >= 2)
                pAi = FindAi(id);
        }
        // For 3102, the match comes at 310 and the 2 is added here, giving "(3102)" followed by
        // six data characters.
        if (pAi->nDigits > pAi->nIdDigits) {
            /* The decimal-point digit belongs to the identifier. */
            if (i >= n || !bDigitItem(m_items[i]))
                return false;
            id += WCHAR(m_items[i++].nValue);
        }
        *pText += u"(" + id + u")";
        if (pAi->nData > 0) {
            // k counts printed characters, so set tokens do not use up the field length. Data that
            // ends early is accepted.
            for (int k = 0; k < pAi->nData && i < n; ++i) {
                if (bSkippable(i))
                    continue;
                if (m_items[i].nKind != ITEM_CHARACTER)
                    return false;
                *pText += WCHAR(m_items[i].nValue);
                ++k;
            }
        } else {
            for (; i < n; ++i) {
                if (bSkippable(i))
                    continue;
                if (m_items[i].nKind == ITEM_TOKEN && ItemName(i) == u"FNC1") {
                    ++i; /* the FNC1 that ends the field is no identifier's first digit */
                    break;
                }
                if (m_items[i].nKind != ITEM_CHARACTER)
                    return false;
                *pText += WCHAR(m_items[i].nValue);
            }
        }
    }
}

// Prints the bracketed text if the items read as identifiers and m_bGs1Text is set, the usual
// m_printed if it is not set, and the raw input if the items do not read that way.
int CXGs1128Symbology::PaintText(IXPaintSurface *pSurface, IXPaintFont **ppFont, double dTextScale)
{
    std::u16string built;
    std::u16string printed;
    if (!bBuildAiText(&built))
        printed = m_pszInput ? m_pszInput : u"";
    else
        printed = m_bGs1Text ? built : m_printed;
    /* The base draws m_printed: lend it the text for the call. */
    std::swap(printed, m_printed);
    const int nCode = CXCode128Symbology::PaintText(pSurface, ppFont, dTextScale);
    // Gives m_printed its own text back, so the lent one does not carry over into later calls.
    std::swap(printed, m_printed);
    return nCode;
}
