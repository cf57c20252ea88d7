/*
 * Static map images and geocoding (see StaticMaps.h).
 *
 * The static-map query is built from the call's values and the parameter object's texts; its
 * separators ("|", ":", ",") travel as they are, and the program's free texts (the key, the
 * language) go percent-encoded as query values, so a text cannot add a parameter of its own.
 * Geocoding sends the address as an encoded query parameter and reads "result/geometry/location"
 * of the XML answer through the framework XML manager.
 *
 * An answer counts only when it holds what the call promises.  A map is a picture, and passes
 * the check every fetched picture passes (PictureAnswer.h): a 200 answer that is no PNG, GIF or
 * JPEG picture the image object decodes, or whose type lines name another type (an HTML page
 * from a proxy, say), fails with 600049 as another status does.  A coordinate is a number:
 * "lat" and "lng" must each be one decimal number and nothing else, short enough for the
 * conversion to read whole, finite, and within -90..90 and -180..180, in an answer whose
 * "status", when it has one, is "OK"; anything else fails with 600034 and the empty coordinate,
 * as a missing text does, rather than hand the program a made-up place.
 */
#include "StaticMaps.h"

#include "Connexion.h"
#include "FrameworkXml.h"
#include "GglArgs.h"
#include "GglDesc.h"
#include "GglOperations.h"
#include "HttpRequest.h"
#include "HttpTables.h"
#include "NumbersAndText.h"
#include "PictureAnswer.h"
#include "kpcrt.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

enum : int { ZOOM_FIT = -1, ZOOM_MIN = 0, ZOOM_MAX = 19 };

const WCHAR *const gapszMapTypes[] = {u"roadmap", u"mobile", u"satellite", u"terrain", u"hybrid"};

bool bErrorClear(const CXError *pError) { return pError && pError->GetState() == ERROR_STATE_CLEAR; }

bool bAcceptedMapType(const WCHAR *pszType)
{
    if (!pszType || !pszType[0])
        return false;
    for (const WCHAR *pszAccepted : gapszMapTypes) {
        const WCHAR *a = pszType, *b = pszAccepted;
        for (; *a && *a == *b; ++a, ++b) {
        }
        if (*a == *b)
            return true;
    }
    return false;
}

CXPayloadHolder *NewHolder()
{
    CXPayloadHolder *pHolder = new (std::nothrow) CXPayloadHolder();
    if (pHolder)
        pHolder->AddRef();
    return pHolder;
}

CXPayloadHolder *EmptyHolderWithError(CXError *pError, DWORD dwId)
{
    if (pError)
        pError->SetError(&gstComponentDesc, dwId);
    return NewHolder();
}

void RaiseAnswerError(CXError *pError, DWORD dwId, const CXHttpResponse &response)
{
    if (!bErrorClear(pError))
        return;
    CXWideBuffer body;
    response.GetBodyText(body);
    pError->SetError(&gstComponentDesc, dwId, HttpStatusName(response.GetStatusCode()), body.Text());
}

/* Sends a GET on an anonymous connection of this call only: it never logs in, so no request
 * carries a token.  1 when an answer came and the error is clear. */
int MapSendGet(IXVmCall *pCall, CXError *pError, CXHttpRequest &request, CXHttpResponse &response)
{
    alignas(gglConnexion) unsigned char abPlace[sizeof(gglConnexion)];
    gglConnexion *pConnexion = gglConnexion::ConstructTemporary(abPlace);
    if (!pConnexion)
        return 0;
    pConnexion->SendGet(response, request, pCall, pError);
    pConnexion->~gglConnexion();
    return bErrorClear(pError) && response.GetStatusCode() != -1 ? 1 : 0;
}

/* The base URL of a setting followed by a path; raises 600033 naming the setting when it is
 * missing or not https. */
