/*
 * The photo albums client's operations (see PhotoClient.h).
 */
#include "PhotoClient.h"

#include "GglArgs.h"
#include "GglDesc.h"
#include "GglOperations.h"
#include "GglVmRoutines.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpTables.h"
#include "PictureAnswer.h"
#include "XmlVmRoutines.h"

#include <string>

namespace {

// The image and thumbnail errors come in pairs, one for albums and one for photos; LoadImage and
// LoadThumbnails pick by the object's class. The two "without album" errors are raised before any
// request for a photo's tags or comments is built.
enum : DWORD {
    ERR_PHOTO_NO_ALBUM_ID = 600036,
    ERR_PHOTO_ALBUM_IMAGE = 600037,
    ERR_PHOTO_ALBUM_THUMBNAILS = 600038,
    ERR_PHOTO_PHOTO_THUMBNAILS = 600039,
    ERR_PHOTO_PHOTO_IMAGE = 600040,
    ERR_PHOTO_NO_PHOTO_ID = 600042,
    ERR_PHOTO_TAGS_WITHOUT_ALBUM = 600043,
    ERR_PHOTO_COMMENTS_WITHOUT_ALBUM = 600044,
};

// SendGet and Execute are judged by the error object and not by a return value, so pError must not
// be null in these operations.
bool bErrorSet(CXError *pError) { return pError->GetErrorId() != 0; }

/* The user's feed path, and the album and photo feed paths under it. */
std::u16string UserPath(gglConnexion *pConnexion)
{
    return u"/data/feed/api/user/" + PhotoPathSegment(pConnexion->Email());
}
std::u16string AlbumPath(gglConnexion *pConnexion, const WCHAR *pszAlbumId)
{
    return UserPath(pConnexion) + u"/albumid/" + PhotoPathSegment(pszAlbumId);
}
// The three paths nest: /data/feed/api/user/U/albumid/A/photoid/P, where U, A and P each go
// through PhotoPathSegment on their own. The separators are added outside that call, so they stay
// separators.
std::u16string PhotoPath(gglConnexion *pConnexion, const WCHAR *pszAlbumId, const WCHAR *pszPhotoId)
{
    return AlbumPath(pConnexion, pszAlbumId) + u"/photoid/" + PhotoPathSegment(pszPhotoId);
}

/* The reads' user and login checks: 600041 without an e-mail address; a login only when the
 * connection has a password. */
bool bReadAllowed(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    // A null connection is refused without setting an error, since no request was attempted.
    if (!pConnexion)
        return false;
    if (!*pConnexion->Email()) {
        pError->SetError(&gstComponentDesc, ERR_GGL_EMPTY_USER);
        return false;
    }
    if (!*pConnexion->Password())
        return true;
    return pConnexion->EnsureLogin(PHOTO_SERVICE, pCall, pError) != 0;
}

/* GETs a feed and binds its root to a feed of the factory's class (no owner, one reference);
 * null with the error set when the request or its answer failed. */
template <class Feed>
Feed *FetchFeed(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, CXHttpRequest &request,
                PFN_XML_FACTORY pfnFactory, CXXmlComplexElement *pOwner = nullptr)
{
    CXHttpResponse response;
    pConnexion->SendGet(response, request, pCall, pError);
    if (bErrorSet(pError))
        return nullptr;
    // The order matters: the send error is tested first, so that a failed send keeps its own error
    // and its body is never parsed.
    IXXmlDocument *pDoc = response.GetFeedDocument(pError);
    if (!pDoc)
        return nullptr;
    IXXmlNode *pRoot = pDoc->GetNode(0);
    IXXmlElement *pFeed = pRoot ? pfnFactory(pRoot, XMLKIND_ELEMENT, pOwner, "feed") : nullptr;
    // The node and document references are dropped whether or not the binding worked. The feed
    // must therefore hold by itself what it needs from them; nothing here keeps the document alive
    // for it.
    if (pRoot)
        pRoot->Release();
    pDoc->Release();
    // Covers both an answer without a root and a root the factory did not accept.
    if (!pFeed)
        pError->SetError(&gstComponentDesc, ERR_GGL_XML_ANSWER);
    return pFeed ? static_cast<Feed *>(pFeed->GetOuter()) : nullptr;
}

// What the list operations return when a check refuses the call before any feed is requested.
// ArrayOf turns it into an empty array, whereas the null of a failed FetchFeed becomes a null
// array.
template <class Feed>
Feed *EmptyFeed(PFN_XML_FACTORY pfnFactory)
{
    return NewPhotoElement<Feed>(pfnFactory, "feed");
}

/* The album id of an element: its "gphoto:albumid" (a photo), else its "gphoto:id" (an album);
 * empty with 600036 when missing. */
std::u16string AlbumIdOf(CXXmlComplexElement *pElement, CXError *pError)
{
    // The choice depends on whether the "gphoto:albumid" child exists, not on its text. A photo
    // whose album id is present but empty therefore fails with 600036 and does not fall back on
    // "gphoto:id", which for a photo is the photo's own id.
    const char *pszChild = pElement->GetChild(kGphotoAlbumId, 0) ? kGphotoAlbumId : kGphotoId;
    std::u16string id = PhotoChildText(pElement, pszChild);
    if (id.empty())
        pError->SetError(&gstComponentDesc, ERR_PHOTO_NO_ALBUM_ID);
    return id;
}

/* PicasaAlbumUrl and PicasaPhotoUrl: empty with the error set when an id is missing. */
std::u16string AlbumUrl(gglConnexion *pConnexion, CXXmlComplexElement *pElement, CXError *pError)
{
    const std::u16string id = AlbumIdOf(pElement, pError);
    return id.empty() ? id : PhotoServiceUrl(AlbumPath(pConnexion, id.c_str()));
}
std::u16string PhotoUrl(gglConnexion *pConnexion, gglPhoto *pPhoto, CXError *pError)
{
    // The album id is checked first, so a photo lacking both ids reports 600036 and not 600042.
    const std::u16string album = AlbumIdOf(pPhoto, pError);
    if (album.empty())
        return album;
    const std::u16string photo = PhotoChildText(pPhoto, kGphotoId);
    if (photo.empty()) {
        pError->SetError(&gstComponentDesc, ERR_PHOTO_NO_PHOTO_ID);
        return photo;
    }
    return PhotoServiceUrl(PhotoPath(pConnexion, album.c_str(), photo.c_str()));
}

// The old photos are replaced only once the new feed has arrived and been bound, so a failed load
// leaves them in place. The album is passed as the owner of the feed, and the feed's one reference
// goes to ReplacePhotoFeed, which is why it is not released here.
int LoadAlbumPhotos(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglAlbum *pAlbum)
{
    const std::u16string url = AlbumUrl(pConnexion, pAlbum, pError);
    if (url.empty())
        return 0;
    CXHttpRequest request(PHOTO_SERVICE, url.c_str(), MIME_CODE_ATOM);
    CXPhotoFeed *pFeed = FetchFeed<CXPhotoFeed>(pConnexion, pCall, pError, request, PhotoFeedFactory, pAlbum);
    if (!pFeed)
        return 0;
    pAlbum->ReplacePhotoFeed(pFeed);
    return 1;
}

int LoadPhotoComments(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglPhoto *pPhoto)
{
    const std::u16string url = PhotoUrl(pConnexion, pPhoto, pError);
    if (url.empty())
        return 0;
    // The kind is appended to the finished URL by hand, since this request is built with the Atom
    // content code; ListComments, which uses the form code, adds the same parameter with AddParam.
    CXHttpRequest request(PHOTO_SERVICE, (url + u"?kind=comment").c_str(), MIME_CODE_ATOM);
    CXCommentFeed *pFeed = FetchFeed<CXCommentFeed>(pConnexion, pCall, pError, request, CommentFeedFactory, pPhoto);
    if (!pFeed)
        return 0;
    pPhoto->ReplaceCommentFeed(pFeed);
    return 1;
}

// Serves both classes: at most one of the two casts succeeds and that decides the URL and the
// holder of the new feed. An object of another class returns 0 with no error set.
int LoadTags(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, CXXmlComplexElement *pObject)
{
    auto *pAlbum = dynamic_cast<gglAlbum *>(pObject);
    auto *pPhoto = dynamic_cast<gglPhoto *>(pObject);
    if (!pAlbum && !pPhoto)
        return 0;
    const std::u16string url = pAlbum ? AlbumUrl(pConnexion, pAlbum, pError) : PhotoUrl(pConnexion, pPhoto, pError);
    if (url.empty())
        return 0;
    CXHttpRequest request(PHOTO_SERVICE, (url + u"?kind=tag").c_str(), MIME_CODE_ATOM);
    // The owner passed is the object itself, so the feed belongs to the album or photo whose tags
    // it lists.
    CXTagFeed *pFeed = FetchFeed<CXTagFeed>(pConnexion, pCall, pError, request, TagFeedFactory, pObject);
    if (!pFeed)
        return 0;
    if (pAlbum)
        pAlbum->ReplaceTagFeed(pFeed);
    else
        pPhoto->ReplaceTagFeed(pFeed);
    return 1;
}

/* PicasaFetchMedia: the content or thumbnail's "url" fetched into a new image.  An answer that
 * is no picture (another status than 200, a content-coded body, a page under 200: the picture
 * check every fetched picture goes through, PictureAnswer.h) raises the caller's image error
 * and leaves the element's image as it was, or a page would be answered as the loaded image. */
int FetchMedia(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, IXXmlElement *pElement, DWORD dwError)
{
    auto *pMedia = pElement ? dynamic_cast<CXMediaImageElement *>(pElement->GetOuter()) : nullptr;
    if (!pMedia)
        return 0;
    const std::u16string url = PhotoChildText(pMedia, "url");
    // A missing "url" and an empty one are treated alike, before anything is sent.
    if (!pMedia->GetChild("url", 0) || url.empty()) {
        pError->SetError(&gstComponentDesc, dwError);
        return 0;
    }
    // The address is used as the element gives it, without PhotoServiceUrl, which only completes
    // paths built in this file.
    CXHttpRequest request(PHOTO_SERVICE, url.c_str(), MIME_CODE_FORM);
    CXHttpResponse response;
    pConnexion->SendGet(response, request, pCall, pError);
    // A failed send keeps the error it set; dwError is for an answer that arrived but is no
    // picture.
    if (bErrorSet(pError))
        return 0;
    std::string bytes;
    if (!bPictureAnswer(response, &bytes)) {
        pError->SetError(&gstComponentDesc, dwError);
        return 0;
    }
    // A new holder is made instead of filling the present one, because copies of the element may
    // share that one and would change too. Counting references: AddRef makes 1, SetImage makes 2,
    // and the Release below leaves 1, the element's.
    CXPayloadHolder *pImage = new (std::nothrow) CXPayloadHolder();
    if (!pImage)
        return 0;
    pImage->AddRef();
    pImage->SetBytes(bytes.data(), bytes.size());
    pMedia->SetImage(pImage);
    pImage->Release();
    return bErrorSet(pError) ? 0 : 1;
}

IXXmlElement *MediaGroupOf(CXXmlComplexElement *pObject) { return pObject->GetChild(kMediaGroup, 0); }

// Works for an album or a photo, whose class selects the error. The content is looked up and never
// created, so an object without "media:content" fails here and is not given an empty image.
int LoadImage(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, CXXmlComplexElement *pObject)
{
    const bool bAlbum = dynamic_cast<gglAlbum *>(pObject) != nullptr;
    if (!bAlbum && !dynamic_cast<gglPhoto *>(pObject))
        return 0;
    const DWORD dwError = bAlbum ? ERR_PHOTO_ALBUM_IMAGE : ERR_PHOTO_PHOTO_IMAGE;
    IXXmlElement *pGroup = MediaGroupOf(pObject);
    IXXmlElement *pContent = pGroup ? pGroup->GetChild(kMediaContent, 0) : nullptr;
    if (!pContent) {
        pError->SetError(&gstComponentDesc, dwError);
        return 0;
    }
    // Success also proves that the content's outer object is a CXMediaImageElement, which the
    // static_cast below relies on.
    if (!FetchMedia(pConnexion, pCall, pError, pContent, dwError))
        return 0;
    /* A photo whose image was read before keeps the payload it read then: the loaded one
     * replaces it, or the photo would go on showing the old image. */
    if (auto *pPhoto = dynamic_cast<gglPhoto *>(pObject))
        pPhoto->KeepImage(static_cast<CXMediaImageElement *>(pContent->GetOuter())->Image());
    return 1;
}

int LoadThumbnails(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, CXXmlComplexElement *pObject)
{
    const bool bAlbum = dynamic_cast<gglAlbum *>(pObject) != nullptr;
    if (!bAlbum && !dynamic_cast<gglPhoto *>(pObject))
        return 0;
    const DWORD dwError = bAlbum ? ERR_PHOTO_ALBUM_THUMBNAILS : ERR_PHOTO_PHOTO_THUMBNAILS;
    IXXmlElement *pGroup = MediaGroupOf(pObject);
    // The test for a first thumbnail is needed because the loop below would otherwise return 1 for
    // a group that has none.
    if (!pGroup || !pGroup->GetChild(kMediaThumbnail, 0)) {
        pError->SetError(&gstComponentDesc, dwError);
        return 0;
    }
    // Runs until GetChild finds no more. With three thumbnails of which the second fails, the
    // first keeps its new image, the second and third keep what they had, and the result is 0.
    for (int i = 0;; ++i) {
        IXXmlElement *pThumbnail = pGroup->GetChild(kMediaThumbnail, i);
        if (!pThumbnail)
            return 1;
        if (!FetchMedia(pConnexion, pCall, pError, pThumbnail, dwError))
            return 0;
    }
}

/* PicasaLoadDetails for an album: photos, tags, image, thumbnails, stopping at a failure. */
int LoadAlbumDetails(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglAlbum *pAlbum, int64_t nFlags)
{
    // The check is made here although the callers in this file made it too, so the function does
    // not depend on them.
    if (!bReadAllowed(pConnexion, pCall, pError))
        return 0;
    // Each part runs only when its flag is set and all requested parts before it succeeded. If the
    // tags fail, the photos already loaded stay on the album and the image and thumbnails are not
    // requested.
    if ((nFlags & PHOTO_DETAIL_PHOTOS) && !LoadAlbumPhotos(pConnexion, pCall, pError, pAlbum))
        return 0;
    if ((nFlags & PHOTO_DETAIL_TAGS) && !LoadTags(pConnexion, pCall, pError, pAlbum))
        return 0;
    if ((nFlags & PHOTO_DETAIL_IMAGE) && !LoadImage(pConnexion, pCall, pError, pAlbum))
        return 0;
    if ((nFlags & PHOTO_DETAIL_THUMBNAILS) && !LoadThumbnails(pConnexion, pCall, pError, pAlbum))
        return 0;
    return 1;
}

/* GETs the user's album feed (content code 1, no parameter). */
CXAlbumFeed *FetchAlbums(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    CXHttpRequest request(PHOTO_SERVICE, PhotoServiceUrl(UserPath(pConnexion)).c_str(), MIME_CODE_ATOM);
    return FetchFeed<CXAlbumFeed>(pConnexion, pCall, pError, request, AlbumFeedFactory);
}

/* PicasaListPhotos: the album feed when an album id is given, else the user's photos. */
CXPhotoFeed *ListPhotos(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszAlbumId,
                        const WCHAR *pszQuery, int nMaximum)
{
    // Only a null id selects the user's photos; an empty string would be taken as an id.
    // PicasaListAlbumPhotos therefore refuses an empty id before it calls here.
    const std::u16string path = pszAlbumId ? AlbumPath(pConnexion, pszAlbumId) : UserPath(pConnexion);
    CXHttpRequest request(PHOTO_SERVICE, PhotoServiceUrl(path).c_str(), MIME_CODE_FORM);
    // The user's path is the same one FetchAlbums reads, so the kind is what asks for photos
    // there. An album's path needs none.
    if (!pszAlbumId)
        request.AddParam(u"kind", u"photo");
    if (pszQuery && *pszQuery)
        request.AddParam(u"q", pszQuery);
    // Zero or a negative maximum sends no limit, which leaves the number of entries to the
    // service.
    if (nMaximum > 0)
        request.AddIntParam(u"max-results", nMaximum);
    return FetchFeed<CXPhotoFeed>(pConnexion, pCall, pError, request, PhotoFeedFactory);
}

/* PicasaListCommentsPaged (no user or login check of its own). */
CXCommentFeed *ListComments(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const std::u16string &path,
                            int nMaximum)
{
    // The caller chooses the scope through the path: the user's for all comments, a photo's for
    // that photo alone.
    CXHttpRequest request(PHOTO_SERVICE, PhotoServiceUrl(path).c_str(), MIME_CODE_FORM);
    request.AddParam(u"kind", u"comment");
    if (nMaximum > 0)
        request.AddIntParam(u"max-results", nMaximum);
    return FetchFeed<CXCommentFeed>(pConnexion, pCall, pError, request, CommentFeedFactory);
}

} // namespace

