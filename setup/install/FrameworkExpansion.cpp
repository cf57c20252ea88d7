/*
 * The expansion of a framework library shipped as a ZIP archive of itself.  For now the call
 * is announced with the file's name (a file name is no secret) and the file is left as it is.
 */
#include "InstallSteps.h"

#include "TextUtil.h"

void ExpandFrameworkArchive(const WCHAR *, const WCHAR *pszName)
{
    WCHAR szLine[MAX_PATH + 32];
    nCopyStringW(szLine, MAX_PATH + 32, u"ExpandFrameworkArchive(", -1);
    nAppendStringW(szLine, MAX_PATH + 32, pszName, -1);
    nAppendStringW(szLine, MAX_PATH + 32, u")", -1);
    AnnounceInstallStep(szLine);
}
