/*
 * The machine's database context "ZPContextExtended" slot by slot, on small analyses: records
 * added, modified and deleted; key search and key order; saved positions; the file's two
 * positions and the record's u32; counts; descriptions, items and accessors; names the analysis
 * does not know and directories outside the data directory refused.  Python's sqlite3 reads
 * back what the context wrote.
 */
#include "PythonOracle.h"
#include "SyncDevice.h"
#include "vmdbcontext.h"

#include <cstring>

using namespace kpsyncitest;

namespace {

// The columns after an item's name are its type, size, element count and optional flag, as the
// descriptions test reads them back. The tests hard-code this layout: Id and Name are the only
// keys of Clients, Phone has two elements, and Notes is skipped.
const char kAnalysis[] =
    "# Clients and their phones\n"
    "file Clients 00112233445566778899AABBCCDDEEFF\n"
    "item Id 28 4 1 key\n"
    "item Name 16 50 1 key\n"
    "item Age 8 4 1\n"
    "item Phone 16 20 2\n"
    "item Notes 16 100 1 skipped\n"
    "\n"
    "file Orders 0F0E0D0C0B0A09080706050403020100\n"
    "item Number 1 8 1 key\n"
    "item Total 12 8 1\n";

// Each test runs on its own fixture object, with a freshly loaded machine, an emptied data
// directory and one context in m_p. Open() is left to the test, because some tests need a context
// without an analysis.
class ZPContextTest : public testing::Test {
protected:
    // The order matters: the services come from the loaded machine, and Create() needs the factory
    // service. A failed ASSERT here skips the test body but not TearDown, so m_p may still be null
    // there.
    void SetUp() override
    {
        DeviceRoot();
        ASSERT_TRUE(m_vm.Load(u"\\Windows\\kp180vm.dll"));
        ASSERT_TRUE(m_sync.Bind(m_vm.hVM));
        m_sync.ResetSync();
        m_pShop = reinterpret_cast<IXLibShop *>(m_vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
        m_pStrings =
            reinterpret_cast<IXStringAllocator *>(m_vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_STRING_ALLOCATOR, 0));
        ASSERT_TRUE(m_pShop && m_pStrings);
        std::error_code ec;
        // Databases left by an earlier test would change counts and automatic identifiers, so the
        // whole directory goes. The error code overload keeps the call from throwing.
        fs::remove_all(DeviceRoot() + "/Data", ec);
        fs::create_directories(DeviceRoot() + "/Data/Sub", ec);
        WriteDeviceFile("Data/Clients.txt", kAnalysis);
        m_p = Create();
        ASSERT_NE(m_p, nullptr);
    }
    void TearDown() override
    {
        // The context must go before the count is taken and before Unload, because it was made
        // through the machine's factory. A count above zero means that some context was not fully
        // released.
        if (m_p)
            m_p->Release();
        EXPECT_EQ(m_sync.LiveContexts(), 0);
        m_vm.Unload();
    }

    // The caller owns the returned reference and must Release it. A refused creation gives null,
    // which SetUp checks.
    IXZPContext *Create()
    {
        return static_cast<IXZPContext *>(m_pShop->CreateObjectEx(ZPCONTEXT_CLASS, ZPCONTEXT_MODULE, ZPCONTEXT_VERSION,
                                                                   1, ZPCONTEXT_CLASS_NAME, 427, nullptr));
    }

    // A failed ASSERT leaves only this helper, not the calling test. The same holds for AddClient,
    // and is why both return void.
    void Open()
    {
        ASSERT_EQ(m_p->nOpenAnalysis(u"\\Data\\Clients.txt", 0), 1);
        ASSERT_EQ(m_p->nSetDataDirectory(u"?", u"\\Data\\"), 1);
    }

