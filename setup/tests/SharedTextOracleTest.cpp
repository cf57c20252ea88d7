/*
 * The shared-text UTF-8 constructors against Python's codecs: generated UTF-16 texts (ASCII,
 * two- and three-byte characters, surrogate pairs) to UTF-8 and back, and generated code page
 * 1252 texts to UTF-8 and back, through every constructor form (whole text, counted, from a
 * handle) and the two assigning forms.  Code page 65001 copies its bytes as they are.
 */
#include "PythonOracle.h"
#include "SetupStringAllocator.h"
#include "SharedTextSetup.h"
#include "VmServices.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kpsetup;

// Compares UTF-8 conversions with Python's on random texts. The test first writes every text as a
// line of hex, runs the script once over the whole batch, then reads the answers back in the same
// order. In each round the first UTF-8 result is checked against Python and becomes the reference
// for the other forms, and the way back must give the starting text. The fixture routes the
// allocator before the test and counts leftover blocks after it.
std::string Hex(const std::string &bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out.empty() ? "-" : out;
}

std::string Bytes(const CXSharedString &s) { return std::string(reinterpret_cast<const char *>(s.pbGet()), s.cbLength()); }

std::u16string Text(const CXSharedString &s) { return std::u16string(s.pszText(), s.nLength()); }

std::u16string GenerateWide(std::mt19937 &rng)
{
    std::u16string s;
    // At least one character: an empty text would reach the script as "-", which bytes.fromhex
    // cannot parse.
    const int n = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) {
        switch (rng() % 5) {
        case 0: s.push_back(static_cast<char16_t>(0x20 + rng() % 0x5F)); break;
        case 1: s.push_back(static_cast<char16_t>(0x80 + rng() % 0x780)); break;
        // Stops at 0xD7FF, and the next case starts at 0xE000, so no lone surrogate arises;
        // Python's strict UTF-16 decoder would raise an error on one.
        case 2: s.push_back(static_cast<char16_t>(0x800 + rng() % (0xD800 - 0x800))); break;
        case 3: s.push_back(static_cast<char16_t>(0xE000 + rng() % 0x1FFF)); break;
        default: {
            const char32_t c = 0x10000 + rng() % 0x100000;
            // For c = 0x1F600 the offset is 0xF600: its upper bits 0x3D give 0xD83D and its low
            // ten bits 0x200 give 0xDC00 + 0x200 = 0xDE00.
            s.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            s.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        }
    }
    return s;
}

/* Bytes 0x20-0xFF without the five 1252 leaves no character stands on. */
std::string Generate1252(std::mt19937 &rng)
{
    std::string s;
    const int n = 1 + static_cast<int>(rng() % 30);
    // Loops on the size, not on a counter, because a rejected byte is drawn again. Python's cp1252
    // decoder raises an error on the five bytes left out.
    while (static_cast<int>(s.size()) < n) {
        const unsigned char b = static_cast<unsigned char>(0x20 + rng() % 0xE0);
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
            continue;
        s.push_back(static_cast<char>(b));
    }
    return s;
}

/* Each line: "w <UTF-16LE hex>" or "a <1252 hex>"; Python prints the UTF-8 hex of each. */
const char kScript[] = R"(
import sys
for line in open(sys.argv[1]):
    kind, h = line.split()
    data = bytes.fromhex(h)
    text = data.decode('utf-16-le') if kind == 'w' else data.decode('cp1252')
    print(text.encode('utf-8').hex())
)";

class SharedTextOracleTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Both settings are cleared before routing, so an allocator left from an earlier test is
        // not taken up as the host.
        SetStringAllocator(nullptr);
        GetSetupStringAllocator().SetHost(nullptr);
        RouteSetupStringAllocator();
    }
    void TearDown() override
    {
        // The test's own texts are destroyed by now, so a block still alive here was leaked by one
        // of the conversions.
        EXPECT_EQ(GetSetupStringAllocator().nLiveBlocks(), 0u);
        SetStringAllocator(nullptr);
    }
};

