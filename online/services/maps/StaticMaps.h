/*
 * Static map images and geocoding: the operations behind functions 20 and 23.  Both services
 * are called anonymously with a GET on a temporary connection that never logs in, so no request
 * carries a token or an authorization line.
 *
 * The endpoints are configuration: "BaseUrl4" (the static-map service) and "GeocodeBaseUrl"
 * under the component's settings key, both https base URLs (scheme, host, port).  A base URL
 * that is missing or not https sends nothing and fails the call as a failed send does; a key
 * therefore never travels in the clear.
 */
#ifndef KP_ONLINE_STATICMAPS_H
#define KP_ONLINE_STATICMAPS_H

#include "HttpResponse.h"
#include "MapTypes.h"
#include "PayloadHolder.h"
#include "vmcall.h"

/* The settings of these services, under the component's settings key (ConnexionSettings.h). */
#define GGL_SETTING_STATIC_MAP_BASE u"BaseUrl4"
#define GGL_SETTING_GEOCODE_BASE u"GeocodeBaseUrl"

/* The image around a centre.  zoom -1 fits the markers or the extent of the parameters (which
 * may be null).  Always a holder with one reference; its bytes are set only on success. */
CXPayloadHolder *StaticMapGetImage(IXVmCall *pCall, CXError *pError, const WCHAR *pszKey, double dLatitude,
                                   double dLongitude, int nZoom, int nWidth, int nHeight, const WCHAR *pszMapType,
                                   gglParametreCarte *pParameters);
/* The image of the area the markers cover (the key is not used). */
CXPayloadHolder *StaticMapGetImageAuto(IXVmCall *pCall, CXError *pError, const WCHAR *pszKey, int nWidth,
                                       int nHeight, const WCHAR *pszMapType, gglParametreCarte *pParameters);
/* Sends "/maps/api/staticmap?" and the query; the body on 200 when it is a picture (PNG, GIF or
 * JPEG by its first bytes, and a picture type when the answer names one), else 600049. */
CXPayloadHolder *StaticMapFetch(IXVmCall *pCall, CXError *pError, const WCHAR *pszQuery);
/* The coordinate of an address (the key is not used): a new object with one reference, empty
 * with 600034 when the service found nothing. */
gglCoordonnee *Geocode(IXVmCall *pCall, CXError *pError, const WCHAR *pszKey, const WCHAR *pszAddress);
/* The coordinate in a geocoding answer (status 200, "result/geometry/location" whose "lat" and
 * "lng" are each one finite decimal number, within -90..90 and -180..180); otherwise an empty one
 * and 600034 (when the error is clear) with the status name and the body. */
gglCoordonnee *GeocodeAnswer(const CXHttpResponse &response, CXError *pError);

/* The operations entry's share: runs the map and geocoding operations; false for any other. */
bool bRunMapOperation(struct STGglOpCall *pCall);

#endif /* KP_ONLINE_STATICMAPS_H */
