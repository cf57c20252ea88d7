/*
 * The unit compilers and section writers (see UnitWriter.h and UnitFormat.h).
 *
 * Counts and indexes that do not fit their field (u16 counts, u16 parameter indexes, u8
 * parameter counts) fail the unit rather than being cut, so a unit that is handed out always
 * says what its tables hold.
 */
#include "codegen/UnitWriter.h"

#include "session/StreamBlock.h"
#include "analysis/TypeStreamContext.h"
#include "analysis/VariableSymbol.h"
#include "session/CodeBufferOps.h"
#include "codegen/CodegenInterims.h"
#include "codegen/RoutineSignature.h"
#include "session/CompileSession.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/ControlStatements.h"
#include "codegen/ExpressionCompiler.h"
#include "codegen/Opcodes.h"
#include "codegen/UnitFormat.h"

#include "BinaryBuffer.h"
#include "vmtree.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

DWORD Position()
{
    return gpCodeBuffer ? gpCodeBuffer->nUsed : 0;
}

void EmitU16(WORD w)
{
    EmitCodeWord(nullptr, w);
}

void EmitU32(DWORD dw)
{
    CodeBuffer_EmitU32(gpCodeBuffer, dw);
}

void EmitU64(int64_t n)
{
    const uint64_t u = static_cast<uint64_t>(n);
    CodeBuffer_EmitU32Pair(gpCodeBuffer, static_cast<DWORD>(u), static_cast<DWORD>(u >> 32));
}

void PatchHeader(DWORD nSlot, DWORD dwValue)
{
    CodeBuffer_PatchU32(gpCodeBuffer, nSlot, dwValue);
}

/* 0xAA bytes up to the next multiple of 4. */
void PadToFour()
{
    CodeBuffer_EmitFill(gpCodeBuffer, UNIT_PAD_BYTE, (4 - Position() % 4) % 4);
}

/* A text operand; an absent text is written as the empty text. */
void EmitText(CXCompileSession *pSession, const WCHAR *pszText)
{
    EmitStringOperand(pSession, pszText ? pszText : u"", 0);
}

/* A count in a u16 field. */
bool EmitCount16(int nCount, const char *pszWhat)
{
    if (nCount < 0 || nCount > 0xFFFF) {
        CodeGen_Fail(pszWhat, CODEGEN_FAIL_TOO_LARGE);
        return false;
    }
    EmitU16(static_cast<WORD>(nCount));
    return true;
}

bool bNameHidden(DWORD dwKind)
{
    return dwKind == 1 || dwKind == 0x101 || dwKind == 0x1001 || dwKind == 0x10001;
}

/* TAG_CODE, the length placeholder; the code start and the line-record base follow it. */
void OpenCodeSection(CXCompileSession *pSession)
{
    pSession->nCodeSectionStart = Position();
    PatchHeader(HEADER_CODE, pSession->nCodeSectionStart);
    EmitU16(TAG_CODE);
    pSession->nCodeLengthSlot = Position();
    EmitU32(0);
    pSession->CodeSectionBase = Position();
    pSession->nLineBase = pSession->CodeSectionBase;
}

void PatchCodeLength(CXCompileSession *pSession)
{
    CodeBuffer_PatchU32(gpCodeBuffer, pSession->nCodeLengthSlot, Position() - pSession->nCodeSectionStart);
}

/* The index of the variable's parameter record, or 0xFFFF. */
DWORD ParameterIndexOf(CXCompileSession *pSession, const CXVariableSymbol *pSymbol)
{
    for (int i = 0; i < pSession->ParameterRecords.GetCount(); ++i) {
        const auto *pRecord = static_cast<const STParameterRecord *>(pSession->ParameterRecords.PtrAt(i));
        if (pRecord->dwListSelector == 0 && pRecord->dwLocalIndex == static_cast<DWORD>(pSymbol->nIndex))
            return i < int(PARAMETER_INDEX_NONE) ? DWORD(i) : 0x10000;
    }
    return PARAMETER_INDEX_NONE;
}

/* line-record := u32 line, u32 code offset.  A routine has one per line, so their room is taken
 * once for all of them rather than checked record by record. */
