/*
 * The SOAP layer of the online component: a channel that holds a framework "HTTP" object and a
 * fault hook, the envelope around one operation, its post through the object (slot 10), the
 * answer (slot 12), the fault's text parts (slot 13) and the location of the operation's answer
 * element.  The partner client derives its connection from the channel and raises the fault.
 *
 * The envelope binds the prefixes "urn" and "sf" to the partner namespaces of the settings
 * "PartnerNamespace" and "PartnerObjectNamespace" (ConnexionSettings.h); without them nothing is
 * sent.  Envelopes and answers traced at level 3 show "********" for the texts of password and
 * session id elements.
 */
#ifndef KP_ONLINE_SOAPCHANNEL_H
#define KP_ONLINE_SOAPCHANNEL_H

#include "Error.h"
#include "SharedString.h"
#include "WideBuffer.h"

#include <string>
#include "vmhttp.h"
#include "vmxml.h"

#define GGL_SETTING_PARTNER_NAMESPACE u"PartnerNamespace"
#define GGL_SETTING_PARTNER_OBJECT_NAMESPACE u"PartnerObjectNamespace"

class CXSoapChannel {
public:
    CXSoapChannel() = default;
    virtual ~CXSoapChannel();
    CXSoapChannel(const CXSoapChannel &) = delete;
    CXSoapChannel &operator=(const CXSoapChannel &) = delete;

    /* The fault hook, called by SoapCall when an exchange failed with the error still clear.
     * The channel itself reports nothing. */
    virtual void ReportFault(CXError *) {}

    /* The framework object, made on first use (600033 when the factory refuses). */
    IXHttpObject *GetHttpObject(CXError *pError);
    /* Lets the object go (a copy of a connection makes its own). */
    void ResetHttpObject();

private:
    IXHttpObject *m_pHttp = nullptr;
};

/* Posts the envelope of one operation (its name in 8-bit text, with its prefix) holding the
 * header and body texts; non-zero when the object took the post and the answer is 2xx.  An empty
 * URL or operation name sends nothing and leaves the error alone. */
int SoapPostEnvelope(IXHttpObject *pHttp, CXError *pError, const WCHAR *pszUrl, const WCHAR *pszHeader,
                     const char *pszOperation, const WCHAR *pszBody);
/* Posts and reads the answer into *pAnswer (when given): 1.  Otherwise 0, after the channel's
 * fault hook when the error is still clear.  The namespace text is not used. */
int SoapCall(CXSoapChannel *pChannel, IXHttpObject *pHttp, CXError *pError, const WCHAR *pszUrl,
             const WCHAR *pszHeader, const char *pszOperation, const WCHAR *pszBody, const WCHAR *pszNamespace,
             CXWideBuffer *pAnswer);
/* The last answer's bytes (slot 12); on failure the object's error is copied. */
int HttpGetAnswer(IXHttpObject *pHttp, CXError *pError, CXSharedString &value);
/* Text part n of the fault in the last answer (slot 13); on failure the object's error is copied. */
int SoapGetFaultPart(IXHttpObject *pHttp, CXError *pError, int nPart, CXWideBuffer &out);
/* The element "<operation>Response" in the answer's SOAP Body (operation without prefix), a new
 * reference; null with 600003 when the answer is not XML, null without error when an element is
 * missing.  A Body that holds a "Fault" is a fault whatever else it holds and whatever the status
 * the answer came with: null without error, and *pbFault (when given) true, so that the caller
 * reports it as the fault it is rather than as an answer without results. */
IXXmlNode *SoapParseResponse(const WCHAR *pszAnswer, const char *pszOperation, CXError *pError,
                             bool *pbFault = nullptr, std::string *pFound = nullptr);
/* The name of the first element in a Body that lacks the response asked for ("" for none), so
 * that the error can say what came instead (pFound above). */

/* Replaces the texts of password and session id elements by "********" (traces). */
void MaskSoapSecrets(CXWideBuffer &text);

#endif /* KP_ONLINE_SOAPCHANNEL_H */
