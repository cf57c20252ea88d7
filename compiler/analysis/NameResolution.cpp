/*
 * Name resolution of plain names, host names and the closing step (see NameResolution.h).
 */
#include "analysis/NameResolution.h"

#include "session/IdentifierKey.h"
#include "analysis/ResolutionCache.h"
#include "session/SymbolEntry.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "session/DynamicCompileSession.h"
#include "frontend/CompileContext.h"
#include "frontend/CompileRequest.h"
#include "frontend/CompileMessageCreate.h"
#include "frontend/KeywordTables.h"
#include "frontend/TreeStore.h"

#include "VmServices.h"
#include "VmValue.h"

#include <cstring>
#include <string>
#include <unordered_set>

namespace {

const WCHAR kszEmpty[] = u"";

enum : DWORD {
    MSG_UNKNOWN_ELEMENT = 301,
    MSG_OUT_OF_SCOPE = 318,
    KNOWN_NOT_REMOVED_LIMIT = 4096,
};

/* A new candidate with one step; null when the heap refused (the unit fails then). */
CXPathComponentList *NewOneStepCandidate(CXResolutionResult *pResult, int nKind, const WCHAR *pszName, void *pTarget,
                                         const void *pPosition)
{
    /* The list NewCandidate and AppendComponent would give, made in one go with its step
     * written in place. */
    CXPathComponentList *pList =
        CXPathComponentList::NewOneStep(nKind, pszName, pTarget, pPosition, pResult->bOptionA, pResult->bOptionB);
    void *pSlot = pList ? pResult->aCurrent.AppendSlot() : nullptr;
    if (!pSlot) {
        if (pList)
            pList->Release();
        CodeGen_Fail("no memory for a candidate meaning");
        return nullptr;
    }
    if (pResult->bNewListFlag4)
        pList->nListFlags |= LIST_FLAG_THIRD;
    std::memcpy(pSlot, &pList, sizeof(pList));
    return pList;
}

/* Step 7's last case: the name left to the machine, as a call for a statement in procedure mode. */
void LeaveToMachine(CXCompileSession *pSession, CXResolutionResult *pResult, const WCHAR *pszName,
                    const void *pPosition)
{
    const bool bCall = pResult->bOptionB && pSession->nMode == SESSION_MODE_PROCEDURE;
    NewOneStepCandidate(pResult, bCall ? PC_LATE_BOUND_CALL : PC_LATE_BOUND, pszName, nullptr, pPosition);
}

bool bLocalKind(int nKind) { return nKind == 8 || nKind == 119 || (nKind >= 137 && nKind <= 140); }

DWORD ContextMask(const CXCompileSession *pSession)
{
    return pSession->pContext ? pSession->pContext->m_dwConditionalTag : 0;
}

IXCompileHost *Host(const CXCompileSession *pSession)
{
    return pSession->pContext ? pSession->pContext->m_pHost : nullptr;
}

/* Step 1: the cached meanings, local variables checked again for this line and platform.  The
 * line is the session's current line both for the test and for the lookup again: the symbols'
 * scopes are counted in its base (SetScopeLines), where a position's line counts from 0 and,
 * inside an included source, in another file. */
void RecheckCachedLocals(CXCompileSession *pSession, CXResolutionResult *pResult, const void *pPosition)
{
    CXNameTable *pTable = static_cast<CXNameTable *>(pSession->pNameTable);
    const DWORD dwMask = ContextMask(pSession);
    for (int i = pResult->aCurrent.GetCount() - 1; i >= 0; --i) {
        CXPathComponentList *pList = static_cast<CXPathComponentList *>(pResult->aCurrent.GetPtr(i));
        STPathComponent *pStep = pList ? pList->Current() : nullptr;
        if (!pStep || !bLocalKind(pStep->nKind))
            continue;
        const CXSymbol *pSymbol = static_cast<const CXSymbol *>(pStep->pTarget);
        if (!pSymbol || pSymbol->bStandsAt(int(pSession->nCurrentLine), dwMask))
            continue;
        /* The key lives only for the lookup: its normalised text is made in its own buffer,
         * not in a heap block taken and freed for every cached local met outside its lines. */
        CXIdentifierKey key(pStep->pszName ? pStep->pszName : kszEmpty);
        CXNameEntry *pEntry = FindNameInScope(pTable, dwMask, &key, int(pSession->nCurrentLine), SCOPE_MODE_VISIBLE);
        if (!pEntry || pEntry->dwKind == SYMBOL_KIND_NOT_A_VALUE || pEntry->dwKind == SYMBOL_KIND_MODE2_ONLY) {
            pResult->RemoveCurrent(i);
            continue;
        }
        const CXSymbol *pFound = reinterpret_cast<const CXSymbol *>(pEntry->uPayload);
        pList->ResetCurrent(int(pEntry->dwKind), pFound ? pFound->pszName : pStep->pszName,
                            reinterpret_cast<void *>(pEntry->uPayload));
    }
}

/* Set when CachedPlainNameMeaning's null means that the lookup answers nothing (see
 * bTakeNothingVisible); taken by its caller at once.  Passed so rather than as an argument:
 * every cached name would otherwise carry it through two calls for the rare name it is for. */
thread_local bool tbNothingVisible = false;

/* The cached local's step as RecheckCachedLocals re-points it for a line outside its lines or
 * platforms, when the visible entry is a local too (a counter name reused loop after loop keeps
 * the first loop's symbol in the cache and meets every later loop's here).  When no entry that
 * is a value is visible, RecheckCachedLocals drops the one candidate and the lookup answers
 * nothing: null, noted for bTakeNothingVisible.  Null for any other answer, which the full
 * resolution gives.  Out of line: its key's frame would otherwise be paid by every cached name. */
[[gnu::noinline]] CXPathComponentList *RepointedLocalMeaning(CXCompileSession *pSession, const STPathComponent *pStep,
                                                             const void *pPosition, BOOL bOptionA, BOOL bOptionB)
{
    CXNameTable *pTable = static_cast<CXNameTable *>(pSession->pNameTable);
    CXIdentifierKey key(pStep->pszName ? pStep->pszName : kszEmpty); /* as RecheckCachedLocals' */
    CXNameEntry *pEntry = FindNameInScope(pTable, ContextMask(pSession), &key, int(pSession->nCurrentLine),
                                          SCOPE_MODE_VISIBLE);
    if (!pEntry || pEntry->dwKind == SYMBOL_KIND_NOT_A_VALUE || pEntry->dwKind == SYMBOL_KIND_MODE2_ONLY) {
        tbNothingVisible = true;
        return nullptr;
    }
    if (!bLocalKind(int(pEntry->dwKind)))
        return nullptr;
    CXPathComponentList *pList = CXPathComponentList::NewOneStepCopy(pStep, pPosition, bOptionA, bOptionB);
    if (!pList)
        return nullptr;
    const CXSymbol *pFound = reinterpret_cast<const CXSymbol *>(pEntry->uPayload);
    pList->ResetCurrent(int(pEntry->dwKind), pFound ? pFound->pszName : pStep->pszName,
                        reinterpret_cast<void *>(pEntry->uPayload));
    return pList;
}

/* Step 7's message for a cached name whose every meaning was a local out of its lines here:
 * 318 with the name, as the lookup without the cache gives it, where the emptied result would
 * otherwise be explained as an unknown element without a name.  Kept on the result as its
 * pending message rather than reported at once, so that an analysis that declares the name
 * when nothing is visible (a counted loop's counter reused loop after loop) drops it. */
void NoteOutOfScope(CXCompileSession *pSession, CXResolutionResult *pResult, CXIdentifierKey *pKey,
                    const void *pPosition)
{
    if (pResult->pPendingError)
        return;
    CXNameTable *pTable = static_cast<CXNameTable *>(pSession->pNameTable);
    if (!FindNameInScope(pTable, ContextMask(pSession), pKey, int(pSession->nCurrentLine), SCOPE_MODE_OUT_OF_SCOPE))
        return;
    IXCompileMessage *pMessage =
        NewAnalysisMessage(pSession, MSG_OUT_OF_SCOPE, pPosition, pKey->Text() ? pKey->Text() : kszEmpty);
    pResult->SetPendingError(pMessage);
    if (pMessage)
        pMessage->Release();
}

bool bNamespaceKind(int nKind)
{
    return nKind == PC_FUNCTION_NAMESPACE || nKind == PC_CONSTANT_NAMESPACE || nKind == PC_ELEMENT_NAMESPACE;
}

} // namespace

