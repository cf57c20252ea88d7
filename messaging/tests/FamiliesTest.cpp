/*
 * Contacts, distribution lists, appointments and tasks through the interface object's slots:
 * walking, searching, reading by identifier, writing and deleting, on a store whose named
 * properties are all registered.  What a write stored is read back from CeMapi.db by Python's
 * sqlite3 (through the store's name map), and the local midnights of dates by its zoneinfo.
 */
#include "FamilyItems.h"
#include "MessFixture.h"
#include "MessItemHelpers.h"
#include "MessagingApi.h"
#include "NamedRegistrations.h"
#include "PythonOracle.h"
#include "ZoneTesting.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <new>

namespace {

/* ---- Records lent to the slots, as the machine would lend them ---- */

template <class R> class Lent {
public:
    // The record is zeroed first and its arrays are constructed on top. The other order would wipe
    // the arrays' state, and the zeroed handles stand for empty texts.
    Lent()
    {
        std::memset(&rec, 0, sizeof rec);
        for (STVmHandleArray *p : Arrays())
            new (p) CXStringHandleArray();
    }
    // The arrays were built by placement new, so their destructors must be called by hand. A
    // handle or array missing from the record's Handles() or Arrays() would not be released here,
    // so a new record member has to be added there as well.
    ~Lent()
    {
        for (STVmHandleArray *p : Arrays())
            MailArray(*p).~CXStringHandleArray();
        for (void **pp : Handles())
            MailHandle(*pp).Release();
    }
    std::u16string Text(void *&slot) { return SlotText(slot); }
    void Set(void *&slot, const char16_t *psz) { MailHandle(slot).SetText(psz); }
    // Copies the texts out in array order, so that a test can compare order and content in one
    // expectation.
    std::vector<std::u16string> Items(STVmHandleArray &a)
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < MailArray(a).GetCount(); ++i)
            out.push_back(MailArrayText(a, i));
        return out;
    }
    // Replaces the whole content. The record's count members, such as nRequired, are not touched;
    // a test that needs them sets them itself.
    void Fill(STVmHandleArray &a, std::initializer_list<const char16_t *> texts)
    {
        MailArray(a).ReleaseAll();
        for (const char16_t *psz : texts)
            MailArray(a).AppendText(psz);
    }
    R rec;

private:
    std::vector<STVmHandleArray *> Arrays();
    std::vector<void **> Handles();
};

template <> std::vector<STVmHandleArray *> Lent<CXContactRecord>::Arrays() { return {&rec.emails}; }
template <> std::vector<void **> Lent<CXContactRecord>::Handles()
{
    std::vector<void **> out;
    // Walks the members from hSurname to hWebPage as if they were an array. This holds only while
    // they are adjacent void pointers: a member of another type put between them would be released
    // as a handle.
    for (void **pp = &rec.hSurname; pp <= &rec.hWebPage; ++pp)
        out.push_back(pp);
    out.push_back(&rec.hIdentifier);
    return out;
}
template <> std::vector<STVmHandleArray *> Lent<CXDistListRecord>::Arrays() { return {&rec.members}; }
template <> std::vector<void **> Lent<CXDistListRecord>::Handles()
{
    return {&rec.hDisplayName, &rec.hNotes, &rec.hIdentifier};
}
template <> std::vector<STVmHandleArray *> Lent<CXAppointmentRecord>::Arrays()
{
    return {&rec.required, &rec.optional, &rec.resources};
}
template <> std::vector<void **> Lent<CXAppointmentRecord>::Handles()
{
    return {&rec.hSubject,    &rec.hStart,      &rec.hEnd,   &rec.hOrganizer,
            &rec.hLocation,   &rec.hCategories, &rec.hNotes, &rec.hIdentifier};
}
template <> std::vector<STVmHandleArray *> Lent<CXTaskRecord>::Arrays()
{
    // All three arrays are listed although the tests fill only the contacts, because each needs
    // its constructor and destructor.
    return {&rec.contacts, &rec.second, &rec.third};
}
template <> std::vector<void **> Lent<CXTaskRecord>::Handles()
{
    return {&rec.hSubject, &rec.hStartDate, &rec.hEndDate, &rec.hDueDate, &rec.hCategories,
            &rec.hNotes,   &rec.hReminderTime, &rec.hIdentifier};
}

using messtest::NamedId;
using messtest::NamedLines;

// Spells the property tag of a named property: its identifier in the high 16 bits, the type in the
// low ones. An identifier 0x8005 with type 0x1F gives "0x8005001F". The same spelling serves the
// fixture text and the searches in the call log.
std::string Tag(int nRow, unsigned uType)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%08X", (NamedId(nRow) << 16) | uType);
    return sz;
}

std::string Hex(const std::string &bytes)
{
    std::string out;
    char sz[4];
    // The loop variable is unsigned so that a byte of 0x80 or more prints as two digits. As a
    // signed char, 0xFF would be widened to FFFFFFFF and cut by the small buffer.
    for (unsigned char c : bytes) {
        std::snprintf(sz, sizeof sz, "%02X", c);
        out += sz;
    }
    return out;
}

/* Rows, by label: the stand-in numbers objects in fixture order. */
std::string Fixture(const std::string &member1, const std::string &member2)
{
    // member1 and member2 are comma-separated hexadecimal entries for the lists @inner and @outer.
    // The three contacts keep their addresses under three different named properties, @c has its
    // class in lower case, and the third recipient of @e1 is the organizer. Several tests rest on
    // these details and on the order of the objects.
    return "profile name=P\nstore @S name=S default=1\n" + NamedLines() +
           "folder @inbox name=Inbox class=IPF.Note role=inbox\n"
           "folder @contacts name=Contacts class=IPF.Contact role=contacts\n"
           "message @a class=IPM.Contact name=\"Ann Lee\" 0x3A11001F=Lee 0x3A06001F=Ann " +
           Tag(2, 0x1F) + "=ann@x.org 0x3A5D001F=Main 0x3A59001F=Town 0x3A5B001F=123 0x3A5C001F=\"\" 0x3A5A001F=FR\n" +
           "message @b class=IPM.Contact name=\"Bob Brown\" 0x3A11001F=Brown 0x3A06001F=Bob 0x3A16001F=Acme " +
           Tag(3, 0x1F) + "=bob@x.org\n" +
           "message @c class=ipm.contact name=\"Cy Day\" 0x3A11001F=Day 0x3A06001F=Cy " + Tag(4, 0x1F) +
           "=cy@x.org\n" +
           "message @inner class=IPM.DistList name=Inner " + Tag(0, 0x1102) + "=" + member1 + "\n" +
           "message @outer class=IPM.DistList name=Outer 0x1000001F=notes " + Tag(0, 0x1102) + "=" + member2 +
           "\n" +
           "folder @calendar name=Calendar class=IPF.Appointment role=calendar\n"
           "message @e1 class=IPM.Appointment subject=Meet " +
           Tag(30, 0x101F) + "=x|y\n" +
           "recipient 0x0C150003=1 0x3003001F=A@X.org\n"
           "recipient 0x0C150003=1 0x3003001F=c@x.org\n"
           "recipient 0x0C150003=1 0x3003001F=boss@x.org 0x5FFD0003=3\n"
           "message @e2 class=IPM.Appointment subject=Other\n"
           "folder @tasks name=Tasks class=IPF.Task role=tasks\n"
           "message @t1 class=IPM.Task subject=Do 0x00170003=2 " +
           Tag(43, 0x3) + "=2\n";
}

/* Input: the store file, the zone, then lines "label <label>" or "local <YYYYMMDDhhmmss>".
 * Output per label: "<name> <value>" for each of its named properties (times in UTC as
 * YYYYMMDDhhmmss, lists joined by '|', binaries in hexadecimal, CR and LF in texts as \r and
 * \n); per local text, its UTC. */
