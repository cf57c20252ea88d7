/*
 * The unit verifier and disassembler (see UnitVerifier.h).
 *
 * The verifier walks the unit once, section by section, with a bounded cursor; every read
 * says whether the bytes were there, and the first fault ends the walk with its reason.  The
 * code is decoded from an instruction table typed from the instruction encoding:
 *
 *   operand letters   b u8   w u16   d u32   r rel (target = after the operand + value)
 *                     s UTF-16 string operand   a 8-bit string operand   c call flags (u32)
 *                     k skip length (target = after the operand + value)
 *                     R 8-relative (target = first operand + 8 + value)
 *                     ! layout not fixed yet: the verifier refuses the instruction
 *                     * the operands depend on earlier bytes (decoded by hand)
 */
#include "UnitVerifier.h"

#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace {

/* ---- Format constants, typed again from the unit format --------------------------------- */

enum : uint16_t {
    // The reader assembles words low byte first, so a tag such as kUnitEnd, 0x1BC0, stands in the
    // unit as the bytes C0 1B. kFrameList2 and kConstantsEnd share the value 0xADAD; the place in
    // the walk tells them apart, so a tag's value alone does not name its section.
    kUnitStart = 0x0CB1, kUnitEnd = 0x1BC0, kCode = 0xDEC0, kCodeEnd = 0x0CED,
    kFrame = 0xFAFA, kFrameEnd = 0xAFAF, kFrameVars = 0xAEAE, kFrameList2 = 0xADAD,
    kAuxEnd = 0xABAB, kElementRefs = 0xD1CA, kElementRefsEnd = 0xAC1D,
    kExternalRefs = 0xD1FF, kExternalRefsEnd = 0xFF1D, kDescriptors = 0x01F0, kDescriptorsEnd = 0x0F10,
    kLineTable = 0xB0DE, kLineTableEnd = 0xED0B, kConstants = 0xDADA, kConstantsEnd = 0xADAD,
    kVersion = 521,
};

// Stands where the header word of a further pool entry would; Constants compares the whole word
// with it before PoolEntry takes the word apart.
const uint32_t kPoolEnd = 0xFF000000u;
/* The use of an external reference by a property opcode (7 62, 7 63) in the reference list. */
const unsigned kPropertyRefUse = 0x762;
// The two kinds a pool entry may have, held in the top byte of its header word; the low 24 bits
// are the length of its data in bytes.
const uint32_t kUtf16 = 0x20000000u;
const uint32_t kAnsi = 0x10000000u;

/* Operand layouts of the main opcodes ("" no operand; null: no such opcode). */
const char *MainLayout(unsigned op)
{
    // Two results are instructions to the caller, not operands: "*" sends Instruction to
    // DependentLayout, and "6" lets it choose between no operand and "z" from the closing-section
    // reading. Beyond the letters listed at the top, Operands also knows z, H, n and p.
    switch (op) {
    case 0: return "";
    case 1: return "*";
    case 2: case 3: case 10: case 33: case 78: case 80: case 98: case 157: case 158: case 159: case 160:
    case 162: case 213: case 214: case 215: case 216: case 217: case 218: case 219: case 220: case 221: case 223:
        return "w";
    case 4: return "k";
    case 6: return "6";
    case 5: case 8: case 11: case 12: case 13: case 22: case 24: case 28: case 36: case 37: case 38:
    case 39: case 63: case 65: case 70: case 72: case 73: case 85: case 117: case 127: case 132: case 133:
    case 155: case 173: case 249:
        return "";
    case 7: case 27: case 30: case 71: case 83: case 106: case 130: case 225: case 233: case 239: case 240:
    case 244: case 69: case 75: case 84: case 89:
        return "*";
    case 9: return "s";
    case 18: return "sdc";
    case 20: case 21: case 112: case 118: case 119: case 156: case 161: return "r";
    case 23: case 66: return "r";
    case 31: case 224: return "a";
    case 32: return "bwbbc";
    case 34: case 35: case 96: case 97: case 234: case 235: case 236: case 246: return "b";
    case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52:
    case 53: case 54: case 55: case 56: case 57: case 58: case 59:
        return "";
    case 64: return "pw";
    case 74: case 82: case 99: return "ss";
    case 88: case 163: case 247: return "d";
    case 90: return "dc";
    case 91: return "ddds" "bdddddddd" "c";
    case 92: return "bww";
    case 93: case 94: return "bddddddddwdd";
    case 105: return "sddddddd" "c";
    case 111: return "ws";
    // With a u32 in front, first operand + 8 is the byte after both operands, so R lands here
    // where r would.
    case 120: case 121: return "dR";
    case 122: case 123: case 124: case 125: case 126: return "d";
    case 129: return "*";
    case 134: case 135: case 136: case 137: case 138: case 139: case 140: case 141:
    case 142: case 143: case 144: case 145: case 146: case 147: case 148: case 149: case 150: case 151:
    case 152: case 153: case 164: case 165: case 166: case 167: case 168: case 169: case 170: case 171:
    case 172: case 174: case 175: case 202:
        return "";
    case 154: return "ww";
    /* condition forms: the caller appends the jump taken when false */
    case 176: case 177: case 178: case 179: case 180: case 181: case 182: case 183: case 184: case 185:
    case 186: case 187: case 188: case 189: case 190: case 191: case 192: case 193: case 194: case 195:
    case 196: case 197: case 198: case 199: case 200: case 201: case 203: case 204: case 205: case 206:
    case 207: case 208: case 209: case 210: case 211: case 212:
        // The jump is already in the layout returned here; Instruction hands it to Operands
        // unchanged, so it is read once, as part of the instruction.
        return "r";
    case 231: return "dddc";
    case 241: return "bb";
    case 254: return "dr";
    default: return nullptr;
    }
}

// Layouts of opcode 7 by its sub-operation byte. Sub-operation 50 has no entry because
// DependentLayout reads its switch table by hand before this table would be asked.
const char *ExtLayout(unsigned sub)
{
    switch (sub) {
    case 0: case 1: case 20: case 21: case 22: case 23: case 24: case 28: case 40: case 41:
    case 49: case 52: case 53: case 64:
        return "";
    /* the early exits of a path: to the end of the path's code */
    case 14: case 51: return "r";
    case 4: case 61: return "d";
    case 16: case 31: case 34: case 35: return "s";
    case 32: case 33: case 70: return "r";
    case 38: case 39: case 42: case 43: case 44: case 45: case 46: case 47: case 48: return "w";
    case 60: case 107: return "sbwwwwwwwww";
    case 62: case 63: return "dc";
    case 66: return "c";
    case 71: case 72: return "ssddd";
    case 65: return "*";
    case 67: return "bs";
    case 73: case 74: case 75: case 76: return "ss";
    default: return nullptr;
    }
}

// Second step for the opcodes marked "*" whose sub-operation is one byte: that byte has been read
// already, and the layout covers what follows it. Null makes Instruction refuse the unit with the
// opcode's number, while "" accepts a sub-operation without operands.
const char *PrefixLayout(unsigned op, unsigned sub)
{
    switch (op) {
    case 1: return sub <= 8 ? "" : nullptr;
    case 7: return ExtLayout(sub);
    case 27:
        switch (sub) {
        case 0: case 1: return "w";
        case 2: case 6: return "";
        case 7: case 8: return "b";
        case 9: case 10: case 11: return "s";
        default: return nullptr;
        }
    /* 9, 10, 11: the modes 0, 1, 2 of a construct that calls the built-in routine 223 */
    case 30:
        if (sub == 0 || sub == 9) return "H";
        if (sub == 1 || sub == 2 || sub == 10 || sub == 11) return "r";
        // Sub-operations 0, 1 and 2 were answered above, so this accepts 3 to 8 without operands
        // and refuses 12 and up.
        return sub <= 8 ? "" : nullptr;
    /* FOR ALL headers: flags, the names, the exit (2); with the access word and two indexes (5) */
    case 129:
        // Each s is a slot of 8 bytes, so "wsssr" takes 2 + 24 + 4 = 30 bytes after the
        // sub-operation.
        if (sub == 2) return "wsssr";
        if (sub == 3 || sub == 4) return "wssr";
        if (sub == 5) return "wdwwsssr";
        return nullptr;
    case 71:
        if (sub <= 1) return "dd";
        return sub <= 4 ? "" : nullptr;
    case 83:
        if (sub <= 5) return "";
        return sub <= 8 ? "b" : nullptr;
    case 106:
        switch (sub) {
        case 0: case 1: case 3: case 4: case 8: case 9: return "w";
        case 14: case 15: return "ww";
        case 16: case 17: return "wwd";
        case 7: return "sbwbc";
        case 11: return "s";
        case 12: return "sn";
        case 13: return "scb";
        default: return nullptr;
        }
    case 130: return sub == 1 || sub == 2 ? "r" : nullptr;
    /* the condition forms (7, 8, 12, 13) are followed by the jump taken when false */
    /* the condition forms (7, 8, 12, 13) and the CASE tests (9, 14) carry a jump */
    case 233:
        // The order of the tests matters: 7, 8, 9, 12, 13 and 14 take the jump first, which leaves
        // 5, 6, 10 and 11 for the range test and no operands; the rest is unknown.
        return sub == 7 || sub == 8 || sub == 9 || sub == 12 || sub == 13 || sub == 14 ? "r"
               : sub >= 5 && sub <= 14                                             ? ""
                                                                                   : nullptr;
    case 239: return sub == 0 ? "s" : sub <= 2 ? "" : nullptr;
    case 240: return sub == 1 ? "r" : sub <= 2 ? "" : nullptr;
    case 244: return "r";
    default: return nullptr;
    }
}

