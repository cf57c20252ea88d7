/*
 * Candidate lists attached to nodes: lists are handed out again after a tree is freed, so a
 * reused list must read as new (its own steps, the node's reference given back on release), an
 * analysis that found nothing still reads as one that ran, and an element of another kind on a
 * node is never read as a list.
 */
#include "analysis/NodeCandidates.h"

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
            if (pList) {
                EXPECT_EQ(pList->nRefCount, 2);
            }
        }
        /* Attaching again replaces the node's list (the node is recorded once, its element
         * slot now naming the new list). */
        ASSERT_TRUE(AttachCandidateList(&nodes[0], lists[1]));
        EXPECT_TRUE(bHasCandidateHolder(&nodes[0]));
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

/* Each move between nothing found, a list and another list, in turn on one node, attached or
 * adopted (the test takes the reference the node adopts first, so both leave the same counts):
 * what the node reads after it and every list's references. */
TEST(NodeCandidatesTest, NothingFoundAndListsReplaceEachOtherOnANode)
{
    CXPathComponentList *pA = CXPathComponentList::New(FALSE, FALSE, FALSE);
    CXPathComponentList *pB = CXPathComponentList::New(FALSE, FALSE, FALSE);
    ASSERT_TRUE(pA && pB);
    struct STCase {
        CXPathComponentList *pAttach;
        bool bAdopt;
        int nRefsA, nRefsB; /* after the attachment, the test's own one included */
    };
    const STCase aCases[] = {
        {nullptr, false, 1, 1}, /* nothing found, on a bare node */
        {pA, false, 2, 1},      /* nothing found -> a list */
        {pA, false, 2, 1},      /* the same list again */
        {pB, false, 1, 2},      /* a list -> another */
        {nullptr, false, 1, 1}, /* a list -> nothing found */
        {nullptr, false, 1, 1}, /* nothing found again */
        {pB, false, 1, 2},
        {pA, true, 2, 1},       /* adopted: a list -> another */
        {pA, true, 2, 1},       /* the same list adopted again */
        {nullptr, true, 1, 1},  /* a list -> nothing found */
        {pB, true, 1, 2},       /* nothing found -> a list */
    };
    CNod node{};
    for (size_t i = 0; i < sizeof(aCases) / sizeof(aCases[0]); ++i) {
        const STCase &c = aCases[i];
        if (c.bAdopt && c.pAttach)
            c.pAttach->AddRef();
        ASSERT_TRUE(c.bAdopt ? bAdoptCandidateList(&node, c.pAttach) : AttachCandidateList(&node, c.pAttach)) << i;
        EXPECT_TRUE(bHasCandidateHolder(&node)) << i;
        EXPECT_EQ(AttachedCandidateList(&node), c.pAttach) << i;
        EXPECT_EQ(pA->nRefCount, c.nRefsA) << i;
        EXPECT_EQ(pB->nRefCount, c.nRefsB) << i;
    }
    FreeElement(node);
    EXPECT_EQ(pB->nRefCount, 1);
    /* A bare node adopts the caller's reference as it stands. */
    pA->AddRef();
    ASSERT_TRUE(bAdoptCandidateList(&node, pA));
    EXPECT_EQ(AttachedCandidateList(&node), pA);
    EXPECT_EQ(pA->nRefCount, 2);
    FreeElement(node);
    EXPECT_EQ(pA->nRefCount, 1);
    /* Two nodes whose analyses found nothing share nothing a release could take twice. */
    CNod first{}, second{};
    ASSERT_TRUE(AttachCandidateList(&first, nullptr));
    ASSERT_TRUE(bAdoptCandidateList(&second, nullptr));
    FreeElement(first);
    FreeElement(second);
    EXPECT_FALSE(bHasCandidateHolder(&first));
    pA->Release();
    pB->Release();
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
    /* A refused adoption leaves the reference with the caller. */
    CXPathComponentList *pList = CXPathComponentList::New(FALSE, FALSE, FALSE);
    ASSERT_NE(pList, nullptr);
    EXPECT_FALSE(bAdoptCandidateList(&node, pList));
    EXPECT_EQ(node.pElement, &other);
    EXPECT_EQ(pList->nRefCount, 1);
    pList->Release();
    EXPECT_FALSE(bHasCandidateHolder(nullptr));
    CNod bare{};
    EXPECT_FALSE(bHasCandidateHolder(&bare));
}

} // namespace
