/*
 * The photo service's entries and feeds (see PhotoElements.h): registries in the service's row
 * order, where each change is queued, the kind categories of new entries, the photo's URL and
 * image, and the copy rules.
 */
#include "PhotoElements.h"

#include "AtomWriteRequests.h"
#include "Connexion.h"
#include "ConnexionSettings.h"
#include "GglDesc.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "XmlNamespaces.h"

#include <new>
#include <string>
#include <vector>

namespace {

// E only shortens the child tables below, where every row describes an element.
constexpr DWORD E = XMLKIND_ELEMENT;

// The row count is deduced from the array type, so a row added to a table is counted without
// touching a constructor. A plain pointer does not compile here, which rules out a wrong count.
template <size_t N> constexpr DWORD Rows(const gstChildDef (&)[N]) { return DWORD(N); }

// The four feed tables share the same child name and differ only in the factory, so the class made
// for an entry depends on the feed that holds it. Each must keep exactly one row: the
// CXPhotoServiceFeed constructor hands its base a fixed count of 1, and a second row would be
// ignored.
const gstChildDef kAlbumFeedRows[] = {{kPhotoEntry, AlbumFactory, E}};
const gstChildDef kPhotoFeedRows[] = {{kPhotoEntry, PhotoFactory, E}};
const gstChildDef kCommentFeedRows[] = {{kPhotoEntry, CommentaireFactory, E}};
const gstChildDef kTagFeedRows[] = {{kPhotoEntry, TagFactory, E}};

// The factory of a row decides the value type of the child. The timestamp and the used bytes take
// the 64-bit factory, so that values above 2147483647 fit; the photo counts take the plain integer
// one.
const gstChildDef kAlbumRows[] = {
    {"id", XmlStringFactory, E},
    {"updated", XmlDateTimeFactory, E},
    {"category", XmlCategoryFactory, E},
    {"title", XmlTextConstructFactory, E},
    {"summary", XmlTextConstructFactory, E},
    {"link", XmlLinkFactory, E},
    {"author", XmlAuteurFactory, E},
    {"gphoto:id", XmlStringFactory, E},
    {"gphoto:name", XmlStringFactory, E},
    {"gphoto:location", XmlStringFactory, E},
    {"gphoto:access", XmlStringFactory, E},
    {"gphoto:timestamp", XmlInt64Factory, E},
    {"gphoto:numphotos", XmlIntegerFactory, E},
    {"gphoto:numphotosremaining", XmlIntegerFactory, E},
    {"gphoto:bytesUsed", XmlInt64Factory, E},
    {"gphoto:user", XmlStringFactory, E},
    {"gphoto:nickname", XmlStringFactory, E},
    {"gphoto:commentingEnabled", XmlBooleanFactory, E},
    {"media:group", GroupeMediaFactory, E},
};

// The media group row matters beyond parsing: GetImage looks there for an image when none was set
// on the photo, and SetImage writes the new image through to it.
const gstChildDef kPhotoRows[] = {
    {"id", XmlStringFactory, E},
    {"updated", XmlDateTimeFactory, E},
    {"category", XmlCategoryFactory, E},
    {"title", XmlTextConstructFactory, E},
    {"summary", XmlTextConstructFactory, E},
    {"content", XmlContentFactory, E},
    {"gphoto:access", XmlStringFactory, E},
    {"link", XmlLinkFactory, E},
    {"author", XmlAuteurFactory, E},
    {"gphoto:id", XmlStringFactory, E},
    {"gphoto:version", XmlStringFactory, E},
    {"gphoto:position", XmlRealFactory, E},
    {"gphoto:albumid", XmlStringFactory, E},
    {"gphoto:width", XmlIntegerFactory, E},
    {"gphoto:height", XmlIntegerFactory, E},
    {"gphoto:size", XmlIntegerFactory, E},
    {"gphoto:client", XmlStringFactory, E},
    {"gphoto:checksum", XmlStringFactory, E},
    {"gphoto:timestamp", XmlInt64Factory, E},
    {"gphoto:commentingEnabled", XmlBooleanFactory, E},
    {"gphoto:commentCount", XmlIntegerFactory, E},
    {"media:group", GroupeMediaFactory, E},
    {"exif:tags", TagExifFactory, E},
};

const gstChildDef kCommentRows[] = {
    {"id", XmlStringFactory, E},      {"title", XmlTextConstructFactory, E}, {"category", XmlCategoryFactory, E},
    {"updated", XmlDateTimeFactory, E}, {"link", XmlLinkFactory, E},        {"author", XmlAuteurFactory, E},
    {"content", XmlContentFactory, E},
};

const gstChildDef kTagRows[] = {
    {"id", XmlStringFactory, E},        {"title", XmlTextConstructFactory, E}, {"category", XmlCategoryFactory, E},
    {"updated", XmlDateTimeFactory, E}, {"link", XmlLinkFactory, E},        {"author", XmlAuteurFactory, E},
};

#define PHOTO_ALBUMS_PATH u"/data/feed/api/user/default"

/* Queues a change on a list (at its front or end); the creator's reference is dropped. */
void Queue(CXPendingChangeList &list, CXPendingChange *pChange, bool bAtFront = false)
{
    // The callers create changes with a non-throwing new, so null means there was no memory. The
    // change is then left out silently, and the caller still returns its element as if it had been
    // queued.
    if (!pChange)
        return;
    list.Add(pChange, bAtFront);
    pChange->Release();
}

// Widens byte by byte without decoding UTF-8, so it suits ASCII text such as the namespace URIs
// and kind names passed here. Null gives an empty string.
std::u16string Widen(const char *psz)
{
    std::u16string out;
    // The cast to unsigned char prevents sign extension: where char is signed, byte 0xE9 would
    // otherwise become 0xFFE9 instead of 0x00E9.
    for (; psz && *psz; ++psz)
        out += char16_t(static_cast<unsigned char>(*psz));
    return out;
}

/* Writes the kind category of a new entry: scheme the GData kind URI, term the photo service's
 * URI with the fragment of the kind ("album", "photo", "comment", "tag").  Both come from the
 * namespace table, so the host of the standard is written in one place. */
int WriteKindCategory(CXXmlComplexElement *pEntry, const char *pszKind)
{
    const std::u16string scheme = Widen(gastXmlNamespaces[XMLNS_GD].pszUri) + u"#kind";
    const std::u16string term = Widen(gastXmlNamespaces[XMLNS_GPHOTO].pszUri) + u"#" + Widen(pszKind);
    IXXmlElement *pCategory = nullptr;
    // Looks for a category that already has the kind scheme, so that a second attempt to send the
    // same entry rewrites it instead of adding another. Categories with other schemes are passed
    // over and keep their values. The loop ends at the first match or when GetChild has no more
    // children.
    for (int i = 0; !pCategory; ++i) {
        IXXmlElement *p = pEntry->GetChild("category", i);
        if (!p)
            break;
        if (bXmlSoftEquals(PhotoChildText(p->GetOuter(), "scheme").c_str(), scheme.c_str()))
            pCategory = p;
    }
    if (!pCategory)
        pCategory = pEntry->CreateChild("category");
    CXXmlComplexElement *pOuter = pCategory ? pCategory->GetOuter() : nullptr;
    if (!pOuter)
        return 0;
    // Success needs both texts. When the scheme cannot be set, the term is not tried, and the
    // BeforeInsert methods pass the 0 on to their caller.
    return pOuter->SetChildText("scheme", scheme.c_str()) && pOuter->SetChildText("term", term.c_str()) ? 1 : 0;
}

/* The entry that holds a feed: the feed's owner, when it is of the class. */
template <class Holder>
Holder *HolderOf(CXXmlComplexElement *pEntry)
{
    CXXmlComplexElement *pFeed = pEntry ? pEntry->Owner() : nullptr;
    return pFeed ? dynamic_cast<Holder *>(pFeed->Owner()) : nullptr;
}

// The language call in progress on this thread. Hooks such as ParseCreatedAnswer and AfterDelete
// get only the answer and the connection, so ReloadLinks takes the call from here. It is set by
// CXPhotoCallScope; while it is null, links are not reloaded.
thread_local IXVmCall *gpPhotoCall = nullptr;

/* Reads an entry's links again from its "self" link (errors there stay silent: the change
 * that led here has gone out). */
void ReloadLinks(gglConnexion *pConnexion, CXXmlComplexElement *pEntry)
{
    if (!pConnexion || !pEntry || !gpPhotoCall)
        return;
    CXError local(&gstComponentDesc);
    RefreshLinksFromSelf(pConnexion, gpPhotoCall, &local, pEntry);
}

// Registered by the gglPhoto constructor as the image source of the Atom upload. The holder comes
// from GetImage with a reference that the receiver must release; null means the element is not a
// photo or there was no memory for an empty holder.
CXPayloadHolder *PhotoImageForUpload(CXXmlComplexElement *pPhoto)
{
    auto *p = dynamic_cast<gglPhoto *>(pPhoto);
    return p ? p->GetImage() : nullptr;
}

} // namespace

