/*
 * Appointments: the walk over the session's appointment view, reading an appointment into the
 * machine's record, writing the record back and deleting the appointment at the cursor.
 *
 * Writing keeps start and end real dates and in order (an impossible date, or a start after
 * its end, is refused before anything is written), widens an all-day appointment to whole
 * local days, and stores the attendees in one of two ways the session's mode chooses: with
 * mode bit 1 as recipients of the item, brought in line with those it already has; without it
 * as contact links, whose names are also what a later read gives back as the required
 * attendees.
 */
#include "FamilyItems.h"

#include "MessItemHelpers.h"
#include "TextCompare.h"

#include <cstring>

namespace {

enum : DWORD { MODE_ATTENDEES_AS_RECIPIENTS = 2 };
enum : ULONG { RECIPIENT_ORGANIZER_FLAG = 2, RECIPIENT_SENDABLE = 1 };

void ResetAppointment(CXAppointmentRecord &r)
{
    r.dwEnd = 1;
    for (void **pp : {&r.hSubject, &r.hStart, &r.hEnd, &r.hOrganizer, &r.hLocation, &r.hCategories, &r.hNotes,
                      &r.hIdentifier})
        MailHandle(*pp).Release();
    for (STVmHandleArray *p : {&r.required, &r.optional, &r.resources})
        MailArray(*p).ReleaseAll();
    r.nRequired = r.nOptional = r.nResources = 0;
    r.dwRecurring = r.dwOnlineMeeting = r.dwPrivate = r.dwReminderSet = r.dwAllDay = 0;
    r.nReminderMinutes = 0;
    std::memset(&r.created, 0, sizeof(r.created));
    std::memset(&r.modified, 0, sizeof(r.modified));
    r.nBusyStatus = 0;
}

/* An address list of n entries, zeroed; null when it cannot be had. */
ADRLIST *NewAddressList(ULONG n)
{
    void *pv = nullptr;
    ULONG cb = static_cast<ULONG>(CbNewADRLIST(n ? n : 1));
    if (!gMapi.pfnAllocateBuffer || gMapi.pfnAllocateBuffer(cb, &pv) != S_OK || !pv)
        return nullptr;
    std::memset(pv, 0, cb);
    return static_cast<ADRLIST *>(pv);
}

void FreeEntry(ADRENTRY &entry)
{
    MapiFreeBuffer(entry.rgPropVals);
    entry.rgPropVals = nullptr;
    entry.cValues = 0;
}

void FreeAddressList(ADRLIST *pList)
{
    if (!pList)
        return;
    for (ULONG i = 0; i < pList->cEntries; ++i)
        FreeEntry(pList->aEntries[i]);
    MapiFreeBuffer(pList);
}

/* A new list of the entries that still have values (they move over); null when none is left
 * or the list cannot be had (then the values stay where they were). */
ADRLIST *Compact(ADRLIST *pList)
{
    ULONG n = 0;
    for (ULONG i = 0; pList && i < pList->cEntries; ++i)
        n += pList->aEntries[i].rgPropVals != nullptr;
    if (n == 0)
        return nullptr;
    ADRLIST *pOut = NewAddressList(n);
    if (!pOut)
        return nullptr;
    for (ULONG i = 0; i < pList->cEntries; ++i) {
        ADRENTRY &entry = pList->aEntries[i];
        if (!entry.rgPropVals)
            continue;
        pOut->aEntries[pOut->cEntries++] = entry;
        entry.rgPropVals = nullptr;
        entry.cValues = 0;
    }
    return pOut;
}

/* An entry's recipient type and address (the wide address only). */
void EntryTypeAndAddress(const ADRENTRY &entry, ULONG *pulType, const WCHAR **ppszAddress)
{
    *pulType = 0;
    *ppszAddress = nullptr;
    for (ULONG v = 0; v < entry.cValues; ++v) {
        const SPropValue &p = entry.rgPropVals[v];
        if (p.ulPropTag == PR_RECIPIENT_TYPE)
            *pulType = static_cast<ULONG>(p.Value.l);
        else if (p.ulPropTag == PR_EMAIL_ADDRESS_W && !*ppszAddress)
            *ppszAddress = p.Value.lpszW;
    }
}

/* An all-day appointment is stored up to the midnight after its last day, and the record
 * names the last day itself, as a write takes it: a read gives back the day before the stored
 * end, so that writing what was read stores the same end again.  An end not after the start (a
 * store another program wrote) is left as stored. */
void AllDayEndToLastDay(CXAppointmentRecord &record)
{
    if (!record.dwAllDay || SlotEmpty(record.hStart) || SlotEmpty(record.hEnd))
        return;
    CXDateTime start, end;
    if (!LocalDateTextToDateTime(SlotText(record.hStart), start) ||
        !LocalDateTextToDateTime(SlotText(record.hEnd), end))
        return;
    CXDateTime lastDay = end;
    if (!lastDay.Date().AddDays(-1) || nCompareDateTime(lastDay, start) < 0)
        return;
    WCHAR sz[18];
    lastDay.ToTextW(sz, 14);
    MailHandle(record.hEnd).SetText(sz);
}

/* Whether a recipient row is an attendee: a type of 1 to 3 with an address, not flagged as
 * the organizer. */
bool IsAttendeeRow(const SRow &row)
{
    ULONG ulType = 0;
    CXWideBuffer address;
    if (!RecipientTypeAndAddress(row, &ulType, address))
        return false;
    for (ULONG i = 0; i < row.cValues; ++i)
        if (row.lpProps[i].ulPropTag == PR_RECIPIENT_FLAGS &&
            (static_cast<ULONG>(row.lpProps[i].Value.l) & RECIPIENT_ORGANIZER_FLAG))
            return false;
    return true;
}

} // namespace

