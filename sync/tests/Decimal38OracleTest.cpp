/*
 * The decimal against tools/decimal38.py, whose arithmetic is Python's decimal module: generated
 * numbers of every precision and scale (values near the 127-bit limits among them) go through
 * Parse, Format, RoundMode, Floor, SetScale, FractionalPart, Add, Subtract, Compare, the sort
 * key both ways, ToDouble and the stored and byte forms; each case and the provider's answer
 * are written as one line, and the model recomputes every line.  Where the provider's grammar
 * and Python's meet, the model also holds the answer against Decimal(text), format() and
 * float().
 */
#include "Decimal38.h"

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>

namespace {

// Generates random decimals and texts, puts them through the decimal class and checks the answers
// against a Python model. A seeded generator supplies the inputs, and the case number picks the
// operation. Each answer becomes a text line with inputs before the equals sign and results after
// it. The test gathers all lines, passes them to the script in one run and expects no
// disagreement.
typedef __int128 i128;
typedef unsigned __int128 u128;

// Digits are taken from the unsigned magnitude, since negating the most negative 128-bit value
// would overflow. For -120 the loop puts 0, 2 and 1 in front in turn, then the sign is added.
std::string ToDecimal(i128 v)
{
    if (v == 0)
        return "0";
    bool bNeg = v < 0;
    u128 m = bNeg ? u128(0) - u128(v) : u128(v);
    std::string s;
    while (m) {
        s.insert(s.begin(), char('0' + int(m % 10)));
        m /= 10;
    }
    return bNeg ? "-" + s : s;
}

std::string Hex(const BYTE *pb, size_t cb)
{
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < cb; ++i) {
        s += kHex[pb[i] >> 4];
        s += kHex[pb[i] & 15];
    }
    // Fields are separated by spaces, so an empty one is written as "-" to keep its place.
    return s.empty() ? "-" : s;
}

// Written as precision:scale:value, so raw value 12345 with precision 5 and scale 2 gives
// "5:2:12345".
std::string Num(const CXDecimal38 &d)
{
    return std::to_string(d.Precision()) + ":" + std::to_string(d.Scale()) + ":" + ToDecimal(d.Value());
}

class Generator {
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}

    // Both bounds are included, so Int(0, 9) is zero one time in ten.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    /* A number of random precision and scale whose value fits 127 bits without the most
     * negative one; now and then one at the edge of the range or of its precision. */
    CXDecimal38 Number(bool bWide = false)
    {
        int p = Int(1, 38);
        int s = Int(0, p);
        i128 v = 0;
        int nKind = Int(0, 9);
        if (nKind == 0 && bWide) {
            // The magnitude lies within 1000 of 2^127 - 1, so negating it never reaches the most
            // negative value. The precision is drawn separately and may be smaller than the digits
            // of v.
            u128 top = (u128(1) << 127) - 1;
            v = i128(top - u128(Int(0, 1000)));
            if (Int(0, 1))
                v = -v;
        } else {
            // Kind 1 draws no digits and gives zero. Otherwise there are at most p digits, and 38
            // nines still lie below 2^127, so v cannot overflow.
            int nDigits = nKind == 1 ? 0 : Int(1, p);
            for (int i = 0; i < nDigits; ++i)
                v = v * 10 + Int(0, 9);
            if (Int(0, 2) == 0)
                v = -v;
        }
        CXDecimal38 d;
        d.SetRaw(p, s, v);
        return d;
    }

    std::string Text()
    {
        static const char *const kaSigns[] = {"", "", "-", "+", " -", "- "};
        std::string s(Int(0, 2), ' ');
        s += kaSigns[Int(0, 5)];
        // Forty draws in 46 give up to 20 integer digits; the rest give 30 to 45, which goes past
        // the 38 digits used as the largest precision here.
        int nInt = Int(0, 45) < 40 ? Int(0, 20) : Int(30, 45);
        for (int i = 0; i < nInt; ++i)
            s += char('0' + Int(0, 9));
        if (Int(0, 2)) {
            s += Int(0, 1) ? "." : ",";
            int nDec = Int(0, 9) ? Int(0, 12) : Int(20, 42);
            for (int i = 0; i < nDec; ++i)
                s += char('0' + Int(0, 9));
        }
        if (Int(0, 3) == 0)
            s += ' ';
        if (Int(0, 2) == 0) {
            s += "EeDd"[Int(0, 3)];
            if (Int(0, 3) == 0)
                s += ' ';
            static const char *const kaExpSigns[] = {"", "+", "-", "-", "- "};
            s += kaExpSigns[Int(0, 4)];
            // One exponent in ten may reach a million, far outside the scales used here.
            int nExp = Int(0, 9) ? Int(0, 40) : Int(0, 1000000);
            s += std::to_string(nExp);
        }
        if (Int(0, 9) == 0)
            s += "x1";
        return s;
    }