/* ---- Shared helpers -------------------------------------------------------------------------- */

CXPhotoCallScope::CXPhotoCallScope(IXVmCall *pCall) : m_pOuter(gpPhotoCall)
{
    // A null call leaves the outer one in force, so a nested scope without a call of its own does
    // not switch off link reloading.
    if (pCall)
        gpPhotoCall = pCall;
}

// Puts back the call that was current at construction. Scopes must therefore end in reverse order,
// on the thread that opened them, as local variables do.
CXPhotoCallScope::~CXPhotoCallScope() { gpPhotoCall = m_pOuter; }

std::u16string PhotoServiceUrl(const std::u16string &path)
{
    CXWideBuffer base;
    std::u16string url;
    if (!bServiceBaseUrl(SERVICE_PHOTOS, base) || !base.Text())
        return url;
    url = base.Text();
    while (!url.empty() && url.back() == u'/')
        url.pop_back();
    return url + path;
}

std::u16string PhotoPathSegment(const WCHAR *pszText)
{
    const std::string encoded = UrlEncodeUtf8Bytes(pszText ? pszText : u"");
    /* "." and ".." would be dot segments, which the URL's resolution takes out along with the
     * segment before: their dots are encoded too. */
    if (encoded == "." || encoded == "..")
        return encoded == "." ? u"%2E" : u"%2E%2E";
    std::u16string out;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded.compare(i, 3, "%40") == 0) {
            out += u'@';
            // Two here and one from the loop step skip the three characters of "%40".
            i += 2;
            continue;
        }
        out += char16_t(static_cast<unsigned char>(encoded[i]));
    }
    return out;
}