// Names for the listing only; decoding does not use them. For null, Disassemble prints the number
// instead, for example "op42".
const char *OpName(unsigned op)
{
    switch (op) {
    case 0: return "END";
    case 4: return "SKIP_DEFAULT";
    case 7: return "EXT";
    case 9: return "STRING";
    case 11: return "NOTHING";
    case 20: return "JUMP";
    case 21: return "JUMP_FALSE";
    case 31: return "STRING8_MODE";
    case 75: return "TYPED_LITERAL";
    case 78: return "RELEASE_LOCAL";
    case 112: return "LOOP_INT_BOTTOM";
    case 118: return "BREAK";
    case 120: return "GOTO";
    case 121: return "GOTO_OUT";
    case 156: return "JUMP_FALSE_BOOL";
    case 161: return "JUMP_TRUE";
    case 163: return "INT32";
    case 224: return "STRING8";
    case 225: return "ALLOCATE";
    default: return nullptr;
    }
}

/* ---- Bounded cursor ---------------------------------------------------------------------- */

struct STFault {
    // The reason as the caller will see it. Faults are thrown by value from any depth of the walk
    // and caught in WithEitherReading, VerifyUnit or DisassembleUnit.
    std::string strReason;
    // Counted from the first byte of the unit, also for faults in the code, whose listing counts
    // from the first code byte.
    size_t nOffset;
};

// A read position over bytes it does not own, which must outlive it. The reading methods test the
// bounds before touching memory and throw STFault on a shortage; Seek and At do not test, so their
// callers must have bounded the offset. Words are put together byte by byte, low byte first, so
// neither alignment nor the host's byte order matters.
class CXCursor {
public:
    CXCursor(const uint8_t *p, size_t n) : m_p(p), m_n(n) {}
    size_t Pos() const { return m_nPos; }
    size_t Size() const { return m_n; }
    // Compares by subtraction, because m_nPos + n could wrap for a huge n taken from the unit. The
    // first test keeps m_n - n from going below zero: with 100 bytes and n = 200 it answers false
    // at once.
    bool Has(size_t n) const { return n <= m_n && m_nPos <= m_n - n; }
    // Throws without moving the cursor, so the fault carries the position where the missing bytes
    // should have begun.
    void Need(size_t n, const char *pszWhat) const
    {
        if (!Has(n))
            throw STFault{std::string("truncated: ") + pszWhat, m_nPos};
    }
    uint32_t U8(const char *pszWhat) { Need(1, pszWhat); return m_p[m_nPos++]; }
    uint32_t U16(const char *pszWhat) { Need(2, pszWhat); uint32_t v = m_p[m_nPos] | (m_p[m_nPos + 1] << 8); m_nPos += 2; return v; }
    uint32_t U32(const char *pszWhat)
    {
        Need(4, pszWhat);
        // The top byte is widened to unsigned before the shift; as a plain int, a byte of 0x80 or
        // more shifted by 24 would reach the sign bit.
        uint32_t v = m_p[m_nPos] | (m_p[m_nPos + 1] << 8) | (m_p[m_nPos + 2] << 16) | (uint32_t(m_p[m_nPos + 3]) << 24);
        m_nPos += 4;
        return v;
    }
    void Skip(size_t n, const char *pszWhat) { Need(n, pszWhat); m_nPos += n; }
    // Takes any position. A seek past the end shows up at the next read, since Has compares the
    // position with the size too.
    void Seek(size_t n) { m_nPos = n; }
    uint8_t At(size_t n) const { return m_p[n]; }
    // Reads at a given position without moving the cursor. It is used on links and indexes taken
    // from the unit itself, so it has its own bounds test, again written as a subtraction that
    // cannot wrap.
    uint32_t U32At(size_t n) const
    {
        if (n > m_n || m_n - n < 4)
            throw STFault{"read past the unit", n};
        return m_p[n] | (m_p[n + 1] << 8) | (m_p[n + 2] << 16) | (uint32_t(m_p[n + 3]) << 24);
    }
    void Tag(uint32_t wTag, const char *pszWhat)
    {
        // Kept before the read, so that the fault points at the tag and not behind it.
        const size_t n = m_nPos;
        if (U16(pszWhat) != wTag)
            throw STFault{std::string("bad tag: ") + pszWhat, n};
    }
    const uint8_t *Data() const { return m_p; }

private:
    const uint8_t *m_p;
    size_t m_n;
    size_t m_nPos = 0;
};

// Being noreturn, it may end a switch case or a branch with no break or return after it; the
// container case in TypeDescriptor relies on this.
[[noreturn]] void Fail(const std::string &strReason, size_t nOffset)
{
    throw STFault{strReason, nOffset};
}

/* What a string operand slot may hold. */
enum EText { TEXT_UTF16, TEXT_ANSI, TEXT_MAYBE_UTF16 };

struct STInstruction {
    // Position in the unit; Disassemble takes m_nCodeStart off to print it.
    size_t nOffset;
    unsigned nOpcode;
    int nSub; /* -1: none */
    // The numeric operands, already formatted with a leading space each, so the listing appends
    // the string as it is.
    std::string strOperands;
    // Positions of the string slots, not their texts: the texts become known only when CheckChains
    // has walked the constant pool, long after the instruction was decoded.
    std::vector<size_t> anStrings;
    // Absolute positions in the unit, whatever base the operand itself was measured from.
    std::vector<size_t> anTargets;
};

// Holds one walk over one unit. The section methods consume the bytes in order and collect
// positions (instruction starts, jump targets, string slots, pool entries); the Check methods then
// compare those collections. Verify must run once on a fresh reader, and Disassemble needs a
// Verify that did not throw.
class CXUnitReader {
public:
    /* bClosingSection: the reading of opcode 6 (a bare exit after a closing section, else an
     * exit with its u32 0 placeholder). */
    CXUnitReader(const uint8_t *p, size_t n, bool bClosingSection) : m_c(p, n), m_bClosingSection(bClosingSection) {}

    void Verify()
    {
        const size_t n = m_c.Size();
        // 84 bytes are the start tag, the version and twenty header words (4 + 20 * 4). Testing
        // this first puts the header reads and the look at the last two bytes within the unit.
        if (n < 84 + 8)
            Fail("unit shorter than its header", 0);
        if (n % 4)
            Fail("length not a multiple of 4", n);
        m_c.Tag(kUnitStart, "unit start");
        if (m_c.U16("version") != kVersion)
            Fail("byte-code version not 521", 2);
        // A header word is named by its byte offset in the unit, so the slots run from 4 to 80 in
        // steps of 4.
        for (size_t i = 0; i < 20; ++i)
            m_aHeader[i] = m_c.U32At(4 + 4 * i);
        // The slot holds the position of the end tag, which fills the last two bytes: a unit of
        // 200 bytes must say 198. UnitEnd later checks that the walk arrives at that same
        // position.
        if (Header(24) != n - 2)
            Fail("header 24 is not the unit end", 24);
        if (m_c.At(n - 2) != 0xC0 || m_c.At(n - 1) != 0x1B)
            Fail("unit end tag missing", n - 2);
        if (m_c.U32At(48) != 0xFFFFFFFF || m_c.U32At(52) != 0xFFFFFFFF)
            Fail("header 48-55 not 0xFF", 48);
        if (Header(76) || Header(80))
            Fail("header 76-83 not 0", 76);
        // Header bytes 28 to 35 form a string slot like those in the code: a chain link and a zero
        // word. It is registered here so that CheckChains accepts a chain running through it.
        AddText(28, TEXT_UTF16);

        m_c.Seek(84);
        CodeSection();
        AuxSection();
        ElementRefs();
        ExternalRefs();
        Descriptors();
        LineTable();
        Constants();
        UnitEnd();
        // The checks wait until the walk is over. Jumps may point forward and LineTable adds
        // targets of its own; reference counts stand in tables behind the code; and the chains
        // start from pool entries that come near the end of the unit.
        CheckTargets();
        CheckReferenceIndexes();
        CheckChains();
    }

