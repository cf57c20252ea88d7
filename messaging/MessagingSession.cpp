/*
 * The messaging session and the store holder (see MessagingSession.h).
 */
#include "MessagingSession.h"

#include "ByteString.h"
#include "TextCore.h"

#include <cstring>

namespace {

// Logs on to MAPI, selects the message store the session works with, and opens its special folders
// by entry identifiers cached when the store is attached. SelectStore is the gate: it logs on if
// needed, fills the owned list m_stores and the separate holder m_current, and is a no-op until
// Close empties the list. Folder openers look up a cached identifier, then ask the session or the
// store for the object. Interface pointers are counted by hand: a holder takes its own reference,
// so the code that obtained a pointer still releases it. Failures answer 0 or null, with MAPI
// failures passed to MapiCheck.
SBinary AsBinary(const CXSharedString &s)
{
    SBinary bin;
    bin.cb = s.cbLength();
    // SBinary has no const pointer, hence the cast. The bytes still belong to s, so the result is
    // usable only while s lives unchanged.
    bin.lpb = const_cast<BYTE *>(s.pbGet());
    return bin;
}

/* Copies a binary value into the identifier; a PT_ERROR value empties it; other types leave it. */
void TakeBinary(const CXMapiProp &holder, ULONG i, CXSharedString &s)
{
    const SPropValue *p = holder.Value(i);
    if (!p)
        return;
    // MAPI keeps a slot for a property it could not return and marks it PT_ERROR, so positions
    // still match the requested tags.
    if (PROP_TYPE(p->ulPropTag) == PT_ERROR) {
        s.Release();
        return;
    }
    if (PROP_TYPE(p->ulPropTag) == PT_BINARY)
        MapiAssignBytes(s, p->Value.bin.lpb, p->Value.bin.cb);
}

// Folds a to z only, by subtracting 32 (0x61 becomes 0x41); other characters must match exactly.
// "ipf.note" equals "IPF.Note", while a longer name with the same start does not.
bool SameNoCase(const WCHAR *a, const WCHAR *b)
{
    for (;; ++a, ++b) {
        WCHAR ca = *a >= u'a' && *a <= u'z' ? static_cast<WCHAR>(*a - 32) : *a;
        WCHAR cb = *b >= u'a' && *b <= u'z' ? static_cast<WCHAR>(*b - 32) : *b;
        if (ca != cb)
            return false;
        // Both characters are equal here, so one zero means both strings ended together.
        if (!ca)
            return true;
    }
}

bool SameExactly(const WCHAR *a, const WCHAR *b)
{
    for (; *a && *a == *b; ++a, ++b) {
    }
    // The loop stops at the first difference or at the end of a, so comparing the stopping
    // characters decides. "Ab" against "Abc" stops at zero against 'c' and is false.
    return *a == *b;
}

/* The global profile section, as its 16 bytes. */
const MAPIUID kGlobalSection = kMapiGlobalProfileSection;

} // namespace

/* ---- CXMsgStore ---------------------------------------------------------------------------- */

CXMsgStore::CXMsgStore(IMsgStore *pStore, DWORD dwFlag, CXError *pError) : CXMapiProp(nullptr, pError)
{
    Attach(pStore, dwFlag);
}

CXMsgStore::~CXMsgStore() { Close(); }

void CXMsgStore::Attach(IMsgStore *pStore, DWORD dwFlag)
{
    // The new reference is taken before the old one is dropped, so attaching the store already
    // held cannot destroy it in between.
    if (pStore)
        pStore->AddRef();
    if (m_pStore)
        m_pStore->Release();
    m_pStore = pStore;
    CXMapiProp::Attach(pStore);
    if (!pStore) {
        m_dwAttached = 0;
        return;
    }
    // Attached() answers this flag, not whether a store is present: a store attached with 0 has no
    // identifiers loaded and DefaultStore passes over it.
    m_dwAttached = dwFlag;
    if (dwFlag)
        LoadEntryIds();
}

void CXMsgStore::Close()
{
    Attach(nullptr, 0);
    CXMapiProp::Attach(nullptr);
}

