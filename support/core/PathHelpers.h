/*
 * Path helpers of the support library core: the absolute form of a path, the program's
 * directory, the root, directory and extension parts of a path, the removal of trailing
 * separators, and the one folding of "." and ".." that every path comparison of the library
 * goes through, with the device's own rules, so that no check can be passed by a spelling the
 * device resolves elsewhere.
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
 * cannot be found.  A path holding ':' is copied unchanged; any other is folded as
 * nFoldPathSegments folds it, so the result names what the device names for the path. */
int nMakeAbsolutePath(const WCHAR *pszPath, int cchCapacity, WCHAR *pszDest);

/* Folds the first cchPath characters of a path in place the way the device's file system
 * resolves a path: split at every '\' and '/', empty and "." components dropped, each ".."
 * taking the component before it and stopping at the root.  A relative path keeps the ".."
 * that climb above its start, and folds to "." when nothing is left.  The result joins the
 * components with '\'; it starts with '\' when the path did ("\\" for a share whose server
 * component stays) and ends with '\' when the path did and a component is left.  It is never
 * longer than the path; it is terminated, and its length answered.  Every check that compares
 * paths compares what this gives, never the text as spelled: the device would resolve a
 * spelling like "\Data\.\..\Windows" to "\Windows" whatever the text begins with. */
int nFoldPathSegments(WCHAR *pszPath, int cchPath);

/* How two paths lie to each other once the device has resolved both (a relative path from
 * the root, as the device takes it; names compared without case as the device compares them:
 * ASCII and Latin-1 letters).  A path the device refuses (empty, MAX_PATH characters or more, a
 * name holding a character no name may hold) lies nowhere. */
enum EPathRelation {
    PATH_NOWHERE = -1, // one of them names nothing the device would resolve
    PATH_ELSEWHERE = 0,
    PATH_BELOW = 1, // the path lies inside the directory, at any depth
    PATH_SAME = 2,
};
EPathRelation nDevicePathRelation(const WCHAR *pszDirectory, const WCHAR *pszPath);

/* A character folded as the device's file system folds names to compare them. */
WCHAR wcDeviceNameFold(WCHAR c);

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
