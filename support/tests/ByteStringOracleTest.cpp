/*
 * Byte-string conversions between UTF-16, UTF-8 and 8-bit code pages against Python 3's codecs.
 *
 * Python draws texts, with a fixed seed, from the characters each code page can carry (the ones
 * its codec decodes from a byte or a lead/trail pair and encodes back to the same bytes), and
 * writes each text with its code-page bytes and its UTF-8 bytes.  Every constructor and
 * assignment that converts between two of the three forms must give Python's bytes, and the
 * heap forms must do the same with a trailing marker kept apart.  UTF-8 texts also carry
 * surrogate pairs.
 *
 * Code page 932 encodes a few hundred characters twice over (the NEC-selected rows ED-EE repeat
 * the IBM rows FA-FC).  Python's encoder picks the lowest code; the device picks the IBM code and
 * never writes rows ED-EE, so the script applies that rule on top of Python's codec.
 */
#include "ByteString.h"

#include "PythonOracle.h"
#include "VmFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ByteStringOracleTest : public VmFixture {};

/* Code pages and the names of Python's codecs for them. */
struct Page {
    int nCodePage;
    const char *pszPython;
    bool fDoubleByte;
};

const Page kPages[] = {
    {1252, "cp1252", false}, {1250, "cp1250", false}, {1251, "cp1251", false}, {1253, "cp1253", false},
    {1254, "cp1254", false}, {1257, "cp1257", false}, {874, "cp874", false},   {437, "cp437", false},
    {28605, "iso8859_15", false}, {932, "cp932", true}, {936, "gbk", true},    {949, "cp949", true},
    {65001, "utf-8", false},
};

/* Input: one "<code page> <codec> <0|1 double-byte>" line per page.  Output: one line per text,
 * "<code page> <UTF-16LE hex> <code-page hex> <UTF-8 hex>". */
const char kScript[] =
    "import sys, random\n"
    "rng = random.Random(20261214)\n"
    "out = []\n"
    "for line in open(sys.argv[1]):\n"
    "    cp, name, dbcs = line.split()\n"
    "    if name == 'utf-8':\n"
    "        chars = [chr(c) for c in list(range(1, 0xD800)) + list(range(0xE000, 0x110000))]\n"
    "    else:\n"
    "        codes = [bytes([b]) for b in range(1, 256)]\n"
    "        if dbcs == '1':\n"
    "            codes += [bytes([l, t]) for l in range(0x81, 0xFF) for t in range(0x40, 0xFF)]\n"
    "        chars = set()\n"
    "        for c in codes:\n"
    "            try: u = c.decode(name)\n"
    "            except UnicodeDecodeError: continue\n"
    "            if len(u) == 1 and u.encode(name) == c: chars.add(u)\n"
    "        chars = sorted(chars)\n"
    "    ibm = {}\n"
    "    if name == 'cp932':\n"
    "        for l in range(0xFA, 0xFD):\n"
    "            for t in range(0x40, 0xFD):\n"
    "                try: ibm.setdefault(bytes([l, t]).decode(name), bytes([l, t]))\n"
    "                except UnicodeDecodeError: pass\n"
    "    def encode(c):\n"
    "        e = c.encode(name)\n"
    "        return ibm.get(c, e) if e[:1] in (b'\\xed', b'\\xee') else e\n"
    "    for i in range(150):\n"
    "        text = ''.join(rng.choice(chars) for _ in range(rng.randint(1, 40)))\n"
    "        data = b''.join(encode(c) for c in text)\n"
    "        out.append('%s %s %s %s' % (cp, text.encode('utf-16-le').hex(), data.hex(),\n"
    "                                    text.encode('utf-8').hex()))\n"
    "print('\\n'.join(out))\n";

struct Sample {
    int nCodePage;
    std::u16string text;
    std::string bytes;
    std::string utf8;
};

std::string FromHex(const std::string &hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<Sample> LoadSamples()
{
    std::string input;
    for (const Page &page : kPages)
        input += std::to_string(page.nCodePage) + " " + page.pszPython + " " + (page.fDoubleByte ? "1" : "0") + "\n";
    std::string output;
    std::vector<Sample> samples;
    if (!kptest::RunPython(kScript, input, output))
        return samples;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string cp, wide, bytes, utf8;
        if (!(fields >> cp >> wide >> bytes >> utf8))
            continue;
        std::string w = FromHex(wide);
        samples.push_back({std::stoi(cp), std::u16string(reinterpret_cast<const char16_t *>(w.data()), w.size() / 2),
                           FromHex(bytes), FromHex(utf8)});
    }
    return samples;
}