/* Whether some syntax of the function can stand without an argument list. */
bool bCallableWithoutArguments(const STHostFunctionDesc *pDesc)
{
    if (!pDesc || !pDesc->pSyntaxes)
        return false;
    for (int i = 0; i < pDesc->nSyntaxes; ++i)
        if ((pDesc->pSyntaxes[i].bFlags & 0x7F) == 0)
            return true;
    return false;
}

IXCompileMessage *NewAnalysisMessage(CXCompileSession *pSession, DWORD dwNumber, const void *pPosition, ...)
{
    va_list args;
    va_start(args, pPosition);
    IXCompileMessage *pMessage = pSession->CreateMessage(dwNumber, nullptr, POSITION_FORM_FULL, pPosition, &args);
    va_end(args);
    return pMessage;
}

DWORD TargetPlatformNumber(const CXCompileSession *pSession)
{
    const auto *pTarget = static_cast<const STRequestOptions *>(pSession->pTargetPlatform);
    return pTarget ? pTarget->dwModeCode : 0;
}

int HostConstantMeaning(CXCompileSession *pSession, const STHostEntry *pEntry, CAny **ppValue, int *pnKind,
                        const STHostConstantDesc **ppDesc)
{
    if (ppValue)
        *ppValue = nullptr;
    if (ppDesc)
        *ppDesc = nullptr;
    if (!pEntry || !pEntry->pConstant)
        return 0;
    const STHostConstantDesc *pDesc = HostDescriptionFor(pEntry->pConstant->apDesc, TargetPlatformNumber(pSession));
    if (!pDesc)
        return 0;
    switch (pDesc->bVmType) {
    case 17:
        *pnKind = 172;
        return 1;
    case '3':
        *pnKind = 127;
        return 1;
    case '4':
        *pnKind = 4;
        return 1;
    case 'K':
        *pnKind = 171;
        return 1;
    default:
        break;
    }
    CAny *pObject = NewConstantObject();
    if (!pObject) {
        CodeGen_Fail("no memory for a host constant");
        return 0;
    }
    CXVmValue *pValue = static_cast<CXVmValue *>(&pObject->stValue);
    switch (pDesc->bVmType) {
    case 1:
        CXVmValue::SetBoolean(pValue, pDesc->value != 0);
        break;
    case 8:
        CXVmValue::SetTypedValue(pValue, 8, int(pDesc->value));
        pValue->wType &= ~WORD(0x500);
        break;
    case 12: {
        double d = 0;
        if (pDesc->value)
            std::memcpy(&d, reinterpret_cast<const void *>(pDesc->value), sizeof(d));
        CXVmValue::SetTypedValue(pValue, 12, d);
        pValue->wType &= ~WORD(0x500);
        break;
    }
    case 'n':
    case 'z': {
        const WCHAR *psz = reinterpret_cast<const WCHAR *>(pDesc->value);
        CXVmValue::SetType(pValue, 110, 0);
        CXVmValue::SetTextChars(pValue, psz ? psz : kszEmpty, -1);
        pValue->wType &= ~WORD(0x500);
        break;
    }
    case VMTYPE_DATE:
    case VMTYPE_TIME: {
        /* A date or time, typed 24 or 25 from its type byte, holds the text its value word
         * points to: left empty, it would compile to no value at all under its date type. */
        const WCHAR *psz = reinterpret_cast<const WCHAR *>(pDesc->value);
        CXVmValue::SetType(pValue, pDesc->bVmType, 0);
        pValue->pOps->SetFromNative(pValue, psz ? psz : kszEmpty);
        pValue->wType &= ~WORD(0x500);
        break;
    }
    default:
        break; /* 0 and any other byte: an empty value */
    }
    *pnKind = PC_CONSTANT;
    if (ppValue)
        *ppValue = pObject;
    else
        ReleaseValue(pObject);
    if (ppDesc)
        *ppDesc = pDesc;
    return 1;
}

