/*
 * Control entries of the stand-in machine (KpVm_*), for tests and driver programs: script
 * what the machine answers, read what it was asked, count what is still allocated, and inject
 * one allocation failure.  Their meaning is documented with their types in kpvmctl.h.
 */
#include "MemoryProxy.h"
#include "StringAllocator.h"
#include "Image.h"
#include "Painter.h"
#include "VmState.h"
#include "XmlManager.h"

KP_EXPORT void KpVm_Reset()
{
    CXVmState::Instance().Reset();
    CXVmStringAllocator::Instance().ClearFailure();
    ResetVmPainter();
    ResetVmImages();
    ResetVmXml();
    VmCallLogging() = true;
}

KP_EXPORT void KpVm_SetCallLogging(BOOL bOn)
{
    VmCallLogging() = bOn != FALSE;
}

KP_EXPORT void KpVm_SetLanguage(int nLanguage)
{
    CXVmState::Instance().SetLanguage(nLanguage);
}

KP_EXPORT void KpVm_SetService(int nService, INT_PTR value)
{
    CXVmState::Instance().SetService(nService, value);
}

KP_EXPORT void KpVm_SetAskAnswer(int nAnswer)
{
    CXVmState::Instance().SetAskAnswer(nAnswer);
}

/* The three logs: without a buffer they answer how many calls are held; with one they copy
 * up to nMax calls, oldest first, and answer how many they copied. */
KP_EXPORT int KpVm_GetExecutionLog(STVmExecutionCall *pCalls, int nMax)
{
    return CXVmState::Instance().m_executionLog.nCopy(pCalls, nMax);
}

KP_EXPORT int KpVm_GetTextLog(STVmTextCall *pCalls, int nMax)
{
    return CXVmState::Instance().m_textLog.nCopy(pCalls, nMax);
}

KP_EXPORT int KpVm_GetFactoryLog(STVmFactoryCall *pCalls, int nMax)
{
    return CXVmState::Instance().m_factoryLog.nCopy(pCalls, nMax);
}

KP_EXPORT void KpVm_ClearLogs()
{
    CXVmState::Instance().ClearLogs();
    ClearVmPaintLog();
    ClearVmImageLog();
    ClearVmXmlLog();
}

KP_EXPORT long KpVm_LiveStringBlocks()
{
    return CXVmStringAllocator::Instance().nLiveBlocks();
}

KP_EXPORT long KpVm_LiveProxyBlocks()
{
    return CXVmMemoryProxy::Instance().nLiveBlocks();
}

KP_EXPORT void KpVm_FailStringAllocation(int nAfter, int nCode)
{
    CXVmStringAllocator::Instance().FailAfter(nAfter, nCode);
}
