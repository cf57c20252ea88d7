/*
 * Argument helpers of the call and index steps: counting and evaluating the expressions of an
 * argument list (a chain of cells: the argument, then the next cell; a cell without argument
 * ends it), describing them for the call, and the name under which a path step is emitted.
 *
 * Descriptor arrays hold ARGUMENT_DESCRIPTOR_LIMIT entries.  A longer list is still evaluated
 * whole, but only its first entries are described: nothing is written past the arrays.
 */
#ifndef KP_COMPILER_ARGUMENTHELPERS_H
#define KP_COMPILER_ARGUMENTHELPERS_H

#include "analysis/PathComponent.h"

#include "vmtree.h"

class CXCompileSession;

enum : int { ARGUMENT_DESCRIPTOR_LIMIT = 255 };

/* 1 when the node is a constant whose value as a 4-byte integer is below 1. */
int IsNonPositiveConstant(CNod *pNode);
/* Evaluates every expression of the list (session slot 25) and answers their number. */
int CountArguments(CXCompileSession *pSession, CNod *pList);
/* The one argument of a list of exactly one, evaluated; else null. */
CNod *SingleArgument(CXCompileSession *pSession, CNod *pList);
/* Describes the call's arguments into arrays of its own and discards them. */
void EvaluateCallArguments(CXCompileSession *pSession, CNod *pCall);
/* Evaluates each argument in order into the next type and word entries (ARGUMENT_DESCRIPTOR_LIMIT
 * at most, counted in *pnCount); answers the last argument. */
CNod *BuildArgumentDescriptors(CXCompileSession *pSession, CNod *pList, CXTypeDesc *pTypes, DWORD *pWords,
                               int *pnCount, DWORD dwPass);

/* Types an operand (session slot 25) and answers its type code (0 for a node typing has no
 * rule for). */
DWORD EvaluatedTypeCode(CXCompileSession *pSession, CNod *pNode);

/* The name under which the current step of the list is emitted: a host function's written
 * form (the first of its three names that matches the step's name, or the name of the
 * requested column 0-2 when that one matches too); any other step its own name. */
const WCHAR *ItemElementName(const CXPathComponentList *pList, DWORD dwColumn);

#endif /* KP_COMPILER_ARGUMENTHELPERS_H */