/* The https base URL of a setting without its trailing "/"; FALSE when it is missing or not https. */
BOOL bHttpsBase(const WCHAR *pszName, CXWideBuffer &out)
{
    CXWideBuffer value;
    if (!bGglSetting(pszName, value))
        return FALSE;
    const WCHAR *psz = value.Text();
    static const WCHAR szScheme[] = u"https://";
    for (int i = 0; szScheme[i]; ++i) {
        WCHAR c = psz[i] >= u'A' && psz[i] <= u'Z' ? WCHAR(psz[i] + 32) : psz[i];
        if (c != szScheme[i])
            return FALSE;
    }
    int n = value.Length();
    while (n > 8 && value.CharAt(n - 1) == u'/')
        --n;
    if (n <= 8)
        return FALSE;
    out.AssignN(psz, n);
    return TRUE;
}

bool bEndpoint(CXError *pError, const WCHAR *pszSetting, const WCHAR *pszPath, CXWideBuffer &url)
{
    if (!bHttpsBase(pszSetting, url)) {
        if (bErrorClear(pError)) {
            pError->SetError(&gstComponentDesc, ERR_GGL_NO_HTTP_OBJECT);
            pError->AppendMessage(pszSetting);
        }
        return false;
    }
    url.Append(pszPath);
    return true;
}

} // namespace

CXPayloadHolder *StaticMapFetch(IXVmCall *pCall, CXError *pError, const WCHAR *pszQuery)
{
    CXWideBuffer url;
    CXPayloadHolder *pHolder = NewHolder();
    if (!pHolder || !bEndpoint(pError, GGL_SETTING_STATIC_MAP_BASE, u"/maps/api/staticmap?", url))
        return pHolder;
    url.Append(pszQuery);
    CXHttpRequest request(SERVICE_STATIC_MAPS, url.Text(), MIME_CODE_FORM);
    CXHttpResponse response;
    if (!MapSendGet(pCall, pError, request, response))
        return pHolder;
    std::string bytes;
    if (bPictureAnswer(response, &bytes)) {
        if (pHolder->SetBytes(bytes.data(), bytes.size()) != 0 && pError)
            pError->SetNotEnoughMemory(&gstComponentDesc);
        return pHolder;
    }
    RaiseAnswerError(pError, ERR_GGL_MAP_FETCH, response);
    return pHolder;
}

CXPayloadHolder *StaticMapGetImage(IXVmCall *pCall, CXError *pError, const WCHAR *pszKey, double dLatitude,
                                   double dLongitude, int nZoom, int nWidth, int nHeight, const WCHAR *pszMapType,
                                   gglParametreCarte *pParameters)
{
    if ((nZoom < ZOOM_MIN || nZoom > ZOOM_MAX) && nZoom != ZOOM_FIT) {
        CXWideBuffer zoom;
        zoom.AssignInt(nZoom);
        if (pError)
            pError->SetError(&gstComponentDesc, 600021, u"4", zoom.Text(), u"0", u"19");
        return NewHolder();
    }
    if (!bAcceptedMapType(pszMapType)) {
        if (pError)
            pError->SetError(&gstComponentDesc, 600019, u"7");
        return NewHolder();
    }
    CXWideBuffer query;
    if (pszKey && pszKey[0]) {
        query.Append(u"key=");
        MapAppendQueryValue(query, pszKey);
        query.AppendChar(u'&');
    }
    if (nZoom != ZOOM_FIT) {
        query.AppendFormat(u"center=%f,%f&zoom=%d", dLatitude, dLongitude, nZoom);
    } else {
        bool bFits = pParameters && (pParameters->Markers()->Markers().Count() > 0 || pParameters->bUsableExtent());
        if (!bFits)
            return EmptyHolderWithError(pError, 600030);
        CXWideBuffer box;
        if (pParameters->VisibleBox(dLatitude, dLongitude, box))
            query.AppendConcat3(u"visible=", box.Text(), u"");
        else
            query.AppendFormat(u"center=%f,%f", dLatitude, dLongitude);
    }
    query.AppendFormat(u"&size=%dx%d&maptype=%s", nWidth, nHeight, pszMapType);
    if (pParameters) {
        const WCHAR *pszOptions = pParameters->OptionsText();
        if (pszOptions[0])
            query.AppendConcat3(u"&", pszOptions, u"");
    }
    query.Append(u"&sensor=false");
    return StaticMapFetch(pCall, pError, query.Text());
}

