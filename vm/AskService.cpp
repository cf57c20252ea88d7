/*
 * The ask service (see AskService.h).  Its answer lives in the machine's state so that a
 * reset puts it back to 0 with everything else.
 */
#include "AskService.h"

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
