/*
 * The messaging interface object (see MessagingApi.h).
 *
 * Each slot finds its session by its pattern and hands the machine's record, lent for the
 * call, to the session's operation; a slot given no record answers 0.
 */
#include "MessagingApi.h"

#include <new>

// Keeps a registry of messaging sessions and forwards calls to the one an integer identifier
// names. Sessions enter through OpenSessionCommon, logged on and with a store selected, or through
// RegisterSession, which does neither; they leave through CloseSession or the destructor. The
// forwarding methods mostly run a lambda through one of three templates, which differ in how an
// unknown session or a failure is reported: PatternE fills the caller's error, PatternA the
// object's own error, and PatternS only clears the own error. Records, texts and lists arrive as
// untyped pointers and are cast to the type the session's operation expects.
CXMessagingApi *CXMessagingApi::Create() { return new (std::nothrow) CXMessagingApi; }

CXMessagingApi::CXMessagingApi()
    : m_sessions(sizeof(CXMessagingSession *), 1, 30), m_ownError(&gstComponentDesc), m_pCurrentError(&m_ownError)
{
    // Balanced by MapiUserLeave in the destructor, so each constructed object counts as one user.
    MapiUserJoin();
}

CXMessagingApi::~CXMessagingApi()
{
    // Taking index 0 until the registry is empty avoids index arithmetic while entries shift down.
    // Each session is closed before its reference is dropped, because RemoveSession does not close
    // it, and MapiUserLeave runs only after the last one has gone.
    while (m_sessions.GetCount() > 0) {
        SessionAt(0)->Close();
        RemoveSession(0);
    }
    MapiUserLeave();
}

void CXMessagingApi::Release()
{
    if (--m_nRefCount == 0)
        Delete(1);
}

IXMessagingApi *CXMessagingApi::Delete(DWORD dwFlags)
{
    if (dwFlags & 1) {
        delete this;
    } else {
        /* Destroyed in place: the memory stays the caller's. */
        this->~CXMessagingApi();
    }
    return this;
}

// The entry at i, without a new reference; null for an index outside 0 to count - 1. The registry
// stores pointers, so PtrAt gives the address of a pointer and one more dereference is needed.
CXMessagingSession *CXMessagingApi::SessionAt(int i) const
{
    if (i < 0 || i >= m_sessions.GetCount())
        return nullptr;
    return *static_cast<CXMessagingSession **>(m_sessions.PtrAt(i));
}

// A linear search in registry order, where the first match wins: should two sessions carry one
// identifier, the later is not reached while the earlier is registered.
CXMessagingSession *CXMessagingApi::FindSession(int nId) const
{
    for (int i = 0; i < m_sessions.GetCount(); ++i)
        if (SessionAt(i)->GetId() == nId)
            return SessionAt(i);
    return nullptr;
}

// Drops the registry's entry and its reference, which may destroy the session. It does not call
// Close; the callers here do that first.
void CXMessagingApi::RemoveSession(int i)
{
    // Read before RemoveAt, since afterwards index i means the next session or nothing.
    CXMessagingSession *pSession = SessionAt(i);
    m_sessions.RemoveAt(i, 1);
    if (pSession)
        pSession->Release();
}

/* Addresses do not fit the machine's 32-bit identifiers here: a counter that skips 0, -1 and
 * every identifier in use stands in for the session's address. */
int CXMessagingApi::NewIdentifier() const
{
    // The counter is static and so shared by all objects of this class, while FindSession looks
    // only at this one's registry. Being unsigned it wraps without overflow: 0xFFFFFFFF becomes -1
    // and is skipped, then 0 is skipped, and 1 is the next candidate. Zero must never be given out
    // because OpenSession answers 0 for failure.
    static unsigned s_uNext = 0x10000;
    for (;;) {
        int nId = static_cast<int>(s_uNext++);
        if (nId != 0 && nId != -1 && !FindSession(nId))
            return nId;
    }
}