CXPayloadHolder *StaticMapGetImageAuto(IXVmCall *pCall, CXError *pError, const WCHAR *, int nWidth, int nHeight,
                                       const WCHAR *pszMapType, gglParametreCarte *pParameters)
{
    if (!bAcceptedMapType(pszMapType)) {
        if (pError)
            pError->SetError(&gstComponentDesc, 600019, u"7");
        return NewHolder();
    }
    if (!pParameters || pParameters->Markers()->Markers().Count() == 0)
        return EmptyHolderWithError(pError, 600029);
    CXWideBuffer query;
    query.Format(u"size=%dx%d&maptype=%s", nWidth, nHeight, pszMapType);
    const WCHAR *pszOptions = pParameters->OptionsText();
    if (pszOptions[0])
        query.AppendConcat3(u"&", pszOptions, u"");
    query.Append(u"&sensor=false");
    return StaticMapFetch(pCall, pError, query.Text());
}

namespace {

/* The UTF-8 text of the first child element of that name of a node (a new reference each step),
 * or false. */
class CXNodeRef {
public:
    explicit CXNodeRef(IXXmlNode *p) : m_p(p) {}
    ~CXNodeRef()
    {
        if (m_p)
            m_p->Release();
    }
    CXNodeRef(const CXNodeRef &) = delete;
    CXNodeRef &operator=(const CXNodeRef &) = delete;
    IXXmlNode *Get() const { return m_p; }
    CXNodeRef Child(const char *pszName) const { return CXNodeRef(m_p ? m_p->FindChildElement(pszName, 0) : nullptr); }
    CXNodeRef(CXNodeRef &&other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }

private:
    IXXmlNode *m_p;
};

bool bLocationOf(IXXmlDocument *pDocument, CXWideBuffer &lat, CXWideBuffer &lng)
{
    CXNodeRef root(pDocument->GetNode(0));
    /* An answer that says it found nothing ("ZERO_RESULTS", "OVER_QUERY_LIMIT"...) is not the
     * place asked for, whatever location it carries besides. */
    CXNodeRef status = root.Child("status");
    const char *pszStatus = status.Get() ? status.Get()->GetValue() : nullptr;
    if (status.Get() && (!pszStatus || std::strcmp(pszStatus, "OK") != 0))
        return false;
    CXNodeRef location = root.Child("result").Child("geometry").Child("location");
    CXNodeRef latNode = location.Child("lat");
    CXNodeRef lngNode = location.Child("lng");
    const char *pszLat = latNode.Get() ? latNode.Get()->GetValue() : nullptr;
    const char *pszLng = lngNode.Get() ? lngNode.Get()->GetValue() : nullptr;
    if (!pszLat || !pszLng || !pszLat[0] || !pszLng[0])
        return false;
    lat.AssignAnsi(pszLat, -1, CP_UTF8);
    lng.AssignAnsi(pszLng, -1, CP_UTF8);
    return true;
}

/* The value of a coordinate's text when it is one finite decimal number (the reading every
 * real of an answer gets, XmlElement.h) within [-dLimit, dLimit]. */
bool bCoordinate(const CXWideBuffer &text, double dLimit, double *pdValue)
{
    double d = 0;
    if (!bXmlReadReal(text.Text(), &d) || d < -dLimit || d > dLimit)
        return false;
    *pdValue = d;
    return true;
}

} // namespace

