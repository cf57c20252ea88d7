/*
 * Complex elements, child lists and the foundation's Atom elements (see XmlComplexElement.h).
 *
 * Mended against the older behaviour: an attribute found through its bare name (its prefix has
 * no row) keeps its qualified name, so its value is read and written back where it stands;
 * CreateChild makes this element the new child's owner (a
 * change to a created child queues the save of this element, not of its owner); a valued
 * complex element commits its children whether or not its text changed (a changed attribute of
 * an unchanged value is no longer lost); a holder that lets a child go clears the child's owner.
 */
#include "XmlComplexElement.h"

#include "GglDesc.h"
#include "XmlElementArena.h"
#include "XmlNamespaces.h"
#include "XmlRowIndex.h"

#include <kpcrt.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

/* Every implementation of the element interface is an element base (nothing else derives from
 * it), so the base of any element is reached without a type test. */
CXXmlElement *BaseOf(IXXmlElement *pElement) { return static_cast<CXXmlElement *>(pElement); }

} // namespace

/* ---- Link predicate -------------------------------------------------------------------------- */

int CXXmlLinkPredicate::Matches(IXXmlElement *pElement)
{
    if (!pElement)
        return 0;
    IXXmlElement *pChild = pElement->GetChild(m_pszAttribute, 0);
    if (!pChild)
        return 0;
    CXXmlNodeInfo info{};
    pChild->QueryClass(&info);
    auto *pString = static_cast<CXXmlStringElement *>(info.apSlots[XMLCLASS_STRING]);
    return pString && bXmlSoftEquals(pString->Value().pszText(), m_pszValue) ? 1 : 0;
}

/* ---- Lists ----------------------------------------------------------------------------------- */

CXXmlElementList *CXXmlElementList::Create(const char *pszName, CXXmlComplexElement *pHolder)
{
    auto *pList = new (std::nothrow) CXXmlElementList();
    if (!pList)
        return nullptr;
    const size_t cb = std::strlen(pszName ? pszName : "") + 1;
    if (cb > kcchInlineName) {
        pList->m_pszName = static_cast<char *>(std::malloc(cb));
        if (!pList->m_pszName) {
            pList->m_pszName = pList->m_szInlineName;
            delete pList;
            return nullptr;
        }
    }
    std::memcpy(pList->m_pszName, pszName ? pszName : "", cb);
    pList->m_pHolder = pHolder;
    return pList;
}

void *CXXmlElementList::operator new(size_t cb, const std::nothrow_t &) noexcept { return XmlElementAllocate(cb); }
void CXXmlElementList::operator delete(void *pv) noexcept { XmlElementFree(pv); }

CXXmlElementList::~CXXmlElementList()
{
    Clear();
    if (m_ppElements != m_apInline)
        XmlElementFree(m_ppElements);
    if (m_pszName != m_szInlineName)
        std::free(m_pszName);
}

/* Room for one more element: the array doubles (from 8 once it leaves the list's own slot).
 * Arrays are element storage too: a list a load makes, and its array, lie among the elements
 * of that load, where a read of its owner finds them. */
bool CXXmlElementList::bGrow()
{
    if (m_nCount < m_nCapacity)
        return true;
    const DWORD nNew = m_ppElements == m_apInline ? 8 : m_nCapacity * 2;
    if (nNew <= m_nCapacity || nNew > DWORD(SIZE_MAX / sizeof(IXXmlElement *)))
        return false;
    auto *pp = static_cast<IXXmlElement **>(XmlElementAllocate(nNew * sizeof(IXXmlElement *)));
    if (!pp)
        return false;
    std::memcpy(pp, m_ppElements, m_nCount * sizeof(IXXmlElement *));
    if (m_ppElements != m_apInline)
        XmlElementFree(m_ppElements);
    m_ppElements = pp;
    m_nCapacity = nNew;
    return true;
}

LONG CXXmlElementList::Release()
{
    const LONG n = --m_nRefs;
    if (n == 0)
        delete this;
    return n;
}

void CXXmlElementList::LetGo(IXXmlElement *pElement, CXXmlComplexElement *pHolder)
{
    CXXmlElement *pBase = BaseOf(pElement);
    if (pHolder && pBase->Owner() == pHolder)
        pBase->SetOwner(nullptr);
    pElement->Release();
}

