/*
 * The update check (see UpdateCheck.h): at every start, the application's registry key tells
 * whether it takes part in updates, when the last check was and how often one is due; when one
 * is due the user is asked, and on Yes the control-centre program is started with the
 * application's identity and the launcher's command line, and the launcher ends.
 *
 * Registry texts are outside input: the question's template is substituted by hand, never
 * given to a formatting function, and the values that the updater's command line quotes are
 * refused when they could break out of their quotes.
 */
#include "UpdateCheck.h"

#include "LauncherApp.h"
#include "LauncherSupport.h"
#include "VmLocate.h"

#include <kpcrt.h>

#include <cstdlib>
#include <cstring>
#include <string>

const WCHAR kszValueUpdateRestart[] = u"UPDATE_RESTART";
const WCHAR kszValueUpdateHttp[] = u"UPDATE_HTTP";
const WCHAR kszValueUpdateLast[] = u"UPDATE_LAST";
const WCHAR kszValueUpdateFreq[] = u"UPDATE_FREQ";
const WCHAR kszValueUpdateMsg[] = u"UPDATE_MSG";
const WCHAR kszValueUpdateConf[] = u"UPDATE_CONF";
const WCHAR kszUpdaterProgram[] = u"DOCKMATE180.EXE";

namespace {

/* Byte limits of the reads of each value. */
constexpr DWORD kcbRestart = 22;
constexpr DWORD kcbHttp = 22;
constexpr DWORD kcbLast = 18;
constexpr DWORD kcbFreq = 10;
constexpr DWORD kcbText = 8192;

const WCHAR kszDefaultFirstSentence[] = u"Vous n'avez pas mis à jour \"%s\" depuis %d jours.";
const WCHAR kszDefaultSecondSentence[] =
    u"Voulez-vous rechercher des mises à jour pour les applications Corvan Mobile installées ?";

/* Days before each month in a common year. */
const LONG kanDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const int kanMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

/* Day numbers are counted so that 1 January 1800 is day 1. */
constexpr LONG knDayNumberBase = 657071;

bool bIsLeapYear(int nYear)
{
    if (nYear % 4 != 0)
        return false;
    return nYear <= 1582 || nYear % 100 != 0 || nYear % 400 == 0;
}

bool bIsGregorian(int nYear, int nMonth, int nDay)
{
    return nYear > 1582 || (nYear == 1582 && (nMonth > 10 || (nMonth == 10 && nDay >= 15)));
}

LONG GregorianCount(LONG y, int nMonth, int nDay, bool bLeap)
{
    return 365 * y + y / 4 - y / 100 + y / 400 + kanDaysBeforeMonth[nMonth - 1] + (nMonth > 2 && bLeap ? 1 : 0) + nDay;
}

LONG JulianCount(LONG y, int nMonth, int nDay, bool bLeap)
{
    return 365 * y + y / 4 + kanDaysBeforeMonth[nMonth - 1] + (nMonth > 2 && bLeap ? 1 : 0) + nDay;
}

/* A registry value of at most cbMax bytes as text in a heap buffer; null when it is missing,
 * longer, or the heap refuses. */
WCHAR *ReadValueText(HKEY hKey, const WCHAR *pszValue, DWORD cbMax)
{
    WCHAR *psz = static_cast<WCHAR *>(calloc(cbMax / sizeof(WCHAR) + 1, sizeof(WCHAR)));
    if (!psz)
        return nullptr;
    DWORD cb = cbMax;
    if (RegQueryValueExW(hKey, pszValue, nullptr, nullptr, reinterpret_cast<BYTE *>(psz), &cb) != ERROR_SUCCESS) {
        free(psz);
        return nullptr;
    }
    psz[cb / sizeof(WCHAR)] = 0;
    return psz;
}

WCHAR *DuplicateHeap(const std::u16string &text)
{
    WCHAR *psz = static_cast<WCHAR *>(malloc((text.size() + 1) * sizeof(WCHAR)));
    if (psz)
        memcpy(psz, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return psz;
}

} // namespace

/* ---- Dates ------------------------------------------------------------------------------------- */

/* date-text: digit{8} = year{4} month{2} day{2} */
BOOL DayNumber(const WCHAR *pszDate, LONG *pnDay)
{
    if (!pszDate || wcslen(pszDate) != 8)
        return FALSE;
    int anDigits[8];
    for (int i = 0; i < 8; ++i) {
        if (pszDate[i] < u'0' || pszDate[i] > u'9')
            return FALSE;
        anDigits[i] = pszDate[i] - u'0';
    }
    int nYear = anDigits[0] * 1000 + anDigits[1] * 100 + anDigits[2] * 10 + anDigits[3];
    int nMonth = anDigits[4] * 10 + anDigits[5];
    int nDay = anDigits[6] * 10 + anDigits[7];
    if (nYear < 1 || nMonth < 1 || nMonth > 12 || nDay < 1)
        return FALSE;
    bool bLeap = bIsLeapYear(nYear);
    if (nDay > kanMonthLength[nMonth - 1] + (nMonth == 2 && bLeap ? 1 : 0))
        return FALSE;
    if (nYear == 1582 && nMonth == 10 && nDay >= 5 && nDay <= 14)
        return FALSE;
    LONG y = nYear - 1;
    LONG nCount;
    if (bIsGregorian(nYear, nMonth, nDay)) {
        nCount = GregorianCount(y, nMonth, nDay, bLeap);
    } else {
        /* Julian days sit right before the first Gregorian day. */
        LONG nShift = GregorianCount(1581, 10, 15, false) - 1 - JulianCount(1581, 10, 4, false);
        nCount = JulianCount(y, nMonth, nDay, bLeap) + nShift;
    }
    *pnDay = nCount - knDayNumberBase;
    return TRUE;
}

BOOL DaysBetween(const WCHAR *pszA, const WCHAR *pszB, INT *pnDays)
{
    LONG nA = 0, nB = 0;
    if (!DayNumber(pszA, &nA) || !DayNumber(pszB, &nB))
        return FALSE;
    *pnDays = static_cast<INT>(nB - nA);
    return TRUE;
}

/* ---- Texts ------------------------------------------------------------------------------------- */

/* template: ( "%%" | first "%s" | first "%d" | any other unit )* */
WCHAR *pszSubstituteUpdateMessage(const WCHAR *pszTemplate, const WCHAR *pszName, DWORD dwDays)
{
    std::u16string out;
    bool bNameDone = false, bDaysDone = false;
    for (const WCHAR *p = pszTemplate ? pszTemplate : u""; *p; ++p) {
        if (p[0] == u'%' && p[1] == u'%') {
            out += u'%';
            ++p;
        } else if (p[0] == u'%' && p[1] == u's' && !bNameDone) {
            out += pszName ? pszName : u"";
            bNameDone = true;
            ++p;
        } else if (p[0] == u'%' && p[1] == u'd' && !bDaysDone) {
            WCHAR szDays[16];
            _snwprintf(szDays, 16, u"%u", dwDays);
            out += szDays;
            bDaysDone = true;
            ++p;
        } else {
            out += *p;
        }
    }
    return DuplicateHeap(out);
}

BOOL bIsQuotableArgument(const WCHAR *pszValue)
{
    if (!pszValue)
        return TRUE;
    size_t cch = wcslen(pszValue);
    if (cch > 0 && pszValue[cch - 1] == u'\\')
        return FALSE;
    return wcschr(pszValue, u'"') == nullptr;
}

WCHAR *pszBuildUpdaterParameters(const WCHAR *pszApplication, const WCHAR *pszLauncherPath,
                                 const WCHAR *pszCommandLine)
{
    std::u16string out = u" /UPDATE=\"";
    out += pszApplication ? pszApplication : u"";
    out += u"\" /CMD=\"";
    out += pszLauncherPath ? pszLauncherPath : u"";
    out += u"\" ";
    out += pszCommandLine ? pszCommandLine : u"";
    return DuplicateHeap(out);
}

/* ---- The check --------------------------------------------------------------------------------- */

namespace {

/* The application's name: the project file name without directory and extension. */
void GetApplicationName(const BYTE *pDescription, WCHAR *pszName)
{
    WCHAR szProject[DESC_PATH_CHARS + 1];
    nGetDescText(pDescription, DESC_PROJECT_NAME, DESC_PATH_CHARS, szProject);
    GetFileTitleOf(szProject, pszName);
}

} // namespace

BOOL CXLauncherApp::CheckForUpdate()
{
    WCHAR szName[MAX_PATH + 1], szKey[MAX_PATH * 2];
    GetApplicationName(Description(), szName);
    HKEY hKey = nullptr;
    if (!bJoinPath(szKey, kszApplicationRegistryRoot, szName) ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, szKey, 0, 0, &hKey) != ERROR_SUCCESS)
        return FALSE;

