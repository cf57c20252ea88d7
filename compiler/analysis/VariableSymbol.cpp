/*
 * Construction and destruction of variable symbols (see VariableSymbol.h).
 */
#include "analysis/VariableSymbol.h"

#include "ItemArray.h"
#include "TextCore.h"

#include <cstdlib>

CXVariableSymbol::CXVariableSymbol(const WCHAR *pszNameIn, const CXTypeDesc *pType, DWORD dwLast)
    : CXSymbol(pszNameIn, SYMBOL_KIND_VARIABLE), dwLastWord(dwLast)
{
    CXVmValue::Init(&Default);
    // A null type leaves Type at its initial {0, 0}, which the destructor still passes to Release.
    if (pType)
        CXTypeDesc::Copy(&Type, pType);
}

CXVariableSymbol::~CXVariableSymbol()
{
    Attributes.Release();
    CXVmValue::Clear(&Default);
    CXTypeDesc::Release(&Type);
    // The symbol owns this text, so it must come from malloc or calloc; null is fine.
    std::free(pszSecondText);
}
