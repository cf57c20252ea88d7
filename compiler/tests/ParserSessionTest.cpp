/*
 * Parser sessions: the source behind the marker of each compile mode, the editor unit from a
 * file, the parse's message slot and the tree access of the session.
 */
#include "frontend/ParserSession.h"

#include "FileFixture.h"
#include "ScannerHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ParserSessionTest = FileFixture;

std::string ReadSource(CXParserContext &context)
{
    std::string s;
    char buffer[256];
    for (int n; (n = context.ReadInput(buffer, sizeof buffer)) > 0;)
        s.append(buffer, size_t(n));
    return s;
}

} // namespace

TEST_F(ParserSessionTest, EachModePutsItsMarkerInFront)
{
    const char *apszMarkers[6] = {
        "_K_V_C_O_M_P_I_L_A_T_I_O_N_E_D_I_T_E_U_R_", "_K_V_C_O_M_P_I_L_A_T_I_O_N_W_A_T_C_H_",
        "_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E_S_I",  "_K_V_C_O_M_P_I_L_A_T_I_O_N_V_A_L_U_E_",
        "_K_V_C_O_M_P_I_L_A_T_I_O_N_D_E_C_L_A_R_A_T_I_O_N", "_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E",
    };
    for (int nMode = 0; nMode < 6; nMode++) {
        CXParserSession *pSession = pNewParserSession(PARSER_SESSION_TEXT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(pSession, nullptr);
        EXPECT_EQ(pSession->OpenSource(reinterpret_cast<INT_PTR>(u"x = 1"), nMode, 0), 1);
        EXPECT_EQ(ReadSource(pSession->Context()), std::string(apszMarkers[nMode]) + "\r\nx = 1") << nMode;
        pSession->Destroy();
    }
    CXParserSession *pSession = pNewParserSession(PARSER_SESSION_TEXT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(pSession->SetSourceWithMode(u"old", 1), 1);
    EXPECT_EQ(pSession->SetSourceWithMode(u"new", 6), 0);
    EXPECT_EQ(ReadSource(pSession->Context()), std::string(apszMarkers[1]) + "\r\nold");
    pSession->Destroy();
}

TEST_F(ParserSessionTest, TheFileKindOpensAnEditorUnit)
{
    Put("unit.zz", "SI x");
    CXParserSession *pSession = pNewParserSession(PARSER_SESSION_FILE, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(pSession, nullptr);
    EXPECT_EQ(pSession->InterfaceId(), 3u);
    EXPECT_EQ(pSession->ComponentNumber(), 26u);
    EXPECT_EQ(pSession->OpenSource(reinterpret_cast<INT_PTR>(u"unit.zz"), reinterpret_cast<INT_PTR>(Dev().c_str()), 0),
              1);
    EXPECT_EQ(ReadSource(pSession->Context()), "_K_V_C_O_M_P_I_L_A_T_I_O_N_E_D_I_T_E_U_R_\r\nSI x\r\n");
    EXPECT_EQ(pSession->OpenSource(reinterpret_cast<INT_PTR>(u"missing.zz"), 0, 0), 0);
    pSession->Destroy();
}

TEST_F(ParserSessionTest, ParseKeepsTheSlotAndTheTreeAccessWorks)
{
    CXParserSession *pSession = pNewParserSession(PARSER_SESSION_TEXT, nullptr, nullptr, nullptr, nullptr);
    void *pSlot = nullptr;
    pSession->SetSourceWithMode(u"x", 0);
    /* Without a service object there is no keyword table, so the marker line is no unit marker:
     * the parse answers 1 with no root, and no message reaches the slot. */
    EXPECT_EQ(pSession->Parse(reinterpret_cast<INT_PTR>(&pSlot), 0), 1);
    EXPECT_EQ(pSession->Context().m_pMessageReceiver, &pSlot);
    EXPECT_EQ(pSession->GetRoot(), nullptr);
    EXPECT_EQ(pSlot, nullptr);
    IXTreeAccess *pAccess = pSession->GetTreeAccess();
    ASSERT_NE(pAccess, nullptr);
    CNod *pNode = pSession->Context().Store().NewKindNode(tok::IDENTIFIER);
    CAny *pValue = pAccess->GetOrCreateNodeValue(pNode);
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(pAccess->GetOrCreateLeaf(pNode), pNode->pLeaf);
    pAccess->SetNodeValue(pNode, pAccess->NewEmptyValue());
    EXPECT_NE(pNode->pLeaf->pValue, pValue);
    pSession->Destroy(); /* frees the tree and its values */
}

TEST_F(ParserSessionTest, BlockStackPushesAndPops)
{
    CXParserContext context;
    context.PopBlock(); /* empty: nothing happens */
    EXPECT_EQ(context.nBlockDepth(), 0u);
    STTokenLocation location = {0, 4, 2, 4, 5, "POUR"};
    context.PushBlock(location, 1);
    context.PushBlock(location, 2);
    EXPECT_EQ(context.nBlockDepth(), 2u);
    EXPECT_EQ(context.pTopBlock()->dwKind, 2u);
    context.PopBlock();
    EXPECT_EQ(context.pTopBlock()->dwKind, 1u);
    EXPECT_EQ(context.pTopBlock()->stLocation.dwFirstLine, 4u);

    /* Popped records are pushed again: each push holds its own location and kind above the
     * record it was pushed on, whatever the record held before. */
    const STTokenLocation other = {0, 9, 1, 9, 3, "SI"};
    context.PushBlock(other, 3);
    context.PushBlock(location, 4);
    context.PushBlock(other, 5);
    EXPECT_EQ(context.nBlockDepth(), 4u);
    const DWORD adwKinds[] = {5, 4, 3, 1};
    const DWORD adwLines[] = {9, 4, 9, 4};
    const STBlockRecord *pRecord = context.pTopBlock();
    for (size_t i = 0; i < 4; i++, pRecord = pRecord->pBelow) {
        ASSERT_NE(pRecord, nullptr);
        EXPECT_EQ(pRecord->dwKind, adwKinds[i]);
        EXPECT_EQ(pRecord->stLocation.dwFirstLine, adwLines[i]);
    }
    EXPECT_EQ(pRecord, nullptr);
    while (context.pTopBlock())
        context.PopBlock();
    EXPECT_EQ(context.nBlockDepth(), 0u);
    context.PushBlock(other, 6);
    EXPECT_EQ(context.pTopBlock()->dwKind, 6u);
    EXPECT_EQ(context.pTopBlock()->pBelow, nullptr);
}