const char kStoreNames[] = R"PY(
import sqlite3, sys, struct, datetime
from zoneinfo import ZoneInfo
lines = open(sys.argv[1]).read().splitlines()
db = sqlite3.connect(lines[0])
zone = ZoneInfo(lines[1])
def items(b):
    out, i = [], 0
    while i + 4 <= len(b):
        n = struct.unpack_from('<I', b, i)[0]
        out.append(b[i + 4:i + 4 + n]); i += 4 + n
    return out
for line in lines[2:]:
    kind, arg = line.split(' ', 1)
    if kind == 'local':
        t = datetime.datetime.strptime(arg, '%Y%m%d%H%M%S').replace(tzinfo=zone)
        print('local', arg, t.astimezone(datetime.timezone.utc).strftime('%Y%m%d%H%M%S'))
        continue
    (obj,) = db.execute('SELECT id FROM object WHERE label = ?', (arg,)).fetchone()
    names = {}
    for ident, num, name in db.execute('SELECT id, num, name FROM named'):
        names[ident] = name if name else '0x%04X' % num
    for tag, value in db.execute('SELECT tag, value FROM prop WHERE object = ? AND tag >= 0x80000000', (obj,)):
        ident, kind = tag >> 16, tag & 0xFFFF
        name = names.get(ident, '?')
        if kind == 0x40:
            t = datetime.datetime(1601, 1, 1) + datetime.timedelta(microseconds=value // 10)
            value = t.strftime('%Y%m%d%H%M%S')
        elif kind == 0x101F:
            value = '|'.join(x.decode() for x in items(value))
        elif kind == 0x1003:
            value = ','.join(str(x) for x in struct.unpack('<%di' % (len(value) // 4), value))
        elif kind in (0x102, 0x1102):
            value = bytes(value).hex().upper()
        if isinstance(value, str):
            value = value.replace('\r', '\\r').replace('\n', '\\n')
        print(name, value)
)PY";

// Each test starts with the store of Fixture() laid out, an interface object and an open session
// m_nId, but with no current row in any family. m_pRaw is a second session, opened on demand,
// through which a test reads or changes objects without going through the interface object.
// Stored() looks at the store file itself, which gives a third, independent view.
class FamiliesTest : public MessFixture {
protected:
    void SetUp() override
    {
        MessFixture::SetUp();
        /* Members: a 21-byte header, then the entry identifier; entry ids of the fixture's
         * objects are known once it is laid, so it is laid twice. */
        ASSERT_TRUE(MessFixture::Fixture(::Fixture("00", "00").c_str()));
        // 42 hexadecimal zeros are the 21 header bytes in front of each entry identifier.
        std::string head(42, '0');
        std::string inner = head + Hex(EntryIdOf("b")) + "," + head + Hex(EntryIdOf("c"));
        // @outer names @a, @inner, @b and @c, while @inner already holds @b and @c. These two are
        // thus reached twice, which the list test needs.
        std::string outer = head + Hex(EntryIdOf("a")) + "," + head + Hex(EntryIdOf("inner")) + "," + head +
                            Hex(EntryIdOf("b")) + "," + head + Hex(EntryIdOf("c"));
        // The second layout has the same objects in the same order as the first, so the
        // identifiers collected above still name them. Only the member lists differ.
        ASSERT_TRUE(MessFixture::Fixture(::Fixture(inner, outer).c_str()));
        m_pApi = CXMessagingApi::Create();
        ASSERT_NE(m_pApi, nullptr);
        // This reference is the one TearDown gives back.
        m_pApi->AddRef();
        m_nId = static_cast<int>(m_pApi->OpenSession(u"", 0, &m_caller));
        ASSERT_NE(m_nId, 0);
        // Drops the calls made by the logon, so that a test finds only its own in the log.
        m_mapi.ClearCallLog();
    }
    void TearDown() override
    {
        // The test's own session and the interface object go before the base fixture is taken
        // down. m_pRaw is null in tests that never called Raw().
        if (m_pRaw)
            m_pRaw->Release();
        if (m_pApi)
            m_pApi->Release();
        MessFixture::TearDown();
    }
    // Logs on at the first call and hands out the same session afterwards. The fixture keeps the
    // reference, so callers do not release it.
    IMAPISession *Raw()
    {
        if (!m_pRaw)
            m_pRaw = RawLogon();
        return m_pRaw;
    }
    /* Sets one property of a labelled object through a session of the test's own. */
    void SetOne(const char *pszLabel, ULONG ulTag, LONG l)
    {
        IUnknown *pObject = OpenLabel(Raw(), pszLabel);
        ASSERT_NE(pObject, nullptr);
        // Only the long member of the value is filled, so ulTag has to be of a long type.
        SPropValue value{};
        value.ulPropTag = ulTag;
        value.Value.l = l;
        EXPECT_EQ(static_cast<IMessage *>(pObject)->SetProps(1, &value, nullptr), S_OK);
        pObject->Release();
    }
    std::u16string HexOf(const char *pszLabel)
    {
        // The identifier is spelled by EntryIdToHex, so the result can be compared directly with
        // hIdentifier and passed to the ById slots.
        std::string id = EntryIdOf(pszLabel);
        CXWideBuffer hex;
        EntryIdToHex(reinterpret_cast<const BYTE *>(id.data()), static_cast<ULONG>(id.size()), hex);
        return hex.Text();
    }
    /* What the store file holds for the labelled objects, and the UTC of local texts. */
    std::map<std::string, std::string> Stored(const std::vector<std::string> &labels,
                                              const std::vector<std::string> &locals = {})
    {
        // The zone named here must agree with the one pinned in m_zone. Otherwise the UTC worked
        // out by Python would differ from what the slots store.
        std::string input = MessHostPath(u"\\Windows\\CeMapi.db") + "\nEurope/Paris\n";
        for (const std::string &l : labels)
            input += "label " + l + "\n";
        for (const std::string &l : locals)
            input += "local " + l + "\n";
        std::string output;
        // An EXPECT, because the fatal ASSERT forms need a function that returns void. After a
        // failure the map is simply built from whatever output there is.
        EXPECT_TRUE(kptest::RunPython(kStoreNames, input, output));
        std::map<std::string, std::string> out;
        size_t pos = 0;
        while (pos < output.size()) {
            size_t end = output.find('\n', pos);
            std::string line = output.substr(pos, end - pos);
            pos = end == std::string::npos ? output.size() : end + 1;
            // These lines are keyed by everything before the last blank: "local 20250301000000
            // 20250228230000" is found under "local 20250301000000".
            if (line.compare(0, 6, "local ") == 0) {
                out[line.substr(0, line.rfind(' '))] = line.substr(line.rfind(' ') + 1);
                continue;
            }
            // Cut at the first blank, as values may contain blanks themselves: "0x8005 Lee, Ann"
            // gives the key 0x8005. The label is not part of the key, so two labels in one call
            // would overwrite each other's values. A property that is absent reads as "" through
            // operator[], just like an empty text.
            size_t sp = line.find(' ');
            out[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
        }
        return out;
    }
    std::string Log() const { return MessFixture::Log(); }

    CXMessagingApi *m_pApi = nullptr;
    IMAPISession *m_pRaw = nullptr;
    int m_nId = 0;
    // The error object handed in by the caller when sessions are opened and closed. Failures of
    // the other slots are read from OwnError() instead.
    CXError m_caller{&gstComponentDesc};
    // One hour ahead of UTC, two from the last Sunday in March to the last Sunday in October.
    // Local midnight is therefore 23:00 UTC of the day before in winter and 22:00 in summer.
    messtest::ZonePin m_zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

} // namespace

/* ---- Contacts ------------------------------------------------------------------------------ */

TEST_F(FamiliesTest, ContactsWalkOnlyContactsAndSkipARowDeletedMeanwhile)
{
    Lent<CXContactRecord> r;
    std::vector<std::u16string> seen;
    ASSERT_EQ(m_pApi->ContactFirst(m_nId, reinterpret_cast<DWORD *>(&r.rec)), 1);
    seen.push_back(r.Text(r.rec.hSurname));
    // Next answers 0 once the last contact is passed, which ends the loop; dwEnd is then 1.
    while (m_pApi->ContactNext(m_nId, reinterpret_cast<DWORD *>(&r.rec)))
        seen.push_back(r.Text(r.rec.hSurname));
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"Lee", u"Brown", u"Day"})); /* "ipm.contact" too */
    EXPECT_EQ(r.rec.dwEnd, 1u);
    ASSERT_EQ(m_pApi->ContactLast(m_nId, reinterpret_cast<DWORD *>(&r.rec)), 1);
    EXPECT_EQ(r.Text(r.rec.hSurname), u"Day");
    EXPECT_EQ(r.Text(r.rec.hIdentifier), HexOf("c"));
    // Moves the current row to @b, the one the delete below takes.
    ASSERT_EQ(m_pApi->ContactPrevious(m_nId, reinterpret_cast<DWORD *>(&r.rec)), 1);
    EXPECT_EQ(r.Text(r.rec.hSurname), u"Brown");
    EXPECT_EQ(r.Items(r.rec.emails), std::vector<std::u16string>{u"bob@x.org"});
    EXPECT_EQ(r.rec.nEmails, 1);

    /* Brown deleted: its row stays cached, and the walk passes over it. */
    EXPECT_EQ(m_pApi->ContactDelete(m_nId, 0), 1);
    // The walk first goes back to @a and then forward again, so that the deleted row lies between
    // the two and has to be passed over.
    ASSERT_EQ(m_pApi->ContactPrevious(m_nId, reinterpret_cast<DWORD *>(&r.rec)), 1);
    ASSERT_EQ(m_pApi->ContactNext(m_nId, reinterpret_cast<DWORD *>(&r.rec)), 1);
    EXPECT_EQ(r.Text(r.rec.hSurname), u"Day");

    /* A second delete without moving names the same contact again: the store no longer holds
     * it and says so with a warning, and this delete did nothing, so it answers 0 (520034). */
    m_mapi.ClearCallLog();
    // The current contact is now @c. The first delete removes it and leaves the row current.
    EXPECT_EQ(m_pApi->ContactDelete(m_nId, 0), 1);
    EXPECT_EQ(m_pApi->ContactDelete(m_nId, 0), 0);
    EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), 520034u);
    std::vector<std::string> deletes = Calls("IMAPIFolder::DeleteMessages");
    ASSERT_EQ(deletes.size(), 2u);
    // Equal log entries show that both calls named the same message, not the neighbour of the
    // deleted one.
    EXPECT_EQ(deletes[0], deletes[1]);
    // A delete that the store refuses outright ends in the same answer and error as one that found
    // nothing to delete.
    m_mapi.FailCall("IMAPIFolder::DeleteMessages", 1, MAPI_E_NO_ACCESS, nullptr, 0);
    EXPECT_EQ(m_pApi->ContactDelete(m_nId, 0), 0);
    EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), 520034u);
}

