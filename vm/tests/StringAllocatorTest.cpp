/*
 * The machine's string allocator: the header of new and grown blocks, handle slots at odd
 * addresses, exact capacities, the limit, the refusal of shared content, the block count, one
 * injected failure that changes nothing, and the freed large block kept for the next one.
 */
#include "VmTestEnvironment.h"

#include <cstring>
#include <thread>
#include <vector>

namespace {

class StringAllocatorTest : public VmTest {
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        m_pAlloc = StringAllocator();
        ASSERT_NE(m_pAlloc, nullptr);
        m_nLiveAtStart = Vm().LiveStringBlocks();
    }
    void TearDown() override
    {
        EXPECT_EQ(Vm().LiveStringBlocks(), m_nLiveAtStart) << "blocks leaked";
        VmTest::TearDown();
    }

    /* A handle slot deliberately one byte off alignment, as inside a packed record. */
    unsigned char *Slot() { return m_record + 1; }
    unsigned char *Content()
    {
        unsigned char *p;
        std::memcpy(&p, Slot(), sizeof(p));
        return p;
    }
    STSharedStringHeader Header()
    {
        STSharedStringHeader h;
        std::memcpy(&h, Content() - sizeof(h), sizeof(h));
        return h;
    }
    void SetHeader(const STSharedStringHeader &h) { std::memcpy(Content() - sizeof(h), &h, sizeof(h)); }

    IXStringAllocator *m_pAlloc = nullptr;
    long m_nLiveAtStart = 0;
    unsigned char m_record[1 + sizeof(void *) + 7] = {};
};

TEST_F(StringAllocatorTest, AllocateWritesHeaderAndSlotBytewise)
{
    ASSERT_EQ(m_pAlloc->nAllocate(Slot(), 10, SHARED_STRING_ALLOC_LIMIT), 0);
    EXPECT_EQ(Vm().LiveStringBlocks(), m_nLiveAtStart + 1);
    ASSERT_NE(Content(), nullptr);
    STSharedStringHeader h = Header();
    EXPECT_EQ(h.dwFlags, 0u);
    EXPECT_EQ(h.nRefCount, 1);
    EXPECT_EQ(h.dwCapacity, 10u);
    EXPECT_EQ(h.dwLength, 0u);
    EXPECT_EQ(Content()[0], 0);
    EXPECT_EQ(Content()[1], 0);
    std::memset(Content(), 0x55, 10 + 2); /* capacity and terminator are all usable */
    EXPECT_EQ(m_pAlloc->nFree(Content()), 0);
}

TEST_F(StringAllocatorTest, ReallocateKeepsContentAndHeaderWithExactCapacity)
{
    ASSERT_EQ(m_pAlloc->nAllocate(Slot(), 6, SHARED_STRING_ALLOC_LIMIT), 0);
    std::memcpy(Content(), u"abc", 8);
    SetHeader({1, 1, 6, 6});

    for (DWORD cb : {8u, 4096u, 6u}) {
        ASSERT_EQ(m_pAlloc->nReallocate(Slot(), cb), 0) << cb;
        STSharedStringHeader h = Header();
        EXPECT_EQ(h.dwFlags, 1u);
        EXPECT_EQ(h.nRefCount, 1);
        EXPECT_EQ(h.dwCapacity, cb);
        EXPECT_EQ(h.dwLength, 6u);
        EXPECT_EQ(std::memcmp(Content(), u"abc", 6), 0);
    }
    EXPECT_EQ(Vm().LiveStringBlocks(), m_nLiveAtStart + 1);
    EXPECT_EQ(m_pAlloc->nFree(Content()), 0);
}

TEST_F(StringAllocatorTest, LimitSharedContentAndNullInputAreRefused)
{
    EXPECT_EQ(m_pAlloc->nAllocate(Slot(), 11, 10), VMERR_TEXT_TOO_LONG);
    EXPECT_EQ(m_pAlloc->nAllocate(nullptr, 4, SHARED_STRING_ALLOC_LIMIT), VMERR_NULL_OPERAND);
    EXPECT_EQ(m_pAlloc->nReallocate(Slot(), 4), VMERR_NULL_OPERAND); /* null handle */
    EXPECT_EQ(m_pAlloc->nFree(nullptr), 0);
    EXPECT_EQ(Vm().LiveStringBlocks(), m_nLiveAtStart);

    ASSERT_EQ(m_pAlloc->nAllocate(Slot(), 4, SHARED_STRING_ALLOC_LIMIT), 0);
    unsigned char *pBefore = Content();
    SetHeader({0, 2, 4, 0});
    EXPECT_EQ(m_pAlloc->nReallocate(Slot(), 64), 151); /* still shared */
    EXPECT_EQ(Content(), pBefore);
    EXPECT_EQ(Header().dwCapacity, 4u);
    EXPECT_EQ(m_pAlloc->nFree(Content()), 0);
}

