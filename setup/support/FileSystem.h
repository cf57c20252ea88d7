/*
 * File-system utilities of the setup library's build: directory trees, path comparisons and
 * containment, wildcard visits, relative paths and whole text files, on UTF-16 paths of at
 * most MAX_PATH characters.  A longer path fails; no buffer of MAX_PATH + 1 characters is
 * ever passed.
 *
 * Routines whose rule is the support library's are that routine (a using-declaration or a
 * one-line forwarder); the rest are the setup build's own, in namespace kpsetup.  Failures go
 * into an optional CXError: message 28126 with the path and EIT_SRCFILE for a directory that
 * cannot be created.
 */
#ifndef KP_SETUP_FILESYSTEM_H
#define KP_SETUP_FILESYSTEM_H

#include "FileOps.h"
#include "PathHelpers.h"
#include "PathSplit.h"
#include "PathText.h"
#include "WideBuffer.h"

#include <windows.h>

namespace kpsetup {

/* Creates every missing directory of the path, the first level too (\Temp of \Temp\a\b), a
 * drive prefix and a UNC server and share kept whole.  An existing directory succeeds; an
 * empty path fails without a report, a UNC name without a share fails with a report. */
BOOL bCreateDirectoryTree(const WCHAR *pszPath, CXError *pError);

/* Removes every trailing '\' and '/' in place; answers the length before. */
int nStripTrailingSeparators(WCHAR *pszPath);

/* Upper-cased and trimmed at the right, then compared exactly (a path over MAX_PATH
 * characters is the same as nothing). */
BOOL bSamePath(const WCHAR *a, const WCHAR *b);
/* The same, after one trailing '\' of each is removed. */
BOOL bSameDirectory(const WCHAR *a, const WCHAR *b);

/* 1 when the path lies in the parent directory (or is it), comparing the forms with their
 * "\..\" and "\.\" folded, case ignored: "\a\..\..\Windows" is not inside "\a".  A path that
 * cannot be folded is not inside. */
inline BOOL bIsPathInside(const WCHAR *pszParent, const WCHAR *pszPath)
{
    return ::bPathIsUnder(pszParent, pszPath);
}

using ::bMoveFileReplace;
using ::nMakeAbsolutePath;
using ::PrependDotBackslash;
inline BOOL bMakeRelativePath(WCHAR *pszDest, const WCHAR *pszPath, const WCHAR *pszBase, BOOL bStrict)
{
    return ::nMakeRelativePath(pszDest, pszPath, pszBase, bStrict) != 0;
}
inline BOOL bResolveRelativePath(WCHAR *pszDest, const WCHAR *pszRelative, const WCHAR *pszBase, int nMode)
{
    return ::nResolveRelativePath(pszDest, pszRelative, pszBase, nMode) != 0;
}

/* 1 for an empty pattern or "*.*", or when the pattern's file-name part holds '*' or '?';
 * else the file-name parts are compared ignoring case. */
BOOL bNameMatches(const WCHAR *pszEntry, const WCHAR *pszPattern);

/* Calls pfn (full path, error) for every entry of directory + pattern that bNameMatches
 * accepts (directories only when asked), then, when recursive, descends into every
 * subdirectory with the same pattern.  pszDirectory ends with '\'.  A callback answering 0
 * stops everything with 0; so does a path that would pass MAX_PATH. */
BOOL bForEachMatchingFile(const WCHAR *pszDirectory, const WCHAR *pszPattern, PFN_FILE_CALLBACK pfn,
                          CXError *pError, BOOL bIncludeDirectories, BOOL bRecursive);

/* The drive and directory of the running program, without trailing separators, into a
 * buffer of MAX_PATH + 1 characters.  When the program's name cannot be had: message 28307
 * (origin set) into the error, 0. */
BOOL bGetModuleDirectory(WCHAR *pszDest, CXError *pError);

/* Drive and directory of the path into pszFolder, name and extension into the others when
 * given (each MAX_PATH + 1 characters). */
inline void GetPathDirectoryW(const WCHAR *pszPath, WCHAR *pszFolder, WCHAR *pszName, WCHAR *pszExt)
{
    ::GetPathFolder(pszPath, pszFolder, pszName, pszExt);
}

/* The position after the last '\' or '/', a drive prefix "X:" skipped. */
inline const WCHAR *pszPathFileName(const WCHAR *pszPath) { return ::FileNamePart(pszPath); }

/* A new temporary file in the temporary directory (created with its parents when missing),
 * its name into pszDest (MAX_PATH + 1 characters). */
BOOL bMakeTempFileName(WCHAR *pszDest, const WCHAR *pszPrefix, CXError *pError);

/* The extension (given with or without its dot) replaces the one after the last '\' or is
 * appended, within cchCapacity characters, terminator included; answers the new length (the
 * old one when nothing fits). */
inline int nSetPathExtension(WCHAR *pszPath, int cchCapacity, const WCHAR *pszExtension)
{
    return ::ChangeExtension(pszPath, cchCapacity, pszExtension);
}
/* Cuts the path at the last '.' after the last '\'; answers the length before. */
int nRemoveExtension(WCHAR *pszPath);

/* Every file in the directory and below it deleted (read-only ones too), then the emptied
 * tree removed.  0 at the first failure. */
BOOL bDeleteMatchingTree(const WCHAR *pszDirectory, CXError *pError);

/* Calls pfn (full path, context) for the entries of directory + pattern: the directories with
 * bIncludeDirectories, else the files; when recursive, the same in every subdirectory.  A
 * callback answering 0 stops everything with 0. */
inline BOOL bForEachMatchingDirectory(const WCHAR *pszDirectory, const WCHAR *pszPattern, PFN_ENTRY_CALLBACK pfn,
                                      void *pContext, BOOL bIncludeDirectories, BOOL bRecursive)
{
    return ::ForEachDirectoryEntry(pszDirectory, pszPattern, pfn, pContext, bIncludeDirectories, bRecursive);
}

/* The whole file as text.  Byte-order marks: FE FF UTF-16 big-endian, FF FE UTF-16
 * little-endian (an odd last byte is dropped), EF BB BF UTF-8.  Without one: UTF-8 when the
 * bytes are well-formed UTF-8 with at least one byte above 0x7F, else uCodePage.  *pnEncoding:
 * 1 UTF-8, 2 UTF-16, 0 the code page.  An empty file gives an empty text; 0 when the file
 * cannot be opened or read. */
BOOL bLoadTextFile(CXWideBuffer &text, const WCHAR *pszPath, UINT uCodePage, int *pnEncoding);

} // namespace kpsetup

#endif /* KP_SETUP_FILESYSTEM_H */
