/*
 * CXCompileSession: the state of one compilation from the syntax tree to the finished unit.
 * Every code generator receives the session first and reads and updates its members.
 *
 * This is the base the dynamic session derives from.  It holds what the unit writer, the
 * emitters and the jump lists use: the frame lists, parameter and line records, element and
 * external references, the exit and construct stacks, scope numbering, the section and
 * header-slot positions, the result types and routine attributes, the routine kind byte, the
 * frame size, the compile mode and options, and the reporting methods through which code
 * generation reports a message and compiles it into the code as a run-time error.
 *
 * Messages are made by the compile context's message creation and kept by its factory, through
 * two operations (CreateMessage, KeepMessage) that a derived session may replace; without a
 * context no message is made.  A failed unit (see CodeBufferOps.h) is answered by bUnitFailed,
 * with the first reason for tests; the driver hands no unit out in that case.
 */
#ifndef KP_COMPILER_COMPILESESSION_H
#define KP_COMPILER_COMPILESESSION_H

#include "session/AttributeHolder.h"
#include "session/CompileArena.h"
#include "session/TypeDesc.h"
#include "session/JumpList.h"

#include "HashTable.h"

#include <cstdarg>

class IXCompileMessage;
class IXCompilerService;
class CXCompileContext;
class CXIdentifierKey;
struct CAny;
struct CLeaf;
struct CNod;

/* The resolution interface: the second table of the session, through which the analysis asks
 * for names.  Operations in slot order. */
class IXResolutionInterface {
public:
    /* 0: the lookup of a simple name into a resolution result; 1 when found. */
    virtual int ResolveName(void *pResult, CXIdentifierKey *pKey, const void *pPosition, DWORD dwFlags) = 0;
    /* 1: the session's expression typing (slot 25 of the primary table). */
    virtual CAny *EvaluateForResolution(CNod *pNode, CXTypeDesc *pDesc, WORD *pwType, DWORD *pdwKind,
                                        DWORD dwOptions) = 0;
    /* 2: the lookup of a qualified name. */
    virtual int ResolveQualifiedName(void *pResult, CXIdentifierKey *pKey, DWORD dwMode, const void *pPosition) = 0;
    virtual void ResolutionSlot3() = 0;
    /* 4: the message that explains an unresolved name (one reference for the caller), or null. */
    virtual IXCompileMessage *CheckElementAllowed(CXIdentifierKey *pKey, const void *pPosition) = 0;
    virtual int ResolutionSlot5() = 0;
    /* 6: whether unit variables are accepted. */
    virtual int AcceptsUnitVariables() = 0;
    /* 7: 1 when the name is a type name (a unit of this compilation or a type of kind 36). */
    virtual int IsTypeName(CXIdentifierKey *pKey) = 0;
    /* 8: the session's 8-bit string mode. */
    virtual BOOL ResolutionIsAnsiStringMode() = 0;
    virtual void ResolutionSlot9() = 0;
protected:
    ~IXResolutionInterface() = default;
};

/* The description of the element being compiled, as the unit writer copies it: the host's
 * element record (name, second text, u64 identifier, unit-header value, kind word). */
struct STUnitElement {
    const WCHAR *pszName;
    const WCHAR *pszSecondText;
    DWORD dwIdLow;
    DWORD dwIdHigh;
    DWORD dwHeaderValue;
    DWORD dwKind;
};

/* A parameter record: flags, list selector (bit 1 of the routine kind byte), local index, offset
 * of the end of the default-value code (0 without default). */
struct STParameterRecord {
    DWORD dwFlags;
    DWORD dwListSelector;
    DWORD dwLocalIndex;
    DWORD dwDefaultOffset;
};

/* A line record: 1-based line (0: no line, 65535: routine end), offset from the code start. */
struct STLineRecord {
    DWORD dwLine;
    DWORD dwOffset;
};

enum : DWORD {
    LINE_ROUTINE_END = 65535,
    LINE_NONE = 0,
};

