/*
 * The window base class and the window map: the hand-over of an object to its window during
 * creation, the object procedure's dispatch, the private object message, the end of a window,
 * the class registrations and the map itself.
 */
#include "LauncherFixture.h"

#include "LauncherWindow.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

/* A window object that notes the messages its handlers see and when it is deleted. */
class CXNotingWindow : public CXWindow {
public:
    // The flag is optional. When one is given it must outlive the object, because the destructor
    // writes to it.
    explicit CXNotingWindow(bool *pbDeleted = nullptr, bool bOwnClass = false)
        : m_pbDeleted(pbDeleted), m_bOwnClass(bOwnClass)
    {
    }
    ~CXNotingWindow() override
    {
        if (m_pbDeleted)
            *m_pbDeleted = true;
    }
    // The answer 1 chooses the hand-over class, where the object is attached during creation. With
    // 0 the window gets the object's own class and is attached only after CreateWindowExW has
    // returned.
    int UsesHandOverClass(int, int) override { return m_bOwnClass ? 0 : 1; }
    void OnCreated(DWORD *pdwOne, INT_PTR, INT_PTR) override { m_dwCreatedWith = *pdwOne; }
    // The handlers are lambdas without captures, so they convert to plain function pointers and
    // reach their object only through the first argument. Null means the object does not handle
    // the message and it goes on to the default treatment.
    PFN_WINDOW_HANDLER FindHandler(UINT uMsg) override
    {
        switch (uMsg) {
        case WM_CREATE:
            return [](CXWindow *p, WPARAM, LPARAM) -> LRESULT {
                auto *pSelf = static_cast<CXNotingWindow *>(p);
                pSelf->m_seen.push_back(WM_CREATE);
                pSelf->m_bCreateDuringCreation = pSelf->IsCreating() != 0;
                return 0;
            };
        case WM_DESTROY:
        case WM_USER + 1:
            return uMsg == WM_DESTROY ? [](CXWindow *p, WPARAM, LPARAM) -> LRESULT {
                static_cast<CXNotingWindow *>(p)->m_seen.push_back(WM_DESTROY);
                return 0;
            }
                                      : [](CXWindow *p, WPARAM w, LPARAM l) -> LRESULT {
                                            static_cast<CXNotingWindow *>(p)->m_seen.push_back(WM_USER + 1);
                                            return static_cast<LRESULT>(w + l);
                                        };
        default:
            return nullptr;
        }
    }

    // Holds only the messages that FindHandler has a handler for, in the order they arrived.
    // Everything else passes without a trace.
    std::vector<UINT> m_seen;
    bool m_bCreateDuringCreation = false;
    DWORD m_dwCreatedWith = 0;

private:
    bool *m_pbDeleted;
    bool m_bOwnClass;
};

class LauncherWindowTest : public LauncherFixture {
protected:
    // The registration also creates the window map that the tests read, so it has to come before
    // the check.
    void SetUp() override
    {
        LauncherFixture::SetUp();
        RegisterLauncherWindowClass(nullptr);
        ASSERT_NE(gpWindowMap, nullptr);
    }
    void TearDown() override
    {
        // The map is a global that outlives a test. It is deleted and set to null here so that the
        // next test does not find a dangling pointer.
        delete gpWindowMap;
        gpWindowMap = nullptr;
        LauncherFixture::TearDown();
    }
};

TEST_F(LauncherWindowTest, AHandOverWindowReachesItsObjectFromItsFirstMessage)
{
    bool bDeleted = false;
    CXNotingWindow *pWindow = new CXNotingWindow(&bDeleted);
    EXPECT_EQ(pWindow->Create(u"ignored", 0, 10, 20, 250, 340, nullptr, nullptr, nullptr), 0u);
    HWND hwnd = pWindow->GetHandle();
    ASSERT_NE(hwnd, nullptr);
    ASSERT_FALSE(pWindow->m_seen.empty());
    EXPECT_EQ(pWindow->m_seen[0], static_cast<UINT>(WM_CREATE));
    EXPECT_TRUE(pWindow->m_bCreateDuringCreation) << "WM_CREATE came inside CreateWindowExW";
    WCHAR szClass[64] = {};
    GetClassNameW(hwnd, szClass, 64);
    EXPECT_EQ(std::u16string(szClass), u"KVEXEWnd");
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & WS_POPUP, WS_POPUP);

    EXPECT_EQ(SendMessageW(hwnd, WM_KP_GET_OBJECT, 0, 0), reinterpret_cast<LRESULT>(pWindow));
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 1, 3, 4), 7);
    EXPECT_EQ(gpWindowMap->Get(hwnd), pWindow);

    // The object holds a single reference from its creation. With this setting the end of the
    // window drops it and deletes the object, so afterwards only the flag, the handle and the map
    // may be used, not pWindow.
    pWindow->SetReleaseOnDestroy(1);
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(bDeleted) << "release-on-destroy let the last reference go";
    EXPECT_EQ(gpWindowMap->Get(hwnd), nullptr);
}