    // One line per instruction: offset from the first code byte, name or number, sub-operation,
    // numbers, texts, targets. It reads no bytes itself and works from what Verify collected.
    std::string Disassemble() const
    {
        std::string out;
        char sz[64];
        for (const STInstruction &ins : m_aCode) {
            std::snprintf(sz, sizeof(sz), "%04zx ", ins.nOffset - m_nCodeStart);
            out += sz;
            const char *pszName = OpName(ins.nOpcode);
            if (pszName)
                out += pszName;
            else {
                std::snprintf(sz, sizeof(sz), "op%u", ins.nOpcode);
                out += sz;
            }
            if (ins.nSub >= 0) {
                std::snprintf(sz, sizeof(sz), " %d", ins.nSub);
                out += sz;
            }
            out += ins.strOperands;
            for (size_t nString : ins.anStrings) {
                // A slot without a text was on no chain, and CheckChains has made sure that its
                // link is 0, so it is a null string and not an empty one.
                auto it = m_aTextOf.find(nString);
                out += it == m_aTextOf.end() ? std::string(" <null>") : " \"" + it->second + "\"";
            }
            for (size_t nTarget : ins.anTargets) {
                std::snprintf(sz, sizeof(sz), " -> %04zx", nTarget - m_nCodeStart);
                out += sz;
            }
            out += "\n";
        }
        return out;
    }

private:
    // Turns a slot's byte offset into its index: slot 4 is index 0 and slot 24 is index 5. The
    // slot must be a multiple of 4 from 4 to 80.
    uint32_t Header(size_t nSlot) const { return m_aHeader[(nSlot - 4) / 4]; }

    // Sections follow one another, with padding at most, so the cursor must already stand where
    // the header says. The header is compared and not followed, which refuses gaps and overlaps.
    // The slot's number is its position in the unit and serves as the fault offset.
    void AtHeader(size_t nSlot, const char *pszWhat)
    {
        if (Header(nSlot) != m_c.Pos())
            Fail(std::string("header slot not at its section: ") + pszWhat, nSlot);
    }

    // Registers the 8 bytes at this position as a string slot; the cursor does not move, so the
    // caller still steps over them. The second word must be 0. The first is a link of a pool
    // entry's chain, which can be judged only in CheckChains.
    void AddText(size_t nPosition, EText eKind)
    {
        if (m_c.U32At(nPosition + 4) != 0)
            Fail("string operand's second word not 0", nPosition + 4);
        m_aTexts[nPosition] = eKind;
    }

    void PadTo4()
    {
        while (m_c.Pos() % 4) {
            // The byte has been consumed when it is compared, hence the step back by one for the
            // offset.
            if (m_c.U8("padding") != 0xAA)
                Fail("padding byte not 0xAA", m_c.Pos() - 1);
        }
    }

    /* ---- Code ---- */

    void CodeSection()
    {
        AtHeader(4, "code");
        const size_t nTag = m_c.Pos();
        m_c.Tag(kCode, "code");
        const uint32_t nLength = m_c.U32("code length");
        m_nCodeStart = m_c.Pos();
        // The length counts from the tag, so 6 bytes of tag and length plus the single byte of
        // opcode 0 make 7 the smallest value. With the tag at 84 and length 7, the code starts at
        // 90 and m_nCodeEnd is 91.
        if (nLength < 7 || nLength > m_c.Size() - nTag)
            Fail("code length out of the unit", nTag + 2);
        m_nCodeEnd = nTag + nLength;
        while (m_c.Pos() < m_nCodeEnd)
            Instruction();
        // The loop stops at or past the end; a last instruction that crosses the boundary would
        // leave the cursor beyond it.
        if (m_c.Pos() != m_nCodeEnd)
            Fail("last instruction runs past the code length", m_nCodeEnd);
        // Opcode 0 must be an instruction of its own in the last byte. The test uses the decoded
        // list, as a zero in that place could also be the tail of an operand.
        if (m_aCode.empty() || m_aCode.back().nOpcode != 0 || m_aCode.back().nOffset != m_nCodeEnd - 1)
            Fail("code does not end with opcode 0", m_nCodeEnd - 1);
        // These slots hold offsets from the first code byte, with 0 for nothing to check. They
        // join the jump targets, so CheckTargets demands that they fall on an instruction.
        for (size_t nSlot : {size_t(60), size_t(64), size_t(68)})
            if (Header(nSlot))
                m_aTargets.push_back({m_nCodeStart + Header(nSlot), nSlot});
        // The frame information lies inside the section's tags but outside the code length, so it
        // begins exactly at m_nCodeEnd.
        FrameInfo();
        m_c.Tag(kCodeEnd, "code end");
    }

    void Instruction()
    {
        STInstruction ins;
        ins.nOffset = m_c.Pos();
        ins.nOpcode = m_c.U8("opcode");
        ins.nSub = -1;
        const char *pszLayout = MainLayout(ins.nOpcode);
        // Opcode 6 has two readings that its bytes alone do not settle: bare, or followed by a u32
        // 0. The choice was made for the whole unit when the reader was built.
        if (pszLayout && *pszLayout == '6')
            pszLayout = m_bClosingSection ? "" : "z";
        if (!pszLayout)
            Fail("unknown opcode " + std::to_string(ins.nOpcode), ins.nOffset);
        // DependentLayout reads the deciding bytes and returns a layout for the rest, so Operands
        // carries on from wherever the cursor then stands.
        if (*pszLayout == '*')
            pszLayout = DependentLayout(ins);
        if (!pszLayout)
            Fail("unknown sub-operation of opcode " + std::to_string(ins.nOpcode), ins.nOffset);
        if (*pszLayout == '!')
            Fail("operand layout of opcode " + std::to_string(ins.nOpcode) + " not fixed yet", ins.nOffset);
        Operands(ins, pszLayout);
        // Both have the index as their first operand, a u16 for 80 and a u32 for 90. The tables it
        // points into come later, so only the use is noted here.
        if (ins.nOpcode == 80 || ins.nOpcode == 90) /* index of a reference record */
            m_aRefUses.push_back({ins.nOpcode, ins.nOffset});
        // The recorded position is one further on, at the sub-operation byte, so that the index is
        // found one byte behind it just as for 90.
        if (ins.nOpcode == 7 && (ins.nSub == 62 || ins.nSub == 63)) /* a property's external reference */
            m_aRefUses.push_back({kPropertyRefUse, ins.nOffset + 1});
        // Recorded once the operands have passed. Since this set holds nothing but starts met by
        // decoding in sequence, a jump into the middle of an instruction is caught by its absence.
        m_anStarts.insert(ins.nOffset);
        m_aCode.push_back(ins);
    }

    /* The opcodes whose operands depend on their first bytes. */
    const char *DependentLayout(STInstruction &ins)
    {
        // Each branch answers with the layout still to be read: "" when the operands were consumed
        // here, null for a form it does not know.
        switch (ins.nOpcode) {
        case 69: {
            const uint32_t bFlags = m_c.U8("opcode 69 flags");
            ins.strOperands += " " + std::to_string(bFlags);
            return bFlags == 1 ? "dd" : "s";
        }
        case 75: return TypedLiteral(ins);
        case 84: {
            const uint32_t bStorage = m_c.U8("storage byte");
            ins.strOperands += " " + std::to_string(bStorage);
            // The top bit is ignored for this choice: storage bytes 3 and 131 both bring the extra
            // u8.
            return (bStorage & 127) == 3 ? "wb" : "w";
        }
        case 89: return CountedLoop(ins);
        case 225: {
            // Unlike the other opcodes with a sub-operation, this one has it as a u16.
            ins.nSub = int(m_c.U16("sub-operation"));
            if (ins.nSub == 37) return "s";
            if (ins.nSub == 74) return "";
            if (ins.nSub != 34) return nullptr;
            ins.strOperands += " " + std::to_string(m_c.U8("dimensions"));
            SizedBlock("array descriptor");
            return "";
        }
        default:
            // A sub-operation of one byte. The two special forms of opcode 7 must be taken out
            // before PrefixLayout, because their length stands in the data and no layout string
            // can express it.
            ins.nSub = int(m_c.U8("sub-operation"));
            if (ins.nOpcode == 7 && ins.nSub == 65) {
                SizedBlock("type descriptor");
                return "";
            }
            if (ins.nOpcode == 7 && ins.nSub == 50) {
                SwitchTable(ins);
                return "";
            }
            return PrefixLayout(ins.nOpcode, unsigned(ins.nSub));
        }
    }

