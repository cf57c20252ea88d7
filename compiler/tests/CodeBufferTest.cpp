/*
 * The code buffers and the constant pool: growth at the capacity's edge, the emptying at a
 * session's start, de-duplication with back-linked chains, padding, the failed state.
 */
#include "CodegenFixture.h"

#include "codegen/UnitFormat.h"

#include <cstdlib>

namespace {

// Pins the byte-level behaviour of the code buffers and of the constant pool built on them. The
// capacity, take and patch tests work on a private buffer freed at scope end. The rest go through
// the shared global buffers, which a new test session empties before anything is emitted. Emitting
// a string writes an operand into the code buffer and finds or adds its text in the pool, whose
// entry keeps the newest operand's offset while each operand links to the one before. Expected
// offsets therefore depend on the exact filler written first.
class CodeBufferTest : public CodegenFixture {};

/* A private buffer of the library's starting size. */
struct STOwnBuffer {
    STCodeBuffer *p = NewCodeBuffer(CODE_BUFFER_INITIAL_SIZE);
    // The destructor frees the buffer even when a failed ASSERT returns early from the test.
    ~STOwnBuffer() { DeleteCodeBuffer(p); }
};

TEST_F(CodeBufferTest, GrowsOnlyPastTheCapacityAndDoublesThen)
{
    STOwnBuffer buffer;
    ASSERT_NE(buffer.p, nullptr);
    EXPECT_EQ(buffer.p->nCapacity, 32768u);
    // One byte short of the capacity, so this append stays below the point where the growth step
    // is entered.
    std::vector<BYTE> ab(32767, 0x5A);
    ASSERT_EQ(CodeBuffer_EmitBytes(buffer.p, ab.data(), 32767), 1);
    EXPECT_EQ(buffer.p->nCapacity, 32768u);

    /* Ending exactly at the capacity runs the growth step, which does not double... */
    const BYTE b = 1;
    ASSERT_EQ(CodeBuffer_EmitBytes(buffer.p, &b, 1), 1);
    EXPECT_EQ(buffer.p->nUsed, 32768u);
    EXPECT_EQ(buffer.p->nCapacity, 32768u);
    /* ...and the next byte doubles it. */
    ASSERT_EQ(CodeBuffer_EmitBytes(buffer.p, &b, 1), 1);
    // 32768 + 1 = 32769 no longer fits, so the capacity goes from 32768 to 65536.
    EXPECT_EQ(buffer.p->nCapacity, 65536u);
    EXPECT_EQ(buffer.p->nUsed, 32769u);
}

TEST_F(CodeBufferTest, ABufferThatMayNotGrowFailsAtTheCapacityAndStaysFailed)
{
    STOwnBuffer buffer;
    buffer.p->bGrow = 0;
    // 32767 bytes are accepted although growth is off, because the total stays under 32768.
    std::vector<BYTE> ab(32767, 0x5A);
    ASSERT_EQ(CodeBuffer_EmitBytes(buffer.p, ab.data(), 32767), 1);
    /* The growth step is asked even for an exact fit, so the last byte is refused. */
    EXPECT_EQ(CodeBuffer_EmitU32(buffer.p, 7), 0);
    EXPECT_TRUE(CodeBuffer_Failed(buffer.p));
    /* Once failed, even what would fit is refused, and nothing is patched. */
    EXPECT_EQ(CodeBuffer_EmitBytes(buffer.p, ab.data(), 0), 0);
    EXPECT_EQ(CodeBuffer_PatchU32(buffer.p, 0, 0x11111111), 0);
    // The first byte still holds the filler, which shows that the refused patch wrote nothing.
    EXPECT_EQ(buffer.p->pData[0], 0x5A);
    EXPECT_EQ(buffer.p->nUsed, 32767u);
}

TEST_F(CodeBufferTest, RoomTakenGrowsAsAnAppendAndNoneIsTakenFromAFailedBuffer)
{
    STOwnBuffer buffer;
    std::vector<BYTE> ab(32760, 0x5A);
    ASSERT_EQ(CodeBuffer_EmitBytes(buffer.p, ab.data(), 32760), 1);
    BYTE *pb = CodeBuffer_Take(buffer.p, 16);
    // The pointer is compared with pData as read after the call, since growing may move the
    // storage. 32760 + 16 = 32776 passes 32768, so this take doubles the buffer first.
    ASSERT_EQ(pb, buffer.p->pData + 32760);
    EXPECT_EQ(buffer.p->nUsed, 32776u);
    EXPECT_EQ(buffer.p->nCapacity, 65536u);

    buffer.p->bGrow = 0;
    EXPECT_EQ(CodeBuffer_Take(buffer.p, 65536 - 32776), nullptr) << "an exact fit asks for growth";
    EXPECT_TRUE(CodeBuffer_Failed(buffer.p));
    // A single byte would fit, but the failure above is sticky.
    EXPECT_EQ(CodeBuffer_Take(buffer.p, 1), nullptr);
    EXPECT_EQ(buffer.p->nUsed, 32776u);
}

TEST_F(CodeBufferTest, APatchPastTheWrittenBytesFailsTheBuffer)
{
    STOwnBuffer buffer;
    CodeBuffer_EmitU32(buffer.p, 0);
    EXPECT_EQ(CodeBuffer_PatchU32(buffer.p, 0, 0x04030201), 1);
    EXPECT_EQ(buffer.p->pData[3], 4);
    // Four bytes are written, and a patch at offset 1 would end at 5. The whole patched range must
    // lie within nUsed, not just its start.
    EXPECT_EQ(CodeBuffer_PatchU32(buffer.p, 1, 0), 0);
    EXPECT_TRUE(CodeBuffer_Failed(buffer.p));
}

TEST_F(CodeBufferTest, ANewSessionFindsTheBuffersEmptyWithTheirStorageKept)
{
    BYTE *apData[3];
    DWORD anCapacity[3];
    {
        CXTestSession session;
        EmitStringOperand(&session, u"kept", 0);
        std::vector<BYTE> ab(40000, 1);
        // 40000 bytes push the auxiliary buffer past its starting 32768, so the next session must
        // keep a grown capacity and not merely the initial one.
        CodeBuffer_EmitBytes(gpAuxBuffer, ab.data(), DWORD(ab.size()));
        gpSerialBuffer->WriteU32(5);
        CodeGen_Fail("left failed by the last unit");
        STCodeBuffer *ap[3] = {gpConstantPool, gpCodeBuffer, gpAuxBuffer};
        for (int i = 0; i < 3; ++i) {
            // Each buffer must hold something here, or finding it empty in the next session would
            // prove nothing.
            EXPECT_GT(ap[i]->nUsed, 0u);
            apData[i] = ap[i]->pData;
            anCapacity[i] = ap[i]->nCapacity;
        }
    }
    CXTestSession next;
    STCodeBuffer *ap[3] = {gpConstantPool, gpCodeBuffer, gpAuxBuffer};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ap[i]->nUsed, 0u) << i;
        EXPECT_EQ(ap[i]->pData, apData[i]) << i;
        EXPECT_EQ(ap[i]->nCapacity, anCapacity[i]) << i;
    }
    EXPECT_GE(gpAuxBuffer->nCapacity, 65536u);
    EXPECT_EQ(gpSerialBuffer->dwUsedSize(), 0u);
    EXPECT_FALSE(next.bUnitFailed());
    EXPECT_EQ(next.pszFailReason(), nullptr);
}

