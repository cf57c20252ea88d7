/*
 * Code-page conversions of texts: heap conversions sized by a first call of the platform's
 * converter, the Windows-1252 table for the quick tests, and the round-trip test.
 *
 * The round-trip test takes the device's way (convert there and back and compare): the
 * desktop shortcut through the "no best fit" flag answers the same for the code pages this
 * platform converts, since none of them substitutes look-alike characters.
 */
#include "CodePageText.h"

#include "TextCore.h"
#include "VmServices.h"

#include <cstdlib>
#include <cstring>

namespace {

/* The flags the heap conversions of 1252 texts use: precomposed, and fail on invalid input. */
constexpr DWORD kFlagsPrecomposedStrict = MB_PRECOMPOSED | MB_ERR_INVALID_CHARS;

// Falls back to Windows-1252 when there is no text service.
UINT ServiceCodePage(const char *pBytes, int n)
{
    IXTextService *pService = GetTextServices();
    return pService != nullptr ? static_cast<UINT>(pService->nGetCodePageA(pBytes, n)) : 1252;
}

// Common exit of the failing conversions: releases a half-made buffer and clears both outputs, so
// callers see no stale pointer. A null pOut is fine, as free ignores it.
BOOL Fail(void *pOut, void **ppOut, int *pnCount)
{
    free(pOut);
    if (ppOut != nullptr)
        *ppOut = nullptr;
    if (pnCount != nullptr)
        *pnCount = 0;
    return FALSE;
}

int WideLength(const WCHAR *psz)
{
    int n = 0;
    if (psz != nullptr) {
        while (psz[n] != 0)
            ++n;
    }
    return n;
}

} // namespace

// With n = -1 the converter takes the terminator along and counts it: "abc" gives a count of 4,
// against 3 for n = 3. The caller's outputs are cleared on each failure.
BOOL bAnsiToWideAlloc(const char *pBytes, int n, UINT uCodePage, WCHAR **ppszOut, int *pnCount, DWORD dwFlags)
{
    void **ppOut = reinterpret_cast<void **>(ppszOut);
    if (ppszOut == nullptr || pBytes == nullptr || n == 0)
        return Fail(nullptr, ppOut, pnCount);
    // A call without a buffer only returns the size needed. With MB_ERR_INVALID_CHARS in the
    // flags, invalid input already ends here with 0.
    int cch = MultiByteToWideChar(uCodePage, dwFlags, pBytes, n, nullptr, 0);
    if (cch <= 0)
        return Fail(nullptr, ppOut, pnCount);
    // The extra unit is for the terminator, which the converter does not write when n is an
    // explicit count.
    WCHAR *psz = static_cast<WCHAR *>(malloc((static_cast<size_t>(cch) + 1) * sizeof(WCHAR)));
    if (psz == nullptr)
        return Fail(nullptr, ppOut, pnCount);
    int cchDone = MultiByteToWideChar(uCodePage, dwFlags, pBytes, n, psz, cch);
    if (cchDone <= 0)
        return Fail(psz, ppOut, pnCount);
    psz[cchDone] = 0;
    *ppszOut = psz;
    if (pnCount != nullptr)
        *pnCount = cchDone;
    return TRUE;
}

