/*
 * The compile-request session's own slots: built-in and host type names, the target-platform
 * tests, mode and option queries, scope codes, host function calls, the refusing messages, and
 * the slots whose generators come later failing the unit.  The host context and the type
 * interface are the stand-in machine's, answering from rows each test loads.
 */
#include "SessionTestSupport.h"

#include "session/IdentifierKey.h"
#include "session/CodeBufferOps.h"
#include "session/HostClassPayload.h"

#include <string>

namespace {

// Checks a session by building it on the fixture's m_Context, attaching it with a mode and an
// option word, calling its slots and reading what they leave behind. Host rows must be loaded into
// m_Host before the call that looks them up. Messages gather in m_pFactory, compiled bytes in
// gpCodeBuffer and pooled names in gpConstantPool, while m_Host counts the requests that reach it.
// A newly attached session starts with no code, but messages stay until m_pFactory is cleared, so
// tests that expect messages from several sessions clear it between them.
class DynamicSessionTest : public SessionFixture {};

// One question to TypeNameToCode and its expected answer: the name and option word go in, the kind
// and payload come back.
struct STTypeCase {
    const WCHAR *pszName;
    DWORD dwOptions;
    WORD wKind;
    // Compared as a plain number. It is all that separates the rows of kind 52: "source" is 52
    // with 1, "Donnees" 52 with 2.
    UINT_PTR payload;
};

/* One spelling per row of the built-in table, written differently from the table where case
 * or accents may differ, then the 8-bit forms. */
const STTypeCase gaTypeCases[] = {
    {u"布尔型", 0, 1, 0},        {u"字节型", 0, 2, 0},     {u"整数型", 0, 8, 0},
    {u"浮点型", 0, 12, 0},       {u"货币型", 0, 10, 0},    {u"数字型", 0, 13, 0},
    {u"字符型", 0, 81, 0},       {u"字符串型", 0, 16, 0},  {u"缓冲区型", 0, 28, 0},
    {u"heures", 0, 25, 0},       {u"TIME", 0, 25, 0},      {u"dates", 0, 24, 0},
    {u"dateheure", 0, 26, 0},    {u"DateTimes", 0, 26, 0}, {u"DUREE", 0, 27, 0},
    {u"durations", 0, 27, 0},    {u"variant", 0, 31, 0},   {u"通用型", 0, 31, 0},
    {u"source", 0, 52, 1},       {u"Donnees", 0, 52, 2},   {u"data", 0, 52, 3},
    {u"数据源型", 0, 20, 0},     {u"descriptions", 0, 52, 4}, {u"fichier", 0, 53, 0},
    {u"FICHIER", 0, 53, 0},      {u"Fichiér", 0, 53, 0},   {u"file", 0, 52, 7},
    {u"数据库表", 0, 52, 7},     {u"ITEM", 0, 54, 0},      {u"link", 0, 55, 0},
    {u"Polices", 0, 65, 0},      {u"connections", 0, 70, 0}, {u"buffers", 0, 28, 0},
    {u"pile", 0, 52, 5},         {u"stack", 0, 52, 6},     {u"queues", 0, 52, 8},
    {u"listes", 0, 52, 9},       {u"list", 0, 52, 10},     {u"procedures", 0, 61, 0},
    {u"固定长度数组型", 0, 34, 0}, {u"数组型", 0, 4130, 0},  {u"关联数组型", 0, 62, 0},
    /* The 8-bit forms (options bit 0). */
    {u"Heure", 1, 129, 0},       {u"Date", 1, 128, 0},     {u"数据源型", 1, 134, 0},
    {u"字符型", 1, 17, 0},       {u"Heure", 0, 25, 0},     {u"Date", 0, 24, 0},
    {u"Fichier", 1, 53, 0},      {u"Heure", 2, 25, 0},
};

// Only bit 0 of the options picks an 8-bit form: "Heure" is 25 with options 0 and 2, but 129 with
// 1. A name without such a form keeps its kind, as "Fichier" stays 53 with options 1.
TEST_F(DynamicSessionTest, BuiltInTypeNamesFoldCaseAndAccentsAndTakeTheir8BitForms)
{
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    for (const STTypeCase &c : gaTypeCases) {
        CXIdentifierKey key(c.pszName);
        CXTypeDesc desc = {0, 0};
        EXPECT_EQ(session.TypeNameToCode(&key, &desc, c.dwOptions), 1) << std::u16string(c.pszName).size();
        // The row index comes from the element's address, so the loop variable must stay a
        // reference; a copy would not lie in the array and the subtraction would mean nothing.
        EXPECT_EQ(desc.wKind, c.wKind) << "kind of row " << (&c - gaTypeCases);
        EXPECT_EQ(desc.payload, c.payload) << "payload of row " << (&c - gaTypeCases);
        CXTypeDesc::Release(&desc);
    }
    STVmCompileHostRecord record{};
    // Read after the whole table has run, so a single row that fell through to the type interface
    // would show in the count.
    m_Host.GetHostRecord(&record);
    EXPECT_EQ(record.nTypeLookups, 0) << "a built-in name never reaches the type interface";
}

// "Date" is both a built-in name and a host class here, which makes the order of the lookups
// visible. The second half follows the reference the host counts for the class from the lookup to
// the last release.
TEST_F(DynamicSessionTest, AHostClassComesFirstAndItsReferenceGoesBackWithTheType)
{
    ASSERT_TRUE(m_Host.AddHostName(u"Date", HOST_NAME_CLASS));
    ASSERT_TRUE(m_Host.AddHostName(u"Tracer", HOST_NAME_FUNCTION));
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);

