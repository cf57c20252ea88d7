/*
 * The symbology base (see Symbology.h): input parsing and tokens, option booleans, layout in
 * the caller's rectangle, the printed text and the reading skeleton.
 */
#include "Symbology.h"

#include "BarcodeObject.h"
#include "Error.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace {

/* The token table, in its search order: code, name. */
struct STToken {
    // Codes are positive in the table and negative outside it: ParseToken stores the negated code
    // in the item, and TokenCodeToName turns it back.
    int nCode;
    const WCHAR *pszName;
};
// The NUL entry serves only TokenCodeToName: ParseToken catches that name before its search and
// makes a character of it.
const STToken kaTokens[] = {
    {1, u"START"}, {2, u"STOP"}, {3, u"CENTER"}, {5, u"FNC1"}, {6, u"FNC2"}, {7, u"FNC3"}, {8, u"FNC4"},
    {9, u"SHIFT"}, {22, u"PAD"}, {23, u"STRUCTURED APPEND"}, {24, u"READER PROGRAMMING"}, {34, u"READER INIT"},
    {25, u"05 MACRO"}, {26, u"06 MACRO"}, {27, u"ECI"}, {10, u"CODE A"}, {11, u"CODE B"}, {12, u"CODE C"},
    {13, u"START A"}, {14, u"START B"}, {15, u"START C"}, {16, u"ASCII"}, {17, u"C40"}, {18, u"TEXT"},
    {19, u"X12"}, {20, u"EDIFACT"}, {21, u"BASE256"}, {28, u"TC ALPHA"}, {29, u"TC LOWER"}, {30, u"TC MIXED"},
    {31, u"TC PUNCTUATION"}, {32, u"BC"}, {33, u"NC"}, {4, u"NUL"},
};

// Counts the characters between the brackets, without the brackets; it also caps how much of a
// refused token is quoted in the error message.
constexpr size_t kcchMaxToken = 255;

bool bDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

WCHAR Upper(WCHAR c) { return (c >= u'a' && c <= u'z') ? WCHAR(c - 32) : c; }

/* A decimal number of digits only, without overflow; false beyond INT_MAX. */
bool bReadNumber(const std::u16string &text, size_t start, int *pn)
{
    // The sum is checked after each digit, so n is at most INT_MAX before the next multiplication
    // and cannot overflow 64 bits. "2147483648" fails on its last digit and leaves *pn as it was.
    // The caller must already have checked that only digits follow start.
    int64_t n = 0;
    for (size_t i = start; i < text.size(); ++i) {
        n = n * 10 + (text[i] - u'0');
        if (n > INT_MAX)
            return false;
    }
    *pn = int(n);
    return true;
}

std::u16string HexText(int nValue)
{
    // "0x", at most eight hexadecimal digits and the terminator take 11 bytes. A negative value
    // shows as its unsigned pattern: -1 gives 0xFFFFFFFF.
    char sz[16];
    std::snprintf(sz, sizeof(sz), "0x%X", unsigned(nValue));
    return std::u16string(sz, sz + std::char_traits<char>::length(sz));
}

} // namespace

const WCHAR *TokenCodeToName(int nValue)
{
    if (nValue > -1 || nValue < -33)
        return nullptr;
    // The sign is turned back for the comparison: -5 finds code 5, FNC1.
    for (const STToken &t : kaTokens)
        if (t.nCode == -nValue)
            return t.pszName;
    return nullptr;
}

int CXSymbology::Fail(int nCode, DWORD dwMessageId, const WCHAR *pszInsert1, const WCHAR *pszInsert2)
{
    // Answering nCode unchanged lets a caller report and leave in a single return statement.
    m_pOwner->SetErrorFromResource(dwMessageId, pszInsert1 ? pszInsert1 : u"", pszInsert2 ? pszInsert2 : u"");
    return nCode;
}

int CXSymbology::FailValue(int nCode, int nValue)
{
    // The temporary string lives until the end of the full expression, so its pointer stays valid
    // throughout the call to Fail.
    return Fail(nCode, MSG_BAD_VALUE, HexText(nValue).c_str());
}

