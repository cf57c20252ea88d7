/*
 * Variable declarations among the statements: "x, y est un entier" (statement 351) and the
 * declaration lists of statement 394.  Each declared name is checked against what is visible,
 * becomes a routine variable (the frame, list 1 of the frame information) or a variable of the
 * compiled unit (list 2, after GLOBAL), and gets the instruction that creates it at run time:
 * opcode 84 and its relatives, with construction arguments, dimensions or an associative
 * array's parameters.
 */
#ifndef KP_COMPILER_VARIABLEDECLARATIONS_H
#define KP_COMPILER_VARIABLEDECLARATIONS_H

#include "session/TypeDesc.h"

#include "vmtree.h"
#include "windows.h"

class CXCompileSession;
class CXIdentifierKey;
class CXVariableSymbol;

enum : DWORD {
    /* Element kinds of the name checks. */
    DECLARED_ROUTINE_VARIABLE = 8,
    DECLARED_UNIT_VARIABLE = 9,
    DECLARED_UNIT_VARIABLE_OWN = 10,
    DECLARED_UNIT = 47,
    DECLARED_NAME = 110,
};

/* statement := names "est" declaration-part  (351) */
void CompileLocalDeclarations(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);
/* statement := declaration list  (394) */
void CompileDeclarationItems(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);

/* Where a declaration's type stands, kept with the routine variable it declares: {form,
 * position}, {0, -1} when the declaration gives none. */
struct STDeclarationWord {
    DWORD dwForm;
    int nPosition;
};
enum : DWORD {
    DECLARATION_WORD_COLUMN = 0,          /* a local: the column after the type's leaf */
    DECLARATION_WORD_ANALYSED = 1,        /* a local: the position the analysis handed back */
    DECLARATION_WORD_PARAMETER_COLUMN = 2,
    DECLARATION_WORD_PARAMETER_ANALYSED = 3,
};

/* A routine variable: checks, symbol (kind 8), local index, frame size, the declaration word
 * when one is given; null after a refusal. */
CXVariableSymbol *DeclareRoutineVariable(CXCompileSession *pSession, const CLeaf *pName, const CXTypeDesc *pType,
                                         const STDeclarationWord *pWord = nullptr);
/* A variable of the compiled unit; null after a refusal. */
CXVariableSymbol *DeclareUnitVariable(CXCompileSession *pSession, const CLeaf *pName, const CXTypeDesc *pType);
/* 1 when the name may be declared with that column and kind, 0 after a conflict (message 126,
 * none when both kinds are 110). */
int CheckDeclaredName(CXCompileSession *pSession, CXIdentifierKey *pKey, DWORD dwColumn, DWORD dwNewKind,
                      const CLeaf *pPosition);

#endif /* KP_COMPILER_VARIABLEDECLARATIONS_H */