TEST_F(CodeBufferTest, OneTextTwiceMakesOneEntryWithABackLinkedChain)
{
    CXTestSession session;
    // Filler keeps the first operand away from offset 0, because a zero link marks the end of a
    // chain.
    CodeBuffer_EmitFill(gpCodeBuffer, 0, 100);
    EmitStringOperand(&session, u"name", 0);
    CodeBuffer_EmitFill(gpCodeBuffer, 0, 10);
    EmitStringOperand(&session, u"name", 0);
    const std::vector<BYTE> code = CodeBytes();
    EXPECT_EQ(U32At(code, 100), 0u);
    EXPECT_EQ(U32At(code, 104), 0u);
    // The first operand takes 100 to 107 and ten filler bytes follow, so the second starts at 118
    // and links back to 100.
    EXPECT_EQ(U32At(code, 118), 100u);
    EXPECT_EQ(U32At(code, 122), 0u);
    const std::vector<BYTE> pool(gpConstantPool->pData, gpConstantPool->pData + gpConstantPool->nUsed);
    // The low three bytes of the first word give the length, 10 with the terminator, and the top
    // byte marks the kind. The second word is 0x76 = 118, the newest operand. Two zero bytes pad
    // the text to 12.
    EXPECT_EQ(Hex(pool), "0A 00 00 20 76 00 00 00 6E 00 61 00 6D 00 65 00 00 00 00 00");
}

