/*
 * Message texts: the packed message block of a component, its index and binary search, the
 * unpacking of a record's text, the virtual machine's message callback, and the functions that
 * give a message text by id (the callback first, the component's own block second) and format
 * it with FormatMessage inserts ("%1", "%2", ...).
 *
 * Block format (little-endian, read byte by byte): records {u16 length including this field,
 * u16 message id, byte flags (bits 0-1 type, bit 6 UTF-16 text), u16 payload length, payload,
 * zero bytes up to the length}, in ascending id order, first the marker 257, last the marker
 * 65535, then a u16 0.
 *
 * Payloads are packed three symbols to two bytes: the symbols are base-40 digits that select a
 * byte from one of four 32-byte alphabets (digits 8-39), shift to an alphabet for one byte
 * (0-3) or lock one (4-7); in alphabet 3 the digits 38 and 39 escape to literal bytes.  The
 * alphabets are shared with the build-time packer (platform/tools/msgpack.py).
 */
#ifndef KP_MESSAGETEXT_H
#define KP_MESSAGETEXT_H

#include "ComponentDesc.h"

#include <cstdarg>

class CXWideBuffer;

/* Results of the unpacker. */
enum : int {
    UNPACK_OK = 0,
    UNPACK_BUFFER_TOO_SMALL = 2,
    UNPACK_OUT_OF_MEMORY = 3,
    UNPACK_BAD_WIDTH = 4,
    UNPACK_OVERRUN = 5,
};

/* The marker records that open and close every block. */
enum : DWORD {
    MESSAGE_BLOCK_START_ID = 257,
    MESSAGE_BLOCK_STOP_ID = 65535,
};
extern const char gszMessageBlockStart[]; /* "CORVAN RES BLOC UTF16 START " then byte 1 */
extern const char gszMessageBlockStop[];  /* "CORVAN RES BLOC UTF16 STOP" */

/* The alphabets, in ascending byte order: [0] and [1] form one 64-byte table, [2] and [3]
 * another. */
extern const BYTE gabMessageAlphabets[4][32];

typedef int (*PFN_COMPARE_MESSAGE_ID)(DWORD dwWanted, DWORD dwRecord);
int nCompareMessageId(DWORD dwWanted, DWORD dwRecord);

/* One per component: its block (with the block's size, so that a damaged block is never read
 * past its end) and the offset index built on first use. */
struct STMessageLookup {
    const BYTE *pBlock;
    DWORD cbBlock;
    PFN_COMPARE_MESSAGE_ID pfnCompare;
    DWORD *pIndex;
    DWORD bIndexBuilt;
    DWORD nRecords;
};

/* index[0] = 0 and index[k] the offset of record k; stops at a length of 0, at a record that
 * does not fit the block, or after nMax records.  *pnCount receives the records seen. */
void BuildMessageIndex(DWORD *pIndex, const BYTE *pBlock, DWORD cbBlock, DWORD nMax, DWORD *pnCount);
int bFindMessageRecord(STMessageQuery *pQuery, STMessageLookup *pLookup);
/* Frees an index built by bFindMessageRecord (a component's lookup keeps it for its life). */
void FreeMessageIndex(STMessageLookup *pLookup);

struct STUnpackState {
    const BYTE *pPayload;
    DWORD cbPayload;
    INT nPosition;
    INT nCapacity;
    BYTE *pOutput;
    INT nLocked;
};

int nUnpackMessageCore(STUnpackState *pState, BYTE *pOutput, INT *pnCapacity, const BYTE *pPayload, DWORD cbPayload);
/* Unpacks into a wide buffer of *pcb bytes; *pcb receives the unpacked byte count. */
int nUnpackMessage(WCHAR *pBuffer, INT *pcb, const STMessageQuery *pQuery);
/* A malloc'd wide text of the record, or null. */
WCHAR *pszUnpackMessage(const STMessageQuery *pQuery);

/* The packer's inverse steps (used by tests and tools). */
int nLockDigitOfAlphabet(int nAlphabet);
int nAlphabetOfDigit(int nDigit);
int nDigitOfByte(int nAlphabet, BYTE b);
inline void ResetUnpackState(STUnpackState *pState) { pState->nLocked = 0; }

/* The callback installed by COMMANDE_SET_MESSAGE_CALLBACK, kept for the library's life. */
void SetMessageCallback(PFN_MESSAGE_CALLBACK pfn);
PFN_MESSAGE_CALLBACK GetMessageCallback();

/* Texts by id and formatted texts are assigned to the caller's wide buffer, and only on
 * success (1, or the formatted length): a failure leaves the buffer as it was, except that a
 * heap failure during the assignment leaves it empty. */
int bGetMessageTextFromVm(DWORD dwMessageId, CXWideBuffer *pText);
int bGetMessageText(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText);
int nCopyMessageText(const STComponentDesc *pDesc, DWORD dwMessageId, WCHAR *pBuffer, DWORD cchBuffer);
int nGetMessageType(const STComponentDesc *pDesc, DWORD dwMessageId);
DWORD bFormatMessageText(const WCHAR *pszTemplate, CXWideBuffer *pText, va_list args);
int bFormatMessageByIdV(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText, va_list args);
int bFormatMessageById(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText, ...);

/* Heap wide-text helpers shared by the error object and the message functions. */
size_t nWideLen(const WCHAR *psz);
WCHAR *pszWideDupN(const WCHAR *psz, size_t n);
inline WCHAR *pszWideDup(const WCHAR *psz) { return pszWideDupN(psz, nWideLen(psz)); }

#endif /* KP_MESSAGETEXT_H */
