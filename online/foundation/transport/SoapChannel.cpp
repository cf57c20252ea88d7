/*
 * SOAP envelopes and calls (see SoapChannel.h).
 */
#include "SoapChannel.h"

#include "Connexion.h"
#include "ConnexionSettings.h"
#include "FrameworkXml.h"
#include "GglComponentProxy.h"
#include "GglDesc.h"
#include "HttpExchange.h"
#include "HttpResponse.h"
#include "VmServices.h"

#include <cstring>
#include <string>

namespace {

const WCHAR kEnvelopeStart[] = u"<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
                               u" xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\""
                               u" xmlns:xsd=\"http://www.w3.org/1999/XMLSchema\"";

bool bClear(const CXError *pError) { return pError && pError->GetState() == ERROR_STATE_CLEAR; }

/* A namespace setting usable inside a quoted attribute value. */
bool bNamespaceSetting(const WCHAR *pszName, CXWideBuffer &out)
{
    if (!bGglSetting(pszName, out))
        return false;
    for (const WCHAR *p = out.Text(); *p; ++p)
        if (*p == u'"' || *p == u'<' || *p == u'&' || *p < 0x20)
            return false;
    return true;
}

void SetMissingSetting(CXError *pError, const WCHAR *pszName)
{
    if (!bClear(pError))
        return;
    pError->SetOrigin(&gstComponentDesc, TRUE);
    pError->SetState(ERROR_STATE_ERROR);
    CXWideBuffer text;
    text.Format(u"The setting \"%s\" of the online component is missing or is not valid.", pszName);
    pError->AppendMessage(text.Text());
}

/* The operation name in UTF-16, from the machine's code page for 8-bit text. */
void OperationName(const char *pszOperation, CXWideBuffer &out)
{
    IXTextService *pService = GetTextServices();
    int nLength = int(std::strlen(pszOperation));
    UINT uCodePage = pService ? UINT(pService->nGetCodePageA(pszOperation, nLength)) : 1252;
    out.AssignAnsi(pszOperation, nLength, uCodePage ? uCodePage : 1252);
}

bool bSecretElement(const WCHAR *pszName, int n)
{
    const WCHAR *pszLocal = pszName;
    for (int i = 0; i < n; ++i)
        if (pszName[i] == u':')
            pszLocal = pszName + i + 1;
    int nLocal = int(pszName + n - pszLocal);
    auto is = [&](const char16_t *psz) {
        int i = 0;
        for (; i < nLocal && psz[i] && psz[i] == pszLocal[i]; ++i) {
        }
        return i == nLocal && !psz[i];
    };
    return is(u"password") || is(u"sessionId");
}

} // namespace

/* ---- The channel ------------------------------------------------------------------------------ */

CXSoapChannel::~CXSoapChannel() { ResetHttpObject(); }

IXHttpObject *CXSoapChannel::GetHttpObject(CXError *pError)
{
    if (!m_pHttp)
        m_pHttp = CreateHttpObject(pError);
    return m_pHttp;
}

void CXSoapChannel::ResetHttpObject()
{
    if (m_pHttp)
        m_pHttp->Release();
    m_pHttp = nullptr;
}

/* ---- Masking ---------------------------------------------------------------------------------- */

namespace {

bool bXmlBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

/* From just past a tag's name: the ">" that ends the tag, or the "<" that starts another
 * first (no attribute value may hold one, so an unclosed quote ends there), or npos.  A ">"
 * inside a quoted value does not end the tag. */
size_t TagEnd(const std::u16string &in, size_t from)
{
    char16_t quote = 0;
    for (size_t i = from; i < in.size(); ++i) {
        const char16_t c = in[i];
        if (c == u'<')
            return i;
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i;
        }
    }
    return std::u16string::npos;
}

/* Past the end of the comment, CDATA section or processing instruction that starts at "<",
 * or npos when none starts there or it is left open. */
