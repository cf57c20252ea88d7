/*
 * The changes and the queue (see XmlPendingChanges.h).
 */
#include "XmlPendingChanges.h"

#include "Error.h"
#include "GglDesc.h"
#include "XmlComplexElement.h"

#include <cstdlib>
#include <new>

namespace {

// A null error object counts as no error, so callers that need one must test the pointer
// themselves, as the queue's Execute does.
bool bErrorSet(CXError *pError) { return pError && pError->GetErrorId() != 0; }

/* Retargets keep the class; update and delete changes name one object for both roles. */
CXXmlComplexElement *OneOf(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget)
{
    return pOwner ? pOwner : pTarget;
}

} // namespace

/* ---- The change ------------------------------------------------------------------------------ */

CXPendingChange::CXPendingChange(int nKind, CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget, int nService,
                                 bool bOnTargetsQueue)
    : m_nKind(nKind), m_pTarget(pTarget), m_pOwner(pOwner),
      m_nService(nService >= 0 ? nService : (pTarget ? pTarget->GetServiceIndex() : 0)),
      m_bHoldsTarget(pTarget && !bOnTargetsQueue && (pTarget != pOwner || nKind == PENDING_DELETE))
{
    // The flag is settled once, at construction: an insert with owner A and target B holds B, an
    // update with A in both roles holds nothing, a delete with A in both roles holds A unless it
    // sits on A's own queue. The owner gets no reference from here in its role as owner.
    if (m_bHoldsTarget)
        m_pTarget->ElementObject()->AddRef();
}

CXPendingChange::~CXPendingChange()
{
    if (m_pSub)
        m_pSub->Release();
    // Goes by the stored flag, so the release matches exactly what the constructor took.
    if (m_bHoldsTarget)
        m_pTarget->ElementObject()->Release();
}

LONG CXPendingChange::Release()
{
    // The new count is kept in a local because the member is gone after the delete.
    const LONG n = --m_nRefs;
    if (n == 0)
        delete this;
    return n;
}

int CXPendingChange::Execute(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    // Goes through the sub-change's Execute, not its Run, so a sub-change with one of its own
    // passes the call further down. Target, kind and nesting are still asked of the outer change
    // by the queue.
    if (m_pSub)
        return m_pSub->Execute(pConnexion, pCall, pError);
    return Run(pConnexion, pCall, pError);
}

void CXPendingChange::SetSubChange(CXPendingChange *pSub)
{
    // The new reference is taken before the old one is dropped, so setting the same sub-change
    // again cannot delete it in between. Null removes the sub-change, and Run is used again.
    if (pSub)
        pSub->AddRef();
    CXPendingChange *pOld = m_pSub;
    m_pSub = pSub;
    if (pOld)
        pOld->Release();
}

void CXPendingChange::GetInsertUrl(CXSharedString *pUrl) { XmlLinkHref(m_pOwner, u"alternate", pUrl); }

void CXPendingChange::GetEditUrl(CXSharedString *pUrl) { XmlLinkHref(m_pTarget, u"edit", pUrl); }

void XmlLinkHref(CXXmlComplexElement *pElement, const WCHAR *pszRel, CXSharedString *pHref)
{
    // Emptied first, so each early return below leaves an empty href and not the caller's earlier
    // text.
    pHref->Release();
    CXXmlElementList *pLinks = pElement ? pElement->FindChild("link") : nullptr;
    if (!pLinks)
        return;
    CXXmlLinkPredicate rel("rel", pszRel);
    IXXmlElement *pLink = pLinks->FindIf(&rel);
    IXXmlElement *pHrefChild = pLink ? pLink->GetChild("href", 0) : nullptr;
    if (!pHrefChild)
        return;
    // A failed read goes to a local error object: the caller sees only an empty href, and its own
    // error state is untouched.
    CXError local(&gstComponentDesc);
    if (!pHrefChild->GetText(pHref, &local))
        pHref->Release();
}

/* ---- The six classes ------------------------------------------------------------------------- */

CXPendingChange *CXInsertIntoOwnerChange::Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget)
{
    // The service index goes along, so a value of zero or more is kept and the new target is not
    // asked for its own. A null result means memory ran out, and CopyFrom then skips the change.
    return new (std::nothrow) CXInsertIntoOwnerChange(pOwner, pTarget, ServiceIndex());
}

void CXInsertIntoOwnerChange::GetInsertUrl(CXSharedString *pUrl) { XmlLinkHref(GetOwner(), u"alternate", pUrl); }

int CXInsertIntoOwnerChange::Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    // The three classes that hand their Run to this request function differ in what their
    // GetInsertUrl answers.
    return AtomRunInsert(this, pConnexion, pCall, pError);
}

CXInsertAtUrlChange::CXInsertAtUrlChange(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget, const WCHAR *pszUrl,
                                         int nService)
    : CXPendingChange(PENDING_INSERT, pOwner, pTarget, nService)
{
    if (pszUrl && *pszUrl)
        Text().AssignN(pszUrl, -1);
}

