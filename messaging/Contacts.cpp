/*
 * Contacts: the walk over the session's contact view and its search, reading a contact into
 * the machine's contact record, writing the record back (with the derived texts: subject,
 * display name, file-as, postal addresses, and the three e-mail slots kept consistent), and
 * deleting the contact at the cursor.  The lookup of a name among the contacts and the contact
 * link blob serve the list, appointment and task writers.
 *
 * The e-mail slots' bookkeeping pair (0x8029 and 0x8028) is written once, as the bit set and
 * the index list of the filled slots, so a store reading them sees which slots hold addresses.
 */
#include "FamilyItems.h"

#include "MessItemHelpers.h"

#include <cstdint>
#include <cstring>

namespace {

/* A text field of the record and its plain tag. */
struct STContactText {
    // A pointer to member, so one loop can reach the same field in whichever record it is given.
    // The field itself is a bare void pointer that owns its text, which is why the code handles it
    // through MailHandle.
    void *CXContactRecord::*pField;
    ULONG ulTag;
};

// ResetContact and ReadContact both run over this table, so a field added here is cleared and read
// without further code. Writing is not driven by it: WriteContactRecord names its fields by hand,
// both in the scratch record and in the calls that write them, so a new field has to be added
// there as well.
const STContactText kPlainTexts[] = {
    {&CXContactRecord::hSurname, PR_SURNAME_W},
    {&CXContactRecord::hGivenName, PR_GIVEN_NAME_W},
    {&CXContactRecord::hMiddleName, PR_MIDDLE_NAME_W},
    {&CXContactRecord::hTitle, PR_DISPLAY_NAME_PREFIX_W},
    {&CXContactRecord::hNotes, PR_BODY_W},
    {&CXContactRecord::hHomeStreet, PR_HOME_ADDRESS_STREET_W},
    {&CXContactRecord::hHomeCity, PR_HOME_ADDRESS_CITY_W},
    {&CXContactRecord::hHomePostalCode, PR_HOME_ADDRESS_POSTAL_CODE_W},
    {&CXContactRecord::hHomeState, PR_HOME_ADDRESS_STATE_OR_PROVINCE_W},
    {&CXContactRecord::hHomeCountry, PR_HOME_ADDRESS_COUNTRY_W},
    {&CXContactRecord::hHomeTelephone, PR_HOME_TELEPHONE_NUMBER_W},
    {&CXContactRecord::hHomeFax, PR_HOME_FAX_NUMBER_W},
    {&CXContactRecord::hMobileTelephone, PR_MOBILE_TELEPHONE_NUMBER_W},
    {&CXContactRecord::hCompany, PR_COMPANY_NAME_W},
    {&CXContactRecord::hProfession, PR_PROFESSION_W},
    {&CXContactRecord::hDepartment, PR_DEPARTMENT_NAME_W},
    {&CXContactRecord::hBusinessTelephone, PR_BUSINESS_TELEPHONE_NUMBER_W},
    {&CXContactRecord::hBusinessFax, PR_BUSINESS_FAX_NUMBER_W},
    {&CXContactRecord::hBusiness2Telephone, PR_BUSINESS2_TELEPHONE_NUMBER_W},
    {&CXContactRecord::hPager, PR_PAGER_TELEPHONE_NUMBER_W},
    {&CXContactRecord::hWebPage, PR_BUSINESS_HOME_PAGE_W},
};

/* The business address fields and their named rows, in the record's order. */
struct STContactNamed {
    void *CXContactRecord::*pField;
    // The number handed to ResolveNamedProperty. ReadContact resolves 45 to 49 into an array and
    // finds the tag at nRow - 45, so row 48 is element 3; a row outside that range would index
    // past the array.
    int nRow;
};
// Postal code (48) stands before state (47) here. The order does not matter to the reader, which
// goes by the row number and not by the position in the table.
const STContactNamed kBusinessTexts[] = {
    {&CXContactRecord::hBusinessStreet, 45},     {&CXContactRecord::hBusinessCity, 46},
    {&CXContactRecord::hBusinessPostalCode, 48}, {&CXContactRecord::hBusinessState, 47},
    {&CXContactRecord::hBusinessCountry, 49},
};

/* The home address fields in the order of their tags' comparison. */
void *CXContactRecord::*const kHomeFields[] = {&CXContactRecord::hHomeStreet, &CXContactRecord::hHomeCity,
                                               &CXContactRecord::hHomePostalCode, &CXContactRecord::hHomeState,
                                               &CXContactRecord::hHomeCountry};
// Runs parallel to kHomeFields: AddressChanged and the writer pair the two by index, so an entry
// moved in one has to move in the other.
const ULONG kHomeTags[] = {PR_HOME_ADDRESS_STREET_W, PR_HOME_ADDRESS_CITY_W, PR_HOME_ADDRESS_POSTAL_CODE_W,
                           PR_HOME_ADDRESS_STATE_OR_PROVINCE_W, PR_HOME_ADDRESS_COUNTRY_W};

/* The e-mail slots: address, address type, display name, entry identifier rows. */
const int kEmailRows[3][4] = {{2, 8, 5, 15}, {3, 9, 6, 16}, {4, 10, 7, 17}};

// Leaves the record empty and marked as ended. ReadContact calls it only once an item has been
// read and accepted, then sets dwEnd back to 0, so a read that fails before that leaves the
// earlier texts in place.
void ResetContact(CXContactRecord &record)
{
    record.dwEnd = 1;
    for (const STContactText &t : kPlainTexts)
        MailHandle(record.*t.pField).Release();
    for (const STContactNamed &t : kBusinessTexts)
        MailHandle(record.*t.pField).Release();
    MailHandle(record.hBirthday).Release();
    MailHandle(record.hAnniversary).Release();
    MailArray(record.emails).ReleaseAll();
    // The count is kept beside the array and has to be cleared with it, since ReadContact goes on
    // counting from the value it finds.
    record.nEmails = 0;
    record.dwPrivate = 0;
    MailHandle(record.hIdentifier).Release();
    std::memset(&record.created, 0, sizeof(record.created));
    std::memset(&record.modified, 0, sizeof(record.modified));
}

/* The non-empty parts joined by the separator. */
std::u16string JoinParts(std::initializer_list<const WCHAR *> parts, const char16_t *pszSeparator)
{
    std::u16string out;
    for (const WCHAR *psz : parts) {
        // Null and empty parts are dropped together with their separator, so the parts "A", null
        // and "C" joined by a space give "A C" with a single space.
        if (!psz || !psz[0])
            continue;
        if (!out.empty())
            out += pszSeparator;
        out += psz;
    }
    return out;
}

/* "Surname, Given Middle": the comma only when a given or middle name follows the surname. */
std::u16string FileAs(CXContactRecord &r)
{
    // With surname S, given name G and middle name M the result is "S, G M"; without a surname it
    // is "G M", and with the surname alone it is "S".
    std::u16string rest = JoinParts({SlotText(r.hGivenName), SlotText(r.hMiddleName)}, u" ");
    std::u16string surname = SlotText(r.hSurname);
    if (surname.empty())
        return rest;
    return rest.empty() ? surname : surname + u", " + rest;
}

// The street goes on its own line above postal code, city and state, which are set two spaces
// apart: "1 Main Road", "12345", "Town" and "ST" give "1 Main Road", a line break, then "12345
// Town  ST". Without a street there is no leading line break. The country is not part of the text.
std::u16string PostalAddress(const WCHAR *pszStreet, const WCHAR *pszPostalCode, const WCHAR *pszCity,
                             const WCHAR *pszState)
{
    std::u16string place = JoinParts({pszPostalCode, pszCity, pszState}, u"  ");
    return JoinParts({pszStreet, place.c_str()}, u"\r\n");
}

/* Whether the stored texts differ from the record's (a missing value counts as empty). */
bool AddressChanged(CXMapiProp &stored, bool bReadOk, const ULONG *pTags, void *CXContactRecord::*const *pFields,
                    CXContactRecord &record)
{
    // With nothing to compare against, the address counts as changed, so a failed read leads to a
    // full write of the block and not to a skipped one.
    if (!bReadOk)
        return true;
    for (int i = 0; i < 5; ++i) {
        // A tag that did not resolve is treated as an empty stored text, so only a field with text
        // in the record then counts as different.
        const SPropValue *p = pTags[i] == MAPI_UNRESOLVED_TAG ? nullptr : FindTag(stored, pTags[i]);
        std::u16string before = p && p->Value.lpszW ? p->Value.lpszW : u"";
        if (before != SlotText(record.*pFields[i]))
            return true;
    }
    return false;
}

} // namespace

