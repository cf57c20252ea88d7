/*
 * What the language side reaches of the connection: the operations behind functions 2, 5 and
 * 75, and the refresh of a bound entry's links through its "self" link.
 */
#include "Connexion.h"

#include "GglAccessors.h"
#include "GglArgs.h"
#include "GglDesc.h"
#include "GglOperations.h"
#include "XmlComplexElement.h"

#include <cstring>

namespace {

/* A text to send (0x83) arrives as the pointer to its UTF-16 characters. */
const WCHAR *SendTextArg(const STGglArg &arg) { return WideArg(arg); }

// A null text is delivered as an empty one, so the property getters hand over a valid pointer in
// every case. What goes to nGglDeliver is the address of the pointer, not the characters, matching
// what WideValue reads on the way in.
INT_PTR nDeliverWide(VmCallFrame *pFrame, const WCHAR *psz)
{
    if (!psz)
        psz = u"";
    return nGglDeliver(pFrame, &psz, LANGCODE_WIDE);
}

// pValue points to a variable holding the text pointer, so the pointer itself is copied out first;
// memcpy does this without assuming any alignment of pValue. Null at either level gives "", so
// setting a null text stores an empty one.
const WCHAR *WideValue(const void *pValue)
{
    const WCHAR *psz = nullptr;
    if (pValue)
        std::memcpy(&psz, pValue, sizeof psz);
    return psz ? psz : u"";
}

} // namespace

// When ConnexionArg yields no connection the getter still delivers a value, the empty text. The
// two getters below behave the same way.
INT_PTR nConnexionGetEmail(void *pObject, VmCallFrame *pFrame, void *)
{
    gglConnexion *p = ConnexionArg(pObject);
    return nDeliverWide(pFrame, p ? p->Email() : u"");
}

INT_PTR nConnexionGetPassword(void *pObject, VmCallFrame *pFrame, void *)
{
    gglConnexion *p = ConnexionArg(pObject);
    return nDeliverWide(pFrame, p ? p->Password() : u"");
}

INT_PTR nConnexionGetApplication(void *pObject, VmCallFrame *pFrame, void *)
{
    gglConnexion *p = ConnexionArg(pObject);
    return nDeliverWide(pFrame, p ? p->Application() : u"");
}

// Returns 0 and changes nothing when there is no connection, 1 once the text is stored. The result
// says nothing about the account being accepted: no login happens here.
INT_PTR nConnexionSetEmail(void *pObject, const void *pValue, VmCallFrame *, void *)
{
    gglConnexion *p = ConnexionArg(pObject);
    if (!p)
        return 0;
    p->SetEmail(WideValue(pValue));
    return 1;
}

INT_PTR nConnexionSetPassword(void *pObject, const void *pValue, VmCallFrame *, void *)
{
    gglConnexion *p = ConnexionArg(pObject);
    if (!p)
        return 0;
    p->SetPassword(WideValue(pValue));
    return 1;
}

INT_PTR nConnexionSetApplication(void *pObject, const void *pValue, VmCallFrame *, void *)
{
    gglConnexion *p = ConnexionArg(pObject);
    if (!p)
        return 0;
    p->SetApplication(WideValue(pValue));
    return 1;
}

// The return value only tells whether eOp belongs to this group. An operation that ran and failed
// still returns true; its outcome is in pError, and in nResult or textResult.
bool bRunConnexionOperation(STGglOpCall *pCall)
{
    if (!pCall)
        return false;
    CXError *pError = static_cast<CXError *>(pCall->pError);
    gglConnexion *pConnexion = ConnexionArg(pCall->pObject);
    switch (pCall->eOp) {
    case GGLOP_GoogleConnecte:
        pCall->nResult = GoogleConnecte(pConnexion, pCall->pCall, pError);
        return true;
    case GGLOP_GoogleRawRequestUrl:
        GoogleRawRequestUrl(pConnexion, pCall->aArgs[0].n32, WideArg(pCall->aArgs[1]), pCall->aArgs[2].n32,
                            pCall->pCall, pError, pCall->textResult);
        return true;
    // The data form has one argument more than the URL form: kind, URL, data, method. The method
    // therefore sits in slot 3 here and in slot 2 above.
    case GGLOP_GoogleRawRequestData:
        GoogleRawRequestData(pConnexion, pCall->aArgs[0].n32, WideArg(pCall->aArgs[1]), SendTextArg(pCall->aArgs[2]),
                             pCall->aArgs[3].n32, pCall->pCall, pError, pCall->textResult);
        return true;
    default:
        return false;
    }
}

