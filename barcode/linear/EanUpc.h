/*
 * The retail family: UPC-A (type 1), UPC-E (type 2), EAN-13 (type 3) and EAN-8 (type 4), each
 * with an optional two- or five-digit add-on after a "+".
 *
 * One table of 17 patterns serves the four: the digits in their odd-parity (set A) form, the
 * guards, the add-on's start and separator and a nine-module blank.  The even-parity (set B)
 * and right-hand (set C) forms are made from the appended entry.  The check digit is always
 * computed here; the input holds the digits without it.  The symbol is 78 modules high unless
 * option bit 21; without bit 13 it carries its quiet zones and its printed digits, placed digit
 * by digit under the bars (or over the add-on) in the symbol's own frame.
 */
#ifndef KP_BARCODE_EANUPC_H
#define KP_BARCODE_EANUPC_H

#include "LinearSymbology.h"

/* The roles of the family's sequence entries (their tags). */
enum : DWORD {
    TAG_DATA_DIGIT = 0,
    TAG_ADDON_DIGIT = 1,
    TAG_GUARD = 2,
    TAG_NUMBER_SYSTEM = 3,
    TAG_CHECK_DIGIT = 4,
};

class CXEanUpcSymbology : public CXLinearSymbology {
public:
    using CXLinearSymbology::CXLinearSymbology;
    DWORD GetOptionsMask() override { return 0x0FF82000; }
    int UsesCharacterHeight() override { return 1; }
    int LoadPatternTable() override;
    int ComputeModuleSize(IXPaintSurface *pSurface) override;
    int GetSizeInModules(int *pnWidth, int *pnHeight) override;
    int Paint(IXPaintSurface *pSurface, double dTextScale) override;
    int PaintSymbol(IXPaintSurface *pSurface, double dTextScale) override;
    int SetFontError(DWORD dwLastError) override;

    /* Sums the first nCount main digits: those at even places (from 0) and those at odd ones. */
    virtual int SumDigits(int nCount, int *pnOdd, int *pnEven);
    virtual int PaintDigitGroup(const STPatternEntry &entry, IXPaintSurface *pSurface, IXPaintFont *pFont,
                                int nPosition);
    virtual int PaintCheckDigit(const STPatternEntry &entry, IXPaintSurface *pSurface, IXPaintFont *pFont,
                                int nPosition);
    virtual int PaintNumberSystem(IXPaintSurface *pSurface);

protected:
    /* The digits the type takes before any add-on. */
    virtual int DigitCount() const = 0;
    /* EAN-13 weighs the odd places three times, the others the even places. */
    virtual bool bTriplesOddPlaces() const { return false; }

    /* Splits the input into the main digits and the add-on, with the family's refusals. */
    int CheckInput();
    /* The check digit over nCount main digits, noted as the owner's check text and value. */
    int ComputeCheckDigit(const std::u16string &digits);
    /* Appends a digit in its A, B (even parity) or C (right-hand) form. */
    int AppendDigit(WCHAR digit, char form, DWORD dwTag);
    int AppendAddon();
    /* Bit 13: no quiet zones, every bar full height. */
    void FinishSequence();
    /* Draws one text at x pixels along the symbol, on its bottom or top edge. */
    void DrawAt(IXPaintSurface *pSurface, IXPaintFont *pFont, const std::u16string &text, int64_t x, bool bTopEdge,
                DWORD dwHAlign, DWORD dwVAlign);

    std::u16string m_main;  /* the digits before "+" */
    std::u16string m_addon; /* "", two or five digits */
    IXPaintFont *m_pSmallFont = nullptr; /* while painting: the UPC number-system and check digits' */
};

class CXUpcASymbology final : public CXEanUpcSymbology {
public:
    using CXEanUpcSymbology::CXEanUpcSymbology;
    int EncodeItems() override;
    int PaintCheckDigit(const STPatternEntry &entry, IXPaintSurface *pSurface, IXPaintFont *pFont,
                        int nPosition) override;

protected:
    int DigitCount() const override { return 11; }
};

class CXUpcESymbology final : public CXEanUpcSymbology {
public:
    using CXEanUpcSymbology::CXEanUpcSymbology;
    int EncodeItems() override;
    int PaintDigitGroup(const STPatternEntry &entry, IXPaintSurface *pSurface, IXPaintFont *pFont,
                        int nPosition) override;
    int PaintCheckDigit(const STPatternEntry &entry, IXPaintSurface *pSurface, IXPaintFont *pFont,
                        int nPosition) override;
    /* The six digits the UPC-A number was suppressed to. */
    const std::u16string &SixDigits() const { return m_six; }

protected:
    int DigitCount() const override { return 11; }

private:
    std::u16string m_six;
    WCHAR m_check = u'0'; /* kept beside the sequence, printed after the right guard */
};

class CXEan13Symbology final : public CXEanUpcSymbology {
public:
    using CXEanUpcSymbology::CXEanUpcSymbology;
    int EncodeItems() override;
    int PaintDigitGroup(const STPatternEntry &entry, IXPaintSurface *pSurface, IXPaintFont *pFont,
                        int nPosition) override;

protected:
    int DigitCount() const override { return 12; }
    bool bTriplesOddPlaces() const override { return true; }
};

class CXEan8Symbology final : public CXEanUpcSymbology {
public:
    using CXEanUpcSymbology::CXEanUpcSymbology;
    int EncodeItems() override;

protected:
    int DigitCount() const override { return 7; }
};

#endif /* KP_BARCODE_EANUPC_H */
