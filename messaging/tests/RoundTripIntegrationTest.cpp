/*
 * Items of every family written into the store as another program writes them (Python's
 * sqlite3 on the stand-in's store file, values laid the store's way: UTF-8 texts, FILETIME
 * ticks, multi-valued items as length and bytes), with values a program of ours would never
 * write: both daylight-saving edges in two zones, parts of a second, instants the calendar
 * cannot show, empty and absent values, CR LF inside list entries, display names and EX
 * addresses in the e-mail slots, subjects that are not the names, counts at their limits,
 * recurring appointments with an exception, attendees as recipients and as contact links.
 * Driven as a program drives kp180mess.dll through the stand-in machine:
 *   - every item read and written back with no change: the store byte-identical;
 *   - seeded random rounds: one field of one item changed and written: only the properties of
 *     that field (and those made from it) change, and the field reads back as written;
 *   - mail read whole: bodies as Python's email reads them, a NUL or an "=" that is no escape
 *     losing nothing after it, and the store unchanged by the reading.
 */
#include "MachineRecords.h"
#include "MessTestRoot.h"
#include "NamedRegistrations.h"
#include "VmServices.h"
#include "ZoneTesting.h"
#include "../../tests/common/PythonOracle.h"
#include "kpmapictl.h"
#include "kpvmctl.h"
#include "vmcomponent.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using messtest::FixtureText;
using messtest::MachineRecord;

// Checks that items laid in the store by another program survive being read and written through
// the messaging component. A test calls Restart for a time zone, then Open, which lays the folders
// and starts a session; only then can Seed add items, because their parents are the folder rows
// Open recorded. Records are then read and written through m_pApi, while Dump reads the store file
// from a separate Python process. Changed compares two dumps by object and property identifier, so
// a test can state exactly which properties a write may touch. The machine control gVm is shared
// by the whole suite, the other state belongs to one test.
std::string Narrow(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// The loop variable is unsigned so that a byte of 0x80 or more indexes the digit table correctly:
// 0xC3 gives 12 and 3, hence "c3".
std::string HexOf(const std::string &bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Texts are laid in the store's own form, UTF-8, and bodies are compared in it. U+00C9 takes the
// two-byte branch and becomes C3 89; U+4E2D takes the three-byte one and becomes E4 B8 AD.
std::string Utf8(const std::u16string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
            // Joins a surrogate pair into one code point. For D83D DE00 the high half gives 0x3D
            // << 10 = 0xF400 and the low half 0x200, so the result is 0x10000 + 0xF600 = 0x1F600,
            // which is written as the four bytes F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 63));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 63));
            out += static_cast<char>(0x80 | (c & 63));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 63));
            out += static_cast<char>(0x80 | ((c >> 6) & 63));
            out += static_cast<char>(0x80 | (c & 63));
        }
    }
    return out;
}

// The store numbers named properties from 0x8000 in the order they are registered, so row 0 is
// 0x8000. This holds only while Open registers NamedLines and nothing else ahead of them.
unsigned Named(int nRow) { return messtest::NamedId(nRow); }
// A tag is the identifier in the upper 16 bits and the value type in the lower: row 0 as
// PT_MV_BINARY (0x1102) is 0x80001102.
unsigned long NamedTag(int nRow, unsigned uType) { return (static_cast<unsigned long>(Named(nRow)) << 16) | uType; }

/* Python's sqlite3 lays the items: "o KIND PARENT" makes an object (its row printed), then
 * "p TAG FORM PAYLOAD" gives it a value: t UTF-8 text (hex), b bytes (hex), i an integer,
 * m texts and M binaries as "COUNT HEX..." ("~" an empty item), l longs as "COUNT N...". */
const char kSeedScript[] = R"PY(
import sqlite3, sys, struct
lines = open(sys.argv[1]).read().split("\n")
db = sqlite3.connect(lines[0])
last = None
def unhex(h):
    return b"" if h == "~" else bytes.fromhex(h)
for line in lines[1:]:
    if not line:
        continue
    w = line.split(" ")
    if w[0] == "o":
        last = db.execute("INSERT INTO object(kind, parent) VALUES(?, ?)", (int(w[1]), int(w[2]))).lastrowid
        print(last)
        continue
    tag, form = int(w[1]), w[2]
    if form == "t":
        v = unhex(w[3]).decode("utf-8")
    elif form == "b":
        v = unhex(w[3])
    elif form == "i":
        v = int(w[3])
    elif form in "mM":
        v = b"".join(struct.pack("<I", len(unhex(h))) + unhex(h) for h in w[4:4 + int(w[3])])
    elif form == "l":
        v = b"".join(struct.pack("<i", int(n)) for n in w[4:4 + int(w[3])])
    db.execute("INSERT OR REPLACE INTO prop(object, tag, value) VALUES(?, ?, ?)", (last, tag, v))
db.commit()
)PY";

/* Every object and value of the store, one a line, values as their bytes in hex. */
const char kDumpScript[] = R"PY(
import sqlite3, sys
db = sqlite3.connect(open(sys.argv[1]).read().strip())
for r in db.execute("SELECT id, kind, parent, label FROM object ORDER BY id"):
    print("o %d %d %d %s" % (r[0], r[1], r[2], r[3]))
for o, t, v in db.execute("SELECT object, tag, value FROM prop ORDER BY object, tag"):
    if isinstance(v, bytes):
        s = "b" + v.hex()
    elif isinstance(v, str):
        s = "t" + v.encode("utf-8", "surrogatepass").hex()
    else:
        s = type(v).__name__ + repr(v)
    print("p %d %d %s" % (o, t, s))
)PY";

/* (object, property identifier) -> the stored value's line, and the objects' lines. */
struct StoreDump {
    // The key leaves out the property type, but the value's line begins with the full tag. A
    // property rewritten under another type therefore counts as changed instead of as one lost and
    // one gained.
    std::map<std::pair<long long, unsigned>, std::string> values;
    // A line holds the row, kind, parent and label, so an object added, deleted, moved or
    // recreated under a new row makes the sets differ.
    std::set<std::string> objects;
};

// Reads back what the dump script prints. "p 12 3604511 t41" is split into object 12 and tag
// 3604511, which is 0x0037001F, and is kept under (12, 0x0037) as "3604511 t41".
StoreDump ParseDump(const std::string &text)
{
    StoreDump dump;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "o ") == 0) {
            dump.objects.insert(line);
            continue;
        }
        std::istringstream words(line.substr(2));
        long long nObject = 0;
        unsigned long ulTag = 0;
        std::string value;
        // Reading a value as one word is enough because the script prints texts and bytes in hex,
        // which has no spaces; an empty text is still the word "t".
        words >> nObject >> ulTag >> value;
        dump.values[{nObject, static_cast<unsigned>(ulTag >> 16)}] = std::to_string(ulTag) + " " + value;
    }
    return dump;
}

/* The property identifiers whose values differ (or exist on one side only), per object. */
std::map<long long, std::set<unsigned>> Changed(const StoreDump &a, const StoreDump &b)
{
    std::map<long long, std::set<unsigned>> out;
    // This pass finds values that differ and values that exist only in the first dump; the pass
    // after it adds those only in the second. An empty result therefore means that the two dumps
    // hold the same values.
    for (const auto &v : a.values) {
        auto it = b.values.find(v.first);
        if (it == b.values.end() || it->second != v.second)
            out[v.first.first].insert(v.first.second);
    }
    for (const auto &v : b.values)
        if (!a.values.count(v.first))
            out[v.first.first].insert(v.first.second);
    return out;
}

// Makes the text shown when a comparison fails, one line an object, such as "object 12: 0x0037
// 0x1000".
std::string Describe(const std::map<long long, std::set<unsigned>> &changed)
{
    std::string out;
    for (const auto &o : changed) {
        out += "object " + std::to_string(o.first) + ":";
        for (unsigned id : o.second) {
            char sz[16];
            std::snprintf(sz, sizeof sz, " 0x%04X", id);
            out += sz;
        }
        out += "\n";
    }
    return out;
}

