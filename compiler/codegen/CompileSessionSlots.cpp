/*
 * The compile session's own slots (see CompileSession.h): the target-platform tests, the
 * refusing messages, the resolution cache's flush, and the slots whose generators are written
 * elsewhere, which fail the unit here until they are.  The scope codes are the header's.
 *
 * A slot that fails the unit answers what "nothing done" means to its caller (0, null, the
 * type-analysis answer 0), so the caller goes on as if nothing applied and the driver, seeing
 * the failed unit, hands nothing out.
 */
#include "session/CompileSession.h"
#include "analysis/DeclarationType.h"
#include "session/IdentifierKey.h"
#include "analysis/NameResolution.h"
#include "analysis/ResolutionCache.h"

#include "session/CodeBufferOps.h"
#include "codegen/CodegenInterims.h"
#include "codegen/StructureDeclarations.h"
#include "session/CompiledUnit.h"
#include "codegen/ExpressionTyping.h"
#include "analysis/SessionAttributeReporter.h"
#include "analysis/AttributeGlue.h"
#include "frontend/CompileContext.h"
#include "frontend/CompileRequest.h"
#include "frontend/TreeStore.h"

#include "VmValue.h"
#include "vmcompiler.h"

#include "vmtree.h"

namespace {

enum : DWORD {
    MSG_UNKNOWN_TYPE = 103,
    MSG_CLASS_DECLARATION = 1045,
    MSG_CONSTANT_DECLARATION = 102,
    MSG_REFUSED_HOST_ROUTINE = 816,
    /* Platform flags that select the class of a target. */
    TARGET_FLAGS_CLASS = 0x110402,
    // Bits 0x40, 0x80 and 0x100, none of them shared with the class mask 0x110402. TargetKindIn456
    // reads them where TargetFlags are set, in place of the mode codes 4 to 6.
    TARGET_FLAGS_456 = 0x1C0,
};

// The cast from the untyped pointer is unchecked, so pTargetPlatform has to point at an
// STRequestOptions or be null. Null passes through, which is why each target test below checks the
// result before reading it.
const STRequestOptions *TargetOf(const CXCompileSession *pSession)
{
    return static_cast<const STRequestOptions *>(pSession->pTargetPlatform);
}

} // namespace

/* ---- Target platform (slots 13-16) ----------------------------------------------------------- */

int CXCompileSession::TargetClass()
{
    const STRequestOptions *pTarget = TargetOf(this);
    if (!pTarget)
        return 0;
    const DWORD dwFlags = pTarget->dwWord6;
    // With no flag bits set the mode code decides, and only code 3 counts. Other codes with zero
    // flags fall through to the mask test and give 0.
    if (dwFlags == 0 && pTarget->dwModeCode == 3)
        return 1;
    if ((dwFlags & TARGET_FLAGS_CLASS) == 0)
        return 0;
    // Tells a target with class flags alone from a mixed one: 0x402 gives 1, while 0x442 has the
    // extra bit 0x40 and gives 2. A word such as 0x40, without class bits, has already answered 0.
    if ((dwFlags & ~DWORD(TARGET_FLAGS_CLASS)) == 0)
        return 1;
    return 2;
}

// The mode code is consulted only when the flag word is zero; otherwise the flags alone decide.
// Mode 5 with flags 0 gives 1, but mode 5 with flags 0x2 gives 0.
int CXCompileSession::TargetKindIn456()
{
    const STRequestOptions *pTarget = TargetOf(this);
    if (!pTarget)
        return 0;
    if (pTarget->dwWord6 == 0)
        return pTarget->dwModeCode >= 4 && pTarget->dwModeCode <= 6;
    return (pTarget->dwWord6 & TARGET_FLAGS_456) != 0;
}

int CXCompileSession::TargetClassIs2()
{
    const STRequestOptions *pTarget = TargetOf(this);
    return pTarget && pTarget->dwWord4 == 2;
}

// An answer of 0 can mean either that there is no target or that its word is 0.
DWORD CXCompileSession::TargetClassWord()
{
    const STRequestOptions *pTarget = TargetOf(this);
    return pTarget ? pTarget->dwWord4 : 0;
}

// Answers nonzero exactly when TargetClass does, without telling its 1 from its 2. A change to the
// flag or mode rule in one has to be made in the other.
int CXCompileSession::TargetKindIs3()
{
    const STRequestOptions *pTarget = TargetOf(this);
    if (!pTarget)
        return 0;
    if (pTarget->dwWord6 == 0)
        return pTarget->dwModeCode == 3;
    return (pTarget->dwWord6 & TARGET_FLAGS_CLASS) != 0;
}

/* ---- Messages that refuse constructs ---------------------------------------------------------- */

IXCompileMessage *CXCompileSession::ReportWithoutCode(DWORD nNumber, int nForm, const void *pPosition, ...)
{
    // The arguments are read through the pointer to this list while CreateMessage runs, so va_end
    // may only follow it. Unlike Report, nothing here writes the opcode 7 sequence, whatever the
    // message's level.
    va_list args;
    va_start(args, pPosition);
    IXCompileMessage *pMessage = CreateMessage(nNumber, nullptr, nForm, pPosition, &args);
    va_end(args);
    if (!pMessage)
        return nullptr;
    // The message is kept before the creation's reference is given back. Callers should use the
    // returned pointer only as a sign that a message was made.
    KeepMessage(pMessage);
    pMessage->Release();
    return pMessage;
}