void WriteLineRecords(const CXItemArray &records)
{
    const int n = records.GetCount();
    if (n <= 0)
        return;
    if (DWORD(n) > 0xFFFFFFFFu / 8) {
        CodeBuffer_SetFailed(gpCodeBuffer, "buffer size past the u32 range");
        return;
    }
    BYTE *pb = CodeBuffer_Take(gpCodeBuffer, DWORD(n) * 8);
    if (!pb)
        return;
    for (int i = 0; i < n; ++i, pb += 8) {
        const auto *pRecord = static_cast<const STLineRecord *>(records.PtrAt(i));
        /* Put together apart and stored whole: byte stores into the code might overwrite the
         * array for all the compiler knows, and it would read the array again for each one. */
        BYTE ab[8];
        PutCodeU32(ab, pRecord->dwLine);
        PutCodeU32(ab + 4, pRecord->dwOffset);
        std::memcpy(pb, ab, sizeof(ab));
    }
}

/* A variable's descriptor record is u32 size, u32 index word, u8 mode byte, then the bytes of
 * its type and of its attributes.  When the type has no payload and the variable no attributes,
 * those last bytes follow from the type's kind alone (the type writer reads nothing else of a
 * kind without payload, and an empty attribute list has fixed bytes), and nearly every variable
 * of a frame is such a one, of a handful of kinds.  So the first variable of each such kind is
 * written by the serial writer, which costs several hundred instructions a variable, and its
 * tail is kept and copied for the next ones of that kind. */
class CXDescriptorTails {
public:
    void Write(CXCompileSession *pSession, CXVariableSymbol *pSymbol)
    {
        const bool bPlain = pSymbol->Type.payload == 0 && pSymbol->Attributes.Count() == 0;
        const STTail *pTail = bPlain ? pFind(pSymbol->Type.wKind) : nullptr;
        if (pTail) {
            WriteFromTail(pSymbol, *pTail);
            return;
        }
        const DWORD nStart = Position();
        WriteDescriptorToStream(&pSession->pHostContext, pSymbol, pSession->pHostContext);
        if (bPlain)
            Keep(pSymbol->Type.wKind, nStart);
    }

private:
    enum : DWORD { KEPT_KINDS = 4, TAIL_LIMIT = 48, HEAD_BYTES = 5 /* index word and mode byte */ };
    struct STTail {
        WORD wKind;
        DWORD cb;
        BYTE ab[TAIL_LIMIT];
    };

    const STTail *pFind(WORD wKind) const
    {
        for (DWORD i = 0; i < m_nTails; ++i)
            if (m_aTails[i].wKind == wKind)
                return &m_aTails[i];
        return nullptr;
    }

    static void WriteFromTail(const CXVariableSymbol *pSymbol, const STTail &tail)
    {
        BYTE *pb = CodeBuffer_Take(gpCodeBuffer, 4 + HEAD_BYTES + tail.cb);
        if (!pb)
            return;
        PutCodeU32(pb, HEAD_BYTES + tail.cb);
        PutCodeU32(pb + 4, static_cast<DWORD>(pSymbol->nIndex));
        pb[8] = pSymbol->bMode;
        std::memcpy(pb + 4 + HEAD_BYTES, tail.ab, tail.cb);
    }

    /* The tail of the record just written at nStart, kept only when the record is whole. */
    void Keep(WORD wKind, DWORD nStart)
    {
        if (m_nTails == KEPT_KINDS || CodeGen_Failed() || !gpCodeBuffer)
            return;
        const DWORD nEnd = Position();
        if (nEnd < nStart || nEnd - nStart < 4 + HEAD_BYTES)
            return;
        const BYTE *pRecord = gpCodeBuffer->pData + nStart;
        const DWORD cbRecord = DWORD(pRecord[0]) | DWORD(pRecord[1]) << 8 | DWORD(pRecord[2]) << 16 | DWORD(pRecord[3]) << 24;
        if (cbRecord != nEnd - nStart - 4 || cbRecord - HEAD_BYTES > TAIL_LIMIT)
            return;
        STTail &tail = m_aTails[m_nTails++];
        tail.wKind = wKind;
        tail.cb = cbRecord - HEAD_BYTES;
        std::memcpy(tail.ab, pRecord + 4 + HEAD_BYTES, tail.cb);
    }

