/*
 * The values a compiled unit holds, against a model written from the language's rules
 * (CompilerValuesModel.py, apart from the C++ code): seeded random expressions of literals of
 * every kind and spelling (decimal, hexadecimal, character, currency, numeric, real with and
 * without exponent, strings, fullwidth digits and points), folded through +, -, *, /, modulo,
 * unary minus, comparisons, ET, OU and PAS, compiled as watches and expression requests (in
 * UTF-16 and in 8-bit text mode) by the compiler component loaded and bound by the stand-in
 * machine, as a program meets it.  Each unit's one constant is printed and the model says what
 * it must be: the value, "-" when the machine refuses the operation (the unit then computes
 * it), "x" when a literal is refused.
 *
 * The sample run in CI compiles KP_COMPILER_VALUES_CASES expressions (default 2000) from the
 * seed KP_COMPILER_VALUES_SEED (default 113); the "long" label runs many more.
 */
#include "kpctl.h"
#include "kpvmcompile.h"
#include "kpvmctl.h"

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

template <typename T>
T Entry(HMODULE h, const char *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

uint32_t U32(const std::vector<uint8_t> &a, size_t n)
{
    return a[n] | uint32_t(a[n + 1]) << 8 | uint32_t(a[n + 2]) << 16 | uint32_t(a[n + 3]) << 24;
}

uint64_t U64(const std::vector<uint8_t> &a, size_t n)
{
    return U32(a, n) | uint64_t(U32(a, n + 4)) << 32;
}

std::string Hex4(unsigned n)
{
    char sz[8];
    std::snprintf(sz, sizeof sz, "%04X", n & 0xFFFF);
    return sz;
}

/* A signed integer of n little-endian bytes (two's complement) in decimal. */
std::string SignedDecimal(const std::vector<uint8_t> &a, size_t nAt, size_t n)
{
    __int128 v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= static_cast<__int128>(a[nAt + i]) << (8 * i);
    if (n < 16 && (a[nAt + n - 1] & 0x80))
        v -= static_cast<__int128>(1) << (8 * n);
    const bool bNegative = v < 0;
    unsigned __int128 u = bNegative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
    std::string s;
    do {
        s.insert(s.begin(), char('0' + int(u % 10)));
        u /= 10;
    } while (u);
    return bNegative ? "-" + s : s;
}

/* The text of the pool entry that the operand at nOperand (a unit offset) heads: UTF-16 units
 * or 8-bit bytes (code page 1252, the test's texts being ASCII). */
bool PoolText(const std::vector<uint8_t> &unit, size_t nOperand, std::string *pOut)
{
    for (size_t i = 0; i + 8 <= unit.size(); i += 2) {
        const uint32_t dwHead = U32(unit, i);
        const uint32_t dwKind = dwHead & 0xF0000000u, cb = dwHead & 0x0FFFFFFFu;
        if ((dwKind != 0x20000000u && dwKind != 0x10000000u) || U32(unit, i + 4) != nOperand || i + 8 + cb > unit.size())
            continue;
        std::string s = "s:";
        const bool bWide = dwKind == 0x20000000u;
        const size_t nChars = bWide ? cb / 2 - 1 : cb - 1;
        for (size_t k = 0; k < nChars; ++k) {
            const unsigned c = bWide ? unsigned(unit[i + 8 + 2 * k]) | unsigned(unit[i + 9 + 2 * k]) << 8 : unit[i + 8 + k];
            s += (k ? "," : "") + Hex4(c);
        }
        *pOut = s;
        return true;
    }
    return false;
}

/* The unit's one constant as the model prints it; "-" for any other code. */
std::string Constant(const std::vector<uint8_t> &unit)
{
    const size_t nTag = U32(unit, 4);
    const size_t nCode = nTag + 6, nEnd = nTag + U32(unit, nTag + 2);
    if (nEnd > unit.size() || nEnd <= nCode)
        return "?";
    const std::vector<uint8_t> code(unit.begin() + long(nCode), unit.begin() + long(nEnd));
    const size_t n = code.size();
    char sz[64];
    if (code[0] == 163 && n == 6)
        return "i4:" + SignedDecimal(code, 1, 4);
    if (code[0] == 163 || code[0] == 9 || code[0] == 31 || code[0] == 224) {
        if (n != (code[0] == 163 ? 6u : 10u))
            return "-";
        std::string s;
        if (PoolText(unit, nCode + 1, &s))
            return s;
        /* The empty text is the null operand, with no pool entry. */
        return U64(code, 1) == 0 ? "s:" : "?";
    }
    if (code[0] != 75 || n < 6)
        return "-";
    const unsigned nType = code[1] | unsigned(code[2]) << 8, nForm = code[3] | unsigned(code[4]) << 8;
    /* A literal followed by more than the end: the unit computes the expression. */
    const size_t nLiteral = nForm == 1 ? 15 : nType == 13 ? 23 : nType == 28 && n >= 9 ? 9 + size_t(U32(code, 5)) : 0;
    if (nLiteral && n != nLiteral + 1)
        return "-";
    if (nForm == 1 && n == 16) {
        switch (nType) {
        case 1: return std::string("t:") + (code[5] || code[6] ? "1" : "0");
        case 9: return "i8:" + SignedDecimal(code, 5, 8);
        case 10: return "m:" + SignedDecimal(code, 5, 10);
        case 12: {
            double d = 0;
            const uint64_t q = U64(code, 5);
            std::memcpy(&d, &q, sizeof d);
            std::snprintf(sz, sizeof sz, "r:%.17g", d);
            return sz;
        }
        default: return "?type " + std::to_string(nType);
        }
    }
    if (nForm == 0 && nType == 13 && n == 24)
        return "n:" + SignedDecimal(code, 7, 16) + "/" + std::to_string(code[6]);
    if (nForm == 0 && nType == 28 && n >= 10 && n == 10 + size_t(U32(code, 5))) {
        std::string s = "b:";
        for (size_t i = 9; i + 1 < n; ++i) {
            std::snprintf(sz, sizeof sz, "%02X", code[i]);
            s += sz;
        }
        return s;
    }
    return "?";
}

/* ---- The generator ---------------------------------------------------------------------- */

class CValueGenerator {
public:
    explicit CValueGenerator(uint32_t nSeed) : m_rng(nSeed) {}

    std::string Expression()
    {
        switch (Pick(4)) {
        case 0: return Number(0);
        case 1: return Boolean(0);
        case 2: return Text(0);
        default: return Pick(6) ? Number(0) : Character();
        }
    }

private:
    int Pick(int n) { return int(m_rng() % uint32_t(n)); }
    bool Chance(int n) { return Pick(n) == 0; }

    std::string Digits(int nMin, int nMax)
    {
        const int n = nMin + Pick(nMax - nMin + 1);
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char('0' + (i == 0 && n > 1 && !Chance(6) ? 1 + Pick(9) : Pick(10)));
        return s;
    }
    std::string HexDigits(int nMin, int nMax)
    {
        static const char kDigits[] = "0123456789ABCDEFabcdef";
        const int n = nMin + Pick(nMax - nMin + 1);
        std::string s;
        for (int i = 0; i < n; ++i)
            s += kDigits[Pick(22)];
        return s;
    }
    /* A letter of a prefix in either case. */
    char Letter(char c) { return Chance(2) ? char(c - 32) : c; }

    /* Digits and points written fullwidth now and then (UTF-8), the points also as the
     * ideographic full stop. */
    std::string Widened(const std::string &s)
    {
        if (!Chance(5))
            return s;
        std::string out;
        for (char c : s) {
            if (c >= '0' && c <= '9' && Chance(2)) {
                out += "\xEF\xBC";
                out += char(0x90 + (c - '0'));
            } else if (c == '.' && Chance(2)) {
                out += Chance(2) ? "\xEF\xBC\x8E" : "\xE3\x80\x82";
            } else {
                out += c;
            }
        }
        return out;
    }

    std::string NumberLiteral()
    {
        switch (Pick(12)) {
        case 0: return Widened(Digits(1, 4));
        case 1: return Widened(Digits(8, 12));
        case 2: return Chance(3) ? "9223372036854775807" : Chance(2) ? "9223372036854775808" : Digits(17, 24);
        case 3: return std::string("0") + Letter('x') + (Chance(4) ? HexDigits(16, 19) : HexDigits(1, 10));
        case 4: return std::string("0") + Letter('m') + Digits(1, Chance(4) ? 18 : 8) + (Chance(2) ? "." + Digits(0, 8) : "");
        case 5: return std::string("0") + Letter('n') + Digits(1, 12) + (Chance(2) ? "." + Digits(0, 6) : "");
        case 6: return Widened(Digits(1, 4) + "." + Digits(0, 4));
        case 7: return Widened(Digits(8, 12) + "." + Digits(0, 8));
        case 8: return Digits(1, 3) + (Chance(2) ? "." + Digits(0, 3) : "") + Letter('e') + (Chance(2) ? "-" : Chance(2) ? "+" : "") +
                       (Chance(5) ? "30" + Digits(1, 1) : Digits(1, 2));
        case 9: return std::string("0") + Letter('r') + Digits(1, 5) + "." + Digits(0, 4);
        case 10: return "2147483647";
        default: return Digits(1, 9);
        }
    }

    std::string Character()
    {
        if (Chance(2))
            return std::string("0") + Letter('c') + (Chance(6) ? Digits(3, 4) : Digits(1, 3));
        return std::string("0") + Letter('c') + Letter('x') + HexDigits(1, Chance(6) ? 3 : 2);
    }

    std::string Number(int nDepth)
    {
        const int nChoice = nDepth >= 3 ? 0 : Pick(6);
        if (nChoice <= 1)
            return NumberLiteral();
        if (nChoice == 2)
            return "-(" + Number(nDepth + 1) + ")";
        static const char *const kaOps[] = {"+", "-", "*", "/", "modulo"};
        return "(" + Number(nDepth + 1) + ") " + kaOps[Pick(5)] + " (" + Number(nDepth + 1) + ")";
    }

    std::string TextLiteral()
    {
        static const char *const kaTexts[] = {"", "a", "abc", "a\"\"b", "\"\"", "Zz", "b a", "10", "A"};
        return std::string("\"") + kaTexts[Pick(9)] + "\"";
    }

    std::string Text(int nDepth)
    {
        if (nDepth >= 2 || Chance(2))
            return TextLiteral();
        return "(" + Text(nDepth + 1) + ") + (" + Text(nDepth + 1) + ")";
    }

    std::string Boolean(int nDepth)
    {
        static const char *const kaCompare[] = {"=", "<>", "<", "<=", ">", ">="};
        switch (nDepth >= 2 ? Pick(2) : Pick(5)) {
        case 0: return "(" + Number(2) + ") " + kaCompare[Pick(6)] + " (" + Number(2) + ")";
        case 1: return "(" + Text(1) + ") " + kaCompare[Pick(6)] + " (" + Text(1) + ")";
        case 2: return "PAS (" + Boolean(nDepth + 1) + ")";
        default: return "(" + Boolean(nDepth + 1) + ") " + (Chance(2) ? "ET" : "OU") + " (" + Boolean(nDepth + 1) + ")";
        }
    }

    std::mt19937 m_rng;
};

std::u16string Utf16(const std::string &s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += char16_t(b);
            i += 1;
        } else if (b < 0xE0) {
            out += char16_t((b & 0x1F) << 6 | (s[i + 1] & 0x3F));
            i += 2;
        } else {
            out += char16_t((b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
            i += 3;
        }
    }
    return out;
}

int EnvironmentCount(const char *pszName, int nDefault)
{
    const char *psz = std::getenv(pszName);
    return psz && *psz ? std::atoi(psz) : nDefault;
}

std::string ReadModel()
{
    std::ifstream in(KP_SOURCE_DIR "/CompilerValuesModel.py", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CompilerValuesTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gVm.Load());
        ASSERT_TRUE(gCompile.Bind(gVm.hVM));
    }
    static void TearDownTestSuite() { gVm.Unload(); }

    void SetUp() override
    {
        gVm.Reset();
        gCompile.Reset();
        gVm.SetLanguage(12);
        gVm.SetService(VMSERVICE_MAX_SIZE, 19);
        m_hComp = gVm.LoadComponent(u"kp180cpl.dll");
        ASSERT_NE(m_hComp, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        auto pfnQuery = Entry<PFN_QUERYPROXY>(m_hComp, "pQueryProxy");
        ASSERT_NE(pfnQuery, nullptr);
        m_pService = static_cast<IXCompilerService *>(pfnQuery(PROXY_COMPILER_NEW));
        ASSERT_NE(m_pService, nullptr);
        ASSERT_EQ(m_pService->BindHost(static_cast<IXCompileHost *>(gCompile.Object(VMCOMPILE_OBJECT_HOST))), 1);
        ASSERT_EQ(m_pService->Compile(nullptr, static_cast<IXCompileTarget *>(gCompile.Object(VMCOMPILE_OBJECT_TARGET)), 0), 1);
        m_pRequest = static_cast<IXCompileRequest *>(m_pService->CreateParserSession(5));
        ASSERT_NE(m_pRequest, nullptr);
        m_pRequest->SetTypeReceiver(static_cast<IXTypeReceiver *>(gCompile.Object(VMCOMPILE_OBJECT_RECEIVER)));
    }
    void TearDown() override
    {
        if (m_pService)
            m_pService->Release();
        if (m_hComp) {
            gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
            gVm.FreeComponent(m_hComp);
        }
    }

    /* The constant of the unit the source compiles to, "x" when it is refused. */
    std::string Compiled(const std::string &source, DWORD dwMode, DWORD dwOptions)
    {
        const std::u16string text = Utf16(source);
        STCompileDescriptor d{};
        d.pszSource = text.c_str();
        d.dwMode = dwMode;
        d.dwSessionOptions = dwOptions;
        const int nAnswer = m_pRequest->Run(&d);
        if (!d.pResult)
            return nAnswer ? "?" : "x";
        const std::vector<uint8_t> unit(d.pResult->pbCode, d.pResult->pbCode + d.pResult->cbCode);
        m_pRequest->FreeResult(d.pResult);
        return nAnswer ? Constant(unit) : "x";
    }

    static KpVmControl gVm;
    static KpVmCompileControl gCompile;
    HMODULE m_hComp = nullptr;
    IXCompilerService *m_pService = nullptr;
    IXCompileRequest *m_pRequest = nullptr;
};

KpVmControl CompilerValuesTest::gVm;
KpVmCompileControl CompilerValuesTest::gCompile;

} // namespace