// A refused check gives an empty feed, a failed request gives null. With flags set, each album
// costs further requests: one each for photos, tags and image, and one per thumbnail. The feed is
// returned even if an album's details failed, so the caller must look at the error as well.
CXAlbumFeed *PicasaListAlbums(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, int64_t nFlags)
{
    if (!bReadAllowed(pConnexion, pCall, pError))
        return EmptyFeed<CXAlbumFeed>(AlbumFeedFactory);
    CXAlbumFeed *pFeed = FetchAlbums(pConnexion, pCall, pError);
    if (!pFeed || nFlags == 0)
        return pFeed;
    /* A failing album leaves its error set; the later ones then send nothing. */
    for (int i = 0;; ++i) {
        IXXmlElement *pEntry = pFeed->GetChild(kPhotoEntry, i);
        if (!pEntry)
            break;
        if (!bErrorSet(pError))
            LoadAlbumDetails(pConnexion, pCall, pError, static_cast<gglAlbum *>(pEntry->GetOuter()), nFlags);
    }
    return pFeed;
}

// There are four outcomes: an empty album when the read is refused, null when the feed could not
// be fetched, an empty album with the not-found error when nothing matches, and otherwise the
// album itself. The caller owns one reference on whatever is returned.
gglAlbum *PicasaGetAlbum(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszTitle,
                         int64_t nFlags)
{
    gglAlbum *pResult = NewPhotoElement<gglAlbum>(AlbumFactory);
    if (!bReadAllowed(pConnexion, pCall, pError))
        return pResult;
    CXAlbumFeed *pFeed = FetchAlbums(pConnexion, pCall, pError);
    if (!pFeed) {
        if (pResult)
            pResult->Release();
        return nullptr;
    }
    const WCHAR *pszWanted = pszTitle ? pszTitle : u"";
    gglAlbum *pChosen = nullptr;
    // Two full passes: titles first, then Atom ids. A title match on the last album thus wins over
    // an id match on the first. An empty or null title accepts the first entry at once, so it
    // fails only on a feed without albums.
    for (const char *pszChild : {kPhotoTitle, kPhotoAtomId}) {
        for (int i = 0; !pChosen; ++i) {
            IXXmlElement *pEntry = pFeed->GetChild(kPhotoEntry, i);
            if (!pEntry)
                break;
            auto *pAlbum = static_cast<gglAlbum *>(pEntry->GetOuter());
            if (!*pszWanted || bXmlSoftEquals(PhotoChildText(pAlbum, pszChild).c_str(), pszWanted))
                pChosen = pAlbum;
        }
    }
    // The feed still holds the chosen album, so the order counts. The reference is taken first so
    // that the album outlives the feed, and the owner is cleared so that the album does not point
    // to a feed released just below. The empty album made at the start is then no longer needed.
    if (pChosen) {
        pChosen->AddRef();
        pChosen->SetOwner(nullptr);
        if (pResult)
            pResult->Release();
        pResult = pChosen;
    } else {
        pError->SetError(&gstComponentDesc, ERR_GGL_ALBUM_NOT_FOUND, pszWanted);
    }
    pFeed->Release();
    // The details load after the feed is gone, on the detached album. Their result is not
    // returned: a failure shows only in the error, and the album comes back with what was loaded
    // so far.
    if (pChosen && nFlags != 0)
        LoadAlbumDetails(pConnexion, pCall, pError, pChosen, nFlags);
    return pResult;
}

