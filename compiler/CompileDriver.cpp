/*
 * The compile driver and its interim parse and unit compilation (see frontend/CompileDriver.h).
 * It parses, sets the analysis's host property type and calls the unit compiler, so it stands
 * above the three stages rather than in any of them.
 */
#include "frontend/CompileDriver.h"

#include "analysis/ComponentType.h"
#include "session/CodeBuffer.h"
#include "session/CodeBufferOps.h"
#include "codegen/UnitCompile.h"
#include "frontend/CompileMessageCreate.h"
#include "frontend/CompilerProxy.h"
#include "frontend/KeptSourceBuffer.h"
#include "frontend/KeywordTables.h"
#include "frontend/MessageFactory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PFN_NEW_DRIVER_PARSE gpfnNewDriverParse = NewParserDriverParse;
PFN_COMPILE_UNIT_TREE gpfnCompileUnitTree = CompileUnitTree;

namespace {

/* Until the parser lands: no tokens are read, nothing is reported, the tree is one empty
 * node. */
class CXInterimDriverParse final : public IXDriverParse {
public:
    virtual ~CXInterimDriverParse() = default;
    void Parse(const WCHAR *, int, const WCHAR *, BOOL, bool) override
    {
        m_pRoot = static_cast<CNod *>(std::calloc(1, sizeof(CNod)));
    }
    CNod *Root() override { return m_pRoot; }
    IXTreeAccess *TreeAccess() override { return nullptr; }
    void FreeTree() override
    {
        std::free(m_pRoot);
        m_pRoot = nullptr;
    }
    void Destroy() override
    {
        FreeTree();
        delete this;
    }

private:
    CNod *m_pRoot = nullptr;
};

/* Until the code generation lands: the session keeps what the driver gives it and empties
 * the buffers; the unit compilers write nothing. */
struct STInterimSession {
    explicit STInterimSession(const STUnitCompile *pUnit) : unit(*pUnit) { EmptyCodeBuffers(); }
    STUnitCompile unit;
};

void InterimCompileUnit(STInterimSession *, CNod *) {}
void InterimCompileBlockUnit(STInterimSession *, CNod *) {}
void InterimCompileUnitCode(STInterimSession *, CNod *) {}

/* The length of the source, eight characters at a time: a large routine's source is measured
 * on every compilation before it is converted, and unit by unit the count cost about as much as
 * a copy of it.  The aligned 16-byte reads may pass the NUL but never leave the aligned block that holds
 * it, so they touch no page the text does not; the address sanitizer is told they are meant. */
__attribute__((no_sanitize_address)) size_t nSourceLength(const WCHAR *psz)
{
    const WCHAR *p = psz;
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(p) & 1) == 0) {
        for (; (reinterpret_cast<uintptr_t>(p) & 15) != 0; ++p) {
            if (*p == 0)
                return size_t(p - psz);
        }
        const __m128i zero = _mm_setzero_si128();
        for (;; p += 8) {
            const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(p)), zero));
            if (mask != 0)
                return size_t(p - psz) + (unsigned(__builtin_ctz(unsigned(mask))) >> 1);
        }
    }
#endif
    return std::char_traits<char16_t>::length(psz);
}

/* The result record as the driver makes it: the record the caller reads, then the code's
 * buffer as it was lent, which FreeCompileResult gives back to be kept.  A large unit's code is
 * megabytes, and a fresh heap block for each result was faulted in page by page as it was
 * filled. */
struct STDriverResult {
    STCompileResult stResult;
    STKeptBuffer code;
};

/* A copy of the code buffer's used bytes in a new result record, or null. */
STCompileResult *NewResult()
{
    if (!gpCodeBuffer)
        return nullptr;
    auto *pResult = static_cast<STDriverResult *>(std::calloc(1, sizeof(STDriverResult)));
    if (!pResult)
        return nullptr;
    DWORD cb = gpCodeBuffer->nUsed;
    pResult->code = TakeSourceBuffer(KEPT_RESULT_CODE, cb ? cb : 1);
    if (!pResult->code.pv) {
        std::free(pResult);
        return nullptr;
    }
    pResult->stResult.pbCode = static_cast<BYTE *>(pResult->code.pv);
    if (cb)
        std::memcpy(pResult->stResult.pbCode, gpCodeBuffer->pData, cb);
    pResult->stResult.cbCode = cb;
    return &pResult->stResult;
}

} // namespace

IXDriverParse *NewInterimDriverParse(CXCompilerProxy *) { return new (std::nothrow) CXInterimDriverParse; }

void FreeCompileResult(STCompileResult *pResult)
{
    if (!pResult)
        return;
    auto *pDriverResult = reinterpret_cast<STDriverResult *>(pResult);
    /* A caller that put other bytes in the record owns them as a heap block: only the buffer
     * lent with the record is kept. */
    if (pResult->pbCode == pDriverResult->code.pv)
        GiveBackSourceBuffer(KEPT_RESULT_CODE, pDriverResult->code);
    else
        std::free(pResult->pbCode);
    std::free(pDriverResult);
}

void CompileUnitTreeInterim(const STUnitCompile *pUnit)
{
    STInterimSession session(pUnit);
    switch (pUnit->eCompiler) {
    case UNIT_COMPILER_UNIT:
        InterimCompileUnit(&session, pUnit->pRoot);
        break;
    case UNIT_COMPILER_BLOCK:
        InterimCompileBlockUnit(&session, pUnit->pRoot);
        break;
    case UNIT_COMPILER_CODE:
        InterimCompileUnitCode(&session, pUnit->pRoot);
        break;
    case UNIT_COMPILER_NONE:
        break;
    }
}

