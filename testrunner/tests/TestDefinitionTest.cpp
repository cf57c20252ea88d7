/*
 * The test-definition loader on blocks built byte by byte: header answers, versions and
 * skipped fields, the tree and its finds, value lists, and damaged blocks refused without
 * reading past them.  Names compare through the stand-in machine's text service (VmFixture).
 */
#include "ChunkWriter.h"
#include "TestDefinition.h"
#include "VmFixture.h"
#include "VmValue.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds test-definition blocks in memory, loads them through CXBinaryBuffer into a CXTestList,
// and compares the answer and the loaded tree with what was written. WriteTest, WriteGroup and
// ListOf nest to make a whole block, LoadInto runs the loader on it, and Narrow makes the loaded
// names comparable. Blocks with odd versions, short bodies or impossible counts are written by
// hand in the test that needs them. Begin returns the place of a record's length word, which End
// needs once the body is complete, so inner records are ended before the ones around them.
class TestDefinitionTest : public VmFixture {};

// The fields grow with the version: 1 adds flag A, 2 flag B, 3 the data set, 4 a stored word and a
// value list. They must be appended in this order, since nothing in the block names a field. The
// default identifier needs more than 32 bits, so a load that kept just the low word would show up
// as 2.
void WriteTest(ChunkWriter &w, const std::string &name, uint32_t version = 4, uint32_t flagA = 1,
               uint32_t flagB = 1, uint64_t id = 0x100000002ull)
{
    const size_t at = w.Begin(version);
    w.Str(name).U64(id);
    if (version >= 1)
        w.U32(flagA);
    if (version >= 2)
        w.U32(flagB);
    if (version >= 3) {
        const size_t set = w.Begin(0);
        w.U32(1);
        // A column is a bare length word without a header, so its place is noted by hand and the
        // zero is filled in by End, as with a place that Begin returned.
        const size_t column = w.bytes.size();
        w.U32(0);
        const size_t record = w.Begin(0);
        w.Str("Colonne").U32(3).U32(16).Ansi("second");
        w.End(record);
        w.End(column);
        w.End(set);
    }
    if (version >= 4)
        w.U32(77).U32(1).IntEntry(42);
    w.End(at);
}

// The test count precedes the tests and the two closing words follow them, so a test read too
// short or too long would spoil the group's own-parameter word (1) and its empty value list.
void WriteGroup(ChunkWriter &w, const std::string &name, const std::vector<std::string> &tests,
                uint64_t id = 0x20, uint32_t version = 1)
{
    const size_t at = w.Begin(version);
    w.Str(name).U64(id).U32(uint32_t(tests.size()));
    for (const std::string &test : tests)
        WriteTest(w, test);
    if (version >= 1)
        w.U32(1).U32(0);
    w.End(at);
}

struct GroupRow {
    std::string name;
    std::vector<std::string> tests;
};

// Group identifiers run from 0x30 in the order given, so the second group has 0x31. The count
// written covers repeated names too, and the loaded list may therefore be shorter. Version 1 ends
// the block with two values, 5 and null.
ChunkWriter ListOf(const std::vector<GroupRow> &groups, uint32_t version = 1)
{
    ChunkWriter w;
    const size_t at = w.Begin(version);
    w.Str("Liste").U64(0xABCDull).U32(2).Ansi("FEN_Saisie").U32(uint32_t(groups.size()));
    uint64_t id = 0x30;
    for (const GroupRow &group : groups)
        WriteGroup(w, group.name, group.tests, id++);
    if (version >= 1)
        w.U32(2).IntEntry(5).NullEntry();
    w.End(at);
    return w;
}

// The buffer is gone on return, so the callers' checks see what the load left in the list itself.
int LoadInto(CXTestList &list, const std::vector<uint8_t> &bytes)
{
    CXBinaryBuffer buffer;
    buffer.Load(bytes.data(), DWORD(bytes.size()), FALSE);
    return list.Load(buffer);
}

// Keeps the low byte of each unit, which is enough for the ASCII names used here. A null pointer
// gives an empty string.
std::string Narrow(const WCHAR *psz)
{
    std::string s;
    for (; psz && *psz; ++psz)
        s += char(*psz);
    return s;
}

