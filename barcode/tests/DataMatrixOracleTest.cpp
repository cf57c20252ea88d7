/*
 * Data Matrix modules against zint (zint -b 71 --dump: one hex row a symbol row, dark 1) for
 * streams where both encoders choose alike: digits (ASCII pairs), a lone letter and the
 * standard padding, at every size of the table (zint's --vers 1 to 24 the squares, 25 to 30
 * the rectangles) and the full 144 x 144.
 */
#include "BarcodeTestSupport.h"

#include "linear/Code128.h"
#include "matrix/DataMatrixMapping.h"

namespace {

std::vector<std::string> ZintMatrix(const std::string &args, const std::string &data)
{
    int nStatus = -1;
    const std::string out = Run("zint -b 71 " + args + " --dump -d '" + data + "' 2>&1", &nStatus);
    std::vector<std::string> rows;
    if (nStatus != 0)
        return {"zint failed: " + out};
    std::string bits;
    for (char c : out) {
        if (c == '\n') {
            rows.push_back(bits);
            bits.clear();
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
            for (int b = 3; b >= 0; --b)
                bits += ((v >> b) & 1) ? '1' : '0';
        }
    }
    if (!bits.empty())
        rows.push_back(bits);
    return rows;
}

/* Our symbol's rows, each cut to zint's row length (zint pads the last hex digit). */
std::vector<std::string> OurMatrix(const std::string &data, int nRows, int nColumns, size_t nBits)
{
    CXBarcodeObject owner(0);
    CXCode128Symbology parser(&owner);
    parser.ApplyOptions(0);
    const std::u16string text(data.begin(), data.end());
    if (parser.ParseInputText(text.c_str()) != BC_OK)
        return {"not parsed"};
    CXDataMatrixEncoder encoder(parser.Items(), parser.ItemTexts(), false, false, nRows, nColumns);
    if (encoder.Encode() != BC_OK)
        return {"not encoded: " + std::to_string(encoder.Failure().dwMessage)};
    CXDataMatrixMapping mapping;
    if (!mapping.Place(encoder.Size()->nRows, encoder.Size()->nColumns, encoder.Codewords()))
        return {"not placed"};
    std::vector<std::string> rows;
    for (int r = 0; r < mapping.SymbolRows(); ++r) {
        std::string row;
        for (int c = 0; c < mapping.SymbolColumns(); ++c)
            row += mapping.bDark(r, c) ? '1' : '0';
        row.resize(std::max(row.size(), nBits), '0');
        rows.push_back(row);
    }
    return rows;
}

using DataMatrixOracle = BarcodeFixture;

} // namespace

TEST_F(DataMatrixOracle, ModulesEqualZintsAtEverySize)
{
    const std::vector<STDataMatrixSize> &sizes = DataMatrixSizes();
    struct Case {
        std::string data;
        int nVersion; /* 0: both choose */
    };
    std::vector<Case> cases = {{"123456", 0}, {"A", 0}, {"1234567890", 0}, {std::string(3116, '7'), 0}};
    for (int v = 1; v <= 30; ++v)
        cases.push_back({"4711", v});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data.substr(0, 20) + " version " + std::to_string(c.nVersion));
        const std::vector<std::string> zint =
            ZintMatrix(c.nVersion ? "--vers=" + std::to_string(c.nVersion) : "--square", c.data);
        ASSERT_FALSE(zint.empty());
        const int nRows = c.nVersion ? sizes[size_t(c.nVersion - 1)].nRows : 0;
        const int nColumns = c.nVersion ? sizes[size_t(c.nVersion - 1)].nColumns : 0;
        const std::vector<std::string> ours = OurMatrix(c.data, nRows, nColumns, zint[0].size());
        EXPECT_EQ(ours, zint);
    }
}
