/*
 * The setup build's stream helpers: the retrying open it uses on shared files, the directory
 * split of a path and the packed MS-DOS date and time the archive reader stores.  The memory
 * stream itself is the support library's (MemStream.h).
 */
#ifndef KP_SETUP_STREAMUTIL_H
#define KP_SETUP_STREAMUTIL_H

#include "FileStream.h"
#include "MemStream.h"

#include <windows.h>

/* The drive and directory of a path into pszDirectory, and, when pszFile is given, the file
 * name with its extension.  Both hold MAX_PATH + 1 characters. */
void AppendPathDirectory(const WCHAR *pszPath, WCHAR *pszDirectory, WCHAR *pszFile);

/* The packed MS-DOS date and time of seven date-time fields (date in the high word), and
 * back (milliseconds 0). */
BOOL DosDateTimeFromFields(const STDateTimeFields *pFields, DWORD *pdwPacked);
BOOL FieldsFromDosDateTime(DWORD dwPacked, STDateTimeFields *pFields);

/* Opens pStream exclusively, retrying while another handle holds the file: by count, n
 * attempts with Sleep(0) between them; by time, until n milliseconds have passed, a second
 * apart. */
BOOL OpenWithRetrySetup(IXStream *pStream, const WCHAR *pszPath, BOOL bCountMode, DWORD n, DWORD dwAccess,
                        DWORD dwCreation, DWORD dwFlags, DWORD *pdwCreated = nullptr);

#endif /* KP_SETUP_STREAMUTIL_H */
