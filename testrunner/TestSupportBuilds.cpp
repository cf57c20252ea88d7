/*
 * The library's own builds of support routines (see TestSupportBuilds.h).
 */
#include "TestSupportBuilds.h"

#include "ComponentGlue.h"
#include "FileHelpers.h"
#include "TestRunnerDesc.h"

#include <cstring>

namespace {

// Raises the component's errors from its table, creates the directories of a path and forwards
// calls to the machine's function table. The two directory entries share ReportDirectory, which
// takes the system's last error as its cause, so that error must still be in place when it is
// called. The machine calls look the table up afresh each time and return a fixed code when there
// is none.
const WCHAR kszNoDefinition[] = u"##(CXError)-Pas de definition d'erreur dans gstErrorDef pour l'identifiant <%u>##";

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

/* Where the first directory to create starts: after "X:" and its separator, after
 * "\\server\share" and its separator, or after a leading separator. */
size_t FirstComponent(const WCHAR *psz, size_t cch)
{
    // "C:\a" starts at 3, "C:a" at 2.
    if (cch >= 2 && psz[1] == u':')
        return cch > 2 && IsSeparator(psz[2]) ? 3 : 2;
    if (cch >= 2 && IsSeparator(psz[0]) && IsSeparator(psz[1])) {
        size_t i = 2;
        // Two passes step over the server and the share: "\\srv\share\dir" gives 12, where "dir"
        // begins.
        for (int nPart = 0; nPart < 2 && i < cch; ++nPart) {
            while (i < cch && !IsSeparator(psz[i]))
                ++i;
            if (i < cch)
                ++i;
        }
        return i;
    }
    return cch > 0 && IsSeparator(psz[0]) ? 1 : 0;
}

void ReportDirectory(CXError *pError, const WCHAR *pszPath)
{
    if (!pError)
        return;
    // Comes first, since a later call could replace the thread's last error.
    bSetErrorFromLastError(FALSE, pError);
    pError->SetOrigin(&gstComponentDesc, TRUE);
    pError->PushMessageById(&gstComponentDesc, MSG_DIRECTORY_NOT_CREATED, pszPath);
    pError->SetInfo(EIT_SRCFILE, pszPath);
}

} // namespace

void TestSetErrorV(CXError *pError, DWORD dwErrorId, va_list args)
{
    pError->SetOrigin(&gstComponentDesc, TRUE);
    pError->SetErrorId(dwErrorId);
    const STErrorDef *pDef = FindErrorDef(&gstComponentDesc, dwErrorId);
    if (!pDef) {
        pError->SetState(ERROR_STATE_SYSTEM);
        // The number goes into the detail, so an identifier without a row can still be traced.
        pError->AppendDetailF(kszNoDefinition, dwErrorId);
        return;
    }
    va_list copy;
    // The callee uses up the list it is given; working on a copy leaves the caller's own list
    // intact for its va_end.
    va_copy(copy, args);
    pError->SetMessageByIdV(&gstComponentDesc, pDef->dwMessageId, copy);
    va_end(copy);
    pError->SetDefinitionWord(pDef->dwDefinitionWord);
    pError->SetState(pDef->dwKind);
}

void TestSetError(CXError *pError, DWORD dwErrorId, ...)
{
    pError->Reset();
    va_list args;
    va_start(args, dwErrorId);
    TestSetErrorV(pError, dwErrorId, args);
    va_end(args);
}

BOOL bTestCreateDirectories(const WCHAR *pszPath, CXError *pError)
{
    // Refused without a report: pError is left untouched.
    if (!pszPath || !pszPath[0])
        return FALSE;
    size_t cch = 0;
    while (pszPath[cch])
        ++cch;
    // 260 characters are accepted, and with the terminator they fill szPrefix exactly.
    if (cch > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ReportDirectory(pError, pszPath);
        return FALSE;
    }
    WCHAR szPrefix[MAX_PATH + 1];
    // Going up to cch itself lets the terminator end the last component: "C:\a\b" tries "C:\a" at
    // 4 and "C:\a\b" at 6.
    for (size_t i = FirstComponent(pszPath, cch); i <= cch; ++i) {
        if (i < cch && !IsSeparator(pszPath[i]))
            continue;
        if (i == 0 || IsSeparator(pszPath[i - 1]))
            continue; /* an empty component: nothing to make */
        std::memcpy(szPrefix, pszPath, i * sizeof(WCHAR));
        szPrefix[i] = 0;
        if (GetFileAttributesW(szPrefix) != INVALID_FILE_ATTRIBUTES)
            continue;
        // Another process may create the directory between the two calls, hence the exception. On
        // failure, the directories already made stay.
        if (!CreateDirectoryW(szPrefix, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            ReportDirectory(pError, pszPath);
            return FALSE;
        }
    }
    return TRUE;
}

void TestReportDirectoryRefused(CXError *pError, const WCHAR *pszPath, DWORD dwSystemError)
{
    if (!pError)
        return;
    pError->Reset();
    // Set after Reset, right before the report that reads it.
    SetLastError(dwSystemError);
    ReportDirectory(pError, pszPath);
}

IXVmFunctionTable *GetVmFunctionTable()
{
    CXComponentObject *pObject = GetComponentObject();
    // Callers must test for null, as the two functions below do.
    if (!pObject || !pObject->m_pfnVmExecution)
        return nullptr;
    return reinterpret_cast<IXVmFunctionTable *>(
        pObject->m_pfnVmExecution(EXECUTION_GET_SERVICE, VMSERVICE_FUNCTION_TABLE, 0));
}

int nVmPushValue(const STVmValue *pValue)
{
    IXVmFunctionTable *pTable = GetVmFunctionTable();
    return pTable ? pTable->PushValue(pValue) : VMFUNC_NOT_BOUND;
}

int nVmCallFunction(int nFamily, int nNumber, int nArguments, int nMode)
{
    IXVmFunctionTable *pTable = GetVmFunctionTable();
    return pTable ? pTable->CallFunction(nFamily, nNumber, nArguments, nMode) : VMFUNC_NOT_BOUND;
}