// For slots that come with an error object. An unknown session is written to pError, and when the
// operation answers 0 the session's own error is copied there. A null pError is allowed and loses
// only the details. On success pError is not touched, so an error it already held stays.
template <class F>
int CXMessagingApi::PatternE(int nId, CXError *pError, F op)
{
    CXMessagingSession *pSession = FindSession(nId);
    if (!pSession) {
        if (pError)
            pError->SetError(&gstComponentDesc, MESS_ERR_UNKNOWN_SESSION);
        return 0;
    }
    int nResult = op(pSession);
    // The test of nResult must come first: CloseSession's operation may have destroyed the
    // session, and its answer of 1 keeps pSession from being used here.
    if (nResult == 0 && pError && pSession->Error())
        pError->Assign(*pSession->Error());
    return nResult;
}

// For the contact, list, appointment and task slots that walk, search, write or delete. The own
// error is cleared at the start and an unknown session sets nothing, so a 0 with a clear own error
// can mean just that.
template <class F>
int CXMessagingApi::PatternS(int nId, F op)
{
    m_ownError.Reset();
    CXMessagingSession *pSession = FindSession(nId);
    return pSession ? op(pSession) : 0;
}

// Reports an unknown session in the own error. Unlike PatternS it does not clear that error first,
// so a successful call can leave an earlier error standing.
template <class F>
int CXMessagingApi::PatternA(int nId, F op)
{
    CXMessagingSession *pSession = FindSession(nId);
    if (!pSession) {
        m_ownError.SetError(&gstComponentDesc, MESS_ERR_UNKNOWN_SESSION);
        return 0;
    }
    return op(pSession);
}

// Logs on a session that has no MAPI session yet, such as one added by RegisterSession, and leaves
// a connected one alone. The answer is 0 in every case, so it says nothing about the outcome.
int CXMessagingApi::LogonOnly(int nId)
{
    PatternS(nId, [](CXMessagingSession *p) {
        if (!p->MapiSession())
            p->Logon();
        return 0;
    });
    return 0;
}

int CXMessagingApi::InitMapi(CXError *pError) { return bMapiLoad(pError); }

// Creates, logs on, registers and then selects the store of a new session. *ppSession is set only
// when all steps succeed; it is a borrowed pointer, as the reference belongs to the registry.
int CXMessagingApi::OpenSessionCommon(const WCHAR *pszAccount, DWORD dwMode, CXError *pError,
                                      CXMessagingSession **ppSession)
{
    *ppSession = nullptr;
    m_ownError.Reset();
    CXMessagingSession *pSession = new (std::nothrow) CXMessagingSession(dwMode, &m_ownError);
    if (!pSession)
        return 0;
    // This reference becomes the registry's once AppendPtr succeeds. Until then a failing step has
    // to close and release the session itself.
    pSession->AddRef();
    pSession->SetAccountName(pszAccount);
    // Logon comes before registration, so a session that cannot log on is never visible to
    // FindSession.
    if (!pSession->Logon()) {
        if (pError)
            pError->Assign(m_ownError);
        pSession->Close();
        pSession->Release();
        return 0;
    }
    // The new session is not in the registry yet, so NewIdentifier compares only with the others.
    pSession->SetId(NewIdentifier());
    if (!m_sessions.AppendPtr(pSession)) {
        pSession->Close();
        pSession->Release();
        return 0;
    }
    /* The registry's reference replaces the creation reference. */
    if (!pSession->SelectStore()) {
        pSession->Close();
        // The session was appended last, so with three registered it is at index 2. RemoveSession
        // gives up the only reference held here; a separate Release as above would be one too
        // many.
        RemoveSession(m_sessions.GetCount() - 1);
        // A clear own error is not copied, which keeps whatever the caller's error already holds.
        if (pError && m_ownError.GetState() != ERROR_STATE_CLEAR)
            pError->Assign(m_ownError);
        return 0;
    }
    *ppSession = pSession;
    return 1;
}

