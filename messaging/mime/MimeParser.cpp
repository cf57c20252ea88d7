/*
 * The MIME reader: raw message text into the fields of a CXMimeMessage.
 *
 * The reader is lenient by design: header names are found by text search in an upper-case
 * copy of each header block (one copy per block serves all its lookups), the first occurrence
 * of a header wins, and nothing is ever reported.  It works on spans of the raw text: it never
 * writes into it and never stops at a NUL byte, so binary parts arrive whole and the raw text
 * is unchanged afterwards.
 *
 * Hostile text is bounded: multipart nesting is followed 100 levels deep (deeper entities are
 * skipped, so the stack stays small), at most 4,096 attachments are kept, and attachment names
 * are made unique through the counts of underscores each root name has taken (ParseRun)
 * instead of rescanning the part list, so 50,000 parts of one name cost linear time.  The
 * bodies are collected in growable strings and stored once at the end, a NUL in them as a
 * visible mark (U+FFFD in the text body, "?" in the 8-bit ones) so that nothing after it is
 * lost.
 */
#include "MimeMessage.h"

#include "MimeCodecs.h"
#include "NaturalCompare.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int kMaxNesting = 100;
constexpr size_t kMaxAttachments = 4096;
constexpr size_t npos = std::string_view::npos;

/* The first needle at or after from.  The text is searched in windows that double from 4 KB
 * (each overlapping the last by the needle's length less one), not in one call over all that
 * remains: a match near from then costs in proportion to its distance, not to the rest of the
 * text.  The C library's search is linear either way, but the sanitizers' checking of it reads
 * its whole range first, which made the walk along an 8 MB folded header quadratic there. */
