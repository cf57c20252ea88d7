/*
 * Dates written to appointments, contacts and tasks as a program writes them: kp180mess.dll
 * loaded and started by the stand-in machine, its interface object from pQueryProxy, the
 * records laid out as the machine lends them, on the messaging stand-in of a device root of the
 * test's own.  A date that is not a real one (a day the month lacks, month 13, hour 25, day
 * 00, a digit short or over, a letter) must refuse the whole write with 520054 and leave the
 * item as it was; what a write stored is read back through the component's own read by
 * identifier.  The store's call log shows that a refused write reached neither SetProps nor
 * the recipient table.
 */
#include "MailRecord.h"
#include "MessTestRoot.h"
#include "NamedRegistrations.h"
#include "VmServices.h"
#include "ZoneTesting.h"
#include "kpmapictl.h"
#include "kpvmctl.h"
#include "vmcomponent.h"
#include "vmmessaging.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/* A record as the machine lends it: zeroed, its arrays made in place, its handles released
 * at the end. */
template <class R> class Machine {
public:
    // The record is zeroed before the arrays are constructed; in the other order the memset would
    // wipe the freshly built array objects. The handle slots need no construction and simply start
    // out null.
    Machine()
    {
        std::memset(&rec, 0, sizeof rec);
        for (STVmHandleArray *p : Arrays())
            new (p) CXStringHandleArray();
    }
    // The arrays were built by placement new inside plain record storage, so nothing destroys them
    // unless their destructor is called by hand. The handles are released one by one through the
    // list the record type supplies.
    ~Machine()
    {
        for (STVmHandleArray *p : Arrays())
            MailArray(*p).~CXStringHandleArray();
        for (void **pp : Handles())
            MailHandle(*pp).Release();
    }
    // A copy would hold the same handles and array contents as its source, and both destructors
    // would then release them.
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;
    // A null text reads as an empty one, so a slot that was never filled and a slot holding an
    // empty string compare equal in the checks.
    static std::u16string Text(void *&slot)
    {
        const WCHAR *psz = MailHandle(slot).pszGet();
        return psz ? psz : u"";
    }
    static void Set(void *&slot, const char16_t *psz) { MailHandle(slot).SetText(psz); }
    R rec;

private:
    // Both lists are specialised per record type below. Using the template with a further record
    // type needs both specialisations, or the test does not link; a slot left out of them is
    // neither constructed nor released here.
    std::vector<STVmHandleArray *> Arrays();
    std::vector<void **> Handles();
};

// These specialisations have to stand before the first use of the matching Machine type, because
// that use would otherwise instantiate the undefined general member.
template <> std::vector<STVmHandleArray *> Machine<CXContactRecord>::Arrays() { return {&rec.emails}; }
template <> std::vector<void **> Machine<CXContactRecord>::Handles()
{
    std::vector<void **> out;
    // Walks the record as a run of adjacent void pointers from hSurname to hWebPage inclusive.
    // This depends on the record layout: a member of another kind placed between those two would
    // be treated as a handle and released.
    for (void **pp = &rec.hSurname; pp <= &rec.hWebPage; ++pp)
        out.push_back(pp);
    out.push_back(&rec.hIdentifier);
    return out;
}
template <> std::vector<STVmHandleArray *> Machine<CXAppointmentRecord>::Arrays()
{
    return {&rec.required, &rec.optional, &rec.resources};
}
template <> std::vector<void **> Machine<CXAppointmentRecord>::Handles()
{
    return {&rec.hSubject,  &rec.hStart,      &rec.hEnd,   &rec.hOrganizer,
            &rec.hLocation, &rec.hCategories, &rec.hNotes, &rec.hIdentifier};
}
template <> std::vector<STVmHandleArray *> Machine<CXTaskRecord>::Arrays()
{
    return {&rec.contacts, &rec.second, &rec.third};
}
template <> std::vector<void **> Machine<CXTaskRecord>::Handles()
{
    return {&rec.hSubject, &rec.hStartDate, &rec.hEndDate,      &rec.hDueDate,
            &rec.hCategories, &rec.hNotes,  &rec.hReminderTime, &rec.hIdentifier};
}