    CXIdentifierKey key(u"Date");
    CXTypeDesc desc = {0, 0};
    // With options 1 the built-in table would give kind 128 for this name; kind 37 proves that the
    // host was asked first, even when an 8-bit form is wanted.
    ASSERT_EQ(session.TypeNameToCode(&key, &desc, 1), 1);
    EXPECT_EQ(desc.wKind, 37);
    ASSERT_NE(desc.pPayload(), nullptr);
    // The cast checks nothing by itself; it relies on kind 37 carrying a CXHostClassPayload, and
    // on the null test just above.
    auto *pPayload = static_cast<CXHostClassPayload *>(desc.pPayload());
    EXPECT_EQ(std::u16string(pPayload->HostClass()->GetName()), u"Date");
    EXPECT_EQ(pPayload->m_nRefCount, 1u);

    STVmCompileHostRecord record{};
    // The record is a snapshot: it must be fetched again after each step whose effect on the
    // counters is to be seen.
    m_Host.GetHostRecord(&record);
    EXPECT_EQ(record.nNameLookups, 1);
    EXPECT_EQ(std::u16string(record.szLastName), u"Date");
    EXPECT_EQ(record.nClassReferences, 1);

    /* A copy shares the payload; the class is given back when the last descriptor goes. */
    CXTypeDesc copy = {0, 0};
    CXTypeDesc::Copy(&copy, &desc);
    // The original goes first on purpose: the copy is then the only holder, and the host must
    // still count one reference. Releasing the copy first would not show that a copy can outlive
    // its source.
    CXTypeDesc::Release(&desc);
    m_Host.GetHostRecord(&record);
    EXPECT_EQ(record.nClassReferences, 1);
    CXTypeDesc::Release(&copy);
    m_Host.GetHostRecord(&record);
    // nClassReferences is what is still held and falls back to 0, while nClassReleases counts what
    // was given back, so exactly one release is expected for the two descriptors.
    EXPECT_EQ(record.nClassReferences, 0);
    EXPECT_EQ(record.nClassReleases, 1);

    /* A function of that name is no type: the built-in table decides. */
    CXIdentifierKey function(u"Tracer");
    // The released descriptor is used again here. The answer is 0 because "Tracer" is in neither
    // the built-in table nor the type names loaded into the host.
    EXPECT_EQ(session.TypeNameToCode(&function, &desc, 0), 0);
}

