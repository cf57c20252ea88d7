/*
 * The property accessors of the photo types that do more than read or write one value child:
 * the images (an album's is its media content's; a photo's its own, else its media content's;
 * a thumbnail's its own), the object properties (the child made when missing, as an author or
 * a media group written with a new entry), and the array views over the feeds an album or a
 * photo holds.  The child names the value properties read are here too.
 */
#ifndef KP_ONLINE_PHOTOACCESSORS_H
#define KP_ONLINE_PHOTOACCESSORS_H

#include "GglPropertyShapes.h"
#include "PhotoElements.h"

inline constexpr char kMediaKeywords[] = "media:keywords";
inline constexpr char kMediaCredit[] = "media:credit";
inline constexpr char kMediaUrl[] = "url";
inline constexpr char kMediaType[] = "type";
inline constexpr char kMediaHeight[] = "height";
inline constexpr char kMediaWidth[] = "width";
inline constexpr char kExifDistance[] = "exif:distance";
inline constexpr char kExifExposure[] = "exif:exposure";
inline constexpr char kExifFlash[] = "exif:flash";
inline constexpr char kExifFocalLength[] = "exif:focallength";
inline constexpr char kExifFstop[] = "exif:fstop";
inline constexpr char kExifImageUniqueId[] = "exif:imageUniqueID";
inline constexpr char kExifIso[] = "exif:iso";
inline constexpr char kExifMake[] = "exif:make";
inline constexpr char kExifModel[] = "exif:model";
inline constexpr char kExifTime[] = "exif:time";

/* The child object, made when missing, with a reference for the machine. */
template <const char *Child>
INT_PTR nPhotoChildObjectGetter(void *pObject, VmCallFrame *pFrame, void *)
{
    constexpr DWORD kKey = XmlChildKey(Child);
    CXXmlComplexElement *pElement = pGglBoundElement(pObject);
    IXLangVmFacing *pChild = nullptr;
    if (pElement) {
        IXXmlElement *pFound = pElement->GetChildByKey(Child, kKey, 0);
        pChild = GglObjectOfChild(pFound ? pFound : pElement->GetOrCreateChild(Child, 0));
    }
    return nGglDeliver(pFrame, &pChild, LANGCODE_OBJECT);
}

INT_PTR nAlbumGetImage(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nPhotoGetImage(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nPhotoSetImage(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);
INT_PTR nVignetteGetImage(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nVignetteSetImage(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);
INT_PTR nAlbumPhotos(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nAlbumTags(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nPhotoTags(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nPhotoComments(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nGroupeMediaThumbnails(void *pObject, VmCallFrame *pFrame, void *pError);

#endif /* KP_ONLINE_PHOTOACCESSORS_H */
