/*
 * Symbols of the code being compiled and their scoped lookup.
 *
 * Every local name (variable, constant, loop counter, label, the other declared names) is a
 * symbol object that begins with the same head: its name, its kind, the first and last source
 * line of its scope (-1: everywhere) and the platform mask of its scope (0: every platform).
 * The compile context owns the symbols in its symbol array (and releases them there) and
 * indexes them in its 53-bucket name table, whose entries carry the kind and the symbol.
 *
 * FindNameInScope visits every entry of one name and decides each by kind and mode:
 *   53, 114           never returned (a label never hides a variable)
 *   113               returned in mode 2 only
 *   119, 137-140      skipped in mode 2, else decided like 8
 *   8                 in scope (no line range, or the line inside it and the mask covering the
 *                     context's): returned in mode 0; out of scope: returned in mode 1
 *   any other         returned in mode 0
 * so mode 0 gives the visible meaning, mode 1 a variable that exists but is out of scope here,
 * and mode 2 the kind-113 entry.  Mode 0 stops at the first entry past whose older entries of the
 * name none can be visible at the line (each entry keeps that last line), so a symbol's kind and
 * line range are set before it is added; afterwards the range may only shrink (CloseScope).
 */
#ifndef KP_COMPILER_SYMBOLENTRY_H
#define KP_COMPILER_SYMBOLENTRY_H

#include "session/NameTable.h"
#include "session/TypeDesc.h"

#include "ItemArray.h"
#include "RefCounted.h"

class CXCompileContext;
class CXCompiledUnit;

enum : DWORD {
    SYMBOL_KIND_VARIABLE = 8,
    SYMBOL_KIND_LABEL = 53,
    SYMBOL_KIND_NOT_A_VALUE = 110,
    SYMBOL_KIND_MODE2_ONLY = 113,
    SYMBOL_KIND_NEVER_FOUND = 114,
    SYMBOL_KIND_COUNTER = 119,
    SYMBOL_KIND_COUNTER_FIRST = 137,
    SYMBOL_KIND_COUNTER_LAST = 140,
};

/* The common head of every symbol.  The context's symbol array releases symbols through the
 * reference count; a symbol nobody added a reference to goes with its first release. */
class CXSymbol : public CXRefCounted {
public:
    ~CXSymbol() override;
    CXSymbol(const CXSymbol &) = delete;
    CXSymbol &operator=(const CXSymbol &) = delete;

    /* The symbol's type descriptor (null for kinds without one). */
    virtual CXTypeDesc *TypeDescriptor() { return nullptr; }

    bool bHasLineRange() const { return nFirstLine != -1 && nLastLine != -1; }
    /* Whether the symbol stands at the line under the context's platform mask (one without a
     * line range stands everywhere): a cached meaning outside is looked up again. */
    bool bStandsAt(int nLine, DWORD dwMask) const
    {
        return !bHasLineRange() ||
               (nLine >= nFirstLine && nLine <= nLastLine && (!dwPlatformMask || (dwPlatformMask & dwMask) == dwMask));
    }

    /* The scope of a local declared by the statement on the given line, up to the last line of
     * its block.  Lines are counted as the session's current line counts them (from 1, the line
     * of the statement being compiled; inside an included source, the line of its include
     * statement), which every lookup passes, while a block's last line is a source position
     * (from 0; -1: none, then no range).  A block that ends on the declaring line (a one-line
     * IF, a THEN part whose ELSE follows on the same line) still holds that line. */
    void SetScopeLines(int nDeclarationLine, int nBlockLastLine)
    {
        nFirstLine = nDeclarationLine;
        nLastLine = nBlockLastLine < 0 ? -1 : (nBlockLastLine + 1 > nDeclarationLine ? nBlockLastLine + 1 : nDeclarationLine);
    }
    /* The scope ends where its block ends: an empty range, so that no later statement sees the
     * local, not even one on the block's last line (the ELSE part of a one-line IF, a statement
     * after the block's END on the same line, the rest of an included source).  Lowering the
     * range keeps every entry's last visible line an upper bound (FindNameInScope). */
    void CloseScope()
    {
        nFirstLine = 1;
        nLastLine = 0;
    }

