/*
 * The type of a constant node (see ConstantNodeType.h): the one reading that asks the session.
 */
#include "analysis/ConstantNodeType.h"

#include "session/CompileSession.h"

DWORD ConstantTextCode(CXCompileSession *pSession, DWORD dwCode)
{
    if (!pSession || !pSession->IsAnsiStringMode())
        return dwCode;
    return dwCode == 16 ? 19 : 18;
}