/* ---- Reading ------------------------------------------------------------------------------- */

int CXMessagingSession::ReadContact(IMessage *pItem, CXContactRecord &record)
{
    CXMapiProp item(pItem, m_pError);
    ULONG aulNamed[3], aulBusiness[5];
    // Set when resolving a name fails, which ends the read. A name that merely stays unresolved
    // does not end it; the comparisons below test for MAPI_UNRESOLVED_TAG instead.
    bool bNameFailed = false;
    for (int i = 0; i < 3; ++i)
        aulNamed[i] = ResolveNamedProperty(item, 2 + i, &bNameFailed);
    for (int i = 0; i < 5; ++i)
        aulBusiness[i] = ResolveNamedProperty(item, 45 + i, &bNameFailed);
    ULONG ulPrivate = ResolveNamedProperty(item, 14, &bNameFailed);
    if (bNameFailed)
        return 0;
    /* The message class comes with the rest so that the view's class filter can be applied. */
    SizedSPropTagArray(40, tags) = {
        40,
        {PR_SURNAME_W,
         PR_GIVEN_NAME_W,
         PR_MIDDLE_NAME_W,
         aulNamed[0],
         aulNamed[1],
         aulNamed[2],
         PR_DISPLAY_NAME_PREFIX_W,
         PR_BIRTHDAY,
         PR_WEDDING_ANNIVERSARY,
         PR_BODY_W,
         PR_HOME_ADDRESS_STREET_W,
         PR_HOME_ADDRESS_CITY_W,
         PR_HOME_ADDRESS_POSTAL_CODE_W,
         PR_HOME_ADDRESS_STATE_OR_PROVINCE_W,
         PR_HOME_ADDRESS_COUNTRY_W,
         PR_PRIMARY_TELEPHONE_NUMBER_W,
         PR_HOME_TELEPHONE_NUMBER_W,
         PR_PRIMARY_FAX_NUMBER_W,
         PR_HOME_FAX_NUMBER_W,
         PR_MOBILE_TELEPHONE_NUMBER_W,
         PR_COMPANY_NAME_W,
         PR_BUSINESS_TELEPHONE_NUMBER_W,
         PR_BUSINESS_FAX_NUMBER_W,
         PR_BUSINESS_HOME_PAGE_W,
         aulBusiness[0],
         aulBusiness[1],
         aulBusiness[2],
         aulBusiness[3],
         aulBusiness[4],
         PR_BUSINESS2_TELEPHONE_NUMBER_W,
         PR_PAGER_TELEPHONE_NUMBER_W,
         PR_DEPARTMENT_NAME_W,
         PR_PROFESSION_W,
         PR_CONTACT_EMAIL_ADDRESSES,
         PR_COMPANY_MAIN_PHONE_NUMBER_W,
         PR_OTHER_ADDRESS_STREET_W,
         ulPrivate,
         PR_CREATION_TIME,
         PR_LAST_MODIFICATION_TIME,
         PR_MESSAGE_CLASS_W}};
    if (!item.GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE))
        return 0;
    // Done before the record is touched, so an item the view does not admit leaves the caller's
    // record as it was.
    if (!PassesViewFilter(m_contacts, item))
        return 0;
    ResetContact(record);
    record.dwEnd = 0;
    CXStringHandleArray &emails = MailArray(record.emails);
    // Values are recognised by their tag and not by their position. A property the item lacks
    // comes back with type PT_ERROR and is skipped, which leaves its field empty from the reset.
    for (ULONG i = 0; i < item.Count(); ++i) {
        const SPropValue &v = *item.Value(i);
        ULONG ulTag = v.ulPropTag;
        if (PROP_TYPE(ulTag) == PT_ERROR)
            continue;
        bool bEmail = ulTag == PR_EMAIL_ADDRESS_W;
        // The type is part of the comparison, so a value stored under the same identifier with
        // another type is not taken for a text.
        for (ULONG ulNamed : aulNamed)
            bEmail = bEmail || (ulNamed != MAPI_UNRESOLVED_TAG && ulTag == (ulNamed | PT_UNICODE));
        if (bEmail) {
            // Empty slots are passed over, so the list is packed: addresses in the first and third
            // slot become entries 0 and 1, and the slot they came from is no longer known. The
            // count rises only after a successful append, which keeps it in step with the array.
            if (v.Value.lpszW && v.Value.lpszW[0] && emails.AppendText(v.Value.lpszW))
                ++record.nEmails;
            continue;
        }
        for (const STContactText &t : kPlainTexts)
            if (ulTag == t.ulTag)
                TakeText(v, record.*t.pField);
        for (const STContactNamed &t : kBusinessTexts) {
            ULONG ulNamed = aulBusiness[t.nRow - 45];
            if (ulNamed != MAPI_UNRESOLVED_TAG && ulTag == (ulNamed | PT_UNICODE))
                TakeText(v, record.*t.pField);
        }
        if (ulTag == PR_BIRTHDAY || ulTag == PR_WEDDING_ANNIVERSARY) {
            CXWideBuffer text;
            if (FileTimeToLocalText(v.Value.ft, text)) {
                // Only the first eight characters, the date, are kept; the time of day that
                // follows is dropped. The text must be at least that long.
                std::u16string date(text.Text(), 8);
                MailHandle(ulTag == PR_BIRTHDAY ? record.hBirthday : record.hAnniversary).SetText(date.c_str());
            }
        } else if (ulTag == PR_CREATION_TIME) {
            TakeLocalDateTime(v, record.created);
        } else if (ulTag == PR_LAST_MODIFICATION_TIME) {
            TakeLocalDateTime(v, record.modified);
        } else if (ulTag == PR_ENTRYID) {
            CXWideBuffer hex;
            EntryIdToHex(v.Value.bin.lpb, v.Value.bin.cb, hex);
            MailHandle(record.hIdentifier).SetText(hex.Text());
        } else if (ulPrivate != MAPI_UNRESOLVED_TAG && ulTag == (ulPrivate | PT_BOOLEAN)) {
            // The MAPI Boolean is a 16-bit value, which is why WriteContactRecord compares only
            // the low 16 bits of this field.
            record.dwPrivate = v.Value.b;
        }
    }
    return 1;
}