void CXSymbology::ApplyOptions(DWORD dw)
{
    m_bFullAscii = dw & BCOPT_FULL_ASCII;
    m_bCheck = dw & BCOPT_CHECK;
    // The one inverted option: the height is kept unless the caller frees it.
    m_bKeepHeight = !(dw & BCOPT_FREE_HEIGHT);
    m_bNoQuietZone = dw & BCOPT_NO_QUIET_ZONE;
    m_bMsiNoStop = dw & BCOPT_MSI_NO_STOP;
    m_bRaw = dw & BCOPT_RAW;
    m_bVertical = dw & BCOPT_VERTICAL;
    m_bFlipped = dw & BCOPT_FLIPPED;
    // Code-set and raw input are written with tokens, so either of those options turns on bracket
    // parsing even without BCOPT_TOKENS.
    m_bTokens = dw & (BCOPT_TOKENS | BCOPT_CODE_SETS | BCOPT_RAW);
    m_bCodeSetInput = dw & (BCOPT_CODE_SETS | BCOPT_RAW);
    m_bRawNoCheck = dw & BCOPT_RAW;
    m_bSilent = dw & BCOPT_SILENT;
    m_bGs1Text = dw & BCOPT_GS1_TEXT;
}

void CXSymbology::Emit(const STInputItem &item, const std::u16string &text)
{
    // The two vectors run in parallel: the text at an index belongs to the item at that index, so
    // they must grow together.
    m_items.push_back(item);
    m_itemTexts.push_back(text);
}

int CXSymbology::CheckNumber(int *pnValue)
{
    // This is the default range; a symbology that takes other numbers overrides this method.
    if (*pnValue < 0 || *pnValue > 255)
        return FailValue(BC_BAD_CHARACTER, *pnValue);
    return BC_OK;
}

/* token := digits | "asc=" 1*3digits | name */
int CXSymbology::ParseToken(const std::u16string &token, STInputItem *pItem)
{
    // Starting from the emptiness test keeps an empty token from passing as a number, since the
    // loop below would find no character to object to.
    bool bNumeric = !token.empty();
    for (WCHAR c : token)
        bNumeric = bNumeric && bDigit(c);
    if (bNumeric) {
        int n = 0;
        if (!bReadNumber(token, 0, &n))
            return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, token.c_str());
        *pItem = {ITEM_NUMBER, n};
        // The item is filled before the check, which works on the stored value through the
        // pointer. "<65>" gives the number 65; "<300>" is refused with 0x12C in the message.
        return CheckNumber(&pItem->nValue);
    }
    // The prefix is matched in lower case only: "ASC=65" falls through to the name search and is
    // refused there. A token shorter than four characters simply compares unequal.
    if (token.compare(0, 4, u"asc=") == 0) {
        const size_t nDigits = token.size() - 4;
        bool bOk = nDigits >= 1 && nDigits <= 3;
        for (size_t i = 4; bOk && i < token.size(); ++i)
            bOk = bDigit(token[i]);
        int n = 0;
        // "asc=65" gives character 65, "asc=" fails on the digit count and "asc=256" on the range.
        // Unlike a plain number, the value does not go through CheckNumber.
        if (!bOk || !bReadNumber(token, 4, &n) || n > 255)
            return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, token.c_str());
        *pItem = {ITEM_CHARACTER, n};
        return BC_OK;
    }
    std::u16string upper;
    for (WCHAR c : token)
        upper += Upper(c);
    // NUL is data, so it becomes character 0 and not a token item with code -4.
    if (upper == u"NUL") {
        *pItem = {ITEM_CHARACTER, 0};
        return BC_OK;
    }
    for (const STToken &t : kaTokens) {
        if (upper == t.pszName) {
            *pItem = {ITEM_TOKEN, -t.nCode};
            return BC_OK;
        }
    }
    return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, token.c_str());
}

