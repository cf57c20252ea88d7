/*
 * Where the desktop may point the device's data.
 *
 * A command stream names directories for the type's data files.  The stream is outside input,
 * so a directory is used only when it lies in the type's data directory ("RepFicPocket") or
 * below it; data kept elsewhere (on a storage card, say) needs the data directory set above it.
 */
#ifndef KP_SYNC_SYNCDIRECTORY_H
#define KP_SYNC_SYNCDIRECTORY_H

#include "windows.h"

/* TRUE when pszDirectory is the data directory or lies below it, as the device resolves both:
 * separators of either kind, empty components and "." dropped, each ".." taking the component
 * before it and none above the root, a relative path taken from the root (the device has no
 * current directory), names compared without case as the device compares them.  An empty data
 * directory holds nothing; a directory the device would refuse (too long for a path, a name
 * holding a character no name may hold) lies nowhere. */
BOOL bDirectoryInDataDirectory(const WCHAR *pszDataDirectory, const WCHAR *pszDirectory);

#endif /* KP_SYNC_SYNCDIRECTORY_H */
