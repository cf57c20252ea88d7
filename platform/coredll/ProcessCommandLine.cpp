/*
 * Splitting and joining command lines with the Windows rules (see ProcessCommandLine.h).  The
 * splitter is a small state machine over UTF-16 units: outside an argument, inside one, and
 * inside a quoted part of one.
 */
#include "ProcessCommandLine.h"

namespace kp {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

} // namespace

// Each pass of the outer loop skips blanks and builds one argument. Quotes may open and close in
// the middle of a word, so a"b c"d gives ab cd, and a quote left open runs to the end of the line.
std::vector<std::u16string> SplitCommandLine(const std::u16string &line)
{
    std::vector<std::u16string> args;
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::u16string arg;
        bool fQuoted = false;
        while (i < n && (fQuoted || !IsBlank(line[i]))) {
            char16_t c = line[i];
            if (c == u'\\') {
                size_t cSlashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++cSlashes;
                    ++i;
                }
                // Backslashes are special only before a quote. Three and a quote give one
                // backslash and a literal quote; four give two, and the quote stays unread so that
                // the next pass toggles fQuoted.
                if (i < n && line[i] == u'"') {
                    arg.append(cSlashes / 2, u'\\');
                    if (cSlashes % 2 == 1) { // an escaped quote
                        arg.push_back(u'"');
                        ++i;
                    }
                } else {
                    arg.append(cSlashes, u'\\');
                }
                continue;
            }
            if (c == u'"') {
                if (fQuoted && i + 1 < n && line[i + 1] == u'"') { // "" inside quotes: one quote
                    arg.push_back(u'"');
                    i += 2;
                    continue;
                }
                fQuoted = !fQuoted;
                ++i;
                continue;
            }
            arg.push_back(c);
            ++i;
        }
        // Pushed even when empty, so "" on the line counts as an argument.
        args.push_back(std::move(arg));
    }
    return args;
}

// Quotes and escapes so that SplitCommandLine gives back the same arguments.
std::u16string JoinCommandLine(const std::vector<std::u16string> &args)
{
    std::u16string line;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::u16string &arg = args[k];
        if (k > 0)
            line.push_back(u' ');
        // An empty argument needs quotes, or it would vanish among the blanks.
        bool fQuote = arg.empty() || arg.find_first_of(u" \t\"") != std::u16string::npos;
        if (!fQuote) {
            line += arg;
            continue;
        }
        line.push_back(u'"');
        size_t cSlashes = 0;
        for (char16_t c : arg) {
            if (c == u'\\') {
                ++cSlashes;
                continue;
            }
            if (c == u'"') { // the backslashes before a quote are doubled, and the quote escaped
                // One backslash before a quote becomes three: two for itself, one for the quote.
                line.append(2 * cSlashes + 1, u'\\');
            } else {
                line.append(cSlashes, u'\\');
            }
            cSlashes = 0;
            line.push_back(c);
        }
        // Undoubled, a final backslash would escape the closing quote and the argument would run
        // on into the next.
        line.append(2 * cSlashes, u'\\'); // before the closing quote
        line.push_back(u'"');
    }
    return line;
}

// Backslashes are ordinary characters here, unlike in SplitCommandLine: a quoted word ends at the
// next quote, even after a backslash.
std::u16string TakeProgramWord(const std::u16string &line, std::u16string *pRest)
{
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    std::u16string word;
    if (i < line.size() && line[i] == u'"') {
        size_t end = line.find(u'"', i + 1);
        if (end == std::u16string::npos)
            end = line.size();
        word = line.substr(i + 1, end - i - 1);
        // Without a closing quote i stays at the line's size, where substr still gives an empty
        // rest.
        i = end < line.size() ? end + 1 : end;
    } else {
        size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        word = line.substr(start, i - start);
    }
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    if (pRest != nullptr)
        *pRest = line.substr(i);
    return word;
}

} // namespace kp