    WCHAR *pszRestart = ReadValueText(hKey, kszValueUpdateRestart, kcbRestart);
    bool bRestarted = pszRestart && _wtol(pszRestart) != 0;
    free(pszRestart);
    if (bRestarted) {
        RegDeleteValueW(hKey, kszValueUpdateRestart);
        RegCloseKey(hKey);
        return FALSE;
    }
    WCHAR *pszHttp = ReadValueText(hKey, kszValueUpdateHttp, kcbHttp);
    bool bEnabled = pszHttp && wcscmp(pszHttp, u"1") == 0;
    free(pszHttp);
    if (!bEnabled) {
        RegCloseKey(hKey);
        return FALSE;
    }

    WCHAR *pszLast = ReadValueText(hKey, kszValueUpdateLast, kcbLast);
    WCHAR *pszFreq = ReadValueText(hKey, kszValueUpdateFreq, kcbFreq);
    DWORD dwFrequency = pszFreq ? static_cast<DWORD>(_wtol(pszFreq)) : 0;
    bool bLastEmpty = !pszLast || pszLast[0] == 0;
    DWORD dwDays = 0;
    if (pszLast && wcslen(pszLast) == 8) {
        SYSTEMTIME today = {};
        GetLocalTime(&today);
        WCHAR szToday[16];
        _snwprintf(szToday, 16, u"%04d%02d%02d", today.wYear, today.wMonth, today.wDay);
        INT nDays = 0;
        if (DaysBetween(pszLast, szToday, &nDays) && nDays >= 0)
            dwDays = static_cast<DWORD>(nDays);
    }
    free(pszLast);
    free(pszFreq);

