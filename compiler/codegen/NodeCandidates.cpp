/*
 * Candidate lists attached to nodes (see NodeCandidates.h).
 */
#include "codegen/NodeCandidates.h"

#include <new>

namespace {

class CXCandidateHolder final : public IXNodeElement {
public:
    explicit CXCandidateHolder(CXPathComponentList *pList) : m_pList(pList)
    {
        if (m_pList)
            m_pList->AddRef();
    }
    void Release() override { delete this; }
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
    ~CXCandidateHolder()
    {
        if (m_pList)
            m_pList->Release();
    }
    CXPathComponentList *m_pList;
};

CXCandidateHolder *HolderOf(const CNod *pNode)
{
    return pNode ? dynamic_cast<CXCandidateHolder *>(pNode->pElement) : nullptr;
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
    CXCandidateHolder *pHolder = new (std::nothrow) CXCandidateHolder(pList);
    if (!pHolder)
        return false;
    pNode->pElement = pHolder;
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