// Reads the first child of that name. A null element, a missing child and an empty text all give
// an empty string, and an error of the read stays in the local object, so callers cannot tell
// these cases apart.
std::u16string PhotoChildText(CXXmlComplexElement *pElement, const char *pszName)
{
    IXXmlElement *pChild = pElement ? pElement->GetChild(pszName, 0) : nullptr;
    CXSharedString text;
    CXError local(&gstComponentDesc);
    if (pChild)
        pChild->GetText(&text, &local);
    return text.pszText() ? text.pszText() : u"";
}

// The old string is released before the type test, so for an element that is not a photo the
// caller does not keep an earlier URL.
void PhotoInsertUrl(CXXmlComplexElement *pPhoto, CXSharedString *pUrl)
{
    pUrl->Release();
    if (auto *p = dynamic_cast<gglPhoto *>(pPhoto))
        p->GetUrl(pUrl);
}

// Chooses where a new photo is posted. Without an owner, or when the owner is the target itself,
// that is the default upload path; otherwise it is the upload path of the owning album, built from
// its id. An owner without an id leaves the string released, which callers must treat as "no URL".
void PhotoUploadUrl(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget, CXSharedString *pUrl)
{
    pUrl->Release();
    if (!pOwner || pOwner == pTarget) {
        pUrl->AssignN(PhotoServiceUrl(ATOM_UPLOAD_DEFAULT_PATH).c_str(), -1);
        return;
    }
    const std::u16string id = PhotoChildText(pOwner, kGphotoId);
    if (id.empty())
        return; /* an album that was never sent: nothing to post to */
    pUrl->AssignN(PhotoServiceUrl(ATOM_UPLOAD_ALBUM_PATH + PhotoPathSegment(id.c_str())).c_str(), -1);
}

/* ---- Factories ------------------------------------------------------------------------------- */