TEST_F(FamiliesTest, ContactSearchBuildsItsRestriction)
{
    // Field 1 searches the surname, 3 the company and 4 the given name. Field 2 yields the tag 0
    // and finds nothing. Two texts are joined by "and", so "lee" with "ann" finds @a while "lee"
    // with "bob" finds nobody. With no text to look for, no restriction is set and the first
    // contact comes back.
    struct Case {
        const char16_t *pszText1;
        DWORD dwField1;
        const char16_t *pszText2;
        DWORD dwField2;
        int nResult;
        const char16_t *pszSurname;
        const char *pszRestriction; /* in the call log; null: no Restrict at all */
    } cases[] = {
        {u"lee", 1, nullptr, 0, 1, u"Lee", "content(0x3A11001F, 0x00040000, \"lee\")"},
        {u"acme", 3, nullptr, 0, 1, u"Brown", "content(0x3A16001F"},
        {u"bob", 4, nullptr, 0, 1, u"Brown", "content(0x3A06001F"},
        {u"Lee", 2, nullptr, 0, 0, nullptr, "content(0x00000000"},
        {u"lee", 1, u"ann", 4, 1, u"Lee", "and[content(0x3A11001F, 0x00040000, \"lee\"), content(0x3A06001F"},
        {u"lee", 1, u"bob", 4, 0, nullptr, "and["},
        {nullptr, 0, u"", 4, 1, u"Lee", nullptr},
    };
    for (const Case &c : cases) {
        Lent<CXContactRecord> r;
        // Cleared in each round so that the count of Restrict calls belongs to this case alone.
        m_mapi.ClearCallLog();
        EXPECT_EQ(m_pApi->ContactSearch(m_nId, c.pszText1, c.dwField1, c.pszText2, c.dwField2, 0, &r.rec), c.nResult);
        if (c.pszSurname) {
            EXPECT_EQ(r.Text(r.rec.hSurname), c.pszSurname);
        }
        std::vector<std::string> restricts = Calls("IMAPITable::Restrict");
        if (!c.pszRestriction) {
            EXPECT_TRUE(restricts.empty()) << Log();
            continue;
        }
        ASSERT_EQ(restricts.size(), 1u) << Log();
        // The table gives only the beginning or a part of each logged call, hence a search instead
        // of a comparison.
        EXPECT_NE(restricts[0].find(c.pszRestriction), std::string::npos) << restricts[0];
    }
}

TEST_F(FamiliesTest, ContactByIdReadsWithoutFillingTheIdentifier)
{
    Lent<CXContactRecord> r;
    std::u16string hex = HexOf("b");
    ASSERT_EQ(m_pApi->ContactById(m_nId, hex.c_str(), &r.rec), 1);
    EXPECT_EQ(r.Text(r.rec.hCompany), u"Acme");
    EXPECT_EQ(r.rec.dwEnd, 0u);
    // The caller already holds the identifier, so reading by it leaves the record's own empty. The
    // walking slots do fill it.
    EXPECT_EQ(r.Text(r.rec.hIdentifier), u"");
    // Five digits cannot form whole bytes, so the text is refused as an identifier.
    EXPECT_EQ(m_pApi->ContactById(m_nId, u"00AB1", &r.rec), 0);
    EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), 520039u);
}

