/*
 * Opening and closing length-prefixed blocks (see StreamBlock.h).
 */
#include "analysis/StreamBlock.h"

#include "BinaryBuffer.h"

// Brackets a block with a zero length word on opening, patched on closing through the start offset
// the caller carries between the two calls.
DWORD Stream_OpenBlock(CXBinaryBuffer *pBuffer)
{
    const DWORD nStart = pBuffer->dwTell();
    pBuffer->WriteU32(0);
    return nStart;
}

void Stream_CloseBlock(CXBinaryBuffer *pBuffer, DWORD nStart)
{
    const DWORD nEnd = pBuffer->dwTell();
    if (nStart > pBuffer->dwUsedSize())
        pBuffer->SetSize(nStart);
    if (nStart > nEnd || nEnd - nStart < 4) {
        pBuffer->Seek(nEnd);
        return;
    }
    pBuffer->Seek(nStart);
    // The length counts its own four bytes: a block opened at 100 and ended at 120 stores 20.
    pBuffer->WriteU32(nEnd - nStart);
    pBuffer->Seek(nEnd);
}
