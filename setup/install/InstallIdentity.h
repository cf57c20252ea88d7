/*
 * Which install a file belongs to.
 *
 * The package installer writes the setup library's file afresh for every install, before its
 * first call, and every call of that install (Install_Init, Install_Exit, and the calls of a run
 * that finishes or undoes the install after a kill) loads that same file.  The file therefore
 * names the install: its path, creation time, last write time and size make the install's mark,
 * which a snapshot file carries so that only the install that wrote it restores it; and a file
 * created before the library's own file was cannot have been placed by this install.
 *
 * Neither question has an answer when the library's own file cannot be read: the mark is then
 * empty, and no file counts as placed by this install.
 */
#ifndef KP_SETUP_INSTALLIDENTITY_H
#define KP_SETUP_INSTALLIDENTITY_H

#include "windows.h"

enum : int {
    INSTALL_MARK_CHARS = MAX_PATH + 64, /* the library's path and three 16-digit numbers */
};

/* The mark of the install the library file at pszModulePath belongs to, into INSTALL_MARK_CHARS
 * characters ("" when the file cannot be read).  The module form names the library that runs. */
void GetInstallMarkOf(const WCHAR *pszModulePath, WCHAR *pszMark);
void GetInstallMark(WCHAR *pszMark);

/* 1 when pszPath is a file created no earlier than the library file at pszModulePath: what the
 * installer placed for this install, as opposed to a file that was there before it began. */
BOOL bCreatedByThisInstall(const WCHAR *pszModulePath, const WCHAR *pszPath);

#endif /* KP_SETUP_INSTALLIDENTITY_H */