TEST_F(FamiliesTest, AContactWriteWhoseClearedSlotsTheStoreKeepsIsAFailure)
{
    Lent<CXContactRecord> r;
    // Makes @a the current row, which is what ContactWrite writes to.
    ASSERT_EQ(m_pApi->ContactFirst(m_nId, reinterpret_cast<DWORD *>(&r.rec)), 1); /* Ann Lee */
    /* The contact's second slot holds the entry identifier of the address book entry it
     * was resolved to. */
    IUnknown *pObject = OpenLabel(Raw(), "a");
    ASSERT_NE(pObject, nullptr);
    SPropValue entry{};
    // The tag is needed as a number here. With base 16, stoul accepts the "0x" that Tag puts in
    // front.
    entry.ulPropTag = static_cast<ULONG>(std::stoul(Tag(17, PT_BINARY), nullptr, 16));
    // The length is given, so the string holds exactly these three bytes without relying on a
    // terminator.
    std::string bytes("\x01\x02\x03", 3);
    entry.Value.bin = Binary(bytes);
    ASSERT_EQ(static_cast<IMessage *>(pObject)->SetProps(1, &entry, nullptr), S_OK);
    pObject->Release();
    // Refused only now, after the identifier is in place, so that the write has something to
    // delete and the store keeps it.
    ASSERT_TRUE(RefuseStoreDeletes());

    /* One address: slot 2 loses its entry identifier, and a store that keeps it has not
     * taken the write the caller asked for. */
    r.Fill(r.rec.emails, {u"ann@y.org"});
    m_mapi.ClearCallLog();
    EXPECT_EQ(m_pApi->ContactWrite(m_nId, &r.rec), 0);
    EXPECT_EQ(Calls("IMessage::DeleteProps").size(), 1u) << Log();
    // The store's own code must reach the caller as the system code, not just the fact that the
    // write failed.
    EXPECT_EQ(m_pApi->OwnError()->GetSystemCode(), static_cast<DWORD>(MAPI_E_DISK_ERROR));
    pObject = OpenLabel(Raw(), "a");
    ASSERT_NE(pObject, nullptr);
    // Read back through the test's own session, so that the finding does not depend on the code
    // being tested.
    SizedSPropTagArray(1, tags) = {1, {entry.ulPropTag}};
    ULONG c = 0;
    SPropValue *pValues = nullptr;
    ASSERT_EQ(static_cast<IMessage *>(pObject)->GetProps(reinterpret_cast<SPropTagArray *>(&tags), 0, &c, &pValues),
              S_OK);
    ASSERT_EQ(c, 1u);
    // For a property that is missing, GetProps answers a tag whose type is PT_ERROR. An unchanged
    // tag therefore shows that the value is still there.
    EXPECT_EQ(pValues[0].ulPropTag, entry.ulPropTag) << "the identifier the write was to remove is still there";
    MapiFreeBuffer(pValues);
    pObject->Release();
}

TEST_F(FamiliesTest, WritingAContactComposesItsTextsAndKeepsTheSlotsConsistent)
{
    Lent<CXContactRecord> r;
    ASSERT_EQ(m_pApi->ContactFirst(m_nId, reinterpret_cast<DWORD *>(&r.rec)), 1); /* Ann Lee */

    /* Four addresses: refused, nothing written. */
    r.Fill(r.rec.emails, {u"1@x", u"2@x", u"3@x", u"4@x"});
    m_mapi.ClearCallLog();
    // A contact has three address slots, so a fourth address cannot be placed. The check comes
    // before the first SetProps, which leaves the item as it was.
    EXPECT_EQ(m_pApi->ContactWrite(m_nId, &r.rec), 0);
    EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), 520033u);
    EXPECT_TRUE(Calls("IMessage::SetProps").empty());

    /* The home address as stored: no home tag is written. */
    r.Fill(r.rec.emails, {u"ann@y.org"});
    // The title shows up later in the display name "Dr Ann Lee", but neither in the subject nor in
    // the file-as text.
    r.Set(r.rec.hTitle, u"Dr");
    r.Set(r.rec.hBirthday, u"19700102");
    // Emptied so that the check after the write proves that ContactWrite fills the identifier
    // itself.
    MailHandle(r.rec.hIdentifier).Release();
    m_mapi.ClearCallLog();
    ASSERT_EQ(m_pApi->ContactWrite(m_nId, &r.rec), 1) << Log();
    std::vector<std::string> sets = Calls("IMessage::SetProps");
    ASSERT_EQ(sets.size(), 1u);
    // The home address in the record is still what ContactFirst read. The street stands here for
    // the five parts, which the next write shows going out together.
    EXPECT_EQ(sets[0].find("0x3A5D001F"), std::string::npos) << sets[0];
    EXPECT_EQ(r.Text(r.rec.hIdentifier), HexOf("a"));
    /* The slots 2 and 3 lose their entry identifiers. */
    std::vector<std::string> deletes = Calls("IMessage::DeleteProps");
    ASSERT_EQ(deletes.size(), 1u);
    // Only the hexadecimal digits are looked for, without the "0x".
    EXPECT_NE(deletes[0].find(Tag(16, 0x102).substr(2)), std::string::npos) << deletes[0];
    EXPECT_NE(deletes[0].find(Tag(17, 0x102).substr(2)), std::string::npos) << deletes[0];

    std::map<std::string, std::string> stored = Stored({"a"}, {"19700102000000"});
    EXPECT_EQ(stored["0x8083"], "ann@y.org");
    EXPECT_EQ(stored["0x8082"], "SMTP");
    EXPECT_EQ(stored["0x8084"], "ann@y.org");
    // The second and third address slots read as empty, since one address fills only the first.
    EXPECT_EQ(stored["0x8093"], "");
    EXPECT_EQ(stored["0x80A3"], "");
    EXPECT_EQ(stored["0x8029"], "1");
    EXPECT_EQ(stored["0x8028"], "0");
    // The file-as text is composed by the write from surname and given name; the test never sets
    // it.
    EXPECT_EQ(stored["0x8005"], "Lee, Ann");

    /* Only the country changed: all five parts and the postal address are written. */
    r.Set(r.rec.hHomeCountry, u"DE");
    r.Set(r.rec.hHomePostalCode, u"");
    m_mapi.ClearCallLog();
    ASSERT_EQ(m_pApi->ContactWrite(m_nId, &r.rec), 1);
    sets = Calls("IMessage::SetProps");
    ASSERT_EQ(sets.size(), 1u);
    // A change to one part makes the write send all five, so the parts in the store always come
    // from the same record.
    for (const char *pszTag : {"0x3A5D001F", "0x3A59001F", "0x3A5B001F", "0x3A5C001F", "0x3A5A001F"})
        EXPECT_NE(sets[0].find(pszTag), std::string::npos) << pszTag;
    stored = Stored({"a"});
    // With the postal code emptied, the city follows the line break directly, without the two
    // blanks that would separate them. The new country does not appear. The backslashes are
    // written out because the script escapes CR and LF.
    EXPECT_EQ(stored["0x801A"], "Main\\r\\nTown");

    /* Read back: texts and the birthday, stored as local midnight in UTC. */
    Lent<CXContactRecord> back;
    // A fresh record is used, so the texts compared below must come from the store and not from
    // what the test set.
    std::u16string hex = HexOf("a");
    ASSERT_EQ(m_pApi->ContactById(m_nId, hex.c_str(), &back.rec), 1);
    EXPECT_EQ(back.Text(back.rec.hBirthday), u"19700102");
    EXPECT_EQ(back.Items(back.rec.emails), std::vector<std::u16string>{u"ann@y.org"});
    IUnknown *pObject = OpenLabel(Raw(), "a");
    ASSERT_NE(pObject, nullptr);
    {
        // The inner block ends the life of item before the object it wraps is released.
        CXMapiProp item(static_cast<IMessage *>(pObject), &m_error);
        SizedSPropTagArray(3, tags) = {3, {PR_SUBJECT_W, PR_DISPLAY_NAME_W, PR_BIRTHDAY}};
        ASSERT_EQ(item.GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE), 1);
        EXPECT_EQ(std::u16string(item.Value(0)->Value.lpszW), u"Ann Lee");
        EXPECT_EQ(std::u16string(item.Value(1)->Value.lpszW), u"Dr Ann Lee");
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&item.Value(2)->Value.ft, &st));
        char sz[48];
        std::snprintf(sz, sizeof sz, "%04d%02d%02d%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                      st.wSecond);
        // Python works out the same midnight on its own: 2 January 1970, 00:00 at one hour ahead
        // is 19700101230000 in UTC.
        EXPECT_EQ(std::string(sz), Stored({}, {"19700102000000"})["local 19700102000000"]);
    }
    pObject->Release();
}