int PicasaLoadAlbumDetails(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglAlbum *pAlbum,
                           int64_t nFlags)
{
    // The user and login checks come before the test for a null album, so their error is reported
    // even then. A null album by itself returns 0 without an error.
    if (!bReadAllowed(pConnexion, pCall, pError) || !pAlbum)
        return 0;
    // Nothing requested counts as success, though a login may have taken place in the check above.
    if (nFlags == 0)
        return 1;
    return LoadAlbumDetails(pConnexion, pCall, pError, pAlbum, nFlags);
}

// The photo's parts run in the order tags, image, thumbnails, comments, and stop at the first
// failure with the earlier parts kept. The album-only PHOTO_DETAIL_PHOTOS is not looked at, and
// flags of 0 fall through to 1.
int PicasaLoadPhotoDetails(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglPhoto *pPhoto,
                           int64_t nFlags)
{
    if (!bReadAllowed(pConnexion, pCall, pError) || !pPhoto)
        return 0;
    if ((nFlags & PHOTO_DETAIL_TAGS) && !LoadTags(pConnexion, pCall, pError, pPhoto))
        return 0;
    if ((nFlags & PHOTO_DETAIL_IMAGE) && !LoadImage(pConnexion, pCall, pError, pPhoto))
        return 0;
    if ((nFlags & PHOTO_DETAIL_THUMBNAILS) && !LoadThumbnails(pConnexion, pCall, pError, pPhoto))
        return 0;
    if ((nFlags & PHOTO_DETAIL_COMMENTS) && !LoadPhotoComments(pConnexion, pCall, pError, pPhoto))
        return 0;
    return 1;
}

