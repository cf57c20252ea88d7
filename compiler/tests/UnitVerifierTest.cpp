/*
 * The unit verifier against single faults: a valid unit built through the writer's sections,
 * then one damaged byte range per row, each refused with its own reason.
 */
#include "CodegenFixture.h"

#include "codegen/JumpList.h"
#include "codegen/Opcodes.h"
#include "codegen/UnitFormat.h"

#include "UnitVerifier.h"

namespace {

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
        OpenForwardJump(&session, &jumps);
        PatchJumpList(&session, &jumps);
        EmitCodeByte(nullptr, OP_INT32);
        CodeBuffer_EmitU32(gpCodeBuffer, 5);
        EmitStringConstant(&session, u"abc", nullptr);
        EmitStringConstant(&session, u"abc", nullptr);
        EmitCodeByte(nullptr, OP_END);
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

void Put32(std::vector<BYTE> &ab, size_t n, DWORD dw)
{
    for (int i = 0; i < 4; ++i)
        ab[n + i] = BYTE(dw >> (8 * i));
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

TEST_F(UnitVerifierTest, EachSingleFaultIsRefusedWithItsReason)
{
    const std::vector<BYTE> base = BaseUnit();
    const size_t nFrameEnd = 119 + 21; /* the frame information's end tag */
    ASSERT_EQ(U16At(base, nFrameEnd), 0xAFAFu);
    const size_t nPool = U32At(base, HEADER_CONSTANTS) + 2;
    /* The pool's first entry is the empty text of header 28, then "abc". */
    const size_t nAbcEntry = nPool + 12;
    ASSERT_EQ(U32At(base, nAbcEntry + 4), 110u);

    struct STRow {
        const char *pszFault;
        void (*pfnDamage)(std::vector<BYTE> &, size_t nFrameEnd, size_t nAbcEntry);
        const char *pszReason;
    };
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
        {"a layout not fixed yet", [](std::vector<BYTE> &u, size_t, size_t) { u[95] = 129; },
         "operand layout of opcode 129 not fixed yet"},
    };
    for (const STRow &row : aRows) {
        std::vector<BYTE> unit = base;
        row.pfnDamage(unit, nFrameEnd, nAbcEntry);
        const STUnitVerdict verdict = VerifyUnit(unit.data(), unit.size());
        EXPECT_FALSE(verdict.bValid) << row.pszFault;
        EXPECT_EQ(verdict.strReason, row.pszReason) << row.pszFault;
    }
}

TEST_F(UnitVerifierTest, EveryTruncationIsRefusedWithoutReadingPastTheInput)
{
    const std::vector<BYTE> base = BaseUnit();
    for (size_t n = 0; n < base.size(); ++n) {
        /* A copy of exactly n bytes, so that the sanitizer sees any read past it. */
        std::vector<BYTE> cut(base.begin(), base.begin() + long(n));
        EXPECT_FALSE(VerifyUnit(cut.data(), cut.size()).bValid) << n;
    }
}

} // namespace
