/*
 * Call and argument emission (see CallEmission.h).  Every call ends with its call-flags word,
 * which EmitCallFlags records as the session's last call unless the caller already knows the
 * result is tested.  Argument lists set CurrentArgumentIndex for the operand emitters and stop
 * at the argument that follows one whose operand used that index: such an operand consumes the
 * rest of the frame, so a further argument could never be reached.
 *
 * External references are found again through an index beside each list (the same records,
 * the same indexes), so that a unit with thousands of distinct calls is not quadratic; a call
 * by name met again is answered by the address of its step's shared text before the index.
 */
#include "codegen/CallEmission.h"

#include "analysis/ArgumentHelpers.h"
#include "session/CompileArena.h"
#include "analysis/NameResolution.h"
#include "analysis/PathComponent.h"
#include "session/CodeBufferOps.h"
#include "session/CompileSession.h"
#include "session/CompiledUnit.h"
#include "codegen/ConstantEmitter.h"
#include "codegen/ExpressionCompiler.h"
#include "session/HostClassPayload.h"
#include "codegen/Opcodes.h"
#include "codegen/PathEmission.h"
#include "codegen/ProbeTable.h"
#include "frontend/CompileContext.h"
#include "frontend/CompileMessageCreate.h"
#include "frontend/PlatformCheck.h"

#include "TextCore.h"
#include "vmcompiler.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

const WCHAR kszEmpty[] = u"";

/* Expression flags by parameter kind (the low byte of a parameter's type word). */
constexpr DWORD kArgumentFlagCount = 138;

struct STFlagRow {
    DWORD dwFlags;
    std::initializer_list<BYTE> kinds;
};

const STFlagRow kFlagRows[] = {
    {0x1, {15, 40, 41, 42, 43, 44, 45, 46, 50, 51, 52, 53, 54, 55, 57, 58, 60, 62, 64, 65, 66, 70, 71, 72, 73, 74,
           75, 76, 82, 83, 86, 87, 88, 89, 90, 92, 93, 94, 96, 99, 100, 103, 107, 108, 109, 111, 112, 113, 119,
           123, 124, 125, 132, 133, 137}},
    {0x11, {49}},
    {0x41, {85, 101, 114, 117, 120}},
    {0x4B, {38, 97}},
    {0x81, {47, 48, 56, 69, 84, 105, 106, 116, 118}},
    {0x209, {59, 67}},
    {0x249, {68, 95}},
    {0x1041, {39, 91, 102}},
    {0x2041, {63}},
    {0x8041, {115}},
    {0x80209, {98}},
    {0x400001, {61}},
};

struct STFlagTable {
    DWORD adw[kArgumentFlagCount] = {};
    STFlagTable()
    {
        for (const STFlagRow &row : kFlagRows)
            for (BYTE k : row.kinds)
                adw[k] = row.dwFlags;
    }
};

const STFlagTable gFlagTable;

/* The generic parameter (kind 132) by its sub-type. */
DWORD GenericParameterFlags(DWORD dwSubType)
{
    switch (dwSubType) {
    case 1: return 0x609;
    case 10: case 11: return 0x1;
    default: return 0;
    }
}

enum : DWORD { GENERIC_PARAMETER_KIND = 132 };

/* The syntax of a routine by index, or null outside its syntaxes. */
const STHostSyntax *Syntax(const STHostFunctionDesc *pRoutine, int nIndex)
{
    if (!pRoutine || !pRoutine->pSyntaxes || nIndex < 0 || nIndex >= pRoutine->nSyntaxes)
        return nullptr;
    return &pRoutine->pSyntaxes[nIndex];
}

/* The current language column of the compilation (English without a context). */
DWORD LanguageColumn(const CXCompileSession *pSession)
{
    const DWORD n = pSession->pContext ? pSession->pContext->m_dwLanguageColumn : 1;
    return n < 3 ? n : 1;
}

const STPositionRecord *StepPosition(const STPathComponent *pStep)
{
    return reinterpret_cast<const STPositionRecord *>(pStep->stPosition);
}

const WCHAR *TextOrEmpty(const WCHAR *psz)
{
    return psz ? psz : kszEmpty;
}

/* The name of the class a by-name overload belongs to (the empty text when it has none). */
const WCHAR *ClassDescriptorName(const CXTypeDesc &desc)
{
    if (!CXTypeDesc::bCountedKind(desc.wKind) || !desc.payload)
        return kszEmpty;
    CXTypePayload *pPayload = desc.pPayload();
    if (auto *pHost = dynamic_cast<CXHostClassPayload *>(pPayload))
        return pHost->HostClass() ? TextOrEmpty(pHost->HostClass()->GetName()) : kszEmpty;
    if (auto *pUnit = dynamic_cast<CXCompiledUnit *>(pPayload))
        return TextOrEmpty(pUnit->pszName);
    return kszEmpty;
}

/* A by-name record's index and the record it stood for when indexed: a list changed behind
 * the index (another record at that index) is never taken for it. */
struct STNamedIndex {
    DWORD nIndex;
    const STExternalRef *pRecord;
};

/* The by-name records' index: {scope, folded name} keys in a probe table, their units kept in
 * key blocks.  Nearly every late-bound call looks its name up here, so a lookup is one hash over
 * the folded key and one probe run, with no heap block per key. */
