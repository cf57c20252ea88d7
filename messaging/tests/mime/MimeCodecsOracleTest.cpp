/*
 * The MIME codecs against Python's base64, binascii, quopri and email.header, on 2000 seeded
 * random inputs each way: Python decodes what our encoders write, and we decode what Python's
 * encoders write.  Inputs are bytes of every value for the body codecs, and texts mixing ASCII,
 * Latin-1, Windows-1252's own characters, CJK and surrogate pairs for the encoded words.
 */
#include "MimeCodecs.h"

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each input line is a kind, the source bytes in hex and our encoding in hex. The reply is "ok" or
// "bad" for our encoding, then Python's own encoding in hex. Splitting on one explicit space keeps
// empty fields, so a case of zero bytes still yields three. Word kinds carry UTF-16LE text; "wq"
// makes Python encode in iso-8859-1, "wu" in utf-8.
const char kScript[] = R"PY(
import base64, binascii, quopri, sys
from email.header import Header, decode_header, make_header
out = []
for line in open(sys.argv[1], 'rb').read().split(b'\n'):
    if not line:
        continue
    kind, a, b = line.split(b' ')
    data, ours = bytes.fromhex(a.decode()), bytes.fromhex(b.decode())
    if kind == b'b64':
        ok = binascii.a2b_base64(ours) == data
        theirs = base64.encodebytes(data)
    elif kind == b'qp':
        ok = binascii.a2b_qp(ours) == data
        theirs = quopri.encodestring(data)
    else:
        text = data.decode('utf-16-le', 'surrogatepass')
        ok = str(make_header(decode_header(ours.decode('ascii')))) == text
        cs = 'iso-8859-1' if kind == b'wq' else 'utf-8'
        theirs = Header(text, cs).encode(linesep='\r\n').encode('ascii')
    out.append(('ok ' if ok else 'bad ') + theirs.hex())
print('\n'.join(out))
)PY";

// Writes the high half of each byte first, so 0xE9 becomes "e9". The loop variable is unsigned
// because a negative char would index outside the digits.
std::string HexOf(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

// Turns each pair of digits into one byte and drops a lone last digit. std::stoi throws if a pair
// does not start with a number.
std::string FromHex(const std::string &h)
{
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

// Takes ownership of a codec's output and releases it with std::free. The copy goes by length, so
// zero bytes inside the data survive.
std::string TakeBuffer(void *p, DWORD cb)
{
    std::string s(static_cast<const char *>(p), cb);
    std::free(p);
    return s;
}

// For the word kinds, data holds the raw UTF-16 units of the text, not its characters in a byte
// charset.
struct Case {
    std::string kind, data, ours;
};

TEST(MimeCodecsOracle, PythonReadsOursAndWeReadPythons)
{
    std::mt19937 rng(20261214);
    const std::u16string latin = u"abcXYZ019 .,-_?=\u00e9\u00fc\u00df\u00a0\u00ff";
    const std::u16string wide = u"\u20ac\u2019\u0100\u4e2d\u6587\u0416";
    std::vector<Case> cases;
    for (int i = 0; i < 2000; ++i) {
        // Lengths run from 0 to 199, so empty input is covered. About a quarter of the bytes take
        // any value, the rest are lower-case letters.
        std::string bytes(rng() % 200, '\0');
        for (char &c : bytes)
            c = static_cast<char>(rng() % 4 == 0 ? rng() % 256 : 'a' + rng() % 26);
        DWORD cb = 0;
        const BYTE *pb = reinterpret_cast<const BYTE *>(bytes.data());
        char *p = Base64Encode(pb, static_cast<DWORD>(bytes.size()), TRUE, &cb);
        cases.push_back({"b64", bytes, TakeBuffer(p, cb)});
        p = QuotedPrintableEncodeLines(pb, static_cast<DWORD>(bytes.size()), FALSE, &cb);
        cases.push_back({"qp", bytes, TakeBuffer(p, cb)});

        /* A text with at least one character beyond ASCII, so that it is always encoded. */
        bool bLatin = i % 2 == 0;
        std::u16string text(1 + rng() % 60, u'a');
        // The condition groups as (bLatin || rng() % 3), so even cases draw from latin alone and
        // odd ones take about one character in three from wide.
        for (char16_t &c : text)
            c = bLatin || rng() % 3 ? latin[rng() % latin.size()] : wide[rng() % wide.size()];
        text[rng() % text.size()] = u'\u00e9';
        // This holds for i = 1, 11, 21 and so on. The pair is appended after the é is placed, as
        // that write could otherwise replace half of it.
        if (!bLatin && i % 5 == 1)
            text += u"\U0001F600";
        // i % 4 picks the form and i % 2 the alphabet, so the four combinations of Q or B with
        // latin or mixed text come in turn.
        CXAnsiBuffer words;
        (i % 4 < 2 ? EncodeWordQ : EncodeWordB)(reinterpret_cast<const WCHAR *>(text.c_str()), -1, words);
        // The units are copied as they lie in memory, while the script reads utf-16-le, so the
        // test needs a little-endian host.
        std::string utf16(reinterpret_cast<const char *>(text.data()), text.size() * 2);
        cases.push_back({bLatin ? "wq" : "wu", utf16, words.Text()});
    }
    std::string input;
    for (const Case &c : cases)
        input += c.kind + " " + HexOf(c.data) + " " + HexOf(c.ours) + "\n";
    std::string output;
    ASSERT_TRUE(kptest::RunPython(kScript, input, output));
    std::istringstream lines(output);
    std::string line;
    size_t n = 0, nBad = 0;
    // Replies are matched to cases by position. The bound on n keeps extra output from indexing
    // past the cases, and the count check after the loop catches output that stops early.
    while (std::getline(lines, line) && n < cases.size()) {
        const Case &c = cases[n++];
        bool bOk = line.compare(0, 3, "ok ") == 0;
        // Searching for the space works for both "ok " and "bad ", which differ in length.
        std::string theirs = FromHex(line.substr(line.find(' ') + 1));
        std::string back;
        if (c.kind == "b64" || c.kind == "qp") {
            DWORD cb = 0;
            BYTE *p = (c.kind == "b64" ? Base64Decode : QuotedPrintableDecode)(theirs.data(),
                                                                                static_cast<DWORD>(theirs.size()), &cb);
            back = TakeBuffer(p, cb);
        } else {
            CXWideBuffer text;
            DecodeHeaderValue(theirs.c_str(), -1, text);
            // Length() counts UTF-16 units, hence the doubling to get bytes comparable with
            // c.data.
            back.assign(reinterpret_cast<const char *>(text.Text()), static_cast<size_t>(text.Length()) * 2);
        }
        if (!bOk || back != c.data) {
            // Only the first five mismatches are printed in full; nBad still counts the rest.
            if (++nBad <= 5)
                ADD_FAILURE() << c.kind << " " << (bOk ? "" : "python misread ours ") << HexOf(c.ours)
                              << " / we misread " << theirs;
        }
    }
    EXPECT_EQ(n, cases.size());
    EXPECT_EQ(nBad, 0u);
}

} // namespace
