/*
 * Call and argument emission, and the operand emitters of path steps: argument frames over
 * expressions parsed by the real parser, routine calls of hand-built routine descriptors and of
 * the stand-in machine's rows, the class-method and by-name calls, the call-flags word and the
 * last-call record, the external-reference records (shared, compared without case, indexed),
 * the argument-index operand forms and the member access of structure values.
 */
#include "ExpressionFixture.h"

#include "analysis/PathComponent.h"
#include "codegen/CallEmission.h"
#include "session/CompiledUnit.h"
#include "codegen/OperandForms.h"
#include "codegen/PathEmission.h"
#include "codegen/Opcodes.h"
#include "codegen/UnitFormat.h"
#include "codegen/UnitWriter.h"
#include "frontend/PlatformCheck.h"
#include "frontend/TokenCodes.h"

#include "UnitVerifier.h"

#include <string>
#include <vector>

namespace {

// A frame opens with 0B, holds the arguments and closes with their number, written like an integer
// constant: A3 and a dword. Without arguments only the opening and the number 0 are left.
const char *const kNoArguments = "0B A3 00 00 00 00";

// Empty parts are skipped without leaving a second space, because the result is compared letter
// for letter with the hex text of the buffer.
std::string Join(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const std::string &part : parts) {
        if (part.empty())
            continue;
        if (!s.empty())
            s += ' ';
        s += part;
    }
    return s;
}

/* The cells of the list of "0 DANS (...)": the argument chains of these tests. */
CNod *ListCells(CNod *pNode)
{
    // In a cell the value is pChild1 and the next cell pChild2. For a root of any other kind the
    // result is null, which the emitters would take as a call without arguments, so tests that
    // need the cells check for it.
    const DWORD kInNode = 406;
    return KindOfNode(pNode) == kInNode ? pNode->pChild3 : nullptr;
}

/* A routine descriptor over syntaxes the test keeps. */
struct STRoutine {
    std::vector<std::vector<DWORD>> aTypes;
    std::vector<STHostSyntax> aSyntaxes;
    STHostFunctionDesc desc{};
    STHostFunctionRecord record{};

    // The first number of a prototype is the result type and the others are parameters, so {8, 16}
    // is a result 8 with one parameter 16 and {8} has none. A prototype may not be empty, as its
    // first number is read and one is taken off its size.
    STRoutine(BYTE bFamily, WORD wNumber, std::initializer_list<std::vector<DWORD>> prototypes, BYTE bCallFlags = 0)
        : aTypes(prototypes)
    {
        for (const auto &types : aTypes)
            aSyntaxes.push_back(STHostSyntax{BYTE(types.size() - 1), WORD(types[0]), types.data(), bCallFlags});
        // The address of the syntaxes is taken after the loop, since adding to the vector can move
        // them.
        desc = STHostFunctionDesc{BYTE(aSyntaxes.size()), aSyntaxes.data(), wNumber, bFamily};
        record.apDesc[0] = &desc;
        record.apszName[0] = u"Fonction";
        record.apszName[1] = u"Function";
        record.apszName[2] = u"Function";
    }
};

class CallEmissionTest : public ExpressionFixture {
protected:
    /* A procedure-mode session over a parsed source whose tree was typed (a watch session
     * would make every call dynamic). */
    std::unique_ptr<CXDynamicCompileSession> Session(CXParsedWatch &watch)
    {
        auto pSession = NewSession(watch);
        pSession->nMode = SESSION_MODE_PROCEDURE;
        if (watch.Root())
            pSession->EvaluateExpression(watch.Root());
        // Typing the tree may leave code or constants behind. Emptying the buffers last makes
        // offset 0 the start of what the test itself emits.
        EmptyCodeBuffers();
        return pSession;
    }

    /* A list of one step, which is current. */
    static CXPathComponentList *OneStep(int nKind, const WCHAR *pszName, void *pTarget, DWORD dwListFlags = 0)
    {
        // The caller owns the list and must release it. The step begins with default fields; tests
        // fill in nValue, nFlags, nMark or pOperand through Current() before they emit.
        CXPathComponentList *pList = CXPathComponentList::New(FALSE, FALSE, FALSE);
        pList->AppendComponent(nKind, pszName, pTarget);
        pList->nListFlags = dwListFlags;
        return pList;
    }
};

std::string CodeHex()
{
    return Hex(CodeBytes());
}

} // namespace

// The low word holds the kind with its flag bits and the high word the sub-identifier. 0x14831 is
// sub-identifier 1, bits 0x4800 and kind 0x31 = 49, so it gets the 0x11 of plain 49. Kind 132 is
// the exception: without flag bits its sub-type chooses, and sub-type 1 gives 0x609.
TEST_F(CallEmissionTest, ArgumentFlagsFollowTheParameterKindAndTheGenericSubType)
{
    const struct {
        DWORD dwType;
        DWORD dwFlags;
    } aCases[] = {
        {8, 0},          {15, 0x1},       {137, 0x1},      {49, 0x11},      {38, 0x4B},     {97, 0x4B},
        {47, 0x81},      {118, 0x81},     {59, 0x209},     {68, 0x249},     {95, 0x249},    {39, 0x1041},
        {63, 0x2041},    {115, 0x8041},   {98, 0x80209},   {61, 0x400001},  {85, 0x41},     {120, 0x41},
        /* flags bits and the sub-identifier do not change the row of a plain kind */
        {0x14831, 0x11}, {0x8000 | 47, 0x81},
        /* kinds past the table */
        {138, 0},        {255, 0},        {0xFFFF, 0},
        /* the generic parameter by its sub-type; with flag bits it is a plain kind 132 */
        {132 | 1u << 16, 0x609}, {132 | 10u << 16, 0x1}, {132 | 11u << 16, 0x1}, {132 | 2u << 16, 0},
        {132 | 0xFFFFu << 16, 0}, {132, 0}, {0x4000 | 132, 0x1},
    };
    for (const auto &c : aCases)
        EXPECT_EQ(ArgumentFlagsByType(c.dwType), c.dwFlags) << std::hex << c.dwType;
}

