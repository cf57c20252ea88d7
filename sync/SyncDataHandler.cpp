/*
 * The SyncData exchange (see SyncDataHandler.h).
 *
 * Three places differ from a handler that trusts its desktop:
 *  - a size request builds a packet only into an empty output (a second one answers the size
 *    already built), and builds it by parsing or by continuing a suspended operation, never by
 *    running the last operation again when the input is used up;
 *  - a get with a buffer copies only what fits the size it gives, else keeps the answer,
 *    reports the size needed and answers FALSE;
 *  - every read of the stream is bounded by the received bytes, and a command cut by input end
 *    runs nothing of itself.
 */
#include "SyncDataHandler.h"

#include "SyncOperations.h"
#include "SyncTypeList.h"

#include "Error.h"
#include "SyncComponent.h"

#include <cstring>
#include <utility>

CXSyncDataHandler::CXSyncDataHandler(CXSyncObjectType *pType) : m_pType(pType) {}

CXSyncDataHandler::~CXSyncDataHandler()
{
    if (m_pRecordKey)
        m_pRecordKey->Release();
}

BOOL CXSyncDataHandler::SyncData(SyncRequest *pRequest)
{
    if (!pRequest)
        return FALSE;
    return pRequest->fSet ? Receive(pRequest) : Send(pRequest);
}

/* ---- Set requests ------------------------------------------------------------------------- */

BOOL CXSyncDataHandler::Receive(SyncRequest *pRequest)
{
    switch (pRequest->uCode) {
    case SYNC_CODE_DATA:
        return ReceiveData(pRequest);
    case SYNC_CODE_CONTROL:
        return ReceiveControl(pRequest);
    default:
        return TRUE;
    }
}

BOOL CXSyncDataHandler::ReceiveData(const SyncRequest *pRequest)
{
    if (!pRequest->lpData || pRequest->cbData == 0)
        return TRUE;
    if (m_bNewInput) {
        /* A suspended operation would read the new stream as its remaining entries: the
         * desktop has moved on, and so does the handler. */
        m_dwResumeState = 0;
        m_input.SetSize(0);
        m_input.ClearError();
        m_dwInputEnd = 0;
        m_bNewInput = FALSE;
    }
    DWORD dwOld = m_input.dwUsedSize();
    if (pRequest->cbData > 0xFFFFFFFFu - dwOld)
        return FALSE;
    m_input.Seek(dwOld);
    m_input.Write(pRequest->lpData, pRequest->cbData);
    if (m_input.bFailed() || m_input.dwUsedSize() != dwOld + pRequest->cbData) {
        /* No memory for the whole stream: keep what came before, and say so. */
        m_input.SetSize(dwOld);
        m_input.ClearError();
        m_input.Seek(0);
        m_dwInputEnd = m_input.dwUsedSize();
        return FALSE;
    }
    m_input.Seek(0);
    m_dwInputEnd = m_input.dwUsedSize();
    return TRUE;
}

BOOL CXSyncDataHandler::ReceiveControl(const SyncRequest *pRequest)
{
    if (!pRequest->lpData || pRequest->cbData < 4)
        return FALSE;
    DWORD dwCommand;
    std::memcpy(&dwCommand, pRequest->lpData, 4);
    Reset();
    switch (dwCommand) {
    case SYNC_CONTROL_OPEN:
        OpenDatabase();
        return TRUE;
    case SYNC_CONTROL_CLOSE:
        return m_pType ? m_pType->CloseDatabase(0) : TRUE;
    default:
        return FALSE;
    }
}

void CXSyncDataHandler::OpenDatabase()
{
    CXError error(&gstSyncComponentDesc);
    if (m_pType && m_pType->OpenDatabase(error)) {
        m_bOpened = TRUE;
        return;
    }
    const WCHAR *pszMessage = error.GetMessageText();
    const WCHAR *pszDetails = error.GetDetailsText();
    m_errorText = pszMessage ? pszMessage : u"";
    if (pszDetails && pszDetails[0]) {
        m_errorText.Append(u"\r\n");
        m_errorText.Append(pszDetails);
    }
}

/* ---- Get requests ------------------------------------------------------------------------- */

BOOL CXSyncDataHandler::Send(SyncRequest *pRequest)
{
    switch (pRequest->uCode) {
    case SYNC_CODE_DATA:
        return SendData(pRequest);
    case SYNC_CODE_CONTROL:
        return SendStatus(pRequest);
    default:
        return TRUE;
    }
}

