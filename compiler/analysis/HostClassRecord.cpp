/*
 * Category words and names of a class of the running program (see HostClassRecord.h).
 */
#include "analysis/HostClassRecord.h"

#include "analysis/MemberResolution.h"
#include "session/CompiledUnit.h"

#include "TextCore.h"
#include "vmcompiler.h"

namespace {

// Answers questions about a class of the running program from the compiled unit that describes it.
// Each question starts from one lookup that yields a unit only for a kind-111 descriptor, so a
// null descriptor or another kind ends in false. The category tests compare the unit's two
// identity words, and the name tests share a second lookup for the names.
enum : DWORD {
    KIND_HOST_CLASS = 111,
    CATEGORY_DESCRIPTION = 7,
    CATEGORY_GENERAL = 0,
    CATEGORY_COLLECTION = 70,
    SUBCATEGORY_COLLECTION = 8,
};

/* The unit describing the class of an object type, or null. */
CXCompiledUnit *ClassUnit(const CXTypeDesc *pDesc)
{
    if (!pDesc || (pDesc->wKind & TYPEKIND_MASK) != KIND_HOST_CLASS)
        return nullptr;
    return UnitOfType(pDesc);
}

} // namespace

bool HostClassCategory(const CXTypeDesc *pDesc, DWORD *pdwCategory, DWORD *pdwSubcategory)
{
    CXCompiledUnit *pUnit = ClassUnit(pDesc);
    if (!pUnit)
        return false;
    *pdwCategory = pUnit->nId1;
    *pdwSubcategory = pUnit->nId2;
    return true;
}

bool bDescriptionHostClass(const CXTypeDesc *pDesc)
{
    DWORD dwCategory = 0;
    DWORD dwSub = 0;
    if (!HostClassCategory(pDesc, &dwCategory, &dwSub))
        return false;
    // Category 7 is accepted with subcategory 0 alone; 7 with 3 fails, while 0 with 3 passes
    // below.
    if (dwCategory == CATEGORY_DESCRIPTION)
        return dwSub == 0;
    if (dwCategory == CATEGORY_GENERAL)
        return dwSub == 3 || dwSub == 5 || dwSub == 7 || dwSub == 8;
    return false;
}

bool bCollectionHostClass(const CXTypeDesc *pDesc)
{
    DWORD dwCategory = 0;
    DWORD dwSub = 0;
    return HostClassCategory(pDesc, &dwCategory, &dwSub) && dwCategory == CATEGORY_COLLECTION &&
           dwSub == SUBCATEGORY_COLLECTION;
}

namespace {

/* The class's three names, or null when it carries none. */
const WCHAR *const *ClassNames(const CXTypeDesc *pDesc)
{
    CXCompiledUnit *pUnit = ClassUnit(pDesc);
    if (!pUnit || !pUnit->pHostClassWords)
        return nullptr;
    // One non-empty name is enough for the whole array to be returned, so it may still hold null
    // or empty entries, which bOneOf has to skip.
    for (const WCHAR *pszClassName : pUnit->pHostClassWords->apszName)
        if (pszClassName && pszClassName[0])
            return pUnit->pHostClassWords->apszName;
    return nullptr;
}

bool bOneOf(const WCHAR *const *apszNames, const WCHAR *pszName)
{
    for (int i = 0; i < 3; ++i)
        if (apszNames[i] && apszNames[i][0] && nCompareNoCase(pszName, apszNames[i]) == 0)
            return true;
    return false;
}

} // namespace

bool bNamedLikeHostClass(const CXTypeDesc *pDesc, const WCHAR *pszName)
{
    const WCHAR *const *apszNames = ClassNames(pDesc);
    return apszNames && pszName && pszName[0] && bOneOf(apszNames, pszName);
}

bool bHostClassNameDiffers(const CXTypeDesc *pDesc, const WCHAR *pszName)
{
    const WCHAR *const *apszNames = ClassNames(pDesc);
    // This is not the plain opposite of bNamedLikeHostClass: a class without names makes both
    // false, and a null or empty name counts as differing.
    return apszNames && !(pszName && pszName[0] && bOneOf(apszNames, pszName));
}
