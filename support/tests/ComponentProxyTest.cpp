/*
 * CXComponentProxy: the thread identifier it records (the system's, as GetCurrentThreadId
 * answers it) at creation and around each dispatched call, the call record saved and restored
 * around nested calls, its embedded error, and pQueryProxy's answer for the component id only.
 */
#include "ComponentProxy.h"
#include "ErrorTestDesc.h"
#include "VmFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace errortest;

namespace {

class ComponentProxyTest : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        m_pProxy = static_cast<CXComponentProxy *>(pQueryComponentProxy(&kDesc, PROXY_COMPONENT));
        ASSERT_NE(m_pProxy, nullptr);
    }
    void TearDown() override
    {
        if (m_pProxy)
            m_pProxy->Release();
        VmFixture::TearDown();
    }

    CXComponentProxy *m_pProxy = nullptr;
};

struct STSeen {
    DWORD dwThreadInside = 0;
    void *pRecordInside = nullptr;
};

int RecordWhatTheCallSees(CXComponentProxy *pProxy, void *pContext)
{
    STSeen *pSeen = static_cast<STSeen *>(pContext);
    pSeen->dwThreadInside = pProxy->GetThreadId();
    pSeen->pRecordInside = pProxy->GetCallRecord();
    return 7;
}

TEST_F(ComponentProxyTest, CreatedWithTheCreatingThreadAndAnError)
{
    EXPECT_EQ(m_pProxy->GetThreadId(), GetCurrentThreadId());
    EXPECT_NE(m_pProxy->GetThreadId(), 0u);
    EXPECT_EQ(m_pProxy->GetCallRecord(), nullptr);
    EXPECT_EQ(m_pProxy->GetOptions(), 0u);
    EXPECT_EQ(m_pProxy->GetRefCount(), 1);
    ASSERT_NE(m_pProxy->GetError(), nullptr);
    EXPECT_EQ(m_pProxy->GetDesc(), &kDesc);
}

/* A call dispatched on another thread runs under that thread's identifier, which the proxy keeps
 * after the call; the call record is the call's own while it runs and the previous one after. */
TEST_F(ComponentProxyTest, DispatchRecordsTheCallingThread)
{
    int nRecord = 0;
    STSeen seen;
    DWORD dwOther = 0;
    int nAnswer = 0;
    std::thread([&] {
        dwOther = GetCurrentThreadId();
        nAnswer = m_pProxy->Dispatch(&nRecord, RecordWhatTheCallSees, &seen);
    }).join();
    EXPECT_EQ(nAnswer, 7);
    EXPECT_NE(dwOther, GetCurrentThreadId());
    EXPECT_EQ(seen.dwThreadInside, dwOther);
    EXPECT_EQ(seen.pRecordInside, &nRecord);
    EXPECT_EQ(m_pProxy->GetThreadId(), dwOther);
    EXPECT_EQ(m_pProxy->GetCallRecord(), nullptr);

    m_pProxy->Dispatch(nullptr, RecordWhatTheCallSees, &seen);
    EXPECT_EQ(seen.dwThreadInside, GetCurrentThreadId());
    EXPECT_EQ(m_pProxy->GetThreadId(), GetCurrentThreadId());
}

TEST_F(ComponentProxyTest, NestedDispatchRestoresTheOuterRecord)
{
    struct STNested {
        int nOuter = 0, nInner = 0;
        STSeen inner;
        void *pRecordAfterInner = nullptr;
    } nested;
    auto outer = [](CXComponentProxy *pProxy, void *pContext) -> int {
        STNested *p = static_cast<STNested *>(pContext);
        pProxy->Dispatch(&p->nInner, RecordWhatTheCallSees, &p->inner);
        p->pRecordAfterInner = pProxy->GetCallRecord();
        return 1;
    };
    EXPECT_EQ(m_pProxy->Dispatch(&nested.nOuter, outer, &nested), 1);
    EXPECT_EQ(nested.inner.pRecordInside, &nested.nInner);
    EXPECT_EQ(nested.pRecordAfterInner, &nested.nOuter);
    EXPECT_EQ(m_pProxy->GetCallRecord(), nullptr);
}

TEST_F(ComponentProxyTest, OnlyTheComponentIdGivesAProxy)
{
    EXPECT_EQ(pQueryComponentProxy(&kDesc, 1), nullptr);
    EXPECT_EQ(pQueryComponentProxy(&kDesc, 61), nullptr);
    /* The component description has no InfoComposante: the proxy answers 0. */
    EXPECT_EQ(m_pProxy->Info(0, 0), 0);
}

} // namespace