void CXXmlElementList::Detach()
{
    for (DWORD i = 0; i < m_nCount; ++i) {
        CXXmlElement *pBase = BaseOf(m_ppElements[i]);
        if (m_pHolder && pBase->Owner() == m_pHolder)
            pBase->SetOwner(nullptr);
    }
    m_pHolder = nullptr;
}

bool CXXmlElementList::Append(IXXmlElement *pElement)
{
    if (!pElement)
        return false;
    if (!bGrow()) {
        LetGo(pElement, m_pHolder);
        return false;
    }
    m_ppElements[m_nCount++] = pElement;
    return true;
}

bool CXXmlElementList::InsertAt(DWORD n, IXXmlElement *pElement)
{
    if (!pElement)
        return false;
    if (n > m_nCount || !bGrow()) {
        LetGo(pElement, m_pHolder);
        return false;
    }
    std::memmove(m_ppElements + n + 1, m_ppElements + n, (m_nCount - n) * sizeof(*m_ppElements));
    m_ppElements[n] = pElement;
    ++m_nCount;
    return true;
}

bool CXXmlElementList::Move(DWORD nFrom, DWORD nTo)
{
    if (nFrom >= m_nCount || nTo >= m_nCount)
        return false;
    IXXmlElement *pElement = m_ppElements[nFrom];
    if (nFrom < nTo)
        std::memmove(m_ppElements + nFrom, m_ppElements + nFrom + 1, (nTo - nFrom) * sizeof(*m_ppElements));
    else
        std::memmove(m_ppElements + nTo + 1, m_ppElements + nTo, (nFrom - nTo) * sizeof(*m_ppElements));
    m_ppElements[nTo] = pElement;
    return true;
}

void CXXmlElementList::SetOwnerAll(CXXmlComplexElement *pOwner)
{
    for (DWORD i = 0; i < m_nCount; ++i)
        m_ppElements[i]->SetOwner(pOwner);
}

void CXXmlElementList::RemoveAt(DWORD n)
{
    if (n >= m_nCount)
        return;
    IXXmlElement *pElement = m_ppElements[n];
    std::memmove(m_ppElements + n, m_ppElements + n + 1, (m_nCount - n - 1) * sizeof(*m_ppElements));
    --m_nCount;
    LetGo(pElement, m_pHolder);
}

void CXXmlElementList::Clear()
{
    while (m_nCount > 0)
        RemoveAt(m_nCount - 1);
}

IXXmlElement *CXXmlElementList::FindIf(IXXmlPredicate *pPredicate) const
{
    for (DWORD i = 0; pPredicate && i < m_nCount; ++i)
        if (pPredicate->Matches(m_ppElements[i]))
            return m_ppElements[i];
    return nullptr;
}

int CXXmlElementList::WriteElement(IXXmlElement *pElement, const char *pszName, IXXmlNode *pParent, int bAttach,
                                   CXError *pError)
{
    if (pElement->IsAbsent())
        return 1;
    if (!pParent)
        return 0;
    IXXmlNode *pTarget = nullptr;
    if (BaseOf(pElement)->Kind() == XMLKIND_ATTRIBUTE) {
        pTarget = pParent;
        pTarget->AddRef();
    } else if (!pParent->CreateChildElement(pszName, &pTarget) || !pTarget) {
        return 0;
    }
    const int nWritten = pElement->WriteNode(pTarget, bAttach, pError);
    if (!nWritten && pTarget != pParent)
        pTarget->Detach();
    pTarget->Release();
    return nWritten ? 1 : 0;
}

int CXXmlElementList::WriteNode(IXXmlNode *pParent, int bAttach, CXError *pError)
{
    if (!*m_pszName)
        return 0;
    if (m_nCount == 0)
        return 1;
    int nResult = 0;
    for (DWORD i = 0; i < m_nCount; ++i)
        nResult |= WriteElement(m_ppElements[i], m_pszName, pParent, bAttach, pError);
    return nResult;
}

/* A new element is written under the parent (and bound there), a loaded one commits itself.  A
 * new element without a value (an author made empty by a read) writes nothing, so it is no change:
 * an update that changes nothing else sends nothing. */