CXPhotoFeed *PicasaListUserPhotos(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszQuery,
                                  int nMaximum)
{
    if (!bReadAllowed(pConnexion, pCall, pError))
        return EmptyFeed<CXPhotoFeed>(PhotoFeedFactory);
    // The null album id makes ListPhotos read the user's path with the photo kind.
    return ListPhotos(pConnexion, pCall, pError, nullptr, pszQuery, nMaximum);
}

CXPhotoFeed *PicasaListAlbumPhotos(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError,
                                   const WCHAR *pszAlbumId, const WCHAR *pszQuery, int nMaximum)
{
    if (!bReadAllowed(pConnexion, pCall, pError))
        return EmptyFeed<CXPhotoFeed>(PhotoFeedFactory);
    // Without this test a null id would list the photos of the whole account, and an empty one
    // would build a path with no album in it.
    if (!pszAlbumId || !*pszAlbumId) {
        pError->SetError(&gstComponentDesc, ERR_PHOTO_NO_ALBUM_ID, pszAlbumId ? pszAlbumId : u"");
        return EmptyFeed<CXPhotoFeed>(PhotoFeedFactory);
    }
    return ListPhotos(pConnexion, pCall, pError, pszAlbumId, pszQuery, nMaximum);
}

CXCommentFeed *PicasaListUserComments(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, int nMaximum)
{
    if (!bReadAllowed(pConnexion, pCall, pError))
        return EmptyFeed<CXCommentFeed>(CommentFeedFactory);
    return ListComments(pConnexion, pCall, pError, UserPath(pConnexion), nMaximum);
}

