/*
 * Named properties, the opening of item views with their class filter and the mail search, and
 * the conversions the item families share, against the messaging stand-in.
 */
#include "MessFixture.h"
#include "MessItemHelpers.h"
#include "MessagingSession.h"
#include "NamedProps.h"

#include <set>

namespace {

const char kViewsFixture[] = R"(
profile name=Outlook
store @main name=Main default=1
named set=Address id=0x8055
named set=PublicStrings name=Keywords
folder @inbox name=Inbox class=IPF.Note role=inbox
message @plain class=IPM.Note subject="nothing here" 0x0C1F001F=a@b.c 0x0C1A001F=Someone
message @subj class=IPM.Note subject="Re: xABCx"
message @addr class=IPM.Note subject=other 0x0C1F001F=abc@host.org
message @name class=IPM.Note subject=other 0x0C1A001F="Mr Ábc"
message @body class=IPM.Note subject=other 0x1000001F="body with abc"
message @rcpt class=IPM.Note subject=other
recipient @r1 0x0C150003=1 0x3001001F="Zed" 0x3003001F=zed@x.org
recipient @r2 0x0C150003=2 0x3001001F="Dabcd" 0x3003001F=d@x.org
message @meeting class=IPM.Schedule.Meeting.Request subject=abc
folder @contacts name=Contacts class=IPF.Contact role=contacts
message @c1 class=IPM.Contact subject=Ann
message @c2 class=ipm.contact subject=Bob
message @l1 class=IPM.DistList subject=Team
)";

class ItemViewsTest : public MessFixture {
protected:
    // The reference added here is the one Done gives back, so a test that calls Open has to end
    // with Done. The checks are EXPECT because the ASSERT macros return without a value and can't
    // be used in a function that returns a pointer.
    CXMessagingSession *Open()
    {
        CXMessagingSession *p = new CXMessagingSession(0, &m_error);
        p->AddRef();
        EXPECT_EQ(p->Logon(), 1);
        EXPECT_EQ(p->SelectStore(), 1);
        return p;
    }
    // Close comes before Release because the pointer may no longer be valid once its reference is
    // given up.
    void Done(CXMessagingSession *p)
    {
        p->Close();
        p->Release();
    }
    /* The labels of the view's rows, in table order. */
    std::vector<std::string> Rows(CXMapiTable &table, const std::vector<const char *> &labels)
    {
        std::vector<std::string> out;
        for (ULONG i = 0; i < table.RowCount(); ++i) {
            const SPropValue *p = table.FindProp(static_cast<LONG>(i), PR_ENTRYID);
            // An entry ID is binary and may hold zero bytes, so the string is built from pointer
            // and length rather than as a C string.
            std::string id = p ? std::string(reinterpret_cast<const char *>(p->Value.bin.lpb), p->Value.bin.cb) : "";
            // A row whose ID is missing or belongs to none of the given labels stays in the result
            // as "?". It thus keeps its place and makes the comparison fail instead of vanishing
            // unnoticed.
            std::string name = "?";
            for (const char *pszLabel : labels)
                if (EntryIdOf(pszLabel) == id)
                    name = pszLabel;
            out.push_back(name);
        }
        return out;
    }
};

// The meeting request is listed although no search expects it. If the class filter let it through,
// the failure would show its name and not "?".
const std::vector<const char *> kMailLabels = {"plain", "subj", "addr", "name", "body", "rcpt", "meeting"};

} // namespace