int CXXmlElementList::CommitElement(IXXmlElement *pElement, const char *pszName, IXXmlNode *pParent, CXError *pError)
{
    if (pElement->IsNew())
        return pParent && !pElement->IsAbsent() ? WriteElement(pElement, pszName, pParent, 1, pError) : 0;
    return pElement->Commit(pError) ? 1 : 0;
}

int CXXmlElementList::Commit(IXXmlNode *pParent, CXError *pError)
{
    int nResult = 0;
    for (DWORD i = 0; i < m_nCount; ++i)
        nResult |= CommitElement(m_ppElements[i], m_pszName, pParent, pError);
    return nResult;
}

CXXmlElementList *CXXmlElementList::CloneInto(CXXmlComplexElement *pOwner)
{
    CXXmlElementList *pList = Create(m_pszName, pOwner);
    if (!pList)
        return nullptr;
    pList->AddRef();
    for (DWORD i = 0; i < m_nCount; ++i) {
        IXXmlElement *pClone = m_ppElements[i]->CloneInto(pOwner);
        if (pClone)
            pList->Append(pClone);
    }
    return pList;
}

int CXXmlElementList::IsAbsent()
{
    for (DWORD i = 0; i < m_nCount; ++i)
        if (!m_ppElements[i]->IsAbsent())
            return 0;
    return 1;
}

/* ---- Complex element ------------------------------------------------------------------------- */

CXXmlComplexElement::~CXXmlComplexElement()
{
    m_pending.Clear();
    if (m_bStored || m_bOrphaned)
        OrphanChildren();
    ReleaseLists();
    XmlElementFree(m_pdwListKeys);
}

void CXXmlComplexElement::OrphanChildren()
{
    /* An entry among the children keeps its own queue (a photo held across its album's end is
     * still sent by its own commit); anything else sent its changes only through this element. */
    auto orphan = [this](IXXmlElement *pChild) {
        if (BaseOf(pChild)->Owner() != this)
            return;
        CXXmlComplexElement *pOuter = pChild->GetOuter();
        if (pOuter && !pOuter->IsEntry())
            pOuter->m_bOrphaned = true;
    };
    for (DWORD i = 0; i < m_nLists; ++i) {
        const STChildSlot &slot = m_pSlots[i];
        if (!slot.pList) {
            orphan(slot.pOnly);
            continue;
        }
        for (DWORD k = 0; k < slot.pList->Count(); ++k)
            orphan(slot.pList->At(k));
    }
}

void CXXmlComplexElement::ReleaseLists()
{
    STChildSlot *pSlots = m_pSlots;
    const DWORD n = m_nLists;
    m_nLists = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (pSlots[i].pList) {
            pSlots[i].pList->Detach();
            pSlots[i].pList->Release();
        } else {
            CXXmlElementList::LetGo(pSlots[i].pOnly, this);
        }
    }
}

bool CXXmlComplexElement::bIsRowName(const char *pszName) const
{
    for (DWORD i = 0; pszName && i < m_nRows; ++i)
        if (m_pRows[i].pszName == pszName)
            return true;
    return false;
}

bool CXXmlComplexElement::AddSlot(const char *pszName, DWORD dwKey, IXXmlElement *pOnly, CXXmlElementList *pList)
{
    if (m_nLists == m_nListCapacity) {
        /* Keys and slots share one block, carved from the load's blocks as the elements are
         * while a load runs.  The first one has room for as many names as the class has rows
         * (up to 12: a loaded element mostly needs no second), then it doubles. */
        const DWORD nNew = m_nListCapacity ? m_nListCapacity * 2 : m_nRows == 0 ? 4 : m_nRows < 12 ? m_nRows : 12;
        const size_t cbKeys = (nNew * sizeof(DWORD) + alignof(STChildSlot) - 1) / alignof(STChildSlot) *
                              alignof(STChildSlot);
        auto *pBlock = static_cast<unsigned char *>(XmlElementAllocate(cbKeys + nNew * sizeof(STChildSlot)));
        if (!pBlock)
            return false;
        auto *pdwKeys = reinterpret_cast<DWORD *>(pBlock);
        auto *pSlots = reinterpret_cast<STChildSlot *>(pBlock + cbKeys);
        if (m_nLists) {
            std::memcpy(pdwKeys, m_pdwListKeys, m_nLists * sizeof(DWORD));
            std::memcpy(pSlots, m_pSlots, m_nLists * sizeof(STChildSlot));
        }
        XmlElementFree(m_pdwListKeys);
        m_pdwListKeys = pdwKeys;
        m_pSlots = pSlots;
        m_nListCapacity = nNew;
    }
    m_pdwListKeys[m_nLists] = dwKey;
    m_pSlots[m_nLists++] = STChildSlot{pList ? pList->Name() : pszName, pOnly, pList};
    return true;
}