// Fetches the entry again, builds a temporary element from the answer and moves its "link"
// children into the object's own list. Every early return comes before that list is touched, so a
// failed refresh keeps the old links.
void RefreshLinksFromSelf(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, CXXmlComplexElement *pObject)
{
    if (!pConnexion || !pObject)
        return;
    CXXmlElementList *pLinks = pObject->FindChild("link");
    if (!pLinks || !pLinks->Count())
        return;
    CXXmlLinkPredicate self("rel", u"self");
    IXXmlElement *pSelf = pLinks->FindIf(&self);
    IXXmlElement *pHref = pSelf ? pSelf->GetChild("href", 0) : nullptr;
    CXSharedString href;
    // An object without a usable "self" link is not refreshed and no error is set here for it.
    if (!pHref || !pHref->GetText(&href, pError) || href.bIsNull())
        return;
    CXWideBuffer url;
    url.AssignN(href.pszGet(), int(href.nLength()));
    CXHttpRequest request(pObject->GetServiceIndex(), url.Text(), 3);
    CXHttpResponse response;
    pConnexion->SendGet(response, request, pCall, pError);
    // SendGet returns nothing, so the error state is the only sign of failure. An error that was
    // already set before the call stops the refresh here too.
    if (!pError || pError->GetState() != ERROR_STATE_CLEAR)
        return;
    IXXmlDocument *pDocument = response.GetXmlDocument(pError, 200);
    if (!pDocument)
        return;
    IXXmlNode *pRoot = pDocument->GetNode(0);
    /* Only an entry carries the object's links: another document (a sign-in page answered 200)
     * would empty them, and the object's next update or delete would have no edit link. */
    const char *pszRoot = pRoot ? pRoot->GetLocalName() : nullptr;
    if (!pszRoot || std::strcmp(pszRoot, "entry") != 0) {
        pError->SetError(&gstComponentDesc, ERR_GGL_XML_ANSWER, u"");
        if (pRoot)
            pRoot->Release();
        pDocument->Release();
        return;
    }
    // The object's own factory builds the element under the object's name, so the fresh links are
    // produced the same way as the ones they replace. The reference obtained here is given back by
    // the Release below.
    IXXmlElement *pFresh = pObject->GetFactory()(pRoot, XMLKIND_ELEMENT, nullptr, pObject->Name());
    CXXmlComplexElement *pFreshOuter = pFresh ? pFresh->GetOuter() : nullptr;
    CXXmlElementList *pFreshLinks = pFreshOuter ? pFreshOuter->FindChild("link") : nullptr;
    if (pFresh) {
        // Reached only when a fresh element exists. If it has no "link" children the list ends up
        // empty, since the loop then has nothing to append.
        pLinks->Clear();
        for (DWORD i = 0; pFreshLinks && i < pFreshLinks->Count(); ++i) {
            IXXmlElement *pLink = pFreshLinks->At(i);
            auto *pBase = dynamic_cast<CXXmlElement *>(pLink);
            if (!pBase)
                continue;
            /* The link now belongs to the object, not to the element about to be released. */
            pBase->AddRef();
            pLink->SetOwner(pObject);
            pLinks->Append(pLink);
        }
        pFresh->Release();
    }
    if (pRoot)
        pRoot->Release();
    pDocument->Release();
}
