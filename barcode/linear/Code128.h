/*
 * Code 128 (type 5) and GS1-128 (type 20).
 *
 * One table of 107 patterns in value order, named by their code-set-A names; the names of each
 * value in sets B and C come from a second table.  The encoder either chooses the code sets
 * itself (automatic mode) or follows START and CODE tokens written in the input (manual mode,
 * option bits 16 and 17).  GS1-128 adds FNC1 after the start character and prints its data with
 * the application identifiers in parentheses.  Reading back names each pattern in the code set
 * that the patterns read so far selected.
 */
#ifndef KP_BARCODE_CODE128_H
#define KP_BARCODE_CODE128_H

#include "LinearSymbology.h"

enum : int {
    CODESET_NONE = 0,
    CODESET_A = 1,
    CODESET_B = 2,
    CODESET_C = 3,
};

class CXCode128Symbology : public CXLinearSymbology {
public:
    using CXLinearSymbology::CXLinearSymbology;
    DWORD GetOptionsMask() override { return 0x1FDF0400; }
    int IsSilentCharacter(WCHAR c) override { return c == u'(' || c == u')'; }
    int LoadPatternTable() override;
    int EncodeItems() override;
    int FirstBarModules() override { return 2; }
    int StartModules() override;
    int StopModules() override;
    int CharacterModules() override;
    const WCHAR *NameFromPattern(const std::u16string &pattern) override;
    int ReadPixels(std::u16string *pText, const DWORD *pPixels, int nHeight, int nWidth, int nOption) override
    {
        m_nSet = CODESET_NONE;
        return CXLinearSymbology::ReadPixels(pText, pPixels, nHeight, nWidth, nOption);
    }

    /* Appends the start character of a set (GS1-128 adds FNC1). */
    virtual int EmitStart(int nSet);

    /* The name of a value (a row) in a code set, or null. */
    static const WCHAR *NameInSet(int nRow, int nSet);

protected:
    int AppendInSet(const std::u16string &name, int nSet);
    /* The set that can take the items from nStart on, or 0; *pnStuck is the item none holds. */
    int ChooseSet(size_t nStart, int nCurrent, size_t *pnStuck);
    int EncodeAutomatic();
    int EncodeManual();
    int EncodeItem(size_t i);
    int AppendCheckAndStop();
    /* The name an item is looked up by: a character's own text (NUL for code 0), a token's name. */
    std::u16string ItemName(size_t i) const;
    size_t DigitRun(size_t i) const;

    int m_nSet = CODESET_NONE;
};

class CXGs1128Symbology final : public CXCode128Symbology {
public:
    using CXCode128Symbology::CXCode128Symbology;
    DWORD GetOptionsMask() override { return 0x1FDF0500; }
    int EmitStart(int nSet) override;
    int PaintText(IXPaintSurface *pSurface, IXPaintFont **ppFont, double dTextScale) override;

    /* The data with each application identifier in parentheses; false when the items do not
     * read as identifiers and their data. */
    bool bBuildAiText(std::u16string *pText) const;
};

#endif /* KP_BARCODE_CODE128_H */
