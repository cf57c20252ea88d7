/*
 * The setup build's error helpers (see ErrorSetup.h).
 */
#include "ErrorSetup.h"

#include <cstdlib>
#include <new>

namespace kpsetup {

void FormatErrorInfoLine(void *, DWORD dwId, UINT_PTR value, CXWideBuffer &line, BOOL bIncludeEmpty)
{
    line.Clear();
    WCHAR *psz = nullptr;
    ::FormatErrorInfo(dwId, value, &psz, bIncludeEmpty);
    if (psz != nullptr)
        line.Attach(psz);
}

void AppendInfoText(DWORD dwId, UINT_PTR value, CXWideBuffer &text)
{
    CXWideBuffer line;
    FormatErrorInfoLine(nullptr, dwId, value, line, TRUE);
    if (line.Pointer() != nullptr)
        text.Append(line.Pointer());
}

CXError *CXErrorCopyOnly(const CXError &other)
{
    CXError *pError = new (std::nothrow) CXError(static_cast<const STComponentDesc *>(nullptr));
    if (pError == nullptr)
        return nullptr;
    pError->SetComponentNumber(0);
    pError->CopyFrom(other);
    pError->SetComponentNumber(0);
    return pError;
}

} // namespace kpsetup
