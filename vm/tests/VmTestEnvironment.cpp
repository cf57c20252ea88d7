/*
 * Loads the machine for the whole test program (see VmTestEnvironment.h).
 */
#include "VmTestEnvironment.h"

namespace {

// The one machine behind Vm() and the accessors below. It stays unloaded until
// VmEnvironment::SetUp has run, so static initialisers must not call it.
KpVmControl g_vm;

class VmEnvironment : public ::testing::Environment {
public:
    // GoogleTest runs no test after a fatal failure here, so a missing library is reported once.
    void SetUp() override { ASSERT_TRUE(g_vm.Load()) << "kp180vm.dll missing or incomplete"; }
    void TearDown() override { g_vm.Unload(); }
};

// Registration happens during static initialisation, before the tests are run; GoogleTest then
// owns and deletes the object.
[[maybe_unused]] const auto *g_pEnvironment = ::testing::AddGlobalTestEnvironment(new VmEnvironment);

template <typename T, typename Fn>
std::vector<T> ReadLog(Fn pfnGet)
{
    // The first call, with a null buffer, asks for the count; the second fills the vector, which
    // is then cut to what that call returned.
    std::vector<T> calls(static_cast<size_t>(pfnGet(nullptr, 0)));
    int n = pfnGet(calls.data(), static_cast<int>(calls.size()));
    calls.resize(static_cast<size_t>(n));
    return calls;
}

} // namespace

KpVmControl &Vm()
{
    return g_vm;
}

INT_PTR nService(int n)
{
    return g_vm.Execution(EXECUTION_GET_SERVICE, n, 0);
}

IXTextService *TextService()
{
    return reinterpret_cast<IXTextService *>(nService(VMSERVICE_TEXT));
}

IXStringAllocator *StringAllocator()
{
    return reinterpret_cast<IXStringAllocator *>(nService(VMSERVICE_STRING_ALLOCATOR));
}

std::vector<STVmExecutionCall> ExecutionLog()
{
    return ReadLog<STVmExecutionCall>(g_vm.GetExecutionLog);
}

std::vector<STVmTextCall> TextLog()
{
    return ReadLog<STVmTextCall>(g_vm.GetTextLog);
}

std::vector<STVmFactoryCall> FactoryLog()
{
    return ReadLog<STVmFactoryCall>(g_vm.GetFactoryLog);
}
