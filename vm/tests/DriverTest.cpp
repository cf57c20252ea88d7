/*
 * The component driver: the start record a component receives (level, this machine's handle,
 * start values, the factory only when asked), commands passed through, and the answers for a
 * module that is no component or no module at all.
 */
#include "VmTestEnvironment.h"

#include <cstdlib>
#include <vector>

namespace {

using DriverTest = VmTest;

typedef void (*PFN_GETLASTSTART)(STExecutionStart *pOut);

TEST_F(DriverTest, StartHandsTheComponentThisMachine)
{
    HMODULE hEcho = Vm().LoadComponent(u"\\VmTests\\kpvmtest_echo.dll");
    ASSERT_NE(hEcho, nullptr);
    auto pfnLastStart = reinterpret_cast<PFN_GETLASTSTART>(
        reinterpret_cast<void (*)()>(GetProcAddressA(hEcho, "EchoComponent_GetLastStart")));
    ASSERT_NE(pfnLastStart, nullptr);

    EXPECT_EQ(Vm().Start(hEcho, 12, 3, 4, TRUE), 1);
    STExecutionStart start{};
    pfnLastStart(&start);
    EXPECT_EQ(start.dwLevel, 12u);
    EXPECT_EQ(start.hVM, Vm().hVM);
    EXPECT_EQ(start.dwStart1, 3u);
    EXPECT_EQ(start.dwStart2, 4u);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(start.pFactory), nService(VMSERVICE_OBJECT_FACTORY));

    EXPECT_EQ(Vm().Start(hEcho, 11, 0, 0, FALSE), 1);
    pfnLastStart(&start);
    EXPECT_EQ(start.dwLevel, 11u);
    EXPECT_EQ(start.pFactory, nullptr);

    EXPECT_EQ(Vm().Send(hEcho, EXECUTION_COMMAND, 40, 2), 42);
    EXPECT_TRUE(Vm().FreeComponent(hEcho));
}

typedef int (*PFN_GETBINDINGS)(INT_PTR *pOut);

/* Loading hands the component this machine's conversion and then its calculation entries
 * (module handle, version 2, oldest version 2), once per load; a component whose binding
 * refuses is not loaded.  A module without the exports loads all the same (below). */
TEST_F(DriverTest, LoadingBindsTheComponentToThisMachine)
{
    HMODULE hEcho = Vm().LoadComponent(u"\\VmTests\\kpvmtest_echo.dll");
    ASSERT_NE(hEcho, nullptr);
    auto pfnBindings = reinterpret_cast<PFN_GETBINDINGS>(
        reinterpret_cast<void (*)()>(GetProcAddressA(hEcho, "EchoComponent_GetBindings")));
    ASSERT_NE(pfnBindings, nullptr);
    INT_PTR a[16] = {};
    ASSERT_EQ(pfnBindings(a), 2);
    const INT_PTR hVM = reinterpret_cast<INT_PTR>(Vm().hVM);
    EXPECT_EQ(std::vector<INT_PTR>(a, a + 8), (std::vector<INT_PTR>{hVM, 2, 2, 1, hVM, 2, 2, 2}));
    EXPECT_EQ(Vm().Start(hEcho, 12, 0, 0, TRUE), 1);
    EXPECT_EQ(pfnBindings(nullptr), 2); /* starting binds nothing more */
    EXPECT_TRUE(Vm().FreeComponent(hEcho));

    setenv("KP_ECHO_REFUSE_BINDING", "1", 1);
    SetLastError(0);
    EXPECT_EQ(Vm().LoadComponent(u"\\VmTests\\kpvmtest_echo.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
    unsetenv("KP_ECHO_REFUSE_BINDING");
    /* Refused and freed: a later load binds afresh. */
    hEcho = Vm().LoadComponent(u"\\VmTests\\kpvmtest_echo.dll");
    ASSERT_NE(hEcho, nullptr);
    pfnBindings = reinterpret_cast<PFN_GETBINDINGS>(
        reinterpret_cast<void (*)()>(GetProcAddressA(hEcho, "EchoComponent_GetBindings")));
    ASSERT_NE(pfnBindings, nullptr);
    EXPECT_EQ(pfnBindings(nullptr), 2);
    EXPECT_TRUE(Vm().FreeComponent(hEcho));
}

TEST_F(DriverTest, ModulesWithoutExecutionAnswerZero)
{
    HMODULE hBare = Vm().LoadComponent(u"\\VmTests\\kpvmtest_bare.dll");
    ASSERT_NE(hBare, nullptr);
    EXPECT_EQ(Vm().Start(hBare, 12, 1, 2, TRUE), 0);
    EXPECT_EQ(Vm().Send(hBare, EXECUTION_STOP, 0, 0), 0);
    EXPECT_TRUE(Vm().FreeComponent(hBare));

    EXPECT_EQ(Vm().Start(nullptr, 12, 1, 2, TRUE), 0);
    EXPECT_EQ(Vm().Send(nullptr, EXECUTION_STOP, 0, 0), 0);
    EXPECT_FALSE(Vm().FreeComponent(nullptr));
    EXPECT_EQ(Vm().LoadComponent(u"no-such-component.dll"), nullptr);
    EXPECT_EQ(Vm().LoadComponent(nullptr), nullptr);
}

} // namespace