// The answer is 1 when the three words are not complete, 2 when the size is below 12 or a longer
// header does not end before the data does, -1 when the record asks for a newer reader, and 0
// otherwise. A 12-byte header may end with the data, but a 20-byte one in 20 bytes of data gets 2.
// The cursor is checked on failure too, because a caller goes on from there.
TEST_F(TestDefinitionTest, ReadHeaderAnswersEachHeaderExactly)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        DWORD dwReader;
        int nExpected;
        DWORD dwCursor;
    };
    auto header = [](uint32_t size, uint32_t version, uint32_t minReader, size_t extra) {
        ChunkWriter w;
        w.U32(size).U32(version).U32(minReader);
        w.bytes.resize(w.bytes.size() + extra, 0xAA);
        return w.bytes;
    };
    // Cutting 12 bytes to 10 leaves half of the third word; the cursor then stands at 10, the end
    // of the data.
    std::vector<uint8_t> shortThird = header(12, 1, 0, 0);
    shortThird.resize(10);
    const Case cases[] = {
        {"two words only", {12, 0, 0, 0, 1, 0, 0, 0}, 1, 1, 8},
        {"third word cut", shortThird, 1, 1, 10},
        {"size below 12", header(11, 1, 0, 8), 1, 2, 12},
        {"20-byte header reaching the end", header(20, 1, 0, 8), 1, 2, 20},
        {"reserved bytes beyond the data", header(40, 1, 0, 8), 1, 2, 20},
        {"12-byte header at the end", header(12, 1, 0, 0), 1, 0, 12},
        {"20-byte header skips 8 bytes", header(20, 3, 1, 12), 1, 0, 20},
        {"needs reader 2", header(12, 3, 2, 4), 1, -1, 12},
        {"needs exactly the reader", header(12, 3, 4, 4), 4, 0, 12},
    };
    for (const Case &c : cases) {
        CXBinaryBuffer buffer;
        buffer.Load(c.bytes.data(), DWORD(c.bytes.size()), FALSE);
        CXChunk chunk;
        EXPECT_EQ(chunk.ReadHeader(buffer, c.dwReader), c.nExpected) << c.what;
        EXPECT_EQ(buffer.dwTell(), c.dwCursor) << c.what;
    }
}

TEST_F(TestDefinitionTest, BodyEndCountsFromItsWordAndStopsAtTheData)
{
    // The length includes its own four bytes: 8 at offset 0 ends at 8, although a ninth byte
    // follows. A length of 200 in six bytes is held to 6, and a length word that is itself cut
    // gives the end of the data, 2.
    struct Case {
        std::vector<uint8_t> bytes;
        DWORD dwExpected;
    } cases[] = {
        {{8, 0, 0, 0, 1, 2, 3, 4, 5}, 8},
        {{200, 0, 0, 0, 1, 2}, 6},
        {{8, 0}, 2},
    };
    for (const Case &c : cases) {
        CXBinaryBuffer buffer;
        buffer.Load(c.bytes.data(), DWORD(c.bytes.size()), FALSE);
        EXPECT_EQ(CXChunk::BodyEnd(buffer), c.dwExpected);
    }
}