BOOL CXSyncDataHandler::SendData(SyncRequest *pRequest)
{
    m_bNewInput = TRUE;
    if (m_output.dwUsedSize() == 0) {
        m_output.Seek(0);
        m_output.WriteU16(0);
        ProduceOutput();
    }
    DWORD cbPacket = m_output.dwUsedSize();
    if (!pRequest->lpData) {
        pRequest->cbData = cbPacket;
        return TRUE;
    }
    /* The "more" word is known only now: after the last fetch of a suspended operation or of a
     * stream cut by the threshold, more is to come. */
    bool bMore = bInputLeft() || m_dwResumeState != 0;
    if (pRequest->cbData < cbPacket) {
        pRequest->cbData = cbPacket;
        return FALSE;
    }
    m_output.Seek(0);
    m_output.WriteU16(bMore ? 1 : 0);
    std::memcpy(pRequest->lpData, m_output.pbData(), cbPacket);
    pRequest->cbData = cbPacket;
    m_output.SetSize(0);
    m_output.Seek(0);
    return TRUE;
}

BOOL CXSyncDataHandler::SendStatus(SyncRequest *pRequest)
{
    bool bText = !m_bOpened && !m_errorText.IsEmpty();
    DWORD cchText = bText ? static_cast<DWORD>(m_errorText.Length()) + 1 : 0;
    DWORD cbAnswer = 4 + cchText * 2;
    DWORD cbCapacity = pRequest->cbData;
    pRequest->cbData = cbAnswer;
    if (!pRequest->lpData)
        return TRUE;
    if (cbCapacity < cbAnswer)
        return FALSE;
    BYTE *pb = static_cast<BYTE *>(pRequest->lpData);
    DWORD dwStatus = m_bOpened ? SYNC_STATUS_OPEN : SYNC_STATUS_FAILED;
    std::memcpy(pb, &dwStatus, 4);
    const WCHAR *psz = m_errorText.Text();
    for (DWORD i = 0; i < cchText; ++i) {
        WCHAR c = i + 1 < cchText ? psz[i] : 0;
        pb[4 + 2 * i] = static_cast<BYTE>(c & 0xFF);
        pb[5 + 2 * i] = static_cast<BYTE>(c >> 8);
    }
    return TRUE;
}

/* ---- Reset -------------------------------------------------------------------------------- */

void CXSyncDataHandler::Reset()
{
    m_input.SetSize(0);
    m_input.Seek(0);
    m_input.ClearError();
    m_output.SetSize(0);
    m_output.Seek(0);
    m_output.ClearError();
    m_dwInputEnd = 0;
    m_bNewInput = TRUE;
    m_dwOperation = 0;
    m_dwResumeState = 0;
    m_dwParameter = 0;
    m_describedFile.Clear();
    m_description.Clear();
    m_fileName.Clear();
    m_keyName.Clear();
    m_dwKeyKind = 0;
    m_dwKeySize = 0;
    if (m_pRecordKey) {
        m_pRecordKey->Release();
        m_pRecordKey = nullptr;
    }
    m_nSavedPosition = -1;
    m_bRecordFound = FALSE;
    m_bRecordRefused = false;
    m_bRecordPrepared = false;
    m_refusalText.Clear();
    m_valuesFile.Clear();
    m_dwValuesPosition = 0;
    m_dwValuesAfter = 0;
    m_dwOperationsRun = 0;
    m_bOpened = FALSE;
    m_errorText.Clear();
    m_dwEntryCount = 0;
}

/* ---- Building a packet -------------------------------------------------------------------- */

/* packet := more word, then rounds of parsing or of a suspended operation until the threshold,
 * the end of the input, or an operation that suspends for a whole packet (resume state 1). */
DWORD CXSyncDataHandler::ProduceOutput()
{
    while (m_output.dwTell() < SYNC_PACKET_THRESHOLD) {
        if (m_dwResumeState != 0)
            ExecuteOperation();
        else if (bInputLeft())
            ParseCommands();
        else
            break;
        if (m_dwResumeState == 1)
            break;
    }
    /* An operation that left no trace moved the cursor back: the packet ends at the cursor. */
    m_output.SetSize(m_output.dwTell());
    return m_output.dwUsedSize();
}

void CXSyncDataHandler::EndParse()
{
    m_input.Seek(m_dwInputEnd);
}

bool CXSyncDataHandler::bCountFits(DWORD dwCount, DWORD cbEntry)
{
    if (cbEntry == 0 || dwCount <= m_input.dwRemaining() / cbEntry)
        return true;
    EndParse();
    return false;
}

