/*
 * Statement lists and the statement dispatch.
 *
 * Every body of code (a routine body, a branch, a loop body, the statements after a label, an
 * included source) is a statement list: list nodes {statement, next}, ended by a list node
 * without statement.  CompileStatementBlock compiles one list inside one block kind, keeping
 * the scope numbering, the construct-kind stack and the block's locals; CompileStatement
 * compiles one statement by its kind through the dispatch table, which names the generator of
 * every kind it knows.  Both are reentrant: generators call CompileStatementBlock for nested
 * bodies, and the nesting is bounded so that a hostile source cannot exhaust the stack.
 */
#ifndef KP_COMPILER_STATEMENTDISPATCH_H
#define KP_COMPILER_STATEMENTDISPATCH_H

#include "windows.h"

class CXCompileSession;
struct CLeaf;
struct CNod;

enum : DWORD {
    /* Blocks open at once beyond which a unit fails: the routine's own and 1,000 nested in it. */
    MAX_BLOCK_NESTING = 1001,
    /* Bits of the declaration attribute word that the section statements set. */
    SECTION_BIT_GLOBAL = 1u << 24,
    SECTION_BIT_LOCAL = 1u << 25,
    SECTION_BIT_PUBLIC = 1u << 26,
    SECTION_BIT_27 = 1u << 27,
    SECTION_BIT_PRIVATE = 1u << 28,
    SECTION_BIT_PUBLIC_CONSTANT = 1u << 30,
};

/* Compiles the list in a block of the given kind (end line -1 when the caller has none);
 * answers 1. */
int CompileStatementBlock(CXCompileSession *pSession, CNod *pList, DWORD dwBlockKind, int nEndLine);
/* Compiles the statement of one list node; answers the next list node. */
CNod *CompileStatement(CXCompileSession *pSession, CNod *pListNode);
/* Refuses a construct the grammar takes and no generator compiles: message 7 at the keyword's
 * leaf, naming the keyword in the compilation's language. */
void RefuseKeyword(CXCompileSession *pSession, const CLeaf *pLeaf);

/* A statement generator: the session, the statement node and the caller's next-node variable
 * (a generator may consume the statements that follow by advancing it). */
typedef void (*PFN_STATEMENT_GENERATOR)(CXCompileSession *pSession, CNod *pStatement, CNod **ppNext);

/* One row of the dispatch: the kind, the generator's name, and the generator (null while the
 * generator is not written: the statement then fails its unit). */
struct STStatementRow {
    DWORD dwKind;
    const char *pszGenerator;
    PFN_STATEMENT_GENERATOR pfnGenerator;
};

/* The row of a statement kind, or null for a kind outside the table (compiled to nothing). */
const STStatementRow *FindStatementRow(DWORD dwKind);
/* Puts a generator into the row of a kind and answers the one it replaces (null for a kind
 * outside the table, which stays outside).  Tests use it to look inside a block while it is
 * open. */
PFN_STATEMENT_GENERATOR ReplaceStatementGenerator(DWORD dwKind, PFN_STATEMENT_GENERATOR pfnGenerator);

#endif /* KP_COMPILER_STATEMENTDISPATCH_H */
