/*
 * The property accessors of the contacts types that do more than read or write one child
 * through the common shapes: the contact's group memberships (the machine's array of texts the
 * contact keeps), the kind and protocol of the kind elements (indexes into the rel table,
 * stored as the program gives them and checked only when written), the own text of a phone
 * number or a postal address, and the contact's five array views.
 */
#ifndef KP_ONLINE_CONTACTACCESSORS_H
#define KP_ONLINE_CONTACTACCESSORS_H

#include "ContactElements.h"
#include "GglPropertyShapes.h"

/* The children the common shapes read and write. */
inline constexpr char kContactTitle[] = "title";
inline constexpr char kContactContent[] = "content";
inline constexpr char kContactId[] = "id";
inline constexpr char kContactUpdated[] = "updated";
inline constexpr char kKindAddress[] = "address";
inline constexpr char kKindLabel[] = "label";
inline constexpr char kKindPrimary[] = "primary";
inline constexpr char kKindRel[] = "rel";
inline constexpr char kKindProtocol[] = "protocol";
inline constexpr char kOrgName[] = "gd:orgName";
inline constexpr char kOrgTitle[] = "gd:orgTitle";

/* 0xC8: the contact's array of group hrefs (a reference for the machine). */
INT_PTR nContactGetGroups(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nContactSetGroups(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);

/* The number or the address: the element's own text. */
INT_PTR nKindGetOwnText(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nKindSetOwnText(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);

/* Stores the integer in the rel attribute of that name (made when missing), unchecked, and
 * queues the contact's save; an index outside the table is refused when the entry is written. */
int KindSetRelIndex(CXXmlComplexElement *pElement, const char *pszChild, int32_t nIndex);

template <const char *Child>
INT_PTR nKindSetRel(void *pObject, const void *pValue, VmCallFrame *, void *pError)
{
    CXXmlComplexElement *pElement = pGglBoundElement(pObject);
    if (!pElement || !pValue || bGglEditRefused(pElement, pError))
        return 0;
    int32_t n;
    std::memcpy(&n, pValue, sizeof(n));
    return KindSetRelIndex(pElement, Child, n);
}

INT_PTR nContactIms(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nContactPhones(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nContactAddresses(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nContactEmails(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nContactOrganizations(void *pObject, VmCallFrame *pFrame, void *pError);

#endif /* KP_ONLINE_CONTACTACCESSORS_H */
