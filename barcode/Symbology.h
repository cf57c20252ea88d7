/*
 * CXSymbology: what every bar-code symbology of the library shares.
 *
 * The bar-code object (BarcodeObject.h) makes one symbology for its type and drives it:
 * ApplyOptions, ParseInputText, Encode, LayoutInRect, Paint.  The base keeps the parsed input
 * (characters, named tokens in angle brackets, numbers), the symbol's rectangle and module
 * size, the option booleans, the alignment of the symbol in the caller's rectangle and the
 * human-readable text drawn under the bars through the framework painter.  Every failure is
 * reported to the owner (its last error) and answered as a result code (BarcodeCodes.h);
 * nothing is thrown out of a symbology.
 *
 * Input tokens, when the option word asks for them:
 *   input   := { char | "<<" | "<" token ">" }
 *   token   := digits (a number 0..255) | "asc=" 1*3digits (a character 0..255) | name
 * A name is looked up without case in the token table; "<" with no ">" within 255
 * characters, an empty token and anything unknown are refused with message 28262, code 2.
 *
 * Every coordinate the layout computes is worked out in 64 bits and refused (28269, code 8)
 * when it would not fit an int, so hostile rectangles, widths and ratios cannot overflow.
 */
#ifndef KP_BARCODE_SYMBOLOGY_H
#define KP_BARCODE_SYMBOLOGY_H

#include "BarcodeCodes.h"
#include "vmpaint.h"

#include <string>
#include <vector>

class CXBarcodeObject;

/* One parsed input item. */
struct STInputItem {
    int nKind;  /* ITEM_... */
    int nValue; /* character code, negated token code, or number */
};

enum : int {
    ITEM_CHARACTER = 0,
    ITEM_TOKEN = 1,
    ITEM_NUMBER = 2,
};

/* The token names by negated code (-1 .. -33); null for any other value. */
const WCHAR *TokenCodeToName(int nValue);

class CXSymbology {
public:
    explicit CXSymbology(CXBarcodeObject *pOwner) : m_pOwner(pOwner) {}
    virtual ~CXSymbology() = default;

    virtual int UsesCharacterHeight() { return 0; }
    virtual DWORD GetOptionsMask() = 0;
    virtual int IsSilentCharacter(WCHAR) { return 0; }
    virtual int Encode() = 0;
    virtual int Paint(IXPaintSurface *pSurface, double dTextScale);
    virtual int LayoutInRect(const RECT &rect, DWORD dwOptions);
    virtual int GetSizeInModules(int *pnWidth, int *pnHeight) = 0;
    virtual int GetWidth() { return m_rcSymbol.right - m_rcSymbol.left; }
    virtual int GetHeight() { return m_rcSymbol.bottom - m_rcSymbol.top; }
    virtual int ReadPixels(std::u16string *pText, const DWORD *pPixels, int nHeight, int nWidth, int nOption);
    virtual int GetDimensionList(std::u16string *pList)
    {
        pList->clear();
        return BC_OK;
    }
    virtual double GetDefaultRatio() { return 0.0; }
    virtual double GetDefaultRowHeight() { return 0.0; }
    virtual int CheckNumber(int *pnValue);
    virtual int ComputeModuleSize(IXPaintSurface *pSurface) = 0;
    virtual int PaintText(IXPaintSurface *pSurface, IXPaintFont **ppFont, double dTextScale);
    virtual int SetFontError(DWORD dwLastError);
    virtual int PaintSymbol(IXPaintSurface *pSurface, double dTextScale) = 0;

    /* The reading skeleton's steps (the linear class replaces the whole pipeline). */
    struct STBounds {
        int nLeft, nTop, nRight, nBottom;
    };
    virtual int ReadMeasure(int *pnModule, const DWORD *pPixels, const STBounds &bounds);
    virtual int ReadLocate(int *pnValue, int nModule, const DWORD *, const STBounds &)
    {
        *pnValue = nModule;
        return BC_OK;
    }
    virtual int ReadCheck(int, int, const STBounds &) { return BC_READ_UNSUPPORTED; }
    virtual int ReadSample(int, int, const DWORD *, const STBounds &) { return BC_READ_UNSUPPORTED; }
    virtual int DescribeRead(std::u16string *pText, int nOption);

