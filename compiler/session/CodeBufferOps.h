/*
 * The operations every code generator writes through: appends to the code buffers, the one
 * bounded patch, the constant pool with its de-duplication and back-linked reference chains,
 * and the serialisation of a variable descriptor into the code.
 *
 * Growth: before n bytes are appended the buffer grows when nUsed + n >= nCapacity, doubling
 * its capacity while it is below nUsed + n (so an append that ends exactly at the capacity
 * calls the growth step without doubling, and the next byte doubles it).
 *
 * Failure: a buffer that cannot take an append (no memory, a buffer that may not grow, a size
 * past the u32 range) becomes failed, and from then on nothing more is appended or patched
 * there, so a unit is never written with a hole in it.  Other faults of code generation (an
 * allocation, a count too large for its field, a value without a form in the unit) fail the
 * code buffer the same way through CodeGen_Fail, which also keeps the first reason, its class
 * and the line it was met on, so that the unit's compilation can tell its caller why (one
 * message per unit, CompileUnitTree).  Emptying the buffers at the start of a compilation
 * clears every failed state.
 *
 * Pool entry (4-byte aligned in the pool):
 *   u32 length (bits 0-23) | kind flags (bits 24-31) ; u32 head of the reference chain ;
 *   data ; 0-3 zero bytes to the next multiple of 4
 * Reference operand in the code: u32 position of the previous operand on the same entry (0 for
 * the first), u32 0.  The pool keeps a hash index beside its bytes so that de-duplication is
 * not a scan of the whole pool; the bytes are exactly those of the scan.
 */
#ifndef KP_COMPILER_CODEBUFFEROPS_H
#define KP_COMPILER_CODEBUFFEROPS_H

#include "session/CodeBuffer.h"

#include <cstdint>
#include <cstring>

class CXCompileSession;
class CXVariableSymbol;

enum : DWORD {
    POOL_KIND_UTF16 = 0x20000000,
    POOL_KIND_CP1252 = 0x10000000,
    POOL_LENGTH_MASK = 0x00FFFFFF,
    POOL_END_MARK = 0xFF000000,
    POOL_TEXT_LIMIT = 65535, /* texts of this many bytes or more are refused (message 81) */
};

/* ---- Growth and appends ---------------------------------------------------------------- */

/* Fails (0) when the buffer may not grow or the heap refuses; else doubles the capacity while
 * it is below the required size, reallocates and answers 1. */
int CodeBuffer_Grow(STCodeBuffer *pBuffer, DWORD nRequired);

int CodeBuffer_EmitBytes(STCodeBuffer *pBuffer, const void *pData, DWORD n);

/* The appends below are the code generator's most frequent calls (a few per operand), so their
 * common case is written here to be inlined: a buffer that has not failed, with room for n more
 * bytes under the same rule CodeBuffer_EmitBytes applies (growth starts once the used size
 * would reach the capacity).  Everything else (growth, a failed or missing buffer) takes
 * CodeBuffer_EmitBytes, which keeps the checks and the failed state in one place.  The sum is
 * taken in 64 bits so that a used size past the capacity never passes. */
inline BYTE *pCodeBufferRoom(STCodeBuffer *pBuffer, DWORD n)
{
    if (!pBuffer || pBuffer->bFailed || uint64_t(pBuffer->nUsed) + n >= pBuffer->nCapacity)
        return nullptr;
    BYTE *pb = pBuffer->pData + pBuffer->nUsed;
    /* A buffer with room has its bytes: the callers' test of the answer is only the room's. */
    if (!pb)
        __builtin_unreachable();
    pBuffer->nUsed += n;
    return pb;
}

inline void PutCodeU16(BYTE *pb, WORD w)
{
    pb[0] = static_cast<BYTE>(w);
    pb[1] = static_cast<BYTE>(w >> 8);
}

inline void PutCodeU32(BYTE *pb, DWORD dw)
{
    pb[0] = static_cast<BYTE>(dw);
    pb[1] = static_cast<BYTE>(dw >> 8);
    pb[2] = static_cast<BYTE>(dw >> 16);
    pb[3] = static_cast<BYTE>(dw >> 24);
}

/* Append to gpCodeBuffer; the first argument (the session's host-context field) is not used. */
inline void EmitCodeByte(void *, BYTE b)
{
    if (BYTE *pb = pCodeBufferRoom(gpCodeBuffer, 1)) {
        *pb = b;
        return;
    }
    CodeBuffer_EmitBytes(gpCodeBuffer, &b, 1);
}

inline void EmitCodeWord(void *, WORD w)
{
    BYTE ab[2];
    PutCodeU16(ab, w);
    if (BYTE *pb = pCodeBufferRoom(gpCodeBuffer, 2)) {
        pb[0] = ab[0];
        pb[1] = ab[1];
        return;
    }
    CodeBuffer_EmitBytes(gpCodeBuffer, ab, 2);
}

/* Append to the given buffer; 1, or 0 when nothing was written. */
inline int CodeBuffer_EmitU32(STCodeBuffer *pBuffer, DWORD dw)
{
    if (BYTE *pb = pCodeBufferRoom(pBuffer, 4)) {
        PutCodeU32(pb, dw);
        return 1;
    }
    BYTE ab[4];
    PutCodeU32(ab, dw);
    return CodeBuffer_EmitBytes(pBuffer, ab, 4);
}

