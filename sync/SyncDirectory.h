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

/* TRUE when pszDirectory is the data directory or lies below it.  Both are made absolute and
 * their separators unified, then folded as the device's file system resolves a path (empty
 * components and "." dropped, each ".." taking the component before it, none above the root),
 * and compared component by component without case.  An empty data directory holds nothing; a
 * directory that does not fit a path lies nowhere. */
BOOL bDirectoryInDataDirectory(const WCHAR *pszDataDirectory, const WCHAR *pszDirectory);

#endif /* KP_SYNC_SYNCDIRECTORY_H */