TEST_F(CallEmissionTest, ArgumentFramesCountTheirArgumentsAndRestoreTheArgumentIndex)
{
    CXParsedWatch watch(m_pProxy, "0 DANS (1, 2, 3)");
    ASSERT_NE(ListCells(watch.Root()), nullptr);
    auto pSession = Session(watch);
    CNod *pCells = ListCells(watch.Root());

    // Three constants make the opening byte, three times A3 with a value, then A3 with the count
    // 3. The index of the current argument changes during the walk and must be back at -1, the
    // value outside a list.
    EXPECT_EQ(EmitCallWithArguments(pSession.get(), pCells), 3);
    EXPECT_EQ(CodeHex(), "0B A3 01 00 00 00 A3 02 00 00 00 A3 03 00 00 00 A3 03 00 00 00");
    EXPECT_EQ(pSession->CurrentArgumentIndex, -1);

    EmptyCodeBuffers();
    pSession->CurrentArgumentIndex = 7;
    // Two types for three arguments: the third has no declared type and is still emitted and
    // counted in the result.
    const DWORD adwTypes[] = {8, 16};
    EXPECT_EQ(EmitArgumentList(pSession.get(), pCells, adwTypes, 2, TRUE, FALSE), 3);
    EXPECT_EQ(CodeHex(), "A3 01 00 00 00 A3 02 00 00 00 A3 03 00 00 00") << "no count asked";
    EXPECT_EQ(pSession->CurrentArgumentIndex, 7) << "the caller's index comes back";

    EmptyCodeBuffers();
    // A null chain is a valid call without arguments and not an error: the frame is still written,
    // because the call that follows expects one.
    EXPECT_EQ(EmitCallWithArguments(pSession.get(), nullptr), 0);
    EXPECT_EQ(CodeHex(), kNoArguments);
    EXPECT_FALSE(pSession->bUnitFailed());
    EXPECT_TRUE(Numbers().empty());
}

TEST_F(CallEmissionTest, TheCallFlagsWordIsRecordedAsTheLastCallUnlessItIsTestedAlready)
{
    CXParsedWatch watch(m_pProxy, "1");
    auto pSession = Session(watch);
    // A dword goes first so that the flags land at offset 4. A recorded offset of 4 then cannot be
    // confused with a field that was never set.
    CodeBuffer_EmitU32(gpCodeBuffer, 0);
    EmitCallFlags(pSession.get(), 0x42, 0);
    EXPECT_EQ(pSession->nCallCountdown, 2u);
    EXPECT_EQ(pSession->nCallFlagsOffset, 4u);
    EXPECT_EQ(pSession->nCallFlagsValue, 0x42u);
    EXPECT_EQ(U32At(CodeBytes(), 4), 0x42u);

    // The tested mark adds 4 to the word, 0x40 becoming 0x44, and sets the countdown to 0. Offset
    // and value still describe the earlier call, so only the countdown tells that there is nothing
    // left to test.
    EmitCallFlags(pSession.get(), 0x40, CEF_MARK_CALL_TESTED);
    EXPECT_EQ(pSession->nCallCountdown, 0u);
    EXPECT_EQ(U32At(CodeBytes(), 8), 0x44u);
    EXPECT_EQ(pSession->nCallFlagsOffset, 4u) << "a tested call leaves the record alone";
}

TEST_F(CallEmissionTest, RoutineCallsWithoutArgumentsTakeTheOverloadWithoutParameters)
{
    CXParsedWatch watch(m_pProxy, "1");
    // The overload without parameters is second on purpose: the emitted index must be 1, found by
    // parameter count and not by position. The other routine has no such overload, and then
    // nothing is written, not even the empty frame.
    STRoutine f(0, 5, {{8, 16}, {8}});
    STRoutine needs(0, 6, {{8, 16}, {8, 8, 8}});
    // The call reads 20, family, number as a word, overload, a byte for dynamic and the flags
    // dword. In "20 00 05 00 01 01 04 00 00 00" that is family 0, number 5, overload 1, dynamic,
    // and 4 for a call already tested.
    struct {
        STRoutine *pRoutine;
        DWORD dwListFlags;
        DWORD dwFlags;
        std::string sCode;
    } aCases[] = {
        /* a statement analyses its path for writing: the call is not dynamic */
        {&f, LIST_FLAG_WRITE, 0, Join({kNoArguments, "20 00 05 00 01 00 00 00 00 00"})},
        {&f, 0, 0, Join({kNoArguments, "20 00 05 00 01 01 00 00 00 00"})},
        {&f, 0, CEF_MARK_CALL_TESTED, Join({kNoArguments, "20 00 05 00 01 01 04 00 00 00"})},
        {&needs, 0, 0, ""},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.sCode);
        auto pSession = Session(watch);
        CXPathComponentList *pList = OneStep(PC_HOST_FUNCTION, u"f", &c.pRoutine->desc, c.dwListFlags);
        // The step carries the routine's record in nMark beside the descriptor it targets; the
        // descriptor gives the numbers for the code, the record the availability.
        pList->Current()->nMark = reinterpret_cast<UINT_PTR>(&c.pRoutine->record);
        EmitRoutineCall(pSession.get(), pList, c.dwFlags);
        EXPECT_EQ(CodeHex(), c.sCode);
        EXPECT_EQ(pList->pPendingError, nullptr);
        pList->Release();
    }
    EXPECT_TRUE(Numbers().empty());
}