/* ---- Walking and searching ------------------------------------------------------------------- */

/* The contact at the cursor, opened by its row's entry identifier through the contact folder. */
int CXMessagingSession::ContactRowStep(CXContactRecord &record)
{
    // Logs on at the first use, so a caller can start walking without a separate logon.
    if (!m_pSession && !Logon())
        return 0;
    CXSharedString entry;
    // The identifier is needed twice: to open the message, and after the read to fill hIdentifier.
    if (!m_contacts.Table().CurrentEntryId(entry))
        return 0;
    IMessage *pItem = m_contacts.Container().OpenMessage(BinaryOf(entry));
    if (!pItem)
        return 0;
    int nResult = ReadContact(pItem, record);
    pItem->Release();
    // ReadContact has cleared hIdentifier and its property list does not ask for PR_ENTRYID, so
    // the identifier is filled in from the row.
    if (nResult) {
        CXWideBuffer hex;
        EntryIdToHex(entry.pbGet(), entry.cbLength(), hex);
        MailHandle(record.hIdentifier).SetText(hex.Text());
    }
    return nResult;
}

// The four walking methods share one scheme. The record is first marked as ended, and only a
// successful ReadContact, reached through the ContactRowStep callback, takes the mark off. A
// caller can therefore test dwEnd after a move that found nothing.
int CXMessagingSession::ContactFirst(CXContactRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_contacts, u"IPM.Contact", ITEM_FIRST, [&] { return ContactRowStep(record); });
}

