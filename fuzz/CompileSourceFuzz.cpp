/*
 * Fuzz target: whole compilations.  The first byte picks the compile mode (low two bits) and
 * the request's option flags (the next five bits); with its top bit and both mode bits set it
 * picks instead a mode no unit compiler takes (4 to 7, 20, 30, 2^31, 2^32 - 1, by the option
 * bits), which must be refused.  The rest, each byte widened to one UTF-16 character, is the
 * source; the byte 0x1B and the two after it give one character above 0xFF (high byte first),
 * so that the Chinese keywords, which the service has on, are reached.  It is compiled
 * in-process through a compile request and the driver, as the machine would ask.  A unit handed out must pass the independent verifier;
 * when the unit compiler returns, every construct stack of the session is empty, no block is
 * open and the scope depth is back at -1, whether the unit failed or not; and nothing stays
 * allocated in the stand-in machine's string allocator, whose services the compiler uses.
 *
 * Before the unit compiler runs, every node of the tree that names something goes through path
 * analysis on the unit's own session, under analysis options that vary from node to node (the
 * first byte's last bit shifts them): first names meet two local variables (one in scope, one
 * declared on later lines), the stand-in machine's host rows (functions, constants, elements,
 * namespaces, a class, a property with its value table) and the special identifiers.
 */
#include "CompilerFakes.h"
#include "CompilerStandIn.h"
#include "FuzzCheck.h"
#include "HostDescription.h"

#include "session/IdentifierKey.h"
#include "session/NameTable.h"
#include "analysis/PathAnalysis.h"
#include "session/SymbolEntry.h"
#include "analysis/VariableSymbol.h"
#include "session/DynamicCompileSession.h"
#include "codegen/UnitWriter.h"
#include "frontend/CompileDriver.h"
#include "frontend/CompilerLibrary.h"
#include "frontend/CompilerProxy.h"
#include "frontend/CompileRequest.h"

#include "UnitVerifier.h"
#include "VmCalc.h"
#include "kpvmcompile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

DWORD gdwAnalysisSeed = 0;
KpVmCompileControl *gpHost = nullptr;

/* The node kinds path analysis takes as a whole expression. */
bool bAnalysable(DWORD dwKind)
{
    switch (dwKind) {
    case 264: case 276: case 306: case 400: case 401: case 414:
        return true;
    default:
        return false;
    }
}

/* Two locals the first names may meet: one visible on every line the fuzzer writes, one
 * declared on lines it rarely reaches (message 318 elsewhere). */
void DeclareLocals(CXCompileContext *pContext)
{
    const struct {
        const WCHAR *pszName;
        int nFirst, nLast;
        WORD wType;
    } kLocals[] = {{u"Compteur", -1, -1, 8}, {u"Texte", 0, 200, 16}, {u"Ailleurs", 5000, 6000, 8}};
    for (const auto &l : kLocals) {
        const CXTypeDesc type = {l.wType, 0};
        auto *pSymbol = new CXVariableSymbol(l.pszName, &type, 0);
        pSymbol->nFirstLine = l.nFirst;
        pSymbol->nLastLine = l.nLast;
        CXIdentifierKey key(l.pszName);
        AddSymbolEntry(pContext, pSymbol, SYMBOL_KIND_VARIABLE, &key); /* it owns the symbol either way */
    }
}

/* Every analysable node of the tree, parents before children, through an explicit stack (a
 * deeply nested source must not exhaust the native one). */
void AnalyseEveryName(CXCompileSession *pSession, CNod *pRoot)
{
    std::vector<CNod *> stack;
    if (pRoot)
        stack.push_back(pRoot);
    DWORD nNode = gdwAnalysisSeed;
    while (!stack.empty()) {
        CNod *pNode = stack.back();
        stack.pop_back();
        for (CNod *pChild : {pNode->pChild4, pNode->pChild3, pNode->pChild2, pNode->pChild1})
            if (pChild)
                stack.push_back(pChild);
        if (!bAnalysable(InteriorKind(pNode)))
            continue;
        const DWORD dwVariant = nNode++;
        if (const CLeaf *pLeaf = pNode->pChild1 ? pNode->pChild1->pLeaf : nullptr)
            pSession->nCurrentLine = pLeaf->wFirstLine;
        BOOL bSaw307 = FALSE;
        IXCompileMessage *pError = nullptr;
        CXPathComponentList *pChosen =
            AnalyseExpression(pSession, pNode, dwVariant & 1, (dwVariant >> 1) & 1, (dwVariant >> 2) & 0xF, &bSaw307,
                              (dwVariant & 0x40) ? &pError : nullptr);
        if (pChosen)
            pChosen->Release();
        if (pError)
            pError->Release();
    }
    pSession->FlushResolutionCache();
}

