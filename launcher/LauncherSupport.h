/*
 * The launcher's own small routines: path splitting as the launcher uses it, bounded wide
 * copies, string resources of the launcher module, a strict number test, and the date-mask
 * handlers.  Everything else the launcher needs comes from the support library unchanged.
 */
#ifndef KP_LAUNCHER_LAUNCHERSUPPORT_H
#define KP_LAUNCHER_LAUNCHERSUPPORT_H

#include "PathSplit.h" /* SplitPathDirName, nCopyWideBounded */

#include <windows.h>

class CXWideBuffer;
class CXSharedString;

/* The launcher's replace: every occurrence from the start of the text, whatever start is
 * given (the launcher always passes 0). */
void LauncherReplace(CXWideBuffer &buffer, const WCHAR *pszFind, const WCHAR *pszWith, int nStart);

/* The launcher's copy into a shared string: n characters of the text at the start of its unique
 * content, the byte length 2 n before it and a terminator after it.  Content too small for n
 * characters is left alone with 108 (never written past), a null string answers 103, a null
 * text changes nothing (0). */
int LauncherCopyChars(CXSharedString &string, const WCHAR *pszText, int n);

/* Root, directory, name (up to the last ".") and extension of a path, each output optional and
 * at least MAX_PATH + 1 characters; a path of 261 characters or more empties every output. */
void LauncherSplitPath(const WCHAR *pszPath, WCHAR *pszRoot, WCHAR *pszDir, WCHAR *pszName, WCHAR *pszExt);

/* The file name of a path without directory and extension, into MAX_PATH + 1 characters
 * (empty for a path of 261 characters or more). */
void GetFileTitleOf(const WCHAR *pszPath, WCHAR *pszTitle);

/* String resource id of the launcher module (the handle WinMain received) as a heap text the
 * caller frees; 0 (and a null text) when there is none. */
BOOL LoadResourceString(UINT uId, WCHAR **ppszText);

/* 1 and the value (_wtol) when the text starts with a decimal digit; else 0. */
BOOL bParseWideInt(const WCHAR *pszText, INT *pnValue);

/* Date-mask handlers: with a date text YYYYMMDD, a mask starting with "AAAA"/"YYYY",
 * "AA"/"YY", "MM" or "JJ"/"DD" appends the year, its last two digits, the month or the day to
 * the output and advances the mask past the token; any other mask answers 0.  The output holds
 * cchOut characters and stays terminated. */
typedef BOOL (*PFN_DATE_MASK_HANDLER)(const WCHAR **ppszMask, const WCHAR *pszDate, WCHAR *pszOut, int cchOut);
struct STDateMaskHandler {
    const WCHAR *pszToken;
    PFN_DATE_MASK_HANDLER pfnHandler;
};
extern const STDateMaskHandler gaDateMaskHandlers[];
extern const int gnDateMaskHandlers;

#endif /* KP_LAUNCHER_LAUNCHERSUPPORT_H */
