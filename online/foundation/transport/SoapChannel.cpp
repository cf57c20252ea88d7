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

void MaskSoapSecrets(CXWideBuffer &text)
{
    if (!text.Text())
        return;
    std::u16string in(text.Text()), out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        size_t lt = in.find(u'<', i);
        if (lt == std::u16string::npos) {
            out.append(in, i, std::u16string::npos);
            break;
        }
        size_t gt = in.find(u'>', lt);
        if (gt == std::u16string::npos) {
            out.append(in, i, std::u16string::npos);
            break;
        }
        out.append(in, i, gt + 1 - i);
        i = gt + 1;
        /* In text that is not well-formed, the tag is what follows the last "<" before ">". */
        lt = in.rfind(u'<', gt);
        /* An opening tag (not "</", "<?", "<!" nor "/>") of a secret element: its text goes. */
        size_t nameEnd = lt + 1;
        while (nameEnd < gt && in[nameEnd] != u' ' && in[nameEnd] != u'/' && in[nameEnd] != u'\t')
            ++nameEnd;
        bool bOpening = lt + 1 < gt && in[lt + 1] != u'/' && in[lt + 1] != u'?' && in[lt + 1] != u'!' &&
                        in[gt - 1] != u'/';
        if (!bOpening || !bSecretElement(in.data() + lt + 1, int(nameEnd - lt - 1)))
            continue;
        size_t next = in.find(u'<', i);
        if (next == std::u16string::npos)
            next = in.size();
        if (next > i)
            out.append(u"********");
        i = next;
    }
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
        if (value.pbGet())
            answer.AssignAnsi(reinterpret_cast<const char *>(value.pbGet()), int(value.cbLength()), CP_UTF8);
        if (!answer.Text())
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

IXXmlNode *SoapParseResponse(const WCHAR *pszAnswer, const char *pszOperation, CXError *pError)
{
    IXXmlDocument *pDocument = pszAnswer && pszAnswer[0] ? XmlParseText(pszAnswer) : nullptr;
    if (!pDocument) {
        if (pError)
            pError->SetError(&gstComponentDesc, ERR_GGL_XML_ANSWER, u"");
        return nullptr;
    }
    std::string name = std::string(pszOperation ? pszOperation : "") + "Response";
    IXXmlNode *pRoot = pDocument->GetNode(0);
    IXXmlNode *pBody = pRoot ? pRoot->FindChildElement("Body", 0) : nullptr;
    IXXmlNode *pAnswerNode = pBody ? pBody->FindChildElement(name.c_str(), 0) : nullptr;
    if (pBody)
        pBody->Release();
    if (pRoot)
        pRoot->Release();
    pDocument->Release();
    return pAnswerNode;
}
