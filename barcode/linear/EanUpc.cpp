/*
 * The EAN/UPC family (see EanUpc.h).
 */
#include "EanUpc.h"

#include "BarcodeObject.h"
#include "Error.h"
#include "MessageText.h"
#include "WideBuffer.h"

#include <algorithm>
#include <climits>
#include <string>

namespace {

/* ISO/IEC 15420, table 1 (the set A digits) and 5.1 (guards); the add-on start and separator
 * of annex B; a nine-module blank for the quiet zones and the gap before an add-on.  The
 * leading digit is the height class: 2 data, 4 guards, 3 add-on. */
const STPatternRow kaEanUpc[] = {
    {u"0", u"2,bbbnnbn"}, {u"1", u"2,bbnnbbn"}, {u"2", u"2,bbnbbnn"}, {u"3", u"2,bnnnnbn"},
    {u"4", u"2,bnbbbnn"}, {u"5", u"2,bnnbbbn"}, {u"6", u"2,bnbnnnn"}, {u"7", u"2,bnnnbnn"},
    {u"8", u"2,bnnbnnn"}, {u"9", u"2,bbbnbnn"}, {u"START", u"4,nbn"},   {u"STOP", u"4,nbn"},
    {u"CENTER", u"4,bnbnb"}, {u"ze", u"4,bnbnbn"}, {u"as", u"3,nbnn"},  {u"ba", u"3,bn"},
    {u"bs", u"3,bbbbbbbbb"},
};

/* ISO/IEC 15420, table 7: the parities of EAN-13's left half by its leading digit. */
const char *const kaszEan13Parity[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                         "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};
/* UPC-E's parities by check digit (number system 0; 1 takes the other parity). */
const char *const kaszUpcEParity[10] = {"eeeooo", "eeoeoo", "eeooeo", "eeoooe", "eoeeoo",
                                        "eooeeo", "eoooee", "eoeoeo", "eoeooe", "eooeoe"};
/* ISO/IEC 15420, annex B: the five-digit add-on's parities by its checksum. */
const char *const kaszAddon5Parity[10] = {"eeooo", "eoeoo", "eooeo", "eoooe", "oeeoo",
                                          "ooeeo", "oooee", "oeoeo", "oeooe", "ooeoe"};

// Both GetSizeInModules and ComputeModuleSize take the symbol's height from here, so the size
// reported and the size drawn stay in step.
constexpr int kHeightModules = 78;

bool bDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

// Widening char by char is enough, because std::to_string yields nothing but ASCII digits and a
// minus sign.
std::u16string Number(int64_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

bool bFitsInt(int64_t n) { return n >= INT_MIN && n <= INT_MAX; }

} // namespace

int CXEanUpcSymbology::LoadPatternTable() { return LoadRows(kaEanUpc, sizeof(kaEanUpc) / sizeof(kaEanUpc[0])); }

// On BC_OK m_main holds exactly DigitCount() digits and m_addon is empty or holds two or five. The
// encoders index m_main and the parity tables without further checks, so they must call this first
// and stop on any other code. For EAN-13, which takes 12 digits, "123456789012+34" gives the main
// digits "123456789012" and the add-on "34".
int CXEanUpcSymbology::CheckInput()
{
    std::u16string text;
    // Each item adds exactly one character, so a position in text is also an item number. Items
    // that are not plain characters, or do not fit a WCHAR, become "?", which fails the digit
    // tests below instead of shifting the later positions.
    for (const STInputItem &item : m_items)
        text += item.nKind == ITEM_CHARACTER && item.nValue <= 0xFFFF ? WCHAR(item.nValue) : u'?';
    const int n = DigitCount();
    const int64_t nLength = int64_t(text.size());
    m_main.clear();
    m_addon.clear();
    if (nLength < n)
        return Fail(BC_WRONG_LENGTH, MSG_TOO_FEW_DIGITS, Number(n).c_str(), Number(nLength).c_str());
    if (nLength > n) {
        // The count leaves out the separator itself: with n = 12, a text of 15 characters has 2
        // after the "+", and one of 13 characters has 0, which is refused.
        const int64_t nFollow = nLength - n - 1;
        bool bOk = text[size_t(n)] == u'+' && (nFollow == 2 || nFollow == 5);
        for (size_t i = size_t(n) + 1; bOk && i < text.size(); ++i)
            bOk = bDigit(text[i]);
        // One or two characters after the separator's place are reported as a wrong length, other
        // counts as a wrong add-on.
        if (!bOk)
            return Fail(nFollow == 1 || nFollow == 2 ? BC_WRONG_LENGTH : BC_WRONG_ADDON, MSG_BAD_ADDON,
                        Number(n).c_str(), Number(nLength).c_str());
        m_addon = text.substr(size_t(n) + 1);
    }
    // The main digits are tested last, so a length or add-on error is reported before a bad
    // character among them.
    m_main = text.substr(0, size_t(n));
    for (size_t i = 0; i < m_main.size(); ++i)
        if (!bDigit(m_main[i]))
            return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, m_itemTexts[i].c_str());
    return BC_OK;
}

// The places count from 0 at the left, and the sum stops at the end of m_main if nCount is larger.
// The odd sum comes first in the argument list.
int CXEanUpcSymbology::SumDigits(int nCount, int *pnOdd, int *pnEven)
{
    *pnOdd = *pnEven = 0;
    for (int i = 0; i < nCount && size_t(i) < m_main.size(); ++i)
        *(i % 2 == 0 ? pnEven : pnOdd) += m_main[size_t(i)] - u'0';
    return BC_OK;
}

// The parameter is unused: the digits come from m_main, so CheckInput must have succeeded. Besides
// returning the value, this appends the digit to the owner's check text, so calling it twice for
// one symbol would append it twice.
int CXEanUpcSymbology::ComputeCheckDigit(const std::u16string &)
{
    int nOdd = 0, nEven = 0;
    SumDigits(DigitCount(), &nOdd, &nEven);
    // Counted from the right, the weights are the same for the whole family: the last digit before
    // the check digit weighs 3. That digit sits at an odd place in EAN-13's 12 digits (index 11)
    // and at an even one in 11 or 7 digits (index 10 or 6). For EAN-13 "123456789012" the even
    // places sum to 26 and the odd ones to 22, so the total is 26 + 66 = 92 and the check digit 8.
    const int nTotal = bTriplesOddPlaces() ? nEven + 3 * nOdd : 3 * nEven + nOdd;
    // The outer remainder turns 10 into 0 when the total is already a multiple of ten.
    const int nCheck = (10 - nTotal % 10) % 10;
    const WCHAR sz[2] = {WCHAR(u'0' + nCheck), 0};
    m_pOwner->AppendCheckText(sz);
    m_pOwner->SetLastCheckValue(nCheck);
    return nCheck;
}

// AppendChar puts the set A entry at the end of m_sequence, and the other forms are made by
// editing that last entry in place. Digit "0" is bbbnnbn in set A; swapped it is nnnbbnb (set C),
// and reversed after that bnbbnnn (set B). Any form letter other than A or B therefore gives set
// C.
int CXEanUpcSymbology::AppendDigit(WCHAR digit, char form, DWORD dwTag)
{
    const int nCode = AppendChar(digit, dwTag);
    if (nCode != BC_OK || form == 'A')
        return nCode;
    /* Set C swaps bars and spaces; set B swaps them and reverses the runs. */
    std::vector<STRun> &runs = m_sequence.back().runs;
    for (STRun &run : runs)
        run.nKind = run.nKind == RUN_BAR ? RUN_SPACE : RUN_BAR;
    if (form == 'B')
        std::reverse(runs.begin(), runs.end());
    return BC_OK;
}

// The order is blank, start, then the digits with a separator between neighbours. The leading
// nine-module blank is appended even when quiet zones are off, since it keeps the add-on apart
// from the main symbol's last guard. The digits carry no check digit; the choice of set A or B for
// each one holds the checksum.
int CXEanUpcSymbology::AppendAddon()
{
    if (m_addon.empty())
        return BC_OK;
    const size_t n = m_addon.size();
    std::string parity(n, 'o');
    if (n == 2) {
        // The two digits are read as one number, and its remainder by 4 picks the parities. For
        // "34" the remainder is 2, giving "eo": the 3 in set B and the 4 in set A.
        const int v = (m_addon[0] - u'0') * 10 + (m_addon[1] - u'0');
        parity = v % 4 == 0 ? "oo" : v % 4 == 1 ? "oe" : v % 4 == 2 ? "eo" : "ee";
    } else {
        int d[5];
        for (int i = 0; i < 5; ++i)
            d[i] = m_addon[size_t(i)] - u'0';
        // For "12345" the sum is 3 * (1 + 3 + 5) + 9 * (2 + 4) = 81, so row 1, "eoeoo", applies:
        // the 1 and the 3 go in set B, the others in set A.
        parity = kaszAddon5Parity[(3 * (d[0] + d[2] + d[4]) + 9 * (d[1] + d[3])) % 10];
    }
    int nCode = AppendByName(u"bs", TAG_ADDON_DIGIT);
    if (nCode == BC_OK)
        nCode = AppendByName(u"as", TAG_ADDON_DIGIT);
    for (size_t i = 0; i < n && nCode == BC_OK; ++i) {
        if (i > 0)
            nCode = AppendByName(u"ba", TAG_ADDON_DIGIT);
        if (nCode == BC_OK)
            nCode = AppendDigit(m_addon[i], parity[i] == 'e' ? 'B' : 'A', TAG_ADDON_DIGIT);
        // The digit rows of the table carry the data class 2; class 3 gives these digits the same
        // height class as the add-on's start and separator.
        SetClass(3);
    }
    return nCode;
}

// Overwrites the class of every run already in the sequence, so it has to come after the last
// append and the last SetClass; an entry added later would keep its table class.
void CXEanUpcSymbology::FinishSequence()
{
    if (!m_bNoQuietZone)
        return;
    for (STPatternEntry &entry : m_sequence)
        for (STRun &run : entry.runs)
            run.nClass = 1;
}

int CXEanUpcSymbology::GetSizeInModules(int *pnWidth, int *pnHeight)
{
    int64_t nSum = 0;
    for (const STRun &run : m_elements)
        nSum += run.nCount;
    // A sum too large for an int is reported as INT_MAX rather than wrapping.
    const int nModules = bFitsInt(nSum) ? int(nSum) : INT_MAX;
    *pnWidth = m_bVertical ? kHeightModules : nModules;
    *pnHeight = m_bVertical ? nModules : kHeightModules;
    return BC_OK;
}

int CXEanUpcSymbology::ComputeModuleSize(IXPaintSurface *pSurface)
{
    /* Free height: the general rule, the bars across the whole rectangle. */
    if (!m_bKeepHeight)
        return CXLinearSymbology::ComputeModuleSize(pSurface);
    // Cleared before anything can fail, so that after a refusal Paint and PaintSymbol find a
    // module below 1 and refuse too.
    m_nModule = 0;
    int64_t nW = 0;
    for (const STRun &run : m_elements)
        nW += run.nCount;
    const int64_t nLength = m_bVertical ? int64_t(m_rcSymbol.bottom) - m_rcSymbol.top
                                        : int64_t(m_rcSymbol.right) - m_rcSymbol.left;
    const int64_t nCross = m_bVertical ? int64_t(m_rcSymbol.right) - m_rcSymbol.left
                                       : int64_t(m_rcSymbol.bottom) - m_rcSymbol.top;
    int64_t nModule = 0;
    const int nRowWidth = m_pOwner->GetRowWidth();
    if (nRowWidth >= 1) {
        // A row width set on the owner is taken as it is or not at all: if it does not fit the
        // rectangle, the module becomes 0 and the call ends in BC_TOO_SMALL instead of choosing a
        // smaller one.
        nModule = nRowWidth;
        if (nModule * nW > nLength || nModule * kHeightModules > nCross)
            nModule = 0;
    } else if (nW > 0) {
        // Whole pixels only, so that every module has the same width. A 113-module symbol in 400
        // by 200 pixels gets 400 / 113 = 3 along its length, but 3 * 78 = 234 exceeds the height,
        // so the module drops to 200 / 78 = 2.
        nModule = nLength / nW;
        if (nCross < nModule * kHeightModules)
            nModule = nCross / kHeightModules;
    }
    /* Every edge the symbol gets must fit an int, whatever the rectangle. */
    const int64_t nAlong = (m_bVertical ? int64_t(m_rcSymbol.top) : int64_t(m_rcSymbol.left)) + nModule * nW;
    const int64_t nAcross = (m_bVertical ? int64_t(m_rcSymbol.left) : int64_t(m_rcSymbol.top)) + nModule * kHeightModules;
    if (nModule < 1 || !bFitsInt(nModule) || !bFitsInt(nAlong) || !bFitsInt(nAcross))
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    m_nModule = int(nModule);
    // The left and top edges stay, and the far edges move to exact multiples of the module: the
    // example above ends up 226 by 156 pixels. The painting methods measure from these edges, so
    // the fonts and digit positions follow the symbol's real size, not the rectangle first given.
    if (m_bVertical) {
        m_rcSymbol.bottom = LONG(nAlong);
        m_rcSymbol.right = LONG(nAcross);
    } else {
        m_rcSymbol.right = LONG(nAlong);
        m_rcSymbol.bottom = LONG(nAcross);
    }
    return BC_OK;
}

// Combines the font error, the system's error code and a message naming the digits' font into one
// error on the owner. The message text may be null, in which case an empty string is inserted.
int CXEanUpcSymbology::SetFontError(DWORD dwLastError)
{
    const STComponentDesc *pDesc = m_pOwner->GetDescriptor();
    CXError error(pDesc);
    error.SetError(pDesc, BCERR_FONT, u"", u"", u"", u"");
    error.SetSystemErrorNoArgs(dwLastError);
    CXWideBuffer insert;
    bGetMessageText(pDesc, MSG_DIGIT_FONT, &insert);
    error.PushMessageById(pDesc, MSG_DIGIT_FONT_FAILED, insert.Text() ? insert.Text() : u"", u"", u"", u"");
    m_pOwner->SetComposedError(error, COMPOSE_FONT_FAILED);
    return BC_FONT;
}

/* A text point x pixels along the symbol, on its bottom or top edge, turned with the symbol. */
void CXEanUpcSymbology::DrawAt(IXPaintSurface *pSurface, IXPaintFont *pFont, const std::u16string &text, int64_t x,
                               bool bTopEdge, DWORD dwHAlign, DWORD dwVAlign)
{
    const RECT &r = m_rcSymbol;
    // Held in 64 bits so that adding x to an edge cannot overflow before the range test below. A
    // flipped symbol counts x from the opposite end and swaps the two edges; an unflipped vertical
    // one runs from the bottom upwards with its top edge at the left. In a rectangle from 100 to
    // 300 across, x = 20 falls at 120, or at 280 when flipped.
    int64_t px, py;
    if (!m_bVertical && !m_bFlipped)
        px = r.left + x, py = bTopEdge ? r.top : r.bottom;
    else if (!m_bVertical)
        px = r.right - x, py = bTopEdge ? r.bottom : r.top;
    else if (!m_bFlipped)
        px = bTopEdge ? r.left : r.right, py = r.bottom - x;
    else
        px = bTopEdge ? r.right : r.left, py = r.top + x;
    // A point that a POINT cannot hold is skipped without an error; the rest of the symbol is
    // still painted.
    if (!bFitsInt(px) || !bFitsInt(py))
        return;
    const POINT pt = {LONG(px), LONG(py)};
    STPaintTextFormat format;
    InitPaintTextFormat(&format, dwVAlign, dwHAlign, m_pOwner->GetBarColour());
    pSurface->DrawText(pFont, &format, text.c_str(), &pt, 0);
}

namespace {
// The same two values serve for the horizontal and the vertical alignment arguments of DrawAt.
constexpr DWORD kLeftOrTop = 0, kRightOrBottom = 2;
// Blank, start and separator share the add-on digits' tag; their two-letter names fail this test,
// so they are not printed as text.
bool bIsDigitEntry(const STPatternEntry &e) { return e.name.size() == 1 && bDigit(e.name[0]); }
} // namespace

// nPosition is the entry's first module, counted from the start of the sequence. The tag given
// while encoding decides the text's place: data digits stand on the bottom edge, add-on digits
// hang from the top edge, and guards print nothing. The number system and check digit go through
// virtual methods, so a type can place them elsewhere.
int CXEanUpcSymbology::PaintDigitGroup(const STPatternEntry &entry, IXPaintSurface *pSurface, IXPaintFont *pFont,
                                       int nPosition)
{
    const int64_t x = int64_t(nPosition) * m_nModule;
    switch (entry.dwTag) {
    case TAG_DATA_DIGIT:
        if (bIsDigitEntry(entry))
            DrawAt(pSurface, pFont, entry.name, x, false, kLeftOrTop, kRightOrBottom);
        return BC_OK;
    case TAG_ADDON_DIGIT:
        if (bIsDigitEntry(entry))
            DrawAt(pSurface, pFont, entry.name, x, true, kLeftOrTop, kLeftOrTop);
        return BC_OK;
    case TAG_NUMBER_SYSTEM: return PaintNumberSystem(pSurface);
    case TAG_CHECK_DIGIT: return PaintCheckDigit(entry, pSurface, pFont, nPosition);
    default: return BC_OK;
    }
}

// Places the check digit like a data digit, under its own bars. EAN-13 and EAN-8 use it as it is;
// the two UPC types override it.
int CXEanUpcSymbology::PaintCheckDigit(const STPatternEntry &entry, IXPaintSurface *pSurface, IXPaintFont *pFont,
                                       int nPosition)
{
    DrawAt(pSurface, pFont, entry.name, int64_t(nPosition) * m_nModule, false, kLeftOrTop, kRightOrBottom);
    return BC_OK;
}

/* The first character of the input at the base text point, in the smaller font. */
int CXEanUpcSymbology::PaintNumberSystem(IXPaintSurface *pSurface)
{
    const int64_t nCross = m_bVertical ? int64_t(m_rcSymbol.right) - m_rcSymbol.left
                                       : int64_t(m_rcSymbol.bottom) - m_rcSymbol.top;
    // The divisor is the one Paint uses for the small font's height, so the two must be changed
    // together.
    const POINT pt = BaseTextPoint(int(double(nCross) / (346.0 / 39.0)));
    STPaintTextFormat format;
    InitPaintTextFormat(&format, kLeftOrTop, kLeftOrTop, m_pOwner->GetBarColour());
    // m_pSmallFont is set only while Paint runs its digit loop, so this method must not be called
    // from outside it.
    pSurface->DrawText(m_pSmallFont, &format, m_main.substr(0, 1).c_str(), &pt, 0);
    return BC_OK;
}

// The digits are painted first, then the bars. With quiet zones off there is no room for the
// digits, and the call goes straight to the bars. The text scale argument is not used.
int CXEanUpcSymbology::Paint(IXPaintSurface *pSurface, double)
{
    if (m_nModule < 1)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    if (!m_bNoQuietZone) {
        /* The digits' font from the symbol's height, fitted so that "0" spans at most seven
         * modules; the UPC number-system and check digits a smaller one, unfitted. */
        const int64_t nCross = m_bVertical ? int64_t(m_rcSymbol.right) - m_rcSymbol.left
                                           : int64_t(m_rcSymbol.bottom) - m_rcSymbol.top;
        IXPaintFont *pFont = nullptr, *pSmall = nullptr;
        // With a height of 156 pixels and a module of 2, the main font asks for 156 / 6.92 = 22
        // pixels and "0" may take up to 14 across, while the small font asks for 17.
        int nCode = MakeFont(pSurface, &pFont, int(double(nCross) / 6.92), u"0", int64_t(m_nModule) * 7);
        if (nCode == BC_OK)
            nCode = MakeFont(pSurface, &pSmall, int(double(nCross) / (346.0 / 39.0)), u"", 0);
        m_pSmallFont = pSmall;
        int64_t nPosition = 0;
        for (size_t i = 0; nCode == BC_OK && i < m_sequence.size(); ++i) {
            nCode = PaintDigitGroup(m_sequence[i], pSurface, pFont, int(nPosition));
            // Every entry moves the position on, printed or not, because the blanks and guards
            // take up modules as well.
            for (const STRun &run : m_sequence[i].runs)
                nPosition += run.nCount;
        }
        // Cleared before the release so that the member never points to a released font. Both
        // fonts are released on failure too, and either may still be null if making it failed.
        m_pSmallFont = nullptr;
        if (pSmall)
            pSmall->Release();
        if (pFont)
            pFont->Release();
        // An error while making fonts or painting digits ends the call before any bar is drawn.
        if (nCode != BC_OK)
            return nCode;
    }
    return PaintSymbol(pSurface, 0.0);
}

int CXEanUpcSymbology::PaintSymbol(IXPaintSurface *pSurface, double)
{
    // Tested again here because this method is public and can be reached without Paint.
    if (m_nModule < 1)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    return CXLinearSymbology::PaintSymbol(pSurface, 0.0);
}

/* ---- EAN-13 -------------------------------------------------------------------------------- */

int CXEan13Symbology::EncodeItems()
{
    int nCode = CheckInput();
    if (nCode != BC_OK)
        return nCode;
    const WCHAR check = WCHAR(u'0' + ComputeCheckDigit(m_main));
    // The leading digit gets no bars; it is carried by the choice of set A or B for the next six.
    // For "123456789012" it is 1, so "AABABB" applies and the digits 4, 6 and 7 are in set B.
    const char *pszParity = kaszEan13Parity[m_main[0] - u'0'];
    if (!m_bNoQuietZone)
        nCode = AppendByName(u"bs", TAG_GUARD);
    if (nCode == BC_OK)
        nCode = AppendByName(u"START", TAG_GUARD);
    for (size_t i = 1; i <= 6 && nCode == BC_OK; ++i)
        nCode = AppendDigit(m_main[i], pszParity[i - 1] == 'B' ? 'B' : 'A', TAG_DATA_DIGIT);
    if (nCode == BC_OK)
        nCode = AppendByName(u"CENTER", TAG_GUARD);
    // Five input digits and the check digit make up the six of the right half.
    for (size_t i = 7; i <= 11 && nCode == BC_OK; ++i)
        nCode = AppendDigit(m_main[i], 'C', TAG_DATA_DIGIT);
    if (nCode == BC_OK)
        nCode = AppendDigit(check, 'C', TAG_CHECK_DIGIT);
    if (nCode == BC_OK)
        nCode = AppendByName(u"STOP", TAG_GUARD);
    // An add-on brings its own nine-module blank, which takes the place of the right quiet zone.
    // Without an add-on the plain symbol is 9 + 3 + 42 + 5 + 42 + 3 + 9 = 113 modules wide.
    if (nCode == BC_OK)
        nCode = !m_addon.empty() ? AppendAddon() : m_bNoQuietZone ? BC_OK : AppendByName(u"bs", TAG_GUARD);
    FinishSequence();
    return nCode;
}

// Digits are painted only when quiet zones are on, so the entry at position 0 is the nine-module
// blank. The leading digit is right-aligned at module 9 and so ends where the START guard begins.
int CXEan13Symbology::PaintDigitGroup(const STPatternEntry &entry, IXPaintSurface *pSurface, IXPaintFont *pFont,
                                      int nPosition)
{
    /* The leading digit has no bars of its own: it goes with the first entry, left of the
     * symbol. */
    if (nPosition == 0)
        DrawAt(pSurface, pFont, m_main.substr(0, 1), int64_t(9) * m_nModule, false, kRightOrBottom, kRightOrBottom);
    return CXEanUpcSymbology::PaintDigitGroup(entry, pSurface, pFont, nPosition);
}

/* ---- EAN-8 --------------------------------------------------------------------------------- */

int CXEan8Symbology::EncodeItems()
{
    int nCode = CheckInput();
    if (nCode != BC_OK)
        return nCode;
    const WCHAR check = WCHAR(u'0' + ComputeCheckDigit(m_main));
    // Four digits on each side give 3 + 28 + 5 + 28 + 3 = 67 modules before any add-on.
    nCode = AppendByName(u"START", TAG_GUARD);
    for (size_t i = 0; i <= 3 && nCode == BC_OK; ++i)
        nCode = AppendDigit(m_main[i], 'A', TAG_DATA_DIGIT);
    if (nCode == BC_OK)
        nCode = AppendByName(u"CENTER", TAG_GUARD);
    for (size_t i = 4; i <= 6 && nCode == BC_OK; ++i)
        nCode = AppendDigit(m_main[i], 'C', TAG_DATA_DIGIT);
    if (nCode == BC_OK)
        nCode = AppendDigit(check, 'C', TAG_CHECK_DIGIT);
    if (nCode == BC_OK)
        nCode = AppendByName(u"STOP", TAG_GUARD);
    // Needs no test for an add-on, since AppendAddon returns BC_OK at once when there is none.
    if (nCode == BC_OK)
        nCode = AppendAddon();
    FinishSequence();
    return nCode;
}

/* ---- UPC-A --------------------------------------------------------------------------------- */

int CXUpcASymbology::EncodeItems()
{
    int nCode = CheckInput();
    if (nCode != BC_OK)
        return nCode;
    const WCHAR check = WCHAR(u'0' + ComputeCheckDigit(m_main));
    if (!m_bNoQuietZone)
        nCode = AppendByName(u"bs", TAG_GUARD);
    if (nCode == BC_OK)
        nCode = AppendByName(u"START", TAG_GUARD);
    if (nCode == BC_OK) {
        // The separate tag sends this digit to PaintNumberSystem, so it is printed beside the
        // symbol in the small font and not under its bars.
        nCode = AppendDigit(m_main[0], 'A', TAG_NUMBER_SYSTEM);
        // Class 4 is the guards' height class: the bars of the first digit, and of the check digit
        // below, match the guards and not the other digits.
        SetClass(4);
    }
    for (size_t i = 1; i <= 5 && nCode == BC_OK; ++i)
        nCode = AppendDigit(m_main[i], 'A', TAG_DATA_DIGIT);
    if (nCode == BC_OK)
        nCode = AppendByName(u"CENTER", TAG_GUARD);
    for (size_t i = 6; i <= 10 && nCode == BC_OK; ++i)
        nCode = AppendDigit(m_main[i], 'C', TAG_DATA_DIGIT);
    if (nCode == BC_OK) {
        nCode = AppendDigit(check, 'C', TAG_CHECK_DIGIT);
        SetClass(4);
    }
    if (nCode == BC_OK)
        nCode = AppendByName(u"STOP", TAG_GUARD);
    if (nCode == BC_OK)
        nCode = !m_addon.empty() ? AppendAddon() : m_bNoQuietZone ? BC_OK : AppendByName(u"bs", TAG_GUARD);
    FinishSequence();
    return nCode;
}

int CXUpcASymbology::PaintCheckDigit(const STPatternEntry &entry, IXPaintSurface *pSurface, IXPaintFont *,
                                     int nPosition)
{
    // Steps over the check digit's own 7 modules, STOP's 3 and the 9 of the blank that follows.
    // The check digit starts at module 94, so the text is right-aligned at 113, the end of the
    // main symbol. An add-on does not change this, because it begins with the same blank.
    DrawAt(pSurface, m_pSmallFont, entry.name, int64_t(nPosition + 7 + 3 + 9) * m_nModule, false, kRightOrBottom,
           kRightOrBottom);
    return BC_OK;
}


/* ---- UPC-E --------------------------------------------------------------------------------- */

int CXUpcESymbology::EncodeItems()
{
    int nCode = CheckInput();
    if (nCode != BC_OK)
        return nCode;
    /* Zero suppression of the UPC-A number d0 d1 .. d10 to six digits. */
    const std::u16string &d = m_main;
    // Both ends of the range are included.
    auto zeros = [&](size_t from, size_t to) {
        for (size_t i = from; i <= to; ++i)
            if (d[i] != u'0')
                return false;
        return true;
    };
    // Stays empty unless one of the four cases below applies, which is how the refusal after them
    // is recognised.
    m_six.clear();
    // The last of the six digits tells which zeros were left out. When d5 is not zero, the last
    // digit is d10 itself and must be 5 to 9, since 0 to 4 mark the other cases: "01234500005"
    // becomes "123455".
    if (d[5] != u'0') {
        if (zeros(6, 9) && d[10] >= u'5')
            m_six = {d[1], d[2], d[3], d[4], d[5], d[10]};
    } else if (d[4] == u'0') {
        // With d4 and d5 zero, d3 decides. From 3 up it is kept and a 3 is added: "01230000045"
        // becomes "123453". From 0 to 2 it moves to the end and leaves room for three digits from
        // the right: "01200000345" becomes "123450".
        if (d[3] > u'2') {
            if (zeros(6, 8))
                m_six = {d[1], d[2], d[3], d[9], d[10], u'3'};
        } else if (zeros(6, 7)) {
            m_six = {d[1], d[2], d[8], d[9], d[10], d[3]};
        }
    } else if (zeros(6, 9)) {
        // Here d5 is zero and d4 is not: "01234000005" becomes "123454".
        m_six = {d[1], d[2], d[3], d[4], d[10], u'4'};
    }
    if (m_six.empty())
        return Fail(BC_NOT_SUPPRESSIBLE, MSG_NOT_SUPPRESSIBLE);
    // Computed over the full eleven digits, not the six that are drawn.
    const int nCheck = ComputeCheckDigit(m_main);
    m_check = WCHAR(u'0' + nCheck);
    if (d[0] != u'0' && d[0] != u'1')
        return Fail(BC_NUMBER_SYSTEM, MSG_NUMBER_SYSTEM, d.substr(0, 1).c_str());
    // The check digit has no bars of its own; it selects the parities of the six digits.
    // "01234500005" has check digit 8, so "eoeooe" applies and the first, third and sixth digits
    // are in set B.
    const char *pszParity = kaszUpcEParity[nCheck];
    // For number system 1 the letter that means set B changes from "e" to "o", which inverts the
    // whole row without a second table.
    const char even = d[0] == u'0' ? 'e' : 'o';
    if (!m_bNoQuietZone)
        nCode = AppendByName(u"bs", TAG_GUARD);
    if (nCode == BC_OK)
        nCode = AppendByName(u"START", TAG_GUARD);
    for (size_t i = 0; i < 6 && nCode == BC_OK; ++i)
        nCode = AppendDigit(m_six[i], pszParity[i] == even ? 'B' : 'A', TAG_DATA_DIGIT);
    if (nCode == BC_OK)
        nCode = AppendByName(u"ze", TAG_GUARD);
    if (nCode == BC_OK)
        nCode = !m_addon.empty() ? AppendAddon() : m_bNoQuietZone ? BC_OK : AppendByName(u"bs", TAG_GUARD);
    FinishSequence();
    return nCode;
}

// Neither of these two digits has a sequence entry, so they are tied to entries that occur once:
// the one at position 0 and the end guard "ze". That guard's tag prints nothing in the base
// method, so the digit is not drawn twice.
int CXUpcESymbology::PaintDigitGroup(const STPatternEntry &entry, IXPaintSurface *pSurface, IXPaintFont *pFont,
                                     int nPosition)
{
    /* The number system goes with the first entry, the kept check digit with the right guard. */
    int nCode = BC_OK;
    if (nPosition == 0)
        nCode = PaintNumberSystem(pSurface);
    if (nCode == BC_OK && entry.name == u"ze")
        nCode = PaintCheckDigit(entry, pSurface, pFont, nPosition);
    return nCode == BC_OK ? CXEanUpcSymbology::PaintDigitGroup(entry, pSurface, pFont, nPosition) : nCode;
}

// The entry passed in is the end guard, so the digit comes from m_check, which EncodeItems must
// have set. Module 69 is the fixed end of the main symbol: 9 for the blank, 3 for START, 42 for
// the six digits, 6 for "ze" and 9 for the blank after it.
int CXUpcESymbology::PaintCheckDigit(const STPatternEntry &, IXPaintSurface *pSurface, IXPaintFont *, int)
{
    DrawAt(pSurface, m_pSmallFont, std::u16string(1, m_check), int64_t(69) * m_nModule, false, kRightOrBottom,
           kRightOrBottom);
    return BC_OK;
}