TEST_F(ItemViewsTest, NamedPropertiesResolveThroughTheStore)
{
    ASSERT_TRUE(Fixture(kViewsFixture));
    CXMessagingSession *p = Open();
    CXMapiProp &store = p->CurrentStore();
    /* Row 0 (Members, by number) and row 30 (Keywords, by name) are registered; row 2 is not. */
    EXPECT_EQ(ResolveNamedProperty(store, 0), 0x80000000u);
    EXPECT_EQ(ResolveNamedProperty(store, 30), 0x80010000u);
    EXPECT_EQ(ResolveNamedProperty(store, 2), MAPI_UNRESOLVED_TAG);
    EXPECT_EQ(ResolveNamedProperty(store, 52), MAPI_UNRESOLVED_TAG);
    // Four lookups lead to three calls, so one of the two unresolved rows is answered without
    // asking the store. The second logged argument is the flags: zero means MAPI_CREATE is not
    // passed, so looking up a name doesn't register it in the store.
    EXPECT_EQ(Calls("IMsgStore::GetIDsFromNames"),
              (std::vector<std::string>{"IMsgStore::GetIDsFromNames(0x1, 0x0)", "IMsgStore::GetIDsFromNames(0x1, 0x0)",
                                        "IMsgStore::GetIDsFromNames(0x1, 0x0)"}));

    /* A message of the store resolves through the same map. */
    IMAPIFolder *pInbox = p->OpenDefaultFolder(u"IPF.Note");
    ASSERT_NE(pInbox, nullptr);
    CXMapiContainer inbox(pInbox, &m_error);
    // The folder is used through the wrapper after this release, so the wrapper must hold a
    // reference of its own. The message below is handled the same way.
    pInbox->Release();
    std::string id = EntryIdOf("plain");
    IMessage *pMessage = inbox.OpenMessage(Binary(id));
    ASSERT_NE(pMessage, nullptr);
    CXMapiProp message(pMessage, &m_error);
    pMessage->Release();
    ULONG ulUnknown = ResolveNamedProperty(message, 13);
    EXPECT_EQ(ulUnknown, MAPI_UNRESOLVED_TAG);

    /* Untyped, the unresolved tag leaves a non-strict read; typed, it comes back as an error. */
    SizedSPropTagArray(2, untyped) = {2, {ulUnknown, PR_SUBJECT_W}};
    ASSERT_EQ(message.GetProps(reinterpret_cast<SPropTagArray *>(&untyped), FALSE), 1);
    // Two tags were asked for and one value came back, so the subject has moved up to index 0.
    // Code that reads values by their position in the request can't rely on it here.
    ASSERT_EQ(message.Count(), 1u);
    EXPECT_EQ(message.Value(0)->ulPropTag, PR_SUBJECT_W);
    SizedSPropTagArray(2, typed) = {2, {ulUnknown | PT_UNICODE, PR_SUBJECT_W}};
    ASSERT_EQ(message.GetProps(reinterpret_cast<SPropTagArray *>(&typed), FALSE), 1);
    // With a type added, the unresolved tag keeps its slot as a PT_ERROR value, so positions match
    // the request again. The error state stays clear because one unavailable property doesn't make
    // the whole read fail.
    ASSERT_EQ(message.Count(), 2u);
    EXPECT_EQ(PROP_TYPE(message.Value(0)->ulPropTag), PT_ERROR);
    EXPECT_EQ(m_error.GetState(), ERROR_STATE_CLEAR);
    message.FreeValues();
    Done(p);
}

TEST_F(ItemViewsTest, NamedPropertyFailureReadsAsUnresolved)
{
    ASSERT_TRUE(Fixture(kViewsFixture));
    CXMessagingSession *p = Open();
    // The failure is armed after Open and hits a single call. The first lookup reports an
    // unresolved tag and leaves the error state clear. The second one succeeds, which shows that a
    // failed lookup is not remembered as the answer.
    m_mapi.FailCall("IMsgStore::GetIDsFromNames", 1, MAPI_E_CALL_FAILED, nullptr, 0);
    EXPECT_EQ(ResolveNamedProperty(p->CurrentStore(), 0), MAPI_UNRESOLVED_TAG);
    EXPECT_EQ(m_error.GetState(), ERROR_STATE_CLEAR);
    EXPECT_EQ(ResolveNamedProperty(p->CurrentStore(), 0), 0x80000000u);
    Done(p);
}