/* ---- Reading ------------------------------------------------------------------------------- */

int CXMessagingSession::ReadAppointment(IMessage *pItem, CXAppointmentRecord &record)
{
    CXMapiProp item(pItem, m_pError);
    bool bNameFailed = false;
    auto row = [&](int n) { return ResolveNamedProperty(item, n, &bNameFailed); };
    ULONG ulStart = row(21), ulEnd = row(22), ulRecurring = row(25), ulContacts = row(28), ulLocation = row(29),
          ulKeywords = row(30), ulOnline = row(31), ulPrivate = row(32), ulReminderSet = row(34),
          ulReminderMinutes = row(35), ulBusy = row(36), ulAllDay = row(37);
    if (bNameFailed)
        return 0;
    SizedSPropTagArray(19, tags) = {19,
                                    {PR_SUBJECT_W, ulStart, ulEnd, ulRecurring, ulContacts, PR_SENDER_NAME_W,
                                     ulLocation, ulKeywords, PR_BODY_W, ulOnline, ulPrivate, PR_DISPLAY_NAME_W,
                                     ulReminderSet, ulReminderMinutes, PR_ENTRYID, PR_CREATION_TIME,
                                     PR_LAST_MODIFICATION_TIME, ulBusy, ulAllDay}};
    if (!item.GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE))
        return 0;
    if (!PassesViewFilter(m_appointments, item))
        return 0;
    ResetAppointment(record);
    record.dwEnd = 0;
    auto is = [](const SPropValue &v, ULONG ulNamed, ULONG ulType) {
        return ulNamed != MAPI_UNRESOLVED_TAG && v.ulPropTag == (ulNamed | ulType);
    };
    bool bRecipients = (m_dwMode & MODE_ATTENDEES_AS_RECIPIENTS) != 0;
    for (ULONG i = 0; i < item.Count(); ++i) {
        const SPropValue &v = *item.Value(i);
        if (v.ulPropTag == PR_SUBJECT_W)
            TakeText(v, record.hSubject);
        else if (v.ulPropTag == PR_SENDER_NAME_W)
            TakeText(v, record.hOrganizer);
        else if (v.ulPropTag == PR_BODY_W)
            TakeText(v, record.hNotes);
        else if (v.ulPropTag == PR_CREATION_TIME)
            TakeLocalDateTime(v, record.created);
        else if (v.ulPropTag == PR_LAST_MODIFICATION_TIME)
            TakeLocalDateTime(v, record.modified);
        else if (v.ulPropTag == PR_ENTRYID) {
            CXWideBuffer hex;
            EntryIdToHex(v.Value.bin.lpb, v.Value.bin.cb, hex);
            MailHandle(record.hIdentifier).SetText(hex.Text());
        } else if (is(v, ulStart, PT_SYSTIME))
            TakeLocalText(v, record.hStart);
        else if (is(v, ulEnd, PT_SYSTIME))
            TakeLocalText(v, record.hEnd);
        else if (is(v, ulRecurring, PT_BOOLEAN))
            record.dwRecurring = v.Value.b;
        else if (is(v, ulLocation, PT_UNICODE))
            TakeText(v, record.hLocation);
        else if (is(v, ulKeywords, PT_MV_UNICODE)) {
            CXWideBuffer joined;
            JoinTexts(v, joined);
            MailHandle(record.hCategories).SetText(joined.Text());
        } else if (is(v, ulOnline, PT_BOOLEAN))
            record.dwOnlineMeeting = v.Value.b;
        else if (is(v, ulPrivate, PT_BOOLEAN))
            record.dwPrivate = v.Value.b;
        else if (is(v, ulReminderSet, PT_BOOLEAN))
            record.dwReminderSet = v.Value.b;
        else if (is(v, ulReminderMinutes, PT_LONG))
            record.nReminderMinutes = v.Value.l;
        else if (is(v, ulBusy, PT_LONG))
            record.nBusyStatus = v.Value.l;
        else if (is(v, ulAllDay, PT_BOOLEAN))
            record.dwAllDay = v.Value.b;
        else if (is(v, ulContacts, PT_MV_UNICODE) && !bRecipients) {
            /* The names written as contact links come back as the required attendees. */
            for (ULONG k = 0; k < v.Value.MVszW.cValues; ++k)
                MailArray(record.required).AppendText(v.Value.MVszW.lppszW[k] ? v.Value.MVszW.lppszW[k] : u"");
        }
    }
    AllDayEndToLastDay(record);
    if (!bRecipients) {
        if (!m_pSession)
            Logon();
        record.nRequired = MailArray(record.required).GetCount();
        return 1;
    }
    return ReadAttendees(pItem, record);
}

