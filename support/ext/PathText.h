/*
 * Path text utilities of the extensions build: separators, trailing backslashes, roots, name
 * and extension parts, dot segments, comparisons, relative paths both ways, long names behind
 * short ones, wildcard matching and containment.
 *
 * Most take UTF-16 C strings and caller buffers of MAX_PATH + 1 characters; a few have 8-bit
 * twins; a group works on shared strings.  Only bGetLongPathName and bPathIsUnder ask the file
 * system.  The text comparisons that ignore case upper-case both sides (CharUpperW) and drop
 * trailing white space first (NormalizePathForCompare); containment compares where the device
 * resolves the paths instead, since it guards what a caller may reach.
 */
#ifndef KP_PATHTEXT_H
#define KP_PATHTEXT_H

#include "SharedString.h"
#include "WideBuffer.h"

#include <windows.h>

void BackslashesToSlashesA(char *psz);
void BackslashesToSlashesW(WCHAR *psz);
void SlashesToBackslashesA(char *psz);
void SlashesToBackslashesW(WCHAR *psz);
/* Appends "\" unless the text is empty or already ends with '\' (the caller leaves room). */
void AddTrailingBackslashA(char *psz);
void AddTrailingBackslashW(WCHAR *psz);

/* Copies pszSource when given, upper-cases in place, removes trailing white space. */
void NormalizePathForCompare(WCHAR *pszDest, const WCHAR *pszSource);

/* 2 for "X:..."; for "\\server\share...", the index of the '\' that ends the share (the length
 * when the share runs to the end; 0 when no '\' follows the server); else 0. */
int nRootLength(const WCHAR *pszPath);

/* directory + '\' (when it does not end with one) + name + '.' extension (the dot added when
 * missing); null or empty parts are skipped. */
void BuildPathW(WCHAR *pszDest, const WCHAR *pszDir, const WCHAR *pszName, const WCHAR *pszExt);

/* The part after the last '\' or '/', or after a drive "X:" when there is no separator. */
const WCHAR *FileNamePart(const WCHAR *pszPath);

BOOL bIsDotName(const WCHAR *pszName);
BOOL bStartsWithDot(const WCHAR *pszName);
/* 1 when the name holds none of \ / : * ? " < > | */
BOOL bIsValidFileName(const WCHAR *pszName);

/* Replaces or adds the extension (given with or without its dot) within cchCapacity
 * characters, terminator included; answers the new length. */
int ChangeExtension(WCHAR *pszPath, int cchCapacity, const WCHAR *pszExt);
/* Cuts at the last '.' after the last '\'; answers the length left. */
int RemoveExtension(WCHAR *pszPath);
/* Folds "." and ".." in place as the device resolves them (nFoldPathSegments): a relative
 * path keeps the ".." that climb above it ("..\..\x" stays), an absolute one stops at its root. */
void FoldDotSegments(WCHAR *pszPath);

BOOL bSamePath(const WCHAR *a, const WCHAR *b);
BOOL bSamePathNoCase(const WCHAR *a, const WCHAR *b);
BOOL bSamePathNoCaseNoSlash(const WCHAR *a, const WCHAR *b);
BOOL bIsUncPathW(const WCHAR *pszPath);
BOOL bIsUncPathA(const char *pszPath);
BOOL bHasDriveLetter(const WCHAR *pszPath);
BOOL bIsRelativePath(const WCHAR *pszPath);
BOOL bIsRelativePathStrict(const WCHAR *pszPath);
/* Inserts ".\" in front, in place (the caller leaves room). */
void PrependDotBackslash(WCHAR *pszPath);

/* The long form of a path whose components may be short names ('~'), each looked up with
 * FindFirstFileW; the walk stops at the first that cannot be found.  0 only when memory fails. */
BOOL bGetLongPathName(WCHAR *pszDest, int cchCapacity, const WCHAR *pszPath);

/* pszPath relative to pszBase (".\..." or "..\..\..."); 0 on another root, a result over
 * MAX_PATH characters, or (strict) a base that must climb to its root. */
int nMakeRelativePath(WCHAR *pszDest, const WCHAR *pszPath, const WCHAR *pszBase, BOOL bStrict);

/* A relative path resolved against pszBase.  Mode 0 resolves only paths starting with '.',
 * mode 1 every relative one, other modes every path.  0 when the result would pass MAX_PATH. */
int nResolveRelativePath(WCHAR *pszDest, const WCHAR *pszRelative, const WCHAR *pszBase, int nMode);

/* 1 when pszPath lies in pszDirectory as the device resolves both (nDevicePathRelation, after
 * nMakeAbsolutePath: case ignored as the device ignores it; the directory itself counts when
 * it exists as one). */
BOOL bPathIsUnder(const WCHAR *pszDirectory, const WCHAR *pszPath);

/* '*' any run, '?' any one character; case counts. */
BOOL bMatchWildcard(const WCHAR *pszName, const WCHAR *pszPattern);

/* The same on shared strings.  The separator forms answer the text and store its length. */
const WCHAR *BackslashesToSlashes(CXSharedString &text, int *pnLength);
const WCHAR *SlashesToBackslashes(CXSharedString &text, int *pnLength);
int AddTrailingBackslash(CXSharedString &text);
int RemoveTrailingBackslash(CXSharedString &text);
int ChangeExtension(CXSharedString &text, const WCHAR *pszExt);
/* The same on wide buffers, in place.  A null or empty buffer is left as it is. */
void BackslashesToSlashes(CXWideBuffer &text);
void SlashesToBackslashes(CXWideBuffer &text);
void AddTrailingBackslash(CXWideBuffer &text);
void RemoveTrailingBackslash(CXWideBuffer &text);
/* CXSharedString::ReplaceRange (start, count, text) is declared with the class and written in
 * PathText.cpp, next to its only users. */

#endif /* KP_PATHTEXT_H */