    /* switch-table := u32 n, (n + 1) u32 entries: 0, or an offset from the table's start that
     * must land on an instruction start (checked with the jump targets) */
    void SwitchTable(STInstruction &ins)
    {
        const uint32_t n = m_c.U32("switch item count");
        const size_t nTable = m_c.Pos();
        // The count is limited by the unit's size first, so that the table's length computed after
        // it stays small. The table must end within the code.
        if (n >= m_c.Size() / 4 || nTable + (size_t(n) + 1) * 4 > m_nCodeEnd)
            Fail("switch table past the code", nTable);
        ins.strOperands += " " + std::to_string(n);
        // There is one entry more than the count: n = 2 gives three entries, 12 bytes in all.
        for (uint32_t i = 0; i <= n; ++i) {
            const size_t nAt = m_c.Pos();
            const uint32_t nEntry = m_c.U32("switch entry");
            ins.strOperands += " " + std::to_string(nEntry);
            if (nEntry == 0)
                continue;
            // Measured from the table's first entry, not from the entry being read. With n = 2, an
            // entry of 12 leads to the byte right behind the table.
            ins.anTargets.push_back(nTable + nEntry);
            m_aTargets.push_back({nTable + nEntry, nAt});
        }
    }

    // Here the length does not count its own four bytes, unlike the lengths read by Block. The
    // type inside must use up exactly n bytes, so neither a short nor a long descriptor can shift
    // the instructions after it.
    void SizedBlock(const char *pszWhat)
    {
        const uint32_t n = m_c.U32(pszWhat);
        const size_t nEnd = m_c.Pos() + n;
        if (n > m_c.Size() || nEnd > m_nCodeEnd)
            Fail(std::string(pszWhat) + " past the code", m_c.Pos());
        TypeDescriptor(nEnd);
        if (m_c.Pos() != nEnd)
            Fail(std::string(pszWhat) + " does not end at its size", m_c.Pos());
    }

    // The payload follows from type and form together. It is consumed here, so the accepted forms
    // return ""; any other pair returns "!" and the unit is refused, because the start of the next
    // instruction would be unknown.
    const char *TypedLiteral(STInstruction &ins)
    {
        const uint32_t wType = m_c.U16("literal type");
        const uint32_t wForm = m_c.U16("literal form");
        ins.strOperands += " type " + std::to_string(wType) + " form " + std::to_string(wForm);
        // Tested before the types: form 1 has ten bytes of payload whatever the type is.
        if (wForm == 1) {
            m_c.Skip(10, "literal payload");
            return "";
        }
        if (wForm == 0 && (wType == 51 || wType == 52))
            return "";
        if (wForm == 0 && wType == 13) {
            m_c.Skip(18, "numeric payload");
            return "";
        }
        if (wForm == 0 && wType == 28) {
            const uint32_t n = m_c.U32("buffer length");
            // The length is compared alone first, so a huge value is refused before it enters the
            // sum.
            if (n > m_nCodeEnd || m_c.Pos() + n > m_nCodeEnd)
                Fail("buffer literal past the code", m_c.Pos());
            m_c.Skip(n, "buffer bytes");
            ins.strOperands += " " + std::to_string(n) + " bytes";
            return "";
        }
        return "!";
    }

    const char *CountedLoop(STInstruction &ins)
    {
        const uint32_t bForm = m_c.U8("counter form");
        const uint32_t bEnd = m_c.U8("end mode");
        const uint32_t bStep = m_c.U8("step mode");
        ins.strOperands += " " + std::to_string(bForm) + " " + std::to_string(bEnd) + " " + std::to_string(bStep);
        // The tables differ only in what comes first: nothing for form 1, a string for form 2, a
        // u16 for forms 3 and 4. Each ends in the loop's jump, and each d is the u32 that an end
        // or step of mode 2 brings.
        static const char *const apszLayouts[] = {"r", "dr", "dr", "ddr"};
        static const char *const apszCounter2[] = {"sr", "sdr", "sdr", "sddr"};
        static const char *const apszCounter34[] = {"wr", "wdr", "wdr", "wddr"};
        if (bForm < 1 || bForm > 4)
            return nullptr;
        // An end of mode 2 adds 1 and a step of mode 2 adds 2. With form 2 and both modes 2 the
        // index is 3 and the layout "sddr": 8 + 4 + 4 + 4 = 20 bytes.
        const int nIndex = (bEnd == 2 ? 1 : 0) + (bStep == 2 ? 2 : 0);
        return bForm == 1 ? apszLayouts[nIndex] : bForm == 2 ? apszCounter2[nIndex] : apszCounter34[nIndex];
    }

    // Reads the operands letter by letter. Besides moving the cursor, it files jump targets and
    // string slots twice: in the instruction for the listing, and in the reader's own collections
    // for the checks after the walk.
    void Operands(STInstruction &ins, const char *pszLayout)
    {
        // The base for R. For an opcode with deciding bytes this lies behind them, not directly
        // behind the opcode.
        const size_t nFirst = m_c.Pos();
        for (const char *p = pszLayout; *p; ++p) {
            const size_t nAt = m_c.Pos();
            switch (*p) {
            case 'b': ins.strOperands += " " + std::to_string(m_c.U8("u8 operand")); break;
            case 'w': ins.strOperands += " " + std::to_string(m_c.U16("u16 operand")); break;
            case 'd': case 'c': ins.strOperands += " " + std::to_string(m_c.U32("u32 operand")); break;
            case 'r': case 'k': {
                const uint32_t v = m_c.U32("jump operand");
                // The value is signed and must be sign-extended before it is added. An operand at
                // 100 with the value -20 counts from 104 and leads to 84. A result outside the
                // unit needs no test here, as it will not be among the instruction starts.
                const size_t nTarget = m_c.Pos() + size_t(int64_t(int32_t(v)));
                ins.anTargets.push_back(nTarget);
                m_aTargets.push_back({nTarget, nAt});
                break;
            }
            // Stands for opcode 6 in the reading with a placeholder. A unit decoded under the
            // wrong reading may well fail here, which is what makes WithEitherReading try the
            // other one.
            case 'z':
                if (m_c.U32("exit placeholder") != 0)
                    Fail("exit placeholder not 0", nAt);
                break;
            case 'H': {
                /* the handler's start: an offset from the first code byte, landing on 30 4 */
                const uint32_t v = m_c.U32("handler offset");
                ins.anTargets.push_back(m_nCodeStart + v);
                m_aTargets.push_back({m_nCodeStart + v, nAt});
                // Filed a second time because a handler has to meet more than the rule for
                // targets: CheckTargets also looks at the two bytes it lands on.
                m_aHandlers.push_back({m_nCodeStart + v, nAt});
                break;
            }
            case 'R': {
                const uint32_t v = m_c.U32("jump operand");
                // The base is fixed at 8 bytes from the first operand: with the operands at 100
                // and 104, the target is 108 plus the signed value.
                const size_t nTarget = nFirst + 8 + size_t(int64_t(int32_t(v)));
                ins.anTargets.push_back(nTarget);
                m_aTargets.push_back({nTarget, nAt});
                break;
            }
            case 'n': {
                /* u32 n and n bytes (a saved attribute list) */
                const uint32_t n = m_c.U32("block length");
                if (n > m_nCodeEnd || m_c.Pos() + n > m_nCodeEnd)
                    Fail("block past the code", nAt);
                m_c.Skip(n, "block bytes");
                ins.strOperands += " " + std::to_string(n) + " bytes";
                break;
            }
            case 'p': {
                /* 0, or the distance from the operand to a later 234, 235 or 236 of the path */
                const uint32_t v = m_c.U32("local placeholder");
                ins.strOperands += " " + std::to_string(v);
                if (v != 0) {
                    // Counted from the placeholder's own first byte, where r counts from the byte
                    // after its operand. The value 0 yields no target.
                    ins.anTargets.push_back(nAt + v);
                    m_aTargets.push_back({nAt + v, nAt});
                }
                break;
            }
            case 's': case 'a':
                m_c.Need(8, "string operand");
                // The slot may fit in the unit and still cross the end of the code, into the frame
                // information.
                if (m_c.Pos() + 8 > m_nCodeEnd)
                    Fail("string operand past the code", nAt);
                // The kind matters later: CheckChains refuses a slot that hangs on a chain of the
                // other text encoding.
                AddText(nAt, *p == 'a' ? TEXT_ANSI : TEXT_UTF16);
                ins.anStrings.push_back(nAt);
                m_c.Skip(8, "string operand");
                break;
            // Reached by a letter in a layout table that this switch does not know. It reports an
            // error in the tables here and not in the unit.
            default:
                Fail("verifier table fault", nAt);
            }
            // The cursor is bounded by the unit alone, so the end of the code is tested after each
            // operand, before the next one is read.
            if (m_c.Pos() > m_nCodeEnd)
                Fail("operand past the code", nAt);
        }
    }