int CXMessagingSession::ReadAttendees(IMessage *pItem, CXAppointmentRecord &record)
{
    CXStringHandleArray *lists[4] = {nullptr, &MailArray(record.required), &MailArray(record.optional),
                                     &MailArray(record.resources)};
    IMAPITable *pTable = nullptr;
    HRESULT hr = pItem->GetRecipientTable(0, &pTable);
    int nResult = 0;
    if (FAILED(hr) || !pTable) {
        MapiCheck(m_pError, pItem, FAILED(hr) ? hr : MAPI_E_CALL_FAILED);
    } else {
        CXMapiTable table(pTable, 0, m_pError);
        pTable->Release();
        nResult = table.Fetch(0);
        for (ULONG i = 0; nResult && i < table.RowCount(); ++i) {
            const SRow &row = *table.Row(i);
            ULONG ulType = 0;
            CXWideBuffer address;
            if (!RecipientTypeAndAddress(row, &ulType, address) || !IsAttendeeRow(row))
                continue;
            lists[ulType]->AppendText(address.Text());
        }
    }
    record.nRequired = lists[1]->GetCount();
    record.nOptional = lists[2]->GetCount();
    record.nResources = lists[3]->GetCount();
    return nResult;
}

/* ---- Walking, deleting ------------------------------------------------------------------------ */

int CXMessagingSession::ReadCurrentAppointment(CXAppointmentRecord &record)
{
    CXSharedString entry;
    if (!m_appointments.Table().CurrentEntryId(entry))
        return 0;
    IMessage *pItem = m_appointments.Container().OpenMessage(BinaryOf(entry));
    if (!pItem)
        return 0;
    int nResult = ReadAppointment(pItem, record);
    pItem->Release();
    return nResult;
}

int CXMessagingSession::AppointmentFirst(CXAppointmentRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_appointments, nullptr, ITEM_FIRST, [&] { return ReadCurrentAppointment(record); });
}

int CXMessagingSession::AppointmentLast(CXAppointmentRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_appointments, nullptr, ITEM_LAST, [&] { return ReadCurrentAppointment(record); });
}

int CXMessagingSession::AppointmentNext(CXAppointmentRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_appointments, nullptr, ITEM_NEXT, [&] { return ReadCurrentAppointment(record); });
}

