/*
 * The data-directory confinement (see SyncDirectory.h).
 */
#include "SyncDirectory.h"

#include "PathHelpers.h"

BOOL bDirectoryInDataDirectory(const WCHAR *pszDataDirectory, const WCHAR *pszDirectory)
{
    /* Both are compared where the device resolves them, by the library's one folding: the
     * directory is handed to the file functions and the database as the desktop spelled it,
     * and "\Data\.\..\Windows" or "\Data\\..\\Windows" is "\Windows" there. */
    const EPathRelation relation = nDevicePathRelation(pszDataDirectory, pszDirectory);
    return relation == PATH_BELOW || relation == PATH_SAME ? TRUE : FALSE;
}
