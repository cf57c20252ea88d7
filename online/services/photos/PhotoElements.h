/*
 * The photo service's entries and feeds: albums (gglAlbum), photos (gglPhoto), comments on a
 * photo (gglCommentaire) and keyword tags of an album or a photo (gglTag), and the four feeds
 * that hold them while an answer is read or while an album or a photo keeps its photos,
 * comments and tags.
 *
 * Where changes go.  A new album queues its insert at the user's album feed when a property is
 * first set; a loaded one its own update and delete.  A photo put into an album's photo array
 * becomes an upload queued on the album; a tag put into an album's tags an insert at the front
 * of the album's queue (so it goes before the uploads); a comment or tag put into a photo an
 * insert under the photo.  A loaded photo's update goes onto its album's queue when it sits in
 * an album's photo feed, else onto its own: its feed's queue is run by nothing, and the change
 * would be lost there.  A photo that has no "id" is not on the server: its setters queue
 * nothing, it is uploaded by adding it or by committing the album it was put into.
 *
 * A photo deleted on its own queues the delete ("If-Match: *") on its own queue and on its
 * album's; once the delete has gone out, the album's copy is replaced by a no-op change, so a
 * later commit of the album sends nothing for it, and the album's links are read again.
 *
 * The image of a photo is a payload of its own, or the one of its media content; a copy of a
 * photo shares it (the bytes are never copied).
 */
#ifndef KP_ONLINE_PHOTOELEMENTS_H
#define KP_ONLINE_PHOTOELEMENTS_H

#include "GglAuteur.h"
#include "GglTypeNames.h"
#include "MediaElements.h"
#include "PayloadHolder.h"
#include "XmlArrayAdapter.h"
#include "XmlBoundObject.h"
#include "XmlLanguageElement.h"

#include <string>

/* The photo classes' service index (their login token). */
enum : int { PHOTO_SERVICE = 5 };

/* The class-record positions of the eight classes. */
enum : int {
    XMLCLASS_ALBUM_FEED = 97,
    XMLCLASS_ALBUM = 98,
    XMLCLASS_PHOTO_FEED = 99,
    XMLCLASS_PHOTO = 100,
    XMLCLASS_COMMENTAIRE = 105,
    XMLCLASS_TAG = 106,
    XMLCLASS_TAG_FEED = 107,
    XMLCLASS_COMMENT_FEED = 108,
};

/* The change that does nothing (it stands in for a delete already sent). */
enum : int { PENDING_NOTHING = 8 };

/* The children the properties and the client read. */
inline constexpr char kPhotoEntry[] = "entry";
inline constexpr char kPhotoAtomId[] = "id";
inline constexpr char kPhotoTitle[] = "title";
inline constexpr char kPhotoSummary[] = "summary";
inline constexpr char kPhotoUpdated[] = "updated";
inline constexpr char kPhotoContent[] = "content";
inline constexpr char kPhotoAuthor[] = "author";
inline constexpr char kGphotoId[] = "gphoto:id";
inline constexpr char kGphotoAlbumId[] = "gphoto:albumid";
inline constexpr char kGphotoAccess[] = "gphoto:access";
inline constexpr char kGphotoLocation[] = "gphoto:location";
inline constexpr char kGphotoTimestamp[] = "gphoto:timestamp";
inline constexpr char kGphotoNumPhotos[] = "gphoto:numphotos";
inline constexpr char kGphotoNumRemaining[] = "gphoto:numphotosremaining";
inline constexpr char kGphotoBytesUsed[] = "gphoto:bytesUsed";
inline constexpr char kGphotoCommenting[] = "gphoto:commentingEnabled";
inline constexpr char kGphotoWidth[] = "gphoto:width";
inline constexpr char kGphotoHeight[] = "gphoto:height";
inline constexpr char kGphotoSize[] = "gphoto:size";
inline constexpr char kGphotoChecksum[] = "gphoto:checksum";
inline constexpr char kGphotoCommentCount[] = "gphoto:commentCount";
inline constexpr char kMediaGroup[] = "media:group";
inline constexpr char kExifTags[] = "exif:tags";

class gglAlbum;
class gglPhoto;

class CXNoOpChange final : public CXPendingChange {
public:
    CXNoOpChange() : CXPendingChange(PENDING_NOTHING, nullptr, nullptr, 0) {}
    CXPendingChange *Retarget(CXXmlComplexElement *, CXXmlComplexElement *) override;
    int HasNestedChanges() override { return 0; }
    int Run(gglConnexion *, IXVmCall *, CXError *) override { return 1; }
};

/* A feed: its one row is "entry", made as the class's entries. */
class CXPhotoServiceFeed : public CXXmlComplexElement {
public:
    CXPhotoServiceFeed(const gstChildDef *pRows, int nClassSlot, int nService, bool bForwardInserts);
    int GetServiceIndex() override { return m_nService; }
    int ClassSlot() const override { return m_nClassSlot; }
    /* The photo, comment and tag feeds hand an inserted entry to their owner. */
    CXXmlComplexElement *QueueInsert(IXXmlElement *pChild) override;

private:
    int m_nClassSlot;
    int m_nService;
    bool m_bForwardInserts;
};

