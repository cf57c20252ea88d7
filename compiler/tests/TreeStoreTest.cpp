/*
 * The syntax-tree store: pooled blocks, the builders the parser's actions and the analysis use,
 * constant references, statistics, and the text flags of the token-node makers.
 */
#include "frontend/CompilerProxy.h"
#include "frontend/LeafText.h"
#include "frontend/NodeElements.h"
#include "frontend/TokenText.h"
#include "frontend/TreeStore.h"

#include "ScannerHarness.h"
#include "VmFixture.h"
#include "VmValue.h"

#include <gtest/gtest.h>

#include <kpctl.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using kptest::Utf8;

namespace {

class TreeStoreTest : public VmFixture {
protected:
    void TearDown() override
    {
        gstCompileStatistics = STCompileStatistics{-1, 0, 0, 0, 0, 0};
        VmFixture::TearDown();
    }
};

/* An element the analysis would attach: counts its releases. */
class CXCountingElement : public IXNodeElement {
public:
    void Release() override { nReleases++; }
    int nReleases = 0;
};

/* Whether the node is a lone leaf node (no children, no element) whose leaf has the expected
 * leaf's positions and kind: what a one-step builder must make beside the general one. */
bool bLoneLeafNodeLike(const CNod *pNode, const CLeaf &expected)
{
    if (pNode->pChild1 || pNode->pChild2 || pNode->pChild3 || pNode->pChild4 || pNode->pElement)
        return false;
    const CLeaf &leaf = *pNode->pLeaf;
    return leaf.wFirstLine == expected.wFirstLine && leaf.wLastLine == expected.wLastLine &&
           leaf.wFirstColumn == expected.wFirstColumn && leaf.wLastColumn == expected.wLastColumn &&
           leaf.dwKind == expected.dwKind;
}

/* Whether two leaves hold the same words, field by field (a leaf's padding is never written). */
bool bSameLeaf(const CLeaf &a, const CLeaf &b)
{
    return a.wFirstLine == b.wFirstLine && a.wLastLine == b.wLastLine && a.wFirstColumn == b.wFirstColumn &&
           a.wLastColumn == b.wLastColumn && a.pszText == b.pszText && a.dwKind == b.dwKind && a.pValue == b.pValue;
}

/* A store built by one-step builders against one built step by step: the same items and blocks
 * handed out, and the same blocks given back at Free (a reference still counted would keep its
 * node blocks from the thread's cache). */
void ExpectSameItemsAndBlocksGivenBack(CXTreeStore &fused, CXTreeStore &stepped)
{
    EXPECT_EQ(fused.nNodesHandedOut(), stepped.nNodesHandedOut());
    EXPECT_EQ(fused.nLeavesHandedOut(), stepped.nLeavesHandedOut());
    EXPECT_EQ(fused.nNodeBlocks(), stepped.nNodeBlocks());
    EXPECT_EQ(fused.nLeafBlocks(), stepped.nLeafBlocks());
    stepped.Free();
    const size_t nStepped = ReleaseSpareTreeBlocks();
    fused.Free();
    EXPECT_GT(nStepped, 0u);
    EXPECT_EQ(ReleaseSpareTreeBlocks(), nStepped);
}

} // namespace

TEST_F(TreeStoreTest, BlocksHold4095ItemsAndTheNextComesFromANewBlock)
{
    CXTreeStore store;
    std::set<CNod *> seen;
    for (int i = 0; i < 4095; i++) {
        CNod *p = store.NewNode();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pChild1, nullptr);
        seen.insert(p);
    }
    EXPECT_EQ(store.nNodeBlocks(), 1u);
    CNod *p4096 = store.NewNode();
    EXPECT_EQ(store.nNodeBlocks(), 2u);
    EXPECT_EQ(seen.count(p4096), 0u);
    EXPECT_EQ(store.nNodesHandedOut(), 4096u);
    store.Free();
    EXPECT_EQ(store.nNodeBlocks(), 0u);
    EXPECT_NE(store.NewNode(), nullptr); /* reusable after Free */
}

/* A tree stops at its limit, between blocks: the block that would pass it is refused as the heap
 * refusing it would be, with the store failed and telling why, whichever pool asks; freeing the
 * tree clears both. */
TEST_F(TreeStoreTest, ABlockPastTheTreesLimitIsRefusedUntilTheTreeIsFreed)
{
    const size_t cbNodeBlock = 4096 * sizeof(CNod), cbLeafBlock = 4096 * sizeof(CLeaf);
    SetTreeByteLimit(2 * cbNodeBlock + cbLeafBlock);
    CXTreeStore store;
    size_t nNodes = 0, nLeaves = 0;
    while (store.NewNode())
        nNodes++;
    EXPECT_EQ(nNodes, 2u * 4095);
    EXPECT_TRUE(store.bFailed());
    EXPECT_TRUE(store.bPastTreeLimit());
    /* The leaf pool has the one block of room the limit leaves it, not a byte more; a builder
     * that needs a node as well answers null. */
    EXPECT_EQ(store.NewKindNodeAt(7, 1, 2, 3, 4), nullptr);
    while (store.NewLeaf())
        nLeaves++;
    EXPECT_EQ(nLeaves + 1, 4095u);
    EXPECT_EQ(store.nLeafBlocks(), 1u);
    store.Free();
    EXPECT_FALSE(store.bFailed());
    EXPECT_FALSE(store.bPastTreeLimit());
    EXPECT_NE(store.NewNode(), nullptr);
    store.Free();
    SetTreeByteLimit(CXTreeStore::TREE_BYTE_LIMIT);
    /* Under the usual limit a store takes the blocks the limit left out. */
    CXTreeStore large;
    for (size_t i = 0; i < 3 * 4095 && !large.bFailed(); i++)
        large.NewNode();
    EXPECT_FALSE(large.bFailed());
    EXPECT_EQ(large.nNodeBlocks(), 3u);
}