CXXmlElementList *CXXmlComplexElement::SlotList(DWORD n)
{
    STChildSlot &slot = m_pSlots[n];
    if (slot.pList)
        return slot.pList;
    CXXmlElementList *pList = CXXmlElementList::Create(slot.pszName, this);
    if (!pList)
        return nullptr;
    pList->AddRef();
    /* The list's own place takes the lone child: this cannot fail. */
    pList->Append(slot.pOnly);
    slot.pOnly = nullptr;
    slot.pList = pList;
    /* The slot keeps the row's own name (a lone child is only held under one), so a getter
     * whose constant is that name still finds the slot without comparing the texts. */
    return pList;
}

CXXmlElementList *CXXmlComplexElement::ListAt(DWORD n) const
{
    /* Making a list changes how the children are held, not which they are. */
    return n < m_nLists ? const_cast<CXXmlComplexElement *>(this)->SlotList(n) : nullptr;
}

CXXmlElementList *CXXmlComplexElement::FindChild(const char *pszName) const
{
    return pszName ? FindChild(pszName, XmlChildKey(pszName)) : nullptr;
}

CXXmlElementList *CXXmlComplexElement::FindChild(const char *pszName, DWORD dwKey) const
{
    const int n = FindSlot(pszName, dwKey);
    return n < 0 ? nullptr : const_cast<CXXmlComplexElement *>(this)->SlotList(DWORD(n));
}

const gstChildDef *CXXmlComplexElement::FindDescriptor(const char *pszPrefix, const char *pszName) const
{
    if (!pszName)
        return nullptr;
    if (const CXXmlRowIndex *pIndex = CXXmlRowIndex::Of(m_pRows, m_nRows))
        return pIndex->Find(pszPrefix, pszName, nullptr);
    const bool bPrefixed = pszPrefix && *pszPrefix;
    const size_t nPrefix = bPrefixed ? std::strlen(pszPrefix) : 0;
    for (DWORD i = 0; i < m_nRows; ++i) {
        const char *pszRow = m_pRows[i].pszName;
        /* The first characters settle most rows without a call. */
        if (bPrefixed) {
            if (pszRow[0] == pszPrefix[0] && std::strncmp(pszRow, pszPrefix, nPrefix) == 0 &&
                pszRow[nPrefix] == ':' && std::strcmp(pszRow + nPrefix + 1, pszName) == 0)
                return &m_pRows[i];
        } else if (pszRow[0] == pszName[0] && std::strcmp(pszRow, pszName) == 0) {
            return &m_pRows[i];
        }
    }
    return bPrefixed ? FindDescriptor(nullptr, pszName) : nullptr;
}

DWORD CXXmlComplexElement::GetDescriptorFlag(const char *pszName) const
{
    const gstChildDef *pRow = FindDescriptor(nullptr, pszName);
    return pRow ? pRow->dwFlag : 0;
}

CXXmlElementList *CXXmlComplexElement::EnsureChildList(const char *pszName)
{
    CXXmlElementList *pList = FindChild(pszName);
    if (pList)
        return pList;
    pList = CXXmlElementList::Create(pszName, this);
    if (!pList)
        return nullptr;
    pList->AddRef();
    if (!AddSlot(pList->Name(), XmlChildKey(pList->Name()), nullptr, pList)) {
        pList->Release();
        return nullptr;
    }
    return pList;
}