class CXAlbumFeed final : public CXPhotoServiceFeed {
public:
    CXAlbumFeed();
    PFN_XML_FACTORY GetFactory() const override;
};
class CXPhotoFeed final : public CXPhotoServiceFeed {
public:
    CXPhotoFeed();
    PFN_XML_FACTORY GetFactory() const override;
};
class CXCommentFeed final : public CXPhotoServiceFeed {
public:
    CXCommentFeed();
    PFN_XML_FACTORY GetFactory() const override;
};
class CXTagFeed final : public CXPhotoServiceFeed {
public:
    CXTagFeed();
    PFN_XML_FACTORY GetFactory() const override;
};

/* Holds one feed of a class, owned by the holder; replaced as a whole. */
template <class Feed>
class CXHeldFeed {
public:
    ~CXHeldFeed() { Replace(nullptr, nullptr); }
    Feed *Get() const { return m_pFeed; }
    /* Takes over one reference on the feed; the holder becomes its owner. */
    void Replace(Feed *pFeed, CXXmlComplexElement *pHolder)
    {
        if (m_pFeed && m_pFeed != pFeed) {
            m_pFeed->SetOwner(nullptr);
            m_pFeed->MarkLetGo();
            m_pFeed->Release();
        }
        m_pFeed = pFeed;
        if (m_pFeed)
            m_pFeed->SetOwner(pHolder);
    }
    /* The other holder's feed cloned under this holder (none when it has none). */
    void CloneFrom(const CXHeldFeed &other, CXXmlComplexElement *pHolder)
    {
        Feed *pClone = nullptr;
        if (other.m_pFeed) {
            IXXmlElement *p = other.m_pFeed->CloneInto(pHolder);
            pClone = p ? static_cast<Feed *>(p->GetOuter()) : nullptr;
        }
        Replace(pClone, pHolder);
    }

private:
    Feed *m_pFeed = nullptr;
};

class gglAlbum final : public CXXmlBoundEntry, public CXXmlLanguageParts {
public:
    gglAlbum();
    ~gglAlbum() override;
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return PHOTO_SERVICE; }
    int ClassSlot() const override { return XMLCLASS_ALBUM; }
    DWORD Size() const override { return sizeof(gglAlbum); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_ALBUM); }
    int IsNew() override { return GetChild(kPhotoAtomId, 0) ? 0 : 1; }

    /* A photo becomes an upload at the end of the queue; anything else an insert at its
     * front. */
    CXXmlComplexElement *QueueInsert(IXXmlElement *pChild) override;
    int BeforeInsert(CXError *pError) override;
    void AfterDelete(const CXHttpResponse *, gglConnexion *) override {}
    void OwnFeedUrl(CXSharedString *pUrl) override;
    /* An answer carries no photos or tags: the loaded ones stay. */
    void ReloadFrom(CXXmlComplexElement *pAnswer) override { CXXmlComplexElement::CopyFrom(pAnswer); }
    void CopyFrom(CXXmlComplexElement *pOther) override;
    void Clear() override;

    CXPhotoFeed *PhotoFeed() const { return m_photos.Get(); }
    CXTagFeed *TagFeed() const { return m_tags.Get(); }
    /* Take over one reference on the feed (null: an empty feed). */
    void ReplacePhotoFeed(CXPhotoFeed *pFeed);
    void ReplaceTagFeed(CXTagFeed *pFeed);

private:
    CXHeldFeed<CXPhotoFeed> m_photos;
    CXHeldFeed<CXTagFeed> m_tags;
};

class gglPhoto final : public CXXmlBoundObject, public CXXmlLanguageParts {
public:
    gglPhoto();
    ~gglPhoto() override;
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return PHOTO_SERVICE; }
    int ClassSlot() const override { return XMLCLASS_PHOTO; }
    DWORD Size() const override { return sizeof(gglPhoto); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_PHOTO); }
    int IsNew() override { return GetChild(kPhotoAtomId, 0) ? 0 : 1; }

    /* A comment or tag put into the photo: an insert under the photo, at the end. */
    CXXmlComplexElement *QueueInsert(IXXmlElement *pChild) override;
    /* Nothing while the photo is not on the server; else its update, on its album's queue
     * when it sits in one, else on its own. */
    CXXmlComplexElement *QueueSave() override;
    CXXmlComplexElement *QueueDelete() override;
    CXXmlComplexElement *OwningEntry() override { return Album(); }
    int BeforeInsert(CXError *pError) override;
    void ParseCreatedAnswer(const CXHttpResponse *pResponse, gglConnexion *pConnexion) override;
    void AfterDelete(const CXHttpResponse *pResponse, gglConnexion *pConnexion) override;
    void ReloadFrom(CXXmlComplexElement *pAnswer) override { CXXmlComplexElement::CopyFrom(pAnswer); }
    void CopyFrom(CXXmlComplexElement *pOther) override;

    /* The album whose photo feed holds the photo, or none. */
    gglAlbum *Album() const;
    /* The photo's own URL on the service (its comments and tags are posted there). */
    void GetUrl(CXSharedString *pUrl);

    /* The photo's tags and comments, made empty when first asked for (a photo of a listing
     * mostly never has them read); null only when memory runs out. */
    CXTagFeed *TagFeed();
    CXCommentFeed *CommentFeed();
    void ReplaceTagFeed(CXTagFeed *pFeed);
    void ReplaceCommentFeed(CXCommentFeed *pFeed);

    /* The image: the photo's own payload, else its media content's (which it then keeps), else
     * a new empty one that is not kept.  One reference for the caller; null only when memory
     * runs out. */
    CXPayloadHolder *GetImage();
    /* Keeps the payload (a reference taken), gives it to the media content when the photo has
     * a media group, and queues the photo's update. */
    void SetImage(CXPayloadHolder *pImage);
    /* Keeps the payload as the photo's own (a reference taken; null keeps none), queueing
     * nothing: a freshly loaded image. */
    void KeepImage(CXPayloadHolder *pImage);

