/*
 * Constant emission and string operands (see ConstantEmitter.h for the forms).
 */
#include "codegen/ConstantEmitter.h"

#include "session/IdentifierKey.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "codegen/Opcodes.h"

#include "TextCore.h"
#include "VmValue.h"
#include "vmtree.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void EmitU16(WORD w)
{
    EmitCodeWord(nullptr, w);
}

/* Appends a string operand for pool data: the chain's previous head, then 0. */
[[gnu::always_inline]] inline void EmitPoolOperand(CXCompileSession *pSession, const void *pData, DWORD dwKind,
                                                   DWORD nLength)
{
    if (!gpCodeBuffer)
        return;
    const DWORD nReference = gpCodeBuffer->nUsed;
    const DWORD dwPrevious = AddPoolConstant(pSession, pData, dwKind, nLength, nReference);
    CodeBuffer_EmitU32Pair(gpCodeBuffer, dwPrevious, 0);
}

void EmitNullOperand()
{
    CodeBuffer_EmitU32Pair(gpCodeBuffer, 0, 0);
}

/* Nearly every local name is short plain ASCII, which the name mapping only upper-cases
 * (nNormaliseName gives it without the text service, whose full mapping costs far more than
 * the name): such a name is emitted from a stack copy.  False, having emitted nothing, for any
 * other text or when no text service is bound (the general path then fails as it always did). */
bool bEmitShortAsciiName(CXCompileSession *pSession, const WCHAR *pszText, int cchText)
{
    constexpr int kcchShortName = 64;
    if (cchText >= kcchShortName)
        return false;
    for (int i = 0; i < cchText; ++i)
        if (pszText[i] >= 0x80)
            return false;
    WCHAR aMapped[kcchShortName];
    if (nNormaliseName(aMapped, kcchShortName, pszText) != cchText)
        return false;
    EmitStringOperand(pSession, aMapped, 0);
    return true;
}

/* 75, type, form 1 and the value's native bytes padded to 10; false when they do not fit. */
bool EmitScalarLiteral(CXVmValue *pValue, WORD wType)
{
    BYTE abNative[32] = {};
    DWORD cb = 0;
    if (pValue->pOps->GetNativeSize(pValue, &cb) >= 100 || cb > LITERAL_SCALAR_BYTES)
        return false;
    if (cb && pValue->pOps->GetNative(pValue, abNative) >= 100)
        return false;
    EmitCodeByte(nullptr, OP_TYPED_LITERAL);
    EmitU16(wType);
    EmitU16(LITERAL_FORM_SCALAR);
    CodeBuffer_EmitBytes(gpCodeBuffer, abNative, LITERAL_SCALAR_BYTES);
    return true;
}

/* A date (24) or a time (25) as the 8-bit date (128) or time (129) literal of the same text:
 * the unit carries the characters themselves, where the value's own native form would be cut
 * (a date's 8 UTF-16 characters are 16 bytes, past the 10 of a scalar payload).  The machine
 * converts the 8-bit form back to the value's type wherever one is wanted, and a date or time
 * text is digits, so nothing is lost: a text of another shape (more characters than the form
 * holds, or one outside plain ASCII) is refused instead of being cut or changed. */
bool EmitDateTimeLiteral(CXVmValue *pValue, unsigned nCode)
{
    const WCHAR *pszText = nullptr;
    if (pValue->pOps->GetWideText(pValue, &pszText) >= 100)
        return false;
    const size_t cchForm = nCode == VMTYPE_DATE ? 8 : 9;
    BYTE abText[LITERAL_SCALAR_BYTES] = {};
    for (size_t i = 0; pszText && pszText[i]; ++i) {
        if (i == cchForm || pszText[i] >= 0x80)
            return false;
        abText[i] = static_cast<BYTE>(pszText[i]);
    }
    EmitCodeByte(nullptr, OP_TYPED_LITERAL);
    EmitU16(nCode == VMTYPE_DATE ? VMTYPE_DATE8 : VMTYPE_TIME8);
    EmitU16(LITERAL_FORM_SCALAR);
    CodeBuffer_EmitBytes(gpCodeBuffer, abText, LITERAL_SCALAR_BYTES);
    return true;
}

bool bScalarLiteralType(unsigned nCode)
{
    switch (nCode) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 11: case 12:
    case 14: case 15: case 17: case 26: case 27: case 81: case 128: case 129:
        return true;
    default:
        return false;
    }
}

void EmitNumericLiteral(CXVmValue *pValue)
{
    BYTE abData[VMNUMERIC_DATA_SIZE] = {};
    DWORD cb = 0;
    if (pValue->pOps->GetDataSize(pValue, &cb) >= 100 || cb != VMNUMERIC_DATA_SIZE ||
        pValue->pOps->GetData(pValue, abData) >= 100) {
        CodeGen_Fail("numeric constant without its 18 data bytes");
        return;
    }
    EmitCodeByte(nullptr, OP_TYPED_LITERAL);
    EmitU16(13);
    EmitU16(LITERAL_FORM_OWN_SHAPE);
    CodeBuffer_EmitBytes(gpCodeBuffer, abData, sizeof(abData));
}