TEST_F(LauncherWindowTest, TheObjectMessageIsAnsweredBeforeAnyHandler)
{
    CXNotingWindow *pWindow = new CXNotingWindow;
    pWindow->Create(u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr);
    size_t nSeen = pWindow->m_seen.size();
    // The handle is copied because it is still needed after the object has been deleted.
    HWND hwnd = pWindow->GetHandle();
    EXPECT_EQ(SendMessageW(hwnd, WM_KP_GET_OBJECT, 0, 0), reinterpret_cast<LRESULT>(pWindow));
    EXPECT_EQ(pWindow->m_seen.size(), nSeen);
    // Deleting the object destroys its window, on this thread.
    delete pWindow;
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(gpWindowMap->Get(hwnd), nullptr);
}

TEST_F(LauncherWindowTest, AnObjectWindowOfItsOwnClassIsAttachedAfterCreation)
{
    // A class of this name may remain from earlier, so it is removed first and the next call has
    // to register it itself.
    UnregisterClassW(u"CorvanObject", nullptr);
    ASSERT_TRUE(RegisterObjectWindowClass(nullptr));
    EXPECT_TRUE(RegisterObjectWindowClass(nullptr)) << "already registered with the object procedure";
    CXNotingWindow *pWindow = new CXNotingWindow(nullptr, true);
    EXPECT_EQ(pWindow->Create(u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr), 0u);
    HWND hwnd = pWindow->GetHandle();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(pWindow->m_seen.empty()) << "WM_CREATE came before the object was attached";
    EXPECT_EQ(pWindow->m_dwCreatedWith, 1u);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 1, 1, 1), 2);
    EXPECT_TRUE(DestroyWindow(hwnd));
    ASSERT_EQ(pWindow->m_seen.back(), static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(pWindow->GetHandle(), nullptr);
    // Release-on-destroy was not set, so the object outlives its window. It has cleared its
    // handle, and this call drops the last reference and deletes it.
    EXPECT_EQ(pWindow->Release(), 0);
    UnregisterClassW(u"CorvanObject", nullptr);
}

TEST_F(LauncherWindowTest, AnObjectClassTakenByAnotherProcedureIsRefused)
{
    UnregisterClassW(u"CorvanObject", nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"CorvanObject";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The name alone is not enough: the existing class runs DefWindowProcW, so its windows would
    // never reach their objects, and the registration reports failure.
    EXPECT_FALSE(RegisterObjectWindowClass(nullptr));
    UnregisterClassW(u"CorvanObject", nullptr);
}

/* An object that names a class of its own. */
class CXOtherNamedWindow : public CXNotingWindow {
public:
    // Subclass goes by this name, not by the window alone: on the same window the plain object
    // keeps no previous procedure, while an object of this type does.
    const WCHAR *GetClassName() const override { return u"KptOtherClass"; }
};

/* Subclassing a window of another class keeps that class's procedure for what the object does
 * not handle; an object of the object class keeps none. */
LRESULT CountingProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_USER + 2)
        return 99;
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