TEST_F(CallEmissionTest, RoutineCallsAreCheckedForTheTargetPlatformAndTheRefusingOptions)
{
    CXParsedWatch watch(m_pProxy, "1");
    STRoutine f(7, 9, {{8}});
    // The same record serves both blocks: its mobile bit refuses the call when dwModeCode is 3 and
    // lets it pass when it is 2.
    f.record.adwAvailability[0] = AVAIL_MOBILE;
    {
        /* Refused on the mobile platform: a message and no code. */
        m_Target.dwModeCode = 3;
        auto pSession = Session(watch);
        CXPathComponentList *pList = OneStep(PC_HOST_FUNCTION, u"f", &f.desc);
        pList->Current()->nMark = reinterpret_cast<UINT_PTR>(&f.record);
        EmitRoutineCall(pSession.get(), pList, 0);
        EXPECT_EQ(Numbers().size(), 1u);
        EXPECT_EQ(CodeBytes().size(), 10u) << CodeHex() << ": only the run-time error of the message";
        pList->Release();
        // The target and the message factory belong to the fixture. Both are put back here,
        // otherwise the next block would be refused for its platform again or would count this
        // block's message beside 816.
        m_Target.dwModeCode = 2;
        m_pFactory->Clear();
    }
    {
        /* Option 1 refuses family 7 (message 816); the call is emitted all the same. */
        auto pSession = Session(watch);
        // Unlike the platform check, this option only adds a message. The code is complete: family
        // 7, number 9, overload 0, dynamic, no flags.
        pSession->nOptions = SESSION_OPTION_REFUSE_1;
        CXPathComponentList *pList = OneStep(PC_HOST_FUNCTION, u"f", &f.desc);
        pList->Current()->nMark = reinterpret_cast<UINT_PTR>(&f.record);
        EmitRoutineCall(pSession.get(), pList, 0);
        EXPECT_EQ(Numbers(), std::vector<DWORD>{816});
        EXPECT_EQ(CodeHex(), Join({kNoArguments, "20 07 09 00 00 01 00 00 00 00"}));
        pList->Release();
    }
}

TEST_F(CallEmissionTest, RoutineArgumentsFollowTheChosenOverload)
{
    CXParsedWatch watch(m_pProxy, "0 DANS (1, 2, 3)");
    STRoutine f(0, 5, {{8}, {8, 8, 8}});
    auto pSession = Session(watch);
    CXPathComponentList *pList = OneStep(PC_HOST_CALL, u"f", &f.desc);
    // 255 stands for a call whose overload was not settled, so the index is taken from nFlags. It
    // is 1 here, the syntax with two parameters; the third argument goes beyond them and is
    // emitted and counted as well.
    pList->Current()->nValue = 255;
    pList->Current()->nFlags = 1; /* unresolved: the overload index is in the flags */
    EXPECT_EQ(EmitRoutineArguments(pSession.get(), pList, ListCells(watch.Root())), 3);
    // While the arguments are compiled the session points at the list of the call they belong to.
    // It has to be null again afterwards, or later code would be taken as part of this call.
    EXPECT_EQ(pSession->CurrentCallList, nullptr) << "restored";
    // The arguments and the call are emitted separately into one buffer, and the frame must come
    // first: the call's bytes follow directly after the count.
    EmitMethodCall(pSession.get(), &f.desc, 1, FALSE, 0);
    EXPECT_EQ(CodeHex(), "0B A3 01 00 00 00 A3 02 00 00 00 A3 03 00 00 00 A3 03 00 00 00 20 00 05 00 01 00 00 00 00 00");
    pList->Release();
}

TEST_F(CallEmissionTest, OverloadsResolvedByNameCallThroughTheirClass)
{
    CXParsedWatch watch(m_pProxy, "1");
    CXCompiledUnit *pClass = new CXCompiledUnit(u"Fenetre");
    pClass->AddRef();
    // The descriptor is registered under 31 and 77, which are also the routine's family and its
    // parameter type. The unit is converted to its interface before it becomes a number, because a
    // base class can have another address than the whole object.
    m_Host.AddClassDescriptor(31, 77, 36, reinterpret_cast<UINT_PTR>(static_cast<IXCompiledUnit *>(pClass)));
    STRoutine f(31, 12, {{8, 77}}, HOST_SYNTAX_BY_NAME);
    for (BOOL bDynamic : {FALSE, TRUE}) {
        auto pSession = Session(watch);
        EmitMethodCall(pSession.get(), &f.desc, 0, bDynamic, 0);
        const std::vector<BYTE> code = CodeBytes();
        // The class comes first, as 6A 07 with an 8-byte operand for its name. Then follow 1F, the
        // number as a word, the overload and the flags dword, 18 bytes in all. This form has no
        // byte for dynamic; a dynamic call sets 2 in the flags instead.
        ASSERT_EQ(code.size(), 2u + 8u + 1u + 2u + 1u + 4u);
        EXPECT_EQ(Hex({code.begin(), code.begin() + 2}), "6A 07");
        EXPECT_EQ(Hex({code.begin() + 10, code.end()}), bDynamic ? "1F 0C 00 00 02 00 00 00" : "1F 0C 00 00 00 00 00 00");
        // The operand's bytes are not compared. The name is looked up in the constant pool, where
        // the text of the first entry starts after 8 bytes.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(gpConstantPool->pData + 8)), u"Fenetre");
    }
    pClass->ReleaseRef();
}