BOOL bWideToAnsiAlloc(const WCHAR *pszText, int n, char **ppszOut, int *pnCount, UINT uCodePage)
{
    void **ppOut = reinterpret_cast<void **>(ppszOut);
    if (ppszOut == nullptr || pszText == nullptr || n == 0)
        return Fail(nullptr, ppOut, pnCount);
    // Characters that the code page lacks are replaced, not refused, and nothing reports it;
    // bRoundTripsInCodePage is the test for that. The last two arguments must be null for UTF-8.
    int cb = WideCharToMultiByte(uCodePage, 0, pszText, n, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return Fail(nullptr, ppOut, pnCount);
    char *psz = static_cast<char *>(malloc(static_cast<size_t>(cb) + 1));
    if (psz == nullptr)
        return Fail(nullptr, ppOut, pnCount);
    int cbDone = WideCharToMultiByte(uCodePage, 0, pszText, n, psz, cb, nullptr, nullptr);
    if (cbDone <= 0)
        return Fail(psz, ppOut, pnCount);
    psz[cbDone] = 0;
    *ppszOut = psz;
    if (pnCount != nullptr)
        *pnCount = cbDone;
    return TRUE;
}

namespace {

/* An empty text's result: nothing to convert, and that is no failure. */
BOOL EmptyResult(void **ppOut, int *pnCount)
{
    if (ppOut != nullptr)
        *ppOut = nullptr;
    if (pnCount != nullptr)
        *pnCount = 0;
    return TRUE;
}

} // namespace

BOOL bAnsiToWideAllocOrEmpty(const char *pBytes, int n, UINT uCodePage, WCHAR **ppszOut, int *pnCount,
                             DWORD dwFlags)
{
    // The first byte is looked at only for n = -1, where the text must be terminated. Without this
    // test "" would be converted as its lone terminator and give a count of 1.
    if (pBytes == nullptr || n == 0 || (n == -1 && pBytes[0] == 0))
        return EmptyResult(reinterpret_cast<void **>(ppszOut), pnCount);
    return bAnsiToWideAlloc(pBytes, n, uCodePage, ppszOut, pnCount, dwFlags);
}

BOOL bWideToAnsiAllocOrEmpty(const WCHAR *pszText, int n, char **ppszOut, int *pnCount, UINT uCodePage)
{
    if (pszText == nullptr || n == 0 || (n == -1 && pszText[0] == 0))
        return EmptyResult(reinterpret_cast<void **>(ppszOut), pnCount);
    return bWideToAnsiAlloc(pszText, n, ppszOut, pnCount, uCodePage);
}

// A null text gives 0 here. The length of -1 means that pszBytes must be terminated.
BOOL bCp1252ToWideAlloc(WCHAR **ppszOut, const char *pszBytes)
{
    return bAnsiToWideAlloc(pszBytes, -1, 1252, ppszOut, nullptr, kFlagsPrecomposedStrict);
}

BOOL bAnsiToWideAllocAuto(WCHAR **ppszOut, const char *pBytes, DWORD dwFlags, int n)
{
    // A null text counts as success with a null result, but n = 0 on a real pointer still fails in
    // bAnsiToWideAlloc.
    if (pBytes == nullptr) {
        if (ppszOut != nullptr)
            *ppszOut = nullptr;
        return TRUE;
    }
    return bAnsiToWideAlloc(pBytes, n, ServiceCodePage(pBytes, n), ppszOut, nullptr, dwFlags);
}

BOOL bWideToAnsiAllocAuto(char **ppszOut, const WCHAR *pszText, int n)
{
    // The service is asked without bytes, since the source is UTF-16 and there is no 8-bit text to
    // show it.
    return bWideToAnsiAlloc(pszText, n, ppszOut, nullptr, ServiceCodePage(nullptr, 0));
}

BOOL bAnsiToWideAllocEx(const char *pBytes, int n, UINT uCodePage, WCHAR **ppszOut, int *pnCount, DWORD dwFlags)
{
    // The platform rejects MB_PRECOMPOSED for UTF-8 with an invalid-flags error, so the flag is
    // added for the other code pages only.
    if (uCodePage != CP_UTF8)
        dwFlags |= MB_PRECOMPOSED;
    return bAnsiToWideAlloc(pBytes, n, uCodePage, ppszOut, pnCount, dwFlags);
}

BOOL bWideToAnsiAllocEx(const WCHAR *pszText, int n, char **ppszOut, int *pnCount, UINT uCodePage)
{
    return bWideToAnsiAlloc(pszText, n, ppszOut, pnCount, uCodePage);
}

// Different code pages go through a temporary UTF-16 text. For n = -1 the copy between equal code
// pages leaves the terminator out of the count, while the way through UTF-16 includes it: "abc"
// counts 3 or 4.
BOOL bConvertCodePage(const char *pBytes, int n, UINT uFrom, char **ppOut, int *pnCount, UINT uTo)
{
    void **ppv = reinterpret_cast<void **>(ppOut);
    if (ppOut == nullptr || pBytes == nullptr)
        return Fail(nullptr, ppv, pnCount);
    if (uFrom == uTo) {
        if (n < 0)
            n = static_cast<int>(strlen(pBytes));
        char *p = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (p == nullptr)
            return Fail(nullptr, ppv, pnCount);
        memcpy(p, pBytes, n);
        *ppOut = p;
        if (pnCount != nullptr)
            *pnCount = n;
        return TRUE;
    }
    WCHAR *pszWide = nullptr;
    int cch = 0;
    if (!bAnsiToWideAlloc(pBytes, n, uFrom, &pszWide, &cch, uFrom != CP_UTF8 ? MB_PRECOMPOSED : 0))
        return Fail(nullptr, ppv, pnCount);
    // A failure here has already cleared the caller's outputs, so its result can be returned as it
    // is once the wide text is freed.
    BOOL bOk = bWideToAnsiAlloc(pszWide, cch, ppOut, pnCount, uTo);
    free(pszWide);
    return bOk;
}

// Without a destination the answer is the number of units needed, the terminator included for n <
// 0. Otherwise it is the number written, and a full buffer gets no terminator: "abc" with capacity
// 2 stores "ab" and returns 2.
int nAnsi1252ToWide(const char *pBytes, int n, WCHAR *pDest, int nCapacity)
{
    if (pBytes == nullptr)
        return 0;
    if (n < 0)
        n = static_cast<int>(strlen(pBytes)) + 1;
    if (pDest == nullptr || nCapacity == 0)
        return n;
    int i = 0;
    for (; i < n && i < nCapacity; ++i)
        pDest[i] = wcCp1252ToUnicode(static_cast<BYTE>(pBytes[i]));
    return i;
}

// A failed conversion and a zero byte both give 0.
WCHAR wcAnsiCharToWide(char c, DWORD dwFlags, UINT uCodePage)
{
    WCHAR wc = 0;
    return MultiByteToWideChar(uCodePage, dwFlags, &c, 1, &wc, 1) == 1 ? wc : 0;
}

WCHAR wcAnsiCharToWideAuto(char c, DWORD dwFlags)
{
    return wcAnsiCharToWide(c, dwFlags, ServiceCodePage(&c, 1));
}

// Only the first byte is returned: U+00E9 in UTF-8 gives 0xC3. The buffer still has room for the
// whole sequence, because the converter fails when the result does not fit.
char cWideCharToAnsi(WCHAR c, DWORD dwFlags, UINT uCodePage)
{
    char sz[4] = {0, 0, 0, 0};
    return WideCharToMultiByte(uCodePage, dwFlags, &c, 1, sz, sizeof sz, nullptr, nullptr) >= 1 ? sz[0] : 0;
}

BOOL bUnicodeToCp1252(WCHAR c, BYTE *pb)
{
    BYTE b = 0;
    // Windows-1252 agrees with Unicode in these two ranges. The controls U+0080 to U+009F match
    // neither branch and are reported as absent, while U+20AC is found by the search below, at
    // 0x80.
    bool fFound = c < 0x80 || (c >= 0xA0 && c <= 0xFF);
    if (fFound) {
        b = static_cast<BYTE>(c);
    } else if (c > 0xFF) {
        // The 27 characters that the code page places in 0x80-0x9F.
        for (int i = 0x80; i <= 0x9F && !fFound; ++i) {
            WCHAR wc = wcCp1252ToUnicode(static_cast<BYTE>(i));
            if (wc == c && wc > 0xFF) {
                b = static_cast<BYTE>(i);
                fFound = true;
            }
        }
    }
    if (fFound && pb != nullptr)
        *pb = b;
    return fFound ? TRUE : FALSE;
}

BOOL bCharInCp1252(WCHAR c)
{
    return bUnicodeToCp1252(c, nullptr);
}

// Null and empty texts pass.
BOOL bTextInCp1252(const WCHAR *pszText)
{
    for (const WCHAR *p = pszText; p != nullptr && *p != 0; ++p) {
        if (!bCharInCp1252(*p))
            return FALSE;
    }
    return TRUE;
}

// The flag is set but never cleared, so one flag can collect the answer over a whole text; the
// caller must start it at FALSE.
BYTE cUnicodeToCp1252Or(WCHAR c, BYTE bDefault, BOOL *pbUsedDefault)
{
    BYTE b = 0;
    if (bUnicodeToCp1252(c, &b))
        return b;
    if (pbUsedDefault != nullptr)
        *pbUsedDefault = TRUE;
    return bDefault;
}

WCHAR cUnicodeToAsciiOr(WCHAR c, WCHAR cDefault)
{
    return c < 0x80 ? c : cDefault;
}

char cByteToAsciiOr(BYTE b, char cDefault)
{
    return b < 0x80 ? static_cast<char>(b) : cDefault;
}

BOOL bIsAsciiText(const WCHAR *pszText)
{
    return bIsAsciiRun(pszText, WideLength(pszText));
}

// A zero unit inside the run does not end it; a null text passes.
BOOL bIsAsciiRun(const WCHAR *pText, int n)
{
    for (int i = 0; pText != nullptr && i < n; ++i) {
        if (pText[i] >= 0x80)
            return FALSE;
    }
    return TRUE;
}

// Expects the first byte of a sequence, as only upper bounds are compared: 0xE2 is below 0xF0 and
// gives 3, but a continuation byte would give 2. 0xFE and 0xFF give 1, so a loop stepping by the
// result still advances.
int nUtf8SequenceLength(BYTE bFirst)
{
    if (bFirst < 0x80)
        return 1;
    if (bFirst < 0xE0)
        return 2;
    if (bFirst < 0xF0)
        return 3;
    if (bFirst < 0xF8)
        return 4;
    if (bFirst < 0xFC)
        return 5;
    if (bFirst < 0xFE)
        return 6;
    return 1;
}

// A character missing from the code page comes back as its replacement, so the comparison fails:
// U+0416 does not survive 1252.
BOOL bRoundTripsInCodePage(const WCHAR *pszText, UINT uCodePage)
{
    int n = WideLength(pszText);
    if (n == 0)
        return TRUE;
    char *pBytes = nullptr;
    int cb = 0;
    if (!bWideToAnsiAlloc(pszText, n, &pBytes, &cb, uCodePage))
        return FALSE;
    WCHAR *pszBack = nullptr;
    int cch = 0;
    DWORD dwFlags = uCodePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : kFlagsPrecomposedStrict;
    // The counts are compared first, which keeps memcmp inside both buffers. If the way back
    // fails, pszBack is null and the free below does nothing.
    BOOL bSame = bAnsiToWideAlloc(pBytes, cb, uCodePage, &pszBack, &cch, dwFlags) && cch == n &&
                 memcmp(pszBack, pszText, n * sizeof(WCHAR)) == 0;
    free(pBytes);
    free(pszBack);
    return bSame;
}

BOOL bRoundTripsInCp1252(const WCHAR *pszText)
{
    return bRoundTripsInCodePage(pszText, 1252);
}
