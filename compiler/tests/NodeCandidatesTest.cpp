/*
 * Candidate lists attached to nodes: holders are handed out again after a tree is freed, so a
 * reused holder must read as new (its own list, its reference given back on release), and an
 * element of another kind on a node is never read as a holder.
 */
#include "codegen/NodeCandidates.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

/* A node element of another kind, as another part of the compiler might leave. */
class CXOtherElement final : public IXNodeElement {
public:
    void Release() override { ++nReleased; }
    int nReleased = 0;
};

/* What FreeTree does with a node's element. */
void FreeElement(CNod &node)
{
    if (node.pElement)
        node.pElement->Release();
    node.pElement = nullptr;
}

TEST(NodeCandidatesTest, HoldersGivenBackWithATreeServeTheNextTreeAsNew)
{
    constexpr int kNodes = 300;
    for (int nRound = 0; nRound < 3; ++nRound) {
        std::vector<CNod> nodes(kNodes, CNod{});
        std::vector<CXPathComponentList *> lists;
        for (int i = 0; i < kNodes; ++i) {
            CXPathComponentList *pList = i % 3 == 2 ? nullptr : CXPathComponentList::New(FALSE, FALSE, FALSE);
            if (pList)
                pList->AppendComponent(PC_LOCAL, u"n", nullptr);
            lists.push_back(pList);
            ASSERT_TRUE(AttachCandidateList(&nodes[i], pList));
            EXPECT_TRUE(bHasCandidateHolder(&nodes[i]));
            EXPECT_EQ(AttachedCandidateList(&nodes[i]), pList);
            if (pList)
                EXPECT_EQ(pList->nRefCount, 2);
        }
        /* Attaching again replaces the list in the same holder. */
        IXNodeElement *pHolder = nodes[0].pElement;
        ASSERT_TRUE(AttachCandidateList(&nodes[0], lists[1]));
        EXPECT_EQ(nodes[0].pElement, pHolder);
        EXPECT_EQ(AttachedCandidateList(&nodes[0]), lists[1]);
        EXPECT_EQ(lists[0]->nRefCount, 1);
        EXPECT_EQ(lists[1]->nRefCount, 3);
        FreeElement(nodes[0]);
        for (int i = 1; i < kNodes; ++i)
            FreeElement(nodes[i]);
        for (CXPathComponentList *pList : lists) {
            if (!pList)
                continue;
            EXPECT_EQ(pList->nRefCount, 1);
            pList->Release();
        }
    }
}

TEST(NodeCandidatesTest, AnElementOfAnotherKindIsNoHolder)
{
    CXOtherElement other;
    CNod node{};
    node.pElement = &other;
    EXPECT_FALSE(bHasCandidateHolder(&node));
    EXPECT_EQ(AttachedCandidateList(&node), nullptr);
    EXPECT_FALSE(AttachCandidateList(&node, nullptr));
    EXPECT_EQ(node.pElement, &other);
    EXPECT_FALSE(bHasCandidateHolder(nullptr));
    CNod bare{};
    EXPECT_FALSE(bHasCandidateHolder(&bare));
}

} // namespace
