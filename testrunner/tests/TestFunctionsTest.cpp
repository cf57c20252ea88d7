/*
 * The language functions of the test component called as the machine calls them (handler rows,
 * argument forms, the call's context and error), the texts that stand for values in the
 * results, the comparison of version texts, and the data-set rows a test adds in its start
 * event with the parameters its body reads and checks.
 */
#include "CallFixtures.h"
#include "RunnerFixture.h"
#include "TestFunctions.h"
#include "VmCalc.h"
#include "windows.h"

namespace {

// Calls the component's language functions through the handler table and checks what they leave
// behind: queued answers, the result value, errors on the call, and elements in the results
// document. Call picks a handler by row number, and OpenResults gives the current runner a
// document outside a run. The data-set tests start a whole run instead and do their work in the
// context's onBlock callback, first in the start event, then in each body. Tests that stop and
// create a runner must fetch the runner pointer again before using it, and a document is closed
// before it is read.
class TestFunctionsTest : public RunnerFixture {
protected:
    void SetUp() override
    {
        // The base comes first, because the bindings and the message texts below need its machine.
        RunnerFixture::SetUp();
        /* Numbers become texts, and values compare, through the machine's entries. */
        ASSERT_TRUE(bBindVmConversion(Vm().hVM, 2, 2, FALSE));
        ASSERT_TRUE(bBindVmCalculation(Vm().hVM, 2, 2));
        // Made-up texts that name their number, so an expected string shows which message was
        // used. The places %1 to %3 let the tests see the inserted values and their order.
        const struct {
            DWORD id;
            const char16_t *text;
        } texts[] = {
            {25223, u"VRAI"}, {25209, u"FAUX"}, {25206, u"EOT"}, {25208, u"ESC"}, {25220, u"CRLF"},
            {25221, u"TAB"}, {5341, u"m5341"}, {5339, u"m5339 %1|%2|%3"}, {5117, u"m5117"},
            {5184, u"m5184"}, {5333, u"m5333"}, {5394, u"m5394"}, {5932, u"m5932 %1"}, {5933, u"m5933"},
        };
        for (const auto &t : texts)
            Vm().SetMessageText(t.id, t.text);
    }

    void TearDown() override
    {
        // Undone before the base takes down the machine that the conversion was bound to.
        UnbindVmConversion();
        RunnerFixture::TearDown();
    }

    // The row number indexes the handler table directly, so a reordered table changes what these
    // tests call. The result may be left out for functions whose value is not checked.
    static int Call(size_t nRow, IXLanguageCall *pCall, Args &args, STVmValue *pResult = nullptr)
    {
        return pTestHandlerRows()[nRow].pfnHandler(pResult, pCall, args.Pointers());
    }