std::string Narrow(const std::u16string &s)
{
    // A character outside ASCII becomes a question mark, so the eight full-width digits of an
    // appointment case turn into eight question marks. The error text passes through the same
    // conversion, so the two can still be compared.
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// The machine is shared by the whole suite and reset before each test, while the messaging side is
// loaded, filled and unloaded per test. The tests reach the component through m_pApi and a session
// number, and judge a write by its result, the component's error, the call log and a read back.
class FamilyDatesComponent : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the name keeps two runs of this suite at the same time from using the
        // same root name.
        ASSERT_TRUE(MessMakeRoot("dates-vm-" + std::to_string(getpid())));
        ASSERT_TRUE(gVm.Load());
    }

    void SetUp() override
    {
        // A failed assertion ends SetUp at that point, yet GoogleTest still calls TearDown. The
        // handles, flags and session numbers therefore start as null, false or 0, and TearDown
        // tests them before undoing a step.
        ASSERT_TRUE(MessMakeRoot("dates-" + MessTestName()));
        gVm.Reset();
        ASSERT_TRUE(m_mapi.Load());
        m_mapi.Reset();
        // Contacts, calendar and tasks hold one message each, so ContactFirst, AppointmentFirst
        // and TaskFirst have a single item to return, and the tests can reach it without knowing
        // its identifier beforehand.
        std::string fixture = "profile name=P\nstore @S name=S default=1\n" + messtest::NamedLines() +
                              "folder @inbox name=Inbox class=IPF.Note role=inbox\n"
                              "folder @contacts name=Contacts class=IPF.Contact role=contacts\n"
                              "message @a class=IPM.Contact 0x3A11001F=Lee 0x3A06001F=Ann\n"
                              "folder @calendar name=Calendar class=IPF.Appointment role=calendar\n"
                              "message @e1 class=IPM.Appointment subject=Meet\n"
                              "folder @tasks name=Tasks class=IPF.Task role=tasks\n"
                              "message @t1 class=IPM.Task subject=Do\n";
        char szReason[256] = "";
        ASSERT_TRUE(m_mapi.LoadFixture(fixture.c_str(), szReason, sizeof szReason)) << szReason;
        m_hComp = gVm.LoadComponent(u"\\Windows\\kp180mess.dll");
        ASSERT_NE(m_hComp, nullptr);
        // The export is only looked up here; it is called after the component has been started and
        // the string allocator set.
        auto pfnQuery = reinterpret_cast<PFN_QUERYPROXY>(GetProcAddressA(m_hComp, "pQueryProxy"));
        ASSERT_NE(pfnQuery, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        // Set only once the start has succeeded, so that TearDown does not send a stop to a
        // component that was loaded but did not start.
        m_bStarted = true;
        /* The test stands for the machine: its strings come from the machine's allocator. */
        SetStringAllocator(reinterpret_cast<IXStringAllocator *>(
            gVm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_STRING_ALLOCATOR, 0)));
        m_pApi = static_cast<IXMessagingApi *>(pfnQuery(PROXY_MESSAGING));
        ASSERT_NE(m_pApi, nullptr);
        // This reference is given back by the Release in TearDown, after the sessions are closed.
        m_pApi->AddRef();
        // A session number of 0 means that opening failed, which is why 0 also serves as "no
        // session" in the two session fields.
        m_nId = static_cast<int>(m_pApi->OpenSession(u"", 0, &m_caller));
        ASSERT_NE(m_nId, 0);
    }

    // Undoes SetUp in reverse: sessions, interface reference, stop, then the component itself. The
    // sessions go first because closing them needs the interface.
    void TearDown() override
    {
        if (m_pApi) {
            // m_nOtherId stays 0 unless a test opens a second session, and a 0 is skipped.
            for (int nId : {m_nId, m_nOtherId})
                if (nId)
                    m_pApi->CloseSession(nId, &m_caller);
            m_pApi->Release();
        }
        if (m_bStarted)
            gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
        if (m_hComp)
            gVm.FreeComponent(m_hComp);
        // Counted after the component has been stopped and freed, so whatever is still alive was
        // left behind by the test or the component. The counts must be taken before Unload, since
        // m_mapi is what supplies them.
        EXPECT_EQ(m_mapi.LiveObjects(), 0);
        EXPECT_EQ(m_mapi.LiveBlocks(), 0);
        m_mapi.Unload();
    }

    std::string Log() const
    {
        // The first call, without a buffer, yields the length. The buffer gets one character more
        // for the terminator, and the resize cuts it off again: a log of 10 characters is fetched
        // into 11 and returned as 10.
        size_t n = m_mapi.GetCallLog(nullptr, 0);
        std::string s(n + 1, '\0');
        m_mapi.GetCallLog(&s[0], s.size());
        s.resize(n);
        return s;
    }
    /* Whether the log since the last clearing holds a call of the operation. */
    bool Called(const char *pszOperation) const
    {
        // The opening bracket ends the name, so asking for one operation does not match a longer
        // one that merely begins with the same letters.
        return Log().find(std::string(pszOperation) + "(") != std::string::npos;
    }
    DWORD ErrorId() { return m_pApi->OwnError()->GetErrorId(); }
    std::string ErrorText()
    {
        const WCHAR *psz = m_pApi->OwnError()->GetMessageText();
        return Narrow(psz ? psz : u"");
    }

    // Static because SetUpTestSuite loads it once, before any fixture object exists.
    static KpVmControl gVm;
    KpMapiControl m_mapi;
    HMODULE m_hComp = nullptr;
    bool m_bStarted = false;
    IXMessagingApi *m_pApi = nullptr;
    int m_nId = 0, m_nOtherId = 0;
    CXError m_caller;
    // A POSIX zone rule: one hour ahead of UTC in winter, two from the last Sunday of March to the
    // last Sunday of October. 07:30 on 23 May 2025 is thus 05:30 UTC. As a member it is
    // constructed before SetUp runs, so it precedes the loading of the component.
    messtest::ZonePin m_zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

