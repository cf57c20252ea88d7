/*
 * Text blocks given back with a tree serve the thread's next tree: every round writes enough
 * texts for several blocks and reads each back intact and as the store's own, and once the tree
 * is freed its texts are no longer taken for the store's (their blocks went back).
 */
#include "frontend/TreeStore.h"

#include "ScannerHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kptest::Utf8;

TEST(TextBlockReuseTest, EachTreeReadsItsOwnTextsFromBlocksOfTheTreeBefore)
{
    const CLeaf stTemplate = {0, 0, 0, 0, nullptr, tok::IDENTIFIER, nullptr};
    CXTreeStore store;
    for (int nRound = 0; nRound < 4; nRound++) {
        std::vector<CNod *> nodes;
        for (int i = 0; i < 30000; i++) {
            const std::string s = "r" + std::to_string(nRound) + "mot" + std::to_string(i);
            nodes.push_back(store.NewTokenNodeUtf8(&stTemplate, s.c_str(), 0));
            ASSERT_NE(nodes.back(), nullptr);
        }
        for (int i = 0; i < 30000; i += 331) {
            EXPECT_EQ(Utf8(nodes[size_t(i)]->pLeaf->pszText), "r" + std::to_string(nRound) + "mot" + std::to_string(i));
            EXPECT_TRUE(bIsStoreText(nodes[size_t(i)]->pLeaf->pszText));
        }
        const WCHAR *pszFirst = nodes[0]->pLeaf->pszText;
        store.Free();
        EXPECT_FALSE(bIsStoreText(pszFirst));
    }
}