IXXmlElement *AlbumFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXAlbumFeed>(n, k, o, psz);
}
IXXmlElement *PhotoFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXPhotoFeed>(n, k, o, psz);
}
IXXmlElement *CommentFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXCommentFeed>(n, k, o, psz);
}
IXXmlElement *TagFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXTagFeed>(n, k, o, psz);
}
// Used in two places that must agree: as the entry row of kAlbumFeedRows and as the result of
// gglAlbum::GetFactory. The photo, comment and tag factories are paired with their feeds in the
// same way.
IXXmlElement *AlbumFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglAlbum>(n, k, o, psz);
}
IXXmlElement *PhotoFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglPhoto>(n, k, o, psz);
}
IXXmlElement *CommentaireFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglCommentaire>(n, k, o, psz);
}
IXXmlElement *TagFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglTag>(n, k, o, psz);
}

// This change refers to no element, so both arguments are ignored and a copy is simply a new
// object. Null when there is no memory.
CXPendingChange *CXNoOpChange::Retarget(CXXmlComplexElement *, CXXmlComplexElement *)
{
    return new (std::nothrow) CXNoOpChange();
}

/* ---- Feeds ----------------------------------------------------------------------------------- */

CXPhotoServiceFeed::CXPhotoServiceFeed(const gstChildDef *pRows, int nClassSlot, int nService, bool bForwardInserts)
    : CXXmlComplexElement(pRows, 1), m_nClassSlot(nClassSlot), m_nService(nService), m_bForwardInserts(bForwardInserts)
{
}

// Photo, comment and tag feeds pass an insert up to the entry that owns them, whose list is the
// one that gets committed: a comment added to a photo's feed ends in gglPhoto::QueueInsert.
// Without an owner nothing is queued and the feed returns itself. The album feed does not forward
// and uses the base behaviour.
CXXmlComplexElement *CXPhotoServiceFeed::QueueInsert(IXXmlElement *pChild)
{
    if (!m_bForwardInserts)
        return CXXmlComplexElement::QueueInsert(pChild);
    return Owner() ? Owner()->QueueInsert(pChild) : this;
}

CXAlbumFeed::CXAlbumFeed() : CXPhotoServiceFeed(kAlbumFeedRows, XMLCLASS_ALBUM_FEED, PHOTO_SERVICE, false) {}
PFN_XML_FACTORY CXAlbumFeed::GetFactory() const { return AlbumFeedFactory; }
CXPhotoFeed::CXPhotoFeed() : CXPhotoServiceFeed(kPhotoFeedRows, XMLCLASS_PHOTO_FEED, PHOTO_SERVICE, true) {}
PFN_XML_FACTORY CXPhotoFeed::GetFactory() const { return PhotoFeedFactory; }
CXCommentFeed::CXCommentFeed() : CXPhotoServiceFeed(kCommentFeedRows, XMLCLASS_COMMENT_FEED, 0, true) {}
PFN_XML_FACTORY CXCommentFeed::GetFactory() const { return CommentFeedFactory; }
CXTagFeed::CXTagFeed() : CXPhotoServiceFeed(kTagFeedRows, XMLCLASS_TAG_FEED, PHOTO_SERVICE, true) {}
PFN_XML_FACTORY CXTagFeed::GetFactory() const { return TagFeedFactory; }

/* ---- gglAlbum -------------------------------------------------------------------------------- */

gglAlbum::gglAlbum() : CXXmlBoundEntry(kAlbumRows, Rows(kAlbumRows)), CXXmlLanguageParts(this)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
    // An album has both feeds from construction on, while a photo makes its own on first request.
    // CopyFrom and Clear still test the feeds for null.
    ReplacePhotoFeed(nullptr);
    ReplaceTagFeed(nullptr);
}

gglAlbum::~gglAlbum()
{
    m_photos.Replace(nullptr, nullptr);
    m_tags.Replace(nullptr, nullptr);
}

PFN_XML_FACTORY gglAlbum::GetFactory() const { return AlbumFactory; }

// Null does not remove the feed but puts a new empty one in its place. The album is handed over as
// owner, and gglPhoto::Album and the forwarding of inserts depend on that link.
void gglAlbum::ReplacePhotoFeed(CXPhotoFeed *pFeed)
{
    if (!pFeed)
        pFeed = NewPhotoElement<CXPhotoFeed>(PhotoFeedFactory, "feed");
    m_photos.Replace(pFeed, this);
}

