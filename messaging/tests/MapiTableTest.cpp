/*
 * The table wrapper over the stand-in's contents tables: what Fetch asks of the table, how
 * batches merge, the cursor at both ends, the device-side filter, and the operations nothing
 * in the component calls yet.
 */
#include "MapiTable.h"
#include "MessFixture.h"

#include <cstdlib>

namespace {

class MapiTableTest : public MessFixture {
protected:
    void SetUp() override
    {
        MessFixture::SetUp();
        std::string text = "store name=Main\nfolder @f name=F\n";
        for (int i = 0; i < 20; ++i)
            text += "message subject=S" + std::to_string(i) + " class=" + (i % 3 == 0 ? "IPM.Note" : "ipm.contact") + "\n";
        text += "message subject=NoClass\nfolder @empty name=Empty\n";
        ASSERT_TRUE(Fixture(text.c_str()));
        m_pSession = RawLogon();
        ASSERT_NE(m_pSession, nullptr);
    }
    void TearDown() override
    {
        if (m_pSession)
            m_pSession->Release();
        MessFixture::TearDown();
    }

    /* A contents table of a labelled folder with the columns entry id, class, subject. */
    void Open(CXMapiTable &table, const char *pszLabel)
    {
        IUnknown *pObject = OpenLabel(m_pSession, pszLabel);
        ASSERT_NE(pObject, nullptr);
        CXMapiObject folder(static_cast<IMAPIFolder *>(pObject), &m_error);
        pObject->Release();
        ASSERT_EQ(folder.GetContentsTable(table), 1);
        SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_MESSAGE_CLASS_W, PR_SUBJECT_W}};
        ASSERT_EQ(table.SetColumns(reinterpret_cast<SPropTagArray *>(&columns)), 1);
    }

    static std::u16string Subject(const CXMapiTable &table, LONG i)
    {
        const SPropValue *p = table.FindProp(i, PR_SUBJECT_W);
        return p ? std::u16string(p->Value.lpszW) : u"";
    }

    IMAPISession *m_pSession = nullptr;
};

} // namespace

TEST_F(MapiTableTest, EmptyTableFetchesAndEndsAtOnce)
{
    CXMapiTable table(nullptr, 0, &m_error);
    Open(table, "empty");
    EXPECT_EQ(table.Fetch(0), 1);
    EXPECT_EQ(table.RowCount(), 0u);
    EXPECT_EQ(table.AtEnd(), 1);
    CXSharedString id;
    EXPECT_EQ(table.CurrentEntryId(id), 0);
    /* The count said 0: nothing was queried. */
    EXPECT_EQ(Calls("IMAPITable::GetRowCount").size(), 1u);
    EXPECT_TRUE(Calls("IMAPITable::QueryRows").empty());
}

TEST_F(MapiTableTest, CursorWalksPastBothEndsAndBack)
{
    CXMapiTable table(nullptr, 0, &m_error);
    Open(table, "f");
    ASSERT_EQ(table.Fetch(0), 1);
    ASSERT_EQ(table.RowCount(), 21u);
    table.Last();
    EXPECT_EQ(Subject(table, table.Cursor()), u"NoClass");
    table.Next();
    EXPECT_EQ(table.Cursor(), 21);
    EXPECT_EQ(table.AtEnd(), 1);
    table.Next(); /* stays at the end */
    EXPECT_EQ(table.Cursor(), 21);
    table.Previous();
    EXPECT_EQ(table.AtEnd(), 0);
    EXPECT_EQ(Subject(table, table.Cursor()), u"NoClass");
    table.First();
    table.Previous();
    EXPECT_EQ(table.Cursor(), -1);
    EXPECT_EQ(table.AtEnd(), 1);
    table.Previous(); /* stays before the first row */
    EXPECT_EQ(table.Cursor(), -1);
    table.Next();
    EXPECT_EQ(table.Cursor(), 0);
    EXPECT_EQ(Subject(table, 0), u"S0");

    CXSharedString id, again;
    ASSERT_EQ(table.CurrentEntryId(id), 1);
    EXPECT_EQ(id.cbLength(), 16u);
    ASSERT_EQ(table.CurrentEntryId(again), 1); /* from the cache */
    EXPECT_EQ(again.pvHandle(), id.pvHandle());
    table.Next();
    CXSharedString next;
    ASSERT_EQ(table.CurrentEntryId(next), 1);
    EXPECT_NE(std::string(reinterpret_cast<const char *>(next.pbGet()), 16),
              std::string(reinterpret_cast<const char *>(id.pbGet()), 16));
}

