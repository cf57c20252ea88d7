/*
 * WriteDescriptorToStream: one variable's descriptor record serialised through gpSerialBuffer
 * and appended to the code as u32 size, then the bytes:
 *   u32 index word | u8 mode byte | type descriptor | attribute list
 */
#include "session/CodeBufferOps.h"

#include "analysis/TypeStreamContext.h"
#include "analysis/VariableSymbol.h"

#include "BinaryBuffer.h"

#include <vector>

namespace {

/* The bytes of an attribute list without attributes, as SaveAttributeList writes them, made
 * once by it.  Nearly every variable has no attributes, and the writer opens and closes two
 * length-prefixed blocks for the four words of an empty list; their lengths are relative to
 * the blocks, so the bytes are the same wherever they stand.  Empty when they could not be
 * made (the writer then runs each time). */
const std::vector<BYTE> &EmptyAttributeListBytes()
{
    static const std::vector<BYTE> bytes = [] {
        CXBinaryBuffer buffer;
        if (!SaveAttributeList(nullptr, &buffer) || buffer.bFailed())
            return std::vector<BYTE>();
        return std::vector<BYTE>(buffer.pbData(), buffer.pbData() + buffer.dwUsedSize());
    }();
    return bytes;
}

bool bWriteAttributes(const CXAttributeHolder *pAttributes, CXBinaryBuffer *pSerial)
{
    const std::vector<BYTE> &empty = EmptyAttributeListBytes();
    if (pAttributes->Count() != 0 || empty.empty())
        return SaveAttributeList(pAttributes, pSerial);
    pSerial->Write(empty.data(), DWORD(empty.size()));
    return true;
}

} // namespace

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
        CodeGen_Fail("a variable type the type stream has no form for", CODEGEN_FAIL_NO_FORM);
    if (!bWriteAttributes(&pSymbol->Attributes, pSerial))
        CodeGen_Fail("variable attributes the attribute stream has no form for", CODEGEN_FAIL_NO_FORM);
    if (pSerial->bFailed())
        CodeGen_Fail("serialisation buffer failed");
    pSerial->Seek(0);
    CodeBuffer_EmitU32(gpCodeBuffer, pSerial->dwUsedSize());
    CodeBuffer_EmitBytes(gpCodeBuffer, pSerial->pbData(), pSerial->dwUsedSize());
}