EUnitCompiler UnitCompilerOfMode(DWORD dwMode)
{
    switch (dwMode) {
    case COMPILE_MODE_UNIT:
        return UNIT_COMPILER_UNIT;
    case COMPILE_MODE_WATCH:
    case COMPILE_MODE_WATCH3:
        return UNIT_COMPILER_BLOCK;
    case COMPILE_MODE_EXTERNAL:
        return UNIT_COMPILER_CODE;
    default:
        return UNIT_COMPILER_NONE;
    }
}

const WCHAR *UnitMarkerOfMode(DWORD dwMode)
{
    switch (dwMode) {
    case COMPILE_MODE_UNIT:
        return gszMarkerDynamic;
    case COMPILE_MODE_WATCH:
    case COMPILE_MODE_WATCH3:
        return gszMarkerWatch;
    case COMPILE_MODE_EXTERNAL:
        return gszMarkerExternal;
    default:
        return nullptr;
    }
}

namespace {

enum : DWORD { MSG_UNKNOWN_MODE = 1 };

/* Message 1 ("... is unexpected here") naming the compile mode, without a source position. */
void RefuseMode(CXCompileContext *pContext, DWORD dwMode)
{
    WCHAR szMode[16] = {};
    std::string digits = std::to_string(dwMode);
    for (size_t i = 0; i < digits.size() && i + 1 < sizeof szMode / sizeof szMode[0]; ++i)
        szMode[i] = WCHAR(digits[i]);
    CreateCompileErrorAndSeverityV(pContext, nullptr, MSG_UNKNOWN_MODE, MESSAGE_FORM_SPAN, nullptr, szMode);
}

} // namespace

int CompileDriver(CXCompileRequest *pRequest, STCompileDescriptor *pDescriptor)
{
    CXCompilerProxy *pProxy = pRequest->GetProxy();
    CXCompileContext *pContext = pProxy->Context();
    IXMessageFactory *pFactory = pContext->m_pMessageFactory;
    if (!pFactory)
        return 0;
    /* A run with nothing to compile fails too, and must not leave the last run's messages
     * standing as if they were its own. */
    if (!pDescriptor || !pDescriptor->pszSource || !gpCodeBuffer) {
        pFactory->Clear();
        return 0;
    }

    const size_t cch = nSourceLength(pDescriptor->pszSource);

    STElementRecord element{};
    element.pszName = pDescriptor->pszElementName;
    element.pszName2 = pDescriptor->pszElementName;
    element.dwValue = pDescriptor->dwElementValue;
    element.qwId = pDescriptor->qwElementId;
    element.dwHeaderValue = pDescriptor->dwHeaderValue;
    pContext->m_pElement = &element;
    pFactory->Clear();

    int nAnswer = 0;
    if (UnitCompilerOfMode(pDescriptor->dwMode) == UNIT_COMPILER_NONE) {
        /* No unit compiler takes the mode: parsed, the source would give no unit or an empty
         * one handed out as a success.  Refused before parsing, naming the mode. */
        RefuseMode(pContext, pDescriptor->dwMode);
        pContext->m_pElement = nullptr;
        return 0;
    }
    IXDriverParse *pParse = gpfnNewDriverParse(pProxy);
    if (pParse) {
        /* A unit's source ends with a line end of its own, which the parse's provider
         * appends as it converts the text: a large routine is not copied once more for it. */
        pParse->Parse(pDescriptor->pszSource, static_cast<int>(cch), UnitMarkerOfMode(pDescriptor->dwMode),
                      pDescriptor->dwMode == COMPILE_MODE_EXTERNAL, pDescriptor->dwMode == COMPILE_MODE_UNIT);
        CNod *pRoot = pParse->Root();
        if (!pFactory->HasError() && pRoot) {
            STUnitCompile unit{pProxy, pParse->TreeAccess(), pRequest->GetOptions(), pRequest->GetFunctionTable(),
                               pRequest->GetTypeReceiver(), pDescriptor->dwMode, pDescriptor->dwSessionOptions,
                               pRoot, UnitCompilerOfMode(pDescriptor->dwMode), pParse->bShallowExpressions()};
            /* A unit that failed (a construct not compiled, no memory, a buffer that may not
             * grow) counts as a unit with messages: nothing is handed out. */
            CodeGen_ClearFailures();
            /* The host's special property type is what its type receiver wrote into the
             * request's result descriptor; the analysis types host properties with it for
             * this unit only. */
            const CXTypeDesc *pSpecial = pRequest->GetResultType();
            SetHostSpecialPropertyType(pRequest->GetTypeReceiver() && pSpecial->wKind ? pSpecial : nullptr);
            gpfnCompileUnitTree(&unit);
            SetHostSpecialPropertyType(nullptr);
            const bool bUnitFailed = CodeGen_Failed();
            pParse->FreeTree();
            if (!bUnitFailed && !pFactory->HasError()) {
                STCompileResult *pResult = NewResult();
                if (pResult) {
                    pDescriptor->pResult = pResult;
                    nAnswer = 1;
                }
            }
        }
        pParse->Destroy();
    }
    pContext->m_pElement = nullptr;
    return nAnswer;
}