TEST_F(ItemViewsTest, ViewsKeepTheirClassOnly)
{
    ASSERT_TRUE(Fixture(kViewsFixture));
    CXMessagingSession *p = Open();
    m_mapi.ClearCallLog();
    ASSERT_EQ(p->ContactView().Open(u"IPM.Contact", nullptr), 1);
    // Both contacts stay, c2 in spite of its lower-case class, and the distribution list is
    // dropped.
    EXPECT_EQ(Rows(p->ContactView().Table(), {"c1", "c2", "l1"}), (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(Calls("IMAPITable::SetColumns"),
              std::vector<std::string>{"IMAPITable::SetColumns({0FFE0003 0FFF0102 001A001F}, 0x0)"});
    // A single class is filtered without a table restriction: the rows are sorted out after they
    // are read. This is why the message class, 001A001F, has to be among the columns set above,
    // next to the entry ID that Rows looks for.
    EXPECT_TRUE(Calls("IMAPITable::Restrict").empty());

    // The list view reads the same contacts folder as the contact view; only the class passed in
    // separates the two.
    ASSERT_EQ(p->ListView().Open(u"IPM.DistList", nullptr), 1);
    EXPECT_EQ(Rows(p->ListView().Table(), {"c1", "c2", "l1"}), std::vector<std::string>{"l1"});

    /* No class: every row; several classes at once: a restriction of the table. */
    ASSERT_EQ(p->ListView().Open(nullptr, nullptr), 1);
    EXPECT_EQ(p->ListView().Table().RowCount(), 3u);
    const WCHAR *apsz[] = {u"IPM.DistList", u"IPM.Contact"};
    ASSERT_EQ(p->ListView().OpenClasses(apsz, 2), 1);
    // The rows follow the table and not the order of the classes: IPM.DistList is asked for first,
    // yet l1 comes last.
    EXPECT_EQ(Rows(p->ListView().Table(), {"c1", "c2", "l1"}), (std::vector<std::string>{"c1", "c2", "l1"}));
    EXPECT_EQ(Calls("IMAPITable::Restrict").back(),
              "IMAPITable::Restrict(or[property(0x001A001F, 4, \"IPM.DistList\"), property(0x001A001F, 4, "
              "\"IPM.Contact\")], 0x0)");
    Done(p);
}

TEST_F(ItemViewsTest, ViewOpeningFailsOnEachStep)
{
    ASSERT_TRUE(Fixture(kViewsFixture));
    struct Case {
        const char *pszOperation;
        DWORD dwError;
    };
    /* A failed read of the rows is reported as every other failed call is. */
    const Case cases[] = {{"IMAPIFolder::GetContentsTable", 520034},
                          {"IMAPITable::SetColumns", 520034},
                          {"IMAPITable::QueryRows", 520034}};
    for (const Case &c : cases) {
        const char *pszOperation = c.pszOperation;
        CXMessagingSession *p = Open();
        // Armed after Open, so that calls made while logging on and choosing the store can't use
        // up the failure.
        m_mapi.FailCall(pszOperation, 1, MAPI_E_NOT_ENOUGH_MEMORY, nullptr, 0);
        EXPECT_EQ(p->ContactView().Open(u"IPM.Contact", nullptr), 0) << pszOperation;
        EXPECT_EQ(m_error.GetErrorId(), c.dwError) << pszOperation;
        // The error object belongs to the fixture and is shared by the sessions of all cases, so
        // it is cleared before the next case reads it.
        m_error.Reset();
        Done(p);
    }
    /* A store without a contacts folder: the view fails without an error of its own. */
    ASSERT_TRUE(Fixture("profile name=P\nstore name=S default=1\nfolder name=Inbox role=inbox\n"));
    CXMessagingSession *p = Open();
    EXPECT_EQ(p->ContactView().Open(u"IPM.Contact", nullptr), 0);
    Done(p);
}

TEST_F(ItemViewsTest, MailSearchMatchesTheSelectedFields)
{
    ASSERT_TRUE(Fixture(kViewsFixture));
    struct Case {
        DWORD dwBits;
        const WCHAR *pszText;
        std::vector<std::string> rows;
    };
    // The bits add up: 1 is the subject, 2 the body, 4 the sender's address and name, 8 the
    // recipients. With 1 + 4, subj matches by its subject, addr by its address and name by "Mr
    // Ábc", so neither case nor accents count. Zero bits mean no search, and the text is ignored.
    // Bit 16 finds nothing in this fixture, and an empty result still counts as a successful
    // opening. The meeting request is missing even without a search because of its class.
    const Case cases[] = {
        {0, u"abc", {"plain", "subj", "addr", "name", "body", "rcpt"}},
        {1, u"abc", {"subj"}},
        {1 + 4, u"abc", {"subj", "addr", "name"}},
        {1 + 4, u"ABC", {"subj", "addr", "name"}},
        {2, u"abc", {"body"}},
        {8, u"abc", {"rcpt"}},  /* a recipient's name */
        {8, u"X.ORG", {"rcpt"}}, /* a recipient's address */
        {8, u"zzz", {}},
        {16, u"abc", {}},
    };
    for (const Case &c : cases) {
        // A new session for each case keeps the bits and text of one search out of the next, since
        // they are fields that stay set on the view.
        CXMessagingSession *p = Open();
        CXMailView &view = p->MailView();
        // Bits and text have to be set before Open, which builds the search from them.
        view.m_dwSearchBits = c.dwBits;
        view.m_searchText.Assign(c.pszText);
        EXPECT_EQ(view.Open(u"IPM.Note", nullptr), 1) << c.dwBits;
        EXPECT_EQ(Rows(view.Table(), kMailLabels), c.rows) << c.dwBits;
        Done(p);
    }
}

TEST_F(ItemViewsTest, MailSearchRestrictionShape)
{
    ASSERT_TRUE(Fixture(kViewsFixture));
    CXMessagingSession *p = Open();
    CXMailView &view = p->MailView();
    view.m_searchText.Assign(u"q");
    view.m_dwSearchBits = 1;
    m_mapi.ClearCallLog();
    ASSERT_EQ(view.Open(u"IPM.Note", nullptr), 1);
    // A single condition is sent bare, without an enclosing "or". The log was cleared just before,
    // so it holds the restrictions of this opening alone.
    EXPECT_EQ(Calls("IMAPITable::Restrict"),
              std::vector<std::string>{"IMAPITable::Restrict(content(0x0037001F, 0x00040001, \"q\"), 0x0)"});

    // 31 is 1 + 2 + 4 + 8 + 16, so every bit used in these tests is on. The text "q" is still set
    // from above.
    view.m_dwSearchBits = 31;
    m_mapi.ClearCallLog();
    ASSERT_EQ(view.Open(u"IPM.Note", nullptr), 1);
    const std::string c = ", 0x00040001, \"q\")";
    // All conditions are joined in one "or" with nine operands. The sub restriction on 0E12000D
    // applies its name and address conditions to the recipient rows of a message. The comparison
    // is of the whole text, so a change in the order of the conditions fails here even if the same
    // rows would match.
    EXPECT_EQ(Calls("IMAPITable::Restrict"),
              std::vector<std::string>{"IMAPITable::Restrict(or[content(0x0037001F" + c + ", content(0x1000001F" + c +
                                       ", content(0x0C1F001F" + c + ", content(0x0C1A001F" + c +
                                       ", content(0x1035001F" + c + ", sub(0x0E12000D, or[content(0x3001001F" + c +
                                       ", content(0x3003001F" + c + "]), or[content(0x3001001F" + c +
                                       ", content(0x3003001F" + c + "], content(0x3001001F" + c +
                                       ", content(0x3003001F" + c + "], 0x0)"});

    /* Only bits the search does not know: the opening fails, with no restriction sent. */
    view.m_dwSearchBits = 32;
    m_mapi.ClearCallLog();
    // This differs from zero bits, which open the view unsearched: a mask that is set but yields
    // no condition is refused, so the caller doesn't get the full folder in place of a search
    // result.
    EXPECT_EQ(view.Open(u"IPM.Note", nullptr), 0);
    EXPECT_TRUE(Calls("IMAPITable::Restrict").empty());

    /* A caller's restriction goes first, then the search. */
    view.m_dwSearchBits = 1;
    SRestriction unread{};
    unread.rt = RES_BITMASK;
    // BMR_EQZ keeps the rows in which the masked bit is zero, here the messages without the read
    // flag.
    unread.res.resBitMask = {BMR_EQZ, PR_MESSAGE_FLAGS, MSGFLAG_READ};
    m_mapi.ClearCallLog();
    ASSERT_EQ(view.Open(u"IPM.Note", &unread), 1);
    EXPECT_EQ(Calls("IMAPITable::Restrict"),
              (std::vector<std::string>{"IMAPITable::Restrict(bitmask(0x0E070003, 0, 0x00000001), 0x0)",
                                        "IMAPITable::Restrict(content(0x0037001F, 0x00040001, \"q\"), 0x0)"}));
    // No caller's restriction is passed this time, so the failing call is the one for the search.
    // It ends in the same error ID as the other failed table calls.
    m_mapi.FailCall("IMAPITable::Restrict", 1, MAPI_E_TOO_COMPLEX, nullptr, 0);
    EXPECT_EQ(view.Open(u"IPM.Note", nullptr), 0);
    EXPECT_EQ(m_error.GetErrorId(), static_cast<DWORD>(520034));
    m_error.Reset();
    Done(p);
}

TEST_F(ItemViewsTest, EntryIdTextsBothWays)
{
    struct Case {
        std::string bytes;
        const WCHAR *pszText;
    };
    // Each byte becomes two upper-case digits, high half first, and leading zeros stay: 00 AB
    // gives "00AB". The first entries state their length because a plain literal would end at the
    // zero byte. Empty input is valid in both directions.
    const Case cases[] = {
        {std::string("\x00\xAB", 2), u"00AB"},
        {std::string("\x00\xAB\x10", 3), u"00AB10"},
        {"", u""},
        {"\xFF\x01\x7f", u"FF017F"},
    };
    for (const Case &c : cases) {
        CXWideBuffer text;
        EntryIdToHex(reinterpret_cast<const BYTE *>(c.bytes.data()), static_cast<ULONG>(c.bytes.size()), text);
        EXPECT_EQ(std::u16string(text.Text()), std::u16string(c.pszText));
        CXSharedString bytes;
        ASSERT_EQ(EntryIdFromHex(c.pszText, bytes, &m_error), 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.pbGet()), bytes.cbLength()), c.bytes);
    }
    CXSharedString lower;
    // Lower-case digits are accepted on the way back, though the texts are written in upper case.
    ASSERT_EQ(EntryIdFromHex(u"00ab10", lower, &m_error), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(lower.pbGet()), lower.cbLength()), std::string("\x00\xAB\x10", 3));
    // "00AB1" and "A" have an odd number of digits, "00GB10" has a letter beyond F, and "0 " has
    // an even length but a space in it. Each one is refused as a whole with the same error.
    for (const WCHAR *pszBad : {u"00AB1", u"00GB10", u"0 ", u"A"}) {
        CXSharedString bytes;
        EXPECT_EQ(EntryIdFromHex(pszBad, bytes, &m_error), 0);
        EXPECT_EQ(m_error.GetErrorId(), static_cast<DWORD>(520039));
        m_error.Reset();
    }
}

