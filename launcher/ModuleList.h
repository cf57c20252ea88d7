/*
 * The module list (resource INFOEXE/125) as the launcher reads it: the framework's module
 * records after the "***VRL list***" marker, and the table of the framework's standard module
 * file names by module number.
 *
 * The virtual machine receives the list unread; the launcher walks it only to install copies
 * of framework modules under an application's own names after a framework download.
 */
#ifndef KP_LAUNCHER_MODULELIST_H
#define KP_LAUNCHER_MODULELIST_H

#include <windows.h>

/* One record of the list: its flags, its file name (8-bit, code page 1252, converted) and its
 * module number. */
struct STModuleRecord {
    BYTE bFlags;
    WCHAR szName[MAX_PATH + 1];
    WORD wModule;
};

enum : BYTE {
    MODULE_FLAG_END = 0x80,         /* ends the list, begins no record */
    MODULE_FLAG_COPY_STANDARD = 0x04, /* copy the framework's standard file to this name */
};

/* Called for each record; a 0 answer stops the walk. */
typedef BOOL (*PFN_MODULE_RECORD)(const STModuleRecord *pRecord, void *pContext);

/* Walks the records of a list of cb bytes.  Answers the number of records walked, or -1 when
 * the marker or version is not one the launcher reads, or when a record runs past the end of
 * the bytes (the records before it have been walked). */
int nWalkModuleList(const BYTE *pb, DWORD cb, PFN_MODULE_RECORD pfnRecord, void *pContext);

/* The framework's standard module files: name, module number, flags. */
struct STModuleCopyRow {
    const WCHAR *pszName;
    DWORD dwModule;
    DWORD dwFlags;
};
enum : DWORD {
    MODULE_ROW_OPTIONAL = 0,
    MODULE_ROW_FRAMEWORK = 1,
    MODULE_ROW_VM = 0x21,
    MODULE_ROW_DESKTOP = 0x80000000u, /* never present on the device */
};
extern const STModuleCopyRow gaModuleCopyTable[];
extern const int gnModuleCopyRows;

/* The row of a module number, or null. */
const STModuleCopyRow *FindModuleCopyRow(DWORD dwModule);

#endif /* KP_LAUNCHER_MODULELIST_H */