    // The payload is a plain byte array, so values are copied in with memcpy instead of through a
    // cast pointer. Bytes beyond the value stay zero.
    STVmValue Int(int32_t n)
    {
        STVmValue v{};
        v.wType = VMTYPE_INT32;
        std::memcpy(v.abPayload, &n, 4);
        return v;
    }
    STVmValue Real(double d)
    {
        STVmValue v{};
        v.wType = VMTYPE_REAL8;
        std::memcpy(v.abPayload, &d, 8);
        return v;
    }
    // The payload holds a pointer to the characters, and the block's header lies directly before
    // them. The value owns its block until TakeText frees it, either directly or through Write.
    STVmValue Text(const std::u16string &s)
    {
        STVmValue v{};
        v.wType = VMTYPE_TEXT;
        DWORD cb = static_cast<DWORD>(s.size() * 2);
        EXPECT_EQ(m_pStrings->nAllocate(v.abPayload, cb, SHARED_STRING_ALLOC_LIMIT), 0);
        BYTE *p;
        std::memcpy(&p, v.abPayload, sizeof p);
        std::memcpy(p, s.data(), cb);
        STSharedStringHeader h;
        std::memcpy(&h, p - sizeof h, sizeof h);
        // The length counts bytes, not characters: "Zoe" gives 6. No terminator is written, so
        // readers must go by this length.
        h.dwLength = cb;
        std::memcpy(p - sizeof h, &h, sizeof h);
        return v;
    }
    /* The text of a value, freeing its block. */
    std::u16string TakeText(STVmValue &v)
    {
        BYTE *p;
        std::memcpy(&p, v.abPayload, sizeof p);
        // Nothing is freed on this path. The marker text makes a wrong type show up as a plain
        // mismatch in the comparing test.
        if ((v.wType & VMTYPE_MASK) != VMTYPE_TEXT || !p)
            return u"<not text>";
        STSharedStringHeader h;
        std::memcpy(&h, p - sizeof h, sizeof h);
        std::u16string s(reinterpret_cast<const char16_t *>(p), h.dwLength / 2);
        // The count is forced to zero whatever it was, so pass only a value that solely owns its
        // block. The text was copied out above, but v still holds the old pointer and must not be
        // used again.
        h.nRefCount = 0;
        std::memcpy(p - sizeof h, &h, sizeof h);
        m_pStrings->nFree(p);
        return s;
    }
    // Consumes a text value: its block is freed after the call whether or not the write succeeded,
    // so a caller can pass Text(...) directly. Other types are left alone, so an object such as a
    // decimal must be released by its maker. The element index n starts at 0.
    bool Write(const char16_t *pszFile, const char16_t *pszItem, STVmValue v, int n = 0)
    {
        int r = m_p->nWriteElement(pszFile, pszItem, &v, n);
        if ((v.wType & VMTYPE_MASK) == VMTYPE_TEXT)
            TakeText(v);
        return r == 1;
    }
    // Clearing the buffer first keeps the previous record's items out of the new one. Id is never
    // written, so the context numbers the records itself: 1, 2, 3 in order of adding. The new
    // record becomes the current one, and tests read it without a seek.
    void AddClient(const std::u16string &name, int age, const std::u16string &phone0 = u"")
    {
        ASSERT_EQ(m_p->nClearRecordBuffer(u"Clients", u"*"), 1);
        ASSERT_TRUE(Write(u"Clients", u"Name", Text(name)));
        ASSERT_TRUE(Write(u"Clients", u"Age", Int(age)));
        // An empty phone is not written at all, so the item stays null instead of holding an empty
        // text. The accessor test and the Python output rely on that.
        if (!phone0.empty()) {
            ASSERT_TRUE(Write(u"Clients", u"Phone", Text(phone0), 0));
        }
        ASSERT_EQ(m_p->nAddRecord(u"Clients", ZPOPT_ADD), 1);
    }
    std::u16string CurrentName()
    {
        STVmValue v{};
        if (m_p->nReadElement(u"Clients", u"Name", &v, 0) != 1)
            return u"<none>";
        return TakeText(v);
    }
    // A failed read and a null item both give -1, so -1 cannot serve as a real test value. The
    // type is not checked, so use this for 4-byte integer items only.
    int32_t CurrentInt(const char16_t *pszItem)
    {
        STVmValue v{};
        if (m_p->nReadElement(u"Clients", pszItem, &v, 0) != 1 || (v.wType & VMTYPE_NULL))
            return -1;
        int32_t n;
        std::memcpy(&n, v.abPayload, 4);
        return n;
    }
    // Same rules as CurrentInt, for items of files other than Clients.
    int32_t CurrentIntOf(const char16_t *pszFile, const char16_t *pszItem)
    {
        STVmValue v{};
        if (m_p->nReadElement(pszFile, pszItem, &v, 0) != 1 || (v.wType & VMTYPE_NULL))
            return -1;
        int32_t n;
        std::memcpy(&n, v.abPayload, 4);
        return n;
    }
    // Returns a copy, so the text stays valid through later calls on the context. No error record,
    // or one without a message, gives an empty string.
    std::u16string ErrorMessage()
    {
        const STVmErrorRecord *p = m_p->pGetError();
        return p && p->pszMessage ? std::u16string(p->pszMessage) : std::u16string();
    }
    std::u16string ErrorDetails()
    {
        const STVmErrorRecord *p = m_p->pGetError();
        return p && p->pszDetails ? std::u16string(p->pszDetails) : std::u16string();
    }

    KpVmControl m_vm;
    KpVmSyncControl m_sync;
    // The two services are borrowed from the machine and are not released here; only m_p holds a
    // reference that TearDown gives back.
    IXLibShop *m_pShop = nullptr;
    IXStringAllocator *m_pStrings = nullptr;
    IXZPContext *m_p = nullptr;
};

bool Contains(const std::u16string &s, const std::u16string &part)
{
    return s.find(part) != std::u16string::npos;
}

} // namespace

