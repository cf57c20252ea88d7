/*
 * The component's multi-level trace (see GglTrace.h).
 */
#include "GglTrace.h"

#include "GglDesc.h"
#include "GglTraceInfo.h"
#include "FileStream.h"
#include "ProfileFile.h"
#include "kpcrt.h"

#include <cstring>
#include <new>
#include <string>

const WCHAR gszTraceSettingsPath[] = u"\\debugorsolan.ini";
const WCHAR gszTraceSection[] = u"KVGGL";

namespace {

/* Holds the lock for a scope and gives the caller back its last-error value at the end. */
class TraceLock {
public:
    explicit TraceLock(CRITICAL_SECTION *pLock) : m_pLock(pLock), m_dwLastError(GetLastError())
    {
        EnterCriticalSection(m_pLock);
    }
    ~TraceLock()
    {
        LeaveCriticalSection(m_pLock);
        SetLastError(m_dwLastError);
    }

private:
    CRITICAL_SECTION *m_pLock;
    DWORD m_dwLastError;
};

HANDLE OpenForAppend(const WCHAR *pszPath)
{
    HANDLE h = CreateFileW(pszPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        SetFilePointer(h, 0, nullptr, FILE_END);
    return h;
}

/* The file of the same name in the device's temporary directory. */
HANDLE OpenInTemp(const WCHAR *pszPath)
{
    WCHAR szTemp[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH, szTemp);
    if (n == 0 || n >= MAX_PATH)
        return INVALID_HANDLE_VALUE;
    const WCHAR *pszName = pszPath;
    for (const WCHAR *p = pszPath; *p; ++p)
        if (*p == u'\\' || *p == u'/')
            pszName = p + 1;
    std::u16string path(szTemp);
    if (!path.empty() && path.back() != u'\\')
        path += u'\\';
    path += pszName;
    return OpenForAppend(path.c_str());
}

CXMTrace *gpTrace = nullptr;

} // namespace

CXMTrace::CXMTrace()
{
    for (int i = 0; i < TRACE_LEVELS; ++i)
        m_szLevels[i] = u'0';
    m_szLevels[TRACE_LEVELS] = 0;
    m_szLine[0] = 0;
    std::memcpy(m_szPath, gszGglTracePath, (std::char_traits<char16_t>::length(gszGglTracePath) + 1) * sizeof(WCHAR));
    InitializeCriticalSection(&m_lock);
}

CXMTrace::~CXMTrace() { DeleteCriticalSection(&m_lock); }

void CXMTrace::Start(HMODULE hInstance)
{
    TraceLock lock(&m_lock);
    std::memcpy(m_szPath, gszGglTracePath, (std::char_traits<char16_t>::length(gszGglTracePath) + 1) * sizeof(WCHAR));
    if (m_nStarts != 0) {
        ++m_nStarts;
        return;
    }
    m_hInstance = hInstance;
    m_nStarts = 1;
    ReadSettings();
}

void CXMTrace::ReadSettings()
{
    for (int g = 0; g < TRACE_GROUPS; ++g) {
        WCHAR szKey[32];
        _snwprintf(szKey, 32, u"MTRACE_LEVEL%d0_%d9", g, g);
        WCHAR szValue[11] = {};
        int n = nTraceGetSetting(szKey, u"", szValue, 11);
        if (n < 0)
            n = 0;
        if (n > 10)
            n = 10;
        /* The value and its terminator land at the group's place; the next group's value
         * overwrites the terminator. */
        std::memcpy(&m_szLevels[10 * g], szValue, static_cast<size_t>(n) * sizeof(WCHAR));
        m_szLevels[10 * g + n] = 0;
    }
    /* Lower case up to the first terminator: a short or absent group ends it. */
    for (int i = 0; i < TRACE_LEVELS && m_szLevels[i]; ++i)
        if (m_szLevels[i] == u'X')
            m_szLevels[i] = u'x';
    m_dwOutput = static_cast<DWORD>(nTraceGetSettingInt(u"MTRACE_OUTPUT", 1));
    WCHAR szDelete[50] = {};
    nTraceGetSetting(u"MTRACE_DELTRACE", u"YES", szDelete, 50);
    m_dwDelete = szDelete[0] == u'N' ? 0 : 1;
    if ((m_dwOutput & TRACE_OUTPUT_FILE) && m_dwDelete)
        DeleteFileW(m_szPath);
}

void CXMTrace::Release()
{
    TraceLock lock(&m_lock);
    if (m_nStarts > 0 && --m_nStarts == 0) {
        for (int i = 0; i < TRACE_LEVELS; ++i)
            m_szLevels[i] = u'0';
        m_szLevels[TRACE_LEVELS] = 0;
    }
}

BOOL CXMTrace::IsLevelOn(int nLevel)
{
    TraceLock lock(&m_lock);
    return bOn(nLevel) ? TRUE : FALSE;
}

void CXMTrace::Print(int nLevel, const WCHAR *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    PrintV(nLevel, pszFormat, args);
    va_end(args);
}

void CXMTrace::PrintV(int nLevel, const WCHAR *pszFormat, va_list args)
{
    TraceLock lock(&m_lock);
    if (!bOn(nLevel))
        return;
    if (!pszFormat) {
        std::memcpy(m_szLine, u"<NULL>", sizeof(u"<NULL>"));
    } else {
        va_list copy;
        va_copy(copy, args);
        _vsnwprintf(m_szLine, TRACE_LINE_CHARS - 1, pszFormat, copy);
        va_end(copy);
        m_szLine[TRACE_LINE_CHARS - 1] = 0;
    }
    WriteLine(m_szLine);
}

void CXMTrace::PrintIndented(int nLevel, const WCHAR *pszFormat, va_list args)
{
    TraceLock lock(&m_lock);
    if (!bOn(nLevel))
        return;
    int nIndent = m_nIndent < 0 ? 0 : (m_nIndent > TRACE_LINE_CHARS - 1 ? TRACE_LINE_CHARS - 1 : m_nIndent);
    for (int i = 0; i < nIndent; ++i)
        m_szLine[i] = u' ';
    m_szLine[nIndent] = 0;
    if (nIndent < TRACE_LINE_CHARS - 1) {
        va_list copy;
        va_copy(copy, args);
        _vsnwprintf(m_szLine + nIndent, static_cast<size_t>(TRACE_LINE_CHARS - 1 - nIndent),
                    pszFormat ? pszFormat : u"<NULL>", copy);
        va_end(copy);
    }
    m_szLine[TRACE_LINE_CHARS - 1] = 0;
    WriteLine(m_szLine);
}

void CXMTrace::SetIndent(int n)
{
    TraceLock lock(&m_lock);
    m_nIndent = n;
}

int CXMTrace::GetIndent()
{
    TraceLock lock(&m_lock);
    return m_nIndent;
}

void CXMTrace::IncreaseIndent()
{
    TraceLock lock(&m_lock);
    m_nIndent += 4;
}

void CXMTrace::ToggleLevel(int nLevel)
{
    TraceLock lock(&m_lock);
    if (nLevel < 0 || nLevel >= TRACE_LEVELS)
        return;
    m_szLevels[nLevel] = m_szLevels[nLevel] == u'x' ? static_cast<WCHAR>(u'0' + nLevel % 10) : u'x';
}

void CXMTrace::WriteLine(const WCHAR *pszText)
{
    TraceLock lock(&m_lock);
    if (m_dwOutput & TRACE_OUTPUT_FILE)
        WriteFile(m_szPath, pszText);
    if (m_dwOutput & TRACE_OUTPUT_DEBUGGER) {
        OutputDebugStringW(pszText);
        OutputDebugStringW(u"\r\n");
    }
}

void CXMTrace::WriteFile(const WCHAR *pszPath, const WCHAR *pszText)
{
    TraceLock lock(&m_lock);
    HANDLE h = OpenForAppend(pszPath);
    if (h == INVALID_HANDLE_VALUE)
        h = OpenInTemp(pszPath);
    if (h == INVALID_HANDLE_VALUE)
        return;
    /* Text mode: every line feed goes out as CR LF. */
    std::u16string text;
    for (const WCHAR *p = pszText ? pszText : u""; *p; ++p) {
        if (*p == u'\n')
            text += u'\r';
        text += *p;
    }
    text += u"\r\n";
    UINT uCodePage = bOn(TRACE_LEVEL_UTF8) ? CP_UTF8 : 1252;
    int cb = WideCharToMultiByte(uCodePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (cb > 0) {
        std::string bytes(static_cast<size_t>(cb), '\0');
        WideCharToMultiByte(uCodePage, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], cb, nullptr, nullptr);
        DWORD cbWritten = 0;
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr);
    }
    CloseHandle(h);
}