CXCommentFeed *PicasaListPhotoComments(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError,
                                       const WCHAR *pszAlbumId, const WCHAR *pszPhotoId, int nMaximum)
{
    if (!bReadAllowed(pConnexion, pCall, pError))
        return EmptyFeed<CXCommentFeed>(CommentFeedFactory);
    // A photo's path lies under its album's, so comments cannot be asked for without the album id.
    if (!pszAlbumId || !*pszAlbumId) {
        pError->SetError(&gstComponentDesc, ERR_PHOTO_COMMENTS_WITHOUT_ALBUM, u"2");
        return EmptyFeed<CXCommentFeed>(CommentFeedFactory);
    }
    return ListComments(pConnexion, pCall, pError, PhotoPath(pConnexion, pszAlbumId, pszPhotoId ? pszPhotoId : u""),
                        nMaximum);
}

// Reads the narrowest feed the ids allow: both ids give the photo's tags, an album id alone the
// album's, and none the user's. Empty strings count as absent.
CXTagFeed *PicasaListUserTags(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, int nMaximum,
                              const WCHAR *pszAlbumId, const WCHAR *pszPhotoId)
{
    if (!bReadAllowed(pConnexion, pCall, pError))
        return EmptyFeed<CXTagFeed>(TagFeedFactory);
    const bool bAlbum = pszAlbumId && *pszAlbumId;
    const bool bPhoto = pszPhotoId && *pszPhotoId;
    // A photo id alone cannot form a path, so it is refused with 600043 and not widened to the
    // user's tags.
    if (bPhoto && !bAlbum) {
        pError->SetError(&gstComponentDesc, ERR_PHOTO_TAGS_WITHOUT_ALBUM, u"3");
        return EmptyFeed<CXTagFeed>(TagFeedFactory);
    }
    const std::u16string path = bPhoto   ? PhotoPath(pConnexion, pszAlbumId, pszPhotoId)
                                : bAlbum ? AlbumPath(pConnexion, pszAlbumId)
                                         : UserPath(pConnexion);
    CXHttpRequest request(PHOTO_SERVICE, PhotoServiceUrl(path).c_str(), MIME_CODE_FORM);
    request.AddParam(u"kind", u"tag");
    if (nMaximum > 0)
        request.AddIntParam(u"max-results", nMaximum);
    return FetchFeed<CXTagFeed>(pConnexion, pCall, pError, request, TagFeedFactory);
}