TEST_F(MapiTableTest, FetchAsksTheCountOnlyWhenAllowedAndUnfiltered)
{
    struct Case {
        DWORD dwFlag;
        bool bFilter;
        size_t nCountCalls;
        const char *pszFirstQuery;
    };
    const Case cases[] = {
        {1, false, 1, "IMAPITable::QueryRows(21, 0x0)"},
        {0, false, 0, "IMAPITable::QueryRows(65535, 0x0)"},
        {1, true, 0, "IMAPITable::QueryRows(65535, 0x0)"},
    };
    for (const Case &c : cases) {
        CXMapiTable table(nullptr, 0, &m_error);
        Open(table, "f");
        table.Attach(table.Table(), c.dwFlag);
        if (c.bFilter) {
            SPropValue filter{};
            filter.ulPropTag = PR_MESSAGE_CLASS_W;
            filter.Value.lpszW = const_cast<WCHAR *>(u"IPM.Note");
            table.AddFilterValue(filter);
        }
        m_mapi.ClearCallLog();
        EXPECT_EQ(table.Fetch(0), 1);
        EXPECT_EQ(Calls("IMAPITable::GetRowCount").size(), c.nCountCalls) << c.dwFlag << c.bFilter;
        ASSERT_FALSE(Calls("IMAPITable::QueryRows").empty());
        EXPECT_EQ(Calls("IMAPITable::QueryRows")[0], c.pszFirstQuery);
        EXPECT_EQ(table.RowCount(), c.bFilter ? 7u : 21u);
    }
}

TEST_F(MapiTableTest, FailingCountIsAFailureNotAnEmptyTable)
{
    CXMapiTable table(nullptr, 0, &m_error);
    Open(table, "f");
    m_mapi.FailCall("IMAPITable::GetRowCount", 1, MAPI_E_CALL_FAILED, nullptr, 0);
    EXPECT_EQ(table.Fetch(0), 0);
    EXPECT_EQ(table.RowCount(), 0u);
    EXPECT_TRUE(Calls("IMAPITable::QueryRows").empty());
}

TEST_F(MapiTableTest, BatchesMergeInTableOrderUnderTheFilter)
{
    m_mapi.SetBatchSize(7);
    CXMapiTable table(nullptr, 0, &m_error);
    Open(table, "f");
    SPropValue filter{};
    filter.ulPropTag = PR_MESSAGE_CLASS_W;
    filter.Value.lpszW = const_cast<WCHAR *>(u"IPM.Contact");
    ASSERT_EQ(table.AddFilterValue(filter), 1);
    ASSERT_EQ(table.Fetch(0), 1);
    /* "ipm.contact" rows stay (case ignored), "IPM.Note" and the row without a class go. */
    std::vector<std::u16string> subjects;
    for (ULONG i = 0; i < table.RowCount(); ++i)
        subjects.push_back(Subject(table, static_cast<LONG>(i)));
    std::vector<std::u16string> expected;
    for (int i = 0; i < 20; ++i) {
        if (i % 3 == 0)
            continue;
        std::string ascii = "S" + std::to_string(i);
        expected.push_back(std::u16string(ascii.begin(), ascii.end()));
    }
    EXPECT_EQ(subjects, expected);
    EXPECT_GE(Calls("IMAPITable::QueryRows").size(), 4u); /* 21 rows, 7 a batch, then the empty one */
}

TEST_F(MapiTableTest, FailingMergeAllocationAnswersZeroAndLeaksNothing)
{
    m_mapi.SetBatchSize(7);
    CXMapiTable table(nullptr, 0, &m_error);
    Open(table, "f");
    m_mapi.FailCall("MAPIAllocateBuffer", 1, MAPI_E_NOT_ENOUGH_MEMORY, nullptr, 0);
    EXPECT_EQ(table.Fetch(21), 0);
    EXPECT_EQ(table.RowCount(), 7u); /* the first batch stays cached until the table goes */
}

