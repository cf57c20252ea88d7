/*
 * The text service's mappings checked against Python's Unicode database: upper case, lower
 * case and accent removal of every assigned character from U+0020 to U+07FF (Latin, Greek,
 * Cyrillic, Armenian, Hebrew, Arabic: stable across Unicode versions), and of every defined
 * Windows-1252 byte through the 8-bit entry with Python's cp1252 codec.  Python removes
 * accents the same way the service promises: decompose, drop the non-spacing marks, recompose.
 */
#include "VmTestEnvironment.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using TextOracleTest = VmTest;

constexpr DWORD kFrench = 1036;
// The order matches the three result columns the script prints: upper case, lower case, accents
// removed. Index i picks both the flag here and expected[i] in the test, so a change on one side
// needs the same change on the other.
const DWORD kFlags[3] = {0x1, 0x100, 0x2};

// Each line printed holds five fields: kind, code and three results in hex. An empty result
// becomes "-" so that the field count holds for the >> reads. Unassigned characters and the five
// bytes cp1252 leaves undefined are skipped. A result outside cp1252 becomes "?": the capital of
// 0xB5 is U+039C, printed as 3F.
const char kOracleScript[] = R"PY(
import unicodedata as u
def strip(s):
    d = u.normalize('NFD', s)
    return u.normalize('NFC', ''.join(c for c in d if u.category(c) != 'Mn'))
def hexw(s): return ''.join('%04X' % ord(c) for c in s) or '-'
def hexb(b): return b.hex().upper() or '-'
for cp in range(0x20, 0x800):
    c = chr(cp)
    if u.category(c) in ('Cn', 'Cs'): continue
    print('W %04X %s %s %s' % (cp, hexw(c.upper()), hexw(c.lower()), hexw(strip(c))))
for b in range(256):
    if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D): continue
    c = bytes([b]).decode('cp1252')
    enc = lambda s: s.encode('cp1252', errors='replace')
    print('B %02X %s %s %s' % (b, hexb(enc(c.upper())), hexb(enc(c.lower())), hexb(enc(strip(c)))))
)PY";

std::string RunOracle()
{
    // The script travels in an environment variable, and the shell does not parse an expanded
    // value again, so its quotes and newlines need no escaping.
    std::string command = "/usr/bin/python3 -c \"$KP_ORACLE\"";
    setenv("KP_ORACLE", kOracleScript, 1);
    FILE *pPipe = popen(command.c_str(), "r");
    if (!pPipe)
        return {};
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
        output.append(buffer, n);
    // The exit status is dropped; a script that dies early shows up as too few checks in the test.
    pclose(pPipe);
    return output;
}

std::string HexUnits(const std::u16string &s)
{
    std::string hex;
    char sz[8];
    for (char16_t c : s) {
        std::snprintf(sz, sizeof(sz), "%04X", static_cast<unsigned>(c));
        hex += sz;
    }
    return hex.empty() ? "-" : hex;
}

std::string HexBytes(const std::string &s)
{
    std::string hex;
    char sz[4];
    for (char c : s) {
        // Without the uint8_t cast, 0xE9 in a signed char would widen to FFFFFFE9.
        std::snprintf(sz, sizeof(sz), "%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
        hex += sz;
    }
    return hex.empty() ? "-" : hex;
}

std::string MapUnit(IXTextService *pText, DWORD dwFlags, char16_t c)
{
    char16_t out[8] = {};
    int n = pText->nMap(kFrench, dwFlags, out, 8, &c, 1);
    // A length outside 1 to 8 gives an empty text, hence "-", instead of a read past the buffer.
    return HexUnits(std::u16string(out, n > 0 && n <= 8 ? n : 0));
}

std::string MapByte(IXTextService *pText, DWORD dwFlags, uint8_t b)
{
    char in = static_cast<char>(b);
    char out[8] = {};
    int n = pText->nMapA(kFrench, dwFlags, out, 8, &in, 1);
    return HexBytes(std::string(out, n > 0 && n <= 8 ? n : 0));
}

TEST_F(TextOracleTest, MappingsAgreeWithPython)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    std::istringstream lines(RunOracle());
    IXTextService *pText = TextService();
    int nChecked = 0;
    int nMismatches = 0;
    std::string kind, code, expected[3];
    while (lines >> kind >> code >> expected[0] >> expected[1] >> expected[2]) {
        unsigned long value = std::stoul(code, nullptr, 16);
        for (int i = 0; i < 3; ++i) {
            std::string actual = kind == "W" ? MapUnit(pText, kFlags[i], static_cast<char16_t>(value))
                                             : MapByte(pText, kFlags[i], static_cast<uint8_t>(value));
            ++nChecked;
            // Only the first 20 mismatches are printed, but all are counted for the final check.
            if (actual != expected[i] && ++nMismatches <= 20)
                ADD_FAILURE() << kind << " " << code << " flags 0x" << std::hex << kFlags[i] << ": service "
                              << actual << ", Python " << expected[i];
        }
    }
    // Each line read adds three checks, so this asks for more than 1500 lines.
    EXPECT_GT(nChecked, 3 * 1500) << "the oracle answered too little";
    EXPECT_EQ(nMismatches, 0);
}

} // namespace
