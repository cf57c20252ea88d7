/*
 * Local file times: FileTimeToLocalFileTime, LocalFileTimeToFileTime, and CompareFileTime.
 *
 * The offset between UTC and local time comes from the process's POSIX TZ rules (tests pin TZ),
 * taken at the instant converted rather than at the moment of the call, so that a file time of
 * July reads back in summer time whatever the season of the run.
 */
#include "FileSystem.h"

#include <ctime>

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

int64_t Ticks(const FILETIME &ft)
{
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

void SetTicks(int64_t n, FILETIME *pft)
{
    pft->dwLowDateTime = static_cast<DWORD>(n);
    pft->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(n) >> 32);
}

/* Seconds east of UTC at a UTC instant (in FILETIME ticks). */
int64_t OffsetAt(int64_t nUtcTicks)
{
    time_t t = static_cast<time_t>((nUtcTicks - kUnixEpochAsFileTime) / kTicksPerSecond);
    struct tm tmLocal;
    if (localtime_r(&t, &tmLocal) == nullptr)
        return 0;
    return tmLocal.tm_gmtoff;
}

} // namespace

extern "C" BOOL FileTimeToLocalFileTime(const FILETIME *pftUtc, LPFILETIME pftLocal)
{
    if (pftUtc == nullptr || pftLocal == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t n = Ticks(*pftUtc);
    int64_t nLocal = n + OffsetAt(n) * kTicksPerSecond;
    if (nLocal < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetTicks(nLocal, pftLocal);
    return TRUE;
}

extern "C" BOOL LocalFileTimeToFileTime(const FILETIME *pftLocal, LPFILETIME pftUtc)
{
    if (pftLocal == nullptr || pftUtc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The offset belongs to the UTC instant, which is what is sought: two rounds settle it
    // (local times inside a transition take the offset in force after it).
    int64_t nLocal = Ticks(*pftLocal);
    int64_t nUtc = nLocal - OffsetAt(nLocal) * kTicksPerSecond;
    nUtc = nLocal - OffsetAt(nUtc) * kTicksPerSecond;
    if (nUtc < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetTicks(nUtc, pftUtc);
    return TRUE;
}

extern "C" LONG CompareFileTime(const FILETIME *pft1, const FILETIME *pft2)
{
    uint64_t a = static_cast<uint64_t>(Ticks(*pft1));
    uint64_t b = static_cast<uint64_t>(Ticks(*pft2));
    return a < b ? -1 : a > b ? 1 : 0;
}