void gglAlbum::ReplaceTagFeed(CXTagFeed *pFeed)
{
    if (!pFeed)
        pFeed = NewPhotoElement<CXTagFeed>(TagFeedFactory, "feed");
    m_tags.Replace(pFeed, this);
}

// A photo becomes an upload at the end of the list; it is tested first, since the later branches
// would queue a save or a plain insert. A child that is not an entry, such as a title, changes the
// album itself and queues a save. Other entries, such as tags, go to the front: with upload A
// waiting, adding tag T and then tag U gives U, T, A. A null child changes nothing.
CXXmlComplexElement *gglAlbum::QueueInsert(IXXmlElement *pChild)
{
    CXXmlComplexElement *pOuter = pChild ? pChild->GetOuter() : nullptr;
    if (!pOuter)
        return this;
    if (dynamic_cast<gglPhoto *>(pOuter)) {
        Queue(m_pending, new (std::nothrow) CXPhotoUploadChange(this, pOuter));
        return this;
    }
    if (!pOuter->IsEntry())
        return QueueSave();
    Queue(m_pending, new (std::nothrow) CXInsertIntoOwnerChange(this, pOuter, PHOTO_SERVICE), true);
    return this;
}

// Returns 0 when the category cannot be written. The error object is not filled in here, nor in
// the photo, comment and tag versions.
int gglAlbum::BeforeInsert(CXError *) { return WriteKindCategory(this, "album"); }

// The URL is that of the user's album list and does not depend on this album's id, so it also
// works for an album that was never sent. It is empty when the base URL setting is missing.
void gglAlbum::OwnFeedUrl(CXSharedString *pUrl)
{
    pUrl->Release();
    pUrl->AssignN(PhotoServiceUrl(PHOTO_ALBUMS_PATH).c_str(), -1);
}

// The base copies the children named in the row table; the two feeds are not among them and are
// cloned here with this album as owner. If the other album lacks a feed, an empty one is made.
void gglAlbum::CopyFrom(CXXmlComplexElement *pOther)
{
    CXXmlBoundEntry::CopyFrom(pOther);
    auto *pAlbum = dynamic_cast<gglAlbum *>(pOther);
    if (!pAlbum || pAlbum == this)
        return;
    m_photos.CloneFrom(pAlbum->m_photos, this);
    m_tags.CloneFrom(pAlbum->m_tags, this);
    if (!m_photos.Get())
        ReplacePhotoFeed(nullptr);
    if (!m_tags.Get())
        ReplaceTagFeed(nullptr);
}

// The feeds are emptied but stay attached, so pointers to them held elsewhere still refer to this
// album's feeds.
void gglAlbum::Clear()
{
    CXXmlBoundEntry::Clear();
    if (m_photos.Get())
        m_photos.Get()->Clear();
    if (m_tags.Get())
        m_tags.Get()->Clear();
}

/* ---- gglPhoto -------------------------------------------------------------------------------- */

gglPhoto::gglPhoto() : CXXmlBoundObject(kPhotoRows, Rows(kPhotoRows)), CXXmlLanguageParts(this)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
    /* The upload asks the photo class for the image to send. */
    SetAtomPhotoImageSource(PhotoImageForUpload);
}

gglPhoto::~gglPhoto()
{
    m_tags.Replace(nullptr, nullptr);
    m_comments.Replace(nullptr, nullptr);
    KeepImage(nullptr);
}

PFN_XML_FACTORY gglPhoto::GetFactory() const { return PhotoFactory; }

void gglPhoto::ReplaceTagFeed(CXTagFeed *pFeed)
{
    if (!pFeed)
        pFeed = NewPhotoElement<CXTagFeed>(TagFeedFactory, "feed");
    m_tags.Replace(pFeed, this);
}

void gglPhoto::ReplaceCommentFeed(CXCommentFeed *pFeed)
{
    if (!pFeed)
        pFeed = NewPhotoElement<CXCommentFeed>(CommentFeedFactory, "feed");
    m_comments.Replace(pFeed, this);
}

