/*
 * The byte-code unit writer: the three unit compilers that the compile driver calls by mode and
 * the section writers they share (UnitFormat.h gives the layout).
 *
 * The unit is written front to back into gpCodeBuffer in one pass; every header slot is
 * written as 0 and patched when its section is written.  Texts in the unit (the element name,
 * frame-list names, reference names, the line table's texts) are string operands chained to
 * their pool entries, which the constant pool section copies in at the end.
 */
#ifndef KP_COMPILER_UNITWRITER_H
#define KP_COMPILER_UNITWRITER_H

#include "windows.h"

class CXCompileSession;
struct CNod;

/* Mode 0: a routine whose root is [header, constructor calls, statements, line ends]. */
void CompileUnit(CXCompileSession *pSession, CNod *pRoot);
/* Mode 2: one statement link. */
void CompileUnitCode(CXCompileSession *pSession, CNod *pRoot);
/* Modes 1 and 3: one expression. */
void CompileBlockUnit(CXCompileSession *pSession, CNod *pExpression);

void WriteUnitHeader(CXCompileSession *pSession);
void CompileRoutineBody(CXCompileSession *pSession, CNod *pRoot);
void WriteFrameInfo(CXCompileSession *pSession);
void WriteEmptyFrameInfo(CXCompileSession *pSession);
void WriteAuxSection(CXCompileSession *pSession);
void WriteElementRefs(CXCompileSession *pSession);
void WriteExternalRefs(CXCompileSession *pSession);
void WriteDescriptors(CXCompileSession *pSession);
void WriteLineTable(CXCompileSession *pSession);
void WriteConstants(CXCompileSession *pSession);
void WriteUnitEnd(CXCompileSession *pSession);

#endif /* KP_COMPILER_UNITWRITER_H */