// The answer is the session's identifier. NewIdentifier never gives 0, so 0 means failure alone; a
// valid identifier can be negative once the counter passes 0x7FFFFFFF.
INT_PTR CXMessagingApi::OpenSession(const WCHAR *pszAccount, DWORD dwMode, CXError *pError)
{
    CXMessagingSession *pSession = nullptr;
    if (!OpenSessionCommon(pszAccount, dwMode, pError, &pSession))
        return 0;
    return pSession->GetId();
}

int CXMessagingApi::OpenSessionAs(int nId, const WCHAR *pszAccount, DWORD dwMode, CXError *pError)
{
    CXMessagingSession *pSession = nullptr;
    if (!OpenSessionCommon(pszAccount, dwMode, pError, &pSession))
        return 0;
    // The caller's identifier replaces the generated one, which finds nothing from here on. It is
    // not compared with those in use.
    pSession->SetId(nId);
    return 1;
}

// Closes the session and takes it out of the registry. The own error is cleared before the lookup,
// and an unknown identifier is reported through pError.
int CXMessagingApi::CloseSession(int nId, CXError *pError)
{
    m_ownError.Reset();
    return PatternE(nId, pError, [this](CXMessagingSession *p) {
        p->Close();
        // The pattern hands over a pointer, not an index, so the entry is looked up again. It is
        // matched by pointer, which stays right even if an identifier occurs twice.
        for (int i = 0; i < m_sessions.GetCount(); ++i) {
            if (SessionAt(i) == p) {
                RemoveSession(i);
                // The loop must stop here: the entries have moved down and p may already be
                // destroyed.
                break;
            }
        }
        return 1;
    });
}

// Adds a session under the caller's identifier without logging on or selecting a store; LogonOnly
// can log it on later. The answer is 1 or 0, not an identifier as from OpenSession.
INT_PTR CXMessagingApi::RegisterSession(int nId, const WCHAR *pszAccount)
{
    CXMessagingSession *pSession = new (std::nothrow) CXMessagingSession(1, &m_ownError);
    if (!pSession)
        return 0;
    pSession->SetId(nId);
    pSession->SetAccountName(pszAccount);
    pSession->AddRef();
    if (!m_sessions.AppendPtr(pSession)) {
        // The registry took nothing, so the reference from AddRef is given back here.
        pSession->Close();
        pSession->Release();
        return 0;
    }
    return 1;
}

// PatternA written out by hand, since the template answers int and this needs a pointer. Null with
// an unknown session also sets the own error.
const WCHAR *CXMessagingApi::AccountName(int nId)
{
    CXMessagingSession *pSession = FindSession(nId);
    if (!pSession) {
        m_ownError.SetError(&gstComponentDesc, MESS_ERR_UNKNOWN_SESSION);
        return nullptr;
    }
    return pSession->AccountName();
}

const WCHAR *CXMessagingApi::ProfileName(int nId)
{
    CXMessagingSession *pSession = FindSession(nId);
    if (!pSession) {
        m_ownError.SetError(&gstComponentDesc, MESS_ERR_UNKNOWN_SESSION);
        return nullptr;
    }
    return pSession->ProfileName();
}

/* ---- Sending and saving --------------------------------------------------------------------- */

int CXMessagingApi::SendMessage(int nId, void *pMessage, CXError *pError)
{
    // The record is tested inside the operation, after the lookup, so an unknown session is
    // reported even when no message was given.
    return PatternE(nId, pError, [&](CXMessagingSession *p) {
        return pMessage ? p->SendMessage(*static_cast<STMailRecord *>(pMessage)) : 0;
    });
}
int CXMessagingApi::DeleteCurrentMessage(int nId, CXError *pError)
{
    return PatternE(nId, pError, [](CXMessagingSession *p) { return p->DeleteCurrentMessage(); });
}

/* The session of slots 15 and 59 is the one that read the message into the record. */
int CXMessagingApi::SaveAttachmentToFile(void *pMessage, const WCHAR *pszName, const WCHAR *pszPath, DWORD,
                                         CXError *pError)
{
    // Tested before the lookup because the session's identifier is read from the record itself.
    // Nothing is written to pError in this case.
    if (!pMessage)
        return 0;
    STMailRecord &record = *static_cast<STMailRecord *>(pMessage);
    return PatternE(record.nSessionId, pError, [&](CXMessagingSession *p) {
        // The last two arguments choose the target: a path and a null buffer here, a null path and
        // a buffer in SaveAttachmentToBuffer.
        return pszPath ? p->SaveAttachment(record, pszName, pszPath, nullptr) : 0;
    });
}

