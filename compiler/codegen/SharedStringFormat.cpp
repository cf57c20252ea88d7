/*
 * printf into a shared string (see SharedStringFormat.h): sized by the estimate, bounded, and
 * measured exactly only when the estimate was short.
 */
#include "codegen/SharedStringFormat.h"

#include "FormatEstimate.h"
#include "kpcrt.h"

#include <string>

namespace {

/* Formats into room for nRoom characters plus the terminator; the length written, or -1 when
 * the text did not fit. */
int FormatInto(CXSharedString *pText, int nRoom, const WCHAR *pszFormat, va_list args, int *pnCode)
{
    *pnCode = pText->Reserve(nRoom + 1);
    if (*pnCode)
        return -1;
    va_list copy;
    va_copy(copy, args);
    const int n = _vsnwprintf(pText->pszBuffer(), static_cast<size_t>(nRoom) + 1, pszFormat, copy);
    va_end(copy);
    return n >= 0 && n <= nRoom ? n : -1;
}

} // namespace

int FormatSharedStringV(CXSharedString *pText, const WCHAR *pszFormat, va_list args)
{
    pText->Release();
    if (!pszFormat)
        return 0;
    va_list estimate;
    va_copy(estimate, args);
    int nRoom = static_cast<int>(nEstimateFormatLength(pszFormat, estimate));
    va_end(estimate);
    int nCode = 0;
    int n = FormatInto(pText, nRoom, pszFormat, args, &nCode);
    if (n < 0 && !nCode) {
        va_list measure;
        va_copy(measure, args);
        nRoom = _vscwprintf(pszFormat, measure);
        va_end(measure);
        n = nRoom >= 0 ? FormatInto(pText, nRoom, pszFormat, args, &nCode) : -1;
    }
    if (n < 0) {
        pText->Release();
        return nCode;
    }
    /* the length stops at the first NUL, as a %c of 0 would end the text for its readers */
    return pText->SetLength(static_cast<int>(std::char_traits<WCHAR>::length(pText->pszBuffer())));
}

int FormatSharedString(CXSharedString *pText, const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const int nCode = FormatSharedStringV(pText, pszFormat, args);
    va_end(args);
    return nCode;
}
