/*
 * PDF417 tables (see Pdf417Tables.h).
 */
#include "matrix/Pdf417Tables.h"

#include "matrix/Pdf417Patterns.inc"

#include <algorithm>
#include <array>

namespace {

/* ISO/IEC 15438, text compaction: the characters of the mixed sub-mode (values 0 to 24, then
 * the space at 26) and of the punctuation sub-mode (values 0 to 28). */
constexpr char kszMixed[] = "0123456789&\r\t,:#-.$/+%*=^";
constexpr char kszPunctuation[] = ";<>@[\\]_`~!\r\t,:\n-.$/\"|*()?{}'";

/* The patterns of a cluster sorted, with their codewords, for reading. */
struct STPatternIndex {
    std::array<std::array<std::pair<uint32_t, uint16_t>, 929>, kPdf417Clusters> aSorted;
    STPatternIndex()
    {
        for (int c = 0; c < kPdf417Clusters; ++c) {
            for (int w = 0; w < 929; ++w)
                aSorted[size_t(c)][size_t(w)] = {kaPdf417Patterns[c][w], uint16_t(w)};
            std::sort(aSorted[size_t(c)].begin(), aSorted[size_t(c)].end());
        }
    }
};

} // namespace

uint32_t Pdf417Pattern(int nCluster, int nCodeword)
{
    if (nCluster < 0 || nCluster >= kPdf417Clusters || nCodeword < 0 || nCodeword > 928)
        return 0;
    return kaPdf417Patterns[nCluster][nCodeword];
}

int Pdf417Codeword(int nCluster, uint32_t pattern)
{
    static const STPatternIndex s_index;
    if (nCluster < 0 || nCluster >= kPdf417Clusters)
        return -1;
    const auto &sorted = s_index.aSorted[size_t(nCluster)];
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(pattern, uint16_t(0)));
    return it != sorted.end() && it->first == pattern ? it->second : -1;
}

namespace {

/* Both sub-modes' values by character code (0..127), -1 where the sub-mode has none; made
 * when the library is compiled. */
struct STTextValues {
    int8_t aMixed[128], aPunctuation[128];
};

constexpr STTextValues MakeTextValues()
{
    STTextValues v{};
    for (int c = 0; c < 128; ++c)
        v.aMixed[c] = v.aPunctuation[c] = -1;
    for (int i = 0; kszMixed[i]; ++i)
        v.aMixed[int(kszMixed[i])] = int8_t(i);
    v.aMixed[int(' ')] = 26;
    for (int i = 0; kszPunctuation[i]; ++i)
        v.aPunctuation[int(kszPunctuation[i])] = int8_t(i);
    return v;
}

constexpr STTextValues kTextValues = MakeTextValues();

} // namespace

int Pdf417MixedValue(int c) { return c > 0 && c < 128 ? kTextValues.aMixed[c] : -1; }

int Pdf417PunctuationValue(int c) { return c > 0 && c < 128 ? kTextValues.aPunctuation[c] : -1; }

/* ISO/IEC 15438, error correction: the generator of level n is the product of (x - 3^i) for
 * i = 1 .. 2^(n+1) over GF(929); a0 .. a(k-1) are its coefficients below the leading x^k.
 * Worked out once, the same numbers the standard tabulates. */
const std::vector<int> &Pdf417Coefficients(int nLevel)
{
    static const std::array<std::vector<int>, 9> s_levels = [] {
        std::array<std::vector<int>, 9> levels;
        for (int n = 0; n < 9; ++n) {
            const int k = 2 << n;
            std::vector<int> g(size_t(k) + 1, 0); /* g[j]: coefficient of x^j */
            g[0] = 1;
            int nRoot = 1;
            for (int i = 1; i <= k; ++i) {
                nRoot = nRoot * 3 % 929;
                /* g := g * (x - root) */
                for (int j = i; j >= 0; --j) {
                    const int nShifted = j > 0 ? g[size_t(j - 1)] : 0;
                    g[size_t(j)] = (nShifted + 929 - g[size_t(j)] * nRoot % 929) % 929;
                }
            }
            levels[size_t(n)].assign(g.begin(), g.begin() + k);
        }
        return levels;
    }();
    return s_levels[size_t(std::clamp(nLevel, 0, 8))];
}
