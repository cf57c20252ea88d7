/*
 * The online component's request object and the URL encodings (see HttpRequest.h).
 */
#include "HttpRequest.h"

#include "VmValue.h"

namespace {

// Collects the pieces of a request and turns them into what is sent. The parameters serve two
// outputs: BuildBody joins them into a form body, and GetUrlWithQuery appends them to the URL.
// Both start from the UTF-8 bytes of Utf8, but the form is encoded here while the query calls the
// machine and can therefore fail. For the other content-type codes BuildBody joins the raw parts
// and leaves the parameters out.
bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string Utf8(const WCHAR *pszText)
{
    if (!pszText || !*pszText)
        return std::string();
    // With length -1 the count includes the closing zero, so "é" gives cb = 3 for two bytes; a
    // count of 1 is an empty text and 0 a failed conversion.
    int cb = WideCharToMultiByte(CP_UTF8, 0, pszText, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 1)
        return std::string();
    std::string out(size_t(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, pszText, -1, &out[0], cb, nullptr, nullptr);
    out.resize(size_t(cb - 1));
    return out;
}

/* Reads the machine's answer as text into out; false when it is none. */
bool bReadText(CXVmValue *pValue, CXWideBuffer &out)
{
    const STVmValueOps *pClass = gpVmValueClasses->pfnClass(pValue->nCode());
    if (!pClass) {
        // Without operations for its code the value is set back to the initial state, so that the
        // caller's Clear meets an initialised value.
        CXVmValue::Init(pValue);
        return false;
    }
    pValue->pOps = pClass;
    if (pValue->nCode() != VMTYPE_TEXT && CXVmValue::ConvertTo(pValue, VMTYPE_TEXT, 0, 0) != 0)
        return false;
    const WCHAR *pszText = nullptr;
    if (!pValue->pOps || !pValue->pOps->GetWideText || pValue->pOps->GetWideText(pValue, &pszText) != 0)
        return false;
    out.Assign(pszText ? pszText : u"");
    return true;
}

} // namespace

std::string UrlEncodeUtf8Bytes(const WCHAR *pszText)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: "é" is C3 A9 and becomes "%C3%A9", while a negative char would
    // index outside kDigits.
    for (unsigned char c : Utf8(pszText)) {
        if (IsUnreserved(c)) {
            out += char(c);
            continue;
        }
        out += '%';
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

INT_PTR UrlEncodeUtf8Text(IXVmCall *pCall, void *pError, const WCHAR *pszText, CXWideBuffer &out)
{
    if (!pCall || !pszText || !*pszText)
        return 0;
    std::string bytes = Utf8(pszText);
    std::u16string units(bytes.begin(), bytes.end());
    // Where char is signed, the copy above widens byte C3 to unit FFC3; the cast brings it back to
    // 00C3, so that each unit holds just its byte.
    for (char16_t &c : units)
        c = char16_t(static_cast<unsigned char>(c));
    CXVmValue result;
    CXVmValue::Init(&result);
    pCall->PushText(units.c_str(), 0);
    pCall->BindResult(&result);
    INT_PTR nResult = pCall->CallBuiltin(VMBUILTIN_MODULE, VMBUILTIN_URL_ENCODE, 0, 1, pError);
    CXWideBuffer encoded;
    // A call that succeeds but whose answer can't be read as text counts as refused.
    if (nResult && !bReadText(&result, encoded))
        nResult = 0;
    // Cleared on success and failure alike, and not before bReadText has read the text out of it.
    CXVmValue::Clear(&result);
    if (nResult)
        out.TakeFrom(encoded);
    return nResult;
}

CXHttpRequest::CXHttpRequest(int nService, const WCHAR *pszUrl, int nContentType)
    : m_nContentType(nContentType), m_nService(nService)
{
    m_url.Assign(pszUrl);
}

void CXHttpRequest::AddParam(const WCHAR *pszName, const WCHAR *pszValue)
{
    STParam param;
    param.name.Assign(pszName ? pszName : u"");
    param.value.Assign(pszValue ? pszValue : u"");
    m_params.push_back(param);
}

void CXHttpRequest::AddIntParam(const WCHAR *pszName, int n)
{
    CXWideBuffer value;
    value.AssignInt(n);
    AddParam(pszName, value.Text());
}

void CXHttpRequest::AddHeader(const WCHAR *pszLine)
{
    CXWideBuffer line;
    line.Assign(pszLine ? pszLine : u"");
    m_headers.push_back(line);
}

void CXHttpRequest::AddBodyPart(const void *pData, DWORD cb)
{
    // The length is explicit, so zero bytes inside the data are kept; null data adds an empty
    // part.
    m_parts.emplace_back(static_cast<const char *>(pData), pData ? cb : 0);
}

const WCHAR *CXHttpRequest::GetContentType() const
{
    if (!m_contentType.IsEmpty())
        return m_contentType.Text();
    const WCHAR *psz = pszMimeTypeByCode(m_nContentType);
    return psz ? psz : u"";
}

const WCHAR *CXHttpRequest::GetHeaderText()
{
    // The returned pointer leads into m_headerText, so it holds only until the next call or the
    // end of the request.
    m_headerText.Assign(u"");
    for (const CXWideBuffer &line : m_headers)
        m_headerText.AppendConcat3(line.Text() ? line.Text() : u"", u"\r\n", u"");
    return m_headerText.Text() ? m_headerText.Text() : u"";
}

WORD CXHttpRequest::BuildBody(std::string &bytes) const
{
    bytes.clear();
    if (m_nContentType == MIME_CODE_FORM) {
        for (const STParam &param : m_params) {
            // Testing the bytes is enough to place the separator, since even a parameter with
            // empty name and value has added "=". The pairs a="1 2" and b="x&y" give
            // "a=1%202&b=x%26y".
            if (!bytes.empty())
                bytes += '&';
            bytes += UrlEncodeUtf8Bytes(param.name.Text()) + "=" + UrlEncodeUtf8Bytes(param.value.Text());
        }
        if (bytes.empty())
            bytes = "dummy=0";
        return VMTYPE_TEXT8;
    }
    if (m_nContentType < 1 || m_nContentType > MIME_CODE_LAST)
        return VMTYPE_NONE;
    for (const std::string &part : m_parts)
        bytes += part;
    // The test is on the joined bytes, so parts that are all empty count as no parts.
    if (bytes.empty())
        bytes.assign(1, '\0');
    return VMTYPE_BINARY;
}

INT_PTR CXHttpRequest::GetUrlWithQuery(IXVmCall *pCall, void *pError, CXWideBuffer &out) const
{
    // Built in a local buffer, so that a refused encoding leaves out as it was.
    CXWideBuffer url;
    url.Assign(m_url.Text() ? m_url.Text() : u"");
    bool bFirst = true;
    for (const STParam &param : m_params) {
        CXWideBuffer name, value;
        // Empty names and values skip the call, because UrlEncodeUtf8Text answers 0 for them and
        // that would be taken for a refusal.
        if (!param.name.IsEmpty() && !UrlEncodeUtf8Text(pCall, pError, param.name.Text(), name))
            return 0;
        if (!param.value.IsEmpty() && !UrlEncodeUtf8Text(pCall, pError, param.value.Text(), value))
            return 0;
        const WCHAR *pszSeparator = u"&";
        // Only the first parameter has to look for a "?": q=1 turns "/feed" into "/feed?q=1" and
        // "/feed?v=2" into "/feed?v=2&q=1".
        if (bFirst)
            pszSeparator = wcschr(url.Text() ? url.Text() : u"", u'?') ? u"&" : u"?";
        bFirst = false;
        url.AppendConcat3(pszSeparator, name.Text() ? name.Text() : u"", u"=");
        url.Append(value.Text() ? value.Text() : u"");
    }
    out.TakeFrom(url);
    return 1;
}