    /* A results file of its own for a test that writes outside a run. */
    void OpenResults()
    {
        // A directory that is already there is accepted, since the loops below come here once per
        // case with the same names.
        ASSERT_TRUE(CreateDirectoryW(Dev(u"res").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(CreateDirectoryW(Dev(u"res\\F").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(runner->OpenResultFile(Dev(u"res\\F\\F.kxres").c_str()));
    }
};

std::string Text(CXVmValue v)
{
    CXWideBuffer text;
    const int n = ValueToResultText(&v, text);
    CXVmValue::Clear(&v);
    return n ? Narrow(text.Text()) : "<none>";
}

TEST_F(TestFunctionsTest, ValuesAreShownAsTheirResultTexts)
{
    CXVmValue yes, no;
    CXVmValue::Init(&yes);
    CXVmValue::Init(&no);
    CXVmValue::SetBoolean(&yes, 1);
    CXVmValue::SetBoolean(&no, 0);
    // Longer than the 100 characters that are shown; the quotes are added around the cut text and
    // make 102.
    const std::u16string printable120(120, u'x');
    const uint8_t latin[] = {0x41, 0xE9};
    struct Case {
        const char *name;
        CXVmValue value;
        std::string expected;
    } cases[] = {
        {"true", yes, "VRAI"},
        {"false", no, "FAUX"},
        {"null integer", MakeInt(5, true), "Null"},
        {"integer", MakeInt(42), "42"},
        {"text", MakeText(u"abc"), "\"abc\""},
        {"120 printable characters", MakeText(printable120), "\"" + std::string(100, 'x') + "\""},
        {"controls", MakeText(u"a\tb\r\nc\x1B" u"d\x04" u"e"), "\"a<TAB>b<CRLF>c<ESC>d<EOT>e\""},
        {"CR alone", MakeText(u"\rx"), "\"<>x\""},
        {"other control", MakeText(u"\x07"), "\"<7>\""},
        {"8-bit text", MakeBytes(VMTYPE_TEXT8, latin, 2), "\"A?\""},
        {"binary: shown, not quoted", MakeBytes(VMTYPE_BINARY, "a\tb", 3), "a<TAB>b"},
    };
    for (Case &c : cases)
        EXPECT_EQ(Text(c.value), c.expected) << c.name;

    /* The 8-bit text's second byte is é (code page 1252). */
    CXVmValue v = MakeBytes(VMTYPE_TEXT8, latin, 2);
    // Compared in wide characters, because Narrow turns the é into a question mark and would hide
    // a wrong code page.
    CXWideBuffer text;
    ASSERT_EQ(ValueToResultText(&v, text), 1);
    EXPECT_EQ(std::u16string(text.Text()), u"\"A\u00E9\"");
    CXVmValue::Clear(&v);

    /* Control names count toward the 100 characters; the cut comes before the quotes. */
    EXPECT_EQ(Text(MakeText(std::u16string(98, u'y') + u"\t")), "\"" + std::string(98, 'y') + "<T\"");

    /* A value the machine cannot convert has no text. */
    CXVmValue object;
    CXVmValue::Init(&object);
    // The type alone is set, with no object behind it; the type is enough for the conversion to
    // fail.
    CXVmValue::SetType(&object, VMTYPE_INTERFACE108, 0);
    EXPECT_EQ(Text(object), "<none>");
}

TEST_F(TestFunctionsTest, VersionTextsCompareByNumberPieces)
{
    // Pieces compare as numbers, so 10 is above 9, and a text with more pieces is above its own
    // beginning. Leading zeros count just when the numbers are equal: 17.01 is below 17.1, but
    // 17.01.2 is above 17.1.1 because 2 beats 1. Of several pieces that differ in zeros the first
    // decides, which puts 17.1.01 above 17.01.1.
    const struct {
        const char16_t *a, *b;
        int nSign;
    } cases[] = {
        {u"17.0.10.0", u"17.0.9.0", 1}, {u"18.0.10.0", u"18.0.10.0", 0}, {u"17.0", u"17.0.1.0", -1},
        {u"17.01", u"17.1", -1},        {u"17.1.01", u"17.01.1", 1},     {u"17.01.2", u"17.1.1", 1},
        {u"100", u"99", 1},             {u"17.0.1.0", u"18.0.0.0", -1},  {u"", u"", 0},
        {u"1.0", u"1", 1},              {u"007", u"7", -1},              {u"1a", u"1b", -1},
    };
    // The size of the answer is not part of the contract here, so it is reduced to -1, 0 or 1.
    auto sign = [](int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; };
    for (const auto &c : cases) {
        const std::u16string a(c.a), b(c.b);
        EXPECT_EQ(sign(CompareVersions(a.data(), int(a.size()), b.data(), int(b.size()))), c.nSign)
            << Narrow(c.a) << " vs " << Narrow(c.b);
        // A sort needs the swapped comparison to give the opposite sign, and equal texts to stay
        // at 0.
        EXPECT_EQ(sign(CompareVersions(b.data(), int(b.size()), a.data(), int(a.size()))), -c.nSign)
            << Narrow(c.b) << " vs " << Narrow(c.a) << " (swapped)";
    }
}

TEST_F(TestFunctionsTest, AnswerFunctionsQueueTheirMaskAndAnswer)
{
    // An empty argument means that the function takes none. Rows 5 and 6 tell zero from any other
    // number (5 gives 6, -3 gives 1), row 7 has answers for 0 and 1 and gives 2 for the other
    // numbers tried, and row 8 queues its argument unchanged.
    const struct {
        size_t nRow;
        std::optional<int> argument;
        int nMask, nAnswer;
    } cases[] = {
        {2, {}, 64, 1}, {3, {}, 16, 1}, {4, {}, 48, 1}, {5, 0, 4, 7},  {5, 5, 4, 6},   {6, 0, 1, 2},
        {6, -3, 1, 1},  {7, 0, 3, 7},   {7, 1, 3, 6},   {7, 2, 3, 2},  {7, -1, 3, 2},  {8, 9, -1, 9},
    };
    FakeCall call;
    for (const auto &c : cases) {
        Args args;
        if (c.argument)
            args.Int(*c.argument);
        EXPECT_EQ(Call(c.nRow, &call, args), 0);
        ASSERT_FALSE(runner->Answers().empty());
        // A call appends its answer at the end of the queue, so the newest one belongs to this
        // case; the size check after the loop shows that each call added exactly one.
        const STBoxAnswer &last = runner->Answers().back();
        EXPECT_EQ(last.nMask, c.nMask) << "row " << c.nRow;
        EXPECT_EQ(last.nAnswer, c.nAnswer) << "row " << c.nRow << " with " << c.argument.value_or(-99);
        EXPECT_EQ(last.pOwner, nullptr) << "no test was running";
    }
    EXPECT_EQ(runner->Answers().size(), std::size(cases));
    EXPECT_TRUE(call.errors.empty());
}

TEST_F(TestFunctionsTest, CheckConditionWritesWhatItsTextsSay)
{
    // The arguments come in the order condition, failure text, success text, leading text. A true
    // condition writes an Info element if there is something to say; a false one writes an Erreur
    // in each case here, with message 5341 when both of its texts are empty. The leading text and
    // the chosen text are joined by a space, which remains when just the leading one is missing ("
    // b") and goes when the chosen one is empty ("a").
    OpenResults();
    RecordingContext context(log);
    FakePosition position;
    position.pszLabel = u"Ici";
    position.dwLine = 7;
    context.SetPosition(position);
    FakeCall call(&context);
    const struct {
        size_t nRow; /* 11 to 14: one to four arguments */
        int bCondition;
        const char16_t *failure, *success, *leading;
        const char *expected; /* the element written, or "" */
    } cases[] = {
        {11, 1, nullptr, nullptr, nullptr, ""},
        {14, 1, u"", u"", u"", ""},
        {14, 1, u"f", u"b", u"a", "<Info>\r\n<Libelle>a b</Libelle>"},
        {13, 1, u"f", u"b", nullptr, "<Info>\r\n<Libelle> b</Libelle>"},
        {11, 0, nullptr, nullptr, nullptr, "<Erreur>\r\n<Libelle>m5341</Libelle>"},
        {14, 0, u"", u"s", u"", "<Erreur>\r\n<Libelle>m5341</Libelle>"},
        {14, 0, u"b", u"s", u"a", "<Erreur>\r\n<Libelle>a b</Libelle>"},
        {12, 0, u"b", nullptr, nullptr, "<Erreur>\r\n<Libelle> b</Libelle>"},
        {14, 0, u"", u"s", u"a", "<Erreur>\r\n<Libelle>a</Libelle>"},
    };
    for (const auto &c : cases) {
        // A new runner and document per case, so that an element found below cannot come from an
        // earlier case.
        CXTestRunner::Stop();
        CXTestRunner::Create();
        runner = CXTestRunner::Current();
        OpenResults();
        Args args;
        args.Int(c.bCondition);
        const char16_t *texts[] = {c.failure, c.success, c.leading};
        // Row 11 passes no text, row 13 the first two and row 14 all three.
        for (size_t i = 0; i + 11 < c.nRow; ++i)
            args.Text(texts[i] ? texts[i] : u"");
        STVmValue result{};
        // Neither 0 nor 1, so a handler that left the payload alone would fail the check.
        result.abPayload[0] = 0xAA;
        EXPECT_EQ(Call(c.nRow, &call, args, &result), 0);
        EXPECT_EQ(result.wType, VMTYPE_BOOLEAN);
        EXPECT_EQ(result.abPayload[0], c.bCondition ? 1 : 0);
        runner->Writer()->Close();
        const std::string doc = Document("F");
        const std::string label = "row " + std::to_string(c.nRow) + " " + std::to_string(c.bCondition) + " " +
                                  Narrow(c.leading) + "/" + Narrow(c.failure) + "/" + Narrow(c.success);
        if (!*c.expected) {
            EXPECT_EQ(doc.find("<Info>"), std::string::npos) << label << doc;
            EXPECT_EQ(doc.find("<Erreur>"), std::string::npos) << label << doc;
        } else {
            // The position must follow the label directly, which ties it to this element and not
            // to another one in the document.
            EXPECT_NE(doc.find(std::string(c.expected) + "\r\n<Position>\r\n<Libelle>Ici</Libelle>\r\n<Ligne>7</Ligne>"),
                      std::string::npos)
                << label << doc;
        }
    }
    // The context also offers other kinds of position; these functions must ask for the current
    // one.
    for (int nKind : context.PositionKinds())
        EXPECT_EQ(nKind, ZPOS_KIND_CURRENT);
}

TEST_F(TestFunctionsTest, WriteResultElementWritesTheNumberedElement)
{
    RecordingContext context(log);
    FakePosition current, alternate;
    // Different lines, so the document shows which position was asked for: 0x40000001 takes the
    // alternate one, 18, and the other two numbers the current one, 3.
    current.dwLine = 3;
    alternate.dwLine = 18;
    context.SetPosition(current);
    context.SetAlternate(alternate);
    FakeCall call(&context);
    const struct {
        int nNumber;
        const char *expected;
    } cases[] = {
        {0x40000001, "<Erreur>\r\n<Libelle>texte</Libelle>\r\n<Position>\r\n<Ligne>18</Ligne>\r\n</Position>\r\n</Erreur>"},
        {0, "<Info>\r\n<Libelle>texte</Libelle>\r\n<Position>\r\n<Ligne>3</Ligne>\r\n</Position>\r\n</Info>"},
        {424242, "<DOC>\r\n<Libelle>texte</Libelle>\r\n<Position>\r\n<Ligne>3</Ligne>\r\n</Position>\r\n</DOC>"},
    };
    for (const auto &c : cases) {
        CXTestRunner::Stop();
        CXTestRunner::Create();
        runner = CXTestRunner::Current();
        OpenResults();
        Args args;
        args.Int(c.nNumber).Text(u"texte");
        EXPECT_EQ(Call(1, &call, args), 0);
        runner->Writer()->Close();
        const std::string doc = Document("F");
        EXPECT_NE(doc.find(c.expected), std::string::npos) << c.nNumber << doc;
    }
    /* Without a results file nothing is written and nothing fails. */
    CXTestRunner::Stop();
    CXTestRunner::Create();
    runner = CXTestRunner::Current();
    Args args;
    args.Int(0).Text(u"x");
    EXPECT_EQ(Call(1, &call, args), 0);
    EXPECT_TRUE(call.errors.empty());
}

} // namespace

namespace {

/* Fills a value by its type: integers from the table, texts as "v<position>". */
void FillFrom(const std::vector<int> &numbers, int nPosition, CXVmValue *pValue)
{
    // Positions count from 1, so the table needs an entry for a text column too, which is then
    // ignored: {1, 0, 3} gives 1, "v2", 3. The text holds one digit, which limits it to nine
    // columns.
    if (pValue->nCode() == VMTYPE_TEXT) {
        const std::u16string text = u"v" + std::u16string(1, char16_t(u'0' + nPosition));
        pValue->pOps->SetFromData(pValue, text.data(), DWORD(text.size() * 2));
        return;
    }
    DWORD dw = DWORD(numbers.at(size_t(nPosition - 1)));
    pValue->pOps->SetFromNative(pValue, &dw);
}

// One test with the columns a (integer), b (text) and c (integer). Column c has 0 as its first
// word, which lets it be read as a parameter but not checked.
const ListShape kSetList = {
    "L", 0x10, 0, "", {{"G", 0x20, {{"T1", 0x31, 0, 0, {{"a", 1, 8}, {"b", 1, 16}, {"c", 0, 8}}}}}}, {}};

TEST_F(TestFunctionsTest, RowsAddedAtStartRunTheBodyOnceEachAndFeedTheParameters)
{
    Offer(kSetList);
    RecordingContext context(log);
    FakePosition position;
    position.dwLine = 40;
    context.SetPosition(position);
    FakeCall startCall(&context), bodyCall(&context);
    int nBody = 0;
    struct Seen {
        int nByIndex, nByName, nNameUnknown, nOutOfRange, nOtherDesignation, nChecked, nCheckedStored0;
        int nOutputRefuses, nSourceRefuses, nNullGiven, nNameCheck;
        uint32_t wordA, wordC;
        unsigned typeB, typeC;
    };
    std::vector<Seen> seen;
    // The run calls this for other blocks as well, so the identifier of T1 is tested first. The
    // start event adds two rows, and the body then runs once for each of them, with that row's
    // values behind the parameters.
    context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
        if (nId != 0x31)
            return;
        if (dwEvent == ZEVENT_TEST_START) {
            Args none;
            /* Row 1 whole; row 2 cut by a filler that refuses its second value. */
            startCall.fill = [](int n, CXVmValue *v) { FillFrom({1, 0, 3}, n, v); };
            Call(10, &startCall, none);
            startCall.fill = [](int n, CXVmValue *v) { FillFrom({4, 0, 6}, n, v); };
            // The second value is refused, so the third is not asked for. The row is kept all the
            // same with 4, an empty text and 0.
            startCall.refuseAt = 2;
            Call(10, &startCall, none);
            startCall.refuseAt = 0;
        } else if (dwEvent == ZEVENT_TEST_BODY) {
            ++nBody;
            CXRunCase *pTest = runner->CurrentTest();
            ASSERT_NE(pTest, nullptr);
            CXError error(&gstComponentDesc);
            Seen s{};
            FakeOutput a, b, c, unknown;
            // Requests count columns from 0, unlike the fill positions: 2 is column c and 3 lies
            // just past the end. "B" must find column b.
            FakeRequest byIndex(PARAM_BY_INDEX, 0), byName(PARAM_BY_NAME, 0, u"B"), third(PARAM_BY_INDEX, 2),
                nameless(PARAM_BY_NAME, 0, u"zz"), outside(PARAM_BY_INDEX, 3), other(3, 0);
            s.nByIndex = runner->GetParameter(pTest, &byIndex, &a, &error);
            s.nByName = runner->GetParameter(pTest, &byName, &b, &error);
            runner->GetParameter(pTest, &third, &c, &error);
            /* Through the test's parameter interface, as the machine asks it. */
            s.nNameUnknown = pTest->GetParameterSource()->GetParameter(&nameless, &unknown, &error) +
                             unknown.taken * 1000;
            s.nOutOfRange = runner->GetParameter(pTest, &outside, &unknown, &error);
            s.nOtherDesignation = runner->GetParameter(pTest, &other, &unknown, &error);
            // The value the check expects. Row 1 holds 1 in column a and differs, row 2 holds 4
            // and agrees; the answer is 0 for both, and the difference appears in the document
            // alone.
            FakeSource four(4);
            s.nChecked = runner->CheckParameter(pTest, &byIndex, &four, &context, &error);
            s.nCheckedStored0 = runner->CheckParameter(pTest, &third, &four, &context, &error);
            FakeOutput refusing;
            refusing.refuse = 1;
            s.nOutputRefuses = runner->GetParameter(pTest, &byIndex, &refusing, &error);
            FakeSource refusingSource(0, false, 1), nullSource(0, true);
            s.nSourceRefuses = runner->CheckParameter(pTest, &byIndex, &refusingSource, &context, &error);
            s.nNullGiven = runner->CheckParameter(pTest, &byIndex, &nullSource, &context, &error);
            s.nNameCheck = runner->CheckParameter(pTest, &byName, &four, &context, &error);
            // The words and types are copied out because the outputs end with this call, while the
            // checks come after the run.
            s.wordA = a.word;
            s.wordC = c.word;
            s.typeB = b.type;
            s.typeC = c.type;
            seen.push_back(s);
            /* Rows are added in the start event only. */
            Args none;
            // Must add nothing: a row accepted here could bring another body run and break the
            // count of two.
            Call(10, &bodyCall, none);
        }
    };
    CXError error(&gstComponentDesc);
    // The callback runs inside this call, so the records and fills checked below are complete once
    // it returns.
    ASSERT_EQ(runner->RunTests(u"L", &context, &error), 1);

    EXPECT_EQ(nBody, 2) << "one body per row";
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen &s : seen) {
        EXPECT_EQ(s.nByIndex, 0);
        EXPECT_EQ(s.nByName, 0);
        EXPECT_EQ(s.typeB, unsigned(VMTYPE_TEXT)) << "found by name without case";
        EXPECT_EQ(s.nNameUnknown, PARAM_NOT_HANDLED) << "an unknown name is not handled and hands nothing over";
        EXPECT_EQ(s.nOutOfRange, PARAM_NOT_HANDLED);
        EXPECT_EQ(s.nOtherDesignation, PARAM_NOT_HANDLED);
        EXPECT_EQ(s.nChecked, 0);
        EXPECT_EQ(s.nCheckedStored0, PARAM_NOT_HANDLED) << "a column whose first word is 0";
        EXPECT_EQ(s.typeC, unsigned(VMTYPE_INT32));
        EXPECT_EQ(s.nOutputRefuses, PARAM_REFUSED);
        EXPECT_EQ(s.nSourceRefuses, PARAM_REFUSED);
        EXPECT_EQ(s.nNullGiven, 0) << "a difference is reported, not answered";
        EXPECT_EQ(s.nNameCheck, PARAM_NOT_HANDLED) << "only index requests are checked";
    }
    EXPECT_EQ(seen[0].wordA, 1u);
    EXPECT_EQ(seen[0].wordC, 3u);
    EXPECT_EQ(seen[1].wordA, 4u);
    EXPECT_EQ(seen[1].wordC, 0u) << "the refused row has no third value: the column type's empty value";

    /* The fill stopped at the refusal, with the filler's error; the body's call was refused. */
    std::vector<std::pair<int, unsigned>> fills;
    for (const auto &f : startCall.fills)
        fills.push_back({f.nPosition, f.nType});
    // Three positions for the first row and two for the second, where the refusal at position 2
    // ended the filling.
    const std::vector<std::pair<int, unsigned>> expectedFills = {{1, 8}, {2, 16}, {3, 8}, {1, 8}, {2, 16}};
    EXPECT_EQ(fills, expectedFills);
    EXPECT_EQ(startCall.errors, std::vector<DWORD>{FakeCall::kRefusal});
    // One refusal from each of the two body runs.
    EXPECT_EQ(bodyCall.errors, (std::vector<DWORD>{540004, 540004}));
    EXPECT_TRUE(bodyCall.fills.empty());

    const std::string doc = Document("L");
    // The text value carries its own quotes, which the document writes as &quot;. The numbers have
    // none.
    const std::string first = "<Jeu>\r\n<Num>1</Num>\r\n<Param>1</Param>\r\n<Param>&quot;v2&quot;</Param>\r\n<Param>3</Param>";
    const std::string second = "<Jeu>\r\n<Num>2</Num>\r\n<Param>4</Param>\r\n<Param>&quot;&quot;</Param>\r\n<Param>0</Param>";
    const size_t at1 = doc.find(first), at2 = doc.find(second);
    ASSERT_NE(at1, std::string::npos) << doc;
    ASSERT_NE(at2, std::string::npos) << doc;
    EXPECT_LT(at1, at2);
    // Searching from the first row's start finds that row's own closing tag, so rows nested in
    // each other would fail.
    EXPECT_LT(doc.find("</Jeu>", at1), at2) << "each row's element ends before the next";
    /* Row 2 holds 4 where 4 was expected: equal, nothing written.  Row 1 holds 1. */
    EXPECT_NE(doc.find("<Erreur>\r\n<Libelle>m5339 a|1|4</Libelle>\r\n<Position>\r\n<Ligne>40</Ligne>"),
              std::string::npos)
        << doc;
    EXPECT_EQ(doc.find("m5339 a|4|4"), std::string::npos) << doc;
    /* A null side always differs. */
    EXPECT_NE(doc.find("<Libelle>m5339 a|1|Null</Libelle>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<Libelle>m5339 a|4|Null</Libelle>"), std::string::npos) << doc;
    // The differences written above leave the list's verdict at ok.
    EXPECT_EQ(Verdict("L"), "ok");
}

TEST_F(TestFunctionsTest, ATestWithoutRowsRunsOnceWithoutJeu)
{
    Offer(kSetList);
    RecordingContext context(log);
    int nBody = 0;
    std::vector<int> answers;
    context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
        if (nId != 0x31 || dwEvent != ZEVENT_TEST_BODY)
            return;
        ++nBody;
        CXRunCase *pTest = runner->CurrentTest();
        CXError error(&gstComponentDesc);
        FakeOutput out;
        FakeRequest byIndex(PARAM_BY_INDEX, 0), checked(PARAM_BY_INDEX, 0, u"", 1);
        FakeSource four(4);
        // A braced list is evaluated from left to right, so the error number is read after the
        // first request has set it and before the check can change it. The last entry shows that
        // neither request handed a value to the output.
        answers = {runner->GetParameter(pTest, &byIndex, &out, &error), int(error.GetErrorId()),
                   runner->CheckParameter(pTest, &byIndex, &four, &context, &error),
                   runner->GetParameter(pTest, &checked, &out, &error), out.taken};
    };
    CXError error(&gstComponentDesc);
    ASSERT_EQ(runner->RunTests(u"L", &context, &error), 1);
    EXPECT_EQ(nBody, 1);
    EXPECT_EQ(answers, (std::vector<int>{PARAM_REFUSED, 540006, PARAM_REFUSED, PARAM_NOT_HANDLED, 0}));
    EXPECT_EQ(Document("L").find("<Jeu>"), std::string::npos);
}

} // namespace

namespace {

TEST_F(TestFunctionsTest, ATestRunWithItsTargetOpensItOncePerRow)
{
    // The list has kind 2 and the target FEN, and T1 has 1 as its first flag, unlike the list used
    // above, where kind and flag are 0 and there is no target.
    Offer({"W", 0x10, 2, "FEN", {{"G", 0x20, {{"T1", 0x31, 1, 0, {{"a", 1, 8}}}}}}, {}});
    RecordingContext context(log);
    FakeCall call(&context);
    call.fill = [](int, CXVmValue *v) {
        DWORD dw = 5;
        v->pOps->SetFromNative(v, &dw);
    };
    context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
        // The rows come from the start event alone, so three calls here must give three runs,
        // numbered from 1.
        if (nId == 0x31 && dwEvent == ZEVENT_TEST_START)
            for (int i = 0; i < 3; ++i) {
                Args none;
                Call(10, &call, none);
            }
    };
    CXError error(&gstComponentDesc);
    ASSERT_EQ(runner->RunTests(u"W", &context, &error), 1);
    EXPECT_EQ(Count("call 1.1 n=1 mode=3"), 3u) << "the target opens for each of the three rows";
    const std::string doc = Document("W");
    for (const char *num : {"<Num>1</Num>", "<Num>2</Num>", "<Num>3</Num>"})
        EXPECT_NE(doc.find(num), std::string::npos) << doc;
    EXPECT_EQ(Verdict("W"), "ok");
}

} // namespace
