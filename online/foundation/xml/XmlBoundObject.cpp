/*
 * The bound objects' queueing and answers (see XmlBoundObject.h).
 */
#include "XmlBoundObject.h"

#include "Connexion.h"
#include "GglDesc.h"
#include "HttpResponse.h"

#include <cstring>

namespace {

/* Queues a change the list does not hold yet; the creator's reference is dropped. */
void Queue(CXPendingChangeList &list, CXPendingChange *pChange)
{
    if (!pChange)
        return;
    list.Add(pChange);
    pChange->Release();
}

void DeleteStep(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, CXXmlComplexElement *pObject)
{
    pObject->PendingChanges().Clear();
    pObject->QueueDelete();
    pObject->PendingChanges().Execute(pConnexion, pFrame ? pFrame->pCall : nullptr, pError);
}

/* Installed once the component's code is loaded (nothing else calls into this file first). */
struct STDeleteStepInstaller {
    STDeleteStepInstaller() { XmlInstallDeleteStep(); }
} gInstaller;

/* Does the node's name after any prefix equal the element name's? */
bool bSameLocalName(IXXmlNode *pNode, const char *pszName)
{
    const char *pszLocal = pNode->GetLocalName();
    if (!pszLocal || !pszName)
        return false;
    const char *pszColon = std::strrchr(pszName, ':');
    return std::strcmp(pszLocal, pszColon ? pszColon + 1 : pszName) == 0;
}

} // namespace

void XmlInstallDeleteStep() { SetDeleteBoundObjectStep(DeleteStep); }

/* ---- CXXmlBoundObject ------------------------------------------------------------------------ */

CXXmlComplexElement *CXXmlBoundObject::QueueInsert(IXXmlElement *pChild)
{
    CXXmlComplexElement *pOuter = pChild ? pChild->GetOuter() : nullptr;
    if (!pOuter || !pOuter->IsEntry())
        return QueueSave();
    Queue(m_pending, new (std::nothrow) CXInsertIntoOwnerChange(this, pOuter, GetServiceIndex()));
    return this;
}

CXXmlComplexElement *CXXmlBoundObject::QueueSave()
{
    CXXmlComplexElement *pOwner = Owner();
    if (!pOwner)
        return this;
    if (!IsNew()) {
        Queue(m_pending, new (std::nothrow) CXUpdateChange(this, this));
        return this;
    }
    return pOwner->QueueInsert(this);
}

CXXmlComplexElement *CXXmlBoundObject::QueueDelete()
{
    CXXmlComplexElement *pEntry = OwningEntry();
    if (!pEntry)
        return this;
    m_pending.Clear();
    Queue(pEntry->PendingChanges(), new (std::nothrow) CXDeleteChange(this, this));
    return this;
}

void CXXmlBoundObject::ReadAnswer(const CXHttpResponse *pResponse, int nExpectedStatus)
{
    if (!pResponse || pResponse->GetStatusCode() != nExpectedStatus)
        return;
    CXError local(&gstComponentDesc);
    IXXmlDocument *pDoc = pResponse->GetXmlDocument(&local, nExpectedStatus);
    if (!pDoc)
        return;
    IXXmlNode *pRoot = pDoc->GetNode(0);
    /* Only an answer of this object's own kind (an entry for an entry) is read back: the copy
     * replaces every child, so a feed, an error list or a page stored under 200 or 201 would
     * leave the object without its id and links, and the next save would insert a copy. */
    IXXmlElement *pNew = pRoot && bSameLocalName(pRoot, Name())
                             ? GetFactory()(pRoot, XMLKIND_ELEMENT, Owner(), Name())
                             : nullptr;
    if (pNew) {
        ReloadFrom(pNew->GetOuter());
        pNew->Release();
    }
    if (pRoot)
        pRoot->Release();
    pDoc->Release();
}

void CXXmlBoundObject::ParseCreatedAnswer(const CXHttpResponse *pResponse, gglConnexion *) { ReadAnswer(pResponse, 201); }

void CXXmlBoundObject::ParseOkAnswer(const CXHttpResponse *pResponse) { ReadAnswer(pResponse, 200); }

/* ---- CXXmlBoundEntry ------------------------------------------------------------------------- */

CXXmlComplexElement *CXXmlBoundEntry::QueueSave()
{
    if (IsNew())
        return QueueInsertAtOwnFeed();
    Queue(m_pending, new (std::nothrow) CXUpdateChange(this, this));
    return this;
}

CXXmlComplexElement *CXXmlBoundEntry::QueueDelete()
{
    m_pending.Clear();
    Queue(m_pending, new (std::nothrow) CXDeleteChange(this, this, nullptr, -1, true));
    return this;
}

CXXmlComplexElement *CXXmlBoundEntry::QueueInsertAtOwnFeed()
{
    CXSharedString url;
    OwnFeedUrl(&url);
    Queue(m_pending, new (std::nothrow) CXInsertAtUrlChange(this, this, url.pszText()));
    return this;
}