TEST_F(ItemViewsTest, ObjectEntryIdAsText)
{
    ASSERT_TRUE(Fixture(kViewsFixture));
    CXMessagingSession *p = Open();
    CXWideBuffer text;
    ASSERT_EQ(ObjectEntryIdHex(p->CurrentStore(), text), 1);
    CXWideBuffer expected;
    std::string id = EntryIdOf("main");
    // The expected text is built from the raw ID with the helper tested above, so this test checks
    // that the right ID is read from the object.
    EntryIdToHex(reinterpret_cast<const BYTE *>(id.data()), static_cast<ULONG>(id.size()), expected);
    EXPECT_EQ(std::u16string(text.Text()), std::u16string(expected.Text()));
    Done(p);
}

TEST_F(ItemViewsTest, RecipientTypeAndAddressOfRows)
{
    struct Case {
        std::vector<SPropValue> values;
        int nResult;
        ULONG ulType;
        const WCHAR *pszAddress;
    };
    auto l = [](ULONG tag, LONG v) {
        SPropValue p{};
        p.ulPropTag = tag;
        p.Value.l = v;
        return p;
    };
    // SPropValue has non-const string pointers, hence the cast. The value borrows the text and
    // doesn't copy it, which works here because literals are passed.
    auto w = [](ULONG tag, const WCHAR *psz) {
        SPropValue p{};
        p.ulPropTag = tag;
        p.Value.lpszW = const_cast<WCHAR *>(psz);
        return p;
    };
    auto a = [](ULONG tag, const char *psz) {
        SPropValue p{};
        p.ulPropTag = tag;
        p.Value.lpszA = const_cast<char *>(psz);
        return p;
    };
    // Type and address are found in either order, and the first address in the row wins: the
    // narrow one is converted and the later "no" ignored. Types 1 to 3 give success. Types 0 and 4
    // give 0, yet type and address are still filled in, so a caller has to look at the result. A
    // missing type reads as 0. An address of type PT_ERROR counts as absent and leaves the buffer
    // alone.
    const Case cases[] = {
        {{l(PR_RECIPIENT_TYPE, 1), w(PR_EMAIL_ADDRESS_W, u"a@x")}, 1, 1, u"a@x"},
        {{w(PR_EMAIL_ADDRESS_W, u"c@x"), l(PR_RECIPIENT_TYPE, 3)}, 1, 3, u"c@x"},
        {{l(PR_RECIPIENT_TYPE, 2), a(PR_EMAIL_ADDRESS_A, "ren\xE9@x"), w(PR_EMAIL_ADDRESS_W, u"no")}, 1, 2, u"ren\u00E9@x"},
        {{l(PR_RECIPIENT_TYPE, 0), w(PR_EMAIL_ADDRESS_W, u"o@x")}, 0, 0, u"o@x"},
        {{l(PR_RECIPIENT_TYPE, 4), w(PR_EMAIL_ADDRESS_W, u"o@x")}, 0, 4, u"o@x"},
        {{w(PR_EMAIL_ADDRESS_W, u"n@x")}, 0, 0, u"n@x"},
        {{l(PR_RECIPIENT_TYPE, 1), l(CHANGE_PROP_TYPE(PR_EMAIL_ADDRESS_W, PT_ERROR), 0)}, 0, 1, u"keep"},
    };
    for (const Case &c : cases) {
        SRow row{0, static_cast<ULONG>(c.values.size()), const_cast<SPropValue *>(c.values.data())};
        // 99 and "keep" are starting values that tell an output left untouched from one that was
        // written. The row without a type expects 0 and not 99, so the type is set even then.
        ULONG ulType = 99;
        CXWideBuffer address(u"keep");
        EXPECT_EQ(RecipientTypeAndAddress(row, &ulType, address), c.nResult) << &c - cases;
        EXPECT_EQ(ulType, c.ulType) << &c - cases;
        EXPECT_EQ(std::u16string(address.Text()), std::u16string(c.pszAddress)) << &c - cases;
    }
}

