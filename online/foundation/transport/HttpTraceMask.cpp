/*
 * Masking the credentials of a traced exchange (see HttpTraceMask.h).
 */
#include "HttpTraceMask.h"

#include "kpcrt.h"

#include <string>

namespace {

const char16_t kMask[] = u"********";

bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

/* Replaces the characters from 'from' up to the first stop character (or the end). */
size_t MaskValue(std::u16string &text, size_t from, const char16_t *pszStops)
{
    size_t end = text.find_first_of(pszStops, from);
    if (end == std::u16string::npos)
        end = text.size();
    text.replace(from, end - from, kMask);
    return from + (sizeof kMask / sizeof kMask[0] - 1);
}

/* A header line "Authorization :value": the value after the colon and its blanks. */
void MaskAuthorization(std::u16string &text, size_t lineStart)
{
    static const char16_t kName[] = u"Authorization";
    const size_t cchName = sizeof kName / sizeof kName[0] - 1;
    if (text.size() - lineStart < cchName || _wcsnicmp(text.c_str() + lineStart, kName, cchName) != 0)
        return;
    size_t p = lineStart + cchName;
    while (p < text.size() && (text[p] == u' ' || text[p] == u'\t'))
        ++p;
    if (p >= text.size() || text[p] != u':')
        return;
    ++p;
    while (p < text.size() && (text[p] == u' ' || text[p] == u'\t'))
        ++p;
    MaskValue(text, p, u"\r\n");
}

/* "key=" at position p (a line start, or a form field's start): its value masked. */
bool MaskKey(std::u16string &text, size_t p, const char16_t *pszKey, const char16_t *pszStops)
{
    size_t cch = wcslen(pszKey);
    if (text.compare(p, cch, pszKey) != 0 || p + cch >= text.size() || text[p + cch] != u'=')
        return false;
    MaskValue(text, p + cch + 1, pszStops);
    return true;
}

/* Whether p starts a line of the text, or the value of the request trace's "Headers : " or
 * "Data : " line (the first header line and the form body start there). */
bool StartsLine(const std::u16string &text, size_t p)
{
    if (p == 0 || IsLineEnd(text[p - 1]))
        return true;
    for (const std::u16string label : {u"Headers : ", u"Data : "}) {
        if (p < label.size() || text.compare(p - label.size(), label.size(), label) != 0)
            continue;
        size_t labelStart = p - label.size();
        if (labelStart == 0 || IsLineEnd(text[labelStart - 1]))
            return true;
    }
    return false;
}

} // namespace

void MaskHttpSecrets(CXWideBuffer &buffer)
{
    if (buffer.IsEmpty())
        return;
    std::u16string text(buffer.Text());
    for (size_t p = 0; p < text.size(); ++p) {
        bool bLineStart = StartsLine(text, p);
        bool bFieldStart = bLineStart || text[p - 1] == u'&';
        if (bLineStart) {
            MaskAuthorization(text, p);
            for (const char16_t *pszKey : {u"SID", u"LSID", u"Auth"})
                MaskKey(text, p, pszKey, u"\r\n");
        }
        if (bFieldStart)
            MaskKey(text, p, u"Passwd", u"&\r\n");
    }
    buffer.Assign(text.c_str());
}
