/*
 * Data Matrix codeword streams: encodations, latches and their ends, padding, error
 * correction, sizes and the refusals, on items parsed as the bar-code object parses them.
 */
#include "BarcodeTestSupport.h"

#include "linear/Code128.h"
#include "matrix/DataMatrixEncoder.h"
#include "matrix/ReedSolomon.h"

#include <numeric>

namespace {

struct Encoded {
    int nCode = 0;
    std::vector<int> codewords;
    STDataMatrixFailure failure;
    const STDataMatrixSize *pSize = nullptr;
};

/* The text parsed with the option bits (16 raw, 17 code sets, 18 tokens), then encoded. */
Encoded Encode(const std::u16string &text, DWORD dwOptions = 0, int nRows = 0, int nColumns = 0)
{
    CXBarcodeObject owner(0);
    CXCode128Symbology parser(&owner); /* any symbology: the base parses */
    parser.ApplyOptions(dwOptions);
    Encoded e;
    if (parser.ParseInputText(text.c_str()) != BC_OK) {
        e.nCode = -1;
        return e;
    }
    CXDataMatrixEncoder encoder(parser.Items(), parser.ItemTexts(), dwOptions & BCOPT_RAW,
                                dwOptions & BCOPT_CODE_SETS, nRows, nColumns);
    e.nCode = encoder.Encode();
    e.codewords.assign(encoder.Codewords().begin(), encoder.Codewords().end());
    e.failure = encoder.Failure();
    e.pSize = encoder.Size();
    return e;
}

std::vector<int> Head(const std::vector<int> &v, size_t n) { return {v.begin(), v.begin() + std::min(n, v.size())}; }

/* The pad codeword written at stream position P (counted from 1) after the first pad. */
int PadAt(int nPosition)
{
    const int v = 129 + (149 * nPosition) % 253 + 1;
    return v > 254 ? v - 254 : v;
}

using DataMatrixEncoderTest = BarcodeFixture;

} // namespace

