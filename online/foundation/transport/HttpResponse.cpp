/*
 * The answer object and its readers (see HttpResponse.h).
 */
#include "HttpResponse.h"

#include "FrameworkXml.h"
#include "GglDesc.h"
#include "HttpAnswerText.h"
#include "HttpTables.h"
#include "MessageText.h"
#include "kpcrt.h"
#include "vmvalue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps one answer as its header text and a typed body, where type 0 means no body, and interprets
// them anew at each request. The feed path runs from GetFeedDocument to GetXmlDocument, which
// checks the status, decodes a binary body by its charset and parses it; the root's name is tested
// last. XML failures are recorded only in an error that is still clear, whereas a wrong status
// replaces what the error held.
enum : DWORD { MSG_HTTP_STATUS = 5870 };

namespace {

// Changes A to Z alone and ignores the locale, so charset names compare the same on every system.
std::string LowerAscii(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

/* The value of the "charset" parameter of a Content-Type value, lower case; "" without one. */
std::string HeaderCharset(const WCHAR *pszType)
{
    std::string type;
    // A unit outside ASCII becomes "?", so it can't be cut down to a byte that looks like a letter
    // or separator.
    for (const WCHAR *p = pszType; p && *p; ++p)
        type += *p < 0x80 ? char(*p) : '?';
    type = LowerAscii(type);
    // Each ";" opens a parameter, and the first well-formed charset wins: 'text/xml;
    // Charset="ISO-8859-1"' gives "iso-8859-1".
    for (size_t at = type.find(';'); at != std::string::npos; at = type.find(';', at + 1)) {
        size_t i = type.find_first_not_of(" \t", at + 1);
        // This compares just the first seven characters; the test for "=" below turns away longer
        // names such as "charsets".
        if (i == std::string::npos || type.compare(i, 7, "charset") != 0)
            continue;
        i = type.find_first_not_of(" \t", i + 7);
        if (i == std::string::npos || type[i] != '=')
            continue;
        i = type.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos)
            return std::string();
        const char quote = type[i] == '"' || type[i] == '\'' ? type[i] : 0;
        const size_t start = quote ? i + 1 : i;
        // A quoted value may hold blanks and ";" and ends at the same quote; if that is missing,
        // the rest of the text is taken.
        const size_t end = quote ? type.find(quote, start) : type.find_first_of(" \t;", start);
        return type.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return std::string();
}

/* The encoding an XML declaration at the start of the bytes names, lower case; "" without one. */
std::string DeclaredEncoding(const std::string &bytes)
{
    // The declaration has to be the very first bytes; after a blank or a byte order mark it counts
    // as absent.
    if (bytes.compare(0, 5, "<?xml") != 0)
        return std::string();
    // Cut at "?>" so that the word "encoding" in the document's content is not taken for the
    // declaration's.
    const std::string head = bytes.substr(0, bytes.find("?>"));
    const size_t at = head.find("encoding");
    if (at == std::string::npos)
        return std::string();
    size_t i = head.find_first_not_of(" \t\r\n", at + 8);
    if (i == std::string::npos || head[i] != '=')
        return std::string();
    i = head.find_first_not_of(" \t\r\n", i + 1);
    if (i == std::string::npos || (head[i] != '"' && head[i] != '\''))
        return std::string();
    const size_t end = head.find(head[i], i + 1);
    return end == std::string::npos ? std::string() : LowerAscii(head.substr(i + 1, end - i - 1));
}

// CHARSET_UNKNOWN must be tested before any conversion, because Windows takes code page 0 as the
// system's ANSI page.
enum : UINT { CHARSET_UTF8 = CP_UTF8, CHARSET_LATIN1 = 28591, CHARSET_UNKNOWN = 0 };

/* The code page of a charset name; the UTF-8 reading for UTF-8, ASCII and no name at all. */
UINT CharsetCodePage(const std::string &name)
{
    if (name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii")
        return CHARSET_UTF8;
    if (name == "iso-8859-1" || name == "iso_8859-1" || name == "latin1" || name == "latin-1" || name == "l1" ||
        name == "iso8859-1")
        return CHARSET_LATIN1;
    if (name == "cp1252")
        return 1252;
    // "windows-1252" has "5" at index 10 and "2" at index 11, which gives 1250 + 2 = 1252; the
    // range accepted is 1250 to 1258.
    if (name.size() == 12 && name.compare(0, 10, "windows-12") == 0 && name[10] == '5' && name[11] >= '0' &&
        name[11] <= '8')
        return UINT(1250 + (name[11] - '0'));
    // At most two characters may follow the prefix: "iso-8859-15" gives 28590 + 15 = 28605.
    // Comparing with to_string refuses forms such as "02" or "2x", which atoi would accept; 12 is
    // left out because the standard has no such part.
    if (name.compare(0, 9, "iso-8859-") == 0 && name.size() <= 11) {
        const int n = std::atoi(name.c_str() + 9);
        if (n >= 2 && n <= 16 && n != 12 && std::to_string(n) == name.substr(9))
            return UINT(28590 + n);
    }
    return CHARSET_UNKNOWN;
}

} // namespace

void CXHttpResponse::Clear()
{
    m_headers.Clear();
    m_body.Release();
    m_wBodyType = 0;
}

// The body is moved from, so the caller should not count on its content afterwards.
void CXHttpResponse::TakeBody(CXSharedString &body, WORD wType)
{
    m_body = std::move(body);
    m_wBodyType = wType;
}

void CXHttpResponse::SetBodyBytes(const void *pData, DWORD cb, WORD wType)
{
    m_body.AssignRaw(pData, int(cb));
    m_wBodyType = wType;
}

int CXHttpResponse::GetStatusCode() const
{
    if (m_headers.IsEmpty())
        return -1;
    return nHttpStatusOfHeaders(m_headers.Text());
}

BOOL CXHttpResponse::GetLocation(CXWideBuffer &out) const
{
    if (m_headers.Length() < 2)
        return FALSE;
    return bHttpLocationOfHeaders(m_headers.Text(), out);
}

BOOL CXHttpResponse::GetHeader(const WCHAR *pszName, CXWideBuffer &out) const
{
    return bHttpHeaderValue(m_headers.Text(), pszName, out);
}

std::vector<std::u16string> CXHttpResponse::GetMediaTypes() const
{
    std::vector<std::u16string> types = HttpHeaderValues(m_headers.Text(), u"Content-Type");
    for (std::u16string &type : types) {
        // Without a ";" find gives npos and min keeps the full length; "Text/XML ; charset=x" ends
        // as "text/xml".
        type.resize(std::min(type.find(u';'), type.size()));
        while (!type.empty() && (type.back() == u' ' || type.back() == u'\t'))
            type.pop_back();
        for (char16_t &c : type)
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
    }
    return types;
}

// All Content-Type headers must be accepted: with "text/xml" and "text/html" in the answer and
// only the first in the list, the result is FALSE. bUntypedOk decides only when there is no such
// header; one with an empty value still has to match the list.
BOOL CXHttpResponse::bTypedAs(const WCHAR *const *apszAccepted, size_t nAccepted, BOOL bUntypedOk) const
{
    const std::vector<std::u16string> types = GetMediaTypes();
    if (types.empty())
        return bUntypedOk;
    for (const std::u16string &type : types) {
        bool bAccepted = false;
        for (size_t i = 0; i < nAccepted && !bAccepted; ++i)
            bAccepted = apszAccepted[i] && _wcsicmp(type.c_str(), apszAccepted[i]) == 0;
        if (!bAccepted)
            return FALSE;
    }
    return TRUE;
}

BOOL CXHttpResponse::GetBodyKeyValue(const WCHAR *pszKey, CXWideBuffer &out) const
{
    CXWideBuffer body;
    if (!GetBodyText(body))
        return FALSE;
    return bHttpBodyKeyValue(body.Text(), pszKey, out);
}

// Reads the bytes as UTF-8 whatever charset the answer names; GetXmlBodyText is the reader that
// follows the charset. FALSE means there is no body, while an empty body gives TRUE and an empty
// text.
BOOL CXHttpResponse::GetBodyText(CXWideBuffer &out) const
{
    out.Assign(u"");
    if (!m_wBodyType)
        return FALSE;
    std::string bytes = GetBodyBytes();
    if (!bytes.empty())
        out.AssignAnsi(bytes.data(), int(bytes.size()), CP_UTF8);
    if (!out.Text())
        out.Assign(u"");
    return TRUE;
}

/* The answer's charset (its Content-Type, else its XML declaration) decides how the bytes are
 * read: a Latin-1 or Windows page read as UTF-8 would turn every accented letter into U+FFFD
 * and the program would be handed other text than the server sent. */
BOOL bDecodeXmlAnswer(const std::string &bytes, const WCHAR *pszContentType, CXWideBuffer &out)
{
    out.Assign(u"");
    // A charset in the Content-Type outranks the XML declaration, which is consulted only when the
    // header names none.
    std::string charset = pszContentType ? HeaderCharset(pszContentType) : std::string();
    if (charset.empty())
        charset = DeclaredEncoding(bytes);
    const UINT uCodePage = CharsetCodePage(charset);
    // Tested before the empty-body case, so an unknown charset is refused even when there are no
    // bytes.
    if (uCodePage == CHARSET_UNKNOWN)
        return FALSE;
    if (bytes.empty())
        return TRUE;
    if (uCodePage == CHARSET_UTF8) {
        out.AssignAnsi(bytes.data(), int(bytes.size()), CP_UTF8);
        if (!out.Text())
            out.Assign(u"");
        return TRUE;
    }
    // The pages that get here use one byte per character, so one unit per byte is room enough.
    std::u16string text(bytes.size(), u'\0');
    if (uCodePage == CHARSET_LATIN1) {
        // Latin-1 byte values are the code points themselves, E9 being U+00E9; without the
        // unsigned cast a signed char would give FFE9.
        for (size_t i = 0; i < bytes.size(); ++i)
            text[i] = char16_t(static_cast<unsigned char>(bytes[i]));
    } else {
        // The flag makes a byte that the page doesn't define fail the whole conversion instead of
        // altering the text; a page the system lacks fails here too.
        const int cch = MultiByteToWideChar(uCodePage, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()),
                                            text.data(), int(text.size()));
        if (cch <= 0)
            return FALSE;
        text.resize(size_t(cch));
    }
    out.AssignN(text.c_str(), int(text.size()));
    return out.Text() != nullptr;
}

BOOL CXHttpResponse::GetXmlBodyText(CXWideBuffer &out) const
{
    CXWideBuffer type;
    // type has to outlive the call, since the pointer passed on leads into it.
    return bDecodeXmlAnswer(GetBodyBytes(), GetHeader(u"Content-Type", type) ? type.Text() : nullptr, out);
}

BOOL CXHttpResponse::GetContentCoding(CXWideBuffer &out) const
{
    out.Assign(u"");
    CXWideBuffer value;
    if (!GetHeader(u"Content-Encoding", value) || !value.Text())
        return FALSE;
    const WCHAR *psz = value.Text();
    int nStart = 0, nEnd = value.Length();
    while (nStart < nEnd && (psz[nStart] == u' ' || psz[nStart] == u'\t'))
        ++nStart;
    while (nEnd > nStart && (psz[nEnd - 1] == u' ' || psz[nEnd - 1] == u'\t'))
        --nEnd;
    // The length is tested as well because the comparison covers eight characters only, and
    // "identity2" would otherwise pass as "identity". FALSE thus means that no coding has to be
    // undone.
    if (nEnd == nStart || (nEnd - nStart == 8 && _wcsnicmp(psz + nStart, u"identity", 8) == 0))
        return FALSE;
    out.AssignN(psz + nStart, nEnd - nStart);
    return TRUE;
}

std::string CXHttpResponse::GetBodyBytes() const
{
    if (!m_wBodyType || m_body.bIsNull())
        return std::string();
    // Built with an explicit length, so zero bytes in the body survive.
    return std::string(reinterpret_cast<const char *>(m_body.pbGet()), m_body.cbLength());
}

BOOL CXHttpResponse::GetBodyBuffer(CXSharedString &out) const
{
    // A body of any other type is refused and out stays unchanged.
    if (m_wBodyType != VMTYPE_BINARY)
        return FALSE;
    out = m_body;
    return TRUE;
}

// The caller owns the document returned and has to release it, as GetFeedDocument does with one it
// rejects.
IXXmlDocument *CXHttpResponse::GetXmlDocument(CXError *pError, int nExpectedStatus) const
{
    if (GetStatusCode() != nExpectedStatus) {
        SetResponseStatusError(pError, *this);
        return nullptr;
    }
    CXWideBuffer text;
    // A body that is not binary is not decoded at all: text stays empty and the call ends below as
    // "it is not XML".
    if (m_wBodyType == VMTYPE_BINARY && !GetXmlBodyText(text)) {
        // An error already recorded is kept, as it may tell more than this one.
        if (pError && pError->GetState() == ERROR_STATE_CLEAR)
            pError->SetError(&gstComponentDesc, ERR_GGL_XML_ANSWER, u"its charset is not one this side reads");
        return nullptr;
    }
    IXXmlDocument *pDocument = text.IsEmpty() ? nullptr : XmlParseText(text.Text());
    if (!pDocument && pError && pError->GetState() == ERROR_STATE_CLEAR)
        pError->SetError(&gstComponentDesc, ERR_GGL_XML_ANSWER, u"it is not XML");
    return pDocument;
}

IXXmlDocument *CXHttpResponse::GetFeedDocument(CXError *pError) const
{
    IXXmlDocument *pDocument = GetXmlDocument(pError, 200);
    if (!pDocument)
        return nullptr;
    IXXmlNode *pRoot = pDocument->GetNode(0);
    const char *pszLocal = pRoot ? pRoot->GetLocalName() : nullptr;
    // Compared while the root is still held, because the name may go with the node when it is
    // released.
    const bool bFeed = pszLocal && std::strcmp(pszLocal, "feed") == 0;
    if (pRoot)
        pRoot->Release();
    if (bFeed)
        return pDocument;
    // The rejected document is released here, since the caller gets null and could not do it.
    pDocument->Release();
    if (pError && pError->GetState() == ERROR_STATE_CLEAR)
        pError->SetError(&gstComponentDesc, ERR_GGL_XML_ANSWER, u"");
    return nullptr;
}

void SetStatusError(CXError *pError, const WCHAR *pszText)
{
    if (!pError)
        return;
    pError->ResetAndSetErrorText(&gstComponentDesc, ERR_GGL_HTTP_STATUS, pszText ? pszText : u"");
}

void SetResponseStatusError(CXError *pError, const CXHttpResponse &response)
{
    CXWideBuffer body, text;
    // The result can be ignored: without a body the text is left empty, and the message then
    // carries the status name alone.
    response.GetBodyText(body);
    const WCHAR *pszBody = body.Text() ? body.Text() : u"";
    const WCHAR *pszName = HttpStatusName(response.GetStatusCode());
    // When the message can't be formatted or comes out empty, a plain "name: body" text takes its
    // place, so the status is still reported.
    if (!bFormatMessageById(&gstComponentDesc, MSG_HTTP_STATUS, &text, pszName, pszBody) || text.IsEmpty())
        text.Format(u"%s: %s", pszName, pszBody);
    SetStatusError(pError, text.Text());
}