void EmitBufferLiteral(CXVmValue *pValue)
{
    DWORD cb = 0;
    if (pValue->pOps->GetByteLength(pValue, &cb) >= 100) {
        CodeGen_Fail("buffer constant without its bytes");
        return;
    }
    BYTE *pBytes = static_cast<BYTE *>(std::malloc(cb ? cb : 1));
    if (!pBytes || (cb && pValue->pOps->GetBytes(pValue, pBytes) >= 100)) {
        std::free(pBytes);
        CodeGen_Fail("buffer constant without its bytes");
        return;
    }
    EmitCodeByte(nullptr, OP_TYPED_LITERAL);
    EmitU16(28);
    EmitU16(LITERAL_FORM_OWN_SHAPE);
    CodeBuffer_EmitU32(gpCodeBuffer, cb);
    CodeBuffer_EmitBytes(gpCodeBuffer, pBytes, cb);
    std::free(pBytes);
}

/* EmitStringOperand's work, inline in it and in a text literal's emission.  The length is
 * counted here: the library's count is a call into another module, for a text that is nearly
 * always a few units. */
[[gnu::always_inline]] inline void StringOperand(CXCompileSession *pSession, const WCHAR *pszText, int bEmptyAsNull)
{
    if (!pszText || (!pszText[0] && bEmptyAsNull)) {
        EmitNullOperand();
        return;
    }
    const size_t cb = (std::char_traits<WCHAR>::length(pszText) + 1) * sizeof(WCHAR);
    if (cb >= POOL_TEXT_LIMIT) {
        pSession->ReportError(MSG_TEXT_TOO_LONG, POSITION_FORM_NONE, nullptr);
        return;
    }
    EmitPoolOperand(pSession, pszText, POOL_KIND_UTF16, static_cast<DWORD>(cb));
}

} // namespace

void EmitStringOperand(CXCompileSession *pSession, const WCHAR *pszText, int bEmptyAsNull)
{
    StringOperand(pSession, pszText, bEmptyAsNull);
}

void EmitCp1252StringConstant(CXCompileSession *pSession, const WCHAR *pszText, const CLeaf *pPosition)
{
    if (!pszText || !pszText[0]) {
        EmitNullOperand();
        return;
    }
    const int cb = WideCharToMultiByte(1252, 0, pszText, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0) {
        pSession->ReportError(MSG_CP1252_LOSS, POSITION_FORM_FULL, pPosition);
        return;
    }
    if (static_cast<DWORD>(cb) >= POOL_TEXT_LIMIT) {
        pSession->ReportError(MSG_TEXT_TOO_LONG, POSITION_FORM_NONE, nullptr);
        return;
    }
    char *pszBytes = static_cast<char *>(std::malloc(static_cast<size_t>(cb)));
    if (!pszBytes) {
        CodeGen_Fail("no memory for an 8-bit text");
        return;
    }
    BOOL bUsedDefault = FALSE;
    const int n = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, pszText, -1, pszBytes, cb, nullptr, &bUsedDefault);
    if (n != cb) {
        std::free(pszBytes);
        pSession->ReportError(MSG_CP1252_LOSS, POSITION_FORM_FULL, pPosition);
        return;
    }
    EmitPoolOperand(pSession, pszBytes, POOL_KIND_CP1252, static_cast<DWORD>(cb));
    std::free(pszBytes);
    if (bUsedDefault)
        pSession->ReportError(MSG_CP1252_LOSS, POSITION_FORM_FULL, pPosition);
}

void EmitStringConstant(CXCompileSession *pSession, const WCHAR *pszText, const CLeaf *pPosition)
{
    if (pSession->IsAnsiStringMode()) {
        EmitCodeByte(nullptr, OP_STRING8_MODE);
        EmitCp1252StringConstant(pSession, pszText, pPosition);
        return;
    }
    EmitCodeByte(nullptr, OP_STRING);
    StringOperand(pSession, pszText, 1);
}

void EmitAnsiStringConstant(CXCompileSession *pSession, const char *pszText)
{
    EmitCodeByte(nullptr, pSession->IsAnsiStringMode() ? OP_STRING8_MODE : OP_STRING8);
    if (!pszText || !pszText[0]) {
        EmitNullOperand();
        return;
    }
    const size_t cb = std::strlen(pszText) + 1;
    if (cb >= POOL_TEXT_LIMIT) {
        pSession->ReportError(MSG_TEXT_TOO_LONG, POSITION_FORM_NONE, nullptr);
        return;
    }
    EmitPoolOperand(pSession, pszText, POOL_KIND_CP1252, static_cast<DWORD>(cb));
}