TEST_F(ZPContextTest, FactoryMakesTheContextOnlyForItsName)
{
    // The first call has the right class with a wrong name, the second the right name with a wrong
    // class. Both must fail, so neither part is enough alone.
    EXPECT_EQ(m_pShop->CreateObjectEx(72, 7, ZPCONTEXT_VERSION, 1, u"Other", 427, nullptr), nullptr);
    EXPECT_EQ(m_pShop->CreateObjectEx(71, 7, ZPCONTEXT_VERSION, 1, ZPCONTEXT_CLASS_NAME, 427, nullptr), nullptr);
    // The one live context is the one from SetUp; the refused calls left none behind.
    EXPECT_EQ(m_sync.LiveContexts(), 1);
    STVmFactoryCall calls[8] = {};
    int n = m_vm.GetFactoryLog(calls, 8);
    // SetUp's creation and the two refused ones make at least three entries. Entry 0 is SetUp's,
    // so its fields are compared with the arguments in Create().
    ASSERT_GE(n, 3);
    EXPECT_EQ(calls[0].nSlot, 14);
    EXPECT_EQ(calls[0].dwClass, 72u);
    EXPECT_EQ(calls[0].dwModule, 7u);
    EXPECT_EQ(calls[0].dwVersion, 7667806u);
    EXPECT_EQ(calls[0].dwFourth, 1u);
    EXPECT_EQ(calls[0].dwCallerModule, 427u);
    EXPECT_EQ(std::u16string(calls[0].szName), u"ZPContextExtended");
}

/* The context log keeps its newest lines within 4 MB, whole lines only, however many calls a
 * process makes: a day of syncing must not grow the process by every call. */
TEST_F(ZPContextTest, TheContextLogKeepsItsNewestLinesWithinItsBound)
{
    // One log line is "57 ", the name and a line end: 3 + 3000 + 4 + 1 = 3008 bytes for a
    // four-digit number. Four thousand of them make about 12 MB, well past the bound, so old lines
    // have to be dropped.
    const std::u16string sFile(3000, u'f');
    for (int i = 0; i < 4000; ++i) {
        const std::string sNumber = std::to_string(i);
        const std::u16string sName = sFile + std::u16string(sNumber.begin(), sNumber.end());
        // No analysis is open, and the result does not matter; the call is made only for the line
        // it logs.
        m_p->nCloseFile(sName.c_str());
    }
    // The first call, without a buffer, gives the length to allocate. One more byte leaves room
    // for the terminator that the string below is read up to.
    std::vector<char> log(m_sync.GetContextLog(nullptr, 0) + 1);
    m_sync.GetContextLog(log.data(), log.size());
    const std::string text(log.data());
    // The upper limit is the bound itself. The lower one, half of it, catches a log that throws
    // away nearly everything when it trims.
    EXPECT_LE(text.size(), size_t(4) << 20);
    EXPECT_GE(text.size(), size_t(2) << 20);
    const std::string sLast = "57 " + std::string(3000, 'f') + "3999\n";
    ASSERT_GE(text.size(), sLast.size());
    EXPECT_EQ(text.substr(text.size() - sLast.size()), sLast);
    EXPECT_EQ(text.compare(0, 3, "57 "), 0) << "the log starts at a whole line";
}

TEST_F(ZPContextTest, DamagedAnalysesNameTheirLine)
{
    // Line numbers start at 1 and count comment lines, as the "# ok" case shows. The cases with
    // "file a" and "item x" show that names differing only in case are duplicates. Each detail is
    // only a part of the message to look for.
    struct {
        const char *pszText;
        const char16_t *pszDetail;
    } kaCases[] = {
        {"file A 00112233445566778899AABBCCDDEEFF\nitem X 99 4 1\n", u"line 2: unknown item type"},
        {"item X 8 4 1\n", u"line 1: an item before any file"},
        {"# ok\nfile A 0011\n", u"line 2: the identifier needs 32"},
        {"file A 00112233445566778899AABBCCDDEEFF\nfile a 00112233445566778899AABBCCDDEEFF\n", u"line 2: file"},
        {"file A 00112233445566778899AABBCCDDEEFF\nitem X 8 4 1\nitem x 8 4 1\n", u"line 3: item"},
        {"file A\"; DROP 00112233445566778899AABBCCDDEEFF\n", u"line 1: a file line"},
        {"file A-B 00112233445566778899AABBCCDDEEFF\n", u"line 1: bad file name"},
        {"file A 00112233445566778899AABBCCDDEEFF\nitem X 8 4 0\n", u"line 2: bad element count"},
        {"file A 00112233445566778899AABBCCDDEEFF\nitem X 8 4 1 primary\n", u"line 2: unknown flag"},
        {"table A\n", u"line 1: unknown line"},
    };
    for (const auto &c : kaCases) {
        // The same path is rewritten for each case, so every open has to read the file anew.
        WriteDeviceFile("Data/Bad.txt", c.pszText);
        EXPECT_EQ(m_p->nOpenAnalysis(u"\\Data\\Bad.txt", 0), 0) << c.pszText;
        EXPECT_TRUE(Contains(ErrorMessage(), u"\\Data\\Bad.txt")) << c.pszText;
        EXPECT_TRUE(Contains(ErrorDetails(), c.pszDetail)) << c.pszText;
        // In several cases the line for file A is valid and only a later line is damaged.
        // Preparing A must still fail, because an analysis is taken whole or not at all.
        EXPECT_EQ(m_p->nPrepareFile(u"A", u"", 1), 0) << "nothing of a damaged analysis is kept";
    }
    EXPECT_EQ(m_p->nOpenAnalysis(u"\\Data\\Missing.txt", 0), 0);
    EXPECT_TRUE(Contains(ErrorMessage(), u"\\Data\\Missing.txt"));
    EXPECT_EQ(m_p->nOpenAnalysis(u"", 0), 0) << "a type without an analysis";
    EXPECT_EQ(m_p->nOpenAnalysis(u"\\Data", 0), 0) << "a directory";
    Open();
    // A successful open also clears the error record left by the failures above.
    EXPECT_EQ(m_p->pGetError(), nullptr);
}