// The type interface is the last place asked, after the host's names and the built-in table. An
// answer that cannot be accepted must look to the caller just like an unknown name: 0, with the
// descriptor still {0, 0}.
TEST_F(DynamicSessionTest, UnknownNamesGoToTheHostTypeInterface)
{
    ASSERT_TRUE(m_Host.AddTypeName(u"Monnaie", 10, 0));
    ASSERT_TRUE(m_Host.AddTypeName(u"Texte20", 16, 20));
    ASSERT_TRUE(m_Host.AddTypeName(u"Refus", 34, 0x1234)); /* a payload object no host may give */
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    struct {
        const WCHAR *pszName;
        int nAnswer;
        WORD wKind;
        UINT_PTR payload;
    } const aCases[] = {
        {u"Monnaie", 1, 10, 0},
        {u"Texte20", 1, 16, 20},
        {u"Refus", 0, 0, 0},
        {u"Inconnu", 0, 0, 0},
    };
    for (const auto &c : aCases) {
        CXIdentifierKey key(c.pszName);
        CXTypeDesc desc = {0, 0};
        EXPECT_EQ(session.TypeNameToCode(&key, &desc, 0), c.nAnswer);
        EXPECT_EQ(desc.wKind, c.wKind);
        EXPECT_EQ(desc.payload, c.payload);
    }
    STVmCompileHostRecord record{};
    m_Host.GetHostRecord(&record);
    // Four names, four lookups: "Refus" was found by the interface and turned down afterwards, not
    // filtered out before the question.
    EXPECT_EQ(record.nTypeLookups, 4);
    EXPECT_EQ(std::u16string(record.szLastTypeName), u"Inconnu");

    // Without a type interface, a name that resolved a moment ago is simply unknown; the missing
    // interface does not fail the unit.
    session.pHostTypes = nullptr;
    CXIdentifierKey key(u"Monnaie");
    CXTypeDesc desc = {0, 0};
    EXPECT_EQ(session.TypeNameToCode(&key, &desc, 0), 0);
    EXPECT_FALSE(session.bUnitFailed());
}

// A descriptor is found by both numbers together: 300 is known under 3 but not under 4.
TEST_F(DynamicSessionTest, HostClassDescriptorsComeFromTheHostContext)
{
    m_Host.AddClassDescriptor(3, 300, 90, 4);
    m_Host.AddClassDescriptor(3, 301, 62, 0x40); /* a payload object: refused */
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    CXTypeDesc desc = {0, 0};
    EXPECT_EQ(session.GetHostClassDescriptor(&desc, 3, 300), 1);
    EXPECT_EQ(desc.wKind, 90);
    EXPECT_EQ(desc.payload, 4u);
    EXPECT_EQ(session.GetHostClassDescriptor(&desc, 3, 301), 0);
    EXPECT_EQ(session.GetHostClassDescriptor(&desc, 4, 300), 0);
    STVmCompileHostRecord record{};
    m_Host.GetHostRecord(&record);
    // All three requests reached the host, so neither of the two 0 answers was decided before
    // asking it.
    EXPECT_EQ(record.nDescriptorCalls, 3);
}

