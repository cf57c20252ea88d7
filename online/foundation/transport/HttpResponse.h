/*
 * CXHttpResponse: one answer of the framework "HTTP" object as the online component keeps it:
 * the status line and header lines as one text, and the body as the machine's shared string
 * with its type word (28 bytes, 19 8-bit text, or none).  The readers give what the clients
 * need of it: the status, the "Location" a redirection names, a key's value in a login answer,
 * the body as text or as bytes, and the body parsed as an XML document when the status is the
 * one expected.
 *
 * A new response has no header text and no body; its status is -1.  A copy shares the body.
 */
#ifndef KP_ONLINE_HTTPRESPONSE_H
#define KP_ONLINE_HTTPRESPONSE_H

#include "Error.h"
#include "SharedString.h"
#include "WideBuffer.h"

#include <string>
#include <vector>

class IXXmlDocument;

class CXHttpResponse {
public:
    CXHttpResponse() = default;
    CXHttpResponse(const CXHttpResponse &) = default;
    CXHttpResponse &operator=(const CXHttpResponse &) = default;
    virtual ~CXHttpResponse() = default;

    /* Forgets the header text and the body. */
    void Clear();
    void SetHeaderText(const WCHAR *pszHeaders) { m_headers.Assign(pszHeaders ? pszHeaders : u""); }
    /* Takes over a body value's string (its reference goes with it) and type word. */
    void TakeBody(CXSharedString &body, WORD wType);
    /* A body of these bytes (tests, and answers built without the machine). */
    void SetBodyBytes(const void *pData, DWORD cb, WORD wType);

    const WCHAR *GetHeaderText() const { return m_headers.Text() ? m_headers.Text() : u""; }
    WORD GetBodyType() const { return m_wBodyType; }
    BOOL HasBody() const { return m_wBodyType != 0; }

    /* The status line's code; -1 without a header text or a blank in it. */
    int GetStatusCode() const;
    /* The first "Location" header's value; FALSE when there is none. */
    BOOL GetLocation(CXWideBuffer &out) const;
    /* The value of the first header of that name (without case); FALSE when there is none. */
    BOOL GetHeader(const WCHAR *pszName, CXWideBuffer &out) const;
    /* The value of "key=" at the start of the body (decoded from UTF-8) or of one of its lines. */
    BOOL GetBodyKeyValue(const WCHAR *pszKey, CXWideBuffer &out) const;
    /* The body decoded from UTF-8; FALSE (out empty) when the body has no value. */
    BOOL GetBodyText(CXWideBuffer &out) const;
    /* The body decoded as its charset says (the Content-Type's, else the XML declaration's;
     * UTF-8 without either); FALSE for a charset this side cannot read. */
    BOOL GetXmlBodyText(CXWideBuffer &out) const;
    /* TRUE when the answer names a content coding other than "identity" (out gets it): its body
     * is then the coded form (gzip, deflate...), which this side never asks for nor decodes,
     * and not the resource itself. */
    BOOL GetContentCoding(CXWideBuffer &out) const;
    /* The one test of whether an answer is of the kind asked for by its type: TRUE when every
     * "Content-Type" line names one of the accepted media types (compared without case, its
     * parameters after ";" left aside), or when there is no such line and bUntypedOk.  A second
     * line naming another type (a page behind a picture's type) fails it. */
    BOOL bTypedAs(const WCHAR *const *apszAccepted, size_t nAccepted, BOOL bUntypedOk) const;
    /* The media types of every "Content-Type" line, in order, lower case, parameters dropped. */
    std::vector<std::u16string> GetMediaTypes() const;
    /* The body's bytes as they came. */
    std::string GetBodyBytes() const;
    /* The body's shared string when it is a byte buffer (type 28); else out stays null. */
    BOOL GetBodyBuffer(CXSharedString &out) const;
    /* The body as an XML document when the status is the one expected: null with 600003 when
     * it is not XML; null with 600005 (message 5870: the status name and the body) for any
     * other status. */
    IXXmlDocument *GetXmlDocument(CXError *pError, int nExpectedStatus) const;
    /* As GetXmlDocument with 200, for a listing: the document only when its root element is a
     * "feed"; another root (an XHTML page, an error document) is 600003, not a feed of no
     * entries that a listing would answer as "nothing found". */
    IXXmlDocument *GetFeedDocument(CXError *pError) const;

private:
    CXWideBuffer m_headers;
    CXSharedString m_body;
    WORD m_wBodyType = 0;
};

/* Raises 600005 with that text as its message after a reset (an unexpected status). */
/* The bytes of an XML answer decoded as the charset of the Content-Type value (may be null) or
 * else of the XML declaration says, UTF-8 without either; FALSE for a charset this side cannot
 * read. */
BOOL bDecodeXmlAnswer(const std::string &bytes, const WCHAR *pszContentType, CXWideBuffer &out);

void SetStatusError(CXError *pError, const WCHAR *pszText);
/* 600005 with message 5870's text for the answer's status name and body. */
void SetResponseStatusError(CXError *pError, const CXHttpResponse &response);

#endif /* KP_ONLINE_HTTPRESPONSE_H */
