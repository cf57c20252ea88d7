/*
 * The test runner driven through its C++ interface with the stand-in machine bound in-process:
 * scripted runs on small fixture lists read back from the Zezad context's call log and from the
 * results document, the answers it gives during a run, the events that only answer a question,
 * and the places a results file may land.
 */
#include "BinaryBuffer.h"
#include "RunnerFixture.h"

#include "XmlWriter.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

class TestRunnerTest : public RunnerFixture {};

// T2 carries a third value, the flag A mark, so a direct run enters T1 and leaves T2 out. Tests
// that use this list therefore look for T1 in the document, and one of them checks that T2 is
// absent.
const ListShape kBasic = {"L", 0x10, 0, "FEN", {{"G", 0x20, {{"T1", 0x31}, {"T2", 0x32, 1}}}}, {}};

std::string Message(const CXError &error) { return Narrow(error.GetMessageText()); }

TEST_F(TestRunnerTest, FirstEventsAnswerTheirNumbersAndTheRestTheirObject)
{
    IXTestRunnerEvents *p = runner;
    EXPECT_EQ(p->GetKind(), 3);
    EXPECT_EQ(p->IsAvailable(), 1);
    EXPECT_EQ(p->GetComponent(), 54);
    // 99 is a marker: the prompt event has to answer 0 and leave the caller's value alone, so a 0
    // written into it would show.
    INT_PTR value = 99;
    EXPECT_EQ(p->AnswerPrompt(u"Question", &value), 0);
    EXPECT_EQ(value, 99);
    for (IXTestRunnerEvents *pAnswer : {p->Unused3(), p->Unused4(), p->Unused5(), p->Unused12(), p->Unused13(),
                                        p->Unused16(), p->Unused19(), p->Unused20(), p->Unused21(), p->Unused23(),
                                        p->Unused29()})
        EXPECT_EQ(pAnswer, p);
}

TEST_F(TestRunnerTest, ProxyOneAnswersTheRunnerWithAReferenceEachTime)
{
    // The count is taken before the queries and compared by difference, so the test does not
    // depend on how many references the fixture or the component holds. Two queries take it from n
    // to n + 2, and the two releases below, made through different interfaces, bring it back to n.
    const LONG nBefore = runner->RefCount();
    // The last two arguments differ between the calls, yet both must give the same object. Each
    // answer carries a reference that the caller has to release.
    void *pFirst = pTestQueryProxy(PROXY_TEST_RUNNER, 1, 2);
    void *pSecond = pTestQueryProxy(PROXY_TEST_RUNNER, 3, 4);
    EXPECT_EQ(pFirst, static_cast<IXTestRunnerEvents *>(runner));
    EXPECT_EQ(pSecond, pFirst);
    EXPECT_EQ(runner->RefCount(), nBefore + 2);
    /* A second start keeps the runner and its count. */
    CXTestRunner::Create();
    EXPECT_EQ(CXTestRunner::Current(), runner);
    EXPECT_EQ(runner->RefCount(), nBefore + 2);
    /* The second interface shares the count; destroy refuses while references remain. */
    IXTestRunnerLife *pLife = runner;
    EXPECT_EQ(pLife->Destroy(), 0);
    static_cast<IXTestRunnerEvents *>(pFirst)->Release();
    pLife->Release();
    EXPECT_EQ(runner->RefCount(), nBefore);
    /* The component's release is the last: the runner goes (checked again in TearDown). */
    CXTestRunner::Stop();
    EXPECT_EQ(CXTestRunner::Current(), nullptr);
    EXPECT_EQ(pTestQueryProxy(PROXY_TEST_RUNNER, 0, 0), nullptr);
}

TEST_F(TestRunnerTest, ADirectRunEntersRunsAndLeavesInOrder)
{
    Offer(kBasic);
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    ASSERT_EQ(runner->RunTests(u"L", &context, &error), 1) << Message(error);
    // In the frames an object shows as its id with 1000 added in hex, so T1 (31) is 1031. The
    // frame grows from the list to the group to the test, and each one is popped after its block.
    // The group's and the list's end blocks run with the shorter frames again, before their leave
    // lines, so code in an end block still sees its own object on the frame.
    const std::vector<std::string> expected = {
        "enter list 10",    "frame 10 1010",          "block 10 1d0000 last=0", "pop",
        "enter group 20",   "frame 10 1010 1020",     "block 20 1d0000 last=0", "pop",
        "enter test 31",    "current 31",             "frame 10 1010 1020 1031", "block 31 1d000b last=1",
        "pop",              "frame 10 1010 1020 1031", "block 31 1d000c last=1", "pop",
        "frame 10 1010 1020 1031", "block 31 1d000d last=1", "pop", "restore 77",
        "frame 10 1010 1020", "block 20 1d0002 last=0", "pop", "leave group 20 1020",
        "frame 10 1010",    "block 10 1d0002 last=0", "pop", "leave list 10 1010",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(PilotCalls(), 4) << "before each of T1's three events and once as it finishes";
    EXPECT_EQ(context.refs, 0) << "every hold of the context was given back";

    const std::string doc = Document("L");
    const size_t at = doc.find("<Test>");
    ASSERT_NE(at, std::string::npos) << doc;
    const std::vector<std::string> order = {"<Tic>", "<Nom>T1</Nom>", "<NomGroupe>G</NomGroupe>",
                                            "<NomListe>L</NomListe>", "<Tac>", "</Test>", "</DOC>"};
    // The search restarts at the place of the piece just found, not after it. The listed pieces
    // must therefore differ from one another, or two equal ones would match the same text.
    size_t pos = at;
    for (const std::string &piece : order) {
        const size_t next = doc.find(piece, pos);
        ASSERT_NE(next, std::string::npos) << piece << " after " << pos << " in " << doc;
        pos = next;
    }
    EXPECT_EQ(doc.find("T2"), std::string::npos);
}

TEST_F(TestRunnerTest, AMissingPilotModuleOrExportChangesNothingElse)
{
    Offer(kBasic);
    std::vector<std::string> reference;
    // The full module has to come first: its log becomes the reference that the other two passes
    // are compared with. The pilot count is per pass, 4 for the full module and 0 for the others,
    // so calls from an earlier pass must not carry over.
    for (int nMode : {PILOT_MODULE_FULL, PILOT_MODULE_VARIANT, PILOT_MODULE_NONE}) {
        Data().SetPilotModule(nMode);
        PilotCalls(TRUE);
        log.clear();
        RecordingContext context(log);
        CXError error(&gstComponentDesc);
        EXPECT_EQ(runner->RunTests(u"L", &context, &error), 1) << nMode;
        if (nMode == PILOT_MODULE_FULL)
            reference = log;
        else
            EXPECT_EQ(log, reference) << nMode;
        EXPECT_EQ(PilotCalls(), nMode == PILOT_MODULE_FULL ? 4 : 0) << nMode;
    }
}

TEST_F(TestRunnerTest, EmptyBlockNamesAreRefusedAndTheCursorEndsWhereTheLengthSays)
{
    Offer(kBasic);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        DWORD dwStart;
        DWORD dwCursor;
        bool bLoads;
    };
    // Builds a length word, an optional name and filler bytes. A null name adds nothing, an empty
    // name adds a single zero byte, and any other name goes through the framed string writer. The
    // length is written as given and not checked against the bytes, which lets the table ask for
    // lengths that are too long or too short.
    auto block = [](uint32_t length, const char *pszName, size_t nTail) {
        ChunkWriter w;
        w.U32(length);
        if (pszName && *pszName)
            w.Str(pszName);
        else if (pszName)
            w.bytes.push_back(0); /* the empty string as the buffer's writer writes it */
        for (size_t i = 0; i < nTail; ++i)
            w.bytes.push_back(0xEE);
        return w.bytes;
    };
    const std::vector<uint8_t> good = block(4 + 14 + 3, "L", 3); /* a framed "L" is 14 bytes */
    // The cursor column follows from the sizes. The good block ends at 4 + 14 + 3 = 21. A length
    // of 500 over 18 bytes of data stops at 18. An empty name gives 4 + 1 + 2 = 7. A length of 1,
    // smaller than its own four-byte word, still moves past that word to 4. A stream that starts
    // at its end stays at 21. The cursor moves this way whether or not the list loads, so a caller
    // can go on after a refused block.
    const Case cases[] = {
        {"named list", good, 0, 21, true},
        {"length beyond the data", block(500, "L", 0), 0, 18, true},
        {"empty name", block(4 + 1 + 2, "", 2), 0, 7, false},
        {"no name at all", block(4, nullptr, 0), 0, 4, false},
        {"length below its own word", block(1, "L", 0), 0, 4, false},
        {"cursor at the end", good, 21, 21, false},
    };
    for (const Case &c : cases) {
        STTestByteStream stream = {c.bytes.data(), DWORD(c.bytes.size()), c.dwStart};
        CXError error(&gstComponentDesc);
        void *pList = runner->LoadListFromBlock(&stream, &error);
        EXPECT_EQ(pList != nullptr, c.bLoads) << c.name;
        EXPECT_EQ(stream.dwCursor, c.dwCursor) << c.name;
        // A refusal answers null and also fills the error with id 540000 and message 4983, the
        // same for an empty name, a missing name, a short length and an exhausted stream.
        if (!c.bLoads) {
            EXPECT_EQ(error.GetErrorId(), 540000u) << c.name;
            EXPECT_NE(Message(error).find("m4983"), std::string::npos) << c.name << ": " << Message(error);
        }
    }
    // The two rows that load leave their lists with the runner, and the four refused ones leave
    // nothing behind.
    EXPECT_EQ(runner->ListCount(), 2u) << "kept lists";
}