int CXMessagingApi::SaveAttachmentToBuffer(void *pMessage, const WCHAR *pszName, void *pBuffer, DWORD,
                                           CXError *pError)
{
    if (!pMessage)
        return 0;
    STMailRecord &record = *static_cast<STMailRecord *>(pMessage);
    return PatternE(record.nSessionId, pError, [&](CXMessagingSession *p) {
        // pBuffer has to point to a CXSharedString; the cast from void * cannot check it.
        return pBuffer ? p->SaveAttachment(record, pszName, nullptr, static_cast<CXSharedString *>(pBuffer)) : 0;
    });
}

/* ---- Contacts, lists, appointments, tasks ---------------------------------------------------- */

namespace {

/* A family slot: the record lent for the call, or 0 when none came. */
template <class R, class F> int WithRecord(void *pRecord, F op)
{
    // The cast checks nothing, so R must be the type the caller's pointer really has. The pointer
    // arrives as void * even from slots declared with DWORD *, which is what lets static_cast
    // accept it.
    return pRecord ? op(*static_cast<R *>(pRecord)) : 0;
}

} // namespace

// A 0 can mean an unknown session, a null record or a 0 from the session's own operation; the slot
// itself does not tell them apart. The same holds for the other record slots run through PatternS.
int CXMessagingApi::ContactFirst(int nId, DWORD *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXContactRecord>(pRecord, [&](CXContactRecord &r) { return p->ContactFirst(r); });
    });
}
int CXMessagingApi::ContactLast(int nId, DWORD *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXContactRecord>(pRecord, [&](CXContactRecord &r) { return p->ContactLast(r); });
    });
}
int CXMessagingApi::ContactNext(int nId, DWORD *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXContactRecord>(pRecord, [&](CXContactRecord &r) { return p->ContactNext(r); });
    });
}
int CXMessagingApi::ContactPrevious(int nId, DWORD *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXContactRecord>(pRecord, [&](CXContactRecord &r) { return p->ContactPrevious(r); });
    });
}
// Two pairs of text and field go to the session unchanged. The unnamed DWORD is ignored.
int CXMessagingApi::ContactSearch(int nId, const WCHAR *pszText1, DWORD dwField1, const WCHAR *pszText2,
                                  DWORD dwField2, DWORD, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXContactRecord>(pRecord, [&](CXContactRecord &r) {
            return p->ContactSearch(pszText1, dwField1, pszText2, dwField2, r);
        });
    });
}
// No contact is named by the caller: the session decides which one is current, so the outcome
// depends on the calls made before on the same identifier. The list, appointment and task
// deletions work the same way, and the DWORD is ignored in all four.
int CXMessagingApi::ContactDelete(int nId, DWORD)
{
    return PatternS(nId, [](CXMessagingSession *p) { return p->DeleteCurrentContact(); });
}
int CXMessagingApi::ContactWrite(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXContactRecord>(pRecord, [&](CXContactRecord &r) { return p->WriteContact(r); });
    });
}
// The list slots need a CXDistListRecord behind pRecord; a contact record passed here would be
// misread without any error.
int CXMessagingApi::ListFirst(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXDistListRecord>(pRecord, [&](CXDistListRecord &r) { return p->ListFirst(r); });
    });
}
int CXMessagingApi::ListNext(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXDistListRecord>(pRecord, [&](CXDistListRecord &r) { return p->ListNext(r); });
    });
}
int CXMessagingApi::ListPrevious(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXDistListRecord>(pRecord, [&](CXDistListRecord &r) { return p->ListPrevious(r); });
    });
}
int CXMessagingApi::ListLast(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXDistListRecord>(pRecord, [&](CXDistListRecord &r) { return p->ListLast(r); });
    });
}
int CXMessagingApi::ListWrite(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXDistListRecord>(pRecord, [&](CXDistListRecord &r) { return p->WriteList(r); });
    });
}
int CXMessagingApi::ListDelete(int nId, DWORD)
{
    return PatternS(nId, [](CXMessagingSession *p) { return p->DeleteCurrentList(); });
}
// PatternS runs before the record is tested, so even a call with a null record clears the own
// error.
int CXMessagingApi::AppointmentFirst(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXAppointmentRecord>(pRecord, [&](CXAppointmentRecord &r) { return p->AppointmentFirst(r); });
    });
}
int CXMessagingApi::AppointmentNext(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXAppointmentRecord>(pRecord, [&](CXAppointmentRecord &r) { return p->AppointmentNext(r); });
    });
}
int CXMessagingApi::AppointmentPrevious(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXAppointmentRecord>(pRecord,
                                               [&](CXAppointmentRecord &r) { return p->AppointmentPrevious(r); });
    });
}
int CXMessagingApi::AppointmentLast(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXAppointmentRecord>(pRecord, [&](CXAppointmentRecord &r) { return p->AppointmentLast(r); });
    });
}
int CXMessagingApi::AppointmentDelete(int nId, DWORD)
{
    return PatternS(nId, [](CXMessagingSession *p) { return p->DeleteCurrentAppointment(); });
}
int CXMessagingApi::AppointmentWrite(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXAppointmentRecord>(pRecord, [&](CXAppointmentRecord &r) { return p->WriteAppointment(r); });
    });
}
// These slots have no error argument. Details of a failure have to be sought in the own error,
// which the sessions are constructed with.
int CXMessagingApi::TaskFirst(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXTaskRecord>(pRecord, [&](CXTaskRecord &r) { return p->TaskFirst(r); });
    });
}
int CXMessagingApi::TaskNext(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXTaskRecord>(pRecord, [&](CXTaskRecord &r) { return p->TaskNext(r); });
    });
}
int CXMessagingApi::TaskPrevious(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXTaskRecord>(pRecord, [&](CXTaskRecord &r) { return p->TaskPrevious(r); });
    });
}
int CXMessagingApi::TaskLast(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXTaskRecord>(pRecord, [&](CXTaskRecord &r) { return p->TaskLast(r); });
    });
}
int CXMessagingApi::TaskDelete(int nId, DWORD)
{
    return PatternS(nId, [](CXMessagingSession *p) { return p->DeleteCurrentTask(); });
}
int CXMessagingApi::TaskWrite(int nId, void *pRecord)
{
    return PatternS(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXTaskRecord>(pRecord, [&](CXTaskRecord &r) { return p->WriteTask(r); });
    });
}
// From here the slots use PatternA, so an unknown session leaves MESS_ERR_UNKNOWN_SESSION in the
// own error instead of a bare 0.
int CXMessagingApi::SelectFolder(int nId, const WCHAR *pszPath)
{
    return PatternA(nId, [&](CXMessagingSession *p) { return p->SelectFolder(pszPath); });
}
int CXMessagingApi::ListFolders(int nId, void *pText, DWORD dwFlags)
{
    return PatternA(nId, [&](CXMessagingSession *p) {
        // A null pText answers 0 without setting an error; otherwise it must point to a
        // CXSharedString.
        return pText ? p->ListFolders(*static_cast<CXSharedString *>(pText), dwFlags) : 0;
    });
}
int CXMessagingApi::CreateFolderPath(int nId, const WCHAR *pszPath)
{
    return PatternA(nId, [&](CXMessagingSession *p) { return p->CreateFolderPath(pszPath); });
}
int CXMessagingApi::DeleteFolder(int nId, const WCHAR *pszPath, DWORD)
{
    return PatternA(nId, [&](CXMessagingSession *p) { return p->DeleteFolderPath(pszPath); });
}
int CXMessagingApi::CurrentFolderPath(int nId, void *pText)
{
    return PatternA(nId, [&](CXMessagingSession *p) {
        return pText ? p->CurrentFolderPath(*static_cast<CXSharedString *>(pText)) : 0;
    });
}
int CXMessagingApi::CountMessages(int nId, DWORD *pdwCount)
{
    // The pointer is passed on untested, unlike the text and record pointers of the neighbouring
    // slots.
    return PatternA(nId, [&](CXMessagingSession *p) { return p->CountMessages(pdwCount); });
}
int CXMessagingApi::DeleteMessageById(int nId, const WCHAR *pszText, DWORD)
{
    return PatternA(nId, [&](CXMessagingSession *p) { return p->DeleteMessageById(pszText); });
}
int CXMessagingApi::SendReceive(int nId)
{
    return PatternA(nId, [](CXMessagingSession *p) { return p->SendReceive(); });
}
// The session is looked up before the record is tested, so an unknown session sets the own error
// even when pRecord is null. The other three lookups by identifier text keep this order.
int CXMessagingApi::ContactById(int nId, const WCHAR *pszText, void *pRecord)
{
    return PatternA(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXContactRecord>(pRecord, [&](CXContactRecord &r) { return p->ContactById(pszText, r); });
    });
}
int CXMessagingApi::ListById(int nId, const WCHAR *pszText, void *pRecord)
{
    return PatternA(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXDistListRecord>(pRecord, [&](CXDistListRecord &r) { return p->ListById(pszText, r); });
    });
}
int CXMessagingApi::AppointmentById(int nId, const WCHAR *pszText, void *pRecord)
{
    return PatternA(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXAppointmentRecord>(pRecord,
                                               [&](CXAppointmentRecord &r) { return p->AppointmentById(pszText, r); });
    });
}
int CXMessagingApi::TaskById(int nId, const WCHAR *pszText, void *pRecord)
{
    return PatternA(nId, [&](CXMessagingSession *p) {
        return WithRecord<CXTaskRecord>(pRecord, [&](CXTaskRecord &r) { return p->TaskById(pszText, r); });
    });
}
int CXMessagingApi::MessageIds(int nId, void *pList, DWORD dwFilter)
{
    return PatternA(nId, [&](CXMessagingSession *p) {
        // pList must point to a CXStringHandleArray; null answers 0.
        return pList ? p->ListMessageIds(*static_cast<CXStringHandleArray *>(pList), dwFilter) : 0;
    });
}
/* Slot 61 reports through the E pattern, though no error object comes with its arguments: the
 * own error stands in for the caller's, so an unknown session is not passed over in silence. */