inline int CodeBuffer_EmitU32Pair(STCodeBuffer *pBuffer, DWORD dwFirst, DWORD dwSecond)
{
    if (BYTE *pb = pCodeBufferRoom(pBuffer, 8)) {
        PutCodeU32(pb, dwFirst);
        PutCodeU32(pb + 4, dwSecond);
        return 1;
    }
    BYTE ab[8];
    PutCodeU32(ab, dwFirst);
    PutCodeU32(ab + 4, dwSecond);
    return CodeBuffer_EmitBytes(pBuffer, ab, 8);
}

/* Room for n bytes at the end, grown as an append of n bytes grows it and counted as written:
 * the caller fills all of it.  Null (nothing counted) when the buffer failed or fails now. */
BYTE *CodeBuffer_Take(STCodeBuffer *pBuffer, DWORD n);

/* A run of bytes to gpCodeBuffer known in full before it is written (an opcode with its
 * operands): one room check for the run, where byte-by-byte appends check (and reload the
 * buffer) per byte.  The bytes and the growth are the single appends' (CodeBuffer_EmitBytes
 * when there is no room).  Always inline: left to itself the compiler kept it out of line, and
 * the call, with the run built in memory for it, cost a third of a local's load. */
template <size_t N> [[gnu::always_inline]] inline void EmitCodeRun(const BYTE (&ab)[N])
{
    if (BYTE *pb = pCodeBufferRoom(gpCodeBuffer, DWORD(N))) {
        std::memcpy(pb, ab, N);
        return;
    }
    CodeBuffer_EmitBytes(gpCodeBuffer, ab, DWORD(N));
}

/* n bytes of the same value (padding). */
int CodeBuffer_EmitFill(STCodeBuffer *pBuffer, BYTE b, DWORD n);

/* Stores a little-endian u32 (or u16) at an offset inside the used bytes.  A failed buffer is
 * left alone; a patch that would reach past the used bytes fails the buffer instead. */
int CodeBuffer_PatchU32(STCodeBuffer *pBuffer, DWORD nOffset, DWORD dw);
int CodeBuffer_PatchU16(STCodeBuffer *pBuffer, DWORD nOffset, WORD w);

/* ---- Failed state ------------------------------------------------------------------------ */

/* What a failure refuses, which decides the message the unit is given (CompileUnitTree):
 * resources (memory, a helper that refused its work, a piece of the session missing) and sizes
 * past what a field or a buffer holds are the statement being too complex for the compiler
 * (message 5); a value or type that the unit has no form for is an unsupported type (502). */
enum ECodeGenFailure : int {
    CODEGEN_FAIL_RESOURCE = 0,
    CODEGEN_FAIL_TOO_LARGE = 1,
    CODEGEN_FAIL_NO_FORM = 2,
};

bool CodeBuffer_Failed(const STCodeBuffer *pBuffer);
void CodeBuffer_SetFailed(STCodeBuffer *pBuffer, const char *pszReason,
                          ECodeGenFailure eClass = CODEGEN_FAIL_RESOURCE);
/* Fails the unit being written (the code buffer) and keeps the first reason, its class and the
 * line being compiled then. */
void CodeGen_Fail(const char *pszReason, ECodeGenFailure eClass = CODEGEN_FAIL_RESOURCE);
/* Whether any of the unit's buffers failed.  Inline: every statement of a block asks it
 * before it is compiled.  A missing buffer (the library's start could not make it) fails every
 * unit. */
inline bool CodeGen_Failed()
{
    if (!gpCodeBuffer || !gpConstantPool || !gpAuxBuffer || !gpSerialBuffer)
        return true;
    return gpCodeBuffer->bFailed || gpConstantPool->bFailed || gpAuxBuffer->bFailed;
}
/* The first reason of a failed unit, or null. */
const char *CodeGen_FailReason();
/* The first failure's class, and the line (as the session counts it, from 1; 0 when no line
 * source was set) it was met on. */
ECodeGenFailure CodeGen_FailClass();
DWORD CodeGen_FailLine();
/* The line counter a failure's line is read from (the compiling session's current line), or
 * null. */
void CodeGen_SetLineSource(const DWORD *pnLine);
/* Forgets the failed states and the reason (the buffers' emptying at a compilation's start). */
void CodeGen_ClearFailures();

/* ---- Constant pool ----------------------------------------------------------------------- */

/* Enters n bytes of data into gpConstantPool (or finds the equal entry) and makes nReference
 * the head of its chain; answers the previous head (0 for a new entry).  The kind flags are
 * not compared.  The session is not used. */
DWORD AddPoolConstant(CXCompileSession *pSession, const void *pData, DWORD dwKindFlags, DWORD nLength,
                      DWORD nReference);

/* The normalised form of a text (case and accents folded by the text service) as a string
 * operand; a null text gives the null operand. */
void EmitNormalisedString(CXCompileSession *pSession, const WCHAR *pszText);

/* ---- Serialisation ------------------------------------------------------------------------ */

/* Empties a binary buffer: used size 0, cursor at the start, encoded states and the sticky
 * read error cleared. */
void ResetSerialBuffer(CXBinaryBuffer *pBuffer);

/* u32 size, then the variable's index word, its mode byte, its type and its attribute list as
 * serialised in gpSerialBuffer.  A type that cannot be written yet fails the unit. */
void WriteDescriptorToStream(void *pWriter, CXVariableSymbol *pSymbol, void *pHostContext);

#endif /* KP_COMPILER_CODEBUFFEROPS_H */
