/*
 * Length-prefixed blocks in a CXBinaryBuffer: u32 length, then the content, where the length
 * counts the 4 bytes of the length word itself (a block closed right after it was opened has
 * length 4).  Every serialised descriptor, attribute list and prototype is built of them, so
 * that a reader can step over what it does not understand.
 */
#ifndef KP_COMPILER_STREAMBLOCK_H
#define KP_COMPILER_STREAMBLOCK_H

#include "windows.h"

class CXBinaryBuffer;

/* Writes the u32 placeholder at the cursor; answers its offset. */
DWORD Stream_OpenBlock(CXBinaryBuffer *pBuffer);
/* Stores the distance from the start offset to the cursor at the start offset; the cursor is
 * left at the end.  A start beyond the used data first grows the data to it. */
void Stream_CloseBlock(CXBinaryBuffer *pBuffer, DWORD nStart);

/* Reads the u32 length at the cursor (0 when fewer than four bytes are left), stores it when
 * asked and answers the block's end offset (the length word's offset + the length). */
DWORD Stream_ReadBlockLength(CXBinaryBuffer *pBuffer, DWORD *pdwLength);
/* Moves the cursor to a block's end, never past the end of the data. */
void Stream_SeekBlockEnd(CXBinaryBuffer *pBuffer, DWORD nEnd);

#endif /* KP_COMPILER_STREAMBLOCK_H */