class CXNamedRefIndex {
public:
    static constexpr uint32_t HASH_START = 2166136261u;
    /* One more unit of a key's hash (FNV-1a over its units). */
    static uint32_t HashStep(uint32_t h, char16_t c) { return (h ^ uint32_t(c)) * 16777619u; }
    static uint32_t Hash(std::u16string_view key)
    {
        uint32_t h = HASH_START;
        for (char16_t c : key)
            h = HashStep(h, c);
        return h;
    }
    STNamedIndex *Find(std::u16string_view key, uint32_t nHash)
    {
        return m_Table.Find(STTextKey{key.data(), uint32_t(key.size()), nHash}, nHash);
    }
    /* The key's value becomes this one (added when absent). */
    void Assign(std::u16string_view key, uint32_t nHash, const STNamedIndex &value)
    {
        if (STNamedIndex *pValue = Find(key, nHash)) {
            *pValue = value;
            return;
        }
        Add(key, nHash, value);
    }
    /* Adds the key unless it is there already (the first record of a key keeps it). */
    void Emplace(std::u16string_view key, uint32_t nHash, const STNamedIndex &value)
    {
        if (!Find(key, nHash))
            Add(key, nHash, value);
    }
    void Clear()
    {
        m_Table.Clear();
        m_Keys.Reset();
    }

private:
    void Add(std::u16string_view key, uint32_t nHash, const STNamedIndex &value)
    {
        const std::u16string_view kept = m_Keys.Keep(key);
        m_Table.Add(STTextKey{kept.data(), uint32_t(kept.size()), nHash}, nHash, value);
    }
    CXProbeTable<STTextKey, STNamedIndex> m_Table;
    CXKeyBlocks m_Keys;
};

/* A by-name answer remembered by the address of the text it was asked for.  The step of a name
 * left to the machine carries a text shared by every step of that name, so a call met again asks
 * with the same address: its record is found without folding and hashing the name again.  The
 * address is only a hint (a text may be freed and its block reused for another name): an answer
 * stands only for the same scope, its record still at its index, and the record's name in the
 * very units asked, which fold to the key that found it. */
struct STTextAnswer {
    const WCHAR *pszText;
    DWORD dwScope;
    DWORD nIndex;
    const STExternalRef *pRecord;
};

/* Room for the few hundred names a unit calls by name, few of them sharing a slot. */
enum : size_t { TEXT_ANSWER_SLOTS = 2048 };

/* The index of the external-reference lookups: by numbers and by {scope, folded name}, and in
 * front of the latter the answers by text address (cleared with it). */
struct STExternalIndex {
    CXCompileSession *pOwner = nullptr;
    DWORD nRecords = 0;
    std::unordered_map<uint64_t, std::unordered_map<DWORD, DWORD>> byNumbers;
    CXNamedRefIndex byName;
    std::u16string scratch; /* a long or non-ASCII key being looked up (kept: no allocation per lookup) */
    STTextAnswer aByText[TEXT_ANSWER_SLOTS] = {};
};

/* The slot of a text address: heap blocks lie 16 or more bytes apart, so the address is mixed
 * before its high bits are taken. */
inline STTextAnswer &TextAnswerSlot(STExternalIndex &index, const WCHAR *pszText)
{
    const uint64_t h = uint64_t(reinterpret_cast<UINT_PTR>(pszText)) * 0x9E3779B97F4A7C15ull;
    return index.aByText[h >> 53];
}
static_assert(TEXT_ANSWER_SLOTS == size_t(1) << (64 - 53), "the slot is the mixed address's top bits");

/* Whether two texts hold the same units. */
inline bool bSameUnits(const WCHAR *a, const WCHAR *b)
{
    if (!a || !b)
        return false;
    for (; *a == *b; ++a, ++b)
        if (!*a)
            return true;
    return false;
}

STExternalIndex gIndex;

/* The text as names are compared (case and accents folded).  Plain ASCII names, nearly all of
 * them, fold to their upper case, as the text service folds them; other texts go through the
 * text service, and stay as written when it cannot fold them, so that equal spellings still
 * meet. */
std::u16string NormalisedName(const WCHAR *pszName)
{
    std::u16string folded;
    const WCHAR *p = pszName;
    for (; *p && *p < 0x80; ++p)
        folded += char16_t(*p >= u'a' && *p <= u'z' ? *p - (u'a' - u'A') : *p);
    if (!*p)
        return folded;
    const int cch = int(wcslen(pszName));
    const int cchMapped = nMapString(3, nullptr, 0, pszName, cch);
    if (cchMapped <= 0)
        return std::u16string(pszName, pszName + cch);
    folded.assign(size_t(cchMapped), u'\0');
    if (nMapString(3, folded.data(), cchMapped, pszName, cch) <= 0)
        return std::u16string(pszName, pszName + cch);
    return folded;
}

std::u16string FoldedKey(DWORD dwScope, const WCHAR *pszName)
{
    std::u16string key(2, u'\0');
    key[0] = char16_t(dwScope & 0xFFFF);
    key[1] = char16_t(dwScope >> 16);
    for (const WCHAR *p = pszName; *p; ++p)
        key += char16_t(*p);
    return key;
}

enum : size_t { SHORT_KEY_UNITS = 64 };

/* FoldedKey(dwScope, NormalisedName(pszName)) and its hash (*pnHash): a plain ASCII name that
 * fits is folded and hashed in one pass into aShort, any other folded into key, then hashed. */
std::u16string_view MakeFoldedKey(WCHAR (&aShort)[SHORT_KEY_UNITS], std::u16string &key, DWORD dwScope,
                                  const WCHAR *pszName, uint32_t *pnHash)
{
    aShort[0] = WCHAR(dwScope & 0xFFFF);
    aShort[1] = WCHAR(dwScope >> 16);
    uint32_t h = CXNamedRefIndex::HashStep(CXNamedRefIndex::HASH_START, aShort[0]);
    h = CXNamedRefIndex::HashStep(h, aShort[1]);
    size_t n = 2;
    const WCHAR *p = pszName;
    for (; n < SHORT_KEY_UNITS; ++p) {
        const WCHAR w = *p;
        if (WCHAR(w - 1) >= 0x7F) /* the end, or a unit past plain ASCII */
            break;
        const WCHAR c = WCHAR(WCHAR(w - u'a') < 26 ? w - (u'a' - u'A') : w);
        aShort[n++] = c;
        h = CXNamedRefIndex::HashStep(h, c);
    }
    if (!*p) {
        *pnHash = h;
        return std::u16string_view(aShort, n);
    }
    key = FoldedKey(dwScope, NormalisedName(pszName).c_str()); /* up to its first 0 */
    *pnHash = CXNamedRefIndex::Hash(key);
    return key;
}

