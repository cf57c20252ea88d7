/*
 * A compile host's description of a name, as the tests and the compile-source fuzz target give
 * the stand-in machine: only the leading words (syntax flags, result type, constant, element)
 * named, the routine's number, syntaxes, availability and constant marks zero unless a row sets
 * them after.  Partial initialiser lists would leave the rest to the compiler's warnings.
 */
#ifndef KP_COMPILER_TESTS_HOSTDESCRIPTION_H
#define KP_COMPILER_TESTS_HOSTDESCRIPTION_H

#include "kpvmcompile.h"

inline STVmHostDescription Described(BYTE bSyntaxFlags, WORD wResultType, BYTE bVmType = 0, UINT_PTR value = 0,
                                     const WCHAR *pszText = nullptr, double dReal = 0, STHostElementDesc element = {})
{
    STVmHostDescription desc{};
    desc.bSyntaxFlags = bSyntaxFlags;
    desc.wResultType = wResultType;
    desc.bVmType = bVmType;
    desc.value = value;
    desc.pszText = pszText;
    desc.dReal = dReal;
    desc.element = element;
    return desc;
}

#endif
