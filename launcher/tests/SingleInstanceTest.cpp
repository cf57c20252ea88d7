/*
 * The single-instance check inside one process: the objects named after the launcher file,
 * what a second start does when it finds (or does not find) the first one's main window, the
 * multi-instance flag, and the exported LibereMutex.
 */
#include "LauncherFixture.h"

#include "ProgramDescription.h"
#include "SingleInstance.h"

using kpt::Narrow;
using kpt::U16;

namespace {

// The kind is passed with the name when holders are counted. Mutex and mapping are counted
// separately, and their names differ as well.
const DWORD kKindMutex = 1, kKindMapping = 2;

// Derives the expected object names from the launcher's file name by its own code, so the tests do
// not depend on GetInstanceName. A launcher called Appli.exe would give the mutex APPLI.EXE and
// the block APPLI_EXE.
class SingleInstanceTest : public LauncherFixture {
protected:
    void SetUp() override
    {
        LauncherFixture::SetUp();
        m_hLauncher = Load(PutLauncher());
        m_instance = U16(m_name);
        // Only the letters a to z are raised here, by subtracting 32; other characters stay as
        // they are.
        for (char16_t &c : m_instance)
            c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
        m_block = m_instance;
        for (char16_t &c : m_block)
            c = c == u'.' ? u'_' : c;
    }

    // The window goes first, because a class cannot be unregistered while one of its windows
    // exists. In tests that made no window the call to UnregisterClassW simply fails, and its
    // result is not used.
    void TearDown() override
    {
        if (m_hwnd)
            DestroyWindow(m_hwnd);
        UnregisterClassW(u"KV7Wnd", nullptr);
        LauncherFixture::TearDown();
    }

    /* The virtual machine's main window of a running application, in this process. */
    void CreateMainWindow(DWORD dwStyle)
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"kv7wnd"; // compared without case
        // The result is not checked, since a test may come here twice and the class is then
        // already registered. The check on the window handle below covers a real failure.
        RegisterClassW(&wc);
        m_hwnd = CreateWindowExW(0, u"kv7wnd", u"Application", dwStyle, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(m_hwnd, nullptr);
    }

    HMODULE m_hLauncher = nullptr;
    std::u16string m_instance, m_block;
    HWND m_hwnd = nullptr;
};

TEST_F(SingleInstanceTest, TheFirstInstanceHoldsTheNamedMutexAndLeavesItsProcessId)
{
    CXLauncherApp app(m_hLauncher, nullptr, u"");
    int nExit = 0;
    ASSERT_TRUE(app.CheckSingleInstance(&nExit));
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMutex, m_instance.c_str()), 1u);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMapping, m_block.c_str()), 1u);
    ASSERT_NE(app.GetBlockView(), nullptr);
    // The block starts with the process id of the first instance, which a later start can read.
    EXPECT_EQ(*app.GetBlockView(), GetCurrentProcessId());
    // Term has to give up both objects; the two counts of 0 after it show that nothing of them
    // remains.
    app.Term();
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMutex, m_instance.c_str()), 0u);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMapping, m_block.c_str()), 0u);
}

