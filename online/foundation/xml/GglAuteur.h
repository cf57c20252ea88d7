/*
 * gglAuteur: the Atom "author" of feeds and entries (children name and email, both strings).
 * A change below it is a change of its owner: queueing forwards to the owner's save.  It is also
 * the language type gglAuteur, seen by the machine through the interfaces of its language part.
 */
#ifndef KP_ONLINE_GGLAUTEUR_H
#define KP_ONLINE_GGLAUTEUR_H

#include "XmlComplexElement.h"
#include "XmlLanguageElement.h"

/* A language type too (type 51): its interfaces share the element's one count. */
class gglAuteur final : public CXXmlComplexElement, public CXXmlLanguageParts {
public:
    gglAuteur();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_AUTEUR; }
    DWORD Size() const override { return sizeof(gglAuteur); }
    DWORD ClassTypeId() const override;
    /* The first operation of its own: a reference and the VM-facing interface. */
    IXLangVmFacing *VmObjectWithReference();
};

/* Its children, as the property accessors name them. */
inline constexpr char kAuteurName[] = "name";
inline constexpr char kAuteurEmail[] = "email";

IXXmlElement *XmlAuteurFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);

#endif /* KP_ONLINE_GGLAUTEUR_H */
