/*
 * Compile requests (see CompileRequest.h).
 */
#include "frontend/CompileRequest.h"

#include "frontend/CompileDriver.h"
#include "frontend/CompilerLibrary.h"
#include "frontend/CompilerProxy.h"
#include "frontend/MessageFactory.h"

#include "MessageText.h"

#include <cstdlib>
#include <new>

namespace {

// Runs one compile for the service object and answers questions about variables of the running
// program. The proxy given to New lends the context, and Run, FirstErrorText and DescribeVariable
// read the message factory or compile target from it at the time of the call, so a later compile
// call is seen at once. Run lends the descriptor's settings to the request for the length of the
// driver call only. Error texts made for DescribeVariable are C-heap copies that the caller hands
// back through FreeText.
const DWORD kdwMessageUnknownVariable = 362;
const DWORD kdwMessageHiddenVariable = 5864;

/* A C-heap copy of a message text formatted with the name, or null. */
WCHAR *MessageWithName(DWORD dwMessageId, const WCHAR *pszName)
{
    CXWideBuffer text;
    if (!bFormatMessageById(&gstComponentDesc, dwMessageId, &text, pszName ? pszName : u""))
        return nullptr;
    return pszWideDup(text.Text());
}

} // namespace

CXCompileRequest *CXCompileRequest::New(CXCompilerProxy *pProxy, DWORD dwModeCode, DWORD dwOptions)
{
    CXCompileRequest *pRequest = new (std::nothrow) CXCompileRequest;
    if (!pRequest)
        return nullptr;
    // A name still empty after the assignment means that the text was not stored, and New then
    // answers null as for a failed allocation.
    pRequest->m_ElementName.Assign(u"KVEtat Utilisateur");
    if (pRequest->m_ElementName.IsEmpty()) {
        delete pRequest;
        return nullptr;
    }
    pRequest->m_pProxy = pProxy;
    pRequest->m_Options.pContext = pProxy->Context();
    pRequest->m_Options.dwModeCode = dwModeCode;
    pRequest->m_Options.dwOptions = dwOptions;
    return pRequest;
}

void CXCompileRequest::Delete(CXCompileRequest *pRequest) { delete pRequest; }

void CXCompileRequest::Renew(DWORD dwModeCode, DWORD dwOptions)
{
    // The old result type is released before it is overwritten, or what it holds would be lost.
    // Context pointer, proxy and element name stay, being the same for the whole life of the
    // request.
    CXTypeDesc::Release(&m_ResultType);
    m_ResultType = CXTypeDesc{0, 0};
    m_Options.dwWord4 = 0;
    m_Options.dwModeCode = dwModeCode;
    m_Options.dwWord6 = 0;
    m_Options.dwOptions = dwOptions;
    m_pFunctionTable = nullptr;
    m_pReceiver = nullptr;
}

CXCompileRequest::~CXCompileRequest() { CXTypeDesc::Release(&m_ResultType); }

void CXCompileRequest::FreeResult(STCompileResult *pResult) { FreeCompileResult(pResult); }

int CXCompileRequest::Run(STCompileDescriptor *pDescriptor)
{
    CXCompilerProxy *pProxy = m_pProxy;
    // A second run on the same service is refused while one is going on, for instance from a host
    // callback. These refusals come before AddRef, so there is nothing to undo.
    if (!pDescriptor || pProxy->bRunning() || !pProxy->Context()->m_pMessageFactory)
        return 0;
    /* The host may release the service object from a callback: the run keeps it alive. */
    pProxy->AddRef();
    pProxy->SetRunning(true);
    // Both settings are put back after the driver returns: option word 1 with a non-zero dwOption1
    // is 3 during the run and 1 again afterwards.
    DWORD dwSavedOptions = m_Options.dwOptions;
    IXHostFunctionTable *pSavedTable = m_pFunctionTable;
    if (pDescriptor->dwOption1)
        m_Options.dwOptions |= REQUEST_OPTION_DESCRIPTOR5;
    if (pDescriptor->pFunctionTable)
        m_pFunctionTable = pDescriptor->pFunctionTable;
    int nAnswer = CompileDriver(this, pDescriptor);
    m_Options.dwOptions = dwSavedOptions;
    m_pFunctionTable = pSavedTable;
    pProxy->SetRunning(false);
    // This must stay the last use of the object: if the host has given up its reference, the
    // service is destroyed here and the request with it. The answer is therefore kept in a local.
    pProxy->Release();
    return nAnswer;
}