TEST_F(CallEmissionTest, ALoneCallWritesWhatTheStepsWalkWrites)
{
    /* A call statement's one step is written by bEmitLoneCall, the usual routine call from its
     * syntax read once; the same list walked (EmitPathSteps) must leave the same bytes, the same
     * last-call record and the same failed state, also where the buffer's room ends inside the
     * call.  Each emission has a small buffer of its own and a session of its own. */
    CXParsedWatch watch(m_pProxy, "0 DANS (1, 2, 3)");
    STRoutine f(0, 5, {{8}, {8, 8, 8}, {8, 0x4008}});
    STRoutine viaClass(31, 12, {{8, 77}}, HOST_SYNTAX_BY_NAME);
    STRoutine untyped(0, 6, {{8, 8}});
    // The syntax still states one parameter but has no types to read, so both ways of writing the
    // call must manage without them.
    untyped.aSyntaxes[0].pdwTypes = nullptr;
    struct {
        const char *pszRow;
        int nKind;
        const WCHAR *pszName;
        const STHostFunctionDesc *pRoutine;
        int nValue;
        DWORD nFlags;
    } const aRows[] = {
        {"a chosen syntax", PC_HOST_CALL, u"f", &f.desc, 1, 0},
        {"more arguments than parameters", PC_HOST_CALL, u"f", &f.desc, 2, 0},
        {"a syntax without parameters", PC_HOST_CALL, u"f", &f.desc, 0, 0},
        {"not chosen: the overload in the flags", PC_HOST_CALL, u"f", &f.desc, 255, 1},
        {"past the syntaxes", PC_HOST_CALL, u"f", &f.desc, 3, 0},
        {"a negative overload", PC_HOST_CALL, u"f", &f.desc, -1, 0},
        {"without its routine", PC_HOST_CALL, u"f", nullptr, 1, 0},
        {"called through its class", PC_HOST_CALL, u"g", &viaClass.desc, 0, 0},
        {"a syntax without its parameter block", PC_HOST_CALL, u"h", &untyped.desc, 0, 0},
        {"by name", PC_LATE_BOUND_CALL, u"maProc", nullptr, 0, 0},
        {"by name, kind 81", 81, u"autreProc", nullptr, 0, 1},
    };
    // The capacity is compared too, so both ways must treat a full buffer alike and not merely
    // produce the same bytes. The last-call fields matter because later code uses them to find and
    // change the flags word.
    struct STOutcome {
        std::vector<BYTE> code;
        DWORD nCapacity, nCountdown, nFlagsValue, nFlagsOffset;
        bool bFailed;
        bool operator==(const STOutcome &o) const
        {
            return code == o.code && nCapacity == o.nCapacity && nCountdown == o.nCountdown &&
                   nFlagsValue == o.nFlagsValue && nFlagsOffset == o.nFlagsOffset && bFailed == o.bFailed;
        }
    };
    const DWORD kCapacity = 64;
    for (const auto &row : aRows) {
        for (DWORD dwListFlags : {0u, DWORD(LIST_FLAG_WRITE)}) {
            for (DWORD dwFlags : {DWORD(PATH_FLAG_ELEMENT | 2), DWORD(PATH_FLAG_ELEMENT | 2 | CEF_MARK_CALL_TESTED)}) {
                // A plain call with three arguments takes 1 + 4 * 5 = 21 bytes for the frame and
                // 10 for the call, 31 in all. Room from 0 to 30 therefore ends at each possible
                // byte of it, and from 31 on it fits.
                for (DWORD nRoom = 0; nRoom <= 40; ++nRoom) {
                    STOutcome outcome[2];
                    for (int bWalked = 0; bWalked < 2; ++bWalked) {
                        // The session is made while the shared buffer is still in place, because
                        // making it empties the buffers. Done after the exchange, it would also
                        // remove the filling that sets the room.
                        auto pSession = Session(watch);
                        STCodeBuffer *pShared = gpCodeBuffer;
                        gpCodeBuffer = NewCodeBuffer(kCapacity);
                        // Filling all but nRoom bytes leaves exactly that much space before the
                        // buffer has to grow.
                        CodeBuffer_EmitFill(gpCodeBuffer, 0x5A, kCapacity - nRoom);
                        CXPathComponentList *pList =
                            OneStep(row.nKind, row.pszName, const_cast<STHostFunctionDesc *>(row.pRoutine), dwListFlags);
                        pList->Current()->nValue = row.nValue;
                        pList->Current()->nFlags = row.nFlags;
                        pList->Current()->pOperand = ListCells(watch.Root());
                        if (bWalked)
                            EmitPathSteps(pSession.get(), pList, dwFlags);
                        else
                            EXPECT_TRUE(bEmitLoneCall(pSession.get(), pList, dwFlags)) << row.pszRow;
                        // Both ways must leave the list standing on its one step, as the caller
                        // goes on using it.
                        EXPECT_EQ(pList->nCurrent, 0) << row.pszRow;
                        outcome[bWalked] = {CodeBytes(),
                                            gpCodeBuffer->nCapacity,
                                            DWORD(pSession->nCallCountdown),
                                            pSession->nCallFlagsValue,
                                            pSession->nCallFlagsOffset,
                                            pSession->bUnitFailed()};
                        pList->Release();
                        DeleteCodeBuffer(gpCodeBuffer);
                        // The emitters write to a global buffer. The shared one must be back
                        // before the next session is made and before the fixture ends, since the
                        // small one no longer exists.
                        gpCodeBuffer = pShared;
                    }
                    EXPECT_TRUE(outcome[0] == outcome[1])
                        << row.pszRow << ", list flags " << dwListFlags << ", flags " << std::hex << dwFlags << std::dec
                        << ", room " << nRoom << ":\n  lone   " << Hex(outcome[0].code) << "\n  walked "
                        << Hex(outcome[1].code);
                }
            }
        }
    }
}