int CXMessagingSession::ContactLast(CXContactRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_contacts, u"IPM.Contact", ITEM_LAST, [&] { return ContactRowStep(record); });
}

int CXMessagingSession::ContactNext(CXContactRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_contacts, u"IPM.Contact", ITEM_NEXT, [&] { return ContactRowStep(record); });
}

int CXMessagingSession::ContactPrevious(CXContactRecord &record)
{
    record.dwEnd = 1;
    return MoveAndRead(m_contacts, u"IPM.Contact", ITEM_PREVIOUS, [&] { return ContactRowStep(record); });
}

// Builds a restriction of one or two text terms, opens the contact view with it and reads from the
// first row on. FL_LOOSE is given without a substring or prefix flag, so a term asks for the whole
// value and not for a part of it, with loose matching such as ignoring case.
int CXMessagingSession::ContactSearch(const WCHAR *pszText1, DWORD dwField1, const WCHAR *pszText2, DWORD dwField2,
                                      CXContactRecord &record)
{
    record.dwEnd = 1;
    auto tagOf = [&](DWORD dwField) -> ULONG {
        switch (dwField) {
        case 1:
            return PR_SURNAME_W;
        case 3:
            return PR_COMPANY_NAME_W;
        case 4:
            return PR_GIVEN_NAME_W;
        default:
            if (dwField == 2 && !m_pSession)
                Logon();
            return 0;
        }
    };
    // The restriction holds pointers into both arrays, so they live in the method's scope and not
    // inside the lambda that fills them; they must outlast the call to Open.
    SPropValue values[2] = {};
    SRestriction entries[2] = {};
    ULONG n = 0;
    auto add = [&](const WCHAR *pszText, DWORD dwField) {
        ULONG ulTag = tagOf(dwField);
        values[n].ulPropTag = ulTag;
        values[n].Value.lpszW = const_cast<WCHAR *>(pszText);
        entries[n].rt = RES_CONTENT;
        entries[n].res.resContent.ulFuzzyLevel = FL_LOOSE;
        entries[n].res.resContent.ulPropTag = ulTag;
        entries[n].res.resContent.lpProp = &values[n];
        // Terms are packed from the front: when only the second text is given, it lands in
        // entries[0], which is what the choice of the restriction below relies on.
        ++n;
    };
    if (pszText1)
        add(pszText1, dwField1);
    // The second text is left out when null or empty, while the first is left out only when null.
    if (pszText2 && pszText2[0])
        add(pszText2, dwField2);
    SRestriction both{};
    both.rt = RES_AND;
    both.res.resAnd.cRes = 2;
    both.res.resAnd.lpRes = entries;
    // Two terms go under the AND node, a single one is passed on its own, and with none the null
    // pointer opens the view without a restriction.
    SRestriction *pRestriction = n == 2 ? &both : n == 1 ? &entries[0] : nullptr;
    if (!m_contacts.Open(u"IPM.Contact", pRestriction))
        return 0;
    // The view has just been opened with its own restriction, so the walk begins here by hand
    // instead of through MoveAndRead, which the other moves use.
    m_contacts.Table().First();
    return WalkItems(m_contacts, 1, [&] { return ContactRowStep(record); });
}

int CXMessagingSession::ContactById(const WCHAR *pszText, CXContactRecord &record)
{
    // The view is opened only when it has no folder yet, so a lookup by identifier does not
    // replace a view that is already open.
    if (!m_contacts.Container().bHasFolder() && !m_contacts.Open(u"IPM.Contact", nullptr))
        return 0;
    IMessage *pItem = OpenMessageByHex(pszText, m_contacts, nullptr, u"IPM.Contact");
    if (!pItem)
        return 0;
    // This goes through the same ReadContact as the walk, so the view's class filter applies to an
    // item opened by identifier too.
    int nResult = ReadContact(pItem, record);
    pItem->Release();
    return nResult;
}

int CXMessagingSession::DeleteCurrentContact() { return DeleteCurrentItem(m_contacts, MESS_ERR_NO_CURRENT_CONTACT); }

/* ---- Writing ----------------------------------------------------------------------------------- */