TEST_F(FamiliesTest, PostalAddressesAndFileAsJoinOnlyFilledParts)
{
    // Each separator appears only when there is something on both sides. Street and town are
    // parted by CR LF, postal code and city by two blanks, surname and given name by a comma.
    // Without a surname the comma goes as well, leaving "Ann B".
    struct Case {
        const char16_t *pszStreet, *pszPostal, *pszCity, *pszSurname, *pszGiven, *pszMiddle;
        const char *pszAddress, *pszFileAs;
    } cases[] = {
        {u"street", u"75001", u"city", u"Lee", u"Ann", u"C", "street\\r\\n75001  city", "Lee, Ann C"},
        {u"street", u"", u"city", u"Lee", u"", u"", "street\\r\\ncity", "Lee"},
        {u"", u"", u"city", u"", u"Ann", u"B", "city", "Ann B"},
    };
    for (const Case &c : cases) {
        Lent<CXContactRecord> r;
        // Each round reads the contact again and then sets all six parts, so nothing from the
        // round before remains in the record.
        ASSERT_EQ(m_pApi->ContactFirst(m_nId, reinterpret_cast<DWORD *>(&r.rec)), 1);
        r.Set(r.rec.hHomeStreet, c.pszStreet);
        r.Set(r.rec.hHomePostalCode, c.pszPostal);
        r.Set(r.rec.hHomeCity, c.pszCity);
        r.Set(r.rec.hSurname, c.pszSurname);
        r.Set(r.rec.hGivenName, c.pszGiven);
        r.Set(r.rec.hMiddleName, c.pszMiddle);
        ASSERT_EQ(m_pApi->ContactWrite(m_nId, &r.rec), 1);
        std::map<std::string, std::string> stored = Stored({"a"});
        EXPECT_EQ(stored["0x801A"], c.pszAddress);
        EXPECT_EQ(stored["0x8005"], c.pszFileAs);
    }
}

TEST_F(FamiliesTest, ContactLinksHoldTheResolvedNamesFirst)
{
    CXMessagingSession *p = new CXMessagingSession(0, &m_error);
    p->AddRef();
    // A session built directly has to log on and select its store before names can be looked up, a
    // part that OpenSession plays for the other tests.
    ASSERT_EQ(p->Logon(), 1);
    ASSERT_EQ(p->SelectStore(), 1);
    CXStringHandleArray names;
    names.AppendText(u"nobody");
    names.AppendText(u"ann@x.org");
    std::string blob;
    std::vector<std::u16string> ordered;
    // The answer is 0 because "nobody" has no contact, yet the blob and the ordered names are
    // still filled with what was found.
    EXPECT_EQ(p->BuildContactLinks(names, blob, ordered), 0);
    std::string id = EntryIdOf("a");
    // Eight bytes of header, four for the length, the identifier and its padding to a multiple of
    // four. An identifier of 46 bytes gets 2 more; the outer remainder turns a padding of 4 into
    // 0.
    ASSERT_EQ(blob.size(), 8 + 4 + id.size() + (4 - id.size() % 4) % 4);
    uint32_t header[2], cb;
    std::memcpy(header, blob.data(), 8);
    std::memcpy(&cb, blob.data() + 8, 4);
    // The header holds the number of entries and then the number of bytes behind the header. The
    // unresolved name has no entry.
    EXPECT_EQ(header[0], 1u);
    EXPECT_EQ(header[1], blob.size() - 8);
    EXPECT_EQ(cb, id.size());
    EXPECT_EQ(blob.substr(12, id.size()), id);
    // The input had "nobody" first. Resolved names are moved to the front, so the entries of the
    // blob line up with the beginning of this list.
    EXPECT_EQ(ordered, (std::vector<std::u16string>{u"ann@x.org", u"nobody"}));

    CXWideBuffer display, address;
    CXSharedString entry;
    // The contact is found by its address but displayed by its name.
    EXPECT_EQ(p->ResolveContactName(u"bob@x.org", display, address, entry), 1);
    EXPECT_EQ(std::u16string(display.Text()), u"Bob Brown");
    EXPECT_EQ(std::u16string(address.Text()), u"bob@x.org");
    p->Close();
    p->Release();
}

/* ---- Distribution lists ------------------------------------------------------------------------ */

TEST_F(FamiliesTest, ListsReadTheirMembersInPlaceAndWriteThemBack)
{
    Lent<CXDistListRecord> r;
    ASSERT_EQ(m_pApi->ListFirst(m_nId, &r.rec), 1);
    EXPECT_EQ(r.Text(r.rec.hDisplayName), u"Inner");
    ASSERT_EQ(m_pApi->ListNext(m_nId, &r.rec), 1);
    EXPECT_EQ(r.Text(r.rec.hDisplayName), u"Outer");
    /* Inner is held twice; its members are listed once. */
    EXPECT_EQ(r.Items(r.rec.members), (std::vector<std::u16string>{u"Ann Lee", u"Bob Brown", u"Cy Day"}));
    // @inner is replaced by its members where it stands, giving @b and @c after @a. The direct
    // mentions of the two that follow add nothing, so the count is 3.
    EXPECT_EQ(r.rec.nMembers, 3);
    EXPECT_EQ(r.Text(r.rec.hIdentifier), HexOf("outer"));
    EXPECT_EQ(r.Text(r.rec.hNotes), u"notes");
    Lent<CXDistListRecord> byId;
    std::u16string hex = HexOf("inner");
    ASSERT_EQ(m_pApi->ListById(m_nId, hex.c_str(), &byId.rec), 1);
    EXPECT_EQ(byId.rec.nMembers, 2);
    EXPECT_EQ(byId.Text(byId.rec.hIdentifier), u"");

    /* No members: the texts are written, and so is the empty list of members. */
    Lent<CXDistListRecord> w;
    w.Set(w.rec.hDisplayName, u"Renamed");
    // Written to the current row, which is still @outer: reading @inner by its identifier did not
    // move it.
    ASSERT_EQ(m_pApi->ListWrite(m_nId, &w.rec), 1);
    std::map<std::string, std::string> stored = Stored({"outer"});
    EXPECT_EQ(stored["0x8005"], "Renamed");
    EXPECT_EQ(stored["0x8053"], "Renamed");
    // Kept for the first case below, where a refused write must leave exactly this value.
    std::string members = stored["0x8055"];
    EXPECT_TRUE(members.empty()) << members;

    /* Names that all, none or some resolve: unless all do, the stored members stay. */
    struct Case {
        std::initializer_list<const char16_t *> names;
        int nResult;
        std::vector<std::u16string> readBack;
    } cases[] = {
        {{u"nobody"}, 0, {}},
        {{u"cy@x.org", u"ann@x.org"}, 1, {u"Cy Day", u"Ann Lee"}},
        {{u"bob@x.org", u"nobody"}, 0, {u"Cy Day", u"Ann Lee"}},
    };
    // The cases build on each other. The second one stores two members, and the third, refused
    // because of one unknown name, must find these two unchanged. The order given by the caller is
    // kept, with @c before @a.
    for (const Case &c : cases) {
        w.Fill(w.rec.members, c.names);
        EXPECT_EQ(m_pApi->ListWrite(m_nId, &w.rec), c.nResult);
        std::string now = Stored({"outer"})["0x8055"];
        // With nothing to read back by name, the stored value itself is compared with the one from
        // before the loop.
        if (c.readBack.empty()) {
            EXPECT_EQ(now, members);
            continue;
        }
        Lent<CXDistListRecord> back;
        std::u16string outer = HexOf("outer");
        ASSERT_EQ(m_pApi->ListById(m_nId, outer.c_str(), &back.rec), 1);
        EXPECT_EQ(back.Items(back.rec.members), c.readBack);
        EXPECT_EQ(back.Text(back.rec.hDisplayName), u"Renamed");
    }
    // Six characters would make whole bytes, but G is no hexadecimal digit.
    EXPECT_EQ(m_pApi->ListById(m_nId, u"00GB10", &r.rec), 0);
    EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), 520039u);
}