// A scope code comes from the second column when the caller asks for an argument or when the mode
// is not 0. The second column adds 1 to the first and last codes (0 to 1, 10 to 11) and 0x10000000
// to the five between (0x40000001 to 0x50000001).
TEST_F(DynamicSessionTest, ScopeCodesTakeTheDynamicColumnOutsideMode0)
{
    struct {
        DWORD dwMode;
        BOOL bArgument;
        DWORD adwCodes[7]; /* slots 42 to 48 */
    } const aCases[] = {
        {0, FALSE, {0, 0x40000001u, 0x00000001u, 0x20000001u, 0xC0000001u, 0xC0000001u, 10}},
        {0, TRUE, {1, 0x50000001u, 0x10000001u, 0x30000001u, 0xD0000001u, 0xD0000001u, 11}},
        {1, FALSE, {1, 0x50000001u, 0x10000001u, 0x30000001u, 0xD0000001u, 0xD0000001u, 11}},
        {2, FALSE, {1, 0x50000001u, 0x10000001u, 0x30000001u, 0xD0000001u, 0xD0000001u, 11}},
        {3, FALSE, {1, 0x50000001u, 0x10000001u, 0x30000001u, 0xD0000001u, 0xD0000001u, 11}},
        {3, TRUE, {1, 0x50000001u, 0x10000001u, 0x30000001u, 0xD0000001u, 0xD0000001u, 11}},
    };
    for (const auto &c : aCases) {
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, c.dwMode, 0);
        // The calls must stand in the order of the columns of adwCodes, since the loop below
        // compares by position and names the slot as 42 plus the index.
        const DWORD adwGot[7] = {
            session.ScopeCallByte(c.bArgument),      session.ScopeNamedExternal(c.bArgument),
            session.ScopeCode44(c.bArgument),        session.ScopeCode45(c.bArgument),
            session.ScopeCode46(c.bArgument),        session.ScopeNamedExternal147(c.bArgument),
            session.ScopeCallOperand(c.bArgument),
        };
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(adwGot[i], c.adwCodes[i]) << "mode " << c.dwMode << " argument " << c.bArgument << " slot "
                                                << 42 + i;
    }
    /* A session of no request answers from the argument alone. */
    CXCompileSession plain(&m_Context, nullptr);
    // Mode 1 is set to show that it is ignored here: the dynamic session answers 11 for FALSE in
    // that mode, this one 10.
    plain.nMode = 1;
    EXPECT_EQ(plain.ScopeCallOperand(FALSE), 10u);
    EXPECT_EQ(plain.ScopeCallOperand(TRUE), 11u);
}

// Flags other than 0 take the place of the platform number: platform 3 with 0x40 answers as one of
// 4 to 6, and platform 4 with 0x8 as none. TargetClass gives 1 when all the flags lie inside
// 0x110402, 0 when none does and 2 for a mixture, as 0x400 with 0x80. With no flags, platform 3
// alone gives 1.
TEST_F(DynamicSessionTest, TargetPlatformSlotsReadTheRequestsTargetFields)
{
    struct {
        DWORD dwClassWord, dwPlatform, dwFlags;
        int n13, n14, n15, n16;
    } const aCases[] = {
        {0, 3, 0, 1, 0, 0, 1},           /* the mode-6 target */
        {0, 4, 0, 0, 1, 0, 0},           /* mode 30's target */
        {0, 5, 0, 0, 1, 0, 0},
        {0, 6, 0, 0, 1, 0, 0},
        {0, 7, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0, 0},
        {2, 1, 0, 0, 0, 1, 0},           /* class word 2 */
        {0, 3, 0x2, 1, 0, 0, 1},         /* a flag inside 0x110402 */
        {0, 3, 0x110402, 1, 0, 0, 1},
        {0, 3, 0x40, 0, 1, 0, 0},        /* a flag of 0x1C0 only */
        {0, 4, 0x400 | 0x80, 2, 1, 0, 1},/* flags inside and outside the class mask */
        {0, 4, 0x8, 0, 0, 0, 0},
    };
    for (const auto &c : aCases) {
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        // All three fields are written for each row, because m_Target outlives the row's session
        // and would otherwise keep the values of the row before.
        m_Target.dwWord4 = c.dwClassWord;
        m_Target.dwModeCode = c.dwPlatform;
        m_Target.dwWord6 = c.dwFlags;
        SCOPED_TRACE(testing::Message() << "class " << c.dwClassWord << " platform " << c.dwPlatform << " flags 0x"
                                        << std::hex << c.dwFlags);
        EXPECT_EQ(session.TargetClass(), c.n13);
        EXPECT_EQ(session.TargetKindIn456(), c.n14);
        EXPECT_EQ(session.TargetClassIs2(), c.n15);
        EXPECT_EQ(session.TargetKindIs3(), c.n16);
    }
}

