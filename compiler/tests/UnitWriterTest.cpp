/*
 * The unit writer: whole units of every mode checked against figures worked out by hand from
 * the unit format, the element record's texts and chains, frame information, references, and
 * the independent verifier's acceptance of every unit written here.
 */
#include "CodegenFixture.h"

#include "analysis/ExtendedAttribute.h"
#include "codegen/StatementDispatch.h"
#include "codegen/UnitFormat.h"

#include "UnitVerifier.h"

#include "TextCore.h"

#include <cstdlib>

namespace {

// Compiles small trees as watch, code and routine units and checks chosen offsets of the result
// against fixed figures. A test fills the session with a mode, variables or references, compiles
// and takes the bytes with UnitBytes. ExpectVerified reads the unit the same way, so it judges the
// latest one and must be called before another compile. The frame tests walk the bytes by adding
// up record sizes, so a change in one record's length shifts the checks after it. Some tests also
// check that the compile emptied the session's lists.
class UnitWriterTest : public CodegenFixture {
protected:
    void ExpectVerified(const char *pszWhat)
    {
        const std::vector<BYTE> unit = UnitBytes();
        const STUnitVerdict verdict = VerifyUnit(unit.data(), unit.size());
        EXPECT_TRUE(verdict.bValid) << pszWhat << ": " << verdict.strReason << " at " << verdict.nOffset << "\n"
                                    << Hex(unit);
    }
};

// Each member is named for the header offset whose word it holds: code, constants, line table,
// element references, unit end, external references and descriptors. A 0 in n72 means that the
// unit has no descriptors.
struct STHeaderFigures {
    DWORD n4, n12, n16, n20, n24, n56, n72;
};

void ExpectHeader(const std::vector<BYTE> &unit, const STHeaderFigures &f)
{
    EXPECT_EQ(U32At(unit, 4), f.n4);
    EXPECT_EQ(U32At(unit, 12), f.n12);
    EXPECT_EQ(U32At(unit, 16), f.n16);
    EXPECT_EQ(U32At(unit, 20), f.n20);
    EXPECT_EQ(U32At(unit, 24), f.n24);
    EXPECT_EQ(U32At(unit, 56), f.n56);
    EXPECT_EQ(U32At(unit, 72), f.n72);
    EXPECT_EQ(U32At(unit, 8), 0u);
}

/* What every unit shares: the start, the 0xFF words, AB AB after the code end tag. */
void ExpectCommonShape(const std::vector<BYTE> &unit)
{
    // The slices below need this length. The ASSERT leaves just this function; the calling test
    // goes on.
    ASSERT_GE(unit.size(), 100u);
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin(), unit.begin() + 4)), "B1 0C 09 02");
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + 48, unit.begin() + 56)), "FF FF FF FF FF FF FF FF");
    EXPECT_EQ(unit.size() % 4, 0u);
    EXPECT_EQ(U32At(unit, 24), unit.size() - 2);
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.end() - 2, unit.end())), "C0 1B");
    bool bFound = false;
    // The tag has no fixed offset, because the code before it varies in length; the first match
    // from the code section onwards is taken.
    for (size_t i = 84; i + 4 <= unit.size(); ++i)
        if (unit[i] == 0xED && unit[i + 1] == 0x0C) {
            EXPECT_EQ(unit[i + 2], 0xAB);
            EXPECT_EQ(unit[i + 3], 0xAB);
            bFound = true;
            break;
        }
    EXPECT_TRUE(bFound);
}

