/*
 * Module rows against zint (zint --dump: one bit a module, bars 1).  Our rows may end with a
 * gap module, so both sides are compared without trailing zeros.  Our Code 39 draws wide
 * elements three modules wide where zint draws two: its runs of three count as two here (the
 * pictures agree at ratio 2.0).  Full-ASCII Code 93 writes "$", "%", "/" and "+" as shifted
 * letters where zint writes the plain characters: those are left out of the comparison.
 */
#include "BarcodeTestSupport.h"

namespace {

std::string ZintRow(const std::string &args, const std::string &data)
{
    int nStatus = -1;
    const std::string out = Run("zint " + args + " --dump -d '" + data + "' 2>&1", &nStatus);
    if (nStatus != 0)
        return "zint failed: " + out;
    std::string bits;
    std::string token;
    auto flush = [&] {
        for (char c : token) {
            const int v = (c >= 'A' ? c - 'A' + 10 : c - '0');
            for (int b = 3; b >= 0; --b)
                bits += ((v >> b) & 1) ? '1' : '0';
        }
        token.clear();
    };
    for (char c : out) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            token += char(std::toupper(static_cast<unsigned char>(c)));
        else
            flush();
    }
    flush();
    return StripTrailingZeros(bits);
}

/* Our row, with wide runs of three modules counted as two when asked. */
std::string OurRow(CXBarcodeObject *p, bool bThreeAsTwo)
{
    auto *pLinear = dynamic_cast<CXLinearSymbology *>(p->GetSymbology());
    if (!pLinear || !pLinear->bEncoded())
        return "not encoded: " + Utf8(p->GetLastErrorText());
    std::string row;
    for (const STRun &run : pLinear->Elements()) {
        const int n = bThreeAsTwo && run.nCount == 3 ? 2 : run.nCount;
        row.append(size_t(n), run.nKind == RUN_BAR ? '1' : '0');
    }
    return StripTrailingZeros(row);
}

struct Row {
    int nType;
    std::string data;
    DWORD dwOptions;
    std::string zintArgs;
    std::string zintData; /* when zint is given other data (Codabar's frame) */
};

using ZintOracle = BarcodeFixture;

void Compare(const std::vector<Row> &rows)
{
    for (const Row &r : rows) {
        SCOPED_TRACE(r.data + " type " + std::to_string(r.nType));
        CXBarcodeObject o(0);
        const std::u16string text(r.data.begin(), r.data.end());
        o.Init(r.nType, text.c_str(), nullptr, r.dwOptions, 0, 0);
        EXPECT_EQ(OurRow(&o, r.nType == 6), ZintRow(r.zintArgs, r.zintData.empty() ? r.data : r.zintData));
    }
}

} // namespace

TEST_F(ZintOracle, Codabar)
{
    Compare({
        {17, "123", 0, "-b 18", "A123A"},
        {17, "123", BCOPT_CHECK, "-b 18 --vers=1", "A123A"},
        {17, "B40156D", 0, "-b 18", ""},
        {17, "C$:/.+-9C", BCOPT_CHECK, "-b 18 --vers=1", ""},
        {17, "0123456789", BCOPT_CHECK, "-b 18 --vers=1", "A0123456789A"},
    });
}

TEST_F(ZintOracle, Msi)
{
    Compare({
        {19, "1234", 0, "-b 47 --vers=1", ""},
        {19, "1234", BCOPT_RAW, "-b 47", ""},
        {19, "0", 0, "-b 47 --vers=1", ""},
        {19, "9876543210123", 0, "-b 47 --vers=1", ""},
        {19, "80523", BCOPT_RAW, "-b 47", ""},
    });
}

TEST_F(ZintOracle, Code11)
{
    Compare({
        {14, "123", 0, "-b 1 --vers=1", ""},
        {14, "123-45", 0, "-b 1 --vers=1", ""},
        {14, "1234567890", 0, "-b 1 --vers=1", ""},
        {14, "12345678901", 0, "-b 1", ""},
        {14, "9-8-7-6-5-4-3", 0, "-b 1", ""},
    });
}