/* The line records of a routine: an item array that doubles when it is full.  A long routine
 * records a line for nearly every source line, and grown by the array's own fixed steps (then by
 * halves past 1,024 items) a 20,000-line routine copied its records some twenty times over.  The
 * rule lives in the array's growth, which runs only when an append finds it full, so the append
 * itself is the plain one. */
class CXLineRecordArray : public CXItemArray {
public:
    CXLineRecordArray() : CXItemArray(sizeof(STLineRecord), 64, 30) {}
    bool Grow() override;
};

/* An element-reference record; the code names it by its index in the session's list. */
struct STElementRef {
    DWORD dwForm;        /* 0 by name, 1 by number, 2 a pair, other: 16 zero bytes */
    DWORD dwCategory;
    WCHAR *pszName;      /* owned (malloc), may be null */
    WCHAR *pszSecondName;
    int64_t nFirst;
    int64_t nSecond;
};

/* An external-reference record (0: by numbers, else the scope code of a named reference). */
struct STExternalRef {
    DWORD dwKind;
    DWORD dwWord1;
    DWORD dwWord2;
    DWORD dwWord3;
    WCHAR *pszText1;     /* owned (malloc), may be null */
    WCHAR *pszText2;
    DWORD adwReserved[2];
};

/* A GOTO waiting for its label: the label's name, the position of the name, the code offset of
 * the first of its two u32 operands, the scope depth + 1, the scoped blocks open and a heap copy
 * of the scope counters from depth 0 to the GOTO's (depthCount entries). */
/* The outermost expressions the nesting check (ExpressionTyping.h) last found within its bound.
 * A statement's expressions are checked more than once (typed, then compiled, some of them
 * typed or compiled again), each time as outermost; a node noted here is not walked again.
 * The session empties it at every statement and when an included tree goes, so a note never
 * outlives the tree it was taken on. */
struct STShallowExpressions {
    enum : unsigned { COUNT = 8 };
    const CNod *apNode[COUNT] = {};
    unsigned nNext = 0;

    /* Only the slots filled since the last Clear are looked at: a statement has a few
     * expressions, and typing asks for each one before it is noted. */
    bool bHas(const CNod *pNode) const
    {
        const unsigned nFilled = nNext < COUNT ? nNext : unsigned(COUNT);
        for (unsigned i = 0; i < nFilled; ++i)
            if (apNode[i] == pNode)
                return true;
        return false;
    }
    void Add(const CNod *pNode) { apNode[nNext++ % COUNT] = pNode; }
    void Clear()
    {
        for (const CNod *&pNoted : apNode)
            pNoted = nullptr;
        nNext = 0;
    }
};

/* The code of an integer expression ("x * 2 + y": locals, 32-bit integer literals and the
 * integer operators) that was typed last with the option to record it (an assignment's value),
 * written by typing (ExpressionTyping.h), which meets every operand and knows each one's form,
 * and copied by the compile walk (ExpressionCompiler.h) instead of walking, analysing and
 * looking up the tree again.  It lives in the session because it goes from one pass to the
 * other between two calls of the statement's compiler.  It is the code of its node in its tree
 * only (both noted, with the node's kind and operands, which the compile checks); the session
 * empties it at every statement and when an included tree goes, so it never outlives the tree
 * it was taken on. */
struct STRecordedExpression {
    enum : unsigned { CAPACITY = 48 };
    const CNod *pNode = nullptr; /* null: nothing recorded */
    const void *pTree = nullptr;
    const CNod *pFirst = nullptr;
    const CNod *pSecond = nullptr;
    DWORD dwKind = 0;
    unsigned nUsed = 0;
    bool bOpen = false; /* typing is writing it (and everything met so far had a code) */
    BYTE abCode[CAPACITY] = {};

    void Clear()
    {
        pNode = nullptr;
        bOpen = false;
    }
};

/* The result types the machine gave to arithmetic operators in this compilation (the typing's
 * rule, ExpressionTyping.h), by the entry asked, the two type codes and the string mode: its
 * answer depends on nothing else, and the declarations of a routine ask the same few pairs
 * thousands of times.  A small direct-mapped table; an entry whose rule is null is empty. */