int CXXmlComplexElement::AddRowChild(const char *pszRowName, DWORD dwKey, IXXmlElement *pChild)
{
    if (!pChild)
        return 0;
    const int n = FindSlot(pszRowName, dwKey);
    if (n < 0) {
        if (AddSlot(pszRowName, dwKey, pChild, nullptr))
            return 1;
        pChild->Release();
        return 0;
    }
    CXXmlElementList *pList = SlotList(DWORD(n));
    if (!pList) {
        pChild->Release();
        return 0;
    }
    return pList->Append(pChild) ? 1 : 0;
}

int CXXmlComplexElement::AddChild(const char *pszName, IXXmlElement *pChild)
{
    if (!pChild)
        return 0;
    /* A row's name lives as long as the rows: a lone child of it is held in place.  Any other
     * name is kept by a list of its own. */
    if (bIsRowName(pszName))
        return AddRowChild(pszName, XmlChildKey(pszName), pChild);
    CXXmlElementList *pList = EnsureChildList(pszName);
    if (!pList) {
        pChild->Release();
        return 0;
    }
    return pList->Append(pChild) ? 1 : 0;
}

IXXmlElement *CXXmlComplexElement::CreateChild(const char *pszName)
{
    const gstChildDef *pRow = FindDescriptor(nullptr, pszName);
    if (!pRow)
        return nullptr;
    IXXmlElement *pChild = pRow->pfnFactory(nullptr, int(pRow->dwFlag), this, pszName);
    if (!pChild || !AddRowChild(pRow->pszName, XmlChildKey(pRow->pszName), pChild))
        return nullptr;
    return pChild;
}

IXXmlElement *CXXmlComplexElement::GetOrCreateChild(const char *pszName, int nIndex)
{
    IXXmlElement *pChild = GetChild(pszName, nIndex);
    return pChild ? pChild : CreateChild(pszName);
}

bool CXXmlComplexElement::bEditGoesNowhere()
{
    /* Up the holders; an element handed out in an array of its own is its own owner.  An element
 * of a feed a reload let go is not refused for that alone: a photo keeps its own queue, which
 * its own commit sends. */
    CXXmlComplexElement *p = this;
    for (int nDepth = 0; p && nDepth < 64; ++nDepth) {
        CXXmlComplexElement *pOwner = p->Owner();
        if (p->IsCutOff() || (p->m_bOrphaned && !pOwner))
            return true;
        if (pOwner == p)
            break;
        p = pOwner;
    }
    return false;
}

CXXmlComplexElement *CXXmlComplexElement::QueueInsert(IXXmlElement *)
{
    return m_pOwner ? m_pOwner->QueueSave() : this;
}

CXXmlComplexElement *CXXmlComplexElement::QueueSave() { return m_pOwner ? m_pOwner->QueueSave() : this; }

CXXmlComplexElement *CXXmlComplexElement::QueueDelete() { return m_pOwner ? m_pOwner->QueueSave() : this; }

namespace {

/* The prefix under which a name's row is looked for: null for a name without one (its namespace,
 * if any, has the empty prefix, which looks rows up as null does), else its namespace's prefix,
 * null when the prefix is declared nowhere.  Unprefixed names, nearly all, ask for no namespace
 * object. */
template <typename Node> const char *pszRowPrefix(Node *pNode, const char *pszLocal, IXXmlNamespace **ppNs)
{
    *ppNs = nullptr;
    const char *pszQualified = pNode->GetQualifiedName();
    /* A local name that is the qualified name itself has no prefix (the node found that
     * already); otherwise the colon is looked for here. */
    if (pszQualified && (pszQualified == pszLocal || !std::strchr(pszQualified, ':')))
        return nullptr;
    *ppNs = pNode->GetNamespace();
    return *ppNs ? (*ppNs)->GetPrefix() : nullptr;
}

} // namespace