// Each answer hangs on one input. Option 4 gives ANSI strings, 8 debug records and 16 local
// arrays; the last row sets them all with 31. Modes 1 and 3 are watch modes, 3 alone answers
// IsWatchMode3, and mode 0 is the procedure mode. Any context but 0 declares members, and only
// context 1 a composite.
TEST_F(DynamicSessionTest, ModeOptionAndDeclarationQueries)
{
    struct {
        DWORD dwMode, dwOptions, dwContext;
        int n10, n17, n18, n29, n30, n33, n34, n35, n8b;
    } const aCases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
        {1, 4, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1},
        {3, 8, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0},
        {2, 16, 2, 0, 1, 0, 0, 1, 0, 0, 0, 0},
        {0, 31, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1},
    };
    for (const auto &c : aCases) {
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, c.dwMode, c.dwOptions);
        // Attach carries only the mode and the options, so the declaration context is set on the
        // session by hand.
        session.nDeclarationContext = c.dwContext;
        SCOPED_TRACE(testing::Message() << "mode " << c.dwMode << " options " << c.dwOptions);
        EXPECT_EQ(session.IsAnsiStringMode(), c.n10);
        EXPECT_EQ(session.IsDeclaringMembers(), c.n17);
        EXPECT_EQ(session.IsDeclaringComposite(), c.n18);
        EXPECT_EQ(session.KeepsDebugRecords(), c.n29);
        EXPECT_EQ(session.UsesLocalArrays(), c.n30);
        EXPECT_EQ(session.IsWatchMode(), c.n33);
        EXPECT_EQ(session.IsWatchMode3(), c.n34);
        EXPECT_EQ(session.IsProcedureMode(), c.n35);
        // The resolution interface is asked the same question as the session and must agree with
        // it: n8b equals n10 in every row.
        EXPECT_EQ(session.Resolution()->ResolutionIsAnsiStringMode(), c.n8b);
    }
    /* The fixed answers. */
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    EXPECT_EQ(session.AnswerOne5(), 1);
    EXPECT_EQ(session.AnswerZero11(), 0);
    EXPECT_EQ(session.DeclareEnumeration(nullptr), 0);
    EXPECT_EQ(session.DeclareCombination(nullptr), 0);
    EXPECT_EQ(session.AnswerOne27(), 1);
    EXPECT_EQ(session.AnswerOne32(), 1);
    IXResolutionInterface *pResolution = session.Resolution();
    EXPECT_EQ(pResolution->ResolutionSlot5(), 0);
    EXPECT_EQ(pResolution->AcceptsUnitVariables(), 1);
    CXIdentifierKey typeName(u"S");
    EXPECT_EQ(pResolution->IsTypeName(&typeName), 0);
    // Checked once for all the fixed answers above: none of them may fail the unit, report a
    // message or write a byte.
    EXPECT_FALSE(session.bUnitFailed());
    EXPECT_TRUE(Numbers().empty());
    EXPECT_EQ(gpCodeBuffer->nUsed, 0u);
}

/* The typing slots (12, 25, 26 and the resolution interface's 1) are written: on a node that
 * has no typing rule they answer nothing and leave the unit whole. */