int PicasaAddPhoto(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglPhoto *pPhoto)
{
    // Unlike the reads, a write logs in even when the connection has no password, so bReadAllowed
    // is not used. The login is attempted before the photo is tested for null.
    if (!pConnexion || !pConnexion->EnsureLogin(PHOTO_SERVICE, pCall, pError) || !pPhoto)
        return 0;
    CXPhotoCallScope scope(pCall);
    // Only a new photo gets an upload change. One that is not new sends just the changes already
    // queued on it.
    if (pPhoto->IsNew()) {
        CXPendingChange *pUpload = new (std::nothrow) CXPhotoUploadChange(pPhoto, pPhoto);
        if (pUpload) {
            // The local reference is released right after the change is queued, so from here on
            // the change lives by the queue's reference.
            pPhoto->PendingChanges().Add(pUpload, true);
            pUpload->Release();
        }
    }
    // The queued changes are sent here, the upload among them; success is read from the error
    // object afterwards.
    pPhoto->PendingChanges().Execute(pConnexion, pCall, pError);
    return bErrorSet(pError) ? 0 : 1;
}

// Sends what has been queued on the album and queues nothing itself. As in PicasaAddPhoto, the
// login comes first and the error object gives the result.
int PicasaCommitAlbum(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglAlbum *pAlbum)
{
    if (!pConnexion || !pConnexion->EnsureLogin(PHOTO_SERVICE, pCall, pError) || !pAlbum)
        return 0;
    CXPhotoCallScope scope(pCall);
    pAlbum->PendingChanges().Execute(pConnexion, pCall, pError);
    return bErrorSet(pError) ? 0 : 1;
}

