/*
 * The messaging library's hold on the device's CEMAPI: one per loaded library, shared by every
 * messaging interface object.  It loads \Windows\CeMapi.dll by its full path (a bare name
 * would be searched in the application's folder first, where any file could stand in for
 * it), binds the six entry points the component calls, and initialises CEMAPI once.
 *
 * Every interface object counts itself in while it lives; only the last one to go
 * uninitialises and unloads CEMAPI, so closing one object never pulls CEMAPI from under the
 * sessions of another.  A failed initialisation keeps the module loaded, and the next attempt
 * reuses it instead of loading it again.
 */
#ifndef KP_MESSAGING_MAPILIBRARY_H
#define KP_MESSAGING_MAPILIBRARY_H

#include "kpmapi.h"

class CXError;

struct STMapiEntries {
    LPMAPIINITIALIZE pfnInitialize;
    LPMAPIUNINITIALIZE pfnUninitialize;
    LPMAPILOGONEX pfnLogonEx;
    LPFREEPROWS pfnFreeProws;
    LPMAPIFREEBUFFER pfnFreeBuffer;
    LPMAPIALLOCATEBUFFER pfnAllocateBuffer;
};

/* The bound entries (all null until CEMAPI is loaded). */
extern STMapiEntries gMapi;

/* Loads and initialises CEMAPI unless done; on failure raises 520165 with the system text of
 * MAPIInitialize's result (or of code 1 when the module or an entry is missing) into pError
 * when given.  Answers 1 or 0. */
int bMapiLoad(CXError *pError);
/* Whether CEMAPI is loaded and initialised. */
bool bMapiReady();

/* Interface objects count themselves in and out; the last one out unloads CEMAPI. */
void MapiUserJoin();
void MapiUserLeave();

/* Frees a CEMAPI block or row set, answering nothing; null is allowed. */
void MapiFreeBuffer(void *p);
void MapiFreeRows(SRowSet *pRows);

#endif /* KP_MESSAGING_MAPILIBRARY_H */