struct STOperatorRuleMemo {
    enum : unsigned { COUNT = 32 };
    struct STEntry {
        const void *pfnRule;
        DWORD dwTypes; /* type a in the high word, type b in the low */
        int nMode;
        int nResult;
    };
    STEntry aEntry[COUNT] = {};

    void Clear()
    {
        for (STEntry &entry : aEntry)
            entry = {};
    }
};

struct STGotoRecord {
    const WCHAR *pszName;
    WORD awPosition[4];
    DWORD nOperandOffset;
    DWORD nDepthCount;
    DWORD nOpenScopes;
    DWORD *pPath;
};

/* The size the resolution cache goes back to when a flush finds it holding entries. */
enum : DWORD { RESOLUTION_CACHE_PRIME_INDEX = 7 };

/* Compile modes. */
enum : DWORD {
    SESSION_MODE_PROCEDURE = 0,
    SESSION_MODE_WATCH = 1,
    SESSION_MODE_CODE = 2,
    SESSION_MODE_WATCH3 = 3,
};

/* Option flags of the request. */
enum : DWORD {
    SESSION_OPTION_REFUSE_1 = 1,
    SESSION_OPTION_REFUSE_2 = 2,
    SESSION_OPTION_ANSI_STRINGS = 4,
    SESSION_OPTION_DEBUG_LOCALS = 8,
    SESSION_OPTION_LOCAL_ARRAYS = 16,
};

/* The message of a statement too complex for the compile walks (RefuseTooComplex), and of a
 * failed unit whose failure nothing reported explains (ReportUnitFailure); 502, a type not
 * supported there, for a failed unit that met a value or type the unit has no form for. */
enum : DWORD { MSG_STATEMENT_TOO_COMPLEX = 5, MSG_UNSUPPORTED_TYPE = 502 };

/* Position forms of message creation: 0 no position, 1 lines only, 2 lines and columns. */
enum : int {
    POSITION_FORM_NONE = 0,
    POSITION_FORM_LINES = 1,
    POSITION_FORM_FULL = 2,
};

class CXAttributeSet;

class CXCompileSession : public IXResolutionInterface {
public:
    /* ---- The primary table, in slot order ---------------------------------------------------
     * The base answers what a session that knows no host answers (a slot that needs a host,
     * such as a host function's call, fails the unit and answers a neutral value, so that no
     * unit is handed out with a construct left out); the dynamic session
     * (DynamicCompileSession.h) answers for compile requests. */