TEST_F(TestRunnerTest, VmDataIsMadeOnceAndAskedWithTheNamesAndOption)
{
    Offer(kBasic);
    CXError error(&gstComponentDesc);
    // The same block is asked for once by designation and once by file name. The last argument is
    // TRUE for the file name, and the request log below shows it as option 1024 instead of 0. Both
    // calls pass FALSE for the argument before it, and the test then deletes the two lists itself.
    CXRunList *pByName = runner->LoadVmData(u"L", nullptr, &error, FALSE, FALSE);
    CXRunList *pByFile = runner->LoadVmData(nullptr, u"L", &error, FALSE, TRUE);
    ASSERT_NE(pByName, nullptr);
    ASSERT_NE(pByFile, nullptr);
    EXPECT_EQ(Narrow(pByFile->m_target.Text()), "FEN");
    delete pByName;
    delete pByFile;

    // The log is copied into a buffer of 64 entries, which is then cut to the number of entries
    // the machine reports. Other objects may come from the same factory, so the loop keeps only
    // the entries named VMData.
    std::vector<STVmFactoryCall> factory(64);
    factory.resize(size_t(Vm().GetFactoryLog(factory.data(), int(factory.size()))));
    int nMade = 0;
    for (const STVmFactoryCall &call : factory) {
        if (Narrow(call.szName) != "VMData")
            continue;
        ++nMade;
        EXPECT_EQ(call.nSlot, 14);
        EXPECT_EQ(call.dwClass, 1u);
        EXPECT_EQ(call.dwModule, 0u);
        EXPECT_EQ(call.dwVersion, 21u);
        EXPECT_EQ(call.dwFourth, 1u);
        // 54 is the number the runner gives as its component, so the object is requested in the
        // runner's own name.
        EXPECT_EQ(call.dwCallerModule, 54u);
    }
    // Two loads and one creation: the object made for the first load has to serve the second.
    EXPECT_EQ(nMade, 1);

    std::vector<STVmDataCall> asked(8);
    asked.resize(size_t(Data().GetVmDataLog(asked.data(), int(asked.size()))));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].bDesignation);
    EXPECT_FALSE(asked[0].bFileName);
    EXPECT_EQ(Narrow(asked[0].szDesignation), "L");
    EXPECT_EQ(asked[0].dwRequest, 17u);
    EXPECT_EQ(asked[0].dwOption, 0u);
    EXPECT_FALSE(asked[1].bDesignation);
    EXPECT_EQ(Narrow(asked[1].szFileName), "L");
    EXPECT_EQ(asked[1].dwOption, 1024u);
}

TEST_F(TestRunnerTest, AVmDataErrorIsCopiedAndTheRunAnswersZero)
{
    Data().SetTestDataError(u"Liste inconnue", u"Detail de VMData", 1234, 3);
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    // The loader is called directly first, to check that id, state, message and details are all
    // carried over from the object's error. The run below gets an error object of its own, so its
    // 1234 cannot be left over from this call.
    EXPECT_EQ(runner->LoadVmData(u"Absent", nullptr, &error, TRUE, FALSE), nullptr);
    EXPECT_EQ(error.GetErrorId(), 1234u);
    EXPECT_EQ(error.GetState(), 3u);
    EXPECT_NE(Message(error).find("Liste inconnue"), std::string::npos);
    EXPECT_NE(Narrow(error.GetDetailsText()).find("Detail de VMData"), std::string::npos);

    CXError runError(&gstComponentDesc);
    EXPECT_EQ(runner->RunTests(u"Absent", &context, &runError), 0);
    EXPECT_EQ(runError.GetErrorId(), 1234u);
    EXPECT_TRUE(log.empty());
}

