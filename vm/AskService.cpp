/*
 * Service 9 (see AskService.h).  The ask's answer lives in the machine's state so that a
 * reset puts it back to 0 with everything else.
 */
#include "AskService.h"

#include "Companion.h"
#include "VmState.h"

CXVmAskService &CXVmAskService::Instance()
{
    static CXVmAskService s_ask;
    return s_ask;
}

int CXVmAskService::nAsk(INT_PTR, INT_PTR)
{
    return CXVmState::Instance().nGetAskAnswer();
}

IXVmCompanion *CXVmAskService::Create(IXLangVmFacing *pObject, void *pError, INT_PTR nArgument)
{
    return pCreateVmCompanion(pObject, pError, nArgument);
}