    /* 0: a message of severity 2 with its inserts (see Reporting below). */
    virtual IXCompileMessage *ReportError(DWORD nNumber, int nForm, const void *pPosition, ...);
    /* 1, 2: allocation and declaration type analysis (analysis/DeclarationType.h): 1 done, 2
     * reported, 0 not this form.  The allocation also answers its type code and the component
     * kind it is emitted under; the declaration hands back a type path's argument node. */
    virtual int AnalyseAllocationType(CNod *pNode, CXTypeDesc *pDesc, WORD *pwTypeCode = nullptr,
                                      DWORD *pdwComponentKind = nullptr);
    virtual int AnalyseDeclarationType(CNod *pNode, CXTypeDesc *pDesc, DWORD dwFlags, const CLeaf *pNameLeaf = nullptr,
                                       CNod **ppArgument = nullptr);
    /* 3: a structure unit of this compilation by name (descriptor kind 36); 1 when found. */
    virtual int FindStructureUnit(CXIdentifierKey *pKey, CXTypeDesc *pDesc);
    /* 4: a built-in or host type name to its descriptor; 1 when the name is a type. */
    virtual int TypeNameToCode(CXIdentifierKey *pKey, CXTypeDesc *pDesc, DWORD dwOptions);
    virtual int AnswerOne5() { return 1; }
    virtual void Nothing6() {}
    /* 7: the element-type hook: told of each member declaration's analysed type (the
     * descriptor, 0, message 1035, the type part's third child and the type node), of the
     * element type of each fixed, dynamic and associative array (the element, 0, 0, no third
     * child and the array's type node) and of the array an allocation makes (the array, 0, 0,
     * no third child and the allocation's type operand).  Nothing is done with it here; a
     * session that checks what members and elements may hold overrides it. */
    virtual void ElementTypeHook(const CXTypeDesc *, DWORD, DWORD, CNod *, CNod *) {}
    /* 8: a declaration's attribute node and chain into its attribute set (made when *ppSet is
     * null); 1 when every attribute was recognised and took its values. */
    virtual int ParseAttributeNode(CXAttributeSet **ppSet, int *pnFirstPosition, CNod *pAttribute, CNod *pChain);
    /* 9: a list's attributes moved into the set (made when *ppSet is null). */
    virtual void MergeAttributes(CXAttributeSet **ppSet, CXAttributeHolder *pList);
    /* 10: 8-bit strings (option 4). */
    virtual BOOL IsAnsiStringMode() { return (nOptions & SESSION_OPTION_ANSI_STRINGS) != 0; }
    virtual int AnswerZero11() { return 0; }
    /* 12: a constant element (node 401): its constant (null when it carries none), its type code
     * (16 read as 19 and 110 as 18 in the 8-bit string mode) and its descriptor. */
    virtual CAny *ConstantElementType(CNod *pNode, CXTypeDesc *pDesc, WORD *pwType);
    /* 13-16: the target platform of the request. */
    virtual int TargetClass();
    virtual int TargetKindIn456();
    virtual int TargetClassIs2();
    /* The class word of the target description itself (0 without one). */
    DWORD TargetClassWord();
    virtual int TargetKindIs3();
    /* 17, 18: the declaration context. */
    virtual int IsDeclaringMembers() { return nDeclarationContext != 0; }
    virtual int IsDeclaringComposite() { return nDeclarationContext == 1; }
    /* 19: message 103 for a type name nobody knows. */
    virtual void ReportUnknownType(const WCHAR *pszName, const void *pPosition);
    /* 20: message 1045 (classes are not declared in this code); answers 1. */
    virtual int RejectClassDeclaration(const void *pPosition);
    /* 21: a structure type declaration named by the leaf (StructureDeclarations.h); answers 1. */
    virtual int DeclareStructureType(const CLeaf *pName, CNod *pNode);
    virtual int DeclareEnumeration(CNod *) { return 0; }
    virtual int DeclareCombination(CNod *) { return 0; }
    /* 24: a composite variable's type: *pDesc becomes kind 35 holding its members' unit; 1. */
    virtual int DeclareCompositeVariable(const CLeaf *pName, CNod *pNode, CXTypeDesc *pDesc);
    /* 25: expression typing and folding (ExpressionTyping.h): the static type into the outputs
     * that are not null, the component kind of a path, and the folded constant (or null).
     * Option bit 0 allows the byte-constant form. */
    virtual CAny *EvaluateExpression(CNod *pNode, CXTypeDesc *pDesc, WORD *pwType, DWORD *pdwKind, DWORD dwOptions);
    /* The same when only the typing's effect on the tree is wanted. */
    void EvaluateExpression(CNod *pNode) { EvaluateExpression(pNode, nullptr, nullptr, nullptr, 0); }
    /* 26: a path element (node 400): analysed once, its candidate list attached to its operand,
     * typed from the list's current step. */
    virtual CAny *TypePathElement(CNod *pNode, CXTypeDesc *pDesc, WORD *pwType, DWORD *pdwKind, DWORD dwOptions);
    virtual int AnswerOne27() { return 1; }
    /* 28: the empty-name hook. */
    virtual void EmptyNameHook() {}
    /* 29, 30: options 8 and 16. */
    virtual int KeepsDebugRecords() { return (nOptions & SESSION_OPTION_DEBUG_LOCALS) != 0; }
    virtual int UsesLocalArrays() { return (nOptions & SESSION_OPTION_LOCAL_ARRAYS) != 0; }
    /* 31: an attribute by identifier in the set (made when *ppSet is null), given its text. */
    virtual int CreateAttributeById(CXAttributeSet **ppSet, DWORD dwId, const WCHAR *pszValue);
    virtual int AnswerOne32() { return 1; }
    /* 33-35: the compile mode (a session of no request is neither watch nor dynamic). */
    virtual int IsWatchMode() { return 0; }
    virtual int IsWatchMode3() { return 0; }
    virtual int IsProcedureMode() { return 1; }
    virtual void Nothing36() {}
    /* 37: a host class descriptor by family byte and type word; 1 when filled. */
    virtual int GetHostClassDescriptor(CXTypeDesc *pDesc, BYTE bFamily, WORD wType);
    /* 38: a call of a function that the host knows by name. */
    virtual void EmitHostFunctionCall(CNod *pNameNode, CNod *pArguments, const void *pPosition);
    /* 39: the allocation of a class given by its qualified name (the class name node, the
     * member after "::"); no session answers it with code. */
    virtual void AllocateQualifiedClass(CNod *, CNod *) {}
    /* 40: message 102 (no constants in this code) at the node's leaf. */
    virtual void RejectConstantDeclaration(CNod *pNode);
    /* 41: message 816 for a host routine the options refuse; answers 0. */
    virtual int CheckHostRoutine(const WCHAR *pszName, BYTE bFamily, DWORD dwNumber, DWORD dwReserved,
                                 const void *pPosition);
    /* 42-48: the scope codes of calls and external references. */
    virtual DWORD ScopeCallByte(BOOL bDynamic) { return ScopeCode(42, bDynamic); }
    virtual DWORD ScopeNamedExternal(BOOL bDynamic) { return ScopeCode(43, bDynamic); }
    virtual DWORD ScopeCode44(BOOL bDynamic) { return ScopeCode(44, bDynamic); }
    virtual DWORD ScopeCode45(BOOL bDynamic) { return ScopeCode(45, bDynamic); }
    virtual DWORD ScopeCode46(BOOL bDynamic) { return ScopeCode(46, bDynamic); }
    virtual DWORD ScopeNamedExternal147(BOOL bDynamic) { return ScopeCode(47, bDynamic); }
    virtual DWORD ScopeCallOperand(BOOL bDynamic) { return ScopeCode(48, bDynamic); }