TEST_F(CallEmissionTest, NamedScopedValueAndClassMethodCalls)
{
    CXParsedWatch watch(m_pProxy, "1");
    CXCompiledUnit *pUnit = new CXCompiledUnit(u"Classe");
    pUnit->AddRef();
    CXIdentifierKey run(u"Lance"), late(u"Tardive");
    STUnitMethod *pRun = pUnit->AddMethod(&run, ACCESS_PUBLIC, 0x11, 0x22, 0);
    // With the access bit 0x80 the method is called by its name: the numbers 0x33 and 0x44 given
    // here appear nowhere in the expected code, while those of the other method, 0x11 and 0x22,
    // do.
    STUnitMethod *pLate = pUnit->AddMethod(&late, ACCESS_PUBLIC | 0x80, 0x33, 0x44, 0);
    const std::string kName = "00 00 00 00 00 00 00 00"; /* the first operand of a pool entry */
    // Where nFlags is 3 the code ends in two dwords, 1 and 2; the method calls with nFlags 2 end
    // in one word, 0x42. The base offset 0x30 comes back several times in the operand of the
    // instance call. An empty code means that the emitter must write nothing and must not fail
    // either.
    struct {
        int nKind;
        void *pTarget;
        int nFlags;
        DWORD dwListFlags;
        DWORD dwOffset;
        void (*pfnEmit)(CXCompileSession *, CXPathComponentList *, DWORD);
        std::string sCode;
    } aCases[] = {
        {19, nullptr, 3, 0, 0, EmitNamedCall, Join({"12", kName, "01 00 00 00 02 00 00 00"})},
        {89, nullptr, 0, 0, 0, EmitScopedNameCall, Join({"1B 0B", kName})},
        {89, nullptr, 0, LIST_FLAG_WRITE, 0, EmitScopedNameCall, Join({"1B 0A", kName})},
        {23, pRun, 2, 0, 0, EmitStaticMethodCall, "E7 11 00 00 00 22 00 00 00 FF FF FF FF 42 00 00 00"},
        {18, pRun, 2, 0, 0x30, EmitInstanceMethodCall,
         Join({"5B 11 00 00 00 22 00 00 00 FF FF FF FF", kName, "08",
               "30 00 00 00 30 00 00 00 00 00 00 00 30 00 00 00 00 00 00 00 00 00 00 00 30 00 00 00 30 00 00 00",
               "42 00 00 00"})},
        {21, pLate, 3, 0, 0, EmitInstanceMethodCall,
         Join({"69", kName, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
               "01 00 00 00 02 00 00 00"})},
        /* a value method only when its class is called by name */
        {158, static_cast<CXTypePayload *>(pUnit), 2, 0, 0, EmitValueMethodCall, ""},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.nKind);
        auto pSession = Session(watch);
        CXPathComponentList *pList = OneStep(c.nKind, u"Nom", c.pTarget, c.dwListFlags);
        pList->Current()->nFlags = DWORD(c.nFlags);
        pList->Current()->nOffsetBase = c.dwOffset;
        c.pfnEmit(pSession.get(), pList, 0);
        EXPECT_EQ(CodeHex(), c.sCode);
        EXPECT_FALSE(pSession->bUnitFailed());
        pList->Release();
    }
    {
        // The flag is set only after the table, whose last row needs the same unit without it.
        // With it the same step writes a call, and the text in the pool is the name of the class,
        // not that of the step.
        pUnit->nUnitFlags |= HOST_UNIT_CALLED_BY_NAME;
        auto pSession = Session(watch);
        // The pointer passes through void, so it is first converted to the base class it will be
        // read back as; the address of that base may differ from that of the unit.
        CXPathComponentList *pList = OneStep(158, u"", static_cast<CXTypePayload *>(pUnit));
        pList->Current()->nFlags = 2;
        EmitValueMethodCall(pSession.get(), pList, 0);
        EXPECT_EQ(CodeHex(), Join({"6A 0D", kName, "02 00 00 00 00"}));
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(gpConstantPool->pData + 8)), u"Classe");
        pList->Release();
    }
    pUnit->ReleaseRef();
}

TEST_F(CallEmissionTest, ExternalReferencesAreSharedByNumbersAndByNameWithoutCase)
{
    CXParsedWatch watch(m_pProxy, "1");
    auto pSession = Session(watch);
    CXCompileSession *s = pSession.get();
    // The scope is part of what is compared: the same name under the other scope gets a record of
    // its own.
    const DWORD dwScope = CXCompileSession::ScopeCode(43, FALSE);
    EXPECT_EQ(FindOrAddExternalRefByName(s, dwScope, u"maProc"), 0u);
    EXPECT_EQ(FindOrAddExternalRefByName(s, dwScope, u"MAPROC"), 0u);
    EXPECT_EQ(FindOrAddExternalRefByName(s, dwScope, u"máProc"), 0u) << "accents folded too";
    EXPECT_EQ(FindOrAddExternalRefByName(s, CXCompileSession::ScopeCode(43, TRUE), u"maProc"), 1u);
    EXPECT_EQ(FindOrAddExternalRefByName(s, dwScope, nullptr), 2u);
    EXPECT_EQ(FindOrAddExternalRefByName(s, dwScope, nullptr), 3u) << "no name matches nothing";
    // A reference by numbers is found by its two numbers and its use, never by its texts. The
    // lookup with "Autre" still gets record 4, which keeps the texts it was made with. Another
    // use, or 5 and 6 exchanged, makes a new record.
    EXPECT_EQ(FindOrAddExternalRef(s, 5, 6, EXTERNAL_CLASS_PROPERTY_READ, u"Prop", u"Objet"), 4u);
    EXPECT_EQ(FindOrAddExternalRef(s, 5, 6, EXTERNAL_CLASS_PROPERTY_READ, u"Autre", nullptr), 4u);
    EXPECT_EQ(FindOrAddExternalRef(s, 5, 6, EXTERNAL_CLASS_PROPERTY_WRITE, u"Prop", nullptr), 5u);
    EXPECT_EQ(FindOrAddExternalRef(s, 6, 5, EXTERNAL_CLASS_PROPERTY_READ, nullptr, nullptr), 6u);
    ASSERT_EQ(s->ExternalRefs.GetCount(), 7);

    const STExternalRef *pByName = SessionItem<STExternalRef>(s->ExternalRefs, 0);
    EXPECT_EQ(pByName->dwKind, 0x40000001u);
    // The three words are joined with a bitwise and, so the result is all ones only if each of
    // them is. A record by name has no numbers to be found by.
    EXPECT_EQ(pByName->dwWord1 & pByName->dwWord2 & pByName->dwWord3, 0xFFFFFFFFu);
    EXPECT_EQ(std::u16string(pByName->pszText1), u"maProc");
    EXPECT_EQ(pByName->pszText2, nullptr);
    const STExternalRef *pByNumbers = SessionItem<STExternalRef>(s->ExternalRefs, 4);
    EXPECT_EQ(pByNumbers->dwKind, 0u);
    EXPECT_EQ(pByNumbers->dwWord1, EXTERNAL_CLASS_PROPERTY_READ);
    EXPECT_EQ(pByNumbers->dwWord2, 5u);
    EXPECT_EQ(pByNumbers->dwWord3, 6u);
    EXPECT_EQ(std::u16string(pByNumbers->pszText2), u"Objet");

    /* Many distinct names: each found again at its own index. */
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(FindOrAddExternalRefByName(s, dwScope, kptest::Utf16("n" + std::to_string(i)).c_str()), 7u + i);
    // Asked backwards and with a capital, so each name must be found by its folded spelling and
    // cannot be answered from the record used last.
    for (int i = 2999; i >= 0; --i)
        ASSERT_EQ(FindOrAddExternalRefByName(s, dwScope, kptest::Utf16("N" + std::to_string(i)).c_str()), 7u + i);

    /* Names about the length where a plain name stops being folded on the stack: the plain
     * spelling makes the record, a capital and an accented spelling (folded by the text service)
     * find it. */
    DWORD nNext = 3007;
    // Eleven lengths give the records 3007 to 3017, after the 7 first records and the 3000
    // numbered names. The first lookup must add a record and the three others must not, or every
    // following number would be off.
    for (size_t nLength = 58; nLength <= 68; ++nLength, ++nNext) {
        const std::u16string plain = std::u16string(nLength - 1, u'a') + u"e";
        ASSERT_EQ(FindOrAddExternalRefByName(s, dwScope, plain.c_str()), nNext) << nLength;
        for (const char16_t *pszLast : {u"E", u"é", u"É"}) {
            const std::u16string other = std::u16string(nLength - 1, u'A') + pszLast;
            ASSERT_EQ(FindOrAddExternalRefByName(s, dwScope, other.c_str()), nNext) << nLength;
        }
    }
    EXPECT_FALSE(s->bUnitFailed());
}