STExternalRef *ExternalRefAt(CXCompileSession *pSession, int i)
{
    return SessionItem<STExternalRef>(pSession->ExternalRefs, i);
}

bool bSameByNumbers(const STExternalRef *pRef, DWORD dwNumber1, DWORD dwNumber2, DWORD dwClass)
{
    return pRef && pRef->dwKind == 0 && pRef->dwWord1 == dwClass && pRef->dwWord2 == dwNumber1 &&
           pRef->dwWord3 == dwNumber2;
}

uint64_t NumbersKey(DWORD dwNumber1, DWORD dwNumber2)
{
    return uint64_t(dwNumber1) << 32 | dwNumber2;
}

/* Appends a record the list then owns; its index, or -1 when the heap refuses (the unit fails
 * then, and nothing half-made stays in the list). */
int AppendExternalRef(CXCompileSession *pSession, const STExternalRef &ref)
{
    auto *pRef = static_cast<STExternalRef *>(calloc(1, sizeof(STExternalRef)));
    if (!pRef) {
        free(ref.pszText1);
        free(ref.pszText2);
        CodeGen_Fail("no memory for an external reference");
        return -1;
    }
    *pRef = ref;
    const int nIndex = pSession->ExternalRefs.GetCount();
    if (!pSession->ExternalRefs.AppendPtr(pRef)) {
        free(pRef->pszText1);
        free(pRef->pszText2);
        free(pRef);
        CodeGen_Fail("no memory for an external reference");
        return -1;
    }
    return nIndex;
}

/* A heap copy of a text, or null for null; *pbFailed when the heap refused. */
WCHAR *CopyText(const WCHAR *psz, bool *pbFailed)
{
    if (!psz)
        return nullptr;
    WCHAR *pCopy = CXPathComponentList::DuplicateText(psz);
    if (!pCopy)
        *pbFailed = true;
    return pCopy;
}

/* The index rebuilt from the session's list (out of line: nearly every lookup finds it
 * current). */
[[gnu::noinline]] STExternalIndex &RebuildExternalIndex(CXCompileSession *pSession)
{
    STExternalIndex &index = gIndex;
    const DWORD nCount = DWORD(pSession->ExternalRefs.GetCount());
    index.byNumbers.clear();
    index.byName.Clear();
    std::fill(std::begin(index.aByText), std::end(index.aByText), STTextAnswer{});
    index.pOwner = pSession;
    index.nRecords = nCount;
    for (DWORD i = 0; i < nCount; ++i) {
        const STExternalRef *pRef = ExternalRefAt(pSession, int(i));
        if (!pRef)
            continue;
        if (pRef->dwKind == 0 && pRef->dwWord1 != 0xFFFFFFFF)
            index.byNumbers[NumbersKey(pRef->dwWord2, pRef->dwWord3)].emplace(pRef->dwWord1, i);
        else if (pRef->pszText1) {
            const std::u16string key = FoldedKey(pRef->dwKind, NormalisedName(pRef->pszText1).c_str());
            index.byName.Emplace(key, CXNamedRefIndex::Hash(key), STNamedIndex{i, pRef});
        }
    }
    return index;
}

/* The index describes the session's list as it stands: rebuilt when the list is another one
 * or changed behind it (the writer empties it at the end of every unit). */
inline STExternalIndex &ExternalIndex(CXCompileSession *pSession)
{
    STExternalIndex &index = gIndex;
    if (index.pOwner == pSession && index.nRecords == DWORD(pSession->ExternalRefs.GetCount()))
        return index;
    return RebuildExternalIndex(pSession);
}

/* Whether a remembered answer stands for the text at this address in the scope (STTextAnswer). */
[[gnu::always_inline]] inline bool bAnswers(CXCompileSession *pSession, const STTextAnswer &answer, DWORD dwScope,
                                            const WCHAR *pszName)
{
    return answer.pszText == pszName && answer.dwScope == dwScope &&
           int(answer.nIndex) < pSession->ExternalRefs.GetCount() &&
           ExternalRefAt(pSession, int(answer.nIndex)) == answer.pRecord && bSameUnits(answer.pRecord->pszText1, pszName);
}

} // namespace

/* ---- Argument flags ----------------------------------------------------------------------------- */

DWORD ArgumentFlagsByType(DWORD dwTypeWord)
{
    const WORD wType = WORD(dwTypeWord & 0xFFFF);
    if (wType == GENERIC_PARAMETER_KIND)
        return GenericParameterFlags(dwTypeWord >> 16);
    const DWORD nKind = wType & 0xFF;
    return nKind < kArgumentFlagCount ? gFlagTable.adw[nKind] : 0;
}

/* ---- Argument lists ----------------------------------------------------------------------------- */

