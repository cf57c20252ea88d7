/*
 * The shared runner of the function handlers (see GglWrappers.h).
 *
 * A wrapper checks nothing: a missing object reaches the operation as null and every failure
 * is the operation's to report.  It only converts.  Each parameter's value pointer is read by
 * the parameter's code (the machine bit 0x8000 does not change the form); texts become counted
 * copies the call releases, or UTF-16 pointers for the two operations that take them; the
 * integers of the album and photo functions are widened with their sign.  The result goes back
 * through the call interface (slot 200 for the connection form, 149 for the free form) with
 * the signature's result code; a text result's handle is released after the hand-over.
 */
#include "GglWrappers.h"

#include "GglComponentProxy.h"
#include "LanguageObject.h"
#include "OwnObjects.h"
#include "XmlLanguageElement.h"

#include <cstring>

namespace {

/* The object an argument's word designates: the native object of a VM-facing interface, when
 * the interface is one of this component's objects.  Any other object (another component's,
 * the machine's own, one already gone) reaches the operation as none: it is not asked
 * anything, since its table need not be the interface's. */
void *pNativeOf(const void *pValue)
{
    IXLangVmFacing *pFacing = nullptr;
    if (pValue)
        std::memcpy(&pFacing, pValue, sizeof(pFacing));
    return OwnObjectOfFacing(pFacing);
}

void ReadArgument(const STGglHandlerSpec &handler, DWORD dwCode, const void *pValue, STGglArg *pArg)
{
    DWORD dwForm = dwCode & LANGCODE_MASK;
    if ((dwForm & 0xFFFF) == LANGCODE_OBJECT)
        dwForm = LANGCODE_OBJECT;
    pArg->dwCode = dwForm;
    switch (dwForm) {
    case LANGCODE_BOOLEAN:
    case LANGCODE_INTEGER:
        if (pValue)
            std::memcpy(&pArg->n32, pValue, sizeof(pArg->n32));
        if (dwForm == LANGCODE_INTEGER && (handler.dwFlags & GGLSPEC_WIDEN_INTEGERS)) {
            pArg->dwCode = LANGCODE_LARGE;
            pArg->n64 = pArg->n32;
        }
        break;
    case LANGCODE_REAL:
    case LANGCODE_DATETIME:
        if (pValue)
            std::memcpy(pArg->ab8, pValue, sizeof(pArg->ab8));
        break;
    case LANGCODE_TEXT: {
        const CXSharedString *pHandle = static_cast<const CXSharedString *>(pValue);
        if (handler.dwFlags & GGLSPEC_TEXT_AS_WIDE) {
            pArg->pszWide = pHandle && pHandle->pszGet() ? pHandle->pszGet() : u"";
            break;
        }
        if (pHandle)
            pArg->text.InitCopy(*pHandle);
        break;
    }
    case LANGCODE_TEXT_OR_BUFFER:
        if (pValue) {
            /* The record read field by field: the handle (unaligned), the type word, 4 bytes. */
            const BYTE *pb = static_cast<const BYTE *>(pValue);
            std::memcpy(&pArg->record.pHandle, pb, sizeof(pArg->record.pHandle));
            std::memcpy(&pArg->record.wType, pb + sizeof(void *), sizeof(pArg->record.wType));
            std::memcpy(pArg->record.abZero, pb + sizeof(void *) + sizeof(WORD), sizeof(pArg->record.abZero));
        }
        break;
    case LANGCODE_OBJECT:
        pArg->p = pNativeOf(pValue);
        break;
    case LANGCODE_ANY:
        pArg->p = const_cast<void *>(pValue);
        break;
    default: /* 0x7A, 0x83, 0x3A, 0x70: the pointer word as it is */
        if (pValue)
            std::memcpy(&pArg->p, pValue, sizeof(pArg->p));
        break;
    }
}

void AddDefault(const STGglDefault &def, STGglArg *pArg)
{
    switch (def.eKind) {
    case GGLDEF_INTEGER:
        pArg->dwCode = LANGCODE_INTEGER;
        pArg->n32 = static_cast<int32_t>(def.nValue);
        break;
    case GGLDEF_LARGE:
        pArg->dwCode = LANGCODE_LARGE;
        pArg->n64 = def.nValue;
        break;
    case GGLDEF_BOOLEAN:
        pArg->dwCode = LANGCODE_BOOLEAN;
        pArg->n32 = static_cast<int32_t>(def.nValue);
        break;
    case GGLDEF_WIDE:
        pArg->dwCode = LANGCODE_WIDE;
        pArg->p = const_cast<WCHAR *>(def.pszText);
        break;
    case GGLDEF_TEXT:
        pArg->dwCode = LANGCODE_TEXT;
        break;
    case GGLDEF_ARRAY:
        pArg->dwCode = LANGCODE_ARRAY;
        break;
    case GGLDEF_OBJECT:
        pArg->dwCode = LANGCODE_OBJECT;
        break;
    }
}

/* Fills the call's arguments: the parameters after the connection (nSkip codes in), then the
 * defaults. */
void ReadArguments(const STGglHandlerSpec &handler, int nSkip, void *const *ppArguments, STGglOpCall *pCall)
{
    const DWORD *pCodes = handler.pSignature + 1 + nSkip;
    int nArgs = 0;
    for (int i = 0; i < handler.nParameters && nArgs < GGL_MAX_ARGS; ++i, ++nArgs)
        ReadArgument(handler, pCodes[i], ppArguments ? ppArguments[i] : nullptr, &pCall->aArgs[nArgs]);
    pCall->nSupplied = nArgs;
    for (int i = 0; i < handler.nDefaults && nArgs < GGL_MAX_ARGS; ++i, ++nArgs)
        AddDefault(handler.aDefaults[i], &pCall->aArgs[nArgs]);
    pCall->nArgs = nArgs;
}

/* The VM-facing interface of a native object an operation returned (its reference goes with it). */
IXLangVmFacing *pFacingOf(void *pNative)
{
    if (!pNative)
        return nullptr;
    auto *pBase = static_cast<CXLanguageObjectBase *>(pNative);
    if (auto *pObject = dynamic_cast<CXLanguageObject *>(pBase))
        return pObject->VmFacing();
    /* The element classes that are language types show their own VM-facing part. */
    auto *pParts = dynamic_cast<CXXmlLanguageParts *>(pBase);
    return pParts ? pParts->VmFacing() : nullptr;
}

/* Hands the result over through fnDeliver(pointer to the value, code). */
template <typename Deliver>
INT_PTR nHandOver(STGglOpCall *pCall, Deliver fnDeliver)
{
    DWORD dwCode = pCall->dwResultCode;
    switch (dwCode & 0xFFFF) {
    case LANGCODE_BOOLEAN:
    case LANGCODE_INTEGER:
        return fnDeliver(&pCall->nResult, dwCode);
    case LANGCODE_OBJECT: {
        IXLangVmFacing *pFacing = pFacingOf(pCall->pResult);
        return fnDeliver(&pFacing, dwCode);
    }
    case LANGCODE_TEXT8:
    case LANGCODE_TEXT: {
        INT_PTR nResult = fnDeliver(&pCall->textResult, dwCode);
        pCall->textResult.Release();
        return nResult;
    }
    default: /* arrays, buffers: the pointer as the operation gave it */
        return fnDeliver(&pCall->pResult, dwCode);
    }
}

} // namespace

