/*
 * CXMessagingApi: the object through which the virtual machine drives messaging (pQueryProxy
 * 522).  It keeps a registry of sessions under 32-bit identifiers and turns each slot into one
 * session operation, reporting by one of three patterns: E (the caller's error object gets
 * 520058 for an unknown session, or a copy of the session's error when the operation fails),
 * S (the own error is reset first; an unknown session answers 0 silently) and A (an unknown
 * session sets 520058 in the own error).
 *
 * Every object counts itself among CEMAPI's users while it lives (MapiLibrary.h): the last one
 * destroyed uninitialises and unloads CEMAPI.
 */
#ifndef KP_MESSAGING_MESSAGINGAPI_H
#define KP_MESSAGING_MESSAGINGAPI_H

#include "MessagingSession.h"
#include "vmmessaging.h"

class CXMessagingApi final : public IXMessagingApi {
public:
    /* A new object with a count of 0, or null when the heap refuses. */
    static CXMessagingApi *Create();

    DWORD Slot0() override { return 4; }
    DWORD Slot1() override { return 4; }
    DWORD ComponentNumber() override { return MESS_COMPONENT_NUMBER; }
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    void AddRef() override { m_nRefCount++; }
    void Release() override;
    CXError *OwnError() override { return m_pCurrentError; }
    int InitMapi(CXError *pError) override;
    INT_PTR OpenSession(const WCHAR *pszAccount, DWORD dwMode, CXError *pError) override;
    int OpenSessionAs(int nId, const WCHAR *pszAccount, DWORD dwMode, CXError *pError) override;
    int CloseSession(int nId, CXError *pError) override;
    int SendMessage(int nId, void *pMessage, CXError *pError) override;
    int DeleteCurrentMessage(int nId, CXError *pError) override;
    int SaveAttachmentToFile(void *pMessage, const WCHAR *pszName, const WCHAR *pszPath, DWORD dw,
                             CXError *pError) override;
    int ContactFirst(int nId, DWORD *pdwOut) override;
    int ContactLast(int nId, DWORD *pdwOut) override;
    int ContactNext(int nId, DWORD *pdwOut) override;
    int ContactPrevious(int nId, DWORD *pdwOut) override;
    INT_PTR RegisterSession(int nId, const WCHAR *pszAccount) override;
    int ContactSearch(int nId, const WCHAR *, DWORD, const WCHAR *, DWORD, DWORD, void *) override;
    int ContactDelete(int nId, DWORD) override;
    int LogonContacts(int nId, DWORD) override { return LogonOnly(nId); }
    int ContactWrite(int nId, void *) override;
    int ListFirst(int nId, void *) override;
    int ListNext(int nId, void *) override;
    int ListPrevious(int nId, void *) override;
    int ListLast(int nId, void *) override;
    int LogonLists(int nId, DWORD) override { return LogonOnly(nId); }
    int ListWrite(int nId, void *) override;
    int ListDelete(int nId, DWORD) override;
    int AppointmentFirst(int nId, void *) override;
    int AppointmentNext(int nId, void *) override;
    int AppointmentPrevious(int nId, void *) override;
    int AppointmentLast(int nId, void *) override;
    int AppointmentDelete(int nId, DWORD) override;
    int LogonAppointments(int nId, DWORD) override { return LogonOnly(nId); }
    int AppointmentWrite(int nId, void *) override;
    int TaskFirst(int nId, void *) override;
    int TaskNext(int nId, void *) override;
    int TaskPrevious(int nId, void *) override;
    int TaskLast(int nId, void *) override;
    int TaskDelete(int nId, DWORD) override;
    int LogonTasks(int nId, DWORD) override { return LogonOnly(nId); }
    int TaskWrite(int nId, void *) override;
    int SelectFolder(int nId, const WCHAR *) override;
    int ListFolders(int nId, void *, DWORD) override;
    int CreateFolderPath(int nId, const WCHAR *) override;
    int DeleteFolder(int nId, const WCHAR *, DWORD) override;
    int CurrentFolderPath(int nId, void *) override;
    int CountMessages(int nId, DWORD *) override;
    int DeleteMessageById(int nId, const WCHAR *, DWORD) override;
    int SendReceive(int nId) override;
    const WCHAR *AccountName(int nId) override;
    int ContactById(int nId, const WCHAR *, void *) override;
    int ListById(int nId, const WCHAR *, void *) override;
    int AppointmentById(int nId, const WCHAR *, void *) override;
    int TaskById(int nId, const WCHAR *, void *) override;
    int SaveAttachmentToBuffer(void *pMessage, const WCHAR *, void *, DWORD, CXError *pError) override;
    int MessageIds(int nId, void *, DWORD) override;
    int SetReadState(int nId, const WCHAR *, DWORD) override;
    const WCHAR *ProfileName(int nId) override;
    int FirstMessageFull(int nId, DWORD, void *, DWORD, CXError *pError) override;
    int NextMessageFull(int nId, DWORD, void *, DWORD, CXError *pError) override;
    int LastMessageHeaders(int nId, DWORD, void *, DWORD) override;
    int PreviousMessageHeaders(int nId, DWORD, void *, DWORD) override;
    int FirstMessageHeaders(int nId, DWORD, void *, DWORD) override;
    int NextMessageHeaders(int nId, DWORD, void *, DWORD) override;
    int PreviousMessageFull(int nId, DWORD, void *, DWORD) override;
    int LastMessageFull(int nId, DWORD, void *, DWORD) override;
    int MessageByIdHeaders(int nId, const WCHAR *, void *, DWORD) override;
    int MessageByIdFull(int nId, const WCHAR *, void *, DWORD) override;
    int SearchFirstMessage(int nId, DWORD, const WCHAR *, DWORD, void *, DWORD) override;
    void Slot74() override {}
    void Slot75() override {}
    void Slot76() override {}
    void Slot77() override {}
    void Slot78() override {}
    void Slot79() override {}
    void Slot80() override {}
    void Slot81() override {}
    void Slot82() override {}
    void Slot83() override {}
    void Slot84() override {}
    void Slot85() override {}
    IXMessagingApi *Delete(DWORD dwFlags) override;

    /* For the library's tests: the registry. */
    int SessionCount() const { return m_sessions.GetCount(); }
    CXMessagingSession *SessionAt(int i) const;
    CXMessagingSession *FindSession(int nId) const;
    LONG RefCount() const { return m_nRefCount; }

    CXMessagingApi(const CXMessagingApi &) = delete;
    CXMessagingApi &operator=(const CXMessagingApi &) = delete;

private:
    CXMessagingApi();
    ~CXMessagingApi();

    /* The three patterns, given the session's operation. */
    template <class F>
    int PatternE(int nId, CXError *pError, F op);
    template <class F>
    int PatternS(int nId, F op);
    template <class F>
    int PatternA(int nId, F op);
    int LogonOnly(int nId);
    int OpenSessionCommon(const WCHAR *pszAccount, DWORD dwMode, CXError *pError, CXMessagingSession **ppSession);
    int NewIdentifier() const;
    void RemoveSession(int i);

    LONG m_nRefCount = 0;
    CXItemArray m_sessions;
    CXError m_ownError;
    CXError *m_pCurrentError;
};

#endif /* KP_MESSAGING_MESSAGINGAPI_H */
