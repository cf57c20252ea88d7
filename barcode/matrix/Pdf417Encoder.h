/*
 * PDF417: the codeword stream of a symbol.
 *
 * The encoder turns the parsed input items into data codewords with text, byte and numeric
 * compaction, chooses the error-correction level and the rows and columns, puts the length
 * descriptor in front, pads with 900 and appends the Reed-Solomon codewords over GF(929).
 * Without code-set input a cost search picks each segment's mode; with it the input's mode
 * tokens alone change it, and raw input is the complete codeword list already.
 *
 *   symbol   := length-descriptor data { 900 } error-correction
 *   data     := { text-pairs | 901/924 bytes | 902 numeric | 913 byte | 921 | raw codeword }
 *
 * Choices of ours where a plain transcription would not be sound:
 *   - at most 928 codewords are ever kept: an append past them, a requested size whose
 *     capacity is above 928 and a chosen size above 928 are refused, never written;
 *   - rows or columns given alone are checked against 3..90 and 5..34 like a pair;
 *   - raw input must fill the chosen size exactly and needs a level given (the row
 *     indicators carry it);
 *   - a number item inside a byte run ends the run as a token does and is written as it
 *     stands (a raw codeword); numeric compaction takes digit characters only.
 * Every refusal leaves a failure (code, message and its inserts) for the symbology to report.
 */
#ifndef KP_BARCODE_PDF417ENCODER_H
#define KP_BARCODE_PDF417ENCODER_H

#include "Symbology.h"

#include <array>
#include <string>
#include <vector>

/* Compaction modes, by the names messages use. */
enum EPdf417Mode : int {
    PDFMODE_BYTE = 0,
    PDFMODE_NUMERIC = 1,
    PDFMODE_ALPHA = 2,
    PDFMODE_LOWER = 3,
    PDFMODE_MIXED = 4,
    PDFMODE_PUNCTUATION = 5,
};

const char16_t *Pdf417ModeName(int nMode);

struct STPdf417Failure {
    int nCode = 0;
    DWORD dwMessage = 0;
    std::u16string aInserts[4];
};

class CXPdf417Encoder {
public:
    static constexpr int kMaxCodewords = 928;

    /* The items and their texts as parsed; level -1 (or 255) automatic; rows and columns 0
     * for the encoder's choice.  Columns count the start, stop and both row indicators. */
    CXPdf417Encoder(const std::vector<STInputItem> &items, const std::vector<std::u16string> &texts, bool bRaw,
                    bool bModesByTokens, int nLevel, int nRows, int nColumns);

    /* BC_OK with the codewords, level, rows and columns set, else the failure's code. */
    int Encode();

    const uint16_t *Codewords() const { return m_aCodewords.data(); }
    int CodewordCount() const { return m_nCount; }
    int Level() const { return m_nLevel; }
    int Rows() const { return m_nRows; }
    int Columns() const { return m_nColumns; }
    const STPdf417Failure &Failure() const { return m_failure; }
    /* After a successful Encode: the data codewords as compaction left them (behind the length
     * descriptor unless the input was raw). */
    const uint16_t *DataCodewords() const { return m_aCodewords.data() + (m_bRaw ? 0 : 1); }
    int DataCount() const { return m_nDataCount; }

    /* What an earlier successful encoding of the very same items, raw flag and mode rule left.
     * Compaction depends on nothing else, so its data codewords are taken as they stand; and
     * when the level and size come out as that encoding's, so is its whole symbol (nSymbol 0
     * when there is none to take).  The checks of the level and size still run first, so
     * every refusal is the one a fresh encoding gives. */
    struct STEarlier {
        const uint16_t *pData;
        int nData;
        const uint16_t *pSymbol;
        int nSymbol;
        int nLevel, nRows, nColumns;
    };
    void ReuseEarlier(const STEarlier *pEarlier) { m_pEarlier = pEarlier; }

    /* The segment search from position i in mode m: the mode chosen and where its segment
     * ends.  Public so that tests can pin its choices. */
    int SearchSegmentation(size_t i, int nMode, size_t *pnEnd) const;

private:
    int Fail(int nCode, DWORD dwMessage, std::u16string a = u"", std::u16string b = u"", std::u16string c = u"",
             std::u16string d = u"");
    int Append(int nCodeword);
    int AddTextValue(int nValue);
    int FlushText();
    int ByteOf(size_t i, int *pnByte);
    int ApplyModeToken(size_t i);
    int ChooseSegment(size_t *pnEnd);
    int CompactText(size_t nEnd);
    int ShiftOrSwitch(size_t i);
    int ByteCompaction(size_t nEnd);
    int NumericCompaction(size_t nEnd);
    int Compact();
    int ChooseLevelAndSize(int *pnPadding);
    int ChooseRowsColumns(int nNeeded);
    void ErrorCorrection();
    /* One pass of the search: *pnAt is the item a byte choice was made at, or the item count
     * when byte runs to the end. */
    int SearchOnce(size_t i, int nMode, size_t *pnEnd, size_t *pnAt) const;
    /* Where the run of items from i that the search would keep in the current mode one by one
     * ends (i when there is none). */
    size_t SameModeRunEnd(size_t i) const;
    bool bIsDigit(size_t i) const;

    const std::vector<STInputItem> &m_items;
    const std::vector<std::u16string> &m_texts;
    bool m_bRaw, m_bModesByTokens;
    int m_nLevel, m_nRows, m_nColumns;
    std::array<uint16_t, kMaxCodewords> m_aCodewords{};
    int m_nCount = 0;
    int m_nMode = PDFMODE_ALPHA;
    int m_aText[2] = {0, 0};
    int m_nTextCount = 0;
    size_t m_p = 0;
    int m_nDataCount = 0;
    const STEarlier *m_pEarlier = nullptr;
    STPdf417Failure m_failure;
};

#endif /* KP_BARCODE_PDF417ENCODER_H */
