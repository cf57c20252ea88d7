/*
 * WriteDescriptorToStream: one variable's descriptor record serialised through gpSerialBuffer
 * and appended to the code as u32 size, then the bytes:
 *   u32 index word | u8 mode byte | type descriptor | attribute list
 */
#include "codegen/CodeBufferOps.h"

#include "analysis/TypeStreamContext.h"
#include "analysis/VariableSymbol.h"

#include "BinaryBuffer.h"

void WriteDescriptorToStream(void *, CXVariableSymbol *pSymbol, void *pHostContext)
{
    CXBinaryBuffer *pSerial = gpSerialBuffer;
    if (!pSerial) {
        CodeGen_Fail("no serialisation buffer");
        return;
    }
    ResetSerialBuffer(pSerial);
    pSerial->WriteU32(static_cast<DWORD>(pSymbol->nIndex));
    pSerial->WriteU8(pSymbol->bMode);
    /* The compiler's own context writes, asking the host for the names it knows. */
    CXTypeStreamContext context(CXTypeStreamContext::HostStreamOf(pHostContext));
    if (!CXTypeDesc::Write(&pSymbol->Type, pSerial, 0, &context, nullptr))
        CodeGen_Fail("variable type not written yet");
    if (!SaveAttributeList(&pSymbol->Attributes, pSerial))
        CodeGen_Fail("variable attributes not written yet");
    if (pSerial->bFailed())
        CodeGen_Fail("serialisation buffer failed");
    pSerial->Seek(0);
    CodeBuffer_EmitU32(gpCodeBuffer, pSerial->dwUsedSize());
    CodeBuffer_EmitBytes(gpCodeBuffer, pSerial->pbData(), pSerial->dwUsedSize());
}