    // Runs after both reference tables were read. A table without entries leaves its count at 0,
    // so a single use of it is refused.
    void CheckReferenceIndexes() const
    {
        for (const auto &use : m_aRefUses) {
            /* 7 62 and 7 63 are recorded at their sub-operation, so the index follows as for 90. */
            const size_t nIndex = use.first == 80 ? (m_c.At(use.second + 1) | (m_c.At(use.second + 2) << 8))
                                                  : m_c.U32At(use.second + 1);
            if (nIndex >= (use.first == 80 ? m_nElementRefs : m_nExternalRefs))
                Fail("reference index past its table", use.second + 1);
        }
    }

    // Covers jumps, switch entries, handlers, placeholders, the three header offsets and the line
    // table alike. The second number of a pair is the place the target was read from, and that is
    // what the fault reports.
    void CheckTargets() const
    {
        for (const auto &target : m_aTargets)
            if (!m_anStarts.count(target.first))
                Fail("jump target not an instruction start", target.second);
        // The first loop has already shown that each handler offset is an instruction start. The
        // range test comes first in the condition because At does not check its position.
        for (const auto &handler : m_aHandlers)
            if (handler.first + 1 >= m_nCodeEnd || m_c.At(handler.first) != 30 || m_c.At(handler.first + 1) != 4)
                Fail("handler offset does not land on 30 4", handler.second);
    }

    /* ---- Frame information ---- */

    void FrameInfo()
    {
        m_c.Tag(kFrame, "frame information");
        const uint32_t nCount1 = m_c.U16("list-1 count");
        m_c.U32("list-1 size");
        const uint32_t nCount2 = m_c.U16("list-2 count");
        m_c.U32("list-2 size");
        const uint32_t nMandatory = m_c.U8("mandatory parameters");
        const uint32_t nParameters = m_c.U8("parameters");
        m_c.U8("element kind");
        // Three single bytes were read last, so three back is the count of mandatory parameters.
        if (nMandatory > nParameters)
            Fail("more mandatory parameters than parameters", m_c.Pos() - 3);
        m_c.Tag(kFrameVars, "frame variables");
        // An entry is two string slots, a reserved u32, the parameter index and the variable's
        // descriptor. The second list below differs by a marker in front and has no reserved word.
        for (uint32_t i = 0; i < nCount1; ++i) {
            AddText(m_c.Pos(), TEXT_UTF16);
            m_c.Skip(8, "variable name");
            AddText(m_c.Pos(), TEXT_UTF16);
            m_c.Skip(8, "normalised name");
            if (m_c.U32("reserved word") != 0)
                Fail("frame entry's reserved word not 0", m_c.Pos() - 4);
            const uint32_t nParameter = m_c.U16("parameter index");
            // Indexes count from 0, so with two parameters 0 and 1 are accepted. 0xFFFF is exempt
            // from the range test, and it is the one value the second list admits.
            if (nParameter != 0xFFFF && nParameter >= nParameters)
                Fail("parameter index past the parameter count", m_c.Pos() - 2);
            VariableDescriptor();
        }
        m_c.Tag(kFrameList2, "second frame list");
        for (uint32_t i = 0; i < nCount2; ++i) {
            if (m_c.U16("list-2 marker") != 0xFFFF)
                Fail("list-2 entry does not start with 0xFFFF", m_c.Pos() - 2);
            AddText(m_c.Pos(), TEXT_UTF16);
            m_c.Skip(8, "variable name");
            AddText(m_c.Pos(), TEXT_UTF16);
            m_c.Skip(8, "normalised name");
            if (m_c.U16("list-2 marker") != 0xFFFF)
                Fail("list-2 entry's parameter index not 0xFFFF", m_c.Pos() - 2);
            VariableDescriptor();
        }
        m_c.Tag(kFrameEnd, "frame information end");
    }

    void VariableDescriptor()
    {
        const uint32_t n = m_c.U32("descriptor size");
        // Makes sure the whole descriptor is in the unit before its end is computed; the nested
        // readers take that end as their limit.
        m_c.Need(n, "descriptor");
        const size_t nEnd = m_c.Pos() + n;
        m_c.U32("index word");
        m_c.U8("mode byte");
        TypeDescriptor(nEnd);
        AttributeList(nEnd);
        if (m_c.Pos() != nEnd)
            Fail("descriptor does not end at its size", m_c.Pos());
    }

    /* A text of the serialised forms: a framed UTF-8 string or the empty byte. */
    void FramedString(size_t nEnd)
    {
        if (m_c.Pos() >= nEnd)
            Fail("text past its block", m_c.Pos());
        // A zero byte cannot be confused with a frame, whose start mark has 0xFF as its first byte
        // in the unit.
        if (m_c.At(m_c.Pos()) == 0) {
            m_c.Skip(1, "empty text");
            return;
        }
        const size_t nStart = m_c.Pos();
        if (m_c.U32("frame start") != 0xF188CEFFu)
            Fail("framed string start mark", nStart);
        const uint32_t nTotal = m_c.U32("frame length");
        // The length covers the whole frame: start mark 4, length 4, NUL 1 and end mark 4 make 13
        // for no text at all. A text of three bytes gives 16, and its NUL is looked for at start +
        // 16 - 5, directly behind the text.
        if (nTotal < 13 || nTotal > nEnd - nStart)
            Fail("framed string length", nStart + 4);
        m_c.Seek(nStart + nTotal - 5);
        if (m_c.U8("frame NUL") != 0 || m_c.U32("frame end") != 0xE198EDFEu)
            Fail("framed string end", nStart + nTotal - 5);
    }

    /* type := u16 kind, then by kind:
     *   13 21 22 23 77 78 79 135 136          u32
     *   61                                    u32 8, u32 1
     *   37 4133 72 137 4168 4233 111 4207     text
     *   34 4130                               array := u8 count (at most 10), count x u32, type
     *   35 36 4132                            saved unit
     *   62                                    u32 3, block {type, u32 key type, value record, u32 options,
     *                                         attribute list}
     *   87                                    envelope := block {u16 kind, 4130: array, u32 flags, attribute list
     *                                         | 113: block {u32 container 1-3, u32 2, type, u32, attribute list}
     *                                         | 36 4132: saved unit}
     *   4388                                  nothing: the structure being saved, so only inside one
     * A container (113) never stands outside its envelope; every other kind carries nothing.
     * Types nest through elements and units; past kMaxTypeDepth levels the unit is refused
     * rather than walked further. */
    void TypeDescriptor(size_t nEnd)
    {
        const size_t nAt = m_c.Pos();
        // The order of the two tests matters: the subtraction is unsigned and would turn huge if
        // the cursor had already passed the end.
        if (nEnd < nAt || nEnd - nAt < 2)
            Fail("type descriptor past its block", nAt);
        // The depth is raised before the kind is read and lowered at the end. A fault in between
        // leaves it raised, which does no harm because the reader is given up after a fault.
        if (m_nTypeDepth >= kMaxTypeDepth)
            Fail("types nested too deep", nAt);
        ++m_nTypeDepth;
        const uint32_t wKind = m_c.U16("type kind");
        switch (wKind) {
        case 13: case 21: case 22: case 23: case 77: case 78: case 79: case 135: case 136:
            m_c.U32("type payload");
            break;
        case 61:
            if (m_c.U32("procedure block") != 8 || m_c.U32("procedure version") != 1)
                Fail("procedure type block", nAt + 2);
            break;
        case 37: case 4133: case 72: case 137: case 4168: case 4233: case 111: case 4207:
            FramedString(nEnd);
            break;
        case 34: case 4130:
            ArrayShape(nEnd);
            break;
        case 35: case 36: case 4132:
            SavedUnit(nEnd);
            break;
        case 62:
            AssociativeArray(nEnd);
            break;
        case 87:
            Envelope(nEnd);
            break;
        case 4388:
            // SavedUnit raises m_nUnitDepth while it reads its body, so a self reference is
            // accepted at any depth below a structure, for example as the element of an array held
            // in a field.
            if (!m_nUnitDepth)
                Fail("self reference outside a structure", nAt);
            break;
        case 113:
            Fail("container type outside its envelope", nAt);
        default:
            break;
        }
        // Fixed-size reads are limited by the unit and not by the block, so an overrun of the
        // block is found here, after the fact.
        if (m_c.Pos() > nEnd)
            Fail("type descriptor past its block", nAt);
        --m_nTypeDepth;
    }

    /* A block length counts from its own first byte; answers the block's end. */
    size_t Block(size_t nEnd, const char *pszWhat)
    {
        // Only the length word is consumed. With the cursor at 200 and a length of 36 the answer
        // is 236, and 32 bytes of content remain; a length below 4 could not even hold itself.
        const size_t nStart = m_c.Pos();
        const uint32_t n = m_c.U32(pszWhat);
        if (n < 4 || nEnd < nStart || n > nEnd - nStart)
            Fail(std::string(pszWhat) + " past its block", nStart);
        return nStart + n;
    }

