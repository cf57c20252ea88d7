/*
 * The machine under test, loaded once per test program through LoadLibraryW as the libraries
 * load it, and a fixture that resets it before every test.  The services are reached the way
 * a component reaches them: through the machine's Execution.
 */
#ifndef KP_VM_TESTS_VMTESTENVIRONMENT_H
#define KP_VM_TESTS_VMTESTENVIRONMENT_H

#include "kpvmctl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

KpVmControl &Vm();

INT_PTR nService(int n);
IXTextService *TextService();
IXStringAllocator *StringAllocator();

std::vector<STVmExecutionCall> ExecutionLog();
std::vector<STVmTextCall> TextLog();
std::vector<STVmFactoryCall> FactoryLog();

class VmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Vm().hVM, nullptr) << "kp180vm.dll did not load";
        Vm().Reset();
    }
    void TearDown() override { Vm().Reset(); }
};

#endif /* KP_VM_TESTS_VMTESTENVIRONMENT_H */