TEST_F(TestDefinitionTest, LoadsTheTreeWithItsFieldsAndBackPointers)
{
    ChunkWriter w = ListOf({{"Saisie", {"Ouvrir", "Fermer"}}, {"Calcul", {"Somme"}}});
    CXTestList list;
    ASSERT_EQ(LoadInto(list, w.bytes), 1);
    EXPECT_EQ(Narrow(list.m_name.Text()), "Liste");
    EXPECT_EQ(list.m_nId, 0xABCDull);
    EXPECT_EQ(list.m_dwKind, 2u);
    EXPECT_EQ(Narrow(list.m_target.Text()), "FEN_Saisie");
    ASSERT_EQ(list.m_groups.size(), 2u);
    const CXTestGroup &group = *list.m_groups[0];
    EXPECT_EQ(group.m_pList, &list);
    EXPECT_EQ(group.m_nId, 0x30u);
    EXPECT_EQ(group.m_dwOwnParams, 1u);
    // Both tests carry flag A, which is what this number counts.
    EXPECT_EQ(group.m_nFlaggedTests, 2u);
    ASSERT_EQ(group.m_tests.size(), 2u);
    // The second test is looked at because its fields come out right just when the first was read
    // to its exact end.
    const CXTestCase &test = *group.m_tests[1];
    EXPECT_EQ(Narrow(test.m_name.Text()), "Fermer");
    EXPECT_EQ(test.m_pGroup, &group);
    EXPECT_EQ(test.m_nId, 0x100000002ull);
    EXPECT_EQ(test.m_dwFlagA, 1u);
    EXPECT_EQ(test.m_dwFlagB, 1u);
    EXPECT_EQ(test.m_dwStored, 77u);
    ASSERT_EQ(test.m_dataSet.m_columns.size(), 1u);
    const CXDataSetColumn &column = *test.m_dataSet.m_columns[0];
    EXPECT_EQ(Narrow(column.m_name.Text()), "Colonne");
    EXPECT_EQ(column.m_dwStored, 3u);
    EXPECT_EQ(column.m_dwValueType, 16u);
    EXPECT_EQ(Narrow(column.m_second.Text()), "second");
    EXPECT_TRUE(test.m_references.empty());
}

TEST_F(TestDefinitionTest, ValueListsReadBackWithTypesAndNullEntries)
{
    ChunkWriter w;
    const size_t at = w.Begin(1);
    w.Str("L").U64(1).U32(0).Ansi("").U32(0);
    // "ab" and its terminator in two-byte units, low byte first: six bytes.
    const uint8_t text[] = {'a', 0, 'b', 0, 0, 0};
    w.U32(5).IntEntry(-7).NullEntry();
    // An entry is its type as a 32-bit word, the type again in 16 bits, the byte count, and then
    // the bytes. 0x123456789 is 4886718345 in the dump, which a 32-bit read would lose; for the
    // text the dump gives the type alone.
    w.U32(9).U16(9).U32(8).U64(0x123456789ull);
    w.U32(16).U16(16).U32(sizeof text).Raw(std::vector<uint8_t>(text, text + sizeof text));
    w.NullEntry();
    w.End(at);
    CXTestList list;
    ASSERT_EQ(LoadInto(list, w.bytes), 1);
    EXPECT_EQ(DumpTestList(list),
              "list name=L id=0000000000000001 kind=0 target= params=[c8:-7,null,c9:4886718345,c16,null]\n");
}

TEST_F(TestDefinitionTest, VersionsSelectTheFieldsThatAreRead)
{
    /* A version-0 list has no value list; a version-2 test stores flag B 5 as 0 and has no
     * data set; a body longer than the known fields is skipped to its end. */
    ChunkWriter w;
    const size_t list = w.Begin(0);
    w.Str("L").U64(1).U32(0).Ansi("").U32(1);
    const size_t group = w.Begin(1);
    w.Str("G").U64(2).U32(3);
    WriteTest(w, "Old", 2, 1, 5);
    const size_t longer = w.Begin(4);
    w.Str("Longer").U64(3).U32(0).U32(0);
    // Header size 12, version 0, reader 0, then a body of 8 bytes: the length word itself and a
    // column count of 0.
    w.U32(12).U32(0).U32(0).U32(8).U32(0); /* an empty data set */
    w.U32(9).U32(0);
    // If the loader went on from the last field it knows, it would take 0xDEADBEEF as the header
    // size of the test "After".
    w.U32(0xDEADBEEF).U32(0xDEADBEEF); /* fields of a later version */
    w.End(longer);
    WriteTest(w, "After", 1, 0);
    w.U32(0).U32(0);
    w.End(group);
    w.U32(1).IntEntry(1); /* trailing, not read under version 0 */
    w.End(list);

    CXTestList loaded;
    ASSERT_EQ(LoadInto(loaded, w.bytes), 1);
    // One flagged test: "Old" counts through flag A although its flag B is 0, and the other two
    // have flag A 0.
    EXPECT_EQ(DumpTestList(loaded), "list name=L id=0000000000000001 kind=0 target= params=[]\n"
                                    " group name=G id=0000000000000002 own=0 flagged=1 params=[]\n"
                                    "  test name=Old id=0000000100000002 a=1 b=0 stored=0 params=[]\n"
                                    "  test name=Longer id=0000000000000003 a=0 b=0 stored=9 params=[]\n"
                                    "  test name=After id=0000000100000002 a=0 b=0 stored=0 params=[]\n");
}