namespace {

[[gnu::always_inline]] inline DWORD ArgumentFlags(const DWORD *pdwDescriptors, int nDescriptors, int nIndex,
                                                  BOOL bByValue)
{
    const bool bDescribed = pdwDescriptors && (nDescriptors < 0 ? false : nIndex < nDescriptors);
    if (!bDescribed)
        return CEF_REFERENCE;
    const DWORD dwType = pdwDescriptors[nIndex];
    DWORD dwFlags = ArgumentFlagsByType(dwType);
    if ((dwType & 0x4000) || !bByValue)
        dwFlags |= CEF_REFERENCE;
    return dwFlags;
}

const CLeaf *ArgumentPosition(const CNod *pNode)
{
    for (const CNod *p = pNode; p; p = p->pChild1)
        if (p->pLeaf)
            return p->pLeaf;
    return nullptr;
}

/* The arguments of the chain, each compiled with its flags; answers how many.  The session's
 * ArgumentIndexUsed is left as the last argument set it, for the caller's count.  A constant
 * integer, most arguments, reads neither its flags nor the argument index: it is written first. */
[[gnu::always_inline]] inline int CompileArguments(CXCompileSession *pSession, CNod *pChain, const DWORD *pdwDescriptors,
                                                   int nDescriptors, BOOL bByValue)
{
    pSession->ArgumentIndexUsed = 0;
    int nIndex = 0;
    for (CNod *pLink = pChain; pLink && pLink->pChild1; pLink = pLink->pChild2) {
        CNod *pArgument = pLink->pChild1;
        if (pSession->ArgumentIndexUsed) {
            pSession->ReportError(MSG_ARGUMENT_AFTER_INDEX_USE, POSITION_FORM_FULL, ArgumentPosition(pArgument));
            break;
        }
        if (!bCompileInt32Constant(pSession, pArgument)) {
            const DWORD dwFlags = ArgumentFlags(pdwDescriptors, nDescriptors, nIndex, bByValue);
            const int nSaved = pSession->CurrentArgumentIndex;
            pSession->CurrentArgumentIndex = nIndex;
            CompileExpression(pSession, pArgument, dwFlags);
            pSession->CurrentArgumentIndex = nSaved;
        }
        ++nIndex;
    }
    return nIndex;
}

/* EmitArgumentList's work, inline in the two call forms that pass their descriptions as
 * constants (a routine's parameters by value, a late-bound call's none), which every call
 * statement takes. */
[[gnu::always_inline]] inline WORD EmitArguments(CXCompileSession *pSession, CNod *pChain, const DWORD *pdwDescriptors,
                                                 int nDescriptors, BOOL bByValue, BOOL bEmitCount)
{
    const int nIndex = CompileArguments(pSession, pChain, pdwDescriptors, nDescriptors, bByValue);
    if (bEmitCount && !pSession->ArgumentIndexUsed) {
        const BYTE abCount[] = {OP_INT32, BYTE(nIndex), BYTE(nIndex >> 8), BYTE(nIndex >> 16), BYTE(nIndex >> 24)};
        EmitCodeRun(abCount);
    }
    pSession->ArgumentIndexUsed = 0;
    return WORD(nIndex);
}

} // namespace

WORD EmitArgumentList(CXCompileSession *pSession, CNod *pChain, const DWORD *pdwDescriptors, int nDescriptors,
                      BOOL bByValue, BOOL bEmitCount)
{
    return EmitArguments(pSession, pChain, pdwDescriptors, nDescriptors, bByValue, bEmitCount);
}

WORD EmitCallWithArguments(CXCompileSession *pSession, CNod *pChain)
{
    EmitCodeByte(&pSession->pHostContext, OP_NOTHING);
    return EmitArguments(pSession, pChain, nullptr, -1, FALSE, TRUE);
}

WORD EmitDescribedCallArguments(CXCompileSession *pSession, CNod *pChain)
{
    std::vector<CXTypeDesc> types(ARGUMENT_DESCRIPTOR_LIMIT, CXTypeDesc{0, 0});
    std::vector<DWORD> words(ARGUMENT_DESCRIPTOR_LIMIT, 0);
    int nCount = 0;
    BuildArgumentDescriptors(pSession, pChain, types.data(), words.data(), &nCount, 0);
    for (int i = 0; i < nCount; ++i)
        CXTypeDesc::Release(&types[i]);
    return EmitCallWithArguments(pSession, pChain);
}

namespace {

/* The parameter type words of a routine step's chosen overload (its syntax when none was
 * chosen), the count word skipped; none when the routine describes no types. */
struct STStepParameters {
    const DWORD *pdwTypes = nullptr;
    int nCount = 0;
};

[[gnu::always_inline]] inline STStepParameters StepParameters(const STPathComponent *pStep)
{
    const int nOverload = pStep->nValue == 255 ? int(pStep->nFlags) : pStep->nValue;
    const STHostSyntax *pSyntax = Syntax(static_cast<const STHostFunctionDesc *>(pStep->pTarget), nOverload);
    STStepParameters parameters;
    if (!pSyntax || !pSyntax->pdwTypes)
        return parameters;
    parameters.pdwTypes = pSyntax->pdwTypes + 1;
    parameters.nCount = pSyntax->bFlags & HOST_SYNTAX_COUNT_MASK;
    return parameters;
}

/* EmitRoutineArguments's work, inline in it and in EmitHostCall. */
[[gnu::always_inline]] inline WORD RoutineArguments(CXCompileSession *pSession, CXPathComponentList *pList,
                                                    CNod *pChain)
{
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    if (!pStep)
        return 0;
    const STStepParameters parameters = StepParameters(pStep);

    EmitCodeByte(&pSession->pHostContext, OP_NOTHING);
    void *pSaved = pSession->CurrentCallList;
    pSession->CurrentCallList = pList;
    const WORD nCount = EmitArguments(pSession, pChain, parameters.pdwTypes, parameters.nCount, TRUE, TRUE);
    pSession->CurrentCallList = pSaved;
    return nCount;
}

} // namespace

WORD EmitRoutineArguments(CXCompileSession *pSession, CXPathComponentList *pList, CNod *pChain)
{
    return RoutineArguments(pSession, pList, pChain);
}

/* ---- Call-flags word ---------------------------------------------------------------------------- */