gglCoordonnee *GeocodeAnswer(const CXHttpResponse &response, CXError *pError)
{
    gglCoordonnee *pResult = nullptr;
    CXWideBuffer text, lat, lng;
    if (response.GetStatusCode() == 200 && response.GetBodyText(text) && !text.IsEmpty()) {
        IXXmlDocument *pDocument = GetXmlManager(text.Text());
        if (pDocument) {
            double dLat = 0, dLng = 0;
            if (bLocationOf(pDocument, lat, lng) && bCoordinate(lat, 90, &dLat) && bCoordinate(lng, 180, &dLng))
                pResult = gglCoordonnee::NewAt(dLat, dLng);
            pDocument->Release();
        }
    }
    if (!pResult) {
        RaiseAnswerError(pError, 600034, response);
        pResult = gglCoordonnee::New();
    }
    return pResult;
}

gglCoordonnee *Geocode(IXVmCall *pCall, CXError *pError, const WCHAR *, const WCHAR *pszAddress)
{
    CXWideBuffer url;
    CXHttpResponse response;
    bool bAnswered = false;
    if (bEndpoint(pError, GGL_SETTING_GEOCODE_BASE, u"/maps/api/geocode/xml", url)) {
        CXHttpRequest request(SERVICE_STATIC_MAPS, url.Text(), MIME_CODE_FORM);
        request.AddParam(u"address", pszAddress ? pszAddress : u"");
        request.AddParam(u"sensor", u"false");
        bAnswered = MapSendGet(pCall, pError, request, response) != 0;
    }
    gglCoordonnee *pResult = bAnswered ? GeocodeAnswer(response, pError) : gglCoordonnee::New();
    if (pResult)
        pResult->TouchVmObject();
    return pResult;
}

/* ---- The operations entry's share ----------------------------------------------------------- */

namespace {

double Real(const STGglArg &arg)
{
    double d = 0;
    std::memcpy(&d, arg.ab8, sizeof d);
    return d;
}

gglParametreCarte *Parameters(const STGglArg &arg)
{
    if (!arg.p)
        return nullptr;
    return dynamic_cast<gglParametreCarte *>(static_cast<CXLanguageObjectBase *>(arg.p));
}

CXLanguageObjectBase *AsNative(gglCoordonnee *pPoint)
{
    return pPoint ? static_cast<CXLanguageObjectBase *>(pPoint) : nullptr;
}

} // namespace

bool bRunMapOperation(STGglOpCall *pCall)
{
    CXError *pError = static_cast<CXError *>(pCall->pError);
    const STGglArg *a = pCall->aArgs;
    switch (pCall->eOp) {
    case GGLOP_StaticMapGetImageNoKey: /* (lat, lng, zoom, width, height, type, parameters) */
        pCall->pResult = StaticMapGetImage(pCall->pCall, pError, u"", Real(a[0]), Real(a[1]), a[2].n32, a[3].n32,
                                           a[4].n32, WideArg(a[5]), Parameters(a[6]));
        return true;
    case GGLOP_StaticMapGetImage: /* (key, lat, lng, zoom, width, height, type, parameters) */
        pCall->pResult = StaticMapGetImage(pCall->pCall, pError, WideArg(a[0]), Real(a[1]), Real(a[2]), a[3].n32,
                                           a[4].n32, a[5].n32, WideArg(a[6]), Parameters(a[7]));
        return true;
    case GGLOP_StaticMapGetImageAutoNoKey: /* (width, height, type, parameters) */
        pCall->pResult = StaticMapGetImageAuto(pCall->pCall, pError, u"", a[0].n32, a[1].n32, WideArg(a[2]),
                                               Parameters(a[3]));
        return true;
    case GGLOP_StaticMapGetImageAuto: /* (key, width, height, type, parameters) */
        pCall->pResult = StaticMapGetImageAuto(pCall->pCall, pError, WideArg(a[0]), a[1].n32, a[2].n32, WideArg(a[3]),
                                               Parameters(a[4]));
        return true;
    case GGLOP_GeocodeNoKey:
        pCall->pResult = AsNative(Geocode(pCall->pCall, pError, u"", WideArg(a[0])));
        return true;
    case GGLOP_Geocode:
        pCall->pResult = AsNative(Geocode(pCall->pCall, pError, WideArg(a[0]), WideArg(a[1])));
        return true;
    default:
        return false;
    }
}
