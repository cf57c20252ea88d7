/*
 * Critical sections under real threads: mutual exclusion of a plain counter under contention
 * with recursive entries, TryEnterCriticalSection from another thread while the section is held
 * (also recursively), a leave by a thread that does not own the section, threads that sleep on
 * a held section and are woken by the leave, and a section taken while the process still has a
 * single thread (when the lock word is set without atomic instructions) and then wanted by a
 * thread started while it is held.
 *
 * windows.h takes a free section and makes the owner's last leave inline, in the caller, and
 * leaves the rest to coredll's exported functions; the mixed-path tests enter and leave through
 * both in every order and check that each side sees the other's owner and count.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/single_threaded.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

class CriticalSectionTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeCriticalSection(&m_cs); }
    void TearDown() override { DeleteCriticalSection(&m_cs); }

    /* TryEnterCriticalSection from a thread of its own (leaving again when it got in). */
    BOOL OtherThreadGetsIn()
    {
        BOOL fIn = FALSE;
        std::thread([&] {
            fIn = TryEnterCriticalSection(&m_cs);
            if (fIn)
                LeaveCriticalSection(&m_cs);
        }).join();
        return fIn;
    }

    CRITICAL_SECTION m_cs;
};

/* Each thread enters twice (the second entry is recursive) and checks that nobody else is
 * inside; the counter is a plain integer, so a lost update shows a broken exclusion. */
TEST_F(CriticalSectionTest, CounterUnderContention)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    long nCounter = 0;
    std::atomic<int> nInside{0};
    std::atomic<int> nOverlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EnterCriticalSection(&m_cs);
                if (nInside.fetch_add(1) != 0)
                    nOverlaps.fetch_add(1);
                EnterCriticalSection(&m_cs);
                ++nCounter;
                LeaveCriticalSection(&m_cs);
                nInside.fetch_sub(1);
                LeaveCriticalSection(&m_cs);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(nCounter, long(kThreads) * kRounds);
    EXPECT_EQ(nOverlaps.load(), 0);
    EXPECT_TRUE(OtherThreadGetsIn());
}

/* Entered three times (once through TryEnter), the section stays held until the third leave. */
TEST_F(CriticalSectionTest, RecursionCountsEveryEntry)
{
    EnterCriticalSection(&m_cs);
    EnterCriticalSection(&m_cs);
    EXPECT_TRUE(TryEnterCriticalSection(&m_cs));
    EXPECT_FALSE(OtherThreadGetsIn());
    LeaveCriticalSection(&m_cs);
    EXPECT_FALSE(OtherThreadGetsIn());
    LeaveCriticalSection(&m_cs);
    EXPECT_FALSE(OtherThreadGetsIn());
    LeaveCriticalSection(&m_cs);
    EXPECT_TRUE(OtherThreadGetsIn());
}

/* Only the owner's leave counts: another thread's leave neither frees the section nor spends
 * one of the owner's entries. */
TEST_F(CriticalSectionTest, LeaveByAnotherThreadChangesNothing)
{
    EnterCriticalSection(&m_cs);
    std::thread([&] { LeaveCriticalSection(&m_cs); }).join();
    EXPECT_FALSE(OtherThreadGetsIn());
    LeaveCriticalSection(&m_cs);
    EXPECT_TRUE(OtherThreadGetsIn());
    LeaveCriticalSection(&m_cs); /* a leave of a free section changes nothing either */
    EXPECT_TRUE(OtherThreadGetsIn());
}

/* Threads that find the section held wait (long enough to sleep, not just spin) and all get in
 * once the owner leaves. */
TEST_F(CriticalSectionTest, WaitersAreWokenByTheLeave)
{
    EnterCriticalSection(&m_cs);
    std::atomic<int> nEntered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            EnterCriticalSection(&m_cs);
            nEntered.fetch_add(1);
            LeaveCriticalSection(&m_cs);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(nEntered.load(), 0);
    LeaveCriticalSection(&m_cs);
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(nEntered.load(), 3);
}

/* A free section whose word says that threads sleep on it: the inline leave cannot simply free
 * it, so it hands the leave to coredll, which frees the word and wakes a sleeper; every waiter
 * gets in and the section ends free. */
