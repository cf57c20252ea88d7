/*
 * The photo types' own accessors (see PhotoAccessors.h).  Images cross to the machine as the
 * payload holder itself (buffer code), with one reference for the receiver.
 */
#include "PhotoAccessors.h"

#include "OwnObjects.h"

namespace {

// Gives the native object behind the machine's pointer as a T. Each accessor tests the result for
// null before using it.
template <class T>
T *NativeAs(void *pObject)
{
    return OwnNativeAs<T>(pObject);
}

// The value is passed by address, hence the address of the local pointer. The caller must already
// have taken the receiver's reference; none is added here.
INT_PTR DeliverImage(VmCallFrame *pFrame, CXPayloadHolder *pImage)
{
    return nGglDeliver(pFrame, &pImage, LANGCODE_BUFFER);
}

// The machine hands over the address of a slot that holds the holder pointer, so one dereference
// is needed. No slot gives a null image, which the setters pass on as such.
CXPayloadHolder *ImageValue(const void *pValue)
{
    return pValue ? *static_cast<CXPayloadHolder *const *>(pValue) : nullptr;
}

// The reference taken here belongs to the receiver, which matches what GetImage returns on the
// other branch.
CXPayloadHolder *NewEmptyImage()
{
    CXPayloadHolder *p = new (std::nothrow) CXPayloadHolder();
    if (p)
        p->AddRef();
    return p;
}

} // namespace

// Looks children up with GetChild and creates none, so reading the image never adds a media group
// to the album. Without a content element the album answers a fresh empty image that it does not
// keep; only a wrong object answers null.
INT_PTR nAlbumGetImage(void *pObject, VmCallFrame *pFrame, void *)
{
    gglAlbum *pAlbum = NativeAs<gglAlbum>(pObject);
    if (!pAlbum)
        return DeliverImage(pFrame, nullptr);
    IXXmlElement *pGroup = pAlbum->GetChild(kMediaGroup, 0);
    IXXmlElement *pContent = pGroup ? pGroup->GetChild(kMediaContent, 0) : nullptr;
    auto *pMedia = pContent ? dynamic_cast<CXMediaImageElement *>(pContent->GetOuter()) : nullptr;
    return DeliverImage(pFrame, pMedia ? pMedia->GetImage() : NewEmptyImage());
}

INT_PTR nPhotoGetImage(void *pObject, VmCallFrame *pFrame, void *)
{
    gglPhoto *pPhoto = NativeAs<gglPhoto>(pObject);
    return DeliverImage(pFrame, pPhoto ? pPhoto->GetImage() : nullptr);
}

// Returns 0 when the object is no photo and 1 once the image was handed over.
INT_PTR nPhotoSetImage(void *pObject, const void *pValue, VmCallFrame *, void *)
{
    gglPhoto *pPhoto = NativeAs<gglPhoto>(pObject);
    if (!pPhoto)
        return 0;
    pPhoto->SetImage(ImageValue(pValue));
    return 1;
}

INT_PTR nVignetteGetImage(void *pObject, VmCallFrame *pFrame, void *)
{
    gglVignette *pThumbnail = NativeAs<gglVignette>(pObject);
    return DeliverImage(pFrame, pThumbnail ? pThumbnail->GetImage() : nullptr);
}

// The thumbnail takes its own reference in SetImage and drops its previous payload; a null image
// leaves it with none until the next read makes an empty one.
INT_PTR nVignetteSetImage(void *pObject, const void *pValue, VmCallFrame *, void *)
{
    gglVignette *pThumbnail = NativeAs<gglVignette>(pObject);
    if (!pThumbnail)
        return 0;
    pThumbnail->SetImage(ImageValue(pValue));
    return 1;
}

// The array is a view over the feed the album holds, not a new request. Without a feed the result
// is 0; LoadAlbumPhotos in PhotoClient.cpp is what installs a loaded one.
INT_PTR nAlbumPhotos(void *pObject, VmCallFrame *, void *)
{
    gglAlbum *pAlbum = NativeAs<gglAlbum>(pObject);
    return pAlbum && pAlbum->PhotoFeed() ? reinterpret_cast<INT_PTR>(CXPhotoArray::Create(pAlbum->PhotoFeed())) : 0;
}

INT_PTR nAlbumTags(void *pObject, VmCallFrame *, void *)
{
    gglAlbum *pAlbum = NativeAs<gglAlbum>(pObject);
    return pAlbum && pAlbum->TagFeed() ? reinterpret_cast<INT_PTR>(CXTagArray::Create(pAlbum->TagFeed())) : 0;
}

INT_PTR nPhotoTags(void *pObject, VmCallFrame *, void *)
{
    gglPhoto *pPhoto = NativeAs<gglPhoto>(pObject);
    return pPhoto && pPhoto->TagFeed() ? reinterpret_cast<INT_PTR>(CXTagArray::Create(pPhoto->TagFeed())) : 0;
}

INT_PTR nPhotoComments(void *pObject, VmCallFrame *, void *)
{
    gglPhoto *pPhoto = NativeAs<gglPhoto>(pObject);
    return pPhoto && pPhoto->CommentFeed() ? reinterpret_cast<INT_PTR>(CXCommentaireArray::Create(pPhoto->CommentFeed()))
                                           : 0;
}

INT_PTR nGroupeMediaThumbnails(void *pObject, VmCallFrame *pFrame, void *pError)
{
    return nGglChildArrayAccessor<CXVignetteArray>(pObject, pFrame, pError);
}
