/*
 * Jump lists, backward jumps, record stacks and the resolution cache's callbacks.
 */
#include "CodegenFixture.h"

#include "session/JumpList.h"
#include "codegen/Opcodes.h"

#include <cstring>

namespace {

class JumpListTest : public CodegenFixture {};

TEST_F(JumpListTest, OperandsAreRelativeToTheByteAfterThem)
{
    CXTestSession session;
    /* A jump back to its own opcode. */
    const DWORD nHead = gpCodeBuffer->nUsed;
    EmitCodeByte(nullptr, OP_JUMP);
    EmitBackwardJump(nHead);
    EXPECT_EQ(Hex(CodeBytes()), "14 FB FF FF FF");

    /* A forward jump to the byte right after its operand, and one over two bytes. */
    CXJumpList list;
    EmitCodeByte(nullptr, OP_JUMP);
    ASSERT_TRUE(OpenForwardJump(&session, &list));
    PatchJumpList(&session, &list);
    EXPECT_EQ(Hex(CodeBytes(5)), "14 00 00 00 00");

    CXJumpList two;
    EmitCodeByte(nullptr, OP_JUMP_FALSE);
    OpenForwardJump(&session, &two);
    EmitCodeByte(nullptr, OP_JUMP);
    OpenForwardJump(&session, &two);
    EmitCodeByte(nullptr, OP_END);
    PatchJumpList(&session, &two);
    EXPECT_EQ(Hex(CodeBytes(10)), "15 06 00 00 00 14 01 00 00 00 00");
    /* The list is neither emptied nor freed by patching. */
    EXPECT_EQ(two.GetCount(), 2);
}

TEST_F(JumpListTest, AnEmptyListPatchesNothingAndANullListGetsNoPlaceholder)
{
    CXTestSession session;
    EmitCodeByte(nullptr, OP_BREAK);
    EXPECT_FALSE(OpenForwardJump(&session, nullptr));
    CXJumpList empty;
    PatchJumpList(&session, &empty);
    EXPECT_EQ(Hex(CodeBytes()), "76");
}

TEST_F(JumpListTest, RecordStacksPopWhatTheyPushed)
{
    /* The records sit in storage as wide as a pointer: the copy has a pointer-sized road, which
     * the compiler cannot tell is not taken for these 4-byte records. */
    union {
        DWORD dw;
        void *p;
    } out{77}, in{0};
    STRecordStack stack;
    EXPECT_FALSE(RecordStack_Pop(&stack, &out));
    EXPECT_EQ(out.dw, 77u);
    STRecordStack words;
    words.cbRecord = 4;
    for (DWORD dw : {1u, 2u, 3u}) {
        in.dw = dw;
        ASSERT_NE(RecordStack_Push(&words, &in), nullptr);
    }
    EXPECT_EQ(words.nCount, 3u);
    EXPECT_EQ(*static_cast<DWORD *>(RecordStack_Top(&words)), 3u);
    for (DWORD dwExpected : {3u, 2u, 1u}) {
        ASSERT_TRUE(RecordStack_Pop(&words, &out));
        EXPECT_EQ(out.dw, dwExpected);
    }
    EXPECT_FALSE(RecordStack_Pop(&words, &out));
    EXPECT_EQ(words.nCount, 0u);
    EXPECT_EQ(RecordStack_Top(&words), nullptr);

    /* Past the first block and through its doublings, records of every size come back whole, in
     * order, and a pop writes no byte past its record. */
    enum : DWORD { RECORDS = 40, WIDEST = 12 };
    for (const DWORD cbRecord : {DWORD(sizeof(WORD)), DWORD(sizeof(DWORD)), DWORD(sizeof(void *)), DWORD(WIDEST)}) {
        STRecordStack stack;
        stack.cbRecord = cbRecord;
        BYTE ab[WIDEST + 1];
        for (DWORD i = 0; i < RECORDS; ++i) {
            std::memset(ab, int(i + 1), sizeof(ab));
            ASSERT_NE(RecordStack_Push(&stack, ab), nullptr) << cbRecord;
            EXPECT_EQ(*static_cast<const BYTE *>(RecordStack_Top(&stack)), BYTE(i + 1)) << cbRecord;
        }
        for (DWORD i = RECORDS; i-- > 0;) {
            std::memset(ab, 0, sizeof(ab));
            ASSERT_TRUE(RecordStack_Pop(&stack, ab)) << cbRecord;
            for (DWORD k = 0; k < cbRecord; ++k)
                EXPECT_EQ(ab[k], BYTE(i + 1)) << cbRecord << " record " << i << " byte " << k;
            EXPECT_EQ(ab[cbRecord], 0) << cbRecord;
        }
        EXPECT_FALSE(RecordStack_Pop(&stack, ab));
        EXPECT_EQ(RecordStack_Top(&stack), nullptr);
    }
}

TEST_F(JumpListTest, TheSessionFreesListsThatAConstructLeftOnItsStacks)
{
    /* Under the leak checker: lists and cells left behind by an abandoned unit go with the
     * session. */
    CXTestSession session;
    CXJumpList *pList = new CXJumpList;
    RecordStack_Push(&session.LoopExitStack, &pList);
    DWORD *pCell = static_cast<DWORD *>(std::calloc(1, 4));
    RecordStack_Push(&session.LoopHeadStack, &pCell);
    EXPECT_EQ(session.LoopExitStack.nCount, 1u);
}

TEST_F(JumpListTest, CacheCallbacksSumTheUnitsAndCompareExactly)
{
    const WCHAR *pszA = u"ab";
    const WCHAR *pszB = u"ba";
    const WCHAR *pszC = u"ab";
    const UINT_PTR a = reinterpret_cast<UINT_PTR>(pszA);
    const UINT_PTR b = reinterpret_cast<UINT_PTR>(pszB);
    const UINT_PTR c = reinterpret_cast<UINT_PTR>(pszC);
    EXPECT_EQ(TextChecksum(&a), DWORD(u'a' + u'b'));
    EXPECT_EQ(TextChecksum(&a), TextChecksum(&b));
    EXPECT_EQ(WcsCompareIndirect(&a, &c), 0);
    EXPECT_NE(WcsCompareIndirect(&a, &b), 0);
    /* Through the compiler's hash table, as the session's resolution cache uses them. */
    CXTestSession session;
    const UINT_PTR value = 5;
    ASSERT_NE(session.ResolutionCache.Insert(&a, &value), 0);
    UINT_PTR found = 0;
    EXPECT_NE(session.ResolutionCache.Find(&c, &found), 0);
    EXPECT_EQ(found, 5u);
    EXPECT_EQ(session.ResolutionCache.Find(&b, &found), 0);
}

} // namespace