TEST_F(DataMatrixEncoderTest, CodewordStreams)
{
    const struct Row {
        const char16_t *pszText;
        DWORD dwOptions;
        std::vector<int> head; /* the first codewords */
        size_t nTotal;         /* data + error codewords of the chosen size */
    } kaRows[] = {
        {u"123456", 0, {142, 164, 186, 114, 25, 5, 88, 102}, 8},
        {u"A", 0, {66, 129, 70, 138, 234, 82, 82, 95}, 8},
        {u"12345", 0, {142, 164, 54}, 8},
        {u"<FNC1>01", BCOPT_TOKENS, {232, 131}, 8},
        {u"<ASCII>A", BCOPT_TOKENS, {66, 129}, 8},
        /* Latches by token and "<ASCII>" leaving them: 14, 15, 16 pack to 1600 x 14 + 40 x 15 +
         * 16 + 1 = 0x59E9; EDIFACT's 31 closes its group (1, 2, 3, 31 -> 0x0420DF). */
        {u"<C40>ABC<ASCII>1", BCOPT_CODE_SETS, {230, 89, 233, 254, 50}, 12},
        {u"<TEXT>abc<ASCII>1", BCOPT_CODE_SETS, {239, 89, 233, 254, 50}, 12},
        {u"<X12>ABC<ASCII>1", BCOPT_CODE_SETS, {238, 89, 233, 254, 50}, 12},
        {u"<EDIFACT>ABC<ASCII>1", BCOPT_CODE_SETS, {240, 4, 32, 223, 50}, 12},
        /* C40 with shifts: "a" is shift 3, 1 and "!" shift 2, 0; (2, 1, 1) packs to 0x0CAA and
         * the lone value left goes back to ASCII for its item. */
        {u"<C40>a!", BCOPT_CODE_SETS, {230, 12, 170, 254, 34}, 12},
        /* A run that ends the data inside a character of several values re-encodes in ASCII
         * only characters none of whose values are packed: "\u00c9" is 1, 30, 22 after eight
         * capitals, so its 30, 22 are packed with a shift 1 pad (0xBEF1) before the unlatch; the
         * same for the second "\u00e9" (1, 30, 2, 9) whose 2, 9 follow (9, 1, 30).  A lone
         * shifted letter goes back alone, and a lone 22 of "\u00c9" goes back to ASCII's two
         * codewords behind an unlatch even where one codeword would fill the symbol. */
        {u"AAAAAAAA\u00c9", 0, {230, 89, 191, 89, 191, 89, 178, 190, 241, 254}, 24},
        {u"<C40>\u00e9\u00e9", BCOPT_CODE_SETS, {230, 10, 243, 56, 135, 13, 233, 254}, 18},
        {u"<C40>AAAAAAa", BCOPT_CODE_SETS, {230, 89, 191, 89, 191, 254, 98}, 18},
        {u"<C40>AAAAAAA\u00c9", BCOPT_CODE_SETS, {230, 89, 191, 89, 191, 87, 199, 254, 235, 74}, 24},
        /* A number that a code-set run keeps is the character of its code there: "E" for 69
           (14, 15, 18 -> 0x59EB); in ASCII it is a bare codeword. */
        {u"<C40>AB<69>", BCOPT_CODE_SETS, {230, 89, 235}, 8},
        {u"<C40>ABCD<69>", BCOPT_CODE_SETS, {230, 89, 233, 109, 17}, 12}, /* D, E, pad fill the symbol */
        {u"<69><C40>AB", BCOPT_CODE_SETS, {69, 230}, 12},
        /* In automatic mode a number is always an ASCII codeword: the C40 run of capitals is
           left before it (254) and its last capital goes back to ASCII, where the run would
           otherwise have taken <69> as "E"; after it the look-ahead starts afresh. */
        {u"ABCDEFGHIJ<69>", BCOPT_TOKENS, {230, 89, 233, 109, 36, 128, 95, 254, 75, 69}, 24},
        {u"ABCDEF<69>GHIJKL", BCOPT_TOKENS, {230, 89, 233, 109, 36, 254, 69, 230, 128, 95, 147, 154}, 24},
        {u"<EDIFACT>ABCD", BCOPT_CODE_SETS, {240, 4, 32, 196}, 12},
        {u"ABCDEFGHIJKL<33>", BCOPT_TOKENS, {230, 89, 233, 109, 36, 128, 95, 147, 154, 254, 33}, 24},
        /* ASCII above 127: upper shift; "\u20ac" through code page 1252 (byte 128). */
        {u"\u00e9", 0, {235, 106, 129}, 8},
        {u"\u20ac", 0, {235, 1, 129}, 8},
        /* The look-ahead chooses C40 for a run of capitals. */
        {u"ABCDEFGHIJ", 0, {230}, 18},
    };
    for (const Row &r : kaRows) {
        SCOPED_TRACE(std::string(r.pszText, r.pszText + std::char_traits<char16_t>::length(r.pszText)));
        const Encoded e = Encode(r.pszText, r.dwOptions);
        ASSERT_EQ(e.nCode, BC_OK) << e.failure.dwMessage;
        EXPECT_EQ(Head(e.codewords, r.head.size()), r.head);
        EXPECT_EQ(e.codewords.size(), r.nTotal);
    }
}