// Opens an object of this store; on success the caller owns the reference in *ppObject. With no
// store attached it answers 0 without raising an error. pulType may be null.
int CXMsgStore::OpenEntry(const SBinary &entry, const IID *pIid, ULONG *pulType, IUnknown **ppObject)
{
    *ppObject = nullptr;
    if (!m_pStore)
        return 0;
    ULONG ulType = 0;
    HRESULT hr = m_pStore->OpenEntry(entry.cb, reinterpret_cast<LPENTRYID>(entry.lpb), pIid, MAPI_BEST_ACCESS, &ulType,
                                     ppObject);
    if (pulType)
        *pulType = ulType;
    if (!FAILED(hr))
        return 1;
    MapiCheck(m_pError, m_pStore, hr);
    return 0;
}

int CXMsgStore::EntryId(EStoreEntry eKind, CXSharedString &s) const
{
    // The copy is made before the test, so s is overwritten even when the answer is 0.
    s = m_aIds[eKind];
    return !s.bIsNull() && s.cbLength() > 0;
}

/* The inbox's folder identifiers, in the order the device has always read them. */
void CXMsgStore::ReadInboxEntries(const SBinary &inbox)
{
    IUnknown *pObject = nullptr;
    if (!OpenEntry(inbox, &IID_IMAPIFolder, nullptr, &pObject) || !pObject)
        return;
    // The cast is valid because OpenEntry was asked for IID_IMAPIFolder. The holder keeps the
    // folder alive once the local reference is released on the next line.
    CXMapiProp holder(static_cast<IMAPIFolder *>(pObject), m_pError);
    pObject->Release();
    SizedSPropTagArray(6, tags) = {6,
                                   {PR_IPM_DRAFTS_ENTRYID_CE, PR_IPM_APPOINTMENT_ENTRYID, PR_IPM_CONTACT_ENTRYID,
                                    PR_IPM_TASK_ENTRYID, PR_IPM_JOURNAL_ENTRYID, PR_IPM_NOTE_ENTRYID}};
    if (!holder.GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE))
        return;
    // Runs parallel to the tags above: value i goes into slot kinds[i]. Changing one list means
    // changing the other and both counts of 6.
    const EStoreEntry kinds[] = {STORE_ENTRY_DRAFTS, STORE_ENTRY_CALENDAR, STORE_ENTRY_CONTACTS,
                                 STORE_ENTRY_TASKS,  STORE_ENTRY_JOURNAL,  STORE_ENTRY_NOTES};
    for (ULONG i = 0; i < 6; ++i)
        TakeBinary(holder, i, m_aIds[kinds[i]]);
}

void CXMsgStore::LoadEntryIds()
{
    ULONG cb = 0;
    LPENTRYID pEntry = nullptr;
    // A null message class asks for the default receive folder, which is taken as the inbox. The
    // buffer returned belongs to the caller, hence MapiFreeBuffer below.
    HRESULT hr = m_pStore->GetReceiveFolder(nullptr, MAPI_UNICODE, &cb, &pEntry, nullptr);
    if (FAILED(hr)) {
        MapiCheck(m_pError, m_pStore, hr);
        for (EStoreEntry e : {STORE_ENTRY_DRAFTS, STORE_ENTRY_CALENDAR, STORE_ENTRY_CONTACTS, STORE_ENTRY_TASKS})
            m_aIds[e].Release();
    } else {
        MapiAssignBytes(m_aIds[STORE_ENTRY_INBOX], pEntry, cb);
        MapiFreeBuffer(pEntry);
        // The binary borrows the bytes of the inbox slot. That holds because ReadInboxEntries
        // writes other slots and leaves the inbox one alone.
        ReadInboxEntries(AsBinary(m_aIds[STORE_ENTRY_INBOX]));
    }
    SizedSPropTagArray(7, tags) = {7,
                                   {PR_ENTRYID, PR_IPM_SUBTREE_ENTRYID, PR_IPM_OUTBOX_ENTRYID, PR_IPM_SENTMAIL_ENTRYID,
                                    PR_IPM_WASTEBASKET_ENTRYID, PR_DISPLAY_NAME_W, PR_IPM_DRAFTS_ENTRYID_CE}};
    if (GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE)) {
        // Values 0 to 4 are the identifiers named here, in tag order; value 5 is the display name
        // and value 6 the drafts folder, both handled apart.
        const EStoreEntry kinds[] = {STORE_ENTRY_STORE, STORE_ENTRY_SUBTREE, STORE_ENTRY_OUTBOX, STORE_ENTRY_SENT,
                                     STORE_ENTRY_WASTEBASKET};
        for (ULONG i = 0; i < 5; ++i)
            TakeBinary(*this, i, m_aIds[kinds[i]]);
        const WCHAR *pszName = Text(5);
        if (pszName)
            m_name.Assign(pszName);
        // Drafts was also asked of the inbox, and the store's answer comes last: a binary value
        // replaces the earlier one, an error value empties it, and an absent value leaves it.
        TakeBinary(*this, 6, m_aIds[STORE_ENTRY_DRAFTS]);
    }
    FreeValues();
    // This also clears an error raised before the attach, such as one from an earlier row in
    // SelectStore that would not open.
    if (m_pError)
        m_pError->Reset();
}