TEST_F(ItemViewsTest, SmtpRecipientsFillTheAddressList)
{
    // This test logs on to no session, so MAPI is loaded by hand before the helper has to allocate
    // from it.
    ASSERT_TRUE(bMapiLoad(&m_error));
    // Raw bytes with the alignment of an ADRLIST and room for four entries. Zeroing them makes the
    // list start with a count of 0.
    alignas(ADRLIST) BYTE abList[CbNewADRLIST(4)] = {};
    ADRLIST *pList = reinterpret_cast<ADRLIST *>(abList);
    WCHAR aText[64];
    WCHAR *pCursor = aText;

    // An empty address is refused before anything is added to the list.
    EXPECT_EQ(BuildSmtpRecipient(u"", pList, &pCursor, nullptr, MAPI_TO, 0), 0);
    EXPECT_EQ(pList->cEntries, 0u);

    ASSERT_EQ(BuildSmtpRecipient(u"a@x.org", pList, &pCursor, nullptr, MAPI_TO, 0), 1);
    ASSERT_EQ(BuildSmtpRecipient(u"b@y", pList, &pCursor, nullptr, MAPI_CC, 1), 1);
    ASSERT_EQ(pList->cEntries, 2u);
    EXPECT_EQ(pCursor, aText + 8 + 4);
    const ADRENTRY &first = pList->aEntries[0];
    ASSERT_EQ(first.cValues, 4u);
    EXPECT_EQ(first.rgPropVals[0].ulPropTag, PR_RECIPIENT_TYPE);
    EXPECT_EQ(first.rgPropVals[0].Value.l, 1);
    EXPECT_EQ(std::u16string(first.rgPropVals[1].Value.lpszW), u"SMTP");
    EXPECT_EQ(first.rgPropVals[2].ulPropTag, PR_EMAIL_ADDRESS_W);
    EXPECT_EQ(first.rgPropVals[3].ulPropTag, PR_DISPLAY_NAME_W);
    EXPECT_EQ(first.rgPropVals[2].Value.lpszW, aText); /* one copy, at the cursor */
    EXPECT_EQ(first.rgPropVals[3].Value.lpszW, aText);
    EXPECT_EQ(std::u16string(aText), u"a@x.org");
    const ADRENTRY &second = pList->aEntries[1];
    // Nonzero flags add a fifth value; with flags of 0, as for the first entry, the property is
    // left out.
    ASSERT_EQ(second.cValues, 5u);
    EXPECT_EQ(second.rgPropVals[4].ulPropTag, PR_RECIPIENT_FLAGS);
    EXPECT_EQ(second.rgPropVals[4].Value.l, 1);

    /* The caller's array is used as it is. */
    SPropValue own[5];
    ASSERT_EQ(BuildSmtpRecipient(u"c@z", pList, &pCursor, own, MAPI_BCC, 0), 1);
    // The list keeps the pointer and doesn't copy the values, so a caller's array has to live as
    // long as the list is used.
    EXPECT_EQ(pList->aEntries[2].rgPropVals, own);
    EXPECT_EQ(own[0].Value.l, 3);

    /* No array and none to be had. */
    m_mapi.FailCall("MAPIAllocateBuffer", 1, MAPI_E_NOT_ENOUGH_MEMORY, nullptr, 0);
    WCHAR *pBefore = pCursor;
    // When the allocation fails, neither the count nor the cursor moves, so the list still holds
    // the three complete entries.
    EXPECT_EQ(BuildSmtpRecipient(u"d@z", pList, &pCursor, nullptr, MAPI_TO, 0), 0);
    EXPECT_EQ(pList->cEntries, 3u);
    EXPECT_EQ(pCursor, pBefore);

    // The first two arrays were allocated by the helper and are freed one by one. The third entry
    // points to own, and the list itself lies on the stack, so neither may be passed to
    // MapiFreeBuffer.
    MapiFreeBuffer(first.rgPropVals);
    MapiFreeBuffer(second.rgPropVals);
}