TEST_F(TestRunnerTest, ABlockTheLoaderRefusesIsNeverRun)
{
    std::vector<uint8_t> bytes = ListBlock(kBasic);
    bytes.resize(bytes.size() - 9); /* cut inside the last test's record */
    // The block is registered under the same name for both ways of asking. It is found, so what is
    // tested is the loader refusing its content and not a failed lookup.
    Data().AddTestBlock(u"Cut", u"Cut", bytes.data(), DWORD(bytes.size()));
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    EXPECT_EQ(runner->LoadVmData(u"Cut", nullptr, &error, TRUE, FALSE), nullptr);
    EXPECT_EQ(error.GetErrorId(), 540000u);
    EXPECT_NE(Narrow(error.GetDetailsText()).find("Cut"), std::string::npos) << Narrow(error.GetDetailsText());
    // The list was partly read before the cut was met, and it must not stay among the kept lists,
    // where a later run could pick it up.
    EXPECT_EQ(runner->ListCount(), 0u);

    CXError runError(&gstComponentDesc);
    EXPECT_EQ(runner->RunTests(u"Cut", &context, &runError), 0);
    // The message after the check is built only when the check fails, that is when the log has an
    // entry, so front() is not reached on an empty log.
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(TestRunnerTest, SelectionRunsWhatItsLinesName)
{
    const ListShape shape = {"Sel", 0x10, 0, "FEN",
                           {{"G", 0x20, {{"T1", 0x31}, {"T2", 0x32}, {"T3", 0x33}}},
                            {"H", 0x40, {{"U1", 0x41}, {"U2", 0x42}}},
                            {"K", 0x50, {{"V1", 0x51}}}},
                           {}};
    Offer(shape);
    struct Case {
        const char16_t *selection;
        std::vector<std::string> tests;
    };
    // A line with a dot names one test, a line without a dot names a whole group, and case does
    // not matter. "G.T2" and "H" together run 32, 41 and 42. An empty selection runs the whole
    // list. Lines whose group or test does not exist are passed over, so in the third row only "k"
    // counts and runs 51.
    const Case cases[] = {
        {u"G.T2\r\nH", {"31:no", "32", "33:no", "41", "42", "51:no"}},
        {u"", {"31", "32", "33", "41", "42", "51"}},
        {u"Nothing\r\nG.None\r\nX.T1\r\nk", {"31:no", "32:no", "33:no", "41:no", "42:no", "51"}},
        {u"g.t3", {"31:no", "32:no", "33", "41:no", "51:no"}},
    };
    for (const Case &c : cases) {
        Record(RUN_MODE_DEFAULT, c.selection);
        log.clear();
        RecordingContext context(log);
        CXError error(&gstComponentDesc);
        ASSERT_EQ(runner->RunTests(u"Sel", &context, &error), 1);
        for (const std::string &test : c.tests) {
            // An expectation longer than three characters carries the ":no" mark and means that
            // the test must not be entered. The first two characters are the id, so this notation
            // needs two-digit ids.
            const bool bNo = test.size() > 3;
            const std::string line = "enter test " + test.substr(0, 2);
            EXPECT_EQ(Count(line), bNo ? 0u : 1u) << Narrow(c.selection) << " " << test;
        }
    }
}

/* Tests named alike but for case in one group: a line naming them selects the last of them,
 * as the group's find answers, and only that one. */
TEST_F(TestRunnerTest, ASelectionLineNamingTestsAlikeSelectsTheLastOfThem)
{
    Offer({"Alike", 0x10, 0, "FEN", {{"G", 0x20, {{"T", 0x31}, {"U", 0x32}, {"t", 0x33}, {"V", 0x34}}}}, {}});
    // "g.T" fits both T (31) and t (33), and 33 is the one that runs. "G.v" names V alone, so U
    // stays out although it lies between two selected tests.
    Record(RUN_MODE_DEFAULT, u"g.T\r\nG.v");
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    ASSERT_EQ(runner->RunTests(u"Alike", &context, &error), 1);
    EXPECT_EQ(Count("enter test 31"), 0u);
    EXPECT_EQ(Count("enter test 32"), 0u);
    EXPECT_EQ(Count("enter test 33"), 1u);
    EXPECT_EQ(Count("enter test 34"), 1u);
}

/* A selection naming each of 2,000 tests (200 groups of ten) one by one, last test first, some
 * lines in another case, as a test tool hands the tests it chose: every test runs once, and the
 * run compares each line's names with a few of the list's through the text service rather than
 * with every group before it (some 200,000 comparisons, which fill the machine's log of 65,536
 * calls). */
TEST_F(TestRunnerTest, ASelectionOfEveryTestOfALargeListFindsEachInAFewComparisons)
{
    // The ids are kept in separate ranges so that a log line points to one object: the list is 10,
    // the groups run from 100 to 1c7 and the tests from 10000 to 107cf, all in hex.
    ListShape shape = {"Grande", 0x10, 0, "FEN", {}, {}};
    std::u16string selection;
    for (uint64_t g = 0; g < 200; ++g) {
        std::vector<CaseShape> tests;
        for (uint64_t t = 0; t < 10; ++t)
            tests.emplace_back("Cas" + std::to_string(g * 10 + t), 0x10000 + g * 10 + t);
        shape.groups.emplace_back("Groupe" + std::to_string(g), 0x100 + g, tests);
    }
    for (int k = 1999; k >= 0; --k) {
        const std::string line = (k % 7 == 0 ? "GROUPE" : "Groupe") + std::to_string(k / 10) + "." +
                                 (k % 11 == 0 ? "cas" : "Cas") + std::to_string(k) + (k ? "\r\n" : "");
        selection += Utf16(line);
    }
    Offer(shape);
    Record(RUN_MODE_DEFAULT, selection);
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    // The logs are cleared after the list has been offered and the selection recorded, so the
    // comparisons counted below come from the run alone.
    Vm().ClearLogs();
    ASSERT_EQ(runner->RunTests(u"Grande", &context, &error), 1);
    size_t nCompares = 0;
    for (const STVmTextCall &call : TextCalls())
        nCompares += call.dwFlags == 3 ? 1 : 0;
    // The limit is 50,000 comparisons, 25 for each line. It lies below the 65,536 calls that the
    // log can hold, so a log filled up with comparisons still fails this check and a cut-off log
    // cannot hide a slow search.
    EXPECT_LT(nCompares, 25u * 2000) << "name comparisons of the run";
    size_t nEntered = 0;
    for (uint64_t k = 0; k < 2000; ++k) {
        const size_t n = Count("enter test " + Hex(0x10000 + k));
        EXPECT_EQ(n, 1u) << k;
        nEntered += n;
    }
    EXPECT_EQ(nEntered, 2000u);
}

TEST_F(TestRunnerTest, GroupsThatHaveNothingToRunDirectly)
{
    // Both groups have nothing to run directly, for different reasons: one holds only tests with
    // flag A, the other holds no tests. The first is entered in both modes without running a test.
    // The empty one is passed over in run mode 1 and entered in run mode 2.
    const ListShape shape = {"Skip", 0x10, 0, "FEN",
                           {{"AllA", 0x20, {{"A1", 0x21, 1}, {"A2", 0x22, 1}}}, {"Empty", 0x30, {}}},
                           {}};
    Offer(shape);
    for (DWORD dwMode : {RUN_MODE_DEFAULT, RUN_MODE_LIST}) {
        Record(dwMode);
        log.clear();
        RecordingContext context(log);
        CXError error(&gstComponentDesc);
        ASSERT_EQ(runner->RunTests(u"Skip", &context, &error), 1);
        EXPECT_EQ(Count("enter group 20"), 1u) << dwMode;
        EXPECT_EQ(Count("enter test 21") + Count("enter test 22"), 0u) << dwMode;
        EXPECT_EQ(Count("enter group 30"), dwMode == RUN_MODE_LIST ? 1u : 0u) << dwMode;
    }
}

TEST_F(TestRunnerTest, TargetKindsOpenTheTargetWithTheirValues)
{
    // The kinds listed here must behave alike, so one set of expected log lines serves the whole
    // loop.
    for (uint32_t kind : {2u, 8u, 18u, 20u, 258u, 259u, 260u, 261u}) {
        // G has a value of its own, 7, but its flag is 0, so it opens with the list's values, 5
        // and an absent one. H has flag 1 and opens with its own, an absent one and 9. The tests
        // of G cover a plain test, one with flag A and one with flags A and B.
        const ListShape shape = {"Tg", 0x10, kind, "FEN_Cible",
                               {{"G", 0x20, {{"Plain", 0x21}, {"Own", 0x22, 1}, {"Off", 0x23, 1, 1}},
                                 0, {7}},
                                {"H", 0x30, {{"H1", 0x31}}, 1, {std::nullopt, 9}}},
                               {5, std::nullopt}};
        // Each pass offers a list of the same name with another kind, so the previous one has to
        // go first or the run could find the old kind.
        Data().ClearTestData();
        Offer(shape);
        Record(RUN_MODE_DEFAULT);
        log.clear();
        RecordingContext context(log);
        /* The flag-A test's body runs while its target opens, as a window's code would. */
        context.onCall = [&](int nFamily, int nNumber) {
            // Without this mark the run would take the body as not run and write Info 5662, which
            // the last check of the loop rules out. The test on the current test keeps group
            // openings, where no test is running, from using a null pointer.
            if (nFamily == 1 && nNumber == 1 && runner->CurrentTest())
                runner->CurrentTest()->m_bBodyRan = true;
        };
        CXError error(&gstComponentDesc);
        ASSERT_EQ(runner->RunTests(u"Tg", &context, &error), 1) << kind;
        // In "test 20 0" the first number is the group and the second the test, with 0 for an
        // opening of the group itself. An absent value is pushed as null and still counts, so two
        // values give n=3 for call 1.1, while an opening without values gives n=1.
        const std::vector<std::string> groupOpening = {
            "test 20 0", "open FEN_Cible", "push 8:5", "push null", "call 1.1 n=3 mode=3",
            "push int -500", "call 1.29 n=1 mode=3"};
        // The search asks for the lines as one unbroken stretch, wherever it lies in the log. A
        // line slipped between the pushes and the call would make it fail, while entries before
        // and after do not matter.
        auto found = std::search(log.begin(), log.end(), groupOpening.begin(), groupOpening.end());
        EXPECT_NE(found, log.end()) << "the list's values for G, kind " << kind;
        const std::vector<std::string> testOpening = {"test 20 22", "open FEN_Cible", "call 1.1 n=1 mode=3",
                                                      "push int -500", "call 1.29 n=1 mode=3"};
        found = std::search(log.begin(), log.end(), testOpening.begin(), testOpening.end());
        EXPECT_NE(found, log.end()) << "no values for a test, kind " << kind;
        const std::vector<std::string> ownOpening = {"test 30 0", "open FEN_Cible", "push null", "push 8:9",
                                                     "call 1.1 n=3 mode=3"};
        found = std::search(log.begin(), log.end(), ownOpening.begin(), ownOpening.end());
        EXPECT_NE(found, log.end()) << "H's own values, kind " << kind;
        EXPECT_EQ(Count("test 20 23"), 0u) << "flag B keeps a test from opening, kind " << kind;
        EXPECT_EQ(Count("enter test 21"), 0u) << "a test without flag A does not run by itself";
        EXPECT_EQ(Document("Tg").find("m5662"), std::string::npos) << kind;
    }
}

TEST_F(TestRunnerTest, TargetOpeningFailuresAndBodiesThatDidNotRun)
{
    // One group with one flag A test lets the run mode decide what is opened. Mode 1 opens the
    // target for the test and skips the group, mode 2 opens it for the group.
    const ListShape shape = {"Tf", 0x10, 2, "FEN", {{"G", 0x20, {{"A", 0x21, 1}}}}, {}};
    Offer(shape);
    {
        /* Run mode 1: an Info with the error's text; the body did not run: Info 5662. */
        Record(RUN_MODE_DEFAULT);
        RecordingContext context(log);
        context.openError = u"Fenetre introuvable";
        CXError error(&gstComponentDesc);
        EXPECT_EQ(runner->RunTests(u"Tf", &context, &error), 1);
        const std::string doc = Document("Tf");
        EXPECT_NE(doc.find("<Libelle>Fenetre introuvable</Libelle>"), std::string::npos) << doc;
        EXPECT_NE(doc.find("m5662"), std::string::npos) << doc;
        EXPECT_EQ(Count("test 20 0"), 0u) << "every test has flag A: no group opening";
    }
    {
        /* Run mode 2: the group's opening fails the run with the opening error. */
        Record(RUN_MODE_LIST);
        log.clear();
        RecordingContext context(log);
        context.openError = u"Fenetre introuvable";
        CXError error(&gstComponentDesc);
        // The same opening error that was only a line in the document in mode 1 now ends the run
        // with 0, and its id and text are handed to the caller.
        EXPECT_EQ(runner->RunTests(u"Tf", &context, &error), 0);
        EXPECT_EQ(error.GetErrorId(), 77u);
        EXPECT_EQ(Message(error), "Fenetre introuvable");
        EXPECT_EQ(Count("test 20 0"), 1u);
        // Call 1.29 is still made once after the opening has failed, so the step that follows an
        // opening does not depend on its success.
        EXPECT_EQ(Count("call 1.29 n=1 mode=3"), 1u);
    }
}

TEST_F(TestRunnerTest, MessageBoxesAreAnsweredFromTheQueueOrByDefault)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> queue; /* mask, answer */
        int nType;
        int nExpected;
        size_t nLeft;
    };
    // Only the head of the queue is looked at. If its mask fits, its answer is given and the entry
    // is removed; otherwise the entry stays and the default for the type is used. In the last row
    // the head has mask 16 and the type is 4, so the default 6 is given and both entries remain,
    // although the second would have fitted. Mask -1 fits the negative types -1 and -2 but not 4.
    const Case cases[] = {
        {"yes/no, empty queue", {}, 4, 6, 0},
        {"queued no", {{4, 7}}, 4, 7, 0},
        {"mask 64 met by 48", {{64, 1}}, 48, 1, 1},
        {"mask -1 met by -1", {{-1, 2}}, -1, 2, 0},
        {"mask -1 met by -2", {{-1, 2}}, -2, 2, 0},
        {"mask -1 met by 4", {{-1, 2}}, 4, 6, 1},
        {"type 1", {}, 1, 1, 0},
        {"type 16", {}, 16, 1, 0},
        {"type 64", {}, 64, 1, 0},
        {"type 3", {}, 3, 6, 0},
        {"type 2 keeps the answer", {}, 2, 55, 0},
        {"oldest only", {{16, 1}, {4, 7}}, 4, 6, 2},
    };
    // A new runner for each row is needed because several rows leave entries in the queue, and a
    // leftover at the head would decide the next row.
    for (const Case &c : cases) {
        CXTestRunner::Stop();
        CXTestRunner::Create();
        runner = CXTestRunner::Current();
        Record(RUN_MODE_DEFAULT);
        for (const auto &entry : c.queue)
            runner->QueueAnswer(entry.first, entry.second);
        // 55 is none of the answers in the table. For type 2 the event reports 1 and still leaves
        // the 55 in place, so a return of 1 does not by itself mean that an answer was written.
        int nAnswer = 55;
        EXPECT_EQ(runner->AnswerMessageBox(c.nType, &nAnswer), 1) << c.name;
        EXPECT_EQ(nAnswer, c.nExpected) << c.name;
        EXPECT_EQ(runner->Answers().size(), c.nLeft) << c.name;
    }
    /* Without a record, or in run mode 2, nothing is answered. */
    CXTestRunner::Stop();
    CXTestRunner::Create();
    runner = CXTestRunner::Current();
    int nAnswer = 55;
    EXPECT_EQ(runner->AnswerMessageBox(4, &nAnswer), 0);
    Record(RUN_MODE_LIST);
    EXPECT_EQ(runner->AnswerMessageBox(4, &nAnswer), 0);
    EXPECT_EQ(nAnswer, 55);
}