namespace {

/* The call-flags word's value as written (marked tested under CEF_MARK_CALL_TESTED). */
DWORD CallFlagsWord(DWORD dwValue, DWORD dwFlags)
{
    return (dwFlags & CEF_MARK_CALL_TESTED) ? dwValue | CALL_FLAG_TESTED_FALSE : dwValue;
}

/* The session's last-call record for a call-flags word written at nOffset: the call of a word
 * marked tested is not recorded (a later comparison has nothing to mark). */
void RecordCallFlags(CXCompileSession *pSession, DWORD dwValue, DWORD dwFlags, DWORD nOffset)
{
    if (dwFlags & CEF_MARK_CALL_TESTED) {
        pSession->nCallCountdown = 0;
        return;
    }
    pSession->nCallCountdown = 2;
    pSession->nCallFlagsValue = dwValue;
    pSession->nCallFlagsOffset = nOffset;
}

/* EmitCallFlags's work, inline in a routine call's emission, which every call statement takes. */
[[gnu::always_inline]] inline void WriteCallFlags(CXCompileSession *pSession, DWORD dwValue, DWORD dwFlags)
{
    RecordCallFlags(pSession, dwValue, dwFlags, gpCodeBuffer->nUsed);
    CodeBuffer_EmitU32(gpCodeBuffer, CallFlagsWord(dwValue, dwFlags));
}

} // namespace

void EmitCallFlags(CXCompileSession *pSession, DWORD dwValue, DWORD dwFlags)
{
    WriteCallFlags(pSession, dwValue, dwFlags);
}

/* ---- Routine calls ------------------------------------------------------------------------------ */

namespace {

/* EmitMethodCall's work, inline in it and in EmitHostCall. */
[[gnu::always_inline]] inline void MethodCall(CXCompileSession *pSession, const STHostFunctionDesc *pRoutine,
                                              int nOverload, BOOL bDynamic, DWORD dwFlags)
{
    if (!pRoutine) {
        CodeGen_Fail("a routine call without its routine");
        return;
    }
    void *pw = &pSession->pHostContext;
    const STHostSyntax *pSyntax = nOverload == 255 ? nullptr : Syntax(pRoutine, nOverload);
    if (pSyntax && (pSyntax->bCallFlags & HOST_SYNTAX_BY_NAME)) {
        const WORD wClass = pSyntax->pdwTypes ? WORD(pSyntax->pdwTypes[1] & 0xFFFF) : 0;
        CXTypeDesc desc = {0, 0};
        pSession->GetHostClassDescriptor(&desc, pRoutine->bFamily, wClass);
        EmitCodeByte(pw, OP_CLASS);
        EmitCodeByte(pw, CLASS_OVERLOAD_BY_NAME);
        EmitStringOperand(pSession, ClassDescriptorName(desc), 0);
        EmitCodeByte(pw, pRoutine->bFamily);
        EmitCodeWord(pw, pRoutine->wNumber);
        EmitCodeByte(pw, BYTE(nOverload));
        EmitCallFlags(pSession, bDynamic ? 2 : 0, dwFlags);
        CXTypeDesc::Release(&desc);
        return;
    }
    /* The instruction and its call-flags word (value 0) in one run where the buffer has room. */
    const DWORD dwWord = CallFlagsWord(0, dwFlags);
    const BYTE abCall[] = {OP_CALL_ROUTINE,
                           pRoutine->bFamily,
                           BYTE(pRoutine->wNumber),
                           BYTE(pRoutine->wNumber >> 8),
                           BYTE(nOverload),
                           BYTE(pSession->ScopeCallByte(bDynamic)),
                           BYTE(dwWord),
                           BYTE(dwWord >> 8),
                           BYTE(dwWord >> 16),
                           BYTE(dwWord >> 24)};
    if (BYTE *pb = pCodeBufferRoom(gpCodeBuffer, sizeof(abCall))) {
        std::memcpy(pb, abCall, sizeof(abCall));
        RecordCallFlags(pSession, 0, dwFlags, gpCodeBuffer->nUsed - 4);
        return;
    }
    const BYTE abInstruction[] = {abCall[0], abCall[1], abCall[2], abCall[3], abCall[4], abCall[5]};
    EmitCodeRun(abInstruction);
    WriteCallFlags(pSession, 0, dwFlags);
}

} // namespace

void EmitMethodCall(CXCompileSession *pSession, const STHostFunctionDesc *pRoutine, int nOverload, BOOL bDynamic,
                    DWORD dwFlags)
{
    MethodCall(pSession, pRoutine, nOverload, bDynamic, dwFlags);
}

void EmitHostCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    RoutineArguments(pSession, pList, static_cast<CNod *>(pList->Current()->pOperand));
    /* The step as the code pass reads it, after the arguments. */
    const STPathComponent *pStep = pList->Current();
    MethodCall(pSession, static_cast<const STHostFunctionDesc *>(pStep->pTarget), pStep->nValue & 0xFF,
               (pList->nListFlags & LIST_FLAG_WRITE) == 0, dwFlags);
}

void EmitRoutineCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    STPathComponent *pStep = pList ? pList->Current() : nullptr;
    if (!pStep)
        return;
    const auto *pRoutine = static_cast<const STHostFunctionDesc *>(pStep->pTarget);
    const auto *pRecord = reinterpret_cast<const STHostFunctionRecord *>(pStep->nMark);
    const WCHAR *pszName = pRecord ? pRecord->apszName[LanguageColumn(pSession)] : pStep->pszName;

    if (pRecord && pSession->pContext && !bAvailableEverywhere(pRecord->adwAvailability[0])) {
        const STPlatformSettings settings = {pSession->pContext, 0, TargetPlatformNumber(pSession), 0, 0, nullptr};
        IXCompileMessage *pMessage = nullptr;
        const int nLevel = CheckElementPlatform(&settings, 0, 0, 0, 0, pRecord->adwAvailability[0],
                                                pRecord->adwAvailability[1], pSession->nPlatformWord,
                                                TextOrEmpty(pszName), StepPosition(pStep), &pMessage);
        if (pMessage && nLevel >= PLATFORM_ERROR) {
            pSession->AddPreparedMessage(pMessage);
            pMessage->Release();
            return;
        }
        if (pMessage) {
            AddPendingItem(pList, pMessage);
            pMessage->Release();
        }
    }

    int nOverload = -1;
    for (int i = 0; pRoutine && pRoutine->pSyntaxes && i < pRoutine->nSyntaxes; ++i) {
        if ((pRoutine->pSyntaxes[i].bFlags & HOST_SYNTAX_COUNT_MASK) == 0) {
            nOverload = i;
            break;
        }
    }
    if (nOverload < 0)
        return;
    void *pw = &pSession->pHostContext;
    EmitCodeByte(pw, OP_NOTHING);
    EmitCodeByte(pw, OP_INT32);
    CodeBuffer_EmitU32(gpCodeBuffer, 0);
    EmitMethodCall(pSession, pRoutine, nOverload, (pList->nListFlags & LIST_FLAG_WRITE) == 0, dwFlags);

    pSession->CheckHostRoutine(TextOrEmpty(pszName), pRoutine->bFamily, pRoutine->wNumber, 0, StepPosition(pStep));
}

/* ---- Other call steps --------------------------------------------------------------------------- */

namespace {

/* FindOrAddExternalRefByName for a step's name, its answer by the text's address taken here
 * (nearly every call by name is one met before): no frame of the lookup made for it. */
[[gnu::always_inline]] inline DWORD StepExternalRef(CXCompileSession *pSession, DWORD dwScope, const WCHAR *pszName)
{
    STExternalIndex &index = gIndex;
    if (index.pOwner == pSession && index.nRecords == DWORD(pSession->ExternalRefs.GetCount())) {
        const STTextAnswer &answer = TextAnswerSlot(index, pszName);
        if (bAnswers(pSession, answer, dwScope, pszName))
            return answer.nIndex;
    }
    return FindOrAddExternalRefByName(pSession, dwScope, pszName);
}

} // namespace

void EmitNamedExternalCall(CXCompileSession *pSession, const STPathComponent *pStep, DWORD dwFlags)
{
    const DWORD dwScope = pStep->nKind == 147 ? pSession->ScopeNamedExternal147(BOOL(pStep->nFlags))
                                              : pSession->ScopeNamedExternal(BOOL(pStep->nFlags));
    EmitCodeByte(&pSession->pHostContext, OP_EXTERNAL_CALL);
    CodeBuffer_EmitU32(gpCodeBuffer, StepExternalRef(pSession, dwScope, TextOrEmpty(pStep->pszName)));
    WriteCallFlags(pSession, 0, dwFlags);
}

namespace {

/* EmitLoneNamedExternalCall's work, inline in it and in a lone call's emission.  The step is read
 * before the arguments: they compile from lists of their own and leave it as it was. */
[[gnu::always_inline]] inline void LoneNamedExternalCall(CXCompileSession *pSession, const STPathComponent *pStep,
                                                         CNod *pChain, DWORD dwFlags)
{
    EmitCodeByte(&pSession->pHostContext, OP_NOTHING);
    const int nCount = CompileArguments(pSession, pChain, nullptr, -1, FALSE);
    const bool bCounted = !pSession->ArgumentIndexUsed;
    pSession->ArgumentIndexUsed = 0;
    const DWORD dwScope = pStep->nKind == 147 ? pSession->ScopeNamedExternal147(BOOL(pStep->nFlags))
                                              : pSession->ScopeNamedExternal(BOOL(pStep->nFlags));
    BYTE *pb = bCounted ? pCodeBufferRoom(gpCodeBuffer, 6) : nullptr;
    if (pb) {
        pb[0] = OP_INT32;
        PutCodeU32(pb + 1, DWORD(nCount));
        pb[5] = OP_EXTERNAL_CALL;
    } else if (bCounted) {
        const BYTE abCountAndCall[] = {OP_INT32,          BYTE(nCount),       BYTE(nCount >> 8),
                                       BYTE(nCount >> 16), BYTE(nCount >> 24), OP_EXTERNAL_CALL};
        CodeBuffer_EmitBytes(gpCodeBuffer, abCountAndCall, sizeof(abCountAndCall));
    } else {
        EmitCodeByte(&pSession->pHostContext, OP_EXTERNAL_CALL);
    }
    /* The reference is looked up once the opcode is written, as EmitNamedExternalCall does: a
     * refused record fails the buffer before its operand. */
    const DWORD nIndex = StepExternalRef(pSession, dwScope, TextOrEmpty(pStep->pszName));
    if ((pb = pCodeBufferRoom(gpCodeBuffer, 8)) != nullptr) {
        PutCodeU32(pb, nIndex);
        PutCodeU32(pb + 4, CallFlagsWord(0, dwFlags));
        RecordCallFlags(pSession, 0, dwFlags, gpCodeBuffer->nUsed - 4);
        return;
    }
    CodeBuffer_EmitU32(gpCodeBuffer, nIndex);
    WriteCallFlags(pSession, 0, dwFlags);
}

} // namespace

void EmitLoneNamedExternalCall(CXCompileSession *pSession, CXPathComponentList *pList, CNod *pChain, DWORD dwFlags)
{
    LoneNamedExternalCall(pSession, pList->Current(), pChain, dwFlags);
}

