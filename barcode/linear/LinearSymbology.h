/*
 * CXLinearSymbology: the one-dimensional symbologies' common machinery.
 *
 * A linear symbology is a table of named module patterns ("n" a bar module, "b" a space
 * module, a digit the height class of what follows, "," ignored) and an encoder that appends
 * patterns to a sequence by name or by row.  Encode flattens the sequence into runs of bars and
 * spaces (adjacent runs of one kind and class merge); layout finds the module width that fits
 * the rectangle; painting fills one rectangle per bar run through the painter.  A row's place
 * in the table is the character's value in check computations.
 */
#ifndef KP_BARCODE_LINEARSYMBOLOGY_H
#define KP_BARCODE_LINEARSYMBOLOGY_H

#include "Symbology.h"

#include <cstdint>
#include <unordered_map>

/* One run of modules. */
struct STRun {
    int nKind;  /* RUN_BAR or RUN_SPACE */
    int nClass; /* height class 1..4 */
    int nCount; /* modules */
};

enum : int {
    RUN_BAR = 2,
    RUN_SPACE = 3,
};

/* A named pattern with its runs and the role tag the encoder gave it. */
struct STPatternEntry {
    std::u16string name;
    std::vector<STRun> runs;
    DWORD dwTag;
};

/* A table row as the symbologies write it. */
struct STPatternRow {
    const WCHAR *pszName;
    const WCHAR *pszPattern;
};

enum : DWORD { TAG_ORDINARY = 5 };

class CXLinearSymbology : public CXSymbology {
public:
    using CXSymbology::CXSymbology;

    int Encode() override;
    int GetSizeInModules(int *pnWidth, int *pnHeight) override;
    int ComputeModuleSize(IXPaintSurface *pSurface) override;
    int PaintSymbol(IXPaintSurface *pSurface, double dTextScale) override;
    int ReadPixels(std::u16string *pText, const DWORD *pPixels, int nHeight, int nWidth, int nOption) override;
    int ReadMeasure(int *pnModule, const DWORD *pPixels, const STBounds &bounds) override { return CheckFirstBar(pnModule, pPixels, bounds); }

    virtual int Reserved24() { return 0; }
    virtual int EncodeItems() = 0;
    virtual int LoadPatternTable() = 0;
    virtual int FirstBarModules() { return 1; }
    virtual int StartModules() { return 1; }
    virtual int StopModules() { return 1; }
    virtual int CharacterModules() { return 1; }
    /* The name of a pattern read back ("nnbnbb..."), or null: only Code 128 names its patterns. */
    virtual const WCHAR *NameFromPattern(const std::u16string &) { return nullptr; }
    virtual int DecodeModules(std::u16string *pText, int nOption, int nModule, const DWORD *pPixels,
                              const STBounds &bounds);

    /* The first bar's width in pixels as a whole number of modules (bounds inclusive), or -1
     * with the rounding text as the owner's last error. */
    int CheckFirstBar(int *pnModule, const DWORD *pPixels, const STBounds &bounds);

    const std::vector<STPatternEntry> &Sequence() const { return m_sequence; }
    const std::vector<STRun> &Elements() const { return m_elements; }
    /* The modules as text: "1" a bar module, "0" a space module. */
    std::string ModuleRow() const;

protected:
    /* Points the table at the parsed rows (a process-wide cache keyed by the rows' address:
     * the rows must be static). */
    int LoadRows(const STPatternRow *pRows, size_t nRows);
    int AppendByName(const std::u16string &name, DWORD dwTag);
    int AppendByIndex(int nIndex, DWORD dwTag);
    int AppendItem(int nKind, int nValue, DWORD dwTag);
    int AppendChar(WCHAR c, DWORD dwTag) { return AppendByName(std::u16string(1, c), dwTag); }
    /* Sets the height class of every run of the last appended entry. */
    void SetClass(int nClass);
    int IndexOfName(const std::u16string &name) const;
    /* The effective wide-to-narrow ratio: 0 unless the type's mask has the ratio bit. */
    double EffectiveRatio();
    /* Runs a pattern text, or a code 6/7 for a bad name. */
    static bool bParsePattern(const WCHAR *pszPattern, std::vector<STRun> *pRuns);

    /* The pattern table: parsed once per process for each table of rows (the rows are
     * constants), shared read-only by every symbology of the type. */
    const std::vector<STPatternEntry> &Table() const { return *m_pTable; }

    std::vector<STPatternEntry> m_sequence;
    const std::vector<STPatternEntry> *m_pTable = nullptr;
    /* The table's names to their first row, made with it; most names are one ASCII
     * character, found through a direct table first (-1: ask the map). */
    struct STNameIndex {
        std::unordered_map<std::u16string, int> byName;
        int16_t aByChar[128];
    };
    const STNameIndex *m_pIndex = nullptr;
    std::vector<STRun> m_elements;
    /* The runs' modules and their width weighted by the ratio they were summed for. */
    bool m_bSumsKept = false;
    double m_dSumsRatio = 0.0;
    int64_t m_nSumModules = 0;
    double m_dSumWeighted = 0.0;
    int m_nReadWidth = 0; /* the picture's width while reading */
};

#endif /* KP_BARCODE_LINEARSYMBOLOGY_H */
