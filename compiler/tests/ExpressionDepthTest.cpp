/*
 * The depth check that runs before an expression is typed: a tree of nodes made by hand, a chain
 * at the limit and one node past it, and trees with many pending branches at once (more than
 * the check keeps in its fixed stack), with the too-deep branch met early or late, and random
 * trees with a branch around the limit in any child, against a plain recursive walk.
 */
#include "codegen/ExpressionTyping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace {

/* Nodes live as long as the forest. */
class CXForest {
public:
    CNod *Node() { return &m_nodes.emplace_back(CNod{}); }
    /* A chain of n nodes, each with a child; the last one's child has none. */
    CNod *Chain(DWORD n)
    {
        CNod *pTop = Node();
        CNod *p = pTop;
        for (DWORD i = 1; i < n; ++i)
            p = p->pChild1 = Node();
        p->pChild1 = Node();
        return pTop;
    }
    /* A spine of n nodes; each also holds three side nodes of depth 2 (children 2-4), so that
     * the walk has about three pending nodes per level.  pDeep hangs from the spine at level
     * nAt, in child 1 beside the next spine node (in child 2 then). */
    CNod *Spine(DWORD n, DWORD nAt = 0, CNod *pDeep = nullptr)
    {
        CNod *pTop = Node();
        CNod *p = pTop;
        for (DWORD i = 1; i <= n; ++i) {
            p->pChild2 = Chain(1);
            p->pChild3 = Chain(1);
            p->pChild4 = Chain(1);
            if (i == nAt)
                p->pChild2->pChild2 = pDeep;
            if (i == n)
                break;
            p = p->pChild1 = Node();
        }
        return pTop;
    }

private:
    std::deque<CNod> m_nodes;
};

/* The depth the check measures, walked recursively: a node counts one and adds its deepest
 * child that has children of its own. */
DWORD ReferenceDepth(const CNod *pNode)
{
    DWORD nDeepest = 0;
    for (const CNod *pChild : {pNode->pChild1, pNode->pChild2, pNode->pChild3, pNode->pChild4})
        if (pChild && (pChild->pChild1 || pChild->pChild2 || pChild->pChild3 || pChild->pChild4))
            nDeepest = std::max(nDeepest, ReferenceDepth(pChild));
    return 1 + nDeepest;
}

CNod *&Slot(CNod *pNode, unsigned nSlot)
{
    CNod **apSlots[] = {&pNode->pChild1, &pNode->pChild2, &pNode->pChild3, &pNode->pChild4};
    return *apSlots[nSlot];
}

} // namespace

TEST(ExpressionDepthTest, RefusesTreesDeeperThanTheLimit)
{
    CXForest forest;
    EXPECT_FALSE(bExpressionTooDeep(forest.Chain(EXPRESSION_NODE_DEPTH_LIMIT)));
    EXPECT_TRUE(bExpressionTooDeep(forest.Chain(EXPRESSION_NODE_DEPTH_LIMIT + 1)));
    EXPECT_FALSE(bExpressionTooDeep(forest.Node()));
    EXPECT_FALSE(bExpressionTooDeep(nullptr));
}

TEST(ExpressionDepthTest, ManyPendingBranchesAreAllWalked)
{
    CXForest forest;
    /* Three pending nodes per level: hundreds wait at once near the bottom. */
    EXPECT_FALSE(bExpressionTooDeep(forest.Spine(EXPRESSION_NODE_DEPTH_LIMIT - 1)));
    EXPECT_TRUE(bExpressionTooDeep(forest.Spine(EXPRESSION_NODE_DEPTH_LIMIT + 1)));
    /* A side branch too deep, hung near the top (pending among the first) or near the bottom. */
    for (DWORD nAt : {2u, 20u, 500u}) {
        SCOPED_TRACE(nAt);
        const DWORD nRoom = EXPRESSION_NODE_DEPTH_LIMIT - nAt - 1; /* the branch's depth that still fits */
        EXPECT_FALSE(bExpressionTooDeep(forest.Spine(600, nAt, forest.Chain(nRoom))));
        EXPECT_TRUE(bExpressionTooDeep(forest.Spine(600, nAt, forest.Chain(nRoom + 1))));
    }
}

TEST(ExpressionDepthTest, AgreesWithARecursiveWalkOnRandomTrees)
{
    std::mt19937 random(20261215);
    for (int nRound = 0; nRound < 300; ++nRound) {
        SCOPED_TRACE(nRound);
        CXForest forest;
        /* A random tree of 60 nodes (each node's level kept), then a chain hung in a free child
         * of any node so that the deepest branch ends one below, at or one past the limit. */
        std::vector<std::pair<CNod *, DWORD>> nodes = {{forest.Node(), 1}};
        for (int i = 0; i < 60; ++i) {
            const auto [pParent, nLevel] = nodes[random() % nodes.size()];
            CNod *&pSlot = Slot(pParent, random() % 4);
            if (!pSlot) {
                pSlot = forest.Node();
                nodes.push_back({pSlot, nLevel + 1});
            }
        }
        const auto [pParent, nLevel] = nodes[random() % nodes.size()];
        const unsigned nSlot = random() % 4;
        if (!Slot(pParent, nSlot))
            Slot(pParent, nSlot) = forest.Chain(EXPRESSION_NODE_DEPTH_LIMIT - nLevel + nRound % 3 - 1);
        CNod *pRoot = nodes.front().first;
        EXPECT_EQ(bExpressionTooDeep(pRoot), ReferenceDepth(pRoot) > EXPRESSION_NODE_DEPTH_LIMIT);
    }
}
