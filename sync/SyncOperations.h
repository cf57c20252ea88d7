/*
 * The operations a command stream selects (opcode 0) and starts (opcodes 5 and 6): list and
 * open files (1), read all record keys (2), write (3, 4) and delete (5) a record, send a
 * description and a record (6, 10), read (8) and set (9) the per-file positions.
 *
 * Each reads its entries from the handler's input right after the execute opcode and writes
 * its answer between the parameter and the end mark.  For now every operation answers nothing
 * and yields 0, like the unused numbers 0, 7 and above 10: the forms they read and write are
 * not built yet.  Tests put their own table (SetSyncOperationTable) to drive the exchange.
 */
#ifndef KP_SYNC_SYNCOPERATIONS_H
#define KP_SYNC_SYNCOPERATIONS_H

#include "SyncDataHandler.h"

/* Runs operation n of the table in force; numbers outside it do nothing and yield 0. */
int nRunSyncOperation(CXSyncDataHandler &handler, DWORD dwOperation);

#endif /* KP_SYNC_SYNCOPERATIONS_H */