KpVmControl FamilyDatesComponent::gVm;

// The underlying type matches what ErrorId returns, so comparisons stay unsigned on both sides.
enum : DWORD { BAD_DATE = 520054, START_AFTER_END = 520053 };

} // namespace

/* ---- Appointments ------------------------------------------------------------------------ */

TEST_F(FamilyDatesComponent, AppointmentDatesThatAreNotRealRefuseTheWholeWrite)
{
    /* The item is held 23 May 2025 07:30-08:30 before every case. */
    std::u16string id;
    // Puts the calendar item back to a known state through an ordinary write and leaves its
    // identifier in id. An assertion that fails in here returns from the lambda only, not from the
    // test that called it.
    auto hold = [&](int nId) {
        Machine<CXAppointmentRecord> r;
        ASSERT_EQ(m_pApi->AppointmentFirst(nId, &r.rec), 1);
        r.Set(r.rec.hSubject, u"Held");
        r.Set(r.rec.hStart, u"20250523073000");
        r.Set(r.rec.hEnd, u"20250523083000");
        // Cleared explicitly because the record was just read from the item, and an earlier case
        // may have stored it as all day.
        r.rec.dwAllDay = 0;
        ASSERT_EQ(m_pApi->AppointmentWrite(nId, &r.rec), 1) << ErrorText();
        id = r.Text(r.rec.hIdentifier);
        // If the write left no identifier in the record, the item is read once more to obtain it.
        if (id.empty()) {
            Machine<CXAppointmentRecord> again;
            ASSERT_EQ(m_pApi->AppointmentFirst(nId, &again.rec), 1);
            id = again.Text(again.rec.hIdentifier);
        }
    };
    // One row is one write. The rows expected to succeed use texts of 8, 10, 12, 14 and 17 digits,
    // with missing parts read as zero and milliseconds dropped: 2025060109 comes back as
    // 20250601090000, and 20250601100000999 as 20250601100000. Lengths of 7, 9, 13 and 18 are
    // expected to be refused.
    struct Case {
        const char16_t *pszStart, *pszEnd;
        DWORD dwAllDay;
        DWORD dwError;          /* 0: written */
        const char16_t *pszBad; /* the text the error names */
        // A row with dwError 0 must fill both of these, because they are compared as strings and a
        // null pointer there is not allowed. Refused rows leave them null.
        const char16_t *pszStartBack = nullptr, *pszEndBack = nullptr; /* read back after a successful write */
    } cases[] = {
        /* 31 November, hour 25, month 13, 30 February, day 00, minute 60, second 60. */
        {u"20250601090000", u"20251131100000", 0, BAD_DATE, u"20251131100000"},
        {u"20250601090000", u"20250601250000", 0, BAD_DATE, u"20250601250000"},
        {u"20250601090000", u"20251301100000", 0, BAD_DATE, u"20251301100000"},
        {u"20250230090000", u"20250601100000", 0, BAD_DATE, u"20250230090000"},
        {u"20250600090000", u"20250601100000", 0, BAD_DATE, u"20250600090000"},
        {u"20250601096000", u"20250601100000", 0, BAD_DATE, u"20250601096000"},
        {u"20250601090060", u"20250601100000", 0, BAD_DATE, u"20250601090060"},
        /* All day from 29 February of a year without one. */
        {u"20250229", u"20250301", 1, BAD_DATE, u"20250229"},
        {u"20250229090000", u"", 1, BAD_DATE, u"20250229090000"},
        /* A digit short or over, letters, a blank, full-width digits. */
        {u"20250601090000", u"2025060", 0, BAD_DATE, u"2025060"},
        {u"20250601090000", u"202506011", 0, BAD_DATE, u"202506011"},
        {u"20250601090000", u"2025060110000", 0, BAD_DATE, u"2025060110000"},
        {u"20250601090000", u"202506011000000000", 0, BAD_DATE, u"202506011000000000"},
        {u"2025O601090000", u"20250601100000", 0, BAD_DATE, u"2025O601090000"},
        {u"20250601 090000", u"20250601100000", 0, BAD_DATE, u"20250601 090000"},
        {u"abcdefgh", u"", 0, BAD_DATE, u"abcdefgh"},
        {u"\uFF12\uFF10\uFF12\uFF15\uFF10\uFF16\uFF10\uFF11", u"", 0, BAD_DATE,
         u"\uFF12\uFF10\uFF12\uFF15\uFF10\uFF16\uFF10\uFF11"},
        /* Real dates in the wrong order keep their own error. */
        {u"20250601100000", u"20250601090000", 0, START_AFTER_END, nullptr},
        /* No start: the item keeps its start, and an end before it is refused. */
        {u"", u"20250501100000", 0, START_AFTER_END, nullptr},
        /* Real dates are written: times of every length, 29 February of a leap year, a day
         * at its last second, an empty end taking the start, no start with a later end. */
        {u"20250601090000", u"20250601100000", 0, 0, nullptr, u"20250601090000", u"20250601100000"},
        {u"2025060109", u"202506011030", 0, 0, nullptr, u"20250601090000", u"20250601103000"},
        {u"20250601090000", u"20250601100000999", 0, 0, nullptr, u"20250601090000", u"20250601100000"},
        {u"20240229", u"20240229", 1, 0, nullptr, u"20240229000000", u"20240229000000"},
        {u"20251231235959", u"", 0, 0, nullptr, u"20251231235959", u"20251231235959"},
        {u"", u"20250524080000", 0, 0, nullptr, u"20250523073000", u"20250524080000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.pszStart) + " / " + Narrow(c.pszEnd) + (c.dwAllDay ? " all day" : ""));
        // Run before each row, so that no row depends on what the one before it stored.
        hold(m_nId);
        Machine<CXAppointmentRecord> r;
        // The record is first filled from the item and then altered, so the write carries the
        // item's other values unchanged.
        ASSERT_EQ(m_pApi->AppointmentFirst(m_nId, &r.rec), 1);
        r.Set(r.rec.hSubject, u"Changed");
        r.Set(r.rec.hStart, c.pszStart);
        r.Set(r.rec.hEnd, c.pszEnd);
        r.rec.dwAllDay = c.dwAllDay;
        // Cleared after hold and the read, directly before the write under test; otherwise the
        // calls made by hold's own successful write would be counted against a refused one.
        m_mapi.ClearCallLog();
        int nResult = m_pApi->AppointmentWrite(m_nId, &r.rec);
        Machine<CXAppointmentRecord> back;
        // Read back before the result is judged, since both outcomes compare the stored item. The
        // error is looked at only afterwards, so the checks also rely on a successful read leaving
        // the write's error in place.
        ASSERT_EQ(m_pApi->AppointmentById(m_nId, id.c_str(), &back.rec), 1);
        if (c.dwError) {
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(ErrorId(), c.dwError) << ErrorText();
            // The wrong-order rows carry no text here, so for them only the error number is
            // compared.
            if (c.pszBad) {
                EXPECT_NE(ErrorText().find(Narrow(c.pszBad)), std::string::npos) << ErrorText();
            }
            EXPECT_FALSE(Called("IMessage::SetProps")) << Log();
            /* Neither the item nor the record changed. */
            EXPECT_EQ(back.Text(back.rec.hSubject), u"Held");
            EXPECT_EQ(back.Text(back.rec.hStart), u"20250523073000");
            EXPECT_EQ(back.Text(back.rec.hEnd), u"20250523083000");
            EXPECT_EQ(back.rec.dwAllDay, 0u);
            // The caller's texts must come back as handed in. In the row with an empty start and
            // an end of 1 May, the start must still be empty and not filled with the stored
            // 20250523073000.
            EXPECT_EQ(r.Text(r.rec.hStart), c.pszStart);
            EXPECT_EQ(r.Text(r.rec.hEnd), c.pszEnd);
            continue;
        }
        EXPECT_EQ(nResult, 1) << ErrorText();
        EXPECT_EQ(back.Text(back.rec.hSubject), u"Changed");
        // With an empty start the expected value is the one hold stored, 20250523073000. With an
        // empty end it is the start, so 20251231235959 is expected twice.
        EXPECT_EQ(back.Text(back.rec.hStart), c.pszStartBack);
        EXPECT_EQ(back.Text(back.rec.hEnd), c.pszEndBack);
    }

    /* Attendees as recipients: a bad date is refused before the recipient table is touched. */
    m_nOtherId = static_cast<int>(m_pApi->OpenSession(u"", 2, &m_caller));
    // Kept in the fixture field and not in a local, so TearDown closes the session even when an
    // assertion below ends the test early.
    ASSERT_NE(m_nOtherId, 0);
    hold(m_nOtherId);
    Machine<CXAppointmentRecord> r;
    ASSERT_EQ(m_pApi->AppointmentFirst(m_nOtherId, &r.rec), 1);
    MailArray(r.rec.required).AppendText(u"z@x.org");
    // The count is a field apart from the array, so it is set to match the one address appended.
    r.rec.nRequired = 1;
    // Only the end is bad; the start is still the valid one from hold, so the refusal can come
    // from this text alone.
    r.Set(r.rec.hEnd, u"20251131100000");
    m_mapi.ClearCallLog();
    EXPECT_EQ(m_pApi->AppointmentWrite(m_nOtherId, &r.rec), 0);
    EXPECT_EQ(ErrorId(), BAD_DATE);
    EXPECT_FALSE(Called("IMessage::ModifyRecipients")) << Log();
    EXPECT_FALSE(Called("IMessage::SetProps")) << Log();
    Machine<CXAppointmentRecord> back;
    ASSERT_EQ(m_pApi->AppointmentById(m_nOtherId, id.c_str(), &back.rec), 1);
    // The held item has no attendees, so a count of 0 shows that the appended address was not
    // stored.
    EXPECT_EQ(back.rec.nRequired, 0);
}

/* ---- Contacts ----------------------------------------------------------------------------- */

TEST_F(FamilyDatesComponent, ContactBirthdayAndAnniversaryThatAreNotRealRefuseTheWholeWrite)
{
    std::u16string id;
    // Stores both dates, so that a refused write can be shown to have left the two of them alone.
    // The identifier is taken from the record after the write.
    auto hold = [&] {
        Machine<CXContactRecord> r;
        // ContactFirst takes its record as a DWORD pointer, hence the cast, whereas ContactWrite
        // and ContactById take the record type itself.
        ASSERT_EQ(m_pApi->ContactFirst(m_nId, reinterpret_cast<DWORD *>(&r.rec)), 1);
        r.Set(r.rec.hSurname, u"Lee");
        r.Set(r.rec.hBirthday, u"19700102");
        r.Set(r.rec.hAnniversary, u"19950610");
        ASSERT_EQ(m_pApi->ContactWrite(m_nId, &r.rec), 1) << ErrorText();
        id = r.Text(r.rec.hIdentifier);
    };
    // Each refused row has one bad date beside a good one; where the anniversary is bad, the valid
    // 19700103 must not be stored either. 19000229 is refused because 1900 is not divisible by
    // 400, while 20000229 is real. An hour of 25 is refused too, although these dates read back as
    // eight digits.
    struct Case {
        const char16_t *pszBirthday, *pszAnniversary;
        DWORD dwError;
        const char16_t *pszBad; /* the text the error names */
        const char16_t *pszBirthdayBack = nullptr, *pszAnniversaryBack = nullptr;
    } cases[] = {
        {u"19700230", u"19950610", BAD_DATE, u"19700230"},
        {u"19701301", u"19950610", BAD_DATE, u"19701301"},
        {u"19700100", u"19950610", BAD_DATE, u"19700100"},
        {u"abcdefgh", u"19950610", BAD_DATE, u"abcdefgh"},
        {u"1970010", u"19950610", BAD_DATE, u"1970010"},
        {u"197001021", u"19950610", BAD_DATE, u"197001021"},
        {u"19700102250000", u"19950610", BAD_DATE, u"19700102250000"},
        {u"19000229", u"19950610", BAD_DATE, u"19000229"},
        {u"19700103", u"19950229", BAD_DATE, u"19950229"},
        {u"19700103", u"1995061", BAD_DATE, u"1995061"},
        /* Real dates, 29 February of a leap century; an empty text removes the stored one. */
        {u"20000229", u"19960229", 0, nullptr, u"20000229", u"19960229"},
        {u"19700103", u"", 0, nullptr, u"19700103", u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.pszBirthday) + " / " + Narrow(c.pszAnniversary));
        hold();
        Machine<CXContactRecord> r;
        ASSERT_EQ(m_pApi->ContactFirst(m_nId, reinterpret_cast<DWORD *>(&r.rec)), 1);
        r.Set(r.rec.hSurname, u"Changed");
        r.Set(r.rec.hBirthday, c.pszBirthday);
        r.Set(r.rec.hAnniversary, c.pszAnniversary);
        // Leaves only the calls of the write and the following read in the log, not those of hold.
        m_mapi.ClearCallLog();
        int nResult = m_pApi->ContactWrite(m_nId, &r.rec);
        Machine<CXContactRecord> back;
        ASSERT_EQ(m_pApi->ContactById(m_nId, id.c_str(), &back.rec), 1);
        if (c.dwError) {
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(ErrorId(), c.dwError) << ErrorText();
            // There is no null check as in the appointment test, so a refused row added here has
            // to name its bad text.
            EXPECT_NE(ErrorText().find(Narrow(c.pszBad)), std::string::npos) << ErrorText();
            EXPECT_FALSE(Called("IMessage::SetProps")) << Log();
            // An empty text removes a stored date, so a refused write must be shown to have
            // removed nothing as well as set nothing.
            EXPECT_FALSE(Called("IMessage::DeleteProps")) << Log();
            EXPECT_EQ(back.Text(back.rec.hSurname), u"Lee");
            EXPECT_EQ(back.Text(back.rec.hBirthday), u"19700102");
            EXPECT_EQ(back.Text(back.rec.hAnniversary), u"19950610");
            continue;
        }
        EXPECT_EQ(nResult, 1) << ErrorText();
        EXPECT_EQ(back.Text(back.rec.hSurname), u"Changed");
        EXPECT_EQ(back.Text(back.rec.hBirthday), c.pszBirthdayBack);
        // For the row with an empty anniversary this expects an empty text, although hold had
        // stored 19950610 just before.
        EXPECT_EQ(back.Text(back.rec.hAnniversary), c.pszAnniversaryBack);
    }
}