int CXXmlComplexElement::Load(CXError *)
{
    if (!m_pRows || m_nRows == 0 || !m_pNode)
        return 0;
    /* The children, and theirs, are carved from the load's blocks. */
    CXXmlArenaScope arena;
    /* The rows' index is found once for all the nodes; it also gives the found row's key. */
    const CXXmlRowIndex *pIndex = CXXmlRowIndex::Of(m_pRows, m_nRows);
    DWORD dwKey = 0;
    auto findRow = [&](const char *pszPrefix, const char *pszLocal) -> const gstChildDef * {
        if (pIndex)
            return pIndex->Find(pszPrefix, pszLocal, &dwKey);
        const gstChildDef *pRow = FindDescriptor(pszPrefix, pszLocal);
        if (pRow)
            dwKey = XmlChildKey(pRow->pszName);
        return pRow;
    };
    for (int i = 0;; ++i) {
        IXXmlAttribute *pAttribute = m_pNode->GetAttributeObject(i);
        if (!pAttribute)
            break;
        IXXmlNamespace *pNs = nullptr;
        const char *pszLocal = pAttribute->GetLocalName();
        const char *pszPrefix = pszRowPrefix(pAttribute, pszLocal, &pNs);
        const gstChildDef *pRow = findRow(pszPrefix, pszLocal);
        if (pNs)
            pNs->Release();
        /* An attribute child reads and writes its owner's attribute by its own name: one found
         * through its bare name keeps the name it has in the document, or its value would read
         * as empty and be written beside it.  The list still takes the row's name. */
        if (pRow)
            AddRowChild(pRow->pszName, dwKey,
                        pRow->pfnFactory(m_pNode, int(pRow->dwFlag), this,
                                         pRow->dwFlag == XMLKIND_ATTRIBUTE ? pAttribute->GetQualifiedName() : pRow->pszName));
        pAttribute->Release();
    }
    for (int i = 0;; ++i) {
        IXXmlNode *pChild = m_pNode->GetChild(i);
        if (!pChild)
            break;
        if (pChild->GetType() == XMLNODE_ELEMENT) {
            IXXmlNamespace *pNs = nullptr;
            const char *pszLocal = pChild->GetLocalName();
            const char *pszPrefix = pszRowPrefix(pChild, pszLocal, &pNs);
            const gstChildDef *pRow = findRow(pszPrefix, pszLocal);
            if (pNs)
                pNs->Release();
            if (pRow)
                AddRowChild(pRow->pszName, dwKey, pRow->pfnFactory(pChild, int(pRow->dwFlag), this, pRow->pszName));
        }
        pChild->Release();
    }
    return 1;
}

void CXXmlComplexElement::QueryClass(CXXmlNodeInfo *pInfo)
{
    const int nSlot = ClassSlot();
    if (nSlot >= 0 && nSlot < 132)
        pInfo->apSlots[nSlot] = this;
}

void CXXmlComplexElement::PrefetchTexts(int nDepth) const
{
    if (nDepth <= 0)
        return;
    /* A few elements of each list at most: the ask pays only while it stays short. */
    constexpr DWORD kMostOfAList = 4;
    for (DWORD i = 0; i < m_nLists; ++i) {
        const STChildSlot &slot = m_pSlots[i];
        if (!slot.pList) {
            BaseOf(slot.pOnly)->PrefetchTexts(nDepth - 1);
            continue;
        }
        for (DWORD k = 0; k < slot.pList->Count() && k < kMostOfAList; ++k)
            BaseOf(slot.pList->At(k))->PrefetchTexts(nDepth - 1);
    }
}

IXXmlElement *CXXmlComplexElement::GetChild(const char *pszName, int nIndex)
{
    const int n = pszName ? FindSlot(pszName, XmlChildKey(pszName)) : -1;
    if (n < 0 || nIndex < 0)
        return nullptr;
    const STChildSlot &slot = m_pSlots[n];
    if (!slot.pList)
        return nIndex == 0 ? slot.pOnly : nullptr;
    /* A caller reading by index mostly goes through the list in order. */
    slot.pList->PrefetchAhead(DWORD(nIndex));
    return slot.pList->At(DWORD(nIndex));
}

int CXXmlComplexElement::Commit(CXError *pError)
{
    int nResult = m_bChildRemoved ? 1 : 0;
    m_bChildRemoved = false;
    for (DWORD i = 0; i < m_nLists; ++i) {
        const STChildSlot &slot = m_pSlots[i];
        nResult |= slot.pList ? slot.pList->Commit(m_pNode, pError)
                              : CXXmlElementList::CommitElement(slot.pOnly, slot.pszName, m_pNode, pError);
    }
    return nResult;
}

