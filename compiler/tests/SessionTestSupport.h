/*
 * What the session tests share: the compiler library started, a compile context whose messages
 * go to a real message factory, the stand-in machine's compile host (its host context and
 * type interface answer from rows each test loads), and a compile-request session on them.
 */
#ifndef KP_COMPILER_TESTS_SESSIONTESTSUPPORT_H
#define KP_COMPILER_TESTS_SESSIONTESTSUPPORT_H

#include "CompilerFixture.h"

#include "session/CodeBuffer.h"
#include "session/DynamicCompileSession.h"
#include "frontend/CompileContext.h"
#include "frontend/CompileMessageDefs.h"
#include "frontend/CompileRequest.h"
#include "frontend/MessageFactory.h"

#include "kpvmcompile.h"
#include "vmtree.h"

#include <deque>
#include <vector>

class SessionFixture : public CompilerFixture {
protected:
    void SetUp() override
    {
        CompilerFixture::SetUp();
        ASSERT_TRUE(m_Host.Bind(Vm().hVM));
        m_Host.Reset();
        m_pFactory = CXMessageFactory::New();
        ASSERT_NE(m_pFactory, nullptr);
        m_Context.m_pMessageDefs = gstCompileMessageDef;
        m_Context.m_pMessageFactory = m_pFactory;
    }
    void TearDown() override
    {
        CXMessageFactory::Delete(m_pFactory);
        STVmCompileHostRecord record{};
        m_Host.GetHostRecord(&record);
        EXPECT_EQ(record.nClassReferences, 0) << "a host class reference was not given back";
        m_Host.Reset();
        CompilerFixture::TearDown();
    }

    IXHostFunctionTable *HostContext()
    {
        return static_cast<IXHostFunctionTable *>(m_Host.Object(VMCOMPILE_OBJECT_FUNCTIONS));
    }
    IXTypeReceiver *HostTypes() { return static_cast<IXTypeReceiver *>(m_Host.Object(VMCOMPILE_OBJECT_RECEIVER)); }

    /* A compile-request session as the driver sets it up. */
    void Attach(CXDynamicCompileSession *pSession, DWORD dwMode, DWORD dwOptions)
    {
        pSession->pTargetPlatform = &m_Target;
        pSession->pHostContext = HostContext();
        pSession->pHostTypes = HostTypes();
        pSession->nMode = dwMode;
        pSession->nOptions = dwOptions;
        pSession->RoutineKindByte = 1;
    }

    std::vector<DWORD> Numbers() const
    {
        std::vector<DWORD> a;
        for (int i = 0; i < m_pFactory->GetCount(); ++i)
            a.push_back(m_pFactory->MessageAt(i)->GetNumber());
        return a;
    }

    std::vector<BYTE> Code() const { return std::vector<BYTE>(gpCodeBuffer->pData, gpCodeBuffer->pData + gpCodeBuffer->nUsed); }

    KpVmCompileControl m_Host;
    CXCompileContext m_Context;
    CXMessageFactory *m_pFactory = nullptr;
    STRequestOptions m_Target{};
};

/* Hand-built trees: nodes and leaves live as long as the builder. */
class CXStatementTree {
public:
    CLeaf *Leaf(DWORD dwKind, WORD wLine = 0, const WCHAR *pszText = nullptr)
    {
        m_aLeaves.push_back(CLeaf{wLine, wLine, 1, 4, const_cast<WCHAR *>(pszText), dwKind, nullptr});
        return &m_aLeaves.back();
    }
    CNod *Node(CNod *p1 = nullptr, CNod *p2 = nullptr, CNod *p3 = nullptr, CLeaf *pLeaf = nullptr)
    {
        m_aNodes.push_back(CNod{p1, p2, p3, nullptr, pLeaf, nullptr});
        return &m_aNodes.back();
    }
    CNod *Token(DWORD dwKind, WORD wLine = 0, const WCHAR *pszText = nullptr)
    {
        return Node(nullptr, nullptr, nullptr, Leaf(dwKind, wLine, pszText));
    }
    /* A statement of a kind on a line, with an optional child 2. */
    CNod *Statement(DWORD dwKind, WORD wLine = 0, CNod *pChild2 = nullptr)
    {
        return Node(Token(dwKind, wLine), pChild2);
    }
    /* A statement list of the given statements. */
    CNod *List(std::initializer_list<CNod *> statements)
    {
        CNod *pEnd = Node();
        std::vector<CNod *> a(statements);
        for (auto it = a.rbegin(); it != a.rend(); ++it)
            pEnd = Node(*it, pEnd);
        return pEnd;
    }

private:
    std::deque<CNod> m_aNodes;
    std::deque<CLeaf> m_aLeaves;
};

#endif /* KP_COMPILER_TESTS_SESSIONTESTSUPPORT_H */
