/*
 * Reader of the stand-in machine's launch report, for tests and driver programs.
 *
 * The machine writes what the launcher handed it as UTF-8 lines (see LaunchReport.cpp): a
 * word naming the call or event, then "key=value" fields separated by one blank.  A value is
 * either a bare word (a number, "null", "hex:..." bytes) or a text in double quotes with the
 * escapes \\ \" \r \n \t \xHH (a byte) and \uHHHH (a UTF-16 unit that is no character on its
 * own).  This header turns the text back into lines and fields; it keeps no state.
 */
#ifndef KP_KPVMREPORT_H
#define KP_KPVMREPORT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct KpVmReportLine {
    std::string what;
    std::vector<std::pair<std::string, std::string>> fields;

    bool Has(const std::string &key) const
    {
        for (const auto &f : fields)
            if (f.first == key)
                return true;
        return false;
    }

    /* The value of a field, or the empty text when the line has none. */
    std::string Get(const std::string &key) const
    {
        for (const auto &f : fields)
            if (f.first == key)
                return f.second;
        return std::string();
    }
};

namespace kpvmreport {

inline void AppendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

inline int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* value := '"' { char | escape } '"' ; answers the position after the closing quote, or npos. */
inline size_t ReadQuoted(const std::string &line, size_t i, std::string &out)
{
    for (++i; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"')
            return i + 1;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= line.size())
            return std::string::npos;
        char e = line[i];
        if (e == 'r' || e == 'n' || e == 't') {
            out += e == 'r' ? '\r' : e == 'n' ? '\n' : '\t';
        } else if (e == 'x' || e == 'u') {
            size_t width = e == 'x' ? 2 : 4;
            uint32_t v = 0;
            for (size_t k = 0; k < width; ++k) {
                if (i + 1 >= line.size() || HexDigit(line[i + 1]) < 0)
                    return std::string::npos;
                v = v * 16 + static_cast<uint32_t>(HexDigit(line[++i]));
            }
            if (e == 'x')
                out += static_cast<char>(v);
            else
                AppendUtf8(out, v);
        } else {
            out += e;
        }
    }
    return std::string::npos;
}

} // namespace kpvmreport

/* line := word { ' ' key '=' value } ; a line that does not follow it is kept with the fields
 * read so far. */
inline KpVmReportLine KpVmParseReportLine(const std::string &line)
{
    KpVmReportLine out;
    size_t i = line.find(' ');
    out.what = line.substr(0, i);
    while (i != std::string::npos && i < line.size()) {
        ++i;
        size_t eq = line.find('=', i);
        if (eq == std::string::npos)
            break;
        std::string key = line.substr(i, eq - i);
        std::string value;
        if (eq + 1 < line.size() && line[eq + 1] == '"') {
            i = kpvmreport::ReadQuoted(line, eq + 1, value);
        } else {
            i = line.find(' ', eq + 1);
            value = line.substr(eq + 1, i == std::string::npos ? std::string::npos : i - eq - 1);
        }
        out.fields.emplace_back(key, value);
    }
    return out;
}

inline std::vector<KpVmReportLine> KpVmParseReport(const std::string &text)
{
    std::vector<KpVmReportLine> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(KpVmParseReportLine(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

/* The lines of one kind, in report order. */
inline std::vector<KpVmReportLine> KpVmReportLines(const std::vector<KpVmReportLine> &lines, const std::string &what)
{
    std::vector<KpVmReportLine> out;
    for (const auto &line : lines)
        if (line.what == what)
            out.push_back(line);
    return out;
}

/* UTF-8 of a UTF-16 text, for comparing texts the machine reported (lone surrogates as the
 * report escapes them would decode: their own three-byte form). */
inline std::string KpVmUtf8(const std::u16string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        kpvmreport::AppendUtf8(out, c);
    }
    return out;
}

/* "hex:..." of some bytes, as the report writes a byte block. */
inline std::string KpVmHex(const void *pv, size_t cb)
{
    static const char kDigits[] = "0123456789abcdef";
    const auto *p = static_cast<const unsigned char *>(pv);
    std::string out = "hex:";
    for (size_t i = 0; i < cb; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

#endif /* KP_KPVMREPORT_H */
