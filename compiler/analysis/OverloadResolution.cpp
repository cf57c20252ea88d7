/*
 * Overload resolution (see OverloadResolution.h).
 *
 * One resolution walks the argument chain once.  Before each argument is typed, the syntaxes
 * still in the race set the expected-argument context (what the argument should name); the
 * argument is typed, then scored against every active syntax that has a parameter for it.  After
 * the last argument the syntax with the fewest counted conversions wins.  Messages go out at
 * once (severity 2); only the platform check's and the host routine check's travel with the
 * list as its pending item.
 *
 * Bounds: syntaxes are read through their count byte and parameter block only; a syntax
 * without a block has no parameter types (every one reads as kind 0).  At most
 * MARKED_ARGUMENT_LIMIT marked arguments are remembered.
 */
#include "analysis/OverloadResolution.h"

#include "analysis/ComponentType.h"
#include "analysis/MemberResolution.h"
#include "analysis/NameResolution.h"
#include "analysis/PathComponent.h"
#include "analysis/ResolutionResult.h"
#include "session/CompileSession.h"
#include "session/CompiledUnit.h"
#include "analysis/NodeCandidates.h"
#include "frontend/CompileContext.h"
#include "frontend/PlatformCheck.h"
#include "frontend/TokenCodes.h"

#include "vmcompiler.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

const DWORD gResultFromFirstArgument[RESULT_FROM_FIRST_ARGUMENT_ENTRIES] = {0, 0, 0, 0, 1, 1, 0};

