/*
 * Distribution lists: the walk over the session's list view (the contacts folder's items of
 * class "IPM.DistList"), reading a list with its members expanded to display names, writing
 * the record back, and deleting the list at the cursor.
 *
 * Members are written in the form the reader takes them: a fixed 21-byte header, then the
 * member contact's entry identifier.  A read gives the members as display names (nested lists
 * expanded), which do not name contacts the way a write looks them up (by address): so the
 * names a read gave, written back unchanged, leave the stored members as they are, and a write
 * whose names do not all resolve to a contact writes no member and answers 0, rather than
 * keep only the names that resolved and lose the others.  An empty list is written empty.
 */
#include "FamilyItems.h"

#include "MessItemHelpers.h"

namespace {

/* The header before each member's entry identifier: four flag bytes, a 16-byte provider mark
 * of ours, one kind byte (a contact entry). */
const char kMemberHeader[21] = {0,   0,   0,   0,   'K', 'P', 'M', 'E', 'M', 'B', 'E',
                                'R', '-', 'L', 'I', 'S', 'T', 0,   0,   0,   4};

void ClearList(CXDistListRecord &record)
{
    record.dwEnd = 1;
    MailHandle(record.hDisplayName).Release();
    MailHandle(record.hNotes).Release();
    MailArray(record.members).ReleaseAll();
    record.nMembers = 0;
    MailHandle(record.hIdentifier).Release();
}

} // namespace

int CXMessagingSession::ReadList(IMessage *pItem, CXDistListRecord &record)
{
    CXMapiProp item(pItem, m_pError);
    bool bNameFailed = false;
    ULONG ulMembers = ResolveNamedProperty(item, 0, &bNameFailed);
    if (bNameFailed)
        return 0;
    /* The list's own identifier comes along so that a list holding itself is not entered. */
    SizedSPropTagArray(4, tags) = {4, {PR_DISPLAY_NAME_W, ulMembers, PR_BODY_W, PR_ENTRYID}};
    if (!item.GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE))
        return 0;
    const SPropValue *pSelf = FindTag(item, PR_ENTRYID);
    for (ULONG i = 0; i < item.Count(); ++i) {
        const SPropValue &v = *item.Value(i);
        if (v.ulPropTag == PR_BODY_W)
            TakeText(v, record.hNotes);
        else if (v.ulPropTag == PR_DISPLAY_NAME_W)
            TakeText(v, record.hDisplayName);
        else if (ulMembers != MAPI_UNRESOLVED_TAG && PROP_ID(v.ulPropTag) == PROP_ID(ulMembers) &&
                 !ExpandListMembers(v, MailArray(record.members), &record.nMembers,
                                    pSelf ? &pSelf->Value.bin : nullptr))
            return 0;
    }
    record.dwEnd = 0;
    return 1;
}

int CXMessagingSession::ReadCurrentList(CXDistListRecord &record)
{
    CXSharedString entry;
    m_lists.Table().CurrentEntryId(entry);
    ClearList(record);
    IMessage *pItem = m_lists.Container().OpenMessage(BinaryOf(entry));
    if (!pItem)
        return 0;
    int nResult = ReadList(pItem, record);
    CXMapiProp item(pItem, m_pError);
    CXWideBuffer hex;
    if (ObjectEntryIdHex(item, hex))
        MailHandle(record.hIdentifier).SetText(hex.Text());
    pItem->Release();
    return nResult;
}

int CXMessagingSession::ListFirst(CXDistListRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_lists, u"IPM.DistList", ITEM_FIRST, [&] { return ReadCurrentList(record); });
}

int CXMessagingSession::ListLast(CXDistListRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_lists, u"IPM.DistList", ITEM_LAST, [&] { return ReadCurrentList(record); });
}

int CXMessagingSession::ListNext(CXDistListRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_lists, u"IPM.DistList", ITEM_NEXT, [&] { return ReadCurrentList(record); });
}

int CXMessagingSession::ListPrevious(CXDistListRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_lists, u"IPM.DistList", ITEM_PREVIOUS, [&] { return ReadCurrentList(record); });
}

int CXMessagingSession::ListById(const WCHAR *pszText, CXDistListRecord &record)
{
    if (!m_lists.Container().bHasFolder() && !m_lists.Open(u"IPM.DistList", nullptr))
        return 0;
    IMessage *pItem = OpenMessageByHex(pszText, m_lists, nullptr, u"IPM.DistList");
    if (!pItem)
        return 0;
    ClearList(record);
    int nResult = ReadList(pItem, record);
    pItem->Release();
    return nResult;
}

int CXMessagingSession::WriteList(CXDistListRecord &record)
{
    IMessage *pItem = OpenCurrentItem(m_lists, MESS_ERR_NO_CURRENT_LIST);
    if (!pItem)
        return 0;
    CXMapiProp holder(pItem, m_pError);
    int nResult = WriteListRecord(record, holder) && holder.Save(KEEP_OPEN_READWRITE);
    pItem->Release();
    return nResult;
}

