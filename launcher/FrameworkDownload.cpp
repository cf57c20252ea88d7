/*
 * The framework download, as far as this launcher goes for now: the download window and its
 * FTP transfer are not part of this build, so the offer installs nothing.  It answers 0
 * (nothing installed), shows nothing and records no offered version; it counts its calls so
 * that the start-up's decision to offer a download can be observed.
 */
#include "VmLocate.h"

#include <atomic>

namespace {

std::atomic<LONG> gnDownloadFrameworkCalls{0};

} // namespace

BOOL DownloadFramework(const WCHAR *pszName)
{
    (void)pszName;
    ++gnDownloadFrameworkCalls;
    return FALSE;
}

LONG GetDownloadFrameworkCallCount() { return gnDownloadFrameworkCalls.load(); }