int CXMessagingSession::WriteContact(CXContactRecord &record)
{
    IMessage *pItem = OpenCurrentItem(m_contacts, MESS_ERR_NO_CURRENT_CONTACT);
    if (!pItem)
        return 0;
    CXMapiProp holder(pItem, m_pError);
    // The save runs only when every property was written, so a failed write is not committed.
    // KEEP_OPEN_READWRITE leaves the object usable afterwards, which the query for its entry
    // identifier needs.
    int nResult = WriteContactRecord(record, holder, pItem) && holder.Save(KEEP_OPEN_READWRITE);
    if (nResult) {
        CXWideBuffer hex;
        // A missing identifier does not undo the success: the contact is saved by then, and the
        // record keeps the identifier it had.
        if (ObjectEntryIdHex(holder, hex))
            MailHandle(record.hIdentifier).SetText(hex.Text());
    }
    pItem->Release();
    return nResult;
}

// Writes the record's changes to holder but does not save; that is left to the caller, as
// WriteContact does. The checks come first, then a read of the item as it stands, then the
// comparison field by field. With a null pItem there is nothing to compare with, and all fields
// are written.
int CXMessagingSession::WriteContactRecord(CXContactRecord &record, CXMapiProp &holder, IMessage *pItem)
{
    CXStringHandleArray &emails = MailArray(record.emails);
    int nAddresses = emails.GetCount();
    // An item has three address slots, so a fourth address fails the whole write before anything
    // is changed, instead of being dropped silently.
    if (nAddresses > 3) {
        m_pError->SetError(&gstComponentDesc, MESS_ERR_TOO_MANY_ADDRESSES);
        return 0;
    }
    // Both dates are checked before the first property is set, so a bad date cannot leave a
    // half-written item behind.
    if (!CheckDateTexts(m_pError, {SlotText(record.hBirthday), SlotText(record.hAnniversary)}))
        return 0;

    /* What a read gives now: a field that reads the same is left as the item holds it.  When
     * the item cannot be read, every field counts as changed and is written. */
    CXScratchRecord<CXContactRecord> was({&CXContactRecord::emails},
                                         {&CXContactRecord::hSurname, &CXContactRecord::hGivenName,
                                          &CXContactRecord::hMiddleName, &CXContactRecord::hTitle,
                                          &CXContactRecord::hBirthday, &CXContactRecord::hAnniversary,
                                          &CXContactRecord::hNotes, &CXContactRecord::hHomeStreet,
                                          &CXContactRecord::hHomeCity, &CXContactRecord::hHomePostalCode,
                                          &CXContactRecord::hHomeState, &CXContactRecord::hHomeCountry,
                                          &CXContactRecord::hHomeTelephone, &CXContactRecord::hHomeFax,
                                          &CXContactRecord::hMobileTelephone, &CXContactRecord::hCompany,
                                          &CXContactRecord::hProfession, &CXContactRecord::hDepartment,
                                          &CXContactRecord::hBusinessStreet, &CXContactRecord::hBusinessCity,
                                          &CXContactRecord::hBusinessPostalCode, &CXContactRecord::hBusinessState,
                                          &CXContactRecord::hBusinessCountry, &CXContactRecord::hBusinessTelephone,
                                          &CXContactRecord::hBusinessFax, &CXContactRecord::hBusiness2Telephone,
                                          &CXContactRecord::hPager, &CXContactRecord::hWebPage,
                                          &CXContactRecord::hIdentifier});
    bool bKnown = pItem && ReadContact(pItem, was.rec);
    /* A store that fails the reading fails the write: written whole, the item would change
     * what the program did not. */
    if (!bKnown && m_pError->GetState() != ERROR_STATE_CLEAR)
        return 0;
    // Clears whatever the trial read left in the error object, so that an error seen after this
    // point belongs to the write.
    m_pError->Reset();
    CXContactRecord &old = was.rec;
    // False for every field when the item could not be read, which makes each test below fall on
    // the side of writing.
    auto same = [&](void *CXContactRecord::*pField) { return bKnown && SameText(record.*pField, old.*pField); };

    // The single calls on props are not checked; the result of Write at the end stands for all of
    // them.
    CXPropList props(holder);
    // Set only when the class is not already a contact's, so an item that has one keeps its class
    // string.
    if (!HasClass(holder, u"IPM.Contact"))
        props.Text(PR_MESSAGE_CLASS_W, u"IPM.Contact");

    /* The e-mail slots, when the addresses are not those a read gives: an address fills its
     * slot; the others are emptied.  A slot that keeps its address keeps its address type,
     * display name and entry identifier. */
    if (!bKnown || !SameTexts(record.emails, old.emails)) {
        // The addresses are read again slot by slot, because the list from ReadContact is packed
        // and does not tell which slot an address came from. With slots one and three filled and a
        // third address added to the list, the old third-slot address moves to slot two and must
        // be written there.
        std::u16string storedAddress[3];
        {
            // No error object is passed: if this read fails, the stored addresses stay empty, and
            // every address that is not empty is then written as new.
            CXMapiProp stored(holder.Object(), nullptr);
            SizedSPropTagArray(3, slotTags) = {3, {props.Named(2, PT_UNICODE), props.Named(3, PT_UNICODE),
                                                   props.Named(4, PT_UNICODE)}};
            if (stored.GetProps(reinterpret_cast<SPropTagArray *>(&slotTags), FALSE))
                for (int k = 0; k < 3; ++k) {
                    const SPropValue *p = slotTags.aulPropTag[k] == MAPI_UNRESOLVED_TAG
                                              ? nullptr
                                              : FindTag(stored, slotTags.aulPropTag[k]);
                    if (p && p->Value.lpszW)
                        storedAddress[k] = p->Value.lpszW;
                }
        }
        LONG lFilledBits = 0;
        std::vector<LONG> filled;
        for (int k = 0; k < 3; ++k) {
            const int *pRows = kEmailRows[k];
            if (k < nAddresses) {
                const WCHAR *pszAddress = MailArrayText(record.emails, k);
                // Noted before the test for an unchanged address, because a slot that is kept
                // still counts as filled. Two addresses give bits 1 | 2 = 3 and the list 0, 1.
                lFilledBits |= 1 << k;
                filled.push_back(k);
                if (bKnown && storedAddress[k] == pszAddress)
                    continue;
                // A new address has no separate display name in the record, so the address itself
                // is used for it.
                props.Text(props.Named(pRows[0], PT_UNICODE), pszAddress);
                props.Text(props.Named(pRows[1], PT_UNICODE), u"SMTP");
                props.Text(props.Named(pRows[2], PT_UNICODE), pszAddress);
            } else {
                props.Text(props.Named(pRows[0], PT_UNICODE), u"");
                props.Text(props.Named(pRows[1], PT_UNICODE), u"");
                props.Text(props.Named(pRows[2], PT_UNICODE), u"");
                props.Remove(props.Named(pRows[3], PT_BINARY));
            }
        }
        // Bits and list must describe the same slots. With no addresses the bits are written as 0
        // and the list property is removed instead of being written without values.
        props.Long(props.Named(11, PT_LONG), lFilledBits);
        ULONG ulSlotList = props.Named(12, PT_MV_LONG);
        if (filled.empty()) {
            props.Remove(ulSlotList);
        } else {
            props.Longs(ulSlotList, filled);
        }
        props.Text(PR_ADDRTYPE_W, u"SMTP");
    }

    /* Whether either postal address changed, against what the item holds now. */
    ULONG aulBusiness[5], ulBusinessAddress = props.Named(50, PT_UNICODE), ulHomeAddress = props.Named(51, PT_UNICODE);
    for (int i = 0; i < 5; ++i)
        aulBusiness[i] = props.Named(45 + i, PT_UNICODE);
    /* The business rows in the record's comparison order: street, city, postal code, state,
     * country. */
    const ULONG aulBusinessOrder[5] = {aulBusiness[0], aulBusiness[1], aulBusiness[3], aulBusiness[2], aulBusiness[4]};
    void *CXContactRecord::*const businessFields[5] = {
        &CXContactRecord::hBusinessStreet, &CXContactRecord::hBusinessCity, &CXContactRecord::hBusinessPostalCode,
        &CXContactRecord::hBusinessState, &CXContactRecord::hBusinessCountry};
    // The addresses are compared with a fresh read from holder and not with the scratch record, so
    // the comparison also works when no pItem was given. If this read fails, both addresses count
    // as changed.
    CXMapiProp stored(holder.Object(), m_pError);
    SizedSPropTagArray(12, addressTags) = {12,
                                           {kHomeTags[0], kHomeTags[1], kHomeTags[2], kHomeTags[3], kHomeTags[4],
                                            aulBusiness[0], aulBusiness[1], aulBusiness[2], aulBusiness[3],
                                            aulBusiness[4], ulBusinessAddress, ulHomeAddress}};
    bool bRead = stored.GetProps(reinterpret_cast<SPropTagArray *>(&addressTags), FALSE) != 0;
    bool bHomeChanged = AddressChanged(stored, bRead, kHomeTags, kHomeFields, record);
    bool bBusinessChanged = AddressChanged(stored, bRead, aulBusinessOrder, businessFields, record);

    /* The name parts, and the texts made of them when any part changed: the subject, display
     * name and file-as another program wrote stay while the names they come from do. */
    bool bNamesSame = same(&CXContactRecord::hSurname) && same(&CXContactRecord::hGivenName) &&
                      same(&CXContactRecord::hMiddleName) && same(&CXContactRecord::hTitle);
    if (!same(&CXContactRecord::hSurname))
        props.Text(PR_SURNAME_W, SlotText(record.hSurname));
    if (!same(&CXContactRecord::hGivenName))
        props.Text(PR_GIVEN_NAME_W, SlotText(record.hGivenName));
    if (!same(&CXContactRecord::hMiddleName))
        props.Text(PR_MIDDLE_NAME_W, SlotText(record.hMiddleName));
    if (!bNamesSame) {
        // For title T, given name G, middle name M and surname S the subject becomes "G M S", the
        // display name "T G M S" and the file-as text "S, G M".
        std::u16string fullName =
            JoinParts({SlotText(record.hGivenName), SlotText(record.hMiddleName), SlotText(record.hSurname)}, u" ");
        std::u16string displayName = JoinParts({SlotText(record.hTitle), fullName.c_str()}, u" ");
        props.Text(PR_SUBJECT_W, fullName.c_str());
        props.Text(PR_DISPLAY_NAME_W, displayName.c_str());
        props.Text(props.Named(13, PT_UNICODE), FileAs(record).c_str());
    }
    if (!same(&CXContactRecord::hTitle))
        props.Text(PR_DISPLAY_NAME_PREFIX_W, SlotText(record.hTitle));
    // Dates have a comparison and a writer of their own: a time property has no empty value as a
    // text has, so a cleared date means removing the property.
    if (!bKnown || !SameDateText(record.hBirthday, old.hBirthday))
        props.DateTextOrRemove(PR_BIRTHDAY, SlotText(record.hBirthday));
    if (!bKnown || !SameDateText(record.hAnniversary, old.hAnniversary))
        props.DateTextOrRemove(PR_WEDDING_ANNIVERSARY, SlotText(record.hAnniversary));
    auto text = [&](ULONG ulTag, void *CXContactRecord::*pField) {
        if (!same(pField))
            props.Text(ulTag, SlotText(record.*pField));
    };
    text(PR_BODY_W, &CXContactRecord::hNotes);
    // One changed field rewrites all five and the composed text, which keeps the single-text
    // address in line with its parts. A change of country alone also leads here, although the
    // country does not appear in the composed text.
    if (bHomeChanged) {
        for (int i = 0; i < 5; ++i)
            props.Text(kHomeTags[i], SlotText(record.*kHomeFields[i]));
        props.Text(ulHomeAddress, PostalAddress(SlotText(record.hHomeStreet), SlotText(record.hHomePostalCode),
                                                SlotText(record.hHomeCity), SlotText(record.hHomeState))
                                      .c_str());
    }
    text(PR_HOME_TELEPHONE_NUMBER_W, &CXContactRecord::hHomeTelephone);
    text(PR_HOME_FAX_NUMBER_W, &CXContactRecord::hHomeFax);
    text(PR_MOBILE_TELEPHONE_NUMBER_W, &CXContactRecord::hMobileTelephone);
    text(PR_COMPANY_NAME_W, &CXContactRecord::hCompany);
    text(PR_PROFESSION_W, &CXContactRecord::hProfession);
    text(PR_DEPARTMENT_NAME_W, &CXContactRecord::hDepartment);
    if (bBusinessChanged) {
        // These go by row order, with the state at element 2 and the postal code at element 3,
        // unlike the comparison order used above.
        props.Text(aulBusiness[0], SlotText(record.hBusinessStreet));
        props.Text(aulBusiness[1], SlotText(record.hBusinessCity));
        props.Text(aulBusiness[2], SlotText(record.hBusinessState));
        props.Text(aulBusiness[3], SlotText(record.hBusinessPostalCode));
        props.Text(aulBusiness[4], SlotText(record.hBusinessCountry));
        props.Text(ulBusinessAddress,
                   PostalAddress(SlotText(record.hBusinessStreet), SlotText(record.hBusinessPostalCode),
                                 SlotText(record.hBusinessCity), SlotText(record.hBusinessState))
                       .c_str());
    }
    text(PR_BUSINESS_TELEPHONE_NUMBER_W, &CXContactRecord::hBusinessTelephone);
    text(PR_BUSINESS_FAX_NUMBER_W, &CXContactRecord::hBusinessFax);
    text(PR_BUSINESS2_TELEPHONE_NUMBER_W, &CXContactRecord::hBusiness2Telephone);
    text(PR_PAGER_TELEPHONE_NUMBER_W, &CXContactRecord::hPager);
    text(PR_BUSINESS_HOME_PAGE_W, &CXContactRecord::hWebPage);
    // Only the low 16 bits count, as that is all a read can return: 0x10001 and 1 are the same
    // here, and the property is left alone.
    if (!bKnown || (record.dwPrivate & 0xFFFF) != (old.dwPrivate & 0xFFFF))
        props.Boolean(props.Named(14, PT_BOOLEAN), record.dwPrivate);

    return props.Write();
}