private:

    CXHeldFeed<CXTagFeed> m_tags;
    CXHeldFeed<CXCommentFeed> m_comments;
    CXPayloadHolder *m_pImage = nullptr;
};

/* A comment or a tag: an entry under a photo (or, for tags, an album). */
class CXPhotoChildEntry : public CXXmlBoundObject, public CXXmlLanguageParts {
public:
    CXPhotoChildEntry(const gstChildDef *pRows, DWORD nRows, const char *pszKindTerm);
    int GetServiceIndex() override { return PHOTO_SERVICE; }
    CXXmlComplexElement *OwningEntry() override;
    /* A loaded comment or tag that changed: its update on the photo's (or album's) list, which
     * that object's commit sends; a new one: the insert its feed's owner queues. */
    CXXmlComplexElement *QueueSave() override;
    int BeforeInsert(CXError *pError) override;
    void ParseCreatedAnswer(const CXHttpResponse *pResponse, gglConnexion *pConnexion) override;
    void AfterDelete(const CXHttpResponse *pResponse, gglConnexion *pConnexion) override;

private:
    const char *m_pszKindTerm;
};

class gglCommentaire final : public CXPhotoChildEntry {
public:
    gglCommentaire();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_COMMENTAIRE; }
    DWORD Size() const override { return sizeof(gglCommentaire); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_COMMENTAIRE); }
};

class gglTag final : public CXPhotoChildEntry {
public:
    gglTag();
    PFN_XML_FACTORY GetFactory() const override;
    int ClassSlot() const override { return XMLCLASS_TAG; }
    DWORD Size() const override { return sizeof(gglTag); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_TAG); }
};

IXXmlElement *AlbumFeedFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *PhotoFeedFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *CommentFeedFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *TagFeedFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *AlbumFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *PhotoFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *CommentaireFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *TagFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);

/* A new element of class T (unbound, no owner), one reference for the caller. */
template <class T>
T *NewPhotoElement(PFN_XML_FACTORY pfnFactory, const char *pszName = kPhotoEntry)
{
    IXXmlElement *p = pfnFactory(nullptr, XMLKIND_ELEMENT, nullptr, pszName);
    return p ? static_cast<T *>(p->GetOuter()) : nullptr;
}

/* The array views of the feeds' entries. */
using CXPhotoArray = CXXmlArrayAdapter<gglPhoto, GGLT_PHOTO, kPhotoEntry>;
using CXTagArray = CXXmlArrayAdapter<gglTag, GGLT_TAG, kPhotoEntry>;
using CXCommentaireArray = CXXmlArrayAdapter<gglCommentaire, GGLT_COMMENTAIRE, kPhotoEntry>;

/* The machine's call interface of the photo operation that runs now: the link reloads that
 * answers lead to send through it.  Set for the length of an operation (nested scopes keep the
 * outer one's afterwards). */
class CXPhotoCallScope {
public:
    explicit CXPhotoCallScope(IXVmCall *pCall);
    ~CXPhotoCallScope();
    CXPhotoCallScope(const CXPhotoCallScope &) = delete;
    CXPhotoCallScope &operator=(const CXPhotoCallScope &) = delete;

private:
    IXVmCall *m_pOuter;
};

/* The photo service's base URL ("BaseUrl5") followed by a path (empty when not configured). */
std::u16string PhotoServiceUrl(const std::u16string &path);
/* A text percent-encoded as one path segment (UTF-8; unreserved characters and "@" stay, but
 * a segment of only "." or ".." has its dots encoded). */
std::u16string PhotoPathSegment(const WCHAR *pszText);
/* The text of a child (empty when missing). */
std::u16string PhotoChildText(CXXmlComplexElement *pElement, const char *pszName);

#endif /* KP_ONLINE_PHOTOELEMENTS_H */
