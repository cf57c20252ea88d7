/*
 * The literal makers against Python: generated decimal, hexadecimal, currency and exponent
 * literals, parsed as `x = literal`, give the constants' types and values that Python's int,
 * decimal (six places) and float give them.  The parser writes one line per literal (its kind,
 * text, the constant's type and value); Python checks every line and prints the disagreements.
 */
#include "frontend/Parser.h"
#include "frontend/ParserContext.h"
#include "PythonOracle.h"
#include "ScannerHarness.h"
#include "VmFixture.h"

#include "Currency.h"
#include "VmCalc.h"
#include "VmValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Searches depth first, a node's own leaf before its children, and stops at the first leaf that
// holds a value. For `x = literal` that is the literal's constant, as the leaf of x holds none.
// Null comes back for a null root or a tree without constants.
const CAny *OnlyConstant(const CNod *p)
{
    if (!p)
        return nullptr;
    if (p->pLeaf && p->pLeaf->pValue)
        return p->pLeaf->pValue;
    for (const CNod *c : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
        if (const CAny *pAny = OnlyConstant(c))
            return pAny;
    return nullptr;
}

std::string Int128Text(unsigned __int128 u)
{
    std::string s;
    // The test comes after the body so that zero still yields one digit, "0".
    do {
        s.insert(s.begin(), char('0' + int(u % 10)));
        u /= 10;
    } while (u);
    return s;
}

/* "type value" of a constant: integers in decimal, reals with 17 digits, currencies and
 * numerics as decimal texts. */
std::string TypeAndValue(const CAny *pAny)
{
    auto *p = const_cast<CXVmValue *>(static_cast<const CXVmValue *>(&pAny->stValue));
    const unsigned nType = p->nCode();
    char ach[64] = {};
    std::string sValue;
    if (nType == VMTYPE_INT32) {
        int32_t n = 0;
        std::memcpy(&n, p->abPayload, 4);
        sValue = std::to_string(n);
    } else if (nType == VMTYPE_INT64) {
        long long n = 0;
        std::memcpy(&n, p->abPayload, 8);
        sValue = std::to_string(n);
    } else if (nType == VMTYPE_REAL8) {
        double d = 0;
        std::memcpy(&d, p->abPayload, 8);
        // Seventeen significant digits bring a double back exactly, so Python can compare with ==
        // and no tolerance.
        std::snprintf(ach, sizeof ach, "%.17g", d);
        sValue = ach;
    } else if (nType == VMTYPE_CURRENCY) {
        WCHAR w[CXCurrency::kTextChars + 1] = {};
        CXCurrency c{};
        std::memcpy(c.m_ab, p->abPayload, CXCurrency::kBytes);
        sValue = kptest::Utf8(CXCurrency::ToText(w, &c));
    } else if (nType == VMTYPE_VMOBJECT) {
        // Byte 1 holds the decimal scale and bytes 2 to 17 the 128-bit integer, low byte first.
        // The loop therefore runs from the top byte down: E2 04 followed by zeros gives 0x4E2, so
        // 1250, and a scale of 2 prints as 1250e-2.
        BYTE ab[VMNUMERIC_DATA_SIZE] = {};
        p->pOps->GetData(p, ab);
        unsigned __int128 u = 0;
        for (int i = 15; i >= 0; i--)
            u = (u << 8) | ab[2 + i];
        sValue = Int128Text(u) + "e-" + std::to_string(ab[1]);
    }
    return std::to_string(nType) + " " + sValue;
}

std::string Digits(std::mt19937 &rng, int n, const char *pszSet)
{
    const size_t nSet = std::strlen(pszSet);
    std::string s;
    for (int i = 0; i < n; i++)
        s += pszSet[rng() % nSet];
    // The set's first character and its size tell the decimal set from the hexadecimal one, whose
    // 22 characters may keep a leading zero. A lone 0 stays as it is.
    if (s[0] == '0' && pszSet[0] == '0' && nSet == 10 && n > 1)
        s[0] = '1' + char(rng() % 9); /* decimal integers are written without leading zeros */
    return s;
}

using ParserLiteralOracleTest = VmFixture;

// Fields are split at blanks, so neither a literal nor a value may contain one. The type of a
// decimal follows its digit count first: 1234567890 has ten digits and is expected as type 9
// although it fits 32 bits. Hexadecimal values are read as signed 64-bit numbers, so sixteen F
// digits mean -1 with type 8. No output means full agreement.
const char kCheck[] = R"(
import sys
from decimal import Decimal
bad = []
for line in open(sys.argv[1]):
    kind, text, typ, val = line.split()
    if kind == 'dec':
        v = int(text)
        if len(text) < 10: want = ('8', str(v))
        elif v <= 2**63 - 1: want = ('9', str(v))
        else: want = ('13', str(v) + 'e-0')
        ok = (typ, val) == want
    elif kind == 'hex':
        v = int(text[2:], 16)
        if v >= 2**63: v -= 2**64
        want = ('8' if -0x7FFFFFFF <= v <= 0x7FFFFFFE else '9', str(v))
        ok = (typ, val) == want
    elif kind == 'cur':
        want = Decimal(text[2:]).quantize(Decimal('0.000001'))
        ok = typ == '10' and Decimal(val) == want
    else:
        ok = typ == '12' and float(val) == float(text)
    if not ok:
        bad.append(line.strip())
print('\n'.join(bad[:20]), end='')
)";

} // namespace