size_t SkippedSectionEnd(const std::u16string &in, size_t lt)
{
    const char16_t *pszClose = in.compare(lt, 9, u"<![CDATA[") == 0 ? u"]]>"
                               : in.compare(lt, 4, u"<!--") == 0    ? u"-->"
                               : in.compare(lt, 2, u"<?") == 0      ? u"?>"
                                                                    : nullptr;
    if (!pszClose)
        return std::u16string::npos;
    const size_t cchOpen = pszClose[0] == u']' ? 9 : pszClose[0] == u'-' ? 4 : 2;
    const size_t close = in.find(pszClose, lt + cchOpen);
    return close == std::u16string::npos ? close : close + std::char_traits<char16_t>::length(pszClose);
}

/* Where the end tag "</name" + blanks + ">" that closes the element starts, at or after from;
 * npos when there is none.  Elements of the same name inside it nest.  A CDATA section, a
 * comment or a processing instruction may hold any text without ending the element; one left
 * open runs to the end. */
size_t FindEndTag(const std::u16string &in, size_t from, const std::u16string &name)
{
    int nDepth = 0;
    for (size_t at = in.find(u'<', from); at != std::u16string::npos; at = in.find(u'<', at + 1)) {
        if (in.compare(at, 2, u"<!") == 0 || in.compare(at, 2, u"<?") == 0) {
            const size_t skipTo = SkippedSectionEnd(in, at);
            if (skipTo == std::u16string::npos)
                return skipTo; /* left open, or a declaration no element holds */
            at = skipTo - 1;
            continue;
        }
        const bool bEnd = in.compare(at, 2, u"</") == 0;
        const size_t nameAt = at + (bEnd ? 2 : 1);
        if (in.compare(nameAt, name.size(), name) != 0)
            continue;
        size_t i = nameAt + name.size();
        if (i < in.size() && !bXmlBlank(in[i]) && in[i] != u'>' && in[i] != u'/')
            continue; /* a longer name */
        if (!bEnd) {
            const size_t gt = TagEnd(in, i);
            if (gt != std::u16string::npos && in[gt] == u'>' && in[gt - 1] != u'/')
                ++nDepth;
            continue;
        }
        while (i < in.size() && bXmlBlank(in[i]))
            ++i;
        if (i < in.size() && in[i] == u'>' && nDepth-- == 0)
            return at;
    }
    return std::u16string::npos;
}

} // namespace

/* The text from each opening tag of a secret element to its end tag is the secret, whatever it
 * holds: plain characters, references, a CDATA section, comments, line ends, other markup.  An
 * opening tag is read as XML has it: its name ends at a blank (line ends included), "/" or ">",
 * and a ">" inside a quoted attribute value does not end it (a "<", which no value may hold,
 * always starts the next tag); elements of the secret's name inside it nest.  In text that is
 * not well-formed the tag is what follows the last "<" before its end, and a secret without an
 * end tag runs to the end of the text. */
void MaskSoapSecrets(CXWideBuffer &text)
{
    if (!text.Text())
        return;
    const std::u16string in(text.Text());
    std::u16string out;
    out.reserve(in.size());
    size_t copied = 0; /* in[0, copied) is in out already */
    size_t lt = in.find(u'<');
    while (lt != std::u16string::npos) {
        /* A comment, a CDATA section or a processing instruction holds no element; one left
         * open is read on as markup, so that what follows it is masked all the same. */
        const size_t skipTo = SkippedSectionEnd(in, lt);
        if (skipTo != std::u16string::npos) {
            lt = in.find(u'<', skipTo);
            continue;
        }
        size_t nameEnd = lt + 1;
        while (nameEnd < in.size() && !bXmlBlank(in[nameEnd]) && in[nameEnd] != u'/' && in[nameEnd] != u'>' &&
               in[nameEnd] != u'<')
            ++nameEnd;
        const size_t gt = TagEnd(in, nameEnd);
        if (gt == std::u16string::npos)
            break;
        if (in[gt] == u'<') {
            lt = gt;
            continue;
        }
        const std::u16string name = in.substr(lt + 1, nameEnd - lt - 1);
        const bool bOpening = !name.empty() && name[0] != u'/' && name[0] != u'?' && name[0] != u'!' &&
                              in[gt - 1] != u'/';
        if (!bOpening || !bSecretElement(name.data(), int(name.size()))) {
            lt = in.find(u'<', gt + 1);
            continue;
        }
        const size_t contentStart = gt + 1;
        size_t contentEnd = FindEndTag(in, contentStart, name);
        if (contentEnd == std::u16string::npos)
            contentEnd = in.size();
        out.append(in, copied, contentStart - copied);
        if (contentEnd > contentStart)
            out.append(u"********");
        copied = contentEnd;
        lt = contentEnd < in.size() ? in.find(u'<', contentEnd + 1) : std::u16string::npos;
    }
    out.append(in, copied, std::u16string::npos);
    text.Assign(out.c_str());
}

