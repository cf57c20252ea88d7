/*
 * Constant emission and code-generation reporting: the instruction of each constant, the
 * refused texts, the 8-bit conversion, and the run-time error code that an error leaves.
 */
#include "CodegenFixture.h"

#include "codegen/Opcodes.h"

#include <cstdint>

namespace {

// Each test gives the emitter a value or text made by hand, then reads back the raw bytes left in
// the global code buffer and constant pool, together with what the session recorded. Since that
// state lives in globals, order matters: the expected bytes and sizes take it that a new
// CXTestSession starts with an empty buffer and pool. Small constants are checked in the code
// itself, longer texts through their pool entry, and errors through the ten bytes they append to
// the code.
class ConstantEmitterTest : public CodegenFixture {};

// The separator goes in once out holds something, so no space leads or trails: Repeat("00", 3)
// gives "00 00 00", the spacing that the expected strings share with Hex. A count of zero or less
// gives an empty string.
std::string Repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (out.empty() ? "" : " ") + s;
    return out;
}

TEST_F(ConstantEmitterTest, EachConstantGivesItsInstruction)
{
    struct STCase {
        const char *pszName;
        void (*pfnSet)(CXVmValue *);
        // A std::string where the other texts are plain pointers: the rows build it with Repeat,
        // whose result is a temporary that a pointer would not keep alive.
        std::string strCode;
    };
    // Numbers appear low byte first: -2 in 32 bits is FFFFFFFE and reads FE FF FF FF, and the real
    // 1.0, 3FF0000000000000, ends in F0 3F. The 4B rows of fixed size have 15 bytes, five and then
    // a field of ten filled up with zeros: the 64-bit -2 takes eight of them and leaves two. The
    // buffer row has a four-byte length, 3, and its bytes instead. Both null rows give the same
    // code, whatever type or value was set before.
    const STCase aCases[] = {
        {"null integer", [](CXVmValue *v) { CXVmValue::SetTypedValue(v, VMTYPE_INT32, 9); v->wType |= VMTYPE_NULL; },
         "4B 08 01 01 00 " + Repeat("00", 10)},
        {"null text", [](CXVmValue *v) { SetText(v, u"x"); v->wType |= VMTYPE_NULL; },
         "4B 08 01 01 00 " + Repeat("00", 10)},
        {"integer 5", [](CXVmValue *v) { CXVmValue::SetTypedValue(v, VMTYPE_INT32, 5); }, "A3 05 00 00 00"},
        /* A plain integer is read in place, a flagged one through its class: the same bytes. */
        {"integer 0x12345678", [](CXVmValue *v) { CXVmValue::SetTypedValue(v, VMTYPE_INT32, 0x12345678); },
         "A3 78 56 34 12"},
        {"integer -2", [](CXVmValue *v) { CXVmValue::SetTypedValue(v, VMTYPE_INT32, int32_t(-2)); }, "A3 FE FF FF FF"},
        {"flagged integer -2", [](CXVmValue *v) {
             CXVmValue::SetTypedValue(v, VMTYPE_INT32, int32_t(-2));
             v->wType |= VMTYPE_FLAG400;
         }, "A3 FE FF FF FF"},
        {"type 0", [](CXVmValue *) {}, "0B"},
        {"true", [](CXVmValue *v) { CXVmValue::SetBoolean(v, 1); }, "4B 01 00 01 00 01 " + Repeat("00", 9)},
        {"byte 7", [](CXVmValue *v) { CXVmValue::SetTypedValue(v, VMTYPE_UINT8, 7); }, "4B 02 00 01 00 07 " + Repeat("00", 9)},
        {"64-bit -2", [](CXVmValue *v) { CXVmValue::SetTypedValue(v, VMTYPE_INT64, int64_t(-2)); },
         "4B 09 00 01 00 FE FF FF FF FF FF FF FF 00 00"},
        {"real 1.0", [](CXVmValue *v) { CXVmValue::SetTypedValue(v, VMTYPE_REAL8, 1.0); },
         "4B 0C 00 01 00 00 00 00 00 00 00 F0 3F 00 00"},
        {"buffer of 3", [](CXVmValue *v) {
             CXVmValue::SetType(v, VMTYPE_BINARY, 0);
             v->pOps->SetFromData(v, "\x01\x02\x03", 3);
         }, "4B 1C 00 00 00 03 00 00 00 01 02 03"},
        {"empty text", [](CXVmValue *v) { SetText(v, u""); }, "09 " + Repeat("00", 8)},
    };
    for (const STCase &c : aCases) {
        CXTestSession session;
        CXVmValue value;
        CXVmValue::Init(&value);
        c.pfnSet(&value);
        EmitConstantValue(&session, &value, nullptr);
        // Cleared before the checks, so the bytes compared below have to stand in the buffer by
        // themselves, without the value they came from.
        CXVmValue::Clear(&value);
        EXPECT_EQ(Hex(CodeBytes()), c.strCode) << c.pszName;
        EXPECT_EQ(gpConstantPool->nUsed, 0u) << c.pszName;
        EXPECT_FALSE(session.bUnitFailed()) << c.pszName;
    }
    CXTestSession session;
    // A null pointer in place of a value must give the same 15 bytes as a value flagged null.
    EmitConstantValue(&session, nullptr, nullptr);
    EXPECT_EQ(Hex(CodeBytes()), "4B 08 01 01 00 " + Repeat("00", 10));
}