int LookupHostMeaning(CXCompileSession *pSession, CXNameKey *pKey, STHostMeaning *pMeaning)
{
    *pMeaning = STHostMeaning{};
    IXCompileHost *pHost = Host(pSession);
    if (!pHost || !pKey)
        return 0;
    DWORD adwOut[2] = {0, 0};
    const STHostEntry *pEntry = pHost->LookupKey(pKey->Text() ? pKey->Text() : kszEmpty, adwOut);
    if (!pEntry)
        return 0;
    const DWORD nPlatform = TargetPlatformNumber(pSession);
    if (pEntry->pFunction) {
        *pMeaning = {PC_HOST_FUNCTION, HostDescriptionFor(pEntry->pFunction->apDesc, nPlatform), pEntry->pFunction,
                     nullptr, nullptr};
        return 1;
    }
    if (pEntry->dwNamespaces & HOST_NAMESPACE_FUNCTION) {
        pMeaning->nKind = PC_FUNCTION_NAMESPACE;
        return 1;
    }
    if (pEntry->pElement) {
        *pMeaning = {PC_HOST_ELEMENT, HostDescriptionFor(pEntry->pElement->apDesc, nPlatform), pEntry->pElement,
                     nullptr, nullptr};
        return 1;
    }
    if (pEntry->dwNamespaces & HOST_NAMESPACE_ELEMENT) {
        pMeaning->nKind = PC_ELEMENT_NAMESPACE;
        return 1;
    }
    int nKind = 0;
    if (HostConstantMeaning(pSession, pEntry, &pMeaning->pValue, &nKind, &pMeaning->pConstant)) {
        pMeaning->nKind = nKind;
        pMeaning->pRecord = pEntry->pConstant;
        return 1;
    }
    if (pEntry->dwNamespaces & HOST_NAMESPACE_CONSTANT) {
        pMeaning->nKind = PC_CONSTANT_NAMESPACE;
        return 1;
    }
    return 0;
}

