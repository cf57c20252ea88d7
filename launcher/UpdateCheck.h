/*
 * The periodic update check's own routines: day numbers of YYYYMMDD date texts, the days
 * between two of them, the question's first sentence built from a registry template, and the
 * test that keeps a value from breaking out of its quotes on the updater's command line.
 */
#ifndef KP_LAUNCHER_UPDATECHECK_H
#define KP_LAUNCHER_UPDATECHECK_H

#include <windows.h>

/* Registry values of an application's key (HKEY_LOCAL_MACHINE, APPLI\<application name>). */
extern const WCHAR kszValueUpdateRestart[];
extern const WCHAR kszValueUpdateHttp[];
extern const WCHAR kszValueUpdateLast[];
extern const WCHAR kszValueUpdateFreq[];
extern const WCHAR kszValueUpdateMsg[];
extern const WCHAR kszValueUpdateConf[];
extern const WCHAR kszUpdaterProgram[]; /* "DOCKMATE180.EXE" */

/* Day number of a date text of exactly eight digits YYYYMMDD (1 January 1800 = 1); FALSE for
 * anything that is not a real date.  Dates from 15 October 1582 on are Gregorian; earlier
 * ones are counted on the Julian calendar, so that 4 October 1582 is the day before 15 October
 * 1582 and every valid date has its own number. */
BOOL DayNumber(const WCHAR *pszDate, LONG *pnDay);

/* Day number of B minus day number of A; FALSE (days left at 0) when either is not a date. */
BOOL DaysBetween(const WCHAR *pszA, const WCHAR *pszB, INT *pnDays);

/* The template with its first "%s" replaced by the name, its first "%d" by the days and every
 * "%%" by "%"; everything else, other "%" sequences included, is copied as it stands.  A heap
 * text the caller frees, or null when the heap refuses. */
WCHAR *pszSubstituteUpdateMessage(const WCHAR *pszTemplate, const WCHAR *pszName, DWORD dwDays);

/* A value that goes between double quotes on the updater's command line must hold no quote and
 * must not end with a backslash (which would escape the closing quote). */
BOOL bIsQuotableArgument(const WCHAR *pszValue);

/* The updater's parameters: " /UPDATE=\"<application>\" /CMD=\"<launcher path>\" <command
 * line>"; a heap text, or null when the heap refuses. */
WCHAR *pszBuildUpdaterParameters(const WCHAR *pszApplication, const WCHAR *pszLauncherPath,
                                 const WCHAR *pszCommandLine);

#endif /* KP_LAUNCHER_UPDATECHECK_H */
