/*
 * The grammar of one printf conversion as the device's run time reads it.  coredll's formatting
 * engine, FormatMessageW's scan of its inserts and the support library's length estimate all
 * read conversions through this one parser, so that they take the same arguments, of the same
 * kinds, from the same format: a format that two readers split differently would make one of
 * them take an integer for a text.
 *
 *   conversion := '%' flag* width? ('.' precision)? size* letter
 *   flag       := '-' | '+' | ' ' | '#' | '0'
 *   width      := '*' | digit+            (the value of '*' is the next int argument)
 *   precision  := '*' | digit*            ('.' alone is precision 0)
 *   size       := 'hh' | 'h' | 'll' | 'l' | 'w' | 'I64' | 'I32' | 'I' | 'z' | 't' | 'j' | 'L' | 'F' | 'N'
 *   letter     := d i o u x X (integer) | e E f g G a A (double) | p (pointer) | c C (character)
 *               | s S (text) | n (refused: it would write through an argument)
 *               | any other character, printed as itself, taking no argument
 *
 * Digit runs stop growing at nine digits.  Formatted output has a ceiling, kPrintfMaxLength
 * units: beyond it a growing output fails instead of taking gigabytes.
 */
#ifndef KP_PRINTFCONV_H
#define KP_PRINTFCONV_H

#include <cstddef>

namespace kp {

constexpr size_t kPrintfMaxLength = size_t{16} << 20;

enum class EPrintfSize { None, Char, Short, Long, Int64, Wide };

/* What a conversion takes from the arguments after its '*' values. */
enum class EPrintfArg { None, Int32, Int64, Double, Pointer, Text, Refused };

struct STPrintfDirective {
    bool fLeft = false;
    bool fPlus = false;
    bool fBlank = false;
    bool fAlt = false;
    bool fZero = false;
    bool fStarWidth = false;
    int nWidth = 0;
    bool fStarPrecision = false;
    int nPrecision = -1; /* -1: none given */
    EPrintfSize eSize = EPrintfSize::None;
    unsigned uLetter = 0; /* 0: the format ended inside the conversion */
};

template <class C>
int ReadPrintfNumber(const C *&p)
{
    int n = 0;
    while (*p >= '0' && *p <= '9') {
        if (n < 100000000)
            n = n * 10 + static_cast<int>(*p - '0');
        ++p;
    }
    return n;
}

/* Parses the conversion whose '%' is just before p; answers the position after its letter (or
 * the format's terminator when it ends first). */
template <class C>
const C *ParsePrintfDirective(const C *p, STPrintfDirective &directive)
{
    directive = STPrintfDirective();
    for (;; ++p) {
        if (*p == '-')
            directive.fLeft = true;
        else if (*p == '+')
            directive.fPlus = true;
        else if (*p == ' ')
            directive.fBlank = true;
        else if (*p == '#')
            directive.fAlt = true;
        else if (*p == '0')
            directive.fZero = true;
        else
            break;
    }
    if (*p == '*') {
        ++p;
        directive.fStarWidth = true;
    } else {
        directive.nWidth = ReadPrintfNumber(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            ++p;
            directive.fStarPrecision = true;
        } else {
            directive.nPrecision = ReadPrintfNumber(p);
        }
    }
    for (;;) {
        if (*p == 'h') {
            ++p;
            directive.eSize = EPrintfSize::Short;
            if (*p == 'h') {
                ++p;
                directive.eSize = EPrintfSize::Char;
            }
        } else if (*p == 'l') {
            ++p;
            directive.eSize = EPrintfSize::Long;
            if (*p == 'l') {
                ++p;
                directive.eSize = EPrintfSize::Int64;
            }
        } else if (*p == 'w') {
            ++p;
            directive.eSize = EPrintfSize::Wide;
        } else if (*p == 'I') {
            ++p;
            if (p[0] == '6' && p[1] == '4') {
                p += 2;
                directive.eSize = EPrintfSize::Int64;
            } else if (p[0] == '3' && p[1] == '2') {
                p += 2;
                directive.eSize = EPrintfSize::None;
            } else {
                directive.eSize = sizeof(void *) == 8 ? EPrintfSize::Int64 : EPrintfSize::None;
            }
        } else if (*p == 'z' || *p == 't' || *p == 'j') {
            ++p;
            directive.eSize = EPrintfSize::Int64;
        } else if (*p == 'L' || *p == 'F' || *p == 'N') {
            ++p; /* long double is a double on the device; far and near mean nothing */
        } else {
            break;
        }
    }
    directive.uLetter = static_cast<unsigned>(*p);
    return *p != 0 ? p + 1 : p;
}

inline bool IsPrintfIntegerLetter(unsigned c)
{
    return c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x' || c == 'X';
}

inline bool IsPrintfDoubleLetter(unsigned c)
{
    return c == 'e' || c == 'E' || c == 'f' || c == 'g' || c == 'G' || c == 'a' || c == 'A';
}

inline EPrintfArg PrintfArgOf(const STPrintfDirective &directive)
{
    const unsigned c = directive.uLetter;
    if (IsPrintfIntegerLetter(c))
        return directive.eSize == EPrintfSize::Int64 ? EPrintfArg::Int64 : EPrintfArg::Int32;
    if (IsPrintfDoubleLetter(c))
        return EPrintfArg::Double;
    if (c == 'c' || c == 'C')
        return EPrintfArg::Int32;
    if (c == 'p')
        return EPrintfArg::Pointer;
    if (c == 's' || c == 'S')
        return EPrintfArg::Text;
    if (c == 'n')
        return EPrintfArg::Refused;
    return EPrintfArg::None;
}

} // namespace kp

#endif /* KP_PRINTFCONV_H */
