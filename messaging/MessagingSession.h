/*
 * CXMessagingSession: one CEMAPI logon of a program, with the message store chosen for it (the
 * store whose display name is the account name, or the default store when no account name is
 * given), the store's special folders, and one view per item family.
 *
 * A session starts created (no CEMAPI session), is logged on, then has its store selected.
 * Close returns it to created; it can log on again.  The registry of the interface object and
 * the five views each hold one reference; once Close has released the views', the registry's
 * release destroys the session.
 *
 * CXMsgStore is a store holder: the store as a property object, and the twelve entry
 * identifiers read when it is attached (store, IPM subtree, inbox, outbox, wastebasket, drafts,
 * sent items, tasks, calendar, contacts, journal, notes).
 */
#ifndef KP_MESSAGING_MESSAGINGSESSION_H
#define KP_MESSAGING_MESSAGINGSESSION_H

#include "ItemArray.h"
#include "ItemViews.h"

enum EStoreEntry {
    STORE_ENTRY_STORE,
    STORE_ENTRY_SUBTREE,
    STORE_ENTRY_INBOX,
    STORE_ENTRY_OUTBOX,
    STORE_ENTRY_WASTEBASKET,
    STORE_ENTRY_DRAFTS,
    STORE_ENTRY_SENT,
    STORE_ENTRY_TASKS,
    STORE_ENTRY_CALENDAR,
    STORE_ENTRY_CONTACTS,
    STORE_ENTRY_JOURNAL,
    STORE_ENTRY_NOTES,
    STORE_ENTRY_COUNT
};

class CXMsgStore : public CXMapiProp {
public:
    explicit CXMsgStore(CXError *pError) : CXMapiProp(nullptr, pError) {}
    CXMsgStore(IMsgStore *pStore, DWORD dwFlag, CXError *pError);
    ~CXMsgStore() override;

    /* Attaching with flag 1 reads the special identifiers; the session's error is reset after,
     * as failures while reading them are not reported. */
    void Attach(IMsgStore *pStore, DWORD dwFlag);
    void Close();
    int OpenEntry(const SBinary &entry, const IID *pIid, ULONG *pulType, IUnknown **ppObject);
    /* Copies one identifier; 1 when it is not empty. */
    int EntryId(EStoreEntry eKind, CXSharedString &s) const;

    IMsgStore *Store() const { return m_pStore; }
    DWORD Attached() const { return m_dwAttached; }
    const WCHAR *DisplayName() const { return m_name.Text(); }

private:
    void LoadEntryIds();
    void ReadInboxEntries(const SBinary &inbox);

    IMsgStore *m_pStore = nullptr;
    DWORD m_dwAttached = 0;
    CXWideBuffer m_name;
    CXSharedString m_aIds[STORE_ENTRY_COUNT];
};

class CXMessagingSession : public CXRefCounted {
public:
    CXMessagingSession(DWORD dwMode, CXError *pError);
    ~CXMessagingSession() override;

    int Logon();
    int SelectStore();
    /* A second way in to the store selection that nothing in the component takes: the same
     * selection, logging on first. */
    int SelectStoreLoggedOn();
    /* The folder of a container class ("IPF.Note", "IPF.Contact", ...), null when none. */
    IMAPIFolder *OpenDefaultFolder(const WCHAR *pszClass);
    CXMsgStore *DefaultStore() const;
    CXMsgStore *StoreAt(int i) const;
    int StoreCount() const { return m_stores.GetCount(); }
    int OpenEntryInSession(const SBinary &entry, IUnknown **ppObject);
    void Close();

    /* Called by nothing in the component. */
    IMAPIFolder *OpenContactsFolderLoggedOn();
    IMAPIFolder *OpenWastebasket();
    /* The entry identifier of row n of the folder named by the store's 0x81060102; *pdwEmpty 1
     * when the folder has fewer than n + 1 rows. */
    int EntryIdOfRow(ULONG n, CXSharedString &s, DWORD *pdwEmpty);

    /* Operations whose families are not built yet: error 520034 with MAPI_E_NO_SUPPORT. */
    int NotYetSupported();

    int GetId() const { return m_nId; }
    void SetId(int nId) { m_nId = nId; }
    void SetAccountName(const WCHAR *psz) { m_account.Assign(psz ? psz : u""); }
    const WCHAR *AccountName() const { return m_account.Text(); }
    const WCHAR *ProfileName() const { return m_profile.Text(); }
    IMAPISession *MapiSession() const { return m_pSession; }
    CXError *Error() const { return m_pError; }
    DWORD Mode() const { return m_dwMode; }
    CXMsgStore &CurrentStore() { return m_current; }
    CXItemView &ContactView() { return m_contacts; }
    CXItemView &ListView() { return m_lists; }
    CXItemView &AppointmentView() { return m_appointments; }
    CXItemView &TaskView() { return m_tasks; }
    CXMailView &MailView() { return m_mail; }

private:
    int SelectDefaultStore();
    void AddStore(IMsgStore *pStore);

    int m_nId = -1;
    IMAPISession *m_pSession = nullptr;
    CXWideBuffer m_account;
    CXWideBuffer m_profile;
    IUnknown *m_pExtra1 = nullptr; /* kept and released by Close, though nothing sets them */
    IUnknown *m_pExtra2 = nullptr;
    DWORD m_dwMode;
    DWORD m_dwWord = 0;
    CXSharedString m_aShared[4];
    CXItemView m_contacts;
    CXItemView m_lists;
    CXItemView m_appointments;
    CXItemView m_tasks;
    CXMailView m_mail;
    CXMsgStore m_current;
    CXItemArray m_stores;
    CXError *m_pError;
};

#endif /* KP_MESSAGING_MESSAGINGSESSION_H */