TEST_F(TreeStoreTest, TreeAccessCreatesLeavesAndValuesOnDemand)
{
    CXTreeStore store;
    CNod *pInterior = store.NewNode2(store.NewKindNode(tok::PLUS), nullptr);
    ASSERT_EQ(pInterior->pLeaf, nullptr);
    CLeaf *pLeaf = store.GetOrCreateLeaf(pInterior);
    ASSERT_NE(pLeaf, nullptr);
    EXPECT_EQ(pLeaf->dwKind, 0u);
    EXPECT_EQ(store.GetOrCreateLeaf(pInterior), pLeaf);

    /* The record lies in the node blocks: the leaf's one reference over the tree's bias. */
    const size_t nRecordsBefore = nRecordedLeafHoldings();
    CAny *pValue = store.GetOrCreateNodeValue(pInterior);
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(pValue->nRefCount, CXTreeStore::TREE_VALUE_BIAS + 1);
    EXPECT_EQ(pValue->stValue.wType, 0);
    EXPECT_EQ(store.nNodesHandedOut(), 2u); /* counted as no node */
    EXPECT_EQ(store.GetOrCreateNodeValue(pInterior), pValue);
    /* The same value again: the reference is added before the old one goes. */
    store.SetNodeValue(pInterior, pValue);
    EXPECT_EQ(pLeaf->pValue, pValue);
    EXPECT_EQ(pValue->nRefCount, CXTreeStore::TREE_VALUE_BIAS + 1);
    /* A payload the analysis writes into it goes with the tree (the leak checker would tell),
     * as does that of a node of an older leaf block, recorded on the thread. */
    CXVmValue::SetTypedValue(static_cast<CXVmValue *>(&pValue->stValue), 110, u"a folded text");
    CNod *pOld = store.NewKindNode(tok::PLUS);
    for (DWORD i = 0; i < CXTreeStore::ITEMS_PER_BLOCK; i++)
        store.NewKindNode(tok::EOL);
    CAny *pOldValue = store.GetOrCreateNodeValue(pOld);
    ASSERT_NE(pOldValue, nullptr);
    CXVmValue::SetTypedValue(static_cast<CXVmValue *>(&pOldValue->stValue), 110, u"another folded text");

    CXCountingElement element;
    AttachNodeElement(pInterior, &element);
    store.Free();
    EXPECT_EQ(element.nReleases, 1);
    EXPECT_EQ(nRecordedLeafHoldings(), nRecordsBefore);
}

TEST_F(TreeStoreTest, FreeReleasesTheElementsOfItsOwnNodesOnly)
{
    /* Two trees built side by side over several blocks, elements attached to both in turn and
     * to a node of no store: each Free releases its own tree's elements, once each. */
    CXTreeStore first;
    CXTreeStore second;
    const size_t nBefore = nRecordedNodeElements();
    std::vector<CXCountingElement> elements(3 * CXTreeStore::ITEMS_PER_BLOCK);
    for (size_t i = 0; i < elements.size(); i++) {
        CXTreeStore &store = i % 2 ? second : first;
        CNod *pNode = store.NewNode();
        ASSERT_NE(pNode, nullptr);
        if (i % 3 != 0)
            AttachNodeElement(pNode, &elements[i]);
    }
    CNod loose{};
    CXCountingElement looseElement;
    AttachNodeElement(&loose, &looseElement);
    first.Free();
    for (size_t i = 0; i < elements.size(); i++)
        EXPECT_EQ(elements[i].nReleases, i % 2 == 0 && i % 3 != 0 ? 1 : 0) << i;
    second.Free();
    for (size_t i = 0; i < elements.size(); i++)
        EXPECT_EQ(elements[i].nReleases, i % 3 != 0 ? 1 : 0) << i;
    EXPECT_EQ(looseElement.nReleases, 0);
    EXPECT_EQ(nRecordedNodeElements(), nBefore + 1);
    /* A store freed again, or a later tree in the same blocks, releases nothing more. */
    CXTreeStore third;
    for (int i = 0; i < 10; i++)
        third.NewNode();
    third.Free();
    first.Free();
    for (size_t i = 0; i < elements.size(); i++)
        EXPECT_EQ(elements[i].nReleases, i % 3 != 0 ? 1 : 0) << i;
}

TEST_F(TreeStoreTest, FreeReleasesTheTextsAndConstantsOfItsOwnLeavesOnly)
{
    /* Two trees built side by side over several leaf blocks, their leaves given constants and
     * heap texts by every writer (builders, values set on a leaf of an older block, the leaf-text
     * helpers), and a leaf of no store given the same: each Free releases its own tree's
     * holdings once (the test keeps one reference of each constant to read the count; LSan sees
     * a heap text left behind, ASan one freed twice). */
    const CLeaf stTemplate = {0, 0, 0, 0, nullptr, tok::IDENTIFIER, nullptr};
    const std::string sLong(CXTreeStore::TEXT_BLOCK_LONGEST + 3, 'y');
    CXTreeStore stores[2];
    std::vector<CAny *> values;
    std::vector<int> owners;
    std::vector<CNod *> firstNodes[2];
    const size_t nRecordsBefore = nRecordedLeafHoldings();
    auto keep = [&](CXTreeStore &store, int nOwner) {
        CAny *pValue = store.NewEmptyValue();
        AddValueRef(pValue); /* the test's reference */
        values.push_back(pValue);
        owners.push_back(nOwner);
        return pValue;
    };
    /* A value replaced on its leaf is released then: it counts as its owner's freed. */
    auto replaced = [&]() { owners.back() = -1; };
    for (int i = 0; i < 3 * int(CXTreeStore::ITEMS_PER_BLOCK); i++) {
        const int nOwner = i % 2;
        CXTreeStore &store = stores[nOwner];
        CNod *pNode = store.NewKindNode(tok::INTEGER);
        ASSERT_NE(pNode, nullptr);
        if (i < 20)
            firstNodes[nOwner].push_back(pNode);
        if (i % 7 == 0)
            store.SetNodeValue(pNode, keep(store, nOwner));
        if (i % 11 == 0)
            store.NewLeafCopy(&stTemplate, keep(store, nOwner));
    }
    for (int nOwner = 0; nOwner < 2; nOwner++) {
        CXTreeStore &store = stores[nOwner];
        /* Leaves of the first block, long filled: values replaced and texts put in later. */
        store.SetNodeValue(firstNodes[nOwner][1], keep(store, nOwner));
        replaced();
        store.SetNodeValue(firstNodes[nOwner][1], keep(store, nOwner));
        TextBuffer_Copy(firstNodes[nOwner][2]->pLeaf, u".");
        TextBuffer_Copy(firstNodes[nOwner][2]->pLeaf, u"..");
        SetLeafHeapText(firstNodes[nOwner][3]->pLeaf, pszApplyTextFlags(u"tas", -1, 0));
        ASSERT_NE(store.NewTokenNodeUtf8(&stTemplate, sLong.c_str(), 0), nullptr);
        CLeaf longSource = {0, 0, 0, 0, nullptr, tok::IDENTIFIER, nullptr};
        std::u16string sWide(CXTreeStore::TEXT_BLOCK_LONGEST + 1, u'z');
        longSource.pszText = sWide.data();
        ASSERT_NE(store.NewLeafCopy(&longSource, keep(store, nOwner)), nullptr);
    }
    CLeaf loose = {};
    TextBuffer_Copy(&loose, u"libre");
    const size_t nLooseBefore = nRecordedLeafHoldings();
    auto expectCounts = [&](int nFreed) {
        for (size_t i = 0; i < values.size(); i++)
            EXPECT_EQ(values[i]->nRefCount, owners[i] <= nFreed ? 1u : 2u) << i;
    };
    stores[0].Free();
    expectCounts(0);
    EXPECT_LT(nRecordedLeafHoldings(), nLooseBefore);
    stores[1].Free();
    expectCounts(1);
    /* Only the loose leaf's record stays, for its owner. */
    EXPECT_EQ(nRecordedLeafHoldings(), nRecordsBefore + 1);
    EXPECT_EQ(Utf8(loose.pszText), "libre");
    std::free(loose.pszText);
    /* A later tree in the same blocks releases nothing more; a store freed again neither. */
    CXTreeStore third;
    for (int i = 0; i < 10; i++)
        third.NewKindNode(tok::EOL);
    third.Free();
    stores[0].Free();
    for (CAny *pValue : values) {
        EXPECT_EQ(pValue->nRefCount, 1u);
        ReleaseValue(pValue);
    }
}