TEST_F(SingleInstanceTest, ASecondStartBringsTheFirstOnesWindowForward)
{
    // The window and both launcher objects live in this one process, so the process id that the
    // first instance leaves in its block is also that of the window's owner.
    CreateMainWindow(WS_VISIBLE);
    CXLauncherApp first(m_hLauncher, nullptr, u"");
    int nExit = 0;
    ASSERT_TRUE(first.CheckSingleInstance(&nExit));
    // Forgets the calls recorded so far, so that the count of three below belongs to the second
    // start alone.
    KpCtl_ClearWindowCalls();

    CXLauncherApp second(m_hLauncher, nullptr, u"");
    // FALSE tells the caller to stop, with the exit code in nExit. No message box appears on this
    // path, because bringing the window forward is the answer to the user.
    EXPECT_FALSE(second.CheckSingleInstance(&nExit));
    EXPECT_EQ(nExit, -1);
    EXPECT_TRUE(MessageBoxes().empty());
    KPCTL_WINDOWCALL calls[8];
    // The array has room for 8 calls, so an extra call would show in the count. The order matters
    // too: foreground, top of the stack, then show.
    ASSERT_EQ(KpCtl_GetWindowCalls(calls, 8), 3u);
    EXPECT_EQ(calls[0].dwCall, static_cast<DWORD>(KPCTL_CALL_SETFOREGROUNDWINDOW));
    EXPECT_EQ(calls[1].dwCall, static_cast<DWORD>(KPCTL_CALL_SETWINDOWPOS));
    EXPECT_EQ(calls[1].a, 0); // to the top
    EXPECT_EQ(calls[1].b, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(calls[2].dwCall, static_cast<DWORD>(KPCTL_CALL_SHOWWINDOW));
    EXPECT_EQ(calls[2].a, 13);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(calls[i].hwnd, m_hwnd);
    // The losing start keeps neither the mutex nor the view, so it cannot hold the names after the
    // first instance has ended.
    EXPECT_EQ(second.GetMutex(), nullptr);
    EXPECT_EQ(second.GetBlockView(), nullptr);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMutex, m_instance.c_str()), 1u) << "the first keeps its objects";
    first.Term();
}

TEST_F(SingleInstanceTest, WithoutAVisibleMainWindowTheSecondStartSaysSo)
{
    const struct {
        const char *pszName;
        bool bWindow;
        DWORD dwStyle;
        bool bBlock; // the first instance has its block
    } cases[] = {
        {"no window yet", false, 0, true},
        {"hidden window", true, 0, true},
        {"first instance without a block", true, WS_VISIBLE, false},
    };
    // In each row the second start finds the mutex but cannot reach a visible main window. The
    // last row shows that a visible window is not enough when there is no block to go with it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        // Exactly one box is expected per row, so the boxes of the row before must go.
        KpCtl_ClearMessageBoxes();
        if (c.bWindow)
            CreateMainWindow(c.dwStyle);
        // The first instance: a launcher object, or only its mutex (its mapping failed).
        CXLauncherApp first(m_hLauncher, nullptr, u"");
        int nExit = 0;
        HANDLE hBareMutex = nullptr;
        if (c.bBlock) {
            ASSERT_TRUE(first.CheckSingleInstance(&nExit));
        } else {
            // The mutex is created without being owned. That it exists under this name is enough
            // to turn the second start away.
            hBareMutex = CreateMutexW(nullptr, FALSE, m_instance.c_str());
            ASSERT_NE(hBareMutex, nullptr);
        }
        CXLauncherApp second(m_hLauncher, nullptr, u"");
        EXPECT_FALSE(second.CheckSingleInstance(&nExit));
        EXPECT_EQ(nExit, -1);
        auto boxes = MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kszMsgSingleInstance);
        EXPECT_EQ(boxes[0].uType, static_cast<UINT>(MB_ICONHAND));
        EXPECT_EQ(second.GetMutex(), nullptr);
        // Also called in the row with the bare mutex, where this object never ran its check.
        first.Term();
        if (hBareMutex)
            CloseHandle(hBareMutex);
        // The handle is cleared so that TearDown does not destroy the window a second time.
        if (m_hwnd) {
            DestroyWindow(m_hwnd);
            m_hwnd = nullptr;
        }
        // The name must be free again here; otherwise the first instance of the next row would
        // itself be taken for a second one.
        EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMutex, m_instance.c_str()), 0u);
    }
}

TEST_F(SingleInstanceTest, SeveralInstancesMayRunWhenTheDescriptionAllowsIt)
{
    CXLauncherApp first(m_hLauncher, nullptr, u""), second(m_hLauncher, nullptr, u"");
    // Each launcher object has its own description, so the flag is set on both.
    SetDescU32(first.Description(), DESC_MULTI_INSTANCE, 1);
    SetDescU32(second.Description(), DESC_MULTI_INSTANCE, 1);
    int nExit = 0;
    EXPECT_TRUE(first.CheckSingleInstance(&nExit));
    EXPECT_TRUE(second.CheckSingleInstance(&nExit));
    // With the flag set the check succeeds without creating the mutex, which is why the second
    // object finds nothing in its way.
    EXPECT_EQ(first.GetMutex(), nullptr);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMutex, m_instance.c_str()), 0u);
}