// Until this is called m_tags may be null, which CopyFrom relies on to tell a feed never made from
// an empty one. The pointer is returned without an added reference. CommentFeed works alike.
CXTagFeed *gglPhoto::TagFeed()
{
    if (!m_tags.Get())
        ReplaceTagFeed(nullptr);
    return m_tags.Get();
}

CXCommentFeed *gglPhoto::CommentFeed()
{
    if (!m_comments.Get())
        ReplaceCommentFeed(nullptr);
    return m_comments.Get();
}

// Climbs from the photo to its feed and on to the feed's owner. Null for a photo that stands alone
// or sits in a feed no album owns, such as a search result; callers then fall back to the photo's
// own list.
gglAlbum *gglPhoto::Album() const
{
    CXXmlComplexElement *pFeed = Owner();
    return pFeed && dynamic_cast<CXPhotoFeed *>(pFeed) ? dynamic_cast<gglAlbum *>(pFeed->Owner()) : nullptr;
}

// Comments and tags wait on the photo's own list, in the order added. A null child or one that is
// not an entry counts as a change of the photo itself.
CXXmlComplexElement *gglPhoto::QueueInsert(IXXmlElement *pChild)
{
    CXXmlComplexElement *pOuter = pChild ? pChild->GetOuter() : nullptr;
    if (!pOuter || !pOuter->IsEntry())
        return QueueSave();
    Queue(m_pending, new (std::nothrow) CXInsertIntoPhotoChange(this, pOuter, PHOTO_SERVICE));
    return this;
}

// A photo not yet on the service has nothing to update, so nothing is queued. Otherwise the update
// goes on the album's list when there is an album, to be sent with its commit, and on the photo's
// own list when there is none.
CXXmlComplexElement *gglPhoto::QueueSave()
{
    if (IsNew())
        return this;
    gglAlbum *pAlbum = Album();
    CXXmlComplexElement *pQueue = pAlbum ? static_cast<CXXmlComplexElement *>(pAlbum) : this;
    Queue(pQueue->PendingChanges(), new (std::nothrow) CXUpdateChange(pQueue, this, PHOTO_SERVICE));
    return this;
}

// Drops what was queued on the photo, then queues the deletion on its own list and, when it is in
// an album, on the album's list too, so that either commit can carry it out. AfterDelete keeps the
// two from both being sent. "If-Match: *" is the HTTP condition that matches any current version,
// so an edit made meanwhile does not block the deletion.
CXXmlComplexElement *gglPhoto::QueueDelete()
{
    m_pending.Clear();
    if (gglAlbum *pAlbum = Album())
        Queue(pAlbum->PendingChanges(), new (std::nothrow) CXDeleteChange(pAlbum, this, u"If-Match: *", PHOTO_SERVICE));
    Queue(m_pending, new (std::nothrow) CXDeleteChange(this, this, u"If-Match: *", PHOTO_SERVICE, true));
    return this;
}

int gglPhoto::BeforeInsert(CXError *) { return WriteKindCategory(this, "photo"); }

// Only 201 (Created) carries the new entry; for any other status the photo stays as it was. The
// album's links are read again afterwards, and a photo without an album skips that, since
// ReloadLinks returns on a null entry.
void gglPhoto::ParseCreatedAnswer(const CXHttpResponse *pResponse, gglConnexion *pConnexion)
{
    if (!pResponse || pResponse->GetStatusCode() != 201)
        return;
    CXXmlBoundObject::ParseCreatedAnswer(pResponse, pConnexion);
    ReloadLinks(pConnexion, Album());
}

void gglPhoto::AfterDelete(const CXHttpResponse *, gglConnexion *pConnexion)
{
    m_pending.Clear();
    gglAlbum *pAlbum = Album();
    if (!pAlbum)
        return;
    // The deletion may still wait on the album's list when it went out through the photo's own.
    // Its content is replaced by a change that does nothing, so a later album commit does not
    // delete the photo again. SetSubChange is also called when the allocation failed, with null.
    if (CXPendingChange *pQueued = pAlbum->PendingChanges().FindByTarget(this)) {
        CXPendingChange *pNothing = new (std::nothrow) CXNoOpChange();
        pQueued->SetSubChange(pNothing);
        if (pNothing)
            pNothing->Release();
    }
    ReloadLinks(pConnexion, pAlbum);
}

