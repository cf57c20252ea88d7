/*
 * Tasks: the walk over the session's task view, reading a task into the machine's record,
 * writing the record back and deleting the task at the cursor.  The mechanics are the
 * appointments'; what is the tasks' own is the translation of importance and status between
 * the store's codes and the record's, the reminder time that defaults to the start date, and
 * the contact links (whose names a read gives back as the record's contacts).  A date that is
 * not a real one refuses the whole write, as for appointments.
 */
#include "FamilyItems.h"

#include "MessItemHelpers.h"

namespace {

void ResetTask(CXTaskRecord &r)
{
    r.dwEnd = 1;
    for (void **pp : {&r.hSubject, &r.hStartDate, &r.hEndDate, &r.hDueDate, &r.hCategories, &r.hNotes,
                      &r.hReminderTime, &r.hIdentifier})
        MailHandle(*pp).Release();
    r.dwRecurring = 0;
    r.nImportance = r.nStatus = 0;
    r.nContacts = r.nSecond = r.nThird = 0;
    r.dwReminderSet = 0;
    for (STVmHandleArray *p : {&r.contacts, &r.second, &r.third})
        MailArray(*p).ReleaseAll();
}

/* Stored importance 0, 1, 2 (low, normal, high) is 1, 2, 3 in the record. */
int ImportanceFromStore(LONG l) { return l >= 0 && l <= 2 ? static_cast<int>(l) + 1 : 1; }
LONG ImportanceToStore(int n)
{
    if (n >= 1 && n <= 3)
        return n - 1;
    return n == 0 ? 1 : 0;
}

/* The store's status codes are 0 not started, 1 in progress, 2 complete, 3 waiting on
 * someone else, 4 deferred; the record's are 0, 1, 5 (complete), 3 (waiting), 4.  Both
 * directions come from the one table, so a task another program wrote reads as it was meant. */
const int kRecordStatusOfStored[] = {0, 1, 5, 3, 4};

int StatusFromStore(LONG l)
{
    return l >= 0 && l <= 4 ? kRecordStatusOfStored[l] : 0;
}
LONG StatusToStore(int n)
{
    for (LONG l = 1; l <= 4; ++l)
        if (kRecordStatusOfStored[l] == n)
            return l;
    return 0;
}

} // namespace

int CXMessagingSession::ReadTask(IMessage *pItem, CXTaskRecord &record)
{
    CXMapiProp item(pItem, m_pError);
    bool bNameFailed = false;
    auto row = [&](int n) { return ResolveNamedProperty(item, n, &bNameFailed); };
    ULONG ulStart = row(40), ulEnd = row(41), ulDue = row(42), ulRecurring = row(25), ulContacts = row(28),
          ulKeywords = row(30), ulStatus = row(43), ulReminderSet = row(34), ulReminderTime = row(44);
    if (bNameFailed)
        return 0;
    SizedSPropTagArray(13, tags) = {13,
                                    {PR_SUBJECT_W, ulStart, ulEnd, ulDue, ulRecurring, ulContacts, ulKeywords,
                                     PR_BODY_W, ulStatus, PR_IMPORTANCE, ulReminderSet, ulReminderTime, PR_ENTRYID}};
    if (!item.GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE))
        return 0;
    if (!PassesViewFilter(m_tasks, item))
        return 0;
    ResetTask(record);
    record.dwEnd = 0;
    auto is = [](const SPropValue &v, ULONG ulNamed, ULONG ulType) {
        return ulNamed != MAPI_UNRESOLVED_TAG && v.ulPropTag == (ulNamed | ulType);
    };
    for (ULONG i = 0; i < item.Count(); ++i) {
        const SPropValue &v = *item.Value(i);
        if (v.ulPropTag == PR_SUBJECT_W)
            TakeText(v, record.hSubject);
        else if (v.ulPropTag == PR_BODY_W)
            TakeText(v, record.hNotes);
        else if (v.ulPropTag == PR_IMPORTANCE)
            record.nImportance = ImportanceFromStore(v.Value.l);
        else if (v.ulPropTag == PR_ENTRYID) {
            CXWideBuffer hex;
            EntryIdToHex(v.Value.bin.lpb, v.Value.bin.cb, hex);
            MailHandle(record.hIdentifier).SetText(hex.Text());
        } else if (is(v, ulStart, PT_SYSTIME))
            TakeLocalText(v, record.hStartDate);
        else if (is(v, ulEnd, PT_SYSTIME))
            TakeLocalText(v, record.hEndDate);
        else if (is(v, ulDue, PT_SYSTIME))
            TakeLocalText(v, record.hDueDate);
        else if (is(v, ulReminderTime, PT_SYSTIME))
            TakeLocalText(v, record.hReminderTime);
        else if (is(v, ulRecurring, PT_BOOLEAN))
            record.dwRecurring = v.Value.b;
        else if (is(v, ulReminderSet, PT_BOOLEAN))
            record.dwReminderSet = v.Value.b;
        else if (is(v, ulStatus, PT_LONG))
            record.nStatus = StatusFromStore(v.Value.l);
        else if (is(v, ulKeywords, PT_MV_UNICODE)) {
            CXWideBuffer joined;
            JoinTexts(v, joined);
            MailHandle(record.hCategories).SetText(joined.Text());
        } else if (is(v, ulContacts, PT_MV_UNICODE)) {
            /* The names written as contact links come back as the task's contacts. */
            for (ULONG k = 0; k < v.Value.MVszW.cValues; ++k)
                MailArray(record.contacts).AppendText(v.Value.MVszW.lppszW[k] ? v.Value.MVszW.lppszW[k] : u"");
        }
    }
    if (!m_pSession)
        Logon();
    record.nContacts = MailArray(record.contacts).GetCount();
    return 1;
}