    STTail m_aTails[KEPT_KINDS];
    DWORD m_nTails = 0;
};

/* The frame's symbols were made when their declarations compiled, long before, and have left
 * the caches: the first read of each waited for memory on its own.  Asked for a few places
 * ahead, their lines arrive while the ones before are written. */
enum : int { SYMBOL_WARM_AHEAD = 4 };

void WarmSymbol(const CXItemArray &symbols, int i)
{
    if (i >= symbols.GetCount())
        return;
    const char *p = SessionItem<const char>(symbols, i);
    for (size_t n = 0; n < sizeof(CXVariableSymbol); n += 64) {
        __builtin_prefetch(p + n);
        /* The compiler counts a hint as no effect and would drop a loop of nothing else. */
        __asm__ volatile("" : : "r"(n));
    }
}

/* The sections every mode writes after the code section's end tag. */
void WriteTrailingSections(CXCompileSession *pSession, bool bDescriptors)
{
    EmitU16(TAG_CODE_END);
    WriteAuxSection(pSession);
    WriteElementRefs(pSession);
    WriteExternalRefs(pSession);
    if (bDescriptors)
        WriteDescriptors(pSession);
    WriteLineTable(pSession);
    WriteConstants(pSession);
    WriteUnitEnd(pSession);
}

void FreeElementRef(STElementRef *pRef)
{
    if (!pRef)
        return;
    std::free(pRef->pszName);
    std::free(pRef->pszSecondName);
    std::free(pRef);
}

void FreeExternalRef(STExternalRef *pRef)
{
    if (!pRef)
        return;
    std::free(pRef->pszText1);
    std::free(pRef->pszText2);
    std::free(pRef);
}

} // namespace

/* ---- Unit compilers --------------------------------------------------------------------- */

/* unit := header code-section aux element-refs external-refs descriptors line-table pool end */
void CompileUnit(CXCompileSession *pSession, CNod *pRoot)
{
    pSession->ResetContextForUnit();
    CXTypeDesc::Release(&pSession->DeclaredResultType);
    pSession->DeclaredResultType.wKind = 0;
    CXTypeDesc::Release(&pSession->ResultType);
    pSession->ResultType.wKind = 0;
    pSession->ResultState = 0;
    for (UINT_PTR &word : pSession->ResolutionKeyWords)
        word = 0;

    WriteUnitHeader(pSession);
    OpenCodeSection(pSession);
    CompileRoutineBody(pSession, pRoot);
    WriteFrameInfo(pSession);
    WriteTrailingSections(pSession, true);

    pSession->RoutineVariables.Empty();
    pSession->ParameterRecords.Empty();
    pSession->LineRecords.Empty();
    pSession->GotoRecords.Empty();
    pSession->ConstructKindStack.Empty();
    pSession->ScopeCounters.Empty();
    pSession->ElementRefs.Empty();
    pSession->FlushResolutionCache();
    for (UINT_PTR &word : pSession->ResolutionKeyWords)
        word = 0;
}

void CompileUnitCode(CXCompileSession *pSession, CNod *pRoot)
{
    WriteUnitHeader(pSession);
    OpenCodeSection(pSession);
    CompileStatement(pSession, pRoot);
    EmitCodeByte(nullptr, OP_END);
    PatchCodeLength(pSession);
    WriteEmptyFrameInfo(pSession);
    WriteTrailingSections(pSession, true);
}

void CompileBlockUnit(CXCompileSession *pSession, CNod *pExpression)
{
    WriteUnitHeader(pSession);
    OpenCodeSection(pSession);
    EvaluateAndCompileExpression(pSession, pExpression, pSession->nMode == SESSION_MODE_WATCH3 ? 8 : 1);
    EmitCodeByte(nullptr, OP_END);
    PatchCodeLength(pSession);
    WriteEmptyFrameInfo(pSession);
    WriteTrailingSections(pSession, false);
}