TEST_F(CodeBufferTest, EntriesArePaddedToFourBytes)
{
    struct {
        DWORD nLength;
        DWORD nPadding;
    } const aCases[] = {{4, 0}, {5, 3}, {6, 2}, {7, 1}};
    for (const auto &c : aCases) {
        // A new session per case empties the pool, so each entry starts at offset 0.
        CXTestSession session;
        const BYTE abData[7] = {1, 2, 3, 4, 5, 6, 7};
        EXPECT_EQ(AddPoolConstant(&session, abData, 0, c.nLength, 200), 0u);
        // An entry is 8 bytes of head, the data and the padding: for length 5, 8 + 5 + 3 = 16. The
        // stored length excludes the padding.
        EXPECT_EQ(gpConstantPool->nUsed, 8 + c.nLength + c.nPadding) << c.nLength;
        for (DWORD i = 0; i < c.nPadding; ++i)
            EXPECT_EQ(gpConstantPool->pData[8 + c.nLength + i], 0) << c.nLength;
        /* The same data again finds the entry and answers the last reference. */
        EXPECT_EQ(AddPoolConstant(&session, abData, 0, c.nLength, 300), 200u);
        EXPECT_EQ(gpConstantPool->nUsed, 8 + c.nLength + c.nPadding);
    }
}

TEST_F(CodeBufferTest, TheEmptyTextAndTheTwoKindsOfText)
{
    CXTestSession session;
    CodeBuffer_EmitFill(gpCodeBuffer, 0, 84);
    EmitStringOperand(&session, u"", 0);
    EXPECT_EQ(Hex(CodeBytes(84)), "00 00 00 00 00 00 00 00");
    EmitStringOperand(&session, u"ab", 0);
    EmitAnsiStringConstant(&session, "ab");
    const std::vector<BYTE> pool(gpConstantPool->pData, gpConstantPool->pData + gpConstantPool->nUsed);
    // The wide operands sit at 84 (0x54) and 92 (0x5C), the second ending at 100. The ANSI
    // reference is 101 (0x65), one byte further on. Wide and ANSI "ab" get separate entries.
    EXPECT_EQ(Hex(pool), "02 00 00 20 54 00 00 00 00 00 00 00 "
                         "06 00 00 20 5C 00 00 00 61 00 62 00 00 00 00 00 "
                         "03 00 00 10 65 00 00 00 61 62 00 00");
}

TEST_F(CodeBufferTest, ConstantsOverAnEmptyPoolLeaveTheHeaderSlotAtZero)
{
    CXTestSession session;
    CodeBuffer_EmitFill(gpCodeBuffer, 0, HEADER_SIZE);
    WriteConstants(&session);
    const std::vector<BYTE> unit = UnitBytes();
    EXPECT_EQ(U32At(unit, HEADER_CONSTANTS), 0u);
    EXPECT_EQ(Hex(CodeBytes(HEADER_SIZE)), "00 00 00 FF AD AD");
}