/* Instants as FILETIME ticks from Unix seconds. */
long long Ticks(long long nUnix) { return (nUnix + 11644473600LL) * 10000000LL; }

/* Instants that make a read and a write differ if anything does: both daylight-saving edges in
 * both zones (the skipped hour's edges, both instants of the repeated hour), UTC midnight,
 * parts of a second, and instants a local calendar cannot show. */
const long long kInstants[] = {
    Ticks(1710052200), /* 2024-03-10 06:30Z: 01:30 EST, before the spring gap */
    Ticks(1710054000), /* 07:00Z: 03:00 EDT, the gap's end */
    Ticks(1710055800), /* 07:30Z */
    Ticks(1730611800), /* 2024-11-03 05:30Z: the first 01:30 EDT */
    Ticks(1730615400), /* 06:30Z: the second 01:30, EST */
    Ticks(1711846800), /* 2024-03-31 01:00Z: Paris' gap */
    Ticks(1729989000), /* 2024-10-27 00:30Z: the first 02:30 CEST */
    Ticks(1729992600), /* 01:30Z: the second 02:30, CET */
    Ticks(1704153600), /* 2024-01-02 00:00Z */
    Ticks(1704153600) + 1234567, /* with parts of a second */
    Ticks(1719835200) + 9999999, /* 2024-07-01 12:00:00.9999999Z */
    0,                           /* 1601-01-01 00:00Z: before the first local day west of Greenwich */
    2650467743990000000LL,       /* 9999-12-31 23:59:59Z: past the last local day east of it */
};

// The texts cover what conversions tend to lose: an empty text as opposed to an absent one,
// letters outside ASCII, a character that needs a surrogate pair, CR LF, a trailing space, and
// display names with an addition in brackets.
const char16_t *const kTexts[] = {u"",        u"Ann",          u"Lee-Smith",        u"Dr",
                                  u"Bo Day (work)", u"\u00c9b\u00e8ne \u03a9 \u4e2d\u6587", u"line1\r\nline2",
                                  u"trailing ", u"\U0001F600 x", u"Dr Ann Lee (home)"};

// Collects the lines of the seed script and touches no store itself; Seed runs them later. A value
// belongs to the object laid last, so Object must come before its values and all of them before
// the next Object. The random values come from one generator, so the same seed and the same order
// of calls give the same items; an added draw shifts everything after it.
class Items {
public:
    explicit Items(unsigned uSeed) : m_rng(uSeed) {}

    /* A line of the seed script. */
    void Object(unsigned uKind, long long nParent)
    {
        m_lines += "o " + std::to_string(uKind) + " " + std::to_string(nParent) + "\n";
        ++m_nObjects;
    }
    void Text(unsigned long ulTag, const std::u16string &text) { Value(ulTag, "t", Hex(Utf8(text))); }
    void Bytes(unsigned long ulTag, const std::string &bytes) { Value(ulTag, "b", Hex(bytes)); }
    void Int(unsigned long ulTag, long long n) { Value(ulTag, "i", std::to_string(n)); }
    // The count goes ahead of the items so that an empty list, "0", and a list with one empty
    // text, "1 ~", stay different. The texts "" and "c" give "2 ~ 63".
    void TextList(unsigned long ulTag, const std::vector<std::u16string> &texts)
    {
        std::string payload = std::to_string(texts.size());
        for (const std::u16string &t : texts)
            payload += " " + Hex(Utf8(t));
        Value(ulTag, "m", payload);
    }
    void BinaryList(unsigned long ulTag, const std::vector<std::string> &items)
    {
        std::string payload = std::to_string(items.size());
        for (const std::string &b : items)
            payload += " " + Hex(b);
        Value(ulTag, "M", payload);
    }
    // Numbers are passed in decimal and packed by the script as four bytes each, with no length
    // prefix as texts and binaries have; {0, 2} is sent as "2 0 2".
    void Longs(unsigned long ulTag, const std::vector<int> &values)
    {
        std::string payload = std::to_string(values.size());
        for (int n : values)
            payload += " " + std::to_string(n);
        Value(ulTag, "l", payload);
    }

    /* Random values, absent ones included (the functions then write nothing). */
    bool Chance(int nPercent) { return static_cast<int>(m_rng() % 100) < nPercent; }
    std::u16string AnyText() { return kTexts[m_rng() % (sizeof kTexts / sizeof kTexts[0])]; }
    // Leaves the property out in about a quarter of the cases. Absent differs from an empty text,
    // which AnyText can also return, and a write must not turn one into the other.
    void MaybeText(unsigned long ulTag)
    {
        if (Chance(75))
            Text(ulTag, AnyText());
    }
    void MaybeTime(unsigned long ulTag)
    {
        if (Chance(75))
            Int(ulTag, AnyInstant());
    }
    long long AnyInstant() { return kInstants[m_rng() % (sizeof kInstants / sizeof kInstants[0])]; }
    void MaybeBool(unsigned long ulTag)
    {
        if (Chance(70))
            Int(ulTag, m_rng() % 2);
    }
    void MaybeLong(unsigned long ulTag)
    {
        // The extremes of a 32-bit integer stand beside ordinary values, so a field that was
        // narrowed or clamped on its way through a record would come back changed. The divisor
        // below must stay equal to the number of entries.
        static const long long kValues[] = {0, 1, -1, 15, INT_MAX, INT_MIN, 7};
        if (Chance(75))
            Int(ulTag, kValues[m_rng() % 7]);
    }
    void MaybeKeywords(unsigned long ulTag)
    {
        // The cases are the states of a list that are easily taken for one another: no property, a
        // list with no entries, a list with one empty entry, and an entry whose own CR LF looks
        // like the separator between two.
        switch (m_rng() % 5) {
        case 0:
            return; /* absent */
        case 1:
            TextList(ulTag, {});
            return;
        case 2:
            TextList(ulTag, {u""});
            return;
        case 3:
            TextList(ulTag, {u"a\r\nb", u"c"}); /* an entry holding CR LF */
            return;
        default:
            // The calls in a braced list are evaluated from left to right, so the two draws come
            // in a fixed order and the same seed repeats the same list.
            TextList(ulTag, {AnyText(), AnyText()});
        }
    }
    // Hands out the generator itself, not a copy: a draw made by a seeding routine advances the
    // same sequence as the Maybe functions do.
    std::mt19937 &Rng() { return m_rng; }
    const std::string &Lines() const { return m_lines; }
    int Objects() const { return m_nObjects; }

private:
    // An empty value is sent as "~", which the script turns back into no bytes, so that each item
    // stays a visible word on its line.
    static std::string Hex(const std::string &bytes) { return bytes.empty() ? "~" : HexOf(bytes); }
    void Value(unsigned long ulTag, const char *pszForm, const std::string &payload)
    {
        m_lines += "p " + std::to_string(ulTag) + " " + pszForm + " " + payload + "\n";
    }
    std::mt19937 m_rng;
    std::string m_lines;
    int m_nObjects = 0;
};

// These are identifiers without their type, the form in which Changed reports properties, so they
// can be compared with its sets directly. Named properties are missing here because their
// identifiers depend on registration and come from Named.
enum : unsigned {
    ID_SUBJECT = 0x0037, ID_IMPORTANCE = 0x0017, ID_SENDER_NAME = 0x0C1A, ID_BODY = 0x1000, ID_DISPLAY_NAME = 0x3001,
    ID_ADDRTYPE = 0x3002, ID_SURNAME = 0x3A11, ID_GIVEN = 0x3A06, ID_MIDDLE = 0x3A44, ID_PREFIX = 0x3A45,
    ID_BIRTHDAY = 0x3A42, ID_ANNIVERSARY = 0x3A41, ID_HOME_PHONE = 0x3A09, ID_COMPANY = 0x3A16, ID_PAGER = 0x3A21,
    ID_HOME_STREET = 0x3A5D, ID_HOME_CITY = 0x3A59, ID_HOME_POSTAL = 0x3A5B, ID_HOME_STATE = 0x3A5C,
    ID_HOME_COUNTRY = 0x3A5A,
};

