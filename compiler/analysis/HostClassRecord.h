/*
 * What the compiler reads of a class of the running program beyond its members: its category
 * and subcategory words and its three names (French, English, Chinese).  The host describes
 * such a class by an aggregate type (the payload of an object type, kind 111, directly or
 * behind the host's class object): the category words are that unit's two identity words, the
 * names those of the words record it carries.  A class the host knows by name only has
 * neither, and then meets no rule that asks for them.
 *
 * Three rules read the words: the description rule (category 7 subcategory 0, or category 0
 * subcategory 3, 5, 7 or 8: classes that a "Description" type word may name), the collection
 * rule of the "de" form (category 70 subcategory 8), and the class-member check that refuses a
 * variable named like its own class.
 */
#ifndef KP_COMPILER_HOSTCLASSRECORD_H
#define KP_COMPILER_HOSTCLASSRECORD_H

#include "session/TypeDesc.h"

#include "windows.h"

/* The category and subcategory words of a kind-111 descriptor's class; false (words untouched)
 * for any other kind, or a class described by no unit. */
bool HostClassCategory(const CXTypeDesc *pDesc, DWORD *pdwCategory, DWORD *pdwSubcategory);

/* The description rule. */
bool bDescriptionHostClass(const CXTypeDesc *pDesc);

/* The collection rule: category 70, subcategory 8. */
bool bCollectionHostClass(const CXTypeDesc *pDesc);

/* Whether a name equals, ignoring case and accents, one of the three names of a kind-111
 * descriptor's class (false when the class carries no names). */
bool bNamedLikeHostClass(const CXTypeDesc *pDesc, const WCHAR *pszName);

/* Whether a kind-111 descriptor's class carries names and the name equals none of them. */
bool bHostClassNameDiffers(const CXTypeDesc *pDesc, const WCHAR *pszName);

#endif /* KP_COMPILER_HOSTCLASSRECORD_H */
