/*
 * The media and EXIF elements (see MediaElements.h): registries in the service's row order, the
 * group's content made on demand, and the image payload of the content and the thumbnails.
 */
#include "MediaElements.h"

#include <new>

namespace {

// E and A fill the third column of the tables below and say whether a row's child is an element or
// an attribute of the parent.
constexpr DWORD E = XMLKIND_ELEMENT;
constexpr DWORD A = XMLKIND_ATTRIBUTE;

// Takes the table by reference so that the compiler deduces its length: a row added to a table is
// counted with no other edit, and a plain pointer does not compile. kThumbnailRows gives 3.
template <size_t N> constexpr DWORD Rows(const gstChildDef (&)[N]) { return DWORD(N); }

const gstChildDef kGroupRows[] = {
    {"media:title", XmlTextConstructFactory, E},
    {"media:description", XmlTextConstructFactory, E},
    {"media:keywords", XmlStringFactory, E},
    {kMediaContent, ContenuMediaFactory, E},
    {kMediaThumbnail, VignetteFactory, E},
    {"media:credit", XmlStringFactory, E},
};

const gstChildDef kContentRows[] = {
    {"url", XmlStringFactory, A},     {"type", XmlStringFactory, A},  {"medium", XmlStringFactory, A},
    {"height", XmlIntegerFactory, A}, {"width", XmlIntegerFactory, A},
};

const gstChildDef kThumbnailRows[] = {
    {"url", XmlStringFactory, A},
    {"height", XmlIntegerFactory, A},
    {"width", XmlIntegerFactory, A},
};

const gstChildDef kExifRows[] = {
    {"exif:distance", XmlRealFactory, E},    {"exif:exposure", XmlRealFactory, E},
    {"exif:flash", XmlBooleanFactory, E},    {"exif:focallength", XmlRealFactory, E},
    {"exif:fstop", XmlRealFactory, E},       {"exif:imageUniqueID", XmlStringFactory, E},
    {"exif:iso", XmlInt64Factory, E},        {"exif:make", XmlStringFactory, E},
    {"exif:model", XmlStringFactory, E},     {"exif:time", XmlInt64Factory, E},
};

} // namespace

// Each factory here is also what the GetFactory of its class returns, so the two must stay paired.
IXXmlElement *GroupeMediaFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglGroupeMedia>(n, k, o, psz);
}
IXXmlElement *ContenuMediaFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglContenuMedia>(n, k, o, psz);
}
IXXmlElement *VignetteFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglVignette>(n, k, o, psz);
}
IXXmlElement *TagExifFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglTagEXIF>(n, k, o, psz);
}

/* ---- The group and the EXIF data ------------------------------------------------------------- */

gglGroupeMedia::gglGroupeMedia() : CXXmlComplexElement(kGroupRows, Rows(kGroupRows)), CXXmlLanguageParts(this)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
}
PFN_XML_FACTORY gglGroupeMedia::GetFactory() const { return GroupeMediaFactory; }

// Asks for position 0 and creates it when absent, so a call can change the group. Null when the
// child could not be made. The pointer is borrowed from the group.
CXXmlComplexElement *gglGroupeMedia::Content()
{
    IXXmlElement *pContent = GetOrCreateChild(kMediaContent, 0);
    return pContent ? pContent->GetOuter() : nullptr;
}

gglTagEXIF::gglTagEXIF() : CXXmlComplexElement(kExifRows, Rows(kExifRows)), CXXmlLanguageParts(this)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
}
PFN_XML_FACTORY gglTagEXIF::GetFactory() const { return TagExifFactory; }

/* ---- The image elements ---------------------------------------------------------------------- */

CXMediaImageElement::CXMediaImageElement(const gstChildDef *pRows, DWORD nRows)
    : CXXmlComplexElement(pRows, nRows), CXXmlLanguageParts(this)
{
    /* The machine's arrays and objects reach the element through its language part. */
    SetElementObject(CXXmlLanguageParts::ElementObject());
}

// Drops the element's single reference; a payload shared with a copy or handed to a caller lives
// on through theirs.
CXMediaImageElement::~CXMediaImageElement()
{
    if (m_pImage)
        m_pImage->Release();
}

void CXMediaImageElement::SetImage(CXPayloadHolder *pImage)
{
    /* The reference on the new one comes first: the two may be the same holder. */
    if (pImage)
        pImage->AddRef();
    // With the same holder passed in and a count of 1, the count goes 1, 2, 1. Releasing first
    // would take it to 0 and destroy the holder about to be stored.
    if (m_pImage)
        m_pImage->Release();
    m_pImage = pImage;
}

CXPayloadHolder *CXMediaImageElement::Image()
{
    if (m_pImage)
        return m_pImage;
    m_pImage = new (std::nothrow) CXPayloadHolder();
    // This is the element's own reference, the one that SetImage or the destructor later drops.
    if (m_pImage)
        m_pImage->AddRef();
    return m_pImage;
}

// Goes through Image(), so even a read creates and keeps the empty payload. Later calls then
// return that same holder, and each caller must release its own reference.
CXPayloadHolder *CXMediaImageElement::GetImage()
{
    CXPayloadHolder *pImage = Image();
    if (pImage)
        pImage->AddRef();
    return pImage;
}

void CXMediaImageElement::CopyFrom(CXXmlComplexElement *pOther)
{
    CXXmlComplexElement::CopyFrom(pOther);
    /* The other's payload is made if it had none yet, so that the two share one from now. */
    auto *pImageElement = dynamic_cast<CXMediaImageElement *>(pOther);
    // The cast gives null when the other element holds no image, and this element then keeps the
    // payload it had. Copying from itself is skipped, since it would only create an empty payload.
    // After the copy, bytes written into the shared holder show in both elements, while SetImage
    // on one leaves the other unchanged.
    if (pImageElement && pImageElement != this)
        SetImage(pImageElement->Image());
}

gglContenuMedia::gglContenuMedia() : CXMediaImageElement(kContentRows, Rows(kContentRows)) {}
PFN_XML_FACTORY gglContenuMedia::GetFactory() const { return ContenuMediaFactory; }

gglVignette::gglVignette() : CXMediaImageElement(kThumbnailRows, Rows(kThumbnailRows)) {}
PFN_XML_FACTORY gglVignette::GetFactory() const { return VignetteFactory; }