/* Both ends of each daylight-saving change read otherwise in these two zones. */
const char *const kZones[] = {"EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3"};

class RoundTripComponent : public testing::Test {
protected:
    // The machine library is loaded once for the suite and needs a root of its own at that moment;
    // SetUp gives each test another one.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(MessMakeRoot("roundtrip-vm-" + std::to_string(getpid())));
        ASSERT_TRUE(gVm.Load());
    }

    // Restart calls this as well as the test framework, so it must be able to follow a TearDown
    // within the same test.
    void SetUp() override
    {
        ASSERT_TRUE(MessMakeRoot("roundtrip-" + MessTestName()));
        gVm.Reset();
        ASSERT_TRUE(m_mapi.Load());
        m_mapi.Reset();
    }

    // The order matters: the session is closed while the interface is still held, the interface
    // goes before the component is stopped, and the component is stopped before it is freed. Only
    // then can the two counts be expected to be 0, since until that point the component may
    // rightly hold objects and blocks. The library that keeps the counts is unloaded last.
    void TearDown() override
    {
        if (m_pApi) {
            if (m_nId)
                m_pApi->CloseSession(m_nId, &m_caller);
            m_pApi->Release();
        }
        // The flag is set only after a successful Start, so a test that fails earlier in Open does
        // not send a stop to a component that never ran.
        if (m_bStarted)
            gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
        if (m_hComp)
            gVm.FreeComponent(m_hComp);
        EXPECT_EQ(m_mapi.LiveObjects(), 0);
        EXPECT_EQ(m_mapi.LiveBlocks(), 0);
        m_mapi.Unload();
    }

    /* A fresh store and component under the zone, the last one's closed first. */
    void Restart(const char *pszZone)
    {
        // The first call in a test finds nothing open and goes straight to the zone. A later one
        // closes the previous run; the fields are cleared because TearDown leaves them pointing at
        // freed things, and a failure before Open has set them again would make the final TearDown
        // use them.
        if (m_pApi || m_hComp) {
            TearDown();
            m_pApi = nullptr;
            m_hComp = nullptr;
            m_bStarted = false;
            m_nId = 0;
            SetUp();
        }
        // The old pin is destroyed before the new one is made. With the second line alone the new
        // pin would be constructed first, and whatever the old one's destructor does would happen
        // after the new zone was set.
        m_zone.reset();
        m_zone.reset(new messtest::ZonePin(pszZone));
    }

    /* The folders, then the component started on them with a session of the mode. */
    void Open(DWORD dwMode)
    {
        FixtureText f;
        f.Line("profile name=P");
        // Add returns the row the object will have in the store, and the seeding routines use the
        // folder rows as parents of their items.
        m_store = f.Add(MAPI_STORE, "store @S name=S default=1");
        // Registers the named properties in table order, which is what makes the identifiers
        // computed by Named those of this store.
        f.Line(messtest::NamedLines());
        m_top = f.Add(MAPI_FOLDER, "folder @top name=Top role=subtree");
        m_inbox = f.Add(MAPI_FOLDER, "folder @inbox in=@top name=Inbox class=IPF.Note role=inbox");
        m_contacts = f.Add(MAPI_FOLDER, "folder @contacts in=@top name=Contacts class=IPF.Contact role=contacts");
        m_calendar = f.Add(MAPI_FOLDER, "folder @calendar in=@top name=Calendar class=IPF.Appointment role=calendar");
        m_tasks = f.Add(MAPI_FOLDER, "folder @tasks in=@top name=Tasks class=IPF.Task role=tasks");
        char szReason[256] = "";
        // The folders must be in the store before the component starts and opens its session on
        // them.
        ASSERT_TRUE(m_mapi.LoadFixture(f.Text().c_str(), szReason, sizeof szReason)) << szReason;
        m_hComp = gVm.LoadComponent(u"\\Windows\\kp180mess.dll");
        ASSERT_NE(m_hComp, nullptr);
        auto pfnQuery = reinterpret_cast<PFN_QUERYPROXY>(GetProcAddressA(m_hComp, "pQueryProxy"));
        ASSERT_NE(pfnQuery, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        m_bStarted = true;
        // The records the tests fill hold strings that the component reads and replaces, so the
        // test takes the machine's allocator too. The service is available only once the component
        // has started, and it must be set before the first string is made for a record.
        SetStringAllocator(reinterpret_cast<IXStringAllocator *>(
            gVm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_STRING_ALLOCATOR, 0)));
        m_pApi = static_cast<IXMessagingApi *>(pfnQuery(PROXY_MESSAGING));
        ASSERT_NE(m_pApi, nullptr);
        // This is the reference that TearDown releases.
        m_pApi->AddRef();
        m_nId = static_cast<int>(m_pApi->OpenSession(u"", dwMode, &m_caller));
        ASSERT_NE(m_nId, 0);
    }

    /* Lays the items; the rows they got, in order. */
    std::vector<long long> Seed(const Items &items)
    {
        std::string output;
        EXPECT_TRUE(kptest::RunPython(kSeedScript, MessHostPath(u"\\Windows\\CeMapi.db") + "\n" + items.Lines(),
                                      output))
            << output;
        std::vector<long long> rows;
        std::istringstream in(output);
        long long n;
        while (in >> n)
            rows.push_back(n);
        // A script that stopped early prints too few rows; the check catches it here, before a
        // test indexes the result.
        EXPECT_EQ(rows.size(), static_cast<size_t>(items.Objects()));
        return rows;
    }

    // Reads through a connection of another process, which sees what has been committed to the
    // file and not what the component merely holds in memory.
    StoreDump Dump()
    {
        std::string output;
        EXPECT_TRUE(kptest::RunPython(kDumpScript, MessHostPath(u"\\Windows\\CeMapi.db") + "\n", output)) << output;
        return ParseDump(output);
    }

    // Gives the component's own error as identifier, message and system text for a failing check.
    // Either text may be null and is then shown as empty.
    std::string OwnText()
    {
        CXError *p = m_pApi->OwnError();
        return std::to_string(p->GetErrorId()) + " " + Narrow(p->GetMessageText() ? p->GetMessageText() : u"") +
               " / " + Narrow(p->GetSystemText() ? p->GetSystemText() : u"");
    }

    // Lays one contact whose properties are drawn independently, so its subject and display name
    // usually do not follow from its names. A write that rebuilt them from the names without need
    // would be noticed.
    void SeedContact(Items &it)
    {
        it.Object(MAPI_MESSAGE, m_contacts);
        it.Text(PR_MESSAGE_CLASS_W, u"IPM.Contact");
        for (unsigned long ulTag : {PR_SURNAME_W, PR_GIVEN_NAME_W, PR_MIDDLE_NAME_W, PR_DISPLAY_NAME_PREFIX_W,
                                    PR_DISPLAY_NAME_W, PR_SUBJECT_W, PR_BODY_W, PR_HOME_TELEPHONE_NUMBER_W,
                                    PR_COMPANY_NAME_W, PR_PAGER_TELEPHONE_NUMBER_W, PR_HOME_ADDRESS_STREET_W,
                                    PR_HOME_ADDRESS_CITY_W, PR_ADDRTYPE_W})
            it.MaybeText(ulTag);
        it.MaybeText(NamedTag(13, PT_UNICODE));
        it.MaybeText(NamedTag(50, PT_UNICODE));
        it.MaybeText(NamedTag(46, PT_UNICODE));
        /* The e-mail slots another program filled: any slot, SMTP or EX, with display names. */
        static const char16_t *const kAddresses[] = {u"ann@x.org", u"bo@y.org",
                                                     u"/o=Org/ou=Site/cn=Recipients/cn=bo.day", u"c@z.org"};
        for (int k = 0; k < 3; ++k) {
            if (!it.Chance(50))
                continue;
            // Each line holds the named rows of one e-mail slot: address, address type, display
            // name and a binary value. Slots are filled independently, so slot 3 may be in use
            // while slot 1 is empty.
            const int kRows[3][4] = {{2, 8, 5, 15}, {3, 9, 6, 16}, {4, 10, 7, 17}};
            std::u16string address = kAddresses[it.Rng()() % 4];
            // An address that begins with a slash is of the EX kind; its type must be laid
            // accordingly, since the component has to keep it and not treat it as SMTP.
            bool bEx = address[0] == u'/';
            it.Text(NamedTag(kRows[k][0], PT_UNICODE), address);
            it.Text(NamedTag(kRows[k][1], PT_UNICODE), bEx ? u"EX" : u"SMTP");
            it.Text(NamedTag(kRows[k][2], PT_UNICODE), u"Bo Day (work)");
            // The length is given because the first byte is zero and would otherwise end the
            // string at once.
            it.Bytes(NamedTag(kRows[k][3], PT_BINARY), std::string("\x00\x01\x02\xff", 4));
        }
        // These two values belong to the e-mail field but are drawn apart from the slots, so they
        // can disagree with the slots actually filled, and an unchanged write must still leave
        // them alone.
        if (it.Chance(50))
            it.Int(NamedTag(11, PT_LONG), 5);
        if (it.Chance(50))
            it.Longs(NamedTag(12, PT_MV_LONG), {0, 2});
        it.MaybeTime(PR_BIRTHDAY);
        it.MaybeTime(PR_WEDDING_ANNIVERSARY);
        it.MaybeBool(NamedTag(14, PT_BOOLEAN));
    }

    // Lays one appointment. Start, end, all-day flag, categories and links are each present or
    // absent on their own, and four in ten become a recurring series with an attachment below
    // them.
    void SeedAppointment(Items &it)
    {
        it.Object(MAPI_MESSAGE, m_calendar);
        it.Text(PR_MESSAGE_CLASS_W, u"IPM.Appointment");
        it.MaybeText(PR_SUBJECT_W);
        it.MaybeText(PR_BODY_W);
        it.MaybeText(PR_SENDER_NAME_W);
        it.MaybeText(NamedTag(29, PT_UNICODE));
        // The start is drawn even when it is not stored, because the end is computed from it; an
        // appointment can so have an end and no start.
        long long nStart = it.AnyInstant();
        bool bAllDay = it.Chance(30);
        if (it.Chance(85))
            it.Int(NamedTag(21, PT_SYSTIME), nStart);
        // 36000000000 ticks of 100 nanoseconds are one hour, multiplied by 24 for an all-day item.
        if (it.Chance(80)) /* an end, zero-length for some all-day ones */
            it.Int(NamedTag(22, PT_SYSTIME), nStart + (it.Chance(30) ? 0 : 36000000000LL * (bAllDay ? 24 : 1)));
        // A true flag is stored without exception, a false one only half the time, since false and
        // absent read alike but are different in the store.
        if (bAllDay || it.Chance(50))
            it.Int(NamedTag(37, PT_BOOLEAN), bAllDay);
        it.MaybeKeywords(NamedTag(30, PT_MV_UNICODE));
        for (int nRow : {31, 32, 34})
            it.MaybeBool(NamedTag(nRow, PT_BOOLEAN));
        it.MaybeLong(NamedTag(35, PT_LONG));
        it.MaybeLong(NamedTag(36, PT_LONG));
        if (it.Chance(50)) {
            /* Contact links another program wrote: unresolved names before resolved ones, and a
             * name holding CR LF. */
            it.TextList(NamedTag(28, PT_MV_UNICODE), {u"nobody@x.org", u"ann@x.org", u"two\r\nlines"});
            it.Text(NamedTag(27, PT_UNICODE), u"nobody@x.org; ann@x.org; two\r\nlines");
            it.Bytes(NamedTag(26, PT_BINARY), std::string(8, '\0'));
        }
        bool bRecurring = it.Chance(40);
        it.Int(NamedTag(25, PT_BOOLEAN), bRecurring);
        if (bRecurring) {
            /* The recurrence pattern (a value the component does not read) and an exception,
             * which the store keeps as an attachment of the series. */
            it.Bytes(0x7D010102, std::string("\x04\x30\x04\x30\x0b\x20\x01\x00", 8));
            // Has to come after the values of the appointment, because a value line after it would
            // go to the attachment. The row of the series is not known until Seed has run, so the
            // parent 0 marks the attachment for the update the test makes then.
            it.Object(MAPI_ATTACH, 0);
        }
    }

    // Lays one task. The four times are drawn apart, so a start may lie after its due date, and
    // status and importance include numbers outside the known ones, which an unchanged write has
    // to keep.
    void SeedTask(Items &it)
    {
        it.Object(MAPI_MESSAGE, m_tasks);
        it.Text(PR_MESSAGE_CLASS_W, u"IPM.Task");
        it.MaybeText(PR_SUBJECT_W);
        it.MaybeText(PR_BODY_W);
        for (int nRow : {40, 41, 42, 44})
            it.MaybeTime(NamedTag(nRow, PT_SYSTIME));
        it.MaybeBool(NamedTag(25, PT_BOOLEAN));
        it.MaybeBool(NamedTag(34, PT_BOOLEAN));
        if (it.Chance(75))
            it.Int(PR_IMPORTANCE, static_cast<long long>(it.Rng()() % 4) * 3 % 8); /* 0, 3, 6, 1: known and not */
        if (it.Chance(75))
            it.Int(NamedTag(43, PT_LONG), static_cast<long long>(it.Rng()() % 7)); /* 5 and 6 the store lacks */
        it.MaybeKeywords(NamedTag(30, PT_MV_UNICODE));
        if (it.Chance(50))
            it.TextList(NamedTag(28, PT_MV_UNICODE), {u"zed@x.org", u"ann@x.org"});
    }

    // Lays one distribution list, with a member in some of them. nMember is the row of a message
    // already in the store; 0 lays the list without one.
    void SeedList(Items &it, long long nMember)
    {
        it.Object(MAPI_MESSAGE, m_contacts);
        it.Text(PR_MESSAGE_CLASS_W, u"IPM.DistList");
        it.MaybeText(PR_DISPLAY_NAME_W);
        it.MaybeText(PR_SUBJECT_W);
        it.MaybeText(NamedTag(13, PT_UNICODE));
        it.MaybeText(NamedTag(20, PT_UNICODE));
        it.MaybeText(PR_BODY_W);
        if (nMember && it.Chance(60)) {
            // A member is 20 zero bytes, one byte 4, and then the entry identifier of the contact
            // as raw bytes.
            std::string member(20, '\0');
            member += '\x04';
            std::string hex = FixtureText::HexOf(MAPI_MESSAGE, nMember);
            // Turns two hex digits at a time into one byte, "1f" into 0x1F.
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                member += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            it.BinaryList(NamedTag(0, PT_MV_BINARY), {member});
        }
    }

    static KpVmControl gVm;
    KpMapiControl m_mapi;
    std::unique_ptr<messtest::ZonePin> m_zone;
    HMODULE m_hComp = nullptr;
    bool m_bStarted = false;
    IXMessagingApi *m_pApi = nullptr;
    int m_nId = 0;
    CXError m_caller;
    long long m_store = 0, m_top = 0, m_inbox = 0, m_contacts = 0, m_calendar = 0, m_tasks = 0;
};

