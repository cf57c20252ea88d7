/*
 * The collation's 8-bit tables against Python: the case maps agree byte by byte with
 * str.upper/str.lower through the cp1252 codec (a one-character result that cp1252 holds, else
 * the byte itself), and the fold map with the first character of the NFD decomposition, except
 * for O and o with stroke, which read as accented O here although Unicode does not decompose
 * them.
 */
#include "CollationTables.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

const char kScript[] = R"(
import unicodedata
def enc(s):
    try:
        b = s.encode('cp1252')
        return b[0] if len(b) == 1 else None
    except UnicodeEncodeError:
        return None
rows = []
for b in range(256):
    try:
        c = bytes([b]).decode('cp1252')
    except UnicodeDecodeError:
        print(b, b, b, b)
        continue
    up = enc(c.upper()); lo = enc(c.lower()); fo = enc(unicodedata.normalize('NFD', c)[0])
    print(b, up if up is not None else b, lo if lo is not None else b, fo if fo is not None else b)
)";

TEST(CollationOracleTest, CaseAndFoldMapsAgreeWithPython)
{
    std::string out;
    ASSERT_TRUE(kptest::RunPython(kScript, "", out));
    const STCollationTables *p = GetBuiltinCollationTables();
    std::istringstream in(out);
    int nRows = 0;
    for (int b, up, lo, fo; in >> b >> up >> lo >> fo;) {
        ++nRows;
        EXPECT_EQ(p->pabUpper[b], up) << "upper of " << b;
        EXPECT_EQ(p->pabLower[b], lo) << "lower of " << b;
        if (b == 0xD8 || b == 0xF8)
            EXPECT_EQ(p->pabFold[b], b == 0xD8 ? 'O' : 'o');
        else
            EXPECT_EQ(p->pabFold[b], fo) << "fold of " << b;
    }
    EXPECT_EQ(nRows, 256);
}

} // namespace