// The sections follow one another: code 84 to 95, frame 96 to 118, end tag and AB AB up to 122,
// one padding byte, element references at 124, external references at 128, line table at 132,
// constants at 172 and the unit's end tag at 194, which makes 196 bytes.
TEST_F(UnitWriterTest, TheWatchLiteralOne)
{
    CXTestSession session;
    session.nMode = SESSION_MODE_WATCH;
    CXTreeBuilder tree;
    CXVmValue *pValue = nullptr;
    CNod *pRoot = tree.Literal(&pValue);
    CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, 1);
    CompileBlockUnit(&session, pRoot);
    ASSERT_FALSE(session.bUnitFailed()) << session.pszFailReason();
    const std::vector<BYTE> unit = UnitBytes();
    EXPECT_EQ(unit.size(), 196u);
    ExpectCommonShape(unit);
    ExpectHeader(unit, {84, 172, 132, 124, 194, 128, 0});
    // 2 bytes of tag, 4 of length, 5 of INT32 and 1 of END.
    EXPECT_EQ(U32At(unit, 86), 12u);
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + 90, unit.begin() + 96)), "A3 01 00 00 00 00");
    /* The constants part: the empty text entry chained line-table second text -> header 28. */
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + 172, unit.end())),
              "DA DA 02 00 00 20 9A 00 00 00 00 00 00 00 00 00 00 FF AD AD AA AA C0 1B");
    // The pool entry's head 9A is 154, and the word at 154 leads on to 28, where the chain ends.
    // The entry's length word keeps the size in its lower 24 bits: 2 bytes, the closing zero of an
    // empty text.
    EXPECT_EQ(U32At(unit, 154), 28u);
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + 162, unit.begin() + 170)), "00 00 00 00 00 00 00 00");
    ExpectVerified("watch literal 1");
}

TEST_F(UnitWriterTest, TheWatchLiteralAbc)
{
    CXTestSession session;
    session.nMode = SESSION_MODE_WATCH3;
    CXTreeBuilder tree;
    CXVmValue *pValue = nullptr;
    CNod *pRoot = tree.Literal(&pValue);
    SetText(pValue, u"abc");
    CompileBlockUnit(&session, pRoot);
    ASSERT_FALSE(session.bUnitFailed()) << session.pszFailReason();
    const std::vector<BYTE> unit = UnitBytes();
    // 20 bytes more than the unit of the literal 1: the string instruction is 4 bytes longer than
    // INT32, and the second pool entry takes 16.
    EXPECT_EQ(unit.size(), 216u);
    ExpectCommonShape(unit);
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + 90, unit.begin() + 100)), "09 00 00 00 00 00 00 00 00 00");
    const std::string strUnit = Hex(unit);
    // Length 8 is three UTF-16 characters and a closing zero; the head 5B is 91, the operand just
    // after the opcode at 90.
    EXPECT_NE(strUnit.find("08 00 00 20 5B 00 00 00 61 00 62 00 63 00 00 00"), std::string::npos) << strUnit;
    ExpectVerified("watch literal abc");
}

TEST_F(UnitWriterTest, AnEmptyRoutine)
{
    CXTestSession session;
    CXTreeBuilder tree;
    CNod *pRoot = tree.Node(tree.Node(), tree.Node(), tree.Node(), tree.Node());
    CompileUnit(&session, pRoot);
    ASSERT_FALSE(session.bUnitFailed()) << session.pszFailReason();
    const std::vector<BYTE> unit = UnitBytes();
    EXPECT_EQ(unit.size(), 236u);
    ExpectCommonShape(unit);
    // Unlike the watch units, a routine has descriptors. They lie between the external references
    // at 124 and the line table at 162, so header 72 holds 128. The constants again take 24 bytes,
    // 212 to 235.
    ExpectHeader(unit, {84, 212, 162, 120, 234, 124, 128});
    EXPECT_EQ(U32At(unit, 86), 7u);
    EXPECT_EQ(unit[90], 0x00);
    /* Frame information: no variables, no parameters, kind byte 1. */
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + 91, unit.begin() + 114)),
              "FA FA 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 AE AE AD AD AF AF");
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + 128, unit.begin() + 162)),
              "F0 01 1A 00 00 00 1A 00 00 00 01 00 00 00 00 00 10 00 00 00 02 00 00 00 04 00 00 00 00 00 00 00 10 0F");
    /* The one line record: the routine end at the closing 0. */
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + 164, unit.begin() + 172)), "FF FF 00 00 00 00 00 00");
    // The compile writes its line record into the table and leaves none behind in the session.
    EXPECT_EQ(session.LineRecords.GetCount(), 0);
    ExpectVerified("empty routine");
}

TEST_F(UnitWriterTest, AModeTwoRootWithAnEmptyStatement)
{
    CXTestSession session;
    session.nMode = SESSION_MODE_CODE;
    CXTreeBuilder tree;
    CNod *pRoot = tree.Node(tree.Node(), tree.Node());
    CompileUnitCode(&session, pRoot);
    ASSERT_FALSE(session.bUnitFailed()) << session.pszFailReason();
    const std::vector<BYTE> unit = UnitBytes();
    EXPECT_EQ(unit.size(), 228u);
    ExpectCommonShape(unit);
    EXPECT_NE(U32At(unit, 72), 0u);
    ExpectVerified("mode-2 empty statement");
}

