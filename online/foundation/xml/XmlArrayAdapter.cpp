/*
 * The work of every element-array view (see XmlArrayAdapter.h).
 */
#include "XmlArrayAdapter.h"

#include <cstdlib>
#include <cstring>

namespace {

/* Every implementation of the element interface is an element base. */
CXXmlElement *BaseOf(IXXmlElement *pElement) { return static_cast<CXXmlElement *>(pElement); }

/* An element that cannot join a list.  One that another element holds (a list's or a parent's:
 * its owner is another than itself, which is how an element handed out in an array of its
 * own stands) would then be in two places at once: two owners queue its changes, and taking
 * it out of one deletes what the other still shows.  An entry the server already has (not
 * new) can only be inserted as a new one: appended elsewhere it would be shown there and sent
 * nowhere, while the removal that freed it still deletes it.  The program takes an element
 * out before putting it elsewhere, and puts only new entries. */
bool bCannotJoin(IXXmlElement *pElement)
{
    CXXmlComplexElement *pOuter = pElement->GetOuter();
    CXXmlComplexElement *pOwner = BaseOf(pElement)->Owner();
    if (pOwner && pOwner != pOuter)
        return true;
    return pOuter && pOuter->IsEntry() && !pOuter->IsNew();
}

/* An element that was bound in another document (taken out of another list) is written anew
 * under its new owner: unbound, it is new, and the owner's next save writes all of it. */
void Rebind(IXXmlElement *pElement)
{
    CXXmlComplexElement *pOuter = pElement->GetOuter();
    if (pOuter && pOuter->Node())
        pOuter->Bind(nullptr);
}

} // namespace

CXXmlArrayView::CXXmlArrayView(CXXmlComplexElement *pOwner, const char *pszName, bool bStaticName)
{
    if (!pOwner || !pszName)
        return;
    if (bStaticName) {
        m_pszName = pszName;
    } else {
        const size_t cb = std::strlen(pszName) + 1;
        char *pszCopy = static_cast<char *>(std::malloc(cb));
        if (!pszCopy)
            return;
        std::memcpy(pszCopy, pszName, cb);
        m_pszName = pszCopy;
        m_bOwnsName = true;
    }
    m_pOwner = pOwner;
    m_pOwner->ElementObject()->AddRef();
    m_pList = m_pOwner->FindChild(m_pszName);
    if (m_pList)
        m_pList->AddRef();
}

CXXmlArrayView::~CXXmlArrayView()
{
    if (m_pList)
        m_pList->Release();
    if (m_pOwner)
        m_pOwner->ElementObject()->Release();
    if (m_bOwnsName)
        std::free(const_cast<char *>(m_pszName));
}

LONG CXXmlArrayView::Release()
{
    const LONG n = --m_nRefs;
    if (n == 0)
        delete this;
    return n;
}

INT_PTR CXXmlArrayView::Count() const { return m_pList ? INT_PTR(m_pList->Count()) : 0; }

IXLangGeneric *CXXmlArrayView::GetAt(INT_PTR nIndex) const
{
    if (!bInRange(nIndex))
        return nullptr;
    m_pList->PrefetchAhead(DWORD(nIndex));
    /* The next item's elements were asked for two reads ago: its texts, its children's and its
     * grandchildren's can be asked for now. */
    if (IXXmlElement *pNext = m_pList->At(DWORD(nIndex) + 1))
        BaseOf(pNext)->PrefetchTexts(2);
    return BaseOf(m_pList->At(DWORD(nIndex)))->ElementObject()->QueryGeneric();
}

CXXmlElementList *CXXmlArrayView::EnsureList()
{
    if (m_pList)
        return m_pList;
    m_pList = m_pOwner->EnsureChildList(m_pszName);
    if (m_pList)
        m_pList->AddRef();
    return m_pList;
}

DWORD CXXmlArrayView::Append(IXLangVmFacing *pObject, INT_PTR *pnIndex)
{
    if (bLetGo())
        return VMARRAY_BAD_INDEX;
    IXXmlElement *pElement = ElementOf(pObject);
    if (!pElement || bCannotJoin(pElement))
        return VMARRAY_BAD_INDEX;
    if (!EnsureList())
        return VMARRAY_BAD_INDEX;
    Rebind(pElement);
    pElement->SetOwner(m_pOwner);
    BaseOf(pElement)->ElementObject()->AddRef();
    if (!m_pList->Append(pElement))
        return VMARRAY_BAD_INDEX;
    if (pnIndex)
        *pnIndex = INT_PTR(m_pList->Count()) - 1;
    m_pOwner->QueueInsert(pElement);
    return VMARRAY_OK;
}

