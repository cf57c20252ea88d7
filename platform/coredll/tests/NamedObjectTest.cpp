/*
 * Named mutexes and paging-file mappings: the last errors of creation (183 for an existing
 * name, whatever its case; 6 for a name held by the other kind), ownership and its recursion,
 * waits with time-outs, abandonment by a thread that ends, views that outlive their handle,
 * and the name's disappearance with its last handle.  The names carry the test's process id so
 * that runs in parallel never meet.
 */
#include "helpers/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// Checks named and unnamed kernel objects inside one process, with extra handles and threads
// playing the other users. The two kind numbers select what KpCtl_GetNamedObjectHolders counts,
// and the tests use that count to see a name vanish. It counts processes rather than handles: two
// handles to one mutex here still give 1. Last errors are read straight after the call under test,
// in the thread that made it, because a later call may replace them.
constexpr DWORD kKindMutex = 1;
constexpr DWORD kKindMapping = 2;

// Widens the name byte by byte, which is right only for ASCII stems. In process 4242, "APPLI.EXE"
// becomes "APPLI.EXE.4242".
std::u16string UniqueName(const char *pszStem)
{
    std::string name = std::string(pszStem) + "." + std::to_string(getpid());
    return std::u16string(name.begin(), name.end());
}

TEST(NamedObjectTest, ASecondCreationFindsTheFirstWith183)
{
    std::u16string name = UniqueName("APPLI.EXE");
    std::u16string lower = UniqueName("appli.exe");
    // A leftover error shows that a successful creation sets the last error to 0 itself; callers
    // depend on this to tell a new object from an existing one.
    SetLastError(1234);
    HANDLE h1 = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(h1, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE h2 = CreateMutexW(nullptr, TRUE, lower.c_str()); // names are compared without case
    ASSERT_NE(h2, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(h1, h2);
    EXPECT_EQ(WaitForSingleObject(h1, 0), WAIT_OBJECT_0); // h2 did not take it: it existed
    EXPECT_TRUE(ReleaseMutex(h1));
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMutex, name.c_str()), 1u);

    // The other kind cannot take the name.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    EXPECT_TRUE(CloseHandle(h1));
    // h2 alone keeps the name alive after h1 is closed.
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMutex, name.c_str()), 1u);
    EXPECT_TRUE(CloseHandle(h2));
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMutex, name.c_str()), 0u); // gone with its last handle
    // Success instead of 183 confirms that this is a new mutex under a freed name.
    HANDLE h3 = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(h3);
}