/* ---- Tasks ---------------------------------------------------------------------------------- */

TEST_F(FamilyDatesComponent, TaskDatesThatAreNotRealRefuseTheWholeWrite)
{
    std::u16string id;
    // Gives the task a start, end and due date but an empty reminder, which the component fills
    // from the start. The held item therefore has a reminder of 20250301000000 before each case.
    auto hold = [&] {
        Machine<CXTaskRecord> r;
        ASSERT_EQ(m_pApi->TaskFirst(m_nId, &r.rec), 1);
        r.Set(r.rec.hSubject, u"Held");
        r.Set(r.rec.hStartDate, u"20250301");
        r.Set(r.rec.hEndDate, u"20250305");
        r.Set(r.rec.hDueDate, u"20250310");
        r.Set(r.rec.hReminderTime, u"");
        ASSERT_EQ(m_pApi->TaskWrite(m_nId, &r.rec), 1) << ErrorText();
        // The identifier comes from a fresh read into a second record, not from the record that
        // was written.
        Machine<CXTaskRecord> again;
        ASSERT_EQ(m_pApi->TaskFirst(m_nId, &again.rec), 1);
        id = again.Text(again.rec.hIdentifier);
    };
    // Where start and due are both bad they hold the same text, so the row does not depend on
    // which is checked first. The other refused rows have a single bad field. 2025-03-02 has ten
    // characters, like the accepted form of a date with an hour, and is refused for its hyphens.
    struct Case {
        const char16_t *pszStart, *pszEnd, *pszDue, *pszReminder;
        DWORD dwError;
        const char16_t *pszBad;
        const char16_t *pszStartBack = nullptr, *pszEndBack = nullptr, *pszDueBack = nullptr,
                       *pszReminderBack = nullptr;
    } cases[] = {
        {u"20250230", u"", u"20250230", u"", BAD_DATE, u"20250230"},
        {u"20251301", u"", u"20251301", u"", BAD_DATE, u"20251301"},
        {u"20250301250000", u"", u"20250301250000", u"", BAD_DATE, u"20250301250000"},
        {u"2025030", u"", u"2025030", u"", BAD_DATE, u"2025030"},
        {u"20250302", u"", u"20250230", u"", BAD_DATE, u"20250230"},
        {u"20250302", u"20250431", u"20250311", u"", BAD_DATE, u"20250431"},
        {u"20250302", u"", u"20250311", u"20250302126000", BAD_DATE, u"20250302126000"},
        {u"", u"", u"20250311", u"2025-03-02", BAD_DATE, u"2025-03-02"},
        /* Real dates are written; the reminder takes the start; an empty end removes the
         * stored one. */
        {u"20250302", u"20250306", u"20250311", u"", 0, nullptr, u"20250302000000", u"20250306000000",
         u"20250311000000", u"20250302000000"},
        {u"20240229", u"", u"202403011230", u"20240228180000", 0, nullptr, u"20240229000000", u"",
         u"20240301123000", u"20240228180000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.pszStart) + " / " + Narrow(c.pszEnd) + " / " + Narrow(c.pszDue) + " / " +
                     Narrow(c.pszReminder));
        hold();
        Machine<CXTaskRecord> r;
        ASSERT_EQ(m_pApi->TaskFirst(m_nId, &r.rec), 1);
        r.Set(r.rec.hSubject, u"Changed");
        r.Set(r.rec.hStartDate, c.pszStart);
        r.Set(r.rec.hEndDate, c.pszEnd);
        r.Set(r.rec.hDueDate, c.pszDue);
        r.Set(r.rec.hReminderTime, c.pszReminder);
        // The write in hold is logged too, so the log is emptied once the record is ready and
        // before the write that is judged.
        m_mapi.ClearCallLog();
        int nResult = m_pApi->TaskWrite(m_nId, &r.rec);
        Machine<CXTaskRecord> back;
        ASSERT_EQ(m_pApi->TaskById(m_nId, id.c_str(), &back.rec), 1);
        if (c.dwError) {
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(ErrorId(), c.dwError) << ErrorText();
            EXPECT_NE(ErrorText().find(Narrow(c.pszBad)), std::string::npos) << ErrorText();
            EXPECT_FALSE(Called("IMessage::SetProps")) << Log();
            EXPECT_EQ(back.Text(back.rec.hSubject), u"Held");
            // Task dates read back with a time of day: the eight digits 20250301 given by hold
            // return as 20250301000000.
            EXPECT_EQ(back.Text(back.rec.hStartDate), u"20250301000000");
            EXPECT_EQ(back.Text(back.rec.hEndDate), u"20250305000000");
            EXPECT_EQ(back.Text(back.rec.hDueDate), u"20250310000000");
            // hold never set this value itself; it is the default taken from the held start, and
            // it must outlast the refused write.
            EXPECT_EQ(back.Text(back.rec.hReminderTime), u"20250301000000");
            EXPECT_EQ(r.Text(r.rec.hReminderTime), c.pszReminder); /* no default taken either */
            continue;
        }
        EXPECT_EQ(nResult, 1) << ErrorText();
        EXPECT_EQ(back.Text(back.rec.hSubject), u"Changed");
        EXPECT_EQ(back.Text(back.rec.hStartDate), c.pszStartBack);
        // In the second written row the end is empty, so the 20250305 stored by hold must be gone
        // and the text read back empty.
        EXPECT_EQ(back.Text(back.rec.hEndDate), c.pszEndBack);
        EXPECT_EQ(back.Text(back.rec.hDueDate), c.pszDueBack);
        // The first written row leaves the reminder empty and expects its new start,
        // 20250302000000, not the held one. The second gives its own, 20240228180000, which must
        // be kept although it lies before the start.
        EXPECT_EQ(back.Text(back.rec.hReminderTime), c.pszReminderBack);
    }
}