void gglPhoto::CopyFrom(CXXmlComplexElement *pOther)
{
    CXXmlBoundObject::CopyFrom(pOther);
    auto *pPhoto = dynamic_cast<gglPhoto *>(pOther);
    if (!pPhoto || pPhoto == this)
        return;
    /* A feed the other never made stays to be made here too. */
    m_tags.CloneFrom(pPhoto->m_tags, this);
    m_comments.CloneFrom(pPhoto->m_comments, this);
    // The image holder is shared, not duplicated: both photos then hold a reference to the same
    // one. Only an image already kept by the other photo is taken; otherwise this photo's is
    // dropped and GetImage looks in the media group again.
    KeepImage(pPhoto->m_pImage);
    /* The changes queued on the other photo for its tags and comments go with their copies. */
    std::vector<CXXmlComplexElement *> from, to;
    for (CXPhotoServiceFeed *pFeed : {static_cast<CXPhotoServiceFeed *>(pPhoto->m_tags.Get()),
                                      static_cast<CXPhotoServiceFeed *>(pPhoto->m_comments.Get())})
        for (int i = 0; pFeed && pFeed->GetChild(kPhotoEntry, i); ++i)
            from.push_back(pFeed->GetChild(kPhotoEntry, i)->GetOuter());
    for (CXPhotoServiceFeed *pFeed :
         {static_cast<CXPhotoServiceFeed *>(m_tags.Get()), static_cast<CXPhotoServiceFeed *>(m_comments.Get())})
        for (int i = 0; pFeed && pFeed->GetChild(kPhotoEntry, i); ++i)
            to.push_back(pFeed->GetChild(kPhotoEntry, i)->GetOuter());
    // The two arrays are paired by position, which holds because both loops take tags first and
    // then comments. With two tags and one comment, from is t0, t1, c0 and to holds their copies
    // in that order, so a change on c0 moves to the copy of c0. If the counts differ, nothing is
    // copied, as the pairs could be wrong; the same applies when there are no tags or comments.
    if (from.size() == to.size() && !from.empty())
        m_pending.CopyFrom(pPhoto, this, from.data(), DWORD(from.size()), to.data(), DWORD(to.size()));
}

// Needs both the album id and the photo id: 12 and 34 give a path ending in
// "/albumid/12/photoid/34". A missing id leaves its segment empty instead of failing, so callers
// should ask only for photos that came from the service.
void gglPhoto::GetUrl(CXSharedString *pUrl)
{
    const std::u16string path = u"/data/feed/api/user/default/albumid/" +
                                PhotoPathSegment(PhotoChildText(this, kGphotoAlbumId).c_str()) + u"/photoid/" +
                                PhotoPathSegment(PhotoChildText(this, kGphotoId).c_str());
    pUrl->Release();
    pUrl->AssignN(PhotoServiceUrl(path).c_str(), -1);
}

void gglPhoto::KeepImage(CXPayloadHolder *pImage)
{
    /* The reference on the new one comes first: the two may be the same holder. */
    if (pImage)
        pImage->AddRef();
    if (m_pImage)
        m_pImage->Release();
    m_pImage = pImage;
}

// Returns the image set on the photo, else the one in the media group, which is then kept for
// later calls, else a new empty holder. The caller owns one reference in each case and must
// release it. Null only when there is no memory.
CXPayloadHolder *gglPhoto::GetImage()
{
    if (!m_pImage) {
        IXXmlElement *pGroup = GetChild(kMediaGroup, 0);
        IXXmlElement *pContent = pGroup ? pGroup->GetChild(kMediaContent, 0) : nullptr;
        auto *pMedia = pContent ? dynamic_cast<CXMediaImageElement *>(pContent->GetOuter()) : nullptr;
        if (pMedia && pMedia->Image())
            KeepImage(pMedia->Image());
    }
    if (m_pImage) {
        m_pImage->AddRef();
        return m_pImage;
    }
    // The empty holder is not kept in m_pImage, so filling it does not change the photo; it has to
    // be handed to SetImage for that.
    CXPayloadHolder *pEmpty = new (std::nothrow) CXPayloadHolder();
    if (pEmpty)
        pEmpty->AddRef();
    return pEmpty;
}