int CXMessagingSession::ReadCurrentTask(CXTaskRecord &record)
{
    CXSharedString entry;
    if (!m_tasks.Table().CurrentEntryId(entry))
        return 0;
    IMessage *pItem = m_tasks.Container().OpenMessage(BinaryOf(entry));
    if (!pItem)
        return 0;
    int nResult = ReadTask(pItem, record);
    pItem->Release();
    return nResult;
}

int CXMessagingSession::TaskFirst(CXTaskRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_tasks, nullptr, ITEM_FIRST, [&] { return ReadCurrentTask(record); });
}

int CXMessagingSession::TaskLast(CXTaskRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_tasks, nullptr, ITEM_LAST, [&] { return ReadCurrentTask(record); });
}

int CXMessagingSession::TaskNext(CXTaskRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_tasks, nullptr, ITEM_NEXT, [&] { return ReadCurrentTask(record); });
}

int CXMessagingSession::TaskPrevious(CXTaskRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_tasks, nullptr, ITEM_PREVIOUS, [&] { return ReadCurrentTask(record); });
}

int CXMessagingSession::TaskById(const WCHAR *pszText, CXTaskRecord &record)
{
    if (!m_tasks.Container().bHasFolder() && !m_tasks.Open(nullptr, nullptr))
        return 0;
    IMessage *pItem = OpenMessageByHex(pszText, m_tasks, nullptr, u"IPM.Task");
    if (!pItem)
        return 0;
    int nResult = ReadTask(pItem, record);
    pItem->Release();
    return nResult;
}

int CXMessagingSession::DeleteCurrentTask()
{
    if (!m_pSession)
        return 0;
    return DeleteCurrentItem(m_tasks, MESS_ERR_NO_CURRENT_APPOINTMENT);
}

int CXMessagingSession::WriteTask(CXTaskRecord &record)
{
    if (!m_pSession)
        return 0;
    IMessage *pItem = OpenCurrentItem(m_tasks, MESS_ERR_NO_CURRENT_APPOINTMENT);
    if (!pItem)
        return 0;
    CXMapiProp holder(pItem, m_pError);
    int nResult = WriteTaskRecord(record, holder, pItem) && holder.Save(KEEP_OPEN_READWRITE);
    pItem->Release();
    return nResult;
}