TEST_F(CriticalSectionTest, InlineLeaveHandsOverToSleepers)
{
    EnterCriticalSection(&m_cs);
    std::atomic<int> nEntered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            EnterCriticalSection(&m_cs);
            nEntered.fetch_add(1);
            LeaveCriticalSection(&m_cs);
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (__atomic_load_n(&m_cs.nLockWord, __ATOMIC_RELAXED) != 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(__atomic_load_n(&m_cs.nLockWord, __ATOMIC_RELAXED), 2) << "no waiter went to sleep";
    EXPECT_EQ(nEntered.load(), 0);
    LeaveCriticalSection(&m_cs);
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(nEntered.load(), 2);
    EXPECT_EQ(__atomic_load_n(&m_cs.nLockWord, __ATOMIC_RELAXED), 0);
    EXPECT_EQ(__atomic_load_n(&m_cs.uOwner, __ATOMIC_RELAXED), UINT_PTR(0));
    EXPECT_TRUE(OtherThreadGetsIn());
}

/* The two ways into a section: the inline paths of windows.h, and coredll's functions found by
 * their exported names, as a module that looks them up by name gets them. */
struct STSectionPath {
    const char *pszName;
    void (*pfnEnter)(LPCRITICAL_SECTION);
    void (*pfnLeave)(LPCRITICAL_SECTION);
};

void InlineEnter(LPCRITICAL_SECTION pcs) { EnterCriticalSection(pcs); }
void InlineLeave(LPCRITICAL_SECTION pcs) { LeaveCriticalSection(pcs); }

template <typename FN>
FN Exported(const char *pszName)
{
    return reinterpret_cast<FN>(dlsym(RTLD_DEFAULT, pszName));
}

std::vector<STSectionPath> SectionPaths()
{
    typedef void (*PFN_SECTION)(LPCRITICAL_SECTION);
    return {
        {"inline", InlineEnter, InlineLeave},
        {"exported", Exported<PFN_SECTION>("EnterCriticalSection"), Exported<PFN_SECTION>("LeaveCriticalSection")},
    };
}

class CriticalSectionMixedPathTest : public CriticalSectionTest {
protected:
    /* Another thread's leave through either path must change nothing. */
    void OtherThreadLeavesThroughEveryPath(const std::vector<STSectionPath> &paths)
    {
        std::thread([&] {
            for (const STSectionPath &path : paths)
                path.pfnLeave(&m_cs);
        }).join();
    }
};

TEST_F(CriticalSectionMixedPathTest, TheExportedNamesAreTheWholeLock)
{
    for (const char *pszName :
         {"InitializeCriticalSection", "DeleteCriticalSection", "EnterCriticalSection", "LeaveCriticalSection",
          "TryEnterCriticalSection"})
        EXPECT_NE(dlsym(RTLD_DEFAULT, pszName), nullptr) << pszName;
    typedef void (*PFN_SECTION)(LPCRITICAL_SECTION);
    PFN_SECTION pfnEnter = Exported<PFN_SECTION>("EnterCriticalSection");
    PFN_SECTION pfnLeave = Exported<PFN_SECTION>("LeaveCriticalSection");
    ASSERT_TRUE(pfnEnter && pfnLeave);
    pfnEnter(&m_cs);
    pfnEnter(&m_cs);
    EXPECT_FALSE(OtherThreadGetsIn());
    pfnLeave(&m_cs);
    EXPECT_FALSE(OtherThreadGetsIn());
    pfnLeave(&m_cs);
    EXPECT_TRUE(OtherThreadGetsIn());
    pfnEnter(nullptr); /* a null section is ignored on both sides */
    pfnLeave(nullptr);
    EnterCriticalSection(nullptr);
    LeaveCriticalSection(nullptr);
}

/* Every way of entering one to three times and leaving again, each entry and each leave through
 * either path: the section stays held (against another thread, whose leaves change nothing)
 * until the last leave, whatever path made the first entry or makes the last leave. */
TEST_F(CriticalSectionMixedPathTest, EntriesAndLeavesThroughEitherPathAgree)
{
    const std::vector<STSectionPath> paths = SectionPaths();
    ASSERT_TRUE(paths[1].pfnEnter && paths[1].pfnLeave);
    for (unsigned nDepth = 1; nDepth <= 3; ++nDepth) {
        for (unsigned uEnterMask = 0; uEnterMask < (1u << nDepth); ++uEnterMask) {
            for (unsigned uLeaveMask = 0; uLeaveMask < (1u << nDepth); ++uLeaveMask) {
                std::string sCase = "depth " + std::to_string(nDepth) + ", entries";
                for (unsigned i = 0; i < nDepth; ++i)
                    sCase += std::string(" ") + paths[(uEnterMask >> i) & 1].pszName;
                sCase += ", leaves";
                for (unsigned i = 0; i < nDepth; ++i)
                    sCase += std::string(" ") + paths[(uLeaveMask >> i) & 1].pszName;
                SCOPED_TRACE(sCase);
                for (unsigned i = 0; i < nDepth; ++i)
                    paths[(uEnterMask >> i) & 1].pfnEnter(&m_cs);
                EXPECT_EQ(__atomic_load_n(&m_cs.uOwner, __ATOMIC_RELAXED), KpThreadTag());
                EXPECT_EQ(m_cs.nRecursion, int(nDepth));
                OtherThreadLeavesThroughEveryPath(paths);
                EXPECT_EQ(m_cs.nRecursion, int(nDepth));
                for (unsigned i = 0; i < nDepth; ++i) {
                    ASSERT_FALSE(OtherThreadGetsIn()) << "before leave " << i + 1;
                    paths[(uLeaveMask >> i) & 1].pfnLeave(&m_cs);
                }
                ASSERT_TRUE(OtherThreadGetsIn());
                EXPECT_EQ(__atomic_load_n(&m_cs.uOwner, __ATOMIC_RELAXED), UINT_PTR(0));
                EXPECT_EQ(__atomic_load_n(&m_cs.nLockWord, __ATOMIC_RELAXED), 0);
            }
        }
    }
}

/* The owner is recognised across threads whatever path recorded it: a section entered inline
 * by one thread keeps out another thread entering through coredll, and the other way round. */
TEST_F(CriticalSectionMixedPathTest, OwnershipHoldsAcrossThreadsAndPaths)
{
    const std::vector<STSectionPath> paths = SectionPaths();
    ASSERT_TRUE(paths[1].pfnEnter && paths[1].pfnLeave);
    for (const STSectionPath &owner : paths) {
        for (const STSectionPath &other : paths) {
            SCOPED_TRACE(std::string("owner ") + owner.pszName + ", other " + other.pszName);
            owner.pfnEnter(&m_cs);
            std::atomic<int> nStep{0};
            std::thread t([&] {
                nStep.store(1);
                other.pfnEnter(&m_cs);
                nStep.store(2);
                other.pfnLeave(&m_cs);
            });
            while (nStep.load() == 0)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(nStep.load(), 1) << "the other thread got in while the section was held";
            owner.pfnLeave(&m_cs);
            t.join();
            EXPECT_EQ(nStep.load(), 2);
            EXPECT_TRUE(OtherThreadGetsIn());
        }
    }
}

/* A section that was zero-filled rather than initialised reads as free on both paths. */
TEST(CriticalSectionZeroTest, ZeroFilledSectionIsFree)
{
    for (const STSectionPath &path : SectionPaths()) {
        SCOPED_TRACE(path.pszName);
        ASSERT_TRUE(path.pfnEnter && path.pfnLeave);
        CRITICAL_SECTION cs{};
        path.pfnEnter(&cs);
        BOOL fOther = TRUE;
        std::thread([&] { fOther = TryEnterCriticalSection(&cs); }).join();
        EXPECT_FALSE(fOther);
        path.pfnLeave(&cs);
        std::thread([&] {
            fOther = TryEnterCriticalSection(&cs);
            if (fOther)
                LeaveCriticalSection(&cs);
        }).join();
        EXPECT_TRUE(fOther);
    }
}

/* The section is entered while the process has a single thread; a thread started while it is
 * held must still be kept out, and must get in after the leave.  Earlier tests of this program
 * may have started threads, so the test runs itself again in a fresh process (marked by
 * KP_CS_FRESH_PROCESS) where no thread was ever started, and checks that run's result. */
void EnterWhileSingleThreaded()
{
    ASSERT_TRUE(__libc_single_threaded) << "the process must not have started a thread yet";
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    std::atomic<int> nStep{0};
    BOOL fTried = TRUE;
    std::thread other([&] {
        fTried = TryEnterCriticalSection(&cs);
        nStep.store(1);
        EnterCriticalSection(&cs);
        nStep.store(2);
        LeaveCriticalSection(&cs);
    });
    while (nStep.load() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(fTried);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(nStep.load(), 1);
    LeaveCriticalSection(&cs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(nStep.load(), 1) << "one leave of two must keep the section";
    LeaveCriticalSection(&cs);
    other.join();
    EXPECT_EQ(nStep.load(), 2);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSectionProcessTest, HeldBeforeTheFirstThreadStarts)
{
    if (getenv("KP_CS_FRESH_PROCESS")) {
        EnterWhileSingleThreaded();
        return;
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("KP_CS_FRESH_PROCESS", "1", 1);
        char szFilter[] = "--gtest_filter=CriticalSectionProcessTest.HeldBeforeTheFirstThreadStarts";
        char szSelf[] = "/proc/self/exe";
        char *argv[] = {szSelf, szFilter, nullptr};
        execv(szSelf, argv);
        _exit(127);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
}

} // namespace