TEST_F(TestRunnerTest, ElementsResolveFromTheQueueOrTheTestsResolver)
{
    IXTestGroupObject *pGroup = nullptr;
    void *pTest = nullptr;
    {
        CXError error(&gstComponentDesc);
        // With nothing queued and no test running the error is 540001. The next block asks for a
        // wrong name while an element is queued and gets 540002, so a caller can tell an empty
        // queue from a name that does not fit.
        EXPECT_EQ(runner->ResolveElement(u"Ctrl", &pGroup, &pTest, &error), 0);
        EXPECT_EQ(error.GetErrorId(), 540001u);
    }
    CXRunGroup group;
    CXRunCase test;
    STExpectedElement expected;
    expected.name.Assign(u"Win.Ctrl");
    expected.pGroup = &group;
    expected.pTest = &test;
    runner->QueueExpected(std::move(expected));
    {
        CXError error(&gstComponentDesc);
        EXPECT_EQ(runner->ResolveElement(u"Other", &pGroup, &pTest, &error), 0);
        EXPECT_EQ(error.GetErrorId(), 540002u);
        // A name that does not fit must not use up the queued element, because the block below
        // still has to find it.
        EXPECT_EQ(runner->Expected().size(), 1u);
    }
    {
        CXError error(&gstComponentDesc);
        // The element was queued as "Win.Ctrl" and is asked for as "CTRL", so the part after the
        // dot is enough and case is ignored. A match removes the element from the queue.
        EXPECT_EQ(runner->ResolveElement(u"CTRL", &pGroup, &pTest, &error), 1);
        /* Handed out as the interfaces the machine calls them through. */
        EXPECT_EQ(pGroup, static_cast<IXTestGroupObject *>(&group));
        // The test comes back through a void pointer, so no conversion is made for the caller. The
        // address must already be that of this interface, which in a class with several bases can
        // differ from the address of the object.
        EXPECT_EQ(pTest, static_cast<IXTestCaseObject *>(&test));
        EXPECT_TRUE(runner->Expected().empty());
    }

    /* A running test's resolver: 1 tries the rest after the first dot, 2 passes to the queue. */
    const ListShape shape = {"Rs", 0x10, 0, "FEN", {{"G", 0x20, {{"T", 0x21}}}}, {}};
    Offer(shape);
    ScriptedResolver resolver;
    // For "A.B.C" the resolver says 1, so "B.C" is tried and accepted with 3. "Nodot" also gets 1
    // but has no dot to cut at, which ends in 540008. "Pass" gets 2 and goes on to the queue,
    // which is empty, hence 540001. The names asked are therefore four, one more than the names
    // given.
    resolver.answers = {{"A.B.C", 1}, {"B.C", 3}, {"Nodot", 1}, {"Pass", 2}};
    RecordingContext context(log);
    struct Outcome {
        int nResult;
        DWORD dwError;
        IXTestGroupObject *pGroup;
        void *pTest;
    };
    std::vector<Outcome> outcomes;
    // An ASSERT inside this function returns from the function and not from the test. The results
    // are therefore gathered in a list outside, and its size is checked again after the run before
    // it is indexed.
    context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
        if (nId != 0x21 || dwEvent != ZEVENT_TEST_BODY)
            return;
        CXRunCase *pRunning = runner->CurrentTest();
        pRunning->m_pResolver = &resolver;
        for (const char16_t *pszName : {u"A.B.C", u"Nodot", u"Pass"}) {
            CXError error(&gstComponentDesc);
            Outcome outcome = {0, 0, nullptr, nullptr};
            outcome.nResult = runner->ResolveElement(pszName, &outcome.pGroup, &outcome.pTest, &error);
            outcome.dwError = error.GetErrorId();
            outcomes.push_back(outcome);
        }
        ASSERT_EQ(pRunning->m_handles.size(), 1u);
        // The pointer handed out belongs to the running test, which keeps it in its own list of
        // handles. It is compared here, during the body; after the run only the results and error
        // numbers are read.
        EXPECT_EQ(outcomes[0].pTest, pRunning->m_handles[0].get());
        EXPECT_EQ(pRunning->m_handles[0]->nValue, 0x5150);
        EXPECT_EQ(pRunning->m_handles[0]->pTest, pRunning);
        EXPECT_EQ(outcomes[0].pGroup, static_cast<IXTestGroupObject *>(pRunning->Group()));
        // The resolver lives in this test function and the running test holds a plain pointer to
        // it, so the pointer is taken back before the body ends and later steps of the run do not
        // ask it again.
        pRunning->m_pResolver = nullptr;
    };
    CXError error(&gstComponentDesc);
    ASSERT_EQ(runner->RunTests(u"Rs", &context, &error), 1);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].nResult, 1);
    EXPECT_EQ(outcomes[1].nResult, 0);
    EXPECT_EQ(outcomes[1].dwError, 540008u);
    EXPECT_EQ(outcomes[2].nResult, 0);
    EXPECT_EQ(outcomes[2].dwError, 540001u) << "passed on to the empty queue";
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{"A.B.C", "B.C", "Nodot", "Pass"}));
}

TEST_F(TestRunnerTest, TheSummaryNamesLeftoverAnswersAndElements)
{
    const ListShape shape = {"Sm", 0x10, 0, "FEN", {{"G", 0x20, {{"One", 0x21}, {"Two", 0x22}}}}, {}};
    Offer(shape);
    RecordingContext context(log);
    context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
        if (dwEvent != ZEVENT_TEST_BODY)
            return;
        CXRunCase *pRunning = runner->CurrentTest();
        // Both tests queue this answer and nobody asks for it. One leaves one answer behind and
        // Two leaves two, so three are queued when Two ends. A summary that counted the queue
        // instead of the test's own share would say 3 for Two.
        runner->QueueAnswer(4, 7);
        if (nId == 0x22) {
            runner->QueueAnswer(16, 1);
            for (const char16_t *pszName : {u"Win.First", u"Win.Second"}) {
                STExpectedElement element;
                element.name.Assign(pszName);
                element.pGroup = pRunning->Group();
                element.pTest = pRunning;
                // The owner is what ties an element to the test whose summary has to name it. The
                // label and the line set here come back as the position of that summary entry.
                element.pOwner = pRunning;
                element.label.Assign(u"Etiquette");
                element.dwLine = 12;
                runner->QueueExpected(std::move(element));
            }
        }
    };
    CXError error(&gstComponentDesc);
    ASSERT_EQ(runner->RunTests(u"Sm", &context, &error), 1);
    const std::string doc = Document("Sm");
    const size_t one = doc.find("<Nom>One</Nom>"), two = doc.find("<Nom>Two</Nom>");
    ASSERT_NE(two, std::string::npos);
    // The document is cut at the two test names, so what belongs to One is searched apart from
    // what belongs to Two. A single leftover answer has message 5065, which takes no number, while
    // several use 5064 with their count.
    const std::string first = doc.substr(one, two - one), second = doc.substr(two);
    EXPECT_NE(first.find("<Libelle>m5065</Libelle>"), std::string::npos) << first;
    EXPECT_EQ(first.find("m5066"), std::string::npos) << first;
    /* The second test owns two answers (its own and none of the first's) and two elements. */
    EXPECT_NE(second.find("<Libelle>m5064 2</Libelle>"), std::string::npos) << second;
    const size_t secondEl = second.find("m5066 Win.Second"), firstEl = second.find("m5066 Win.First");
    ASSERT_NE(secondEl, std::string::npos) << second;
    ASSERT_NE(firstEl, std::string::npos) << second;
    EXPECT_LT(secondEl, firstEl) << "last first";
    EXPECT_NE(second.find("<Position>\r\n<Libelle>Etiquette</Libelle>\r\n<Ligne>12</Ligne>"), std::string::npos)
        << second;
    /* The answers stay queued; the elements went with their list. */
    EXPECT_EQ(runner->Answers().size(), 3u);
    EXPECT_TRUE(runner->Expected().empty());
}

TEST_F(TestRunnerTest, ClosingTargetsMarkFlaggedTestsAndReportTheOthers)
{
    const ListShape shape = {"Cl", 0x10, 2, "FEN_Cible", {{"G", 0x20, {{"Plain", 0x21}, {"Flagged", 0x22, 1}}}}, {}};
    Offer(shape);
    runner->CheckTargetName(u"FEN_Cible"); /* no test running: nothing */
    Record(RUN_MODE_DEFAULT);
    RecordingContext context(log);
    // The flag starts as false and is set only inside the callback, so the later check fails both
    // when the name was not recognised and when the test's start event did not arrive.
    bool bClosed = false;
    context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
        if (nId == 0x22 && dwEvent == ZEVENT_TEST_START) {
            // Another name must leave the flag alone. The target's own name in another case must
            // set it, which shows that the comparison ignores case.
            runner->CheckTargetName(u"Autre");
            EXPECT_FALSE(runner->CurrentTest()->m_bTargetClosed);
            runner->CheckTargetName(u"fen_cible");
            bClosed = runner->CurrentTest()->m_bTargetClosed;
        }
    };
    CXError error(&gstComponentDesc);
    ASSERT_EQ(runner->RunTests(u"Cl", &context, &error), 1);
    EXPECT_TRUE(bClosed);
    EXPECT_EQ(Document("Cl").find("m6967"), std::string::npos);

    /* A direct run's test: an Info 6967 with the name. */
    const ListShape direct = {"Cd", 0x10, 0, "FEN_Cible", {{"G", 0x20, {{"Plain", 0x21}}}}, {}};
    Offer(direct);
    RecordingContext second(log);
    second.onBlock = [&](uint64_t nId, DWORD dwEvent) {
        if (nId == 0x21 && dwEvent == ZEVENT_TEST_BODY) {
            runner->CheckTargetName(u"Autre");
            runner->CheckTargetName(u"FEN_CIBLE");
        }
    };
    ASSERT_EQ(runner->RunTests(u"Cd", &second, &error), 1);
    const std::string doc = Document("Cd");
    // The line carries the name as it was passed to the call, in capitals, and not the spelling
    // stored in the list.
    EXPECT_NE(doc.find("<Libelle>m6967 FEN_CIBLE</Libelle>"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("Autre"), std::string::npos) << doc;
}

