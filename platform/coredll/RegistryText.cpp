/*
 * The registry's text form: what $ROOT/Windows/registry.txt holds.  It is meant to be read and
 * written by people and by tests, so every key is one line naming its full path and every value
 * one line under it, in the order of creation:
 *
 *     KP-REGISTRY 1
 *     key "HKEY_LOCAL_MACHINE"
 *     key "HKEY_LOCAL_MACHINE" "Software" "Orsolan"
 *     value "CHEMIN" sz "\\Windows\\Orsolan\\KV18.0\\"
 *     value "FLAGS" dword 0x00000001
 *     value "" binary hex:0102ff
 *     value "LIST" multi_sz "a" "b"
 *     value "ODD" raw 1 hex:41
 *
 * Texts are quoted UTF-8 with the escapes \\ \" \xHH (control bytes) and \uXXXX (a UTF-16 unit
 * that is not part of a well-formed pair), so any name and any text survives a round trip.
 * Data that its type's short form cannot carry exactly (a REG_SZ without its terminator, a
 * REG_DWORD of 3 bytes) is written as raw bytes with its type number.  The parser rebuilds the
 * tree from nothing and stops at the first line it cannot read: the caller then starts from an
 * empty registry rather than from half of one.
 */
#include "RegistryStore.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace kp {