int CXMessagingApi::SetReadState(int nId, const WCHAR *pszText, DWORD dwMode)
{
    return PatternE(nId, &m_ownError, [&](CXMessagingSession *p) { return p->SetMessageFlagsById(pszText, dwMode); });
}
/* ---- Reading mail: slots 63 to 73 ------------------------------------------------------------ */

namespace {

// Together with the headers-only switch, these four steps let one function serve eight slots.
enum EMailWalk { WALK_FIRST, WALK_NEXT, WALK_PREVIOUS, WALK_LAST };

/* First and last start a fresh walk, which forgets a search; next and previous keep it. */
int Walk(CXMessagingSession *p, EMailWalk eWalk, DWORD dwFilter, void *pMessage, bool bHeadersOnly)
{
    if (!pMessage)
        return 0;
    STMailRecord &record = *static_cast<STMailRecord *>(pMessage);
    CXMailView &view = p->MailView();
    switch (eWalk) {
    case WALK_FIRST:
        // Has to come before the read, or a search left by SearchFirstMessage would still apply to
        // the new walk.
        view.ClearSearch();
        return p->FirstMessage(dwFilter, record, bHeadersOnly);
    case WALK_LAST:
        view.ClearSearch();
        return p->LastMessage(dwFilter, record, bHeadersOnly);
    case WALK_NEXT:
        return p->NextMessage(dwFilter, record, bHeadersOnly);
    case WALK_PREVIOUS:
        return p->PreviousMessage(dwFilter, record, bHeadersOnly);
    }
    // Reached by none of the four enumerators; it gives the function an answer for any other
    // value.
    return 0;
}

} // namespace