TEST_F(TestRunnerTest, TwoListsShareTheFileOpenedForTheFirst)
{
    Offer({"First", 0x10, 0, "A", {{"G", 0x20, {{"T", 0x21}}}}, {}});
    Offer({"Second", 0x50, 0, "B", {{"H", 0x60, {{"U", 0x61}}}}, {}});
    CXError error(&gstComponentDesc);
    // Loading First beforehand is what makes it the owner of the results file: the run of Second
    // prepares both lists, and the file is opened for the one loaded earlier.
    ASSERT_NE(runner->LoadListByName(u"First", &error), nullptr);
    RecordingContext context(log);
    // Both flags start with the opposite of what is expected, so a leave event that did not arrive
    // fails the test just as a wrong state would.
    bool bOpenAtSecondEnd = false, bOpenAtFirstEnd = true;
    context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
        if (dwEvent != ZEVENT_LEAVE)
            return;
        if (nId == 0x50)
            bOpenAtSecondEnd = runner->Writer() != nullptr;
        if (nId == 0x10)
            bOpenAtFirstEnd = runner->Writer() != nullptr;
    };
    ASSERT_EQ(runner->RunTests(u"Second", &context, &error), 1);
    EXPECT_TRUE(bOpenAtSecondEnd);
    EXPECT_FALSE(bOpenAtFirstEnd) << "closed right after the second list's end event";
    // The log is cut to start at the end event of Second. Finding the end of First in what remains
    // proves the order without fixing the lines between them.
    const std::vector<std::string> ends = LogFrom("block 50 1d0002");
    ASSERT_FALSE(ends.empty());
    EXPECT_NE(std::find(ends.begin(), ends.end(), "block 10 1d0002 last=0"), ends.end()) << "second's end first";
    EXPECT_NE(Document("First").find("<Nom>U</Nom>"), std::string::npos);
    EXPECT_EQ(GetFileAttributesW(Dev(u"res\\Second").c_str()), INVALID_FILE_ATTRIBUTES) << "never made";
}

TEST_F(TestRunnerTest, ProgramStartOpensTheResultsFileAndRunsTheProgramBlock)
{
    const std::u16string path = Dev(u"start.kxres");
    struct Case {
        const char *name;
        bool bBlock;
        bool bPending;
        INT_PTR nExpected;
    };
    // When the block exists its result, 0x42, becomes the answer; without a block the answer is 1.
    // A pending list wins over both: the block is present in the last row, yet it is not run, the
    // answer is 1 and no results file is opened.
    const Case cases[] = {
        {"block present", true, false, 0x42},
        {"no block", false, false, 1},
        {"list run pending", true, true, 1},
    };
    for (const Case &c : cases) {
        CXTestRunner::Stop();
        CXTestRunner::Create();
        runner = CXTestRunner::Current();
        if (c.bPending)
            Record(RUN_MODE_LIST, u"", u"L");
        else
            Record(RUN_MODE_DEFAULT, u"", u"", path);
        log.clear();
        RecordingContext context(log);
        if (c.bBlock)
            context.hasBlocks.insert(ZEVENT_PROGRAM_START);
        context.blockResult = 0x42;
        EXPECT_EQ(runner->OnProgramStart(&context, 0x99), c.nExpected) << c.name;
        EXPECT_EQ(Count("block 0 3000d last=0 arg=99"), c.nExpected == 0x42 ? 1u : 0u) << c.name;
        // The file is opened whether or not the program has a start block, so only the pending
        // list changes this outcome.
        EXPECT_EQ(runner->Writer() != nullptr, !c.bPending) << c.name;
        runner->ReleaseRunParams();
    }
}

/* The results file a run record names where a folder stands: the program start answers the
 * error the other unwritable results places give (5, message 28140, the path), and so does the
 * run that follows, which writes nothing anywhere else. */
TEST_F(TestRunnerTest, ProgramStartRefusesAResultsFileWhereAFolderStands)
{
    Offer(kBasic);
    // The normal results place is removed first, so that its absence at the end shows that the run
    // did not fall back to it.
    std::filesystem::remove_all(Host("res"));
    ASSERT_TRUE(CreateDirectoryW(Dev(u"start.kxres").c_str(), nullptr));
    Record(RUN_MODE_DEFAULT, u"", u"", Dev(u"start.kxres"));
    log.clear();
    RecordingContext context(log);
    context.hasBlocks.insert(ZEVENT_PROGRAM_START);
    context.blockResult = 0x42;
    EXPECT_EQ(runner->OnProgramStart(&context, 0x99), 0);
    EXPECT_EQ(Count("block 0 3000d last=0 arg=99"), 0u) << "the program's block does not run";
    EXPECT_EQ(runner->Writer(), nullptr);
    CXError error(&gstComponentDesc);
    // The start event answers only a number, so the error itself is read from the run that
    // follows. That run meets the same folder under the same name and gives code 5 with the path.
    EXPECT_EQ(runner->RunTests(u"L", &context, &error), 0);
    EXPECT_EQ(error.GetSystemCode(), 5u) << Message(error);
    EXPECT_EQ(error.GetMessageId(0), 28140u) << Message(error);
    const WCHAR *pszInfo = nullptr;
    EXPECT_TRUE(error.GetInfo(EIT_SRCFILE, &pszInfo));
    EXPECT_NE(Narrow(pszInfo).find("start.kxres"), std::string::npos) << Narrow(pszInfo);
    EXPECT_EQ(GetFileAttributesW(Dev(u"res").c_str()), INVALID_FILE_ATTRIBUTES) << "nothing made elsewhere";
    EXPECT_TRUE(log.empty()) << "the list's code was entered";
    std::filesystem::remove_all(Host("start.kxres"));
}

TEST_F(TestRunnerTest, KeyNineLoadsItsListByFileAndDestroysItAtTheEnd)
{
    Offer(kBasic);
    Record(RUN_MODE_LIST, u"", u"L");
    EXPECT_EQ(runner->HasPendingList(), 1);
    // A run with a list still waiting counts as not done. The same question answers 1 after the
    // run, once the list has been taken out of the record.
    EXPECT_EQ(runner->IsRunDone(), 0);
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    // The name passed in is ignored because the record names its own list. The request log below
    // shows that just one list was asked for, by file name and with option 1024.
    ASSERT_EQ(runner->RunTests(u"Ignored", &context, &error), 1) << Message(error);
    std::vector<STVmDataCall> asked(8);
    asked.resize(size_t(Data().GetVmDataLog(asked.data(), int(asked.size()))));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].bDesignation);
    EXPECT_EQ(Narrow(asked[0].szFileName), "L");
    EXPECT_EQ(asked[0].dwOption, 1024u);
    // After the run the record no longer names a list, the destroy flag is down and no list is
    // kept. A second run therefore would not find this one still waiting.
    EXPECT_TRUE(runner->RunParams()->m_listToRun.IsEmpty());
    EXPECT_FALSE(runner->DestroyFlag());
    EXPECT_EQ(runner->ListCount(), 0u);
    EXPECT_EQ(runner->IsRunDone(), 1);
    /* Prepared and finished like any list: its results file is written. */
    EXPECT_EQ(Count("enter list 10"), 1u);
    EXPECT_EQ(Count("leave list 10 1010"), 1u);
    EXPECT_NE(Document("L").find("<Nom>T1</Nom>"), std::string::npos);
}

TEST_F(TestRunnerTest, TheTargetMapFindsListsByTheirTargetWithoutCase)
{
    Offer({"Clients", 0x10, 2, "FEN_Client", {}, {}});
    Offer({"Commandes", 0x20, 2, "FEN_Commande", {}, {}});
    // The block loses its last six bytes and is offered by file name only, so it is found and then
    // refused by the loader.
    std::vector<uint8_t> cut = ListBlock({"Coupee", 0x30, 2, "FEN_Coupee", {{"G", 0x20, {{"T", 0x21}}}}, {}});
    cut.resize(cut.size() - 6);
    Data().AddTestBlock(nullptr, u"Coupee", cut.data(), DWORD(cut.size()));
    FakeProject project;
    // Two good names surround one that was not offered and one that is cut. Finding Commandes, the
    // last name, shows that a failed load does not stop the building of the map.
    project.names = {u"Clients", u"Absente", u"Coupee", u"Commandes"};
    runner->BuildTargetMap(&project);
    EXPECT_EQ(Narrow(runner->TargetMap().Find(u"fen_client")), "Clients");
    EXPECT_EQ(Narrow(runner->TargetMap().Find(u"FEN_COMMANDE")), "Commandes");
    EXPECT_EQ(runner->TargetMap().Find(u"Absente"), nullptr);
    EXPECT_EQ(runner->TargetMap().Find(u"FEN_Coupee"), nullptr) << "a block the loader refuses is skipped";
    // The lists are loaded just to read their targets; the map keeps names, and the runner must
    // not hold on to the lists.
    EXPECT_EQ(runner->ListCount(), 0u);
    EXPECT_EQ(CXTargetMap::Hash(u"ab"), CXTargetMap::Hash(u"AB"));
    // The letters are taken in upper case, added up and reduced to 43 slots: 65 + 66 = 131, and
    // 131 % 43 = 2. Both spellings land in the same slot, which a search without case depends on.
    EXPECT_EQ(CXTargetMap::Hash(u"ab"), unsigned(u'A' + u'B') % 43);
    /* Built again from nothing: emptied first. */
    project.names.clear();
    runner->BuildTargetMap(&project);
    EXPECT_EQ(runner->TargetMap().Find(u"FEN_Client"), nullptr);
}

