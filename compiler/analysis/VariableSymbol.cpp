/*
 * Construction and destruction of variable symbols (see VariableSymbol.h).
 */
#include "analysis/VariableSymbol.h"

#include "ItemArray.h"
#include "TextCore.h"

#include <cstdlib>

CXVariableSymbol::CXVariableSymbol(const WCHAR *pszNameIn, const CXTypeDesc *pType, DWORD dwLast)
    : dwLastWord(dwLast)
{
    pszName = pszDuplicate(pszNameIn ? pszNameIn : u"");
    CXVmValue::Init(&Default);
    if (pType)
        CXTypeDesc::Copy(&Type, pType);
}

CXVariableSymbol::~CXVariableSymbol()
{
    /* The attribute objects come with the attribute parsers; a holder here only ever owns the
     * list storage. */
    delete Attributes.pList;
    Attributes.pList = nullptr;
    CXVmValue::Clear(&Default);
    CXTypeDesc::Release(&Type);
    std::free(pszSecondText);
    std::free(pszName);
}
