/*
 * Candidate lists attached to nodes (see NodeCandidates.h).
 */
#include "codegen/NodeCandidates.h"
#include "frontend/NodeElements.h"
#include "KeptMemory.h"

#include <new>
#include <typeinfo>
#include <vector>

namespace {

/* Holder blocks of this thread given back with a freed tree.  Typing attaches a holder to
 * nearly every path node, so a large routine makes and frees a hundred thousand of them; the
 * next compilation takes them from here instead of the heap.  Kept blocks are poisoned for the
 * address sanitizer, so a holder used after its tree was freed is still caught. */
struct STHolderPool {
    enum : size_t { KEPT_HOLDERS = 262144 };
    std::vector<void *> apKept;
    bool bClosed = false; /* the thread is ending: holders released from now on are deleted */

    ~STHolderPool()
    {
        bClosed = true;
        for (void *p : apKept)
            ::operator delete(p);
    }
    void *pvTake(size_t cb)
    {
        if (apKept.empty())
            return ::operator new(cb, std::nothrow);
        void *p = apKept.back();
        apKept.pop_back();
        TakeUnpoisoned(p, cb);
        return p;
    }
    void Give(void *p, size_t cb)
    {
        if (!bClosed && apKept.size() < KEPT_HOLDERS) {
            try {
                apKept.push_back(p);
                KeepPoisoned(p, cb);
                return;
            } catch (const std::bad_alloc &) {
            }
        }
        ::operator delete(p);
    }
};

thread_local STHolderPool tHolderPool;

class CXCandidateHolder final : public IXNodeElement {
public:
    static CXCandidateHolder *New(CXPathComponentList *pList)
    {
        void *p = tHolderPool.pvTake(sizeof(CXCandidateHolder));
        return p ? new (p) CXCandidateHolder(pList) : nullptr;
    }
    void Release() override
    {
        this->~CXCandidateHolder();
        tHolderPool.Give(this, sizeof(CXCandidateHolder));
    }
    void Replace(CXPathComponentList *pList)
    {
        if (pList)
            pList->AddRef();
        if (m_pList)
            m_pList->Release();
        m_pList = pList;
    }
    CXPathComponentList *List() const { return m_pList; }

private:
    explicit CXCandidateHolder(CXPathComponentList *pList) : m_pList(pList)
    {
        if (m_pList)
            m_pList->AddRef();
    }
    ~CXCandidateHolder()
    {
        if (m_pList)
            m_pList->Release();
    }
    CXPathComponentList *m_pList;
};

CXCandidateHolder *HolderOf(const CNod *pNode)
{
    /* The holder class is final and local to this file, so comparing the exact type answers
     * as a dynamic_cast would, without walking the class hierarchy. */
    IXNodeElement *pElement = pNode ? pNode->pElement : nullptr;
    if (!pElement || typeid(*pElement) != typeid(CXCandidateHolder))
        return nullptr;
    return static_cast<CXCandidateHolder *>(pElement);
}

} // namespace

bool AttachCandidateList(CNod *pNode, CXPathComponentList *pList)
{
    if (!pNode)
        return false;
    if (CXCandidateHolder *pHolder = HolderOf(pNode)) {
        pHolder->Replace(pList);
        return true;
    }
    if (pNode->pElement)
        return false;
    CXCandidateHolder *pHolder = CXCandidateHolder::New(pList);
    if (!pHolder)
        return false;
    AttachNodeElement(pNode, pHolder);
    return true;
}

bool bHasCandidateHolder(const CNod *pNode)
{
    return HolderOf(pNode) != nullptr;
}

CXPathComponentList *AttachedCandidateList(const CNod *pNode)
{
    const CXCandidateHolder *pHolder = HolderOf(pNode);
    return pHolder ? pHolder->List() : nullptr;
}