/* The compile context's symbols of one input go with it. */
void ForgetLocals(CXCompileContext *pContext)
{
    if (pContext->m_pNameTable)
        pContext->m_pNameTable->Clear();
    for (int i = 0; i < pContext->m_aSymbols.GetCount(); ++i)
        if (auto *pSymbol = static_cast<CXSymbol *>(pContext->m_aSymbols.GetPtr(i)))
            pSymbol->Release();
    pContext->m_aSymbols.Empty();
}

/* The driver's unit step with the session's state checked after the unit compiler. */
void CheckedCompileUnitTree(const STUnitCompile *pUnit)
{
    CXDynamicCompileSession session(pUnit->pProxy ? pUnit->pProxy->Context() : nullptr, pUnit->pTreeAccess);
    session.pTargetPlatform = pUnit->pOptions;
    session.pHostContext = pUnit->pFunctionTable;
    session.pHostTypes = pUnit->pTypeReceiver;
    session.nMode = pUnit->dwMode;
    session.nOptions = pUnit->dwSessionOptions;
    /* As the compile proper does: where the parse vouched that no expression nears the nesting
     * limit, the depth walk is skipped, so that road is fuzzed too. */
    session.pShallowTree = pUnit->bShallowExpressions ? pUnit->pTreeAccess : nullptr;
    session.RoutineKindByte = 1;
    CXCompileContext *pContext = pUnit->pProxy ? pUnit->pProxy->Context() : nullptr;
    if (pContext) {
        pContext->m_pHost = static_cast<IXCompileHost *>(gpHost->Object(VMCOMPILE_OBJECT_HOST));
        DeclareLocals(pContext);
        session.pNameTable = pContext->m_pNameTable;
        AnalyseEveryName(&session, pUnit->pRoot);
    }
    switch (pUnit->eCompiler) {
    case UNIT_COMPILER_UNIT:
        CompileUnit(&session, pUnit->pRoot);
        break;
    case UNIT_COMPILER_BLOCK:
        CompileBlockUnit(&session, pUnit->pRoot);
        break;
    case UNIT_COMPILER_CODE:
        CompileUnitCode(&session, pUnit->pRoot);
        break;
    case UNIT_COMPILER_NONE:
        break;
    }
    KP_FUZZ_CHECK(session.ScopeDepth == -1);
    KP_FUZZ_CHECK(session.nOpenBlocks == 0);
    KP_FUZZ_CHECK(session.OpenScopeCount == 0);
    KP_FUZZ_CHECK(session.ConstructKindStack.GetCount() == 0);
    for (const STRecordStack *pStack : {&session.SwitchExitStack, &session.ConstructEndStack, &session.RoutineExitStack,
                                        &session.LoopExitStack, &session.LoopHeadStack, &session.LoopContinueStack})
        KP_FUZZ_CHECK(pStack->nCount == 0);
    if (pContext)
        ForgetLocals(pContext);
}