private:
    std::mt19937 m_rng;
};

// The text may hold blanks, which would split the line's fields. Each ASCII character becomes two
// bytes, low one first, so "A" gives "4100".
std::string Utf16Hex(const std::string &s)
{
    std::string h;
    for (char c : s) {
        BYTE ab[2] = {BYTE(c), 0};
        h += Hex(ab, 2);
    }
    return h.empty() ? "-" : h;
}

void Emit(std::ostringstream &out, Generator &g, int nCase)
{
    switch (nCase % 14) {
    case 0: {
        std::string t = g.Text();
        std::u16string w(t.begin(), t.end());
        // The target starts with a known precision and scale, so the line also shows what Parse
        // makes of them.
        CXDecimal38 d(7, 3);
        int f = d.Parse(w.c_str());
        out << "parse " << Utf16Hex(t) << " = " << Num(d) << " " << f;
        break;
    }
    case 1:
    case 2: {
        static const char kaConv[] = "fffdeExXoOD";
        static const WORD kaFlags[] = {0, 0, DECFMT_GROUP, DECFMT_LEFT, DECFMT_ZERO_PAD, DECFMT_SIGN,
                                       DECFMT_SIGN | DECFMT_ZERO_PAD, DECFMT_GROUP | DECFMT_SIGN, DECFMT_LEFT | DECFMT_SIGN};
        CXDecimal38 d = g.Number();
        char c = kaConv[g.Int(0, 10)];
        WORD wFlags = kaFlags[g.Int(0, 8)];
        // Width is 0 in three cases of four, P is -1 in two of three, and N is 100 in four of
        // five. The remaining draws of N, from 0 to 40, can be too short for the text.
        int W = g.Int(0, 3) ? 0 : g.Int(1, 60);
        int P = g.Int(0, 2) ? -1 : g.Int(0, 20);
        int N = g.Int(0, 4) ? 100 : g.Int(0, 40);
        STDecimalFormat fmt{wFlags, WORD(c), W, P};
        char16_t sz[102];
        int f = d.Format(sz, &fmt, N);
        std::string text;
        // Both bytes of each unit are kept, low one first as in Utf16Hex, so a character outside
        // ASCII would reach the model unchanged.
        for (const char16_t *p = sz; *p; ++p) {
            text += char(*p & 0xFF);
            text += char(*p >> 8);
        }
        out << "format " << Num(d) << " " << c << " " << wFlags << " " << W << " " << P << " " << N << " = "
            << Hex(reinterpret_cast<const BYTE *>(text.data()), text.size()) << " " << f;
        break;
    }
    case 3: {
        CXDecimal38 d = g.Number();
        // The input is written down first because the call changes d in place; the cases below do
        // the same.
        std::string in = Num(d);
        int nDecimals = g.Int(-1, 38), nMode = g.Int(-1, 3);
        int f = d.RoundMode(nDecimals, nMode);
        out << "round " << in << " " << nDecimals << " " << nMode << " = " << Num(d) << " " << f;
        break;
    }
    case 4: {
        CXDecimal38 d = g.Number(true);
        std::string in = Num(d);
        int f = d.Floor();
        out << "floor " << in << " = " << Num(d) << " " << f;
        break;
    }
    case 5: {
        CXDecimal38 d = g.Number(true);
        std::string in = Num(d);
        int s = g.Int(0, 40);
        int f = d.SetScale(s);
        out << "setscale " << in << " " << s << " = " << Num(d) << " " << f;
        break;
    }
    case 6: {
        CXDecimal38 d = g.Number();
        std::string in = Num(d);
        d.FractionalPart();
        out << "frac " << in << " = " << Num(d);
        break;
    }
    case 7:
    case 8: {
        CXDecimal38 a = g.Number(true), b = g.Number(true), r;
        bool bSub = nCase % 14 == 8;
        int f = bSub ? CXDecimal38::Subtract(a, b, r) : CXDecimal38::Add(a, b, r);
        out << (bSub ? "sub " : "add ") << Num(a) << " " << Num(b) << " = " << Num(r) << " " << f;
        break;
    }
    case 9: {
        // One time in four b starts as a copy of a, since two random numbers would hardly ever be
        // equal.
        CXDecimal38 a = g.Number(true), b = g.Int(0, 3) ? g.Number(true) : a;
        if (g.Int(0, 3) == 0)
            b.SetScale(g.Int(0, 38)); /* the same number at another scale, now and then */
        out << "cmp " << Num(a) << " " << Num(b) << " = " << CXDecimal38::Compare(a, b);
        break;
    }
    case 10: {
        CXDecimal38 d = g.Number(true);
        BYTE key[32];
        d.ToSortKey(key);
        out << "key " << Num(d) << " = " << Hex(key, 32) << "\n";
        // The key is read back into a number whose scale is drawn independently of d's. This case
        // writes two lines, so it ends the first one itself.
        CXDecimal38 r(38, g.Int(0, 38));
        int f = r.FromSortKey(key);
        out << "fromkey " << Hex(key, 32) << " " << r.Scale() << " = " << Num(r) << " " << f;
        break;
    }
    case 11: {
        CXDecimal38 d = g.Number(true);
        BYTE ab[8];
        d.ToDouble(ab);
        out << "double " << Num(d) << " = " << Hex(ab, 8);
        break;
    }
    case 12: {
        BYTE ab[18];
        for (BYTE &b : ab)
            b = BYTE(g.Int(0, 255));
        // Nine times in ten each of the first two bytes is held to 0 to 38; otherwise it may be
        // any byte, so out-of-range values are tried as well.
        ab[0] = BYTE(g.Int(0, 9) ? g.Int(0, 38) : g.Int(0, 255));
        ab[1] = BYTE(g.Int(0, 9) ? g.Int(0, 38) : g.Int(0, 255));
        CXDecimal38 d;
        int f = d.ReadStored(ab);
        out << "stored " << Hex(ab, 18) << " = " << Num(d) << " " << f;
        break;
    }
    default: {
        CXDecimal38 d = g.Number(true);
        std::string in = Num(d);
        int p = g.Int(0, 9) ? g.Int(0, 38) : g.Int(-1, 40);
        int s = g.Int(0, 9) ? g.Int(0, 38) : g.Int(-1, 40);
        BYTE ab[18];
        int f = d.StoreAs(ab, p, s);
        // ab is uninitialised, so cb must cover written bytes alone: none when the answer is 2 and
        // p or s lies outside 0 to 38, 18 when p is 0, else the byte length. With p = -1 and
        // answer 2 the field is "-".
        size_t cb = f == 2 && !(p >= 0 && p <= 38 && s >= 0 && s <= 38) ? 0 : p == 0 ? 18 : size_t(d.ByteLength());
        out << "storeas " << in << " " << p << " " << s << " = " << Hex(ab, cb) << " " << Num(d) << " " << f;
        break;
    }
    }
    out << "\n";
}

} // namespace

TEST(Decimal38OracleTest, GeneratedCasesAgreeWithPythonsDecimal)
{
    // The fixed seed repeats the same cases from run to run. The distribution's algorithm is left
    // to the standard library, so another library may draw different ones.
    Generator g(38);
    std::ostringstream cases;
    // 30000 cases give 32143 lines, because the sort-key case comes up 2143 times and writes two
    // each time.
    for (int i = 0; i < 30000; ++i)
        Emit(cases, g, i);
    // The model is run as a main program, so sys.argv is rebuilt first: the check command, then
    // the path of the case file this script received.
    std::string script = "import runpy, sys\nsys.argv = ['decimal38.py', 'check', sys.argv[1]]\n"
                         "runpy.run_path('" KP_SYNC_TOOLS_DIR "/decimal38.py', run_name='__main__')\n";
    std::string output;
    bool bOk = kptest::RunPython(script, cases.str(), output);
    EXPECT_TRUE(bOk) << output;
    // The output must begin with the count 0; "10 of " would not match, as the comparison starts
    // at the first character.
    EXPECT_EQ(output.substr(0, 5), "0 of ") << output;
    std::printf("%s", output.c_str());
}