int CXMessagingSession::AppointmentPrevious(CXAppointmentRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_appointments, nullptr, ITEM_PREVIOUS, [&] { return ReadCurrentAppointment(record); });
}

int CXMessagingSession::AppointmentById(const WCHAR *pszText, CXAppointmentRecord &record)
{
    if (!m_appointments.Container().bHasFolder() && !m_appointments.Open(nullptr, nullptr))
        return 0;
    IMessage *pItem = OpenMessageByHex(pszText, m_appointments, nullptr, u"IPM.Appointment");
    if (!pItem)
        return 0;
    int nResult = ReadAppointment(pItem, record);
    pItem->Release();
    return nResult;
}

int CXMessagingSession::DeleteCurrentAppointment()
{
    if (!m_pSession)
        return 0;
    return DeleteCurrentItem(m_appointments, MESS_ERR_NO_CURRENT_APPOINTMENT);
}

/* ---- Writing ----------------------------------------------------------------------------------- */

int CXMessagingSession::WriteAppointment(CXAppointmentRecord &record)
{
    if (!m_pSession)
        return 0;
    IMessage *pItem = OpenCurrentItem(m_appointments, MESS_ERR_NO_CURRENT_APPOINTMENT);
    if (!pItem)
        return 0;
    CXMapiProp holder(pItem, m_pError);
    int nResult = WriteAppointmentRecord(record, holder, pItem) && holder.Save(KEEP_OPEN_READWRITE);
    pItem->Release();
    return nResult;
}