int CXXmlComplexElement::WriteNode(IXXmlNode *pNode, int bAttach, CXError *pError)
{
    int nResult = 1;
    for (DWORD i = 0; i < m_nLists; ++i) {
        /* A lone child is written as its list would write it (a row's name is never empty). */
        const STChildSlot &slot = m_pSlots[i];
        nResult &= (slot.pList ? slot.pList->WriteNode(pNode, bAttach, pError)
                               : CXXmlElementList::WriteElement(slot.pOnly, slot.pszName, pNode, bAttach, pError))
                       ? 1
                       : 0;
    }
    if (bAttach && nResult && pNode)
        Bind(pNode);
    return nResult;
}

IXXmlElement *CXXmlComplexElement::CloneInto(CXXmlComplexElement *pOwner)
{
    IXXmlElement *pClone = GetFactory()(nullptr, XMLKIND_ELEMENT, pOwner, Name());
    if (!pClone)
        return nullptr;
    CXXmlComplexElement *pOuter = pClone->GetOuter();
    if (pOuter)
        pOuter->CopyFrom(this);
    return pClone->AsNode();
}

int CXXmlComplexElement::IsAbsent()
{
    for (DWORD i = 0; i < m_nLists; ++i) {
        const STChildSlot &slot = m_pSlots[i];
        if (!(slot.pList ? slot.pList->IsAbsent() : slot.pOnly->IsAbsent()))
            return 0;
    }
    return 1;
}

void CXXmlComplexElement::Clear()
{
    m_pending.Clear();
    ReleaseLists();
}

void CXXmlComplexElement::CopyFrom(CXXmlComplexElement *pOther)
{
    if (!pOther || pOther == this)
        return;
    Bind(nullptr);
    m_nKind = pOther->m_nKind;
    m_pRows = pOther->m_pRows;
    m_nRows = pOther->m_nRows;
    ReleaseLists();
    for (DWORD i = 0; i < pOther->m_nLists; ++i) {
        const STChildSlot &slot = pOther->m_pSlots[i];
        const DWORD dwKey = pOther->m_pdwListKeys[i];
        /* A lone child's name is one of the other's rows, which are now this element's. */
        IXXmlElement *pClone = slot.pList ? nullptr : slot.pOnly->CloneInto(this);
        if (pClone) {
            if (!AddSlot(slot.pszName, dwKey, pClone, nullptr))
                CXXmlElementList::LetGo(pClone, this);
            continue;
        }
        /* A list is cloned as a list; a lone child that would not clone leaves its name with
         * an empty list, as a list of it would. */
        CXXmlElementList *pList = slot.pList ? slot.pList->CloneInto(this) : CXXmlElementList::Create(slot.pszName, this);
        if (pList && !slot.pList)
            pList->AddRef();
        if (pList && !AddSlot(pList->Name(), dwKey, nullptr, pList))
            pList->Release();
    }
}

int CXXmlComplexElement::SetChildText(const char *pszName, const WCHAR *pszText)
{
    IXXmlElement *pChild = GetOrCreateChild(pszName, 0);
    if (!pChild)
        return 0;
    CXError local(&gstComponentDesc);
    return pChild->SetText(pszText ? pszText : u"", &local);
}

int CXXmlComplexElement::SetChildFromElement(const char *pszName, IXXmlElement *pElement)
{
    CXSharedString text;
    if (pElement) {
        CXError local(&gstComponentDesc);
        if (!pElement->GetText(&text, &local))
            text.Release();
    }
    return SetChildText(pszName, text.pszText());
}

/* ---- Valued complex element ------------------------------------------------------------------ */

int CXXmlValuedComplexElement::Load(CXError *pError)
{
    CXXmlStringElement::Load(pError);
    return CXXmlComplexElement::Load(pError);
}

void CXXmlValuedComplexElement::QueryClass(CXXmlNodeInfo *pInfo)
{
    CXXmlComplexElement::QueryClass(pInfo);
    pInfo->apSlots[XMLCLASS_STRING] = static_cast<CXXmlStringElement *>(this);
}

int CXXmlValuedComplexElement::Commit(CXError *pError)
{
    /* Both always: a changed attribute under an unchanged text must reach the node too. */
    const int nText = CXXmlStringElement::Commit(pError);
    const int nChildren = CXXmlComplexElement::Commit(pError);
    return nText || nChildren ? 1 : 0;
}