TEST_F(FamiliesTest, NoCurrentRowGivesEachFamilyItsError)
{
    // No First or Next has run in this test, so no family has a current row to write or delete.
    // Contacts and lists have an error of their own, while appointments and tasks share 520031.
    struct Case {
        const char *pszFamily;
        std::function<int()> op;
        DWORD dwError;
    } cases[] = {
        {"contact write", [&] { Lent<CXContactRecord> r; return m_pApi->ContactWrite(m_nId, &r.rec); }, 520029},
        {"contact delete", [&] { return m_pApi->ContactDelete(m_nId, 0); }, 520029},
        {"list write", [&] { Lent<CXDistListRecord> r; return m_pApi->ListWrite(m_nId, &r.rec); }, 520032},
        {"list delete", [&] { return m_pApi->ListDelete(m_nId, 0); }, 520032},
        {"appointment write", [&] { Lent<CXAppointmentRecord> r; return m_pApi->AppointmentWrite(m_nId, &r.rec); },
         520031},
        {"appointment delete", [&] { return m_pApi->AppointmentDelete(m_nId, 0); }, 520031},
        {"task write", [&] { Lent<CXTaskRecord> r; return m_pApi->TaskWrite(m_nId, &r.rec); }, 520031},
        {"task delete", [&] { return m_pApi->TaskDelete(m_nId, 0); }, 520031},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.op(), 0) << c.pszFamily;
        EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), c.dwError) << c.pszFamily;
    }
    /* A session that never logged on writes and deletes nothing. */
    ASSERT_NE(m_pApi->RegisterSession(5, u""), 0);
    // The session 5 is registered without being opened, so these calls have no store to work on.
    // Only the answer 0 is checked.
    Lent<CXAppointmentRecord> a;
    EXPECT_EQ(m_pApi->AppointmentWrite(5, &a.rec), 0);
    EXPECT_EQ(m_pApi->AppointmentDelete(5, 0), 0);
    EXPECT_EQ(m_pApi->TaskDelete(5, 0), 0);
}

/* ---- Appointments ---------------------------------------------------------------------------- */

TEST_F(FamiliesTest, AppointmentTimesKeepTheirOrderAndAllDayWidens)
{
    Lent<CXAppointmentRecord> r;
    ASSERT_EQ(m_pApi->AppointmentFirst(m_nId, &r.rec), 1);
    // The fixture holds two keywords, x and y; the record shows them as one text joined by CR LF.
    EXPECT_EQ(r.Text(r.rec.hCategories), u"x\r\ny");

    /* An empty end takes the start. */
    r.Set(r.rec.hStart, u"20250523093000");
    r.Set(r.rec.hEnd, u"");
    ASSERT_EQ(m_pApi->AppointmentWrite(m_nId, &r.rec), 1);
    // The completed end is written back into the caller's record, not only into the store.
    EXPECT_EQ(r.Text(r.rec.hEnd), u"20250523093000");
    std::map<std::string, std::string> stored = Stored({"e1"}, {"20250523093000"});
    // In May the zone is two hours ahead, so 09:30 local is stored as 07:30 UTC.
    EXPECT_EQ(stored["0x820D"], stored["local 20250523093000"]);
    EXPECT_EQ(stored["0x820E"], stored["0x820D"]);

    /* A start an hour after the end: refused with both texts, nothing written. */
    r.Set(r.rec.hStart, u"20250523103000");
    r.Set(r.rec.hEnd, u"20250523093000");
    m_mapi.ClearCallLog();
    // The order of the two times is checked before the item is touched, as the empty list of
    // SetProps calls shows.
    EXPECT_EQ(m_pApi->AppointmentWrite(m_nId, &r.rec), 0);
    EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), 520053u);
    EXPECT_TRUE(Calls("IMessage::SetProps").empty());

    /* All day, 23 to 24 May: whole local days, the record at the two midnights. */
    r.Set(r.rec.hStart, u"20250523103000");
    r.Set(r.rec.hEnd, u"20250524153000");
    r.rec.dwAllDay = 1;
    ASSERT_EQ(m_pApi->AppointmentWrite(m_nId, &r.rec), 1);
    EXPECT_EQ(r.Text(r.rec.hStart), u"20250523000000000");
    // The record names the last day itself, while the store holds the midnight that ends it: 25
    // May 00:00 local, which is 20250524220000 in UTC. The times of day the caller gave, 10:30 and
    // 15:30, are dropped.
    EXPECT_EQ(r.Text(r.rec.hEnd), u"20250524000000000");
    stored = Stored({"e1"}, {"20250523000000", "20250525000000"});
    EXPECT_EQ(stored["0x820D"], stored["local 20250523000000"]);
    EXPECT_EQ(stored["0x820E"], stored["local 20250525000000"]);
    EXPECT_EQ(stored["0x8215"], "1");

    /* Categories are cut at CR LF, empty pieces included. */
    struct Case {
        const char16_t *pszCategories;
        const char *pszStored;
    } cases[] = {{u"x\r\ny", "x|y"}, {u"x\r\n", "x|"}, {u"", ""}};
    for (const Case &c : cases) {
        // Cleared after the all-day part above, so that these writes take the times as they stand.
        r.rec.dwAllDay = 0;
        r.Set(r.rec.hCategories, c.pszCategories);
        ASSERT_EQ(m_pApi->AppointmentWrite(m_nId, &r.rec), 1);
        EXPECT_EQ(Stored({"e1"})["Keywords"], c.pszStored);
        Lent<CXAppointmentRecord> back;
        std::u16string hex = HexOf("e1");
        ASSERT_EQ(m_pApi->AppointmentById(m_nId, hex.c_str(), &back.rec), 1);
        // The text must survive the round trip unchanged, including a trailing CR LF, which stands
        // for an empty last piece.
        EXPECT_EQ(back.Text(back.rec.hCategories), c.pszCategories);
    }
    /* The empty text is one empty keyword, not none. */
    IUnknown *pObject = OpenLabel(Raw(), "e1");
    ASSERT_NE(pObject, nullptr);
    {
        CXMapiProp item(static_cast<IMessage *>(pObject), &m_error);
        // The count is asked from the property itself, since Stored() gives "" both for one empty
        // keyword and for no property at all.
        ASSERT_EQ(item.GetProp(ResolveNamedProperty(item, 30) | PT_MV_UNICODE), 1);
        EXPECT_EQ(item.Value(0)->Value.MVszW.cValues, 1u);
    }
    pObject->Release();
}

TEST_F(FamiliesTest, AttendeesAsRecipientsAreBroughtInLine)
{
    // The 2 opens a session that keeps attendees as recipients of the item. The fixture's session,
    // opened with 0, keeps them as contact links instead.
    int nId = static_cast<int>(m_pApi->OpenSession(u"", 2, &m_caller));
    ASSERT_NE(nId, 0);
    Lent<CXAppointmentRecord> r;
    ASSERT_EQ(m_pApi->AppointmentFirst(nId, &r.rec), 1);
    /* The organizer's row is no attendee. */
    EXPECT_EQ(r.Items(r.rec.required), (std::vector<std::u16string>{u"A@X.org", u"c@x.org"}));
    EXPECT_EQ(r.rec.nRequired, 2);

    /* An empty name: refused, nothing written. */
    r.Fill(r.rec.required, {u"a@x.org", u""});
    r.rec.nRequired = 2;
    m_mapi.ClearCallLog();
    // One bad name refuses the whole write, and the checks below show that it happens before any
    // property or recipient is changed.
    EXPECT_EQ(m_pApi->AppointmentWrite(nId, &r.rec), 0);
    EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), 520065u);
    EXPECT_TRUE(Calls("IMessage::SetProps").empty());
    EXPECT_TRUE(Calls("IMessage::ModifyRecipients").empty());

    /* A kept (other case, same type), B added, C removed, the organizer untouched. */
    r.Fill(r.rec.required, {u" a@x.org", u"b@x.org"});
    r.rec.nRequired = 2;
    r.Fill(r.rec.optional, {u"opt@x.org"});
    r.rec.nOptional = 1;
    m_mapi.ClearCallLog();
    ASSERT_EQ(m_pApi->AppointmentWrite(nId, &r.rec), 1) << Log();
    std::vector<std::string> mods = Calls("IMessage::ModifyRecipients");
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_NE(mods[0].find("(0x2, 2)"), std::string::npos) << mods[0];
    EXPECT_NE(mods[1].find("(0x8, 1)"), std::string::npos) << mods[1];
    Lent<CXAppointmentRecord> back;
    ASSERT_EQ(m_pApi->AppointmentFirst(nId, &back.rec), 1);
    EXPECT_EQ(back.Items(back.rec.required), (std::vector<std::u16string>{u"A@X.org", u"b@x.org"}));
    EXPECT_EQ(back.Items(back.rec.optional), std::vector<std::u16string>{u"opt@x.org"});
    EXPECT_EQ(back.rec.nOptional, 1);

    /* A failing ModifyRecipients: 520065. */
    r.Fill(r.rec.required, {u"z@x.org"});
    r.rec.nRequired = 1;
    r.rec.nOptional = 0;
    m_mapi.FailCall("IMessage::ModifyRecipients", 1, MAPI_E_NO_ACCESS, nullptr, 0);
    EXPECT_EQ(m_pApi->AppointmentWrite(nId, &r.rec), 0);
    EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), 520065u);
    // This session was opened by the test, so the test closes it.
    EXPECT_EQ(m_pApi->CloseSession(nId, &m_caller), 1);
}