TEST_F(CallEmissionTest, ACallByNameMetAgainFindsTheRecordItsNameAndScopeName)
{
    /* Steps of one name share one text, and a call is answered by that text's address; here
     * every step's name is written into the same buffer, so each row asks at the same address
     * and must still get the record its name and scope select, as a lookup of a copy of the name
     * elsewhere does.  Kind 79 takes the scope of its flag, 147 a scope of its own.  "end of
     * unit" writes the records out, which empties the list the indexes were made for. */
    struct {
        const char16_t *pszName;
        int nKind;
        DWORD nFlags;
        DWORD nRecord;
    } const aRows[] = {
        {u"appel", 79, 0, 0},   {u"appel", 79, 0, 0}, {u"autre", 79, 0, 1}, {u"appel", 79, 0, 0},
        {u"APPEL", 79, 0, 0},   {u"appeL", 79, 0, 0}, {u"appel", 79, 1, 2}, {u"appel", 147, 0, 3},
        {u"appel", 79, 0, 0},   {u"appe", 79, 0, 4},  {u"appels", 79, 0, 5}, {u"appel", 79, 1, 2},
        {u"end of unit", 0, 0, 0}, {u"autre", 79, 0, 0}, {u"appel", 79, 0, 1}, {u"autre", 79, 0, 0},
    };
    CXParsedWatch watch(m_pProxy, "1");
    auto pSession = Session(watch);
    CXCompileSession *s = pSession.get();
    // One buffer for all names keeps the address the same while the text changes. An answer
    // remembered by address alone would give "autre" the record of "appel". The longest name, with
    // its end, must fit in 16 characters.
    char16_t aText[16] = {};
    STPathComponent step{};
    step.pszName = aText;
    for (const auto &row : aRows) {
        SCOPED_TRACE(kptest::Utf8(row.pszName) + " " + std::to_string(row.nKind) + "/" + std::to_string(row.nFlags));
        EmptyCodeBuffers();
        // The records start again from 0 after this. "autre" now comes first and takes 0, "appel"
        // takes 1, the reverse of before, so an index remembered from the old list would show at
        // once.
        if (row.nKind == 0) {
            WriteExternalRefs(s);
            ASSERT_EQ(s->ExternalRefs.GetCount(), 0);
            continue;
        }
        // The terminator is copied too; without it "appe" would keep the last letter of the longer
        // name written before.
        std::char_traits<char16_t>::copy(aText, row.pszName, std::char_traits<char16_t>::length(row.pszName) + 1);
        step.nKind = row.nKind;
        step.nFlags = row.nFlags;
        EmitNamedExternalCall(s, &step, 0);
        const std::vector<BYTE> code = CodeBytes();
        // Nine bytes: the operation, the record's index as a dword and the call flags as another.
        ASSERT_EQ(code.size(), 9u);
        EXPECT_EQ(code[0], OP_EXTERNAL_CALL);
        EXPECT_EQ(U32At(code, 1), row.nRecord);
        // The scope is worked out here independently of the emitter, so a step that chose the
        // wrong scope would not agree with this second lookup.
        const DWORD dwScope = row.nKind == 147 ? s->ScopeNamedExternal147(BOOL(row.nFlags))
                                               : s->ScopeNamedExternal(BOOL(row.nFlags));
        const std::u16string copy(row.pszName);
        EXPECT_EQ(FindOrAddExternalRefByName(s, dwScope, copy.c_str()), row.nRecord) << "the lookup of a copy";
    }
    EXPECT_FALSE(s->bUnitFailed());
}

TEST_F(CallEmissionTest, LateBoundCallsWriteUnitsTheVerifierAccepts)
{
    /* A watch unit whose code calls a routine by name, reads a property by its numbers and calls
     * a routine value: every reference index stays inside the unit's table. */
    CXParsedWatch watch(m_pProxy, "1");
    auto pSession = Session(watch);
    CXCompileSession *s = pSession.get();
    // The mode is changed only now, because the helper always prepares a session in procedure
    // mode. It has to be set before the header is written.
    s->nMode = SESSION_MODE_WATCH;
    WriteUnitHeader(s);
    // The header is already in the buffer when the place of the code becomes known, so its field
    // is filled in afterwards. The position is taken before the tag, which makes the tag the start
    // of the section.
    CodeBuffer_PatchU32(gpCodeBuffer, HEADER_CODE, gpCodeBuffer->nUsed);
    EmitCodeWord(nullptr, TAG_CODE);
    const DWORD nLengthAt = gpCodeBuffer->nUsed;
    CodeBuffer_EmitU32(gpCodeBuffer, 0);
    EmitCallWithArguments(s, nullptr);
    EmitCodeByte(nullptr, OP_EXTERNAL_CALL);
    // References must be collected while the code is written: writing them out empties the list,
    // and an index handed out later would not belong to this unit's table.
    CodeBuffer_EmitU32(gpCodeBuffer, FindOrAddExternalRefByName(s, CXCompileSession::ScopeCode(43, FALSE), u"maProc"));
    EmitCallFlags(s, 0, 0);
    EmitCodeByte(nullptr, OP_EXT);
    EmitCodeByte(nullptr, EXT_PROPERTY_62);
    CodeBuffer_EmitU32(gpCodeBuffer, FindOrAddExternalRef(s, 1, 2, EXTERNAL_CLASS_PROPERTY_READ, u"Prop", u"Objet"));
    EmitCallFlags(s, 0, 0);
    EmitCodeByte(nullptr, OP_EXT);
    EmitCodeByte(nullptr, EXT_COMPONENT_160);
    EmitCallFlags(s, 2, 0);
    EmitCodeByte(nullptr, OP_END);
    // The length counts from the tag, two bytes before the length field, to the end of the code.
    // With the field at 102 and the code ending at 140, it is 140 - 100 = 40.
    CodeBuffer_PatchU32(gpCodeBuffer, nLengthAt, gpCodeBuffer->nUsed - (nLengthAt - 2));
    // The sections have a fixed order, and each one starts where the last ended. The external
    // references come after the code that uses them, when both indexes, 0 and 1, are known.
    WriteEmptyFrameInfo(s);
    EmitCodeWord(nullptr, TAG_CODE_END);
    WriteAuxSection(s);
    WriteElementRefs(s);
    WriteExternalRefs(s);
    WriteLineTable(s);
    WriteConstants(s);
    WriteUnitEnd(s);
    // Stops here if writing failed, since the verdict on an incomplete unit would say nothing
    // about the references.
    ASSERT_FALSE(s->bUnitFailed());
    const std::vector<BYTE> unit = UnitBytes();
    const STUnitVerdict verdict = VerifyUnit(unit.data(), unit.size());
    EXPECT_TRUE(verdict.bValid) << verdict.strReason << " at " << verdict.nOffset;
}