TEST_F(LauncherWindowTest, ASubclassedWindowKeepsItsClassProcedureForTheRest)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = u"KptOtherClass";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, u"KptOtherClass", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    CXNotingWindow plain;
    CXWindow::Subclass(hwnd, &plain);
    EXPECT_EQ(plain.GetPreviousProc(), nullptr);
    // The window must be let go before the second object takes it, and also because an object that
    // is destroyed while still attached destroys its window.
    plain.Detach();
    CXOtherNamedWindow window;
    CXWindow::Subclass(hwnd, &window);
    // The class procedure is recorded although another object was attached before, so detaching
    // left nothing of the first object in the chain.
    EXPECT_EQ(window.GetPreviousProc(), &CountingProc);
    // FindHandler has no entry for WM_USER + 2, so the message falls through to CountingProc and
    // its 99 comes back. WM_USER + 1 below is answered by the object with 2 + 2.
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 2, 0, 0), 99);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 1, 2, 2), 4);
    window.Detach();
    EXPECT_EQ(gpWindowMap->Get(hwnd), nullptr);
    EXPECT_EQ(SendMessageW(hwnd, WM_KP_GET_OBJECT, 0, 0), 0);
    DestroyWindow(hwnd);
    UnregisterClassW(u"KptOtherClass", nullptr);
}

/* A window of another thread is not destroyed from here: it is asked to close, and closes on
 * its own thread while this one waits. */
TEST_F(LauncherWindowTest, DeletingAnObjectWhoseWindowLivesOnAnotherThreadClosesIt)
{
    bool bDeleted = false;
    CXNotingWindow *pWindow = new CXNotingWindow(&bDeleted);
    // Both variables are shared between the threads, hence the atomics. The handle is published
    // only after Create has returned, so the waiting loop below ends with a finished window.
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<bool> bStop{false};
    std::thread owner([&]() {
        pWindow->Create(u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr);
        hwnd = pWindow->GetHandle();
        MSG msg;
        while (!bStop) {
            // PeekMessageW returns at once when the queue is empty, so bStop is looked at
            // regularly. A blocking GetMessageW could sleep past it.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            Sleep(1);
        }
    });
    while (!hwnd)
        Sleep(1);
    ASSERT_TRUE(IsWindow(hwnd));
    delete pWindow;
    EXPECT_TRUE(bDeleted);
    EXPECT_FALSE(IsWindow(hwnd)) << "the owner thread closed it";
    EXPECT_EQ(gpWindowMap->Get(hwnd), nullptr);
    // The owner may stop only now: the delete above waits for the window to close, which needs
    // that thread to keep dispatching messages.
    bStop = true;
    owner.join();
}

TEST(WindowMapTest, SetReplacesAndNullRemoves)
{
    CXWindowMap map;
    CXWindow a, b;
    // The value needs more than 32 bits. In full it falls into bucket 10 of 31, while its low 32
    // bits alone would give bucket 0, so the hash check at the end notices a shortened handle.
    HWND h1 = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234) << 24 | 5);
    HWND h2 = reinterpret_cast<HWND>(reinterpret_cast<UINT_PTR>(h1) + 31); // same bucket
    map.Set(h1, &a);
    map.Set(h2, &b);
    EXPECT_EQ(map.Get(h1), &a);
    EXPECT_EQ(map.Get(h2), &b);
    // Setting a handle again replaces its object without adding an entry, so the count stays at 2
    // although b is now stored under both handles.
    map.Set(h1, &b);
    EXPECT_EQ(map.Get(h1), &b);
    EXPECT_EQ(map.GetCount(), 2);
    // Removing the entry must keep the rest of the shared bucket intact, which the lookup of h2
    // checks.
    map.Set(h1, nullptr);
    EXPECT_EQ(map.Get(h1), nullptr);
    EXPECT_EQ(map.Get(h2), &b);
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_EQ(map.Hash(reinterpret_cast<UINT_PTR>(h1)), reinterpret_cast<UINT_PTR>(h1) % 31);
}

TEST(WindowObjectTest, CountsItsReferences)
{
    bool bDeleted = false;
    CXNotingWindow *p = new CXNotingWindow(&bDeleted);
    EXPECT_EQ(p->GetRefCount(), 1);
    // Acquire adds a reference but does not return the count: it answers 0 while the count goes
    // from 1 to 2, as the 3 from the next AddRef shows.
    EXPECT_EQ(p->Acquire(0, 0), 0u);
    EXPECT_EQ(p->AddRef(), 3);
    EXPECT_EQ(p->Release(), 2);
    EXPECT_EQ(p->Release(), 1);
    EXPECT_FALSE(bDeleted);
    // The third Release takes the count to 0 and deletes the object, so p must not be used after
    // this line.
    EXPECT_EQ(p->Release(), 0);
    EXPECT_TRUE(bDeleted);
}

} // namespace