TEST_F(ItemViewsTest, JoinTextsSeparatesByLineBreaks)
{
    const WCHAR *apsz[] = {u"one", u"", u"three"};
    SPropValue value{};
    value.ulPropTag = PROP_TAG(PT_MV_UNICODE, 0x8001);
    value.Value.MVszW.cValues = 3;
    value.Value.MVszW.lppszW = const_cast<WCHAR **>(apsz);
    CXWideBuffer result;
    JoinTexts(value, result);
    // The empty middle text keeps its place, which gives two line breaks in a row. Separators
    // stand between the texts, with none after the last.
    EXPECT_EQ(std::u16string(result.Text()), u"one\r\n\r\nthree");
    SPropValue error{};
    error.ulPropTag = PROP_TAG(PT_ERROR, 0x8001);
    // A value that is an error and not a list of texts leaves the earlier result as it was.
    JoinTexts(error, result);
    EXPECT_EQ(std::u16string(result.Text()), u"one\r\n\r\nthree");
}

TEST_F(ItemViewsTest, MinutesBetweenDateTexts)
{
    struct Case {
        const WCHAR *pszFrom, *pszTo;
        bool bOk;
        LONGLONG nMinutes;
    };
    // Texts may have 8, 12 or 14 digits, and a missing time counts as midnight. From 28 February
    // 23:00 to 1 March 01:30 in 2024 is one day to 29 February 23:00, 1440 minutes, and another
    // 150, so 1590. An earlier end gives a negative number. From 00:00:59 to 00:01:58 the minute
    // digit changes, but 59 seconds make no whole minute. Seven digits or a month 13 are refused.
    const Case cases[] = {
        {u"20240101", u"20240102", true, 1440},
        {u"20240228230000", u"20240301013000", true, 2 * 60 + 30 + 1440}, /* over a leap day */
        {u"202401011200", u"20240101", true, -720},
        {u"20240101000059", u"20240101000158", true, 0}, /* 59 seconds: no whole minute */
        {u"20240101", u"2024013", false, 0},
        {u"20241301", u"20240101", false, 0},
    };
    for (const Case &c : cases) {
        // Starting from the opposite of the expected flag shows that the function sets it in each
        // case. Callers need the flag, because a failure returns 0 just as a difference under one
        // minute does.
        bool ok = !c.bOk;
        EXPECT_EQ(MinutesBetween(c.pszFrom, c.pszTo, &ok), c.nMinutes) << &c - cases;
        EXPECT_EQ(ok, c.bOk) << &c - cases;
    }
}

