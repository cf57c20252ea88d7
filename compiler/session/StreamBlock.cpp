/*
 * Opening and closing length-prefixed blocks (see StreamBlock.h).
 */
#include "session/StreamBlock.h"

#include "BinaryBuffer.h"

#include <cstdint>

// Writes and reads blocks whose length word is reserved first and patched once the content is
// complete, so the offset Stream_OpenBlock answers must reach Stream_CloseBlock unchanged.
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
    // With fewer than four bytes between start and cursor there is no whole placeholder to
    // overwrite, so only the cursor is set.
    if (nStart > nEnd || nEnd - nStart < 4) {
        pBuffer->Seek(nEnd);
        return;
    }
    pBuffer->Seek(nStart);
    pBuffer->WriteU32(nEnd - nStart);
    pBuffer->Seek(nEnd);
}

DWORD Stream_ReadBlockLength(CXBinaryBuffer *pBuffer, DWORD *pdwLength)
{
    const DWORD nStart = pBuffer->dwTell();
    BYTE ab[4] = {};
    DWORD dwLength = 0;
    if (pBuffer->ReadUpTo4(ab) == 4)
        dwLength = DWORD(ab[0]) | DWORD(ab[1]) << 8 | DWORD(ab[2]) << 16 | DWORD(ab[3]) << 24;
    if (pdwLength)
        *pdwLength = dwLength;
    // Added in 64 bits: a huge length would otherwise wrap round to an offset before the block.
    const uint64_t nEnd = uint64_t(nStart) + dwLength;
    return nEnd > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(nEnd);
}

void Stream_SeekBlockEnd(CXBinaryBuffer *pBuffer, DWORD nEnd)
{
    pBuffer->Seek(nEnd < pBuffer->dwUsedSize() ? nEnd : pBuffer->dwUsedSize());
}