/* What the stand-in machine's compile host knows by name for every input. */
void LoadHostRows(KpVmCompileControl *pHost)
{
    pHost->Reset();
    const WCHAR *apszNames[3] = {u"Tracer", u"Trace", nullptr};
    auto entry = [&](const WCHAR *pszName, DWORD dwRecords, DWORD dwNamespaces, DWORD dwFlags,
                     const STVmHostDescription &desc) {
        KP_FUZZ_CHECK(pHost->AddHostEntry(pszName, dwRecords, dwNamespaces, dwFlags, apszNames));
        KP_FUZZ_CHECK(pHost->SetHostDescription(pszName, 0, &desc));
    };
    const STVmHostDescription bare = Described(0, 8);
    const STVmHostDescription needsArgs = Described(1, 16);
    entry(u"Trace", VMCOMPILE_RECORD_FUNCTION, HOST_NAMESPACE_FUNCTION, 0, bare);
    entry(u"Requis", VMCOMPILE_RECORD_FUNCTION, 0, 0, needsArgs);
    entry(u"cteEntier", VMCOMPILE_RECORD_CONSTANT, 0, 0, Described(0, 0, 8, 5));
    entry(u"cteTexte", VMCOMPILE_RECORD_CONSTANT, HOST_NAMESPACE_CONSTANT, 0, Described(0, 0, 110, 0, u"abc"));
    entry(u"cteReel", VMCOMPILE_RECORD_CONSTANT, 0, 0, Described(0, 0, 12, 0, nullptr, 2.5));
    entry(u"Champ", VMCOMPILE_RECORD_ELEMENT, 0, HOST_ELEMENT_NOT_WRITABLE,
          Described(0, 0, 0, 0, nullptr, 0, {12, 3, 'R', 0}));
    entry(u"Sp\u00e9cial", VMCOMPILE_RECORD_ELEMENT, 0, 0, Described(0, 0, 0, 0, nullptr, 0, {175, 10, 'X', 0}));
    entry(u"Espace", 0, HOST_NAMESPACE_ELEMENT | HOST_NAMESPACE_FUNCTION, 0, bare);
    entry(u"Espace.Champ", VMCOMPILE_RECORD_ELEMENT, 0, 0, Described(0, 0, 0, 0, nullptr, 0, {13, 3, '@', 0}));
    entry(u"Tout", VMCOMPILE_RECORD_FUNCTION | VMCOMPILE_RECORD_CONSTANT | VMCOMPILE_RECORD_ELEMENT, 7, 0,
          Described(1, 31, 1, 1, nullptr, 0, {14, 4, ':', 0}));
    /* Routines with prototypes: two overloads (integer) and (text, more arguments), one the host
     * resolves by name, one of a family the refusing option names. */
    static const DWORD adwInteger[] = {8, 8};
    static const DWORD adwTextMore[] = {16, 16, 0x4031};
    static const DWORD adwGeneric[] = {8, 132 | 1u << 16, 0x84, 0x4000 | 49};
    static const STVmHostSyntax aOverloads[] = {{1, 0, adwInteger}, {2 | HOST_SYNTAX_MORE_ARGUMENTS, 0, adwTextMore}};
    static const STVmHostSyntax aByName[] = {{3, HOST_SYNTAX_BY_NAME, adwGeneric}, {0, 0, adwInteger}};
    STVmHostDescription overloads = bare;
    overloads.wNumber = 12;
    overloads.nSyntaxes = 2;
    overloads.pSyntaxes = aOverloads;
    entry(u"Calcule", VMCOMPILE_RECORD_FUNCTION, 0, 0, overloads);
    STVmHostDescription byName = bare;
    byName.wNumber = 9;
    byName.bFamily = 7;
    byName.nSyntaxes = 2;
    byName.pSyntaxes = aByName;
    entry(u"Appelle", VMCOMPILE_RECORD_FUNCTION, 0, 0, byName);
    const STHostElementDesc refused = {1, 1, 'X', HOST_ELEMENT_KIND_REFUSES_DECLARATION};
    KP_FUZZ_CHECK(pHost->AddElementDesc(u"Champ", &refused));
    KP_FUZZ_CHECK(pHost->AddHostName(u"Client", HOST_NAME_CLASS));
    KP_FUZZ_CHECK(pHost->AddHostName(u"Trace", HOST_NAME_FUNCTION));
    const STHostPropertyDesc value = {23, TRUE, FALSE, {0x7F, 0}, 8, nullptr, 0};
    KP_FUZZ_CHECK(pHost->AddProperty(u"Hauteur", 2, &value));
    const STHostValueEntry aValues[] = {{0, 8}, {3, 8}};
    const STVmPropertyTable table = {{u"Hauteur", u"Height", nullptr}, aValues, 2, TRUE, FALSE};
    KP_FUZZ_CHECK(pHost->SetPropertyTable(u"Hauteur", &table));
}

