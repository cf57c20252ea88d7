/*
 * The answer object and its readers (see HttpResponse.h).
 */
#include "HttpResponse.h"

#include "FrameworkXml.h"
#include "GglDesc.h"
#include "HttpAnswerText.h"
#include "HttpTables.h"
#include "MessageText.h"
#include "vmvalue.h"

#include <cstring>

enum : DWORD { MSG_HTTP_STATUS = 5870 };

void CXHttpResponse::Clear()
{
    m_headers.Clear();
    m_body.Release();
    m_wBodyType = 0;
}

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

BOOL CXHttpResponse::GetBodyKeyValue(const WCHAR *pszKey, CXWideBuffer &out) const
{
    CXWideBuffer body;
    if (!GetBodyText(body))
        return FALSE;
    return bHttpBodyKeyValue(body.Text(), pszKey, out);
}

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

std::string CXHttpResponse::GetBodyBytes() const
{
    if (!m_wBodyType || m_body.bIsNull())
        return std::string();
    return std::string(reinterpret_cast<const char *>(m_body.pbGet()), m_body.cbLength());
}

BOOL CXHttpResponse::GetBodyBuffer(CXSharedString &out) const
{
    if (m_wBodyType != VMTYPE_BINARY)
        return FALSE;
    out = m_body;
    return TRUE;
}

IXXmlDocument *CXHttpResponse::GetXmlDocument(CXError *pError, int nExpectedStatus) const
{
    if (GetStatusCode() != nExpectedStatus) {
        SetResponseStatusError(pError, *this);
        return nullptr;
    }
    CXWideBuffer text;
    if (m_wBodyType == VMTYPE_BINARY)
        GetBodyText(text);
    IXXmlDocument *pDocument = text.IsEmpty() ? nullptr : XmlParseText(text.Text());
    if (!pDocument && pError && pError->GetState() == ERROR_STATE_CLEAR)
        pError->SetError(&gstComponentDesc, ERR_GGL_XML_ANSWER, u"");
    return pDocument;
}

IXXmlDocument *CXHttpResponse::GetFeedDocument(CXError *pError) const
{
    IXXmlDocument *pDocument = GetXmlDocument(pError, 200);
    if (!pDocument)
        return nullptr;
    IXXmlNode *pRoot = pDocument->GetNode(0);
    const char *pszLocal = pRoot ? pRoot->GetLocalName() : nullptr;
    const bool bFeed = pszLocal && std::strcmp(pszLocal, "feed") == 0;
    if (pRoot)
        pRoot->Release();
    if (bFeed)
        return pDocument;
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
    response.GetBodyText(body);
    const WCHAR *pszBody = body.Text() ? body.Text() : u"";
    const WCHAR *pszName = HttpStatusName(response.GetStatusCode());
    if (!bFormatMessageById(&gstComponentDesc, MSG_HTTP_STATUS, &text, pszName, pszBody) || text.IsEmpty())
        text.Format(u"%s: %s", pszName, pszBody);
    SetStatusError(pError, text.Text());
}