DWORD CXXmlArrayView::InsertAt(INT_PTR nIndex, IXLangVmFacing *pObject)
{
    if (bLetGo())
        return VMARRAY_BAD_INDEX;
    IXXmlElement *pElement = ElementOf(pObject);
    if (!pElement || bCannotJoin(pElement) || !EnsureList() || !bInRange(nIndex))
        return VMARRAY_BAD_INDEX;
    Rebind(pElement);
    pElement->SetOwner(m_pOwner);
    BaseOf(pElement)->ElementObject()->AddRef();
    if (!m_pList->InsertAt(DWORD(nIndex), pElement))
        return VMARRAY_BAD_INDEX;
    m_pOwner->QueueInsert(pElement);
    return VMARRAY_OK;
}

void CXXmlArrayView::LetGoAt(DWORD n)
{
    IXXmlElement *pElement = m_pList->At(n);
    CXXmlComplexElement *pOuter = pElement->GetOuter();
    if (pOuter)
        pOuter->QueueDelete();
    else
        m_pOwner->QueueSave();
    if (!pOuter || !pOuter->IsEntry()) {
        IXXmlNode *pNode = BaseOf(pElement)->Node();
        if (pNode) {
            pNode->Detach();
            /* The owner's document lost a node: its next save sends it without the child,
             * even when no value of it changed. */
            m_pOwner->NoteChildRemoved();
        }
    }
    m_pList->RemoveAt(n);
}

DWORD CXXmlArrayView::RemoveAt(INT_PTR nIndex)
{
    if (bLetGo())
        return VMARRAY_BAD_INDEX;
    if (!m_pList)
        return VMARRAY_OK;
    if (!bInRange(nIndex))
        return VMARRAY_BAD_INDEX;
    LetGoAt(DWORD(nIndex));
    return VMARRAY_OK;
}

DWORD CXXmlArrayView::Clear()
{
    if (bLetGo())
        return VMARRAY_BAD_INDEX;
    if (!m_pList)
        return VMARRAY_OK;
    while (m_pList->Count() > 0)
        LetGoAt(0);
    return VMARRAY_OK;
}

bool CXXmlArrayView::bOrderStaysOnServer(DWORD nLow, DWORD nHigh) const
{
    /* Is the owner's document sent?  Up its holders to a stored object (a media group's
     * thumbnails go with the photo that holds the group). */
    bool bSent = false;
    const CXXmlComplexElement *p = m_pOwner;
    for (int nDepth = 0; p && nDepth < 64 && !bSent; ++nDepth) {
        bSent = p->IsStored();
        const CXXmlComplexElement *pOwner = p->Owner();
        p = pOwner == p ? nullptr : pOwner;
    }
    for (DWORD i = nLow; i <= nHigh; ++i) {
        IXXmlElement *pElement = m_pList->At(i);
        CXXmlComplexElement *pOuter = pElement->GetOuter();
        if (pOuter && pOuter->IsEntry() && pOuter->IsStored())
            return true;
        if (bSent && !pElement->IsNew())
            return true;
    }
    return false;
}

DWORD CXXmlArrayView::Swap(INT_PTR a, INT_PTR b)
{
    if (bLetGo())
        return VMARRAY_BAD_INDEX;
    if (!m_pList)
        return VMARRAY_OK;
    if (!bInRange(a) || !bInRange(b))
        return VMARRAY_BAD_INDEX;
    if (a == b)
        return VMARRAY_OK;
    const DWORD nLow = DWORD(a < b ? a : b);
    const DWORD nHigh = DWORD(a < b ? b : a);
    if (bOrderStaysOnServer(nLow, nHigh))
        return VMARRAY_BAD_INDEX;
    m_pList->Move(nLow, nHigh);
    m_pList->Move(nHigh - 1, nLow);
    m_pOwner->QueueSave();
    return VMARRAY_OK;
}

DWORD CXXmlArrayView::Move(INT_PTR nFrom, INT_PTR nTo)
{
    if (bLetGo())
        return VMARRAY_BAD_INDEX;
    if (!m_pList)
        return VMARRAY_OK;
    if (!bInRange(nFrom) || !bInRange(nTo))
        return VMARRAY_BAD_INDEX;
    if (nFrom == nTo)
        return VMARRAY_OK;
    if (bOrderStaysOnServer(DWORD(nFrom < nTo ? nFrom : nTo), DWORD(nFrom < nTo ? nTo : nFrom)))
        return VMARRAY_BAD_INDEX;
    m_pList->Move(DWORD(nFrom), DWORD(nTo));
    m_pOwner->QueueSave();
    return VMARRAY_OK;
}
