/*
 * Data Matrix ECC 200: the codeword stream of a symbol.
 *
 * The encoder turns the parsed input items (characters, tokens, numbers) into data codewords
 * with the six encodations (ASCII, C40, TEXT, X12, EDIFACT, Base 256), chooses the symbol size,
 * pads the data and appends the interleaved Reed-Solomon codewords of its blocks.  Without
 * code-set input a look-ahead chooses the encodation before each step; with it the input's
 * latch tokens alone change it, and raw input is the complete stream already (no padding, no
 * error correction).
 *
 * Choices of ours where a plain transcription would not work:
 *   - the look-ahead may answer X12 where the X12 step can take nothing: the symbol then
 *     leaves X12 (254) and goes on in ASCII, so the encoder always advances;
 *   - C40 and TEXT take a number item as the character of its value (0..255) and FNC1 as
 *     shift 2, value 27; any other token there is refused;
 *   - a number item means what the encodation it stands in makes of it: a character in C40,
 *     TEXT, X12 and EDIFACT, a byte in Base 256, a bare codeword in ASCII.  With code-set input
 *     a number that a run would give back to ASCII at the end of the data is refused; in
 *     automatic mode every number is written in ASCII, the encoder leaving any run before it;
 *   - ASCII encodation takes a character above U+00FF through code page 1252, as the other
 *     encodations do ("\u20ac" -> 235, 1); one without a 1252 byte is refused;
 *   - when the data ends inside a C40 or TEXT character whose first values are packed
 *     already (one of the upper half, or a shifted one), only characters none of whose values
 *     are packed go back to ASCII: two pending values are packed with a shift 1 pad before
 *     the unlatch, and a lone value of a character of the upper half always gets the unlatch
 *     (its two ASCII codewords cannot follow a run that ends by itself).
 * Every refusal leaves a failure (code, message and its inserts) for the symbology to report.
 */
#ifndef KP_BARCODE_DATAMATRIXENCODER_H
#define KP_BARCODE_DATAMATRIXENCODER_H

#include "Symbology.h"

#include <cstdint>
#include <string>
#include <vector>

/* One size of the ECC 200 symbol attributes table (ISO/IEC 16022, symbol attributes). */
struct STDataMatrixSize {
    int nRows, nColumns;
    int nRegionRows, nRegionColumns; /* one data region's modules */
    int nRegionsAcross, nRegionsDown;
    int nData, nError, nBlocks;
};

/* The 24 squares, smallest first, then the 6 rectangles. */
const std::vector<STDataMatrixSize> &DataMatrixSizes();
constexpr int kDataMatrixSquares = 24;

enum EDataMatrixMode : int {
    DMMODE_ASCII = 0,
    DMMODE_C40 = 1,
    DMMODE_TEXT = 2,
    DMMODE_X12 = 3,
    DMMODE_EDIFACT = 4,
    DMMODE_BASE256 = 5,
};

struct STDataMatrixFailure {
    int nCode = 0;
    DWORD dwMessage = 0;
    std::u16string aInserts[4];
};

class CXDataMatrixEncoder {
public:
    static constexpr int kMaxCodewords = 2592;
    static constexpr int kMaxDataCodewords = 1558;

    /* The items and their texts as parsed; rows and columns 0 for an automatic size. */
    CXDataMatrixEncoder(const std::vector<STInputItem> &items, const std::vector<std::u16string> &texts,
                        bool bRaw, bool bCodeSet, int nRows, int nColumns);

    /* BC_OK with Codewords() and Size() set, else the failure's code (Failure()). */
    int Encode();

    const std::vector<uint8_t> &Codewords() const { return m_codewords; }
    const STDataMatrixSize *Size() const { return m_pSize; }
    const STDataMatrixFailure &Failure() const { return m_failure; }

    /* The look-ahead at position nStart with a current mode, over the items before the next
     * number item; for Base 256 *pnEnd is where its run ends.  Public so that tests can pin
     * its choices. */
    int ChooseMode(size_t nStart, int nMode, size_t *pnEnd);

private:
    int Fail(int nCode, DWORD dwMessage, std::u16string a = u"", std::u16string b = u"", std::u16string c = u"",
             std::u16string d = u"");
    int AppendCodeword(int nValue);
    int RemainingCapacity(int nMore, int *pnLeft);
    int ItemValues(size_t i, int nMode, std::vector<int> *pValues);
    int ByteOf(size_t i, int *pnByte);
    bool bIsX12(size_t i, int *pnValue) const;
    bool bIsDigit(size_t i) const;
    bool bIsUpperCharacter(size_t i) const;
    int BackUpTo(size_t nItem);
    int FailNumber(size_t i);
    size_t SegmentEnd(size_t p) const;
    bool bAtDataEnd() const { return m_nEnd == m_items.size(); }
    bool bEdifactMayEnd(size_t q, int *pnCode);
    int StepAscii();
    int StepC40Text();
    int EndC40Text(const std::vector<int> &pending, size_t nItem, bool bSplit);
    int StepX12();
    int StepEdifact();
    int WriteBase256Run(size_t nEnd);
    int WriteTriple(int a, int b, int c);
    int ChooseSize(int *pnPadding);
    int MoveUnlatchOutOfTheEnd(bool *pbChanged);
    int Pad(int nPadding);
    void AddErrorCorrection();
    const WCHAR *TokenName(size_t i) const;

    const std::vector<STInputItem> &m_items;
    const std::vector<std::u16string> &m_texts;
    bool m_bRaw, m_bCodeSet;
    int m_nRows, m_nColumns;
    std::vector<uint8_t> m_codewords;
    const STDataMatrixSize *m_pSize = nullptr;
    STDataMatrixFailure m_failure;
    size_t m_p = 0;
    int m_nMode = DMMODE_ASCII;
    /* Where the current steps' items end (SegmentEnd): the look-ahead and the runs stop there. */
    size_t m_nEnd = 0;
    size_t m_nBase256End = 0;
    /* The last EDIFACT unlatch written: where its group starts, and the values taken before
     * the unlatch in it (none or one matter; -1 for more), the item of one value. */
    size_t m_nUnlatchAt = SIZE_MAX;
    int m_nUnlatchValues = 0;
    size_t m_nUnlatchItem = 0;
};

#endif /* KP_BARCODE_DATAMATRIXENCODER_H */
