/*
 * The language function that gives the XML text of a bound object: the value must be a
 * non-null object of one of the XML-bound language types; its element's bound node becomes a
 * UTF-8 document of its own.  An unbound object gives an empty text and no error; any other
 * value raises 600048 (parameter 1) and gives an empty text.
 */
#include "FrameworkXml.h"
#include "OwnObjects.h"

#include "GglDesc.h"
#include "GglTypeNames.h"
#include "GglTypeRegistry.h"
#include "XmlLanguageElement.h"
#include "vmvalue.h"

#include <cstring>

namespace {

/* The language types whose objects are bound elements. */
const int kBoundTypes[] = {
    GGLT_AUTEUR, GGLT_LIEU,          GGLT_PERSONNE,       GGLT_AGENDA,      GGLT_EVENEMENT,
    GGLT_CONTACT, GGLT_DOCUMENT,     GGLT_ALBUM,          GGLT_PHOTO,       GGLT_GROUPE_MEDIA,
    GGLT_CONTENU_MEDIA, GGLT_VIGNETTE, GGLT_TAG_EXIF,     GGLT_COMMENTAIRE, GGLT_TAG,
};

enum : WORD { kObjectType = 111 };

/* The element behind an object value, or null when the value is none of the bound types. */
CXXmlElement *BoundElementOf(const STVmValue *pValue)
{
    if (!pValue || (pValue->wType & VMTYPE_NULL) || (pValue->wType & VMTYPE_MASK) != kObjectType)
        return nullptr;
    IXLangVmFacing *pFacing = nullptr;
    std::memcpy(&pFacing, pValue->abPayload, sizeof(pFacing));
    /* A value of the object type may hold any object (another component's, one of the
     * machine's): only one of this component's elements is asked for its type. */
    CXXmlLanguageParts *pParts = OwnFacingAs<CXXmlLanguageParts>(pFacing);
    const DWORD dwType = pParts ? pParts->ClassTypeId() : 0;
    if (dwType == 0)
        return nullptr;
    for (int nType : kBoundTypes)
        if (dwGglTypeId(nType) == dwType)
            return pParts->Element();
    return nullptr;
}

} // namespace

int BoundObjectToXmlText(CXError *pError, CXSharedString *pText, const STVmValue *pValue)
{
    pText->Release();
    CXXmlElement *pElement = BoundElementOf(pValue);
    if (!pElement) {
        if (pError && pError->GetState() == ERROR_STATE_CLEAR)
            pError->SetError(&gstComponentDesc, ERR_GGL_BAD_PARAMETER, u"1");
        return 0;
    }
    if (!pElement->Node())
        return 1;
    return XmlDocumentToText(pElement->Node(), pText, pError);
}
