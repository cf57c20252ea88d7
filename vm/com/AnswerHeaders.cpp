/*
 * The answer header checks of the "HTTP" object (see AnswerHeaders.h).
 */
#include "AnswerHeaders.h"

#include <algorithm>
#include <cstring>

namespace {

bool bBlank(char c) { return c == ' ' || c == '\t'; }

/* The line without its line end. */
std::string WithoutLineEnd(const char *p, size_t cb)
{
    while (cb > 0 && (p[cb - 1] == '\n' || p[cb - 1] == '\r'))
        --cb;
    return std::string(p, cb);
}

std::string Trimmed(const std::string &text)
{
    size_t start = 0, end = text.size();
    while (start < end && bBlank(text[start]))
        ++start;
    while (end > start && bBlank(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

/* Whether the line names that field (lower case), colon right after the name as libcurl
 * expects it; *pValue is then the text after the colon. */
bool bIsField(const std::string &line, const char *pszName, std::string *pValue)
{
    const size_t n = std::strlen(pszName);
    if (line.size() <= n || line[n] != ':')
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != pszName[i])
            return false;
    }
    *pValue = line.substr(n + 1);
    return true;
}

} // namespace

void CXAnswerHeaderCheck::Reset()
{
    m_cbTaken = 0;
    m_length.clear();
    m_bLengthLine = false;
}

EHeaderVerdict CXAnswerHeaderCheck::Take(const char *p, size_t cb)
{
    if (cb > m_cbMax - m_cbTaken)
        return EHeaderVerdict::TooLarge;
    m_cbTaken += cb;
    const std::string line = WithoutLineEnd(p, cb);
    /* Each status line starts an answer: an interim answer's length is not the final one's. */
    if (line.compare(0, 5, "HTTP/") == 0) {
        m_length.clear();
        m_bLengthLine = false;
        return EHeaderVerdict::Taken;
    }
    /* A folded line continues the one before: a length continued there is no one number. */
    if (!line.empty() && bBlank(line[0])) {
        if (m_bLengthLine && !Trimmed(line).empty())
            return EHeaderVerdict::LengthsDisagree;
        return EHeaderVerdict::Taken;
    }
    std::string value;
    m_bLengthLine = bIsField(line, "content-length", &value);
    return m_bLengthLine ? TakeLength(value) : EHeaderVerdict::Taken;
}

/* Every member of the value (a list when it holds commas) must be the number already seen,
 * or the first one. */
EHeaderVerdict CXAnswerHeaderCheck::TakeLength(const std::string &value)
{
    size_t start = 0;
    for (;;) {
        size_t comma = value.find(',', start);
        std::string member = Trimmed(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (member.empty() || member.find_first_not_of("0123456789") != std::string::npos)
            return EHeaderVerdict::LengthsDisagree;
        member.erase(0, std::min(member.find_first_not_of('0'), member.size() - 1));
        if (m_length.empty())
            m_length = member;
        else if (member != m_length)
            return EHeaderVerdict::LengthsDisagree;
        if (comma == std::string::npos)
            return EHeaderVerdict::Taken;
        start = comma + 1;
    }
}
