/*
 * The setup build's error helpers (see ErrorSetup.h).
 */
#include "ErrorSetup.h"

#include <cstdlib>
#include <new>

namespace kpsetup {

// The first parameter is unnamed and unused, so callers may pass null, as AppendInfoText does.
void FormatErrorInfoLine(void *, DWORD dwId, UINT_PTR value, CXWideBuffer &line, BOOL bIncludeEmpty)
{
    line.Clear();
    // Stays null when the formatter yields no line, which leaves the buffer as Clear left it.
    WCHAR *psz = nullptr;
    ::FormatErrorInfo(dwId, value, &psz, bIncludeEmpty);
    // Attach hands the allocated text itself to the buffer, so it must not be freed here.
    if (psz != nullptr)
        line.Attach(psz);
}

void AppendInfoText(DWORD dwId, UINT_PTR value, CXWideBuffer &text)
{
    CXWideBuffer line;
    FormatErrorInfoLine(nullptr, dwId, value, line, TRUE);
    // An item that gives no line adds nothing, and what the caller's buffer already holds is kept.
    if (line.Pointer() != nullptr)
        text.Append(line.Pointer());
}

CXError *CXErrorCopyOnly(const CXError &other)
{
    // The cast selects the constructor that takes a descriptor.
    CXError *pError = new (std::nothrow) CXError(static_cast<const STComponentDesc *>(nullptr));
    if (pError == nullptr)
        return nullptr;
    pError->SetComponentNumber(0);
    pError->CopyFrom(other);
    // Set again after the copy, so the result carries 0 whatever number CopyFrom brought over.
    pError->SetComponentNumber(0);
    return pError;
}

// The source is not const because bTakeOver moves its content out.
CXError *CXErrorFrom(const STComponentDesc *pDesc, CXError &other, BOOL bTakeOver)
{
    return new (std::nothrow) CXError(pDesc, other, bTakeOver);
}

CXError *CXErrorCopy(const STComponentDesc *pDesc, const CXError &other)
{
    return new (std::nothrow) CXError(pDesc, other);
}

// The argument list is used up here at most once; va_end stays with the caller that started it.
CXError *CXErrorSetV(const STComponentDesc *pDesc, DWORD dwErrorId, va_list args)
{
    CXError *pError = new (std::nothrow) CXError(pDesc);
    if (pError)
        pError->ResetAndSetErrorV(pDesc, dwErrorId, args);
    return pError;
}

CXError *CXErrorSet(const STComponentDesc *pDesc, DWORD dwErrorId, ...)
{
    va_list args;
    va_start(args, dwErrorId);
    CXError *pError = CXErrorSetV(pDesc, dwErrorId, args);
    va_end(args);
    return pError;
}

CXError *CXErrorSetDetailV(const STComponentDesc *pDesc, const WCHAR *pszDetail, DWORD dwErrorId, va_list args)
{
    CXError *pError = CXErrorSetV(pDesc, dwErrorId, args);
    // The detail must follow the raise, whose reset comes first and would otherwise act on it.
    if (pError)
        pError->AppendDetail(pszDetail);
    return pError;
}

CXError *CXErrorSetDetail(const STComponentDesc *pDesc, const WCHAR *pszDetail, DWORD dwErrorId, ...)
{
    va_list args;
    va_start(args, dwErrorId);
    CXError *pError = CXErrorSetDetailV(pDesc, pszDetail, dwErrorId, args);
    va_end(args);
    return pError;
}

void SetSystemTextFormatMessage(CXError &error, const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    error.SetSystemErrorMessageV(0, pszFormat, args);
    va_end(args);
}

// Takes printf conversions such as %u, where SetSystemTextFormatMessage takes inserts such as %1;
// the format strings are not interchangeable.
void SetSystemTextPrintf(CXError &error, const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    error.SetSystemErrorFormatV(0, pszFormat, args);
    va_end(args);
}

void SetSystemErrorFormatMessage(CXError &error, DWORD dwCode, const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    error.SetSystemErrorMessageV(dwCode, pszFormat, args);
    va_end(args);
}

void SetSystemErrorPrintf(CXError &error, DWORD dwCode, const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    error.SetSystemErrorFormatV(dwCode, pszFormat, args);
    va_end(args);
}

void SetSystemTextByIdV(CXError &error, const STComponentDesc *pDesc, DWORD dwMessageId, va_list args)
{
    CXWideBuffer text;
    va_list copy;
    // Formatting consumes a copy, so the caller's list can still be read afterwards.
    va_copy(copy, args);
    const int bOk = bFormatMessageByIdV(pDesc, dwMessageId, &text, copy);
    va_end(copy);
    // Only a probe, its text is never used: after a failed formatting it tells an id that cannot
    // be loaded ("non chargée") from one that loads but could not be formatted, which shares the
    // "vide" diagnostic with an empty result.
    CXWideBuffer templ;
    if (!bOk && !bGetMessageText(pDesc, dwMessageId, &templ))
        SetSystemTextPrintf(error, u"##(CXError)-Ressource <%u> non charg\u00e9e##", dwMessageId);
    else if (!bOk || text.IsEmpty())
        SetSystemTextPrintf(error, u"##(CXError)-Ressource <%u> vide. LastError = <%u>##", dwMessageId, GetLastError());
    else
        error.SetSystemText(text.Text());
}

} // namespace kpsetup