namespace {

/* A lone routine call's frame and call, as HostCall writes them.  The usual call (the step chose
 * one of the routine's syntaxes, called by its number) is written here from the syntax read once,
 * before the arguments: they compile from lists of their own and leave the statement's step as
 * it was, so HostCall's second reading would find the same routine and syntax.  Any other step
 * (no routine or no syntax chosen, a call through the class) takes HostCall. */
[[gnu::always_inline]] inline void LoneHostCall(CXCompileSession *pSession, CXPathComponentList *pList,
                                                const STPathComponent *pStep, DWORD dwFlags)
{
    const auto *pRoutine = static_cast<const STHostFunctionDesc *>(pStep->pTarget);
    const STHostSyntax *pSyntax = Syntax(pRoutine, pStep->nValue);
    if (!pSyntax || (pSyntax->bCallFlags & HOST_SYNTAX_BY_NAME)) {
        EmitHostCall(pSession, pList, dwFlags);
        return;
    }
    const BYTE bCalled = BYTE(pStep->nValue);
    const DWORD *pdwTypes = pSyntax->pdwTypes ? pSyntax->pdwTypes + 1 : nullptr;
    const int nTypes = pdwTypes ? pSyntax->bFlags & HOST_SYNTAX_COUNT_MASK : 0;

    EmitCodeByte(&pSession->pHostContext, OP_NOTHING);
    void *pSaved = pSession->CurrentCallList;
    pSession->CurrentCallList = pList;
    const int nCount = CompileArguments(pSession, static_cast<CNod *>(pStep->pOperand), pdwTypes, nTypes, TRUE);
    pSession->CurrentCallList = pSaved;
    const bool bCounted = !pSession->ArgumentIndexUsed;
    pSession->ArgumentIndexUsed = 0;

    const BOOL bDynamic = (pList->nListFlags & LIST_FLAG_WRITE) == 0;
    if (!bCounted) {
        EmitMethodCall(pSession, pRoutine, bCalled, bDynamic, dwFlags);
        return;
    }
    const BYTE bScope = BYTE(pSession->ScopeCallByte(bDynamic));
    if (BYTE *pb = pCodeBufferRoom(gpCodeBuffer, 15)) {
        pb[0] = OP_INT32;
        PutCodeU32(pb + 1, DWORD(nCount));
        pb[5] = OP_CALL_ROUTINE;
        pb[6] = pRoutine->bFamily;
        PutCodeU16(pb + 7, pRoutine->wNumber);
        pb[9] = bCalled;
        pb[10] = bScope;
        PutCodeU32(pb + 11, CallFlagsWord(0, dwFlags));
        RecordCallFlags(pSession, 0, dwFlags, gpCodeBuffer->nUsed - 4);
        return;
    }
    const BYTE abCount[] = {OP_INT32, BYTE(nCount), BYTE(nCount >> 8), BYTE(nCount >> 16), BYTE(nCount >> 24)};
    EmitCodeRun(abCount);
    EmitMethodCall(pSession, pRoutine, bCalled, bDynamic, dwFlags);
}

} // namespace

/* bEmitLoneCall (PathEmission.h): here, so that the call's emission is not a second call. */
bool bEmitLoneCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    if (pList->Count() != 1)
        return false;
    STPathComponent *pStep = pList->At(0);
    CNod *pArguments = static_cast<CNod *>(pStep->pOperand);
    switch (pStep->nKind) {
    case PC_HOST_CALL:
        if (bMayLeaveEarly(pStep))
            return false;
        pList->nCurrent = 0;
        EmitArgumentCountPrefix(pArguments);
        LoneHostCall(pSession, pList, pStep, dwFlags);
        break;
    case PC_LATE_BOUND_CALL: case 81:
        pList->nCurrent = 0;
        LoneNamedExternalCall(pSession, pStep, pArguments, dwFlags);
        break;
    default:
        return false;
    }
    pList->nCurrent = 0;
    return true;
}

void EmitNamedCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    if (!pStep)
        return;
    EmitCodeByte(&pSession->pHostContext, OP_CALL_MEMBER_BY_NAME);
    EmitStringOperand(pSession, TextOrEmpty(pStep->pszName), 0);
    CodeBuffer_EmitU32(gpCodeBuffer, pStep->nFlags & 1);
    EmitCallFlags(pSession, pStep->nFlags & 2, dwFlags);
}

void EmitScopedNameCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    if (!pStep)
        return;
    const BOOL bAsk = (pList->nListFlags & LIST_FLAG_WRITE) == 0 || dwFlags != 0;
    EmitCodeByte(&pSession->pHostContext, OP_ITEM);
    EmitCodeByte(&pSession->pHostContext, BYTE(pSession->ScopeCallOperand(bAsk)));
    EmitStringOperand(pSession, TextOrEmpty(pStep->pszName), 0);
}

void EmitValueMethodCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    if (!pStep || !pStep->pTarget)
        return;
    auto *pClass = dynamic_cast<CXCompiledUnit *>(static_cast<CXTypePayload *>(pStep->pTarget));
    if (!pClass || !(pClass->nUnitFlags & HOST_UNIT_CALLED_BY_NAME))
        return;
    void *pw = &pSession->pHostContext;
    EmitCodeByte(pw, OP_CLASS);
    EmitCodeByte(pw, CLASS_METHOD_BY_NAME);
    EmitStringOperand(pSession, TextOrEmpty(pClass->pszName), 0);
    EmitCallFlags(pSession, pStep->nFlags & 2, dwFlags);
    EmitCodeByte(pw, 0);
}

void EmitStaticMethodCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    const auto *pMethod = pStep ? dynamic_cast<const STUnitMethod *>(static_cast<STUnitMember *>(pStep->pTarget))
                                : nullptr;
    if (!pMethod) {
        CodeGen_Fail("a class method call without its method");
        return;
    }
    EmitCodeByte(&pSession->pHostContext, OP_CLASS_METHOD_CALL);
    CodeBuffer_EmitU32Pair(gpCodeBuffer, pMethod->dwId1, pMethod->dwId2);
    CodeBuffer_EmitU32(gpCodeBuffer, 0xFFFFFFFF);
    EmitCallFlags(pSession, (pStep->nFlags & 2) + 64, dwFlags);
}