/* ---- CXMessagingSession ------------------------------------------------------------------- */

CXMessagingSession::CXMessagingSession(DWORD dwMode, CXError *pError)
    : m_dwMode(dwMode), m_contacts(u"IPF.Contact", pError), m_lists(u"IPF.Contact", pError),
      m_appointments(u"IPF.Appointment", pError), m_tasks(u"IPF.Task", pError), m_mail(pError), m_current(pError),
      m_stores(sizeof(CXMsgStore *), 1, 30), m_pError(pError)
{
    m_contacts.SetOwner(this);
    m_lists.SetOwner(this);
    m_appointments.SetOwner(this);
    m_tasks.SetOwner(this);
    m_mail.SetOwner(this);
}

CXMessagingSession::~CXMessagingSession()
{
    // After Close this finds an empty list and a null session, so nothing is released twice.
    for (int i = 0; i < m_stores.GetCount(); ++i)
        delete StoreAt(i);
    m_stores.Empty();
    if (m_pSession) {
        m_pSession->Release();
        m_pSession = nullptr;
    }
}

// Answers 1 at once when already logged on. The profile name is a by-product: if it cannot be
// read, the logon still succeeds and the name stays empty.
int CXMessagingSession::Logon()
{
    if (m_pSession)
        return 1;
    m_profile.Clear();
    if (!bMapiLoad(m_pError))
        return 0;
    IMAPISession *pSession = nullptr;
    HRESULT hr = gMapi.pfnLogonEx(0, nullptr, nullptr, MAPI_UNICODE | MAPI_EXTENDED | MAPI_EXPLICIT_PROFILE |
                                                          MAPI_NEW_SESSION,
                                  &pSession);
    // Stricter than FAILED: a success code other than S_OK also counts as a failed logon, so a
    // session that came with it has to be released here.
    if (hr != S_OK || !pSession) {
        if (pSession)
            pSession->Release();
        if (m_pError) {
            m_pError->SetError(&gstComponentDesc, MESS_ERR_LOGON_FAILED, u"");
            m_pError->SetSystemErrorNoArgs(static_cast<DWORD>(hr));
        }
        return 0;
    }
    m_pSession = pSession;
    // OpenProfileSection takes a non-const pointer, so the constant is copied to a local.
    MAPIUID uid = kGlobalSection;
    IProfSect *pSection = nullptr;
    if (!FAILED(pSession->OpenProfileSection(&uid, nullptr, 0, &pSection)) && pSection) {
        SizedSPropTagArray(1, tags) = {1, {PR_PROFILE_NAME_W}};
        ULONG cValues = 0;
        SPropValue *pValues = nullptr;
        HRESULT hrProps = pSection->GetProps(reinterpret_cast<SPropTagArray *>(&tags), 0, &cValues, &pValues);
        // The full tag is compared because a missing property still gives one value, tagged
        // PT_ERROR, whose lpszW would not be a string.
        if (!FAILED(hrProps) && cValues == 1 && pValues && pValues[0].ulPropTag == PR_PROFILE_NAME_W)
            m_profile.Assign(pValues[0].Value.lpszW);
        MapiFreeBuffer(pValues);
        pSection->Release();
    }
    return 1;
}