    BOOL bStarted = FALSE;
    if (dwFrequency == 0 || dwDays > dwFrequency || bLastEmpty)
        bStarted = AskAndStartUpdater(hKey, dwDays, dwFrequency);
    RegCloseKey(hKey);
    return bStarted;
}

BOOL CXLauncherApp::AskAndStartUpdater(HKEY hKey, DWORD dwDays, DWORD dwFrequency)
{
    WCHAR szLauncherName[MAX_PATH + 1], szApplication[MAX_PATH + 1];
    GetFileTitleOf(GetLauncherPath(), szLauncherName);
    GetApplicationName(Description(), szApplication);
    const WCHAR *pszLauncherPath = GetLauncherPath() ? GetLauncherPath() : u"";
    /* Refused before the user is asked: a Yes could not be carried out. */
    if (!bIsQuotableArgument(szApplication) || !bIsQuotableArgument(pszLauncherPath))
        return FALSE;

    std::u16string question;
    if (dwFrequency != 0 && dwDays != 0) {
        WCHAR *pszTemplate = ReadValueText(hKey, kszValueUpdateMsg, kcbText);
        WCHAR *pszFirst = pszSubstituteUpdateMessage(pszTemplate ? pszTemplate : kszDefaultFirstSentence,
                                                     szLauncherName, dwDays);
        if (pszFirst)
            question = pszFirst;
        free(pszFirst);
        free(pszTemplate);
    }
    WCHAR *pszSecond = ReadValueText(hKey, kszValueUpdateConf, kcbText);
    question += pszSecond ? pszSecond : kszDefaultSecondSentence;
    free(pszSecond);

    if (MessageBoxW(nullptr, question.c_str(), szLauncherName, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return FALSE;

    WCHAR szDir[MAX_PATH + 1], szProgram[MAX_PATH + 1];
    if (!GetDllDirectory(szDir, kszDefaultVmName) || !bJoinPath(szProgram, szDir, kszUpdaterProgram))
        return FALSE;
    WCHAR *pszParameters = pszBuildUpdaterParameters(szApplication, pszLauncherPath, GetCommandLineW());
    if (!pszParameters)
        return FALSE;
    PROCESS_INFORMATION pi = {};
    BOOL bStarted = CreateProcessW(szProgram, pszParameters, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi);
    free(pszParameters);
    if (bStarted) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    return bStarted;
}
