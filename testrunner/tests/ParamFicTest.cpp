/*
 * A test's "param.fic" read through the stand-in machine's database context on SQLite: its
 * records come first, in the order of their identifier, then the rows the start event added;
 * each row writes its Jeu with the Param texts its columns cover.  The calls the runner makes
 * (factory objects, declaration, open and its repair, first and next, close) are read from the
 * machine's logs, and every database object is gone when the run is.
 */
#include "CallFixtures.h"
#include "RunnerFixture.h"
#include "TestFunctions.h"
#include "VmCalc.h"
#include "kpvmsync.h"

#include <sqlite3.h>

#include <optional>

namespace {

/* A record of "param.fic": its identifier and its "Données" content (none: SQL NULL). */
struct FicRecord {
    // Sets the reading order and comes back as the row's m_dwRowId. It is not the Num written to
    // the document.
    int64_t id;
    std::optional<std::vector<uint8_t>> content;
};

/* row := header | body length | value list */
std::vector<uint8_t> RowContent(const std::vector<std::optional<int32_t>> &values)
{
    // Begin's return value marks where the chunk starts, and End needs it to complete the chunk
    // once its size is known, so the values have to be written between the two calls. The count
    // includes nulls, which take an entry of their own.
    ChunkWriter w;
    const size_t at = w.Begin(0);
    w.U32(uint32_t(values.size()));
    for (const auto &v : values) {
        if (v)
            w.IntEntry(*v);
        else
            w.NullEntry();
    }
    w.End(at);
    return w.bytes;
}

class ParamFicTest : public RunnerFixture {
protected:
    // The base suite must come first, because Bind needs the machine's handle. The control is
    // bound once and then shared by the suite's tests, which is why SetUp and TearDown reset it.
    static void SetUpTestSuite()
    {
        RunnerFixture::SetUpTestSuite();
        ASSERT_TRUE(Sync().Bind(Vm().hVM));
    }
    static KpVmSyncControl &Sync()
    {
        static KpVmSyncControl s_control;
        return s_control;
    }

    void SetUp() override
    {
        RunnerFixture::SetUp();
        ASSERT_TRUE(bBindVmConversion(Vm().hVM, 2, 2, FALSE));
        Sync().ResetSync();
        // Cleared last, so that the factory calls a test reads back are those made after its
        // set-up.
        Vm().ClearLogs();
    }
    void TearDown() override
    {
        // The order matters: the runner may still hold an open file when a test ends, as after
        // AGroupRunTwiceKeepsOneContext, so live contexts can be counted only after the base class
        // has torn down.
        UnbindVmConversion();
        RunnerFixture::TearDown();
        EXPECT_EQ(Sync().LiveContexts(), 0) << "a database object outlived its test and its runner";
        Sync().ResetSync();
    }