int CXMessagingSession::WriteAppointmentRecord(CXAppointmentRecord &record, CXMapiProp &holder, IMessage *pItem)
{
    /* What a read gives now: a field that reads the same is left as the item holds it (see
     * FamilyItems.h).  When the item cannot be read, every field is written. */
    CXScratchRecord<CXAppointmentRecord> was(
        {&CXAppointmentRecord::required, &CXAppointmentRecord::optional, &CXAppointmentRecord::resources},
        {&CXAppointmentRecord::hSubject, &CXAppointmentRecord::hStart, &CXAppointmentRecord::hEnd,
         &CXAppointmentRecord::hOrganizer, &CXAppointmentRecord::hLocation, &CXAppointmentRecord::hCategories,
         &CXAppointmentRecord::hNotes, &CXAppointmentRecord::hIdentifier});
    bool bKnown = pItem && ReadAppointment(pItem, was.rec);
    /* A store that fails the reading fails the write: written whole, the item would change
     * what the program did not. */
    if (!bKnown && m_pError->GetState() != ERROR_STATE_CLEAR)
        return 0;
    m_pError->Reset();
    CXAppointmentRecord &old = was.rec;
    auto sameFlag = [&](DWORD a, DWORD b) { return bKnown && (a & 0xFFFF) == (b & 0xFFFF); };

    /* The times, written (and checked) only when they read otherwise than the item's: a
     * subject changed on an appointment another program stored out of order is no refusal. */
    bool bTimesSame = bKnown && SameDateText(record.hStart, old.hStart) && SameDateText(record.hEnd, old.hEnd) &&
                      sameFlag(record.dwAllDay, old.dwAllDay);
    if (!bTimesSame && !CheckAppointmentTimes(record, holder))
        return 0;
    CXPropList props(holder);
    if (!HasClass(holder, u"IPM.Appointment"))
        props.Text(PR_MESSAGE_CLASS_W, u"IPM.Appointment");
    if (!bKnown || !SameText(record.hSubject, old.hSubject))
        props.Text(PR_SUBJECT_W, SlotText(record.hSubject));

    if (!bTimesSame) {
        if (SlotEmpty(record.hEnd))
            MailHandle(record.hEnd).SetText(SlotText(record.hStart));
        ULONG ulStart = props.Named(21, PT_SYSTIME), ulEnd = props.Named(22, PT_SYSTIME);
        if (!record.dwAllDay) {
            /* Of the two, the one that reads as the item's stays as stored. */
            if (!bKnown || !SameDateText(record.hStart, old.hStart))
                props.DateText(ulStart, SlotText(record.hStart));
            if (!bKnown || !SameDateText(record.hEnd, old.hEnd) || !sameFlag(record.dwAllDay, old.dwAllDay))
                props.DateText(ulEnd, SlotText(record.hEnd));
        } else if (!SlotEmpty(record.hStart)) {
            /* Whole local days: from the start day's midnight to the midnight after the end day. */
            CXDateTime start, end;
            LocalDateTextToDateTime(SlotText(record.hStart), start);
            LocalDateTextToDateTime(SlotText(record.hEnd), end);
            for (CXDateTime *p : {&start, &end}) {
                p->SetHour(0);
                p->SetMinute(0);
                p->SetSecond(0);
                p->SetMillisecond(0);
            }
            WCHAR sz[18];
            start.ToTextW(sz, 17);
            MailHandle(record.hStart).SetText(sz);
            end.ToTextW(sz, 17);
            MailHandle(record.hEnd).SetText(sz);
            props.DateText(ulStart, SlotText(record.hStart));
            end.Date().AddDays(1);
            end.ToTextW(sz, 17);
            props.DateText(ulEnd, sz);
        }
        if (!sameFlag(record.dwAllDay, old.dwAllDay))
            props.Boolean(props.Named(37, PT_BOOLEAN), record.dwAllDay);
    }
    if (!sameFlag(record.dwRecurring, old.dwRecurring))
        props.Boolean(props.Named(25, PT_BOOLEAN), record.dwRecurring);

    CXStringHandleArray &required = MailArray(record.required);
    if (!(m_dwMode & MODE_ATTENDEES_AS_RECIPIENTS)) {
        /* Written even when there are none, so that a list emptied by the program reads back
         * empty instead of keeping the attendees it had; the names a read gave, in their
         * order, leave the links as they are. */
        if (!bKnown || !SameTexts(record.required, old.required))
            AddContactLinks(*this, props, required);
    } else if (!bKnown || !SameTexts(record.required, old.required) || !SameTexts(record.optional, old.optional) ||
               !SameTexts(record.resources, old.resources) || record.nRequired != old.nRequired ||
               record.nOptional != old.nOptional || record.nResources != old.nResources) {
        if (!SyncAttendeeRecipients(required, record.nRequired, MailArray(record.optional), record.nOptional,
                                    MailArray(record.resources), record.nResources, pItem))
            return 0;
    }

    if (!bKnown || !SameText(record.hOrganizer, old.hOrganizer))
        props.Text(PR_SENDER_NAME_W, SlotText(record.hOrganizer));
    if (!bKnown || !SameText(record.hLocation, old.hLocation))
        props.Text(props.Named(29, PT_UNICODE), SlotText(record.hLocation));
    if (!bKnown || !SameText(record.hCategories, old.hCategories)) {
        std::vector<std::u16string> keywords;
        SplitLines(SlotText(record.hCategories), keywords);
        props.Texts(props.Named(30, PT_MV_UNICODE), keywords);
    }
    if (!bKnown || !SameText(record.hNotes, old.hNotes))
        props.Text(PR_BODY_W, SlotText(record.hNotes));
    if (!sameFlag(record.dwOnlineMeeting, old.dwOnlineMeeting))
        props.Boolean(props.Named(31, PT_BOOLEAN), record.dwOnlineMeeting);
    if (!sameFlag(record.dwPrivate, old.dwPrivate))
        props.Boolean(props.Named(32, PT_BOOLEAN), record.dwPrivate);
    if (!sameFlag(record.dwReminderSet, old.dwReminderSet))
        props.Boolean(props.Named(34, PT_BOOLEAN), record.dwReminderSet);
    if (!bKnown || record.nReminderMinutes != old.nReminderMinutes)
        props.Long(props.Named(35, PT_LONG), record.nReminderMinutes);
    if (!bKnown || record.nBusyStatus != old.nBusyStatus)
        props.Long(props.Named(36, PT_LONG), record.nBusyStatus);
    return props.Write();
}

/* Start and end must both be real dates, and the start no later than the end, before the
 * record or the item changes.  The order is held both as the texts read (local time) and as
 * the instants stored, which differ only where a local time falls in a skipped hour.  With no
 * start given the item keeps the start it has, so a new end is held against that one. */