KpVmControl RoundTripComponent::gVm;

} // namespace

TEST_F(RoundTripComponent, EveryFamilyWrittenBackUnchangedLeavesTheStoreAsItWasAndOneFieldChangesOnlyItsOwn)
{
    // The four runs cross the zones with the modes: runs 0 and 1 use the first zone, 2 and 3 the
    // second, and within each pair the mode is 0 and then 2.
    for (int nRun = 0; nRun < 4; ++nRun) {
        const char *pszZone = kZones[nRun / 2];
        DWORD dwMode = nRun % 2 ? 2u : 0u;
        SCOPED_TRACE(std::string(pszZone) + ", mode " + std::to_string(dwMode));
        Restart(pszZone);
        Open(dwMode);
        // The seed depends on the mode and not on the zone, so both zones get the same items and a
        // difference between them comes from the local time.
        Items items(0x5EED0000u + dwMode);
        /* Attendees as recipients (mode 2) change the appointments only. */
        const bool bAll = dwMode == 0;
        const int kEach = 8;
        for (int i = 0; i < kEach; ++i)
            SeedContact(items);
        for (int i = 0; i < kEach; ++i)
            SeedAppointment(items);
        for (int i = 0; i < kEach; ++i)
            SeedTask(items);
        std::vector<long long> rows = Seed(items);
        /* The exception attachments were laid below row 0: each goes below the series laid
         * just before it. */
        {
            std::string statements;
            // Starts at 1 because the first object is a contact and has no row before it. The
            // condition on parent 0 limits each update to an attachment: with a series in row 40
            // and its exception in row 41, the second gets parent 40, while ordinary items keep
            // their folders.
            for (size_t i = 1; i < rows.size(); ++i)
                statements += "UPDATE object SET parent = " + std::to_string(rows[i - 1]) + " WHERE id = " +
                              std::to_string(rows[i]) + " AND parent = 0;\n";
            std::string output;
            ASSERT_TRUE(kptest::RunPython("import sqlite3, sys\nl = open(sys.argv[1]).read().split('\\n', 1)\n"
                                          "db = sqlite3.connect(l[0])\ndb.executescript(l[1])\ndb.commit()\n",
                                          MessHostPath(u"\\Windows\\CeMapi.db") + "\n" + statements, output))
                << output;
        }
        // Lists are laid in a second batch because a member needs the row of a contact that
        // already exists. Contacts were laid first and have no attachments, so rows 0 to 3 are
        // contacts.
        Items lists(0x11570000u + dwMode);
        for (int i = 0; i < kEach / 2; ++i)
            SeedList(lists, rows[static_cast<size_t>(i)]);
        Seed(lists);
        if (dwMode == 2) {
            /* Attendees as recipients, in an order of another program's: a CC first. */
            std::string output;
            // fetchall completes the query before the loop inserts into the table it reads. Each
            // appointment gets three recipients, with the copy ahead of the two direct ones and
            // capitals in one address, so a write that sorted or normalised them would show.
            ASSERT_TRUE(kptest::RunPython(
                "import sqlite3, sys\nl = open(sys.argv[1]).read().split('\\n')\ndb = sqlite3.connect(l[0])\n"
                "for (a,) in db.execute(\"SELECT id FROM object WHERE parent = ? AND kind = 5\", (int(l[1]),)).fetchall():\n"
                "    for t, addr in ((2, 'cc@x.org'), (1, 'To@X.org'), (1, 'b@x.org')):\n"
                "        r = db.execute('INSERT INTO object(kind, parent) VALUES(6, ?)', (a,)).lastrowid\n"
                "        db.execute('INSERT INTO prop VALUES(?, ?, ?)', (r, 0x0C150003, t))\n"
                "        db.execute('INSERT INTO prop VALUES(?, ?, ?)', (r, 0x3003001F, addr))\n"
                "db.commit()\n",
                MessHostPath(u"\\Windows\\CeMapi.db") + "\n" + std::to_string(m_calendar) + "\n", output))
                << output;
        }

        MachineRecord<CXContactRecord> contact;
        MachineRecord<CXAppointmentRecord> appointment;
        MachineRecord<CXTaskRecord> task;
        MachineRecord<CXDistListRecord> list;
        IXMessagingApi *p = m_pApi;
        int nId = m_nId;
        // Walks a family with first and next and writes each item right after reading it, so
        // writing must not disturb the walk. The count is checked because a walk that ended early
        // would leave the store unchanged and pass for the wrong reason.
        auto walkAll = [&](const char *pszFamily, auto first, auto next, auto write, int nExpected) {
            SCOPED_TRACE(pszFamily);
            int n = 0;
            for (int nOk = first(); nOk; nOk = next()) {
                ++n;
                EXPECT_EQ(write(), 1) << OwnText();
            }
            EXPECT_EQ(n, nExpected);
        };

        /* Read, write back with no change: nothing in the store changes. */
        StoreDump before = Dump();
        // Mode 2 concerns appointments alone, so the other families are walked only in mode 0.
        if (bAll)
        walkAll(
            "contacts", [&] { return p->ContactFirst(nId, reinterpret_cast<DWORD *>(&contact.rec)); },
            [&] { return p->ContactNext(nId, reinterpret_cast<DWORD *>(&contact.rec)); },
            [&] { return p->ContactWrite(nId, &contact.rec); }, kEach);
        if (bAll)
        walkAll(
            "lists", [&] { return p->ListFirst(nId, &list.rec); }, [&] { return p->ListNext(nId, &list.rec); },
            [&] { return p->ListWrite(nId, &list.rec); }, kEach / 2);
        walkAll(
            "appointments", [&] { return p->AppointmentFirst(nId, &appointment.rec); },
            [&] { return p->AppointmentNext(nId, &appointment.rec); },
            [&] { return p->AppointmentWrite(nId, &appointment.rec); }, kEach);
        if (bAll)
        walkAll(
            "tasks", [&] { return p->TaskFirst(nId, &task.rec); }, [&] { return p->TaskNext(nId, &task.rec); },
            [&] { return p->TaskWrite(nId, &task.rec); }, kEach);
        StoreDump after = Dump();
        EXPECT_EQ(Changed(before, after), (std::map<long long, std::set<unsigned>>())) << Describe(Changed(before, after));
        // Equal values are not enough on their own: this also excludes an object that was added,
        // removed or moved without any values.
        EXPECT_EQ(before.objects, after.objects);

        /* Seeded rounds: one field of one item changed, written; only its properties change. */
        std::mt19937 rng(0xC0FFEEu + dwMode);
        // Returns one of the listed texts. The elements are pointers to literals, so the result
        // stays valid after the list itself is gone; the list must not be empty.
        auto pick = [&](std::initializer_list<const char16_t *> values) {
            return values.begin()[rng() % values.size()];
        };
        auto anyText = [&] { return kTexts[rng() % (sizeof kTexts / sizeof kTexts[0])]; };
        // The times fall where local time is ambiguous or does not exist: 02:30 on 10 March is
        // skipped in the first zone and 02:30 on 31 March in the second, while 01:30 on 3 November
        // and 02:30 on 27 October happen twice. A date without a time and an empty text are there
        // too.
        auto anyDate = [&] {
            return pick({u"20240310023000", u"20241103013000", u"20241027023000", u"20240331023000", u"20240102",
                         u"20240701120000", u""});
        };
        // Joins named rows, converted to the identifiers of this store, with plain identifiers
        // into the one form that Changed uses.
        auto ids = [](std::initializer_list<int> namedRows, std::initializer_list<unsigned> plain) {
            std::set<unsigned> out(plain);
            for (int nRow : namedRows)
                out.insert(Named(nRow));
            return out;
        };
        // A change edits only the record in memory; the store sees it at the next write. The
        // identifiers are those the write may touch, not those it must: a drawn value can equal
        // the one already there.
        struct Field {
            const char *pszName;
            std::function<void()> change;
            std::set<unsigned> ids;
        };
        // The name fields also allow the subject, the display name and named row 13, which are
        // made from the names. An address is written as a whole, so changing the home city may
        // touch its other parts as well.
        const std::vector<Field> contactFields = {
            {"surname", [&] { contact.Set(contact.rec.hSurname, anyText()); },
             ids({13}, {ID_SURNAME, ID_SUBJECT, ID_DISPLAY_NAME})},
            {"given name", [&] { contact.Set(contact.rec.hGivenName, anyText()); },
             ids({13}, {ID_GIVEN, ID_SUBJECT, ID_DISPLAY_NAME})},
            {"title", [&] { contact.Set(contact.rec.hTitle, anyText()); },
             ids({13}, {ID_PREFIX, ID_SUBJECT, ID_DISPLAY_NAME})},
            {"notes", [&] { contact.Set(contact.rec.hNotes, anyText()); }, ids({}, {ID_BODY})},
            {"company", [&] { contact.Set(contact.rec.hCompany, anyText()); }, ids({}, {ID_COMPANY})},
            {"pager", [&] { contact.Set(contact.rec.hPager, anyText()); }, ids({}, {ID_PAGER})},
            {"home city", [&] { contact.Set(contact.rec.hHomeCity, anyText()); },
             ids({51}, {ID_HOME_STREET, ID_HOME_CITY, ID_HOME_POSTAL, ID_HOME_STATE, ID_HOME_COUNTRY})},
            {"business city", [&] { contact.Set(contact.rec.hBusinessCity, anyText()); }, ids({45, 46, 47, 48, 49, 50}, {})},
            {"birthday", [&] { contact.Set(contact.rec.hBirthday, pick({u"19700102", u"20000229", u""})); },
             ids({}, {ID_BIRTHDAY})},
            {"anniversary", [&] { contact.Set(contact.rec.hAnniversary, pick({u"19991231", u""})); },
             ids({}, {ID_ANNIVERSARY})},
            {"private", [&] { contact.rec.dwPrivate ^= 1; }, ids({14}, {})},
            {"e-mail", [&] {
                 // Replaces the whole list with none to three addresses, so slots can be filled,
                 // overwritten or emptied. That is why the rows of all three slots are allowed to
                 // change.
                 MailArray(contact.rec.emails).ReleaseAll();
                 for (int i = static_cast<int>(rng() % 4); i > 0; --i)
                     MailArray(contact.rec.emails).AppendText(pick({u"ann@x.org", u"new@x.org", u"bo@y.org"}));
             },
             ids({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17}, {ID_ADDRTYPE})},
        };
        // The start allows the end and the all-day flag as well, since the three are written
        // together. Flags and numbers are changed with an exclusive or, which gives a value
        // different from the one read whatever that was.
        const std::vector<Field> appointmentFields = {
            {"subject", [&] { appointment.Set(appointment.rec.hSubject, anyText()); }, ids({}, {ID_SUBJECT})},
            {"start", [&] { appointment.Set(appointment.rec.hStart, u"19990101120000"); }, ids({21, 22, 37}, {})},
            {"end",
             [&] {
                 // The start is set too, so that the end lies after it; a seeded start may be as
                 // late as the year 9999.
                 appointment.Set(appointment.rec.hStart, u"19990101120000");
                 appointment.Set(appointment.rec.hEnd, u"20351231120000");
             },
             ids({21, 22, 37}, {})},
            {"location", [&] { appointment.Set(appointment.rec.hLocation, anyText()); }, ids({29}, {})},
            {"organizer", [&] { appointment.Set(appointment.rec.hOrganizer, anyText()); }, ids({}, {ID_SENDER_NAME})},
            {"categories", [&] { appointment.Set(appointment.rec.hCategories, pick({u"", u"x\r\ny", u"a\r\n"})); },
             ids({30}, {})},
            {"notes", [&] { appointment.Set(appointment.rec.hNotes, anyText()); }, ids({}, {ID_BODY})},
            {"private", [&] { appointment.rec.dwPrivate ^= 1; }, ids({32}, {})},
            {"reminder minutes", [&] { appointment.rec.nReminderMinutes ^= 4; }, ids({35}, {})},
            {"busy status", [&] { appointment.rec.nBusyStatus ^= 2; }, ids({36}, {})},
            {"recurring", [&] { appointment.rec.dwRecurring ^= 1; }, ids({25}, {})},
        };
        // Changing the start may also touch row 44, the reminder time. Importance and status are
        // drawn and not toggled, so some of these rounds write the value that was there.
        const std::vector<Field> taskFields = {
            {"subject", [&] { task.Set(task.rec.hSubject, anyText()); }, ids({}, {ID_SUBJECT})},
            {"start", [&] { task.Set(task.rec.hStartDate, anyDate()); }, ids({40, 44}, {})},
            {"end", [&] { task.Set(task.rec.hEndDate, anyDate()); }, ids({41}, {})},
            {"due", [&] { task.Set(task.rec.hDueDate, anyDate()); }, ids({42}, {})},
            {"reminder", [&] { task.Set(task.rec.hReminderTime, anyDate()); }, ids({44}, {})},
            {"importance", [&] { task.rec.nImportance = static_cast<int>(rng() % 4); }, ids({}, {ID_IMPORTANCE})},
            {"status", [&] { task.rec.nStatus = static_cast<int>(rng() % 6); }, ids({43}, {})},
            {"categories", [&] { task.Set(task.rec.hCategories, pick({u"", u"x\r\ny"})); }, ids({30}, {})},
            {"notes", [&] { task.Set(task.rec.hNotes, anyText()); }, ids({}, {ID_BODY})},
            {"reminder set", [&] { task.rec.dwReminderSet ^= 1; }, ids({34}, {})},
            {"contacts", [&] {
                 MailArray(task.rec.contacts).ReleaseAll();
                 MailArray(task.rec.contacts).AppendText(u"ann@x.org");
             },
             ids({26, 27, 28}, {})},
        };
        const std::vector<Field> listFields = {
            {"name", [&] { list.Set(list.rec.hDisplayName, anyText()); }, ids({13, 20}, {ID_DISPLAY_NAME, ID_SUBJECT})},
            {"notes", [&] { list.Set(list.rec.hNotes, anyText()); }, ids({}, {ID_BODY})},
        };
        /* KP_ROUNDTRIP_ROUNDS runs more rounds than CI's sample. */
        const char *pszRounds = std::getenv("KP_ROUNDTRIP_ROUNDS");
        // Mode 2 runs half the rounds, 8 of the usual 16, as it has one family to cover. The
        // variable must leave at least one round: with none the last check compares 0 > 0 and
        // fails.
        const int kRounds = (pszRounds ? std::atoi(pszRounds) : 16) / (bAll ? 1 : 2);
        int nChanged = 0;
        for (int nRound = 0; nRound < kRounds; ++nRound) {
            int nFamily = bAll ? static_cast<int>(rng() % 4) : 1;
            const std::vector<Field> &fields =
                nFamily == 0 ? contactFields : nFamily == 1 ? appointmentFields : nFamily == 2 ? taskFields : listFields;
            const Field &field = fields[rng() % fields.size()];
            // Keeps the item within what was laid: four lists, eight of every other family. A
            // larger number would make next fail.
            int nSkip = static_cast<int>(rng() % (nFamily == 3 ? kEach / 2 : kEach));
            SCOPED_TRACE("round " + std::to_string(nRound) + ": " + field.pszName + " of item " + std::to_string(nSkip) +
                         " of family " + std::to_string(nFamily));
            // Picks the three calls of the family once, so that the steps below are the same for
            // all four.
            std::function<int()> first, next, write;
            if (nFamily == 0) {
                first = [&] { return p->ContactFirst(nId, reinterpret_cast<DWORD *>(&contact.rec)); };
                next = [&] { return p->ContactNext(nId, reinterpret_cast<DWORD *>(&contact.rec)); };
                write = [&] { return p->ContactWrite(nId, &contact.rec); };
            } else if (nFamily == 1) {
                first = [&] { return p->AppointmentFirst(nId, &appointment.rec); };
                next = [&] { return p->AppointmentNext(nId, &appointment.rec); };
                write = [&] { return p->AppointmentWrite(nId, &appointment.rec); };
            } else if (nFamily == 2) {
                first = [&] { return p->TaskFirst(nId, &task.rec); };
                next = [&] { return p->TaskNext(nId, &task.rec); };
                write = [&] { return p->TaskWrite(nId, &task.rec); };
            } else {
                first = [&] { return p->ListFirst(nId, &list.rec); };
                next = [&] { return p->ListNext(nId, &list.rec); };
                write = [&] { return p->ListWrite(nId, &list.rec); };
            }
            // One call of first and nSkip calls of next make the chosen item the current one,
            // which is the item the write goes to.
            ASSERT_EQ(first(), 1) << OwnText();
            for (int i = 0; i < nSkip; ++i)
                ASSERT_EQ(next(), 1) << OwnText();
            StoreDump was = Dump();
            field.change();
            ASSERT_EQ(write(), 1) << OwnText();
            StoreDump now = Dump();
            std::map<long long, std::set<unsigned>> changed = Changed(was, now);
            // One item was written, so no second object may differ, not even a recipient or an
            // attachment of the same item.
            EXPECT_LE(changed.size(), 1u) << Describe(changed);
            // Each changed property has to be among those the field allows. An empty set of
            // changes passes here and is counted below instead.
            for (const auto &o : changed)
                for (unsigned id : o.second)
                    EXPECT_TRUE(field.ids.count(id)) << Describe(changed);
            nChanged += !changed.empty();
            EXPECT_EQ(was.objects, now.objects);
            /* And a write of what a read then gives changes nothing. */
            ASSERT_EQ(first(), 1) << OwnText();
            for (int i = 0; i < nSkip; ++i)
                ASSERT_EQ(next(), 1) << OwnText();
            ASSERT_EQ(write(), 1) << OwnText();
            // The item has been read again and written without a change. Any difference now means
            // that the write stored a value in a form that the read does not give back exactly.
            EXPECT_EQ(Changed(now, Dump()), (std::map<long long, std::set<unsigned>>()));
        }
        /* The rounds changed something in most of them, so that agreement is not on nothing. */
        EXPECT_GT(nChanged, kRounds / 2);
    }
}


