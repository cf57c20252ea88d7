/*
 * The stand-in virtual machine for the support library's tests (see VmFixture.h).
 */
#include "VmFixture.h"

#include "VmServices.h"

// One machine serves the whole program: the first suite loads it, and each test runs between a
// reset that reinstalls the library's service globals and a comparison of live string-block
// counts.
static KpVmControl gVm;

KpVmControl &VmFixture::Vm() { return gVm; }

INT_PTR VmFixture::Service(int nService) { return gVm.Execution(EXECUTION_GET_SERVICE, nService, 0); }

std::vector<STVmTextCall> VmFixture::TextCalls()
{
    // The null buffer only asks for the count; the second call fills the vector and its answer
    // sets the final size.
    int n = gVm.GetTextLog(nullptr, 0);
    std::vector<STVmTextCall> calls(n > 0 ? n : 0);
    if (n > 0)
        calls.resize(gVm.GetTextLog(calls.data(), n));
    return calls;
}

void VmFixture::SetUpTestSuite()
{
    if (gVm.hVM)
        return;
    ASSERT_TRUE(gVm.Load()) << "kp180vm.dll must be in the device image";
}

void VmFixture::TearDownTestSuite()
{
    /* The machine stays loaded for the whole program: suites share it. */
}

void VmFixture::SetUp()
{
    ASSERT_NE(gVm.hVM, nullptr);
    gVm.Reset();
    SetStringAllocator(reinterpret_cast<IXStringAllocator *>(Service(VMSERVICE_STRING_ALLOCATOR)));
    SetTextServices(reinterpret_cast<IXTextService *>(Service(VMSERVICE_TEXT)));
    gpVmObjectFactory = reinterpret_cast<IXLibShop *>(Service(VMSERVICE_OBJECT_FACTORY));
    gnVmLanguage = Service(VMSERVICE_LANGUAGE);
    // Blocks already alive here form the baseline and are not blamed on this test.
    m_nLiveBlocks = gVm.LiveStringBlocks();
}

void VmFixture::TearDown()
{
    // Equality also fails on too few: from 5 at the start with 1 held, exactly 6 must remain.
    EXPECT_EQ(gVm.LiveStringBlocks(), m_nLiveBlocks + nHeldBlocks()) << "shared-string blocks leaked";
}