int CXMessagingSession::CheckAppointmentTimes(CXAppointmentRecord &record, CXMapiProp &holder)
{
    const WCHAR *pszStart = SlotText(record.hStart), *pszEnd = SlotText(record.hEnd);
    if (!CheckDateTexts(m_pError, {pszStart, pszEnd}))
        return 0;
    if (!pszEnd[0] || (!pszStart[0] && record.dwAllDay))
        return 1;
    CXDateTime localStart, localEnd;
    FILETIME ftStart, ftEnd;
    LocalDateTextToDateTime(pszEnd, localEnd);
    LocalDateTextToFileTime(pszEnd, ftEnd);
    CXWideBuffer storedStart;
    if (pszStart[0]) {
        LocalDateTextToDateTime(pszStart, localStart);
        LocalDateTextToFileTime(pszStart, ftStart);
    } else {
        /* A start that cannot be read leaves nothing to hold the end against. */
        CXMapiProp stored(holder.Object(), nullptr);
        ULONG ulStart = ResolveNamedProperty(stored, 21);
        if (ulStart == MAPI_UNRESOLVED_TAG || !stored.GetProp(ulStart | PT_SYSTIME) || stored.Count() < 1 ||
            stored.Value(0)->ulPropTag != (ulStart | PT_SYSTIME))
            return 1;
        ftStart = stored.Value(0)->Value.ft;
        if (!FileTimeToLocalText(ftStart, storedStart) || !LocalDateTextToDateTime(storedStart.Text(), localStart))
            return 1;
        pszStart = storedStart.Text();
    }
    if (nCompareDateTime(localStart, localEnd) <= 0 && nCompareFileTimes(ftStart, ftEnd) <= 0)
        return 1;
    m_pError->SetError(&gstComponentDesc, MESS_ERR_START_AFTER_END, pszStart, pszEnd);
    return 0;
}

