/*
 * Turns the bytes of an install package, held whole in memory, into a checked Package. ReadPackage
 * empties the result, lets ReadTar split the archive into members, then gives the manifest's text
 * to ReadManifest. The order matters, because ReadManifest looks up the members it names through
 * Package::Find and so needs the list filled first. The small text helpers above them serve both
 * steps. After a false return the output may be partly filled, so it is to be used only after
 * true.
 */
#include "PackageReader.h"

#include <cstdint>
#include <cstring>

namespace pkginstall {

namespace {

constexpr size_t kBlock = 512;

/* An octal field: digits, optionally led by spaces and ended by a NUL or a space. */
bool Octal(const char *p, size_t n, uint64_t &value)
{
    // A field of blanks or NULs has no digit and is refused, not read as zero. As an example,
    // "0000644 " gives 6*64 + 4*8 + 4 = 420.
    value = 0;
    size_t i = 0;
    while (i < n && p[i] == ' ')
        ++i;
    bool bDigit = false;
    for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) {
        // Tested before the multiplication, since a value above this bound would lose its top bits
        // when taken times 8.
        if (value > (UINT64_MAX >> 3))
            return false;
        value = value * 8 + static_cast<uint64_t>(p[i] - '0');
        bDigit = true;
    }
    // Once the digits end, only padding may follow, so "12x" is refused and not read as 10.
    for (; i < n; ++i)
        if (p[i] != '\0' && p[i] != ' ')
            return false;
    return bDigit;
}

// Stops at the first NUL or after n bytes, because a header field filled to its last byte has no
// terminator.
std::string Field(const char *p, size_t n)
{
    size_t len = 0;
    while (len < n && p[len] != '\0')
        ++len;
    return std::string(p, len);
}

std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    // CR is stripped at the end only, so that text from a line ended by CR LF does not keep the CR
    // in its value.
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Folds only A to Z, without regard to the locale; other bytes must match exactly.
bool EqualNoCase(const std::string &a, const char *b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // Both texts must end together, otherwise a mere prefix such as "Pack" would match "Package".
    return i == a.size() && !b[i];
}

} // namespace

// Compares names exactly, case included, and the first of several equal names wins. The pointer
// leads into the members vector and holds only while that vector is unchanged.
const Member *Package::Find(const std::string &member) const
{
    for (const Member &m : members)
        if (m.name == member)
            return &m;
    return nullptr;
}

bool ReadTar(const std::string &archive, std::vector<Member> &members, std::string &error)
{
    members.clear();
    size_t pos = 0;
    for (;;) {
        // pos never exceeds the archive's size, so the subtraction cannot wrap. Ending exactly on
        // a block boundary after at least one member gets its own message.
        if (archive.size() - pos < kBlock) {
            error = pos == archive.size() && pos > 0 ? "no end-of-archive block" : "archive cut short";
            return false;
        }
        const char *h = archive.data() + pos;
        bool bZero = true;
        for (size_t i = 0; i < kBlock && bZero; ++i)
            bZero = h[i] == '\0';
        // The first all-zero block ends the archive, and nothing after it is read. This test must
        // come before the checksum, whose field in such a block holds no digits and would be
        // refused.
        if (bZero)
            return true;
        uint64_t stored = 0;
        if (!Octal(h + 148, 8, stored)) {
            error = "unreadable header checksum";
            return false;
        }
        uint64_t sum = 0;
        // The sum covers the header with its own checksum field counted as eight spaces, which add
        // 8 * 32 = 256. Bytes are taken as unsigned, so that those above 0x7F add the same on
        // every compiler.
        for (size_t i = 0; i < kBlock; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
        if (sum != stored) {
            error = "bad header checksum";
            return false;
        }
        // Both '0' and NUL mark a regular file in tar headers; links, directories and extension
        // records end the read.
        if (h[156] != '0' && h[156] != '\0') {
            error = "member is not a regular file";
            return false;
        }
        uint64_t size = 0;
        if (!Octal(h + 124, 12, size)) {
            error = "unreadable member size";
            return false;
        }
        pos += kBlock;
        // Compared with the bytes left rather than as pos + size, so a huge size cannot overflow;
        // this also makes the later cast to size_t lossless.
        if (size > archive.size() - pos) {
            error = "member size past the end of the archive";
            return false;
        }
        // A long path is split in ustar: prefix "a/b" and name "c" give "a/b/c".
        std::string name = Field(h, 100);
        const std::string prefix = Field(h + 345, 155);
        if (!prefix.empty())
            name = prefix + "/" + name;
        if (name.empty()) {
            error = "member without a name";
            return false;
        }
        members.push_back(Member{name, archive.substr(pos, static_cast<size_t>(size))});
        // Data is padded to whole blocks: 513 bytes take 1024, and 0 bytes take none. The step is
        // held to the bytes left, which keeps pos within the archive when the last padding is cut;
        // the next turn then reports the missing end block.
        const uint64_t padded = (size + kBlock - 1) / kBlock * kBlock;
        pos += static_cast<size_t>(padded > archive.size() - pos ? archive.size() - pos : padded);
    }
}

bool IsUtf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        // min is the least code point that needs this length, and shows up overlong forms after
        // decoding: E0 80 80 gives 0, below 0x800. A sound sequence such as E2 82 AC builds 0x2,
        // 0x82, then 0x20AC.
        uint32_t cp = 0, min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Leads C0 and C1 are left out because they could only spell code points below 0x80.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false; /* a continuation byte first, an overlong lead, or past U+10FFFF */
        }
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size())
                return false;
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // The lead byte alone does not settle the range: ED A0 80 decodes to the surrogate U+D800,
        // and F4 90 80 80 to 0x110000.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