namespace {

// Turns a RegTree into text and back. RegTreeToText hands each root to PutKey, which writes the
// key line, then the values through PutValue, then the children by recursion. RegTreeFromText cuts
// the text into lines and reads each through a LineReader: the key that ParseKey returns stays
// current and takes the values of ParseValue until the next key line. The two directions mirror
// each other, so a new value kind or escape has to be added to both. A NameIndex serves a single
// parse, and no state outlives a call.
constexpr const char *kHeader = "KP-REGISTRY 1";

/* Value types (winnt.h values). */
constexpr DWORD kTypeSz = 1;
constexpr DWORD kTypeExpandSz = 2;
constexpr DWORD kTypeBinary = 3;
constexpr DWORD kTypeDword = 4;
constexpr DWORD kTypeMultiSz = 7;

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The ranges choose one to four bytes: U+00E9 is below 0x800 and gives 0xC3 0xA9. Callers keep
// surrogate halves out, because their three-byte form would be refused by CodePoint when read
// back.
void PutCodePoint(char32_t c, std::string &out)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void PutQuoted(const char16_t *p, size_t n, std::string &out)
{
    char szEscape[8];
    out.push_back('"');
    for (size_t i = 0; i < n; ++i) {
        char16_t c = p[i];
        if (c == u'"' || c == u'\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            // Escaping control characters also keeps a line break inside a name from ending the
            // line: 0x0A becomes \x0a.
            snprintf(szEscape, sizeof szEscape, "\\x%02x", static_cast<unsigned>(c));
            out += szEscape;
        } else if (IsHigh(c) && i + 1 < n && IsLow(p[i + 1])) {
            // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The low half is used up here, hence the extra step of i.
            PutCodePoint(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (p[i + 1] - 0xDC00), out);
            ++i;
        } else if (IsHigh(c) || IsLow(c)) {
            // A lone half has no UTF-8 form, so its number is written and Escape restores the same
            // unit.
            snprintf(szEscape, sizeof szEscape, "\\u%04x", static_cast<unsigned>(c));
            out += szEscape;
        } else {
            PutCodePoint(c, out);
        }
    }
    out.push_back('"');
}

void PutQuoted(const std::u16string &s, std::string &out) { PutQuoted(s.data(), s.size(), out); }

// Empty data still gives the word "hex:", so the reader finds a word to parse after the kind.
void PutHex(const std::vector<uint8_t> &data, std::string &out)
{
    static const char kDigits[] = "0123456789abcdef";
    out += "hex:";
    for (uint8_t b : data) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
}

/* The data as UTF-16 units when its size is even. */
bool AsUnits(const std::vector<uint8_t> &data, std::u16string &units)
{
    // An odd size leaves units untouched, and PutValue then falls through to a form that carries
    // bytes.
    if (data.size() % 2 != 0)
        return false;
    units.resize(data.size() / 2);
    // The low byte comes first, whatever the host's order: 0x41 0x00 is the unit 0x0041.
    // AppendUnits is the inverse.
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return true;
}

/* A text value carries exactly one terminator, at its end. */
bool IsPlainText(const std::u16string &units)
{
    // The first NUL must also be the last unit. "ab" with its NUL passes; no data, a missing NUL,
    // or a second NUL after the text fails and the value is written raw.
    return !units.empty() && units.back() == 0 && units.find(u'\0') == units.size() - 1;
}

/* A list of texts: each text terminated, then one more terminator. */
bool IsTextList(const std::u16string &units)
{
    if (units.empty() || units.back() != 0)
        return false;
    // A single NUL is the empty list. Two NULs are a list of one empty text, written as multi_sz
    // "" and read back as the same four bytes.
    return units.size() == 1 || units[units.size() - 2] == 0;
}

void PutValue(const RegValue &value, std::string &out)
{
    out += "value ";
    PutQuoted(value.name, out);
    std::u16string units;
    bool fUnits = AsUnits(value.data, units);
    if ((value.dwType == kTypeSz || value.dwType == kTypeExpandSz) && fUnits && IsPlainText(units)) {
        out += value.dwType == kTypeSz ? " sz " : " expand_sz ";
        // The terminator is left out here and put back by ParseValue. IsPlainText has shown that
        // units is not empty, so the subtraction cannot wrap.
        PutQuoted(units.data(), units.size() - 1, out);
    } else if (value.dwType == kTypeMultiSz && fUnits && IsTextList(units)) {
        out += " multi_sz";
        size_t start = 0;
        // The last unit closes the list and is not a text. For a 0 b c 0 0 the texts start at 0
        // and 2; start then becomes 5, and 5 + 1 is not below 6. The find cannot fail, because
        // IsTextList has checked that the unit before the last is a NUL.
        while (start + 1 < units.size()) {
            size_t end = units.find(u'\0', start);
            out.push_back(' ');
            PutQuoted(units.data() + start, end - start, out);
            start = end + 1;
        }
    } else if (value.dwType == kTypeDword && value.data.size() == 4) {
        char szNumber[16];
        // Only the top byte needs the cast: a byte is promoted to int, where 0x80 << 24 would not
        // fit. The bytes 78 56 34 12 give 0x12345678.
        uint32_t u = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                     (static_cast<uint32_t>(value.data[3]) << 24);
        snprintf(szNumber, sizeof szNumber, "0x%08x", u);
        out += " dword ";
        out += szNumber;
    } else if (value.dwType == kTypeBinary) {
        out += " binary ";
        PutHex(value.data, out);
    } else {
        // Besides types with no kind of their own, this takes known types whose data failed the
        // tests above. The type number is decimal, as ParseValue reads it.
        out += " raw " + std::to_string(value.dwType) + " ";
        PutHex(value.data, out);
    }
    out.push_back('\n');
}

/* Writes a key and its subtree; false as soon as the text passes cbMax.  The recursion is
 * bounded by kRegMaxDepth, which both the functions and the parser enforce. */
bool PutKey(const RegKey &key, std::vector<const std::u16string *> &path, std::string &out, size_t cbMax)
{
    // The whole path is repeated for each key, so the text grows with the depth as well as with
    // the number of keys. The path holds pointers to names inside the tree, which must not change
    // during the walk.
    out += "key";
    for (const std::u16string *pName : path) {
        out.push_back(' ');
        PutQuoted(*pName, out);
    }
    out.push_back('\n');
    // Values go out before the children: a value line belongs to the nearest key line above it, so
    // one written after a child would be read into that child.
    for (const RegValue &value : key.values) {
        PutValue(value, out);
        // Testing after each value limits the overshoot to one line; the test after the loop
        // covers a key without values.
        if (out.size() > cbMax)
            return false;
    }
    if (out.size() > cbMax)
        return false;
    for (const auto &child : key.children) {
        path.push_back(&child->name);
        bool fOk = PutKey(*child, path, out, cbMax);
        // Popped before fOk is tested, so the caller gets its path back on failure too.
        path.pop_back();
        if (!fOk)
            return false;
    }
    return true;
}

/* ---- Reading ---- */

class LineReader {
public:
    // The reader owns nothing: both pointers lie in the caller's text, which must outlive it. It
    // only moves forward, and after a failed read it stands somewhere inside the bad token, so
    // callers give up the whole line.
    LineReader(const char *p, const char *pEnd) : m_p(p), m_pEnd(pEnd) {}

