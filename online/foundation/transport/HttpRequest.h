/*
 * CXHttpRequest: one request of the online component before it goes to the framework's "HTTP"
 * object: the URL, the service whose token it may carry, the content-type code, the form or
 * query parameters, extra header lines and the body's parts.
 *
 * Parameters are kept as name and value and encoded one by one, never as joined text: a "&" or
 * "=" inside a value then stays inside it.  The query goes through the machine's URL encoding
 * (built-in 297); a form body is encoded here by the same rule (unreserved ASCII letters,
 * digits and "-._~" kept, every other UTF-8 byte as %XX), so both decode alike.
 */
#ifndef KP_ONLINE_HTTPREQUEST_H
#define KP_ONLINE_HTTPREQUEST_H

#include "HttpTables.h"
#include "WideBuffer.h"
#include "vmcall.h"

#include <string>
#include <vector>

/* The text's UTF-8 bytes with every byte but the unreserved ASCII ones as %XX (upper case). */
std::string UrlEncodeUtf8Bytes(const WCHAR *pszText);

/* The text URL-encoded by the machine (built-in 297 of module 8): the UTF-8 bytes go as one
 * text whose every unit holds a byte.  An empty text answers 0 and leaves out unchanged;
 * otherwise the call's result, out holding the encoded text when it is non-zero. */
INT_PTR UrlEncodeUtf8Text(IXVmCall *pCall, void *pError, const WCHAR *pszText, CXWideBuffer &out);

class CXHttpRequest {
public:
    CXHttpRequest(int nService, const WCHAR *pszUrl, int nContentType);
    CXHttpRequest(const CXHttpRequest &other) = default;
    CXHttpRequest &operator=(const CXHttpRequest &other) = default;
    virtual ~CXHttpRequest() = default;

    void AddParam(const WCHAR *pszName, const WCHAR *pszValue);
    void AddIntParam(const WCHAR *pszName, int n);
    /* One header line without its line end. */
    void AddHeader(const WCHAR *pszLine);
    /* Copies the bytes into a new part after the others. */
    void AddBodyPart(const void *pData, DWORD cb);
    void SetUrl(const WCHAR *pszUrl) { m_url.Assign(pszUrl); }
    void SetContentTypeAtom() { m_nContentType = MIME_CODE_ATOM; }
    /* A content type of this request's own in place of its code's text (a multipart body names
     * the boundary chosen for it); the code still decides how the body is built. */
    void SetContentTypeText(const WCHAR *pszType) { m_contentType.Assign(pszType ? pszType : u""); }
    void SetService(int nService) { m_nService = nService; }

    const WCHAR *GetUrl() const { return m_url.Text(); }
    int GetService() const { return m_nService; }
    int GetContentTypeCode() const { return m_nContentType; }
    /* The request's own content type when it has one, else the code's; "" for a code without
     * one. */
    const WCHAR *GetContentType() const;
    /* Every header line followed by CR LF, in the order of addition (rebuilt at each call). */
    const WCHAR *GetHeaderText();
    const std::vector<CXWideBuffer> &Headers() const { return m_headers; }

    /* The body: for code 0 the encoded form parameters joined by "&" ("dummy=0" without any),
     * as 8-bit text (type 19); for codes 1 to 19 the parts one after the other, or one zero
     * byte without any, as bytes (type 28); no body for any other code (type 0). */
    WORD BuildBody(std::string &bytes) const;
    /* The URL followed by "?" (or "&" when it holds one) and the encoded parameters; the bare
     * URL without parameters.  0 when the machine refuses an encoding. */
    INT_PTR GetUrlWithQuery(IXVmCall *pCall, void *pError, CXWideBuffer &out) const;

private:
    struct STParam {
        CXWideBuffer name;
        CXWideBuffer value;
    };

    std::vector<STParam> m_params;
    std::vector<CXWideBuffer> m_headers;
    std::vector<std::string> m_parts;
    CXWideBuffer m_url;
    CXWideBuffer m_contentType;
    int m_nContentType;
    int m_nService;
    CXWideBuffer m_headerText;
};

#endif /* KP_ONLINE_HTTPREQUEST_H */