TEST_F(ItemViewsTest, SmtpAddressIsSetWhenGiven)
{
    ASSERT_TRUE(Fixture(kViewsFixture));
    IMAPISession *pSession = RawLogon();
    ASSERT_NE(pSession, nullptr);
    IUnknown *pObject = OpenLabel(pSession, "plain");
    ASSERT_NE(pObject, nullptr);
    CXMapiProp message(static_cast<IMessage *>(pObject), &m_error);
    pObject->Release();
    m_mapi.ClearCallLog();
    // An empty address returns 0 and writes nothing, so an address already on the message is not
    // blanked out.
    EXPECT_EQ(SetSmtpAddress(message, u""), 0);
    EXPECT_TRUE(Calls("IMessage::SetProps").empty());
    EXPECT_EQ(SetSmtpAddress(message, u"x@y.z"), 1);
    SizedSPropTagArray(2, tags) = {2, {PR_EMAIL_ADDRESS_W, PR_ADDRTYPE_W}};
    // One call has written both the address and its type. In this strict read the texts are taken
    // in the order of the tags, address first.
    ASSERT_EQ(message.GetProps(reinterpret_cast<SPropTagArray *>(&tags), TRUE), 1);
    EXPECT_EQ(std::u16string(message.Text(0)), u"x@y.z");
    EXPECT_EQ(std::u16string(message.Text(1)), u"SMTP");
    // The wrapper would otherwise hold the message until the end of the test, after the session
    // has been logged off and released, so it is emptied first.
    message.Attach(nullptr);
    pSession->Logoff(0, 0, 0);
    pSession->Release();
}
