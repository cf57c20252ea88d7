/*
 * Fuzz target: a photo service's answer body as the photo classes bind it.  The input is
 * decoded from UTF-8, parsed by the component's XmlParseText on the stand-in machine's XML
 * manager (pugixml, built into the target) and loaded as an album feed, a photo feed (the
 * photos of an album), a comment feed and a tag feed.  Every property row of every album,
 * photo, comment and tag, and of each photo's EXIF data, media group, content and thumbnails,
 * is read through the type table; then every setter of a photo and of its EXIF data is given a
 * value (which queues the photo's update on its album), the album's queue is committed into
 * the loaded nodes, and the first photo is written into a new entry document and read back
 * through ParseCreatedAnswer as a 201 answer.  Invariants: written texts parse again, and a run
 * leaves no shared string and no XML object behind.
 */
#include "FuzzFeedTarget.h"
#include "GglTypeRegistry.h"
#include "PhotoAccessors.h"

#include <cstdint>

namespace {

/* Slot 200 takes the value; an object or image handed over with a reference is let go. */
class FuzzCall final : public IXVmCall {
public:
    INT_PTR SetResult(VmCallFrame *, const void *pValue, DWORD dwCode) override
    {
        if (dwCode == LANGCODE_OBJECT) {
            IXLangVmFacing *p = *static_cast<IXLangVmFacing *const *>(pValue);
            if (p)
                p->Release();
        } else if (dwCode == LANGCODE_BUFFER) {
            CXPayloadHolder *p = *static_cast<CXPayloadHolder *const *>(pValue);
            if (p)
                p->Release();
        }
        return 1;
    }
};

void *Native(CXXmlLanguageParts *p) { return static_cast<CXLanguageObjectBase *>(p); }

/* Every getter of the type's rows. */
void ReadRows(int nType, CXXmlLanguageParts *pObject, VmCallFrame *pFrame)
{
    const STTypeDefRow *pType = pGglTypeDef(nType);
    KP_FUZZ_CHECK(pType != nullptr);
    for (DWORD i = 0; i < pType->nProperties; ++i) {
        const STPropertyRow &row = pType->pProperties[i];
        PFN_VM_GETTER pfn = row.pfnGet ? row.pfnGet : row.pfnGetObject;
        pfn(Native(pObject), pFrame, nullptr);
    }
    for (DWORD i = 0; i < pType->nArrays; ++i) {
        auto *pView = reinterpret_cast<IXVmArrayItems *>(pType->pArrays[i].pfnAccessor(Native(pObject), pFrame, nullptr));
        if (pView)
            pView->Release();
    }
}

/* Every setter of the type's rows, with a value of its code. */
void WriteRows(int nType, CXXmlLanguageParts *pObject, VmCallFrame *pFrame)
{
    const STTypeDefRow *pType = pGglTypeDef(nType);
    CXError error(&gstComponentDesc);
    for (DWORD i = 0; i < pType->nProperties; ++i) {
        const STPropertyRow &row = pType->pProperties[i];
        PFN_VM_SETTER pfn = row.pfnSet1 ? row.pfnSet1 : row.pfnSet2;
        if (!pfn)
            continue;
        switch (row.dwTypeCode) {
        case LANGCODE_TEXT: {
            CXSharedString text;
            text.AssignN(u"v <&> \u00E9", -1);
            pfn(Native(pObject), &text, pFrame, &error);
            break;
        }
        case LANGCODE_BOOLEAN:
        case LANGCODE_INTEGER: {
            int32_t n = -7;
            pfn(Native(pObject), &n, pFrame, &error);
            break;
        }
        case LANGCODE_LARGE: {
            int64_t n = 1243935000123LL;
            pfn(Native(pObject), &n, pFrame, &error);
            break;
        }
        case LANGCODE_REAL: {
            double d = 2.8;
            pfn(Native(pObject), &d, pFrame, &error);
            break;
        }
        case LANGCODE_BUFFER: {
            CXPayloadHolder *pImage = new CXPayloadHolder();
            pImage->AddRef();
            pImage->SetBytes("\xFF\xD8\xFF", 3);
            pfn(Native(pObject), &pImage, pFrame, &error);
            pImage->Release();
            break;
        }
        default: /* date-times are read only on these types */
            break;
        }
        error.Reset();
    }
}

template <class T>
T *ChildAs(CXXmlComplexElement *pElement, const char *pszName, int n)
{
    IXXmlElement *p = pElement ? pElement->GetChild(pszName, n) : nullptr;
    return p ? dynamic_cast<T *>(p->GetOuter()) : nullptr;
}

void ReadPhoto(gglPhoto *pPhoto, VmCallFrame *pFrame)
{
    ReadRows(GGLT_PHOTO, pPhoto, pFrame);
    if (auto *pExif = ChildAs<gglTagEXIF>(pPhoto, kExifTags, 0))
        ReadRows(GGLT_TAG_EXIF, pExif, pFrame);
    auto *pGroup = ChildAs<gglGroupeMedia>(pPhoto, kMediaGroup, 0);
    if (!pGroup)
        return;
    ReadRows(GGLT_GROUPE_MEDIA, pGroup, pFrame);
    if (auto *pContent = ChildAs<gglContenuMedia>(pGroup, kMediaContent, 0))
        ReadRows(GGLT_CONTENU_MEDIA, pContent, pFrame);
    for (int i = 0; auto *pThumbnail = ChildAs<gglVignette>(pGroup, kMediaThumbnail, i); ++i)
        ReadRows(GGLT_VIGNETTE, pThumbnail, pFrame);
}

template <class Feed>
Feed *LoadFeed(IXXmlNode *pRoot, PFN_XML_FACTORY pfnFactory, CXXmlComplexElement *pOwner)
{
    IXXmlElement *p = pfnFactory(pRoot, XMLKIND_ELEMENT, pOwner, "feed");
    return p ? static_cast<Feed *>(p->GetOuter()) : nullptr;
}

/* The answer bound as the service's classes bind it. */
void Bind(IXXmlNode *pRoot, const uint8_t *, size_t)
{
    FuzzCall call;
    VmCallFrame frame{};
    frame.pCall = &call;

    /* As the user's albums. */
    if (CXAlbumFeed *pAlbums = LoadFeed<CXAlbumFeed>(pRoot, AlbumFeedFactory, nullptr)) {
        for (int i = 0; auto *pAlbum = ChildAs<gglAlbum>(pAlbums, kPhotoEntry, i); ++i) {
            ReadRows(GGLT_ALBUM, pAlbum, &frame);
            if (auto *pGroup = ChildAs<gglGroupeMedia>(pAlbum, kMediaGroup, 0))
                ReadRows(GGLT_GROUPE_MEDIA, pGroup, &frame);
        }
        pAlbums->Release();
    }

    /* As the photos, comments and tags of an album and a photo. */
    gglAlbum *pAlbum = NewPhotoElement<gglAlbum>(AlbumFactory);
    KP_FUZZ_CHECK(pAlbum != nullptr);
    pAlbum->SetChildText(kGphotoId, u"5001");
    pAlbum->SetChildText(kPhotoAtomId, u"album");
    pAlbum->ReplacePhotoFeed(LoadFeed<CXPhotoFeed>(pRoot, PhotoFeedFactory, pAlbum));
    pAlbum->ReplaceTagFeed(LoadFeed<CXTagFeed>(pRoot, TagFeedFactory, pAlbum));
    for (int i = 0; auto *pPhoto = ChildAs<gglPhoto>(pAlbum->PhotoFeed(), kPhotoEntry, i); ++i) {
        ReadPhoto(pPhoto, &frame);
        pPhoto->ReplaceCommentFeed(LoadFeed<CXCommentFeed>(pRoot, CommentFeedFactory, pPhoto));
        for (int j = 0; auto *pComment = ChildAs<gglCommentaire>(pPhoto->CommentFeed(), kPhotoEntry, j); ++j)
            ReadRows(GGLT_COMMENTAIRE, pComment, &frame);
        if (i == 0) {
            WriteRows(GGLT_PHOTO, pPhoto, &frame);
            if (auto *pExif = ChildAs<gglTagEXIF>(pPhoto, kExifTags, 0))
                WriteRows(GGLT_TAG_EXIF, pExif, &frame);
            ReadPhoto(pPhoto, &frame);
        }
    }
    for (int i = 0; auto *pTag = ChildAs<gglTag>(pAlbum->TagFeed(), kPhotoEntry, i); ++i)
        ReadRows(GGLT_TAG, pTag, &frame);
    CXError error(&gstComponentDesc);
    pAlbum->PhotoFeed()->Commit(&error);
    if (auto *pFirst = ChildAs<gglPhoto>(pAlbum->PhotoFeed(), kPhotoEntry, 0))
        kpfuzz::WriteAndReadBackAsCreated(pFirst, true);
    pAlbum->PendingChanges().Clear();
    pAlbum->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return kpfuzz::RunFeedInput(data, size, Bind);
}