    // The counterpart of Block: once the content is read, the cursor must stand exactly at the end
    // that Block answered.
    void EndsAt(size_t nBlockEnd, const char *pszWhat)
    {
        if (m_c.Pos() != nBlockEnd)
            Fail(std::string(pszWhat) + " does not end at its length", m_c.Pos());
    }

    // Expects the kind word to be consumed already, so TypeDescriptor and Envelope can share it.
    // The element type goes back through TypeDescriptor and so counts towards the depth limit. A
    // count of 0 is accepted and leads straight to the element type.
    void ArrayShape(size_t nEnd)
    {
        const size_t nAt = m_c.Pos();
        const uint32_t nDimensions = m_c.U8("dimension count");
        if (nDimensions > 10)
            Fail("more than 10 dimensions", nAt);
        for (uint32_t i = 0; i < nDimensions; ++i)
            m_c.U32("dimension size");
        TypeDescriptor(nEnd);
    }

    void AssociativeArray(size_t nEnd)
    {
        if (m_c.U32("associative version") != 3)
            Fail("associative array version not 3", m_c.Pos() - 4);
        const size_t nBlockEnd = Block(nEnd, "associative block");
        // Value type, key type, a record for a value, options and attributes must fill the block
        // exactly; the inner readers get the block's end as their limit, not the outer one.
        TypeDescriptor(nBlockEnd);
        m_c.U32("key type");
        ValueRecord(nBlockEnd);
        m_c.U32("associative options");
        AttributeList(nBlockEnd);
        EndsAt(nBlockEnd, "associative block");
    }

    void Envelope(size_t nEnd)
    {
        const size_t nBlockEnd = Block(nEnd, "envelope");
        const size_t nAt = m_c.Pos();
        // The enveloped kind is read here and not by TypeDescriptor, which would refuse 113
        // outright. Its contents, such as the element type of a container, do go through
        // TypeDescriptor again.
        switch (m_c.U16("enveloped kind")) {
        case 4130:
            ArrayShape(nBlockEnd);
            m_c.U32("array flags");
            AttributeList(nBlockEnd);
            break;
        case 113: {
            const size_t nInnerEnd = Block(nBlockEnd, "container block");
            const uint32_t nContainer = m_c.U32("container");
            if (nContainer < 1 || nContainer > 3)
                Fail("container neither list, stack nor queue", m_c.Pos() - 4);
            if (m_c.U32("container version") != 2)
                Fail("container version not 2", m_c.Pos() - 4);
            TypeDescriptor(nInnerEnd);
            m_c.U32("container reserved word");
            AttributeList(nInnerEnd);
            EndsAt(nInnerEnd, "container block");
            break;
        }
        case 36: case 4132:
            SavedUnit(nBlockEnd);
            break;
        default:
            Fail("envelope of a kind that is never enveloped", nAt);
        }
        EndsAt(nBlockEnd, "envelope");
    }

    /* value-record := u16 0x8001, u32 n, n bytes {u16 4, u16 type word, payload} */
    void ValueRecord(size_t nEnd)
    {
        const size_t nAt = m_c.Pos();
        if (m_c.U16("value record mark") != 0x8001)
            Fail("value record mark not 0x8001", nAt);
        const uint32_t n = m_c.U32("value record length");
        // The length counts neither the mark nor itself, so the cursor already stands at its first
        // counted byte. At least 4 are needed for the header length and the type word.
        if (n < 4 || nEnd < m_c.Pos() || n > nEnd - m_c.Pos())
            Fail("value record past its block", nAt + 2);
        const size_t nRecordEnd = m_c.Pos() + n;
        if (m_c.U16("value header length") != 4)
            Fail("value record header not 4", nAt + 6);
        // The payload depends on the type word and is stepped over by length; the bound was tested
        // above, as Seek requires.
        m_c.Seek(nRecordEnd);
    }

    /* layout-table := block {eight u32} */
    void LayoutTable(size_t nEnd)
    {
        const size_t nAt = m_c.Pos();
        // 36 is the block's own length word plus eight words of 4 bytes. Block has moved past the
        // length word, so 32 bytes remain to skip.
        if (Block(nEnd, "layout table") != nAt + 36)
            Fail("layout table not eight words", nAt);
        m_c.Skip(32, "layout table");
    }

    /* saved-unit := A1C1 u16 95 u16 94 block {u64 0, header, links, fields, methods, constants,
     *               properties} 1C1A
     *   header := A2C1 block {text, u64, u16 0, u32 0, layout-table x 2, attribute list}
     *   links := A3C1 u16 n, n x block {text, u8}
     *   fields := A4C1 u16 n, n x block {text, u8, type, layout-table, attribute list}
     *   methods := A6C1 u16 n, n x block {text, u64, u32, u8, attribute list, u32 m, m x block {u64, u32}}
     *   constants := A5C1 u16 n, n x block {text, u8, value record}
     *   properties := A7C1 u16 n, n x block {text, u64, type, u8, u8, u32, attribute list} */
    void SavedUnit(size_t nEnd)
    {
        const size_t nAt = m_c.Pos();
        // The size is tested before the mark is read, so the read does not happen when the block
        // has no room for it.
        if (nEnd < nAt || nEnd - nAt < 2 || m_c.U16("saved unit magic") != 0xA1C1)
            Fail("saved unit magic", nAt);
        if (m_c.U16("saved unit version") != 95 || m_c.U16("saved unit minimum version") != 94)
            Fail("saved unit version not 95, 94", nAt + 2);
        const size_t nBody = Block(nEnd, "saved unit body");
        if (m_c.U32("reserved") || m_c.U32("reserved"))
            Fail("saved unit reserved words not 0", m_c.Pos() - 8);
        // Raised for the whole body so that self references in fields and properties are accepted;
        // it is lowered again once the end mark has been seen.
        ++m_nUnitDepth;
        UnitSection(0xA2C1, "unit header");
        size_t nItemEnd = Block(nBody, "unit header");
        FramedString(nItemEnd);
        m_c.Skip(8, "unit identifiers");
        if (m_c.U16("reserved") || m_c.U32("reserved"))
            Fail("unit header reserved words not 0", m_c.Pos() - 6);
        LayoutTable(nItemEnd);
        LayoutTable(nItemEnd);
        AttributeList(nItemEnd);
        EndsAt(nItemEnd, "unit header");

        // The loop's first part reads the section's tag and count exactly once, so an empty
        // section still has both. The sections come in the fixed order A3C1, A4C1, A6C1, A5C1,
        // A7C1: methods before constants, although their tags are numbered the other way.
        for (uint32_t i = 0, n = UnitSection(0xA3C1, "unit links"); i < n; ++i) {
            nItemEnd = Block(nBody, "unit link");
            FramedString(nItemEnd);
            m_c.U8("link access");
            EndsAt(nItemEnd, "unit link");
        }
        for (uint32_t i = 0, n = UnitSection(0xA4C1, "unit fields"); i < n; ++i) {
            nItemEnd = Block(nBody, "unit field");
            FramedString(nItemEnd);
            m_c.U8("field access");
            // A field's type may itself be a saved unit, so this method can call itself through
            // here; the depth limit in TypeDescriptor bounds that recursion.
            TypeDescriptor(nItemEnd);
            LayoutTable(nItemEnd);
            AttributeList(nItemEnd);
            EndsAt(nItemEnd, "unit field");
        }
        for (uint32_t i = 0, n = UnitSection(0xA6C1, "unit methods"); i < n; ++i) {
            nItemEnd = Block(nBody, "unit method");
            FramedString(nItemEnd);
            m_c.Skip(8 + 4 + 1, "method words");
            AttributeList(nItemEnd);
            const uint32_t nSubItems = m_c.U32("method sub-item count");
            for (uint32_t k = 0; k < nSubItems; ++k) {
                const size_t nSub = m_c.Pos();
                // Its own length word and three more words (a u64 and a u32) make 16.
                if (Block(nItemEnd, "method sub-item") != nSub + 16)
                    Fail("method sub-item not three words", nSub);
                m_c.Skip(12, "method sub-item");
            }
            EndsAt(nItemEnd, "unit method");
        }
        for (uint32_t i = 0, n = UnitSection(0xA5C1, "unit constants"); i < n; ++i) {
            nItemEnd = Block(nBody, "unit constant");
            FramedString(nItemEnd);
            m_c.U8("constant access");
            ValueRecord(nItemEnd);
            EndsAt(nItemEnd, "unit constant");
        }
        for (uint32_t i = 0, n = UnitSection(0xA7C1, "unit properties"); i < n; ++i) {
            nItemEnd = Block(nBody, "unit property");
            FramedString(nItemEnd);
            m_c.Skip(8, "property identifiers");
            TypeDescriptor(nItemEnd);
            m_c.Skip(1 + 1 + 4, "property access and word");
            AttributeList(nItemEnd);
            EndsAt(nItemEnd, "unit property");
        }
        EndsAt(nBody, "saved unit body");
        if (m_c.U16("saved unit end") != 0x1C1A)
            Fail("saved unit end mark", m_c.Pos() - 2);
        --m_nUnitDepth;
    }