TEST_F(FamiliesTest, AttendeesThatCannotBeReadChangeNothing)
{
    /* Without the item's present attendees nothing can be paired or removed: the write is
     * refused with 520065 before any recipient is touched, and the item keeps its own. */
    int nId = static_cast<int>(m_pApi->OpenSession(u"", 2, &m_caller));
    ASSERT_NE(nId, 0);
    /* The first reading of the recipients is the write's reading of what the item holds, whose
     * failure is the store's (520034); the later one is the pairing's own (520065). */
    struct Case {
        const char *pszFail;
        int nCall;
        DWORD dwError;
    } cases[] = {{"IMessage::GetRecipientTable", 1, 520034},
                 {"IMessage::GetRecipientTable", 2, 520065},
                 {"IMAPITable::QueryRows", 1, 520034},
                 {"IMAPITable::QueryRows", 3, 520065}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pszFail) + " " + std::to_string(c.nCall));
        Lent<CXAppointmentRecord> r;
        ASSERT_EQ(m_pApi->AppointmentFirst(nId, &r.rec), 1);
        r.Fill(r.rec.required, {u"b@x.org"});
        r.rec.nRequired = 1;
        // Reset after the record has been read, so that the call numbers of the table count from
        // the write onwards.
        m_mapi.Reset();
        m_mapi.FailCall(c.pszFail, c.nCall, MAPI_E_NO_ACCESS, nullptr, 0);
        EXPECT_EQ(m_pApi->AppointmentWrite(nId, &r.rec), 0) << Log();
        EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), c.dwError);
        // Neither recipients nor the item are saved on any of these four paths, whichever error is
        // reported.
        EXPECT_TRUE(Calls("IMessage::ModifyRecipients").empty());
        EXPECT_TRUE(Calls("IMessage::SaveChanges").empty());
        Lent<CXAppointmentRecord> back;
        // The injected failure has been used up by then, so this reading goes through and shows
        // the original attendees.
        ASSERT_EQ(m_pApi->AppointmentFirst(nId, &back.rec), 1);
        EXPECT_EQ(back.Items(back.rec.required), (std::vector<std::u16string>{u"A@X.org", u"c@x.org"}));
    }
    EXPECT_EQ(m_pApi->CloseSession(nId, &m_caller), 1);
}

TEST_F(FamiliesTest, AttendeesAsContactLinksReadBackAsRequired)
{
    Lent<CXAppointmentRecord> r;
    ASSERT_EQ(m_pApi->AppointmentFirst(m_nId, &r.rec), 1);
    EXPECT_TRUE(r.Items(r.rec.required).empty()); /* recipients are not read in this mode */
    r.Fill(r.rec.required, {u"bob@x.org", u"nobody"});
    r.Fill(r.rec.optional, {u"opt@x.org"});
    r.rec.nOptional = 1;
    m_mapi.ClearCallLog();
    // A name without a contact does not make the write fail here, unlike in a distribution list.
    ASSERT_EQ(m_pApi->AppointmentWrite(m_nId, &r.rec), 1);
    EXPECT_TRUE(Calls("IMessage::ModifyRecipients").empty());
    std::map<std::string, std::string> stored = Stored({"e1"});
    // The names are stored twice, as one text joined by "; " and as a list. Both contain the
    // unresolved name.
    EXPECT_EQ(stored["0x8586"], "bob@x.org; nobody");
    EXPECT_EQ(stored["0x853A"], "bob@x.org|nobody");
    EXPECT_EQ(stored["0x8585"].substr(0, 8), "01000000");
    Lent<CXAppointmentRecord> back;
    std::u16string hex = HexOf("e1");
    ASSERT_EQ(m_pApi->AppointmentById(m_nId, hex.c_str(), &back.rec), 1);
    EXPECT_EQ(back.Items(back.rec.required), (std::vector<std::u16string>{u"bob@x.org", u"nobody"}));
    EXPECT_EQ(back.rec.nRequired, 2);
    // Links have no place for the kind of attendee. The optional address given to the write is not
    // stored, and what is stored reads back as required.
    EXPECT_TRUE(back.Items(back.rec.optional).empty());
}

/* ---- Tasks ---------------------------------------------------------------------------------------- */

TEST_F(FamiliesTest, TaskCodesTranslateBothWays)
{
    /* Read by identifier before any walk: the view has no class filter to refuse it. */
    Lent<CXTaskRecord> r;
    std::u16string hex = HexOf("t1");
    ASSERT_EQ(m_pApi->TaskById(m_nId, hex.c_str(), &r.rec), 1);
    // The fixture stores the importance 2; the record counts from 1 and shows 3.
    EXPECT_EQ(r.rec.nImportance, 3);
    EXPECT_EQ(r.rec.nStatus, 5); /* stored 2: complete */
    ASSERT_EQ(m_pApi->TaskFirst(m_nId, &r.rec), 1);

    // Importance goes to the store one lower, so 3 becomes 2; 0 is stored as 1, and 7 and -1 as 0.
    // Status 5 is stored as 2, while 1, 3 and 4 keep their value. The record's 2 and the unknown 9
    // are stored as 0.
    struct Case {
        int nImportance, nStatus;
        const char *pszImportance, *pszStatus;
    } cases[] = {
        /* The record's 5 (complete) and 3 (waiting) are the store's 2 and 3. */
        {3, 2, "2", "0"}, {0, 5, "1", "2"}, {1, 3, "0", "3"}, {2, 4, "1", "4"}, {7, 1, "0", "1"}, {-1, 9, "0", "0"},
    };
    for (const Case &c : cases) {
        r.rec.nImportance = c.nImportance;
        r.rec.nStatus = c.nStatus;
        ASSERT_EQ(m_pApi->TaskWrite(m_nId, &r.rec), 1);
        EXPECT_EQ(Stored({"t1"})["0x8101"], c.pszStatus) << c.nStatus;
        IUnknown *pObject = OpenLabel(Raw(), "t1");
        ASSERT_NE(pObject, nullptr);
        {
            CXMapiProp item(static_cast<IMessage *>(pObject), &m_error);
            ASSERT_EQ(item.GetProp(PR_IMPORTANCE), 1);
            EXPECT_EQ(std::to_string(item.Value(0)->Value.l), c.pszImportance) << c.nImportance;
        }
        pObject->Release();
    }
    /* Stored codes read back as the record's. */
    struct Stored {
        // From here on the local type hides the fixture's Stored() function, so the calls to that
        // function have to stay above. A stored importance outside 0 to 2 reads as 1, and a stored
        // status outside 0 to 4 reads as 0.
        LONG lStored;
        int nImportance, nStatus;
    } stored[] = {{0, 1, 0}, {1, 2, 1}, {2, 3, 5}, {3, 1, 3}, {4, 1, 4}, {7, 1, 0}, {-1, 1, 0}};
    for (const Stored &c : stored) {
        // The same code is put into both properties from outside the interface object, so one row
        // of the table tests the two translations at once.
        SetOne("t1", PR_IMPORTANCE, c.lStored);
        SetOne("t1", (NamedId(43) << 16) | PT_LONG, c.lStored);
        Lent<CXTaskRecord> back;
        ASSERT_EQ(m_pApi->TaskById(m_nId, hex.c_str(), &back.rec), 1);
        EXPECT_EQ(back.rec.nImportance, c.nImportance) << c.lStored;
        EXPECT_EQ(back.rec.nStatus, c.nStatus) << c.lStored;
    }
}