TEST_F(UnitWriterTest, ConstructsWithoutAGeneratorFailTheUnit)
{
    CXTreeBuilder tree;
    {
        /* A row whose generator is missing (every row has one: a seam). */
        const PFN_STATEMENT_GENERATOR pfnSaved = ReplaceStatementGenerator(305, nullptr);
        CXTestSession session;
        session.nMode = SESSION_MODE_CODE;
        CompileUnitCode(&session, tree.Node(tree.Node(tree.Token(305))));
        // The generator table belongs to no session, so the saved entry goes back straight after
        // the compile, before anything is checked; later compiles would otherwise meet the empty
        // row.
        ReplaceStatementGenerator(305, pfnSaved);
        EXPECT_TRUE(session.bUnitFailed());
        EXPECT_STREQ(session.pszFailReason(), "statement kind without a generator");
    }
    {
        /* A routine header without parameters declares nothing and fails nothing. */
        CXTestSession session;
        CompileUnit(&session, tree.Node(tree.Node(tree.Token(264))));
        EXPECT_FALSE(session.bUnitFailed()) << session.pszFailReason();
    }
}

TEST_F(UnitWriterTest, TheElementRecordsNameAndTexts)
{
    // With a plain record the texts are all "P", so one pool entry serves header 28 and two more
    // places, a chain of three. With kind 0x101 header 28 gets the empty text while "P" is still
    // used elsewhere, which makes two entries.
    struct STCase {
        const char *pszName;
        bool bElement;
        STUnitElement element;
        const char *pszHeaderName;  /* text of header 28 */
        int nEntries;               /* pool entries */
    };
    const STCase aCases[] = {
        {"no element record", false, {}, "", 1},
        {"name P as the driver makes it", true, {u"P", u"P", 0x11, 0x22, 0x33, 0}, "P", 1},
        {"kind 0x101 hides the name", true, {u"P", u"P", 0, 0, 0, 0x101}, "", 2},
    };
    for (const STCase &c : aCases) {
        CXTestSession session;
        session.nMode = SESSION_MODE_WATCH;
        if (c.bElement)
            session.pUnitElement = &c.element;
        CXTreeBuilder tree;
        CXVmValue *pValue = nullptr;
        CNod *pRoot = tree.Literal(&pValue);
        CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, 1);
        CompileBlockUnit(&session, pRoot);
        const std::vector<BYTE> unit = UnitBytes();
        ExpectVerified(c.pszName);
        const std::string strDisassembly = DisassembleUnit(unit.data(), unit.size());
        EXPECT_EQ(strDisassembly, "0000 INT32 1\n0005 END\n") << c.pszName;
        /* Walk the pool and the chain of header 28. */
        const size_t nPool = U32At(unit, 12) + 2;
        int nEntries = 0;
        std::u16string strHeaderName;
        // An entry is a length word, a chain head and the text padded to four bytes; 0xFF000000
        // ends the pool. The length of "P" is 4 with its closing zero, so the inner loop reads one
        // character and n moves on by 8 + 4 = 12.
        for (size_t n = nPool; U32At(unit, n) != 0xFF000000;) {
            const DWORD nLength = U32At(unit, n) & 0xFFFFFF;
            std::u16string s;
            for (size_t i = 0; i + 2 < nLength; i += 2)
                s += char16_t(U16At(unit, n + 8 + i));
            size_t nChain = 0;
            // Each word on the chain holds the offset of the next use and 0 ends it; reaching 28
            // shows that this entry is the header's text.
            for (DWORD k = U32At(unit, n + 4); k; k = U32At(unit, k)) {
                ++nChain;
                if (k == 28)
                    strHeaderName = s;
            }
            if (c.bElement && !c.element.dwKind) {
                EXPECT_EQ(nChain, 3u) << c.pszName;
            }
            ++nEntries;
            n += 8 + ((nLength + 3) & ~3u);
        }
        EXPECT_EQ(nEntries, c.nEntries) << c.pszName;
        EXPECT_EQ(std::string(strHeaderName.begin(), strHeaderName.end()), c.pszHeaderName) << c.pszName;
        if (c.bElement) {
            EXPECT_EQ(U32At(unit, 36), c.element.dwIdLow);
            EXPECT_EQ(U32At(unit, 40), c.element.dwIdHigh);
            EXPECT_EQ(U32At(unit, 44), c.element.dwHeaderValue);
            /* The line table's four words after 0xFFFFFFFF end with the kind word. */
            EXPECT_EQ(U32At(unit, U32At(unit, 16) + 2 + 4 + 12), c.element.dwKind);
        }
    }
}