    /* ---- The resolution interface ---------------------------------------------------------- */

    int ResolveName(void *pResult, CXIdentifierKey *pKey, const void *pPosition, DWORD dwFlags) override;
    CAny *EvaluateForResolution(CNod *pNode, CXTypeDesc *pDesc, WORD *pwType, DWORD *pdwKind,
                                DWORD dwOptions) override
    {
        return EvaluateExpression(pNode, pDesc, pwType, pdwKind, dwOptions);
    }
    int ResolveQualifiedName(void *pResult, CXIdentifierKey *pKey, DWORD dwMode, const void *pPosition) override;
    void ResolutionSlot3() override {}
    IXCompileMessage *CheckElementAllowed(CXIdentifierKey *pKey, const void *pPosition) override;
    int ResolutionSlot5() override { return 0; }
    int AcceptsUnitVariables() override { return 0; }
    int IsTypeName(CXIdentifierKey *pKey) override;
    BOOL ResolutionIsAnsiStringMode() override { return IsAnsiStringMode(); }
    void ResolutionSlot9() override {}
    IXResolutionInterface *Resolution() { return this; }

    /* The code of a scope slot (42-48) for the dynamic or the plain column (0 outside them).
     * Inline, table and all: slots 42 and 43 are asked once for every call statement. */
    static DWORD ScopeCode(int nSlot, BOOL bDynamic)
    {
        static constexpr DWORD kaCodes[7][2] = {
            {0, 1},                     /* 42: byte after the routine number of a call */
            {0x40000001u, 0x50000001u}, /* 43: named external references of late-bound calls */
            {0x00000001u, 0x10000001u}, /* 44 */
            {0x20000001u, 0x30000001u}, /* 45 */
            {0xC0000001u, 0xD0000001u}, /* 46 */
            {0xC0000001u, 0xD0000001u}, /* 47: named external references of kind 147 */
            {10, 11},                   /* 48: byte operand of the call-by-name opcode */
        };
        if (nSlot < 42 || nSlot > 48)
            return 0;
        return kaCodes[nSlot - 42][bDynamic ? 1 : 0];
    }