TEST_F(FamiliesTest, TaskReminderDefaultsToTheStart)
{
    Lent<CXTaskRecord> r;
    ASSERT_EQ(m_pApi->TaskFirst(m_nId, &r.rec), 1);
    m_mapi.ClearCallLog();
    // The task has no dates yet, so the write must leave out the reminder and start tags rather
    // than store some default time.
    ASSERT_EQ(m_pApi->TaskWrite(m_nId, &r.rec), 1);
    std::vector<std::string> sets = Calls("IMessage::SetProps");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].find(Tag(40, 0x40)), std::string::npos);
    EXPECT_EQ(sets[0].find(Tag(44, 0x40)), std::string::npos);

    r.Set(r.rec.hStartDate, u"20250301");
    r.Fill(r.rec.contacts, {u"ann@x.org"});
    ASSERT_EQ(m_pApi->TaskWrite(m_nId, &r.rec), 1);
    // No reminder was given, so it takes the text of the start and the record shows it.
    EXPECT_EQ(r.Text(r.rec.hReminderTime), u"20250301");
    std::map<std::string, std::string> stored = Stored({"t1"}, {"20250301000000"});
    // Both times hold local midnight in UTC: 1 March 2025 is stored as 20250228230000.
    EXPECT_EQ(stored["0x8502"], stored["local 20250301000000"]);
    EXPECT_EQ(stored["0x8104"], stored["local 20250301000000"]);
    EXPECT_EQ(stored["0x853A"], "ann@x.org");
    Lent<CXTaskRecord> back;
    ASSERT_EQ(m_pApi->TaskFirst(m_nId, &back.rec), 1);
    // A date given with 8 digits reads back with its time of day, in 14 digits.
    EXPECT_EQ(back.Text(back.rec.hStartDate), u"20250301000000");
    EXPECT_EQ(back.Items(back.rec.contacts), std::vector<std::u16string>{u"ann@x.org"});
    EXPECT_EQ(back.rec.nContacts, 1);
}

/* ---- All four families ------------------------------------------------------------------------ */

TEST_F(FamiliesTest, InjectedFailuresGiveTheirErrorsAndLeaveNothingAlive)
{
    Lent<CXContactRecord> contact;
    Lent<CXDistListRecord> list;
    Lent<CXAppointmentRecord> appointment;
    Lent<CXTaskRecord> task;
    // The four current rows are set before any failure is armed, since the writes and deletes
    // below need them.
    ASSERT_EQ(m_pApi->ContactFirst(m_nId, reinterpret_cast<DWORD *>(&contact.rec)), 1);
    ASSERT_EQ(m_pApi->ListFirst(m_nId, &list.rec), 1);
    ASSERT_EQ(m_pApi->AppointmentFirst(m_nId, &appointment.rec), 1);
    ASSERT_EQ(m_pApi->TaskFirst(m_nId, &task.rec), 1);
    // A member name to resolve makes ListWrite open a contents table, which is the call that one
    // of the cases lets fail.
    list.Fill(list.rec.members, {u"ann@x.org"});
    contact.Fill(contact.rec.emails, {u"new@x.org"}); /* so that the write empties two slots */
    struct Case {
        const char *pszFamily;
        const char *pszFail;
        std::function<int()> op;
        DWORD dwError; /* 0: none reported */
    } cases[] = {
        {"contact", "IMessage::SetProps", [&] { return m_pApi->ContactWrite(m_nId, &contact.rec); }, 520034},
        {"contact", "IMessage::DeleteProps", [&] { return m_pApi->ContactWrite(m_nId, &contact.rec); }, 520034},
        {"contact", "IMAPIFolder::OpenEntry", [&] { return m_pApi->ContactWrite(m_nId, &contact.rec); }, 520034},
        {"contact", "IMessage::GetProps", [&] {
             std::u16string hex = HexOf("a");
             return m_pApi->ContactById(m_nId, hex.c_str(), &contact.rec);
         }, 520034},
        {"list", "IMessage::SetProps", [&] { return m_pApi->ListWrite(m_nId, &list.rec); }, 520034},
        {"list", "IMAPIFolder::GetContentsTable", [&] { return m_pApi->ListWrite(m_nId, &list.rec); }, 520034},
        {"appointment", "IMessage::SetProps", [&] { return m_pApi->AppointmentWrite(m_nId, &appointment.rec); },
         520034},
        {"appointment", "IMAPIFolder::DeleteMessages", [&] { return m_pApi->AppointmentDelete(m_nId, 0); }, 520034},
        {"task", "IMessage::SetProps", [&] { return m_pApi->TaskWrite(m_nId, &task.rec); }, 520034},
        {"task", "IMAPIFolder::OpenEntry", [&] { return m_pApi->TaskWrite(m_nId, &task.rec); }, 520034},
        {"task", "IMAPIFolder::DeleteMessages", [&] { return m_pApi->TaskDelete(m_nId, 0); }, 520034},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pszFamily) + " " + c.pszFail);
        // Disarms the failure of the round before and starts the call numbers again, so that 1
        // means the first call within this operation.
        m_mapi.Reset();
        m_mapi.FailCall(c.pszFail, 1, MAPI_E_NO_ACCESS, u"refused", 0);
        EXPECT_EQ(c.op(), 0);
        EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), c.dwError);
    }
    m_mapi.Reset();

    /* Texts that are not hexadecimal, family by family. */
    EXPECT_EQ(m_pApi->AppointmentById(m_nId, u"0G", &appointment.rec), 0);
    EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), 520039u);
    // Cleared so that the 520039 checked next must come from the task slot and cannot be left over
    // from the appointment one.
    m_pApi->OwnError()->Reset();
    EXPECT_EQ(m_pApi->TaskById(m_nId, u"ABC", &task.rec), 0);
    EXPECT_EQ(m_pApi->OwnError()->GetErrorId(), 520039u);

    /* A deleted list's row stays until the view opens again: writing it finds no item. */
    EXPECT_EQ(m_pApi->ListDelete(m_nId, 0), 1);
    m_mapi.ClearCallLog();
    // Without members there is no name to resolve, so the write gets as far as opening the item.
    list.Fill(list.rec.members, {});
    EXPECT_EQ(m_pApi->ListWrite(m_nId, &list.rec), 0);
    // The one attempt to open the deleted item is what fails, and it is not repeated.
    EXPECT_EQ(Calls("IMAPIFolder::OpenEntry").size(), 1u);
    // Going to the first list builds the view again. @inner is gone from it, so @outer now comes
    // first.
    ASSERT_EQ(m_pApi->ListFirst(m_nId, &list.rec), 1);
    EXPECT_EQ(list.Text(list.rec.hDisplayName), u"Outer");
}
