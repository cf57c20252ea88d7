/*
 * Controls of the stand-in machine's "HTTP" object (kp180com.dll, vm/com/), for tests.
 *
 * Each send is logged (method, URL, the header lines as sent with the "Authorization" value
 * masked, body size, status); the live count says how many objects exist; a switch makes every
 * send fail before anything leaves, another makes the module refuse new objects; the trusted
 * certificates and the time-outs can be set.
 * Bind the entries with KpVmHttpControl::Bind on the loaded module (LoadLibraryW of
 * HTTP_MODULE_PATH gives the handle the machine uses).
 */
#ifndef KP_KPVMHTTP_H
#define KP_KPVMHTTP_H

#include "vmhttp.h"

#include <type_traits>

/* The maximum size of an answer's body unless a test sets another: 256 MiB, far above any answer
 * the online services send (feeds and pictures of a few megabytes, documents exports of tens),
 * far below what would exhaust a device's memory. */
#define HTTP_DEFAULT_MAX_BODY (256ull * 1024 * 1024)

/* The most an answer's status lines and header lines may total, line ends and interim answers
 * included: 128 KiB, above the 100 KiB that libcurl allows one line and far above the few
 * kilobytes the online services' answers carry.  Past it the send fails with
 * HTTP_FAIL_TOO_LARGE, as a body past its maximum does. */
#define HTTP_MAX_HEADERS (128u * 1024)

/* One logged send.  Texts are UTF-8, cut to fit; nStatus is -1 when no answer came. */
struct STVmHttpSend {
    char szMethod[8];
    char szUrl[512];
    char szHeaders[1024];
    long long cbBody;
    int nStatus;
};

typedef int (*PFN_KPHTTP_GETSENDLOG)(STVmHttpSend *pSends, int nMax);
typedef void (*PFN_KPHTTP_CLEARSENDLOG)(void);
typedef long (*PFN_KPHTTP_LIVEOBJECTS)(void);
typedef void (*PFN_KPHTTP_FAILSENDS)(BOOL bFail);
typedef void (*PFN_KPHTTP_REFUSEOBJECTS)(BOOL bRefuse);
typedef void (*PFN_KPHTTP_SETCAFILE)(const char *pszHostPath);
typedef void (*PFN_KPHTTP_SETTIMEOUTS)(long nConnectMs, long nTransferMs);
typedef long (*PFN_KPHTTP_HELDBODIES)(void);
typedef void (*PFN_KPHTTP_SETMAXBODY)(unsigned long long cbMax);

/* Entry names and what each does:
 *   KpHttp_GetSendLog     the sends, oldest first (without a buffer: how many); answers the count
 *   KpHttp_ClearSendLog   empties the log
 *   KpHttp_LiveObjects    objects made and not yet destroyed
 *   KpHttp_FailSends      every send fails (HTTP_FAIL_SWITCHED) from now, nothing sent (FALSE: off)
 *   KpHttp_RefuseObjects  the factory gets no object from now, as if the module could not make
 *                         one (FALSE: makes them again)
 *   KpHttp_SetCaFile      host path of the trusted certificates (PEM) for objects' next sends;
 *                         null or "" goes back to KP_HTTP_CA_FILE, or the system's when unset
 *   KpHttp_SetTimeouts    connect and transfer time-outs in ms for the next sends (0: the
 *                         defaults, 30 s and 300 s)
 *   KpHttp_HeldBodies     answer bodies that live objects hold in strings of the machine's
 *                         allocator and that nothing else references (a leak check allows
 *                         them; a reference a caller forgot to drop is still counted)
 *   KpHttp_SetMaxBody     the maximum body size in bytes for objects' next sends (0: the
 *                         default, HTTP_DEFAULT_MAX_BODY); a larger body fails its send with
 *                         HTTP_FAIL_TOO_LARGE */
struct KpVmHttpControl {
    PFN_KPHTTP_GETSENDLOG GetSendLog = nullptr;
    PFN_KPHTTP_CLEARSENDLOG ClearSendLog = nullptr;
    PFN_KPHTTP_LIVEOBJECTS LiveObjects = nullptr;
    PFN_KPHTTP_FAILSENDS FailSends = nullptr;
    PFN_KPHTTP_REFUSEOBJECTS RefuseObjects = nullptr;
    PFN_KPHTTP_SETCAFILE SetCaFile = nullptr;
    PFN_KPHTTP_SETTIMEOUTS SetTimeouts = nullptr;
    PFN_KPHTTP_HELDBODIES HeldBodies = nullptr;
    PFN_KPHTTP_SETMAXBODY SetMaxBody = nullptr;

    bool Bind(HMODULE hModule)
    {
        if (!hModule)
            return false;
        bool ok = true;
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(hModule, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(GetSendLog, "KpHttp_GetSendLog");
        bind(ClearSendLog, "KpHttp_ClearSendLog");
        bind(LiveObjects, "KpHttp_LiveObjects");
        bind(FailSends, "KpHttp_FailSends");
        bind(RefuseObjects, "KpHttp_RefuseObjects");
        bind(SetCaFile, "KpHttp_SetCaFile");
        bind(SetTimeouts, "KpHttp_SetTimeouts");
        bind(HeldBodies, "KpHttp_HeldBodies");
        bind(SetMaxBody, "KpHttp_SetMaxBody");
        return ok;
    }
};

#endif /* KP_KPVMHTTP_H */
