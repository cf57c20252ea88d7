/*
 * Framework installs that did not end whole, and what a start does about them.
 *
 * The package installer's journal leaves each of its installs whole or undone once its recovery
 * has run, but two things it cannot tell: that an install ended with some of the framework's
 * files not placed (the installer answered 3 and recorded what it placed), and that the
 * launcher was cut short after the installer, while it moved the framework's standard files to
 * the application's names.  So a framework install is noted, device-wide, before the installer
 * starts, and the note goes only once the install and the moves are whole.
 *
 * The notes live in \Windows\KVFramework.pnd, one line per install: its state, the framework's
 * directory and the machine's file name, separated by "|" ("P" under way, "F" placed in part).
 * An "F" is never turned back into "P": only an install that ends whole removes it.
 */
#ifndef KP_LAUNCHER_CUTINSTALL_H
#define KP_LAUNCHER_CUTINSTALL_H

#include <windows.h>

/* Notes an install of the framework into a directory, for a machine name, before the installer
 * runs; an install placed in part there stays so noted.  False when the note cannot be written
 * (then nothing may be installed). */
bool bNoteFrameworkInstall(const WCHAR *pszDirectory, const WCHAR *pszName);
/* The installer answered that it placed the framework in part. */
void MarkFrameworkInstallInPart(const WCHAR *pszDirectory, const WCHAR *pszName);
/* The install ended whole (or never started): its note goes. */
void DropFrameworkInstallNote(const WCHAR *pszDirectory, const WCHAR *pszName);

/* True when the framework in the directory is not known whole for this machine name: an
 * install noted for this name still stands, or any install there was placed in part. */
bool bIsFrameworkInstallCut(const WCHAR *pszDirectory, const WCHAR *pszName);

/* What every start does before it looks for a machine: when a note or an installer journal is
 * there, the installer's recovery runs; an install under way is then whole (old or new), and
 * this machine name's moves are made again where it was noted, after which its note goes; an
 * install the recovery finished in part becomes one placed in part. */
void TakeUpCutFrameworkInstalls(const WCHAR *pszName);

/* The installer's answer for an install placed in part. */
constexpr DWORD kdwInstalledInPart = 3;

#endif /* KP_LAUNCHER_CUTINSTALL_H */