    /* Empties the code buffers, sets every list up empty and runs Reinitialise. */
    CXCompileSession(CXCompileContext *pContextIn, void *pParserDataIn);
    virtual ~CXCompileSession();
    CXCompileSession(const CXCompileSession &) = delete;
    CXCompileSession &operator=(const CXCompileSession &) = delete;

    /* Scalars to their start values, the buffers emptied again, the resolution state cleared. */
    void Reinitialise(void *pParserDataIn);

    /* ---- Reporting (severity argument: the position form) --------------------------------- */

    /* Creates the message, adds it to the compilation's messages, and for an error emits
     * 7 34 and its text as a string operand.  Answers the message (not referenced) or null. */
    IXCompileMessage *AddMessage(DWORD nNumber, int nForm, const void *pPosition, va_list *pArgs);
    IXCompileMessage *ReportErrorForm2(DWORD nNumber, const void *pPosition, ...);
    /* Category 0x20000040; an error emits 7 35 and its text. */
    IXCompileMessage *ReportErrorAt(DWORD nNumber, int nForm, const void *pPosition, ...);
    /* A construct nested (or an expression grown) past what the compile walks, at the position
     * where the bound was crossed (a leaf; null: the current line): message 5, the statement is
     * too complex, then the unit fails (nothing more is compiled).  Only the first refusal of a
     * unit is reported: the walks that meet the bound again on the way out stay silent. */
    void RefuseTooComplex(const void *pPosition, const char *pszReason);
    IXCompileMessage *ReportHostError(DWORD nNumber, const WCHAR *pszElementText, int nForm, const void *pPosition, ...);
    /* A message made elsewhere: added; an error emits 7 35 (category 0x20000040) or 7 34. */
    void AddPreparedMessage(IXCompileMessage *pMessage);
    /* A message that only goes to the compilation's messages: no code is emitted for it. */
    IXCompileMessage *ReportWithoutCode(DWORD nNumber, int nForm, const void *pPosition, ...);

    /* ---- The compile arena and the resolution cache ----------------------------------------- */

    /* size bytes of the session's arena (see CompileArena.h), or null. */
    void *ArenaAlloc(size_t cb) { return ::ArenaAlloc(&Arena, cb); }

    /* ---- Lines ------------------------------------------------------------------------------- */

    /* A line record for the statement of this leaf (none while an included source compiles, or
     * on the line already recorded). */
    void RecordSourceLine(const CLeaf *pLeaf);
    /* A record {0, offset}: code of no source line. */
    void RecordLineGap();

    /* ---- Failure ----------------------------------------------------------------------------- */

    /* Whether the unit being written failed (see CodeBufferOps.h), and the first reason. */
    bool bUnitFailed() const;
    const char *pszFailReason() const;
    /* The one message of a failed unit whose compilation reported no error (so that the caller
     * always has one to show): by the failure's class, message 5 (resources, sizes) or 502 (no
     * form in the unit), at the line the failure was met on, lines only.  Nothing for a unit
     * that did not fail or whose messages already hold an error. */
    void ReportUnitFailure();

    /* ---- Context hooks ------------------------------------------------------------------------ */

    /* The compile context's message creation: a new message with one reference, or null (also
     * without a context). */
    virtual IXCompileMessage *CreateMessage(DWORD nNumber, const WCHAR *pszElementText, int nForm,
                                            const void *pPosition, va_list *pArgs);
    /* Stamps the origin into a message and adds it to the compilation's messages. */
    virtual void KeepMessage(IXCompileMessage *pMessage);
    /* The element being compiled: pUnitElement when set, else the context's current element
     * record (copied into the scratch record); null when there is none. */
    const STUnitElement *UnitElement(STUnitElement *pScratch) const;
    /* Step 1 of a mode-0 unit: the context's per-unit state reset.  The context's name table is
     * emptied here and becomes the session's; its declared objects and compiled units join when
     * the context keeps them. */
    virtual void ResetContextForUnit();
    /* Empties the resolution cache: counts the flush, resets a table that held entries and
     * frees the arena its records came from. */
    virtual void FlushResolutionCache();
    /* Whether an included source is being compiled (no line records then). */
    virtual bool bInIncludedSource() const { return bInInclude != 0; }