// Wraps the store in a holder that m_stores owns. The caller keeps its own reference and must
// release it. Running out of memory is not reported, so SelectStore checks the list afterwards.
void CXMessagingSession::AddStore(IMsgStore *pStore)
{
    CXMsgStore *pHolder = new (std::nothrow) CXMsgStore(pStore, 1, m_pError);
    if (!pHolder)
        return;
    if (!m_stores.AppendPtr(pHolder)) {
        delete pHolder;
        return;
    }
    // m_current is a holder of its own, with its own reference and identifiers, not a pointer into
    // the list. Each store added replaces the one before.
    m_current.Attach(pStore, 1);
}

int CXMessagingSession::SelectDefaultStore()
{
    IMsgStore *pStore = nullptr;
    // An empty entry identifier asks for the default store.
    HRESULT hr = m_pSession->OpenMsgStore(0, 0, nullptr, nullptr, MAPI_BEST_ACCESS, &pStore);
    if (FAILED(hr) || !pStore) {
        // A success code without a store is turned into MAPI_E_NOT_FOUND, so MapiCheck is given a
        // failure code to report.
        MapiCheck(m_pError, m_pSession, FAILED(hr) ? hr : MAPI_E_NOT_FOUND, MESS_ERR_NO_DEFAULT_STORE);
        return 0;
    }
    AddStore(pStore);
    pStore->Release();
    m_mail.EnsureFolder();
    return 1;
}

int CXMessagingSession::OpenStoresTable(CXMapiTable &table)
{
    IMAPITable *pTable = nullptr;
    HRESULT hr = m_pSession->GetMsgStoresTable(MAPI_UNICODE, &pTable);
    if (FAILED(hr) || !pTable) {
        MapiCheck(m_pError, m_pSession, FAILED(hr) ? hr : MAPI_E_NOT_FOUND, MESS_ERR_NO_DEFAULT_STORE);
        return 0;
    }
    table.Attach(pTable, 0);
    pTable->Release();
    return 1;
}

// Selects by account name, or takes the default store when the name is empty. Answers 1 once a
// store is held.
int CXMessagingSession::SelectStore()
{
    // A selection stands until Close: changing the account name after this point has no effect on
    // the stores already open.
    if (m_stores.GetCount() > 0)
        return 1;
    if (!m_pSession && !Logon())
        return 0;
    if (m_account.IsEmpty())
        return SelectDefaultStore();
    CXMapiTable table(nullptr, 0, m_pError);
    if (!OpenStoresTable(table))
        return 0;
    HRESULT hr = S_OK;
    SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_DEFAULT_STORE, PR_DISPLAY_NAME_W}};
    table.SetColumns(reinterpret_cast<SPropTagArray *>(&columns));
    ULONG ulUnused = 0;
    table.GetRowCount(&ulUnused);
    table.Fetch(0);
    // Every row's store is opened, matching or not, and the loop does not stop at a match. With
    // rows "A" and "B" and account "B", A is opened and released, then B is opened and added.
    for (ULONG i = 0; i < table.RowCount(); ++i) {
        const SPropValue *pEntry = table.FindProp(static_cast<LONG>(i), PR_ENTRYID);
        const SPropValue *pName = table.FindProp(static_cast<LONG>(i), PR_DISPLAY_NAME_W);
        IMsgStore *pStore = nullptr;
        hr = pEntry ? m_pSession->OpenMsgStore(0, pEntry->Value.bin.cb, reinterpret_cast<LPENTRYID>(pEntry->Value.bin.lpb),
                                               nullptr, MAPI_BEST_ACCESS, &pStore)
                    : MAPI_E_NOT_FOUND;
        if (FAILED(hr) || !pStore) {
            // A store that will not open records an error but does not end the search.
            MapiCheck(m_pError, m_pSession, FAILED(hr) ? hr : MAPI_E_NOT_FOUND, MESS_ERR_NO_STORE, m_account.Text());
            continue;
        }
        // The name comes from the table row and must match the account name exactly, case
        // included.
        if (pName && pName->Value.lpszW && SameExactly(pName->Value.lpszW, m_account.Text()))
            AddStore(pStore);
        pStore->Release();
    }
    table.FreeRows();
    table.Attach(nullptr, 0);
    // The outcome is judged by what was added, not by the last row's result.
    if (m_stores.GetCount() == 0 || !m_current.Attached()) {
        if (m_pError)
            m_pError->SetError(&gstComponentDesc, MESS_ERR_NO_STORE, m_account.Text());
        return 0;
    }
    m_mail.EnsureFolder();
    return 1;
}

