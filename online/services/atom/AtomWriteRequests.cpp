/*
 * What executing one queued change sends: the insert of a new entry (a POST of its Atom
 * entry), the update of an entry (the PUT override), its delete (the DELETE override with the
 * form body "dummy=0") and the upload of a new photo with its image (a multipart/related POST).
 * Every request goes through the connection with the change's service index, so the right
 * login token goes with it.  Failures are reported through the error object: 600031 (409) for
 * an insert or upload that conflicts, 600005 for any other status the request did not expect,
 * and 600005 too for an insert that has no URL to go to (its change stays queued).
 *
 * The photo's image comes from the source the photo class installs (SetAtomPhotoImageSource);
 * without one the upload carries an empty image part.
 */
#include "AtomWriteRequests.h"

#include "Connexion.h"
#include "FrameworkXml.h"
#include "GglDesc.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpTables.h"
#include "PayloadHolder.h"
#include "XmlPendingChanges.h"

#include <cstring>
#include <string>

namespace {

enum : int { MIME_CODE_MULTIPART_RELATED = 17 };
enum : DWORD { ERR_GGL_CONFLICT = 600031 };

const char kBoundaryOpen[] = "--vbhsik745z6d_84eo0pmlk__987\r\n";
const char kAtomPartHeader[] = "Content-Type: application/atom+xml; charset=utf-8\r\n\r\n";
const char kBoundaryMiddle[] = "\r\n\r\n--vbhsik745z6d_84eo0pmlk__987\r\n";
const char kBoundaryClose[] = "\r\n--vbhsik745z6d_84eo0pmlk__987--\r\n";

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
    if (bErrorSet(pError) || response.GetStatusCode() == 201) {
        pTarget->ParseCreatedAnswer(&response, pConnexion);
        return bErrorSet(pError) ? 0 : 1;
    }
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
    CXSharedString mime;
    CXSharedString &bytes = pChange->Text();
    const int nLoaded = LoadImagePayload(pImage, &bytes, pError, &mime);
    if (pImage)
        pImage->Release();
    if (!nLoaded || bErrorSet(pError))
        return 0;

    CXHttpRequest request(pChange->ServiceIndex(), url.pszText(), MIME_CODE_MULTIPART_RELATED);
    request.AddHeader(u"MIME-version: 1.0");
    request.AddBodyPart(kBoundaryOpen, sizeof(kBoundaryOpen) - 1);
    request.AddBodyPart(kAtomPartHeader, sizeof(kAtomPartHeader) - 1);
    request.AddBodyPart(text.pbGet(), text.cbLength());
    request.AddBodyPart(kBoundaryMiddle, sizeof(kBoundaryMiddle) - 1);
    const std::string imageHeader =
        std::string("Content-Type: ") + std::string(reinterpret_cast<const char *>(mime.pbGet() ? mime.pbGet() : (const BYTE *)""), mime.cbLength()) + "\r\n\r\n";
    request.AddBodyPart(imageHeader.data(), DWORD(imageHeader.size()));
    request.AddBodyPart(bytes.pbGet(), bytes.cbLength());
    request.AddBodyPart(kBoundaryClose, sizeof(kBoundaryClose) - 1);
    bytes.Release();

    CXHttpResponse response;
    pConnexion->SendPost(response, request, pCall, pError);
    if (bErrorSet(pError))
        return 0;
    if (response.GetStatusCode() == 201) {
        pTarget->ParseCreatedAnswer(&response, pConnexion);
        return 1;
    }
    RaiseStatus(response, pError);
    return 0;
}