int CXSymbology::ParseInputText(const WCHAR *pszText)
{
    // Only the pointer is kept, not a copy, and it is set before the early return below so that it
    // belongs to the latest call.
    m_pszInput = pszText;
    const std::u16string text = pszText ? pszText : u"";
    /* The owner encodes the same text again for each new level or size: what the last
     * successful parse of it left still stands, unless a read has replaced the items since. */
    if (m_bParseKept && text == m_parsedText)
        return BC_OK;
    // Cleared before any work, so a parse that fails halfway, leaving some items behind, is never
    // reused for the same text.
    m_bParseKept = false;
    m_items.clear();
    m_itemTexts.clear();
    m_printed.clear();
    /* An item a character at most: room for all of them at once rather than growing. */
    m_items.reserve(text.size());
    m_itemTexts.reserve(text.size());
    m_printed.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const WCHAR c = text[i];
        if (m_bTokens && c == u'<') {
            // A doubled bracket stands for one literal "<": "a<<b" gives three items and the
            // printed text "a<b". The extra step of i passes over the second bracket.
            if (i + 1 < text.size() && text[i + 1] == u'<') {
                Emit({ITEM_CHARACTER, u'<'}, u"<");
                m_printed += u'<';
                ++i;
                continue;
            }
            /* An empty token and one longer than the limit are refused, never cut. */
            const size_t close = text.find(u'>', i + 1);
            // With no closing bracket the length runs to the end of the text, and serves only to
            // quote the refused part.
            const size_t nLen = close == std::u16string::npos ? text.size() - i - 1 : close - i - 1;
            if (close == std::u16string::npos || nLen == 0 || nLen > kcchMaxToken)
                return Fail(BC_BAD_CHARACTER, MSG_BAD_VALUE, text.substr(i + 1, std::min(nLen, kcchMaxToken)).c_str());
            const std::u16string token = text.substr(i + 1, nLen);
            STInputItem item = {};
            const int nCode = ParseToken(token, &item);
            if (nCode != BC_OK)
                return nCode;
            // A token adds an item but nothing to m_printed, so even "<65>" is encoded without
            // appearing in the text under the bars.
            Emit(item, token);
            // Leaves i on the closing bracket; the loop's own increment moves past it.
            i = close;
            continue;
        }
        // A silent character is the opposite case of a token: it is printed but makes no item.
        if (m_bSilent && IsSilentCharacter(c)) {
            m_printed += c;
            continue;
        }
        m_items.push_back({ITEM_CHARACTER, c});
        m_itemTexts.emplace_back(size_t(1), c);
        m_printed += c;
    }
    m_parsedText = text;
    m_bParseKept = true;
    return BC_OK;
}

int CXSymbology::LayoutInRect(const RECT &rect, DWORD dwOptions)
{
    m_rcSymbol = rect;
    m_nModule = 0; /* not laid out until this succeeds: painting refuses a failed layout */
    // The edges may be any 32-bit values, so their difference can exceed an int; it is taken in 64
    // bits and checked before use.
    const int64_t nWidth = int64_t(rect.right) - rect.left;
    const int64_t nHeight = int64_t(rect.bottom) - rect.top;
    if (nWidth < 1 || nHeight < 1 || nWidth > INT_MAX || nHeight > INT_MAX)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    const int nCode = ComputeModuleSize(nullptr);
    if (nCode != BC_OK)
        return nCode;
    int64_t dx = 0, dy = 0;
    // Slack is what the symbol leaves of the caller's rectangle, so it can be taken only after
    // ComputeModuleSize. With 300 pixels and a symbol of 201, the slack is 99: centring shifts by
    // 49, right alignment by 99. Centring wins when both bits are set.
    const int64_t nSlackX = nWidth - GetWidth();
    if (dwOptions & BCOPT_HCENTRE)
        dx = nSlackX / 2;
    else if (dwOptions & BCOPT_RIGHT)
        dx = nSlackX;
    // A height of -1 means there is none to align by, so the symbol stays at the top.
    if (GetHeight() != -1) {
        const int64_t nSlackY = nHeight - GetHeight();
        if (dwOptions & BCOPT_VCENTRE)
            dy = nSlackY / 2;
        else if (dwOptions & BCOPT_BOTTOM)
            dy = nSlackY;
    }
    /* The symbol lies inside the rectangle, whose edges fit an int: so do the shifted edges. */
    m_rcSymbol.left = LONG(m_rcSymbol.left + dx);
    m_rcSymbol.right = LONG(m_rcSymbol.right + dx);
    m_rcSymbol.top = LONG(m_rcSymbol.top + dy);
    m_rcSymbol.bottom = LONG(m_rcSymbol.bottom + dy);
    return BC_OK;
}

int CXSymbology::TextHeight(double dTextScale) const
{
    // Written as a negated comparison so that a NaN scale answers 0 as well as zero and negative
    // ones.
    if (!(dTextScale > 0.0))
        return 0;
    // The band is a share of the symbol's extent across the bars' text line, which is the width
    // once the symbol is turned upright. An extent of 100 with a scale of 4 gives a band of 25.
    const double dCross = m_bVertical ? double(m_rcSymbol.right) - m_rcSymbol.left
                                      : double(m_rcSymbol.bottom) - m_rcSymbol.top;
    const double d = dCross / dTextScale;
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined.
    return d >= 0.0 && d < double(INT_MAX) ? int(d) : 0;
}

int CXSymbology::Paint(IXPaintSurface *pSurface, double dTextScale)
{
    /* A symbol whose last layout failed has neither bars nor a text band to draw. */
    if (m_nModule < 1)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    // Exactly 0 means no text. NaN differs from 0, so it enters this branch and is refused; a
    // scale below 1 would ask for a band larger than the symbol.
    if (dTextScale != 0.0) {
        if (!std::isfinite(dTextScale) || dTextScale < 1.0)
            return Fail(BC_TEXT_SCALE, MSG_TEXT_SCALE);
        IXPaintFont *pFont = nullptr;
        const int nCode = PaintText(pSurface, &pFont, dTextScale);
        // PaintText can hand out a font and still fail, so the release comes before the code is
        // looked at.
        if (pFont)
            pFont->Release();
        if (nCode != BC_OK)
            return nCode;
    }
    return PaintSymbol(pSurface, dTextScale);
}