/* ---- Names among the contacts ------------------------------------------------------------------ */

int CXMessagingSession::ResolveContactName(const WCHAR *pszName, CXWideBuffer &displayName, CXWideBuffer &address,
                                           CXSharedString &entryId)
{
    // Looks for a contact one of whose e-mail slots equals pszName. The display name is not
    // searched, only returned. The three outputs are meaningful only when the result is 1.
    if (!m_contacts.EnsureFolder())
        return 0;
    // A table of its own, so the columns and the restriction set here do not disturb the cursor
    // and rows of the contact view.
    CXMapiTable table(nullptr, 0, m_pError);
    if (!m_contacts.Container().GetContentsTable(table))
        return 0;
    ULONG aulAddress[3];
    int nAddresses = 0;
    for (int i = 0; i < 3; ++i) {
        ULONG ulTag = ResolveNamedProperty(m_contacts.Container(), 2 + i);
        // Slots whose name does not resolve are left out, so the arrays below are filled only up
        // to nAddresses.
        if (ulTag != MAPI_UNRESOLVED_TAG)
            aulAddress[nAddresses++] = ulTag | PT_UNICODE;
    }
    // Room for five columns, of which two are set at first; the loop below raises cValues with
    // each address column it adds.
    SizedSPropTagArray(5, columns) = {2, {PR_ENTRYID, PR_DISPLAY_NAME_W}};
    for (int i = 0; i < nAddresses; ++i)
        columns.aulPropTag[columns.cValues++] = aulAddress[i];
    // The restriction points into these arrays, so they have to stay in scope until the rows have
    // been fetched. A null name is looked up as an empty text.
    SPropValue values[3] = {};
    SRestriction terms[3] = {};
    for (int i = 0; i < nAddresses; ++i) {
        values[i].ulPropTag = aulAddress[i];
        values[i].Value.lpszW = const_cast<WCHAR *>(pszName ? pszName : u"");
        terms[i].rt = RES_PROPERTY;
        terms[i].res.resProperty.relop = RELOP_EQ;
        terms[i].res.resProperty.ulPropTag = aulAddress[i];
        terms[i].res.resProperty.lpProp = &values[i];
    }
    SRestriction any{};
    any.rt = RES_OR;
    any.res.resOr.cRes = static_cast<ULONG>(nAddresses);
    any.res.resOr.lpRes = terms;
    int nFound = 0;
    // The count is tested first so that an OR without terms is never applied. When several
    // contacts match, the first row is taken.
    if (nAddresses > 0 && table.SetColumns(reinterpret_cast<SPropTagArray *>(&columns)) && table.Restrict(&any) &&
        table.Fetch(0) && table.RowCount() > 0) {
        const SPropValue *pName = table.FindProp(0, PR_DISPLAY_NAME_W);
        const SPropValue *pEntry = table.FindProp(0, PR_ENTRYID);
        const SPropValue *pAddress = table.FindProp(0, PR_EMAIL_ADDRESS_W);
        /* The address is the slot that matched: the first one not empty. */
        for (int i = 0; i < nAddresses && !pAddress; ++i) {
            // A table row holds an error value where a contact lacks the property; its type is
            // checked before the text pointer is used.
            const SPropValue *p = table.FindProp(0, aulAddress[i]);
            if (p && PROP_TYPE(p->ulPropTag) == PT_UNICODE && p->Value.lpszW && p->Value.lpszW[0])
                pAddress = p;
        }
        // A row without a binary entry identifier counts as not found, since a link cannot be made
        // without it.
        if (pEntry && PROP_TYPE(pEntry->ulPropTag) == PT_BINARY &&
            MapiAssignBytes(entryId, pEntry->Value.bin.lpb, pEntry->Value.bin.cb)) {
            displayName.Assign(pName && pName->Value.lpszW ? pName->Value.lpszW : u"");
            address.Assign(pAddress && pAddress->Value.lpszW ? pAddress->Value.lpszW : u"");
            nFound = 1;
        }
    }
    if (!m_pSession)
        Logon();
    return nFound;
}