    void ApplyOptions(DWORD dwOptions);
    int ParseInputText(const WCHAR *pszText);

    const std::vector<STInputItem> &Items() const { return m_items; }
    const std::vector<std::u16string> &ItemTexts() const { return m_itemTexts; }
    const std::u16string &PrintedText() const { return m_printed; }
    const RECT &SymbolRect() const { return m_rcSymbol; }
    int ModuleSize() const { return m_nModule; }
    bool bEncoded() const { return m_bEncoded; }

protected:
    /* The text band's height for a text scale (0 when there is no text). */
    int TextHeight(double dTextScale) const;
    /* Creates the font of the printed text (face chosen once, turned with the symbol) at a
     * height, then shrinks it until the fitting text is no longer than nLength (and, for a
     * cell height, no taller than asked); no fitting for an empty text.  The caller releases
     * *ppFont whatever the answer. */
    int MakeFont(IXPaintSurface *pSurface, IXPaintFont **ppFont, int nWanted, const std::u16string &fit,
                 int64_t nLength);
    /* Where the base text of a given height starts, in the symbol's turn. */
    POINT BaseTextPoint(int nTextHeight) const;
    /* Fills the box x0..x1 by y0..y1 of the unturned symbol (W by H) where the symbol's turn
     * puts it: the matrix symbologies paint their dark runs through it. */
    void FillTurned(IXPaintSurface *pSurface, const STPaintFill &fill, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                    int64_t W, int64_t H) const;
    /* Reports a message to the owner and answers the code. */
    int Fail(int nCode, DWORD dwMessageId, const WCHAR *pszInsert1 = nullptr, const WCHAR *pszInsert2 = nullptr);
    int FailValue(int nCode, int nValue);
    int ParseToken(const std::u16string &token, STInputItem *pItem);
    void Emit(const STInputItem &item, const std::u16string &text);

    CXBarcodeObject *m_pOwner;
    const WCHAR *m_pszInput = nullptr;
    std::u16string m_printed;
    std::vector<STInputItem> m_items;
    std::vector<std::u16string> m_itemTexts;
    /* The text of the last successful parse, while the items, their texts and the printed
     * text are still what it made of it. */
    std::u16string m_parsedText;
    bool m_bParseKept = false;
    RECT m_rcSymbol = {0, 0, 0, 0};
    int m_nBarColourSeen = 0;
    int m_nModule = 0;
    bool m_bEncoded = false;

    /* The option booleans. */
    bool m_bFullAscii = false;
    bool m_bCheck = false;
    bool m_bKeepHeight = true;
    bool m_bNoQuietZone = false;
    bool m_bMsiNoStop = false;
    bool m_bRaw = false;
    bool m_bVertical = false;
    bool m_bFlipped = false;
    bool m_bTokens = false;
    bool m_bCodeSetInput = false;
    bool m_bRawNoCheck = false;
    bool m_bSilent = false;
    bool m_bGs1Text = false;

    std::u16string m_face;
};

/* Defined here so that a symbology's painting loop makes it part of its own code: a matrix
 * symbol is hundreds of fills. */
inline void CXSymbology::FillTurned(IXPaintSurface *pSurface, const STPaintFill &fill, int64_t x0, int64_t y0,
                                    int64_t x1, int64_t y1, int64_t W, int64_t H) const
{
    int64_t aBox[4];
    if (!m_bVertical && !m_bFlipped)
        aBox[0] = x0, aBox[1] = y0, aBox[2] = x1, aBox[3] = y1;
    else if (!m_bVertical)
        aBox[0] = W - x1, aBox[1] = H - y1, aBox[2] = W - x0, aBox[3] = H - y0;
    else if (!m_bFlipped)
        aBox[0] = y0, aBox[1] = W - x1, aBox[2] = y1, aBox[3] = W - x0;
    else
        aBox[0] = H - y1, aBox[1] = x0, aBox[2] = H - y0, aBox[3] = x1;
    const STPaintRect box = {LONG(m_rcSymbol.left + aBox[0]), LONG(m_rcSymbol.top + aBox[1]), LONG(aBox[2] - aBox[0]),
                             LONG(aBox[3] - aBox[1])};
    pSurface->Fill(&fill, 0, &box);
}

#endif /* KP_BARCODE_SYMBOLOGY_H */