TEST_F(ZPContextTest, RecordsAreAddedFoundInKeyOrderModifiedAndDeleted)
{
    Open();
    // Added out of name order on purpose: the identifiers become Martin 1, Albert 2, Zoe 3, so the
    // walk by Name and the walk by Id must give different sequences.
    AddClient(u"Martin", 40, u"0102");
    AddClient(u"Albert", 31);
    AddClient(u"Zoe", 25);
    uint64_t qTotal = 0;
    ASSERT_EQ(m_p->nRecordTotal(&qTotal, u"Clients", 1), 1);
    EXPECT_EQ(qTotal, 3u);
    LONG nCount = 0;
    ASSERT_EQ(m_p->nFileCount(&nCount, u"Clients"), 1);
    EXPECT_EQ(nCount, 3);

    /* Key order by name, then by the automatic identifier. */
    std::u16string order;
    // Null names make nReadNext go on with the file and key of the last read. It returns 0 after
    // the last record, which ends the loop.
    for (int r = m_p->nReadFirst(u"Clients", u"Name", ZPOPT_KEY_ORDER); r; r = m_p->nReadNext(nullptr, nullptr, 128))
        order += CurrentName() + u",";
    EXPECT_EQ(order, u"Albert,Martin,Zoe,");
    order.clear();
    for (int r = m_p->nReadFirst(u"Clients", u"Id", ZPOPT_KEY_ORDER); r; r = m_p->nReadNext(u"Clients", u"Id", 128))
        order += CurrentName() + u"=" + std::u16string(1, static_cast<char16_t>(u'0' + CurrentInt(u"Id"))) + u",";
    EXPECT_EQ(order, u"Martin=1,Albert=2,Zoe=3,");

    /* Key search with the key's bytes: a text, then a 4-byte identifier. */
    const char16_t szZoe[] = u"Zoe";
    // The length is in bytes: three characters of two bytes each, without the terminator.
    ASSERT_EQ(m_p->nSeekKey(u"Clients", u"Name", szZoe, 6, 128), 1);
    EXPECT_EQ(CurrentInt(u"Age"), 25);
    // The identifier's four bytes, lowest first, so this is 2.
    const BYTE abTwo[4] = {2, 0, 0, 0};
    ASSERT_EQ(m_p->nSeekKey(u"Clients", u"Id", abTwo, 4, 128), 1);
    EXPECT_EQ(CurrentName(), u"Albert");
    const BYTE abNine[4] = {9, 0, 0, 0};
    EXPECT_EQ(m_p->nSeekKey(u"Clients", u"Id", abNine, 4, 128), 0);

    /* Modify the current record (Albert) from the buffer, then delete Martin. */
    ASSERT_EQ(m_p->nSeekKey(u"Clients", u"Id", abTwo, 4, 128), 1);
    // Clearing empties the buffer but keeps the current record, so the modify still lands on
    // Albert. Every item to keep, Id included, must then be written again.
    ASSERT_EQ(m_p->nClearRecordBuffer(u"Clients", u"*"), 1);
    ASSERT_TRUE(Write(u"Clients", u"Id", Int(2)));
    ASSERT_TRUE(Write(u"Clients", u"Name", Text(u"Albertine")));
    ASSERT_TRUE(Write(u"Clients", u"Age", Int(32)));
    ASSERT_EQ(m_p->nModifyRecord(u"Clients", 0, 0, 128), 1);
    EXPECT_EQ(CurrentName(), u"Albertine");
    const BYTE abOne[4] = {1, 0, 0, 0};
    ASSERT_EQ(m_p->nSeekKey(u"Clients", u"Id", abOne, 4, 128), 1);
    ASSERT_EQ(m_p->nDeleteRecord(u"Clients", 0, 0), 1);
    EXPECT_EQ(m_p->nModifyRecord(u"Clients", 0, 0, 128), 0) << "no current record after a delete";
    ASSERT_EQ(m_p->nRecordTotal(&qTotal, u"Clients", 1), 1);
    EXPECT_EQ(qTotal, 2u);

    /* Python's sqlite3 sees the rows and columns the context wrote. */
    std::string out;
    // The script opens its argument as a file and reads the database path from it. Its own
    // connection sees only committed rows, so this also proves that the context has committed its
    // work while still alive.
    ASSERT_TRUE(kptest::RunPython(
        "import sqlite3,sys\n"
        "c=sqlite3.connect(open(sys.argv[1]).read())\n"
        "for r in c.execute('SELECT \"Id\",\"Name\",\"Age\",\"Phone#00\",\"Phone#01\" FROM records ORDER BY \"Id\"'):\n"
        "  print(r)\n",
        DeviceRoot() + "/Data/Clients.db", out));
    // Martin is gone and Albert has his new values. An item with several elements has one column
    // for each, such as "Phone#00" and "Phone#01", and unwritten elements are stored as NULL.
    EXPECT_EQ(out, "(2, 'Albertine', 32, None, None)\n(3, 'Zoe', 25, None, None)\n");
}

