/*
 * libcurl loaded on first use (see LibCurl.h).  The library stays loaded for the life of the
 * process: its global state and any handle a caller keeps must outlive every session.
 */
#include "LibCurl.h"

#include <dlfcn.h>

#include <mutex>

namespace kpinet {

STLibCurl gCurl = {};

namespace {

/* The name of libcurl's binary interface on every Debian release since 2006. */
constexpr char kLibCurl[] = "libcurl.so.4";

std::mutex gLoadLock;
bool gbLoaded = false; /* under gLoadLock */

template <typename T> bool Bind(void *hLib, T &pfn, const char *pszName)
{
    pfn = reinterpret_cast<T>(dlsym(hLib, pszName));
    return pfn != nullptr;
}

bool BindAll(void *hLib, STLibCurl &api)
{
    return Bind(hLib, api.GlobalInit, "curl_global_init") && Bind(hLib, api.EasyInit, "curl_easy_init") &&
           Bind(hLib, api.EasyCleanup, "curl_easy_cleanup") && Bind(hLib, api.EasyReset, "curl_easy_reset") &&
           Bind(hLib, api.EasySetopt, "curl_easy_setopt") && Bind(hLib, api.EasyPause, "curl_easy_pause") &&
           Bind(hLib, api.MultiInit, "curl_multi_init") && Bind(hLib, api.MultiCleanup, "curl_multi_cleanup") &&
           Bind(hLib, api.MultiAddHandle, "curl_multi_add_handle") &&
           Bind(hLib, api.MultiRemoveHandle, "curl_multi_remove_handle") &&
           Bind(hLib, api.MultiPerform, "curl_multi_perform") && Bind(hLib, api.MultiPoll, "curl_multi_poll") &&
           Bind(hLib, api.MultiInfoRead, "curl_multi_info_read") &&
           Bind(hLib, api.SlistAppend, "curl_slist_append") && Bind(hLib, api.SlistFreeAll, "curl_slist_free_all");
}

} // namespace

bool bLoadLibCurl()
{
    std::lock_guard<std::mutex> guard(gLoadLock);
    if (gbLoaded)
        return true;
    void *hLib = dlopen(kLibCurl, RTLD_NOW | RTLD_LOCAL);
    if (!hLib)
        return false;
    STLibCurl api = {};
    if (!BindAll(hLib, api) || api.GlobalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        dlclose(hLib);
        return false;
    }
    gCurl = api;
    gbLoaded = true;
    return true;
}

} // namespace kpinet