/* ---- Posting and reading ---------------------------------------------------------------------- */

int SoapPostEnvelope(IXHttpObject *pHttp, CXError *pError, const WCHAR *pszUrl, const WCHAR *pszHeader,
                     const char *pszOperation, const WCHAR *pszBody)
{
    if (!pszUrl || !pszUrl[0] || !pszOperation || !pszOperation[0])
        return 0;
    if (!pHttp)
        return 0;
    CXWideBuffer partner, objects;
    if (!bNamespaceSetting(GGL_SETTING_PARTNER_NAMESPACE, partner)) {
        SetMissingSetting(pError, GGL_SETTING_PARTNER_NAMESPACE);
        return 0;
    }
    if (!bNamespaceSetting(GGL_SETTING_PARTNER_OBJECT_NAMESPACE, objects)) {
        SetMissingSetting(pError, GGL_SETTING_PARTNER_OBJECT_NAMESPACE);
        return 0;
    }
    CXWideBuffer operation, envelope;
    OperationName(pszOperation, operation);
    envelope.Assign(kEnvelopeStart);
    envelope.AppendFormat(u" xmlns:urn=\"%s\" xmlns:sf=\"%s\">", partner.Text(), objects.Text());
    envelope.AppendConcat3(u"<SOAP-ENV:Header>", pszHeader ? pszHeader : u"", u"</SOAP-ENV:Header>");
    envelope.AppendConcat3(u"<SOAP-ENV:Body><", operation.Text(), u" >");
    envelope.Append(pszBody ? pszBody : u"");
    envelope.AppendConcat3(u"</", operation.Text(), u"></SOAP-ENV:Body></SOAP-ENV:Envelope>");

    CXWideBuffer traced(envelope.Text());
    MaskSoapSecrets(traced);
    TraceExchange(traced.Text(), true);

    CXSharedString bytes;
    if (bytes.AssignUtf8(envelope.Text(), -1) != 0) {
        if (pError)
            pError->SetNotEnoughMemory(&gstComponentDesc);
        return 0;
    }
    STHttpBody body{bytes.pvHandle(), WORD(VMTYPE_TEXT8), {0, 0, 0, 0}};
    int nPosted = pHttp->SoapPost(pszUrl, &body, u"");
    if (!nPosted) {
        const STHttpFailure *pFailure = pHttp->GetError();
        if (pFailure && pFailure->dwState)
            CopyHttpObjectError(pHttp, pError);
    }
    return nPosted;
}

int HttpGetAnswer(IXHttpObject *pHttp, CXError *pError, CXSharedString &value)
{
    value.Release();
    STVmValue answer{};
    if (!pHttp || !pHttp->GetSoapAnswer(&answer, 1, 1)) {
        CopyHttpObjectError(pHttp, pError);
        return 0;
    }
    std::memcpy(value.pvSlot(), answer.abPayload, sizeof(void *));
    return 1;
}