TEST_F(ZPContextTest, AModifyOfARecordAnotherWriterDeletedIsRefused)
{
    Open();
    AddClient(u"Martin", 40);
    AddClient(u"Albert", 31);
    const BYTE abOne[4] = {1, 0, 0, 0};
    // Makes Martin the current record, so that the context holds a position on a row that is about
    // to vanish.
    ASSERT_EQ(m_p->nSeekKey(u"Clients", u"Id", abOne, 4, 128), 1);

    /* Another connection removes the current record between the read and the write. */
    std::string out;
    ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                  "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                  "c.execute('DELETE FROM records WHERE \"Id\" = 1')\n"
                                  "c.commit()\n",
                                  DeviceRoot() + "/Data/Clients.db", out));
    ASSERT_EQ(m_p->nClearRecordBuffer(u"Clients", u"*"), 1);
    ASSERT_TRUE(Write(u"Clients", u"Id", Int(1)));
    ASSERT_TRUE(Write(u"Clients", u"Name", Text(u"Martine")));
    ASSERT_TRUE(Write(u"Clients", u"Age", Int(41)));
    // Success here would lose the caller's values silently, so a row that no longer exists must
    // count as a failure and set an error naming the file.
    EXPECT_EQ(m_p->nModifyRecord(u"Clients", 0, 0, 128), 0) << "the values went nowhere";
    const std::u16string message = ErrorMessage();
    EXPECT_TRUE(Contains(message, u"Clients")) << std::string(message.begin(), message.end());
    DWORD dwWord = 7;
    EXPECT_EQ(m_p->nRecordWord(u"Clients", 0, 0, 0, &dwWord, ZPWORD_WRITE), 0) << "nor did the record's word";

    ASSERT_TRUE(kptest::RunPython(
        "import sqlite3,sys\n"
        "c=sqlite3.connect(open(sys.argv[1]).read())\n"
        "for r in c.execute('SELECT \"Id\",\"Name\",\"Age\" FROM records ORDER BY \"Id\"'):\n"
        "  print(r)\n",
        DeviceRoot() + "/Data/Clients.db", out));
    // The refused modify neither brought Martin back nor changed the remaining row.
    EXPECT_EQ(out, "(2, 'Albert', 31)\n");
}

TEST_F(ZPContextTest, PositionsAreSavedAndRestored)
{
    Open();
    AddClient(u"A", 1);
    AddClient(u"B", 2);
    // By name, A comes first and B second, so the next read moves away from the saved position.
    ASSERT_EQ(m_p->nReadFirst(u"Clients", u"Name", 128), 1);
    LONG nSaved = -1;
    ASSERT_EQ(m_p->nSavePosition(&nSaved, u"Clients", 0), 1);
    ASSERT_EQ(m_p->nReadNext(nullptr, nullptr, 128), 1);
    EXPECT_EQ(CurrentName(), u"B");
    ASSERT_EQ(m_p->nRestorePosition(nSaved, ZPOPT_RESTORE), 1);
    EXPECT_EQ(CurrentName(), u"A");
    EXPECT_EQ(m_p->nRestorePosition(nSaved, ZPOPT_RESTORE), 0) << "a position is restored once";

    /* The record's u32 and the file's two positions. */
    DWORD dw = 0xC0FFEE;
    ASSERT_EQ(m_p->nRecordWord(u"Clients", 0, 0, 0, &dw, ZPWORD_WRITE), 1);
    // Reset first, so that the expected value can come only from the read.
    dw = 0;
    ASSERT_EQ(m_p->nRecordWord(u"Clients", 0, 0, 0, &dw, ZPWORD_READ), 1);
    EXPECT_EQ(dw, 0xC0FFEEu);
    // Both start at 1, so the zeros below show that the call really filled them in for a file
    // without stored positions.
    uint64_t a = 1, b = 1;
    ASSERT_EQ(m_p->nGetFilePositions(u"Orders", &a, &b), 1);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    ASSERT_EQ(m_p->nSetFilePositions(u"Orders", 0x123456789ull, 42), 1);
    // Setting twice checks that the second pair replaces the first: 43 comes back, not 42. The
    // other value needs more than 32 bits, so a cut to 32 bits would show.
    ASSERT_EQ(m_p->nSetFilePositions(u"Orders", 0x123456789ull, 43), 1);
    ASSERT_EQ(m_p->nGetFilePositions(u"Orders", &a, &b), 1);
    EXPECT_EQ(a, 0x123456789ull);
    EXPECT_EQ(b, 43u);
}