TEST_F(TestRunnerTest, RunModeEventsFollowOneTable)
{
    struct Case {
        const char *name;
        int nRecord; /* 0 none, 1 mode 1, 2 mode 2, 3 mode 2 with a list, 4 mode 2 with the destroy flag */
        int nMode2, nDone, nMode1, nPending;
    };
    // A mode 2 record counts as done only when nothing waits. A named list or a raised destroy
    // flag each turn "done" off and "pending" on, so the two columns are opposites for mode 2,
    // while without a record both are 0.
    const Case cases[] = {
        {"no record", 0, 0, 0, 0, 0},
        {"mode 1", 1, 0, 1, 1, 0},
        {"mode 2", 2, 1, 1, 0, 0},
        {"mode 2 with a list", 3, 1, 0, 0, 1},
        {"mode 2, destroy flag", 4, 1, 0, 0, 1},
    };
    for (const Case &c : cases) {
        // The rows share one runner, so the record left by the previous row is dropped first. The
        // row without a record depends on it.
        runner->UseRunParams(nullptr, false);
        if (c.nRecord == 1)
            Record(RUN_MODE_DEFAULT);
        else if (c.nRecord == 2)
            Record(RUN_MODE_LIST);
        else if (c.nRecord == 3)
            Record(RUN_MODE_LIST, u"", u"L");
        else if (c.nRecord == 4) {
            Record(RUN_MODE_LIST);
            // The record is copied because handing one over replaces the one the runner holds. The
            // copy is complete before the call begins, so the source still exists while it is
            // read.
            runner->UseRunParams(std::unique_ptr<CXRunParams>(new CXRunParams(*runner->RunParams())), true);
        }
        EXPECT_EQ(runner->IsRunMode2(), c.nMode2) << c.name;
        EXPECT_EQ(runner->IsRunDone(), c.nDone) << c.name;
        EXPECT_EQ(runner->IsRunMode1(), c.nMode1) << c.name;
        EXPECT_EQ(runner->HasPendingList(), c.nPending) << c.name;
        /* 26 and 38 free only a mode-2 record; 25 and 37 make one only without a record. */
        runner->ReleaseRunParamsAgain();
        EXPECT_EQ(runner->RunParams() != nullptr, c.nRecord == 1) << c.name;
        runner->RequestMode2WithPath(u"\\Temp\\x.kxres");
        ASSERT_NE(runner->RunParams(), nullptr);
        EXPECT_EQ(runner->IsRunMode2(), c.nRecord == 1 ? 0 : 1) << c.name;
        // A mode 1 record survives both calls above and is not turned into mode 2, so the steps
        // below, which need a record made by the request, do not apply to it. For the others the
        // path goes into the settings, and a later request without a path makes a record whose own
        // path is empty.
        if (c.nRecord != 1) {
            EXPECT_EQ(Narrow(gTestSettings.resultsPath.Text()), "\\Temp\\x.kxres");
            runner->ReleaseRunParams();
            runner->RequestMode2();
            EXPECT_EQ(runner->IsRunMode2(), 1);
            EXPECT_TRUE(runner->RunParams()->m_resultsPath.IsEmpty());
        }
    }
}