int CXMessagingSession::SyncAttendeeRecipients(CXStringHandleArray &required, int nRequired,
                                               CXStringHandleArray &optional, int nOptional,
                                               CXStringHandleArray &resources, int nResources, IMessage *pItem)
{
    struct STGroup {
        CXStringHandleArray *pNames;
        int nCount;
        ULONG ulType;
    } groups[] = {{&required, nRequired, MAPI_TO}, {&optional, nOptional, MAPI_CC}, {&resources, nResources, MAPI_BCC}};
    auto nameAt = [](CXStringHandleArray *pNames, int i) -> const WCHAR * {
        if (i >= pNames->GetCount())
            return u"";
        const WCHAR *psz = pNames->GetData()[i].pszGet();
        return psz ? psz : u"";
    };
    /* A count past its list names attendees that are not there, which read as empty names and
     * fail the write; it is refused before anything is sized or walked by it (a count near
     * 2^31 would size the lists past memory and walk billions of empty names). */
    for (const STGroup &g : groups)
        if (g.nCount > g.pNames->GetCount()) {
            m_pError->SetError(&gstComponentDesc, MESS_ERR_ATTENDEES);
            if (!m_pSession)
                Logon();
            return 0;
        }
    ULONG nEntries = 0, nChars = 0;
    for (const STGroup &g : groups) {
        for (int i = 0; i < g.nCount; ++i) {
            const WCHAR *psz = nameAt(g.pNames, i);
            size_t n = 0;
            while (psz[n])
                ++n;
            nChars += static_cast<ULONG>(n + 1);
            ++nEntries;
        }
    }
    ADRLIST *pNew = NewAddressList(nEntries);
    void *pvText = nullptr;
    if (pNew && gMapi.pfnAllocateBuffer(static_cast<ULONG>((nChars ? nChars : 1) * sizeof(WCHAR)), &pvText) != S_OK)
        pvText = nullptr;
    auto cleanUp = [&](ADRLIST *pOther1, ADRLIST *pOther2, ADRLIST *pOther3) {
        FreeAddressList(pNew);
        FreeAddressList(pOther1);
        FreeAddressList(pOther2);
        FreeAddressList(pOther3);
        MapiFreeBuffer(pvText);
    };
    if (!pNew || !pvText) {
        cleanUp(nullptr, nullptr, nullptr);
        m_pError->SetError(&gstComponentDesc, MESS_ERR_ATTENDEES);
        return 0;
    }
    std::memset(pvText, 0, (nChars ? nChars : 1) * sizeof(WCHAR));
    WCHAR *pCursor = static_cast<WCHAR *>(pvText);
    bool bFailed = false;
    for (const STGroup &g : groups)
        for (int i = 0; i < g.nCount; ++i)
            if (!BuildSmtpRecipient(nameAt(g.pNames, i), pNew, &pCursor, nullptr, g.ulType, RECIPIENT_SENDABLE)) {
                /* The entry keeps its place, empty, so that counting stays simple. */
                pNew->cEntries++;
                bFailed = true;
            }
    if (bFailed) {
        m_pError->SetError(&gstComponentDesc, MESS_ERR_ATTENDEES);
        if (!m_pSession)
            Logon();
        cleanUp(nullptr, nullptr, nullptr);
        return 0;
    }

    /* The attendees the item has now, their values moved out of the table's rows.  When they
     * cannot be read nothing can be paired or removed: every attendee kept would be added a
     * second time and those dropped would stay, so the write stops here. */
    ADRLIST *pPresent = nullptr;
    IMAPITable *pTable = nullptr;
    HRESULT hrTable = pItem->GetRecipientTable(0, &pTable);
    if (FAILED(hrTable) || !pTable) {
        MapiCheck(m_pError, pItem, FAILED(hrTable) ? hrTable : MAPI_E_CALL_FAILED, MESS_ERR_ATTENDEES);
        cleanUp(nullptr, nullptr, nullptr);
        return 0;
    }
    {
        CXMapiTable table(pTable, 0, m_pError);
        pTable->Release();
        if (!table.Fetch(0)) {
            MapiCheck(m_pError, pItem, MAPI_E_CALL_FAILED, MESS_ERR_ATTENDEES);
            cleanUp(nullptr, nullptr, nullptr);
            return 0;
        }
        if (table.Rows()) {
            SRowSet *pRows = table.Rows();
            ULONG n = 0;
            for (ULONG i = 0; i < pRows->cRows; ++i)
                n += IsAttendeeRow(pRows->aRow[i]);
            pPresent = n ? NewAddressList(n) : nullptr;
            if (n && !pPresent) {
                m_pError->SetError(&gstComponentDesc, MESS_ERR_ATTENDEES);
                cleanUp(nullptr, nullptr, nullptr);
                return 0;
            }
            for (ULONG i = 0; pPresent && i < pRows->cRows; ++i) {
                SRow &row = pRows->aRow[i];
                if (!IsAttendeeRow(row))
                    continue;
                ADRENTRY &entry = pPresent->aEntries[pPresent->cEntries++];
                entry.cValues = row.cValues;
                entry.rgPropVals = row.lpProps;
                row.lpProps = nullptr;
                row.cValues = 0;
            }
        }
    }

    /* Pairs of the same type and address are left as they are. */
    for (ULONG i = 0; i < pNew->cEntries; ++i) {
        ULONG ulType = 0;
        const WCHAR *pszAddress = nullptr;
        EntryTypeAndAddress(pNew->aEntries[i], &ulType, &pszAddress);
        CXSharedString wanted;
        wanted.SetText(pszAddress ? pszAddress : u"");
        for (ULONG k = 0; pPresent && k < pPresent->cEntries; ++k) {
            ADRENTRY &present = pPresent->aEntries[k];
            if (!present.rgPropVals)
                continue;
            SRow row{0, present.cValues, present.rgPropVals};
            ULONG ulPresentType = 0;
            CXWideBuffer address;
            RecipientTypeAndAddress(row, &ulPresentType, address);
            if (ulPresentType != ulType || nCompareTrimmedNoCase(wanted, address.Text()) != 0)
                continue;
            FreeEntry(present);
            FreeEntry(pNew->aEntries[i]);
            break;
        }
    }
    ADRLIST *pAdd = Compact(pNew);
    ADRLIST *pRemove = Compact(pPresent);
    HRESULT hr = S_OK;
    if (pAdd)
        hr = pItem->ModifyRecipients(MODRECIP_ADD, pAdd);
    if (!FAILED(hr) && pRemove)
        hr = pItem->ModifyRecipients(MODRECIP_REMOVE, pRemove);
    cleanUp(pPresent, pAdd, pRemove);
    if (FAILED(hr)) {
        MapiCheck(m_pError, pItem, hr, MESS_ERR_ATTENDEES);
        return 0;
    }
    return 1;
}