TEST_F(CompilerValuesTest, EveryConstantIsWhatTheModelComputes)
{
    const int nCases = EnvironmentCount("KP_COMPILER_VALUES_CASES", 2000);
    const uint32_t nSeed = uint32_t(EnvironmentCount("KP_COMPILER_VALUES_SEED", 113));
    CValueGenerator generator(nSeed);
    std::mt19937 modes(nSeed + 1);
    std::string input;
    int nConstants = 0;
    for (int i = 0; i < nCases; ++i) {
        const std::string source = generator.Expression();
        const DWORD dwMode = modes() % 2 ? 1 : 3;
        const DWORD dwOptions = modes() % 4 == 0 ? 4 : 0; /* 8-bit text mode */
        const std::string got = Compiled(source, dwMode, dwOptions);
        ASSERT_NE(got.substr(0, 1), "?") << source << " gave a unit this test cannot read: " << got;
        nConstants += got != "-" && got != "x";
        input += source + "\t" + got + "\n";
    }
    std::string output;
    ASSERT_TRUE(kptest::RunPython(ReadModel(), input, output)) << output;
    EXPECT_NE(output.find("mismatches 0 "), std::string::npos) << output;
    /* Most expressions fold; refusals and run-time operations are there to be reached too. */
    EXPECT_GT(nConstants, nCases / 2) << output;
    std::printf("%d expressions, %d constants; model: %s", nCases, nConstants, output.c_str());
}
