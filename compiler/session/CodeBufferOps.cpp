/*
 * Appends, the bounded patch and the failed state of the compiler's byte buffers.
 *
 * Every generator writes through these few routines, so they are the one place where a unit
 * could silently lose bytes: a growth that fails would drop an append while a later, smaller
 * one still lands.  Instead the first failed append marks the buffer failed, and a failed
 * buffer takes no further byte and no patch; the compile session reports the unit as failed.
 */
#include "session/CodeBufferOps.h"

#include "BinaryBuffer.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

const char *gpszFailReason = nullptr;
ECodeGenFailure geFailClass = CODEGEN_FAIL_RESOURCE;
DWORD gnFailLine = 0;
const DWORD *gpnLineSource = nullptr;

/* Room for n more bytes; false (buffer failed) when it cannot be made. */
bool Reserve(STCodeBuffer *pBuffer, DWORD n)
{
    if (!pBuffer || pBuffer->bFailed)
        return false;
    if (n > 0xFFFFFFFFu - pBuffer->nUsed) {
        CodeBuffer_SetFailed(pBuffer, "buffer size past the u32 range", CODEGEN_FAIL_TOO_LARGE);
        return false;
    }
    const DWORD nRequired = pBuffer->nUsed + n;
    if (nRequired < pBuffer->nCapacity)
        return true;
    if (!CodeBuffer_Grow(pBuffer, nRequired)) {
        if (pBuffer->bGrow)
            CodeBuffer_SetFailed(pBuffer, "buffer growth refused");
        else
            CodeBuffer_SetFailed(pBuffer, "buffer may not grow", CODEGEN_FAIL_TOO_LARGE);
        return false;
    }
    return true;
}

} // namespace

int CodeBuffer_Grow(STCodeBuffer *pBuffer, DWORD nRequired)
{
    if (!pBuffer->bGrow)
        return 0;
    uint64_t nCapacity = pBuffer->nCapacity ? pBuffer->nCapacity : 1;
    while (nCapacity < nRequired)
        nCapacity *= 2;
    if (nCapacity > 0xFFFFFFFFu)
        return 0;
    void *pNew = std::realloc(pBuffer->pData, static_cast<size_t>(nCapacity));
    if (!pNew)
        return 0;
    pBuffer->pData = static_cast<BYTE *>(pNew);
    pBuffer->nCapacity = static_cast<DWORD>(nCapacity);
    return 1;
}

int CodeBuffer_EmitBytes(STCodeBuffer *pBuffer, const void *pData, DWORD n)
{
    if (!Reserve(pBuffer, n))
        return 0;
    if (n)
        std::memcpy(pBuffer->pData + pBuffer->nUsed, pData, n);
    pBuffer->nUsed += n;
    return 1;
}

BYTE *CodeBuffer_Take(STCodeBuffer *pBuffer, DWORD n)
{
    if (!Reserve(pBuffer, n))
        return nullptr;
    BYTE *pb = pBuffer->pData + pBuffer->nUsed;
    pBuffer->nUsed += n;
    return pb;
}

int CodeBuffer_EmitFill(STCodeBuffer *pBuffer, BYTE b, DWORD n)
{
    if (!Reserve(pBuffer, n))
        return 0;
    std::memset(pBuffer->pData + pBuffer->nUsed, b, n);
    pBuffer->nUsed += n;
    return 1;
}

int CodeBuffer_PatchU32(STCodeBuffer *pBuffer, DWORD nOffset, DWORD dw)
{
    if (!pBuffer || pBuffer->bFailed)
        return 0;
    if (nOffset > pBuffer->nUsed || pBuffer->nUsed - nOffset < 4) {
        CodeBuffer_SetFailed(pBuffer, "patch outside the written bytes");
        return 0;
    }
    PutCodeU32(pBuffer->pData + nOffset, dw);
    return 1;
}

int CodeBuffer_PatchU16(STCodeBuffer *pBuffer, DWORD nOffset, WORD w)
{
    if (!pBuffer || pBuffer->bFailed)
        return 0;
    if (nOffset > pBuffer->nUsed || pBuffer->nUsed - nOffset < 2) {
        CodeBuffer_SetFailed(pBuffer, "patch outside the written bytes");
        return 0;
    }
    pBuffer->pData[nOffset] = static_cast<BYTE>(w);
    pBuffer->pData[nOffset + 1] = static_cast<BYTE>(w >> 8);
    return 1;
}

bool CodeBuffer_Failed(const STCodeBuffer *pBuffer)
{
    return pBuffer && pBuffer->bFailed;
}

void CodeBuffer_SetFailed(STCodeBuffer *pBuffer, const char *pszReason, ECodeGenFailure eClass)
{
    if (!gpszFailReason) {
        gpszFailReason = pszReason;
        geFailClass = eClass;
        gnFailLine = gpnLineSource ? *gpnLineSource : 0;
    }
    if (pBuffer)
        pBuffer->bFailed = 1;
}

void CodeGen_Fail(const char *pszReason, ECodeGenFailure eClass)
{
    CodeBuffer_SetFailed(gpCodeBuffer, pszReason, eClass);
}

ECodeGenFailure CodeGen_FailClass()
{
    return geFailClass;
}

DWORD CodeGen_FailLine()
{
    return gnFailLine;
}

void CodeGen_SetLineSource(const DWORD *pnLine)
{
    gpnLineSource = pnLine;
}

const char *CodeGen_FailReason()
{
    if (!CodeGen_Failed())
        return nullptr;
    return gpszFailReason ? gpszFailReason : "code buffers missing";
}

void CodeGen_ClearFailures()
{
    gpszFailReason = nullptr;
    geFailClass = CODEGEN_FAIL_RESOURCE;
    gnFailLine = 0;
    for (STCodeBuffer *pBuffer : {gpConstantPool, gpCodeBuffer, gpAuxBuffer})
        if (pBuffer)
            pBuffer->bFailed = 0;
}

void ResetSerialBuffer(CXBinaryBuffer *pBuffer)
{
    if (!pBuffer)
        return;
    /* The serialisation buffer runs without compression or scrambling: emptied in place, it
     * keeps its storage, where a Reset freed it and the descriptor's first bytes grew it again
     * (a free, an allocation and a reallocation for every variable of a frame). */
    pBuffer->Rewind();
}