TEST_F(TestRunnerTest, ReportsAndComposedNames)
{
    // The file is opened by hand before any run, so the first two reports have somewhere to go.
    // The run further down writes into this same file and closes it.
    ASSERT_TRUE(runner->OpenResultFile(Dev(u"r.kxres").c_str()));
    runner->ReportEvent();
    FakeItem item(u"Texte de l'item", 33);
    RecordingContext context(log);
    runner->ReportText(&item, &context);

    FakeObject grandparent(u"Grandparent", nullptr), parent(u"Parent", &grandparent), button(u"Btn", &parent);
    CXWideBuffer name;
    CXTestRunner::BuildComposedName(&button, name);
    // The chain is followed from the button to its owners, but the name is put together from the
    // outermost inwards, with colons between the parts.
    EXPECT_EQ(Narrow(name.Text()), "Grandparent:Parent:Btn");
    runner->ComposeName(&button); /* builds it and does nothing else */
    /* An owner chain that loops ends instead of running forever. */
    grandparent.SetOwner(&button);
    CXTestRunner::BuildComposedName(&button, name);
    // The looped name repeats the chain up to the runner's bound, which this test leaves open. It
    // compares only the last 22 characters: 11 + 1 + 6 + 1 + 3 for one full round.
    EXPECT_EQ(Narrow(name.Text()).substr(Narrow(name.Text()).size() - 22), "Grandparent:Parent:Btn");
    // The loop is undone because the same button is used during the run below, where its name has
    // to equal the list's target exactly.
    grandparent.SetOwner(nullptr);

    /* 31: a test of a direct run whose target is the composed name gets an Info 6967. */
    Offer({"Cn", 0x10, 0, "Grandparent:Parent:Btn", {{"G", 0x20, {{"T", 0x21}}}}, {}});
    context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
        if (nId == 0x21 && dwEvent == ZEVENT_TEST_BODY)
            runner->CheckComposedName(&button);
    };
    CXError error(&gstComponentDesc);
    ASSERT_EQ(runner->RunTests(u"Cn", &context, &error), 1);
    EXPECT_EQ(runner->Writer(), nullptr) << "the file already open was closed with the run's list";

    // This file does not lie where the runner puts a list's results, so it is read by its own
    // name. Characters outside ASCII become question marks, and an empty file gives an empty text
    // that fails the searches below.
    const std::string doc = FromUtf16Le(Get("r.kxres")).empty() ? "" : [&] {
        std::string out;
        for (char16_t c : FromUtf16Le(Get("r.kxres")))
            out += c < 0x80 ? char(c) : '?';
        return out;
    }();
    // A plain event writes a line without a position, while a text from an item also gives the
    // item's line, 33. The apostrophe in that text must come out escaped.
    EXPECT_NE(doc.find("<Info>\r\n<Libelle>m6757</Libelle>\r\n</Info>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<Libelle>Texte de l&apos;item</Libelle>\r\n<Position>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<Ligne>33</Ligne>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("m6967 Grandparent:Parent:Btn"), std::string::npos) << doc;
}

TEST_F(TestRunnerTest, TheLoginWindowEvent)
{
    WCHAR szFilled[] = u"Login";
    WCHAR szEmpty[1] = {0};
    // A filled buffer is answered with 2 at once, before a queue or a writer exists. The later
    // calls pass an empty one, for which the queue and then the writer decide.
    EXPECT_EQ(runner->OnLoginWindow(szFilled), 2);
    STExpectedElement login;
    login.name.Assign(u"qrllogin");
    runner->QueueExpected(std::move(login));
    // An element queued under this name turns the answer for an empty buffer into 1. It stays in
    // the queue, unlike an element found by name.
    EXPECT_EQ(runner->OnLoginWindow(szEmpty), 1);
    EXPECT_EQ(runner->Expected().size(), 1u);

    // The new runner starts without the queued element, so the two remaining answers can be seen:
    // 2 without a writer, and 0 with one, which also writes Info 6040 and closes the document.
    CXTestRunner::Stop();
    CXTestRunner::Create();
    runner = CXTestRunner::Current();
    EXPECT_EQ(runner->OnLoginWindow(szEmpty), 2) << "no writer";
    ASSERT_TRUE(runner->OpenResultFile(Dev(u"login.kxres").c_str()));
    EXPECT_EQ(runner->OnLoginWindow(szEmpty), 0);
    EXPECT_EQ(runner->Writer(), nullptr);
    std::string doc;
    for (char16_t c : FromUtf16Le(Get("login.kxres")))
        doc += c < 0x80 ? char(c) : '?';
    EXPECT_NE(doc.find("<Info>\r\n<Libelle>m6040</Libelle>\r\n</Info>\r\n</DOC>"), std::string::npos) << doc;
}

TEST_F(TestRunnerTest, ResultsDirectoriesAreMadeWithTheirParents)
{
    Offer(kBasic);
    // The three folders of this base are not there yet, and the list's own folder comes below
    // them. The run has to make four levels from the top down before it can open the file.
    gTestSettings.baseDirectory.Assign(Dev(u"a\\b\\c").c_str());
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    ASSERT_EQ(runner->RunTests(u"L", &context, &error), 1);
    EXPECT_NE(GetFileAttributesW(Dev(u"a\\b\\c\\L\\L.kxres").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TestRunnerTest, ListNamesAndPathsThatWouldPutResultsElsewhereAreRefused)
{
    /* The base directory padded so that <base>\<n>\<n>.kxres is exactly 259, 260 or 261
     * characters: the longest path the check takes is one the platform opens. */
    const std::u16string base = Dev(u"res");
    // The fixed part is the base and ten characters: a separator, the name, a separator, the name
    // and the six of the extension. The padding below takes N - fixed - 1 letters after one more
    // separator, so the whole path comes to N characters exactly.
    const size_t cchFixed = base.size() + 1 + 1 + 1 + 1 + 6; /* \n\n.kxres with a one-letter name */
    struct Case {
        const char *name;
        std::string list;
        std::u16string baseDirectory;
        DWORD dwSystemError; /* 0: accepted */
    };
    // Names that could climb out of the base, split into folders or name a drive are refused with
    // system error 123, the one for an invalid name. Paths that are too long get 206. The
    // platform's limit of 260 includes the closing zero, so 259 is the longest that passes.
    std::vector<Case> cases = {
        {"dot dot", "..", base, 123}, {"dot", ".", base, 123},   {"empty", "", base, 123},
        {"backslash", "a\\b", base, 123}, {"slash", "a/b", base, 123}, {"colon", "c:x", base, 123},
        {"plain", "n", base, 0},
    };
    cases.push_back({"259 characters", "n", base + u"\\" + std::u16string(259 - cchFixed - 1, u'p'), 0});
    cases.push_back({"260 characters", "n", base + u"\\" + std::u16string(260 - cchFixed - 1, u'p'), 206});
    cases.push_back({"261 characters", "n", base + u"\\" + std::u16string(261 - cchFixed - 1, u'p'), 206});
    for (const Case &c : cases) {
        CXTestRunner::Stop();
        CXTestRunner::Create();
        runner = CXTestRunner::Current();
        const std::vector<uint8_t> bytes = ListBlock({c.list, 0x10, 0, "FEN", {{"G", 0x20, {{"T", 0x21}}}}, {}});
        CXBinaryBuffer buffer;
        buffer.Load(bytes.data(), DWORD(bytes.size()), FALSE);
        // The list is read straight from its bytes and kept here, so names such as ".." reach the
        // check in Prepare without first having to be found by a lookup.
        std::unique_ptr<CXRunList> list(new CXRunList());
        ASSERT_EQ(list->Load(buffer), 1) << c.name;
        CXRunList *pList = list.get();
        gTestSettings.baseDirectory.Assign(c.baseDirectory.c_str());
        log.clear();
        RecordingContext context(log);
        CXError error(&gstComponentDesc);
        // Prepare is called instead of a whole run because a run closes its file at the end, and
        // the accepted rows need to see the writer still open.
        const int nResult = runner->Prepare(pList, &context, &error);
        if (!c.dwSystemError) {
            /* Accepted: the code is entered, the directories made and the results file
             * opened, whatever the length of its path. */
            EXPECT_EQ(nResult, 1) << c.name;
            EXPECT_FALSE(log.empty()) << c.name;
            EXPECT_NE(GetFileAttributesW((c.baseDirectory + u"\\n").c_str()), INVALID_FILE_ATTRIBUTES) << c.name;
            EXPECT_NE(runner->Writer(), nullptr) << c.name;
            EXPECT_NE(GetFileAttributesW((c.baseDirectory + u"\\n\\n.kxres").c_str()), INVALID_FILE_ATTRIBUTES)
                << c.name;
            continue;
        }
        EXPECT_EQ(nResult, 0) << c.name;
        EXPECT_TRUE(log.empty()) << c.name << ": the list's code was entered";
        EXPECT_EQ(runner->Writer(), nullptr) << c.name;
        EXPECT_NE(Message(error).find("m28126"), std::string::npos) << c.name << ": " << Message(error);
        EXPECT_EQ(error.GetSystemCode(), c.dwSystemError) << c.name;
        const WCHAR *pszInfo = nullptr;
        EXPECT_TRUE(error.GetInfo(EIT_SRCFILE, &pszInfo)) << c.name;
        // A path that is too long is named in full, down to the extension. A bad list name gives
        // the place where it would have gone, so only the base is looked for.
        EXPECT_NE(Narrow(pszInfo).find(c.dwSystemError == 206 ? ".kxres" : "res"), std::string::npos) << c.name;
        /* Nothing was made below the base directory. */
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((c.baseDirectory + u"\\*").c_str(), &found);
        int nEntries = 0;
        // A base folder that was never made gives no search handle, and that counts as no entries.
        // The "." and ".." entries are skipped, since a folder that exists reports them even when
        // it is empty.
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::u16string entry(found.cFileName);
                nEntries += entry != u"." && entry != u".." ? 1 : 0;
            } while (FindNextFileW(h, &found));
            FindClose(h);
        }
        EXPECT_EQ(nEntries, 0) << c.name;
    }

    /* Through RunTests: the run answers 0 with the directory error, nothing entered. */
    CXTestRunner::Stop();
    CXTestRunner::Create();
    runner = CXTestRunner::Current();
    Data().ClearTestData();
    // The same refusal is checked through a run, where the list is found by name. The last check
    // shows that the refused list is not kept.
    Offer({"..", 0x10, 0, "FEN", {{"G", 0x20, {{"T", 0x21}}}}, {}});
    gTestSettings.baseDirectory.Assign(base.c_str());
    log.clear();
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    EXPECT_EQ(runner->RunTests(u"..", &context, &error), 0);
    EXPECT_EQ(error.GetSystemCode(), 123u);
    EXPECT_NE(Message(error).find("m28126"), std::string::npos) << Message(error);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(runner->ListCount(), 0u);
}

/* A results place the check lets through but the system will not write: a file where the base
 * directory or the list's folder should be, a folder under the results file's name, the file
 * held open by another writer.  Each run answers 0 with the system's error, as a place the
 * check refuses: nothing entered, no writer, and what was there before is left as it was. */
TEST_F(TestRunnerTest, ResultsPlacesThatCannotBeWrittenAreRefusedWithTheirError)
{
    // The text has a place for an insert, so the message the test prints on a failure shows the
    // path along with the number.
    Vm().SetMessageText(28140, u"m28140 %1");
    enum Shape { kBaseIsFile, kListFolderIsFile, kFileIsFolder, kFileHeldOpen };
    struct Case {
        const char *name;
        Shape shape;
        DWORD dwSystemError;
        const char *message;
        const char *info; /* the end of the path the error names */
    } const cases[] = {
        {"base directory is a file", kBaseIsFile, 267, "m28126", "res"},
        {"list folder is a file", kListFolderIsFile, 267, "m28126", "res\\L"},
        {"results file name is a folder", kFileIsFolder, 5, "m28140", "res\\L\\L.kxres"},
        {"results file held by another writer", kFileHeldOpen, 32, "m28140", "res\\L\\L.kxres"},
    };
    Offer(kBasic);
    const std::string kEarlier = "earlier results";
    for (const Case &c : cases) {
        std::filesystem::remove_all(Host("res"));
        HANDLE hHeld = INVALID_HANDLE_VALUE;
        switch (c.shape) {
        case kBaseIsFile:
            Put("res", kEarlier);
            break;
        case kListFolderIsFile:
            ASSERT_TRUE(CreateDirectoryW(Dev(u"res").c_str(), nullptr));
            Put("res/L", kEarlier);
            break;
        case kFileIsFolder:
            ASSERT_TRUE(CreateDirectoryW(Dev(u"res").c_str(), nullptr));
            ASSERT_TRUE(CreateDirectoryW(Dev(u"res\\L").c_str(), nullptr));
            ASSERT_TRUE(CreateDirectoryW(Dev(u"res\\L\\L.kxres").c_str(), nullptr));
            break;
        case kFileHeldOpen:
            /* Another run's writer opens the file as the runner's own does. */
            ASSERT_TRUE(CreateDirectoryW(Dev(u"res").c_str(), nullptr));
            ASSERT_TRUE(CreateDirectoryW(Dev(u"res\\L").c_str(), nullptr));
            // The handle shares reading but not writing. A second open for writing is therefore
            // refused with 32, and it must be refused before the earlier content is cut.
            hHeld = CreateFileW(Dev(u"res\\L\\L.kxres").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
            DWORD cbWritten = 0;
            ASSERT_TRUE(WriteFile(hHeld, kEarlier.data(), DWORD(kEarlier.size()), &cbWritten, nullptr));
            break;
        }
        CXTestRunner::Stop();
        CXTestRunner::Create();
        runner = CXTestRunner::Current();
        log.clear();
        RecordingContext context(log);
        CXError error(&gstComponentDesc);
        EXPECT_EQ(runner->RunTests(u"L", &context, &error), 0) << c.name;
        EXPECT_EQ(error.GetSystemCode(), c.dwSystemError) << c.name << ": " << Message(error);
        EXPECT_NE(Message(error).find(c.message), std::string::npos) << c.name << ": " << Message(error);
        const WCHAR *pszInfo = nullptr;
        EXPECT_TRUE(error.GetInfo(EIT_SRCFILE, &pszInfo)) << c.name;
        const std::string info = Narrow(pszInfo);
        // Tests whether the path ends as expected. The length is compared first because the
        // subtraction would wrap round for a path shorter than the ending.
        EXPECT_TRUE(info.size() >= strlen(c.info) && info.compare(info.size() - strlen(c.info), std::string::npos,
                                                                  c.info) == 0)
            << c.name << ": " << info;
        EXPECT_TRUE(log.empty()) << c.name << ": the list's code was entered";
        EXPECT_EQ(runner->Writer(), nullptr) << c.name;
        EXPECT_EQ(context.refs, 0) << c.name;
        switch (c.shape) {
        case kBaseIsFile:
            EXPECT_EQ(Get("res"), kEarlier) << c.name;
            break;
        case kListFolderIsFile:
            EXPECT_EQ(Get("res/L"), kEarlier) << c.name;
            break;
        case kFileIsFolder:
            EXPECT_EQ(GetFileAttributesW(Dev(u"res\\L\\L.kxres").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
                      DWORD(FILE_ATTRIBUTE_DIRECTORY))
                << c.name;
            break;
        case kFileHeldOpen:
            /* The other run's results are neither cut nor overwritten. */
            CloseHandle(hHeld);
            EXPECT_EQ(Get("res/L/L.kxres"), kEarlier) << c.name;
            break;
        }
    }
    /* The same place, once it can be written, takes the run. */
    std::filesystem::remove_all(Host("res"));
    log.clear();
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    EXPECT_EQ(runner->RunTests(u"L", &context, &error), 1) << Message(error);
    EXPECT_NE(Document("L").find("<Nom>T1</Nom>"), std::string::npos);
}

/* A run of another process writing the same results file: its handle is not this process's,
 * yet the second run is refused as one of this process would be, and the first run's results
 * are neither emptied nor overwritten.  Once that writer has closed, the place takes the run. */
TEST_F(TestRunnerTest, AResultsFileAnotherProcessWritesIsRefused)
{
    Vm().SetMessageText(28140, u"m28140 %1");
    Offer(kBasic);
    std::filesystem::remove_all(Host("res"));
    ASSERT_TRUE(CreateDirectoryW(Dev(u"res").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Dev(u"res\\L").c_str(), nullptr));
    // One pipe tells the parent that the file is held, the other tells the child to let go.
    // Together they make sure that the run under test starts after the file is open and ends
    // before it is closed, without waiting for a fixed time.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        /* The other process: a writer of its own holds the file until told to end. */
        CXXmlWriter other(nullptr);
        // The child opens the file in another spelling than the runner will use, so the refusal
        // cannot rest on comparing the two paths letter by letter.
        const char cReady = other.OpenResultFile(Dev(u"RES\\l\\L.kxres").c_str()) ? 'y' : 'n';
        char cGo = 0;
        // The child stays in this read, holding the file, until the parent writes. It leaves
        // through _exit so that the test framework's cleanup and the parent's copied objects are
        // not run a second time in the child.
        if (write(toParent[1], &cReady, 1) != 1 || read(toChild[0], &cGo, 1) != 1)
            _exit(2);
        other.Close();
        _exit(0);
    }
    char cReady = 0;
    ASSERT_EQ(read(toParent[0], &cReady, 1), 1);
    ASSERT_EQ(cReady, 'y');

    CXTestRunner::Stop();
    CXTestRunner::Create();
    runner = CXTestRunner::Current();
    log.clear();
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    EXPECT_EQ(runner->RunTests(u"L", &context, &error), 0);
    EXPECT_EQ(error.GetSystemCode(), DWORD(ERROR_SHARING_VIOLATION)) << Message(error);
    EXPECT_NE(Message(error).find("m28140"), std::string::npos) << Message(error);
    EXPECT_TRUE(log.empty()) << "the list's code was entered";
    EXPECT_EQ(runner->Writer(), nullptr);

    const char cGo = 'g';
    // The child has to be released before it is waited for; in the other order both processes
    // would wait for each other.
    EXPECT_EQ(write(toChild[1], &cGo, 1), 1);
    int status = -1;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        close(fd);
    /* The other run's document is whole: the refused run neither emptied nor wrote into it. */
    const std::u16string whole = u"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\r\n<DOC>\r\n</DOC>";
    // The file is compared byte by byte with an empty document in UTF-16LE, two bytes for each
    // character and no mark in front. Anything the refused run had written or cut would change its
    // length or content.
    EXPECT_EQ(Get("res/L/L.kxres"), std::string(reinterpret_cast<const char *>(whole.data()), whole.size() * 2));

    log.clear();
    RecordingContext contextAfter(log);
    CXError after(&gstComponentDesc);
    // The same runner is used again and the same place now takes the run, so the claim ended with
    // the other writer and not with the runner that was refused.
    EXPECT_EQ(runner->RunTests(u"L", &contextAfter, &after), 1) << Message(after);
    EXPECT_NE(Document("L").find("<Nom>T1</Nom>"), std::string::npos);
}

/* The writer of another process holds the results file under a spelling of its own: every
 * spelling the device resolves to the same file is that file's claim (a drive that a ".." takes
 * away, a doubled leading separator, '/' for '\', case), and a name the device keeps apart is
 * another file's, which the run may write beside it ("ſ" is no "s" to the device). */
TEST_F(TestRunnerTest, AResultsFileIsClaimedUnderEverySpellingOfIt)
{
    Vm().SetMessageText(28140, u"m28140 %1");
    Offer(kBasic);
    // The third spelling drops the first character of the device path because the text in front
    // already ends in a separator. The last one replaces the final s by a letter that Unicode's
    // upper-case mapping turns into S, so a claim built on that mapping would wrongly treat it as
    // the same file.
    const struct {
        std::u16string spelling;
        bool bSameFile;
    } cases[] = {
        {Dev(u"res\\L\\L.kxres"), true},
        {u"C:\\.." + Dev(u"res\\L\\L.kxres"), true},
        {u"C:/../" + Dev(u"RES/l/L.kxres").substr(1), true},
        {u"\\" + Dev(u"res\\L\\L.kxres"), true},
        {Dev(u"RES\\.\\l\\..\\l\\L.kxres"), true},
        {Dev(u"res\\L\\L.kxre\u017F"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.spelling.c_str()));
        std::filesystem::remove_all(Host("res"));
        ASSERT_TRUE(CreateDirectoryW(Dev(u"res").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(Dev(u"res\\L").c_str(), nullptr));
        int toParent[2], toChild[2];
        ASSERT_EQ(pipe(toParent), 0);
        ASSERT_EQ(pipe(toChild), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CXXmlWriter other(nullptr);
            const char cReady = other.OpenResultFile(c.spelling.c_str()) ? 'y' : 'n';
            char cGo = 0;
            if (write(toParent[1], &cReady, 1) != 1 || read(toChild[0], &cGo, 1) != 1)
                _exit(2);
            other.Close();
            _exit(0);
        }
        char cReady = 0;
        ASSERT_EQ(read(toParent[0], &cReady, 1), 1);
        EXPECT_EQ(cReady, 'y');

        CXTestRunner::Stop();
        CXTestRunner::Create();
        runner = CXTestRunner::Current();
        log.clear();
        RecordingContext context(log);
        CXError error(&gstComponentDesc);
        // The result is only stored here and checked after the child has been let go, so a wrong
        // result does not leave the child waiting in its read.
        const int nResult = runner->RunTests(u"L", &context, &error);

        const char cGo = 'g';
        EXPECT_EQ(write(toChild[1], &cGo, 1), 1);
        int status = -1;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
            close(fd);
        const std::string document = Get("res/L/L.kxres");
        // The document is read at the usual place in both cases. For the same file it must still
        // be the child's empty one. For a separate file the child wrote beside it, and this place
        // must hold the run's own results.
        if (c.bSameFile) {
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(error.GetSystemCode(), DWORD(ERROR_SHARING_VIOLATION)) << Message(error);
            EXPECT_TRUE(log.empty()) << "the list's code was entered";
            const std::u16string whole = u"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\r\n<DOC>\r\n</DOC>";
            EXPECT_EQ(document, std::string(reinterpret_cast<const char *>(whole.data()), whole.size() * 2));
        } else {
            EXPECT_EQ(nResult, 1) << Message(error);
            EXPECT_NE(Document("L").find("<Nom>T1</Nom>"), std::string::npos);
        }
    }
}

} // namespace

/* A reference chain as deep as the runner follows (32 references below the test run) resolves
 * and runs; one reference more is taken for a loop and fails the run with 540003, naming the
 * test past the bound, before any list's code is entered. */
TEST_F(TestRunnerTest, ReferenceChainsResolveToThirtyTwoDeepAndNotOnePast)
{
    /* Lists R0 ... R33, each with one group G of one test T; T of Rn refers to Rn+1.G.T up to
     * the chain's last list. */
    static int s_nLast = 0;
    for (int n = 0; n <= 33; ++n) {
        const std::string name = "R" + std::to_string(n);
        Offer({name, uint64_t(0x100 + n), 0, "FEN", {{"G", uint64_t(0x200 + n), {{"T", uint64_t(0x300 + n)}}}}, {}});
    }
    // The hook is called for a loaded list and adds the reference by hand, as the fixture's shapes
    // have no field for one. The lists offered above all have a group G with a test T, so the two
    // finds have something to return.
    CXTestRunner::s_pfnListLoaded = [](CXRunList *pList) {
        const std::u16string name(pList->m_name.Text());
        // The number is read from the name after its first letter, so "R12" gives 12 and its test
        // is made to refer to "R13.G.T". The last list gets no reference, and a chain up to R32
        // therefore has 32 references.
        const int n = std::stoi(std::string(name.begin() + 1, name.end()));
        if (n >= s_nLast)
            return;
        auto *pTest = static_cast<CXRunCase *>(pList->FindGroup(u"G")->FindTest(u"T"));
        const std::string next = "R" + std::to_string(n + 1) + ".G.T";
        pTest->m_references.emplace_back(std::u16string(next.begin(), next.end()).c_str());
    };
    struct Case {
        int nLast;
        // The three rows are a short chain, the deepest one allowed and the first one past it.
        // With 33 the test of R33 lies 33 references below the start, which is why lists up to R33
        // are offered.
        int nResult;
    } const kaCases[] = {{1, 1}, {32, 1}, {33, 0}};
    for (const Case &c : kaCases) {
        s_nLast = c.nLast;
        CXTestRunner::Stop();
        CXTestRunner::Create();
        runner = CXTestRunner::Current();
        log.clear();
        RecordingContext context(log);
        CXError error(&gstComponentDesc);
        EXPECT_EQ(runner->RunTests(u"R0", &context, &error), c.nResult) << c.nLast << ": " << Message(error);
        if (c.nResult) {
            /* Every list of the chain was prepared: its code entered once. */
            for (int n = 0; n <= c.nLast; ++n) {
                EXPECT_EQ(std::count(log.begin(), log.end(), "enter list " + Hex(uint64_t(0x100 + n))), 1)
                    << c.nLast << " R" << n;
            }
            // The list after the last one was offered too but is not referred to, so it must not
            // be prepared merely because it exists.
            EXPECT_EQ(std::count(log.begin(), log.end(), "enter list " + Hex(uint64_t(0x100 + c.nLast + 1))), 0);
        } else {
            EXPECT_EQ(error.GetErrorId(), DWORD(ERR_TEST_NOT_FOUND)) << c.nLast;
            // An empty log shows that the whole chain is followed before the first list is
            // prepared. A failure at its far end leaves no list half entered.
            EXPECT_TRUE(log.empty()) << c.nLast << ": no list's code is entered";
        }
    }
    // The hook belongs to the class and would outlive this test. Left in place, it would read a
    // number from the list names of other tests and look for a group G in them.
    CXTestRunner::s_pfnListLoaded = nullptr;
}