TEST_F(ParserLiteralOracleTest, LiteralsHaveTheTypesAndValuesPythonGivesThem)
{
    ASSERT_TRUE(bBindVmConversion(Vm().hVM, 2, 2, TRUE)); /* numeric constants need the proxy */
    // The fixed seed gives the same sequence of random numbers in each run, so a failure can be
    // repeated.
    std::mt19937 rng(16);
    std::string sLines;
    int nParsed = 0;
    for (int i = 0; i < 400; i++) {
        std::string sKind, sText;
        switch (i % 4) {
        case 0:
            sKind = "dec";
            // Up to 25 digits reach past 64 bits yet stay below 2^128, so the three decimal types
            // can all turn up.
            sText = Digits(rng, 1 + int(rng() % 25), "0123456789");
            break;
        case 1:
            sKind = "hex";
            sText = "0x" + Digits(rng, 1 + int(rng() % 16), "0123456789ABCDEFabcdef");
            break;
        case 2:
            sKind = "cur";
            // With six decimals at most, Python's quantize has nothing to round, and the check
            // does not depend on rounding against truncation.
            sText = "0m" + Digits(rng, 1 + int(rng() % 14), "0123456789") + "." + Digits(rng, 1 + int(rng() % 6), "0123456789");
            break;
        default:
            sKind = "exp";
            // Eight integer digits with an exponent of 299 at most stay below 1e307, so no value
            // overflows a double.
            sText = Digits(rng, 1 + int(rng() % 8), "0123456789") + "." + Digits(rng, 1 + int(rng() % 8), "0123456789") +
                    "e" + (rng() % 2 ? "-" : "") + std::to_string(rng() % 300);
            break;
        }
        CXParserContext context;
        context.SetKeywordTable(&context, kptest::TestReservedCode);
        const std::u16string w = kptest::Utf16("x = " + sText + "\r\n");
        context.SetSourceText(w.c_str(), int(w.size()), u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_");
        EXPECT_EQ(ParseZezad(&context), PARSE_ACCEPTED) << sText;
        // The constant belongs to the context's tree, so its text must be taken before the context
        // goes out of scope at the end of this pass.
        const CAny *pAny = OnlyConstant(context.pRoot());
        if (!pAny) {
            ADD_FAILURE() << "no constant for " << sText;
            continue;
        }
        sLines += sKind + " " + sText + " " + TypeAndValue(pAny) + "\n";
        nParsed++;
    }
    // Each context died with its pass of the loop, so no constant is left that still needs the
    // proxy.
    UnbindVmConversion();
    EXPECT_EQ(nParsed, 400);
    std::string sOut;
    ASSERT_TRUE(kptest::RunPython(kCheck, sLines, sOut));
    EXPECT_EQ(sOut, "");
}