TEST_F(SharedTextOracleTest, Utf8ConstructorsAgreeWithPython)
{
    std::mt19937 rng(104);
    std::vector<std::u16string> wides;
    std::vector<std::string> ansis;
    std::string input;
    for (int i = 0; i < 300; ++i) {
        wides.push_back(GenerateWide(rng));
        std::string le;
        for (char16_t c : wides.back()) {
            // Low byte first, whatever the machine's byte order, since the script decodes
            // UTF-16LE.
            le.push_back(static_cast<char>(c & 0xFF));
            le.push_back(static_cast<char>(c >> 8));
        }
        input += "w " + Hex(le) + "\n";
        ansis.push_back(Generate1252(rng));
        input += "a " + Hex(ansis.back()) + "\n";
    }
    std::string out;
    ASSERT_TRUE(kptest::RunPython(kScript, input, out));
    std::istringstream in(out);

    for (size_t i = 0; i < wides.size(); ++i) {
        std::string wideHex, ansiHex;
        // Two answers for each round, in the order the lines were written: the wide text, then the
        // 1252 text.
        ASSERT_TRUE(in >> wideHex >> ansiHex);
        const std::u16string &wide = wides[i];
        const std::string &ansi = ansis[i];

        /* UTF-16 to UTF-8 and back. */
        CXSharedString handle, s, back;
        ASSERT_EQ(handle.AssignN(wide.c_str(), -1), 0);
        ASSERT_EQ(InitUtf8FromWide(s, wide.c_str()), 0);
        ASSERT_EQ(Hex(Bytes(s)), wideHex) << i;
        const std::string utf8 = Bytes(s);
        // The Init forms act as constructors, so a held text is released before each of them. The
        // Assign forms further down are called on a text that is still held and have to replace
        // it.
        s.Release();
        // The source runs on past the count: if the count were ignored, the bytes of "tail" would
        // show up in the result.
        ASSERT_EQ(InitUtf8FromWideN(s, (wide + u"tail").c_str(), static_cast<int>(wide.size())), 0);
        EXPECT_EQ(Bytes(s), utf8);
        s.Release();
        ASSERT_EQ(InitUtf8FromWideHandle(s, handle), 0);
        EXPECT_EQ(Bytes(s), utf8);
        EXPECT_EQ(AssignUtf8FromWide(s, wide.c_str(), -1), 0);
        EXPECT_EQ(Bytes(s), utf8);

        ASSERT_EQ(InitWideFromUtf8(back, utf8.c_str()), 0);
        EXPECT_TRUE(Text(back) == wide) << i;
        back.Release();
        ASSERT_EQ(InitWideFromUtf8N(back, (utf8 + "tail").c_str(), static_cast<int>(utf8.size())), 0);
        EXPECT_TRUE(Text(back) == wide) << i;
        EXPECT_EQ(AssignWideFromUtf8(back, utf8.c_str(), -1), 0);
        EXPECT_TRUE(Text(back) == wide) << i;

        /* Code page 1252 to UTF-8 and back; 65001 copies. */
        CXSharedString a, fromA, ansiHandle;
        ASSERT_EQ(ansiHandle.AssignRaw(ansi.data(), static_cast<int>(ansi.size())), 0);
        ASSERT_EQ(InitUtf8FromAnsi(fromA, ansi.c_str(), 1252), 0);
        ASSERT_EQ(Hex(Bytes(fromA)), ansiHex) << i;
        const std::string utf8A = Bytes(fromA);
        fromA.Release();
        ASSERT_EQ(InitUtf8FromAnsiN(fromA, (ansi + "tail").c_str(), static_cast<int>(ansi.size()), 1252), 0);
        EXPECT_EQ(Bytes(fromA), utf8A);
        fromA.Release();
        ASSERT_EQ(InitUtf8FromAnsiHandle(fromA, ansiHandle, 1252), 0);
        EXPECT_EQ(Bytes(fromA), utf8A);
        fromA.Release();
        ASSERT_EQ(InitUtf8FromAnsi(fromA, ansi.c_str(), CP_UTF8), 0);
        EXPECT_EQ(Bytes(fromA), ansi);

        ASSERT_EQ(InitAnsiFromUtf8(a, utf8A.c_str(), 1252), 0);
        // The way back is exact because each byte the generator keeps stands for a different
        // character in 1252.
        EXPECT_EQ(Bytes(a), ansi) << i;
        a.Release();
        ASSERT_EQ(InitAnsiFromUtf8N(a, (utf8A + "tail").c_str(), static_cast<int>(utf8A.size()), 1252), 0);
        EXPECT_EQ(Bytes(a), ansi) << i;
        a.Release();
        /* 65001 copies, even bytes that are no UTF-8 at all. */
        ASSERT_EQ(InitAnsiFromUtf8(a, ansi.c_str(), CP_UTF8), 0);
        EXPECT_EQ(Bytes(a), ansi);
    }
}

} // namespace