// Takes the whole frame and not just the call interface, because DeleteBoundObject needs it. The
// frame may be null, and the login and the scope then get a null call. The object is tested before
// the login here, so a null one causes no request.
int PicasaDeleteObject(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, CXXmlComplexElement *pObject)
{
    if (!pConnexion || !pObject)
        return 0;
    if (!pConnexion->EnsureLogin(PHOTO_SERVICE, pFrame ? pFrame->pCall : nullptr, pError))
        return 0;
    CXPhotoCallScope scope(pFrame ? pFrame->pCall : nullptr);
    DeleteBoundObject(pConnexion, pFrame, pError, pObject);
    return bErrorSet(pError) ? 0 : 1;
}

/* ---- The language functions ------------------------------------------------------------------ */

namespace {

/* The machine's array of a feed's entries (null for no feed); the feed is let go. */
IXVmArray *ArrayOf(CXXmlComplexElement *pFeed, int nType, IXVmCall *pCall, CXError *pError)
{
    // Null means the fetch failed and gives a null array. A feed that was read but has no entry
    // list gives an empty array instead, so the program can tell the two apart.
    if (!pFeed)
        return nullptr;
    CXXmlElementList *pEntries = pFeed->FindChild(kPhotoEntry);
    IXVmArray *pArray = pEntries ? VmNewObjectArrayFrom(pEntries, dwGglTypeId(nType), pCall, pError)
                                 : VmNewObjectArray(pCall, pError, dwGglTypeId(nType));
    // The feed goes only after the array was built from its entries, since the list belongs to it.
    // The call also consumes the caller's reference, so the lists passed in below need no further
    // release.
    pFeed->Release();
    return pArray;
}

} // namespace