TEST_F(MapiTableTest, RemoveRowKeepsTheCursorIndex)
{
    CXMapiTable table(nullptr, 0, &m_error);
    Open(table, "f");
    ASSERT_EQ(table.Fetch(0), 1);
    table.Next();
    table.Next();
    table.RemoveRow(2);
    EXPECT_EQ(table.Cursor(), 2);
    EXPECT_EQ(table.RowCount(), 20u);
    EXPECT_EQ(Subject(table, 2), u"S3");
    table.RemoveRow(20); /* outside: nothing changes */
    table.RemoveRow(0xFFFFFFFFu);
    EXPECT_EQ(table.RowCount(), 20u);
    EXPECT_EQ(Subject(table, 19), u"NoClass");
}

TEST_F(MapiTableTest, EntryIdsFetchAndArray)
{
    CXMapiTable table(nullptr, 0, &m_error);
    Open(table, "f");
    ASSERT_EQ(table.FetchEntryIds(5), 1);
    EXPECT_EQ(Calls("IMAPITable::SetColumns").back(), "IMAPITable::SetColumns({0FFE0003 0FFF0102}, 0x0)");
    ASSERT_EQ(table.RowCount(), 5u);
    STEntryIdRef *pArray = nullptr;
    ULONG n = 0;
    ASSERT_EQ(table.EntryIdArray(&pArray, &n), 1);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(pArray[0].cb, 16u);
    std::free(pArray);

    CXMapiTable none(nullptr, 0, &m_error);
    EXPECT_EQ(none.EntryIdArray(&pArray, &n), 0);
}

TEST_F(MapiTableTest, ResetForgetsWithoutReleasing)
{
    CXMapiTable table(nullptr, 0, &m_error);
    Open(table, "f");
    ASSERT_EQ(table.Fetch(0), 1);
    /* Hand the holdings over first: Reset releases nothing. */
    IMAPITable *pTable = table.Table();
    SRowSet *pRows = table.Rows();
    table.Reset();
    EXPECT_EQ(table.Table(), nullptr);
    EXPECT_EQ(table.Rows(), nullptr);
    EXPECT_EQ(table.Flags(), 0u);
    MapiFreeRows(pRows);
    pTable->Release();
}

TEST_F(MapiTableTest, RestrictAndSetColumnsFailuresRaise520034)
{
    CXMapiTable table(nullptr, 0, &m_error);
    Open(table, "f");
    SRestriction content{};
    content.rt = RES_CONTENT;
    EXPECT_EQ(table.Restrict(&content), 0);
    EXPECT_EQ(m_error.GetErrorId(), 520034u);
    EXPECT_EQ(m_error.GetSystemCode(), static_cast<DWORD>(MAPI_E_TOO_COMPLEX));

    SPropValue note{};
    note.ulPropTag = PR_MESSAGE_CLASS_W;
    note.Value.lpszW = const_cast<WCHAR *>(u"IPM.NOTE");
    SRestriction equal{};
    equal.rt = RES_PROPERTY;
    equal.res.resProperty = {RELOP_EQ, PR_MESSAGE_CLASS_W, &note};
    m_error.Reset();
    ASSERT_EQ(table.Restrict(&equal), 1);
    ASSERT_EQ(table.Fetch(0), 1);
    EXPECT_EQ(table.RowCount(), 7u);
    EXPECT_EQ(m_error.GetState(), ERROR_STATE_CLEAR);

    /* AND and OR of equalities: S3 is a note, S4 is not. */
    struct Case {
        ULONG rt;
        const WCHAR *pszSubject;
        ULONG nRows;
    };
    const Case cases[] = {{RES_AND, u"S3", 1}, {RES_AND, u"S4", 0}, {RES_OR, u"S4", 8}, {RES_OR, u"S3", 7}};
    for (const Case &c : cases) {
        SPropValue subject{};
        subject.ulPropTag = PR_SUBJECT_W;
        subject.Value.lpszW = const_cast<WCHAR *>(c.pszSubject);
        SRestriction pair[2] = {};
        pair[0].rt = RES_PROPERTY;
        pair[0].res.resProperty = {RELOP_EQ, PR_MESSAGE_CLASS_W, &note};
        pair[1].rt = RES_PROPERTY;
        pair[1].res.resProperty = {RELOP_EQ, PR_SUBJECT_W, &subject};
        SRestriction combined{};
        combined.rt = c.rt;
        combined.res.resAnd = {2, pair};
        ASSERT_EQ(table.Restrict(&combined), 1) << c.rt;
        ASSERT_EQ(table.Fetch(0), 1) << c.rt;
        EXPECT_EQ(table.RowCount(), c.nRows) << c.rt;
    }
}