/* Integer constants lie in the node blocks: made as the general path makes them, counted as
 * no node, a payload a writer gave one released with the tree, and one still held from outside
 * when its tree is freed kept intact while the thread builds its next trees. */
TEST_F(TreeStoreTest, IntegerConstantsInTheNodeBlocksGoWithTheirTreeUnlessHeldFromOutside)
{
    CXTreeStore store;
    for (const int n : {0, 1, -1, 65536, INT32_MIN, INT32_MAX}) {
        CAny *pFast = store.NewInt32Value(n);
        CAny *pGeneral = store.NewEmptyValue();
        ASSERT_NE(pFast, nullptr);
        ASSERT_NE(pGeneral, nullptr);
        CXVmValue::SetTypedValue(static_cast<CXVmValue *>(&pGeneral->stValue), 8, n);
        pGeneral->stValue.wType = static_cast<WORD>(pGeneral->stValue.wType & ~0x500u);
        EXPECT_EQ(pFast->stValue.pOps, pGeneral->stValue.pOps) << n;
        EXPECT_EQ(pFast->stValue.wType, pGeneral->stValue.wType) << n;
        EXPECT_EQ(pFast->stValue.dwVm, pGeneral->stValue.dwVm) << n;
        EXPECT_EQ(std::memcmp(pFast->stValue.abPayload, pGeneral->stValue.abPayload, sizeof pGeneral->stValue.abPayload), 0) << n;
        store.SetLeafValue(store.NewLeaf(), pFast);
        AddValueRef(pGeneral);
        ReleaseValue(pGeneral);
    }
    EXPECT_EQ(store.nNodesHandedOut(), 0u);
    /* A writer turns one into a text: Free releases the text (the leak checker would tell). */
    CLeaf *pText = store.NewLeaf();
    store.SetLeafValue(pText, store.NewInt32Value(5));
    CXVmValue::SetTypedValue(static_cast<CXVmValue *>(&pText->pValue->stValue), 110, u"a text of its own");
    store.Free();

    CAny *pHeld = nullptr;
    {
        CXTreeStore first;
        CLeaf *pLeaf = first.NewLeaf();
        first.SetLeafValue(pLeaf, first.NewInt32Value(77));
        pHeld = pLeaf->pValue;
        AddValueRef(pHeld);
        first.Free();
    }
    for (int nTree = 0; nTree < 3; nTree++) {
        CXTreeStore next;
        for (int i = 0; i < 3 * 4096; i++)
            ASSERT_NE(next.NewNode4(nullptr, nullptr, nullptr, nullptr), nullptr);
        for (int i = 0; i < 3 * 4096; i++)
            ASSERT_NE(next.NewInt32Value(i), nullptr);
        next.Free();
    }
    DWORD dw = 0;
    EXPECT_EQ(pHeld->stValue.wType, 8);
    std::memcpy(&dw, pHeld->stValue.abPayload, sizeof dw);
    EXPECT_EQ(dw, 77u);
    ReleaseValue(pHeld);
}

/* An integer literal's node made in one step is the one its three steps make (constant, leaf
 * copy, node), across the ends of blocks and of the record arrays, and its tree gives every block
 * back to the thread's cache as theirs does (each constant's reference returned). */
TEST_F(TreeStoreTest, AnIntegerLiteralNodeIsWhatItsThreeStepsMake)
{
    ReleaseSpareTreeBlocks();
    CXTreeStore fused;
    CXTreeStore stepped;
    const CLeaf source = {3, 4, 5, 6, nullptr, tok::INTEGER, nullptr};
    for (int i = 0; i < 5000; i++) {
        const int n = i * 7919 - 100;
        const CNod *pFused = fused.NewInt32LiteralNode(&source, n);
        const CNod *pStepped = stepped.NewLeafNode(stepped.NewLeafCopy(&source, stepped.NewInt32Value(n)));
        ASSERT_TRUE(pFused && pStepped && pFused->pLeaf && pFused->pLeaf->pValue) << i;
        const CLeaf &leaf = *pFused->pLeaf;
        const CLeaf &expected = *pStepped->pLeaf;
        EXPECT_TRUE(bLoneLeafNodeLike(pFused, expected) && leaf.pszText == nullptr) << i;
        /* One reference for the leaf either way; the one-step literal's is unrecorded. */
        EXPECT_EQ(leaf.pValue->nRefCount & ~DWORD(CXTreeStore::UNRECORDED_LEAF_REFERENCE), expected.pValue->nRefCount) << i;
        EXPECT_EQ(std::memcmp(&leaf.pValue->stValue, &expected.pValue->stValue, sizeof(STVmValue)), 0) << i;
    }
    ExpectSameItemsAndBlocksGivenBack(fused, stepped);
}

/* The analysis's one-step makers on nodes without a leaf (an operand given its constant, an
 * operator given its record to fold into) make what their steps make: a kind-0 leaf without
 * position holding a recorded reference, and a record of the node blocks set as a new value.
 * Across the ends of blocks and of the record arrays, and for a node that has a leaf already;
 * each tree then gives back the same blocks, every reference returned (a constant still counted
 * would keep its node blocks from the thread's cache). */