/* names := string file, string key, u16 kind, u32 size.  Nothing is kept unless all fit. */
bool CXSyncDataHandler::bReadNamesCommand()
{
    CXWideBuffer file, key;
    WORD wKind = 0;
    DWORD dwSize = 0;
    if (m_input.ReadStringToBuffer(file) < 0 || m_input.ReadStringToBuffer(key) < 0)
        return false;
    m_input.ReadU16(wKind).ReadU32(dwSize);
    if (m_input.bFailed())
        return false;
    m_fileName = std::move(file);
    m_keyName = std::move(key);
    m_dwKeyKind = wKind;
    m_dwKeySize = dwSize;
    return true;
}

/* key := u32 position, key.  The previous object serves again when it has the kind and the
 * size opcode 1 announced; a kind without an object leaves the key's length unknown, so the
 * parse ends there, as it does for a key cut by input end. */
bool CXSyncDataHandler::bReadKeyCommand()
{
    CXSyncRecordKey *pKey = m_pRecordKey;
    bool bReuse = pKey && pKey->Kind() == m_dwKeyKind && pKey->StreamSize() == m_dwKeySize;
    if (!bReuse) {
        pKey = CreateRecordObject(m_dwKeyKind, m_dwKeySize);
        if (!pKey)
            return false;
    }
    if (!pKey->Read(m_input)) {
        if (!bReuse)
            pKey->Release();
        return false;
    }
    if (!bReuse) {
        if (m_pRecordKey)
            m_pRecordKey->Release();
        m_pRecordKey = pKey;
    }
    return true;
}

int CXSyncDataHandler::ParseCommands()
{
    m_dwResumeState = 0;
    bool bExecuted = false;
    while (bInputLeft()) {
        WORD wOpcode = 0;
        m_input.ReadU16(wOpcode);
        if (m_input.bFailed())
            break;
        switch (wOpcode) {
        case SYNC_OP_SELECT: {
            WORD wOperation = 0;
            DWORD dwParameter = 0;
            m_input.ReadU16(wOperation).ReadU32(dwParameter);
            if (m_input.bFailed())
                break;
            m_dwOperation = wOperation;
            m_dwParameter = dwParameter;
            break;
        }
        case SYNC_OP_NAMES:
            if (!bReadNamesCommand())
                EndParse();
            break;
        case SYNC_OP_KEY:
            if (!bReadKeyCommand())
                EndParse();
            break;
        case SYNC_OP_DESCRIPTION:
            if (ReadFileDescription(m_description, m_input) < 0)
                EndParse();
            break;
        case SYNC_OP_VALUES: {
            /* A record that cannot be read is answered at once, so that the desktop learns
             * why; the stream goes on when the record's end is known, else it ends here. */
            const ESyncRecordRead eRead = LocateAndReadRecord(*this);
            if (eRead != SYNC_RECORD_READ)
                AnswerUnreadableRecord();
            if (eRead == SYNC_RECORD_CUT)
                EndParse();
            break;
        }
        case SYNC_OP_EXECUTE_END:
            if (!bExecuted)
                ExecuteOperation();
            return 1;
        case SYNC_OP_EXECUTE:
            ExecuteOperation();
            bExecuted = true;
            /* A suspended operation is continued before any further command is read. */
            if (m_dwResumeState != 0)
                return 1;
            break;
        default:
            break;
        }
    }
    EndParse();
    return 1;
}

/* answer := u32 parameter, u16 16, u16 7, string reason, u16 5 */
void CXSyncDataHandler::AnswerUnreadableRecord()
{
    m_output.WriteU32(m_dwParameter).WriteU16(16).WriteU16(7).WriteString(m_refusalText.Text()).WriteU16(SYNC_END_MARK);
}

void CXSyncDataHandler::ExecuteOperation()
{
    DWORD dwEntry = m_output.dwTell();
    DWORD dwResumedFrom = m_dwResumeState;
    if (dwResumedFrom == 0)
        m_output.WriteU32(m_dwParameter);
    DWORD dwAfterParameter = m_output.dwTell();
    ++m_dwOperationsRun;
    int nYield = nRunSyncOperation(*this, m_dwOperation);
    if (m_output.dwTell() != dwAfterParameter) {
        if (m_dwResumeState == 0)
            m_output.WriteU16(SYNC_END_MARK);
        return;
    }
    if (dwResumedFrom != 0 && m_dwResumeState == 0) {
        m_output.WriteU16(SYNC_END_MARK);
        return;
    }
    if (nYield == 0)
        return;
    m_output.Seek(dwEntry);
}