int CXMessagingSession::SelectStoreLoggedOn()
{
    if (!m_pSession && !Logon())
        return 0;
    return SelectStore();
}

CXMsgStore *CXMessagingSession::StoreAt(int i) const
{
    if (i < 0 || i >= m_stores.GetCount())
        return nullptr;
    // The array stores pointers, so PtrAt yields the address of a slot and one more dereference
    // gives the holder. The session keeps ownership; the pointer is good until Close.
    return *static_cast<CXMsgStore **>(m_stores.PtrAt(i));
}

CXMsgStore *CXMessagingSession::DefaultStore() const
{
    for (int i = 0; i < m_stores.GetCount(); ++i)
        if (StoreAt(i)->Attached())
            return StoreAt(i);
    return nullptr;
}

// Fills the caller's holder only; the session's own selection in m_stores and m_current is not
// touched.
int CXMessagingSession::OpenProfileDefaultStore(CXMsgStore &holder)
{
    if (!m_pSession && !Logon())
        return 0;
    CXMapiTable table(nullptr, 0, m_pError);
    if (!OpenStoresTable(table))
        return 0;
    HRESULT hr = S_OK;
    SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DEFAULT_STORE}};
    if (!table.SetColumns(reinterpret_cast<SPropTagArray *>(&columns)) || !table.Fetch(0))
        return 0;
    const SPropValue *pEntry = nullptr;
    // Ends at the first row marked as default that also has an entry identifier. pEntry points
    // into the table's rows, so they must stay loaded until OpenMsgStore has used it.
    for (ULONG i = 0; i < table.RowCount() && !pEntry; ++i) {
        const SPropValue *pDefault = table.FindProp(static_cast<LONG>(i), PR_DEFAULT_STORE);
        if (pDefault && pDefault->Value.b)
            pEntry = table.FindProp(static_cast<LONG>(i), PR_ENTRYID);
    }
    IMsgStore *pStore = nullptr;
    hr = pEntry ? m_pSession->OpenMsgStore(0, pEntry->Value.bin.cb, reinterpret_cast<LPENTRYID>(pEntry->Value.bin.lpb),
                                           nullptr, MAPI_BEST_ACCESS, &pStore)
                : MAPI_E_NOT_FOUND;
    if (FAILED(hr) || !pStore) {
        MapiCheck(m_pError, m_pSession, FAILED(hr) ? hr : MAPI_E_NOT_FOUND, MESS_ERR_NO_DEFAULT_STORE);
        return 0;
    }
    holder.Attach(pStore, 1);
    pStore->Release();
    return 1;
}

int CXMessagingSession::OpenEntryInSession(const SBinary &entry, IUnknown **ppObject)
{
    *ppObject = nullptr;
    if (!m_pSession)
        return 0;
    ULONG ulType = 0;
    HRESULT hr = m_pSession->OpenEntry(entry.cb, reinterpret_cast<LPENTRYID>(entry.lpb), nullptr, MAPI_BEST_ACCESS,
                                       &ulType, ppObject);
    if (!FAILED(hr))
        return 1;
    MapiCheck(m_pError, m_pSession, hr);
    return 0;
}

