/*
 * gglAuteur (see GglAuteur.h).
 */
#include "GglAuteur.h"

gglAuteur::gglAuteur() : CXXmlComplexElement(gastAuteurRows, 2) {}

PFN_XML_FACTORY gglAuteur::GetFactory() const { return XmlAuteurFactory; }

IXXmlElement *XmlAuteurFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName)
{
    return XmlMakeComplex<gglAuteur>(pNode, nKind, pOwner, pszName);
}
