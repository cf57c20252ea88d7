/*
 * The XML manager's block-wise reading of UTF-16 documents (XmlUtf16.h) against the forms it
 * replaced: the reference check against its unit-by-unit form, and the conversion against
 * pugixml's own UTF-16 decoder, by parsing the same text both ways and comparing the trees.
 * Fixed cases put surrogates, a BOM, NULs, markup and non-ASCII units on and across the block
 * edges; random texts from the same pieces cover the rest.  The one-walk form the manager uses
 * (Utf8Document: check, conversion into a block that grows, count of "xmlns") is compared with
 * the separate steps on every text, with blocks that start too small to hold it.
 */
#include "XmlUtf16.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Units = std::vector<uint16_t>;

// Writes each unit low byte first whatever the host's byte order, so 0x20AC becomes AC 20.
// Unpaired surrogates and NULs go through untouched, which the cases below need.
std::string Bytes(const Units &units)
{
    std::string out;
    for (uint16_t u : units) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

// Stops at the first NUL, so a text with a NUL inside has to be put together from Units instead.
Units FromAscii(const char *psz)
{
    Units out;
    for (; *psz; ++psz)
        out.push_back(uint16_t(uint8_t(*psz)));
    return out;
}

/* The check as the manager made it unit by unit before. */
bool bPlainReferencesWellFormed(const std::string &bytes)
{
    const size_t cch = bytes.size() / 2;
    // Reads as 0 past the end, so the look-ahead below needs no bounds check of its own. A real
    // NUL unit reads the same way, hence the separate j < cch tests in the loops.
    auto unit = [&](size_t i) -> uint32_t {
        return i < cch ? uint32_t(uint8_t(bytes[2 * i])) | uint32_t(uint8_t(bytes[2 * i + 1])) << 8 : 0;
    };
    auto startsWith = [&](size_t i, const char *psz) {
        for (size_t k = 0; psz[k]; ++k)
            if (unit(i + k) != uint32_t(uint8_t(psz[k])))
                return false;
        return true;
    };
    // Returns the index of the end mark's first unit, or cch when the mark never comes. An
    // unclosed comment, CDATA section or instruction therefore ends the walk and counts as well
    // formed.
    auto skipTo = [&](size_t i, const char *pszEnd) {
        while (i < cch && !startsWith(i, pszEnd))
            ++i;
        return i;
    };
    // The arithmetic is unsigned: a unit below 'a' or '0' wraps to a huge value and fails the
    // single < test. '@' gives 0x60 - 0x61 and is refused, 'Z' gives 25 and passes. Every unit
    // from 0x80 up is taken as a name unit, lone surrogates included.
    auto isNameUnit = [](uint32_t c, bool bFirst) {
        if (c >= 0x80 || c == '_' || c == ':' || (c | 0x20) - 'a' < 26)
            return true;
        return !bFirst && ((c - '0') < 10 || c == '-' || c == '.');
    };
    for (size_t i = 0; i < cch; ++i) {
        if (startsWith(i, "<!--")) {
            // The search starts behind the opening mark, so the dashes of "<!--" can't serve as
            // part of its own end: "<!-->" is still open.
            i = skipTo(i + 4, "-->");
        } else if (startsWith(i, "<![CDATA[")) {
            i = skipTo(i + 9, "]]>");
        } else if (startsWith(i, "<?")) {
            i = skipTo(i + 2, "?>");
        } else if (unit(i) == '&') {
            size_t j = i + 1;
            if (unit(j) == '#') {
                // Only a lower-case x starts a hexadecimal reference; "&#X41;" is read as decimal
                // and fails for want of a digit.
                const bool bHex = unit(++j) == 'x';
                j += bHex ? 1 : 0;
                const size_t start = j;
                while (j < cch && ((unit(j) - '0') < 10 || (bHex && ((unit(j) | 0x20) - 'a') < 6)))
                    ++j;
                // At least one digit is required, which refuses "&#;" and "&#x;". The number's
                // value is not checked, just as a name is not looked up.
                if (j == start)
                    return false;
            } else {
                if (!isNameUnit(unit(j), true))
                    return false;
                while (j < cch && isNameUnit(unit(j), false))
                    ++j;
            }
            if (unit(j) != ';')
                return false;
            // Leaves i on the semicolon; the loop's own step then moves past it.
            i = j;
        }
    }
    return true;
}

// Shared by both parses in ExpectSameAsPugixml, so a difference between the trees can't come from
// the options.
const unsigned int kOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

/* Every start of "xmlns", one byte at a time. */
size_t nPlainXmlnsCount(const char *p, size_t cb)
{
    size_t n = 0;
    // Adding to i rather than subtracting from cb keeps texts shorter than five bytes from
    // wrapping around. Moving one byte at a time, "xmlnsxmlns" counts as two.
    for (size_t i = 0; i + 5 <= cb; ++i)
        n += std::memcmp(p + i, "xmlns", 5) == 0 ? 1 : 0;
    return n;
}

/* The one walk against the separate steps, with the block's first room cbSlack bytes past the
 * units (0 and 1: any longer character makes it move). */
void ExpectOneWalkAsSteps(const Units &units, const std::string &label)
{
    const std::string bytes = Bytes(units);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const bool bGood = kpxml16::bReferencesWellFormed(p, units.size());
    // The extra byte gives an empty text a real buffer too; the resize below then cuts the vector
    // to what was written.
    std::vector<char> expected(kpxml16::nUtf8Length(p, units.size()) + 1);
    expected.resize(kpxml16::nUtf8FromUtf16(p, units.size(), expected.data()));
    for (size_t cbSlack : {size_t(0), size_t(1), units.size() / 16 + 64}) {
        // Allocations less releases. Both callbacks count each call, even one with a null pointer,
        // so the checks on nLive hold only if every call is matched.
        int nLive = 0;
        auto allocate = [&](size_t cb) {
            ++nLive;
            return std::malloc(cb);
        };
        auto release = [&](void *pv) {
            --nLive;
            std::free(pv);
        };
        const kpxml16::STUtf8Document text = kpxml16::Utf8Document(p, units.size(), cbSlack, allocate, release);
        const std::string where = label + ", slack " + std::to_string(cbSlack);
        EXPECT_EQ(text.bReferencesBad, !bGood) << where;
        if (!bGood) {
            // Bad references must leave no text and no live block, even when the fault lies far
            // into the text and a block was already in use.
            EXPECT_EQ(text.pText, nullptr) << where;
            EXPECT_EQ(nLive, 0) << where;
            continue;
        }
        // Has to be an ASSERT: it leaves the function before the lines below read through a null
        // pointer.
        ASSERT_NE(text.pText, nullptr) << where;
        // Exactly one block may remain, so blocks given up while growing must have been released.
        // The last one belongs to the caller, who releases it below.
        EXPECT_EQ(nLive, 1) << where;
        // Compared by length, not as C strings, because a NUL unit puts a zero byte in the middle
        // of the text.
        EXPECT_EQ(std::string(text.pText, text.cb), std::string(expected.data(), expected.size())) << where;
        EXPECT_EQ(text.nXmlns, nPlainXmlnsCount(expected.data(), expected.size())) << where;
        release(text.pText);
    }
}

/* A parse's outcome: its status, then the tree as written raw. */
std::string Outcome(const pugi::xml_document &doc, const pugi::xml_parse_result &result)
{
    // A failed parse is compared by its status alone; the error offset and any partial tree are
    // left out.
    std::string out = std::to_string(int(result.status)) + "|";
    if (!result)
        return out;
    struct Writer : pugi::xml_writer {
        std::string *pOut;
        // Appends, since pugixml may hand over the output in several pieces.
        void write(const void *data, size_t size) override { pOut->append(static_cast<const char *>(data), size); }
    } writer;
    writer.pOut = &out;
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out;
}

/* Both ways: pugixml decoding the UTF-16 itself, and our UTF-8 parsed in place. */
void ExpectSameAsPugixml(const Units &units, const std::string &label)
{
    const std::string bytes = Bytes(units);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    EXPECT_EQ(kpxml16::bReferencesWellFormed(p, units.size()), bPlainReferencesWellFormed(bytes)) << label;

    pugi::xml_document theirs;
    // Parsed whatever the reference check said, so texts with bad references are compared as trees
    // too.
    const std::string expected =
        Outcome(theirs, theirs.load_buffer(bytes.data(), bytes.size(), kOptions, pugi::encoding_utf16_le));

    ExpectOneWalkAsSteps(units, label);

    const size_t cb = kpxml16::nUtf8Length(p, units.size());
    // The 16 bytes past the counted size are a guard: the loop below finds any of them that the
    // conversion changed.
    std::vector<char> utf8(cb + 16, '\x7F');
    ASSERT_EQ(kpxml16::nUtf8FromUtf16(p, units.size(), utf8.data()), cb) << label;
    for (size_t i = cb; i < utf8.size(); ++i)
        ASSERT_EQ(utf8[i], '\x7F') << label << ": written past the counted size";
    pugi::xml_document ours;
    // Passes cb, not utf8.size(), to keep the guard bytes out of the parse.
    const std::string actual = Outcome(ours, ours.load_buffer(utf8.data(), cb, kOptions, pugi::encoding_utf8));
    EXPECT_EQ(actual, expected) << label;
}

TEST(XmlUtf16Test, FixedTextsReadAsTheUnitByUnitFormsRead)
{
    struct Case {
        const char *pszName;
        Units units;
    };
    // U+1F600: 0x10000 + (0x3D << 10) + 0x200, four bytes in UTF-8.
    const Units kPair = {0xD83D, 0xDE00};
    auto doc = [](const char *pszBefore, const Units &middle, const char *pszAfter) {
        Units u = FromAscii(pszBefore);
        u.insert(u.end(), middle.begin(), middle.end());
        const Units after = FromAscii(pszAfter);
        u.insert(u.end(), after.begin(), after.end());
        return u;
    };
    // Some results are less than obvious. "lone surrogate in a reference" passes the check, since
    // units from 0x80 up are name units. In "lone surrogate splits a comment end" the unit between
    // the dashes keeps the comment open, so its ampersand is not checked. "declarations" holds six
    // starts of "xmlns": three declarations, two in "xmlnsxmlns" and one in "xxmlns".
    const std::vector<Case> cases = {
        {"empty", {}},
        {"plain", FromAscii("<r a='1'>text &amp; &#65; &#x42; more text to fill a block</r>")},
        {"bad references", FromAscii("<r>a & b</r>")},
        {"reference without end", FromAscii("<r>&amp</r>")},
        {"empty numeric", FromAscii("<r>&#;</r>")},
        {"empty hex", FromAscii("<r>&#x;</r>")},
        {"amp in comment", FromAscii("<r><!-- a & b --></r>")},
        {"amp in CDATA", FromAscii("<r><![CDATA[ a & b ]]></r>")},
        {"amp in PI", FromAscii("<?pi a & b?><r/>")},
        {"comment never closed", FromAscii("<r><!-- & ")},
        {"amp after comment", FromAscii("<r><!-- x -->&bad</r>")},
        {"amp last unit", FromAscii("<r/>&")},
        {"BOM", doc("", {0xFEFF}, "<r>x</r>")},
        {"BOM later", doc("<r>", {0xFEFF}, "</r>")},
        {"NUL inside", doc("<r>ab", {0x0000}, "cd</r>")},
        {"pair in text", doc("<r>abcdef", kPair, "ghij</r>")},
        {"pair across a block edge", doc("<r>abc", kPair, "defghijklmnop</r>")},
        {"lone high in text", doc("<r>abcdefg", {0xD800}, "hijklmnop</r>")},
        {"lone low in text", doc("<r>abcdefg", {0xDC00}, "hijklmnop</r>")},
        {"high then high", doc("<r>", {0xDBFF, 0xDBFF, 0xDC00}, "</r>")},
        {"high at the end", doc("<r>x</r>", {0xD800}, "")},
        {"lone surrogate in a name", doc("<r", {0xD800}, "a>x</ra>")},
        {"lone surrogate in a reference", doc("<r>&", {0xD800}, ";</r>")},
        {"lone surrogate splits a comment end", doc("<r><!-- x -", {0xDC00}, "-> & </r>")},
        {"two and three bytes", doc("<r>", {0x00E9, 0x07FF, 0x0800, 0xE000, 0xFFFD, 0xFFFF}, "</r>")},
        {"non-ASCII at every block offset", doc("<r>a", {0xE9, 'b', 'c', 'd', 'e', 'f', 'g', 0x20AC, 'h'}, "</r>")},
        {"only surrogates", {0xDC00, 0xDC01}},
        {"control character", doc("<r>", {0x0001}, "</r>")},
        {"CR LF", FromAscii("<r>a\r\nb\rc</r>")},
        {"declarations", FromAscii("<r xmlns='u' xmlns:a='v'><a:b xmlns:c='w'>xmlnsxmlns xxmlns xmln</a:b></r>")},
        {"xmlns at the end", FromAscii("<r/>xmlns")},
    };
    for (const Case &c : cases)
        ExpectSameAsPugixml(c.units, c.pszName);
}

/* Texts of many blocks of the walk (16384 units): references, comments, CDATA, declarations,
 * pairs and longer characters on and across the block edges, a reference that is bad only
 * far from the start, and text long enough to make a block too small several times. */
TEST(XmlUtf16Test, LongTextsReadInOneWalkAsInSteps)
{
    const size_t kBlock = 16384;
    // Parentheses matter here: braces would make a list of two units instead of cch copies.
    auto filled = [](size_t cch, uint16_t fill) { return Units(cch, fill); };
    auto join = [](std::initializer_list<Units> parts) {
        Units out;
        for (const Units &part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    // In the first and third texts the markup starts at edge - 2: three units of "<r>" plus edge -
    // 5 of filling. For edge 16384, "&amp;" covers units 16382 to 16386 and is cut by the block
    // edge; for 16381 it ends on the block's last unit.
    for (size_t edge : {kBlock - 3, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock - 2}) {
        for (const char *pszMarkup : {"&amp;", "&#x41;", "<!-- & -->", "<![CDATA[ & ]]>", "<?p & ?>", "xmlns", "& bad"}) {
            const Units markup = FromAscii(pszMarkup);
            const Units text = join({FromAscii("<r>"), filled(edge - 3 - 2, 'x'), markup, filled(kBlock, 'y'), FromAscii("</r>")});
            ExpectSameAsPugixml(text, std::string(pszMarkup) + " at " + std::to_string(edge));
            // Puts the high surrogate at edge - 1 and the low one at edge, so for edge 16384 the
            // pair itself is split between two blocks.
            const Units paired = join({FromAscii("<r>"), filled(edge - 4, 'x'), {0xD83D, 0xDE00}, markup, FromAscii("</r>")});
            ExpectSameAsPugixml(paired, std::string("pair then ") + pszMarkup + " at " + std::to_string(edge));
            /* Longer characters only: the walk's steps end on the block edges themselves. */
            const Units accented = join({FromAscii("<r>"), filled(edge - 3 - 2, 0xE9), markup, filled(kBlock, 0xE9), FromAscii("</r>")});
            ExpectSameAsPugixml(accented, std::string("accents around ") + pszMarkup + " at " + std::to_string(edge));
        }
    }
    // The walk must remember across block edges that it is inside a comment; forgetting it would
    // report the first ampersand of the next block as bad.
    ExpectSameAsPugixml(join({FromAscii("<r><!--"), filled(3 * kBlock, '&'), FromAscii("--></r>")}), "comment over blocks");
    ExpectSameAsPugixml(join({FromAscii("<r>"), filled(3 * kBlock, 0x20AC), FromAscii("</r>")}), "three bytes each");
    // The first 32768 filling units take one byte each, so the need for more room shows only late.
    // The 16384 extra bytes then exceed even the largest slack, 3136.
    ExpectSameAsPugixml(join({FromAscii("<r>"), filled(2 * kBlock, 'a'), filled(kBlock, 0xE9), FromAscii("&lt;</r>")}),
                        "two bytes each at the end");
    Units pairs = FromAscii("<r>");
    // Groups of three units shift against the block size: unit 16384 is a low surrogate, 32768 an
    // 'a' and 49152 a high surrogate.
    for (size_t i = 0; i < kBlock; ++i)
        pairs.insert(pairs.end(), {0xD83D, 0xDE00, 'a'});
    // A high surrogate followed by '<' instead of its low half.
    pairs.push_back(0xD800);
    ExpectSameAsPugixml(join({pairs, FromAscii("</r>")}), "pairs over blocks");
}

TEST(XmlUtf16Test, RandomTextsFromMarkupPiecesReadAsTheUnitByUnitFormsRead)
{
    // Opening and closing marks are separate pieces, so constructs are often left open or closed
    // twice. "x" followed by "mlns" forms "xmlns" over a seam, and single surrogates can meet to
    // make a pair.
    const std::vector<Units> pieces = {
        FromAscii("<a>"), FromAscii("</a>"), FromAscii("<b x='"), FromAscii("'>"), FromAscii("</b>"),
        FromAscii("&amp;"), FromAscii("&#"), FromAscii("&#x"), FromAscii(";"), FromAscii("&"),
        FromAscii("<!--"), FromAscii("-->"), FromAscii("<![CDATA["), FromAscii("]]>"), FromAscii("<?"),
        FromAscii("?>"), FromAscii("abcdefghijkl"), FromAscii("x"), FromAscii("1"), FromAscii(" "),
        FromAscii("xmlns"), FromAscii("mlns"),
        {0x00E9}, {0x0800}, {0xD800}, {0xDBFF}, {0xDC00}, {0xDFFF}, {0xD83D, 0xDE00}, {0xFEFF}, {0x0000},
        {0xFFFF}, {0x000D}, {0x000A},
    };
    // The fixed seed, with % instead of a library distribution, gives the same texts on every run,
    // so the number in a failure's label is enough to find its text again.
    std::mt19937 random(47);
    for (int n = 0; n < 4000; ++n) {
        Units units = FromAscii("<r>");
        const int nPieces = int(random() % 24);
        for (int k = 0; k < nPieces; ++k) {
            const Units &piece = pieces[random() % pieces.size()];
            units.insert(units.end(), piece.begin(), piece.end());
        }
        // About one text in four goes without the closing tag, so parses that fail at the end are
        // compared as well.
        if (random() % 4 != 0) {
            const Units end = FromAscii("</r>");
            units.insert(units.end(), end.begin(), end.end());
        }
        ExpectSameAsPugixml(units, "random text " + std::to_string(n));
        // An ASSERT in the helpers only leaves the helper, so the loop has to stop itself after
        // the first text that fails.
        if (HasFailure())
            return;
    }
}

} // namespace