int CXMessagingSession::WriteListRecord(CXDistListRecord &record, CXMapiProp &holder)
{
    /* The name and notes a read gives now are left as the item holds them (with the subject,
     * file-as and list name another program wrote beside the display name); see FamilyItems.h. */
    CXScratchRecord<CXDistListRecord> was({&CXDistListRecord::members},
                                          {&CXDistListRecord::hDisplayName, &CXDistListRecord::hNotes,
                                           &CXDistListRecord::hIdentifier});
    bool bKnown = false;
    {
        CXMapiProp item(holder.Object(), m_pError);
        SizedSPropTagArray(2, tags) = {2, {PR_DISPLAY_NAME_W, PR_BODY_W}};
        if (item.GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE)) {
            bKnown = true;
            for (ULONG i = 0; i < item.Count(); ++i) {
                const SPropValue &v = *item.Value(i);
                if (v.ulPropTag == PR_BODY_W)
                    TakeText(v, was.rec.hNotes);
                else if (v.ulPropTag == PR_DISPLAY_NAME_W)
                    TakeText(v, was.rec.hDisplayName);
            }
        } else if (m_pError->GetState() != ERROR_STATE_CLEAR) {
            return 0;
        }
        m_pError->Reset();
    }
    CXPropList props(holder);
    const WCHAR *pszName = SlotText(record.hDisplayName);
    if (!HasClass(holder, u"IPM.DistList"))
        props.Text(PR_MESSAGE_CLASS_W, u"IPM.DistList");
    if (!bKnown || !SameText(record.hDisplayName, was.rec.hDisplayName)) {
        props.Text(PR_DISPLAY_NAME_W, pszName);
        props.Text(props.Named(13, PT_UNICODE), pszName);
        props.Text(props.Named(20, PT_UNICODE), pszName);
        props.Text(PR_SUBJECT_W, pszName);
    }
    if (!bKnown || !SameText(record.hNotes, was.rec.hNotes))
        props.Text(PR_BODY_W, SlotText(record.hNotes));
    if (!props.Write())
        return 0;
    return WriteListMembers(holder, MailArray(record.members));
}

bool CXMessagingSession::ListMembersUnchanged(CXMapiProp &holder, CXStringHandleArray &members)
{
    CXMapiProp item(holder.Object(), m_pError);
    ULONG ulMembers = ResolveNamedProperty(item, 0);
    if (ulMembers == MAPI_UNRESOLVED_TAG)
        return false;
    SizedSPropTagArray(2, tags) = {2, {ulMembers, PR_ENTRYID}};
    if (!item.GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE))
        return false;
    const SPropValue *pStored = item.Value(0);
    const SPropValue *pSelf = FindTag(item, PR_ENTRYID);
    CXStringHandleArray names;
    int nNames = 0;
    /* A list that holds no members property reads as empty. */
    bool bAbsent = pStored && PROP_TYPE(pStored->ulPropTag) == PT_ERROR && pStored->Value.err == MAPI_E_NOT_FOUND;
    if (!bAbsent && (!pStored || PROP_TYPE(pStored->ulPropTag) != PT_MV_BINARY ||
                     !ExpandListMembers(*pStored, names, &nNames, pSelf ? &pSelf->Value.bin : nullptr)))
        return false;
    if (names.GetCount() != members.GetCount())
        return false;
    for (int i = 0; i < names.GetCount(); ++i) {
        const WCHAR *pszStored = names.GetData()[i].pszGet(), *pszGiven = members.GetData()[i].pszGet();
        if (std::u16string(pszStored ? pszStored : u"") != std::u16string(pszGiven ? pszGiven : u""))
            return false;
    }
    return true;
}

int CXMessagingSession::WriteListMembers(CXMapiProp &holder, CXStringHandleArray &members)
{
    /* What the comparison met on the way (a member it could not open) is no failure of the
     * write: the write's own steps raise theirs. */
    bool bUnchanged = ListMembersUnchanged(holder, members);
    m_pError->Reset();
    if (bUnchanged)
        return 1;
    std::vector<std::string> values;
    int nResult = 1;
    for (int i = 0; i < members.GetCount(); ++i) {
        const WCHAR *pszName = members.GetData()[i].pszGet();
        CXWideBuffer displayName, address;
        CXSharedString entry;
        if (!ResolveContactName(pszName ? pszName : u"", displayName, address, entry)) {
            nResult = 0;
            if (!m_pSession)
                Logon();
            continue;
        }
        std::string value(kMemberHeader, sizeof kMemberHeader);
        value.append(reinterpret_cast<const char *>(entry.pbGet()), entry.cbLength());
        values.push_back(value);
    }
    /* A name that names no contact leaves the stored members as they are: writing only those
     * that resolved would lose the others.  A list the program emptied is written empty. */
    if (!nResult) {
        if (m_pError->GetState() == ERROR_STATE_CLEAR)
            MapiCheckRaise(m_pError, MAPI_E_NOT_FOUND, 0, nullptr, nullptr);
        return 0;
    }
    CXPropList props(holder);
    props.BinaryItems(props.Named(0, PT_MV_BINARY), values);
    return props.Write();
}

int CXMessagingSession::DeleteCurrentList() { return DeleteCurrentItem(m_lists, MESS_ERR_NO_CURRENT_LIST); }