    /* Gives the name's storage back (a heap copy; the inline room stays) and leaves it null. */
    void FreeName();

    void *pTable = nullptr;
    WCHAR *pszName = nullptr;  /* owned: the inline room below, or a heap copy of a longer name */
    DWORD dwReserved = 0;
    DWORD dwKind;
    int nHeadWord = -1;
    int nFirstLine = -1;
    int nLastLine = -1;
    DWORD dwPlatformMask = 0;

protected:
    /* The name is copied; a copy the heap refuses leaves it null. */
    CXSymbol(const WCHAR *pszNameIn, DWORD dwKindIn);

private:
    /* A name of fewer units (nearly every one) is kept here, in the symbol's own block: a heap
     * block made and freed per declared name cost more than the name. */
    enum : size_t { SYMBOL_INLINE_NAME_UNITS = 16 };
    WCHAR m_awName[SYMBOL_INLINE_NAME_UNITS];
};

/* A declared name with a type and a second text of its declaration. */
class CXSymbolEntry : public CXSymbol {
public:
    /* A symbol of the given kind, or null when the heap refuses. */
    static CXSymbolEntry *New(const WCHAR *pszName, const CXTypeDesc *pType, const WCHAR *pszSecondText, DWORD dwKind);
    ~CXSymbolEntry() override;
    CXTypeDesc *TypeDescriptor() override { return &Type; }

    CXTypeDesc Type = {0, 0};
    WCHAR *pszSecondText = nullptr; /* owned */

private:
    CXSymbolEntry(const WCHAR *pszName, DWORD dwKindIn) : CXSymbol(pszName, dwKindIn) {}
};

/* A GOTO label (kind 53) with the jump records that name it. */
class CXLabelSymbol : public CXSymbol {
public:
    static CXLabelSymbol *New(const WCHAR *pszName);
    ~CXLabelSymbol() override;

    CXItemArray *pJumps = nullptr; /* owned */
    /* Where the label stands: set when a GOTO resolves to it, its code offset, the scope depth
     * + 1 and the scoped blocks open there, and a copy of the scope counters from depth 0 on
     * (nDepthCount entries, owned). */
    DWORD bUsed = 0;
    DWORD nCodeOffset = 0;
    DWORD nDepthCount = 0;
    DWORD nOpenScopes = 0;
    DWORD *pPath = nullptr;

private:
    explicit CXLabelSymbol(const WCHAR *pszName) : CXSymbol(pszName, SYMBOL_KIND_LABEL) {}
};

/* The label's destructor body: its array, its scope path and its name go. */
void LabelSymbol_Destroy(CXLabelSymbol *pLabel);

/* Gives the symbol to the context (its symbol array, which owns it from then on) and indexes it
 * under the key with the kind.  False when the heap refused the array slot (the symbol is then
 * released) or the table entry (the symbol stays owned but cannot be found). */
bool AddSymbolEntry(CXCompileContext *pContext, CXSymbol *pSymbol, DWORD dwKind, CXNameKey *pKey);

enum : int {
    SCOPE_MODE_VISIBLE = 0,
    SCOPE_MODE_OUT_OF_SCOPE = 1,
    SCOPE_MODE_KIND_113 = 2,
};

/* The table entry the name stands for at the line under the mode (see above), or null; null at
 * once for a null table.  dwContextMask is the platform mask of the code being compiled. */
CXNameEntry *FindNameInScope(CXNameTable *pTable, DWORD dwContextMask, CXNameKey *pKey, int nLine, int nMode);

/* The first unit of the list (CXCompiledUnit pointers) whose normalised name equals the key's,
 * or null.  A unit's normalised name is made on first use and kept with the unit. */
CXCompiledUnit *FindUnitByName(const CXItemArray *pUnits, CXNameKey *pKey);
/* Drops one reference of every unit of the list (the last destroys the unit), then empties it and frees its storage. */
void UnitList_Release(CXItemArray *pUnits);
/* UnitList_Release, then the array itself is deleted when flag bit 0 is set. */
void UnitList_Destroy(CXItemArray *pUnits, int nFlags);

#endif /* KP_COMPILER_SYMBOLENTRY_H */