TEST_F(TestDefinitionTest, ARecordForANewerReaderStaysEmptyAndItsSiblingLoads)
{
    ChunkWriter w;
    const size_t list = w.Begin(1);
    w.Str("L").U64(1).U32(0).Ansi("").U32(2);
    // Version 5 that needs reader 2. The length word still has to be right, because the body end
    // is what leads the loader to the next group. The group is not dropped: it keeps its place in
    // the list with an empty name, and the load still answers 1.
    const size_t newer = w.Begin(5, 2);
    w.Str("FromTheFuture").U64(9).U32(0);
    w.U32(0xFFFFFFFF); /* whatever a newer writer puts there */
    w.End(newer);
    WriteGroup(w, "Next", {"T"});
    w.U32(0);
    w.End(list);

    CXTestList loaded;
    ASSERT_EQ(LoadInto(loaded, w.bytes), 1);
    ASSERT_EQ(loaded.m_groups.size(), 2u);
    EXPECT_EQ(loaded.m_groups[0]->m_name.Length(), 0);
    EXPECT_TRUE(loaded.m_groups[0]->m_tests.empty());
    EXPECT_EQ(Narrow(loaded.m_groups[1]->m_name.Text()), "Next");
    ASSERT_EQ(loaded.m_groups[1]->m_tests.size(), 1u);
}

TEST_F(TestDefinitionTest, GroupsNamedAlikeButForCaseKeepTheFirst)
{
    // "ALPHA" carries two tests so that a merge or a replacement would change the count of one.
    // "Beta" behind it shows that the dropped group was still read to its end.
    ChunkWriter w = ListOf({{"Alpha", {"A"}}, {"ALPHA", {"B", "C"}}, {"Beta", {}}});
    CXTestList list;
    ASSERT_EQ(LoadInto(list, w.bytes), 1);
    ASSERT_EQ(list.m_groups.size(), 2u);
    EXPECT_EQ(Narrow(list.m_groups[0]->m_name.Text()), "Alpha");
    EXPECT_EQ(list.m_groups[0]->m_tests.size(), 1u);
    EXPECT_EQ(Narrow(list.m_groups[1]->m_name.Text()), "Beta");
}

/* A list of a thousand groups, some named again further on but for case: the first of each
 * name stays, in the block's order, and the load compares each name with a few others through
 * the text service, not with every group read before it (half a million comparisons, which the
 * machine's log of 65,536 calls shows full). */
TEST_F(TestDefinitionTest, ALoadOfManyGroupsKeepsTheFirstOfANameInAFewComparisonsEach)
{
    std::vector<GroupRow> groups;
    // After each hundredth group comes a repeat of one 50 places back, GROUPE49 after Groupe99 for
    // example. That makes 1010 groups in the block and 1000 in the loaded list.
    for (int i = 0; i < 1000; ++i) {
        groups.push_back({"Groupe" + std::to_string(i), {"T"}});
        if (i % 100 == 99)
            groups.push_back({"GROUPE" + std::to_string(i - 50), {"U", "V"}});
    }
    ChunkWriter w = ListOf(groups);
    // Calls logged before the load would otherwise count toward the limit below.
    Vm().ClearLogs();
    CXTestList list;
    ASSERT_EQ(LoadInto(list, w.bytes), 1);
    size_t nCompares = 0;
    for (const STVmTextCall &call : TextCalls())
        nCompares += call.dwFlags == 3 ? 1 : 0;
    // The limit must stay below the 65,536 entries of the log, or a full log could pass. A search
    // by halves needs about 10 comparisons for a name among 1000, well under 30.
    EXPECT_LT(nCompares, 30u * 1000) << "name comparisons of the load";
    ASSERT_EQ(list.m_groups.size(), 1000u);
    for (size_t i = 0; i < list.m_groups.size(); ++i) {
        ASSERT_EQ(Narrow(list.m_groups[i]->m_name.Text()), "Groupe" + std::to_string(i));
        // The repeats have two tests, so a single one proves that the first group was kept.
        EXPECT_EQ(list.m_groups[i]->m_tests.size(), 1u) << i;
    }
}