    /* res/<list>/<test>/param.fic as the stand-in stores a declared source. */
    void WriteParamFic(const std::string &list, const std::string &test, const std::vector<FicRecord> &records)
    {
        // A failed ASSERT in this helper ends the helper only, and the calling test goes on.
        const std::string dir = "res/" + list + "/" + test;
        MakeDirectories(dir);
        sqlite3 *pDb = nullptr;
        ASSERT_EQ(sqlite3_open(Host((dir + "/param.fic").c_str()).c_str(), &pDb), SQLITE_OK);
        // The literal is split after \xA9 because the e that follows is a hex digit and would be
        // taken into the escape. A second call for the same list and test fails here, since the
        // table already exists.
        ASSERT_EQ(sqlite3_exec(pDb,
                               "CREATE TABLE records (\"_position\" INTEGER, \"IDJeuDeTest\" INTEGER, "
                               "\"Donn\xC3\xA9" "es\" BLOB)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt *pStmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(pDb, "INSERT INTO records VALUES (NULL, ?1, ?2)", -1, &pStmt, nullptr), SQLITE_OK);
        for (const FicRecord &r : records) {
            // Both parameters are bound again for each record, as sqlite3_reset keeps the old
            // bindings.
            sqlite3_bind_int64(pStmt, 1, r.id);
            if (r.content)
                sqlite3_bind_blob(pStmt, 2, r.content->data(), int(r.content->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(pStmt, 2);
            EXPECT_EQ(sqlite3_step(pStmt), SQLITE_DONE);
            sqlite3_reset(pStmt);
        }
        // The statement has to go before the close: sqlite3_close refuses while one is open, and
        // the file would stay open when the runner comes to read it.
        sqlite3_finalize(pStmt);
        sqlite3_close(pDb);
    }

    // CreateDirectoryW makes one level at a time, so "res/S/T" is made as "res", "res/S" and
    // "res/S/T". Its answer is ignored because the upper levels may already exist.
    void MakeDirectories(const std::string &dir)
    {
        std::string path;
        for (size_t at = 0; at != std::string::npos;) {
            const size_t next = dir.find('/', at);
            path = dir.substr(0, next);
            CreateDirectoryW(Dev(Utf16(path).c_str()).c_str(), nullptr);
            at = next == std::string::npos ? next : next + 1;
        }
    }

    /* Runs list S; the start event of test 0x31 adds these rows (ints by position). */
    void Run(const std::vector<std::vector<int32_t>> &added = {})
    {
        RecordingContext context(log);
        FakeCall call(&context);
        context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
            // Rows are added only in the start event of test 0x31, before its first body. Tests
            // with other ids run on their file alone.
            if (nId != 0x31 || dwEvent != ZEVENT_TEST_START)
                return;
            for (const auto &row : added) {
                // Positions count from 1: for the row {4, 40}, position 1 gives 4 and position 2
                // gives 40. A row needs a value for each column the handler asks for.
                call.fill = [&row](int nPosition, CXVmValue *v) {
                    DWORD dw = DWORD(row[size_t(nPosition - 1)]);
                    v->pOps->SetFromNative(v, &dw);
                };
                Args none;
                pTestHandlerRows()[10].pfnHandler(nullptr, &call, none.Pointers());
            }
        };
        CXError error(&gstComponentDesc);
        // The answer is 1 in the failed-open cases too: a param.fic that cannot be read does not
        // fail the run.
        ASSERT_EQ(runner->RunTests(u"S", &context, &error), 1);
        EXPECT_TRUE(call.errors.empty());
    }

    /* Each Jeu of the document: its Num, then its Param texts. */
    std::vector<std::vector<std::string>> Jeux(const std::string &list = "S") const
    {
        const std::string doc = Document(list);
        std::vector<std::vector<std::string>> out;
        // The texts are kept as the document has them, entities included, with Num first wherever
        // it stands. A search that finds nothing gives npos, which is not below end and so stops
        // the inner loop.
        for (size_t at = doc.find("<Jeu>"); at != std::string::npos; at = doc.find("<Jeu>", at + 1)) {
            const size_t end = doc.find("</Jeu>", at);
            std::vector<std::string> texts;
            for (const char *tag : {"Num", "Param"}) {
                const std::string open = std::string("<") + tag + ">", close = std::string("</") + tag + ">";
                for (size_t p = doc.find(open, at); p < end; p = doc.find(open, p + 1)) {
                    const size_t q = doc.find(close, p);
                    texts.push_back(doc.substr(p + open.size(), q - p - open.size()));
                }
            }
            out.push_back(texts);
        }
        return out;
    }

    std::string ContextLog() const
    {
        // The first call only asks for the length; the extra character makes room for the NUL,
        // which the resize then drops.
        std::string text(Sync().GetContextLog(nullptr, 0) + 1, '\0');
        Sync().GetContextLog(&text[0], text.size());
        text.resize(text.size() - 1);
        return text;
    }

    // Counts whole lines only. A plain search for "57 JeuDeTest" would also count a line "257
    // JeuDeTest", and one ending in 1 would match a line ending in 10.
    size_t CountIn(const std::string &text, const std::string &line) const
    {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            n += (at == 0 || text[at - 1] == '\n') && (at + line.size() == text.size() || text[at + line.size()] == '\n');
        return n;
    }

    // Counts the bodies of test 0x31 alone, the id used in kOneTest.
    size_t Bodies() const { return Count("block 31 1d000c last=1"); }
};

// One test with two columns. Its names and id are fixed points for the helpers: S and T give the
// folder res/S/T, S is the list that Run starts, and 0x31 is the test whose start event and bodies
// are watched.
const ListShape kOneTest = {"S", 0x10, 0, "", {{"G", 0x20, {{"T", 0x31, 0, 0, {{"a", 1, 8}, {"b", 1, 8}}}}}}, {}};

TEST_F(ParamFicTest, TheFilesRecordsComeFirstInIdentifierOrderThenTheAddedRows)
{
    Offer(kOneTest);
    // Stored out of order as 30, 10, 20, so that storage order cannot pass for identifier order.
    // The Jeu numbers then run from 1 to 5 across file rows and added rows alike.
    WriteParamFic("S", "T", {{30, RowContent({3, 30})}, {10, RowContent({1, 10})}, {20, RowContent({2, 20})}});
    Run({{4, 40}, {5, 50}});
    const std::vector<std::vector<std::string>> expected = {
        {"1", "1", "10"}, {"2", "2", "20"}, {"3", "3", "30"}, {"4", "4", "40"}, {"5", "5", "50"}};
    EXPECT_EQ(Jeux(), expected) << Document("S");
    EXPECT_EQ(Bodies(), 5u);
    EXPECT_EQ(Verdict("S"), "ok");

    /* Objects from the factory's plain creation: the context and the three descriptions. */
    std::vector<STVmFactoryCall> calls(256);
    // The vector is first made large enough to receive the log, then cut to the number of calls
    // reported.
    calls.resize(size_t(Vm().GetFactoryLog(calls.data(), int(calls.size()))));
    std::vector<std::string> made;
    for (const STVmFactoryCall &c : calls)
        if (c.dwModule == 7)
            made.push_back(std::to_string(c.nSlot) + " " + std::to_string(c.dwClass) + " " + Narrow(c.szName));
    const std::vector<std::string> expectedMade = {"8 72 ZPContextExtended", "8 74 ZPDataSourceDescription",
                                                   "8 75 ZPItemDescription", "8 75 ZPItemDescription"};
    EXPECT_EQ(made, expectedMade);

    const std::string text = ContextLog();
    for (const char *line : {"file 41 JeuDeTest", "item 41 IDJeuDeTest", "item 42 IDJeuDeTest 28",
                             "item 41 Donn\xC3\xA9" "es", "item 42 Donn\xC3\xA9" "es 18",
                             "290 JeuDeTest IDJeuDeTest 28", "290 JeuDeTest Donn\xC3\xA9" "es 18", "291 JeuDeTest",
                             "292 * 1031 1020", "293 JeuDeTest param", "222 JeuDeTest (null) 1",
                             "92 JeuDeTest IDJeuDeTest 128", "57 JeuDeTest"})
        EXPECT_EQ(CountIn(text, line), 1u) << line << "\n" << text;
    // Three records need three of these after the single 92: two reach the second and third
    // record, and the last one finds the end.
    EXPECT_EQ(CountIn(text, "95 JeuDeTest IDJeuDeTest 128"), 3u) << text;
    EXPECT_EQ(CountIn(text, "27 JeuDeTest " + Narrow(Dev(u"res\\S\\T\\").c_str())), 1u) << text;
    EXPECT_EQ(CountIn(text, "295 JeuDeTest 0 0 4 0"), 0u);
    /* The order that matters: declared, then placed, opened, read; closed at the end. */
    EXPECT_LT(text.find("291 JeuDeTest"), text.find("293 JeuDeTest param"));
    EXPECT_LT(text.find("293 JeuDeTest param"), text.find("222 JeuDeTest"));
    EXPECT_LT(text.find("222 JeuDeTest"), text.find("92 JeuDeTest"));
    // These searches also match inside longer lines: "95 JeuDeTest" is part of "295 JeuDeTest 0 0
    // 4 0", so this comparison relies on no repair having been logged, as checked above.
    EXPECT_LT(text.rfind("95 JeuDeTest"), text.find("57 JeuDeTest"));
}

TEST_F(ParamFicTest, EachRowWritesTheParamsItsColumnsCover)
{
    /* Four columns: rows of two values, the second one null; three columns: five values and a
     * damaged content; no file and no rows: one body, no Jeu. */
    const ListShape shape = {"S", 0x10, 0, "",
                             {{"G", 0x20,
                               {{"T4", 0x41, 0, 0, {{"a", 1, 8}, {"b", 1, 16}, {"c", 1, 8}, {"d", 1, 8}}},
                                {"T3", 0x42, 0, 0, {{"a", 1, 8}, {"b", 1, 8}, {"c", 1, 8}}},
                                {"T0", 0x43, 0, 0, {{"a", 1, 8}}}}}},
                             {}};
    Offer(shape);
    // The value count follows the 16 bytes at the front of the chunk, so byte 16 is its low byte:
    // 2 becomes 9 while the body still has two entries.
    std::vector<uint8_t> damaged = RowContent({1, 2});
    damaged[16] = 9; /* more values than the body holds */
    WriteParamFic("S", "T4", {{1, RowContent({42, 7})}, {2, RowContent({42, std::nullopt})}});
    WriteParamFic("S", "T3", {{1, RowContent({1, 2, 3, 4, 5})}, {2, damaged}, {3, std::nullopt}});
    Run();
    // Num starts again at 1 for each test. T4's short rows write two Params and leave c and d out,
    // with the null as a quoted empty text; T3 drops the fourth and fifth value. Damaged or null
    // content still counts as a row: its Jeu has a Num and no Param, and the verdict stays ok.
    const std::vector<std::vector<std::string>> expected = {
        {"1", "42", "7"}, {"2", "42", "&quot;&quot;"}, {"1", "1", "2", "3"}, {"2"}, {"3"}};
    EXPECT_EQ(Jeux(), expected) << Document("S");
    EXPECT_EQ(Count("block 43 1d000c last=1"), 1u) << "no file, no rows: one body";
    EXPECT_EQ(Verdict("S"), "ok");
}

TEST_F(ParamFicTest, AFailedOpenIsRepairedOnlyForTheCodesThatAllowIt)
{
    const struct {
        DWORD dwCode;
        int nRepair;
        size_t nRepairs, nReopens, nJeux;
    } cases[] = {
        {70012, 1, 1, 1, 2}, {70021, 1, 1, 1, 2}, {70046, 1, 1, 1, 2}, {70052, 1, 1, 1, 2},
        {70109, 1, 1, 1, 2}, {70302, 1, 1, 1, 2}, {70046, 0, 1, 0, 0}, {70000, 1, 0, 0, 0},
    };
    Offer(kOneTest);
    WriteParamFic("S", "T", {{1, RowContent({1, 2})}, {2, RowContent({3, 4})}});
    for (const auto &c : cases) {
        // Reset before the failure is set, so each case counts its own log lines only. The file is
        // written once, as it has to survive each of the repairs.
        Sync().ResetSync();
        log.clear();
        Sync().SetOpenFailure(c.dwCode, c.nRepair);
        Run();
        const std::string text = ContextLog();
        EXPECT_EQ(CountIn(text, "222 JeuDeTest (null) 1"), 1u) << c.dwCode;
        EXPECT_EQ(CountIn(text, "295 JeuDeTest 0 0 4 0"), c.nRepairs) << c.dwCode << "\n" << text;
        EXPECT_EQ(CountIn(text, "101 JeuDeTest (null) 2"), c.nReopens) << c.dwCode << "\n" << text;
        EXPECT_EQ(Jeux().size(), c.nJeux) << c.dwCode;
        // Without a row the test still runs its body once, so no Jeu goes with one body and two
        // Jeux with two.
        EXPECT_EQ(Bodies(), c.nJeux ? c.nJeux : 1u) << c.dwCode;
        EXPECT_EQ(Sync().LiveContexts(), 0) << c.dwCode;
    }
}

TEST_F(ParamFicTest, AFileThatIsNotADataFileIsLeftAloneAndItsTestRunsOnItsAddedRows)
{
    Offer(kOneTest);
    MakeDirectories("res/S/T");
    // It must have content: SQLite takes an empty file for a new database and would not refuse it.
    const std::string junk(600, 'x');
    Put("res/S/T/param.fic", junk);
    Run({{8, 9}});
    const std::vector<std::vector<std::string>> expected = {{"1", "8", "9"}};
    EXPECT_EQ(Jeux(), expected);
    const std::string text = ContextLog();
    EXPECT_EQ(CountIn(text, "295 JeuDeTest 0 0 4 0"), 1u) << "70046 asks for a repair, which fails" << text;
    EXPECT_EQ(Get("res/S/T/param.fic"), junk) << "nothing written over it";
}

// Drives the row set directly, without a run. The second First must close the file left open by
// the first one, since reaching the last row closes nothing.
TEST_F(ParamFicTest, RowsBegunAgainCloseTheFileFirst)
{
    Offer(kOneTest);
    WriteParamFic("S", "T", {{7, RowContent({1, 2})}});
    CXError error(&gstComponentDesc);
    auto *pList = static_cast<CXRunList *>(runner->LoadListByName(u"S", &error));
    ASSERT_NE(pList, nullptr);
    CXTestCase &test = *pList->m_groups[0]->m_tests[0];
    CXTestSet set;
    for (int i = 0; i < 2; ++i) {
        set.First(test, nullptr);
        ASSERT_NE(set.CurrentRow(), nullptr);
        // The identifier from the file, where the document would show a Num of 1.
        EXPECT_EQ(set.CurrentRow()->m_dwRowId, 7u);
        EXPECT_EQ(std::u16string(set.Path().Text()), Dev(u"res\\S\\T\\param.fic"));
        EXPECT_EQ(Sync().LiveContexts(), 1) << "one context, the first one closed and released";
        set.Next(test, nullptr);
        EXPECT_FALSE(set.MoreRows());
    }
    set.CloseFile();
    EXPECT_EQ(Sync().LiveContexts(), 0);
    // One close comes from the second First, the other from CloseFile.
    EXPECT_EQ(CountIn(ContextLog(), "57 JeuDeTest"), 2u);
}

TEST_F(ParamFicTest, AGroupRunTwiceKeepsOneContext)
{
    Offer(kOneTest);
    WriteParamFic("S", "T", {{7, RowContent({1, 2})}, {8, RowContent({3, 4})}});
    RecordingContext context(log);
    CXError error(&gstComponentDesc);
    auto *pList = static_cast<CXRunList *>(runner->LoadListByName(u"S", &error));
    ASSERT_NE(pList, nullptr);
    auto *pGroup = static_cast<CXRunGroup *>(pList->m_groups[0].get());
    for (int i = 0; i < 2; ++i) {
        runner->RunGroupTest(pGroup, nullptr, &context, &error);
        // Running a group by itself leaves its file open, unlike RunTests, after which no context
        // is left. The next run must replace that context, not add a second one.
        EXPECT_EQ(Sync().LiveContexts(), 1) << "run " << i;
    }
    // Two rows in each of two runs.
    EXPECT_EQ(Bodies(), 4u);
    // The second file is still open here and goes with the runner, which TearDown checks.
    EXPECT_EQ(CountIn(ContextLog(), "57 JeuDeTest"), 1u) << "the first file closed when the rows began again";
}

} // namespace