const WCHAR *CXCompileRequest::FirstErrorText()
{
    IXMessageFactory *pFactory = m_pProxy->Context()->m_pMessageFactory;
    return pFactory ? pFactory->FirstErrorText() : nullptr;
}

WORD CXCompileRequest::MapTypeCode(WORD wCode, bool bSelector)
{
    // Only the low byte is mapped, the high byte passes through: 0x0179 (low byte 121) becomes
    // 0x0110 without the selector and 0x0113 with it.
    WORD wLow = wCode & 0xFF, wHigh = wCode & 0xFF00;
    switch (wLow) {
    case 60:
        wLow = 0;
        break;
    case 86:
        wLow = bSelector ? 86 : 80;
        break;
    case 99:
        wLow = bSelector ? 99 : 77;
        break;
    case 121:
    case 126:
    case 130:
        wLow = bSelector ? 19 : 16;
        break;
    case 122:
    case 127:
    case 131:
        wLow = bSelector ? 18 : 110;
        break;
    default:
        break;
    }
    return static_cast<WORD>(wHigh | wLow);
}

int CXCompileRequest::DescribeVariable(STVariableQuery *pQuery, INT_PTR)
{
    IXCompileTarget *pTarget = m_pProxy->Context()->m_pCompileTarget;
    if (!pQuery || !pTarget)
        return 0;
    const STHostVariable *pVariable = pTarget->FindVariable(pQuery->pszName);
    if (!pVariable || (pVariable->dwFlags & (HOST_VARIABLE_HIDDEN | HOST_VARIABLE_REFUSED))) {
        pQuery->pszError = MessageWithName(pVariable ? kdwMessageHiddenVariable : kdwMessageUnknownVariable,
                                           pQuery->pszName);
        return 0;
    }
    // Block 4 wins over block 3 when both are set. A variable without a type code gives 0 too, but
    // with no error text.
    const STHostTypeBlock *pBlock = pVariable->pTypeBlock4 ? pVariable->pTypeBlock4 : pVariable->pTypeBlock3;
    if (!pBlock || !pBlock->pTypeInfo || !pBlock->pTypeInfo->pdwTypeCode)
        return 0;
    WORD wCode = static_cast<WORD>(*pBlock->pTypeInfo->pdwTypeCode & 0xFFFF);
    pQuery->dwWord9 = pBlock->bValue26;
    pQuery->dwWord10 = pBlock->wValue24;
    pQuery->dwWord11 = 255;
    // The mapped code replaces the upper half and the lower half is kept: 0x12345678 with code 16
    // becomes 0x00105678.
    pQuery->dwWord8 = (pQuery->dwWord8 & 0xFFFF) | (static_cast<DWORD>(MapTypeCode(wCode, pQuery->dwWord14 != 0)) << 16);
    if (pVariable->dwFlags & HOST_VARIABLE_FLAG40000)
        pQuery->dwWord13 |= 1;
    else
        pQuery->dwWord13 &= ~1u;
    return 1;
}

void CXCompileRequest::FreeText(WCHAR *pszText) { std::free(pszText); }

void CXCompileRequest::SetTypeReceiver(IXTypeReceiver *pReceiver)
{
    m_pReceiver = pReceiver;
    // The receiver is given the address of the request's own result type, at once and not at the
    // next run.
    if (pReceiver)
        pReceiver->ReceiveType(&m_ResultType, 8, 2);
}