void ResolveHostElement(CXCompileSession *pSession, CXResolutionResult *pResult, const WCHAR *pszName,
                        const void *pPosition)
{
    IXCompileHost *pHost = Host(pSession);
    if (!pHost)
        return;
    const STHostEntry *pEntry = pHost->LookupName(pszName ? pszName : kszEmpty, 0, 0);
    if (!pEntry)
        return;
    const DWORD nPlatform = TargetPlatformNumber(pSession);
    auto add = [&](int nKind, void *pTarget, const void *pRecord) {
        CXPathComponentList *pList = NewOneStepCandidate(pResult, nKind, pszName, pTarget, pPosition);
        if (pList)
            pList->Current()->nMark = reinterpret_cast<UINT_PTR>(pRecord);
        return pList;
    };
    auto notWritable = [&](CXPathComponentList *pList) {
        if (pList && pResult->bOptionA && (pEntry->pElement->dwFlags & HOST_ELEMENT_NOT_WRITABLE)) {
            IXCompileMessage *pMessage = NewAnalysisMessage(pSession, 709, pPosition, pszName);
            AddPendingItem(pList, pMessage);
            if (pMessage)
                pMessage->Release();
        }
    };
    if (pEntry->dwNamespaces & HOST_NAMESPACE_CONSTANT)
        add(PC_CONSTANT_NAMESPACE, nullptr, pEntry->pConstant);
    CAny *pValue = nullptr;
    const STHostConstantDesc *pDesc = nullptr;
    int nKind = 0;
    if (HostConstantMeaning(pSession, pEntry, &pValue, &nKind, &pDesc)) {
        CXPathComponentList *pList = add(nKind, pValue, pEntry->pConstant);
        if (pList)
            pList->Current()->pOperand = const_cast<STHostConstantDesc *>(pDesc);
        else
            ReleaseValue(pValue);
    }
    if (pEntry->dwNamespaces & HOST_NAMESPACE_ELEMENT) {
        CXPathComponentList *pList = add(PC_ELEMENT_NAMESPACE, nullptr, pEntry->pElement);
        if (pEntry->pElement)
            notWritable(pList);
    }
    if (pEntry->pElement)
        notWritable(add(PC_HOST_ELEMENT,
                        const_cast<STHostElementDesc *>(HostDescriptionFor(pEntry->pElement->apDesc, nPlatform)),
                        pEntry->pElement));
    if (pEntry->dwNamespaces & HOST_NAMESPACE_FUNCTION)
        add(PC_FUNCTION_NAMESPACE, nullptr, pEntry->pFunction);
    if (pEntry->pFunction)
        add(PC_HOST_FUNCTION,
            const_cast<STHostFunctionDesc *>(HostDescriptionFor(pEntry->pFunction->apDesc, nPlatform)),
            pEntry->pFunction);
}

