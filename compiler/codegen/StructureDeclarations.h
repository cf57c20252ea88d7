/*
 * Structure types ("x est une structure ... FIN") and composite variables ("x est un composé
 * ... FIN"): both become a compiled unit with one member per declared name, laid out one after
 * the other from offset 0.  A structure type's unit joins the compile context's unit list, where
 * later declarations find it by name (session slot 3); a composite variable's unit is the
 * payload of the variable's type (kind 35) and lives as long as a descriptor holds it.
 *
 * A structure's running member offset is a u32 sum of member sizes that may each reach
 * 2147483392: a sum past the u32 range fails the unit instead of wrapping into offsets that
 * overlap.
 */
#ifndef KP_COMPILER_STRUCTUREDECLARATIONS_H
#define KP_COMPILER_STRUCTUREDECLARATIONS_H

#include "session/TypeDesc.h"

#include "vmtree.h"
#include "windows.h"

class CXCompileSession;
class CXCompiledUnit;

enum : DWORD {
    MSG_UNEXPECTED = 1,
    MSG_MEMBER_REFERENCE_TYPE = 148,
    MSG_STRUCTURE_CONSTANT = 1031,
    MSG_STRUCTURE_INHERITANCE = 1032,
    MSG_STRUCTURE_QUALIFIER = 1033,
    MSG_STRUCTURE_DUPLICATE = 1037,
    MSG_COMPOSITE_CONSTANT = 1047,
    MSG_COMPOSITE_INHERITANCE = 1048,
    MSG_COMPOSITE_QUALIFIER = 1049,
    MSG_COMPOSITE_DUPLICATE = 1050,
    MSG_MEMBER_OF_OWN_TYPE = 1066,
    MSG_MEMBER_INITIAL_VALUE = 1082,
    MSG_MEMBER_TYPE_HOOK = 1035,      /* what the element-type hook is told a member declaration is */
    /* Declaration contexts the analysis reads (session slots 17, 18). */
    DECLARING_COMPOSITE = 1,
    DECLARING_STRUCTURE = 2,
};

/* Slot 21: the structure named by the leaf, its members from the declaration node's child 2;
 * a name already taken creates nothing.  Answers 1. */
int DeclareStructureType(CXCompileSession *pSession, const CLeaf *pName, CNod *pDeclaration);
/* Slot 24: *pDesc becomes kind 35 holding the composite's unit.  Answers 1. */
int DeclareCompositeVariable(CXCompileSession *pSession, const CLeaf *pName, CNod *pDeclaration, CXTypeDesc *pDesc);

#endif /* KP_COMPILER_STRUCTUREDECLARATIONS_H */
