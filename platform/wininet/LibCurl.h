/*
 * libcurl for the Internet library, loaded when the first session opens.
 *
 * Programs link wininet.dll as they link coredll, and the launcher links it for its framework
 * download, yet most starts download nothing.  Linked, libcurl would bring its whole tree into
 * every one of those starts (TLS, Kerberos, LDAP, HTTP/2, SSH: some forty libraries for the
 * loader to map and relocate before the program's first instruction).  So the library is
 * opened with dlopen by InternetOpenW, the one call every other call's handle descends from,
 * and the calls go through the table below; only libcurl's header is needed at build time.
 */
#ifndef KP_WININET_LIBCURL_H
#define KP_WININET_LIBCURL_H

#include <curl/curl.h>

namespace kpinet {

struct STLibCurl {
    decltype(&::curl_global_init) GlobalInit;
    decltype(&::curl_easy_init) EasyInit;
    decltype(&::curl_easy_cleanup) EasyCleanup;
    decltype(&::curl_easy_reset) EasyReset;
    decltype(&::curl_easy_setopt) EasySetopt;
    decltype(&::curl_easy_pause) EasyPause;
    decltype(&::curl_multi_init) MultiInit;
    decltype(&::curl_multi_cleanup) MultiCleanup;
    decltype(&::curl_multi_add_handle) MultiAddHandle;
    decltype(&::curl_multi_remove_handle) MultiRemoveHandle;
    decltype(&::curl_multi_perform) MultiPerform;
    decltype(&::curl_multi_poll) MultiPoll;
    decltype(&::curl_multi_info_read) MultiInfoRead;
    decltype(&::curl_slist_append) SlistAppend;
    decltype(&::curl_slist_free_all) SlistFreeAll;
};

/* Loads and initialises libcurl once; false when it cannot be (the caller fails its call).
 * Safe from any thread; a failure is tried again at the next call. */
bool bLoadLibCurl();

/* The entries, filled once bLoadLibCurl has answered true. */
extern STLibCurl gCurl;

} // namespace kpinet

#endif /* KP_WININET_LIBCURL_H */