namespace {

/* Whether a cached local's symbol covers the current line and platform (a local outside them is
 * looked up again wherever it is met). */
bool bLocalWithinItsLines(const CXCompileSession *pSession, const STPathComponent *pStep)
{
    const CXSymbol *pSymbol = static_cast<const CXSymbol *>(pStep->pTarget);
    return !pSymbol || pSymbol->bStandsAt(int(pSession->nCurrentLine), ContextMask(pSession));
}

/* Step 6 for a lone name found to be one local within its lines: the cache keeps the list step 4
 * made as the one every lone occurrence of the name shares (SharedLocalList) instead of a copy
 * of it, and the result is marked so that the analysis hands it out as it is: what the whole
 * analysis would add to that candidate is nothing (the closing step leaves a local as it is, and
 * it is the best candidate).  False, nothing done, for any other result. */
bool bKeepLoneLocal(CXCompileSession *pSession, CXResolutionResult *pResult, CXIdentifierKey *pKey,
                    const STNameProbe *pProbe)
{
    if (pResult->aCurrent.GetCount() != 1 || pResult->pPendingError || pResult->bNewListFlag4 || pResult->bCycleOpen)
        return false;
    const CXPathComponentList *pList = CandidateAt(pResult->aCurrent, 0);
    if (!pList || pList->Count() != 1 || pList->nCurrent != 0 || pList->pPendingError || pList->nRefCount != 1)
        return false;
    const STPathComponent *pStep = pList->At(0);
    if (pStep->nKind != PC_LOCAL || pStep->pPairs || pStep->stAttributes.pList || !bLocalWithinItsLines(pSession, pStep))
        return false;
    if (!CacheResolutionSharingList(pSession, pResult, pKey, pProbe))
        return false;
    pResult->bLoneLocalShared = TRUE;
    return true;
}

} // namespace