int SoapGetFaultPart(IXHttpObject *pHttp, CXError *pError, int nPart, CXWideBuffer &out)
{
    out.Clear();
    STVmValue part{};
    if (!pHttp || !pHttp->GetSoapTextPart(nPart, &part, 0)) {
        CopyHttpObjectError(pHttp, pError);
        return 0;
    }
    CXSharedString text;
    std::memcpy(text.pvSlot(), part.abPayload, sizeof(void *));
    out.Assign(text.pszText());
    return 1;
}

int SoapCall(CXSoapChannel *pChannel, IXHttpObject *pHttp, CXError *pError, const WCHAR *pszUrl,
             const WCHAR *pszHeader, const char *pszOperation, const WCHAR *pszBody, const WCHAR *, CXWideBuffer *pAnswer)
{
    CXSharedString value;
    if (SoapPostEnvelope(pHttp, pError, pszUrl, pszHeader, pszOperation, pszBody) &&
        HttpGetAnswer(pHttp, pError, value)) {
        CXWideBuffer answer;
        const std::string bytes =
            value.pbGet() ? std::string(reinterpret_cast<const char *>(value.pbGet()), value.cbLength()) : std::string();
        /* Read in the charset its XML declaration names; one this side cannot read is handed on
         * empty, so that its parse fails as an answer that is not XML does (600003) instead of
         * giving the program its text with the letters replaced. */
        if (!bDecodeXmlAnswer(bytes, nullptr, answer) || !answer.Text())
            answer.Assign(u"");
        CXWideBuffer traced(answer.Text());
        MaskSoapSecrets(traced);
        TraceExchange(traced.Text(), false);
        if (pAnswer)
            pAnswer->TakeFrom(answer);
        return 1;
    }
    /* An empty operation sent nothing: there is no fault to report. */
    bool bSent = pszUrl && pszUrl[0] && pszOperation && pszOperation[0];
    if (bSent && pChannel && bClear(pError))
        pChannel->ReportFault(pError);
    return 0;
}

namespace {

/* The local name of the node's first child element, "" without one. */
std::string FirstElementName(IXXmlNode *pNode)
{
    for (int i = 0; pNode; ++i) {
        IXXmlNode *pChild = pNode->GetChild(i);
        if (!pChild)
            break;
        const bool bElement = pChild->GetType() == XMLNODE_ELEMENT;
        const char *pszName = bElement ? pChild->GetLocalName() : nullptr;
        std::string name = pszName ? pszName : "";
        pChild->Release();
        if (bElement)
            return name;
    }
    return std::string();
}

} // namespace

IXXmlNode *SoapParseResponse(const WCHAR *pszAnswer, const char *pszOperation, CXError *pError, bool *pbFault,
                             std::string *pFound)
{
    if (pbFault)
        *pbFault = false;
    if (pFound)
        pFound->clear();
    IXXmlDocument *pDocument = pszAnswer && pszAnswer[0] ? XmlParseText(pszAnswer) : nullptr;
    if (!pDocument) {
        if (pError)
            pError->SetError(&gstComponentDesc, ERR_GGL_XML_ANSWER, u"not XML");
        return nullptr;
    }
    std::string name = std::string(pszOperation ? pszOperation : "") + "Response";
    IXXmlNode *pRoot = pDocument->GetNode(0);
    IXXmlNode *pBody = pRoot ? pRoot->FindChildElement("Body", 0) : nullptr;
    IXXmlNode *pFault = pBody ? pBody->FindChildElement("Fault", 0) : nullptr;
    IXXmlNode *pAnswerNode = pBody && !pFault ? pBody->FindChildElement(name.c_str(), 0) : nullptr;
    if (pFault) {
        pFault->Release();
        if (pbFault)
            *pbFault = true;
    } else if (!pAnswerNode && pFound) {
        *pFound = FirstElementName(pBody);
    }
    if (pBody)
        pBody->Release();
    if (pRoot)
        pRoot->Release();
    pDocument->Release();
    return pAnswerNode;
}