TEST_F(CodeBufferTest, TheIndexFindsWhatTheScanWouldAcrossManyTexts)
{
    CXTestSession session;
    std::vector<std::u16string> aTexts;
    for (int i = 0; i < 3000; ++i) {
        // The remainder is spelled in base 3, lowest digit first: i = 1 gives 563 and "tcbccac".
        // Only 613 remainders exist, so the 3000 texts repeat and chains of several operands form.
        std::u16string s = u"t";
        for (int n = (i * 7919) % 613; n; n /= 3)
            s += char16_t(u'a' + n % 3);
        aTexts.push_back(s);
    }
    CodeBuffer_EmitFill(gpCodeBuffer, 0, HEADER_SIZE);
    for (const std::u16string &s : aTexts)
        EmitStringOperand(&session, s.c_str(), 0);
    /* Walk the pool: every entry distinct, every chain runs through exactly the operands of
     * its text, newest first. */
    std::vector<std::pair<std::u16string, DWORD>> aEntries;
    for (DWORD n = 0; n < gpConstantPool->nUsed;) {
        const BYTE *p = gpConstantPool->pData + n;
        // The fourth byte holds the kind and is left out of the length.
        const DWORD nLength = p[0] | (p[1] << 8) | (p[2] << 16);
        std::u16string s(reinterpret_cast<const char16_t *>(p + 8), nLength / 2 - 1);
        aEntries.emplace_back(s, p[4] | (p[5] << 8) | (p[6] << 16) | (DWORD(p[7]) << 24));
        // Entries are stepped over by their padded size, so a length of 10 advances 8 + 12 = 20.
        n += 8 + ((nLength + 3) & ~3u);
    }
    const std::vector<BYTE> code = CodeBytes();
    size_t nOperands = 0;
    for (size_t i = 0; i < aEntries.size(); ++i) {
        for (size_t j = 0; j < i; ++j)
            ASSERT_NE(aEntries[i].first, aEntries[j].first);
        DWORD nLast = 0xFFFFFFFF;
        for (DWORD n = aEntries[i].second; n; n = U32At(code, n)) {
            // Offsets must strictly fall along a chain, which also keeps a looping link from
            // running forever.
            ASSERT_LT(n, nLast);
            nLast = n;
            // Operands are 8 bytes each and follow the header without gaps, so the offset gives
            // the index of the text that was emitted there.
            ASSERT_EQ(aTexts[(n - HEADER_SIZE) / 8], aEntries[i].first);
            ++nOperands;
        }
    }
    // Equal counts show that no operand was left out of the chains.
    EXPECT_EQ(nOperands, aTexts.size());
}

TEST_F(CodeBufferTest, AUnitPastTheCapacityOfABufferThatMayNotGrowFails)
{
    /* Room for 200 bytes only: the watch literal "abc" needs 216. */
    void *pSmall = std::realloc(gpCodeBuffer->pData, 200);
    ASSERT_NE(pSmall, nullptr);
    // realloc may move the block, so the shared buffer must take the new address along with the
    // lowered capacity.
    gpCodeBuffer->pData = static_cast<BYTE *>(pSmall);
    gpCodeBuffer->nCapacity = 200;
    gpCodeBuffer->bGrow = 0;
    {
        CXTestSession session;
        session.nMode = SESSION_MODE_WATCH;
        CXTreeBuilder tree;
        CXVmValue *pValue = nullptr;
        CNod *pRoot = tree.Literal(&pValue);
        SetText(pValue, u"abc");
        CompileBlockUnit(&session, pRoot);
        EXPECT_TRUE(session.bUnitFailed());
        EXPECT_STREQ(session.pszFailReason(), "buffer may not grow");
        EXPECT_LE(gpCodeBuffer->nUsed, 200u);
    }
    // The buffer is shared with other tests and stays at 200 bytes, so growth has to be allowed
    // again for them.
    gpCodeBuffer->bGrow = 1;
}

} // namespace