TEST_F(ConstantEmitterTest, AnIntegerWrittenInlineIsWhatTheGeneralRoadWritesAtEveryDistanceFromTheCapacity)
{
    /* The inline road stores a plain integer only where the buffer has room; at the end of the
     * capacity it hands over to the general road, which grows the buffer as any append does.
     * Each emission has a small buffer of its own, so that every row starts from one capacity. */
    struct {
        int32_t nValue;
        WORD wFlags;
    } const aValues[] = {{0, 0}, {-1, 0}, {0x12345678, 0}, {INT32_MIN, 0}, {7, VMTYPE_FLAG400}};
    for (const auto &v : aValues) {
        // nBefore is the room left, and the instruction needs five bytes. With 3 left, 61 bytes
        // are filled and 66 would be needed, so the buffer has to grow; with 5 left the 64 are
        // filled exactly. Running from 0 to 7 covers both sides of that edge and the edge itself.
        for (DWORD nBefore = 0; nBefore <= 7; ++nBefore) {
            std::vector<BYTE> aCode[2];
            DWORD anCapacity[2] = {};
            for (int bGeneral = 0; bGeneral < 2; ++bGeneral) {
                CXTestSession session;
                STCodeBuffer *pShared = gpCodeBuffer;
                gpCodeBuffer = NewCodeBuffer(64);
                CodeBuffer_EmitFill(gpCodeBuffer, 0x5A, 64 - nBefore);
                CXVmValue value;
                CXVmValue::Init(&value);
                CXVmValue::SetTypedValue(&value, VMTYPE_INT32, v.nValue);
                value.wType |= v.wFlags;
                if (bGeneral)
                    EmitConstantValueGeneral(&session, &value, nullptr);
                else
                    EmitConstantValue(&session, &value, nullptr);
                CXVmValue::Clear(&value);
                EXPECT_FALSE(session.bUnitFailed()) << v.nValue << " " << nBefore;
                aCode[bGeneral] = CodeBytes();
                anCapacity[bGeneral] = gpCodeBuffer->nCapacity;
                DeleteCodeBuffer(gpCodeBuffer);
                // The shared buffer comes back before the session's scope ends; otherwise the
                // global would still point at the buffer just deleted.
                gpCodeBuffer = pShared;
            }
            EXPECT_EQ(aCode[0], aCode[1]) << v.nValue << " " << nBefore;
            EXPECT_EQ(anCapacity[0], anCapacity[1]) << v.nValue << " " << nBefore;
            // The next line counts back from the end, and with fewer than five bytes the unsigned
            // subtraction would wrap round to a huge index.
            ASSERT_GE(aCode[0].size(), 5u);
            EXPECT_EQ(aCode[0][aCode[0].size() - 5], OP_INT32) << v.nValue << " " << nBefore;
        }
    }
}