void CXCompileSession::ReportUnknownType(const WCHAR *pszName, const void *pPosition)
{
    ReportWithoutCode(MSG_UNKNOWN_TYPE, POSITION_FORM_FULL, pPosition, pszName ? pszName : u"");
}

// Answers 1 even when no message could be created, so the refusal does not depend on the report
// succeeding.
int CXCompileSession::RejectClassDeclaration(const void *pPosition)
{
    ReportWithoutCode(MSG_CLASS_DECLARATION, POSITION_FORM_FULL, pPosition);
    return 1;
}

void CXCompileSession::RejectConstantDeclaration(CNod *pNode)
{
    // The position comes from the first child when there is one, even if that child has no leaf;
    // the node's own leaf serves only a childless node. A null node gives a null position.
    const CLeaf *pLeaf = pNode && pNode->pChild1 ? pNode->pChild1->pLeaf : (pNode ? pNode->pLeaf : nullptr);
    // ReportError, unlike the class refusal above, also writes the run-time error into the code
    // when the message has the error level.
    ReportError(MSG_CONSTANT_DECLARATION, POSITION_FORM_FULL, pLeaf);
}

int CXCompileSession::CheckHostRoutine(const WCHAR *, BYTE, DWORD, DWORD, const void *)
{
    return 0;
}

/* ---- Host slots a session without a request answers ------------------------------------------ */

int CXCompileSession::TypeNameToCode(CXIdentifierKey *, CXTypeDesc *, DWORD)
{
    // The descriptor is left untouched, so a caller must not expect a type in it after the answer
    // 0.
    return 0;
}

int CXCompileSession::IsTypeName(CXIdentifierKey *pKey)
{
    // Starts empty because FindStructureUnit releases what the descriptor holds before filling it.
    CXTypeDesc desc = {0, 0};
    int nAnswer = FindStructureUnit(pKey, &desc);
    // Declared structures are looked up first; the type-name slot is asked only when none matches.
    // Its answer counts only if the kind, with its flag bits masked off, is a structure, so a name
    // of a simple type answers 0.
    if (!nAnswer && TypeNameToCode(pKey, &desc, IsAnsiStringMode() ? 1 : 0))
        nAnswer = (desc.wKind & TYPEKIND_MASK) == DT_STRUCTURE ? 1 : 0;
    CXTypeDesc::Release(&desc);
    return nAnswer;
}

int CXCompileSession::GetHostClassDescriptor(CXTypeDesc *, BYTE, WORD)
{
    return 0;
}

void CXCompileSession::EmitHostFunctionCall(CNod *, CNod *, const void *)
{
    // Fails the whole unit rather than leaving out the call, since code without it would run with
    // a value missing.
    CodeGen_Fail("no host to call a function of");
}

/* ---- Type analysis (slots 1-3; analysis/DeclarationType.h) ----------------------------------- */

int CXCompileSession::AnalyseAllocationType(CNod *pNode, CXTypeDesc *pDesc, WORD *pwTypeCode, DWORD *pdwComponentKind)
{
    return AnalyseAllocation(this, pNode, pDesc, pwTypeCode, pdwComponentKind);
}

int CXCompileSession::AnalyseDeclarationType(CNod *pNode, CXTypeDesc *pDesc, DWORD dwFlags, const CLeaf *pNameLeaf,
                                             CNod **ppArgument)
{
    STDeclarationRequest request;
    InitDeclarationRequest(&request, pNode, pDesc, dwFlags);
    request.pNameLeaf = pNameLeaf;
    const int nAnswer = AnalyseDeclaration(this, &request);
    // The argument node is copied out before the request is released, and whatever the answer was.
    // Callers that do not need it pass null.
    if (ppArgument)
        *ppArgument = request.pArgumentNode;
    ReleaseDeclarationRequest(&request);
    return nAnswer;
}

int CXCompileSession::FindStructureUnit(CXIdentifierKey *pKey, CXTypeDesc *pDesc)
{
    if (!pContext || !pKey || !pDesc)
        return 0;
    // Both names are compared in normalised form and by content. A key that has no normalised form
    // matches no unit.
    const WCHAR *pszWanted = pKey->Normalised();
    CXItemArray &units = pContext->m_aUnits;
    for (int i = 0; i < units.GetCount(); ++i) {
        CXCompiledUnit *pUnit = SessionItem<CXCompiledUnit>(units, i);
        if (!pUnit || !pUnit->GetName())
            continue;
        CXIdentifierKey name(pUnit->GetName());
        if (!pszWanted || !name.Normalised() || std::u16string(name.Normalised()) != pszWanted)
            continue;
        // Whatever the descriptor held is released before it is overwritten, so the caller must
        // pass an initialised one. Without a match it is left as it was. The first unit of that
        // name in list order wins.
        CXTypeDesc::Release(pDesc);
        pDesc->wKind = DT_STRUCTURE;
        pDesc->payload = 0;
        CXTypeDesc::Assign(pDesc, pUnit);
        return 1;
    }
    return 0;
}