// The image is stored on the photo and, when the media group has image content, there as well, so
// the two places do not disagree. The save queued at the end does nothing for a new photo, whose
// image goes out with the upload.
void gglPhoto::SetImage(CXPayloadHolder *pImage)
{
    KeepImage(pImage);
    if (IXXmlElement *pGroup = GetChild(kMediaGroup, 0)) {
        auto *pMediaGroup = dynamic_cast<gglGroupeMedia *>(pGroup->GetOuter());
        auto *pContent = pMediaGroup ? dynamic_cast<CXMediaImageElement *>(pMediaGroup->Content()) : nullptr;
        if (pContent)
            pContent->SetImage(pImage);
    }
    QueueSave();
}

/* ---- Comments and tags ----------------------------------------------------------------------- */

CXPhotoChildEntry::CXPhotoChildEntry(const gstChildDef *pRows, DWORD nRows, const char *pszKindTerm)
    : CXXmlBoundObject(pRows, nRows), CXXmlLanguageParts(this), m_pszKindTerm(pszKindTerm)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
}

// A comment can belong only to a photo, a tag to an album or a photo. An entry outside a feed, or
// in a feed with another kind of owner, gives null: the casts accept a null feed and fall through
// to the end.
CXXmlComplexElement *CXPhotoChildEntry::OwningEntry()
{
    CXXmlComplexElement *pFeed = Owner();
    CXXmlComplexElement *pHolder = pFeed ? pFeed->Owner() : nullptr;
    if (dynamic_cast<CXCommentFeed *>(pFeed))
        return dynamic_cast<gglPhoto *>(pHolder);
    if (dynamic_cast<CXTagFeed *>(pFeed)) {
        if (auto *pAlbum = dynamic_cast<gglAlbum *>(pHolder))
            return pAlbum;
        return dynamic_cast<gglPhoto *>(pHolder);
    }
    return nullptr;
}

/* Queued on its own list, as a plain bound object's update is, the change would never be sent:
 * no function commits a comment or a tag, and the photo's or album's commit runs only the lists
 * its own changes lead to.  On the holder's list it goes out with the holder's commit, as an
 * event's update goes out with its calendar's. */
CXXmlComplexElement *CXPhotoChildEntry::QueueSave()
{
    CXXmlComplexElement *pHolder = OwningEntry();
    // A new entry has nothing on the service to update, and a detached one has no holder whose
    // list could take the change; both are left to the base class.
    if (IsNew() || !Owner() || !pHolder)
        return CXXmlBoundObject::QueueSave();
    CXPendingChange *pChange = new (std::nothrow) CXUpdateChange(pHolder, this, PHOTO_SERVICE);
    if (pChange) {
        pHolder->PendingChanges().Add(pChange);
        pChange->Release();
    }
    return this;
}

int CXPhotoChildEntry::BeforeInsert(CXError *) { return WriteKindCategory(this, m_pszKindTerm); }

// As for photos, only status 201 is parsed. The links read again are those of the photo or album
// that holds the entry, not the entry's own.
void CXPhotoChildEntry::ParseCreatedAnswer(const CXHttpResponse *pResponse, gglConnexion *pConnexion)
{
    if (!pResponse || pResponse->GetStatusCode() != 201)
        return;
    CXXmlBoundObject::ParseCreatedAnswer(pResponse, pConnexion);
    ReloadLinks(pConnexion, OwningEntry());
}

// Unlike a photo, a comment or tag has no second queued deletion to neutralise here, so only the
// holder's links are refreshed.
void CXPhotoChildEntry::AfterDelete(const CXHttpResponse *, gglConnexion *pConnexion)
{
    ReloadLinks(pConnexion, OwningEntry());
}

gglCommentaire::gglCommentaire() : CXPhotoChildEntry(kCommentRows, Rows(kCommentRows), "comment") {}
PFN_XML_FACTORY gglCommentaire::GetFactory() const { return CommentaireFactory; }

gglTag::gglTag() : CXPhotoChildEntry(kTagRows, Rows(kTagRows), "tag") {}
PFN_XML_FACTORY gglTag::GetFactory() const { return TagFactory; }