TEST_F(TestDefinitionTest, FindsFollowTheirOrderAndPathRules)
{
    ChunkWriter w = ListOf({{"G", {"T", "U", "t"}}, {"H", {"T", "V"}}});
    CXTestList list;
    ASSERT_EQ(LoadInto(list, w.bytes), 1);
    // The finds are compared by address, since "T" and "t" count as the same name and a name could
    // not tell which test was found. With a dot just the named group is searched, so G.V finds
    // nothing although H has a V; without one the groups are tried in turn.
    const CXTestGroup *pG = list.m_groups[0].get();
    const CXTestGroup *pH = list.m_groups[1].get();
    EXPECT_EQ(list.FindGroup(u"h"), pH);
    EXPECT_EQ(pG->FindTest(u"T"), pG->m_tests[2].get()); /* the last of equal names */
    struct Case {
        const WCHAR *pszPath;
        const CXTestCase *pExpected;
    } cases[] = {
        {u"G.T", pG->m_tests[2].get()},
        {u"H.T", pH->m_tests[0].get()},
        {u"H.V", pH->m_tests[1].get()},
        {u"G.V", nullptr},
        {u"X.T", nullptr},
        {u"V", pH->m_tests[1].get()},
        {u"T", pG->m_tests[2].get()}, /* without a dot: first group first */
        {u"H.", nullptr},
        {u"", nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list.FindTestByPath(c.pszPath), c.pExpected) << Narrow(c.pszPath);
}

TEST_F(TestDefinitionTest, EveryCutOfAGoodBlockIsRefusedWithoutReadingPastIt)
{
    ChunkWriter w = ListOf({{"Saisie", {"Ouvrir", "Fermer"}}, {"Calcul", {"Somme"}}});
    // The same groups load with answer 1 when the block is whole, so each refusal comes from the
    // cut. The range starts with an empty block and ends one byte short.
    for (size_t n = 0; n < w.bytes.size(); ++n) {
        /* A heap copy of exactly n bytes, so that the sanitizer sees any read past them. */
        std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.begin() + long(n));
        CXTestList list;
        EXPECT_EQ(LoadInto(list, cut), 0) << "cut at " << n;
    }
}

