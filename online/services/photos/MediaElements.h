/*
 * The media and EXIF elements that albums and photos carry: the Media RSS group of an entry
 * (gglGroupeMedia, "media:group"), its main content (gglContenuMedia, "media:content"), its
 * thumbnails (gglVignette, "media:thumbnail") and a photo's EXIF data (gglTagEXIF, "exif:tags").
 *
 * None queues changes of its own: a change is handed up to the album or photo that holds it.
 * The content and the thumbnails keep an image payload, made empty when first asked for and
 * replaced as a whole; a copy shares the other element's payload (the image is not copied).
 */
#ifndef KP_ONLINE_MEDIAELEMENTS_H
#define KP_ONLINE_MEDIAELEMENTS_H

#include "GglTypeNames.h"
#include "GglTypeRegistry.h"
#include "PayloadHolder.h"
#include "XmlArrayAdapter.h"
#include "XmlComplexElement.h"
#include "XmlLanguageElement.h"

inline constexpr char kMediaContent[] = "media:content";
inline constexpr char kMediaThumbnail[] = "media:thumbnail";

/* The class-record positions of the four classes. */
enum : int {
    XMLCLASS_GROUPE_MEDIA = 101,
    XMLCLASS_CONTENU_MEDIA = 102,
    XMLCLASS_VIGNETTE = 103,
    XMLCLASS_TAG_EXIF = 104,
};

class gglGroupeMedia final : public CXXmlComplexElement, public CXXmlLanguageParts {
public:
    gglGroupeMedia();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_GROUPE_MEDIA; }
    DWORD Size() const override { return sizeof(gglGroupeMedia); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_GROUPE_MEDIA); }
    /* The group's "media:content", made (with an empty image) when it has none; no reference
     * is added. */
    CXXmlComplexElement *Content();
};

class gglTagEXIF final : public CXXmlComplexElement, public CXXmlLanguageParts {
public:
    gglTagEXIF();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_TAG_EXIF; }
    DWORD Size() const override { return sizeof(gglTagEXIF); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_TAG_EXIF); }
};

/* The elements that hold an image: one payload, shared by copies. */
class CXMediaImageElement : public CXXmlComplexElement, public CXXmlLanguageParts {
public:
    CXMediaImageElement(const gstChildDef *pRows, DWORD nRows);
    ~CXMediaImageElement() override;
    /* Takes a reference on the new payload and lets the previous one go (null keeps none). */
    void SetImage(CXPayloadHolder *pImage);
    /* The payload with a reference taken for the caller; null only when memory ran out. */
    CXPayloadHolder *GetImage();
    /* The payload the element holds (no reference added), made empty on first use: most
     * loaded elements never have their image asked for.  Null only when memory ran out. */
    CXPayloadHolder *Image();
    /* Copies the children, then shares the other element's image. */
    void CopyFrom(CXXmlComplexElement *pOther) override;

private:
    CXPayloadHolder *m_pImage = nullptr;
};

class gglContenuMedia final : public CXMediaImageElement {
public:
    gglContenuMedia();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_CONTENU_MEDIA; }
    DWORD Size() const override { return sizeof(gglContenuMedia); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_CONTENU_MEDIA); }
};

class gglVignette final : public CXMediaImageElement {
public:
    gglVignette();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_VIGNETTE; }
    DWORD Size() const override { return sizeof(gglVignette); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_VIGNETTE); }
};

IXXmlElement *GroupeMediaFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *ContenuMediaFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *VignetteFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *TagExifFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);

/* The group's own thumbnails, as the machine's array sees them. */
using CXVignetteArray = CXXmlArrayAdapter<gglVignette, GGLT_VIGNETTE, kMediaThumbnail>;

#endif /* KP_ONLINE_MEDIAELEMENTS_H */
