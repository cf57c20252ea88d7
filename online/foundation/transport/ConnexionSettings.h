/*
 * Where the connection may send what: the component's settings under the framework's key, and
 * the URL rules built on them.  A URL's authority is read as RFC 3986 has it (userinfo before
 * "@", a bracketed IPv6 host, a port after ":", 443 for https and 80 for http when none is
 * given); hosts compare without case.
 *
 * Settings (strings under HKEY_LOCAL_MACHINE\<gszGglSettingsKey>):
 *   "LoginBaseUrl"               https base of the account login (".../accounts/ClientLogin")
 *   "BaseUrl1" .. "BaseUrl5"     https base of each service's feeds
 *   "TokenHosts1" .. "TokenHosts5"  other "host[:port]" entries, ";" between them, that may
 *                                receive the service's token
 */
#ifndef KP_ONLINE_CONNEXIONSETTINGS_H
#define KP_ONLINE_CONNEXIONSETTINGS_H

#include "WideBuffer.h"

#include <string>

extern const WCHAR gszGglSettingsKey[]; /* "Software\Orsolan\Corvan Mobile\18.0\KP180GGL" */

/* A string setting of the component; FALSE (out empty) when it is missing. */
BOOL bGglSetting(const WCHAR *pszName, CXWideBuffer &out);
/* The service's base URL ("BaseUrl<n>"); FALSE when it is not configured. */
BOOL bServiceBaseUrl(int nService, CXWideBuffer &out);
/* A service's URL: its base URL without a final '/', then the path (the path alone when no base
 * is configured). */
std::u16string ServiceUrl(int nService, const WCHAR *pszPath);

/* The https login URL of the configuration; FALSE when "LoginBaseUrl" is missing or not an https
 * URL without userinfo. */
BOOL bLoginUrl(CXWideBuffer &out);
/* May a request of that service to that URL carry the service's token?  Only https without
 * userinfo, to the origin of "BaseUrl<n>" or a host of "TokenHosts<n>". */
bool bTokenAllowed(int nService, const WCHAR *pszUrl);
/* A "Location" value resolved against the URL of the request it answered. */
void ResolveLocation(const WCHAR *pszBase, const WCHAR *pszLocation, CXWideBuffer &out);
/* Do the two URLs have one scheme, host and port? */
bool bSameOrigin(const WCHAR *pszUrl1, const WCHAR *pszUrl2);

/* The lower-case host and the port of an https URL without userinfo; false for any other URL. */
bool bHttpsHostPort(const WCHAR *pszUrl, std::u16string &host, int &nPort);
/* Is the https URL's host and port among the ";"-separated entries of the list?  An entry is
 * "host[:port]" (443 when no port is given) or "*.domain[:port]", which takes every host under
 * the domain, not the domain itself. */
bool bHostInList(const WCHAR *pszList, const WCHAR *pszUrl);

/* The text's UTF-8 bytes. */
std::string Utf8Of(const WCHAR *pszText);

#endif /* KP_ONLINE_CONNEXIONSETTINGS_H */
