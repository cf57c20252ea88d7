/*
 * What executing one queued change sends: the insert of a new entry (a POST of its Atom
 * entry), the update of an entry (the PUT override), its delete (the DELETE override with the
 * form body "dummy=0") and the upload of a new photo with its image (a multipart/related POST).
 * Every request goes through the connection with the change's service index, so the right
 * login token goes with it.  Failures are reported through the error object: 600031 (409) for
 * an insert or upload that conflicts, 600005 for any other status the request did not expect,
 * and 600005 too for an insert that has no URL to go to (its change stays queued).  An insert or
 * upload answered 201 whose body is no XML raises 600003, and its change leaves the queue all
 * the same: the server holds the entry, and a retry must not make a second one.
 *
 * The photo's image comes from the source the photo class installs (SetAtomPhotoImageSource).
 * Its part's type is named by the picture's first bytes (PictureAnswer.h); a photo without a
 * picture, or whose bytes are no picture of a known type (PNG, JPEG, GIF, BMP), is refused
 * before anything is sent (600011 and 600009, with the file's path when it has one), not sent
 * with an empty or untyped image part.  The multipart boundary is the usual one unless either
 * part holds it: a picture or a title carrying "--" and the boundary would otherwise end its
 * part early or add parts of its own (RFC 2046 section 5.1.1 forbids the delimiter inside a
 * part), so such an upload gets a boundary of its own, drawn until neither part holds it, and
 * its Content-Type line names it.
 */
#include "AtomWriteRequests.h"

#include "Connexion.h"
#include "FrameworkXml.h"
#include "GglDesc.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpTables.h"
#include "PayloadHolder.h"
#include "PictureAnswer.h"
#include "XmlPendingChanges.h"

#include <cstring>
#include <random>
#include <string>

namespace {

enum : int { MIME_CODE_MULTIPART_RELATED = 17 };
enum : DWORD { ERR_GGL_CONFLICT = 600031, ERR_GGL_FILE_EMPTY = 600011, ERR_GGL_PHOTO_NOT_SENT = 600039 };

const char kBoundary[] = "vbhsik745z6d_84eo0pmlk__987";
const char kAtomPartHeader[] = "Content-Type: application/atom+xml; charset=utf-8\r\n\r\n";

/* Does "--" and the boundary occur anywhere in the bytes? */
bool bHoldsDelimiter(const void *pb, size_t cb, const std::string &boundary)
{
    const std::string delimiter = "--" + boundary;
    return pb && cb >= delimiter.size() && memmem(pb, cb, delimiter.data(), delimiter.size()) != nullptr;
}

/* The upload's boundary: the usual one when neither part holds it, else the usual one followed
 * by "_" and 24 random letters and digits, drawn again while a part holds it; "" when no draw
 * found one (which a picture cannot bring about by chance). */
std::string ChooseBoundary(const CXSharedString &entry, const CXSharedString &image)
{
    auto bFree = [&](const std::string &b) {
        return !bHoldsDelimiter(entry.pbGet(), entry.cbLength(), b) && !bHoldsDelimiter(image.pbGet(), image.cbLength(), b);
    };
    if (bFree(kBoundary))
        return kBoundary;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    try {
        std::random_device device;
        std::mt19937_64 draw(uint64_t(device()) << 32 ^ device());
        for (int nTry = 0; nTry < 16; ++nTry) {
            std::string boundary = std::string(kBoundary) + "_";
            for (int i = 0; i < 24; ++i)
                boundary += kChars[draw() % (sizeof kChars - 1)];
            if (bFree(boundary))
                return boundary;
        }
    } catch (const std::exception &) {
    }
    return std::string();
}

bool bErrorSet(CXError *pError) { return pError->GetErrorId() != 0; }

/* A new document whose root "entry" carries the component's namespaces; null when the manager
 * refuses. */
IXXmlNode *NewEntryRoot(IXXmlDocument **ppDoc)
{
    *ppDoc = GetXmlManager(nullptr);
    if (!*ppDoc)
        return nullptr;
    (*ppDoc)->SetEncoding("UTF-8");
    IXXmlNode *pRoot = nullptr;
    if (!(*ppDoc)->CreateRoot("entry", &pRoot) || !pRoot)
        return nullptr;
    XmlWriteNamespaces(pRoot);
    return pRoot;
}

/* The target written under a new entry root (insert steps 2 to 4), as UTF-8 text. */
bool WriteNewEntry(CXXmlComplexElement *pTarget, CXError *pError, CXSharedString *pText)
{
    IXXmlDocument *pDoc = nullptr;
    IXXmlNode *pRoot = NewEntryRoot(&pDoc);
    bool bOk = pRoot && pTarget->BeforeInsert(pError) && pTarget->WriteNode(pRoot, 0, pError) &&
               XmlDocumentToText(pRoot, pText, pError);
    if (pRoot)
        pRoot->Release();
    if (pDoc)
        pDoc->Release();
    return bOk;
}

/* A created entry's answer (201) read back into the target.  A body that is no XML raises 600003
 * and answers PENDING_RUN_DONE_UNREAD: the server holds the entry, so the change must leave the
 * queue rather than insert it a second time when the commit runs again. */
int ReadCreated(CXXmlComplexElement *pTarget, const CXHttpResponse &response, gglConnexion *pConnexion,
                CXError *pError)
{
    IXXmlDocument *pDoc = response.GetXmlDocument(pError, 201);
    if (!pDoc)
        return PENDING_RUN_DONE_UNREAD;
    pDoc->Release();
    pTarget->ParseCreatedAnswer(&response, pConnexion);
    return 1;
}

void RaiseStatus(const CXHttpResponse &response, CXError *pError)
{
    if (response.GetStatusCode() == 409) {
        pError->SetError(&gstComponentDesc, ERR_GGL_CONFLICT, u"409");
        return;
    }
    SetResponseStatusError(pError, response);
}

} // namespace