/* ---- The cases one by one ------------------------------------------------------------------- */

/* Each value another program stores that a write once changed, laid once each: written back
 * unchanged, and with only the notes (or subject) changed, everything else stays byte for
 * byte. */
TEST_F(RoundTripComponent, EachKnownCaseOfAnotherProgramsValuesSurvivesAWrite)
{
    // The same five items are laid afresh for each zone, because an instant that is special in one
    // is an ordinary hour in the other.
    for (const char *pszZone : kZones) {
    SCOPED_TRACE(pszZone);
    Restart(pszZone);
    Open(0);
    // In the second zone this instant is 07:30 in the morning, where nothing is ambiguous.
    const long long kAutumnSecond = Ticks(1730615400); /* 2024-11-03 06:30Z, the second 01:30 in US Eastern */
    Items it(0);
    /* A contact with its address in slot 2 only, an EX slot 3, display names of its own and a
     * subject and display name that are not made from its names; birthday at 00:00 UTC. */
    it.Object(MAPI_MESSAGE, m_contacts);
    it.Text(PR_MESSAGE_CLASS_W, u"IPM.Contact");
    it.Text(PR_GIVEN_NAME_W, u"Ann");
    it.Text(PR_SURNAME_W, u"Lee");
    it.Text(PR_DISPLAY_NAME_PREFIX_W, u"Dr");
    it.Text(PR_DISPLAY_NAME_W, u"Dr Ann Lee (home)");
    it.Text(PR_SUBJECT_W, u"Dr Ann Lee (home)");
    // Rows 3, 9 and 6 are the address, type and display name of the second slot, and 4, 10 and 7
    // those of the third. The first is left empty, so a write that packed the addresses from slot
    // 1 onwards would move them.
    it.Text(NamedTag(3, PT_UNICODE), u"bo@x.org");
    it.Text(NamedTag(9, PT_UNICODE), u"SMTP");
    it.Text(NamedTag(6, PT_UNICODE), u"Bo Day (work)");
    it.Text(NamedTag(4, PT_UNICODE), u"/o=Org/ou=Site/cn=Recipients/cn=cy");
    it.Text(NamedTag(10, PT_UNICODE), u"EX");
    it.Text(NamedTag(7, PT_UNICODE), u"Cy (office)");
    // Midnight UTC is 19:00 on 1 January in the first zone and 01:00 on 2 January in the second,
    // so a date taken to local time and back could land on another day.
    it.Int(PR_BIRTHDAY, Ticks(1704153600));        /* 2024-01-02 00:00Z */
    it.Int(PR_WEDDING_ANNIVERSARY, Ticks(946684800)); /* 2000-01-01 00:00Z */
    /* An appointment in the repeated autumn hour, keywords absent, attendees as links in
     * another program's order. */
    it.Object(MAPI_MESSAGE, m_calendar);
    it.Text(PR_MESSAGE_CLASS_W, u"IPM.Appointment");
    it.Text(PR_SUBJECT_W, u"autumn");
    it.Int(NamedTag(21, PT_SYSTIME), kAutumnSecond);
    it.Int(NamedTag(22, PT_SYSTIME), kAutumnSecond + 36000000000LL);
    it.TextList(NamedTag(28, PT_MV_UNICODE), {u"nobody@x.org", u"ann@x.org"});
    /* One whose only keyword holds CR LF, with parts of a second and no end. */
    it.Object(MAPI_MESSAGE, m_calendar);
    it.Text(PR_MESSAGE_CLASS_W, u"IPM.Appointment");
    // The extra 1234567 ticks are 0.1234567 of a second, more than a time text such as
    // 20240701120000 can hold. The value survives only if an unchanged start is left as it is.
    it.Int(NamedTag(21, PT_SYSTIME), Ticks(1719835200) + 1234567);
    it.TextList(NamedTag(30, PT_MV_UNICODE), {u"a\r\nb"});
    /* A zero-length all-day appointment. */
    it.Object(MAPI_MESSAGE, m_calendar);
    it.Text(PR_MESSAGE_CLASS_W, u"IPM.Appointment");
    it.Int(NamedTag(21, PT_SYSTIME), Ticks(1704153600));
    // The end equals the start, and it must not be stretched to a full day because the flag is
    // set.
    it.Int(NamedTag(22, PT_SYSTIME), Ticks(1704153600));
    it.Int(NamedTag(37, PT_BOOLEAN), 1);
    /* A task in the repeated hour, no importance, no reminder, contacts in another order. */
    it.Object(MAPI_MESSAGE, m_tasks);
    it.Text(PR_MESSAGE_CLASS_W, u"IPM.Task");
    it.Text(PR_SUBJECT_W, u"task");
    it.Int(NamedTag(40, PT_SYSTIME), kAutumnSecond);
    // One tick more than the start, 100 nanoseconds: the smallest difference the store can hold.
    it.Int(NamedTag(42, PT_SYSTIME), kAutumnSecond + 1);
    it.TextList(NamedTag(28, PT_MV_UNICODE), {u"zed@x.org", u"ann@x.org"});
    std::vector<long long> rows = Seed(it);
    ASSERT_EQ(rows.size(), 5u);

    IXMessagingApi *p = m_pApi;
    // The first pass writes the items as read, the second with new notes. The second starts from
    // the store the first left, and each uses fresh records, so nothing is carried over in memory.
    for (int nChange = 0; nChange < 2; ++nChange) {
        SCOPED_TRACE(nChange ? "notes changed" : "nothing changed");
        StoreDump before = Dump();
        MachineRecord<CXContactRecord> c;
        ASSERT_EQ(p->ContactFirst(m_nId, reinterpret_cast<DWORD *>(&c.rec)), 1) << OwnText();
        // Addresses are listed in slot order with the empty first slot skipped, and as plain
        // addresses without the display names.
        EXPECT_EQ(c.Texts(c.rec.emails), (std::vector<std::u16string>{u"bo@x.org", u"/o=Org/ou=Site/cn=Recipients/cn=cy"}));
        if (nChange)
            c.Set(c.rec.hNotes, u"changed");
        ASSERT_EQ(p->ContactWrite(m_nId, &c.rec), 1) << OwnText();
        int nAppointments = 0;
        MachineRecord<CXAppointmentRecord> a;
        for (int n = p->AppointmentFirst(m_nId, &a.rec); n; n = p->AppointmentNext(m_nId, &a.rec)) {
            ++nAppointments;
            if (nChange)
                a.Set(a.rec.hNotes, u"changed");
            ASSERT_EQ(p->AppointmentWrite(m_nId, &a.rec), 1) << OwnText();
        }
        EXPECT_EQ(nAppointments, 3);
        MachineRecord<CXTaskRecord> t;
        ASSERT_EQ(p->TaskFirst(m_nId, &t.rec), 1) << OwnText();
        if (nChange)
            t.Set(t.rec.hNotes, u"changed");
        ASSERT_EQ(p->TaskWrite(m_nId, &t.rec), 1) << OwnText();
        // Here the comparison is exact: no change at all in the first pass, and in the second the
        // body of each of the five rows and nothing else. The items were laid without a body, so
        // the new one must appear.
        std::map<long long, std::set<unsigned>> expected;
        if (nChange)
            for (long long nRow : rows)
                expected[nRow] = {ID_BODY};
        EXPECT_EQ(Changed(before, Dump()), expected) << Describe(Changed(before, Dump()));
    }
    }
}

