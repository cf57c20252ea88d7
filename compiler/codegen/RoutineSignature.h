/*
 * A routine's signature, declared before its statements are compiled: each parameter becomes a
 * local symbol with its passing mode, flags, type and attributes, and a parameter record that
 * the frame information lists; a default value's code stands at the start of the routine,
 * skipped when the caller passes the argument.  The declared result type is analysed into the
 * session and refused when a routine cannot return it.
 */
#ifndef KP_COMPILER_ROUTINESIGNATURE_H
#define KP_COMPILER_ROUTINESIGNATURE_H

#include "vmtree.h"
#include "windows.h"

class CXCompileSession;

enum : DWORD {
    MSG_TEXT_PARAMETER_SIZE = 140,
    MSG_PARAMETER_WITHOUT_DEFAULT = 204,
    MSG_VARIADIC_NOT_LAST = 211,
    MSG_RESULT_TYPE = 220,
    MSG_RESULT_TYPE_AT = 221,
    /* Parameter flags: the passing mode in the low bits, then the modifier flags. */
    PARAMETER_MODE_LOCAL = 1,
    PARAMETER_MODE_DEFAULT = 2,
    PARAMETER_FLAG_VARIABLE = 4,
    PARAMETER_FLAG_CONSTANT = 8,
    PARAMETER_FLAG_DEFAULT = 16,
    /* Bits of the routine kind byte. */
    ROUTINE_KIND_UNIT_PARAMETERS = 2,
    ROUTINE_KIND_VARIADIC = 4,
};

/* The routine header (the root's child 1): nothing without one. */
void DeclareRoutineSignature(CXCompileSession *pSession, CNod *pRoutineNode);
/* The parameters of a chain of links {parameter, next}, numbered from nFirstIndex. */
void DeclareParameterList(CXCompileSession *pSession, int nFirstIndex, CNod *pLink, int bSeenDefault);
/* One parameter; nonzero when it has a default value. */
int DeclareParameter(CXCompileSession *pSession, int nIndex, const CLeaf *pNameLeaf, CNod *pTypeNode,
                     CNod *pModifierNode, CNod *pDefaultNode);
/* The default value's code (4 skip; value; 3 index): the code length after it, 0 without one. */
DWORD EmitParameterDefault(CXCompileSession *pSession, int nLocalIndex, CNod *pDefaultNode);

#endif /* KP_COMPILER_ROUTINESIGNATURE_H */
