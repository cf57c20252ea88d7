/*
 * The operations a command stream selects (opcode 0) and starts (opcodes 5 and 6): list and
 * open files (1), read all record keys (2), write (3, 4) and delete (5) a record, send a
 * description and a record (6, 10), read (8) and set (9) the per-file positions.
 *
 * Each reads its entries from the handler's input right after the execute opcode and writes
 * its answer between the parameter and the end mark.  The unused numbers 0, 7 and above 10
 * answer nothing and yield 0.  Tests may put their own table (SetSyncOperationTable).
 *
 * Opcode 4 and operations 3 to 6 and 10 work on the record key opcode 3 set up.  Without one,
 * opcode 4 reads its values and finds nothing, 3 and 4 answer tag 16 alone and write nothing,
 * 5 does nothing, 6 and 10 answer tag 16 alone.
 */
#ifndef KP_SYNC_SYNCOPERATIONS_H
#define KP_SYNC_SYNCOPERATIONS_H

#include "SyncDataHandler.h"
#include "vmdbcontext.h"

/* Runs operation n of the table in force; numbers outside it do nothing and yield 0. */
int nRunSyncOperation(CXSyncDataHandler &handler, DWORD dwOperation);

class CXSyncObjectType;

/* What opcode 4 made of the record that follows it. */
enum ESyncRecordRead {
    SYNC_RECORD_READ,       /* read (its values possibly refused: the write answers that) */
    SYNC_RECORD_UNREADABLE, /* a value cannot be read, but the stream goes on past the record */
    SYNC_RECORD_CUT,        /* the record runs past the input, or the context failed: the
                               stream cannot be read on */
};

/* Opcode 4: makes the record with the current key current (else clears the record buffer)
 * and reads the record's values that follow into the record buffer.  Unless the record was
 * read, the handler's refusal text says why. */
ESyncRecordRead LocateAndReadRecord(CXSyncDataHandler &handler);

/* The key of a file: kind (0 when the file has none usable), key item name and size. */
struct SyncKeyInfo {
    DWORD dwKind = 0;
    CXWideBuffer name;
    DWORD dwSize = 0;
};
SyncKeyInfo GetKeyInfo(IXZPFileDescription *pDescription);

/* Saves the file's position into nSaved (-1 first), makes the record with the key current
 * and answers whether it was found. */
int SeekRecordByKey(LONG &nSaved, const WCHAR *pszFile, const WCHAR *pszKey, const void *pKey, DWORD cbKey,
                    IXZPContext *pContext, DWORD dwOptions);
void RestorePosition(LONG nSaved, IXZPContext *pContext);
/* Reads (value 0) or stores the current record's 32-bit position; 0 when refused. */
DWORD RecordPosition(const WCHAR *pszFile, IXZPContext *pContext, DWORD dwValue);

/* Opens one file of the list: its count when it opens, has the expected key kind and holds a
 * record, else 0 (the file closed again in the last case); abIdentifier gets the file
 * description's 16-byte identifier. */
DWORD OpenSyncFile(CXSyncObjectType &type, const WCHAR *pszFile, const WCHAR *pszSecond, DWORD dwExpectedKind,
                   const WCHAR *pszDirectory, BYTE abIdentifier[16]);

#endif /* KP_SYNC_SYNCOPERATIONS_H */