/* ---- Mail read whole ------------------------------------------------------------------------ */

namespace {

/* Messages whose parts decode to a NUL or hold an "=" that is no escape, each with parts after
 * that must still be read. */
const char *const kMails[] = {
    "From: a@x.org\r\nSubject: url\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "https://www.example.com/dp/B0?ref=od_aui_detailpages00 and caf=C3=A9, a NUL=00here, then =4G and =\r\n"
    "a soft break\r\n"
    "--b\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "<a href=\"https://x.org/?a=1&ref=od_x\">link</a>=00<p>after</p>\r\n"
    "--b--\r\n",
    "From: b@x.org\r\nSubject: utf16\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
    "--m\r\nContent-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "aABlAGwAbABvAA0ACgA=\r\n"
    "--m\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nthe part after\r\n"
    "--m\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "AAEC\r\n--m--\r\n",
    "From: c@x.org\r\nSubject: raw\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: 8bit\r\n\r\nbefore\0after\r\nline two\r\n",
};

// The reverse of HexOf, two digits a byte; a zero byte is kept, since the result carries its
// length.
std::string Unhex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

/* Python's email reading the message (tools/mime_oracle.py: the tree and transfer decoding from
 * Python, the reader's own rules on top): text, plain8 and html as bytes. */
std::map<std::string, std::string> OracleBodies(const std::string &mime)
{
    // An array and not a pointer to a literal, because mkstemp writes the name it chose over the
    // six X characters.
    char szPath[] = "/tmp/kpt_roundtripXXXXXX";
    int fd = mkstemp(szPath);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    // Written by length, so that a NUL inside the message reaches Python as well.
    EXPECT_EQ(write(fd, mime.data(), mime.size()), static_cast<ssize_t>(mime.size()));
    close(fd);
    // RunPython hands its script a file that holds the path of the message. The script reads that
    // path, replaces its arguments with those the tool expects and runs the tool as the main
    // program.
    const std::string script = "import sys, runpy\n"
                               "sys.argv = ['mime_oracle.py', 'dump', open(sys.argv[1]).read().strip()]\n"
                               "runpy.run_path('" KP_MIME_TOOLS_DIR "/mime_oracle.py', run_name='__main__')\n";
    std::string output;
    EXPECT_TRUE(kptest::RunPython(script, std::string(szPath) + "\n", output)) << output;
    unlink(szPath);
    std::map<std::string, std::string> fields;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // Both prefixes are ten characters long, so the value starts at f + 10 or v + 10 and runs
        // to the next quote. Values are in hex and hold no quote of their own.
        size_t f = line.find("\"field\": \""), v = line.find("\"value\": \"");
        if (f == std::string::npos || v == std::string::npos)
            continue;
        std::string field = line.substr(f + 10, line.find('"', f + 10) - f - 10);
        // If a field is printed more than once, the first one counts.
        if (!fields.count(field))
            fields[field] = Unhex(line.substr(v + 10, line.find('"', v + 10) - v - 10));
    }
    return fields;
}

} // namespace

