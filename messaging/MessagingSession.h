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
#include "PathSplit.h"
#include "vmmessaging.h"

#include <set>
#include <string>
#include <vector>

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
    /* The kind a listing reports for a folder of this store: 1 root, 2 other, 3 inbox,
     * 4 outbox, 5 deleted items, 6 drafts, 7 tasks, 8 calendar, 9 contacts, 10 sent items. */
    int FolderKindFromEntryId(const SBinary &entry) const;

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
    /* Attaches the store the profile's stores table marks as its default; 0 (with the error
     * set) when there is none or it cannot be opened. */
    int OpenProfileDefaultStore(CXMsgStore &holder);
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

    /* ---- Mail folders, addressed by paths "Store\\Folder\\Subfolder" ---- */
    struct STFolderEntry {
        std::u16string path;
        std::string entryId;
        int nKind;
        std::u16string containerClass;
    };
    int SelectFolder(const WCHAR *pszPath);
    /* Flags: 1 sorted, 2 every folder (not only mail folders), 4 with the kind after a tab. */
    int ListFolders(CXSharedString &text, DWORD dwFlags);
    int CreateFolderPath(const WCHAR *pszPath);
    int DeleteFolderPath(const WCHAR *pszPath);
    int CurrentFolderPath(CXSharedString &text);
    /* The messages the mail view of the current folder keeps. */
    int CountMessages(DWORD *pdwCount);

    static void SplitFirstComponent(const WCHAR *pszPath, CXWideBuffer &head, CXWideBuffer &tail);
    static void SplitLastComponent(const WCHAR *pszPath, CXWideBuffer &parent, CXWideBuffer &leaf);
    static int IsMailFolderClass(const WCHAR *pszClass);
    CXMsgStore *FindStoreByName(const WCHAR *pszName);
    CXMsgStore *FindStoreByEntryId(const SBinary &entry);
    CXMsgStore *FindStoreOfObject(CXMapiProp &object);
    /* Folders come back with a reference for the caller, or null. */
    IMAPIFolder *OpenStoreRoot(CXMsgStore *pStore, CXSharedString *pEntryId);
    IMAPIFolder *OpenStoreFolder(ULONG ulTag);
    IMAPIFolder *FindFolderByPath(const WCHAR *pszPath);
    IMAPIFolder *FindSubfolderByPath(IMAPIFolder *pFolder, const WCHAR *pszPath);
    int WalkFolderTree(CXMsgStore *pStore, const std::u16string &parentPath, IMAPIFolder *pFolder,
                       std::vector<STFolderEntry> &entries, int nDepth);
    /* The path of a folder from its store's name down, and optionally the hexadecimal entry
     * identifiers of the folders on the way, root first. */
    int GetFolderPath(IMAPIFolder *pFolder, CXWideBuffer &path, std::vector<std::u16string> *pIds);
    int BuildFolderPath(const CXSharedString &root, const WCHAR *pszStoreName, IMAPIFolder *pFolder, CXWideBuffer &path,
                        std::vector<std::u16string> *pIds);
    int IsInWastebasket(IMAPIFolder *pFolder);

    /* ---- Messages by identifier, read state, deletion ---- */
    /* The item an entry-identifier text names, opened through the session's store. */
    IUnknown *OpenEntryByHex(const WCHAR *pszText, CXSharedString *pEntryId);
    /* The same, once the session's stores are open and the view has a folder, and only when it
     * is a message of the class given (or one below it); anything else raises 520039. */
    IMessage *OpenMessageByHex(const WCHAR *pszText, CXItemView &view, CXSharedString *pEntryId,
                               const WCHAR *pszClass);
    /* The object as a message of the class, with a reference for the caller; null with 520039
     * when it is another kind of object or an item of another class. */
    IMessage *AsItemOfClass(IUnknown *pObject, const WCHAR *pszClass);
    static bool bIsOfClass(const WCHAR *pszItemClass, const WCHAR *pszClass);
    /* Filters 0 and 12 pass every message, 8 the unread ones, any other the read ones. */
    static int PassesReadFilter(ULONG ulMessageFlags, DWORD dwFilter);
    int ListMessageIds(CXStringHandleArray &list, DWORD dwFilter);
    int SetMessageFlagsById(const WCHAR *pszText, DWORD dwMode);
    /* Mode 2 marks read, any other unread. */
    int SetReadState(IMessage *pMessage, DWORD dwMode);
    int DeleteMessageById(const WCHAR *pszText);
    int DeleteCurrentMessage();
    int DeleteMessageByEntryId(const SBinary &entry);
    /* Whether the message's folder is deleted items or lies below it (1 or 0); -1, with the
     * error raised, when the message or its folder cannot be read.  The folder holding the
     * message comes back in *ppFolder when asked (with a reference, or null). */
    int IsMessageInWastebasket(const SBinary &entry, IMAPIFolder **ppFolder);
    /* Asks the spooler to send what waits and fetch what arrived. */
    int SendReceive();

    /* ---- Reading mail into the machine's record (MailReading.cpp) ---- */
    /* Each walk sets the record's no-message flag first; running off the rows is result 1 with
     * the flag left at 1.  Headers-only reads leave the bodies and attachment lists alone. */
    int FirstMessage(DWORD dwFilter, STMailRecord &record, bool bHeadersOnly);
    int NextMessage(DWORD dwFilter, STMailRecord &record, bool bHeadersOnly);
    int PreviousMessage(DWORD dwFilter, STMailRecord &record, bool bHeadersOnly);
    int LastMessage(DWORD dwFilter, STMailRecord &record, bool bHeadersOnly);
    int MessageById(const WCHAR *pszText, STMailRecord &record, bool bHeadersOnly);
    /* Filters 0 and 12 pass without reading; a message whose flags cannot be read passes. */
    int PassesReadFilter(IMessage *pMessage, DWORD dwFilter);
    int ReadMessage(IMessage *pMessage, STMailRecord &record, bool bHeadersOnly);
    /* 0 with the access layer's error when the recipient table cannot be read whole. */
    int ReadRecipients(IMessage *pMessage, STMailRecord &record);
    /* 0 with 520034 when a body the message has cannot be read whole. */
    int ReadMessageBody(IMessage *pMessage, STMailRecord &record);
    void ReadDeliveryTime(IMessage *pMessage, STMailRecord &record);
    /* 0 with the access layer's error when the attachment table cannot be read whole. */
    int ReadAttachmentList(IMessage *pMessage, STMailRecord &record);
    void AddAttachmentRow(const SRow &row, STMailRecord &record);
    void ReadMessageIds(IMessage *pMessage, STMailRecord &record);

    /* ---- Sending mail and attachments (MailSending.cpp) ---- */
    int SendMessage(STMailRecord &record);
    int BuildMessage(STMailRecord &record, IMessage *pMessage);
    int AddRecipients(STMailRecord &record, IMessage *pMessage);
    int SetSubject(STMailRecord &record, IMessage *pMessage);
    int WriteBody(STMailRecord &record, IMessage *pMessage);
    int AddAttachments(STMailRecord &record, IMessage *pMessage);
    int SetDeliveryReceipt(STMailRecord &record, IMessage *pMessage);
    int SetReadReceipt(STMailRecord &record, IMessage *pMessage);
    /* The message text of a failed part, after ", " unless it is the first. */
    static void AppendFailedPart(bool bFirst, DWORD dwMessageId, CXWideBuffer &text);
    int AddAttachmentFromFile(const WCHAR *pszPath, IMessage *pMessage);
    int CopyFileToAttachment(const WCHAR *pszPath, IAttach *pAttach, DWORD *pdwSize);
    /* Exactly one of the file path and the buffer is given. */
    int SaveAttachment(STMailRecord &record, const WCHAR *pszName, const WCHAR *pszPath, CXSharedString *pBuffer);
    int FindAndSaveAttachment(IMessage *pMessage, const WCHAR *pszName, const WCHAR *pszPath, CXSharedString *pBuffer);
    int SaveAttachmentToFile(IMessage *pMessage, const SRow &row, const WCHAR *pszName, const WCHAR *pszPath,
                             int *pbMatched);
    int SaveAttachmentToBuffer(IMessage *pMessage, const SRow &row, const WCHAR *pszName, CXSharedString &buffer,
                               int *pbMatched);

    /* Appends the display names of a distribution list's members (a PT_MV_BINARY value of
     * member entries: 21 bytes of header, then the entry identifier) to names, counting them.
     * A member that is itself a list is expanded in place.  Each list and each contact is taken
     * once, however many lists hold it; pListId, when given, names the list being expanded, so
     * that a list that holds itself is not entered again either.  A member that cannot be
     * opened is skipped, leaving the session's error in state 2.  Lists nested more than 32
     * deep, or more than 10,000 names, answer 0 with 520034 (MAPI_E_TOO_COMPLEX). */
    int ExpandListMembers(const SPropValue &members, CXStringHandleArray &names, int *pnCount,
                          const SBinary *pListId = nullptr);

    /* ---- Contacts (Contacts.cpp) ---- */
    /* Each walk sets the end flag first and reads the first contact from the cursor on, in
     * its direction, that opens and reads; 0 when it runs off the rows. */
    int ContactFirst(CXContactRecord &record);
    int ContactLast(CXContactRecord &record);
    int ContactNext(CXContactRecord &record);
    int ContactPrevious(CXContactRecord &record);
    /* Field codes: 1 surname, 3 company, 4 given name; any other matches nothing. */
    int ContactSearch(const WCHAR *pszText1, DWORD dwField1, const WCHAR *pszText2, DWORD dwField2,
                      CXContactRecord &record);
    int ContactById(const WCHAR *pszText, CXContactRecord &record);
    int DeleteCurrentContact();
    int WriteContact(CXContactRecord &record);
    int WriteContactRecord(CXContactRecord &record, CXMapiProp &holder, IMessage *pItem);
    int ReadContact(IMessage *pItem, CXContactRecord &record);
    /* The first contact one of whose three e-mail addresses is the name: its display name,
     * that address and its entry identifier; 1 when one was found. */
    int ResolveContactName(const WCHAR *pszName, CXWideBuffer &displayName, CXWideBuffer &address,
                           CXSharedString &entryId);
    /* The link blob of the names that resolve (count, byte length, then per contact its entry
     * identifier's length and bytes padded to 4), and the names in blob order with the
     * unresolved ones after; 1 when every name resolved. */
    int BuildContactLinks(CXStringHandleArray &names, std::string &blob, std::vector<std::u16string> &ordered);

    /* ---- Distribution lists (DistLists.cpp) ---- */
    int ListFirst(CXDistListRecord &record);
    int ListNext(CXDistListRecord &record);
    int ListPrevious(CXDistListRecord &record);
    int ListLast(CXDistListRecord &record);
    int ListById(const WCHAR *pszText, CXDistListRecord &record);
    int WriteList(CXDistListRecord &record);
    int WriteListRecord(CXDistListRecord &record, CXMapiProp &holder);
    /* Members are written as the reader expects them: a fixed 21-byte header, then the
     * contact's entry identifier.  The names a read gave, unchanged, write nothing; 0 (520034,
     * MAPI_E_NOT_FOUND) and no member written when any name does not resolve. */
    int WriteListMembers(CXMapiProp &holder, CXStringHandleArray &members);
    /* Whether the names are those the item's stored members read as now, in order. */
    bool ListMembersUnchanged(CXMapiProp &holder, CXStringHandleArray &members);
    int ReadList(IMessage *pItem, CXDistListRecord &record);
    int DeleteCurrentList();

    /* ---- Appointments (Appointments.cpp) ---- */
    int AppointmentFirst(CXAppointmentRecord &record);
    int AppointmentNext(CXAppointmentRecord &record);
    int AppointmentPrevious(CXAppointmentRecord &record);
    int AppointmentLast(CXAppointmentRecord &record);
    int AppointmentById(const WCHAR *pszText, CXAppointmentRecord &record);
    int DeleteCurrentAppointment();
    int WriteAppointment(CXAppointmentRecord &record);
    int WriteAppointmentRecord(CXAppointmentRecord &record, CXMapiProp &holder, IMessage *pItem);
    /* The record's start and end are real dates in order (520054, 520053); 1 or 0. */
    int CheckAppointmentTimes(CXAppointmentRecord &record, CXMapiProp &holder);
    int ReadAppointment(IMessage *pItem, CXAppointmentRecord &record);
    /* 0 with the access layer's error when the recipient table cannot be read whole. */
    int ReadAttendees(IMessage *pItem, CXAppointmentRecord &record);
    /* Makes the item's attendee recipients those of the three lists: kept where type and
     * address (ignoring case and surrounding blanks) agree, added or removed otherwise; the
     * organizer and other flagged rows are left alone. */
    int SyncAttendeeRecipients(CXStringHandleArray &required, int nRequired, CXStringHandleArray &optional,
                               int nOptional, CXStringHandleArray &resources, int nResources, IMessage *pItem);

    /* ---- Tasks (Tasks.cpp) ---- */
    int TaskFirst(CXTaskRecord &record);
    int TaskNext(CXTaskRecord &record);
    int TaskPrevious(CXTaskRecord &record);
    int TaskLast(CXTaskRecord &record);
    int TaskById(const WCHAR *pszText, CXTaskRecord &record);
    int DeleteCurrentTask();
    int WriteTask(CXTaskRecord &record);
    int WriteTaskRecord(CXTaskRecord &record, CXMapiProp &holder, IMessage *pItem);
    int ReadTask(IMessage *pItem, CXTaskRecord &record);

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
    /* The profile's stores table; 0 with 520166 when it cannot be had. */
    int OpenStoresTable(CXMapiTable &table);
    /* Reads the first message from the cursor on, in steps of nStep, that passes the filter. */
    int WalkMessages(int nStep, DWORD dwFilter, STMailRecord &record, bool bHeadersOnly);
    /* The data of the attachment a matching row names, read whole; 0 when it cannot be. */
    int ReadAttachmentData(IMessage *pMessage, const SRow &row, const WCHAR *pszName, std::string &data,
                           int *pbMatched);
    struct STListExpansion {
        std::set<std::string> seen; /* entry identifiers already taken */
        int nNames = 0;
    };
    bool ExpandMembers(const SPropValue &members, CXStringHandleArray &names, int *pnCount,
                       STListExpansion &expansion, int nDepth);
    /* The family walks: from the cursor on, in steps of nStep, the first row whose item the
     * reader reads; 0 when the rows run out. */
    template <class FRead> int WalkItems(CXItemView &view, int nStep, FRead read);
    /* First and last open the view afresh (rows of pszClass, or every class); next and previous
     * move from the cursor.  Then the walk in the move's direction. */
    enum EItemMove { ITEM_FIRST, ITEM_LAST, ITEM_NEXT, ITEM_PREVIOUS };
    template <class FRead> int MoveAndRead(CXItemView &view, const WCHAR *pszClass, EItemMove eMove, FRead read);
    int ContactRowStep(CXContactRecord &record);
    int ReadCurrentList(CXDistListRecord &record);
    int ReadCurrentAppointment(CXAppointmentRecord &record);
    int ReadCurrentTask(CXTaskRecord &record);
    /* Deletes the item at the view's cursor; dwNoRowError when there is none. */
    int DeleteCurrentItem(CXItemView &view, DWORD dwNoRowError);
    /* Opens the item at the view's cursor for writing; dwNoRowError when there is none. */
    IMessage *OpenCurrentItem(CXItemView &view, DWORD dwNoRowError);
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