namespace {

/* Whether a target layout places a method at its base offset (layouts 2, 4 and 5 at 0). */
bool bLayoutUsesOffset(int nLayout)
{
    return nLayout != 2 && nLayout != 4 && nLayout != 5;
}

enum : BYTE { METHOD_ACCESS_BY_NAME = 0x80, METHOD_LAYOUT_COUNT = 8 };

} // namespace

void EmitInstanceMethodCall(CXCompileSession *pSession, CXPathComponentList *pList, DWORD dwFlags)
{
    const STPathComponent *pStep = pList ? pList->Current() : nullptr;
    const auto *pMethod = pStep ? dynamic_cast<const STUnitMethod *>(static_cast<STUnitMember *>(pStep->pTarget))
                                : nullptr;
    if (!pMethod) {
        CodeGen_Fail("a class method call without its method");
        return;
    }
    void *pw = &pSession->pHostContext;
    if (pMethod->bAccess & METHOD_ACCESS_BY_NAME) {
        EmitCodeByte(pw, OP_METHOD_ACCESS_BIT7);
        EmitStringOperand(pSession, TextOrEmpty(pMethod->pszName), 0);
        for (int i = 0; i < 6; ++i)
            CodeBuffer_EmitU32(gpCodeBuffer, 0);
        CodeBuffer_EmitU32(gpCodeBuffer, pStep->nFlags & 1);
        EmitCallFlags(pSession, pStep->nFlags & 2, dwFlags);
        return;
    }
    EmitCodeByte(pw, OP_METHOD_CALL);
    CodeBuffer_EmitU32Pair(gpCodeBuffer, pMethod->dwId1, pMethod->dwId2);
    CodeBuffer_EmitU32(gpCodeBuffer, 0xFFFFFFFF);
    const WCHAR *pszUnit = pMethod->pUnit ? pMethod->pUnit->GetQualifiedName() : nullptr;
    EmitStringOperand(pSession, TextOrEmpty(pszUnit), 0);
    EmitCodeByte(pw, METHOD_LAYOUT_COUNT);
    for (int nLayout = 0; nLayout < METHOD_LAYOUT_COUNT; ++nLayout)
        CodeBuffer_EmitU32(gpCodeBuffer, bLayoutUsesOffset(nLayout) ? pStep->nOffsetBase : 0);
    EmitCallFlags(pSession, (pStep->nFlags & 2) | 64, dwFlags);
}

/* ---- External references ------------------------------------------------------------------------ */

DWORD FindOrAddExternalRef(CXCompileSession *pSession, DWORD dwNumber1, DWORD dwNumber2, DWORD dwClass,
                           const WCHAR *pszText1, const WCHAR *pszText2)
{
    STExternalIndex &index = ExternalIndex(pSession);
    auto itNumbers = index.byNumbers.find(NumbersKey(dwNumber1, dwNumber2));
    if (itNumbers != index.byNumbers.end()) {
        auto itClass = itNumbers->second.find(dwClass);
        if (itClass != itNumbers->second.end() &&
            bSameByNumbers(ExternalRefAt(pSession, int(itClass->second)), dwNumber1, dwNumber2, dwClass))
            return itClass->second;
    }
    bool bFailed = false;
    STExternalRef ref = {0, dwClass, dwNumber1, dwNumber2, CopyText(pszText1, &bFailed), CopyText(pszText2, &bFailed),
                         {0, 0}};
    if (bFailed) {
        free(ref.pszText1);
        free(ref.pszText2);
        CodeGen_Fail("no memory for an external reference");
        return 0;
    }
    const int nIndex = AppendExternalRef(pSession, ref);
    if (nIndex < 0)
        return 0;
    index.byNumbers[NumbersKey(dwNumber1, dwNumber2)].insert_or_assign(dwClass, DWORD(nIndex));
    index.nRecords = DWORD(pSession->ExternalRefs.GetCount());
    return DWORD(nIndex);
}

DWORD FindOrAddExternalRefByName(CXCompileSession *pSession, DWORD dwScope, const WCHAR *pszName)
{
    STExternalIndex &index = ExternalIndex(pSession);
    WCHAR aShort[SHORT_KEY_UNITS];
    std::u16string_view key;
    uint32_t nHash = 0;
    STTextAnswer *pAnswer = nullptr;
    if (pszName) {
        pAnswer = &TextAnswerSlot(index, pszName);
        if (bAnswers(pSession, *pAnswer, dwScope, pszName))
            return pAnswer->nIndex;
        key = MakeFoldedKey(aShort, index.scratch, dwScope, pszName, &nHash);
        const STNamedIndex *pFound = index.byName.Find(key, nHash);
        if (pFound && int(pFound->nIndex) < pSession->ExternalRefs.GetCount() &&
            ExternalRefAt(pSession, int(pFound->nIndex)) == pFound->pRecord) {
            *pAnswer = STTextAnswer{pszName, dwScope, pFound->nIndex, pFound->pRecord};
            return pFound->nIndex;
        }
    }
    bool bFailed = false;
    STExternalRef ref = {dwScope, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, CopyText(pszName, &bFailed), nullptr, {0, 0}};
    if (bFailed) {
        CodeGen_Fail("no memory for an external reference");
        return 0;
    }
    const int nIndex = AppendExternalRef(pSession, ref);
    if (nIndex < 0)
        return 0;
    if (pszName) {
        const STExternalRef *pRecord = ExternalRefAt(pSession, nIndex);
        index.byName.Assign(key, nHash, STNamedIndex{DWORD(nIndex), pRecord});
        *pAnswer = STTextAnswer{pszName, dwScope, DWORD(nIndex), pRecord};
    }
    index.nRecords = DWORD(pSession->ExternalRefs.GetCount());
    return DWORD(nIndex);
}