TEST_F(ZPContextTest, DescriptionsItemsAndAccessors)
{
    Open();
    // The lookup ignores case, but the description answers with the name as the analysis spells
    // it.
    IXZPFileDescription *pFile = m_p->pGetFileDescription(u"clients");
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(std::u16string(pFile->pszFileName()), u"Clients");
    EXPECT_EQ(pFile->nItemCount(), 5);
    EXPECT_EQ(pFile->nKeyItemCount(), 2);
    // The identifier's bytes keep the order of the hexadecimal text, which starts with 00 and ends
    // with FF.
    EXPECT_EQ(pFile->pbIdentifier()[0], 0x00);
    EXPECT_EQ(pFile->pbIdentifier()[15], 0xFF);
    struct {
        int nIndex;
        const char16_t *pszName;
        int nType, nSize, nElements;
        BOOL bKey, bSkipped;
    } kaItems[] = {
        {0, u"Id", 28, 4, 1, TRUE, FALSE},   {1, u"Name", 16, 50, 1, TRUE, FALSE},
        {2, u"Age", 8, 4, 1, FALSE, FALSE},  {3, u"Phone", 16, 20, 2, FALSE, FALSE},
        {4, u"Notes", 16, 100, 1, FALSE, TRUE},
    };
    for (const auto &c : kaItems) {
        IXZPItemDescription *pItem = pFile->pGetItem(c.nIndex);
        ASSERT_NE(pItem, nullptr);
        EXPECT_EQ(std::u16string(pItem->pszName()), c.pszName);
        EXPECT_EQ(pItem->nType(), c.nType);
        EXPECT_EQ(pItem->nSize(), c.nSize);
        EXPECT_EQ(pItem->nElementCount(), c.nElements);
        EXPECT_EQ(pItem->bIsKey(), c.bKey);
        EXPECT_EQ(pItem->bIsSkipped(), c.bSkipped);
        // Each description handed out is a reference of its own and must be released, as must the
        // key item and the file description below.
        pItem->Release();
    }
    EXPECT_EQ(pFile->pGetItem(5), nullptr);
    // This index counts key items only: 0 is Id and 1 is Name, so 2 is already past the end.
    IXZPItemDescription *pKey = pFile->pGetKeyItem(1);
    ASSERT_NE(pKey, nullptr);
    EXPECT_EQ(std::u16string(pKey->pszName()), u"Name");
    pKey->Release();
    EXPECT_EQ(pFile->pGetKeyItem(2), nullptr);
    pFile->Release();

    /* Accessors read the current record's item, its raw bytes and its null flag. */
    AddClient(u"Ann", 7);
    IXZPItemAccessor *pId = m_p->pGetItemAccessor(u"Clients", u"Id");
    IXZPItemAccessor *pPhone = m_p->pGetItemAccessor(u"Clients", u"Phone");
    ASSERT_TRUE(pId && pPhone);
    BYTE ab[8] = {};
    // Goes in as the room in the buffer, 8 bytes, and comes back as the bytes used, 4.
    DWORD cb = sizeof ab;
    ASSERT_EQ(pId->nReadRaw(ab, &cb, -1, 0), 1);
    EXPECT_EQ(cb, 4u);
    EXPECT_EQ(ab[0], 1);
    STVmValue v{};
    ASSERT_EQ(pId->nReadValue(&v, -1, 0), 1);
    EXPECT_EQ(v.wType, VMTYPE_INT32);
    ASSERT_EQ(pPhone->nReadProperty(-1, ZPPROP_NULL, &v, 0), 1);
    EXPECT_EQ(v.abPayload[0], 1) << "no phone was written";
    ASSERT_EQ(pId->nReadProperty(-1, ZPPROP_NULL, &v, 0), 1);
    EXPECT_EQ(v.abPayload[0], 0);
    /* Writing the null property empties the item in the record buffer. */
    ASSERT_TRUE(Write(u"Clients", u"Phone", Text(u"0607"), 1));
    STVmValue bTrue = Int(1);
    ASSERT_EQ(pPhone->nWriteProperty(-1, ZPPROP_NULL, &bTrue, 0), 1);
    // The property was written to the buffer but is read from the current record, so the modify
    // has to come between the two.
    ASSERT_EQ(m_p->nModifyRecord(u"Clients", 0, 0, 128), 1);
    ASSERT_EQ(pPhone->nReadProperty(-1, ZPPROP_NULL, &v, 0), 1);
    EXPECT_EQ(v.abPayload[0], 1);
    /* Writing any element clears the mark, the second one alone included. */
    ASSERT_TRUE(Write(u"Clients", u"Phone", Text(u"0699"), 1));
    ASSERT_EQ(m_p->nModifyRecord(u"Clients", 0, 0, 128), 1);
    ASSERT_EQ(pPhone->nReadProperty(-1, ZPPROP_NULL, &v, 0), 1);
    EXPECT_EQ(v.abPayload[0], 0) << "a phone was written in the second element";
    pId->Release();
    pPhone->Release();
}