TEST_F(StringAllocatorTest, InjectedFailureIsAnsweredOnceAndChangesNothing)
{
    Vm().FailStringAllocation(1, 77);
    ASSERT_EQ(m_pAlloc->nAllocate(Slot(), 4, SHARED_STRING_ALLOC_LIMIT), 0);
    unsigned char *pContent = Content();

    EXPECT_EQ(m_pAlloc->nReallocate(Slot(), 400), 77);
    EXPECT_EQ(Content(), pContent);
    EXPECT_EQ(Header().dwCapacity, 4u);

    EXPECT_EQ(m_pAlloc->nReallocate(Slot(), 400), 0);
    EXPECT_EQ(Header().dwCapacity, 400u);
    EXPECT_EQ(m_pAlloc->nFree(Content()), 0);

    /* A refused call is no success: the failure still waits for one good call. */
    Vm().FailStringAllocation(1, 150);
    EXPECT_EQ(m_pAlloc->nAllocate(Slot(), 11, 10), VMERR_TEXT_TOO_LONG);
    ASSERT_EQ(m_pAlloc->nAllocate(Slot(), 4, SHARED_STRING_ALLOC_LIMIT), 0);
    pContent = Content();
    unsigned char *pSecond = nullptr;
    EXPECT_EQ(m_pAlloc->nAllocate(&pSecond, 4, SHARED_STRING_ALLOC_LIMIT), 150);
    EXPECT_EQ(pSecond, nullptr);
    EXPECT_EQ(m_pAlloc->nFree(pContent), 0);

    /* A reset clears a pending failure. */
    Vm().FailStringAllocation(0, 99);
    Vm().Reset();
    ASSERT_EQ(m_pAlloc->nAllocate(Slot(), 4, SHARED_STRING_ALLOC_LIMIT), 0);
    EXPECT_EQ(m_pAlloc->nFree(Content()), 0);
}

TEST_F(StringAllocatorTest, AFreedLargeBlockServesTheNextOfAboutItsSize)
{
    /* Only the one kept block can come back at the same address while the heap holds no other
     * freed block that large. */
    const DWORD cbLarge = 3u << 20;
    unsigned char *pFirst = nullptr;
    ASSERT_EQ(m_pAlloc->nAllocate(&pFirst, cbLarge, SHARED_STRING_ALLOC_LIMIT), 0);
    std::memset(pFirst, 0x5a, cbLarge);
    EXPECT_EQ(m_pAlloc->nFree(pFirst), 0);
    EXPECT_EQ(Vm().LiveStringBlocks(), m_nLiveAtStart);

    /* Too large, or small enough to waste more than half of it: the block stays kept. */
    const struct {
        DWORD cb;
        bool bSame;
    } cases[] = {{cbLarge + 1, false}, {cbLarge / 2 - 64, false}, {64, false}, {cbLarge - 100, true}};
    std::vector<unsigned char *> others; /* freed at the end: a freed block would be kept instead */
    for (const auto &c : cases) {
        ASSERT_EQ(m_pAlloc->nAllocate(Slot(), c.cb, SHARED_STRING_ALLOC_LIMIT), 0) << c.cb;
        EXPECT_EQ(Content() == pFirst, c.bSame) << c.cb;
        STSharedStringHeader h = Header();
        EXPECT_EQ(h.nRefCount, 1);
        EXPECT_EQ(h.dwCapacity, c.cb);
        EXPECT_EQ(h.dwLength, 0u);
        EXPECT_EQ(Content()[0], 0);
        EXPECT_EQ(Content()[c.cb], 0);
        EXPECT_EQ(Content()[c.cb + 1], 0);
        std::memset(Content(), 0x33, c.cb + 2); /* all of it usable */
        if (!c.bSame)
            others.push_back(Content());
    }
    for (unsigned char *pOther : others)
        EXPECT_EQ(m_pAlloc->nFree(pOther), 0);
    /* A reused block grows and shrinks like any other. */
    ASSERT_EQ(m_pAlloc->nReallocate(Slot(), cbLarge * 2), 0);
    EXPECT_EQ(Header().dwCapacity, cbLarge * 2);
    EXPECT_EQ(Content()[0], 0x33);
    EXPECT_EQ(m_pAlloc->nFree(Content()), 0);
}

TEST_F(StringAllocatorTest, BlockCountStaysExactAcrossThreads)
{
    auto work = [this] {
        for (int i = 0; i < 2000; ++i) {
            void *pContent = nullptr;
            if (m_pAlloc->nAllocate(&pContent, static_cast<DWORD>(i % 64), SHARED_STRING_ALLOC_LIMIT) != 0)
                continue;
            m_pAlloc->nReallocate(&pContent, 128);
            m_pAlloc->nFree(pContent);
        }
    };
    std::thread threads[4] = {std::thread(work), std::thread(work), std::thread(work), std::thread(work)};
    for (std::thread &t : threads)
        t.join();
}

} // namespace