TEST_F(TestDefinitionTest, DamagedRecordsEndTheirOwnLoadAndRefuseTheBlock)
{
    struct Case {
        const char *what;
        std::function<void(ChunkWriter &)> write;
        // What the list still holds after the refusal: fields read before the damage stay, and
        // later ones keep their empty values.
        const char *dump;
    };
    const Case cases[] = {
        {"group count 0xFFFFFFFF",
         [](ChunkWriter &w) {
             const size_t at = w.Begin(1);
             w.Str("L").U64(1).U32(0).Ansi("").U32(0xFFFFFFFF);
             w.End(at);
         },
         "list name=L id=0000000000000001 kind=0 target= params=[]\n"},
        {"value count 0xFFFFFFFF",
         [](ChunkWriter &w) {
             // The count cannot fit the body, so not even the good entry behind it is taken.
             const size_t at = w.Begin(1);
             w.Str("L").U64(1).U32(0).Ansi("").U32(0).U32(0xFFFFFFFF).IntEntry(1);
             w.End(at);
         },
         "list name=L id=0000000000000001 kind=0 target= params=[]\n"},
        {"test body ends inside the identifier; the sibling still loads",
         [](ChunkWriter &w) {
             const size_t list = w.Begin(1);
             w.Str("L").U64(1).U32(0).Ansi("").U32(1);
             const size_t group = w.Begin(1);
             w.Str("G").U64(2).U32(2);
             const size_t test = w.Begin(1);
             w.Ansi("Cut").U32(3); /* half of the identifier */
             w.End(test);
             WriteTest(w, "Sibling");
             w.U32(0).U32(0);
             w.End(group);
             w.U32(0);
             w.End(list);
         },
         "list name=L id=0000000000000001 kind=0 target= params=[]\n"
         " group name=G id=0000000000000002 own=0 flagged=1 params=[]\n"
         "  test name=Cut id=0000000000000000 a=0 b=0 stored=0 params=[]\n"
         "  test name=Sibling id=0000000100000002 a=1 b=1 stored=77 params=[c8:42]\n"
         "   column name=Colonne stored=3 type=16 second=second\n"},
        {"column count beyond the body",
         [](ChunkWriter &w) {
             const size_t list = w.Begin(1);
             w.Str("L").U64(1).U32(0).Ansi("").U32(1);
             const size_t group = w.Begin(1);
             w.Str("G").U64(2).U32(1);
             const size_t test = w.Begin(3);
             w.Str("T").U64(3).U32(0).U32(0);
             const size_t set = w.Begin(0);
             // 1000 columns are announced with four bytes left in the body.
             w.U32(1000).U32(4);
             w.End(set);
             w.End(test);
             w.U32(0).U32(0);
             w.End(group);
             w.U32(0);
             w.End(list);
         },
         "list name=L id=0000000000000001 kind=0 target= params=[]\n"
         " group name=G id=0000000000000002 own=0 flagged=0 params=[]\n"
         "  test name=T id=0000000000000003 a=0 b=0 stored=0 params=[]\n"},
        {"raw value longer than its body",
         [](ChunkWriter &w) {
             const size_t at = w.Begin(1);
             // The first of the two values is whole and stays; the second claims 400 bytes where
             // four follow.
             w.Str("L").U64(1).U32(0).Ansi("").U32(0).U32(2).IntEntry(3).U32(8).U16(8).U32(400).U32(1);
             w.End(at);
         },
         "list name=L id=0000000000000001 kind=0 target= params=[c8:3]\n"},
        {"body length below its own word",
         [](ChunkWriter &w) {
             w.Begin(1);
             // The length word lies behind the 12-byte header. A length of 2 cannot even cover its
             // own four bytes, so the name after it is not read.
             w.bytes[12] = 2;
             w.Str("L");
         },
         "list name= id=0000000000000000 kind=0 target= params=[]\n"},
        {"8-bit name without its NUL inside the body",
         [](ChunkWriter &w) {
             const size_t at = w.Begin(1);
             w.Raw({'a', 'b', 'c'});
             w.End(at);
             // This text lies after the body and brings a NUL: a search that left the body would
             // end here and yield "abctail".
             w.Ansi("tail");
         },
         "list name= id=0000000000000000 kind=0 target= params=[]\n"},
    };
    for (const Case &c : cases) {
        ChunkWriter w;
        c.write(w);
        CXTestList list;
        EXPECT_EQ(LoadInto(list, w.bytes), 0) << c.what;
        EXPECT_EQ(DumpTestList(list), c.dump) << c.what;
    }
}

TEST_F(TestDefinitionTest, DataSetRowsLoadTheirValues)
{
    ChunkWriter w;
    const size_t at = w.Begin(0);
    w.U32(3).IntEntry(1).NullEntry().IntEntry(2);
    w.End(at);
    CXBinaryBuffer buffer;
    buffer.Load(w.bytes.data(), DWORD(w.bytes.size()), FALSE);
    CXDataSetRow row;
    ASSERT_EQ(row.Load(buffer), 1);
    ASSERT_EQ(row.m_values.Count(), 3u);
    EXPECT_EQ(row.m_values.At(1), nullptr);
    EXPECT_EQ(row.m_values.At(2)->nCode(), 8u);

    // Two bytes fewer cut the last integer in half, and the row must be refused although two of
    // its entries are whole.
    w.bytes.resize(w.bytes.size() - 2);
    CXBinaryBuffer cut;
    cut.Load(w.bytes.data(), DWORD(w.bytes.size()), FALSE);
    CXDataSetRow damaged;
    EXPECT_EQ(damaged.Load(cut), 0);
}

} // namespace
