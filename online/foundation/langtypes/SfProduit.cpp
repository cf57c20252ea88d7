/*
 * sfProduit (see SfProduit.h).
 */
#include "SfProduit.h"

#include "GglTypeRegistry.h"
#include "GglVmRoutines.h"

#include <new>

// Implements the type operations the machine calls for a language type without content: creation
// may yield null when memory runs out, copy and destroy just check their pointers, and the type
// number feeds the array routine.
sfProduit *sfProduit::New(VmCallFrame *, void *) { return new (std::nothrow) sfProduit(); }

INT_PTR sfProduit::Copy(sfProduit *pTarget, VmCallFrame *, void *, sfProduit *pSource)
{
    /* Nothing to copy: the type has no content. */
    return pTarget && pSource ? 1 : 0;
}

INT_PTR sfProduit::Destroy(sfProduit *pObject, VmCallFrame *, void *) { return pObject ? 1 : 0; }

IXVmArray *sfProduit::NewVmArray(IXVmCall *pCall, void *pError)
{
    return VmNewObjectArray(pCall, pError, dwGglTypeId(GGLT_SF_PRODUIT));
}

DWORD sfProduit::ClassTypeId() const { return dwGglTypeId(GGLT_SF_PRODUIT); }
