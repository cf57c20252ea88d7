/*
 * The unit verifier against single faults: a valid unit built through the writer's sections,
 * then one damaged byte range per row, each refused with its own reason.
 */
#include "CodegenFixture.h"

#include "analysis/ExtendedAttribute.h"
#include "session/IdentifierKey.h"
#include "session/TypeInfo.h"
#include "session/CompiledUnit.h"
#include "session/HostClassPayload.h"
#include "session/JumpList.h"
#include "codegen/Opcodes.h"
#include "codegen/UnitFormat.h"

#include "UnitVerifier.h"

#include <algorithm>
#include <memory>

namespace {

// Damages units that are known to be good and checks that the verifier refuses them for the exact
// reason named. BaseUnit calls the section writers in order for a small watch unit; RoutineOfTypes
// does so for a routine whose variables and result carry the types STTypeSet owns. The table tests
// first assert that the undamaged bytes are as expected, then change a fresh copy per row. Other
// tests cut units short or nest types too deeply. The writers share gpCodeBuffer, so UnitBytes
// copies a unit out before another is built.
class UnitVerifierTest : public CodegenFixture {
protected:
    /* header | code: JUMP +0, INT32 5, STRING "abc", STRING "abc", END | empty frame | tables
     * Code starts at 90: the jump's operand at 91, INT32 at 95, the strings' operands at 101
     * and 110, END at 118. */
    std::vector<BYTE> BaseUnit()
    {
        CXTestSession session;
        session.nMode = SESSION_MODE_WATCH;
        WriteUnitHeader(&session);
        CodeBuffer_PatchU32(gpCodeBuffer, HEADER_CODE, gpCodeBuffer->nUsed);
        EmitCodeWord(nullptr, TAG_CODE);
        CodeBuffer_EmitU32(gpCodeBuffer, 0);
        CXJumpList jumps;
        EmitCodeByte(nullptr, OP_JUMP);
        // Patching the list straight after opening it makes the jump land on the next instruction.
        // The displacement counts from the end of the operand, at 95, so the operand holds 0.
        OpenForwardJump(&session, &jumps);
        PatchJumpList(&session, &jumps);
        EmitCodeByte(nullptr, OP_INT32);
        CodeBuffer_EmitU32(gpCodeBuffer, 5);
        EmitStringConstant(&session, u"abc", nullptr);
        // The second use adds no pool entry: its first operand word holds 101, the place of the
        // earlier operand, and the pool entry names 110 as the head of the chain.
        EmitStringConstant(&session, u"abc", nullptr);
        EmitCodeByte(nullptr, OP_END);
        // The length counts the tag and its own four bytes too: nUsed is 119 after the END at 118,
        // so 119 - 84 = 35 is stored, 29 of it instructions.
        CodeBuffer_PatchU32(gpCodeBuffer, 86, gpCodeBuffer->nUsed - 84);
        WriteEmptyFrameInfo(&session);
        EmitCodeWord(nullptr, TAG_CODE_END);
        WriteAuxSection(&session);
        WriteElementRefs(&session);
        WriteExternalRefs(&session);
        WriteLineTable(&session);
        WriteConstants(&session);
        WriteUnitEnd(&session);
        EXPECT_FALSE(session.bUnitFailed());
        return UnitBytes();
    }
};

// Overwrites four bytes in place, low byte first as the unit stores its words; the caller must
// keep n + 4 within the vector.
void Put32(std::vector<BYTE> &ab, size_t n, DWORD dw)
{
    for (int i = 0; i < 4; ++i)
        ab[n + i] = BYTE(dw >> (8 * i));
}

/* Where the bytes first occur in the unit (or the unit's size). */
size_t Find(const std::vector<BYTE> &unit, const std::vector<BYTE> &pattern, size_t nFrom = 0)
{
    return size_t(std::search(unit.begin() + long(nFrom), unit.end(), pattern.begin(), pattern.end()) - unit.begin());
}

// Counts references without deleting itself at 0, so it can live on the test's stack and the count
// can be read after the types holding it are gone.
class CXNamedClass final : public IXHostClass {
public:
    DWORD AddRef() override { return ++nRefs; }
    DWORD Release() override { return --nRefs; }
    const WCHAR *GetName() override { return u"Commande"; }
    IXCompiledUnit *GetUnit() override { return nullptr; }
    DWORD nRefs = 0;
};

/* The types a routine's frame and result may carry, each built as the declaration analysis
 * builds it. */
struct STTypeSet {
    CXTypeDesc Open = {4130, 0};     /* dynamic array of integers, one open dimension */
    CXTypeDesc Local = {4130, 0};    /* the same with the local flag: enveloped */
    CXTypeDesc Class = {37, 0};
    CXTypeDesc Map = {62, 0};        /* associative array of reals */
    CXTypeDesc Queue = {113, 0};     /* queue of texts, with an attribute */
    CXTypeDesc Structure = {36, 0};  /* a structure over a base, with every kind of member */
    CXCompiledUnit *pBase;