INT_PTR nGglRunObjectHandler(const STGglHandlerSpec &handler, void *pObject, void *const *ppArguments,
                             VmCallFrame *pFrame, void *pError)
{
    STGglOpCall call;
    call.eOp = handler.eOp;
    call.dwFunction = handler.dwFunction;
    call.bConnectionForm = true;
    call.pObject = pObject;
    call.pFrame = pFrame;
    call.pCall = pFrame ? pFrame->pCall : nullptr;
    call.pError = pError;
    call.dwResultCode = handler.pSignature[0];
    ReadArguments(handler, 1, ppArguments, &call);
    GglRunOperation(&call);
    IXVmCall *pVm = call.pCall;
    return nHandOver(&call, [&](const void *pValue, DWORD dwCode) -> INT_PTR {
        return pVm ? pVm->SetResult(pFrame, pValue, dwCode) : 0;
    });
}

INT_PTR nGglRunFreeHandler(const STGglHandlerSpec &handler, VmFunctionContext *pContext, void *pService,
                           void *const *ppArguments)
{
    STGglOpCall call;
    call.eOp = handler.eOp;
    call.dwFunction = handler.dwFunction;
    call.pService = pService;
    call.pCall = pContext ? pContext->pCall : nullptr;
    /* The service object's slot 15 is the component's error. */
    call.pError = pService ? static_cast<IXGglComponentProxy *>(pService)->Error() : nullptr;
    call.dwResultCode = handler.pSignature[0];
    ReadArguments(handler, 0, ppArguments, &call);
    GglRunOperation(&call);
    IXVmCall *pVm = call.pCall;
    void *pReturnSlot = pContext ? pContext->pReturnSlot : nullptr;
    nHandOver(&call, [&](const void *pValue, DWORD dwCode) -> INT_PTR {
        return pVm ? pVm->SetReturnValue(pReturnSlot, pValue, dwCode) : 0;
    });
    return 0;
}