TEST_F(UnitWriterTest, FrameInformationWithRoutineAndUnitVariables)
{
    CXTestSession session;
    CXTypeDesc integer = {8, 0};
    CXTypeDesc text10 = {16, 10};
    auto *pParameter = new CXVariableSymbol(u"Count", &integer, 0);
    pParameter->nIndex = 0;
    pParameter->bMode = 1;
    auto *pLocal = new CXVariableSymbol(u"name", &text10, 0);
    pLocal->nIndex = 1;
    auto *pGlobal = new CXVariableSymbol(u"G", &text10, 0);
    pGlobal->nIndex = 0;
    session.RoutineVariables.AppendPtr(pParameter);
    session.RoutineVariables.AppendPtr(pLocal);
    session.UnitVariables.AppendPtr(pGlobal);
    const STParameterRecord record = {1, 0, 0, 0};
    session.ParameterRecords.Append(&record);
    session.nParameterCount = 1;
    // 26 is 4 for the integer plus 22 for ten UTF-16 characters and a closing zero; it comes back
    // as 1A 00 00 00 in the frame's head, after 02 00 for the two routine variables.
    session.nFrameSize = 26;

    CXTreeBuilder tree;
    CompileUnit(&session, tree.Node(tree.Node(), tree.Node(), tree.Node(), tree.Node()));
    ASSERT_FALSE(session.bUnitFailed()) << session.pszFailReason();
    ExpectVerified("frame information");
    // The compile empties both lists, yet the routine's symbols still belong to the test, which
    // deletes them at the end. The unit's symbol is not deleted here.
    EXPECT_EQ(session.UnitVariables.GetCount(), 0);
    EXPECT_EQ(session.RoutineVariables.GetCount(), 0);

    const std::vector<BYTE> unit = UnitBytes();
    size_t n = 91; /* right after the closing 0 */
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + n, unit.begin() + n + 19)),
              "FA FA 02 00 1A 00 00 00 01 00 16 00 00 00 01 01 01 AE AE");
    n += 19;
    /* Entry 1: name, normalised name, 0, parameter 0, descriptor {index 0, mode 1, kind 8, list}. */
    n += 16;
    // The 16 bytes just skipped are two text operands, whose links depend on the pool. 17 is 23,
    // the descriptor's length counted from its own first byte: 4 of length, 4 of index, 1 of mode,
    // 2 of type and 12 of list. Four more bytes follow outside that count.
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + n, unit.begin() + n + 29)),
              "00 00 00 00 00 00 17 00 00 00 00 00 00 00 01 08 00 10 00 00 00 02 00 00 00 04 00 00 00");
    n += 29 + 4;
    /* Entry 2: no parameter; type 16 of 10 characters written as 79. */
    n += 16;
    // FF FF stands where entry 1 has its parameter number. 1B is 27, four more than before,
    // because type 4F is followed by the text length 10.
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + n, unit.begin() + n + 21)),
              "00 00 00 00 FF FF 1B 00 00 00 01 00 00 00 00 4F 00 0A 00 00 00");
    n += 6 + 4 + 27;
    /* List 2: FFFF, name, normalised name, FFFF, descriptor. */
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + n, unit.begin() + n + 2)), "AD AD");
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + n + 2, unit.begin() + n + 4)), "FF FF");
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + n + 20, unit.begin() + n + 22)), "FF FF");
    // An entry of the unit list has FF FF on both sides of its names, so with the list's tag 2 + 2
    // + 16 + 2 = 22 bytes come before the descriptor.
    n += 22 + 4 + 27;
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + n, unit.begin() + n + 2)), "AF AF");
    /* The disassembly resolves nothing in the code, but the pool holds the normalised names. */
    const std::string strUnit = Hex(unit);
    EXPECT_NE(strUnit.find("43 00 4F 00 55 00 4E 00 54 00 00 00"), std::string::npos); /* COUNT */
    delete pParameter;
    delete pLocal;
}

