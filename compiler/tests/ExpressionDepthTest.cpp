/*
 * The depth check that runs before an expression is typed: a tree of nodes made by hand, a chain
 * at the limit and one node past it, and trees with many pending branches at once (more than
 * the check keeps in its fixed stack), with the too-deep branch met early or late.
 */
#include "codegen/ExpressionTyping.h"

#include <gtest/gtest.h>

#include <deque>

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
