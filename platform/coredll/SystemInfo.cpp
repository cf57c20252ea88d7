/*
 * The platform version and the system parameters that the system asks about: GetVersionExW
 * and SystemParametersInfoW(SPI_GETPLATFORMTYPE).  The stand-in has no real device to report,
 * so both answer what the control interface (kpctl.h) has scripted, starting from a
 * Windows CE 5.0 Pocket PC; tests script other platforms and failures to reach every branch of
 * the callers' platform tests.
 */
#include <windows.h>
#include <kpctl.h>

#include <mutex>

namespace {

/* The defaults: a Windows CE 5.0 Pocket PC, the device this system was first built for. */
constexpr DWORD kDefaultMajor = 5;
constexpr DWORD kDefaultMinor = 0;
constexpr DWORD kDefaultBuild = 1400;
constexpr DWORD kDefaultPlatform = VER_PLATFORM_WIN32_CE;
const WCHAR kszDefaultPlatformType[] = u"PocketPC";

/* The longest platform name kept; the callers pass buffers of MAX_PATH + 1 characters. */
constexpr size_t kcchPlatformType = 64;

struct STSystemInfo {
    DWORD dwMajor = kDefaultMajor;
    DWORD dwMinor = kDefaultMinor;
    DWORD dwBuild = kDefaultBuild;
    DWORD dwPlatform = kDefaultPlatform;
    DWORD dwVersionError = 0;
    WCHAR szPlatformType[kcchPlatformType] = {};
    DWORD dwPlatformTypeError = 0;
};

std::mutex gInfoLock;
STSystemInfo gInfo;
bool gbPlatformTypeSet = false;

void CopyName(WCHAR *pDst, size_t cchDst, const WCHAR *pSrc)
{
    size_t i = 0;
    for (; pSrc && pSrc[i] && i + 1 < cchDst; ++i)
        pDst[i] = pSrc[i];
    pDst[i] = 0;
}

} // namespace

extern "C" BOOL GetVersionExW(LPOSVERSIONINFOW pInfo)
{
    if (!pInfo || pInfo->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(gInfoLock);
    if (gInfo.dwVersionError) {
        SetLastError(gInfo.dwVersionError);
        return FALSE;
    }
    pInfo->dwMajorVersion = gInfo.dwMajor;
    pInfo->dwMinorVersion = gInfo.dwMinor;
    pInfo->dwBuildNumber = gInfo.dwBuild;
    pInfo->dwPlatformId = gInfo.dwPlatform;
    pInfo->szCSDVersion[0] = 0;
    return TRUE;
}

/* Only SPI_GETPLATFORMTYPE is known: uParam is the buffer size in bytes, pvParam the buffer. */
extern "C" BOOL SystemParametersInfoW(UINT uAction, UINT uParam, LPVOID pvParam, UINT)
{
    if (uAction != SPI_GETPLATFORMTYPE || !pvParam) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(gInfoLock);
    if (gInfo.dwPlatformTypeError) {
        SetLastError(gInfo.dwPlatformTypeError);
        return FALSE;
    }
    const WCHAR *pszName = gbPlatformTypeSet ? gInfo.szPlatformType : kszDefaultPlatformType;
    size_t cch = 0;
    while (pszName[cch])
        ++cch;
    if ((cch + 1) * sizeof(WCHAR) > uParam) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    CopyName(static_cast<WCHAR *>(pvParam), cch + 1, pszName);
    return TRUE;
}

extern "C" void KpCtl_SetVersion(DWORD dwMajor, DWORD dwMinor, DWORD dwBuild, DWORD dwPlatformId)
{
    std::lock_guard<std::mutex> lock(gInfoLock);
    gInfo.dwMajor = dwMajor;
    gInfo.dwMinor = dwMinor;
    gInfo.dwBuild = dwBuild;
    gInfo.dwPlatform = dwPlatformId;
}

extern "C" void KpCtl_SetVersionFailure(DWORD dwError)
{
    std::lock_guard<std::mutex> lock(gInfoLock);
    gInfo.dwVersionError = dwError;
}

extern "C" void KpCtl_SetPlatformType(LPCWSTR pszName, DWORD dwError)
{
    std::lock_guard<std::mutex> lock(gInfoLock);
    CopyName(gInfo.szPlatformType, kcchPlatformType, pszName);
    gbPlatformTypeSet = true;
    gInfo.dwPlatformTypeError = dwError;
}

extern "C" void KpCtl_ResetSystemInfo(void)
{
    std::lock_guard<std::mutex> lock(gInfoLock);
    gInfo = STSystemInfo();
    gbPlatformTypeSet = false;
}