TEST_F(DynamicSessionTest, TypingSlotsAnswerNothingForANodeWithoutARule)
{
    CXStatementTree tree;
    CNod *pNode = tree.Token(264);
    using Probe = int (*)(CXDynamicCompileSession &, CNod *);
    // Each probe starts its outputs at 7 and returns 1 if the slot answers, otherwise the sum of
    // the outputs it watches. A result of 0 therefore needs both a refusal and cleared outputs;
    // one left at 7 would show.
    const Probe aProbes[] = {
        [](CXDynamicCompileSession &s, CNod *p) { CXTypeDesc d{0, 0}; WORD w = 7; return s.ConstantElementType(p, &d, &w) ? 1 : int(w + d.wKind); },
        [](CXDynamicCompileSession &s, CNod *p) { CXTypeDesc d{0, 0}; WORD w = 7; DWORD k = 7; return s.TypePathElement(p, &d, &w, &k, 0) ? 1 : int(k); },
        [](CXDynamicCompileSession &s, CNod *p) { WORD w = 7; DWORD k = 7; return s.EvaluateExpression(p, nullptr, &w, &k, 0) ? 1 : int(w + k); },
        [](CXDynamicCompileSession &s, CNod *p) { WORD w = 7; DWORD k = 7; return s.Resolution()->EvaluateForResolution(p, nullptr, &w, &k, 0) ? 1 : int(w + k); },
    };
    for (size_t i = 0; i < sizeof(aProbes) / sizeof(aProbes[0]); ++i) {
        // A session for each probe keeps a failure flag set by one slot from being blamed on the
        // next.
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        EXPECT_EQ(aProbes[i](session, pNode), 0) << "probe " << i;
        EXPECT_FALSE(session.bUnitFailed()) << "probe " << i;
        EXPECT_EQ(gpCodeBuffer->nUsed, 0u) << "probe " << i;
    }
    EXPECT_TRUE(Numbers().empty());
}

// A call to a known host function always takes 17 bytes here, whatever its argument list; an
// unknown name is reported and leaves a run-time error of 10 bytes in place of the call.
TEST_F(DynamicSessionTest, HostFunctionCallsAndUnknownNames)
{
    ASSERT_TRUE(m_Host.AddHostName(u"Tracer", HOST_NAME_FUNCTION));
    CXStatementTree tree;
    const CLeaf *pWhere = tree.Leaf(400, 2);
    {
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        session.EmitHostFunctionCall(tree.Token(0, 2, u"Tracer"), nullptr, pWhere);
        // Bytes 2 to 5 are the argument count, low byte first: 0 here, and 1 in the block that
        // passes one argument.
        const std::vector<BYTE> expected = {0x0B, 0xA3, 0, 0, 0, 0, 0xE1, 0x25, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(Code(), expected);
        /* The operand's pool entry holds the name. */
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(gpConstantPool->pData + 8)), u"Tracer");
        EXPECT_TRUE(Numbers().empty());
        EXPECT_FALSE(session.bUnitFailed());
    }
    {
        /* An empty argument list is no argument. */
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        // A node without children must give the same length as the null list above.
        session.EmitHostFunctionCall(tree.Token(0, 2, u"Tracer"), tree.Node(), pWhere);
        EXPECT_EQ(gpCodeBuffer->nUsed, 17u);
    }
    {
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        /* Arguments go into the frame and are counted (this bare token compiles to nothing). */
        session.EmitHostFunctionCall(tree.Token(0, 2, u"Tracer"), tree.Node(tree.Token(401)), pWhere);
        EXPECT_FALSE(session.bUnitFailed());
        const std::vector<BYTE> code = Code();
        ASSERT_EQ(code.size(), 17u);
        // Only the first nine bytes are compared, enough to cover the count, now 1, and the three
        // bytes that follow it.
        EXPECT_EQ(std::vector<BYTE>(code.begin(), code.begin() + 9),
                  (std::vector<BYTE>{0x0B, 0xA3, 1, 0, 0, 0, 0xE1, 0x25, 0x00}));
    }
    // A host that does not know the name and no host at all must end alike. The cast gives the
    // null entry the same type as the first, which the braced list needs.
    for (IXHostFunctionTable *pHost : {HostContext(), static_cast<IXHostFunctionTable *>(nullptr)}) {
        m_pFactory->Clear();
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        session.pHostContext = pHost;
        session.EmitHostFunctionCall(tree.Token(0, 2, u"Absente"), nullptr, pWhere);
        EXPECT_EQ(Numbers(), std::vector<DWORD>{103});
        /* Only the run-time error: 07 22 and the message's text. */
        const std::vector<BYTE> code = Code();
        // A fatal check, because the bytes are indexed right after it.
        ASSERT_EQ(code.size(), 10u);
        EXPECT_EQ(code[0], 0x07);
        EXPECT_EQ(code[1], 0x22);
        STMessagePosition position{};
        m_pFactory->MessageAt(0)->GetPosition(&position);
        EXPECT_EQ(position.nStartLine, 2);
    }
}