/* Each variable's descriptor record, in either list, is byte for byte what the serial writer
 * makes of that variable alone, whatever was written before it: a kind met again after others,
 * the same kind with a flag bit, another mode or an attribute, a payload, more kinds than a
 * frame might keep apart. */
TEST_F(UnitWriterTest, FrameDescriptorsAreThoseOfEachVariableAlone)
{
    // Routine rows must stand before unit rows, because the walk below expects a single AD AD
    // where the lists change. Type 8 returns in rows a, b, f and l, and 0x108 is 8 with bit 0x100
    // set.
    struct STCase {
        const WCHAR *pszName;
        CXTypeDesc type;
        BYTE bMode;
        bool bAttribute;
        bool bUnitList;
    } const aCases[] = {
        {u"a", {8, 0}, 0, false, false},     {u"b", {8, 0}, 1, false, false},
        {u"c", {16, 0}, 0, false, false},    {u"flagged", {0x108, 0}, 0, false, false},
        {u"d", {16, 10}, 0, false, false},   {u"e", {16, 0}, 2, false, false},
        {u"f", {8, 0}, 0, true, false},      {u"g", {12, 0}, 0, false, false},
        {u"h", {1, 0}, 0, false, false},     {u"i", {135, 0}, 0, false, false},
        {u"j", {135, 0}, 3, false, false},   {u"k", {0x108, 0}, 1, false, false},
        {u"l", {8, 0}, 0, false, false},     {u"U1", {8, 0}, 0, false, true},
        {u"U2", {16, 10}, 0, false, true},   {u"U3", {1, 0}, 0, true, true},
        {u"U4", {1, 0}, 0, false, true},
    };
    CXTestSession session;
    std::vector<CXVariableSymbol *> apRoutine;
    std::vector<std::vector<BYTE>> expected;
    for (const STCase &c : aCases) {
        auto *pSymbol = new CXVariableSymbol(c.pszName, &c.type, 0);
        CXItemArray &list = c.bUnitList ? session.UnitVariables : session.RoutineVariables;
        // Taken before the append, the count is the variable's position in its own list, so U1
        // starts again at 0. It must be set before the descriptor is written, since the descriptor
        // contains it.
        pSymbol->nIndex = list.GetCount();
        pSymbol->bMode = c.bMode;
        if (c.bAttribute)
            pSymbol->Attributes.Add(new CXIntegerAttribute(3, u"", 2));
        list.AppendPtr(pSymbol);
        if (!c.bUnitList)
            apRoutine.push_back(pSymbol);
        // Each descriptor is written alone at the start of the shared buffer and copied out. The
        // buffer is reset once more after the loop, so the compile does not start behind the last
        // descriptor.
        gpCodeBuffer->nUsed = 0;
        WriteDescriptorToStream(nullptr, pSymbol, session.pHostContext);
        ASSERT_FALSE(CodeGen_Failed()) << "row " << expected.size();
        expected.push_back(CodeBytes());
    }
    gpCodeBuffer->nUsed = 0;

    CXTreeBuilder tree;
    CompileUnit(&session, tree.Node(tree.Node(), tree.Node(), tree.Node(), tree.Node()));
    ASSERT_FALSE(session.bUnitFailed()) << session.pszFailReason();
    ExpectVerified("descriptors of many kinds");

    const std::vector<BYTE> unit = UnitBytes();
    const DWORD nCode = U32At(unit, 4);
    // The code starts at 84 and its length 7 leads to 91; the head's 19 bytes then bring the first
    // entry to 110.
    size_t n = nCode + U32At(unit, nCode + 2) + 19; /* the code's end, then the frame's head */
    for (size_t i = 0; i < expected.size(); ++i) {
        const bool bUnitList = aCases[i].bUnitList;
        if (bUnitList && (i == 0 || !aCases[i - 1].bUnitList)) {
            ASSERT_EQ(U16At(unit, n), 0xADAD);
            n += 2;
        }
        n += bUnitList ? 2 + 16 + 2 : 16 + 4 + 2; /* the names and the words around them */
        ASSERT_LE(n + expected[i].size(), unit.size());
        EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + n, unit.begin() + n + expected[i].size())), Hex(expected[i]))
            << "row " << i;
        n += expected[i].size();
    }
    // Landing exactly on the end tag shows that the walk missed no bytes between the entries.
    EXPECT_EQ(U16At(unit, n), 0xAFAF);
    for (CXVariableSymbol *pSymbol : apRoutine)
        delete pSymbol;
}