TEST_F(TreeStoreTest, AnOperandsLeafAndAFoldsRecordAreWhatTheirStepsMake)
{
    ReleaseSpareTreeBlocks();
    CXTreeStore fused;
    CXTreeStore stepped;
    const CLeaf source = {3, 4, 5, 6, nullptr, tok::INTEGER, nullptr};
    for (int i = 0; i < 5000; i++) {
        const bool bHasLeaf = i % 97 == 0;
        CNod *pFusedOperand = bHasLeaf ? fused.NewKindNode(tok::OPERAND) : fused.NewNode4(nullptr, nullptr, nullptr, nullptr);
        CNod *pSteppedOperand =
            bHasLeaf ? stepped.NewKindNode(tok::OPERAND) : stepped.NewNode4(nullptr, nullptr, nullptr, nullptr);
        CAny *pFusedConstant = fused.NewInt32LiteralNode(&source, i)->pLeaf->pValue;
        CAny *pSteppedConstant = stepped.NewInt32LiteralNode(&source, i)->pLeaf->pValue;
        fused.SetNodeValue(pFusedOperand, pFusedConstant);
        stepped.SetLeafValue(stepped.GetOrCreateLeaf(pSteppedOperand), pSteppedConstant);
        ASSERT_TRUE(pFusedOperand->pLeaf && pSteppedOperand->pLeaf) << i;
        EXPECT_EQ(pFusedOperand->pLeaf->pValue, pFusedConstant) << i;
        EXPECT_TRUE(bLoneLeafNodeLike(pFusedOperand, *pSteppedOperand->pLeaf)) << i;
        /* (Either literal's reference may be the unrecorded one: the stores' record arrays fill
         * at different places when one of them starts with the thread's kept array.) */
        const DWORD dwMark = CXTreeStore::UNRECORDED_LEAF_REFERENCE;
        EXPECT_EQ(pFusedConstant->nRefCount & ~dwMark, pSteppedConstant->nRefCount & ~dwMark) << i;

        CNod *pFusedOperator = bHasLeaf ? fused.NewKindNode(tok::PLUS) : fused.NewNode4(nullptr, nullptr, nullptr, nullptr);
        CNod *pSteppedOperator =
            bHasLeaf ? stepped.NewKindNode(tok::PLUS) : stepped.NewNode4(nullptr, nullptr, nullptr, nullptr);
        CAny *pFusedRecord = fused.GetOrCreateNodeValue(pFusedOperator);
        CLeaf *pSteppedLeaf = stepped.GetOrCreateLeaf(pSteppedOperator);
        CAny *pSteppedRecord = stepped.NewTreeValue();
        stepped.SetLeafValue(pSteppedLeaf, pSteppedRecord);
        ASSERT_TRUE(pFusedRecord && pSteppedRecord && pFusedOperator->pLeaf) << i;
        EXPECT_EQ(pFusedOperator->pLeaf->pValue, pFusedRecord) << i;
        EXPECT_EQ(fused.GetOrCreateNodeValue(pFusedOperator), pFusedRecord) << i;
        EXPECT_TRUE(bLoneLeafNodeLike(pFusedOperator, *pSteppedLeaf)) << i;
        EXPECT_EQ(pFusedRecord->nRefCount, pSteppedRecord->nRefCount) << i;
        EXPECT_EQ(std::memcmp(&pFusedRecord->stValue, &pSteppedRecord->stValue, sizeof(STVmValue)), 0) << i;
    }
    ExpectSameItemsAndBlocksGivenBack(fused, stepped);
}

/* A literal made in one step holds its constant through a reference no record lists, which its
 * tree takes back when freed: whoever else in the tree holds the constant (an operand's leaf the
 * analysis attached it to), whether the literal's leaf gave it up or was recorded since (a text
 * written into it without the store), and whether Free walks every leaf, the node blocks go back
 * to the thread's cache exactly when no holder outside the tree is left. */
TEST_F(TreeStoreTest, ALiteralsUnrecordedReferenceGoesWithItsTreeAndNoOtherHolder)
{
    const struct {
        const char *pszCase;
        bool bAttached;    /* an operand's leaf holds the constant too */
        bool bGivenUp;     /* the literal's leaf takes another constant */
        bool bTextWritten; /* the leaf-text helpers record the literal's leaf on the thread */
        bool bEveryLeaf;   /* the statistics are on: Free walks every leaf */
        bool bHeldOutside;
    } astCases[] = {
        {"its leaf alone", false, false, false, false, false},
        {"attached to an operand", true, false, false, false, false},
        {"attached, then given up", true, true, false, false, false},
        {"given up", false, true, false, false, false},
        {"a text written into its leaf", true, false, true, false, false},
        {"every leaf walked", true, false, false, true, false},
        {"every leaf walked, given up", false, true, false, true, false},
        {"held outside", false, false, false, false, true},
        {"attached and held outside", true, false, false, false, true},
        {"given up and held outside", true, true, false, false, true},
        {"a text written, held outside", false, false, true, false, true},
        {"every leaf walked, held outside", true, false, false, true, true},
    };
    const CLeaf source = {3, 4, 5, 6, nullptr, tok::INTEGER, nullptr};
    const size_t cbNodeBlock = CXTreeStore::ITEMS_PER_BLOCK * sizeof(CNod);
    const size_t cbLeafBlock = CXTreeStore::ITEMS_PER_BLOCK * sizeof(CLeaf);
    for (const auto &t : astCases) {
        ReleaseSpareTreeBlocks();
        if (t.bEveryLeaf)
            ResetCompileStatistics();
        CAny *pHeld = nullptr;
        {
            CXTreeStore store;
            /* A store's first constant takes the general way, which makes its record arrays. */
            ASSERT_NE(store.NewInt32LiteralNode(&source, 76), nullptr);
            CNod *pLiteral = store.NewInt32LiteralNode(&source, 77);
            ASSERT_TRUE(pLiteral && pLiteral->pLeaf && pLiteral->pLeaf->pValue) << t.pszCase;
            CAny *pValue = pLiteral->pLeaf->pValue;
            ASSERT_NE(pValue->nRefCount & CXTreeStore::UNRECORDED_LEAF_REFERENCE, 0u) << t.pszCase;
            if (t.bAttached)
                store.SetNodeValue(store.NewNode4(pLiteral, nullptr, nullptr, nullptr), pValue);
            if (t.bGivenUp)
                store.SetLeafValue(pLiteral->pLeaf, store.NewInt32Value(78));
            if (t.bTextWritten) {
                ASSERT_NE(TextBuffer_Copy(pLiteral->pLeaf, u"77"), nullptr) << t.pszCase;
            }
            if (t.bHeldOutside) {
                AddValueRef(pValue);
                pHeld = pValue;
            }
            ASSERT_EQ(store.nNodeBlocks(), 1u);
            ASSERT_EQ(store.nLeafBlocks(), 1u);
            store.Free();
        }
        gstCompileStatistics = STCompileStatistics{-1, 0, 0, 0, 0, 0};
        EXPECT_EQ(nSpareTreeBlockBytes(), cbLeafBlock + (t.bHeldOutside ? 0 : cbNodeBlock)) << t.pszCase;
        if (!pHeld)
            continue;
        DWORD dw = 0;
        std::memcpy(&dw, pHeld->stValue.abPayload, sizeof dw);
        EXPECT_EQ(pHeld->stValue.wType, 8) << t.pszCase;
        EXPECT_EQ(dw, 77u) << t.pszCase;
        ReleaseValue(pHeld);
    }
    ReleaseSpareTreeBlocks();
}