struct STCompilerSetUp {
    STCompilerSetUp()
    {
        KP_FUZZ_CHECK(bInitCompilerLibrary(nullptr));
        gpfnCompileUnitTree = CheckedCompileUnitTree;
        pService = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
        KP_FUZZ_CHECK(pService != nullptr);
        pService->EnableChineseKeywords(); /* before the first compile builds the tables */
    }
    IXCompilerService *pService = nullptr;
    FakeCompileTarget target;
    FakeTypeReceiver receiver;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 14))
        return 0;
    static KpVmControl *pVm = kpfuzz::LoadStandIn();
    KP_FUZZ_CHECK(pVm != nullptr);
    static STCompilerSetUp *pSetUp = new STCompilerSetUp;
    /* The machine binds its calculation entries when it loads the library: typing folds and
     * checks operand types through them. */
    static const BOOL bCalculation = bBindVmCalculation(pVm->hVM, 2, 2);
    KP_FUZZ_CHECK(bCalculation);
    static KpVmCompileControl *pHost = [] {
        auto *p = new KpVmCompileControl;
        KP_FUZZ_CHECK(p->Bind(pVm->hVM));
        LoadHostRows(p);
        return p;
    }();
    gpHost = pHost;
    gdwAnalysisSeed = size ? DWORD(data[0] >> 7) : 0;
    auto *pFunctions = static_cast<IXHostFunctionTable *>(pHost->Object(VMCOMPILE_OBJECT_FUNCTIONS));
    const uint8_t bFirst = size ? data[0] : 0;
    std::u16string source;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0x1B && i + 2 < size) {
            const char16_t c = char16_t(data[i + 1] << 8 | data[i + 2]);
            source += c ? c : u' ';
            i += 2;
            continue;
        }
        source += char16_t(data[i] ? data[i] : ' ');
    }

    /* A compile call replaces the request before: from the second input on, what lives in the
     * string allocator after it is what lived after the first (tables built, one request). */
    static long nBaseline = -1;
    KP_FUZZ_CHECK(pSetUp->pService->Compile(pFunctions, &pSetUp->target, 0) == 1);
    if (nBaseline < 0)
        nBaseline = pVm->LiveStringBlocks();
    KP_FUZZ_CHECK(pVm->LiveStringBlocks() == nBaseline);
    auto *pRequest = static_cast<IXCompileRequest *>(pSetUp->pService->CreateParserSession(5));
    KP_FUZZ_CHECK(pRequest != nullptr);
    pRequest->SetTypeReceiver(&pSetUp->receiver);
    /* The host's special property type, as a machine writes it through the receiver. */
    if (auto *pSpecial = static_cast<CXTypeDesc *>(pSetUp->receiver.pReceived))
        pSpecial->wKind = 16;
    STCompileDescriptor d{};
    d.pszElementName = u"P";
    d.pszSource = source.c_str();
    static const DWORD kadwOddModes[] = {4, 5, 6, 7, 20, 30, 0x80000000u, 0xFFFFFFFFu};
    const bool bOddMode = (bFirst & 0x83) == 0x83;
    d.dwMode = bOddMode ? kadwOddModes[(bFirst >> 2) & 7] : DWORD(bFirst & 3);
    d.dwSessionOptions = bOddMode ? 0 : (bFirst >> 2) & 31;
    const int nAnswer = pRequest->Run(&d);
    KP_FUZZ_CHECK(nAnswer == 0 || nAnswer == 1);
    /* A mode no unit compiler takes is refused, with a message. */
    KP_FUZZ_CHECK(!bOddMode || (nAnswer == 0 && pRequest->FirstErrorText() != nullptr));
    KP_FUZZ_CHECK((nAnswer == 1) == (d.pResult != nullptr));
    if (d.pResult) {
        const STUnitVerdict verdict = VerifyUnit(d.pResult->pbCode, d.pResult->cbCode);
        if (!verdict.bValid)
            std::fprintf(stderr, "unit refused: %s at %zu\n", verdict.strReason.c_str(), verdict.nOffset);
        KP_FUZZ_CHECK(verdict.bValid);
        pRequest->FreeResult(d.pResult);
    }
    return 0;
}