TEST_F(DataMatrixEncoderTest, Base256RunAndPadding)
{
    /* 300 bytes: the length field 250, 50 before randomising. */
    const Encoded e = Encode(u"<BASE256>" + std::u16string(300, u'x'), BCOPT_CODE_SETS);
    ASSERT_EQ(e.nCode, BC_OK);
    ASSERT_GE(e.codewords.size(), size_t(303));
    EXPECT_EQ(Head(e.codewords, 3), (std::vector<int>{231, 38, 243}));
    for (int nPosition = 4; nPosition <= 303; ++nPosition)
        ASSERT_EQ(e.codewords[size_t(nPosition - 1)], ('x' + (149 * nPosition) % 255 + 1) % 256) << nPosition;

    /* 14 x 14 holds 8 data codewords: "A1" pads six times. */
    const Encoded pad = Encode(u"ABCDEFG");
    ASSERT_EQ(pad.nCode, BC_OK);
    ASSERT_NE(pad.pSize, nullptr);
    const size_t nData = size_t(pad.pSize->nData);
    size_t nFirstPad = 0;
    while (nFirstPad < nData && pad.codewords[nFirstPad] != 129)
        ++nFirstPad;
    ASSERT_LT(nFirstPad, nData);
    for (size_t i = nFirstPad + 1; i < nData; ++i)
        EXPECT_EQ(pad.codewords[i], PadAt(int(i + 1))) << i;
}

TEST_F(DataMatrixEncoderTest, SizesAndRefusals)
{
    /* Raw input: the whole stream of a size, or nothing. */
    Encoded e = Encode(u"<142><164><186><114><25><5><88><102>", BCOPT_RAW);
    EXPECT_EQ(e.nCode, BC_OK);
    ASSERT_NE(e.pSize, nullptr);
    EXPECT_EQ(e.pSize->nRows, 10);
    e = Encode(u"<142><164><186><114><25><5><88>", BCOPT_RAW);
    EXPECT_EQ(e.nCode, BC_NO_SQUARE_FOR_COUNT);
    EXPECT_EQ(e.failure.dwMessage, DWORD(MSG_NO_SQUARE_FOR_COUNT));
    EXPECT_EQ(e.failure.aInserts[0], u"7");
    EXPECT_EQ(e.failure.aInserts[1].substr(0, 9), u"8,12,18,2");
    EXPECT_EQ(std::count(e.failure.aInserts[1].begin(), e.failure.aInserts[1].end(), u','), 24);
    e = Encode(u"<142><164><186><114><25><5><88><102>", BCOPT_RAW, 12, 12);
    EXPECT_EQ(e.nCode, BC_RAW_SIZE_MISMATCH);

    /* 1559 data codewords are too many, 1558 fill 144 x 144. */
    e = Encode(std::u16string(3118, u'1'));
    EXPECT_EQ(e.nCode, BC_DATA_TOO_LONG);
    EXPECT_EQ(e.failure.dwMessage, DWORD(MSG_DATA_TOO_LONG));
    EXPECT_EQ(e.failure.aInserts[0], u"1558");
    e = Encode(std::u16string(3116, u'1'));
    ASSERT_EQ(e.nCode, BC_OK);
    ASSERT_NE(e.pSize, nullptr);
    EXPECT_EQ(e.pSize->nRows, 144);
    EXPECT_EQ(e.codewords.size(), size_t(1558 + 620));

    /* Requested sizes: the rectangle, an unknown size, data beyond the size. */
    e = Encode(u"1234", 0, 8, 18);
    ASSERT_EQ(e.nCode, BC_OK);
    EXPECT_EQ(e.pSize->nColumns, 18);
    EXPECT_EQ(e.codewords.size(), size_t(12));
    e = Encode(u"1234", 0, 18, 8);
    EXPECT_EQ(e.nCode, BC_UNKNOWN_SIZE);
    EXPECT_EQ(std::count(e.failure.aInserts[2].begin(), e.failure.aInserts[2].end(), u'<'), 30);
    EXPECT_EQ(e.failure.aInserts[2].substr(0, 16), u"<10,10>,<12,12>,");
    e = Encode(u"1234567890", 0, 10, 10);
    EXPECT_EQ(e.nCode, BC_DATA_TOO_LONG_FOR_SIZE);
    EXPECT_EQ(e.failure.aInserts[0], u"5");
    EXPECT_EQ(e.failure.aInserts[1], u"3");

    /* "<ASCII>" only as the first item; C40 refuses tokens other than FNC1. */
    e = Encode(u"A<ASCII>", BCOPT_TOKENS);
    EXPECT_EQ(e.nCode, BC_BAD_CHARACTER);
    EXPECT_EQ(e.failure.aInserts[0], u"ASCII");
    e = Encode(u"<C40>A<PAD>", BCOPT_CODE_SETS);
    EXPECT_EQ(e.nCode, BC_BAD_CHARACTER);
    e = Encode(u"<X12>AB!", BCOPT_CODE_SETS);
    EXPECT_EQ(e.nCode, BC_BAD_CHARACTER);
    EXPECT_EQ(e.failure.aInserts[1], u"X12");
    e = Encode(u"\u4e00", 0);
    EXPECT_EQ(e.nCode, BC_BAD_CHARACTER);
}