CXPendingChange *CXInsertAtUrlChange::Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget)
{
    // The stored URL goes along unchanged, so the copy posts to the same address even under
    // another owner.
    return new (std::nothrow) CXInsertAtUrlChange(pOwner, pTarget, Text().pszText(), ServiceIndex());
}

void CXInsertAtUrlChange::GetInsertUrl(CXSharedString *pUrl) { *pUrl = Text(); }

int CXInsertAtUrlChange::Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    return AtomRunInsert(this, pConnexion, pCall, pError);
}

CXPendingChange *CXInsertIntoPhotoChange::Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget)
{
    return new (std::nothrow) CXInsertIntoPhotoChange(pOwner, pTarget, ServiceIndex());
}

void CXInsertIntoPhotoChange::GetInsertUrl(CXSharedString *pUrl) { PhotoInsertUrl(GetOwner(), pUrl); }

int CXInsertIntoPhotoChange::Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    return AtomRunInsert(this, pConnexion, pCall, pError);
}

CXPendingChange *CXPhotoUploadChange::Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget)
{
    CXPhotoUploadChange *p = new (std::nothrow) CXPhotoUploadChange(pOwner, pTarget);
    // The constructor takes no text, so it is copied afterwards. It takes no service either, since
    // it sets PENDING_PHOTO_SERVICE itself.
    if (p)
        p->Text() = Text();
    return p;
}

int CXPhotoUploadChange::Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    return AtomRunPhotoUpload(this, pConnexion, pCall, pError);
}

CXPendingChange *CXUpdateChange::Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget)
{
    // With both objects given the owner wins: Retarget(B, C) makes an update with B in both roles.
    // Owner and target being equal, the new change holds no reference and has no nested changes.
    CXXmlComplexElement *p = OneOf(pOwner, pTarget);
    return new (std::nothrow) CXUpdateChange(p, p, ServiceIndex());
}

int CXUpdateChange::Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    return AtomRunUpdate(this, pConnexion, pCall, pError);
}

CXDeleteChange::CXDeleteChange(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget, const WCHAR *pszHeader,
                               int nService, bool bOnTargetsQueue)
    : CXPendingChange(PENDING_DELETE, pOwner, pTarget, nService, bOnTargetsQueue)
{
    if (pszHeader && *pszHeader)
        Text().AssignN(pszHeader, -1);
}

CXPendingChange *CXDeleteChange::Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget)
{
    // One object fills both roles, as for an update, and the extra header text is carried over.
    CXXmlComplexElement *p = OneOf(pOwner, pTarget);
    return new (std::nothrow) CXDeleteChange(p, p, Text().pszText(), ServiceIndex());
}

int CXDeleteChange::Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    return AtomRunDelete(this, pConnexion, pCall, pError);
}

/* ---- The queue ------------------------------------------------------------------------------- */

bool CXPendingChangeList::Append(CXPendingChange *pChange)
{
    if (!pChange)
        return false;
    if (m_nCount == m_nCapacity) {
        // Capacity goes 8, 16, 32 and so on; the ninth change makes the array grow to 16.
        const DWORD nNew = m_nCapacity ? m_nCapacity * 2 : 8;
        // The result goes to a local first: when realloc fails, the old array is still valid and
        // must stay in m_ppChanges.
        auto **pp = static_cast<CXPendingChange **>(std::realloc(m_ppChanges, nNew * sizeof(CXPendingChange *)));
        if (!pp) {
            // The reference was handed over with the call, so it is given up here too; the caller
            // must not release it after a failure.
            pChange->Release();
            return false;
        }
        m_ppChanges = pp;
        m_nCapacity = nNew;
    }
    m_ppChanges[m_nCount++] = pChange;
    return true;
}

int CXPendingChangeList::Add(CXPendingChange *pChange, bool bAtFront)
{
    if (!pChange)
        return 0;
    // The change already queued stays, with its own text and service. A second update of B is
    // refused, but a delete of B joins a queued update because the kinds differ.
    for (DWORD i = 0; i < m_nCount; ++i)
        if (m_ppChanges[i]->GetTarget() == pChange->GetTarget() && m_ppChanges[i]->GetKind() == pChange->GetKind())
            return 0;
    // This reference is the list's own. Append keeps it or releases it on failure, so nothing is
    // left to undo here.
    pChange->AddRef();
    if (!Append(pChange))
        return 0;
    if (bAtFront && m_nCount > 1) {
        // Append put the change last; the others move back one place, so A, B, C becomes C, A, B.
        for (DWORD i = m_nCount - 1; i > 0; --i)
            m_ppChanges[i] = m_ppChanges[i - 1];
        m_ppChanges[0] = pChange;
    }
    return 1;
}