    // Builds each payload and attaches it with Assign, so that releasing the descriptors is enough
    // to let it go. pBase belongs to no descriptor of its own, so it takes a separate reference,
    // which the destructor gives back last.
    explicit STTypeSet(IXHostClass *pClass)
    {
        const CXTypeDesc integer = {8, 0}, real = {12, 0}, text = {16, 0};
        for (CXTypeDesc *p : {&Open, &Local}) {
            CXArrayTypeInfo *pArray = new CXArrayTypeInfo;
            pArray->nDimensions = 1;
            pArray->anDimension[0] = -1;
            pArray->SetElementType(&integer);
            pArray->dwFlags = p == &Local ? 1 : 0;
            CXTypeDesc::Assign(p, pArray);
        }
        CXTypeDesc::Assign(&Class, CXHostClassPayload::New(pClass));
        CXAssociativeTypeInfo *pMap = new CXAssociativeTypeInfo;
        CXTypeDesc::Copy(&pMap->ElementType, &real);
        CXVmValue::SetTypedValue(&pMap->Default, VMTYPE_INT32, 7);
        CXTypeDesc::Assign(&Map, pMap);
        CXTypeInfo *pQueue = CXTypeInfo::New(CONTAINER_QUEUE);
        CXTypeDesc::Copy(&pQueue->ElementType, &text);
        pQueue->Attributes.Add(new CXIntegerAttribute(3, u"", 2));
        CXTypeDesc::Assign(&Queue, pQueue);

        pBase = new CXCompiledUnit(u"Base");
        pBase->AddRef();
        CXIdentifierKey id(u"Id");
        pBase->AddMember(&id, ACCESS_PUBLIC, 0, &integer);
        pBase->nSize = 4;
        CXCompiledUnit *p = new CXCompiledUnit(u"Fiche");
        CXTypeDesc::Assign(&Structure, p);
        p->AddBase(pBase, ACCESS_PUBLIC, 0);
        CXIdentifierKey grid(u"Grille"), next(u"Suivant"), queue(u"File"), ctor(u"Constructeur"), max(u"MAX"),
            map(u"Table");
        CXArrayTypeInfo *pGrid = new CXArrayTypeInfo;
        pGrid->nDimensions = 2;
        pGrid->anDimension[0] = 3;
        pGrid->anDimension[1] = 4;
        pGrid->SetElementType(&real);
        CXTypeDesc gridType = {34, 0}, self = {4132, 0};
        CXTypeDesc::Assign(&gridType, pGrid);
        // This member type refers back to the structure being built. The unit stores it as a self
        // reference, bytes 24 11, and does not save the structure again inside itself.
        CXTypeDesc::Assign(&self, p);
        // The offsets follow from the sizes: the base takes 4 bytes, the 3 by 4 grid of reals
        // starts at 4 and takes 96 at 8 each, so the next member is at 100, the queue at 104 and
        // the end at 108.
        p->AddMember(&grid, ACCESS_PUBLIC, 4, &gridType)->Attributes.Add(new CXStringAttribute(11, u"", u"xml"));
        p->AddMember(&next, ACCESS_PUBLIC, 100, &self);
        p->AddMember(&queue, ACCESS_PRIVATE, 104, &Queue);
        STUnitMethod *pCtor = p->AddMethod(&ctor, ACCESS_PUBLIC, 3, 4, 0x90000);
        pCtor->pSubItems = new std::vector<STMethodSubItem>{{{1, 2, 3, 0}}};
        STUnitConstant *pConstant = new STUnitConstant(p, ACCESS_PUBLIC);
        CXVmValue::SetTypedValue(&pConstant->Value, VMTYPE_INT32, 10);
        AssignElementNames(pConstant, &max);
        p->Constants.push_back(pConstant);
        p->AddProperty(&map, 7, 8, &Map)->Attributes.Add(new CXStringAttribute(12, u"", u"v"));
        p->nSize = 108;
        CXTypeDesc::Release(&gridType);
        CXTypeDesc::Release(&self);
    }
    ~STTypeSet()
    {
        for (CXTypeDesc *p : {&Open, &Local, &Class, &Map, &Queue, &Structure})
            CXTypeDesc::Release(p);
        pBase->ReleaseRef();
    }
};

/* A routine of one END whose frame lists the variables and whose descriptors give the result
 * type, written section by section (the result's declaration is not compiled here). */
std::vector<BYTE> RoutineOfTypes(CXTypeDesc *pResult, const std::vector<const CXTypeDesc *> &apVariables)
{
    CXTestSession session;
    std::vector<std::unique_ptr<CXVariableSymbol>> apSymbols; /* the writer only lists them */
    for (size_t i = 0; i < apVariables.size(); ++i) {
        apSymbols.emplace_back(new CXVariableSymbol(u"v", apVariables[i], 0));
        apSymbols.back()->nIndex = int(i);
        session.RoutineVariables.AppendPtr(apSymbols.back().get());
    }
    CXTypeDesc::Copy(&session.DeclaredResultType, pResult);
    WriteUnitHeader(&session);
    // BaseUnit patches its length itself; here WriteFrameInfo does it, so the session must be told
    // where the section, its length slot and its first instruction lie.
    session.nCodeSectionStart = gpCodeBuffer->nUsed;
    CodeBuffer_PatchU32(gpCodeBuffer, HEADER_CODE, gpCodeBuffer->nUsed);
    EmitCodeWord(nullptr, TAG_CODE);
    session.nCodeLengthSlot = gpCodeBuffer->nUsed;
    CodeBuffer_EmitU32(gpCodeBuffer, 0);
    session.CodeSectionBase = session.nLineBase = gpCodeBuffer->nUsed;
    EmitCodeByte(nullptr, OP_END);
    WriteFrameInfo(&session); /* patches the code length */
    EmitCodeWord(nullptr, TAG_CODE_END);
    WriteAuxSection(&session);
    WriteElementRefs(&session);
    WriteExternalRefs(&session);
    WriteDescriptors(&session);
    WriteLineTable(&session);
    WriteConstants(&session);
    WriteUnitEnd(&session);
    EXPECT_FALSE(session.bUnitFailed()) << session.pszFailReason();
    // apSymbols is declared after session and so is destroyed first; emptying the list keeps the
    // session from holding pointers to deleted symbols.
    session.RoutineVariables.Empty();
    return UnitBytes();
}

TEST_F(UnitVerifierTest, TheBaseUnitVerifiesAndDisassembles)
{
    const std::vector<BYTE> unit = BaseUnit();
    const STUnitVerdict verdict = VerifyUnit(unit.data(), unit.size());
    ASSERT_TRUE(verdict.bValid) << verdict.strReason << " at " << verdict.nOffset;
    EXPECT_EQ(U32At(unit, 110), 101u); /* the second "abc" links to the first */
    EXPECT_EQ(DisassembleUnit(unit.data(), unit.size()),
              "0000 JUMP -> 0005\n"
              "0005 INT32 5\n"
              "000a STRING \"abc\"\n"
              "0013 STRING \"abc\"\n"
              "001c END\n");
}

// The reason is compared word for word, so a row also fixes which check speaks first when one
// changed byte breaks several rules.
TEST_F(UnitVerifierTest, EachSingleFaultIsRefusedWithItsReason)
{
    const std::vector<BYTE> base = BaseUnit();
    // The code ends at 119, and the end tag is the last two bytes of the empty frame's 23, hence
    // 21 further on, at 140.
    const size_t nFrameEnd = 119 + 21; /* the frame information's end tag */
    ASSERT_EQ(U16At(base, nFrameEnd), 0xAFAFu);
    // The two bytes skipped are the section's tag. The empty text takes 12 bytes, namely a length
    // word, a chain head and two bytes of text padded to four, so "abc" begins 12 later with its
    // chain head at nAbcEntry + 4.
    const size_t nPool = U32At(base, HEADER_CONSTANTS) + 2;
    /* The pool's first entry is the empty text of header 28, then "abc". */
    const size_t nAbcEntry = nPool + 12;
    ASSERT_EQ(U32At(base, nAbcEntry + 4), 110u);

    struct STRow {
        const char *pszFault;
        void (*pfnDamage)(std::vector<BYTE> &, size_t nFrameEnd, size_t nAbcEntry);
        const char *pszReason;
    };
    // Some positions worked out: a displacement of 2 counts from instruction offset 5 and lands on
    // 7, inside the INT32 operand at 6 to 9. Linking 101 to 110 closes a ring, since 110 already
    // links to 101, and a chain must run to lower offsets. Moving the pool's head from 110 to 101
    // leaves the operand at 110 unreached. A code length one less cuts off the closing END. The
    // byte at 100 is the first STRING's opcode, so its operand stays on the UTF-16 chain.
    const STRow aRows[] = {
        {"broken end tag", [](std::vector<BYTE> &u, size_t n, size_t) { u[n + 1] = 0xAE; },
         "bad tag: frame information end"},
        {"jump into an operand", [](std::vector<BYTE> &u, size_t, size_t) { Put32(u, 91, 2); },
         "jump target not an instruction start"},
        {"chain link to a non-operand", [](std::vector<BYTE> &u, size_t, size_t) { Put32(u, 110, 40); },
         "chain link to a non-operand"},
        {"a cycle", [](std::vector<BYTE> &u, size_t, size_t) { Put32(u, 101, 110); },
         "chain not descending (a cycle)"},
        {"an operand on no chain", [](std::vector<BYTE> &u, size_t, size_t e) { Put32(u, e + 4, 101); },
         "string operand on no chain"},
        {"the length off by 2", [](std::vector<BYTE> &u, size_t, size_t) { u.resize(u.size() - 2); },
         "length not a multiple of 4"},
        {"header 24 wrong", [](std::vector<BYTE> &u, size_t, size_t) { Put32(u, 24, U32At(u, 24) - 4); },
         "header 24 is not the unit end"},
        {"second word of an operand", [](std::vector<BYTE> &u, size_t, size_t) { u[105] = 1; },
         "string operand's second word not 0"},
        {"unknown opcode", [](std::vector<BYTE> &u, size_t, size_t) { u[95] = 0xFF; }, "unknown opcode 255"},
        {"code length off", [](std::vector<BYTE> &u, size_t, size_t) { Put32(u, 86, U32At(u, 86) - 1); },
         "code does not end with opcode 0"},
        {"padding byte", [](std::vector<BYTE> &u, size_t, size_t) { u[U32At(u, HEADER_ELEMENT_REFS) - 1] = 0; },
         "padding byte not 0xAA"},
        {"header slot", [](std::vector<BYTE> &u, size_t, size_t) { Put32(u, HEADER_LINE_TABLE, 0); },
         "header slot not at its section: line table"},
        {"an 8-bit operand on a UTF-16 entry", [](std::vector<BYTE> &u, size_t, size_t) { u[100] = OP_STRING8; },
         "operand on a chain of the other text kind"},
        {"a layout not fixed yet",
         [](std::vector<BYTE> &u, size_t, size_t) {
             u[95] = 75;
             Put32(u, 96, 0x00050063); /* a typed literal of type 99, form 5 */
         },
         "operand layout of opcode 75 not fixed yet"},
        {"a FOR ALL header of no known form", [](std::vector<BYTE> &u, size_t, size_t) { u[95] = 129; u[96] = 6; },
         "unknown sub-operation of opcode 129"},
    };
    for (const STRow &row : aRows) {
        std::vector<BYTE> unit = base;
        row.pfnDamage(unit, nFrameEnd, nAbcEntry);
        const STUnitVerdict verdict = VerifyUnit(unit.data(), unit.size());
        EXPECT_FALSE(verdict.bValid) << row.pszFault;
        EXPECT_EQ(verdict.strReason, row.pszReason) << row.pszFault;
    }
}

// The damage is aimed at places found by searching for bytes, because the types vary in length. A
// search that fails returns the unit's size, so all the places are checked before any row runs.
TEST_F(UnitVerifierTest, StructuredTypesOfVariablesAndResultVerifyAndEachDamageIsRefused)
{
    CXNamedClass hostClass;
    std::vector<BYTE> base;
    {
        // The inner block ends the type set before the count is read; base keeps its own bytes. A
        // count of 0 then shows that the references taken on the host class were all given back.
        STTypeSet types(&hostClass);
        base = RoutineOfTypes(&types.Structure, {&types.Open, &types.Local, &types.Class, &types.Map,
                                                     &types.Queue, &types.Structure});
    }
    EXPECT_EQ(hostClass.nRefs, 0u);
    ASSERT_NE(U32At(base, HEADER_DESCRIPTORS), 0u);
    const STUnitVerdict verdict = VerifyUnit(base.data(), base.size());
    ASSERT_TRUE(verdict.bValid) << verdict.strReason << " at " << verdict.nOffset << "\n" << Hex(base);

    /* The first saved structure is the variable's; the result's follows in the descriptors. */
    const size_t nUnit = Find(base, {0xC1, 0xA1, 0x5F, 0x00, 0x5E, 0x00});
    // Starting at the descriptors skips the variable's copy, which lies earlier, in the frame. The
    // pattern is the magic followed by 95 and 94 as two-byte words.
    const size_t nResultUnit = Find(base, {0xC1, 0xA1, 0x5F, 0x00, 0x5E, 0x00}, U32At(base, HEADER_DESCRIPTORS));
    const size_t nOpen = Find(base, {0x22, 0x10, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x00});
    // The local array follows the open one in the variable list, so the search starts there. An
    // envelope is 57 00, a four-byte length and then the wrapped type at +6.
    const size_t nEnvelope = Find(base, {0x57, 0x00}, nOpen);
    const size_t nQueue = Find(base, {0x71, 0x00}, nEnvelope);
    const size_t nMap = Find(base, {0x3E, 0x00, 0x03, 0x00, 0x00, 0x00});
    const size_t nSelf = Find(base, {0x24, 0x11}, nUnit);
    for (size_t n : {nUnit, nResultUnit, nOpen, nEnvelope, nQueue, nMap, nSelf})
        ASSERT_LT(n, base.size()) << Hex(base);
    ASSERT_EQ(U16At(base, nEnvelope + 6), 4130u);

    struct STRow {
        const char *pszFault;
        size_t nAt;
        std::vector<BYTE> abBytes;
        const char *pszReason;
    };
    // The saved unit's length at +6 counts from its own first byte, so adding it to nUnit + 6
    // gives the end mark. Rows that lengthen a part rewrite just the low byte of its length.
    // Writing 24 11 at nOpen puts a self reference directly in the variable list, where no
    // structure surrounds it.
    const STRow aRows[] = {
        {"saved unit magic", nUnit, {0xC2}, "saved unit magic"},
        {"saved unit version 96", nUnit + 2, {0x60}, "saved unit version not 95, 94"},
        {"result's unit version 94", nResultUnit + 2, {0x5E}, "saved unit version not 95, 94"},
        {"body one byte longer", nUnit + 6, {BYTE(U32At(base, nUnit + 6) + 1)}, "saved unit body does not end at its length"},
        {"unit end mark", nUnit + 6 + U32At(base, nUnit + 6), {0x1B}, "saved unit end mark"},
        {"header tag", nUnit + 18, {0xC2}, "bad tag: unit header"},
        {"eleven dimensions", nOpen + 2, {11}, "more than 10 dimensions"},
        {"an enveloped fixed array", nEnvelope + 6, {0x22, 0x00}, "envelope of a kind that is never enveloped"},
        {"envelope one byte longer", nEnvelope + 2, {BYTE(U32At(base, nEnvelope + 2) + 1)}, "envelope does not end at its length"},
        {"container word 4", nQueue + 6, {4}, "container neither list, stack nor queue"},
        {"container version 3", nQueue + 10, {3}, "container version not 2"},
        {"a container outside its envelope", nEnvelope, {0x71, 0x00}, "container type outside its envelope"},
        {"associative version 2", nMap + 2, {2}, "associative array version not 3"},
        {"self outside a structure", nOpen, {0x24, 0x11}, "self reference outside a structure"},
    };
    for (const STRow &row : aRows) {
        std::vector<BYTE> unit = base;
        std::copy(row.abBytes.begin(), row.abBytes.end(), unit.begin() + long(row.nAt));
        const STUnitVerdict damaged = VerifyUnit(unit.data(), unit.size());
        EXPECT_FALSE(damaged.bValid) << row.pszFault;
        EXPECT_EQ(damaged.strReason, row.pszReason) << row.pszFault << " at " << damaged.nOffset;
    }
    for (size_t n = nUnit; n < base.size(); n += 7) { /* cuts through the types never read past them */
        std::vector<BYTE> cut(base.begin(), base.begin() + long(n));
        EXPECT_FALSE(VerifyUnit(cut.data(), cut.size()).bValid) << n;
    }
}

// Wraps an integer in 70 arrays of two elements. RoutineOfTypes expects the writer to accept that
// depth, so the refusal has to be the verifier's.
TEST_F(UnitVerifierTest, TypesNestedPastTheBoundAreRefused)
{
    const CXTypeDesc integer = {8, 0};
    CXTypeDesc nested = integer;
    for (int i = 0; i < 70; ++i) {
        CXArrayTypeInfo *pArray = new CXArrayTypeInfo;
        pArray->nDimensions = 1;
        pArray->anDimension[0] = 2;
        pArray->SetElementType(&nested);
        CXTypeDesc outer = {34, 0};
        CXTypeDesc::Assign(&outer, pArray);
        // The array has taken nested as its element type by now, so the old hold is released and
        // nested takes over outer as it stands. outer is not released, and the single Release
        // after the loop ends the whole nest.
        CXTypeDesc::Release(&nested);
        nested = outer;
    }
    const std::vector<BYTE> unit = RoutineOfTypes(&nested, {&nested});
    CXTypeDesc::Release(&nested);
    const STUnitVerdict verdict = VerifyUnit(unit.data(), unit.size());
    EXPECT_FALSE(verdict.bValid);
    EXPECT_EQ(verdict.strReason, "types nested too deep");
}

TEST_F(UnitVerifierTest, EveryTruncationIsRefusedWithoutReadingPastTheInput)
{
    const std::vector<BYTE> base = BaseUnit();
    // Starts at 0, so empty input must be refused as well, and data() of an empty vector may be
    // null.
    for (size_t n = 0; n < base.size(); ++n) {
        /* A copy of exactly n bytes, so that the sanitizer sees any read past it. */
        std::vector<BYTE> cut(base.begin(), base.begin() + long(n));
        EXPECT_FALSE(VerifyUnit(cut.data(), cut.size()).bValid) << n;
    }
}

} // namespace