/* With code-set input a number item means what the run it stands in makes of it (<69> is "E" in
 * C40).  A run that gives its last items back to ASCII at the end of the data would put the
 * number where it is a bare codeword (69 reads "D"): such input is refused as bad content,
 * naming the number, and nothing is encoded. */
TEST_F(DataMatrixEncoderTest, CodeSetNumbersThatWouldChangeMeaningAreRefused)
{
    const struct Row {
        const char16_t *pszText;
        const char16_t *pszNamed;
    } kaRows[] = {
        {u"<C40>ABC<69>", u"69"},              /* E alone goes back */
        {u"<C40>ABCDEF<69><48>", u"69"},       /* E and 0 pending, the symbol not full: both go back */
        {u"<TEXT>abc<101>", u"101"},
        {u"<C40>AAAAAAA<201>", u"201"},        /* its upper shift packed, its "I" goes back */
        {u"<C40>AAAAAA<97>", u"97"},           /* a lone shifted letter */
        {u"<X12>A<42>", u"42"},                /* "*" in X12 */
        {u"<X12>ABCD<42>", u"42"},
        {u"<EDIFACT>ABCD<33>", u"33"},         /* "!" in EDIFACT, left to ASCII by the end rule */
        {u"AB<EDIFACT>CDEF<33><ASCII>", u"33"}, /* its unlatch group in the last two codewords */
    };
    for (const Row &r : kaRows) {
        SCOPED_TRACE(std::string(r.pszText, r.pszText + std::char_traits<char16_t>::length(r.pszText)));
        const Encoded e = Encode(r.pszText, BCOPT_CODE_SETS);
        EXPECT_EQ(e.nCode, BC_BAD_CHARACTER);
        EXPECT_EQ(e.failure.dwMessage, DWORD(MSG_BAD_VALUE));
        EXPECT_EQ(e.failure.aInserts[0], r.pszNamed);
        EXPECT_EQ(e.pSize, nullptr);
    }
}

/* The data codewords of the largest size are dealt to its ten blocks round-robin; each block's
 * error codewords come back from the stream two slots on (the order readers take), and with its
 * data make a Reed-Solomon block of its own. */
TEST_F(DataMatrixEncoderTest, InterleavedBlocksAreEachComplete)
{
    const Encoded e = Encode(std::u16string(3116, u'7'));
    ASSERT_EQ(e.nCode, BC_OK);
    const int nBlocks = 10, nData = 1558, nErrorPerBlock = 62;
    const CXReedSolomon rs;
    for (int k = 0; k < nBlocks; ++k) {
        std::vector<uint8_t> block;
        for (int i = k; i < nData; i += nBlocks)
            block.push_back(uint8_t(e.codewords[size_t(i)]));
        EXPECT_EQ(block.size(), size_t(k < 8 ? 156 : 155));
        const size_t nBlockData = block.size();
        block.resize(nBlockData + nErrorPerBlock);
        rs.EncodeBlock(block.data(), int(nBlockData), nErrorPerBlock);
        for (int j = 0; j < nErrorPerBlock; ++j)
            ASSERT_EQ(block[nBlockData + size_t(j)], e.codewords[size_t(nData + j * nBlocks + (k + 2) % nBlocks)])
                << k << "," << j;
    }
}
