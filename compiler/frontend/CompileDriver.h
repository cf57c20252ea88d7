/*
 * The compile driver: one compilation of a request from the descriptor's source to the result
 * record.  It measures the source, sets the element record, clears the factory, parses behind
 * the unit marker of the mode (a whole unit's source read with CR LF after it), lets the unit
 * compiler of the mode write the unit into the code buffer, and, when no error was reported,
 * hands back a copy of the buffer (in a buffer of the thread's kept ones, KeptSourceBuffer.h,
 * given back by FreeCompileResult).  Only errors (level 6) fail a compilation.
 *
 * The parse and the unit compilation are reached through two function pointers, so the
 * driver's own steps can be tested with fakes and keep their tests when the parser and the code
 * generation land.  The parse is the parser context's; the unit step is the compile session's
 * (codegen/UnitCompile.h).  A unit that failed (see session/CodeBufferOps.h) answers 0 with no
 * result, as a unit with messages does.
 *
 * The request and the parse meet the driver here, in the front end; its body
 * (compiler/CompileDriver.cpp) runs all three stages and so sits above them.
 */
#ifndef KP_COMPILER_COMPILEDRIVER_H
#define KP_COMPILER_COMPILEDRIVER_H

#include "frontend/CompileRequest.h"

/* One parse for the driver: made on the service object (the parser context), then asked to
 * parse, to give the tree, to free the tree and finally to destroy itself. */
class IXDriverParse {
public:
    /* Parses the source (cch characters, NUL-terminated), followed by CR LF when
     * bAppendLineEnd, behind the marker (null: none); problems go to the context's message
     * factory. */
    virtual void Parse(const WCHAR *pszSource, int cch, const WCHAR *pszMarker, BOOL bStringsSpanLines,
                       bool bAppendLineEnd) = 0;
    virtual CNod *Root() = 0;
    virtual IXTreeAccess *TreeAccess() = 0;
    /* Whether the parse vouches that no expression of its tree holds more than
     * SHALLOW_EXPRESSION_NODES nodes (Parser.h); one that cannot tell answers false, and the
     * compile checks each expression. */
    virtual bool bShallowExpressions() { return false; }
    virtual void FreeTree() = 0;
    virtual void Destroy() = 0;
protected:
    ~IXDriverParse() = default;
};
typedef IXDriverParse *(*PFN_NEW_DRIVER_PARSE)(CXCompilerProxy *pProxy);

/* The unit compiler a mode chooses. */
enum EUnitCompiler : DWORD {
    UNIT_COMPILER_NONE = 0,   /* any mode beyond 3 */
    UNIT_COMPILER_UNIT = 1,   /* mode 0: CompileUnit */
    UNIT_COMPILER_BLOCK = 2,  /* modes 1 and 3: CompileBlockUnit */
    UNIT_COMPILER_CODE = 3,   /* mode 2: CompileUnitCode */
};

/* What the driver gives the compile session and its unit compiler. */
struct STUnitCompile {
    CXCompilerProxy *pProxy;
    IXTreeAccess *pTreeAccess;
    STRequestOptions *pOptions;
    IXHostFunctionTable *pFunctionTable;
    IXTypeReceiver *pTypeReceiver;
    DWORD dwMode;
    DWORD dwSessionOptions;
    CNod *pRoot;
    EUnitCompiler eCompiler;
    /* The parse's bShallowExpressions: the unit's expressions need no walk for the nesting
     * limit.  False (check them) in a record that does not set it. */
    bool bShallowExpressions;
};
/* Builds the session (which empties the code buffers), runs the chosen unit compiler into
 * gpCodeBuffer and destroys the session. */
typedef void (*PFN_COMPILE_UNIT_TREE)(const STUnitCompile *pUnit);

extern PFN_NEW_DRIVER_PARSE gpfnNewDriverParse;
extern PFN_COMPILE_UNIT_TREE gpfnCompileUnitTree;

/* The parse: a parser context bound to the service object (the default). */
IXDriverParse *NewParserDriverParse(CXCompilerProxy *pProxy);
/* One empty node, nothing read or reported. */
IXDriverParse *NewInterimDriverParse(CXCompilerProxy *pProxy);
/* A unit step that writes nothing (a clean source answers 1 with an empty result): for tests
 * of the parse alone. */
void CompileUnitTreeInterim(const STUnitCompile *pUnit);

EUnitCompiler UnitCompilerOfMode(DWORD dwMode);
/* The unit marker of a mode, or null (modes beyond 3). */
const WCHAR *UnitMarkerOfMode(DWORD dwMode);

/* 1 with the result record in the descriptor, or 0 (reasons in the factory). */
int CompileDriver(CXCompileRequest *pRequest, STCompileDescriptor *pDescriptor);
/* Frees a result record the driver made (the request's FreeResult): its code buffer is kept
 * for the thread's next result.  Null is ignored. */
void FreeCompileResult(STCompileResult *pResult);

#endif /* KP_COMPILER_COMPILEDRIVER_H */
