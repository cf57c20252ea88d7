/*
 * The operation table (see SyncOperations.h).
 */
#include "SyncOperations.h"

namespace {

int NoOperation(CXSyncDataHandler &)
{
    return 0;
}

const PFN_SYNC_OPERATION kaBuiltInOperations[SYNC_OPERATION_COUNT] = {
    NoOperation, /* 0: none */
    NoOperation, /* 1: open the file list */
    NoOperation, /* 2: read all records */
    NoOperation, /* 3: write a record */
    NoOperation, /* 4: write a record */
    NoOperation, /* 5: delete a record */
    NoOperation, /* 6: send a description and a record */
    NoOperation, /* 7: none */
    NoOperation, /* 8: get the positions */
    NoOperation, /* 9: set the positions */
    NoOperation, /* 10: send a description and a record */
};

const PFN_SYNC_OPERATION *gpaOperations = kaBuiltInOperations;

} // namespace

void SetSyncOperationTable(const PFN_SYNC_OPERATION *pTable)
{
    gpaOperations = pTable ? pTable : kaBuiltInOperations;
}

int nRunSyncOperation(CXSyncDataHandler &handler, DWORD dwOperation)
{
    if (dwOperation >= SYNC_OPERATION_COUNT || !gpaOperations[dwOperation])
        return 0;
    return gpaOperations[dwOperation](handler);
}
