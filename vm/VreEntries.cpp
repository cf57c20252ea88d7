/*
 * The machine's external-language entries that a library loading the machine itself calls:
 * "nVREInitEx" (takes the caller on, or refuses it with a scripted answer), "VRETerm",
 * "nVREGetLibShop" (the object factory), and the registration entries "InitDLLEx" and
 * "InitDLL"; with their KpVm_ controls (kpvmsync.h).  The entries record what they were given
 * and do nothing else: the machine runs no program for such a caller.
 */
#include "LibShop.h"
#include "SyncState.h"

#include <cstring>

// Keeps one lock-guarded state object that both sides use: controls set the answers, entries
// return them and note their arguments, and further controls read those notes back. A test resets,
// sets answers, lets the library call in, then reads the records. Entries and controls lock
// m_mutex themselves or call a method here that does. As std::mutex is not recursive, code already
// holding it must not call Reset, LogContextCall or nCopyContextLog.
CXVmSyncState &CXVmSyncState::Instance()
{
    static CXVmSyncState s_state;
    return s_state;
}

// Brings back the accepting defaults: init answers 0, the factory is given out and InitDLL answers
// TRUE. m_nLiveContexts is not touched, so that count runs on across a reset.
void CXVmSyncState::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nVreInitAnswer = 0;
    m_initCall = STVmVreInitCall{};
    m_nTermCount = 0;
    m_bLibShopRefused = false;
    m_bInitDllAnswer = TRUE;
    m_initDllCalls.clear();
    m_contextLog.clear();
    m_dwNextOpenError = 0;
    m_nRecoveryAnswer = 0;
}

void CXVmSyncState::LogContextCall(const std::string &line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    /* Past the bound the older half goes at once, up to a line's end, so that each line costs
     * a constant share of the moves however long the run. */
    if (m_contextLog.size() + line.size() + 1 > CONTEXT_LOG_BYTES) {
        // With "aaa\nbbb\nccc\n" (12 bytes) the search starts at 6 and finds the line end at 7, so
        // 8 bytes go and "ccc\n" stays. Without a line end in the second half, the whole log goes.
        const size_t nCut = m_contextLog.find('\n', m_contextLog.size() / 2);
        m_contextLog.erase(0, nCut == std::string::npos ? m_contextLog.size() : nCut + 1);
    }
    try {
        m_contextLog += line;
        m_contextLog += '\n';
    } catch (...) {
        /* Out of memory while logging: the call goes on. */
    }
}

// Returns the text's length without its terminator, whether or not it was copied, so a call with a
// null buffer asks for the size. The copy is all or nothing: a log of 10 bytes needs a buffer of
// at least 11.
size_t CXVmSyncState::nCopyContextLog(char *pszBuffer, size_t cbBuffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = m_contextLog.size();
    if (pszBuffer && cbBuffer > n)
        std::memcpy(pszBuffer, m_contextLog.c_str(), n + 1);
    return n;
}

/* ---- The entries -------------------------------------------------------------------------- */

KP_EXPORT int nVREInitEx(VreApiRecord *pRecord, STVreInitBlock *pBlock)
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    STVmVreInitCall call{};
    // The new record replaces the old one whole; only the call count is carried over.
    call.nCalls = s.m_initCall.nCalls + 1;
    call.pRecord = pRecord;
    // Without a block the fields below keep the zeros of call{}, so bReservedZero is then false as
    // well.
    if (pBlock) {
        call.dwVersion = pBlock->dwVersion;
        call.cbSize = pBlock->cbSize;
        call.nCallerValue = pBlock->nCallerValue;
        call.dwCallerValue2 = pBlock->dwCallerValue2;
        call.bDirectoryGiven = pBlock->pszDirectory != nullptr;
        for (size_t i = 0; pBlock->pszDirectory && i < MAX_PATH && pBlock->pszDirectory[i]; ++i)
            call.szDirectory[i] = pBlock->pszDirectory[i];
        call.bDirectoryAGiven = pBlock->pszDirectoryA != nullptr;
        static const BYTE kabZero[sizeof pBlock->abReserved] = {};
        call.bReservedZero = std::memcmp(pBlock->abReserved, kabZero, sizeof kabZero) == 0;
    }
    s.m_initCall = call;
    return s.m_nVreInitAnswer;
}