    // Reads a section's tag and, except for the header section, its u16 item count. The header has
    // a single block and no count, so the 0 returned for it carries no meaning.
    uint32_t UnitSection(uint32_t wTag, const char *pszWhat)
    {
        m_c.Tag(wTag, pszWhat);
        return wTag == 0xA2C1 ? 0 : m_c.U16(pszWhat);
    }

    void AttributeList(size_t nEnd)
    {
        const size_t nStart = m_c.Pos();
        const uint32_t nLength = m_c.U32("attribute list length");
        // The smallest list is 16 bytes: its length, the version, a reserved block that is just
        // its own length word, and a count of 0. Started at 100 it ends at 116.
        if (nLength < 16 || nLength > nEnd - nStart)
            Fail("attribute list length", nStart);
        if (m_c.U32("attribute list version") != 2)
            Fail("attribute list version not 2", nStart + 4);
        const uint32_t nReserved = m_c.U32("reserved block");
        // The reserved block's length includes its own word, which has just been read; hence the 4
        // taken off here and again in the seek that steps over the block.
        if (nReserved < 4 || nReserved > nStart + nLength - (m_c.Pos() - 4))
            Fail("reserved block length", nStart + 8);
        m_c.Seek(m_c.Pos() - 4 + nReserved);
        const uint32_t nCount = m_c.U32("attribute count");
        for (uint32_t i = 0; i < nCount; ++i) {
            const size_t nItem = m_c.Pos();
            const uint32_t nItemLength = m_c.U32("attribute item length");
            // An item's length counts from its own first byte, and 8 is the length and the kind
            // alone. The minimum also guarantees that each turn of the loop moves forward, so a
            // large count runs into the end of the list and stops.
            if (nItemLength < 8 || nItemLength > nStart + nLength - nItem)
                Fail("attribute item length", nItem);
            const uint32_t nKind = m_c.U32("attribute kind");
            if (nKind < 1 || nKind > 4)
                Fail("attribute value kind", nItem + 4);
            m_c.Seek(nItem + nItemLength);
        }
        if (m_c.Pos() != nStart + nLength)
            Fail("attribute list does not end at its length", m_c.Pos());
    }

    /* ---- Tables after the code ---- */

    void AuxSection()
    {
        // A used auxiliary section cannot be walked, so the unit is refused at its header slot; an
        // unused one consists of the end tag alone.
        if (Header(8))
            Fail("auxiliary section layout not fixed yet", 8);
        m_c.Tag(kAuxEnd, "auxiliary section end");
    }

    void ElementRefs()
    {
        PadTo4();
        AtHeader(20, "element references");
        m_c.Tag(kElementRefs, "element references");
        m_c.Need(2, "element references end");
        // Looks at the next u16 without consuming it: reading from two bytes back puts the tag
        // just passed in the low half and the next word in the high half. That word is the end tag
        // in an empty table and the count otherwise, which is why a written count of 0 is refused.
        if (m_c.U32At(m_c.Pos() - 2) >> 16 == kElementRefsEnd) { /* the end tag follows at once */
            m_c.Tag(kElementRefsEnd, "element references end");
            return;
        }
        const uint32_t nCount = m_c.U16("element reference count");
        if (nCount == 0)
            Fail("element reference count 0", m_c.Pos() - 2);
        m_nElementRefs = nCount;
        for (uint32_t i = 0; i < nCount; ++i) {
            m_c.Need(20, "element reference");
            /* The form is not written: a text may sit at +4 (by name) and at +12 (by name or
             * number), numbers elsewhere. */
            m_aTexts[m_c.Pos() + 4] = TEXT_MAYBE_UTF16;
            m_aTexts[m_c.Pos() + 12] = TEXT_MAYBE_UTF16;
            m_c.Skip(20, "element reference");
        }
        m_c.Tag(kElementRefsEnd, "element references end");
    }

    void ExternalRefs()
    {
        PadTo4();
        AtHeader(56, "external references");
        m_c.Tag(kExternalRefs, "external references");
        m_c.Need(2, "external references end");
        if (m_c.U32At(m_c.Pos() - 2) >> 16 == kExternalRefsEnd) {
            m_c.Tag(kExternalRefsEnd, "external references end");
            return;
        }
        const uint32_t nCount = m_c.U16("external reference count");
        if (nCount == 0)
            Fail("external reference count 0", m_c.Pos() - 2);
        // The bound that CheckReferenceIndexes uses. An entry is 40 bytes: 16 of words, two string
        // slots and two reserved words.
        m_nExternalRefs = nCount;
        for (uint32_t i = 0; i < nCount; ++i) {
            m_c.Skip(16, "external reference words");
            AddText(m_c.Pos(), TEXT_UTF16);
            m_c.Skip(8, "external reference text 1");
            AddText(m_c.Pos(), TEXT_UTF16);
            m_c.Skip(8, "external reference text 2");
            if (m_c.U32("reserved") || m_c.U32("reserved"))
                Fail("external reference reserved words not 0", m_c.Pos() - 8);
        }
        m_c.Tag(kExternalRefsEnd, "external references end");
    }

    void Descriptors()
    {
        // Without this section not even its tags are written, unlike the reference tables, whose
        // tags stand even when they are empty.
        if (!Header(72))
            return;
        AtHeader(72, "descriptors");
        m_c.Tag(kDescriptors, "descriptors");
        const uint32_t n = m_c.U32("descriptor block size");
        m_c.Need(n, "descriptor block");
        // The size is written twice: in front of the block and again as its first word. The end is
        // computed before the second copy is read, because the size counts from there.
        const size_t nEnd = m_c.Pos() + n;
        if (m_c.U32("block length") != n)
            Fail("descriptor count is not the block length", m_c.Pos() - 4);
        if (m_c.U32("descriptor version") != 1)
            Fail("descriptor block version not 1", m_c.Pos() - 4);
        TypeDescriptor(nEnd);
        AttributeList(nEnd);
        if (m_c.Pos() != nEnd)
            Fail("descriptor block does not end at its size", m_c.Pos());
        m_c.Tag(kDescriptorsEnd, "descriptors end");
    }

    void LineTable()
    {
        AtHeader(16, "line table");
        m_c.Tag(kLineTable, "line table");
        for (;;) {
            // Pairs of line and code offset, closed by a lone 0xFFFFFFFF. The end mark must be
            // tested before the limit on line numbers, as it exceeds that limit itself.
            const uint32_t nLine = m_c.U32("line");
            if (nLine == 0xFFFFFFFF)
                break;
            if (nLine > 65535)
                Fail("line number past 65535", m_c.Pos() - 4);
            const uint32_t nOffset = m_c.U32("line offset");
            // Joined to the jump targets, so a line must begin at an instruction. An offset of 0
            // is valid here and means the first one.
            m_aTargets.push_back({m_nCodeStart + nOffset, m_c.Pos() - 4});
        }
        m_c.Skip(16, "element words");
        AddText(m_c.Pos(), TEXT_UTF16);
        m_c.Skip(8, "second text");
        AddText(m_c.Pos(), TEXT_UTF16);
        m_c.Skip(8, "element name");
        m_c.Tag(kLineTableEnd, "line table end");
    }

    void Constants()
    {
        PadTo4();
        // A header slot of 0 means there are no entries: the start tag is missing and the pool end
        // mark comes at once. The end tag follows in both cases.
        if (Header(12)) {
            AtHeader(12, "constants");
            m_c.Tag(kConstants, "constants");
            for (;;) {
                const size_t nEntry = m_c.Pos();
                const uint32_t dwHeader = m_c.U32("pool entry");
                if (dwHeader == kPoolEnd)
                    break;
                PoolEntry(nEntry, dwHeader);
            }
        } else if (m_c.U32("pool end") != kPoolEnd) {
            Fail("pool end mark missing", m_c.Pos() - 4);
        }
        m_c.Tag(kConstantsEnd, "constants end");
    }