int AtomRunInsert(CXPendingChange *pChange, gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    CXXmlComplexElement *pTarget = pChange->GetTarget();
    if (!pTarget || !pTarget->IsNew())
        return 1;
    CXSharedString text;
    if (!WriteNewEntry(pTarget, pError, &text))
        return 0;
    CXSharedString url;
    pChange->GetInsertUrl(&url);
    if (!*url.pszText()) {
        /* Nowhere to post it (an owner without its link): the change stays queued and the
         * commit fails as an update or delete without an edit link does, rather than answer
         * success for an entry that never reached the server. */
        SetResponseStatusError(pError, CXHttpResponse());
        return 0;
    }
    CXHttpRequest request(pChange->ServiceIndex(), url.pszText(), MIME_CODE_ATOM);
    request.AddBodyPart(text.pbGet(), text.cbLength());
    CXHttpResponse response;
    pConnexion->SendPost(response, request, pCall, pError);
    if (bErrorSet(pError)) {
        pTarget->ParseCreatedAnswer(&response, pConnexion);
        return 0;
    }
    if (response.GetStatusCode() == 201)
        return ReadCreated(pTarget, response, pConnexion, pError);
    RaiseStatus(response, pError);
    return 0;
}

int AtomRunUpdate(CXPendingChange *pChange, gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    CXXmlComplexElement *pTarget = pChange->GetTarget();
    if (!pTarget || !pTarget->BeforeUpdate(pError))
        return 0;
    IXXmlDocument *pDoc = nullptr;
    IXXmlNode *pNode = pTarget->Node();
    bool bOk;
    if (pNode) {
        /* A loaded entry sends its own node, with what changed committed into it; when nothing
         * changed there is nothing to send, and the change is done, unless an earlier attempt
         * committed the values and then failed to send them. */
        if (pTarget->Commit(pError))
            pChange->SetCommittedUnsent(true);
        else if (bErrorSet(pError) || !pChange->IsCommittedUnsent())
            return bErrorSet(pError) ? 0 : 1;
        pNode->AddRef();
        bOk = true;
    } else {
        pNode = NewEntryRoot(&pDoc);
        bOk = pNode && pTarget->WriteNode(pNode, 1, pError);
    }
    CXSharedString text;
    bOk = bOk && XmlDocumentToText(pNode, &text, pError);
    if (pNode)
        pNode->Release();
    if (pDoc)
        pDoc->Release();
    if (!bOk)
        return 0;
    CXSharedString url;
    pChange->GetEditUrl(&url);
    CXHttpRequest request(pChange->ServiceIndex(), url.pszText(), MIME_CODE_ATOM);
    request.AddBodyPart(text.pbGet(), text.cbLength());
    CXHttpResponse response;
    pConnexion->SendPut(response, request, pCall, pError);
    if (bErrorSet(pError))
        return 0;
    if (response.GetStatusCode() != 200) {
        SetResponseStatusError(pError, response);
        return 0;
    }
    pChange->SetCommittedUnsent(false);
    pTarget->ParseOkAnswer(&response);
    return 1;
}

