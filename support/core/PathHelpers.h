/*
 * Path helpers of the support library core: the absolute form of a path, the program's
 * directory, the root, directory and extension parts of a path, and the removal of trailing
 * separators.
 *
 * The device has no current directory, so a relative path is taken relative to the running
 * program's directory.  Paths are UTF-16, at most MAX_PATH characters plus terminator; '\' and
 * '/' both separate where a function says so.  The functions that call the system and report
 * into a CXError (bDeleteFile, bGetFileAttributes, bSetErrorFromLastError) are in FileHelpers.h.
 */
#ifndef KP_PATHHELPERS_H
#define KP_PATHHELPERS_H

#include <windows.h>

/* The absolute form of pszPath in pszDest, which holds cchCapacity characters and a
 * terminator.  Answers the result's length; a length above cchCapacity when it would not fit
 * (the path's length, or for a relative path directory + path + 2), writing nothing but, for a
 * relative path, the program's directory when that fits; 0 for an empty path or when the program's directory
 * cannot be found.  A path holding ':' is copied unchanged; any
 * other has its "\..\" and "\.\" segments folded, a ".." above the root stopping there. */
int nMakeAbsolutePath(const WCHAR *pszPath, int cchCapacity, WCHAR *pszDest);

/* Root and directory of the running program's path, without trailing separators, into a
 * buffer of MAX_PATH + 1 characters.  FALSE when the program's name cannot be found. */
BOOL bGetModuleDirectory(WCHAR *pszDest);

/* Removes every trailing '\' and '/' in place. */
void StripTrailingSlashes(WCHAR *pszPath);

/* The root of the first cchPath characters: "X:" for a drive, "\\server\share" (either
 * separator, doubled) for a share, else empty.  Copied to pszDest when given; the length is
 * answered and stored in *pcchOut when given. */
int nGetPathRoot(WCHAR *pszDest, const WCHAR *pszPath, int cchPath, int *pcchOut);

/* The directory part of the first cchText characters: up to and including the last '\' or
 * '/', empty when there is none. */
int nGetPathDirectory(WCHAR *pszDest, const WCHAR *pszText, int cchText, int *pcchOut);

/* Root, directory and extension (dot included) of a path; each output optional and at least
 * MAX_PATH + 1 characters.  A path of more than MAX_PATH characters clears every output. */
void SplitPath(const WCHAR *pszPath, WCHAR *pszRoot, WCHAR *pszDir, WCHAR *pszExt);

#endif /* KP_PATHHELPERS_H */
