/*
 * The four process-wide buffers of the compiler: their creation at the library's start, their
 * release at its end, and the emptying that opens every compilation (see CodeBuffer.h).  The
 * operations that append to and patch the buffers live beside the byte-code writer.
 */
#include "session/CodeBuffer.h"

#include "BinaryBuffer.h"

#include <cstdlib>
#include <new>

STCodeBuffer *gpConstantPool = nullptr;
STCodeBuffer *gpCodeBuffer = nullptr;
STCodeBuffer *gpAuxBuffer = nullptr;
CXBinaryBuffer *gpSerialBuffer = nullptr;

STCodeBuffer *NewCodeBuffer(DWORD cb)
{
    STCodeBuffer *pBuffer = static_cast<STCodeBuffer *>(std::calloc(1, sizeof(STCodeBuffer)));
    if (!pBuffer)
        return nullptr;
    pBuffer->pData = static_cast<BYTE *>(std::malloc(cb ? cb : 1));
    if (!pBuffer->pData) {
        std::free(pBuffer);
        return nullptr;
    }
    pBuffer->nCapacity = cb;
    pBuffer->bGrow = 1;
    return pBuffer;
}

void DeleteCodeBuffer(STCodeBuffer *pBuffer)
{
    if (!pBuffer)
        return;
    std::free(pBuffer->pData);
    std::free(pBuffer);
}

int CreateCodeBuffers()
{
    if (!gpConstantPool)
        gpConstantPool = NewCodeBuffer(CODE_BUFFER_INITIAL_SIZE);
    if (!gpCodeBuffer)
        gpCodeBuffer = NewCodeBuffer(CODE_BUFFER_INITIAL_SIZE);
    if (!gpAuxBuffer)
        gpAuxBuffer = NewCodeBuffer(CODE_BUFFER_INITIAL_SIZE);
    if (!gpSerialBuffer) {
        gpSerialBuffer = new (std::nothrow) CXBinaryBuffer;
        if (gpSerialBuffer)
            gpSerialBuffer->AddRef();
    }
    return gpConstantPool && gpCodeBuffer && gpAuxBuffer && gpSerialBuffer;
}

void FreeCodeBuffers()
{
    DeleteCodeBuffer(gpConstantPool);
    DeleteCodeBuffer(gpCodeBuffer);
    DeleteCodeBuffer(gpAuxBuffer);
    gpConstantPool = gpCodeBuffer = gpAuxBuffer = nullptr;
    if (gpSerialBuffer)
        gpSerialBuffer->Release();
    gpSerialBuffer = nullptr;
}

void EmptyCodeBuffers()
{
    STCodeBuffer *apBuffers[] = {gpConstantPool, gpCodeBuffer, gpAuxBuffer};
    for (STCodeBuffer *pBuffer : apBuffers) {
        if (pBuffer) {
            pBuffer->nUsed = 0;
            pBuffer->bFailed = 0;
        }
    }
    /* The serialisation buffer never compresses nor scrambles: a reset leaves it empty with its
     * cursor at the start, which is all a new compilation needs of it. */
    if (gpSerialBuffer)
        gpSerialBuffer->Reset();
}