int CXXmlValuedComplexElement::WriteNode(IXXmlNode *pNode, int bAttach, CXError *pError)
{
    if (!CXXmlComplexElement::WriteNode(pNode, bAttach, pError))
        return 0;
    return CXXmlStringElement::WriteNode(pNode, bAttach, pError);
}

int CXXmlValuedComplexElement::IsAbsent()
{
    return CXXmlStringElement::IsAbsent() && CXXmlComplexElement::IsAbsent() ? 1 : 0;
}

void CXXmlValuedComplexElement::Clear()
{
    CXXmlStringElement::Clear();
    CXXmlComplexElement::Clear();
}

void CXXmlValuedComplexElement::CopyFrom(CXXmlComplexElement *pOther)
{
    CXXmlComplexElement::CopyFrom(pOther);
    CXXmlNodeInfo info{};
    if (pOther)
        pOther->QueryClass(&info);
    auto *pText = static_cast<CXXmlStringElement *>(info.apSlots[XMLCLASS_STRING]);
    if (pText && pText != static_cast<CXXmlStringElement *>(this)) {
        pText->CopyValueTo(this);
        m_bPresent = 1;
    }
}

/* ---- Foundation registries and classes ------------------------------------------------------- */

const gstChildDef gastLinkRows[3] = {
    {"rel", XmlStringFactory, 1}, {"type", XmlStringFactory, 1}, {"href", XmlStringFactory, 1}};
const gstChildDef gastCategoryRows[3] = {
    {"scheme", XmlStringFactory, 1}, {"term", XmlStringFactory, 1}, {"label", XmlStringFactory, 1}};
const gstChildDef gastAuteurRows[2] = {{"name", XmlStringFactory, 0}, {"email", XmlStringFactory, 0}};
const gstChildDef gastTextConstructRows[1] = {{"type", XmlStringFactory, 1}};
const gstChildDef gastGeneratorRows[2] = {{"version", XmlStringFactory, 1}, {"uri", XmlStringFactory, 1}};
const gstChildDef gastContentRows[2] = {{"type", XmlStringFactory, 1}, {"src", XmlStringFactory, 1}};

CXXmlLinkElement::CXXmlLinkElement() : CXXmlComplexElement(gastLinkRows, 3) {}
CXXmlCategoryElement::CXXmlCategoryElement() : CXXmlComplexElement(gastCategoryRows, 3) {}
CXXmlTextConstruct::CXXmlTextConstruct() : CXXmlValuedComplexElement(gastTextConstructRows, 1) {}
CXXmlGeneratorElement::CXXmlGeneratorElement() : CXXmlValuedComplexElement(gastGeneratorRows, 2) {}
CXXmlContentElement::CXXmlContentElement() : CXXmlValuedComplexElement(gastContentRows, 2) {}

IXXmlElement *XmlLinkFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXXmlLinkElement>(n, k, o, psz);
}
IXXmlElement *XmlCategoryFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXXmlCategoryElement>(n, k, o, psz);
}
IXXmlElement *XmlTextConstructFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXXmlTextConstruct>(n, k, o, psz);
}
IXXmlElement *XmlGeneratorFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXXmlGeneratorElement>(n, k, o, psz);
}
IXXmlElement *XmlContentFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXXmlContentElement>(n, k, o, psz);
}

PFN_XML_FACTORY CXXmlLinkElement::GetFactory() const { return XmlLinkFactory; }
PFN_XML_FACTORY CXXmlCategoryElement::GetFactory() const { return XmlCategoryFactory; }
PFN_XML_FACTORY CXXmlTextConstruct::GetFactory() const { return XmlTextConstructFactory; }
PFN_XML_FACTORY CXXmlGeneratorElement::GetFactory() const { return XmlGeneratorFactory; }
PFN_XML_FACTORY CXXmlContentElement::GetFactory() const { return XmlContentFactory; }

int XmlWriteNamespaces(IXXmlNode *pRoot)
{
    if (!pRoot)
        return 0;
    int nResult = 1;
    for (const STXmlNamespace &ns : gastXmlNamespaces)
        nResult &= pRoot->SetAttribute(ns.pszAttribute, ns.pszUri) ? 1 : 0;
    return nResult;
}