    void PoolEntry(size_t nEntry, uint32_t dwHeader)
    {
        // A header of 0x20000006 is a UTF-16 text of 6 bytes: two characters and the terminator.
        const uint32_t nLength = dwHeader & 0xFFFFFF;
        const uint32_t dwKind = dwHeader & 0xFF000000u;
        const uint32_t nHead = m_c.U32("chain head");
        m_c.Need(nLength, "pool data");
        const size_t nData = m_c.Pos();
        if (dwKind == kUtf16) {
            // The size test comes first, as it keeps the looks at the last two bytes within the
            // data. The terminator is part of the length.
            if (nLength < 2 || nLength % 2 || m_c.At(nData + nLength - 1) || m_c.At(nData + nLength - 2))
                Fail("UTF-16 pool entry not NUL-terminated", nEntry);
        } else if (dwKind == kAnsi) {
            if (nLength < 1 || m_c.At(nData + nLength - 1))
                Fail("8-bit pool entry not NUL-terminated", nEntry);
        } else {
            Fail("pool entry kind", nEntry);
        }
        m_c.Skip(nLength, "pool data");
        // Fills up by the length, not by the position in the unit: 6 bytes of data get 2 of
        // padding. This padding is 0, while the padding between sections is 0xAA.
        for (size_t i = nLength; i % 4; ++i)
            if (m_c.U8("pool padding") != 0)
                Fail("pool padding not 0", m_c.Pos() - 1);
        // The head is the position of a string slot that uses the text, so 0 would be a text
        // nobody refers to.
        if (nHead == 0)
            Fail("pool entry without reference", nEntry + 4);
        m_aEntries.push_back({nEntry, nHead, dwKind, nData, nLength});
    }

    void UnitEnd()
    {
        // Padding is chosen so that the end tag, and not the byte before it, closes a group of
        // four. At 101 one byte is needed: the tag then covers 102 and 103 and the unit is 104
        // bytes long.
        const size_t nPad = (4 - (m_c.Pos() + 2) % 4) % 4;
        for (size_t i = 0; i < nPad; ++i)
            if (m_c.U8("end padding") != 0xAA)
                Fail("padding byte not 0xAA", m_c.Pos() - 1);
        AtHeader(24, "unit end");
        m_c.Tag(kUnitEnd, "unit end");
        if (m_c.Pos() != m_c.Size())
            Fail("bytes after the unit end", m_c.Pos());
    }

    /* ---- Chains ---- */

    void CheckChains()
    {
        // Slots that share a text are linked: the pool entry names one slot, and the first word of
        // each slot names the next or is 0. The walk checks that chains touch nothing but known
        // slots, and the loop below that no used slot was left out.
        std::set<size_t> chained;
        for (const STEntry &entry : m_aEntries) {
            std::string strText = EntryText(entry);
            size_t nLast = SIZE_MAX;
            for (size_t n = entry.nHead; n; n = m_c.U32At(n)) {
                // Positions must fall strictly, which guarantees that the walk ends. For slots at
                // 120, 300 and 560 the head is 560, and the links read 300, 120 and 0.
                if (n >= nLast)
                    Fail("chain not descending (a cycle)", n);
                nLast = n;
                auto it = m_aTexts.find(n);
                if (it == m_aTexts.end())
                    Fail("chain link to a non-operand", n);
                const bool bAnsi = it->second == TEXT_ANSI;
                if (bAnsi != (entry.dwKind == kAnsi))
                    Fail("operand on a chain of the other text kind", n);
                // The insertion fails if an earlier chain has been through this slot, which would
                // give one operand two texts.
                if (!chained.insert(n).second)
                    Fail("operand on two chains", n);
                if (it->second == TEXT_MAYBE_UTF16 && m_c.U32At(n + 4) != 0)
                    Fail("string operand's second word not 0", n + 4);
                m_aTextOf[n] = strText;
            }
        }
        // A link of 0 may mean the last slot of a chain or a null string; the set of visited slots
        // tells the two apart. An unvisited slot with any other link value is refused, except in
        // element references, where it may simply be a number.
        for (const auto &text : m_aTexts) {
            if (text.second == TEXT_MAYBE_UTF16 || chained.count(text.first))
                continue;
            if (m_c.U32At(text.first) != 0)
                Fail("string operand on no chain", text.first);
        }
    }

    struct STEntry {
        size_t nEntry;
        // Position of the first slot on the entry's chain, which is the highest one, since chains
        // run downwards.
        size_t nHead;
        uint32_t dwKind;
        size_t nData;
        uint32_t nLength;
    };

    std::string EntryText(const STEntry &entry) const
    {
        std::string s;
        if (entry.dwKind == kAnsi) {
            for (uint32_t i = 0; i + 1 < entry.nLength; ++i)
                s += char(m_c.At(entry.nData + i));
            return s;
        }
        for (uint32_t i = 0; i + 2 < entry.nLength; i += 2) {
            const unsigned c = m_c.At(entry.nData + i) | (m_c.At(entry.nData + i + 1) << 8);
            if (c < 0x80)
                s += char(c);
            else {
                char sz[12];
                std::snprintf(sz, sizeof(sz), "\\u%04X", c);
                s += sz;
            }
        }
        return s;
    }

    CXCursor m_c;
    // Bounds the recursion through TypeDescriptor, which would otherwise go as deep as the unit's
    // bytes demand and could exhaust the stack.
    static const unsigned kMaxTypeDepth = 64;
    unsigned m_nTypeDepth = 0;
    unsigned m_nUnitDepth = 0;
    uint32_t m_aHeader[20] = {}; /* slots 4 to 80 */
    // Position of the first opcode. Header offsets, handler offsets and line offsets are relative
    // to it.
    size_t m_nCodeStart = 0;
    // One past the final opcode 0; the frame information starts here.
    size_t m_nCodeEnd = 0;
    size_t m_nElementRefs = 0;
    size_t m_nExternalRefs = 0;
    std::vector<STInstruction> m_aCode;
    std::vector<std::pair<unsigned, size_t>> m_aRefUses; /* opcode, instruction offset */
    // Starts of the decoded instructions, complete only when CodeSection has finished its loop.
    std::set<size_t> m_anStarts;
    std::vector<std::pair<size_t, size_t>> m_aTargets; /* target, where it was read */
    std::vector<std::pair<size_t, size_t>> m_aHandlers; /* 30 0's handler starts */
    bool m_bClosingSection = false;
    // String slots by position with the kind of text each may hold. It is filled by all sections
    // that have such slots, including the header.
    std::map<size_t, EText> m_aTexts;
    // The text each chained slot refers to, filled by CheckChains; a slot missing here prints as
    // null.
    std::map<size_t, std::string> m_aTextOf;
    std::vector<STEntry> m_aEntries;
};

} // namespace

namespace {

/* Header 60 reads 0 both without a closing section and for one at the first code byte (before
 * which no exit stands): the reading under which the unit decodes is taken, the first refusal
 * kept otherwise. */
bool bMayHaveClosingSection(const uint8_t *pUnit, size_t cbUnit, bool *pbCertain)
{
    *pbCertain = true;
    // Too short to hold the slot. The answer still counts as certain, because Verify refuses such
    // a unit under either reading and a second attempt would gain nothing.
    if (cbUnit < 64)
        return false;
    const uint32_t n = pUnit[60] | pUnit[61] << 8 | pUnit[62] << 16 | uint32_t(pUnit[63]) << 24;
    *pbCertain = n != 0;
    return n != 0;
}

// Verifies the unit and passes the reader that succeeded to f. Each attempt uses a new reader,
// since a fault leaves the collections and the depth counters half filled.
template <class F> void WithEitherReading(const uint8_t *pUnit, size_t cbUnit, F f)
{
    bool bCertain = true;
    const bool bSection = bMayHaveClosingSection(pUnit, cbUnit, &bCertain);
    try {
        CXUnitReader reader(pUnit, cbUnit, bSection);
        reader.Verify();
        f(reader);
        return;
    } catch (const STFault &) {
        // A nonzero slot settles the reading, so the fault is final. Otherwise bSection was false
        // in this attempt, and the other reading is tried next.
        if (bCertain)
            throw;
    }
    try {
        CXUnitReader reader(pUnit, cbUnit, true);
        reader.Verify();
        f(reader);
        return;
    } catch (const STFault &) {
    }
    // Both readings were refused. Repeating the first one throws its fault again, which is how the
    // caller gets the first refusal and not the second; f is not called on this path.
    CXUnitReader reader(pUnit, cbUnit, false);
    reader.Verify();
}

} // namespace

// Turns the fault into a verdict, so no STFault reaches the caller. Reason and offset are set only
// when the unit was refused.
STUnitVerdict VerifyUnit(const uint8_t *pUnit, size_t cbUnit)
{
    STUnitVerdict verdict;
    try {
        WithEitherReading(pUnit, cbUnit, [](CXUnitReader &) {});
        verdict.bValid = true;
    } catch (const STFault &fault) {
        verdict.strReason = fault.strReason;
        verdict.nOffset = fault.nOffset;
    }
    return verdict;
}

// Verifies before it lists anything, so a refused unit yields a single line with the reason and
// the offset instead of a partial listing.
std::string DisassembleUnit(const uint8_t *pUnit, size_t cbUnit)
{
    try {
        std::string out;
        WithEitherReading(pUnit, cbUnit, [&out](CXUnitReader &reader) { out = reader.Disassemble(); });
        return out;
    } catch (const STFault &fault) {
        return "invalid unit: " + fault.strReason + " at " + std::to_string(fault.nOffset) + "\n";
    }
}