    bool AtEnd()
    {
        SkipBlanks();
        return m_p == m_pEnd;
    }

    // Only a blank or a tab ends a word, not a quote: value"X" is one word, which RegTreeFromText
    // then rejects as an unknown line.
    bool Word(std::string &word)
    {
        SkipBlanks();
        word.clear();
        while (m_p < m_pEnd && *m_p != ' ' && *m_p != '\t')
            word.push_back(*m_p++);
        return !word.empty();
    }

    // Looks without consuming the quote, so a loop can tell the end of a list from a text that is
    // malformed.
    bool NextIsQuote()
    {
        SkipBlanks();
        return m_p < m_pEnd && *m_p == '"';
    }

    // On failure the text may hold the part already decoded. No blank is needed after the closing
    // quote, so "a""b" reads as two texts.
    bool Quoted(std::u16string &text)
    {
        SkipBlanks();
        text.clear();
        if (m_p == m_pEnd || *m_p != '"')
            return false;
        ++m_p;
        while (m_p < m_pEnd && *m_p != '"') {
            // Escape consumes the character after the backslash as well, so an escaped quote never
            // reaches the loop's test for the closing one.
            if (*m_p == '\\') {
                if (!Escape(text))
                    return false;
            } else if (!CodePoint(text)) {
                return false;
            }
        }
        if (m_p == m_pEnd)
            return false;
        ++m_p;
        return true;
    }

private:
    void SkipBlanks()
    {
        while (m_p < m_pEnd && (*m_p == ' ' || *m_p == '\t'))
            ++m_p;
    }

    // Takes exactly n digits, in either case. With the n of 2 and 4 used here the result fits one
    // UTF-16 unit.
    bool HexDigits(int n, uint32_t &u)
    {
        u = 0;
        for (int i = 0; i < n; ++i) {
            if (m_p == m_pEnd)
                return false;
            int d = HexValue(*m_p++);
            if (d < 0)
                return false;
            u = u * 16 + static_cast<uint32_t>(d);
        }
        return true;
    }

    // Entered with m_p on the backslash. A known letter with bad digits falls through to the final
    // false, like an unknown letter.
    bool Escape(std::u16string &text)
    {
        ++m_p;
        if (m_p == m_pEnd)
            return false;
        char c = *m_p++;
        uint32_t u = 0;
        if (c == '\\' || c == '"') {
            text.push_back(static_cast<char16_t>(c));
            return true;
        }
        if (c == 'x' && HexDigits(2, u)) {
            text.push_back(static_cast<char16_t>(u));
            return true;
        }
        if (c == 'u' && HexDigits(4, u)) {
            text.push_back(static_cast<char16_t>(u));
            return true;
        }
        return false;
    }

