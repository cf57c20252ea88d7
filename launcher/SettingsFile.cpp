/*
 * CXSettingsFile (see SettingsFile.h).
 */
#include "SettingsFile.h"

#include "LauncherSupport.h"
#include "ProfileFile.h"
#include "VmLocate.h"

#include <kpcrt.h>

namespace {

/* What a paired integer read answers when its first key is absent. */
constexpr int knMissingInt = static_cast<int>(0x8F8F8F8Fu);

} // namespace

/* Settings path: the launcher path with its extension (from the last "." after the last
 * backslash) replaced by ".kx", or ".kx" appended when it has none; at most MAX_PATH
 * characters. */
void CXSettingsFile::SetPathFromExe(const WCHAR *pszLauncherPath)
{
    // Room for a path cut to MAX_PATH characters, the three characters of ".kx" and the
    // terminator: 260 + 3 + 1 = 264.
    WCHAR szWork[MAX_PATH + 4];
    int cch = nCopyWideBounded(szWork, MAX_PATH + 1, pszLauncherPath, -1);
    int i = cch - 1;
    // Stopping at a backslash as well keeps a dot in a directory name from being taken for the
    // extension: "\App.dir\Run" becomes "\App.dir\Run.kx", while "\App\Run.exe" becomes
    // "\App\Run.kx".
    while (i >= 0 && szWork[i] != u'.' && szWork[i] != u'\\')
        --i;
    int iEnd = (i >= 0 && szWork[i] == u'.') ? i : cch;
    nCopyWideBounded(szWork + iEnd, 4, u".kx", -1);
    nCopyWideBounded(m_szPath, MAX_PATH + 1, szWork, -1);

    // GetFileTitleOf is given no capacity, so the length test before it is what keeps the title
    // inside m_szName. A null or longer path leaves both names empty.
    m_szName[0] = 0;
    if (pszLauncherPath && wcslen(pszLauncherPath) <= MAX_PATH)
        GetFileTitleOf(pszLauncherPath, m_szName);
    nCopyWideBounded(m_szUpperName, MAX_PATH + 1, m_szName, MAX_PATH);
    CharUpperW(m_szUpperName);
}

BOOL CXSettingsFile::Exists() const { return bIsExistingFile(m_szPath); }

int CXSettingsFile::GetStringDefault(const WCHAR *pszKey, const WCHAR *pszDefault, WCHAR *pszBuffer, int cchCapacity)
{
    return GetString(u"", pszKey, pszDefault, pszBuffer, cchCapacity);
}

// Until SetPathFromExe has run, m_szPath is empty and the answer is an empty text of length 0;
// pszDefault is not used in that case. The other string reads come through here and follow the
// same rule.
int CXSettingsFile::GetString(const WCHAR *pszSection, const WCHAR *pszKey, const WCHAR *pszDefault,
                              WCHAR *pszBuffer, int cchCapacity)
{
    if (m_szPath[0] == 0) {
        if (pszBuffer && cchCapacity > 0)
            pszBuffer[0] = 0;
        return 0;
    }
    return nIniGetStringW(pszSection, pszKey, pszDefault, pszBuffer, cchCapacity, m_szPath);
}

int CXSettingsFile::GetIntDefault(const WCHAR *pszKey, int nDefault) { return GetInt(u"", pszKey, nDefault); }

// Without a path the answer is 0, not nDefault. GetInt2 takes that 0 for a found value and returns
// it without trying its second key.
int CXSettingsFile::GetInt(const WCHAR *pszSection, const WCHAR *pszKey, int nDefault)
{
    if (m_szPath[0] == 0)
        return 0;
    return nIniGetIntW(pszSection, pszKey, nDefault, m_szPath);
}

int CXSettingsFile::GetString2Default(const WCHAR *pszKey1, const WCHAR *pszKey2, const WCHAR *pszDefault,
                                      WCHAR *pszBuffer, int cchCapacity)
{
    return GetString2(u"", pszKey1, u"", pszKey2, pszDefault, pszBuffer, cchCapacity);
}

// A first read of length 0 counts as no value, so the second section and key are tried into the
// same buffer. The caller's default takes part in the second read alone.
int CXSettingsFile::GetString2(const WCHAR *pszSection1, const WCHAR *pszKey1, const WCHAR *pszSection2,
                               const WCHAR *pszKey2, const WCHAR *pszDefault, WCHAR *pszBuffer, int cchCapacity)
{
    int cch = GetString(pszSection1, pszKey1, u"", pszBuffer, cchCapacity);
    if (cch > 0)
        return cch;
    return GetString(pszSection2, pszKey2, pszDefault, pszBuffer, cchCapacity);
}

int CXSettingsFile::GetInt2Default(const WCHAR *pszKey1, const WCHAR *pszKey2, int nDefault)
{
    return GetInt2(u"", pszKey1, u"", pszKey2, nDefault);
}

int CXSettingsFile::GetInt2(const WCHAR *pszSection1, const WCHAR *pszKey1, const WCHAR *pszSection2,
                            const WCHAR *pszKey2, int nDefault)
{
    // The marker stands in for the default so that a stored 0 still counts as found, unlike an
    // empty text in GetString2. Its value as an int is -1886417009; a file that holds exactly that
    // number reads as absent.
    int n = GetInt(pszSection1, pszKey1, knMissingInt);
    if (n != knMissingInt)
        return n;
    return GetInt(pszSection2, pszKey2, nDefault);
}

BOOL CXSettingsFile::WriteStringDefault(const WCHAR *pszKey, const WCHAR *pszValue)
{
    return WriteString(u"", pszKey, pszValue);
}

BOOL CXSettingsFile::WriteString(const WCHAR *pszSection, const WCHAR *pszKey, const WCHAR *pszValue)
{
    return bIniWriteStringW(pszSection, pszKey, pszValue, m_szPath);
}

BOOL CXSettingsFile::WriteIntDefault(const WCHAR *pszKey, int nValue) { return WriteInt(u"", pszKey, nValue); }

BOOL CXSettingsFile::WriteInt(const WCHAR *pszSection, const WCHAR *pszKey, int nValue)
{
    // The longest decimal int, -2147483648, takes 11 characters and a terminator, so 16 are
    // enough.
    WCHAR sz[16];
    _snwprintf(sz, 16, u"%d", nValue);
    return WriteString(pszSection, pszKey, sz);
}