TEST_F(CallEmissionTest, OperandFormsReadTheArgumentBeingCompiled)
{
    CXParsedWatch watch(m_pProxy, "0 DANS (1, 2)");
    CNod *pCells = ListCells(watch.Root());
    ASSERT_NE(pCells, nullptr);
    CNod *pOne = pCells->pChild1;
    CNod *pTwo = pCells->pChild2->pChild1;
    // Form 1 does not take a node but the address of a block whose first word is the node. Form 7
    // goes further: its block holds a node and then the address of such a block, so the constant 1
    // is emitted twice.
    CNod *apFirstWord[] = {pOne};
    void *apLinked[] = {pOne, apFirstWord};
    // The forms with an index write it as a word after 07 and a second byte, which for forms 2 to
    // 6 is 0x2A plus the form: form 4 gives 2E. Reversed, only the operands change places. Forms 7
    // and 8 write nothing as an operand form, though 7 has operands to compile.
    struct {
        int nForm;
        void *pTarget;
        void *pOperand;
        int nArgument;
        std::string sOperands;
        std::string sReversed;
        std::string sForm;
    } aCases[] = {
        {0, nullptr, nullptr, 3, "", "", "07 2B 03 00"},
        {1, apFirstWord, nullptr, 3, "A3 01 00 00 00", "", "A3 01 00 00 00 07 28"},
        {2, pOne, nullptr, 3, "A3 01 00 00 00", "A3 01 00 00 00", "A3 01 00 00 00 07 2C 03 00"},
        {3, pOne, nullptr, 0, "A3 01 00 00 00", "A3 01 00 00 00", "A3 01 00 00 00 07 2D 00 00"},
        {4, pOne, pTwo, 1, "A3 01 00 00 00 A3 02 00 00 00", "A3 02 00 00 00 A3 01 00 00 00",
         "A3 01 00 00 00 A3 02 00 00 00 07 2E 01 00"},
        {5, pOne, pTwo, 1, "A3 01 00 00 00 A3 02 00 00 00", "A3 02 00 00 00 A3 01 00 00 00",
         "A3 01 00 00 00 A3 02 00 00 00 07 2F 01 00"},
        {6, nullptr, nullptr, 2, "", "", "07 30 02 00"},
        {7, apLinked, nullptr, 2, "A3 01 00 00 00 A3 01 00 00 00", "", ""},
        {8, pOne, pTwo, 2, "", "", ""},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.nForm);
        auto pSession = Session(watch);
        CXPathComponentList *pList = OneStep(122, u"", c.pTarget);
        pList->Current()->nValue = c.nForm;
        pList->Current()->pOperand = c.pOperand;
        CompileComponentOperands(pSession.get(), pList);
        EXPECT_EQ(CodeHex(), c.sOperands);
        if (c.nForm != 1) { /* form 1 reversed compiles its target as a node: not this block */
            EmptyCodeBuffers();
            CompileComponentOperandsReversed(pSession.get(), pList);
            EXPECT_EQ(CodeHex(), c.sReversed) << "reversed";
        }
        EmptyCodeBuffers();
        // Set after the operands were compiled alone, which do not need it. The operand form
        // writes this number into its code, so form 4 in argument 1 ends in 01 00.
        pSession->CurrentArgumentIndex = c.nArgument;
        EmitOperandForm(pSession.get(), pList, 0);
        EXPECT_EQ(CodeHex(), c.sForm);
        // A form that reads the index must also mark it as used; forms 1, 7 and 8 must leave the
        // mark alone.
        const bool bUsesIndex = c.nForm == 0 || (c.nForm >= 2 && c.nForm <= 6);
        EXPECT_EQ(pSession->ArgumentIndexUsed, bUsesIndex ? 1u : 0u);
        pList->Release();
    }
    {
        /* Form 1 with the flag; form 4 outside an argument list: both operands, then 213. */
        auto pSession = Session(watch);
        CXPathComponentList *pList = OneStep(122, u"", apFirstWord);
        pList->Current()->nValue = 1;
        // The last argument is a flag: 1 changes the final byte from 28 to 29 and nothing else.
        EmitOperandForm(pSession.get(), pList, 1);
        EXPECT_EQ(CodeHex(), "A3 01 00 00 00 07 29");
        pList->Release();
        EmptyCodeBuffers();
        pList = OneStep(122, u"", pOne);
        pList->Current()->nValue = 4;
        pList->Current()->pOperand = pTwo;
        // No index was set, so the session is outside an argument list. The operands are already
        // written when this is noticed; message 213 follows, and the index is not marked as used.
        EmitOperandForm(pSession.get(), pList, 0);
        EXPECT_EQ(Numbers(), std::vector<DWORD>{213});
        EXPECT_EQ(Hex(CodeBytes(0, 10)), "A3 01 00 00 00 A3 02 00 00 00");
        EXPECT_EQ(Hex(CodeBytes(10, 12)), "07 22") << "then only the run-time error";
        EXPECT_EQ(pSession->ArgumentIndexUsed, 0u);
        pList->Release();
    }
}