int ResolveName(CXCompileSession *pSession, CXResolutionResult *pResult, CXIdentifierKey *pKey,
                const void *pPosition, DWORD dwFlags)
{
    const WCHAR *pszName = pKey->Text() ? pKey->Text() : kszEmpty;

    /* 1. The cache, and a name it knows to be left to the machine while the name table keeps
     * its entries (nothing else asked below changes within the cache's life).  What the lookup
     * of a name found missing learnt is kept for the caching of its result (step 6). */
    bool bLateBound = false;
    STNameProbe probe;
    CXResolutionResult *pCached =
        FindCachedResolution(pSession, pKey, pResult->bOptionB, pResult->bOptionA, &bLateBound, &probe);
    if (pCached && pCached->bCycleOpen) {
        if (!CopyCachedResolution(pResult, pCached, pPosition))
            CodeGen_Fail("no memory for a cached meaning");
        RecheckCachedLocals(pSession, pResult, pPosition);
        if (pResult->aCurrent.GetCount() == 0)
            NoteOutOfScope(pSession, pResult, pKey, pPosition);
        return 0;
    }
    if (bLateBound && pResult->aCurrent.GetCount() == 0) {
        LeaveToMachine(pSession, pResult, pszName, pPosition);
        return 0;
    }

    /* 2. Special identifiers. */
    if (!(dwFlags & RESOLVE_NO_SPECIAL) && pSession->pContext) {
        const WCHAR *pszStored = nullptr;
        const DWORD dwKind = KeywordTable_Lookup(pSession->pContext, pKey, &pszStored);
        if (dwKind) {
            NewOneStepCandidate(pResult, int(dwKind), pszName, nullptr, pPosition);
            return 0;
        }
    }

    /* 3. What the host knows under the name. */
    ResolveHostElement(pSession, pResult, pszName, pPosition);

    /* 4. A local symbol, before the host's meanings. */
    CXNameTable *pTable = static_cast<CXNameTable *>(pSession->pNameTable);
    const DWORD dwMask = ContextMask(pSession);
    if (CXNameEntry *pEntry = FindNameInScope(pTable, dwMask, pKey, int(pSession->nCurrentLine), SCOPE_MODE_VISIBLE)) {
        if (NewOneStepCandidate(pResult, int(pEntry->dwKind), pszName, reinterpret_cast<void *>(pEntry->uPayload),
                                pPosition) &&
            pResult->aCurrent.GetCount() > 1)
            pResult->aCurrent.MoveToFront(pResult->aCurrent.GetCount() - 1);
    }

    /* 5. A class of the running program. */
    if (auto *pHostContext = static_cast<IXHostFunctionTable *>(pSession->pHostContext)) {
        if (IXHostClass *pClass = pHostContext->FindClass(pszName)) {
            const WCHAR *pszClassName = pClass->GetName();
            if (CXPathComponentList *pList =
                    NewOneStepCandidate(pResult, PC_HOST_CLASS, pszClassName ? pszClassName : kszEmpty, pClass, pPosition))
                pList->Current()->nValue = 2;
        }
    }

    /* 6. Keep what was found. */
    if (pResult->aCurrent.GetCount() > 0) {
        if (!pCached) {
            if ((dwFlags & RESOLVE_LONE_NAME) && bKeepLoneLocal(pSession, pResult, pKey, &probe))
                return 0;
            CacheResolution(pSession, pResult, pKey, &probe);
        } else {
            RecacheResolution(pCached, pResult);
        }
        return 0;
    }

    /* 7. Nothing: out of scope here, or left to the machine. */
    if (FindNameInScope(pTable, dwMask, pKey, int(pSession->nCurrentLine), SCOPE_MODE_OUT_OF_SCOPE)) {
        pSession->ReportError(MSG_OUT_OF_SCOPE, POSITION_FORM_FULL, pPosition, pszName);
        return 0;
    }
    /* Remembered only when every question was asked and the name table holds no entry of the
     * name at all (an entry's answer would depend on the line). */
    if (!(dwFlags & RESOLVE_NO_SPECIAL) && pSession->pContext && pTable && !pTable->Find(pKey))
        NoteLateBound(pSession, pKey, pResult->bOptionB, pResult->bOptionA);
    LeaveToMachine(pSession, pResult, pszName, pPosition);
    return 0;
}

CXPathComponentList *CachedPlainNameMeaning(CXCompileSession *pSession, const CXResolutionResult *pCached,
                                            BOOL bOptionA, BOOL bOptionB, const void *pPosition)
{
    if (!pCached->bCycleOpen)
        return nullptr;
    int nCurrent = -1;
    const STPathComponent *pStep = CachedOneStep(pCached, &nCurrent);
    if (!pStep || nCurrent != 0)
        return nullptr;
    /* The closing step would act on a namespace or a host routine. */
    const int nKind = pStep->nKind;
    if (bNamespaceKind(nKind) || nKind == PC_HOST_FUNCTION)
        return nullptr;
    /* A local met outside its lines or its platforms is looked up again. */
    if (bLocalKind(nKind) && !bLocalWithinItsLines(pSession, pStep))
        return RepointedLocalMeaning(pSession, pStep, pPosition, bOptionA, bOptionB);
    /* A local within its lines (most names of a routine) is the cached result's own list,
     * shared by every occurrence instead of a copy made and dropped for each: nothing reads its
     * position. */
    if (nKind == PC_LOCAL)
        return SharedLocalList(pCached);
    return CXPathComponentList::NewOneStepCopy(pStep, pPosition, bOptionA, bOptionB);
}

bool bTakeNothingVisible()
{
    const bool bNothing = tbNothingVisible;
    tbNothingVisible = false;
    return bNothing;
}

int ResolveQualifiedName(CXCompileSession *pSession, CXResolutionResult *pResult, CXIdentifierKey *pKey,
                         DWORD dwMode, const void *)
{
    if (!pSession->IsWatchMode())
        return 0;
    const WCHAR *pszName = pKey->Text() ? pKey->Text() : kszEmpty;
    if (dwMode == 2) {
        NewOneStepCandidate(pResult, PC_QUALIFIED_SINGLE, pszName, nullptr, nullptr);
        return 0;
    }
    CXPathComponentList *pList = NewOneStepCandidate(pResult, PC_OBJECT_KEYWORD, kszEmpty, nullptr, nullptr);
    if (pList && !pList->AppendComponent(PC_QUALIFIED_MEMBER, pszName, nullptr))
        CodeGen_Fail("no memory for a candidate meaning");
    return 0;
}