std::string BytesOf(const CXSharedString &s)
{
    return std::string(reinterpret_cast<const char *>(CXByteString::GetBytesOrEmpty(s)), s.cbLength());
}

std::u16string TextOf(const CXSharedString &s)
{
    return std::u16string(CXByteString::GetTextOrEmpty(s), s.nLength());
}

TEST_F(ByteStringOracleTest, ConversionsAgreeWithPythonCodecs)
{
    std::vector<Sample> samples = LoadSamples();
    ASSERT_EQ(samples.size(), 150 * (sizeof kPages / sizeof kPages[0])) << "Python did not answer";
    int nDifferences = 0;
    for (const Sample &s : samples) {
        const int cp = s.nCodePage;
        const int cch = static_cast<int>(s.text.size());
        const int cb = static_cast<int>(s.bytes.size());
        const int cbUtf8 = static_cast<int>(s.utf8.size());
        auto check = [&](const char *pszWhat, bool fSame) {
            if (fSame || ++nDifferences > 20)
                return;
            ADD_FAILURE() << pszWhat << " differs in code page " << cp << " for bytes "
                          << testing::PrintToString(s.bytes);
        };
        CXSharedString h;
        check("InitCodePageFromWide", CXByteString::InitCodePageFromWide(h, s.text.data(), cp, cch) == 0 &&
                                          BytesOf(h) == s.bytes);
        h.Release();
        check("InitWideFromCodePage",
              CXByteString::InitWideFromCodePage(h, s.bytes.data(), cp, cb) == 0 && TextOf(h) == s.text);
        h.Release();
        check("InitUtf8FromCodePageTextN",
              CXByteString::InitUtf8FromCodePageTextN(h, s.bytes.data(), cp, cb) == 0 && BytesOf(h) == s.utf8);
        h.Release();
        check("InitCodePageFromUtf8TextN",
              CXByteString::InitCodePageFromUtf8TextN(h, s.utf8.data(), cp, cbUtf8) == 0 && BytesOf(h) == s.bytes);
        h.Release();
        check("AssignToCodePageN",
              CXByteString::AssignToCodePageN(h, s.text.data(), cch, cp, 0, nullptr) == 0 && BytesOf(h) == s.bytes);

        // 32-bit units carry the characters of the 16-bit text one for one.
        bool fBmp = true;
        std::vector<DWORD> ucs4;
        for (char16_t c : s.text) {
            fBmp = fBmp && (c < 0xD800 || c > 0xDFFF);
            ucs4.push_back(c);
        }
        if (fBmp) {
            check("AssignUcs4ToCodePage",
                  CXByteString::AssignUcs4ToCodePage(h, ucs4.data(), cch, cp, 0, nullptr) == 0 &&
                      BytesOf(h) == s.bytes);
        }

        // Whole handles and heap copies, with a marker behind the text where the page has one.
        bool fMarker = cp != CP_UTF8;
        CXSharedString wide, ansi, back;
        wide.AssignN(s.text.data(), cch);
        CXByteString::CreateRaw(ansi, s.bytes.data(), cb);
        if (fMarker) {
            CXByteString::AppendWideMarker(wide);
            CXByteString::AppendAnsiMarker(ansi);
        }
        std::string bytesMarked = s.bytes + (fMarker ? "\xFF" : "");
        std::u16string textMarked = s.text + (fMarker ? u"\uFFFF" : u"");
        check("AssignHandleToCodePage",
              CXByteString::AssignHandleToCodePage(back, wide, cp, 0, nullptr) == 0 && BytesOf(back) == bytesMarked);
        check("AssignHandleFromCodePage",
              CXByteString::AssignHandleFromCodePage(back, ansi, cp, 0) == 0 && TextOf(back) == textMarked);
        char *psz = nullptr;
        check("WideToAnsiAlloc", CXByteString::WideToAnsiAlloc(wide, &psz, cp) && psz != nullptr &&
                                     std::string(psz, bytesMarked.size() + 1) == bytesMarked + std::string(1, '\0'));
        free(psz);
        WCHAR *pszWide = nullptr;
        check("AnsiToWideAlloc", CXByteString::AnsiToWideAlloc(ansi, &pszWide, cp) && pszWide != nullptr &&
                                     std::u16string(pszWide, textMarked.size() + 1) == textMarked + u'\0');
        free(pszWide);
    }
    EXPECT_EQ(nDifferences, 0);
}

} // namespace
