/*
 * CXSyncDataHandler: the byte conversation behind "SyncData", one per object type.
 *
 * The desktop writes a command stream into the input (set, code 0; appended until the next
 * get), then pulls packets: a size request (get, code 0, null buffer) builds the next packet,
 * the fetch (get, code 0, buffer) copies it out.  A packet starts with the u16 "more" word (1
 * while something is left), then the answers of the operations that the stream started:
 *
 *   stream   := command*
 *   command  := u16 opcode, operands
 *       0: u16 operation, u32 parameter        select the operation
 *       1: string file, string key, u16 kind, u32 size
 *       2: file description: u32 count, string file, count x {string item, u32 type, u32 elements}
 *       3: record key: u32 position, key of the kind and size opcode 1 set
 *       4: record values: per entry of the opcode-2 description, u32 0xFFFFFFFF (null) or
 *          another u32 and one value record per element; a record that cannot be read is
 *          answered at once: u32 parameter, u16 16, u16 7, string reason, u16 5 (the parse
 *          goes on when the record's end is known, else it ends there)
 *       5: execute (unless a 6 of this parse did) and end the parse
 *       6: execute and go on
 *       anything else: no operands, skipped
 *   answer   := u32 parameter, operation bytes, u16 5   (an answer may span packets)
 *
 * The stream is outside input: every read goes through the input buffer, whose reads stop at
 * the received bytes (a read that does not fit fails the buffer).  A command whose operands do
 * not fit ends the parse at input end and nothing of it runs; a count is refused when the bytes
 * left cannot hold that many entries.  Output is built in slices of about 3900 bytes; an
 * operation that has more to say suspends and continues in the next packet.  A get with a
 * buffer writes only an answer that fits the buffer's size.
 *
 * Control requests (set, code 3): u32 1 resets and opens the type's database, u32 2 resets and
 * closes it; the status request (get, code 3) answers whether the open worked and why not.
 */
#ifndef KP_SYNC_SYNCDATAHANDLER_H
#define KP_SYNC_SYNCDATAHANDLER_H

#include "BinaryBuffer.h"
#include "SyncFileDescription.h"
#include "SyncRecordKey.h"
#include "WideBuffer.h"
#include "kpsync.h"

class CXSyncObjectType;
class CXSyncDataHandler;

enum : DWORD {
    SYNC_PACKET_THRESHOLD = 3900,  /* a packet closes once it holds this many bytes */
    SYNC_END_MARK = 5,
};

enum : WORD {
    SYNC_OP_SELECT = 0,
    SYNC_OP_NAMES = 1,
    SYNC_OP_DESCRIPTION = 2,
    SYNC_OP_KEY = 3,
    SYNC_OP_VALUES = 4,
    SYNC_OP_EXECUTE_END = 5,
    SYNC_OP_EXECUTE = 6,
};

/* An operation: reads its entries from the handler's input, writes its answer to the output;
 * sets the handler's resume state when it suspends.  Answers its yield (see ExecuteOperation). */
typedef int (*PFN_SYNC_OPERATION)(CXSyncDataHandler &handler);

enum : int { SYNC_OPERATION_COUNT = 11 }; /* operations 0 to 10 */

/* The operation table in force; tests may put their own and null restores the built-in one. */
void SetSyncOperationTable(const PFN_SYNC_OPERATION *pTable);

class CXSyncDataHandler {
public:
    explicit CXSyncDataHandler(CXSyncObjectType *pType);
    ~CXSyncDataHandler();
    CXSyncDataHandler(const CXSyncDataHandler &) = delete;
    CXSyncDataHandler &operator=(const CXSyncDataHandler &) = delete;

    BOOL SyncData(SyncRequest *pRequest);
    BOOL Receive(SyncRequest *pRequest);
    BOOL Send(SyncRequest *pRequest);
    void Reset();

    /* One packet built into the output; answers its size. */
    DWORD ProduceOutput();
    int ParseCommands();
    void ExecuteOperation();

    /* Whether the bytes left in the input can hold dwCount entries of at least cbEntry bytes;
     * false also fails the input, so that the parse ends at input end. */
    bool bCountFits(DWORD dwCount, DWORD cbEntry);

    /* The fields, in their documented order; operations read and write them. */
    CXSyncObjectType *m_pType;
    CXBinaryBuffer m_input;
    DWORD m_dwInputEnd = 0;
    CXBinaryBuffer m_output;
    CXWideBuffer m_errorText;
    BOOL m_bOpened = FALSE;
    DWORD m_dwOperation = 0;
    DWORD m_dwResumeState = 0;
    DWORD m_dwParameter = 0;
    BOOL m_bNewInput = TRUE;
    CXWideBuffer m_describedFile;
    CXSyncFileDescription m_description; /* received with opcode 2 */
    CXWideBuffer m_fileName;
    CXWideBuffer m_keyName;
    DWORD m_dwKeyKind = 0;
    DWORD m_dwKeySize = 0;
    CXSyncRecordKey *m_pRecordKey = nullptr; /* counted; set up by opcode 3 */
    LONG m_nSavedPosition = -1;
    BOOL m_bRecordFound = FALSE;
    /* Opcode 4 met a value the provider refuses: the write that follows writes nothing and
     * answers the failure. */
    bool m_bRecordRefused = false;
    /* Opcode 4 read a record's values that no write has used yet: a write runs once on the
     * values sent for it, never again on the record buffer it left behind. */
    bool m_bRecordPrepared = false;
    /* Why opcode 4 refused its record, when it knows more than "a value was refused" (the
     * database could not search for the record): the write answers it after tag 16. */
    CXWideBuffer m_refusalText;
    /* What opcode 4 prepared the write for: the file, the position sent with the key, and the
     * count of operations run until then.  An operation run between opcode 4 and its write
     * (a read, a delete, a key list) moves the database's record buffer to another record, and
     * a names command may name another file: the write then stores nothing and answers tag 16,
     * rather than store another record's values or the values in another file. */
    CXWideBuffer m_valuesFile;
    DWORD m_dwValuesPosition = 0;
    DWORD m_dwValuesAfter = 0;
    DWORD m_dwOperationsRun = 0;
    DWORD m_dwEntryCount = 0;

private:
    BOOL ReceiveData(const SyncRequest *pRequest);
    BOOL ReceiveControl(const SyncRequest *pRequest);
    BOOL SendData(SyncRequest *pRequest);
    BOOL SendStatus(SyncRequest *pRequest);
    void OpenDatabase();
    bool bReadNamesCommand();
    bool bReadKeyCommand();
    void AnswerUnreadableRecord();
    bool bInputLeft() const { return m_input.dwTell() < m_dwInputEnd && !m_input.bFailed(); }
    void EndParse();
};

#endif /* KP_SYNC_SYNCDATAHANDLER_H */