bool HasRefusedCharacter(const std::string &s)
{
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // The control test comes first and also catches NUL, which strchr would otherwise find as
        // the list's own terminator.
        if (c < 0x20 || std::strchr(":*?\"<>|", ch) != nullptr)
            return true;
    }
    return false;
}

// bAbsolute is set only once the text has passed the first test, which also guards the look at its
// first character.
bool IsSafeDestination(const std::string &destination, bool &bAbsolute)
{
    if (destination.empty() || HasRefusedCharacter(destination))
        return false;
    bAbsolute = destination[0] == '\\' || destination[0] == '/';
    if (bAbsolute)
        return destination.size() > 1;
    size_t start = 0;
    for (;;) {
        size_t end = destination.find_first_of("\\/", start);
        std::string step = destination.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Whole steps are compared, so "a\..\b" is refused while "a..b" passes; blanks around the
        // dots do not hide them.
        if (Trim(step) == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// Appends to the package's lists, so it expects one with its members filled and its other fields
// still empty. Sections and keys may come in any order, which is why the required ones are checked
// after the last line.
bool ReadManifest(const std::string &text, Package &package, std::string &error)
{
    /* Every name and value is UTF-8: bytes that are not would reach the device as replacement
     * characters, names and values the package never spelled. */
    if (!IsUtf8(text)) {
        error = "the manifest is not UTF-8";
        return false;
    }
    std::string section;
    size_t start = 0;
    int nLine = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
        ++nLine;
        /* Every value goes to the device as a terminated text, which ends at its first NUL: the
         * checks below would weigh text the device never sees (a destination whose cut form
         * lies in the installer's own folder, a name whose cut form is another package's). */
        if (line.find('\0') != std::string::npos) {
            error = "manifest line " + std::to_string(nLine) + ": a NUL character";
            return false;
        }
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // A lone "[" fails here, as its last character is not ']'; the length below is
            // therefore at least 2 and size() - 2 cannot wrap.
            if (line.back() != ']') {
                error = "manifest line " + std::to_string(nLine) + ": bad section";
                return false;
            }
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        const std::string where = "manifest line " + std::to_string(nLine);
        // Handled before the search for '=', since registry lines need none and may hold one in a
        // value.
        if (EqualNoCase(section, "Registry")) {
            std::vector<std::string> parts;
            size_t s = 0;
            for (;;) {
                // Empty fields are kept, so "HKCU\K||sz|" has four, with an empty name and value.
                // A value cannot contain '|', which would make a fifth.
                size_t bar = line.find('|', s);
                parts.push_back(line.substr(s, bar == std::string::npos ? std::string::npos : bar - s));
                if (bar == std::string::npos)
                    break;
                s = bar + 1;
            }
            if (parts.size() != 4) {
                error = where + ": a registry value wants four fields";
                return false;
            }
            RegistryEntry r;
            const size_t slash = parts[0].find('\\');
            const std::string root = parts[0].substr(0, slash);
            if (EqualNoCase(root, "HKLM"))
                r.bLocalMachine = true;
            else if (EqualNoCase(root, "HKCU"))
                r.bLocalMachine = false;
            else {
                error = where + ": unknown registry root";
                return false;
            }
            r.key = slash == std::string::npos ? std::string() : parts[0].substr(slash + 1);
            r.name = parts[1];
            if (EqualNoCase(parts[2], "dword"))
                r.bDword = true;
            else if (!EqualNoCase(parts[2], "sz")) {
                error = where + ": unknown value type";
                return false;
            }
            r.value = parts[3];
            if (r.bDword) {
                // The order protects stoull: at most ten digits reach it, so it cannot throw.
                // 4294967295 passes, 4294967296 does not.
                if (r.value.empty() || r.value.size() > 10 ||
                    r.value.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoull(r.value) > 0xFFFFFFFFull) {
                    error = where + ": bad number";
                    return false;
                }
            }
            package.registry.push_back(r);
            continue;
        }
        // The first '=' divides the line, so a value may contain more of them but a key may not.
        // Lines in unknown sections need one too, though they are then ignored.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = where + ": no '='";
            return false;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (EqualNoCase(section, "Package")) {
            // Unknown keys are passed over, and a repeated key replaces the earlier value.
            if (EqualNoCase(key, "Name"))
                package.name = value;
            else if (EqualNoCase(key, "Dir"))
                package.defaultDir = value;
            else if (EqualNoCase(key, "Setup"))
                package.setupMember = value;
        } else if (EqualNoCase(section, "Files")) {
            FileEntry f;
            f.member = key;
            f.destination = value;
            if (!IsSafeDestination(value, f.bAbsolute)) {
                error = where + ": unsafe destination";
                return false;
            }
            if (!package.Find(key)) {
                error = where + ": no member " + key;
                return false;
            }
            package.files.push_back(f);
        }
    }
    // The name must be a single path step, hence no separators and neither "." nor "..".
    if (package.name.empty() || package.name.find_first_of("\\/") != std::string::npos || HasRefusedCharacter(package.name) ||
        package.name == "." || package.name == "..") {
        error = "manifest without a usable package name";
        return false;
    }
    if (package.setupMember.empty() || !package.Find(package.setupMember)) {
        error = "no setup library in the package";
        return false;
    }
    return true;
}

bool ReadPackage(const std::string &archive, Package &package, std::string &error)
{
    package = Package();
    if (!ReadTar(archive, package.members, error))
        return false;
    const Member *manifest = package.Find("_setup.ini");
    if (!manifest) {
        error = "no manifest _setup.ini";
        return false;
    }
    // The text is passed by reference out of package.members while the same package is being
    // filled; this holds because ReadManifest never changes the members.
    return ReadManifest(manifest->data, package, error);
}

} // namespace pkginstall