int AtomRunDelete(CXPendingChange *pChange, gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    CXXmlComplexElement *pTarget = pChange->GetTarget();
    CXSharedString url;
    pChange->GetDeleteUrl(&url);
    CXHttpRequest request(pChange->ServiceIndex(), url.pszText(), MIME_CODE_FORM);
    if (*pChange->Text().pszText())
        request.AddHeader(pChange->Text().pszText());
    CXHttpResponse response;
    pConnexion->SendDelete(response, request, pCall, pError);
    if (bErrorSet(pError))
        return 0;
    if (response.GetStatusCode() != 200) {
        SetResponseStatusError(pError, response);
        return 0;
    }
    if (pTarget)
        pTarget->AfterDelete(&response, pConnexion);
    return 1;
}

namespace {

PFN_ATOM_PHOTO_IMAGE gpfnPhotoImage = nullptr;

} // namespace

void SetAtomPhotoImageSource(PFN_ATOM_PHOTO_IMAGE pfn) { gpfnPhotoImage = pfn; }

int AtomRunPhotoUpload(CXPendingChange *pChange, gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    CXXmlComplexElement *pTarget = pChange->GetTarget();
    if (!pTarget || pTarget->GetChild("id", 0))
        return 1;
    CXSharedString text;
    if (!WriteNewEntry(pTarget, pError, &text))
        return 0;
    CXSharedString url;
    PhotoUploadUrl(pChange->GetOwner(), pChange->GetTarget(), &url);
    CXPayloadHolder *pImage = gpfnPhotoImage ? gpfnPhotoImage(pTarget) : nullptr;
    CXSharedString &bytes = pChange->Text();
    CXWideBuffer path;
    path.Assign(pImage && pImage->GetPath() ? pImage->GetPath() : u"");
    const int nLoaded = pImage ? LoadImagePayload(pImage, &bytes, pError, nullptr) : 1;
    if (pImage)
        pImage->Release();
    if (!nLoaded || bErrorSet(pError))
        return 0;
    const DWORD dwType = dwPictureTypeOfBytes(bytes.pbGet(), bytes.cbLength());
    if (bytes.cbLength() == 0 || dwType == 0) {
        const DWORD dwError = bytes.cbLength() == 0 ? DWORD(ERR_GGL_FILE_EMPTY) : DWORD(ERR_GGL_FILE_TYPE);
        bytes.Release();
        pError->SetError(&gstComponentDesc, dwError, path.Text() ? path.Text() : u"");
        return 0;
    }
    const std::string boundary = ChooseBoundary(text, bytes);
    if (boundary.empty()) {
        bytes.Release();
        pError->SetError(&gstComponentDesc, ERR_GGL_PHOTO_NOT_SENT);
        return 0;
    }

    CXHttpRequest request(pChange->ServiceIndex(), url.pszText(), MIME_CODE_MULTIPART_RELATED);
    CXWideBuffer contentType;
    contentType.AssignAnsi(("multipart/related; boundary=\"" + boundary + "\"").c_str(), -1, CP_UTF8);
    request.SetContentTypeText(contentType.Text());
    request.AddHeader(u"MIME-version: 1.0");
    const std::string open = "--" + boundary + "\r\n";
    const std::string middle = "\r\n\r\n--" + boundary + "\r\n";
    const std::string close = "\r\n--" + boundary + "--\r\n";
    const std::string imageHeader = std::string("Content-Type: ") + pszPictureMimeType(dwType) + "\r\n\r\n";
    request.AddBodyPart(open.data(), DWORD(open.size()));
    request.AddBodyPart(kAtomPartHeader, sizeof(kAtomPartHeader) - 1);
    request.AddBodyPart(text.pbGet(), text.cbLength());
    request.AddBodyPart(middle.data(), DWORD(middle.size()));
    request.AddBodyPart(imageHeader.data(), DWORD(imageHeader.size()));
    request.AddBodyPart(bytes.pbGet(), bytes.cbLength());
    request.AddBodyPart(close.data(), DWORD(close.size()));
    bytes.Release();

    CXHttpResponse response;
    pConnexion->SendPost(response, request, pCall, pError);
    if (bErrorSet(pError))
        return 0;
    if (response.GetStatusCode() == 201)
        return ReadCreated(pTarget, response, pConnexion, pError);
    RaiseStatus(response, pError);
    return 0;
}