/* routine-body := parameters statements [GOTO targets] exit-target line-end 0 */
void CompileRoutineBody(CXCompileSession *pSession, CNod *pRoot)
{
    pSession->nLineBase = Position();
    CXJumpList *pExits = new (std::nothrow) CXJumpList;
    if (!pExits || !RecordStack_Push(&pSession->RoutineExitStack, &pExits)) {
        delete pExits;
        CodeGen_Fail("no memory for the routine's exit list");
        return;
    }
    DeclareRoutineSignature(pSession, pRoot ? pRoot->pChild1 : nullptr);
    CompileStatementBlock(pSession, pRoot ? pRoot->pChild3 : nullptr, BLOCK_ROUTINE, -1);
    ResolveGotos(pSession);
    CXJumpList *pPopped = nullptr;
    if (RecordStack_Pop(&pSession->RoutineExitStack, &pPopped)) {
        PatchJumpList(pSession, pPopped);
        delete pPopped;
    }
    if (!pSession->bInIncludedSource()) {
        const STLineRecord record = {LINE_ROUTINE_END, Position() - pSession->nLineBase};
        if (!pSession->LineRecords.Append(&record))
            CodeGen_Fail("no memory for a line record");
    }
    EmitCodeByte(nullptr, OP_END);
}

/* ---- Sections ----------------------------------------------------------------------------- */

void WriteUnitHeader(CXCompileSession *pSession)
{
    STUnitElement scratch;
    const STUnitElement *pElement = pSession->UnitElement(&scratch);
    EmitU16(TAG_UNIT_START);
    EmitU16(BYTE_CODE_VERSION);
    CodeBuffer_EmitFill(gpCodeBuffer, 0, HEADER_NAME - 4);
    const bool bName = pElement && pElement->pszName && !bNameHidden(pElement->dwKind);
    EmitText(pSession, bName ? pElement->pszName : nullptr);
    EmitU32(pElement ? pElement->dwIdLow : 0);
    EmitU32(pElement ? pElement->dwIdHigh : 0);
    EmitU32(pElement ? pElement->dwHeaderValue : 0);
    EmitU32(0xFFFFFFFF);
    EmitU32(0xFFFFFFFF);
    CodeBuffer_EmitFill(gpCodeBuffer, 0, HEADER_SIZE - HEADER_EXTERNAL_REFS);
}

void WriteEmptyFrameInfo(CXCompileSession *)
{
    EmitU16(TAG_FRAME_INFO);
    EmitU16(0);
    EmitU32(0);
    EmitU16(0);
    EmitU32(0);
    CodeBuffer_EmitFill(gpCodeBuffer, 0, 3);
    EmitU16(TAG_FRAME_VARIABLES);
    EmitU16(TAG_FRAME_SECOND_LIST);
    EmitU16(TAG_FRAME_INFO_END);
}

