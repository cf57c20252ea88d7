/*
 * gglAuteur: the Atom "author" of feeds and entries (children name and email, both strings).
 * A change below it is a change of its owner: queueing forwards to the owner's save.
 */
#ifndef KP_ONLINE_GGLAUTEUR_H
#define KP_ONLINE_GGLAUTEUR_H

#include "XmlComplexElement.h"

class gglAuteur final : public CXXmlComplexElement {
public:
    gglAuteur();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_AUTEUR; }
};

IXXmlElement *XmlAuteurFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);

#endif /* KP_ONLINE_GGLAUTEUR_H */