int nTraceGetSetting(const WCHAR *pszKey, const WCHAR *pszDefault, WCHAR *pszBuffer, int cchBuffer)
{
    return nIniGetStringW(gszTraceSection, pszKey, pszDefault, pszBuffer, cchBuffer, gszTraceSettingsPath);
}

int nTraceGetSettingInt(const WCHAR *pszKey, int nDefault)
{
    WCHAR szDefault[16];
    _snwprintf(szDefault, 16, u"%d", nDefault);
    WCHAR szValue[32] = {};
    nTraceGetSetting(pszKey, szDefault, szValue, 32);
    if (!szValue[0])
        return 1;
    return _wtol(szValue);
}

CXMTrace *GglTrace() { return gpTrace; }

void GglTraceFileOpen(const WCHAR *pszPath, DWORD dwAccess, DWORD dwShare, DWORD dwCreation, DWORD dwFlags, BOOL bDone,
                      int nHandle)
{
    CXMTrace *pTrace = gpTrace;
    if (!pTrace)
        return;
    if (bDone) {
        pTrace->Print(TRACE_LEVEL_FILE_OPEN, u"\tHandle : %d'", nHandle);
        return;
    }
    pTrace->Print(TRACE_LEVEL_FILE_OPEN, u"Ouverture du fichier '%s'", pszPath ? pszPath : u"");
    pTrace->Print(TRACE_LEVEL_FILE_OPEN, u"\tAcces : %d'", static_cast<int>(dwAccess));
    pTrace->Print(TRACE_LEVEL_FILE_OPEN, u"\tPartage : %d'", static_cast<int>(dwShare));
    pTrace->Print(TRACE_LEVEL_FILE_OPEN, u"\tCreation : %d'", static_cast<int>(dwCreation));
    pTrace->Print(TRACE_LEVEL_FILE_OPEN, u"\tFlag : %d'", static_cast<int>(dwFlags));
}

void GglTraceAttach(HMODULE hModule)
{
    if (gpTrace)
        return;
    gpTrace = new (std::nothrow) CXMTrace;
    if (!gpTrace)
        return;
    gpTrace->Start(hModule);
    gpfnStreamOpenTrace = GglTraceFileOpen;
    gpTrace->Print(TRACE_LEVEL_VERSION, u"%s %s", gszGglTraceModuleId, gstComponentDesc.pszModuleVersion);
}

void GglTraceDetach()
{
    if (!gpTrace)
        return;
    gpfnStreamOpenTrace = nullptr;
    gpTrace->Release();
    delete gpTrace;
    gpTrace = nullptr;
}

void GglTracePrint(int nLevel, const WCHAR *pszFormat, ...)
{
    if (!gpTrace)
        return;
    va_list args;
    va_start(args, pszFormat);
    gpTrace->PrintV(nLevel, pszFormat, args);
    va_end(args);
}