/* frame-info := FAFA count1 size1 count2 size2 mandatory parameters kind AEAE list1 ADAD list2 AFAF */
void WriteFrameInfo(CXCompileSession *pSession)
{
    PatchCodeLength(pSession);
    const DWORD nParameters = pSession->nParameterCount;
    const DWORD nDefaults = pSession->nDefaultCount;
    if (nParameters > 0xFF || nDefaults > nParameters)
        CodeGen_Fail("parameter count does not fit its byte", CODEGEN_FAIL_TOO_LARGE);
    EmitU16(TAG_FRAME_INFO);
    EmitCount16(pSession->RoutineVariables.GetCount(), "too many routine variables");
    EmitU32(pSession->nFrameSize);
    const DWORD nCount2Slot = Position();
    EmitU16(0);
    const DWORD nSize2Slot = Position();
    EmitU32(0);
    EmitCodeByte(nullptr, static_cast<BYTE>(nParameters - nDefaults));
    EmitCodeByte(nullptr, static_cast<BYTE>(nParameters));
    EmitCodeByte(nullptr, pSession->RoutineKindByte);
    EmitU16(TAG_FRAME_VARIABLES);

    CXDescriptorTails tails;
    for (int i = 0; i < SYMBOL_WARM_AHEAD; ++i)
        WarmSymbol(pSession->RoutineVariables, i);
    for (int i = 0; i < pSession->RoutineVariables.GetCount(); ++i) {
        WarmSymbol(pSession->RoutineVariables, i + SYMBOL_WARM_AHEAD);
        CXVariableSymbol *pSymbol = SessionItem<CXVariableSymbol>(pSession->RoutineVariables, i);
        EmitText(pSession, pSymbol->pszName);
        EmitNormalisedString(pSession, pSymbol->pszName ? pSymbol->pszName : u"");
        EmitU32(0);
        const DWORD nParameter = ParameterIndexOf(pSession, pSymbol);
        if (nParameter > PARAMETER_INDEX_NONE)
            CodeGen_Fail("parameter index does not fit its field", CODEGEN_FAIL_TOO_LARGE);
        EmitU16(static_cast<WORD>(nParameter));
        tails.Write(pSession, pSymbol);
    }

    EmitU16(TAG_FRAME_SECOND_LIST);
    const int nCount2 = pSession->UnitVariables.GetCount();
    DWORD nSize2 = 0;
    for (int i = 0; i < SYMBOL_WARM_AHEAD; ++i)
        WarmSymbol(pSession->UnitVariables, i);
    for (int i = 0; i < nCount2; ++i) {
        WarmSymbol(pSession->UnitVariables, i + SYMBOL_WARM_AHEAD);
        CXVariableSymbol *pSymbol = SessionItem<CXVariableSymbol>(pSession->UnitVariables, i);
        EmitU16(PARAMETER_INDEX_NONE);
        EmitText(pSession, pSymbol->pszName);
        EmitNormalisedString(pSession, pSymbol->pszName ? pSymbol->pszName : u"");
        EmitU16(PARAMETER_INDEX_NONE);
        tails.Write(pSession, pSymbol);
        nSize2 += CXTypeDesc::Size(&pSymbol->Type);
    }
    if (nCount2 > 0xFFFF)
        CodeGen_Fail("too many unit variables", CODEGEN_FAIL_TOO_LARGE);
    CodeBuffer_PatchU16(gpCodeBuffer, nCount2Slot, static_cast<WORD>(nCount2));
    CodeBuffer_PatchU32(gpCodeBuffer, nSize2Slot, nSize2);
    for (int i = 0; i < nCount2; ++i)
        delete SessionItem<CXVariableSymbol>(pSession->UnitVariables, i);
    pSession->UnitVariables.Empty();
    EmitU16(TAG_FRAME_INFO_END);
}

void WriteAuxSection(CXCompileSession *)
{
    if (gpAuxBuffer && gpAuxBuffer->nUsed) {
        PatchHeader(HEADER_AUX, Position());
        EmitU16(TAG_AUX_SECTION);
        CodeBuffer_EmitBytes(gpCodeBuffer, gpAuxBuffer->pData, gpAuxBuffer->nUsed);
    }
    EmitU16(TAG_AUX_SECTION_END);
}

/* element-refs := pad D1CA [u16 count, 20-byte records] AC1D */
void WriteElementRefs(CXCompileSession *pSession)
{
    PadToFour();
    PatchHeader(HEADER_ELEMENT_REFS, Position());
    EmitU16(TAG_ELEMENT_REFS);
    const int nCount = pSession->ElementRefs.GetCount();
    if (nCount)
        EmitCount16(nCount, "too many element references");
    for (int i = 0; i < nCount; ++i) {
        STElementRef *pRef = SessionItem<STElementRef>(pSession->ElementRefs, i);
        EmitU32(pRef->dwCategory);
        switch (pRef->dwForm) {
        case 0:
            EmitText(pSession, pRef->pszName);
            EmitText(pSession, pRef->pszSecondName);
            break;
        case 1:
            EmitU64(pRef->nFirst);
            EmitText(pSession, pRef->pszName);
            break;
        case 2:
            EmitU64(pRef->nFirst);
            EmitU64(pRef->nSecond);
            break;
        default:
            CodeBuffer_EmitFill(gpCodeBuffer, 0, 16);
            break;
        }
        FreeElementRef(pRef);
    }
    pSession->ElementRefs.Empty();
    EmitU16(TAG_ELEMENT_REFS_END);
}

