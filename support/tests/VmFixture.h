/*
 * The stand-in virtual machine as the support library's tests meet it.
 *
 * `VmFixture` loads kp180vm.dll once per test program (through LoadLibraryW, as components
 * meet it), installs its services in the library's globals the way binding a component does
 * (text service, string allocator, object factory, language), resets the machine before every
 * test and checks after every test that no shared-string block was left alive.  Derive a test
 * fixture from it, or use it directly with TEST_F(VmFixture, ...).
 */
#ifndef KP_SUPPORT_TESTS_VMFIXTURE_H
#define KP_SUPPORT_TESTS_VMFIXTURE_H

#include "kpvmctl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class VmFixture : public testing::Test {
public:
    static KpVmControl &Vm();

    /* What the machine answers for a service, as a component would query it. */
    static INT_PTR Service(int nService);

    /* The text-service calls recorded since the last reset. */
    static std::vector<STVmTextCall> TextCalls();

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;
    /* Blocks that objects still alive at the check hold on purpose, which the check allows
     * (a connection's HTTP object keeps its last answer's body until its next send). */
    virtual long nHeldBlocks() { return 0; }

private:
    long m_nLiveBlocks = 0;
};

#endif /* KP_SUPPORT_TESTS_VMFIXTURE_H */