TEST_F(RoundTripComponent, MailReadsWholeAsPythonsEmailReadsItAndTheReadingChangesNothing)
{
    Restart(kZones[0]);
    Open(0);
    Items mails(1);
    for (const char *pszMail : kMails) {
        // The length taken here ends at the first NUL, as a bare pointer carries no size. For the
        // third message that drops everything from the NUL on, and the next lines put it back: the
        // NUL, "after", CR LF, "line two" and CR LF are 18 bytes.
        std::string mime(pszMail, std::string(pszMail).size());
        if (std::string(pszMail).find("before") != std::string::npos)
            mime = std::string(pszMail) + std::string("\0after\r\nline two\r\n", 18); /* the literal's own NUL ends it */
        mails.Object(MAPI_MESSAGE, m_inbox);
        mails.Text(PR_MESSAGE_CLASS_W, u"IPM.Note");
        mails.Int(0x0E170003, 0x08000000); /* kept as MIME text */
        mails.Bytes(0x81030102, mime);
    }
    std::vector<long long> rows = Seed(mails);
    ASSERT_EQ(rows.size(), sizeof kMails / sizeof kMails[0]);
    StoreDump before = Dump();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Rebuilds the bytes exactly as they were laid, so that Python judges the same message the
        // component reads from the store.
        std::string mime(kMails[i]);
        if (mime.find("before") != std::string::npos)
            mime += std::string("\0after\r\nline two\r\n", 18);
        std::map<std::string, std::string> oracle = OracleBodies(mime);
        // Checked before the fields are used, because indexing the map with a missing name would
        // create an empty text and could agree with an empty body.
        ASSERT_TRUE(oracle.count("text") && oracle.count("plain8") && oracle.count("html"));
        MachineRecord<STMailRecord> m;
        // The component takes the message's identifier as hex text, built here from the row that
        // Seed reported.
        ASSERT_EQ(m_pApi->MessageByIdFull(m_nId, FixtureText::Wide(FixtureText::HexOf(MAPI_MESSAGE, rows[i])).c_str(),
                                          &m.rec, 0),
                  1)
            << OwnText();
        EXPECT_EQ(Utf8(m.Text(m.rec.hBody)), oracle["text"]);
        CXSharedString &body8 = MailHandle(m.rec.hBody8), &html = MailHandle(m.rec.hHtmlBody);
        // The bytes are taken by length so that a NUL inside a body counts in the comparison; a
        // null string is treated as an empty body.
        EXPECT_EQ(body8.bIsNull() ? "" : std::string(reinterpret_cast<const char *>(body8.pbGet()), body8.cbLength()),
                  oracle["plain8"]);
        EXPECT_EQ(html.bIsNull() ? "" : std::string(reinterpret_cast<const char *>(html.pbGet()), html.cbLength()),
                  oracle["html"]);
        /* What the program gets holds everything after the NUL or the "=". */
        std::string text = Utf8(m.Text(m.rec.hBody));
        // Looks for a phrase that comes after the critical spot in each message, in case the
        // component and the oracle were both to stop there and agree.
        EXPECT_NE(text.find(i == 0 ? "a soft break" : i == 1 ? "the part after" : "line two"), std::string::npos)
            << text;
    }
    // Reading a message must leave no trace in the store, not even on the message itself.
    EXPECT_EQ(Changed(before, Dump()), (std::map<long long, std::set<unsigned>>()));
}