void CXPendingChangeList::Clear()
{
    /* Taken out first: a change's release may reach back into its holder. */
    CXPendingChange **pp = m_ppChanges;
    const DWORD n = m_nCount;
    m_ppChanges = nullptr;
    m_nCount = m_nCapacity = 0;
    for (DWORD i = 0; i < n; ++i)
        pp[i]->Release();
    std::free(pp);
}

void CXPendingChangeList::DropFront(DWORD n)
{
    if (n == 0)
        return;
    // Also covers a queue that shrank while its changes ran, where n may exceed what is left.
    if (n >= m_nCount) {
        Clear();
        return;
    }
    CXPendingChange *apDropped[64];
    CXPendingChange **ppDropped = n <= 64 ? apDropped : static_cast<CXPendingChange **>(std::malloc(n * sizeof(*ppDropped)));
    if (!ppDropped)
        return;
    // The dropped pointers are set aside and the queue closed up before the first release, so code
    // reached from a release sees a consistent list. With five changes and n of 2, entries 2, 3
    // and 4 move to 0, 1 and 2 and the count becomes 3.
    for (DWORD i = 0; i < n; ++i)
        ppDropped[i] = m_ppChanges[i];
    for (DWORD i = n; i < m_nCount; ++i)
        m_ppChanges[i - n] = m_ppChanges[i];
    m_nCount -= n;
    for (DWORD i = 0; i < n; ++i)
        ppDropped[i]->Release();
    if (ppDropped != apDropped)
        std::free(ppDropped);
}

void CXPendingChangeList::Execute(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError)
{
    // The error object is required because it alone tells whether a change succeeded; bErrorSet
    // would take a null one for success.
    if (!pConnexion || !pCall || !pError || bErrorSet(pError) || m_nCount == 0)
        return;
    DWORD nDone = 0;
    // Count and array are read afresh each round, since a running change may append to this queue
    // and move the array.
    for (DWORD i = 0; i < m_nCount; ++i) {
        CXPendingChange *pChange = m_ppChanges[i];
        pChange->AddRef(); /* the change may drop its own holder's last reference */
        const int nRun = pChange->Execute(pConnexion, pCall, pError);
        // With four changes and a failure in the third, nDone is 2, so the third and fourth stay.
        // If the third answers PENDING_RUN_DONE_UNREAD, nDone is 3 and only the fourth stays.
        if (bErrorSet(pError)) {
            if (nRun == PENDING_RUN_DONE_UNREAD)
                ++nDone;
            pChange->Release();
            break;
        }
        // Counted before the nested queue runs, so a failure in there still drops this change; the
        // nested ones not completed wait on the target's own queue.
        ++nDone;
        if (pChange->HasNestedChanges() && pChange->GetTarget()) {
            pChange->GetTarget()->PendingChanges().Execute(pConnexion, pCall, pError);
            if (bErrorSet(pError)) {
                pChange->Release();
                break;
            }
        }
        pChange->Release();
    }
    // Both the normal end and each break arrive here, so completed changes leave the queue after a
    // failure too.
    DropFront(nDone);
}

CXPendingChange *CXPendingChangeList::FindByTarget(CXXmlComplexElement *pTarget) const
{
    // The kinds are separate bits, and only deletes pass this test; a queued insert or update of
    // the target is passed over. No reference is added for the caller.
    for (DWORD i = 0; i < m_nCount; ++i)
        if ((m_ppChanges[i]->GetKind() & PENDING_DELETE) && m_ppChanges[i]->GetTarget() == pTarget)
            return m_ppChanges[i];
    return nullptr;
}

void CXPendingChangeList::CopyFrom(CXXmlComplexElement *pSource, CXXmlComplexElement *pDestination,
                                   CXXmlComplexElement *const *ppSourceChildren, DWORD nSourceChildren,
                                   CXXmlComplexElement *const *ppDestinationChildren, DWORD nDestinationChildren)
{
    if (!pSource)
        return;
    CXPendingChangeList &source = pSource->PendingChanges();
    for (DWORD i = 0; i < source.Count(); ++i) {
        CXPendingChange *pChange = source.At(i);
        CXXmlComplexElement *pTarget = pChange->GetTarget();
        CXPendingChange *pCopy = nullptr;
        if (pTarget == pSource) {
            pCopy = pChange->Retarget(pDestination, pDestination);
        } else if (ppSourceChildren && ppDestinationChildren) {
            DWORD n = 0;
            // Compares pointers; n equal to nSourceChildren means not found. A target at source
            // position 2 goes to destination child 2, and is skipped if the destination has only
            // two children or a null there.
            while (n < nSourceChildren && ppSourceChildren[n] != pTarget)
                ++n;
            if (n < nSourceChildren && n < nDestinationChildren && ppDestinationChildren[n])
                pCopy = pChange->Retarget(pDestination, ppDestinationChildren[n]);
        }
        if (!pCopy)
            continue;
        Add(pCopy);
        // Add took a reference of its own or refused the copy as a duplicate. Dropping the
        // creator's reference is right in both cases, and deletes a refused copy.
        pCopy->Release();
    }
}