// Bit 0 of the options refuses family 7 whatever the number; bit 1 refuses only number 9 of family
// 0, so 8 passes and so does number 9 of family 1. Options 3 apply both rules, and option 4
// refuses nothing.
TEST_F(DynamicSessionTest, HostRoutinesRefusedByTheOptions)
{
    struct {
        DWORD dwOptions;
        BYTE bFamily;
        DWORD dwNumber;
        bool bRefused;
    } const aCases[] = {
        {1, 7, 0, true},   {1, 7, 9, true},   {1, 0, 9, false}, {2, 0, 9, true},
        {2, 0, 8, false},  {2, 7, 9, false},  {3, 0, 9, true},  {3, 7, 1, true},
        {0, 7, 9, false},  {0, 0, 9, false},  {4, 7, 9, false}, {2, 1, 9, false},
    };
    CXStatementTree tree;
    for (const auto &c : aCases) {
        m_pFactory->Clear();
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, c.dwOptions);
        SCOPED_TRACE(testing::Message() << "options " << c.dwOptions << " family " << int(c.bFamily) << " number "
                                        << c.dwNumber);
        // The answer is 0 whether the routine is refused or not, so the message is the only sign
        // of a refusal.
        EXPECT_EQ(session.CheckHostRoutine(u"Imprimer", c.bFamily, c.dwNumber, 0, tree.Leaf(0, 4)), 0);
        if (c.bRefused) {
            ASSERT_EQ(Numbers(), std::vector<DWORD>{816});
            EXPECT_EQ(Text(m_pFactory->FirstErrorText()), u"La fonction Imprimer n'est pas disponible en QRV.");
        } else {
            EXPECT_TRUE(Numbers().empty());
        }
        EXPECT_EQ(gpCodeBuffer->nUsed, 0u) << "the refusal compiles nothing";
    }
}

// Some refusals only report, others also compile the error into the unit. Message 103 does either:
// reported here for an unknown type it leaves no code, while for an absent host function it leaves
// 10 bytes.
TEST_F(DynamicSessionTest, RefusingMessagesAndWhereTheyLeaveCode)
{
    CXStatementTree tree;
    {
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        EXPECT_EQ(session.RejectClassDeclaration(tree.Leaf(0, 1)), 1);
        session.ReportUnknownType(u"Bidule", tree.Leaf(0, 1));
        // The messages are expected in the order they were raised, so the two calls above cannot
        // be swapped.
        EXPECT_EQ(Numbers(), (std::vector<DWORD>{1045, 103}));
        EXPECT_EQ(gpCodeBuffer->nUsed, 0u);
    }
    m_pFactory->Clear();
    {
        /* 102 at the leaf of the statement's kind node, compiled in as a run-time error. */
        CXDynamicCompileSession session(&m_Context, nullptr);
        Attach(&session, 0, 0);
        session.RejectConstantDeclaration(tree.Statement(366, 5));
        ASSERT_EQ(Numbers(), std::vector<DWORD>{102});
        STMessagePosition position{};
        m_pFactory->MessageAt(0)->GetPosition(&position);
        // The line is the 5 given to the statement, which shows that the position is taken from
        // the tree.
        EXPECT_EQ(position.nStartLine, 5);
        const std::vector<BYTE> code = Code();
        ASSERT_EQ(code.size(), 10u);
        EXPECT_EQ(code[0], 0x07);
        EXPECT_EQ(code[1], 0x22);
        // The message is recorded and the error compiled in, yet the unit is not marked as failed.
        EXPECT_FALSE(session.bUnitFailed());
    }
}

} // namespace