KP_EXPORT int VRETerm(VreApiRecord *)
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    ++s.m_nTermCount;
    return 0;
}

KP_EXPORT int nVREGetLibShop(VreApiRecord *, IXLibShop **ppFactory)
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    // The flag is copied under the lock, and the lock is released before the factory's Instance is
    // called.
    bool bRefused;
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        bRefused = s.m_bLibShopRefused;
    }
    // A null ppFactory answers 9 even when the factory is not refused; a refusal also answers 9
    // but sets *ppFactory to null first.
    if (!ppFactory)
        return 9;
    *ppFactory = bRefused ? nullptr : static_cast<IXLibShop *>(&CXVmLibShop::Instance());
    return bRefused ? 9 : 0;
}

static BOOL RecordInitDll(BOOL bEx, HMODULE hCaller, int nKind, int nReserved)
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    try {
        s.m_initDllCalls.push_back(STVmInitDllCall{bEx, hCaller, nKind, nReserved});
    } catch (...) {
    }
    return s.m_bInitDllAnswer;
}

KP_EXPORT BOOL InitDLLEx(HMODULE hCaller, int nKind, int nReserved)
{
    return RecordInitDll(TRUE, hCaller, nKind, nReserved);
}

KP_EXPORT BOOL InitDLL(HMODULE hCaller)
{
    return RecordInitDll(FALSE, hCaller, 0, 0);
}

/* ---- Controls ----------------------------------------------------------------------------- */

KP_EXPORT void KpVm_ResetSync()
{
    CXVmSyncState::Instance().Reset();
}

KP_EXPORT void KpVm_SetVreInitAnswer(int n)
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    s.m_nVreInitAnswer = n;
}

// Answers FALSE until the first nVREInitEx after a reset; pCall, when given, is filled even then,
// with the zeroed record.
KP_EXPORT BOOL KpVm_GetVreInitCall(STVmVreInitCall *pCall)
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    if (pCall)
        *pCall = s.m_initCall;
    return s.m_initCall.nCalls > 0;
}

KP_EXPORT int KpVm_VreTermCount()
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    return s.m_nTermCount;
}

KP_EXPORT void KpVm_SetLibShopRefused(int n)
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    s.m_bLibShopRefused = n != 0;
}

KP_EXPORT void KpVm_SetInitDllAnswer(int n)
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    s.m_bInitDllAnswer = n;
}

// A null pCalls asks for the number of logged calls. Otherwise the oldest come first and the
// result is the number copied: with 5 logged and nMax 3, the first three are copied and 3 is
// returned.
KP_EXPORT int KpVm_GetInitDllLog(STVmInitDllCall *pCalls, int nMax)
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    int n = static_cast<int>(s.m_initDllCalls.size());
    if (!pCalls)
        return n;
    int nCopied = 0;
    for (; nCopied < n && nCopied < nMax; ++nCopied)
        pCalls[nCopied] = s.m_initDllCalls[nCopied];
    return nCopied;
}

KP_EXPORT size_t KpVm_GetContextLog(char *pszBuffer, size_t cbBuffer)
{
    return CXVmSyncState::Instance().nCopyContextLog(pszBuffer, cbBuffer);
}

KP_EXPORT int KpVm_LiveContexts()
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    return s.m_nLiveContexts;
}

KP_EXPORT void KpVm_SetOpenFailure(DWORD dwCode, int nRecoveryAnswer)
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    // Both values change under one lock, so a reader that holds m_mutex sees them as a pair.
    s.m_dwNextOpenError = dwCode;
    s.m_nRecoveryAnswer = nRecoveryAnswer;
}