int CXSymbology::SetFontError(DWORD dwLastError)
{
    CXError error(m_pOwner->GetDescriptor());
    error.SetError(m_pOwner->GetDescriptor(), BCERR_FONT, u"", u"", u"", u"");
    error.SetSystemErrorNoArgs(dwLastError);
    m_pOwner->SetComposedError(error, COMPOSE_FONT_FAILED);
    return BC_FONT;
}

POINT CXSymbology::BaseTextPoint(int nTextHeight) const
{
    // The point follows the turn of the text. For a rectangle 10,10 to 110,60 and a height of 10
    // it is (10,50) unturned, (110,20) flipped, (100,60) vertical and (20,10) vertical and
    // flipped.
    const RECT &r = m_rcSymbol;
    if (!m_bVertical)
        return m_bFlipped ? POINT{r.right, LONG(r.top + nTextHeight)} : POINT{r.left, LONG(r.bottom - nTextHeight)};
    return m_bFlipped ? POINT{LONG(r.left + nTextHeight), r.top} : POINT{LONG(r.right - nTextHeight), r.bottom};
}

int CXSymbology::MakeFont(IXPaintSurface *pSurface, IXPaintFont **ppFont, int nWanted, const std::u16string &fit,
                          int64_t nLength)
{
    // The surface is asked only once per symbology. The spelling with a space is taken only when
    // the hyphenated face is absent and the other present; otherwise the first name stays.
    if (m_face.empty()) {
        m_face = u"OCR-B";
        if (!pSurface->FontAvailable(u"OCR-B") && pSurface->FontAvailable(u"OCR B"))
            m_face = u"OCR B";
    }
    LOGFONTW lf = {};
    const bool bCharHeight = UsesCharacterHeight() != 0;
    // In a LOGFONT a negative height asks for a character height and a positive one for a cell
    // height. The angles below are in tenths of a degree, counterclockwise.
    lf.lfHeight = bCharHeight ? -nWanted : nWanted;
    lf.lfEscapement = lf.lfOrientation = m_bVertical ? (m_bFlipped ? 2700 : 900) : (m_bFlipped ? 1800 : 0);
    lf.lfWeight = FW_NORMAL;
    for (size_t i = 0; i < m_face.size() && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = m_face[i];

    IXPaintFont *pFont = pSurface->CreateFont();
    if (!pFont || !pFont->SetLogFont(&lf)) {
        // Read before the font is released, since that call could replace the thread's last error.
        const DWORD dwError = GetLastError();
        if (pFont)
            pFont->Release();
        return SetFontError(dwError);
    }
    *ppFont = pFont;

    int nHeight = nWanted;
    SIZE size = {};
    if (!fit.empty() && nLength > 0 && pSurface->MeasureText(pFont, fit.c_str(), &size)) {
        // Each round scales the height by the overshoot and measures again, as text width need not
        // follow height exactly. A text 600 wide for a length of 300 takes a height of 40 down to
        // 20. The round limit bounds the work.
        for (int nRound = 0; nHeight > 1 && nRound < 64; ++nRound) {
            int nNew;
            if (size.cx > nLength)
                nNew = int(nHeight / (double(size.cx) / double(nLength)));
            else if (!bCharHeight && nWanted > 0 && size.cy > nWanted)
                nNew = int(nHeight / (double(size.cy) / double(nWanted)));
            else
                break;
            // Only a strictly smaller, positive height is worth another round; anything else would
            // repeat the same measurement or ask for a zero height.
            if (nNew <= 0 || nNew >= nHeight)
                break;
            nHeight = nNew;
            lf.lfHeight = bCharHeight ? -nHeight : nHeight;
            if (!pFont->SetLogFont(&lf))
                return SetFontError(GetLastError());
            if (!pSurface->MeasureText(pFont, fit.c_str(), &size))
                break;
        }
    }
    return BC_OK;
}

/* Font: the cached face, the text band's height, turned with the symbol; then shrunk until the
 * printed text fits the symbol's length (and, for a cell height, the band). */
int CXSymbology::PaintText(IXPaintSurface *pSurface, IXPaintFont **ppFont, double dTextScale)
{
    const int nWanted = TextHeight(dTextScale);
    const int64_t nLength = m_bVertical ? int64_t(m_rcSymbol.bottom) - m_rcSymbol.top
                                        : int64_t(m_rcSymbol.right) - m_rcSymbol.left;
    const int nCode = MakeFont(pSurface, ppFont, nWanted, m_printed, nLength);
    if (nCode != BC_OK)
        return nCode;
    IXPaintFont *pFont = *ppFont;

    // The anchor uses the height asked for, not the shrunk one, so a reduced font still starts at
    // the edge of the band.
    const POINT pt = BaseTextPoint(nWanted);
    STPaintTextFormat format;
    InitPaintTextFormat(&format, 0, 0, m_pOwner->GetBarColour());
    pSurface->DrawText(pFont, &format, m_printed.c_str(), &pt, 0);
    return BC_OK;
}

/* The two-dimensional reading skeleton: bounds, then the five steps in turn. */
int CXSymbology::ReadPixels(std::u16string *pText, const DWORD *pPixels, int nHeight, int nWidth, int nOption)
{
    /* Reading replaces the items with what the picture holds. */
    m_bParseKept = false;
    if (!pPixels || nHeight < 1 || nWidth < 1 || int64_t(nHeight) * nWidth > INT_MAX)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    m_rcSymbol = {0, 0, nWidth, nHeight};
    // The top left pixel is taken as the background, and the first pixel that differs from it, row
    // by row, gives the bar colour.
    const DWORD dwBackground = pPixels[0];
    STBounds bounds = {0, 0, nWidth, nHeight};
    int64_t nFirst = -1;
    const int64_t nCount = int64_t(nHeight) * nWidth;
    for (int64_t i = 0; i < nCount && nFirst < 0; ++i)
        if (pPixels[i] != dwBackground)
            nFirst = i;
    if (nFirst >= 0) {
        const DWORD dwBar = pPixels[nFirst];
        m_nBarColourSeen = int(dwBar);
        int64_t nLast = nFirst;
        // Searches backwards for the exact bar colour; it stops at nFirst at the latest, which has
        // that colour.
        for (int64_t i = nCount - 1; i >= nFirst; --i)
            if (pPixels[i] == dwBar) {
                nLast = i;
                break;
            }
        // The corners come from these two pixels alone, with right and bottom exclusive. At a
        // width of 10, first index 23 and last index 78 give left 3, top 2, right 9, bottom 8.
        bounds = {int(nFirst % nWidth), int(nFirst / nWidth), int(nLast % nWidth) + 1, int(nLast / nWidth) + 1};
        // A last bar pixel in column 0 would put the right edge at 1, so the whole picture is used
        // instead.
        if (nLast % nWidth == 0)
            bounds = {0, 0, nWidth, nHeight};
    }
    int nModule = 0, nValue = 0;
    // Each step runs only if the one before succeeded, and the first failing code is the answer.
    // The base ReadMeasure always fails, so a symbology that reads through this skeleton must
    // override it.
    int nCode = ReadMeasure(&nModule, pPixels, bounds);
    if (nCode == BC_OK)
        nCode = ReadLocate(&nValue, nModule, pPixels, bounds);
    if (nCode == BC_OK)
        nCode = ReadCheck(nModule, nValue, bounds);
    if (nCode == BC_OK)
        nCode = ReadSample(nModule, nValue, pPixels, bounds);
    if (nCode == BC_OK)
        nCode = DescribeRead(pText, nOption);
    return nCode;
}

int CXSymbology::ReadMeasure(int *, const DWORD *, const STBounds &b)
{
    auto num = [](int n) {
        std::string s = std::to_string(n);
        return std::u16string(s.begin(), s.end());
    };
    // The insert lists the type, the picture's height and width, then the box. ReadPixels has set
    // m_rcSymbol to start at 0,0, so bottom and right are those sizes.
    const std::u16string where = num(m_pOwner->GetType()) + u", " + num(m_rcSymbol.bottom) + u", " +
                                 num(m_rcSymbol.right) + u", (" + num(b.nLeft) + u", " + num(b.nTop) + u", " +
                                 num(b.nRight) + u", " + num(b.nBottom) + u")";
    return Fail(BC_READ_UNSUPPORTED, MSG_READ_UNSUPPORTED, where.c_str());
}

int CXSymbology::DescribeRead(std::u16string *pText, int)
{
    pText->clear();
    // Items are written by value whatever their kind: character 65 gives "<65>" and the FNC1 token
    // "<-5>".
    for (const STInputItem &item : m_items) {
        std::string s = "<" + std::to_string(item.nValue) + ">";
        pText->append(s.begin(), s.end());
    }
    return BC_OK;
}