TEST_F(ConstantEmitterTest, ValuesThatWouldBeCutOrCarryAnAddressFailTheUnit)
{
    struct {
        const char *pszName;
        void (*pfnSet)(CXVmValue *);
    } const aCases[] = {
        /* A date or time is written as the 8-bit form of its text, which holds only ASCII. */
        {"date outside ASCII", [](CXVmValue *v) {
             CXVmValue::SetType(v, VMTYPE_DATE, 0);
             v->pOps->SetFromNative(v, u"2026121\u00e9");
         }},
        {"time outside ASCII", [](CXVmValue *v) {
             CXVmValue::SetType(v, VMTYPE_TIME, 0);
             v->pOps->SetFromNative(v, u"12304567\u0663");
         }},
        {"list", [](CXVmValue *v) { CXVmValue::SetType(v, VMTYPE_LIST, 0); }},
        {"memory handle", [](CXVmValue *v) { CXVmValue::SetType(v, VMTYPE_MEMORY, 0); }},
        {"interface", [](CXVmValue *v) { CXVmValue::SetType(v, VMTYPE_INTERFACE108, 0); }},
    };
    for (const auto &c : aCases) {
        CXTestSession session;
        CXVmValue value;
        CXVmValue::Init(&value);
        c.pfnSet(&value);
        EmitConstantValue(&session, &value, nullptr);
        CXVmValue::Clear(&value);
        EXPECT_TRUE(session.bUnitFailed()) << c.pszName;
        // Nothing at all may be left behind, not even the opcode. This differs from a reported
        // error, which appends its run-time code.
        EXPECT_EQ(gpCodeBuffer->nUsed, 0u) << c.pszName;
    }
}

TEST_F(ConstantEmitterTest, TextsUpTo65534BytesPassAndLongerOnesGiveMessage81)
{
    {
        CXTestSession session;
        // 32766 characters take 65532 bytes and the terminator two more, which makes 65534. With
        // the eight bytes before the text the entry has 65542 bytes, and two of padding bring it
        // to 65544, a multiple of four.
        const std::u16string strText(32766, u'x');
        EmitStringConstant(&session, strText.c_str(), nullptr);
        EXPECT_EQ(gpCodeBuffer->nUsed, 9u);
        EXPECT_EQ(gpConstantPool->nUsed, 8u + 65534u + 2u); /* two bytes of padding */
        EXPECT_TRUE(session.m_aReported.empty());
    }
    CXTestSession session;
    // One character more makes 65536 bytes with the terminator, one above the largest number 16
    // bits can hold.
    const std::u16string strText(32767, u'x');
    EmitStringConstant(&session, strText.c_str(), nullptr);
    ASSERT_EQ(session.m_aReported.size(), 1u);
    EXPECT_EQ(session.m_aReported[0].dwNumber, 81u);
    EXPECT_EQ(session.m_aReported[0].dwForm, DWORD(POSITION_FORM_NONE));
    EXPECT_EQ(session.m_aReported[0].pPosition, nullptr);
    /* The opcode stays without operand; the error's run-time code follows it. */
    const std::vector<BYTE> code = CodeBytes();
    EXPECT_EQ(Hex(CodeBytes(0, 3)), "09 07 22");
    // One byte for the bare opcode and ten for the error: 07 22 and an operand of eight bytes.
    EXPECT_EQ(code.size(), 11u);
    /* The only pool entry is the message text. */
    EXPECT_EQ(U32At(std::vector<BYTE>(gpConstantPool->pData, gpConstantPool->pData + 8), 4), 3u);
}