int CXCompileSession::DeclareStructureType(const CLeaf *pName, CNod *pNode)
{
    // The leading :: is needed: without it the name would find this two-parameter member instead
    // of the free function that takes the session.
    return ::DeclareStructureType(this, pName, pNode);
}

int CXCompileSession::DeclareCompositeVariable(const CLeaf *pName, CNod *pNode, CXTypeDesc *pDesc)
{
    return ::DeclareCompositeVariable(this, pName, pNode, pDesc);
}

/* ---- Expression typing (slots 12, 25, 26; ExpressionTyping.h) -------------------------------- */

CAny *CXCompileSession::ConstantElementType(CNod *pNode, CXTypeDesc *pDesc, WORD *pwType)
{
    return TypeConstantElement(this, pNode, pDesc, pwType);
}

CAny *CXCompileSession::EvaluateExpression(CNod *pNode, CXTypeDesc *pDesc, WORD *pwType, DWORD *pdwKind,
                                           DWORD dwOptions)
{
    return TypeExpression(this, pNode, pDesc, pwType, pdwKind, dwOptions);
}

CAny *CXCompileSession::TypePathElement(CNod *pNode, CXTypeDesc *pDesc, WORD *pwType, DWORD *pdwKind,
                                        DWORD dwOptions)
{
    return TypePathElementNode(this, pNode, pDesc, pwType, pdwKind, dwOptions);
}

CAny *CXCompileSession::NodeValueRecord(CNod *pNode)
{
    // pParserData is stored untyped, so what was given to the constructor or Reinitialise must be
    // an IXTreeAccess pointer. No parser data or no node gives null.
    IXTreeAccess *pAccess = static_cast<IXTreeAccess *>(pParserData);
    return pAccess && pNode ? pAccess->GetOrCreateNodeValue(pNode) : nullptr;
}

CAny *CXCompileSession::SharedNullValue()
{
    // Made on first use and kept for the session's life; the destructor gives back this creation
    // reference. After a failed allocation the member stays null, so the next call tries again.
    if (!pSharedNull) {
        pSharedNull = NewConstantObject();
        if (!pSharedNull)
            return nullptr;
        CXVmValue *pValue = static_cast<CXVmValue *>(&pSharedNull->stValue);
        CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, 0);
        // The type word is replaced after the value 0 is stored, giving a null that still carries
        // the 32-bit integer type.
        pValue->wType = WORD(VMTYPE_INT32 | VMTYPE_NULL);
    }
    // Each caller gets a reference of its own and must release it; otherwise the session's
    // reference would be the one given back.
    AddValueRef(pSharedNull);
    return pSharedNull;
}

/* ---- Extended attributes (the front end's glue over the analysis's parsers) ------------------- */

int CXCompileSession::ParseAttributeNode(CXAttributeSet **ppSet, int *pnFirstPosition, CNod *pAttribute, CNod *pChain)
{
    // The reporter lives on this frame, so it serves only for the duration of the parse.
    CXSessionAttributeReporter reporter(this);
    return ::ParseAttributeNodes(ppSet, pnFirstPosition, pAttribute, pChain, &reporter);
}

void CXCompileSession::MergeAttributes(CXAttributeSet **ppSet, CXAttributeHolder *pList)
{
    MergeAttributeList(ppSet, pList);
}

int CXCompileSession::CreateAttributeById(CXAttributeSet **ppSet, DWORD dwId, const WCHAR *pszValue)
{
    CXSessionAttributeReporter reporter(this);
    return AddAttributeById(ppSet, dwId, pszValue, &reporter);
}

/* The resolution interface is the analysis' name lookup (analysis/NameResolution.h). */
int CXCompileSession::ResolveName(void *pResult, CXIdentifierKey *pKey, const void *pPosition, DWORD dwFlags)
{
    // A missing result or key answers 0, the same as nothing resolved. The result is untyped in
    // the slot's signature and must really be a CXResolutionResult.
    if (!pResult || !pKey)
        return 0;
    return ::ResolveName(this, static_cast<CXResolutionResult *>(pResult), pKey, pPosition, dwFlags);
}

int CXCompileSession::ResolveQualifiedName(void *pResult, CXIdentifierKey *pKey, DWORD dwMode, const void *pPosition)
{
    if (!pResult || !pKey)
        return 0;
    return ::ResolveQualifiedName(this, static_cast<CXResolutionResult *>(pResult), pKey, dwMode, pPosition);
}

IXCompileMessage *CXCompileSession::CheckElementAllowed(CXIdentifierKey *pKey, const void *pPosition)
{
    return ::CheckElementAllowed(this, pKey, pPosition);
}

/* ---- Resolution cache ----------------------------------------------------------------------- */

void CXCompileSession::FlushResolutionCache()
{
    // Runs on every Reinitialise, the constructor's included, and first thing in the destructor,
    // so it has to cope with an empty cache.
    FlushResolutionCacheOf(this);
}
