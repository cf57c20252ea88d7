/*
 * gglAuteur (see GglAuteur.h).
 */
#include "GglAuteur.h"

#include "GglTypeNames.h"
#include "GglTypeRegistry.h"

// Builds the author element over its two child rows, joins it to its language part as one object,
// and supplies the factory that makes it.
gglAuteur::gglAuteur() : CXXmlComplexElement(gastAuteurRows, 2), CXXmlLanguageParts(this)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
}

DWORD gglAuteur::ClassTypeId() const { return dwGglTypeId(GGLT_AUTEUR); }

IXLangVmFacing *gglAuteur::VmObjectWithReference()
{
    // Taken before the interface is handed out, so the caller owns one reference to release.
    AddRef();
    return VmFacing();
}

PFN_XML_FACTORY gglAuteur::GetFactory() const { return XmlAuteurFactory; }

IXXmlElement *XmlAuteurFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName)
{
    return XmlMakeComplex<gglAuteur>(pNode, nKind, pOwner, pszName);
}