/* A scanned word's node made in one step is the one NewTokenNodeUtf8 makes, across the ends of
 * the item and text blocks, for a text that is not ASCII after all and for one too long for a
 * text block. */
TEST_F(TreeStoreTest, AWordsTokenNodeIsWhatTheGeneralBuilderMakes)
{
    CXTreeStore fast;
    CXTreeStore general;
    const CLeaf source = {3, 4, 5, 6, nullptr, tok::IDENTIFIER, nullptr};
    std::vector<std::string> words = {"x", "", "caf\xC3\xA9", std::string(CXTreeStore::TEXT_BLOCK_LONGEST + 5, 'w')};
    for (int i = 0; i < 5000; i++)
        words.push_back("y" + std::to_string(i) + std::string(size_t(i % 40), 'z'));
    /* A non-ASCII letter at each place of the words read in two groups of four bytes (4 to 8):
     * in the first group, the last, or both. */
    for (size_t n = 4; n <= 9; n++) {
        for (size_t k = 0; k + 1 < n; k++) {
            std::string word(n, 'q');
            word[k] = '\xC3';
            word[k + 1] = '\xA9';
            words.push_back(word);
        }
    }
    for (const std::string &word : words) {
        const CNod *pFast = fast.NewAsciiTokenNode(&source, word.c_str(), word.size());
        const CNod *pGeneral = general.NewTokenNodeUtf8(&source, word.c_str(), 0);
        ASSERT_TRUE(pFast && pGeneral && pFast->pLeaf && pFast->pLeaf->pszText) << word;
        const CLeaf &leaf = *pFast->pLeaf;
        const CLeaf &expected = *pGeneral->pLeaf;
        EXPECT_TRUE(bLoneLeafNodeLike(pFast, expected) && leaf.pValue == nullptr) << word;
        EXPECT_EQ(Utf8(leaf.pszText), Utf8(expected.pszText)) << word;
    }
    EXPECT_EQ(fast.nNodesHandedOut(), general.nNodesHandedOut());
    EXPECT_EQ(fast.nLeavesHandedOut(), general.nLeavesHandedOut());
    fast.Free();
    general.Free();
}

/* A room reserved with k items left in the newest blocks: bRoomFor grants k of either kind and
 * refuses k + 1 (the block's first slot is its link), the reserved builders take the very items
 * the checked ones take there (the kind node above its parent, positions clamped alike, a leaf
 * made for a stamped node), and the next item comes from a new block. */
TEST_F(TreeStoreTest, AReservedRoomIsWhatTheCheckedBuildersStillTakeFromTheNewestBlocks)
{
    const struct {
        DWORD nLeft; /* at least the four nodes and three leaves taken below */
        DWORD a, b, c, d;
    } astCases[] = {{4, 1, 2, 3, 4}, {5, 70000, 5, 65535, 65536}, {9, 0, 0, 0, 0}};
    for (const auto &t : astCases) {
        CXTreeStore reserved;
        CXTreeStore checked;
        for (CXTreeStore *pStore : {&reserved, &checked}) {
            while (pStore->nNodesHandedOut() < CXTreeStore::ITEMS_PER_BLOCK - 1 - t.nLeft)
                pStore->NewNode();
            while (pStore->nLeavesHandedOut() < CXTreeStore::ITEMS_PER_BLOCK - 1 - t.nLeft)
                pStore->NewLeaf();
        }
        EXPECT_TRUE(reserved.bRoomFor(t.nLeft, t.nLeft)) << t.nLeft;
        EXPECT_FALSE(reserved.bRoomFor(t.nLeft + 1, 0)) << t.nLeft;
        EXPECT_FALSE(reserved.bRoomFor(0, t.nLeft + 1)) << t.nLeft;

        CNod *pPair = reserved.NewReservedNodeOfKindAt(tok::IDENTIFIER, t.a, t.b, t.c, t.d, nullptr, nullptr, nullptr);
        CNod *pPairExpected = checked.NewNodeOfKindAt(tok::IDENTIFIER, t.a, t.b, t.c, t.d, nullptr, nullptr, nullptr);
        ASSERT_TRUE(pPair && pPair->pChild1 && pPairExpected && pPairExpected->pChild1);
        EXPECT_EQ(pPair->pChild1, pPair + 1);
        EXPECT_EQ(pPairExpected->pChild1, pPairExpected + 1);
        EXPECT_TRUE(bLoneLeafNodeLike(pPair->pChild1, *pPairExpected->pChild1->pLeaf)) << t.nLeft;

        CNod *pStamped = reserved.SetReservedNodePosition(reserved.NewReservedNode4(pPair, nullptr, nullptr, nullptr),
                                                          t.a, t.b, t.c, t.d);
        CNod *pStampedExpected = checked.SetNodePosition(checked.NewNode4(pPairExpected, nullptr, nullptr, nullptr),
                                                         t.a, t.b, t.c, t.d);
        ASSERT_TRUE(pStamped && pStamped->pLeaf && pStampedExpected && pStampedExpected->pLeaf);
        EXPECT_TRUE(bSameLeaf(*pStamped->pLeaf, *pStampedExpected->pLeaf)) << t.nLeft;
        EXPECT_EQ(pStamped, pPair - 1);

        CNod *pPrevious = reserved.NewReservedKindNode(7);
        EXPECT_TRUE(bLoneLeafNodeLike(pPrevious, CLeaf{0, 0, 0, 0, nullptr, 7, nullptr}));
        checked.NewKindNode(7);
        for (DWORD i = 4; i < t.nLeft; i++) {
            CNod *pNode = reserved.NewReservedNode4(pPrevious, nullptr, nullptr, nullptr);
            EXPECT_EQ(pNode, pPrevious - 1) << t.nLeft;
            pPrevious = pNode;
            checked.NewNode4(nullptr, nullptr, nullptr, nullptr);
        }
        EXPECT_EQ(reserved.nNodesHandedOut(), checked.nNodesHandedOut()) << t.nLeft;
        EXPECT_EQ(reserved.nLeavesHandedOut(), checked.nLeavesHandedOut()) << t.nLeft;
        EXPECT_EQ(reserved.nNodeBlocks(), 1u);
        EXPECT_EQ(checked.nNodeBlocks(), 1u);
        reserved.NewNode();
        EXPECT_EQ(reserved.nNodeBlocks(), 2u) << t.nLeft;
        reserved.Free();
        checked.Free();
    }
}