TEST_F(CallEmissionTest, MembersOfStructureValuesByOffsetOrByName)
{
    CXParsedWatch watch(m_pProxy, "1");
    CXCompiledUnit *pUnit = new CXCompiledUnit(u"Point");
    pUnit->AddRef();
    CXIdentifierKey x(u"X"), amount(u"Montant");
    const CXTypeDesc integer = {8, 0}, numeric = {13, 0};
    STUnitField *pX = pUnit->AddMember(&x, ACCESS_PUBLIC, 4, &integer);
    STUnitField *pAmount = pUnit->AddMember(&amount, ACCESS_PUBLIC, 8, &numeric);
    ASSERT_TRUE(pX && pAmount);
    // A value easy to recognise in the code, where it appears as 34 12 00 00 after the member's
    // type, 08 00.
    pX->dwWord = 0x1234;
    {
        auto pSession = Session(watch);
        CXPathComponentList *pList = OneStep(48, u"X", static_cast<STUnitMember *>(pX));
        // The offset of the value and that of the member are added: 0x10 + 4 = 0x14, the number
        // repeated in the expected code.
        pList->Current()->nOffsetBase = 0x10;
        EmitMemberAccess(pSession.get(), pList, OP_STRUCT_MEMBER_VALUE, OP_LAST_STEP_VALUE);
        EXPECT_EQ(CodeHex(), "5D 08 14 00 00 00 14 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00 00 00 00 00 "
                          "14 00 00 00 14 00 00 00 08 00 34 12 00 00 00 00 00 00");
        pList->Release();
    }
    {
        auto pSession = Session(watch);
        // This step, of kind 51, goes by name. The member's offset 8 and its type 13 do not appear
        // in the code, which holds the operation, two empty-looking operands of 8 bytes and the
        // closing operation passed as last argument.
        CXPathComponentList *pList = OneStep(51, u"Montant", static_cast<STUnitMember *>(pAmount));
        EmitMemberAccess(pSession.get(), pList, OP_STRUCT_MEMBER_WRITABLE, OP_LAST_STEP_WRITABLE);
        EXPECT_EQ(CodeHex(), "63 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 25");
        pList->Release();
    }
    pUnit->ReleaseRef();
}

TEST_F(CallEmissionTest, HostFunctionsCalledByNameTakeTheirArgumentFrame)
{
    // The name is made known to the host before anything is compiled.
    ASSERT_TRUE(m_Host.AddHostName(u"Tracer", HOST_NAME_FUNCTION));
    CXParsedWatch watch(m_pProxy, "0 DANS (1, 2)");
    CXStatementTree tree;
    auto pSession = Session(watch);
    pSession->EmitHostFunctionCall(tree.Token(0, 2, u"Tracer"), ListCells(watch.Root()), tree.Leaf(400, 2));
    // The frame of two arguments comes first, 1 + 3 * 5 = 16 bytes, as for any other call. E1 25
    // and the operand for the name follow; the name itself is checked in the constant pool.
    EXPECT_EQ(CodeHex(), "0B A3 01 00 00 00 A3 02 00 00 00 A3 02 00 00 00 E1 25 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(gpConstantPool->pData + 8)), u"Tracer");
    EXPECT_FALSE(pSession->bUnitFailed());
    EXPECT_TRUE(Numbers().empty());
}

TEST_F(CallEmissionTest, TheStandInKeepsARoutinesNumberFamilySyntaxesAndAvailability)
{
    const DWORD adwFirst[] = {8};
    // Again the first number is the result: 16 for the second syntax, with the parameters 8 and
    // 0x10084, which is kind 132 with sub-type 1. The first syntax has a result and no parameters.
    const DWORD adwSecond[] = {16, 8, 0x10084};
    const STVmHostSyntax aSyntaxes[] = {{0, 0, adwFirst}, {2 | HOST_SYNTAX_MORE_ARGUMENTS, 1, adwSecond}};
    const WCHAR *apszNames[] = {u"Fonction", u"Function", u"函数"};
    ASSERT_TRUE(m_Host.AddHostEntry(u"Function", VMCOMPILE_RECORD_FUNCTION, 0, 0, apszNames));
    STVmHostDescription desc{};
    desc.wNumber = 5;
    desc.bFamily = 31;
    desc.nSyntaxes = 2;
    desc.pSyntaxes = aSyntaxes;
    desc.adwAvailability[0] = AVAIL_MOBILE;
    // The description is attached to an entry found by name and index, so the entry has to be
    // added first.
    ASSERT_TRUE(m_Host.SetHostDescription(u"Function", 0, &desc));
    DWORD adwOut[2] = {};
    const STHostEntry *pEntry =
        static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST))->LookupKey(u"Function", adwOut);
    ASSERT_TRUE(pEntry && pEntry->pFunction);
    EXPECT_EQ(pEntry->pFunction->adwAvailability[0], DWORD(AVAIL_MOBILE));
    const STHostFunctionDesc *pDesc = HostDescriptionFor(pEntry->pFunction->apDesc, 3);
    ASSERT_NE(pDesc, nullptr);
    EXPECT_EQ(pDesc->wNumber, 5);
    EXPECT_EQ(pDesc->bFamily, 31);
    ASSERT_EQ(pDesc->nSyntaxes, 2);
    EXPECT_EQ(pDesc->pSyntaxes[0].bFlags, 0);
    EXPECT_EQ(pDesc->pSyntaxes[1].bFlags, 2 | HOST_SYNTAX_MORE_ARGUMENTS);
    EXPECT_EQ(pDesc->pSyntaxes[1].bCallFlags, HOST_SYNTAX_BY_NAME);
    EXPECT_EQ(pDesc->pSyntaxes[1].wResultType, 16);
    ASSERT_NE(pDesc->pSyntaxes[1].pdwTypes, adwSecond) << "copied";
    EXPECT_EQ(pDesc->pSyntaxes[1].pdwTypes[2], 0x10084u);
}
