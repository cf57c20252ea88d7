/*
 * CXVariableSymbol: a declared variable of the code being compiled (a parameter, a local, a
 * variable of the global section).  The compile context owns its symbols; the unit writer
 * serialises the descriptor part of each one into the frame information of the unit.
 *
 * Fields in their documented order: the common symbol head (table, name, reserved, kind 8,
 * -1, the first and last source line of the scope, the platform mask), then the declaration
 * word (its form and its position, where the declaration's type stands), a second text, the declared type, the index word (the variable's local
 * index), the mode byte that follows it (the parameter's passing mode and flags), a reserved
 * word, the default value, the attribute holder and the creator's last word.  Only the fields
 * of the descriptor part (type, index word, mode byte, attributes) are read by the writer.
 */
#ifndef KP_COMPILER_VARIABLESYMBOL_H
#define KP_COMPILER_VARIABLESYMBOL_H

#include "session/AttributeHolder.h"
#include "session/SymbolEntry.h"
#include "session/TypeDesc.h"

#include "VmValue.h"

class CXVariableSymbol : public CXSymbol {
public:
    /* The name is copied; the type is copied with CXTypeDesc::Copy.  A failed copy of the name
     * leaves pszName null (bValid answers false). */
    CXVariableSymbol(const WCHAR *pszName, const CXTypeDesc *pType, DWORD dwLastWord);
    ~CXVariableSymbol() override;
    CXVariableSymbol(const CXVariableSymbol &) = delete;
    CXVariableSymbol &operator=(const CXVariableSymbol &) = delete;

    bool bValid() const { return pszName != nullptr; }
    CXTypeDesc *TypeDescriptor() override { return &Type; }

    /* ---- Variable (after the symbol head) ---- */
    /* The declaration word of a routine variable: form 1 with the position the declaration's
     * analysis handed back, form 0 with the column after the type when it handed back none;
     * parameters 3 and 2 the same way.  {0, -1} until a declaration sets it. */
    DWORD dwDeclarationForm = 0;
    int nDeclarationPosition = -1;
    WCHAR *pszSecondText = nullptr;
    CXTypeDesc Type = {0, 0};
    int nIndex = -1;       /* the index word: local index in its frame list */
    BYTE bMode = 0;        /* the byte after the index word: passing mode and flags */
    DWORD dwReserved3 = 0;
    CXVmValue Default;
    CXAttributeHolder Attributes;
    DWORD dwLastWord = 0;
};

#endif /* KP_COMPILER_VARIABLESYMBOL_H */
