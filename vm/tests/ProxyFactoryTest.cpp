/*
 * The memory proxy (zeroed blocks, empty objects, the block count) and the object factory,
 * which logs what it is asked for and creates nothing.
 */
#include "VmTestEnvironment.h"

#include <algorithm>

namespace {

using ProxyFactoryTest = VmTest;

TEST_F(ProxyFactoryTest, OnlyTheMemoryProxyIsHandedOut)
{
    EXPECT_NE(Vm().pQueryProxy(PROXY_MEMORY), nullptr);
    // Identifiers that have a name are refused just like 0 and -1: a null answer is the rule for
    // everything tried here but the memory proxy.
    for (int nId : std::initializer_list<int>{0, PROXY_COMPONENT_OBJECT, PROXY_COMPILER, PROXY_COMPONENT, PROXY_MESSAGING, -1})
        EXPECT_EQ(Vm().pQueryProxy(nId), nullptr) << nId;
}

TEST_F(ProxyFactoryTest, MemoryProxyBlocksAreZeroedAndCounted)
{
    auto *pProxy = static_cast<IXMemoryProxy *>(Vm().pQueryProxy(PROXY_MEMORY));
    // Taken as a baseline, because blocks from elsewhere may already be live; the checks below
    // compare only differences.
    long nBefore = Vm().LiveProxyBlocks();
    auto *pBlock = static_cast<unsigned char *>(pProxy->pAllocate(100));
    // A size of zero still gives a pointer of its own and counts as a block, hence nBefore + 2
    // below. It has to be released like the other one.
    void *pEmpty = pProxy->pAllocate(0);
    ASSERT_NE(pBlock, nullptr);
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_NE(pEmpty, static_cast<void *>(pBlock));
    EXPECT_TRUE(std::all_of(pBlock, pBlock + 100, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(Vm().LiveProxyBlocks(), nBefore + 2);
    pProxy->Release(pBlock);
    pProxy->Release(pEmpty);
    // Releasing null must not change the count: the two real releases already bring it back to
    // nBefore.
    pProxy->Release(nullptr);
    EXPECT_EQ(Vm().LiveProxyBlocks(), nBefore);
}

TEST_F(ProxyFactoryTest, FactoryLogsRequestsAndReturnsNull)
{
    auto *pShop = reinterpret_cast<IXLibShop *>(nService(VMSERVICE_OBJECT_FACTORY));
    ASSERT_NE(pShop, nullptr);
    unsigned char error[32];
    // A known fill shows whether the factory writes to the error buffer; all 32 bytes must still
    // be 0xA5 after the calls.
    std::fill(std::begin(error), std::end(error), 0xA5);

    // These two calls leave no trace: the log below holds four entries, one for each creation or
    // module request.
    pShop->Slot1();
    pShop->Slot9();
    EXPECT_EQ(pShop->CreateObject(5, 40, u"MainPnt", error), nullptr);
    EXPECT_EQ(pShop->GetModule(60, error), nullptr);
    std::u16string longName(100, u'x');
    EXPECT_EQ(pShop->CreateObjectEx(7, 9, 3, 1, longName.c_str(), 52, error), nullptr);
    EXPECT_EQ(pShop->CreateObject(1, 2, nullptr, nullptr), nullptr);
    EXPECT_TRUE(std::all_of(std::begin(error), std::end(error), [](unsigned char b) { return b == 0xA5; }));

    std::vector<STVmFactoryCall> log = FactoryLog();
    ASSERT_EQ(log.size(), 4u);
    // Each entry keeps the slot it came through. The name of 100 characters is cut to 63, and a
    // null name or a request without one is logged as an empty string.
    EXPECT_EQ(log[0].nSlot, 8);
    EXPECT_EQ(log[0].dwClass, 5u);
    EXPECT_EQ(log[0].dwModule, 40u);
    EXPECT_EQ(std::u16string(log[0].szName), u"MainPnt");
    EXPECT_EQ(log[1].nSlot, 12);
    EXPECT_EQ(log[1].dwModule, 60u);
    EXPECT_EQ(std::u16string(log[1].szName), u"");
    EXPECT_EQ(log[2].nSlot, 14);
    EXPECT_EQ(log[2].dwClass, 7u);
    EXPECT_EQ(std::u16string(log[2].szName), std::u16string(63, u'x'));
    EXPECT_EQ(std::u16string(log[3].szName), u"");
}

/* A benchmark turns the logs off; the calls still answer, and a reset turns logging back on. */
TEST_F(ProxyFactoryTest, CallLoggingOffRecordsNothingUntilReset)
{
    auto pfnLogging = reinterpret_cast<PFN_KPVM_SETCALLLOGGING>(GetProcAddressA(Vm().hVM, "KpVm_SetCallLogging"));
    ASSERT_NE(pfnLogging, nullptr);
    auto *pShop = reinterpret_cast<IXLibShop *>(nService(VMSERVICE_OBJECT_FACTORY));
    ASSERT_NE(pShop, nullptr);

    pfnLogging(FALSE);
    EXPECT_EQ(pShop->GetModule(60, nullptr), nullptr);
    EXPECT_TRUE(FactoryLog().empty());
    // The reset restores logging while pShop stays usable. A count of exactly 1 afterwards also
    // shows that the call made with logging off is not added later.
    Vm().Reset();
    EXPECT_EQ(pShop->GetModule(60, nullptr), nullptr);
    EXPECT_EQ(FactoryLog().size(), 1u);
}

} // namespace
