/*
 * The final forms of a path.  After the operands and the steps of a path are emitted
 * (PathEmission.h), its last step decides what the statement or expression gets: the value of
 * the element, a reference through which it is written, an operator applied in place, a
 * two-byte operation on a reference, or the reference handed to an argument written "&path".
 *
 * The kinds a form cannot take are refused with numbered messages, reported at once with the
 * step's position while emission goes on: this is how the compiler refuses to write to a
 * constant (601-605), to write to or through a call (606), to write an element that cannot be
 * written (607), to use a routine name as a value (1060), or a path as an argument form (529).
 *
 * The two statements made of a path alone (a call standing as a statement, and the statement
 * opened by "[") are compiled here as well.
 */
#ifndef KP_COMPILER_PATHFINALFORMS_H
#define KP_COMPILER_PATHFINALFORMS_H

#include "codegen/Opcodes.h"
#include "codegen/PathEmission.h"

#include "windows.h"

class CXCompileSession;
class CXPathComponentList;
struct CLeaf;
struct CNod;
struct STPathComponent;

/* Messages of the final forms. */
enum : DWORD {
    MSG_ARGUMENT_FORM = 529,
    MSG_WRITE_CONSTANT = 601,
    MSG_WRITE_602 = 602,
    MSG_WRITE_603 = 603,
    MSG_WRITE_604 = 604,
    MSG_WRITE_605 = 605,
    MSG_WRITE_CALL = 606,
    MSG_NOT_WRITABLE = 607,
    MSG_ROUTINE_AS_VALUE = 1060,
};

/* An opcode and a local's index word. */
[[gnu::always_inline]] inline void PutLocalCode(BYTE *pb, BYTE bOpcode, const STPathComponent *pStep)
{
    const WORD wIndex = LocalIndexOf(pStep);
    pb[0] = bOpcode;
    pb[1] = BYTE(wIndex);
    pb[2] = BYTE(wIndex >> 8);
}

/* A local variable's typed load by its type code (157 under variable flag 2). */
[[gnu::always_inline]] inline BYTE LocalLoadOpcode(CXCompileSession *pSession, const STPathComponent *pStep,
                                                   WORD wTypeCode)
{
    return bUntypedLocal(pStep) ? BYTE(OP_LOCAL_TYPED_157) : TypedLoadOpcode(pSession, wTypeCode & 0xFF);
}

/* The three bytes of a local variable's value as EmitPathValue writes them for a path of that
 * one step: its typed load and its index.  The caller gives the step's type code
 * (LocalTypeCode), which typing has at hand.  Inline: typing records one for nearly every
 * operand of an assignment's value. */
inline void LocalValueCode(CXCompileSession *pSession, const STPathComponent *pStep, WORD wTypeCode, BYTE *pbCode)
{
    PutLocalCode(pbCode, LocalLoadOpcode(pSession, pStep, wTypeCode), pStep);
}

/* Flag bit 0 (PATH_FLAG_ELEMENT) asks for the element itself as a reference; the flags also
 * reach EmitPathComponents and the call emitters. */
void EmitPathValue(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);
/* A reference through which the element is written (assignments, counted loops, iterations). */
void EmitPathReference(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags);
/* A reference followed by the operator byte (and bOp2 when bOp is 7); local variables take
 * the increment and decrement operators (38, 39) as one instruction of their own. */
void EmitPathOperator(CXCompileSession *pSession, CXPathComponentList *pList, BYTE bOp, BYTE bOp2);
/* A reference followed by opcodes 7 and bOp; a path that cannot take it reports the caller's
 * message at the caller's position. */
void EmitPathOperation(CXCompileSession *pSession, CXPathComponentList *pList, BYTE bOp, DWORD nMessage,
                       const CLeaf *pPosition);
/* The argument form "&path": a reference followed by opcode 72 (message 529 at the position
 * when the path has none). */
void EmitPathArgumentForm(CXCompileSession *pSession, CXPathComponentList *pList, const CLeaf *pPosition);

/* statement := path   (a call standing as a statement) */
void CompilePathStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
/* statement := "[" ... (the value of child 3 applied to the path of child 2) */
void CompileBracketStatement(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);

#endif /* KP_COMPILER_PATHFINALFORMS_H */