// The class must match a table entry in full, ignoring case, so "IPF.Note.Custom" finds nothing.
// The folder returned carries a reference the caller must release.
IMAPIFolder *CXMessagingSession::OpenDefaultFolder(const WCHAR *pszClass)
{
    if (!SelectStore())
        return nullptr;
    CXMsgStore *pStore = DefaultStore();
    if (!pStore || !pszClass)
        return nullptr;
    struct STClassEntry {
        const WCHAR *pszClass;
        EStoreEntry eKind;
    };
    static const STClassEntry kClasses[] = {
        {u"IPF.Note", STORE_ENTRY_INBOX},         {u"IPF.Contact", STORE_ENTRY_CONTACTS},
        {u"IPF.Appointment", STORE_ENTRY_CALENDAR}, {u"IPF.Journal", STORE_ENTRY_JOURNAL},
        {u"IPF.StickyNote", STORE_ENTRY_NOTES},   {u"IPF.Task", STORE_ENTRY_TASKS},
    };
    for (const STClassEntry &entry : kClasses) {
        if (!SameNoCase(pszClass, entry.pszClass))
            continue;
        CXSharedString id;
        if (!pStore->EntryId(entry.eKind, id))
            return nullptr;
        IUnknown *pObject = nullptr;
        if (!OpenEntryInSession(AsBinary(id), &pObject))
            return nullptr;
        // No interface was asked for, so the cast relies on the identifier naming a folder, whose
        // default interface is IMAPIFolder.
        return static_cast<IMAPIFolder *>(pObject);
    }
    return nullptr;
}

IMAPIFolder *CXMessagingSession::OpenContactsFolderLoggedOn()
{
    if (!m_pSession && !Logon())
        return nullptr;
    return OpenDefaultFolder(u"IPF.Contact");
}

IMAPIFolder *CXMessagingSession::OpenWastebasket()
{
    if (!SelectStore())
        return nullptr;
    CXSharedString id;
    // Uses m_current, whose OpenEntry also requests the folder interface explicitly.
    if (!m_current.EntryId(STORE_ENTRY_WASTEBASKET, id))
        return nullptr;
    IUnknown *pObject = nullptr;
    if (!m_current.OpenEntry(AsBinary(id), &IID_IMAPIFolder, nullptr, &pObject))
        return nullptr;
    return static_cast<IMAPIFolder *>(pObject);
}