/* external-refs := pad D1FF [u16 count, 48-byte records] FF1D */
void WriteExternalRefs(CXCompileSession *pSession)
{
    PadToFour();
    PatchHeader(HEADER_EXTERNAL_REFS, Position());
    EmitU16(TAG_EXTERNAL_REFS);
    const int nCount = pSession->ExternalRefs.GetCount();
    if (nCount)
        EmitCount16(nCount, "too many external references");
    for (int i = 0; i < nCount; ++i) {
        STExternalRef *pRef = SessionItem<STExternalRef>(pSession->ExternalRefs, i);
        EmitU32(pRef->dwKind);
        EmitU32(pRef->dwWord1);
        EmitU32(pRef->dwWord2);
        EmitU32(pRef->dwWord3);
        EmitText(pSession, pRef->pszText1);
        EmitText(pSession, pRef->pszText2);
        CodeBuffer_EmitU32Pair(gpCodeBuffer, 0, 0);
        FreeExternalRef(pRef);
    }
    pSession->ExternalRefs.Empty();
    EmitU16(TAG_EXTERNAL_REFS_END);
}

/* descriptors := 01F0 u32 n, block {u32 n, u32 1, result type, attribute list} 0F10 */
void WriteDescriptors(CXCompileSession *pSession)
{
    CXBinaryBuffer *pSerial = gpSerialBuffer;
    if (!pSerial) {
        CodeGen_Fail("no serialisation buffer");
        return;
    }
    ResetSerialBuffer(pSerial);
    const DWORD nStart = Stream_OpenBlock(pSerial);
    pSerial->WriteU32(DESCRIPTOR_BLOCK_VERSION);
    /* The compiler's own context writes, asking the host for the names it knows. */
    CXTypeStreamContext context(CXTypeStreamContext::HostStreamOf(pSession->pHostContext));
    if (!CXTypeDesc::Write(&pSession->DeclaredResultType, pSerial, 0, &context, nullptr))
        CodeGen_Fail("a result type the type stream has no form for", CODEGEN_FAIL_NO_FORM);
    if (!SaveAttributeList(&pSession->RoutineAttributes, pSerial))
        CodeGen_Fail("routine attributes the attribute stream has no form for", CODEGEN_FAIL_NO_FORM);
    Stream_CloseBlock(pSerial, nStart);
    if (pSerial->bFailed())
        CodeGen_Fail("serialisation buffer failed");
    PatchHeader(HEADER_DESCRIPTORS, Position());
    EmitU16(TAG_DESCRIPTORS);
    EmitU32(pSerial->dwUsedSize());
    CodeBuffer_EmitBytes(gpCodeBuffer, pSerial->pbData(), pSerial->dwUsedSize());
    EmitU16(TAG_DESCRIPTORS_END);
}

/* line-table := B0DE {u32 line, u32 offset}* FFFFFFFF id-low id-high value kind second-text name ED0B */
void WriteLineTable(CXCompileSession *pSession)
{
    PatchHeader(HEADER_LINE_TABLE, Position());
    EmitU16(TAG_LINE_TABLE);
    WriteLineRecords(pSession->LineRecords);
    EmitU32(LINE_TABLE_END_MARK);
    STUnitElement scratch;
    const STUnitElement *pElement = pSession->UnitElement(&scratch);
    EmitU32(pElement ? pElement->dwIdLow : 0);
    EmitU32(pElement ? pElement->dwIdHigh : 0);
    EmitU32(pElement ? pElement->dwHeaderValue : 0);
    EmitU32(pElement ? pElement->dwKind : 0);
    EmitText(pSession, pElement ? pElement->pszSecondText : nullptr);
    /* The name is "no text" when absent, unlike the empty second text. */
    EmitStringOperand(pSession, pElement ? pElement->pszName : nullptr, 0);
    EmitU16(TAG_LINE_TABLE_END);
}

/* constants := pad [DADA pool] FF000000 ADAD */
void WriteConstants(CXCompileSession *)
{
    PadToFour();
    if (gpConstantPool && gpConstantPool->nUsed) {
        PatchHeader(HEADER_CONSTANTS, Position());
        EmitU16(TAG_CONSTANTS);
        CodeBuffer_EmitBytes(gpCodeBuffer, gpConstantPool->pData, gpConstantPool->nUsed);
    }
    EmitU32(POOL_END_MARK);
    EmitU16(TAG_CONSTANTS_END);
}

void WriteUnitEnd(CXCompileSession *)
{
    static const DWORD anPad[4] = {2, 1, 0, 3};
    CodeBuffer_EmitFill(gpCodeBuffer, UNIT_PAD_BYTE, anPad[Position() % 4]);
    PatchHeader(HEADER_UNIT_END, Position());
    EmitU16(TAG_UNIT_END);
}