namespace {

/* Every constant but a 32-bit integer (EmitConstantValue answers those itself). */
[[gnu::noinline]] void EmitOtherConstant(CXCompileSession *pSession, CXVmValue *pValue, const CLeaf *pPosition)
{
    if (!pValue || (pValue->wType & VMTYPE_NULL)) {
        EmitCodeByte(nullptr, OP_TYPED_LITERAL);
        EmitU16(LITERAL_NULL_TYPE);
        EmitU16(LITERAL_FORM_SCALAR);
        CodeBuffer_EmitFill(gpCodeBuffer, 0, LITERAL_SCALAR_BYTES);
        return;
    }
    const unsigned nCode = pValue->nCode();
    switch (nCode) {
    case VMTYPE_NONE:
        EmitCodeByte(nullptr, OP_NOTHING);
        return;
    case VMTYPE_VMOBJECT:
        EmitNumericLiteral(pValue);
        return;
    case VMTYPE_TEXT:
    case VMTYPE_OWNED_TEXT: {
        const WCHAR *pszText = nullptr;
        if (pValue->pOps->GetWideText(pValue, &pszText) >= 100) {
            CodeGen_Fail("text constant without its text");
            return;
        }
        EmitStringConstant(pSession, pszText, pPosition);
        return;
    }
    case VMTYPE_OWNED_TEXT8:
    case VMTYPE_TEXT8: {
        const char *pszText = nullptr;
        if (pValue->pOps->GetAnsiText(pValue, &pszText) >= 100) {
            CodeGen_Fail("8-bit text constant without its text");
            return;
        }
        EmitAnsiStringConstant(pSession, pszText);
        return;
    }
    case VMTYPE_BINARY:
        EmitBufferLiteral(pValue);
        return;
    case VMTYPE_DATE:
    case VMTYPE_TIME:
        if (!EmitDateTimeLiteral(pValue, nCode))
            CodeGen_Fail("date or time constant whose text the 8-bit form cannot hold", CODEGEN_FAIL_NO_FORM);
        return;
    default:
        if (!bScalarLiteralType(nCode) || !EmitScalarLiteral(pValue, static_cast<WORD>(pValue->wType & VMTYPE_MASK)))
            CodeGen_Fail("constant type without a literal form", CODEGEN_FAIL_NO_FORM);
        return;
    }
}

} // namespace

void EmitConstantValueGeneral(CXCompileSession *pSession, CXVmValue *pValue, const CLeaf *pPosition)
{
    /* A 32-bit integer the inline road left (a flagged one, or one at the end of the buffer's
     * room) in a small frame of its own: the other forms' switch and frame cost about as much
     * as its five bytes. */
    if (pValue && !(pValue->wType & VMTYPE_NULL) && pValue->nCode() == VMTYPE_INT32) {
        /* A plain one (every literal, every fold) is its payload's first word, read in place;
         * a flagged one asks its class. */
        DWORD dw = 0;
        if (pValue->wType == VMTYPE_INT32)
            std::memcpy(&dw, pValue->abPayload, sizeof(dw));
        else
            pValue->pOps->GetNative(pValue, &dw);
        /* Stored in place where there is room (the run built on the stack first cost as much). */
        if (BYTE *pb = pCodeBufferRoom(gpCodeBuffer, 5)) {
            pb[0] = OP_INT32;
            PutCodeU32(pb + 1, dw);
            return;
        }
        const BYTE ab[] = {OP_INT32, BYTE(dw), BYTE(dw >> 8), BYTE(dw >> 16), BYTE(dw >> 24)};
        CodeBuffer_EmitBytes(gpCodeBuffer, ab, sizeof(ab));
        return;
    }
    EmitOtherConstant(pSession, pValue, pPosition);
}

bool bEmittableConstantType(unsigned nCode)
{
    switch (nCode) {
    case VMTYPE_INT32: case 13: case VMTYPE_TEXT: case VMTYPE_OWNED_TEXT: case VMTYPE_TEXT8: case VMTYPE_OWNED_TEXT8:
    case VMTYPE_BINARY:
        return true;
    default:
        return bScalarLiteralType(nCode);
    }
}

void EmitBooleanConstant(CXCompileSession *pSession, int bTruth)
{
    CXVmValue value;
    CXVmValue::Init(&value);
    CXVmValue::SetBoolean(&value, bTruth);
    EmitConstantValue(pSession, &value, nullptr);
    CXVmValue::Clear(&value);
}

void EmitNormalisedString(CXCompileSession *pSession, const WCHAR *pszText)
{
    if (!pszText) {
        EmitNullOperand();
        return;
    }
    const int cchText = static_cast<int>(wcslen(pszText));
    if (cchText == 0) {
        EmitStringOperand(pSession, pszText, 0);
        return;
    }
    if (bEmitShortAsciiName(pSession, pszText, cchText))
        return;
    /* Sized from what the mapping answers: folding may lengthen a text (ß gives SS). */
    const int cchMapped = nMapString(3, nullptr, 0, pszText, cchText);
    if (cchMapped <= 0) {
        CodeGen_Fail("text service refused to normalise a name");
        return;
    }
    WCHAR *pszMapped = static_cast<WCHAR *>(std::calloc(static_cast<size_t>(cchMapped) + 1, sizeof(WCHAR)));
    if (!pszMapped) {
        CodeGen_Fail("no memory for a normalised name");
        return;
    }
    const int n = nMapString(3, pszMapped, cchMapped + 1, pszText, cchText);
    pszMapped[n > 0 && n <= cchMapped ? n : cchMapped] = 0;
    EmitStringOperand(pSession, pszMapped, 0);
    std::free(pszMapped);
}