int CXMessagingSession::EntryIdOfRow(ULONG n, CXSharedString &s, DWORD *pdwEmpty)
{
    *pdwEmpty = 0;
    s.Release();
    if (!SelectStore())
        return 0;
    // Raises the error against the object that failed, the table if given, otherwise the property
    // object, and answers 0 so callers can return it directly.
    auto fail = [&](IUnknown *pObject, HRESULT hr, IMAPITable *pTable) {
        if (pTable)
            MapiCheck(m_pError, pTable, hr, MESS_ERR_NO_DEFAULT_STORE);
        else
            MapiCheck(m_pError, static_cast<IMAPIProp *>(pObject), hr, MESS_ERR_NO_DEFAULT_STORE);
        return 0;
    };
    IMsgStore *pStore = m_current.Store();
    if (!pStore)
        return 0;
    // PT_BINARY is 0x0102, so the tag built is 0x81060102. Its value is the entry identifier of
    // the folder to list.
    SizedSPropTagArray(1, tags) = {1, {PROP_TAG(PT_BINARY, 0x8106)}};
    ULONG cValues = 0;
    SPropValue *pValues = nullptr;
    HRESULT hr = pStore->GetProps(reinterpret_cast<SPropTagArray *>(&tags), MAPI_UNICODE, &cValues, &pValues);
    // A missing property makes GetProps return a warning rather than S_OK, so it is caught here as
    // well as real failures.
    if (hr != S_OK || cValues != 1 || PROP_TYPE(pValues[0].ulPropTag) != PT_BINARY) {
        MapiFreeBuffer(pValues);
        return fail(pStore, hr == S_OK ? MAPI_E_NOT_FOUND : hr, nullptr);
    }
    IUnknown *pObject = nullptr;
    ULONG ulType = 0;
    hr = pStore->OpenEntry(pValues[0].Value.bin.cb, reinterpret_cast<LPENTRYID>(pValues[0].Value.bin.lpb),
                           &IID_IMAPIFolder, MAPI_BEST_ACCESS, &ulType, &pObject);
    // Freed only now, because the identifier passed to OpenEntry lies inside this buffer.
    MapiFreeBuffer(pValues);
    if (FAILED(hr) || !pObject)
        return fail(pStore, FAILED(hr) ? hr : MAPI_E_NOT_FOUND, nullptr);
    IMAPIFolder *pFolder = static_cast<IMAPIFolder *>(pObject);
    IMAPITable *pTable = nullptr;
    hr = pFolder->GetContentsTable(MAPI_UNICODE, &pTable);
    if (FAILED(hr) || !pTable) {
        // The error is raised before the release, while the folder can still be asked about it.
        fail(pFolder, FAILED(hr) ? hr : MAPI_E_NOT_FOUND, nullptr);
        pFolder->Release();
        return 0;
    }
    pFolder->Release();
    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    hr = pTable->SetColumns(reinterpret_cast<SPropTagArray *>(&columns), 0);
    int nResult = 1;
    // Steps one row at a time up to n. For n = 2, rows 0 and 1 are read and dropped and row 2 is
    // copied; in a folder of two rows the third query is empty, which sets *pdwEmpty and still
    // answers 1.
    for (ULONG i = 0; i <= n && !FAILED(hr); ++i) {
        SRowSet *pRows = nullptr;
        hr = pTable->QueryRows(1, 0, &pRows);
        if (FAILED(hr))
            break;
        bool bEmpty = !pRows || pRows->cRows == 0;
        // If row n has no binary identifier, s stays empty while the result is 1 and *pdwEmpty is
        // 0, so callers should check s too.
        if (!bEmpty && i == n && pRows->aRow[0].cValues > 0 &&
            PROP_TYPE(pRows->aRow[0].lpProps[0].ulPropTag) == PT_BINARY) {
            const SBinary &bin = pRows->aRow[0].lpProps[0].Value.bin;
            MapiAssignBytes(s, bin.lpb, bin.cb);
        }
        MapiFreeRows(pRows);
        if (bEmpty) {
            *pdwEmpty = 1;
            break;
        }
    }
    // Covers a failed SetColumns, which skips the loop, and a failed QueryRows. The table must
    // still be held, as the error is raised against it.
    if (FAILED(hr))
        nResult = fail(nullptr, hr, pTable);
    pTable->Release();
    return nResult;
}

void CXMessagingSession::Close()
{
    /* The views hold references on this session: keep it alive until Close is done. */
    AddRef();
    // Views go first, then the stores, then the session, so each is closed while what it was
    // opened from still exists.
    m_contacts.Close();
    m_lists.Close();
    m_appointments.Close();
    m_tasks.Close();
    m_mail.Close();
    m_current.Close();
    // The account name is kept, so a later logon selects by the same name.
    m_profile.Clear();
    for (CXSharedString &s : m_aShared)
        s.Release();
    m_dwWord = 0;
    for (int i = 0; i < m_stores.GetCount(); ++i) {
        CXMsgStore *pStore = StoreAt(i);
        pStore->Close();
        // Pointers handed out by StoreAt or DefaultStore end here.
        delete pStore;
    }
    m_stores.Empty();
    for (IUnknown **pp : {&m_pExtra1, &m_pExtra2}) {
        if (*pp)
            (*pp)->Release();
        *pp = nullptr;
    }
    if (m_pSession) {
        // Logoff needs a live session, so it comes before the last release; clearing the pointer
        // lets Logon start afresh.
        m_pSession->Logoff(0, 0, 0);
        m_pSession->Release();
        m_pSession = nullptr;
    }
    // Undoes the AddRef above by a bare decrement, so Close itself never destroys the object, even
    // if the count reaches zero.
    m_nRefCount--;
}