int CXMessagingSession::WriteTaskRecord(CXTaskRecord &record, CXMapiProp &holder, IMessage *pItem)
{
    /* The reminder that will default to the start is the start itself, checked with it. */
    if (!CheckDateTexts(m_pError, {SlotText(record.hStartDate), SlotText(record.hEndDate), SlotText(record.hDueDate),
                                   SlotText(record.hReminderTime)}))
        return 0;
    /* What a read gives now: a field that reads the same is left as the item holds it (see
     * FamilyItems.h).  When the item cannot be read, every field is written. */
    CXScratchRecord<CXTaskRecord> was({&CXTaskRecord::contacts, &CXTaskRecord::second, &CXTaskRecord::third},
                                      {&CXTaskRecord::hSubject, &CXTaskRecord::hStartDate, &CXTaskRecord::hEndDate,
                                       &CXTaskRecord::hDueDate, &CXTaskRecord::hCategories, &CXTaskRecord::hNotes,
                                       &CXTaskRecord::hReminderTime, &CXTaskRecord::hIdentifier});
    bool bKnown = pItem && ReadTask(pItem, was.rec);
    /* A store that fails the reading fails the write: written whole, the item would change
     * what the program did not. */
    if (!bKnown && m_pError->GetState() != ERROR_STATE_CLEAR)
        return 0;
    m_pError->Reset();
    CXTaskRecord &old = was.rec;
    auto sameDate = [&](void *CXTaskRecord::*pField) { return bKnown && SameDateText(record.*pField, old.*pField); };

    CXPropList props(holder);
    if (!HasClass(holder, u"IPM.Task"))
        props.Text(PR_MESSAGE_CLASS_W, u"IPM.Task");
    if (!bKnown || !SameText(record.hSubject, old.hSubject))
        props.Text(PR_SUBJECT_W, SlotText(record.hSubject));
    if (!sameDate(&CXTaskRecord::hStartDate))
        props.DateTextOrRemove(props.Named(40, PT_SYSTIME), SlotText(record.hStartDate));
    if (!sameDate(&CXTaskRecord::hEndDate))
        props.DateTextOrRemove(props.Named(41, PT_SYSTIME), SlotText(record.hEndDate));
    if (!sameDate(&CXTaskRecord::hDueDate))
        props.DateTextOrRemove(props.Named(42, PT_SYSTIME), SlotText(record.hDueDate));
    if (!bKnown || (record.dwRecurring & 0xFFFF) != (old.dwRecurring & 0xFFFF))
        props.Boolean(props.Named(25, PT_BOOLEAN), record.dwRecurring);
    /* Written even when there are none: an emptied list must not keep the old contacts; the
     * names a read gave, in their order, leave the links as they are. */
    if (!bKnown || !SameTexts(record.contacts, old.contacts))
        AddContactLinks(*this, props, MailArray(record.contacts));
    if (!bKnown || !SameText(record.hCategories, old.hCategories)) {
        std::vector<std::u16string> keywords;
        SplitLines(SlotText(record.hCategories), keywords);
        props.Texts(props.Named(30, PT_MV_UNICODE), keywords);
    }
    if (!bKnown || !SameText(record.hNotes, old.hNotes))
        props.Text(PR_BODY_W, SlotText(record.hNotes));
    /* A code that reads as the stored one (an absent importance reads as normal, a status the
     * store does not know as not started) leaves the stored one. */
    if (!bKnown || StatusToStore(record.nStatus) != StatusToStore(old.nStatus))
        props.Long(props.Named(43, PT_LONG), StatusToStore(record.nStatus));
    if (!bKnown || ImportanceToStore(record.nImportance) != ImportanceToStore(old.nImportance))
        props.Long(PR_IMPORTANCE, ImportanceToStore(record.nImportance));
    if (!bKnown || (record.dwReminderSet & 0xFFFF) != (old.dwReminderSet & 0xFFFF))
        props.Boolean(props.Named(34, PT_BOOLEAN), record.dwReminderSet);
    /* The reminder, when it changed, or when it is empty and the start it defaults to did. */
    if (!sameDate(&CXTaskRecord::hReminderTime) ||
        (SlotEmpty(record.hReminderTime) && !sameDate(&CXTaskRecord::hStartDate))) {
        if (SlotEmpty(record.hReminderTime))
            MailHandle(record.hReminderTime).SetText(SlotText(record.hStartDate));
        if (!sameDate(&CXTaskRecord::hReminderTime))
            props.DateTextOrRemove(props.Named(44, PT_SYSTIME), SlotText(record.hReminderTime));
    }
    return props.Write();
}