    /* One UTF-8 sequence, strictly well-formed. */
    bool CodePoint(std::u16string &text)
    {
        uint8_t b = static_cast<uint8_t>(*m_p++);
        if (b < 0x80) {
            text.push_back(b);
            return true;
        }
        // The lead byte tells how many bytes follow. 0x80 to 0xBF are continuation bytes, 0xC0 and
        // 0xC1 could only begin overlong forms, and 0xF5 upwards would pass U+10FFFF.
        int nMore = b >= 0xF5 ? -1 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
        if (nMore < 0 || m_pEnd - m_p < nMore)
            return false;
        // The shift leaves the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
        // further bytes.
        char32_t c = b & (0x3F >> nMore);
        for (int i = 0; i < nMore; ++i) {
            uint8_t t = static_cast<uint8_t>(*m_p++);
            if ((t & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (t & 0x3F);
        }
        static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // The lead byte alone does not exclude every bad form: E0 80 80 decodes to 0, below the
        // 0x800 that three bytes require, and ED A0 80 to the surrogate 0xD800, which may come
        // only as an escape.
        if (c < kMin[nMore] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c >= 0x10000) {
            // The reverse of PutQuoted's sum: 0x1F600 leaves 0xF600, whose upper ten bits give
            // 0xD83D and lower ten 0xDE00.
            c -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(c));
        }
        return true;
    }

public:
    static int HexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

private:
    const char *m_p;
    const char *m_pEnd;
};

bool ParseHex(const std::string &word, std::vector<uint8_t> &data)
{
    // The prefix has four characters, so an even word length means an even number of digits, and
    // word[i + 1] below stays inside the word. "hex:" alone is valid and gives no bytes.
    if (word.compare(0, 4, "hex:") != 0 || word.size() % 2 != 0)
        return false;
    data.clear();
    for (size_t i = 4; i < word.size(); i += 2) {
        int hi = LineReader::HexValue(word[i]);
        int lo = LineReader::HexValue(word[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        data.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

bool ParseNumber(const std::string &word, int base, uint32_t &u)
{
    // Twelve characters cannot overflow strtoull, even in base 16 (48 bits). The empty word is
    // refused here because strtoull would answer 0 for it, which would let a bare "0x" pass.
    if (word.empty() || word.size() > 12)
        return false;
    char *pEnd = nullptr;
    unsigned long long ull = strtoull(word.c_str(), &pEnd, base);
    // All of the word must have been used and the value must fit 32 bits. strtoull accepts a sign,
    // so "+5" has to be turned away separately.
    if (*pEnd != 0 || ull > 0xFFFFFFFFull || word[0] == '-' || word[0] == '+')
        return false;
    u = static_cast<uint32_t>(ull);
    return true;
}

void AppendUnits(const std::u16string &text, std::vector<uint8_t> &data)
{
    for (char16_t c : text) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
}

// On failure the value is left partly filled and must be dropped by the caller, with the reason
// set.
bool ParseValue(LineReader &line, RegValue &value, std::string &reason)
{
    std::string kind;
    if (!line.Quoted(value.name) || !line.Word(kind)) {
        reason = "a value needs a quoted name and a kind";
        return false;
    }
    // Only the name is tested: the text of an sz value may hold \x00, and its inner NUL then makes
    // the next save write it raw.
    if (value.name.find(u'\0') != std::u16string::npos) {
        reason = "a value name holds a NUL, which no function could name";
        return false;
    }
    value.data.clear();
    std::u16string text;
    std::string word;
    if (kind == "sz" || kind == "expand_sz") {
        value.dwType = kind == "sz" ? kTypeSz : kTypeExpandSz;
        if (!line.Quoted(text)) {
            reason = "a text value needs its quoted text";
            return false;
        }
        // The terminator is not in the file, so sz "" becomes two zero bytes.
        text.push_back(0);
        AppendUnits(text, value.data);
    } else if (kind == "multi_sz") {
        value.dwType = kTypeMultiSz;
        while (line.NextIsQuote()) {
            if (!line.Quoted(text)) {
                reason = "unterminated text in a list";
                return false;
            }
            text.push_back(0);
            AppendUnits(text, value.data);
        }
        // Closes the list, and is all the data there is when no text follows the kind.
        AppendUnits(std::u16string(1, u'\0'), value.data);
    } else if (kind == "dword") {
        uint32_t u = 0;
        // The order matters: substr(2) is valid only once the prefix has been found. Fewer than
        // eight digits are accepted, so 0x1 is 1.
        if (!line.Word(word) || word.compare(0, 2, "0x") != 0 || !ParseNumber(word.substr(2), 16, u)) {
            reason = "a dword value needs a number 0x...";
            return false;
        }
        value.dwType = kTypeDword;
        value.data = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                      static_cast<uint8_t>(u >> 24)};
    } else if (kind == "binary") {
        value.dwType = kTypeBinary;
        if (!line.Word(word) || !ParseHex(word, value.data)) {
            reason = "a binary value needs hex:...";
            return false;
        }
    } else if (kind == "raw") {
        std::string type;
        // The type is parsed straight into value.dwType, and the short-circuit order keeps the
        // number ahead of the bytes. Any type is allowed, including those with a kind of their
        // own.
        if (!line.Word(type) || !ParseNumber(type, 10, value.dwType) || !line.Word(word) ||
            !ParseHex(word, value.data)) {
            reason = "a raw value needs a type number and hex:...";
            return false;
        }
    } else {
        reason = "unknown value kind \"" + kind + "\"";
        return false;
    }
    if (!line.AtEnd()) {
        reason = "unexpected text after a value";
        return false;
    }
    return true;
}

/* Lookups by name while a file is read: a file of many thousand siblings or values must load
 * in linear time, where the tree's own search is a scan.  Entries are keyed by the owning key's
 * address and the name folded as RegNamesEqual compares it. */
class NameIndex {
public:
    RegKey *Child(RegKey *pParent, const std::u16string &name)
    {
        auto it = m_children.find(Key(pParent, name));
        return it == m_children.end() ? nullptr : it->second;
    }
    // The child's name must be set before this call. The pointer stays good while siblings are
    // added, because the children vector moves only its unique_ptrs and not the keys.
    void AddChild(RegKey *pParent, RegKey *pChild) { m_children.emplace(Key(pParent, pChild->name), pChild); }

    /* Index of the value in pKey->values, or SIZE_MAX. */
    size_t Value(RegKey *pKey, const std::u16string &name)
    {
        auto it = m_values.find(Key(pKey, name));
        return it == m_values.end() ? SIZE_MAX : it->second;
    }
    // Call it after the value is in the vector. An index is kept and not a pointer, because a
    // growing values vector moves its elements.
    void AddValue(RegKey *pKey, size_t i) { m_values.emplace(Key(pKey, pKey->values[i].name), i); }

private:
    static std::u16string Key(const RegKey *pKey, const std::u16string &name)
    {
        // The address fills a fixed number of units in front (four with 8-byte pointers), so equal
        // names under different keys cannot collide.
        std::u16string key(sizeof pKey / sizeof(char16_t), u'\0');
        memcpy(&key[0], &pKey, sizeof pKey);
        for (char16_t c : name)
            key.push_back(towupper(c));
        return key;
    }

    std::unordered_map<std::u16string, RegKey *> m_children;
    std::unordered_map<std::u16string, size_t> m_values;
};

/* A key line: the root's name, then the path below it; missing keys on the way are created. */
RegKey *ParseKey(LineReader &line, RegTree &tree, NameIndex &index, std::string &reason)
{
    // With no name after the root the root itself is returned. Keys created before an error stay
    // in the tree until RegTreeFromText clears it.
    std::u16string name;
    if (!line.Quoted(name)) {
        reason = "a key needs its quoted root name";
        return nullptr;
    }
    RegKey *pKey = nullptr;
    for (int i = 0; i < kRegRootCount; ++i) {
        std::u16string root;
        for (const char *p = kRegRootNames[i]; *p != 0; ++p)
            root.push_back(static_cast<char16_t>(*p));
        if (RegNamesEqual(root, name))
            pKey = &tree.roots[i];
    }
    if (pKey == nullptr) {
        reason = "unknown root key";
        return nullptr;
    }
    size_t nDepth = 0;
    while (line.NextIsQuote()) {
        if (!line.Quoted(name) || name.empty() || name.find(u'\\') != std::u16string::npos ||
            name.find(u'\0') != std::u16string::npos || name.size() > kRegMaxKeyName) {
            reason = "bad key name";
            return nullptr;
        }
        // The root is not counted: 512 names below it pass and the 513th fails.
        if (++nDepth > kRegMaxDepth) {
            reason = "key nested deeper than the registry allows";
            return nullptr;
        }
        // A key named again, in any case, is reopened and not duplicated; it keeps the spelling
        // and the place of its first appearance.
        RegKey *pChild = index.Child(pKey, name);
        if (pChild == nullptr) {
            pKey->children.push_back(std::make_unique<RegKey>());
            pChild = pKey->children.back().get();
            pChild->name = name;
            index.AddChild(pKey, pChild);
        }
        pKey = pChild;
    }
    if (!line.AtEnd()) {
        reason = "unexpected text after a key";
        return nullptr;
    }
    return pKey;
}

} // namespace

// Replaces whatever text held. All roots get a key line, even empty ones, so an empty tree still
// gives a file that can be read.
bool RegTreeToText(const RegTree &tree, std::string &text, size_t cbMax)
{
    text = kHeader;
    text.push_back('\n');
    for (int i = 0; i < kRegRootCount; ++i) {
        std::u16string root;
        for (const char *p = kRegRootNames[i]; *p != 0; ++p)
            root.push_back(static_cast<char16_t>(*p));
        std::vector<const std::u16string *> path{&root};
        if (!PutKey(tree.roots[i], path, text, cbMax))
            return false;
    }
    return text.size() <= cbMax;
}

// On false the tree is empty. The reason has a meaning only then, since the first line sets it
// even when it is good.
bool RegTreeFromText(const std::string &text, RegTree &tree, size_t &nBadLine, std::string &reason)
{
    tree.Clear();
    nBadLine = 0;
    RegKey *pCurrent = nullptr;
    NameIndex index;
    size_t pos = 0;
    size_t nLine = 0;
    while (pos < text.size()) {
        // The last line may lack its newline; pos then passes the end of the text and the loop
        // stops.
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const char *pStart = text.data() + pos;
        const char *pEnd = text.data() + end;
        // Lines ending in CR LF are accepted; one CR is dropped.
        if (pEnd > pStart && pEnd[-1] == '\r')
            --pEnd;
        pos = end + 1;
        ++nLine;
        std::string line(pStart, pEnd);
        bool fOk = true;
        if (nLine == 1) {
            // An exact match: a trailing blank or a comment above the header makes the file
            // damaged.
            fOk = line == kHeader;
            reason = "the first line is not \"" + std::string(kHeader) + "\"";
        } else if (!line.empty() && line[0] != '#') {
            // Empty lines and lines with # in the first column never get here. A line of blanks
            // only does, yields an empty word and counts as unknown. Comments are not kept in the
            // tree, so the next save loses them.
            LineReader reader(pStart, pEnd);
            std::string word;
            reader.Word(word);
            if (word == "key") {
                pCurrent = ParseKey(reader, tree, index, reason);
                fOk = pCurrent != nullptr;
            } else if (word == "value" && pCurrent != nullptr) {
                RegValue value;
                fOk = ParseValue(reader, value, reason);
                // After a failed parse the name may be incomplete, so it is not looked up.
                size_t iOld = fOk ? index.Value(pCurrent, value.name) : SIZE_MAX;
                if (iOld != SIZE_MAX) {
                    // A later line for the same name wins but keeps the earlier place in the
                    // order. The index entry stays right, since both spellings fold to the same
                    // name.
                    pCurrent->values[iOld] = std::move(value);
                } else if (fOk) {
                    pCurrent->values.push_back(std::move(value));
                    index.AddValue(pCurrent, pCurrent->values.size() - 1);
                }
            } else {
                fOk = false;
                reason = word == "value" ? "a value before any key" : "unknown line";
            }
        }
        if (!fOk) {
            nBadLine = nLine;
            tree.Clear();
            return false;
        }
    }
    // Only a text of no bytes comes here; a lone newline already fails as a bad first line.
    if (nLine == 0) {
        nBadLine = 1;
        reason = "the file is empty";
        return false;
    }
    // Every key is written with its whole path, so a deep tree written back can be far larger
    // than the file it came from: a tree the store could not read back once saved is damaged.
    std::string written;
    // One line may name 512 nested keys of 255 characters in about 132 KB. Written back, each
    // level repeats the names above it: 512 * 513 / 2 names of at least 258 bytes, some 33.9
    // million bytes against a limit of 16,777,216.
    if (!RegTreeToText(tree, written)) {
        // No single line is at fault, so the last one read is reported.
        nBadLine = nLine;
        reason = "the tree would be written back larger than the registry file may be";
        tree.Clear();
        return false;
    }
    return true;
}

} // namespace kp