// Arrays and objects go to pResult, numbers to nResult. A listing or loading operation without a
// connection still returns true and leaves the result as it was; the commit, add and delete
// operations return false when the connection or the object is missing.
bool bRunPhotoOperation(STGglOpCall *pCall)
{
    if (!pCall)
        return false;
    CXError *pError = static_cast<CXError *>(pCall->pError);
    gglConnexion *pConnexion = ConnexionArg(pCall->pObject);
    IXVmCall *pVm = pCall->pCall;
    STGglArg *a = pCall->aArgs;
    switch (pCall->eOp) {
    case GGLOP_PicasaListAlbums:
        if (pConnexion)
            pCall->pResult = ArrayOf(PicasaListAlbums(pConnexion, pVm, pError, a[0].n64), GGLT_ALBUM, pVm, pError);
        return true;
    case GGLOP_PicasaGetAlbum:
        // The cast picks the language object base explicitly, so that pResult receives the address
        // of that part of the album and not of another base. The reference returned by
        // PicasaGetAlbum passes to the machine.
        if (pConnexion)
            pCall->pResult = static_cast<CXLanguageObjectBase *>(
                PicasaGetAlbum(pConnexion, pVm, pError, TextArg(a[0]), a[1].n64));
        return true;
    case GGLOP_PicasaLoadAlbumDetails:
        // An argument that yields no album arrives as null, and PicasaLoadAlbumDetails answers 0
        // for it.
        if (pConnexion)
            pCall->nResult = PicasaLoadAlbumDetails(pConnexion, pVm, pError, ObjectArg<gglAlbum>(a[0]), a[1].n64);
        return true;
    case GGLOP_PicasaLoadPhotoDetails:
        if (pConnexion)
            pCall->nResult = PicasaLoadPhotoDetails(pConnexion, pVm, pError, ObjectArg<gglPhoto>(a[0]), a[1].n64);
        return true;
    case GGLOP_PicasaListUserPhotos:
        if (pConnexion)
            pCall->pResult =
                ArrayOf(PicasaListUserPhotos(pConnexion, pVm, pError, TextArg(a[0]), a[1].n32), GGLT_PHOTO, pVm, pError);
        return true;
    case GGLOP_PicasaListAlbumPhotos:
        if (pConnexion)
            pCall->pResult = ArrayOf(PicasaListAlbumPhotos(pConnexion, pVm, pError, TextArg(a[0]), TextArg(a[1]), a[2].n32),
                                     GGLT_PHOTO, pVm, pError);
        return true;
    case GGLOP_PicasaListUserComments:
        if (pConnexion)
            pCall->pResult =
                ArrayOf(PicasaListUserComments(pConnexion, pVm, pError, a[0].n32), GGLT_COMMENTAIRE, pVm, pError);
        return true;
    case GGLOP_PicasaListPhotoComments:
        if (pConnexion)
            pCall->pResult = ArrayOf(PicasaListPhotoComments(pConnexion, pVm, pError, TextArg(a[0]), TextArg(a[1]), a[2].n32),
                                     GGLT_COMMENTAIRE, pVm, pError);
        return true;
    case GGLOP_PicasaListUserTags:
        // The maximum is the first argument here and the ids follow, whereas the comments of a
        // photo take the ids first.
        if (pConnexion)
            pCall->pResult = ArrayOf(PicasaListUserTags(pConnexion, pVm, pError, a[0].n32, TextArg(a[1]), TextArg(a[2])),
                                     GGLT_TAG, pVm, pError);
        return true;
    case GGLOP_PicasaCommitAlbum:
    // Commit and delete share the argument checks. The delete is given the frame where the commit
    // takes only the call interface.
    case GGLOP_PicasaDeleteAlbum: {
        gglAlbum *pAlbum = ObjectArg<gglAlbum>(a[0]);
        if (!pConnexion || !pAlbum)
            return false;
        pCall->nResult = pCall->eOp == GGLOP_PicasaCommitAlbum ? PicasaCommitAlbum(pConnexion, pVm, pError, pAlbum)
                                                               : PicasaDeleteObject(pConnexion, pCall->pFrame, pError, pAlbum);
        return true;
    }
    case GGLOP_PicasaAddPhoto:
    // Same pairing for photos: both need a bound photo, and only the operation code decides
    // between upload and delete.
    case GGLOP_PicasaDeletePhoto: {
        gglPhoto *pPhoto = ObjectArg<gglPhoto>(a[0]);
        if (!pConnexion || !pPhoto)
            return false;
        pCall->nResult = pCall->eOp == GGLOP_PicasaAddPhoto ? PicasaAddPhoto(pConnexion, pVm, pError, pPhoto)
                                                            : PicasaDeleteObject(pConnexion, pCall->pFrame, pError, pPhoto);
        return true;
    }
    default:
        return false;
    }
}