TEST_F(UnitWriterTest, ElementAndExternalReferences)
{
    CXTestSession session;
    session.nMode = SESSION_MODE_WATCH;
    auto NewElement = [](DWORD dwForm, DWORD dwCategory, const WCHAR *pszName, const WCHAR *pszSecond, int64_t a,
                         int64_t b) {
        // The records are handed to the session's lists, which the compile empties; the test frees
        // none of them itself.
        auto *p = static_cast<STElementRef *>(std::calloc(1, sizeof(STElementRef)));
        *p = {dwForm, dwCategory, pszName ? pszDuplicate(pszName) : nullptr,
              pszSecond ? pszDuplicate(pszSecond) : nullptr, a, b};
        return p;
    };
    session.ElementRefs.AppendPtr(NewElement(0, 7, u"Win", nullptr, 0, 0));
    session.ElementRefs.AppendPtr(NewElement(1, 8, nullptr, nullptr, -2, 0));
    session.ElementRefs.AppendPtr(NewElement(2, 9, nullptr, nullptr, 0, 1));
    // Form 5 is given a name and two numbers, but its record is expected to hold the category 10
    // and zeros: the writer drops all three.
    session.ElementRefs.AppendPtr(NewElement(5, 10, u"lost", nullptr, 3, 3));
    auto *pNamed = static_cast<STExternalRef *>(std::calloc(1, sizeof(STExternalRef)));
    *pNamed = {0x50000001, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, pszDuplicate(u"Proc"), nullptr, {0, 0}};
    auto *pNumbered = static_cast<STExternalRef *>(std::calloc(1, sizeof(STExternalRef)));
    *pNumbered = {0, 0x1E0000, 4, 5, nullptr, nullptr, {0, 0}};
    session.ExternalRefs.AppendPtr(pNamed);
    session.ExternalRefs.AppendPtr(pNumbered);

    CXTreeBuilder tree;
    CXVmValue *pValue = nullptr;
    CNod *pRoot = tree.Literal(&pValue);
    CXVmValue::SetTypedValue(pValue, VMTYPE_INT32, 1);
    CompileBlockUnit(&session, pRoot);
    ASSERT_FALSE(session.bUnitFailed()) << session.pszFailReason();
    ExpectVerified("references");
    EXPECT_EQ(session.ElementRefs.GetCount(), 0);
    EXPECT_EQ(session.ExternalRefs.GetCount(), 0);

    const std::vector<BYTE> unit = UnitBytes();
    const size_t nElements = U32At(unit, 20);
    EXPECT_EQ(U16At(unit, nElements + 2), 4u);
    // A two-byte tag and a two-byte count come first. Each record takes 20 bytes, a category and
    // 16 more whose use depends on the form: form 1 puts -2 in the first eight, form 2 puts its
    // second number in the last eight.
    const size_t r = nElements + 4;
    EXPECT_EQ(U32At(unit, r), 7u);
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + r + 20, unit.begin() + r + 32)),
              "08 00 00 00 FE FF FF FF FF FF FF FF");
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + r + 40, unit.begin() + r + 60)),
              "09 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + r + 60, unit.begin() + r + 80)),
              "0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    const size_t nExternal = U32At(unit, 56);
    EXPECT_EQ(U16At(unit, nExternal + 2), 2u);
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + nExternal + 4, unit.begin() + nExternal + 20)),
              "01 00 00 50 FF FF FF FF FF FF FF FF FF FF FF FF");
    // An external record takes 40 bytes, of which the first 16 are the four numbers, so the second
    // record starts at 4 + 40 = 44. Its 0x1E0000 is stored low byte first, as 00 00 1E 00.
    EXPECT_EQ(Hex(std::vector<BYTE>(unit.begin() + nExternal + 44, unit.begin() + nExternal + 60)),
              "00 00 00 00 00 00 1E 00 04 00 00 00 05 00 00 00");
}

} // namespace