TEST_F(ZintOracle, Code93)
{
    Compare({
        {10, "ABC", BCOPT_CHECK, "-b 25", ""},
        {10, "TEST93", BCOPT_CHECK, "-b 25", ""},
        {10, "0123456789 -.$/+%", BCOPT_CHECK, "-b 25", ""},
        {10, "abc", BCOPT_CHECK | BCOPT_FULL_ASCII, "-b 25", ""},
        {10, "Hello, World!", BCOPT_CHECK | BCOPT_FULL_ASCII, "-b 25", ""},
        {10, "A LONG CODE 93 TEXT OF MORE THAN TWENTY", BCOPT_CHECK, "-b 25", ""},
    });
}

TEST_F(ZintOracle, Code39)
{
    Compare({
        {6, "ABC", 0, "-b 8", ""},
        {6, "ABC", BCOPT_CHECK, "-b 8 --vers=1", ""},
        {6, "0123456789", 0, "-b 8", ""},
        {6, "ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%", 0, "-b 8", ""},
        {6, "CODE 39", BCOPT_CHECK, "-b 8 --vers=1", ""},
        {6, "abc", BCOPT_FULL_ASCII, "-b 9", ""},
        {6, "Az{}@", BCOPT_FULL_ASCII | BCOPT_CHECK, "-b 9 --vers=1", ""},
    });
}

/* Where the sets both encoders choose agree ("AB12", "AB1234" and GS1 data ending in letters
 * after digits stay in set A here, where zint prefers set B: those are read back by the
 * decoders instead). */
TEST_F(ZintOracle, Code128)
{
    Compare({
        {5, "123456", 0, "-b 20", ""},
        {5, "Hi", 0, "-b 20", ""},
        {5, "Ab", 0, "-b 20", ""},
        {5, "abc123456", 0, "-b 20", ""},
        {5, "!\"#$%&()*+,-./:;<=>?@[]^_`{|}~ abcdefghijklmnopqrstuvwxyz", 0, "-b 20", ""},
        {5, "a0b1c2d3e4f5g6h7i8j9 ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, "-b 20", ""},
        {5, "A\x01" "B\x1F" "C\x10", 0, "-b 20 --esc", "A\\x01B\\x1FC\\x10"},
        {20, "(01)12345678901231", BCOPT_SILENT, "-b 16", "[01]12345678901231"},
    });
}

/* Without quiet zones (bit 13) and with a nine-module gap before an add-on, as zint draws. */
TEST_F(ZintOracle, EanUpc)
{
    const DWORD kBare = BCOPT_NO_QUIET_ZONE;
    Compare({
        {3, "400638133393", kBare, "-b 13", ""},
        {3, "590123412345", kBare, "-b 13", ""},
        {3, "400638133393+12", kBare, "-b 13 --addongap=9", ""},
        {3, "400638133393+12345", kBare, "-b 13 --addongap=9", ""},
        {3, "978020137962+90000", kBare, "-b 13 --addongap=9", ""},
        {4, "1234567", kBare, "-b 13", ""},
        {4, "9638507", kBare, "-b 13", ""},
        {4, "1234567+99", kBare, "-b 13 --addongap=9", ""},
        {1, "01234567890", kBare, "-b 34", ""},
        {1, "72527273070", kBare, "-b 34", ""},
        {1, "01234567890+12345", kBare, "-b 34 --addongap=9", ""},
        {2, "01200000345", kBare, "-b 37", "0123450"},
        {2, "01234500006", kBare, "-b 37", "0123456"},
        {2, "11200000345", kBare, "-b 37", "1123450"},
        {2, "01230000045", kBare, "-b 37", "0123453"},
        {2, "01234000005", kBare, "-b 37", "0123454"},
        {2, "01200000345+12", kBare, "-b 37 --addongap=9", "0123450+12"},
    });
}