TEST_F(ZPContextTest, UnknownNamesAndOutsideDirectoriesAreRefused)
{
    Open();
    // A name holding quotes and SQL must fail like any other name that the analysis does not have.
    EXPECT_EQ(m_p->pGetFileDescription(u"Clients\"; DROP TABLE records; --"), nullptr);
    EXPECT_TRUE(Contains(ErrorMessage(), u"is not in the analysis"));
    /* The message names the file as it was named. */
    EXPECT_EQ(m_p->pGetFileDescription(u"T\u00e2ches \U0001F4C7"), nullptr);
    // Covers a letter outside ASCII and a character that takes two UTF-16 units; both must reach
    // the message unchanged.
    EXPECT_EQ(ErrorMessage(), u"The file \"T\u00e2ches \U0001F4C7\" is not in the analysis.");
    EXPECT_EQ(m_p->pGetItemAccessor(u"Clients", u"Age\" FROM records; --"), nullptr);
    EXPECT_FALSE(Write(u"Clients", u"Nope", Int(1)));
    EXPECT_FALSE(Write(u"Clients", u"Age", Int(1), 1)) << "element 1 of a plain item";
    EXPECT_FALSE(Write(u"Clients", u"Age", Text(u"forty"))) << "text into a number";
    EXPECT_EQ(m_p->nPrepareFile(u"Nope", u"", 1), 0);
    EXPECT_EQ(m_p->nCanOpenFile(u"Orders", u"", 2), 1);

    /* A file's directory must lie in the data directory; nothing is created elsewhere. */
    const char16_t *kapszOutside[] = {u"\\Windows", u"\\Data\\..\\Windows", u"\\DataX", u""};
    for (const char16_t *psz : kapszOutside) {
        EXPECT_EQ(m_p->nSetFileDirectory(u"Clients", psz), 0);
        EXPECT_TRUE(Contains(ErrorMessage(), u"outside the data directory"));
    }
    EXPECT_FALSE(fs::exists(DeviceRoot() + "/Windows/Clients.db"));
    // The lower-case spelling is accepted, since directory names are compared without regard to
    // case. The record added next creates the database in Sub and not in Data.
    ASSERT_EQ(m_p->nSetFileDirectory(u"Clients", u"\\data\\Sub"), 1);
    AddClient(u"Sub", 1);
    EXPECT_TRUE(fs::exists(DeviceRoot() + "/Data/Sub/Clients.db"));
    EXPECT_FALSE(fs::exists(DeviceRoot() + "/Data/Clients.db"));

    /* Closing the database closes the files; the context stays usable. */
    ASSERT_EQ(m_p->nCloseDatabase(0), 1);
    uint64_t q = 0;
    // Counting opens the file again by itself. The single record found shows that the directory
    // set above outlives the close.
    EXPECT_EQ(m_p->nRecordTotal(&q, u"Clients", 1), 1);
    EXPECT_EQ(q, 1u);
    std::vector<char> log(m_sync.GetContextLog(nullptr, 0) + 1);
    m_sync.GetContextLog(log.data(), log.size());
    // The log keeps the directory as the caller spelled it, in lower case.
    EXPECT_NE(std::string(log.data()).find("27 Clients \\data\\Sub\n"), std::string::npos);
}

