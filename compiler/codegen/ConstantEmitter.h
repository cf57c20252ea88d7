/*
 * Constant emission: a constant value becomes one instruction, and every text operand of the
 * code generator becomes a back-linked pool reference.
 *
 *   null value, or type word with the null flag  75, u16 0x0108, u16 1, ten 0 bytes
 *   type 0                                        11
 *   8 (4-byte integer)                            163, u32 value
 *   13 (numeric)                                  75, u16 13, u16 0, its 18 data bytes
 *   16, 110 (UTF-16 texts)                        EmitStringConstant
 *   18, 19 (8-bit texts)                          EmitAnsiStringConstant
 *   28 (buffer)                                   75, u16 28, u16 0, u32 length, the bytes
 *   scalars of at most 10 bytes without an address (1-7, 9-12, 14, 15, 17, 26, 27, 81, 128, 129)
 *                                                 75, u16 type, u16 1, native bytes padded to 10
 *   24 (date), 25 (time)                          75, u16 128 or 129, u16 1, the value's text as
 *                                                 the 8-bit date or time form, padded to 10
 * A date or time's own native bytes would be cut to 10 and its text could not be read back, so
 * it is written as the 8-bit form of the same text (the machine converts it back on use); a
 * text of another shape (past 8 or 9 characters, or outside ASCII) is refused.  A handle or
 * pointer type would put a process address into the unit: such a constant is refused.
 *
 * String operand: u32 previous reference to the same pool entry (0 for the first), u32 0; a
 * null text (and, when asked, an empty one) is two zero words without an entry.  A text of
 * 65535 bytes or more, terminator included, is refused with message 81 and leaves the opcode
 * already written without its operand.
 */
#ifndef KP_COMPILER_CONSTANTEMITTER_H
#define KP_COMPILER_CONSTANTEMITTER_H

#include "session/CodeBufferOps.h"
#include "codegen/Opcodes.h"

#include "VmValue.h"
#include "windows.h"

#include <cstring>

class CXCompileSession;
struct CLeaf;

enum : DWORD {
    MSG_TEXT_TOO_LONG = 81,
    MSG_CP1252_LOSS = 83,
};

/* Whether a constant of this type code has a literal form (the forms above). */
bool bEmittableConstantType(unsigned nCode);
/* EmitConstantValue's general road: any value (the inline one below takes only a plain 32-bit
 * integer where the buffer has room). */
void EmitConstantValueGeneral(CXCompileSession *pSession, CXVmValue *pValue, const CLeaf *pPosition);
/* One instruction for a constant value (null: the null constant); the position is used only by
 * the 8-bit conversion's message.  A plain 32-bit integer, most of a program's constants (every
 * literal, every fold), is its payload's first word read in place and stored where the buffer
 * has room, inline in the callers: the call cost as much as its five bytes. */
inline void EmitConstantValue(CXCompileSession *pSession, CXVmValue *pValue, const CLeaf *pPosition)
{
    if (pValue && pValue->wType == VMTYPE_INT32) {
        if (BYTE *pb = pCodeBufferRoom(gpCodeBuffer, 5)) {
            DWORD dw;
            std::memcpy(&dw, pValue->abPayload, sizeof(dw));
            pb[0] = OP_INT32;
            PutCodeU32(pb + 1, dw);
            return;
        }
    }
    EmitConstantValueGeneral(pSession, pValue, pPosition);
}
void EmitBooleanConstant(CXCompileSession *pSession, int bTruth);
/* 9 and a UTF-16 operand; in the 8-bit string mode 31 and a code-page-1252 operand. */
void EmitStringConstant(CXCompileSession *pSession, const WCHAR *pszText, const CLeaf *pPosition);
/* 31 in the 8-bit string mode, else 224; then an 8-bit operand. */
void EmitAnsiStringConstant(CXCompileSession *pSession, const char *pszText);
/* The operand of an 8-bit literal made from a UTF-16 text (message 83 when characters are lost). */
void EmitCp1252StringConstant(CXCompileSession *pSession, const WCHAR *pszText, const CLeaf *pPosition);
/* A UTF-16 string operand without opcode; bEmptyAsNull writes the empty text as the null operand. */
void EmitStringOperand(CXCompileSession *pSession, const WCHAR *pszText, int bEmptyAsNull);

#endif /* KP_COMPILER_CONSTANTEMITTER_H */