namespace {

enum : DWORD {
    MSG_OMITTED_ARGUMENT = 809,
    MSG_MARKED_CONSTANT = 820,
    MSG_UNTYPED_ARGUMENT = 843,
    MSG_ASSOCIATIVE_FOR_ARRAY_102 = 865,
    MSG_ASSOCIATIVE_FOR_ARRAY = 866,
    MSG_CLASS_REFUSED_BY_132 = 875,
    MSG_ROUTINE_310_KIND_15 = 561,
};

enum : int {
    MARKED_ARGUMENT_LIMIT = 10,
    SYNTAX_SCORE_LIMIT = 128, /* a set's syntax count is a positive signed byte */
    NO_CHOICE = 255,
    KIND_OMITTED_ARGUMENT = 76,
    KIND_CURRENT_PARAMETERS = 122,
    PARAM_KIND_GENERIC = 132,
    PARAM_KIND_INTERFACE = 124,
    PARAM_KIND_FIXED_ARRAY = 34,
    TYPE_ASSOCIATIVE_ARRAY = 62,
};

/* ---- Reading a routine descriptor ------------------------------------------------------------ */

int SyntaxCount(const STHostFunctionDesc *pSet)
{
    if (!pSet || !pSet->pSyntaxes)
        return 0;
    const int n = int(static_cast<signed char>(pSet->nSyntaxes));
    return n > 0 ? n : 0;
}

const STHostSyntax &SyntaxAt(const STHostFunctionDesc *pSet, int i)
{
    return pSet->pSyntaxes[i];
}

int ParameterCount(const STHostSyntax &syntax)
{
    return syntax.bFlags & HOST_SYNTAX_COUNT_MASK;
}

bool bAcceptsMore(const STHostSyntax &syntax)
{
    return (syntax.bFlags & HOST_SYNTAX_MORE_ARGUMENTS) != 0;
}

/* The parameter words of a syntax without a block: every one reads as kind 0. */
const DWORD gNoParameterTypes[HOST_SYNTAX_COUNT_MASK] = {};

/* The type word of parameter n (0 when the syntax has no block or no such parameter). */
DWORD ParameterType(const STHostSyntax &syntax, int n)
{
    if (!syntax.pdwTypes || n < 0 || n >= ParameterCount(syntax))
        return 0;
    return syntax.pdwTypes[n + 1];
}

DWORD ResultType(const STHostSyntax &syntax)
{
    return syntax.pdwTypes ? syntax.pdwTypes[0] : syntax.wResultType;
}

DWORD LanguageColumn(const CXCompileSession *pSession)
{
    const DWORD n = pSession->pContext ? pSession->pContext->m_dwLanguageColumn : 1;
    return n < 3 ? n : 1;
}

const WCHAR *TextOr(const WCHAR *psz)
{
    return psz ? psz : u"";
}

/* The routine's name in the current language column, else the step's. */
const WCHAR *RoutineName(CXCompileSession *pSession, const STPathComponent *pStep)
{
    const auto *pRecord = reinterpret_cast<const STHostFunctionRecord *>(pStep->nMark);
    const WCHAR *psz = pRecord ? pRecord->apszName[LanguageColumn(pSession)] : nullptr;
    return psz ? psz : TextOr(pStep->pszName);
}

std::u16string NumberText(int n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

/* The leaf that gives an argument's position: its own, else down its first children. */
const CLeaf *PositionOf(const CNod *pNode)
{
    for (const CNod *p = pNode; p; p = p->pChild1 ? p->pChild1 : p->pChild2)
        if (p->pLeaf)
            return p->pLeaf;
    return nullptr;
}

/* ---- Host classes ------------------------------------------------------------------------------ */

bool bHostClassKind(WORD wKind)
{
    const WORD w = WORD(wKind & TYPEKIND_MASK);
    return w == 111 || w == 133 || w == 4207;
}

/* A host-class kind completed by the host's class descriptor (out of line: nearly every result
 * type is a plain value's, which NormaliseEmptyType answers inline). */
[[gnu::noinline]] void CompleteHostClassType(CXCompileSession *pSession, CXTypeDesc *pDesc, DWORD dwType,
                                             BYTE bFamily)
{
    CXTypeDesc host = {0, 0};
    if (pSession->GetHostClassDescriptor(&host, bFamily, WORD(dwType & 0xFFFF)))
        CXTypeDesc::Copy(pDesc, &host);
    CXTypeDesc::Release(&host);
}

/* NormaliseTypeCode's work on a descriptor known to be empty (inline where a syntax's result
 * type is taken: the call of NormaliseTypeCode cost as much as its work). */
[[gnu::always_inline]] inline void NormaliseEmptyType(CXCompileSession *pSession, CXTypeDesc *pDesc, DWORD dwType,
                                                     BOOL bAnsiMode, BYTE bFamily)
{
    pDesc->wKind = MapParamType(WORD(dwType & 0xFFFF), bAnsiMode);
    pDesc->payload = 0;
    if (bHostClassKind(pDesc->wKind) && pSession)
        CompleteHostClassType(pSession, pDesc, dwType, bFamily);
}

const STHostClassWords *ClassWordsOf(const CXTypeDesc *pType)
{
    CXCompiledUnit *pUnit = UnitOfType(pType);
    return pUnit ? pUnit->pHostClassWords : nullptr;
}

bool bOffersInterface(const CXTypeDesc *pType, DWORD dwInterface)
{
    const STHostClassWords *pWords = ClassWordsOf(pType);
    if (!pWords || !pWords->pdwInterfaces)
        return false;
    for (DWORD i = 0; i < pWords->nInterfaces; ++i)
        if (pWords->pdwInterfaces[i] == dwInterface)
            return true;
    return false;
}

const WCHAR *ClassName(CXCompileSession *pSession, const CXTypeDesc *pType)
{
    const STHostClassWords *pWords = ClassWordsOf(pType);
    if (pWords && pWords->apszName[LanguageColumn(pSession)])
        return pWords->apszName[LanguageColumn(pSession)];
    CXCompiledUnit *pUnit = UnitOfType(pType);
    return pUnit ? TextOr(pUnit->pszName) : u"";
}

/* The parameter's class is the argument's: the same payload, or the same unit behind it. */
bool bSameClass(const CXTypeDesc &parameter, const CXTypeDesc *pArgument)
{
    if (!parameter.payload || parameter.payload == pArgument->payload)
        return true;
    CXCompiledUnit *pUnit = UnitOfType(&parameter);
    return pUnit && pUnit == UnitOfType(pArgument);
}

/* Conversions already scored.  The parameter map and ConversionRule are a pure function of
 * the parameter's type word, the argument's type and kind, the string mode and the target
 * class, and a program scores the same few pairs over and over.  An entry is one word holding
 * its whole key and the class, so a reader (on any thread) sees a whole entry or another key;
 * inputs that do not fit the word are scored every time. */
class CXConversionMemo {
public:
    int Class(DWORD dwParamType, WORD wA, int nArgKind, BOOL bAnsi, int nTargetClass)
    {
        const bool bFits = nArgKind >= 0 && nArgKind <= 0xFF && nTargetClass >= 0 && nTargetClass <= 3;
        const uint64_t nKey = bFits ? uint64_t(dwParamType) | uint64_t(wA) << 32 | uint64_t(nArgKind) << 48 |
                                          uint64_t(bAnsi ? 1 : 0) << 56 | uint64_t(nTargetClass) << 57 | VALID
                                    : 0;
        std::atomic<uint64_t> &entry = m_aEntries[(nKey * 0x9E3779B97F4A7C15ull) >> (64 - ENTRY_BITS)];
        const uint64_t nEntry = entry.load(std::memory_order_relaxed);
        if (bFits && (nEntry & KEY_MASK) == nKey)
            return int(nEntry >> RESULT_SHIFT);
        return Score(entry, nKey, dwParamType, wA, nArgKind, bAnsi, nTargetClass);
    }

private:
    /* A pair not in the memo: scored by the rules, kept when it fits (nKey 0: it does not). */
    [[gnu::noinline]] static int Score(std::atomic<uint64_t> &entry, uint64_t nKey, DWORD dwParamType, WORD wA,
                                       int nArgKind, BOOL bAnsi, int nTargetClass)
    {
        const DWORD dwParam = MapParamType(WORD(dwParamType & 0xFFFF), bAnsi);
        const int nClass = ConversionRule(dwParamType, dwParam, wA, nArgKind, bAnsi, nTargetClass);
        if (nKey && nClass >= 0 && nClass <= 15)
            entry.store(nKey | uint64_t(nClass) << RESULT_SHIFT, std::memory_order_relaxed);
        return nClass;
    }

    enum : int { ENTRY_BITS = 8, RESULT_SHIFT = 60 };
    static constexpr uint64_t VALID = uint64_t(1) << 59;
    static constexpr uint64_t KEY_MASK = (uint64_t(1) << RESULT_SHIFT) - 1;
    std::atomic<uint64_t> m_aEntries[size_t(1) << ENTRY_BITS] = {};
};

CXConversionMemo gConversionMemo;

/* The target class as the rules read it: only a parameter the string mode maps to 79, in
 * 8-bit mode, asks for it (rule 3); for any other the rules answer alike whatever the class,
 * so the memo keeps one entry under class 0 and the session is not asked. */
int RuleTargetClass(CXCompileSession *pSession, DWORD dwParamType, BOOL bAnsi)
{
    if (!bAnsi || (MapParamType(WORD(dwParamType & 0xFFFF), bAnsi) & 0xFF) != 79)
        return 0;
    return pSession->TargetClass();
}

/* ConversionClassIn for an object parameter (124, 111, 133) or a host-class argument, which
 * the session's class descriptors decide (out of line: few arguments are objects). */
[[gnu::noinline]] int ObjectConversionClass(CXCompileSession *pSession, BYTE bFamily, DWORD dwParamType,
                                            const CXTypeDesc *pArgType, int nArgKind, BOOL bAnsi)
{
    const unsigned p = dwParamType & 0xFF;
    const WORD wA = pArgType ? WORD(pArgType->wKind & TYPEKIND_MASK) : 0;
    const unsigned a = wA & 0xFF;
    if (p == PARAM_KIND_INTERFACE) {
        if (nArgKind == 35 || nArgKind == 37 || nArgKind == 167 || nArgKind == 57)
            return CONVERSION_FREE;
        if (wA == 111 && bOffersInterface(pArgType, dwParamType >> 16))
            return CONVERSION_FREE;
        if ((a >= 16 && a <= 23) || a == 81 || a == 110 || a == 134)
            return CONVERSION_SECOND;
        if (wA == 31 || wA == 73 || wA == 50)
            return CONVERSION_FIRST;
        return CONVERSION_NONE;
    }
    if (p == 111 || p == 133) {
        if (wA == 31 || wA == 50 || wA == 73)
            return CONVERSION_FIRST;
        if (!bHostClassKind(wA))
            return CONVERSION_NONE;
        CXTypeDesc parameter = {0, 0};
        const bool bKnown = pSession->GetHostClassDescriptor(&parameter, bFamily, WORD(dwParamType & 0xFFFF)) != 0;
        const bool bSame = bKnown && bSameClass(parameter, pArgType);
        CXTypeDesc::Release(&parameter);
        return bSame ? CONVERSION_FREE : CONVERSION_NONE;
    }
    if (bHostClassKind(wA)) {
        const STHostClassWords *pWords = ClassWordsOf(pArgType);
        if (p < 31 && (!pWords || pWords->dwSimpleValue == 0))
            return CONVERSION_NONE;
        if (p == 49)
            return CONVERSION_NONE;
    }
    return gConversionMemo.Class(dwParamType, wA, nArgKind, bAnsi, RuleTargetClass(pSession, dwParamType, bAnsi));
}

/* ConversionClass with the session's string mode already read.  Inline in the scoring: nearly
 * every argument and parameter is a plain value, answered by the memo. */
[[gnu::always_inline]] inline int ConversionClassIn(CXCompileSession *pSession, BYTE bFamily, DWORD dwParamType,
                                                    const CXTypeDesc *pArgType, int nArgKind, BOOL bAnsi)
{
    const unsigned p = dwParamType & 0xFF;
    const WORD wA = pArgType ? WORD(pArgType->wKind & TYPEKIND_MASK) : 0;
    if (p == PARAM_KIND_INTERFACE || p == 111 || p == 133 || bHostClassKind(wA))
        return ObjectConversionClass(pSession, bFamily, dwParamType, pArgType, nArgKind, bAnsi);
    /* The rules' first, an argument of the parameter's own kind as the string mode maps it,
     * answers most arguments for less than the memo's key costs to make. */
    if ((MapParamType(WORD(dwParamType & 0xFFFF), bAnsi) & 0xFF) == (wA & 0xFF))
        return CONVERSION_FREE;
    return gConversionMemo.Class(dwParamType, wA, nArgKind, bAnsi, RuleTargetClass(pSession, dwParamType, bAnsi));
}

/* ---- One resolution ---------------------------------------------------------------------------- */

/* The previous argument's resolved element: given, or found from its node when a context first
 * asks for it (only parameters of a few kinds look at it, so most calls never do). */
class CXPreviousArgument {
public:
    explicit CXPreviousArgument(CXPathComponentList *pList) : m_pList(pList), m_bFound(true) {}
    explicit CXPreviousArgument(CNod *pNode) : m_pNode(pNode), m_bFound(pNode == nullptr) {}
    CXPathComponentList *List()
    {
        if (!m_bFound) {
            m_pList = ResolvedElementOfPath(m_pNode);
            m_bFound = true;
        }
        return m_pList;
    }

private:
    CNod *m_pNode = nullptr;
    CXPathComponentList *m_pList = nullptr;
    bool m_bFound;
};

void ApplyArgumentContext(CXCompileSession *pSession, const STHostFunctionDesc *pSet, int nArgument,
                          STPrototypeScore *pScores, int nPreviousKind, CXPreviousArgument &previous);
bool bApplyContext(CXCompileSession *pSession, BYTE bFamily, DWORD dwWord, int nPreviousKind,
                   CXPreviousArgument &previous);

/* Whether a parameter type word is one bApplyContext may take (its table runs from 39 to 123):
 * any other word, a plain value's, chooses no context and is answered without the call. */
bool bMayChooseContext(DWORD dwWord)
{
    return dwWord >= 39 && dwWord <= 123;
}

struct STMarkedArgument {
    const CLeaf *pPosition;
    int nIndex;
};

/* What the arguments' typing and scoring find that only the rare endings read: the messages
 * that explain a refusal, the marked constants, a resolution forced through. */
struct STArgumentFindings {
    bool bForced = false;
    const CLeaf *pOmitted = nullptr;      /* 809 */
    bool bOmittedRecorded = false;
    const CLeaf *pUntyped = nullptr;      /* 843 */
    bool bUntypedSeen = false;
    const CLeaf *pAssociative = nullptr;  /* 865 / 866 */
    bool bAssociativeSeen = false;
    /* Read below nMarked only: left uncleared (clearing it was a fifth of the resolution's
     * time on short calls). */
    STMarkedArgument aMarked[MARKED_ARGUMENT_LIMIT];
    int nMarked = 0;
};

struct STResolution : STArgumentFindings {
    CXCompileSession *pSession = nullptr;
    CXPathComponentList *pList = nullptr;
    STPathComponent *pStep = nullptr;
    const STHostFunctionDesc *pSet = nullptr;
    CNod *pFirstCell = nullptr;
    const WCHAR *pszName = u"";
    /* One score per syntax of the set (a set has at most 127): on the stack, since every
     * resolved call makes them. */
    STPrototypeScore aScores[SYNTAX_SCORE_LIMIT];
    int nScores = 0;
    CXTypeDesc result = {0, 0};
    bool bResultFromFirst = false;
    bool bQuirks = false; /* bHasQuirks */
    /* The session's string mode, which every scored conversion asks for and which stays as it
     * is for the whole compilation. */
    BOOL bAnsi = FALSE;
    int nArguments = 0;

    ~STResolution() { CXTypeDesc::Release(&result); }
};

/* Four stores: the loop over the words became a call to the C library's memset, every call
 * paying its frame and length tests for 32 bytes. */
void ClearContext(CXCompileSession *pSession)
{
    static_assert(sizeof(pSession->ExpectedArgumentContext) == 4 * sizeof(UINT_PTR), "four words");
    UINT_PTR *w = pSession->ExpectedArgumentContext;
    w[0] = w[1] = w[2] = w[3] = 0;
}

/* The step becomes a resolved call: kind 14, the chosen syntax, its result type, its
 * arguments' first cell as its operand. */
[[gnu::always_inline]] inline void RewriteCallStep(CXPathComponentList *pList, STPathComponent *pStep, CNod *pFirstCell,
                                                  int nBest, DWORD dwIndex, const CXTypeDesc &type)
{
    pStep->nKind = PC_HOST_CALL;
    pStep->nValue = nBest;
    if (CXTypeDesc::bCountedKind(pStep->stType.wKind) || CXTypeDesc::bCountedKind(type.wKind)) {
        CXTypeDesc::Copy(&pStep->stType, &type);
    } else {
        /* Field by field: the result was just written as a kind word and a payload word, and
         * reading both back as one 16-byte block (the struct copy) waits for those stores to
         * reach the cache, a stall that cost a sixth of the resolution's time. */
        pStep->stType.wKind = type.wKind;
        pStep->stType.payload = type.payload;
    }
    pStep->nFlags = dwIndex;
    pStep->pOperand = pFirstCell;
    pList->nListFlags |= LIST_FLAG_CHANGED;
}

void RewriteStep(STResolution &r, int nBest, DWORD dwIndex, const CXTypeDesc &type)
{
    RewriteCallStep(r.pList, r.pStep, r.pFirstCell, nBest, dwIndex, type);
}

void MarkUnresolved(STResolution &r)
{
    const CXTypeDesc undetermined = {TYPEKIND_UNDETERMINED, 0};
    RewriteStep(r, NO_CHOICE, 0, undetermined);
}

void TypeEveryArgument(STResolution &r)
{
    for (CNod *pCell = r.pFirstCell; pCell && pCell->pChild1; pCell = pCell->pChild2)
        r.pSession->EvaluateExpression(pCell->pChild1, nullptr, nullptr, nullptr, 0);
}

/* Step 1: the routine on the target platform.  A refusal ends the resolution (answers true). */
bool bRefusedOnPlatform(STResolution &r)
{
    const auto *pRecord = reinterpret_cast<const STHostFunctionRecord *>(r.pStep->nMark);
    if (!pRecord || !r.pSession->pContext || bAvailableEverywhere(pRecord->adwAvailability[0]))
        return false;
    const STPlatformSettings settings = {r.pSession->pContext, 0, TargetPlatformNumber(r.pSession), 0, 0, nullptr};
    IXCompileMessage *pMessage = nullptr;
    const int nLevel = CheckElementPlatform(&settings, 0, 0, 0, 0, pRecord->adwAvailability[0],
                                            pRecord->adwAvailability[1], r.pSession->nPlatformWord, r.pszName,
                                            reinterpret_cast<const STPositionRecord *>(r.pStep->stPosition), &pMessage);
    if (nLevel >= PLATFORM_ERROR) {
        MarkUnresolved(r);
        TypeEveryArgument(r);
    }
    if (pMessage) {
        AddPendingItem(r.pList, pMessage);
        pMessage->Release();
    }
    return nLevel >= PLATFORM_ERROR;
}

/* Whether the routine is one of those RoutineQuirks knows (asked once per call, not per
 * argument). */
bool bHasQuirks(const STHostFunctionDesc *pSet)
{
    if (pSet->bFamily == 0)
        return pSet->wNumber == 132 || pSet->wNumber == 310;
    return pSet->bFamily == 1 && (pSet->wNumber == 158 || pSet->wNumber == 159);
}

/* Step 3.5: what certain routines check of their arguments themselves. */
void RoutineQuirks(STResolution &r, int n, const CNod *pArgument, const CXTypeDesc &type, DWORD dwKind)
{
    const BYTE bFamily = r.pSet->bFamily;
    const WORD wNumber = r.pSet->wNumber;
    if (bFamily == 0 && wNumber == 132 && (type.wKind & TYPEKIND_MASK) == 111) {
        const STHostClassWords *pWords = ClassWordsOf(&type);
        if (!pWords || pWords->dwRoutine132 == 0)
            r.pSession->ReportError(MSG_CLASS_REFUSED_BY_132, POSITION_FORM_FULL, PositionOf(pArgument),
                                    ClassName(r.pSession, &type));
    }
    if (bFamily == 0 && wNumber == 310 && n == 0 && dwKind == 15) {
        r.pSession->ReportError(MSG_ROUTINE_310_KIND_15, POSITION_FORM_FULL, PositionOf(pArgument));
        r.bForced = true;
    }
    if (bFamily == 1 && (wNumber == 158 || wNumber == 159)) {
        const int nSyntaxes = r.nScores;
        for (int i = 0; i < nSyntaxes; ++i)
            if (r.aScores[i].bActive && ParameterCount(SyntaxAt(r.pSet, i)) <= n)
                ++r.aScores[i].nFirst;
        if (n == 0 && dwKind == 41 && nSyntaxes > 0)
            r.aScores[0].bActive = 0;
    }
}

/* Step 3.6 for one active syntax with a parameter (type word dwParam) for the argument
 * (inline: its frame cost a quarter of the score of a plain argument). */
[[gnu::always_inline]] inline void ScoreSyntax(STArgumentFindings &found, CXCompileSession *pSession, BYTE bFamily,
                                              BOOL bAnsi, STPrototypeScore &score, DWORD dwParam,
                                              const CNod *pArgument, const CXTypeDesc &type, DWORD dwKind)
{
    switch (ConversionClassIn(pSession, bFamily, dwParam, &type, int(dwKind), bAnsi)) {
    case CONVERSION_NONE:
        score.bActive = 0;
        if ((type.wKind & TYPEKIND_MASK) == TYPE_ASSOCIATIVE_ARRAY && (dwParam & 0xFF) == PARAM_KIND_FIXED_ARRAY &&
            !found.bAssociativeSeen) {
            found.bAssociativeSeen = true;
            found.pAssociative = PositionOf(pArgument);
        }
        break;
    case CONVERSION_FIRST:
    case CONVERSION_UNDETERMINED:
        ++score.nFirst;
        break;
    case CONVERSION_SECOND:
        ++score.nSecond;
        break;
    default:
        break;
    }
    /* An omitted argument is refused by the first syntax that would take it. */
    if (score.bActive && dwKind == KIND_OMITTED_ARGUMENT && !found.bOmittedRecorded) {
        score.bActive = 0;
        found.bOmittedRecorded = true;
        found.pOmitted = PositionOf(pArgument);
    }
}

/* Step 3.6: every active syntax with a parameter for the argument scores it. */
void ScoreArgument(STResolution &r, int n, const CNod *pArgument, const CXTypeDesc &type, DWORD dwKind)
{
    for (int i = 0; i < r.nScores; ++i) {
        STPrototypeScore &score = r.aScores[i];
        const STHostSyntax &syntax = SyntaxAt(r.pSet, i);
        if (score.bActive && ParameterCount(syntax) > n)
            ScoreSyntax(r, r.pSession, r.pSet->bFamily, r.bAnsi, score, ParameterType(syntax, n),
                        pArgument, type, dwKind);
    }
}

/* Step 3, the typing, with the call's list already the session's: the argument typed with its
 * index set for the operand rules; what the typing says of it is noted (a marked constant, a
 * forced resolution, an untyped argument).  Answers the argument's component kind.  Inline in
 * both argument walks: a frame of its own cost about as much as its work. */
[[gnu::always_inline]] inline DWORD TypeArgumentOfList(STArgumentFindings &found, CXCompileSession *pSession, int n,
                                                       CNod *pArgument, CXTypeDesc *pType)
{
    pSession->CurrentArgumentIndex = n;
    pSession->NullConstantMark = 0;
    WORD wType = 0;
    DWORD dwKind = 0;
    pSession->EvaluateExpression(pArgument, pType, &wType, &dwKind, 0);
    if (pSession->NullConstantMark && found.nMarked < MARKED_ARGUMENT_LIMIT)
        found.aMarked[found.nMarked++] = {PositionOf(pArgument), n};

    if (dwKind == KIND_CURRENT_PARAMETERS)
        found.bForced = true;
    if (wType == 0 && !found.bUntypedSeen) {
        found.bUntypedSeen = true;
        found.pUntyped = PositionOf(pArgument);
    }
    return dwKind;
}

/* The session words an argument's typing reads (the call's list, the argument's index, the
 * marked-constant flag): set for the arguments, given back as they were after them.  Nothing
 * a resolution does between two arguments reads them, so a call's arguments may share one
 * setting. */
class CXArgumentTypingWords {
public:
    CXArgumentTypingWords(CXCompileSession *pSession, CXPathComponentList *pList)
        : m_pSession(pSession), m_pSavedList(pSession->CurrentCallList),
          m_nSavedIndex(pSession->CurrentArgumentIndex), m_dwSavedMark(pSession->NullConstantMark)
    {
        pSession->CurrentCallList = pList;
    }
    ~CXArgumentTypingWords()
    {
        m_pSession->CurrentCallList = m_pSavedList;
        m_pSession->CurrentArgumentIndex = m_nSavedIndex;
        m_pSession->NullConstantMark = m_dwSavedMark;
    }
    CXArgumentTypingWords(const CXArgumentTypingWords &) = delete;
    CXArgumentTypingWords &operator=(const CXArgumentTypingWords &) = delete;

private:
    CXCompileSession *m_pSession;
    void *m_pSavedList;
    int m_nSavedIndex;
    DWORD m_dwSavedMark;
};

/* One argument typed with the words set for it alone (the general road). */
[[gnu::always_inline]] inline DWORD TypeArgument(STArgumentFindings &found, CXCompileSession *pSession,
                                                 CXPathComponentList *pList, int n, CNod *pArgument, CXTypeDesc *pType)
{
    CXArgumentTypingWords words(pSession, pList);
    return TypeArgumentOfList(found, pSession, n, pArgument, pType);
}

/* Step 3: one argument. */
void TakeArgument(STResolution &r, int n, CNod *pArgument, int *pnPreviousKind, CNod **ppPrevious)
{
    CXPreviousArgument previous(*ppPrevious);
    ApplyArgumentContext(r.pSession, r.pSet, n, r.aScores, *pnPreviousKind, previous);
    CXTypeDesc type = {0, 0};
    const DWORD dwKind = TypeArgument(r, r.pSession, r.pList, n, pArgument, &type);
    if (n == 0 && r.bResultFromFirst)
        CXTypeDesc::Copy(&r.result, &type);
    *ppPrevious = pArgument;
    *pnPreviousKind = int(dwKind);
    if (r.bQuirks)
        RoutineQuirks(r, n, pArgument, type, dwKind);
    ScoreArgument(r, n, pArgument, type, dwKind);
    CXTypeDesc::Release(&type);
}

/* Step 7, nothing matched: the messages that explain it, or 0 when none does. */
int ExplainNoMatch(STResolution &r)
{
    CXCompileSession *pSession = r.pSession;
    bool bExplained = false;
    if (r.pOmitted) {
        pSession->ReportError(MSG_OMITTED_ARGUMENT, POSITION_FORM_FULL, r.pOmitted);
        bExplained = true;
    }
    if (r.pUntyped) {
        pSession->ReportError(MSG_UNTYPED_ARGUMENT, POSITION_FORM_FULL, r.pUntyped);
        bExplained = true;
    }
    if (r.pAssociative) {
        if (r.pSet->bFamily == 0 && r.pSet->wNumber == 102)
            pSession->ReportError(MSG_ASSOCIATIVE_FOR_ARRAY_102, POSITION_FORM_FULL, r.pAssociative);
        else
            pSession->ReportError(MSG_ASSOCIATIVE_FOR_ARRAY, POSITION_FORM_FULL, r.pAssociative, r.pszName);
        bExplained = true;
    }
    if (!bExplained)
        return 0;
    MarkUnresolved(r);
    return 1;
}

/* Step 7, chosen (or forced): marked constants the chosen syntax refuses, the rewrite, and the
 * host's own check of the routine. */
int Conclude(STResolution &r, int nBest, int nIndex)
{
    CXCompileSession *pSession = r.pSession;
    if (nBest != NO_CHOICE) {
        const STHostSyntax &syntax = SyntaxAt(r.pSet, nBest);
        for (int i = 0; i < r.nMarked; ++i) {
            if (!(ParameterType(syntax, r.aMarked[i].nIndex) & PARAM_FLAG_REFUSES_MARKED))
                continue;
            const std::u16string number = NumberText(r.aMarked[i].nIndex + 1);
            pSession->ReportError(MSG_MARKED_CONSTANT, POSITION_FORM_FULL, r.aMarked[i].pPosition, number.c_str(),
                                  r.pszName);
        }
    }
    if (r.result.wKind == 0)
        r.result = CXTypeDesc{TYPEKIND_UNDETERMINED, 0};
    RewriteStep(r, nBest, DWORD(nIndex), r.result);
    pSession->CheckHostRoutine(r.pszName, r.pSet->bFamily, r.pSet->wNumber, DWORD(nBest), r.pStep->stPosition);
    return 1;
}

/* ---- A routine of one syntax ------------------------------------------------------------------- */

/* Whether the call takes ResolveOnlySyntax: a routine of one syntax whose arguments no rule of
 * RoutineQuirks looks at, whose result is not taken from an argument (kind 132) and which the
 * target platform offers everywhere (step 1 then does nothing).  Nearly every call is one. */
bool bTakesOnlySyntax(const CXCompileSession *pSession, const STPathComponent *pStep, const STHostFunctionDesc *pSet)
{
    if (SyntaxCount(pSet) != 1 || bHasQuirks(pSet) || (ResultType(SyntaxAt(pSet, 0)) & 0xFF) == PARAM_KIND_GENERIC)
        return false;
    const auto *pRecord = reinterpret_cast<const STHostFunctionRecord *>(pStep->nMark);
    return !pRecord || !pSession->pContext || bAvailableEverywhere(pRecord->adwAvailability[0]);
}

void CopyFindings(STArgumentFindings &to, const STArgumentFindings &from)
{
    to.bForced = from.bForced;
    to.pOmitted = from.pOmitted;
    to.pUntyped = from.pUntyped;
    to.pAssociative = from.pAssociative;
    to.nMarked = from.nMarked;
    std::copy(from.aMarked, from.aMarked + from.nMarked, to.aMarked);
}

/* ResolveOnlySyntax's rare endings, which give messages: the resolution record made from what
 * the arguments' walk found, then the general road's step 7. */
[[gnu::noinline]] int ConcludeOnlySyntax(CXCompileSession *pSession, CXPathComponentList *pList, STPathComponent *pStep,
                                         const STHostFunctionDesc *pSet, CNod *pFirstCell, const WCHAR *pszName,
                                         const STArgumentFindings &found, bool bChosen, BOOL bAnsi)
{
    STResolution r;
    r.pSession = pSession;
    r.pList = pList;
    r.pStep = pStep;
    r.pSet = pSet;
    r.pFirstCell = pFirstCell;
    r.pszName = pszName;
    CopyFindings(r, found);
    if (!bChosen && !r.bForced)
        return ExplainNoMatch(r);
    if (bChosen)
        NormaliseEmptyType(pSession, &r.result, ResultType(SyntaxAt(r.pSet, 0)), bAnsi, r.pSet->bFamily);
    return Conclude(r, bChosen ? 0 : NO_CHOICE, 0);
}

/* ResolveOnlySyntax's rewrite for a result of a host class, which the host's class descriptor
 * completes (out of line: nearly every result is a plain value's, whose type stays in
 * registers). */
[[gnu::noinline]] void RewriteWithHostClassResult(CXCompileSession *pSession, CXPathComponentList *pList,
                                                  STPathComponent *pStep, CNod *pFirstCell, DWORD dwResult,
                                                  BOOL bAnsi, BYTE bFamily)
{
    CXTypeDesc result = {0, 0};
    NormaliseEmptyType(pSession, &result, dwResult, bAnsi, bFamily);
    if (result.wKind == 0)
        result = CXTypeDesc{TYPEKIND_UNDETERMINED, 0};
    RewriteCallStep(pList, pStep, pFirstCell, 0, 0, result);
    CXTypeDesc::Release(&result);
}

/* Steps 2 to 7 for a routine of bTakesOnlySyntax: the general road's with its one runner,
 * which stays in or drops out, kept in a few locals with the walk's findings (the resolution
 * record's setting up, and the reading back of its words from memory, cost more than these
 * steps).  The record is made only for an ending that gives messages.
 *
 * The walk is two loops: the arguments that meet a parameter while the syntax is still in the
 * race, which alone may choose a context and are scored, then the rest (past the parameters,
 * or after the syntax dropped out), which are only typed.  Each loop then asks only its own
 * questions of an argument. */
int ResolveOnlySyntax(CXCompileSession *pSession, CXPathComponentList *pList, STPathComponent *pStep,
                      const STHostFunctionDesc *pSet, CNod *pArguments)
{
    const STHostSyntax &syntax = SyntaxAt(pSet, 0);
    const int nParameters = ParameterCount(syntax);
    const BYTE bFamily = pSet->bFamily;
    CNod *const pFirstCell = pArguments ? pArguments->pChild2 : nullptr;
    const BOOL bAnsi = pSession->IsAnsiStringMode();
    ClearContext(pSession);

    STArgumentFindings found;
    STPrototypeScore score = {1, 0, 0};
    CNod *pCell = pFirstCell;
    int n = 0;
    {
        CXArgumentTypingWords words(pSession, pList);
        const DWORD *const pdwParameters = syntax.pdwTypes ? syntax.pdwTypes + 1 : gNoParameterTypes;
        int nPreviousKind = 0;
        CNod *pPrevious = nullptr;
        for (; n < nParameters && score.bActive && pCell && pCell->pChild1; pCell = pCell->pChild2, ++n) {
            CNod *pArgument = pCell->pChild1;
            const DWORD dwParam = pdwParameters[n];
            bool bContextSet = false;
            if (bMayChooseContext(dwParam)) {
                CXPreviousArgument previous(pPrevious);
                bContextSet = bApplyContext(pSession, bFamily, dwParam, nPreviousKind, previous);
            }
            if (!bContextSet)
                ClearContext(pSession);
            CXTypeDesc type = {0, 0};
            const DWORD dwKind = TypeArgumentOfList(found, pSession, n, pArgument, &type);
            pPrevious = pArgument;
            nPreviousKind = int(dwKind);
            ScoreSyntax(found, pSession, bFamily, bAnsi, score, dwParam, pArgument, type, dwKind);
            CXTypeDesc::Release(&type);
        }
        for (; pCell && pCell->pChild1; pCell = pCell->pChild2, ++n) {
            if (score.bActive && !bAcceptsMore(syntax))
                score.bActive = 0;
            ClearContext(pSession);
            CXTypeDesc type = {0, 0};
            TypeArgumentOfList(found, pSession, n, pCell->pChild1, &type);
            CXTypeDesc::Release(&type);
        }
    }
    if (score.bActive && nParameters > n)
        score.bActive = 0; /* too few arguments */
    const WCHAR *const pszName = RoutineName(pSession, pStep);
    if (!score.bActive || found.nMarked > 0)
        return ConcludeOnlySyntax(pSession, pList, pStep, pSet, pFirstCell, pszName, found, score.bActive != 0,
                                  bAnsi);

    const DWORD dwResult = ResultType(syntax);
    const WORD wResult = MapParamType(WORD(dwResult & 0xFFFF), bAnsi);
    if (bHostClassKind(wResult))
        RewriteWithHostClassResult(pSession, pList, pStep, pFirstCell, dwResult, bAnsi, bFamily);
    else
        RewriteCallStep(pList, pStep, pFirstCell, 0, 0, CXTypeDesc{wResult ? wResult : WORD(TYPEKIND_UNDETERMINED), 0});
    pSession->CheckHostRoutine(pszName, bFamily, pSet->wNumber, 0, pStep->stPosition);
    return 1;
}

} // namespace

/* ---- ConversionClass ------------------------------------------------------------------------------ */

int ConversionClass(CXCompileSession *pSession, BYTE bFamily, DWORD dwParamType, const CXTypeDesc *pArgType,
                    int nArgKind)
{
    return ConversionClassIn(pSession, bFamily, dwParamType, pArgType, nArgKind, pSession->IsAnsiStringMode());
}

/* ---- NormaliseTypeCode ------------------------------------------------------------------------------ */

void NormaliseTypeCode(CXCompileSession *pSession, CXTypeDesc *pDesc, DWORD dwType, BOOL bAnsiMode, BYTE bFamily)
{
    if (!pDesc || pDesc->wKind != 0)
        return;
    NormaliseEmptyType(pSession, pDesc, dwType, bAnsiMode, bFamily);
}

/* ---- ChooseBestPrototype ------------------------------------------------------------------------- */

int ChooseBestPrototype(CXCompileSession *pSession, const STHostFunctionDesc *pSet, STPrototypeScore *pScores,
                        int nArguments, int *pnBest, int *pnIndex, CXTypeDesc *pResult, BOOL bAnsiMode,
                        BOOL bKeepResult)
{
    const int nSyntaxes = SyntaxCount(pSet);
    int nMinimum = 999;
    for (int i = 0; i < nSyntaxes; ++i) {
        if (!pScores[i].bActive)
            continue;
        if (ParameterCount(SyntaxAt(pSet, i)) > nArguments) {
            pScores[i].bActive = 0; /* too few arguments */
            continue;
        }
        if (pScores[i].nFirst < nMinimum)
            nMinimum = pScores[i].nFirst;
    }
    auto takeResult = [&](const CXTypeDesc &type) {
        if (bKeepResult || !pResult)
            return;
        CXTypeDesc::Release(pResult);
        *pResult = type;
    };
    bool bChosen = false;
    int nBestSecond = 0;
    for (int i = 0; i < nSyntaxes; ++i) {
        if (!pScores[i].bActive || pScores[i].nFirst != nMinimum)
            continue;
        if (bChosen && pScores[i].nSecond > nBestSecond)
            continue;
        if (bChosen && pScores[i].nSecond == nBestSecond) {
            *pnBest = NO_CHOICE;
            takeResult(CXTypeDesc{TYPEKIND_UNDETERMINED, 0});
            continue;
        }
        bChosen = true;
        nBestSecond = pScores[i].nSecond;
        *pnBest = *pnIndex = i;
        CXTypeDesc type = {0, 0};
        NormaliseTypeCode(pSession, &type, ResultType(SyntaxAt(pSet, i)), bAnsiMode, pSet->bFamily);
        if (bKeepResult || !pResult)
            CXTypeDesc::Release(&type);
        else
            takeResult(type);
    }
    return bChosen ? 1 : 0;
}

/* ---- SetArgumentContext -------------------------------------------------------------------------- */

namespace {

/* The text and list words from the previous argument's resolved element. */
void ContextFromPrevious(CXCompileSession *pSession, CXPathComponentList *pPrevious)
{
    const STPathComponent *pStep = pPrevious ? pPrevious->Current() : nullptr;
    pSession->ExpectedArgumentContext[ARG_CONTEXT_TEXT] =
        reinterpret_cast<UINT_PTR>(pStep && pStep->pszName ? pStep->pszName : u"");
    pSession->ExpectedArgumentContext[ARG_CONTEXT_LIST] = reinterpret_cast<UINT_PTR>(pPrevious);
}

/* Parameter kind 49: a data-source item after the data source it belongs to. */
void ContextOfItemParameter(CXCompileSession *pSession, int nPreviousKind, CXPreviousArgument &previous)
{
    UINT_PTR *w = pSession->ExpectedArgumentContext;
    const bool bWasOne = w[ARG_CONTEXT_KIND] == 1;
    w[ARG_CONTEXT_KIND] = 1;
    if (!bWasOne)
        return;
    CXPathComponentList *pPrevious = previous.List();
    if (!pPrevious)
        return;
    UINT_PTR nSubKind = 0;
    if (nPreviousKind >= 8 && nPreviousKind <= 10) {
        const WORD wType = WORD(ComponentTypeCode(pPrevious, pPrevious->nCurrent, pSession->IsAnsiStringMode()) & 0xFF);
        if (wType == 20 || wType == 134)
            nSubKind = 8;
    } else if (nPreviousKind == 24 || nPreviousKind == 45) {
        nSubKind = 1;
    } else if (nPreviousKind == 77 || nPreviousKind == 110 || nPreviousKind == 111) {
        nSubKind = 5;
    }
    if (!nSubKind)
        return;
    w[ARG_CONTEXT_SUBKIND] = nSubKind;
    ContextFromPrevious(pSession, pPrevious);
}

/* The context a parameter type word chooses; false when the word is none of the table's (a
 * word added outside 39..123 widens bMayChooseContext too). */
bool bApplyContext(CXCompileSession *pSession, BYTE bFamily, DWORD dwWord, int nPreviousKind,
                   CXPreviousArgument &previous)
{
    UINT_PTR *w = pSession->ExpectedArgumentContext;
    auto pair = [&](UINT_PTR nKind, UINT_PTR nSub) {
        w[ARG_CONTEXT_KIND] = nKind;
        w[ARG_CONTEXT_SUBKIND] = nSub;
    };
    switch (dwWord) {
    case 39: pair(bFamily == 54 ? 7 : 2, 2); return true;
    case 40: case 63: pair(3, 3); return true;
    case 41: case 42: case 91:
        if (bFamily == 31)
            pair(4, 4);
        else
            pair(2, 2);
        return true;
    case 43: case 44: case 45: case 46: case 57: case 123:
        w[ARG_CONTEXT_KIND] = bFamily == 31 ? 4 : 2;
        return true;
    case 47: case 56: case 69: case 84: case 105: case 106: case 116:
        w[ARG_CONTEXT_KIND] = 1;
        return true;
    case 48: pair(1, 6); return true;
    case 49:
        ContextOfItemParameter(pSession, nPreviousKind, previous);
        return true;
    case 59: pair(1, 10); return true;
    case 85: pair(5, 7); return true;
    case 98: w[ARG_CONTEXT_KIND] = 6; return true;
    case 101:
        if (w[ARG_CONTEXT_KIND] == 7 && w[ARG_CONTEXT_SUBKIND] == 2 && previous.List()) {
            pair(7, 9);
            ContextFromPrevious(pSession, previous.List());
        } else {
            pair(7, 0);
        }
        return true;
    case 102: pair(4, 4); return true;
    case 114: case 120: pair(8, 0); return true;
    case 115: pair(3, 11); return true;
    case 117: pair(1, 12); return true;
    case 118: pair(1, 13); return true;
    default: return false;
    }
}

void ApplyArgumentContext(CXCompileSession *pSession, const STHostFunctionDesc *pSet, int nArgument,
                          STPrototypeScore *pScores, int nPreviousKind, CXPreviousArgument &previous)
{
    bool bSet = false;
    const int nSyntaxes = SyntaxCount(pSet);
    for (int i = 0; i < nSyntaxes; ++i) {
        if (!pScores[i].bActive)
            continue;
        const STHostSyntax &syntax = SyntaxAt(pSet, i);
        if (ParameterCount(syntax) <= nArgument) {
            if (!bAcceptsMore(syntax))
                pScores[i].bActive = 0;
            continue;
        }
        if (!bSet)
            bSet = bApplyContext(pSession, pSet->bFamily, ParameterType(syntax, nArgument), nPreviousKind, previous);
    }
    if (!bSet)
        ClearContext(pSession);
}

} // namespace

void SetArgumentContext(CXCompileSession *pSession, const STHostFunctionDesc *pSet, int nArgument,
                        STPrototypeScore *pScores, int nPreviousKind, CXPathComponentList *pPreviousList)
{
    CXPreviousArgument previous(pPreviousList);
    ApplyArgumentContext(pSession, pSet, nArgument, pScores, nPreviousKind, previous);
}

/* ---- Helpers of path analysis -------------------------------------------------------------------- */

CXPathComponentList *ResolvedElementOfPath(CNod *pNode)
{
    if (!pNode || !pNode->pChild1 || !pNode->pChild1->pLeaf || pNode->pChild1->pLeaf->dwKind != tok::OPERAND)
        return nullptr;
    CNod *pBody = pNode->pChild2;
    if (!pBody || !pBody->pChild1 || !pBody->pChild1->pLeaf || pBody->pChild1->pLeaf->dwKind != tok::PATH_ELEMENT)
        return nullptr;
    CXPathComponentList *pList = AttachedCandidateList(pBody->pChild2);
    return pList && pList->Count() > 0 ? pList : nullptr;
}

int SetCurrentComponentKind(CXResolutionResult *, CXPathComponentList *pList, CNod *pArguments, int nKind)
{
    STPathComponent *pStep = pList ? pList->Current() : nullptr;
    if (!pStep)
        return 1;
    pStep->nKind = nKind;
    pList->nListFlags |= LIST_FLAG_CHANGED;
    if (!(pList->nListFlags & LIST_FLAG_WRITE))
        pStep->nFlags |= 2;
    pStep->pOperand = pArguments ? pArguments->pChild2 : nullptr;
    return 1;
}

/* ---- ResolveOverload ---------------------------------------------------------------------------- */

int ResolveOverload(CXCompileSession *pSession, CXPathComponentList *pList, CNod *pArguments)
{
    STPathComponent *pStep = pList ? pList->Current() : nullptr;
    const auto *pSet = pStep ? static_cast<const STHostFunctionDesc *>(pStep->pTarget) : nullptr;
    if (!pSession || !pSet)
        return 0;
    if (bTakesOnlySyntax(pSession, pStep, pSet))
        return ResolveOnlySyntax(pSession, pList, pStep, pSet, pArguments);
    STResolution r;
    r.pSession = pSession;
    r.pList = pList;
    r.pStep = pStep;
    r.pSet = pSet;
    r.pFirstCell = pArguments ? pArguments->pChild2 : nullptr;
    r.pszName = RoutineName(pSession, pStep);
    r.bQuirks = bHasQuirks(pSet);
    r.bAnsi = pSession->IsAnsiStringMode();

    /* 1. */
    if (bRefusedOnPlatform(r))
        return 1;

    /* 2. */
    const int nSyntaxes = SyntaxCount(pSet);
    r.nScores = nSyntaxes;
    for (int i = 0; i < nSyntaxes; ++i)
        r.aScores[i] = STPrototypeScore{1, 0, 0};
    if (nSyntaxes == 1) {
        const DWORD dwResult = ResultType(SyntaxAt(pSet, 0));
        const DWORD dwSub = dwResult >> 16;
        r.bResultFromFirst = (dwResult & 0xFF) == PARAM_KIND_GENERIC && dwSub < RESULT_FROM_FIRST_ARGUMENT_ENTRIES &&
                             (gResultFromFirstArgument[dwSub] & 1) != 0;
    }
    ClearContext(pSession);

    /* 3. */
    int nPreviousKind = 0;
    CNod *pPrevious = nullptr;
    int n = 0;
    for (CNod *pCell = r.pFirstCell; pCell && pCell->pChild1; pCell = pCell->pChild2, ++n)
        TakeArgument(r, n, pCell->pChild1, &nPreviousKind, &pPrevious);
    r.nArguments = n;

    /* 4. */
    int nBest = NO_CHOICE, nIndex = 0;
    const int bMatched =
        ChooseBestPrototype(pSession, pSet, r.aScores, n, &nBest, &nIndex, &r.result, r.bAnsi, r.bResultFromFirst);

    /* 7. */
    if (!bMatched && !r.bForced)
        return ExplainNoMatch(r);
    return Conclude(r, bMatched ? nBest : NO_CHOICE, nIndex);
}
