/*
 * Copying the framework "HTTP" object's failures (see HttpExchange.h).
 */
#include "HttpExchange.h"

#include "GglDesc.h"

// Replaces whatever the call's error held with the object's last failure; without a failure
// record, or with a zero state in it, the error still ends in ERROR_STATE_ERROR.
void CopyHttpObjectError(IXHttpObject *pObject, CXError *pError)
{
    if (!pObject || !pError)
        return;
    const STHttpFailure *pFailure = pObject->GetError();
    pError->Reset();
    pError->SetOrigin(&gstComponentDesc, TRUE);
    pError->SetState(pFailure && pFailure->dwState ? pFailure->dwState : ERROR_STATE_ERROR);
    if (pFailure && pFailure->pszText && pFailure->pszText[0])
        pError->AppendMessage(pFailure->pszText);
    pError->SetSystemCodeText(pFailure ? pFailure->dwCode : 0, nullptr);
}