TEST(NamedObjectTest, CreationRefusesBadArguments)
{
    // One character more than MAX_PATH. The string must outlive the table below, which keeps only
    // a pointer to its characters.
    std::u16string longName(MAX_PATH + 1, u'x');
    struct Case {
        DWORD flProtect;
        DWORD cbLow;
        const char16_t *pszName;
        // INVALID_HANDLE_VALUE asks for memory backed by the paging file; any other value, such as
        // 0x100 in the last row, asks for a mapping of a file.
        HANDLE hFile;
        DWORD dwError;
    } cases[] = {
        {PAGE_READWRITE, 0, u"kpt.never.created", INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER}, // size 0: open only
        {PAGE_READWRITE, 0, nullptr, INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER},
        {0x40, 4, nullptr, INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER}, // not a page protection of a mapping
        {PAGE_READWRITE, 4, longName.c_str(), INVALID_HANDLE_VALUE, ERROR_FILENAME_EXCED_RANGE},
        {PAGE_READWRITE, 4, nullptr, reinterpret_cast<HANDLE>(0x100), ERROR_NOT_SUPPORTED},
    };
    for (const Case &c : cases) {
        // Without this reset, the same code left by the previous row could pass for this row's
        // answer.
        SetLastError(0);
        EXPECT_EQ(CreateFileMappingW(c.hFile, nullptr, c.flProtect, 0, c.cbLow, c.pszName), nullptr);
        EXPECT_EQ(GetLastError(), c.dwError);
    }
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, longName.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7777), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ReleaseMutex(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The creating thread holds the mutex once and its wait makes that two. The first release leaves
// one level, so another thread still times out; the second frees it, and a third is refused.
TEST(NamedObjectTest, OwnershipIsRecursiveAndPerThread)
{
    HANDLE h = CreateMutexW(nullptr, TRUE, nullptr); // unnamed, owned
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0); // second level
    DWORD dwOther = 99;
    // Joining at once makes dwOther ready to read and keeps the threads from overlapping.
    std::thread([&] { dwOther = WaitForSingleObject(h, 30); }).join();
    EXPECT_EQ(dwOther, static_cast<DWORD>(WAIT_TIMEOUT));
    // The last error belongs to the thread, so it has to be fetched inside the lambda and not
    // after the join.
    std::thread([&] { dwOther = ReleaseMutex(h) ? 0 : GetLastError(); }).join();
    EXPECT_EQ(dwOther, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_TRUE(ReleaseMutex(h));
    std::thread([&] { dwOther = WaitForSingleObject(h, 0); }).join();
    EXPECT_EQ(dwOther, static_cast<DWORD>(WAIT_TIMEOUT)); // still held once
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_FALSE(ReleaseMutex(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    // A thread that ends while it owns the mutex abandons it: the next waiter is told so.
    std::thread([&] { dwOther = WaitForSingleObject(h, INFINITE); }).join();
    EXPECT_EQ(dwOther, static_cast<DWORD>(WAIT_OBJECT_0));
    // An abandoned wait still grants ownership, which is why the release that follows succeeds.
    EXPECT_EQ(WaitForSingleObject(h, kpt::kChildGuardMs), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(h));
    CloseHandle(h);
}

TEST(NamedObjectTest, AWaiterGetsTheMutexWhenItIsReleased)
{
    std::u16string name = UniqueName("kpt.handover");
    HANDLE h = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(h, nullptr);
    DWORD dwWaited = 99;
    // The waiter opens the mutex by name through a handle of its own. The main thread keeps h open
    // until after the join, so the waiter always finds the existing object.
    std::thread waiter([&] {
        HANDLE hOwn = CreateMutexW(nullptr, FALSE, name.c_str());
        dwWaited = WaitForSingleObject(hOwn, kpt::kChildGuardMs);
        ReleaseMutex(hOwn);
        CloseHandle(hOwn);
    });
    // Gives the waiter time to block in its wait. If it is slower than 20 ms it finds the mutex
    // already free, and the result is the same.
    usleep(20000);
    EXPECT_TRUE(ReleaseMutex(h));
    waiter.join();
    EXPECT_EQ(dwWaited, static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(h);
}

TEST(NamedObjectTest, MappingsShareTheirBytesAndOutliveTheirHandleThroughAView)
{
    std::u16string name = UniqueName("APPLI_EXE");
    HANDLE h1 = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, SEC_COMMIT | PAGE_READWRITE, 0, 4, name.c_str());
    ASSERT_NE(h1, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Size 0 opens an existing mapping, as the device's open-only callers do.
    HANDLE h2 = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, name.c_str());
    ASSERT_NE(h2, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    auto *p1 = static_cast<uint8_t *>(MapViewOfFile(h1, FILE_MAP_WRITE, 0, 0, 0));
    // volatile forces a real read through the second view, so the compiler cannot assume its bytes
    // are unchanged after the write through p1.
    auto *p2 = static_cast<volatile uint8_t *>(MapViewOfFile(h2, FILE_MAP_ALL_ACCESS, 0, 0, 4));
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p1[0], 0); // a new mapping starts zeroed
    p1[0] = 0x5A;
    EXPECT_EQ(p2[0], 0x5A);

    // The mapping has 4 bytes and offsets must be multiples of 64 KB. So 4096 fails on alignment,
    // 65536 is aligned but past the end, 5 bytes are one too many, and access 0 asks for nothing.
    struct Case {
        DWORD dwAccess;
        DWORD dwOffset;
        SIZE_T cb;
        DWORD dwError;
    } cases[] = {
        {FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
        {FILE_MAP_READ, 65536, 0, ERROR_ACCESS_DENIED}, // beyond the end
        {FILE_MAP_READ, 0, 5, ERROR_ACCESS_DENIED},
        {0, 0, 0, ERROR_ACCESS_DENIED},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MapViewOfFile(h1, c.dwAccess, 0, c.dwOffset, c.cb), nullptr);
        EXPECT_EQ(GetLastError(), c.dwError);
    }
    EXPECT_EQ(MapViewOfFile(reinterpret_cast<HANDLE>(0x7777), FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // Both handles go while the views stay, so from here on only p1 and p2 keep the memory and the
    // name.
    EXPECT_TRUE(CloseHandle(h1));
    EXPECT_TRUE(CloseHandle(h2));
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMapping, name.c_str()), 1u); // the views hold it
    EXPECT_EQ(p2[0], 0x5A);
    EXPECT_TRUE(UnmapViewOfFile(p1));
    // The address is no longer the start of a view, so a second unmap is an error and does not
    // touch the other view.
    EXPECT_FALSE(UnmapViewOfFile(p1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    // The cast only drops volatile, which the parameter type does not accept.
    EXPECT_TRUE(UnmapViewOfFile(const_cast<uint8_t *>(p2)));
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMapping, name.c_str()), 0u);
    // With the name gone, size 0 has nothing to open and cannot create, so the call that worked
    // earlier now fails.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(NamedObjectTest, AReadOnlyMappingRefusesAWritableView)
{
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 16, nullptr);
    ASSERT_NE(h, nullptr);
    // The protection chosen at creation limits the views: the same range is refused for writing
    // and then granted for reading.
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    void *p = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(UnmapViewOfFile(p));
    CloseHandle(h);
}

TEST(NamedObjectTest, VirtualQueryAnswersTheViewHoldingAnAddress)
{
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, nullptr);
    ASSERT_NE(h, nullptr);
    auto *p = static_cast<uint8_t *>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    // The first, a middle and the last byte must all report the whole view: its start and the
    // exact 100 bytes, not a size rounded up to pages.
    for (size_t offset : {size_t(0), size_t(42), size_t(99)}) {
        MEMORY_BASIC_INFORMATION info{};
        EXPECT_EQ(VirtualQuery(p + offset, &info, sizeof info), sizeof info) << offset;
        EXPECT_EQ(info.BaseAddress, p);
        EXPECT_EQ(info.RegionSize, 100u);
        EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
    }
    MEMORY_BASIC_INFORMATION info{};
    SetLastError(0xDEADBEEF);
    // Offset 100 lies just outside, although memory is mapped in whole pages and the address may
    // well be readable.
    EXPECT_EQ(VirtualQuery(p + 100, &info, sizeof info), 0u); // one past the view
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(VirtualQuery(&info, &info, sizeof info), 0u); // not a view
    // A buffer one byte too small is refused, even for an address inside the view.
    EXPECT_EQ(VirtualQuery(p, &info, sizeof info - 1), 0u);
    EXPECT_TRUE(UnmapViewOfFile(p));
    // p serves only as a number here; the view is gone and must not be read.
    EXPECT_EQ(VirtualQuery(p, &info, sizeof info), 0u);
    CloseHandle(h);
}

} // namespace
