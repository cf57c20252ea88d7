/*
 * The analysis reader (see ZPAnalysis.h).
 */
#include "ZPAnalysis.h"

#include <cstdlib>
#include <sstream>

namespace {

// Turns the text of an analysis into file definitions, and holds the name comparison and type
// tests that the database context shares. The parser splits each line into words and hands it to
// the file or item reader by its first word; an item joins the last file read, so the order of
// lines matters. Each reader checks its words from left to right and appends its definition only
// once all have passed. The first bad line ends the parse and empties the result.
enum : size_t { kMaxName = 63, kMaxElements = 64 };

bool bValidName(const std::string &s)
{
    if (s.empty() || s.size() > kMaxName)
        return false;
    for (char c : s) {
        bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!bOk)
            return false;
    }
    return true;
}

// Widens char by char without decoding, which is right only for ASCII: callers pass names that
// bValidName has accepted.
std::u16string Widen(const std::string &s)
{
    return std::u16string(s.begin(), s.end());
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool bParseNumber(const std::string &s, int nMin, int nMax, int &n)
{
    // Nine digits at most (999999999) fit an int, so atoi cannot overflow. A sign is refused as a
    // non-digit.
    if (s.empty() || s.size() > 9)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    n = std::atoi(s.c_str());
    return n >= nMin && n <= nMax;
}

/* file := "file" name identifier */
bool bFileLine(const std::vector<std::string> &w, std::vector<STZPFileDef> &files, std::string &why)
{
    // The comma sets the reason and then yields false, here and in the refusals below.
    if (w.size() != 3)
        return why = "a file line is: file <name> <32 hexadecimal digits>", false;
    if (!bValidName(w[1]))
        return why = "bad file name \"" + w[1] + "\"", false;
    for (const STZPFileDef &f : files)
        if (bSameName(f.name, Widen(w[1]).c_str()))
            return why = "file \"" + w[1] + "\" declared twice", false;
    STZPFileDef file;
    file.name = Widen(w[1]);
    if (w[2].size() != 32)
        return why = "the identifier needs 32 hexadecimal digits", false;
    for (size_t i = 0; i < 16; ++i) {
        int hi = HexDigit(w[2][2 * i]), lo = HexDigit(w[2][2 * i + 1]);
        if (hi < 0 || lo < 0)
            return why = "the identifier needs 32 hexadecimal digits", false;
        // The first digit of a pair is the high half: "1F" gives 1 * 16 + 15 = 31.
        file.abIdentifier[i] = static_cast<BYTE>(hi * 16 + lo);
    }
    files.push_back(file);
    return true;
}

/* item := "item" name type size elements flag* */
bool bItemLine(const std::vector<std::string> &w, std::vector<STZPFileDef> &files, std::string &why)
{
    if (files.empty())
        return why = "an item before any file", false;
    if (w.size() < 5)
        return why = "an item line is: item <name> <type> <size> <elements> [key] [skipped] [hidden]", false;
    STZPItemDef item;
    if (!bValidName(w[1]))
        return why = "bad item name \"" + w[1] + "\"", false;
    item.name = Widen(w[1]);
    if (files.back().Find(item.name.c_str()))
        return why = "item \"" + w[1] + "\" declared twice", false;
    if (!bParseNumber(w[2], 1, 255, item.nType) || !bKnownItemType(item.nType))
        return why = "unknown item type \"" + w[2] + "\"", false;
    if (!bParseNumber(w[3], 0, 1 << 20, item.nSize))
        return why = "bad item size \"" + w[3] + "\"", false;
    // The context writes an element's index as two decimal digits in its column name, so this
    // limit must not pass 100.
    if (!bParseNumber(w[4], 1, kMaxElements, item.nElements))
        return why = "bad element count \"" + w[4] + "\"", false;
    for (size_t i = 5; i < w.size(); ++i) {
        if (w[i] == "key")
            item.bKey = true;
        else if (w[i] == "skipped")
            item.bSkipped = true;
        else if (w[i] == "hidden")
            item.bHidden = true;
        else
            return why = "unknown flag \"" + w[i] + "\"", false;
    }
    files.back().items.push_back(item);
    return true;
}

} // namespace

bool bSameName(const std::u16string &a, const WCHAR *b)
{
    if (!b)
        return false;
    size_t i = 0;
    for (; i < a.size(); ++i) {
        WCHAR x = a[i], y = b[i];
        // The end of b is tested before the next step, so a shorter b is never read past its
        // terminator.
        if (!y)
            return false;
        if (x >= u'a' && x <= u'z')
            x = static_cast<WCHAR>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<WCHAR>(y - 32);
        if (x != y)
            return false;
    }
    // Refuses a longer b: with "AB" and "abc" the loop ends at 2, where b still holds "c".
    return b[i] == 0;
}

bool bIsIntegerItem(int n)
{
    return n == ZPITEM_AUTO_ID8 || n == ZPITEM_AUTO_ID4 || (n >= 2 && n <= 9) || n == 14;
}

bool bIsRealItem(int n)
{
    return n == 11 || n == 12;
}

bool bIsDecimalItem(int n)
{
    return n == 13; /* the machine's numeric object */
}

bool bIsBinaryItem(int n)
{
    return n == 18 || n == 10;
}

bool bIsText8Item(int n)
{
    return n == 19;
}

bool bKnownItemType(int n)
{
    // A code outside every storage class, such as 15, is refused here; a new type must join one of
    // them.
    return bIsIntegerItem(n) || bIsRealItem(n) || bIsTextItem(n) || bIsDecimalItem(n) || bIsBinaryItem(n) ||
           bIsText8Item(n);
}

bool bIsTextItem(int n)
{
    return n == 16 || n == 24 || n == 25;
}

// The pointer leads into items, so adding an item may leave it dangling. A null name finds
// nothing.
const STZPItemDef *STZPFileDef::Find(const WCHAR *pszItem) const
{
    for (const STZPItemDef &item : items)
        if (bSameName(item.name, pszItem))
            return &item;
    return nullptr;
}

bool bParseAnalysis(const std::string &text, std::vector<STZPFileDef> &files, std::string &error)
{
    files.clear();
    std::istringstream in(text);
    std::string line;
    int nLine = 0;
    while (std::getline(in, line)) {
        ++nLine;
        // getline leaves the carriage return of a CRLF line end.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        // Only a "#" that begins the first word makes a comment; after an item's fields it is read
        // as an unknown flag.
        if (w.empty() || w[0][0] == '#')
            continue;
        std::string why;
        bool bOk;
        if (w[0] == "file")
            bOk = bFileLine(w, files, why);
        else if (w[0] == "item")
            bOk = bItemLine(w, files, why);
        else
            bOk = (why = "unknown line \"" + w[0] + "\"", false);
        if (!bOk) {
            error = "line " + std::to_string(nLine) + ": " + why;
            // Drops the files already read, so a caller never gets part of an analysis.
            files.clear();
            return false;
        }
    }
    return true;
}
