/*
 * Two small shared-string helpers of the extensions build (see SharedString.h): a three-way
 * comparison with a wide text, used by the MIME reader to match header names, and the growth
 * of a handle used as an 8-bit byte string.
 */
#include "SharedString.h"

#include <cstring>
#include <utility>

namespace {

/* Reallocation keeps two terminator bytes beyond the count, hence the lower limit. */
constexpr DWORD kReallocLimit = 0x7FFFFEFFu;

} // namespace

int CXSharedString::CompareText(const WCHAR *pszText) const
{
    size_t nMine = nLength();
    size_t nTheirs = 0;
    while (pszText && pszText[nTheirs])
        ++nTheirs;
    size_t nCommon = nMine < nTheirs ? nMine : nTheirs;
    int c = nCommon ? std::memcmp(pszGet(), pszText, nCommon * sizeof(WCHAR)) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    if (nMine == nTheirs)
        return 0;
    return nMine > nTheirs ? 1 : -1;
}

int CXSharedString::EnsureBytes(int n)
{
    DWORD cb = static_cast<DWORD>(n);
    if (bIsNull()) {
        if (n == 0)
            return 0;
        if (n < 0 || cb >= SHARED_STRING_MAX_COUNT)
            return VMERR_TEXT_TOO_LONG;
        return AllocateBytes(n, nullptr, 0);
    }
    if (n < 0)
        return VMERR_TEXT_TOO_LONG;
    if (nRefCount() < 2) {
        if (cbCapacity() >= cb)
            return 0;
        if (cb >= kReallocLimit)
            return VMERR_TEXT_TOO_LONG;
        return ReserveBytes(n);
    }
    if (cb >= SHARED_STRING_MAX_COUNT)
        return VMERR_TEXT_TOO_LONG;
    DWORD cbKeep = cbLength() < cb ? cbLength() : cb;
    CXSharedString fresh;
    int nResult = fresh.AllocateBytes(n, pbGet(), static_cast<int>(cbKeep));
    if (nResult != 0)
        return nResult;
    *this = std::move(fresh);
    return 0;
}