// Makes the link blob: an 8-byte header with the entry count and body length, then for each
// resolved name a 4-byte length, the entry identifier and zero padding. A name that is not found
// makes the result 0, but the loop goes on, and the blob still holds the links that were found.
int CXMessagingSession::BuildContactLinks(CXStringHandleArray &names, std::string &blob,
                                          std::vector<std::u16string> &ordered)
{
    // Reserves the header, whose two numbers are known only after the loop.
    blob.assign(8, '\0');
    uint32_t nEntries = 0;
    std::vector<std::u16string> unresolved;
    int nResult = 1;
    for (int i = 0; i < names.GetCount(); ++i) {
        const WCHAR *pszName = names.GetData()[i].pszGet();
        pszName = pszName ? pszName : u"";
        CXWideBuffer displayName, address;
        CXSharedString entry;
        if (!ResolveContactName(pszName, displayName, address, entry)) {
            unresolved.emplace_back(pszName);
            nResult = 0;
            continue;
        }
        ordered.emplace_back(pszName);
        // The length stored is that of the identifier without its padding, so a reader has to
        // round it up to a multiple of four to reach the next entry.
        uint32_t cb = entry.cbLength();
        blob.append(reinterpret_cast<const char *>(&cb), 4);
        blob.append(reinterpret_cast<const char *>(entry.pbGet()), cb);
        // An identifier of 70 bytes gets 2 bytes of padding and one of 72 gets none; without the
        // outer remainder the latter would get 4.
        blob.append((4 - cb % 4) % 4, '\0');
        ++nEntries;
    }
    // The body length counts the length fields and the padding but not the header. A single
    // 70-byte identifier gives 4 + 70 + 2 = 76, in a blob of 84 bytes.
    uint32_t cbBody = static_cast<uint32_t>(blob.size() - 8);
    std::memcpy(&blob[0], &nEntries, 4);
    std::memcpy(&blob[4], &cbBody, 4);
    // Resolved names come first, in the order of the blob's entries, and the others follow: for A,
    // X, B with X not found, A, B, X are appended and the entry count is 2. The vector is not
    // cleared here, so names match entries by index only if it was empty on entry.
    ordered.insert(ordered.end(), unresolved.begin(), unresolved.end());
    return nResult;
}