// This slot and NextMessageFull receive an error object and so use PatternE. The other walking
// slots have none and use PatternA, including the full reads of the previous and last message.
int CXMessagingApi::FirstMessageFull(int nId, DWORD dwFilter, void *pMessage, DWORD, CXError *pError)
{
    return PatternE(nId, pError, [&](CXMessagingSession *p) { return Walk(p, WALK_FIRST, dwFilter, pMessage, false); });
}
int CXMessagingApi::NextMessageFull(int nId, DWORD dwFilter, void *pMessage, DWORD, CXError *pError)
{
    return PatternE(nId, pError, [&](CXMessagingSession *p) { return Walk(p, WALK_NEXT, dwFilter, pMessage, false); });
}
int CXMessagingApi::LastMessageHeaders(int nId, DWORD dwFilter, void *pMessage, DWORD)
{
    return PatternA(nId, [&](CXMessagingSession *p) { return Walk(p, WALK_LAST, dwFilter, pMessage, true); });
}
int CXMessagingApi::PreviousMessageHeaders(int nId, DWORD dwFilter, void *pMessage, DWORD)
{
    return PatternA(nId, [&](CXMessagingSession *p) { return Walk(p, WALK_PREVIOUS, dwFilter, pMessage, true); });
}
int CXMessagingApi::FirstMessageHeaders(int nId, DWORD dwFilter, void *pMessage, DWORD)
{
    return PatternA(nId, [&](CXMessagingSession *p) { return Walk(p, WALK_FIRST, dwFilter, pMessage, true); });
}
int CXMessagingApi::NextMessageHeaders(int nId, DWORD dwFilter, void *pMessage, DWORD)
{
    // Continues a search when one is set, since Walk clears it only for first and last.
    return PatternA(nId, [&](CXMessagingSession *p) { return Walk(p, WALK_NEXT, dwFilter, pMessage, true); });
}
int CXMessagingApi::PreviousMessageFull(int nId, DWORD dwFilter, void *pMessage, DWORD)
{
    return PatternA(nId, [&](CXMessagingSession *p) { return Walk(p, WALK_PREVIOUS, dwFilter, pMessage, false); });
}
int CXMessagingApi::LastMessageFull(int nId, DWORD dwFilter, void *pMessage, DWORD)
{
    return PatternA(nId, [&](CXMessagingSession *p) { return Walk(p, WALK_LAST, dwFilter, pMessage, false); });
}
// Goes straight to the session without Walk, so this layer leaves a search set on the mail view as
// it is.
int CXMessagingApi::MessageByIdHeaders(int nId, const WCHAR *pszText, void *pMessage, DWORD)
{
    return PatternA(nId, [&](CXMessagingSession *p) {
        return pMessage ? p->MessageById(pszText, *static_cast<STMailRecord *>(pMessage), true) : 0;
    });
}
int CXMessagingApi::MessageByIdFull(int nId, const WCHAR *pszText, void *pMessage, DWORD)
{
    return PatternA(nId, [&](CXMessagingSession *p) {
        return pMessage ? p->MessageById(pszText, *static_cast<STMailRecord *>(pMessage), false) : 0;
    });
}
int CXMessagingApi::SearchFirstMessage(int nId, DWORD dwBits, const WCHAR *pszText, DWORD dwFilter, void *pMessage,
                                       DWORD)
{
    return PatternA(nId, [&](CXMessagingSession *p) {
        // Tested before SetSearch, so a call without a record leaves the earlier search in place.
        if (!pMessage)
            return 0;
        // The search must be set before the first read. FirstMessage is called directly because
        // Walk with WALK_FIRST would clear the search again. Later next and previous calls keep it
        // until a first or last slot starts a fresh walk.
        p->MailView().SetSearch(dwBits, pszText);
        return p->FirstMessage(dwFilter, *static_cast<STMailRecord *>(pMessage), true);
    });
}
