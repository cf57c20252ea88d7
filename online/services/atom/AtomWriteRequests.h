/*
 * The Atom write requests that queued changes send (see AtomWriteRequests.cpp), declared with
 * the changes in XmlPendingChanges.h, and the seam through which the photo class hands the
 * upload its image.
 */
#ifndef KP_ONLINE_ATOMWRITEREQUESTS_H
#define KP_ONLINE_ATOMWRITEREQUESTS_H

#include "XmlPendingChanges.h"

class CXPayloadHolder;

/* The album paths of photo uploads, on the photo service's host. */
#define ATOM_UPLOAD_DEFAULT_PATH u"/data/feed/api/user/default/albumid/default"
#define ATOM_UPLOAD_ALBUM_PATH u"/data/feed/api/user/default/albumid/"

/* The image of a photo to upload, with a reference for the caller (null: none). */
typedef CXPayloadHolder *(*PFN_ATOM_PHOTO_IMAGE)(CXXmlComplexElement *pPhoto);
void SetAtomPhotoImageSource(PFN_ATOM_PHOTO_IMAGE pfn);

#endif /* KP_ONLINE_ATOMWRITEREQUESTS_H */