    /* ---- Members ----------------------------------------------------------------------------- */

    CXCompileContext *pContext = nullptr;
    void *pTargetPlatform = nullptr;
    DWORD nPlatformWord = 0;
    void *pHostContext = nullptr;
    void *pParserData = nullptr;
    void *pNameTable = nullptr;
    DWORD nFrameSize = 0;
    DWORD SectionIsLocal = 1;
    DWORD DeclarationAttributes = 0x06000000;
    DWORD bInInclude = 0;
    /* The compiler service object whose parser sessions read included sources (null: an
     * include cannot be opened), and how many includes are open around the statement; the
     * includes, included lines and included bytes this compilation has spent of its budget, and
     * whether it is spent (IncludedSource.cpp). */
    IXCompilerService *pCompilerService = nullptr;
    DWORD nIncludeDepth = 0;
    DWORD nIncludesSpent = 0;
    DWORD nIncludedLinesSpent = 0;
    DWORD nIncludedBytesSpent = 0;
    bool bIncludeBudgetSpent = false;
    DWORD ProtectedState = 0;
    /* Code offset of the mode byte after opcode 30 at the start of the open exception
     * construct (0: none); a call of the built-in family 0 number 223 inside rewrites it. */
    DWORD ProtectedModeOffset = 0;
    /* The error-handler and exception-handler sections: opened once each, and open (to be
     * closed by the next routine exit) until then. */
    DWORD bErrorSectionSeen = 0;
    DWORD bErrorSectionOpen = 0;
    DWORD bExceptionSectionSeen = 0;
    DWORD bExceptionSectionOpen = 0;
    DWORD CaseValueMode = 0;
    /* 1 while the values of a CASE are typed and compiled.  A ":" name there (`CAS a:b`) is
     * most likely the case's colon written against the next word, so the qualified element that
     * fails to resolve reports 4 (a name expected after the separator) instead of 508, as the
     * parser does for a ":" name after OTHER CASE. */
    DWORD bCaseValueNames = 0;
    CXItemArray RoutineVariables;  /* CXVariableSymbol *: frame list 1 */
    CXItemArray BlockLocals;       /* CXVariableSymbol * */
    CXItemArray UnitVariables;     /* CXVariableSymbol *: frame list 2 (the writer deletes them) */
    DWORD nParameterCount = 0;
    DWORD nDefaultCount = 0;
    DWORD nMode2Count = 0;
    DWORD nMode2CountSaved = 0;
    UINT_PTR ResolutionKeyWords[4] = {};
    int ScopeDepth = -1;
    CXItemArray ScopeCounters;     /* u32 per depth */
    DWORD nCurrentBlockKind = 0;
    CXItemArray ConstructKindStack; /* u32 */
    DWORD OpenScopeCount = 0;
    CXItemArray ParameterRecords;  /* STParameterRecord */
    CXLineRecordArray LineRecords; /* STLineRecord */
    DWORD bElementVariables = 0;
    STRecordStack SwitchExitStack;
    STRecordStack ConstructEndStack;
    DWORD EndSectionSeen = 0;
    CXItemArray ValueExitSites;    /* u32 offsets */
    CXItemArray PlainExitSites;    /* u32 offsets */
    DWORD nCallCountdown = 0;
    DWORD nCallFlagsOffset = 0;
    DWORD nCallFlagsValue = 0;
    STRecordStack RoutineExitStack;
    STRecordStack LoopExitStack;
    STRecordStack LoopHeadStack;
    STRecordStack LoopContinueStack;
    DWORD nCodeSectionStart = 0;   /* position of the code tag */
    DWORD CodeSectionBase = 0;     /* the code start: right after the code length word */
    DWORD nCodeLengthSlot = 0;     /* position of the code length word */
    CXItemArray GotoRecords;       /* STGotoRecord */
    DWORD ResultState = 0;
    CXTypeDesc ResultType = {0, 0};
    CXTypeDesc DeclaredResultType = {0, 0};
    CXAttributeHolder RoutineAttributes;
    int BlockEndLine = -1;
    BYTE RoutineKindByte = 0;
    void *CurrentCallList = nullptr;
    int CurrentArgumentIndex = -1;
    DWORD ArgumentIndexUsed = 0;
    DWORD nCurrentLine = 0;
    DWORD nLineBase = 0;
    DWORD nDeclarationContext = 0;
    CXItemArray ElementRefs;       /* STElementRef * */
    CXItemArray ExternalRefs;      /* STExternalRef * */
    CXHashTableCore ResolutionCache;
    DWORD nCacheFlushes = 0;
    /* Statement blocks open right now (bounded: see StatementDispatch.h). */
    DWORD nOpenBlocks = 0;
    /* The attribute owner of the statement being compiled; cleared after every statement. */
    void *StatementAttributeOwner = nullptr;
    STCompileArena Arena;
    /* The resolution cache's index of its results by written name, in the arena; made and
     * dropped by the cache alone (ResolutionCache.cpp). */
    struct STResolutionIndex *pResolutionIndex = nullptr;
    DWORD nMode = SESSION_MODE_PROCEDURE;
    DWORD nOptions = 0;
    /* The element being compiled, when the caller describes it itself (else the context's). */
    const STUnitElement *pUnitElement = nullptr;
    const CLeaf *pReturnTypeLeaf = nullptr;
    /* The expected-argument context that overload resolution sets while it analyses an
     * argument; typing clears it at every node that is not a path. */
    UINT_PTR ExpectedArgumentContext[4] = {};
    /* Set when typing met a host constant whose description marks it as a null constant;
     * overload resolution reads and clears it per argument. */
    DWORD NullConstantMark = 0;
    /* Expression nesting being typed or compiled right now (bounded: see ExpressionTyping.h). */
    DWORD nExpressionDepth = 0;
    /* Outermost expressions already found within the nesting bound in this statement. */
    STShallowExpressions ShallowExpressions;
    /* The tree access (pParserData) of the tree whose parse vouched that no expression in it
     * nears the nesting bound (STUnitCompile::bShallowExpressions), or null.  An included tree
     * has its own access, so its expressions are still checked. */
    const void *pShallowTree = nullptr;
    /* Whether an outermost expression of the tree being compiled may pass the nesting bound (it
     * is then walked for it). */
    bool bExpressionsMayBeDeep() const { return !pShallowTree || pShallowTree != pParserData; }
    /* The code typing recorded for the last outermost integer expression. */
    STRecordedExpression RecordedExpression;
    /* The plain 32-bit integer's operation table in the value classes it was learnt for (typing
     * writes the integer a fold gives into an empty record with it, as SetPayload would). */
    const void *pInt32Classes = nullptr;
    const void *pInt32Ops = nullptr;
    /* The machine's arithmetic result types asked in this compilation. */
    STOperatorRuleMemo OperatorRules;
    /* The loop-owned element whose loop bounds are being compiled (reading it there is refused),
     * or null. */
    const void *LoopBoundsElement = nullptr;

    /* The value record of a node (created empty when absent) through the parse's tree access,
     * or null without one. */
    CAny *NodeValueRecord(CNod *pNode);
    /* A new reference of the session's Null value (type 8 with the null flag), or null. */
    CAny *SharedNullValue();

private:
    CAny *pSharedNull = nullptr;
    void EmitRuntimeError(BYTE bSub, IXCompileMessage *pMessage);
    IXCompileMessage *Report(DWORD nNumber, const WCHAR *pszElementText, int nForm, const void *pPosition,
                             va_list *pArgs, bool bSecondOpcode);
};

/* Item access of the session's pointer arrays. */
template <class T> T *SessionItem(const CXItemArray &array, int i)
{
    return static_cast<T *>(array.GetPtr(i));
}

#endif /* KP_COMPILER_COMPILESESSION_H */