namespace {

/* Texts already found to be no removed function under the text service bound then.  Each
 * unknown name is compared with every removed function through the service (about sixty
 * compares, each a call into the service), and a routine meets its unknown names again and
 * again (every counted loop's own variable is one); the answer for a text only depends on the
 * text and the service's comparison. */
bool bKnownNotRemoved(const WCHAR *pszName, bool bRemember)
{
    thread_local std::unordered_set<std::u16string> known;
    thread_local const void *pKnownService = nullptr;
    const void *pService = GetTextServices();
    if (pService != pKnownService) {
        known.clear();
        pKnownService = pService;
    }
    if (!bRemember)
        return known.count(pszName) != 0;
    if (known.size() >= KNOWN_NOT_REMOVED_LIMIT)
        known.clear();
    known.emplace(pszName);
    return true;
}

} // namespace

IXCompileMessage *CheckElementAllowed(CXCompileSession *pSession, CXNameKey *pKey, const void *pPosition)
{
    const WCHAR *pszName = pKey && pKey->Text() ? pKey->Text() : kszEmpty;
    CXIdentifierKey key(pszName);
    if (pSession->IsTypeName(&key) == 1)
        return NewAnalysisMessage(pSession, 132, pPosition, pszName);
    if (!pSession->pContext)
        return nullptr;
    const auto *pRecord = static_cast<const STPositionRecord *>(pPosition);
    if (bKnownNotRemoved(pszName, false))
        return CreateCompileErrorV(pSession->pContext, MSG_UNKNOWN_ELEMENT, pszName, MESSAGE_FORM_SPAN, pRecord, pszName);
    IXCompileMessage *pMessage = CheckRemovedFunction(pSession->pContext, pszName, pRecord);
    if (pMessage && pMessage->GetNumber() == MSG_UNKNOWN_ELEMENT)
        bKnownNotRemoved(pszName, true);
    return pMessage;
}

void CloseResolution(CXCompileSession *pSession, CXResolutionResult *pResult)
{
    CXItemArray &candidates = pResult->Candidates();
    if (candidates.GetCount() == 1 && bNamespaceKind(pResult->Candidate(0)->CurrentKind())) {
        CXPathComponentList *pList = pResult->Candidate(0);
        STPathComponent *pStep = pList->Current();
        if (pSession->AcceptsUnitVariables() == 1) {
            pStep->nKind = PC_LATE_BOUND;
            pList->nListFlags |= LIST_FLAG_CHANGED;
        } else {
            CXSharedIdentifierKey key(pStep->pszName ? pStep->pszName : kszEmpty);
            IXCompileMessage *pMessage = CheckElementAllowed(pSession, &key, pStep->stPosition);
            pResult->SetPendingError(pMessage);
            if (pMessage) {
                if (pMessage->GetLevel() == 4) {
                    pStep->nKind = PC_NOT_A_VALUE;
                    pList->nListFlags |= LIST_FLAG_CHANGED;
                }
                pMessage->Release();
            }
        }
    } else {
        for (int i = candidates.GetCount() - 1; i >= 0; --i)
            if (bNamespaceKind(pResult->Candidate(i)->CurrentKind())) {
                pResult->Candidate(i)->Release();
                candidates.RemoveAt(i, 1);
            }
    }
    for (int i = 0; i < candidates.GetCount(); ++i) {
        CXPathComponentList *pList = pResult->Candidate(i);
        STPathComponent *pStep = pList->Current();
        if (!pStep || pList->pPendingError || pStep->nKind != PC_HOST_FUNCTION)
            continue;
        if (bCallableWithoutArguments(static_cast<const STHostFunctionDesc *>(pStep->pTarget)))
            continue;
        IXCompileMessage *pMessage =
            NewAnalysisMessage(pSession, 805, pStep->stPosition, pStep->pszName ? pStep->pszName : kszEmpty);
        AddPendingItem(pList, pMessage);
        if (pMessage)
            pMessage->Release();
    }
}
