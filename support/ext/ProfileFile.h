/*
 * INI profile files, read and written by the library itself on the file stream: sections in
 * square brackets, lines "key = value", comments starting with ';'.  The core works on 8-bit
 * text; the wide forms convert with code page 1252, and a section, key or value holding a
 * character that code page cannot carry is refused by the writer (last error 1113) and found
 * in no file by the reader (its '?' spelling would name another entry).  A second set works on
 * "\Windows\win.ini".
 *
 * Reading is tolerant (leading white space skipped, case ignored) and so is the writer's search
 * for sections and keys.  A key's line is one whose text before its first '=', trailing blanks
 * removed, is the key.  The writer rewrites the whole file into a temporary file beside it and
 * replaces the old one in one step; a read-only file is refused, and so are keys, values and
 * sections that would inject lines for the file's other readers or that the reader would give
 * back other than written (a value starting with a space or tab, which the reader skips).
 */
#ifndef KP_PROFILEFILE_H
#define KP_PROFILEFILE_H

#include "FileStream.h"

#include <windows.h>

#include <cstdio>

/* One line ended by CR LF (a CR or LF alone is part of it) into a heap text the caller frees;
 * answers the bytes consumed, -1 at the end or when memory fails. */
int nIniReadLine(char **ppszLine, int *pnLength, IXStream *pStream);
/* The same on a C library stream, read 80 bytes at a time; the stream is left just behind the
 * CR LF.  1 after a line, -1 when nothing is left or memory fails. */
int nIniReadLineFromFile(char **ppszLine, int *pnLength, FILE *pFile);
BOOL bIniFindSection(IXStream *pStream, const char *pszSection);
void IniListSections(IXStream *pStream, char *pszBuffer, int cbCapacity);
BOOL bIniReadKey(IXStream *pStream, const char *pszKey, char *pszBuffer, int cbCapacity);

/* "\Windows\win.ini" into a buffer of MAX_PATH + 1 characters. */
void GetWinIniPath(WCHAR *pszBuffer);

int nIniGetStringA(const char *pszSection, const char *pszKey, const char *pszDefault, char *pszBuffer,
                   int cbCapacity, const WCHAR *pszPath);
int nIniGetStringW(const WCHAR *pszSection, const WCHAR *pszKey, const WCHAR *pszDefault, WCHAR *pszBuffer,
                   int cchCapacity, const WCHAR *pszPath);
int nIniGetIntW(const WCHAR *pszSection, const WCHAR *pszKey, int nDefault, const WCHAR *pszPath);
/* A null value removes the key; a null or empty key empties the section (its header stays). */
BOOL bIniWriteStringA(const char *pszSection, const char *pszKey, const char *pszValue, const WCHAR *pszPath);
BOOL bIniWriteStringW(const WCHAR *pszSection, const WCHAR *pszKey, const WCHAR *pszValue, const WCHAR *pszPath);

int nWinIniGetString(const WCHAR *pszSection, const WCHAR *pszKey, const WCHAR *pszDefault, WCHAR *pszBuffer,
                     int cchCapacity);
int nWinIniGetInt(const WCHAR *pszSection, const WCHAR *pszKey, int nDefault);
BOOL bWinIniWriteString(const WCHAR *pszSection, const WCHAR *pszKey, const WCHAR *pszValue);

#endif /* KP_PROFILEFILE_H */