TEST_F(TreeStoreTest, SetNodePositionStoresTheLeafOrderAndClamps)
{
    CXTreeStore store;
    EXPECT_EQ(store.SetNodePosition(nullptr, 1, 2, 3, 4), nullptr);
    CNod *pNode = store.NewNode4(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(store.SetNodePosition(pNode, 1, 2, 3, 4), pNode);
    ASSERT_NE(pNode->pLeaf, nullptr);
    EXPECT_EQ(pNode->pLeaf->wFirstLine, 1);
    EXPECT_EQ(pNode->pLeaf->wLastLine, 3);
    EXPECT_EQ(pNode->pLeaf->wFirstColumn, 2);
    EXPECT_EQ(pNode->pLeaf->wLastColumn, 4);
    EXPECT_EQ(pNode->pLeaf->dwKind, 0u);
    EXPECT_EQ(pNode->pLeaf->pszText, nullptr);
    store.SetNodePosition(pNode, 70000, 0, 65535, 65536);
    EXPECT_EQ(pNode->pLeaf->wFirstLine, 65535);
    EXPECT_EQ(pNode->pLeaf->wLastColumn, 65535);
}

TEST_F(TreeStoreTest, LeafCopyTakesOneReferenceThatFreeingGivesBack)
{
    CXTreeStore store;
    CXTreeStore keeper; /* holds the value beyond the first store */
    CAny *pValue = keeper.NewEmptyValue();
    keeper.SetNodeValue(keeper.NewKindNode(0), pValue);
    EXPECT_EQ(pValue->nRefCount, 1u);

    CLeaf source = {3, 4, 5, 6, const_cast<WCHAR *>(u"abc"), tok::INTEGER, nullptr};
    CLeaf *pCopy = store.NewLeafCopy(&source, pValue);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(pValue->nRefCount, 2u);
    EXPECT_NE(pCopy->pszText, source.pszText);
    EXPECT_EQ(Utf8(pCopy->pszText), "abc");
    EXPECT_EQ(pCopy->dwKind, DWORD(tok::INTEGER));
    EXPECT_EQ(pCopy->wLastColumn, 6);
    CNod *pNode = store.NewNodeWithLeaf2(pCopy, nullptr, nullptr);
    EXPECT_EQ(pNode->pLeaf, pCopy);
    EXPECT_EQ(store.NewLeafCopy(&source, nullptr)->pValue, nullptr);
    store.Free();
    EXPECT_EQ(pValue->nRefCount, 1u);
}

TEST_F(TreeStoreTest, StatisticsCountOnlyWhileOn)
{
    auto build = [](CXTreeStore &store) {
        CLeaf templ = {};
        store.NewTokenNode(&templ, u"abcd", 0);              /* a leaf with a 4-character text */
        store.SetNodeValue(store.NewNode4(nullptr, nullptr, nullptr, nullptr), store.NewEmptyValue());
        store.NewKindNode(tok::EOL);                         /* a leaf with neither */
    };
    CXTreeStore store;
    build(store);
    store.Free();
    EXPECT_EQ(gstCompileStatistics.nCompilations, -1);
    EXPECT_EQ(gstCompileStatistics.nNodes, 0);

    ResetCompileStatistics();
    build(store);
    store.Free();
    const STCompileStatistics s = gstCompileStatistics;
    EXPECT_EQ(s.nCompilations, 1);
    EXPECT_EQ(s.nLeaves, 3);
    EXPECT_EQ(s.nNodes, 3);
    EXPECT_EQ(s.nValues, 1);
    EXPECT_EQ(s.nStrings, 1);
    EXPECT_EQ(s.nStringLength, 4);

    /* The service object's statistics box shows what the freeing added. */
    CXCompilerProxy *pProxy = CXCompilerProxy::New();
    ASSERT_NE(pProxy, nullptr);
    KpCtl_ClearMessageBoxes();
    pProxy->ResetStatistics();
    build(store);
    store.Free();
    pProxy->ShowStatistics();
    ASSERT_EQ(KpCtl_GetMessageBoxCount(), 1u);
    WCHAR szCaption[64], szText[512];
    UINT uType = 0;
    int nAnswer = 0;
    ASSERT_TRUE(KpCtl_GetMessageBox(0, szCaption, 64, szText, 512, &uType, &nAnswer));
    EXPECT_EQ(std::u16string(szText), u"Nombre de compilations : 1\r\nNombre de CLeaf : 3\r\nNombre de CNod : 3\r\n"
                                      u"Nombre de CAny : 1\r\nNombre de chaines : 1\r\nTaille totale des chaines : 4");
    EXPECT_EQ(gstCompileStatistics.nCompilations, -1);
    KpCtl_ClearMessageBoxes();
    pProxy->Release();
}

TEST_F(TreeStoreTest, LeafTextHelpersCopyAndOwn)
{
    CLeaf source = {1, 2, 3, 4, const_cast<WCHAR *>(u"src"), tok::STRING, nullptr};
    CLeaf target = {};
    target.pszText = pszApplyTextFlags(u"old", -1, 0);
    EXPECT_EQ(TextBuffer_Set(&target, &source), DWORD(tok::STRING));
    EXPECT_EQ(Utf8(target.pszText), "src");
    EXPECT_NE(target.pszText, source.pszText);
    EXPECT_EQ(target.wLastColumn, 4);
    /* Copying the leaf's own text into it keeps the text. */
    EXPECT_EQ(Utf8(TextBuffer_Copy(&target, target.pszText)), "src");
    EXPECT_EQ(TextBuffer_Copy(&target, nullptr), nullptr);
    CLeaf nothing = {};
    TextBuffer_Set(&target, &nothing);
    EXPECT_EQ(target.pszText, nullptr);

    CXVmValue value;
    value.dwVm = 0x1234;
    InitInt64Value(&value, 0x89ABCDEF, 0x01234567);
    EXPECT_EQ(value.wType, VMTYPE_INT64);
    EXPECT_EQ(value.dwVm, 0u);
    int64_t n = 0;
    value.pOps->GetNative(&value, &n);
    EXPECT_EQ(n, int64_t(0x0123456789ABCDEFLL));
    CXVmValue::Clear(&value);
}

TEST_F(TreeStoreTest, TextFlagsOverATable)
{
    const struct {
        const char *pszIn;
        DWORD dwFlags;
        bool bUtf8;
        const char *pszOut;
    } astCases[] = {
        {"\"a\"\"b\"", 4, false, "a\"b"},
        {"\"a\"\"b\"", 4, true, "a\"b"},
        {"“a““b”", 8, false, "a“b"},
        {"“a““b”", 8, true, "a“b"},
        {"\"a“““b\"", 4, false, "a“““b"},
        {"'a''b", 1, false, "'a'b"},
        {"a‘‘b", 1, false, "a‘‘b"},
        {"a‘‘b''", 2, false, "a‘b'"},
        {"a''b'", 1 | 16, false, "a'b"},
        {"x", 4, false, ""},
        {"", 8, true, ""},
        {"'", 16, false, ""},
        /* Index 18 and the last character go before the collapse. */
        {"0123456789abcdefgh'ij''k'", 32 | 2, true, "0123456789abcdefghij'k"},
        {"short'", 32 | 2, true, "short"},
        /* The editor's prefix goes after a double-quote collapse. */
        {"\"\bab\bc\"", 4, false, "c"},
        {"\"\bab\"", 4, false, "\bab"},
    };
    CXTreeStore store;
    const CLeaf stTemplate = {1, 1, 2, 3, nullptr, tok::STRING, nullptr};
    for (const auto &c : astCases) {
        WCHAR *psz = c.bUtf8 ? pszApplyTextFlagsUtf8(c.pszIn, -1, c.dwFlags)
                             : pszApplyTextFlags(kptest::Utf16(c.pszIn).c_str(), -1, c.dwFlags);
        ASSERT_NE(psz, nullptr);
        EXPECT_EQ(Utf8(psz), c.pszOut) << c.pszIn << " flags " << c.dwFlags << (c.bUtf8 ? " utf8" : " wide");
        std::free(psz);
        /* The token-node makers write the same text into the store's text blocks. */
        CNod *pNode = c.bUtf8 ? store.NewTokenNodeUtf8(&stTemplate, c.pszIn, c.dwFlags)
                              : store.NewTokenNode(&stTemplate, kptest::Utf16(c.pszIn).c_str(), c.dwFlags);
        ASSERT_NE(pNode, nullptr);
        EXPECT_EQ(Utf8(pNode->pLeaf->pszText), c.pszOut) << c.pszIn << " in the store";
    }
    store.Free();
}

TEST_F(TreeStoreTest, LeafTextsLiveInTheStoreAndTextsPutInLaterAreFreedWithTheTree)
{
    CXTreeStore store;
    const CLeaf stTemplate = {0, 0, 0, 0, nullptr, tok::IDENTIFIER, nullptr};
    /* Enough texts for several text blocks, each intact after the others were written. */
    std::vector<CNod *> nodes;
    for (int i = 0; i < 20000; i++)
        nodes.push_back(store.NewTokenNodeUtf8(&stTemplate, ("mot" + std::to_string(i)).c_str(), 0));
    for (int i = 0; i < 20000; i += 997) {
        ASSERT_NE(nodes[size_t(i)], nullptr);
        EXPECT_EQ(Utf8(nodes[size_t(i)]->pLeaf->pszText), "mot" + std::to_string(i));
        EXPECT_TRUE(bIsStoreText(nodes[size_t(i)]->pLeaf->pszText));
    }
    const WCHAR *pszFirst = nodes[0]->pLeaf->pszText;
    /* A text longer than a block takes gets a heap copy; a copied leaf's text is the store's. */
    const std::string sLong(CXTreeStore::TEXT_BLOCK_LONGEST + 10, 'x');
    CNod *pLong = store.NewTokenNodeUtf8(&stTemplate, sLong.c_str(), 0);
    ASSERT_NE(pLong, nullptr);
    EXPECT_EQ(Utf8(pLong->pLeaf->pszText), sLong);
    EXPECT_FALSE(bIsStoreText(pLong->pLeaf->pszText));
    CLeaf *pCopy = store.NewLeafCopy(nodes[1]->pLeaf, nullptr);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_TRUE(bIsStoreText(pCopy->pszText));
    EXPECT_EQ(Utf8(pCopy->pszText), "mot1");
    /* Texts replaced by the leaf helpers are heap copies: the store's own text is not freed by
     * them (ASan would see it), the heap copies go with the tree (LSan would see them stay). */
    EXPECT_EQ(Utf8(TextBuffer_Copy(nodes[2]->pLeaf, u".")), ".");
    EXPECT_FALSE(bIsStoreText(nodes[2]->pLeaf->pszText));
    CLeaf source = {1, 2, 3, 4, const_cast<WCHAR *>(u"src"), tok::STRING, nullptr};
    TextBuffer_Set(nodes[3]->pLeaf, &source);
    EXPECT_EQ(Utf8(nodes[3]->pLeaf->pszText), "src");
    store.Free();
    EXPECT_FALSE(bIsStoreText(pszFirst)); /* its block is gone */
    CNod *pAfter = store.NewTokenNodeUtf8(&stTemplate, "encore", 0);
    ASSERT_NE(pAfter, nullptr);
    EXPECT_EQ(Utf8(pAfter->pLeaf->pszText), "encore");
    store.Free();
}

TEST_F(TreeStoreTest, BlocksGivenBackServeTheThreadsNextTreeZeroedWithinTheLimit)
{
    ReleaseSpareTreeBlocks();
    {
        CXTreeStore store;
        for (int i = 0; i < 3 * 4095; i++) {
            CNod *p = store.NewNode();
            ASSERT_NE(p, nullptr);
            p->pChild1 = p->pChild4 = p;
            p->pLeaf = store.NewLeaf();
            ASSERT_NE(p->pLeaf, nullptr);
            p->pLeaf->dwKind = 77;
        }
        store.Free();
        EXPECT_EQ(store.nNodeBlocks(), 0u);
        EXPECT_EQ(nSpareTreeBlockBytes(), 3 * 4096 * (sizeof(CNod) + sizeof(CLeaf)));
    }
    /* Another store of the thread takes the spare blocks before the heap, its items zeroed. */
    CXTreeStore next;
    CNod *pNode = next.NewNode4(nullptr, nullptr, nullptr, nullptr);
    CLeaf *pLeaf = next.NewLeaf();
    ASSERT_TRUE(pNode && pLeaf);
    EXPECT_LT(nSpareTreeBlockBytes(), 3 * 4096 * (sizeof(CNod) + sizeof(CLeaf)));
    EXPECT_TRUE(pNode->pLeaf == nullptr && pNode->pChild1 == nullptr && pNode->pChild4 == nullptr &&
                pNode->pElement == nullptr);
    EXPECT_TRUE(pLeaf->dwKind == 0 && pLeaf->pszText == nullptr && pLeaf->pValue == nullptr);
    next.Free();

    /* Another thread has a cache of its own, freed when it ends (LSan sees what stays). */
    const size_t cbHere = nSpareTreeBlockBytes();
    size_t cbThere = 0;
    std::thread([&cbThere] {
        CXTreeStore store;
        store.NewNode();
        store.Free();
        cbThere = nSpareTreeBlockBytes();
    }).join();
    EXPECT_EQ(cbThere, 4096 * sizeof(CNod));
    EXPECT_EQ(nSpareTreeBlockBytes(), cbHere);

    /* Past the limit blocks go back to the heap; a limit of 0 keeps none. */
    SetSpareTreeBlockLimit(0);
    ReleaseSpareTreeBlocks();
    CXTreeStore store;
    store.NewNode();
    store.Free();
    EXPECT_EQ(nSpareTreeBlockBytes(), 0u);
    SetSpareTreeBlockLimit(CXTreeStore::SPARE_BLOCK_BYTES);
    store.NewNode();
    store.Free();
    EXPECT_GT(ReleaseSpareTreeBlocks(), 0u);
    EXPECT_EQ(nSpareTreeBlockBytes(), 0u);
}

TEST_F(TreeStoreTest, EmptyRegionsAreKeptWithinTheLimitForTheNextLargeTree)
{
    /* Without spare blocks every block goes straight back to its region. */
    SetSpareTreeBlockLimit(0);
    ReleaseSpareTreeBlocks();
    ReleaseSpareTreeRegions();
    const auto Fill = [](CXTreeStore &store, int nBlocks) {
        for (int i = 0; i < nBlocks * 4095; i++) {
            CNod *p = store.NewNode();
            if (!p || p->pLeaf || p->pChild1 || p->pElement)
                return false;
            p->pChild1 = p; /* dirty it for the next tree */
        }
        return true;
    };
    /* 40 node blocks take four 2 MB regions at least; all but the one the thread still cuts
     * from are empty once the tree is freed, and kept. */
    {
        CXTreeStore store;
        ASSERT_TRUE(Fill(store, 40));
        store.Free();
    }
    const size_t cbKept = nSpareTreeRegionBytes();
    EXPECT_GE(cbKept, size_t(3) << 21);
    /* The next tree takes them before the heap, its items zeroed all the same. */
    {
        CXTreeStore store;
        ASSERT_TRUE(Fill(store, 20));
        EXPECT_LT(nSpareTreeRegionBytes(), cbKept);
        store.Free();
    }
    EXPECT_GE(nSpareTreeRegionBytes(), cbKept - (size_t(1) << 21));
    /* A limit of 0 keeps none. */
    SetSpareTreeRegionLimit(0);
    EXPECT_GT(ReleaseSpareTreeRegions(), 2u);
    {
        CXTreeStore store;
        ASSERT_TRUE(Fill(store, 40));
        store.Free();
    }
    EXPECT_EQ(nSpareTreeRegionBytes(), 0u);
    SetSpareTreeRegionLimit(CXTreeStore::SPARE_REGION_BYTES);
    SetSpareTreeBlockLimit(CXTreeStore::SPARE_BLOCK_BYTES);
}

TEST_F(TreeStoreTest, ATreeLargerThanTheThreadsCacheGivesItsRegionsBackWhole)
{
    ReleaseSpareTreeBlocks();
    ReleaseSpareTreeRegions();
    /* Node and leaf blocks cut in turn, as a parse cuts them, past the cache's room. */
    const auto Fill = [](CXTreeStore &store, int nBlocks) {
        for (int i = 0; i < nBlocks * 4095; i++) {
            if (!store.NewNode() || !store.NewLeaf())
                return false;
        }
        return true;
    };
    const size_t cbTree = 40 * 4096 * (sizeof(CNod) + sizeof(CLeaf));
    ASSERT_GT(cbTree, size_t(CXTreeStore::SPARE_BLOCK_BYTES));
    size_t cbFirst = 0;
    for (int nTree = 0; nTree < 3; nTree++) {
        CXTreeStore store;
        ASSERT_TRUE(Fill(store, 40));
        store.Free();
        /* None kept as blocks: every region but the one the thread cuts from (and the one it
         * came in with) is empty and kept for the next tree. */
        EXPECT_EQ(nSpareTreeBlockBytes(), 0u);
        EXPECT_GE(nSpareTreeRegionBytes() + 2 * CXTreeStore::TREE_REGION_BYTES, cbTree);
        /* The next equal tree reuses them: at most the region it ends in is new. */
        if (nTree == 0)
            cbFirst = nSpareTreeRegionBytes();
        else
            EXPECT_LE(nSpareTreeRegionBytes(), cbFirst + CXTreeStore::TREE_REGION_BYTES);
    }
    /* A small tree still goes to the cache. */
    CXTreeStore small;
    ASSERT_TRUE(Fill(small, 1));
    small.Free();
    EXPECT_EQ(nSpareTreeBlockBytes(), 4096 * (sizeof(CNod) + sizeof(CLeaf)));
    ReleaseSpareTreeBlocks();
}