TEST_F(SingleInstanceTest, LibereMutexReleasesTheCurrentObjectsHandles)
{
    // With no current launcher object the argument comes back unchanged. Once gpCurrentLauncherApp
    // is set, the same call releases that object's handles and returns 1.
    EXPECT_EQ(LibereMutex(42), 42);
    CXLauncherApp app(m_hLauncher, nullptr, u"");
    int nExit = 0;
    ASSERT_TRUE(app.CheckSingleInstance(&nExit));
    gpCurrentLauncherApp = &app;
    EXPECT_EQ(LibereMutex(42), 1);
    // The object lives on this test's stack, so the global pointer must not outlast it.
    gpCurrentLauncherApp = nullptr;
    EXPECT_EQ(app.GetMutex(), nullptr);
    EXPECT_EQ(app.GetBlockView(), nullptr);
    EXPECT_EQ(app.GetBlockMapping(), nullptr);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMutex, m_instance.c_str()), 0u);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMapping, m_block.c_str()), 0u);
}

TEST_F(SingleInstanceTest, TheSharedBlockOpensOnlyInItsMode)
{
    // The block's own name has underscores for dots, so the ".X" added here becomes the "_X" that
    // is looked up further down.
    std::u16string name = m_instance + u".X";
    HANDLE hMapping = nullptr;
    EXPECT_EQ(OpenSingleInstanceMemory(FALSE, name.c_str(), &hMapping), nullptr) << "open mode needs the block";
    DWORD *pdw = OpenSingleInstanceMemory(TRUE, name.c_str(), &hMapping);
    ASSERT_NE(pdw, nullptr);
    *pdw = 1234;
    HANDLE hSecond = nullptr;
    // The flag selects the mode strictly: TRUE fails if the block exists, FALSE fails if it does
    // not. Neither falls back to the other.
    EXPECT_EQ(OpenSingleInstanceMemory(TRUE, name.c_str(), &hSecond), nullptr) << "create mode needs a new block";
    DWORD *pdwOpen = OpenSingleInstanceMemory(FALSE, name.c_str(), &hSecond);
    ASSERT_NE(pdwOpen, nullptr);
    // The value written through the first view is read through the second, so both show the same
    // memory.
    EXPECT_EQ(*pdwOpen, 1234u);
    std::u16string block = m_block + u"_X";
    // Two mapping handles are open at this point, both in this process, and the expected count is
    // still 1. A count of 1 therefore does not prove that a single handle is left; only 0 shows
    // that all are closed.
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMapping, block.c_str()), 1u);
    CloseSingleInstanceMemory(pdwOpen, hSecond);
    CloseSingleInstanceMemory(pdw, hMapping);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMapping, block.c_str()), 0u);
}

// The name is what follows the last backslash, with its extension, so a dot in a directory name
// plays no part. A path without a backslash is taken whole.
TEST(InstanceNameTest, IsTheFileNameInCapitals)
{
    const struct {
        const char16_t *pszPath;
        const char16_t *pszName;
    } cases[] = {
        {u"\\Program Files\\Appli\\Appli.exe", u"APPLI.EXE"},
        {u"\\appli.EXE", u"APPLI.EXE"},
        {u"Appli", u"APPLI"},
        {u"\\dir.v2\\app.tar.gz", u"APP.TAR.GZ"},
    };
    for (const auto &c : cases) {
        WCHAR sz[MAX_PATH + 1];
        GetInstanceName(c.pszPath, sz);
        EXPECT_EQ(std::u16string(sz), c.pszName);
    }
}

} // namespace
