/*
 * The photo albums client: the operations behind the photo functions of the language, over the
 * photo feeds of the service whose base URL is the setting "BaseUrl5" (HTTPS).  The user of the
 * read paths is the connection's e-mail address; the reads log in only when the connection has
 * a password, so a public album can be read without an account.  Writes (adding a photo,
 * committing an album, deleting) always log in.
 *
 * Ids and the e-mail address are percent-encoded as path segments: a "/", "?" or "#" in one of
 * them cannot change which resource is asked for.  URLs that come from answers (content and
 * thumbnail URLs, links) carry the login token only under the connection's host rule.
 *
 * The listings hand back a feed with one reference: a new empty feed for "an empty result"
 * (no user, a refused argument, a failed login), null when the request or its answer failed.
 */
#ifndef KP_ONLINE_PHOTOCLIENT_H
#define KP_ONLINE_PHOTOCLIENT_H

#include "Connexion.h"
#include "PhotoElements.h"

#include <cstdint>

/* The detail flags of the album and photo loaders. */
enum : int64_t {
    PHOTO_DETAIL_PHOTOS = 0x1,
    PHOTO_DETAIL_COMMENTS = 0x2,
    PHOTO_DETAIL_TAGS = 0x4,
    PHOTO_DETAIL_IMAGE = 0x8,
    PHOTO_DETAIL_THUMBNAILS = 0x10,
};

CXAlbumFeed *PicasaListAlbums(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, int64_t nFlags);
/* The album of that title (or Atom id; the first one for an empty title), its details loaded;
 * a new empty album with 600035 when there is none.  Null only when the request failed. */
gglAlbum *PicasaGetAlbum(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszTitle,
                         int64_t nFlags);
int PicasaLoadAlbumDetails(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglAlbum *pAlbum,
                           int64_t nFlags);
int PicasaLoadPhotoDetails(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglPhoto *pPhoto,
                           int64_t nFlags);
CXPhotoFeed *PicasaListUserPhotos(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszQuery,
                                  int nMaximum);
CXPhotoFeed *PicasaListAlbumPhotos(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError,
                                   const WCHAR *pszAlbumId, const WCHAR *pszQuery, int nMaximum);
CXCommentFeed *PicasaListUserComments(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, int nMaximum);
CXCommentFeed *PicasaListPhotoComments(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError,
                                       const WCHAR *pszAlbumId, const WCHAR *pszPhotoId, int nMaximum);
CXTagFeed *PicasaListUserTags(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, int nMaximum,
                              const WCHAR *pszAlbumId, const WCHAR *pszPhotoId);
/* Uploads a photo that is not on the server (to the default album), then sends what was queued
 * on it.  1 when the error is clear afterwards. */
int PicasaAddPhoto(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglPhoto *pPhoto);
int PicasaCommitAlbum(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglAlbum *pAlbum);
/* Deletes an album or a photo from the service (600028 for one never sent). */
int PicasaDeleteObject(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, CXXmlComplexElement *pObject);

/* The operations behind functions 10, 11, 19, 73, 74, 78, 79 and the album and photo overloads
 * of 17 and 18; false for any other (and for 17 and 18 when the object is of another type). */
struct STGglOpCall;
bool bRunPhotoOperation(STGglOpCall *pCall);

#endif /* KP_ONLINE_PHOTOCLIENT_H */