TEST_F(ZPContextTest, DecimalsAreStoredAsTheirEighteenBytesAndFoundByThem)
{
    WriteDeviceFile("Data/Prices.txt", "file Prices 00112233445566778899AABBCCDDEEFF\n"
                                       "item Code 8 4 1\n"
                                       "item Amount 13 18 1 key\n"
                                       "item Weight 11 4 1 key\n");
    ASSERT_EQ(m_p->nOpenAnalysis(u"\\Data\\Prices.txt", 0), 1);
    ASSERT_EQ(m_p->nSetDataDirectory(u"?", u"\\Data\\"), 1);
    auto pfnQuery = reinterpret_cast<PFN_QUERYPROXY>(GetProcAddressA(m_vm.hVM, "pQueryProxy"));
    ASSERT_NE(pfnQuery, nullptr);
    auto *pProxy = static_cast<IXMemoryProxy *>(pfnQuery(PROXY_MEMORY));
    ASSERT_NE(pProxy, nullptr);

    /* 123.45 of precision 5, and -1 at precision 38: precision, scale, 16-byte value. */
    BYTE small[VMNUMERIC_DATA_SIZE] = {5, 2, 0x39, 0x30};
    BYTE minusOne[VMNUMERIC_DATA_SIZE] = {38, 0};
    std::memset(minusOne + 2, 0xFF, 16);
    const BYTE *forms[] = {small, minusOne};
    for (int i = 0; i < 2; ++i) {
        auto *pNumber = static_cast<IXVmNumericObject *>(pProxy->pAllocate(0));
        ASSERT_NE(pNumber, nullptr);
        ASSERT_EQ(pNumber->SetFromData(forms[i], VMNUMERIC_DATA_SIZE), 0);
        STVmValue v{};
        v.wType = VMTYPE_VMOBJECT;
        std::memcpy(v.abPayload, &pNumber, sizeof pNumber);
        ASSERT_EQ(m_p->nClearRecordBuffer(u"Prices", u"*"), 1);
        ASSERT_TRUE(Write(u"Prices", u"Code", Int(i + 1)));
        STVmValue weight{};
        weight.wType = VMTYPE_REAL4;
        // Gives 0.5 and 1.5, which a float holds exactly, so the search by bytes below can match.
        const float fWeight = 0.5f + i;
        std::memcpy(weight.abPayload, &fWeight, 4);
        ASSERT_TRUE(Write(u"Prices", u"Weight", weight));
        EXPECT_EQ(m_p->nWriteElement(u"Prices", u"Amount", &v, 0), 1);
        // The refused write must also leave the buffer alone: Code is still i + 1 when it is read
        // back later.
        EXPECT_EQ(m_p->nWriteElement(u"Prices", u"Code", &v, 0), 0) << "a decimal into an integer item";
        // Released before the record is added, so the buffer must hold the decimal's bytes and not
        // depend on the object.
        pProxy->Release(pNumber);
        ASSERT_EQ(m_p->nAddRecord(u"Prices", ZPOPT_ADD), 1);
    }

    /* Found by its 18 bytes (a key of another length finds nothing), read back as a number. */
    EXPECT_EQ(m_p->nSeekKey(u"Prices", u"Amount", small, 17, 0), 0);
    ASSERT_EQ(m_p->nSeekKey(u"Prices", u"Amount", minusOne, VMNUMERIC_DATA_SIZE, 0), 1);
    EXPECT_EQ(CurrentIntOf(u"Prices", u"Code"), 2);
    ASSERT_EQ(m_p->nSeekKey(u"Prices", u"Amount", small, VMNUMERIC_DATA_SIZE, 0), 1);
    EXPECT_EQ(CurrentIntOf(u"Prices", u"Code"), 1);
    /* A short real is found by its 4 native bytes. */
    const float fSecond = 1.5f;
    ASSERT_EQ(m_p->nSeekKey(u"Prices", u"Weight", &fSecond, 4, 0), 1);
    EXPECT_EQ(CurrentIntOf(u"Prices", u"Code"), 2);
    // The search by weight moved to record 2, so this returns to the record holding 123.45.
    ASSERT_EQ(m_p->nSeekKey(u"Prices", u"Amount", small, VMNUMERIC_DATA_SIZE, 0), 1);
    STVmValue back{};
    ASSERT_EQ(m_p->nReadElement(u"Prices", u"Amount", &back, 0), 1);
    ASSERT_EQ(back.wType, VMTYPE_VMOBJECT);
    IXVmNumericObject *pBack;
    std::memcpy(&pBack, back.abPayload, sizeof pBack);
    ASSERT_NE(pBack, nullptr);
    // The object read back belongs to the test, which returns it to the proxy. Comparing all 18
    // bytes checks precision and scale as well as the value.
    BYTE form[VMNUMERIC_DATA_SIZE];
    pBack->GetData(form);
    EXPECT_EQ(std::memcmp(form, small, sizeof form), 0);
    pProxy->Release(pBack);

    /* The null property answers a boolean. */
    IXZPItemAccessor *pAmount = m_p->pGetItemAccessor(u"Prices", u"Amount");
    ASSERT_NE(pAmount, nullptr);
    STVmValue isNull{};
    ASSERT_EQ(pAmount->nReadProperty(-1, ZPPROP_NULL, &isNull, 0), 1);
    EXPECT_EQ(isNull.wType, VMTYPE_BOOLEAN);
    EXPECT_EQ(isNull.abPayload[0], 0);
    pAmount->Release();

    /* Python's sqlite3 reads the stored forms as 18-byte blobs. */
    std::string out;
    ASSERT_TRUE(kptest::RunPython("import sqlite3,sys\n"
                                  "c=sqlite3.connect(open(sys.argv[1]).read())\n"
                                  "for r in c.execute('SELECT \"Code\",\"Amount\" FROM records ORDER BY \"Code\"'):\n"
                                  "  print(r[0], type(r[1]).__name__, r[1].hex())\n",
                                  DeviceRoot() + "/Data/Prices.db", out));
    // Precision 5 and scale 2 give 0502, then 3930 and fourteen zero bytes, which are 28 digits.
    // Precision 38 is 26 in hexadecimal, followed by scale 00 and sixteen bytes of ff.
    EXPECT_EQ(out, "1 bytes 05023930" + std::string(28, '0') + "\n2 bytes 2600" + std::string(32, 'f') + "\n");
}