TEST_F(ConstantEmitterTest, EightBitModeConvertsAndReportsLostCharacters)
{
    CXTestSession session;
    session.nOptions = SESSION_OPTION_ANSI_STRINGS;
    CXTreeBuilder tree;
    const CLeaf *pLeaf = tree.Leaf(0, 4);
    EmitStringConstant(&session, u"a\u0142", pLeaf); /* ł is not in code page 1252 */
    EXPECT_EQ(Hex(CodeBytes(0, 9)), "1F 00 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(std::vector<BYTE>(gpConstantPool->pData, gpConstantPool->pData + 12)),
              "03 00 00 10 01 00 00 00 61 3F 00 00");
    ASSERT_EQ(session.m_aReported.size(), 1u);
    EXPECT_EQ(session.m_aReported[0].dwNumber, 83u);
    EXPECT_EQ(session.m_aReported[0].dwForm, DWORD(POSITION_FORM_FULL));
    EXPECT_EQ(session.m_aReported[0].pPosition, pLeaf);
    /* The message comes after the operand. */
    EXPECT_EQ(Hex(CodeBytes(9, 11)), "07 22");

    // The same 8-bit text gets opcode E0 without the option and 1F with it. In that mode the
    // 16-bit call ends in 1F as well, because its text is converted first.
    CXTestSession plain;
    EmitAnsiStringConstant(&plain, "ab");
    EXPECT_EQ(Hex(CodeBytes()), "E0 00 00 00 00 00 00 00 00");
    CXTestSession mode;
    mode.nOptions = SESSION_OPTION_ANSI_STRINGS;
    EmitAnsiStringConstant(&mode, "ab");
    EmitStringConstant(&mode, u"ab", nullptr);
    /* One entry: the converted text is the same 8-bit text. */
    EXPECT_EQ(Hex(CodeBytes()), "1F 00 00 00 00 00 00 00 00 1F 01 00 00 00 00 00 00 00");
    // Eight bytes before the text, two letters, the terminator and one byte of padding.
    EXPECT_EQ(gpConstantPool->nUsed, 12u);
}

TEST_F(ConstantEmitterTest, AnErrorLeavesItsRunTimeCodeAndAWarningNone)
{
    struct {
        const char *pszName;
        void (*pfnReport)(CXTestSession &);
        const char *pszCode;
    } const aCases[] = {
        {"error", [](CXTestSession &s) { s.ReportError(105, POSITION_FORM_FULL, nullptr); }, "07 22 00 00 00 00 00 00 00 00"},
        {"error at", [](CXTestSession &s) { s.ReportErrorAt(105, POSITION_FORM_FULL, nullptr); }, "07 23 00 00 00 00 00 00 00 00"},
        {"host error", [](CXTestSession &s) { s.ReportHostError(103, u"F", POSITION_FORM_FULL, nullptr); }, "07 22 00 00 00 00 00 00 00 00"},
        {"warning", [](CXTestSession &s) { s.ReportError(12, POSITION_FORM_FULL, nullptr); }, ""},
    };
    for (const auto &c : aCases) {
        CXTestSession session;
        c.pfnReport(session);
        EXPECT_EQ(Hex(CodeBytes()), c.pszCode) << c.pszName;
        ASSERT_EQ(session.m_aReported.size(), 1u) << c.pszName;
        // The warning row expects no code, so there is no message text in the pool to read for it.
        if (*c.pszCode) {
            /* The operand is the message text in the pool. */
            const std::u16string strText(reinterpret_cast<const char16_t *>(gpConstantPool->pData + 8));
            EXPECT_EQ(strText.substr(0, 8), u"message ") << c.pszName;
        }
    }
    CXTestSession session;
    session.ReportErrorAt(105, POSITION_FORM_FULL, nullptr);
    EXPECT_EQ(session.m_aReported[0].dwCategory, 0x20000040u);
}

TEST_F(ConstantEmitterTest, NormalisedNamesAreSizedFromTheMapping)
{
    CXTestSession session;
    EmitNormalisedString(&session, u"Stra\u00DFe");
    EXPECT_FALSE(session.bUnitFailed());
    const std::u16string strText(reinterpret_cast<const char16_t *>(gpConstantPool->pData + 8));
    EXPECT_EQ(strText, u"STRASSE");
    // The source has six characters and its mapping seven, as ß becomes SS. The stored length must
    // therefore be (7 + 1) * 2 = 16 bytes; one taken from the source would be 14 and cut the text
    // short.
    const DWORD nLength = gpConstantPool->pData[0] | (gpConstantPool->pData[1] << 8);
    EXPECT_EQ(nLength, (strText.size() + 1) * 2);
}

} // namespace