size_t Find(std::string_view hay, std::string_view needle, size_t from = 0)
{
    if (from > hay.size() || needle.size() > hay.size() - from)
        return npos;
    if (needle.empty())
        return from;
    size_t window = std::max<size_t>(4096, 2 * needle.size());
    for (size_t at = from;;) {
        const size_t len = std::min(window, hay.size() - at);
        const void *p = memmem(hay.data() + at, len, needle.data(), needle.size());
        if (p)
            return static_cast<size_t>(static_cast<const char *>(p) - hay.data());
        if (at + len == hay.size())
            return npos;
        at += len - (needle.size() - 1);
        if (window < (size_t(1) << 40))
            window *= 2;
    }
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

/* A parameter value of NAME= style from pos.  A quoted value is a quoted string: it ends at the
 * first double quote that no backslash escapes, and each backslash stands for the character
 * after it ("q\\"uote.bin" is q"uote.bin, as writers escape a quote in a name).  A quote never
 * closed is skipped and the rest read as an unquoted value, which ends at CR, LF or ";". */
struct ParameterText {
    std::string value;
    bool bQuoted = false;
};

ParameterText ParameterValue(std::string_view text, size_t pos)
{
    ParameterText out;
    if (pos >= text.size())
        return out;
    if (text[pos] == '"') {
        size_t at = pos + 1;
        while (at < text.size() && text[at] != '"')
            at += text[at] == '\\' && at + 1 < text.size() ? 2 : 1;
        if (at < text.size()) {
            out.bQuoted = true;
            for (size_t i = pos + 1; i < at; ++i) {
                if (text[i] == '\\')
                    ++i;
                out.value += text[i];
            }
            return out;
        }
        ++pos;
    }
    size_t end = text.find_first_of("\r\n;", pos);
    end = end == npos ? text.size() : end;
    /* Blanks before the ";" or the line end are no part of a token ("a.txt ;" names a.txt). */
    while (end > pos && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    out.value.assign(text.substr(pos, end - pos));
    return out;
}

/* A byte of a percent-encoded value, or -1 when the two characters are no hexadecimal pair. */
int PercentByte(std::string_view text, size_t at)
{
    auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    if (at + 2 >= text.size())
        return -1;
    int hi = digit(text[at + 1]), lo = digit(text[at + 2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

void AppendConverted(std::u16string &out, std::string_view bytes, UINT uCodePage);

/*
 * A parameter in the extended form of a header value, UTF-16 (empty when it has none):
 *   NAME*=charset'language'percent-text
 *   NAME*0*=charset'language'percent-text; NAME*1*=percent-text; NAME*2="plain text" ...
 * Numbered pieces are joined in number order up to the first one missing; pieces marked with
 * a final "*" are percent-decoded, the others taken as they stand (quoted strings unquoted).
 * The bytes are read in the charset of the first piece (Windows-1252 for names the device
 * does not convert).  A value holding the name more than once keeps the first of each piece.
 */
std::u16string ExtendedParameter(std::string_view value, const char *pszName)
{
    constexpr size_t kMaxPieces = 256;
    std::string_view name(pszName);
    std::vector<std::pair<std::string, bool>> pieces; /* text, percent-encoded */
    std::vector<bool> seen;
    bool bSingle = false;
    std::string single;
    size_t at = 0;
    while (at < value.size()) {
        /* One parameter: skip to after the next ";" outside quotes. */
        size_t semi = at;
        bool bInQuotes = false;
        for (; semi < value.size(); ++semi) {
            char c = value[semi];
            if (bInQuotes && c == '\\') {
                ++semi;
                continue;
            }
            if (c == '"')
                bInQuotes = !bInQuotes;
            else if (c == ';' && !bInQuotes)
                break;
        }
        std::string_view param = value.substr(at, semi - at);
        at = semi + 1;
        size_t eq = param.find('=');
        if (eq == npos)
            continue;
        size_t b = 0, e = eq;
        while (b < e && (param[b] == ' ' || param[b] == '\t' || param[b] == '\r' || param[b] == '\n'))
            ++b;
        while (e > b && (param[e - 1] == ' ' || param[e - 1] == '\t'))
            --e;
        std::string key = MimeUpperCopy(param.substr(b, e - b));
        if (key.size() < name.size() + 1 || key.compare(0, name.size(), name) != 0 || key[name.size()] != '*')
            continue;
        std::string_view rest = std::string_view(key).substr(name.size() + 1);
        size_t v = eq + 1;
        while (v < param.size() && (param[v] == ' ' || param[v] == '\t'))
            ++v;
        ParameterText text = ParameterValue(param, v);
        if (rest.empty()) { /* NAME*= */
            if (!bSingle) {
                bSingle = true;
                single = text.value;
            }
            continue;
        }
        bool bEncoded = rest.back() == '*';
        if (bEncoded)
            rest.remove_suffix(1);
        if (rest.empty() || rest.size() > 3 || rest.find_first_not_of("0123456789") != npos ||
            (rest.size() > 1 && rest[0] == '0'))
            continue;
        size_t n = static_cast<size_t>(std::stoi(std::string(rest)));
        if (n >= kMaxPieces)
            continue;
        if (pieces.size() <= n) {
            pieces.resize(n + 1);
            seen.resize(n + 1);
        }
        if (seen[n])
            continue;
        seen[n] = true;
        pieces[n] = {text.value, bEncoded};
    }
    if (bSingle) {
        pieces.assign(1, {single, true});
        seen.assign(1, true);
    }
    if (seen.empty() || !seen[0])
        return {};
    std::string charset, bytes;
    for (size_t i = 0; i < pieces.size() && seen[i]; ++i) {
        std::string_view piece = pieces[i].first;
        if (i == 0 && pieces[i].second) {
            size_t q1 = piece.find('\'');
            size_t q2 = q1 == npos ? npos : piece.find('\'', q1 + 1);
            if (q2 != npos) {
                charset.assign(piece.substr(0, q1));
                piece.remove_prefix(q2 + 1);
            }
        }
        for (size_t k = 0; k < piece.size(); ++k) {
            int byte = pieces[i].second && piece[k] == '%' ? PercentByte(piece, k) : -1;
            if (byte < 0) {
                bytes += piece[k];
            } else {
                bytes += static_cast<char>(byte);
                k += 2;
            }
        }
    }
    std::u16string out;
    AppendConverted(out, bytes, CodePageFromCharsetName(charset.c_str(), static_cast<int>(charset.size())));
    return out;
}

/* Windows-1252 letters folded to accent-free capitals, as the comparisons of header words do. */
bool EqualsFolded(const CXWideBuffer &value, const char *pszWord)
{
    const WCHAR *p = value.Text() ? value.Text() : u"";
    for (; *p && *pszWord; ++p, ++pszWord) {
        if (*p > 0xFF || gabFoldCp1252[*p] != gabFoldCp1252[static_cast<BYTE>(*pszWord)])
            return false;
    }
    return !*p && !*pszWord;
}

/* A decimal number as _wtol reads it; false when the text holds no digit first. */
bool ReadNumber(const WCHAR *p, long *pn)
{
    if (!p)
        return false;
    while (*p == u' ' || *p == u'\t')
        ++p;
    bool bNegative = *p == u'-';
    if (*p == u'-' || *p == u'+')
        ++p;
    if (*p < u'0' || *p > u'9')
        return false;
    long n = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p)
        n = n < 100000000 ? n * 10 + (*p - u'0') : n;
    *pn = bNegative ? -n : n;
    return true;
}

void AppendConverted(std::u16string &out, std::string_view bytes, UINT uCodePage)
{
    if (bytes.empty() || bytes.size() > 0x7FFFFFF0)
        return;
    /* ASCII reads the same in Windows-1252 and UTF-8: widened directly, the common case. */
    if (uCodePage == 1252 || uCodePage == 65001) {
        size_t i = 0;
        while (i < bytes.size() && static_cast<BYTE>(bytes[i]) < 0x80)
            ++i;
        if (i == bytes.size()) {
            size_t nAt = out.size();
            out.resize(nAt + bytes.size());
            for (size_t k = 0; k < bytes.size(); ++k)
                out[nAt + k] = static_cast<char16_t>(bytes[k]);
            return;
        }
    }
    int n = static_cast<int>(bytes.size());
    int cch = MultiByteToWideChar(uCodePage, 0, bytes.data(), n, nullptr, 0);
    if (cch <= 0)
        return;
    size_t nOld = out.size();
    out.resize(nOld + static_cast<size_t>(cch));
    cch = MultiByteToWideChar(uCodePage, 0, bytes.data(), n, reinterpret_cast<WCHAR *>(&out[nOld]), cch);
    out.resize(nOld + static_cast<size_t>(cch > 0 ? cch : 0));
}

std::string To1252(const std::u16string &text)
{
    std::string out;
    if (text.empty() || text.size() > 0x7FFFFFF0)
        return out;
    int n = static_cast<int>(text.size());
    const WCHAR *p = reinterpret_cast<const WCHAR *>(text.data());
    int cb = WideCharToMultiByte(1252, 0, p, n, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return out;
    out.resize(static_cast<size_t>(cb));
    cb = WideCharToMultiByte(1252, 0, p, n, &out[0], cb, nullptr, nullptr);
    out.resize(static_cast<size_t>(cb > 0 ? cb : 0));
    return out;
}

/* Every LF not preceded by CR becomes CR LF. */
template <typename S> void MendLineEnds(S &text)
{
    size_t nBare = 0;
    for (size_t i = 0; i < text.size(); ++i)
        nBare += text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
    if (nBare == 0)
        return;
    S out;
    out.reserve(text.size() + nBare);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(text[i]);
    }
    text.swap(out);
}

bool HasBareLf(const std::u16string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            return true;
    }
    return false;
}

/* The charset parameter of a Content-Type value: a quoted value up to its closing quote, else
 * the text up to the first ";", blank or line break.  Only a quote that opens the value counts:
 * a quoted parameter after an unquoted charset ("charset=utf-8; format=\"flowed\"") is no part
 * of it, where taking the first pair of quotes anywhere read the text as charset "flowed". */
std::string CharsetParameter(std::string_view type)
{
    size_t at = Find(MimeUpperCopy(type), "CHARSET=");
    if (at == npos)
        return {};
    std::string_view value = type.substr(at + 8);
    if (!value.empty() && value[0] == '"') {
        size_t close = value.find('"', 1);
        if (close != npos)
            return std::string(value.substr(1, close - 1));
        value.remove_prefix(1);
    }
    return std::string(value.substr(0, value.find_first_of("; \t\r\n")));
}

/* The span of the upper-case copy that lies under a view into the text. */
std::string_view UpperSpan(std::string_view text, std::string_view upper, std::string_view part)
{
    if (part.empty() || part.data() < text.data() || part.data() + part.size() > text.data() + text.size())
        return {};
    return upper.substr(static_cast<size_t>(part.data() - text.data()), part.size());
}

const char16_t *Chars(const CXWideBuffer &b) { return reinterpret_cast<const char16_t *>(b.Text() ? b.Text() : u""); }

/* The addresses of a To or Cc value, each with its encoded words decoded.  The value is
 * unfolded as DecodeHeaderValue unfolds it and split (NextAddress) before any word is decoded:
 * a word's text is no part of the list's syntax, so a display name "a; b" or "x@y, z" written
 * as a word stays one address, where splitting the decoded text cut it at its ";", or at its
 * "," after the at sign, into addresses nobody wrote.  The split runs on the bytes widened one
 * to one, so each address narrows back to exactly its bytes; each goes to the caller as it is
 * found (no list of 200,000 of them is built first). */
template <typename Add> void ForEachDecodedAddress(std::string_view raw, Add add)
{
    if (raw.empty() || raw.size() >= 0x7FFFFFF0)
        return;
    size_t at = 0;
    if (raw.size() >= 2 && raw[0] == '\r' && raw[1] == '\n')
        at = 2;
    if (at < raw.size() && (raw[at] == ' ' || raw[at] == '\t'))
        ++at;
    std::u16string wide;
    wide.reserve(raw.size() - at);
    for (; at < raw.size(); ++at) {
        if (raw[at] == '\r' && at + 1 < raw.size() && raw[at + 1] == '\n') {
            ++at;
            continue;
        }
        wide += static_cast<char16_t>(static_cast<BYTE>(raw[at]));
    }
    CXWideBuffer address, decoded;
    const WCHAR *pszWide = reinterpret_cast<const WCHAR *>(wide.c_str());
    for (int nPos = 0; NextAddress(pszWide, &nPos, address);) {
        std::string bytes;
        for (int i = 0; i < address.Length(); ++i)
            bytes += static_cast<char>(address.CharAt(i));
        decoded.Clear();
        DecodeEncodedWords(bytes.data(), static_cast<int>(bytes.size()), decoded);
        add(decoded.Text());
    }
}

} // namespace

/* What one Parse call carries down to every entity: its arguments, the bodies being collected
 * and the attachment names already given. */
struct CXMimeMessage::ParseRun {
    std::string_view endMarker;
    IXMimeConversion *pConversion = nullptr;
    BOOL bHtmlInText = FALSE;
    std::u16string text;
    std::string html;
    std::string plain8;
    /* The names given so far, by family: a name is k underscores and a root that does not start
     * with one, and a repeat takes the fewest underscores, at least its own, that no earlier
     * name of its root holds.  Each root keeps the counts taken, each pointing past itself to
     * the next count to try (pointers shortened as they are followed), so a name is found in
     * near-constant time however the earlier names of its root were spelled: N names a.bin,
     * then N names "_" * j + "a.bin", once cost N tries each, every try a copy and a hash of a
     * name N characters long. */
    std::unordered_map<std::u16string, std::unordered_map<size_t, size_t>> taken;

    /* The unique form of a name (the name itself when free), now taken. */
    std::u16string TakeUniqueName(const std::u16string &name);
    void TakeName(const std::u16string &name) { (void)TakeUniqueName(name); }
};

std::u16string CXMimeMessage::ParseRun::TakeUniqueName(const std::u16string &name)
{
    size_t k0 = name.find_first_not_of(u'_');
    if (k0 == std::u16string::npos)
        k0 = name.size();
    std::unordered_map<size_t, size_t> &next = taken[name.substr(k0)];
    /* The first free count from k0: follow the pointers, then point every count passed to it. */
    size_t k = k0;
    for (auto it = next.find(k); it != next.end(); it = next.find(k))
        k = it->second;
    for (size_t j = k0; j != k;) {
        size_t &to = next[j];
        j = to;
        to = k;
    }
    next[k] = k + 1;
    return std::u16string(k, u'_') + name.substr(k0);
}

std::string MimeUpperCopy(std::string_view text)
{
    std::string upper(text);
    for (char &c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    }
    return upper;
}

/*
 * header := CRLF NAME ":" value { CRLF (SP | HTAB) more } CRLF
 */
std::string_view GetHeaderValue(std::string_view text, std::string_view upper, const char *pszName)
{
    std::string_view name(pszName ? pszName : "");
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    if (name.empty() || upper.size() != text.size())
        return {};
    std::string needle = "\r\n";
    needle.append(name.data(), name.size());
    /* The first header of the block counts first: it has no CR LF before it, and a search for
     * CR LF and the name alone would prefer a repeat of it further down. */
    size_t start;
    size_t at;
    if (StartsWith(upper, name))
        start = name.size();
    else if ((at = Find(upper, needle)) != npos)
        start = at + needle.size();
    else
        return {};
    size_t end = start;
    for (;;) {
        end = Find(text, "\r\n", end);
        if (end == npos)
            return {};
        if (end + 2 < text.size() && (text[end + 2] == ' ' || text[end + 2] == '\t')) {
            end += 2;
            continue;
        }
        break;
    }
    while (start < end && text[start] == ' ')
        ++start;
    return text.substr(start, end - start);
}

void GetDecodedHeaderValue(std::string_view text, std::string_view upper, const char *pszName, CXWideBuffer &value)
{
    value.Clear();
    std::string_view raw = GetHeaderValue(text, upper, pszName);
    if (!raw.empty() && raw.size() < 0x7FFFFFF0)
        DecodeHeaderValue(raw.data(), static_cast<int>(raw.size()), value);
}

size_t FindContentType(std::string_view upper)
{
    size_t at = Find(upper, "\r\nCONTENT-TYPE:");
    if (at != npos)
        return at + 2;
    return Find(upper, "CONTENT-TYPE:");
}

BOOL IsHtmlPart(std::string_view upper)
{
    size_t at = FindContentType(upper);
    return at != npos && Find(upper, "TEXT/HTML", at) != npos;
}

int CXMimeMessage::GetTransferEncoding(std::string_view upper)
{
    size_t at = Find(upper, "\r\nCONTENT-TRANSFER-ENCODING:");
    if (at == npos)
        at = Find(upper, "CONTENT-TRANSFER-ENCODING:");
    if (at == npos)
        return 4;
    size_t end = Find(upper, "\r\n", at + 2);
    std::string_view line = upper.substr(at, (end == npos ? upper.size() : end) - at);
    if (Find(line, "BASE64") != npos)
        return 1;
    if (Find(line, "QUOTED-PRINTABLE") != npos)
        return 2;
    return 4;
}

/*
 * boundary := CONTENT-TYPE: ... MULTIPART ... BOUNDARY[ ]= ["] { SP } value (CR | LF | '"' | ';')
 */
BOOL CXMimeMessage::GetBoundary(std::string_view text, std::string_view upper, std::string &boundary)
{
    boundary.clear();
    size_t at = FindContentType(upper);
    if (at == npos)
        return FALSE;
    at = Find(upper, "MULTIPART", at);
    if (at == npos)
        return FALSE;
    size_t value = Find(upper, "BOUNDARY=", at);
    if (value != npos) {
        value += 9;
    } else {
        value = Find(upper, "BOUNDARY =", at);
        if (value == npos)
            return FALSE;
        value += 10;
    }
    if (value < text.size() && text[value] == '"')
        ++value;
    while (value < text.size() && text[value] == ' ')
        ++value;
    size_t end = text.find_first_of("\r\n\";", value);
    if (end == npos)
        end = text.size();
    if (end <= value)
        return FALSE;
    try {
        boundary = "--";
        boundary.append(text.substr(value, end - value));
    } catch (const std::bad_alloc &) {
        boundary.clear();
        return FALSE;
    }
    return TRUE;
}

void CXMimeMessage::SetBoundaryFromHeaders(std::string_view text, std::string_view upper)
{
    std::string boundary;
    if (GetBoundary(text, upper, boundary))
        m_boundary.AssignN(boundary.data(), static_cast<int>(boundary.size()));
    else
        m_boundary.Clear();
}

/*
 * name := CONTENT-DISPOSITION: ... ATTACHMENT ... NAME= value
 *       | CONTENT-TYPE: ... NAME= value        (when the first gives none, or NONAME)
 */
void CXMimeMessage::GetAttachmentName(std::string_view text, std::string_view upper, CXWideBuffer &name)
{
    name.Clear();
    ParameterText raw;
    bool bNoName = false;
    auto isNoName = [](const std::string &v) { return v.size() == 6 && MimeUpperCopy(v) == "NONAME"; };
    /* Each header's parameters are searched in its own value: searched on to the end of the
     * block, "NAME=" was found in a later header ("Content-Description: name=evil.exe" named a
     * part whose disposition gave no name, a Content-Type after the disposition outranked its
     * extended file name). */
    std::string_view disposition = GetHeaderValue(text, upper, "CONTENT-DISPOSITION:");
    std::string_view dispositionUpper = UpperSpan(text, upper, disposition);
    size_t at = Find(dispositionUpper, "ATTACHMENT");
    if (at != npos) {
        size_t value = Find(dispositionUpper, "NAME=", at);
        if (value != npos)
            raw = ParameterValue(disposition, value + 5);
        else
            bNoName = true;
        /* Without a plain name, the extended form of the disposition's own parameters. */
        if (raw.value.empty() || isNoName(raw.value)) {
            std::u16string extended = ExtendedParameter(disposition, "FILENAME");
            if (extended.empty())
                extended = ExtendedParameter(disposition, "NAME");
            if (!extended.empty()) {
                name.AssignN(reinterpret_cast<const WCHAR *>(extended.data()), static_cast<int>(extended.size()));
                return;
            }
        }
    }
    if (raw.value.empty() || isNoName(raw.value)) {
        std::string_view type = GetHeaderValue(text, upper, "CONTENT-TYPE:");
        size_t value = Find(UpperSpan(text, upper, type), "NAME=");
        if (value != npos) {
            ParameterText found = ParameterValue(type, value + 5);
            if (!found.value.empty()) {
                raw = found;
                bNoName = false;
            }
        }
        if (raw.value.empty() || isNoName(raw.value)) {
            std::u16string extended = ExtendedParameter(type, "NAME");
            if (!extended.empty()) {
                name.AssignN(reinterpret_cast<const WCHAR *>(extended.data()), static_cast<int>(extended.size()));
                return;
            }
        }
    }
    /* Any other disposition (an inline picture) that names its file gives that name, as other
     * readers take it, rather than the part's bytes read as text. */
    if (at == npos && raw.value.empty()) {
        size_t value = Find(dispositionUpper, "NAME=");
        if (value != npos)
            raw = ParameterValue(disposition, value + 5);
        if (raw.value.empty()) {
            std::u16string extended = ExtendedParameter(disposition, "FILENAME");
            if (extended.empty())
                extended = ExtendedParameter(disposition, "NAME");
            if (!extended.empty()) {
                name.AssignN(reinterpret_cast<const WCHAR *>(extended.data()), static_cast<int>(extended.size()));
                return;
            }
        }
    }
    if (raw.value.empty() && bNoName)
        raw.value = "NONAME";
    if (raw.value.empty())
        return;
    /* An unquoted value stops at a double quote; a quoted one may hold escaped quotes. */
    if (!raw.bQuoted) {
        if (raw.value.front() == '"')
            raw.value.erase(0, 1);
        size_t quote = raw.value.find('"');
        if (quote != npos)
            raw.value.resize(quote);
    }
    if (!raw.value.empty() && raw.value.size() < 0x7FFFFFF0)
        DecodeHeaderValue(raw.value.data(), static_cast<int>(raw.value.size()), name);
}

BOOL CXMimeMessage::ParseHeaders(const char *pText, DWORD cch)
{
    std::string_view text(pText ? pText : "", pText ? cch : 0);
    std::string upper;
    try {
        upper = MimeUpperCopy(text);
    } catch (const std::bad_alloc &) {
        return TRUE;
    }
    CXWideBuffer value;
    GetDecodedHeaderValue(text, upper, "FROM: ", m_from);
    GetDecodedHeaderValue(text, upper, "REPLY-TO: ", m_replyTo);
    if (m_replyTo.IsEmpty())
        GetDecodedHeaderValue(text, upper, "RETURN-PATH: ", m_replyTo);

    ClearTo();
    ForEachDecodedAddress(GetHeaderValue(text, upper, "TO: "), [this](const WCHAR *psz) { AddTo(psz); });
    ClearCc();
    ForEachDecodedAddress(GetHeaderValue(text, upper, "CC: "), [this](const WCHAR *psz) { AddCc(psz); });

    GetDecodedHeaderValue(text, upper, "SUBJECT: ", m_subject);
    std::string_view raw = GetHeaderValue(text, upper, "DATE: ");
    m_date.AssignN(raw.data(), static_cast<int>(raw.size()));

    m_nImportance = 100;
    GetDecodedHeaderValue(text, upper, "X-PRIORITY: ", value);
    if (!value.IsEmpty()) {
        long n = 0;
        if (ReadNumber(value.Text(), &n)) {
            if (n == 1 || n == 2 || n < 0)
                m_nImportance = 200;
            else if (n >= 4)
                m_nImportance = 0;
        }
    } else {
        GetDecodedHeaderValue(text, upper, "X-MSMAIL-PRIORITY: ", value);
        if (value.IsEmpty())
            GetDecodedHeaderValue(text, upper, "IMPORTANCE: ", value);
        if (EqualsFolded(value, "Low"))
            m_nImportance = 0;
        else if (EqualsFolded(value, "High"))
            m_nImportance = 200;
    }

    GetDecodedHeaderValue(text, upper, "RETURN-RECEIPT-TO: ", value);
    m_bReturnReceipt = !value.IsEmpty();
    GetDecodedHeaderValue(text, upper, "DISPOSITION-NOTIFICATION-TO: ", value);
    m_bDispositionNotification = !value.IsEmpty();

    GetDecodedHeaderValue(text, upper, "SENSITIVITY: ", value);
    m_nSensitivity = EqualsFolded(value, "Personal") ? 1
                     : EqualsFolded(value, "Private") ? 2
                     : EqualsFolded(value, "Company-Confidential") ? 3
                                                                     : 0;

    GetDecodedHeaderValue(text, upper, "KEYWORDS: ", m_keywords);
    raw = GetHeaderValue(text, upper, "MESSAGE-ID: ");
    m_messageId.AssignN(raw.data(), static_cast<int>(raw.size()));
    raw = GetHeaderValue(text, upper, "REFERENCES: ");
    m_references.AssignN(raw.data(), static_cast<int>(raw.size()));
    SetBoundaryFromHeaders(text, upper);
    return TRUE;
}

BOOL CXMimeMessage::ParseHeadersOnly()
{
    m_textBody.Clear();
    m_htmlBody.Clear();
    m_plainBody8.Clear();
    std::string_view raw(reinterpret_cast<const char *>(m_pRaw ? m_pRaw : reinterpret_cast<const BYTE *>("")),
                         m_cbRaw);
    size_t blank = Find(raw, "\r\n\r\n");
    if (blank == npos)
        return TRUE;
    return ParseHeaders(raw.data(), static_cast<DWORD>(blank + 2));
}

void CXMimeMessage::Parse(const char *pszEndMarker, IXMimeConversion *pConversion, BOOL bHtmlInText, DWORD)
{
    m_textBody.Clear();
    m_htmlBody.Clear();
    m_plainBody8.Clear();
    std::string_view raw(reinterpret_cast<const char *>(m_pRaw ? m_pRaw : reinterpret_cast<const BYTE *>("")),
                         m_cbRaw);
    try {
        ParseRun run;
        run.endMarker = pszEndMarker ? pszEndMarker : "";
        run.pConversion = pConversion;
        run.bHtmlInText = bHtmlInText;
        for (const CXMimePart *pPart : m_parts)
            run.TakeName(Chars(pPart->m_fileName));

        size_t blank = Find(raw, "\r\n\r\n");
        if (blank == npos) {
            AppendConverted(run.text, raw, 1252);
        } else {
            ParseHeaders(raw.data(), static_cast<DWORD>(blank + 2));
            std::string boundary(m_boundary.Text() ? m_boundary.Text() : "");
            if (boundary.empty())
                run.pConversion = nullptr; /* a single entity is read without it */
            ParseParts(run, raw, boundary, 1);
        }
        if (HasBareLf(run.text)) {
            MendLineEnds(run.plain8);
            MendLineEnds(run.text);
        }
        /* The bodies are kept as terminated texts, which a NUL would end there with every
         * part after it; a NUL a part decodes to (an "=00", a UTF-16 part read as 8-bit
         * text) becomes a visible mark instead: U+FFFD in the text body, "?" in the 8-bit
         * ones, whose charset is the part's own. */
        std::replace(run.text.begin(), run.text.end(), u'\0', u'\xFFFD');
        std::replace(run.html.begin(), run.html.end(), '\0', '?');
        std::replace(run.plain8.begin(), run.plain8.end(), '\0', '?');
        if (run.text.size() < 0x7FFFFFF0)
            m_textBody.AssignN(reinterpret_cast<const WCHAR *>(run.text.data()), static_cast<int>(run.text.size()));
        if (run.html.size() < 0x7FFFFFF0)
            m_htmlBody.AssignN(run.html.data(), static_cast<int>(run.html.size()));
        if (run.plain8.size() < 0x7FFFFFF0)
            m_plainBody8.AssignN(run.plain8.data(), static_cast<int>(run.plain8.size()));
    } catch (const std::bad_alloc &) {
        /* What was read before the heap refused stays; the bodies stay empty. */
    }
}

void CXMimeMessage::ParseParts(ParseRun &run, std::string_view text, const std::string &boundary, int nLevel)
{
    if (!run.endMarker.empty()) {
        size_t at = Find(text, run.endMarker);
        if (at != npos)
            text = text.substr(0, at);
    }
    if (!boundary.empty()) {
        if (nLevel <= kMaxNesting)
            ParseMultipart(run, text, boundary, nLevel);
        return;
    }
    BOOL bAttachment = FALSE;
    ExtractParts(run, text, nLevel, &bAttachment);
}

/*
 * multipart := preamble { boundary part CRLF } boundary "--" epilogue
 */
void CXMimeMessage::ParseMultipart(ParseRun &run, std::string_view text, const std::string &boundary, int nLevel)
{
    size_t at = Find(text, boundary);
    while (at != npos) {
        size_t start = at + boundary.size();
        size_t next = Find(text, boundary, start);
        size_t end = next == npos ? text.size() : next;
        if (next != npos && end >= start + 2 && text[end - 2] == '\r' && text[end - 1] == '\n')
            end -= 2;
        BOOL bAttachment = FALSE;
        ExtractParts(run, text.substr(start, end - start), nLevel, &bAttachment);
        if (next == npos || StartsWith(text.substr(next + boundary.size()), "--"))
            break;
        at = next;
    }
}

/*
 * entity := header-block CRLF body
 */
void CXMimeMessage::ExtractParts(ParseRun &run, std::string_view text, int nLevel, BOOL *pbAttachment)
{
    *pbAttachment = FALSE;
    size_t blank = Find(text, "\r\n\r\n");
    if (blank == npos)
        return;
    std::string_view headers = text.substr(0, blank + 2);
    std::string_view bodyText = text.substr(blank + 4);
    std::string upper = MimeUpperCopy(headers);

    std::string boundary;
    if (GetBoundary(headers, upper, boundary)) {
        ParseParts(run, text, boundary, nLevel + 1); /* skipped beyond the nesting bound */
        return;
    }

    auto *pPart = new (std::nothrow) CXMimeAttachmentPart(nullptr, nullptr, nullptr, FALSE);
    if (!pPart)
        return;
    std::string_view raw = GetHeaderValue(headers, upper, "CONTENT-ID:");
    pPart->SetContentId(std::string(raw).c_str());
    GetDecodedHeaderValue(headers, upper, "CONTENT-DESCRIPTION:", pPart->m_description);
    std::string_view type = GetHeaderValue(headers, upper, "CONTENT-TYPE:");
    pPart->SetCustomType(std::string(type).c_str());

    std::string charset = CharsetParameter(type);

    DWORD cchBody = bodyText.size() < 0xFFFFFFF0 ? static_cast<DWORD>(bodyText.size()) : 0;
    switch (GetTransferEncoding(upper)) {
    case 1:
        pPart->SetBodyFromBase64(bodyText.data(), cchBody);
        break;
    case 2:
        pPart->SetBodyFromQuotedPrintable(bodyText.data(), cchBody);
        break;
    default:
        pPart->SetBody(reinterpret_cast<const BYTE *>(bodyText.data()), cchBody);
        break;
    }
    std::string_view body(reinterpret_cast<const char *>(pPart->m_pBody ? pPart->m_pBody
                                                                        : reinterpret_cast<const BYTE *>("")),
                          pPart->m_cbBody);

    CXWideBuffer name;
    GetAttachmentName(headers, upper, name);
    if (name.IsEmpty() && !pPart->m_contentId.IsEmpty())
        name.AssignAnsi(pPart->m_contentId.Text(), -1, 1252);
    if (name.IsEmpty()) {
        if (type == "message/rfc822") {
            name.Format(u"NoName%d.eml", AttachmentNameCount());
            std::string bodyUpper = MimeUpperCopy(body);
            CXWideBuffer subject;
            GetDecodedHeaderValue(body, bodyUpper, "SUBJECT: ", subject);
            if (!subject.IsEmpty()) {
                for (int i = 0; i < subject.Length(); ++i) {
                    if (std::strchr("\\/:*?\"<>|", subject.CharAt(i) < 128 ? static_cast<char>(subject.CharAt(i)) : 'a'))
                        subject.SetAt(i, u'_');
                }
                subject.Append(u".eml");
                name.TakeFrom(subject);
            }
        } else if (type.size() == 23 && MimeUpperCopy(type) == "MESSAGE/DELIVERY-STATUS") {
            name.Format(u"DeliveryStatus%d.txt", AttachmentNameCount());
        }
    }

    if (name.IsEmpty()) {
        /* A text part: its text joins the bodies, the part itself is not kept. */
        UINT uCodePage = CodePageFromCharsetName(charset.c_str(), static_cast<int>(charset.size()));
        std::u16string utf16;
        AppendConverted(utf16, body, uCodePage);
        std::string bytes(body);
        if (run.pConversion && uCodePage != 1252 && run.pConversion->KeepAsWindows1252())
            bytes = To1252(utf16);
        if (IsHtmlPart(upper)) {
            run.html += bytes;
            if (run.bHtmlInText) {
                if (!run.text.empty())
                    run.text += u"\r\n";
                run.text += utf16;
            }
        } else {
            run.text += utf16;
            run.plain8 += bytes;
        }
        delete pPart;
        return;
    }

    if (m_parts.size() >= kMaxAttachments) {
        delete pPart;
        return;
    }
    std::u16string unique = run.TakeUniqueName(Chars(name));
    pPart->m_fileName.AssignN(reinterpret_cast<const WCHAR *>(unique.data()), static_cast<int>(unique.size()));
    if (!AddAttachmentName(pPart->m_fileName.Text())) {
        delete pPart;
        return;
    }
    if (!AddPart(pPart)) {
        RemoveAttachmentName(reinterpret_cast<const WCHAR *>(unique.c_str()));
        return;
    }
    *pbAttachment = TRUE;
}
