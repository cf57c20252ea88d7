/*
 * The automated-test component proxy (see TestComponentProxy.h) and the library's pQueryProxy.
 */
#include "TestComponentProxy.h"

#include "TestComponentInfo.h"
#include "TestRunner.h"
#include "TestRunnerDesc.h"

CXTestComponentProxy *CXTestComponentProxy::Create() { return CXComponentProxySlots::Create(&gstComponentDesc); }

DWORD CXTestComponentProxy::ComponentNumber() { return TEST_COMPONENT_NUMBER; }

DWORD CXTestComponentProxy::ElementBound() { return TEST_ELEMENT_BOUND; }

INT_PTR CXTestComponentProxy::Info(unsigned uSelector, int nIndex) { return nTestInfoComposante(uSelector, nIndex); }

void *pTestQueryProxy(int nId, INT_PTR a, INT_PTR b)
{
    /* 1: the test runner, with a reference more; 60: a new proxy; anything else null. */
    if (nId == PROXY_TEST_RUNNER)
        return CXTestRunner::QueryProxy(a, b);
    if (nId == PROXY_COMPONENT)
        return static_cast<IXMessComponentProxy *>(CXTestComponentProxy::Create());
    return nullptr;
}
